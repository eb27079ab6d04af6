#pragma once
// A fresh folder holding a copy of updsetup.exe, its package and loose files, an
// installation of the demo product, and a registry key of the test's own.
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/registry_path.h"
#include "e2e/driver.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"
#include "support/unix_shell.h"

// Which build of the program a setup folder holds: the one that ships, or the one whose
// kill points UPDSETUP_KILL_AT arms (install/kill_point.h), for the tests that kill a run.
enum class SetupBuild { Shipped, WithKillPoints };

// The names (UTF-8) of the program's folder and of the product's installation folder,
// both in the test's own temporary folder.
struct SetupNames {
    std::string program = "setup";
    std::string install = "Demo Writer";
    // Where the product records itself: a per-user product, or a machine-wide one in a
    // view of HKEY_LOCAL_MACHINE (RegRoot then starts with "HKLM\" or "HKLM32\").
    base::RegistryHive hive = base::RegistryHive::CurrentUser;
    SetupBuild build = SetupBuild::Shipped;  // copied in as updsetup.exe
};

// Paths are UTF-8, as the program takes them.
class SetupFolder {
public:
    explicit SetupFolder(const SetupNames& names = {});
    ~SetupFolder();

    const std::string& Folder() const { return program_; }       // ends in "\"
    const std::string& InstallFolder() const { return install_; }  // no trailing "\"
    const std::string& RegRoot() const { return regRoot_; }  // the package's value
    // The key as the program names it in the log ("HKEY_LOCAL_MACHINE\...").
    std::string KeyName() const { return key_.Name(); }
    // The hive, the view (0 for the current user's hive) and the path of the key below it.
    HKEY Hive() const;
    REGSAM View() const;
    const std::string& KeyPath() const { return key_.subkey; }
    const TempDir& Temp() const { return dir_; }

    // The content values of a package for this setup: the product lives in
    // InstallFolder() (recorded under RegRoot()) and never counts as running unless the
    // product type says otherwise.
    std::vector<std::pair<std::string, std::string>> Values() const;
    void WritePackage(const NodeDesc& package, const std::string& name = "Data.upd") const;
    void WriteLoose(const std::string& name, const std::string& bytes) const;
    // Starts the program; arguments as they stand on the command line.
    std::unique_ptr<e2e::Process> Start(const std::string& arguments = "",
                                        e2e::StartWait wait = e2e::StartWait::InputIdle) const;

    // The registry value under RegRoot(), or nothing.
    bool ReadValue(const std::string& name, std::string& value) const;
    // Writes a REG_SZ value under RegRoot().
    void WriteValue(const std::string& name, const std::string& value) const;

private:
    TempDir dir_;
    std::string program_;
    std::string install_;
    std::string regRoot_;
    base::RegistryPath key_;
};

// The wizard's controls, by id.
HWND WizardControl(HWND wizard, int id);
// True when the wizard shows its page (0 Welcome, 1 Folder, 2 Ready, 3 Copying, 4 Done).
bool PageShown(HWND wizard, int page);
// The program's exit code once it has ended; a test failure (and 99) when it runs on
// past timeout.
DWORD ExitCode(e2e::Process& app, e2e::Timeout timeout = std::chrono::seconds(120));

// A file of an earlier release at path (UTF-8): its bytes, a last-write time of its own
// (5 April of year, 06:07:08 UTC) and attributes, as a rollback or an undo must restore them.
void WriteReleaseFile(const std::string& path, const std::string& bytes, unsigned long attributes, int year);

// The last-write time of the file at path (UTF-8) in local time, "YYYY-MM-DD hh:mm:ss";
// "missing" when there is no such file.
std::string LocalWriteTime(const std::string& path);
