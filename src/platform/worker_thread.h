#pragma once
// Long work on a worker thread while the window thread keeps answering the system, so
// that Windows never marks its windows "Not Responding". Win32.
#include <deque>
#include <exception>
#include <functional>

#include "base/threads.h"
#include "platform/win_handles.h"

namespace platform {

// The link between the worker and the window thread: what the worker hands over runs on
// the window thread, in the order handed over.
class WindowThreadCalls {
public:
    // From the worker: runs call on the window thread and returns once it has run; what
    // it throws is thrown here.
    void Call(std::function<void()> call);
    // From the worker: runs call on the window thread later; the worker goes on at once.
    // An exception from it is kept and thrown on the window thread when the work ends.
    void Post(std::function<void()> call);
    // The same for a report nobody waits to see: it runs with the next call that wakes
    // the window thread, or once the work ends, and costs no wake of its own.
    void PostQuietly(std::function<void()> call);

private:
    friend void RunOnWorker(const std::function<void(WindowThreadCalls&)>& work);
    WindowThreadCalls();

    struct Pending {
        std::function<void()> call;
        bool* done = nullptr;              // set for a Call, which waits for it
        std::exception_ptr* error = nullptr;
    };
    void Push(Pending pending, bool wake = true);
    // On the window thread: runs what is waiting; false once the worker has ended and
    // nothing is left.
    bool RunWaiting();
    void Finish(std::exception_ptr error);

    base::Mutex mutex_;
    base::Condition ran_;
    std::deque<Pending> waiting_;
    bool woken_ = false;  // the wake is set and the window thread has not yet found nothing waiting
    bool finished_ = false;
    std::exception_ptr workError_;
    std::exception_ptr postError_;
    KernelHandle wake_;  // set whenever something waits for the window thread
};

// Runs work on a new thread and returns when it has ended. Meanwhile this thread (the
// window thread) runs the calls the worker hands over and dispatches its messages, but
// drops keyboard and mouse input to its windows, as during any long work here (see
// DispatchWaitingExceptInput). What work throws is thrown here.
void RunOnWorker(const std::function<void(WindowThreadCalls&)>& work);

}  // namespace platform
