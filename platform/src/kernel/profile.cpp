// Profile files: parsed on every call (no cache), written whole.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kernel/durable_file.h"
#include "kernel/nls_internal.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winini.h"
#include "platform/winnls.h"
#include "platform/winstring.h"

namespace {

// Never destroyed, so calls made during program exit still find a valid mutex. It is not
// recursive: load, lookup and writeEntry run with it held and must not take it.
std::mutex& profileLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x0B || c == 0x0C; }

std::u16string trim(std::u16string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && isBlank(s[a])) ++a;
  while (b > a && isBlank(s[b - 1])) --b;
  return std::u16string(s.substr(a, b - a));
}

enum class LineKind { Other, Section, Entry };

// Only text is written back by save; the other fields are derived from it by parseLine. To change
// a line, parse a new one, because editing name or value alone would not reach the file.
struct Line {
  std::u16string text;  // as read, without the line end
  LineKind kind = LineKind::Other;
  std::u16string name;  // section name or key (trimmed)
  std::u16string value; // entry value (trimmed, quotes kept)
};

Line parseLine(std::u16string text) {
  Line l;
  l.text = std::move(text);
  std::u16string t = trim(l.text);
  // Blank lines and comments stay of kind Other with their text, so a rewrite of the file
  // preserves them.
  if (t.empty() || t[0] == u';') return l;
  if (t[0] == u'[') {
    // Text after the bracket is ignored for the name: "[ A ] x" gives "A". Without a closing
    // bracket the rest of the line is the name.
    size_t close = t.find(u']');
    l.kind = LineKind::Section;
    l.name = trim(std::u16string_view(t).substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
    return l;
  }
  l.kind = LineKind::Entry;
  // Splits at the first '=' only, so "k = a=b" has key "k" and value "a=b". A line without one is
  // a key with an empty value.
  size_t eq = t.find(u'=');
  if (eq == std::u16string::npos) {
    l.name = t;
  } else {
    l.name = trim(std::u16string_view(t).substr(0, eq));
    l.value = trim(std::u16string_view(t).substr(eq + 1));
  }
  return l;
}

struct Profile {
  std::string hostPath;
  bool unicode = false;  // UTF-16 with byte-order mark
  bool exists = false;
  std::vector<Line> lines;
};

std::string hostPathOf(LPCWSTR fileName) {
  std::u16string_view f(fileName);
  // A bare file name is looked up in the Windows directory, not in the current one.
  if (f.find_first_of(u"\\/:") == std::u16string_view::npos) return tavo::MapPath(u"C:\\Windows\\" + std::u16string(f));
  return tavo::MapPath(f);
}

Profile load(LPCWSTR fileName) {
  Profile p;
  p.hostPath = hostPathOf(fileName);
  std::string raw;
  // A file that cannot be read counts as an empty profile: reads fall back to their defaults, and
  // a write starts with no lines.
  if (!tavo::durable::ReadAll(p.hostPath, &raw)) return p;
  p.exists = true;
  std::u16string text;
  if (raw.size() >= 2 && static_cast<BYTE>(raw[0]) == 0xFF && static_cast<BYTE>(raw[1]) == 0xFE) {
    p.unicode = true;
    // An odd byte at the end is dropped by the division. Units are put together low byte first,
    // whatever the host's byte order.
    text.resize((raw.size() - 2) / 2);
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(static_cast<BYTE>(raw[2 + 2 * i]) | (static_cast<BYTE>(raw[3 + 2 * i]) << 8));
  } else if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text = tavo::nls::Decode(CP_UTF8, std::string_view(raw).substr(3));
  } else {
    text = tavo::nls::FromAnsi(raw);
  }
  size_t start = 0;
  // A last line without a line end still counts, and a final line end does not add an empty line.
  while (start < text.size()) {
    size_t nl = text.find(u'\n', start);
    if (nl == std::u16string::npos) nl = text.size();
    std::u16string line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    p.lines.push_back(parseLine(std::move(line)));
    start = nl + 1;
  }
  return p;
}

// Writes the whole profile, ending each line with CR LF whatever it had before. A UTF-16 profile
// gets its byte-order mark back.
bool save(const Profile& p, DWORD* error) {
  std::u16string text;
  for (const Line& l : p.lines) {
    text += l.text;
    text += u"\r\n";
  }
  std::string raw;
  if (p.unicode) {
    raw = "\xFF\xFE";
    for (char16_t c : text) {
      raw.push_back(static_cast<char>(c & 0xFF));
      raw.push_back(static_cast<char>(c >> 8));
    }
  } else {
    raw = tavo::nls::ToAnsi(text);
  }
  return tavo::durable::Replace(p.hostPath, raw, tavo::durable::Channel::Profile, false, error);
}

// Line range [begin, end) of a section's body, begin = the header line.
bool findSection(const Profile& p, std::u16string_view name, size_t* header, size_t* end) {
  // The first section with the name wins. Its end is the next header or the end of the file, so
  // comments before the next header belong to this section.
  for (size_t i = 0; i < p.lines.size(); ++i) {
    if (p.lines[i].kind == LineKind::Section && tavo::EqualsNoCase(p.lines[i].name, name)) {
      size_t j = i + 1;
      while (j < p.lines.size() && p.lines[j].kind != LineKind::Section) ++j;
      *header = i;
      *end = j;
      return true;
    }
  }
  return false;
}

// Starts after the header and returns the first match, so later duplicates of a key are not seen.
std::optional<size_t> findKey(const Profile& p, size_t header, size_t end, std::u16string_view key) {
  for (size_t i = header + 1; i < end; ++i)
    if (p.lines[i].kind == LineKind::Entry && tavo::EqualsNoCase(p.lines[i].name, key)) return i;
  return std::nullopt;
}

std::u16string unquote(const std::u16string& v) {
  // Removes one pair of equal quotes. The length test keeps a lone quote character, which would
  // otherwise match itself.
  if (v.size() >= 2 && (v[0] == u'"' || v[0] == u'\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
  return v;
}

// What a read found: a single text or a list of names.
struct Answer {
  bool list = false;
  std::u16string text;
  std::vector<std::u16string> items;
};

// Null arguments select the answer: no section lists the section names, no key lists the keys of
// the section. A missing section then gives an empty list, and the default is not used.
Answer lookup(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPCWSTR fileName) {
  Answer a;
  Profile p = load(fileName);
  if (!section) {
    a.list = true;
    for (const Line& l : p.lines)
      if (l.kind == LineKind::Section) a.items.push_back(l.name);
    return a;
  }
  size_t header, end;
  bool found = findSection(p, section, &header, &end);
  if (!key) {
    a.list = true;
    if (found)
      for (size_t i = header + 1; i < end; ++i)
        if (p.lines[i].kind == LineKind::Entry) a.items.push_back(p.lines[i].name);
    return a;
  }
  if (found)
    if (auto k = findKey(p, header, end, key)) {
      // A key that exists with an empty value answers with empty text; the default applies only
      // when the key or its section is absent.
      a.text = unquote(p.lines[*k].value);
      return a;
    }
  std::u16string d = defaultValue ? defaultValue : u"";
  while (!d.empty() && d.back() == u' ') d.pop_back();
  a.text = d;
  return a;
}

// Units of the first n units of s that do not split a character.
size_t cutPoint(const std::string& s, size_t n) {
  // Has to walk from the start, since a trail byte can have the value of a lead byte. With ANSI
  // page 932, bytes 82 A0 41 and n = 1 give 0, while n = 2 gives 2.
  size_t i = 0;
  while (i < n) {
    size_t len = IsDBCSLeadByte(static_cast<BYTE>(s[i])) && i + 1 < s.size() ? 2 : 1;
    if (i + len > n) break;
    i += len;
  }
  return i;
}
size_t cutPoint(const std::u16string& s, size_t n) {
  // If the cut would fall between the two halves of a surrogate pair, the high half is left out as
  // well.
  if (n > 0 && n < s.size() && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) return n - 1;
  return n;
}

// Joins the items, each with its own null, and adds a final null. "a" and "bc" take 5 units plus
// 1, so size 6 is enough and 5 is returned. Callers must rule out size 0.
template <typename Str>
DWORD deliverList(const std::vector<Str>& items, typename Str::value_type* out, DWORD size) {
  Str all;
  for (const Str& s : items) {
    all += s;
    all.push_back(0);
  }
  if (all.size() + 1 <= size) {
    std::copy(all.begin(), all.end(), out);
    out[all.size()] = 0;
    if (all.empty() && size > 1) out[1] = 0;  // a walker of the list still finds its end
    return static_cast<DWORD>(all.size());
  }
  // Handled apart because size - 2 would wrap around.
  if (size == 1) {
    out[0] = 0;
    return 0;
  }
  size_t n = cutPoint(all, size - 2);
  std::copy_n(all.begin(), n, out);
  // Fills to the end instead of writing two nulls, because cutPoint may have stopped short of size
  // - 2.
  std::fill(out + n, out + size, 0);
  return size - 2;
}

template <typename Str>
DWORD deliverText(const Str& text, typename Str::value_type* out, DWORD size) {
  // Requires size of at least 1, as size - 1 would wrap otherwise; the exported calls check this.
  // The result does not count the terminator.
  size_t n = std::min<size_t>(text.size(), size - 1);
  n = cutPoint(text, n);
  std::copy_n(text.begin(), n, out);
  out[n] = 0;
  return static_cast<DWORD>(n);
}

// Reads up to the first character that is not a digit: "12ab" gives 12, "0x1F" gives 1 * 16 + 15 =
// 31, and text without digits gives 0. Arithmetic is unsigned, so "-5" returns 0xFFFFFFFB.
UINT parseInt(std::u16string_view v) {
  size_t i = 0;
  bool negative = false;
  if (i < v.size() && (v[i] == u'-' || v[i] == u'+')) negative = v[i++] == u'-';
  unsigned base = 10;
  if (i + 1 < v.size() && v[i] == u'0' && (v[i + 1] == u'x' || v[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  UINT n = 0;
  for (; i < v.size(); ++i) {
    char16_t c = v[i];
    unsigned d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else break;
    n = n * base + d;
  }
  return negative ? 0u - n : n;
}

// Null must stay distinct from "" because it asks for lists and deletions. get points into w, so
// the object has to live until the wide call returns.
struct Narrow {  // an ANSI argument as a wide string, keeping null
  std::u16string w;
  bool null;
  explicit Narrow(LPCSTR s) : w(s ? tavo::nls::FromAnsi(s) : std::u16string()), null(!s) {}
  LPCWSTR get() const { return null ? nullptr : w.c_str(); }
};

// Reads the file, changes its lines and writes it back; the caller must hold profileLock
// throughout, or another write could be lost. A sectionBody takes precedence, then a null key
// deletes the section, then a null value deletes the key.
bool writeEntry(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName, const std::u16string* sectionBody) {
  Profile p = load(fileName);
  size_t header, end;
  bool found = findSection(p, section, &header, &end);
  if (sectionBody) {  // replace or delete the section
    std::vector<Line> body;
    for (size_t s = 0; s < sectionBody->size();) {
      size_t z = sectionBody->find(u'\0', s);
      if (z == std::u16string::npos) z = sectionBody->size();
      // An empty string marks the end of the list.
      if (z == s) break;
      body.push_back(parseLine(sectionBody->substr(s, z - s)));
      s = z + 1;
    }
    if (found) {
      // The header line stays, so its spelling and any text after the bracket are kept.
      p.lines.erase(p.lines.begin() + header + 1, p.lines.begin() + end);
      p.lines.insert(p.lines.begin() + header + 1, body.begin(), body.end());
    } else {
      std::u16string header = u"[";
      header += section;
      header += u"]";
      p.lines.push_back(parseLine(header));
      p.lines.insert(p.lines.end(), body.begin(), body.end());
    }
  } else if (!key) {
    // Nothing to delete counts as success, and the file is not rewritten.
    if (!found) return true;
    p.lines.erase(p.lines.begin() + header, p.lines.begin() + end);
  } else if (!value) {
    if (!found) return true;
    auto k = findKey(p, header, end, key);
    if (!k) return true;
    p.lines.erase(p.lines.begin() + *k);
  } else {
    std::u16string line = std::u16string(key) + u"=" + value;
    if (!found) {
      p.lines.push_back(parseLine(u"[" + std::u16string(section) + u"]"));
      p.lines.push_back(parseLine(line));
    } else if (auto k = findKey(p, header, end, key)) {
      // Keeps the key as spelled in the file; spaces around '=' are not kept.
      p.lines[*k] = parseLine(p.lines[*k].name + u"=" + value);
    } else {
      // Steps back over blank and comment lines at the section's end, so the new key follows the
      // last entry. With the header at 0, an entry at 1, a blank at 2 and the next header at 3, it
      // goes in at 2.
      size_t at = end;
      while (at > header + 1 && p.lines[at - 1].kind == LineKind::Other) --at;
      p.lines.insert(p.lines.begin() + at, parseLine(line));
    }
  }
  DWORD error = 0;
  if (!save(p, &error)) {
    SetLastError(error);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR returned, DWORD size,
                               LPCWSTR fileName) {
  // Without room for even a terminator nothing can be written, so this check comes before the
  // error path that stores one.
  if (!returned || size == 0) return 0;
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    returned[0] = 0;
    return 0;
  }
  Answer a;
  {
    // The lock covers only the file access; the answer is a private copy and is delivered after
    // release.
    std::lock_guard g(profileLock());
    a = lookup(section, key, defaultValue, fileName);
  }
  return a.list ? deliverList(a.items, returned, size) : deliverText(a.text, returned, size);
}

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR returned, DWORD size,
                               LPCSTR fileName) {
  if (!returned || size == 0) return 0;
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    returned[0] = 0;
    return 0;
  }
  Narrow s(section), k(key), d(defaultValue), f(fileName);
  Answer a;
  {
    std::lock_guard g(profileLock());
    a = lookup(s.get(), k.get(), d.get(), f.get());
  }
  // Converted before it is cut, so size counts bytes and cutPoint can keep double-byte characters
  // whole.
  if (!a.list) return deliverText(tavo::nls::ToAnsi(a.text), returned, size);
  std::vector<std::string> items;
  for (const auto& i : a.items) items.push_back(tavo::nls::ToAnsi(i));
  return deliverList(items, returned, size);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
  // A missing argument quietly yields the default; no error code is set.
  if (!section || !key || !fileName) return static_cast<UINT>(defaultValue);
  std::lock_guard g(profileLock());
  Profile p = load(fileName);
  size_t header, end;
  if (!findSection(p, section, &header, &end)) return static_cast<UINT>(defaultValue);
  auto k = findKey(p, header, end, key);
  if (!k) return static_cast<UINT>(defaultValue);
  // The default no longer applies once the key exists: a value that is not a number gives 0.
  return parseInt(unquote(p.lines[*k].value));
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
  Narrow s(section), k(key), f(fileName);
  return GetPrivateProfileIntW(s.get(), k.get(), defaultValue, f.get());
}

// Returns entries as they stand in the file, trimmed at the ends but with inner spacing and quotes
// kept. Comments and blank lines are left out.
DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR returned, DWORD size, LPCWSTR fileName) {
  if (!returned || size == 0) return 0;
  if (!section || !fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    returned[0] = 0;
    return 0;
  }
  std::vector<std::u16string> items;
  {
    std::lock_guard g(profileLock());
    Profile p = load(fileName);
    size_t header, end;
    if (findSection(p, section, &header, &end))
      for (size_t i = header + 1; i < end; ++i)
        if (p.lines[i].kind == LineKind::Entry) items.push_back(trim(p.lines[i].text));
  }
  return deliverList(items, returned, size);
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR returned, DWORD size, LPCWSTR fileName) {
  // A null section makes lookup list the section names.
  return GetPrivateProfileStringW(nullptr, nullptr, nullptr, returned, size, fileName);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
  if (!section || !fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Held over the reading as well as the writing, so two writers in this process cannot undo each
  // other's change.
  std::lock_guard g(profileLock());
  return writeEntry(section, key, value, fileName, nullptr) ? TRUE : FALSE;
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
  Narrow s(section), k(key), v(value), f(fileName);
  return WritePrivateProfileStringW(s.get(), k.get(), v.get(), f.get());
}

BOOL WritePrivateProfileSectionW(LPCWSTR section, LPCWSTR data, LPCWSTR fileName) {
  if (!section || !fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard g(profileLock());
  // Null data removes the section with its header, whereas an empty list keeps or creates the
  // header with no entries.
  if (!data) return writeEntry(section, nullptr, nullptr, fileName, nullptr) ? TRUE : FALSE;
  std::u16string body;
  // The input is a run of null-terminated strings that ends at an empty one; each step passes over
  // a string and its null.
  for (LPCWSTR p = data; *p; p += std::char_traits<char16_t>::length(p) + 1) {
    body += p;
    body.push_back(0);
  }
  return writeEntry(section, nullptr, nullptr, fileName, &body) ? TRUE : FALSE;
}

}  // extern "C"
