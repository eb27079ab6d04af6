// Feeds arbitrary bytes to the package reader exactly as the loader does (through the
// decompression stream, on to the zlib trailer), then runs the start-up checks and the
// entry lookups on what loads. Whatever loads must also write back and load again unchanged: every text the
// reader can produce is one the writer can store.
// Every input is loaded both ways, by a block index after the stream when one holds and
// serially: the outcome and, when both load, every record and byte must be the same.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/memory_stream.h"
#include "package/package_checks.h"
#include "package/reader.h"
#include "package/text_decoding.h"
#include "package/writer.h"

namespace {

// byIndex (if given) tells whether the load inflated the blocks by their index.
std::unique_ptr<package::TUpdContent> Read(const void* bytes, size_t size, bool serial, bool* byIndex = nullptr) {
    base::MemoryStream input(bytes, size);
    int last = 0;
    package::LoadHooks hooks;
    hooks.serialLoad = serial;
    hooks.inflateThreads = 2;
    if (byIndex) {
        *byIndex = false;
        hooks.indexedLoad = [byIndex](size_t) { *byIndex = true; };
    }
    // The reader's own bound lets half a million records through, which costs a second
    // under the sanitizers; a lower one takes the same path at the fuzzer's pace.
    hooks.maxRecords = 20000;
    hooks.progress = [&last](int percent) {
        if (percent < last || percent > 100) std::abort();  // the loading bar only moves forward
        last = percent;
    };
    try {
        return package::ReadPackageFile(input, hooks);
    } catch (...) {
        return nullptr;  // LoadUpdContent turns every failure into "no package"
    }
}

// Collects what the writer produces; cheaper than a MemoryStream's 1 MiB blocks.
class StringSink final : public base::Stream {
public:
    std::string bytes;
    size_t Read(void*, size_t) override { return 0; }
    void Write(const void* buffer, size_t count) override { bytes.append(static_cast<const char*>(buffer), count); }
    int64_t Size() const override { return static_cast<int64_t>(bytes.size()); }
    int64_t Position() const override { return Size(); }
    void Seek(int64_t) override {}
};

bool Same(const package::TUpdObject& a, const package::TUpdObject& b) {
    if (a.Name != b.Name || a.Value != b.Value || (a.Data == nullptr) != (b.Data == nullptr)) return false;
    if (a.Data && a.Data->Bytes() != b.Data->Bytes()) return false;
    if (a.ChildCount() != b.ChildCount()) return false;
    for (int i = 0; i < a.ChildCount(); ++i) {
        if (a.GetChild(i).Parent != &a) return false;
        if (!Same(a.GetChild(i), b.GetChild(i))) return false;
    }
    return true;
}

// Both loads of the bytes; aborts when they differ.
std::unique_ptr<package::TUpdContent> ReadBothWays(const void* bytes, size_t size, bool* byIndex = nullptr) {
    std::unique_ptr<package::TUpdContent> serial = Read(bytes, size, true);
    std::unique_ptr<package::TUpdContent> indexed = Read(bytes, size, false, byIndex);
    if ((serial == nullptr) != (indexed == nullptr)) std::abort();
    if (serial && !Same(*serial, *indexed)) std::abort();
    return serial;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<package::TUpdContent> root = ReadBothWays(data, size);
    if (!root) return 0;

    package::FindPackageProblem(*root);
    for (const char* key : package::kMandatoryValues) root->GetContentValue(key);
    for (int i = 0; i < package::FileEntryCount(*root); ++i) {
        const package::TUpdObject& entry = package::FileEntry(*root, i);
        std::string path = package::EntryPath(entry.Name);
        if (path.size() > entry.Name.size() || entry.Name.compare(entry.Name.size() - path.size(), path.size(), path) != 0)
            std::abort();  // the path is always the tail of the name
        package::EntryPathProblem(path);
        if (entry.Data && entry.Data->Size() <= 0) std::abort();  // loaded data is never empty
    }

    StringSink written;
    package::WritePackageTree(*root, written, 0);
    std::unique_ptr<package::TUpdContent> again = ReadBothWays(written.bytes.data(), written.bytes.size());
    if (!again || !Same(*root, *again)) std::abort();
    // Written as small indexed blocks, it loads by the index, again unchanged.
    StringSink blocks;
    package::WritePackageTree(*root, blocks, 1, 1, 512);
    bool byIndex = false;
    again = ReadBothWays(blocks.bytes.data(), blocks.bytes.size(), &byIndex);
    if (!again || !byIndex || !Same(*root, *again)) std::abort();

    // The programs decode the texts before their checks (932: a double-byte code page,
    // whose trail bytes may be "\\"); the checks then read UTF-8.
    if (!package::DecodePackageTexts(*root, 932)) {
        package::FindPackageProblem(*root);
        for (int i = 0; i < package::FileEntryCount(*root); ++i)
            package::EntryPathProblem(package::EntryPath(package::FileEntry(*root, i).Name));
    }
    return 0;
}
