// updpack: builds, lists, dumps, extracts and verifies update packages.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/dll_search.h"
#include "base/text.h"
#include "updpack/commands.h"

namespace {

constexpr const char* kUsage =
    "usage: updpack build MANIFEST -o FILE [--level N]   build a package from a TOML manifest\n"
    "                                                    (N: zlib level 0-9, default 9)\n"
    "       updpack list FILE [--json]                   the file entries: path, size, date\n"
    "       updpack dump FILE [--json]                   the whole tree as JSON\n"
    "       updpack extract FILE DIR [--force]           write the files a package carries under DIR\n"
    "                                                    (--force: replace files already there)\n"
    "       updpack verify FILE [--exe SETUP_EXE]        exit 0 when the wizard would accept FILE\n"
    "                                                    (and SETUP_EXE is sealed to it)\n"
    "       updpack seal SETUP_EXE FILE -o OUT_EXE       a copy of SETUP_EXE that accepts FILE only;\n"
    "                                                    sign OUT_EXE afterwards\n";

// A command line that updpack does not understand.
struct UsageError {
    std::string message;
};

struct Arguments {
    std::vector<std::string> positional;
    std::string output;
    std::string exe;
    int level = 9;
    bool json = false;
    bool force = false;
};

Arguments Parse(const std::string& command, const std::vector<std::string>& args) {
    Arguments a;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto next = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
            return args[++i];
        };
        if ((command == "build" || command == "seal") && (arg == "-o" || arg == "--output")) {
            a.output = next();
        } else if (command == "build" && arg == "--level") {
            const std::string& text = next();
            int level = base::StrToIntDef(text, -1);
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || level < 0 || level > 9)
                throw UsageError{"--level takes a number from 0 to 9, not '" + text + "'"};
            a.level = level;
        } else if (command == "verify" && arg == "--exe") {
            a.exe = next();
        } else if ((command == "list" || command == "dump") && arg == "--json") {
            a.json = true;
        } else if (command == "extract" && arg == "--force") {
            a.force = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError{"unknown option '" + arg + "' for " + command};
        } else {
            a.positional.push_back(arg);
        }
    }
    return a;
}

void Expect(const Arguments& a, size_t count, const char* what) {
    if (a.positional.size() != count) throw UsageError{what};
}

int Run(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0] == "--help" || argv[0] == "-h" || argv[0] == "help") {
        // Asked for help: the usage on stdout and success; no command at all is a usage error.
        std::fputs(kUsage, argv.empty() ? stderr : stdout);
        return argv.empty() ? 2 : 0;
    }
    const std::string& command = argv[0];
    Arguments a = Parse(command, {argv.begin() + 1, argv.end()});
    if (command == "build") {
        Expect(a, 1, "build takes one manifest");
        if (a.output.empty()) throw UsageError{"build needs -o FILE"};
        return updpack::RunBuild({a.positional[0], a.output, a.level});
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
        return updpack::RunExtract(a.positional[0], a.positional[1], a.force);
    }
    if (command == "verify") {
        Expect(a, 1, "verify takes one package file");
        int code = updpack::RunVerify(a.positional[0]);
        if (!a.exe.empty()) updpack::CheckSealedTo(a.positional[0], a.exe);
        return code;
    }
    if (command == "seal") {
        Expect(a, 2, "seal takes a setup program and a package file");
        if (a.output.empty()) throw UsageError{"seal needs -o OUT_EXE"};
        return updpack::RunSeal(a.positional[0], a.positional[1], a.output);
    }
    throw UsageError{"unknown command '" + command + "'"};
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
