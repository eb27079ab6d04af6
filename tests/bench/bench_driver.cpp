// The Windows side of scripts/bench: starts a program under Wine and times what the user
// waits for, polling its windows every few milliseconds. Each poll is a few calls to the
// Wine server, which the measured program needs too; polling more often would slow it.
//   bench_driver startup RUNS EXE_A CLASS_A EXE_B CLASS_B [EXE_C CLASS_C ...]
//                                         start the programs in turns, RUNS times each;
//                                         the time until a visible window of the class
//                                         appears ("a=S b=S c=S" each round)
//   bench_driver install EXE              start updsetup.exe beside its package, press
//                                         Next on Welcome, Folder and Ready, wait for Done:
//                                         "start_to_wizard=S next_to_done=S start_to_done=S"
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "e2e/driver.h"
#include "ui/main_form_ids.h"

using namespace ui::main_form_ids;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

class Started {
public:
    explicit Started(const std::string& exe) {
        std::string line = "\"" + exe + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_))
            throw std::runtime_error("cannot start " + exe);
    }
    ~Started() {
        if (WaitForSingleObject(info_.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(info_.hProcess, 99);
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    // A visible top-level window of the process with that class, or none.
    HWND Window(const std::string& className) const {
        for (HWND hwnd = nullptr; (hwnd = FindWindowExA(nullptr, hwnd, className.c_str(), nullptr)) != nullptr;) {
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            if (pid == info_.dwProcessId && IsWindowVisible(hwnd)) return hwnd;
        }
        return nullptr;
    }
    bool Exited() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0; }

private:
    PROCESS_INFORMATION info_{};
};

// Polls every pollMs milliseconds; the time when the condition first held, or throws.
template <class Condition>
Clock::time_point Await(Condition condition, const char* what, int pollMs = 2,
                        std::chrono::seconds timeout = std::chrono::seconds(600)) {
    auto end = Clock::now() + timeout;
    for (;;) {
        if (condition()) return Clock::now();
        if (Clock::now() > end) throw std::runtime_error(std::string("timed out waiting for ") + what);
        Sleep(pollMs);
    }
}

// The time from CreateProcess to the first visible window of the class.
double StartupOnce(const std::string& exe, const std::string& className) {
    auto start = Clock::now();
    Started program(exe);
    HWND window = nullptr;
    auto shown = Await([&] { return (window = program.Window(className)) != nullptr; }, "the window");
    PostMessageA(window, WM_CLOSE, 0, 0);
    Await([&] { return program.Exited(); }, "the exit");
    return Seconds(start, shown);
}

struct Program {
    std::string exe, className;
};

// The programs started in turns, so that other load on the machine weighs on all alike.
int Startup(const std::vector<Program>& programs, int runs) {
    for (const Program& p : programs) StartupOnce(p.exe, p.className);  // warm-up: DLLs into the page cache
    for (int i = 0; i < runs; ++i) {
        char name = 'a';
        for (const Program& p : programs) {
            std::printf("%s%c=%.6f", name == 'a' ? "" : " ", name, StartupOnce(p.exe, p.className));
            ++name;
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}

int Install(const std::string& exe) {
    auto start = Clock::now();
    Started program(exe);
    HWND wizard = nullptr;
    auto shown = Await([&] { return (wizard = program.Window(kClassName)) != nullptr; }, "the wizard");
    HWND next = e2e::Control(wizard, kBtnNext);
    // Looked up each time: the pages after Welcome are made once Welcome is on screen.
    auto shows = [&](int page) { return IsWindowVisible(e2e::Control(wizard, kFirstPage + page)) != FALSE; };
    Await([&] { return shows(0); }, "the Welcome page");
    e2e::Click(next);
    Await([&] { return shows(1); }, "the Folder page");
    e2e::Click(next);
    Await([&] { return shows(2); }, "the Ready page");
    auto pressed = Clock::now();
    e2e::Click(next);
    auto done = Await([&] { return shows(4); }, "the Done page", 5);
    std::printf("start_to_wizard=%.6f next_to_done=%.6f start_to_done=%.6f\n", Seconds(start, shown),
                Seconds(pressed, done), Seconds(start, done));
    std::fflush(stdout);
    e2e::Click(e2e::Control(wizard, kBtnCancel));
    Await([&] { return program.Exited(); }, "the exit", 5, std::chrono::seconds(20));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "startup" && argc >= 7 && argc % 2 == 1 && argc <= 3 + 2 * 26) {
            std::vector<Program> programs;
            for (int i = 3; i < argc; i += 2) programs.push_back({argv[i], argv[i + 1]});
            return Startup(programs, std::stoi(argv[2]));
        }
        if (mode == "install" && argc == 3) return Install(argv[2]);
        std::fputs("usage: bench_driver startup RUNS EXE CLASS EXE CLASS [EXE CLASS ...] | install EXE\n", stderr);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_driver: %s\n", e.what());
        return 1;
    }
}
