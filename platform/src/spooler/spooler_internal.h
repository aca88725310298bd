// Internal state of the simulated print spooler, shared by every spooler
// source of the platform library (spooler.cpp: registry, handles, jobs and
// WritePrinter; other spooler_*.cpp files: printer data, driver info, forms).
//
// Rules for all spooler sources:
// - Every read or change of a Printer, PrinterHandle or Job happens with
//   SpoolerMutex() held. The mutex is recursive, so a spooler call may call
//   another while holding it. Never call out of the platform library (driver
//   modules, monitors) with it held.
// - A printer is looked up by name case-insensitively (FindPrinter); records
//   are shared_ptr so a handle keeps its printer alive after
//   tavo_sim_RemoveAllPrinters.
// - Handles are looked up with LookupPrinterHandle, which returns null for any
//   value that is not a live printer handle; callers then fail with
//   ERROR_INVALID_HANDLE.
// - State an area adds to a printer goes in its own record type, reached
//   through PrinterExtension<T>(printer) (created empty on first use, freed
//   with the printer), so no area has to edit the Printer record itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/wintypes.h"

namespace tavo::spool {

// One installed printer.
struct Printer {
  std::u16string name;        // printer name as installed (case kept)
  std::u16string port;        // port name, e.g. u"LPT1:" or u"IP_10.0.0.5"
  std::u16string driverName;  // driver name as installed
  std::u16string shareName;   // empty when not shared
  std::u16string comment;
  std::u16string location;
  std::u16string printProcessor;  // default u"WinPrint"
  std::u16string datatype;        // default u"RAW"
  DWORD attributes = 0;           // PRINTER_ATTRIBUTE_* bits
  DWORD status = 0;               // PRINTER_STATUS_* bits
  std::string spoolDir;           // host folder of this printer's job files

  // Area records keyed by their type (see PrinterExtension).
  std::map<std::type_index, std::shared_ptr<void>> extensions;
};

// One print job, between StartDocPrinter and EndDocPrinter.
struct Job {
  DWORD id = 0;             // unique in the system root (across processes), from 1
  std::u16string document;  // DOC_INFO_1 pDocName
  std::u16string output;    // DOC_INFO_1 pOutputFile, empty for none
  std::u16string datatype;  // DOC_INFO_1 pDatatype, empty = printer default
  std::string path;         // host path of the job file
  int fd = -1;              // open job file, -1 once the job ended
  DWORD pages = 0;          // EndPagePrinter calls
  bool pageOpen = false;    // between StartPagePrinter and EndPagePrinter
  ULONGLONG bytes = 0;      // bytes taken by WritePrinter
};

// What OpenPrinter hands out. The handle value itself is opaque.
struct PrinterHandle {
  std::shared_ptr<Printer> printer;   // null for a server handle (null name)
  DWORD access = 0;                   // PRINTER_DEFAULTS DesiredAccess
  std::u16string datatype;            // PRINTER_DEFAULTS pDatatype, may be empty
  std::vector<BYTE> devMode;          // PRINTER_DEFAULTS pDevMode copy, may be empty
  std::shared_ptr<Job> job;           // the open job, null when none

  // Area records of this handle keyed by their type (see HandleExtension).
  std::map<std::type_index, std::shared_ptr<void>> extensions;
};

// The one spooler lock (recursive).
std::recursive_mutex& SpoolerMutex();

// Printer by name, any case; null when none. Caller holds SpoolerMutex.
std::shared_ptr<Printer> FindPrinter(std::u16string_view name);

// Every installed printer, in the order they were added. Caller holds
// SpoolerMutex.
std::vector<std::shared_ptr<Printer>>& Printers();

// The record behind a printer handle; null for any value that is not a live
// printer handle (null, INVALID_HANDLE_VALUE, closed, never issued).
// Caller holds SpoolerMutex.
std::shared_ptr<PrinterHandle> LookupPrinterHandle(HANDLE handle);

// The area record of type T of a printer, made on first use.
// Caller holds SpoolerMutex.
template <typename T>
T& PrinterExtension(Printer& printer) {
  auto& slot = printer.extensions[std::type_index(typeid(T))];
  if (!slot) slot = std::make_shared<T>();
  return *static_cast<T*>(slot.get());
}

// The area record of type T of a printer handle, made on first use.
// Caller holds SpoolerMutex.
template <typename T>
T& HandleExtension(PrinterHandle& handle) {
  auto& slot = handle.extensions[std::type_index(typeid(T))];
  if (!slot) slot = std::make_shared<T>();
  return *static_cast<T*>(slot.get());
}

// Monitor host (spooler_monitors.cpp): the job queue learns of every job
// StartDocPrinterW makes; ",XcvPort <port>" names open Xcv handles, which
// ClosePrinter closes (false: no Xcv handle). Called without SpoolerMutex.
DWORD NextJobId();
void NoteJobStarted(std::u16string_view printer, DWORD id, std::u16string_view document,
                    std::u16string_view datatype);
HANDLE OpenXcvHandle(std::u16string_view name);
bool CloseXcvHandle(HANDLE handle);

// The language monitor a driver names (DRIVER_INFO_3 pMonitorName); empty
// when the driver is unknown or names none. Caller holds SpoolerMutex.
std::u16string DriverMonitorName(std::u16string_view driver);

}  // namespace tavo::spool
