#include "platform/registry.h"

#include <windows.h>

#include <stdexcept>

#include "base/system_error.h"
#include "base/unicode.h"

namespace platform {
namespace {

// Key paths are always taken from the root of the hive, so one leading "\" is dropped.
std::wstring KeyPath(std::string_view path) {
    if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    return base::Wide(path);
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

HKEY HiveOf(base::RegistryHive hive) {
    return hive == base::RegistryHive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// The view is named for HKEY_LOCAL_MACHINE only: the current user's hive has one.
REGSAM ViewOf(base::RegistryHive hive) {
    switch (hive) {
    case base::RegistryHive::CurrentUser: break;
    case base::RegistryHive::LocalMachine64: return KEY_WOW64_64KEY;
    case base::RegistryHive::LocalMachine32: return KEY_WOW64_32KEY;
    }
    return 0;
}

LONG CreateForValues(const base::RegistryPath& path, HKEY& key) {
    // Only the access the write needs: creating missing keys asks nothing more of the
    // returned handle, and the product's key is not ours to read, enumerate or delete.
    return RegCreateKeyExW(HiveOf(path.hive), KeyPath(path.subkey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_SET_VALUE | ViewOf(path.hive), nullptr, &key, nullptr);
}

}  // namespace

std::optional<RegistryKey> RegistryKey::OpenReadOnly(const base::RegistryPath& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HiveOf(path.hive), KeyPath(path.subkey).c_str(), 0, KEY_READ | ViewOf(path.hive), &key) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return RegistryKey(key);
}

RegistryKey RegistryKey::Create(const base::RegistryPath& path) {
    HKEY key = nullptr;
    if (LONG rc = CreateForValues(path, key); rc != ERROR_SUCCESS)
        throw std::runtime_error("Failed to create key '" + path.Name() + "': " +
                                 base::SystemErrorText(static_cast<unsigned long>(rc)) + ".");
    return RegistryKey(key);
}

std::optional<RegistryKey> RegistryKey::TryCreate(const base::RegistryPath& path) {
    HKEY key = nullptr;
    if (CreateForValues(path, key) != ERROR_SUCCESS) return std::nullopt;
    return RegistryKey(key);
}

bool RegistryKey::HasValue(const std::string& name) const {
    return RegQueryValueExW(key_.Get(), base::Wide(name).c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::string RegistryKey::ReadString(const std::string& name) const {
    const std::wstring wideName = base::Wide(name);
    DWORD type = 0;
    DWORD size = 0;
    // A value that cannot be sized (missing, or gone) or that holds no data reads as empty,
    // whatever its type.
    if (RegQueryValueExW(key_.Get(), wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return std::string();
    if (!IsStringType(type)) throw std::runtime_error("Invalid data type for '" + name + "'");

    // The size is in bytes and may be odd (a value written by hand): room for one unit more.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    for (;;) {
        DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        LONG rc = RegQueryValueExW(key_.Get(), wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                                   &got);
        if (rc == ERROR_MORE_DATA) {  // the value grew since it was sized
            text.assign(got / sizeof(wchar_t) + 1, L'\0');
            continue;
        }
        if (rc != ERROR_SUCCESS) throw std::runtime_error("Failed to get data for '" + name + "'");
        if (!IsStringType(type)) throw std::runtime_error("Invalid data type for '" + name + "'");
        text.resize(got / sizeof(wchar_t));
        break;
    }
    // The text ends at its first zero, which also drops the stored terminator.
    if (size_t zero = text.find(L'\0'); zero != std::wstring::npos) text.resize(zero);
    return base::Utf8(text);
}

void RegistryKey::WriteString(const std::string& name, const std::string& value) {
    const std::wstring wide = base::Wide(value);
    LONG rc = RegSetValueExW(key_.Get(), base::Wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                             static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS)
        throw std::runtime_error("Failed to set data for '" + name + "': " +
                                 base::SystemErrorText(static_cast<unsigned long>(rc)) + ".");
}

void RegistryKey::DeleteValue(const std::string& name) {
    LONG rc = RegDeleteValueW(key_.Get(), base::Wide(name).c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        throw std::runtime_error("Failed to delete '" + name + "': " +
                                 base::SystemErrorText(static_cast<unsigned long>(rc)) + ".");
}

}  // namespace platform
