#include "app/startup.h"

#include <windows.h>

#include <cstdio>
#include <optional>

#include "app/elevated_run.h"
#include "app/own_image.h"
#include "app/own_loose_files.h"
#include "app/unattended.h"
#include "app/undo_run.h"
#include "base/file_stream.h"
#include "base/log_line.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/view_stream.h"
#include "install/install_folder.h"
#include "install/install_log.h"
#include "install/update_session.h"
#include "package/product_key.h"
#include "package/reader.h"
#include "package/text_decoding.h"
#include "platform/application.h"
#include "platform/elevation.h"
#include "platform/file_system.h"
#include "platform/object_security.h"
#include "platform/sha256.h"
#include "platform/signature.h"
#include "platform/system_info.h"
#include "ui/busy.h"
#include "ui/info_form.h"
#include "ui/main_form.h"
#include "ui/message_box.h"

#ifndef UPDSETUP_VERSION
#define UPDSETUP_VERSION "unknown"
#endif

namespace app {

namespace {

// Set by the first successful load and kept until the process ends.
std::unique_ptr<package::TUpdContent> packageRoot;

// Loads stream with its SHA-256 computed beside the load, from the pieces it reads
// anyway; false when the package read is not the one of that digest.
bool LoadHashed(base::Stream& stream, const std::string& fileName, package::LoadHooks hooks,
                const package::seal::Digest& sealed, package::LoadResult& loaded) {
    platform::Sha256OnThread digest;
    hooks.fileBytes = [&digest](const void* bytes, size_t count) { digest.Update(bytes, count); };
    loaded = package::LoadPackage(stream, fileName, hooks);
    return !loaded.root || digest.Final() == sealed;
}

// Loads the package: a bundled program's from its own image; else fileName, which a
// sealed program takes only when it is the package it is sealed to: the size is compared
// before the load starts, and the SHA-256 is computed beside the load from the pieces it
// reads anyway, through the same open file.
std::unique_ptr<package::TUpdContent> LoadOwnPackage(const std::string& fileName, const package::seal::Seal& seal,
                                                     package::LoadHooks hooks, std::string& failure) {
    using package::seal::SealState;
    if (seal.state == SealState::Damaged) {
        failure = "is refused: this program's seal is damaged (" + seal.problem + ")";
        return nullptr;
    }
    package::LoadResult loaded;
    if (seal.state == SealState::Unsealed) {
        loaded = package::LoadPackage(fileName, hooks);
    } else {
        try {
            if (seal.state == SealState::Bundled) {
                // Windows checks no signature when a copied program starts: the bytes are
                // checked here.
                base::ViewStream own(ReadOwnImage().Package());
                if (!LoadHashed(own, fileName, hooks, seal.digest, loaded)) {
                    failure = "is refused: the package in this program is not the one it was bundled with";
                    return nullptr;
                }
            } else {
                base::FileStream file = base::FileStream::OpenRead(fileName, base::Share::None);
                if (static_cast<uint64_t>(file.Size()) != seal.packageSize) {
                    failure = "is refused: this program is sealed to a package of " +
                              std::to_string(seal.packageSize) + " bytes, this one has " + std::to_string(file.Size());
                    return nullptr;
                }
                if (!LoadHashed(file, fileName, hooks, seal.digest, loaded)) {
                    failure = "is refused: this program is sealed to another package";
                    return nullptr;
                }
            }
        } catch (const std::exception& e) {
            failure = std::string("is refused: it cannot be checked against this program's seal: ") + e.what();
            return nullptr;
        }
    }
    if (!loaded.root) {
        failure = "cannot be read: " + loaded.failure;
        return nullptr;
    }
    // The package's texts become UTF-8 before anything reads them; without a code page
    // of its own the package is read as the ANSI functions read it before.
    if (std::optional<std::string> problem = package::DecodePackageTexts(*loaded.root, GetACP())) {
        failure = "is refused: " + *problem;
        return nullptr;
    }
    return std::move(loaded.root);
}

const char* ModeName(RunMode mode) {
    switch (mode) {
    case RunMode::Quiet: return "quiet";
    case RunMode::Passive: return "passive";
    case RunMode::Elevated: return "elevated";
    case RunMode::Interactive: break;
    }
    return "interactive";
}

std::string SealText(const package::seal::Seal& seal) {
    switch (seal.state) {
    case package::seal::SealState::Sealed:
        return "sealed, package SHA-256 " + base::HexText(seal.digest.data(), seal.digest.size());
    case package::seal::SealState::Bundled:
        return "bundled, package SHA-256 " + base::HexText(seal.digest.data(), seal.digest.size());
    case package::seal::SealState::Damaged: return "seal damaged: " + seal.problem;
    case package::seal::SealState::Unsealed: break;
    }
    return "not sealed";
}

std::string SignatureText(const platform::SignatureCheck& check) {
    const std::string code = " (" + base::HexNumber(check.code, 8) + ")";
    switch (check.state) {
    case platform::SignatureCheck::State::Unsigned: return "Signature: none, this program is not signed";
    case platform::SignatureCheck::State::Valid: return "Signature: valid";
    case platform::SignatureCheck::State::NotTrusted:
        return "Signature: the program is as signed, but the system does not trust the signer" + code;
    case platform::SignatureCheck::State::Broken:
        return "Signature: BROKEN, the program was changed after it was signed or its certificate was revoked" + code;
    case platform::SignatureCheck::State::Unchecked: break;
    }
    return "Signature: cannot be checked, the system's trust provider is not available" + code;
}

std::string PackageFileText(const std::string& fileName) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(base::Wide(fileName).c_str(), GetFileExInfoStandard, &data)) return "not found";
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "a folder";
    const int64_t size = (int64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    FILETIME local{};
    SYSTEMTIME t{};
    std::string modified = "unknown";
    if (FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &t)) {
        // The log line's own stamp, less its milliseconds.
        modified = base::LogLine({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, 0}, "").substr(0, 19);
    }
    return std::to_string(size) + " bytes, modified " + modified;
}

install::LogHeader MakeLogHeader(const CommandLine& line, const std::string& fileName,
                                 const package::seal::Seal& seal) {
    install::LogHeader header;
    header.program = platform::App().ExeName();
    header.version = UPDSETUP_VERSION;
    header.seal = SealText(seal);
    header.commandLine = base::Utf8(std::wstring_view(GetCommandLineW()));
    header.mode = ModeName(line.mode);
    header.user = platform::UserName();
    header.computer = platform::ComputerName();
    header.windows = platform::WindowsVersion();
    header.package = fileName;
    header.packageFile = PackageFileText(fileName);
    return header;
}

// A new log's name in the temporary folder: the time and the process id, so that no run
// appends to another's. An elevated or SYSTEM run writes to the system's own temporary
// folder, which its user's programs cannot change.
std::string TemporaryLogName() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char name[64];
    std::snprintf(name, sizeof name, "updsetup-%04u%02u%02u-%02u%02u%02u-%lu.log", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond, GetCurrentProcessId());
    return platform::TemporaryFolder(platform::RunsPrivileged()) + name;
}

// What the checks are told of the command line.
install::CheckRequest CheckRequestOf(const CommandLine& line) {
    install::CheckRequest request;
    request.mode = line.undo                          ? install::CheckMode::Undo
                   : line.mode == RunMode::Elevated    ? install::CheckMode::Elevated
                   : line.mode == RunMode::Interactive ? install::CheckMode::Wizard
                                                       : install::CheckMode::Unattended;
    request.commandLineProblem = line.error;
    request.handedLevel = line.installedLevel;
    request.commandLineFolder = line.folder;
    request.force = line.force;
    request.programFolder = platform::App().ProgramFolder();
    return request;
}

// Everything after the command line is read: how the session ended.
install::Outcome RunWithCommandLine(const CommandLine& line, const std::string& fileName,
                                    const package::seal::Seal& seal, install::UpdateSession& session,
                                    install::InstallLog& log) {
    platform::Application& app = platform::App();
    // /quiet shows no window at all: no usage, no loading window.
    const bool quiet = line.mode == RunMode::Quiet;
    if (line.usage && line.error.empty()) {
        if (!quiet) ui::ShowMessageBox(CommandLineUsage(), ui::kDialogInformation, ui::kButtonOk);
        return install::Outcome::UsageShown;
    }

    install::CheckRequest request = CheckRequestOf(line);
    bool signatureBroken = false;
    request.packageFileName = fileName;
    request.loadPackage = [&](std::string& failure, bool& unread) -> const package::TUpdContent* {
        // Windows checks no signature when a copied program starts: a signed one checks its
        // own. An unsigned program has nothing to check, and loading the trust provider
        // costs the start a few dozen milliseconds.
        const platform::SignatureCheck signature =
            ReadOwnImage().carriesSignature ? platform::CheckSignature(app.ExeName())
                                            : platform::SignatureCheck{platform::SignatureCheck::State::Unsigned, 0};
        log.Line(SignatureText(signature));
        signatureBroken = signature.state == platform::SignatureCheck::State::Broken;
        // Refused before the package is read: the log's Signature line says why.
        unread = signatureBroken;
        if (signatureBroken) return nullptr;
        return GetUpdContent(fileName, seal, !quiet, failure);
    };
    if (const std::optional<install::Refusal> refusal = session.RunChecks(request, install::WizardPage::Start)) {
        // Nobody answers a message in /passive either, and the elevated copy leaves it to
        // the copy that started it.
        const bool tell = line.mode == RunMode::Interactive && !line.otherInstallersSilent && !line.desktopUnseen;
        if (refusal->step == install::CheckStep::CommandLine) {
            log.Line(InvalidCommandLineLogLine(line));
            if (tell) ui::ShowMessageBox(InvalidCommandLineMessage(line), ui::kDialogError, ui::kButtonSetCancel);
        } else if (tell) {
            ui::ShowMessageBox(signatureBroken ? base::Format(kBrokenSignatureMessage, {app.ExeName()})
                                               : base::Format(kPackageErrorMessage, {fileName}),
                               ui::kDialogError, ui::kButtonSetCancel);
        }
        return refusal->outcome;
    }
    if (line.undo) return RunUndoMode(session, request, line, log);
    switch (line.mode) {
    case RunMode::Elevated: return RunElevatedFiles(session, request, log);
    case RunMode::Quiet:
    case RunMode::Passive: return RunUnattended(session, request, line, log);
    case RunMode::Interactive: break;
    }

    app.Initialize();
    ui::TUpdMainForm& wizard = app.CreateForm<ui::TUpdMainForm>(session);
    wizard.SetLog(&log, line.logFile);
    wizard.SetPackageFileName(fileName);
    wizard.SetInitialFolder(line.folder);
    wizard.SetForce(line.force);
    app.Run();
    return wizard.Outcome();
}

}  // namespace

std::string GetPackageFileName(const CommandLine& line) {
    return PackagePath(line.package, platform::App().ProgramFolder());
}

std::unique_ptr<package::TUpdContent> LoadPackageShowingProgress(const std::string& fileName,
                                                                 const package::seal::Seal& seal,
                                                                 std::string& failure) {
    ui::ShowLoadWindow();
    struct Hide {
        ~Hide() { ui::HideLoadWindow(); }
    } hide;
    // The reader reports after every 64 KiB piece, the bar moves by whole percents: a
    // report that would not move it paints nothing and is not passed on (under Wine each
    // paint is calls to the wine server that cost more than inflating a piece).
    int shown = -1;
    package::LoadHooks hooks;
    hooks.beginBusy = ui::BeginBusy;
    hooks.endBusy = ui::EndBusy;
    hooks.progress = [&shown](int percent) {
        if (percent == shown) return;
        shown = percent;
        ui::SetLoadProgress(percent);
    };
    hooks.pumpMessages = [] { platform::App().ProcessMessages(); };
    return LoadOwnPackage(fileName, seal, hooks, failure);
}

const package::TUpdContent* GetUpdContent(const std::string& fileName, const package::seal::Seal& seal,
                                          bool showLoadWindow, std::string& failure) {
    if (packageRoot) return packageRoot.get();
    if (!platform::FileExists(fileName)) {
        failure = "is not there";
        return nullptr;
    }
    packageRoot = showLoadWindow ? LoadPackageShowingProgress(fileName, seal, failure)
                                 : LoadOwnPackage(fileName, seal, {}, failure);
    return packageRoot.get();
}

int RunUpdateSetup() {
    platform::Application& app = platform::App();
    CommandLine line = ParseCommandLine(SplitCommandLine(GetCommandLineW()));
    // Nobody would ever close a window on a desktop nobody sees (a service's, SYSTEM's):
    // only /quiet and /passive run there.
    if (line.mode == RunMode::Interactive && line.error.empty() && !platform::DesktopSeen()) {
        line.error = "(no /quiet or /passive)";
        line.desktopUnseen = true;
    }
    // /elevated works only for the copy that started it: given by hand it would skip the
    // checks that copy made and the lock it holds.
    if (line.mode == RunMode::Elevated && line.error.empty() && !platform::ElevationProofHolds(line.elevationProof))
        line.error = "/elevated";
    const package::seal::Seal& seal = ReadOwnImage().seal;
    const bool bundled = seal.state == package::seal::SealState::Bundled;
    // A bundled program's package is the program itself; naming another is a mistake.
    if (bundled && !line.package.empty() && line.error.empty()) line.error = line.package;
    const std::string fileName = bundled ? app.ExeName() : GetPackageFileName(line);

    // The log belongs to the whole run; an empty name writes none. It may never be the
    // package or this program.
    if (line.logToTemporary) line.logFile = TemporaryLogName();
    install::InstallLog log =
        line.logFile.empty() ? install::InstallLog() : install::InstallLog(line.logFile, {fileName, app.ExeName()});
    // The header's queries (user, computer, Windows, the package's size) cost start-up
    // time that only a log needs.
    if (log.Active()) log.Header(MakeLogHeader(line, fileName, seal));
    install::SessionLog sessionLog(log);
    install::UpdateSession session({&sessionLog});
    session.SetLinksOutside(line.followLinks ? install::LinksOutside::Follow : install::LinksOutside::Refuse);
    session.SetBackupAfterRun(line.noBackup ? install::BackupAfterRun::Discard : install::BackupAfterRun::Keep);
    std::unique_ptr<install::LooseFiles> looseFiles;
    if (bundled) looseFiles = std::make_unique<BundledLooseFiles>(ReadOwnImage().packageSection, seal.loose);
    else if (seal.state == package::seal::SealState::Sealed)
        looseFiles = std::make_unique<SealedLooseFiles>(app.ProgramFolder(), seal.loose);
    session.UseLooseFiles(looseFiles.get());

    install::Outcome outcome = install::Outcome::UnexpectedError;
    try {
        outcome = RunWithCommandLine(line, fileName, seal, session, log);
    } catch (...) {
        log.Line("Error: " + platform::CurrentExceptionText());
        // Nobody is there to read a report in the unattended modes: the log and the code tell.
        if (line.mode == RunMode::Interactive) app.HandleException();
        outcome = install::Outcome::UnexpectedError;
    }
    const int code = session.Finish(outcome);
    // Nobody named it: the log says where it is, as its last line.
    if (line.logToTemporary && log.Active()) log.Line("This log: " + line.logFile);
    app.Shutdown();
    return code;
}

}  // namespace app
