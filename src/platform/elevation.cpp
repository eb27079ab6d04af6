#include "platform/elevation.h"

#include <optional>

#include "base/system_error.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/random.h"
#include "platform/shell_api.h"
#include "platform/win_handles.h"

namespace platform {
namespace {

struct Hook {
    bool active = false;
    bool available = false;
    ScopedElevationHook::Run run;
    std::string networkDrives;
};
Hook hook;

}  // namespace

bool CanElevate() {
    if (hook.active) return hook.available;
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    KernelHandle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size)) return false;
    return elevation.TokenIsElevated == 0;
}

ElevatedStart RunElevated(const std::string& program, const std::string& parameters, HWND owner) {
    if (hook.active) return hook.run ? hook.run(program, parameters) : ElevatedStart{};
    const std::wstring file = base::Wide(program);
    const std::wstring arguments = base::Wide(parameters);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = owner;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = arguments.c_str();
    info.nShow = SW_SHOWNORMAL;
    ElevatedStart start;
    if (!shell::ExecuteEx(&info)) {
        start.error = GetLastError();
        start.status = start.error == ERROR_CANCELLED ? ElevatedStart::Status::Declined : ElevatedStart::Status::Failed;
        return start;
    }
    start.process = KernelHandle(info.hProcess);
    // Without a process handle there is nothing to wait for and no outcome to take.
    start.status = start.process ? ElevatedStart::Status::Started : ElevatedStart::Status::Failed;
    return start;
}

namespace {

// In the session's own namespace: the elevated copy runs in the same session.
std::wstring ProofName(const std::string& token) { return base::Wide("Local\\UpdSetup.Elevation." + token); }

bool IsToken(const std::string& token) {
    return token.size() == 32 && token.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

ElevationProof::ElevationProof()
    : token_(base::HexNumber(RandomNumber("an elevation token"), 16) +
             base::HexNumber(RandomNumber("an elevation token"), 16)) {
    event_ = KernelHandle(CreateEventW(nullptr, TRUE, FALSE, ProofName(token_).c_str()));
    // One that exists already is somebody else's, made to be taken for ours.
    if (!event_ || GetLastError() == ERROR_ALREADY_EXISTS) base::ThrowLastError("Cannot make the elevation's proof");
}

bool ElevationProofHolds(const std::string& token) {
    if (!IsToken(token)) return false;
    if (KernelHandle(OpenEventW(SYNCHRONIZE, FALSE, ProofName(token).c_str()))) return true;
    // An administrator other than the user (credentials typed at the prompt) may not open
    // the user's event, but it is there all the same.
    return GetLastError() == ERROR_ACCESS_DENIED;
}

std::optional<std::string> PathWithoutMappedDrive(const std::string& path) {
    if (path.size() < 2 || path[1] != ':') return path;
    const std::string root = path.substr(0, 2) + "\\";
    const bool network = hook.active ? hook.networkDrives.find(static_cast<char>(path[0] & ~0x20)) != std::string::npos
                                     : GetDriveTypeW(base::Wide(root).c_str()) == DRIVE_REMOTE;
    if (!network) return path;
    std::string universal;
    if (!shell::UniversalName(path, universal)) return std::nullopt;
    return universal;
}

std::string QuoteArgument(const std::string& argument) {
    // Backslashes are literal except before a quote: there they are doubled, and so are
    // those before the closing quote.
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(2 * backslashes, '\\');
    quoted.push_back('"');
    return quoted;
}

ScopedElevationHook::ScopedElevationHook(bool available, Run run, std::string networkDrives) {
    hook = {true, available, std::move(run), std::move(networkDrives)};
}

ScopedElevationHook::~ScopedElevationHook() { hook = {}; }

}  // namespace platform
