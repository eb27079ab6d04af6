// The space a run needs before its first write: clusters, journal and margin, the files a
// run writes (loose ones sized by their files) and the figures of a refusal.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "install/space_needed.h"
#include "support/package_builder.h"

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(SpaceNeeded, AFileTakesWholeClustersAndAnEmptyOneNone) {
    const struct {
        int64_t bytes;
        int64_t cluster;
        int64_t taken;
    } cases[] = {
        {0, 4096, 0},        {1, 4096, 4096},          {4095, 4096, 4096}, {4096, 4096, 4096},
        {4097, 4096, 8192},  {5000, 512, 5120},        {1, 65536, 65536},  {70000, 65536, 131072},
        {10, 0, 10},         {10, 1, 10},  // a volume that named no cluster size: the bytes as they are
        {kMax, 4096, kMax},  // no wrap past the largest size
    };
    for (const auto& c : cases)
        EXPECT_EQ(install::ClusterRounded(c.bytes, c.cluster), c.taken) << c.bytes << " on " << c.cluster;
}

TEST(SpaceNeeded, AddsTheRoundedFilesAJournalRecordForEachAndTheMargin) {
    const struct {
        std::vector<int64_t> files;
        int64_t cluster;
        int64_t needed;
    } cases[] = {
        // 1 MiB margin + 4 KiB journal header: 1,052,672 with no file at all.
        {{}, 4096, 1052672},
        // 0 + 4096 + 4096 + 12288 of clusters, 4 journal records of 1 KiB.
        {{0, 1, 4096, 10000}, 4096, 1052672 + 20480 + 4096},
        // The same files on 64 KiB clusters: 0 + 3 * 65536.
        {{0, 1, 4096, 10000}, 65536, 1052672 + 196608 + 4096},
        {{kMax, 1}, 4096, kMax},
    };
    for (const auto& c : cases) EXPECT_EQ(install::SpaceNeeded(c.files, c.cluster), c.needed) << c.files.size();
}

TEST(SpaceNeeded, CountsPackedDataAndLooseFilesAsTheirFilesTellSkippingWhatTheRunSkips) {
    const auto root = MakeTree(PackageDesc(ValidContentValues(), {
                                                                     {"[x]Bin\\App.exe", "0", std::string(5000, 'a'), {}},
                                                                     {"", "0", "no name: never written", {}},
                                                                     {"[x]Samples\\Welcome.dwd", "0", "", {}},
                                                                     {"ReadMe.txt", "0", "abc", {}},
                                                                     {"Gone\\Missing.dat", "0", "", {}},
                                                                     {"[y]Empty.txt", "0", "", {}},
                                                                 }));
    std::vector<std::pair<size_t, std::string>> asked;
    const std::vector<int64_t> bytes =
        install::RunFileBytes(*root, [&](size_t index, const std::string& bareName) -> std::optional<int64_t> {
            asked.emplace_back(index, bareName);
            if (bareName == "Welcome.dwd") return 3000000;
            if (bareName == "Empty.txt") return 0;
            return std::nullopt;  // not beside the program: the run leaves it out
        });
    EXPECT_EQ(bytes, (std::vector<int64_t>{5000, 3000000, 3, 0}));
    EXPECT_EQ(asked, (std::vector<std::pair<size_t, std::string>>{
                         {0, "Welcome.dwd"}, {1, "Missing.dat"}, {2, "Empty.txt"}}));
}

// An empty file's entry (in "EmptyFiles") has no data node at all: it counts as a file of
// no bytes, and is never taken for a loose one.
TEST(SpaceNeeded, AnEmptyFileCountsAsAFileOfNoBytes) {
    NodeDesc desc = PackageDesc(ValidContentValues(), {{"ReadMe.txt", "0", "abc", {}}});
    desc.children.push_back({"EmptyFiles", "", "", {{"Log\\none.txt", "0", "", {}}}});
    const auto root = MakeTree(desc);
    const std::vector<int64_t> bytes = install::RunFileBytes(*root, [](size_t, const std::string& bareName) {
        ADD_FAILURE() << bareName << " taken for a loose file";
        return std::optional<int64_t>{};
    });
    EXPECT_EQ(bytes, (std::vector<int64_t>{3, 0}));
}

TEST(SpaceNeeded, MegabytesShowOneDecimalRoundedUpForTheNeedAndDownForTheFree) {
    using install::Rounding;
    const struct {
        int64_t bytes;
        Rounding rounding;
        const char* text;
    } cases[] = {
        {0, Rounding::Up, "0.0 MB"},
        {1, Rounding::Up, "0.1 MB"},
        {1, Rounding::Down, "0.0 MB"},
        {1048576, Rounding::Up, "1.0 MB"},
        {1048576, Rounding::Down, "1.0 MB"},
        {1572864, Rounding::Down, "1.5 MB"},
        {2097151, Rounding::Down, "1.9 MB"},
        {2097151, Rounding::Up, "2.0 MB"},
        {1310720 + 1, Rounding::Up, "1.3 MB"},  // 1.25 MB and a byte: the tenth is 1.2..., up to 1.3
        {int64_t{10} << 30, Rounding::Down, "10240.0 MB"},
        {kMax, Rounding::Down, "8796093022207.9 MB"},
        {-5, Rounding::Up, "0.0 MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(install::Megabytes(c.bytes, c.rounding), c.text) << c.bytes;
}

}  // namespace
