// updsetup.exe: installs the update package that lies beside it.
#include <windows.h>

#include "app/startup.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return RunUpdateSetup(); }
