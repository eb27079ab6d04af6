/*
 * Adds up what the kernel reports as free, then lowers the sum to the process's own resource
 * limits. Zero stands for "not known" throughout.
 */
#include "base/available_memory.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace base {

namespace {

// The kernel's estimate of what can be had without swapping, plus the free swap.
int64_t FromMeminfo() {
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (!file) return 0;
    // -1 marks a missing MemAvailable line, because 0 is a value the kernel may report.
    long long available = -1, freeRam = 0, buffers = 0, cached = 0, swapFree = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        long long kib = 0;
        // The pattern must match from the line's start, so "SwapCached:" is not taken for
        // "Cached:".
        if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) available = kib;
        else if (std::sscanf(line, "MemFree: %lld kB", &kib) == 1) freeRam = kib;
        else if (std::sscanf(line, "Buffers: %lld kB", &kib) == 1) buffers = kib;
        else if (std::sscanf(line, "Cached: %lld kB", &kib) == 1) cached = kib;
        else if (std::sscanf(line, "SwapFree: %lld kB", &kib) == 1) swapFree = kib;
    }
    std::fclose(file);
    if (available < 0) available = freeRam + buffers + cached;  // kernels before 3.14
    // The file counts in KiB: 2048 available and 1024 swap give 3145728 bytes.
    return (available + swapFree) * 1024;
}

}  // namespace

int64_t AvailableMemory() {
    int64_t bytes = FromMeminfo();
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            auto cap = static_cast<int64_t>(std::min<rlim_t>(limit.rlim_cur, INT64_MAX));
            // With bytes at 0 a plain minimum would stay 0, so the limit alone is the answer.
            bytes = bytes > 0 ? std::min(bytes, cap) : cap;
        }
    }
    return bytes;
}

}  // namespace base
