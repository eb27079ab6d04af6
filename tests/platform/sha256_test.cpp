/*
 * Checks platform::Sha256 against known digests, compared as lowercase hex. Each message gets a
 * hash object of its own, fed through Update and closed with one Final; the short ones go in
 * whole, the long one in many calls.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Hex(const std::array<uint8_t, 32>& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

}  // namespace

// The FIPS 180-4 examples, and a million "a" fed in uneven pieces.
TEST(SystemSha256, KnownAnswers) {
    struct Case {
        std::string input;
        const char* digest;
    };
    for (const Case& c : std::vector<Case>{
             {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
             {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
             {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"}}) {
        platform::Sha256 hash;
        hash.Update(c.input.data(), c.input.size());
        EXPECT_EQ(Hex(hash.Final()), c.digest) << c.input;
    }
    platform::Sha256 hash;
    std::string a(1000000, 'a');
    // The pieces are 1, 4, 13, 40 bytes and so on: at moves on by the old piece before the next is
    // computed, and std::min cuts the last one to what is left.
    for (size_t at = 0, piece = 1; at < a.size(); at += piece, piece = piece * 3 + 1)
        hash.Update(a.data() + at, std::min(piece, a.size() - at));
    EXPECT_EQ(Hex(hash.Final()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}
