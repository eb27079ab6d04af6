// Native helper of scripts/bench: generates the payloads, and times the package load
// against the plain zlib work it is compared with.
//   bench_tool generate DIR BYTES SEED   payload files under DIR, about BYTES in all
//   bench_tool load PACKAGE              LoadUpdContent, as the wizard loads (an indexed
//                                        package: its blocks on every core)
//   bench_tool load-serial PACKAGE       the same, one inflate over the stream
//   bench_tool inflate PACKAGE           raw zlib inflate of the file into memory
//   bench_tool unpack PACKAGE OUT        raw zlib inflate of the file into OUT
//   bench_tool deflate IN LEVEL OUT      raw zlib deflate of IN into OUT
// The timing modes print "seconds=S bytes=B" (B: payload or output bytes); S runs from
// before the file is opened to the end of the work.
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "package/format.h"
#include "package/reader.h"

namespace fs = std::filesystem;

namespace {

using package::format::kPiece;  // the same pieces as the reader

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void Report(double seconds, int64_t bytes) {
    std::printf("seconds=%.6f bytes=%lld\n", seconds, static_cast<long long>(bytes));
}

// --- payload ---------------------------------------------------------------------------

const char* const kWords[] = {
    "the",     "update",  "file",      "setup",   "window",  "package", "folder",  "install", "product",
    "version", "patch",   "registry",  "value",   "data",    "stream",  "bytes",   "read",    "write",
    "page",    "button",  "progress",  "message", "error",   "return",  "static",  "const",   "int",
    "void",    "struct",  "namespace", "include", "for",     "while",   "if",      "else",    "string",
    "size",    "count",   "length",    "offset",  "buffer",  "table",   "entry",   "path",    "name",
};

// Text-like bytes: words and numbers from a fixed vocabulary, about 3:1 under deflate.
void Text(std::mt19937_64& random, std::string& out, size_t size) {
    while (out.size() < size) {
        uint64_t r = random();
        out += kWords[r % std::size(kWords)];
        if ((r >> 8) % 7 == 0) out += std::to_string((r >> 16) % 100000);
        out += (r >> 40) % 11 == 0 ? '\n' : ' ';
    }
    out.resize(size);
}

// Bytes that deflate cannot shrink (compressed media, signed binaries).
void Random(std::mt19937_64& random, std::string& out, size_t size) {
    out.resize(size);
    for (size_t i = 0; i < size; i += 8) {
        uint64_t r = random();
        std::memcpy(out.data() + i, &r, std::min<size_t>(8, size - i));
    }
}

// Binary-like bytes: runs of zeros, tables and noise, as in executables.
void Binary(std::mt19937_64& random, std::string& out, size_t size) {
    std::string piece;
    while (out.size() < size) {
        uint64_t r = random();
        size_t n = 64 + r % 4096;
        switch ((r >> 32) % 3) {
            case 0: out.append(n, '\0'); break;
            case 1: Random(random, piece, n / 4); for (int i = 0; i < 4; ++i) out += piece; break;
            default: Random(random, piece, n); out += piece; break;
        }
    }
    out.resize(size);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Half of the bytes in three large files (random, text, binary), the other half in many
// small files of 1 KiB to 256 KiB (log-uniform) in a few folders, of all three kinds.
int Generate(const fs::path& dir, int64_t total, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes;
    int64_t large = total / 2 / 3;
    void (*kinds[])(std::mt19937_64&, std::string&, size_t) = {Random, Text, Binary};
    const char* largeNames[] = {"media/intro.bin", "docs/manual.txt", "bin/product.dll"};
    int files = 0;
    for (int k = 0; k < 3; ++k) {
        bytes.clear();
        kinds[k](random, bytes, static_cast<size_t>(large));
        WriteFile(dir / largeNames[k], bytes);
        ++files;
    }
    int64_t left = total - 3 * large;
    std::uniform_real_distribution<double> logSize(std::log(1024.0), std::log(256.0 * 1024));
    while (left > 0) {
        auto size = static_cast<int64_t>(std::exp(logSize(random)));
        if (size > left || left - size < 1024) size = left;
        bytes.clear();
        kinds[files % 3](random, bytes, static_cast<size_t>(size));
        char name[64];
        std::snprintf(name, sizeof name, "part%d/file%05d.%s", files % 7, files, files % 3 == 1 ? "txt" : "dat");
        WriteFile(dir / name, bytes);
        left -= size;
        ++files;
    }
    std::printf("files=%d bytes=%lld\n", files, static_cast<long long>(total));
    return 0;
}

// --- timing ----------------------------------------------------------------------------

int64_t PayloadBytes(const package::TUpdObject& node) {
    int64_t sum = node.Data ? node.Data->Size() : 0;
    for (const auto& child : node.Children) sum += PayloadBytes(*child);
    return sum;
}

int Load(const std::string& package, bool serial) {
    auto start = Clock::now();
    package::LoadHooks hooks;
    hooks.serialLoad = serial;
    size_t blocks = 0;
    hooks.indexedLoad = [&blocks](size_t n) { blocks = n; };
    std::unique_ptr<package::TUpdContent> root = package::LoadUpdContent(package, hooks);
    double seconds = Since(start);
    if (!root) throw std::runtime_error("no package: " + package);
    Report(seconds, PayloadBytes(*root));
    std::printf("indexed_blocks=%zu\n", blocks);
    return 0;
}

// Inflates the file, read in 64 KiB pieces; each output piece goes to sink.
template <class Sink>
int64_t Inflate(const std::string& package, Sink&& sink) {
    std::FILE* in = std::fopen(package.c_str(), "rb");
    if (!in) throw std::runtime_error("cannot open " + package);
    z_stream z{};
    if (inflateInit2(&z, 15) != Z_OK) throw std::runtime_error("inflateInit2");
    std::vector<unsigned char> input(kPiece);
    int64_t total = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0) {
            size_t got = std::fread(input.data(), 1, kPiece, in);
            if (got == 0) throw std::runtime_error("the stream ends early");
            z.next_in = input.data();
            z.avail_in = static_cast<uInt>(got);
        }
        auto [out, room] = sink.Space();
        z.next_out = out;
        z.avail_out = static_cast<uInt>(room);
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw std::runtime_error("inflate failed");
        size_t produced = room - z.avail_out;
        sink.Used(produced);
        total += static_cast<int64_t>(produced);
    }
    inflateEnd(&z);
    std::fclose(in);
    return total;
}

// Memory in blocks of 1 MiB, as any inflate to memory of unknown size needs.
struct MemorySink {
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
    size_t used = kBlock;
    static constexpr size_t kBlock = size_t{1} << 20;
    std::pair<unsigned char*, size_t> Space() {
        if (used == kBlock) {
            blocks.push_back(std::make_unique_for_overwrite<unsigned char[]>(kBlock));
            used = 0;
        }
        return {blocks.back().get() + used, kBlock - used};
    }
    void Used(size_t n) { used += n; }
};

struct FileSink {
    std::FILE* out;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(kPiece);
    std::pair<unsigned char*, size_t> Space() { return {buffer.data(), buffer.size()}; }
    void Used(size_t n) {
        if (n && std::fwrite(buffer.data(), 1, n, out) != n) throw std::runtime_error("write failed");
    }
};

int InflateToMemory(const std::string& package) {
    auto start = Clock::now();
    MemorySink sink;
    int64_t total = Inflate(package, sink);
    Report(Since(start), total);
    return 0;
}

int Unpack(const std::string& package, const std::string& output) {
    std::FILE* out = std::fopen(output.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot create " + output);
    int64_t total = Inflate(package, FileSink{out});
    std::fclose(out);
    std::printf("bytes=%lld\n", static_cast<long long>(total));
    return 0;
}

int Deflate(const std::string& input, int level, const std::string& output) {
    auto start = Clock::now();
    std::FILE* in = std::fopen(input.c_str(), "rb");
    std::FILE* out = std::fopen(output.c_str(), "wb");
    if (!in || !out) throw std::runtime_error("cannot open " + input + " or " + output);
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    std::vector<unsigned char> ibuf(kPiece), obuf(kPiece);
    int64_t written = 0;
    int flush = Z_NO_FLUSH;
    do {
        size_t got = std::fread(ibuf.data(), 1, kPiece, in);
        flush = got < kPiece ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = ibuf.data();
        z.avail_in = static_cast<uInt>(got);
        do {
            z.next_out = obuf.data();
            z.avail_out = kPiece;
            deflate(&z, flush);
            size_t n = kPiece - z.avail_out;
            if (n && std::fwrite(obuf.data(), 1, n, out) != n) throw std::runtime_error("write failed");
            written += static_cast<int64_t>(n);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    std::fclose(in);
    std::fclose(out);
    Report(Since(start), written);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::vector<std::string> a(argv + 1, argv + argc);
        if (a.size() == 4 && a[0] == "generate") return Generate(a[1], std::stoll(a[2]), std::stoull(a[3]));
        if (a.size() == 2 && a[0] == "load") return Load(a[1], false);
        if (a.size() == 2 && a[0] == "load-serial") return Load(a[1], true);
        if (a.size() == 2 && a[0] == "inflate") return InflateToMemory(a[1]);
        if (a.size() == 3 && a[0] == "unpack") return Unpack(a[1], a[2]);
        if (a.size() == 4 && a[0] == "deflate") return Deflate(a[1], std::stoi(a[2]), a[3]);
        std::fputs("usage: bench_tool generate DIR BYTES SEED | load PACKAGE | load-serial PACKAGE | inflate PACKAGE | unpack PACKAGE OUT |"
                   " deflate IN LEVEL OUT\n",
                   stderr);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_tool: %s\n", e.what());
        return 1;
    }
}
