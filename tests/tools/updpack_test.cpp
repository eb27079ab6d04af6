// updpack as its users run it: the real program, started as a separate process, on
// manifests and packages made in a scratch folder.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "package/applies_to.h"
#include "package/reader.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"
#include "tools/file_times.h"
#include "tools/tool_runner.h"

#ifdef _WIN32
#include <windows.h>

#include "support/unix_shell.h"
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

namespace fs = std::filesystem;

namespace {

// Keeps the members in the order updpack writes them.
using Json = nlohmann::ordered_json;

// A text of updpack's JSON: UTF-8, the package's texts decoded with its code page.
std::string Text(const Json& value) { return value.get<std::string>(); }

// Windows-1252's characters for the bytes 0x80-0x9F (the rest above 0x7F are Latin-1's);
// the five it leaves undefined read as the C1 controls of their numbers, as on Windows.
constexpr char16_t kCp1252C1[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Gives the member names in the order of the document, which ordered_json keeps, so that a
// comparison with a fixed list tests the order as well as the names.
std::vector<std::string> Keys(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// The [content] table that the manifests here start from. Tests edit it by searching for exact
// pieces such as "Demo Update" or PatchLevel = "7", so a change of spelling or spacing here breaks
// them. A top-level key such as bitmap must go before this text: after the [content] line TOML
// would count it as a member of that table. Items under [[files]] are appended after it.
constexpr const char* kContent = R"(
[content]
ProductType = 0
Product = "Demo Product"
Title = "Demo Update"
ExeName = "Demo.exe"
RegRoot = 'Software\UpdTest\Demo'
RegPath = "InstallPath"
Version = "1.1"
PatchLevel = "7"
)";

// Makes bytes that hardly compress, one from the low 8 bits of each draw. The generator's sequence
// is fixed by the C++ standard, so the same size and seed give the same bytes on every platform.
// Tests use that to make two equal files from two calls, and other seeds to make files that
// differ.
std::string Noise(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

// A Windows bitmap: file header and BITMAPINFOHEADER with the given size, then filler
// (the size is what updpack reads; the pixels do not matter here).
std::string Bitmap(int32_t width, int32_t height, size_t filler = 300) {
    std::string b = "BM";
    // Appends a 32-bit number with its low byte first, as the BMP format stores it: 354, which is
    // 0x162, becomes the bytes 62 01 00 00.
    auto le32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
    };
    // The whole file's size: 14 bytes of file header, 40 of BITMAPINFOHEADER, then the filler.
    // With the default filler that is 54 + 300 = 354. The 54 written two lines below is the offset
    // at which the pixels start.
    le32(static_cast<uint32_t>(54 + filler));
    le32(0);
    le32(54);
    le32(40);
    le32(static_cast<uint32_t>(width));
    // A negative height goes in as two's complement: -247 becomes 0xFFFFFF09.
    le32(static_cast<uint32_t>(height));
    // The length is given because the literal holds zero bytes; without it the string would end
    // after the first byte.
    b += std::string("\x01\x00\x18\x00", 4);  // planes 1, 24 bits
    // The rest of the 40-byte info header: its size, width, height, planes and bit count take 16
    // bytes, so 24 are left.
    b += std::string(24, '\0');
    return b + Noise(filler, 3);
}

// A scratch folder holding a manifest, its sources and what updpack makes of them.
class Project {
public:
    // Makes the parent folders first, so a test can name a file at any depth. Calling it again
    // with the same name puts new bytes in place of the old ones, which tests use to change a
    // manifest between two builds.
    std::string Put(const std::string& relative, const std::string& bytes) {
        fs::path path = dir_.Path() / fs::path(relative);
        fs::create_directories(path.parent_path());
        WriteFileBytes(path.string(), bytes);
        return path.string();
    }
    std::string Path(const std::string& relative) const { return (dir_.Path() / fs::path(relative)).string(); }
    // Follows links, so a dangling link counts as absent. Tests that care about the link itself
    // ask fs::is_symlink.
    bool Exists(const std::string& relative) const { return fs::exists(dir_.Path() / fs::path(relative)); }
    // Every file below relative, as "a/b" paths, sorted.
    std::vector<std::string> Files(const std::string& relative = "") const {
        // Lists regular files only: an empty folder does not show, and a folder behind a link is
        // not walked into, while a link to a file counts as a file. The walk throws when the root
        // is missing, so a test that expects no folder at all asks Exists instead.
        std::vector<std::string> found;
        fs::path root = dir_.Path() / fs::path(relative);
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) found.push_back(entry.path().lexically_relative(root).generic_string());
        // The walk's order is unspecified. After sorting by bytes, capitals come before "[" and
        // "[" before small letters, and the expected lists in the tests are written in that order.
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    // Each Project has a folder of its own, so a loop that makes one per case starts from an empty
    // folder and can compare the complete list of files.
    TempDir dir_;
};

// By path object, so that names beyond the ANSI code page reach the file system whole.
void WriteAt(const fs::path& path, const std::string& bytes) {
    // Binary mode keeps the bytes as given; in text mode Windows would turn "\n" into "\r\n".
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write a test file");
}

// A file that cannot be opened reads as an empty text, so a comparison with the expected bytes
// fails instead of throwing.
std::string ReadAt(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts line ends, so a message counts as one line only if it is finished with "\n". The tests
// use it to prove that an error is a single line.
int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// Builds, verifies and extracts the same release at three compression levels and compares bytes,
// file list and dates. The files cover text with "\r\n", binary data of several sizes, nested
// folders, a name that starts with a bracket, an item with its own path, tag and date, a loose
// entry and the wizard picture.
TEST(UpdpackBuild, RoundTripGivesBackEveryFileByteForByteWithItsDate) {
    for (const char* level : {"0", "1", "9"}) {
        SCOPED_TRACE(std::string("level ") + level);
        Project p;
        // The map sorts its keys by bytes, the same order that Files gives, so the expected list
        // built from it further down needs no sorting of its own.
        std::map<std::string, std::string> carried = {
            {"ReadMe.txt", "Read me first.\r\n"},
            {"Bin/App.dll", Noise(300000, 1)},  // several 64 KiB pieces
            {"Bin/Deep/Data.bin", Noise(70000, 2)},
            {"[draft]Notes.txt", "a name that begins the way an entry tag does"},
        };
        for (const auto& [path, bytes] : carried) p.Put("files/" + path, bytes);
        // The seconds are even on purpose of the format: an MS-DOS time counts in steps of two
        // seconds, so an odd second could not come back unchanged.
        SetLocalWriteTime(p.Path("files/ReadMe.txt"), {2019, 6, 30, 14, 20, 10});
        SetLocalWriteTime(p.Path("files/Bin/App.dll"), {2001, 2, 3, 4, 5, 6});
        SetLocalWriteTime(p.Path("files/Bin/Deep/Data.bin"), {1975, 5, 5, 5, 5, 6});  // before MS-DOS dates
        SetLocalWriteTime(p.Path("files/[draft]Notes.txt"), {2050, 1, 2, 3, 4, 6});    // past them
        // Lies outside the folder item's tree, so it gets into the package only through its own
        // [[files]] item, under another name and with the date given there.
        p.Put("extra/help.cnt", "help contents");
        std::string picture = Bitmap(101, -247);  // top-down rows: a negative height
        p.Put("wizard.bmp", picture);
        p.Put("m.toml", std::string("bitmap = \"wizard.bmp\"\n") + kContent + R"(
[[files]]
folder = "files"

[[files]]
source = "extra/help.cnt"
path = 'Help\Help.cnt'
tag = "h"
date = 2022-12-24 18:30:00

[[files]]
path = 'Media/Intro.avi'
loose = true
)");
        ToolResult built = RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("Data.upd"), "--level", level});
        // ASSERT rather than EXPECT: without a package the checks that follow would only repeat
        // the failure. The error text is printed because the program ran in another process.
        ASSERT_EQ(built.exitCode, 0) << built.err;
        // A full package without its ExeName is told of; nothing else, and no progress bar
        // when stderr is not a terminal.
        EXPECT_EQ(built.err, "updpack: warning: the ExeName file 'Demo.exe' is not among the package's files: the "
                             "wizard takes a folder as an installation only when it holds it: check the spelling\n");
        // Four files from the folder, the help file and the loose entry make six. The wizard
        // picture is stored with the content and is not counted.
        EXPECT_TRUE(Contains(built.out, "6 file entries (1 loose)")) << built.out;

        ToolResult verified = RunUpdpack({"verify", p.Path("Data.upd")});
        EXPECT_EQ(verified.exitCode, 0) << verified.err;

        ToolResult extracted = RunUpdpack({"extract", p.Path("Data.upd"), p.Path("out")});
        ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
        // The manifest's 'Help\Help.cnt' comes out as a file in a folder Help. Its tag does not
        // become a part of the extracted path.
        carried["Help/Help.cnt"] = "help contents";
        carried["wizard.bmp"] = picture;  // the wizard picture beside the files
        std::vector<std::string> expected;
        for (const auto& [path, bytes] : carried) {
            EXPECT_EQ(ReadFileBytes(p.Path("out/" + path)), bytes) << path;
            expected.push_back(path);
        }
        EXPECT_EQ(p.Files("out"), expected) << "the loose entry has no bytes to extract";

        // The dates are text with the year first, so the comparisons with "2020" and "2044" below
        // also work as comparisons of time.
        EXPECT_EQ(LocalWriteTime(p.Path("out/ReadMe.txt")), "2019-06-30 14:20:10");
        EXPECT_EQ(LocalWriteTime(p.Path("out/Bin/App.dll")), "2001-02-03 04:05:06");
        EXPECT_EQ(LocalWriteTime(p.Path("out/Help/Help.cnt")), "2022-12-24 18:30:00");
        // Dates MS-DOS cannot hold travel as "no date": the files keep the time of writing.
        EXPECT_GT(LocalWriteTime(p.Path("out/Bin/Deep/Data.bin")), "2020");
        // The upper bound shows that the source's date of 2050 was not carried over, and the lower
        // one that the file was not given some early default date.
        EXPECT_LT(LocalWriteTime(p.Path("out/[draft]Notes.txt")), "2044");
        EXPECT_GT(LocalWriteTime(p.Path("out/[draft]Notes.txt")), "2020");
    }
}

// One entry for each kind of line that list can show: tagged and dated, bracketed name without a
// date, loose with a date, and a name beyond ASCII. The JSON form and the text form are checked
// against the same package.
TEST(UpdpackList, ShowsPathsTagsSizesDatesAndLooseEntries) {
    Project p;
    p.Put("a.txt", "AAAAA");
    p.Put("b.txt", "BB");
    p.Put("m.toml", std::string(kContent) + R"(
[[files]]
source = "a.txt"
path = 'Doc\A.txt'
tag = "x"
date = 2021-03-04 05:06:08

[[files]]
source = "b.txt"
path = '[old]B.txt'
date = -1

[[files]]
path = 'Media\Intro.avi'
loose = true
date = 2000-01-01 00:00:00

[[files]]
source = "a.txt"
path = "Café/Menu.txt"
date = 2043-12-31 23:59:59
)");
    ASSERT_EQ(RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("p.upd")}).exitCode, 0);

    ToolResult json = RunUpdpack({"list", p.Path("p.upd"), "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    Json entries = Json::parse(json.out).at("entries");
    ASSERT_EQ(entries.size(), 4u) << json.out;
    // The expected entries in manifest order. The last date was given as 23:59:59 and is shown as
    // 23:59:58, because the two-second steps round down: 59 / 2 is 29, and 29 * 2 is 58. The loose
    // entry has a date but size 0.
    struct Expected {
        const char* path;
        const char* tag;
        int64_t size;
        const char* date;
        bool loose;
    } expected[] = {
        {"Doc\\A.txt", "[x]", 5, "2021-03-04 05:06:08", false},
        {"[old]B.txt", "[]", 2, "-", false},  // an empty tag keeps the bracketed start of the name
        {"Media\\Intro.avi", "", 0, "2000-01-01 00:00:00", true},
        {"Caf\xC3\xA9\\Menu.txt", "", 5, "2043-12-31 23:59:58", false},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].path);
        const Json& e = entries[i];
        // Checks the member names and their order, so a renamed, missing, added or moved member
        // fails here.
        EXPECT_EQ(Keys(e), (std::vector<std::string>{"path", "tag", "size", "date", "loose"}));
        EXPECT_EQ(Text(e.at("path")), expected[i].path);
        EXPECT_EQ(Text(e.at("tag")), expected[i].tag);
        EXPECT_EQ(e.at("size").get<int64_t>(), expected[i].size);
        EXPECT_EQ(Text(e.at("date")), expected[i].date);
        EXPECT_EQ(e.at("loose").get<bool>(), expected[i].loose);
    }

    ToolResult text = RunUpdpack({"list", p.Path("p.upd")});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // The columns are fixed: the size, or the word "loose", right-aligned in 12 characters, then
    // the date in 19, with two blanks between the columns. A missing date is a "-" padded to the
    // full width, and an entry without a tag ends right after its path.
    EXPECT_TRUE(Contains(text.out, "           5  2021-03-04 05:06:08  Doc\\A.txt  [x]\n")) << text.out;
    EXPECT_TRUE(Contains(text.out, "           2  -                    [old]B.txt  []\n")) << text.out;
    EXPECT_TRUE(Contains(text.out, "       loose  2000-01-01 00:00:00  Media\\Intro.avi\n")) << text.out;
    // The sum is 5 + 2 + 5; the loose entry counts as an entry but adds no bytes.
    EXPECT_TRUE(Contains(text.out, "4 entries (1 loose), 12 bytes\n")) << text.out;
}

// File names found by walking a folder must pass through the package's code page and come back as
// the same names on disk. The test does this with a name that the default code page holds, and
// then with one that it lacks.
TEST(UpdpackBuild, FolderFileNamesBecomeTextsOfTheCodePage) {
    Project p;
    fs::create_directories(p.Path("files"));
    WriteAt(fs::path(p.Path("files")) / fs::path(u8"Caf\u00e9.txt"), "latin");
    p.Put("m.toml", std::string(kContent) + "\n[[files]]\nfolder = \"files\"\n");
    ToolResult built = RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("p.upd")});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    ToolResult list = RunUpdpack({"list", p.Path("p.upd"), "--json"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // C3 A9 is the UTF-8 form of the letter, since the JSON is decoded text and not the stored
    // bytes.
    EXPECT_EQ(Text(Json::parse(list.out).at("entries")[0].at("path")), "Caf\xC3\xA9.txt");
    ToolResult extracted = RunUpdpack({"extract", p.Path("p.upd"), p.Path("out")});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(ReadAt(fs::path(p.Path("out")) / fs::path(u8"Caf\u00e9.txt")), "latin");

    // A name beyond the code page is refused, not mangled; another code page holds it.
    WriteAt(fs::path(p.Path("files")) / fs::path(u8"\u65e5\u672c.txt"), "far east");
    // The folder now holds both names. One that cannot be stored stops the whole build; the file
    // is neither skipped nor renamed.
    ToolResult refused = RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("q.upd")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(Contains(refused.err, "the character \"\u65e5\" (U+65E5) is not in code page 1252")) << refused.err;
    // The same output name is used by the next build, so this also makes sure that what is
    // extracted later comes from that build.
    EXPECT_FALSE(p.Exists("q.upd"));
    // Code page 932 has no such letter, so this file would stop the build that follows.
    fs::remove(fs::path(p.Path("files")) / fs::path(u8"Caf\u00e9.txt"));
    ToolResult japanese = RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("q.upd"), "--codepage", "932"});
    ASSERT_EQ(japanese.exitCode, 0) << japanese.err;
    ASSERT_EQ(RunUpdpack({"extract", p.Path("q.upd"), p.Path("out932")}).exitCode, 0);
    EXPECT_EQ(ReadAt(fs::path(p.Path("out932")) / fs::path(u8"\u65e5\u672c.txt")), "far east");
}

// The texts as the package stores them (in its code page, loaded without decoding) and
// as list shows them (decoded with the code page the package names).
TEST(UpdpackBuild, WritesTextsInTheCodePageAndRecordsItWhenATextNeedsIt) {
    // Each case gives the texts twice: as UTF-8 in the manifest and as the bytes expected in the
    // package. The Shift-JIS path is the hardest one: both its characters end in the byte 0x5C,
    // which is also the backslash. The stored path holds three such bytes but only the middle one
    // separates a folder from a file, so code that splits by single bytes would find folders that
    // are not there.
    struct Case {
        const char* label;
        std::vector<std::string> codePageOption;
        std::string title;      // UTF-8, in the manifest
        std::string path;       // UTF-8, in the manifest
        std::string titleBytes; // in the package
        std::string pathBytes;
        const char* recorded;   // the content value CodePage; nullptr: none
    } cases[] = {
        {"Windows-1252 by default", {}, "Writer\u2122 \u2013 \u201cquoted\u201d", "Caf\u00e9.txt",
         "Writer\x99 \x96 \x93quoted\x94", "Caf\xE9.txt", "1252"},
        {"Polish", {"--codepage", "1250"}, "Aktualizacja \u201epakietu\u201d", "Za\u017c\u00f3\u0142\u0107.txt",
         "Aktualizacja \x84pakietu\x94", "Za\xBF\xF3\xB3\xE6.txt", "1250"},
        {"Cyrillic", {"--codepage", "1251"}, "\u041e\u0431\u043d\u043e\u0432\u043b\u0435\u043d\u0438\u0435",
         "\u041f\u0440\u0438\u0432\u0435\u0442.txt", "\xCE\xE1\xED\xEE\xE2\xEB\xE5\xED\xE8\xE5", "\xCF\xF0\xE8\xE2\xE5\xF2.txt",
         "1251"},
        {"Shift-JIS: a trail byte 0x5C", {"--codepage", "932"}, "Update", "\u8868\\\u30bd.txt", "Update",
         "\x95\x5C\\\x83\x5C.txt", "932"},
        {"ASCII only: nothing to record", {"--codepage", "1251"}, "Update", "plain.txt", "Update", "plain.txt", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Project p;
        p.Put("a.txt", "a");
        std::string manifest = kContent;
        // Swaps the title in place; 11 is the length of "Demo Update".
        manifest.replace(manifest.find("Demo Update"), 11, c.title);
        // Single quotes make a TOML literal string, in which the backslash of the Shift-JIS path
        // stays a backslash.
        p.Put("m.toml", manifest + "\n[[files]]\nsource = \"a.txt\"\npath = '" + c.path + "'\n");
        std::vector<std::string> args = {"build", p.Path("m.toml"), "-o", p.Path("p.upd")};
        args.insert(args.end(), c.codePageOption.begin(), c.codePageOption.end());
        ToolResult built = RunUpdpack(args);
        ASSERT_EQ(built.exitCode, 0) << built.err;

        package::LoadResult raw = package::LoadPackage(p.Path("p.upd"));
        // Loaded through the library and not through updpack, so that the stored bytes can be
        // compared before a code page is applied to them.
        ASSERT_TRUE(raw.root) << raw.failure;
        EXPECT_EQ(raw.root->GetContentValue("Title"), c.titleBytes);
        EXPECT_EQ(package::FileEntry(*raw.root, 0).Name, c.pathBytes);
        // Null when the package names no code page. That is expected for the last case, whose
        // texts are pure ASCII although --codepage was given.
        const package::TUpdObject* recorded = raw.root->FindChild("Content")->FindChild("CodePage");
        // "(none)" stands for a missing value on both sides, so that a null pointer is never
        // turned into a string and a mismatch prints readably.
        EXPECT_EQ(recorded ? recorded->Value : "(none)", c.recorded ? c.recorded : "(none)");

        ToolResult list = RunUpdpack({"list", p.Path("p.upd"), "--json"});
        ASSERT_EQ(list.exitCode, 0) << list.err;
        EXPECT_EQ(Text(Json::parse(list.out).at("entries")[0].at("path")), c.path);
        ToolResult verified = RunUpdpack({"verify", p.Path("p.upd")});
        EXPECT_EQ(verified.exitCode, 0) << verified.err;
        // The title appears in the output of verify in parentheses and must be UTF-8 there, which
        // shows that verify decodes with the recorded code page as list does.
        EXPECT_TRUE(Contains(verified.out, "(" + c.title + ",")) << verified.out;
    }
}

// A bad value is an error of the command line, so the exit code is 2, where a build that fails
// gives 1. The values include a word, numbers outside the range and numbers that look plausible
// but are refused as well. The message has to name the option.
TEST(UpdpackBuild, CodePageOptionTakesOnlyCodePagesThatCanHoldPackageTexts) {
    Project p;
    p.Put("m.toml", kContent);
    for (const char* codePage : {"abc", "0", "70000", "1200", "37", "12345"}) {
        SCOPED_TRACE(codePage);
        ToolResult r = RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("p.upd"), "--codepage", codePage});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_TRUE(Contains(r.err, "--codepage")) << r.err;
        EXPECT_FALSE(p.Exists("p.upd"));
    }
}

#ifndef _WIN32
// A real release folder holds more than plain files. A link to a file inside the folder
// is packed as that file's bytes; one leading outside is refused, naming it, unless the
// maker allows it; links that lead nowhere or to a folder, pipes and sockets are skipped
// and listed in the summary; names that are not UTF-8 are shown as Latin-1 text.
TEST(UpdpackBuild, FolderWalkPacksLinksInsideRefusesLinksOutsideAndListsTheRest) {
    Project p;
    p.Put("files/plain.txt", "plain");
    p.Put("files/sub/target.txt", "inner target");
    p.Put("outside/secret.txt", "outside bytes");
    // A relative target is resolved from the link's own folder, so this one leads to
    // files/sub/target.txt. The next link reaches the same file by an absolute path: what counts
    // is where a link ends and not how it is written.
    fs::create_symlink("sub/target.txt", p.Path("files/inner-link.txt"));
    fs::create_symlink(p.Path("files/sub/target.txt"), p.Path("files/absolute-inner-link.txt"));
    // From files/ this leads up and into the sibling folder outside/, the one link here that
    // leaves the packed folder for an existing file.
    fs::create_symlink("../outside/secret.txt", p.Path("files/outer-link.txt"));
    fs::create_symlink("nowhere.txt", p.Path("files/dangling.txt"));
    fs::create_directory_symlink("sub", p.Path("files/folder-link"));
    ASSERT_EQ(::mkfifo(p.Path("files/pipe\xE9").c_str(), 0600), 0);  // a Latin-1 name: not UTF-8
    const std::string socketPath = p.Path("files/sock");
    // Binding a Unix socket to a path creates an entry of type socket in the folder, and closing
    // the descriptor does not remove it. The walk therefore meets a real socket file.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address has a small fixed buffer for the path. Requiring less than its size leaves room
    // for the final zero, which the copy below includes.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    p.Put("m.toml", std::string(kContent) + "\n[[files]]\nfolder = \"files\"\n");

    ToolResult refused = RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("a.upd")});
    EXPECT_EQ(refused.exitCode, 1);
    // The message gives the resolved target, so the expected text is made with canonical as well;
    // the scratch folder may itself be reached through a link.
    EXPECT_TRUE(Contains(refused.err, "outer-link.txt' is a link to '" + fs::canonical(p.Path("outside/secret.txt")).string() +
                                          "', outside the folder"))
        << refused.err;
    EXPECT_TRUE(Contains(refused.err, "(--follow-outside-links packs it)")) << refused.err;
    EXPECT_FALSE(p.Exists("a.upd"));

    // The option lifts the refusal for the outer link only. The dangling link, the folder link,
    // the pipe and the socket are still left out, and they do not make the build fail.
    ToolResult built = RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("a.upd"), "--follow-outside-links"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    // The pipe's name holds the single byte E9, which is not valid UTF-8; the summary shows it as
    // the two bytes C3 A9.
    for (const char* skipped : {"dangling.txt': a dangling symbolic link", "folder-link': a symbolic link to a folder",
                                "pipe\xC3\xA9': a FIFO", "sock': a socket"})
        EXPECT_TRUE(Contains(built.out, skipped)) << skipped << " in:\n" << built.out;
    // The four items are the ones checked in the loop above. Links that were packed as files are
    // not among them.
    EXPECT_TRUE(Contains(built.out, "4 items in the folders not packed")) << built.out;
    EXPECT_FALSE(Contains(built.out, "\xE9'")) << "no raw Latin-1 byte in the summary";

    ToolResult extracted = RunUpdpack({"extract", p.Path("a.upd"), p.Path("out")});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    // The target appears once under sub/ and again under the names of the two links to it. Nothing
    // appears under folder-link, since a link to a folder is not walked into.
    EXPECT_EQ(p.Files("out"), (std::vector<std::string>{"absolute-inner-link.txt", "inner-link.txt", "outer-link.txt",
                                                         "plain.txt", "sub/target.txt"}));
    EXPECT_EQ(ReadFileBytes(p.Path("out/inner-link.txt")), "inner target");
    EXPECT_EQ(ReadFileBytes(p.Path("out/absolute-inner-link.txt")), "inner target");
    EXPECT_EQ(ReadFileBytes(p.Path("out/outer-link.txt")), "outside bytes");

    // Without the link outside, the build needs no option.
    fs::remove(p.Path("files/outer-link.txt"));
    // The remaining special items are only skipped, so a build without --follow-outside-links
    // succeeds as soon as no link leads outside.
    ToolResult inside = RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("b.upd")});
    EXPECT_EQ(inside.exitCode, 0) << inside.err;

    // A file whose name is not UTF-8 cannot become a package text; the message shows it.
    p.Put("files/caf\xE9.txt", "latin");
    // Unlike the pipe, this is a plain file that would have to be packed. Skipping it would lose
    // data silently, so the build fails.
    ToolResult latin = RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("c.upd")});
    EXPECT_EQ(latin.exitCode, 1);
    EXPECT_TRUE(Contains(latin.err, "caf\xC3\xA9.txt'")) << latin.err;
    // The UTF-8 form C3 A9 does not contain the byte E9, so this finds the raw name and nothing
    // else.
    EXPECT_FALSE(Contains(latin.err, "caf\xE9")) << "no raw Latin-1 byte in the message";
    // Closing the descriptor left the socket's entry in the folder; it is removed by name.
    fs::remove(socketPath);
}
#endif

// An empty file of a release folder travels as one: apart from the entries with data,
// where a program that does not know it skips it and never takes a file of that name
// from beside itself, and back as a file of zero bytes with its date.
TEST(UpdpackBuild, CarriesEmptyFilesAsEmptyFilesNeverAsLooseEntries) {
    // Two empty files should survive as empty files, and a third one is replaced by an item with
    // bytes. The loose entry is there for contrast: it too has no bytes, but it must not come back
    // as a file.
    Project p;
    p.Put("files/App.exe", "program");
    p.Put("files/Log/none.txt", "");
    p.Put("files/[draft].txt", "");
    p.Put("files/Config.ini", "");  // replaced by the item below: no empty file comes back after it
    p.Put("Config.ini", "bytes=1");
    // A date is set on one of the empty files, so the test can show that it is kept even though
    // there is no data to go with it.
    SetLocalWriteTime(p.Path("files/Log/none.txt"), {2019, 6, 30, 14, 20, 10});
    p.Put("m.toml", std::string(kContent) + R"(
[[files]]
folder = "files"

[[files]]
source = "Config.ini"
path = 'Config.ini'

[[files]]
path = 'Media\Intro.avi'
loose = true
)");
    ToolResult built = RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("Data.upd")});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    // Five entries: App.exe and Config.ini with 7 bytes each, the loose entry, and the two empty
    // files. The empty Config.ini from the folder is gone, because the later item has the same
    // destination.
    EXPECT_TRUE(Contains(built.out, "5 file entries (1 loose, 2 empty) with 14 bytes")) << built.out;

    // The tree: the empty files in "EmptyFiles" only, none loose.
    package::LoadResult raw = package::LoadPackage(p.Path("Data.upd"));
    ASSERT_TRUE(raw.root) << raw.failure;
    // The children of the two nodes are collected separately, so that an entry in the wrong node
    // fails the comparison below.
    std::vector<std::string> files, empty;
    for (const auto& child : raw.root->GetFilesNode()->Children) files.push_back(child->Name);
    ASSERT_NE(raw.root->GetEmptyFilesNode(), nullptr);
    for (const auto& child : raw.root->GetEmptyFilesNode()->Children) {
        empty.push_back(child->Name);
        // No data object is what a loose entry looks like too. The node the entry sits in is what
        // tells the two apart.
        EXPECT_EQ(child->Data, nullptr) << child->Name;
    }
    EXPECT_EQ(files, (std::vector<std::string>{"App.exe", "Config.ini", "Media\\Intro.avi"}));
    // The name that begins with a bracket is stored behind an empty tag "[]". Without it "[draft]"
    // would be read as the entry's tag, and the file would come back as ".txt".
    EXPECT_EQ(empty, (std::vector<std::string>{"Log\\none.txt", "[][draft].txt"}));

    ToolResult list = RunUpdpack({"list", p.Path("Data.upd")});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // An empty file is listed with size 0, where a loose entry has the word "loose" in the same
    // column.
    EXPECT_TRUE(Contains(list.out, "           0  2019-06-30 14:20:10  Log\\none.txt\n")) << list.out;
    EXPECT_TRUE(Contains(list.out, "5 entries (1 loose), 14 bytes\n")) << list.out;
    ToolResult verified = RunUpdpack({"verify", p.Path("Data.upd")});
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    EXPECT_TRUE(Contains(verified.out, "5 file entries, 1 loose")) << verified.out;

    ToolResult extracted = RunUpdpack({"extract", p.Path("Data.upd"), p.Path("out")});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    // Four files for five entries: the loose one gives nothing on disk.
    EXPECT_EQ(p.Files("out"), (std::vector<std::string>{"App.exe", "Config.ini", "Log/none.txt", "[draft].txt"}));
    EXPECT_EQ(ReadFileBytes(p.Path("out/Config.ini")), "bytes=1");
    EXPECT_EQ(ReadFileBytes(p.Path("out/Log/none.txt")), "");
    EXPECT_EQ(LocalWriteTime(p.Path("out/Log/none.txt")), "2019-06-30 14:20:10");

    // An empty file equals an empty file: diff finds none changed, --since leaves them out.
    ToolResult diff = RunUpdpack({"diff", p.Path("Data.upd"), p.Path("out"), "--json"});
    // Exit code 1 means that differences were found. The extracted folder lacks the loose entry,
    // so the comparison cannot be equal.
    ASSERT_EQ(diff.exitCode, 1) << diff.err;  // the loose entry is only in the package
    const Json compared = Json::parse(diff.out);
    EXPECT_TRUE(compared.at("changed").empty()) << diff.out;
    // The text searched is JSON, in which a backslash is written twice; the literal here doubles
    // each of those once more.
    EXPECT_TRUE(Contains(compared.at("unchanged").dump(), "Log\\\\none.txt")) << diff.out;
    ToolResult since = RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("Delta.upd"), "--since", p.Path("Data.upd")});
    ASSERT_EQ(since.exitCode, 0) << since.err;
    // App.exe, Config.ini and the two empty files match the base: 7 + 7 + 0 + 0 bytes. The loose
    // entry is not counted as kept out.
    EXPECT_TRUE(Contains(since.out, "4 files (14 bytes) kept out")) << since.out;
}

// A release folder as makers have it: debug symbols and a repository left out by
// patterns, a settings file installed only where it is missing.
TEST(UpdpackBuild, ExcludePatternsLeaveFilesOutAndKeepPatternsTagThem) {
    // The patterns are tried on names that differ from them in case, in depth and in the kind of
    // separator. Next to them stand one pattern that matches nothing and a single file with an
    // explicit keep tag.
    Project p;
    p.Put("files/App.exe", "program");
    p.Put("files/App.pdb", "symbols");
    p.Put("files/Plugins/Spell.PDB", "symbols");
    p.Put("files/.git/config", "[core]");
    p.Put("files/Plugins/.git/HEAD", "ref");
    p.Put("files/Settings/User.ini", "user=1");
    p.Put("files/Settings/Defaults.ini", "user=0");
    p.Put("files/Settings/Empty.ini", "");
#ifndef _WIN32
    // Never looked at: a link out of the folder in an excluded one does not refuse the build.
    p.Put("outside/secret.txt", "outside");
    // Leads from files/.git two levels up and into outside/. Without the exclusion this link would
    // make the build fail, as the folder walk test shows.
    fs::create_symlink("../../outside/secret.txt", p.Path("files/.git/link"));
#endif
    // The patterns are matched against paths inside the source folder. The 'Product' given as path
    // is put in front of the destinations and does not appear in the patterns.
    p.Put("m.toml", std::string(kContent) + R"(
[[files]]
folder = "files"
path = 'Product'
exclude = ["*.pdb", "**/.git/**", "*.tmp"]
keep = ['Settings\User.ini', "settings/empty.INI"]

[[files]]
source = "files/Settings/Defaults.ini"
path = 'Defaults.ini'
tag = "keep"
)");
    ToolResult built = RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("Data.upd")});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    // App.pdb at the top and Spell.PDB inside Plugins: a pattern without a separator matches at
    // any depth, and letter case does not matter.
    EXPECT_TRUE(Contains(built.out, "2 items excluded by '*.pdb' ([[files]] item 1)\n")) << built.out;
#ifndef _WIN32
    EXPECT_TRUE(Contains(built.out, "3 items excluded by '**/.git/**' ([[files]] item 1)\n")) << built.out;
#else
    // No link was made on this platform, so one item fewer is excluded.
    EXPECT_TRUE(Contains(built.out, "2 items excluded by '**/.git/**' ([[files]] item 1)\n")) << built.out;
#endif
    // A pattern without a match is a warning and not an error, because a release folder may well
    // have no temporary files.
    EXPECT_TRUE(Contains(built.err, "warning: [[files]] item 1: the exclude pattern '*.tmp' matches no file in")) << built.err;
    // The one other line is the warning that the package does not carry its ExeName.
    EXPECT_EQ(Lines(built.err), 2) << built.err;
    EXPECT_TRUE(Contains(built.err, "the ExeName file 'Demo.exe' is not among the package's files")) << built.err;

    ToolResult list = RunUpdpack({"list", p.Path("Data.upd"), "--json"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    const Json listed = Json::parse(list.out);
    std::vector<std::string> entries;
    for (const Json& e : listed.at("entries")) entries.push_back(Text(e.at("tag")) + Text(e.at("path")));
    // The entries with data come first, in order of the items, and Empty.ini comes last because
    // empty files are kept in a node of their own. The pattern "settings/empty.INI" matched it in
    // spite of the other case, and 'Settings\User.ini' matched although the pattern has a
    // backslash.
    EXPECT_EQ(entries, (std::vector<std::string>{"Product\\App.exe", "Product\\Settings\\Defaults.ini",
                                                 "[keep]Product\\Settings\\User.ini", "[keep]Defaults.ini",
                                                 "[keep]Product\\Settings\\Empty.ini"}));

    // A keep pattern that matches nothing is most likely a typo.
    p.Put("m.toml", std::string(kContent) +
                        "\n[[files]]\nfolder = \"files\"\nexclude = [\".git\"]\nkeep = ['Setings/User.ini']\n");
    // The folder "Settings" is misspelt with one "t" in the pattern. The build still succeeds, so
    // the warning is the only sign that User.ini was not tagged.
    ToolResult typo = RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("Typo.upd")});
    ASSERT_EQ(typo.exitCode, 0) << typo.err;
    EXPECT_TRUE(Contains(typo.err, "the keep pattern 'Setings/User.ini' matches no file")) << typo.err;
#ifndef _WIN32
    // Takes away the link that leads out of the folder.
    fs::remove(p.Path("files/.git/link"));
#endif
}

TEST(UpdpackDump, KnownManifestGivesKnownTree) {
    // Pins the whole tree that a small manifest gives: names, values, order of the children, sizes
    // and digests. A change in how packages are written shows up here even if reading and writing
    // still agree with each other.
    Project p;
    p.Put("abc.txt", "abc");
    p.Put("pic.bmp", "BMabc");
    // The content keys in a jumbled order: the package stores them in a fixed one.
    p.Put("m.toml", R"(bitmap = "pic.bmp"
[content]
DefaultPath = 'C:\Program Files\Demo'
PatchLevel = "3"
Version = "2.1"
RegPath = "InstallPath"
RegRoot = 'Software\Demo'
ExeName = "Demo.exe"
Title = "Démo \"Update\""
Product = "Demo"
ProductType = 100
Required = 'Help\Demo.hlp;'

[[files]]
source = "abc.txt"
path = 'Dir\abc.txt'
tag = "x"
date = 2000-01-01 00:00:00

[[files]]
path = "Later.txt"
loose = true
date = 2043-12-31 23:59:58
)");
    ASSERT_EQ(RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("p.upd")}).exitCode, 0);
    ToolResult dump = RunUpdpack({"dump", p.Path("p.upd"), "--json"});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    Json root = Json::parse(dump.out);

    // Checks one node of the dump: the member names with their order, the texts and the number of
    // children. The data member is checked by the caller, as it is null for some nodes and an
    // object for others.
    auto expectNode = [](const Json& node, const std::string& name, const std::string& value, size_t children) {
        EXPECT_EQ(Keys(node), (std::vector<std::string>{"name", "value", "data", "children"}));
        EXPECT_EQ(Text(node.at("name")), name);
        EXPECT_EQ(Text(node.at("value")), value) << name;
        EXPECT_EQ(node.at("children").size(), children) << name;
    };
    // Content and Files. There is no third child for empty files, because this manifest has none.
    expectNode(root, "", "", 2);
    EXPECT_TRUE(root.at("data").is_null());

    const Json& content = root.at("children")[0];
    // Eleven text values and the bitmap. The CodePage value is not in the manifest; the build adds
    // it because of the letter in the title.
    expectNode(content, "Content", "", 12);
    std::pair<const char*, const char*> values[] = {
        {"ProductType", "100"},        {"Product", "Demo"},         {"Title", "D\xC3\xA9mo \"Update\""},
        {"ExeName", "Demo.exe"},       {"RegRoot", "Software\\Demo"}, {"RegPath", "InstallPath"},
        {"Version", "2.1"},            {"PatchLevel", "3"},         {"Required", "Help\\Demo.hlp;"},
        {"DefaultPath", "C:\\Program Files\\Demo"}, {"CodePage", "1252"},  // "é" needs a code page
    };
    // Compares by position: the manifest gives these keys in another order, and the package must
    // still have them in the order of the table above.
    for (size_t i = 0; i < 11; ++i) {
        expectNode(content.at("children")[i], values[i].first, values[i].second, 0);
        EXPECT_TRUE(content.at("children")[i].at("data").is_null());
    }
    const Json& bitmap = content.at("children")[11];
    expectNode(bitmap, "Bitmap", "", 0);
    // The dump gives the size and a digest in place of the bytes, so a large file does not swell
    // the output. The five bytes are "BMabc".
    EXPECT_EQ(bitmap.at("data").at("size").get<int64_t>(), 5);
    EXPECT_EQ(Text(bitmap.at("data").at("sha256")), "f020f268fa43e71decbaea78f162eb978d3e730ebbb3e77ccb0bd9c074fc0172");

    const Json& files = root.at("children")[1];
    expectNode(files, "Files", "", 2);
    EXPECT_TRUE(files.at("data").is_null());
    // The value is the date in MS-DOS form. For 2000-01-01 the date word is (20 << 9) + (1 << 5) +
    // 1 = 10273, with years counted from 1980. It goes in the upper 16 bits and the time, here 0,
    // in the lower: 10273 * 65536 = 673251328.
    expectNode(files.at("children")[0], "[x]Dir\\abc.txt", "673251328", 0);
    EXPECT_EQ(files.at("children")[0].at("data").at("size").get<int64_t>(), 3);
    // The known SHA-256 of "abc", so the digest is checked against the standard and not against
    // updpack's own result.
    EXPECT_EQ(Text(files.at("children")[0].at("data").at("sha256")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The last date that fits: year 63 after 1980, month 12 and day 31 give 32671, and 23:59:58
    // gives (23 << 11) + (59 << 5) + 29 = 49021. Together that is 32671 * 65536 + 49021 =
    // 2141175677. One year more would set the sign bit of a 32-bit integer.
    expectNode(files.at("children")[1], "Later.txt", "2141175677", 0);
    EXPECT_TRUE(files.at("children")[1].at("data").is_null());
}

// A package that names no code page is read as Windows-1252; the JSON itself is ASCII.
TEST(UpdpackDump, ShowsEveryTextByteOfAHandMadeTreeAsItsCharacter) {
    // Two parallel strings: the bytes to put into the package and the characters they should read
    // as. Both skip the same codes, so position n in one belongs to position n in the other.
    std::string every;
    std::u16string characters;
    for (int c = 1; c < 256; ++c) {
        if (c >= 0x10 && c <= 0x1F) continue;  // bytes no package text can hold
        every.push_back(static_cast<char>(c));
        // Only 0x80 to 0x9F need the table; elsewhere the byte and the character have the same
        // number. The byte 0x80 is looked up at index 0 and becomes U+20AC, while 0xE9 simply
        // becomes U+00E9.
        characters.push_back(c >= 0x80 && c <= 0x9F ? kCp1252C1[c - 0x80] : static_cast<char16_t>(c));
    }
    Project p;
    // The package is made by the test's own builder, because updpack would refuse to write such
    // names. The same text serves as name and as value, and the entry gets a child node to show
    // that the dump goes below the entries.
    p.Put("p.upd", PackageBytes(PackageDesc(ValidContentValues(), {{every, every, "x", {{"grandchild", "", "", {}}}}})));
    // No --json here, and the output is still parsed as JSON below: it is what dump writes without
    // the option too.
    ToolResult dump = RunUpdpack({"dump", p.Path("p.upd")});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    // Lets through line feeds and printable ASCII. A byte above 0x7F fails whether char is signed,
    // where it is negative, or unsigned, where it is too large.
    for (char c : dump.out) EXPECT_TRUE(c >= 0x0A && c < 0x7F) << static_cast<int>(c);
    Json root = Json::parse(dump.out);
    // The second child of the root is Files, and its first child is the entry with the long name.
    const Json& entry = root.at("children")[1].at("children")[0];
    const std::string expected = base::Utf8(characters);
    EXPECT_EQ(Text(entry.at("name")), expected);
    EXPECT_EQ(Text(entry.at("value")), expected);
    EXPECT_EQ(Text(entry.at("children")[0].at("name")), "grandchild");
}

// One table for the errors a manifest can hold. Every case must end the same way: exit code 1, a
// single line that starts with the program's name and says what is wrong, and a folder left just
// as it was.
TEST(UpdpackBuild, RefusesBadManifestsWithOneLineAndLeavesNoFile) {
    struct Case {
        const char* label;
        std::string manifest;
        const char* message;
    };
    // Replaces one piece of the standard content. If the piece is not found, replace throws, so a
    // case cannot silently test an unchanged manifest.
    auto content = [](const std::string& from, const std::string& to) {
        std::string text = kContent;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Adds one [[files]] item made of the given lines. A case that needs two items opens the
    // second one itself inside the lines.
    auto file = [](const std::string& lines) { return std::string(kContent) + "\n[[files]]\n" + lines + "\n"; };
    // The messages are fragments, enough to show that the intended check fired and not another.
    // With "Titel" for "Title", for instance, the unknown key is reported although Title is now
    // missing too. In the case with "bin\new.exe" in double quotes, TOML reads \n as a line feed,
    // so the message shows the path with \x0A, which points the maker to the wrong kind of quotes.
    const Case cases[] = {
        {"missing source file", file("source = \"nothere.txt\"\npath = 'a.txt'"), "nothere.txt' does not exist"},
        {"missing source folder", file("folder = \"nothere\""), "nothere' does not exist"},
        {"loose source missing", file("source = \"nothere.txt\"\npath = 'a.txt'\nloose = true"), "does not exist"},
        {"missing Title", content("Title = \"Demo Update\"\n", ""), "'Title' is missing"},
        {"missing ProductType", content("ProductType = 0\n", ""), "'ProductType' is missing"},
        {"empty ExeName", content("ExeName = \"Demo.exe\"", "ExeName = \"\""), "'ExeName' is empty"},
        {"product type 16", content("ProductType = 0", "ProductType = 16"), "product type '16' is out of range"},
        {"product type -1", content("ProductType = 0", "ProductType = -1"), "out of range"},
        {"product type word", content("ProductType = 0", "ProductType = \"seven\""), "out of range"},
        {"product type trailing blank", content("ProductType = 0", "ProductType = \"7 \""), "out of range"},
        {"absolute path", file("source = \"ok.txt\"\npath = '\\Windows\\evil.dll'"), "leads outside"},
        {"drive path", file("source = \"ok.txt\"\npath = 'C:evil.dll'"), "leads outside"},
        {"colon in path", file("source = \"ok.txt\"\npath = 'a.txt:stream'"), "leads outside"},
        {"parent path", file("source = \"ok.txt\"\npath = '..\\evil.dll'"), "leads outside"},
        {"parent inside path", file("source = \"ok.txt\"\npath = 'a/../../evil.dll'"), "leads outside"},
        {"parent with dots", file("source = \"ok.txt\"\npath = 'a\\...\\evil.dll'"), "leads outside"},
        {"empty path", file("source = \"ok.txt\"\npath = ''"), "is empty"},
        {"folder path", file("source = \"ok.txt\"\npath = 'Dir\\'"), "names a folder"},
        {"the run's backup folder", file("source = \"ok.txt\"\npath = '.Update-Backup\\x.dll'"),
         "where the wizard keeps the backup of its runs"},
        {"control character in path", file("source = \"ok.txt\"\npath = \"a\\u0007.txt\""), "control character"},
        {"loose unsafe path", file("path = '..\\x.avi'\nloose = true"), "leads outside"},
        {"no path", file("source = \"ok.txt\""), "'path'"},
        {"no kind", file("path = 'a.txt'"), "give 'folder', 'source' or 'loose = true'"},
        {"folder and source", file("folder = \"dir\"\nsource = \"ok.txt\""), "a folder item takes no 'source'"},
        {"beyond the code page", content("Title = \"Demo Update\"", "Title = \"Demo \u017c\""),
         "[content] Title: the character \"\u017c\" (U+017C) is not in code page 1252"},
        {"beyond the code page in a path", file("source = \"ok.txt\"\npath = '\u65e5.txt'"), "U+65E5"},
        {"control byte in a value", content("Title = \"Demo Update\"", "Title = \"123456789\\u0011\""),
         "[content] Title: the value '123456789\\x11' holds a control character"},
        {"TOML escape in a double-quoted path", content("ExeName = \"Demo.exe\"", "ExeName = \"bin\\new.exe\""),
         "[content] ExeName: the value 'bin\\x0Aew.exe' holds a control character"},
        {"Required without a last \";\"", content("PatchLevel = \"7\"", "PatchLevel = \"7\"\nRequired = 'a.dll;b.dll '"),
         "the last item 'b.dll ' has no \";\" after it, so the wizard would never test it; end every item with \";\": "
         "Required = \"a.dll;b.dll;\""},
        {"tag with bracket", file("source = \"ok.txt\"\npath = 'a.txt'\ntag = \"a]b\""), "cannot hold \"]\""},
        {"syntax error", "[content]\nTitle = \n", "m.toml:2:"},
        {"unknown content key", content("Title = ", "Titel = "), "unknown content key"},
        {"unknown file key", file("source = \"ok.txt\"\npath = 'a.txt'\ndestination = 'b'"), "unknown key 'destination'"},
        {"unknown top-level key", std::string("level = 9\n") + kContent, "unknown key 'level'"},
        {"an empty wizard picture", std::string("bitmap = \"empty.txt\"\n") + kContent, "empty.txt' is empty"},
        {"exclude on a single file", file("source = \"ok.txt\"\npath = 'a.txt'\nexclude = [\"*.pdb\"]"),
         "'exclude' is for folder items only"},
        {"keep on a single file", file("source = \"ok.txt\"\npath = 'a.txt'\nkeep = [\"*\"]"),
         "a single file takes tag = \"keep\""},
        {"exclude that is no list", file("folder = \"dir\"\nexclude = \"*.pdb\""), "must be a list of patterns"},
        {"a pattern with an empty component", file("folder = \"dir\"\nexclude = ['sub//x']"),
         "exclude: the pattern 'sub//x' has an empty component"},
        {"keep beside another tag", file("folder = \"dir\"\ntag = \"x\"\nkeep = [\"*.txt\"]"), "an entry has one tag"},
        {"bitmap that is no BMP", std::string("bitmap = \"ok.txt\"\n") + kContent, "not a Windows bitmap"},
        {"missing bitmap", std::string("bitmap = \"nothere.bmp\"\n") + kContent, "does not exist"},
        {"date before 1980", file("source = \"ok.txt\"\npath = 'a.txt'\ndate = 1979-12-31 23:59:58"), "1980 to 2043"},
        {"date from 2044", file("source = \"ok.txt\"\npath = 'a.txt'\ndate = 2044-01-01"), "1980 to 2043"},
        {"date with a zone", file("source = \"ok.txt\"\npath = 'a.txt'\ndate = 2020-01-01T00:00:00Z"), "local date-time"},
        {"float value", content("Version = \"1.1\"", "Version = 1.1"), "must be a string or an integer"},
        {"a file where another entry needs a folder",
         file("source = \"ok.txt\"\npath = 'Bin'\n[[files]]\nsource = \"ok.txt\"\npath = 'bin\\App.dll'\ntag = \"t\""),
         "the file entries \"Bin\" and \"[t]bin\\App.dll\" cannot both be installed"},
        {"a name longer than Windows allows", file("source = \"ok.txt\"\npath = '" + std::string(256, 'n') + "'"),
         "has a component of 256 UTF-16 units, more than the 255"},
        {"a path longer than the writer handles",
         file("source = \"ok.txt\"\npath = '" + [] {
             // 130 components of 250 letters and a separator, then one letter more: 130 * 251 + 1
             // = 32631. Each component stays under the limit of 255 for a single name, so it must
             // be the total length that is refused.
             std::string path;
             for (int i = 0; i < 130; ++i) path += std::string(250, 'p') + "\\";
             return path + "x";
         }() + "'"),
         "is 32631 UTF-16 units long; an entry path may be at most 32507"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Project p;
        // The files that the cases refer to. They exist with proper contents, so a case about a
        // path or a key cannot fail merely because its source is missing.
        p.Put("ok.txt", "fine");
        p.Put("empty.txt", "");
        p.Put("dir/full.txt", "full");
        p.Put("dir/sub/empty.dat", "");
        p.Put("m.toml", c.manifest);
        // Taken after the inputs are written and compared after the run.
        std::vector<std::string> before = p.Files();
        ToolResult r = RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("Data.upd")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_TRUE(r.err.starts_with("updpack: ")) << r.err;
        // One line, even where a single mistake might be noticed by more than one check.
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_EQ(p.Files(), before) << "no package and no scratch file may be left";
    }
}

// Failures that come from the file system and not from the manifest's text: a manifest that is not
// there, an output name taken by a folder, and an output folder whose name is taken by a file.
TEST(UpdpackBuild, MissingManifestAndUnwritableOutputFailCleanly) {
    Project p;
    p.Put("m.toml", std::string(kContent) + "\n[[files]]\npath = 'Demo.exe'\nloose = true\n");
    fs::create_directories(p.Path("taken"));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"build", p.Path("nothere.toml"), "-o", p.Path("Data.upd")}, "cannot read the manifest"},
        {{"build", p.Path("m.toml"), "-o", p.Path("taken")}, "taken"},  // a folder holds the name
        {{"build", p.Path("m.toml"), "-o", p.Path("m.toml/Data.upd")}, "m.toml"},  // a file holds the folder's
    };
    for (const Case& c : cases) {
        ToolResult r = RunUpdpack(c.args);
        // The fourth argument is the output path; it serves as the label of the case.
        EXPECT_EQ(r.exitCode, 1) << c.args[3];
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
    }
    // Lists files only, so the folder "taken" does not show. What is tested is that no package and
    // no scratch file was left.
    EXPECT_EQ(p.Files(), std::vector<std::string>{"m.toml"});
}

// A package is replaced only by a finished one. The old file here is not even a package, which
// shows that the build does not read or judge it but just leaves it alone.
TEST(UpdpackBuild, FailedBuildLeavesThePreviousPackageAlone) {
    Project p;
    p.Put("Data.upd", "the previous package");
    p.Put("m.toml", std::string(kContent) + "\n[[files]]\nsource = \"nothere.txt\"\npath = 'a.txt'\n");
    ToolResult r = RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("Data.upd")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadFileBytes(p.Path("Data.upd")), "the previous package");

    // A good build replaces it.
    p.Put("m.toml", kContent);
    // The content alone makes a valid package: having no file entries brings a warning, and the
    // exit code stays 0.
    ASSERT_EQ(RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("Data.upd")}).exitCode, 0);
    EXPECT_EQ(RunUpdpack({"verify", p.Path("Data.upd")}).exitCode, 0);
    // No scratch file is left beside the new package, neither by the failed build nor by the good
    // one.
    EXPECT_EQ(p.Files(), (std::vector<std::string>{"Data.upd", "m.toml"}));
}

TEST(UpdpackBuild, RefusesAFileOverTwoGibibytesBeforeReadingIt) {
    Project p;
    p.Put("huge.bin", "");
    // 1 << 31 is 2147483648, one byte more than the limit of 2 GiB - 1, so this tests the exact
    // border. The shift is done in uintmax_t because the result does not fit a signed 32-bit int.
    fs::resize_file(p.Path("huge.bin"), uintmax_t{1} << 31);  // sparse: no disk space taken
    p.Put("m.toml", std::string(kContent) + "\n[[files]]\nsource = \"huge.bin\"\npath = 'huge.bin'\n");
    ToolResult r = RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("Data.upd")});
    EXPECT_EQ(r.exitCode, 1);
    // Both the real size and the limit must be in the message, so the maker sees how far the file
    // is over it.
    EXPECT_TRUE(Contains(r.err, "2147483648 bytes")) << r.err;
    EXPECT_TRUE(Contains(r.err, "2 GiB - 1")) << r.err;
    EXPECT_FALSE(p.Exists("Data.upd"));
}

#ifdef _WIN32
// A source that exists but cannot be opened. The locked file is the second item, so the failure
// comes after a first item that was in order, and the previous package must still be untouched.
TEST(UpdpackBuild, SourceLockedByAnotherProcessLeavesNoPartialPackage) {
    Project p;
    p.Put("first.txt", Noise(200000, 4));
    p.Put("locked.txt", "held open with no sharing");
    p.Put("Data.upd", "the previous package");
    p.Put("m.toml", std::string(kContent) +
                        "\n[[files]]\nsource = \"first.txt\"\npath = 'first.txt'\n"
                        "\n[[files]]\nsource = \"locked.txt\"\npath = 'locked.txt'\n");
    // A share mode of 0 denies other processes every access while the handle is open, so updpack's
    // attempt to read the file fails.
    HANDLE lock = CreateFileA(p.Path("locked.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    ToolResult r = RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("Data.upd")});
    // Closed before the checks, since a failed check must not leave the file locked.
    CloseHandle(lock);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "locked.txt")) << r.err;
    EXPECT_EQ(ReadFileBytes(p.Path("Data.upd")), "the previous package");
    EXPECT_EQ(p.Files(), (std::vector<std::string>{"Data.upd", "first.txt", "locked.txt", "m.toml"}));
}
#else
// With stderr on a terminal the progress bar is drawn, which the other tests never see because
// their output goes to files. Both streams arrive mixed in out, so that is also what gets printed
// when a step fails.
TEST(UpdpackBuild, DrawsProgressOnATerminal) {
    Project p;
    // 1 << 20 bytes are exactly 1 MiB, hence the "1.0 MiB of 1.0 MiB" expected below.
    p.Put("files/big.bin", Noise(1 << 20, 5));
    p.Put("m.toml", std::string(kContent) + "\n[[files]]\nfolder = \"files\"\n");
    ToolResult built = RunUpdpackOnTerminal({"build", p.Path("m.toml"), "-o", p.Path("p.upd")});
    ASSERT_EQ(built.exitCode, 0) << built.out;
    // The bar goes back to the start of the line with a lone "\r", which the runner leaves in the
    // text. The final state is full and closed by a line feed, so later output starts on a fresh
    // line.
    EXPECT_TRUE(Contains(built.out, "\rbuild 100% [##############################] 1.0 MiB of 1.0 MiB\n")) << built.out;
    ToolResult extracted = RunUpdpackOnTerminal({"extract", p.Path("p.upd"), p.Path("out")});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.out;
    EXPECT_TRUE(Contains(extracted.out, "\rextract 100% [")) << extracted.out;
    EXPECT_EQ(ReadFileBytes(p.Path("out/big.bin")), ReadFileBytes(p.Path("files/big.bin")));
}
#endif

// Damaged and foreign files are given to each command that reads a package. The reason must be the
// same whichever command meets the file, while the exit code follows the command.
TEST(UpdpackInspect, EveryCommandRefusesWhatCannotBeLoadedAndSaysWhy) {
    Project p;
    std::string good = PackageBytes(PackageDesc(ValidContentValues(), {{"a.txt", "", Noise(100000, 6), {}}}));
    // A valid zlib header followed by noise: it passes the first check and fails in the compressed
    // data. The seed is fixed, so the noise fails in the same way on each run and the exact zlib
    // message can be expected.
    p.Put("garbage.upd", "\x78\x9C" + Noise(5000, 7));
    p.Put("empty.upd", "");
    // Half of a package whose entry holds 100000 bytes of noise. Noise does not shrink, so the cut
    // falls inside that data.
    p.Put("cut.upd", good.substr(0, good.size() / 2));
    // Flips one bit in the last byte. A zlib stream ends with a checksum, so the data unpacks as
    // before and only the check at the end fails.
    p.Put("trailer.upd", good.substr(0, good.size() - 1) + std::string(1, static_cast<char>(good.back() ^ 1)));
    p.Put("raw.upd", RecordBytes().Text("").Text("").Int32(0).Int32(0).Bytes());  // a tree, but not zlib
    // What is plainly not a package is named for what it is; the rest gets the reader's reason.
    const struct {
        const char* name;
        std::string reason;  // what the message says after the package's name
    } cases[] = {
        {"missing.upd", "Cannot open file '" + p.Path("missing.upd") + "'"},
        {"garbage.upd", "zlib: invalid block type"},
        {"empty.upd", "it is an empty file, not a package"},
        {"cut.upd", "data length 100000 at decompressed offset "},
        {"trailer.upd", "zlib: incorrect data check"},
        {"raw.upd", "it is not a package: it does not start with a zlib header"},
    };
    p.Put("good.upd", good);
    p.Put("a.txt", "a");
    p.Put("m.toml", std::string(kContent) + "\n[[files]]\nsource = \"a.txt\"\npath = 'a.txt'\n");
    for (const auto& c : cases) {
        const std::string path = p.Path(c.name);
        // The commands with their exit codes. For diff a failure is 2, since 1 already means that
        // the two sides differ.
        std::vector<std::pair<std::vector<std::string>, int>> commands = {
            {{"list", path}, 1},
            {{"list", path, "--json"}, 1},
            {{"dump", path, "--json"}, 1},
            {{"extract", path, p.Path("out")}, 1},
            {{"verify", path}, 1},
        };
        // diff and --since also take a folder, so a missing name is "neither" there (see SinceRefuses...).
        if (p.Exists(c.name)) {
            commands.push_back({{"diff", path, p.Path("good.upd")}, 2});
            commands.push_back({{"diff", p.Path("good.upd"), path, "--json"}, 2});
            // The package is only the base here, and the manifest itself is in order, so the
            // failure comes from loading the base.
            commands.push_back({{"build", p.Path("m.toml"), "-o", p.Path("out.upd"), "--since", path}, 1});
        }
        for (const auto& [args, exitCode] : commands) {
            SCOPED_TRACE(args[0] + " " + c.name);
            ToolResult r = RunUpdpack(args);
            EXPECT_EQ(r.exitCode, exitCode);
            const std::string head = "updpack: cannot load package '" + p.Path(c.name) + "': ";
            // Compares the start of the message only as far as the reason goes; for the file cut
            // in half the offset that follows is left open.
            EXPECT_EQ(r.err.substr(0, head.size() + c.reason.size()), head + c.reason) << r.err;
            EXPECT_EQ(Lines(r.err), 1) << r.err;
            // Nothing on stdout, so a script that reads the output of list --json never gets half
            // a document.
            EXPECT_EQ(r.out, "");
        }
    }
    // A package that cannot be loaded does not even cause the output folder to be made.
    EXPECT_FALSE(p.Exists("out"));
    EXPECT_FALSE(p.Exists("out.upd"));
}

TEST(UpdpackVerify, SaysWhyTheWizardWouldRefuse) {
    // Returns the valid content with one value changed. The key must be among the standard ones,
    // as nothing is added; for other keys the cases use ContentValuesWith.
    auto with = [](const std::string& key, const std::string& value) {
        auto content = ValidContentValues();
        for (auto& [k, v] : content)
            if (k == key) v = value;
        return content;
    };
    // The trees are made by the test's builder, since updpack build would refuse most of them. The
    // first cases must be accepted: "$64" is hexadecimal for 6 * 16 + 4 = 100, a valid product
    // type, whereas 99 is refused. A title of a single blank is not empty. The refused entries
    // cover names that Windows treats specially, with a tag, a folder or an extension around them,
    // and names that the wizard needs for itself.
    struct Case {
        const char* label;
        NodeDesc tree;
        int exitCode;
        const char* message;
    } cases[] = {
        {"accepted", PackageDesc(ValidContentValues(), {{"a.txt", "", "x", {}}}), 0, ""},
        {"hex product type", PackageDesc(with("ProductType", "$64"), {}), 0, ""},
        {"single blank title", PackageDesc(with("Title", " "), {}), 0, ""},
        {"product type 99", PackageDesc(with("ProductType", "99"), {}), 1, "ProductType"},
        {"empty version", PackageDesc(with("Version", ""), {}), 1, "\"Version\" is missing or empty"},
        {"no content", NodeDesc{"", "", "", {{"Files", "", "", {}}}}, 1, "ProductType"},
        {"unsafe entry", PackageDesc(ValidContentValues(), {{"[t]..\\evil.dll", "", "x", {}}}), 1,
         "outside the installation folder"},
        {"device", PackageDesc(ValidContentValues(), {{"[t]Bin\\nul.dll", "", "x", {}}}), 1,
         "the file entry \"[t]Bin\\nul.dll\" has the component \"nul.dll\", which Windows opens as the device NUL"},
        {"port", PackageDesc(ValidContentValues(), {{"COM1", "", "x", {}}}), 1, "\"COM1\" has the component"},
        {"console", PackageDesc(ValidContentValues(), {{"CONOUT$", "", "x", {}}}), 1, "device CONOUT$"},
        {"printer with extension", PackageDesc(ValidContentValues(), {{"LPT1.txt", "", "x", {}}}), 1, "device LPT1"},
        {"trailing dot", PackageDesc(ValidContentValues(), {{"a.txt.", "", "x", {}}}), 1,
         "\"a.txt.\" has the component \"a.txt.\" ending in a dot"},
        {"forward slash", PackageDesc(ValidContentValues(), {{"Bin/a.dll", "", "x", {}}}), 1,
         "\"Bin/a.dll\" holds a \"/\""},
        {"wildcard", PackageDesc(ValidContentValues(), {{"a*.dll", "", "x", {}}}), 1, "holds a \"*\""},
        {"escape character", PackageDesc(ValidContentValues(), {{"a\x1b[2J.txt", "", "x", {}}}), 1,
         "\"a\\x1B[2J.txt\" holds the control character 0x1B"},
        {"a file where another entry needs a folder",
         PackageDesc(ValidContentValues(), {{"A\\b.txt", "", "x", {}}, {"[t]a", "", "x", {}}}), 1,
         "the file entries \"[t]a\" and \"A\\b.txt\" cannot both be installed: the first is a file where the "
         "second needs a folder of that name"},
        {"a name longer than Windows allows", PackageDesc(ValidContentValues(), {{std::string(300, 'n'), "", "x", {}}}),
         1, "has a component of 300 UTF-16 units"},
        {"the run's backup folder", PackageDesc(ValidContentValues(), {{".UPDATE-BACKUP\\x", "", "x", {}}}), 1,
         "the file entry \".UPDATE-BACKUP\\x\" lies in the folder \".UPDATE-BACKUP\", where the wizard keeps the backup"},
        {"a run's temporary file", PackageDesc(ValidContentValues(), {{"Bin\\~upd0123456789ABCDEF-2.tmp", "", "x", {}}}), 1,
         "a name of the wizard's own temporary files"},
        {"a Remove path in the backup folder", PackageDesc(ContentValuesWith({{"Remove", ".update-backup\\x;"}}), {}), 1,
         "the content value \"Remove\" names \".update-backup\\x\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Project p;
        // A new Project for each case, so the package has the same name each time without meeting
        // an older one.
        p.Put("p.upd", PackageBytes(c.tree));
        ToolResult r = RunUpdpack({"verify", p.Path("p.upd")});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(Contains(r.out, "accepts")) << r.out;
        } else {
            EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
            EXPECT_EQ(Lines(r.err), 1) << r.err;
            // The raw escape byte must not be in the message, even when the entry's name holds
            // one; the case with that name expects it as \x1B.
            EXPECT_FALSE(Contains(r.err, "\x1b")) << "no escape sequence reaches the terminal";
        }
    }
}

// The paths cover leaving the folder with and without a tag, absolute and drive paths, a tag with
// no name after it, device names, a blank at the end and a character Windows forbids.
TEST(UpdpackExtract, RefusesUnsafePathsBeforeWritingAnything) {
    for (const char* unsafe : {"..\\evil.txt", "[t]..\\evil.txt", "\\evil.txt", "C:evil.txt", "a/../../evil.txt", "[x]",
                               "NUL", "sub\\com1.txt", "a.txt ", "x|y.txt"}) {
        SCOPED_TRACE(unsafe);
        Project p;
        // The harmless entry comes first. If extract checked and wrote entry by entry, good.txt
        // would be on disk by the time the second one is refused.
        p.Put("p.upd", PackageBytes(PackageDesc(ValidContentValues(),
                                                {{"good.txt", "", "good", {}}, {unsafe, "", "evil", {}}})));
        ToolResult r = RunUpdpack({"extract", p.Path("p.upd"), p.Path("out/inner")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(Contains(r.err, "refusing the entry")) << r.err;
        // The package itself is the only file, so neither good.txt nor something outside the
        // output folder was written.
        EXPECT_EQ(p.Files(), std::vector<std::string>{"p.upd"});
    }
}

// Of the two entries only the second meets an existing file. Since new.txt comes first in the
// package, its absence after the refusal shows that the whole list is checked before the writing
// starts.
TEST(UpdpackExtract, RefusesToReplaceWhatIsThereUnlessForced) {
    Project p;
    p.Put("p.upd", PackageBytes(PackageDesc(ValidContentValues(), {{"new.txt", "", "new", {}},
                                                                    {"Sub\\old.txt", "", "replacement", {}}})));
    p.Put("out/Sub/old.txt", "old");
    ToolResult refused = RunUpdpack({"extract", p.Path("p.upd"), p.Path("out")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(Contains(refused.err, "old.txt' exists already (--force replaces it)")) << refused.err;
    EXPECT_EQ(p.Files("out"), std::vector<std::string>{"Sub/old.txt"}) << "refused before anything is written";
    EXPECT_EQ(ReadFileBytes(p.Path("out/Sub/old.txt")), "old");

    // The same call with --force replaces the old file and writes the new one beside it.
    ToolResult forced = RunUpdpack({"extract", p.Path("p.upd"), p.Path("out"), "--force"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(ReadFileBytes(p.Path("out/Sub/old.txt")), "replacement");
    EXPECT_EQ(ReadFileBytes(p.Path("out/new.txt")), "new");
}

#ifndef _WIN32
// Links planted in the target folder lead nowhere: a link is neither written through nor
// walked into, with or without --force (which replaces a link to a file by a file).
TEST(UpdpackExtract, NeverFollowsALinkInTheTargetFolder) {
    // Three links wait in the output folder: one to an existing file, one to a name that does not
    // exist yet, and one to a folder. If one of them were followed, a file in outside/ would be
    // changed or created.
    Project p;
    p.Put("p.upd", PackageBytes(PackageDesc(ValidContentValues(), {{"a.txt", "", "package a", {}},
                                                                    {"dangling.txt", "", "package d", {}}})));
    // The entry below Sub is in a package of its own, because it is refused even with --force and
    // would otherwise stop the run that replaces the other links.
    p.Put("p2.upd", PackageBytes(PackageDesc(ValidContentValues(), {{"Sub\\b.txt", "", "package b", {}}})));
    p.Put("outside/victim.txt", "victim");
    fs::create_directories(p.Path("out"));
    fs::create_symlink(p.Path("outside/victim.txt"), p.Path("out/a.txt"));
    fs::create_symlink(p.Path("outside/created.txt"), p.Path("out/dangling.txt"));
    fs::create_directory_symlink(p.Path("outside"), p.Path("out/Sub"));

    // Without --force the link counts as something that exists already, just like a plain file.
    ToolResult plain = RunUpdpack({"extract", p.Path("p.upd"), p.Path("out")});
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_TRUE(Contains(plain.err, "a.txt' exists already")) << plain.err;

    ToolResult forced = RunUpdpack({"extract", p.Path("p.upd"), p.Path("out"), "--force"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    // The link is gone and a real file has its place. Checking the content alone would not do, as
    // reading goes through a link as well.
    EXPECT_FALSE(fs::is_symlink(p.Path("out/a.txt")));
    EXPECT_EQ(ReadFileBytes(p.Path("out/a.txt")), "package a");
    EXPECT_EQ(ReadFileBytes(p.Path("out/dangling.txt")), "package d");

    // The empty text stands for a run without the option; it is not passed on, because an empty
    // argument would change the command line.
    for (const char* force : {"", "--force"}) {
        SCOPED_TRACE(force);
        std::vector<std::string> args = {"extract", p.Path("p2.upd"), p.Path("out")};
        if (*force) args.push_back(force);
        ToolResult through = RunUpdpack(args);
        // A link that stands where a folder is needed is an error in both runs; --force replaces
        // links only where a file is to be written.
        EXPECT_EQ(through.exitCode, 1);
        EXPECT_TRUE(Contains(through.err, "Sub': it is a symbolic link")) << through.err;
    }
    // created.txt is missing from this list, so the dangling link was not used to create its
    // target.
    EXPECT_EQ(p.Files("outside"), std::vector<std::string>{"victim.txt"});
    EXPECT_EQ(ReadFileBytes(p.Path("outside/victim.txt")), "victim");
}
#endif

#ifdef _WIN32
// The same planted links under Wine (made on the Unix side; Wine follows them as Windows
// follows a junction): every folder and file extract opens is checked where it really
// lies, and one outside the target folder stops it before a byte goes through.
TEST(UpdpackExtract, RefusesAFolderOrFileThatLeadsOutsideTheTargetFolder) {
    Project p;
    p.Put("p.upd", PackageBytes(PackageDesc(ValidContentValues(), {{"a.txt", "", "package a", {}}})));
    p.Put("p2.upd", PackageBytes(PackageDesc(ValidContentValues(), {{"Sub\\b.txt", "", "package b", {}}})));
    p.Put("outside/victim.txt", "victim");
    fs::create_directories(p.Path("out"));
    // Single quotes around the paths protect them from the Unix shell. The first link stands in
    // place of a file and the second in place of a folder.
    ASSERT_TRUE(RunUnixShell("ln -s '" + UnixPath(p.Path("outside/victim.txt")) + "' '" + UnixPath(p.Path("out/a.txt")) +
                             "' && ln -s '" + UnixPath(p.Path("outside")) + "' '" + UnixPath(p.Path("out/Sub")) + "'"));
    // Here --force does not help for the file either: the link is refused, while on other systems
    // it is replaced.
    const std::vector<std::vector<std::string>> runs = {
        {"extract", p.Path("p.upd"), p.Path("out"), "--force"},
        {"extract", p.Path("p2.upd"), p.Path("out")},
        {"extract", p.Path("p2.upd"), p.Path("out"), "--force"},
    };
    for (const std::vector<std::string>& run : runs) {
        ToolResult refused = RunUpdpack(run);
        // The package and the number of arguments name the run in a failure message; the number
        // tells the runs with and without --force apart.
        EXPECT_EQ(refused.exitCode, 1) << run[1] << " " << run.size();
        EXPECT_TRUE(Contains(refused.err, "leads outside the output folder")) << refused.err;
    }
    EXPECT_EQ(p.Files("outside"), std::vector<std::string>{"victim.txt"});
    EXPECT_EQ(ReadFileBytes(p.Path("outside/victim.txt")), "victim");
    // The links were made on the Unix side and are removed there too, which takes away the links
    // and leaves their targets.
    ASSERT_TRUE(RunUnixShell("rm '" + UnixPath(p.Path("out/a.txt")) + "' '" + UnixPath(p.Path("out/Sub")) + "'"));
}
#endif

// Texts from a package reach the terminal with their control characters shown, never
// as escape sequences.
TEST(UpdpackInspect, ListAndVerifyShowControlCharactersEscaped) {
    // The title gets an escape sequence and a bell character. In the second package the entry has
    // escapes both in its tag and in its name. Neither command may refuse these packages here, so
    // the output is what protects the terminal.
    auto content = ValidContentValues();
    for (auto& [key, value] : content)
        if (key == "Title") value = "Demo\x1b]0;owned\x07 Update";
    Project p;
    p.Put("ok.upd", PackageBytes(PackageDesc(content, {{"a.txt", "", "x", {}}})));
    p.Put("bad.upd", PackageBytes(PackageDesc(ValidContentValues(), {{"[\x1b[1m]red\x1b[31m.txt", "", "x", {}}})));

    ToolResult verified = RunUpdpack({"verify", p.Path("ok.upd")});
    ASSERT_EQ(verified.exitCode, 0) << verified.err;
    EXPECT_TRUE(Contains(verified.out, "(Demo\\x1B]0;owned\\x07 Update,")) << verified.out;

    ToolResult listed = RunUpdpack({"list", p.Path("bad.upd")});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // The tag ends at the first "]", so it is the escape sequence "[1m" with its escape character,
    // and the rest is the name. Both are shown with \x1B in their own columns.
    EXPECT_TRUE(Contains(listed.out, "red\\x1B[31m.txt  [\\x1B[1m]")) << listed.out;
    // Looks for the raw bytes in both outputs, since the escaped form could be present in addition
    // to them.
    for (const ToolResult* r : {&verified, &listed})
        EXPECT_EQ(r->out.find_first_of("\x1b\x07"), std::string::npos) << r->out;
#ifndef _WIN32
    // Windows-1252 leaves 0x9D undefined: it reads as U+009D, the C1 control that starts
    // an operating system command as ESC ] does.
    p.Put("c1.upd", PackageBytes(PackageDesc(ValidContentValues(), {{"a\x9d" "2J.txt", "", "x", {}}})));
    // The byte is shown as \x9D, so the C1 controls are escaped as well as those below 0x20.
    ToolResult c1 = RunUpdpack({"list", p.Path("c1.upd")});
    EXPECT_TRUE(Contains(c1.out, "a\\x9D2J.txt")) << c1.out;
#endif
}

TEST(UpdpackExtract, SkipsWhatTheWizardSkipsAndLeavesBadDatesAlone) {
    Project p;
    // A hand-made list of odd entries: no name, no data, dates that are a word, a negative number
    // or an impossible month, and a name that occurs twice. For month13.txt the date word is
    // 0x01A1 = 417: shifted right by 5 it gives 13 for the month, the low five bits give day 1,
    // and the year is 1980.
    p.Put("p.upd", PackageBytes(PackageDesc(ValidContentValues(), {
        {"", "", "no name: ignored", {}},
        {"loose.txt", "673251328", "", {}},
        {"dated.txt", "673251328", "dated", {}},
        {"[t]Sub\\tagged.txt", "", "tagged", {}},
        {"word.txt", "abc", "word", {}},
        {"negative.txt", "-5", "negative", {}},
        {"month13.txt", std::to_string(0x01A10000), "month 13", {}},
        {"twice.txt", "", "first", {}},
        {"twice.txt", "", "second", {}},
    })));
    ToolResult r = RunUpdpack({"extract", p.Path("p.upd"), p.Path("out")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Six files from nine entries: the nameless and the loose one give no file, and the two
    // entries called twice.txt share one.
    EXPECT_EQ(p.Files("out"), (std::vector<std::string>{"Sub/tagged.txt", "dated.txt", "month13.txt",
                                                        "negative.txt", "twice.txt", "word.txt"}));
    EXPECT_EQ(ReadFileBytes(p.Path("out/Sub/tagged.txt")), "tagged");
    EXPECT_EQ(ReadFileBytes(p.Path("out/twice.txt")), "second");  // the later entry wins, as in the wizard
    EXPECT_EQ(LocalWriteTime(p.Path("out/dated.txt")), "2000-01-01 00:00:00");
    // A date that cannot be read is no error. The file is written and keeps the time of writing,
    // which is later than 2020.
    for (const char* name : {"word.txt", "negative.txt", "month13.txt"})
        EXPECT_GT(LocalWriteTime(p.Path(std::string("out/") + name)), "2020") << name;

    ToolResult list = RunUpdpack({"list", p.Path("p.upd"), "--json"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    Json entries = Json::parse(list.out).at("entries");
    // Nine entries less the nameless one. Unlike extract, list shows both entries named twice.txt.
    ASSERT_EQ(entries.size(), 8u) << "the entry without a name is not listed";
    EXPECT_TRUE(entries[0].at("loose").get<bool>());
    // Entries 3, 4 and 5 are word.txt, negative.txt and month13.txt. Their dates show as "-", the
    // same as for an entry that has none.
    EXPECT_EQ(Text(entries[3].at("date")), "-");
    EXPECT_EQ(Text(entries[4].at("date")), "-");
    EXPECT_EQ(Text(entries[5].at("date")), "-");
}

// Errors in the command line are told apart from errors in the work by exit code 2, and the usage
// text follows on stderr. None of the files named here is made by the test, so a run that accepted
// its arguments and went on to read them would end with 1 instead.
TEST(UpdpackUsage, MalformedCommandLinesExitWithTwo) {
    // The lines cover a missing command or argument, one argument too many, values out of range,
    // options that do not belong to the command, options that exclude each other, and the "=" form
    // with an empty value or for an option that takes none.
    std::vector<std::vector<std::string>> lines = {
        {},
        {"frobnicate"},
        {"build", "m.toml"},
        {"build", "m.toml", "-o"},
        {"build", "m.toml", "-o", "x.upd", "--level", "10"},
        {"build", "m.toml", "-o", "x.upd", "--level", "-1"},
        {"build", "m.toml", "-o", "x.upd", "--level", "9x"},
        {"build", "a.toml", "b.toml", "-o", "x.upd"},
        {"list"},
        {"list", "a.upd", "--bogus"},
        {"dump", "a.upd", "b.upd"},
        {"extract", "a.upd"},
        {"verify", "a.upd", "--json"},
        {"build", "m.toml", "-o", "x.upd", "--threads", "0"},
        {"build", "m.toml", "-o", "x.upd", "--threads=two"},
        {"build", "m.toml", "-o", "x.upd", "--threads", "2", "--single-stream"},
        {"build", "m.toml", "-o", "x.upd", "--single-stream=yes"},
        {"build", "m.toml", "--output="},
        {"list", "a.upd", "--json=1"},
    };
    for (const auto& args : lines) {
        ToolResult r = RunUpdpack(args);
        // Joins the arguments for the failure message, since the cases have no labels.
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(r.exitCode, 2) << shown;
        EXPECT_TRUE(Contains(r.err, "usage: updpack build")) << shown << r.err;
    }
    // Asked for, the same usage text goes to stdout and the exit code is 0.
    ToolResult help = RunUpdpack({"--help"});
    EXPECT_EQ(help.exitCode, 0) << "help asked for is no error";
    EXPECT_TRUE(help.out.starts_with("usage: updpack build")) << help.out;
}

// The wizard's folder test, run by the maker on a real installation: the typo in ExeName
// or Required that would fail on every PC shows here, each missing file named.
TEST(UpdpackVerify, RunsTheFolderTestOnARealInstallation) {
    Project p;
    // The blank after the first ";" belongs to the list and not to the name: the second file must
    // be found as Help\Demo.hlp.
    p.Put("p.upd", PackageBytes(PackageDesc(ContentValuesWith({{"Required", "Lib\\core.dll; Help\\Demo.hlp;"}}),
                                            {{"a.txt", "", "x", {}}})));
    p.Put("good/Demo.exe", "MZ");
    p.Put("good/Lib/core.dll", "dll");
    p.Put("good/Help/Demo.hlp", "help");
    // This folder has one of the two Required files and lacks the ExeName, so two files must be
    // reported and one must not.
    p.Put("partial/Lib/core.dll", "dll");
    const struct {
        const char* folder;
        int exitCode;
        std::vector<std::string> said;  // in the output (0) or the errors (1)
    } cases[] = {
        {"good", 0, {"the wizard takes this folder as an installation of Demo Product"}},
        {"partial", 1, {"has no file 'Demo.exe' (the package's ExeName)", "has no file 'Help\\Demo.hlp' (the package's Required)",
                        "the wizard would refuse"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        ToolResult r = RunUpdpack({"verify", p.Path("p.upd"), "--installation", p.Path(c.folder)});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // What is said goes to stdout when the folder is accepted and to stderr when it is
        // refused, so the exit code picks the stream to search.
        for (const std::string& said : c.said) EXPECT_TRUE(Contains(c.exitCode ? r.err : r.out, said)) << r.out << r.err;
        EXPECT_FALSE(Contains(r.err, "core.dll")) << "a file that is there is not named";
    }
    // A folder that does not exist is a failed test with exit code 1; the command line as such is
    // correct.
    EXPECT_EQ(RunUpdpack({"verify", p.Path("p.upd"), "--installation", p.Path("nowhere")}).exitCode, 1);
}

TEST(UpdpackVerify, SaysWhatAFileThatIsNoPackageLooksLike) {
    // Makers may give the wrong file by mistake, so the message says what the file seems to be.
    // Each sample has just the beginning that marks its kind, followed by noise where the rest
    // does not matter.
    Project p;
    p.Put("m.toml", kContent);
    p.Put("notes.txt", "just some notes\r\nabout the update\r\n");
    p.Put("pic.bmp", Bitmap(101, 247));
    p.Put("setup.exe", "MZ\x90" + Noise(300, 8));
    // The length is given so that the constructor takes exactly the four bytes of the signature.
    p.Put("a.zip", std::string("PK\x03\x04", 4) + Noise(100, 9));
    p.Put("a.gz", "\x1F\x8B\x08" + Noise(100, 10));
    p.Put("one.bin", std::string(1, '\x01'));
    fs::create_directories(p.Path("folder"));
    const std::pair<const char*, const char*> cases[] = {
        {"m.toml", "it is a TOML manifest, not a package; build it with updpack build"},
        {"notes.txt", "it is a text file, not a package"},
        {"pic.bmp", "it is a Windows bitmap (.bmp), not a package"},
        {"setup.exe", "it is a Windows program or library, not a package"},
        {"a.zip", "it is a ZIP archive, not a package"},
        {"a.gz", "it is a gzip file, not a package (a package is a zlib stream)"},
        {"one.bin", "it is a file of one byte, too short for a package"},
        {"folder", "it is a folder, not a package file"},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        ToolResult r = RunUpdpack({"verify", p.Path(name)});
        EXPECT_EQ(r.exitCode, 1);
        // Compares the entire stderr, so the message is exactly one line with nothing after it.
        EXPECT_EQ(r.err, "updpack: cannot load package '" + p.Path(name) + "': " + message + "\n");
    }
}

// Warnings are for manifests that build but probably do not do what was meant. Each case says
// which warning is expected, or that there is none, and the package must come out valid in both
// situations.
TEST(UpdpackBuild, WarnsOfWhatTheWizardWouldTakeOtherwiseThanMeant) {
    struct Case {
        const char* label;
        std::string manifest;
        std::string warning;  // empty: no warning
        // The number of lines on stderr, which shows that no other warning came along. Only the
        // manifest without file entries expects two.
        int lines = 1;
    };
    // The product's exe, as a full package carries it.
    const std::string exe = "\n[[files]]\npath = 'Demo.exe'\nloose = true\n";
    // A manifest tail that causes no warning by itself: the ExeName is there as a loose entry, and
    // there is one ordinary file. Cases add to it what should be warned of.
    std::string one = exe + "\n[[files]]\nsource = \"a.txt\"\npath = 'A.txt'\n";
    std::string required = kContent;
    // Goes in front of PatchLevel, which keeps it inside the [content] table.
    required.insert(required.find("PatchLevel"), "Required = 'Lib\\core.dll; Help\\Demo.hlp;'\n");
    // Names are compared without regard to case, as Windows does: DEMO.EXE satisfies Demo.exe, and
    // help\demo.HLP satisfies its Required item, so the misspelt core.dl alone is reported. Two
    // entries with exactly the same path are taken as a deliberate replacement, while paths that
    // differ only in case bring a warning, even if one of them has a tag.
    const Case cases[] = {
        {"no file entries", kContent,
         "the package has no file entries: it installs nothing but the patch level\n", 2},
        {"ExeName not carried", std::string(kContent) + "\n[[files]]\nsource = \"a.txt\"\npath = 'A.txt'\n",
         "the ExeName file 'Demo.exe' is not among the package's files: the wizard takes a folder as an "
         "installation only when it holds it: check the spelling\n"},
        {"ExeName carried in another letter case", std::string(kContent) +
             "\n[[files]]\nsource = \"a.txt\"\npath = 'DEMO.EXE'\n", ""},
        {"a Required item misspelt", required + one +
             "\n[[files]]\nsource = \"a.txt\"\npath = 'Lib\\core.dl'\n"
             "\n[[files]]\nsource = \"a.txt\"\npath = 'help\\demo.HLP'\n",
         "the Required file 'Lib\\core.dll' is not among the package's files"},
        {"every Required item carried", required + one +
             "\n[[files]]\nsource = \"a.txt\"\npath = 'Lib\\Core.dll'\n"
             "\n[[files]]\nsource = \"a.txt\"\npath = 'Help\\Demo.hlp'\n", ""},
        {"case twins", std::string(kContent) + one + "\n[[files]]\nsource = \"a.txt\"\npath = 'a.TXT'\n",
         "the destinations 'A.txt' and 'a.TXT' differ only in letter case: Windows sees one file, "
         "and the later entry replaces the earlier\n"},
        {"case twins in Latin-1, one tagged", std::string(kContent) + one +
             "\n[[files]]\nsource = \"a.txt\"\npath = '\u00c9t\u00e9.txt'\n"
             "\n[[files]]\nsource = \"a.txt\"\npath = '\u00e9T\u00c9.txt'\ntag = \"x\"\n",
         "' differ only in letter case"},  // the names in the console's own code page
        {"the same path twice is no case twin", std::string(kContent) + one + one, ""},
        {"picture too small", "bitmap = \"small.bmp\"\n" + std::string(kContent) + one,
         "the wizard picture '" "SMALL" "' is 100 x 247 pixels; the wizard shows it at 101 x 247 "
         "and stretches any other size\n"},
        {"picture of the right size", "bitmap = \"right.bmp\"\n" + std::string(kContent) + one, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Project p;
        p.Put("a.txt", "a");
        p.Put("small.bmp", Bitmap(100, 247));
        p.Put("right.bmp", Bitmap(101, 247));
        p.Put("m.toml", c.manifest);
        ToolResult r = RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("Data.upd")});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::string warning = c.warning;
        // The warning contains the full path of the picture, which is known only now that the
        // scratch folder exists. SMALL marks the place where it goes.
        if (size_t at = warning.find("SMALL"); at != std::string::npos) warning.replace(at, 5, p.Path("small.bmp"));
        if (warning.empty()) {
            // No warning means that stderr is completely empty.
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_TRUE(r.err.starts_with("updpack: warning: ")) << r.err;
            EXPECT_TRUE(Contains(r.err, warning)) << r.err;
            EXPECT_EQ(Lines(r.err), c.lines) << r.err;
        }
        EXPECT_EQ(RunUpdpack({"verify", p.Path("Data.upd")}).exitCode, 0) << "a warning still builds the package";
    }
}

// The output's parent folders are made at two levels. The list of files below out also shows that
// no scratch file stayed in the new folder.
TEST(UpdpackBuild, CreatesAMissingOutputFolder) {
    Project p;
    p.Put("a.txt", "a");
    p.Put("m.toml", std::string(kContent) + "\n[[files]]\nsource = \"a.txt\"\npath = 'a.txt'\n");
    ToolResult r = RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("out/deeper/Data.upd")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(p.Files("out"), std::vector<std::string>{"deeper/Data.upd"}) << "no scratch file left";
    EXPECT_EQ(RunUpdpack({"verify", p.Path("out/deeper/Data.upd")}).exitCode, 0);
}

// The number of threads may change the speed but not the package. The builds use different thread
// counts and both ways to write an option's value, and their packages are compared byte by byte.
TEST(UpdpackBuild, SameBytesOnEveryThreadCountAndEveryFormOfTheOptions) {
    Project p;
    p.Put("files/big.bin", Noise(700000, 11));
    std::string text;
    // Repeats 977 different lines until 900000 bytes are reached. It compresses well, in contrast
    // to the noise in the other file, so both kinds of data are covered.
    for (int i = 0; text.size() < 900000; ++i) text += "line " + std::to_string(i % 977) + " of the manual\n";
    p.Put("files/manual.txt", text);
    p.Put("m.toml", std::string(kContent) + "\n[[files]]\nfolder = \"files\"\n");
    // The forms with and without --level 9 must give equal bytes, so this also pins 9 as the level
    // used by default. The empty form leaves the number of threads to updpack.
    const std::vector<std::vector<std::string>> forms = {
        {"--threads", "1"}, {"--threads=2"}, {"--threads", "3", "--level", "9"}, {"--level=9"}, {},
    };
    std::string first;
    for (size_t i = 0; i < forms.size(); ++i) {
        // All forms write to the same path, so each build replaces the package of the one before.
        std::vector<std::string> args = {"build", p.Path("m.toml"), "--output=" + p.Path("p.upd")};
        args.insert(args.end(), forms[i].begin(), forms[i].end());
        ToolResult r = RunUpdpack(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string bytes = ReadFileBytes(p.Path("p.upd"));
        // The first form, with one thread, is the reference for the others.
        if (i == 0) first = bytes;
        else EXPECT_EQ(bytes, first) << "form " << i;
    }
    ASSERT_EQ(RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("single.upd"), "--single-stream"}).exitCode, 0);
    std::string single = ReadFileBytes(p.Path("single.upd"));
    // The two ways to compress must differ, or the option would have no effect and the checks
    // below would test the same thing twice.
    EXPECT_NE(single, first) << "--single-stream is the one-stream deflate";
    // single.size() / 200 is 0.5 % of the size, the most that may be added by compressing in
    // separate blocks.
    EXPECT_LT(first.size(), single.size() + single.size() / 200) << "blocks cost at most 0.5 %";
    // Both give the same files back.
    ASSERT_EQ(RunUpdpack({"extract", p.Path("p.upd"), p.Path("a")}).exitCode, 0);
    // Reading takes no option: both packages are extracted by the same command and must give the
    // same files.
    ASSERT_EQ(RunUpdpack({"extract", p.Path("single.upd"), p.Path("b")}).exitCode, 0);
    EXPECT_EQ(ReadFileBytes(p.Path("a/manual.txt")), text);
    EXPECT_EQ(ReadFileBytes(p.Path("b/manual.txt")), text);
    EXPECT_EQ(ReadFileBytes(p.Path("a/big.bin")), ReadFileBytes(p.Path("files/big.bin")));
}

TEST(UpdpackExtract, WritesTheWizardPictureBesideTheFilesOrWhereAsked) {
    Project p;
    std::string picture = Bitmap(101, 247);
    p.Put("wizard.bmp", picture);
    p.Put("a.txt", "a");
    // The manifest with a picture and one file, whose destination can be chosen; a later step
    // makes it collide with the picture's name.
    auto manifest = [](const std::string& path) {
        return "bitmap = \"wizard.bmp\"\n" + std::string(kContent) + "\n[[files]]\nsource = \"a.txt\"\npath = '" + path +
               "'\n";
    };
    p.Put("m.toml", manifest("a.txt"));
    ASSERT_EQ(RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("p.upd")}).exitCode, 0);
    ToolResult r = RunUpdpack({"extract", p.Path("p.upd"), p.Path("out")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Without an option the picture goes into the output folder under the name wizard.bmp.
    EXPECT_EQ(ReadFileBytes(p.Path("out/wizard.bmp")), picture);
    EXPECT_TRUE(Contains(r.out, "; the wizard picture to ")) << r.out;
    // Here the picture goes to a folder that does not exist yet, which extract has to make. The
    // output folder then holds the carried file alone.
    r = RunUpdpack({"extract", p.Path("p.upd"), p.Path("out2"), "--picture=" + p.Path("pics/w.bmp")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(p.Path("pics/w.bmp")), picture);
    EXPECT_EQ(p.Files("out2"), std::vector<std::string>{"a.txt"});

    // A carried file of that name keeps its place; the picture must be sent elsewhere.
    p.Put("m.toml", manifest("WIZARD.bmp"));
    ASSERT_EQ(RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("q.upd")}).exitCode, 0);
    // The file is called WIZARD.bmp, and a difference in case is still a collision, as Windows
    // would see one file. Extract refuses before it makes the output folder, so the maker can
    // repeat the command with --picture and need not clean up first.
    r = RunUpdpack({"extract", p.Path("q.upd"), p.Path("out3")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "give the wizard picture another place with --picture FILE")) << r.err;
    EXPECT_FALSE(p.Exists("out3"));
}

// The wizard picture is written as the files are: over what is there only with --force,
// and never through a link (which --force replaces, leaving what it points to alone).
TEST(UpdpackExtract, WritesThePictureAsSafelyAsTheFiles) {
    // Each case puts something in the picture's place, extracts once without --force and once with
    // it. The targets are given both by default and by --picture, so both ways are held to the
    // same rules.
    Project p;
    std::string picture = Bitmap(101, 247);
    p.Put("wizard.bmp", picture);
    p.Put("a.txt", "a");
    p.Put("m.toml", "bitmap = \"wizard.bmp\"\n" + std::string(kContent) + "\n[[files]]\nsource = \"a.txt\"\npath = 'a.txt'\n");
    ASSERT_EQ(RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("p.upd")}).exitCode, 0);
    p.Put("outside/victim.bmp", "victim");
    // What stands in the picture's place before the run.
    enum class There { File, Link, DanglingLink };
    const struct {
        const char* label;
        std::string folder;   // DIR of extract
        std::string target;   // where the picture goes
        bool option;          // given by --picture
        There there;
    } cases[] = {
        {"a file in DIR", "out1", "out1/wizard.bmp", false, There::File},
        {"a file at --picture", "out2", "pics/a.bmp", true, There::File},
#ifndef _WIN32
        {"a link in DIR", "out3", "out3/wizard.bmp", false, There::Link},
        {"a dangling link in DIR", "out4", "out4/wizard.bmp", false, There::DanglingLink},
        {"a link at --picture", "out5", "pics/b.bmp", true, There::Link},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The folder must exist before a file or a link can be planted in it. For a target under
        // pics the output folder itself is left unmade.
        fs::create_directories(fs::path(p.Path(c.target)).parent_path());
        if (c.there == There::File) p.Put(c.target, "old picture");
        if (c.there == There::Link) fs::create_symlink(p.Path("outside/victim.bmp"), p.Path(c.target));
        if (c.there == There::DanglingLink) fs::create_symlink(p.Path("outside/created.bmp"), p.Path(c.target));
        std::vector<std::string> args = {"extract", p.Path("p.upd"), p.Path(c.folder)};
        // The option is added only where the target differs from the default place.
        if (c.option) args.insert(args.end(), {"--picture", p.Path(c.target)});

        ToolResult refused = RunUpdpack(args);
        EXPECT_EQ(refused.exitCode, 1);
        const std::string name = fs::path(c.target).filename().string();
        // Only the file name is compared, because the directory part may be written with other
        // separators than the test uses.
        EXPECT_TRUE(Contains(refused.err, name + "' exists already (--force replaces it)")) << refused.err;
        // The package's own file has no conflict, so its absence shows that the picture's place is
        // checked before the files are written.
        EXPECT_FALSE(p.Exists(c.folder + "/a.txt")) << "refused before anything is written";
        // For a link there is no old content of its own to compare; the checks on outside/ after
        // the loop cover those cases.
        if (c.there == There::File) {
            EXPECT_EQ(ReadFileBytes(p.Path(c.target)), "old picture");
        }

        args.push_back("--force");
        ToolResult forced = RunUpdpack(args);
        ASSERT_EQ(forced.exitCode, 0) << forced.err;
        // The picture must have replaced the link. If it had gone through it, the content check
        // below would pass all the same.
        EXPECT_FALSE(fs::is_symlink(p.Path(c.target)));
        EXPECT_EQ(ReadFileBytes(p.Path(c.target)), picture);
        EXPECT_EQ(ReadFileBytes(p.Path(c.folder + "/a.txt")), "a");
    }
    // No created.bmp here, so the dangling link did not lead to a new file, and the victim has its
    // old content.
    EXPECT_EQ(p.Files("outside"), std::vector<std::string>{"victim.bmp"});
    EXPECT_EQ(ReadFileBytes(p.Path("outside/victim.bmp")), "victim");
}

// Each command has a help text of its own that starts with its name. Asking for it succeeds
// although the command's required arguments are missing.
TEST(UpdpackUsage, HelpForEachCommandAndTheVersion) {
    for (const char* command : {"build", "list", "dump", "extract", "verify", "seal", "diff", "init"}) {
        SCOPED_TRACE(command);
        ToolResult r = RunUpdpack({command, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.out.starts_with(std::string("usage: updpack ") + command)) << r.out;
    }
    ToolResult version = RunUpdpack({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Pins the major version alone, so a minor release does not break the test.
    EXPECT_TRUE(version.out.starts_with("updpack 1.")) << version.out;
}

namespace {

// A folder in a manifest is relative to the manifest's own place, so this works for manifests
// written at the top of the scratch folder.
constexpr const char* kFolderManifest = "\n[[files]]\nfolder = \"release\"\n";

// Two releases of one product: the files below old/ and release/, with fixed dates.
struct Releases {
    Project p;
    Releases() {
        // Each file stands for one kind of change: App.exe differs in size and bytes, Same.dll has
        // the same seed and so the same bytes, Gone.txt has no counterpart, Help.chm keeps its
        // size but not its bytes, and Touched.txt will differ only in its date. New.txt exists
        // only in the second list.
        const std::pair<const char*, std::string> older[] = {
            {"old/App.exe", Noise(90000, 20)}, {"old/bin/Same.dll", Noise(300000, 21)},
            {"old/Gone.txt", "removed in the new release"}, {"old/Help.chm", "help 1"},
            {"old/Touched.txt", "same bytes, new date"}};
        const std::pair<const char*, std::string> newer[] = {
            {"release/App.exe", Noise(90001, 22)}, {"release/bin/Same.dll", Noise(300000, 21)},
            {"release/New.txt", "new in this release"}, {"release/Help.chm", "help 2"},
            {"release/Touched.txt", "same bytes, new date"}};
        for (const auto& [path, bytes] : older) {
            p.Put(path, bytes);
            // One fixed date for both releases, so that the time of writing does not make files
            // differ. The seconds are even, which lets them pass through a package unchanged.
            SetLocalWriteTime(p.Path(path), {2023, 1, 2, 3, 4, 6});
        }
        for (const auto& [path, bytes] : newer) {
            p.Put(path, bytes);
            SetLocalWriteTime(p.Path(path), {2023, 1, 2, 3, 4, 6});
        }
        // Done after the loop, which gave this file the common date. It is now the one file with
        // equal bytes and a different date.
        SetLocalWriteTime(p.Path("release/Touched.txt"), {2024, 5, 6, 7, 8, 10});
    }
};

}  // namespace

// The base may be a folder or a package, and the delta must be the same for both. Bytes decide
// what is left out; a new date alone does not bring a file into the delta.
TEST(UpdpackBuild, SinceLeavesOutWhatTheOldReleaseHoldsByteForByte) {
    for (const char* since : {"old", "old.upd"}) {
        SCOPED_TRACE(since);
        Releases r;
        Project& p = r.p;
        p.Put("o.toml", std::string(kContent) + "\n[[files]]\nfolder = \"old\"\n");
        // Built in both rounds, although only the second one uses it as the base, so that the two
        // rounds differ in nothing but --since.
        ASSERT_EQ(RunUpdpack({"build", p.Path("o.toml"), "-o", p.Path("old.upd")}).exitCode, 0);
        // Same.dll comes in a second time under a tag, and Help.chm has a loose entry beside the
        // file from the folder. The tagged copy has to be recognised by its path without the tag.
        p.Put("m.toml", std::string(kContent) + kFolderManifest +
                            "\n[[files]]\nsource = \"release/bin/Same.dll\"\npath = 'bin\\Same.dll'\ntag = \"t\"\n"
                            "\n[[files]]\npath = 'Help.chm'\nloose = true\n");
        // A folder records no patch level: the delta says what it applies to.
        std::vector<std::string> args = {"build", p.Path("m.toml"), "-o", p.Path("Data.upd"), "--since", p.Path(since)};
        // The old package has its patch level 7 inside, so the option is needed for the folder
        // only.
        if (!std::string(since).ends_with(".upd")) args.insert(args.end(), {"--applies-to", "7"});
        ToolResult built = RunUpdpack(args);
        ASSERT_EQ(built.exitCode, 0) << built.err;
        // Same.dll twice (once tagged) and Touched.txt (only its date differs) are left out.
        EXPECT_TRUE(Contains(built.out, "3 files (600020 bytes) kept out: unchanged since")) << built.out;
        ToolResult list = RunUpdpack({"list", p.Path("Data.upd"), "--json"});
        ASSERT_EQ(list.exitCode, 0) << list.err;
        Json entries = Json::parse(list.out)["entries"];
        std::vector<std::string> paths;
        for (const Json& e : entries)
            paths.push_back(e["path"].get<std::string>() + (e["loose"].get<bool>() ? " loose" : ""));
        // The loose entry stays although the base has a Help.chm: it carries no bytes that could
        // be compared. Gone.txt is no entry either, since its removal is recorded in another
        // place.
        EXPECT_EQ(paths, (std::vector<std::string>{"App.exe", "Help.chm", "New.txt", "Help.chm loose"}));
    }
}

// A base that is missing and a base that is the wrong kind of file are both refused, and no
// package is written. The exit code is 1, as the command line itself is well formed.
TEST(UpdpackBuild, SinceRefusesWhatIsNoRelease) {
    Project p;
    p.Put("a.txt", "a");
    p.Put("m.toml", std::string(kContent) + "\n[[files]]\nsource = \"a.txt\"\npath = 'a.txt'\n");
    const std::pair<std::string, const char*> cases[] = {
        {p.Path("nothere"), "is neither a package file nor a folder"},
        {p.Path("m.toml"), "it is a TOML manifest, not a package"},
    };
    for (const auto& [since, message] : cases) {
        ToolResult r = RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("Data.upd"), "--since=" + since});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(Contains(r.err, message)) << r.err;
        EXPECT_FALSE(p.Exists("Data.upd"));
    }
}

// An installed folder as the base holds the wizard's backup and temporary files: they
// are no files of the release, so Remove lists none of them and no warning names them.
TEST(UpdpackBuild, SinceLeavesTheWizardsOwnFilesOutOfRemove) {
    Releases r;
    Project& p = r.p;
    // The backup folder appears in two spellings, because it has to be recognised in either case.
    // The temporary file lies in an ordinary folder and is recognised by its name.
    p.Put("old/.update-backup/0123456789ABCDEF/journal", "plan");
    p.Put("old/.Update-Backup/0123456789ABCDEF/1.old", "old bytes");
    p.Put("old/bin/~upd0123456789ABCDEF-3.tmp", "new bytes");
    p.Put("m.toml", std::string(kContent) + kFolderManifest);
    ToolResult built =
        RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("Data.upd"), "--since", p.Path("old"), "--applies-to", "7"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    // These files are left out quietly: the maker cannot do anything about them, so a warning
    // would only distract.
    EXPECT_FALSE(Contains(built.err, "update-backup") || Contains(built.err, "~upd")) << built.err;
    ToolResult list = RunUpdpack({"list", p.Path("Data.upd"), "--json"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // Gone.txt is the one real file that the new release lacks. The three files of the wizard
    // would stand beside it if they counted as part of the old release.
    EXPECT_EQ(Json::parse(list.out)["remove"].get<std::vector<std::string>>(), std::vector<std::string>{"Gone.txt"});
}

// What a delta says about its base: AppliesTo from the old package's patch level, from
// --applies-to (an empty list clears it) or from the manifest; Remove from the files the
// old release has and the new one lacks, unless --keep-removed.
TEST(UpdpackBuild, SinceSetsAppliesToAndRemove) {
    Releases r;
    Project& p = r.p;
    p.Put("o.toml", std::string(kContent) + "\n[[files]]\nfolder = \"old\"\n");
    ASSERT_EQ(RunUpdpack({"build", p.Path("o.toml"), "-o", p.Path("old.upd")}).exitCode, 0);
    // The new release keeps Gone.txt as a loose entry in another case: not removed.
    std::string pinned = kContent;
    // A manifest that sets both values itself, inserted before PatchLevel so that they stay inside
    // [content].
    pinned.insert(pinned.find("PatchLevel"), "AppliesTo = '6; 7'\nRemove = 'Extra\\old.ini;'\n");
    p.Put("m.toml", std::string(kContent) + kFolderManifest);
    p.Put("loose.toml", std::string(kContent) + kFolderManifest + "\n[[files]]\npath = 'GONE.txt'\nloose = true\n");
    p.Put("pinned.toml", pinned + kFolderManifest);
    using Levels = std::vector<std::string>;
    // Each case gives the manifest and options, and what both lists must then hold. With the
    // pinned manifest AppliesTo stays 6 and 7, although the old package alone would give 7, while
    // Remove gets the derived file after the manifest's own one. The list " 6 ;(none);" shows that
    // blanks around an item and a ";" at the end are dropped. An empty optional means that
    // AppliesTo is absent, which differs from an empty list.
    const struct {
        const char* name;
        const char* manifest;
        std::vector<std::string> options;
        std::optional<Levels> appliesTo;  // none: no AppliesTo
        Levels remove;
        std::string summary;  // in the output
    } cases[] = {
        {"the old package's patch level", "m.toml", {"--since", "old.upd"}, Levels{"7"}, {"Gone.txt"},
         "AppliesTo: 7\nRemove: 1 file, 1 of them gone since "},
        {"a folder with the levels given", "m.toml", {"--since", "old", "--applies-to", " 6 ;(none);"},
         Levels{"6", "(none)"}, {"Gone.txt"}, "AppliesTo: 6; (none)\n"},
        {"an empty list clears it", "m.toml", {"--since", "old.upd", "--applies-to="}, std::nullopt, {"Gone.txt"},
         "Remove: 1 file"},
        {"--keep-removed", "m.toml", {"--since", "old.upd", "--keep-removed"}, Levels{"7"}, {}, "AppliesTo: 7\n"},
        {"a loose entry keeps its file", "loose.toml", {"--since", "old.upd"}, Levels{"7"}, {}, "AppliesTo: 7\n"},
        {"the manifest's values first", "pinned.toml", {"--since", "old.upd"}, Levels{"6", "7"},
         {"Extra\\old.ini", "Gone.txt"}, "Remove: 2 files, 1 of them gone since "},
        {"a full package pinned", "m.toml", {"--applies-to", "7"}, Levels{"7"}, {}, "AppliesTo: 7\n"},
        {"a full package", "m.toml", {}, std::nullopt, {}, "file entries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"build", p.Path(c.manifest), "-o", p.Path("Data.upd")};
        // An option text that begins with "old" is the name of the base and is turned into its
        // full path; the others are passed as they are.
        for (const std::string& option : c.options) args.push_back(option.starts_with("old") ? p.Path(option) : option);
        ToolResult built = RunUpdpack(args);
        ASSERT_EQ(built.exitCode, 0) << built.err;
        EXPECT_TRUE(Contains(built.out, c.summary)) << built.out;
        // Works both ways: the line must be there when a value is expected and must be missing
        // when none is.
        EXPECT_EQ(Contains(built.out, "AppliesTo:"), c.appliesTo.has_value()) << built.out;
        // The removed files are listed one to a line, indented by two blanks.
        for (const std::string& path : c.remove) EXPECT_TRUE(Contains(built.out, "\n  " + path + "\n")) << built.out;

        ToolResult list = RunUpdpack({"list", p.Path("Data.upd"), "--json"});
        ASSERT_EQ(list.exitCode, 0) << list.err;
        const Json listed = Json::parse(list.out);
        // Absence is null in the JSON, so a reader can tell "applies to everything" from a list.
        // Remove is an array in each case, empty when nothing is removed.
        if (c.appliesTo) {
            EXPECT_EQ(listed["appliesTo"].get<Levels>(), *c.appliesTo);
        } else {
            EXPECT_TRUE(listed["appliesTo"].is_null()) << list.out;
        }
        EXPECT_EQ(listed["remove"].get<Levels>(), c.remove);
        // The wizard's own reading of the values agrees.
        ToolResult verified = RunUpdpack({"verify", p.Path("Data.upd")});
        EXPECT_EQ(verified.exitCode, 0) << verified.err;
        // verify reads the stored values on its own, so this catches a list that build wrote in a
        // form which the reading side does not take.
        EXPECT_EQ(Contains(verified.out, "AppliesTo: "), c.appliesTo.has_value()) << verified.out;
        EXPECT_EQ(Contains(verified.out, "Remove: "), !c.remove.empty()) << verified.out;
    }
}

TEST(UpdpackBuild, RefusesABaseItCannotTellAndMalformedLists) {
    // Shows where a delta must not be built: when it would not know what it applies to, or when
    // one of its lists is malformed. The old and new releases are in order, so only the options or
    // the manifest can be at fault.
    Releases r;
    Project& p = r.p;
    p.Put("m.toml", std::string(kContent) + kFolderManifest);
    std::string unsafe = kContent;
    // The first path of the list is harmless and the second leaves the folder, so each item has to
    // be checked and not just the first.
    unsafe.insert(unsafe.find("PatchLevel"), "Remove = 'ok.txt;..\\..\\boot.ini;'\n");
    p.Put("unsafe.toml", unsafe + kFolderManifest);
    std::string unended = kContent;
    // The last item has no ";" after it, which is an error here and not read as the end of the
    // list.
    unended.insert(unended.find("PatchLevel"), "Remove = 'a.txt;b.txt'\n");
    p.Put("unended.toml", unended + kFolderManifest);
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {"a folder without --applies-to", {"m.toml", "--since", "old"}, 1,
         "is a folder, which records no patch level: give the patch levels this update applies to with "
         "--applies-to LIST"},
        {"an empty level", {"m.toml", "--applies-to", "6;;7"}, 1, "has an empty item (item 2)"},
        {"an unsafe Remove path", {"unsafe.toml"}, 1, "names \"..\\..\\boot.ini\", which has a \"..\" component"},
        {"a Remove path without its \";\"", {"unended.toml"}, 1, "ends in \"b.txt\" without a \";\""},
        {"--keep-removed alone", {"m.toml", "--keep-removed"}, 2, "--keep-removed needs --since OLD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"build", "-o", p.Path("Data.upd")};
        for (const std::string& a : c.args)
            args.push_back(a.ends_with(".toml") || a == "old" ? p.Path(a) : a);
        ToolResult built = RunUpdpack(args);
        EXPECT_EQ(built.exitCode, c.exitCode);
        EXPECT_TRUE(Contains(built.err, c.message)) << built.err;
        EXPECT_FALSE(p.Exists("Data.upd"));
    }
}

// The base test beside the folder test: AppliesTo against --patch-level, where none
// given or "(none)" means no level recorded.
TEST(UpdpackVerify, ChecksAppliesToAgainstTheInstallationsPatchLevel) {
    // Three packages with the same entry: one applies to level 6 or to an installation without a
    // recorded level, one to level 6 alone, and one says nothing and so applies to all.
    Project p;
    p.Put("p.upd", PackageBytes(PackageDesc(ContentValuesWith({{"AppliesTo", "6; (none)"}}), {{"a.txt", "", "x", {}}})));
    p.Put("one.upd", PackageBytes(PackageDesc(ContentValuesWith({{"AppliesTo", "6"}}), {{"a.txt", "", "x", {}}})));
    p.Put("any.upd", PackageBytes(PackageDesc(ValidContentValues(), {{"a.txt", "", "x", {}}})));
    // The folder holds the ExeName, so it passes the folder test and only the patch level can make
    // the wizard refuse.
    p.Put("inst/Demo.exe", "MZ");
    const struct {
        const char* package;
        std::vector<std::string> level;  // the option and its value, or nothing
        int exitCode;
        const char* said;  // in the output (0) or the errors (1)
    } cases[] = {
        {"p.upd", {"--patch-level", "6"}, 0, "the wizard takes this folder as an installation of Demo Product"},
        {"p.upd", {}, 0, "the wizard takes this folder"},
        {"p.upd", {"--patch-level=(NONE)"}, 0, "the wizard takes this folder"},
        {"p.upd", {"--patch-level", "7"}, 1, "the package applies to patch level 6; (none) only, and '"},
        {"one.upd", {}, 1, "' is at patch level (none) (--patch-level L gives its level)"},
        {"one.upd", {"--patch-level", "6 "}, 1, "' is at patch level 6 \n"},
        {"any.upd", {"--patch-level", "whatever"}, 0, "the wizard takes this folder"},
    };
    for (const auto& c : cases) {
        // The package and the level, if one is given, name the case.
        SCOPED_TRACE(std::string(c.package) + (c.level.empty() ? "" : " " + c.level.back()));
        std::vector<std::string> args = {"verify", p.Path(c.package), "--installation", p.Path("inst")};
        args.insert(args.end(), c.level.begin(), c.level.end());
        ToolResult r = RunUpdpack(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_TRUE(Contains(c.exitCode ? r.err : r.out, c.said)) << r.out << r.err;
        if (c.exitCode) {
            EXPECT_TRUE(Contains(r.err, "the wizard would refuse")) << r.err;
            // A wrong level must not be reported as a missing file, which would send the maker
            // looking in the wrong place.
            EXPECT_FALSE(Contains(r.err, "has no file")) << "the folder itself is fine";
        }
    }
    // Without an installation there is nothing to compare the level with, so the option alone is
    // an error of the command line.
    EXPECT_EQ(RunUpdpack({"verify", p.Path("p.upd"), "--patch-level", "6"}).exitCode, 2) << "it needs --installation";
}

// diff shows each package's lists, and whether the new one installs over the old one.
TEST(UpdpackDiff, ShowsAppliesToAndRemove) {
    // Both packages come from the same releases and only the value of --applies-to changes: once
    // it includes the old package's level 7, and once it does not.
    Releases r;
    Project& p = r.p;
    p.Put("o.toml", std::string(kContent) + "\n[[files]]\nfolder = \"old\"\n");
    ASSERT_EQ(RunUpdpack({"build", p.Path("o.toml"), "-o", p.Path("old.upd")}).exitCode, 0);
    p.Put("m.toml", std::string(kContent) + kFolderManifest);
    const struct {
        const char* name;
        const char* appliesTo;
        const char* line;
    } cases[] = {
        {"over the old one", "7", "AppliesTo (new): 7; installs over the old package's patch level 7\n"},
        {"not over it", "6;8", "AppliesTo (new): 6; 8; NOT over the old package's patch level 7\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds new.upd again in each round, replacing the package of the round before.
        ASSERT_EQ(RunUpdpack({"build", p.Path("m.toml"), "-o", p.Path("new.upd"), "--since", p.Path("old.upd"),
                              "--applies-to", c.appliesTo})
                      .exitCode,
                  0);
        ToolResult text = RunUpdpack({"diff", p.Path("old.upd"), p.Path("new.upd")});
        // The packages differ in any case, so the exit code is 1 in both rounds. Whether the new
        // one installs over the old one is said in the text and does not change the code.
        EXPECT_EQ(text.exitCode, 1) << text.err;
        EXPECT_TRUE(Contains(text.out, c.line)) << text.out;
        EXPECT_TRUE(Contains(text.out, "Remove (new): Gone.txt\n")) << text.out;
        // A package without these values gets no line, so the word "(old)" must not appear at all.
        EXPECT_FALSE(Contains(text.out, "(old)")) << "the old package has neither";

        ToolResult json = RunUpdpack({"diff", p.Path("old.upd"), p.Path("new.upd"), "--json"});
        const Json d = Json::parse(json.out);
        // The old package has lists, but its AppliesTo is null and its Remove is empty.
        EXPECT_TRUE(d["oldLists"]["appliesTo"].is_null());
        EXPECT_EQ(d["oldLists"]["remove"].size(), 0u);
        // The expected levels are split from the case's text by the library's own parser, so "6;8"
        // becomes the two items 6 and 8.
        EXPECT_EQ(d["newLists"]["appliesTo"].get<std::vector<std::string>>(),
                  package::ParseAppliesTo(c.appliesTo).levels);
        EXPECT_EQ(d["newLists"]["remove"].get<std::vector<std::string>>(), std::vector<std::string>{"Gone.txt"});
    }
    // A folder has no content values, so no lists either.
    const Json folders = Json::parse(RunUpdpack({"diff", p.Path("old"), p.Path("release"), "--json"}).out);
    // Here the whole member is null, and not an object with empty lists as it is for the old
    // package above.
    EXPECT_TRUE(folders["newLists"].is_null());
}

TEST(UpdpackDiff, ComparesPackagesAndFoldersInAnyPairing) {
    // The same two releases are compared as folders, as packages and mixed. Apart from the content
    // values, the result must not depend on the form in which a release is given.
    Releases r;
    Project& p = r.p;
    p.Put("o.toml", std::string(kContent) + "\n[[files]]\nfolder = \"old\"\n");
    std::string newContent = kContent;
    // Replaces the 16 characters of PatchLevel = "7", so that the two packages differ in exactly
    // one content value.
    newContent.replace(newContent.find("PatchLevel = \"7\""), 16, "PatchLevel = \"8\"");
    p.Put("n.toml", newContent + kFolderManifest);
    ASSERT_EQ(RunUpdpack({"build", p.Path("o.toml"), "-o", p.Path("old.upd")}).exitCode, 0);
    ASSERT_EQ(RunUpdpack({"build", p.Path("n.toml"), "-o", p.Path("new.upd")}).exitCode, 0);
    // An installed copy keeps the backup of its last update: that is no file of the release.
    p.Put("old/.update-backup/00C0FFEE12345678/journal", "journal");
    // Added after old.upd was built, so only the pairs that begin with the folder have these
    // files. They must not show up as removed there, since the expected counts are the same for
    // the four pairs.
    p.Put("old/.update-backup/00C0FFEE12345678/0.old", "old bytes");
    const std::pair<const char*, const char*> pairs[] = {
        {"old", "release"}, {"old.upd", "new.upd"}, {"old", "new.upd"}, {"old.upd", "release"}};
    for (const auto& [before, after] : pairs) {
        SCOPED_TRACE(std::string(before) + " -> " + after);
        ToolResult text = RunUpdpack({"diff", p.Path(before), p.Path(after)});
        EXPECT_EQ(text.exitCode, 1) << text.err;
        // The sizes are the lengths of the texts in Releases: 19 characters for New.txt and 26 for
        // Gone.txt.
        EXPECT_TRUE(Contains(text.out, "added      New.txt (19 bytes)\n")) << text.out;
        EXPECT_TRUE(Contains(text.out, "removed    Gone.txt (26 bytes)\n")) << text.out;
        // A change of the date alone counts as a change for diff, although build --since leaves
        // such a file out.
        EXPECT_TRUE(Contains(text.out, "changed    Touched.txt: date 2023-01-02 03:04:06 -> 2024-05-06 07:08:10\n"))
            << text.out;
        // The text stops before the digests, which the test does not pin for noise.
        EXPECT_TRUE(Contains(text.out, "changed    App.exe: size 90000 -> 90001, sha256 ")) << text.out;

        ToolResult json = RunUpdpack({"diff", p.Path(before), p.Path(after), "--json"});
        EXPECT_EQ(json.exitCode, 1) << json.err;
        Json d = Json::parse(json.out);
        EXPECT_FALSE(d["equal"].get<bool>());
        ASSERT_EQ(d["added"].size(), 1u);
        EXPECT_EQ(d["added"][0]["path"].get<std::string>(), "New.txt");
        EXPECT_EQ(d["added"][0]["file"]["size"].get<int64_t>(), 19);
        // SHA-256 of "new in this release", from sha256sum.
        EXPECT_EQ(d["added"][0]["file"]["sha256"].get<std::string>(), "b1d5c447140b30846ef4bde2a347ca32e65df1ea51818df80d87b6e82d12eb9c");
        ASSERT_EQ(d["removed"].size(), 1u);
        EXPECT_EQ(d["removed"][0]["path"].get<std::string>(), "Gone.txt");
        // App.exe, Help.chm and Touched.txt, sorted by path, which is why they can be checked by
        // index.
        ASSERT_EQ(d["changed"].size(), 3u);
        EXPECT_EQ(d["changed"][0]["path"].get<std::string>(), "App.exe");
        // Size and digest. The dates of the two versions were set to the same time, so they add no
        // third difference.
        EXPECT_EQ(d["changed"][0]["differs"].size(), 2u);
        EXPECT_EQ(d["changed"][1]["path"].get<std::string>(), "Help.chm");
        EXPECT_EQ(d["changed"][1]["differs"][0].get<std::string>(), "sha256") << "same size, other bytes";
        EXPECT_EQ(d["changed"][2]["path"].get<std::string>(), "Touched.txt");
        EXPECT_EQ(d["changed"][2]["old"]["date"].get<std::string>(), "2023-01-02 03:04:06");
        ASSERT_EQ(d["unchanged"].size(), 1u);
        EXPECT_EQ(d["unchanged"][0].get<std::string>(), "bin\\Same.dll");
        bool packages = std::string(before).ends_with(".upd") && std::string(after).ends_with(".upd");
        // Content values can be compared only when both sides are packages. With a folder on one
        // side the array is empty and the comparison of the files is not affected.
        ASSERT_EQ(d["content"].size(), packages ? 1u : 0u) << "a folder has no content values";
        if (packages) {
            EXPECT_EQ(d["content"][0]["key"].get<std::string>(), "PatchLevel");
            EXPECT_EQ(d["content"][0]["old"].get<std::string>(), "7");
            EXPECT_EQ(d["content"][0]["new"].get<std::string>(), "8");
        }
    }
}

TEST(UpdpackDiff, ExitCodesFollowDiffAndCmp) {
    // The codes are those of the well-known tools: 0 for equal, 1 for different, 2 for trouble. A
    // script can therefore tell a real difference from a comparison that did not take place.
    Releases r;
    Project& p = r.p;
    p.Put("o.toml", std::string(kContent) + "\n[[files]]\nfolder = \"old\"\n");
    ASSERT_EQ(RunUpdpack({"build", p.Path("o.toml"), "-o", p.Path("old.upd")}).exitCode, 0);
    p.Put("junk.upd", Noise(100, 30));
    // Equality is tested for a folder with itself, for a folder with the package built from it,
    // and for a package with itself. Trouble is a missing side, a file that is no package, and a
    // missing argument.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"diff", p.Path("old"), p.Path("old")}, 0},
        {{"diff", p.Path("old"), p.Path("old.upd")}, 0},
        {{"diff", p.Path("old.upd"), p.Path("old.upd"), "--json"}, 0},
        {{"diff", p.Path("old"), p.Path("release")}, 1},
        {{"diff", p.Path("old"), p.Path("nothere")}, 2},
        {{"diff", p.Path("old"), p.Path("junk.upd")}, 2},
        {{"diff", p.Path("old")}, 2},
    };
    for (const auto& [args, code] : cases) {
        SCOPED_TRACE(args.back());
        ToolResult result = RunUpdpack(args);
        EXPECT_EQ(result.exitCode, code) << result.err;
        if (code == 0) {
            // The old release has five files. The run with --json has no such summary line, so its
            // "equal" member is accepted instead.
            EXPECT_TRUE(Contains(result.out, "0 added, 0 removed, 0 changed, 5 unchanged") ||
                        Contains(result.out, "\"equal\": true"))
                << result.out;
        }
        if (code == 2) {
            EXPECT_TRUE(result.err.starts_with("updpack: ")) << result.err;
        }
    }
}

TEST(UpdpackInit, WritesAManifestThatBuildsOnceTheBlanksAreFilled) {
    // Follows a maker's first steps: init writes a manifest for a folder, build refuses it while
    // blanks are left, and accepts it once they are filled in.
    Project p;
    // A program in the top folder, from which init can guess the ExeName.
    p.Put("release/Demo.exe", "MZ program");
    p.Put("release/data/table.dat", Noise(5000, 31));
    ToolResult r = RunUpdpack({"init", p.Path("release")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // "MZ program" has 10 bytes, and 5000 bytes of noise come on top.
    EXPECT_TRUE(Contains(r.out, "a manifest for 2 files (5010 bytes)")) << r.out;
    // Without -o the manifest is written beside the folder and named after it.
    std::string manifest = ReadFileBytes(p.Path("release.toml"));
    EXPECT_TRUE(Contains(manifest, "ExeName = 'Demo.exe'   # guessed from the folder: check it")) << manifest;
    // The path in the manifest is relative to where the manifest lies, so the two can be moved
    // together.
    EXPECT_TRUE(Contains(manifest, "folder = 'release'")) << manifest;

    // As written, build refuses it and names the first blank.
    ToolResult refused = RunUpdpack({"build", p.Path("release.toml"), "-o", p.Path("Data.upd")});
    EXPECT_EQ(refused.exitCode, 1);
    // The blanks are visible texts in the values. They are reported by key, so the maker knows
    // which one to fill in next, and a placeholder cannot end up in a package as a title.
    EXPECT_TRUE(Contains(refused.err, "[content] ProductType: the value still says 'FILL IN")) << refused.err;

    // Filled in, it builds a package of every file.
    std::string filled;
    // Goes through the manifest line by line and plays the maker: everything from a placeholder to
    // the end of its line is replaced, which also drops a comment that follows it. ProductType
    // gets a number because a word would be out of range; the others get the text "x".
    for (size_t at = 0; at < manifest.size();) {
        size_t end = manifest.find('\n', at);
        std::string line = manifest.substr(at, end - at);
        at = end + 1;
        if (size_t fill = line.find("\"FILL IN"); fill != std::string::npos)
            line = line.substr(0, fill) + (line.starts_with("ProductType") ? "3" : "\"x\"");
        filled += line + "\n";
    }
    p.Put("release.toml", filled);
    ToolResult built = RunUpdpack({"build", p.Path("release.toml"), "-o", p.Path("Data.upd")});
    // The filled manifest is printed with the error, as it is made at run time and cannot be
    // looked up in the source.
    ASSERT_EQ(built.exitCode, 0) << built.err << filled;
    EXPECT_TRUE(Contains(built.out, "2 file entries")) << built.out;

    // An existing manifest is never replaced; -o names another, anywhere.
    ToolResult again = RunUpdpack({"init", p.Path("release")});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(Contains(again.err, "exists already")) << again.err;
    ASSERT_EQ(RunUpdpack({"init", p.Path("release"), "-o", p.Path("sub/dir/m.toml")}).exitCode, 0);
    // From sub/dir the release folder is two levels up. This shows that the path is worked out
    // from the manifest's place and not from the working folder.
    EXPECT_TRUE(Contains(ReadFileBytes(p.Path("sub/dir/m.toml")), "folder = '../../release'"));
    // The argument exists but is a file, which needs a message of its own, different from the one
    // for a missing folder.
    ToolResult notFolder = RunUpdpack({"init", p.Path("release/Demo.exe")});
    EXPECT_EQ(notFolder.exitCode, 1);
    EXPECT_TRUE(Contains(notFolder.err, "is not a folder")) << notFolder.err;
}
