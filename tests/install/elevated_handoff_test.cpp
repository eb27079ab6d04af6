// The hand-off to the elevated copy, both sides: the parameters the first copy writes read
// back as it meant them, and the code the elevated copy ends with becomes the first copy's
// outcome, with a per-user patch level recorded there.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "install/elevated_handoff.h"
#include "install/win_test_support.h"
#include "support/package_builder.h"

namespace {

class NoReports final : public install::ReportsIgnored {
public:
    void progress(int) override {}
    void showFile(const std::string&, int64_t) override {}
    bool askSkip(const std::string&) override { return false; }
    void patchLevel(const std::string&, const std::string&, bool recorded, const std::string& why) override {
        told = recorded ? "recorded" : "not recorded: " + why;
    }
    std::string told;
};

}  // namespace

TEST(ElevatedHandOff, TheFirstCopyRecordsAPerUserLevelAndSaysWhenItCannot) {
    ScratchKey registry;
    registry.CreateVolatile("Volatile");  // a lasting key below a volatile one cannot be made
    const struct {
        const char* what;
        std::string regRoot;
        unsigned long code;
        install::Outcome outcome;
        const char* told;  // what the observer heard; "" for nothing
    } cases[] = {
        {"per-user, installed", registry.Path() + "\\Product", 0, install::Outcome::Installed, "recorded"},
        {"per-user, the key refuses", registry.Path() + "\\Volatile\\Product", 0, install::Outcome::LevelNotRecorded,
         "not recorded: Failed to create key"},
        {"machine-wide: the elevated copy recorded it", "HKLM\\Software\\UpdTests\\HandOff", 0,
         install::Outcome::Installed, ""},
        {"the elevated copy refused the base", registry.Path() + "\\Product", 11, install::Outcome::WrongBase, ""},
        {"a code of no outcome", registry.Path() + "\\Product", 0xC0000005u, install::Outcome::UnexpectedError, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = MakeTree(PackageDesc(ContentValuesWith({{"RegRoot", c.regRoot}}), {}));
        NoReports observer;
        EXPECT_EQ(install::OutcomeOfElevatedCopy(c.code, *root, observer), c.outcome);
        EXPECT_EQ(observer.told.substr(0, std::string(c.told).size()), c.told);
        EXPECT_EQ(install::ExitCodeOf(install::Outcome::LevelNotRecorded), 17);
        // Asked before the elevation: the copy that would fail to record it says so first.
        EXPECT_EQ(install::FirstCopyCanRecordLevel(*root), c.outcome != install::Outcome::LevelNotRecorded);
    }
}
