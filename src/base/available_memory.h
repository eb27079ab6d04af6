#pragma once
// How much more memory the system can give this process.
#include <cstdint>

namespace base {

// Bytes that the process could still commit: free physical memory together with the
// free page file or swap, and no more than the process's own limits allow. 0 when the
// system does not say.
int64_t AvailableMemory();

}  // namespace base
