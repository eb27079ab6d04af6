#include "install/check_order.h"

namespace install {

namespace {

constexpr uint8_t operator|(CheckMode a, CheckMode b) { return static_cast<uint8_t>(a) | static_cast<uint8_t>(b); }
constexpr uint8_t operator|(uint8_t a, CheckMode b) { return a | static_cast<uint8_t>(b); }
constexpr uint8_t operator|(WizardPage a, WizardPage b) { return static_cast<uint8_t>(a) | static_cast<uint8_t>(b); }
constexpr uint8_t Only(WizardPage page) { return static_cast<uint8_t>(page); }

constexpr uint8_t kEveryMode = CheckMode::Wizard | CheckMode::Unattended | CheckMode::Elevated | CheckMode::Undo;
// The modes that install: the undo has no level to compare and needs no space for files.
constexpr uint8_t kInstalling = CheckMode::Wizard | CheckMode::Unattended | CheckMode::Elevated;
// The copy that started an elevated one asked these itself.
constexpr uint8_t kStarting = CheckMode::Wizard | CheckMode::Unattended;

// A folder that does not hold the product is refused before anything is said about the
// patch level the registry records, which may be another installation's. The elevated
// copy trusts nothing it is handed, but for the questions its starter asked the user.
const std::vector<CheckRow> kOrder = {
    {CheckStep::CommandLine, kEveryMode, Only(WizardPage::Start), Outcome::BadCommandLine},
    {CheckStep::Package, kEveryMode, Only(WizardPage::Start), Outcome::PackageRefused},
    {CheckStep::Folder, kEveryMode, Only(WizardPage::Folder), Outcome::FolderNotValid},
    {CheckStep::AlreadyInstalled, kStarting, Only(WizardPage::Folder), Outcome::AlreadyInstalled},
    {CheckStep::ProductRunning, kStarting | CheckMode::Undo, Only(WizardPage::Welcome), Outcome::ProductRunning},
    {CheckStep::AppliesTo, kInstalling, Only(WizardPage::Folder), Outcome::WrongBase},
    {CheckStep::WriteAccess, kEveryMode, Only(WizardPage::Folder), Outcome::FolderNotWritable},
    {CheckStep::Claim, kEveryMode, WizardPage::Folder | WizardPage::Ready, Outcome::AnotherRun},
    {CheckStep::Recovery, kEveryMode, Only(WizardPage::Folder), Outcome::RollbackIncomplete},
    {CheckStep::AlreadyInstalledAfterRecovery, kStarting, Only(WizardPage::Folder), Outcome::AlreadyInstalled},
    {CheckStep::AppliesToAfterRecovery, kInstalling, Only(WizardPage::Folder), Outcome::WrongBase},
    // Again right before the copy: the drive may have filled up since the Folder page.
    {CheckStep::FreeSpace, kInstalling, WizardPage::Folder | WizardPage::Ready, Outcome::NotEnoughSpace},
};

}  // namespace

const std::vector<CheckRow>& CheckOrder() { return kOrder; }

const char* CheckStepName(CheckStep step) {
    switch (step) {
    case CheckStep::CommandLine: return "command line";
    case CheckStep::Package: return "package";
    case CheckStep::Folder: return "folder";
    case CheckStep::AlreadyInstalled: return "already installed";
    case CheckStep::ProductRunning: return "product running";
    case CheckStep::AppliesTo: return "AppliesTo";
    case CheckStep::WriteAccess: return "write access";
    case CheckStep::Claim: return "run lock";
    case CheckStep::Recovery: return "recovery of an interrupted run";
    case CheckStep::AlreadyInstalledAfterRecovery: return "already installed, after the recovery";
    case CheckStep::AppliesToAfterRecovery: return "AppliesTo, after the recovery";
    case CheckStep::FreeSpace: return "free space";
    }
    return "?";
}

}  // namespace install
