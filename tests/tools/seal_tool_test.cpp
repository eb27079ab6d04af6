// updpack seal and verify --exe, through the real program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/package_builder.h"
#include "support/temp_dir.h"
#include "tools/tool_runner.h"

namespace {

class SealTool : public ::testing::Test {
protected:
    void SetUp() override {
        package = dir.File("Data.upd");
        WriteFileBytes(package, PackageBytes(PackageDesc(ValidContentValues(), {{"a.txt", "-1", "alpha", {}}})));
        other = dir.File("Other.upd");
        WriteFileBytes(other, PackageBytes(PackageDesc(ValidContentValues(), {{"a.txt", "-1", "alphA", {}}})));
        program = dir.File("setup.exe");
        programBytes = "MZ" + std::string(1001, '\x90');
        WriteFileBytes(program, programBytes);
        sealed = dir.File("sealed.exe");
    }

    TempDir dir;
    std::string package, other, program, programBytes, sealed;
};

TEST_F(SealTool, ASealedCopyAcceptsItsOwnPackageOnly) {
    ToolResult seal = RunUpdpack({"seal", program, package, "-o", sealed});
    ASSERT_EQ(seal.exitCode, 0) << seal.err;
    // The program's bytes unchanged, zero padding to a multiple of 8, then the trailer.
    std::string bytes = ReadFileBytes(sealed);
    ASSERT_EQ(bytes.size(), 1003u + 5u + 56u);
    EXPECT_EQ(bytes.substr(0, programBytes.size()), programBytes);
    EXPECT_EQ(bytes.substr(1003, 5), std::string(5, '\0'));
    EXPECT_EQ(bytes.substr(1008, 8), std::string("UpdSeal\x1A", 8));
    EXPECT_EQ(ReadFileBytes(program), programBytes) << "the original program was changed";

    ToolResult own = RunUpdpack({"verify", package, "--exe", sealed});
    EXPECT_EQ(own.exitCode, 0) << own.err;
    EXPECT_NE(own.out.find("sealed to this package"), std::string::npos) << own.out;

    ToolResult foreign = RunUpdpack({"verify", other, "--exe", sealed});
    EXPECT_EQ(foreign.exitCode, 1);
    EXPECT_NE(foreign.err.find("sealed to another package"), std::string::npos) << foreign.err;
}

TEST_F(SealTool, RefusalsNameTheProblem) {
    ASSERT_EQ(RunUpdpack({"seal", program, package, "-o", sealed}).exitCode, 0);
    std::string damaged = dir.File("damaged.exe");
    std::string bytes = ReadFileBytes(sealed);
    bytes[bytes.size() - 48] ^= 0x01;  // the version field
    WriteFileBytes(damaged, bytes);
    std::string notProgram = dir.File("notes.txt");
    WriteFileBytes(notProgram, "just some text");

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {{"verify", package, "--exe", program}, "is not sealed"},
             {{"verify", package, "--exe", damaged}, "damaged seal"},
             {{"seal", sealed, package, "-o", dir.File("twice.exe")}, "already sealed"},
             {{"seal", notProgram, package, "-o", dir.File("x.exe")}, "not a Windows program"},
             {{"seal", program, dir.File("missing.upd"), "-o", dir.File("y.exe")}, "missing.upd"},
             {{"seal", program, package}, "needs -o"},
         }) {
        ToolResult r = RunUpdpack(c.args);
        EXPECT_NE(r.exitCode, 0) << c.args[0] << " " << c.args[1];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("twice.exe")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.exe")));
}

}  // namespace
