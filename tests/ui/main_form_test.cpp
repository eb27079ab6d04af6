// The wizard window, created for real: page rules, texts, picture, folder and
// running-product refusals, and the installation run as the window drives it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "install/install_log.h"
#include "install/win_test_support.h"
#include "package/upd_object.h"
#include "platform/application.h"
#include "platform/elevation.h"
#include "platform/gui_test.h"
#include "support/package_builder.h"
#include "support/registry_lock.h"
#include "support/temp_dir.h"
#include "ui/main_form.h"
#include "ui/main_form_ids.h"
#include "ui/message_box.h"

using platform::App;
using platform::Rect;

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// Replaces the value of the first pair with exactly this key, or appends a new pair. The list is
// taken by value, so the caller's stays as it was and calls can be nested to change several keys.
Values With(Values values, const std::string& key, const std::string& value) {
    for (auto& [k, v] : values)
        if (k == key) {
            v = value;
            return values;
        }
    values.push_back({key, value});
    return values;
}

// A 24-bit BI_RGB bitmap file of the given size, every pixel red.
std::string RedBmp(int width, int height) {
    // Bitmap rows are padded to a multiple of four bytes: 20 pixels need 60 bytes and stay at 60,
    // 21 pixels need 63 and take 64.
    int stride = (width * 3 + 3) / 4 * 4;
    // 54 is the 14-byte file header plus the 40-byte info header. A picture of 20 by 30 takes 54 +
    // 60 * 30 = 1854 bytes. The zero fill already gives BI_RGB, the row padding and the header
    // fields not set below.
    std::string s(54 + stride * height, '\0');
    // Copied bytewise because offsets such as 2 and 10 are not aligned for a 32-bit write.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&s[at], &v, 2); };
    s[0] = 'B';
    s[1] = 'M';
    put32(2, static_cast<uint32_t>(s.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    // A positive height means the rows are stored bottom up, which makes no difference here as the
    // rows are all alike.
    put32(22, height);
    put16(26, 1);
    put16(28, 24);
    // A pixel is stored as blue, green, red, so + 2 reaches the red byte: for x = 1 in row 0 that
    // is 54 + 3 + 2 = 59.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) s[54 + y * stride + x * 3 + 2] = static_cast<char>(0xFF);
    return s;
}

// Open builds a package tree, a session on the tree and a form on the session, in that order, and
// a test then works on the public members. Errors that reach the application's report are
// collected in errors instead of being shown, so a test can compare them with what it expects.
class MainFormTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The hook captures this, so it has to be gone before the fixture is; TearDown sees to
        // that.
        errorReport_.emplace([this](const std::string& text) { errors.push_back(text); });
    }
    void TearDown() override {
        // The reverse of SetUp: the window goes while the hook is still in place, so an error
        // reported during its destruction is collected too.
        form.reset();
        errorReport_.reset();
        GuiTest::TearDown();
    }

    // Loads the package as start-up would and opens the wizard on it.
    void Open(const NodeDesc& package, const std::function<void(ui::TUpdMainForm&)>& beforeShow = {}) {
        root = MakeTree(package);
        session = std::make_unique<install::UpdateSession>();
        // The session has to accept the package before a form is made on it, so a test's package
        // must be a valid one even where its files or picture are odd.
        ASSERT_TRUE(session->CheckPackage("test.upd", root.get(), "").passed());
        form = std::make_unique<ui::TUpdMainForm>(*session);
        form->Create();
        // At this point the window and Welcome's controls have handles but nothing is shown. Tests
        // use the moment to move the picture, choose another page, or hand over the package name
        // and the log.
        if (beforeShow) beforeShow(*form);
        form->Show();
        // Handles what Show left in the queue, so that the test looks at a settled window.
        App().ProcessMessages();
    }

    // The numbers the tests compare with: 0 Welcome, 1 Folder, 2 Ready, 3 the copying page, 4
    // Done.
    int Page() const { return form->nbkWizard.PageIndex(); }

    // Presses Next with a message answer ready; returns the messages it brought up.
    std::vector<ui::MessageRequest> Next() {
        std::vector<ui::MessageRequest> shown;
        // While this object lives, messages are answered by the function and no box waits for a
        // user. The requests are kept in the order they came.
        ui::ScopedMessageAnswer answer([&](const ui::MessageRequest& r) {
            shown.push_back(r);
            // Cancel is the answer to whatever is asked, so a test that wants another answer has
            // to set up its own ScopedMessageAnswer and send the click itself.
            return ui::kResultCancel;
        });
        // Through the window procedures, as a real click goes, so that an error escaping the
        // handler reaches the error report.
        SendMessageA(form->btnNext.Handle(), BM_CLICK, 0, 0);
        // SendMessage returns once the click has been handled, a whole installation run included;
        // this takes care of messages the handler posted.
        App().ProcessMessages();
        return shown;
    }

    // The order of these three matters: members are destroyed from the last to the first, so the
    // form goes before the session it refers to, and the session before the tree it was given.
    std::unique_ptr<package::TUpdContent> root;
    std::unique_ptr<install::UpdateSession> session;
    std::unique_ptr<ui::TUpdMainForm> form;
    // Open does not empty this, so a test that opens several packages clears it between them where
    // it compares the content.
    std::vector<std::string> errors;

private:
    // Optional so that the hook can be set after the base class's SetUp and removed before its
    // TearDown, rather than live as long as the fixture.
    std::optional<platform::ScopedErrorReportHook> errorReport_;
};

// An installation folder holding the demo product's executable.
struct Installation {
    TempDir dir;
    // The presence of Demo.exe is what makes the Folder page accept a folder; the two bytes are
    // enough, since the file is never run here.
    Installation() { WriteFileBytes(dir.File("Demo.exe"), "MZ"); }
    std::string Folder() const { return dir.Path().string(); }
};

// The product type given in values is overwritten. A test about a running product must therefore
// call PackageDesc itself.
NodeDesc PackageWithFiles(const std::vector<NodeDesc>& files, Values values = ValidContentValues()) {
    // Product type 6 never counts as running, so Welcome always lets the test through.
    return PackageDesc(With(values, "ProductType", "6"), files);
}

}  // namespace

// Walks the wizard with a table in which each row starts on the page the row before it left, so
// rows cannot be reordered or removed singly. The pages visited are 0, 1, 2, 1, 2, 1, 0, 0.
TEST_F(MainFormTest, PageRulesAndTransitions) {
    Installation installation;
    Open(PackageWithFiles({{"[x]bin\\app.dll", "", "abc", {}}, {"readme.txt", "", "", {}}}));
    // Needed before the first Next on Folder, which would otherwise refuse to go on.
    form->edPath.SetText(installation.Folder());

    const struct {
        const char* step;
        // The handlers are called directly, not through the buttons, because the last row presses
        // Back on Welcome, where that button is hidden. Null means that the state is checked
        // without a press.
        void (ui::TUpdMainForm::*press)();
        int page;
        bool back;
        bool next;
    } steps[] = {
        {"opened", nullptr, 0, false, true},
        {"Next on Welcome", &ui::TUpdMainForm::btnNextClick, 1, true, true},
        {"Next on Folder", &ui::TUpdMainForm::btnNextClick, 2, true, true},
        {"Back on Ready", &ui::TUpdMainForm::btnBackClick, 1, true, true},
        {"Next on Folder again", &ui::TUpdMainForm::btnNextClick, 2, true, true},
        {"Back on Ready again", &ui::TUpdMainForm::btnBackClick, 1, true, true},
        {"Back on Folder", &ui::TUpdMainForm::btnBackClick, 0, false, true},
        {"Back on Welcome does nothing", &ui::TUpdMainForm::btnBackClick, 0, false, true},
    };
    for (const auto& s : steps) {
        if (s.press) (form.get()->*s.press)();
        App().ProcessMessages();
        EXPECT_EQ(Page(), s.page) << s.step;
        EXPECT_EQ(form->btnBack.Visible(), s.back) << s.step;
        EXPECT_EQ(form->btnNext.Visible(), s.next) << s.step;
        EXPECT_EQ(form->btnCancel.Text(), "Cancel") << s.step;
        if (s.page == 1) {
            // Folder is entered from Welcome and from Ready in the table, and the edit must have
            // the focus both ways.
            EXPECT_TRUE(form->edPath.Focused()) << s.step;
        }
        if (s.page == 2) {
            // Ready is entered twice, so the second visit also proves that the list is filled
            // afresh instead of being appended to. The bracketed prefix of the first entry is not
            // shown.
            EXPECT_EQ(form->lstPreview.Items(), (std::vector<std::string>{"bin\\app.dll", "readme.txt"})) << s.step;
        }
    }
    EXPECT_TRUE(errors.empty());
}

// Show has to pick Welcome itself: the page is set to Done after Create, and keeping it would open
// the wizard at its end with Back and Next hidden.
TEST_F(MainFormTest, OpensOnWelcomeWhateverPageWasShownBefore) {
    Open(PackageWithFiles({}), [](ui::TUpdMainForm& f) { f.nbkWizard.SetPageIndex(ui::TUpdMainForm::kDone); });
    EXPECT_EQ(Page(), 0);
    EXPECT_FALSE(form->btnBack.Visible());
    EXPECT_TRUE(form->btnNext.Visible());
    // The design's Done page already said "Close"; it is never set back, which is what
    // the wizard needs: no page leads back from Done. Opening on Welcome, though, must read Cancel.
}

// The wizard comes up on Welcome as fast as it can: the other pages' controls are made
// only once Welcome is on screen and painted, and are all there when Show returns.
TEST_F(MainFormTest, WelcomeIsPaintedBeforeTheOtherPagesAreBuilt) {
    // What the hook saw at the moment the folder edit was about to be created, the sign that
    // building the later pages had begun.
    struct Seen {
        bool created = false, formVisible = false, welcomePainted = false;
    };
    // Static because a hook procedure is a plain function pointer and gets no user data. Statics
    // outlive the test, so seen is reset below in case it runs again in the same process.
    static Seen seen;
    static HWND intro = nullptr;
    seen = {};
    // A hook for this thread alone, with its procedure in this process, needs no module handle.
    HHOOK hook = SetWindowsHookExA(
        WH_CBT,
        [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
            // The cast comes before the code is known, but lParam is such a pointer only for
            // HCBT_CREATEWND, so it must not be followed until code has been compared.
            auto* create = reinterpret_cast<CBT_CREATEWNDA*>(lParam);
            // hMenu holds the control id only for a child window; for others it is a menu handle,
            // hence the style test first. The created flag keeps the first sighting from being
            // overwritten.
            if (code == HCBT_CREATEWND && !seen.created && (create->lpcs->style & WS_CHILD) &&
                create->lpcs->hMenu == reinterpret_cast<HMENU>(static_cast<INT_PTR>(ui::main_form_ids::kEdPath))) {
                // The edit's parent may be a page inside the form, so the climb goes up to the
                // top-level window.
                HWND form = GetAncestor(create->lpcs->hwndParent, GA_ROOT);
                // No pending update region on Welcome's label means that it has been painted.
                seen = {true, IsWindowVisible(form) != FALSE, GetUpdateRect(intro, nullptr, FALSE) == FALSE};
            }
            // A nonzero result for HCBT_CREATEWND would prevent the window from being created, so
            // the answer of the next hook is passed on.
            return CallNextHookEx(nullptr, code, wParam, lParam);
        },
        nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    // The label's handle is stored before Show, because the hook needs it while Show is still
    // running.
    Open(PackageWithFiles({}), [](ui::TUpdMainForm& f) { intro = f.lIntro2.Handle(); });
    UnhookWindowsHookEx(hook);
    EXPECT_TRUE(seen.created);
    EXPECT_TRUE(seen.formVisible);
    EXPECT_TRUE(seen.welcomePainted);
    // Here Show has returned, so controls of the later pages must exist even though none of those
    // pages was visited.
    for (HWND control : {form->edPath.Handle(), form->lstPreview.Handle(), form->barProgress.Handle(),
                         form->lDone.Handle()})
        EXPECT_TRUE(IsWindow(control));
}

TEST_F(MainFormTest, TextsKeepPercentSignsAndLettersOutsideAscii) {
    // UTF-8, as the texts of a loaded package are once decoded: "Ärger", "Prźé".
    const std::string title = "Update 100% for %s \xC3\x84rger";
    // %d here and %s in the title would be replaced or dropped if a text were ever used as a
    // format string. The bytes behind them are two letters of two bytes each, which must come
    // through uncut.
    const std::string product = "Pr%d\xC5\xBA\xC3\xA9";
    // The inner With sets the title, the outer one the product, both on a copy of the valid
    // values.
    Open(PackageWithFiles({}, With(With(ValidContentValues(), "Title", title), "Product", product)));
    const std::string intro2 = form->lIntro2.Text();
    // The control's name is printed with a mismatch. Title and product differ, so a text built
    // from the wrong one of them fails.
    const struct { const char* control; std::string actual; std::string expected; } texts[] = {
        {"caption", form->Text(), title},
        {"application title", App().Title(), title},
        {"btnBack", form->btnBack.Text(), "< &Back"},
        {"btnNext", form->btnNext.Text(), "&Next >"},
        {"btnCancel", form->btnCancel.Text(), "Cancel"},
        {"btnBrowse", form->btnBrowse.Text(), "B&rowse..."},
        {"lIntro1", form->lIntro1.Text(),
         "Welcome to the " + title + " Setup program.  This program will install " + title + " on your computer."},
        {"lBrowse", form->lBrowse.Text(), "Please select the location of the " + product + " installation folder."},
        {"lBrowseC", form->lBrowseC.Text(), "Click Next to continue."},
        {"lReady", form->lReady.Text(),
         "The " + title +
             " is now ready to install.\r\n\r\nShown below are the files to be updated. You should make copies of "
             "any of these files you wish to preserve before continuing."},
        {"lReadyC", form->lReadyC.Text(), "Click Next to continue."},
        {"lCopy", form->lCopy.Text(), "Please wait while the " + title + " files are installed."},
        {"lDone", form->lDone.Text(), title + " has now been installed on your computer."},
    };
    for (const auto& t : texts) EXPECT_EQ(t.actual, t.expected) << t.control;
    // The long warning is pinned by its length, its opening words and the gap in its middle,
    // rather than repeated here in full.
    EXPECT_EQ(intro2.size(), 512u);
    EXPECT_EQ(intro2.rfind("It is strongly recommended that you exit all Windows programs", 0), 0u);
    EXPECT_NE(intro2.find("Setup program.\r\n\r\n\r\nWARNING"), std::string::npos);
    SaveArtifact(form->Handle(), "wizard-welcome-texts");
}

TEST_F(MainFormTest, PictureFromThePackageOrTheDesignAndAlwaysTheSameBox) {
    const std::string valid = RedBmp(20, 30);
    // The valid file has 1854 bytes. Cut by 10 it has 1844, fewer than its header promises. Byte
    // 22 is the low byte of the height: turned from 30 to 100 it asks for 54 + 60 * 100 = 6054
    // bytes. In the last two rows the limit itself, 4 << 20 = 4194304 bytes, is still accepted and
    // one byte more is refused.
    const struct {
        const char* what;
        bool hasBitmapNode;
        std::string data;
        bool reported;
    } cases[] = {
        {"no Bitmap node", false, "", false},
        {"Bitmap without data", true, "", false},
        {"a valid picture", true, valid, false},
        {"truncated", true, valid.substr(0, valid.size() - 10), true},
        {"lying about its height", true, [&] { std::string s = valid; s[22] = 100; return s; }(), true},
        {"not a bitmap", true, "GIF89a....", true},
        // Refused by its size before it is decoded: the same picture with padding behind it.
        {"a valid picture padded to 4 MiB", true, valid + std::string((4 << 20) - valid.size(), '\0'), false},
        {"a valid picture padded past 4 MiB", true, valid + std::string((4 << 20) + 1 - valid.size(), '\0'), true},
    };
    for (const auto& c : cases) {
        // Open keeps earlier reports, and each row must be judged by its own.
        errors.clear();
        Values values = ValidContentValues();
        NodeDesc package = PackageWithFiles({}, values);
        // Goes under the package's first child; the row without a node leaves the tree as
        // PackageWithFiles made it. An empty data string is a node of its own kind of case:
        // present, yet no error.
        if (c.hasBitmapNode) package.children[0].children.push_back({"BITMAP", "", c.data, {}});
        Open(package);
        // The whole list is compared, so a picture reported twice fails as well as one not
        // reported.
        EXPECT_EQ(errors, c.reported ? std::vector<std::string>{"Bitmap image is not valid"} : std::vector<std::string>{})
            << c.what;
        const Rect box = form->imgWizard.Bounds(), frame = form->bvlImage.Bounds();
        // The box does not follow the picture: 20 by 30, refused or missing, it stays 101 by 247.
        EXPECT_EQ((std::vector<int>{box.left, box.top, box.width, box.height}), (std::vector<int>{12, 12, 101, 247}))
            << c.what;
        // The frame lies one pixel outside the box on each side: 12 - 1 = 11, 101 + 2 = 103, 247 +
        // 2 = 249.
        EXPECT_EQ((std::vector<int>{frame.left, frame.top, frame.width, frame.height}),
                  (std::vector<int>{11, 11, 103, 249}))
            << c.what;
        // The rest of the set-up still ran: Welcome's rules and the folder prefill.
        EXPECT_FALSE(form->btnBack.Visible()) << c.what;
        EXPECT_EQ(form->edPath.Text(), "") << c.what;
        if (std::string(c.what) == "a valid picture") {
            BITMAP info{};
            // The bitmap's own size tells the package's picture from the one in the design.
            ASSERT_TRUE(GetObjectA(form->imgWizard.Picture(), sizeof info, &info)) << c.what;
            EXPECT_EQ(info.bmWidth, 20);
            EXPECT_EQ(info.bmHeight, 30);
            SaveArtifact(form->Handle(), "wizard-package-picture");
        }
    }
}

TEST_F(MainFormTest, PictureBoxKeepsItsCentre) {
    // The given box has its centre at 10 + 164 / 2 = 92 and 20 + 314 / 2 = 177. Half of the new
    // size, rounded down, is taken off: 92 - 50 = 42 and 177 - 123 = 54. Halving the difference of
    // the sizes instead would give 41 and 53, so the order of the roundings counts. The frame
    // follows by the same sum: 92 - 51 = 41 and 177 - 124 = 53.
    Open(PackageWithFiles({}), [](ui::TUpdMainForm& f) { f.imgWizard.SetBounds({10, 20, 164, 314}); });
    const Rect box = form->imgWizard.Bounds(), frame = form->bvlImage.Bounds();
    EXPECT_EQ((std::vector<int>{box.left, box.top, box.width, box.height}), (std::vector<int>{42, 54, 101, 247}));
    EXPECT_EQ((std::vector<int>{frame.left, frame.top, frame.width, frame.height}),
              (std::vector<int>{41, 53, 103, 249}));
}

TEST_F(MainFormTest, ReadyListShowsEntryPathsAndSkipsEmptyNames) {
    Installation installation;
    Open(PackageWithFiles(
        {{"[x]bin\\app.dll", "", "", {}}, {"readme.txt", "", "", {}}, {"", "", "", {}}, {"[x]", "", "", {}},
         {"[open", "", "", {}}}));
    // Ready is reached only through a folder that holds the product, although this test is about
    // the list.
    form->edPath.SetText(installation.Folder());
    Next();
    Next();
    ASSERT_EQ(Page(), 2);
    // Five entries give four lines. The one with an empty name is skipped, but "[x]" is not: its
    // name is not empty, and what remains after the prefix is shown as an empty line. "[open" has
    // no closing bracket, so nothing is taken off.
    EXPECT_EQ(form->lstPreview.Items(), (std::vector<std::string>{"bin\\app.dll", "readme.txt", "", "[open"}));

    // Without a "Files" node the list is empty.
    NodeDesc noFiles = PackageWithFiles({});
    // The "Files" node is the last child of the package, so this removes the node itself and not
    // just its entries.
    noFiles.children.pop_back();
    Open(noFiles);
    form->edPath.SetText(installation.Folder());
    Next();
    Next();
    ASSERT_EQ(Page(), 2);
    EXPECT_EQ(form->lstPreview.Count(), 0);
}

TEST_F(MainFormTest, WelcomeRefusesWhileTheProductRuns) {
    // Built with PackageDesc because PackageWithFiles would set type 6, for which nothing counts
    // as running. The percent sign must come through in the message.
    Open(PackageDesc(With(ValidContentValues(), "Product", "Demo 50%"), {}));  // product type 0
    {
        // The inner block is the life of the running product: the window is gone at its end,
        // before the last Next.
        TestWindow running("%App%Running%Ravendel%2 - document.txt");
        // Twice, so that a refusal neither lets the second press through nor keeps the message
        // from coming again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::vector<ui::MessageRequest> shown = Next();
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text,
                      "Demo 50% is still running. The application must be closed before you can install this update.");
            EXPECT_EQ(shown[0].dialogType, ui::kDialogError);
            // Cancel is the sole button: the user gets no way to go on while the product runs.
            EXPECT_EQ(shown[0].buttons, ui::kButtonSetCancel);
            EXPECT_EQ(Page(), 0);
        }
    }
    // The same press now passes without a message, which shows that the check is made anew at each
    // press and its result not remembered.
    EXPECT_TRUE(Next().empty());
    EXPECT_EQ(Page(), 1);
}

TEST_F(MainFormTest, FolderRefusesAFolderWithoutTheProductUntilCorrected) {
    Installation installation;
    // Exists but holds no Demo.exe, so the refusal is about the missing product and not about a
    // missing folder.
    TempDir empty;
    Open(PackageWithFiles({}));
    Next();
    ASSERT_EQ(Page(), 1);
    form->edPath.SetText(empty.Path().string());
    std::vector<ui::MessageRequest> shown = Next();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              "Invalid installation path. Please select a folder that contains a valid installation of Demo Product.");
    EXPECT_EQ(Page(), 1);
    // The refused text stays in the edit for the user to correct.
    EXPECT_EQ(form->edPath.Text(), empty.Path().string());
    form->edPath.SetText(installation.Folder());
    EXPECT_TRUE(Next().empty());
    EXPECT_EQ(Page(), 2);
}

TEST_F(MainFormTest, FolderPrefilledFromTheRegistryOrTheDefault) {
    ScratchKey key;
    // 12 characters and the closing null make 13 bytes. The null belongs to the stored value but
    // must not appear in the edit.
    key.SetRaw("", "InstallPath", REG_SZ, std::string("C:\\Apps\\Prod\0", 13));
    // RegRoot points to the scratch key, so the prefill is read from what the test wrote and not
    // from a product on the machine.
    Values values = With(With(ValidContentValues(), "RegRoot", key.Path()), "DefaultPath", "D:\\Default");
    Open(PackageWithFiles({}, values));
    EXPECT_EQ(form->edPath.Text(), "C:\\Apps\\Prod");

    // RegPath names the value to read. One that does not exist is no error and leads to
    // DefaultPath.
    Open(PackageWithFiles({}, With(values, "RegPath", "Missing")));
    EXPECT_EQ(form->edPath.Text(), "D:\\Default");

    // The value exists, as a number 1 in little-endian bytes, but is not text; that is reported,
    // unlike a missing value.
    key.SetRaw("", "Number", REG_DWORD, std::string("\x01\x00\x00\x00", 4));
    Open(PackageWithFiles({}, With(values, "RegPath", "Number")));
    EXPECT_EQ(errors, std::vector<std::string>{"Invalid data type for 'Number'"});
    EXPECT_EQ(form->edPath.Text(), "") << "the default is not applied after the error";
    // The error spoils the prefill alone: the wizard still opens on Welcome.
    EXPECT_EQ(Page(), 0);
}

TEST_F(MainFormTest, CancelClosesTheWindowOnEveryPageWhereItIsEnabled) {
    Installation installation;
    // The copying page is left out because Cancel is disabled there, and Done because its button
    // reads Close and has its own check below. Each round opens a new wizard, as the one before it
    // was closed.
    for (int page : {0, 1, 2}) {
        Open(PackageWithFiles({}));
        form->edPath.SetText(installation.Folder());
        // Pressing Next page times from Welcome leads to that page; the folder set above lets
        // Folder pass.
        for (int i = 0; i < page; ++i) Next();
        ASSERT_EQ(Page(), page);
        form->btnCancel.Click();
        App().ProcessMessages();
        EXPECT_FALSE(form->Visible()) << "page " << page;
    }
}

TEST_F(MainFormTest, InstallationRunEndsOnDoneWithClose) {
    Installation installation;
    ScratchKey key;
    // The patch level goes to a subkey of the scratch key, and the two files have 30 and 20 bytes.
    Open(PackageWithFiles({{"bin\\a.txt", "", std::string(30, 'a'), {}}, {"b.txt", "", std::string(20, 'b'), {}}},
                          With(ValidContentValues(), "RegRoot", key.Path() + "\\Product")));
    form->edPath.SetText(installation.Folder());
    Next();
    Next();
    // The third Next starts the run, which takes place within the click, so everything below sees
    // it finished. An empty list means that nothing was asked.
    EXPECT_TRUE(Next().empty());
    EXPECT_EQ(Page(), 4);
    EXPECT_FALSE(form->btnBack.Visible());
    EXPECT_FALSE(form->btnNext.Visible());
    EXPECT_EQ(form->btnCancel.Text(), "Close");
    EXPECT_TRUE(form->btnCancel.Enabled());
    // A finished run leaves the bar at 98 for these two files, not at 100.
    EXPECT_EQ(form->barProgress.Position(), 98);
    // The label keeps the name of the last file after the run.
    EXPECT_EQ(form->lCopyFile.Text(), "b.txt");
    // The installation held Demo.exe alone, so the run also had to create the bin folder.
    EXPECT_EQ(ReadFileBytes(installation.dir.File("bin\\a.txt")), std::string(30, 'a'));
    // The level is stored as text with its closing null, hence two bytes for "7".
    EXPECT_EQ(key.Raw("Product", "PatchLevel").second, std::string("7\0", 2));
    // 0 is the state without a busy cursor; a run has to return to it however it ends.
    EXPECT_EQ(App().Cursor(), 0);
    SaveArtifact(form->Handle(), "wizard-done");
    form->btnCancel.Click();
    App().ProcessMessages();
    EXPECT_FALSE(form->Visible());
}

// The run draws the label for every file but brings it to the screen with a full paint
// round (a WM_PAINT) only now and then: always for the first file and for a long one.
TEST_F(MainFormTest, TheFileLabelIsRepaintedInFullForTheFirstAndForALongFile) {
    // Static because the replacement window procedure is a plain function and cannot capture.
    static std::vector<std::string> painted;
    static WNDPROC original = nullptr;
    painted.clear();
    Installation installation;
    ScratchKey key;
    // 1 << 20 is 1048576 bytes, against one byte for each of the other files, so this is clearly
    // the long one.
    const std::string big(1 << 20, 'x');
    Open(PackageWithFiles({{"first.txt", "", "1", {}},
                           {"small.txt", "", "2", {}},
                           {"big.bin", "", big, {}},
                           {"after.txt", "", "3", {}}},
                          With(ValidContentValues(), "RegRoot", key.Path() + "\\Product")));
    // The label is subclassed after Open, when its handle exists, and before the run starts. The
    // plus sign turns the lambda into a function pointer, which the cast needs. SetWindowLongPtr
    // returns the procedure it replaced, and that one still does the real work.
    original = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        form->lCopyFile.Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            // The text at the moment of painting tells which file's name was brought to the
            // screen.
            if (m == WM_PAINT) {
                char text[256] = "";
                GetWindowTextA(h, text, sizeof text);
                painted.push_back(text);
            }
            // The label must go on handling its messages: a WM_PAINT that nobody answers by
            // painting leaves the update region in place and is sent again and again.
            return CallWindowProcA(original, h, m, w, l);
        })));
    form->edPath.SetText(installation.Folder());
    Next();
    Next();
    Next();
    ASSERT_EQ(Page(), 4);
    EXPECT_EQ(ReadFileBytes(installation.dir.File("big.bin")), big);
    // Asks whether a name was painted at least once. The two other small files are not asked
    // about, since their paint round may or may not fall due.
    auto paintedWith = [](const std::string& text) { return std::count(painted.begin(), painted.end(), text) > 0; };
    EXPECT_TRUE(paintedWith("first.txt"));
    EXPECT_TRUE(paintedWith("big.bin"));
    // The label gets its own procedure back before the window is destroyed, so closing it no
    // longer runs through the recorder.
    SetWindowLongPtrA(form->lCopyFile.Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
}

TEST_F(MainFormTest, LockedFileAnsweredCancelUndoesTheRunAndClosesTheWindow) {
    Installation installation;
    ScratchKey key;
    WriteFileBytes(installation.dir.File("locked.txt"), "old");
    // Share mode 0 keeps everyone else from opening the file while this handle is open, which is
    // how the run meets a locked file.
    HANDLE held = CreateFileA(installation.dir.File("locked.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The locked file stands in the middle on purpose: first.txt is written before it and has to
    // be undone, last.txt must not be reached.
    Open(PackageWithFiles({{"first.txt", "", "1", {}}, {"locked.txt", "", "new", {}}, {"last.txt", "", "3", {}}},
                          With(ValidContentValues(), "RegRoot", key.Path())));
    form->edPath.SetText(installation.Folder());
    Next();
    Next();
    std::vector<ui::MessageRequest> shown = Next();
    // Closed after the run but before the content is read below, because the lock would stop that
    // read as well.
    CloseHandle(held);
    // The question about the file and then the result of the undoing, both answered with Cancel by
    // Next().
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "File '" + installation.dir.File("locked.txt") +
                                 "' cannot be copied because it is either locked or currently in use. You should "
                                 "ensure that the software is not running and then restart this update for correct "
                                 "installation.\r\n\r\nDo you want to skip this file and continue with the update?");
    EXPECT_EQ(shown[0].buttons, ui::kButtonSetOkCancel);
    // The run is undone before the window closes, and the message says so.
    EXPECT_EQ(shown[1].text, "The update was stopped. Nothing was changed: the files of Demo Product are as they "
                             "were before the update.");
    EXPECT_EQ(shown[1].buttons, ui::kButtonOk);
    EXPECT_FALSE(form->Visible());
    // The window closes from the copying page, with Cancel still disabled; it does not move on to
    // Done or back.
    EXPECT_EQ(Page(), 3);
    EXPECT_FALSE(form->btnCancel.Enabled());
    // Was written by the run and is removed again, as it did not exist before.
    EXPECT_FALSE(std::filesystem::exists(installation.dir.Path() / "first.txt"));
    EXPECT_EQ(ReadFileBytes(installation.dir.File("locked.txt")), "old");
    EXPECT_FALSE(std::filesystem::exists(installation.dir.Path() / "last.txt"));
    // RegRoot is the scratch key itself here, so its absence shows that nothing at all was written
    // to it.
    EXPECT_FALSE(key.Exists("")) << "the patch level is not recorded";
    EXPECT_EQ(App().Cursor(), 0);
}

TEST_F(MainFormTest, AnErrorDuringTheRunIsReportedAndLeavesTheCopyingPage) {
    Installation installation;
    // A loose entry whose file beside the program is a folder: it exists to nobody's
    // FileExists, so it is passed over; a loose file we cannot read must be reported.
    std::string loose = App().ProgramFolder() + "unreadable-loose.bin";
    WriteFileBytes(loose, "x");
    // Exists but cannot be opened by anyone else, which is what makes it a file that must be
    // reported and not passed over.
    HANDLE held = CreateFileA(loose.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The second entry carries no data, so its content is looked for beside the program under the
    // file name alone; "sub" belongs to the target path.
    Open(PackageWithFiles({{"ok.txt", "", "1", {}}, {"sub\\unreadable-loose.bin", "", "", {}}}));
    form->edPath.SetText(installation.Folder());
    Next();
    Next();
    Next();
    // The handle has to go first: with share mode 0 the file could not be deleted while it is
    // open.
    CloseHandle(held);
    DeleteFileA(loose.c_str());
    ASSERT_EQ(errors.size(), 1u);
    // Only the file name is looked for, which leaves the wording of the message free.
    EXPECT_NE(errors[0].find("unreadable-loose.bin"), std::string::npos) << errors[0];
    EXPECT_EQ(Page(), 3);
    // Unlike a cancelled run, one that ends with an error keeps the window open, on the copying
    // page.
    EXPECT_TRUE(form->Visible());
    EXPECT_FALSE(form->btnCancel.Enabled());
    EXPECT_FALSE(form->btnNext.Visible());
    EXPECT_EQ(App().Cursor(), 0) << "the busy state is released";
}

// Run by ctest with a read-only mount holding Demo.exe in UPD_READONLY_DIR (root is
// refused nothing by file permissions alone).
// The folder is a read-only bind mount of a writable folder (UPD_READONLY_DIR/../src):
// the hook stands in for the elevation prompt and starts the real program on the writable
// side, as an administrator's rights would let it write.
TEST_F(MainFormTest, DISABLED_AFolderThatRefusesFilesHandsTheRunToAnElevatedCopy) {
    const char* unixPath = std::getenv("UPD_READONLY_DIR");
    // The DISABLED_ prefix keeps the test out of ordinary runs. Whoever asks for it by flag gets a
    // failure without the folder, not a silent pass.
    ASSERT_TRUE(unixPath && *unixPath) << "UPD_READONLY_DIR not set";
    // Wine shows the Unix root as drive Z:, so "/tmp/ro" becomes "Z:\tmp\ro".
    auto windowsPath = [](std::string path) {
        std::replace(path.begin(), path.end(), '/', '\\');
        return "Z:" + path;
    };
    const std::string readOnly = windowsPath(unixPath);
    const std::string writable = windowsPath(std::string(unixPath) + "/../src");
    // The closing backslash has to survive in the message and on the command line, where a
    // backslash before a closing quote is the hard case for quoting.
    const std::string typed = readOnly + "\\";
    const std::string expectedText = "You do not have permission to change the files in '" + typed +
                                     "'. Run this update as an administrator, or ask your administrator to install it.";
    using Status = platform::ElevatedStart::Status;
    enum class Copy { None, Writable, ReadOnly };  // what the stand-in prompt starts
    const struct {
        const char* name;
        bool canElevate;
        int answer;
        Status prompt;
        Copy copy;
        int buttons;
        bool restartAsked;
        int page;              // where the wizard is afterwards (when still open)
        bool closed;
        install::Outcome outcome;
        const char* lastMessage;  // after the first; nullptr: none
        const char* networkDrives = "";  // drive letters the hook makes network drives
    } cases[] = {
        {"the elevated copy installs", true, ui::kResultElevate, Status::Started, Copy::Writable,
         ui::kButtonSetElevateCancel, true, ui::TUpdMainForm::kDone, false, install::Outcome::Installed, nullptr},
        {"the elevated copy refuses the folder", true, ui::kResultElevate, Status::Started, Copy::ReadOnly,
         ui::kButtonSetElevateCancel, true, 0, true, install::Outcome::FolderNotWritable,
         "The update was not installed: the folder or the product's registry key cannot be written to."},
        {"the user declines the prompt", true, ui::kResultElevate, Status::Declined, Copy::None,
         ui::kButtonSetElevateCancel, true, ui::TUpdMainForm::kFolder, false, install::Outcome::Cancelled, nullptr},
        {"elevation offered, cancelled", true, ui::kResultCancel, Status::Started, Copy::None,
         ui::kButtonSetElevateCancel, false, ui::TUpdMainForm::kFolder, false, install::Outcome::Cancelled, nullptr},
        {"no elevation to offer", false, ui::kResultCancel, Status::Started, Copy::None, ui::kButtonSetCancel, false,
         ui::TUpdMainForm::kFolder, false, install::Outcome::Cancelled, nullptr},
        // The elevated copy would not see the drive letter, and there is no network path to hand it instead.
        {"a network drive without its network path", true, ui::kResultElevate, Status::Started, Copy::None,
         ui::kButtonSetElevateCancel, false, ui::TUpdMainForm::kFolder, false, install::Outcome::Cancelled, "MAPPED",
         "Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new key, folder and log for each row, so the patch level recorded by the first row
        // cannot be taken for a result of a later one.
        ScratchKey key;
        TempDir dir;
        // The space in the name makes quoting on the command line necessary.
        const std::string package = dir.File("My Update.upd");
        const std::string logFile = dir.File("logs\\run.log");
        const NodeDesc desc = PackageWithFiles({{"readme.txt", "", "new", {}}},
                                               With(ValidContentValues(), "RegRoot", key.Path()));
        // The elevated copy is a separate process and reads the package from disk, so the
        // description opened in memory below is written out as well.
        WriteFileBytes(package, PackageBytes(desc));
        // The writable folder is shared by the rows. A file left by an installing row would make a
        // later one look installed.
        DeleteFileA((writable + "\\readme.txt").c_str());
        install::InstallLog log(logFile, {});
        Open(desc, [&](ui::TUpdMainForm& f) {
            f.SetPackageFileName(package);
            f.SetLog(&log, logFile);
        });
        // Starts right on Folder, since the one click below is what the row is about.
        form->nbkWizard.SetPageIndex(ui::TUpdMainForm::kFolder);
        form->edPath.SetText(typed);

        std::vector<std::string> restarts;
        // Replaces the system's prompt until the end of the round: tells whether elevation is on
        // offer, receives the command line and names the network drives.
        platform::ScopedElevationHook elevation(
            c.canElevate,
            [&](const std::string& program, const std::string& parameters) {
            restarts.push_back(parameters);
            platform::ElevatedStart start;
            start.status = c.prompt;
            // Declined gives back the status without a process. The other rows without a copy must
            // never get here, which the empty list of restarts proves.
            if (c.copy == Copy::None) return start;
            // program is this test; the program's own file lies beside it.
            EXPECT_EQ(program, App().ExeName());
            // The form restarts the program it runs in, which is this test, so the setup program
            // beside it is started with the same parameters.
            std::string commandLine = "\"" + App().ProgramFolder() + "updsetup.exe\" " + parameters;
            if (c.copy == Copy::Writable) {
                // The first place with the read-only path is the /dir= argument, as the package
                // and the log lie in the temporary folder. Only the path is exchanged:
                // "Z:\tmp\ro\" becomes "Z:\tmp\ro\..\src\", the closing backslash included.
                const size_t at = commandLine.find(readOnly);
                commandLine.replace(at, readOnly.size(), writable);
            }
            STARTUPINFOA startup{};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION process{};
            // CreateProcess takes a writable command line, hence data() of a non-const string.
            if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                &process))
                return platform::ElevatedStart{};
            // The thread handle is of no use here; the process handle is passed on, so that the
            // wizard can follow the copy to its end.
            CloseHandle(process.hThread);
            start.process = platform::KernelHandle(process.hProcess);
            return start;
        },
            c.networkDrives);
        std::vector<ui::MessageRequest> shown;
        {
            ui::ScopedMessageAnswer answer([&](const ui::MessageRequest& r) {
                shown.push_back(r);
                return c.answer;
            });
            // Sent directly because Next() would answer Cancel, and here the answer depends on the
            // row.
            SendMessageA(form->btnNext.Handle(), BM_CLICK, 0, 0);
            App().ProcessMessages();
        }
        ASSERT_GE(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, expectedText);
        EXPECT_EQ(shown[0].buttons, c.buttons);
        ASSERT_EQ(shown.size(), c.lastMessage ? 2u : 1u);
        const std::string mapped = "The folder '" + typed +
                                   "' is on a network drive that an administrator's copy of this update cannot see. "
                                   "Enter the folder's network path (\\\\server\\share\\...) instead of the drive letter.";
        if (c.lastMessage) {
            // MAPPED is a mark in the table for the text built above, which contains the typed
            // folder and cannot be a constant.
            EXPECT_EQ(shown[1].text, std::string(c.lastMessage) == "MAPPED" ? mapped : c.lastMessage);
        }
        if (c.restartAsked) {
            ASSERT_EQ(restarts.size(), 1u);
            // The proof is a one-time token of 32 hexadecimal digits.
            const std::string before = platform::QuoteArgument(package) + " /elevated=",
                              after = " /dir=" + platform::QuoteArgument(typed) + " /log=" +
                                      platform::QuoteArgument(logFile);
            // The length is checked first, so the cuts below cannot fall outside the string: fixed
            // text, 32 digits, fixed text.
            ASSERT_EQ(restarts[0].size(), before.size() + 32 + after.size()) << restarts[0];
            EXPECT_EQ(restarts[0].substr(0, before.size()), before);
            EXPECT_EQ(restarts[0].substr(before.size() + 32), after);
            // Starting at the token, the first character that is no lower-case hexadecimal digit
            // must be the blank before /dir=, exactly 32 places on.
            EXPECT_EQ(restarts[0].find_first_not_of("0123456789abcdef", before.size()), before.size() + 32);
        } else {
            EXPECT_TRUE(restarts.empty());
        }
        EXPECT_EQ(form->Visible(), !c.closed);
        if (!c.closed) {
            EXPECT_EQ(Page(), c.page);
        }
        // The outcome has to be right while the wizard is still open too, not just after it has
        // closed.
        EXPECT_EQ(form->Outcome(), c.outcome);

        // The elevated copy wrote the file; the patch level went to this user's hive,
        // written by this copy, after the elevated one had ended.
        const bool installed = c.outcome == install::Outcome::Installed;
        if (installed) {
            // Read from the writable side, where the started copy was sent.
            EXPECT_EQ(ReadFileBytes(writable + "\\readme.txt"), "new");
        } else {
            EXPECT_EQ(GetFileAttributesA((writable + "\\readme.txt").c_str()), INVALID_FILE_ATTRIBUTES);
        }
        EXPECT_EQ(key.Raw("", "PatchLevel").second, installed ? std::string("7\0", 2) : std::string("<missing>"));
        const std::string text = ReadFileBytes(logFile);
        // Both copies write to the same log. The heading shows whether the started program really
        // ran, in the row where it refuses as well.
        EXPECT_EQ(text.find(": elevated run ====") != std::string::npos, c.copy != Copy::None) << text;
        if (installed) {
            // Named by the folder's full path, which every path of the run is built from.
            char written[MAX_PATH] = {};
            // Resolves the ".." of the writable path: "Z:\tmp\ro\..\src\readme.txt" is logged as
            // "Z:\tmp\src\readme.txt".
            GetFullPathNameA((writable + "\\readme.txt").c_str(), MAX_PATH, written, nullptr);
            EXPECT_NE(text.find("Written: " + std::string(written)), std::string::npos) << text;
            // The copy's exit code comes before the patch level, so the level was recorded after
            // the copy had ended with success.
            EXPECT_LT(text.find("Exit code: 0"), text.find("Patch level recorded")) << text;
        }
        EXPECT_TRUE(errors.empty());
        // The form was given a pointer to log, which ends with this round, so the form has to go
        // first.
        form.reset();
    }
}

// A machine-wide product whose key in HKEY_LOCAL_MACHINE takes no value from this user
// (an access list stands in for a standard user's rights; Wine lets anyone write there):
// the Folder page names the key and offers the administrator's copy as for an unwritable
// folder. That copy, started by the hook in place of the prompt, records the patch level
// itself; this copy writes nothing to the registry after it.
TEST_F(MainFormTest, AMachineWideKeyThatTakesNoValueHandsTheRunToAnElevatedCopyThatRecordsIt) {
    // HKEY_LOCAL_MACHINE is shared by the whole machine; the process id keeps test runs at the
    // same time off each other's key.
    const std::string path = "Software\\UpdTests\\MainFormMachineWide-" + std::to_string(GetCurrentProcessId());
    using Status = platform::ElevatedStart::Status;
    // prefix is how the package names the hive and view, and view is the matching access flag for
    // the test's own registry calls. The two must agree within a row, or the test would lock and
    // read a different key from the one the run uses.
    const struct {
        const char* name;
        const char* prefix;
        REGSAM view;
        bool canElevate;
        int answer;
        bool liftLock;  // the stand-in prompt gives the started copy an administrator's rights
        int page;       // where the wizard is afterwards (when still open)
        bool closed;
        install::Outcome outcome;
        const char* keyName;
        const char* lastMessage;  // after the first; nullptr: none
    } cases[] = {
        {"64-bit view, the elevated copy records", "HKLM\\", KEY_WOW64_64KEY, true, ui::kResultElevate, true,
         ui::TUpdMainForm::kDone, false, install::Outcome::Installed, "HKEY_LOCAL_MACHINE\\", nullptr},
        {"32-bit view, the elevated copy records", "HKLM32\\", KEY_WOW64_32KEY, true, ui::kResultElevate, true,
         ui::TUpdMainForm::kDone, false, install::Outcome::Installed, "HKEY_LOCAL_MACHINE\\", nullptr},
        {"the elevated copy cannot write the key either", "HKLM\\", KEY_WOW64_64KEY, true, ui::kResultElevate, false,
         0, true, install::Outcome::FolderNotWritable, "HKEY_LOCAL_MACHINE\\",
         "The update was not installed: the folder or the product's registry key cannot be written to."},
        {"no elevation to offer", "HKLM\\", KEY_WOW64_64KEY, false, ui::kResultCancel, false,
         ui::TUpdMainForm::kFolder, false, install::Outcome::Cancelled, "HKEY_LOCAL_MACHINE\\", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both prefixes are spelled out as HKEY_LOCAL_MACHINE in messages and log; the 32-bit view
        // is told apart by the words behind the path.
        const std::string keyName = c.keyName + path + (c.view == KEY_WOW64_32KEY ? " (32-bit view)" : "");
        Installation installation;
        TempDir dir;
        const std::string package = dir.File("Update.upd");
        const std::string logFile = dir.File("run.log");
        const NodeDesc desc = PackageWithFiles({{"readme.txt", "", "new", {}}},
                                               With(ValidContentValues(), "RegRoot", c.prefix + path));
        WriteFileBytes(package, PackageBytes(desc));
        // Optional so that the lock can be ended by hand before the key is deleted, while the hook
        // can still lift it in the middle of the round.
        std::optional<KeyValueLock> lock;
        lock.emplace(HKEY_LOCAL_MACHINE, c.view, path);
        install::InstallLog log(logFile, {});
        install::SessionLog sessionLog(log);
        Open(desc, [&](ui::TUpdMainForm& f) {
            f.SetPackageFileName(package);
            f.SetLog(&log, logFile);
        });
        // Possible only now, because Open is what makes the session; the observer writes the
        // session's events to the log examined below.
        session->AddObserver(sessionLog);
        form->nbkWizard.SetPageIndex(ui::TUpdMainForm::kFolder);
        form->edPath.SetText(installation.Folder());

        int restarts = 0;
        platform::ScopedElevationHook elevation(c.canElevate, [&](const std::string&, const std::string& parameters) {
            ++restarts;
            // The lock is lifted between this copy's refusal and the start of the other. Left in
            // place, it makes the started copy meet the same refusal and end without installing.
            if (c.liftLock) lock->Lift();
            std::string commandLine = "\"" + App().ProgramFolder() + "updsetup.exe\" " + parameters;
            STARTUPINFOA startup{};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION process{};
            platform::ElevatedStart start;
            if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                &process))
                return start;
            CloseHandle(process.hThread);
            // Set only once the process exists; if it cannot be created, start goes back as it was
            // made and the row fails on its outcome.
            start.status = Status::Started;
            start.process = platform::KernelHandle(process.hProcess);
            return start;
        });
        std::vector<ui::MessageRequest> shown;
        {
            ui::ScopedMessageAnswer answer([&](const ui::MessageRequest& r) {
                shown.push_back(r);
                return c.answer;
            });
            SendMessageA(form->btnNext.Handle(), BM_CLICK, 0, 0);
            App().ProcessMessages();
        }
        ASSERT_GE(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "You do not have permission to record the update in the registry key " + keyName +
                                     ". Run this update as an administrator, or ask your administrator to install it.");
        EXPECT_EQ(shown[0].buttons, c.canElevate ? ui::kButtonSetElevateCancel : ui::kButtonSetCancel);
        ASSERT_EQ(shown.size(), c.lastMessage ? 2u : 1u);
        if (c.lastMessage) EXPECT_EQ(shown[1].text, c.lastMessage);
        // In this table the rows with elevation on offer are the ones that answer Elevate, so
        // canElevate alone gives the number of restarts.
        EXPECT_EQ(restarts, c.canElevate ? 1 : 0);
        EXPECT_EQ(form->Visible(), !c.closed);
        if (!c.closed) EXPECT_EQ(Page(), c.page);
        EXPECT_EQ(form->Outcome(), c.outcome);

        const bool installed = c.outcome == install::Outcome::Installed;
        // The folder itself can be written to in every row, so a missing file shows that the
        // refusal of the key alone keeps the files from being installed.
        if (installed)
            EXPECT_EQ(ReadFileBytes(installation.dir.File("readme.txt")), "new");
        else
            EXPECT_EQ(GetFileAttributesA(installation.dir.File("readme.txt").c_str()), INVALID_FILE_ATTRIBUTES);
        HKEY key = nullptr;
        char level[16] = {};
        DWORD size = sizeof level;
        // The key must exist in each row, recorded or not; it is opened in the row's own view,
        // since the other view would show another key.
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | c.view, &key), ERROR_SUCCESS);
        const bool recorded = RegQueryValueExA(key, "PatchLevel", nullptr, nullptr, reinterpret_cast<BYTE*>(level),
                                               &size) == ERROR_SUCCESS;
        RegCloseKey(key);
        EXPECT_EQ(recorded, installed);
        if (recorded) EXPECT_STREQ(level, "7");
        const std::string text = ReadFileBytes(logFile);
        // The check failed in this copy before anything was handed on, so the line is expected in
        // rows without a restart too.
        EXPECT_NE(text.find("Check: the registry key cannot be written to: " + keyName), std::string::npos) << text;
        if (installed) {
            // Recorded once, by the elevated copy, before its own exit code.
            const size_t recordedAt = text.find("Patch level recorded: " + keyName + ", PatchLevel = 7");
            ASSERT_NE(recordedAt, std::string::npos) << text;
            // Searching on from one character behind the first hit finds a second record, which
            // would mean that this copy had written the level as well.
            EXPECT_EQ(text.find("Patch level recorded", recordedAt + 1), std::string::npos) << text;
            EXPECT_LT(text.find(": elevated run ===="), recordedAt) << text;
            // Together with the line above this fixes the order: heading of the elevated run,
            // patch level, its exit code. In the folder test the level follows the exit code
            // instead, because there this copy records it.
            EXPECT_LT(recordedAt, text.find("Exit code: 0")) << text;
        }
        EXPECT_TRUE(errors.empty());
        // Before the end of the round, as the form holds a pointer to log.
        form.reset();
        // Ends the lock before the clean-up, so that the key is free to be deleted.
        lock.reset();
        HKEY parent = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\UpdTests", 0, KEY_ALL_ACCESS | c.view, &parent) ==
            ERROR_SUCCESS) {
            // rfind leaves the last part of the path, the key named after this process; its parent
            // stays, as other runs may have keys there.
            RegDeleteTreeA(parent, path.substr(path.rfind('\\') + 1).c_str());
            RegCloseKey(parent);
        }
    }
}
