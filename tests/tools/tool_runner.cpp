/*
 * Starts updpack as a child process, waits for it to end and returns its exit code and output as a
 * ToolResult. RunUpdpack sends stdout and stderr to two files in a scratch folder and reads them
 * after the child has ended, so neither stream can fill a pipe and block the child. Under Windows
 * it builds a quoted command line for CreateProcess; elsewhere it goes through the shell.
 * RunUpdpackOnTerminal reads from a pseudo-terminal while the child runs, which merges both
 * streams into out and leaves err empty.
 */
#include "tools/tool_runner.h"

#include <cstdlib>
#include <stdexcept>

#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Drops a "\r" only when "\n" follows directly. A lone "\r" stays, since the progress bar's
// redraws are tested by it; "a\r\r\n" becomes "a\r\n".
std::string WithoutCarriageReturns(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
    return out;
}

#ifdef _WIN32

// Joins the folder of the running test with the bare file name from UPDPACK_PATH. The +1 keeps the
// backslash at the end of the folder.
std::string ProgramPath() {
    char self[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string folder(self, n);
    folder.erase(folder.find_last_of('\\') + 1);
    std::string built = UPDPACK_PATH;  // a path of the build host; the file lies beside this test
    return folder + built.substr(built.find_last_of("/\\") + 1);
}

// Quotes one argument so that the C run-time's command-line parser gives it back unchanged.
std::string Quote(const std::string& arg) {
    // An empty argument must be quoted too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // Backslashes are special only before a quote: there they are doubled and one more escapes
        // the quote, so one backslash and a quote become three backslashes and a quote.
        out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        out.push_back(c);
    }
    out.append(slashes * 2, '\\');
    return out + "\"";
}

// The child can write to the file only if the handle is inheritable and CreateProcessA is told to
// pass such handles on. The caller closes the handle.
HANDLE Inheritable(const std::string& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path);
    return h;
}

#endif

}  // namespace

#ifdef _WIN32

ToolResult RunUpdpack(const std::vector<std::string>& args) {
    TempDir scratch;
    std::string outPath = scratch.File("out.txt"), errPath = scratch.File("err.txt");
    std::string command = Quote(ProgramPath());
    for (const std::string& arg : args) command += " " + Quote(arg);
    HANDLE out = Inheritable(outPath), err = Inheritable(errPath);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // Under a loaded Wine a start now and then fails once; a second try tells that apart
    // from a program that cannot start.
    BOOL started = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 2 && !started; ++attempt) {
        if (attempt > 0) Sleep(200);
        // With no application name the program is the first token of the command line, hence its
        // quoting. The call wants a writable buffer, hence data().
        started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &startup, &process);
        // Saved at once, because the CloseHandle calls below may change the last error.
        if (!started) error = GetLastError();
    }
    CloseHandle(out);
    CloseHandle(err);
    if (!started) throw std::runtime_error("cannot start " + command + " (error " + std::to_string(error) + ")");
    ToolResult result;
    // After four minutes the child is ended with exit code 99. Termination is asynchronous, so the
    // second wait is needed before the code and the files are final.
    if (WaitForSingleObject(process.hProcess, 240000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result.exitCode = static_cast<int>(code);
    result.out = WithoutCarriageReturns(ReadFileBytes(outPath));
    result.err = WithoutCarriageReturns(ReadFileBytes(errPath));
    return result;
}

#else

namespace {

// A single quote closes the quoted text, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string ShellQuote(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

ToolResult RunUpdpack(const std::vector<std::string>& args) {
    TempDir scratch;
    std::string command = ShellQuote(UPDPACK_PATH);
    for (const std::string& arg : args) command += " " + ShellQuote(arg);
    command += " >" + ShellQuote(scratch.File("out.txt")) + " 2>" + ShellQuote(scratch.File("err.txt")) + " </dev/null";
    int status = std::system(command.c_str());
    ToolResult result;
    // Death by a signal gives 128 plus its number, as shells report it: signal 11 gives 139.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFileBytes(scratch.File("out.txt"));
    result.err = ReadFileBytes(scratch.File("err.txt"));
    return result;
}

ToolResult RunUpdpackOnTerminal(const std::vector<std::string>& args) {
    std::vector<std::string> argv{UPDPACK_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        close(master);
        close(slave);
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        // Reached only if execv fails. _exit skips the exit handlers copied from the test process.
        _exit(127);
    }
    // The slave stays open here, so the master never reports the end early: once the
    // child has gone, what it wrote is drained until the terminal falls silent.
    ToolResult result;
    int status = 0;
    bool exited = false;
    char buffer[4096];
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        // Output is read as long as there is some; only a silent 50 ms leads to the check for the
        // child's end, and after that end 200 ms of silence finish the loop.
        if (poll(&ready, 1, exited ? 200 : 50) > 0) {
            ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) {
                result.out.append(buffer, static_cast<size_t>(got));
                continue;
            }
        }
        if (exited) break;
        exited = waitpid(child, &status, WNOHANG) == child;
    }
    close(master);
    close(slave);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The terminal turns "\n" into "\r\n". This runs on the whole text because a pair may be split
    // between two reads.
    result.out = WithoutCarriageReturns(result.out);
    return result;
}

#endif
