#include "app/startup.h"

#include <windows.h>

#include <optional>

#include "app/command_line.h"
#include "app/unattended.h"
#include "install/exit_codes.h"
#include "install/install_log.h"
#include "package/package_checks.h"
#include "package/reader.h"
#include "package/seal.h"
#include "platform/application.h"
#include "platform/file_system.h"
#include "platform/sha256.h"
#include "base/file_stream.h"
#include "base/text.h"
#include "ui/busy.h"
#include "ui/info_form.h"
#include "ui/main_form.h"
#include "ui/message_box.h"

namespace {

// Set by the first successful load and kept until the process ends.
std::unique_ptr<TUpdContent> packageRoot;
// Why the last load gave no package, for the log: the file could not be read as a
// package, or this program's seal refused it.
std::string loadFailure;
std::string sealRefusal;

// The seal of this program's own file. A file that cannot be read counts as a damaged
// seal: nothing is installed on a guess.
package_seal::Seal OwnSeal() {
    try {
        base::FileStream self = base::FileStream::OpenRead(platform::App().ExeName(), base::Share::ReadWrite);
        return package_seal::ReadSeal(self);
    } catch (const std::exception& e) {
        package_seal::Seal seal;
        seal.state = package_seal::SealState::Damaged;
        seal.problem = std::string("the program file cannot be read: ") + e.what();
        return seal;
    }
}

// Loads fileName; a sealed program takes only the package it is sealed to, whose SHA-256
// it computes from the pieces the load reads anyway.
std::unique_ptr<TUpdContent> LoadOwnPackage(const std::string& fileName, LoadHooks hooks) {
    const package_seal::Seal seal = OwnSeal();
    if (seal.state == package_seal::SealState::Damaged) {
        sealRefusal = "this program's seal is damaged (" + seal.problem + ")";
        return nullptr;
    }
    std::optional<platform::Sha256> digest;
    if (seal.state == package_seal::SealState::Sealed) {
        try {
            digest.emplace();
        } catch (const std::exception& e) {
            sealRefusal = std::string("the package cannot be checked against this program's seal: ") + e.what();
            return nullptr;
        }
        hooks.fileBytes = [&digest](const void* bytes, size_t count) { digest->Update(bytes, count); };
    }
    LoadResult loaded = LoadPackage(fileName, hooks);
    if (!loaded.root) {
        loadFailure = loaded.failure;
        return nullptr;
    }
    if (digest && digest->Final() != seal.digest) {
        sealRefusal = "this program is sealed to another package";
        return nullptr;
    }
    return std::move(loaded.root);
}

CommandLine TheCommandLine() { return ParseCommandLine(SplitCommandLine(GetCommandLineW())); }

const char* ModeName(RunMode mode) {
    switch (mode) {
    case RunMode::Quiet: return "quiet";
    case RunMode::Passive: return "passive";
    case RunMode::Interactive: break;
    }
    return "interactive";
}

std::string FileSizeText(const std::string& fileName) {
    try {
        return std::to_string(base::FileStream::OpenRead(fileName, base::Share::ReadWrite).Size()) + " bytes";
    } catch (...) {
        return "size unknown";
    }
}

// Everything after the command line is read: the exit code of the whole run.
int RunWithCommandLine(const CommandLine& line, InstallLog& log) {
    platform::Application& app = platform::App();
    const bool quiet = line.mode == RunMode::Quiet;
    if (!line.error.empty()) {
        log.Line(InvalidCommandLineLogLine(line));
        // Nobody answers a message in /passive either, so a deployment would wait on it.
        if (line.mode == RunMode::Interactive)
            ShowMessageBox(InvalidCommandLineMessage(line), kDialogError, kButtonSetCancel, 0);
        return exit_codes::kBadCommandLine;
    }
    if (line.usage) {
        log.Line("Usage shown; nothing installed");
        if (!quiet) ShowMessageBox(kCommandLineUsage, kDialogInformation, kButtonOk, 0);
        return exit_codes::kInstalled;
    }

    const std::string fileName = GetPackageFileName();
    // Only for the log: the file is not opened twice on the way to the wizard otherwise.
    if (log.Active())
        log.Line("Package: " + fileName + " (" +
                 (platform::FileExists(fileName) ? FileSizeText(fileName) : "not found") + ")");
    const TUpdContent* root = GetUpdContent(!quiet);
    if (!CheckPackageRoot(root, fileName, line.mode == RunMode::Interactive)) {
        if (root) log.Line("Check: the package is incomplete or unsafe");
        else if (!sealRefusal.empty()) log.Line("Check: the package is refused: " + sealRefusal);
        else log.Line("Check: the package cannot be read: " + (loadFailure.empty() ? "not found" : loadFailure));
        return exit_codes::kPackageMissingOrCorrupt;
    }
    log.Line("Check: the package passed: \"" + root->GetContentValue("Title") + "\", " +
             std::to_string(FileEntryCount(*root)) + " file entries, patch level " +
             root->GetContentValue("PatchLevel"));

    if (line.mode != RunMode::Interactive) return RunUnattended(*root, line, log);

    app.Initialize();
    TUpdMainForm& wizard = app.CreateForm<TUpdMainForm>(*root);
    wizard.SetLog(&log);
    wizard.SetPackageFileName(fileName);
    if (line.folder) wizard.SetInitialFolder(*line.folder);
    app.Run();
    return wizard.ExitCode();
}

}  // namespace

std::string PackageFileName(const wchar_t* commandLine, const std::string& programFolder) {
    return PackagePath(ParseCommandLine(SplitCommandLine(commandLine)).package, programFolder);
}

std::string GetPackageFileName() {
    return PackageFileName(GetCommandLineW(), platform::App().ProgramFolder());
}

std::unique_ptr<TUpdContent> LoadPackageShowingProgress(const std::string& fileName) {
    ShowLoadWindow();
    struct Hide {
        ~Hide() { HideLoadWindow(); }
    } hide;
    LoadHooks hooks;
    hooks.beginBusy = BeginBusy;
    hooks.endBusy = EndBusy;
    hooks.progress = SetLoadProgress;
    hooks.pumpMessages = [] { platform::App().ProcessMessages(); };
    return LoadOwnPackage(fileName, hooks);
}

void ReplaceUpdContent(std::unique_ptr<TUpdContent> root) { packageRoot = std::move(root); }

TUpdContent* GetUpdContent(bool showLoadWindow) {
    if (packageRoot) return packageRoot.get();
    std::string fileName = GetPackageFileName();
    if (!platform::FileExists(fileName)) return nullptr;
    packageRoot = showLoadWindow ? LoadPackageShowingProgress(fileName) : LoadOwnPackage(fileName, {});
    return packageRoot.get();
}

bool CheckPackageRoot(const TUpdObject* root, const std::string& fileName, bool tell) {
    // FindPackageProblem also refuses entries that would be written outside the folder.
    bool passed = root && !FindPackageProblem(*root);
    if (!passed && tell)
        ShowMessageBox(base::Format(kPackageErrorMessage, {fileName}), kDialogError, kButtonSetCancel, 0);
    return passed;
}

bool CheckPackage() {
    TUpdContent* root = GetUpdContent();
    return CheckPackageRoot(root, GetPackageFileName());
}

int RunUpdateSetup() {
    platform::Application& app = platform::App();
    const CommandLine line = TheCommandLine();
    // The log belongs to the whole run; an empty name writes none.
    InstallLog log = line.logFile.empty() ? InstallLog() : InstallLog(line.logFile);
    log.Line(std::string("Command line: ") + GetCommandLineA());
    log.Line(std::string("Mode: ") + ModeName(line.mode));

    int code = exit_codes::kUnexpectedError;
    try {
        code = RunWithCommandLine(line, log);
    } catch (...) {
        const std::string error = platform::CurrentExceptionText();
        log.Line("Error: " + error);
        // Nobody is there to read a report in the unattended modes: the log and the code tell.
        if (line.mode == RunMode::Interactive) app.HandleException();
        code = exit_codes::kUnexpectedError;
    }
    log.Line(std::string("Outcome: ") + exit_codes::Meaning(code));
    log.Line("Exit code: " + std::to_string(code));
    app.Shutdown();
    return code;
}
