#pragma once
// shell32 and ole32, loaded from System32 at the first call that needs them: only the
// folder browser and the elevated restart do. Linked, both (and what they pull in) would
// load at every start, before the first window shows.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

namespace platform::shell {

// Each answers as the system function of that name; when its DLL or the function cannot
// be had, as the function does on failure (FALSE, nullptr, E_FAIL) with
// ERROR_PROC_NOT_FOUND as the last error.
BOOL ExecuteEx(SHELLEXECUTEINFOA* info);                     // ShellExecuteExA
PIDLIST_ABSOLUTE BrowseForFolder(BROWSEINFOA* info);         // SHBrowseForFolderA
BOOL PathFromIdList(PCIDLIST_ABSOLUTE list, char* path);     // SHGetPathFromIDListA
HRESULT InitializeCom(DWORD mode);                           // CoInitializeEx
void UninitializeCom();                                      // CoUninitialize
void FreeTaskMemory(void* memory);                           // CoTaskMemFree

}  // namespace platform::shell
