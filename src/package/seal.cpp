/*
 * Turns the bytes of a seal section into a Seal and back, picks the package entries whose bytes
 * lie elsewhere, and looks for an old trailer at the end of a program. ReadSeal and WriteSeal
 * share one set of offsets, so a change of layout must reach both. HasOldTrailer first asks
 * EndBeforeCertificates where the program's own bytes stop, then tests only the few bytes before
 * that point.
 */
#include "package/seal.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/little_endian.h"

namespace package::seal {

namespace {

// OpenSection in the header writes the version at 8, the capacity at 12 and the features from 320
// - 256 = 64 with its own numbers, so these offsets must stay equal to them.
constexpr size_t kVersionAt = 8, kCapacityAt = 12, kStateAt = 16, kLooseCountAt = 20, kSizeAt = 24, kDigestAt = 32,
                 kFeaturesAt = 64;

// The trailer of earlier versions: 56 bytes, the marker at both ends, at an 8-byte
// boundary at the end of the file or before the certificate table.
constexpr size_t kOldTrailerSize = 56;
constexpr size_t kOldAlignment = 8;

// Moves the stream's position and does not restore it. A range outside the stream gives false
// before any seek.
bool ReadAt(base::Stream& stream, int64_t at, void* buffer, size_t count) {
    if (at < 0 || at + static_cast<int64_t>(count) > stream.Size()) return false;
    stream.Seek(at);
    return stream.Read(buffer, count) == count;
}

// Where a signed file's certificate table starts; the file's size when it has none.
// Read from the stream, so the program need not load its whole file to look.
int64_t EndBeforeCertificates(base::Stream& program) {
    uint8_t b[8];
    const int64_t none = program.Size();
    if (!ReadAt(program, 0x3C, b, 4)) return none;
    const int64_t pe = base::LoadLE32(b);
    if (!ReadAt(program, pe, b, 4) || std::memcmp(b, "PE\0\0", 4) != 0) return none;
    const int64_t optional = pe + 24;
    if (!ReadAt(program, optional, b, 2)) return none;
    const uint16_t magic = base::LoadLE16(b);
    if (magic != 0x10B && magic != 0x20B) return none;
    // The directory count sits 16 bytes later in the 64-bit form of the header (0x20B).
    const int64_t countAt = optional + (magic == 0x10B ? 92 : 108);
    // With a count of 4 or less there is no entry 4, the certificate table.
    if (!ReadAt(program, countAt, b, 4) || base::LoadLE32(b) <= 4) return none;
    if (!ReadAt(program, countAt + 4 + 8 * 4, b, 8)) return none;
    // Unlike the other directory entries, this one holds a file offset, not a memory address, so
    // no section lookup is needed. In 64 bits, start + size cannot wrap.
    const int64_t start = base::LoadLE32(b), size = base::LoadLE32(b + 4);
    if (size == 0 || start <= 0 || start + size > program.Size()) return none;
    return start;
}

}  // namespace

Seal ReadSeal(std::span<const uint8_t> s) {
    Seal seal;
    // Sets only the state and the reason: features or records read before the failure remain in
    // the result, so state decides whether they count.
    auto damaged = [&seal](const char* problem) {
        seal.state = SealState::Damaged;
        seal.problem = problem;
        return seal;
    };
    if (s.size() < kCapacity) return damaged("the seal section is too small");
    if (!std::equal(kMarker, kMarker + 8, s.begin())) return damaged("the seal's marker does not match");
    if (base::LoadLE32(&s[kVersionAt]) != kVersion) return damaged("the seal has an unknown version");
    if (base::LoadLE32(&s[kCapacityAt]) != kCapacity) return damaged("the seal has a wrong capacity");
    const uint32_t state = base::LoadLE32(&s[kStateAt]);
    if (state > 2) return damaged("the seal has an unknown state");
    const uint32_t looseCount = base::LoadLE32(&s[kLooseCountAt]);
    // This bound keeps the records inside the section: 320 + 164 * 48 = 8192, exactly kCapacity.
    if (looseCount > kMaxLooseFiles) return damaged("the seal lists too many loose files");
    // The names: zero-ended, the list ended by an empty one or the field's end.
    for (size_t at = kFeaturesAt; at < kHeaderSize && s[at] != 0;) {
        const auto end = std::find(s.begin() + at, s.begin() + kHeaderSize, uint8_t{0});
        if (end == s.begin() + kHeaderSize) return damaged("the seal's feature list is not ended");
        seal.features.emplace_back(reinterpret_cast<const char*>(&s[at]), static_cast<size_t>(end - (s.begin() + at)));
        // Steps over the ending zero: a name "ab" at 64 ends at 66, and the next starts at 67.
        at = static_cast<size_t>(end - s.begin()) + 1;
    }
    seal.state = state == 0 ? SealState::Unsealed : state == 1 ? SealState::Sealed : SealState::Bundled;
    seal.packageSize = base::LoadLE64(&s[kSizeAt]);
    std::copy_n(&s[kDigestAt], 32, seal.digest.begin());
    for (uint32_t i = 0; i < looseCount; ++i) {
        const uint8_t* r = &s[kHeaderSize + i * kLooseRecordSize];
        LooseFile file;
        std::copy_n(r, 32, file.digest.begin());
        file.offset = base::LoadLE64(r + 32);
        file.size = base::LoadLE64(r + 40);
        seal.loose.push_back(file);
    }
    if (seal.state == SealState::Unsealed && (seal.packageSize != 0 || looseCount != 0))
        return damaged("an open seal names a package");
    return seal;
}

std::vector<uint8_t> WriteSeal(const Seal& seal) {
    if (seal.state == SealState::Damaged) throw std::logic_error("a damaged seal is never written");
    if (seal.loose.size() > kMaxLooseFiles)
        throw std::runtime_error("the package names " + std::to_string(seal.loose.size()) +
                                 " loose files; a seal holds at most " + std::to_string(kMaxLooseFiles));
    // Zero-filled, so the names get their ending zeros and unused records stay zero without
    // further writes.
    std::vector<uint8_t> s(kCapacity, 0);
    std::copy_n(kMarker, 8, s.begin());
    base::StoreLE32(&s[kVersionAt], kVersion);
    base::StoreLE32(&s[kCapacityAt], kCapacity);
    // The cast relies on the enum's order: Unsealed, Sealed and Bundled are 0, 1 and 2, the
    // numbers ReadSeal maps back.
    base::StoreLE32(&s[kStateAt], static_cast<uint32_t>(seal.state));
    base::StoreLE32(&s[kLooseCountAt], static_cast<uint32_t>(seal.loose.size()));
    base::StoreLE64(&s[kSizeAt], seal.packageSize);
    std::copy(seal.digest.begin(), seal.digest.end(), s.begin() + kDigestAt);
    size_t at = kFeaturesAt;
    for (const std::string& name : seal.features) {
        // An empty name would end the list early when read, and an inner zero would split a name
        // in two. The + 1 counts the ending zero, so names and zeros together take at most 256
        // bytes.
        if (name.empty() || name.find('\0') != std::string::npos || at + name.size() + 1 > kHeaderSize)
            throw std::runtime_error("the program's feature list does not fit its seal");
        std::copy(name.begin(), name.end(), s.begin() + at);
        at += name.size() + 1;
    }
    for (size_t i = 0; i < seal.loose.size(); ++i) {
        uint8_t* r = &s[kHeaderSize + i * kLooseRecordSize];
        std::copy(seal.loose[i].digest.begin(), seal.loose[i].digest.end(), r);
        base::StoreLE64(r + 32, seal.loose[i].offset);
        base::StoreLE64(r + 40, seal.loose[i].size);
    }
    return s;
}

bool IsLooseEntry(const TUpdObject& entry) {
    // IsEmptyFileEntry looks at the entry's parent, so the answer holds only for an entry attached
    // to its tree.
    return !entry.Name.empty() && !IsEmptyFileEntry(entry) && (!entry.Data || entry.Data->Size() == 0);
}

std::vector<const TUpdObject*> LooseEntries(const TUpdObject& root) {
    // The pointers refer to nodes of root and hold only as long as its tree does.
    std::vector<const TUpdObject*> loose;
    for (int i = 0; i < FileEntryCount(root); ++i)
        if (IsLooseEntry(FileEntry(root, i))) loose.push_back(&FileEntry(root, i));
    return loose;
}

bool HasOldTrailer(base::Stream& program) {
    const int64_t end = EndBeforeCertificates(program);
    uint8_t tail[kOldTrailerSize + kOldAlignment - 1] = {};
    const int64_t tailStart = std::max<int64_t>(0, end - static_cast<int64_t>(sizeof tail));
    const size_t tailSize = static_cast<size_t>(end - tailStart);
    if (tailSize < kOldTrailerSize || !ReadAt(program, tailStart, tail, tailSize)) return false;
    // Either marker at the end, behind at most 7 zero bytes of padding: one damaged
    // marker still shows that a trailer was meant to be there.
    for (size_t pad = 0; pad < kOldAlignment && pad + kOldTrailerSize <= tailSize; ++pad) {
        // With pad 3 the candidate starts 59 bytes before the end; it is tried only after the last
        // 3 bytes proved to be zero.
        const uint8_t* candidate = tail + tailSize - pad - kOldTrailerSize;
        if (std::equal(kMarker, kMarker + 8, candidate) ||
            std::equal(kMarker, kMarker + 8, candidate + kOldTrailerSize - 8))
            return true;
        if (tail[tailSize - pad - 1] != 0) break;  // only zero bytes can be padding
    }
    return false;
}

}  // namespace package::seal
