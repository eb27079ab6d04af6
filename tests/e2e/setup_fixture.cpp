/*
 * Builds the surroundings in which a copy of the setup program runs: a program folder and an
 * installation folder under one temporary folder, and a registry key named after that folder. The
 * constructor also records the InstallPath, so a test usually adds a package and then starts the
 * program. The path written into the package as RegRoot and the key used by the registry calls
 * come from the same fields, so program and test look at the same place. The free functions query
 * the wizard, collect exit codes, and set or read file dates.
 */
#include "e2e/setup_fixture.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "base/unicode.h"
#include "support/temp_dir.h"
#include "ui/main_form_ids.h"

namespace fs = std::filesystem;

SetupFolder::SetupFolder(const SetupNames& names) {
    program_ = dir_.File(names.program) + "\\";
    install_ = dir_.File(names.install);
    fs::create_directories(PathOf(program_));
    fs::create_directories(PathOf(install_));
    const char* built = names.build == SetupBuild::WithKillPoints ? UPDSETUP_TESTHOOKS_EXE : UPDSETUP_EXE;
    fs::copy_file(e2e::WindowsPath(built), PathOf(program_ + "updsetup.exe"));
    WriteFileBytes(install_ + "\\Demo.exe", "MZ demo");
    // The temporary folder's own name becomes the last key segment, so the destructor can work it
    // out again and fixtures with different folders do not share values.
    key_ = {names.hive, "Software\\UpdE2E\\" + Utf8Path(dir_.Path().filename())};
    const char* prefix = names.hive == base::RegistryHive::LocalMachine64   ? "HKLM\\"
                         : names.hive == base::RegistryHive::LocalMachine32 ? "HKLM32\\"
                                                                            : "";
    regRoot_ = prefix + key_.subkey;
    WriteValue("InstallPath", install_);
}

// Only this fixture's subtree is deleted; the UpdE2E parent stays, since other fixtures may have
// keys there. dir_ is still alive here because members are destroyed after the destructor body.
SetupFolder::~SetupFolder() {
    HKEY parent = nullptr;
    if (RegOpenKeyExW(Hive(), L"Software\\UpdE2E", 0, KEY_ALL_ACCESS | View(), &parent) != ERROR_SUCCESS) return;
    RegDeleteTreeW(parent, base::Wide(Utf8Path(dir_.Path().filename())).c_str());
    RegCloseKey(parent);
}

HKEY SetupFolder::Hive() const {
    return key_.hive == base::RegistryHive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

REGSAM SetupFolder::View() const {
    switch (key_.hive) {
    case base::RegistryHive::CurrentUser: break;
    case base::RegistryHive::LocalMachine64: return KEY_WOW64_64KEY;
    case base::RegistryHive::LocalMachine32: return KEY_WOW64_32KEY;
    }
    return 0;
}

// Creates the key on the first call, made by the constructor, and opens the existing one on later
// calls.
void SetupFolder::WriteValue(const std::string& name, const std::string& value) const {
    HKEY key = nullptr;
    if (RegCreateKeyExW(Hive(), base::Wide(key_.subkey).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | View(), nullptr, &key,
                        nullptr))
        throw std::runtime_error("cannot create " + key_.Name());
    const std::wstring text = base::Wide(value);
    // The length is in bytes and counts the terminating null: "6" is written as 4 bytes.
    RegSetValueExW(key, base::Wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

std::vector<std::pair<std::string, std::string>> SetupFolder::Values() const {
    auto values = ValidContentValues();
    // Replaces values in place; a key absent from the base list is not added.
    for (auto& [key, value] : values) {
        if (key == "RegRoot") value = regRoot_;
        if (key == "ProductType") value = "6";
    }
    return values;
}

void SetupFolder::WritePackage(const NodeDesc& package, const std::string& name) const {
    fs::path target = PathOf(program_) / PathOf(name);
    fs::create_directories(target.parent_path());
    WriteFileBytes(Utf8Path(target), PackageBytes(package));
}

void SetupFolder::WriteLoose(const std::string& name, const std::string& bytes) const {
    WriteFileBytes(program_ + name, bytes);
}

std::unique_ptr<e2e::Process> SetupFolder::Start(const std::string& arguments, e2e::StartWait wait) const {
    return std::make_unique<e2e::Process>(program_ + "updsetup.exe", arguments, wait);
}

bool SetupFolder::ReadValue(const std::string& name, std::string& value) const {
    // One wchar_t is held back from the size passed on, so at most 1023 characters, terminator
    // included, fit; a longer value makes the call fail and the result false.
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t), type = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(Hive(), base::Wide(key_.subkey).c_str(), 0, KEY_READ | View(), &key)) return false;
    const LONG rc = RegGetValueW(key, nullptr, base::Wide(name).c_str(), RRF_RT_ANY, &type, buffer, &size);
    RegCloseKey(key);
    if (rc) return false;
    std::wstring_view text(buffer, size / sizeof(wchar_t));
    if (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
    value = base::Utf8(text);
    // A value of another type also returns false, but by then the output string has been
    // overwritten.
    return type == REG_SZ;
}

HWND WizardControl(HWND wizard, int id) { return e2e::Control(wizard, id); }

bool PageShown(HWND wizard, int page) {
    return e2e::Visible(e2e::Control(wizard, ui::main_form_ids::kFirstPage + page));
}

DWORD ExitCode(e2e::Process& app, e2e::Timeout timeout) {
    DWORD code = 99;
    EXPECT_TRUE(app.WaitExit(timeout, &code));
    return code;
}

// The order matters: writing the bytes would reset the date, and a read-only attribute set earlier
// would block the write.
void WriteReleaseFile(const std::string& path, const std::string& bytes, unsigned long attributes, int year) {
    WriteFileBytes(path, bytes);
    HANDLE file = CreateFileW(base::Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The third field is the day of the week, which the conversion ignores.
    SYSTEMTIME t{static_cast<WORD>(year), 4, 0, 5, 6, 7, 8, 0};
    FILETIME time{};
    SystemTimeToFileTime(&t, &time);
    SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
    SetFileAttributesW(base::Wide(path).c_str(), attributes);
}

std::string LocalWriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(base::Wide(path).c_str(), GetFileExInfoStandard, &data)) return "missing";
    FILETIME local{};
    SYSTEMTIME t{};
    // Applies the current offset from UTC, daylight saving included, not the one in force on the
    // file's date.
    FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
    FileTimeToSystemTime(&local, &t);
    char text[32];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond);
    return text;
}
