// SetDefaultDllDirectories came with Windows 8 (and KB2533623 on 7); it is looked up,
// so the program still starts where it is missing and then at least drops the current
// folder from the search with SetDllDirectory(""). The program's own folder stays in
// the search there: only the newer call can take it out.
// https://learn.microsoft.com/windows/win32/api/libloaderapi/nf-libloaderapi-setdefaultdlldirectories
#include <windows.h>

#include "base/dll_search.h"

namespace base {

void RestrictDllSearchToSystem() {
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto setDefault = kernel ? reinterpret_cast<SetDefaultDllDirectoriesFn>(
                                   reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
                             : nullptr;
    if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
    SetDllDirectoryW(L"");
}

}  // namespace base
