/*
 * Matches the spooler's forms to the paper codes of the printer's database, and loads or rewrites
 * the stored printer-data block with per-user settings merged in. Form lookups use 1-based numbers
 * and fetch a fresh spooler list on each call; those that need the database use the caller's or
 * open one for the call. Loading reads the block, reconciles it with the user's record, then
 * copies or converts it, falls back to defaults, and applies policy last. Refreshing writes back a
 * copy that carries default user items.
 */
#include "driver/common/forms_PrinterData.h"

#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/devmode_Convert.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/drv_UserSettingInfo.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/policy_File.h"
#include "driver/common/prndata_Chunked.h"
#include "driver/common/ureg_UserStore.h"
#include "driver/common/usi_UserSettingInfo.h"
#include "platform/winerror.h"
#include "platform/winmem.h"
#include "platform/winspool.h"

namespace {

// Exact comparison, case included. A null on either side is no match, even when both are null.
bool TextEqual(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return false;
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (!*a) return true;
  }
}

// The database of the call, or the printer's own (closed by the holder).
struct DatabaseRef {
  DddDatabase* db = nullptr;
  bool owned = false;
  DatabaseRef(HANDLE printer, DddDatabase* given) {
    if (given) {
      db = given;
    } else {
      db = ddd_Open(printer);
      // Set only for a database opened here, so the destructor leaves the caller's open.
      owned = db != nullptr;
    }
  }
  ~DatabaseRef() {
    if (owned) ddd_Close(db);
  }
};

// 16-bit value of an option's typed value.
bool OptionCode(const DddRecord* option, WORD* code) {
  const DddTypedValue& v = option->u.option.value;
  if (!v.value || v.length < 1 || v.type == DM_TYPE_TEXT) return false;
  WORD c = 0;
  // A one-byte value fills only the low byte of the zeroed word, so byte 0x09 gives 9. Longer
  // values contribute their first two bytes.
  std::memcpy(&c, v.value, v.length < 2 ? 1 : 2);
  *code = c;
  return true;
}

// *ok is overwritten, not combined with its earlier value, so callers test it before using the
// result.
WORD ReadWord(DDMID id, DrvPrinterData* pd, bool* ok) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  *ok = dm_GetValue(id, nullptr, pd, &type, &size, &v) == DM_ST_OK;
  return static_cast<WORD>(v);
}

}  // namespace

// ---- Forms ------------------------------------------------------------------------------------

INT forms_EnumForms(HANDLE printer, FORM_INFO_1W** forms, DWORD* needed, DWORD* count) {
  if (!forms || !needed || !count) return FORMS_BAD_ARG;
  *forms = nullptr;
  *needed = 0;
  *count = 0;
  DWORD need = 0, returned = 0;
  // The sizing call is expected to fail with ERROR_INSUFFICIENT_BUFFER. Success with no buffer
  // means there is nothing to list.
  if (EnumFormsW(printer, 1, nullptr, 0, &need, &returned) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      need == 0)
    return FORMS_NONE;
  auto* block = static_cast<FORM_INFO_1W*>(GlobalAlloc(GPTR, need));
  if (!block) return FORMS_BAD_ARG;
  // The list can grow between the two calls; this one then fails and the caller gets FORMS_NONE.
  // On success the block also holds the strings its entries point to, so names live only until it
  // is freed.
  if (!EnumFormsW(printer, 1, reinterpret_cast<LPBYTE>(block), need, &need, &returned) || returned == 0) {
    GlobalFree(block);
    return FORMS_NONE;
  }
  *forms = block;
  *needed = need;
  *count = returned;
  return FORMS_OK;
}

namespace {
// Form n (1-based) through f; FORMS_* status.
template <typename F>
INT WithForm(HANDLE printer, DWORD n, F f) {
  FORM_INFO_1W* forms = nullptr;
  DWORD needed = 0, count = 0;
  INT st = forms_EnumForms(printer, &forms, &needed, &count);
  if (st != FORMS_OK) return st;
  // f runs while the list is still allocated and must copy whatever it keeps. Number 0 and numbers
  // above the count give FORMS_BEYOND_COUNT.
  st = (n >= 1 && n <= count) ? f(forms[n - 1]) : FORMS_BEYOND_COUNT;
  GlobalFree(forms);
  return st;
}
}  // namespace

// Any failure to list the forms, or a number out of range, also reads as not built in.
BOOL forms_IsBuiltin(HANDLE printer, DWORD n) {
  bool builtin = false;
  INT st = WithForm(printer, n, [&](const FORM_INFO_1W& f) {
    builtin = (f.Flags & FORM_BUILTIN) != 0;
    return FORMS_OK;
  });
  return st == FORMS_OK && builtin ? TRUE : FALSE;
}

// The name is copied because WithForm frees the list before returning. The zero-filled allocation
// supplies the terminator, and the caller releases the copy with GlobalFree.
INT forms_ReadFormName(HANDLE printer, DWORD n, LPWSTR* name) {
  if (!name) return FORMS_BAD_ARG;
  *name = nullptr;
  return WithForm(printer, n, [&](const FORM_INFO_1W& f) {
    INT len = sys_WideLengthBounded(f.pName, 0x7FFF);
    *name = static_cast<LPWSTR>(GlobalAlloc(GPTR, static_cast<SIZE_T>(len + 1) * 2));
    if (!*name) return static_cast<INT>(FORMS_BAD_ARG);
    if (len) std::memcpy(*name, f.pName, static_cast<size_t>(len) * 2);
    return static_cast<INT>(FORMS_OK);
  });
}

LPWSTR forms_GetName(HANDLE printer, DWORD n) {
  LPWSTR name = nullptr;
  return forms_ReadFormName(printer, n, &name) == FORMS_OK ? name : nullptr;
}

// The mapping is the identity: code 9 gives index 9. forms_ResolvePaperCode relies on the same
// equality for built-in forms.
WORD forms_PaperToFormIndex(WORD paperCode) { return paperCode; }

BOOL forms_IsPaperListed(HANDLE printer, WORD paperCode, DddDatabase* given) {
  DatabaseRef ref(printer, given);
  if (!ref.db) return FALSE;
  // Walks the options of item 8 from 1 until a read fails. The exit at 0xFFFF is needed because
  // the 16-bit counter would wrap to 0 and never end.
  for (WORD n = 1;; ++n) {
    DddRecord* option = nullptr;
    WORD type = 0;
    if (ddd_GetItemOptionRecord(DDD_READ_HEAD, &ref.db->model, &ref.db->base, 8, n, &type, &option) != DDD_OK)
      return FALSE;
    WORD code = 0;
    bool match = OptionCode(option, &code) && code == paperCode;
    ddd_FreeRecord(&option, -1);
    if (match) return TRUE;
    if (n == 0xFFFF) return FALSE;
  }
}

INT forms_ResolvePaperCode(HANDLE printer, DWORD n, WORD* paperCode, DddDatabase* given) {
  if (!paperCode) return FORMS_BAD_ARG;
  // A built-in form whose number the database lists is its own paper code, with no name lookup.
  // The range test comes first because the cast would turn 65,545 into 9.
  if (n <= 0xFFFF && forms_IsBuiltin(printer, n) && forms_IsPaperListed(printer, static_cast<WORD>(n), given)) {
    *paperCode = static_cast<WORD>(n);
    return FORMS_OK;
  }
  LPWSTR name = forms_GetName(printer, n);
  if (!name) return FORMS_BAD_ARG;
  DatabaseRef ref(printer, given);
  if (!ref.db) {
    GlobalFree(name);
    return FORMS_BAD_ARG;
  }
  INT status = FORMS_BEYOND_COUNT;
  // Other forms are found by name among the same options. The counter wrapping to 0 ends the loop;
  // without a match the status stays FORMS_BEYOND_COUNT.
  for (WORD i = 1; i != 0; ++i) {
    DddRecord* option = nullptr;
    DddRecord* paper = nullptr;
    WORD type = 0;
    if (ddd_GetItemOptionRecord(DDD_READ_HEAD, &ref.db->model, &ref.db->base, 8, i, &type, &option) != DDD_OK)
      break;
    bool match = false;
    if (ddd_ReadOptionTarget(DDD_READ_HEAD, &ref.db->model, &ref.db->base, option, &type, &paper) == DDD_OK) {
      // The name is tested first, so *paperCode is written only for the matching paper and keeps
      // its old value when the search fails.
      match = TextEqual(ddd_GetRecordName(paper), name) && OptionCode(option, paperCode);
      ddd_FreeRecord(&paper, -1);
    }
    ddd_FreeRecord(&option, -1);
    if (match) {
      status = FORMS_OK;
      break;
    }
  }
  GlobalFree(name);
  return status;
}

// ---- The printer-data block ---------------------------------------------------------------------

namespace {

// Whether the printer may get a printer id, and the handle to use for the
// per-user steps (opened by name when possible).
struct UserHandle {
  HANDLE handle = nullptr;
  bool opened = false;
  bool mayWriteId = true;
  explicit UserHandle(HANDLE printer) {
    handle = printer;
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(sys_GetPrinterInfo(printer, 2));
    if (info && info->pPrinterName) {
      PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
      HANDLE h = nullptr;
      // Only a denied access clears mayWriteId. After any other failure the caller's handle is
      // used and an id may still be written.
      if (OpenPrinterW(info->pPrinterName, &h, &defaults)) {
        handle = h;
        opened = true;
      } else if (GetLastError() == ERROR_ACCESS_DENIED) {
        mayWriteId = false;
      }
    }
    if (info) GlobalFree(info);
  }
  ~UserHandle() {
    if (opened) ClosePrinter(handle);
  }
};

// Reconciles the per-user items of the stored block with the user's record.
void ReconcileUserItems(HANDLE printer, DrvPrinterData* block, WORD format) {
  UserHandle user(printer);
  BYTE id[UREG_ID_SIZE] = {};
  UserSettingInfo record{};
  bool hasId = ureg_ReadPrinterId(user.handle, id) != FALSE;
  // Up to format 0x4004 the block may be the source: without a printer id or a user record, the
  // record is made from the block; otherwise the record overwrites the block's items. Later
  // formats only take items from the record.
  if (format <= 0x4004) {
    if (!hasId || !ureg_HasUserSettingInfo(user.handle)) {
      if (usi_FromPrinterData(user.handle, block, &record)) ureg_SaveUserSettingInfo(user.handle, &record, 0);
    } else if (ureg_LoadUserSettingInfo(user.handle, &record, 0)) {
      usi_ToPrinterData(user.handle, block, &record, 0);
    }
    return;
  }
  if (!hasId && user.mayWriteId && ureg_CreatePrinterId(user.handle, id)) ureg_WritePrinterId(user.handle, id);
  if (ureg_LoadUserSettingInfo(user.handle, &record, 0)) usi_ToPrinterData(user.handle, block, &record, 0);
}

// The stored block in the current version into dst; false when there is
// none or it cannot be converted.
bool LoadStored(HANDLE printer, DrvPrinterData* dst, DddDatabase* db) {
  auto* block = static_cast<DrvPrinterData*>(GlobalAlloc(GPTR, sizeof(DrvPrinterData)));
  if (!block) return false;
  BYTE* bytes = reinterpret_cast<BYTE*>(block);
  DWORD n = 0;
  bool ok = pd_ReadValue(printer, &n, PD_PRINTER_DATA, &bytes, TRUE, sizeof(DrvPrinterData)) != FALSE;
  // The identity words are the first six bytes; anything shorter is no block.
  ok = ok && n >= 6;
  // Read before reconciling, because the format decides which way the user items are copied.
  WORD format = ok ? ReadWord(8204, block, &ok) : 0;
  if (ok) {
    ReconcileUserItems(printer, block, format);
    WORD version = ReadWord(8203, block, &ok);
    // Version and size must both match for a plain copy; a block of the current version with
    // another size goes through the conversion.
    if (ok && version == DRV_DRIVER_VERSION && n == sizeof(DrvPrinterData)) {
      std::memcpy(dst, block, sizeof(DrvPrinterData));
    } else {
      // Unreadable versions are converted too: the conversion decides on
      // defaults rather than this unit copying a block it cannot read.
      ok = prndata_Upgrade(block, dst, db) >= 0;
    }
  }
  GlobalFree(block);
  return ok;
}

}  // namespace

// Policy is applied last, so its enforced values win over stored, per-user and default ones alike.
// Without a database no policy is applied. FALSE means dst is null, or both the stored block and
// the defaults failed.
BOOL prndata_Load(HANDLE printer, DrvPrinterData* dst, DddDatabase* db) {
  if (!dst) return FALSE;
  if (!LoadStored(printer, dst, db) && !item_SetAllDefaults(db, nullptr, dst, u"DummyName")) return FALSE;
  if (db) policy_Apply(db->policy, nullptr, dst, POLICY_APPLY_ENFORCED);
  return TRUE;
}

// The driver is marked even when nothing is rebuilt, and that case also returns FALSE, so FALSE
// alone does not mean a failure.
BOOL prndata_Refresh(HANDLE printer, DrvPrinterData* pd, BOOL rebuild) {
  drv_MarkUserModeDriver(printer);
  if (!rebuild || !pd) return FALSE;
  // The stored copy carries the per-user defaults; the caller's block is
  // never touched, so it keeps the user's items whatever happens below.
  UserSettingInfo defaults{};
  if (!ureg_DefaultUserSettingInfo(printer, &defaults)) return FALSE;
  auto* stored = static_cast<DrvPrinterData*>(GlobalAlloc(GPTR, sizeof(DrvPrinterData)));
  if (!stored) return FALSE;
  std::memcpy(stored, pd, sizeof(DrvPrinterData));
  // The write happens only if the default user items went into the copy, so a failed merge leaves
  // the stored block unchanged.
  BOOL ok = usi_ToPrinterData(printer, stored, &defaults, 0) &&
            pd_WriteValue(printer, stored, sizeof(DrvPrinterData), PD_PRINTER_DATA);
  GlobalFree(stored);
  return ok;
}

INT drv_NoOpHook(HANDLE, LPCWSTR) { return 0; }
