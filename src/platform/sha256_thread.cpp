#include "platform/sha256.h"

namespace platform {

Sha256OnThread::Sha256OnThread() : worker_([this] { Work(); }) {}

Sha256OnThread::~Sha256OnThread() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void Sha256OnThread::Update(const void* bytes, size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < kMaxQueued || failure_; });
    if (failure_) return;  // Final tells
    std::vector<uint8_t> piece;
    if (!spare_.empty()) {
        piece = std::move(spare_.back());
        spare_.pop_back();
    }
    const auto* from = static_cast<const uint8_t*>(bytes);
    piece.assign(from, from + count);
    queue_.push_back(std::move(piece));
    lock.unlock();
    changed_.notify_all();
}

std::array<uint8_t, 32> Sha256OnThread::Final() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    worker_.join();
    if (failure_) std::rethrow_exception(failure_);
    return hash_.Final();
}

void Sha256OnThread::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || ending_; });
        if (queue_.empty()) return;  // ending, and everything hashed
        std::vector<uint8_t> piece = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        changed_.notify_all();
        try {
            hash_.Update(piece.data(), piece.size());
        } catch (...) {
            lock.lock();
            failure_ = std::current_exception();
            queue_.clear();
            changed_.notify_all();
            return;
        }
        lock.lock();
        spare_.push_back(std::move(piece));
    }
}

}  // namespace platform
