#pragma once
// A fresh folder under the system's temp folder, removed with everything in it.
#include <filesystem>
#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // A path inside the folder, as the program's own text (UTF-8).
    std::string File(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// Paths as the programs' own texts (UTF-8) and back: std::filesystem's narrow form is the
// ANSI code page on Windows, which cannot name every folder.
std::string Utf8Path(const std::filesystem::path& path);
std::filesystem::path PathOf(const std::string& utf8);

// path is UTF-8.
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
