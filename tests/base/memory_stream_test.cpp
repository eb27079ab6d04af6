/*
 * Checks a byte stream that keeps its content in blocks or borrows bytes held by someone else.
 * Content goes in through Write and AppendFrom and is read back at positions set by Seek. The
 * counting patterns in the buffers make a byte lost or moved at a block border show up as a wrong
 * value.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "base/memory_stream.h"

TEST(MemoryStream, GrowsAcrossBlocksAndReadsBackAtAnyPosition) {
    std::vector<unsigned char> bytes(3 * (1 << 20) + 17);
    std::iota(bytes.begin(), bytes.end(), 0);
    base::MemoryStream source(bytes.data(), bytes.size());
    // 3,145,745 bytes in pieces of 100,003 take 32 appends, the last of 45,652; the next returns 0
    // and ends the loop.
    base::MemoryStream copy;
    // Odd piece sizes cross block borders inside a single append.
    while (copy.AppendFrom(source, 100003) > 0) {}
    EXPECT_EQ(copy.Size(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(copy.Bytes(), bytes);
    // Four bytes from here straddle the 1 MiB mark; their values, the position modulo 256, are
    // 254, 255, 0 and 1.
    copy.Seek((1 << 20) - 2);
    unsigned char four[4];
    ASSERT_EQ(copy.Read(four, 4), 4u);
    EXPECT_EQ(four[0], static_cast<unsigned char>((1 << 20) - 2));
    EXPECT_EQ(four[3], static_cast<unsigned char>((1 << 20) + 1));
    copy.Seek(copy.Size() - 1);
    EXPECT_EQ(copy.Read(four, 4), 1u);
    EXPECT_THROW(copy.Seek(copy.Size() + 1), std::out_of_range);
}

TEST(MemoryStream, ContiguousPiecesWalkTheWholeContentInPlace) {
    std::vector<unsigned char> bytes(2 * (1 << 20) + 5);
    std::iota(bytes.begin(), bytes.end(), 7);
    base::MemoryStream source(bytes.data(), bytes.size());
    base::MemoryStream stream;
    // Blocks of uneven sizes: a small one written first, then appends cut to their count.
    stream.Write(bytes.data(), 3);
    // Skips the three bytes already written, so that the appends continue the sequence.
    source.Seek(3);
    stream.AppendFrom(source, 1 << 20);
    stream.AppendFrom(source, bytes.size());
    stream.Seek(1);
    std::vector<unsigned char> walked;
    int pieces = 0;
    // Getting a piece does not move the position, so without the Seek the loop would never end; an
    // empty piece marks the end of the content.
    for (auto piece = stream.ContiguousAtPosition(); !piece.empty(); piece = stream.ContiguousAtPosition()) {
        walked.insert(walked.end(), piece.begin(), piece.end());
        stream.Seek(stream.Position() + static_cast<int64_t>(piece.size()));
        ++pieces;
    }
    EXPECT_EQ(walked, std::vector<unsigned char>(bytes.begin() + 1, bytes.end()));
    EXPECT_GE(pieces, 3);
    EXPECT_EQ(stream.Position(), stream.Size());
}

TEST(MemoryStream, SharedBytesAreReadInPlaceAndCopiedOnlyWhenWrittenTo) {
    std::shared_ptr<unsigned char[]> owner(new unsigned char[10]);
    for (int i = 0; i < 10; ++i) owner[i] = static_cast<unsigned char>('a' + i);
    base::MemoryStream stream(owner, std::span<const unsigned char>(owner.get() + 2, 5));  // "cdefg"
    EXPECT_EQ(stream.Size(), 5);
    stream.Seek(1);
    std::span<const unsigned char> here = stream.ContiguousAtPosition();
    EXPECT_EQ(here.data(), owner.get() + 3) << "read in place, not copied";
    EXPECT_EQ(here.size(), 4u);
    char buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 4u);
    EXPECT_EQ(std::string(buffer, 4), "defg");
    EXPECT_EQ(stream.Read(buffer, 1), 0u);

    // Appending makes the bytes its own; what the owner holds stays as it was.
    stream.Write("XY", 2);
    stream.Seek(0);
    std::vector<unsigned char> bytes = stream.Bytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "cdefgXY");
    EXPECT_NE(stream.ContiguousAtPosition().data(), owner.get() + 2);
    // The byte just past the borrowed five, where the X would land if it were written in place.
    EXPECT_EQ(owner[7], 'h');
    owner[2] = 'z';
    EXPECT_EQ(stream.Bytes()[0], 'c') << "no longer shares the owner's bytes";
}
