#pragma once
// Reads an update package file into a package tree.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/stream.h"
#include "package/upd_object.h"

namespace package {

// What the program around the reader does while a package loads: the Windows program
// shows the busy cursor, moves its loading window and lets pending messages run; the
// command-line tool and the tests need none of it.
struct LoadHooks {
    std::function<void()> beginBusy;
    std::function<void()> endBusy;
    std::function<void(int percent)> progress;  // after each 64 KiB piece of the file
    std::function<void()> pumpMessages;          // right after each progress report
    // The most memory, in bytes, that the loaded tree may take: its texts, its data and a
    // fixed charge per node. A package that needs more fails to load like a corrupt one,
    // before the memory is taken, instead of exhausting the process. 0: DefaultMemoryBudget().
    int64_t memoryBudget = 0;
    // The most records the load takes, at most format::kMaxRecords (0: that bound). The
    // fuzz target sets a lower one, so that inputs full of records stay quick to run.
    int32_t maxRecords = 0;
    // Every byte of the package file in order, to its very end (bytes after the zlib
    // stream included), as the load reads it: a digest of the file without a second pass.
    std::function<void(const void* bytes, size_t count)> fileBytes;
    // A package with an index of independent blocks after its zlib stream
    // (block_index.h) is inflated on this many threads: 0 one per core; never more than
    // it has blocks. Both ways give the same tree or the same failure.
    int inflateThreads = 0;
    // Ignores the index: the serial load, one inflate over the stream.
    bool serialLoad = false;
    // Told the block count when the blocks were inflated by the index (not called when
    // the load went the serial way: no index, or one that does not hold).
    std::function<void(size_t blocks)> indexedLoad;
};

// The budget of a load that names none: what the system can still give the process
// (base::AvailableMemory), less a reserve for the rest of the program; no limit when
// the system does not say.
int64_t DefaultMemoryBudget();

// The end of a load on a package that cannot be read: the input gave fewer bytes than a
// record needs, a length is out of bounds, the nesting is too deep or the tree would
// take more than the budget or the bounds on records. The text says what failed and at which decompressed
// offset; the loader catches it with every other failure.
class LoadAbort : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where in the decompressed bytes a field starts, for the text of a LoadAbort: "data
// length 5 at decompressed offset 12". Cheap to pass; the text is made only on failure.
struct LoadPlace {
    const char* field;    // "data length", "a child count", ...
    int64_t length;       // shown after the field when 0 or more
    int64_t offset;
    std::string Text() const;
};

// The memory that the tree being read may still take, and what is left of the bounds on
// records (format::kMaxRecords, format::kMaxRecordMemory) that hold whatever the memory.
class LoadBudget {
public:
    // maxRecords 0: format::kMaxRecords.
    explicit LoadBudget(int64_t bytes, int32_t maxRecords = 0);
    // Takes bytes from what is left; LoadAbort naming the field when they are not there.
    void Charge(int64_t bytes, const LoadPlace& place);
    // One more record: its count and the bytes of its node. LoadAbort past either bound.
    void ChargeRecord(int64_t bytes, const LoadPlace& place);
    // Bytes of a record beyond its node (a text, the bookkeeping of its data), which
    // count against the record memory bound as well as the budget.
    void ChargeRecordBytes(int64_t bytes, const LoadPlace& place);
    int64_t Left() const { return left_; }
    int32_t Records() const { return records_; }

private:
    int64_t left_;
    int32_t maxRecords_;
    int32_t records_ = 0;
    int64_t recordMemory_ = 0;
};

// A load's outcome: the root, or none and the reason in plain words.
struct LoadResult {
    std::unique_ptr<TUpdContent> root;
    std::string failure;  // empty when root is set
};

// Loads the package at fileName (opened with no sharing); lets no failure escape.
LoadResult LoadPackage(const std::string& fileName, const LoadHooks& hooks = {});
// The same from a stream that holds the package from its start (a bundled program's own
// section), with the same progress; name becomes the root's FileName.
LoadResult LoadPackage(base::Stream& stream, const std::string& name, const LoadHooks& hooks = {});
// The same for the wizard, which has one message for every failure: none on any failure.
std::unique_ptr<TUpdContent> LoadUpdContent(const std::string& fileName, const LoadHooks& hooks = {});

// Reads a whole package file from file's current position while the busy hooks run
// (and hands every byte of the file to hooks.fileBytes when set),
// reporting progress after each 64 KiB piece of the file:
// inflates it, reads the root's record, then reads the zlib stream on to its end so that
// its Adler-32 trailer is checked (decompressed bytes after the root's record and file
// bytes after the zlib stream are ignored). Failures propagate.
// When the file ends in a block index that holds, its blocks are inflated on several
// threads into one buffer first, which the nodes' data then share; when the blocks are
// not as indexed, the file is read again the serial way (without fileBytes, which has
// seen it all), and progress does not go back.
std::unique_ptr<TUpdContent> ReadPackageFile(base::Stream& file, const LoadHooks& hooks = {});

// Reads the root's record from a decompressed stream within hooks.memoryBudget;
// failures propagate.
std::unique_ptr<TUpdContent> ReadUpdContent(base::Stream& stream, const LoadHooks& hooks = {});

using NodeClass = std::unique_ptr<TUpdObject> (*)();
// Reads one node record and all its descendants; failures propagate. depth counts the
// levels above this node, for the nesting limit; budget (none: no limit) pays for every
// node, text and data before it is allocated.
std::unique_ptr<TUpdObject> ReadUpdObject(NodeClass nodeClass, base::Stream& stream, int depth = 0,
                                          LoadBudget* budget = nullptr);

// Exact reads: each throws LoadAbort when the stream delivers fewer bytes than asked,
// naming what (for example "the child count") and the offset at which it started.
void ReadBytes(base::Stream& stream, void* buffer, int32_t count, const char* what = "a field");
uint8_t ReadByte(base::Stream& stream, const char* what = "a byte");
int32_t ReadInt32(base::Stream& stream, const char* what = "an int32 field");
// maxLength 0: no limit; otherwise a count below 0 or above maxLength aborts.
int32_t ReadTextLength(base::Stream& stream, int32_t maxLength);
// The text's length is charged to budget (if any) before its bytes are read.
std::string ReadRawText(base::Stream& stream, int32_t maxLength, LoadBudget* budget = nullptr);
std::string ReadText(base::Stream& stream, int32_t maxLength, LoadBudget* budget = nullptr);

}  // namespace package
