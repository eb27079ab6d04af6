// updsetup.exe: installs the update package that lies beside it.
#include <windows.h>

#include "app/startup.h"
#include "base/dll_search.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Before anything can load a DLL by name: a file of such a name in the download
    // folder beside us must never be the one loaded.
    base::RestrictDllSearchToSystem();
    return app::RunUpdateSetup();
}
