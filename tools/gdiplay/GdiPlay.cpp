#include "tools/gdiplay/GdiPlay.h"

#include <memory>

#include "driver/common/ddd_Access.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Defaults.h"
#include "platform/winerror.h"
#include "platform/winload.h"
#include "platform/winspool.h"

namespace {

using EnableDriverFn = BOOL (*)(ULONG, ULONG, DRVENABLEDATA*);
using DisableDriverFn = void (*)();
using EnablePdevFn = DHPDEV (*)(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*, HDEV, LPWSTR,
                                HANDLE);
using CompletePdevFn = void (*)(DHPDEV, HDEV);
using DisablePdevFn = void (*)(DHPDEV);
using EnableSurfaceFn = HSURF (*)(DHPDEV);
using DisableSurfaceFn = void (*)(DHPDEV);
using StartDocFn = BOOL (*)(SURFOBJ*, LPWSTR, DWORD);
using SurfaceFn = BOOL (*)(SURFOBJ*);
using EndDocFn = BOOL (*)(SURFOBJ*, FLONG);
using ResetPdevFn = BOOL (*)(DHPDEV, DHPDEV);
using BitBltFn = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*,
                          POINTL*, ROP4);

constexpr ROP4 kPatCopy = 0xF0F0;

}  // namespace

bool GdiPlay_MakeDevmode(const char16_t* printerName, const GdiSettings& settings, DrvDevmode* devmode,
                         std::string* error) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName, &printer, nullptr)) {
    *error = "no such printer";
    return false;
  }
  HMODULE settingsModule = LoadLibraryA("tavojdm.dll");
  bool ok = settingsModule != nullptr && dm_LoadSettingsDll(settingsModule);
  DddDatabase* db = ok ? ddd_Open(printer) : nullptr;
  auto pd = std::make_unique<DrvPrinterData>();
  if (db == nullptr) {
    *error = ok ? "the printer's database does not open" : "the settings library does not load";
    ok = false;
  } else if (!item_SetAllDefaults(db, devmode, pd.get(), printerName)) {
    *error = "the database's defaults cannot be set";
    ok = false;
  }
  // The resolution as an application's DEVMODE carries it.
  GdiSettings all = {{20, 600}, {21, 600}};
  all.insert(all.end(), settings.begin(), settings.end());
  for (const auto& [id, value] : all) {
    if (!ok) break;
    WORD type = 0;
    INT size = 0;
    DmValueSlot current = 0;
    const LONG v = value;
    if (dm_GetValue(id, devmode, pd.get(), &type, &size, &current) != DM_ST_OK ||
        !item_SetValue(id, devmode, pd.get(), size, type, &v)) {
      *error = "setting " + std::to_string(id) + " refused";
      ok = false;
    }
  }
  if (db != nullptr) ddd_Close(db);
  if (settingsModule != nullptr) {
    dm_UnloadSettingsDll();
    FreeLibrary(settingsModule);
  }
  ClosePrinter(printer);
  return ok;
}

GdiDriver::~GdiDriver() { Unload(); }

bool GdiDriver::Load(std::string* error) {
  module_ = LoadLibraryA("tavoim.dll");
  if (module_ == nullptr) {
    *error = "tavoim.dll does not load";
    return false;
  }
  auto enable = tavo_proc<EnableDriverFn>(module_, "DrvEnableDriver");
  if (enable == nullptr || !enable(DDI_DRIVER_VERSION_NT5, sizeof data_, &data_)) {
    *error = "DrvEnableDriver failed";
    FreeLibrary(module_);
    module_ = nullptr;
    return false;
  }
  enabled_ = true;
  return true;
}

void GdiDriver::Unload() {
  if (module_ == nullptr) return;
  if (enabled_) {
    if (auto disable = tavo_proc<DisableDriverFn>(module_, "DrvDisableDriver")) disable();
  }
  enabled_ = false;
  FreeLibrary(module_);
  module_ = nullptr;
}

PFN GdiDriver::Entry(ULONG index) const {
  for (ULONG i = 0; i < data_.c; ++i)
    if (data_.pdrvfn[i].iFunc == index) return data_.pdrvfn[i].pfn;
  return nullptr;
}

void GdiDriver::Play(const char16_t* printerName, const DrvDevmode* devmode, const GdiDocument& doc,
                     GdiPlayResult* r) const {
  r->ok = true;
  auto note = [r](const std::string& name, long answer, bool good) {
    r->calls.push_back(name + " " + std::to_string(answer));
    if (!good && r->ok) {
      r->ok = false;
      r->error = name + " failed";
    }
  };
  auto enablePdev = EntryAs<EnablePdevFn>(INDEX_DrvEnablePDEV);
  auto completePdev = EntryAs<CompletePdevFn>(INDEX_DrvCompletePDEV);
  auto disablePdev = EntryAs<DisablePdevFn>(INDEX_DrvDisablePDEV);
  auto enableSurface = EntryAs<EnableSurfaceFn>(INDEX_DrvEnableSurface);
  auto disableSurface = EntryAs<DisableSurfaceFn>(INDEX_DrvDisableSurface);
  auto startDoc = EntryAs<StartDocFn>(INDEX_DrvStartDoc);
  auto startPage = EntryAs<SurfaceFn>(INDEX_DrvStartPage);
  auto sendPage = EntryAs<SurfaceFn>(INDEX_DrvSendPage);
  auto endDoc = EntryAs<EndDocFn>(INDEX_DrvEndDoc);
  auto bitBlt = EntryAs<BitBltFn>(INDEX_DrvBitBlt);
  auto resetPdev = EntryAs<ResetPdevFn>(INDEX_DrvResetPDEV);
  if (!enablePdev || !completePdev || !disablePdev || !enableSurface || !disableSurface || !startDoc ||
      !startPage || !sendPage || !endDoc || !bitBlt) {
    r->ok = false;
    r->error = "an entry point is missing from the driver's table";
    return;
  }
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName, &printer, nullptr)) {
    r->ok = false;
    r->error = "no such printer";
    return;
  }
  // The engine's device: any handle of GDI's own.
  HDEV hdev = reinterpret_cast<HDEV>(static_cast<ULONG_PTR>(0x5EED0));
  std::u16string device(printerName);
  auto dm = devmode ? std::make_unique<DrvDevmode>(*devmode) : nullptr;
  DHPDEV pdev = enablePdev(dm ? &dm->pub : nullptr, nullptr, 0, nullptr, sizeof r->gdiInfo,
                           reinterpret_cast<ULONG*>(&r->gdiInfo), sizeof r->devInfo, &r->devInfo, hdev,
                           device.data(), printer);
  note("DrvEnablePDEV", pdev != nullptr, pdev != nullptr);
  if (pdev != nullptr) {
    completePdev(pdev, hdev);
    HSURF surface = enableSurface(pdev);
    note("DrvEnableSurface", surface != nullptr, surface != nullptr);
    SURFOBJ* so = surface ? EngLockSurface(surface) : nullptr;
    if (so != nullptr) {
      r->surfaceSize = so->sizlBitmap;
      tavo_sim_EngSurfaceInfo(surface, nullptr, &r->hooks);
      DOC_INFO_1W info{};
      std::u16string name = doc.name;
      info.pDocName = name.data();
      r->jobId = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
      BOOL b = startDoc(so, name.data(), r->jobId);
      note("DrvStartDoc", b, b);
      size_t done = 0;
      for (const GdiPage& page : doc.pages) {
        if (doc.resetAfter != 0 && done == doc.resetAfter) {
          // ResetDC: the new PDEV first, then the job moves, then the old goes.
          GDIINFO gi{};
          DEVINFO di{};
          DHPDEV fresh = enablePdev(dm ? &dm->pub : nullptr, nullptr, 0, nullptr, sizeof gi,
                                    reinterpret_cast<ULONG*>(&gi), sizeof di, &di, hdev, device.data(), printer);
          note("DrvEnablePDEV", fresh != nullptr, fresh != nullptr);
          if (fresh != nullptr) {
            b = resetPdev(pdev, fresh);
            note("DrvResetPDEV", b, b);
            completePdev(fresh, hdev);
            HSURF freshSurface = enableSurface(fresh);
            note("DrvEnableSurface", freshSurface != nullptr, freshSurface != nullptr);
            EngUnlockSurface(so);
            disableSurface(pdev);
            disablePdev(pdev);
            pdev = fresh;
            surface = freshSurface;
            so = surface ? EngLockSurface(surface) : nullptr;
            if (so == nullptr) break;
            b = startDoc(so, name.data(), r->jobId);
            note("DrvStartDoc", b, b);
          }
        }
        ++done;
        b = startPage(so);
        note("DrvStartPage", b, b);
        for (const GdiRect& rect : page.rects) {
          RECTL rl = {rect.left, rect.top, rect.right, rect.bottom};
          BRUSHOBJ brush{};
          brush.iSolidColor = DeviceColour(rect.colour);
          CLIPOBJ clip{};
          clip.iDComplexity = DC_TRIVIAL;
          clip.rclBounds = rl;
          b = bitBlt(so, nullptr, nullptr, &clip, nullptr, &rl, nullptr, nullptr, &brush, nullptr, kPatCopy);
          note("DrvBitBlt", b, b);
        }
        b = sendPage(so);
        note("DrvSendPage", b, b);
      }
      if (so != nullptr) {
        b = endDoc(so, 0);
        note("DrvEndDoc", b, b);
        EngUnlockSurface(so);
      }
      if (r->jobId != 0) EndDocPrinter(printer);
    }
    disableSurface(pdev);
    disablePdev(pdev);
  }
  ClosePrinter(printer);
}
