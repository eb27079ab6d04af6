// Writes the seed corpus of the reader's fuzz target into the folder given: packages
// from the project's writer, and hand-made records for the format's odd corners (long
// lengths, negative lengths and counts, trailing bytes, deep nesting). Texts are kept
// short so that the files stay small.
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "package/scramble.h"
#include "package/writer.h"
#include "base/memory_stream.h"

namespace {

class Record {
public:
    Record& Text(const std::string& plain) {
        std::string stored = ScrambleText(plain);
        if (stored.size() < 255) bytes_.push_back(static_cast<char>(stored.size()));
        else bytes_.push_back(static_cast<char>(255)), Int32(static_cast<int32_t>(stored.size()));
        bytes_ += stored;
        return *this;
    }
    Record& LongText(int32_t length, const std::string& plain) {
        bytes_.push_back(static_cast<char>(255));
        Int32(length);
        bytes_ += ScrambleText(plain);
        return *this;
    }
    Record& Int32(int32_t value) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>(static_cast<uint32_t>(value) >> (8 * i)));
        return *this;
    }
    Record& Raw(const std::string& bytes) {
        bytes_ += bytes;
        return *this;
    }
    // A leaf with a name and a value.
    Record& Leaf(const std::string& name, const std::string& value) { return Text(name).Text(value).Int32(0).Int32(0); }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

std::string Zlib(const std::string& raw, int level) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// The root, "Content" with the mandatory values, and "Files" with the given entries.
Record Package(int entries, const std::string& files) {
    Record r;
    r.Text("").Text("").Int32(0).Int32(2);
    r.Text("Content").Text("").Int32(0).Int32(8);
    r.Leaf("ProductType", "0").Leaf("Product", "Demo").Leaf("Title", "Demo Update").Leaf("ExeName", "Demo.exe");
    r.Leaf("RegRoot", "Software\\Demo").Leaf("RegPath", "InstallPath").Leaf("Version", "1.1").Leaf("PatchLevel", "7");
    r.Text("Files").Text("").Int32(0).Int32(entries).Raw(files);
    return r;
}

void Save(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: reader_corpus FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];

    Record files;
    files.Text("ReadMe.txt").Text("673251328").Int32(6).Raw("hello\n").Int32(0);
    files.Text("[t]Bin\\App.dll").Text("-1").Int32(4).Raw(std::string("MZ\x90\x00", 4)).Int32(0);
    files.Text("Loose.avi").Text("").Int32(0).Int32(0);
    Record valid = Package(3, files.Bytes());
    Save(folder, "valid-stored", Zlib(valid.Bytes(), 0));
    Save(folder, "valid-best", Zlib(valid.Bytes(), 9));

    // Odd lengths: a long form of 3, a long form of -1, a data length of -5, a child
    // count of -2, the text lengths 254 and 255, then bytes after the root.
    Record odd;
    odd.Text("").Text("").Int32(0).Int32(2);
    odd.Text("Content").LongText(-1, "").Int32(-5).Int32(2);
    odd.LongText(3, "Tit").Text(std::string(254, 'a')).Int32(0).Int32(-2);
    odd.Text("Product").Text(std::string(255, 'b')).Int32(0).Int32(0);
    odd.Text("Files").Text("").Int32(0).Int32(1);
    odd.Text("[x").Text("0x10").Int32(1).Raw("z").Int32(0);
    odd.Raw("trailing bytes the reader never looks at");
    Save(folder, "odd-lengths", Zlib(odd.Bytes(), 0));

    // Deep nesting, below the reader's limit.
    Record deep;
    for (int i = 0; i < 20; ++i) deep.Text("n").Text("").Int32(0).Int32(1);
    deep.Leaf("leaf", "");
    Save(folder, "deep", Zlib(deep.Bytes(), 0));

    // Every byte a text can hold, as a name, and a picture.
    std::string every;
    for (int c = 0; c < 256; ++c)
        if (c < 0x10 || c > 0x1F) every.push_back(static_cast<char>(c));
    Record bytes;
    bytes.Text(every).Text("").Int32(0).Int32(1);
    bytes.Text("Content").Text("").Int32(0).Int32(1);
    bytes.Text("Bitmap").Text("").Int32(16).Raw(std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0", 16)).Int32(0);
    Save(folder, "all-bytes", Zlib(bytes.Bytes(), 0));

    // A tree through the writer, as updpack makes them.
    base::MemoryStream out;
    {
        PackageWriter writer(out, 6);
        writer.WriteNode("", "", nullptr, 0, 1);
        writer.WriteNode("Files", "", nullptr, 0, 2);
        std::string data(300, 'q');
        base::MemoryStream source(data.data(), data.size());
        writer.WriteNode("a\\b\\c.txt", "1382295748", &source, 300, 0);
        writer.WriteNode("", "", nullptr, 0, 0);
        writer.Finish();
    }
    std::vector<unsigned char> written = out.Bytes();
    Save(folder, "writer", std::string(written.begin(), written.end()));
    return 0;
}
