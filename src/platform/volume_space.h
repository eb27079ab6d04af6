#pragma once
// How much a folder's volume takes: the bytes free to this user and the cluster size. Win32.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct VolumeSpace {
    int64_t freeToCaller = 0;  // what this user may still write there (quotas counted)
    int64_t clusterBytes = 0;  // the unit a file's size is rounded up to
};

// The volume of an existing folder; nothing when the system cannot tell. A cluster size
// the volume's root does not give is taken as 4 KiB, NTFS's usual one.
std::optional<VolumeSpace> VolumeSpaceOf(const std::string& folder);

}  // namespace platform
