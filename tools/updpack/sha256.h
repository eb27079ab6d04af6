#pragma once
// SHA-256 (FIPS 180-4), for fingerprints of data in dumps.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace updpack {

class Sha256 {
public:
    Sha256();
    void Update(const void* bytes, size_t count);
    // The digest; the object must not be updated afterwards.
    std::array<uint8_t, 32> Final();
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
std::string HexDigest(const std::array<uint8_t, 32>& digest);

}  // namespace updpack
