// Job start records (cover texts, job headers) and the helper program.
#include "driver/ui/events/UI_JobStart.h"

#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/fax_Destinations.h"
#include "driver/common/forms_PrinterData.h"
#include "driver/common/pjl_JobHeader.h"
#include "driver/ui/events/UI_DocEvents.h"
#include "driver/ui/events/UI_PrivateEscapes.h"
#include "platform/wininfo.h"
#include "platform/winmem.h"
#include "platform/winnls.h"
#include "platform/winprocess.h"
#include "platform/winspool.h"
#include "platform/winstring.h"
#include "platform/wintime.h"
#include "platform/winuser.h"

#ifndef LOCALE_IDATE
#define LOCALE_IDATE 0x00000021  // short-date order: 0 month-day-year, 1 day-month-year, 2 year-month-day
#endif

namespace {

constexpr DDMID kCoverUser = 1296, kCoverSender = 1297, kCoverDocument = 1298, kCoverPages = 1299, kCoverDate = 1300,
                kCoverTime = 1301;
constexpr DDMID kJobHeadersOption = 1333;
constexpr DDMID kTrayOption = 265;
constexpr DDMID kDuplexOption = 16;
// kDateFormats is the first of three strings in a row, 5179 to 5181, picked by the short-date
// order 0, 1 or 2, so the three must keep consecutive numbers.
constexpr UINT kLocaleString = 5146, kTimeFormat = 5178, kDateFormats = 5179;
constexpr WORD kHelperProgramString = 14;

bool on(DrvDevmode* dm, DrvPrinterData* pd, DDMID id) { return dm_GetEffectiveValue(dm, pd, id) == 1; }

// Appends one argument, quoted as the command-line parser reads it back:
// backslashes before a quote (or the closing quote) doubled, quotes escaped.
bool appendQuoted(LPWSTR out, DWORD capacity, DWORD* at, LPCWSTR text) {
  // Refuses a character once only the last unit is left, so that the closing zero has room: with
  // capacity 4, three characters fit. After a refusal the buffer is unterminated and the caller
  // has to empty it.
  auto put = [&](WCHAR c) {
    if (*at + 1 >= capacity) return false;
    out[(*at)++] = c;
    return true;
  };
  if (!put(u'"')) return false;
  for (LPCWSTR c = text; *c; ++c) {
    DWORD slashes = 0;
    while (c[slashes] == u'\\') ++slashes;
    if (slashes > 0) {
      const bool beforeQuote = c[slashes] == u'"' || c[slashes] == 0;
      for (DWORD k = 0; k < (beforeQuote ? 2 * slashes : slashes); ++k)
        if (!put(u'\\')) return false;
      c += slashes - 1;
      continue;
    }
    if (*c == u'"' && !put(u'\\')) return false;
    if (!put(*c)) return false;
  }
  if (!put(u'"')) return false;
  out[*at] = 0;
  return true;
}

// Copies without quoting: a blank or quote in the text would change how the arguments split, so
// names go through appendQuoted instead.
bool appendText(LPWSTR out, DWORD capacity, DWORD* at, LPCWSTR text) {
  for (LPCWSTR c = text; *c; ++c) {
    if (*at + 1 >= capacity) return false;
    out[(*at)++] = *c;
  }
  out[*at] = 0;
  return true;
}

}  // namespace

INT UI_NarrowRoundTrip(LPCWSTR source, LPWSTR dest, INT limit) {
  if (limit > 1023 || limit < 0 || !dest) return 0;
  dest[0] = 0;
  if (!source) return 0;
  char narrow[1024];
  // The count includes the terminator, so "abc" gives 4. If limit + 1 bytes do not hold the text
  // and its zero, the call returns 0 and dest stays empty; nothing is cut.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, source, -1, narrow, limit + 1, nullptr, nullptr);
  if (bytes <= 0) return 0;
  narrow[bytes - 1] = 0;
  if (MultiByteToWideChar(CP_ACP, 0, narrow, -1, dest, limit + 1) <= 0) dest[0] = 0;
  return bytes;
}

void UI_FormatCoverTime(LPCWSTR format, WORD hour, WORD minute, WCHAR field[6]) {
  // The format comes from the resource file: it may convert two numbers,
  // nothing else (a text conversion would read what was never passed).
  INT numbers = 0;
  bool usable = format != nullptr;
  for (LPCWSTR c = format; usable && *c; ++c) {
    if (*c != u'%') continue;
    if (*++c == u'%') continue;
    while (*c == u'-' || *c == u'0') ++c;
    while (*c >= u'0' && *c <= u'9') ++c;
    // A % that ends the format lands on the terminator here, which is not d, so the loop stops
    // before it reads past the string. %02d:%02d passes; %s, %ld or a third number makes the whole
    // format unusable.
    usable = *c == u'd' && ++numbers <= 2;
  }
  // wsprintfW writes at most 1024 units: room for any format of its own.
  WCHAR wide[1025] = {};
  wsprintfW(wide, usable ? format : u"%02d:%02d", hour, minute);
  lstrcpynW(field, wide, 6);
}

INT UI_ComposeFaxCover(FaxCoverRecord* cover, HANDLE printer, HDC dc, DrvDevmode* dm, DrvPrinterData* pd,
                       LPCWSTR document, DddDatabase* db) {
  if (!cover) return 1;
  *cover = FaxCoverRecord{};
  WCHAR user[1024] = {};
  bool haveUser = false, fetched = false;
  // Looks the user up at most once, for the first field that needs it, and leaves the text empty
  // when no real name is found.
  auto fetchUser = [&] {
    if (fetched) return;
    fetched = true;
    DWORD length = 1024;
    haveUser = UI_GetJobUserName(user, &length) == 1;
    if (!haveUser) user[0] = 0;
  };
  if (on(dm, pd, kCoverUser)) {
    fetchUser();
    UI_NarrowRoundTrip(user, cover->user, 63);
  }
  if (on(dm, pd, kCoverSender)) {
    fetchUser();
    // Holds the longest case: 1023 characters of user name, the backslash, 31 of host name and the
    // terminator make 1056 of the 1057 units.
    WCHAR sender[1024 + 1 + 32] = {};
    lstrcpynW(sender, user, 1024);
    // The host is left out only when a model database is there and has feature 25; without a
    // database it is added, giving user\host.
    if (!db || !ddd_HasFeature(&db->model, DDD_FEATURE_BIT(25))) {
      WCHAR host[32] = {};
      DWORD n = 32;
      if (!GetComputerNameW(host, &n)) lstrcpynW(host, u"UnkownHost", 32);
      const int at = lstrlenW(sender);
      sender[at] = u'\\';
      lstrcpynW(sender + at + 1, host, 32);
    }
    UI_NarrowRoundTrip(sender, cover->sender, 31);
  }
  if (on(dm, pd, kCoverDocument) && document) lstrcpynW(cover->document, document, ESC_DOCNAME_CHARS);
  const bool date = on(dm, pd, kCoverDate), time = on(dm, pd, kCoverTime);
  if (date || time) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    if (date) {
      WCHAR order[4] = {};
      INT which = 2;
      if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDATE, order, 4) > 0 && order[0] >= u'0' && order[0] <= u'2' &&
          order[1] == 0)
        which = order[0] - u'0';
      WCHAR format[13] = {};
      res_LoadString(kDateFormats + static_cast<UINT>(which), format, 13);
      WCHAR month[12], day[12];
      wsprintfW(month, u"%02d", now.wMonth);
      wsprintfW(day, u"%02d", now.wDay);
      fmt_FormatMessage(cover->date, 11, format, static_cast<INT>(now.wYear), month, day);
    }
    if (time) {
      WCHAR format[11] = {};
      res_LoadString(kTimeFormat, format, 11);
      UI_FormatCoverTime(format, now.wHour, now.wMinute, cover->time);
    }
  }
  // The record counts as present when one of the six options is on, even if its text came out
  // empty. The page count option yields no text here; it only counts towards this flag.
  if (date || time) cover->present = 1;
  else
    cover->present = on(dm, pd, kCoverUser) || on(dm, pd, kCoverSender) || on(dm, pd, kCoverDocument) ||
                     on(dm, pd, kCoverPages);
  return 1;
}

INT UI_BuildJobHeaders(HANDLE printer, HDC dc) {
  UI_DocJob* job = UI_FindDocJob(printer);
  if (!job) return 1;
  if (dm_GetEffectiveValue(&job->settings, &job->device, kJobHeadersOption) <= 0) return 1;
  DWORD fax = 0;
  if (UI_QueryU32(dc, DRVESC_GETFAXMODE, &fax) <= 0) return 1;
  DddDatabase* db = ddd_Open(printer);
  if (!db) return 1;
  PjlJobContext ctx{};
  ctx.devmode = &job->settings;
  ctx.printerData = &job->device;
  ctx.documentName = job->document;
  ctx.printer = printer;
  FaxRange range{};
  FaxListHeader* stored = nullptr;
  if (fax) {
    // The job's own destination list wins; the list stored for the printer is loaded only when the
    // job has none. If that yields nothing either, the range goes on with a null list of 0 bytes.
    if (job->faxList && job->faxListSize) {
      range.list = reinterpret_cast<const FaxListHeader*>(job->faxList);
      range.listBytes = job->faxListSize;
    } else {
      WORD count = 0;
      stored = fax_LoadSendList(printer, 0, nullptr, &count);
      range.list = stored;
      range.listBytes = stored ? fax_ListSize(count) : 0;
    }
    ctx.faxRange = &range;
  }
  BYTE* block = nullptr;
  DWORD size = 0;
  INT result = 1;
  const INT estimate = pjl_EstimateHeaderSize(&db->model, &db->base);
  if (estimate >= 0) {
    const INT r = pjl_BuildHeaderBlock(&db->model, &db->base, &ctx, fax ? 1 : 0, &block, &size);
    if (r == 0) {
      // The record owns the new block from here and UI_DocJobCleanup frees it, so the previous one
      // has to go first or it would leak.
      if (job->headers) GlobalFree(job->headers);
      job->headers = block;
      job->headersSize = size;
    } else {
      // The writer failed: no block, and the transfer reports it.
      if (job->headers) GlobalFree(job->headers);
      job->headers = nullptr;
      job->headersSize = 0;
      result = -1;
    }
  }
  // Freed only now because ctx reaches the list through range while the block is being built.
  if (stored) fax_FreeSendList(stored);
  ddd_Close(db);
  return result;
}

// Chains the parts with &&, so the first one that does not fit stops the rest. For job 7, tray 2
// and duplex 1 the line reads "C:\h.exe" /ID:7 /LOCALE:en /TRAY:2 /PNAME:"Lab" /DUPLEX:1.
BOOL UI_FormatHelperCommandLine(LPCWSTR program, LPCWSTR jobId, LPCWSTR locale, WORD tray, LPCWSTR printerName,
                                SHORT duplex, LPWSTR out, DWORD capacity) {
  if (!out || capacity == 0 || !program || !jobId || !locale || !printerName) return FALSE;
  out[0] = 0;
  DWORD at = 0;
  WCHAR number[16];
  bool ok = appendQuoted(out, capacity, &at, program) && appendText(out, capacity, &at, u" /ID:") &&
            appendText(out, capacity, &at, jobId) && appendText(out, capacity, &at, u" /LOCALE:") &&
            appendText(out, capacity, &at, locale);
  wsprintfW(number, u"%d", static_cast<int>(tray));
  ok = ok && appendText(out, capacity, &at, u" /TRAY:") && appendText(out, capacity, &at, number) &&
       appendText(out, capacity, &at, u" /PNAME:") && appendQuoted(out, capacity, &at, printerName);
  wsprintfW(number, u"%d", static_cast<int>(duplex));
  ok = ok && appendText(out, capacity, &at, u" /DUPLEX:") && appendText(out, capacity, &at, number);
  if (!ok) out[0] = 0;
  return ok ? TRUE : FALSE;
}

// Refreshes the record's settings from the DC and its device block from the printer before reading
// tray and duplex; both stay replaced in the record afterwards.
INT UI_LaunchHelperProgram(HANDLE printer, HDC dc, LONG jobId) {
  UI_DocJob* job = UI_FindDocJob(printer);
  if (!job) return -1;
  if (UI_GetJobDevmode(dc, &job->settings) <= 0) return -1;
  DddDatabase* db = ddd_Open(printer);
  if (!db) return -1;
  if (!prndata_Load(printer, &job->device, db)) {
    ddd_Close(db);
    return -1;
  }
  INT result = -1;
  WCHAR id[16];
  wsprintfW(id, u"%d", static_cast<int>(jobId));
  WCHAR name[257] = {};
  if (auto* info = reinterpret_cast<PRINTER_INFO_2W*>(sys_GetPrinterInfo(printer, 2))) {
    if (info->pPrinterName) lstrcpynW(name, info->pPrinterName, 257);
    GlobalFree(info);
    WCHAR locale[5] = {};
    res_LoadString(kLocaleString, locale, 5);
    // From here on the answer is 1, whether or not the model names a program and whether or not it
    // starts.
    result = 1;
    if (LPWSTR program = ddd_GetDLLName(printer, kHelperProgramString)) {
      const auto tray = static_cast<WORD>(dm_GetEffectiveValue(&job->settings, &job->device, kTrayOption));
      const auto duplex = static_cast<SHORT>(dm_GetEffectiveValue(&job->settings, &job->device, kDuplexOption));
      // Room for every part quoted in full: the path, the name, the numbers.
      const DWORD capacity = static_cast<DWORD>(2 * lstrlenW(program) + 2 * lstrlenW(name) + 128);
      // Quoting at most doubles the path and the name. The four quotes, the switches, the longest
      // numbers, a four-character locale and the terminator take 69 units, so the 128 extra cover
      // them.
      auto* line = static_cast<LPWSTR>(GlobalAlloc(GPTR, capacity * sizeof(WCHAR)));
      if (line && UI_FormatHelperCommandLine(program, id, locale, tray, name, duplex, line, capacity)) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // CreateProcessW may write into its command line, so it gets this private buffer. Both
        // handles are closed at once: nothing here waits for the helper, and open handles would
        // keep its process object alive.
        if (CreateProcessW(program, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
          CloseHandle(process.hThread);
          CloseHandle(process.hProcess);
        }
      }
      if (line) GlobalFree(line);
      ddd_FreeMemory(program);
    }
  }
  ddd_Close(db);
  return result;
}
