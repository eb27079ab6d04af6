#pragma once
// SHA-256 fingerprints of data in dumps, diffs and seals: base's one SHA-256 (the
// system's provider in the Windows updpack), over a stream or a file.
#include <string>

#include "base/sha256.h"
#include "base/stream.h"
#include "updpack/progress.h"

namespace updpack {

using base::HexDigest;
using base::Sha256;
using base::Sha256Digest;

// The digest of data's bytes from its start to its end; progress (if any) is told of
// every piece read.
Sha256Digest Sha256OfStream(base::Stream& data, ByteProgress* progress = nullptr);
// The same of a file's bytes. Throws "cannot read the file 'PATH'" when it cannot be
// opened.
Sha256Digest Sha256OfFile(const std::string& path, ByteProgress* progress = nullptr);

}  // namespace updpack
