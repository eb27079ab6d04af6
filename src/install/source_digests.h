#pragma once
// The SHA-256 of each file a run writes, for the journal's done record (an undo checks
// them). The bytes are the sources' own, not the files on disk: the package's data is in
// memory, so a second thread hashes it while the run writes, and the writer's path stays
// as fast as it was. Win32 (the system's hash provider).
#include <atomic>
#include <exception>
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
    SourceDigests(const SourceDigests&) = delete;
    SourceDigests& operator=(const SourceDigests&) = delete;

    // Waits for the thread, hashes what it left, and gives the digests in the order of
    // the sources. Call once the writer is done with the sources. Throws when the system
    // cannot hash.
    std::vector<Sha256Digest> Finish();

private:
    void HashInMemory() noexcept;

    std::vector<base::Stream*> sources_;
    std::vector<Sha256Digest> digests_;
    std::vector<bool> hashed_;
    std::exception_ptr failure_;
    std::atomic<bool> stopping_{false};  // the run ended without a commit: no digest is wanted
    base::Thread worker_;
};

}  // namespace install
