/*
 * Converts user settings between a printer-data block and a flat UserSettingInfo record, driven by
 * item tables that give each setting's id, type, offset and size. Reading goes through ReadItem
 * into the record, and writing goes through WriteItem into a private copy of the printer data.
 * Both directions stop at the first item that fails. A separate routine builds a default record
 * without any printer data.
 */
#include "driver/common/usi_UserSettingInfo.h"

#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/dm_SettingsAccess.h"

namespace {

// The branch follows the type dm_GetValue reports, not it.type. The field is cleared first, so a
// short text leaves zeros behind it and an unsupported type leaves the field zero.
bool ReadItem(const UsiItem& it, DrvPrinterData* pd, BYTE* block) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(it.id, nullptr, pd, &type, &size, &v) != DM_ST_OK) return false;
  BYTE* at = block + it.offset;
  std::memset(at, 0, it.size);
  if (type == DM_TYPE_TEXT) {
    // The value is the text's address inside pd; copy at most the field's room.
    const auto* text = reinterpret_cast<const BYTE*>(static_cast<ULONG_PTR>(v));
    INT n = size < it.size ? size : it.size;
    if (n > 0) std::memcpy(at, text, size_t(n));
    // Forces a terminator into the last WCHAR: a 66-byte field keeps at most 32 characters.
    if (it.size >= 2) at[it.size - 1] = at[it.size - 2] = 0;
    return true;
  }
  if (type != 1 && type != 3 && type != 8) return false;
  std::memcpy(at, &v, it.size);  // little-endian: the low bytes
  return true;
}

bool WriteItem(const UsiItem& it, DrvPrinterData* pd, const BYTE* block) {
  const BYTE* at = block + it.offset;
  if (it.type == DM_TYPE_TEXT) {
    // The buffer holds 260 bytes, so a text item's size must lie between 2 and 260.
    WCHAR text[130] = {};
    std::memcpy(text, at, it.size);
    text[it.size / 2 - 1] = 0;
    const WCHAR* ref = text;
    return item_SetValue(it.id, nullptr, pd, -1, DM_TYPE_TEXT, &ref);
  }
  // Starting from zero keeps the bytes above it.size clear: a 2-byte field FF FF becomes 0xFFFF,
  // without sign extension.
  DmValueSlot v = 0;
  std::memcpy(&v, at, it.size);
  return item_SetValue(it.id, nullptr, pd, -1, it.type, &v);
}

}  // namespace

BOOL usi_FromPrinterData(HANDLE printer, DrvPrinterData* pd, UserSettingInfo* out) {
  if (!pd || !out) return FALSE;
  std::memset(out, 0, sizeof *out);
  out->version = USI_VERSION;
  out->section1Size = USI_SECTION1_SIZE;
  out->section2Size = USI_SECTION2_SIZE;
  auto* block = reinterpret_cast<BYTE*>(out);
  for (const auto& it : kUsiHeaderItems) if (!ReadItem(it, pd, block)) return FALSE;
  for (const auto& it : kUsiSection1Items) if (!ReadItem(it, pd, block)) return FALSE;
  for (const auto& it : kUsiSection2Items) if (!ReadItem(it, pd, block)) return FALSE;
  // The name is optional: without a printer, database or model the call still succeeds.
  if (DddDatabase* db = printer ? ddd_Open(printer) : nullptr) {
    INT err = 0;
    if (LPWSTR model = ddd_GetModelName(db, &err)) {
      INT n = 0;
      while (model[n] && n < 31) ++n;
      std::memcpy(out->name, model, size_t(n) * 2);
      ddd_FreeMemory(model);
    }
    ddd_Close(db);
  }
  return TRUE;
}

BOOL usi_ToPrinterData(HANDLE printer, DrvPrinterData* pd, const UserSettingInfo* record, INT part) {
  if (!pd || !record) return FALSE;
  // Work on a copy so a failed write leaves the caller's block as it was.
  DrvPrinterData work;
  std::memcpy(&work, pd, sizeof work);
  const auto* block = reinterpret_cast<const BYTE*>(record);
  // Part 0 sets both flags. Header items are not written back for any part.
  bool first = part != 1, second = part != 2 && part != 3;
  if (first)
    for (const auto& it : kUsiSection1Items) if (!WriteItem(it, &work, block)) return FALSE;
  if (second)
    for (const auto& it : kUsiSection2Items) if (!WriteItem(it, &work, block)) return FALSE;
  std::memcpy(pd, &work, sizeof work);
  return TRUE;
}

BOOL ureg_DefaultUserSettingInfo(HANDLE printer, UserSettingInfo* record) {
  if (!record) return FALSE;
  std::memset(record, 0, sizeof *record);
  record->version = USI_VERSION;
  record->section1Size = USI_SECTION1_SIZE;
  record->section2Size = USI_SECTION2_SIZE;
  WCHAR name[64] = {};
  res_LoadString(5052, name, 64);
  // Cuts the string to 32 characters before it is copied into both fields.
  name[32] = 0;
  std::memcpy(record->i5150, name, sizeof record->i5150);
  std::memcpy(record->i5174, name, sizeof record->i5174);
  record->i5150[32] = record->i5174[32] = 0;
  record->i5169 = record->i5171 = record->i5173 = 1;
  return TRUE;
}
