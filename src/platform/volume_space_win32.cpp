#include "platform/volume_space.h"

#include <windows.h>

#include <string>

#include "base/paths.h"
#include "base/unicode.h"

namespace platform {

namespace {

constexpr int64_t kUsualClusterBytes = 4096;

// GetDiskFreeSpaceW takes only a volume's root ("C:\", "\\server\share\", a mount point).
int64_t ClusterBytesOf(const std::wstring& folder) {
    std::wstring root(folder.size() + 2, L'\0');
    if (!GetVolumePathNameW(folder.c_str(), root.data(), static_cast<DWORD>(root.size()))) return kUsualClusterBytes;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        return kUsualClusterBytes;
    const int64_t bytes = int64_t{sectorsPerCluster} * bytesPerSector;
    return bytes > 0 ? bytes : kUsualClusterBytes;
}

}  // namespace

std::optional<VolumeSpace> VolumeSpaceOf(const std::string& folder) {
    const std::wstring path = base::Wide(base::IncludeTrailingPathDelimiter(folder));
    ULARGE_INTEGER freeToCaller{};
    // See https://learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-getdiskfreespaceexw:
    // the first figure honours the user's disk quota, the total free bytes do not.
    if (!GetDiskFreeSpaceExW(path.c_str(), &freeToCaller, nullptr, nullptr)) return std::nullopt;
    const uint64_t bytes = freeToCaller.QuadPart;
    return VolumeSpace{bytes > INT64_MAX ? INT64_MAX : static_cast<int64_t>(bytes), ClusterBytesOf(path)};
}

}  // namespace platform
