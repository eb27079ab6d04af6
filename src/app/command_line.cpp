#include "app/command_line.h"

#include <windows.h>

#include "base/text.h"

const char kCommandLineUsage[] =
    "Usage: updsetup.exe [PACKAGE] [/quiet | /passive] [/dir=FOLDER] [/log=FILE] [/?]\r\n\r\n"
    "PACKAGE\tthe update package (default Data.upd beside the program)\r\n"
    "/quiet\tinstall without any window\r\n"
    "/passive\tinstall showing only progress, with no questions\r\n"
    "/dir=FOLDER\tthe product's installation folder\r\n"
    "/log=FILE\twrite a log of the run to FILE\r\n"
    "/?\tshow this text";

namespace {

bool IsSwitch(const std::string& parameter) {
    return !parameter.empty() && (parameter[0] == '/' || parameter[0] == '-');
}

// Reads one switch into line; false when it is not one of ours or lacks its value.
bool ReadSwitch(const std::string& parameter, CommandLine& line) {
    const std::string body = parameter.substr(1);
    const size_t equals = body.find('=');
    const std::string name = body.substr(0, equals);
    const bool hasValue = equals != std::string::npos;
    const std::string value = hasValue ? body.substr(equals + 1) : std::string();

    if (base::SameText(name, "quiet") || base::SameText(name, "passive") || base::SameText(name, "elevated")) {
        if (hasValue) return false;
        const RunMode mode = base::SameText(name, "quiet")     ? RunMode::Quiet
                             : base::SameText(name, "passive") ? RunMode::Passive
                                                               : RunMode::Elevated;
        if (line.mode != RunMode::Interactive && line.mode != mode) return false;  // one or the other
        line.mode = mode;
        return true;
    }
    if (base::SameText(name, "dir") || base::SameText(name, "log")) {
        if (value.empty()) return false;
        if (base::SameText(name, "dir")) line.folder = value;
        else line.logFile = value;
        return true;
    }
    if (name == "?" && !hasValue) {
        line.usage = true;
        return true;
    }
    return false;
}

std::string ToAnsi(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return std::string();
    std::string ansi(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, ansi.data(), size, nullptr, nullptr);
    ansi.resize(static_cast<size_t>(size - 1));
    return ansi;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& parameters) {
    CommandLine line;
    bool packageSeen = false;
    for (const std::string& parameter : parameters) {
        if (IsSwitch(parameter)) {
            if (!ReadSwitch(parameter, line) && line.error.empty()) line.error = parameter;
        } else if (!packageSeen) {
            line.package = parameter;
            packageSeen = true;
        }
    }
    return line;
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
    for (const std::wstring& argument : SplitArguments(commandLine)) parameters.push_back(ToAnsi(argument.c_str()));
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
