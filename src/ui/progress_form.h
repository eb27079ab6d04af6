#pragma once
// The progress window of a passive installation (/passive): the Copying page's bar and
// file label in a small window that asks nothing and closes when the run ends.
#include <memory>
#include <string>
#include <vector>

#include "install/installation.h"
#include "platform/controls.h"
#include "platform/window.h"
#include "ui/display_pace.h"

namespace ui {

inline constexpr const char* kProgressFormClass = "TUpdProgressForm";
enum : int { kProgressBarId = 201, kProgressFileId = 202 };

class TUpdProgressForm : public platform::Form {
public:
    platform::ProgressBar barProgress;
    platform::Label lCopyFile;

protected:
    void CreateParams(platform::CreateParamsData& params) override;
    void CreateControls() override;
};

// Shows the run in a TUpdProgressForm captioned title, from construction until the object
// goes. A file that cannot be written stops the run: nobody is there to answer.
class PassiveProgress : public install::ReportsIgnored {
public:
    explicit PassiveProgress(const std::string& title);
    ~PassiveProgress() override;

    void progress(int percent) override;
    void showFile(const std::string& relativePath, int64_t fileBytes) override;
    bool askSkip(const std::string&) override { return false; }

protected:
    TUpdProgressForm& Form() { return *form_; }

private:
    std::unique_ptr<TUpdProgressForm> form_;
    DisplayPace pace_;
};

// The same window for a run with someone to ask: the elevated copy's file run asks the
// wizard's question on a file that cannot be written (OK skips it, Cancel stops) and
// says which link it refused.
class AskingProgress : public PassiveProgress {
public:
    using PassiveProgress::PassiveProgress;
    bool askSkip(const std::string& targetPath) override;
    void linkRefused(const std::string& path, const std::string& resolvedPath) override;
    void looseFileRefused(const std::string& reason) override;
    void rolledBack(bool whole) override;
    void backupRefused(const std::string& reason) override;

    // The content value "Product", for the message after a rollback.
    std::string product;
    std::vector<std::string> skipped;
};

}  // namespace ui
