/*
 * Finds default values for settings, tests current values, merges another DEVMODE into the
 * driver's own and keeps dependent settings in step. Settings are addressed by id and read through
 * dm_GetValue and written through item_SetValue, so small wrappers fetch the type first and
 * convert numbers to it. A default comes from a static value, a handler or the database, and a
 * policy default goes on top. A merge brings the source into the fixed layout, copies the checked
 * public fields, then matches the paper, then takes the quality, and finishes with synchronisation
 * and the enforced policy. Item 6 is dmFields, so code that changes a public field also updates
 * its bit there.
 */
#include "driver/common/item_Defaults.h"

#include <algorithm>
#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/cfl_Engine.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/forms_PrinterData.h"
#include "driver/common/policy_File.h"
#include "platform/wininfo.h"
#include "platform/winmem.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"

namespace {

const ItemDescriptor* DescriptorOf(DDMID id) {
  const ItemEntry* e = item_FindDescriptor(id);
  return e ? e->descriptor : nullptr;
}

// The reported type wins over the stored one; 0 means that the id has no field entry.
WORD SettingType(DDMID id) {
  DmaField f = dma_FieldEntry(id);
  if (f.id == 0) return 0;
  return f.reportedType ? f.reportedType : f.storedType;
}

// For these types the value slot holds an address, so the slot must not be converted as a number
// and its block may need freeing.
bool IsReference(WORD type) { return type == DM_TYPE_TEXT || type == DM_TYPE_LOGFONT; }

// The block comes zeroed from GPTR, so only the characters are copied and the terminator is
// already there: "abc" takes 8 bytes. The caller releases the copy with GlobalFree.
LPWSTR CopyText(LPCWSTR text, INT minBytes) {
  INT n = sys_WideLengthBounded(text, 0x7FFF);
  INT bytes = (n + 1) * 2 > minBytes ? (n + 1) * 2 : minBytes;
  auto* copy = static_cast<LPWSTR>(GlobalAlloc(GPTR, static_cast<SIZE_T>(bytes)));
  if (copy && n) std::memcpy(copy, text, static_cast<size_t>(n) * 2);
  return copy;
}

bool Read(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, WORD* type, INT* size, DmValueSlot* value) {
  return dm_GetValue(id, dm, pd, type, size, value) == DM_ST_OK;
}

// The 32-bit view of a numeric setting; false when unreadable or a reference.
bool ReadNumber(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, INT* out) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (!Read(id, dm, pd, &type, &size, &v) || IsReference(type)) return false;
  *out = dm_ValueToInt(type, &v);
  return true;
}

// The current value is read only to learn the type, and the number is then stored in that type. A
// setting that cannot be read is therefore not written either.
bool WriteNumber(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, DWORD value) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (!Read(id, dm, pd, &type, &size, &v) || IsReference(type)) return false;
  DmValueSlot slot = 0;
  dm_PutValue(type, &slot, value);
  return item_SetValue(id, dm, pd, -1, type, &slot) != FALSE;
}

// item_SetValue takes the address of the value, which for a text is the address of the pointer to
// it.
bool WriteText(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, LPCWSTR text) {
  return item_SetValue(id, dm, pd, -1, DM_TYPE_TEXT, &text) != FALSE;
}

// Copies one setting from src to dst as it reads.
bool CopyItem(DDMID id, DrvDevmode* src, DrvDevmode* dst, DrvPrinterData* pd) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (!Read(id, src, pd, &type, &size, &v)) return false;
  // A reference is passed on with the size it was read with; numbers pass -1.
  return item_SetValue(id, dst, pd, IsReference(type) ? size : -1, type, &v) != FALSE;
}

DWORD FieldsOf(const DrvDevmode* dm) { return dm->pub.dmFields; }

// Public-field rows merged one by one.
struct MergeRow {
  DWORD bit;
  DDMID id;
  // Compared with the length of the source, to drop fields that lie behind its end.
  WORD end;  // byte after the field in the public part
};
// For example, orientation starts at offset 76 and has 2 bytes, so its end is 78. Paper and print
// quality have no row, because devmode_Merge treats each as a group after these rows.
constexpr MergeRow kMergeRows[] = {
    {DM_ORIENTATION, 7, 78}, {DM_SCALE, 11, 86},   {DM_COPIES, 12, 88},        {DM_DEFAULTSOURCE, 13, 90},
    {DM_DUPLEX, 16, 96},     {DM_TTOPTION, 17, 100}, {DM_COLLATE, 18, 102},    {DM_ICMINTENT, 23, 196},
    {DM_MEDIATYPE, 24, 200}, {DM_DITHERTYPE, 25, 204},
};

// These four are merged together, because a single paper match settles code, size and name.
constexpr DWORD kPaperBits = DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME;

// Owns a scratch record for the length of a scope. The allocation can fail, so users test dm
// first.
struct DevmodeBuffer {
  DrvDevmode* dm = nullptr;
  DevmodeBuffer() { dm = devmode_Alloc(0); }
  ~DevmodeBuffer() {
    if (dm) GlobalFree(dm);
  }
};

// Exact comparison, case included; a null text equals nothing, not even another null.
bool TextEqual(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return false;
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (!*a) return true;
  }
}

// A name that begins with the default name of a user-defined paper slot.
bool IsUserSlotName(LPCWSTR name) {
  if (!name) return false;
  for (WORD slot = 0; slot < ITEM_CUSTOM_PAPER_SLOTS; ++slot) {
    WCHAR base[ITEM_CUSTOM_NAME_CHARS] = {};
    if (!item_GetCustomPaperName(slot, base)) continue;
    INT n = sys_WideLengthBounded(base, ITEM_CUSTOM_NAME_CHARS);
    // Measuring name to at most n characters makes this a prefix test, so a slot name with
    // something appended still counts. An empty base is passed over, since it would match every
    // name.
    if (n && sys_WideLengthBounded(name, n) == n && std::memcmp(name, base, static_cast<size_t>(n) * 2) == 0)
      return true;
  }
  return false;
}

// Form sizes are in thousandths of a millimetre and DEVMODE sizes in tenths. Adding 50 rounds to
// the nearest: 215900 gives 2159 and 215950 gives 2160.
LONG FormTenths(LONG thousandths) { return (thousandths + 50) / 100; }

// Result paper from form f: the database's code when it knows the form's
// name, else 256 with the form's size.
bool PaperOfForm(DddDatabase* db, const FORM_INFO_1W& f, DmPaper* result) {
  DddPaperInfo key{};
  key.name = f.pName;
  DddPaperInfo found{};
  INT error = 0;
  result->width = static_cast<WORD>(FormTenths(f.Size.cx));
  result->length = static_cast<WORD>(FormTenths(f.Size.cy));
  if (db && f.pName && ddd_FindPaper(db, 8, DDD_FIND_BY_NAME, &key, &found, &error)) {
    result->code = found.paperCode;
    // Only the code is taken from the record; size and name stay those of the form, so the record
    // can go at once.
    ddd_FreePaperInfo(&found);
  } else {
    result->code = 256;
  }
  result->name = CopyText(f.pName ? f.pName : u"", 0);
  return result->name != nullptr;
}

// Unlike PaperOfForm, this takes code, size and name from the database record. The name is copied
// before the record is freed, and the caller frees the copy.
bool FromDatabase(DddDatabase* db, INT mode, const DmPaper* wanted, DmPaper* result) {
  if (!db) return false;
  DddPaperInfo key{wanted->code, wanted->width, wanted->length, wanted->name};
  DddPaperInfo found{};
  INT error = 0;
  if (!ddd_FindPaper(db, 8, mode, &key, &found, &error)) return false;
  result->code = found.paperCode;
  result->width = found.width;
  result->length = found.length;
  result->name = CopyText(found.name ? found.name : u"", 0);
  ddd_FreePaperInfo(&found);
  return result->name != nullptr;
}

// Match by size among the printer's forms; false only when they cannot be
// enumerated.
bool MatchBySize(DddDatabase* db, HANDLE printer, const DmPaper* wanted, DmPaper* result, DWORD fields) {
  // Three passes in falling order of preference, each requiring the size to fit: the form numbered
  // like the wanted code, the form with the wanted name, then the first form whose name the
  // database knows.
  FORM_INFO_1W* forms = nullptr;
  DWORD needed = 0, count = 0;
  if (forms_EnumForms(printer, &forms, &needed, &count) != FORMS_OK) return false;
  bool done = false;
  auto fits = [&](DWORD i) {
    return ddd_SizesMatch(FormTenths(forms[i].Size.cx), FormTenths(forms[i].Size.cy), wanted->width,
                          wanted->length);
  };
  // Forms count from 1, so wanted code 9 is tested against forms[8].
  if (fields & DM_PAPERSIZE)
    for (DWORD i = 0; i < count && !done; ++i)
      if (fits(i) && i + 1 == wanted->code) done = PaperOfForm(db, forms[i], result);
  // Names of user-defined slots are left out here, so such a paper is matched by its size alone.
  if ((fields & DM_FORMNAME) && wanted->name && !IsUserSlotName(wanted->name))
    for (DWORD i = 0; i < count && !done; ++i)
      if (fits(i) && TextEqual(forms[i].pName, wanted->name)) done = PaperOfForm(db, forms[i], result);
  for (DWORD i = 0; i < count && !done; ++i) {
    if (!fits(i)) continue;
    DddPaperInfo key{};
    key.name = forms[i].pName;
    DddPaperInfo found{};
    INT error = 0;
    if (db && ddd_FindPaper(db, 8, DDD_FIND_BY_NAME, &key, &found, &error)) {
      ddd_FreePaperInfo(&found);
      done = PaperOfForm(db, forms[i], result);
    }
  }
  GlobalFree(forms);
  if (!done) {
    // No form was taken: the wanted size is kept under code 256. The null name makes WritePaper
    // leave item 19 as it is.
    result->code = 256;
    result->width = wanted->width;
    result->length = wanted->length;
    result->name = nullptr;
  }
  return true;
}

// Writes a matched paper into dm (items 8, 9, 10, 19).
bool WritePaper(DrvDevmode* dm, DrvPrinterData* pd, const DmPaper& paper) {
  // Writing stops at the first failure, and values already written stay in dm.
  bool ok = WriteNumber(8, dm, pd, paper.code) && WriteNumber(9, dm, pd, paper.length) &&
            WriteNumber(10, dm, pd, paper.width);
  if (ok && paper.name) ok = WriteText(19, dm, pd, paper.name);
  return ok;
}

void FreePaper(DmPaper* p) {
  if (p->name) GlobalFree(p->name);
  p->name = nullptr;
}

// The paper of src merged into dst by `fields`; dmFields updated. 1 matched,
// 0 nothing matched, -1 failure.
INT MergePaper(DddDatabase* db, HANDLE printer, DrvDevmode* src, DrvDevmode* dst, DrvPrinterData* pd, DWORD fields,
               bool srcIsOurs) {
  // One character longer than the field and zeroed, so a form name that fills all of dmFormName is
  // still terminated. It is also a copy, which matters because dm_SyncPaperFields passes the same
  // record as src and dst.
  WCHAR formName[CCHFORMNAME + 1] = {};
  std::memcpy(formName, src->pub.dmFormName, sizeof(src->pub.dmFormName));
  DmPaper wanted{static_cast<WORD>(src->pub.dmPaperSize), static_cast<WORD>(src->pub.dmPaperWidth),
                 static_cast<WORD>(src->pub.dmPaperLength), formName};
  DmPaper result{};
  if (!devmode_MatchPaper(db, printer, &wanted, &result, fields)) return 0;
  bool ok = WritePaper(dst, pd, result);
  if (ok) {
    DWORD f = dst->pub.dmFields | (fields & (DM_PAPERSIZE | DM_FORMNAME));
    INT dims = 0;
    // The option that adds the size bits is read from src only when its private part is ours;
    // otherwise dst decides.
    if (ReadNumber(1331, srcIsOurs ? src : dst, pd, &dims) && dims) f |= DM_PAPERLENGTH | DM_PAPERWIDTH;
    // Code 256 is described by its size alone, so both size bits are set and the form name bit is
    // cleared.
    if (result.code == 256) f = (f | DM_PAPERLENGTH | DM_PAPERWIDTH) & ~static_cast<DWORD>(DM_FORMNAME);
    ok = WriteNumber(6, dst, pd, f);
  }
  FreePaper(&result);
  return ok ? 1 : -1;
}

}  // namespace

// ---- Defaults ------------------------------------------------------------------------

INT item_GetDefaultFor(DddDatabase* db, DDMID id, LPCWSTR printerName, WORD* type, INT* size, DmValueSlot* value) {
  // An unknown id is an error, not a setting without default. On ITEM_DEFAULT_FOUND the caller
  // owns the value and releases it with item_FreeDefault, using the same id and the returned type.
  if (!type || !size || !value) return ITEM_DEFAULT_ERROR;
  const ItemEntry* entry = item_FindDescriptor(id);
  if (!entry) return ITEM_DEFAULT_ERROR;
  const ItemDescriptor* d = entry->descriptor;
  INT result = ITEM_DEFAULT_FOUND;
  *value = 0;
  if (d && (d->modeMask & ITEM_MODE_DEFAULT)) {
    const ItemStaticDefault* s = d->staticDefault;
    // A static value counts only with this flag; without it the handler is asked.
    if (s && (s->flags & ITEM_STATIC_IS_DEFAULT)) {
      *type = s->type;
      if (s->type == DM_TYPE_TEXT) {
        // The static text is copied because item_FreeDefault passes a text of such an item to
        // GlobalFree, which must not get the constant itself.
        LPWSTR copy = CopyText(reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(s->value)), 0);
        if (!copy) return ITEM_DEFAULT_ERROR;
        *value = reinterpret_cast<uintptr_t>(copy);
      } else {
        *value = s->value;
      }
      *size = s->size == -1 ? dm_ValueSize(value, s->type, -1) : s->size;
    } else if (d->handler) {
      ItemHandlerArgs args{};
      args.printerName = printerName;
      // A handler that does not answer 1 has no default to give; this is not treated as an error.
      if (d->handler(db, ITEM_MODE_DEFAULT, id, &args) != 1) {
        result = ITEM_DEFAULT_NONE;
      } else {
        *type = args.type;
        *size = args.size;
        *value = args.value;
      }
    } else {
      result = ITEM_DEFAULT_NONE;
    }
  } else {
    ULONG_PTR v = 0;
    WORD t = 0;
    INT error = DDD_ERR_NOT_FOUND;
    if (db && ddd_GetItemValue(db, id, &v, &t, &error)) {
      WORD want = SettingType(id);
      // Database values carry the option's own type; the setting takes its own.
      if (t != DM_TYPE_TEXT && want != 0 && !IsReference(want)) t = want;
      *type = t;
      dm_PutValue(t, value, v);
      *size = dm_ValueSize(value, t, -1);
    } else if (!db || error == DDD_ERR_NOT_FOUND) {
      // Without a database, or when it does not list the item, there is just no default. Other
      // database errors end the call before the policy is asked.
      result = ITEM_DEFAULT_NONE;
    } else {
      return ITEM_DEFAULT_ERROR;
    }
  }
  DmValueSlot policyValue = 0;
  WORD policyType = 0;
  // The policy replaces a default found above and also supplies one where there was none. A
  // replaced value is released first, while its own type is still in *type.
  if (db && policy_GetDefault(id, db->policy, &policyValue, &policyType)) {
    if (result == ITEM_DEFAULT_FOUND) item_FreeDefault(id, *value, *type);
    *type = policyType;
    *value = policyValue;
    *size = dm_ValueSize(value, policyType, -1);
    result = ITEM_DEFAULT_FOUND;
  }
  return result;
}

INT item_GetDefault(DddDatabase* db, DDMID id, WORD* type, INT* size, DmValueSlot* value) {
  return item_GetDefaultFor(db, id, nullptr, type, size, value);
}

// Blocks come from two allocators. The test of modeMask repeats the one in item_GetDefaultFor, so
// a static or handler value goes to GlobalFree and a database value back to the database code.
// Numbers and zero slots need nothing.
void item_FreeDefault(DDMID id, DmValueSlot value, WORD type) {
  if (!IsReference(type) || !value) return;
  void* block = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
  const ItemDescriptor* d = DescriptorOf(id);
  if (d && (d->modeMask & ITEM_MODE_DEFAULT)) GlobalFree(block);
  else ddd_FreeItemValue(static_cast<ULONG_PTR>(value), type);
}

BOOL item_ResetToDefault(DddDatabase* db, DrvDevmode* dm, DDMID id, DrvPrinterData* pd) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot value = 0;
  INT r = item_GetDefault(db, id, &type, &size, &value);
  // An item without a default keeps its current value, and that counts as success.
  if (r == ITEM_DEFAULT_NONE) return TRUE;
  if (r != ITEM_DEFAULT_FOUND) return FALSE;
  BOOL ok = item_SetValue(id, dm, pd, -1, type, &value);
  item_FreeDefault(id, value, type);
  return ok;
}

BOOL item_SetAllDefaults(DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd, LPCWSTR deviceName) {
  // Both records are emptied first, so an item without a default keeps the cleared value.
  if (dm) devmode_Clear(dm, 0);
  if (pd) std::memset(pd, 0, sizeof(*pd));
  BOOL last = FALSE;
  for (INT group = 0; group < ITEM_GROUP_COUNT; ++group) {
    const ItemEntry* items = nullptr;
    WORD count = 0, kind = 0;
    if (!item_GetGroup(group, &items, &count, &kind)) continue;
    // The kind says which record the group lives in; groups of a record the caller did not pass
    // are skipped.
    if (kind == DM_BASE_PRINTERDATA ? !pd : !dm) continue;
    for (WORD k = 0; k < count; ++k) {
      WORD type = 0;
      INT size = 0;
      DmValueSlot value = 0;
      // The device name is handed on for handlers whose default depends on the printer.
      INT r = item_GetDefaultFor(db, items[k].id, deviceName, &type, &size, &value);
      if (r == ITEM_DEFAULT_NONE) continue;
      if (r != ITEM_DEFAULT_FOUND) {
        last = FALSE;
        break;
      }
      last = item_SetValue(items[k].id, dm, pd, -1, type, &value);
      item_FreeDefault(items[k].id, value, type);
      if (!last) break;
    }
  }
  return last;
}

// ---- Validation ------------------------------------------------------------------------

BOOL item_IsValueSupported(DddDatabase* db, DDMID id, DrvDevmode* dm, DrvPrinterData* pd, WORD mode) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot value = 0;
  if (!Read(id, dm, pd, &type, &size, &value)) return FALSE;
  const ItemDescriptor* d = DescriptorOf(id);
  // Merging asks the handler wherever there is one; the other modes ask it only for items marked
  // ITEM_MODE_VALIDATE. What remains goes to the database, as do items without a descriptor.
  bool byDatabase = !d || (mode == ITEM_MODE_MERGE ? !d->handler : !(d->modeMask & ITEM_MODE_VALIDATE));
  if (byDatabase) {
    // The database takes texts as the text itself, numbers by address.
    const void* key = type == DM_TYPE_TEXT ? reinterpret_cast<const void*>(static_cast<uintptr_t>(value)) : &value;
    // Without a database such an item counts as unsupported.
    return db && ddd_HasItemValue(db, id, key) ? TRUE : FALSE;
  }
  if (!d->handler) return TRUE;  // a static value has no test
  ItemHandlerArgs args{};
  args.type = type;
  args.size = size;
  args.value = value;
  args.devmode = dm ? &dm->pub : nullptr;
  return d->handler(db, mode, id, &args) == 1 ? TRUE : FALSE;
}

namespace {
// The first 76 bytes, up to and including dmFields; with less, a record cannot say which fields it
// holds.
constexpr DWORD kNormalizeHead = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);

// Where the private part of src starts and how many bytes of it count.
void PrivatePart(const DEVMODEW* src, DWORD* at, DWORD* extra) {
  // A record with dmSize 156, for example, has its private part at 156 and its length in
  // dmDriverExtra.
  const WORD size = src->dmSize;
  // A record that counts its private part in dmSize keeps it at 220.
  *at = size >= DRV_DEVMODE_SHORT_SIZE ? DRV_DEVMODE_PUBLIC_SIZE : size;
  *extra = size >= DRV_DEVMODE_SHORT_SIZE ? size - DRV_DEVMODE_PUBLIC_SIZE : src->dmDriverExtra;
  // The cap keeps a large length in the record from making devmode_Normalize copy more than the
  // private part holds.
  if (*extra > DRV_DRIVER_EXTRA) *extra = DRV_DRIVER_EXTRA;
}
}  // namespace

BOOL devmode_Normalize(const DEVMODEW* src, DrvDevmode* out, DWORD srcBytes) {
  if (!src || !out || srcBytes < kNormalizeHead) return FALSE;
  WORD size = src->dmSize;
  // dmSize must cover dmFields too, even when the buffer is long enough.
  if (size < kNormalizeHead) return FALSE;
  // Clearing comes before the copy, so fields the source lacks stay cleared; src and out must not
  // overlap.
  devmode_Clear(out, 0);
  DWORD pub = size < DRV_DEVMODE_PUBLIC_SIZE ? size : DRV_DEVMODE_PUBLIC_SIZE;
  std::memcpy(&out->pub, src, std::min(pub, srcBytes));
  DWORD privateAt = 0, extra = 0;
  PrivatePart(src, &privateAt, &extra);
  // Only bytes inside the buffer are copied. With srcBytes 200, a private part at 156 and a length
  // of 100, at most 44 bytes are taken.
  extra = privateAt < srcBytes ? std::min(extra, srcBytes - privateAt) : 0;
  std::memcpy(&out->priv, reinterpret_cast<const BYTE*>(src) + privateAt, extra);
  return TRUE;
}

namespace {
bool IdentityValid(DddDatabase* db, const DEVMODEW* dm, DrvPrinterData* pd, bool withModel, DWORD dmBytes) {
  DevmodeBuffer copy;
  if (!copy.dm || !devmode_Normalize(dm, copy.dm, dmBytes)) return false;
  // A private part cut by the buffer is no settings record of ours.
  DWORD privateAt = 0, extra = 0;
  PrivatePart(dm, &privateAt, &extra);
  // devmode_Normalize accepts a shortened private part, so the full length has to be tested here.
  if (dmBytes < privateAt + extra) return false;
  for (DDMID id : {2, 4, 5, 258, 259}) {
    // Item 259 is tested only on request; devmode_QueryPrintCheck leaves it out.
    if (id == 259 && !withModel) continue;
    if (!item_IsValueSupported(db, id, copy.dm, pd, ITEM_MODE_VALIDATE)) return false;
  }
  return true;
}
}  // namespace

BOOL devmode_IsOurs(DddDatabase* db, const DEVMODEW* dm, DrvPrinterData* pd, DWORD dmBytes) {
  return IdentityValid(db, dm, pd, true, dmBytes) ? TRUE : FALSE;
}

// Runs without database and printer data, so an item passes only through its descriptor, by a
// handler or as a static value; one that needs the database fails.
BOOL devmode_QueryPrintCheck(const DEVMODEW* dm, DWORD dmBytes) {
  return IdentityValid(nullptr, dm, nullptr, false, dmBytes) ? TRUE : FALSE;
}

BOOL devmode_CheckPublicField(DddDatabase* db, DDMID id, DrvDevmode* dm, DrvPrinterData* pd, WORD mode) {
  if (!dm) return FALSE;
  // These fields lie near the end of the public part, so a shorter record is refused for them.
  if (id >= 22 && id <= 25 && dm->pub.dmSize <= 211) return FALSE;
  switch (id) {
    // Only the listed ids are tested. Others pass, among them 24 and 25 once the length test above
    // is met.
    case 7: case 11: case 12: case 13: case 15: case 16: case 17: case 18: case 22: case 23:
      return item_IsValueSupported(db, id, dm, pd, mode);
    default: return TRUE;
  }
}

namespace {
// The constraint engine in resolving mode: changed when its rules changed an
// option other than the one checked.
INT EngineCheck(void* printer, DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd, DDMID id, BOOL* changed) {
  cfl_Result* result = cfl_CreateResult();
  // Any result but 0 makes item_CheckAllDefaults stop with -1.
  if (!result) return 2;
  WORD* ids = nullptr;
  WORD st = cfl_CheckItemValue(1, static_cast<HANDLE>(printer), db, dm, pd, nullptr, id, SettingType(id), nullptr,
                               result, &ids, 1);
  *changed = FALSE;
  // The list ends with 0. A list holding just the checked id leaves changed FALSE; one more id
  // sets it.
  for (const WORD* p = ids; p && *p; ++p)
    if (*p != id) *changed = TRUE;
  if (ids) GlobalFree(ids);
  cfl_FreeResult(result);
  return st;
}
}  // namespace

// The engine keeps only the handle, so the printer must stay open while the engine is in use.
ItemCheckEngine item_DefaultCheckEngine(HANDLE printer) { return ItemCheckEngine{EngineCheck, printer}; }

// Works in passes: 2 asks for another one, 1 means no conflict is left and -1 is failure. The
// caller keeps list and lastId between passes, with ids zero at the start. Say item A changes
// others: the first pass notes it in lastId, the second enters it in the list, and the third only
// flags it and goes on to later items.
INT item_CheckAllDefaults(HWND owner, DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd,
                          const ItemCheckEngine* engine, ItemCheckEntry* list, DDMID* lastId) {
  if (!engine || !engine->check || !list || !lastId) return -1;
  // Only the flags are reset; the ids carry over from earlier passes. A listed item that no longer
  // changes anything is then not reported.
  for (INT i = 0; i < ITEM_CHECK_LIST_ENTRIES; ++i) list[i].flag = 0;
  for (INT group = 0; group < ITEM_GROUP_COUNT; ++group) {
    const ItemEntry* items = nullptr;
    WORD count = 0, kind = 0;
    if (!item_GetGroup(group, &items, &count, &kind)) continue;
    for (WORD k = 0; k < count; ++k) {
      DDMID id = items[k].id;
      OptionList* options = item_CreateOptionList(nullptr, db, id, dm, pd);
      if (!options) continue;
      WORD listKind = options->kind;
      optlist_Destroy(options);
      WORD type = 0;
      INT size = 0;
      DmValueSlot value = 0;
      if (!Read(id, dm, pd, &type, &size, &value) || listKind == OPT_KIND_NONE) return -1;
      // Ranges and texts are not put to the engine.
      if (listKind == OPT_KIND_RANGE || listKind == OPT_KIND_TEXT) continue;
      BOOL changed = FALSE;
      if (engine->check(engine->context, db, dm, pd, id, &changed) != 0) return -1;
      if (!changed) continue;
      INT at = -1, free = -1;
      for (INT i = 0; i < ITEM_CHECK_LIST_ENTRIES; ++i) {
        if (list[i].id == id) at = i;
        if (list[i].id == 0 && free < 0) free = i;
      }
      if (at >= 0) {
        list[at].flag = 1;
        continue;
      }
      if (id == *lastId) {
        // A full list ends the check, since the item could not be remembered and would ask for new
        // passes without end.
        if (free < 0) return -1;
        list[free].id = id;
        list[free].flag = 1;
      }
      *lastId = id;
      return 2;
    }
  }
  INT result = 1;
  for (INT i = 0; i < ITEM_CHECK_LIST_ENTRIES; ++i) {
    // Reached only when a pass ran through all groups; each item still in conflict gets its own
    // message box.
    if (!list[i].id || !list[i].flag) continue;
    WCHAR reason[256] = {};
    res_LoadString(389, reason, 256);
    WCHAR hex[12] = {};
    static constexpr WCHAR kDigits[] = u"0123456789abcdef";
    INT n = 0;
    WCHAR rev[8];
    DWORD v = list[i].id;
    // Digits come out lowest first and are turned round below: id 345 is 0x159, gives "951" in rev
    // and "159" in hex. Eight places are enough for a DWORD.
    do {
      rev[n++] = kDigits[v & 0xF];
      v >>= 4;
    } while (v);
    for (INT j = 0; j < n; ++j) hex[j] = rev[n - 1 - j];
    WCHAR text[320] = {};
    fmt_FormatMessage(text, 320, u"DDMID = 0x%1s%2s", static_cast<LPCWSTR>(hex), static_cast<LPCWSTR>(reason));
    MessageBoxW(owner, text, u"Default Set Err", MB_ICONERROR);
    result = -1;
  }
  return result;
}

// ---- Merge ---------------------------------------------------------------------------------

BOOL devmode_Merge(DddDatabase* db, DrvDevmode* dst, const DEVMODEW* src, DrvPrinterData* pd, HANDLE printer,
                   WORD mode, DWORD srcBytes) {
  // A null src is success with nothing to merge, while dst and pd are required.
  if (!dst || !pd) return FALSE;
  if (!src) return TRUE;
  DevmodeBuffer copy;
  if (!copy.dm) return FALSE;
  DrvDevmode* s = copy.dm;
  // Too short to say which fields it holds: nothing to merge.
  if (!devmode_Normalize(src, s, srcBytes)) return TRUE;
  bool ours = src->dmSize >= 188 && devmode_IsOurs(db, src, pd, srcBytes) != FALSE;
  // A record of ours hands over its private part in one piece; otherwise dst keeps its own. Public
  // fields are still checked one by one below.
  if (ours) std::memcpy(&dst->priv, &s->priv, sizeof(dst->priv));

  DWORD allowed = 0;
  if (!item_GetPublicFieldMask(db, 2, &allowed)) return FALSE;
  INT scaleOn = 1;
  // When our own source has item 1324 at 0, its scale is not taken over.
  if (ours && ReadNumber(1324, s, pd, &scaleOn) && scaleOn == 0) allowed &= ~static_cast<DWORD>(DM_SCALE);
  // Fields behind src's own public part are not there.
  DWORD given = FieldsOf(s);
  // With 100 valid bytes, for example, the TrueType option (end 100) stays and collate (end 102)
  // is dropped, whatever dmFields claims.
  const DWORD have = std::min<DWORD>(src->dmSize, srcBytes);
  for (const MergeRow& row : kMergeRows)
    if (row.end > have) given &= ~row.bit;

  DWORD dstFields = FieldsOf(dst);
  for (const MergeRow& row : kMergeRows) {
    if (!(given & row.bit & allowed)) continue;
    // A value that fails the check is passed over and dst keeps its own; a failed copy ends the
    // merge.
    if (!devmode_CheckPublicField(db, row.id, s, pd, mode)) continue;
    if (!CopyItem(row.id, s, dst, pd)) return FALSE;
    dstFields |= row.bit;
  }
  // Must come before MergePaper, which adds its bits to the dmFields already in dst.
  if (!WriteNumber(6, dst, pd, dstFields)) return FALSE;

  // The paper: size fields count where the paper code does.
  DWORD paperAllowed = allowed & kPaperBits;
  if (allowed & DM_PAPERSIZE) paperAllowed |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  DWORD paperFields = given & paperAllowed;
  // A paper that matches nothing (0) is no failure; dst keeps the one it has.
  if (paperFields && MergePaper(db, printer, s, dst, pd, paperFields, ours) < 0) return FALSE;

  DWORD quality = given & allowed & (DM_PRINTQUALITY | DM_YRESOLUTION);
  if (quality) {
    bool ok = true;
    if (mode == ITEM_MODE_MERGE) {
      // A positive quality is a resolution in dots per inch, so 600 sets items 20 and 21 to 600.
      // Zero and the negative DMRES_ grades are not taken over.
      SHORT q = s->pub.dmPrintQuality;
      if (q > 0) ok = WriteNumber(20, dst, pd, static_cast<WORD>(q)) && WriteNumber(21, dst, pd, static_cast<WORD>(q));
    } else {
      WORD type = 0;
      INT size = 0;
      DmValueSlot v = 0;
      // Outside merge mode the quality is taken only if the database lists it.
      if (Read(14, s, pd, &type, &size, &v) && db && ddd_HasItemValue(db, 14, &v))
        ok = item_SetValue(14, dst, pd, -1, type, &v) != FALSE;
    }
    // dmFields is read again because MergePaper may have changed it since dstFields was written.
    INT f = 0;
    ok = ok && ReadNumber(6, dst, pd, &f) &&
         WriteNumber(6, dst, pd, static_cast<DWORD>(f) | DM_PRINTQUALITY | DM_YRESOLUTION);
    if (!ok) return FALSE;
  }
  // Runs after the private part and the public fields are in place, since it reconciles the two;
  // 17 lets the public option lead.
  if (!dm_SyncTrueTypeOption(dst, pd, 17) || !dm_SyncIcmMethod(dst, pd)) return FALSE;
  // Applied last, so that no merged value replaces an enforced one.
  if (db) policy_Apply(db->policy, dst, pd, POLICY_APPLY_ENFORCED);
  return TRUE;
}

// ---- Field synchronisation ------------------------------------------------------------------

namespace {
// Reads and writes item 6 without printer data, as dmFields lies in the DEVMODE.
bool SetFieldBits(DrvDevmode* dm, DWORD bits, bool on) {
  INT f = 0;
  if (!ReadNumber(6, dm, nullptr, &f)) return false;
  DWORD v = on ? (static_cast<DWORD>(f) | bits) : (static_cast<DWORD>(f) & ~bits);
  return WriteNumber(6, dm, nullptr, v);
}
}  // namespace

BOOL dm_SyncScaleField(DrvDevmode* dm) {
  INT v = 0;
  if (!ReadNumber(1324, dm, nullptr, &v)) return FALSE;
  // Any value other than 1 clears the bit.
  return SetFieldBits(dm, DM_SCALE, v == 1) ? TRUE : FALSE;
}

BOOL dm_SyncPaperDimFields(DrvDevmode* dm) {
  INT v = 0;
  if (!ReadNumber(1331, dm, nullptr, &v)) return FALSE;
  return SetFieldBits(dm, DM_PAPERLENGTH | DM_PAPERWIDTH, v == 1) ? TRUE : FALSE;
}

BOOL dm_SyncColorField(DrvDevmode* dm, DrvPrinterData* pd) {
  INT mono = 0;
  if (!ReadNumber(345, dm, pd, &mono)) return FALSE;
  // 1 is DMCOLOR_MONOCHROME and 2 is DMCOLOR_COLOR.
  if (!WriteNumber(15, dm, pd, mono == 1 ? 1 : 2)) return FALSE;
  return SetFieldBits(dm, DM_COLOR, true) ? TRUE : FALSE;
}

BOOL dm_SyncIcmMethod(DrvDevmode* dm, DrvPrinterData* pd) {
  INT matching = 0;
  if (!ReadNumber(293, dm, pd, &matching)) return FALSE;
  // 2 is DMICMMETHOD_SYSTEM and 1 is DMICMMETHOD_NONE.
  if (!WriteNumber(22, dm, pd, matching == 3 ? 2 : 1)) return FALSE;
  return SetFieldBits(dm, DM_ICMMETHOD, true) ? TRUE : FALSE;
}

BOOL dm_SyncBookletDuplex(DrvDevmode* dm, DrvPrinterData* pd) {
  INT layout = 0, duplex = 0;
  if (!ReadNumber(321, dm, pd, &layout) || !ReadNumber(16, dm, pd, &duplex)) return FALSE;
  // Only simplex (1) is changed, to DMDUP_HORIZONTAL (3). A duplex mode already chosen stays, and
  // having nothing to do is success.
  if (layout != 2 || duplex != 1) return TRUE;
  if (!WriteNumber(16, dm, pd, 3)) return FALSE;
  return SetFieldBits(dm, DM_DUPLEX, true) ? TRUE : FALSE;
}

// Copies item a to item b, but only while item 457 is on and a does not hold the excepted value.
// Both cases of not copying return TRUE.
BOOL dm_CopyItemUnless(DrvDevmode* dm, DrvPrinterData* pd, DWORD value, DDMID a, DDMID b) {
  INT mirror = 0, v = 0;
  if (!ReadNumber(457, dm, pd, &mirror)) return FALSE;
  if (mirror == 0) return TRUE;
  if (!ReadNumber(a, dm, pd, &v)) return FALSE;
  if (static_cast<DWORD>(v) == value) return TRUE;
  return WriteNumber(b, dm, pd, static_cast<DWORD>(v)) ? TRUE : FALSE;
}

// With item 265 at 258 the source in item 13 stays; with 265 at 7, item 13 becomes 7.
BOOL dm_SyncDefaultSource(DrvDevmode* dm, DrvPrinterData* pd) { return dm_CopyItemUnless(dm, pd, 258, 265, 13); }

// The direction names the leading item. From 17 to 292, 1 gives 1; otherwise a nonzero 292 becomes
// 2 and a 0 stays, so 17 at 3 with 292 at 1 gives 2. From 292 to 17, 1 gives 1 and the rest give
// 3.
BOOL dm_SyncTrueTypeOption(DrvDevmode* dm, DrvPrinterData* pd, DDMID direction) {
  INT tt = 0, subst = 0;
  if (!ReadNumber(17, dm, pd, &tt) || !ReadNumber(292, dm, pd, &subst)) return FALSE;
  if (direction == 17) return WriteNumber(292, dm, pd, tt == 1 ? 1 : (subst != 0 ? 2 : 0)) ? TRUE : FALSE;
  return WriteNumber(17, dm, pd, subst == 1 ? 1 : 3) ? TRUE : FALSE;
}

BOOL dm_UpdateNonZeroMask(DrvDevmode* dm, DrvPrinterData* pd) {
  auto any = [&](std::initializer_list<DDMID> ids, bool* ok) {
    bool nonZero = false;
    for (DDMID id : ids) {
      INT v = 0;
      // One unreadable item spoils the result, and item 273 is then not written.
      if (!ReadNumber(id, dm, pd, &v)) *ok = false;
      else if (v != 0) nonZero = true;
    }
    return nonZero;
  };
  INT perObject = 0;
  if (!ReadNumber(1314, dm, pd, &perObject)) return FALSE;
  bool ok = true;
  DWORD mask = 0;
  // With 1314 at 1 each group of three items has its own bit, so only 276 nonzero gives 2.
  // Otherwise one group stands for all three bits, giving 7 or 0.
  if (perObject == 1) {
    if (any({275, 279, 283}, &ok)) mask |= 1;
    if (any({276, 280, 284}, &ok)) mask |= 2;
    if (any({277, 281, 285}, &ok)) mask |= 4;
  } else if (any({274, 278, 282}, &ok)) {
    mask = 7;
  }
  return ok && WriteNumber(273, dm, pd, mask) ? TRUE : FALSE;
}

BOOL dm_SyncPaperFields(DddDatabase* db, HANDLE printer, DrvDevmode* dm, DrvPrinterData* pd) {
  INT code = 0;
  if (!dm || !ReadNumber(8, dm, pd, &code)) return FALSE;
  WORD paper = static_cast<WORD>(code);
  // Three routes lead from the code in item 8: a user-defined paper gets its slot's name, a code
  // that is also a form number is matched directly, and other codes take their name from the
  // database. The first and last go on to the match by name below.
  if (item_IsCustomPaperCode(paper)) {
    WCHAR name[ITEM_CUSTOM_NAME_CHARS] = {};
    if (!item_GetCustomPaperName(item_CustomPaperSlot(paper), name) || !WriteText(19, dm, pd, name)) return FALSE;
  } else {
    LPWSTR form = printer ? forms_GetName(printer, forms_PaperToFormIndex(paper)) : nullptr;
    // The name serves only to show that the form exists.
    if (form) {
      GlobalFree(form);
      return MergePaper(db, printer, dm, dm, pd, DM_PAPERSIZE, true) > 0 ? TRUE : FALSE;
    }
    DmPaper wanted{paper, 0, 0, nullptr};
    DmPaper found{};
    if (!FromDatabase(db, DDD_FIND_BY_CODE, &wanted, &found)) return FALSE;
    bool ok = WriteText(19, dm, pd, found.name);
    FreePaper(&found);
    if (!ok) return FALSE;
  }
  // Item 19 now holds the name for this code, so matching by form name fills in code and size.
  INT merged = MergePaper(db, printer, dm, dm, pd, DM_FORMNAME, true);
  if (merged < 0) return FALSE;
  if (merged > 0) return TRUE;
  // Nothing matched: the paper of the printer's default DEVMODE.
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(sys_GetPrinterInfo(printer, 2));
  if (!info) return FALSE;
  BOOL ok = FALSE;
  if (info->pDevMode) {
    DevmodeBuffer copy;
    DWORD bytes = static_cast<DWORD>(info->pDevMode->dmSize) + info->pDevMode->dmDriverExtra;
    // The printer's record may be longer than the buffer, so the copy is cut to the buffer's size.
    if (bytes > DRV_DEVMODE_FULL_SIZE) bytes = DRV_DEVMODE_FULL_SIZE;
    if (copy.dm) {
      std::memcpy(copy.dm, info->pDevMode, bytes);
      // Code, length, width and name are copied together so that they describe the same paper.
      ok = (CopyItem(8, copy.dm, dm, pd) && CopyItem(9, copy.dm, dm, pd) && CopyItem(10, copy.dm, dm, pd) &&
            CopyItem(19, copy.dm, dm, pd))
               ? TRUE
               : FALSE;
    }
  }
  GlobalFree(info);
  return ok;
}

// ---- Paper matching ------------------------------------------------------------------------------

BOOL forms_MatchUserPaper(DddDatabase* db, HANDLE printer, INT mode, const DmPaper* wanted, DmPaper* result) {
  if (!wanted || !result) return FALSE;
  FORM_INFO_1W* forms = nullptr;
  DWORD needed = 0, count = 0;
  if (forms_EnumForms(printer, &forms, &needed, &count) != FORMS_OK) return FALSE;
  bool found = false;
  // By name, the first exact match wins; by index, code 1 is forms[0] and codes outside 1 to count
  // match nothing.
  if (mode == FORMS_MATCH_BY_NAME && wanted->name) {
    for (DWORD i = 0; i < count && !found; ++i)
      if (TextEqual(forms[i].pName, wanted->name)) found = PaperOfForm(db, forms[i], result);
  } else if (mode == FORMS_MATCH_BY_INDEX && wanted->code >= 1 && wanted->code <= count) {
    found = PaperOfForm(db, forms[wanted->code - 1], result);
  }
  GlobalFree(forms);
  return found ? TRUE : FALSE;
}

BOOL devmode_MatchPaper(DddDatabase* db, HANDLE printer, const DmPaper* wanted, DmPaper* result, DWORD fields) {
  if (!wanted || !result) return FALSE;
  *result = DmPaper{};
  // Both size bits and both sizes are needed before the size decides.
  bool bySize = (fields & DM_PAPERLENGTH) && (fields & DM_PAPERWIDTH) && wanted->width && wanted->length;
  // Code 256 says nothing beyond its size, so the size decides here even when its bits are not in
  // fields.
  if (wanted->code == 256 && wanted->width && wanted->length)
    return MatchBySize(db, printer, wanted, result, fields) ? TRUE : FALSE;
  // Size outranks code and name: MatchBySize falls back to code 256 by itself, and when the forms
  // cannot be enumerated the search ends here.
  if (bySize) return MatchBySize(db, printer, wanted, result, fields) ? TRUE : FALSE;
  if (fields & DM_PAPERSIZE) {
    if (item_IsCustomPaperCode(wanted->code)) {
      // A user-defined paper keeps its code; its size comes from its slot.
      result->code = wanted->code;
      result->width = wanted->width;
      result->length = wanted->length;
      WCHAR name[ITEM_CUSTOM_NAME_CHARS] = {};
      item_GetCustomPaperName(item_CustomPaperSlot(wanted->code), name);
      result->name = CopyText(name, 0);
      return result->name ? TRUE : FALSE;
    }
    // For a code the database is asked before the printer's forms; for a name, below, the forms
    // come first. A name is tried only after the code found nothing or was not among the fields.
    if (FromDatabase(db, DDD_FIND_BY_CODE, wanted, result)) return TRUE;
    if (forms_MatchUserPaper(db, printer, FORMS_MATCH_BY_INDEX, wanted, result)) return TRUE;
  }
  if ((fields & DM_FORMNAME) && wanted->name && wanted->name[0]) {
    if (forms_MatchUserPaper(db, printer, FORMS_MATCH_BY_NAME, wanted, result)) return TRUE;
    if (FromDatabase(db, DDD_FIND_BY_NAME, wanted, result)) return TRUE;
  }
  return FALSE;
}
