#pragma once
// Writes update packages. Node records go out as they are given, and data is streamed
// from its source, so a package never has to be held in memory.
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/stream.h"
#include "package/parallel_deflate.h"
#include "package/upd_object.h"

namespace package {

class PackageWriter {
public:
    // level: zlib's 0 (stored) to 9 (smallest); out is not owned. threads 0: one
    // deflate stream on this thread; 1 or more: independent blocks of blockSize bytes
    // (0: ParallelDeflater::kIndependentBlockSize) joined into one stream and indexed
    // after it, so that a load inflates them on every core; the same bytes for every
    // count.
    PackageWriter(base::Stream& out, int level, int threads = 0, size_t blockSize = 0);
    ~PackageWriter();
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;

    // One node record without its children, which must follow as childCount records.
    // dataLength bytes are copied from data's current position (data may be null when
    // dataLength is 0). Throws for a text that cannot be stored or data over 2 GiB - 1.
    void WriteNode(std::string_view name, std::string_view value, base::Stream* data, int64_t dataLength,
                   int32_t childCount);
    // Ends the zlib stream. Nothing more may be written.
    void Finish();

private:
    void Put(const void* bytes, size_t count);
    void PutText(std::string_view text);
    void PutInt32(int32_t value);
    void Deflate(int flush);

    struct Deflater;
    base::Stream& out_;
    std::unique_ptr<Deflater> deflater_;
    std::unique_ptr<ParallelDeflater> parallel_;
    bool finished_ = false;
};

// Writes a whole tree, each node's Data from its start. For tests and small packages.
void WritePackageTree(const TUpdObject& root, base::Stream& out, int level, int threads = 0, size_t blockSize = 0);

}  // namespace package
