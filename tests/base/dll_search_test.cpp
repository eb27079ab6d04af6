// The DLL search after RestrictDllSearchToSystem, in a test program of its own: the
// restriction holds for the rest of the process.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "base/dll_search.h"

namespace {

std::string ModulePath(HMODULE module) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    return path;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// updplanted.dll lies beside this program as a DLL named like one that system code loads
// by name would lie beside a program in a Downloads folder.
TEST(DllSearch, ADllBesideTheProgramIsFoundBeforeTheRestrictionAndNotAfter) {
    HMODULE before = LoadLibraryA("updplanted.dll");
    ASSERT_TRUE(before) << "the test DLL must lie beside the test program";
    FreeLibrary(before);
    ASSERT_FALSE(GetModuleHandleA("updplanted.dll"));

    base::RestrictDllSearchToSystem();
    SetLastError(0);
    EXPECT_FALSE(LoadLibraryA("updplanted.dll"));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_MOD_NOT_FOUND});

    // System DLLs are still found by name, in the system folder.
    HMODULE theme = LoadLibraryA("uxtheme.dll");
    ASSERT_TRUE(theme);
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    EXPECT_EQ(Lower(ModulePath(theme)), Lower(std::string(system) + "\\uxtheme.dll"));
    FreeLibrary(theme);
}
