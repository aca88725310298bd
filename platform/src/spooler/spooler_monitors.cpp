// The spooler's monitor host, its port list, the job queue the monitors see
// and Xcv handles.
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tavo_sim_monitor.h"
#include "platform/winerror.h"
#include "platform/winload.h"
#include "platform/winreg.h"
#include "platform/winspool.h"
#include "platform/winstring.h"
#include "platform/wintime.h"
#include "spooler/spooler_data_internal.h"
#include "spooler/spooler_internal.h"

namespace tavo::spool {
namespace {

// Loads print monitor modules and lets them and applications work on a shared set of ports, jobs
// and Xcv handles. Installing a monitor gives it registry callbacks and a root key and keeps a
// copy of its function table; later calls find it by name and go through that table. Monitors
// report back through SetJobW and SetPortW, which change the records that the query calls pack.
// The state sits in one Host behind its own lock, apart from SpoolerMutex. Each function copies
// what it needs under a lock, releases it, and only then calls a monitor.
constexpr char16_t kMonitorsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\";

// The monitor is handed pointers to `init` and, through it, to `reg`, and language monitors get a
// pointer to `table`. The record must therefore stay at one address, which is why it is held by
// shared_ptr and not stored by value in the vector.
struct Monitor {
  std::u16string name;
  HMODULE module = nullptr;
  HKEY root = nullptr;
  MONITORREG reg{};
  MONITORINIT init{};
  MONITOR2 table{};  // copy of what the monitor returned
  HANDLE handle = nullptr;
  bool language = false;  // offers pfnOpenPortEx
};

// The monitor is kept by name and looked up at each use, so a port can be added before its monitor
// is installed. The status fields mean nothing until SetPortW sets hasStatus.
struct Port {
  std::u16string name, monitor, description;
  bool hasStatus = false;
  DWORD status = 0, severity = 0;
  std::u16string statusText;
};

// A job that leaves the queue keeps its record with inQueue false. GetJobW, SetJobW and EnumJobsW
// then pass over it, while tavo_sim_GetJobControls and tavo_sim_GetJobEjectNotices can still
// report on it.
struct QueuedJob {
  DWORD id = 0;
  std::u16string printer, document, datatype;
  DWORD status = 0;
  DWORD pages = 0;
  SYSTEMTIME submitted{};
  bool inQueue = true;
  bool deleted = false;
  // Ends at 0 or 1, because the first accepted eject takes the job out of the queue and later ones
  // are refused.
  DWORD ejected = 0;
  DWORD ejectNotices = 0;  // also those refused once the job had left the queue
  bool hasStatusText = false;
  std::u16string statusText;  // what a monitor set with SetJobW level 1
};

// `handle` is the monitor's own handle; the value the caller holds is the key of this entry in
// Host::xcv.
struct Xcv {
  std::u16string port;
  std::shared_ptr<Monitor> monitor;
  HANDLE handle = nullptr;
};

// A port the spooler keeps open through a printer's language monitor, to
// ask it for the printer data the registry does not hold.
struct DataPort {
  // Together with `monitor` this is the lookup key: portData reuses the handle when both match.
  std::u16string printer;
  std::shared_ptr<Monitor> monitor;
  HANDLE handle = nullptr;
};

struct Host {
  // The mutex is not recursive, and a monitor may call SetJobW or SetPortW, which take it. Calling
  // a monitor with it held would deadlock.
  std::mutex lock;  // never held while a monitor runs
  std::vector<DataPort> dataPorts;
  std::vector<std::shared_ptr<Monitor>> monitors;
  std::vector<Port> ports;
  std::map<DWORD, QueuedJob> jobs;  // by id, which is also queue order
  std::map<std::uintptr_t, Xcv> xcv;
  // Handle values are issued 8 apart and not reused: the first is 0x52000000, the next 0x52000008.
  std::uintptr_t nextXcv = 0x52000000;
};

// The object is never deleted, so calls made while the process runs its static destructors still
// find it.
Host& host() {
  static Host* h = new Host;
  return *h;
}

BOOL fail(DWORD e) {
  SetLastError(e);
  return FALSE;
}

// Caller holds host().lock. The shared_ptr returned keeps the record alive after the lock is
// released, even if the list is emptied meanwhile.
std::shared_ptr<Monitor> findMonitor(std::u16string_view name) {
  for (auto& m : host().monitors)
    if (tavo::EqualsNoCase(m->name, name)) return m;
  return nullptr;
}

// Caller holds host().lock and must drop the pointer with it: adding a port can move the vector's
// elements, and tavo_sim_RemoveMonitors clears them.
Port* findPort(std::u16string_view name) {
  for (auto& p : host().ports)
    if (tavo::EqualsNoCase(p.name, name)) return &p;
  return nullptr;
}

// MONITORREG over the registry: the monitor's keys are registry keys.
HKEY K(HANDLE h) { return static_cast<HKEY>(h); }
// The callbacks from here to regQuery adapt the monitor interface to registry calls and ignore its
// last parameter. Here *result is written on failure too, as null, so the monitor does not see an
// old value.
LONG regCreate(HANDLE key, LPCWSTR sub, DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES, PHANDLE result,
               LPDWORD disposition, HANDLE) {
  HKEY k = nullptr;
  LONG e = RegCreateKeyExW(K(key), sub, 0, nullptr, options, access, nullptr, &k, disposition);
  if (result) *result = k;
  return e;
}
LONG regOpen(HANDLE key, LPCWSTR sub, REGSAM access, PHANDLE result, HANDLE) {
  HKEY k = nullptr;
  LONG e = RegOpenKeyExW(K(key), sub, 0, access, &k);
  if (result) *result = k;
  return e;
}
LONG regClose(HANDLE key, HANDLE) { return RegCloseKey(K(key)); }
LONG regDelete(HANDLE key, LPCWSTR sub, HANDLE) { return RegDeleteKeyW(K(key), sub); }
LONG regEnumKey(HANDLE key, DWORD index, LPWSTR name, LPDWORD chars, FILETIME* lastWrite, HANDLE) {
  return RegEnumKeyExW(K(key), index, name, chars, nullptr, nullptr, nullptr, lastWrite);
}
LONG regQueryInfo(HANDLE key, LPDWORD subKeys, LPDWORD maxSub, LPDWORD values, LPDWORD maxName, LPDWORD maxData,
                  LPDWORD security, FILETIME* lastWrite, HANDLE) {
  return RegQueryInfoKeyW(K(key), nullptr, nullptr, nullptr, subKeys, maxSub, nullptr, values, maxName, maxData,
                          security, lastWrite);
}
LONG regSet(HANDLE key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size, HANDLE) {
  return RegSetValueExW(K(key), name, 0, type, data, size);
}
LONG regDeleteValue(HANDLE key, LPCWSTR name, HANDLE) { return RegDeleteValueW(K(key), name); }
// With a 64-byte name buffer the registry is told 32 characters; a name of 5 characters comes back
// as 10 bytes, its NUL not counted. An odd size is rounded down, and a null size counts as no
// room.
LONG regEnumValue(HANDLE key, DWORD index, LPWSTR name, LPDWORD nameBytes, LPDWORD type, LPBYTE data,
                  LPDWORD dataBytes, HANDLE) {
  // The interface counts the name in bytes; the registry in characters.
  DWORD chars = nameBytes ? *nameBytes / sizeof(WCHAR) : 0;
  LONG e = RegEnumValueW(K(key), index, name, &chars, nullptr, type, data, dataBytes);
  if (nameBytes) *nameBytes = chars * sizeof(WCHAR);
  return e;
}
LONG regQuery(HANDLE key, LPCWSTR name, LPDWORD type, LPBYTE data, LPDWORD dataBytes, HANDLE) {
  return RegQueryValueExW(K(key), name, nullptr, type, data, dataBytes);
}

// Copies the job's texts into the record, so the caller can release host().lock before delivering
// it. `position` is the 1-based place among the queued jobs of the same printer.
void packJob(RecordPacker& r, const QueuedJob& j, DWORD position) {
  static const std::u16string machine = u"\\\\localhost", user = u"TavoUser";
  r.Put<DWORD>(offsetof(JOB_INFO_1W, JobId), j.id);
  r.Text(offsetof(JOB_INFO_1W, pPrinterName), j.printer);
  r.Text(offsetof(JOB_INFO_1W, pMachineName), machine);
  r.Text(offsetof(JOB_INFO_1W, pUserName), user);
  r.Text(offsetof(JOB_INFO_1W, pDocument), j.document);
  r.Text(offsetof(JOB_INFO_1W, pDatatype), j.datatype);
  // Without a reported text pStatus stays null, which differs from a monitor having set an empty
  // one.
  if (j.hasStatusText) r.Text(offsetof(JOB_INFO_1W, pStatus), j.statusText);
  r.Put<DWORD>(offsetof(JOB_INFO_1W, Status), j.status);
  r.Put<DWORD>(offsetof(JOB_INFO_1W, Priority), 1);
  r.Put<DWORD>(offsetof(JOB_INFO_1W, Position), position);
  r.Put<DWORD>(offsetof(JOB_INFO_1W, TotalPages), j.pages);
  r.Put<SYSTEMTIME>(offsetof(JOB_INFO_1W, Submitted), j.submitted);
}

// The printer a handle stands for, by name; empty for a server or bad handle.
std::u16string printerOf(HANDLE printer) {
  // The name is copied under the lock, so callers can go on to take host().lock without holding
  // both.
  std::lock_guard g(SpoolerMutex());
  auto h = LookupPrinterHandle(printer);
  return h && h->printer ? h->printer->name : std::u16string();
}

// Files a queue record under an id the caller has already drawn; a record with the same id would
// be replaced. The submission time is UTC, as GetSystemTime gives it.
DWORD addJob(std::u16string_view printer, std::u16string_view document, std::u16string_view datatype, DWORD id,
             DWORD status) {
  QueuedJob j;
  j.id = id;
  j.printer = std::u16string(printer);
  j.document = std::u16string(document);
  j.datatype = std::u16string(datatype);
  j.status = status;
  GetSystemTime(&j.submitted);
  std::lock_guard g(host().lock);
  host().jobs[id] = std::move(j);
  return id;
}

// GetPrinterData of a value the printer's key lacks: the language monitor
// its driver names answers through pfnGetPrinterDataFromPort (ControlID 0)
// on the printer's port, opened once through pfnOpenPortEx and kept. The
// monitor's BOOL and last error are the call's: a short buffer is
// ERROR_MORE_DATA, as GetPrinterData reports it.
DWORD portData(std::u16string_view printerName, std::u16string_view valueName, DWORD* type, BYTE* data, DWORD size,
               DWORD* needed) {
  std::u16string port, monitorName, printer;
  {
    // The names are copied out because the monitor must be called without SpoolerMutex. The
    // installed spelling of the printer replaces the caller's.
    std::lock_guard g(SpoolerMutex());
    auto p = FindPrinter(printerName);
    if (!p) return ERROR_FILE_NOT_FOUND;
    port = p->port;
    printer = p->name;
    monitorName = DriverMonitorName(p->driverName);
  }
  if (monitorName.empty()) return ERROR_FILE_NOT_FOUND;
  std::shared_ptr<Monitor> lm, pm;
  HANDLE h = nullptr;
  {
    std::lock_guard g(host().lock);
    lm = findMonitor(monitorName);
    Port* pt = findPort(port);
    // Besides a language monitor able to answer, the printer's port must be in the port list;
    // otherwise the value simply counts as not found.
    if (!lm || !lm->language || !lm->table.pfnGetPrinterDataFromPort || !pt) return ERROR_FILE_NOT_FOUND;
    pm = findMonitor(pt->monitor);
    // A port opened by an earlier query is used again, so pfnOpenPortEx is not repeated for the
    // same printer and monitor.
    for (auto& d : host().dataPorts)
      if (d.monitor == lm && tavo::EqualsNoCase(d.printer, printer)) h = d.handle;
  }
  // The first query opens the port. The language monitor gets the port monitor's handle and table
  // so that it can reach the port through them. The handle stays open until
  // tavo_sim_RemoveMonitors closes it.
  if (!h) {
    if (!pm || !lm->table.pfnOpenPortEx) return ERROR_FILE_NOT_FOUND;
    if (!lm->table.pfnOpenPortEx(lm->handle, pm->handle, port.data(), printer.data(), &h, &pm->table)) {
      const DWORD e = GetLastError();
      return e ? e : ERROR_FILE_NOT_FOUND;
    }
    std::lock_guard g(host().lock);
    host().dataPorts.push_back(DataPort{printer, lm, h});
  }
  std::u16string name(valueName);
  DWORD got = 0;
  SetLastError(0);
  // A null buffer is passed with size 0 whatever the caller gave, which makes the call a pure size
  // query.
  const BOOL ok = lm->table.pfnGetPrinterDataFromPort(h, 0, name.data(), nullptr, 0, reinterpret_cast<LPWSTR>(data),
                                                       data ? size : 0, &got);
  const DWORD e = ok ? ERROR_SUCCESS : GetLastError();
  *needed = got;
  // The monitor's function has no parameter for a type, so the value is reported as binary.
  if (type) *type = REG_BINARY;
  if (e == ERROR_INSUFFICIENT_BUFFER) return ERROR_MORE_DATA;
  return e;
}

}  // namespace

void NoteJobStarted(std::u16string_view printer, DWORD id, std::u16string_view document,
                    std::u16string_view datatype) {
  addJob(printer, document, datatype, id, JOB_STATUS_SPOOLING);
}

// Null has two meanings for the caller: a name without the tag leaves the last error untouched,
// while an unknown port or an unsuitable monitor sets one. If the monitor itself refuses, its own
// last error stands.
HANDLE OpenXcvHandle(std::u16string_view name) {
  // ",XcvPort <port>" (a server prefix is allowed before the comma).
  constexpr std::u16string_view tag = u",XcvPort ";
  size_t at = name.find(tag);
  if (at == std::u16string_view::npos) return nullptr;
  // The tag is 9 characters long. In "\\srv,XcvPort LPT1:" it starts at index 5, so the port name
  // is taken from index 14 and is "LPT1:".
  std::u16string port(name.substr(at + tag.size()));
  std::shared_ptr<Monitor> m;
  {
    std::lock_guard g(host().lock);
    Port* p = findPort(port);
    if (!p) return SetLastError(ERROR_UNKNOWN_PORT), nullptr;
    m = findMonitor(p->monitor);
  }
  if (!m || !m->table.pfnXcvOpenPort) return SetLastError(ERROR_INVALID_PRINT_MONITOR), nullptr;
  HANDLE hx = nullptr;
  if (!m->table.pfnXcvOpenPort(m->handle, port.c_str(), PRINTER_ACCESS_ADMINISTER, &hx)) return nullptr;
  std::lock_guard g(host().lock);
  std::uintptr_t v = host().nextXcv;
  host().nextXcv += 8;
  host().xcv[v] = Xcv{port, m, hx};
  return reinterpret_cast<HANDLE>(v);
}

// The entry is taken out of the map before the monitor is called. A second close of the same value
// thus returns false and does not reach the monitor, which runs without the lock.
bool CloseXcvHandle(HANDLE handle) {
  Xcv x;
  {
    std::lock_guard g(host().lock);
    auto it = host().xcv.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == host().xcv.end()) return false;
    x = std::move(it->second);
    host().xcv.erase(it);
  }
  if (x.monitor->table.pfnXcvClosePort) x.monitor->table.pfnXcvClosePort(x.handle);
  return true;
}

}  // namespace tavo::spool

using namespace tavo::spool;

extern "C" {

// Loads the module, creates the monitor's key, runs its InitializePrintMonitor2 and adds it to the
// list last, so lookups do not see a half-built monitor. Each failing step undoes the earlier
// ones, except that a registry key once created stays.
BOOL tavo_sim_InstallMonitor(LPCWSTR name, LPCWSTR module) {
  if (!name || !*name || !module) return fail(ERROR_INVALID_PARAMETER);
  {
    std::lock_guard g(host().lock);
    if (findMonitor(name)) return fail(ERROR_ALREADY_EXISTS);
  }
  auto m = std::make_shared<Monitor>();
  m->name = name;
  m->module = LoadLibraryW(module);
  if (!m->module) return FALSE;
  auto init = tavo_proc<PFN_InitializePrintMonitor2>(m->module, "InitializePrintMonitor2");
  if (!init) {
    // The error is saved first because FreeLibrary may change it.
    DWORD e = GetLastError();
    FreeLibrary(m->module);
    return fail(e);
  }
  std::u16string path = std::u16string(kMonitorsKey) + m->name;
  LONG e = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m->root,
                           nullptr);
  if (e != ERROR_SUCCESS) {
    FreeLibrary(m->module);
    return fail(static_cast<DWORD>(e));
  }
  m->reg = MONITORREG{sizeof(MONITORREG), regCreate, regOpen, regClose, regDelete, regEnumKey,
                      regQueryInfo, regSet, regDeleteValue, regEnumValue, regQuery};
  // These pointers lead into *m, so `reg` must be filled before init runs and the record must not
  // be copied afterwards.
  m->init = MONITORINIT{sizeof(MONITORINIT), reinterpret_cast<HANDLE>(m.get()), m->root, &m->reg, TRUE, nullptr};
  MONITOR2* t = init(&m->init, &m->handle);
  if (!t) {
    DWORD err = GetLastError();
    RegCloseKey(m->root);
    FreeLibrary(m->module);
    // A monitor may fail without setting an error; the caller then gets
    // ERROR_INVALID_PRINT_MONITOR instead of 0.
    return fail(err ? err : ERROR_INVALID_PRINT_MONITOR);
  }
  // Copies no more than the monitor says it filled in. If cbSize is smaller than MONITOR2, the
  // members past it stay null from the zeroed table and the null tests elsewhere treat them as not
  // offered. A cbSize of 0 is taken as the full size.
  std::memcpy(&m->table, t, std::min<size_t>(sizeof(MONITOR2), t->cbSize ? t->cbSize : sizeof(MONITOR2)));
  m->language = m->table.pfnOpenPortEx != nullptr;
  // Port data can be answered only through a language monitor, so the provider is set when one is
  // installed. Setting it again for another is harmless, as portData chooses the monitor on each
  // call.
  if (m->language) SetPortDataProvider(portData);
  std::lock_guard g(host().lock);
  host().monitors.push_back(std::move(m));
  return TRUE;
}

// The table pointer leads into the monitor's record, so it holds good only until
// tavo_sim_RemoveMonitors. Either output may be null.
BOOL tavo_sim_GetMonitor(LPCWSTR name, const MONITOR2** table, HANDLE* monitor) {
  std::lock_guard g(host().lock);
  auto m = name ? findMonitor(name) : nullptr;
  if (!m) return fail(ERROR_INVALID_PRINT_MONITOR);
  if (table) *table = &m->table;
  if (monitor) *monitor = m->handle;
  return TRUE;
}

const MONITORINIT* tavo_sim_GetMonitorInit(LPCWSTR name) {
  std::lock_guard g(host().lock);
  auto m = name ? findMonitor(name) : nullptr;
  return m ? &m->init : nullptr;
}

// Takes the lists out under the lock and works on them afterwards, since closing and shutting down
// run monitor code. Ports go with their monitors; job records stay.
void tavo_sim_RemoveMonitors() {
  std::vector<std::shared_ptr<Monitor>> all;
  std::vector<DataPort> open;
  {
    std::lock_guard g(host().lock);
    all.swap(host().monitors);
    open.swap(host().dataPorts);
    host().ports.clear();
  }
  // Kept ports are closed while their monitors are still running, before the first pfnShutdown.
  for (auto& d : open)
    if (d.monitor->table.pfnClosePort) d.monitor->table.pfnClosePort(d.handle);
  // Language monitors go first because they were given the handles and tables of port monitors.
  // Installation order is kept within each group: port A, language B, port C, language D are shut
  // down as B, D, A, C.
  std::stable_partition(all.begin(), all.end(), [](auto& m) { return m->language; });
  for (auto& m : all) {
    // The order matters: shutdown code lives in the module and may still use the root key, so the
    // key is closed after it and the module freed last.
    if (m->table.pfnShutdown) m->table.pfnShutdown(m->handle);
    RegCloseKey(m->root);
    FreeLibrary(m->module);
  }
}

// The monitor name is not checked here. If no such monitor is installed, the port is still listed
// and tavo_sim_OpenPort fails with ERROR_INVALID_PRINT_MONITOR.
BOOL tavo_sim_AddPort(LPCWSTR port, LPCWSTR portMonitor, LPCWSTR description) {
  if (!port || !*port || !portMonitor) return fail(ERROR_INVALID_PARAMETER);
  std::lock_guard g(host().lock);
  if (findPort(port)) return fail(ERROR_ALREADY_EXISTS);
  Port p;
  p.name = port;
  p.monitor = portMonitor;
  p.description = description ? description : u"";
  host().ports.push_back(std::move(p));
  return TRUE;
}

// Opens a port through the language monitor when one is named, else directly through the port's
// own monitor. out->table is the table that goes with out->port, so the caller must use the two
// together.
BOOL tavo_sim_OpenPort(LPCWSTR languageMonitor, LPCWSTR port, LPCWSTR printer, TAVO_SIM_OPEN_PORT* out) {
  if (!port || !out) return fail(ERROR_INVALID_PARAMETER);
  *out = {};
  std::shared_ptr<Monitor> pm, lm;
  std::u16string portName;
  {
    std::lock_guard g(host().lock);
    Port* p = findPort(port);
    if (!p) return fail(ERROR_UNKNOWN_PORT);
    // The stored spelling is copied because `p` may not be used once the lock is gone.
    portName = p->name;
    pm = findMonitor(p->monitor);
    if (languageMonitor) {
      lm = findMonitor(languageMonitor);
      if (!lm || !lm->language) return fail(ERROR_INVALID_PRINT_MONITOR);
    }
  }
  if (!pm || !pm->table.pfnOpenPort) return fail(ERROR_INVALID_PRINT_MONITOR);
  std::u16string printerName = printer ? printer : u"";
  HANDLE h = nullptr;
  if (lm) {
    if (!lm->table.pfnOpenPortEx(lm->handle, pm->handle, portName.data(), printer ? printerName.data() : nullptr,
                                 &h, &pm->table))
      return FALSE;
    out->table = &lm->table;
  } else {
    if (!pm->table.pfnOpenPort(pm->handle, portName.data(), &h)) return FALSE;
    out->table = &pm->table;
  }
  out->port = h;
  return TRUE;
}

BOOL tavo_sim_SetPrinterAttributes(LPCWSTR printer, DWORD attributes) {
  std::lock_guard g(SpoolerMutex());
  auto p = printer ? FindPrinter(printer) : nullptr;
  if (!p) return fail(ERROR_INVALID_PRINTER_NAME);
  p->attributes = attributes;
  return TRUE;
}

// Makes a queue record alone, without a document being printed. Returns 0 on failure, which cannot
// be mistaken for a job since ids start at 1.
DWORD tavo_sim_AddJob(LPCWSTR printer, LPCWSTR document, DWORD status) {
  std::u16string name;
  {
    std::lock_guard g(SpoolerMutex());
    auto p = printer ? FindPrinter(printer) : nullptr;
    if (!p) return SetLastError(ERROR_INVALID_PRINTER_NAME), 0;
    name = p->name;
  }
  return addJob(name, document ? document : u"", u"RAW", NextJobId(), status);
}

DWORD tavo_sim_GetJobEjectNotices(DWORD jobId) {
  std::lock_guard g(host().lock);
  auto it = host().jobs.find(jobId);
  return it == host().jobs.end() ? 0 : it->second.ejectNotices;
}

// Replaces the whole status word, unlike SetJobW, which changes single bits. A job that has left
// the queue is refused.
BOOL tavo_sim_SetJobStatus(DWORD jobId, DWORD status) {
  std::lock_guard g(host().lock);
  auto it = host().jobs.find(jobId);
  if (it == host().jobs.end() || !it->second.inQueue) return fail(ERROR_INVALID_PARAMETER);
  it->second.status = status;
  return TRUE;
}

BOOL tavo_sim_GetJobControls(DWORD jobId, DWORD* lastPageEjected, BOOL* deleted) {
  std::lock_guard g(host().lock);
  auto it = host().jobs.find(jobId);
  if (it == host().jobs.end()) return fail(ERROR_INVALID_PARAMETER);
  if (lastPageEjected) *lastPageEjected = it->second.ejected;
  if (deleted) *deleted = it->second.deleted;
  return TRUE;
}

BOOL tavo_sim_GetPortStatus(LPCWSTR port, DWORD* status, LPWSTR text, DWORD textChars, DWORD* severity) {
  std::lock_guard g(host().lock);
  Port* p = port ? findPort(port) : nullptr;
  if (!p || !p->hasStatus) return fail(ERROR_NOT_FOUND);
  if (status) *status = p->status;
  if (severity) *severity = p->severity;
  if (text && textChars) {
    // Longer text is cut to leave room for the NUL: with textChars 6, a text of 10 characters
    // yields its first 5.
    size_t n = std::min<size_t>(p->statusText.size(), textChars - 1);
    std::memcpy(text, p->statusText.data(), n * sizeof(WCHAR));
    text[n] = 0;
  }
  return TRUE;
}

BOOL GetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  std::u16string name = printerOf(printer);
  if (name.empty()) return fail(ERROR_INVALID_HANDLE);
  if (level != 1) return fail(ERROR_INVALID_LEVEL);
  RecordPacker r(sizeof(JOB_INFO_1W));
  {
    std::lock_guard g(host().lock);
    // Only queued jobs of this printer are counted. If jobs 3 and 5 belong to it and 4 to another
    // printer, job 5 has position 2.
    DWORD position = 0;
    const QueuedJob* found = nullptr;
    for (auto& [id, j] : host().jobs) {
      if (!j.inQueue || !tavo::EqualsNoCase(j.printer, name)) continue;
      ++position;
      if (id == jobId) {
        found = &j;
        break;
      }
    }
    if (!found) return fail(ERROR_INVALID_PARAMETER);
    packJob(r, *found, position);
  }
  return DeliverRecords({r}, sizeof(JOB_INFO_1W), buffer, size, needed);
}

// Level 1 stores a status report and level 0 carries out a command. Either way the job must be
// queued and belong to the handle's printer.
BOOL SetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE job, DWORD command) {
  std::u16string name = printerOf(printer);
  if (name.empty()) return fail(ERROR_INVALID_HANDLE);
  if (level != 0 && level != 1) return fail(ERROR_INVALID_LEVEL);
  if (level == 1 && (job == nullptr || command != 0)) return fail(ERROR_INVALID_PARAMETER);
  std::lock_guard g(host().lock);
  auto it = host().jobs.find(jobId);
  // Counted before the queue test below, so refused notices show as well. Two eject commands for
  // one job leave ejectNotices at 2 and ejected at 1, the second call failing with
  // ERROR_INVALID_PARAMETER.
  if (it != host().jobs.end() && command == JOB_CONTROL_LAST_PAGE_EJECTED &&
      tavo::EqualsNoCase(it->second.printer, name))
    ++it->second.ejectNotices;
  if (it == host().jobs.end() || !it->second.inQueue || !tavo::EqualsNoCase(it->second.printer, name))
    return fail(ERROR_INVALID_PARAMETER);
  QueuedJob& j = it->second;
  if (level == 1) {
    // The status a monitor reports: its text and the bits a monitor may set.
    constexpr DWORD settable = JOB_STATUS_ERROR | JOB_STATUS_OFFLINE | JOB_STATUS_PAPEROUT |
                               JOB_STATUS_BLOCKED_DEVQ | JOB_STATUS_USER_INTERVENTION;
    const auto* info = reinterpret_cast<const JOB_INFO_1W*>(job);
    // Bits outside the mask survive: a paused job reported as out of paper is both, and a later
    // report of 0 clears the paper bit but leaves it paused.
    j.status = (j.status & ~settable) | (info->Status & settable);
    j.hasStatusText = info->pStatus != nullptr;
    j.statusText = info->pStatus ? std::u16string(info->pStatus) : std::u16string();
    return TRUE;
  }
  switch (command) {
    case JOB_CONTROL_PAUSE: j.status |= JOB_STATUS_PAUSED; return TRUE;
    case JOB_CONTROL_RESUME: j.status &= ~DWORD{JOB_STATUS_PAUSED}; return TRUE;
    case JOB_CONTROL_RESTART: j.status |= JOB_STATUS_RESTART; return TRUE;
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE:
      j.status |= JOB_STATUS_DELETED;
      j.deleted = true;
      j.inQueue = false;
      return TRUE;
    // The job stays in the queue here; it leaves once its last page is reported as ejected or it
    // is deleted.
    case JOB_CONTROL_SENT_TO_PRINTER: j.status |= JOB_STATUS_PRINTED; return TRUE;
    case JOB_CONTROL_LAST_PAGE_EJECTED:
      j.status |= JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE;
      ++j.ejected;
      j.inQueue = false;
      return TRUE;
  }
  return fail(ERROR_INVALID_PARAMETER);
}

BOOL EnumJobsW(HANDLE printer, DWORD firstJob, DWORD count, DWORD level, LPBYTE buffer, DWORD size,
               LPDWORD needed, LPDWORD returned) {
  if (returned) *returned = 0;
  std::u16string name = printerOf(printer);
  if (name.empty()) return fail(ERROR_INVALID_HANDLE);
  if (level != 1) return fail(ERROR_INVALID_LEVEL);
  std::vector<RecordPacker> records;
  {
    std::lock_guard g(host().lock);
    DWORD position = 0;
    for (auto& [id, j] : host().jobs) {
      if (!j.inQueue || !tavo::EqualsNoCase(j.printer, name)) continue;
      ++position;
      // firstJob counts from 0 and position from 1, so firstJob 1 with count 2 returns positions 2
      // and 3. The sum is made in 64 bits because firstJob 1 with count 0xFFFFFFFF would wrap to 0
      // in 32 and return nothing.
      if (position <= firstJob || position > static_cast<ULONGLONG>(firstJob) + count) continue;
      records.emplace_back(sizeof(JOB_INFO_1W));
      // The position stored is the place in the queue, not the index in the returned array.
      packJob(records.back(), j, position);
    }
  }
  if (!DeliverRecords(records, sizeof(JOB_INFO_1W), buffer, size, needed)) return FALSE;
  if (returned) *returned = static_cast<DWORD>(records.size());
  return TRUE;
}

BOOL EnumPortsW(LPWSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
  if (returned) *returned = 0;
  if (level != 1 && level != 2) return fail(ERROR_INVALID_LEVEL);
  // Only the local list is served, so a server name is refused.
  if (name && *name) return fail(ERROR_INVALID_NAME);
  size_t rs = level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
  std::vector<RecordPacker> records;
  {
    std::lock_guard g(host().lock);
    for (auto& p : host().ports) {
      RecordPacker& r = records.emplace_back(rs);
      // The port name is the first member at both levels, hence the offset 0.
      r.Text(0, p.name);
      if (level == 2) {
        r.Text(offsetof(PORT_INFO_2W, pMonitorName), p.monitor);
        r.Text(offsetof(PORT_INFO_2W, pDescription), p.description);
        r.Put<DWORD>(offsetof(PORT_INFO_2W, fPortType), PORT_TYPE_WRITE | PORT_TYPE_READ);
      }
    }
  }
  if (!DeliverRecords(records, rs, buffer, size, needed)) return FALSE;
  if (returned) *returned = static_cast<DWORD>(records.size());
  return TRUE;
}

// `name` is not used, and flags without PRINTER_ENUM_LOCAL produce an empty list, not an error.
BOOL EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                   LPDWORD returned) {
  if (returned) *returned = 0;
  if (level != 4 && level != 5) return fail(ERROR_INVALID_LEVEL);
  size_t rs = level == 4 ? sizeof(PRINTER_INFO_4W) : sizeof(PRINTER_INFO_5W);
  std::vector<RecordPacker> records;
  if (flags & PRINTER_ENUM_LOCAL) {
    std::lock_guard g(SpoolerMutex());
    for (auto& p : Printers()) {
      RecordPacker& r = records.emplace_back(rs);
      if (level == 4) {
        r.Text(offsetof(PRINTER_INFO_4W, pPrinterName), p->name);
        r.Put<DWORD>(offsetof(PRINTER_INFO_4W, Attributes), p->attributes);
      } else {
        r.Text(offsetof(PRINTER_INFO_5W, pPrinterName), p->name);
        r.Text(offsetof(PRINTER_INFO_5W, pPortName), p->port);
        r.Put<DWORD>(offsetof(PRINTER_INFO_5W, Attributes), p->attributes);
        r.Put<DWORD>(offsetof(PRINTER_INFO_5W, DeviceNotSelectedTimeout), 15000);
        r.Put<DWORD>(offsetof(PRINTER_INFO_5W, TransmissionRetryTimeout), 45000);
      }
    }
  }
  if (!DeliverRecords(records, rs, buffer, size, needed)) return FALSE;
  if (returned) *returned = static_cast<DWORD>(records.size());
  return TRUE;
}

// Stores a port's status for tavo_sim_GetPortStatus. Each report replaces the last one whole, and
// a null text is kept as an empty one.
BOOL SetPortW(LPWSTR name, LPWSTR portName, DWORD level, LPBYTE portInfo) {
  if (level != 3) return fail(ERROR_INVALID_LEVEL);
  if (!portName || !portInfo) return fail(ERROR_INVALID_PARAMETER);
  const auto* info = reinterpret_cast<const PORT_INFO_3W*>(portInfo);
  std::lock_guard g(host().lock);
  Port* p = findPort(portName);
  if (!p) return fail(ERROR_UNKNOWN_PORT);
  p->hasStatus = true;
  p->status = info->dwStatus;
  p->severity = info->dwSeverity;
  p->statusText = info->pszStatus ? info->pszStatus : u"";
  return TRUE;
}

// TRUE means that the request reached the monitor, not that it succeeded: the monitor's own result
// goes to *status. Callers must check both.
BOOL XcvDataW(HANDLE xcv, LPCWSTR dataName, PBYTE input, DWORD inputSize, PBYTE output, DWORD outputSize,
              PDWORD outputNeeded, PDWORD status) {
  std::shared_ptr<Monitor> m;
  HANDLE hx = nullptr;
  {
    std::lock_guard g(host().lock);
    auto it = host().xcv.find(reinterpret_cast<std::uintptr_t>(xcv));
    if (it == host().xcv.end()) return fail(ERROR_INVALID_HANDLE);
    // Copied out so that the monitor runs without the lock; the shared_ptr keeps its record alive
    // during the call.
    m = it->second.monitor;
    hx = it->second.handle;
  }
  if (!m->table.pfnXcvDataPort) return fail(ERROR_INVALID_FUNCTION);
  DWORD r = m->table.pfnXcvDataPort(hx, dataName, input, inputSize, output, outputSize, outputNeeded);
  if (status) *status = r;
  return TRUE;
}
}
