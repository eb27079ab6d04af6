#include "support/registry_lock.h"

#include <sddl.h>

#include <memory>
#include <stdexcept>

#include "base/unicode.h"

namespace {

struct LocalDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};

// Sets the key's access list from an SDDL text; false when the system refuses.
bool SetAccess(HKEY hive, REGSAM view, const std::wstring& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &raw, nullptr)) return false;
    std::unique_ptr<void, LocalDeleter> descriptor(raw);
    HKEY key = nullptr;
    if (RegCreateKeyExW(hive, path.c_str(), 0, nullptr, 0, WRITE_DAC | view, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor.get());
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

}  // namespace

KeyValueLock::KeyValueLock(HKEY hive, REGSAM view, const std::string& path)
    : hive_(hive), view_(view), path_(base::Wide(path)) {
    // Everyone is denied KEY_SET_VALUE (2) and may do all else, so the key can still be
    // read, and deleted at the test's end.
    if (!SetAccess(hive_, view_, path_, L"D:P(D;;0x2;;;WD)(A;;KA;;;WD)"))
        throw std::runtime_error("cannot lock the key " + path);
    locked_ = true;
}

void KeyValueLock::Lift() {
    if (locked_ && SetAccess(hive_, view_, path_, L"D:P(A;;KA;;;WD)")) locked_ = false;
}
