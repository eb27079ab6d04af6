#pragma once
// SHA-256 through the system's hash provider (BCrypt). bcrypt.dll is loaded from the
// system folder on first use, so a program that never hashes never loads it.
#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

class Sha256 {
public:
    // Throws std::runtime_error when the system offers no SHA-256.
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const void* bytes, size_t count);
    // The digest; the object must not be updated afterwards.
    std::array<uint8_t, 32> Final();

private:
    void* hash_ = nullptr;  // BCRYPT_HASH_HANDLE
};

}  // namespace platform
