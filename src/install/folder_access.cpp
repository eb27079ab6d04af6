#include "install/folder_access.h"

#include <windows.h>

#include <cstdio>

#include "base/paths.h"
#include "platform/win_handles.h"

namespace {

// An unpredictable name: another process cannot place a file or link there beforehand.
std::string ProbeName() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    char name[64];
    std::snprintf(name, sizeof name, "~upd%08lX%016llX.tmp", GetCurrentProcessId(),
                  static_cast<unsigned long long>(counter.QuadPart) * 0x9E3779B97F4A7C15ull);
    return name;
}

}  // namespace

bool CanCreateFilesIn(const std::string& folder) {
    const std::string probe = base::IncludeTrailingPathDelimiter(folder) + ProbeName();
    // CREATE_NEW never opens what is there; DELETE_ON_CLOSE removes the file with the handle.
    platform::FileHandle file(CreateFileA(probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return static_cast<bool>(file);
}
