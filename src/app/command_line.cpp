#include "app/command_line.h"

#include <windows.h>

#include "base/text.h"
#include "base/unicode.h"
#include "install/elevated_handoff.h"

namespace app {

namespace {

bool IsSwitch(const std::string& parameter) {
    return !parameter.empty() && (parameter[0] == '/' || parameter[0] == '-');
}

// What follows a switch's name: nothing, "=VALUE", or either.
enum class Value { None, Required, Optional };

// A switch that sets the run mode: one of /quiet, /passive and /elevated at most.
bool SetMode(CommandLine& line, RunMode mode) {
    if (line.mode != RunMode::Interactive && line.mode != mode) return false;
    line.mode = mode;
    return true;
}

// Every switch: its name, its value, where it may stand, its usage lines (none for the
// elevated copy's own, which are not for people) and what it sets; false refuses it.
struct SwitchRow {
    const char* name;
    Value value;
    bool withUndo;       // an undo takes it
    bool elevatedOnly;   // only the elevated copy takes it
    const char* usage;   // the usage's lines: the switch, then its meaning indented by a tab
    bool (*apply)(CommandLine& line, const std::string& value, bool hasValue);
};

// The message dialog draws its text with the default tab stops, which no switch's width
// matches: each switch stands on a line of its own, its meaning indented below it.
const SwitchRow kSwitches[] = {
    {"quiet", Value::None, true, false, "/quiet\r\n\tinstall without any window",
     [](CommandLine& line, const std::string&, bool) { return SetMode(line, RunMode::Quiet); }},
    {"passive", Value::None, true, false, "/passive\r\n\tinstall showing only the progress, with no questions",
     [](CommandLine& line, const std::string&, bool) { return SetMode(line, RunMode::Passive); }},
    {"dir", Value::Required, true, false,
     "/dir=FOLDER\r\n\tthe product's installation folder; quoted when it holds blanks, with no\r\n"
     "\tbackslash before the closing quote: \"/dir=C:\\Program Files\\Product\"",
     [](CommandLine& line, const std::string& value, bool) {
         line.folder = value;
         return true;
     }},
    {"log", Value::Optional, true, false,
     "/log=FILE\r\n\twrite a log of the run to FILE; /log alone writes a new one in the temporary\r\n"
     "\tfolder, named after the time and the process",
     [](CommandLine& line, const std::string& value, bool hasValue) {
         // Alone, a log under a name of its own in the temporary folder; "/log=" lacks its value.
         if (hasValue) line.logFile = value;
         else line.logToTemporary = true;
         return !hasValue || !value.empty();
     }},
    {"force", Value::None, false, false,
     "/force\r\n\tinstall even when the installation is already at this update's patch level\r\n"
     "\t(a repair); without it /quiet and /passive end with exit code 10 there. Never over\r\n"
     "\ta patch level the update does not apply to (AppliesTo): that stays exit code 11",
     [](CommandLine& line, const std::string&, bool) { return line.force = true; }},
    {"follow-links", Value::None, true, false,
     "/follow-links\r\n\twrite through a link or junction below the folder that leads outside it (a\r\n"
     "\tsubfolder moved elsewhere on purpose); without it such a run is refused",
     [](CommandLine& line, const std::string&, bool) { return line.followLinks = true; }},
    {"nobackup", Value::None, false, false,
     "/nobackup\r\n\tdiscard the backup of the replaced and removed files once the update is\r\n"
     "\tinstalled (it then cannot be undone)",
     [](CommandLine& line, const std::string&, bool) { return line.noBackup = true; }},
    {"undo", Value::None, true, false,
     "/undo\r\n\tundo the last update: put back the files it replaced or removed, remove those\r\n"
     "\tit added, restore the patch level; exit code 14 when there is nothing to undo.\r\n"
     "\tWith /quiet, /passive, /dir, /log and /follow-links only",
     [](CommandLine& line, const std::string&, bool) { return line.undo = true; }},
    {"?", Value::None, true, false, "/?\r\n\tshow this text",
     [](CommandLine& line, const std::string&, bool) { return line.usage = true; }},
    // The elevated copy's value is the proof that the copy which started it handed over.
    {install::kElevatedSwitch, Value::Optional, false, false, nullptr,
     [](CommandLine& line, const std::string& value, bool) {
         line.elevationProof = value;
         return SetMode(line, RunMode::Elevated);
     }},
    {install::kInstalledLevelSwitch, Value::Required, false, true, nullptr,
     [](CommandLine& line, const std::string& value, bool) {
         line.installedLevel = value;
         return true;
     }},
};

const SwitchRow* FindSwitch(const std::string& name) {
    for (const SwitchRow& row : kSwitches)
        if (base::SameText(name, row.name)) return &row;
    return nullptr;
}

// Reads one switch into line; the row it was, or nothing when it is not one of ours or its
// value is not as the row says.
const SwitchRow* ReadSwitch(const std::string& parameter, CommandLine& line) {
    const std::string body = parameter.substr(1);
    const size_t equals = body.find('=');
    const bool hasValue = equals != std::string::npos;
    const std::string value = hasValue ? body.substr(equals + 1) : std::string();
    const SwitchRow* row = FindSwitch(body.substr(0, equals));
    if (!row) return nullptr;
    if ((row->value == Value::None && hasValue) || (row->value == Value::Required && value.empty())) return nullptr;
    return row->apply(line, value, hasValue) ? row : nullptr;
}

std::string MakeUsage() {
    std::string usage =
        "Usage: updsetup.exe [PACKAGE] [/quiet | /passive] [/dir=FOLDER]\r\n"
        "\t[/log[=FILE]] [/force] [/follow-links] [/nobackup | /undo] [/?]\r\n\r\n"
        "PACKAGE\r\n\tthe update package (default: Data.upd beside the program)";
    for (const SwitchRow& row : kSwitches)
        if (row.usage) usage += std::string("\r\n") + row.usage;
    return usage;
}

}  // namespace

const std::string& CommandLineUsage() {
    static const std::string usage = MakeUsage();
    return usage;
}

namespace {

// A /quiet or /passive among the words of a parameter that swallowed them (words end at
// blanks and quotes): Quiet wins, as it promises the least on screen.
RunMode SwallowedMode(const std::string& parameter) {
    RunMode mode = RunMode::Interactive;
    size_t start = 0;
    while (start < parameter.size()) {
        size_t end = parameter.find_first_of(" \t\"", start);
        if (end == std::string::npos) end = parameter.size();
        const std::string word = parameter.substr(start, end - start);
        if (IsSwitch(word) && base::SameText(word.substr(1), "quiet")) mode = RunMode::Quiet;
        else if (IsSwitch(word) && base::SameText(word.substr(1), "passive") && mode == RunMode::Interactive)
            mode = RunMode::Passive;
        start = end + 1;
    }
    return mode;
}

bool HoldsQuote(const std::string& parameter) { return parameter.find('"') != std::string::npos; }

// Other installers' switches for running without a window. Their meanings and exit codes
// are not ours, so none is taken for /quiet; but whoever gave one expects no window.
bool IsOtherInstallersSilentSwitch(const std::string& parameter) {
    if (!IsSwitch(parameter)) return false;
    const std::string name = parameter.substr(1);
    for (const char* silent : {"S", "q", "qn", "qb", "qn+", "qb-", "qb!", "SILENT", "VERYSILENT"})
        if (base::SameText(name, silent)) return true;
    return false;
}

constexpr char kQuoteTrap[] =
    "A backslash right before a closing quotation mark makes the mark part of the value, and the text after it, "
    "up to the next quotation mark, joins the value too";

// The forms that say what a parameter cut at its stray quote meant: without the backslash
// before the closing quote, and with it doubled. None when nothing stands before the quote.
std::vector<std::string> MeantForms(const std::string& parameter) {
    std::string meant = parameter.substr(0, parameter.find('"'));
    while (!meant.empty() && meant.back() == '\\') meant.pop_back();
    const size_t equals = meant.find('=');
    const std::string value = IsSwitch(meant) && equals != std::string::npos ? meant.substr(equals + 1) : meant;
    if (value.empty()) return {};
    const std::string doubled = "\"" + meant + "\\\\\"";
    // "C:" alone would be the current folder of drive C: a root keeps its backslash.
    if (value.size() == 2 && value[1] == ':') return {doubled};
    return {"\"" + meant + "\"", doubled};
}

// What to write instead, after kQuoteTrap.
std::string QuoteAdvice(const std::vector<std::string>& forms) {
    if (forms.empty()) return "Write a folder without its last backslash, or double that backslash";
    if (forms.size() == 1) return "Double the backslash";
    return "Write it without that backslash, or double the backslash";
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& parameters) {
    CommandLine line;
    bool packageSeen = false;
    std::string elevatedOnly;  // the first switch only the elevated copy takes
    std::string notWithUndo;   // the first switch that has no meaning in an undo
    for (const std::string& parameter : parameters) {
        if (HoldsQuote(parameter)) {
            if (line.error.empty()) line.error = parameter;
            const RunMode swallowed = SwallowedMode(parameter);
            if (swallowed == RunMode::Quiet || (swallowed == RunMode::Passive && line.mode == RunMode::Interactive))
                line.mode = swallowed;
        } else if (IsOtherInstallersSilentSwitch(parameter)) {
            if (line.error.empty()) line.error = parameter;
            line.otherInstallersSilent = true;
        } else if (IsSwitch(parameter)) {
            const SwitchRow* row = ReadSwitch(parameter, line);
            if (!row) {
                if (line.error.empty()) line.error = parameter;
                continue;
            }
            if (row->elevatedOnly && elevatedOnly.empty()) elevatedOnly = parameter;
            if (!row->withUndo && notWithUndo.empty()) notWithUndo = parameter;
        } else if (!packageSeen) {
            line.package = parameter;
            packageSeen = true;
        }
    }
    // Only the elevated copy is handed a level; anywhere else it would look like a way
    // around AppliesTo, which it is not.
    if (!elevatedOnly.empty() && line.mode != RunMode::Elevated && line.error.empty()) line.error = elevatedOnly;
    // An undo installs nothing: forcing an install, dropping the backup it needs or the
    // elevated copy's file run make no sense with it.
    if (line.undo && !notWithUndo.empty() && line.error.empty()) line.error = notWithUndo;
    return line;
}

std::string InvalidCommandLineMessage(const CommandLine& line) {
    if (!HoldsQuote(line.error)) return "The command line is not valid: " + line.error + "\r\n\r\n" + CommandLineUsage();
    // The forms on lines of their own: the dialog would break them at their slashes.
    const std::vector<std::string> forms = MeantForms(line.error);
    std::string text = "The command line is not valid: this parameter holds a quotation mark:\r\n\r\n" + line.error +
                       "\r\n\r\n" + kQuoteTrap + ". " + QuoteAdvice(forms);
    text += forms.empty() ? "." : ":\r\n";
    for (const std::string& form : forms) text += "\r\n\t" + form;
    return text;
}

std::string InvalidCommandLineLogLine(const CommandLine& line) {
    if (line.desktopUnseen)
        return "Not a valid command line: this desktop is one nobody sees (a service's or SYSTEM's), and without "
               "/quiet or /passive the program would wait on a window there";
    if (line.otherInstallersSilent && IsOtherInstallersSilentSwitch(line.error))
        return "Not a valid parameter: " + line.error +
               " -- another installer's switch; this program runs without a window with /quiet, or showing only "
               "its progress with /passive";
    if (!HoldsQuote(line.error)) return "Not a valid parameter: " + line.error;
    const std::vector<std::string> forms = MeantForms(line.error);
    std::string text = "Not a valid parameter (it holds a quotation mark): " + line.error + " -- " + kQuoteTrap +
                       ". " + QuoteAdvice(forms);
    for (size_t i = 0; i < forms.size(); ++i) text += (i == 0 ? ": " : " or ") + forms[i];
    return text;
}

std::vector<std::wstring> SplitArguments(std::wstring_view commandLine) {
    auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    size_t i = 0;
    const size_t end = commandLine.size();
    // The program's name: up to the next quote when it starts with one, else up to the
    // next blank; no escapes.
    if (i < end && commandLine[i] == L'"') {
        for (++i; i < end;)
            if (commandLine[i++] == L'"') break;
    } else {
        while (i < end && !blank(commandLine[i])) ++i;
    }
    while (i < end && blank(commandLine[i])) ++i;

    std::vector<std::wstring> arguments;
    if (i == end) return arguments;
    std::wstring current;
    size_t backslashes = 0;  // directly before the current character
    int quotes = 0;          // 1 inside a quoted part
    while (i < end) {
        const wchar_t c = commandLine[i];
        if (blank(c) && quotes == 0) {
            arguments.push_back(std::move(current));
            current.clear();
            while (i < end && blank(commandLine[i])) ++i;
            if (i == end) return arguments;
            backslashes = 0;
        } else if (c == L'\\') {
            current.push_back(c);
            ++backslashes;
            ++i;
        } else if (c == L'"') {
            // 2n backslashes and a quote: n backslashes, the quote opens or closes a quoted
            // part; 2n + 1 backslashes: n backslashes and a literal quote.
            current.resize(current.size() - (backslashes + 1) / 2);
            if (backslashes % 2 == 0) ++quotes;
            else current.push_back(L'"');
            backslashes = 0;
            // A run of quotes: every third one (counting the quote that opened the part) is
            // a literal quote; two in a row inside a part give one and close the part.
            for (++i; i < end && commandLine[i] == L'"'; ++i) {
                if (++quotes == 3) {
                    current.push_back(L'"');
                    quotes = 0;
                }
            }
            if (quotes == 2) quotes = 0;
        } else {
            current.push_back(c);
            backslashes = 0;
            ++i;
        }
    }
    arguments.push_back(std::move(current));
    return arguments;
}

std::vector<std::string> SplitCommandLine(const wchar_t* commandLine) {
    std::vector<std::string> parameters;
    if (!commandLine) return parameters;
    for (const std::wstring& argument : SplitArguments(commandLine)) parameters.push_back(base::Utf8(argument));
    return parameters;
}

bool IsAbsolutePath(std::string_view path) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    const bool driveRoot = path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') &&
                           path[1] == ':' && separator(path[2]);
    const bool share = path.size() >= 2 && separator(path[0]) && separator(path[1]);
    return driveRoot || share;
}

std::string PackagePath(const std::string& parameter, const std::string& programFolder) {
    if (parameter.empty()) return programFolder + "Data.upd";
    if (IsAbsolutePath(parameter)) return parameter;
    return programFolder + parameter;
}

}  // namespace app
