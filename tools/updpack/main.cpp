// updpack: builds, lists, dumps, extracts and verifies update packages.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/code_page.h"
#include "base/dll_search.h"
#include "base/text.h"
#include "base/threads.h"
#include "updpack/commands.h"
#include "updpack/host.h"

#ifndef UPDPACK_VERSION
// Stands in when the build defines no version, so that --version still has something to print.
#define UPDPACK_VERSION "unknown"
#endif

namespace {

// A command line that updpack does not understand.
struct UsageError {
    // Printed by main after "updpack: " and before the general usage. The struct does not derive
    // from std::exception, so a handler for that type, such as the one in diff, lets it pass
    // through to main.
    std::string message;
};

// What Parse collects for whichever command was named. One struct serves them all: a command's own
// option list decides which fields can be set, and the others keep the defaults given here. An
// empty string means the option was not given, so `-o ""` counts as no -o.
struct Arguments {
    std::vector<std::string> positional;
    std::string output;
    std::string exe;
    std::string looseDir;
    std::string manifest;
    int level = 9;
    int threads = 0;  // 0: one per core
    bool singleStream = false;
    bool json = false;
    bool force = false;
    bool help = false;
    std::string picture;
    std::string since;
    int codePage = 1252;
    bool followOutsideLinks = false;
    std::string installation;
    // Optional because an empty list is a value of its own here: `--applies-to ""` must stay
    // distinct from no --applies-to at all.
    std::optional<std::string> appliesTo;
    bool keepRemoved = false;
    // Optional so that verify can tell a level that was given, even an empty one, from none.
    std::optional<std::string> patchLevel;
};

// A whole decimal number in [low, high] for option, or a usage error.
int Number(const std::string& option, const std::string& text, int low, int high) {
    // The fallback of -1 lies below every low bound used in the option table, so a failed
    // conversion is refused by the range test. The tests on the text itself admit one to six
    // decimal digits and nothing else: "+5", " 5" and "0000009" are all refused, whatever
    // StrToIntDef makes of them.
    int value = base::StrToIntDef(text, -1);
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos ||
        value < low || value > high)
        throw UsageError{option + " takes a number from " + std::to_string(low) + " to " + std::to_string(high) +
                         ", not '" + text + "'"};
    return value;
}

// An option: its name as typed, whether a value follows, and what it sets.
struct Option {
    // Includes the dashes, since it is compared with the whole argument.
    std::string_view name;
    bool takesValue;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work on
    // the Arguments they are handed. The name is passed along for Number, which puts it in its
    // message.
    void (*set)(Arguments& a, const std::string& name, const std::string& value);
};

// Every option of every command, each spelling in a row of its own. A row alone makes nothing
// available: the name must also stand in the options of a command. A setter overwrites, so the
// last use wins: `--level 3 --level 5` leaves 5. --threads starts at 1, which keeps 0 free to mean
// that it was not given.
const Option kOptions[] = {
    {"-o", true, [](Arguments& a, const std::string&, const std::string& v) { a.output = v; }},
    {"--output", true, [](Arguments& a, const std::string&, const std::string& v) { a.output = v; }},
    {"--level", true, [](Arguments& a, const std::string& n, const std::string& v) { a.level = Number(n, v, 0, 9); }},
    {"--threads", true,
     [](Arguments& a, const std::string& n, const std::string& v) { a.threads = Number(n, v, 1, 256); }},
    {"--single-stream", false, [](Arguments& a, const std::string&, const std::string&) { a.singleStream = true; }},
    {"--since", true, [](Arguments& a, const std::string&, const std::string& v) { a.since = v; }},
    {"--codepage", true,
     [](Arguments& a, const std::string& n, const std::string& v) { a.codePage = Number(n, v, 1, 65535); }},
    {"--follow-outside-links", false,
     [](Arguments& a, const std::string&, const std::string&) { a.followOutsideLinks = true; }},
    {"--json", false, [](Arguments& a, const std::string&, const std::string&) { a.json = true; }},
    {"--force", false, [](Arguments& a, const std::string&, const std::string&) { a.force = true; }},
    {"--picture", true, [](Arguments& a, const std::string&, const std::string& v) { a.picture = v; }},
    {"--exe", true, [](Arguments& a, const std::string&, const std::string& v) { a.exe = v; }},
    {"--installation", true, [](Arguments& a, const std::string&, const std::string& v) { a.installation = v; }},
    {"--loose-dir", true, [](Arguments& a, const std::string&, const std::string& v) { a.looseDir = v; }},
    {"--manifest", true, [](Arguments& a, const std::string&, const std::string& v) { a.manifest = v; }},
    {"--applies-to", true, [](Arguments& a, const std::string&, const std::string& v) { a.appliesTo = v; }},
    {"--keep-removed", false, [](Arguments& a, const std::string&, const std::string&) { a.keepRemoved = true; }},
    {"--patch-level", true, [](Arguments& a, const std::string&, const std::string& v) { a.patchLevel = v; }},
};

// Called by the commands themselves rather than by Parse, so `updpack build --help` works without
// a manifest.
void Expect(const Arguments& a, size_t count, const char* what) {
    if (a.positional.size() != count) throw UsageError{what};
}

// The cap equals the largest number --threads takes, so the default never exceeds what could be
// asked for by hand.
int DefaultThreads() {
    return static_cast<int>(std::min(base::Thread::Processors(), 256u));
}

// One row per command: the general usage and `updpack NAME --help` are made from it,
// and main runs it.
struct Command {
    // Must equal the first argument exactly; abbreviations are not matched.
    std::string_view name;
    std::string_view synopsis;  // after "updpack ", in both usage texts
    // Lines are separated by \n with none at the end, since Usage adds the last break; a trailing
    // \n would give an extra blank row.
    std::string_view summary;   // its lines in the general usage
    // Printed as it stands, so it has to end with its own line break.
    std::string_view help;      // what `updpack NAME --help` shows after its usage line
    // Each name needs a row in kOptions as well; without one FindOption returns null and the
    // option is reported as unknown. Both -o and --output must be listed for both to work.
    std::vector<std::string_view> options;
    // Returns the exit code of the process. It runs after parsing, and checks what Parse does not:
    // the count of positional arguments and which options need or exclude each other. For those it
    // throws UsageError, which ends in exit code 2.
    int (*run)(const Arguments& a);
};

// The general usage lists the commands in this order. A new command needs a row here, and rows in
// kOptions for options that are not there yet.
const Command kCommands[] = {
    {"build", "build MANIFEST -o FILE [options]", "build a package from a TOML manifest",
     "Builds a package from a TOML manifest (see docs/building-a-package.md). A missing\n"
     "output folder is created; an existing package is replaced only by a complete one.\n"
     "  -o, --output FILE   the package to write\n"
     "  --level N           zlib level 0 (stored) to 9 (smallest), default 9\n"
     "  --threads N         compress on N threads, default: one per core; the package is\n"
     "                      the same bytes for every N: independent blocks of 1 MiB, indexed\n"
     "                      after the stream so that the load inflates them on every core\n"
     "  --single-stream     compress as one deflate stream on one thread (slower; the\n"
     "                      load then inflates on one core)\n"
     "  --since OLD         leave out every file whose bytes equal those at the same path\n"
     "                      in OLD, the previous release's folder or package (loose\n"
     "                      entries and the picture always stay); AppliesTo becomes OLD's\n"
     "                      PatchLevel, and Remove lists the files OLD has and this\n"
     "                      release does not\n"
     "  --applies-to LIST   the patch levels the update installs on (\"1.0; 1.1\", \"(none)\"\n"
     "                      for no level recorded); an empty LIST leaves AppliesTo out.\n"
     "                      Needed with --since FOLDER, which records no patch level\n"
     "  --keep-removed      with --since: list nothing in Remove\n"
     "  --codepage N        the Windows code page of the package's texts, default 1252\n"
     "                      (Western); recorded in the package when a text needs it\n"
     "  --follow-outside-links  pack a link in a [[files]] folder that leads to a file\n"
     "                      outside that folder (refused without it; links to files\n"
     "                      inside it are packed as those files)\n",
     {"-o", "--output", "--level", "--threads", "--single-stream", "--since", "--applies-to", "--keep-removed",
      "--codepage", "--follow-outside-links"},
     [](const Arguments& a) {
         Expect(a, 1, "build takes one manifest");
         if (a.output.empty()) throw UsageError{"build needs -o FILE"};
         // a.threads is nonzero only when --threads was given, so the default of one thread per
         // core does not clash with --single-stream.
         if (a.singleStream && a.threads) throw UsageError{"--single-stream and --threads exclude each other"};
         if (a.keepRemoved && a.since.empty()) throw UsageError{"--keep-removed needs --since OLD"};
         // Number has checked only the range 1 to 65535; whether the system can convert to that
         // code page is a separate question, settled before the build starts.
         if (!base::IsUsableCodePage(static_cast<unsigned>(a.codePage)))
             throw UsageError{"--codepage " + std::to_string(a.codePage) +
                              ": not a code page this system can convert package texts to"};
         // The 0 in Arguments and the 0 handed over differ: in Arguments it means no --threads,
         // which becomes DefaultThreads() here, while --single-stream hands over 0. So `--threads
         // 4` passes 4, and no option on a machine with 8 processors passes 8.
         return updpack::RunBuild({.manifest = a.positional[0],
                                   .output = a.output,
                                   .level = a.level,
                                   .threads = a.singleStream ? 0 : a.threads ? a.threads : DefaultThreads(),
                                   .since = a.since,
                                   .appliesTo = a.appliesTo,
                                   .keepRemoved = a.keepRemoved,
                                   .codePage = static_cast<unsigned>(a.codePage),
                                   .followOutsideLinks = a.followOutsideLinks});
     }},
    {"list", "list FILE [--json]", "the file entries: path, size, date",
     "Lists the file entries of a package: size (or \"loose\"), date, path and tag; then\n"
     "AppliesTo and the paths of Remove when the package has them.\n"
     "  --json   the same as JSON: {\"entries\": [{path, tag, size, date, loose}],\n"
     "           \"appliesTo\": [LEVEL] or null, \"remove\": [PATH]}\n",
     {"--json"},
     [](const Arguments& a) {
         Expect(a, 1, "list takes one package file");
         return updpack::RunList(a.positional[0], a.json);
     }},
    {"dump", "dump FILE [--json]", "the whole tree as JSON",
     "Prints the whole package tree as JSON: each node's name, value, data size and\n"
     "SHA-256, and children. --json is accepted and changes nothing.\n",
     {"--json"},
     [](const Arguments& a) {
         Expect(a, 1, "dump takes one package file");
         return updpack::RunDump(a.positional[0]);
     }},
    {"extract", "extract FILE DIR [--force] [--picture FILE]",
     "write the files and the picture under DIR\n"
     "(--force: replace files already there)",
     "Writes every file the package carries under DIR with its date, and the wizard\n"
     "picture as DIR/wizard.bmp (or where --picture says). Loose entries have no bytes\n"
     "in the package and are skipped. Every path is checked before anything is written,\n"
     "and nothing below DIR that is a symbolic link is followed.\n"
     "  --force          replace files that are already there\n"
     "  --picture FILE   where to write the wizard picture\n",
     {"--picture", "--force"},
     [](const Arguments& a) {
         Expect(a, 2, "extract takes a package file and a folder");
         return updpack::RunExtract(a.positional[0], a.positional[1], a.picture, a.force);
     }},
    {"verify", "verify FILE [--installation DIR] [--patch-level L] | verify [FILE] --exe SETUP_EXE",
     "exit 0 when the wizard would accept FILE\n"
     "(and SETUP_EXE is sealed to it or bundled)",
     "Exit code 0 when the wizard would accept the package, 1 with the reason when not.\n"
     "  --exe SETUP_EXE   also check SETUP_EXE: sealed to FILE and its loose files, or\n"
     "                    bundled with a package and loose files that match its seal\n"
     "                    (FILE may then be left out)\n"
     "  --loose-dir DIR   where a sealed program's loose files are (default: FILE's folder)\n"
     "  --installation DIR  also run the wizard's folder test on DIR, a real installation:\n"
     "                    ExeName and every Required item must be there (exit 1, each\n"
     "                    missing file named, when one is not), and AppliesTo must name\n"
     "                    its patch level\n"
     "  --patch-level L   the installation's patch level for AppliesTo (default, or\n"
     "                    \"(none)\": no patch level recorded)\n",
     {"--exe", "--loose-dir", "--installation", "--patch-level"},
     [](const Arguments& a) {
         // FILE may be left out only with --exe, where a bundled program brings its own package.
         if (a.exe.empty()) Expect(a, 1, "verify takes one package file");
         else if (a.positional.size() > 1) throw UsageError{"verify takes at most one package file with --exe"};
         // From here on an empty name stands for no package file.
         const std::string package = a.positional.empty() ? std::string() : a.positional[0];
         if (!a.installation.empty() && package.empty()) throw UsageError{"--installation needs the package file"};
         if (a.patchLevel && a.installation.empty()) throw UsageError{"--patch-level needs --installation DIR"};
         // Without a package file there is nothing for RunVerify to check, and the outcome rests
         // on CheckProgram alone.
         int code = package.empty() ? 0 : updpack::RunVerify(package, a.installation, a.patchLevel);
         // No result is taken from this call, so only an exception from it can change the exit
         // code. It runs even when RunVerify has returned a nonzero code, and that code is still
         // the one returned.
         if (!a.exe.empty()) updpack::CheckProgram(a.exe, package, a.looseDir);
         return code;
     }},
    {"seal", "seal SETUP_EXE FILE -o OUT_EXE [--loose-dir DIR]",
     "a copy of SETUP_EXE that accepts FILE only;\n"
     "sign OUT_EXE afterwards",
     "Writes a copy of the setup program that accepts only this package, shipped beside\n"
     "it: the seal section in the program holds the package's size and SHA-256 and the\n"
     "SHA-256 of every loose file. Sign OUT_EXE afterwards with your Authenticode tool.\n"
     "  -o, --output FILE   the sealed copy to write\n"
     "  --loose-dir DIR     where the loose entries' files are (default: FILE's folder);\n"
     "                      each must be there\n",
     {"-o", "--output", "--loose-dir"},
     [](const Arguments& a) {
         Expect(a, 2, "seal takes a setup program and a package file");
         if (a.output.empty()) throw UsageError{"seal needs -o OUT_EXE"};
         // Shares RunSeal with bundle, and the bundle flag tells the two apart. The manifest stays
         // empty because seal has no --manifest option.
         return updpack::RunSeal({.program = a.positional[0],
                                  .package = a.positional[1],
                                  .output = a.output,
                                  .looseDir = a.looseDir,
                                  .manifest = {},
                                  .bundle = false});
     }},
    {"bundle", "bundle SETUP_EXE FILE -o OUT_EXE [--loose-dir DIR | --manifest MANIFEST]",
     "one program holding FILE and its loose files;\n"
     "sign OUT_EXE afterwards",
     "Writes a copy of the setup program that holds the package and its loose files in a\n"
     "section of its own image: one file to ship, covered by the signature once signed.\n"
     "The program must stay below 2 GiB; a larger package ships beside a sealed program.\n"
     "  -o, --output FILE   the bundled program to write\n"
     "  --loose-dir DIR     where the loose entries' files are (default: FILE's folder);\n"
     "                      each must be there\n"
     "  --manifest MANIFEST take each loose entry's file from its `source` in the\n"
     "                      manifest FILE was built from, instead of from a folder\n",
     {"-o", "--output", "--loose-dir", "--manifest"},
     [](const Arguments& a) {
         Expect(a, 2, "bundle takes a setup program and a package file");
         if (a.output.empty()) throw UsageError{"bundle needs -o OUT_EXE"};
         // Both say where the loose files come from, so only one may be given; with neither, both
         // fields are passed on empty.
         if (!a.manifest.empty() && !a.looseDir.empty())
             throw UsageError{"--loose-dir and --manifest exclude each other"};
         return updpack::RunSeal({.program = a.positional[0],
                                  .package = a.positional[1],
                                  .output = a.output,
                                  .looseDir = a.looseDir,
                                  .manifest = a.manifest,
                                  .bundle = true});
     }},
    {"diff", "diff OLD NEW [--json]", "what changed between two packages or folders",
     "Compares two releases, each a package or a folder, by destination path: files\n"
     "added, removed, changed (size, SHA-256, date) and unchanged, and for two packages\n"
     "the content values that differ; then each package's AppliesTo (and whether OLD's\n"
     "PatchLevel is among NEW's) and Remove. Exit code 0 equal, 1 different, 2 error.\n"
     "  --json   the same as JSON (schema in docs/building-a-package.md)\n",
     {"--json"},
     [](const Arguments& a) {
         // A wrong count leaves as a UsageError, which the handler below does not catch, so main
         // still prints the usage for it.
         Expect(a, 2, "diff takes two packages or folders: OLD NEW");
         // diff and cmp: 2 is trouble, 1 is "different".
         try {
             // An exception must not reach main from here: main would return 1, which for diff
             // means that the releases differ. A script testing the exit code would then take a
             // file that cannot be read for a real difference.
             return updpack::RunDiff(a.positional[0], a.positional[1], a.json);
         } catch (const std::exception& e) {
             // stdout may be buffered while stderr is not, so the flush keeps output already
             // written ahead of the message when both go to the same place.
             std::fflush(stdout);
             std::fprintf(stderr, "updpack: %s\n", e.what());
             return 2;
         }
     }},
    {"init", "init FOLDER [-o MANIFEST]", "a starting manifest for the files of FOLDER",
     "Writes a starting manifest that takes every file below FOLDER, with the values to\n"
     "give marked FILL IN. Default MANIFEST: FOLDER.toml beside the folder; an existing\n"
     "file is never replaced.\n"
     "  -o, --output FILE   where to write the manifest\n",
     {"-o", "--output"},
     [](const Arguments& a) {
         Expect(a, 1, "init takes one folder");
         // The output may be empty here, unlike in build, seal and bundle, because init has a
         // default for it.
         return updpack::RunInit(a.positional[0], a.output);
     }},
};

// The general usage: each command's synopsis with its summary in a column beside it.
std::string Usage() {
    // Counted from the start of the line, including the seven characters of "usage: " or the
    // spaces in their place.
    constexpr size_t kSummaryColumn = 52;
    std::string usage;
    for (const Command& c : kCommands) {
        // usage is empty only for the first command, which therefore gets "usage: "; the others
        // get seven spaces, so that every "updpack" lines up.
        std::string line = (usage.empty() ? "usage: " : "       ") + std::string("updpack ") + std::string(c.synopsis);
        // A synopsis that reaches the column pushes its summary to the next line. For list the
        // line so far has 7 + 8 + 18 = 33 characters and is padded to 52; for extract it has 7 + 8
        // + 43 = 58, so a break and 52 spaces follow.
        if (line.size() < kSummaryColumn) line.resize(kSummaryColumn, ' ');
        else line += "\n" + std::string(kSummaryColumn, ' ');
        for (size_t start = 0;;) {
            size_t end = c.summary.find('\n', start);
            // On the last line end is npos, and end - start is then a huge count, which substr
            // cuts to what is left.
            line += std::string(c.summary.substr(start, end - start)) + "\n";
            if (end == std::string_view::npos) break;
            start = end + 1;
            // Reached only when another summary line follows, so the text never ends in stray
            // padding.
            line += std::string(kSummaryColumn, ' ');
        }
        usage += line;
    }
    return usage + "       updpack --version | --help | COMMAND --help\n";
}

const Option* FindOption(const Command& command, std::string_view name) {
    // The command's own list is asked first, so an option that belongs to another command, such as
    // --exe given to build, is as unknown as a misspelt one.
    if (std::find(command.options.begin(), command.options.end(), name) == command.options.end()) return nullptr;
    for (const Option& o : kOptions)
        if (o.name == name) return &o;
    return nullptr;
}

// Goes through the arguments after the command's name once, from left to right, and applies each
// option as it is met. Options and positional arguments may be mixed in any order. Throws
// UsageError at the first argument that does not fit; whether the arguments suffice for the
// command is left to its run function.
Arguments Parse(const Command& command, const std::vector<std::string>& args) {
    Arguments a;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // A lone "-" and an empty argument count as positional. Any other argument starting with a
        // dash is taken for an option, so a file named -old.toml has to come after "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            a.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            // Only noted, and parsing goes on: `build --help --bogus` is still a usage error.
            // Since this test comes before FindOption, no command has to list --help.
            a.help = true;
            continue;
        }
        // --name=value is the same as --name value.
        std::optional<std::string> inlineValue;
        // Only names with two dashes are split, at the first "=": `--applies-to=a=b` gives the
        // value "a=b", while `-o=x` is looked up whole and refused as unknown.
        if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            // The value has to be copied out first, since this cuts it off; afterwards arg is the
            // bare name that the lookup, the messages and the setter need.
            arg.resize(eq);
        }
        const Option* option = FindOption(command, arg);
        if (!option) throw UsageError{"unknown option '" + arg + "' for " + std::string(command.name)};
        std::string value;
        if (option->takesValue) {
            // Tests whether a value was attached, not whether it is empty, so `--applies-to=`
            // passes on an empty list. Otherwise the next argument is consumed whatever it looks
            // like: `-o --force` sets the output to "--force", and a "--" taken this way does not
            // end the options.
            if (inlineValue) value = *inlineValue;
            else if (i + 1 < args.size()) value = args[++i];
            else throw UsageError{arg + " needs a value"};
        } else if (inlineValue) {
            // Refused rather than ignored, since `--json=false` would otherwise turn JSON on.
            throw UsageError{arg + " takes no value"};
        }
        option->set(a, arg, value);
    }
    return a;
}

// Here argv starts with the command's name, not the program's. Returns the exit code, or throws
// for main to report.
int Run(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0] == "--help" || argv[0] == "-h" || argv[0] == "help") {
        // Asked for help: the usage on stdout and success; no command at all is a usage error.
        std::fputs(Usage().c_str(), argv.empty() ? stderr : stdout);
        // The same code 2 that main returns for a UsageError.
        return argv.empty() ? 2 : 0;
    }
    if (argv[0] == "--version") {
        std::printf("updpack %s\n", UPDPACK_VERSION);
        return 0;
    }
    auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                [&](const Command& c) { return c.name == argv[0]; });
    if (command == std::end(kCommands)) throw UsageError{"unknown command '" + argv[0] + "'"};
    // Parse gets everything after the command's name, so options cannot stand before it: `updpack
    // --json list` is an unknown command.
    Arguments a = Parse(*command, {argv.begin() + 1, argv.end()});
    // Comes before run, so the help appears even when required arguments are absent.
    if (a.help) {
        // A string_view need not end in a null character, which %s relies on, hence the copies
        // into std::string.
        std::printf("usage: updpack %s\n%s", std::string(command->synopsis).c_str(), std::string(command->help).c_str());
        return 0;
    }
    return command->run(a);
}

}  // namespace

// Turns every way a command can end into an exit code: its own result, 2 for a command line that
// was not understood, 1 for other failures. diff alone catches its errors first, to return 2.
int main(int argc, char** argv) {
    // On Windows nothing may be loaded from the folder updpack lies in or runs in.
    base::RestrictDllSearchToSystem();
    try {
        // Inside the try block, so that a failure while the arguments are fetched is reported like
        // any other.
        return Run(updpack::CommandArguments(argc, argv));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "updpack: %s\n%s", e.message.c_str(), Usage().c_str());
        return 2;
    } catch (const std::exception& e) {
        // As in diff, what the command has already printed comes out before the message.
        std::fflush(stdout);
        std::fprintf(stderr, "updpack: %s\n", e.what());
        return 1;
    } catch (...) {
        // Catches what is neither a UsageError nor a std::exception; left uncaught, it would
        // terminate the process without this message or a defined exit code.
        std::fprintf(stderr, "updpack: an unexpected error ended the command\n");
        return 1;
    }
}
