#pragma once
// The SHA-256 of each file a run writes and of each old file it moves into its backup,
// for the journal's done record (an undo checks both). The written bytes are the sources'
// own, not the files on disk: the package's data is in memory, so a second thread hashes
// it while the run writes, and the writer's path stays as fast as it was. The same thread
// reads each old file from the backup once it lies there. Win32 (the system's hash
// provider).
#include <atomic>
#include <deque>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "base/stream.h"
#include "base/threads.h"
#include "install/journal.h"

namespace install {

class SourceDigests {
public:
    // One source per file the run may write (nullptr: an empty file). Those held in
    // memory are hashed from now on, on a thread of this object's; the others (a loose
    // file beside the program, read through the one handle the writer uses) at Finish.
    explicit SourceDigests(std::vector<base::Stream*> sources);
    // Without Finish (the run did not commit): the thread stops at its next piece.
    ~SourceDigests();
    // Stops the thread and waits for it: nothing of the run's files is open on it after.
    void Abandon();
    SourceDigests(const SourceDigests&) = delete;
    SourceDigests& operator=(const SourceDigests&) = delete;

    // An old file now in the backup (full path), for plan entry index; hashed on the
    // thread, between the sources and after them.
    void AddBackup(size_t index, std::string path);

    struct Digests {
        std::vector<Sha256Digest> sources;  // in the order of the sources
        std::map<size_t, Sha256Digest> backups;  // by plan entry index
    };
    // Waits for the thread, hashes what it left, and gives the digests. Call once the
    // writer is done with the sources. Throws when the system cannot hash or an old file
    // cannot be read.
    Digests Finish();

private:
    void Work() noexcept;
    void HashQueuedBackups();

    std::vector<base::Stream*> sources_;
    std::vector<Sha256Digest> digests_;
    std::vector<bool> hashed_;
    base::Mutex mutex_;
    base::Condition queued_;
    std::deque<std::pair<size_t, std::string>> backupQueue_;  // under mutex_
    bool closing_ = false;                                     // under mutex_: no more backups come
    std::map<size_t, Sha256Digest> backupDigests_;             // the thread's until Finish joins it
    std::exception_ptr failure_;
    std::atomic<bool> stopping_{false};  // the run ended without a commit: no digest is wanted
    base::Thread worker_;
};

}  // namespace install
