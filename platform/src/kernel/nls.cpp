/*
 * Converts text between UTF-16 and five code pages (1252, 28591, 437, 932 and UTF-8), and adds
 * simple case mapping and string comparison. A conversion first has Resolve turn the page argument
 * into a concrete page; decodeOne or encodeOne then handles one character per call and returns how
 * much input it used, which the caller's loop adds to its offset. Decode and Encode wrap that loop
 * without reporting errors, while MultiByteToWideChar and WideCharToMultiByte add argument checks,
 * size queries and last-error codes. The shared state is the atomic ANSI page, which can change at
 * run time, and a reverse table for 932 that is built once and then only read.
 */
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "kernel/nls_internal.h"
#include "platform/tavo_sim_info.h"
#include "platform/winerror.h"
#include "platform/winnls.h"

namespace tavo::nls {
namespace {

// Must hold a concrete page, not a selector such as CP_ACP: Resolve hands this value straight
// back. tavo_sim_SetAnsiCodePage keeps to that by storing only pages from its own list.
std::atomic<UINT> g_ansiCodePage{1252};

// Upper halves (0x80-0xFF) of the single-byte pages.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
// Indexed by byte - 0x80 and covering all 128 upper bytes, whereas the 1252 table needs only
// 0x80-0x9F because that page equals Unicode from 0xA0 on.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// A stretch of consecutive codes that map to consecutive UTF-16 values, so one row replaces many
// pairs. With first 0x8260 and unicode 0xFF21, code 0x8262 decodes to 0xFF21 + 2 = 0xFF23.
struct DbcsRun {
  WORD first;       // first double-byte code
  WORD last;        // last double-byte code (inclusive)
  char16_t unicode; // UTF-16 value of `first`
};
// Rows must ascend by first and must not overlap, because decode932Pair finds its row by binary
// search and looks at one candidate only.
constexpr DbcsRun kCp932[] = {
#include "kernel/nls_cp932_table.inc"
};

// Stands in for malformed UTF-8 when decoding and for unpaired surrogates when encoding to UTF-8.
constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kDbcsDefault = 0x30FB;  // what 932 gives for unmapped double bytes

// The gap between the two ranges, 0xA0-0xDF, holds single-byte characters, so a byte there must
// not start a pair.
bool is932Lead(BYTE b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// Trail bytes overlap ASCII: 0x5C can be a backslash or the second half of a pair. Text in 932
// therefore has to be walked from its start.
bool is932Trail(BYTE b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Codes inside a run count every code between first and last, so a run
// must not cross a trail-byte gap; the table's rows respect that.
bool decode932Pair(WORD code, char16_t* out) {
  // upper_bound gives the first run that starts after code, so the run before it is the only one
  // that can contain code. If there is none before it, code lies below the whole table.
  auto it = std::upper_bound(std::begin(kCp932), std::end(kCp932), code,
                             [](WORD c, const DbcsRun& r) { return c < r.first; });
  if (it == std::begin(kCp932)) return false;
  --it;
  // The code falls in a gap between two runs.
  if (code > it->last) return false;
  *out = static_cast<char16_t>(it->unicode + (code - it->first));
  return true;
}

// One pair of the expanded table, keyed by the UTF-16 value for the search in encode932.
struct ReverseEntry {
  char16_t unicode;
  WORD code;
};

const std::vector<ReverseEntry>& reverse932() {
  // A function-local static is initialised once even when several threads arrive together; after
  // that the table is read without a lock.
  static const std::vector<ReverseEntry> table = [] {
    std::vector<ReverseEntry> t;
    for (const DbcsRun& r : kCp932)
      for (unsigned c = r.first; c <= r.last; ++c)
        t.push_back({static_cast<char16_t>(r.unicode + (c - r.first)), static_cast<WORD>(c)});
    // The first code of a value wins when several codes share it.
    std::stable_sort(t.begin(), t.end(),
                     [](const ReverseEntry& a, const ReverseEntry& b) { return a.unicode < b.unicode; });
    return t;
  }();
  return table;
}

bool encode932(char16_t c, WORD* code) {
  const auto& t = reverse932();
  // Finds the first entry whose value is not below c, which is also the lowest code when several
  // share the value. The equality test afterwards rejects values that are merely next in order.
  auto it = std::lower_bound(t.begin(), t.end(), c,
                             [](const ReverseEntry& e, char16_t v) { return e.unicode < v; });
  if (it == t.end() || it->unicode != c) return false;
  *code = it->code;
  return true;
}

// One decoded unit sequence: appends to out, returns bytes consumed; *bad
// when the input was invalid (the replacement was appended).
size_t decodeOne(UINT cp, const BYTE* s, size_t n, std::u16string& out, bool* bad) {
  *bad = false;
  // Reads s[0] unconditionally, so n must be at least 1; the calling loops run only while input is
  // left.
  BYTE b = s[0];
  switch (cp) {
    case 1252:
      // Only 0x80-0x9F need the table. Byte 0x80 gives entry 0, 0x20AC, while 0xE9 passes through
      // as 0x00E9.
      out.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
      return 1;
    case 28591:
      out.push_back(b);
      return 1;
    case 437:
      out.push_back(b < 0x80 ? b : kCp437High[b - 0x80]);
      return 1;
    case 932: {
      if (b < 0x80) {
        out.push_back(b);
        return 1;
      }
      if (b >= 0xA1 && b <= 0xDF) {
        // Half-width katakana take one byte each: 0xB1 becomes 0xFF61 + 0x10 = 0xFF71.
        out.push_back(static_cast<char16_t>(0xFF61 + (b - 0xA1)));
        return 1;
      }
      if (b == 0x80) { out.push_back(0x0080); return 1; }
      // The single bytes 0xA0 and 0xFD-0xFF go to private-use values 0xF8F0-0xF8F3. encodeOne has
      // the matching cases, so these bytes survive a round trip.
      if (b == 0xA0) { out.push_back(0xF8F0); return 1; }
      if (b >= 0xFD) { out.push_back(static_cast<char16_t>(0xF8F1 + (b - 0xFD))); return 1; }
      // Lead byte: a missing or invalid trail byte is not consumed.
      if (n < 2 || !is932Trail(s[1])) {
        *bad = true;
        // Consuming only the lead byte lets the next call decode the following byte by itself, so
        // an ASCII character or control after a stray lead byte is not lost.
        out.push_back(kDbcsDefault);
        return 1;
      }
      char16_t u;
      if (!decode932Pair(static_cast<WORD>((b << 8) | s[1]), &u)) {
        *bad = true;
        // Here the trail byte is well formed and only the mapping is absent, so both bytes are
        // consumed, unlike the case above.
        u = kDbcsDefault;
      }
      out.push_back(u);
      return 2;
    }
    case CP_UTF8: {
      if (b < 0x80) {
        out.push_back(b);
        return 1;
      }
      size_t len;
      char32_t cp32;
      // The narrowed limits below reject overlong forms (after 0xE0 and 0xF0), surrogates (after
      // 0xED) and values above 0x10FFFF (after 0xF4) at the second byte, with no check of the
      // finished value.
      BYTE lo = 0x80, hi = 0xBF;  // allowed range of the second byte
      // Leads 0xC0 and 0xC1 could only spell ASCII in two bytes, so they fall through to the
      // invalid branch.
      if (b >= 0xC2 && b <= 0xDF) { len = 2; cp32 = b & 0x1F; }
      else if (b >= 0xE0 && b <= 0xEF) {
        len = 3; cp32 = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;  // no surrogates
      } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4; cp32 = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
      } else {
        *bad = true;
        out.push_back(kReplacement);
        return 1;
      }
      size_t i = 1;
      for (; i < len && i < n; ++i) {
        BYTE d = s[i];
        if (i == 1 ? (d < lo || d > hi) : (d & 0xC0) != 0x80) break;
        // Each continuation byte adds six bits. For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
        cp32 = (cp32 << 6) | (d & 0x3F);
      }
      if (i < len) {  // the maximal invalid prefix becomes one replacement
        *bad = true;
        out.push_back(kReplacement);
        // The byte that broke the sequence is left for the next call: E2 82 41 gives one
        // replacement for two bytes, then 'A'. Input that ends in mid-sequence takes the same
        // path.
        return i;
      }
      if (cp32 >= 0x10000) {
        // Splits the 20 remaining bits into a surrogate pair: 0x1F600 leaves 0xF600, which gives
        // 0xD83D and 0xDE00.
        cp32 -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp32 >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp32 & 0x3FF)));
      } else {
        out.push_back(static_cast<char16_t>(cp32));
      }
      return len;
    }
  }
  // Returning 1 keeps the caller's loop moving should a page without a case above get here; 0
  // would loop forever.
  return 1;
}

// Encodes one character (or a surrogate pair) at s; returns units consumed.
size_t encodeOne(UINT cp, const char16_t* s, size_t n, std::string& out, const std::string& defaultChar,
                 bool* usedDefault, bool* bad) {
  char16_t c = s[0];
  *bad = false;
  // usedDefault is only ever set, not cleared, so it gathers over a whole text and the caller must
  // initialise it if it wants to read it.
  auto putDefault = [&] {
    out += defaultChar;
    *usedDefault = true;
  };
  if (cp == CP_UTF8) {
    char32_t v = c;
    size_t used = 1;
    // A high surrogate joins with the unit after it only if that is a low surrogate; both are then
    // consumed. Any other surrogate is replaced and marked bad, and the unit after it is handled
    // on its own.
    if (c >= 0xD800 && c <= 0xDBFF && n > 1 && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
      v = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
      used = 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      *bad = true;
      v = kReplacement;
    }
    // The value's size picks one to four bytes. 0x20AC takes three: 0xE0 | 2, 0x80 | 2 and 0x80 |
    // 0x2C, that is E2 82 AC.
    if (v < 0x80) {
      out.push_back(static_cast<char>(v));
    } else if (v < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (v >> 6)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else if (v < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (v >> 12)));
      out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (v >> 18)));
      out.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    }
    return used;
  }
  // ASCII is the same single byte in the remaining pages, so the table searches below see only
  // values from 0x80 up.
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return 1;
  }
  switch (cp) {
    case 28591:
      if (c <= 0xFF) out.push_back(static_cast<char>(c)); else putDefault();
      return 1;
    case 1252: {
      if (c >= 0xA0 && c <= 0xFF) { out.push_back(static_cast<char>(c)); return 1; }
      // A linear search is enough for 32 entries. The index is the byte's offset from 0x80, so
      // 0x20AC at index 0 yields 0x80.
      for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c) { out.push_back(static_cast<char>(0x80 + i)); return 1; }
      putDefault();
      return 1;
    }
    case 437:
      for (int i = 0; i < 128; ++i)
        if (kCp437High[i] == c) { out.push_back(static_cast<char>(0x80 + i)); return 1; }
      putDefault();
      return 1;
    case 932: {
      // These four single-byte cases undo the ones in decodeOne and must stay in step with it.
      if (c >= 0xFF61 && c <= 0xFF9F) { out.push_back(static_cast<char>(0xA1 + (c - 0xFF61))); return 1; }
      if (c == 0x0080) { out.push_back(static_cast<char>(0x80)); return 1; }
      if (c == 0xF8F0) { out.push_back(static_cast<char>(0xA0)); return 1; }
      if (c >= 0xF8F1 && c <= 0xF8F3) { out.push_back(static_cast<char>(0xFD + (c - 0xF8F1))); return 1; }
      WORD code;
      if (encode932(c, &code)) {
        // Lead byte first, the order in which decodeOne rebuilds the code.
        out.push_back(static_cast<char>(code >> 8));
        out.push_back(static_cast<char>(code & 0xFF));
      } else {
        putDefault();
      }
      return 1;
    }
  }
  putDefault();
  return 1;
}

}  // namespace

// The page is loaded once, so a change made by another thread cannot split one call between two
// pages. The OEM page follows the ANSI page: 932 stays 932, and each other ANSI page gives 437.
UINT Resolve(UINT codePage) {
  UINT acp = g_ansiCodePage.load();
  switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
      return acp;
    case CP_OEMCP:
      return acp == 932 ? 932 : 437;
    case 1252:
    case 932:
    case 437:
    case 28591:
    case CP_UTF8:
      return codePage;
  }
  return 0;
}

std::u16string Decode(UINT codePage, std::string_view bytes) {
  UINT cp = Resolve(codePage);
  // Callers get no error from here, so an unsupported page is treated as 1252 instead of failing.
  if (!cp) cp = 1252;
  std::u16string out;
  // Enough for the whole result: no page yields more UTF-16 units than it had bytes, and four
  // UTF-8 bytes give two units.
  out.reserve(bytes.size());
  const BYTE* s = reinterpret_cast<const BYTE*>(bytes.data());
  size_t i = 0;
  bool bad;
  while (i < bytes.size()) i += decodeOne(cp, s + i, bytes.size() - i, out, &bad);
  return out;
}

std::string Encode(UINT codePage, std::u16string_view text) {
  UINT cp = Resolve(codePage);
  if (!cp) cp = 1252;
  std::string out;
  // Only a starting size, since one unit may need up to three bytes in UTF-8.
  out.reserve(text.size());
  bool used, bad;
  size_t i = 0;
  while (i < text.size()) i += encodeOne(cp, text.data() + i, text.size() - i, out, "?", &used, &bad);
  return out;
}

char16_t ToUpper(char16_t c) {
  if (c >= u'a' && c <= u'z') return c - 32;
  if (c < 0xB5) return c;
  // The micro sign's capital is Greek 0x39C, outside Latin-1, and 0xFF below likewise maps to
  // 0x178. The fixed offset of 32 does not fit either one.
  if (c == 0xB5) return 0x39C;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // In these two ranges capitals are odd and small letters even, so 0x13A goes to 0x139. The
    // rest of the block is the other way round, so 0x101 goes to 0x100.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F || c == 0x178) return c;
    return (c & 1) ? c - 1 : c;
  }
  // Final sigma shares its capital with the ordinary sigma; subtracting 32 would give the
  // unassigned 0x3A2.
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x3B1 && c <= 0x3C9) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 32;
  return c;
}

char16_t ToLower(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c + 32;
  if (c < 0xC0) return c;
  if (c <= 0xDE && c != 0xD7) return c + 32;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    // These have no partner next to them in the block, so the parity rule would turn them into
    // unrelated letters.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? c : c + 1;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

}  // namespace tavo::nls

using namespace tavo::nls;

extern "C" {

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte, LPWSTR wideChar,
                        int cchWideChar) {
  UINT cp = Resolve(codePage);
  // Zero length is an error, and -1 is the only negative length allowed. A null output is accepted
  // only with size 0, the size query.
  if (!cp || !multiByte || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !wideChar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD allowed = cp == CP_UTF8 ? MB_ERR_INVALID_CHARS
                                      : (MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS);
  if ((flags & ~allowed) || ((flags & MB_PRECOMPOSED) && (flags & MB_COMPOSITE))) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // With -1 the terminator is converted and counted too; with an explicit length the output gets
  // no terminator unless the input held one.
  size_t n = cbMultiByte == -1 ? std::char_traits<char>::length(multiByte) + 1 : static_cast<size_t>(cbMultiByte);
  const BYTE* s = reinterpret_cast<const BYTE*>(multiByte);
  std::u16string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    bool bad;
    i += decodeOne(cp, s + i, n - i, out, &bad);
    // Strict mode stops at the first invalid sequence, before anything has been written to the
    // caller's buffer.
    if (bad && (flags & MB_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  }
  if (cchWideChar == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(cchWideChar)) {
    // As much as fits is still written, but the result 0 and the error code tell the caller that
    // the text is incomplete.
    std::copy_n(out.begin(), cchWideChar, wideChar);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(out.begin(), out.end(), wideChar);
  return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int cchWideChar, LPSTR multiByte,
                        int cbMultiByte, LPCSTR defaultChar, BOOL* usedDefaultChar) {
  UINT cp = Resolve(codePage);
  // UTF-8 can encode every valid character, so asking for a default character, or whether one was
  // used, is rejected for it.
  if (!cp || !wideChar || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !multiByte) || (cp == CP_UTF8 && (defaultChar || usedDefaultChar))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD allowed = cp == CP_UTF8 ? WC_ERR_INVALID_CHARS
                                      : (WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_COMPOSITECHECK |
                                         WC_NO_BEST_FIT_CHARS | WC_ERR_INVALID_CHARS);
  if (flags & ~allowed) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  std::string dflt = "?";
  // An empty default string keeps "?". For 932 a lead byte takes the byte after it along, so the
  // default may be one double-byte character.
  if (defaultChar && defaultChar[0]) {
    dflt.assign(1, defaultChar[0]);
    if (cp == 932 && is932Lead(static_cast<BYTE>(defaultChar[0])) && defaultChar[1])
      dflt.push_back(defaultChar[1]);
  }
  size_t n = cchWideChar == -1 ? std::char_traits<char16_t>::length(wideChar) + 1 : static_cast<size_t>(cchWideChar);
  std::string out;
  out.reserve(n);
  bool used = false;
  size_t i = 0;
  while (i < n) {
    bool bad;
    i += encodeOne(cp, wideChar + i, n - i, out, dflt, &used, &bad);
    if (bad && (flags & WC_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  }
  // Set before the size checks, so a size query and a call with too small a buffer report it as
  // well.
  if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
  if (cbMultiByte == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(cbMultiByte)) {
    std::copy_n(out.begin(), cbMultiByte, multiByte);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(out.begin(), out.end(), multiByte);
  return static_cast<int>(out.size());
}

UINT GetACP() { return g_ansiCodePage.load(); }
UINT GetOEMCP() { return Resolve(CP_OEMCP); }

BOOL IsValidCodePage(UINT codePage) {
  // The selectors are excluded by hand because Resolve would accept them, yet they are not pages
  // themselves.
  return codePage != CP_ACP && codePage != CP_OEMCP && codePage != CP_THREAD_ACP && Resolve(codePage) ? TRUE
                                                                                                   : FALSE;
}

BOOL GetCPInfo(UINT codePage, LPCPINFO info) {
  UINT cp = Resolve(codePage);
  if (!cp || !info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *info = CPINFO{};
  info->DefaultChar[0] = '?';
  info->MaxCharSize = cp == CP_UTF8 ? 4 : cp == 932 ? 2 : 1;
  if (cp == 932) {
    // Two inclusive ranges, 0x81-0x9F and 0xE0-0xFC, matching is932Lead. The zeros left from
    // clearing the structure end the list.
    const BYTE leads[] = {0x81, 0x9F, 0xE0, 0xFC};
    std::copy(std::begin(leads), std::end(leads), info->LeadByte);
  }
  return TRUE;
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar) {
  UINT cp = Resolve(codePage);
  if (!cp) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return cp == 932 && is932Lead(testChar) ? TRUE : FALSE;
}

BOOL IsDBCSLeadByte(BYTE testChar) { return IsDBCSLeadByteEx(CP_ACP, testChar); }

LPWSTR CharUpperW(LPWSTR text) {
  auto v = reinterpret_cast<std::uintptr_t>(text);
  // A value that fits in 16 bits is a character, not a pointer: it is converted and handed back in
  // the pointer's place. Null takes this path too and comes back as null.
  if (v >> 16 == 0) return reinterpret_cast<LPWSTR>(static_cast<std::uintptr_t>(ToUpper(static_cast<char16_t>(v))));
  for (LPWSTR p = text; *p; ++p) *p = ToUpper(*p);
  return text;
}

LPWSTR CharLowerW(LPWSTR text) {
  auto v = reinterpret_cast<std::uintptr_t>(text);
  if (v >> 16 == 0) return reinterpret_cast<LPWSTR>(static_cast<std::uintptr_t>(ToLower(static_cast<char16_t>(v))));
  for (LPWSTR p = text; *p; ++p) *p = ToLower(*p);
  return text;
}

DWORD CharUpperBuffW(LPWSTR text, DWORD length) {
  if (!text) return 0;
  for (DWORD i = 0; i < length; ++i) text[i] = ToUpper(text[i]);
  return length;
}

DWORD CharLowerBuffW(LPWSTR text, DWORD length) {
  if (!text) return 0;
  for (DWORD i = 0; i < length; ++i) text[i] = ToLower(text[i]);
  return length;
}

int CompareStringW(LCID locale, DWORD flags, LPCWSTR string1, int count1, LPCWSTR string2, int count2) {
  if (!string1 || !string2 || count1 < -1 || count2 < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Here -1 leaves the terminator out, unlike the conversion calls, and a count of 0 is a valid
  // empty string.
  size_t n1 = count1 == -1 ? std::char_traits<char16_t>::length(string1) : static_cast<size_t>(count1);
  size_t n2 = count2 == -1 ? std::char_traits<char16_t>::length(string2) : static_cast<size_t>(count2);
  bool fold = flags & NORM_IGNORECASE;
  // Compares code units by number, not by language rules. Folding to upper case affects order as
  // well as equality: '_' (0x5F) sorts before 'a' (0x61) but after its folded form 'A' (0x41).
  for (size_t i = 0; i < n1 && i < n2; ++i) {
    char16_t a = fold ? ToUpper(string1[i]) : string1[i];
    char16_t b = fold ? ToUpper(string2[i]) : string2[i];
    if (a != b) return a < b ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
  if (n1 == n2) return CSTR_EQUAL;
  // One string is a prefix of the other here, and the shorter one sorts first.
  return n1 < n2 ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

BOOL tavo_sim_SetAnsiCodePage(UINT codePage) {
  switch (codePage) {
    case 1252:
    case 932:
    case 437:
    case 28591:
    case CP_UTF8:
      g_ansiCodePage.store(codePage);
      return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // extern "C"
