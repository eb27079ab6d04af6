#include "package/seal.h"

#include <gtest/gtest.h>

#include "base/little_endian.h"
#include "base/memory_stream.h"

using namespace package::seal;

namespace {

Digest SampleDigest() {
    Digest d;
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(0xA0 + i);
    return d;
}

std::vector<uint8_t> Sealed(std::vector<uint8_t> program, const Digest& digest) {
    program.resize(program.size() + PaddingBefore(static_cast<int64_t>(program.size())), 0);
    std::vector<uint8_t> trailer = MakeTrailer(digest);
    program.insert(program.end(), trailer.begin(), trailer.end());
    return program;
}

// The smallest PE32+ image this reader looks into, with a certificate table of the
// given offset and size (0, 0: unsigned).
std::vector<uint8_t> TinyPe(size_t size, uint32_t certificates = 0, uint32_t certificatesSize = 0) {
    std::vector<uint8_t> image(size, 0x90);
    image[0] = 'M';
    image[1] = 'Z';
    base::StoreLE32(&image[0x3C], 0x40);
    std::copy_n("PE\0\0", 4, &image[0x40]);
    const size_t optional = 0x40 + 4 + 20;
    image[optional] = 0x0B;
    image[optional + 1] = 0x02;
    base::StoreLE32(&image[optional + 108], 16);
    base::StoreLE32(&image[optional + 112 + 8 * 4], certificates);
    base::StoreLE32(&image[optional + 112 + 8 * 4 + 4], certificatesSize);
    return image;
}

Seal Read(const std::vector<uint8_t>& bytes) {
    base::MemoryStream stream(bytes.data(), bytes.size());
    return ReadSeal(stream);
}

}  // namespace

TEST(Seal, TrailerBytesAreTheDocumentedLayout) {
    std::vector<uint8_t> trailer = MakeTrailer(SampleDigest());
    ASSERT_EQ(trailer.size(), kTrailerSize);
    const uint8_t head[] = {'U', 'p', 'd', 'S', 'e', 'a', 'l', 0x1A, 1, 0, 0, 0, 56, 0, 0, 0, 0xA0, 0xA1};
    EXPECT_TRUE(std::equal(std::begin(head), std::end(head), trailer.begin()));
    EXPECT_EQ(trailer[47], 0xBF);
    EXPECT_TRUE(std::equal(trailer.begin(), trailer.begin() + 8, trailer.end() - 8));
}

TEST(Seal, FoundAtTheEndOrBeforeTheCertificateTable) {
    const Digest digest = SampleDigest();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> signedPe = Sealed(TinyPe(1001), digest);
    const uint32_t table = static_cast<uint32_t>(signedPe.size());
    signedPe.resize(signedPe.size() + 300, 0x30);  // the certificate table
    std::vector<uint8_t> padded = Sealed(TinyPe(1003), digest);
    const uint32_t paddedTable = static_cast<uint32_t>(padded.size() + 5);
    padded.resize(padded.size() + 5, 0);          // a signer's alignment
    padded.resize(padded.size() + 200, 0x30);
    std::vector<uint8_t> signedPeImage = TinyPe(1001, table, 300);
    std::copy(signedPeImage.begin(), signedPeImage.end(), signedPe.begin());
    std::vector<uint8_t> paddedImage = TinyPe(1003, paddedTable, 200);
    std::copy(paddedImage.begin(), paddedImage.end(), padded.begin());

    for (const Case& c : std::vector<Case>{{"plain file", Sealed(std::vector<uint8_t>(77, 1), digest)},
                                           {"unsigned program", Sealed(TinyPe(4096), digest)},
                                           {"signed program", signedPe},
                                           {"signed with padding", padded}}) {
        Seal seal = Read(c.bytes);
        EXPECT_EQ(seal.state, SealState::Sealed) << c.what << ": " << seal.problem;
        EXPECT_EQ(seal.digest, digest) << c.what;
    }
}

TEST(Seal, WithoutATrailerTheProgramIsUnsealed) {
    for (const auto& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>(10, 0), std::vector<uint8_t>(4096, 0),
                              TinyPe(4096), TinyPe(4096, 4000, 96),
                              TinyPe(4096, 0xFFFFFFF0u, 0x100)})  // a table outside the file
        EXPECT_EQ(Read(bytes).state, SealState::Unsealed);
}

TEST(Seal, EveryDamagedTrailerByteFailsSafe) {
    const std::vector<uint8_t> good = Sealed(TinyPe(2000), SampleDigest());
    const size_t start = good.size() - kTrailerSize;
    for (size_t i = start; i < good.size(); ++i) {
        for (uint8_t value : {uint8_t{0}, uint8_t{0xFF}}) {
            std::vector<uint8_t> bytes = good;
            if (bytes[i] == value) continue;
            bytes[i] = value;
            Seal seal = Read(bytes);
            // A digest byte changed still reads as a seal: it then matches no package.
            bool digestByte = i >= start + 16 && i < start + 48;
            if (digestByte) {
                EXPECT_EQ(seal.state, SealState::Sealed) << "byte " << i - start;
                EXPECT_NE(seal.digest, SampleDigest());
            } else {
                EXPECT_EQ(seal.state, SealState::Damaged) << "byte " << i - start << " = " << int(value);
            }
        }
    }
}

TEST(Seal, ACutOffTrailerIsNotTakenForASeal) {
    std::vector<uint8_t> bytes = Sealed(TinyPe(2000), SampleDigest());
    bytes.resize(bytes.size() - 20);
    // The opening marker is gone from its place: nothing is read from the fragment.
    EXPECT_NE(Read(bytes).state, SealState::Sealed);
}
