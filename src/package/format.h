#pragma once
// The byte format of an update package, shared by the reader and the writer.
//
// The file is one zlib stream (RFC 1950, window at most 32 KiB, no preset dictionary).
// Its decompressed bytes are the root's node record; each record is
//
//   name         package text
//   value        package text
//   data length  int32 LE; <= 0: no data follows
//   data         data-length raw bytes (not scrambled)
//   child count  int32 LE; <= 0: a leaf
//   children     child-count node records, depth first
//
// and a package text is
//
//   short length uint8; 0..254 the byte count, 255: a long length follows
//   long length  int32 LE, only after 255; negative: an empty text, no bytes follow
//   bytes        the scrambled text
//
// Decompressed bytes after the root's record are ignored, but the zlib stream is read on
// to its end so that its Adler-32 trailer is checked; file bytes after the zlib stream
// are ignored, but for an index of independent blocks (block_index.h) with which the
// reader inflates on several threads. docs/package-format.md says the same in prose.
#include <cstdint>

namespace package::format {

constexpr uint8_t kLongLengthMarker = 255;  // short lengths run 0..254
constexpr int kMaxNesting = 64;             // deeper trees fail the load; real ones have 3 levels
// Bounds on the records themselves, far above any real package (the largest hold some
// thousands of file entries and well under a MiB of names and values): an empty record
// is ten bytes, so a file of a few hundred KiB can announce tens of millions of them.
// The load stops at the first record past either bound, whatever memory is available.
constexpr int32_t kMaxRecords = 500'000;
// Nodes, names, values and the bookkeeping of each node's data, as the load charges them
// (file data itself is bounded by the memory the system can give, not by this).
constexpr int64_t kMaxRecordMemory = int64_t{128} << 20;
// The file is read, written and reported in pieces of this size; also the block size of
// the tools that copy package data.
constexpr size_t kPiece = 64 * 1024;

// Scrambling of texts: byte i (from 1) is XORed with ((i & kMask) ^ kXor) | kOr, except
// that kPass is stored as itself. The keys run 0x90..0x9F, so only the control bytes
// 0x10..0x1F could scramble to kPass; texts never hold them and the writer refuses them.
constexpr uint8_t kMask = 0x0F;
constexpr uint8_t kXor = 0x0A;
constexpr uint8_t kOr = 0x90;
constexpr uint8_t kPass = 0x81;

}  // namespace package::format
