// A printer context's device: what CreateDCW loaded and enabled, and where
// its document stands. Shared by the context's units.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "gdi/printer_dc.h"
#include "platform/winddi.h"

namespace tavo::gdi {

using DocumentEventFn = int (*)(HANDLE printer, HDC dc, int event, ULONG inSize, PVOID in, ULONG outSize, PVOID out);

struct PrinterDevice {
  std::mutex calls;                // one call into the driver at a time
  HDC hdc = nullptr;
  HANDLE printer = nullptr;        // the context's own printer handle
  std::u16string device;           // printer name
  std::u16string driverPath;       // as the driver record gives it
  bool driverLoaded = false;
  DRVENABLEDATA data{};
  HMODULE ui = nullptr;            // configuration library, when installed
  DocumentEventFn documentEvent = nullptr;
  HDEV hdev = nullptr;             // the engine's device: this record
  std::vector<BYTE> devmode;       // public part and private data; empty: none
  DHPDEV pdev = nullptr;
  HSURF surface = nullptr;
  SURFOBJ* so = nullptr;           // locked while the PDEV lives
  GDIINFO gi{};
  DEVINFO di{};
  FLONG hooks = 0;                 // what the driver draws itself
  std::u16string docName;
  DWORD job = 0;                   // spooler job while a document is open
  bool inDoc = false, inPage = false;

  // DrvDocumentEvent's answer; DOCUMENTEVENT_UNSUPPORTED without a library.
  int Event(int event, ULONG inSize, PVOID in, ULONG outSize, PVOID out);
};

// The device of a live printer context; null (ERROR_INVALID_HANDLE) for
// any other handle. Takes the lock itself.
PrinterDevice* PrinterOf(HDC hdc);

// The device's call lock for a call on the context. A document event's
// handler escapes and draws on the very context whose call is running it,
// on the same thread: such calls go on under the lock that call holds.
std::unique_lock<std::mutex> LockCalls(PrinterDevice* p);

}  // namespace tavo::gdi
