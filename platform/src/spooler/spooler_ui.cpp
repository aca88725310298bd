// DeviceCapabilitiesW, DocumentPropertiesW, AdvancedDocumentPropertiesW
// and PrinterProperties: what the spooler hands to the printer interface
// library of the printer's driver.
#include <vector>

#include "platform/compstui.h"
#include "platform/winddiui.h"
#include "platform/winerror.h"
#include "platform/winload.h"
#include "platform/winspool.h"
#include "platform/winspool_ansi.h"
#include "platform/winspool_data.h"
#include "spooler/spooler_ui_internal.h"

namespace {

// The interface library of the printer's driver, loaded; null when the
// driver names none or it does not load.
HMODULE loadInterface(HANDLE printer) {
  DWORD needed = 0;
  // With no buffer, this call can only report the byte count the record needs. A count still at
  // zero means there is no driver record to read, so no library is loaded.
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  if (needed == 0) return nullptr;
  std::vector<BYTE> info(needed);
  if (!GetPrinterDriverW(printer, nullptr, 3, info.data(), needed, &needed)) return nullptr;
  const auto* d = reinterpret_cast<const DRIVER_INFO_3W*>(info.data());
  // pConfigFile points into info, so the load has to happen before the vector goes away on return.
  // The caller owns the returned module and must release it with FreeLibrary.
  return d->pConfigFile ? LoadLibraryW(d->pConfigFile) : nullptr;
}

// Gives null when the module has no export of that name, which is why callers test the result
// inside their if. The casts check nothing, so Fn must match the export's real signature.
template <class Fn>
Fn entry(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

namespace tavo::spooler {

// On a false return *answer has not been written. DM_PROMPT picks the export that can show a
// dialog; without it the property sheet export is called with a null first argument and a header
// describing the request.
bool UiDocumentProperties(HWND window, HANDLE printer, LPWSTR deviceName, LPDEVMODEW out, LPDEVMODEW in,
                          DWORD mode, LONG* answer) {
  HMODULE ui = loadInterface(printer);
  if (!ui) return false;
  bool answered = false;
  if (mode & DM_PROMPT) {
    if (auto f = entry<PFN_DrvDocumentProperties>(ui, "DrvDocumentProperties")) {
      *answer = f(window, printer, deviceName, out, (mode & DM_IN_BUFFER) ? in : nullptr, mode);
      answered = true;
    }
  } else if (auto f = entry<PFN_DrvDocumentPropertySheets>(ui, "DrvDocumentPropertySheets")) {
    DOCUMENTPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    header.hPrinter = printer;
    header.pszPrinterName = deviceName;
    // The mode bits, not the pointers, decide which buffers count: a non-null in or out without
    // its bit is passed on as null.
    header.pdmIn = (mode & DM_IN_BUFFER) ? in : nullptr;
    header.pdmOut = (mode & DM_OUT_BUFFER) ? out : nullptr;
    header.fMode = mode;
    if (header.pdmOut) {
      // The caller sized out by the size query: ask the library for that size.
      DOCUMENTPROPERTYHEADER query = header;
      query.pdmOut = nullptr;
      // A copy with mode 0 and no output buffer turns the same export into a size query and leaves
      // header as it was. A zero or negative reply becomes a cbOut of 0.
      query.fMode = 0;
      const LONG size = f(nullptr, reinterpret_cast<LPARAM>(&query));
      header.cbOut = size > 0 ? DWORD(size) : 0;
    }
    // The raw result is kept for size queries and calls without an output buffer, so a reply of
    // 220 to mode 0 stays 220. With an output buffer, a positive result becomes IDOK, while zero
    // and negative values pass through.
    const LONG r = f(nullptr, reinterpret_cast<LPARAM>(&header));
    *answer = mode == 0 || !header.pdmOut ? r : r > 0 ? IDOK : r;
    answered = true;
  }
  // f points into the library's code, so the module is released only after the last call through
  // it.
  FreeLibrary(ui);
  return answered;
}

}  // namespace tavo::spooler

extern "C" {

// Folds the driver's result to 1 or 0: a negative result, a missing export and a library that did
// not load all give 0.
LONG AdvancedDocumentPropertiesW(HWND window, HANDLE printer, LPWSTR deviceName, LPDEVMODEW out, LPDEVMODEW in) {
  HMODULE ui = loadInterface(printer);
  if (!ui) return 0;
  LONG r = 0;
  if (auto f = entry<PFN_DrvAdvancedDocumentProperties>(ui, "DrvAdvancedDocumentProperties"))
    r = f(window, printer, deviceName, out, in);
  FreeLibrary(ui);
  return r > 0 ? 1 : 0;
}

BOOL PrinterProperties(HWND window, HANDLE printer) {
  HMODULE ui = loadInterface(printer);
  if (!ui) return FALSE;
  BOOL r = FALSE;
  if (auto f = entry<PFN_PrinterProperties>(ui, "PrinterProperties")) r = f(window, printer);
  FreeLibrary(ui);
  return r;
}

// The second argument, unnamed here, is ignored; the printer is found by the device name alone.
// The result is -1 for a null name, a printer that does not open, a missing library or a missing
// export.
INT DeviceCapabilitiesW(LPCWSTR device, LPCWSTR, WORD capability, LPWSTR output, const DEVMODEW* devmode) {
  HANDLE printer = nullptr;
  if (!device || !OpenPrinterW(const_cast<LPWSTR>(device), &printer, nullptr)) return -1;
  INT r = -1;
  if (HMODULE ui = loadInterface(printer)) {
    if (auto f = entry<PFN_DrvDeviceCapabilities>(ui, "DrvDeviceCapabilities"))
      r = INT(f(printer, const_cast<LPWSTR>(device), capability, output, const_cast<DEVMODEW*>(devmode)));
    FreeLibrary(ui);
  }
  ClosePrinter(printer);
  return r;
}

}  // extern "C"
