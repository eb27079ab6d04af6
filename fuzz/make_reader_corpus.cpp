// Writes the seed corpus of the reader's fuzz target into the folder given: packages
// from the project's writer, and hand-made records for the format's odd corners (long
// lengths, negative lengths and counts, trailing bytes, deep nesting, the zlib trailer).
// Texts are kept short so that the files stay small.
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include <zlib.h>

#include <vector>

#include "base/memory_stream.h"
#include "package/block_index.h"
#include "package/scramble.h"
#include "package/writer.h"
#include "support/package_builder.h"

namespace {

RecordBytes& Leaf(RecordBytes& r, const std::string& name, const std::string& value) {
    return r.Text(name).Text(value).Int32(0).Int32(0);
}

// The root, "Content" with the mandatory values, and "Files" with the given entries.
RecordBytes Package(int entries, const std::string& files) {
    RecordBytes r;
    r.Text("").Text("").Int32(0).Int32(2);
    r.Text("Content").Text("").Int32(0).Int32(8);
    for (const auto& [key, value] : ValidContentValues()) Leaf(r, key, value);
    r.Text("Files").Text("").Int32(0).Int32(entries).Raw(files);
    return r;
}

std::string Text(const std::vector<unsigned char>& bytes) { return {bytes.begin(), bytes.end()}; }

// Independent blocks of blockSize decompressed bytes with their index, as updpack
// builds on several cores.
std::string Indexed(const NodeDesc& root, int level, size_t blockSize) {
    base::MemoryStream out;
    package::WritePackageTree(*MakeTree(root), out, level, 1, blockSize);
    return Text(out.Bytes());
}

// Blocks that keep the dictionary across sync flushes, with an index that is right
// about their offsets: each needs the one before, so only the serial load reads them.
std::string ChainedWithIndex(const std::string& raw, size_t blockSize) {
    z_stream z{};
    deflateInit(&z, 9);
    std::string out(deflateBound(&z, static_cast<uLong>(raw.size())) + 64 * (raw.size() / blockSize + 1), '\0');
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    std::vector<package::block_index::Block> blocks;
    for (size_t at = 0; at < raw.size() || blocks.empty(); at += blockSize) {
        blocks.push_back({z.total_out, at});
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data() + at));
        z.avail_in = static_cast<uInt>(std::min(blockSize, raw.size() - at));
        deflate(&z, at + blockSize >= raw.size() ? Z_FINISH : Z_SYNC_FLUSH);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    std::vector<uint8_t> index = package::block_index::Encode(blocks, raw.size());
    return out + std::string(index.begin(), index.end());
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

    RecordBytes files;
    files.Text("ReadMe.txt").Text("673251328").Int32(6).Raw("hello\n").Int32(0);
    files.Text("[t]Bin\\App.dll").Text("-1").Int32(4).Raw(std::string("MZ\x90\x00", 4)).Int32(0);
    files.Text("Loose.avi").Text("").Int32(0).Int32(0);
    RecordBytes valid = Package(3, files.Bytes());
    Save(folder, "valid-stored", Zlib(valid.Bytes(), 0));
    Save(folder, "valid-best", Zlib(valid.Bytes(), 9));

    // Odd lengths: a long form of 3, a long form of -1, a data length of -5, a child
    // count of -2, the text lengths 254 and 255, then bytes after the root.
    RecordBytes odd;
    odd.Text("").Text("").Int32(0).Int32(2);
    odd.Text("Content").Long(-1, "").Int32(-5).Int32(2);
    odd.Long(3, package::ScrambleText("Tit")).Text(std::string(254, 'a')).Int32(0).Int32(-2);
    odd.Text("Product").Text(std::string(255, 'b')).Int32(0).Int32(0);
    odd.Text("Files").Text("").Int32(0).Int32(1);
    odd.Text("[x").Text("0x10").Int32(1).Raw("z").Int32(0);
    odd.Raw("trailing bytes the reader never looks at");
    Save(folder, "odd-lengths", Zlib(odd.Bytes(), 0));

    // Deep nesting, below the reader's limit.
    RecordBytes deep;
    for (int i = 0; i < 20; ++i) deep.Text("n").Text("").Int32(0).Int32(1);
    Leaf(deep, "leaf", "");
    Save(folder, "deep", Zlib(deep.Bytes(), 0));

    // Every byte a text can hold, as a name, and a picture.
    std::string every;
    for (int c = 0; c < 256; ++c)
        if (c < 0x10 || c > 0x1F) every.push_back(static_cast<char>(c));
    RecordBytes bytes;
    bytes.Text(every).Text("").Int32(0).Int32(1);
    bytes.Text("Content").Text("").Int32(0).Int32(1);
    bytes.Text("Bitmap").Text("").Int32(16).Raw(std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0", 16)).Int32(0);
    Save(folder, "all-bytes", Zlib(bytes.Bytes(), 0));

    // A tree through the writer, as updpack makes them.
    Save(folder, "writer",
         PackageBytes(NodeDesc{"", "", "", {{"Files", "", "", {{"a\\b\\c.txt", "1382295748", std::string(300, 'q'), {}},
                                                                 {"", "", "", {}}}}}}));

    // The zlib trailer: decompressed bytes after the root that are read only for the
    // Adler-32; the trailer cut off; a wrong trailer after those bytes; bytes after the
    // end of the zlib stream.
    RecordBytes tail = valid;
    tail.Raw(std::string(3000, 't'));
    const std::string withTail = Zlib(tail.Bytes(), 6);
    Save(folder, "trailer-after-ignored-bytes", withTail);
    Save(folder, "trailer-cut", withTail.substr(0, withTail.size() - 4));
    std::string wrong = withTail;
    wrong.back() ^= 0x01;
    Save(folder, "trailer-wrong", wrong);
    Save(folder, "trailer-then-file-bytes", Zlib(valid.Bytes(), 6) + "bytes after the zlib stream");

    // Empty records past the fuzz target's bound on their count (reader_fuzz.cpp): ten
    // zero bytes each, so a few hundred bytes of file announce 30,000 of them.
    const int32_t many = 30'000;
    Save(folder, "many-empty-records", ZlibWithZeros({{Package(many, "").Bytes(), int64_t{many} * 10}}));
    // Indexed blocks: stored and compressed, and blocks that reach back with an index.
    const NodeDesc blocks =
        PackageDesc(ValidContentValues(), {{"a.txt", "1", std::string(700, 'q') + "tail", {}}, {"b.bin", "-1", "z", {}}});
    Save(folder, "indexed-stored", Indexed(blocks, 0, 256));
    Save(folder, "indexed-best", Indexed(blocks, 9, 256));
    Save(folder, "indexed-chained", ChainedWithIndex(valid.Bytes(), 64));
    return 0;
}
