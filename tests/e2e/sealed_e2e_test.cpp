// A setup program bound to its package: the real updsetup.exe with its seal section
// filled as updpack seal and bundle fill it (and, under Wine, also signed with
// osslsigncode). Sealed, it installs its own package and loose files and refuses every
// other; bundled, it installs what it holds and looks at nothing beside it.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "e2e/setup_fixture.h"
#include "package/pe_image.h"
#include "package/seal.h"
#include "platform/sha256.h"
#include "ui/message_box.h"

using namespace e2e;
namespace fs = std::filesystem;
namespace pe = package::pe;
namespace seal = package::seal;

namespace {

seal::Digest DigestOf(const std::string& bytes) {
    platform::Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    return hash.Final();
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The program in the setup folder bound to these package bytes and loose files, as
// updpack seal (bundle false) or bundle does it.
void BindProgram(const SetupFolder& setup, const std::string& packageBytes, const std::vector<std::string>& loose,
                 bool bundle) {
    const std::string exe = setup.Folder() + "updsetup.exe";
    std::vector<uint8_t> file = Bytes(ReadFileBytes(exe));
    seal::Seal s = seal::ReadSeal(pe::SectionBytes(file, *pe::Parse(file, pe::Layout::File).Find(".updseal"),
                                                   pe::Layout::File));
    ASSERT_EQ(s.state, seal::SealState::Unsealed) << s.problem;
    s.state = bundle ? seal::SealState::Bundled : seal::SealState::Sealed;
    s.packageSize = packageBytes.size();
    s.digest = DigestOf(packageBytes);
    std::string section = packageBytes;
    for (const std::string& bytes : loose) {
        s.loose.push_back({DigestOf(bytes), bundle ? section.size() : 0, bytes.size()});
        section += bytes;
    }
    if (bundle) pe::AddSection(file, ".updpkg", Bytes(section));
    const pe::Section sealSection = *pe::Parse(file, pe::Layout::File).Find(".updseal");
    const std::vector<uint8_t> sealBytes = seal::WriteSeal(s);
    std::copy(sealBytes.begin(), sealBytes.end(), file.begin() + sealSection.rawPointer);
    pe::UpdateChecksum(file);
    WriteFileBytes(exe, std::string(file.begin(), file.end()));
}

// Signs the program in place with a certificate made on the spot, as a maker would
// after sealing; false when this is no Wine with osslsigncode at hand. With verify, the
// signature is also checked by osslsigncode.
bool SignProgram(const SetupFolder& setup, bool verify = false) {
    const std::string folder = UnixPath(setup.Folder());
    if (folder.empty()) return false;
    const std::string exe = folder + "updsetup.exe", signedExe = folder + "signed.exe";
    if (!RunUnixShell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=UpdE2E -keyout " + folder +
                      "key.pem -out " + folder + "cert.pem 2>/dev/null && osslsigncode sign -certs " + folder +
                      "cert.pem -key " + folder + "key.pem -in " + exe + " -out " + signedExe + " >/dev/null"))
        return false;
    if (verify && !RunUnixShell("osslsigncode verify -CAfile " + folder + "cert.pem -in " + signedExe +
                                " | grep -q '^Signature verification: ok'"))
        return false;
    fs::rename(setup.Folder() + "signed.exe", setup.Folder() + "updsetup.exe");
    return true;
}

NodeDesc Package(const SetupFolder& setup, const std::string& fileBytes) {
    return PackageDesc(setup.Values(), {{"Sealed.txt", "", fileBytes, {}}});
}

// A packed file and a loose one (its bytes beside the program, or in a bundle).
NodeDesc PackageWithLoose(const SetupFolder& setup, const std::string& fileBytes) {
    return PackageDesc(setup.Values(), {{"Sealed.txt", "", fileBytes, {}}, {"Samples\\Loose.dwd", "", "", {}}});
}

// Runs the program with /quiet (and more arguments); its log's text goes to log when asked for.
DWORD RunQuiet(const SetupFolder& setup, std::string* log = nullptr, const std::string& more = "") {
    const std::string logFile = setup.Folder() + "run.log";
    fs::remove(logFile);
    auto app = setup.Start(more + "/quiet \"/log=" + logFile + "\"", StartWait::None);
    DWORD code = 99;
    EXPECT_TRUE(app->WaitExit(60s, &code));
    if (log) *log = fs::exists(logFile) ? ReadFileBytes(logFile) : "";
    return code;
}

}  // namespace

TEST(SealedSetup, InstallsItsOwnPackageAndRefusesEveryOther) {
    for (bool signedToo : {false, true}) {
        SCOPED_TRACE(signedToo ? "sealed and signed" : "sealed");
        SetupFolder setup;
        const std::string own = PackageBytes(Package(setup, "the sealed bytes"));
        BindProgram(setup, own, {}, false);
        if (signedToo) {
            ASSERT_TRUE(SignProgram(setup)) << "osslsigncode under Wine";
        }

        std::string changed = own;
        changed[changed.size() / 2] ^= 0x01;
        const std::string other = PackageBytes(Package(setup, "other bytes, also valid"));
        const struct {
            const char* what;
            std::string bytes;
            DWORD code;
            const char* logged;
        } packages[] = {
            // The inflate may find the change before the hash does: refused either way.
            {"one byte changed", changed, 1, "Check: the package "},
            {"another valid package", other, 1, "Check: the package is refused: this program is sealed to a package of "},
            {"cut at the end", own.substr(0, own.size() - 4), 1,
             "Check: the package is refused: this program is sealed to a package of "},
            {"a byte added at the end", own + "x", 1, "is sealed to a package of "},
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
    BindProgram(setup, own, {}, false);
    std::string exe = ReadFileBytes(setup.Folder() + "updsetup.exe");
    const std::vector<uint8_t> file = Bytes(exe);
    exe[pe::Parse(file, pe::Layout::File).Find(".updseal")->rawPointer + 8] ^= 0x40;  // the version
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

TEST(SealedSetup, ATrailerOfTheEarlierFormCountsAsDamaged) {
    SetupFolder setup;
    setup.WritePackage(Package(setup, "x"));
    std::string exe = ReadFileBytes(setup.Folder() + "updsetup.exe");
    exe += std::string("UpdSeal\x1A", 8) + std::string("\x01\0\0\0\x38\0\0\0", 8) + std::string(32, '\x11') +
           std::string("UpdSeal\x1A", 8);
    WriteFileBytes(setup.Folder() + "updsetup.exe", exe);
    std::string log;
    EXPECT_EQ(RunQuiet(setup, &log), 1u);
    EXPECT_NE(log.find("seal is damaged (the program file ends with a seal of an earlier form"), std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(setup.InstallFolder() + "\\Sealed.txt"));
}

TEST(SealedSetup, ALooseFileOtherThanTheSealedOneRefusesTheRunBeforeAnyWrite) {
    const std::string sealedLoose = "the sealed loose bytes";
    const struct {
        const char* what;
        const char* beside;  // nullptr: no file
        DWORD code;
    } cases[] = {
        {"edited, same size", "the sealed loose bytez", 1},
        {"swapped for another", "someone else's file, longer", 1},
        {"missing", nullptr, 1},
        {"the sealed one", "the sealed loose bytes", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetupFolder setup;
        setup.WritePackage(PackageWithLoose(setup, "packed"));
        BindProgram(setup, ReadFileBytes(setup.Folder() + "Data.upd"), {sealedLoose}, false);
        if (c.beside) setup.WriteLoose("Loose.dwd", c.beside);
        std::string log;
        EXPECT_EQ(RunQuiet(setup, &log), c.code);
        // Nothing is written when the loose file is refused, not even the packed file before it.
        EXPECT_EQ(fs::exists(setup.InstallFolder() + "\\Sealed.txt"), c.code == 0);
        EXPECT_EQ(fs::exists(setup.InstallFolder() + "\\Samples\\Loose.dwd"), c.code == 0);
        if (c.code == 0) {
            EXPECT_EQ(ReadFileBytes(setup.InstallFolder() + "\\Samples\\Loose.dwd"), sealedLoose);
        } else {
            EXPECT_NE(log.find("Refused: The loose file '" + setup.Folder() + "Loose.dwd' "), std::string::npos)
                << log;
        }
    }
}

// The seal is read from the running image: once the sealed program is mapped, putting an
// unsealed copy under its name (and another package beside it) changes nothing.
TEST(SealedSetup, ACopySwappedInUnderItsNameCannotChangeThePackage) {
    SetupFolder setup;
    const std::string own = PackageBytes(Package(setup, "own"));
    const std::string unsealed = ReadFileBytes(setup.Folder() + "updsetup.exe");
    BindProgram(setup, own, {}, false);
    setup.WritePackage(Package(setup, "another package, longer"));

    const std::string exe = setup.Folder() + "updsetup.exe";
    std::wstring commandLine = base::Wide("\"" + exe + "\" /quiet");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(base::Wide(exe).c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, base::Wide(setup.Folder()).c_str(), &startup, &info));
    fs::rename(exe, setup.Folder() + "sealed-away.exe");
    WriteFileBytes(exe, unsealed);
    ResumeThread(info.hThread);
    DWORD code = 99;
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    EXPECT_EQ(code, 1u);
    EXPECT_FALSE(fs::exists(setup.InstallFolder() + "\\Sealed.txt"));
}

TEST(BundledSetup, InstallsWhatItHoldsWithNothingBesideIt) {
    SetupFolder setup;
    const std::string own = PackageBytes(PackageWithLoose(setup, "bundled packed"));
    BindProgram(setup, own, {"bundled loose"}, true);
    std::string log;
    EXPECT_EQ(RunQuiet(setup, &log), 0u) << log;
    EXPECT_EQ(ReadFileBytes(setup.InstallFolder() + "\\Sealed.txt"), "bundled packed");
    EXPECT_EQ(ReadFileBytes(setup.InstallFolder() + "\\Samples\\Loose.dwd"), "bundled loose");
    EXPECT_NE(log.find("bundled, package SHA-256 "), std::string::npos) << log;
    EXPECT_NE(log.find("Signature: none, this program is not signed"), std::string::npos) << log;
}

TEST(BundledSetup, IgnoresAPackageAndLooseFilesBesideIt) {
    SetupFolder setup;
    const std::string own = PackageBytes(PackageWithLoose(setup, "bundled packed"));
    BindProgram(setup, own, {"bundled loose"}, true);
    setup.WritePackage(PackageWithLoose(setup, "planted packed"));
    setup.WriteLoose("Loose.dwd", "planted loose");
    EXPECT_EQ(RunQuiet(setup), 0u);
    EXPECT_EQ(ReadFileBytes(setup.InstallFolder() + "\\Sealed.txt"), "bundled packed");
    EXPECT_EQ(ReadFileBytes(setup.InstallFolder() + "\\Samples\\Loose.dwd"), "bundled loose");
}

TEST(BundledSetup, RefusesAPackageArgumentAsABadCommandLine) {
    SetupFolder setup;
    BindProgram(setup, PackageBytes(Package(setup, "bundled")), {}, true);
    setup.WritePackage(Package(setup, "other"), "Other.upd");
    std::string log;
    EXPECT_EQ(RunQuiet(setup, &log, "Other.upd "), 87u);
    EXPECT_NE(log.find("Not a valid parameter: Other.upd"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(setup.InstallFolder() + "\\Sealed.txt"));
}

TEST(BundledSetup, SignedItVerifiesAndInstalls) {
    SetupFolder setup;
    BindProgram(setup, PackageBytes(PackageWithLoose(setup, "signed packed")), {"signed loose"}, true);
    ASSERT_TRUE(SignProgram(setup, true)) << "osslsigncode sign and verify under Wine";
    std::string log;
    EXPECT_EQ(RunQuiet(setup, &log), 0u) << log;
    EXPECT_EQ(ReadFileBytes(setup.InstallFolder() + "\\Samples\\Loose.dwd"), "signed loose");
    // Wine's trust provider takes the certificate made on the spot; Windows would say it
    // does not trust the signer, which is logged and runs all the same.
    EXPECT_NE(log.find("Signature: valid"), std::string::npos) << log;
}

// Windows checks no signature when a copied program starts: a signed program changed after
// signing refuses to run, before it reads its package.
TEST(BundledSetup, ASignedProgramChangedSinceItWasSignedRefusesToRun) {
    SetupFolder setup;
    BindProgram(setup, PackageBytes(PackageWithLoose(setup, "signed packed")), {"signed loose"}, true);
    ASSERT_TRUE(SignProgram(setup)) << "osslsigncode under Wine";
    const std::string exe = setup.Folder() + "updsetup.exe";
    std::string file = ReadFileBytes(exe);
    const size_t at = file.find("signed loose");
    ASSERT_NE(at, std::string::npos);
    file[at] = 'S';
    WriteFileBytes(exe, file);

    std::string log;
    EXPECT_EQ(RunQuiet(setup, &log), 1u) << log;
    EXPECT_NE(log.find("Signature: BROKEN"), std::string::npos) << log;
    EXPECT_EQ(log.find("Check: the package"), std::string::npos) << "refused before the package is read: " << log;
    EXPECT_FALSE(fs::exists(setup.InstallFolder() + "\\Samples\\Loose.dwd"));
}

// Nobody checks a copied program's signature when it starts: a bundle checks the bytes it
// carries itself. One byte of a loose file changed, or another valid package of the same
// size put in place of its own, installs nothing.
TEST(BundledSetup, AChangedBundleInstallsNothing) {
    const struct {
        const char* what;
        const char* from;  // bytes in the program's file
        const char* to;    // put in their place, of the same size
        const char* logged;
    } cases[] = {
        {"a byte of a loose file", "bundled loose", "bundled loosf", "' in this program is not the one it was bundled"},
        {"another package of the same size", nullptr, nullptr, "not the one it was bundled with"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetupFolder setup;
        const std::string own = PackageBytes(PackageWithLoose(setup, "bundled one"));
        BindProgram(setup, own, {"bundled loose"}, true);
        std::string from = c.from ? c.from : own;
        std::string to = c.to ? c.to : "";
        // Another valid package that deflates to the same size.
        for (const char* bytes : {"bundled onf", "bundled two", "bundled ond", "bundlee one"})
            if (to.empty() || to.size() != from.size()) to = PackageBytes(PackageWithLoose(setup, bytes));
        ASSERT_EQ(from.size(), to.size());
        const std::string exe = setup.Folder() + "updsetup.exe";
        std::string file = ReadFileBytes(exe);
        const size_t at = file.find(from);
        ASSERT_NE(at, std::string::npos);
        file.replace(at, from.size(), to);
        WriteFileBytes(exe, file);

        std::string log;
        EXPECT_EQ(RunQuiet(setup, &log), 1u) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(setup.InstallFolder() + "\\Sealed.txt"));
        EXPECT_FALSE(fs::exists(setup.InstallFolder() + "\\Samples\\Loose.dwd"));
    }
}
