/*
 * Measures and paints one owner-drawn tray row of a list box or combo box. UI_PaintTrayItem
 * fetches the row text, has the column edges computed from the option texts, draws the first
 * column and looks up the row's option ids for UI_DrawTrayColumns, which draws the rest. Lists,
 * values and texts are read through the callbacks of the UI_TrayRowSource. Copied and joined
 * strings belong to this code and are released after drawing or measuring.
 */
#include "driver/ui/controls/UI_TrayRow.h"

#include "driver/common/stamp_Stamps.h"
#include "driver/ui/controls/UI_ItemText.h"
#include "driver/ui/controls/UI_Metrics.h"
#include "platform/commctrl.h"

namespace {

constexpr int kRowChars = 256;

// Keeps the low 32 bits, so that an entry compares with an INT setting: 0xFFFFFFFF becomes -1.
INT Value32(const OptionEntry& e) { return static_cast<INT>(static_cast<DWORD>(e.value & 0xFFFFFFFFu)); }

// The display text of option's current entry, or null.
LPCWSTR CurrentText(const UI_TrayRowSource* s, WORD option) {
  // The text returned stays the list entry's own, so callers must not free it.
  OptionList* list = s->list(s->self, option);
  INT v = 0;
  if (!list || !s->value(s->self, option, &v)) return nullptr;
  for (INT i = 0; i < optlist_GetCount(list); ++i) {
    OptionEntry* e = optlist_GetEntry(list, i);
    if (e && Value32(*e) == v) return e->text;
  }
  return nullptr;
}

void Free(LPWSTR t) {
  if (t) GlobalFree(t);
}

}  // namespace

BOOL UI_MeasureOptionTexts(const UI_TrayRowSource* s, WORD option, HDC dc, INT cut, UI_MeasuredTexts* m) {
  OptionList* list = s ? s->list(s->self, option) : nullptr;
  if (!list || !m) return 0;
  for (INT i = 0; i < optlist_GetCount(list); ++i) {
    LPCWSTR t = optlist_GetEntryText(list, i);
    if (!t) continue;
    LPWSTR copy = nullptr;
    // A failed copy ends the measuring, but widths already added stay in m.
    if (!UI_CopyItemText(s->resources, t, cut, &copy)) return 0;
    RECT r{0, 0, 0, 0};
    // DT_CALCRECT draws nothing and sizes the rectangle to the text; DT_NOPREFIX measures an
    // ampersand as a plain character.
    DrawTextW(dc, copy, -1, &r, DT_CALCRECT | DT_NOPREFIX);
    UI_MeasuredTextsAdd(m, r.right - r.left);
    Free(copy);
  }
  return 1;
}

BOOL UI_ComputeItemColumns(const UI_TrayRowSource* s, HWND control, HDC dc, INT combo, INT* c0, INT* c012, INT* W) {
  if (!s || !c0 || !c012 || !W) return 0;
  RECT client{};
  *W = control && GetClientRect(control, &client) ? client.right - client.left : 9999;
  UI_MeasuredTexts t[UI_TRAY_COLUMNS];
  for (auto& m : t) UI_MeasuredTextsInit(&m);
  UI_MeasureOptionTexts(s, 265, dc, 0, &t[0]);
  // All 15 options of the range go into one measure, so this column has the same edges in every
  // row.
  for (WORD o = 6145; o <= 6159; ++o) UI_MeasureOptionTexts(s, o, dc, 1, &t[1]);
  UI_MeasureOptionTexts(s, 6160, dc, 0, &t[2]);
  for (WORD o = 6175; o <= 6189; ++o) UI_MeasureOptionTexts(s, o, dc, 1, &t[3]);
  INT table[UI_TRAY_COLUMNS][UI_TRAY_CANDIDATES];
  UI_TrayColumnCandidates(*W, GetDeviceCaps(dc, LOGPIXELSX), combo, t, table);
  INT widths[UI_TRAY_COLUMNS];
  UI_DistributeColumns(*W, &table[0][0], UI_TRAY_COLUMNS, UI_TRAY_CANDIDATES, widths);
  *c0 = widths[0];
  *c012 = widths[0] + widths[1] + widths[2];
  return 1;
}

BOOL UI_GetTrayOptionText(const UI_TrayRowSource* s, WORD t3, INT* found, LPWSTR text, INT capacity) {
  if (!s || !found || !text || capacity <= 0) return 0;
  *found = 0;
  text[0] = 0;
  INT v = 0;
  if (!s->value(s->self, t3, &v)) return 0;
  // Values 13 to 17 select the text options 6401 to 6405, so 15 reads 6403. Any other value
  // succeeds with *found at 0.
  if (v < 13 || v > 17) return 1;
  if (!s->text(s->self, static_cast<WORD>(6401 + (v - 13)), text, capacity)) return 0;
  *found = text[0] != 0 ? 1 : 0;
  return 1;
}

INT UI_DrawTrayColumns(const UI_TrayRowSource* s, const WORD ids[3], DRAWITEMSTRUCT* item, INT y, INT c0, INT c012,
                       INT W) {
  INT t1 = 0;
  if (!s->value(s->self, ids[0], &t1)) return 0;
  HDC dc = item->hDC;
  const bool noSetting = t1 == UI_TRAY_NO_SETTING;
  if (!noSetting) {
    INT t2 = 0;
    // If the second option cannot be read, the UI_ICON_TRAY_FEED_2 icon is used.
    const WORD iconId = s->value(s->self, ids[1], &t2) && t2 == 1 ? UI_ICON_TRAY_FEED_1 : UI_ICON_TRAY_FEED_2;
    if (HICON icon = LoadIconW(s->resources, MAKEINTRESOURCEW(iconId))) {
      DrawIcon(dc, c0, item->rcItem.top, icon);
      DestroyIcon(icon);
    }
  }
  LPCWSTR paper = CurrentText(s, ids[0]);
  LPCWSTR direction = noSetting ? nullptr : CurrentText(s, ids[1]);
  WCHAR media[kRowChars] = {0};
  INT userDefined = 0;
  // The answer can be ignored: after a failure userDefined is 0 and the option's list text is
  // drawn instead.
  UI_GetTrayOptionText(s, ids[2], &userDefined, media, kRowChars);
  LPWSTR joined = nullptr;
  if (UI_JoinItemTexts(s->resources, paper, direction, t1 == UI_TRAY_BRACKETED, &joined)) {
    // The 14 design pixels leave room for the icon and match what UI_TrayColumnCandidates adds to
    // this column.
    UI_DrawTextEllipsis(dc, s->resources, c0 + UI_ScaleX(dc, 14), y, c012, joined);
    Free(joined);
  }
  LPWSTR third = nullptr;
  if (userDefined) {
    UI_DrawTextEllipsis(dc, s->resources, c012, y, W, media);
  } else if (UI_CopyItemText(s->resources, CurrentText(s, ids[2]), 1, &third)) {
    UI_DrawTextEllipsis(dc, s->resources, c012, y, W, third);
    Free(third);
  }
  return 1;
}

INT UI_PaintTrayItem(const UI_TrayRowSource* s, DRAWITEMSTRUCT* item, INT combo, INT x, INT y) {
  if (!s || !item) return 0;
  WCHAR row[kRowChars] = {0};
  const LRESULT got = SendMessageW(item->hwndItem, combo ? CB_GETLBTEXT : LB_GETTEXT, item->itemID,
                                   reinterpret_cast<LPARAM>(row));
  // CB_ERR has the same value as LB_ERR, so one test serves both kinds of control.
  if (got == LB_ERR) return 0;
  INT c0 = 0, c012 = 0, W = 0;
  if (!UI_ComputeItemColumns(s, item->hwndItem, item->hDC, combo, &c0, &c012, &W)) return 0;
  UI_DrawTextEllipsis(item->hDC, s->resources, x, y, c0, row);
  // The row is identified by its text, so the control's strings must match the entry texts.
  // Without a match only the first column is drawn, and the row still counts as painted.
  OptionEntry* entry = optlist_FindByText(s->list(s->self, s->rowOption), row);
  if (!entry) return 1;
  WORD ids[4], fifth;
  if (!tray_GetResourceIds(static_cast<WORD>(Value32(*entry)), ids, &fifth)) return 1;
  return UI_DrawTrayColumns(s, ids, item, y, c0, c012, W);
}
