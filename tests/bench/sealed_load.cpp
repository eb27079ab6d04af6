// What the seal and the bundle cost the load: the same package loaded in turns as an
// unsealed program loads it (from its file), as a sealed one does (every piece also
// handed to the system's SHA-256 on a second thread) and as a bundled one does (from
// pages mapped from the file, as the loader maps the package section); the plain and
// sealed loads also the serial way (one inflate over the stream, the index ignored).
//   bench_sealed_load PACKAGE RUNS
// Prints "plain_ms=... sealed_ms=... ratio=... mapped_ms=... mapped_ratio=...
// plain_serial_ms=... sealed_serial_ms=... serial_ratio=..." (medians).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "base/view_stream.h"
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

enum class Load { Plain, Sealed, Mapped };
enum class Inflate { ByIndex, Serial };

// The package file's pages mapped read-only, as the loader maps a bundled program's section.
package::LoadResult LoadMapped(const std::string& package) {
    HANDLE file = CreateFileW(base::Wide(package).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    base::ViewStream stream({static_cast<const unsigned char*>(view), static_cast<size_t>(size.QuadPart)});
    package::LoadResult loaded = package::LoadPackage(stream, package);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
    return loaded;
}

double TimeLoad(const std::string& package, Load how, Inflate inflate = Inflate::ByIndex) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    package::LoadResult loaded;
    package::LoadHooks hooks;
    hooks.serialLoad = inflate == Inflate::Serial;
    if (how == Load::Sealed) {
        platform::Sha256OnThread digest;
        hooks.fileBytes = [&digest](const void* bytes, size_t count) { digest.Update(bytes, count); };
        loaded = package::LoadPackage(package, hooks);
        digest.Final();
    } else if (how == Load::Mapped) {
        loaded = LoadMapped(package);
    } else {
        loaded = package::LoadPackage(package, hooks);
    }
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
    std::vector<double> plain, sealed, mapped, plainSerial, sealedSerial;
    TimeLoad(argv[1], Load::Sealed);  // warm-up: file cache and the hash provider
    for (int i = 0; i < runs; ++i) {
        plain.push_back(TimeLoad(argv[1], Load::Plain));
        sealed.push_back(TimeLoad(argv[1], Load::Sealed));
        mapped.push_back(TimeLoad(argv[1], Load::Mapped));
        plainSerial.push_back(TimeLoad(argv[1], Load::Plain, Inflate::Serial));
        sealedSerial.push_back(TimeLoad(argv[1], Load::Sealed, Inflate::Serial));
    }
    std::printf("plain_ms=%.1f sealed_ms=%.1f ratio=%.3f mapped_ms=%.1f mapped_ratio=%.3f plain_serial_ms=%.1f"
                " sealed_serial_ms=%.1f serial_ratio=%.3f\n",
                Median(plain), Median(sealed), Median(sealed) / Median(plain), Median(mapped),
                Median(mapped) / Median(plain), Median(plainSerial), Median(sealedSerial),
                Median(sealedSerial) / Median(plainSerial));
    return 0;
}
