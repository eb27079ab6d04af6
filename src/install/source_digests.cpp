/*
 * Computes SHA-256 digests on a worker thread while the caller goes on with its run. The worker
 * takes the in-memory sources in order, draining the queue of backup files before each, then
 * sleeps until more are queued or the queue is closed. Finish closes the queue, joins the worker
 * and hashes the remaining streams itself; Abandon cuts the work short. The mutex covers just the
 * queue and its closing flag, so the results may be read only after the join.
 */
#include "install/source_digests.h"

#include "base/file_stream.h"
#include "base/memory_stream.h"
#include "base/view_stream.h"
#include "platform/sha256.h"

namespace install {

namespace {

// Hashes bytes held in memory without moving the stream's position, which belongs to the
// writer; false for a stream that is not held in memory. Stops early when stopping is set.
bool HashInPlace(const base::Stream* source, platform::Sha256& hash, const std::atomic<bool>& stopping) {
    // A null source counts as hashed and gets the digest of zero bytes.
    if (!source) return true;
    if (const auto* view = dynamic_cast<const base::ViewStream*>(source)) {
        hash.Update(view->Bytes().data(), view->Bytes().size());
        return true;
    }
    const auto* memory = dynamic_cast<const base::MemoryStream*>(source);
    if (!memory) return false;
    for (size_t offset = 0;;) {
        const std::span<const unsigned char> piece = memory->ContiguousAt(offset);
        // A hash cut short also returns true; only Abandon sets the flag, when no digest is
        // wanted.
        if (piece.empty() || stopping) return true;
        hash.Update(piece.data(), piece.size());
        offset += piece.size();
    }
}

}  // namespace

SourceDigests::SourceDigests(std::vector<base::Stream*> sources)
    : sources_(std::move(sources)), digests_(sources_.size()), hashed_(sources_.size(), false) {
    // Started last, since Work uses the other members at once.
    worker_ = base::Thread([this] { Work(); });
}

SourceDigests::~SourceDigests() { Abandon(); }

void SourceDigests::Abandon() {
    stopping_ = true;
    {
        base::Lock lock(mutex_);
        closing_ = true;
    }
    queued_.NotifyAll();
    // The destructor comes here after Finish too, so Join must accept a thread already joined.
    worker_.Join();
}

void SourceDigests::AddBackup(size_t index, std::string path) {
    {
        base::Lock lock(mutex_);
        backupQueue_.emplace_back(index, std::move(path));
    }
    queued_.NotifyOne();
}

void SourceDigests::HashQueuedBackups() {
    for (;;) {
        std::pair<size_t, std::string> next;
        {
            // Held only to take one entry, so AddBackup never waits for a file to be read.
            base::Lock lock(mutex_);
            if (backupQueue_.empty()) return;
            next = std::move(backupQueue_.front());
            backupQueue_.pop_front();
        }
        base::FileStream file = base::FileStream::OpenRead(next.second, base::Share::Read);
        platform::Sha256 hash;
        std::vector<unsigned char> buffer(256 * 1024);
        while (size_t got = file.Read(buffer.data(), buffer.size())) {
            if (stopping_) return;
            hash.Update(buffer.data(), got);
        }
        backupDigests_[next.first] = hash.Final();
    }
}

void SourceDigests::Work() noexcept {
    try {
        for (size_t i = 0; i < sources_.size() && !stopping_; ++i) {
            HashQueuedBackups();
            platform::Sha256 hash;
            if (!HashInPlace(sources_[i], hash, stopping_)) continue;
            digests_[i] = hash.Final();
            hashed_[i] = true;
        }
        for (;;) {
            HashQueuedBackups();
            base::Lock lock(mutex_);
            // The condition is tested under the lock, so a backup queued since the drain is not
            // slept through; closing with entries left goes round once more.
            queued_.Wait(lock, [this] { return closing_ || !backupQueue_.empty(); });
            if (backupQueue_.empty() || stopping_) return;
        }
    } catch (...) {
        failure_ = std::current_exception();
    }
}

SourceDigests::Digests SourceDigests::Finish() {
    {
        base::Lock lock(mutex_);
        closing_ = true;
    }
    queued_.NotifyAll();
    worker_.Join();
    if (failure_) std::rethrow_exception(failure_);
    for (size_t i = 0; i < sources_.size(); ++i) {
        if (hashed_[i]) continue;
        platform::Sha256 hash;
        // The writer uses this same stream and may have left its position anywhere.
        sources_[i]->Seek(0);
        unsigned char buffer[64 * 1024];
        while (size_t got = sources_[i]->Read(buffer, sizeof buffer)) hash.Update(buffer, got);
        digests_[i] = hash.Final();
        hashed_[i] = true;
    }
    return {digests_, std::move(backupDigests_)};
}

}  // namespace install
