// What every control procedure shares: its state kept by window handle
// from WM_NCCREATE to WM_NCDESTROY, the font it was given, notifications
// to its parent, the colours its parent chooses (WM_CTLCOLOR*), and the
// plain drawing of frames, faces and labels.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/commctrl.h"
#include "platform/wingdi.h"
#include "platform/winuser.h"

#ifndef HTCLIENT
#define HTTRANSPARENT (-1)
#define HTCLIENT 1
#endif
#ifndef WM_NCHITTEST
#define WM_NCHITTEST 0x0084
#endif

namespace tavo::controls {

std::u16string TextOf(LPCWSTR text);  // null: empty
LPCWSTR W(const std::u16string& s);

// Per-window state of one control class. Each control's procedure runs
// on its window's thread; the table itself is shared and locked.
template <class S>
class StateTable {
 public:
  S* Get(HWND window) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = states_.find(window);
    return it != states_.end() ? it->second.get() : nullptr;
  }
  S* Make(HWND window) {
    std::lock_guard<std::mutex> hold(lock_);
    auto& slot = states_[window];
    slot = std::make_unique<S>();
    return slot.get();
  }
  void Drop(HWND window) {
    std::unique_ptr<S> gone;
    std::lock_guard<std::mutex> hold(lock_);
    auto it = states_.find(window);
    if (it != states_.end()) {
      gone = std::move(it->second);
      states_.erase(it);
    }
  }

 private:
  std::mutex lock_;
  std::map<HWND, std::unique_ptr<S>> states_;
};

// WM_COMMAND to the parent: (id, code) and the control.
void NotifyCommand(HWND control, UINT code);
// WM_NOTIFY to the parent with the header filled in; the parent's answer.
LRESULT NotifyParent(HWND control, NMHDR* header, UINT code);

// The parent's brush for the control's background (WM_CTLCOLOR* with the
// context and the control); the fallback colour's brush when the parent
// gives none. The context's colours are those the parent set.
HBRUSH ControlBrush(HWND control, HDC dc, UINT message, int fallbackColour);

// WM_PAINT through BeginPaint/EndPaint and WM_PRINTCLIENT with the given
// context: both call paint(dc, client rectangle).
template <class F>
LRESULT Paint(HWND window, UINT message, WPARAM wParam, F paint) {
  RECT client{};
  GetClientRect(window, &client);
  if (message == WM_PRINTCLIENT) {
    paint(reinterpret_cast<HDC>(wParam), client);
    return 0;
  }
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(window, &ps);
  if (dc != nullptr) paint(dc, client);
  EndPaint(window, &ps);
  return 0;
}

// Selects the control's font (the system's when none was set) for the
// life of the object.
class FontScope {
 public:
  FontScope(HDC dc, HFONT font);
  ~FontScope();
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

void FillColour(HDC dc, const RECT& r, COLORREF colour);
// Two-pixel 3-D edges: sunken (fields, lists) and raised (buttons).
void SunkenEdge(HDC dc, const RECT& r);
void RaisedEdge(HDC dc, const RECT& r, bool pressed);
void FrameColour(HDC dc, const RECT& r, COLORREF colour);
// The label in the context's font: grey when disabled, '&' prefixes shown
// as underlines unless noPrefix.
void Label(HDC dc, const std::u16string& text, RECT r, UINT format, bool enabled);
// A check mark, a dot or a triangle in the colour, centred in r.
void CheckMark(HDC dc, const RECT& r, COLORREF colour);
void Dot(HDC dc, const RECT& r, COLORREF colour);
void Arrow(HDC dc, const RECT& r, int direction, COLORREF colour);  // 0 up, 1 down, 2 left, 3 right
// The text height of the control's font.
LONG LineHeight(HWND window, HFONT font);

bool Enabled(HWND window);
LONG_PTR Style(HWND window);
// Client-coordinate point of a mouse message.
POINT MousePoint(LPARAM lParam);

}  // namespace tavo::controls
