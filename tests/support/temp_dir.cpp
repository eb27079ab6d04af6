/*
 * Gives each test a folder of its own and moves whole files in and out of it as byte strings.
 * Paths travel as UTF-8 strings and pass through PathOf and Utf8Path wherever std::filesystem or a
 * stream needs them.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    for (int attempt = 0;; ++attempt) {
        // The object's address and a counter shared by the process make the name; the counter
        // moves on with each try.
        fs::path candidate = fs::temp_directory_path() /
                             ("updtest-" + std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFFFF) + "-" +
                              std::to_string(counter++));
        // False means that the folder already exists, perhaps from an earlier run, so the next
        // name is tried; other errors throw by themselves.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
        if (attempt > 100) throw std::runtime_error("cannot make a temporary folder");
    }
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const { return Utf8Path(path_ / PathOf(name)); }

std::string Utf8Path(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open shows up here too, since the write leaves the stream in its failed state.
    // Missing parent folders are not made.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // The stream buffer iterator reads raw bytes and skips no white space; an empty file gives an
    // empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}
