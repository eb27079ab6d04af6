// updpack build: manifest in, package out. Everything is checked before the output is
// touched; the package is written to a scratch file beside the output and renamed at
// the end, so a failed build leaves no file behind and an older package stays intact.
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>

#include "package/package_checks.h"
#include "package/scramble.h"
#include "package/writer.h"
#include "base/file_stream.h"
#include "base/text.h"
#include "updpack/commands.h"
#include "updpack/dos_date.h"
#include "updpack/host.h"
#include "updpack/manifest.h"
#include "updpack/progress.h"

namespace updpack {
namespace {

constexpr int64_t kMaxData = std::numeric_limits<int32_t>::max();

struct PlannedEntry {
    std::string name;    // [tag]path
    std::string value;   // the date as decimal text
    std::string source;  // empty for a loose entry
    int64_t size = 0;
};

struct Plan {
    std::vector<std::pair<std::string, std::string>> content;
    std::string bitmap;
    int64_t bitmapSize = 0;
    std::vector<PlannedEntry> files;
};

// The text as it would be stored; a byte the scrambling cannot carry is named.
void CheckStorable(const std::string& text, const std::string& where) {
    try {
        ScrambleText(text);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(where + ": " + e.what());
    }
}

// Size of a file that is to be carried as data: present, not empty, not too large.
int64_t DataFileSize(const std::string& source, const std::string& where, bool isEntry = true) {
    if (!IsFile(source)) throw std::runtime_error(where + ": the source file '" + source + "' does not exist");
    int64_t size = FileSize(source);
    if (size == 0)
        throw std::runtime_error(where + ": the source file '" + source +
                                 "' is empty; a package cannot carry a file of zero bytes" +
                                 (isEntry ? " (an entry without data is taken from beside the program: use "
                                            "loose = true for that)"
                                          : ""));
    if (size > kMaxData)
        throw std::runtime_error(where + ": the source file '" + source + "' has " + std::to_string(size) +
                                 " bytes; a package carries files of up to 2 GiB - 1 (2147483647 bytes)");
    return size;
}

std::string EntryName(const std::string& tag, const std::string& path) {
    if (!tag.empty()) return "[" + tag + "]" + path;
    // A path that itself begins with a bracketed part would lose it to EntryPath; an
    // empty tag in front keeps it whole.
    if (path.starts_with('[') && path.find(']') != std::string::npos) return "[]" + path;
    return path;
}

PlannedEntry PlanEntry(const ManifestEntry& item, const std::string& path, const std::string& source, bool loose,
                       const std::string& where) {
    if (std::optional<std::string> problem = DestinationProblem(path))
        throw std::runtime_error(where + ": the destination '" + ConsoleText(path) + "' " + *problem);
    PlannedEntry entry;
    entry.name = EntryName(item.tag, path);
    entry.source = loose ? std::string() : source;
    if (!loose) entry.size = DataFileSize(source, where);
    if (loose && !source.empty() && !IsFile(source))
        throw std::runtime_error(where + ": the source file '" + source + "' does not exist");
    int32_t date = item.date ? *item.date : source.empty() ? kNoDosDate : FileDosDate(source);
    entry.value = std::to_string(date);
    CheckStorable(entry.name, where + ": the entry name");
    return entry;
}

Plan MakePlan(const Manifest& manifest) {
    Plan plan;
    plan.content = manifest.content;
    auto value = [&](const char* key) -> const std::string* {
        for (const auto& [k, v] : plan.content)
            if (k == key) return &v;
        return nullptr;
    };
    // The same order and rules as the wizard's start-up check.
    const std::string* productType = value("ProductType");
    if (!productType) throw std::runtime_error("the content value 'ProductType' is missing from [content]");
    if (!IsProductTypeValid(base::StrToIntDef(*productType, -1)))
        throw std::runtime_error("the product type '" + ConsoleText(*productType) +
                                 "' is out of range: it must be 0 to 15, or 100 and up");
    for (const char* key : kMandatoryValues) {
        const std::string* v = value(key);
        if (!v) throw std::runtime_error(std::string("the content value '") + key + "' is missing from [content]");
        if (v->empty()) throw std::runtime_error(std::string("the content value '") + key + "' is empty");
    }
    for (const auto& [k, v] : plan.content) CheckStorable(v, "[content] " + k);

    if (!manifest.bitmap.empty()) {
        plan.bitmap = manifest.bitmap;
        plan.bitmapSize = DataFileSize(manifest.bitmap, "bitmap", false);
        base::FileStream file = base::FileStream::OpenRead(manifest.bitmap, base::Share::Read);
        char magic[2] = {};
        if (file.Read(magic, 2) != 2 || magic[0] != 'B' || magic[1] != 'M')
            throw std::runtime_error("bitmap: '" + manifest.bitmap + "' is not a Windows bitmap (.bmp) file");
    }

    for (const ManifestEntry& item : manifest.files) {
        switch (item.kind) {
            case ManifestEntry::Kind::File:
                plan.files.push_back(PlanEntry(item, item.path, item.source, false, item.where));
                break;
            case ManifestEntry::Kind::Loose:
                plan.files.push_back(PlanEntry(item, item.path, item.source, true, item.where));
                break;
            case ManifestEntry::Kind::Folder: {
                if (!IsFolder(item.source))
                    throw std::runtime_error(item.where + ": the source folder '" + item.source + "' does not exist");
                for (const std::vector<std::string>& parts : FilesBelow(item.source)) {
                    std::string source = item.source, path = item.path;
                    for (const std::string& part : parts) {
                        source = ResolvePath(source, part);
                        try {
                            if (!path.empty() && !path.ends_with('\\')) path += '\\';
                            path += PackageTextFromFileName(part);
                        } catch (const std::invalid_argument& e) {
                            throw std::runtime_error(item.where + ": the file '" + source + "': " + e.what());
                        }
                    }
                    plan.files.push_back(PlanEntry(item, path, source, false, item.where));
                }
                break;
            }
        }
    }
    return plan;
}

// Passes reads through and counts them on the progress bar.
class CountingStream final : public base::Stream {
public:
    CountingStream(base::Stream& inner, ProgressBar& bar) : inner_(inner), bar_(bar) {}
    size_t Read(void* buffer, size_t count) override {
        size_t got = inner_.Read(buffer, count);
        bar_.Advance(static_cast<int64_t>(got));
        return got;
    }
    void Write(const void*, size_t) override { throw std::logic_error("read only"); }
    int64_t Size() const override { return inner_.Size(); }
    int64_t Position() const override { return inner_.Position(); }
    void Seek(int64_t position) override { inner_.Seek(position); }

private:
    base::Stream& inner_;
    ProgressBar& bar_;
};

void WriteFromFile(PackageWriter& writer, const std::string& name, const std::string& value,
                   const std::string& source, int64_t size, ProgressBar& bar) {
    base::FileStream file = base::FileStream::OpenRead(source, base::Share::Read);
    if (file.Size() != size) throw std::runtime_error("the source file '" + source + "' changed while updpack ran");
    CountingStream counted(file, bar);
    try {
        writer.WriteNode(name, value, &counted, size, 0);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("the source file '" + source + "': " + e.what());
    }
}

void WritePlan(const Plan& plan, base::Stream& out, int level, ProgressBar& bar) {
    PackageWriter writer(out, level);
    writer.WriteNode("", "", nullptr, 0, 2);
    writer.WriteNode("Content", "", nullptr, 0, static_cast<int32_t>(plan.content.size() + (plan.bitmap.empty() ? 0 : 1)));
    for (const auto& [key, value] : plan.content) writer.WriteNode(key, value, nullptr, 0, 0);
    if (!plan.bitmap.empty()) WriteFromFile(writer, "Bitmap", "", plan.bitmap, plan.bitmapSize, bar);
    writer.WriteNode("Files", "", nullptr, 0, static_cast<int32_t>(plan.files.size()));
    for (const PlannedEntry& entry : plan.files) {
        if (entry.source.empty()) writer.WriteNode(entry.name, entry.value, nullptr, 0, 0);
        else WriteFromFile(writer, entry.name, entry.value, entry.source, entry.size, bar);
    }
    writer.Finish();
}

}  // namespace

int RunBuild(const BuildOptions& options) {
    Plan plan = MakePlan(ReadManifest(options.manifest));

    int64_t fileBytes = 0;
    int loose = 0;
    for (const PlannedEntry& entry : plan.files) {
        fileBytes += entry.size;
        if (entry.source.empty()) ++loose;
    }
    int64_t total = fileBytes + plan.bitmapSize;

    std::string scratch;
    int64_t packageSize = 0;
    try {
        // Leaving this block closes the scratch file, also before the catch removes it.
        OutputFile out = OutputFile::CreateScratchBeside(options.output);
        scratch = out.Path();
        {
            ProgressBar bar("build", total, StderrIsTerminal());
            WritePlan(plan, out, options.level, bar);
        }
        packageSize = out.Size();
        out.Close();
        RenameOnto(scratch, options.output);
    } catch (...) {
        if (!scratch.empty()) RemoveFileQuietly(scratch);
        throw;
    }
    std::printf("%s: %zu file entries (%d loose) with %lld bytes, %s, %lld bytes in the package\n",
                options.output.c_str(), plan.files.size(), loose, static_cast<long long>(fileBytes),
                plan.bitmap.empty() ? "no picture" : "a picture", static_cast<long long>(packageSize));
    return 0;
}

std::optional<std::string> DestinationProblem(std::string_view path) {
    if (path.empty()) return "is empty";
    if (path.ends_with('\\')) return "names a folder, not a file";
    // The same rules as the wizard's.
    return EntryPathProblem(path);
}

}  // namespace updpack
