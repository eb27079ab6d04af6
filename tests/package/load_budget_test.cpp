// The memory budget of a load: a package whose tree would take more than the budget
// gives no package, like a corrupt one, however small its file.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "package/reader.h"
#include "base/available_memory.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

struct Outcome {
    bool loaded = false;
    int pieces = 0;  // progress reports: pieces of 64 KiB read from the file
};

Outcome Load(const std::string& fileBytes, int64_t budget) {
    TempDir dir;
    std::string path = dir.File("Data.upd");
    WriteFileBytes(path, fileBytes);
    Outcome out;
    LoadHooks hooks;
    hooks.progress = [&](int) { ++out.pieces; };
    hooks.memoryBudget = budget;
    out.loaded = LoadUpdContent(path, hooks) != nullptr;
    return out;
}

RecordBytes Node(const std::string& name, const std::string& data, int32_t children) {
    return RecordBytes().Text(name).Text("").Int32(static_cast<int32_t>(data.size())).Raw(data).Int32(children);
}

std::string Incompressible(size_t size) {
    std::mt19937 random(20240611);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

}  // namespace

// Each package loads under the large budget and fails under the small one, so the budget
// is what fails it; every file is a few KiB.
TEST(LoadBudget, ATreeLargerThanTheBudgetFailsTheLoad) {
    std::string manyData = Node("", "", 32).Bytes();
    for (int i = 0; i < 32; ++i) manyData += Node("f", std::string(256 * 1024, 'd'), 0).Bytes();
    std::string manyNodes = Node("", "", 400000).Bytes();
    manyNodes += std::string(400000 * 10, '\0');  // empty leaves: ten zero bytes each
    const struct {
        const char* what;
        std::string raw;
        int64_t fits, tooSmall;
    } cases[] = {
        {"one node's data", Node("", std::string(4 * kMiB, 'z'), 0).Bytes(), 64 * kMiB, 2 * kMiB},
        {"the data of many nodes together", manyData, 64 * kMiB, 4 * kMiB},
        {"a long name", Node(std::string(4 * kMiB, 'n'), "", 0).Bytes(), 64 * kMiB, 2 * kMiB},
        {"many empty nodes", manyNodes, 512 * kMiB, 16 * kMiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = Zlib(c.raw, 9);
        ASSERT_LT(file.size(), 64u * 1024) << "a small file that expands";
        EXPECT_TRUE(Load(file, c.fits).loaded);
        EXPECT_FALSE(Load(file, c.tooSmall).loaded);
    }
}

// The claim is charged before the bytes are read: the load stops at the first piece
// instead of reading on until the budget runs out.
TEST(LoadBudget, AClaimBeyondTheBudgetStopsTheLoadBeforeItsBytesAreRead) {
    std::string file = Zlib(Node("", Incompressible(2 * kMiB), 0).Bytes(), 6);
    Outcome fits = Load(file, 8 * kMiB);
    ASSERT_TRUE(fits.loaded);
    EXPECT_GE(fits.pieces, 32);
    Outcome tooSmall = Load(file, 1 * kMiB);
    EXPECT_FALSE(tooSmall.loaded);
    EXPECT_EQ(tooSmall.pieces, 1);
}

TEST(LoadBudget, WithoutABudgetTheLoadTakesWhatTheSystemCanGive) {
    int64_t available = base::AvailableMemory();
    ASSERT_GT(available, 0) << "the system tells how much memory is left";
    int64_t budget = DefaultMemoryBudget();
    EXPECT_LT(budget, available) << "a reserve is kept for the rest of the program";
    EXPECT_GE(budget, available / 2);
    // A package of ordinary size loads with the default.
    std::string file = Zlib(Node("", std::string(4 * kMiB, 'z'), 0).Bytes(), 9);
    EXPECT_TRUE(Load(file, 0).loaded);
}
