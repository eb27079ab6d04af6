#pragma once
// A key of HKEY_LOCAL_MACHINE that takes no value, as it is for a standard user on
// Windows: Wine lets anyone write there, but it keeps a key's access list.
#include <windows.h>

#include <string>

class KeyValueLock {
public:
    // Creates hive\path in view (KEY_WOW64_64KEY or KEY_WOW64_32KEY) when missing and
    // denies everyone the setting of its values. Throws std::runtime_error when it cannot.
    KeyValueLock(HKEY hive, REGSAM view, const std::string& path);
    ~KeyValueLock() { Lift(); }
    KeyValueLock(const KeyValueLock&) = delete;
    KeyValueLock& operator=(const KeyValueLock&) = delete;

    // Gives everyone full access again, as an administrator's rights would (idempotent).
    void Lift();

private:
    HKEY hive_;
    REGSAM view_;
    std::wstring path_;
    bool locked_ = false;
};
