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

HWND WizardControl(HWND wizard, int id) { return e2e::Control(wizard, id); }
