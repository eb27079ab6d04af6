/*
 * Computes SHA-256 digests by feeding a stream to the hash piece by piece, so memory use stays at
 * one buffer whatever the input's size.
 */
#include "updpack/sha256.h"

#include <stdexcept>
#include <vector>

#include "base/file_stream.h"
#include "package/format.h"

namespace updpack {

Sha256Digest Sha256OfStream(base::Stream& data, ByteProgress* progress) {
    Sha256 hash;
    std::vector<unsigned char> buffer(package::format::kPiece);
    // Without the rewind, a stream already partly read would yield the digest of its remainder
    // only.
    data.Seek(0);
    while (size_t got = data.Read(buffer.data(), buffer.size())) {
        hash.Update(buffer.data(), got);
        if (progress) progress->Advance(static_cast<int64_t>(got));
    }
    return hash.Final();
}

Sha256Digest Sha256OfFile(const std::string& path, ByteProgress* progress) {
    // Only a failed open is reworded; exceptions while hashing pass through unchanged.
    base::FileStream file = [&] {
        try {
            return base::FileStream::OpenRead(path, base::Share::Read);
        } catch (const std::exception&) {
            throw std::runtime_error("cannot read the file '" + path + "'");
        }
    }();
    return Sha256OfStream(file, progress);
}

}  // namespace updpack
