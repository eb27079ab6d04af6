// The memory budget of a load: a package whose tree would take more than the budget
// gives no package, like a corrupt one, however small its file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

#ifdef _WIN32
#include <malloc.h>
#define UPD_USABLE_SIZE _msize
#else
#include <malloc.h>
#define UPD_USABLE_SIZE malloc_usable_size
#endif

#include "base/available_memory.h"
#include "package/format.h"
#include "package/reader.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"

// Every operator new of this test program counts the bytes it really hands out, so a
// test can see what a loaded tree takes.
namespace {
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};  // the most liveBytes reached; a test resets it
}  // namespace

void* operator new(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const int64_t live = liveBytes += static_cast<int64_t>(UPD_USABLE_SIZE(p));
    for (int64_t peak = peakBytes; live > peak && !peakBytes.compare_exchange_weak(peak, live);) {
    }
    return p;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
    if (!p) return;
    liveBytes -= static_cast<int64_t>(UPD_USABLE_SIZE(p));
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
// The library's temporary buffers (std::stable_sort) come from the nothrow forms.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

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
    package::LoadHooks hooks;
    hooks.progress = [&](int) { ++out.pieces; };
    hooks.memoryBudget = budget;
    out.loaded = package::LoadUpdContent(path, hooks) != nullptr;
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
    int64_t budget = package::DefaultMemoryBudget();
    EXPECT_LT(budget, available) << "a reserve is kept for the rest of the program";
    EXPECT_GE(budget, available / 2);
    // A package of ordinary size loads with the default.
    std::string file = Zlib(Node("", std::string(4 * kMiB, 'z'), 0).Bytes(), 9);
    EXPECT_TRUE(Load(file, 0).loaded);
}

namespace {

// The smallest budget under which the package loads (to 1 %), found by halving.
int64_t SmallestBudget(const std::string& path) {
    int64_t fits = 1024 * kMiB, fails = 0;
    while (fits - fails > fits / 100) {
        int64_t middle = fails + (fits - fails) / 2;
        package::LoadHooks hooks;
        hooks.memoryBudget = middle;
        (package::LoadPackage(path, hooks).root ? fits : fails) = middle;
    }
    return fits;
}

}  // namespace

// The budget charges what the tree really takes: no package loads under a budget smaller
// than the bytes its tree holds (counted by this program's operator new), and the charge
// is not wildly more. Small data nodes are the case where the stream object and its
// block list cost more than the bytes.
TEST(LoadBudget, TheChargeCoversWhatTheTreeReallyTakes) {
    auto many = [](int count, const std::string& name, const std::string& data) {
        std::string raw = Node("", "", count).Bytes();
        for (int i = 0; i < count; ++i) raw += Node(name, data, 0).Bytes();
        return raw;
    };
    const struct {
        const char* what;
        std::string raw;
    } cases[] = {
        {"small data nodes", many(20000, "", "d")},
        {"small data nodes with names", many(20000, "a file name.txt", std::string(20, 'd'))},
        {"empty nodes", many(20000, "", "")},
        {"long names", many(2000, std::string(300, 'n'), "")},
        {"a text grown past a piece", Node(std::string(100 * 1024, 't'), "", 0).Bytes()},
        {"data in several blocks", Node("", std::string(3 * kMiB + 5, 'z'), 0).Bytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string path = dir.File("Data.upd");
        WriteFileBytes(path, Zlib(c.raw, 9));
        const int64_t before = liveBytes;
        package::LoadResult loaded = package::LoadPackage(path);
        ASSERT_TRUE(loaded.root) << loaded.failure;
        const int64_t taken = liveBytes - before;
        loaded = {};
        const int64_t smallest = SmallestBudget(path);
        EXPECT_GE(smallest, taken) << "the tree took more than it was charged";
        EXPECT_LE(smallest, 2 * taken + 64 * 1024) << "charged far more than it took";
    }
}

namespace {

// The goal is a second; the sanitizers' unoptimised build allocates several times slower.
// Unbounded, the load took 50 s.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSecondsForTheLoad = 10.0;
#else
constexpr double kSecondsForTheLoad = 1.0;
#endif

// The root, "Files" announcing count children, and count empty records: ten zero bytes
// each, so the file stays tiny however many there are.
std::string ManyEmptyRecords(int32_t count) {
    std::string head = Node("", "", 1).Bytes() + Node("Files", "", count).Bytes();
    return ZlibWithZeros({{head, int64_t{count} * 10}});
}

// The root and "Files" with count entries, each named by n bytes (zeros, as stored).
std::string LongNames(int32_t count, int32_t n) {
    std::vector<std::pair<std::string, int64_t>> parts{{Node("", "", 1).Bytes() + Node("Files", "", count).Bytes(), 0}};
    const std::string rest = RecordBytes().Text("").Int32(0).Int32(0).Bytes();
    for (int32_t i = 0; i < count; ++i) parts.push_back({(i ? rest : "") + RecordBytes().Long(n, "").Bytes(), n});
    parts.push_back({rest, 0});
    return ZlibWithZeros(parts);
}

}  // namespace

// A file of under 300 KiB announcing 30 million empty records would take gigabytes of
// nodes and half a minute however much memory the system has; the record bounds stop it
// early, in well under a second and within a bounded amount of memory, with a reason that
// says so. The memory budget is left at its default, as in the wizard and updpack.
TEST(LoadBudget, APackageOfMillionsOfEmptyRecordsStopsAtTheRecordBound) {
    TempDir dir;
    const std::string path = dir.File("Data.upd");
    const std::string file = ManyEmptyRecords(30'000'000);
    ASSERT_LT(file.size(), 300u * 1024);
    WriteFileBytes(path, file);

    peakBytes = liveBytes.load();
    const int64_t before = liveBytes;
    const auto start = std::chrono::steady_clock::now();
    package::LoadResult loaded = package::LoadPackage(path);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int64_t peak = peakBytes - before;
    std::printf("30 million empty records: refused after %.3f s, %.1f MiB at the peak\n", seconds,
                static_cast<double>(peak) / kMiB);

    EXPECT_FALSE(loaded.root);
    EXPECT_NE(loaded.failure.find("too many records"), std::string::npos) << loaded.failure;
    EXPECT_NE(loaded.failure.find(std::to_string(package::format::kMaxRecords)), std::string::npos) << loaded.failure;
    EXPECT_LT(seconds, kSecondsForTheLoad);
    EXPECT_LT(peak, 300 * kMiB);
    EXPECT_LE(peak, package::format::kMaxRecordMemory) << "the nodes took more than the bound charged for them";
    loaded = {};
    EXPECT_LT(liveBytes - before, 4096) << "the nodes read before the stop are all freed";
}

namespace {

// Loads file (the bytes of a package) from a file of its own, as the program does.
package::LoadResult LoadFileOf(const std::string& file, const package::LoadHooks& hooks) {
    TempDir dir;
    const std::string path = dir.File("Data.upd");
    WriteFileBytes(path, file);
    return package::LoadPackage(path, hooks);
}

}  // namespace

// Both bounds hold whatever the memory budget: a package right at the record bound
// loads and one record more does not; names that together pass the record memory bound
// stop the load at the name that passes it.
TEST(LoadBudget, TheRecordBoundsHoldWithMemoryToSpare) {
    using package::format::kMaxRecords;
    const int32_t fit = kMaxRecords - 2;  // the root and "Files" are records too
    const int32_t name = 48 << 20;        // two fit below the record memory bound, three do not
    static_assert(2 * (int64_t{48} << 20) < package::format::kMaxRecordMemory);
    static_assert(3 * (int64_t{48} << 20) > package::format::kMaxRecordMemory);
    const struct {
        const char* what;
        std::string file;
        const char* failure;  // none: it loads
    } cases[] = {
        {"records up to the bound", ManyEmptyRecords(fit), nullptr},
        {"one record past the bound", ManyEmptyRecords(fit + 1), "too many records"},
        {"names below the record memory bound", LongNames(2, name), nullptr},
        {"names past the record memory bound", LongNames(3, name), "records take too much memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        package::LoadHooks hooks;
        hooks.memoryBudget = 4096 * kMiB;
        package::LoadResult loaded = LoadFileOf(c.file, hooks);
        if (!c.failure) {
            EXPECT_TRUE(loaded.root) << loaded.failure;
        } else {
            EXPECT_FALSE(loaded.root);
            EXPECT_NE(loaded.failure.find(c.failure), std::string::npos) << loaded.failure;
        }
    }
}

// The fuzz target lowers the record bound; no caller can raise it.
TEST(LoadBudget, TheHooksMayLowerTheRecordBoundButNotRaiseIt) {
    const struct {
        const char* what;
        std::string file;
        int32_t maxRecords;
        bool loads;
    } cases[] = {
        {"within a lower bound", ManyEmptyRecords(98), 100, true},
        {"past a lower bound", ManyEmptyRecords(99), 100, false},
        {"past the format's bound with a higher one asked", ManyEmptyRecords(package::format::kMaxRecords - 1),
         INT32_MAX, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        package::LoadHooks hooks;
        hooks.maxRecords = c.maxRecords;
        package::LoadResult loaded = LoadFileOf(c.file, hooks);
        EXPECT_EQ(loaded.root != nullptr, c.loads) << loaded.failure;
        if (!c.loads) {
            EXPECT_NE(loaded.failure.find("too many records"), std::string::npos) << loaded.failure;
        }
    }
}
