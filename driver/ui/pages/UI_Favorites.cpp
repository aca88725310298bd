// Saved settings sets of a session (see the header).
#include "driver/ui/pages/UI_Favorites.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/fav_Favorites.h"
#include "driver/common/item_Model.h"
#include "driver/common/pm_PaperMargins.h"
#include "driver/ui/framework/UI_Validation.h"
#include "platform/winmem.h"

namespace {

// Gives the caller a new zero-filled GlobalAlloc block, so the terminator is already in place
// after the copied characters. Null text yields an empty string, so a null result means that the
// allocation failed.
LPWSTR Copy(LPCWSTR text, INT maxChars) {
  const INT n = sys_WideLengthBounded(text ? text : u"", maxChars);
  auto* out = static_cast<LPWSTR>(GlobalAlloc(GPTR, static_cast<SIZE_T>(n + 1) * 2));
  if (out && n) std::memcpy(out, text, static_cast<size_t>(n) * 2);
  return out;
}

void FreeEntry(UI_FavEntry* e) {
  if (!e) return;
  if (e->comment) GlobalFree(e->comment);
  GlobalFree(e);
}

// The entry owns its own copy of the comment, while the name lives in the entry itself and is cut
// to leave room for the zero terminator. If the comment cannot be copied, the half-built entry is
// freed, so a returned entry has a comment that is not null.
UI_FavEntry* NewEntry(LPCWSTR name, LPCWSTR comment, INT flag, DWORD slot) {
  auto* e = static_cast<UI_FavEntry*>(GlobalAlloc(GPTR, sizeof(UI_FavEntry)));
  if (!e) return nullptr;
  const INT n = sys_WideLengthBounded(name ? name : u"", UI_FAV_ENTRY_NAME_CHARS - 1);
  if (n) std::memcpy(e->name, name, static_cast<size_t>(n) * 2);
  e->comment = Copy(comment, UI_FAV_SAVE_COMMENT_CHARS - 1);
  e->flag = flag;
  e->slot = slot;
  if (!e->comment) {
    GlobalFree(e);
    return nullptr;
  }
  return e;
}

// Appends at the end of the display order (the newest node is the last position).
bool Append(UI_FavoritesRecord* r, UI_FavEntry* e) { return UI_ListPush(r->entries, e->slot, 0, e) != FALSE; }

// An empty list goes through Append, so the insert is only called when there is a position 0 to
// insert before.
bool InsertFirst(UI_FavoritesRecord* r, UI_FavEntry* e) {
  if (r->entries->count == 0) return Append(r, e);
  return UI_ListInsertAt(r->entries, 0, e->slot, 0, e) != FALSE;
}

bool ReadNumber(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, INT* out) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(id, dm, pd, &type, &size, &v) != DM_ST_OK) return false;
  *out = dm_ValueToInt(type, &v);
  return true;
}

// The value is read first only to learn the setting's type. The byte is then converted to that
// type, so the setting is written back in its own form.
bool WriteByte(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, BYTE value) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(id, dm, pd, &type, &size, &v) != DM_ST_OK) return false;
  DmValueSlot slot = 0;
  dm_PutValue(type, &slot, value);
  return dm_SetValue(id, dm, pd, type, dm_ValueSize(&slot, type, -1), &slot) == DM_ST_OK;
}

// The set's margins as the sheet leaves them: kept for its paper source
// when custom margins are on, else none.
bool SaveMargins(HANDLE printer, DddDatabase* db, DrvDevmode* settings, DrvPrinterData* pd, WORD slot) {
  INT custom = 0, perUser = 0, orientation = 0;
  if (!ReadNumber(387, settings, pd, &custom)) return false;
  // A failed delete still counts as success when the slot has no margins stored, as with a set
  // that never had custom ones.
  if (custom != 1) return fav_DeleteMargins(printer, slot) != FALSE || fav_LoadMarginCount(printer, slot) == 0;
  return ReadNumber(463, settings, pd, &perUser) && ReadNumber(7, settings, pd, &orientation) &&
         fav_SaveMargins(printer, db, perUser != 0, slot, orientation);
}

}  // namespace

// The record starts zeroed, with no list and capacity 0. The capacity must be set before
// UI_FavLoadEntries, which refuses 0 and creates the list itself.
BOOL UI_FavoritesCreate(UI_SheetState* state) {
  if (!state) return FALSE;
  auto* r = static_cast<UI_FavoritesRecord*>(GlobalAlloc(GPTR, sizeof(UI_FavoritesRecord)));
  if (!r) return FALSE;
  state->favorites = r;
  return TRUE;
}

UI_FavoritesRecord* UI_GetFavorites(UI_SheetState* state) {
  return state ? static_cast<UI_FavoritesRecord*>(state->favorites) : nullptr;
}

// Each entry is freed before its node is removed, because the node holds the pointer to it. The
// empty list stays for reuse.
void UI_FavClearEntries(UI_FavoritesRecord* record) {
  if (!record || !record->entries) return;
  while (record->entries->count > 0) {
    FreeEntry(static_cast<UI_FavEntry*>(UI_ListGetAt(record->entries, 0)));
    UI_ListRemoveAt(record->entries, 0);
  }
}

// Clearing the state's pointer makes a second call do nothing and lets UI_GetFavorites return null
// afterwards.
void UI_FavoritesFree(UI_SheetState* state) {
  UI_FavoritesRecord* r = UI_GetFavorites(state);
  if (!r) return;
  UI_FavClearEntries(r);
  UI_ListDestroy(&r->entries);
  GlobalFree(r);
  state->favorites = nullptr;
}

void UI_SaveSessionOnClose(UI_SheetState* state, DrvDevmode* dm, DrvPrinterData* pd, DWORD applied) {
  if (!state) return;
  if (applied && dm && pd && state->printer && state->db) {
    // Saved sets are a convenience: a store that cannot take the last used
    // settings must not stop the sheet from closing.
    const cfl_Context ctx{state->db, dm, pd};
    // Runs before the save, so the stored settings are those left by the sync.
    UI_SyncPaperWithForms(state->printer, &ctx);
    if (fav_SaveEntry(state->printer, UI_FAV_LAST_USED_SLOT, dm, nullptr, nullptr, nullptr))
      SaveMargins(state->printer, state->db, dm, pd, UI_FAV_LAST_USED_SLOT);
  }
  UI_FavoritesFree(state);
}

BOOL UI_FavCapacity(DddDatabase* db, INT* userIconOption, INT* capacity) {
  BYTE kind = 0;
  WORD count = 0;
  LPCWSTR name = nullptr;
  DddRecord* record = nullptr;
  INT error = 0;
  if (!db || !userIconOption || !capacity ||
      !ddd_GetItemInfo(db, UI_FAV_LIST_ITEM, &kind, &count, &name, &record, &error))
    return FALSE;
  // Only the count is needed, so the record is released at once.
  ddd_ReleaseRecord(record);
  *userIconOption = count;
  *capacity = count + UI_FAV_USER_SETS - 1;
  return TRUE;
}

INT UI_FavCount(const UI_FavoritesRecord* record) {
  return record && record->entries ? record->entries->count : 0;
}

// The pointer still belongs to the list and is dead once the entries are cleared, reloaded or
// replaced by a save.
UI_FavEntry* UI_FavAt(const UI_FavoritesRecord* record, INT position) {
  if (!record || !record->entries || position < 0) return nullptr;
  return static_cast<UI_FavEntry*>(UI_ListGetAt(record->entries, position));
}

// The match is on the whole name and is case-sensitive. A null record counts as empty and gives
// -1.
INT UI_FavFindByName(const UI_FavoritesRecord* record, LPCWSTR name) {
  if (!name) return -1;
  for (INT i = 0; i < UI_FavCount(record); ++i) {
    const UI_FavEntry* e = UI_FavAt(record, i);
    if (e && std::u16string_view(e->name) == std::u16string_view(name)) return i;
  }
  return -1;
}

// The index ends at its first 0, which is why 0 can mean that no slot is free. With capacity 4 and
// index 3, 1, 0, 0, slot 1 is taken and 2 is returned.
WORD UI_FavSmallestFreeSlot(const WORD* index, INT capacity) {
  if (!index || capacity <= 0) return 0;
  for (INT s = 1; s <= capacity; ++s) {
    bool taken = false;
    for (INT i = 0; i < capacity && index[i] != 0; ++i)
      if (index[i] == s) taken = true;
    if (!taken) return static_cast<WORD>(s);
  }
  return 0;
}

BOOL UI_FavLoadEntries(UI_FavoritesRecord* record, HANDLE printer, DddDatabase* db, DrvDevmode* current,
                       DrvPrinterData* pd, LPCWSTR printerName, BYTE* selection) {
  if (!record || !printer || !current || record->capacity <= 0) return FALSE;
  if (!record->entries && !(record->entries = UI_ListCreate())) return FALSE;
  UI_FavClearEntries(record);
  const WORD capacity = static_cast<WORD>(record->capacity);
  std::vector<WORD> index(capacity + 1u, 0);
  if (!fav_LoadIndex(printer, index.data(), capacity)) {
    BYTE changed = 0;
    // Whatever the failed load left behind must not mix with the slots of the new presets.
    std::fill(index.begin(), index.end(), 0);
    if (!fav_CreatePresets(printer, db, printerName, index.data(), &changed, capacity)) return FALSE;
    if (selection) *selection = 0;
  }
  for (WORD i = 0; i < capacity && index[i] != 0; ++i) {
    WCHAR name[UI_FAV_ENTRY_NAME_CHARS] = {}, comment[UI_FAV_SAVE_COMMENT_CHARS] = {};
    DWORD flag = 0;
    // A slot that cannot be loaded is skipped, so the list can be shorter than the stored index.
    if (!fav_LoadEntry(printer, current, pd, index[i], nullptr, name, UI_FAV_ENTRY_NAME_CHARS - 1, comment,
                       UI_FAV_SAVE_COMMENT_CHARS - 1, &flag, capacity))
      continue;
    UI_FavEntry* e = NewEntry(name, comment, static_cast<INT>(flag), index[i]);
    if (!e || !Append(record, e)) {
      // An entry that could not be appended is not in the list, so clearing the list would not
      // free it.
      FreeEntry(e);
      UI_FavClearEntries(record);
      return FALSE;
    }
  }
  return TRUE;
}

INT UI_FavSaveSet(UI_FavoritesRecord* record, HANDLE printer, DddDatabase* db, DrvDevmode* settings,
                  DrvPrinterData* pd, LPCWSTR name, LPCWSTR comment) {
  if (!record || !record->entries || !printer || !settings || !name || record->capacity <= 0)
    return UI_FAVSAVE_FAILED;
  const INT capacity = record->capacity;
  std::vector<WORD> index(static_cast<size_t>(capacity) + 1, 0);
  if (!fav_LoadIndex(printer, index.data(), static_cast<WORD>(capacity))) return UI_FAVSAVE_FAILED;
  // The extra last element stays 0 as the end mark, and the shift below relies on it.
  index[static_cast<size_t>(capacity)] = 0;

  // A user set of that name gives way; a preset's name saves nothing.
  const INT old = UI_FavFindByName(record, name);
  INT remaining = UI_FavCount(record);
  if (old >= 0) {
    const UI_FavEntry* e = UI_FavAt(record, old);
    if (e->flag == 0) return UI_FAVSAVE_PRESET_NAME;
    // Closes the gap left by the old slot. With capacity 4, removing 1 from 3, 1, 2, 0 gives 3, 2,
    // 0, 0.
    auto at = std::find(index.begin(), index.end() - 1, static_cast<WORD>(e->slot));
    if (at != index.end() - 1) {
      std::copy(at + 1, index.end(), at);
      index[static_cast<size_t>(capacity) - 1] = 0;
    }
    --remaining;
  }
  if (remaining >= capacity) return UI_FAVSAVE_FULL;
  // The replaced set's slot has left the index and can be handed out again: 3, 2, 0, 0 gives slot
  // 1.
  const WORD slot = UI_FavSmallestFreeSlot(index.data(), capacity);
  if (slot == 0) return UI_FAVSAVE_FULL;
  // Moves the slots one place right to put the new set first, so 3, 2, 0, 0 becomes 1, 3, 2, 0.
  // The ranges overlap, hence the backward copy, and the end mark is not touched.
  std::copy_backward(index.begin(), index.end() - 2, index.end() - 1);
  index[0] = slot;

  // Built before anything is stored, so running out of memory here leaves the store as it was.
  UI_FavEntry* fresh = NewEntry(name, comment, 1, slot);
  if (!fresh) return UI_FAVSAVE_FAILED;
  // The set and its margins first: until the index is written the store
  // still shows the sets it showed before.
  DWORD flag = 1;
  // The order matters: setting 442 is zeroed in the caller's settings first so that the stored set
  // carries 0, and the index comes last.
  if (!WriteByte(442, settings, pd, 0) || !fav_SaveEntry(printer, slot, settings, name, comment, &flag) ||
      !SaveMargins(printer, db, settings, pd, slot) || !fav_SaveIndex(printer, index.data(), static_cast<WORD>(capacity))) {
    FreeEntry(fresh);
    return UI_FAVSAVE_FAILED;
  }
  // The list changes only after the store has succeeded. The old entry goes before the new one is
  // inserted, since an insert at the front would shift its position by one.
  if (old >= 0) {
    FreeEntry(UI_FavAt(record, old));
    UI_ListRemoveAt(record->entries, old);
  }
  if (!InsertFirst(record, fresh)) {
    FreeEntry(fresh);
    return UI_FAVSAVE_FAILED;
  }
  record->modified = 0;
  return UI_FAVSAVE_OK;
}
