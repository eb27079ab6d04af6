// The window layer against the real Win32 of Wine: forms, controls, the message loop's
// keyboard handling, the application-wide cursor and the error report.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/controls.h"
#include "platform/gui_test.h"
#include "platform/thread_windows.h"
#include "platform/win_handles.h"

using namespace platform;

namespace {

// The controls run from 101 to 107. The notebook's pages count up from kFirstPage, so its three
// pages have the ids 200 to 202, and a further control must stay clear of both ranges.
enum Ids { kOk = 101, kCancel, kOther, kEdit, kList, kBook, kPageLabel, kFirstPage = 200 };

// The form the tests share: three buttons, an edit, a list box and a notebook of three pages. Its
// sizes and positions are design values that the DPI test calculates with, so changing one here
// changes the numbers expected there. The controls are members, so they are destroyed before the
// Form base is.
class TestForm : public Form {
public:
    Button ok, cancel, other;
    Edit edit;
    ListBox list;
    Notebook book;
    Label pageLabel;
    // Read in CreateParams while the window is being made, so a test has to set it before it calls
    // Create.
    bool keepClipChildren = true;

protected:
    void CreateParams(CreateParamsData& params) override {
        // The base class fills in its values first; called last, it could overwrite the ones set
        // here.
        Form::CreateParams(params);
        params.caption = "Layer test";
        params.clientWidth = 400;
        params.clientHeight = 300;
        params.bounds.left = 10;
        params.bounds.top = 10;
        if (!keepClipChildren) params.style &= ~WS_CLIPCHILDREN;
    }
    void CreateControls() override {
        ok.Create({.parent = this, .id = kOk, .bounds = {10, 260, 75, 25}, .text = "OK", .isDefault = true});
        cancel.Create({.parent = this, .id = kCancel, .bounds = {90, 260, 75, 25}, .text = "Cancel", .isCancel = true});
        other.Create({.parent = this, .id = kOther, .bounds = {170, 260, 75, 25}, .text = "&Other"});
        edit.Create({.parent = this, .id = kEdit, .bounds = {10, 10, 200, 22}, .text = "text"});
        list.Create({.parent = this, .id = kList, .bounds = {10, 40, 200, 100}});
        book.Create({.parent = this, .id = kBook, .bounds = {220, 10, 170, 200}, .pageCount = 3, .firstPageId = kFirstPage});
        // Asking for Page(2) makes that page, so every TestForm starts with page 2 in existence
        // and page 1 not yet made. The test of pages made on demand depends on this.
        pageLabel.Create({.parent = &book.Page(2), .id = kPageLabel, .bounds = {5, 5, 150, 40}, .text = "on page 2"});
    }
};

class WindowLayer : public GuiTest {};

// Posts a key to the window with the keyboard focus and lets the loop handle it.
void PressKey(WPARAM key) {
    // The keys are posted, not sent, so that they go through the message loop, where Enter, Escape
    // and Tab get their dialog meaning. A failed ASSERT_NE leaves only this function, and the
    // calling test goes on.
    HWND focus = GetFocus();
    ASSERT_NE(focus, nullptr);
    PostMessageA(focus, WM_KEYDOWN, key, 1);
    // The two top bits say that the key was down before and is now being released; the low bit is
    // a repeat count of 1.
    PostMessageA(focus, WM_KEYUP, key, 0xC0000001);
    App().ProcessMessages();
}

// The window's client area as it stands in the window's own pixels.
std::vector<COLORREF> ClientPixels(HWND hwnd) {
    // A client rectangle starts at 0, 0, so right and bottom are its width and height. The pixels
    // are gathered row by row, and a label of 200 by 20 gives 4000 of them.
    RECT r{};
    GetClientRect(hwnd, &r);
    WindowDC dc(hwnd);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < r.bottom; ++y)
        for (int x = 0; x < r.right; ++x) pixels.push_back(GetPixel(dc.Get(), x, y));
    return pixels;
}

// Draws over the client area without invalidating it, so no paint is queued by this. Pixels that
// are still black later show that nothing has drawn there since.
void PaintBlack(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    WindowDC dc(hwnd);
    FillRect(dc.Get(), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

}  // namespace

TEST_F(WindowLayer, NotebookRaisesPageChangedOnlyWhenThePageChanges) {
    TestForm form;
    form.Create();
    std::vector<int> seen;
    std::vector<bool> visibleWhenRaised;
    // Besides the index, the handler notes whether the new page already shows and page 0 is
    // already hidden at that moment, so the test also proves that the pages are swapped before the
    // event is raised. Page 0 can stand for the old page because the test never goes back to it.
    form.book.onPageChanged = [&] {
        seen.push_back(form.book.PageIndex());
        visibleWhenRaised.push_back(form.book.Page(form.book.PageIndex()).Visible() && !form.book.Page(0).Visible());
    };
    EXPECT_EQ(form.book.PageIndex(), 0);
    EXPECT_TRUE(form.book.Page(0).Visible());
    EXPECT_FALSE(form.book.Page(1).Visible());

    form.book.SetPageIndex(0);  // already shown
    form.book.SetPageIndex(2);
    form.book.SetPageIndex(2);  // again: nothing
    form.book.SetPageIndex(1);
    EXPECT_EQ(seen, (std::vector<int>{2, 1}));
    EXPECT_EQ(visibleWhenRaised, (std::vector<bool>{true, true}));
    EXPECT_FALSE(form.book.Page(2).Visible());

    // A bad index throws without side effects: page 1 stays current and no third event is
    // recorded.
    EXPECT_THROW(form.book.SetPageIndex(3), std::out_of_range);
    EXPECT_THROW(form.book.SetPageIndex(-1), std::out_of_range);
    EXPECT_EQ(form.book.PageIndex(), 1);
    EXPECT_EQ(seen.size(), 2u);
}

// A page nobody has asked for yet is not made; once asked for, it is the same page every
// time, fills the notebook and is shown only when it is the current one.
TEST_F(WindowLayer, NotebookPagesAreMadeWhenFirstAskedFor) {
    TestForm form;
    form.Create();
    // The lookup goes by id because form.book.Page(1) would make the very page that must not exist
    // yet.
    EXPECT_EQ(FindControlById(form.Handle(), kFirstPage + 1), nullptr);
    EXPECT_EQ(FindControlById(form.Handle(), kFirstPage + 2), form.book.Page(2).Handle());  // its label asked
    Panel& first = form.book.Page(0);
    EXPECT_TRUE(first.Visible());
    // Making a page current counts as asking for it, so the lookup by id succeeds from here on.
    form.book.SetPageIndex(1);
    HWND page1 = FindControlById(form.Handle(), kFirstPage + 1);
    ASSERT_NE(page1, nullptr);
    EXPECT_EQ(form.book.Page(1).Handle(), page1);
    EXPECT_TRUE(form.book.Page(1).Visible());
    EXPECT_FALSE(first.Visible());
    RECT client{}, page{};
    GetClientRect(form.book.Handle(), &client);
    GetWindowRect(page1, &page);
    // The page's rectangle is in screen coordinates and the notebook's client rectangle starts at
    // 0, 0, so only the sizes can be compared.
    EXPECT_EQ(page.right - page.left, client.right);
    EXPECT_EQ(page.bottom - page.top, client.bottom);
}

TEST_F(WindowLayer, ControlsAreFoundByIdAlsoOnNotebookPages) {
    TestForm form;
    form.Create();
    // FindControl gives the control object and FindControlById the window handle. Both have to
    // look deeper than the form's direct children, since the label's parent is a notebook page.
    EXPECT_EQ(form.FindControl(kPageLabel), &form.pageLabel);
    EXPECT_EQ(form.FindControl(kOk), &form.ok);
    HWND page1 = form.book.Page(1).Handle();
    EXPECT_EQ(FindControlById(form.Handle(), kFirstPage + 1), page1);
    EXPECT_EQ(FindControlById(form.Handle(), 999), nullptr);
    EXPECT_EQ(form.pageLabel.Text(), "on page 2");
    EXPECT_EQ(form.pageLabel.ParentForm(), &form);
    // Every control speaks the dialog font.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(form.ok.Handle(), WM_GETFONT, 0, 0)), App().DialogFont());
}

TEST_F(WindowLayer, CreateParamsDecidesTheStyle) {
    TestForm clipping;
    clipping.Create();
    // The style is read from the live window, so this proves that what CreateParams left in params
    // reached the system.
    EXPECT_TRUE(GetWindowLongA(clipping.Handle(), GWL_STYLE) & WS_CLIPCHILDREN);
    TestForm plain;
    plain.keepClipChildren = false;
    plain.Create();
    EXPECT_FALSE(GetWindowLongA(plain.Handle(), GWL_STYLE) & WS_CLIPCHILDREN);
    // The 400 by 300 asked for in CreateParams is the client area, not the outer size of the
    // window.
    EXPECT_EQ(plain.ClientWidth(), 400);
    EXPECT_EQ(plain.ClientHeight(), 300);
    EXPECT_EQ(plain.Text(), "Layer test");
}

TEST_F(WindowLayer, ListBoxKeepsItsLinesAndPaintsOnceAfterAnUpdate) {
    TestForm form;
    form.Create();
    form.Show();
    // Paints still pending from the first show are worked off here, before the counting starts.
    App().ProcessMessages();
    form.Update();

    // Count the list box's paints by watching its messages.
    static int paints = 0;
    // This and the counter are static because a window procedure is a plain function pointer, and
    // only a lambda without captures converts to one. Statics outlive the test, hence the
    // counter's reset before each use.
    static WNDPROC original = nullptr;
    paints = 0;
    original = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        form.list.Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_PAINT) ++paints;
            return CallWindowProcA(original, h, m, w, l);
        })));

    form.list.BeginUpdate();
    form.list.BeginUpdate();  // nested
    form.list.Clear();
    // UpdateWindow sends WM_PAINT at once if some part of the window is invalid and does nothing
    // otherwise. Called after each step, it makes every paint that is due show up in the counter
    // without running the message loop.
    UpdateWindow(form.list.Handle());
    int afterClear = paints;  // Wine's list box repaints for a reset even with redraw off
    for (int i = 0; i < 20; ++i) {
        form.list.Add("line " + std::to_string(i));
        UpdateWindow(form.list.Handle());
    }
    // This closes only the inner of the two updates, so painting has to stay off until the second
    // EndUpdate.
    form.list.EndUpdate();
    UpdateWindow(form.list.Handle());
    EXPECT_EQ(paints, afterClear) << "lines were painted inside the update";
    form.list.EndUpdate();
    UpdateWindow(form.list.Handle());
    EXPECT_EQ(paints, afterClear + 1) << "not painted once at the end";

    // Without an update each line is painted as it comes.
    paints = 0;
    form.list.Add("one more");
    UpdateWindow(form.list.Handle());
    form.list.Add("and another");
    UpdateWindow(form.list.Handle());
    EXPECT_EQ(paints, 2);

    // Twenty lines came inside the update and two after it, so the last valid index is 21.
    EXPECT_EQ(form.list.Count(), 22);
    EXPECT_EQ(form.list.Item(0), "line 0");
    EXPECT_EQ(form.list.Item(21), "and another");
    EXPECT_THROW(form.list.Item(22), std::out_of_range);
    EXPECT_THROW(form.list.Item(-1), std::out_of_range);
    form.list.Clear();
    EXPECT_EQ(form.list.Count(), 0);
    // An empty string is a line like others: the list then holds one item, not none.
    form.list.Add("");
    EXPECT_EQ(form.list.Items(), std::vector<std::string>{""});
    // The list box gets its own procedure back before the form is destroyed, so the messages of
    // its destruction no longer pass through the counting one.
    SetWindowLongPtrA(form.list.Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
}

TEST_F(WindowLayer, ProgressBarHoldsAPercentage) {
    TestForm form;
    form.Create();
    // Declared after the form, the bar is destroyed first, while its parent still exists.
    ProgressBar bar;
    bar.Create({.parent = &form, .id = 150, .bounds = {10, 150, 200, 16}});
    EXPECT_EQ(bar.Position(), 0);
    // A value outside 0 to 100 is held at the nearer end, so 150 reads back as 100 and -5 as 0.
    const struct { int set, get; } cases[] = {{40, 40}, {100, 100}, {150, 100}, {-5, 0}, {98, 98}};
    for (const auto& c : cases) {
        bar.SetPosition(c.set);
        EXPECT_EQ(bar.Position(), c.get) << c.set;
    }
}

TEST_F(WindowLayer, ALabelPaintsNowWhatAFullRepaintShows) {
    TestForm form;
    form.Create();
    form.Show();
    App().ProcessMessages();
    Label label;
    label.Create({.parent = &form, .id = 160, .bounds = {10, 150, 200, 20}, .wordWrap = false});
    // What ClientPixels gives for a label of this size that was painted black and not drawn since;
    // it has to match the width and height in bounds.
    const std::vector<COLORREF> black(200 * 20, RGB(0, 0, 0));
    for (const char* text : {"folder\\file 1.dat", "", "Wg"}) {
        label.SetText(text);
        // Black under the full repaint too, so that both pictures start from the same pixels.
        PaintBlack(label.Handle());
        label.Repaint();  // invalidate, erase, WM_PAINT
        std::vector<COLORREF> full = ClientPixels(label.Handle());
        // Without this check the test could pass for nothing: if Repaint drew nothing, both
        // pictures would be black and equal.
        ASSERT_NE(full, black) << text;

        // Blackened again, so that PaintNow cannot pass on pixels Repaint left behind. It has to
        // fill the background as well as draw the text, which the empty string shows best.
        PaintBlack(label.Handle());
        label.PaintNow();
        EXPECT_EQ(ClientPixels(label.Handle()), full) << text;
    }
}

// The Copying page sets the file's name and paints it once: setting it must neither paint
// the label nor queue a paint for later (the static control's own WM_SETTEXT invalidates
// it), nor change whether the label shows.
TEST_F(WindowLayer, ALabelTakesTextUnpaintedAndThenPaintsItOnce) {
    TestForm form;
    form.Create();
    form.Show();
    App().ProcessMessages();
    Label label;
    label.Create({.parent = &form, .id = 161, .bounds = {10, 150, 200, 20}, .wordWrap = false});
    Label hidden;
    // The hidden label covers the other half of the rule: taking a text must not make it visible.
    hidden.Create({.parent = &form, .id = 162, .bounds = {10, 180, 200, 20}, .wordWrap = false, .visible = false});
    const std::vector<COLORREF> black(200 * 20, RGB(0, 0, 0));
    for (const char* text : {"folder\\file 1.dat", "Wg", ""}) {
        // The reference picture is taken first, by the ordinary way of setting and repainting the
        // same text.
        label.SetText(text);
        label.Repaint();
        const std::vector<COLORREF> full = ClientPixels(label.Handle());

        // A different text goes in between, so that SetTextUnpainted has a real change to make;
        // the black then reveals any drawing it does.
        label.SetText("something else");
        PaintBlack(label.Handle());
        label.SetTextUnpainted(text);
        EXPECT_EQ(label.Text(), text);
        EXPECT_TRUE(label.Visible());
        EXPECT_EQ(ClientPixels(label.Handle()), black) << "painted on setting: " << text;
        // With a null rectangle GetUpdateRect only tells whether an area is waiting to be painted.
        // It is asked before any message is processed, as a queued WM_PAINT would clear the area
        // and hide the fault.
        EXPECT_FALSE(GetUpdateRect(label.Handle(), nullptr, FALSE)) << "a paint queued: " << text;
        label.PaintNow();
        EXPECT_EQ(ClientPixels(label.Handle()), full) << text;

        // The hidden label takes the text and stays hidden; its pixels are not compared, as it has
        // none on the screen.
        hidden.SetTextUnpainted(text);
        EXPECT_EQ(hidden.Text(), text);
        EXPECT_FALSE(hidden.Visible());
    }
}

TEST_F(WindowLayer, CursorOverrideShowsAtOnceAndInEveryWindow) {
    TestForm form;
    form.Create();
    form.Show();
    HCURSOR wait = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
    HCURSOR arrow = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    HCURSOR cross = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_CROSS));

    App().SetCursor(kCursorHourGlass);
    // No message has been processed since SetCursor, so the new cursor cannot have come from a
    // later WM_SETCURSOR.
    EXPECT_EQ(GetCursor(), wait) << "not at once";
    // A control asks its parent first; the form answers with the hourglass.
    for (Window* w : std::initializer_list<Window*>{&form.ok, &form.edit, &form.pageLabel, &form}) {
        // The cross is neither of the cursors expected here, so the wait cursor can only come from
        // the handling of the message that follows.
        SetCursor(cross);
        // Built as the system sends it when the mouse moves: the window under the pointer in
        // wParam, the hit-test code in the low word of lParam and the mouse message in the high
        // word.
        SendMessageA(w->Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(w->Handle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        EXPECT_EQ(GetCursor(), wait) << w->Id();
    }

    App().SetCursor(kCursorDefault);
    EXPECT_NE(GetCursor(), wait);
    // The same trick for the default: starting from the cross, an arrow proves that the override
    // is gone and the window's own cursor is set again.
    SetCursor(cross);
    SendMessageA(form.ok.Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(form.ok.Handle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), arrow);

    // With the pointer over the form, going back to the default gives the window's own cursor.
    Rect b = form.Bounds();
    SetCursorPos(b.left + 200, b.top + 150);
    // No WM_SETCURSOR is sent by hand this time; SetCursor itself has to bring the arrow back.
    App().SetCursor(kCursorHourGlass);
    App().SetCursor(kCursorDefault);
    EXPECT_EQ(GetCursor(), arrow);
}

TEST_F(WindowLayer, EnterAndEscapePressTheDefaultAndCancelButtons) {
    TestForm form;
    form.Create();
    form.Show();
    std::vector<std::string> clicks;
    form.ok.onClick = [&] { clicks.push_back("ok"); };
    form.cancel.onClick = [&] { clicks.push_back("cancel"); };
    form.other.onClick = [&] { clicks.push_back("other"); };

    // An edit does not use Enter itself, so the key goes to the form's default button, ok, and
    // Escape to cancel.
    form.edit.SetFocus();
    PressKey(VK_RETURN);
    PressKey(VK_ESCAPE);
    form.other.SetFocus();  // the focused push button takes Enter
    PressKey(VK_RETURN);
    EXPECT_EQ(clicks, (std::vector<std::string>{"ok", "cancel", "other"}));

    // A hidden or disabled button is not pressed by a key.
    clicks.clear();
    // One button is hidden and the other disabled, so each of the two conditions is tried alone.
    form.ok.Hide();
    form.cancel.SetEnabled(false);
    form.edit.SetFocus();
    PressKey(VK_RETURN);
    PressKey(VK_ESCAPE);
    EXPECT_TRUE(clicks.empty());

    // Tab moves on to the next control (IsDialogMessage).
    form.edit.SetFocus();
    PressKey(VK_TAB);
    EXPECT_FALSE(form.edit.Focused());

    // Alt and the hot key of "&Other" press it.
    form.edit.SetFocus();
    // Bit 29 of lParam says that Alt is held down. The letter is lower case although the caption
    // has "&Other", so the match must ignore case.
    PostMessageA(form.edit.Handle(), WM_SYSCHAR, 'o', 1 << 29);
    App().ProcessMessages();
    EXPECT_EQ(clicks, std::vector<std::string>{"other"});
}

TEST_F(WindowLayer, AnErrorInAHandlerGoesToTheErrorReport) {
    std::vector<std::string> reports;
    // The report texts are collected here, so no modal box opens that would wait for an answer.
    platform::ScopedErrorReportHook report([&](const std::string& text) { reports.push_back(text); });
    TestForm form;
    form.Create();
    form.Show();
    form.ok.onClick = [] { throw std::runtime_error("Cannot open file \"x\"."); };
    // An int carries no message, so the report has to fall back on a fixed text.
    form.cancel.onClick = [] { throw 42; };

    // A mouse click, the Enter key and Escape all come through a window procedure.
    SendMessageA(form.ok.Handle(), BM_CLICK, 0, 0);
    form.edit.SetFocus();
    PressKey(VK_RETURN);
    PressKey(VK_ESCAPE);
    // The first two come from ok, clicked and then pressed by Enter; the third is from cancel,
    // pressed by Escape.
    EXPECT_EQ(reports, (std::vector<std::string>{"Cannot open file \"x\".", "Cannot open file \"x\".",
                                                  "An unexpected error occurred."}));
    // The exceptions stopped at the handlers' callers and the form lived on.
    EXPECT_TRUE(IsWindow(form.Handle()));
}

TEST_F(WindowLayer, AnErrorInTheShowEventIsReportedAndTheFormOpensAllTheSame) {
    std::vector<std::string> reports;
    platform::ScopedErrorReportHook report([&](const std::string& text) { reports.push_back(text); });
    TestForm form;
    form.Create();
    bool after = false;
    // The throw leaves the handler before after is set, yet Show has to carry on and return
    // normally.
    form.onShow = [&] {
        throw std::runtime_error("Bitmap image is not valid");
        after = true;
    };
    form.Show();
    EXPECT_EQ(reports, std::vector<std::string>{"Bitmap image is not valid"});
    EXPECT_FALSE(after);
    EXPECT_TRUE(IsWindowVisible(form.Handle()));
}

TEST_F(WindowLayer, TheRealErrorReportIsAModalBoxWithTheTitle) {
    // The application's title becomes the caption of the box, and the timer below finds the box by
    // it.
    App().SetTitle("Report title");
    TestForm form;
    form.Create();
    form.Show();
    form.ok.onClick = [] { throw std::runtime_error("Something broke."); };

    // The timer's callback is a lambda without captures, as a plain function pointer requires, so
    // what it finds has to be kept in statics. The texts and the caption are emptied for the case
    // that the test runs again in the same process.
    static std::vector<std::string> texts;
    static std::string caption;
    static bool formDisabled = false;
    texts.clear();
    caption.clear();
    static HWND formHandle;
    formHandle = form.Handle();
    // The click further down blocks inside the box, whose own message loop still serves timers, so
    // this callback is what examines the box and answers it. It tries every 100 ms until the box
    // exists. With a null window the system picks the timer's id, and KillTimer needs the one
    // passed in.
    SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND box = FindOwnWindow("#32770", "Report title");
        if (!box) return;
        KillTimer(nullptr, id);
        caption = WindowText(box);
        for (HWND child : ChildWindows(box)) texts.push_back(ClassName(child) + ":" + WindowText(child));
        formDisabled = !IsWindowEnabled(formHandle);
        // Posted, so that the callback is finished before the box closes. IDOK ends the modal
        // loop, and with it the SendMessageA that is waiting.
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    SendMessageA(form.ok.Handle(), BM_CLICK, 0, 0);  // returns when the box is answered

    EXPECT_EQ(caption, "Report title");
    EXPECT_TRUE(formDisabled) << "the box was not modal";
    bool hasText = false, hasOk = false;
    // The children may come in any order, so the list is searched. The entries have the form
    // class:text, which makes "Button:OK" match a button and not a label with that text.
    for (const std::string& t : texts) {
        hasText |= t.find("Something broke.") != std::string::npos;
        hasOk |= t == "Button:OK";
    }
    EXPECT_TRUE(hasText);
    EXPECT_TRUE(hasOk);
    EXPECT_TRUE(IsWindowEnabled(form.Handle()));
}

TEST_F(WindowLayer, RunShowsTheMainFormAndEndsWhenItCloses) {
    // FormShow is counted to prove that Run shows the main form, and just once; the test does not
    // call Show on it.
    struct MainForm : TestForm {
        int shows = 0;
        void FormShow() override { ++shows; }
    };
    // The main form is the one created first, so the order of these two calls matters.
    MainForm& form = App().CreateForm<MainForm>();
    TestForm& second = App().CreateForm<TestForm>();
    EXPECT_EQ(App().MainForm(), &form);
    second.Show();
    // Closing another form hides it; closing the main form ends the loop.
    form.ok.onClick = [&] { second.Close(); form.Close(); };
    // Nothing reads the queue before Run, so the posted click is handled inside its loop, where
    // closing the form can end it.
    PostMessageA(form.ok.Handle(), BM_CLICK, 0, 0);
    App().Run();
    EXPECT_EQ(form.shows, 1);
    // Closing the main form ends the loop but leaves its window visible; the window goes with
    // Shutdown.
    EXPECT_TRUE(form.Visible());
    EXPECT_FALSE(second.Visible());
    EXPECT_TRUE(App().Terminated());

    HWND handle = form.Handle();
    App().Shutdown();
    EXPECT_FALSE(IsWindow(handle));
}

// A centred form is made at the size and place it shows at, so showing it moves nothing
// (each move of a top-level window costs a round trip to the display).
TEST_F(WindowLayer, ACentredFormIsMadeWhereItShows) {
    struct Centred : TestForm {
        int moves = 0;
        void CreateParams(CreateParamsData& params) override {
            TestForm::CreateParams(params);
            params.centerOnShow = true;
        }
        LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
            // Showing or reordering a window sends this message too, with both flags set. If
            // either is absent, the position or the size may change, and that counts as a move.
            if (message == WM_WINDOWPOSCHANGING &&
                (reinterpret_cast<WINDOWPOS*>(lParam)->flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE))
                ++moves;
            return TestForm::HandleMessage(message, wParam, lParam);
        }
    };
    Centred form;
    form.Create();
    const Rect made = form.Bounds();
    // Moves made during Create are allowed; only those that Show adds are counted.
    const int movesBefore = form.moves;
    form.Show();
    EXPECT_EQ(form.moves, movesBefore);
    EXPECT_TRUE(form.Bounds() == made);
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // Halving an odd size or sum drops a half, so the two middles may lie 1 pixel apart.
    EXPECT_NEAR(made.left + made.width / 2, (work.left + work.right) / 2, 1);
    EXPECT_NEAR(made.top + made.height / 2, (work.top + work.bottom) / 2, 1);
}

// FormShown comes once per show, with the form on screen and its controls painted, so
// that work done there never delays the first look.
TEST_F(WindowLayer, FormShownFollowsEachShowOnceTheFormIsPainted) {
    struct Shown {
        bool visible, formPainted, controlPainted;
    };
    struct ShownForm : TestForm {
        std::vector<Shown> shown;
        // GetUpdateRect returns FALSE when nothing is waiting to be painted. The state has to be
        // taken here, inside the event, because by the time Show returns the painting could have
        // been caught up.
        void FormShown() override {
            shown.push_back({IsWindowVisible(Handle()) != FALSE, GetUpdateRect(Handle(), nullptr, FALSE) == FALSE,
                             GetUpdateRect(edit.Handle(), nullptr, FALSE) == FALSE});
        }
    };
    ShownForm form;
    form.Create();
    form.Show();
    form.SetBounds({20, 20, 300, 200});  // a move of the visible form is no show
    form.Hide();
    form.Show();
    // Two Show calls give two entries, and neither SetBounds nor Hide adds one. The assertion is
    // fatal since an empty list would let the loop below pass unchecked.
    ASSERT_EQ(form.shown.size(), 2u);
    for (const Shown& s : form.shown) {
        EXPECT_TRUE(s.visible);
        EXPECT_TRUE(s.formPainted);
        EXPECT_TRUE(s.controlPainted);
    }
}

TEST_F(WindowLayer, TheCloseBoxOfTheMainFormEndsRun) {
    TestForm& form = App().CreateForm<TestForm>();
    // This is the command the close box gives. It waits in the queue until Run starts its loop, so
    // Run returns without further input.
    PostMessageA(form.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    App().Run();
    EXPECT_TRUE(App().Terminated());
}

TEST_F(WindowLayer, DestroyingAFormWithItsControlsLeavesNoWindow) {
    HWND formHandle, pageLabel;
    {
        TestForm form;
        form.Create();
        // The handles are copied because the form and its label no longer exist after this block,
        // while IsWindow still needs the numbers.
        formHandle = form.Handle();
        pageLabel = form.pageLabel.Handle();
        EXPECT_EQ(Window::FromHandle(pageLabel), &form.pageLabel);
    }
    EXPECT_FALSE(IsWindow(formHandle));
    EXPECT_FALSE(IsWindow(pageLabel));
    // The desktop window was not made by this layer, so there is no object for it.
    EXPECT_EQ(Window::FromHandle(GetDesktopWindow()), nullptr);
}

TEST_F(WindowLayer, ThreadWindowsAreDisabledForTheLifeOfTheGuardOnly) {
    TestForm first, second, dialog, disabledBefore, hidden;
    // All five get a window but only four are shown; the last one stays hidden for the check
    // below.
    for (TestForm* form : {&first, &second, &dialog, &disabledBefore, &hidden}) form->Create();
    for (TestForm* form : {&first, &second, &dialog, &disabledBefore}) form->Show();
    disabledBefore.SetEnabled(false);

    auto states = [&] {
        return std::vector<bool>{first.Enabled(), second.Enabled(), dialog.Enabled(), disabledBefore.Enabled(),
                                 hidden.Enabled()};
    };
    {
        DisableThreadWindows others(dialog.Handle());
        // The modal one stays usable; a hidden one is disabled too, in case it is shown meanwhile.
        EXPECT_EQ(states(), (std::vector<bool>{false, false, true, false, false}));
    }
    // The guard gives back only what it disabled itself, so disabledBefore stays disabled and
    // hidden is enabled again.
    EXPECT_EQ(states(), (std::vector<bool>{true, true, true, false, true}));

    // A body that throws still gives the windows back; one destroyed meanwhile is skipped.
    auto body = [&] {
        DisableThreadWindows others(dialog.Handle());
        EXPECT_FALSE(first.Enabled());
        // The window goes away while its TestForm lives on, so the guard meets a handle that is no
        // longer valid when the exception unwinds it.
        DestroyWindow(second.Handle());
        throw std::runtime_error("modal loop failed");
    };
    EXPECT_THROW(body(), std::runtime_error);
    EXPECT_TRUE(first.Enabled());
    EXPECT_TRUE(dialog.Enabled());
    EXPECT_FALSE(disabledBefore.Enabled());

    // Guards nest (a dialog over a dialog): the inner one gives back only what it disabled.
    {
        DisableThreadWindows outer(dialog.Handle());
        // This second hides the outer one, whose window was destroyed above. It is created after
        // the outer guard, which therefore has not disabled it.
        TestForm second;
        second.Create();
        second.Show();
        {
            DisableThreadWindows inner(second.Handle());
            EXPECT_FALSE(first.Enabled());
            EXPECT_FALSE(dialog.Enabled());
            EXPECT_TRUE(second.Enabled());
        }
        // The first form was already disabled when the inner guard came, so that guard leaves it
        // so, while dialog, which it did disable, is usable again. The first form has to wait for
        // the outer guard to end.
        EXPECT_FALSE(first.Enabled());
        EXPECT_TRUE(dialog.Enabled());
    }
    EXPECT_TRUE(first.Enabled());
    EXPECT_TRUE(hidden.Enabled());
}

TEST_F(WindowLayer, SetDefaultMovesEnterAndTheDefaultFrame) {
    TestForm form;
    form.Create();
    form.Show();
    // A button answers WM_GETDLGCODE with this flag while it has the default style. Asking the
    // window itself shows more than DefaultButton does, which reports only what the form has
    // noted.
    auto hasDefaultFrame = [](const Button& button) {
        return (SendMessageA(button.Handle(), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0;
    };
    EXPECT_TRUE(hasDefaultFrame(form.ok));
    EXPECT_FALSE(hasDefaultFrame(form.cancel));

    // Only one button may be the default, so giving it to cancel has to take it from ok without a
    // call for ok.
    form.cancel.SetDefault(true);
    EXPECT_EQ(form.DefaultButton(), &form.cancel);
    EXPECT_TRUE(hasDefaultFrame(form.cancel));
    EXPECT_FALSE(hasDefaultFrame(form.ok));

    std::vector<std::string> clicks;
    form.ok.onClick = [&] { clicks.push_back("ok"); };
    form.cancel.onClick = [&] { clicks.push_back("cancel"); };
    form.edit.SetFocus();
    PressKey(VK_RETURN);
    EXPECT_EQ(clicks, std::vector<std::string>{"cancel"});

    // Taking the default away leaves the form with none; ok does not get it back.
    form.cancel.SetDefault(false);
    EXPECT_EQ(form.DefaultButton(), nullptr);
    EXPECT_FALSE(hasDefaultFrame(form.cancel));
}

TEST_F(WindowLayer, ADpiChangeScalesTheFormFromItsDesign) {
    TestForm form;
    form.Create();
    form.Show();
    // The numbers expected below hold only from this starting point, so at another DPI the test
    // stops here.
    ASSERT_EQ(form.Dpi(), kDesignDpi);
    const Rect before = form.Bounds();

    // As the system sends it when the window moves to a monitor at 150 %.
    RECT suggested{before.left + 5, before.top + 7, before.left + 5 + before.width * 3 / 2,
                   before.top + 7 + before.height * 3 / 2};
    // Both words of wParam carry the new DPI, 144 being one and a half times 96, and lParam points
    // to the suggested window rectangle. The message is sent, so the scaling is finished when the
    // call returns.
    SendMessageA(form.Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(form.Left(), before.left + 5);
    EXPECT_EQ(form.Top(), before.top + 7);
    // One and a half times the 400 by 300 of the design.
    EXPECT_EQ(form.ClientWidth(), 600);
    EXPECT_EQ(form.ClientHeight(), 450);
    // Edges scaled: {10, 260, 75, 25} runs from 15 to 128 across and 390 to 428 down.
    const Rect ok = form.ok.Bounds();
    // The size is the distance between the rounded edges: the right edge 85 becomes 127.5, rounded
    // to 128, and 128 - 15 is 113.
    EXPECT_EQ((std::vector<int>{ok.left, ok.top, ok.width, ok.height}), (std::vector<int>{15, 390, 113, 38}));
    // Controls on a notebook page follow too: {5, 5, 150, 40} on page 2.
    const Rect label = form.pageLabel.Bounds();
    // The left edge 5 becomes 7.5, rounded to 8, and the right edge 155 becomes 232.5, rounded to
    // 233, so the width is 225. Scaled alone, 5 and 150 would give the same here, but edges keep
    // neighbours touching.
    EXPECT_EQ((std::vector<int>{label.left, label.top, label.width, label.height}),
              (std::vector<int>{8, 8, 225, 60}));
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(form.ok.Handle(), WM_GETFONT, 0, 0));
    // DialogFont gives the same handle for the same DPI, so the handles can be compared directly.
    EXPECT_EQ(font, App().DialogFont(144));
    EXPECT_NE(font, App().DialogFont());
    LOGFONTA large{}, design{};
    GetObjectA(font, sizeof large, &large);
    GetObjectA(App().DialogFont(), sizeof design, &design);
    EXPECT_EQ(large.lfHeight, design.lfHeight * 144 / 96);
    // The design width stays 75 while the real one is 113, so a later change can start from the
    // design and not from rounded values.
    EXPECT_EQ(form.ok.DesignBounds().width, 75);

    // And back: every position and size as designed.
    RECT back{before.left, before.top, before.left + before.width, before.top + before.height};
    SendMessageA(form.Handle(), WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&back));
    const Rect okAgain = form.ok.Bounds();
    EXPECT_EQ((std::vector<int>{okAgain.left, okAgain.top, okAgain.width, okAgain.height}),
              (std::vector<int>{10, 260, 75, 25}));
    EXPECT_EQ(form.ClientWidth(), 400);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(form.ok.Handle(), WM_GETFONT, 0, 0)), App().DialogFont());
}
