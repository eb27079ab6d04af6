#pragma once
// SHA-256 (FIPS 180-4), for fingerprints of data in dumps, diffs and seals.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/stream.h"
#include "updpack/progress.h"

namespace updpack {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    void Update(const void* bytes, size_t count);
    // The digest; the object must not be updated afterwards.
    Sha256Digest Final();
    // Final() as 64 lower-case hex digits.
    std::string FinalHex();

private:
    void Block(const uint8_t* block);
    std::array<uint32_t, 8> state_;
    uint8_t pending_[64];
    size_t pendingCount_ = 0;
    uint64_t totalBytes_ = 0;
};

// A digest as 64 lower-case hex digits.
std::string HexDigest(const Sha256Digest& digest);

// The digest of data's bytes from its start to its end; progress (if any) is told of
// every piece read.
Sha256Digest Sha256OfStream(base::Stream& data, ByteProgress* progress = nullptr);
// The same of a file's bytes. Throws "cannot read the file 'PATH'" when it cannot be
// opened.
Sha256Digest Sha256OfFile(const std::string& path, ByteProgress* progress = nullptr);

}  // namespace updpack
