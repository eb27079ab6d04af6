/*
 * Answers questions about the user, the machine, the Windows version, the desktop and the
 * environment by asking the system anew at each call. The functions keep no state and throw
 * nothing of their own: when a call fails they fall back to "unknown", the unchanged text or a
 * default. TemporaryFolder builds on ExpandEnvironment; the others stand alone.
 */
#include "platform/system_info.h"

#include <windows.h>

#include <string>

#include "base/unicode.h"

namespace platform {

std::string UserName() {
    wchar_t name[257] = {};
    DWORD size = 257;
    if (!GetUserNameW(name, &size)) return "unknown";
    wchar_t domain[256] = {};
    DWORD domainSize = GetEnvironmentVariableW(L"USERDOMAIN", domain, 256);
    // Zero means the variable is unset or empty. A result of 256 or more is the size needed, not a
    // length, and the buffer then holds no usable domain.
    if (domainSize == 0 || domainSize >= 256) return base::Utf8(std::wstring_view(name));
    return base::Utf8(std::wstring_view(domain)) + "\\" + base::Utf8(std::wstring_view(name));
}

std::string ComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    // On success size has become the length without the terminator, so the view ends exactly at
    // the name.
    return GetComputerNameW(name, &size) ? base::Utf8(std::wstring_view(name, size)) : std::string("unknown");
}

std::string WindowsVersion() {
    // GetVersionEx answers what the manifest declares; ntdll's RtlGetVersion does not.
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto get = ntdll ? reinterpret_cast<RtlGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                     : nullptr;
    if (!get || get(&info) != 0) return "unknown";
    SYSTEM_INFO system{};
    // The native call reports the machine rather than the process: a 32-bit program on 64-bit
    // Intel or AMD Windows gets "x64", not "x86".
    GetNativeSystemInfo(&system);
    const char* machine = system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64   ? "x64"
                          : system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ? "ARM64"
                          : system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL ? "x86"
                                                                                          : "other";
    return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
           std::to_string(info.dwBuildNumber) + " (" + machine + ")";
}

std::string ExpandEnvironment(const std::string& text) {
    const std::wstring wide = base::Wide(text);
    std::wstring expanded(wide.size() + 1, L'\0');
    // The size asked for counts the terminating null; a value may make the text longer.
    for (;;) {
        // With "%A%" standing for "C:\Windows", the first buffer holds 4 units and the call asks
        // for 11; the second pass fits and is cut to 10. It loops because the variable may grow
        // between two calls.
        const DWORD needed = ExpandEnvironmentStringsW(wide.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
        if (needed == 0) return text;
        if (needed <= expanded.size()) {
            expanded.resize(needed - 1);
            return base::Utf8(expanded);
        }
        expanded.resize(needed);
    }
}

bool DesktopSeen() {
    DWORD session = 0;
    // Session 0 settles the answer at once; if the session cannot be found, the window station
    // alone decides.
    if (ProcessIdToSessionId(GetCurrentProcessId(), &session) && session == 0) return false;
    USEROBJECTFLAGS flags{};
    DWORD size = 0;
    // A station the system cannot describe is taken as seen: the windows then show as before.
    if (!GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags, &size)) return true;
    return flags.dwFlags & WSF_VISIBLE;
}

std::string TemporaryFolder(bool privileged) {
    // GetTempPathW follows the TMP and TEMP variables, so a privileged process does not ask it.
    if (privileged) return ExpandEnvironment("%SystemRoot%\\Temp\\");
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    // A length above MAX_PATH is the size the call wanted, with no path delivered.
    if (length == 0 || length > MAX_PATH) return ExpandEnvironment("%SystemRoot%\\Temp\\");
    return base::Utf8(std::wstring_view(path, length));
}

}  // namespace platform
