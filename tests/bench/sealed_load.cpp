// What the seal costs the load: the same package loaded in turns without and with every
// byte of the file handed to the system's SHA-256, as a sealed program loads it.
//   bench_sealed_load PACKAGE RUNS
// Prints "plain_ms=... sealed_ms=... ratio=..." (medians).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "package/reader.h"
#include "platform/sha256.h"

namespace {

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double TimeLoad(const std::string& package, bool sealed) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    platform::Sha256 digest;
    package::LoadHooks hooks;
    if (sealed) hooks.fileBytes = [&digest](const void* bytes, size_t count) { digest.Update(bytes, count); };
    package::LoadResult loaded = package::LoadPackage(package, hooks);
    if (sealed) digest.Final();
    QueryPerformanceCounter(&end);
    if (!loaded.root) {
        std::fprintf(stderr, "cannot load %s: %s\n", package.c_str(), loaded.failure.c_str());
        std::exit(1);
    }
    return Milliseconds(start, end);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_sealed_load PACKAGE RUNS\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[2]));
    std::vector<double> plain, sealed;
    TimeLoad(argv[1], true);  // warm-up: file cache and the hash provider
    for (int i = 0; i < runs; ++i) {
        plain.push_back(TimeLoad(argv[1], false));
        sealed.push_back(TimeLoad(argv[1], true));
    }
    std::printf("plain_ms=%.1f sealed_ms=%.1f ratio=%.3f\n", Median(plain), Median(sealed),
                Median(sealed) / Median(plain));
    return 0;
}
