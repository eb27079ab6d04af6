#pragma once
// The command line of updsetup.exe, read with Windows conventions:
//
//   updsetup.exe [PACKAGE] [/quiet | /passive] [/dir=FOLDER] [/log[=FILE]] [/force] [/follow-links]
//                [/nobackup | /undo] [/?]
//
// A switch starts with "/" or "-", its name is not case-sensitive, and a value follows
// "=" (quote the whole parameter when it holds blanks). PACKAGE is the first parameter
// that is not a switch; later ones are ignored.
//
// No parameter may hold a quotation mark once split: a path never does, and one there
// almost always comes from a backslash right before a closing quote
// ("/dir=C:\Program Files\Product\" /quiet), which makes the quote literal and joins the
// parameters after it to the value. Such a parameter is refused, and a /quiet or /passive
// it swallowed still sets the mode, so that nobody's deployment waits on a message.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// Elevated: the file run of an update whose wizard runs in another copy of the program,
// which started this one with an administrator's rights (/elevated; not for users).
enum class RunMode { Interactive, Quiet, Passive, Elevated };

struct CommandLine {
    std::string package;               // as given; empty when absent
    RunMode mode = RunMode::Interactive;
    std::optional<std::string> folder;  // /dir
    std::string logFile;               // /log=FILE; empty: no log
    bool logToTemporary = false;       // /log alone: a new log in the temporary folder
    bool followLinks = false;          // /follow-links: writes through links out of the folder
    bool force = false;                // /force: installs over the same patch level without asking
    bool noBackup = false;             // /nobackup: the run's backup goes right after its commit
    bool undo = false;                 // /undo: undoes the last update instead of installing
    bool usage = false;                // /?
    // /installed-level: the patch level the copy that started an elevated one read; none
    // when it read none.
    std::optional<std::string> installedLevel;
    // /elevated=TOKEN: the proof that the copy which started this one holds (ElevationProof).
    std::string elevationProof;
    std::string error;                 // the first parameter that is not valid; empty when all are
    // Another installer's silent switch (/S, /qn, /VERYSILENT, ...) was given: refused,
    // and nothing waits on a window.
    bool otherInstallersSilent = false;
    // Neither /quiet nor /passive on a desktop nobody sees: refused, nothing waits on a window.
    bool desktopUnseen = false;
};

// The usage text of /? and of the message on a command line that is not valid: the
// synopsis, then each switch people type, from the one table of switches.
const std::string& CommandLineUsage();

// Reads the parameters after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& parameters);

// Why line.error is refused and what to write instead: the message's text (with the usage
// when the switch is not one of ours), and the same in one line for the log.
std::string InvalidCommandLineMessage(const CommandLine& line);
std::string InvalidCommandLineLogLine(const CommandLine& line);

// The parameters of a whole command line, without the program's name, split by the
// rules of CommandLineToArgvW (which would cost loading shell32 at start-up): the name
// runs to the next blank, or from a quote to the next quote; after it, blanks (space,
// tab) outside quotes separate parameters, backslashes are literal except before a
// quote (2n of them: n and the quote opens or closes a quoted part; 2n + 1: n and a
// literal quote), and "" inside a quoted part is a literal quote that ends the part.
std::vector<std::wstring> SplitArguments(std::wstring_view commandLine);

// SplitArguments as UTF-8, the program's text everywhere.
std::vector<std::string> SplitCommandLine(const wchar_t* commandLine);

// A drive letter, ":" and "\" (or "/"), or "\\" for a network share.
bool IsAbsolutePath(std::string_view path);

// The package's full path: an absolute parameter as given, a relative one under the
// program's folder (ending in "\"), "Data.upd" there when the parameter is empty.
std::string PackagePath(const std::string& parameter, const std::string& programFolder);

}  // namespace app
