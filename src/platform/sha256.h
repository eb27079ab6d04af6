#pragma once
// SHA-256 for the program: base's (the system's provider on Windows), and the same fed on
// one thread and computed on another.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <vector>

#include "base/sha256.h"
#include "base/threads.h"

namespace platform {

using base::Sha256;

// A SHA-256 fed on one thread and computed on another, so that a reader that hands it
// each piece it reads does not wait for the hash: the cost hides behind the reading.
// At most kMaxQueued pieces wait; a reader that runs further ahead waits for room.
class Sha256OnThread {
public:
    // Throws std::runtime_error when the system offers no SHA-256.
    Sha256OnThread();
    ~Sha256OnThread();
    Sha256OnThread(const Sha256OnThread&) = delete;
    Sha256OnThread& operator=(const Sha256OnThread&) = delete;

    // Copies the bytes and queues them.
    void Update(const void* bytes, size_t count);
    // Waits for every queued piece and gives the digest; throws what the hash threw.
    std::array<uint8_t, 32> Final();

    static constexpr size_t kMaxQueued = 64;

private:
    void Work();

    Sha256 hash_;
    base::Mutex mutex_;
    base::Condition changed_;
    std::deque<std::vector<uint8_t>> queue_;
    std::vector<std::vector<uint8_t>> spare_;  // buffers handed back, to be filled again
    bool ending_ = false;
    std::exception_ptr failure_;
    base::Thread worker_;
};

}  // namespace platform
