// The driver information dialog (see the header).
#include "driver/ui/pages/UI_DriverInfoDialog.h"

#include <cstring>
#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/ddd_Reader.h"
#include "driver/ui/UI_SheetExports.h"
#include "driver/ui/controls/UI_ControlKinds.h"
#include "driver/ui/framework/UI_Dispatch.h"
#include "driver/ui/pages/UI_PictureControl.h"
#include "platform/commctrl.h"
#include "platform/shellapi.h"
#include "platform/wingdi.h"
#include "platform/winmem.h"
#include "platform/winpaint.h"

namespace {

using Text = std::u16string;

// The character sets of the four East Asian interface languages.
constexpr BYTE kHangul = 129, kGb2312 = 134, kBig5 = 136;

// This control stays out of sight until the mouse and key combination tested in UI_InfoDlgProc
// reveals it.
constexpr INT kHidden = 3281;
constexpr INT kTitle = 1215;
constexpr INT kBlock = 1213;
// Compared for equality with the message's key flags, so it means exactly these four: 1 + 2 + 4 +
// 8 = 15. A middle button held as well gives another value and fails the test.
constexpr WPARAM kAllKeys = MK_LBUTTON | MK_RBUTTON | MK_SHIFT | MK_CONTROL;

// One pair of fonts for every information dialog of the process; the
// dialog runs on the sheet's thread.
HFONT g_titleFont = nullptr;
// Both fonts are made at the first paint and deleted and set to null on destroy, so a later dialog
// makes its own.
HFONT g_textFont = nullptr;

// The caller owns the result and releases it with GlobalFree; null when the allocation fails.
// Sizes are in bytes and include the terminator: two characters need (2 + 1) * 2 = 6.
LPWSTR Copy(const Text& t) {
  auto* out = static_cast<LPWSTR>(GlobalAlloc(GPTR, (t.size() + 1) * 2));
  if (out) std::memcpy(out, t.c_str(), (t.size() + 1) * 2);
  return out;
}

// Reads a database string into *out and gives the reader's buffer back. On false, *out keeps its
// old value, and a null database counts as a missing key, so callers need no test of their own.
bool Key(DddDatabase* db, WORD key, Text* out) {
  LPWSTR t = nullptr;
  if (!db || ddd_ReadKeyString(&db->model, key, 0, &t) != DDD_OK || !t) return false;
  *out = reinterpret_cast<const char16_t*>(t);
  ddd_FreeMemory(t);
  return true;
}

// a * b / c rounded half away from zero, as the system's MulDiv.
INT MulDivRound(INT a, INT b, INT c) {
  // The product is formed in 64 bits so that it cannot overflow. Division cuts toward zero, so
  // half of c is added first: 9 points at 100 dots per inch give 900, and (900 + 36) / 72 = 13 for
  // the exact 12.5. c must be positive.
  const LONGLONG p = static_cast<LONGLONG>(a) * b;
  return static_cast<INT>((p >= 0 ? p + c / 2 : p - c / 2) / c);
}

// The template's font, made larger or smaller; a face and size of the
// resource file replace the built-in ones when they load.
HFONT MakeFont(HWND dialog, HDC dc, INT points, LONG weight, UINT faceId, UINT sizeId) {
  LOGFONTW f{};
  f.lfHeight = 12;
  f.lfWeight = 400;
  std::memcpy(f.lfFaceName, u"Arial", 12);
  LOGFONTW own{};
  HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  if (dialogFont && GetObjectW(dialogFont, sizeof own, &own)) {
    const BYTE c = own.lfCharSet;
    // For these four the character set stays 0 from the initialiser, as it does when the dialog
    // has no font; any other set is taken over from the dialog's font.
    if (c != SHIFTJIS_CHARSET && c != kHangul && c != kGb2312 && c != kBig5)
      f.lfCharSet = c;
  }
  WCHAR face[LF_FACESIZE] = {}, size[16] = {};
  if (res_LoadString(faceId, face, LF_FACESIZE) > 0) std::memcpy(f.lfFaceName, face, sizeof face);
  if (res_LoadString(sizeId, size, 16) > 0) {
    INT n = 0;
    // Reads leading digits only: "12pt" gives 12, while a text that starts with another character
    // gives 0 and leaves the built-in size in force.
    for (const WCHAR* p = size; *p >= u'0' && *p <= u'9'; ++p) n = n * 10 + (*p - u'0');
    if (n > 0) points = n;
  }
  f.lfWeight = weight;
  // A negative height asks for the character height rather than the cell height. 18 points at 96
  // dots per inch become -24.
  f.lfHeight = -MulDivRound(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
  return CreateFontIndirectW(&f);
}

DddDatabase* DatabaseOf(HWND dialog) {
  UI_SheetState* s = UI_GetState(dialog);
  return s ? s->db : nullptr;
}

// Fonts and texts are set here rather than at creation, because MakeFont needs a device context
// for the resolution. The fonts are made once, but the texts are set again at each paint. Messages
// other than WM_PAINT go straight to the framework's paint slot.
INT_PTR InfoPaint(HWND d, UINT m, WPARAM w, LPARAM l, INT index, UI_SlotCall* call) {
  if (m != WM_PAINT) return UI_SlotPaint(d, m, w, l, index, call);
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(d, &ps);
  DddDatabase* db = DatabaseOf(d);
  if (!g_titleFont) g_titleFont = MakeFont(d, dc, 18, 700, 5182, 5183);
  if (g_titleFont) {
    SendDlgItemMessageW(d, kTitle, WM_SETFONT, reinterpret_cast<WPARAM>(g_titleFont), FALSE);
    Text title;
    // When key 38 cannot be read, the control keeps the text it already has.
    if (Key(db, 38, &title)) SetDlgItemTextW(d, kTitle, reinterpret_cast<LPCWSTR>(title.c_str()));
  }
  if (!g_textFont) g_textFont = MakeFont(d, dc, 9, 400, 5185, 5186);
  if (g_textFont) {
    UI_SheetState* s = UI_GetState(d);
    const BOOL recognised =
        s && UI_DetectCaller(d, s->printerName, s->callerMode) != 0 ? TRUE : FALSE;
    // The block is a new allocation on each paint, so it is freed as soon as the control has been
    // given the text. Null leaves the control's font and text alone.
    if (LPWSTR block = UI_InfoTextBlock(db, recognised)) {
      SendDlgItemMessageW(d, kBlock, WM_SETFONT, reinterpret_cast<WPARAM>(g_textFont), FALSE);
      SetDlgItemTextW(d, kBlock, block);
      GlobalFree(block);
    }
  }
  EndPaint(d, &ps);
  return UI_SlotPaint(d, m, w, l, index, call);
}

INT_PTR InfoDestroy(HWND d, UINT m, WPARAM w, LPARAM l, INT, UI_SlotCall*) {
  if (m != WM_DESTROY) return 0;
  if (g_titleFont) DeleteObject(g_titleFont);
  if (g_textFont) DeleteObject(g_textFont);
  // Nulling the handles is what makes InfoPaint create fonts again; otherwise the next dialog
  // would use deleted ones.
  g_titleFont = g_textFont = nullptr;
  (void)d;
  (void)w;
  (void)l;
  return 0;
}

INT InfoNoteHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* data) {
  if (m == WM_NOTIFY && UI_NotifyCode(m, l) == static_cast<UINT>(PSN_SETACTIVE)) {
    WCHAR note[128] = {};
    res_LoadString(UI_IDS_INFO_NOTE, note, 128);
    SetDlgItemTextW(UI_CtxGetHwnd(c), e->controlId, note);
  }
  // The entry names this handler in place of the control kind's own, so every message is passed
  // on, including the one handled above.
  UI_ControlHandler chain = UI_CtxGetDefaultHandler(c);
  return chain ? chain(c, m, w, l, e, data) : 0;
}

// The button opens the location of database key 29.
INT WebButtonHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM, const UI_ControlEntry*, const void*) {
  if (m != WM_COMMAND || HIWORD(w) != BN_CLICKED) return 0;
  Text target;
  if (Key(UI_CtxGetDriverData(c), 29, &target) && !target.empty())
    ShellExecuteW(UI_CtxGetHwnd(c), u"open", reinterpret_cast<LPCWSTR>(target.c_str()), nullptr, nullptr, SW_SHOW);
  return 0;
}

constexpr UI_OptionBinding k36877[] = {{36877, 3}};
constexpr UI_HelpPair kHelp[] = {{1353, 9154}, {0, 0}};
const UI_ControlEntry kControls[] = {
    {1761, 0, nullptr, UI_KIND_STATIC, InfoNoteHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1353, 1, k36877, UI_KIND_BUTTON, WebButtonHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1217, 0, nullptr, 0, UI_PictureControlHandler, nullptr, UI_NONE, UI_NONE, nullptr},
};

}  // namespace

// The 3 equals the number of entries in kControls; an added or removed entry changes both.
const UI_DialogDesc UI_InfoDesc{kControls, 3, 0, kHelp, nullptr};

DWORD UI_InfoVersionValue(DWORD version) {
  // 0x02051234 has 2 and 5 on top and gives 0x1234 = 4660; 0x03010002 does not and comes back
  // whole.
  return (version >> 24) == 2 && ((version >> 16) & 0xFF) == 5 ? (version & 0xFFFF) : version;
}

LPWSTR UI_InfoVersionText(DddDatabase* db) {
  DddRecord* header = nullptr;
  if (!db || ddd_ReadHeader(&db->model, &header) != DDD_OK || !header) return nullptr;
  const DWORD version = UI_InfoVersionValue(header->u.header.formatVersion);
  // Only the number is needed from the header, so the record is released before the next step that
  // can return early.
  ddd_FreeRecord(&header, -1);
  WCHAR format[128] = {}, text[256] = {};
  if (res_LoadString(UI_IDS_INFO_VERSION, format, 128) == 0) return nullptr;
  fmt_FormatMessage(text, 256, format, 2, 5, 4, 0, static_cast<INT>(version));
  return Copy(reinterpret_cast<const char16_t*>(text));
}

LPWSTR UI_InfoTextBlock(DddDatabase* db, BOOL recognisedCaller) {
  Text first, last;
  WCHAR note[127] = {};
  LPWSTR version = UI_InfoVersionText(db);
  // The tests run left to right and stop at the first failure, so the keys and the string are not
  // read once the version text is missing.
  const bool ok = version && Key(db, 31, &first) && Key(db, 32, &last) &&
                  res_LoadString(UI_IDS_INFO_COPYRIGHT, note, 127) > 0;
  Text v = version ? reinterpret_cast<const char16_t*>(version) : u"";
  // The text was copied into v above, so the buffer can go before the early return and both ways
  // out release it.
  if (version) GlobalFree(version);
  if (!ok) return nullptr;
  if (!recognisedCaller) v += u".";
  return Copy(first + u" " + v + u"\n" + reinterpret_cast<const char16_t*>(note) + u"\n\n" + last);
}

INT_PTR CALLBACK UI_InfoDlgProc(HWND d, UINT m, WPARAM w, LPARAM l) {
  HWND hidden = GetDlgItem(d, kHidden);
  if (m == WM_INITDIALOG && hidden) {
    // Clearing the style bit during WM_INITDIALOG hides the control before the dialog is first
    // shown.
    SetWindowLongPtrW(hidden, GWL_STYLE, GetWindowLongPtrW(hidden, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VISIBLE));
  } else if (m == WM_LBUTTONDBLCLK && w == kAllKeys && hidden) {
    // The coordinates are signed 16-bit values: 65535 must read as -1. They are then turned into
    // screen coordinates, because GetWindowRect reports the control's rectangle in those.
    POINT p{static_cast<SHORT>(LOWORD(l)), static_cast<SHORT>(HIWORD(l))};
    ClientToScreen(d, &p);
    RECT r{};
    GetWindowRect(hidden, &r);
    if (PtInRect(&r, p)) {
      SetWindowLongPtrW(hidden, GWL_STYLE, GetWindowLongPtrW(hidden, GWL_STYLE) | WS_VISIBLE);
      // Setting the style bit alone paints nothing, so the control is erased and drawn at once
      // here.
      RedrawWindow(hidden, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    }
  }
  UI_SlotHandler h = nullptr;
  INT slot = 0;
  // FALSE leaves an unmapped message to the system's own dialog handling. The reveal above does
  // not consume its message, which still takes this path.
  if (!UI_MapMessageToSlot(m, w, l, UI_DLGKIND_MODAL, &h, &slot)) return FALSE;
  UI_OverrideSlot(InfoPaint, UI_SLOT_PAINT, &h, slot);
  UI_OverrideSlot(InfoDestroy, UI_SLOT_DESTROY, &h, slot);
  return UI_DispatchMessage(d, m, w, l, 8, UI_DLGKIND_MODAL, h);
}
