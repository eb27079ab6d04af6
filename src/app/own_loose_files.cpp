/*
 * Opens a package's loose files by index for the installation run, from the program's folder or
 * from a section of its own image, and hands out a stream only once the SHA-256 matches the seal's
 * entry. Open throws LooseFileRefused on a mismatch; Size answers from the seal alone, with
 * nullopt for an index past its list.
 */
#include "app/own_loose_files.h"

#include <algorithm>
#include <cstdint>

#include "base/file_stream.h"
#include "base/paths.h"
#include "base/view_stream.h"
#include "platform/file_system.h"
#include "platform/sha256.h"

namespace app {

std::unique_ptr<base::Stream> SealedLooseFiles::Open(size_t index, const std::string& bareName) {
    const std::string path = base::IncludeTrailingPathDelimiter(folder_) + bareName;
    // The seal was made from this package, so it lists each of its loose files.
    if (index >= sealed_.size())
        throw install::LooseFileRefused("The loose file '" + path + "' is not in this program's seal.");
    if (!platform::FileExists(path))
        throw install::LooseFileRefused("The loose file '" + path + "' is missing.");
    auto file = std::make_unique<base::FileStream>(base::FileStream::OpenRead(path, base::Share::None));
    const package::seal::LooseFile& expected = sealed_[index];
    // Compared first, so a file of the wrong size is refused without being read through.
    if (static_cast<uint64_t>(file->Size()) != expected.size)
        throw install::LooseFileRefused("The loose file '" + path + "' is not the one this program is sealed to.");
    platform::Sha256 hash;
    unsigned char buffer[64 * 1024];
    while (size_t got = file->Read(buffer, sizeof buffer)) hash.Update(buffer, got);
    if (hash.Final() != expected.digest)
        throw install::LooseFileRefused("The loose file '" + path + "' is not the one this program is sealed to.");
    // Hashing left the position at the end; without this the caller would read nothing.
    file->Seek(0);
    return file;
}

std::optional<int64_t> SealedLooseFiles::Size(size_t index, const std::string&) {
    if (index >= sealed_.size()) return std::nullopt;
    // A size of 2^63 or more would turn negative in the cast, so it is capped at INT64_MAX.
    return static_cast<int64_t>(std::min<uint64_t>(sealed_[index].size, INT64_MAX));
}

std::optional<int64_t> BundledLooseFiles::Size(size_t index, const std::string&) {
    if (index >= bundled_.size()) return std::nullopt;
    return static_cast<int64_t>(std::min<uint64_t>(bundled_[index].size, INT64_MAX));
}

std::unique_ptr<base::Stream> BundledLooseFiles::Open(size_t index, const std::string& bareName) {
    if (index >= bundled_.size())
        throw install::LooseFileRefused("The loose file '" + bareName + "' is not in this program.");
    // subspan checks no bounds; Read() in own_image.cpp did: in a section of 100 bytes, offset 90
    // with size 20 fails there, as 20 > 100 - 90.
    const std::span<const uint8_t> bytes = section_.subspan(bundled_[index].offset, bundled_[index].size);
    // Nobody checked the program's signature when it started: its bytes are checked here.
    platform::Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    if (hash.Final() != bundled_[index].digest)
        throw install::LooseFileRefused("The loose file '" + bareName +
                                        "' in this program is not the one it was bundled with.");
    return std::make_unique<base::ViewStream>(bytes);
}

}  // namespace app
