#pragma once
// GoogleTest's Notification, for the Windows build: the win32 threads model has no
// std::mutex, which GoogleTest's own one needs. An event of the system's does the same.
// Included before every test source (tests/CMakeLists.txt).
#include <windows.h>

namespace testing::internal {

class Notification {
public:
    Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Notification() { CloseHandle(event_); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { SetEvent(event_); }
    void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_;
};

}  // namespace testing::internal
