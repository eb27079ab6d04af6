#include "base/available_memory.h"

#include <windows.h>

#include <algorithm>

namespace base {

int64_t AvailableMemory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    // The commit that is left (physical memory and page file), within the address space.
    // https://learn.microsoft.com/windows/win32/api/sysinfoapi/ns-sysinfoapi-memorystatusex
    DWORDLONG bytes = std::min(status.ullAvailPageFile, status.ullAvailVirtual);
    return static_cast<int64_t>(std::min<DWORDLONG>(bytes, INT64_MAX));
}

}  // namespace base
