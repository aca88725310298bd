/*
 * Builds arrays of bitmap layers from the device-description database, each array closed by a
 * zeroed entry. UI_LoadOptionLayers walks the preview records in order, has UI_LayerRecordApplies
 * judge each one's condition list, and appends a bitmap for those that apply; UI_LoadModelPicture
 * makes an array with the single base bitmap. The condition code reaches settings only through a
 * callback and its context pointer, which here lead to ReadSetting and the current settings. On
 * success the caller owns the array; on failure the output stays null.
 */
#include "driver/ui/pages/UI_OptionLayers.h"

#include <cstring>
#include <new>

#include "driver/common/ddd_Access.h"
#include "driver/common/ddd_ItemLookup.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/ui/UI_DialogRegistry.h"
#include "driver/ui/framework/UI_MsgContext.h"
#include "driver/ui/pages/UI_PictureBitmaps.h"

namespace {

constexpr WORD kPreviewRecord = 9;
constexpr DWORD kFeatureIgnores4114 = 0x100000;

// Copies at most four bytes into a zeroed value, so a shorter operand is widened with zeros: the
// two bytes 34 12 give 0x1234. A missing operand counts as 0.
DWORD OperandOf(const DddTypedValue& v) {
  DWORD out = 0;
  if (v.value) std::memcpy(&out, v.value, v.length < 4 ? v.length : 4);
  return out;
}

struct Settings {
  DrvDevmode* dm;
  DrvPrinterData* pd;
};

BOOL ReadSetting(void* context, WORD id, WORD* type, ULONGLONG* slot) {
  auto* s = static_cast<Settings*>(context);
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(id, s->dm, s->pd, type, &size, &v) != DM_ST_OK) return FALSE;
  *slot = v;
  return TRUE;
}

// Grows the array by 5 when fewer than two free entries remain (one is
// the terminator's).
bool Append(UI_PictureLayer** layers, INT* capacity, INT* count, const UI_PictureLayer& layer) {
  // With capacity 10 the ninth layer still fits and leaves entry 9 as terminator; the tenth finds
  // one free entry and grows the array to 15. If that fails, the old array stays valid for the
  // caller to free.
  if (*capacity - *count < 2) {
    auto* grown = new (std::nothrow) UI_PictureLayer[static_cast<size_t>(*capacity + 5)]();
    if (!grown) return false;
    // Only the used entries are copied; the rest were zeroed by the allocation, which keeps the
    // terminator in place.
    std::memcpy(grown, *layers, sizeof(UI_PictureLayer) * static_cast<size_t>(*count));
    delete[] *layers;
    *layers = grown;
    *capacity += 5;
  }
  (*layers)[(*count)++] = layer;
  return true;
}

}  // namespace

BOOL UI_LayerConditionCounts(INT controlId, DWORD featureWord, WORD id) {
  if (controlId == 1310) return (id >= 4097 && id <= 4362) || id == 5123;
  if (controlId == 1187) return !(id == 4114 && (featureWord & kFeatureIgnores4114));
  return TRUE;
}

INT UI_TestLayerCondition(const DddCondition* c, UI_LayerValueFn value, void* context) {
  if (!c || !value) return 0;
  WORD type = 0;
  ULONGLONG slot = 0;
  if (!value(context, c->ddmid, &type, &slot)) return -1;
  bool equal = false;
  switch (type) {
    case 1:
    case 4:
    case 5: equal = static_cast<DWORD>(slot) == OperandOf(c->operand); break;
    case 2:
    case 3: equal = static_cast<WORD>(slot) == static_cast<WORD>(OperandOf(c->operand)); break;
    case 8: equal = static_cast<BYTE>(slot) == static_cast<BYTE>(OperandOf(c->operand)); break;
    // Past the operand's length its characters read as 0, so an operand without a terminator
    // compares correctly: 4 bytes holding "A4" equal the text "A4" at index 2. Texts with no end
    // within 4096 characters count as different.
    case 6: {
      const auto* a = reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(slot));
      const auto* b = static_cast<const WCHAR*>(c->operand.value);
      if (!a || !b) return 0;
      const size_t limit = c->operand.length / sizeof(WCHAR);
      for (size_t i = 0; i < 4096; ++i) {
        const WCHAR x = a[i], y = i < limit ? b[i] : 0;
        if (x != y || x == 0) {
          equal = x == y;
          break;
        }
      }
      break;
    }
    // Returns before comparison 2 is applied, so an unknown type does not hold as "differs"
    // either. A null text above does the same.
    default: return 0;  // never holds
  }
  // Comparison 2 turns the result round; every other code tests for equality.
  return (c->op == 2 ? !equal : equal) ? 1 : 0;
}

INT UI_LayerRecordApplies(const DddCondList* list, INT controlId, DWORD featureWord, UI_LayerValueFn value,
                          void* context) {
  if (!list || list->count == 0) return 1;
  const INT n = list->count;
  auto ends = [&](INT i) { return list->items[i].join == 3 || list->items[i].join == 4; };
  bool groupHolds = true, last = false;
  INT i = 0;
  while (i < n) {
    // A run of alternatives: members joined by connector 2 and the one after.
    bool held = false;
    INT end = i;
    while (end + 1 < n && list->items[end].join == 2) ++end;
    // Stops at the first alternative that holds, so settings of later ones are not read and cannot
    // cause -1. Conditions that do not count for the control are passed over without holding; a
    // run made only of them fails.
    for (INT k = i; k <= end && !held; ++k) {
      const DddCondition& c = list->items[k];
      if (!UI_LayerConditionCounts(controlId, featureWord, c.ddmid)) continue;
      const INT t = UI_TestLayerCondition(&c, value, context);
      if (t < 0) return -1;
      held = t == 1;
    }
    last = held;
    if (held) {
      if (ends(end)) {
        if (groupHolds) return 1;
        groupHolds = true;
      }
      i = end + 1;
      continue;
    }
    // A failed condition skips the rest of its group; without a group end
    // after it, evaluation goes on with the next condition.
    INT g = end;
    while (g < n && !ends(g)) ++g;
    // With connectors 1, 3, 3 and the first condition failing, g stops at index 1 and evaluation
    // resumes at index 2, the start of the next group.
    if (g < n) {
      i = g + 1;
      groupHolds = true;
    } else {
      i = end + 1;
    }
  }
  // Reached when no group end was met by a run that held. The last run tested decides, which
  // covers a list whose final group has no end connector.
  return last ? 1 : 0;
}

WORD UI_LoadOptionLayers(HWND control, HWND dialog, INT controlId, DrvDevmode* dm, DrvPrinterData* pd,
                         UI_PictureLayer** out, HPALETTE* palette) {
  if (out) *out = nullptr;
  DddDatabase* db = UI_GetDriverData(dialog);
  if (!out || !db || !dm) return UI_PIC_BAD_VALUE;
  const DWORD feature = ddd_GetKeyValue(&db->model, 26, 4, 0);
  INT capacity = 10, count = 0;
  auto* layers = new (std::nothrow) UI_PictureLayer[static_cast<size_t>(capacity)]();
  if (!layers) return UI_PIC_NO_MEMORY;
  Settings settings{dm, pd};
  WORD status = UI_PIC_OK;
  for (WORD n = 1; status == UI_PIC_OK; ++n) {
    DddRecord* record = nullptr;
    // Records are numbered from 1 and the first number not found ends the walk normally; other
    // failures discard the whole picture.
    const WORD st = ddd_ReadRecordAt(DDD_READ_FULL, &db->model, &db->base, kPreviewRecord, n, &record);
    if (st == DDD_NOT_FOUND) break;
    if (st != DDD_OK || !record) {
      status = UI_PIC_DATABASE;
      break;
    }
    const INT applies = UI_LayerRecordApplies(&record->u.preview.joined, controlId, feature, ReadSetting, &settings);
    if (applies < 0) status = UI_PIC_SETTING;
    if (applies == 1) {
      WORD x = 0, y = 0;
      BYTE* dib = nullptr;
      DWORD size = 0;
      HBITMAP bitmap = nullptr;
      // A layer without usable bitmap data is left out and the load goes on; only memory, database
      // and setting failures end it.
      if (ddd_GetPreviewLayer(&db->model, &db->base, record, &x, &y, &dib, &size) == DDD_OK && dib &&
          UI_BitmapFromDib(nullptr, control, dib, size, palette, &bitmap) == UI_PIC_OK) {
        // The array takes over the bitmap once it is appended, so a failed append has to delete it
        // here.
        if (!Append(&layers, &capacity, &count, UI_PictureLayer{bitmap, x, y})) {
          DeleteObject(bitmap);
          status = UI_PIC_NO_MEMORY;
        }
      }
      if (dib) ddd_FreeMemory(dib);
    }
    ddd_FreeRecord(&record, -1);
  }
  if (status != UI_PIC_OK) {
    UI_PictureLayersFree(layers);
    return status;
  }
  *out = layers;
  return UI_PIC_OK;
}

WORD UI_LoadModelPicture(HMODULE, HWND control, UI_SheetState* state, UI_PictureLayer** out, HPALETTE* palette) {
  if (out) *out = nullptr;
  if (!out || !state || !state->db) return UI_PIC_BAD_VALUE;
  WORD w = 0, h = 0;
  DWORD size = 0;
  BYTE* dib = ddd_GetBaseBitmap(&state->db->model, &state->db->base, &w, &h, &size);
  if (!dib) return UI_PIC_GDI;
  // The second entry is the terminator, and zeroing also puts the picture at (0, 0).
  auto* layers = new (std::nothrow) UI_PictureLayer[2]();
  WORD status = UI_PIC_NO_MEMORY;
  if (layers) status = UI_BitmapFromDib(nullptr, control, dib, size, palette, &layers[0].bitmap);
  // Released before the status is tested, so that both ways out are covered.
  ddd_FreeMemory(dib);
  if (status != UI_PIC_OK) {
    delete[] layers;
    if (status == UI_PIC_BAD_VALUE) status = UI_PIC_GDI;  // a record that is no bitmap
    return status;
  }
  *out = layers;
  return UI_PIC_OK;
}
