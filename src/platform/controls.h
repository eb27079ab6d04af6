#pragma once
// The controls a form is built of. Each has one Create taking a small struct: the parent
// (a form, a panel or a notebook page), the control id (unique on its form: the wizard
// and the end-to-end driver find controls by id), the bounds in the parent's client
// coordinates, and what else the control needs. Events are std::function members, raised
// by the control itself when its parent forwards the notification.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win_handles.h"
#include "platform/window.h"

namespace platform {

struct ButtonArgs {
    Window* parent = nullptr;
    int id = 0;
    Rect bounds{};
    std::string text{};  // "&" marks the hot key
    bool isDefault = false;  // Enter presses it (when no other push button has the focus)
    bool isCancel = false;   // Escape presses it
    bool visible = true;
};

class Button : public Window {
public:
    void Create(const ButtonArgs& args);
    // Raises onClick, as a click does.
    void Click();
    // true: the form's default button (Enter presses it) with the default frame, which the
    // form's previous default button loses; false: an ordinary push button again.
    void SetDefault(bool isDefault);
    std::function<void()> onClick;

protected:
    void OnCommand(int code) override;
};

struct EditArgs {
    Window* parent = nullptr;
    int id = 0;
    Rect bounds{};
    std::string text{};
    bool readOnly = false;
    bool visible = true;
};

class Edit : public Window {
public:
    void Create(const EditArgs& args);
    std::function<void()> onChange;

protected:
    void OnCommand(int code) override;
};

struct LabelArgs {
    Window* parent = nullptr;
    int id = 0;
    Rect bounds{};
    std::string text{};
    bool wordWrap = true;
    // With wordWrap: a word too long for a line is broken (SS_EDITCONTROL), as DrawText's
    // DT_EDITCONTROL measures it.
    bool breakLongWords = false;
    // "&" underlines the next character, "&&" shows one "&"; off shows the text as it is.
    bool hotKeys = false;
    bool visible = true;
};

// Static text.
class Label : public Window {
public:
    void Create(const LabelArgs& args);
    // Paints the text straight into the label's device context now: the same picture as
    // Repaint, without the round through the update region and WM_PAINT, at a fraction of
    // its cost. Under Wine the pixels reach the screen with the window's next paint round
    // or wait for messages. (A pending paint, if any, still comes later.)
    void PaintNow();
    // Sets the text without painting it (the label's own WM_SETTEXT paints or invalidates
    // it), for a caller that paints it once right after, with PaintNow or Repaint.
    // Visibility is untouched.
    void SetTextUnpainted(std::string_view text);
};

struct ListBoxArgs {
    Window* parent = nullptr;
    int id = 0;
    Rect bounds{};
    bool visible = true;
};

class ListBox : public Window {
public:
    void Create(const ListBoxArgs& args);
    // Between BeginUpdate and EndUpdate the list does not repaint (WM_SETREDRAW); the
    // outermost EndUpdate repaints it once. Calls nest.
    void BeginUpdate();
    void EndUpdate();
    void Clear();
    // Appends a line; returns its index.
    int Add(const std::string& text);
    int Count() const;
    // The line at index; throws std::out_of_range outside 0 .. Count() - 1.
    std::string Item(int index) const;
    std::vector<std::string> Items() const;

private:
    int updateDepth_ = 0;
    int widest_ = 0;
};

struct ProgressBarArgs {
    Window* parent = nullptr;
    int id = 0;
    Rect bounds{};
    bool visible = true;
};

// A progress bar with the range 0 to 100.
class ProgressBar : public Window {
public:
    void Create(const ProgressBarArgs& args);
    int Position() const;
    // Clamped to 0 .. 100 by the control.
    void SetPosition(int position);
};

struct ImageArgs {
    Window* parent = nullptr;
    int id = 0;
    Rect bounds{};
    bool visible = true;
};

// A picture box: shows its bitmap stretched into its bounds, or an icon drawn at its size.
class Image : public Window {
public:
    void Create(const ImageArgs& args);
    // Takes the bitmap over; an empty one clears the picture.
    void SetPicture(Bitmap bitmap);
    // Shows an icon (not owned; shared icons from LoadIcon live for the whole process).
    void SetIcon(HICON icon);
    // The same picture as other, as an own copy.
    void CopyPictureFrom(const Image& other);
    HBITMAP Picture() const { return bitmap_.Get(); }
    HICON IconPicture() const { return icon_; }
    bool HasPicture() const { return bitmap_ || icon_; }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    Bitmap bitmap_;
    HICON icon_ = nullptr;
};

enum class BevelShape { Frame, HorizontalLine, VerticalLine };

struct BevelArgs {
    Window* parent = nullptr;
    int id = 0;
    Rect bounds{};
    BevelShape shape = BevelShape::Frame;
    bool visible = true;
};

// An etched frame or line.
class Bevel : public Window {
public:
    void Create(const BevelArgs& args);
};

struct NotebookArgs {
    Window* parent = nullptr;
    int id = 0;
    Rect bounds{};
    int pageCount = 1;
    // Ids of the pages' panels: firstPageId, firstPageId + 1, ...; 0 gives no ids.
    int firstPageId = 0;
    bool visible = true;
};

// Pages that fill the notebook, one shown at a time. Controls of a page take the page as
// their parent. Setting PageIndex shows that page, hides the one before and then raises
// onPageChanged; setting the page already shown changes nothing and raises nothing.
class Notebook : public Window {
public:
    void Create(const NotebookArgs& args);
    Panel& Page(int index);
    int PageCount() const { return static_cast<int>(pages_.size()); }
    int PageIndex() const { return pageIndex_; }
    // Throws std::out_of_range for an index that names no page.
    void SetPageIndex(int index);
    std::function<void()> onPageChanged;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::vector<std::unique_ptr<Panel>> pages_;  // empty until first asked for
    int firstPageId_ = 0;
    int pageIndex_ = 0;
};

}  // namespace platform
