/*
 * Compares the packed wizard picture with the plain bitmap beside it, then feeds the unpacker
 * damaged, foreign, oversized and empty input. Both tests read the two files from the resource
 * folder, and each unpacking passes a limit on the size of the result.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/bmp_image.h"
#include "ui/packed_picture.h"

namespace {

// A file that cannot be opened gives an empty vector, not an error, so the tests check for content
// first.
std::vector<unsigned char> FileBytes(const std::string& name) {
    std::ifstream in(std::string(UPD_UI_RES_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PackedPicture, TheProgramCarriesTheDesignsPicture) {
    const std::vector<unsigned char> drawn = FileBytes("wizard.bmp"), packed = FileBytes("wizard.bmp.z");
    ASSERT_FALSE(drawn.empty());
    ASSERT_FALSE(packed.empty());
    // A changed wizard.bmp needs wizard.bmp.z packed again:
    //   python3 -c "import zlib; open('wizard.bmp.z','wb').write(zlib.compress(open('wizard.bmp','rb').read(), 9))"
    EXPECT_EQ(ui::UnpackPicture(packed, 4 << 20), drawn) << "wizard.bmp.z is not wizard.bmp packed";
    const ui::DibImage dib = ui::DecodeBmp(drawn.data(), drawn.size());
    EXPECT_EQ(dib.width, 101);
    EXPECT_EQ(dib.height, 247);
}

TEST(PackedPicture, RefusesWhatItCannotVouchFor) {
    const std::vector<unsigned char> packed = FileBytes("wizard.bmp.z"), drawn = FileBytes("wizard.bmp");
    ASSERT_GT(packed.size(), 100u);
    std::vector<unsigned char> damagedSum = packed;
    // A zlib stream ends with its checksum, so flipping one bit of the last byte leaves the
    // picture data intact and only the sum wrong.
    damagedSum.back() ^= 1;
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        size_t maxBytes;
    } cases[] = {
        {"cut in half", {packed.begin(), packed.begin() + packed.size() / 2}, 4 << 20},
        {"a wrong checksum", damagedSum, 4 << 20},
        {"not packed at all", drawn, 4 << 20},
        {"one byte more than allowed", packed, drawn.size() - 1},
        {"nothing", {}, 4 << 20},
    };
    for (const auto& c : cases) EXPECT_THROW(ui::UnpackPicture(c.bytes, c.maxBytes), std::exception) << c.what;
    EXPECT_EQ(ui::UnpackPicture(packed, drawn.size()).size(), drawn.size()) << "exactly the limit is allowed";
}

}  // namespace
