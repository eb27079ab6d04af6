#include <gtest/gtest.h>

#include "package/format.h"
#include "package/scramble.h"

using namespace package_format;

TEST(Scramble, PassThroughByteDecodesToItselfAtEveryPosition) {
    std::string stored(300, static_cast<char>(kPass));
    EXPECT_EQ(UnscrambleText(stored), stored);
}

TEST(Scramble, PositionsAgreeingInTheMaskedBitsShareTheirKey) {
    // Position 1 and position 1 + 16 differ only outside the mask.
    std::string stored(17, 'A');
    std::string plain = UnscrambleText(stored);
    EXPECT_EQ(plain[0], plain[16]);
    EXPECT_NE(plain[0], plain[1]);
    uint8_t key1 = static_cast<uint8_t>(((1 & kMask) ^ kXor) | kOr);
    EXPECT_EQ(static_cast<uint8_t>(plain[0]), static_cast<uint8_t>('A' ^ key1));
}

TEST(Scramble, EveryTextByteRoundTripsAndOnlyControlBytesAreRefused) {
    for (int c = 0; c < 256; ++c) {
        for (size_t position = 1; position <= 16; ++position) {
            std::string text(position, 'x');
            text.back() = static_cast<char>(c);
            bool control = c >= 0x10 && c <= 0x1F;
            if (control && static_cast<uint8_t>(c ^ (((position & kMask) ^ kXor) | kOr)) == kPass) {
                EXPECT_THROW(ScrambleText(text), std::invalid_argument) << c << " at " << position;
            } else {
                EXPECT_EQ(UnscrambleText(ScrambleText(text)), text) << c << " at " << position;
            }
        }
    }
}

TEST(Scramble, EmptyTextStaysEmpty) {
    EXPECT_EQ(UnscrambleText(""), "");
    EXPECT_EQ(ScrambleText(""), "");
}
