#include "driver/ui/framework/UI_Fonts.h"

#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/ui/UI_Session.h"
#include "platform/wingdi_font.h"
#include "platform/winmem.h"
#include "platform/winpaint.h"
#include "platform/winstring.h"
#include "platform/winuser.h"

namespace {

// Offsets in a device font's data.
constexpr DWORD kCharsetAt = 25;
// This is the higher of the two offsets, so a length check against it covers the character set
// byte as well.
constexpr DWORD kPitchAt = 30;

// The comparison is case-sensitive, and a null on either side is no match.
bool SameFace(LPCWSTR a, LPCWSTR b) { return a && b && lstrcmpW(a, b) == 0; }

}  // namespace

// Counts up to the first empty slot, so it relies on the closing empty slot that UI_BuildFontList
// leaves.
INT UI_FontListDeviceCount(const UI_FontList* list) {
  if (!list || !list->names) return 0;
  INT n = 0;
  while (list->names[n * UI_DEVICE_FONT_CHARS]) ++n;
  return n;
}

UI_FontList* UI_BuildFontList(DddDatabase* db) {
  if (!db) return nullptr;
  auto* list = static_cast<UI_FontList*>(GlobalAlloc(GPTR, sizeof(UI_FontList)));
  if (!list) return nullptr;
  HWND desktop = GetDesktopWindow();
  HDC dc = GetDC(desktop);
  // Clearing desktop in the same step makes ReleaseDC below receive the window that the context
  // came from.
  if (!dc) dc = GetDC(desktop = nullptr);  // the display itself where the desktop has no context
  bool ok = dc != nullptr;
  if (ok) {
    // The callback stops the walk only when memory runs out; no fonts at all is a list too.
    EnumFontFamiliesW(dc, nullptr, UI_FontEnumProc, reinterpret_cast<LPARAM>(list));
    ReleaseDC(desktop, dc);
  }
  const WORD records = ok ? ddd_GetRecordCount(&db->model, 11) : 0;
  if (ok) {
    // The extra slot and the zeroed memory provide the end mark. Three records with one repeat
    // take 4 slots, of which the first two are filled.
    list->names = static_cast<LPWSTR>(GlobalAlloc(GPTR, SIZE_T(records + 1) * UI_DEVICE_FONT_CHARS * sizeof(WCHAR)));
    ok = list->names != nullptr;
  }
  INT n = 0;
  for (WORD r = 1; ok && r <= records; ++r) {
    DddRecord* font = nullptr;
    if (ddd_ReadRecordAt(DDD_READ_HEAD, &db->model, &db->base, 11, r, &font) != DDD_OK || !font) {
      ok = false;
      break;
    }
    LPCWSTR name = ddd_GetRecordName(font);
    LPWSTR slot = list->names + n * UI_DEVICE_FONT_CHARS;
    // The name is compared with the last one stored, so repeats are dropped when they follow each
    // other: A, A, B gives two names, but A, B, A gives three.
    const bool repeat = n > 0 && name && lstrcmpW(slot - UI_DEVICE_FONT_CHARS, name) == 0;
    if (name && name[0] && !repeat) {
      lstrcpynW(slot, name, UI_DEVICE_FONT_CHARS);
      ++n;
    }
    ddd_FreeRecord(&font, -1);
  }
  if (!ok) {
    UI_FontListFree(list);
    return nullptr;
  }
  return list;
}

const LOGFONTW* UI_FindFontForOption(HWND dialog, const UI_SheetState* state, WORD option, INT* kind, BYTE* charset,
                                     BYTE* pitchAndFamily) {
  if (!state || !kind) return nullptr;
  *kind = UI_FONTKIND_NONE;
  DrvDevmode* dm = nullptr;
  DrvPrinterData* pd = nullptr;
  if (!UI_GetSettings(dialog, &dm, &pd)) return nullptr;
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(option, dm, pd, &type, &size, &v) != DM_ST_OK || !v) return nullptr;
  WCHAR face[LF_FACESIZE] = {};
  if (type == DM_TYPE_LOGFONT) lstrcpynW(face, reinterpret_cast<const LOGFONTW*>(static_cast<ULONG_PTR>(v))->lfFaceName, LF_FACESIZE);
  else if (type == DM_TYPE_TEXT) lstrcpynW(face, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(v)), LF_FACESIZE);
  else return nullptr;

  INT status = 0;
  if (const LOGFONTW* f = UI_FontArrayFind(state, face, &status)) {
    *kind = UI_FONTKIND_INSTALLED;
    return f;
  }
  // Another status is a failed search and not an unknown face, so no substitute is tried.
  if (status != UI_FONT_NOT_FOUND) return nullptr;
  INT found = UI_FONTKIND_DEFAULT;
  WCHAR standIn[UI_FONT_KIND_CHARS] = {};
  DddDatabase* db = state->db;
  const WORD records = db ? ddd_GetRecordCount(&db->model, 11) : 0;
  for (WORD r = 1; r <= records && found == UI_FONTKIND_DEFAULT; ++r) {
    DddRecord* font = nullptr;
    if (ddd_ReadRecordAt(DDD_READ_FULL, &db->model, &db->base, 11, r, &font) != DDD_OK || !font) break;
    const BYTE* data = nullptr;
    DWORD bytes = 0;
    if (SameFace(ddd_GetRecordName(font), face) && UI_FontKindText(res_GetModule(), standIn, face, nullptr)) {
      found = UI_FONTKIND_DEVICE;
      // A record without its font data says nothing of them: left as they are.
      if (ddd_GetFontData(font, &data, &bytes) == DDD_OK && data && bytes > kPitchAt) {
        if (charset) *charset = data[kCharsetAt] == 200 ? 0 : data[kCharsetAt];
        // Keeps the family in the high four bits and turns bit 0 into the pitch values 1 (fixed)
        // and 2 (variable): 0x30 becomes 0x31, and 0x31 becomes 0x32.
        if (pitchAndFamily) *pitchAndFamily = BYTE(((data[kPitchAt] & 0xF0) | (data[kPitchAt] & 0x01)) + 1);
      }
    }
    ddd_FreeRecord(&font, -1);
  }
  if (found == UI_FONTKIND_DEFAULT && res_LoadString(UI_IDS_DEFAULT_FACE, standIn, 31) <= 0) return nullptr;
  // The kind is set once the font is really in the array; until then it stays UI_FONTKIND_NONE.
  if (const LOGFONTW* f = UI_FontArrayFind(state, standIn, &status)) {
    *kind = found;
    return f;
  }
  WCHAR fallback[UI_FONT_KIND_CHARS] = {};
  if (res_LoadString(UI_IDS_DEFAULT_FACE, fallback, 31) > 0)
    if (const LOGFONTW* f = UI_FontArrayFind(state, fallback, &status)) {
      *kind = UI_FONTKIND_FALLBACK;
      return f;
    }
  return nullptr;
}
