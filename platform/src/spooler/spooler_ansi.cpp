// The narrow printer calls and DocumentProperties over the wide spooler.
#include <cstring>
#include <mutex>

#include "kernel/nls_internal.h"
#include "platform/winerror.h"
#include "platform/wininfo.h"
#include "platform/winspool.h"
#include "platform/winspool_ansi.h"
#include "spooler/spooler_data_internal.h"
#include "spooler/spooler_ui_internal.h"

namespace {

using namespace tavo::spool;

BOOL fail(DWORD e) {
  SetLastError(e);
  return FALSE;
}

// A 32-character name field: at most 31 characters, zero-filled.
void putAnsiName(BYTE* field, std::u16string_view wide) {
  // The field need not hold a terminator: when find returns npos, min falls back to the full
  // length.
  std::string a = tavo::nls::ToAnsi(wide.substr(0, std::min<size_t>(wide.find(u'\0'), wide.size())));
  // Keeps byte 31 free, so the field always ends in a zero.
  if (a.size() > 31) a.resize(31);
  std::memset(field, 0, 32);
  std::memcpy(field, a.data(), a.size());
}

void putWideName(WCHAR* field, const BYTE* ansi) {
  // strnlen stops at 32, so a field without a terminator is not read past its end.
  std::u16string w = tavo::nls::FromAnsi(std::string_view(reinterpret_cast<const char*>(ansi), strnlen(reinterpret_cast<const char*>(ansi), 32)));
  if (w.size() > 31) w.resize(31);
  // 64 bytes are the 32 two-byte characters of the wide field; at most 31 are filled, so the last
  // stays zero.
  std::memset(field, 0, 64);
  std::memcpy(field, w.data(), w.size() * 2);
}

// Members after dmFields up to the form name, and after it to the end, have
// the same order in both forms.
constexpr size_t kWideMid = offsetof(DEVMODEW, dmFormName) - offsetof(DEVMODEW, dmOrientation);
constexpr size_t kWideTail = sizeof(DEVMODEW) - offsetof(DEVMODEW, dmLogPixels);
// These two checks carry the block copies below. If a member were added or resized in only one of
// the structures, the build would stop here instead of the copies shifting every later member.
static_assert(kWideMid == offsetof(DEVMODEA, dmFormName) - offsetof(DEVMODEA, dmOrientation));
static_assert(kWideTail == sizeof(DEVMODEA) - offsetof(DEVMODEA, dmLogPixels));

std::string narrow(const std::u16string& s) { return tavo::nls::ToAnsi(s); }

}  // namespace

namespace tavo {

// Builds the narrow form piece by piece: the two names are converted, the numeric members before
// dmOrientation are set singly, and the two runs of equal layout are copied as blocks. The
// driver's private bytes follow unchanged. An empty vector means the input was refused; callers
// must test for it.
std::vector<BYTE> DevModeToAnsi(const BYTE* wide, size_t size) {
  DEVMODEW w{};
  if (!wide || size < sizeof(DEVMODEW)) return {};
  // Copied into a local structure because the byte pointer need not be aligned for DEVMODEW.
  std::memcpy(&w, wide, sizeof w);
  // Only the full structure is accepted, as the fixed offsets depend on it. With dmDriverExtra
  // 100, size must be at least sizeof(DEVMODEW) + 100, or the last copy would read past the input.
  if (w.dmSize != sizeof(DEVMODEW) || size < size_t{w.dmSize} + w.dmDriverExtra) return {};
  std::vector<BYTE> out(sizeof(DEVMODEA) + w.dmDriverExtra, 0);
  DEVMODEA a{};
  putAnsiName(a.dmDeviceName, std::u16string_view(reinterpret_cast<const char16_t*>(w.dmDeviceName), 32));
  a.dmSpecVersion = w.dmSpecVersion;
  a.dmDriverVersion = w.dmDriverVersion;
  // The narrow structure's own size, not the one from the input: the driver's data is found at
  // dmSize, which is where it is appended below.
  a.dmSize = sizeof(DEVMODEA);
  a.dmDriverExtra = w.dmDriverExtra;
  a.dmFields = w.dmFields;
  std::memcpy(&a.dmOrientation, wide + offsetof(DEVMODEW, dmOrientation), kWideMid);
  putAnsiName(a.dmFormName, std::u16string_view(reinterpret_cast<const char16_t*>(w.dmFormName), 32));
  std::memcpy(&a.dmLogPixels, wide + offsetof(DEVMODEW, dmLogPixels), kWideTail);
  std::memcpy(out.data(), &a, sizeof a);
  std::memcpy(out.data() + sizeof a, wide + sizeof(DEVMODEW), w.dmDriverExtra);
  return out;
}

// The reverse of DevModeToAnsi, with the same refusals and the same empty result. Names cut to 31
// characters on the way to the narrow form do not grow back.
std::vector<BYTE> DevModeToWide(const BYTE* ansi, size_t size) {
  DEVMODEA a{};
  if (!ansi || size < sizeof(DEVMODEA)) return {};
  std::memcpy(&a, ansi, sizeof a);
  if (a.dmSize != sizeof(DEVMODEA) || size < size_t{a.dmSize} + a.dmDriverExtra) return {};
  std::vector<BYTE> out(sizeof(DEVMODEW) + a.dmDriverExtra, 0);
  DEVMODEW w{};
  putWideName(w.dmDeviceName, a.dmDeviceName);
  w.dmSpecVersion = a.dmSpecVersion;
  w.dmDriverVersion = a.dmDriverVersion;
  w.dmSize = sizeof(DEVMODEW);
  w.dmDriverExtra = a.dmDriverExtra;
  w.dmFields = a.dmFields;
  // Addressed through the structure's start, because the copy runs over several members up to
  // dmFormName.
  std::memcpy(reinterpret_cast<BYTE*>(&w) + offsetof(DEVMODEW, dmOrientation), &a.dmOrientation, kWideMid);
  putWideName(w.dmFormName, a.dmFormName);
  std::memcpy(reinterpret_cast<BYTE*>(&w) + offsetof(DEVMODEW, dmLogPixels), &a.dmLogPixels, kWideTail);
  std::memcpy(out.data(), &w, sizeof w);
  std::memcpy(out.data() + sizeof w, ansi + sizeof(DEVMODEA), a.dmDriverExtra);
  return out;
}

}  // namespace tavo

extern "C" {

// Fetches the wide record into a buffer of its own, rebuilds it with narrow strings through
// RecordPacker and lets DeliverRecords fill the caller's buffer. The size of the wide record stays
// in wideNeeded; the caller's needed goes only to DeliverRecords.
BOOL GetPrinterA(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  if (!needed) return fail(ERROR_INVALID_PARAMETER);
  if (level != 2 && level != 4 && level != 5) return fail(ERROR_INVALID_LEVEL);
  DWORD wideNeeded = 0;
  // Asks for the size only. The call is expected to fail, so its result is ignored and wideNeeded
  // is tested instead.
  GetPrinterW(printer, level, nullptr, 0, &wideNeeded);
  if (!wideNeeded) return FALSE;  // the wide call set the error
  // w's string pointers lead into this buffer, so it has to live until the strings are converted.
  std::vector<BYTE> wide(wideNeeded);
  if (!GetPrinterW(printer, level, wide.data(), wideNeeded, &wideNeeded)) return FALSE;
  auto text = [](LPWSTR s) -> std::string { return s ? narrow(std::u16string(s)) : std::string(); };
  RecordPacker r(level == 2 ? sizeof(PRINTER_INFO_2A) : level == 4 ? sizeof(PRINTER_INFO_4A) : sizeof(PRINTER_INFO_5A));
  std::vector<std::string> keep;  // Narrow() takes pointers
  // The reserve is a rule, not a speed-up: growth would move the strings and leave the packer with
  // stale pointers. Level 2 adds the most, up to 11, so 12 is enough; raise it if more text fields
  // are added.
  keep.reserve(12);
  auto put = [&](size_t field, LPWSTR s) {
    // A null string is not packed at all, so it does not turn into an empty one.
    if (!s) return;
    keep.push_back(text(s));
    r.Narrow(field, &keep.back());
  };
  if (level == 2) {
    const auto* w = reinterpret_cast<const PRINTER_INFO_2W*>(wide.data());
    put(offsetof(PRINTER_INFO_2A, pServerName), w->pServerName);
    put(offsetof(PRINTER_INFO_2A, pPrinterName), w->pPrinterName);
    put(offsetof(PRINTER_INFO_2A, pShareName), w->pShareName);
    put(offsetof(PRINTER_INFO_2A, pPortName), w->pPortName);
    put(offsetof(PRINTER_INFO_2A, pDriverName), w->pDriverName);
    put(offsetof(PRINTER_INFO_2A, pComment), w->pComment);
    put(offsetof(PRINTER_INFO_2A, pLocation), w->pLocation);
    if (w->pDevMode) {
      std::vector<BYTE> dm = tavo::DevModeToAnsi(reinterpret_cast<const BYTE*>(w->pDevMode),
                                                 size_t{w->pDevMode->dmSize} + w->pDevMode->dmDriverExtra);
      // A device mode that cannot be converted is left out; the rest of the record is still
      // delivered.
      if (!dm.empty()) r.Block(offsetof(PRINTER_INFO_2A, pDevMode), dm.data(), dm.size(), 8);
    }
    put(offsetof(PRINTER_INFO_2A, pSepFile), w->pSepFile);
    put(offsetof(PRINTER_INFO_2A, pPrintProcessor), w->pPrintProcessor);
    put(offsetof(PRINTER_INFO_2A, pDatatype), w->pDatatype);
    put(offsetof(PRINTER_INFO_2A, pParameters), w->pParameters);
    r.Put<DWORD>(offsetof(PRINTER_INFO_2A, Attributes), w->Attributes);
    r.Put<DWORD>(offsetof(PRINTER_INFO_2A, Priority), w->Priority);
    r.Put<DWORD>(offsetof(PRINTER_INFO_2A, DefaultPriority), w->DefaultPriority);
    r.Put<DWORD>(offsetof(PRINTER_INFO_2A, StartTime), w->StartTime);
    r.Put<DWORD>(offsetof(PRINTER_INFO_2A, UntilTime), w->UntilTime);
    r.Put<DWORD>(offsetof(PRINTER_INFO_2A, Status), w->Status);
    r.Put<DWORD>(offsetof(PRINTER_INFO_2A, cJobs), w->cJobs);
    r.Put<DWORD>(offsetof(PRINTER_INFO_2A, AveragePPM), w->AveragePPM);
    return DeliverRecords({r}, sizeof(PRINTER_INFO_2A), buffer, size, needed);
  }
  if (level == 4) {
    const auto* w = reinterpret_cast<const PRINTER_INFO_4W*>(wide.data());
    put(offsetof(PRINTER_INFO_4A, pPrinterName), w->pPrinterName);
    put(offsetof(PRINTER_INFO_4A, pServerName), w->pServerName);
    r.Put<DWORD>(offsetof(PRINTER_INFO_4A, Attributes), w->Attributes);
    return DeliverRecords({r}, sizeof(PRINTER_INFO_4A), buffer, size, needed);
  }
  const auto* w = reinterpret_cast<const PRINTER_INFO_5W*>(wide.data());
  put(offsetof(PRINTER_INFO_5A, pPrinterName), w->pPrinterName);
  put(offsetof(PRINTER_INFO_5A, pPortName), w->pPortName);
  r.Put<DWORD>(offsetof(PRINTER_INFO_5A, Attributes), w->Attributes);
  r.Put<DWORD>(offsetof(PRINTER_INFO_5A, DeviceNotSelectedTimeout), w->DeviceNotSelectedTimeout);
  r.Put<DWORD>(offsetof(PRINTER_INFO_5A, TransmissionRetryTimeout), w->TransmissionRetryTimeout);
  return DeliverRecords({r}, sizeof(PRINTER_INFO_5A), buffer, size, needed);
}

// Level 2 is a read, change and write back: the printer's present wide record is fetched, the
// caller's members are laid over it and the result goes to SetPrinterW. Level 0 carries no record
// to convert and is passed straight on.
BOOL SetPrinterA(HANDLE printer, DWORD level, LPBYTE buffer, DWORD command) {
  if (level == 0) return SetPrinterW(printer, 0, buffer, command);
  if (level != 2) return fail(ERROR_INVALID_LEVEL);
  if (!buffer) return fail(ERROR_INVALID_PARAMETER);
  const auto* in = reinterpret_cast<const PRINTER_INFO_2A*>(buffer);
  // Members the caller leaves null keep what the printer has.
  DWORD n = 0;
  GetPrinterW(printer, 2, nullptr, 0, &n);
  if (!n) return FALSE;
  std::vector<BYTE> current(n);
  if (!GetPrinterW(printer, 2, current.data(), n, &n)) return FALSE;
  // Copies the structure only; its strings still lie in current, which must live until SetPrinterW
  // returns.
  PRINTER_INFO_2W w = *reinterpret_cast<const PRINTER_INFO_2W*>(current.data());
  // One slot for each take call below, indexed by its first argument. A fixed array never moves
  // its strings, so the pointers put into w stay valid.
  std::u16string s[9];
  auto take = [&](int i, LPSTR a, LPWSTR* out) {
    // Null keeps the present text; an empty string is not null and so replaces it.
    if (!a) return;
    s[i] = tavo::nls::FromAnsi(a);
    *out = const_cast<LPWSTR>(s[i].c_str());
  };
  take(0, in->pShareName, &w.pShareName);
  take(1, in->pPortName, &w.pPortName);
  take(2, in->pDriverName, &w.pDriverName);
  take(3, in->pComment, &w.pComment);
  take(4, in->pLocation, &w.pLocation);
  take(5, in->pSepFile, &w.pSepFile);
  take(6, in->pPrintProcessor, &w.pPrintProcessor);
  take(7, in->pDatatype, &w.pDatatype);
  take(8, in->pParameters, &w.pParameters);
  // Declared outside the if, because w.pDevMode points into it during the final call.
  std::vector<BYTE> dm;
  w.pDevMode = nullptr;  // unchanged unless given
  if (in->pDevMode) {
    dm = tavo::DevModeToWide(reinterpret_cast<const BYTE*>(in->pDevMode),
                             size_t{in->pDevMode->dmSize} + in->pDevMode->dmDriverExtra);
    // A device mode that was given but cannot be converted fails the whole call before anything is
    // changed.
    if (dm.empty()) return fail(ERROR_INVALID_PARAMETER);
    w.pDevMode = reinterpret_cast<LPDEVMODEW>(dm.data());
  }
  // Numbers have no null to mean "keep", so these five are always taken from the caller. To change
  // only a text, a caller should first read the record and send its numbers back.
  w.Attributes = in->Attributes;
  w.Priority = in->Priority;
  w.DefaultPriority = in->DefaultPriority;
  w.StartTime = in->StartTime;
  w.UntilTime = in->UntilTime;
  return SetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(&w), 0);
}

LONG DocumentPropertiesW(HWND window, HANDLE printer, LPWSTR deviceName, LPDEVMODEW out, LPDEVMODEW in,
                         DWORD mode) {
  LONG answer = 0;
  // A user interface gets the first chance at every mode, size queries included. Only when it
  // declines does the code below answer.
  if (tavo::spooler::UiDocumentProperties(window, printer, deviceName, out, in, mode, &answer)) return answer;
  // No interface took the request, so a prompt cannot be shown.
  if (mode & DM_IN_PROMPT) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
  }
  std::vector<BYTE> dm;
  {
    // Held only while the device mode is copied into dm; the caller's buffers are touched after it
    // is released.
    std::lock_guard g(SpoolerMutex());
    auto h = LookupPrinterHandle(printer);
    if (!h || !h->printer) {
      SetLastError(ERROR_INVALID_HANDLE);
      return -1;
    }
    // The user's own settings come before the printer's defaults.
    dm = UserDevMode(*h->printer);
    if (dm.empty()) dm = DefaultDevMode(*h->printer);
  }
  // Must come before held, which reads dm as a full DEVMODEW.
  if (dm.size() < sizeof(DEVMODEW)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return -1;
  }
  // Mode 0 asks how large a buffer is needed. The caller must provide that many bytes for out, as
  // the copies below write all of them.
  if (mode == 0) return static_cast<LONG>(dm.size());
  if (!(mode & DM_OUT_BUFFER) || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  const auto* held = reinterpret_cast<const DEVMODEW*>(dm.data());
  // The caller's mode is taken whole or not at all, without merging single fields. It must match
  // the held one in total size and driver version: against 320 held bytes, 220 + 100 passes and
  // 220 + 96 does not. On a mismatch the held mode is returned, still with IDOK. The move allows
  // in and out to be the same buffer.
  if ((mode & DM_IN_BUFFER) && in && size_t{in->dmSize} + in->dmDriverExtra == dm.size() &&
      in->dmDriverVersion == held->dmDriverVersion)
    std::memmove(out, in, dm.size());
  else
    std::memcpy(out, dm.data(), dm.size());
  return IDOK;
}

LONG DocumentPropertiesA(HWND window, HANDLE printer, LPSTR, LPDEVMODEA out, LPDEVMODEA in, DWORD mode) {
  if (mode & DM_IN_PROMPT) return DocumentPropertiesW(window, printer, nullptr, nullptr, nullptr, mode);
  // Even when a buffer was passed, the wide size is needed first, for the temporary below. A
  // negative answer already has its error set and is handed on.
  LONG n = DocumentPropertiesW(window, printer, nullptr, nullptr, nullptr, 0);
  if (n < 0) return n;
  // The narrow form is smaller because its two name fields take one byte per character; the
  // driver's data keeps its length.
  if (mode == 0) return n - LONG{DEVMODE_ANSI_SHRINK};
  if (!(mode & DM_OUT_BUFFER) || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::vector<BYTE> wide(static_cast<size_t>(n));
  // The caller's input is not passed here. It is compared further down in its narrow form, so it
  // needs no conversion to wide.
  if (DocumentPropertiesW(window, printer, nullptr, reinterpret_cast<LPDEVMODEW>(wide.data()), nullptr,
                          DM_OUT_BUFFER) != IDOK)
    return -1;
  std::vector<BYTE> a = tavo::DevModeToAnsi(wide.data(), wide.size());
  // Empty when the held mode does not have exactly the layout DevModeToAnsi accepts.
  if (a.empty()) {
    SetLastError(ERROR_INVALID_DATA);
    return -1;
  }
  // Same rule as in the wide call, but measured against the narrow size. The version is read from
  // the converted copy, where DevModeToAnsi carried it over unchanged.
  if ((mode & DM_IN_BUFFER) && in && size_t{in->dmSize} + in->dmDriverExtra == a.size() &&
      in->dmDriverVersion == reinterpret_cast<const DEVMODEA*>(a.data())->dmDriverVersion)
    std::memmove(out, in, a.size());
  else
    std::memcpy(out, a.data(), a.size());
  return IDOK;
}

}  // extern "C"
