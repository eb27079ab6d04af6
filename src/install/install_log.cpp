#include "install/install_log.h"

#include <windows.h>

#include "base/log_line.h"
#include "base/system_error.h"

namespace {

std::string AnsiToUtf8(const std::string& ansi) {
    if (ansi.empty()) return ansi;
    const int size = static_cast<int>(ansi.size());
    int wide = MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, nullptr, 0);
    if (wide <= 0) return ansi;
    std::wstring text(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, text.data(), wide);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return ansi;
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

base::LogTime Now() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

}  // namespace

InstallLog::InstallLog(const std::string& fileName)
    : file_(CreateFileA(fileName.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr)) {}

void InstallLog::Line(const std::string& text) {
    if (!file_) return;
    // No buffer of our own: each line reaches the system at once. A failed write (a full
    // disk) is ignored; the update matters more than its record.
    const std::string line = base::LogLine(Now(), AnsiToUtf8(text));
    DWORD written = 0;
    WriteFile(file_.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

bool LoggedInstallObserver::askSkip(const std::string& targetPath) {
    const bool skip = shown_.askSkip(targetPath);
    log_.Line((skip ? "Skipped: " : "Stopped at: ") + targetPath);
    return skip;
}

void LoggedInstallObserver::fileWritten(const std::string& targetPath, int64_t bytes, int32_t fileDate) {
    shown_.fileWritten(targetPath, bytes, fileDate);
    log_.Line("Written: " + targetPath + " (" + std::to_string(bytes) + " bytes, date " +
              base::FileDateText(fileDate) + ")");
}

void LoggedInstallObserver::fileFailed(const std::string& targetPath, int attempt, unsigned long systemError) {
    shown_.fileFailed(targetPath, attempt, systemError);
    log_.Line("Failed: " + targetPath + " (try " + std::to_string(attempt) + "): " +
              base::SystemErrorText(systemError));
}

void LoggedInstallObserver::patchLevel(const std::string& regRoot, const std::string& value, bool recorded) {
    shown_.patchLevel(regRoot, value, recorded);
    log_.Line((recorded ? "Patch level recorded: HKEY_CURRENT_USER\\" : "Patch level NOT recorded: HKEY_CURRENT_USER\\") +
              regRoot + ", PatchLevel = " + value);
}
