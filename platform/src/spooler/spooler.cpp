// Printer registry, printer handles, jobs and WritePrinter.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "kernel/files_internal.h"
#include "platform/tavo_sim.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winspool.h"
#include "platform/winstring.h"
#include "spooler/spooler_internal.h"

namespace tavo::spool {
namespace {

// All mutable spooler state of this process. The entry points below hold SpoolerMutex while they
// touch it.
struct State {
  std::vector<std::shared_ptr<Printer>> printers;
  std::unordered_map<std::uintptr_t, std::shared_ptr<PrinterHandle>> handles;
  // Grows by 8 with each open and is not wound back on close, so a closed handle's value is not
  // given to the next printer.
  std::uintptr_t nextHandle = 0x51000000;  // apart from kernel handle values
  DWORD nextJobId = 1;
  // Test controls of WritePrinter.
  DWORD failCount = 0, failError = 0;
  tavo_sim_WriteObserverFn observer = nullptr;
  void* observerContext = nullptr;
  // shortCount is how many writes are still to be cut, shortMax how many bytes each of them may
  // take.
  DWORD shortCount = 0, shortMax = 0;
  // Last job per printer (upper-cased name) and overall.
  std::unordered_map<std::u16string, std::pair<DWORD, std::string>> lastByPrinter;
  // Job id 0 stands for "no job yet"; tavo_sim_GetLastJob tests for it.
  std::pair<DWORD, std::string> lastAny{0, {}};
};

// Allocated once and never deleted, so the state is still usable while static objects are
// destroyed at exit.
State& state() {
  static State* s = new State;
  return *s;
}

// Gives the key of lastByPrinter, so "Office" and "OFFICE" share an entry. Storing and looking up
// must both go through it.
std::u16string upper(std::u16string_view s) {
  std::u16string u(s);
  for (auto& c : u) c = FoldUpper(c);
  return u;
}

// A printer name made safe as one folder name.
std::string folderName(std::u16string_view name) {
  // "a/b:1" becomes "a_b_1", and bytes of multi-byte UTF-8 characters pass unchanged. Two printer
  // names can end up with the same folder; their job files stay apart through the job id and
  // O_EXCL in StartDocPrinterW.
  std::string out;
  for (char c : ToUtf8(name)) {
    unsigned char u = static_cast<unsigned char>(c);
    out.push_back(u < 0x20 || c == '/' || c == '\\' || c == ':' || c == '%' ? '_' : c);
  }
  // An empty name would leave the spool root itself, and "." or ".." would walk out of the
  // printer's own folder; they become "_", "_." and "_..".
  if (out.empty() || out == "." || out == "..") out = "_" + out;
  return out;
}

// Returns false so that BOOL functions can return it directly. Functions that answer with a DWORD
// write "fail(error), 0", where the comma drops the false and yields 0.
bool fail(DWORD error) {
  SetLastError(error);
  return false;
}

void remember(const Printer& p, const Job& j) {
  auto& s = state();
  s.lastByPrinter[upper(p.name)] = {j.id, j.path};
  s.lastAny = {j.id, j.path};
}

// Closes the job's file but leaves it on disk. It does nothing without a job, so ClosePrinter can
// call it unchecked.
void endJob(PrinterHandle& h) {
  if (!h.job) return;
  if (h.job->fd >= 0) close(h.job->fd);
  h.job->fd = -1;
  h.job.reset();
}

}  // namespace

// Recursive because locked code calls functions that lock again: StartDocPrinterW holds it while
// NextJobId takes it.
std::recursive_mutex& SpoolerMutex() {
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

std::vector<std::shared_ptr<Printer>>& Printers() { return state().printers; }

// Job ids are unique in the system root, whichever process takes them:
// the next one is kept in "<root>/spooler/next-job-id" under an exclusive
// lock. Within a process they only grow, even across system roots.
DWORD NextJobId() {
  std::lock_guard g(SpoolerMutex());
  auto& s = state();
  // The higher of the process count and the stored count wins. With 5 here and "12" in the file,
  // the id is 12 and "13" is written back; with "3" in the file, the id is 5 and "6" is written.
  // If the folder, file or lock cannot be had, the process count alone decides.
  DWORD id = s.nextJobId;
  const std::string folder = tavo::SystemRoot() + "/spooler";
  const int fd = tavo::files::MakeDirs(folder)
                     ? open((folder + "/next-job-id").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)
                     : -1;
  if (fd >= 0) {
    int locked;
    // A signal can interrupt the wait for another process, so the lock is tried again.
    while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked == 0) {
      char text[16] = {};
      // One byte less than the buffer, so the text stays zero-terminated for strtoull.
      const ssize_t n = pread(fd, text, sizeof text - 1, 0);
      const unsigned long long stored = n > 0 ? std::strtoull(text, nullptr, 10) : 0;
      // A stored number beyond 32 bits is ignored, since the cast would cut it to an unrelated id.
      if (stored > id && stored <= 0xFFFFFFFFull) id = static_cast<DWORD>(stored);
      const std::string next = std::to_string(static_cast<unsigned long long>(id) + 1);
      // Written first and cut to length only after a full write. The cut matters when the old text
      // was longer: writing "6" over an ignored "99999999999" would otherwise leave its remaining
      // digits behind.
      if (pwrite(fd, next.data(), next.size(), 0) == static_cast<ssize_t>(next.size()))
        (void)ftruncate(fd, static_cast<off_t>(next.size()));
      flock(fd, LOCK_UN);
    }
    close(fd);
  }
  // Reached once nextJobId has wrapped past 0xFFFFFFFF.
  if (id == 0) id = 1;  // 0 is no job
  s.nextJobId = id + 1;
  return id;
}

// Takes no lock itself; the callers here hold SpoolerMutex. The comparison ignores case, so names
// differing only in case are one printer.
std::shared_ptr<Printer> FindPrinter(std::u16string_view name) {
  for (auto& p : state().printers)
    if (EqualsNoCase(p->name, name)) return p;
  return nullptr;
}

// Call with SpoolerMutex held. The shared pointer keeps the handle object alive even if its entry
// is erased meanwhile; an unknown value gives null, which callers turn into ERROR_INVALID_HANDLE.
std::shared_ptr<PrinterHandle> LookupPrinterHandle(HANDLE handle) {
  auto& m = state().handles;
  auto it = m.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == m.end() ? nullptr : it->second;
}

}  // namespace tavo::spool

using namespace tavo::spool;

extern "C" {

BOOL tavo_sim_AddPrinter(LPCWSTR name, LPCWSTR port, LPCWSTR driverName) {
  if (!name || !*name) return fail(ERROR_INVALID_PARAMETER);
  std::lock_guard g(SpoolerMutex());
  if (FindPrinter(name)) return fail(ERROR_PRINTER_ALREADY_EXISTS);
  auto p = std::make_shared<Printer>();
  p->name = name;
  p->port = port ? port : u"";
  p->driverName = driverName ? driverName : u"";
  p->printProcessor = u"WinPrint";
  p->datatype = u"RAW";
  p->spoolDir = tavo::SystemRoot() + "/spool/" + folderName(p->name);
  Printers().push_back(std::move(p));
  return TRUE;
}

// Empties the registry only. Open handles hold their own reference to the printer and go on
// working, and the last-job records stay.
void tavo_sim_RemoveAllPrinters() {
  std::lock_guard g(SpoolerMutex());
  Printers().clear();
}

// Makes the next count otherwise valid writes fail with error. writeJob counts down only after its
// handle, argument and job checks, so a call refused by those does not use one up.
void tavo_sim_FailWritePrinter(DWORD count, DWORD error) {
  std::lock_guard g(SpoolerMutex());
  state().failCount = count;
  state().failError = error;
}

// The next count writes succeed but take at most maxBytes: with 30, a write of 100 bytes returns
// TRUE and reports 30. A write failed by tavo_sim_FailWritePrinter does not count here.
void tavo_sim_ShortWritePrinter(DWORD count, DWORD maxBytes) {
  std::lock_guard g(SpoolerMutex());
  state().shortCount = count;
  state().shortMax = maxBytes;
}

// Function and context change together under the lock, and WritePrinter copies both before
// calling. A write already past that copy may still call the old pair after this returns, so the
// old context must outlive it. Null turns the observer off.
void tavo_sim_SetWritePrinterObserver(tavo_sim_WriteObserverFn fn, void* context) {
  std::lock_guard g(SpoolerMutex());
  state().observer = fn;
  state().observerContext = context;
}

// A null printerName asks for the last job of any printer. Every output is optional.
BOOL tavo_sim_GetLastJob(LPCWSTR printerName, DWORD* jobId, LPSTR hostPath, DWORD pathSize) {
  std::lock_guard g(SpoolerMutex());
  std::pair<DWORD, std::string> last = state().lastAny;
  if (printerName) {
    auto it = state().lastByPrinter.find(upper(printerName));
    last = it == state().lastByPrinter.end() ? std::pair<DWORD, std::string>{0, {}} : it->second;
  }
  if (last.first == 0) return fail(ERROR_NOT_FOUND);
  if (jobId) *jobId = last.first;
  if (hostPath && pathSize) {
    // Leaves room for the terminator: pathSize 8 gives at most 7 bytes of path. A longer path is
    // cut without an error.
    size_t n = std::min<size_t>(last.second.size(), pathSize - 1);
    std::memcpy(hostPath, last.second.data(), n);
    hostPath[n] = 0;
  }
  return TRUE;
}

BOOL OpenPrinterW(LPCWSTR name, HANDLE* printer, LPPRINTER_DEFAULTSW defaults) {
  if (!printer) return fail(ERROR_INVALID_PARAMETER);
  *printer = nullptr;
  // Port monitor names go to their own handle table, before the spooler lock is taken here.
  if (name && std::u16string_view(name).find(u",XcvPort ") != std::u16string_view::npos) {
    *printer = OpenXcvHandle(name);
    return *printer != nullptr;
  }
  std::lock_guard g(SpoolerMutex());
  auto h = std::make_shared<PrinterHandle>();
  // A null name opens a handle without a printer; StartDocPrinterW refuses such a handle.
  if (name) {
    h->printer = FindPrinter(name);
    if (!h->printer) return fail(ERROR_INVALID_PRINTER_NAME);
  }
  if (defaults) {
    h->access = defaults->DesiredAccess;
    if (defaults->pDatatype) h->datatype = defaults->pDatatype;
    if (const DEVMODEW* dm = defaults->pDevMode) {
      // The size comes from the caller; refuse what cannot be a device mode.
      size_t total = static_cast<size_t>(dm->dmSize) + dm->dmDriverExtra;
      // The structure must reach at least through dmFields. Shorter ones are refused before
      // anything is copied; otherwise dmSize plus dmDriverExtra bytes are taken, driver data
      // included.
      if (dm->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) return fail(ERROR_INVALID_PARAMETER);
      const BYTE* b = reinterpret_cast<const BYTE*>(dm);
      h->devMode.assign(b, b + total);
    }
  } else {
    h->access = PRINTER_ACCESS_USE;
  }
  auto& s = state();
  std::uintptr_t v = s.nextHandle;
  s.nextHandle += 8;
  s.handles.emplace(v, std::move(h));
  *printer = reinterpret_cast<HANDLE>(v);
  return TRUE;
}

BOOL OpenPrinterA(LPCSTR name, HANDLE* printer, LPPRINTER_DEFAULTSA defaults) {
  // Both converted strings must live until the wide call returns, because wd points into one of
  // them. A null name stays null below, since an empty string would be looked up as a printer
  // name.
  std::u16string wname = name ? tavo::ToUtf16(name) : std::u16string();
  std::u16string wtype = defaults && defaults->pDatatype ? tavo::ToUtf16(defaults->pDatatype) : std::u16string();
  PRINTER_DEFAULTSW wd{};
  if (defaults) {
    wd.pDatatype = defaults->pDatatype ? wtype.data() : nullptr;
    wd.DesiredAccess = defaults->DesiredAccess;
  }
  return OpenPrinterW(name ? wname.c_str() : nullptr, printer, defaults ? &wd : nullptr);
}

// Tries the port monitor handles first, then its own table. A job still open is ended as by
// EndDocPrinter, so its file is kept.
BOOL ClosePrinter(HANDLE printer) {
  if (CloseXcvHandle(printer)) return TRUE;
  std::lock_guard g(SpoolerMutex());
  auto h = LookupPrinterHandle(printer);
  if (!h) return fail(ERROR_INVALID_HANDLE);
  endJob(*h);
  state().handles.erase(reinterpret_cast<std::uintptr_t>(printer));
  return TRUE;
}

DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo) {
  std::lock_guard g(SpoolerMutex());
  auto h = LookupPrinterHandle(printer);
  if (!h || !h->printer) return fail(ERROR_INVALID_HANDLE), 0;
  if (level != 1) return fail(ERROR_INVALID_LEVEL), 0;
  if (!docInfo) return fail(ERROR_INVALID_PARAMETER), 0;
  // One job at a time per handle; a second start must wait for EndDocPrinter or AbortPrinter.
  if (h->job) return fail(ERROR_INVALID_PRINTER_STATE), 0;
  const auto* di = reinterpret_cast<const DOC_INFO_1W*>(docInfo);
  auto job = std::make_shared<Job>();
  job->document = di->pDocName ? di->pDocName : u"";
  job->output = di->pOutputFile ? di->pOutputFile : u"";
  job->datatype = di->pDatatype ? di->pDatatype : u"";
  if (!tavo::files::MakeDirs(h->printer->spoolDir)) return fail(ERROR_PATH_NOT_FOUND), 0;
  // Never another job's file: a name still taken (a job of a process that
  // counted apart) means the next id.
  for (int tries = 0; job->fd < 0 && tries < 1000; ++tries) {
    job->id = NextJobId();
    job->path = h->printer->spoolDir + "/job-" + std::to_string(job->id) + ".prn";
    // O_EXCL makes the open fail if the name exists, so if job-7.prn is taken the loop moves on to
    // the next id. Any other error ends the loop at once, and errno still holds it for the report
    // below.
    job->fd = open(job->path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0664);
    if (job->fd < 0 && errno != EEXIST) break;
  }
  if (job->fd < 0) return fail(tavo::files::ErrorFromErrno(errno)), 0;
  // Attached and recorded only once the file is open, so a failed start leaves the handle without
  // a job.
  h->job = job;
  remember(*h->printer, *job);
  NoteJobStarted(h->printer->name, job->id, job->document, job->datatype);
  return job->id;
}

BOOL EndDocPrinter(HANDLE printer) {
  std::lock_guard g(SpoolerMutex());
  auto h = LookupPrinterHandle(printer);
  if (!h) return fail(ERROR_INVALID_HANDLE);
  if (!h->job) return fail(ERROR_SPL_NO_STARTDOC);
  endJob(*h);
  return TRUE;
}

BOOL AbortPrinter(HANDLE printer) {
  std::lock_guard g(SpoolerMutex());
  auto h = LookupPrinterHandle(printer);
  if (!h) return fail(ERROR_INVALID_HANDLE);
  if (!h->job) return fail(ERROR_SPL_NO_STARTDOC);
  // Copied first, because endJob drops the handle's reference to the job.
  std::string path = h->job->path;
  endJob(*h);
  unlink(path.c_str());
  return TRUE;
}

BOOL StartPagePrinter(HANDLE printer) {
  std::lock_guard g(SpoolerMutex());
  auto h = LookupPrinterHandle(printer);
  if (!h) return fail(ERROR_INVALID_HANDLE);
  if (!h->job) return fail(ERROR_SPL_NO_STARTDOC);
  h->job->pageOpen = true;
  return TRUE;
}

BOOL EndPagePrinter(HANDLE printer) {
  std::lock_guard g(SpoolerMutex());
  auto h = LookupPrinterHandle(printer);
  if (!h) return fail(ERROR_INVALID_HANDLE);
  if (!h->job) return fail(ERROR_SPL_NO_STARTDOC);
  h->job->pageOpen = false;
  // Pages are counted as they end, so one that was started but not ended is not in the count.
  ++h->job->pages;
  return TRUE;
}

namespace {

BOOL writeJob(HANDLE printer, LPVOID data, DWORD size, LPDWORD written, std::u16string* printerName);

}  // namespace

// Does the write under the lock in writeJob, then tells the observer without it. The printer's
// name is copied out by writeJob, so the handle is not needed again. The observer also hears of a
// write that failed part way, with just the bytes that reached the file.
BOOL WritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written) {
  std::u16string name;
  const BOOL ok = writeJob(printer, data, size, written, &name);
  tavo_sim_WriteObserverFn observer;
  void* context;
  {
    std::lock_guard g(SpoolerMutex());
    observer = state().observer;
    context = state().observerContext;
  }
  // Told outside the lock: the observer is the host's code.
  if (observer != nullptr && written != nullptr && *written > 0) {
    // The observer may change the last error, so the write's own error is put back for the caller.
    const DWORD error = GetLastError();
    observer(context, name.c_str(), static_cast<const BYTE*>(data), *written);
    SetLastError(error);
  }
  return ok;
}

namespace {

BOOL writeJob(HANDLE printer, LPVOID data, DWORD size, LPDWORD written, std::u16string* printerName) {
  // Set before any check, so a refused call reports 0 bytes.
  if (written) *written = 0;
  std::lock_guard g(SpoolerMutex());
  auto h = LookupPrinterHandle(printer);
  if (!h) return fail(ERROR_INVALID_HANDLE);
  // Null data is allowed with size 0; the loop then does not run and the call succeeds.
  if (!written || (!data && size)) return fail(ERROR_INVALID_PARAMETER);
  if (h->printer) *printerName = h->printer->name;
  if (!h->job) return fail(ERROR_SPL_NO_STARTDOC);
  auto& s = state();
  if (s.failCount > 0) {
    --s.failCount;
    return fail(s.failError);
  }
  DWORD take = size;
  if (s.shortCount > 0) {
    --s.shortCount;
    take = std::min(size, s.shortMax);
  }
  DWORD done = 0;
  while (done < take) {
    // write may take less than asked: 60 of 100 bytes, then the remaining 40 from offset 60. The
    // lock is held throughout, so the blocks of two threads cannot mix.
    ssize_t n = write(h->job->fd, static_cast<const char*>(data) + done, take - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before the lines below can disturb errno. The bytes already in the file are still
      // reported and added to the job's count.
      int e = errno;
      *written = done;
      h->job->bytes += done;
      return fail(e == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
    }
    done += static_cast<DWORD>(n);
  }
  *written = done;
  h->job->bytes += done;
  return TRUE;
}

}  // namespace
}
