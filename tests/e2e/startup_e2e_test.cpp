// The real updsetup.exe, copied into a fresh folder with or without a package, started
// with various command lines: the message it shows, the windows it makes, its exit code,
// and what the file itself holds.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "e2e/driver.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"
#include "ui/info_form.h"
#include "ui/main_form_ids.h"
#include "ui/message_box.h"

using namespace e2e;

namespace {

// Each test gets a fixture object of its own, and so a new folder holding nothing but the program.
// Tests add packages beside it as they need them, and no state passes from one test to another.
class StartupEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        exe_ = dir_.File("updsetup.exe");
        // A failed assertion in SetUp keeps the test body from running, so no test starts a
        // program that was not copied.
        ASSERT_TRUE(CopyFileA(WindowsPath(UPDSETUP_EXE).c_str(), exe_.c_str(), FALSE));
    }
    std::string Folder() const { return dir_.Path().string() + "\\"; }

    TempDir dir_;
    std::string exe_;
};

// The full sentence is compared, so the path must match exactly, including how the program joined
// its folder and the argument. Missing and corrupt packages are expected to give the same text.
std::string ErrorText(const std::string& path) {
    return "Unable to install update. The file '" + path + "' is missing or corrupt.";
}

std::string MessageText(HWND dialog) { return Text(Control(dialog, ui::kMessageTextId)); }

enum class Answer { Enter, Escape, CloseBox };

}  // namespace

TEST_F(StartupEndToEnd, AMissingPackageIsNamedInOneMessageAndTheProgramEnds) {
    const struct {
        const char* arguments;
        const char* looksFor;  // after the program's folder, or as given when absolute
        Answer answer;
    } cases[] = {
        {"", "Data.upd", Answer::Escape},
        {"\"\"", "Data.upd", Answer::Enter},
        {"sub\\p.upd", "sub\\p.upd", Answer::CloseBox},
        {"\"with space\\p.upd\" second", "with space\\p.upd", Answer::Escape},
        {"C:\\abs\\p.upd", "C:\\abs\\p.upd", Answer::Escape},  // absolute: used as given
    };
    // Each case runs a new process and waits for its end before the next begins, so a window found
    // belongs to the current case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        Process program(exe_, c.arguments);
        HWND dialog = program.WaitWindow(ui::kMessageFormClass);
        ASSERT_NE(dialog, nullptr);
        const std::string looksFor = c.looksFor;
        // rfind with position 0 is a prefix test: "C:\abs\p.upd" is expected unchanged, while
        // "sub\p.upd" is expected with the program's folder in front.
        EXPECT_EQ(MessageText(dialog), ErrorText(looksFor.rfind("C:\\", 0) == 0 ? looksFor : Folder() + looksFor));
        EXPECT_EQ(Text(dialog), "Error");
        // No file: no loading window was ever made, and no main window.
        EXPECT_EQ(program.FindWindow(ui::kInfoFormClass, "", true), nullptr);
        EXPECT_EQ(program.FindWindow(ui::main_form_ids::kClassName, "", true), nullptr);
        // True only for the first case; the second passes a pair of quotes, so its first character
        // is not the terminator.
        if (c.arguments[0] == '\0') Screenshot(dialog, "updsetup_missing_package");
        // The three ways of dismissing the message must all lead to the same exit code, 1.
        switch (c.answer) {
        case Answer::Enter: PressKey(dialog, VK_RETURN); break;
        case Answer::Escape: PressKey(dialog, VK_ESCAPE); break;
        case Answer::CloseBox: CloseBox(dialog); break;
        }
        DWORD code = 99;
        ASSERT_TRUE(program.WaitExit(10s, &code));
        EXPECT_EQ(code, 1u);
    }
}

TEST_F(StartupEndToEnd, ACorruptOrIncompletePackageGetsTheSameMessageAfterTheLoadingWindow) {
    // A private copy of the valid values with one of them changed, so the second case differs from
    // a good package in the product type alone. The third case goes back to unchanged values and
    // varies only the file entry.
    auto values = ValidContentValues();
    for (auto& [key, value] : values)
        if (key == "ProductType") value = "16";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"not a package", "this is not a zlib stream at all"},
        {"product type out of range", PackageBytes(PackageDesc(values, {}))},
        {"an entry that leads out of the folder", PackageBytes(PackageDesc(ValidContentValues(),
                                                                           {{"..\\evil.dll", "", "x", {}}}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites the package of the previous case, whose process has already ended.
        WriteFileBytes(dir_.File("Data.upd"), c.bytes);
        Process program(exe_, "");
        HWND dialog = program.WaitWindow(ui::kMessageFormClass);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(MessageText(dialog), ErrorText(Folder() + "Data.upd"));
        // The window must exist and yet be hidden: its existence shows that loading began, unlike
        // the case of a missing file, where it is never created.
        HWND loading = program.FindWindow(ui::kInfoFormClass, "", true);
        ASSERT_NE(loading, nullptr) << "the loading window was not shown";
        EXPECT_FALSE(IsWindowVisible(loading)) << "the loading window stays over the message";
        EXPECT_EQ(program.FindWindow(ui::main_form_ids::kClassName, "", true), nullptr);
        PressKey(dialog, VK_ESCAPE);
        DWORD code = 99;
        ASSERT_TRUE(program.WaitExit(10s, &code));
        EXPECT_EQ(code, 1u);
    }
}

TEST_F(StartupEndToEnd, AGoodPackageOpensTheWizardAndClosingItEndsTheProgram) {
    const struct {
        const char* arguments;
        const char* file;
    } cases[] = {
        {"", "Data.upd"},
        {"sub\\My.upd", "sub\\My.upd"},
    };
    // The second case writes its package into this folder, so it has to exist before the loop.
    CreateDirectoryA(dir_.File("sub").c_str(), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFileBytes(dir_.File(c.file), PackageBytes(PackageDesc(ValidContentValues(), {})));
        Process program(exe_, c.arguments);
        HWND main = program.WaitWindow(ui::main_form_ids::kClassName);
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(Text(main), "Demo Update 1.1");
        EXPECT_EQ(program.FindWindow(ui::kMessageFormClass, "", true), nullptr);
        HWND loading = program.FindWindow(ui::kInfoFormClass, "", true);
        ASSERT_NE(loading, nullptr);
        EXPECT_FALSE(IsWindowVisible(loading));
        RECT r;
        GetWindowRect(loading, &r);
        // Besides being hidden, the loading window must have been moved far to the left of the
        // usual screen area.
        EXPECT_EQ(r.left, -10000);
        CloseBox(main);
        DWORD code = 99;
        ASSERT_TRUE(program.WaitExit(10s, &code));
        // Closing the wizard early has a code of its own, distinct from the 1 of a package that
        // could not be loaded.
        EXPECT_EQ(code, 7u) << "closed before the installation began";
        // Without this, Data.upd would still be there in the second case, and a program that
        // ignored its argument would open the wizard all the same.
        DeleteFileA(dir_.File(c.file).c_str());
    }
}

// The icons are kept as PNG images inside their icon files, which the system reads from
// Windows Vista on: each must load at each size it has, with its transparency.
TEST_F(StartupEndToEnd, ItsIconsLoadAtEachSizeWithTheirTransparency) {
    // Mapped as data: the resources can be read, but no code of the program runs.
    HMODULE module = LoadLibraryExW(base::Wide(exe_).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    const struct {
        int id;
        int size;
    } icons[] = {{1, 16}, {1, 32}, {1, 48}, {ui::kFolderIconResource, 16}, {ui::kFolderIconResource, 32}};
    for (const auto& icon : icons) {
        SCOPED_TRACE("icon " + std::to_string(icon.id) + " at " + std::to_string(icon.size));
        HICON handle = static_cast<HICON>(
            LoadImageW(module, MAKEINTRESOURCEW(icon.id), IMAGE_ICON, icon.size, icon.size, 0));
        ASSERT_NE(handle, nullptr);
        ICONINFO info{};
        // GetIconInfo hands over new copies of the colour and mask bitmaps, so both are deleted
        // below in addition to the icon itself.
        ASSERT_TRUE(GetIconInfo(handle, &info));
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        format.bmiHeader.biWidth = icon.size;
        format.bmiHeader.biHeight = -icon.size;  // top row first
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        // One element per pixel; rows of 32-bit pixels need no padding, so a 16 by 16 icon takes
        // exactly 256 elements.
        std::vector<uint32_t> pixels(static_cast<size_t>(icon.size) * icon.size);
        HDC screen = GetDC(nullptr);
        // Returns the number of rows copied, which is compared with the icon's height once the
        // handles have been released.
        const int rows = GetDIBits(screen, info.hbmColor, 0, icon.size, pixels.data(), &format, DIB_RGB_COLORS);
        ReleaseDC(nullptr, screen);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(handle);
        EXPECT_EQ(rows, icon.size);
        size_t clear = 0, solid = 0;
        // The top byte of each pixel is its alpha: 0 counts as clear and 0xFF as solid, while
        // partly transparent edge pixels count as neither. An icon that lost its alpha would fail
        // one of the two checks below.
        for (uint32_t pixel : pixels) {
            clear += (pixel >> 24) == 0;
            solid += (pixel >> 24) == 0xFF;
        }
        EXPECT_GT(clear, 0u) << "no transparent pixel";
        // At size 16 that means more than 64 of the 256 pixels.
        EXPECT_GT(solid, pixels.size() / 4) << "hardly anything drawn";
    }
    FreeLibrary(module);
}

// Works in two halves: the resources are read through the system's loader functions, then the
// headers and the import table are parsed from the raw bytes of the file.
TEST_F(StartupEndToEnd, IsOneFileThatNeedsOnlySystemLibraries) {
    HMODULE module = LoadLibraryExW(base::Wide(exe_).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST), nullptr) << "no manifest";
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr) << "no icon";
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), RT_VERSION), nullptr) << "no version information";
    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    // Resource data has no terminating null, so its length is passed explicitly. The string is a
    // copy and would outlive the module.
    std::string text(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                     SizeofResource(module, manifest));
    EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(text.find("version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(text.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true<"),
              std::string::npos);
    FreeLibrary(module);

    // The GUI subsystem, and no DLL outside the system's: read the PE headers and imports.
    std::string bytes = ReadFileBytes(exe_);
    // Reads little-endian numbers: bytes 0B 02 give 0x20B. The casts to unsigned char prevent sign
    // extension of bytes from 0x80 up, and at() throws on an offset past the end instead of
    // reading beyond it.
    auto u16 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes.at(at)) |
                                     static_cast<unsigned char>(bytes.at(at + 1)) << 8);
    };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    size_t pe = u32(0x3C);
    // The length 4 is needed because the signature contains nulls, at which a plain literal would
    // end.
    ASSERT_EQ(bytes.substr(pe, 4), std::string("PE\0\0", 4));
    size_t sections = u16(pe + 6);
    // The optional header follows the 4-byte signature and the 20-byte file header.
    size_t optional = pe + 24;
    // Fatal, because the import directory's offset used further down holds only for the 64-bit
    // layout.
    ASSERT_EQ(u16(optional), 0x20Bu) << "not a 64-bit image";
    EXPECT_EQ(u16(optional + 68), static_cast<uint32_t>(IMAGE_SUBSYSTEM_WINDOWS_GUI));
    // The section table begins after the optional header, whose size is read from the file header,
    // not assumed.
    size_t sectionTable = optional + u16(pe + 20);
    // Turns an address in the loaded image into a position in the file. For a section at address
    // 0x1000 stored at 0x400, the address 0x1010 gives 0x410.
    auto fileOffset = [&](uint32_t rva) -> size_t {
        for (size_t i = 0; i < sections; ++i) {
            size_t h = sectionTable + 40 * i;
            uint32_t virtualAddress = u32(h + 12), size = u32(h + 16), raw = u32(h + 20);
            if (rva >= virtualAddress && rva < virtualAddress + size) return raw + (rva - virtualAddress);
        }
        throw std::out_of_range("RVA outside the sections");
    };
    std::vector<std::string> dlls;
    // Data directories start at 112 and take 8 bytes each; the import table is the second. Its
    // descriptors are 20 bytes long, with the address of the DLL name at 12, and one without a
    // name ends the list.
    for (size_t d = fileOffset(u32(optional + 112 + 8)); u32(d + 12) != 0; d += 20)
        dlls.push_back(bytes.c_str() + fileOffset(u32(d + 12)));
    // shell32 and ole32 are loaded only by the folder browser and the elevated restart:
    // imported, they would load at every start.
    const std::vector<std::string> system = {"KERNEL32.dll", "USER32.dll", "GDI32.dll", "COMCTL32.dll",
                                             "msvcrt.dll", "ADVAPI32.dll"};
    // With an empty list the loop below would check nothing and pass.
    EXPECT_FALSE(dlls.empty());
    for (const std::string& dll : dlls) {
        bool known = false;
        // Compared without regard to case, since Windows treats DLL names that way.
        for (const std::string& s : system) known |= _stricmp(s.c_str(), dll.c_str()) == 0;
        EXPECT_TRUE(known) << dll;
    }
}
