/*
 * Checks the fixed-size section that names a package by size and digest and lists features and
 * loose files. A sample Seal goes through WriteSeal into bytes and back through ReadSeal, and the
 * tests compare the fields, look at fixed offsets or spoil bytes in between. ReadSeal reports bad
 * bytes as SealState::Damaged with a reason, while WriteSeal throws when a Seal does not fit. The
 * last two tests stand apart: HasOldTrailer searches raw program bytes, and LooseEntries walks a
 * package tree.
 */
#include "package/seal.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/little_endian.h"
#include "base/memory_stream.h"
#include "support/package_builder.h"

using namespace package::seal;

namespace {

// Consecutive byte values make a shifted or truncated digest show up in a comparison, which one
// repeated value would not.
Digest Filled(uint8_t first) {
    Digest d;
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(first + i);
    return d;
}

Seal SampleSealed() {
    Seal s;
    s.state = SealState::Bundled;
    s.packageSize = 0x123456789AULL;
    s.digest = Filled(0xA0);
    s.features = {"codepage", "remove"};
    s.loose = {{Filled(1), 8000, 17}, {Filled(2), 0, 0}};
    return s;
}

// Must list the same names in the same order as the run-time Seal in the first test, or the two
// sections differ.
constexpr const char* kFeatures[] = {"codepage", "remove"};
constexpr std::array<uint8_t, kCapacity> kOpen = OpenSection(kFeatures);

}  // namespace

TEST(Seal, TheCompiledOpenSectionIsTheOneWrittenAtRunTime) {
    Seal open;
    open.features = {"codepage", "remove"};
    const std::vector<uint8_t> written = WriteSeal(open);
    // Passing both end iterators makes a difference in length fail as well.
    EXPECT_TRUE(std::equal(kOpen.begin(), kOpen.end(), written.begin(), written.end()));
    const Seal read = ReadSeal(kOpen);
    EXPECT_EQ(read.state, SealState::Unsealed) << read.problem;
    EXPECT_EQ(read.features, open.features);
}

TEST(Seal, RoundTripKeepsEveryField) {
    const Seal s = SampleSealed();
    const std::vector<uint8_t> bytes = WriteSeal(s);
    ASSERT_EQ(bytes.size(), kCapacity);
    // The documented layout: marker, version 2, capacity, state, loose count, size.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), std::string("UpdSeal\x1A", 8));
    EXPECT_EQ(base::LoadLE32(&bytes[8]), 2u);
    EXPECT_EQ(base::LoadLE32(&bytes[12]), 8192u);
    EXPECT_EQ(base::LoadLE32(&bytes[16]), 2u);
    EXPECT_EQ(base::LoadLE32(&bytes[20]), 2u);
    EXPECT_EQ(base::LoadLE64(&bytes[24]), 0x123456789AULL);
    EXPECT_EQ(bytes[32], 0xA0);
    // Feature names start at offset 64, right after the 32 digest bytes, and a zero byte ends the
    // first, so it reads as a C string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[64])), "codepage");
    // Loose records start at 320, each with its 32-byte digest first and then the offset.
    EXPECT_EQ(base::LoadLE64(&bytes[320 + 32]), 8000u);

    const Seal read = ReadSeal(bytes);
    EXPECT_EQ(read.state, SealState::Bundled);
    EXPECT_EQ(read.packageSize, s.packageSize);
    EXPECT_EQ(read.digest, s.digest);
    EXPECT_EQ(read.features, s.features);
    ASSERT_EQ(read.loose.size(), 2u);
    EXPECT_EQ(read.loose[0].digest, Filled(1));
    EXPECT_EQ(read.loose[0].offset, 8000u);
    EXPECT_EQ(read.loose[0].size, 17u);
    EXPECT_EQ(read.loose[1].digest, Filled(2));
}

// Each case spoils a fresh valid section, so the named damage alone must cause the refusal. The
// capacity case, for example, turns 0x2000 into 0x1000.
TEST(Seal, DamagedSectionsReadAsDamaged) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    const Case cases[] = {
        {"marker", [](auto& b) { b[7] = 0; }},
        {"version", [](auto& b) { b[8] = 1; }},
        {"capacity", [](auto& b) { b[13] = 0x10; }},
        {"state", [](auto& b) { b[16] = 3; }},
        {"loose count", [](auto& b) { base::StoreLE32(&b[20], kMaxLooseFiles + 1); }},
        {"feature list not ended", [](auto& b) { std::fill(b.begin() + 64, b.begin() + 320, 'x'); }},
        {"cut short", [](auto& b) { b.resize(kCapacity - 1); }},
        {"open, yet naming a package", [](auto& b) {
             // State 0 is the open one, but the sample's package size and digest stay behind and
             // contradict it.
             b[16] = 0;
             b[24] = 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = WriteSeal(SampleSealed());
        c.spoil(bytes);
        const Seal read = ReadSeal(bytes);
        EXPECT_EQ(read.state, SealState::Damaged);
        EXPECT_FALSE(read.problem.empty());
    }
}

TEST(Seal, WriteRefusesWhatDoesNotFit) {
    Seal many = SampleSealed();
    many.loose.resize(kMaxLooseFiles);
    EXPECT_EQ(ReadSeal(WriteSeal(many)).loose.size(), kMaxLooseFiles);
    many.loose.resize(kMaxLooseFiles + 1);
    EXPECT_THROW(WriteSeal(many), std::runtime_error);
    Seal names = SampleSealed();
    // 30 names of 18 characters need 540 bytes, more than the 256 between offsets 64 and 320.
    names.features.assign(30, "a-rather-long-name");
    EXPECT_THROW(WriteSeal(names), std::runtime_error);
}

TEST(Seal, AnOldTrailerIsFoundAtTheEndOrBeforeTheCertificates) {
    // The trailer is 56 bytes long: a marker, 40 filler bytes and the marker again.
    std::vector<uint8_t> trailer(kMarker, kMarker + 8);
    trailer.resize(48, 0x11);
    trailer.insert(trailer.end(), kMarker, kMarker + 8);
    auto has = [](const std::vector<uint8_t>& bytes) {
        base::MemoryStream stream(bytes.data(), bytes.size());
        return HasOldTrailer(stream);
    };
    // With 0x90 everywhere after "MZ", the header offset at 0x3C reads 0x90909090, far beyond
    // these 1000 bytes, so the search has to cope with a header that leads nowhere.
    std::vector<uint8_t> program(1000, 0x90);
    program[0] = 'M';
    program[1] = 'Z';
    EXPECT_FALSE(has(program));
    std::vector<uint8_t> sealed = program;
    sealed.insert(sealed.end(), trailer.begin(), trailer.end());
    EXPECT_TRUE(has(sealed));
    std::vector<uint8_t> padded = sealed;
    padded.resize(padded.size() + 4, 0);  // a signing tool's padding
    EXPECT_TRUE(has(padded));
    std::vector<uint8_t> oneMarker = sealed;
    // Offset 1000 is the first byte of the trailer, so only the closing marker stays intact.
    oneMarker[1000] ^= 1;
    EXPECT_TRUE(has(oneMarker)) << "one marker still shows a trailer";
}

// All four entries carry "-1", so the empty data alone makes b.dwd and d.dwd loose.
TEST(Seal, LooseEntriesAreThoseWithoutDataInPackageOrder) {
    auto root = MakeTree(PackageDesc(ValidContentValues(), {{"a.txt", "-1", "x", {}},
                                                            {"Samples\\b.dwd", "-1", "", {}},
                                                            {"c.txt", "-1", "y", {}},
                                                            {"d.dwd", "-1", "", {}}}));
    std::vector<const package::TUpdObject*> loose = LooseEntries(*root);
    ASSERT_EQ(loose.size(), 2u);
    EXPECT_EQ(loose[0]->Name, "Samples\\b.dwd");
    EXPECT_EQ(loose[1]->Name, "d.dwd");
}
