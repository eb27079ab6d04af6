/*
 * Runs a hash on a worker thread behind a bounded queue. The caller's thread copies pieces in, the
 * worker takes them out in order, and one mutex guards the queue, the spare buffers, the ending
 * flag and the stored failure. Final sets the flag, joins the worker and only then reads the
 * failure or the digest.
 */
#include "platform/sha256.h"

namespace platform {

// The worker is declared last in the class, so every member it uses exists before it starts.
Sha256OnThread::Sha256OnThread() : worker_([this] { Work(); }) {}

Sha256OnThread::~Sha256OnThread() {
    {
        base::Lock lock(mutex_);
        ending_ = true;
    }
    changed_.NotifyAll();
    worker_.Join();
}

void Sha256OnThread::Update(const void* bytes, size_t count) {
    base::Lock lock(mutex_);
    changed_.Wait(lock, [this] { return queue_.size() < kMaxQueued || failure_; });
    if (failure_) return;  // Final tells
    std::vector<uint8_t> piece;
    if (!spare_.empty()) {
        piece = std::move(spare_.back());
        spare_.pop_back();
    }
    const auto* from = static_cast<const uint8_t*>(bytes);
    piece.assign(from, from + count);
    queue_.push_back(std::move(piece));
    lock.Unlock();
    changed_.NotifyAll();
}

std::array<uint8_t, 32> Sha256OnThread::Final() {
    {
        base::Lock lock(mutex_);
        ending_ = true;
    }
    changed_.NotifyAll();
    worker_.Join();
    if (failure_) std::rethrow_exception(failure_);
    return hash_.Final();
}

void Sha256OnThread::Work() {
    base::Lock lock(mutex_);
    for (;;) {
        changed_.Wait(lock, [this] { return !queue_.empty() || ending_; });
        if (queue_.empty()) return;  // ending, and everything hashed
        std::vector<uint8_t> piece = std::move(queue_.front());
        queue_.pop_front();
        // Hashing runs unlocked so the caller can queue more meanwhile; until the join, only the
        // worker touches hash_.
        lock.Unlock();
        changed_.NotifyAll();
        try {
            hash_.Update(piece.data(), piece.size());
        } catch (...) {
            lock.Relock();
            failure_ = std::current_exception();
            // Nothing will take these pieces any more; the wake-up lets an Update waiting for room
            // see the failure and return.
            queue_.clear();
            changed_.NotifyAll();
            return;
        }
        lock.Relock();
        spare_.push_back(std::move(piece));
    }
}

}  // namespace platform
