// The real updsetup.exe, copied into a fresh folder with or without a package, started
// with various command lines: the message it shows, the windows it makes, its exit code.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/gui_test.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"
#include "ui/info_form.h"
#include "ui/message_box.h"

namespace {

// The build's Unix path as Wine's programs see it.
std::string BuiltExe() {
    std::string path = "Z:" + std::string(UPDSETUP_EXE);
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// One run of the program under test. The constructor starts it, the queries watch it from outside,
// and the destructor ends it, so a failing ASSERT that leaves the test early leaves no process
// behind.
class Program {
public:
    Program(const std::string& exe, const std::string& arguments) {
        // The quoted path comes first because a program takes the first token as its own name;
        // without the quotes a folder with spaces would split it.
        std::string commandLine = "\"" + exe + "\"" + (arguments.empty() ? "" : " " + arguments);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        started_ = CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &startup, &info_);
    }
    ~Program() {
        if (!started_) return;
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 99);
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    bool Started() const { return started_; }

    // A window of this process with that class; visible ones only unless anyVisibility.
    HWND Window(const char* className, bool anyVisibility = false) const {
        struct Search {
            DWORD pid;
            const char* className;
            bool any;
            HWND found;
        } search{info_.dwProcessId, className, anyVisibility, nullptr};
        // Walks the top-level windows; returning FALSE stops at the first match, and TRUE goes on.
        // The lambda captures nothing so that it can serve as a plain callback pointer, hence the
        // search travels in the LPARAM.
        EnumWindows(
            [](HWND hwnd, LPARAM p) -> BOOL {
                auto* s = reinterpret_cast<Search*>(p);
                DWORD pid = 0;
                GetWindowThreadProcessId(hwnd, &pid);
                if (pid != s->pid || ClassName(hwnd) != s->className || (!s->any && !IsWindowVisible(hwnd))) return TRUE;
                s->found = hwnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    // Looks up to 400 times with a pause of 25 ms, about ten seconds. The pause is a wait on the
    // process itself, so a program that ends early gives null at once instead of using up the
    // whole time. Only a visible window counts.
    HWND WaitWindow(const char* className) const {
        for (int i = 0; i < 400; ++i) {
            if (HWND hwnd = Window(className)) return hwnd;
            if (WaitForSingleObject(info_.hProcess, 25) != WAIT_TIMEOUT) return nullptr;
        }
        return nullptr;
    }
    // The exit code, or -1 when it is still running after ten seconds.
    long WaitExit() const {
        // Asking for the code before the process has ended would give STILL_ACTIVE, so the wait
        // comes first.
        if (WaitForSingleObject(info_.hProcess, 10000) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(info_.hProcess, &code);
        return static_cast<long>(code);
    }
    DWORD ThreadId() const { return info_.dwThreadId; }

private:
    PROCESS_INFORMATION info_{};
    bool started_ = false;
};

std::string MessageText(HWND dialog) { return WindowText(GetDlgItem(dialog, kMessageTextId)); }

// Presses a key on the focused control of the program's thread.
void PressKey(const Program& program, WPARAM key) {
    // The window may show a moment before it takes the focus.
    HWND target = nullptr;
    for (int i = 0; i < 200 && !target; ++i) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (GetGUIThreadInfo(program.ThreadId(), &info)) target = info.hwndFocus;
        if (!target) Sleep(25);
    }
    // ASSERT leaves only this helper, not the calling test, which goes on to WaitExit and gets -1
    // if the program still runs.
    ASSERT_NE(target, nullptr);
    // Posted, not sent, so that the key passes through the program's message loop as a typed one
    // would. The 1 is the repeat count; the release also sets bits 30 and 31, for a key that was
    // down and is now going up.
    PostMessageA(target, WM_KEYDOWN, key, 1);
    PostMessageA(target, WM_KEYUP, key, 0xC0000001);
}

// Copies the program into each test's own folder, so that a test decides whether a package lies
// beside it.
class UpdsetupExe : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        exe_ = dir_.File("updsetup.exe");
        ASSERT_TRUE(CopyFileA(BuiltExe().c_str(), exe_.c_str(), FALSE)) << BuiltExe();
    }
    std::string Folder() const { return dir_.Path().string() + "\\"; }

    TempDir dir_;
    std::string exe_;
};

std::string ErrorText(const std::string& path) {
    return "Unable to install update. The file '" + path + "' is missing or corrupt.";
}

enum class Answer { Enter, Escape, CloseBox };

}  // namespace

TEST_F(UpdsetupExe, AMissingPackageIsNamedInOneMessageAndTheProgramEnds) {
    const struct {
        const char* arguments;
        const char* looksFor;  // after the program's folder
        Answer answer;
    } cases[] = {
        {"", "Data.upd", Answer::Escape},
        {"\"\"", "Data.upd", Answer::Enter},
        {"sub\\p.upd", "sub\\p.upd", Answer::CloseBox},
        {"\"with space\\p.upd\" second", "with space\\p.upd", Answer::Escape},
        {"C:\\abs\\p.upd", "C:\\abs\\p.upd", Answer::Escape},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        Program program(exe_, c.arguments);
        ASSERT_TRUE(program.Started());
        HWND dialog = program.WaitWindow(kMessageFormClass);
        ASSERT_NE(dialog, nullptr);
        // The folder is put before whatever the command line names, even a full path: C:\abs\p.upd
        // is reported as the folder followed by C:\abs\p.upd. Without an argument, or with an
        // empty quoted one, the name is Data.upd, and a second argument plays no part.
        EXPECT_EQ(MessageText(dialog), ErrorText(Folder() + c.looksFor));
        EXPECT_EQ(WindowText(dialog), "Error");
        // No file: no loading window was ever made, and no main window.
        EXPECT_EQ(program.Window(kInfoFormClass, true), nullptr);
        EXPECT_EQ(program.Window("TUpdMainForm", true), nullptr);
        if (c.arguments[0] == '\0') SaveArtifact(dialog, "updsetup_missing_package");
        switch (c.answer) {
        case Answer::Enter: PressKey(program, VK_RETURN); break;
        case Answer::Escape: PressKey(program, VK_ESCAPE); break;
        case Answer::CloseBox: PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); break;
        }
        EXPECT_EQ(program.WaitExit(), 0);
    }
}

TEST_F(UpdsetupExe, ACorruptOrIncompletePackageGetsTheSameMessageAfterTheLoadingWindow) {
    // The second package differs from the good one of the next test only in its ProductType, so
    // the refusal comes from that value and not from the file's form.
    auto values = ValidContentValues();
    for (auto& [key, value] : values)
        if (key == "ProductType") value = "16";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"not a package", "this is not a zlib stream at all"},
        {"product type out of range", PackageBytes(PackageSpec(values, {}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir_.File("Data.upd"), c.bytes);
        Program program(exe_, "");
        HWND dialog = program.WaitWindow(kMessageFormClass);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(MessageText(dialog), ErrorText(Folder() + "Data.upd"));
        // Searched for with hidden windows included: it must exist, which shows that loading had
        // begun, yet be hidden. With no file at all it is never made.
        HWND loading = program.Window(kInfoFormClass, true);
        ASSERT_NE(loading, nullptr) << "the loading window was not shown";
        EXPECT_FALSE(IsWindowVisible(loading)) << "the loading window stays over the message";
        EXPECT_EQ(program.Window("TUpdMainForm", true), nullptr);
        PressKey(program, VK_ESCAPE);
        EXPECT_EQ(program.WaitExit(), 0);
    }
}

TEST_F(UpdsetupExe, AGoodPackageOpensTheMainWindowAndClosingItEndsTheProgram) {
    const struct {
        const char* arguments;
        const char* file;
    } cases[] = {
        {"", "Data.upd"},
        {"sub\\My.upd", "sub\\My.upd"},
    };
    CreateDirectoryA(dir_.File("sub").c_str(), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFileBytes(dir_.File(c.file), PackageBytes(PackageSpec(ValidContentValues(), {})));
        Program program(exe_, c.arguments);
        HWND main = program.WaitWindow("TUpdMainForm");
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(WindowText(main), "Demo Update 1.1");
        EXPECT_EQ(program.Window(kMessageFormClass, true), nullptr);
        HWND loading = program.Window(kInfoFormClass, true);
        ASSERT_NE(loading, nullptr);
        EXPECT_FALSE(IsWindowVisible(loading));
        RECT r;
        GetWindowRect(loading, &r);
        EXPECT_EQ(r.left, -10000);
        PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_EQ(program.WaitExit(), 0);
        // Without this the Data.upd of the first round would still be there in the second, and a
        // program that ignored its argument would open it and pass.
        DeleteFileA(dir_.File(c.file).c_str());
    }
}

TEST_F(UpdsetupExe, IsOneFileThatNeedsOnlySystemLibraries) {
    // Loaded as data, so the system neither runs its code nor loads its imports, and the resources
    // can still be found.
    HMODULE module = LoadLibraryExA(exe_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(1), RT_MANIFEST), nullptr) << "no manifest";
    EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(1), RT_GROUP_ICON), nullptr) << "no icon";
    EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(1), RT_VERSION), nullptr) << "no version information";
    HRSRC manifest = FindResourceA(module, MAKEINTRESOURCEA(1), RT_MANIFEST);
    // A resource has no closing zero, so the length comes from SizeofResource. The text is copied
    // here because the pointer is no longer valid after FreeLibrary.
    std::string text(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                     SizeofResource(module, manifest));
    EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(text.find("version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos);
    FreeLibrary(module);

    // The GUI subsystem, and no DLL outside the system's: read the PE headers and imports.
    std::string bytes = ReadFileBytes(exe_);
    // Little-endian: the bytes 0B 02 give 0x20B. The casts keep a byte of 0x80 or more from
    // becoming negative, and at() throws on an offset past the end of the file.
    auto u16 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes.at(at)) |
                                     static_cast<unsigned char>(bytes.at(at + 1)) << 8);
    };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    size_t pe = u32(0x3C);
    ASSERT_EQ(bytes.substr(pe, 4), std::string("PE\0\0", 4));
    size_t sections = u16(pe + 6);
    size_t optional = pe + 24;
    // This must hold before the import table is read, since the data directories start at 112 only
    // in a 64-bit optional header.
    ASSERT_EQ(u16(optional), 0x20Bu) << "not a 64-bit image";
    EXPECT_EQ(u16(optional + 68), static_cast<uint32_t>(IMAGE_SUBSYSTEM_WINDOWS_GUI));
    size_t sectionTable = optional + u16(pe + 20);
    auto fileOffset = [&](uint32_t rva) -> size_t {
        for (size_t i = 0; i < sections; ++i) {
            size_t h = sectionTable + 40 * i;
            uint32_t virtualAddress = u32(h + 12), size = u32(h + 16), raw = u32(h + 20);
            // With a section at virtual address 0x1000 and raw offset 0x600, the RVA 0x1010 lies
            // at 0x610 in the file.
            if (rva >= virtualAddress && rva < virtualAddress + size) return raw + (rva - virtualAddress);
        }
        throw std::out_of_range("RVA outside the sections");
    };
    std::vector<std::string> dlls;
    // The second data directory entry is the import table: 20-byte records, each with the RVA of a
    // DLL name at 12, ended by a record whose name is 0.
    for (size_t d = fileOffset(u32(optional + 112 + 8)); u32(d + 12) != 0; d += 20)
        dlls.push_back(bytes.c_str() + fileOffset(u32(d + 12)));
    const std::vector<std::string> system = {"KERNEL32.dll", "USER32.dll", "GDI32.dll", "COMCTL32.dll",
                                             "SHELL32.dll",  "msvcrt.dll", "ADVAPI32.dll", "ole32.dll"};
    EXPECT_FALSE(dlls.empty());
    for (const std::string& dll : dlls) {
        bool known = false;
        for (const std::string& s : system) known |= _stricmp(s.c_str(), dll.c_str()) == 0;
        EXPECT_TRUE(known) << dll;
    }
}
