// The working margins of the paper margins page (see the header).
#include "driver/ui/pages/UI_MarginWork.h"

#include <cstring>

#include "driver/common/ddd_ItemLookup.h"
#include "driver/common/ddd_Reader.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/ui/controls/UI_EditNumber.h"
#include "platform/winmem.h"

namespace {

// On failure the output keeps its old value, so callers must test the result before they use it.
bool ReadNumber(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, INT* out) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(id, dm, pd, &type, &size, &v) != DM_ST_OK) return false;
  *out = dm_ValueToInt(type, &v);
  return true;
}

PmMargins All(INT v) { return PmMargins{{v, v, v, v}}; }

// GPTR memory arrives zeroed, so a new record starts with null pointers and zero counts, which
// UI_MarginWorkFree needs when building stops halfway. A count of 0 still gets room for one
// element, so null can only mean failure.
template <typename T>
T* Allocate(INT count) {
  return static_cast<T*>(GlobalAlloc(GPTR, sizeof(T) * static_cast<SIZE_T>(count > 0 ? count : 1)));
}

// Each paper record's own four margins (its two extra pairs, stored order).
bool ReadDatabaseMargins(DddDatabase* db, INT orientation, UI_MarginWork* w) {
  const WORD count = ddd_GetRecordCount(&db->model, ddd_fmt::kRecPaper);
  w->dbMargins = Allocate<UI_PaperMargin>(count);
  if (!w->dbMargins) return false;
  for (WORD n = 1; n <= count; ++n) {
    DddRecord* r = nullptr;
    // An unreadable record is skipped rather than fatal, and the array is packed: with 5 records
    // and one unreadable, dbPaperCount ends at 4 at most.
    if (ddd_ReadRecordAt(0, &db->model, &db->base, ddd_fmt::kRecPaper, n, &r) != DDD_OK || !r) continue;
    DddDimPair first{}, second{};
    if (ddd_GetPaperExtra(r, &first, &second) == DDD_OK) {
      PmMargins stored{{first.width, first.length, second.width, second.length}};
      UI_PaperMargin& m = w->dbMargins[w->dbPaperCount++];
      m.paperId = r->id;
      pm_ConvertOrientation(2, orientation, &stored, &m.margins);
    }
    ddd_FreeRecord(&r, -1);
  }
  return true;
}

}  // namespace

// Takes a partly built record, since each pointer is tested. The path came from the database code
// and goes back through ddd_FreeMemory; the rest is GlobalAlloc memory. The record itself goes
// last because it holds the pointers.
void UI_MarginWorkFree(UI_MarginWork* work) {
  if (!work) return;
  if (work->dbMargins) GlobalFree(work->dbMargins);
  if (work->margins) GlobalFree(work->margins);
  if (work->storePath) ddd_FreeMemory(work->storePath);
  GlobalFree(work);
}

UI_MarginWork* UI_MarginWorkCreate(HANDLE printer, DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd,
                                   const WORD* listed, INT listedCount, INT rangeMinimum, INT rangeMaximum) {
  INT orientation = 0, perUser = 0;
  // Everything here is checked before the first allocation, so a plain return is enough. A null
  // list is accepted when its count is 0.
  if (!printer || !db || !dm || (listedCount > 0 && !listed) || listedCount < 0 ||
      !ReadNumber(7, dm, pd, &orientation) || !ReadNumber(463, dm, pd, &perUser))
    return nullptr;
  auto* w = Allocate<UI_MarginWork>(1);
  if (!w) return nullptr;
  w->orientation = orientation;
  w->minimum = All(rangeMinimum);
  w->maximum = All(rangeMaximum);
  w->zero = All(0);
  PaperMarginTable* table = nullptr;
  // The chain stops at the first failure. The path and the table must both be there before the
  // loop, as pm_GetMargin takes them for each paper.
  bool ok = pm_GetDefaultMargin(&w->defaults, orientation) == PM_OK && ReadDatabaseMargins(db, orientation, w) &&
            ddd_GetRegistryPath(&db->model, 0, &w->storePath) == DDD_OK && w->storePath &&
            (w->margins = Allocate<UI_PaperMargin>(listedCount)) != nullptr && (table = pm_LoadTable(printer));
  for (INT i = 0; ok && i < listedCount; ++i) {
    w->margins[i].paperId = listed[i];
    ok = pm_GetMargin(printer, listed[i], &w->margins[i].margins, w->storePath, table, perUser != 0, orientation) ==
         PM_OK;
  }
  w->listedCount = listedCount;
  // The table serves only the lookups above and is released on success and failure alike; the
  // record keeps no pointer to it.
  if (table) pm_FreeTable(table);
  if (!ok) {
    UI_MarginWorkFree(w);
    return nullptr;
  }
  return w;
}

INT UI_MarginFindPaper(const UI_MarginWork* work, WORD paperId, BOOL listed) {
  if (!work) return -1;
  const UI_PaperMargin* a = listed ? work->margins : work->dbMargins;
  const INT n = listed ? work->listedCount : work->dbPaperCount;
  for (INT i = 0; i < n; ++i)
    if (a[i].paperId == paperId) return i;
  return -1;
}

// Changes memory only. The stored margins stay as they are until UI_MarginsStore sees
// resetRequested.
void UI_MarginsRestore(UI_MarginWork* work) {
  if (!work) return;
  work->resetRequested = 1;
  for (INT i = 0; i < work->listedCount; ++i) work->margins[i].margins = work->defaults;
}

INT UI_MarginsStore(UI_MarginWork* work, HANDLE printer, DrvDevmode* dm, DrvPrinterData* pd, BOOL perUser) {
  INT custom = 0;
  if (!work || !printer || !dm || !ReadNumber(387, dm, pd, &custom)) return 1;
  // The reset comes before the test of 387, so pressing Restore empties the store even when custom
  // margins are off and nothing is written afterwards.
  if (work->resetRequested && pm_Reset(printer, perUser, work->storePath) != PM_OK) return 1;
  if (custom != 1) return 0;
  if (perUser) {
    for (INT i = 0; i < work->listedCount; ++i)
      if (pm_SetUserMargin(printer, work->margins[i].paperId, &work->margins[i].margins, work->storePath,
                           work->orientation) != PM_OK)
        return 1;
  } else {
    // The papers are entered in one loaded table that is saved once after the last of them; a
    // paper that fails skips the save.
    PaperMarginTable* table = pm_LoadTable(printer);
    bool ok = table != nullptr;
    for (INT i = 0; ok && i < work->listedCount; ++i)
      ok = pm_SetTableMargin(printer, work->margins[i].paperId, &work->margins[i].margins, table, work->orientation) ==
           PM_OK;
    ok = ok && (work->listedCount == 0 || pm_SaveTable(printer, table) == PM_OK);
    if (table) pm_FreeTable(table);
    if (!ok) return 1;
  }
  const BYTE flag = perUser ? 1 : 0;
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  // 463 is read for its value type alone, so that the flag is written back in the type the setting
  // already has.
  if (dm_GetValue(463, dm, pd, &type, &size, &v) != DM_ST_OK) return 1;
  DmValueSlot slot = 0;
  dm_PutValue(type, &slot, flag);
  return dm_SetValue(463, dm, pd, type, dm_ValueSize(&slot, type, -1), &slot) == DM_ST_OK ? 0 : 1;
}

BOOL UI_MarginReadShown(const char* text, BOOL inch, INT* shown) {
  INT v = 0;
  if (!text || !shown || *text == '-' || !UI_ParseFixedPoint(text, inch ? 2 : 1, 0, &v) || v < 0) return FALSE;
  *shown = v;
  return TRUE;
}

// In inches "0.50" is shown as 50 and stands for 12.7 mm, 127 in stored units. In millimetres
// "12.5" is already 125. The output is untouched when the text is refused.
BOOL UI_MarginReadEntry(const char* text, BOOL inch, INT* tenthMm) {
  INT shown = 0, stored = 0;
  if (!tenthMm || !UI_MarginReadShown(text, inch, &shown)) return FALSE;
  UI_ConvertMeasureValue(inch ? 1 : 0, 1, 1825, shown, &stored, nullptr);
  *tenthMm = stored;
  return TRUE;
}
