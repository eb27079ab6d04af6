#pragma once
// A registry key named by the hive (and view of it) it starts from and the path below.
// Portable: the names are texts here; src/platform opens the key.
#include <string>

namespace base {

enum class RegistryHive {
    CurrentUser,     // HKEY_CURRENT_USER: the user who runs the program
    LocalMachine64,  // HKEY_LOCAL_MACHINE, 64-bit view
    LocalMachine32,  // HKEY_LOCAL_MACHINE, 32-bit view (Wow6432Node below Software)
};

struct RegistryPath {
    RegistryHive hive = RegistryHive::CurrentUser;
    std::string subkey;  // below the hive; one leading "\" is ignored when it is opened

    bool machineWide() const { return hive != RegistryHive::CurrentUser; }
    // The key as a person looks it up: "HKEY_LOCAL_MACHINE\Software\Product", with
    // " (32-bit view)" after a key of the 32-bit view.
    std::string Name() const;
};

}  // namespace base
