/*
 * Forwards a few shell, COM and network calls to functions looked up by name at run time. Each
 * wrapper gets its module from Shell32, Ole32 or Mpr, resolves the export through Find and keeps
 * the pointer in a function-local static, so loading and lookup happen once, at the first call.
 * When either gives null, the wrapper returns a failure value or does nothing.
 */
#include "platform/shell_api.h"

#include <cwchar>

#include "base/unicode.h"
#include "platform/system_library.h"

namespace platform::shell {
namespace {

// Loaded once and kept: the shell's objects may live until the process ends.
HMODULE Load(const wchar_t* name) { return LoadSystemLibrary(name); }

// The static is initialised once even when threads race to it, and a failed load stays null for
// the rest of the process.
HMODULE Shell32() {
    static const HMODULE module = Load(L"shell32.dll");
    return module;
}

HMODULE Ole32() {
    static const HMODULE module = Load(L"ole32.dll");
    return module;
}

HMODULE Mpr() {
    static const HMODULE module = Load(L"mpr.dll");
    return module;
}

template <class Function>
Function Find(HMODULE module, const char* name) {
    FARPROC found = module ? GetProcAddress(module, name) : nullptr;
    if (!found) SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

}  // namespace

BOOL ExecuteEx(SHELLEXECUTEINFOW* info) {
    using F = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
    static const F f = Find<F>(Shell32(), "ShellExecuteExW");
    return f ? f(info) : FALSE;
}

PIDLIST_ABSOLUTE BrowseForFolder(BROWSEINFOW* info) {
    using F = PIDLIST_ABSOLUTE(WINAPI*)(BROWSEINFOW*);
    static const F f = Find<F>(Shell32(), "SHBrowseForFolderW");
    return f ? f(info) : nullptr;
}

std::wstring PathFromIdList(PCIDLIST_ABSOLUTE list) {
    using F = BOOL(WINAPI*)(PCIDLIST_ABSOLUTE, wchar_t*, DWORD, int);
    static const F f = Find<F>(Shell32(), "SHGetPathFromIDListEx");
    // The longest path a wide call takes: a folder chosen below a long path still fits.
    std::wstring path(32768, L'\0');
    if (!f || !f(list, path.data(), static_cast<DWORD>(path.size()), 0)) return std::wstring();
    // The buffer was sized for the longest path, so it is cut back to the text before its
    // terminator.
    path.resize(wcslen(path.c_str()));
    return path;
}

// E_FAIL fails SUCCEEDED, so a ComApartment built without ole32 does not call UninitializeCom.
// S_FALSE, given when COM is already initialised on the thread, passes it and must be balanced as
// well.
HRESULT InitializeCom(DWORD mode) {
    using F = HRESULT(WINAPI*)(void*, DWORD);
    static const F f = Find<F>(Ole32(), "CoInitializeEx");
    return f ? f(nullptr, mode) : E_FAIL;
}

void UninitializeCom() {
    using F = void(WINAPI*)();
    static const F f = Find<F>(Ole32(), "CoUninitialize");
    if (f) f();
}

void FreeTaskMemory(void* memory) {
    using F = void(WINAPI*)(void*);
    static const F f = Find<F>(Ole32(), "CoTaskMemFree");
    if (f) f(memory);
}

bool UniversalName(const std::string& localPath, std::string& universal) {
    using F = DWORD(WINAPI*)(const wchar_t*, DWORD, void*, DWORD*);
    static const F f = Find<F>(Mpr(), "WNetGetUniversalNameW");
    if (!f) return false;
    // The structure points into the same buffer, after itself.
    alignas(UNIVERSAL_NAME_INFOW) char buffer[sizeof(UNIVERSAL_NAME_INFOW) + 4 * MAX_PATH * sizeof(wchar_t)];
    DWORD size = sizeof buffer;
    // A drive that is not mapped, or a name too long for the buffer, ends here with universal left
    // untouched.
    if (f(base::Wide(localPath).c_str(), UNIVERSAL_NAME_INFO_LEVEL, buffer, &size) != NO_ERROR) return false;
    const wchar_t* name = reinterpret_cast<const UNIVERSAL_NAME_INFOW*>(buffer)->lpUniversalName;
    if (!name || !*name) return false;
    universal = base::Utf8(std::wstring_view(name));
    return true;
}

}  // namespace platform::shell
