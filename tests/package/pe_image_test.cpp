/*
 * Checks the PE parser, the checksum and the section appender, chiefly against a small image built
 * in memory. The parsing and appending tests take a fresh buffer from tiny_pe::Build(), in places
 * edit bytes at offsets derived from the constants below, and hand it to Parse or AddSection,
 * which refuse input by throwing PeError. The two refusal tests are tables whose rows pair an edit
 * with a fragment that the error text must contain. The last test runs the same calls on a
 * cross-built program read from disk, and is skipped where there is none.
 */
#include "package/pe_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "base/little_endian.h"
#include "package/seal.h"
#include "support/tiny_pe.h"

using namespace package::pe;

namespace {

// Offsets into the image that tiny_pe builds. The 24 bytes are the 4-byte signature and the
// 20-byte COFF header; 240 is a PE32+ optional header with 16 directories (112 + 16 * 8). So
// kOptional is 0x98, kTable is 0x188, and section header i starts at kTable + i * 40. If the
// builder's layout changes, these must follow, or the edits below hit other fields.
constexpr uint32_t kPe = 0x80, kOptional = kPe + 24, kTable = kOptional + 240;

// A file that cannot be opened gives an empty vector and no error, so the caller checks first that
// it exists.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(PeImage, ReadsTheSectionTable) {
    const std::vector<uint8_t> file = tiny_pe::Build();
    const Image image = Parse(file, Layout::File);
    EXPECT_TRUE(image.pe32Plus);
    EXPECT_FALSE(image.Signed());
    ASSERT_EQ(image.sections.size(), 3u);
    const Section* seal = image.Find(".updseal");
    ASSERT_NE(seal, nullptr);
    EXPECT_EQ(seal->virtualSize, 8192u);
    EXPECT_EQ(seal->virtualAddress, 0x2000u);
    EXPECT_EQ(seal->rawPointer, 0x800u);
    EXPECT_EQ(image.EndOfSectionData(), file.size());
    EXPECT_EQ(image.sizeOfImage, 0x5000u);
    EXPECT_EQ(package::seal::ReadSeal(SectionBytes(file, *seal, Layout::File)).state,
              package::seal::SealState::Unsealed);
}

TEST(PeImage, MalformedHeadersAreRefusedNamingTheField) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        const char* message;
    };
    // Each row makes one thing wrong in an otherwise valid image, so that the check for it is the
    // one that fires. Within a section header, offset 12 is the virtual address, 16 the raw size
    // and 20 the raw pointer. For "table past the headers", 20 entries would end at 0x188 + 20 *
    // 40 = 0x4A8, beyond 0x400 where section data starts.
    const Case cases[] = {
        {"no MZ", [](auto& f) { f[0] = 'X'; }, "MZ"},
        {"PE offset past the end", [](auto& f) { base::StoreLE32(&f[0x3C], 0xFFFFFFF0); }, "PE signature"},
        {"no PE signature", [](auto& f) { f[kPe] = 'X'; }, "PE signature"},
        {"unknown magic", [](auto& f) { base::StoreLE16(&f[kOptional], 0x107); }, "magic"},
        {"optional header too short", [](auto& f) { base::StoreLE16(&f[kPe + 20], 100); }, "too short"},
        {"17 directories", [](auto& f) { base::StoreLE32(&f[kOptional + 108], 17); }, "directory count"},
        {"file alignment not a power of two", [](auto& f) { base::StoreLE32(&f[kOptional + 36], 0x300); },
         "file alignment"},
        {"section alignment below file alignment", [](auto& f) { base::StoreLE32(&f[kOptional + 32], 0x100); },
         "section alignment"},
        {"no sections", [](auto& f) { base::StoreLE16(&f[kPe + 6], 0); }, "section count"},
        {"97 sections", [](auto& f) { base::StoreLE16(&f[kPe + 6], 97); }, "section count"},
        {"table past the headers", [](auto& f) { base::StoreLE16(&f[kPe + 6], 20); }, "past the headers"},
        {"raw data past the end", [](auto& f) { base::StoreLE32(&f[kTable + 40 + 20], 0x7FFFFF00); }, "raw data"},
        {"raw size past the end", [](auto& f) { base::StoreLE32(&f[kTable + 2 * 40 + 16], 0x1000); }, "raw data"},
        {"sections overlap", [](auto& f) { base::StoreLE32(&f[kTable + 40 + 12], 0x1000); }, "overlaps"},
        {"section past the image", [](auto& f) { base::StoreLE32(&f[kOptional + 56], 0x3000); }, "past the image"},
        {"cut in the headers", [](auto& f) { f.resize(0x120); }, "outside the file"},
        {"certificates past the end",
         [](auto& f) {
             // Directory 4, the certificate table, sits at 112 + 4 * 8. Its first field is a file
             // offset, not a virtual address, and 0x5000 lies beyond the end of this file.
             base::StoreLE32(&f[kOptional + 112 + 32], 0x5000);
             base::StoreLE32(&f[kOptional + 112 + 36], 0x100);
         },
         "certificate table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = tiny_pe::Build();
        c.spoil(file);
        // Only PeError counts as a refusal; another exception type escapes the loop and fails the
        // test.
        try {
            Parse(file, Layout::File);
            ADD_FAILURE() << "accepted";
        } catch (const PeError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(PeImage, ChecksumIsTheFoldedWordSumPlusTheLength) {
    // Words 0x0201 + 0x0403 + 0x0005 = 0x0609, plus 5 bytes.
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    // The second argument is the offset of the checksum field. At 1000 it lies outside the data,
    // so nothing is left out: 0x0609 + 5 = 0x060E.
    EXPECT_EQ(Checksum(bytes, 1000), 0x060Eu);
    // The field itself is left out: 0x0005 + 5.
    EXPECT_EQ(Checksum(bytes, 0), 0x000Au);
    // Carries fold back into the low 16 bits.
    const uint8_t carry[] = {0xFF, 0xFF, 0x02, 0x00};
    // 0xFFFF + 0x0002 = 0x10001, which folds to 0x0002; the length of 4 is added after the
    // folding.
    EXPECT_EQ(Checksum(carry, 1000), 0x0002u + 4u);
}

TEST(PeImage, AddedSectionIsPageAlignedAndTheSizesFollow) {
    std::vector<uint8_t> file = tiny_pe::Build();
    const std::vector<uint8_t> before = file;
    // 5000 is a multiple of neither alignment, so the exact size and the rounded sizes can be told
    // apart below.
    const std::vector<uint8_t> data(5000, 0x5A);
    AddSection(file, ".updpkg", data);

    const Image image = Parse(file, Layout::File);
    ASSERT_EQ(image.sections.size(), 4u);
    const Section& added = image.sections.back();
    EXPECT_EQ(added.name, ".updpkg");
    EXPECT_EQ(added.rawPointer % kPageSize, 0u);
    EXPECT_EQ(added.rawPointer, 0x3000u);
    // The new section starts where the image used to end, at 0x5000. Its 5000 bytes take two pages
    // there, which makes the new image size 0x7000. In the file the raw size rounds up to 10 * 512
    // = 5120.
    EXPECT_EQ(added.virtualAddress, 0x5000u);
    EXPECT_EQ(added.virtualSize, 5000u);
    EXPECT_EQ(added.rawSize, 5120u);
    EXPECT_EQ(image.sizeOfImage, 0x7000u);
    EXPECT_EQ(file.size(), 0x3000u + 5120u);
    auto bytes = SectionBytes(file, added, Layout::File);
    // With four iterators std::equal compares the lengths too, so the 120 padding bytes must not
    // be part of the result.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), data.begin(), data.end()));
    // The checksum skips its own field, so computing it again over the finished file must give the
    // stored value. A byte changed after the store would show here.
    EXPECT_EQ(base::LoadLE32(&file[image.ChecksumOffset()]), Checksum(file, image.ChecksumOffset()));
    // The sections that were there keep their bytes.
    EXPECT_TRUE(std::equal(before.begin() + 0x400, before.end(), file.begin() + 0x400));
}

TEST(PeImage, AddSectionRefusals) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> prepare;
        const char* message;
    };
    // The last two rows concern the slot for one more 40-byte header. Fifteen headers end at 0x188
    // + 15 * 40 = 0x3E0, which leaves only 32 bytes before 0x400. In the other row the fourth slot
    // is large enough but holds a nonzero byte, which must not be overwritten.
    const Case cases[] = {
        {"signed",
         [](auto& f) {
             // The certificate entry points at bytes that really exist, so the headers parse and
             // the refusal comes from the signature itself.
             const size_t at = f.size();
             f.resize(at + 0x100, 0);
             base::StoreLE32(&f[kOptional + 112 + 32], static_cast<uint32_t>(at));
             base::StoreLE32(&f[kOptional + 112 + 36], 0x100);
         },
         "signed"},
        {"bytes after the last section", [](auto& f) { f.push_back(0); }, "after its last section"},
        {"no room for a header",
         [](auto& f) {
             tiny_pe::Options full;
             full.sections.clear();
             for (int i = 0; i < 15; ++i) full.sections.push_back({".s" + std::to_string(i), 0x10});
             f = tiny_pe::Build(full);
         },
         "no room"},
        {"header room in use", [](auto& f) { f[kTable + 3 * 40 + 5] = 1; }, "no room"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = tiny_pe::Build();
        c.prepare(file);
        // Copied after the row's edit: a refused call must leave the caller's buffer exactly as it
        // was handed in.
        const std::vector<uint8_t> before = file;
        try {
            AddSection(file, ".updpkg", std::vector<uint8_t>(10, 1));
            ADD_FAILURE() << "added";
        } catch (const PeError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(file, before);
    }
}

// The program as the cross build makes it, when that build is there: its seal section
// survives the link and reads as open, and a section can be added to it.
TEST(PeImage, TheRealProgramHasAnOpenSealAndRoomForTheBundle) {
#ifdef UPD_MINGW_PROGRAM
    if (!std::filesystem::exists(UPD_MINGW_PROGRAM)) GTEST_SKIP() << "no cross build at " UPD_MINGW_PROGRAM;
    std::vector<uint8_t> file = ReadFile(UPD_MINGW_PROGRAM);
    const Image image = Parse(file, Layout::File);
    const Section* seal = image.Find(package::seal::kSealSection);
    ASSERT_NE(seal, nullptr);
    const package::seal::Seal open = package::seal::ReadSeal(SectionBytes(file, *seal, Layout::File));
    EXPECT_EQ(open.state, package::seal::SealState::Unsealed) << open.problem;
    // Compared as an ordered list, so adding, dropping or reordering a feature in the program
    // needs a change here.
    EXPECT_EQ(open.features,
              (std::vector<std::string>{"codepage", "emptyfiles", "keep", "machine-wide", "appliesto", "remove"}));
    // The section goes into the copy in memory; the program on disk is not written.
    AddSection(file, package::seal::kPackageSection, std::vector<uint8_t>(100, 7));
    EXPECT_EQ(Parse(file, Layout::File).sections.back().name, package::seal::kPackageSection);
#else
    GTEST_SKIP() << "the cross-built program is looked at by the native build only";
#endif
}
