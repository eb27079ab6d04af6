#pragma once
// shell32, ole32 and mpr, loaded from System32 at the first call that needs them: only
// the folder browser and the elevated restart do. Linked, both (and what they pull in) would
// load at every start, before the first window shows.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <winnetwk.h>

#include <string>

namespace platform::shell {

// Each answers as the system function of that name; when its DLL or the function cannot
// be had, as the function does on failure (FALSE, nullptr, E_FAIL) with
// ERROR_PROC_NOT_FOUND as the last error.
BOOL ExecuteEx(SHELLEXECUTEINFOW* info);                     // ShellExecuteExW
PIDLIST_ABSOLUTE BrowseForFolder(BROWSEINFOW* info);         // SHBrowseForFolderW
std::wstring PathFromIdList(PCIDLIST_ABSOLUTE list);  // SHGetPathFromIDListEx; empty when it fails
HRESULT InitializeCom(DWORD mode);                           // CoInitializeEx
void UninitializeCom();                                      // CoUninitialize
void FreeTaskMemory(void* memory);                           // CoTaskMemFree
// WNetGetUniversalNameW (mpr.dll) at UNIVERSAL_NAME_INFO_LEVEL: true and the network
// path in universal when localPath lies on a mapped network drive.
bool UniversalName(const std::string& localPath, std::string& universal);

}  // namespace platform::shell

namespace platform {

// COM on this thread for as long as it lives (the shell's folder browser needs it),
// released only when this object initialised it.
class ComApartment {
public:
    ComApartment() : initialized_(SUCCEEDED(shell::InitializeCom(COINIT_APARTMENTTHREADED))) {}
    ~ComApartment() {
        if (initialized_) shell::UninitializeCom();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool initialized_;
};

}  // namespace platform
