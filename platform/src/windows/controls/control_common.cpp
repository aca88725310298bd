// Shared parts of the control procedures.
#include "windows/controls/control_common.h"

#include <algorithm>

namespace tavo::controls {

// Gives the control procedures their common helpers for text, parent messages, colours, drawing
// and window queries. State kept between calls is limited to what a FontScope holds for its
// lifetime. The drawing helpers make their own pens and brushes, put back what they replaced in
// the context, and only then delete them. Messages to the parent are sent, not posted, so its
// handler has finished when the helper returns.
std::u16string TextOf(LPCWSTR text) {
  if (text == nullptr) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(text));
}

// The pointer lasts only while the string lives unchanged; a temporary is good until the end of
// the full expression.
LPCWSTR W(const std::u16string& s) { return reinterpret_cast<LPCWSTR>(s.c_str()); }

void NotifyCommand(HWND control, UINT code) {
  HWND parent = GetParent(control);
  if (parent == nullptr) return;
  auto id = static_cast<WORD>(GetDlgCtrlID(control));
  // Id in the low word, code in the high word: id 5 with code 1 gives 0x00010005. Ids are cut to
  // 16 bits.
  SendMessageW(parent, WM_COMMAND, static_cast<WPARAM>(id | (static_cast<DWORD>(code & 0xFFFF) << 16)),
               reinterpret_cast<LPARAM>(control));
}

// The header is filled in even without a parent, in which case the answer is 0.
LRESULT NotifyParent(HWND control, NMHDR* header, UINT code) {
  HWND parent = GetParent(control);
  header->hwndFrom = control;
  header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
  header->code = code;
  if (parent == nullptr) return 0;
  return SendMessageW(parent, WM_NOTIFY, static_cast<WPARAM>(header->idFrom), reinterpret_cast<LPARAM>(header));
}

HBRUSH ControlBrush(HWND control, HDC dc, UINT message, int fallbackColour) {
  HWND parent = GetParent(control);
  // Set before asking, so the parent starts from the defaults and may change them.
  SetTextColor(dc, GetSysColor(Enabled(control) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  SetBkColor(dc, GetSysColor(fallbackColour));
  HBRUSH brush = nullptr;
  if (parent != nullptr)
    brush = reinterpret_cast<HBRUSH>(
        SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
  // An answer that is not a brush handle counts as none. The colours are then set again, because
  // the parent may have changed them.
  if (brush == nullptr || GetObjectType(brush) != OBJ_BRUSH) {
    // A dialog procedure that answers nothing leaves the system's colours.
    SetTextColor(dc, GetSysColor(Enabled(control) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    SetBkColor(dc, GetSysColor(fallbackColour));
    // The system owns this brush and a parent keeps its own, so callers must not delete the
    // result.
    brush = GetSysColorBrush(fallbackColour);
  }
  return brush;
}

FontScope::FontScope(HDC dc, HFONT font) : dc_(dc) {
  old_ = SelectObject(dc, font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
}

// Must run before the context is deleted, which is why LineHeight holds its scope in an inner
// block.
FontScope::~FontScope() {
  if (old_ != nullptr) SelectObject(dc_, old_);
}

void FillColour(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH b = CreateSolidBrush(colour);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void FrameColour(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH b = CreateSolidBrush(colour);
  FrameRect(dc, &r, b);
  DeleteObject(b);
}

namespace {
// The last two strips overwrite the ends of the first two, so the top right and bottom left
// corners take the bottomRight colour.
void Edge(HDC dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
  FillColour(dc, RECT{r.left, r.top, r.right, r.top + 1}, topLeft);
  FillColour(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, topLeft);
  FillColour(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
  FillColour(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}
}  // namespace

void SunkenEdge(HDC dc, const RECT& r) {
  Edge(dc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
  // A second ring one pixel further in; content must therefore start two pixels from the border.
  Edge(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, GetSysColor(COLOR_3DDKSHADOW),
       GetSysColor(COLOR_3DLIGHT));
}

void RaisedEdge(HDC dc, const RECT& r, bool pressed) {
  if (pressed) {
    FrameColour(dc, r, GetSysColor(COLOR_3DDKSHADOW));
    FrameColour(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, GetSysColor(COLOR_BTNSHADOW));
    return;
  }
  Edge(dc, r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_3DDKSHADOW));
  Edge(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, GetSysColor(COLOR_3DLIGHT),
       GetSysColor(COLOR_BTNSHADOW));
}

void Label(HDC dc, const std::u16string& text, RECT r, UINT format, bool enabled) {
  int mode = SetBkMode(dc, TRANSPARENT);
  COLORREF old = GetTextColor(dc);
  if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  DrawTextW(dc, W(text), static_cast<int>(text.size()), &r, format);
  SetTextColor(dc, old);
  SetBkMode(dc, mode);
}

// In a 20 by 20 box at the origin the stroke runs from (4,10) to (8,15) and on to (17,4).
void CheckMark(HDC dc, const RECT& r, COLORREF colour) {
  // Two strokes, three pixels thick: down to the lowest point, then up.
  LONG w = r.right - r.left, h = r.bottom - r.top;
  LONG x0 = r.left + w / 5, y0 = r.top + h / 2;
  LONG x1 = r.left + w * 2 / 5, y1 = r.top + h * 3 / 4;
  LONG x2 = r.left + w * 4 / 5, y2 = r.top + h / 4;
  HPEN pen = CreatePen(PS_SOLID, 2, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  LineTo(dc, x2 + 1, y2 - 1);
  SelectObject(dc, old);
  DeleteObject(pen);
}

void Dot(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH b = CreateSolidBrush(colour);
  HGDIOBJ oldBrush = SelectObject(dc, b);
  // Without a pen Ellipse draws no outline in whatever pen the context held.
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  Ellipse(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(b);
}

void Arrow(HDC dc, const RECT& r, int direction, COLORREF colour) {
  LONG cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  // A quarter of the shorter side, but at least 2 so that small buttons still show a triangle. An
  // 18 by 18 box gives 4, and direction 1 then has its corners at (5,7), (13,7) and (9,12).
  LONG s = std::max<LONG>(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
  POINT p[3];
  switch (direction) {
    case 0: p[0] = {cx - s, cy + s / 2}, p[1] = {cx + s, cy + s / 2}, p[2] = {cx, cy - s / 2 - 1}; break;
    case 1: p[0] = {cx - s, cy - s / 2}, p[1] = {cx + s, cy - s / 2}, p[2] = {cx, cy + s / 2 + 1}; break;
    case 2: p[0] = {cx + s / 2, cy - s}, p[1] = {cx + s / 2, cy + s}, p[2] = {cx - s / 2 - 1, cy}; break;
    default: p[0] = {cx - s / 2, cy - s}, p[1] = {cx - s / 2, cy + s}, p[2] = {cx + s / 2 + 1, cy}; break;
  }
  HBRUSH b = CreateSolidBrush(colour);
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ oldBrush = SelectObject(dc, b), oldPen = SelectObject(dc, pen);
  Polygon(dc, p, 3);
  // The old objects go back first, as a pen or brush still selected in a context must not be
  // deleted.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(b);
}

LONG LineHeight(HWND, HFONT font) {
  // A memory context is enough to measure a font, so no window is needed; 16 stands if the metrics
  // cannot be read.
  HDC dc = CreateCompatibleDC(nullptr);
  LONG h = 16;
  {
    FontScope scope(dc, font);
    TEXTMETRICW tm{};
    if (GetTextMetricsW(dc, &tm)) h = tm.tmHeight;
  }
  DeleteDC(dc);
  return h;
}

bool Enabled(HWND window) { return IsWindowEnabled(window) != FALSE; }

LONG_PTR Style(HWND window) { return GetWindowLongPtrW(window, GWL_STYLE); }

POINT MousePoint(LPARAM lParam) {
  // Each half is sign-extended, so a point left of or above the client area stays negative: 0xFFFE
  // becomes -2, not 65534.
  return POINT{static_cast<SHORT>(lParam & 0xFFFF), static_cast<SHORT>((lParam >> 16) & 0xFFFF)};
}

}  // namespace tavo::controls
