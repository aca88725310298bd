// The printer's web page and the maker's local printer utility. The web
// page's address comes from the network, so only an http(s) address built
// from a host that passes the checks below is ever handed to the shell.
#include <cstring>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/ui/info/UI_PrinterInfo.h"
#include "platform/shellapi.h"
#include "platform/winerror.h"
#include "platform/winprocess.h"
#include "platform/winreg.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"
#include "platform/winuser.h"

namespace {

using Text = std::u16string;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHex(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool IsAlnum(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Only `s` is folded to lower case, so `prefix` has to be given in lower case.
bool StartsWithNoCase(const Text& s, const char16_t* prefix) {
  size_t n = std::char_traits<char16_t>::length(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (Lower(s[i]) != prefix[i]) return false;
  return true;
}

std::vector<Text> Split(const Text& s, char16_t sep) {
  std::vector<Text> parts;
  size_t start = 0;
  // The loop runs one step past the end to add the last part. Empty parts are kept: "a..b" gives
  // "a", "" and "b", and an empty text gives one empty part, which lets the callers refuse stray
  // separators.
  for (size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

bool IsIpv4(const Text& s) {
  std::vector<Text> parts = Split(s, u'.');
  if (parts.size() != 4) return false;
  for (const Text& p : parts) {
    // At most three digits keep `v` at 999 or below, so the sum cannot overflow before the range
    // test.
    if (p.empty() || p.size() > 3) return false;
    int v = 0;
    for (char16_t c : p) {
      if (!IsDigit(c)) return false;
      v = v * 10 + (c - u'0');
    }
    if (v > 255) return false;
  }
  return true;
}

bool IsAllDigitsAndDots(const Text& s) {
  for (char16_t c : s)
    if (!IsDigit(c) && c != u'.') return false;
  return true;
}

bool IsHostName(const Text& s) {
  if (s.empty() || s.size() > 253 || IsAllDigitsAndDots(s)) return false;
  for (const Text& label : Split(s, u'.')) {
    if (label.empty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-') return false;
    for (char16_t c : label)
      if (!IsAlnum(c) && c != u'-') return false;
  }
  return true;
}

bool IsIpv6(const Text& s) {
  // The longest form is eight groups of four digits and seven colons, 39 characters.
  if (s.size() < 2 || s.size() > 39) return false;
  size_t gap = s.find(u"::");
  // The second search starts one character after the first match, so ":::" counts as two gaps and
  // is refused like "1::2::3".
  if (gap != Text::npos && s.find(u"::", gap + 1) != Text::npos) return false;
  std::vector<Text> groups = Split(s, u':');
  size_t filled = 0;
  for (size_t i = 0; i < groups.size(); ++i) {
    const Text& g = groups[i];
    if (g.empty()) {
      // Empty groups only make up the one "::" (at an end it spans two).
      if (gap == Text::npos) return false;
      continue;
    }
    if (g.size() > 4) return false;
    for (char16_t c : g)
      if (!IsHex(c)) return false;
    ++filled;
  }
  // Without "::" all eight groups must be there. With it at most seven may be, as the gap stands
  // for at least one: "fe80::1" has two.
  return gap == Text::npos ? filled == 8 : filled < 8;
}

bool IsPort(const Text& s) {
  if (s.empty() || s.size() > 5) return false;
  long v = 0;
  for (char16_t c : s) {
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - u'0');
  }
  return v >= 1 && v <= 65535;
}

// host[:port] or [v6][:port] -> the authority of the URL, or empty.
Text Authority(const Text& s) {
  Text host, port;
  // For "[2001:db8::7]:80" the host is the text between the brackets and the rest is ":80". After
  // the bracket only a colon with a valid port may follow, so "[::1]:" is refused.
  if (!s.empty() && s[0] == u'[') {
    size_t close = s.find(u']');
    if (close == Text::npos) return Text();
    host = s.substr(1, close - 1);
    Text rest = s.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != u':') return Text();
      port = rest.substr(1);
      if (!IsPort(port)) return Text();
    }
    if (!IsIpv6(host)) return Text();
    return u"[" + host + u"]" + (port.empty() ? Text() : u":" + port);
  }
  size_t colons = 0;
  for (char16_t c : s) colons += c == u':';
  // Several colons without brackets can only be a bare IPv6 address, which gets its brackets here.
  // A port cannot be told from a last group, so this form has none.
  if (colons > 1) return IsIpv6(s) ? u"[" + s + u"]" : Text();
  host = s;
  if (colons == 1) {
    size_t at = s.find(u':');
    host = s.substr(0, at);
    port = s.substr(at + 1);
    if (!IsPort(port)) return Text();
  }
  // User names, paths, queries, blanks and percent signs all fail here, because neither form of
  // host admits their characters.
  if (!IsIpv4(host) && !IsHostName(host)) return Text();
  return host + (port.empty() ? Text() : u":" + port);
}

bool Fits(const Text& s, LPWSTR out, DWORD capacity) {
  // The terminator counts, and nothing is written unless the whole text fits; a cut address or
  // command line would mean something else.
  if (!out || s.size() + 1 > capacity) return false;
  std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(char16_t));
  return true;
}

bool HasQuoteOrControl(LPCWSTR s) {
  for (; *s; ++s)
    if (*s == u'"' || *s < 0x20 || *s == 0x7F) return true;
  return false;
}

Text LoadText(UINT id) {
  WCHAR b[255] = {};
  INT n = res_LoadString(id, b, 255);
  return n > 0 ? Text(b, static_cast<size_t>(n)) : Text();
}

}  // namespace

BOOL UI_BuildPrinterUrl(LPCWSTR address, LPWSTR url, DWORD capacity) {
  if (!address) return FALSE;
  Text a(address);
  Text scheme = u"http";
  if (StartsWithNoCase(a, u"http://")) {
    a = a.substr(7);
  } else if (StartsWithNoCase(a, u"https://")) {
    scheme = u"https";
    a = a.substr(8);
  }
  // Only the printer's own root page: a lone trailing "/" is all a path may be.
  if (!a.empty() && a.back() == u'/') a.pop_back();
  Text authority = Authority(a);
  if (authority.empty()) return FALSE;
  return Fits(scheme + u"://" + authority + u"/", url, capacity);
}

BOOL UI_OpenWebPageAt(HWND owner, LPCWSTR address) {
  // The longest URL is 8 characters of scheme, 253 of host, 6 of port and the final slash, 268 in
  // all, so 300 is enough.
  WCHAR url[300];
  if (!UI_BuildPrinterUrl(address, url, 300)) return FALSE;
  HINSTANCE r = ShellExecuteW(owner, u"open", url, u"", u"", SW_SHOW);
  // ShellExecuteW reports success by a value above 32; smaller ones are error codes.
  return reinterpret_cast<ULONG_PTR>(r) > 32;
}

BOOL UI_BuildUtilityCommandLine(LPCWSTR program, LPCWSTR printerName, LPWSTR line, DWORD capacity) {
  if (!program || !printerName || !*program || !*printerName) return FALSE;
  // A quote inside either text would end its quoted argument early and turn the remainder into
  // further arguments.
  if (HasQuoteOrControl(program) || HasQuoteOrControl(printerName)) return FALSE;
  // Both quoted: a printer name with blanks stays one argument.
  Text s = u"\"" + Text(program) + u"\" /L:\"" + Text(printerName) + u"\"";
  return Fits(s, line, capacity);
}

BOOL UI_LaunchLocalUtility(HANDLE printer, LPCWSTR modelName) {
  if (!printer || !modelName) return FALSE;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return FALSE;
  std::vector<BYTE> b(needed);
  if (!GetPrinterW(printer, 2, b.data(), needed, &needed)) return FALSE;
  LPCWSTR printerName = reinterpret_cast<const PRINTER_INFO_2W*>(b.data())->pPrinterName;
  Text root = LoadText(9400), part = LoadText(9401), valueName = LoadText(9402);
  // `part` may be empty, but the other strings may not. They are joined without separators, so the
  // resource texts must bring their own backslashes.
  if (root.empty() || valueName.empty() || !printerName) return FALSE;
  HKEY key = nullptr;
  // The model's key only has to exist, as the sign that the utility handles this model. The
  // program path is read from the root key below.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (root + part + Text(modelName)).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return FALSE;
  RegCloseKey(key);
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, root.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
  WCHAR program[260] = {};
  // The size held back keeps the last character zero, because a registry string may be stored
  // without a terminator.
  DWORD type = 0, size = sizeof program - sizeof(WCHAR);
  LSTATUS st = RegQueryValueExW(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(program), &size);
  RegCloseKey(key);
  if (st != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return FALSE;
  // The buffer has to be writable, since CreateProcessW may change the command line it is given.
  WCHAR line[600];
  if (!UI_BuildUtilityCommandLine(program, printerName, line, 600)) return FALSE;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION pi{};
  // The program is named on its own, so no part of the line is searched for.
  if (!CreateProcessW(program, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return FALSE;
  // Closing the handles does not end the utility; it runs on without being waited for.
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  return TRUE;
}
