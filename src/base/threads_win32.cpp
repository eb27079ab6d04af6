/*
 * Puts Thread, Mutex and Condition straight on Win32 threads, slim locks and condition variables.
 * A new thread gets its body as a heap object that RunBody takes over, while the Thread keeps the
 * handle until Join has waited for it and closed it. The waits pass the slim lock inside the
 * Lock's Mutex, which the caller must hold.
 */
#include "base/threads.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <exception>

#include "base/system_error.h"

namespace base {

struct Thread::State {
    HANDLE handle = nullptr;
};

namespace {

DWORD WINAPI RunBody(void* parameter) {
    // Frees the body on this thread, so whatever it captured is gone before Join returns.
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
    try {
        (*body)();
    } catch (...) {
        std::terminate();
    }
    return 0;
}

}  // namespace

Thread::Thread(std::function<void()> body) {
    // Everything that can fail comes before the thread starts: once it runs, this object
    // must hold it to join it.
    auto state = std::make_unique<State>();
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    // Passed with get, not release, so a failed start still frees the body. After a successful one
    // the new thread may already have deleted it: nothing here may use it or throw before the
    // release below.
    state->handle = CreateThread(nullptr, 0, RunBody, owned.get(), 0, nullptr);
    if (!state->handle) ThrowLastError("Cannot start a thread");
    owned.release();  // the thread owns it now
    state_ = std::move(state);
}

Thread::Thread() = default;
Thread::Thread(Thread&&) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept {
    // State has no destructor that closes its handle, so the old thread is waited for and closed
    // before its State is replaced.
    Join();
    state_ = std::move(other.state_);
    return *this;
}

Thread::~Thread() { Join(); }

void Thread::Join() {
    if (!state_) return;
    WaitForSingleObject(state_->handle, INFINITE);
    CloseHandle(state_->handle);
    state_.reset();
}

unsigned Thread::Processors() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
    unsigned count = 0;
    // Each round clears the lowest set bit: 1011 becomes 1010, 1000, then 0, which counts 3
    // processors.
    for (; process; process &= process - 1) ++count;
    return count;
}

struct Mutex::State {
    SRWLOCK lock = SRWLOCK_INIT;
};

Mutex::Mutex() : state_(new State) {}
Mutex::~Mutex() = default;
void Mutex::Acquire() { AcquireSRWLockExclusive(&state_->lock); }
void Mutex::Release() { ReleaseSRWLockExclusive(&state_->lock); }

struct Condition::State {
    CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
};

Condition::Condition() : state_(new State) {}
Condition::~Condition() = default;

void Condition::Wait(Lock& lock) {
    // The flags of 0 say that the lock is held exclusively, as Acquire takes it.
    SleepConditionVariableSRW(&state_->condition, &lock.mutex_.state_->lock, INFINITE, 0);
}

bool Condition::WaitFor(Lock& lock, std::chrono::milliseconds timeout,
                        const std::function<bool()>& ready) {
    // A fixed end time keeps early wakes from prolonging the wait: with 500 ms, a wake after 200
    // sleeps at most 300 more. A negative timeout counts as 0, so ready is asked once.
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(std::max<int64_t>(timeout.count(), 0));
    while (!ready()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= until) return false;
        SleepConditionVariableSRW(&state_->condition, &lock.mutex_.state_->lock, static_cast<DWORD>(until - now), 0);
    }
    return true;
}

void Condition::NotifyOne() { WakeConditionVariable(&state_->condition); }
void Condition::NotifyAll() { WakeAllConditionVariable(&state_->condition); }

}  // namespace base
