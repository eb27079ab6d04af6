/*
 * Spells out a registry key for display; the 32-bit mark makes the text unfit for opening the key.
 */
#include "base/registry_path.h"

namespace base {

std::string RegistryPath::Name() const {
    switch (hive) {
    case RegistryHive::CurrentUser: break;
    case RegistryHive::LocalMachine64: return "HKEY_LOCAL_MACHINE\\" + subkey;
    case RegistryHive::LocalMachine32: return "HKEY_LOCAL_MACHINE\\" + subkey + " (32-bit view)";
    }
    return "HKEY_CURRENT_USER\\" + subkey;
}

}  // namespace base
