// updpack: builds, lists, dumps, extracts and verifies update packages.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/dll_search.h"
#include "base/text.h"
#include "updpack/commands.h"

#ifndef UPDPACK_VERSION
#define UPDPACK_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "usage: updpack build MANIFEST -o FILE [options]     build a package from a TOML manifest\n"
    "       updpack list FILE [--json]                   the file entries: path, size, date\n"
    "       updpack dump FILE [--json]                   the whole tree as JSON\n"
    "       updpack extract FILE DIR [--force] [--picture FILE]\n"
    "                                                    write the files and the picture under DIR\n"
    "                                                    (--force: replace files already there)\n"
    "       updpack verify FILE [--exe SETUP_EXE]        exit 0 when the wizard would accept FILE\n"
    "                                                    (and SETUP_EXE is sealed to it)\n"
    "       updpack seal SETUP_EXE FILE -o OUT_EXE       a copy of SETUP_EXE that accepts FILE only;\n"
    "                                                    sign OUT_EXE afterwards\n"
    "       updpack diff OLD NEW [--json]                what changed between two packages or folders\n"
    "       updpack init FOLDER [-o MANIFEST]            a starting manifest for the files of FOLDER\n"
    "       updpack --version | --help | COMMAND --help\n";

// What `updpack COMMAND --help` shows.
const std::map<std::string, const char*> kCommandHelp = {
    {"build",
     "usage: updpack build MANIFEST -o FILE [options]\n"
     "Builds a package from a TOML manifest (see docs/building-a-package.md). A missing\n"
     "output folder is created; an existing package is replaced only by a complete one.\n"
     "  -o, --output FILE   the package to write\n"
     "  --level N           zlib level 0 (stored) to 9 (smallest), default 9\n"
     "  --threads N         compress on N threads, default: one per core; the package is\n"
     "                      the same bytes for every N\n"
     "  --single-stream     compress as one deflate stream on one thread (slower)\n"
     "  --since OLD         leave out every file whose bytes equal those at the same path\n"
     "                      in OLD, the previous release's folder or package (loose\n"
     "                      entries and the picture always stay)\n"},
    {"list",
     "usage: updpack list FILE [--json]\n"
     "Lists the file entries of a package: size (or \"loose\"), date, path and tag.\n"
     "  --json   the same as JSON: {\"entries\": [{path, tag, size, date, loose}]}\n"},
    {"dump",
     "usage: updpack dump FILE [--json]\n"
     "Prints the whole package tree as JSON: each node's name, value, data size and\n"
     "SHA-256, and children. --json is accepted and changes nothing.\n"},
    {"extract",
     "usage: updpack extract FILE DIR [--force] [--picture FILE]\n"
     "Writes every file the package carries under DIR with its date, and the wizard\n"
     "picture as DIR/wizard.bmp (or where --picture says). Loose entries have no bytes\n"
     "in the package and are skipped. Every path is checked before anything is written,\n"
     "and nothing below DIR that is a symbolic link is followed.\n"
     "  --force          replace files that are already there\n"
     "  --picture FILE   where to write the wizard picture\n"},
    {"verify",
     "usage: updpack verify FILE [--exe SETUP_EXE]\n"
     "Exit code 0 when the wizard would accept the package, 1 with the reason when not.\n"
     "  --exe SETUP_EXE   also check that SETUP_EXE is sealed to this package\n"},
    {"seal",
     "usage: updpack seal SETUP_EXE FILE -o OUT_EXE\n"
     "Writes a copy of the setup program that accepts only this package (its SHA-256 in\n"
     "a trailer at the end). Sign OUT_EXE afterwards with your Authenticode tool.\n"
     "  -o, --output FILE   the sealed copy to write\n"},
    {"diff",
     "usage: updpack diff OLD NEW [--json]\n"
     "Compares two releases, each a package or a folder, by destination path: files\n"
     "added, removed, changed (size, SHA-256, date) and unchanged, and for two packages\n"
     "the content values that differ. Exit code 0 equal, 1 different, 2 error.\n"
     "  --json   the same as JSON (schema in docs/building-a-package.md)\n"},
    {"init",
     "usage: updpack init FOLDER [-o MANIFEST]\n"
     "Writes a starting manifest that takes every file below FOLDER, with the values to\n"
     "give marked FILL IN. Default MANIFEST: FOLDER.toml beside the folder; an existing\n"
     "file is never replaced.\n"
     "  -o, --output FILE   where to write the manifest\n"},
};

// A command line that updpack does not understand.
struct UsageError {
    std::string message;
};

struct Arguments {
    std::vector<std::string> positional;
    std::string output;
    std::string exe;
    int level = 9;
    int threads = 0;  // 0: one per core
    bool singleStream = false;
    bool json = false;
    bool force = false;
    bool help = false;
    std::string picture;
    std::string since;
};

// A whole decimal number in [low, high] for option, or a usage error.
int Number(const std::string& option, const std::string& text, int low, int high) {
    int value = base::StrToIntDef(text, -1);
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos ||
        value < low || value > high)
        throw UsageError{option + " takes a number from " + std::to_string(low) + " to " + std::to_string(high) +
                         ", not '" + text + "'"};
    return value;
}

Arguments Parse(const std::string& command, const std::vector<std::string>& args) {
    // The options each command takes, and whether they take a value.
    struct Option {
        const char* command;
        const char* name;
        bool takesValue;
    };
    static const Option kOptions[] = {
        {"build", "-o", true},          {"build", "--output", true},  {"build", "--level", true},
        {"build", "--threads", true},   {"build", "--single-stream", false},
        {"build", "--since", true},     {"list", "--json", false},    {"dump", "--json", false},
        {"extract", "--picture", true}, {"diff", "--json", false},    {"init", "-o", true},
        {"init", "--output", true},     {"verify", "--exe", true},    {"seal", "-o", true},
        {"seal", "--output", true},     {"extract", "--force", false},
    };
    Arguments a;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            a.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            a.help = true;
            continue;
        }
        // --name=value is the same as --name value.
        std::optional<std::string> inlineValue;
        if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.resize(eq);
        }
        const Option* option = nullptr;
        for (const Option& o : kOptions)
            if (command == o.command && arg == o.name) option = &o;
        if (!option) throw UsageError{"unknown option '" + arg + "' for " + command};
        std::string value;
        if (option->takesValue) {
            if (inlineValue) value = *inlineValue;
            else if (i + 1 < args.size()) value = args[++i];
            else throw UsageError{arg + " needs a value"};
        } else if (inlineValue) {
            throw UsageError{arg + " takes no value"};
        }
        if (arg == "-o" || arg == "--output") a.output = value;
        else if (arg == "--level") a.level = Number(arg, value, 0, 9);
        else if (arg == "--threads") a.threads = Number(arg, value, 1, 256);
        else if (arg == "--single-stream") a.singleStream = true;
        else if (arg == "--json") a.json = true;
        else if (arg == "--picture") a.picture = value;
        else if (arg == "--exe") a.exe = value;
        else if (arg == "--since") a.since = value;
        else if (arg == "--force") a.force = true;
    }
    return a;
}

void Expect(const Arguments& a, size_t count, const char* what) {
    if (a.positional.size() != count) throw UsageError{what};
}

int DefaultThreads() {
    unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min(cores, 256u));
}

int Run(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0] == "--help" || argv[0] == "-h" || argv[0] == "help") {
        // Asked for help: the usage on stdout and success; no command at all is a usage error.
        std::fputs(kUsage, argv.empty() ? stderr : stdout);
        return argv.empty() ? 2 : 0;
    }
    if (argv[0] == "--version") {
        std::printf("updpack %s\n", UPDPACK_VERSION);
        return 0;
    }
    const std::string& command = argv[0];
    auto help = kCommandHelp.find(command);
    if (help == kCommandHelp.end()) throw UsageError{"unknown command '" + command + "'"};
    Arguments a = Parse(command, {argv.begin() + 1, argv.end()});
    if (a.help) {
        std::fputs(help->second, stdout);
        return 0;
    }
    if (command == "build") {
        Expect(a, 1, "build takes one manifest");
        if (a.output.empty()) throw UsageError{"build needs -o FILE"};
        if (a.singleStream && a.threads) throw UsageError{"--single-stream and --threads exclude each other"};
        updpack::BuildOptions options{.manifest = a.positional[0],
                                      .output = a.output,
                                      .level = a.level,
                                      .threads = a.singleStream ? 0 : a.threads ? a.threads : DefaultThreads(),
                                      .since = a.since};
        return updpack::RunBuild(options);
    }
    if (command == "list") {
        Expect(a, 1, "list takes one package file");
        return updpack::RunList(a.positional[0], a.json);
    }
    if (command == "dump") {
        Expect(a, 1, "dump takes one package file");
        return updpack::RunDump(a.positional[0]);
    }
    if (command == "extract") {
        Expect(a, 2, "extract takes a package file and a folder");
        return updpack::RunExtract(a.positional[0], a.positional[1], a.picture, a.force);
    }
    if (command == "diff") {
        Expect(a, 2, "diff takes two packages or folders: OLD NEW");
        // diff and cmp: 2 is trouble, 1 is "different".
        try {
            return updpack::RunDiff(a.positional[0], a.positional[1], a.json);
        } catch (const std::exception& e) {
            std::fflush(stdout);
            std::fprintf(stderr, "updpack: %s\n", e.what());
            return 2;
        }
    }
    if (command == "init") {
        Expect(a, 1, "init takes one folder");
        return updpack::RunInit(a.positional[0], a.output);
    }
    if (command == "seal") {
        Expect(a, 2, "seal takes a setup program and a package file");
        if (a.output.empty()) throw UsageError{"seal needs -o OUT_EXE"};
        return updpack::RunSeal(a.positional[0], a.positional[1], a.output);
    }
    Expect(a, 1, "verify takes one package file");
    int code = updpack::RunVerify(a.positional[0]);
    if (!a.exe.empty()) updpack::CheckSealedTo(a.positional[0], a.exe);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // On Windows nothing may be loaded from the folder updpack lies in or runs in.
    base::RestrictDllSearchToSystem();
    try {
        return Run({argv + 1, argv + argc});
    } catch (const UsageError& e) {
        std::fprintf(stderr, "updpack: %s\n%s", e.message.c_str(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "updpack: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "updpack: an unexpected error ended the command\n");
        return 1;
    }
}
