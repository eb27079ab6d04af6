#pragma once
// Starting this program again with an administrator's rights (User Account Control).
#include <windows.h>

#include <functional>
#include <string>

namespace platform {

// True when asking for elevation can give this process more rights: it does not run
// elevated already (with UAC off or on systems without it, the token says elevated or
// cannot tell, and no button that cannot help is offered).
bool CanElevate();

// Starts program with parameters through the shell's "runas" verb, which asks for
// consent or an administrator's password; owner parents that prompt. False when the user
// declined or the start failed.
bool RunElevated(const std::string& program, const std::string& parameters, HWND owner);

// One argument quoted so that CommandLineToArgvW gives it back unchanged.
std::string QuoteArgument(const std::string& argument);

// For tests: while one lives, CanElevate answers `available` and RunElevated calls `run`
// (program, parameters) instead of starting anything.
class ScopedElevationHook {
public:
    using Run = std::function<bool(const std::string& program, const std::string& parameters)>;
    ScopedElevationHook(bool available, Run run);
    ~ScopedElevationHook();
    ScopedElevationHook(const ScopedElevationHook&) = delete;
    ScopedElevationHook& operator=(const ScopedElevationHook&) = delete;
};

}  // namespace platform
