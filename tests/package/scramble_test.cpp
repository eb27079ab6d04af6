// Known answers from docs/package-format.md: the key table for positions 1 to 16 and
// the worked examples. Nothing here is computed with the scrambler's own constants.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "package/scramble.h"

namespace {

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace

TEST(Scramble, KnownAnswers) {
    const struct {
        const char* what;
        std::string plain;
        const char* stored;
    } cases[] = {
        {"the documented example", "Files", "DD F1 F5 FB EC"},
        {"an entry name", "ReadMe.txt", "C9 FD F8 FA D2 F9 B3 E6 EB E4"},
        {"a file date", "673251328", "AD AF AA AC AA AD AE A0 AB"},
        // 0x41 XOR each key of the table; position 17 starts the table again.
        {"the whole key table", std::string(17, 'A'), "DA D9 D8 DF DE DD DC D3 D2 D1 D0 D7 D6 D5 D4 DB DA"},
        {"a Latin-1 letter and the pass-through byte", "Caf\xE9 \x81x", "D8 F9 FF 77 BF 81 E5"},
        {"the empty text", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(package::ScrambleText(c.plain)), c.stored) << c.what;
        std::string stored = package::ScrambleText(c.plain);
        EXPECT_EQ(package::UnscrambleText(stored), c.plain) << c.what;
    }
}

TEST(Scramble, PassThroughByteReadsAsItselfAtEveryPosition) {
    std::string stored(300, '\x81');
    EXPECT_EQ(package::UnscrambleText(stored), stored);
}

// A control byte that its key would turn into the pass-through byte 0x81 cannot be
// stored: 0x1A at position 1, 0x19 at 2, ..., 0x11 at 10 (0x81 XOR the key table).
TEST(Scramble, ControlBytesThatWouldReadBackAsThePassThroughByteAreRefused) {
    const char refused[17] = "\x1A\x19\x18\x1F\x1E\x1D\x1C\x13\x12\x11\x10\x17\x16\x15\x14\x1B";
    for (size_t position = 1; position <= 16; ++position) {
        std::string text(position, 'x');
        text.back() = refused[position - 1];
        EXPECT_THROW(package::ScrambleText(text), std::invalid_argument) << "position " << position;
        // The same byte one position later is stored and reads back.
        text.insert(text.begin(), 'x');
        EXPECT_EQ(package::UnscrambleText(package::ScrambleText(text)), text) << "position " << position + 1;
    }
}

TEST(Scramble, EveryOtherByteRoundTripsAtEveryPosition) {
    for (int c = 0; c < 256; ++c) {
        if (c >= 0x10 && c <= 0x1F) continue;  // the table above
        for (size_t position = 1; position <= 16; ++position) {
            std::string text(position, 'x');
            text.back() = static_cast<char>(c);
            EXPECT_EQ(package::UnscrambleText(package::ScrambleText(text)), text) << c << " at " << position;
        }
    }
}
