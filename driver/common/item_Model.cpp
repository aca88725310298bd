/*
 * Builds the table of printer settings items and the value helpers that work on them. At compile
 * time the field table is filtered into twelve groups in identifier order, and an item may get a
 * descriptor whose handler supplies its default, judges its value or fills its option list, as the
 * mode asks. item_FindDescriptor leads from an identifier to its entry, and item_DescriptorAnswers
 * tells whether the descriptor speaks for a mode. Values travel in a DmValueSlot with a type code:
 * numbers sit in the low bits, while texts and fonts are addresses of blocks that pass to the
 * receiver. The rest derives custom paper names, the dmFields mask and finishing positions from
 * small tables and the Windows version.
 */
#include "driver/common/item_Model.h"

#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/item_OptionList.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/stamp_Stamps.h"
#include "platform/winmem.h"

namespace {

// ---- The item table, built from the field table at compile time --------------

// Identifiers with a field that are no item.
constexpr bool IsExcluded(DDMID id) {
  // Both ends of a range belong to it. Identifiers 20 and 21 are shut out as items here, yet
  // kPublicFields still uses them for their dmFields bits.
  constexpr DDMID ranges[][2] = {{20, 21},   {304, 304},   {309, 310},   {312, 319},  {329, 329},
                                 {362, 372}, {442, 442},   {1295, 1295}, {5633, 5654}, {6190, 6219}};
  for (const auto& r : ranges)
    if (id >= r[0] && id <= r[1]) return true;
  return false;
}

// Must apply the same filter as MakeGroup, because the result is checked against the array sizes
// that MakeGroup fills.
constexpr std::size_t CountItems(std::size_t row) {
  std::size_t n = 0;
  const DmaFieldRange& r = kDmaFieldRanges[row];
  for (WORD k = 0; k < r.count; ++k)
    if (!IsExcluded(r.fields[k].id)) ++n;
  return n;
}

// Group ids of rows 0-11 and the item counts the settings model has.
constexpr INT kGroupIds[ITEM_GROUP_COUNT] = {5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4};
// Used as array sizes, so a field added to or dropped from a row needs its count changed here. The
// twelve counts add up to 652, which ITEM_COUNT has to equal.
constexpr WORD kGroupCounts[ITEM_GROUP_COUNT] = {45, 34, 36, 27, 18, 95, 70, 74, 32, 71, 127, 23};

// Compares row by row as well as in total, so a surplus in one group cannot hide a shortage in
// another.
constexpr bool CountsMatch() {
  std::size_t total = 0;
  for (std::size_t r = 0; r < ITEM_GROUP_COUNT; ++r) {
    if (CountItems(r) != kGroupCounts[r]) return false;
    total += kGroupCounts[r];
  }
  return total == ITEM_COUNT;
}
// Group ids, counts and field ranges are joined by row index alone, so the tables must have the
// same number of rows.
static_assert(kDmaFieldRangeCount == ITEM_GROUP_COUNT);
static_assert(CountsMatch(), "item groups differ from the field table");

// ---- Built-in handlers -------------------------------------------------------------


WORD VersionCode() {
  // A failed query yields 0, which item_GetPublicFieldMask turns into a failure and IsOldPlatform
  // into "not old".
  WORD code = 0;
  return sys_GetWindowsVersionCode(&code) == 1 ? code : 0;
}
bool IsOldPlatform() {
  WORD code = VersionCode();
  return code == SYS_VER_9X_40 || code == SYS_VER_NT4;
}

// maxChars leaves out the terminator. The block is zero-filled, so the copy is terminated without
// writing one, and capacityBytes can only enlarge it: three characters need 8 bytes, but with a
// capacity of 66 the block has 66. The caller owns the block.
LPWSTR NewText(LPCWSTR text, INT maxChars, INT capacityBytes = 0) {
  INT n = sys_WideLengthBounded(text, maxChars);
  INT bytes = (n + 1) * 2;
  if (capacityBytes > bytes) bytes = capacityBytes;
  auto* copy = static_cast<LPWSTR>(GlobalAlloc(GPTR, static_cast<SIZE_T>(bytes)));
  if (!copy) return nullptr;
  if (n) std::memcpy(copy, text, static_cast<size_t>(n) * 2);
  return copy;
}

// Hands the block over to a->value. A null text, the result of a failed allocation, becomes the
// handler's failure code, so callers can pass NewText's result straight in. The size is measured
// with the terminator: "A4" gives 6.
INT SetText(ItemHandlerArgs* a, LPWSTR text) {
  if (!text) return 0;
  a->type = DM_TYPE_TEXT;
  a->value = reinterpret_cast<uintptr_t>(text);
  a->size = dm_ValueSize(&a->value, DM_TYPE_TEXT, -1);
  return 1;
}

// dm_PutValue cuts the number to the width of its type, so the upper bits of the slot are zero.
INT SetNumber(ItemHandlerArgs* a, WORD type, DWORD value) {
  a->type = type;
  a->size = dm_ValueSize(nullptr, type, -1);
  dm_PutValue(type, &a->value, value);
  return 1;
}

// The default of a text item: an empty text of `bytes` capacity.
INT EmptyText(ItemHandlerArgs* a, INT bytes) {
  LPWSTR t = NewText(u"", 0, bytes);
  if (!SetText(a, t)) return 0;
  // SetText measured the empty text as 2 bytes; the size reported is the capacity instead.
  a->size = bytes;
  return 1;
}

// These readers take the low bits of the slot without looking at a->type, so they mean something
// only for numeric items. ValueShort brings the sign back: a slot of 0xFFFF reads as -1.
WORD ValueWord(const ItemHandlerArgs* a) { return static_cast<WORD>(a->value); }
SHORT ValueShort(const ItemHandlerArgs* a) { return static_cast<SHORT>(a->value); }
INT ValueInt(const ItemHandlerArgs* a) { return static_cast<INT>(static_cast<DWORD>(a->value)); }
bool IsCheck(WORD mode) { return mode == ITEM_MODE_VALIDATE || mode == ITEM_MODE_MERGE; }

// The default is cut to 31 characters, which with the terminator fills the 32 of dmDeviceName. Any
// name passes a check.
INT H_DeviceName(DddDatabase*, WORD mode, DDMID, ItemHandlerArgs* a) {
  if (mode == ITEM_MODE_DEFAULT) return SetText(a, NewText(a->printerName ? a->printerName : u"", 31));
  return IsCheck(mode) ? 1 : 0;
}

INT H_SpecVersion(DddDatabase*, WORD mode, DDMID, ItemHandlerArgs* a) {
  if (mode == ITEM_MODE_DEFAULT) return SetNumber(a, DM_TYPE_WORD, DRV_SPEC_VERSION);
  return IsCheck(mode) && ValueWord(a) == DRV_SPEC_VERSION ? 1 : 0;
}

// Two public sizes, 212 and 220, and the short form are accepted, while the default is the one
// size of DRV_DEVMODE_PUBLIC_SIZE.
INT H_Size(DddDatabase*, WORD mode, DDMID, ItemHandlerArgs* a) {
  if (mode == ITEM_MODE_DEFAULT) return SetNumber(a, DM_TYPE_WORD, DRV_DEVMODE_PUBLIC_SIZE);
  WORD v = ValueWord(a);
  return IsCheck(mode) && (v == 220 || v == 212 || v == DRV_DEVMODE_SHORT_SIZE) ? 1 : 0;
}

INT H_DriverExtra(DddDatabase*, WORD mode, DDMID, ItemHandlerArgs* a) {
  if (mode == ITEM_MODE_DEFAULT) return SetNumber(a, DM_TYPE_WORD, DRV_DRIVER_EXTRA);
  return IsCheck(mode) && ValueWord(a) == DRV_DRIVER_EXTRA ? 1 : 0;
}

// The default depends on the Windows version and on the database's colour type, so it is computed
// on each request. Checks accept any mask.
INT H_Fields(DddDatabase* db, WORD mode, DDMID, ItemHandlerArgs* a) {
  if (mode == ITEM_MODE_DEFAULT) {
    DWORD mask = 0;
    if (!item_GetPublicFieldMask(db, 1, &mask)) return 0;
    return SetNumber(a, DM_TYPE_DWORD, mask);
  }
  return IsCheck(mode) ? 1 : 0;
}

INT H_Orientation(DddDatabase*, WORD mode, DDMID, ItemHandlerArgs* a) {
  SHORT v = ValueShort(a);
  return IsCheck(mode) && (v == 1 || v == 2) ? 1 : 0;
}

// The default is the size of the database's default paper, looked up through item 8. Item 9 takes
// the length and item 10 the width.
INT H_PaperDim(DddDatabase* db, WORD mode, DDMID id, ItemHandlerArgs* a) {
  if (mode == ITEM_MODE_DEFAULT) {
    WORD w = 0, l = 0;
    INT err = 0;
    if (!ddd_GetDefaultPaperSize(db, 8, &w, &l, &err)) return 0;
    return SetNumber(a, DM_TYPE_SHORT, id == 9 ? l : w);
  }
  return IsCheck(mode) ? 1 : 0;
}

INT H_Scale(DddDatabase*, WORD mode, DDMID, ItemHandlerArgs* a) {
  return IsCheck(mode) && ValueShort(a) > 0 ? 1 : 0;
}

// Without a database the limit is 0, so H_Copies then rejects every count in validate mode.
DWORD MaxCopies(DddDatabase* db) { return db ? ddd_GetMaxCopies(db) : 0; }

INT H_Copies(DddDatabase* db, WORD mode, DDMID, ItemHandlerArgs* a) {
  switch (mode) {
    case ITEM_MODE_DEFAULT: return SetNumber(a, DM_TYPE_SHORT, 1);
    case ITEM_MODE_VALIDATE: {
      SHORT v = ValueShort(a);
      return v >= 1 && static_cast<DWORD>(v) <= MaxCopies(db) ? 1 : 0;
    }
    // Merging tests only for a positive count; the database's maximum is applied in validate mode
    // alone.
    case ITEM_MODE_MERGE: return ValueShort(a) > 0 ? 1 : 0;
    case ITEM_MODE_LIST_HEAD:
      if (!a->list) return 0;
      a->list->kind = OPT_KIND_RANGE;
      a->list->count = 3;
      a->list->valueType = DM_TYPE_SHORT;
      return 1;
    case ITEM_MODE_LIST_ENTRY: {
      // The range is passed on as three entries, by index 0 to 2: 1, the maximum and 1. This has
      // to agree with the count of 3 given for the list head.
      const DWORD values[3] = {1, MaxCopies(db), 1};
      if (a->index < 0 || a->index > 2) return 0;
      a->value = values[a->index];
      return 1;
    }
    default: return 0;
  }
}

// Answers in merge mode alone, in step with the 0x10 mask of its descriptor. Zero and negative
// values are refused.
INT H_PositiveOnMerge(DddDatabase*, WORD mode, DDMID, ItemHandlerArgs* a) {
  return mode == ITEM_MODE_MERGE && ValueShort(a) > 0 ? 1 : 0;
}

// Default of item 345 (monochrome byte): 1 gives a monochrome dmColor.
INT H_Color(DddDatabase* db, WORD mode, DDMID, ItemHandlerArgs* a) {
  if (mode == ITEM_MODE_DEFAULT) {
    ULONG_PTR v = 0;
    WORD t = 0;
    INT err = 0;
    // The type is tested before the value because a text result would be an address and not a
    // number. No database, a failed read or a value other than 1 all lead to colour (2).
    bool mono = db && ddd_GetItemValue(db, 345, &v, &t, &err) && t != DM_TYPE_TEXT && v == 1;
    return SetNumber(a, DM_TYPE_SHORT, mono ? 1 : 2);
  }
  SHORT v = ValueShort(a);
  return IsCheck(mode) && (v == 1 || v == 2) ? 1 : 0;
}

// Accepts the three DMDUP values: simplex 1, vertical 2 and horizontal 3. It answers in merge mode
// only.
INT H_Duplex(DddDatabase*, WORD mode, DDMID, ItemHandlerArgs* a) {
  SHORT v = ValueShort(a);
  return mode == ITEM_MODE_MERGE && v >= 1 && v <= 3 ? 1 : 0;
}

INT H_OneToFour(DddDatabase*, WORD mode, DDMID, ItemHandlerArgs* a) {
  SHORT v = ValueShort(a);
  return IsCheck(mode) && v >= 1 && v <= 4 ? 1 : 0;
}

INT H_Collate(DddDatabase*, WORD mode, DDMID, ItemHandlerArgs* a) {
  SHORT v = ValueShort(a);
  return IsCheck(mode) && (v == 0 || v == 1) ? 1 : 0;
}

INT H_FormName(DddDatabase* db, WORD mode, DDMID, ItemHandlerArgs* a) {
  if (mode == ITEM_MODE_DEFAULT) {
    INT err = 0;
    LPWSTR name = ddd_GetDefaultPaperName(db, 8, &err);
    if (!name) return 0;
    // The database's text has to go back through ddd_FreeMemory, while a default is handed out as
    // a GlobalAlloc block, hence the copy before the release.
    LPWSTR copy = NewText(name, 31);
    ddd_FreeMemory(name);
    return SetText(a, copy);
  }
  return IsCheck(mode) ? 1 : 0;
}

// Serves items 22 and 23, but only 22 has a default here. On Windows 95 and NT 4 every value
// passes; on other versions it must lie between 1 and 4.
INT H_Icm(DddDatabase*, WORD mode, DDMID id, ItemHandlerArgs* a) {
  if (mode == ITEM_MODE_DEFAULT && id == 22) return SetNumber(a, DM_TYPE_DWORD, 1);
  if (!IsCheck(mode)) return 0;
  if (IsOldPlatform()) return 1;
  INT v = ValueInt(a);
  return v >= 1 && v <= 4 ? 1 : 0;
}

INT H_AlwaysValidOnMerge(DddDatabase*, WORD mode, DDMID, ItemHandlerArgs*) {
  return mode == ITEM_MODE_MERGE ? 1 : 0;
}

INT H_DriverVersion(DddDatabase*, WORD mode, DDMID, ItemHandlerArgs* a) {
  if (mode == ITEM_MODE_DEFAULT) return SetNumber(a, DM_TYPE_WORD, DRV_DRIVER_VERSION);
  return IsCheck(mode) && ValueWord(a) == DRV_DRIVER_VERSION ? 1 : 0;
}

// The name is fetched before the mode is looked at, so every later path must run through the
// single release at the end. Without a database the item fails in all modes.
INT H_ModelName(DddDatabase* db, WORD mode, DDMID, ItemHandlerArgs* a) {
  if (!db) return 0;
  INT err = 0;
  LPWSTR name = ddd_GetModelName(db, &err);
  if (!name) return 0;
  INT result = 0;
  if (mode == ITEM_MODE_DEFAULT) {
    result = SetText(a, NewText(name, 31));
  } else if (IsCheck(mode)) {
    // The stored field holds 32 characters; compare no further.
    DmValueSlot mine = reinterpret_cast<uintptr_t>(name);
    result = dm_CompareValuesBounded(DM_TYPE_TEXT, &a->value, &mine, 32) == 0 ? 1 : 0;
  }
  ddd_FreeMemory(name);
  return result;
}

// 298 stamp selection: the stamp names the caller reads, after resource
// text 426 for "none".
INT H_StampSelection(DddDatabase*, WORD mode, DDMID, ItemHandlerArgs* a) {
  switch (mode) {
    // 66 bytes hold 32 characters and a terminator, the same limit that the list entries below
    // apply to their values.
    case ITEM_MODE_DEFAULT: return EmptyText(a, 66);
    case ITEM_MODE_VALIDATE:
    case ITEM_MODE_MERGE: return 1;
    case ITEM_MODE_LIST_HEAD:
    case ITEM_MODE_LIST_ENTRY: {
      const OptionListContext* ctx = a->ctx;
      if (!ctx || !ctx->readStampNames || !a->list) return 0;
      LPWSTR* names = nullptr;
      INT n = ctx->readStampNames(ctx->printer, &names);
      // A negative count means that reading failed; zero is valid and leaves a list with just the
      // "none" entry.
      if (n < 0) return 0;
      INT result = 1;
      if (mode == ITEM_MODE_LIST_HEAD) {
        a->list->kind = OPT_KIND_LIST;
        a->list->valueType = DM_TYPE_TEXT;
        // One more than the stamps, since entry 0 is "none". With two stamps the count is 3, and
        // index 2 takes names[1].
        a->list->count = n + 1;
      } else if (a->index < 0 || a->index > n) {
        result = 0;
      } else {
        WCHAR none[64] = {};
        LPCWSTR text = none;
        if (a->index == 0) {
          // If the resource text can't be loaded, the entry stays in the list with an empty text.
          if (res_LoadString(426, none, 64) <= 0) none[0] = 0;
        } else {
          text = names[a->index - 1];
        }
        // Two separate blocks are needed because the value and the displayed text have different
        // owners: one leaves in a->value, the other stays in the list. The value is cut at 32
        // characters, the displayed text at 64.
        LPWSTR value = NewText(text, 32);
        LPWSTR shown = NewText(text, 64);
        if (!value || !shown) {
          GlobalFree(value);
          GlobalFree(shown);
          result = 0;
        } else {
          a->value = reinterpret_cast<uintptr_t>(value);
          // The entry owns its text, so the former one is released before it is replaced. The
          // entries array must already reach this index.
          GlobalFree(a->list->entries[a->index].text);
          a->list->entries[a->index].text = shown;
        }
      }
      // Must come after the copies, because text may point into names. Every path that got the
      // names, including the failing ones, passes here.
      if (ctx->freeNames) ctx->freeNames(names, n);
      return result;
    }
    default: return 0;
  }
}

// Face-name lists of 305 and 358 from the caller's fonts.
INT FontList(WORD mode, ItemHandlerArgs* a) {
  const OptionListContext* ctx = a->ctx;
  // A null font array is accepted only with a count of zero, which gives an empty list.
  if (!ctx || !a->list || ctx->fontCount < 0 || (ctx->fontCount > 0 && !ctx->fonts)) return 0;
  if (mode == ITEM_MODE_LIST_HEAD) {
    a->list->kind = OPT_KIND_LIST;
    a->list->valueType = DM_TYPE_TEXT;
    a->list->count = ctx->fontCount;
    return 1;
  }
  // Every mode other than the list head is treated as a request for an entry. There is no "none"
  // entry, so the index is the font's own position.
  if (a->index < 0 || a->index >= ctx->fontCount) return 0;
  LPWSTR value = NewText(ctx->fonts[a->index], LF_FACESIZE - 1);
  LPWSTR shown = NewText(ctx->fonts[a->index], LF_FACESIZE - 1);
  if (!value || !shown) {
    GlobalFree(value);
    GlobalFree(shown);
    return 0;
  }
  a->value = reinterpret_cast<uintptr_t>(value);
  GlobalFree(a->list->entries[a->index].text);
  a->list->entries[a->index].text = shown;
  return 1;
}

// The 64 bytes of the default hold LF_FACESIZE (32) characters, terminator included.
INT H_StampFace(DddDatabase*, WORD mode, DDMID, ItemHandlerArgs* a) {
  if (mode == ITEM_MODE_DEFAULT) return EmptyText(a, 64);
  if (IsCheck(mode)) return 1;
  return FontList(mode, a);
}

// Both items start from the same default font: 358 takes just its face name, 357 the whole
// LOGFONTW. Only 358 has an option list.
INT H_SecondFont(DddDatabase*, WORD mode, DDMID id, ItemHandlerArgs* a) {
  if (mode == ITEM_MODE_DEFAULT) {
    LOGFONTW font{};
    if (!stamp_GetDefaultFont(&font)) return 0;
    if (id == 358) return SetText(a, NewText(font.lfFaceName, LF_FACESIZE - 1));
    auto* block = static_cast<LOGFONTW*>(GlobalAlloc(GPTR, sizeof(LOGFONTW)));
    if (!block) return 0;
    *block = font;
    // The fields are set by hand because dm_PutValue refuses the font type. The block now belongs
    // to whoever receives the value.
    a->type = DM_TYPE_LOGFONT;
    a->size = sizeof(LOGFONTW);
    a->value = reinterpret_cast<uintptr_t>(block);
    return 1;
  }
  if (IsCheck(mode)) return 1;
  return id == 358 ? FontList(mode, a) : 0;
}

// The identifiers form three blocks of 20: widths from 5889, lengths from 5909 and names from
// 5929. Identifier 5931 is therefore the name of slot 2, which carries the number 3.
INT H_UserPaper(DddDatabase* db, WORD mode, DDMID id, ItemHandlerArgs* a) {
  if (mode != ITEM_MODE_DEFAULT) return IsCheck(mode) ? 1 : 0;
  if (id >= 5929) {
    WCHAR name[ITEM_CUSTOM_NAME_CHARS] = {};
    if (!item_GetCustomPaperName(static_cast<WORD>(id - 5929), name)) return 0;
    return SetText(a, NewText(name, 32));
  }
  // Every slot starts as A4 (paper code 9) of the database.
  WORD code = 9, w = 0, l = 0;
  INT err = 0;
  if (!ddd_GetPaperDimensions(db, 8, &code, &w, &l, nullptr, nullptr, &err)) return 0;
  return SetNumber(a, DM_TYPE_WORD, id < 5909 ? w : l);
}

// ---- Static defaults and descriptors --------------------------------------------------

constexpr ItemStaticDefault kWord5135{ITEM_STATIC_IS_DEFAULT, DM_TYPE_WORD, -1, DRV_PRIVATE_VERSION};
// The stored size default follows DRV_PRINTERDATA_SIZE, so a change to the record's layout reaches
// item 8202 by itself.
constexpr ItemStaticDefault kWord5312{ITEM_STATIC_IS_DEFAULT, DM_TYPE_WORD, -1, DRV_PRINTERDATA_SIZE};
constexpr ItemStaticDefault kByte0{ITEM_STATIC_IS_DEFAULT, DM_TYPE_BYTE, -1, 0};

// The mask holds the modes that the descriptor answers, as bits. With no handler, only the static
// default is left to draw on.
constexpr ItemDescriptor D(ItemHandlerFn h, WORD mask, const ItemStaticDefault* s = nullptr) {
  return ItemDescriptor{s, h, mask};
}

constexpr ItemDescriptor kDevName = D(H_DeviceName, ITEM_MODE_ALL);
constexpr ItemDescriptor kSpecVer = D(H_SpecVersion, ITEM_MODE_ALL);
constexpr ItemDescriptor kPrivVer = D(nullptr, ITEM_MODE_ALL, &kWord5135);
constexpr ItemDescriptor kSize = D(H_Size, ITEM_MODE_ALL);
constexpr ItemDescriptor kExtra = D(H_DriverExtra, ITEM_MODE_ALL);
constexpr ItemDescriptor kFields = D(H_Fields, ITEM_MODE_ALL);
// 0x12 is validate (2) plus merge (16). The default bit is missing, so the descriptor doesn't
// answer for the default of this item.
constexpr ItemDescriptor kOrient = D(H_Orientation, 0x12);
constexpr ItemDescriptor kPaperDim = D(H_PaperDim, ITEM_MODE_ALL);
constexpr ItemDescriptor kScale = D(H_Scale, 0x12);
constexpr ItemDescriptor kCopies = D(H_Copies, ITEM_MODE_ALL);
constexpr ItemDescriptor kSource = D(H_PositiveOnMerge, 0x10);
constexpr ItemDescriptor kColor = D(H_Color, ITEM_MODE_ALL);
constexpr ItemDescriptor kDuplex = D(H_Duplex, 0x10);
constexpr ItemDescriptor kTT = D(H_OneToFour, 0x12);
constexpr ItemDescriptor kCollate = D(H_Collate, 0x12);
constexpr ItemDescriptor kFormName = D(H_FormName, ITEM_MODE_ALL);
constexpr ItemDescriptor kIcmMethod = D(H_Icm, ITEM_MODE_ALL);
constexpr ItemDescriptor kIcmIntent = D(H_Icm, 0x12);
// The mask is empty, yet item_DescriptorAnswers still says yes in merge mode, because there the
// presence of a handler decides.
constexpr ItemDescriptor kMedia = D(H_AlwaysValidOnMerge, 0);
constexpr ItemDescriptor kDrvVer = D(H_DriverVersion, ITEM_MODE_ALL);
constexpr ItemDescriptor kModel = D(H_ModelName, ITEM_MODE_ALL);
constexpr ItemDescriptor kStampSel = D(H_StampSelection, ITEM_MODE_ALL);
constexpr ItemDescriptor kStampFace = D(H_StampFace, ITEM_MODE_ALL);
constexpr ItemDescriptor kFont2 = D(H_SecondFont, ITEM_MODE_ALL);
// With neither a handler nor mode bits, item_DescriptorAnswers says no in every mode; the
// descriptor only carries the static default.
constexpr ItemDescriptor kByteZero = D(nullptr, 0, &kByte0);
constexpr ItemDescriptor kUserPaper = D(H_UserPaper, ITEM_MODE_ALL);
constexpr ItemDescriptor kPdSize = D(nullptr, ITEM_MODE_ALL, &kWord5312);

// Null means that the item has no built-in rule. An identifier added here must also exist in the
// field table, or the descriptor count asserted below no longer fits.
constexpr const ItemDescriptor* DescriptorOf(DDMID id) {
  switch (id) {
    case 1: return &kDevName;
    case 2: return &kSpecVer;
    case 3: case 257: case 1793: case 8204: return &kPrivVer;
    case 4: return &kSize;
    case 5: return &kExtra;
    case 6: return &kFields;
    case 7: return &kOrient;
    case 9: case 10: return &kPaperDim;
    case 11: return &kScale;
    case 12: return &kCopies;
    case 13: return &kSource;
    case 15: return &kColor;
    case 16: return &kDuplex;
    case 17: return &kTT;
    case 18: return &kCollate;
    case 19: return &kFormName;
    case 22: return &kIcmMethod;
    case 23: return &kIcmIntent;
    case 24: case 25: return &kMedia;
    case 258: case 8203: return &kDrvVer;
    case 259: return &kModel;
    case 298: return &kStampSel;
    case 305: return &kStampFace;
    case 357: case 358: return &kFont2;
    case 439: case 463: return &kByteZero;
    case 8202: return &kPdSize;
    default: break;
  }
  if (id >= 5889 && id <= 5948) return &kUserPaper;
  return nullptr;
}

// Copies the identifiers in field-table order, which the binary search in item_FindDescriptor
// relies on. CountsMatch makes sure that the array is filled exactly, with no empty entries at its
// end.
template <std::size_t Row>
constexpr std::array<ItemEntry, kGroupCounts[Row]> MakeGroup() {
  std::array<ItemEntry, kGroupCounts[Row]> a{};
  std::size_t i = 0;
  const DmaFieldRange& r = kDmaFieldRanges[Row];
  for (WORD k = 0; k < r.count; ++k)
    if (!IsExcluded(r.fields[k].id)) a[i++] = ItemEntry{r.fields[k].id, DescriptorOf(r.fields[k].id)};
  return a;
}

constexpr auto kG0 = MakeGroup<0>();
constexpr auto kG1 = MakeGroup<1>();
constexpr auto kG2 = MakeGroup<2>();
constexpr auto kG3 = MakeGroup<3>();
constexpr auto kG4 = MakeGroup<4>();
constexpr auto kG5 = MakeGroup<5>();
constexpr auto kG6 = MakeGroup<6>();
constexpr auto kG7 = MakeGroup<7>();
constexpr auto kG8 = MakeGroup<8>();
constexpr auto kG9 = MakeGroup<9>();
constexpr auto kG10 = MakeGroup<10>();
constexpr auto kG11 = MakeGroup<11>();

constexpr std::size_t CountDescriptors() {
  std::size_t n = 0;
  auto add = [&n](const auto& group) {
    for (const ItemEntry& e : group)
      if (e.descriptor) ++n;
  };
  add(kG0); add(kG1); add(kG2); add(kG3); add(kG4); add(kG5);
  add(kG6); add(kG7); add(kG8); add(kG9); add(kG10); add(kG11);
  return n;
}
// The sum is 34 identifiers named in the switch of DescriptorOf plus the 60 custom paper items
// 5889-5948. It fails when one of them drops out of the groups.
static_assert(CountDescriptors() == 94, "94 items carry a built-in descriptor");

struct GroupRow {
  INT groupId;
  const ItemEntry* items;
  WORD count;
  WORD storageKind;
};

// Rows follow the field table and not the group id: row 0 is group 5, and group 0 is found in row
// 7.
constexpr GroupRow kGroups[ITEM_GROUP_COUNT] = {
    {kGroupIds[0], kG0.data(), kG0.size(), kDmaFieldRanges[0].base},
    {kGroupIds[1], kG1.data(), kG1.size(), kDmaFieldRanges[1].base},
    {kGroupIds[2], kG2.data(), kG2.size(), kDmaFieldRanges[2].base},
    {kGroupIds[3], kG3.data(), kG3.size(), kDmaFieldRanges[3].base},
    {kGroupIds[4], kG4.data(), kG4.size(), kDmaFieldRanges[4].base},
    {kGroupIds[5], kG5.data(), kG5.size(), kDmaFieldRanges[5].base},
    {kGroupIds[6], kG6.data(), kG6.size(), kDmaFieldRanges[6].base},
    {kGroupIds[7], kG7.data(), kG7.size(), kDmaFieldRanges[7].base},
    {kGroupIds[8], kG8.data(), kG8.size(), kDmaFieldRanges[8].base},
    {kGroupIds[9], kG9.data(), kG9.size(), kDmaFieldRanges[9].base},
    {kGroupIds[10], kG10.data(), kG10.size(), kDmaFieldRanges[10].base},
    {kGroupIds[11], kG11.data(), kG11.size(), kDmaFieldRanges[11].base},
};

// ---- Finishing tables ---------------------------------------------------------------

// Case rows: same (orientation 1 with class 1, 2 with 2) gives column 0,
// cross column 1.
struct FinRow {
  // Matched against FinInput.choice exactly, so a choice without a row makes the derivation fail.
  WORD choice;
  SHORT same, cross;  // -1: fails
};

// Choice 1 with orientation 1 and edge 4 (class 1) takes the first column and gives 6; with edge 2
// (class 2) it takes the second and gives 5.
constexpr FinRow kPositionRows[] = {{0, 0, 0}, {1, 6, 5}, {2, 8, 4}, {3, 1, 3}, {4, 2, 7}};

constexpr FinRow kStapleRows[] = {
    {0x0000, 0, 0}, {0x0101, 3, 5}, {0x0202, 7, 1}, {0x0303, 1, 3}, {0x0404, 5, 7}, {0x0103, 2, 4},
    {0x0104, 4, 6}, {0x0204, 6, 8}, {0x0203, 8, 2}, {0x0606, 9, 9}, {0x0707, 10, 10},
};
// Uses the same choices as the staple table, but five of them have no punch position and are
// marked -1.
constexpr FinRow kPunchRows[] = {
    {0x0000, 0, 0},  {0x0101, 2, 3},  {0x0202, 4, 1},  {0x0303, 1, 2},  {0x0404, 3, 4}, {0x0103, -1, -1},
    {0x0104, -1, -1}, {0x0204, -1, -1}, {0x0203, -1, -1}, {0x0606, 5, 5}, {0x0707, -1, -1},
};

// Results that hold for any orientation and edge.
bool IsAnyResult(const FinRow& row) { return row.choice == 0 || row.choice == 0x0606 || row.choice == 0x0707; }

// Finds the row of the choice, then lets orientation and edge pick the column. Returns 0 with
// *position set, or -1 with it untouched when the choice, orientation or edge is unknown.
INT Derive(const FinRow* rows, std::size_t n, const FinInput* in, WORD* position) {
  if (!in || !position) return -1;
  for (std::size_t i = 0; i < n; ++i) {
    const FinRow& row = rows[i];
    if (row.choice != in->choice) continue;
    // Must precede the shortcut below: choice 0x0707 counts as an "any" result, but in the punch
    // table it is -1, which the cast would turn into position 65535.
    if (row.same < 0) return -1;
    // The edge isn't looked at here, so choice 0 gives position 0 even for an edge that
    // fin_EdgeClass doesn't know.
    if (IsAnyResult(row)) {
      *position = static_cast<WORD>(row.same);
      return 0;
    }
    // Spells out the four pairings of orientation and edge class. The row with orientation 99 ends
    // the table, and fin_SelectPosition would run past the array without it.
    const FinCase cases[] = {{1, 1, static_cast<WORD>(row.same)},
                             {1, 2, static_cast<WORD>(row.cross)},
                             {2, 2, static_cast<WORD>(row.same)},
                             {2, 1, static_cast<WORD>(row.cross)},
                             {99, 0, 0}};
    return fin_SelectPosition(1, cases, in, position);
  }
  return -1;
}

// ---- Public-field table ----------------------------------------------------------------

struct PublicField {
  DWORD bit;
  DDMID id;
  // Bits 1 and 2 are the modes in which the field counts. Bit 4 adds a condition: the database's
  // colour type must be known and the system level check must succeed.
  WORD masks[4];  // Windows 95, 98/ME, NT 4, 2000 and later
};
// DM_FORMNAME is 0 in the two Windows 9x columns, so it is left out of the mask there. The ICM,
// media and dither fields carry the extra condition of bit 4.
constexpr PublicField kPublicFields[] = {
    {DM_ORIENTATION, 7, {3, 3, 3, 3}},   {DM_PAPERSIZE, 8, {3, 3, 3, 3}},    {DM_SCALE, 11, {3, 3, 3, 3}},
    {DM_COPIES, 12, {3, 3, 3, 3}},       {DM_DEFAULTSOURCE, 13, {3, 3, 3, 3}}, {DM_PRINTQUALITY, 20, {3, 3, 3, 3}},
    {DM_COLOR, 15, {3, 3, 3, 3}},        {DM_DUPLEX, 16, {3, 3, 3, 3}},      {DM_YRESOLUTION, 21, {3, 3, 3, 3}},
    {DM_TTOPTION, 17, {3, 3, 3, 3}},     {DM_COLLATE, 18, {3, 3, 3, 3}},     {DM_FORMNAME, 19, {0, 0, 3, 3}},
    {DM_ICMMETHOD, 22, {7, 7, 7, 7}},    {DM_ICMINTENT, 23, {7, 7, 7, 7}},   {DM_MEDIATYPE, 24, {7, 7, 7, 7}},
    {DM_DITHERTYPE, 25, {7, 7, 7, 7}},
};

}  // namespace

// ---- Item table --------------------------------------------------------------------------

INT item_GroupRow(INT groupId) {
  for (INT r = 0; r < ITEM_GROUP_COUNT; ++r)
    if (kGroups[r].groupId == groupId) return r;
  return -1;
}

// Each output is optional, and for an unknown group id none of them is written.
BOOL item_GetGroup(INT groupId, const ItemEntry** items, WORD* count, WORD* storageKind) {
  INT r = item_GroupRow(groupId);
  if (r < 0) return FALSE;
  if (items) *items = kGroups[r].items;
  if (count) *count = kGroups[r].count;
  if (storageKind) *storageKind = kGroups[r].storageKind;
  return TRUE;
}

// The result is null only when there is no such item; an entry found may still have a null
// descriptor, so callers have to test both.
const ItemEntry* item_FindDescriptor(DDMID id) {
  for (const GroupRow& g : kGroups) {
    // The first group whose range spans the identifier decides, and no later one is tried. The
    // identifier ranges of the groups must therefore not overlap, though the groups themselves may
    // stand in any order.
    if (g.count == 0 || id < g.items[0].id || id > g.items[g.count - 1].id) continue;
    // Entries are in identifier order.
    WORD lo = 0, hi = g.count;
    // Closes in on the first entry not below id. A gap in the identifiers, such as an excluded
    // one, ends on a neighbour, which the comparison after the loop rejects.
    while (lo < hi) {
      WORD mid = static_cast<WORD>((lo + hi) / 2);
      if (g.items[mid].id < id) lo = static_cast<WORD>(mid + 1);
      else hi = mid;
    }
    return lo < g.count && g.items[lo].id == id ? &g.items[lo] : nullptr;
  }
  return nullptr;
}

// Takes a row index, unlike item_GetGroup, which takes a group id.
BOOL item_GetGroupStorageKind(INT row, WORD* kind) {
  if (row < 0 || row >= static_cast<INT>(kDmaFieldRangeCount) || !kind) return FALSE;
  *kind = kDmaFieldRanges[row].base;
  return TRUE;
}

// Reads the unfiltered field table, so it also yields identifiers that are no items and k may run
// beyond the group's item count. 0 marks the end of the row or a bad index.
DDMID item_GetGroupItemId(INT row, INT k) {
  if (row < 0 || row >= static_cast<INT>(kDmaFieldRangeCount) || k < 0) return 0;
  const DmaFieldRange& r = kDmaFieldRanges[row];
  return k < r.count ? r.fields[k].id : 0;
}

BOOL item_DescriptorAnswers(const ItemDescriptor* d, WORD mode) {
  if (!d) return FALSE;
  // In merge mode the mask is ignored and having a handler is enough, which is how items with a
  // mask of 0 get their say.
  if (mode == ITEM_MODE_MERGE) return d->handler ? TRUE : FALSE;
  return (d->modeMask & mode) ? TRUE : FALSE;
}

// ---- Value functions ----------------------------------------------------------------------

namespace {
// value is the address of the slot that holds the text's address, not the text itself. The pointer
// is copied bytewise, so the slot needs no alignment.
const WCHAR* TextOf(const void* value) {
  if (!value) return nullptr;
  const WCHAR* t = nullptr;
  std::memcpy(&t, value, sizeof(t));
  return t;
}
// Characters of texts inside records may sit at any address.
WCHAR CharAt(const WCHAR* text, INT k) {
  WCHAR c;
  std::memcpy(&c, reinterpret_cast<const BYTE*>(text) + 2 * static_cast<size_t>(k), 2);
  return c;
}
// Copies just the first bytes at the address. This serves record fields and whole slots alike,
// since on little-endian Windows the low bits of a slot come first.
template <typename T>
T Read(const void* value) {
  T v{};
  std::memcpy(&v, value, sizeof(T));
  return v;
}
}  // namespace

// Numeric types never touch value, so it may be null for them. For a text, -1 asks for measuring;
// any other size is returned unchanged. Unknown types and a null text give 0.
INT dm_ValueSize(const void* value, WORD type, INT size) {
  switch (type) {
    case DM_TYPE_INT:
    case DM_TYPE_LONG:
    case DM_TYPE_DWORD:
    case DM_TYPE_MEMBER: return 4;
    case DM_TYPE_SHORT:
    case DM_TYPE_WORD: return 2;
    case DM_TYPE_BYTE: return 1;
    case DM_TYPE_LOGFONT: return static_cast<INT>(sizeof(LOGFONTW));
    case DM_TYPE_TEXT: {
      if (size != -1) return size;
      const WCHAR* t = TextOf(value);
      if (!t) return 0;
      INT n = 0;
      while (CharAt(t, n)) ++n;
      return 2 * n + 2;
    }
    default: return 0;
  }
}

// A text too long for the buffer is cut, but a number that doesn't fit is refused with null, since
// a shortened number would be a different one. Fonts can't be formatted.
LPWSTR dm_FormatValue(WORD type, const void* value, LPWSTR buffer, INT capacity) {
  if (!value || !buffer || capacity <= 0) return nullptr;
  if (type == DM_TYPE_TEXT) {
    const WCHAR* t = TextOf(value);
    if (!t) return nullptr;
    INT n = sys_WideLengthBounded(t, capacity - 1);
    std::memcpy(buffer, t, static_cast<size_t>(n) * 2);
    buffer[n] = 0;
    return buffer;
  }
  // Wider than any source type, so that the lowest INT can be negated below without overflow.
  LONGLONG v;
  switch (type) {
    case DM_TYPE_INT:
    case DM_TYPE_LONG:
    case DM_TYPE_MEMBER: v = Read<INT>(value); break;
    case DM_TYPE_SHORT: v = Read<SHORT>(value); break;
    case DM_TYPE_WORD: v = Read<WORD>(value); break;
    case DM_TYPE_BYTE: v = Read<BYTE>(value); break;
    // "%ld" of a DWORD on the 32-bit long of the original platform.
    case DM_TYPE_DWORD: v = static_cast<INT>(Read<DWORD>(value)); break;
    default: return nullptr;
  }
  WCHAR digits[24];
  INT n = 0;
  bool negative = v < 0;
  ULONGLONG u = negative ? static_cast<ULONGLONG>(-v) : static_cast<ULONGLONG>(v);
  // Digits are collected from the lowest up and reversed afterwards: -12 is gathered as 2, 1,
  // minus. The loop runs at least once, so 0 yields "0".
  do {
    digits[n++] = static_cast<WCHAR>(u'0' + u % 10);
    u /= 10;
  } while (u);
  if (negative) digits[n++] = u'-';
  // Equality is refused too, because the terminator needs a place: "-12" requires a capacity of 4.
  if (n >= capacity) return nullptr;
  for (INT i = 0; i < n; ++i) buffer[i] = digits[n - 1 - i];
  buffer[n] = 0;
  return buffer;
}

// Keeps the low 16 bits, so a WORD of 65535 comes back as -1; casting the result to WORD restores
// it.
SHORT dm_ValueToShort(WORD type, const void* value) { return static_cast<SHORT>(dm_ValueToInt(type, value)); }

// Null, texts and fonts give 0, which can't be told from a real zero, so check the type first
// where that matters. A DWORD above 0x7FFFFFFF comes back negative, and dm_ValueToDword recovers
// it.
INT dm_ValueToInt(WORD type, const void* value) {
  if (!value) return 0;
  switch (type) {
    case DM_TYPE_INT:
    case DM_TYPE_LONG:
    case DM_TYPE_DWORD:
    case DM_TYPE_MEMBER: return Read<INT>(value);
    case DM_TYPE_SHORT: return Read<SHORT>(value);
    case DM_TYPE_WORD: return Read<WORD>(value);
    case DM_TYPE_BYTE: return Read<BYTE>(value);
    default: return 0;
  }
}

DWORD dm_ValueToDword(WORD type, const void* value) { return static_cast<DWORD>(dm_ValueToInt(type, value)); }

// The slot is cleared first, so an unsupported type leaves 0 behind along with FALSE. Numbers are
// masked and not sign-extended: a SHORT of -1 is stored as 0xFFFF. A text's address is kept whole
// and the text isn't copied.
BOOL dm_PutValue(WORD type, DmValueSlot* slot, DmValueSlot value) {
  if (!slot) return FALSE;
  *slot = 0;
  switch (type) {
    case DM_TYPE_SHORT:
    case DM_TYPE_WORD: *slot = value & 0xFFFFu; return TRUE;
    case DM_TYPE_BYTE: *slot = value & 0xFFu; return TRUE;
    case DM_TYPE_INT:
    case DM_TYPE_LONG:
    case DM_TYPE_DWORD:
    case DM_TYPE_MEMBER: *slot = value & 0xFFFFFFFFu; return TRUE;
    case DM_TYPE_TEXT: *slot = value; return TRUE;
    default: return FALSE;
  }
}

// Returns -1, 0 or 1 for the order of a and b, and 2 when they can't be compared: a null, a font
// or an unknown type. Callers must test for 0 explicitly, since 2 is non-zero like any difference.
SHORT dm_CompareValuesBounded(WORD type, const void* a, const void* b, INT maxChars) {
  if (!a || !b) return 2;
  auto order = [](auto x, auto y) -> SHORT { return x == y ? 0 : (y < x ? 1 : -1); };
  switch (type) {
    case DM_TYPE_BYTE: return order(Read<BYTE>(a), Read<BYTE>(b));
    case DM_TYPE_INT:
    case DM_TYPE_LONG:
    case DM_TYPE_MEMBER: return order(Read<INT>(a), Read<INT>(b));
    case DM_TYPE_SHORT: return order(Read<SHORT>(a), Read<SHORT>(b));
    case DM_TYPE_WORD: return order(Read<WORD>(a), Read<WORD>(b));
    case DM_TYPE_DWORD: return order(Read<DWORD>(a), Read<DWORD>(b));
    case DM_TYPE_TEXT: {
      const WCHAR* ta = TextOf(a);
      const WCHAR* tb = TextOf(b);
      if (!ta || !tb) return 2;
      // A negative maxChars removes the limit. Otherwise texts that agree over that many
      // characters count as equal, even without a terminator within them.
      for (INT k = 0; maxChars < 0 || k < maxChars; ++k) {
        WORD ca = CharAt(ta, k), cb = CharAt(tb, k);
        if (ca != cb) return order(ca, cb);
        if (ca == 0) break;
      }
      return 0;
    }
    default: return 2;
  }
}

SHORT dm_CompareValues(WORD type, const void* a, const void* b) { return dm_CompareValuesBounded(type, a, b, -1); }

// ---- User-defined papers ---------------------------------------------------------------------

BOOL item_FormatCustomPaperName(LPCWSTR text, WORD slot, LPWSTR buffer) {
  // buffer must have room for ITEM_CUSTOM_NAME_CHARS characters. Slots count from 0, while the
  // number shown counts from 1.
  if (!buffer || !text || slot >= ITEM_CUSTOM_PAPER_SLOTS) return FALSE;
  WCHAR base[33] = {};
  INT n = sys_WideLengthBounded(text, 32);
  std::memcpy(base, text, static_cast<size_t>(n) * 2);
  while (n > 0 && base[n - 1] >= u'0' && base[n - 1] <= u'9') --n;
  // Trailing digits were dropped so that a name already numbered doesn't collect a second number:
  // "User12" for slot 2 becomes "User" followed by 3.
  base[n] = 0;
  fmt_FormatMessage(buffer, ITEM_CUSTOM_NAME_CHARS, u"%1s%2d", static_cast<LPCWSTR>(base), slot + 1);
  return TRUE;
}

BOOL item_GetCustomPaperName(WORD slot, LPWSTR buffer) {
  WCHAR base[33] = {};
  // Falls back to a built-in text when the resource is missing, so the items always have a base
  // name. The copy of the fallback includes its terminator.
  if (res_LoadString(16, base, 33) <= 0) {
    static constexpr WCHAR kBuiltin[] = u"\u30E6\u30FC\u30B6\u30FC\u5B9A\u7FA9";
    std::memcpy(base, kBuiltin, sizeof(kBuiltin));
  }
  return item_FormatCustomPaperName(base, slot, buffer);
}

INT item_FindCustomPaperSlot(const void* code, WORD codeType, DDMID* widthId, DDMID* lengthId, DDMID* nameId,
                             LPWSTR defaultName) {
  if (!code) return 0;
  // A match in slot 2 gives items 5891, 5911 and 5931. The three blocks lie 20 apart, so more than
  // 20 slots would make them overlap.
  for (WORD slot = 0; slot < ITEM_CUSTOM_PAPER_SLOTS; ++slot) {
    DmValueSlot slotCode = 0;
    // The slot's code is put into the caller's type first, so that the comparison reads both sides
    // with the same width and sign.
    dm_PutValue(codeType, &slotCode, item_CustomPaperCode(slot));
    // A text type can never match; without this test the comparison would follow the slot's number
    // as if it were an address.
    if (codeType == DM_TYPE_TEXT || dm_CompareValues(codeType, code, &slotCode) != 0) continue;
    if (widthId) *widthId = static_cast<DDMID>(5889 + slot);
    if (lengthId) *lengthId = static_cast<DDMID>(5909 + slot);
    if (nameId) *nameId = static_cast<DDMID>(5929 + slot);
    // The identifiers have already been written when this fails, so they count only if the
    // function returns 1.
    if (defaultName && !item_GetCustomPaperName(slot, defaultName)) return 0;
    return 1;
  }
  return 0;
}

INT item_GetCustomPaper(DrvDevmode* dm, DrvPrinterData* pd, const void* code, WORD codeType, DWORD* size,
                        LPWSTR nameBuffer) {
  DDMID w = 0, l = 0, n = 0;
  // Returns 0 for any code that isn't a custom paper, so the function also serves to tell the two
  // kinds of paper apart.
  if (!size || !item_FindCustomPaperSlot(code, codeType, &w, &l, &n, nullptr)) return 0;
  WORD type = 0;
  INT bytes = 0;
  DmValueSlot width = 0, length = 0, name = 0;
  if (dm_GetValue(w, dm, pd, &type, &bytes, &width) != DM_ST_OK) return 0;
  WORD wv = dm_ValueToShort(type, &width);
  if (dm_GetValue(l, dm, pd, &type, &bytes, &length) != DM_ST_OK) return 0;
  WORD lv = dm_ValueToShort(type, &length);
  *size = static_cast<DWORD>(wv) | (static_cast<DWORD>(lv) << 16);
  // By now *size is set, with the width in the low word and the length in the high word: 2100 by
  // 2970 gives 0x0B9A0834. It stays set even if reading the name fails.
  if (nameBuffer) {
    if (dm_GetValue(n, dm, pd, &type, &bytes, &name) != DM_ST_OK || type != DM_TYPE_TEXT) return 0;
    const WCHAR* t = reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(name));
    // Bounded by the value's own byte size as well as by 32 characters, so a stored name without a
    // terminator isn't overrun. nameBuffer needs 33 characters.
    INT len = sys_WideLengthBounded(t, bytes / 2 < 32 ? bytes / 2 : 32);
    std::memcpy(nameBuffer, t, static_cast<size_t>(len) * 2);
    nameBuffer[len] = 0;
  }
  return 1;
}

// ---- Public-field mask -----------------------------------------------------------------------

BOOL item_GetPublicFieldMask(DddDatabase* db, WORD mode, DWORD* mask) {
  if (!mask) return FALSE;
  INT column;
  // A version outside these four, or a failed query, ends in FALSE with *mask untouched; H_Fields
  // then has no default to give.
  switch (VersionCode()) {
    case SYS_VER_9X_40: column = 0; break;
    case SYS_VER_9X_LATER: column = 1; break;
    case SYS_VER_NT4: column = 2; break;
    case SYS_VER_NT5_LATER: column = 3; break;
    default: return FALSE;
  }
  // Without a database the colour type counts as unknown, and so do 0 and 0xFFFF. The ICM, media
  // and dither bits then stay out of the mask.
  WORD colour = db ? ddd_GetColorType(db) : 0xFFFF;
  bool colourKnown = colour != 0 && colour != 0xFFFF;
  DWORD level = 0;
  bool newer = sys_CheckOsLevel(&level) == 1;
  DWORD m = 0;
  for (const PublicField& f : kPublicFields) {
    WORD rowMask = f.masks[column];
    // mode is a bit tested against the row: a field marked 3 counts in modes 1 and 2, one marked 0
    // in none.
    if (!(rowMask & mode)) continue;
    if ((rowMask & 4) && !(colourKnown && newer)) continue;
    m |= f.bit;
  }
  *mask = m;
  return TRUE;
}

// ---- Finishing positions -------------------------------------------------------------------------

WORD fin_EdgeClass(WORD edge) {
  // Folds six edge codes into two classes. 0 stands for an unknown edge, which fin_SelectPosition
  // treats as a failure.
  switch (edge) {
    case 1: case 4: case 16: return 1;
    case 2: case 8: case 32: return 2;
    default: return 0;
  }
}

// Modes 1 and 2 behave alike and any other fails. The cases must end with orientation 99, and
// *result is written only on a match.
INT fin_SelectPosition(INT mode, const FinCase* cases, const FinInput* in, WORD* result) {
  if (!cases || !in || !result || (mode != 1 && mode != 2)) return -1;
  WORD cls = fin_EdgeClass(in->edge);
  if (cls == 0) return -1;
  // The first match wins, so a case with edge class 0, which fits either class, has to come after
  // the specific ones for its orientation.
  for (const FinCase* c = cases; c->orientation != 99; ++c) {
    if (c->orientation == in->orientation && (c->edgeClass == 0 || c->edgeClass == cls)) {
      *result = c->result;
      return 0;
    }
  }
  return -1;
}

INT fin_DerivePosition(const FinInput* in, WORD* position) {
  return Derive(kPositionRows, std::size(kPositionRows), in, position);
}

// Item 320 uses the staple table and 341 the punch table; other items fail. For 320, choice 0x0101
// with orientation 2 and edge 1 is a cross case and gives 5.
INT fin_DeriveStaplePunchPosition(DDMID id, const FinInput* in, WORD* position) {
  if (id == 320) return Derive(kStapleRows, std::size(kStapleRows), in, position);
  if (id == 341) return Derive(kPunchRows, std::size(kPunchRows), in, position);
  return -1;
}

// The list comes zero-filled, or null when memory runs out. It is a GlobalAlloc block that the
// caller has to free.
ItemCheckEntry* item_AllocCheckList() {
  return static_cast<ItemCheckEntry*>(GlobalAlloc(GPTR, sizeof(ItemCheckEntry) * ITEM_CHECK_LIST_ENTRIES));
}
