// The colour density levels page.
#include "driver/ui/pages/UI_DensityPage.h"

#include "driver/ui/framework/UI_Dispatch.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "driver/ui/pages/UI_DevTabHelpers.h"
#include "platform/wingdi.h"

using namespace ui_devtabs;

namespace {

// Shows and edits the density levels of one colour channel at a time. UI_DensityDlgProc maps a
// window message to a slot handler and dispatches it through kControls. On activation or refresh
// DensityBindingHandler points each level control at the setting of the channel chosen in 391,
// then lets the default handler run. DensityLevelsPainter redraws the cells from the same
// settings, so the picture and the controls agree as long as kSettings and the kRow tables keep
// one channel order.
constexpr WORD kOn = 1315, kChannel = 391;
constexpr INT kCheck = 1227, kPicture = 2607;

// Level settings by channel and row, and their cells' colours (light to dark).
constexpr WORD kSettings[4][3] = {{401, 402, 403}, {392, 393, 394}, {395, 396, 397}, {398, 399, 400}};
// COLORREF holds blue in the high byte and red in the low one, so 0xFFFF00 is cyan and 0x00FFFF is
// yellow. The channel order must match kSettings.
constexpr DWORD kColours[4][3] = {{0x787878, 0x464646, 0x000000},
                                  {0xF9F9A4, 0xFFFF00, 0xCDCD30},
                                  {0xF9A4F9, 0xFF00FF, 0xCD1ECD},
                                  {0xA4F9F9, 0x00FFFF, 0x30CDCD}};
// The cell placeholders of each row, in the order of the row's bits.
constexpr INT kCells[3][7] = {{1242, 1241, 1240, 1239, 1238, 1237, 1236},
                              {1249, 1248, 1247, 1246, 1245, 1244, 1243},
                              {1256, 1255, 1254, 1253, 1252, 1251, 1250}};

// Rebinds one of the controls 2600-2605 when the channel may have changed. The channel value is
// used directly as the binding index: channel 2 in a kRow1 control selects setting 396. A failed
// read returns 1 before any rebinding.
INT DensityBindingHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  if (IsRefreshOccasion(m, l)) {
    LONG on = 0, channel = 0;
    if (!Read(c, kOn, &on) || !Read(c, kChannel, &channel)) return 1;
    if (channel >= 0 && channel < e->bindingCount && UI_CtlSetCurrentIndex(c->dialog, e, channel)) {
      SHORT state = 0;
      DWORD detail = 0;
      // The level setting takes over the display state of the channel setting, so both are shown,
      // disabled or hidden together.
      if (UI_GetOptionDisplayState(c->dialog, kChannel, &state, &detail))
        UI_SetOptionDisplayState(c->dialog, e->bindings[channel].option, state);
    }
  }
  // The default handler must come last, because it works on the binding made current above.
  return Chain(c, m, w, l, e, d);
}

// Draws the three rows into dc over the picture control's client rectangle.
void DrawLevels(HWND dialog, HWND picture, HDC dc, bool active, LONG channel, const UI_MsgContext* c) {
  // Everything is drawn into a memory bitmap and copied once at the end, so no half-drawn cells
  // appear on screen.
  RECT client{};
  GetClientRect(picture, &client);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
  HGDIOBJ old = SelectObject(memory, bitmap);
  HBRUSH black = CreateSolidBrush(0x000000), white = CreateSolidBrush(0xFFFFFF);
  FillRect(memory, &client, black);
  // White inset by one pixel leaves the black fill visible as a frame; the cells below get their
  // border the same way.
  RECT inside{1, 1, client.right - 1, client.bottom - 1};
  FillRect(memory, &inside, white);
  for (INT row = 0; row < 3; ++row) {
    LONG mask = 0;
    // When inactive, the setting is not read and the level is 0, which leaves all cells of the row
    // white. With channel 1, row 1 and mask 0x400, bit 10 gives level 3, so three cells are
    // filled.
    INT level = active && Read(c, kSettings[channel][row], &mask) ? UI_DensityLevelOf(static_cast<DWORD>(mask), row) : 0;
    HBRUSH colour = CreateSolidBrush(kColours[channel][row]);
    for (INT k = 0; k < 7; ++k) {
      // The placeholder controls only supply the cell positions; a missing one is skipped.
      HWND cell = GetDlgItem(dialog, kCells[row][k]);
      if (!cell) continue;
      RECT r{};
      GetWindowRect(cell, &r);
      POINT a{r.left, r.top}, b{r.right, r.bottom};
      // The corners go from screen to picture coordinates, since the drawing surface is the
      // picture's client area.
      ScreenToClient(picture, &a);
      ScreenToClient(picture, &b);
      RECT cellRect{a.x, a.y, b.x, b.y};
      FillRect(memory, &cellRect, black);
      RECT in{a.x + 1, a.y + 1, b.x - 1, b.y - 1};
      FillRect(memory, &in, active && k < level ? colour : white);
    }
    DeleteObject(colour);
  }
  BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  // The bitmap has to leave the memory DC before it is deleted, as GDI does not delete a selected
  // bitmap.
  SelectObject(memory, old);
  DeleteObject(black);
  DeleteObject(white);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

INT DensityLevelsPainter(UI_MsgContext* c, UINT m, WPARAM, LPARAM l, const UI_ControlEntry*, const void*) {
  const auto* item = m == WM_DRAWITEM ? reinterpret_cast<const DRAWITEMSTRUCT*>(l) : nullptr;
  if (m != WM_PAINT && !item && !IsRefreshOccasion(m, l)) return 0;
  HWND check = GetDlgItem(c->dialog, kCheck);
  bool checkEnabled = check && IsWindowEnabled(check);
  LONG on = 0, channel = 0;
  // A disabled or missing check box skips the reads, so `on` stays 0 and the picture is drawn
  // inactive.
  if (checkEnabled && (!Read(c, kOn, &on) || !Read(c, kChannel, &channel))) return 1;
  // DrawLevels indexes kSettings and kColours with the channel unchecked, so it is brought into
  // 0-3 here.
  if (channel < 0 || channel > 3) channel = 0;
  bool active = checkEnabled && on != 0 && UI_CtxGetEditable(c);
  HWND picture = GetDlgItem(c->dialog, kPicture);
  if (!picture) return 0;
  // An owner-draw request brings its own DC and is reported as handled; the other occasions borrow
  // the picture's DC and must release it.
  if (item) {
    DrawLevels(c->dialog, picture, item->hDC, active, channel, c);
    return 1;
  }
  HDC dc = GetDC(picture);
  DrawLevels(c->dialog, picture, dc, active, channel, c);
  ReleaseDC(picture, dc);
  return 0;
}

constexpr BYTE kKeepEnabled = UI_CTLF_READONLY_ENABLED;
constexpr UI_OptionBinding kOnBinding[] = {{kOn, 3}};
constexpr UI_OptionBinding kChannelBinding[] = {{kChannel, 3}};
// Each row table lists channels 0 to 3 in the order of kSettings, because the channel is the
// index.
constexpr UI_OptionBinding kRow0[] = {{401, 3}, {392, 3}, {395, 3}, {398, 3}};
constexpr UI_OptionBinding kRow1[] = {{402, 3}, {393, 3}, {396, 3}, {399, 3}};
constexpr UI_OptionBinding kRow2[] = {{403, 3}, {394, 3}, {397, 3}, {400, 3}};

// Controls 2600-2602 and 2603-2605 share the same three row tables, so both groups follow one
// setting per row.
constexpr UI_ControlEntry kControls[] = {
    {kCheck, 1, kOnBinding, 7, nullptr, nullptr, 1227, 9000, nullptr},
    {1228, 1, kChannelBinding, 2, nullptr, nullptr, 2606, 9001, nullptr},
    {2600, 4, kRow0, 4, DensityBindingHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {2601, 4, kRow1, 4, DensityBindingHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {2602, 4, kRow2, 4, DensityBindingHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {2603, 4, kRow0, 9, DensityBindingHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {2604, 4, kRow1, 9, DensityBindingHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {2605, 4, kRow2, 9, DensityBindingHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {kPicture, 0, nullptr, 3, DensityLevelsPainter, nullptr, UI_NONE, UI_NONE, &kKeepEnabled},
    {1260, 1, kChannelBinding, 10, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1261, 1, kChannelBinding, 10, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1262, 1, kChannelBinding, 10, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
};
constexpr UI_HelpPair kHelp[] = {
    {1227, 0}, {1228, 0}, {1229, 0}, {1230, 0}, {1231, 0}, {1232, 0}, {1233, 0}, {1234, 0}, {1235, 0},
    {1236, 0}, {1237, 0}, {1238, 0}, {1239, 0}, {1240, 0}, {1241, 0}, {1242, 0}, {1260, 0}, {2600, 0},
    {2603, 0}, {1243, 0}, {1244, 0}, {1245, 0}, {1246, 0}, {1247, 0}, {1248, 0}, {1249, 0}, {1261, 0},
    {2601, 0}, {2604, 0}, {1250, 0}, {1251, 0}, {1252, 0}, {1253, 0}, {1254, 0}, {1255, 0}, {1256, 0},
    {1262, 0}, {2602, 0}, {2605, 0}, {1090, 0}, {0, 0}};
}  // namespace

// The 12 must equal the number of rows in kControls.
const UI_DialogDesc UI_DensityPageDesc{kControls, 12, 1350, kHelp, nullptr};

const UI_DialogRef UI_DensityPageRef{26, &UI_DensityPageDesc, nullptr};

// Row 2 with mask 0x100000 has bit 20 set, which is 8 * 2 + 4, so the level is 5. If several bits
// are set the lowest wins, and the eighth bit of each byte is ignored.
INT UI_DensityLevelOf(DWORD mask, INT row) {
  if (row < 0 || row > 2) return 0;
  for (INT k = 0; k < 7; ++k)
    if (mask & (DWORD{1} << (8 * row + k))) return k + 1;
  return 0;
}

WORD UI_DensitySetting(INT channel, INT row) {
  return channel >= 0 && channel < 4 && row >= 0 && row < 3 ? kSettings[channel][row] : 0;
}

DWORD UI_DensityColour(INT channel, INT row) {
  return channel >= 0 && channel < 4 && row >= 0 && row < 3 ? kColours[channel][row] : 0;
}

INT_PTR CALLBACK UI_DensityDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  UI_SlotHandler handler = nullptr;
  INT slot = 0;
  if (!UI_MapMessageToSlot(message, wParam, lParam, UI_DLGKIND_SHEET_PAGE, &handler, &slot)) return FALSE;
  // The right-to-left layout is applied before dispatch, so the handlers already see the mirrored
  // dialog.
  if (message == WM_INITDIALOG && UI_IsRtlUiLanguage()) UI_ApplyRtlLayout(dialog);
  return UI_DispatchMessage(dialog, message, wParam, lParam, 26, UI_DLGKIND_SHEET_PAGE, handler);
}
