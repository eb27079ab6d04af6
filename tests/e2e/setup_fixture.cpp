#include "e2e/setup_fixture.h"

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

SetupFolder::SetupFolder() {
    program_ = (dir_.Path() / "setup").string() + "\\";
    install_ = (dir_.Path() / "Demo Writer").string();
    fs::create_directories(program_);
    fs::create_directories(install_);
    fs::copy_file(e2e::WindowsPath(UPDSETUP_EXE), program_ + "updsetup.exe");
    WriteFileBytes(install_ + "\\Demo.exe", "MZ demo");
    regRoot_ = "Software\\UpdE2E\\" + dir_.Path().filename().string();
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, regRoot_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
        throw std::runtime_error("cannot create " + regRoot_);
    RegSetValueExA(key, "InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(install_.c_str()),
                   static_cast<DWORD>(install_.size() + 1));
    RegCloseKey(key);
}

SetupFolder::~SetupFolder() { RegDeleteTreeA(HKEY_CURRENT_USER, regRoot_.c_str()); }

std::vector<std::pair<std::string, std::string>> SetupFolder::Values() const {
    auto values = ValidContentValues();
    for (auto& [key, value] : values) {
        if (key == "RegRoot") value = regRoot_;
        if (key == "ProductType") value = "6";
    }
    return values;
}

void SetupFolder::WritePackage(const NodeDesc& package, const std::string& name) const {
    fs::path target = fs::path(program_) / name;
    fs::create_directories(target.parent_path());
    WriteFileBytes(target.string(), PackageBytes(package));
}

void SetupFolder::WriteLoose(const std::string& name, const std::string& bytes) const {
    WriteFileBytes(program_ + name, bytes);
}

std::unique_ptr<e2e::Process> SetupFolder::Start(const std::string& arguments, e2e::StartWait wait) const {
    return std::make_unique<e2e::Process>(program_ + "updsetup.exe", arguments, wait);
}

bool SetupFolder::ReadValue(const std::string& name, std::string& value) const {
    char buffer[1024] = {};
    DWORD size = sizeof buffer - 1, type = 0;
    if (RegGetValueA(HKEY_CURRENT_USER, regRoot_.c_str(), name.c_str(), RRF_RT_ANY, &type, buffer, &size)) return false;
    value.assign(buffer, size && buffer[size - 1] == '\0' ? size - 1 : size);
    return type == REG_SZ;
}

// The Unix path of a Windows path, by Wine's own conversion.
std::string UnixPath(const std::string& path) {
    using Convert = char*(CDECL*)(LPCWSTR);
    auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert) return {};
    std::wstring wide(path.begin(), path.end());
    char* unix = convert(wide.c_str());
    if (!unix) return {};
    std::string out = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

// Runs a Unix shell command (Wine starts ELF programs too) and waits until it is done.
// Wine may signal the handle of a Unix program before the program has run, so the
// command leaves a mark when it succeeds and the wait is for the mark; false without it.
bool RunUnixShell(const std::string& command) {
    TempDir markFolder;
    const std::string mark = UnixPath(markFolder.Path().string()) + "/done";
    std::string line = "\"Z:\\bin\\sh\" -c \"" + command + " && touch '" + mark + "'\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA("Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return e2e::WaitUntil([&] { return fs::exists(markFolder.Path() / "done"); }, std::chrono::seconds(30));
}

HWND WizardControl(HWND wizard, int id) { return e2e::Control(wizard, id); }
