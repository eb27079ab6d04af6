#pragma once
// Threads, a mutex and a condition for the program's few threads. On Windows they are
// the system's own (a thread, a slim reader/writer lock, a condition variable), so the
// program carries no threading library; elsewhere the C++ library's.
#include <chrono>
#include <functional>
#include <memory>

namespace base {

// Runs body on a thread of its own. The object joins it when it goes, so the body may
// use what the owner keeps until then. An exception that leaves body ends the program,
// as with std::thread.
class Thread {
public:
    Thread();  // no thread
    explicit Thread(std::function<void()> body);
    Thread(Thread&&) noexcept;
    Thread& operator=(Thread&&) noexcept;
    ~Thread();

    void Join();
    bool Joinable() const { return state_ != nullptr; }

    // The processors this process may run on; at least 1.
    static unsigned Processors();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Taken through a Lock.
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

private:
    friend class Lock;
    friend class Condition;
    void Acquire();
    void Release();
    struct State;
    std::unique_ptr<State> state_;
};

// Holds a mutex from its construction to its end, but while Unlock lets it go and while
// a Condition waits.
class Lock {
public:
    explicit Lock(Mutex& mutex) : mutex_(mutex) { mutex_.Acquire(); }
    ~Lock() {
        if (held_) mutex_.Release();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void Unlock() {
        mutex_.Release();
        held_ = false;
    }
    void Relock() {
        mutex_.Acquire();
        held_ = true;
    }

private:
    friend class Condition;
    Mutex& mutex_;
    bool held_ = true;
};

class Condition {
public:
    Condition();
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // Releases the lock while it waits; may wake without a notification.
    void Wait(Lock& lock);
    template <typename Ready>
    void Wait(Lock& lock, Ready ready) {
        while (!ready()) Wait(lock);
    }
    // Waits until ready or until timeout has passed; ready's answer at the end.
    bool WaitFor(Lock& lock, std::chrono::milliseconds timeout, const std::function<bool()>& ready);
    void NotifyOne();
    void NotifyAll();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace base
