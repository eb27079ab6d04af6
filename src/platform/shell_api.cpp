#include "platform/shell_api.h"

namespace platform::shell {
namespace {

// Loaded once and kept: the shell's objects may live until the process ends.
HMODULE Load(const wchar_t* name) { return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32); }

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

BOOL ExecuteEx(SHELLEXECUTEINFOA* info) {
    using F = BOOL(WINAPI*)(SHELLEXECUTEINFOA*);
    static const F f = Find<F>(Shell32(), "ShellExecuteExA");
    return f ? f(info) : FALSE;
}

PIDLIST_ABSOLUTE BrowseForFolder(BROWSEINFOA* info) {
    using F = PIDLIST_ABSOLUTE(WINAPI*)(BROWSEINFOA*);
    static const F f = Find<F>(Shell32(), "SHBrowseForFolderA");
    return f ? f(info) : nullptr;
}

BOOL PathFromIdList(PCIDLIST_ABSOLUTE list, char* path) {
    using F = BOOL(WINAPI*)(PCIDLIST_ABSOLUTE, char*);
    static const F f = Find<F>(Shell32(), "SHGetPathFromIDListA");
    return f ? f(list, path) : FALSE;
}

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
    using F = DWORD(WINAPI*)(const char*, DWORD, void*, DWORD*);
    static const F f = Find<F>(Mpr(), "WNetGetUniversalNameA");
    if (!f) return false;
    // The structure points into the same buffer, after itself.
    alignas(UNIVERSAL_NAME_INFOA) char buffer[sizeof(UNIVERSAL_NAME_INFOA) + 2 * MAX_PATH];
    DWORD size = sizeof buffer;
    if (f(localPath.c_str(), UNIVERSAL_NAME_INFO_LEVEL, buffer, &size) != NO_ERROR) return false;
    const char* name = reinterpret_cast<const UNIVERSAL_NAME_INFOA*>(buffer)->lpUniversalName;
    if (!name || !*name) return false;
    universal = name;
    return true;
}

}  // namespace platform::shell
