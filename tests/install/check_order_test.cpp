// The one order of the checks before the first write: each row is made to fail in turn,
// every row before it passing, and every mode must end at that row with its exit code,
// or, for a mode that does not ask it, at no earlier row.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "install/journal.h"
#include "install/update_session.h"
#include "install/win_test_support.h"
#include "package/reserved_names.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"
#include "support/unix_shell.h"

using install::CheckMode;
using install::CheckStep;

namespace {

// A loose entry's size as the free-space row asks it.
class SizedLooseFiles final : public install::LooseFiles {
public:
    explicit SizedLooseFiles(int64_t size) : size_(size) {}
    std::unique_ptr<base::Stream> Open(size_t, const std::string&) override { return nullptr; }
    // Gives the one size for any index or name, so the package's loose.bin counts as exactly the
    // number of bytes the test chose.
    std::optional<int64_t> Size(size_t, const std::string&) override { return size_; }

private:
    int64_t size_;
};

// A journal of an interrupted run that changed the patch level from previous to "8".
void PlantInterruptedRun(const std::string& folder, const std::string& regRoot, const std::string& previous) {
    install::Journal plan;
    plan.runId = 0x00C0FFEE12345678ull;
    plan.regRoot = regRoot;
    // The rollback puts this level back, so the caller picks which later row fails: "7" is refused
    // as already installed, "5" as a level the package does not apply to.
    plan.previousLevel = previous;
    plan.newLevel = "8";
    const std::string runFolder = folder + "\\" + package::kBackupFolderName + "\\" + install::RunFolderName(plan.runId);
    // CreateDirectoryA makes one level at a time, so the backup folder has to come before the run
    // folder inside it.
    CreateDirectoryA((folder + "\\" + package::kBackupFolderName).c_str(), nullptr);
    CreateDirectoryA(runFolder.c_str(), nullptr);
    // Only the plan is encoded, with no done records and no commit after it, which is what leaves
    // the run interrupted. It lists no entries, so its rollback has just the patch level to
    // restore.
    const std::vector<uint8_t> bytes = install::EncodePlan(plan);
    WriteFileBytes(runFolder + "\\journal", std::string(bytes.begin(), bytes.end()));
}

// A product folder, registry key and package that pass the rows until FailAt breaks one. The
// member order matters: folder is initialised from temp and regRoot from registry, so those two
// must stay declared first.
struct Situation {
    TempDir temp;
    ScratchKey registry;
    std::string folder = temp.File("Product");
    std::string regRoot = registry.Path() + "\\Product";
    std::unique_ptr<package::TUpdContent> root;
    install::CheckRequest request;
    // FailAt may raise this, so read it only after that call; SizedLooseFiles keeps a copy.
    int64_t looseSize = 10;
    HWND marker = nullptr;
    HANDLE lock = INVALID_HANDLE_VALUE;
    bool immutable = false;

    Situation() {
        CreateDirectoryA(folder.c_str(), nullptr);
        WriteFileBytes(folder + "\\Demo.exe", "exe");
        // "(none)" lets a product with no recorded level pass, which is the starting state here.
        // "7" is listed as well, so recording it trips the already-installed row and not the
        // AppliesTo one.
        root = MakeTree(PackageDesc(ContentValuesWith({{"RegRoot", regRoot}, {"AppliesTo", "6;7;(none)"}}),
                                    {{"a.txt", "", "a", {}}, {"loose.bin", "", "", {}}}));
        request.commandLineFolder = folder;
        request.packageFileName = "C:\\P\\Data.upd";
        // The lambda holds this, and the pointer it returns still belongs to root, so the request
        // must not be used after the Situation is gone.
        request.loadPackage = [this](std::string&, bool&) -> const package::TUpdContent* { return root.get(); };
    }
    // The body runs before the members are destroyed, so the lock is closed and the immutable flag
    // lifted while the folder still exists; otherwise temp could not remove it.
    ~Situation() {
        if (marker) DestroyWindow(marker);
        if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
        if (immutable) RunUnixShell("chattr -i '" + UnixPath(folder) + "'");
    }
    void RecordLevel(const std::string& level) {
        // SetRaw is given the value's bytes as they are to be stored, so the terminating zero of a
        // REG_SZ is added by hand.
        registry.SetRaw("Product", "PatchLevel", REG_SZ, level + std::string(1, '\0'));
        request.handedLevel = level;  // what a wizard hands its elevated copy
    }

    // Everything before step passes; step itself fails.
    void FailAt(CheckStep step) {
        switch (step) {
        case CheckStep::CommandLine: request.commandLineProblem = "/bogus"; break;
        case CheckStep::Package:
            request.loadPackage = [](std::string& failure, bool&) -> const package::TUpdContent* {
                failure = "cannot be read";
                return nullptr;
            };
            break;
        // Demo.exe is the only file the constructor put there, and without it the folder no longer
        // passes as the product's.
        case CheckStep::Folder: DeleteFileA((folder + "\\Demo.exe").c_str()); break;
        case CheckStep::AlreadyInstalled: RecordLevel("7"); break;
        case CheckStep::ProductRunning:
            // ProductType 0's window title.
            marker = CreateWindowA("STATIC", "%App%Running%Ravendel%2 - report.dwr", 0, 0, 0, 10, 10, nullptr, nullptr,
                                   nullptr, nullptr);
            break;
        // "5" is not in "6;7;(none)", and it is not the "7" that counts as already installed, so
        // that earlier row still passes.
        case CheckStep::AppliesTo: RecordLevel("5"); break;
        case CheckStep::WriteAccess:
            // The result is stored before the assertion, so the destructor clears the flag only if
            // it was really set.
            immutable = RunUnixShell("chattr +i '" + UnixPath(folder) + "'");
            ASSERT_TRUE(immutable) << "chattr needs root and ext4 or the like";
            break;
        case CheckStep::Claim:
            CreateDirectoryA((folder + "\\.update-backup").c_str(), nullptr);
            // Share mode 0 makes any other open of the file fail while this handle is held, as if
            // another run had claimed the folder. Closing the handle also deletes the file.
            lock = CreateFileA((folder + "\\.update-backup\\lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            break;
        case CheckStep::Recovery:
            CreateDirectoryA((folder + "\\.update-backup").c_str(), nullptr);
            CreateDirectoryA((folder + "\\.update-backup\\00C0FFEE12345678").c_str(), nullptr);
            WriteFileBytes(folder + "\\.update-backup\\00C0FFEE12345678\\journal", "no journal at all");
            break;
        // The level an interrupted run recorded does not count; the one its rollback puts
        // back does.
        case CheckStep::AlreadyInstalledAfterRecovery:
            // The registry says "8" and the journal's previous level is "7": the first
            // already-installed check passes, the rollback restores "7", and the repeated check
            // then refuses with code 10.
            RecordLevel("8");
            PlantInterruptedRun(folder, regRoot, "7");
            break;
        case CheckStep::AppliesToAfterRecovery:
            // Same route with "5" put back: it passes the repeated already-installed check but is
            // not in "6;7;(none)", so the run ends with code 11.
            RecordLevel("8");
            PlantInterruptedRun(folder, regRoot, "5");
            break;
        // 2^60 bytes, one EiB, is more than a test disk has free and still fits in int64_t.
        case CheckStep::FreeSpace: looseSize = int64_t{1} << 60; break;
        }
    }
};

}  // namespace

TEST(CheckOrder, EachRowRefusesInItsPlaceInEveryModeThatAsksIt) {
    const struct {
        CheckMode mode;
        const char* name;
    } modes[] = {{CheckMode::Wizard, "wizard"},
                 {CheckMode::Unattended, "quiet or passive"},
                 {CheckMode::Elevated, "elevated copy"},
                 {CheckMode::Undo, "undo"}};
    const struct {
        CheckStep step;
        int code;
    } rows[] = {
        {CheckStep::CommandLine, 87}, {CheckStep::Package, 1},       {CheckStep::Folder, 3},
        {CheckStep::AlreadyInstalled, 10}, {CheckStep::ProductRunning, 2}, {CheckStep::AppliesTo, 11},
        {CheckStep::WriteAccess, 8},  {CheckStep::Claim, 12},        {CheckStep::Recovery, 16},
        {CheckStep::AlreadyInstalledAfterRecovery, 10}, {CheckStep::AppliesToAfterRecovery, 11},
        {CheckStep::FreeSpace, 13},
    };
    // The loop below indexes CheckOrder() by r, so equal lengths must be established first; a
    // failed ASSERT leaves the test.
    ASSERT_EQ(std::size(rows), install::CheckOrder().size()) << "a row of the table without a case here";
    for (size_t r = 0; r < std::size(rows); ++r) {
        ASSERT_EQ(install::CheckOrder()[r].step, rows[r].step) << "the table's order";
        for (const auto& mode : modes) {
            SCOPED_TRACE(std::string(install::CheckStepName(rows[r].step)) + ", " + mode.name);
            // Built anew for each row and mode, because FailAt and the recovery both change the
            // folder and the registry.
            Situation s;
            s.FailAt(rows[r].step);
            s.request.mode = mode.mode;
            // Declared before the session, which is handed its address, so that it is destroyed
            // after it.
            SizedLooseFiles loose(s.looseSize);
            install::UpdateSession session;
            session.UseLooseFiles(&loose);
            const std::optional<install::Refusal> refusal = session.RunChecks(s.request);
            // modes is a bit mask with one bit per CheckMode; a nonzero result means this mode
            // asks the row.
            const bool asked = install::CheckOrder()[r].modes & static_cast<uint8_t>(mode.mode);
            // The other branch compares steps as integers, so CheckStep's enumerators have to be
            // declared in the table's order.
            if (asked) {
                ASSERT_TRUE(refusal) << "passed";
                EXPECT_EQ(install::CheckStepName(refusal->step), std::string(install::CheckStepName(rows[r].step)));
                EXPECT_EQ(install::ExitCodeOf(refusal->outcome), rows[r].code);
            } else if (refusal) {
                // A row the mode does not ask lets the next ones decide.
                EXPECT_GT(static_cast<int>(refusal->step), static_cast<int>(rows[r].step))
                    << install::CheckStepName(refusal->step);
            }
        }
    }
}

// The wizard asks each row on the Next of its page, in the table's order; "install again?"
// answered Yes asks the rows after it.
TEST(CheckOrder, TheWizardAsksEachPageItsRowsAndGoesOnAfterAQuestionAnswered) {
    Situation s;
    s.RecordLevel("7");
    SizedLooseFiles loose(10);
    install::UpdateSession session;
    session.UseLooseFiles(&loose);
    ASSERT_FALSE(session.RunChecks(s.request, install::WizardPage::Start));
    EXPECT_FALSE(session.RunChecks(s.request, install::WizardPage::Welcome)) << "Welcome asks only for the product";
    // Set only now, as the two earlier pages are asked before a folder has been chosen.
    s.request.folder = s.folder;
    const std::optional<install::Refusal> again = session.RunChecks(s.request, install::WizardPage::Folder);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->step, CheckStep::AlreadyInstalled);
    EXPECT_EQ(again->level, "7");
    EXPECT_EQ(session.CheckedFolder(), s.folder) << "the folder was checked first";
    s.request.force = true;  // as the wizard sets it on Yes
    // Passing the refused step resumes after it instead of asking it again. The level is still
    // "7", which AppliesTo lists, so the remaining rows of the page pass.
    EXPECT_FALSE(session.RunChecks(s.request, install::WizardPage::Folder, again->step)) << "Yes: the rest passes";
    EXPECT_FALSE(session.RunChecks(s.request, install::WizardPage::Ready));
}
