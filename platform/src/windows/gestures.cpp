// Gestures of a person for tests: each sends what the control would send
// (or asks the control itself through its own messages), nothing more.
#include <string>

#include "platform/tavo_sim_window.h"
#include "platform/winerror.h"
#include "platform/winsync.h"
#include "windows/window_internal.h"

namespace {

// Control messages and notifications (values of the control classes).
constexpr UINT kBmGetCheck = 0x00F0;
constexpr UINT kBmClick = 0x00F5;
constexpr UINT kEmSetSel = 0x00B1;
constexpr UINT kLbSetCurSel = 0x0186;
constexpr UINT kLbGetCurSel = 0x0188;
constexpr UINT kCbSetCurSel = 0x014E;
constexpr WORD kLbnSelChange = 1;
constexpr WORD kLbnDblClk = 2;
constexpr WORD kCbnSelChange = 1;
constexpr WORD kCbnDropDown = 7;
constexpr WORD kCbnCloseUp = 8;
constexpr WORD kCbnSelEndOk = 9;
constexpr UINT kUdmGetRange32 = WM_USER + 112;
constexpr UINT kUdmSetPos32 = WM_USER + 113;
constexpr UINT kUdmGetPos32 = WM_USER + 114;
// Notification codes are negative numbers held in the unsigned code field of NMHDR; -722 becomes
// 0xFFFFFD2E. The tab codes below are converted the same way.
constexpr UINT kUdnDeltaPos = static_cast<UINT>(-722);
constexpr DWORD kUdsHorz = 0x0040;
constexpr UINT kTbmSetPos = WM_USER + 5;
constexpr DWORD kTbsVert = 0x0002;
constexpr WORD kSbThumbPosition = 4;
constexpr WORD kSbThumbTrack = 5;
constexpr WORD kSbEndScroll = 8;
constexpr UINT kTcnSelChanging = static_cast<UINT>(-552);
constexpr UINT kTcnSelChange = static_cast<UINT>(-551);

// The header has to come first: Notify passes on a pointer to hdr, and the receiver casts it back
// to reach iPos and iDelta.
struct NmUpDown {
  NMHDR hdr;
  int iPos;
  int iDelta;
};

// Upper-cases a to z so the comparison ignores case, as window class names do. A failed lookup
// gives an empty text, and names are cut to what the 64-character buffer holds.
std::u16string className(HWND w) {
  WCHAR b[64];
  const int n = GetClassNameW(w, b, 64);
  std::u16string s(b, b + n);
  for (auto& c : s) c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
  return s;
}

// Sent, not posted, so the parent has finished handling the notification when this returns.
void command(HWND control, WORD code) {
  SendMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code),
               reinterpret_cast<LPARAM>(control));
}

// A person's click puts the focus on what takes it.
void focus(HWND control) {
  // A control that already has the focus is skipped, so a repeated gesture causes no further focus
  // messages.
  if (GetFocus() != control && IsWindowEnabled(control)) SetFocus(control);
}

}  // namespace

extern "C" {

// The button gets the click message and notifies its parent itself, so no WM_COMMAND is sent from
// here. The focus moves first, as with a real click, so the control that loses it can react before
// the click.
BOOL tavo_sim_Click(HWND control) {
  if (!tavo::win::FindOrFail(control)) return FALSE;
  focus(control);
  SendMessageW(control, kBmClick, 0, 0);
  return TRUE;
}

BOOL tavo_sim_ClickId(HWND dialog, int id) {
  HWND c = GetDlgItem(dialog, id);
  return c ? tavo_sim_Click(c) : FALSE;
}

// Clicks until the box shows the wanted state, at most three times, enough to go round a
// three-state box. From 0 to 2 in a 0, 1, 2 cycle it reads 0 and clicks, reads 1 and clicks, then
// reads 2 and returns TRUE. A state the box never reaches gives FALSE, with the clicks already
// made.
BOOL tavo_sim_Check(HWND control, UINT state) {
  if (!tavo::win::FindOrFail(control)) return FALSE;
  for (int i = 0; i < 3; ++i) {
    if (static_cast<UINT>(SendMessageW(control, kBmGetCheck, 0, 0)) == state) return TRUE;
    tavo_sim_Click(control);
  }
  return static_cast<UINT>(SendMessageW(control, kBmGetCheck, 0, 0)) == state;
}

BOOL tavo_sim_PickItem(HWND control, int index) {
  if (!tavo::win::FindOrFail(control)) return FALSE;
  focus(control);
  if (className(control) == u"COMBOBOX") {
    command(control, kCbnDropDown);
    // Setting the selection by message does not make the control notify its parent, so the
    // notifications are sent here by hand. If the returned index differs, the list is still
    // reported as closed, to pair with the drop-down already sent.
    if (SendMessageW(control, kCbSetCurSel, static_cast<WPARAM>(index), 0) != index) {
      command(control, kCbnCloseUp);
      return FALSE;
    }
    command(control, kCbnSelChange);
    command(control, kCbnSelEndOk);
    command(control, kCbnCloseUp);
    return TRUE;
  }
  if (SendMessageW(control, kLbSetCurSel, static_cast<WPARAM>(index), 0) != index) return FALSE;
  command(control, kLbnSelChange);
  return TRUE;
}

BOOL tavo_sim_DoubleClickItem(HWND list, int index) {
  if (!tavo::win::FindOrFail(list)) return FALSE;
  focus(list);
  // Has to be read before the selection is set. A double click on the item already selected then
  // sends only the double-click notification, without a selection change.
  const bool changed = SendMessageW(list, kLbGetCurSel, 0, 0) != index;
  if (SendMessageW(list, kLbSetCurSel, static_cast<WPARAM>(index), 0) != index) return FALSE;
  if (changed) command(list, kLbnSelChange);
  command(list, kLbnDblClk);
  return TRUE;
}

BOOL tavo_sim_Type(HWND edit, LPCWSTR text, BOOL append) {
  if (!tavo::win::FindOrFail(edit)) return FALSE;
  focus(edit);
  // Without append the whole text is selected, so the first character typed replaces it.
  if (append)
    SendMessageW(edit, kEmSetSel, static_cast<WPARAM>(-1), -1);
  else
    SendMessageW(edit, kEmSetSel, 0, -1);
  if (!text || !*text) {
    // There is no character to replace the selection, so a backspace deletes it and the edit ends
    // up empty. With append and no text nothing is sent.
    if (!append) SendMessageW(edit, WM_CHAR, VK_BACK, 1);
    return TRUE;
  }
  // Each UTF-16 unit goes as its own WM_CHAR, so a character outside the basic plane arrives as
  // two messages.
  for (const WCHAR* c = text; *c; ++c) SendMessageW(edit, WM_CHAR, *c, 1);
  return TRUE;
}

BOOL tavo_sim_Key(HWND window, UINT vk) {
  if (!tavo::win::FindOrFail(window)) return FALSE;
  // Through the loop's dialog navigation, as a queued key would go.
  HWND dialog = window;
  // Climbs from the control through its parents and stops at the first window without WS_CHILD, or
  // at one with no parent.
  for (HWND up = GetParent(dialog); up && (GetWindowLongW(dialog, GWL_STYLE) & WS_CHILD); up = GetParent(dialog))
    dialog = up;
  MSG m{window, WM_KEYDOWN, vk, 1, GetTickCount(), {0, 0}};
  // On TRUE, IsDialogMessageW has already acted on the key or dispatched it; doing it again here
  // would press the key twice.
  if (!IsDialogMessageW(dialog, &m)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  // TranslateMessage posts WM_CHAR instead of sending it. The loop takes those out now, so the
  // character is handled before the key goes up and nothing is left in the queue for later.
  MSG pending;
  while (PeekMessageW(&pending, window, WM_CHAR, WM_CHAR, PM_REMOVE)) DispatchMessageW(&pending);
  MSG up{window, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001), GetTickCount(), {0, 0}};
  // The key may have closed the window, as Escape can in a dialog.
  if (IsWindow(window)) DispatchMessageW(&up);
  return TRUE;
}

// Each step asks the parent through the delta notification, then sets the position, then reports
// the scroll. With steps 0 the loop does not run and only the end-of-scroll message goes out.
BOOL tavo_sim_Spin(HWND updown, int steps) {
  if (!tavo::win::FindOrFail(updown)) return FALSE;
  const bool horz = (GetWindowLongW(updown, GWL_STYLE) & kUdsHorz) != 0;
  const UINT scroll = horz ? WM_HSCROLL : WM_VSCROLL;
  HWND parent = GetParent(updown);
  int lo = 0, hi = 0;
  SendMessageW(updown, kUdmGetRange32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
  const int dir = steps >= 0 ? 1 : -1;
  int pos = static_cast<int>(SendMessageW(updown, kUdmGetPos32, 0, 0));
  for (int i = 0; i != steps; i += dir) {
    // A range given high to low counts the other way.
    const int delta = lo <= hi ? dir : -dir;
    NmUpDown nm{};
    nm.iPos = pos;
    nm.iDelta = delta;
    // A nonzero answer refuses this step; it still counts towards steps, so the loop ends. The
    // parent may also change iDelta, which is why next is built from nm and not from delta.
    if (tavo::win::Notify(updown, kUdnDeltaPos, &nm.hdr)) continue;
    int next = pos + nm.iDelta;
    // For a range from 100 down to 0, lo is 100 and hi is 0, so the limits swap to 0 and 100. A
    // step up from 0 has delta -1, gives -1, and is brought back to 0.
    const int mn = lo <= hi ? lo : hi, mx = lo <= hi ? hi : lo;
    next = next < mn ? mn : next > mx ? mx : next;
    SendMessageW(updown, kUdmSetPos32, 0, next);
    // Read back from the control, so the next step and the message to the parent use what it
    // really accepted.
    pos = static_cast<int>(SendMessageW(updown, kUdmGetPos32, 0, 0));
    SendMessageW(parent, scroll, MAKEWPARAM(kSbThumbPosition, static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(updown));
  }
  SendMessageW(parent, scroll, MAKEWPARAM(kSbEndScroll, static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(updown));
  return TRUE;
}

// The position is set first, so a parent that asks the trackbar during the messages gets the new
// value. Only 16 bits fit in the message itself: 70000 would arrive there as 4464.
BOOL tavo_sim_DragBar(HWND trackbar, int position) {
  if (!tavo::win::FindOrFail(trackbar)) return FALSE;
  focus(trackbar);
  const UINT scroll = (GetWindowLongW(trackbar, GWL_STYLE) & kTbsVert) ? WM_VSCROLL : WM_HSCROLL;
  HWND parent = GetParent(trackbar);
  SendMessageW(trackbar, kTbmSetPos, TRUE, position);
  const auto lp = reinterpret_cast<LPARAM>(trackbar);
  SendMessageW(parent, scroll, MAKEWPARAM(kSbThumbTrack, static_cast<WORD>(position)), lp);
  SendMessageW(parent, scroll, MAKEWPARAM(kSbThumbPosition, static_cast<WORD>(position)), lp);
  SendMessageW(parent, scroll, MAKEWPARAM(kSbEndScroll, 0), lp);
  return TRUE;
}

// Goes the way of the system menu: the default procedure turns SC_CLOSE into WM_CLOSE, which the
// window may handle or refuse. TRUE therefore says only that the request was sent, not that the
// window is gone.
BOOL tavo_sim_Close(HWND window) {
  if (!tavo::win::FindOrFail(window)) return FALSE;
  SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  return TRUE;
}

}  // extern "C"

namespace tavo::win {
// The tab control's notifications as the sheet's tab control sends them.
bool SendTabNotifications(HWND sheet, HWND tab, int tabId, bool* refused) {
  // With no tab control the sheet itself stands as the sender. A nonzero answer to this
  // notification is reported in *refused; the return value is true either way.
  NMHDR h{tab ? tab : sheet, static_cast<UINT_PTR>(tabId), kTcnSelChanging};
  *refused = SendMessageW(sheet, WM_NOTIFY, static_cast<WPARAM>(tabId), reinterpret_cast<LPARAM>(&h)) != 0;
  return true;
}
// Announces the change after it has happened, so the answer is ignored.
void SendTabChanged(HWND sheet, HWND tab, int tabId) {
  NMHDR h{tab ? tab : sheet, static_cast<UINT_PTR>(tabId), kTcnSelChange};
  SendMessageW(sheet, WM_NOTIFY, static_cast<WPARAM>(tabId), reinterpret_cast<LPARAM>(&h));
}
}  // namespace tavo::win
