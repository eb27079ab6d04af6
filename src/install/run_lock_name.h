#pragma once
// The name of the lock that lets one update at a time run on an installation. Portable.
#include <string>
#include <string_view>

namespace install {

// "Global\UpdSetup.Run." and 16 hex digits: the FNV-1a hash (64 bits) of the folder's
// final path, folded as the file system compares names, so every spelling of one folder
// (case, a drive letter or a link that leads there) names one lock, in every session of
// the machine.
std::string RunLockName(std::string_view finalPath);

}  // namespace install
