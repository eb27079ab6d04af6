/*
 * Writes a package tree as one compressed stream. WritePackageTree visits each node before its
 * children; WriteNode turns a node into scrambled texts, lengths and data, and Put hands these
 * bytes to a single zlib stream or to the parallel compressor. Finish must come last, because
 * destroying the single-stream compressor only frees it and does not write the stream's end.
 */
#include "package/writer.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "base/little_endian.h"
#include "package/format.h"
#include "package/scramble.h"

namespace package {

// zlib keeps a pointer to z in its state, so a Deflater must stay at one address; the writer holds
// it by unique_ptr.
struct PackageWriter::Deflater {
    z_stream z{};
    unsigned char output[format::kPiece];
    explicit Deflater(int level) {
        if (deflateInit2(&z, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::invalid_argument("compression level must be 0 to 9");
    }
    ~Deflater() { deflateEnd(&z); }
};

PackageWriter::PackageWriter(base::Stream& out, int level, int threads, size_t blockSize) : out_(out) {
    // Exactly one of parallel_ and deflater_ is set, and Put and Finish choose by parallel_.
    // Without threads, blockSize has no effect.
    if (threads > 0)
        parallel_ = std::make_unique<ParallelDeflater>(
            out, level, threads, blockSize ? blockSize : ParallelDeflater::kIndependentBlockSize,
            ParallelDeflater::Blocks::Independent);
    else deflater_ = std::make_unique<Deflater>(level);
}

PackageWriter::~PackageWriter() = default;

void PackageWriter::Deflate(int flush) {
    z_stream& z = deflater_->z;
    int rc;
    // A full output buffer may leave bytes waiting inside zlib, so the loop goes on until a round
    // leaves room. Z_FINISH must also reach Z_STREAM_END, or the stream would lack its end.
    do {
        z.next_out = deflater_->output;
        z.avail_out = format::kPiece;
        rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) throw std::runtime_error("zlib: compression failed");
        out_.Write(deflater_->output, format::kPiece - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
}

void PackageWriter::Put(const void* bytes, size_t count) {
    if (finished_) throw std::logic_error("the package is already finished");
    if (parallel_) return parallel_->Write(bytes, count);
    z_stream& z = deflater_->z;
    z.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
    // The count must fit uInt: PutText stops at 2^31 - 1 and WriteNode passes at most kPiece.
    z.avail_in = static_cast<uInt>(count);
    while (z.avail_in > 0) Deflate(Z_NO_FLUSH);
}

void PackageWriter::PutInt32(int32_t value) {
    uint8_t b[4];
    base::StoreLE32(b, static_cast<uint32_t>(value));
    Put(b, 4);
}

void PackageWriter::PutText(std::string_view text) {
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw std::invalid_argument("a text is too long for a package");
    std::string stored = ScrambleText(text);
    // A length equal to the marker takes the long form as well, so a first byte of that value
    // always means that four length bytes follow.
    if (stored.size() < format::kLongLengthMarker) {
        unsigned char n = static_cast<unsigned char>(stored.size());
        Put(&n, 1);
    } else {
        unsigned char marker = format::kLongLengthMarker;
        Put(&marker, 1);
        PutInt32(static_cast<int32_t>(stored.size()));
    }
    Put(stored.data(), stored.size());
}

void PackageWriter::WriteNode(std::string_view name, std::string_view value, base::Stream* data,
                              int64_t dataLength, int32_t childCount) {
    if (dataLength < 0 || dataLength > std::numeric_limits<int32_t>::max())
        throw std::invalid_argument("a file of " + std::to_string(dataLength) +
                                    " bytes is too large for a package (2 GiB - 1 at most)");
    PutText(name);
    PutText(value);
    PutInt32(static_cast<int32_t>(dataLength));
    unsigned char buffer[format::kPiece];
    for (int64_t left = dataLength; left > 0;) {
        size_t want = static_cast<size_t>(std::min<int64_t>(left, format::kPiece));
        // data may be null only when dataLength is 0. Reading starts at the stream's current
        // position.
        if (!data || data->Read(buffer, want) != want) throw std::runtime_error("a data source ended early");
        Put(buffer, want);
        left -= static_cast<int64_t>(want);
    }
    // The count is not checked here: the caller must write exactly that many child nodes next.
    PutInt32(childCount);
}

void PackageWriter::Finish() {
    if (finished_) return;
    // Set before the end is written, so a Finish that throws is not run again.
    finished_ = true;
    if (parallel_) return parallel_->Finish();
    deflater_->z.avail_in = 0;
    Deflate(Z_FINISH);
}

void WritePackageTree(const TUpdObject& root, base::Stream& out, int level, int threads, size_t blockSize) {
    PackageWriter writer(out, level, threads, blockSize);
    auto write = [&writer](const TUpdObject& node, auto& self) -> void {
        int64_t length = node.Data ? node.Data->Size() : 0;
        // Without the rewind, a stream left at a later position would run out before length bytes
        // were read.
        if (node.Data) node.Data->Seek(0);
        writer.WriteNode(node.Name, node.Value, node.Data.get(), length, node.ChildCount());
        for (const auto& child : node.Children) self(*child, self);
    };
    write(root, write);
    writer.Finish();
}

}  // namespace package
