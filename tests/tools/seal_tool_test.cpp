// updpack seal, bundle and verify --exe, through the real program.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "package/pe_image.h"
#include "package/seal.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"
#include "support/tiny_pe.h"
#include "tools/tool_runner.h"

namespace {

// The starting point of each test: an unsealed program, a package with one stored and one loose
// entry, the loose file beside it, and a second package. GoogleTest makes a new fixture for each
// test, so each has its own folder and can change or delete files without harm to the others.
class SealTool : public ::testing::Test {
protected:
    void SetUp() override {
        package = dir.File("Data.upd");
        // The first entry carries its bytes; the second has none and stands for a loose file. Its
        // folder part Samples does not matter for the lookup: the tests expect Loose.dwd to be
        // found right beside the package.
        WriteFileBytes(package, PackageBytes(PackageDesc(ValidContentValues(), {{"a.txt", "-1", "alpha", {}},
                                                                                {"Samples\\Loose.dwd", "-1", "", {}}})));
        // These are 15 bytes, the size that the seal must record for the loose file.
        WriteFileBytes(dir.File("Loose.dwd"), "the loose bytes");
        other = dir.File("Other.upd");
        // Differs from the first package's file in the case of one letter, so the length of the
        // contents cannot tell the two apart. It has no loose entry either.
        WriteFileBytes(other, PackageBytes(PackageDesc(ValidContentValues(), {{"a.txt", "-1", "alphA", {}}})));
        program = dir.File("setup.exe");
        const std::vector<uint8_t> pe = tiny_pe::Build();
        // Kept as a string so that it compares directly with what ReadFileBytes returns.
        programBytes.assign(pe.begin(), pe.end());
        WriteFileBytes(program, programBytes);
        // Just names so far: a test has to run seal or bundle before there is a file at either
        // path.
        sealed = dir.File("sealed.exe");
        bundled = dir.File("bundled.exe");
    }

    // The seal section of a program file written by updpack.
    package::seal::Seal SealOf(const std::string& path) {
        const std::string bytes = ReadFileBytes(path);
        // The span only borrows bytes, which must stay alive until the seal has been read.
        const std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        const package::pe::Image image = package::pe::Parse(file, package::pe::Layout::File);
        // Find's result is used without a check, so the program must have a .updseal section. Both
        // calls get Layout::File because the bytes come from the file on disk.
        return package::seal::ReadSeal(
            package::pe::SectionBytes(file, *image.Find(".updseal"), package::pe::Layout::File));
    }

    TempDir dir;
    // The member named package does not hide the namespace: before :: the compiler looks only for
    // namespaces and types, so package::seal still works in the tests.
    std::string package, other, program, programBytes, sealed, bundled;
};

TEST_F(SealTool, ASealedCopyAcceptsItsOwnPackageAndLooseFilesOnly) {
    // The name given with -o differs from the input, so the test can check both the new copy and
    // the untouched original.
    ToolResult seal = RunUpdpack({"seal", program, package, "-o", sealed});
    ASSERT_EQ(seal.exitCode, 0) << seal.err;
    // The same size: only the seal section's bytes (and the checksum) changed.
    const std::string bytes = ReadFileBytes(sealed);
    // Fatal on a mismatch, because substr below would throw on a file shorter than 0x1000 bytes.
    ASSERT_EQ(bytes.size(), programBytes.size());
    // In the default program .text fills 0x400 to 0x800 and the seal section begins at 0x800, so
    // what sealing writes must lie below 0x1000.
    EXPECT_EQ(bytes.substr(0x1000), programBytes.substr(0x1000)) << "bytes after the seal section changed";
    EXPECT_EQ(ReadFileBytes(program), programBytes) << "the original program was changed";
    const package::seal::Seal s = SealOf(sealed);
    EXPECT_EQ(s.state, package::seal::SealState::Sealed);
    EXPECT_EQ(s.packageSize, ReadFileBytes(package).size());
    // Stops the test before loose[0] is read from an empty list.
    ASSERT_EQ(s.loose.size(), 1u);
    EXPECT_EQ(s.loose[0].size, 15u);

    // Package and loose file are still as they were when sealed, so this is the case that must
    // pass.
    ToolResult own = RunUpdpack({"verify", package, "--exe", sealed});
    EXPECT_EQ(own.exitCode, 0) << own.err;
    EXPECT_NE(own.out.find("sealed to this package"), std::string::npos) << own.out;
    const size_t accepted = own.out.find("the wizard accepts this package");
    // Must be fatal: npos + 1 wraps to 0, and the second search would then start again from the
    // beginning.
    ASSERT_NE(accepted, std::string::npos) << own.out;
    EXPECT_EQ(own.out.find("the wizard accepts this package", accepted + 1), std::string::npos) << "said once: " << own.out;

    // A sound package in itself, refused only because the program was sealed to the other one.
    ToolResult foreign = RunUpdpack({"verify", other, "--exe", sealed});
    EXPECT_EQ(foreign.exitCode, 1);
    EXPECT_NE(foreign.err.find("sealed to another package"), std::string::npos) << foreign.err;

    // Again 15 bytes with just the last letter changed, so a comparison of sizes would miss it.
    // The package is untouched, which leaves the loose file as the reason for the refusal.
    WriteFileBytes(dir.File("Loose.dwd"), "the loose bytez");
    ToolResult edited = RunUpdpack({"verify", package, "--exe", sealed});
    EXPECT_EQ(edited.exitCode, 1);
    EXPECT_NE(edited.err.find("is not the one sealed"), std::string::npos) << edited.err;
}

TEST_F(SealTool, ABundleHoldsThePackageAndItsLooseFiles) {
    // Neither a manifest nor a loose folder is named, so the loose file has to be found beside the
    // package.
    ToolResult bundle = RunUpdpack({"bundle", program, package, "-o", bundled});
    ASSERT_EQ(bundle.exitCode, 0) << bundle.err;
    const std::string bytes = ReadFileBytes(bundled);
    const std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const package::pe::Image image = package::pe::Parse(file, package::pe::Layout::File);
    const package::pe::Section* section = image.Find(".updpkg");
    ASSERT_NE(section, nullptr);
    // Stricter than the program's own file alignment of 0x200, which would also allow an offset
    // such as 0x2200.
    EXPECT_EQ(section->rawPointer % 4096, 0u);
    const std::string packageBytes = ReadFileBytes(package);
    // The package lies at the very start of the section, byte for byte as in its own file.
    EXPECT_EQ(bytes.substr(section->rawPointer, packageBytes.size()), packageBytes);
    const package::seal::Seal s = SealOf(bundled);
    EXPECT_EQ(s.state, package::seal::SealState::Bundled);
    ASSERT_EQ(s.loose.size(), 1u);
    // The seal's offsets count from the start of the section, not of the file, so rawPointer has
    // to be added.
    EXPECT_EQ(bytes.substr(section->rawPointer + s.loose[0].offset, s.loose[0].size), "the loose bytes");

    // Checked by itself: the package and the loose file come from the program.
    std::filesystem::remove(package);
    // With both sources gone, the verify below can pass only on what the bundle carries.
    std::filesystem::remove(dir.File("Loose.dwd"));
    ToolResult verify = RunUpdpack({"verify", "--exe", bundled});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_NE(verify.out.find("bundled with this package"), std::string::npos) << verify.out;

    std::string spoiled = bytes;
    // Flips the lowest bit of the first loose byte, which turns 't' (0x74) into 'u' (0x75). The
    // package's bytes stay whole, so the refusal must come from the check of the loose file.
    spoiled[section->rawPointer + s.loose[0].offset] ^= 1;
    WriteFileBytes(dir.File("spoiled.exe"), spoiled);
    ToolResult bad = RunUpdpack({"verify", "--exe", dir.File("spoiled.exe")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("is not the one sealed"), std::string::npos) << bad.err;
}

// A maker's loose files lie where the manifest keeps them, under any name.
TEST_F(SealTool, ABundleTakesTheLooseFilesFromTheManifestsSources) {
    // WriteFileBytes makes no folders, so this one has to exist before the media files are
    // written.
    std::filesystem::create_directories(dir.File("media/final"));
    WriteFileBytes(dir.File("a.txt"), "alpha");
    // The two loose texts have 15 and 17 bytes, so a mix-up of their offsets or sizes shows in the
    // comparison below.
    WriteFileBytes(dir.File("media/final/intro-v2.avi"), "the intro bytes");
    WriteFileBytes(dir.File("media/final/notes-v2.txt"), "the notes, longer");
    // Files under the entries' own names in the package's folder: must not be taken.
    WriteFileBytes(dir.File("Intro.avi"), "a stale intro");
    WriteFileBytes(dir.File("Notes.txt"), "stale notes");
    // The values with a backslash stand in single quotes, where TOML takes them literally; in
    // double quotes a backslash would begin an escape.
    const std::string content = "[content]\nProductType = 0\nProduct = \"P\"\nTitle = \"P Update\"\n"
                                "ExeName = \"P.exe\"\nRegRoot = 'Software\\UpdTest\\P'\nRegPath = \"InstallPath\"\n"
                                "Version = \"1\"\nPatchLevel = \"2\"\n";
    // One stored file and two loose ones, whose sources are named relative to the manifest's
    // folder and differ from the entries' names.
    const std::string files = "[[files]]\nsource = \"a.txt\"\npath = 'a.txt'\n"
                              "[[files]]\npath = 'Media\\Intro.avi'\nloose = true\nsource = \"media/final/intro-v2.avi\"\n"
                              "[[files]]\npath = 'Notes.txt'\ntag = \"doc\"\nloose = true\n"
                              "source = \"media/final/notes-v2.txt\"\n";
    const std::string manifest = dir.File("m.toml");
    WriteFileBytes(manifest, content + files);
    const std::string built = dir.File("Built.upd");
    // The package comes from the same manifest that bundle reads next, so its loose entries and
    // the manifest's loose items agree.
    ToolResult build = RunUpdpack({"build", manifest, "-o", built});
    ASSERT_EQ(build.exitCode, 0) << build.err;

    ToolResult bundle = RunUpdpack({"bundle", program, built, "--manifest", manifest, "-o", bundled});
    ASSERT_EQ(bundle.exitCode, 0) << bundle.err;
    const std::string bytes = ReadFileBytes(bundled);
    const std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const package::pe::Image image = package::pe::Parse(file, package::pe::Layout::File);
    const package::pe::Section* section = image.Find(".updpkg");
    ASSERT_NE(section, nullptr);
    const package::seal::Seal s = SealOf(bundled);
    // An exact count: the stored a.txt must not be listed among the loose files.
    ASSERT_EQ(s.loose.size(), 2u);
    std::vector<std::string> carried;
    // Cuts each loose file out of the bundle by the seal's own offset and size, so wrong positions
    // show up as wrong text.
    for (const auto& loose : s.loose) carried.push_back(bytes.substr(section->rawPointer + loose.offset, loose.size));
    // Checks order as well as content, and fails if a stale file was taken instead. The extra
    // parentheses keep the macro from splitting its argument at the commas inside the braces.
    EXPECT_EQ(carried, (std::vector<std::string>{"the intro bytes", "the notes, longer"}));
    EXPECT_EQ(RunUpdpack({"verify", "--exe", bundled}).exitCode, 0);

    struct Case {
        const char* what;
        std::string manifest;
        const char* message;
    };
    // Both manifests are valid for some package but do not fit this one. The first marks the loose
    // items yet gives no source, and the message names the first of them. The second names a
    // source that exists, but for an entry that the package does not have.
    for (const Case& c : std::vector<Case>{
             {"a loose item without source", content + "[[files]]\nsource = \"a.txt\"\npath = 'a.txt'\n"
                                                       "[[files]]\npath = 'Media\\Intro.avi'\nloose = true\n"
                                                       "[[files]]\npath = 'Notes.txt'\nloose = true\n",
              "gives the loose entry 'Media\\Intro.avi' no source"},
             {"another manifest", content + "[[files]]\npath = 'Other.avi'\nloose = true\n"
                                            "source = \"media/final/intro-v2.avi\"\n",
              "'Media\\Intro.avi' is not a loose item"},
         }) {
        // Hides the fixture's member of the same name, which this test does not use.
        const std::string other = dir.File("other.toml");
        WriteFileBytes(other, c.manifest);
        ToolResult r = RunUpdpack({"bundle", program, built, "--manifest", other, "-o", dir.File("x.exe")});
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        // A refused bundle must leave no output behind; this also lets the later cases use the
        // same name again.
        EXPECT_FALSE(std::filesystem::exists(dir.File("x.exe"))) << c.what;
    }
    // Notes.txt still lies in the package's folder, so this also shows that bundle does not fall
    // back to it when the manifest's source is missing.
    std::filesystem::remove(dir.File("media/final/notes-v2.txt"));
    ToolResult gone = RunUpdpack({"bundle", program, built, "--manifest", manifest, "-o", dir.File("x.exe")});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_NE(gone.err.find("notes-v2.txt', which is not there"), std::string::npos) << gone.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.exe")));

    ToolResult both = RunUpdpack({"bundle", program, built, "--manifest", manifest, "--loose-dir", dir.File("media"),
                                  "-o", dir.File("x.exe")});
    // Contradicting options are an error of usage with exit code 2, unlike the refusals above,
    // which end with 1.
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.err.find("exclude each other"), std::string::npos) << both.err;
}

TEST_F(SealTool, RefusalsNameTheProblem) {
    // Both commands must succeed first, because the cases below need a sealed and a bundled
    // program as input.
    ASSERT_EQ(RunUpdpack({"seal", program, package, "-o", sealed}).exitCode, 0);
    ASSERT_EQ(RunUpdpack({"bundle", program, package, "-o", bundled}).exitCode, 0);
    std::string damaged = dir.File("damaged.exe");
    std::string bytes = ReadFileBytes(sealed);
    // The seal section starts at 0x800: 0x400 bytes of headers, then 0x300 bytes of .text padded
    // to 0x400.
    bytes[0x800 + 8] ^= 0x01;  // the seal's version field
    WriteFileBytes(damaged, bytes);
    std::string notProgram = dir.File("notes.txt");
    WriteFileBytes(notProgram, "just some text");
    std::string oldTrailer = dir.File("trailer.exe");
    // The fixture's program with extra bytes after its end: 40 filler bytes between two 8-byte
    // markers. Its seal section is still open, so only these added bytes can make the tool call it
    // already sealed.
    WriteFileBytes(oldTrailer, programBytes + std::string("UpdSeal\x1A", 8) + std::string(40, 'x') +
                                   std::string("UpdSeal\x1A", 8));
    std::string noSeal = dir.File("old.exe");
    tiny_pe::Options old;
    // Replaces the default list of sections, so this program has no .updseal at all.
    old.sections = {{".text", 0x300}};
    const std::vector<uint8_t> oldBytes = tiny_pe::Build(old);
    WriteFileBytes(noSeal, std::string(oldBytes.begin(), oldBytes.end()));
    std::string tooOld = dir.File("too-old.exe");
    tiny_pe::Options withoutCodePage;
    // Clears the default list, which holds "codepage"; the section is still there but names no
    // feature.
    withoutCodePage.features = {};
    const std::vector<uint8_t> tooOldBytes = tiny_pe::Build(withoutCodePage);
    WriteFileBytes(tooOld, std::string(tooOldBytes.begin(), tooOldBytes.end()));
    std::string codePage = dir.File("cp.upd");
    // CodePage is not among the valid values, so it is added to them, and the package then needs
    // the feature.
    WriteFileBytes(codePage, PackageBytes(PackageDesc(ContentValuesWith({{"CodePage", "1252"}}), {{"a.txt", "-1", "x", {}}})));
    // program knows only the code page feature, as the program did before empty files and
    // "[keep]" had a meaning: it would skip the one and replace the other. current knows them.
    std::string codePageOnly = program;
    std::string current = dir.File("current.exe");
    tiny_pe::Options withEveryFeature;
    withEveryFeature.features = {"codepage", "emptyfiles", "keep"};
    const std::vector<uint8_t> currentBytes = tiny_pe::Build(withEveryFeature);
    WriteFileBytes(current, std::string(currentBytes.begin(), currentBytes.end()));
    std::string emptyFile = dir.File("emptyfile.upd");
    NodeDesc withEmpty = PackageDesc(ValidContentValues(), {{"a.txt", "-1", "x", {}}});
    // PackageDesc makes just Content and Files, so the third branch is added by hand, with one
    // entry that has no data.
    withEmpty.children.push_back({"EmptyFiles", "", "", {{"Log\\none.txt", "-1", "", {}}}});
    WriteFileBytes(emptyFile, PackageBytes(withEmpty));
    std::string keep = dir.File("keep.upd");
    // The marker is part of the entry's name; nothing else sets this package apart from a plain
    // one.
    WriteFileBytes(keep, PackageBytes(PackageDesc(ValidContentValues(), {{"[keep]User.ini", "-1", "x", {}}})));
    // Passed as --loose-dir below. Loose.dwd lies beside the package all the while, so the
    // refusals show that the option replaces that place.
    std::string emptyDir = dir.File("empty");
    std::filesystem::create_directory(emptyDir);

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each case needs a failing exit code and a message with the given text. Cases that differ
    // just in seal or bundle make sure that both commands do the same check. The last two leave
    // out -o and so have no output file to look for.
    for (const Case& c : std::vector<Case>{
             {{"verify", package, "--exe", program}, "is not sealed"},
             {{"verify", package, "--exe", damaged}, "damaged seal"},
             {{"verify", "--exe", sealed}, "name its package"},
             {{"seal", sealed, package, "-o", dir.File("twice.exe")}, "already sealed"},
             {{"bundle", bundled, package, "-o", dir.File("twice.exe")}, "already sealed or bundled"},
             {{"bundle", oldTrailer, package, "-o", dir.File("twice.exe")}, "already sealed"},
             {{"seal", notProgram, package, "-o", dir.File("x.exe")}, "not a Windows program"},
             {{"seal", noSeal, package, "-o", dir.File("x.exe")}, "has no seal section"},
             {{"bundle", tooOld, codePage, "-o", dir.File("x.exe")}, "does not support the feature 'codepage'"},
             {{"bundle", codePageOnly, emptyFile, "-o", dir.File("x.exe")}, "does not support the feature 'emptyfiles'"},
             {{"seal", codePageOnly, emptyFile, "-o", dir.File("x.exe")}, "does not support the feature 'emptyfiles'"},
             {{"bundle", codePageOnly, keep, "-o", dir.File("x.exe")}, "does not support the feature 'keep'"},
             {{"seal", codePageOnly, keep, "-o", dir.File("x.exe")}, "does not support the feature 'keep'"},
             {{"seal", program, package, "-o", dir.File("x.exe"), "--loose-dir", emptyDir}, "Loose.dwd"},
             {{"bundle", program, package, "-o", dir.File("x.exe"), "--loose-dir", emptyDir}, "Loose.dwd"},
             {{"seal", program, dir.File("missing.upd"), "-o", dir.File("y.exe")}, "missing.upd"},
             {{"seal", program, package}, "needs -o"},
             {{"bundle", program, package}, "needs -o"},
         }) {
        ToolResult r = RunUpdpack(c.args);
        EXPECT_NE(r.exitCode, 0) << c.args[0] << " " << c.args[1];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // One check after the loop covers the cases that share this name: had one of them written its
    // output, the file would still be there.
    EXPECT_FALSE(std::filesystem::exists(dir.File("twice.exe")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.exe")));
    // A program sealed with the package's code page feature, when it knows it, passes.
    EXPECT_EQ(RunUpdpack({"bundle", program, codePage, "-o", dir.File("cp.exe")}).exitCode, 0);
    // The counterpart to the refusals above: the same two packages pass with a program that lists
    // their features, so the missing feature was the reason for the refusal.
    EXPECT_EQ(RunUpdpack({"bundle", current, emptyFile, "-o", dir.File("empty.exe")}).exitCode, 0);
    EXPECT_EQ(RunUpdpack({"seal", current, keep, "-o", dir.File("keep.exe")}).exitCode, 0);
}

}  // namespace

// As build does, seal and bundle make a missing folder for their output, and say nothing
// of the package before the program is written: their one line is what came of it.
TEST_F(SealTool, AMissingOutputFolderIsMadeAndOnlyTheOutcomeIsSaid) {
    for (const char* command : {"seal", "bundle"}) {
        // Adds the command's name to a failure message, which would otherwise not tell the two
        // rounds apart.
        SCOPED_TRACE(command);
        // Two folder levels are missing, so making just the last one would not be enough. Each
        // command has its own path, and the second round cannot profit from the first one's
        // folders.
        const std::string out = dir.File(std::string("out-") + command) + "/sub/setup.exe";
        ToolResult made = RunUpdpack({command, program, package, "-o", out});
        // Fatal, since the checks of the file and the output mean nothing after a failed run.
        ASSERT_EQ(made.exitCode, 0) << made.err;
        EXPECT_TRUE(std::filesystem::exists(out));
        EXPECT_EQ(made.out.find("the wizard accepts"), std::string::npos) << made.out;
        // The outcome line has to remind the user to sign, as the program's bytes have just
        // changed.
        EXPECT_NE(made.out.find("; sign it now"), std::string::npos) << made.out;
        // A folder that cannot be made: the error alone, no verdict before it.
        WriteFileBytes(dir.File(std::string("file-") + command), "a file, not a folder");
        ToolResult refused = RunUpdpack({command, program, package, "-o", dir.File(std::string("file-") + command) + "/setup.exe"});
        EXPECT_NE(refused.exitCode, 0);
        // Looks at the normal output, where a verdict on the package would appear if it were
        // printed before the output failed.
        EXPECT_EQ(refused.out.find("the wizard accepts"), std::string::npos) << refused.out;
    }
}
