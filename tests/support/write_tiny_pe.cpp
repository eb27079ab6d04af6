// Writes the small test program of tiny_pe.h to the file named on the command line, for
// script tests that need a setup program to bundle and sign without the Windows build.
// It knows every feature of the format, so it takes any package the tool makes.
#include <cstdio>
#include <vector>

#include "package/features.h"
#include "support/tiny_pe.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_tiny_pe FILE\n");
        return 2;
    }
    tiny_pe::Options options;
    options.features = package::KnownFeatures();
    const std::vector<uint8_t> bytes = tiny_pe::Build(options);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "write_tiny_pe: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
