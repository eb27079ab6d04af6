// Feeds arbitrary bytes to the package reader exactly as the loader does (through the
// decompression stream, on to the zlib trailer), then runs the start-up checks and the
// entry lookups on what loads. Whatever loads must also write back and load again unchanged: every text the
// reader can produce is one the writer can store.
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

std::unique_ptr<package::TUpdContent> Read(const void* bytes, size_t size) {
    base::MemoryStream input(bytes, size);
    int last = 0;
    package::LoadHooks hooks;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<package::TUpdContent> root = Read(data, size);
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
    std::unique_ptr<package::TUpdContent> again = Read(written.bytes.data(), written.bytes.size());
    if (!again || !Same(*root, *again)) std::abort();

    // The programs decode the texts before their checks (932: a double-byte code page,
    // whose trail bytes may be "\\"); the checks then read UTF-8.
    if (!package::DecodePackageTexts(*root, 932)) {
        package::FindPackageProblem(*root);
        for (int i = 0; i < package::FileEntryCount(*root); ++i)
            package::EntryPathProblem(package::EntryPath(package::FileEntry(*root, i).Name));
    }
    return 0;
}
