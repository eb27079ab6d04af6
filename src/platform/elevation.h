#pragma once
// Starting this program again with an administrator's rights (User Account Control).
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/win_handles.h"

namespace platform {

// True when asking for elevation can give this process more rights: it does not run
// elevated already (with UAC off or on systems without it, the token says elevated or
// cannot tell, and no button that cannot help is offered).
bool CanElevate();

// What came of asking to start a program elevated.
struct ElevatedStart {
    enum class Status {
        Started,   // process is the elevated copy
        Declined,  // the user refused the prompt (ERROR_CANCELLED)
        Failed,    // the start failed for another reason; error is the system's code
    };
    Status status = Status::Failed;
    KernelHandle process;
    unsigned long error = 0;
};

// Starts program with parameters through the shell's "runas" verb, which asks for
// consent or an administrator's password; owner parents that prompt.
ElevatedStart RunElevated(const std::string& program, const std::string& parameters, HWND owner);

// What the copy that asks for elevation hands the elevated copy, so that /elevated works
// only for the copy that started it: a one-time token for its command line, and an event
// named after it that this copy holds until the elevated copy has ended. A /elevated
// given by hand has no such event.
class ElevationProof {
public:
    // Throws base::SystemError when the system gives no random token or no event.
    ElevationProof();
    const std::string& Token() const { return token_; }

private:
    std::string token_;
    KernelHandle event_;
};

// True when token is one that a live ElevationProof holds.
bool ElevationProofHolds(const std::string& token);

// The network path of a path on a mapped network drive ("X:\dir" as
// "\\server\share\dir"); path itself when its drive is not a network drive; nothing
// when it is one and its network path cannot be found. An elevated copy runs in another
// logon session, which does not see the user's drive letters.
std::optional<std::string> PathWithoutMappedDrive(const std::string& path);

// One argument quoted so that CommandLineToArgvW gives it back unchanged.
std::string QuoteArgument(const std::string& argument);

// For tests: while one lives, CanElevate answers `available` and RunElevated calls `run`
// (program, parameters) instead of asking the system; run stands in for the prompt. The
// drive letters in networkDrives count as network drives (Wine has none), whose network
// path is then asked of the system as usual.
class ScopedElevationHook {
public:
    using Run = std::function<ElevatedStart(const std::string& program, const std::string& parameters)>;
    ScopedElevationHook(bool available, Run run, std::string networkDrives = {});
    ~ScopedElevationHook();
    ScopedElevationHook(const ScopedElevationHook&) = delete;
    ScopedElevationHook& operator=(const ScopedElevationHook&) = delete;
};

}  // namespace platform
