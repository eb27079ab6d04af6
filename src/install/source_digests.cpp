#include "install/source_digests.h"

#include "base/memory_stream.h"
#include "base/view_stream.h"
#include "platform/sha256.h"

namespace install {

namespace {

// Hashes bytes held in memory without moving the stream's position, which belongs to the
// writer; false for a stream that is not held in memory. Stops early when stopping is set.
bool HashInPlace(const base::Stream* source, platform::Sha256& hash, const std::atomic<bool>& stopping) {
    if (!source) return true;
    if (const auto* view = dynamic_cast<const base::ViewStream*>(source)) {
        hash.Update(view->Bytes().data(), view->Bytes().size());
        return true;
    }
    const auto* memory = dynamic_cast<const base::MemoryStream*>(source);
    if (!memory) return false;
    for (size_t offset = 0;;) {
        const std::span<const unsigned char> piece = memory->ContiguousAt(offset);
        if (piece.empty() || stopping) return true;
        hash.Update(piece.data(), piece.size());
        offset += piece.size();
    }
}

}  // namespace

SourceDigests::SourceDigests(std::vector<base::Stream*> sources)
    : sources_(std::move(sources)), digests_(sources_.size()), hashed_(sources_.size(), false) {
    worker_ = base::Thread([this] { HashInMemory(); });
}

SourceDigests::~SourceDigests() {
    stopping_ = true;
    worker_.Join();
}

void SourceDigests::HashInMemory() noexcept {
    try {
        for (size_t i = 0; i < sources_.size() && !stopping_; ++i) {
            platform::Sha256 hash;
            if (!HashInPlace(sources_[i], hash, stopping_)) continue;
            digests_[i] = hash.Final();
            hashed_[i] = true;
        }
    } catch (...) {
        failure_ = std::current_exception();
    }
}

std::vector<Sha256Digest> SourceDigests::Finish() {
    worker_.Join();
    if (failure_) std::rethrow_exception(failure_);
    for (size_t i = 0; i < sources_.size(); ++i) {
        if (hashed_[i]) continue;
        platform::Sha256 hash;
        sources_[i]->Seek(0);
        unsigned char buffer[64 * 1024];
        while (size_t got = sources_[i]->Read(buffer, sizeof buffer)) hash.Update(buffer, got);
        digests_[i] = hash.Final();
        hashed_[i] = true;
    }
    return digests_;
}

}  // namespace install
