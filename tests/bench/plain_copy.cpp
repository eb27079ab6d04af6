// The baseline of the installation benchmark: copies every file below SOURCE to the same
// place below TARGET with the system's CopyFileA, making folders as it goes, and prints
// how long the copy took: "seconds=S bytes=B files=N".
//   bench_copy SOURCE TARGET
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Totals {
    long long bytes = 0;
    int files = 0;
};

bool CopyTree(const std::string& source, const std::string& target, Totals& totals) {
    CreateDirectoryA(target.c_str(), nullptr);
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((source + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        std::string from = source + "\\" + name, to = target + "\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ok = CopyTree(from, to, totals) && ok;
        } else if (CopyFileA(from.c_str(), to.c_str(), FALSE)) {
            totals.bytes += static_cast<long long>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
            ++totals.files;
        } else {
            std::fprintf(stderr, "bench_copy: cannot copy %s (error %lu)\n", from.c_str(), GetLastError());
            ok = false;
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: bench_copy SOURCE TARGET\n", stderr);
        return 2;
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    Totals totals;
    bool ok = CopyTree(argv[1], argv[2], totals);
    QueryPerformanceCounter(&end);
    std::printf("seconds=%.6f bytes=%lld files=%d\n",
                static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart),
                totals.bytes, totals.files);
    return ok ? 0 : 1;
}
