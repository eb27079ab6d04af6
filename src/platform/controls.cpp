/*
 * Wraps child windows as control objects, some of system classes and some drawn or managed here.
 * Each Create turns its args into window styles and needs a parent whose window already exists.
 * Text, list lines and progress stay in the system control and are reached by messages; the
 * objects add what it does not keep, such as the widest list line, the picture or the notebook's
 * pages. Notifications arrive through OnCommand and go on to the public callbacks.
 */
#include "platform/controls.h"

#include <commctrl.h>

#include <stdexcept>

#include "base/unicode.h"
#include "platform/application.h"
#include "platform/bitmap.h"
#include "platform/win_handles.h"

namespace platform {

namespace {

HWND ParentHandle(Window* parent) {
    // A WS_CHILD window cannot be made without a parent, so a wrong order of creation is reported
    // here.
    if (!parent || !parent->Handle()) throw std::logic_error("A control needs a created parent");
    return parent->Handle();
}

DWORD Shown(bool visible) { return visible ? WS_VISIBLE : 0; }

}  // namespace

void Button::Create(const ButtonArgs& args) {
    DWORD style = WS_CHILD | WS_TABSTOP | Shown(args.visible) | (args.isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    CreateSystemWindow("BUTTON", style, 0, ParentHandle(args.parent), args.bounds, args.text, args.id);
    // The style only sets the look; the form has to know the button as well, and SetDefault later
    // asks it for the previous default.
    if (Form* form = ParentForm()) {
        if (args.isDefault) form->SetDefaultButton(this);
        if (args.isCancel) form->SetCancelButton(this);
    }
}

// Runs the callback without the enabled and visible tests of OnCommand, so a call from code also
// works on a disabled button.
void Button::Click() {
    if (onClick) onClick();
}

void Button::SetDefault(bool isDefault) {
    Form* form = ParentForm();
    if (isDefault) {
        Button* previous = form ? form->DefaultButton() : nullptr;
        // The old default gives up its place and its look first. The recursion ends there, as the
        // false branch calls no other button.
        if (previous && previous != this) previous->SetDefault(false);
        if (form) form->SetDefaultButton(this);
    } else if (form && form->DefaultButton() == this) {
        form->SetDefaultButton(nullptr);
    }
    SendMessageW(Handle(), BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void Button::OnCommand(int code) {
    // Key handling may send a click for a button the user could not press: ignore it.
    if (code == BN_CLICKED && Enabled() && IsWindowVisible(Handle())) Click();
}

void Edit::Create(const EditArgs& args) {
    DWORD style = WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL | Shown(args.visible) | (args.readOnly ? ES_READONLY : 0);
    CreateSystemWindow("EDIT", style, WS_EX_CLIENTEDGE, ParentHandle(args.parent), args.bounds, args.text, args.id);
}

void Edit::OnCommand(int code) {
    // A single-line edit sends EN_CHANGE for text set by the program too, so a handler that sets
    // this edit's text is entered again.
    if (code == EN_CHANGE && onChange) onChange();
}

void Label::Create(const LabelArgs& args) {
    // Without hotKeys an ampersand is shown as it is instead of underlining the next character.
    // breakLongWords counts only together with wordWrap.
    DWORD style = WS_CHILD | Shown(args.visible) | (args.wordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP) |
                  (args.hotKeys ? 0 : SS_NOPREFIX) | (args.wordWrap && args.breakLongWords ? SS_EDITCONTROL : 0);
    CreateSystemWindow("STATIC", style, 0, ParentHandle(args.parent), args.bounds, args.text, args.id);
}

// Draws at once through a device context of its own, so a text stored by SetTextUnpainted can
// appear while no message loop is running.
void Label::PaintNow() {
    if (!IsWindowVisible(Handle())) return;
    WindowDC dc(Handle());
    if (dc.Get()) SendMessageW(Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.Get()), PRF_CLIENT | PRF_ERASEBKGND);
}

void Label::SetTextUnpainted(std::string_view text) {
    // The static control's own WM_SETTEXT stores the text through DefWindowProc and then
    // paints (Wine: straight into its device context) or invalidates (Windows) the label;
    // storing it is all we want. (Switching redrawing off around SetWindowText would do
    // as well but costs more than the paint it saves: under Wine WM_SETREDRAW changes the
    // window's style, two rounds through the Wine server.)
    const std::wstring wide = base::Wide(text);
    DefWindowProcW(Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

void ListBox::Create(const ListBoxArgs& args) {
    DWORD style = WS_CHILD | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY |
                  Shown(args.visible);
    CreateSystemWindow("LISTBOX", style, WS_EX_CLIENTEDGE, ParentHandle(args.parent), args.bounds, "", args.id);
}

void ListBox::BeginUpdate() {
    // Calls may nest: only the outermost pair switches drawing off and on.
    if (updateDepth_++ == 0) SendMessageW(Handle(), WM_SETREDRAW, FALSE, 0);
}

void ListBox::EndUpdate() {
    // An EndUpdate without its BeginUpdate is ignored; counting it would move the depth off zero,
    // and the next BeginUpdate would leave drawing on.
    if (updateDepth_ == 0) return;
    if (--updateDepth_ == 0) {
        // The width goes in while drawing is still off, so a new scroll bar shows with the one
        // repaint below. Switching drawing on does not repaint the lines added meanwhile, hence
        // the invalidation.
        SendMessageW(Handle(), LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest_), 0);
        SendMessageW(Handle(), WM_SETREDRAW, TRUE, 0);
        InvalidateRect(Handle(), nullptr, TRUE);
    }
}

void ListBox::Clear() {
    SendMessageW(Handle(), LB_RESETCONTENT, 0, 0);
    // Inside an update the reset width reaches the control in EndUpdate.
    widest_ = 0;
    if (updateDepth_ == 0) SendMessageW(Handle(), LB_SETHORIZONTALEXTENT, 0, 0);
}

int ListBox::Add(const std::string& text) {
    const std::wstring wide = base::Wide(text);
    auto index = SendMessageW(Handle(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    if (index == LB_ERR || index == LB_ERRSPACE) throw std::runtime_error("Cannot add a line to the list");
    // Long paths scroll sideways instead of being cut off.
    SIZE extent{};
    {
        WindowDC dc(Handle());
        // A fresh device context holds the system font, so the list's own font is selected for
        // measuring. The block ends the selection before the context is released.
        SelectScope font(dc.Get(), reinterpret_cast<HGDIOBJ>(SendMessageW(Handle(), WM_GETFONT, 0, 0)));
        GetTextExtentPoint32W(dc.Get(), wide.c_str(), static_cast<int>(wide.size()), &extent);
    }
    // Keeps 8 pixels of room after the text, and grows only. With widest_ at 200, a line of 190
    // pixels needs 198 and changes nothing, while one of 195 raises it to 203.
    if (extent.cx + 8 > widest_) {
        widest_ = extent.cx + 8;
        // A scroll bar that appears repaints the list, so inside an update it waits for the end.
        if (updateDepth_ == 0) SendMessageW(Handle(), LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest_), 0);
    }
    return static_cast<int>(index);
}

int ListBox::Count() const { return static_cast<int>(SendMessageW(Handle(), LB_GETCOUNT, 0, 0)); }

std::string ListBox::Item(int index) const {
    if (index < 0 || index >= Count()) throw std::out_of_range("List index out of bounds");
    auto length = SendMessageW(Handle(), LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR) throw std::out_of_range("List index out of bounds");
    // LB_GETTEXT also writes a terminating null, which the reported length leaves out: "abc"
    // reports 3 and needs 4. The resize below cuts it off again.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    auto got = SendMessageW(Handle(), LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(got == LB_ERR ? 0 : static_cast<size_t>(got));
    return base::Utf8(text);
}

std::vector<std::string> ListBox::Items() const {
    std::vector<std::string> items;
    for (int i = 0, n = Count(); i < n; ++i) items.push_back(Item(i));
    return items;
}

void ProgressBar::Create(const ProgressBarArgs& args) {
    CreateSystemWindow("msctls_progress32", WS_CHILD | PBS_SMOOTH | Shown(args.visible), 0, ParentHandle(args.parent),
                       args.bounds, "", args.id);
    // Positions are percentages from here on.
    SendMessageW(Handle(), PBM_SETRANGE32, 0, 100);
}

int ProgressBar::Position() const { return static_cast<int>(SendMessageW(Handle(), PBM_GETPOS, 0, 0)); }
void ProgressBar::SetPosition(int position) { SendMessageW(Handle(), PBM_SETPOS, static_cast<WPARAM>(position), 0); }

void Image::Create(const ImageArgs& args) {
    CreateOwnWindow("UpdImage", WS_CHILD | Shown(args.visible), 0, ParentHandle(args.parent), args.bounds, "",
                    args.id);
}

void Image::SetPicture(Bitmap bitmap) {
    bitmap_ = std::move(bitmap);
    // A picture and an icon exclude each other. Paint looks at the icon first, so one left here
    // would hide the new bitmap.
    icon_ = nullptr;
    InvalidateRect(Handle(), nullptr, TRUE);
}

void Image::SetIcon(HICON icon) {
    bitmap_.Reset();
    // The handle is kept as given and never destroyed here; it must stay valid while it is shown.
    icon_ = icon;
    InvalidateRect(Handle(), nullptr, TRUE);
}

// An icon handle is shared, but a bitmap is duplicated because each image releases its own. An
// empty source empties this image too.
void Image::CopyPictureFrom(const Image& other) {
    if (other.icon_) {
        SetIcon(other.icon_);
    } else {
        SetPicture(CopyBitmap(other.bitmap_.Get()));
    }
}

LRESULT Image::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        Paint();
        return 0;
    }
    return Window::HandleMessage(message, wParam, lParam);
}

void Image::Paint() {
    // Opened before the early returns, because Windows repeats WM_PAINT until the update region is
    // validated, even if there is nothing to draw.
    PaintScope paint(Handle());
    RECT box{};
    GetClientRect(Handle(), &box);
    if (icon_) {
        DrawIconEx(paint.Dc(), 0, 0, icon_, box.right, box.bottom, 0, nullptr, DI_NORMAL);
        return;
    }
    BITMAP shape{};
    if (!bitmap_ || !GetObjectW(bitmap_.Get(), sizeof shape, &shape)) return;
    MemoryDC source(CreateCompatibleDC(paint.Dc()));
    SelectScope select(source.Get(), bitmap_.Get());
    SetStretchBltMode(paint.Dc(), HALFTONE);
    // Windows asks for the brush origin to be set again after HALFTONE is chosen, or the brush may
    // be misaligned.
    SetBrushOrgEx(paint.Dc(), 0, 0, nullptr);
    StretchBlt(paint.Dc(), 0, 0, box.right, box.bottom, source.Get(), 0, 0, shape.bmWidth, shape.bmHeight, SRCCOPY);
}

void Bevel::Create(const BevelArgs& args) {
    DWORD shape = args.shape == BevelShape::Frame            ? SS_ETCHEDFRAME
                  : args.shape == BevelShape::HorizontalLine ? SS_ETCHEDHORZ
                                                             : SS_ETCHEDVERT;
    CreateSystemWindow("STATIC", WS_CHILD | shape | Shown(args.visible), 0, ParentHandle(args.parent), args.bounds,
                       "", args.id);
}

void Notebook::Create(const NotebookArgs& args) {
    // WS_EX_CONTROLPARENT lets the Tab key reach the controls inside the pages.
    CreateOwnWindow("UpdNotebook", WS_CHILD | WS_CLIPSIBLINGS | Shown(args.visible), WS_EX_CONTROLPARENT,
                    ParentHandle(args.parent), args.bounds, "", args.id);
    // A page is made when it is first asked for: pages nobody has opened yet cost nothing
    // while the window comes up.
    pages_.clear();
    pages_.resize(static_cast<size_t>(args.pageCount));
    firstPageId_ = args.firstPageId;
    pageIndex_ = 0;
}

LRESULT Notebook::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Pages not made yet are skipped; Page gives them the current client size when it makes them.
    if (message == WM_SIZE)
        for (auto& page : pages_)
            if (page) page->SetBounds({0, 0, LOWORD(lParam), HIWORD(lParam)});
    return Window::HandleMessage(message, wParam, lParam);
}

Panel& Notebook::Page(int index) {
    if (index < 0 || index >= PageCount()) throw std::out_of_range("Notebook page index out of bounds");
    std::unique_ptr<Panel>& page = pages_[static_cast<size_t>(index)];
    if (!page) {
        page = std::make_unique<Panel>();
        const Rect design = DesignBounds();
        // Ids count up from firstPageId_: with 100, page 2 gets 102. A firstPageId_ of 0 gives
        // every page id 0. Only the current page starts visible.
        page->Create(*this, {0, 0, design.width, design.height}, firstPageId_ ? firstPageId_ + index : 0,
                     index == pageIndex_);
        // Scaled edges may round the notebook one pixel narrower than a page scaled alone.
        page->LeaveSizeToParent();
        page->SetBounds({0, 0, ClientWidth(), ClientHeight()});
    }
    return *page;
}

void Notebook::SetPageIndex(int index) {
    if (index == pageIndex_) return;
    // Throws for a bad index before anything has changed. A page first made here starts hidden, as
    // pageIndex_ still names the old one.
    Panel& next = Page(index);
    Panel& previous = Page(pageIndex_);
    HWND focus = GetFocus();
    // Worked out before the switch, while the focus still tells where the user was.
    bool focusOnPrevious = focus && (focus == previous.Handle() || IsChild(previous.Handle(), focus));
    next.Show();
    previous.Hide();
    pageIndex_ = index;
    // A hidden control cannot keep the keyboard: hand it to the first control of the form.
    if (focusOnPrevious) {
        // Searched after the old page is hidden, so that its controls are passed over.
        HWND root = GetAncestor(Handle(), GA_ROOT);
        if (HWND first = GetNextDlgTabItem(root, nullptr, FALSE)) ::SetFocus(first);
    }
    // Called last, so the handler already sees the new index and page; choosing the current page
    // again does not call it.
    if (onPageChanged) onPageChanged();
}

}  // namespace platform
