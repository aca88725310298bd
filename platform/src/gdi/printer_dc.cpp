// Printer contexts: the graphics driver and configuration library loaded by
// the names of the printer's driver record, the PDEV and surface enabled on
// the engine, documents and pages framed by the driver's entry points and a
// spooler job, escapes handed to DrvEscape, and the document events around
// each step when the configuration library has them.
#include "gdi/printer_dc_internal.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/winerror.h"
#include "platform/winload.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"

namespace tavo::gdi {

namespace {

using EnableDriverFn = BOOL (*)(ULONG, ULONG, DRVENABLEDATA*);
using DisableDriverFn = void (*)();
using EnablePdevFn = DHPDEV (*)(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*, HDEV, LPWSTR,
                                HANDLE);
using CompletePdevFn = void (*)(DHPDEV, HDEV);
using PdevFn = void (*)(DHPDEV);
using EnableSurfaceFn = HSURF (*)(DHPDEV);
using StartDocFn = BOOL (*)(SURFOBJ*, LPWSTR, DWORD);
using SurfaceFn = BOOL (*)(SURFOBJ*);
using EndDocFn = BOOL (*)(SURFOBJ*, FLONG);
using ResetPdevFn = BOOL (*)(DHPDEV, DHPDEV);
using EscapeFn = ULONG (*)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);

// EndDoc passes 0 instead when the document ends normally.
constexpr FLONG kEndDocAbort = 1;  // ED_ABORTDOC

// A graphics driver loaded once for every context on it: DrvEnableDriver
// at the first load, DrvDisableDriver after the last context goes.
struct LoadedDriver {
  HMODULE module = nullptr;
  // Filled in by DrvEnableDriver. Its pdrvfn table belongs to the driver, so it can be read only
  // while the module stays loaded.
  DRVENABLEDATA data{};
  // Counts the contexts that hold the driver; 0 is seen only inside AcquireDriver and
  // ReleaseDriver, under the lock, while an entry is being made or removed.
  int users = 0;
};

std::mutex& DriversLock() {
  static std::mutex m;
  return m;
}
std::map<std::u16string, LoadedDriver>& Drivers() {
  static std::map<std::u16string, LoadedDriver> d;
  return d;
}

// Folds ASCII letters only, so "c:\drv.dll" and "C:\Drv.dll" share one map key, while paths that
// differ in the case of other letters count as two drivers.
std::u16string Upper(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}

// The lock is held through loading and enabling, so two contexts created at once cannot both
// enable the same driver. The returned pointer stays valid as other drivers come and go, because
// std::map does not move its nodes.
LoadedDriver* AcquireDriver(const std::u16string& path) {
  std::lock_guard<std::mutex> hold(DriversLock());
  LoadedDriver& d = Drivers()[Upper(path)];
  if (d.users == 0) {
    d.module = LoadLibraryW(path.c_str());
    auto enable = d.module ? tavo_proc<EnableDriverFn>(d.module, "DrvEnableDriver") : nullptr;
    if (enable == nullptr || !enable(DDI_DRIVER_VERSION_NT5, sizeof d.data, &d.data)) {
      if (d.module != nullptr) FreeLibrary(d.module);
      // The entry was created by the lookup above; without this erase, a driver that failed to
      // load would stay in the map with no users.
      Drivers().erase(Upper(path));
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
  }
  ++d.users;
  return &d;
}

void ReleaseDriver(const std::u16string& path) {
  std::lock_guard<std::mutex> hold(DriversLock());
  auto it = Drivers().find(Upper(path));
  // With two contexts the count goes from 2 to 1 and the driver stays; the second release takes it
  // to 0 and goes on to unload.
  if (it == Drivers().end() || --it->second.users > 0) return;
  // DrvDisableDriver is code inside the module, so it has to run before FreeLibrary.
  if (auto disable = tavo_proc<DisableDriverFn>(it->second.module, "DrvDisableDriver")) disable();
  FreeLibrary(it->second.module);
  Drivers().erase(it);
}

// Searches the driver's table for the function index and returns the first match, or null if the
// driver does not offer it. Callers decide whether a missing entry is an error, as with
// DrvStartPage, or merely skipped, as with DrvResetPDEV.
template <typename Fn>
Fn EntryOf(const PrinterDevice* p, ULONG index) {
  for (ULONG i = 0; i < p->data.c; ++i)
    if (p->data.pdrvfn[i].iFunc == index) return reinterpret_cast<Fn>(reinterpret_cast<void*>(p->data.pdrvfn[i].pfn));
  return nullptr;
}

// Resolves a handle to its printer device. Display and memory contexts fail like dead handles,
// with ERROR_INVALID_HANDLE. The GDI lock is dropped on return, so the calls into the driver are
// serialised by the device's own calls mutex instead.
PrinterDevice* DeviceOf(HDC hdc) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = Live<Dc>(hdc, kDc);
  if (dc == nullptr || dc->printer == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return dc->printer;
}

// The devmode as the caller's bytes say: its public part and private data.
std::vector<BYTE> CopyDevmode(const DEVMODEW* dm) {
  // The size must reach at least past dmFields; anything shorter, or null, yields an empty vector,
  // which EnablePdev passes to the driver as a null devmode.
  if (dm == nullptr || dm->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) return {};
  // Private driver data follows directly after the public part: a dmSize of 220 with a
  // dmDriverExtra of 100 copies 320 bytes.
  const size_t n = size_t{dm->dmSize} + dm->dmDriverExtra;
  const auto* b = reinterpret_cast<const BYTE*>(dm);
  return std::vector<BYTE>(b, b + n);
}

// A PDEV and its surface for the settings; false when the driver refuses.
bool EnablePdev(PrinterDevice* p, std::vector<BYTE>& devmode, DHPDEV* pdev, HSURF* surface, GDIINFO* gi,
                DEVINFO* di) {
  // All four entries are needed before anything is enabled, so a driver lacking one is refused
  // with nothing to undo.
  auto enablePdev = EntryOf<EnablePdevFn>(p, INDEX_DrvEnablePDEV);
  auto completePdev = EntryOf<CompletePdevFn>(p, INDEX_DrvCompletePDEV);
  auto disablePdev = EntryOf<PdevFn>(p, INDEX_DrvDisablePDEV);
  auto enableSurface = EntryOf<EnableSurfaceFn>(p, INDEX_DrvEnableSurface);
  if (!enablePdev || !completePdev || !disablePdev || !enableSurface) return false;
  *gi = GDIINFO{};
  *di = DEVINFO{};
  DEVMODEW* dm = devmode.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(devmode.data());
  *pdev = enablePdev(dm, nullptr, 0, nullptr, sizeof *gi, reinterpret_cast<ULONG*>(gi), sizeof *di, di, p->hdev,
                     p->device.data(), p->printer);
  if (*pdev == nullptr) return false;
  // The driver must learn the engine's handle for the PDEV before it is asked for a surface.
  completePdev(*pdev, p->hdev);
  *surface = enableSurface(*pdev);
  if (*surface == nullptr) {
    // Undoes the PDEV here and leaves the caller's pointer null, so a later DisablePdev on it does
    // nothing.
    disablePdev(*pdev);
    *pdev = nullptr;
    return false;
  }
  return true;
}

// Tears down in the reverse order of EnablePdev: the surface goes first because it belongs to the
// PDEV. A null PDEV is accepted, which lets Release run on a half-built device.
void DisablePdev(PrinterDevice* p, DHPDEV pdev) {
  if (pdev == nullptr) return;
  if (auto disableSurface = EntryOf<PdevFn>(p, INDEX_DrvDisableSurface)) disableSurface(pdev);
  if (auto disablePdev = EntryOf<PdevFn>(p, INDEX_DrvDisablePDEV)) disablePdev(pdev);
}

// The driver's end of an aborted job and the spooler's: nothing of the job
// stays queued.
void AbortJob(PrinterDevice* p) {
  // Outside a document this does nothing, so Fail and PrinterDelete can call it without checking
  // first.
  if (!p->inDoc) return;
  p->Event(DOCUMENTEVENT_ABORTDOC, 0, nullptr, 0, nullptr);
  // Needs the surface still locked, so it must come before Release unlocks it.
  if (auto endDoc = EntryOf<EndDocFn>(p, INDEX_DrvEndDoc); endDoc && p->so) endDoc(p->so, kEndDocAbort);
  if (p->job != 0) AbortPrinter(p->printer);
  p->job = 0;
  p->inDoc = p->inPage = false;
}

// Frees whatever the device has acquired so far; CreateDCW also calls it before a driver is
// loaded. The order matters: the surface is unlocked before the driver disables it, and the PDEV
// is disabled through the driver's code before ReleaseDriver may unload that code.
void Release(PrinterDevice* p) {
  if (p->so != nullptr) EngUnlockSurface(p->so);
  p->so = nullptr;
  DisablePdev(p, p->pdev);
  p->pdev = nullptr;
  tavo_sim_EngSetDriver(p->hdev, nullptr);
  if (p->ui != nullptr) FreeLibrary(p->ui);
  if (p->driverLoaded) ReleaseDriver(p->driverPath);
  if (p->printer != nullptr) ClosePrinter(p->printer);
}

// The error is set after the abort because the driver and spooler calls in it may change the last
// error.
int Fail(PrinterDevice* p, DWORD error) {
  AbortJob(p);
  SetLastError(error);
  return SP_ERROR;
}

}  // namespace

namespace {
// The device whose document event this thread is running, if any.
thread_local PrinterDevice* t_inEvent = nullptr;
}  // namespace

// Without a configuration library the result is DOCUMENTEVENT_UNSUPPORTED, which callers do not
// treat as a failure. The previous device is restored afterwards, so an event that leads to an
// event on another context leaves the marker right for the outer one.
int PrinterDevice::Event(int event, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  if (documentEvent == nullptr) return DOCUMENTEVENT_UNSUPPORTED;
  PrinterDevice* outer = t_inEvent;
  t_inEvent = this;
  const int result = documentEvent(printer, hdc, event, inSize, in, outSize, out);
  t_inEvent = outer;
  return result;
}

// While a device's event runs, its calls mutex is already held by this thread, and std::mutex
// cannot be locked twice. A call coming back from the library on the same context therefore gets a
// lock object that owns nothing; other threads wait as usual.
std::unique_lock<std::mutex> LockCalls(PrinterDevice* p) {
  if (t_inEvent == p) return std::unique_lock<std::mutex>(p->calls, std::defer_lock);
  return std::unique_lock<std::mutex>(p->calls);
}

// A plain test: unlike DeviceOf, it leaves the last error alone when the answer is no.
bool IsPrinterDc(HDC hdc) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = Live<Dc>(hdc, kDc);
  return dc != nullptr && dc->printer != nullptr;
}

PrinterDevice* PrinterOf(HDC hdc) { return DeviceOf(hdc); }

BOOL PrinterDelete(HDC hdc) {
  PrinterDevice* p = DeviceOf(hdc);
  if (p == nullptr) return FALSE;
  {
    // The job is aborted and the library told while the handle still resolves, since the event
    // passes that handle to the library.
    std::lock_guard<std::mutex> calls(p->calls);
    AbortJob(p);
    p->Event(DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr);
  }
  {
    // The handle dies first: no other call reaches the device after this.
    std::lock_guard<std::mutex> hold(Lock());
    Dc* dc = Live<Dc>(hdc, kDc);
    // Looks the handle up again because the GDI lock was not held since DeviceOf; a handle that no
    // longer leads to this device must not be freed here.
    if (dc == nullptr || dc->printer != p) return FALSE;
    dc->printer = nullptr;
    FreeDcLocked(dc);
  }
  { std::lock_guard<std::mutex> calls(p->calls); }
  // Runs after the calls mutex has been let go, since the mutex is a member of the device and may
  // not be destroyed while held.
  Release(p);
  delete p;
  return TRUE;
}

int PrinterCaps(HDC hdc, int index) {
  PrinterDevice* p = DeviceOf(hdc);
  if (p == nullptr) return 0;
  // ResetDCW replaces the GDIINFO under the same mutex, so a query does not see half of the old
  // values and half of the new.
  auto calls = LockCalls(p);
  const GDIINFO& g = p->gi;
  // Negative sizes are in micrometres.
  auto mm = [](ULONG v) {
    // The unsigned field is read as signed: -215900 micrometres gives 215 mm, the fraction
    // dropped, while a plain 216 is returned as it is.
    const auto s = static_cast<LONG>(v);
    return s < 0 ? -s / 1000 : s;
  };
  switch (index) {
    case TECHNOLOGY: return DT_RASPRINTER;
    case HORZSIZE: return mm(g.ulHorzSize);
    case VERTSIZE: return mm(g.ulVertSize);
    case HORZRES: return static_cast<int>(g.ulHorzRes);
    case VERTRES: return static_cast<int>(g.ulVertRes);
    case BITSPIXEL: return static_cast<int>(g.cBitsPixel);
    case PLANES: return static_cast<int>(g.cPlanes);
    // A driver value of 0xFFFFFFFF comes out as -1, which is how GetDeviceCaps reports more
    // colours than it counts.
    case NUMCOLORS: return static_cast<int>(g.ulNumColors);
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | RC_DIBTODEV | RC_STRETCHDIB;
    case LOGPIXELSX: return static_cast<int>(g.ulLogPixelsX);
    case LOGPIXELSY: return static_cast<int>(g.ulLogPixelsY);
    case SIZEPALETTE: return 0;
    case COLORRES: return 24;
    case PHYSICALWIDTH: return g.szlPhysSize.cx;
    case PHYSICALHEIGHT: return g.szlPhysSize.cy;
    case PHYSICALOFFSETX: return g.ptlPhysOffset.x;
    case PHYSICALOFFSETY: return g.ptlPhysOffset.y;
    default: return 0;
  }
}

}  // namespace tavo::gdi

using namespace tavo::gdi;

extern "C" {

// The driver name only singles out DISPLAY; otherwise the printer is found by device name. Until
// the DC exists, failures call Release and the unique_ptr deletes the device. After that the DC
// refers to it, so failures give up the unique_ptr and let PrinterDelete do both, or the device
// would be freed twice.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const DEVMODEW* devmode) {
  if (driver != nullptr && std::u16string_view(driver) == u"DISPLAY") return CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  if (device == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_unique<PrinterDevice>();
  p->device = device;
  // The device's own address serves as the engine handle, which makes it unique among live
  // contexts.
  p->hdev = reinterpret_cast<HDEV>(p.get());
  if (!OpenPrinterW(device, &p->printer, nullptr)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  DWORD needed = 0;
  // Asks only for the size; this call is expected to fail and leave the byte count in needed.
  GetPrinterDriverW(p->printer, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> record(needed);
  if (needed == 0 || !GetPrinterDriverW(p->printer, nullptr, 3, record.data(), needed, &needed)) {
    // Saved first because the cleanup may overwrite the last error.
    const DWORD error = GetLastError();
    Release(p.get());
    SetLastError(error);
    return nullptr;
  }
  const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(record.data());
  // The strings of the record point into the record buffer, which ends with this function, so the
  // path is copied for ReleaseDriver to use later.
  p->driverPath = info->pDriverPath ? info->pDriverPath : u"";
  LoadedDriver* loaded = AcquireDriver(p->driverPath);
  if (loaded == nullptr) {
    Release(p.get());
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  p->driverLoaded = true;
  // Copies the header only; the function table it points to stays the driver's, kept loaded by
  // this context's share of the count.
  p->data = loaded->data;
  // The configuration library is optional: without one there are no events.
  if (info->pConfigFile != nullptr) {
    // A failed load of the optional library must not leave its error behind in a call that
    // succeeds.
    const DWORD error = GetLastError();
    p->ui = LoadLibraryW(info->pConfigFile);
    if (p->ui != nullptr) p->documentEvent = tavo_proc<DocumentEventFn>(p->ui, "DrvDocumentEvent");
    SetLastError(error);
  }
  // Registered before EnablePdev, so the engine can match this handle to the driver's entries
  // while the driver enables its surface.
  tavo_sim_EngSetDriver(p->hdev, &p->data);
  HDC hdc = nullptr;
  {
    std::lock_guard<std::mutex> hold(Lock());
    Dc* dc = NewDcLocked(false);
    dc->printer = p.get();
    hdc = reinterpret_cast<HDC>(dc);
  }
  // The handle has to exist before the first event, because Event passes it to the library.
  p->hdc = hdc;
  p->devmode = CopyDevmode(devmode);
  DOCEVENT_CREATEDCPRE pre{nullptr, p->device.data(),
                           p->devmode.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(p->devmode.data()), FALSE};
  DEVMODEW* replaced = nullptr;
  if (p->Event(DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof replaced, &replaced) == DOCUMENTEVENT_FAILURE) {
    static_cast<void>(p.release());  // PrinterDelete frees it
    PrinterDelete(hdc);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The library keeps ownership of its block, so the settings are copied and the pointer is kept
  // for the event after creation.
  if (replaced != nullptr) p->devmode = CopyDevmode(replaced);
  if (!EnablePdev(p.get(), p->devmode, &p->pdev, &p->surface, &p->gi, &p->di) ||
      (p->so = EngLockSurface(p->surface)) == nullptr) {
    static_cast<void>(p.release());  // PrinterDelete frees it
    PrinterDelete(hdc);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  tavo_sim_EngSurfaceInfo(p->surface, nullptr, &p->hooks);
  // The library's own block back (null when it gave none), for it to free.
  p->Event(DOCUMENTEVENT_CREATEDCPOST, sizeof replaced, &replaced, 0, nullptr);
  // From here the DC holds the device, and PrinterDelete is what frees it.
  p.release();
  return hdc;
}

// Builds the new PDEV and surface beside the old ones and switches only when the driver has
// accepted both, so a refusal leaves the context with its former settings and surface. An open
// page blocks the reset; an open document does not.
HDC ResetDCW(HDC hdc, const DEVMODEW* devmode) {
  PrinterDevice* p = DeviceOf(hdc);
  if (p == nullptr) return nullptr;
  std::lock_guard<std::mutex> calls(p->calls);
  if (p->inPage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A null devmode means the settings the context has now.
  std::vector<BYTE> fresh = devmode ? CopyDevmode(devmode) : p->devmode;
  DEVMODEW* pre = fresh.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(fresh.data());
  DEVMODEW* replaced = nullptr;
  if (p->Event(DOCUMENTEVENT_RESETDCPRE, sizeof pre, &pre, sizeof replaced, &replaced) == DOCUMENTEVENT_FAILURE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (replaced != nullptr) fresh = CopyDevmode(replaced);
  DHPDEV pdev = nullptr;
  HSURF surface = nullptr;
  GDIINFO gi{};
  DEVINFO di{};
  if (!EnablePdev(p, fresh, &pdev, &surface, &gi, &di)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The job moves into the new PDEV before the old one goes.
  auto resetPdev = EntryOf<ResetPdevFn>(p, INDEX_DrvResetPDEV);
  SURFOBJ* so = EngLockSurface(surface);
  if (so == nullptr || (resetPdev != nullptr && !resetPdev(p->pdev, pdev))) {
    if (so != nullptr) EngUnlockSurface(so);
    // The new PDEV is dropped and the old one, with any running job, stays in use.
    DisablePdev(p, pdev);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The old surface and PDEV go only now, after DrvResetPDEV has had both to copy state between.
  EngUnlockSurface(p->so);
  DisablePdev(p, p->pdev);
  p->pdev = pdev;
  p->surface = surface;
  p->so = so;
  p->gi = gi;
  p->di = di;
  p->devmode = std::move(fresh);
  tavo_sim_EngSurfaceInfo(p->surface, nullptr, &p->hooks);
  if (p->inDoc) {
    // The driver knows the document goes on in the new PDEV.
    if (auto startDoc = EntryOf<StartDocFn>(p, INDEX_DrvStartDoc)) startDoc(p->so, p->docName.data(), p->job);
  }
  p->Event(DOCUMENTEVENT_RESETDCPOST, sizeof replaced, &replaced, 0, nullptr);
  return hdc;
}

int StartDocW(HDC hdc, const DOCINFOW* info) {
  PrinterDevice* p = DeviceOf(hdc);
  if (p == nullptr) return SP_ERROR;
  std::lock_guard<std::mutex> calls(p->calls);
  // A second StartDoc is turned away without Fail, so the document already running is not aborted.
  if (info == nullptr || info->cbSize < static_cast<int>(sizeof(int) + sizeof(LPCWSTR)) || p->inDoc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  const DOCINFOW* given = info;
  // Sent before the spooler job exists, so a cancel here has nothing to undo.
  if (p->Event(DOCUMENTEVENT_STARTDOCPRE, sizeof given, &given, 0, nullptr) == DOCUMENTEVENT_FAILURE) {
    SetLastError(ERROR_PRINT_CANCELLED);
    return SP_ERROR;
  }
  // Kept in the device because ResetDCW passes the name to the driver again when a document
  // continues in a new PDEV.
  p->docName = info->lpszDocName ? info->lpszDocName : u"";
  // The output name is read only if the caller's structure is large enough to contain it; an empty
  // name becomes null for the spooler.
  std::u16string output = info->cbSize >= static_cast<int>(sizeof(DOCINFOW)) && info->lpszOutput ? info->lpszOutput : u"";
  DOC_INFO_1W job{};
  job.pDocName = p->docName.data();
  job.pOutputFile = output.empty() ? nullptr : output.data();
  p->job = StartDocPrinterW(p->printer, 1, reinterpret_cast<LPBYTE>(&job));
  if (p->job == 0) return SP_ERROR;
  // Set before the driver is called, so that a refusal from DrvStartDoc lets AbortJob remove the
  // job just queued.
  p->inDoc = true;
  auto startDoc = EntryOf<StartDocFn>(p, INDEX_DrvStartDoc);
  if (startDoc == nullptr || !startDoc(p->so, p->docName.data(), p->job)) {
    const DWORD error = GetLastError();
    return Fail(p, error != 0 ? error : ERROR_INVALID_PARAMETER);
  }
  LONG id = static_cast<LONG>(p->job);
  if (p->Event(DOCUMENTEVENT_STARTDOCPOST, sizeof id, &id, 0, nullptr) == DOCUMENTEVENT_FAILURE)
    return Fail(p, ERROR_PRINT_CANCELLED);
  return static_cast<int>(p->job);
}

// Failures go through Fail, so a StartPage refused inside a document aborts the whole job, not
// just the page.
int StartPage(HDC hdc) {
  PrinterDevice* p = DeviceOf(hdc);
  if (p == nullptr) return SP_ERROR;
  auto calls = LockCalls(p);
  if (!p->inDoc || p->inPage) return Fail(p, ERROR_INVALID_PARAMETER);
  if (p->Event(DOCUMENTEVENT_STARTPAGE, 0, nullptr, 0, nullptr) == DOCUMENTEVENT_FAILURE)
    return Fail(p, ERROR_PRINT_CANCELLED);
  auto startPage = EntryOf<SurfaceFn>(p, INDEX_DrvStartPage);
  if (startPage == nullptr || !startPage(p->so)) return Fail(p, ERROR_INVALID_PARAMETER);
  // Set only once the driver has accepted the page; EndPage and ResetDCW rely on it.
  p->inPage = true;
  return 1;
}

int EndPage(HDC hdc) {
  PrinterDevice* p = DeviceOf(hdc);
  if (p == nullptr) return SP_ERROR;
  auto calls = LockCalls(p);
  if (!p->inPage) return Fail(p, ERROR_INVALID_PARAMETER);
  // A library can still cancel here, before DrvSendPage hands the page over, and the job is then
  // aborted.
  if (p->Event(DOCUMENTEVENT_ENDPAGE, 0, nullptr, 0, nullptr) == DOCUMENTEVENT_FAILURE)
    return Fail(p, ERROR_PRINT_CANCELLED);
  p->inPage = false;
  auto sendPage = EntryOf<SurfaceFn>(p, INDEX_DrvSendPage);
  if (sendPage == nullptr || !sendPage(p->so)) return Fail(p, ERROR_INVALID_PARAMETER);
  return 1;
}

int EndDoc(HDC hdc) {
  PrinterDevice* p = DeviceOf(hdc);
  if (p == nullptr) return SP_ERROR;
  std::lock_guard<std::mutex> calls(p->calls);
  if (!p->inDoc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  // A page left open is ended as the application's EndPage would.
  if (p->inPage) {
    // The result is not looked at, unlike in EndPage: the open page is sent in any case, and the
    // library can still cancel at the next event.
    p->Event(DOCUMENTEVENT_ENDPAGE, 0, nullptr, 0, nullptr);
    p->inPage = false;
    auto sendPage = EntryOf<SurfaceFn>(p, INDEX_DrvSendPage);
    if (sendPage == nullptr || !sendPage(p->so)) return Fail(p, ERROR_INVALID_PARAMETER);
  }
  if (p->Event(DOCUMENTEVENT_ENDDOCPRE, 0, nullptr, 0, nullptr) == DOCUMENTEVENT_FAILURE)
    return Fail(p, ERROR_PRINT_CANCELLED);
  auto endDoc = EntryOf<EndDocFn>(p, INDEX_DrvEndDoc);
  if (endDoc == nullptr || !endDoc(p->so, 0)) {
    // The driver has ended its side already.
    if (p->job != 0) AbortPrinter(p->printer);
    // The state is cleared by hand because AbortJob would call DrvEndDoc a second time.
    p->job = 0;
    p->inDoc = false;
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  // Comes after DrvEndDoc, since the driver may still write the tail of the job while ending it.
  EndDocPrinter(p->printer);
  p->job = 0;
  p->inDoc = false;
  p->Event(DOCUMENTEVENT_ENDDOCPOST, 0, nullptr, 0, nullptr);
  return 1;
}

int AbortDoc(HDC hdc) {
  PrinterDevice* p = DeviceOf(hdc);
  if (p == nullptr) return SP_ERROR;
  std::lock_guard<std::mutex> calls(p->calls);
  // Having nothing to abort is reported as an error, whereas AbortJob itself passes over it in
  // silence.
  if (!p->inDoc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  AbortJob(p);
  return 1;
}

// Works outside a document too, since the surface is locked from creation on. The return value is
// the driver's own, so its meaning depends on the escape.
int ExtEscape(HDC hdc, int escape, int inputSize, LPCSTR input, int outputSize, LPSTR output) {
  PrinterDevice* p = DeviceOf(hdc);
  if (p == nullptr) return 0;
  // A null buffer is accepted only with size 0, so neither the library nor the driver is given a
  // length without data.
  if (inputSize < 0 || outputSize < 0 || (inputSize > 0 && input == nullptr) || (outputSize > 0 && output == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto calls = LockCalls(p);
  DOCEVENT_ESCAPE event{escape, inputSize, const_cast<char*>(input)};
  // The library sees the escape first, with the same output buffer, but its answer is not examined
  // and the driver is called regardless.
  p->Event(DOCUMENTEVENT_ESCAPE, sizeof event, &event, static_cast<ULONG>(outputSize), output);
  auto drvEscape = EntryOf<EscapeFn>(p, INDEX_DrvEscape);
  if (drvEscape == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  return static_cast<int>(drvEscape(p->so, static_cast<ULONG>(escape), static_cast<ULONG>(inputSize),
                                    const_cast<char*>(input), static_cast<ULONG>(outputSize), output));
}

}  // extern "C"
