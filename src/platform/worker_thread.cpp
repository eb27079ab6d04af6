#include "platform/worker_thread.h"

#include <windows.h>

#include <optional>
#include <stdexcept>

#include "platform/application.h"

namespace platform {

WindowThreadCalls::WindowThreadCalls() : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    if (!wake_) throw std::runtime_error("The event for the worker thread could not be created.");
}

void WindowThreadCalls::Push(Pending pending, bool wake) {
    {
        base::Lock lock(mutex_);
        waiting_.push_back(std::move(pending));
        // Once woken, the window thread runs everything waiting before it waits again: a
        // call pushed meanwhile needs no wake of its own (a call to the system per file).
        if (!wake || woken_) return;
        woken_ = true;
    }
    SetEvent(wake_.Get());
}

void WindowThreadCalls::Call(std::function<void()> call) {
    bool done = false;
    std::exception_ptr error;
    Push({std::move(call), &done, &error});
    base::Lock lock(mutex_);
    ran_.Wait(lock, [&] { return done; });
    lock.Unlock();
    if (error) std::rethrow_exception(error);
}

void WindowThreadCalls::Post(std::function<void()> call) { Push({std::move(call)}); }

void WindowThreadCalls::PostQuietly(std::function<void()> call) { Push({std::move(call)}, false); }

bool WindowThreadCalls::RunWaiting() {
    for (;;) {
        base::Lock lock(mutex_);
        if (waiting_.empty()) {
            woken_ = false;
            return !finished_;
        }
        Pending next = std::move(waiting_.front());
        waiting_.pop_front();
        lock.Unlock();
        std::exception_ptr error;
        try {
            next.call();
        } catch (...) {
            error = std::current_exception();
        }
        if (!next.done) {
            if (error && !postError_) postError_ = error;
            continue;
        }
        lock.Relock();
        *next.error = error;
        *next.done = true;
        lock.Unlock();
        ran_.NotifyAll();
    }
}

void WindowThreadCalls::Finish(std::exception_ptr error) {
    {
        base::Lock lock(mutex_);
        finished_ = true;
        workError_ = error;
    }
    SetEvent(wake_.Get());
}

void RunOnWorker(const std::function<void(WindowThreadCalls&)>& work) {
    WindowThreadCalls calls;
    base::Thread worker([&] {
        std::exception_ptr error;
        try {
            work(calls);
        } catch (...) {
            error = std::current_exception();
        }
        calls.Finish(error);
    });
    std::optional<int> quit;  // kept for the message loop, which ends on it after the work
    const HANDLE wake = calls.wake_.Get();
    while (calls.RunWaiting()) {
        // The wait also wakes for messages sent from other threads (a WM_NULL probe):
        // they are answered inside PeekMessage.
        // MWMO_INPUTAVAILABLE: a call that ran may have peeked at messages it left waiting.
        if (MsgWaitForMultipleObjectsEx(1, &wake, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0 + 1)
            DispatchWaitingExceptInput(quit);
    }
    worker.Join();
    if (quit) PostQuitMessage(*quit);
    if (calls.workError_) std::rethrow_exception(calls.workError_);
    if (calls.postError_) std::rethrow_exception(calls.postError_);
}

}  // namespace platform
