/*
 * Puts Thread, Mutex and Condition on the C++ library's own types, each in a State on the heap
 * that the header only declares. A Thread without a State has nothing to join, which is how a
 * moved-from or joined one is told. Condition borrows the std::mutex inside the Lock's Mutex, so
 * the caller must hold it.
 */
#include "base/threads.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace base {

struct Thread::State {
    std::thread thread;
};

Thread::Thread(std::function<void()> body) : state_(new State{std::thread(std::move(body))}) {}
Thread::Thread() = default;
Thread::Thread(Thread&&) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept {
    // The old thread is joined first: destroying a std::thread that is still joinable ends the
    // program.
    Join();
    state_ = std::move(other.state_);
    return *this;
}

Thread::~Thread() { Join(); }

void Thread::Join() {
    if (!state_) return;
    state_->thread.join();
    state_.reset();
}

// hardware_concurrency may answer 0 when the count is not known.
unsigned Thread::Processors() { return std::max(1u, std::thread::hardware_concurrency()); }

struct Mutex::State {
    std::mutex mutex;
};

Mutex::Mutex() : state_(new State) {}
Mutex::~Mutex() = default;
void Mutex::Acquire() { state_->mutex.lock(); }
void Mutex::Release() { state_->mutex.unlock(); }

struct Condition::State {
    std::condition_variable condition;
};

Condition::Condition() : state_(new State) {}
Condition::~Condition() = default;
// The standard condition takes a lock of its own: one is lent the mutex that lock holds.
void Condition::Wait(Lock& lock) {
    std::unique_lock held(lock.mutex_.state_->mutex, std::adopt_lock);
    state_->condition.wait(held);
    // Lets go without unlocking: the wait has taken the mutex again, and the caller's Lock still
    // has to release it.
    held.release();
}

bool Condition::WaitFor(Lock& lock, std::chrono::milliseconds timeout, const std::function<bool()>& ready) {
    std::unique_lock held(lock.mutex_.state_->mutex, std::adopt_lock);
    const bool done = state_->condition.wait_for(held, timeout, ready);
    held.release();
    return done;
}

void Condition::NotifyOne() { state_->condition.notify_one(); }
void Condition::NotifyAll() { state_->condition.notify_all(); }

}  // namespace base
