/*
 * Reaches the Unix side from a Windows test program: UnixPath asks Wine for a path's Unix name,
 * and RunUnixShell uses it to tell the shell where to leave the mark it then polls for.
 */
#include "support/unix_shell.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/unicode.h"
#include "support/temp_dir.h"

std::string UnixPath(const std::string& path) {
    using Convert = char*(CDECL*)(LPCWSTR);
    // Looked up at run time because Windows' kernel32 has no such function; a direct import would
    // keep the program from starting there.
    auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert) return {};
    char* unix = convert(base::Wide(path).c_str());
    if (!unix) return {};
    std::string out = unix;
    // The text lies on the process heap and is the caller's to free, hence the copy first.
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

bool RunUnixShell(const std::string& command) {
    TempDir markFolder;
    const std::string mark = UnixPath(Utf8Path(markFolder.Path())) + "/done";
    // The command stands inside double quotes, so it must not bring plain ones of its own. A
    // failing command never reaches touch, and the caller then waits the full 30 seconds for
    // false.
    std::string line = "\"Z:\\bin\\sh\" -c \"" + command + " && touch '" + mark + "'\"";
    // CreateProcessW may write to its command line, so it gets a modifiable buffer.
    std::wstring wideLine = base::Wide(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(L"Z:\\bin\\sh", wideLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (std::filesystem::exists(markFolder.Path() / "done")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
