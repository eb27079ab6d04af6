#include "install/file_writer.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/long_paths.h"
#include "base/memory_stream.h"
#include "base/paths.h"
#include "base/system_error.h"
#include "base/text.h"
#include "base/threads.h"
#include "base/unicode.h"
#include "install/kill_point.h"
#include "platform/file_system.h"
#include "platform/final_path.h"
#include "platform/random.h"
#include "platform/win_handles.h"

namespace install {

namespace {

// A file this call created: it goes again unless kept.
class CreatedFile {
public:
    CreatedFile(platform::FileHandle& file, std::string path) : file_(file), path_(std::move(path)) {}
    ~CreatedFile() { Remove(); }
    CreatedFile(const CreatedFile&) = delete;
    CreatedFile& operator=(const CreatedFile&) = delete;

    void Keep() { path_.clear(); }
    // Removes it now: through its handle while that is open, else by its name.
    void Remove() {
        if (path_.empty()) return;
        const bool marked = file_ && platform::DeleteOnClose(file_);
        file_.Reset();
        if (!marked) platform::DeleteAt(path_);
        path_.clear();
    }

private:
    platform::FileHandle& file_;
    std::string path_;
};

// DELETE: a file that turns out to lie where it must not can be removed by its handle.
HANDLE CreateNew(const std::string& path) {
    return CreateFileW(base::Wide(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

bool AlreadyThere(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

void Check(const FolderGuard* within, const platform::FileHandle& file, const std::string& path) {
    if (within) within->Check(file, path);
}

void WriteBytes(HANDLE file, const void* bytes, size_t count) {
    // A write cut short succeeds with what fit (a drive filling up): the rest is written
    // again, so that the error that stops it is the system's own, not a success.
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        DWORD written = 0;
        if (!WriteFile(file, next, static_cast<DWORD>(count), &written, nullptr))
            base::ThrowLastError("Cannot write the file");
        if (written == 0) throw base::SystemError("Cannot write the file: nothing more fits", ERROR_DISK_FULL);
        next += written;
        count -= written;
    }
}

// Copies the source's size in bytes from its position. Data that the package holds in
// memory goes to the system block by block, without a copy; other sources through a
// buffer. A short read throws, as a short write does.
void CopyToFile(base::Stream& source, HANDLE file) {
    int64_t left = source.Size();
    if (auto* memory = dynamic_cast<base::MemoryStream*>(&source)) {
        while (left > 0) {
            std::span<const unsigned char> piece = memory->ContiguousAtPosition();
            if (piece.empty()) throw std::runtime_error("Stream read error");
            size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(piece.size())));
            WriteBytes(file, piece.data(), n);
            KillPoint("piece");
            memory->Seek(memory->Position() + static_cast<int64_t>(n));
            left -= static_cast<int64_t>(n);
        }
        return;
    }
    constexpr size_t kBuffer = 256 * 1024;
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kBuffer);
    while (left > 0) {
        size_t want = static_cast<size_t>(std::min<int64_t>(left, kBuffer));
        if (source.Read(buffer.get(), want) != want) throw std::runtime_error("Stream read error");
        WriteBytes(file, buffer.get(), want);
        KillPoint("piece");
        left -= static_cast<int64_t>(want);
    }
}

// Sets the last-write time of an open file from a packed DOS date-time in local time.
// Creation and last-access times stay. A negative or invalid date, or a failure,
// changes nothing. Set after the last write, so closing keeps it.
void SetLastWriteTime(HANDLE file, int32_t fileDate) {
    if (fileDate < 0) return;
    auto packed = static_cast<uint32_t>(fileDate);
    FILETIME local{}, utc{};
    if (!DosDateTimeToFileTime(static_cast<WORD>(packed >> 16), static_cast<WORD>(packed & 0xFFFF), &local)) return;
    if (!LocalFileTimeToFileTime(&local, &utc)) return;
    SetFileTime(file, nullptr, nullptr, &utc);
}

// The system's code of the exception being handled; call inside a catch block.
DWORD CurrentSystemError() {
    try {
        throw;
    } catch (const base::SystemError& error) {
        return error.Code();
    } catch (...) {
        return ERROR_GEN_FAILURE;
    }
}

// Temporary files are "~upd" + 16 hex digits + ".tmp": random, so nobody can place or
// predict one, and recognisable, so that one left behind by a killed run can be removed
// by the next (RemoveLeftoverTemporaries).
constexpr char kTemporaryPrefix[] = "~upd";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr int kTemporaryDigits = 16;

bool IsTemporaryName(const std::string& leaf) {
    const size_t prefix = sizeof kTemporaryPrefix - 1, suffix = sizeof kTemporarySuffix - 1;
    if (leaf.size() != prefix + kTemporaryDigits + suffix) return false;
    if (!base::SameText(leaf.substr(0, prefix), kTemporaryPrefix) ||
        !base::SameText(leaf.substr(prefix + kTemporaryDigits), kTemporarySuffix))
        return false;
    return std::all_of(leaf.begin() + prefix, leaf.begin() + prefix + kTemporaryDigits,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// A new, empty file with an unpredictable name in folder, created exclusively and open
// for writing. A name that exists already is never opened: another is drawn.
platform::FileHandle CreateTemporaryFile(const std::string& folder, std::string& name) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const uint64_t random = platform::RandomNumber("a temporary file name");
        name = folder + kTemporaryPrefix + base::HexNumber(random, kTemporaryDigits, true) + kTemporarySuffix;
        platform::FileHandle file(CreateNew(name));
        if (file || !AlreadyThere(GetLastError())) return file;
    }
    return platform::FileHandle();
}

// ReplaceFileW with the old file moved to backup; throws when the target does not hold the
// new bytes afterwards, with the old file under the target's name again.
// https://learn.microsoft.com/windows/win32/api/winbase/nf-winbase-replacefilew
void ReplaceKeepingOld(const std::string& target, const std::string& temporary, const std::string& backup) {
    if (ReplaceFileW(base::Wide(target).c_str(), base::Wide(temporary).c_str(), base::Wide(backup).c_str(),
                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return;
    const DWORD error = GetLastError();
    // _2: the old file went to the backup name, the new one never got the target's name.
    // (Without _2, both kept their names.) The old one goes back now; if even that fails,
    // the run's rollback finds it in the backup.
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) platform::MoveTo(backup, target);
    throw base::SystemError("Cannot replace '" + target + "'", error);
}

// An existing target: the bytes go to a temporary file beside it, which replaces it only
// once complete. The target is held without sharing meanwhile, as writing it in place
// would hold it, so one that someone else has open fails before anything is written.
// Everything is done through handles that were checked first; only the final rename goes
// by name.
bool ReplaceFile(base::Stream& source, const std::string& fileName, const std::string& folder, int32_t fileDate,
                 const FolderGuard* within, const KeepOld* keepOld) {
    const std::wstring wideName = base::Wide(fileName);
    // Attributes only: also a read-only file, or one held open by another process, opens so.
    platform::FileHandle attributes(CreateFileW(wideName.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!attributes) return false;
    const std::optional<uint32_t> oldAttributes = platform::AttributesOf(attributes);
    if (!oldAttributes || (*oldAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    // Only these stand in the way of replacing the file; the new one has none of them.
    // They are changed through this handle only once it is known to lie inside; else the
    // target's own handle below is the one checked.
    const bool clear = *oldAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (clear) {
        Check(within, attributes, fileName);
        platform::SetAttributesOf(attributes, FILE_ATTRIBUTE_NORMAL);
    }
    // The old file is still in place after a failure: it gets back its attributes.
    auto restore = [&] {
        if (!clear) return;
        if (attributes) platform::SetAttributesOf(attributes, *oldAttributes);
        else platform::SetAttributesAt(fileName, *oldAttributes);
    };
    DWORD failure = ERROR_GEN_FAILURE;
    try {
        platform::FileHandle target(CreateFileW(wideName.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!target) base::ThrowLastError("Cannot open '" + fileName + "'");
        Check(within, target, fileName);

        std::string temporaryName;
        platform::FileHandle out;
        if (keepOld) {
            temporaryName = keepOld->temporary;
            out.Reset(CreateNew(temporaryName));
        } else {
            out = CreateTemporaryFile(folder, temporaryName);
        }
        if (!out) base::ThrowLastError("Cannot create a temporary file in '" + folder + "'");
        CreatedFile temporary(out, temporaryName);
        Check(within, out, temporaryName);
        CopyToFile(source, out.Get());
        SetLastWriteTime(out.Get(), fileDate);
        // Without a transaction the bytes reach the disk before the name does: else a power
        // cut right after the rename can leave an empty file where a good one was. A run's
        // transaction makes every file it wrote durable before its commit instead, and
        // rolls back what a power cut before that leaves.
        if (!keepOld && !FlushFileBuffers(out.Get())) base::ThrowLastError("Cannot write '" + temporaryName + "'");
        const std::optional<uint32_t> newAttributes = platform::AttributesOf(out);
        out.Reset();
        if (file_writer_testing::beforeRename)
            file_writer_testing::beforeRename(base::WithoutExtendedPrefix(temporaryName));

        // No handle of ours may stay open on a file that a rename replaces.
        target.Reset();
        attributes.Reset();
        if (keepOld) {
            ReplaceKeepingOld(fileName, temporaryName, keepOld->backup);
            // ReplaceFileW hands the new file the old one's attributes (Windows; Wine keeps
            // the new file's): they are set again only where the two differ.
            const uint32_t replacedHad = clear ? FILE_ATTRIBUTE_NORMAL : *oldAttributes;
            if (newAttributes && *newAttributes != replacedHad) platform::SetAttributesAt(fileName, *newAttributes);
        } else if (!platform::MoveReplacing(temporaryName, fileName)) {
            base::ThrowLastError("Cannot replace '" + fileName + "'");
        }
        temporary.Keep();
        return true;
    } catch (const LinkLeadsOutside&) {
        restore();
        throw;
    } catch (const base::SystemError& error) {
        failure = error.Code();
    } catch (...) {
    }
    restore();
    // The caller reads why from the last error, which the throw did not keep.
    SetLastError(failure);
    return false;
}

}  // namespace

namespace file_writer_testing {
std::function<void(const std::string&)> beforeRename;
}

void MakeDurable(const std::vector<std::string>& files) {
    // A flush waits for the disk, not the processor: several at once keep it busy.
    constexpr size_t kFlushers = 8;
    std::vector<unsigned long> failures(kFlushers, ERROR_SUCCESS);
    std::vector<std::string> failed(kFlushers);
    {
        std::vector<base::Thread> flushers;
        for (size_t t = 0; t < kFlushers && t < files.size(); ++t)
            flushers.emplace_back([&, t] {
                for (size_t i = t; i < files.size() && failures[t] == ERROR_SUCCESS; i += kFlushers) {
                    // The data of a file is the same whichever handle wrote it: a new one flushes it.
                    platform::FileHandle file(CreateFileW(base::Wide(files[i]).c_str(), GENERIC_WRITE,
                                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
                    if (!file || !FlushFileBuffers(file.Get())) {
                        failures[t] = GetLastError();
                        failed[t] = files[i];
                    }
                }
            });
    }  // every flusher joined
    for (size_t t = 0; t < kFlushers; ++t)
        if (failures[t] != ERROR_SUCCESS)
            throw base::SystemError("Cannot make '" + base::WithoutExtendedPrefix(failed[t]) + "' durable", failures[t]);
}

void RemoveLeftoverTemporaries(const std::string& folder) {
    try {
        const std::string dir = base::IncludeTrailingPathDelimiter(platform::LongPathOf(folder));
        // A temporary file of a run still going is open without sharing: it stays. A folder
        // of such a name is no file to delete, and DeleteAt leaves it.
        for (const std::string& leaf :
             platform::NamesIn(dir, platform::Listing::Everything, std::string(kTemporaryPrefix) + "*" + kTemporarySuffix))
            if (IsTemporaryName(leaf)) platform::DeleteAt(dir + leaf);
    } catch (...) {
        // Only tidying: the installation goes on without it.
    }
}

bool WriteStreamToFile(base::Stream& source, const std::string& fileName, int32_t fileDate,
                       const FolderGuard* within, const KeepOld* keepOld) {
    try {
        const std::string target = platform::LongPathOf(fileName);
        const std::string folder = base::ExtractFilePath(target);
        // Most targets of a first installation are new: they are created in place, which
        // takes one look-up of the name where a temporary file and a rename take three
        // (under Wine each look-up of a name that does not exist reads the whole folder).
        platform::FileHandle file(CreateNew(target));
        if (!file && GetLastError() == ERROR_PATH_NOT_FOUND) {
            if (within) within->MakeFolders(folder);
            else platform::ForceDirectories(base::ExtractFilePath(fileName));
            file.Reset(CreateNew(target));
        }
        if (!file) {
            if (AlreadyThere(GetLastError())) return ReplaceFile(source, target, folder, fileDate, within, keepOld);
            return false;
        }
        // Whatever goes wrong from here, no part of the new file stays.
        CreatedFile created(file, target);
        Check(within, file, target);
        try {
            CopyToFile(source, file.Get());
            SetLastWriteTime(file.Get(), fileDate);
        } catch (...) {
            const DWORD failure = CurrentSystemError();
            created.Remove();
            SetLastError(failure);
            return false;
        }
        created.Keep();
        file.Reset();
        return true;
    } catch (const LinkLeadsOutside&) {
        throw;
    } catch (...) {
        SetLastError(CurrentSystemError());
        return false;
    }
}

}  // namespace install
