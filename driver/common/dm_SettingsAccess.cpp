/*
 * Reads, writes and compares single items of a settings record by number, through a library loaded
 * at run time from the directory of a given module. The shared g_dll holds the library, its two
 * entry points and a use count, so dm_LoadSettingsDll has to succeed before items can be reached.
 * Reads pass through dm_GetValue, which turns offsets inside a record into addresses; the typed,
 * effective and comparing functions build on it. The effective reads also ask dm_ItemApplies
 * whether other settings switch an item off. The old-number lookups at the end need only static
 * tables, not the library.
 */
#include "driver/common/dm_SettingsAccess.h"

#include <cstdarg>
#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/item_Model.h"
#include "platform/winload.h"
#include "settings/access/dma_ValueAccess.h"

namespace {

// The entry points belong to module and are valid only while it stays loaded, so all four fields
// are reset together on unload.
struct Binding {
  HMODULE module = nullptr;
  WORD count = 0;
  DmaGetValueFn get = nullptr;
  DmaSetValueFn set = nullptr;
};
Binding g_dll;

// Bytes of each record, to check where the library says a text lies.
ULONGLONG BaseSize(WORD base) {
  switch (base) {
    case DM_BASE_DEVMODE: return DRV_DEVMODE_FULL_SIZE;
    case DM_BASE_EXTENSION: return DRV_EXTENSION_SIZE;
    default: return DRV_PRINTERDATA_SIZE;
  }
}

bool LoadLibraryFor(HMODULE module) {
  WCHAR path[MAX_PATH * 2] = {};
  DWORD len = GetModuleFileNameW(module, path, MAX_PATH);
  // GetModuleFileNameW returns the buffer size when it cuts the path, so a length of MAX_PATH
  // means an incomplete path and is refused.
  if (len == 0 || len >= MAX_PATH) return false;
  // Keeps the last separator in the prefix, so the library name can be appended directly.
  DWORD dirLen = len;
  while (dirLen > 0 && path[dirLen - 1] != u'\\' && path[dirLen - 1] != u'/') --dirLen;

  WCHAR name[MAX_PATH + 1] = {};
  INT nameLen = 0;
  if (auto load = tavo_proc<RES_LoadStringFn>(module, RES_LOADSTRING_EXPORT))
    nameLen = load(DM_RES_SETTINGS_DLL, name, MAX_PATH + 1);
  // Falls back to the built-in name when the export is absent or the string resource gives no
  // usable length.
  if (nameLen <= 0 || nameLen > MAX_PATH) {
    static constexpr WCHAR kDefault[] = DM_SETTINGS_DLL_NAME;
    nameLen = static_cast<INT>(std::size(kDefault) - 1);
    std::memcpy(name, kDefault, sizeof(kDefault));
  }
  // Leaves room for the terminator: path holds 520 characters, so prefix and name together may
  // reach 519.
  if (dirLen + static_cast<DWORD>(nameLen) >= std::size(path)) return false;
  std::memcpy(path + dirLen, name, static_cast<size_t>(nameLen) * 2);
  path[dirLen + nameLen] = 0;
  g_dll.module = LoadLibraryW(path);
  return g_dll.module != nullptr;
}

DmaGetValueFn BoundGet() {
  if (!g_dll.module) return nullptr;
  // Looked up on first use and kept. A lookup that finds nothing leaves null, so the next call
  // tries again.
  if (!g_dll.get) g_dll.get = tavo_proc<DmaGetValueFn>(g_dll.module, "dma_GetValue");
  return g_dll.get;
}

DmaSetValueFn BoundSet() {
  if (!g_dll.module) return nullptr;
  if (!g_dll.set) g_dll.set = tavo_proc<DmaSetValueFn>(g_dll.module, "dma_SetValue");
  return g_dll.set;
}

// Both ends of a range belong to it; a single id is written as a pair of equal numbers.
bool InList(DDMID id, std::initializer_list<std::pair<DDMID, DDMID>> ranges) {
  for (const auto& r : ranges)
    if (id >= r.first && id <= r.second) return true;
  return false;
}

// Colour-matching rule: 1 when item 293 is 2 or 4, else 2; 3 unreadable.
WORD ByMatching(DrvDevmode* dm, DrvPrinterData* pd) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(293, dm, pd, &type, &size, &v) != DM_ST_OK) return 3;
  WORD mode = static_cast<WORD>(v);
  return (mode == 2 || mode == 4) ? 1 : 2;
}

// Item 270 reads 1 (grey): 1 yes, 0 no, -1 unreadable.
int IsGrey(DrvDevmode* dm, DrvPrinterData* pd) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(270, dm, pd, &type, &size, &v) != DM_ST_OK) return -1;
  return static_cast<WORD>(v) == 1 ? 1 : 0;
}

// Old numbering of private format 0x5002 where it differs from the map.
bool TranslateV5002(WORD oldId, WORD* newId) {
  // These numbers kept their meaning, but must be answered here: returning false would send them
  // on to the general map.
  if ((oldId >= 448 && oldId <= 450) || (oldId >= 1281 && oldId <= 1330)) {
    *newId = oldId;
    return true;
  }
  if (oldId == 1332) {
    *newId = 1349;
    return true;
  }
  return false;
}

// Identity and bookkeeping items that do not make two records differ. 311
// is left out too: its bytes are items 309 and 310, compared one by one,
// and its read fails whenever they differ.
bool SkippedByComparison(DDMID id) {
  return InList(id, {{1, 6}, {9, 10}, {13, 14}, {17, 17}, {19, 22}, {24, 25}, {257, 258}, {260, 261},
                     {266, 266}, {311, 311}, {349, 349}, {365, 372}, {374, 374}, {439, 439}, {442, 442},
                     {463, 463}, {1793, 1793}, {1824, 1828}, {4129, 4129}});
}

}  // namespace

BOOL dm_LoadSettingsDll(HMODULE module) {
  // Counted even when the load below fails, so every call needs its own dm_UnloadSettingsDll.
  ++g_dll.count;
  if (g_dll.module) return TRUE;
  // An earlier load that failed is retried here, so a later caller never
  // gets TRUE without a library.
  if (!module) return FALSE;
  return LoadLibraryFor(module) ? TRUE : FALSE;
}

void dm_UnloadSettingsDll() {
  // Without this test an extra unload would wrap the WORD count from 0 to 65535.
  if (g_dll.count == 0) return;
  if (--g_dll.count == 0 && g_dll.module) {
    FreeLibrary(g_dll.module);
    g_dll = Binding{};
  }
}

WORD dm_GetValue(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, WORD* type, INT* size, DmValueSlot* value) {
  // Answered as the constant 4 without the library or either record, so it works before loading
  // too.
  if (id == DM_ID_LOCAL_CONSTANT) {
    if (!type || !size || !value) return DM_ST_FAILED;
    *type = DM_TYPE_WORD;
    *size = 2;
    *value = 4;
    return DM_ST_OK;
  }
  if (!type || !size || !value) return DM_ST_FAILED;
  DmaGetValueFn get = BoundGet();
  if (!get) return DM_ST_FAILED;
  WORD base = 0;
  WORD st = get(id, dm, pd, type, size, value, &base);
  if (st != DM_ST_OK) return st;
  if (*type == DM_TYPE_TEXT || *type == DM_TYPE_LOGFONT) {
    // The library's answer decides where we point; check it stays inside
    // the record before handing out an address.
    ULONGLONG offset = *value;
    // A negative size is tested first because the unsigned sum would wrap: offset 10 with size -1
    // would give 9 and pass.
    if (*size < 0 || offset + static_cast<ULONGLONG>(*size) > BaseSize(base)) {
      *type = DM_TYPE_INT;
      return DM_ST_FAILED;
    }
    BYTE* record = base == DM_BASE_PRINTERDATA ? reinterpret_cast<BYTE*>(pd) : reinterpret_cast<BYTE*>(dm);
    // The extension lies behind the short form in the same buffer, and its offsets count from its
    // own start.
    if (base == DM_BASE_EXTENSION) record += DRV_DEVMODE_SHORT_SIZE;
    *value = static_cast<DmValueSlot>(reinterpret_cast<uintptr_t>(record + offset));
  }
  return DM_ST_OK;
}

WORD dm_SetValue(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, WORD type, INT size, const void* value) {
  DmaSetValueFn set = BoundSet();
  if (!set) return DM_ST_FAILED;
  return set(id, dm, pd, type, size, value);
}

BOOL item_SetValue(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, INT size, WORD type, const void* value) {
  if (!value) return FALSE;
  if (size == -1) {
    size = dm_ValueSize(value, type, -1);
  }
  return dm_SetValue(id, dm, pd, type, size, value) == DM_ST_OK;
}

// Checks the size but not the returned type, so a WORD item can be asked for as SHORT. A result of
// 0 stands for failure as well as for a stored 0. For text the result is an address inside the
// record, valid only as long as the record is.
DmValueSlot dm_GetTypedValue(DrvDevmode* dm, DrvPrinterData* pd, DDMID id, WORD expectedType) {
  INT expected;
  switch (expectedType) {
    case DM_TYPE_INT:
    case DM_TYPE_LONG:
    case DM_TYPE_DWORD: expected = 4; break;
    case DM_TYPE_SHORT:
    case DM_TYPE_WORD: expected = 2; break;
    case DM_TYPE_BYTE: expected = 1; break;
    case DM_TYPE_TEXT: expected = -1; break;
    default: return 0;
  }
  if (!dm) return 0;
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(id, dm, pd, &type, &size, &v) != DM_ST_OK) return 0;
  if (expected >= 0 && size != expected) return 0;
  return v;
}

// The result tells only whether dm was given; item_SetValue is the call that reports whether the
// library accepted the value.
INT dm_SetTypedValue(DrvDevmode* dm, DrvPrinterData* pd, DDMID id, UINT type, ...) {
  if (!dm) return -1;
  va_list args;
  va_start(args, type);
  switch (type) {
    case DM_TYPE_SHORT:
    case DM_TYPE_WORD: {
      // Arguments narrower than int are promoted when passed through the ellipsis, so they must be
      // fetched as int and then narrowed.
      WORD v = static_cast<WORD>(va_arg(args, int));
      dm_SetValue(id, dm, pd, type, 2, &v);
      break;
    }
    case DM_TYPE_BYTE: {
      BYTE v = static_cast<BYTE>(va_arg(args, int));
      dm_SetValue(id, dm, pd, type, 1, &v);
      break;
    }
    case DM_TYPE_INT:
    case DM_TYPE_LONG:
    case DM_TYPE_DWORD:
    case DM_TYPE_MEMBER: {
      DWORD v = va_arg(args, unsigned int);
      dm_SetValue(id, dm, pd, type, 4, &v);
      break;
    }
    case DM_TYPE_TEXT: {
      const WCHAR* text = va_arg(args, const WCHAR*);
      // Text is handed over as the address of the pointer, not as the pointer itself; the font
      // case below does the same.
      if (text) dm_SetValue(id, dm, pd, type, dm_ValueSize(&text, DM_TYPE_TEXT, -1), &text);
      break;
    }
    case DM_TYPE_LOGFONT: {
      const LOGFONTW* font = va_arg(args, const LOGFONTW*);
      if (font) dm_SetValue(id, dm, pd, type, sizeof(LOGFONTW), &font);
      break;
    }
    default: break;
  }
  va_end(args);
  return 0;
}

BOOL item_IsStampItem(DDMID id) { return InList(id, {{297, 320}, {1286, 1288}}) ? TRUE : FALSE; }

// Gives 1 when the item applies, 2 when another setting switches it off, 3 when that setting
// cannot be read. Ids in no list apply. For example, 278 gives 2 in grey; in colour with item 293
// at 4 it gives 1.
WORD dm_ItemApplies(DDMID id, DrvDevmode* dm, DrvPrinterData* pd) {
  if (InList(id, {{273, 277}, {282, 288}, {1303, 1304}, {1832, 1833}})) return ByMatching(dm, pd);
  if (InList(id, {{278, 281}, {291, 291}})) {
    int grey = IsGrey(dm, pd);
    if (grey < 0) return 3;
    return grey ? 2 : ByMatching(dm, pd);
  }
  if (InList(id, {{392, 400}, {1317, 1317}})) {
    int grey = IsGrey(dm, pd);
    return grey < 0 ? 3 : (grey ? 2 : 1);
  }
  if (InList(id, {{454, 454}, {1308, 1308}, {1311, 1311}, {1318, 1318}})) {
    int grey = IsGrey(dm, pd);
    return grey < 0 ? 3 : (grey ? 1 : 2);
  }
  if (id == 1307) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    if (dm_GetValue(271, dm, pd, &type, &size, &v) != DM_ST_OK) return 3;
    return (v & 0xFF) == 8 ? 1 : 2;
  }
  return 1;
}

WORD dm_GetEffectiveValueEx(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, WORD* type, INT* size,
                            DmValueSlot* value) {
  if (dm_GetValue(id, dm, pd, type, size, value) != DM_ST_OK) return 3;
  WORD t = 0;
  INT s = 0;
  DmValueSlot other = 0;
  // Item 346 counts only while item 20 is 600. If item 20 cannot be read, the stored value stands.
  if (id == 346) {
    if (dm_GetValue(20, dm, pd, &t, &s, &other) == DM_ST_OK && static_cast<SHORT>(other) != 600) *value = 0;
    return 0;
  }
  if (id == 8205) {
    if (dm_GetValue(336, dm, pd, &t, &s, &other) == DM_ST_OK && static_cast<WORD>(other) == 1)
      *value = (0x0101u << 16) + 0x0802u;
    return 0;
  }
  switch (dm_ItemApplies(id, dm, pd)) {
    case 1: return 0;
    case 2: break;
    default: return 3;
  }
  // An item that is switched off reads as zero, cleared over its own width: four bytes, two or
  // one. A two-byte slot of 0x00050003 becomes 0x00050000. An id newly made conditional in
  // dm_ItemApplies needs a place here too, or it returns 3 whenever it is switched off.
  if (InList(id, {{273, 273}, {392, 400}, {1303, 1304}, {1307, 1308}, {1311, 1311}, {1317, 1318}}))
    *value &= ~static_cast<DmValueSlot>(0xFFFFFFFFu);
  else if (InList(id, {{274, 288}, {291, 291}}))
    *value &= ~static_cast<DmValueSlot>(0xFFFFu);
  else if (id == 454)
    *value &= ~static_cast<DmValueSlot>(0xFFu);
  else if (id == 1832 || id == 1833)
    *value = 0;
  else
    return 3;
  return 0;
}

// A stored 0xFFFFFFFF also comes back as -1, so callers who must tell it from failure need
// dm_GetEffectiveValueEx.
LONG dm_GetEffectiveValue(DrvDevmode* dm, DrvPrinterData* pd, DDMID id) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetEffectiveValueEx(id, dm, pd, &type, &size, &v) != 0) return -1;
  return static_cast<LONG>(static_cast<DWORD>(v));
}

// Walks the field table and stops at the first difference; an item that cannot be read in either
// record counts as one.
BOOL dm_SettingsEqual(DrvDevmode* a, DrvDevmode* b, DrvPrinterData* pd) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot va = 0, vb = 0;
  if (dm_GetValue(297, a, pd, &type, &size, &va) != DM_ST_OK) return FALSE;
  bool stampA = va && *reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(va)) != 0;
  if (dm_GetValue(297, b, pd, &type, &size, &vb) != DM_ST_OK) return FALSE;
  bool stampB = vb && *reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(vb)) != 0;
  // Stamp items matter as soon as one record has a non-empty text in item 297; with both empty,
  // their leftover values are ignored.
  bool stamps = stampA || stampB;

  for (const DmaFieldRange& row : kDmaFieldRanges) {
    // Both sides share one pd, so its items could not differ.
    if (row.base == DM_BASE_PRINTERDATA) continue;
    for (WORD k = 0; k < row.count; ++k) {
      const DmaField& field = row.fields[k];
      DDMID id = field.id;
      if (SkippedByComparison(id) || field.storedType == DM_TYPE_LOGFONT) continue;
      if (!stamps && item_IsStampItem(id)) continue;
      WORD ta = 0, tb = 0;
      INT sa = 0, sb = 0;
      if (dm_GetValue(id, a, pd, &ta, &sa, &va) != DM_ST_OK) return FALSE;
      if (dm_GetValue(id, b, pd, &tb, &sb, &vb) != DM_ST_OK) return FALSE;
      // With item 4360 at 0 in a, a 7 in b is compared as 4. Only b's value is mapped, so the
      // order of the arguments matters.
      if (id == 265) {
        WORD t = 0;
        INT s = 0;
        DmValueSlot option = 0;
        if (dm_GetValue(4360, a, pd, &t, &s, &option) == DM_ST_OK && static_cast<BYTE>(option) == 0 &&
            static_cast<WORD>(vb) == 7)
          vb = 4;
      }
      // Sizes are in bytes, the limit in characters: 64 and 40 bytes give 20, the shorter of the
      // two.
      INT maxChars = (sa < sb ? sa : sb) / 2;
      if (dm_CompareValuesBounded(ta, &va, &vb, maxChars) != 0) return FALSE;
    }
  }
  return TRUE;
}

BOOL devmode_TranslateOldId(WORD oldId, WORD* newId, WORD version) {
  if (!newId) return FALSE;
  // The exceptions go first because the general map numbers these ids differently; 1332 becomes
  // 1349 here. Ids they do not cover fall through to the map.
  if (version == 0x5002 && TranslateV5002(oldId, newId)) return TRUE;
  for (std::size_t r = 0; r < kDmaOldIdRowCount; ++r) {
    const DmaIdMapRow& row = kDmaIdMap[r];
    if (oldId < row.first || oldId > row.last) continue;
    for (WORD k = 0; k < row.count; ++k) {
      if (row.pairs[k].dmaId == oldId) {
        *newId = row.pairs[k].ddmId;
        return TRUE;
      }
    }
    // The first row whose range covers the id decides, so a gap inside it means no translation and
    // newId stays untouched.
    return FALSE;
  }
  return FALSE;
}

// Row ranges bound the old numbers, not the new ones, so each row has to be searched. The first
// match wins, and the special numbering of 0x5002 is not considered.
BOOL devmode_FindOldId(DDMID id, WORD* oldId) {
  if (!oldId) return FALSE;
  for (std::size_t r = 0; r < kDmaOldIdRowCount; ++r) {
    const DmaIdMapRow& row = kDmaIdMap[r];
    for (WORD k = 0; k < row.count; ++k) {
      if (row.pairs[k].ddmId == id) {
        *oldId = row.pairs[k].dmaId;
        return TRUE;
      }
    }
  }
  return FALSE;
}
