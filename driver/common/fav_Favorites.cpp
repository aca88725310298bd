/*
 * Keeps settings sets in numbered slots of the per-user store and reads them back for the model in
 * use. A load works on private buffers: it compares the stored model string with the current one,
 * then converts the record, refuses it, or has the model's presets built again and reads the slot
 * a second time. Presets are saved through the same routine as user favourites, so both share one
 * layout and differ in the Flag value. The index is written after the slots it names.
 */
#include "driver/common/fav_Favorites.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/devmode_Convert.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/ureg_UserStore.h"
#include "platform/winerror.h"
#include "platform/winmem.h"
#include "platform/winspool_data.h"

namespace {

// Two digits are a minimum width: slot 3 gives UserSel03, slot 120 gives UserSel120. Save and load
// both build the key here, or they would miss each other's values.
std::u16string SlotKey(WORD slot) {
  char d[32];
  std::snprintf(d, sizeof d, "Favorite\\UserSel%02u", unsigned(slot));
  return std::u16string(d, d + std::strlen(d));
}

DWORD TextBytes(LPCWSTR t) {
  DWORD n = 0;
  while (t[n]) ++n;
  return n * 2 + 2;
}

// The model string (DDMID 259) of dm, at most 32 characters.
bool ModelOf(DrvDevmode* dm, DrvPrinterData* pd, std::u16string* out) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(259, dm, pd, &type, &size, &v) != DM_ST_OK || type != DM_TYPE_TEXT) return false;
  const auto* t = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(v));
  out->clear();
  // size counts bytes, so half of it bounds the copy when the text fills its field without a zero.
  for (INT i = 0; i < size / 2 && t[i]; ++i) *out += t[i];
  return true;
}

// Reads and converts the stored DEVMODE of the slot into out; *model
// (may be null) gets the model string it was stored with.
bool LoadDevmode(HANDLE printer, DddDatabase* db, WORD slot, DrvDevmode* out, DrvPrinterData* pd,
                 std::u16string* model) {
  std::u16string key = SlotKey(slot);
  DWORD got = 0;
  if (ureg_GetValue(printer, out, DRV_DEVMODE_FULL_SIZE, key.c_str(), u"DEVMODE", &got) != 0 ||
      got < DRV_DEVMODE_SHORT_SIZE)
    return false;
  // The model string is taken before the conversion below, which works for the current printer;
  // its result would no longer show which model stored the record.
  if (model && !ModelOf(out, pd, model)) return false;
  auto* info = reinterpret_cast<PRINTER_INFO_1W*>(sys_GetPrinterInfo(printer, 1));
  std::vector<BYTE> converted(DRV_DEVMODE_SHORT_SIZE);
  INT r = devmode_Upgrade(reinterpret_cast<const DEVMODEW*>(out), reinterpret_cast<DEVMODEW*>(converted.data()),
                          info ? info->pName : nullptr, db, got);
  GlobalFree(info);
  if (r < 0) return false;
  std::memcpy(out, converted.data(), DRV_DEVMODE_SHORT_SIZE);  // the extension stays as read
  return true;
}

bool ReadText(HANDLE printer, WORD slot, LPCWSTR value, LPWSTR buffer, DWORD capacity) {
  if (!buffer) return true;
  if (!capacity) return false;
  std::vector<WCHAR> tmp(capacity + 1, 0);
  DWORD got = 0;
  if (ureg_GetValue(printer, tmp.data(), capacity * 2, SlotKey(slot).c_str(), value, &got) != 0) return false;
  // The last character is given up for a terminator, so a text that fills the buffer is cut rather
  // than left open.
  tmp[capacity - 1] = 0;
  std::memcpy(buffer, tmp.data(), capacity * 2);
  return true;
}

}  // namespace

BOOL fav_SaveEntry(HANDLE printer, WORD slot, DrvDevmode* dm, LPCWSTR name, LPCWSTR comment, const DWORD* flag) {
  HKEY key = nullptr;
  if (!ureg_OpenKey(printer, SlotKey(slot).c_str(), &key)) return FALSE;
  // Without a snapshot nothing is written, since a later failure could not be undone.
  UregSnapshot* before = ureg_SnapshotValues(key);
  BOOL ok = before != nullptr;
  if (ok && dm) {
    // The setting may be held as a word or a byte, so both typed reads are tried. The change is
    // made in the caller's record, not in a copy.
    if (dm_GetTypedValue(dm, nullptr, 345, DM_TYPE_WORD) == 1 || dm_GetTypedValue(dm, nullptr, 345, DM_TYPE_BYTE) == 1)
      dm->pub.dmColor = 1;
    ok = RegSetValueExW(key, u"DEVMODE", 0, REG_BINARY, reinterpret_cast<const BYTE*>(dm), DRV_DEVMODE_FULL_SIZE) ==
         ERROR_SUCCESS;
  }
  if (ok && name)
    ok = RegSetValueExW(key, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), TextBytes(name)) == ERROR_SUCCESS;
  if (ok && comment)
    ok = RegSetValueExW(key, u"Comment", 0, REG_SZ, reinterpret_cast<const BYTE*>(comment), TextBytes(comment)) ==
         ERROR_SUCCESS;
  if (ok && flag)
    ok = RegSetValueExW(key, u"Flag", 0, REG_DWORD, reinterpret_cast<const BYTE*>(flag), 4) == ERROR_SUCCESS;
  // A favourite with a new DEVMODE under an old name is worse than the old one.
  if (!ok && before) ureg_RestoreValues(key, before);
  ureg_FreeSnapshot(before);
  RegCloseKey(key);
  return ok;
}

BOOL fav_LoadEntry(HANDLE printer, DrvDevmode* current, DrvPrinterData* pd, WORD slot, DrvDevmode* out,
                   LPWSTR name, DWORD nameCapacity, LPWSTR comment, DWORD commentCapacity, DWORD* flag,
                   WORD indexCapacity) {
  if (!printer || !current) return FALSE;
  DddDatabase* db = ddd_Open(printer);
  if (!db) return FALSE;
  DrvDevmode* work = devmode_Alloc(0);
  bool ok = work != nullptr;
  if (ok && out) {
    // The model is the one the favourite was stored with: a conversion of
    // another model's record gives this model's defaults.
    std::u16string now, stored;
    ok = LoadDevmode(printer, db, slot, work, pd, &stored) && ModelOf(current, pd, &now);
    if (ok && now != stored) {
      DWORD f = 1, got = 0;
      // f starts at 1, so only a Flag really read as 0 lets the rebuild go on; a user's own
      // favourite from another model is refused here.
      ok = ureg_GetValue(printer, &f, 4, SlotKey(slot).c_str(), u"Flag", &got) == 0 && got == 4 && f == 0;
      if (ok) {
        std::vector<WORD> index(indexCapacity ? indexCapacity : 1);
        BYTE changed = 0;
        // A load can therefore write: the rebuild replaces stored preset slots and the index
        // before this slot is read again. The second model comparison catches a slot the rebuild
        // did not reach, for example one beyond the new model's preset count.
        ok = fav_CreatePresets(printer, db, now.c_str(), index.data(), &changed, indexCapacity) &&
             // The rebuilt preset of this slot, not the other model's copy.
             LoadDevmode(printer, db, slot, work, pd, &stored) && stored == now;
      }
    }
  }
  std::vector<WCHAR> n(nameCapacity + 1), c(commentCapacity + 1);
  DWORD f = 0, got = 0;
  // These parts are read after a possible rebuild, so they match the DEVMODE handed out. A part
  // with a null pointer is not read and cannot fail the load.
  ok = ok && ReadText(printer, slot, u"Name", name ? n.data() : nullptr, nameCapacity) &&
       ReadText(printer, slot, u"Comment", comment ? c.data() : nullptr, commentCapacity) &&
       (!flag || (ureg_GetValue(printer, &f, 4, SlotKey(slot).c_str(), u"Flag", &got) == 0 && got == 4));
  if (ok) {
    if (out) std::memcpy(out, work, DRV_DEVMODE_FULL_SIZE);
    if (name) std::memcpy(name, n.data(), nameCapacity * 2);
    if (comment) std::memcpy(comment, c.data(), commentCapacity * 2);
    if (flag) *flag = f;
  }
  GlobalFree(work);
  ddd_Close(db);
  return ok;
}

BOOL fav_SaveIndex(HANDLE printer, const WORD* index, WORD count) {
  if (!index) return TRUE;
  return ureg_SetValue(printer, index, DWORD(count) * 2, REG_BINARY, u"Favorite", u"UserIndex");
}

BOOL fav_LoadIndex(HANDLE printer, WORD* buffer, WORD capacity) {
  if (!buffer) return FALSE;
  return ureg_GetValue(printer, buffer, DWORD(capacity) * 2, u"Favorite", u"UserIndex") == 0;
}

BOOL fav_CreatePresets(HANDLE printer, DddDatabase* db, LPCWSTR deviceName, WORD* index, BYTE* changed,
                       WORD indexCapacity) {
  if (!db || !index || !changed || indexCapacity == 0) return FALSE;
  DrvDevmode* defaults = devmode_Alloc(0);
  DrvDevmode* copy = devmode_Alloc(0);
  bool ok = defaults && copy && item_SetAllDefaults(db, defaults, nullptr, deviceName);
  BYTE kind = 0;
  WORD count = 0, made = 0;
  LPCWSTR itemName = nullptr;
  DddRecord* item = nullptr;
  INT err = 0;
  ok = ok && ddd_GetItemInfo(db, FAV_PRESET_ITEM, &kind, &count, &itemName, &item, &err);
  ddd_ReleaseRecord(item);
  // Option i goes to slot i, the last option is left out, and one index place is kept for the
  // closing 0. With count 5 and capacity 20, slots 1 to 4 are saved and the index begins 1, 2, 3,
  // 4, 0.
  for (WORD i = 1; ok && i + 1 <= count && made + 1 < indexCapacity; ++i) {
    DddRecord* option = nullptr;
    WORD type = 0;
    ok = ddd_GetItemOptionRecord(DDD_READ_FULL, &db->model, &db->base, FAV_PRESET_ITEM, i, &type, &option) ==
             DDD_OK && option;
    if (!ok) break;
    std::u16string text = option->u.option.name.text ? option->u.option.name.text : u"";
    WORD presetId = option->u.option.targetId;
    ddd_FreeRecord(&option, -1);
    // The last carriage return parts name from comment, so a name may hold earlier ones. A text
    // without one is all name, and the comment is stored empty.
    size_t cr = text.rfind(u'\r');
    std::u16string name = cr == std::u16string::npos ? text : text.substr(0, cr);
    std::u16string comment = cr == std::u16string::npos ? u"" : text.substr(cr + 1);
    DddRecord* preset = nullptr;
    ok = ddd_ReadRecordById(DDD_READ_FULL, &db->model, &db->base, 21, presetId, 0, &preset) == DDD_OK && preset;
    // Each preset starts again from the model's defaults, so entries set by the one before do not
    // carry over.
    std::memcpy(copy, defaults, DRV_DEVMODE_FULL_SIZE);
    WORD entries = 0;
    ok = ok && ddd_GetPresetCount(preset, &entries) == DDD_OK;
    for (WORD e = 1; ok && e <= entries; ++e) {
      WORD id = 0, length = 0, vt = 0;
      const void* value = nullptr;
      // For a text dm_SetValue is given the address of the pointer, for other types the value's
      // own address.
      ok = ddd_GetPresetEntry(preset, e, &id, &length, &vt, &value) == DDD_OK &&
           dm_SetValue(id, copy, nullptr, vt, length, vt == DM_TYPE_TEXT ? static_cast<const void*>(&value) : value) ==
               DM_ST_OK;
    }
    if (preset) ddd_FreeRecord(&preset, -1);
    DWORD flag = 0;
    ok = ok && fav_SaveEntry(printer, i, copy, name.c_str(), comment.c_str(), &flag);
    if (ok) index[made++] = i;
  }
  GlobalFree(defaults);
  GlobalFree(copy);
  if (!ok) return FALSE;
  index[made] = 0;
  *changed = 0;
  // All indexCapacity entries are stored, so those behind the closing 0 go out as the caller's
  // array held them.
  return fav_SaveIndex(printer, index, indexCapacity);
}
