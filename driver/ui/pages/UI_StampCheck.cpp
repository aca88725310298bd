// The stamp check of a saved set (see the header).
#include "driver/ui/pages/UI_StampCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "platform/wininfo.h"

namespace {

// One stamp setting and its place in the stored record, in reading order.
struct Field {
  // Key for both directions: the setting is read and written under this id.
  DDMID id;
  size_t offset;
  // Bytes taken in the record. For a numeric setting it must not exceed 4, since the value is
  // copied to and from a single DWORD.
  size_t width;
};
const Field kFields[] = {
    {297, offsetof(StampRecord, name), sizeof(StampRecord::name)},
    {299, offsetof(StampRecord, text), sizeof(StampRecord::text)},
    {301, offsetof(StampRecord, v196), 4},
    {1287, offsetof(StampRecord, v204), 4},
    {302, offsetof(StampRecord, v208), 2},
    {303, offsetof(StampRecord, placement), 2},
    {1288, offsetof(StampRecord, v212), 4},
    {300, offsetof(StampRecord, v200), 2},
    {304, offsetof(StampRecord, font), sizeof(StampFont)},
};

constexpr INT kCaption = 265;

}  // namespace

// Fills a local record and copies it out at the end, so a failed read leaves the caller's record
// untouched.
BOOL UI_StampRecordFromSettings(const UI_StampContext* ctx, StampRecord* out) {
  if (!ctx || !ctx->dm || !out) return FALSE;
  StampRecord r;
  std::memset(&r, 0, sizeof r);
  BYTE* bytes = reinterpret_cast<BYTE*>(&r);
  for (const Field& f : kFields) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    if (dm_GetValue(f.id, ctx->dm, ctx->pd, &type, &size, &v) != DM_ST_OK) return FALSE;
    if (type == DM_TYPE_TEXT || type == DM_TYPE_LOGFONT) {
      const BYTE* p = nullptr;
      // For texts and fonts the slot holds a pointer to the data instead of the value, and memcpy
      // takes it out without a type-punned read.
      std::memcpy(&p, &v, sizeof p);
      if (!p || size < 0) return FALSE;
      // A text keeps its terminator inside the record's field.
      size_t n = static_cast<size_t>(size);
      // Two bytes are held back for one UTF-16 terminator, which the zeroed record supplies. A
      // 64-byte field would take at most 62 bytes of text.
      if (type == DM_TYPE_TEXT) n = std::min(n, f.width - 2);
      std::memcpy(bytes + f.offset, p, std::min(n, f.width));
    } else {
      const DWORD value = dm_ValueToDword(type, &v);
      // Copies the low bytes on a little-endian machine: value 5 with width 2 is stored as 05 00.
      std::memcpy(bytes + f.offset, &value, f.width);
    }
  }
  *out = r;
  return TRUE;
}

// Fields are written one after another, so a failure part way leaves the earlier ones changed. A
// null or empty name is looked up as null in every mode.
INT UI_StampLoadIntoSettings(const UI_StampContext* ctx, LPCWSTR name, INT mode) {
  if (!ctx || !ctx->dm) return -1;
  StampRecord r;
  std::memset(&r, 0, sizeof r);
  const bool byName = name && *name && mode != UI_STAMPLOAD_MODE_OFF;
  if (stamp_GetByName(ctx->printer, byName ? name : nullptr, &r, mode == UI_STAMPLOAD_MODE_BUILTIN, ctx->db) !=
      STAMP_OK)
    return -3;
  // Only name and text are blanked; the other seven fields still come from the stamp that was
  // loaded.
  if (mode == UI_STAMPLOAD_MODE_OFF) {
    std::memset(r.name, 0, sizeof r.name);
    std::memset(r.text, 0, sizeof r.text);
  }
  const BYTE* bytes = reinterpret_cast<const BYTE*>(&r);
  for (const Field& f : kFields) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    // This read is needed for the type, which decides how the field is written back; the current
    // value is ignored.
    if (dm_GetValue(f.id, ctx->dm, ctx->pd, &type, &size, &v) != DM_ST_OK) return -1;
    WORD status;
    if (type == DM_TYPE_TEXT || type == DM_TYPE_LOGFONT) {
      const void* p = bytes + f.offset;
      status = dm_SetValue(f.id, ctx->dm, ctx->pd, type,
                           type == DM_TYPE_TEXT ? dm_ValueSize(&p, DM_TYPE_TEXT, -1) : static_cast<INT>(f.width), &p);
    } else {
      DWORD raw = 0;
      // The zeroed DWORD keeps the upper bytes clear when a field is just 2 bytes wide.
      std::memcpy(&raw, bytes + f.offset, f.width);
      DmValueSlot slot = 0;
      dm_PutValue(type, &slot, raw);
      status = dm_SetValue(f.id, ctx->dm, ctx->pd, type, dm_ValueSize(&slot, type, -1), &slot);
    }
    if (status != DM_ST_OK) return -1;
  }
  return 0;
}

// An unnamed stamp counts as no stamp and returns before the store is asked.
BOOL UI_StampCheckSettings(const UI_StampContext* ctx) {
  StampRecord r;
  if (!ctx || !UI_StampRecordFromSettings(ctx, &r) || r.name[0] == 0) return TRUE;
  switch (stamp_CompareStored(ctx->printer, &r, ctx->db)) {
    case STAMP_OK:
      return TRUE;
    case STAMP_DIFFERS:
      switch (UI_MessageBoxRes(ctx->owner, kCaption, nullptr, MB_ICONWARNING | MB_OKCANCEL, UI_IDS_STAMP_DIFFERS,
                               nullptr)) {
        // OK overwrites the stored stamp with the set's, while Cancel leaves the store alone and
        // changes the settings.
        case IDOK: return stamp_Save(ctx->printer, &r, ctx->db) == STAMP_OK;
        case IDCANCEL: return UI_StampLoadIntoSettings(ctx, r.name, UI_STAMPLOAD_MODE_USER) == 0;
        default: return FALSE;
      }
    case STAMP_NOT_STORED:
      // The name must pass this check before anything is stored; if it fails, the settings lose
      // their stamp instead.
      if (stamp_CheckNewName(ctx->printer, r.name, ctx->db) == STAMP_OK) {
        UI_MessageBoxRes(ctx->owner, kCaption, nullptr, MB_ICONWARNING | MB_OK, UI_IDS_STAMP_STORED, nullptr);
        return stamp_Save(ctx->printer, &r, ctx->db) == STAMP_OK;
      }
      UI_MessageBoxRes(ctx->owner, kCaption, nullptr, MB_ICONWARNING | MB_OK, UI_IDS_STAMP_OFF, nullptr);
      return UI_StampLoadIntoSettings(ctx, nullptr, UI_STAMPLOAD_MODE_OFF) == 0;
    default:
      return FALSE;
  }
}
