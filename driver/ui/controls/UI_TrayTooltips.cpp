/*
 * Shows, for each tray of the printer picture, a tooltip with the paper and feed direction set for
 * it. The model's tray records give a mask that picks the rows of kRows to use; a record kept in
 * the sheet state holds that mask, the tooltip window and one text buffer per row. Creating the
 * record comes first, then adding the tools with empty texts, then updating them, which reads the
 * current settings and can be repeated. Adding and updating fail without the record, and freeing
 * it leaves the tooltip window alone.
 */
#include "driver/ui/controls/UI_TrayTooltips.h"

#include "driver/common/ModuleHelpers.h"
#include "driver/common/UI_Framework.h"
#include "driver/common/ddd_ItemLookup.h"
#include "driver/common/ddd_Reader.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/stamp_Stamps.h"
#include "driver/ui/UI_StateAccess.h"
#include "driver/ui/controls/UI_Tooltip.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "platform/commctrl.h"

namespace {

// tray is both the value matched against the tray records and the tool's id. geometry leads to the
// tray's rectangle, and presence is the setting that reads 0 when the tray is absent; they differ
// for tray 11 (4616 and 4097).
struct TrayRow {
  WORD tray;
  DWORD bit;
  WORD geometry;
  WORD presence;
};

// In the order the tools are added and updated; the text buffer is the row's index.
constexpr TrayRow kRows[UI_TRAY_ROWS] = {
    {1, 0x1, 4609, 4609},       {3, 0x2, 4610, 4610},       {2, 0x4, 4611, 4611},   {257, 0x8, 4612, 4612},
    {272, 0x2000, 4621, 4621},  {271, 0x1000, 4622, 4622},  {261, 0x10, 4614, 4614}, {262, 0x20, 4615, 4615},
    {11, 0x40, 4616, 4097},     {265, 0x80, 4617, 4617},    {266, 0x100, 4618, 4618}, {267, 0x200, 4619, 4619},
    {4, 0x800, 4613, 4613},
};

constexpr WORD kSourceOption = 265;       // its entry of value 4 names tray 4
constexpr DWORD kFeedCapability = 0xFFFF001Fu;  // capability bit 31: the feed directions are swapped

// A two-byte value is sign-extended, so a stored 0xFFFF comes back as -1. On failure *value is
// left as it was.
bool Read(const UI_MsgContext* ctx, WORD option, INT* value) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(option, ctx->dm, ctx->pd, &type, &size, &v) != 0) return false;
  *value = size == 2 ? static_cast<SHORT>(v & 0xFFFF) : static_cast<INT>(static_cast<DWORD>(v));
  return true;
}

// out must hold UI_TRAY_TIP_CHARS: longer texts are cut to 127 characters and the terminator.
void Copy(LPWSTR out, LPCWSTR text) { lstrcpynW(out, text ? text : u"", UI_TRAY_TIP_CHARS); }

// The display text of the entry of option whose value is value; null when
// none. The list is the session's: one built here stays cached with it.
LPCWSTR EntryText(HWND dialog, DddDatabase* db, WORD option, INT value, bool* failed) {
  OptionList* list = nullptr;
  auto* cached = static_cast<UI_CachedOptionList*>(UI_ListFind(UI_GetOptionListCache(dialog), option, UI_LIST_ANY_SUBKEY));
  if (cached) list = cached->list;
  else if (UI_AcquireOptionList(dialog, res_GetModule(), db, option, 0, nullptr, &list) != 0) list = nullptr;
  // A missing list is a failure, but a list without the value is not: that gives null with failed
  // untouched. The flag is not reset here, so one flag can serve several calls.
  if (!list) {
    *failed = true;
    return nullptr;
  }
  LPCWSTR text = nullptr;
  for (INT i = 0; i < optlist_GetCount(list) && !text; ++i) {
    OptionEntry* e = optlist_GetEntry(list, i);
    if (e && static_cast<INT>(static_cast<DWORD>(e->value)) == value) text = e->text;
  }
  // Points into the entry of the cached list, so callers copy it and must not free it.
  return text;
}

// "paper direction", one blank between them however the paper text ends.
void Join(LPWSTR out, LPCWSTR paper, LPCWSTR direction) {
  Copy(out, paper);
  INT n = lstrlenW(out);
  // The bound on n leaves room for the blank and the terminator: at 126 characters they take the
  // last two places, at 127 no blank is added.
  if (n > 0 && out[n - 1] != u' ' && n < UI_TRAY_TIP_CHARS - 1) {
    out[n++] = u' ';
    out[n] = 0;
  }
  // After "A4 " n is 3 and 125 places remain; with n at 127 just the terminator is written.
  lstrcpynW(out + n, direction ? direction : u"", UI_TRAY_TIP_CHARS - n);
}

bool FirstOptionName(DddDatabase* db, WORD option, LPWSTR out) {
  WORD type = 0;
  DddRecord* record = nullptr;
  if (ddd_GetItemOptionRecord(DDD_READ_FULL, &db->model, &db->base, option, 1, &type, &record) != DDD_OK || !record)
    return false;
  // Copied before the record is freed, since the name may point into it.
  Copy(out, ddd_GetRecordName(record));
  ddd_FreeRecord(&record, -1);
  return true;
}

// The state the tray's record lists for paper p, -1 when it lists none.
bool TrayPaperState(DddDatabase* db, WORD tray, INT p, INT* state) {
  *state = -1;
  const WORD count = ddd_GetRecordCount(&db->model, ddd_fmt::kRecTray);
  for (WORD n = 1; n <= count; ++n) {
    DddRecord* r = nullptr;
    if (ddd_ReadRecordAt(DDD_READ_FULL, &db->model, &db->base, ddd_fmt::kRecTray, n, &r) != DDD_OK || !r) return false;
    const DddTrayBody& t = r->u.tray;
    // papers and states run in parallel: the paper at index i has its state at index i, or -1 when
    // the state list is shorter. Without a state the search goes on to later records of the same
    // tray.
    if (t.value == tray)
      for (WORD i = 0; i < t.papers.count && *state < 0; ++i)
        if (t.papers.ids[i] == p) *state = i < t.states.count ? t.states.ids[i] : -1;
    ddd_FreeRecord(&r, -1);
    if (*state >= 0) return true;
  }
  return true;
}

bool TipText(const UI_MsgContext* ctx, HWND dialog, UI_SheetState* state, WORD tray, LPWSTR out) {
  bool failed = false;
  // Tray 4 ignores paper and direction; without an entry of value 4 its text is empty and the call
  // still succeeds.
  if (tray == 4) {
    LPCWSTR t = EntryText(dialog, ctx->db, kSourceOption, 4, &failed);
    Copy(out, t);
    return !failed;
  }
  WORD ids[4], fifth = 0;
  if (!tray_GetResourceIds(tray, ids, &fifth)) return false;
  INT p = 0, d = 0;
  if (!Read(ctx, ids[0], &p) || !Read(ctx, ids[1], &d)) return false;
  INT listed = -1;
  if (!TrayPaperState(ctx->db, tray, p, &listed)) return false;
  const bool swapped = UI_StateHasCapability(state, kFeedCapability) != 0;
  bool joined = false;
  // States 0 and 3 join the texts for any direction, state 1 for direction 1 and state 2 for
  // direction 2, exchanged when swapped. So state 1 with d 2 joins only on a swapped model;
  // otherwise, as with an unlisted paper (-1), the first option's name is shown.
  if (listed == 0 || listed == 3) joined = true;
  else if (listed == 1) joined = (d == 2 && swapped) || (d == 1 && !swapped);
  else if (listed == 2) joined = (d == 2 && !swapped) || (d == 1 && swapped);
  if (!joined) return FirstOptionName(ctx->db, ids[0], out);
  LPCWSTR paper = EntryText(dialog, ctx->db, ids[0], p, &failed);
  LPCWSTR direction = EntryText(dialog, ctx->db, ids[1], d, &failed);
  if (failed) return false;
  Join(out, paper, direction);
  return true;
}

}  // namespace

BOOL UI_GetTrayMask(DddDatabase* db, DWORD* mask) {
  if (!db || !mask) return FALSE;
  *mask = 0;
  const WORD count = ddd_GetRecordCount(&db->model, ddd_fmt::kRecTray);
  if (count == 0) return FALSE;
  for (WORD n = 1; n <= count; ++n) {
    DddRecord* r = nullptr;
    if (ddd_ReadRecordAt(DDD_READ_FULL, &db->model, &db->base, ddd_fmt::kRecTray, n, &r) != DDD_OK || !r) return FALSE;
    // Records of trays 1 and 2 give 0x1 | 0x4 = 0x5. Repeated trays change nothing, and values
    // outside kRows add no bit.
    for (const TrayRow& row : kRows)
      if (row.tray == r->u.tray.value) *mask |= row.bit;
    ddd_FreeRecord(&r, -1);
  }
  return TRUE;
}

BOOL UI_TrayRect(DddDatabase* db, WORD geometryItem, INT left, INT top, RECT* rect) {
  if (!db || !rect) return FALSE;
  WORD type = 0, targetType = 0;
  DddRecord* option = nullptr;
  DddRecord* dims = nullptr;
  if (ddd_GetItemOptionRecord(DDD_READ_FULL, &db->model, &db->base, geometryItem, 1, &type, &option) != DDD_OK ||
      !option)
    return FALSE;
  const WORD st = ddd_ReadOptionTarget(DDD_READ_FULL, &db->model, &db->base, option, &targetType, &dims);
  ddd_FreeRecord(&option, -1);
  // A target of another kind is still a record that was read, so it is freed before the refusal.
  if (st != DDD_OK || !dims || targetType != ddd_fmt::kRecDims) {
    if (dims) ddd_FreeRecord(&dims, -1);
    return FALSE;
  }
  const DddDimsBody& d = dims->u.dims;
  *rect = RECT{left + d.pair1.width, top + d.pair1.length, left + d.pair2.width, top + d.pair2.length};
  ddd_FreeRecord(&dims, -1);
  return TRUE;
}

BOOL UI_TrayTooltipsCreate(HWND dialog) {
  UI_SheetState* state = UI_GetState(dialog);
  if (!state) return FALSE;
  if (UI_StateGetTooltips(state)) return TRUE;
  // GPTR zeroes the block, so the texts start out empty.
  auto* record = static_cast<UI_TrayTooltips*>(GlobalAlloc(GPTR, sizeof(UI_TrayTooltips)));
  if (!record) return FALSE;
  if (!UI_GetTrayMask(state->db, &record->mask) || !(record->tooltip = UI_StateGetTooltipWnd(state, 1))) {
    GlobalFree(record);
    return FALSE;
  }
  // If the record cannot be stored, the window is destroyed and its slot cleared, so the state
  // keeps no dead handle.
  if (!UI_StateSetTooltips(state, record)) {
    DestroyWindow(record->tooltip);
    UI_StateSetTooltipWnd(state, 1, nullptr);
    GlobalFree(record);
    return FALSE;
  }
  return TRUE;
}

BOOL UI_TrayTooltipsAdd(HWND dialog) {
  UI_TrayTooltips* record = UI_StateGetTooltips(UI_GetState(dialog));
  if (!record) return FALSE;
  for (const TrayRow& row : kRows)
    if ((record->mask & row.bit) && !UI_TooltipAdd(dialog, record->tooltip, row.tray, TTF_SUBCLASS, u""))
      return FALSE;
  return TRUE;
}

BOOL UI_TrayTooltipsUpdate(UI_MsgContext* ctx, HWND dialog) {
  UI_SheetState* state = UI_GetState(dialog);
  UI_TrayTooltips* record = UI_StateGetTooltips(state);
  if (!ctx || !record || !ctx->db || !ctx->pd) return FALSE;
  RECT picture{};
  HWND pictureWindow = GetDlgItem(dialog, UI_IDC_PRINTER_PICTURE);
  if (!pictureWindow || !GetWindowRect(pictureWindow, &picture)) return FALSE;
  // Tool rectangles are in the dialog's client coordinates, so the picture's two corners are
  // mapped from the screen first.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&picture), 2);
  for (INT i = 0; i < UI_TRAY_ROWS; ++i) {
    const TrayRow& row = kRows[i];
    if (!(record->mask & row.bit)) continue;
    INT present = 0;
    if (!Read(ctx, row.presence, &present)) return FALSE;
    if (present == 0) {
      // An empty rectangle keeps the tool registered but out of the mouse's reach, so a later
      // update can bring it back.
      const RECT none{0, 0, 0, 0};
      UI_TooltipSetRect(dialog, record->tooltip, row.tray, TTF_SUBCLASS, &none);
      continue;
    }
    RECT r{};
    if (!UI_TrayRect(ctx->db, row.geometry, picture.left, picture.top, &r)) return FALSE;
    if (!TipText(ctx, dialog, state, row.tray, record->texts[i])) return FALSE;
    if (!UI_TooltipSetRect(dialog, record->tooltip, row.tray, TTF_SUBCLASS, &r) ||
        !UI_TooltipSetText(dialog, record->tooltip, row.tray, TTF_SUBCLASS, record->texts[i]))
      return FALSE;
  }
  return TRUE;
}

void UI_TrayTooltipsFree(UI_SheetState* state) {
  UI_TrayTooltips* record = UI_StateGetTooltips(state);
  if (!record) return;
  GlobalFree(record);
  UI_StateSetTooltips(state, nullptr);
}
