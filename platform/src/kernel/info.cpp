/*
 * Answers Win32 questions about the user, computer, locale, system version, token groups and
 * message boxes from one in-process record rather than from the host. The tavo_sim_ functions fill
 * and reset that record, and the Windows-named functions read it under its single lock. Narrow
 * variants convert text at the edge, mostly by calling their wide twin first. Token handles hold
 * no data of their own; a query builds the group list from the current admin mode. Message boxes
 * display nothing: each call takes a queued or default answer and is logged for later reading.
 */
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kernel/kernel_object.h"
#include "kernel/nls_internal.h"
#include "platform/tavo_sim_info.h"
#include "platform/winerror.h"
#include "platform/wininfo.h"

namespace {

// One row of locale data. Numbers are kept as DWORD so that localeValue can hand them out either
// raw or as decimal text.
struct Locale {
  LCID id;
  const char16_t* name;       // LOCALE_SNAME
  const char16_t* abbrev;     // LOCALE_SABBREVLANGNAME
  const char16_t* iso639;
  const char16_t* iso3166;
  DWORD country;              // dialling code
  DWORD ansiCp;
  DWORD oemCp;
  const char16_t* language;   // English
  const char16_t* countryName;
  DWORD measure;              // 0 metric, 1 US
  DWORD paper;                // 1 Letter, 9 A4
  const char16_t* decimal;
  const char16_t* thousand;
  const char16_t* list;
};

// Searched from the top by exact id. An id without a row makes GetLocaleInfoW fail, and the 0x0409
// row must stay because reset and LOCALE_INVARIANT both resolve to it.
constexpr Locale kLocales[] = {
    {0x0409, u"en-US", u"ENU", u"en", u"US", 1, 1252, 437, u"English", u"United States", 1, 1, u".", u",", u","},
    {0x0809, u"en-GB", u"ENG", u"en", u"GB", 44, 1252, 850, u"English", u"United Kingdom", 0, 9, u".", u",", u","},
    {0x1009, u"en-CA", u"ENC", u"en", u"CA", 2, 1252, 850, u"English", u"Canada", 0, 1, u".", u",", u","},
    {0x0C09, u"en-AU", u"ENA", u"en", u"AU", 61, 1252, 850, u"English", u"Australia", 0, 9, u".", u",", u","},
    {0x0407, u"de-DE", u"DEU", u"de", u"DE", 49, 1252, 850, u"German", u"Germany", 0, 9, u",", u".", u";"},
    {0x040C, u"fr-FR", u"FRA", u"fr", u"FR", 33, 1252, 850, u"French", u"France", 0, 9, u",", u"\u00A0", u";"},
    {0x0410, u"it-IT", u"ITA", u"it", u"IT", 39, 1252, 850, u"Italian", u"Italy", 0, 9, u",", u".", u";"},
    {0x0C0A, u"es-ES", u"ESN", u"es", u"ES", 34, 1252, 850, u"Spanish", u"Spain", 0, 9, u",", u".", u";"},
    {0x0416, u"pt-BR", u"PTB", u"pt", u"BR", 55, 1252, 850, u"Portuguese", u"Brazil", 0, 9, u",", u".", u";"},
    {0x041D, u"sv-SE", u"SVE", u"sv", u"SE", 46, 1252, 850, u"Swedish", u"Sweden", 0, 9, u",", u"\u00A0", u";"},
    {0x0411, u"ja-JP", u"JPN", u"ja", u"JP", 81, 932, 932, u"Japanese", u"Japan", 0, 9, u".", u",", u","},
    {0x0412, u"ko-KR", u"KOR", u"ko", u"KR", 82, 949, 949, u"Korean", u"Korea", 0, 9, u".", u",", u","},
    {0x0804, u"zh-CN", u"CHS", u"zh", u"CN", 86, 936, 936, u"Chinese", u"China", 0, 9, u".", u",", u","},
    {0x0404, u"zh-TW", u"CHT", u"zh", u"TW", 886, 950, 950, u"Chinese", u"Taiwan", 0, 9, u".", u",", u","},
    {0x0C04, u"zh-HK", u"ZHH", u"zh", u"HK", 852, 950, 950, u"Chinese", u"Hong Kong SAR", 0, 9, u".", u",", u","},
};

// One logged call, with null text or caption stored as empty strings and the answer the caller
// received.
struct Box {
  std::u16string text, caption;
  UINT type;
  int answer;
};

// The lock guards every other field. It is not recursive, so code holding it must not call an
// exported function here that takes it again.
struct Info {
  std::mutex lock;
  // An empty optional makes the name queries fail with ERROR_ACCESS_DENIED; an empty string is
  // still a valid name.
  std::optional<std::u16string> user, computer;
  // Stored without a check against kLocales, so the default-LCID functions can return an id that
  // GetLocaleInfoW rejects.
  LCID userLocale, systemLocale;
  // A platform of 0 makes GetVersionExW, and what is built on it, fail with
  // ERROR_CALL_NOT_IMPLEMENTED.
  DWORD major, minor, build, platform;
  std::u16string csd;
  // NONE leaves the administrators group out of the token, ENABLED lists it as enabled, and
  // another value lists it as deny-only.
  int admin;
  // Used up first in, first out by MessageBoxW; when empty, the default button decides.
  std::deque<int> answers;
  std::deque<Box> boxes;  // deque: recorded strings stay put while boxes are added

  Info() { reset(); }
  // Apart from the constructor, the caller must hold the lock. Clearing boxes also ends the life
  // of strings handed out by tavo_sim_GetMessageBox.
  void reset() {
    user = u"TavoUser";
    computer = u"TAVO-PC";
    userLocale = systemLocale = 0x0409;
    major = 10, minor = 0, build = 19045, platform = VER_PLATFORM_WIN32_NT;
    csd.clear();
    admin = TAVO_SIM_ADMIN_NONE;
    answers.clear();
    boxes.clear();
  }
};

// Allocated once and never deleted, so calls made while the program's static objects are being
// destroyed still find it alive.
Info& info() {
  static Info* i = new Info;
  return *i;
}

// Copies text and NUL into a buffer of cch units; the GetUserName rules.
template <typename Ch>
BOOL copyName(const std::basic_string<Ch>& text, Ch* buffer, LPDWORD size, bool computerRules) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Counts the NUL: "TavoUser" needs 9 units. On success the user rules report 9 back, while the
  // computer rules leave the NUL out, so "TAVO-PC" needs 8 but reports 7.
  DWORD need = static_cast<DWORD>(text.size() + 1);
  // A null buffer counts as too small, which lets a caller ask for the size first; nothing is
  // copied in that case.
  if (!buffer || *size < need) {
    *size = need;
    SetLastError(computerRules ? ERROR_BUFFER_OVERFLOW : ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, text.c_str(), need * sizeof(Ch));
  *size = computerRules ? need - 1 : need;
  return TRUE;
}

// The caller holds the lock because the defaults are read here. The returned row is static, so the
// pointer stays valid after unlocking.
const Locale* findLocale(LCID id) {
  Info& in = info();
  // Pseudo ids are resolved once only. A stored default that is itself a pseudo id is not followed
  // further and finds no row.
  if (id == LOCALE_USER_DEFAULT || id == LOCALE_NEUTRAL) id = in.userLocale;
  else if (id == LOCALE_SYSTEM_DEFAULT) id = in.systemLocale;
  else if (id == LOCALE_INVARIANT) id = 0x0409;
  for (const Locale& l : kLocales)
    if (l.id == id) return &l;
  return nullptr;
}

// The answer of one locale query as text, or a number when numeric.
bool localeValue(const Locale& l, LCTYPE type, std::u16string* text, DWORD* number, bool* numeric) {
  *numeric = true;
  // Cases that leave the switch by break set only the number; the text is then made from it at the
  // end of the function.
  switch (type) {
    case LOCALE_ICOUNTRY:
    case LOCALE_IDEFAULTCOUNTRY: *number = l.country; break;
    case LOCALE_IDEFAULTCODEPAGE: *number = l.oemCp; break;
    case LOCALE_IDEFAULTANSICODEPAGE: *number = l.ansiCp; break;
    case LOCALE_IMEASURE: *number = l.measure; break;
    case LOCALE_IPAPERSIZE: *number = l.paper; break;
    case LOCALE_ILANGUAGE:
    case LOCALE_IDEFAULTLANGUAGE: {
      // Four hexadecimal digits; as a number, the language id itself.
      *number = LANGIDFROMLCID(l.id);
      char buf[8];
      // A language id has 16 bits, so the result is exactly four digits. 0x0409 gives the text
      // "0409", while the number form is 1033.
      std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(*number));
      text->assign(buf, buf + 4);
      return true;
    }
    // These types have text only. Clearing numeric is what makes GetLocaleInfoW refuse
    // LOCALE_RETURN_NUMBER for them.
    default:
      *numeric = false;
      switch (type) {
        case LOCALE_SLANGUAGE:
        case LOCALE_SENGLANGUAGE: *text = l.language; return true;
        case LOCALE_SABBREVLANGNAME: *text = l.abbrev; return true;
        case LOCALE_SCOUNTRY:
        case LOCALE_SENGCOUNTRY: *text = l.countryName; return true;
        case LOCALE_SISO639LANGNAME: *text = l.iso639; return true;
        case LOCALE_SISO3166CTRYNAME: *text = l.iso3166; return true;
        case LOCALE_SNAME: *text = l.name; return true;
        case LOCALE_SDECIMAL: *text = l.decimal; return true;
        case LOCALE_STHOUSAND: *text = l.thousand; return true;
        case LOCALE_SLIST: *text = l.list; return true;
      }
      // An unsupported type; GetLocaleInfoW turns this into ERROR_INVALID_FLAGS.
      return false;
  }
  // Decimal text, so country 49 becomes "49". The digits are ASCII and widen to UTF-16 one by one.
  std::string digits = std::to_string(*number);
  text->assign(digits.begin(), digits.end());
  return true;
}

// Token handles live in the kernel-object table so CloseHandle frees them.
constexpr auto kTokenKind = static_cast<tavo::kobj::Kind>(0x70);
// Carries only its kind, 0x70, which is outside the named Kind values so that LookupAs rejects
// other handles. As no groups are stored, a changed admin mode also shows through tokens already
// open.
struct Token : tavo::kobj::Object {
  Token() : Object(kTokenKind) {}
};

struct SidHeader {
  BYTE revision;
  BYTE subCount;
  BYTE authority[6];
};

// Builds the binary SID: revision 1, the sub-authority count, six authority bytes, then the 32-bit
// sub-authorities. Two of those give 8 + 4 * 2 = 16 bytes. The authority list must have six
// entries, or it would spill into what follows.
std::vector<BYTE> makeSid(std::initializer_list<BYTE> authority, std::initializer_list<DWORD> subs) {
  std::vector<BYTE> sid(8 + 4 * subs.size());
  sid[0] = 1;
  sid[1] = static_cast<BYTE>(subs.size());
  std::copy(authority.begin(), authority.end(), sid.begin() + 2);
  size_t o = 8;
  for (DWORD s : subs) {
    std::memcpy(&sid[o], &s, 4);
    o += 4;
  }
  return sid;
}

}  // namespace

extern "C" {

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
  Info& in = info();
  std::lock_guard g(in.lock);
  if (!in.user) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return copyName(*in.user, buffer, size, false);
}

// The size is measured after conversion, in bytes of the ANSI text. ToAnsi runs with the lock
// held, so it must not come back to a function that takes it.
BOOL GetUserNameA(LPSTR buffer, LPDWORD size) {
  Info& in = info();
  std::lock_guard g(in.lock);
  if (!in.user) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return copyName(tavo::nls::ToAnsi(*in.user), buffer, size, false);
}

// Passes computerRules: a short buffer fails with ERROR_BUFFER_OVERFLOW, and the count returned on
// success excludes the NUL.
BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) {
  Info& in = info();
  std::lock_guard g(in.lock);
  if (!in.computer) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return copyName(*in.computer, buffer, size, true);
}

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
  Info& in = info();
  std::lock_guard g(in.lock);
  if (!in.computer) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return copyName(tavo::nls::ToAnsi(*in.computer), buffer, size, true);
}

LCID GetUserDefaultLCID() {
  std::lock_guard g(info().lock);
  return info().userLocale;
}
LCID GetSystemDefaultLCID() {
  std::lock_guard g(info().lock);
  return info().systemLocale;
}
// No locale is kept per thread, so a change of the user locale shows in all threads at once.
LCID GetThreadLocale() { return GetUserDefaultLCID(); }
LANGID GetUserDefaultLangID() { return LANGIDFROMLCID(GetUserDefaultLCID()); }
LANGID GetSystemDefaultLangID() { return LANGIDFROMLCID(GetSystemDefaultLCID()); }
LANGID GetUserDefaultUILanguage() { return GetUserDefaultLangID(); }

// Counts are in WCHARs and include the NUL, and cch 0 asks for the size without writing. Zero is
// returned only on failure, as even an empty text needs one unit.
int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int cch) {
  if (cch < 0 || (cch > 0 && !data)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string text;
  DWORD number = 0;
  bool numeric = false;
  {
    // Only the lookup needs the lock; the answer is copied into locals, and the caller's buffer is
    // filled after release.
    std::lock_guard g(info().lock);
    const Locale* l = findLocale(locale);
    if (!l) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // The modifier bits are removed so that the switch sees the bare type. LOCALE_NOUSEROVERRIDE
    // has no further effect.
    if (!localeValue(*l, type & ~(LOCALE_NOUSEROVERRIDE | LOCALE_RETURN_NUMBER), &text, &number, &numeric)) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
  }
  if (type & LOCALE_RETURN_NUMBER) {
    if (!numeric) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    // A DWORD fills two WCHARs, so the size is 2 whatever the value.
    if (cch == 0) return 2;
    if (cch < 2) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    // The buffer is only sure to be aligned for WCHAR, so the DWORD is copied as bytes instead of
    // stored through a cast pointer.
    std::memcpy(data, &number, 4);
    return 2;
  }
  int need = static_cast<int>(text.size() + 1);
  if (cch == 0) return need;
  if (cch < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(data, text.c_str(), need * sizeof(WCHAR));
  return need;
}

int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int cch) {
  // The narrow call counts bytes and the wide one WCHARs: a cch of 4 goes in as 2, and the
  // returned 2 comes back as 4. A failing 0 stays 0.
  if (type & LOCALE_RETURN_NUMBER) return GetLocaleInfoW(locale, type, reinterpret_cast<LPWSTR>(data), cch / 2) * 2;
  WCHAR wide[128];
  int n = GetLocaleInfoW(locale, type, wide, 128);
  // The wide call has already set the last error.
  if (n <= 0) return 0;
  std::string a = tavo::nls::ToAnsi(std::u16string_view(wide, n));  // includes the NUL
  int need = static_cast<int>(a.size());
  // Tested before the null check on data, so a size query may pass a null buffer.
  if (cch == 0) return need;
  if (cch < need || !data) {
    SetLastError(cch < need ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::memcpy(data, a.data(), need);
  return need;
}

// The caller must fill in dwOSVersionInfoSize first; it tells whether the plain or the extended
// structure lies behind the pointer, and any other size is refused.
BOOL GetVersionExW(OSVERSIONINFOW* out) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD size = out->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  Info& in = info();
  std::lock_guard g(in.lock);
  if (in.platform == 0) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  // Starts after the size field, so the caller's value is kept. The service pack numbers are not
  // filled in later and therefore read as 0.
  std::memset(reinterpret_cast<BYTE*>(out) + 4, 0, size - 4);
  out->dwMajorVersion = in.major;
  out->dwMinorVersion = in.minor;
  out->dwBuildNumber = in.build;
  out->dwPlatformId = in.platform;
  // The field holds 128 units, so 127 are kept to leave room for the NUL.
  std::u16string csd = in.csd.substr(0, 127);
  std::memcpy(out->szCSDVersion, csd.c_str(), (csd.size() + 1) * sizeof(WCHAR));
  if (size == sizeof(OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<OSVERSIONINFOEXW*>(out);
    ex->wProductType = VER_NT_WORKSTATION;
    ex->wSuiteMask = 0x0100;  // single user
  }
  return TRUE;
}

BOOL GetVersionExA(OSVERSIONINFOA* out) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD size = out->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Queries the wide extended form into a local, so a failure leaves the caller's structure
  // untouched and both forms can be served from it.
  OSVERSIONINFOEXW w{};
  w.dwOSVersionInfoSize = sizeof w;
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&w))) return FALSE;
  std::memset(reinterpret_cast<BYTE*>(out) + 4, 0, size - 4);
  out->dwMajorVersion = w.dwMajorVersion;
  out->dwMinorVersion = w.dwMinorVersion;
  out->dwBuildNumber = w.dwBuildNumber;
  out->dwPlatformId = w.dwPlatformId;
  // Cut after conversion, since the limit of 127 plus NUL applies to the narrow bytes.
  std::string csd = tavo::nls::ToAnsi(w.szCSDVersion).substr(0, 127);
  std::memcpy(out->szCSDVersion, csd.c_str(), csd.size() + 1);
  if (size == sizeof(OSVERSIONINFOEXA)) {
    auto* ex = reinterpret_cast<OSVERSIONINFOEXA*>(out);
    ex->wProductType = w.wProductType;
    ex->wSuiteMask = w.wSuiteMask;
  }
  return TRUE;
}

DWORD GetVersion() {
  Info& in = info();
  std::lock_guard g(in.lock);
  // Major is in the low byte, minor in the next, build in the high word: 10.0.19045 gives
  // 0x4A65000A. Build is masked to 15 bits because bit 31 marks a platform other than NT.
  DWORD v = (in.major & 0xFF) | ((in.minor & 0xFF) << 8) | ((in.build & 0x7FFF) << 16);
  if (in.platform != VER_PLATFORM_WIN32_NT) v |= 0x80000000u;
  return v;
}

// Each type bit owns a three-bit field at three times its position. VER_MAJORVERSION is bit 1, so
// VER_GREATER_EQUAL (3) lands as 0x18. The field is cleared first, so a second call replaces the
// condition rather than mixing the two.
ULONGLONG VerSetConditionMask(ULONGLONG mask, DWORD typeMask, BYTE condition) {
  for (int bit = 0; bit < 8; ++bit)
    if (typeMask & (1u << bit)) {
      mask &= ~(ULONGLONG{7} << (bit * 3));
      mask |= ULONGLONG{static_cast<BYTE>(condition & 7)} << (bit * 3);
    }
  return mask;
}

// FALSE covers both a mismatch, reported as ERROR_OLD_WIN_VERSION, and a failed query, whose error
// comes from GetVersionExW.
BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* want, DWORD typeMask, ULONGLONG conditionMask) {
  if (!want || typeMask == 0 || conditionMask == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  OSVERSIONINFOEXW have{};
  have.dwOSVersionInfoSize = sizeof have;
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&have))) return FALSE;
  // Reads back the field VerSetConditionMask wrote. The type must be one nonzero bit, as counting
  // the trailing zeros of 0 is undefined.
  auto cond = [&](DWORD type) {
    int bit = __builtin_ctz(type);
    return static_cast<int>((conditionMask >> (bit * 3)) & 7);
  };
  // The difference is the simulated value minus the wanted one. A code that is no comparison, such
  // as 0, does not pass.
  auto test = [](int c, long long diff) {
    switch (c) {
      case VER_EQUAL: return diff == 0;
      case VER_GREATER: return diff > 0;
      case VER_GREATER_EQUAL: return diff >= 0;
      case VER_LESS: return diff < 0;
      case VER_LESS_EQUAL: return diff <= 0;
    }
    return false;
  };
  bool ok = true;
  // Major, minor and service pack compare as one number, with the condition
  // of the most significant part given.
  const DWORD versionParts[] = {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR, VER_SERVICEPACKMINOR};
  // Signed 64-bit values keep a smaller version negative, where DWORD subtraction would wrap to a
  // large positive number.
  const long long haveParts[] = {have.dwMajorVersion, have.dwMinorVersion, have.wServicePackMajor,
                                 have.wServicePackMinor};
  const long long wantParts[] = {want->dwMajorVersion, want->dwMinorVersion, want->wServicePackMajor,
                                 want->wServicePackMinor};
  int c = 0;
  long long diff = 0;
  // Runs from most to least significant, and the first nonzero difference decides. With 10.0
  // present and 6.1 wanted under VER_GREATER_EQUAL, major gives 4 and the test passes; comparing
  // minor by itself would fail on 0 against 1.
  for (int i = 0; i < 4; ++i) {
    if (!(typeMask & versionParts[i])) continue;
    if (!c) c = cond(versionParts[i]);
    if (diff == 0) diff = haveParts[i] - wantParts[i];
  }
  if (c) ok = ok && test(c, diff);
  if (typeMask & VER_BUILDNUMBER)
    ok = ok && test(cond(VER_BUILDNUMBER), static_cast<long long>(have.dwBuildNumber) - want->dwBuildNumber);
  if (typeMask & VER_PLATFORMID)
    ok = ok && test(cond(VER_PLATFORMID), static_cast<long long>(have.dwPlatformId) - want->dwPlatformId);
  if (typeMask & VER_PRODUCT_TYPE)
    ok = ok && test(cond(VER_PRODUCT_TYPE), static_cast<long long>(have.wProductType) - want->wProductType);
  if (typeMask & VER_SUITENAME) {
    // VER_OR needs one shared bit, otherwise all wanted bits must be present. The simulated mask
    // is 0x0100, so a wanted 0x0110 passes with VER_OR and fails without it.
    int sc = cond(VER_SUITENAME);
    ok = ok && (sc == VER_OR ? (have.wSuiteMask & want->wSuiteMask) != 0
                             : (have.wSuiteMask & want->wSuiteMask) == want->wSuiteMask);
  }
  if (!ok) SetLastError(ERROR_OLD_WIN_VERSION);
  return ok ? TRUE : FALSE;
}

// Process and access are not examined. Each call inserts a new object, so each handle must be
// closed by its caller.
BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
  if (!token) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *token = tavo::kobj::Insert(std::make_shared<Token>());
  return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID out, DWORD length,
                         PDWORD returnLength) {
  if (!tavo::kobj::LookupAs<Token>(token, kTokenKind)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!returnLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Read once, so that the size and the contents of one answer agree even if the mode changes
  // meanwhile.
  int admin;
  {
    std::lock_guard g(info().lock);
    admin = info().admin;
  }
  // The needed length is stored before the buffer is checked, so a call with no buffer still
  // learns it.
  if (infoClass == TokenElevation) {
    *returnLength = sizeof(TOKEN_ELEVATION);
    if (!out || length < sizeof(TOKEN_ELEVATION)) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    static_cast<TOKEN_ELEVATION*>(out)->TokenIsElevated = admin == TAVO_SIM_ADMIN_ENABLED;
    return TRUE;
  }
  if (infoClass != TokenGroups) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  constexpr DWORD kOn = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
  std::vector<std::pair<std::vector<BYTE>, DWORD>> groups;
  groups.push_back({makeSid({0, 0, 0, 0, 0, 1}, {SECURITY_WORLD_RID}), kOn});
  // The deny-only form keeps the group visible in the list but lacks SE_GROUP_ENABLED, so
  // CheckTokenMembership does not count it.
  if (admin != TAVO_SIM_ADMIN_NONE)
    groups.push_back({makeSid({0, 0, 0, 0, 0, 5}, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}),
                      admin == TAVO_SIM_ADMIN_ENABLED ? kOn : SE_GROUP_USE_FOR_DENY_ONLY});
  groups.push_back({makeSid({0, 0, 0, 0, 0, 5}, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}), kOn});
  groups.push_back({makeSid({0, 0, 0, 0, 0, 5}, {SECURITY_AUTHENTICATED_USER_RID}), kOn});
  // 8 is the offset of Groups where pointers are 8 bytes wide. Without the administrators group
  // there are three 16-byte entries and SIDs of 12, 16 and 12 bytes: 8 + 48 + 40 = 96.
  DWORD need = static_cast<DWORD>(8 + groups.size() * sizeof(SID_AND_ATTRIBUTES));
  for (auto& gr : groups) need += static_cast<DWORD>(gr.first.size());
  *returnLength = need;
  if (!out || length < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* base = static_cast<BYTE*>(out);
  auto* tg = static_cast<TOKEN_GROUPS*>(out);
  tg->GroupCount = static_cast<DWORD>(groups.size());
  // The SIDs are packed behind the entry array in the same buffer, and the entries point at them.
  // The result is therefore valid only while that buffer stays where it is.
  BYTE* sidAt = base + 8 + groups.size() * sizeof(SID_AND_ATTRIBUTES);
  for (size_t i = 0; i < groups.size(); ++i) {
    std::memcpy(sidAt, groups[i].first.data(), groups[i].first.size());
    tg->Groups[i].Sid = sidAt;
    tg->Groups[i].Attributes = groups[i].second;
    sidAt += groups[i].first.size();
  }
  return TRUE;
}

// Only the first count sub-authorities are stored; the remaining arguments are ignored. The block
// belongs to the caller and must go back through FreeSid, which matches this new[].
BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                              DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid) {
  if (!authority || !sid || count > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  auto* p = new BYTE[8 + 4 * count];
  p[0] = 1;
  p[1] = count;
  std::memcpy(p + 2, authority->Value, 6);
  std::memcpy(p + 8, subs, 4 * count);
  *sid = p;
  return TRUE;
}

// Only for SIDs from AllocateAndInitializeSid, not for those inside a GetTokenInformation buffer.
// Null is accepted.
PVOID FreeSid(PSID sid) {
  delete[] static_cast<BYTE*>(sid);
  return nullptr;
}

// Checks the header only: revision 1 and at most 15 sub-authorities. The caller must still provide
// the bytes that the count promises.
BOOL IsValidSid(PSID sid) {
  auto* p = static_cast<const BYTE*>(sid);
  return p && p[0] == 1 && p[1] <= 15 ? TRUE : FALSE;
}

DWORD GetLengthSid(PSID sid) { return IsValidSid(sid) ? 8 + 4 * static_cast<const BYTE*>(sid)[1] : 0; }

// Invalid and unequal SIDs both return FALSE; the last error, reset to ERROR_SUCCESS for a real
// comparison, tells them apart.
BOOL EqualSid(PSID a, PSID b) {
  if (!IsValidSid(a) || !IsValidSid(b)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD n = GetLengthSid(a);
  SetLastError(ERROR_SUCCESS);
  // Lengths are compared first, so memcmp never reads past the shorter SID.
  return n == GetLengthSid(b) && std::memcmp(a, b, n) == 0 ? TRUE : FALSE;
}

// A null token means the caller's own, for which a handle is opened just for this call.
BOOL CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember) {
  if (!isMember || !IsValidSid(sid)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE own = nullptr;
  if (!token) {
    if (!OpenProcessToken(nullptr, TOKEN_QUERY, &own)) return FALSE;
    token = own;
  }
  DWORD need = 0;
  // Expected to fail; it only fetches the needed length. For a bad handle need stays 0, and the
  // second call reports the error.
  GetTokenInformation(token, TokenGroups, nullptr, 0, &need);
  std::vector<BYTE> buf(need ? need : 8);
  BOOL ok = GetTokenInformation(token, TokenGroups, buf.data(), need, &need);
  // Done before the result is checked, so the temporary handle is released on failure too.
  if (own) tavo::kobj::Remove(own);
  if (!ok) return FALSE;
  *isMember = FALSE;
  auto* tg = reinterpret_cast<TOKEN_GROUPS*>(buf.data());
  for (DWORD i = 0; i < tg->GroupCount; ++i)
    if ((tg->Groups[i].Attributes & SE_GROUP_ENABLED) && EqualSid(tg->Groups[i].Sid, sid)) *isMember = TRUE;
  return TRUE;
}

// Returns at once without showing anything; the owner is ignored.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  Info& in = info();
  std::lock_guard g(in.lock);
  int answer;
  if (!in.answers.empty()) {
    // A queued answer is returned as it is, even when the requested buttons do not include it.
    answer = in.answers.front();
    in.answers.pop_front();
  } else {
    // Rows follow the button set, columns the default button; sets with fewer than three buttons
    // repeat their last one. MB_YESNO with MB_DEFBUTTON2 is 0x104, so row 4, column 1 gives IDNO.
    static const int kButtons[7][3] = {{IDOK, IDOK, IDOK},          {IDOK, IDCANCEL, IDCANCEL},
                                       {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
                                       {IDYES, IDNO, IDNO},          {IDRETRY, IDCANCEL, IDCANCEL},
                                       {IDCANCEL, IDTRYAGAIN, IDCONTINUE}};
    UINT kind = type & 0xF;
    UINT def = (type >> 8) & 0xF;
    // An unknown button set answers IDOK, and a fourth default button falls back to the first.
    answer = kind < 7 ? kButtons[kind][def < 3 ? def : 0] : IDOK;
  }
  in.boxes.push_back({text ? text : u"", caption ? caption : u"", type, answer});
  return answer;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  std::u16string t = text ? tavo::nls::FromAnsi(text) : u"";
  std::u16string c = caption ? tavo::nls::FromAnsi(caption) : u"";
  return MessageBoxW(owner, t.c_str(), caption ? c.c_str() : nullptr, type);
}

void tavo_sim_ResetInfo() {
  {
    std::lock_guard g(info().lock);
    info().reset();
  }
  // The code page is not part of Info and is reset separately, once the lock has been released.
  tavo_sim_SetAnsiCodePage(1252);
}

void tavo_sim_SetUserName(LPCWSTR name) {
  std::lock_guard g(info().lock);
  info().user = name ? std::optional<std::u16string>(name) : std::nullopt;
}

void tavo_sim_SetComputerName(LPCWSTR name) {
  std::lock_guard g(info().lock);
  info().computer = name ? std::optional<std::u16string>(name) : std::nullopt;
}

void tavo_sim_SetUserLocale(LCID locale) {
  std::lock_guard g(info().lock);
  info().userLocale = locale;
}

void tavo_sim_SetSystemLocale(LCID locale) {
  std::lock_guard g(info().lock);
  info().systemLocale = locale;
}

// A null csd clears the service pack text.
void tavo_sim_SetVersion(DWORD major, DWORD minor, DWORD build, DWORD platformId, LPCWSTR csd) {
  Info& in = info();
  std::lock_guard g(in.lock);
  in.major = major, in.minor = minor, in.build = build, in.platform = platformId;
  in.csd = csd ? csd : u"";
}

void tavo_sim_SetAdminMembership(int mode) {
  std::lock_guard g(info().lock);
  info().admin = mode;
}

void tavo_sim_QueueMessageBoxAnswer(int answer) {
  std::lock_guard g(info().lock);
  info().answers.push_back(answer);
}

DWORD tavo_sim_GetMessageBoxCount() {
  std::lock_guard g(info().lock);
  return static_cast<DWORD>(info().boxes.size());
}

// Index 0 is the oldest box. The strings still belong to the log and stay valid until it is
// cleared or reset, so callers copy what they want to keep.
BOOL tavo_sim_GetMessageBox(DWORD index, TAVO_SIM_MESSAGEBOX* box) {
  Info& in = info();
  std::lock_guard g(in.lock);
  if (!box || index >= in.boxes.size()) return FALSE;
  const Box& b = in.boxes[index];
  *box = {b.text.c_str(), b.caption.c_str(), b.type, b.answer};
  return TRUE;
}

// Also drops answers not yet used, so they cannot leak into a later scenario.
void tavo_sim_ClearMessageBoxes() {
  std::lock_guard g(info().lock);
  info().boxes.clear();
  info().answers.clear();
}

}  // extern "C"
