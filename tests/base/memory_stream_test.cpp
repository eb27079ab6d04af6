#include <gtest/gtest.h>

#include <numeric>

#include "base/memory_stream.h"

TEST(MemoryStream, GrowsAcrossBlocksAndReadsBackAtAnyPosition) {
    std::vector<unsigned char> bytes(3 * (1 << 20) + 17);
    std::iota(bytes.begin(), bytes.end(), 0);
    base::MemoryStream source(bytes.data(), bytes.size());
    base::MemoryStream copy;
    // Odd piece sizes cross block borders inside a single append.
    while (copy.AppendFrom(source, 100003) > 0) {}
    EXPECT_EQ(copy.Size(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(copy.Bytes(), bytes);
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
    source.Seek(3);
    stream.AppendFrom(source, 1 << 20);
    stream.AppendFrom(source, bytes.size());
    stream.Seek(1);
    std::vector<unsigned char> walked;
    int pieces = 0;
    for (auto piece = stream.ContiguousAtPosition(); !piece.empty(); piece = stream.ContiguousAtPosition()) {
        walked.insert(walked.end(), piece.begin(), piece.end());
        stream.Seek(stream.Position() + static_cast<int64_t>(piece.size()));
        ++pieces;
    }
    EXPECT_EQ(walked, std::vector<unsigned char>(bytes.begin() + 1, bytes.end()));
    EXPECT_GE(pieces, 3);
    EXPECT_EQ(stream.Position(), stream.Size());
}
