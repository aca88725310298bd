/*
 * Answers the spooler's and the applications' queries and keeps a printer's stored settings
 * current. The document properties and the capability query go the same way: open the database,
 * read the printer's default DEVMODE and printer data, and lay the caller's DEVMODE over them
 * within the size its header states. The initialize event and the driver upgrade share giveId,
 * UI_RegisterPaperForms and UI_ResavePrinterSettings, which work on a printer handle and database
 * that the export opens and closes around them. Buffers held by GlobalPtr are freed when the
 * function returns.
 */
#include "driver/ui/UI_QueryExports.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/TraceLog.h"
#include "driver/common/devcaps_Backend.h"
#include "driver/common/devmode_Convert.h"
#include "driver/common/ddd_Reader.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/dset_DeviceSettings.h"
#include "driver/common/forms_PrinterData.h"
#include "driver/common/ddd_ItemLookup.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/item_Model.h"
#include "driver/common/prndata_Chunked.h"
#include "driver/common/ureg_UserStore.h"
#include "driver/ui/UI_OutOfDevmode.h"
#include "platform/winerror.h"
#include "platform/winmem.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"

namespace {

struct GlobalDeleter {
  void operator()(void* p) const { GlobalFree(p); }
};
template <class T>
using GlobalPtr = std::unique_ptr<T, GlobalDeleter>;

// The memory is zero-filled by GPTR; the pointer is null when the allocation fails, so callers
// test it before use.
template <class T>
GlobalPtr<T> globalNew() {
  return GlobalPtr<T>(static_cast<T*>(GlobalAlloc(GPTR, sizeof(T))));
}

// Bytes an application's DEVMODE says it holds, 0 when its header is not
// a DEVMODE's (the export contract gives no buffer size of its own).
DWORD devmodeBytes(const DEVMODEW* dm) {
  // A dmSize of 220 with 1348 bytes of driver data gives 1568; a dmSize of 187 gives 0.
  if (!dm || dm->dmSize < 188 || dm->dmSize > DRV_DEVMODE_SHORT_SIZE) return 0;
  return DWORD{dm->dmSize} + dm->dmDriverExtra;
}

void giveId(HANDLE printer) {
  // A stored id is kept. A new one is made only when reading fails, and written only when making
  // it succeeded.
  BYTE id[16];
  if (!ureg_ReadPrinterId(printer, id) && ureg_CreatePrinterId(printer, id)) ureg_WritePrinterId(printer, id);
}

// Copies what fits and keeps one place for the terminator. With needed, the full length is counted
// even past the end of the buffer; without it nothing more can be learned once the buffer is full,
// so stop ends the formatting.
void append(LPWSTR buffer, INT capacity, INT* at, INT* needed, bool* stop, LPCWSTR text, INT n) {
  for (INT i = 0; i < n; ++i)
    if (*at < capacity - 1) buffer[(*at)++] = text[i];
  if (needed)
    *needed += n;
  else if (*at >= capacity - 1)
    *stop = true;
}

}  // namespace

INT UI_FormatErrorText(HMODULE, LPWSTR buffer, INT capacity, INT* needed, LPCWSTR format, ...) {
  if (!buffer || capacity <= 0 || !format) return 0;
  va_list args;
  va_start(args, format);
  INT at = 0;
  bool stop = false;
  // The terminator is counted from the start.
  if (needed) *needed = 1;
  for (LPCWSTR f = format; *f && !stop; ++f) {
    if (*f != u'%') {
      append(buffer, capacity, &at, needed, &stop, f, 1);
      continue;
    }
    const WCHAR d = *++f;
    // A single % at the end of the format is dropped, and the loop must not step past the
    // terminator.
    if (!d) break;
    WCHAR text[257]{};
    switch (d) {
      case u'!': {
        const INT n = res_LoadString(va_arg(args, DWORD), text, 257);
        append(buffer, capacity, &at, needed, &stop, text, n);
        break;
      }
      case u's': {
        LPCWSTR s = va_arg(args, LPCWSTR);
        if (!s) {
          // One blank that the count leaves out.
          if (at < capacity - 1) buffer[at++] = u' ';
          break;
        }
        append(buffer, capacity, &at, needed, &stop, s, INT(std::char_traits<char16_t>::length(s)));
        break;
      }
      case u'c': {
        const WCHAR c = static_cast<WCHAR>(va_arg(args, DWORD) & 0xFFFF);
        append(buffer, capacity, &at, needed, &stop, &c, 1);
        break;
      }
      case u'd': case u'u': case u'x': case u'X': {
        const DWORD v = va_arg(args, DWORD);
        // The longest result is -2147483648, 11 characters and a terminator.
        char narrow[16];
        const char* form = d == u'd' ? "%ld" : d == u'u' ? "%lu" : d == u'x' ? "%lx" : "%lX";
        // The value goes through INT first, so 0xFFFFFFFF prints as -1 whatever the width of long.
        if (d == u'd')
          std::snprintf(narrow, sizeof narrow, form, long(INT(v)));
        else
          std::snprintf(narrow, sizeof narrow, form, static_cast<unsigned long>(v));
        INT n = 0;
        for (; narrow[n]; ++n) text[n] = static_cast<WCHAR>(narrow[n]);
        append(buffer, capacity, &at, needed, &stop, text, n);
        break;
      }
      default:
        // f stands on the character after the %, so %% gives one % and an unknown letter is
        // written as it is, without taking an argument.
        append(buffer, capacity, &at, needed, &stop, f, 1);
        break;
    }
  }
  va_end(args);
  buffer[at < capacity ? at : capacity - 1] = 0;
  return at;
}

LONG UI_DocumentPropertiesNoUI(DOCUMENTPROPERTYHEADER* header) {
  if (!header) return -1;
  // cbOut brings the caller's room in and takes the size out, so the room is saved before the
  // field is overwritten.
  const DWORD room = header->cbOut;
  header->cbOut = DRV_DEVMODE_SHORT_SIZE;
  if (header->fMode == 0 || !header->pdmOut) return DRV_DEVMODE_SHORT_SIZE;
  if (!(header->fMode & (DM_UPDATE | DM_COPY))) return 1;
  DddDatabase* db = ddd_Open(header->hPrinter);
  if (!db) return -1;
  LONG result = -1;
  auto dm = GlobalPtr<DrvDevmode>(devmode_Alloc(DRV_DEVMODE_FORM_SHORT + 1));
  auto pd = globalNew<DrvPrinterData>();
  INT size = DRV_DEVMODE_SHORT_SIZE, converted = 0;
  PRINTER_INFO_2W* info = nullptr;
  if (dm && pd && (info = devmode_ReadPrinterDefault(header->hPrinter, db, &dm->pub, &size, &converted)) &&
      prndata_Load(header->hPrinter, pd.get(), db)) {
    const DEVMODEW* in = header->pdmIn;
    const DWORD inBytes = devmodeBytes(in);
    bool ok = true;
    // With DM_USER_DEFAULT, or when pdmIn's header states impossible sizes, the printer's defaults
    // are answered unmerged. A merge that was tried and failed is an error instead.
    if (in && !(header->fMode & DM_USER_DEFAULT) && inBytes)
      ok = devmode_Merge(db, dm.get(), in, pd.get(), header->hPrinter, 2, inBytes);
    if (ok) {
      DWORD out = DRV_DEVMODE_SHORT_SIZE;
      // A caller that sent only the public part gets only that back. dmDriverExtra is then cleared
      // in the copy, so it does not claim driver data that was not written.
      if (in && inBytes && in->dmDriverExtra == 0) out = DRV_DEVMODE_PUBLIC_SIZE;
      // pdmOut holds cbOut bytes: never write past them.
      if (room < out) {
        // Nothing is copied when the room is too small: cbOut tells the size to come back with,
        // and result stays -1.
        header->cbOut = out;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
      } else {
        std::memcpy(header->pdmOut, dm.get(), out);
        if (out == DRV_DEVMODE_PUBLIC_SIZE) header->pdmOut->dmDriverExtra = 0;
        header->cbOut = out;
        result = 1;
      }
    }
  }
  // info may be set although prndata_Load failed after it, so it is freed on both outcomes.
  if (info) GlobalFree(info);
  ddd_Close(db);
  return result;
}

extern "C" {

DWORD DrvDeviceCapabilities(HANDLE printer, LPWSTR, WORD capability, void* output, DEVMODEW* devmode) {
  trc_In(u"DrvDeviceCapabilities");
  DddDatabase* db = ddd_Open(printer);
  // Bit 1 stands for an open database. The 6 is added only once the defaults, the printer data and
  // any caller DEVMODE have been taken in. devcaps_Dispatch is called without them too and gets
  // these flags to tell the cases apart.
  DWORD flags = db ? 1 : 0;
  auto dm = GlobalPtr<DrvDevmode>(devmode_Alloc(DRV_DEVMODE_FORM_SHORT + 1));
  auto pd = globalNew<DrvPrinterData>();
  DWORD answer = DEVCAPS_FAIL;
  if (dm && pd) {
    INT size = DRV_DEVMODE_SHORT_SIZE, converted = 0;
    PRINTER_INFO_2W* info = devmode_ReadPrinterDefault(printer, db, &dm->pub, &size, &converted);
    if (info && prndata_Load(printer, pd.get(), db)) {
      const DWORD inBytes = devmodeBytes(devmode);
      if (!devmode || (inBytes && devmode_Merge(db, dm.get(), devmode, pd.get(), printer, 16, inBytes))) flags |= 6;
    }
    if (info) GlobalFree(info);
    answer = devcaps_Dispatch(printer, capability, output, flags, dm.get(), pd.get(), db);
  }
  if (db) ddd_Close(db);
  trc_Out(u"DrvDeviceCapabilities RetValue = 0x%08lX, wCap = %d", answer, INT(capability));
  return answer;
}

BOOL DrvQueryColorProfile(HANDLE printer, DEVMODEW* devmode, ULONG mode, void* profile, ULONG* size,
                          ULONG* flags) {
  trc_In(u"DrvQueryColorProfile");
  BOOL result = FALSE;
  if (printer && devmode && profile && size && flags && mode == QCP_DEVICEPROFILE) {
    if (DddDatabase* db = ddd_Open(printer)) {
      LPWSTR name = nullptr;
      if (ddd_ReadKeyString(&db->model, 13, 0, &name) == DDD_OK && name) {
        // The size is in bytes and includes the terminator: a name of 11 characters needs 24.
        const ULONG n = ULONG(2 * (std::char_traits<char16_t>::length(name) + 1));
        if (*size < n) {
          *size = n;
          SetLastError(ERROR_INSUFFICIENT_BUFFER);
        } else {
          std::memcpy(profile, name, n);
          *flags = QCP_PROFILEDISK;
          result = TRUE;
        }
      }
      ddd_FreeMemory(name);
      ddd_Close(db);
    }
  }
  trc_Out(u"DrvQueryColorProfile RetValue = %d", result);
  return result;
}

BOOL DrvConvertDevMode(LPWSTR printerName, DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode) {
  trc_In(u"DrvConvertDevMode");
  BOOL result = FALSE;
  if (printerName && size) {
    INT n = INT(*size);
    // The driver's defaults (mode 2) read no input; the conversions read it
    // only within the sizes its header states.
    const DEVMODEW* src = mode == 2 ? nullptr : in;
    const DWORD inBytes = src ? devmodeBytes(src) : DRV_DEVMODE_OWN_SIZE;
    // An input with a bad header is not converted at all; it gets the failure value -2, and *size
    // goes back unchanged. Results other than -1 and -2 count as success.
    const INT r = src && !inBytes ? -2 : devmode_Convert(printerName, src, out, &n, mode, inBytes);
    *size = n;
    result = r != -1 && r != -2;
  }
  trc_Out(u"DrvConvertDevMode RetValue = %d", result);
  return result;
}

BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info) {
  trc_In(u"DevQueryPrintEx");
  BOOL result = FALSE;
  if (info) {
    const DEVMODEW* dm = info->pDevMode;
    // No DEVMODE passes without a check. For one that is given, devmodeBytes must be non-zero
    // before the check reads the structure by that size.
    if (!dm || (devmodeBytes(dm) && devmode_QueryPrintCheck(dm, devmodeBytes(dm)))) {
      result = TRUE;
    } else if (info->pszErrorStr && info->cchErrorStr) {
      INT needed = 0;
      UI_FormatErrorText(nullptr, info->pszErrorStr, INT(info->cchErrorStr), &needed, u"Invalid DEVMODE structure.");
      info->cchNeeded = DWORD(needed);
    } else {
      // This is the message's 26 characters and its terminator, the same count that
      // UI_FormatErrorText gives when there is a buffer.
      info->cchNeeded = 27;
    }
  }
  trc_Out(u"DevQueryPrintEx RetValue = %d", result);
  return result;
}

// Returns TRUE whatever happened inside; a printer or database that cannot be opened leaves the
// event without effect.
BOOL DrvPrinterEvent(LPWSTR printerName, INT event, DWORD, LPARAM) {
  trc_In(u"DrvPrinterEvent");
  if (event == PRINTER_EVENT_ADD_CONNECTION || event == PRINTER_EVENT_INITIALIZE) {
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (printerName && OpenPrinterW(printerName, &printer, &defaults)) {
      // A new connection is only marked. The id, the settings and the forms are written for the
      // initialize event, which needs the database as well.
      if (event == PRINTER_EVENT_ADD_CONNECTION) {
        drv_MarkUserModeDriver(printer);
      } else if (DddDatabase* db = ddd_Open(printer)) {
        drv_MarkUserModeDriver(printer);
        giveId(printer);
        UI_ResavePrinterSettings(printer, db, TRUE);
        UI_RegisterPaperForms(printer, db);
        ddd_Close(db);
      }
      ClosePrinter(printer);
    }
  }
  trc_Out(u"DrvPrinterEvent");
  return TRUE;
}

BOOL DrvUpgradePrinter(DWORD level, LPBYTE info) {
  trc_In(u"DrvUpgradePrinter");
  BOOL result = FALSE;
  auto* upgrade = reinterpret_cast<DRIVER_UPGRADE_INFO_1*>(info);
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  // Opening is the last test, so the else branch has a valid handle and closes it. A failed open
  // is reported as an invalid parameter too.
  if (level != 1 || !upgrade || !upgrade->pPrinterName || !OpenPrinterW(upgrade->pPrinterName, &printer, &defaults)) {
    SetLastError(ERROR_INVALID_PARAMETER);
  } else {
    if (DddDatabase* db = ddd_Open(printer)) {
      giveId(printer);
      UI_RegisterPaperForms(printer, db);
      // This step alone sets the result; forms that could not be added do not fail the upgrade.
      result = UI_ResavePrinterSettings(printer, db, TRUE);
      ddd_Close(db);
    }
    ClosePrinter(printer);
  }
  trc_Out(u"DrvUpgradePrinter RetValue = %d", result);
  return result;
}

}  // extern "C"

BOOL UI_RegisterPaperForms(HANDLE printer, DddDatabase* db) {
  if (!printer || !db) return 0;
  BOOL all = 1;
  const WORD count = ddd_GetRecordCount(&db->model, 10);
  for (WORD n = 1; n <= count; ++n) {
    DddRecord* paper = nullptr;
    if (ddd_ReadRecordAt(DDD_READ_FULL, &db->model, &db->base, 10, n, &paper) != DDD_OK || !paper) {
      // One unreadable record spoils the answer but does not keep the remaining papers from being
      // registered.
      all = 0;
      continue;
    }
    const WORD code = paper->id;
    const bool custom = item_IsCustomPaperCode(code);
    WCHAR customName[ITEM_CUSTOM_NAME_CHARS]{};
    LPCWSTR name = custom ? (item_GetCustomPaperName(item_CustomPaperSlot(code), customName) ? customName : nullptr)
                          : ddd_GetRecordName(paper);
    DWORD needed = 0;
    // A paper without a name counts as present, since no form can be made for it. GetFormW gets no
    // buffer and so cannot deliver the form; a needed size above 0 shows that it exists.
    const bool present = !name || !*name ||
                         (!GetFormW(printer, const_cast<LPWSTR>(name), 1, nullptr, 0, &needed) && needed > 0) ||
                         forms_IsBuiltin(printer, forms_PaperToFormIndex(code));
    if (!present) {
      FORM_INFO_1W form{};
      form.Flags = FORM_USER;
      form.pName = const_cast<LPWSTR>(name);
      DddDimPair size{}, first{}, second{};
      ddd_GetPaperSize(paper, &size);
      ddd_GetPaperExtra(paper, &first, &second);
      // Thousandths of a millimetre; a user-defined paper is registered as A4.
      const LONG w = custom ? 210000 : LONG(size.width) * 100, l = custom ? 297000 : LONG(size.length) * 100;
      form.Size = {w, l};
      // The order is left, top, right, bottom. first holds the left and bottom margins and second
      // the right and top ones, in tenths of a millimetre: a width of 2100 with a right margin of
      // 42 gives 210000 - 4200 = 205800.
      form.ImageableArea = {LONG(first.width) * 100, LONG(second.length) * 100, w - LONG(second.width) * 100,
                            l - LONG(first.length) * 100};
      if (!AddFormW(printer, 1, reinterpret_cast<LPBYTE>(&form))) all = 0;
    }
    ddd_FreeRecord(&paper, -1);
  }
  return all;
}

BOOL UI_ResavePrinterSettings(HANDLE printer, DddDatabase* db, BOOL full) {
  if (!printer || !db) return 0;
  if (full) {
    auto pd = globalNew<DrvPrinterData>();
    auto extension = GlobalPtr<BYTE>(static_cast<BYTE*>(GlobalAlloc(GPTR, DRV_EXTENSION_SIZE)));
    if (!pd || !extension || !prndata_Load(printer, pd.get(), db) || !prndata_Refresh(printer, pd.get(), TRUE))
      return 0;
    BYTE* extra = nullptr;
    DWORD extraSize = 0;
    // When the stored block does not load, extra is null and extraSize 0, so the model's defaults
    // are saved with an empty extra block.
    if (!UI_LoadOutOfDevmode(printer, nullptr, DSET_SLOT_PRINTERDATA, nullptr, extension.get(), &extra, &extraSize) &&
        !dset_GetDefaultExtension(printer, extension.get()))
      return 0;
    const BOOL saved =
        UI_SaveOutOfDevmode(printer, nullptr, DSET_SLOT_PRINTERDATA, nullptr, extension.get(), extra, extraSize);
    if (extra) GlobalFree(extra);
    if (!saved) return 0;
  }
  // Runs with and without full, and its outcome does not change the answer.
  fsub_EnsureStored(printer, db);
  return 1;
}

BOOL UI_PublishDsCapabilities(HANDLE printer, const DrvPrinterData* pd) {
  if (!printer || !pd) return FALSE;
  const auto* b = reinterpret_cast<const BYTE*>(pd);
  DWORD word8 = 0;
  std::memcpy(&word8, b + 8, 4);
  WORD stapler = 0;
  std::memcpy(&stapler, b + 1120, 2);
  const BYTE duplex = (b[8] >> 6) & 1;
  // Either of two bits announces stapling, but it counts only when the word at offset 1120 is 1.
  // With b[8] = 0x50 and that word 1, both duplex and staple are 1; with b[8] = 0x40 and bit 19
  // clear, duplex is 1 and staple 0.
  const BYTE staple = (((b[8] >> 4) & 1) || ((word8 >> 19) & 1)) && stapler == 1 ? 1 : 0;
  // Both values are written before either result is looked at, so a failure of the first does not
  // hold back the second.
  const DWORD a = SetPrinterDataExW(printer, u"DsDriver", u"printDuplexSupported", REG_BINARY, &duplex, 1);
  const DWORD s = SetPrinterDataExW(printer, u"DsDriver", u"printStaplingSupported", REG_BINARY, &staple, 1);
  return a == ERROR_SUCCESS && s == ERROR_SUCCESS;
}
