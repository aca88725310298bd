/*
 * Sends trace lines to a log file or a debugger sink, depending on a switch value read on first
 * use from an ini file in the module's directory. The entry, exit and printf-style calls build the
 * line in a stack buffer and hand it to trc_WriteLine, which picks the target. Without an open
 * log, each line opens the file, appends and closes it again; wrapping a batch in trc_OpenLog and
 * trc_CloseLog keeps one handle open. Switch, path, handle and nesting count live in g_trc until
 * trc_Reset.
 */
#include "driver/common/TraceLog.h"

#include <cstdarg>
#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winini.h"
#include "platform/winnls.h"
#include "platform/winstring.h"

namespace {

struct TraceState {
  bool read = false;
  DWORD sw = 0;
  // Once set, trc_BuildLogPath returns at once and ignores its fileName.
  bool pathBuilt = false;
  WCHAR path[MAX_PATH] = {};
  HANDLE file = nullptr;   // null: closed
  INT nesting = 0;
  bool openFailed = false;  // no later line reaches the file
};
TraceState g_trc;
// Kept outside TraceState, so trc_Reset leaves the sink in place.
TrcDebuggerSink g_debugger = nullptr;

bool On() { return (trc_GetSwitch() & TRC_ON) != 0; }
bool EntryExitOn() { return (trc_GetSwitch() & (TRC_ON | TRC_ENTRY_EXIT)) == (TRC_ON | TRC_ENTRY_EXIT); }

bool IsHex(WCHAR c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// "0x" and 1-8 hex digits; anything else switches tracing off.
DWORD ParseSwitch(const WCHAR* v) {
  // "0x1F" gives 1, then 1 << 4 | 15 = 31. A ninth digit would push the first out of the 32 bits,
  // so it counts as malformed; an upper-case X does too.
  if (v[0] != u'0' || v[1] != u'x') return 0;
  DWORD value = 0;
  INT digits = 0;
  for (const WCHAR* p = v + 2; *p; ++p) {
    if (!IsHex(*p) || ++digits > 8) return 0;
    const DWORD d = (*p <= u'9') ? *p - u'0' : ((*p | 0x20) - u'a' + 10);
    value = value << 4 | d;
  }
  return value;
}

// Returns the joined length, or -1 with out untouched when the text and its terminator exceed cap.
INT Concat(WCHAR* out, INT cap, const WCHAR* a, const WCHAR* b) {
  const INT la = lstrlenW(a), lb = lstrlenW(b);
  if (la + lb + 1 > cap) return -1;
  std::memcpy(out, a, la * sizeof(WCHAR));
  std::memcpy(out + la, b, lb * sizeof(WCHAR));
  out[la + lb] = 0;
  return la + lb;
}

}  // namespace

namespace {

// The wvsprintfW subset the trace lines use: flags '-' and '0', a width, the
// size prefixes 'l' and 'h' (numbers are 32 bits either way), and the
// conversions d i u x X c s %. Always terminated; cut at capacity - 1.
INT FormatV(WCHAR* out, INT cap, const WCHAR* f, va_list ap) {
  // n goes on counting past the end of the buffer, so the tail can tell whether the text was cut.
  INT n = 0;
  auto put = [&](WCHAR c) {
    if (n < cap - 1) out[n] = c;
    ++n;
  };
  for (; f && *f; ++f) {
    if (*f != u'%') {
      put(*f);
      continue;
    }
    const WCHAR* start = f;
    ++f;
    bool left = false, zero = false;
    // A leading 0 is a flag, not part of the width: %08x means zero fill and width 8.
    for (; *f == u'-' || *f == u'0'; ++f) (*f == u'-' ? left : zero) = true;
    INT width = 0;
    for (; *f >= u'0' && *f <= u'9'; ++f) width = width < 1000 ? width * 10 + (*f - u'0') : width;
    while (*f == u'l' || *f == u'h') ++f;
    WCHAR buf[16];
    const WCHAR* text = buf;
    INT len = 0;
    bool neg = false;
    switch (*f) {
      case u'd':
      case u'i':
      case u'u':
      case u'x':
      case u'X': {
        std::uint32_t v;
        if (*f == u'd' || *f == u'i') {
          const INT s = va_arg(ap, INT);
          neg = s < 0;
          // Negating in unsigned arithmetic also works for the smallest INT, which has no positive
          // counterpart.
          v = neg ? 0u - static_cast<std::uint32_t>(s) : static_cast<std::uint32_t>(s);
        } else {
          v = va_arg(ap, std::uint32_t);
        }
        const std::uint32_t base = (*f == u'x' || *f == u'X') ? 16 : 10;
        const char* digits = *f == u'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        WCHAR rev[12];
        INT k = 0;
        // Digits come out lowest first and are reversed into buf; the do-while prints 0 as one
        // digit.
        do {
          rev[k++] = static_cast<WCHAR>(digits[v % base]);
          v /= base;
        } while (v);
        while (k) buf[len++] = rev[--k];
        break;
      }
      case u'c':
        buf[0] = static_cast<WCHAR>(va_arg(ap, INT));
        len = 1;
        break;
      case u's': {
        const WCHAR* s = va_arg(ap, const WCHAR*);
        text = s ? s : u"(null)";
        len = lstrlenW(text);
        break;
      }
      case u'%':
        put(u'%');
        continue;
      default:
        // Not a conversion: print it as it stands.
        for (const WCHAR* p = start; p <= f && *p; ++p) put(*p);
        // The format ended inside a placeholder; going on would let the loop step past its
        // terminator.
        if (!*f) return n < cap ? (out[n] = 0, n) : (out[cap - 1] = 0, cap - 1);
        continue;
    }
    // The sign counts towards the width and goes before zero fill: -42 prints as "  -42" with %5d,
    // "-0042" with %05d and "-42  " with %-5d.
    const INT body = len + (neg ? 1 : 0);
    const INT pad = width > body ? width - body : 0;
    if (!left && !zero)
      for (INT i = 0; i < pad; ++i) put(u' ');
    if (neg) put(u'-');
    if (!left && zero)
      for (INT i = 0; i < pad; ++i) put(u'0');
    for (INT i = 0; i < len; ++i) put(text[i]);
    if (left)
      for (INT i = 0; i < pad; ++i) put(u' ');
  }
  if (cap > 0) out[n < cap ? n : cap - 1] = 0;
  return n < cap ? n : cap - 1;
}

// Whole line in one write call, so lines of several threads stay whole.
bool WriteAll(HANDLE h, const char* bytes, DWORD n) {
  DWORD written = 0;
  return WriteFile(h, bytes, n, &written, nullptr) && written == n;
}

}  // namespace

BOOL trc_ReadConfig() {
  WCHAR dir[MAX_PATH] = {};
  WCHAR cfg[MAX_PATH] = {};
  WCHAR value[64] = {};
  g_trc.sw = 0;
  // The capacity is passed in bytes, as sys_GetModuleDirectory expects. If the path can't be
  // built, the switch stays 0 and read is still set, so later lines don't try again.
  if (sys_GetModuleDirectory(dir, sizeof dir) && Concat(cfg, MAX_PATH, dir, TRC_CONFIG_FILE) > 0) {
    GetPrivateProfileStringW(u"DEFAULT", u"Log", u"0", value, 64, cfg);
    g_trc.sw = ParseSwitch(value);
  }
  g_trc.read = true;
  return g_trc.sw != 0;
}

BOOL trc_ReloadConfig() {
  trc_ReadConfig();
  return TRUE;
}

DWORD trc_GetSwitch() {
  if (!g_trc.read) trc_ReadConfig();
  return g_trc.sw;
}

BOOL trc_IsEnabled() { return (trc_GetSwitch() & TRC_ON) ? TRUE : FALSE; }

BOOL trc_In(LPCWSTR name) {
  if (!EntryExitOn()) return TRUE;
  if (!name || sys_WideLengthBounded(name, 509) > 508) return FALSE;
  WCHAR line[TRC_MAX_LINE + 1];
  Concat(line, TRC_MAX_LINE + 1, u"IN <<", name);
  return trc_WriteLine(line);
}

BOOL trc_Out(LPCWSTR format, ...) {
  if (!EntryExitOn()) return TRUE;
  WCHAR text[1024];
  va_list ap;
  va_start(ap, format);
  const INT n = FormatV(text, 1024, format, ap);
  va_end(ap);
  // 5 is the length of "OUT>>", 1 the added line break. trc_WriteLine appends another, so an empty
  // line follows.
  if (5 + n + 1 > TRC_MAX_LINE) return FALSE;
  WCHAR line[TRC_MAX_LINE + 1];
  Concat(line, TRC_MAX_LINE + 1, u"OUT>>", text);
  line[5 + n] = u'\n';
  line[5 + n + 1] = 0;
  return trc_WriteLine(line);
}

BOOL trc_Printf(LPCWSTR format, ...) {
  WCHAR text[524];
  va_list ap;
  va_start(ap, format);
  const INT n = FormatV(text, 524, format, ap);
  va_end(ap);
  if (n > TRC_MAX_LINE) return FALSE;
  if (!On()) return TRUE;
  return trc_WriteLine(text);
}

BOOL trc_WriteLine(LPCWSTR text) {
  if (!text) return FALSE;
  const INT n = sys_WideLengthBounded(text, TRC_MAX_LINE + 1);
  if (n > TRC_MAX_LINE) return FALSE;
  const DWORD sw = trc_GetSwitch();
  // The debugger target replaces the file; without a sink the line is refused.
  if (sw & TRC_TO_DEBUGGER) {
    WCHAR line[TRC_MAX_LINE + 2];
    std::memcpy(line, text, n * sizeof(WCHAR));
    line[n] = u'\n';
    line[n + 1] = 0;
    if (!g_debugger) return FALSE;
    g_debugger(line);
    return TRUE;
  }
  char bytes[1026 + 1];
  INT b = 0;
  // The conversion fails for a length of 0, so an empty line skips it and becomes a bare line
  // break. Passing n leaves the terminator out of the output.
  if (n > 0) {
    b = WideCharToMultiByte(CP_ACP, 0, text, n, bytes, 1026, nullptr, nullptr);
    if (b <= 0) return FALSE;
  }
  bytes[b++] = '\n';
  if (g_trc.file) return WriteAll(g_trc.file, bytes, static_cast<DWORD>(b)) ? TRUE : FALSE;
  if (!trc_OpenLog()) return FALSE;
  const bool ok = WriteAll(g_trc.file, bytes, static_cast<DWORD>(b));
  trc_CloseLog();
  return ok ? TRUE : FALSE;
}

BOOL trc_EnsureDirectory(LPCWSTR path) {
  DWORD a = GetFileAttributesW(path);
  if (a == INVALID_FILE_ATTRIBUTES) {
    // The result is ignored because the attributes read next decide; a folder another process made
    // in between is accepted.
    CreateDirectoryW(path, nullptr);
    a = GetFileAttributesW(path);
  }
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
#ifdef FILE_ATTRIBUTE_REPARSE_POINT
  // A link planted in place of the folder would steer the writes elsewhere.
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) return FALSE;
#endif
  return TRUE;
}

BOOL trc_BuildLogPath(LPCWSTR fileName) {
  if (g_trc.pathBuilt) return TRUE;
  WCHAR dir[MAX_PATH];
  // CreateDirectoryW makes one level only, so the root comes before the subfolder. The parts are
  // joined without a separator and must bring their own backslashes.
  if (Concat(dir, MAX_PATH, TRC_LOG_ROOT, u"") < 0 || !trc_EnsureDirectory(dir)) return FALSE;
  if (Concat(dir, MAX_PATH, TRC_LOG_ROOT, TRC_LOG_SUBDIR) < 0 || !trc_EnsureDirectory(dir)) return FALSE;
  if (Concat(g_trc.path, MAX_PATH, dir, fileName) < 0) return FALSE;
  g_trc.pathBuilt = true;
  return TRUE;
}

HANDLE trc_OpenAppend(LPCWSTR path) {
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
#ifdef FILE_FLAG_OPEN_REPARSE_POINT
  flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  const DWORD a = GetFileAttributesW(path);
  if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
    return INVALID_HANDLE_VALUE;
#endif
  HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  // INVALID_SET_FILE_POINTER can also be the low half of a valid position, so GetLastError
  // decides.
  if (SetFilePointer(h, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

BOOL trc_OpenLog() {
  const DWORD sw = trc_GetSwitch();
  // After a failed open, later calls stop here until trc_Reset; a failed path build is tried again
  // instead.
  if (!(sw & TRC_ON) || (sw & TRC_TO_DEBUGGER) || g_trc.openFailed) return FALSE;
  if (!trc_BuildLogPath(TRC_LOG_FILE)) return FALSE;
  if (g_trc.file) {
    ++g_trc.nesting;
    return TRUE;
  }
  HANDLE h = trc_OpenAppend(g_trc.path);
  if (h == INVALID_HANDLE_VALUE) {
    g_trc.openFailed = true;
    return FALSE;
  }
  g_trc.file = h;
  return TRUE;
}

BOOL trc_CloseLog() {
  if (!g_trc.file) return FALSE;
  // Only the close that matches the first open releases the handle.
  if (g_trc.nesting > 0) {
    --g_trc.nesting;
    return TRUE;
  }
  CloseHandle(g_trc.file);
  g_trc.file = nullptr;
  return TRUE;
}

LPCWSTR trc_GetLogPath() { return g_trc.path; }

void trc_SetDebuggerSink(TrcDebuggerSink sink) { g_debugger = sink; }

// Closes the file whatever the nesting; the next trc_GetSwitch reads the configuration again.
void trc_Reset() {
  if (g_trc.file) CloseHandle(g_trc.file);
  g_trc = TraceState{};
}
