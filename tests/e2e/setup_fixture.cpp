#include "e2e/setup_fixture.h"

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "base/unicode.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

SetupFolder::SetupFolder(const SetupNames& names) {
    program_ = dir_.File(names.program) + "\\";
    install_ = dir_.File(names.install);
    fs::create_directories(PathOf(program_));
    fs::create_directories(PathOf(install_));
    fs::copy_file(e2e::WindowsPath(UPDSETUP_EXE), PathOf(program_ + "updsetup.exe"));
    WriteFileBytes(install_ + "\\Demo.exe", "MZ demo");
    regRoot_ = "Software\\UpdE2E\\" + Utf8Path(dir_.Path().filename());
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, base::Wide(regRoot_).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr))
        throw std::runtime_error("cannot create " + regRoot_);
    const std::wstring folder = base::Wide(install_);
    RegSetValueExW(key, L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

SetupFolder::~SetupFolder() { RegDeleteTreeW(HKEY_CURRENT_USER, base::Wide(regRoot_).c_str()); }

std::vector<std::pair<std::string, std::string>> SetupFolder::Values() const {
    auto values = ValidContentValues();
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
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t), type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, base::Wide(regRoot_).c_str(), base::Wide(name).c_str(), RRF_RT_ANY, &type,
                     buffer, &size))
        return false;
    std::wstring_view text(buffer, size / sizeof(wchar_t));
    if (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
    value = base::Utf8(text);
    return type == REG_SZ;
}

// The Unix path of a Windows path, by Wine's own conversion.
std::string UnixPath(const std::string& path) {
    using Convert = char*(CDECL*)(LPCWSTR);
    auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert) return {};
    char* unix = convert(base::Wide(path).c_str());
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
    const std::string mark = UnixPath(Utf8Path(markFolder.Path())) + "/done";
    std::string line = "\"Z:\\bin\\sh\" -c \"" + command + " && touch '" + mark + "'\"";
    std::wstring wideLine = base::Wide(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(L"Z:\\bin\\sh", wideLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return e2e::WaitUntil([&] { return fs::exists(markFolder.Path() / "done"); }, std::chrono::seconds(30));
}

HWND WizardControl(HWND wizard, int id) { return e2e::Control(wizard, id); }
