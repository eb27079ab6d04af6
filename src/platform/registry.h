#pragma once
// A registry key of HKEY_CURRENT_USER or of one view of HKEY_LOCAL_MACHINE, owned and
// closed by the destructor. Names and values are UTF-8 here and UTF-16 in the registry.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/registry_path.h"
#include "platform/win_handles.h"

namespace platform {

class RegistryKey {
public:
    // Opens path for reading, in one attempt; nothing when it cannot be opened. A
    // leading "\" of its subkey is ignored: the path always starts at the root of the hive.
    static std::optional<RegistryKey> OpenReadOnly(const base::RegistryPath& path);
    // Opens path for setting values (and nothing else), creating it and any missing
    // parents as non-volatile keys. Throws std::runtime_error naming the key when it cannot.
    static RegistryKey Create(const base::RegistryPath& path);
    // The same as Create, but nothing instead of the error: whether this process may
    // set values there (a key of HKEY_LOCAL_MACHINE needs an administrator).
    static std::optional<RegistryKey> TryCreate(const base::RegistryPath& path);

    // A REG_SZ or REG_EXPAND_SZ value as stored (no expansion), up to its first zero.
    // A missing value, or one without data, gives the empty text. A value of any other
    // type throws std::runtime_error "Invalid data type for 'NAME'".
    std::string ReadString(const std::string& name) const;
    // True when the key has a value of that name, of any type.
    bool HasValue(const std::string& name) const;
    // Writes name as REG_SZ, replacing an existing value; throws std::runtime_error.
    void WriteString(const std::string& name, const std::string& value);
    // Removes the value name; one that is not there is no error. Throws std::runtime_error.
    void DeleteValue(const std::string& name);

private:
    explicit RegistryKey(HKEY key) : key_(key) {}
    RegistryKeyHandle key_;
};

}  // namespace platform
