/*
 * Resolves a DDMID to database records and copies out names, values and bitmaps. ddd_MapItemId
 * turns the identifier into a record type and id, and the lookups then read the item, its option
 * list and one chosen option through the reader. Option positions are 1-based throughout, and
 * position 0 means none. Records read on the way are freed before returning, so what a caller
 * receives is its own record or copy, while the accessors further down hand out pointers into a
 * record the caller still holds. Optional outputs may be null.
 */
#include "driver/common/ddd_ItemLookup.h"

#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/TextEncoder.h"

using namespace ddd_fmt;

namespace {

// Items come in two record types, and each has its own option type. Code that accepts an item
// therefore tests both types here and picks the matching option type with OptionTypeOf.
bool IsItemType(WORD t) { return t == kRecDeviceItem || t == kRecItem; }
WORD OptionTypeOf(WORD itemType) { return itemType == kRecDeviceItem ? kRecDeviceOption : kRecOption; }

// Copies two bytes with memcpy because the pointer may be unaligned or refer to a wider value. A
// null pointer yields 0, so a pseudo-identifier looked up without a value maps to record id 0.
WORD First16(const void* value) {
  if (!value) return 0;
  WORD v = 0;
  std::memcpy(&v, value, 2);
  return v;
}

// Exact, case-sensitive comparison in which a null on either side counts as different, even when
// both are null.
bool TextEqual(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return false;
  while (*a && *a == *b) ++a, ++b;
  // The loop stops at the first difference or at the end of a. "A4" against "A4R" stops at the
  // terminator versus R and is unequal; two equal texts both stop on their terminators.
  return *a == *b;
}

// Does an option's typed value equal the value given in the option's type?
bool ValueMatches(const DddTypedValue& v, const void* value) {
  // The given value carries neither type nor length, so the caller must pass a buffer at least as
  // wide as the option's type. Only the stored side is checked against its length.
  if (!v.value || !value) return false;
  switch (v.type) {
    case kValBool: case kValLong: case kValDword: case kValInt: {
      if (v.length < 4) return false;
      return std::memcmp(v.value, value, 4) == 0;
    }
    case kValShort: case kValWord:
      return v.length >= 2 && std::memcmp(v.value, value, 2) == 0;
    case kValByte:
      return v.length >= 1 && *static_cast<const BYTE*>(v.value) == *static_cast<const BYTE*>(value);
    case kValFloat: {
      if (v.length < 4) return false;
      float a, b;
      std::memcpy(&a, v.value, 4);
      std::memcpy(&b, value, 4);
      // Compared as numbers rather than bytes, so 0.0 matches -0.0 and a NaN matches nothing.
      return a == b;
    }
    case kValText:
      return TextEqual(static_cast<LPCWSTR>(v.value), static_cast<LPCWSTR>(value));
    default:
      return false;
  }
}

// The version comes from the model behind the record's owner. Without one the result is 0, so
// accessors that require a higher version refuse the record.
DWORD ModelFormat(const DddRecord* r) {
  const DddImage* m = ddd_ModelOf(r->owner);
  return m ? m->formatVersion : 0;
}

}  // namespace

// Several DDMIDs share one record: 274 to 277 use record 274, 278 to 281 use 278, and 282 to 285
// use 282, so 276 gives id 274. Identifiers outside the special cases keep their own number and
// count as plain items. No lookup takes place, so DDD_OK does not mean that the record exists.
WORD ddd_MapItemId(WORD ddmid, const void* value, WORD* type, WORD* id) {
  WORD t = kRecItem, i = ddmid;
  if (ddmid == 1 || ddmid == 259) t = kRecHeader;
  else if (ddmid >= 274 && ddmid <= 277) i = 274;
  else if (ddmid >= 278 && ddmid <= 281) i = 278;
  else if (ddmid >= 282 && ddmid <= 285) i = 282;
  else if (ddmid >= 4097 && ddmid <= 4362) t = kRecDeviceItem;
  else if (ddmid == DDD_ID_PAPER) t = kRecPaper, i = First16(value);
  else if (ddmid == DDD_ID_TRAY) t = kRecTray, i = First16(value);
  else if (ddmid == DDD_ID_SOURCE) t = kRecSource, i = First16(value);
  else if (ddmid == DDD_ID_FLAG) t = kRecFlag, i = First16(value);
  if (type) *type = t;
  if (id) *id = i;
  return DDD_OK;
}

// DDMID 4100 gives 1 << 3 = 8, and 4128 gives the top bit, which is why the shift is unsigned. The
// result 0 means that no mask bit belongs to the DDMID.
DWORD ddd_ItemBitMask(WORD ddmid) {
  return ddmid >= 4097 && ddmid <= 4128 ? 1u << (ddmid - 4097) : 0;
}

BOOL ddd_IsItemUnmasked(DddImage* model, DddImage*, WORD ddmid) {
  DWORD mask = ddd_ItemBitMask(ddmid);
  // A DDMID without a bit cannot be masked, so the key is not read for it.
  if (!mask) return TRUE;
  return (ddd_GetKeyValue(model, 12, 4, 0) & mask) == 0;
}

// Reads the item's options in list order and returns the first whose value matches, so with
// duplicate values the earlier option wins. The matching record passes to the caller; the others
// are freed as the search moves on.
WORD ddd_FindOptionByValue(INT mode, DddImage* model, DddImage* base, const DddRecord* item, const void* value,
                           WORD* type, DddRecord** record) {
  // A wrong item type is refused before *record is cleared, so *record is defined only after this
  // test has passed.
  if (!record || !item || !IsItemType(item->type)) return DDD_FAIL;
  *record = nullptr;
  WORD optionType = OptionTypeOf(item->type);
  for (WORD k = 0; k < item->u.item.options.count; ++k) {
    DddRecord* option = nullptr;
    WORD st = ddd_ReadRecordById(mode, model, base, optionType, item->u.item.options.ids[k], 0, &option);
    // An option that cannot be read ends the search with its status instead of being skipped, so a
    // failed read is not mistaken for a missing value.
    if (st != DDD_OK) return st;
    if (ValueMatches(option->u.option.value, value)) {
      if (type) *type = optionType;
      *record = option;
      return DDD_OK;
    }
    ddd_FreeRecord(&option, -1);
  }
  return DDD_NOT_FOUND;
}

// The output is a void pointer because it can be a string or a record. Callers must look at *type
// before casting or freeing it: kRecHeader means the string, other types mean a DddRecord.
WORD ddd_FindItemRecord(INT mode, DddImage* model, DddImage* base, WORD ddmid, const void* value, WORD* type,
                        void** record) {
  if (!record) return DDD_FAIL;
  *record = nullptr;
  WORD t = 0, id = 0;
  ddd_MapItemId(ddmid, value, &t, &id);
  if (t == kRecHeader) {
    DddRecord* h = nullptr;
    WORD st = ddd_ReadHeader(model, &h);
    if (st != DDD_OK) return st;
    *record = ddd_DupString(h->u.header.modelName);
    // The name was duplicated first because the header record, which holds the original text, goes
    // away here.
    ddd_FreeRecord(&h, -1);
    if (!*record) return DDD_NO_MEMORY;
    if (type) *type = kRecHeader;
    return DDD_OK;
  }
  DddRecord* r = nullptr;
  // With a value, the item is only a stepping stone to its option list, so it is read in full
  // whatever mode says. The caller's mode then applies to the option that is returned.
  WORD st = ddd_ReadRecordById(IsItemType(t) && value ? DDD_READ_FULL : mode, model, base, t, id, 0, &r);
  if (st != DDD_OK) return st;
  if (IsItemType(t) && value) {
    DddRecord* option = nullptr;
    st = ddd_FindOptionByValue(mode, model, base, r, value, type, &option);
    // The item is freed whether or not an option matched; option is still null after a failed
    // search, so *record becomes null along with the error status.
    ddd_FreeRecord(&r, -1);
    *record = option;
    return st;
  }
  if (type) *type = t;
  *record = r;
  return DDD_OK;
}

// With useDefault the item's own default position replaces n, which is then ignored.
WORD ddd_ReadItemOption(INT mode, BOOL useDefault, DddImage* model, DddImage* base, const DddRecord* item, WORD n,
                        WORD* type, DddRecord** record) {
  if (!record || !item || !IsItemType(item->type)) return DDD_FAIL;
  *record = nullptr;
  WORD pos = useDefault ? item->u.item.defaultPos : n;
  // Positions start at 1 while ids starts at 0: with three options, n = 3 reads ids[2], and n = 0
  // or n = 4 gives DDD_NOT_FOUND. The test must come before the index, since pos - 1 would be out
  // of range for 0.
  if (pos == 0 || pos > item->u.item.options.count) return DDD_NOT_FOUND;
  WORD optionType = OptionTypeOf(item->type);
  WORD st = ddd_ReadRecordById(mode, model, base, optionType, item->u.item.options.ids[pos - 1], 0, record);
  if (st == DDD_OK && type) *type = optionType;
  return st;
}

// Papers, trays and sources have no item with an option list, so n selects a record by position in
// their type. For real items n goes through the item's list of option ids.
WORD ddd_GetItemOptionRecord(INT mode, DddImage* model, DddImage* base, WORD ddmid, WORD n, WORD* type,
                             DddRecord** record) {
  if (!record) return DDD_FAIL;
  *record = nullptr;
  WORD t = 0, id = 0;
  ddd_MapItemId(ddmid, nullptr, &t, &id);
  if (t == kRecPaper || t == kRecTray || t == kRecSource) {
    WORD st = ddd_ReadRecordAt(mode, model, base, t, n, record);
    if (st == DDD_OK && type) *type = t;
    return st;
  }
  // The header and flag mappings end here, as neither has numbered options.
  if (!IsItemType(t)) return DDD_NOT_FOUND;
  DddRecord* item = nullptr;
  WORD st = ddd_ReadRecordById(DDD_READ_FULL, model, base, t, id, 0, &item);
  if (st != DDD_OK) return st;
  // The option is a record of its own, so the item can be freed right after this call whatever the
  // status.
  st = ddd_ReadItemOption(mode, FALSE, model, base, item, n, type, record);
  ddd_FreeRecord(&item, -1);
  return st;
}

// Follows the reference stored in an option to another record. The option holds both type and id
// of the target, and a target type of 0 means that it names none.
WORD ddd_ReadOptionTarget(INT mode, DddImage* model, DddImage* base, const DddRecord* option, WORD* type,
                          DddRecord** record) {
  if (!record || !option || (option->type != kRecDeviceOption && option->type != kRecOption)) return DDD_FAIL;
  *record = nullptr;
  WORD t = option->u.option.targetType;
  if (t == 0) return DDD_NOT_FOUND;
  WORD st = ddd_ReadRecordById(mode, model, base, t, option->u.option.targetId, 0, record);
  if (st == DDD_OK && type) *type = t;
  return st;
}

// Here *type receives the value type (kVal...), not the record type that the record lookups above
// return.
WORD ddd_ReadDefaultOptionValue(DddImage* model, DddImage* base, WORD ddmid, void** value, WORD* type) {
  if (!value) return DDD_FAIL;
  *value = nullptr;
  WORD t = 0, id = 0;
  ddd_MapItemId(ddmid, nullptr, &t, &id);
  if (!IsItemType(t)) return DDD_FAIL;
  // DDMID 0 maps to a plain item with id 0, which is treated as no item.
  if (id == 0) return DDD_NOT_FOUND;
  // The item head and its option list, without building records.
  DddRecord* item = nullptr;
  WORD st = ddd_ReadRecordById(DDD_READ_HEAD, model, base, t, id, 0, &item);
  if (st != DDD_OK) return st;
  WORD pos = item->u.item.defaultPos;
  WORD count = item->u.item.options.count;
  // The position, count and option id are taken out before the item is freed; the range test
  // guards the array access. A default of 2 with three options picks ids[1].
  WORD optionId = pos >= 1 && pos <= count ? item->u.item.options.ids[pos - 1] : 0;
  ddd_FreeRecord(&item, -1);
  // An item without a usable default gives DDD_FAIL here, whereas ddd_ReadItemOption answers
  // DDD_NOT_FOUND for the same position.
  if (pos == 0 || pos > count) return DDD_FAIL;
  DddRecord* option = nullptr;
  st = ddd_ReadRecordById(DDD_READ_HEAD, model, base, OptionTypeOf(t), optionId, 0, &option);
  if (st != DDD_OK) return st;
  // The value must be copied before the option is freed, because the caller keeps it longer than
  // the record.
  st = ddd_CopyTypedValue(&option->u.option.value, value);
  if (st == DDD_OK && type) *type = option->u.option.value.type;
  ddd_FreeRecord(&option, -1);
  return st;
}

// Starts from the caller-owned copy of the stored default and patches its bytes in place, so the
// database stays untouched. The local t keeps the value type available even when the caller passes
// no type pointer.
WORD ddd_ReadItemDefault(DddImage* model, DddImage* base, WORD ddmid, void** value, WORD* type) {
  WORD t = 0;
  WORD st = ddd_ReadDefaultOptionValue(model, base, ddmid, value, &t);
  if (st != DDD_OK) return st;
  if (type) *type = t;
  DWORD word0 = ddd_GetKeyValue(model, 26, 4, 0);
  DWORD word1 = 0;
  // Key 39 is consulted only from the format version that has it and when it holds entries.
  // Otherwise word1 stays 0, which turns off the rules for 4356 and 4358.
  if (model->formatVersion >= kFeatureWord1Format && ddd_GetKeyCount(model, 39) > 0)
    word1 = ddd_GetKeyValue(model, 39, 4, 0);
  BYTE* bytes = static_cast<BYTE*>(*value);
  if ((ddmid == 8 || ddmid == 1824) && (word0 & (1u << 22)) && sys_GetPaperRegion(TRUE) == 1) {
    // Letter for Letter countries; the value keeps its stored width.
    bytes[0] = 1;
    bytes[1] = 0;
    // Values are little-endian, so the low byte holds the 1 and the higher bytes must be cleared.
    // A stored 32-bit 0x00010009 would otherwise keep its upper half and become 0x00010001.
    if (t == kValLong || t == kValDword || t == kValInt) bytes[2] = bytes[3] = 0;
  } else if (ddmid == 4356 && (word1 & 1u)) {
    BYTE region = sys_GetCountryRegion();
    // 254 means that there is no country value to apply, so the stored default byte stays.
    if (region != 254) bytes[0] = region;
  } else if (ddmid == 4358 && (word1 & 2u)) {
    BYTE flag = sys_GetCountryFlag();
    if (flag != 254) bytes[0] = flag;
  }
  return DDD_OK;
}

// With a value, the text is the name of the matching option; without one, it is the name of the
// mapped record. Reading the head is enough, as only the name is used.
WORD ddd_GetItemText(DddImage* model, DddImage* base, WORD ddmid, const void* value, LPWSTR* text) {
  if (!text) return DDD_FAIL;
  *text = nullptr;
  WORD type = 0;
  void* found = nullptr;
  WORD st = ddd_FindItemRecord(DDD_READ_HEAD, model, base, ddmid, value, &type, &found);
  if (st != DDD_OK) return st;
  // The header lookup has already produced a caller-owned string, so it is passed on as it is.
  // Treating it as a record below would misread text as a structure.
  if (type == kRecHeader) {
    *text = static_cast<LPWSTR>(found);
    return DDD_OK;
  }
  DddRecord* r = static_cast<DddRecord*>(found);
  LPCWSTR name = ddd_GetRecordName(r);
  *text = name ? ddd_DupString(name) : nullptr;
  // Separates a record without a name (DDD_NOT_FOUND) from a failed copy (DDD_NO_MEMORY). The name
  // belongs to r, so the copy has to exist before r is freed.
  st = name ? (*text ? DDD_OK : DDD_NO_MEMORY) : DDD_NOT_FOUND;
  ddd_FreeRecord(&r, -1);
  return st;
}

// Items and options both store the id of a constraint list, with 0 for none, which gives
// DDD_NOT_FOUND. Other record types give DDD_FAIL, so callers can treat a missing list as normal
// and still notice a wrong record.
WORD ddd_ReadConstraintList(DddImage* model, DddImage* base, const DddRecord* record, DddRecord** block) {
  if (!record || !block) return DDD_FAIL;
  *block = nullptr;
  WORD ref = 0;
  if (IsItemType(record->type)) ref = record->u.item.constraintList;
  else if (record->type == kRecDeviceOption || record->type == kRecOption) ref = record->u.option.constraintList;
  else return DDD_FAIL;
  if (ref == 0) return DDD_NOT_FOUND;
  DddRecord* list = nullptr;
  WORD st = ddd_ReadRecordById(DDD_READ_FULL, model, base, kRecConstraintList, ref, 0, &list);
  if (st != DDD_OK) return st;
  DddRecord* copy = ddd_AllocRecord(list->owner, kRecRawBlock);
  // The bytes are requested only once the record exists, and the record takes ownership of them
  // later, when its fields are set. Until then the two allocations have to be released separately,
  // as the failure branch does.
  BYTE* bytes = copy ? static_cast<BYTE*>(ddd_Alloc(list->u.raw.size)) : nullptr;
  if (!copy || !bytes) {
    ddd_FreeMemory(bytes);
    ddd_FreeMemory(copy);
    ddd_FreeRecord(&list, -1);
    return DDD_NO_MEMORY;
  }
  if (list->u.raw.size) std::memcpy(bytes, list->u.raw.data, list->u.raw.size);
  copy->id = list->id;
  copy->u.raw.size = list->u.raw.size;
  copy->u.raw.data = bytes;
  ddd_FreeRecord(&list, -1);
  *block = copy;
  return DDD_OK;
}

// ---- Accessors ----------------------------------------------------------------------

LPCWSTR ddd_GetRecordName(const DddRecord* r) {
  if (!r) return nullptr;
  switch (r->type) {
    case kRecDeviceItem: case kRecItem: return r->u.item.name.text;
    case kRecTray: case kRecSource: return r->u.tray.name.text;
    case kRecPaper: return r->u.paper.name.text;
    case kRecFont: return r->u.font.name.text;
    case kRecDeviceOption: case kRecOption: return r->u.option.name.text;
    default: return nullptr;
  }
}

// Each of these fields exists only from a certain format version. The gate is tested before the
// field is read, and *value stays unwritten on DDD_FAIL.
WORD ddd_GetVersionedField(const DddRecord* r, WORD* value) {
  if (!r || !value) return DDD_FAIL;
  DWORD format = ModelFormat(r);
  switch (r->type) {
    case kRecPaper:
      if (format < kGate1280) return DDD_FAIL;
      *value = r->u.paper.lastValue;
      return DDD_OK;
    case kRecFont:
      if (format < kGateFontValue) return DDD_FAIL;
      *value = r->u.font.value;
      return DDD_OK;
    case kRecJobAttr:
      if (format < kGate1280) return DDD_FAIL;
      *value = r->u.jobAttr.value;
      return DDD_OK;
    case kRecDevConfig:
      if (format < kGateDevConfigFlags) return DDD_FAIL;
      *value = r->u.devConfig.flags;
      return DDD_OK;
    default:
      return DDD_FAIL;
  }
}

namespace {
bool IsTray(const DddRecord* r) { return r && (r->type == kRecTray || r->type == kRecSource); }
bool IsPaper(const DddRecord* r) { return r && r->type == kRecPaper; }

// Shared 1-based access to an id list. A position of 0 or past the count gives DDD_NOT_FOUND, so a
// caller can count n up from 1 until that status appears.
WORD ListEntry(const DddIdList& l, WORD n, WORD* out) {
  if (!out) return DDD_FAIL;
  if (n == 0 || n > l.count) return DDD_NOT_FOUND;
  *out = l.ids[n - 1];
  return DDD_OK;
}

// Copies the pair, so the result does not depend on the record staying alive; on failure *out is
// not written.
WORD PairOut(bool ok, const DddDimPair& p, DddDimPair* out) {
  if (!ok || !out) return DDD_FAIL;
  *out = p;
  return DDD_OK;
}

// Fonts and device configurations keep their values in the same list type, which lets the entry
// accessors serve both. Null tells them that the record is of another type.
const DddValueList* EntriesOf(const DddRecord* r) {
  if (!r) return nullptr;
  if (r->type == kRecFont) return &r->u.font.entries;
  if (r->type == kRecDevConfig) return &r->u.devConfig.entries;
  return nullptr;
}
}  // namespace

WORD ddd_GetTrayMinSize(const DddRecord* t, DddDimPair* s) { return PairOut(IsTray(t), t->u.tray.minSize, s); }
WORD ddd_GetTrayMaxSize(const DddRecord* t, DddDimPair* s) { return PairOut(IsTray(t), t->u.tray.maxSize, s); }

WORD ddd_GetTrayPaper(const DddRecord* t, WORD n, WORD* code) {
  return IsTray(t) ? ListEntry(t->u.tray.papers, n, code) : static_cast<WORD>(DDD_FAIL);
}

// States are checked against the count of their own list, not that of the papers.
WORD ddd_GetTrayPaperState(const DddRecord* t, WORD n, WORD* state) {
  return IsTray(t) ? ListEntry(t->u.tray.states, n, state) : static_cast<WORD>(DDD_FAIL);
}

WORD ddd_GetPaperSize(const DddRecord* p, DddDimPair* s) { return PairOut(IsPaper(p), p->u.paper.pairs[0], s); }
WORD ddd_GetPaperArea(const DddRecord* p, DddDimPair* s) { return PairOut(IsPaper(p), p->u.paper.pairs[1], s); }
WORD ddd_GetPaperSlot5Dims(const DddRecord* p, DddDimPair* s) {
  return PairOut(IsPaper(p), p->u.paper.pairs[4], s);
}
WORD ddd_GetPaperSlot6Dims(const DddRecord* p, DddDimPair* s) {
  return PairOut(IsPaper(p), p->u.paper.pairs[5], s);
}

WORD ddd_GetPaperExtra(const DddRecord* p, DddDimPair* first, DddDimPair* second) {
  if (!IsPaper(p) || !first || !second) return DDD_FAIL;
  *first = p->u.paper.pairs[2];
  *second = p->u.paper.pairs[3];
  return DDD_OK;
}

// Hands out the record's own data pointer, which the caller must neither free nor keep beyond the
// record.
WORD ddd_GetFontData(const DddRecord* f, const BYTE** data, DWORD* size) {
  if (!f || f->type != kRecFont || !data || !size) return DDD_FAIL;
  *data = f->u.font.data;
  *size = f->u.font.dataSize;
  return DDD_OK;
}

WORD ddd_GetFontAlias(const DddRecord* f, WORD n, LPCWSTR* name) {
  if (!f || f->type != kRecFont || !name) return DDD_FAIL;
  if (n == 0 || n > f->u.font.aliasCount) return DDD_NOT_FOUND;
  *name = f->u.font.aliases[n - 1];
  return DDD_OK;
}

WORD ddd_GetEntryCount(const DddRecord* r, WORD* count) {
  const DddValueList* l = EntriesOf(r);
  if (!l || !count) return DDD_FAIL;
  *count = l->count;
  return DDD_OK;
}

// A caller can ask for just the parts it needs by passing null for the rest. The value pointer
// refers to the record's storage; use the length and type with it to know how to read it.
WORD ddd_GetEntryValue(const DddRecord* r, WORD n, WORD* length, WORD* valueType, const void** value) {
  const DddValueList* l = EntriesOf(r);
  if (!l) return DDD_FAIL;
  if (n == 0 || n > l->count) return DDD_NOT_FOUND;
  const DddTypedValue& v = l->items[n - 1];
  if (length) *length = v.length;
  if (valueType) *valueType = v.type;
  if (value) *value = v.value;
  return DDD_OK;
}

const void* ddd_GetRecordValues(const DddRecord* r) {
  if (IsPaper(r)) return &r->u.paper;
  return EntriesOf(r);
}

// The keyword is borrowed from the record and ends with it.
WORD ddd_GetJobAttrText(const DddRecord* r, LPCWSTR* keyword) {
  if (!r || r->type != kRecJobAttr || !keyword) return DDD_FAIL;
  *keyword = r->u.jobAttr.keyword.text;
  return DDD_OK;
}

WORD ddd_GetJobAttrText2(const DddRecord* r, LPCWSTR* text) {
  if (!r || r->type != kRecJobAttr || !text) return DDD_FAIL;
  *text = r->u.jobAttr.fixedText.text;
  return DDD_OK;
}

WORD ddd_GetRecordFlagByte(const DddRecord* r, BYTE* value) {
  // The flag byte needs at least format kGate512, so a record from an older model is refused like
  // one of the wrong type.
  if (!r || r->type != kRecFlag || !value || ModelFormat(r) < kGate512) return DDD_FAIL;
  *value = r->u.flag.flag;
  return DDD_OK;
}

WORD ddd_GetPresetCount(const DddRecord* r, WORD* count) {
  if (!r || r->type != kRecPreset || !count) return DDD_FAIL;
  *count = r->u.preset.entries.count;
  return DDD_OK;
}

WORD ddd_GetPresetEntry(const DddRecord* r, WORD n, WORD* ddmid, WORD* length, WORD* valueType,
                        const void** value) {
  // The version test precedes the position test, so an older model gives DDD_FAIL for any n rather
  // than DDD_NOT_FOUND.
  if (!r || r->type != kRecPreset || ModelFormat(r) < kGatePreset) return DDD_FAIL;
  if (n == 0 || n > r->u.preset.entries.count) return DDD_NOT_FOUND;
  const DddPresetEntry& e = r->u.preset.entries.items[n - 1];
  if (ddmid) *ddmid = e.ddmid;
  if (length) *length = e.value.length;
  if (valueType) *valueType = e.value.type;
  if (value) *value = e.value.value;
  return DDD_OK;
}

WORD ddd_GetRecordString(const DddRecord* r, WORD n, LPCWSTR* text) {
  if (!r || r->type != kRecDevConfig || !text) return DDD_FAIL;
  if (n == 0 || n > r->u.devConfig.texts.count) return DDD_NOT_FOUND;
  *text = r->u.devConfig.texts.items[n - 1].text;
  return DDD_OK;
}

// ---- Value copies and option information --------------------------------------------

namespace {

LPCWSTR NameOf(const DddRecord* r) {
  if (r->type == kRecFlag) return r->u.flag.name.text;
  if (r->type == kRecPreset) return r->u.preset.name.text;
  return ddd_GetRecordName(r);
}

// ddd_CopyRecordValue with the byte length of the value copy.
WORD CopyValue(const DddRecord* r, LPWSTR* name, void** value, WORD* type, WORD* length) {
  *name = nullptr;
  *value = nullptr;
  *type = 0;
  *length = 0;
  // The outputs are cleared before this test, so a null or unsupported record leaves nothing for
  // the caller to free.
  if (!r) return DDD_FAIL;
  bool item = IsItemType(r->type), option = r->type == kRecDeviceOption || r->type == kRecOption;
  bool coded = r->type == kRecTray || r->type == kRecSource || r->type == kRecPaper;
  // Flags and presets have names but no value form here, so they are refused before a name is
  // copied.
  if (!item && !option && !coded) return DDD_FAIL;
  if (LPCWSTR n = NameOf(r)) {
    *name = ddd_DupString(n);
    if (!*name) return DDD_NO_MEMORY;
  }
  WORD st = DDD_OK;
  if (coded) {
    // The record id serves as the value of a tray, source or paper, the same 16-bit number that
    // ddd_MapItemId takes from a value for these types.
    auto* id = static_cast<WORD*>(ddd_Alloc(4));  // at least four bytes, as every value copy
    if (id) {
      *id = r->id;
      *value = id;
      *type = kValWord;
      *length = 2;
    } else {
      st = DDD_NO_MEMORY;
    }
  } else if (option && r->u.option.value.value) {
    st = ddd_CopyTypedValue(&r->u.option.value, value);
    if (st == DDD_OK) {
      *type = r->u.option.value.type;
      *length = r->u.option.value.length;
    }
  }
  // The name was copied before the value, so a failed value copy has to take it back; otherwise it
  // would leak from callers that stop at the error.
  if (st != DDD_OK) {
    ddd_FreeMemory(*name);
    *name = nullptr;
    *type = 0;
    *length = 0;
  }
  return st;
}

}  // namespace

WORD ddd_CopyRecordValue(DddImage*, DddImage*, const DddRecord* record, LPWSTR* name, void** value, WORD* type) {
  if (!name || !value) return DDD_FAIL;
  WORD t = 0, length = 0;
  // The byte length is dropped here; ddd_ReadOptionRecordInfo calls CopyValue directly because it
  // reports the length too.
  WORD st = CopyValue(record, name, value, &t, &length);
  if (type) *type = t;
  return st;
}

WORD ddd_ReadOptionRecordInfo(DddImage* model, DddImage* base, WORD ddmid, WORD n, DddRecord** info) {
  if (!info) return DDD_FAIL;
  *info = nullptr;
  // The result record is allocated first and filled in place. The name, value and constraint block
  // then belong to it, and freeing it at the end is the one cleanup needed for a half-filled
  // result.
  DddRecord* out = ddd_AllocRecord(model, kRecOptionInfo);
  if (!out) return DDD_NO_MEMORY;
  DddOptionInfoBody& b = out->u.optionInfo;
  WORD st = DDD_OK;
  if (n == 0) {
    WORD type = 0;
    void* found = nullptr;
    // Passing no value makes the lookup return the item itself instead of one of its options.
    st = ddd_FindItemRecord(DDD_READ_HEAD, model, base, ddmid, nullptr, &type, &found);
    if (st == DDD_OK && type == kRecHeader) {
      b.name = static_cast<LPWSTR>(found);  // the model name: a name without value
      *info = out;
      return DDD_OK;
    }
    if (st == DDD_OK) {
      DddRecord* r = static_cast<DddRecord*>(found);
      out->id = r->id;
      st = CopyValue(r, &b.name, &b.value, &b.valueType, &b.valueLength);
      // ddd_ReadConstraintList answers DDD_FAIL for papers, trays, sources and flags, so it is
      // called for items only; for the others constraints stays unset. A missing list is turned
      // back into success.
      if (st == DDD_OK && IsItemType(r->type)) {
        st = ddd_ReadConstraintList(model, base, r, &b.constraints);
        if (st == DDD_NOT_FOUND) st = DDD_OK;
      }
      ddd_FreeRecord(&r, -1);
    }
  } else {
    DddRecord* r = nullptr;
    st = ddd_GetItemOptionRecord(DDD_READ_HEAD, model, base, ddmid, n, nullptr, &r);
    if (st == DDD_OK) {
      out->id = r->id;
      st = CopyValue(r, &b.name, &b.value, &b.valueType, &b.valueLength);
      // Position n can also yield a paper, tray or source, which has no constraint reference.
      // Without this test their information would fail as a whole.
      if (st == DDD_OK && (r->type == kRecDeviceOption || r->type == kRecOption)) {
        st = ddd_ReadConstraintList(model, base, r, &b.constraints);
        if (st == DDD_NOT_FOUND) st = DDD_OK;
      }
      ddd_FreeRecord(&r, -1);
    }
  }
  if (st != DDD_OK) {
    ddd_FreeRecord(&out, -1);
    return st;
  }
  *info = out;
  return DDD_OK;
}

// Both outputs are cleared before the lookup, because a failed lookup returns without reaching
// ddd_CopyRecordValue, which would otherwise clear them.
WORD ddd_GetOptionValueCopy(DddImage* model, DddImage* base, WORD ddmid, WORD n, LPWSTR* name, void** value,
                            WORD* type) {
  if (!name || !value) return DDD_FAIL;
  *name = nullptr;
  *value = nullptr;
  DddRecord* r = nullptr;
  WORD st = ddd_GetItemOptionRecord(DDD_READ_HEAD, model, base, ddmid, n, nullptr, &r);
  if (st != DDD_OK) return st;
  st = ddd_CopyRecordValue(model, base, r, name, value, type);
  ddd_FreeRecord(&r, -1);
  return st;
}

// Builds the replacement completely before touching the condition, so the error returns leave the
// old operand in place. An operand that has been resolved no longer has type kValBlockRef, so a
// second call does nothing unless the block's element type is kValBlockRef itself.
WORD ddd_ResolveDataBlockValue(DddImage* image, DddCondition* condition) {
  if (!condition) return DDD_FAIL;
  DddTypedValue& op = condition->operand;
  if (op.type != kValBlockRef) return DDD_OK;
  if (!op.value || op.length < 2) return DDD_FAIL;
  WORD position = First16(op.value);
  DddRecord* block = nullptr;
  // No base image is passed, as the position refers to the index of this image.
  WORD st = ddd_ReadRecordAt(DDD_READ_FULL, image, nullptr, kRecDataBlock, position, &block);
  if (st != DDD_OK) return st;
  const DddDataBlockBody b = block->u.dataBlock;
  ddd_FreeRecord(&block, -1);  // the elements stay in the image copy
  if (b.count == 0 || b.elementSize == 0) return DDD_FAIL;
  // The final 0 marks the elements as not owned: they point into the image, so the condition must
  // not be used after the image is released. The widened array below is marked with 1 instead.
  DddTypedValue resolved{b.elementType, b.elementSize, b.elements, 0};
  if (b.elementType == kValBool || b.elementType == kValInt) {
    // Three 2-byte elements become an array of 12 bytes, one 32-bit value per element.
    auto* wide = static_cast<DWORD*>(ddd_Alloc(static_cast<SIZE_T>(b.count) * 4));
    if (!wide) return DDD_NO_MEMORY;
    for (WORD i = 0; i < b.count; ++i) {
      const BYTE* e = b.elements + static_cast<SIZE_T>(i) * b.elementSize;
      DWORD v = 0;
      // Assembles the element from its lowest byte up: 34 12 in hex becomes 0x1234. Missing upper
      // bytes stay 0, and bytes past the fourth are ignored.
      for (WORD k = 0; k < b.elementSize && k < 4; ++k) v |= static_cast<DWORD>(e[k]) << (8 * k);
      if (b.elementType == kValBool) {
        // A Boolean is true when any of its bytes is nonzero, and is stored as exactly 1 so that
        // different nonzero patterns compare equal.
        bool any = false;
        for (WORD k = 0; k < b.elementSize; ++k) any |= e[k] != 0;
        v = any ? 1 : 0;
      }
      wide[i] = v;
    }
    resolved = DddTypedValue{b.elementType, 4, wide, 1};
  }
  // The old operand still held the block position, so it may be released only now that the
  // position has been used and no step can fail any more.
  ddd_FreeTypedValue(&op);
  op = resolved;
  condition->first = b.count;
  return DDD_OK;
}

// ---- Bitmaps ----------------------------------------------------------------------------

namespace {
// Reads bitmap record `id` in full and hands out its DIB.
WORD TakeBitmap(DddImage* model, DddImage* base, WORD id, WORD* width, WORD* height, BYTE** dib, DWORD* size) {
  DddRecord* bmp = nullptr;
  WORD st = ddd_ReadRecordById(DDD_READ_FULL, model, base, kRecBitmap, id, 0, &bmp);
  if (st != DDD_OK) return st;
  // A bitmap record can be read and still carry no DIB; that counts as a failure, so success comes
  // with a usable pointer.
  if (!bmp->u.bitmap.dib) {
    ddd_FreeRecord(&bmp, -1);
    return DDD_FAIL;
  }
  if (width) *width = bmp->u.bitmap.width;
  if (height) *height = bmp->u.bitmap.height;
  *dib = bmp->u.bitmap.dib;
  if (size) *size = bmp->u.bitmap.dibSize;
  // Clearing the field passes ownership to the caller. Otherwise ddd_FreeRecord would release the
  // DIB that has just been handed out.
  bmp->u.bitmap.dib = nullptr;
  ddd_FreeRecord(&bmp, -1);
  return DDD_OK;
}
}  // namespace

WORD ddd_GetPreviewLayer(DddImage* model, DddImage* base, const DddRecord* preview, WORD* x, WORD* y, BYTE** dib,
                         DWORD* dibSize) {
  // The outputs are zeroed before the first test, so each failure exit leaves them defined. The
  // position is filled in only after the bitmap has been read.
  if (x) *x = 0;
  if (y) *y = 0;
  if (dibSize) *dibSize = 0;
  if (!dib) return DDD_FAIL;
  *dib = nullptr;
  if (!preview || preview->type != kRecPreview) return DDD_FAIL;
  WORD st = TakeBitmap(model, base, preview->u.preview.bitmapRef, nullptr, nullptr, dib, dibSize);
  if (st != DDD_OK) return st;
  if (x) *x = preview->u.preview.x;
  if (y) *y = preview->u.preview.y;
  return DDD_OK;
}

// The size outputs are written only on success, so callers should test the returned pointer before
// using them.
BYTE* ddd_GetBaseBitmap(DddImage* model, DddImage* base, WORD* width, WORD* height, DWORD* dibSize) {
  BYTE b[2] = {0, 0};
  if (ddd_ReadKey(model, 1, 2, 0, b) != DDD_OK) return nullptr;
  BYTE* dib = nullptr;
  WORD w = 0, h = 0;
  DWORD size = 0;
  // Key 1 holds the bitmap's record id in two bytes, low byte first: 05 01 in hex gives 0x0105,
  // record 261.
  if (TakeBitmap(model, base, static_cast<WORD>(b[0] | (b[1] << 8)), &w, &h, &dib, &size) != DDD_OK) return nullptr;
  if (width) *width = w;
  if (height) *height = h;
  if (dibSize) *dibSize = size;
  return dib;
}
