#include "install/space_needed.h"

#include <limits>

#include "base/paths.h"
#include "package/seal.h"

namespace install {

namespace {

// Adds without wrapping: a sum past the largest value means "more than any volume has".
int64_t SaturatedSum(int64_t a, int64_t b) {
    return a > std::numeric_limits<int64_t>::max() - b ? std::numeric_limits<int64_t>::max() : a + b;
}

}  // namespace

int64_t ClusterRounded(int64_t bytes, int64_t clusterBytes) {
    if (bytes <= 0) return 0;
    if (clusterBytes <= 1) return bytes;
    const int64_t clusters = bytes / clusterBytes + (bytes % clusterBytes != 0 ? 1 : 0);
    return clusters > std::numeric_limits<int64_t>::max() / clusterBytes ? std::numeric_limits<int64_t>::max()
                                                                         : clusters * clusterBytes;
}

std::vector<int64_t> RunFileBytes(const package::TUpdObject& root, const LooseSize& looseSize) {
    std::vector<int64_t> bytes;
    size_t looseIndex = 0;
    for (int i = 0; i < package::FileEntryCount(root); ++i) {
        const package::TUpdObject& entry = package::FileEntry(root, i);
        if (entry.Name.empty()) continue;  // the run writes nothing for it
        if (!package::seal::IsLooseEntry(entry)) {
            bytes.push_back(entry.Data ? entry.Data->Size() : 0);  // an empty file has no data
            continue;
        }
        const std::string bareName = base::ExtractFileName(package::EntryPath(entry.Name));
        if (std::optional<int64_t> size = looseSize(looseIndex++, bareName)) bytes.push_back(*size);
    }
    return bytes;
}

int64_t SpaceNeeded(const std::vector<int64_t>& fileBytes, int64_t clusterBytes) {
    int64_t needed = SaturatedSum(kJournalBaseBytes, kSpaceMarginBytes);
    for (int64_t bytes : fileBytes)
        needed = SaturatedSum(needed, SaturatedSum(ClusterRounded(bytes, clusterBytes), kJournalBytesPerFile));
    return needed;
}

std::string Megabytes(int64_t bytes, Rounding rounding) {
    constexpr uint64_t kMegabyte = 1024 * 1024;
    const uint64_t b = bytes < 0 ? 0 : static_cast<uint64_t>(bytes);
    // Whole tenths of a megabyte in integers, so no floating point rounds them: the
    // remainder below one megabyte times ten still fits.
    const uint64_t rest = b % kMegabyte * 10;
    uint64_t tenths = b / kMegabyte * 10 + rest / kMegabyte;
    if (rounding == Rounding::Up && rest % kMegabyte != 0) ++tenths;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

std::string MegabytesAndBytes(int64_t bytes, Rounding rounding) {
    return Megabytes(bytes, rounding) + " (" + std::to_string(bytes) + " bytes)";
}

}  // namespace install
