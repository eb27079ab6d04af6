// A setup program sealed to its package: the real updsetup.exe with a seal trailer (and,
// under Wine, also signed with osslsigncode) installs its own package and refuses every
// other, and a damaged seal refuses everything without crashing.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/file_stream.h"
#include "e2e/setup_fixture.h"
#include "package/seal.h"
#include "platform/sha256.h"
#include "ui/message_box.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

package::seal::Digest DigestOf(const std::string& bytes) {
    platform::Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    return hash.Final();
}

// The program in the setup folder, sealed to these package bytes, as updpack seal does it.
void SealProgram(const SetupFolder& setup, const std::string& packageBytes) {
    const std::string exe = setup.Folder() + "updsetup.exe";
    std::string program = ReadFileBytes(exe);
    program.append(package::seal::PaddingBefore(static_cast<int64_t>(program.size())), '\0');
    std::vector<uint8_t> trailer = package::seal::MakeTrailer(DigestOf(packageBytes));
    program.append(trailer.begin(), trailer.end());
    WriteFileBytes(exe, program);
}

// Signs the sealed program in place with a certificate made on the spot, as a maker
// would after sealing; false when this is no Wine with osslsigncode at hand.
bool SignProgram(const SetupFolder& setup) {
    const std::string folder = UnixPath(setup.Folder());
    if (folder.empty()) return false;
    const std::string exe = folder + "updsetup.exe", signedExe = folder + "signed.exe";
    if (!RunUnixShell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=UpdE2E -keyout " + folder +
                      "key.pem -out " + folder + "cert.pem 2>/dev/null && osslsigncode sign -certs " + folder +
                      "cert.pem -key " + folder + "key.pem -in " + exe + " -out " + signedExe + " >/dev/null"))
        return false;
    fs::rename(setup.Folder() + "signed.exe", setup.Folder() + "updsetup.exe");
    return true;
}

NodeDesc Package(const SetupFolder& setup, const std::string& fileBytes) {
    return PackageDesc(setup.Values(), {{"Sealed.txt", "", fileBytes, {}}});
}

// Runs the program with /quiet; its log's text goes to log when asked for.
DWORD RunQuiet(const SetupFolder& setup, std::string* log = nullptr) {
    const std::string logFile = setup.Folder() + "run.log";
    fs::remove(logFile);
    auto app = setup.Start("/quiet \"/log=" + logFile + "\"", StartWait::None);
    DWORD code = 99;
    EXPECT_TRUE(app->WaitExit(60s, &code));
    if (log) *log = fs::exists(logFile) ? ReadFileBytes(logFile) : "";
    return code;
}

}  // namespace

TEST(SealedSetup, InstallsItsOwnPackageAndRefusesEveryOther) {
    struct Case {
        const char* what;
        bool signedToo;
        DWORD code;
    };
    for (const Case& c : {Case{"sealed", false, 0}, Case{"sealed and signed", true, 0}}) {
        SCOPED_TRACE(c.what);
        SetupFolder setup;
        const std::string own = PackageBytes(Package(setup, "the sealed bytes"));
        SealProgram(setup, own);
        if (c.signedToo) {
            ASSERT_TRUE(SignProgram(setup)) << "osslsigncode under Wine";
        }
        ASSERT_EQ(package::seal::SealState::Sealed, [&] {
            base::FileStream exe = base::FileStream::OpenRead(setup.Folder() + "updsetup.exe", base::Share::Read);
            return package::seal::ReadSeal(exe).state;
        }());

        std::string changed = own;
        changed[changed.size() / 2] ^= 0x01;
        const std::string other = PackageBytes(Package(setup, "other bytes, also valid"));
        const struct {
            const char* what;
            std::string bytes;
            DWORD code;
            const char* logged;
        } packages[] = {
            {"one byte changed", changed, 1, "Check: the package "},
            {"another valid package", other, 1, "Check: the package is refused: this program is sealed to another package"},
            {"cut at the end", own.substr(0, own.size() - 4), 1, "Check: the package cannot be read: "},
            {"a byte added at the end", own + "x", 1, "Check: the package is refused: this program is sealed to another"},
            {"its own package", own, 0, "Check: the package passed"},
        };
        for (const auto& p : packages) {
            SCOPED_TRACE(p.what);
            WriteFileBytes(setup.Folder() + "Data.upd", p.bytes);
            fs::remove(setup.InstallFolder() + "\\Sealed.txt");
            std::string log;
            EXPECT_EQ(RunQuiet(setup, &log), p.code);
            EXPECT_NE(log.find(p.logged), std::string::npos) << log;
            EXPECT_EQ(fs::exists(setup.InstallFolder() + "\\Sealed.txt"), p.code == 0);
        }
    }
}

TEST(SealedSetup, AnUnsealedProgramTakesAnyValidPackage) {
    SetupFolder setup;
    setup.WritePackage(Package(setup, "any"));
    EXPECT_EQ(RunQuiet(setup), 0u);
    EXPECT_EQ(ReadFileBytes(setup.InstallFolder() + "\\Sealed.txt"), "any");
}

TEST(SealedSetup, ADamagedSealRefusesEveryPackageWithTheUsualMessage) {
    SetupFolder setup;
    const std::string own = PackageBytes(Package(setup, "x"));
    setup.WritePackage(Package(setup, "x"));
    SealProgram(setup, own);
    std::string exe = ReadFileBytes(setup.Folder() + "updsetup.exe");
    exe[exe.size() - 44] ^= 0x40;  // the trailer's size field
    WriteFileBytes(setup.Folder() + "updsetup.exe", exe);

    std::string log;
    EXPECT_EQ(RunQuiet(setup, &log), 1u);
    EXPECT_NE(log.find("Check: the package is refused: this program's seal is damaged"), std::string::npos) << log;
    auto app = setup.Start();
    HWND dialog = app->WaitWindow(ui::kMessageFormClass);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(Text(Control(dialog, ui::kMessageTextId)),
              "Unable to install update. The file '" + setup.Folder() + "Data.upd' is missing or corrupt.");
    CloseBox(dialog);
    DWORD code = 99;
    EXPECT_TRUE(app->WaitExit(10s, &code));
    EXPECT_EQ(code, 1u);
    EXPECT_FALSE(fs::exists(setup.InstallFolder() + "\\Sealed.txt"));
}
