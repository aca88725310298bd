#include "driver/common/devmode_Convert.h"

#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/forms_PrinterData.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/policy_File.h"
#include "platform/winerror.h"
#include "platform/winmem.h"
#include "platform/winspool.h"

namespace {

constexpr WORD kFirstCurrentLayout = 0x5003;

WORD ReadWord(const BYTE* p) { return WORD(p[0] | p[1] << 8); }

bool DefaultNumber(DddDatabase* db, DDMID id, DWORD* out) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  INT r = item_GetDefault(db, id, &type, &size, &v);
  if (r == ITEM_DEFAULT_NONE) {
    *out = 0;  // no record: the defaults leave the item zero
    return true;
  }
  if (r != ITEM_DEFAULT_FOUND) return false;
  if (type == DM_TYPE_TEXT || type == DM_TYPE_LOGFONT) {
    item_FreeDefault(id, v, type);
    return false;
  }
  *out = DWORD(v);
  return true;
}

bool SameModel(LPCWSTR a, LPCWSTR b) {
  for (int i = 0; i < 32; ++i) {
    WCHAR x = a[i] >= u'a' && a[i] <= u'z' ? WCHAR(a[i] - 32) : a[i];
    WCHAR y = b[i] >= u'a' && b[i] <= u'z' ? WCHAR(b[i] - 32) : b[i];
    if (x != y) return false;
    if (!x) return true;
  }
  return true;
}

bool Reset(DddDatabase* db, DrvDevmode* dm, DDMID id, DrvPrinterData* pd) {
  return item_ResetToDefault(db, dm, id, pd) != FALSE;
}

LONG Value(DrvDevmode* dm, DrvPrinterData* pd, DDMID id) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(id, dm, pd, &type, &size, &v) != DM_ST_OK) return -1;
  return dm_ValueToInt(type, &v);
}

bool SetWord(DrvDevmode* dm, DrvPrinterData* pd, DDMID id, DWORD value) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(id, dm, pd, &type, &size, &v) != DM_ST_OK) return false;
  DmValueSlot nv = value;
  return dm_SetValue(id, dm, pd, type, size, &nv) == DM_ST_OK;
}

// Defaults for the printer into the full record.
bool Defaults(DddDatabase* db, DrvDevmode* full, LPCWSTR printerName) {
  return item_SetAllDefaults(db, full, nullptr, printerName) != FALSE;
}

// Item-wise conversion of a 0x5003-or-newer record; false on any failure.
bool ConvertItemwise(DddDatabase* db, const DEVMODEW* src, const DevmodeIdentity& id, DrvDevmode* full,
                     LPCWSTR printerName) {
  if (!Defaults(db, full, printerName)) return false;
  const BYTE* s = reinterpret_cast<const BYTE*>(src);
  WORD pub = id.dmSize < DRV_DEVMODE_PUBLIC_SIZE ? id.dmSize : WORD(DRV_DEVMODE_PUBLIC_SIZE);
  WORD extra = id.dmDriverExtra < DRV_DRIVER_EXTRA ? id.dmDriverExtra : WORD(DRV_DRIVER_EXTRA);
  auto* d = reinterpret_cast<BYTE*>(full);
  std::memcpy(d, s, pub);
  std::memcpy(d + DRV_DEVMODE_PUBLIC_SIZE, s + id.dmSize, extra);
  full->pub.dmSize = DRV_DEVMODE_PUBLIC_SIZE;
  full->pub.dmDriverExtra = DRV_DRIVER_EXTRA;
  full->priv.i257 = DRV_PRIVATE_VERSION;
  full->priv.i258 = DRV_DRIVER_VERSION;
  bool whole = pub == id.dmSize && extra == id.dmDriverExtra;
  if (!whole) return true;
  DWORD d5137 = 0;
  if (DefaultNumber(db, 5137, &d5137) && (d5137 & 0xFFF0) == 0x20 && !Reset(db, full, 271, nullptr)) return false;
  if (extra >= 584 && ReadWord(s + id.dmSize + (802 - 220)) == 0 && !Reset(db, full, 350, nullptr)) return false;
  if (id.privateVersion <= 0x5004) {
    DWORD v454 = (Value(full, nullptr, 1308) == 1 ? 1 : 0) + (Value(full, nullptr, 1311) == 1 ? 2 : 0);
    DWORD v455 = (Value(full, nullptr, 1306) == 1 ? 1 : 0) + (Value(full, nullptr, 1309) == 1 ? 2 : 0);
    if (!SetWord(full, nullptr, 454, v454) || !SetWord(full, nullptr, 455, v455)) return false;
    // Settings that moved from the printer-data block into the DEVMODE.
    HANDLE printer = nullptr;
    if (!printerName || !OpenPrinterW(printerName, &printer, nullptr)) return false;
    DrvPrinterData* pd = static_cast<DrvPrinterData*>(GlobalAlloc(GPTR, sizeof(DrvPrinterData)));
    bool ok = pd && prndata_Load(printer, pd, db);
    static const DDMID kMoves[][2] = {{5651, 456}, {5652, 457}, {5649, 1332}, {5648, 1333}, {5650, 1334}};
    for (const auto& m : kMoves) {
      if (!ok) break;
      LONG v = Value(nullptr, pd, m[0]);
      ok = v != -1 && SetWord(full, nullptr, m[1], DWORD(v));
    }
    GlobalFree(pd);
    ClosePrinter(printer);
    return ok;
  }
  return true;
}

}  // namespace

BOOL devmode_ReadIdentity(const DEVMODEW* dm, DevmodeIdentity* out) {
  if (!dm || !out) return FALSE;
  std::memset(out, 0, sizeof *out);
  out->dmSize = dm->dmSize;
  out->dmSpecVersion = dm->dmSpecVersion;
  out->dmDriverExtra = dm->dmDriverExtra;
  if (dm->dmSize < 188 || dm->dmSize > DRV_DEVMODE_PUBLIC_SIZE || dm->dmDriverExtra < 69) return FALSE;
  const BYTE* priv = reinterpret_cast<const BYTE*>(dm) + dm->dmSize;
  out->privateVersion = ReadWord(priv);
  out->driverVersion = ReadWord(priv + 2);
  std::memcpy(out->model, priv + 4, 64);
  out->model[32] = 0;
  return TRUE;
}

INT devmode_Upgrade(const DEVMODEW* src, DEVMODEW* dst, LPCWSTR printerName, DddDatabase* db) {
  if (!dst || !db) return DEVMODE_FAILED;
  DrvDevmode* full = devmode_Alloc(0);
  if (!full) return DEVMODE_FAILED;
  INT result = DEVMODE_DEFAULTS;
  DevmodeIdentity id;
  INT err = 0;
  LPWSTR model = ddd_GetModelName(db, &err);
  if (model && devmode_ReadIdentity(src, &id) && id.dmSize == DRV_DEVMODE_PUBLIC_SIZE &&
      id.dmSpecVersion == DRV_SPEC_VERSION && SameModel(id.model, model) && id.driverVersion <= DRV_DRIVER_VERSION) {
    if (id.driverVersion == DRV_DRIVER_VERSION) {
      if (id.privateVersion == DRV_PRIVATE_VERSION && id.dmDriverExtra == DRV_DRIVER_EXTRA) {
        std::memcpy(dst, src, DRV_DEVMODE_SHORT_SIZE);
        result = DEVMODE_COPIED;
      }
    } else if (id.privateVersion >= kFirstCurrentLayout && id.privateVersion <= DRV_PRIVATE_VERSION) {
      if (ConvertItemwise(db, src, id, full, printerName)) {
        std::memcpy(dst, full, DRV_DEVMODE_SHORT_SIZE);
        result = DEVMODE_CONVERTED;
      }
    }
    // Layouts before 0x5003 are not converted: defaults.
  }
  ddd_FreeMemory(model);
  if (result == DEVMODE_DEFAULTS) {
    if (Defaults(db, full, printerName)) std::memcpy(dst, full, DRV_DEVMODE_SHORT_SIZE);
    else result = DEVMODE_FAILED;
  }
  GlobalFree(full);
  return result;
}

INT devmode_Convert(LPCWSTR printerName, const DEVMODEW* src, DEVMODEW* dst, INT* size, DWORD mode) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -2;
  }
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName, &printer, nullptr)) return -2;
  INT result = -2;
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(sys_GetPrinterInfo(printer, 2));
  DddDatabase* db = info ? ddd_Open(printer) : nullptr;
  if (db && (mode == CDM_CONVERT || mode == CDM_DRIVER_DEFAULT)) {
    if (*size < INT(DRV_DEVMODE_SHORT_SIZE)) {
      *size = DRV_DEVMODE_SHORT_SIZE;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      result = -1;
    } else {
      *size = DRV_DEVMODE_SHORT_SIZE;
      if (mode == CDM_CONVERT && src && dst) {
        static const INT kMap[] = {1, 2, 3};
        INT r = devmode_Upgrade(src, dst, info->pPrinterName, db);
        result = r >= 0 ? kMap[r] : -2;
      } else if (mode == CDM_DRIVER_DEFAULT && dst) {
        DrvDevmode* full = devmode_Alloc(0);
        if (full && item_SetAllDefaults(db, full, nullptr, info->pPrinterName) &&
            dm_SyncPaperFields(db, printer, full, nullptr)) {
          std::memcpy(dst, full, DRV_DEVMODE_SHORT_SIZE);
          result = 3;
        }
        GlobalFree(full);
      }
    }
  }
  if (db) ddd_Close(db);
  GlobalFree(info);
  ClosePrinter(printer);
  return result;
}

PRINTER_INFO_2W* devmode_ReadPrinterDefault(HANDLE printer, DddDatabase* db, DEVMODEW* dst, INT* size,
                                            INT* converted) {
  if (!converted || !dst) return nullptr;
  *converted = 0;
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(sys_GetPrinterInfo(printer, 2));
  if (!info) return nullptr;
  INT r = info->pDevMode ? devmode_Convert(info->pPrinterName, info->pDevMode, dst, size, CDM_CONVERT) : -2;
  if (r >= 1 && r <= 3) {
    *converted = r;
    if (db && db->policy)
      policy_Apply(db->policy, reinterpret_cast<DrvDevmode*>(dst), nullptr, POLICY_APPLY_ENFORCED);
    info->pDevMode = dst;
    return info;
  }
  GlobalFree(info);
  return nullptr;
}

// ---- Printer-data block ------------------------------------------------------------------

INT prndata_Upgrade(const DrvPrinterData* src, DrvPrinterData* dst, DddDatabase* db) {
  if (!src || !dst || !db) return DEVMODE_FAILED;
  DWORD dDriver = 0, dFormat = 0, dSize = 0, d5137 = 0;
  bool ids = DefaultNumber(db, 8203, &dDriver) && DefaultNumber(db, 8204, &dFormat) &&
             DefaultNumber(db, 8202, &dSize) && DefaultNumber(db, 5137, &d5137);
  WORD sDriver = src->i8203, sFormat = src->i8204, sSize = src->i8202;
  WORD s5137 = (sFormat < 0x4003 || (sFormat == 0x4005 && d5137 == 115)) ? WORD(d5137) : src->i5137;
  INT result = DEVMODE_DEFAULTS;
  DrvPrinterData work;
  if (ids && s5137 == WORD(d5137) && sDriver <= dDriver && sSize >= 8 && sSize <= DRV_PRINTERDATA_SIZE) {
    if (sDriver == dDriver) {
      if (sFormat == dFormat && sSize == DRV_PRINTERDATA_SIZE) {
        std::memcpy(dst, src, DRV_PRINTERDATA_SIZE);
        result = DEVMODE_COPIED;
      }
    } else if (sFormat >= 0x5000 && item_SetAllDefaults(db, nullptr, &work, u"DummyName")) {
      std::memcpy(&work, src, sSize);
      work.i8203 = WORD(dDriver);
      work.i8204 = WORD(dFormat);
      work.i8202 = WORD(dSize);
      bool ok = !(sFormat == 0x5002 && work.i5158 == 0) || item_ResetToDefault(db, nullptr, 5158, &work);
      if (ok) {
        std::memcpy(dst, &work, DRV_PRINTERDATA_SIZE);
        result = DEVMODE_CONVERTED;
      }
    }
    // Formats before 0x5000 are not converted: defaults.
  }
  if (result == DEVMODE_DEFAULTS) {
    if (item_SetAllDefaults(db, nullptr, &work, u"DummyName")) std::memcpy(dst, &work, DRV_PRINTERDATA_SIZE);
    else result = DEVMODE_FAILED;
  }
  return result;
}
