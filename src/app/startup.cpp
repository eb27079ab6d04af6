#include "app/startup.h"

#include <windows.h>
#include <shellapi.h>

#include "package/package_checks.h"
#include "package/reader.h"
#include "platform/application.h"
#include "platform/file_system.h"
#include "base/text.h"
#include "ui/busy.h"
#include "ui/info_form.h"
#include "ui/main_form.h"
#include "ui/message_box.h"

namespace {

// Set by the first successful load and kept until the process ends.
std::unique_ptr<TUpdContent> packageRoot;

std::string ToAnsi(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return std::string();
    std::string ansi(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, ansi.data(), size, nullptr, nullptr);
    ansi.resize(static_cast<size_t>(size - 1));
    return ansi;
}

std::string FirstParameter(const wchar_t* commandLine) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(commandLine, &count);
    if (!arguments) return std::string();
    std::string first = count >= 2 ? ToAnsi(arguments[1]) : std::string();
    LocalFree(arguments);
    return first;
}

}  // namespace

std::string PackageFileName(const wchar_t* commandLine, const std::string& programFolder) {
    std::string parameter = FirstParameter(commandLine);
    if (parameter.empty()) parameter = "Data.upd";
    return programFolder + parameter;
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
    return LoadUpdContent(fileName, hooks);
}

void ReplaceUpdContent(std::unique_ptr<TUpdContent> root) { packageRoot = std::move(root); }

TUpdContent* GetUpdContent() {
    if (packageRoot) return packageRoot.get();
    std::string fileName = GetPackageFileName();
    if (!platform::FileExists(fileName)) return nullptr;
    packageRoot = LoadPackageShowingProgress(fileName);
    return packageRoot.get();
}

bool CheckPackageRoot(const TUpdObject* root, const std::string& fileName) {
    // FindPackageProblem also refuses entries that would be written outside the folder.
    bool passed = root && !FindPackageProblem(*root);
    if (!passed)
        ShowMessageBox(base::Format(kPackageErrorMessage, {fileName}), kDialogError, kButtonSetCancel, 0);
    return passed;
}

bool CheckPackage() {
    TUpdContent* root = GetUpdContent();
    return CheckPackageRoot(root, GetPackageFileName());
}

int RunUpdateSetup() {
    platform::Application& app = platform::App();
    try {
        if (CheckPackage()) {
            app.Initialize();
            app.CreateForm<TUpdMainForm>(*GetUpdContent()).SetPackageFileName(GetPackageFileName());
            app.Run();
        }
    } catch (...) {
        app.HandleException();
    }
    app.Shutdown();
    return 0;
}
