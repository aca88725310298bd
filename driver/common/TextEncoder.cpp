/*
 * Turns wide text into scrambled Base64 and back, beside small unit, paper-region and file-age
 * helpers. Encoding runs from enc_EncodeText through the ANSI code page, the XOR step and the
 * Base64 writer; decoding undoes the two coder steps and converts the bytes back to wide text.
 * Both directions draw the key from one process-wide cache, filled on first use from the registry
 * or the built-in default. The coders' intermediate buffers are wiped before they are freed.
 */
#include "driver/common/TextEncoder.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <new>

#include "driver/common/ModuleHelpers.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/wininfo.h"
#include "platform/winmem.h"
#include "platform/winnls.h"
#include "platform/winreg.h"
#include "platform/wintime.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr BYTE kBad = 0xFF;

// Inverse of kAlphabet, built at compile time. '=' and the blanks stay kBad, so the decoder must
// deal with both before it looks a character up.
struct DecodeTable {
  BYTE v[128];
  constexpr DecodeTable() : v() {
    for (BYTE& b : v) b = kBad;
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<BYTE>(i);
  }
};
constexpr DecodeTable kDecode;

BYTE DecodeValue(int c) { return (c >= 0 && c < 128) ? kDecode.v[c] : kBad; }

// Plain text of secrets passes through the work buffers: wipe them before
// they go back to the heap.
void Wipe(void* p, size_t n) {
  // Volatile stores must be carried out; plain ones just before a free could be dropped as dead
  // writes.
  volatile BYTE* b = static_cast<volatile BYTE*>(p);
  while (n--) *b++ = 0;
}

// Key cache: bit 32 set once loaded, low 32 bits the key bytes.
std::atomic<std::uint64_t> g_key{0};

// Flag and key share one 64-bit word, so a reader gets a complete key or none. Bit 32 marks the
// word as loaded whatever the key bytes are.
std::uint64_t PackKey(const BYTE k[4]) {
  return (std::uint64_t{1} << 32) | (std::uint64_t{k[0]} | std::uint64_t{k[1]} << 8 |
                                     std::uint64_t{k[2]} << 16 | std::uint64_t{k[3]} << 24);
}

}  // namespace

// Reads the machine's override of the key; false when there is none usable.
bool enc_ReadKeyOverride(BYTE key[4]);

// Threads that find the cache empty together may each read the setting; each then stores a whole
// key, and the last store stays.
void enc_GetKey(BYTE key[4]) {
  std::uint64_t packed = g_key.load(std::memory_order_acquire);
  if (!(packed >> 32)) {
    BYTE k[4];
    if (!enc_ReadKeyOverride(k)) std::memcpy(k, kEncDefaultKey, 4);
    packed = PackKey(k);
    g_key.store(packed, std::memory_order_release);
  }
  for (int i = 0; i < 4; ++i) key[i] = static_cast<BYTE>(packed >> (8 * i));
}

void enc_ReloadKey() { g_key.store(0, std::memory_order_release); }

// The key restarts at key[0] on each call, so data handled in pieces has to be cut at multiples of
// four bytes to match a single call.
INT ZelkEncrypt(const BYTE* src, INT n, BYTE* dst, INT* outLen, INT capacity) {
  if (!src || !dst || !outLen) return ENC_ERR_NULL;
  if (n <= 0 || capacity <= 0) return ENC_ERR_LENGTH;
  *outLen = 0;
  BYTE key[4];
  enc_GetKey(key);
  INT done = 0;
  while (done < n) {
    const INT step = (n - done >= 4) ? 4 : n - done;
    // With n = 10 and capacity 9, two groups are written, the last step of 2 exceeds the 1 byte
    // left, and *outLen stays 8.
    if (step > capacity - done) return ENC_ERR_CAPACITY;
    for (INT k = 0; k < step; ++k) dst[done + k] = static_cast<BYTE>(src[done + k] ^ key[k]);
    done += step;
    *outLen = done;
  }
  return ENC_OK;
}

INT ZelkBinToB64(const BYTE* src, INT n, char* dst, INT* outLen, INT capacity) {
  if (!src || !dst || !outLen) return ENC_ERR_NULL;
  if (n <= 0 || capacity <= 0) return ENC_ERR_LENGTH;
  // 64-bit arithmetic keeps the sum and product from overflowing. For n = 10, need is 12 / 3 * 4 =
  // 16, so capacity must be at least 17.
  const long long need = (static_cast<long long>(n) + 2) / 3 * 4;
  if (need + 1 > capacity) return ENC_ERR_CAPACITY;
  INT o = 0;
  INT i = 0;
  for (; n - i >= 3; i += 3) {
    // Three bytes form 24 bits, read from the top as four 6-bit indexes: 4D 61 6E gives 19, 22, 5,
    // 46, which is "TWFu".
    const std::uint32_t w = std::uint32_t{src[i]} << 16 | std::uint32_t{src[i + 1]} << 8 | src[i + 2];
    dst[o++] = kAlphabet[(w >> 18) & 63];
    dst[o++] = kAlphabet[(w >> 12) & 63];
    dst[o++] = kAlphabet[(w >> 6) & 63];
    dst[o++] = kAlphabet[w & 63];
  }
  if (n - i == 1) {
    const std::uint32_t w = std::uint32_t{src[i]} << 16;
    dst[o++] = kAlphabet[(w >> 18) & 63];
    dst[o++] = kAlphabet[(w >> 12) & 63];
    dst[o++] = '=';
    dst[o++] = '=';
  } else if (n - i == 2) {
    const std::uint32_t w = std::uint32_t{src[i]} << 16 | std::uint32_t{src[i + 1]} << 8;
    dst[o++] = kAlphabet[(w >> 18) & 63];
    dst[o++] = kAlphabet[(w >> 12) & 63];
    dst[o++] = kAlphabet[(w >> 6) & 63];
    dst[o++] = '=';
  }
  *outLen = o;
  return ENC_OK;
}

BOOL ZelkIsB64Space(INT c) { return (c >= 9 && c <= 13) || c == 32; }

// Takes four non-blank characters per round and writes up to three bytes. An error can leave bytes
// of earlier groups in dst although *outLen is 0.
INT ZelkB64ToBin(const char* src, INT n, BYTE* dst, INT* outLen, INT capacity) {
  if (!src || !dst || !outLen) return ENC_ERR_NULL;
  if (n <= 0 || capacity <= 0) return ENC_ERR_LENGTH;
  // Checked once for the whole text, blanks included, so the writes below need no test of their
  // own: n = 5 asks for 6 bytes.
  if ((static_cast<long long>(n) + 3) / 4 * 3 > capacity) return ENC_ERR_CAPACITY;
  *outLen = 0;

  // Never reads at or past n: the text may not be terminated.
  INT pos = 0;
  auto next = [&]() -> int {
    while (pos < n && src[pos] != 0 && ZelkIsB64Space(static_cast<unsigned char>(src[pos]))) ++pos;
    if (pos >= n || src[pos] == 0) return -1;
    return static_cast<unsigned char>(src[pos++]);
  };

  INT o = 0;
  for (;;) {
    const int c1 = next();
    if (c1 < 0) break;
    // Declarators are evaluated left to right, so the characters are taken in text order.
    const int c2 = next(), c3 = next(), c4 = next();
    if (c2 < 0 || c3 < 0 || c4 < 0) return ENC_ERR_BADTEXT;  // cut-off group
    const BYTE v1 = DecodeValue(c1), v2 = DecodeValue(c2);
    if (v1 == kBad || v2 == kBad) return ENC_ERR_BADTEXT;
    bool padded = false;
    if (c3 == '=') {
      if (c4 != '=') return ENC_ERR_BADTEXT;
      dst[o++] = static_cast<BYTE>(v1 << 2 | v2 >> 4);
      padded = true;
    } else {
      const BYTE v3 = DecodeValue(c3);
      if (v3 == kBad) return ENC_ERR_BADTEXT;
      if (c4 == '=') {
        dst[o++] = static_cast<BYTE>(v1 << 2 | v2 >> 4);
        dst[o++] = static_cast<BYTE>(v2 << 4 | v3 >> 2);
        padded = true;
      } else {
        const BYTE v4 = DecodeValue(c4);
        if (v4 == kBad) return ENC_ERR_BADTEXT;
        // The BYTE casts cut the bits that belong to the byte before: for 19, 22, 5, 46 the second
        // value is 353 (0x161), stored as 0x61.
        dst[o++] = static_cast<BYTE>(v1 << 2 | v2 >> 4);
        dst[o++] = static_cast<BYTE>(v2 << 4 | v3 >> 2);
        dst[o++] = static_cast<BYTE>(v3 << 6 | v4);
      }
    }
    if (padded) {
      if (next() >= 0) return ENC_ERR_BADTEXT;  // data after the padding
      break;
    }
  }
  *outLen = o;
  return ENC_OK;
}

INT enc_Base64Size(INT n) {
  // The bound keeps the size inside an INT: the largest n allowed, 1610612731, gives 2147483645. n
  // = 0 gives 1, the terminator alone.
  if (n < 0 || n > (INT_MAX - 1) / 4 * 3 - 2) return ENC_ERR_ALLOC;
  return (n + 2) / 3 * 4 + 1;
}

INT enc_ScrambleBase64(const BYTE* src, INT n, char* dst, INT* outLen, INT capacity) {
  if (!src || !dst || !outLen) return ENC_ERR_NULL;
  if (n <= 0 || capacity <= 0) return ENC_ERR_LENGTH;
  if (n == INT_MAX) return ENC_ERR_ALLOC;
  BYTE* work = new (std::nothrow) BYTE[static_cast<size_t>(n) + 1]();
  if (!work) return ENC_ERR_ALLOC;
  INT len = 0;
  INT st = ZelkEncrypt(src, n, work, &len, n + 1);
  // A failed first step skips the second and keeps its status; the wipe and free below run either
  // way.
  if (st == ENC_OK) st = ZelkBinToB64(work, len, dst, outLen, capacity);
  Wipe(work, static_cast<size_t>(n) + 1);
  delete[] work;
  return st;
}

INT enc_Base64Unscramble(const char* src, INT n, BYTE* dst, INT* outLen, INT capacity) {
  if (!src || !dst || !outLen) return ENC_ERR_NULL;
  if (n <= 0 || capacity <= 0) return ENC_ERR_LENGTH;
  if (n == INT_MAX) return ENC_ERR_ALLOC;
  BYTE* work = new (std::nothrow) BYTE[static_cast<size_t>(n) + 1]();
  if (!work) return ENC_ERR_ALLOC;
  INT len = 0;
  INT st = ZelkB64ToBin(src, n, work, &len, n + 1);
  if (st == ENC_OK) {
    // ZelkEncrypt refuses a length of 0, so text that decodes to nothing is answered here as a
    // success.
    if (len == 0) {
      *outLen = 0;  // blank text: nothing to unscramble
    } else {
      st = ZelkEncrypt(work, len, dst, outLen, capacity);
    }
  }
  Wipe(work, static_cast<size_t>(n) + 1);
  delete[] work;
  return st;
}

BOOL enc_EncodeText(INT mode, LPCWSTR text, LPWSTR* out) {
  if (!text || !out || !text[0]) return 0;
  char* ansi = nullptr;
  INT n = 0;
  if (!sys_WideToCodePage(text, &ansi, &n, CP_ACP)) return 0;
  BOOL result = 0;
  INT cap = 0;
  if (mode == 1) {
    cap = enc_Base64Size(n);
  } else {
    // Each full group of four characters yields at most three bytes, and one more holds the
    // terminating zero: 8 characters give 7.
    cap = n / 4 * 3 + 1;
  }
  BYTE* work = cap > 0 ? static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(cap))) : nullptr;
  if (work) {
    INT len = 0;
    const INT st = mode == 1 ? enc_ScrambleBase64(reinterpret_cast<const BYTE*>(ansi), n, reinterpret_cast<char*>(work),
                                                  &len, cap)
                             : enc_Base64Unscramble(ansi, n, work, &len, cap);
    // The result is terminated by the zero fill; len < cap always holds.
    LPWSTR wide = nullptr;
    INT count = 0;
    // *out is assigned only after both steps succeed. The conversion reads up to the first zero
    // byte, which the spare byte in work provides.
    if (st == ENC_OK && len < cap &&
        sys_CodePageToWide(reinterpret_cast<const char*>(work), &wide, &count, CP_ACP)) {
      *out = wide;
      result = 1;
    }
    Wipe(work, static_cast<size_t>(cap));
    GlobalFree(work);
  }
  Wipe(ansi, static_cast<size_t>(n));
  GlobalFree(ansi);
  return result;
}

BOOL sys_WideToCodePage(LPCWSTR text, char** out, INT* outLen, UINT codePage) {
  if (!out) return 0;
  *out = nullptr;
  if (!text || !outLen) return 0;
  const UINT cp = sys_CheckCodePage(codePage);
  const int size = WideCharToMultiByte(cp, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return 0;
  char* buf = static_cast<char*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(size)));
  if (!buf) return 0;
  // Length -1 makes both counts include the terminator. If they differ, the buffer is freed and
  // *out stays null.
  if (WideCharToMultiByte(cp, 0, text, -1, buf, size, nullptr, nullptr) != size) {
    GlobalFree(buf);
    return 0;
  }
  *out = buf;
  *outLen = size - 1;
  return 1;
}

BOOL sys_CodePageToWide(const char* text, LPWSTR* out, INT* outCount, UINT codePage) {
  if (!out) return 0;
  *out = nullptr;
  if (!text || !outCount) return 0;
  const UINT cp = sys_CheckCodePage(codePage);
  const int count = MultiByteToWideChar(cp, 0, text, -1, nullptr, 0);
  if (count <= 0) return 0;
  LPWSTR buf = static_cast<LPWSTR>(GlobalAlloc(GPTR, static_cast<SIZE_T>(count) * sizeof(WCHAR)));
  if (!buf) return 0;
  if (MultiByteToWideChar(cp, 0, text, -1, buf, count) != count) {
    GlobalFree(buf);
    return 0;
  }
  *out = buf;
  *outCount = count;
  return 1;
}

// Works on the magnitude so that both signs round alike. m * 1000 / 254 is ten times the result,
// and + 5 rounds its last digit: 2159 gives 8500, then 850.
LONG sys_TenthMmToHundredthInch(LONG v) {
  const long long s = v < 0 ? -1 : 1;
  const long long m = v < 0 ? -static_cast<long long>(v) : v;
  return static_cast<LONG>(s * ((m * 1000 / 254 + 5) / 10));
}

LONG sys_HundredthInchToTenthMm(LONG v) {
  const long long s = v < 0 ? -1 : 1;
  const long long m = v < 0 ? -static_cast<long long>(v) : v;
  // 850 gives 21590, then 2159. The result is about 2.54 times the input, so, unlike the opposite
  // conversion, it can leave the LONG range and is clamped.
  const long long r = s * ((m * 254 / 10 + 5) / 10);
  if (r > INT32_MAX) return INT32_MAX;
  if (r < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(r);
}

BOOL sys_SplitHundredths(BOOL oneDigit, WORD value, WORD* intPart, WORD* fraction) {
  if (!intPart || !fraction) return 0;
  *intPart = static_cast<WORD>(value / 100);
  *fraction = static_cast<WORD>(oneDigit ? (value % 100) / 10 : value % 100);
  return 1;
}

bool enc_ReadKeyOverride(BYTE key[4]) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ENC_KEY_REG_PATH, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  // Values of 5 to 8 bytes fit here and fail the size test below; longer ones fail the query
  // itself. key is written only on success.
  BYTE data[8] = {};
  DWORD type = 0, size = sizeof data;
  const LSTATUS st = RegQueryValueExW(k, ENC_KEY_REG_VALUE, nullptr, &type, data, &size);
  RegCloseKey(k);
  if (st != ERROR_SUCCESS || type != REG_BINARY || size != 4) return false;
  std::memcpy(key, data, 4);
  return true;
}

INT sys_PaperRegionOfCountry(DWORD code) {
  const bool letter = (code >= 1 && code <= 2) || (code >= 50 && code <= 59) || (code >= 500 && code <= 599);
  return letter ? 1 : 2;
}

namespace {
// 0: not yet read. Written once with the same value by any thread, or by
// the measurement escape of the one thread that drives a document.
std::atomic<INT> cached{0};
}  // namespace

void sys_SetMeasureOverride(INT region) {
  if (region == 1 || region == 2) cached.store(region, std::memory_order_relaxed);
}

INT sys_GetPaperRegion(BOOL lookUp) {
  // This answer bypasses the cache, so an override doesn't affect it.
  if (!lookUp) return 2;
  INT r = cached.load(std::memory_order_relaxed);
  if (r) return r;
  r = 2;
  WCHAR text[16] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 16) > 0) {
    DWORD code = 0;
    // At most nine digits are taken, so code can't exceed 999999999 and fits a DWORD; parsing
    // stops at the first non-digit.
    for (INT i = 0; i < 9 && text[i] >= u'0' && text[i] <= u'9'; ++i) code = code * 10 + (text[i] - u'0');
    r = sys_PaperRegionOfCountry(code);
  }
  cached.store(r, std::memory_order_relaxed);
  return r;
}

BOOL sys_IsFileOlderThan(LPCWSTR path, DWORD seconds) {
  if (!path) return FALSE;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(path, &data);
  if (find == INVALID_HANDLE_VALUE) return FALSE;
  FindClose(find);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG written =
      ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32 | data.ftLastWriteTime.dwLowDateTime;
  const ULONGLONG current = ULONGLONG{now.dwHighDateTime} << 32 | now.dwLowDateTime;
  // File times count 100-nanosecond units, 10000000 to the second. The first test keeps the
  // unsigned subtraction from wrapping for a file dated in the future.
  return written < current && current - written >= ULONGLONG{seconds} * 10000000ull;
}
