#pragma once
// SHA-256, behind one interface: on Windows the system's provider computes it (BCrypt,
// loaded from the system folder on first use, so a program that never hashes never loads
// it); the native build computes it itself (FIPS 180-4). Portable.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace base {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
public:
    // Throws std::runtime_error when the system offers no SHA-256.
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const void* bytes, size_t count);
    // The digest; the object must not be updated afterwards.
    Sha256Digest Final();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A digest as 64 lower-case hex digits.
std::string HexDigest(const Sha256Digest& digest);

}  // namespace base
