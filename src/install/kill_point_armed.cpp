// The kill points of updsetup_testhooks.exe, armed by UPDSETUP_KILL_AT; never in the
// program that ships (kill_point.cpp).
#include "install/kill_point.h"

#include <windows.h>

#include <string>

#include "base/text.h"
#include "base/unicode.h"

namespace install {

namespace {

struct Armed {
    std::string name;
    int pass = 0;  // 0: unarmed
};

Armed ReadArmed() {
    wchar_t value[128];
    const DWORD length = GetEnvironmentVariableW(L"UPDSETUP_KILL_AT", value, 128);
    // The call returns 0 for an unset or empty variable, and the size it needs when the value does
    // not fit, so a value of 128 characters or more arms nothing.
    if (length == 0 || length >= 128) return {};
    const std::string text = base::Utf8(std::wstring_view(value, length));
    const size_t hash = text.find('#');
    if (hash == std::string::npos) return {text, 1};
    // "copy#3" becomes the name "copy" and pass 3; a pass of 0 or less leaves the point unarmed.
    return {text.substr(0, hash), base::StrToIntDef(text.substr(hash + 1), 0)};
}

}  // namespace

void KillPoint(std::string_view name) {
    static const Armed armed = ReadArmed();
    static int passes = 0;
    if (armed.pass <= 0 || name != armed.name) return;
    // Only passes of the armed name get this far and are counted.
    if (++passes == armed.pass) TerminateProcess(GetCurrentProcess(), kKilledExitCode);
}

}  // namespace install
