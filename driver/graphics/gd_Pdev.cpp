// The driver's front door: the DDI entry points, the per-PDEV record with
// the GDIINFO and DEVINFO answers, the drawing surface, and the document
// and page entry points over the job controller.
#include <cstring>
#include <memory>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/TraceLog.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/forms_PrinterData.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/item_Model.h"
#include "driver/common/prndata_Chunked.h"
#include "driver/graphics/gd_Channel.h"
#include "driver/graphics/gd_DeviceFont.h"
#include "driver/graphics/gd_Draw.h"
#include "driver/graphics/gd_GlyphCache.h"
#include "driver/graphics/gd_Escape.h"
#include "driver/graphics/gd_Fax.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"
#include "driver/graphics/gd_Sheet.h"
#include "platform/winerror.h"
#include "platform/winload.h"
#include "platform/winmem.h"
#include "platform/winstring.h"
#include "platform/winsync.h"

namespace {

// Serialises what PDEVs share in the process: the opening of the database
// and the load count of the settings-access library.
CRITICAL_SECTION gPdevLock;
// True only between DrvEnableDriver, which sets it after initialising the section, and
// DrvDisableDriver, which clears it after deleting the section. Outside that span LockGuard does
// nothing, because entering a section that is not initialised is undefined.
bool gPdevLockReady = false;

// Holds gPdevLock for a scope. The flag is read once on entry and again on exit, so it must not
// change while a guard is alive, or an enter would lose its matching leave.
struct LockGuard {
  LockGuard() {
    if (gPdevLockReady) EnterCriticalSection(&gPdevLock);
  }
  ~LockGuard() {
    if (gPdevLockReady) LeaveCriticalSection(&gPdevLock);
  }
};

// Reads the closing mark from its fixed distance before the end of the record. enablePdev writes
// the same mark by field name as signatureEnd, so DRV_PDEV_SIZE and the position of that field
// must change together, or pdev_IsValid rejects every PDEV.
DWORD endSignature(const void* p) {
  DWORD v;
  std::memcpy(&v, static_cast<const BYTE*>(p) + DRV_PDEV_SIZE - 8, 4);
  return v;
}

// The thresholds are tested from high to low, so the first match wins: 1200 dpi gives 11, 600
// gives 7, 300 falls through to 5 and 150 gives 3.
ULONG halftonePatternSize(ULONG dpi) {
  if (dpi >= 2400) return 15;
  if (dpi >= 1800) return 13;
  if (dpi >= 1200) return 11;
  if (dpi >= 900) return 9;
  if (dpi >= 400) return 7;
  if (dpi < 180) return 3;
  return 5;
}

// Releases what enablePdev gathered, apart from the palette and the settings library, which the
// callers handle. The record, deviceSettings and registryBase all lie in the private heap and go
// with it, so everything reached through the record must be released first.
void pdevFree(DrvPDEV* pdev) {
  if (pdev->fontSubstitution != nullptr) GlobalFree(pdev->fontSubstitution);
  pdev_FreePaper(&pdev->documentPaper);
  pdev_FreePaper(&pdev->outputPaper);
  if (pdev->database != nullptr) {
    LockGuard g;
    ddd_Close(pdev->database);
  }
  // The handle is itself a field of the record that the heap holds, so it is read out before the
  // heap goes.
  HANDLE heap = pdev->heap;
  HeapDestroy(heap);
}

// Gives back the load taken in enablePdev. Callers run it after pdevFree, so the database is
// closed while the library is still loaded.
void unloadSettings() {
  LockGuard g;
  dm_UnloadSettingsDll();
}

// Clearing the record leaves width, weight and style at zero, which lets the font mapper choose.
// The 32 counts the terminator, so a face name keeps at most 31 characters.
void fillFont(LOGFONTW* f, LONG height, BYTE charset, BYTE pitch, LPCWSTR face) {
  std::memset(f, 0, sizeof *f);
  f->lfHeight = height;
  f->lfCharSet = charset;
  f->lfPitchAndFamily = pitch;
  lstrcpynW(f->lfFaceName, face, 32);
}

// Builds the whole answer in a local record and writes to the caller's buffer only at the end, so
// a failed paper lookup leaves that buffer untouched. Of the area values, 0 and 1 give the
// physical size, 2 and 3 the printable size, 4 and 5 the offset, in tenths of a millimetre.
// logicalResolution must be set before this runs.
bool fillGdiInfo(DrvPDEV* pdev, ULONG size, ULONG* caps) {
  LONG area[6];
  if (!pdev_PrintableArea(pdev, pdev->hasMarginTrailer ? pdev->marginTrailer : nullptr, area)) return false;
  const ULONG dpi = static_cast<ULONG>(pdev_Dpi(pdev));
  LONG scale = pdev_GetSettingLong(pdev, 11);
  // A missing setting reads as 0, so this also keeps the divisions below from dividing by zero.
  if (scale <= 0) scale = 100;
  GDIINFO g{};
  g.ulVersion = 0x400;
  g.ulTechnology = DT_RASPRINTER;
  // Millimetres as the application sees them, with the scale taken out: 2000 tenths give 200 at
  // scale 100 and 400 at scale 50. enablePdev scales logicalResolution the other way, so dots,
  // millimetres and logical dpi agree.
  g.ulHorzSize = static_cast<ULONG>(area[2] * 10 / scale);
  g.ulVertSize = static_cast<ULONG>(area[3] * 10 / scale);
  // There are 254 tenths of a millimetre in an inch, so 2000 tenths at 600 dpi give 2000 * 600 /
  // 254 = 4724 dots. The scale does not enter here.
  g.ulHorzRes = static_cast<ULONG>(area[2] * static_cast<LONG>(dpi) / 254);
  g.ulVertRes = static_cast<ULONG>(area[3] * static_cast<LONG>(dpi) / 254);
  const bool colour = pdev_GetSettingLong(pdev, 15) == 2;
  g.cBitsPixel = colour ? 24 : 1;
  g.cPlanes = 1;
  g.ulNumColors = colour ? 16 : 2;
  g.ulLogPixelsX = g.ulLogPixelsY = pdev->logicalResolution;
  g.flTextCaps = 0x19F7;
  g.ulAspectX = g.ulAspectY = dpi;
  // The diagonal of a square of dpi by dpi, with 1.414 standing for the square root of two: 600
  // gives 848.
  g.ulAspectXY = dpi * 1414 / 1000;
  g.xStyleStep = g.yStyleStep = 1;
  // At 600 dpi this is 24, which makes one unit of a styled line about a millimetre long.
  g.denStyleStep = static_cast<LONG>(dpi / 25);
  g.ptlPhysOffset = {static_cast<LONG>(area[4] * static_cast<LONG>(dpi) / 254),
                     static_cast<LONG>(area[5] * static_cast<LONG>(dpi) / 254)};
  g.szlPhysSize = {static_cast<LONG>(area[0] * static_cast<LONG>(dpi) / 254),
                   static_cast<LONG>(area[1] * static_cast<LONG>(dpi) / 254)};
  g.ciDevice = {{6380, 3350, 0}, {2345, 6075, 0}, {1410, 932, 0}, {2000, 2450, 0}, {5210, 2100, 0},
                {4750, 5100, 0}, {3127, 3290, 0}, 12500, 12500, 12500, 585, 120, 0, 0, 0, 10000};
  g.ulHTPatternSize = halftonePatternSize(dpi);
  g.ulHTOutputFormat = colour && pdev_GetSettingLong(pdev, 270) != 1 ? 2 : 0;
  g.flHTFlags = 2;
  // The caller states how large its record is. A smaller one receives only the leading part of the
  // answer, and a larger one keeps zeros after it.
  std::memset(caps, 0, size);
  std::memcpy(caps, &g, size < sizeof g ? size : sizeof g);
  return true;
}

// Besides filling the answer this creates the palette, which the PDEV then owns. pdevFree does not
// delete it, so each path that frees the PDEV after this call has to delete it first.
bool fillDevInfo(DrvPDEV* pdev, ULONG size, DEVINFO* info) {
  const LONG dpi = pdev_Dpi(pdev);
  DEVINFO d{};
  d.flGraphicsCaps = pdev_GetSettingLong(pdev, 1333) != 0 ? 0x11F : 0x211F;
  // Ten points in dots, negative so that GDI takes it as character height rather than cell height:
  // 600 dpi gives -(6000 / 72) = -83.
  const LONG h = -(dpi * 10 / 72);
  fillFont(&d.lfDefaultFont, h, 1, 0, u"");
  fillFont(&d.lfAnsiVarFont, h, 0, 0x22, u"Helvetica");
  fillFont(&d.lfAnsiFixFont, h, 0, 0x31, u"Courier");
  d.iDitherFormat = BMF_24BPP;
  // A palette from an earlier call is deleted before its handle is overwritten, as nothing else
  // would still refer to it.
  if (pdev->palette != nullptr) EngDeletePalette(pdev->palette);
  pdev->palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  if (pdev->palette == nullptr) return false;
  d.hpalDefault = pdev->palette;
  std::memset(info, 0, size);
  std::memcpy(info, &d, size < sizeof d ? size : sizeof d);
  return true;
}

// The caller's DEVMODE over the defaults, read only as far as its own
// sizes say it reaches; the caller's record is never written. A record of
// this driver is taken as it stands; any other (a public part alone, or a
// foreign private part) is merged: only the fields its dmFields flags and
// that hold a valid value replace the defaults.
void takeDevmode(DrvPDEV* pdev, const DEVMODEW* dm) {
  // Without a DEVMODE the defaults that enablePdev has already stored stay in force.
  if (dm == nullptr) return;
  const WORD pub = dm->dmSize;
  const WORD extra = dm->dmDriverExtra;
  // The sizes are tested first and the && stops there on a mismatch, so the private version field
  // is read only when the caller's record reaches that far.
  if (pub == DRV_DEVMODE_PUBLIC_SIZE && extra >= DRV_DRIVER_EXTRA &&
      reinterpret_cast<const DrvDevmode*>(dm)->priv.i257 == DRV_PRIVATE_VERSION) {
    // The device name is the first field, so copying from its end onwards keeps the name the
    // defaults put there and takes the rest of the fixed-size record.
    BYTE* dst = reinterpret_cast<BYTE*>(&pdev->settings);
    const WORD devName = sizeof dm->dmDeviceName;
    std::memcpy(dst + devName, reinterpret_cast<const BYTE*>(dm) + devName, DRV_DEVMODE_SHORT_SIZE - devName);
    // Exactly ten bytes beyond the usual private part are a margin trailer. Setting 387 is read
    // from the PDEV's settings, so this test has to follow the copy above to see the caller's
    // value.
    if (extra == DRV_DRIVER_EXTRA + 10 && pdev_GetSettingLong(pdev, 387) == 1) {
      std::memcpy(pdev->marginTrailer, reinterpret_cast<const BYTE*>(dm) + DRV_DEVMODE_SHORT_SIZE, 10);
      pdev->hasMarginTrailer = 1;
    }
  } else {
    // The last argument is the full length the caller claims, public and private part together,
    // which is the bound for reading its record.
    devmode_Merge(pdev->database, &pdev->settings, dm, pdev->deviceSettings, pdev->printer, ITEM_MODE_VALIDATE,
                  DWORD{pub} + extra);
  }
  // The copied record brings the caller's sizes, which may count the ten trailer bytes or more.
  // The stored record has a fixed layout, so its own sizes are put back on both paths.
  pdev->settings.pub.dmSize = DRV_DEVMODE_PUBLIC_SIZE;
  pdev->settings.pub.dmDriverExtra = DRV_DRIVER_EXTRA;
}

// Builds a PDEV in a fixed order: heap and record, library and database, defaults, printer data,
// the caller's DEVMODE, paper, fonts, then the answers to GDI. Later steps read settings that
// earlier ones stored. A failure at any fatal step undoes what was done and returns null.
DrvPDEV* enablePdev(DEVMODEW* dm, ULONG patternCount, HSURF* patterns, ULONG gdiSize, ULONG* gdiInfo,
                    ULONG devSize, DEVINFO* devInfo, HDEV hdev, LPWSTR deviceName, HANDLE printer) {
  // These four are required. The DEVMODE, the device name and the pattern array may be null and
  // are handled below.
  if (gdiInfo == nullptr || devInfo == nullptr || hdev == nullptr || printer == nullptr) return nullptr;
  HANDLE heap = HeapCreate(0, 8192, 0);
  if (heap == nullptr) return nullptr;
  // Zeroed memory matters for the failure paths: pdevFree tells what has been acquired by testing
  // the pointers for null.
  auto* pdev = static_cast<DrvPDEV*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(DrvPDEV)));
  if (pdev == nullptr) {
    HeapDestroy(heap);
    return nullptr;
  }
  pdev->heap = heap;
  pdev->printer = printer;
  pdev->engineDevice = hdev;
  {
    // One guard covers both the library load and the opening of the database, so two PDEVs being
    // created at once cannot interleave these steps. The failure exit is inside the same guard.
    LockGuard g;
    const BOOL loaded = dm_LoadSettingsDll(sys_GetModuleHandle());
    if (loaded) pdev->database = ddd_Open(printer);
    if (!loaded || pdev->database == nullptr) {
      dm_UnloadSettingsDll();
      if (pdev->database != nullptr) ddd_Close(pdev->database);
      HeapDestroy(heap);
      return nullptr;
    }
  }
  // Usable only from here on, with the library loaded and the database open, since it gives back
  // both. It leaves the palette alone, so the exits after fillDevInfo delete that before calling
  // it.
  auto fail = [&]() -> DrvPDEV* {
    pdevFree(pdev);
    unloadSettings();
    return nullptr;
  };
  pdev->signature = DRV_PDEV_SIGNATURE;
  pdev->signatureEnd = DRV_PDEV_SIGNATURE;
  // Taken from the private heap, so it needs no release of its own.
  pdev->deviceSettings = static_cast<DrvPrinterData*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(DrvPrinterData)));
  if (pdev->deviceSettings == nullptr) return fail();
  {
    // Defaults first, so that a short or foreign DEVMODE still gives a full record.
    auto scratch = std::make_unique<DrvPrinterData>();
    // The device half of the defaults goes into a scratch record that is dropped at once; the
    // PDEV's device settings are loaded from the printer in the next step.
    if (!item_SetAllDefaults(pdev->database, &pdev->settings, scratch.get(), deviceName ? deviceName : u""))
      return fail();
  }
  // This has to precede takeDevmode, which hands the device settings to the merge and reads a
  // setting through them.
  if (!prndata_Load(printer, pdev->deviceSettings, pdev->database)) return fail();
  takeDevmode(pdev, dm);
  if (!pdev_SetupPaper(pdev)) return fail();
  pdev->copyCount = static_cast<DWORD>(pdev_GetSettingLong(pdev, 12));
  // The printer's own table is preferred, and one built from the database stands in when there is
  // none. Either way the PDEV owns the block and pdevFree releases it with GlobalFree.
  pdev->fontSubstitution = fsub_LoadTable(printer);
  if (pdev->fontSubstitution == nullptr) pdev->fontSubstitution = fsub_BuildDefaultTable(pdev->database);
  if (pdev->fontSubstitution == nullptr) return fail();
  dfont_BuildTables(pdev);  // a PDEV without device fonts still prints
  LONG scale = pdev_GetSettingLong(pdev, 11);
  if (scale <= 0) scale = 100;
  // The resolution applications are told: 600 dpi at scale 50 gives 300. fillGdiInfo copies it, so
  // it is set before that call.
  pdev->logicalResolution = static_cast<DWORD>(pdev_Dpi(pdev) * scale / 100);
  pdev->faxModel = ddd_GetModelClass(&pdev->database->model) == 2;
  {
    // The version reported to applications through their escapes.
    const DWORD v = job_GetStreamVersion(pdev);
    // The stream version is passed on only from 0x3000000 to 0x3010000 and with setting 1332
    // switched on. Otherwise, for example with 0x3020000, the reported version is 0x3000000.
    const DWORD version = v >= 0x3000000 && v <= 0x3010000 && pdev_GetSettingLong(pdev, 1332) != 0 ? v : 0x3000000;
    if (ddd_GetKeyValue(&pdev->database->model, 5, 1, 0) == 255) return fail();
    const WORD colourType = ddd_GetColorType(pdev->database);
    appesc_Init(&pdev->appEscape, version, static_cast<DWORD>(pdev_GetSettingLong(pdev, 4103)), colourType == 2);
  }
  // fillGdiInfo runs first, so if it fails no palette exists yet; the null test covers that case
  // as well as a failed palette creation.
  if (!fillGdiInfo(pdev, gdiSize, gdiInfo) || !fillDevInfo(pdev, devSize, devInfo)) {
    if (pdev->palette != nullptr) EngDeletePalette(pdev->palette);
    return fail();
  }
  // The caller's array is given null handles instead of being left as it came; a null array ends
  // the loop before its first pass.
  for (ULONG i = 0; patterns != nullptr && i < patternCount; ++i) patterns[i] = nullptr;
  LPWSTR base = nullptr;
  pdev->registryBase = static_cast<WCHAR*>(HeapAlloc(pdev->heap, HEAP_ZERO_MEMORY, JST_REGISTRY_BASE_CHARS * 2));
  if (pdev->registryBase == nullptr) {
    if (pdev->palette != nullptr) EngDeletePalette(pdev->palette);
    return fail();
  }
  // The base used when the model names no path, or one that is empty or too long. It already ends
  // with the backslash the store needs.
  lstrcpynW(pdev->registryBase, u"Software\\Marrow Quillon\\MQ KVN Printer Driver\\", JST_REGISTRY_BASE_CHARS);
  if (ddd_GetRegistryPath(&pdev->database->model, 0, &base) == DDD_OK && base != nullptr) {
    // The store keys its records below the base: it ends with a backslash.
    const int n = lstrlenW(base);
    // Leaves room for the path, a backslash and the terminator. With a limit of 100, the longest
    // path accepted is 98 characters, the added backslash goes to index 98 and the zero to index
    // 99.
    if (n > 0 && n + 1 < JST_REGISTRY_BASE_CHARS) {
      lstrcpynW(pdev->registryBase, base, JST_REGISTRY_BASE_CHARS);
      if (base[n - 1] != u'\\') pdev->registryBase[n] = u'\\', pdev->registryBase[n + 1] = 0;
    }
    // The path is released whether or not it was taken, because registryBase holds a copy.
    GlobalFree(base);
  }
  return pdev;
}

// For entry points that receive a PDEV handle: a handle that fails the test sets the last error,
// so the callers only need to skip their work on null.
DrvPDEV* checked(DHPDEV dhpdev) {
  if (!pdev_IsValid(dhpdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return reinterpret_cast<DrvPDEV*>(dhpdev);
}

// The same for entry points that receive a surface; a null surface counts as invalid too.
DrvPDEV* checkedSurface(SURFOBJ* so) {
  DrvPDEV* p = pdev_FromSurface(so);
  if (p == nullptr) SetLastError(ERROR_INVALID_PARAMETER);
  return p;
}

}  // namespace

// ---- Helpers ----------------------------------------------------------------------

BOOL pdev_IsValid(const void* p) {
  // Looks at both ends of the record, so a non-null pointer must lead to at least DRV_PDEV_SIZE
  // readable bytes. It sets no last error, which is left to the checking helpers.
  if (p == nullptr) return FALSE;
  const auto* pdev = static_cast<const DrvPDEV*>(p);
  return pdev->signature == DRV_PDEV_SIGNATURE && endSignature(p) == DRV_PDEV_SIGNATURE;
}

DrvPDEV* pdev_FromSurface(SURFOBJ* so) {
  if (so == nullptr || !pdev_IsValid(so->dhpdev)) return nullptr;
  return reinterpret_cast<DrvPDEV*>(so->dhpdev);
}

// A failed lookup and a non-numeric type both give 0, so the caller cannot tell a missing setting
// from a stored zero. Where zero makes no sense, callers put in their own default, as pdev_Dpi
// does with 600 and the scale with 100.
LONG pdev_GetSettingLong(DrvPDEV* pdev, WORD ddmid) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot slot = 0;
  const WORD st = dm_GetValue(ddmid, &pdev->settings, pdev->deviceSettings, &type, &size, &slot);
  if (st != DM_ST_OK) return 0;
  // For type 6 the slot holds the address of a text, as pdev_GetSettingText shows, so it must not
  // be turned into a number.
  if (type == 6 || type == 9) return 0;
  return dm_ValueToInt(type, &slot);
}

// Returns the number of characters without the terminator, or -1 for a bad buffer, a failed lookup
// or a setting that is not text. With a usable buffer the output is a terminated string even on
// failure.
INT pdev_GetSettingText(DrvPDEV* pdev, WORD ddmid, WCHAR* out, INT capacity) {
  if (out == nullptr || capacity < 1) return -1;
  out[0] = 0;
  WORD type = 0;
  INT size = 0;
  DmValueSlot slot = 0;
  if (dm_GetValue(ddmid, &pdev->settings, pdev->deviceSettings, &type, &size, &slot) != DM_ST_OK || type != 6)
    return -1;
  // The text lies in the record; its size bounds the copy whatever ends it.
  const auto* text = reinterpret_cast<const WCHAR*>(static_cast<ULONG_PTR>(slot));
  INT n = 0;
  // The size is in bytes and the capacity in characters, one of which is kept for the terminator:
  // 20 bytes of text and a capacity of 8 give 7 characters.
  const INT room = size / 2 < capacity - 1 ? size / 2 : capacity - 1;
  while (n < room && text[n] != 0) {
    out[n] = text[n];
    ++n;
  }
  out[n] = 0;
  return n;
}

// The result is positive in every case, which the callers that multiply and divide by it rely on.
LONG pdev_Dpi(DrvPDEV* pdev) {
  const LONG dpi = pdev_GetSettingLong(pdev, 20);
  return dpi > 0 ? dpi : 600;
}

// Keeps only the low 16 bits, so a stored 40000 comes back as -25536. Settings with larger values
// need pdev_GetSettingLong.
SHORT pdev_GetSetting(DrvPDEV* pdev, WORD ddmid) { return static_cast<SHORT>(pdev_GetSettingLong(pdev, ddmid)); }

// ---- Exports ---------------------------------------------------------------------------

extern "C" {

TAVO_EXPORT BOOL WINAPI DllMain(HMODULE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) sys_AttachModule(module, nullptr);
  if (reason == DLL_PROCESS_DETACH) sys_DetachModule();
  return TRUE;
}

TAVO_EXPORT DHPDEV DrvEnablePDEV(DEVMODEW* dm, LPWSTR, ULONG patternCount, HSURF* patterns, ULONG gdiSize,
                                 ULONG* gdiInfo, ULONG devSize, DEVINFO* devInfo, HDEV hdev, LPWSTR deviceName,
                                 HANDLE printer) {
  // Runs before the first trace call, so a changed trace configuration applies to this PDEV from
  // its start.
  trc_ReloadConfig();
  trc_In(u"DrvEnablePDEV");
  DrvPDEV* p = enablePdev(dm, patternCount, patterns, gdiSize, gdiInfo, devSize, devInfo, hdev, deviceName, printer);
  // The format takes 32 bits, so on a 64-bit system the trace shows the low half of the pointer.
  trc_Out(u"DrvEnablePDEV RetValue = 0x%08X", static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(p)));
  return reinterpret_cast<DHPDEV>(p);
}

TAVO_EXPORT void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  trc_In(u"DrvCompletePDEV");
  // DrvEnableSurface associates the surface with this handle, so the one given here replaces the
  // one stored at creation.
  if (DrvPDEV* p = checked(dhpdev)) p->engineDevice = hdev;
  trc_Out(u"DrvCompletePDEV");
}

// Carries a running document from the old PDEV to the one GDI made for the new DEVMODE. Pointers
// move rather than being shared: each is stored in the new record and cleared in the old, because
// the old PDEV is later disabled and would release them. Without a started document or arrived
// settings, only the page-start settings and one private field are copied.
TAVO_EXPORT BOOL DrvResetPDEV(DHPDEV oldPdev, DHPDEV newPdev) {
  trc_In(u"DrvResetPDEV");
  DrvPDEV* o = checked(oldPdev);
  DrvPDEV* n = o ? checked(newPdev) : nullptr;
  BOOL ok = o != nullptr && n != nullptr;
  if (ok && ((o->ddiFlags & DDI_STARTDOC) || o->settingsArrived)) {
    // The job moves into the new record; only it frees the job from now on.
    n->layout = o->layout;
    n->pageSetup = o->pageSetup;
    n->sheet = o->sheet;
    n->channel = o->channel;
    n->jobInfo = o->jobInfo;
    n->attrFilter = o->attrFilter;
    n->jobWord = o->jobWord;
    // The queued images and the colour context belong to the job too.
    iq_End(n);
    // The new record's own context is released before the pointer is replaced by the job's, or
    // nothing would refer to it any more.
    clr_Destroy(n);
    n->imageQueue = o->imageQueue;
    n->colourContext = o->colourContext;
    n->imageConversion = o->imageConversion;
    o->imageQueue = nullptr;
    o->colourContext = nullptr;
    o->imageConversion = nullptr;
    n->jobId = o->jobId;
    n->jobWords[0] = o->jobWords[0];
    n->jobWords[1] = o->jobWords[1];
    // Replaces the escape state that enablePdev set up for the new record with the one the job has
    // been using.
    n->appEscape = o->appEscape;
    if (o->faxModel) fax_KeepSettings(&n->settings, &o->settings);
    esc_MoveJobRecords(o, n);
    fax_MoveState(o, n);
    // DrvDisablePDEV closes any channel it finds, so a pointer left here would end the job under
    // the new PDEV.
    o->channel = nullptr;
    o->jobInfo = nullptr;
    o->attrFilter = nullptr;
    o->jobWord = nullptr;
    job_MoveJobHeaders(o, n);
    if (n->attrFilter != nullptr) n->attrFilter->channel = n->channel;
    // Both flags have to be set: the job has begun and its first page has been reached. With only
    // one of them the other branch applies.
    if ((o->sheet.jobFlags & (JOB_BEGUN | JOB_FIRST_PAGE)) == (JOB_BEGUN | JOB_FIRST_PAGE)) {
      // The job keeps its settings; only the paper and tray of the new DC count.
      const DEVMODEW fresh = n->settings.pub;
      // The new record's public part was saved just above, since this copy overwrites it and the
      // paper fields are then restored from that copy.
      std::memcpy(&n->settings, &o->settings, sizeof n->settings);
      n->settings.pub.dmOrientation = fresh.dmOrientation;
      n->settings.pub.dmPaperSize = fresh.dmPaperSize;
      n->settings.pub.dmPaperLength = fresh.dmPaperLength;
      n->settings.pub.dmPaperWidth = fresh.dmPaperWidth;
      n->settings.pub.dmDefaultSource = fresh.dmDefaultSource;
      std::memcpy(n->settings.pub.dmFormName, fresh.dmFormName, sizeof fresh.dmFormName);
      // customPaper came over with the layout. When it is set the new record keeps its own output
      // paper, otherwise the old one's is carried on.
      if (!n->layout.customPaper) pdev_CopyPaper(n, o->outputPaper, &n->outputPaper);
    } else {
      // Before the first page the new DEVMODE still counts, so only the extension part is taken
      // from the old record.
      std::memcpy(&n->settings.ext, &o->settings.ext, sizeof n->settings.ext);
    }
    // DDI_RESET_IN_DOC tells the next DrvStartDoc to continue this job instead of beginning
    // another. DDI_PAGE_STARTED is not carried over, so the next DrvStartPage does its full work.
    n->ddiFlags = (o->ddiFlags & (DDI_STARTDOC | DDI_FINISH_AT_ENDDOC)) | DDI_RESET_IN_DOC;
    // An aborted job or an open page fails the reset, but the job has already moved by now, so the
    // new record owns it even when FALSE is returned.
    if ((n->sheet.jobFlags & JOB_ABORTED) || (n->sheet.jobFlags & JOB_PAGE_OPEN)) ok = FALSE;
    else n->sheet.jobFlags |= JOB_REREAD_PAPER;
  }
  // Depends only on both handles being valid, so it also runs when no job was moved or the reset
  // has failed.
  if (o != nullptr && n != nullptr) {
    std::memcpy(&n->settingsAtPageStart, &o->settingsAtPageStart, sizeof n->settingsAtPageStart);
    std::memcpy(n->settings.priv.i329, o->settings.priv.i329, sizeof n->settings.priv.i329);
  }
  trc_Out(u"DrvResetPDEV RetValue = %d", ok);
  return ok;
}

// The channel and the job go first, then what hangs on the record, then the record with its heap,
// and last the library. Each release reads the record, so none may come after pdevFree.
TAVO_EXPORT void DrvDisablePDEV(DHPDEV dhpdev) {
  trc_In(u"DrvDisablePDEV");
  if (DrvPDEV* p = checked(dhpdev)) {
    if (p->channel != nullptr) dcmp_Close(p->channel);
    job_Cleanup(p);
    clip_Free(p);
    clr_Destroy(p);
    glyphcache_Free(p);
    if (p->palette != nullptr) EngDeletePalette(p->palette);
    pdevFree(p);
    unloadSettings();
  }
  trc_Out(u"DrvDisablePDEV");
}

// The surface covers the whole document paper, not just the printable part, in dots at the current
// resolution. Drawing calls find their way back to the PDEV from the surface through
// pdev_FromSurface.
TAVO_EXPORT HSURF DrvEnableSurface(DHPDEV dhpdev) {
  trc_In(u"DrvEnableSurface");
  HSURF s = nullptr;
  if (DrvPDEV* p = checked(dhpdev)) {
    const LONG dpi = pdev_Dpi(p);
    const PdevPaperInfo& d = p->documentPaper;
    const SIZEL size = {units_ToDots(d.right - d.left, dpi), units_ToDots(d.bottom - d.top, dpi)};
    s = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(p), size, BMF_24BPP);
    if (s != nullptr) {
      EngAssociateSurface(s, p->engineDevice, 0x24EB);  // a failed association still gives the surface
      // Remembered so that DrvDisableSurface can delete it.
      p->surface = s;
    }
  }
  trc_Out(u"DrvEnableSurface RetValue = 0x%08X", static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(s)));
  return s;
}

TAVO_EXPORT void DrvDisableSurface(DHPDEV dhpdev) {
  trc_In(u"DrvDisableSurface");
  if (pdev_IsValid(dhpdev)) {
    auto* p = reinterpret_cast<DrvPDEV*>(dhpdev);
    // A job still open when its surface goes is closed here, channel first, in the order
    // DrvDisablePDEV also uses.
    if (p->channel != nullptr) dcmp_Close(p->channel);
    job_Cleanup(p);
    if (p->surface != nullptr) EngDeleteSurface(p->surface);
    // Cleared so that a second call does not delete the same handle again.
    p->surface = nullptr;
  }
  trc_Out(u"DrvDisableSurface");
}

// Begins a new job, or continues the present one when the PDEV has just replaced another in
// mid-document. For a new job, what remains of the previous one is cleared away before the
// settings are loaded.
TAVO_EXPORT BOOL DrvStartDoc(SURFOBJ* so, LPWSTR documentName, DWORD jobId) {
  trc_In(u"DrvStartDoc");
  BOOL ok = FALSE;
  if (DrvPDEV* p = checkedSurface(so)) {
    // Set before anything can fail; DrvResetPDEV uses it to see that there is a job to move.
    p->ddiFlags |= DDI_STARTDOC;
    if (p->ddiFlags & DDI_RESET_IN_DOC) {
      // The job goes on, with the colour context it brought along.
      ok = TRUE;
    } else {
      // The colour settings are the new document's.
      clr_Destroy(p);
      p->ddiFlags &= ~DDI_DOC_FAILED;
      // A job left over from an earlier document goes first.
      if (p->channel != nullptr) dcmp_Close(p->channel);
      job_Cleanup(p);
      // The results are combined with |=, so every step is tried even after a failure and any
      // nonzero result marks the document as failed.
      INT r = job_LoadSettings(p, p->printer);
      r |= job_Begin(p, documentName, nullptr);
      r |= job_SetJobId(p, jobId);
      p->ddiFlags &= ~(DDI_FINISH_AT_ENDDOC | DDI_PAGE_STARTED);
      // A channel without a printer cannot be opened and counts as a failure: 0 | -1 stays
      // nonzero.
      r |= p->channel != nullptr && p->channel->printer != nullptr ? dcmp_Open(p) : -1;
      // From here DrvStartPage refuses each page and a normal DrvEndDoc reports failure, until the
      // next new document clears the flag.
      if (r != 0) p->ddiFlags |= DDI_DOC_FAILED;
      ok = r == 0;
    }
  }
  trc_Out(u"DrvStartDoc RetValue = %d", ok);
  return ok;
}

TAVO_EXPORT BOOL DrvStartPage(SURFOBJ* so) {
  trc_In(u"DrvStartPage");
  BOOL ok = FALSE;
  if (DrvPDEV* p = checkedSurface(so)) {
    if (p->ddiFlags & DDI_DOC_FAILED) {
      ok = FALSE;
    } else if (p->ddiFlags & DDI_PAGE_STARTED) {
      // A repeated call before DrvSendPage is accepted and changes nothing, so the page is not
      // begun twice.
      ok = TRUE;
    } else {
      // Only a zero result marks the job for finishing in DrvEndDoc. The page counts as started
      // either way.
      if (!job_PageBegun(p)) p->ddiFlags |= DDI_FINISH_AT_ENDDOC;
      p->ddiFlags |= DDI_PAGE_STARTED;
      // The mid-document state ends with the first page after the reset; a later DrvStartDoc then
      // begins a new job.
      p->ddiFlags &= ~DDI_RESET_IN_DOC;
      clip_Reset(p);
      ok = TRUE;
    }
  }
  trc_Out(u"DrvStartPage RetValue = %d", ok);
  return ok;
}

TAVO_EXPORT BOOL DrvSendPage(SURFOBJ* so) {
  trc_In(u"DrvSendPage");
  BOOL ok = FALSE;
  if (DrvPDEV* p = checkedSurface(so)) {
    // Both run: the page ends even when its queued images could not be drawn.
    const INT flushed = iq_Flush(p, TRUE);
    // page_End stands on the left of the &&, so it is called whatever the flush returned. Swapping
    // the operands would leave the page open after a failed flush.
    ok = page_End(p) == 0 && flushed == 0;
    p->ddiFlags &= ~DDI_PAGE_STARTED;
  }
  trc_Out(u"DrvSendPage RetValue = %d", ok);
  return ok;
}

// A normal end finishes the job and cleans up. An abort does neither and returns TRUE; a channel
// that remains is closed by the next new document or when the surface or PDEV is disabled.
TAVO_EXPORT BOOL DrvEndDoc(SURFOBJ* so, FLONG flags) {
  trc_In(u"DrvEndDoc");
  BOOL ok = FALSE;
  if (DrvPDEV* p = checkedSurface(so)) {
    ok = TRUE;
    if (flags != ED_ABORTDOC) {
      // The spooler learns of a job that could not be finished.
      if (p->ddiFlags & DDI_FINISH_AT_ENDDOC) {
        // The job's end has to be written before the channel closes. A failure of the first does
        // not keep the second from running.
        if (job_End(p) != 0) ok = FALSE;
        if (dcmp_Close(p->channel) != 0) ok = FALSE;
      }
      job_Cleanup(p);
      if (p->ddiFlags & DDI_DOC_FAILED) ok = FALSE;
    }
    // DDI_DOC_FAILED is left standing, and only DrvStartDoc clears it.
    p->ddiFlags &= ~(DDI_STARTDOC | DDI_FINISH_AT_ENDDOC | DDI_RESET_IN_DOC);
  }
  trc_Out(u"DrvEndDoc RetValue = %d", ok);
  return ok;
}

TAVO_EXPORT BOOL DrvBitBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* rect,
                           POINTL* srcPoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4) {
  trc_In(u"DrvBitBlt");
  BOOL ok = FALSE;
  if (dst == nullptr || rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
  } else {
    // A plain blit does not scale, so the source rectangle is given the destination's size; where
    // the source begins is told by srcPoint. The copy keeps the two rectangles separate for
    // blt_Render.
    RECTL srcRect = *rect;
    ok = blt_Render(dst, src, mask, clip, xlate, rect, &srcRect, srcPoint, maskPoint, brush, brushOrigin, rop4,
                    BLT_BITBLT, nullptr, 0);
  }
  trc_Out(u"DrvBitBlt RetValue = %d", ok);
  return ok;
}

// The colour adjustment and the halftone origin are not used here. There is no brush, and 0xCCCC
// is a plain source copy for both the foreground and background halves of the ROP4.
TAVO_EXPORT BOOL DrvStretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                               COLORADJUSTMENT*, POINTL*, RECTL* dstRect, RECTL* srcRect, POINTL* maskPoint, ULONG mode) {
  trc_In(u"DrvStretchBlt");
  BOOL ok = FALSE;
  if (dst == nullptr || srcRect == nullptr || dstRect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
  } else {
    POINTL srcPoint = {srcRect->left, srcRect->top};
    ok = blt_Render(dst, src, mask, clip, xlate, dstRect, srcRect, &srcPoint, maskPoint, nullptr, nullptr, 0xCCCC,
                    BLT_STRETCHBLT, nullptr, mode);
  }
  trc_Out(u"DrvStretchBlt RetValue = %d", ok);
  return ok;
}

TAVO_EXPORT BOOL DrvStretchBltROP(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                                  COLORADJUSTMENT* colorAdjustment, POINTL* halftoneOrigin, RECTL* dstRect, RECTL* srcRect,
                                  POINTL* maskPoint, ULONG mode, BRUSHOBJ* brush, ROP4 rop4) {
  trc_In(u"DrvStretchBltROP");
  BOOL ok = FALSE;
  if (dst == nullptr || srcRect == nullptr || dstRect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
  } else {
    POINTL srcPoint = {srcRect->left, srcRect->top};
    // Unlike DrvStretchBlt this passes the caller's brush, raster operation and colour adjustment;
    // the halftone origin takes the place of the brush origin.
    ok = blt_Render(dst, src, mask, clip, xlate, dstRect, srcRect, &srcPoint, maskPoint, brush, halftoneOrigin, rop4,
                    BLT_STRETCHBLTROP, colorAdjustment, mode);
  }
  trc_Out(u"DrvStretchBltROP RetValue = %d", ok);
  return ok;
}

TAVO_EXPORT BOOL DrvCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* rect,
                             POINTL* srcPoint) {
  trc_In(u"DrvCopyBits");
  BOOL ok = FALSE;
  if (dst == nullptr || src == nullptr || rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
  } else if (src->iType != STYPE_BITMAP) {
    // A source that is not a bitmap has no bits to read here, so the destination rectangle is
    // erased with all bits set and that result is returned.
    ok = EngEraseSurface(dst, rect, 0xFFFFFFFFu);
  } else if (dst->iType != STYPE_DEVICE) {
    SetLastError(ERROR_INVALID_PARAMETER);
  } else {
    RECTL srcRect = *rect;
    ok = blt_Render(dst, src, nullptr, clip, xlate, rect, &srcRect, srcPoint, nullptr, nullptr, nullptr, 0xCCCC,
                    BLT_COPYBITS, nullptr, 0);
  }
  trc_Out(u"DrvCopyBits RetValue = %d", ok);
  return ok;
}

TAVO_EXPORT BOOL DrvStrokePath(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                               POINTL* brushOrigin, LINEATTRS* line, ULONG mix) {
  trc_In(u"DrvStrokePath");
  BOOL ok = FALSE;
  // Geometric lines have their width in world units and need the transform to become dots, so a
  // null one is refused for them; a cosmetic line may come without it.
  if (so == nullptr || path == nullptr || line == nullptr || ((line->fl & LA_GEOMETRIC) && xform == nullptr))
    SetLastError(ERROR_INVALID_PARAMETER);
  else
    ok = path_Render(so, path, clip, xform, brush, line, nullptr, brushOrigin, mix, 0, PATH_STROKE);
  trc_Out(u"DrvStrokePath RetValue = %d", ok);
  return ok;
}
// Filling needs neither a transform nor line attributes, so those go to path_Render as null.
TAVO_EXPORT BOOL DrvFillPath(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin,
                             ULONG mix, FLONG options) {
  trc_In(u"DrvFillPath");
  BOOL ok = FALSE;
  if (so == nullptr || path == nullptr)
    SetLastError(ERROR_INVALID_PARAMETER);
  else
    ok = path_Render(so, path, clip, nullptr, nullptr, nullptr, brush, brushOrigin, mix, options, PATH_FILL);
  trc_Out(u"DrvFillPath RetValue = %d", ok);
  return ok;
}
// Stroke and fill go to path_Render as one operation with separate brushes, under the same rule
// for geometric lines as DrvStrokePath.
TAVO_EXPORT BOOL DrvStrokeAndFillPath(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                                      BRUSHOBJ* strokeBrush, LINEATTRS* line, BRUSHOBJ* fillBrush,
                                      POINTL* brushOrigin, ULONG mix, FLONG options) {
  trc_In(u"DrvStrokeAndFillPath");
  BOOL ok = FALSE;
  if (so == nullptr || path == nullptr || line == nullptr || ((line->fl & LA_GEOMETRIC) && xform == nullptr))
    SetLastError(ERROR_INVALID_PARAMETER);
  else
    ok = path_Render(so, path, clip, xform, strokeBrush, line, fillBrush, brushOrigin, mix, options,
                     PATH_STROKE_AND_FILL);
  trc_Out(u"DrvStrokeAndFillPath RetValue = %d", ok);
  return ok;
}
TAVO_EXPORT BOOL DrvRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate,
                                 ULONG hatch) {
  trc_In(u"DrvRealizeBrush");
  const BOOL ok = brush_Realize(brush, target, pattern, mask, xlate, hatch);
  trc_Out(u"DrvRealizeBrush RetValue = %d", ok);
  return ok;
}
// Escapes are served by the escape unit.
TAVO_EXPORT ULONG DrvEscape(SURFOBJ* so, ULONG code, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  trc_In(u"DrvEscape");
  // The support query needs no PDEV (the application escapes' answer is the
  // PDEV's escape mode); every other code checks its own.
  void* p = pdev_FromSurface(so);
  const INT r = ddi_Escape(p, code, inSize, in, outSize, out);
  trc_Out(u"DrvEscape RetValue = %ld", r);
  // A negative answer keeps its bits in the unsigned return type: -1 becomes 0xFFFFFFFF.
  return static_cast<ULONG>(r);
}

// Answers a single query. A caller may first pass no buffer: it gets the needed size of 4, FALSE
// and ERROR_INSUFFICIENT_BUFFER, and then calls again with room for the DWORD.
TAVO_EXPORT BOOL DrvQueryDriverInfo(DWORD query, PVOID buffer, DWORD size, PDWORD needed) {
  trc_In(u"DrvQueryDriverInfo");
  BOOL ok = FALSE;
  if (query == DRVQUERY_USERMODE) {
    if (needed != nullptr) *needed = 4;
    if (buffer != nullptr && size >= 4) {
      *static_cast<DWORD*>(buffer) = 1;
      ok = TRUE;
    } else {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
    }
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
  }
  trc_Out(u"DrvQueryDriverInfo RetValue = %d", ok);
  return ok;
}

}  // extern "C"

namespace {

// The entry points have different signatures and the table has one pointer type, so each is cast
// by way of void*. GDI picks the right signature from the index beside it, so a wrong index would
// make it call with the wrong arguments.
template <typename F>
PFN pfn(F f) {
  return reinterpret_cast<PFN>(reinterpret_cast<void*>(f));
}

// The number of entries also appears in DrvEnableDriver as the count given to GDI, so adding or
// removing one means changing both. A shorter list would leave zeroed entries at the end without
// any compiler error.
const DRVFN kFunctionTable[25] = {
    {INDEX_DrvEnablePDEV, pfn(&DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, pfn(&DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, pfn(&DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, pfn(&DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, pfn(&DrvEnableSurface)},
    {INDEX_DrvDisableSurface, pfn(&DrvDisableSurface)},
    {INDEX_DrvBitBlt, pfn(&DrvBitBlt)},
    {INDEX_DrvStretchBlt, pfn(&DrvStretchBlt)},
    {INDEX_DrvCopyBits, pfn(&DrvCopyBits)},
    {INDEX_DrvTextOut, pfn(&DrvTextOut)},
    {INDEX_DrvQueryFont, pfn(&DrvQueryFont)},
    {INDEX_DrvQueryFontTree, pfn(&DrvQueryFontTree)},
    {INDEX_DrvQueryFontData, pfn(&DrvQueryFontData)},
    {INDEX_DrvQueryAdvanceWidths, pfn(&DrvQueryAdvanceWidths)},
    {INDEX_DrvSendPage, pfn(&DrvSendPage)},
    {INDEX_DrvStrokePath, pfn(&DrvStrokePath)},
    {INDEX_DrvFillPath, pfn(&DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, pfn(&DrvStrokeAndFillPath)},
    {INDEX_DrvRealizeBrush, pfn(&DrvRealizeBrush)},
    {INDEX_DrvStartPage, pfn(&DrvStartPage)},
    {INDEX_DrvStartDoc, pfn(&DrvStartDoc)},
    {INDEX_DrvEscape, pfn(&DrvEscape)},
    {INDEX_DrvEndDoc, pfn(&DrvEndDoc)},
    {INDEX_DrvGetGlyphMode, pfn(&DrvGetGlyphMode)},
    {INDEX_DrvStretchBltROP, pfn(&DrvStretchBltROP)},
};

}  // namespace

extern "C" {

// The first DDI call: it hands GDI the function table through which the other entry points are
// reached, and sets up what all PDEVs share. An engine below the required version, a short record
// or a null one is refused before anything is written.
TAVO_EXPORT BOOL DrvEnableDriver(ULONG engineVersion, ULONG size, DRVENABLEDATA* data) {
  trc_In(u"DrvEnableDriver");
  BOOL ok = FALSE;
  if (engineVersion < DDI_DRIVER_VERSION_NT5 || size < sizeof(DRVENABLEDATA) || data == nullptr) {
    SetLastError(ERROR_BAD_DRIVER_LEVEL);
  } else {
    data->iDriverVersion = DDI_DRIVER_VERSION_NT5;
    data->c = 25;
    // Only the address is handed over, so the table has to outlive the call, which its static
    // storage ensures. The cast is there because the DDI field is not const.
    data->pdrvfn = const_cast<DRVFN*>(kFunctionTable);
    // Enabling again without a disable in between must not initialise a section that may be in
    // use.
    if (!gPdevLockReady) {
      InitializeCriticalSection(&gPdevLock);
      gPdevLockReady = true;
    }
    dfont_InitGlyphSet();
    ok = TRUE;
  }
  trc_Out(u"DrvEnableDriver RetValue = %d", ok);
  return ok;
}

// Undoes DrvEnableDriver. No thread may still be inside a LockGuard scope, since the section is
// deleted here and the cleared flag would make the guard skip its leave.
TAVO_EXPORT void DrvDisableDriver() {
  trc_In(u"DrvDisableDriver");
  dfont_FreeGlyphSet();
  if (gPdevLockReady) {
    DeleteCriticalSection(&gPdevLock);
    gPdevLockReady = false;
  }
  sys_DetachModule();
  trc_Out(u"DrvDisableDriver");
}

}  // extern "C"
