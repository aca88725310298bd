#include "driver/common/ddd_ItemLookup.h"

#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/TextEncoder.h"

using namespace ddd_fmt;

namespace {

bool IsItemType(WORD t) { return t == kRecDeviceItem || t == kRecItem; }
WORD OptionTypeOf(WORD itemType) { return itemType == kRecDeviceItem ? kRecDeviceOption : kRecOption; }

WORD First16(const void* value) {
  if (!value) return 0;
  WORD v = 0;
  std::memcpy(&v, value, 2);
  return v;
}

bool TextEqual(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return false;
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// Does an option's typed value equal the value given in the option's type?
bool ValueMatches(const DddTypedValue& v, const void* value) {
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
      return a == b;
    }
    case kValText:
      return TextEqual(static_cast<LPCWSTR>(v.value), static_cast<LPCWSTR>(value));
    default:
      return false;
  }
}

DWORD ModelFormat(const DddRecord* r) {
  const DddImage* m = ddd_ModelOf(r->owner);
  return m ? m->formatVersion : 0;
}

}  // namespace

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

DWORD ddd_ItemBitMask(WORD ddmid) {
  return ddmid >= 4097 && ddmid <= 4128 ? 1u << (ddmid - 4097) : 0;
}

BOOL ddd_IsItemUnmasked(DddImage* model, DddImage*, WORD ddmid) {
  DWORD mask = ddd_ItemBitMask(ddmid);
  if (!mask) return TRUE;
  return (ddd_GetKeyValue(model, 12, 4, 0) & mask) == 0;
}

WORD ddd_FindOptionByValue(INT mode, DddImage* model, DddImage* base, const DddRecord* item, const void* value,
                           WORD* type, DddRecord** record) {
  if (!record || !item || !IsItemType(item->type)) return DDD_FAIL;
  *record = nullptr;
  WORD optionType = OptionTypeOf(item->type);
  for (WORD k = 0; k < item->u.item.options.count; ++k) {
    DddRecord* option = nullptr;
    WORD st = ddd_ReadRecordById(mode, model, base, optionType, item->u.item.options.ids[k], 0, &option);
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
    ddd_FreeRecord(&h, -1);
    if (!*record) return DDD_NO_MEMORY;
    if (type) *type = kRecHeader;
    return DDD_OK;
  }
  DddRecord* r = nullptr;
  WORD st = ddd_ReadRecordById(IsItemType(t) && value ? DDD_READ_FULL : mode, model, base, t, id, 0, &r);
  if (st != DDD_OK) return st;
  if (IsItemType(t) && value) {
    DddRecord* option = nullptr;
    st = ddd_FindOptionByValue(mode, model, base, r, value, type, &option);
    ddd_FreeRecord(&r, -1);
    *record = option;
    return st;
  }
  if (type) *type = t;
  *record = r;
  return DDD_OK;
}

WORD ddd_ReadItemOption(INT mode, BOOL useDefault, DddImage* model, DddImage* base, const DddRecord* item, WORD n,
                        WORD* type, DddRecord** record) {
  if (!record || !item || !IsItemType(item->type)) return DDD_FAIL;
  *record = nullptr;
  WORD pos = useDefault ? item->u.item.defaultPos : n;
  if (pos == 0 || pos > item->u.item.options.count) return DDD_NOT_FOUND;
  WORD optionType = OptionTypeOf(item->type);
  WORD st = ddd_ReadRecordById(mode, model, base, optionType, item->u.item.options.ids[pos - 1], 0, record);
  if (st == DDD_OK && type) *type = optionType;
  return st;
}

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
  if (!IsItemType(t)) return DDD_NOT_FOUND;
  DddRecord* item = nullptr;
  WORD st = ddd_ReadRecordById(DDD_READ_FULL, model, base, t, id, 0, &item);
  if (st != DDD_OK) return st;
  st = ddd_ReadItemOption(mode, FALSE, model, base, item, n, type, record);
  ddd_FreeRecord(&item, -1);
  return st;
}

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

WORD ddd_ReadDefaultOptionValue(DddImage* model, DddImage* base, WORD ddmid, void** value, WORD* type) {
  if (!value) return DDD_FAIL;
  *value = nullptr;
  WORD t = 0, id = 0;
  ddd_MapItemId(ddmid, nullptr, &t, &id);
  if (!IsItemType(t)) return DDD_FAIL;
  if (id == 0) return DDD_NOT_FOUND;
  // The item head and its option list, without building records.
  DddRecord* item = nullptr;
  WORD st = ddd_ReadRecordById(DDD_READ_HEAD, model, base, t, id, 0, &item);
  if (st != DDD_OK) return st;
  WORD pos = item->u.item.defaultPos;
  WORD count = item->u.item.options.count;
  WORD optionId = pos >= 1 && pos <= count ? item->u.item.options.ids[pos - 1] : 0;
  ddd_FreeRecord(&item, -1);
  if (pos == 0 || pos > count) return DDD_FAIL;
  DddRecord* option = nullptr;
  st = ddd_ReadRecordById(DDD_READ_HEAD, model, base, OptionTypeOf(t), optionId, 0, &option);
  if (st != DDD_OK) return st;
  st = ddd_CopyTypedValue(&option->u.option.value, value);
  if (st == DDD_OK && type) *type = option->u.option.value.type;
  ddd_FreeRecord(&option, -1);
  return st;
}

WORD ddd_ReadItemDefault(DddImage* model, DddImage* base, WORD ddmid, void** value, WORD* type) {
  WORD t = 0;
  WORD st = ddd_ReadDefaultOptionValue(model, base, ddmid, value, &t);
  if (st != DDD_OK) return st;
  if (type) *type = t;
  DWORD word0 = ddd_GetKeyValue(model, 26, 4, 0);
  DWORD word1 = 0;
  if (model->formatVersion >= kFeatureWord1Format && ddd_GetKeyCount(model, 39) > 0)
    word1 = ddd_GetKeyValue(model, 39, 4, 0);
  BYTE* bytes = static_cast<BYTE*>(*value);
  if ((ddmid == 8 || ddmid == 1824) && (word0 & (1u << 22)) && sys_GetPaperRegion(TRUE) == 1) {
    // Letter for Letter countries; the value keeps its stored width.
    bytes[0] = 1;
    bytes[1] = 0;
    if (t == kValLong || t == kValDword || t == kValInt) bytes[2] = bytes[3] = 0;
  } else if (ddmid == 4356 && (word1 & 1u)) {
    BYTE region = sys_GetCountryRegion();
    if (region != 254) bytes[0] = region;
  } else if (ddmid == 4358 && (word1 & 2u)) {
    BYTE flag = sys_GetCountryFlag();
    if (flag != 254) bytes[0] = flag;
  }
  return DDD_OK;
}

WORD ddd_GetItemText(DddImage* model, DddImage* base, WORD ddmid, const void* value, LPWSTR* text) {
  if (!text) return DDD_FAIL;
  *text = nullptr;
  WORD type = 0;
  void* found = nullptr;
  WORD st = ddd_FindItemRecord(DDD_READ_HEAD, model, base, ddmid, value, &type, &found);
  if (st != DDD_OK) return st;
  if (type == kRecHeader) {
    *text = static_cast<LPWSTR>(found);
    return DDD_OK;
  }
  DddRecord* r = static_cast<DddRecord*>(found);
  LPCWSTR name = ddd_GetRecordName(r);
  *text = name ? ddd_DupString(name) : nullptr;
  st = name ? (*text ? DDD_OK : DDD_NO_MEMORY) : DDD_NOT_FOUND;
  ddd_FreeRecord(&r, -1);
  return st;
}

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

WORD ListEntry(const DddIdList& l, WORD n, WORD* out) {
  if (!out) return DDD_FAIL;
  if (n == 0 || n > l.count) return DDD_NOT_FOUND;
  *out = l.ids[n - 1];
  return DDD_OK;
}

WORD PairOut(bool ok, const DddDimPair& p, DddDimPair* out) {
  if (!ok || !out) return DDD_FAIL;
  *out = p;
  return DDD_OK;
}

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
