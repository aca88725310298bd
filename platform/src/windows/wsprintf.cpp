// wsprintfA / wsprintfW: the window manager's small formatter, with the
// system's 1024-character limit and its conversions only (no floats).
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/winnls.h"
#include "platform/winuser.h"

namespace {

// Both entry points run one template, format, which walks the format string once and collects the
// output in a growing string. Each conversion reads its argument from the va_list and turns it
// into text in the output's character type. The widenTo and narrowTo specializations go through
// the ANSI code page when the types differ. pad then adds the width and flags, and after the loop
// the result is cut to fit the limit, terminator included, and copied to the caller's buffer.
constexpr size_t kLimit = 1024;

// Writes one conversion's text with its width and flags.
template <typename Ch>
void pad(std::basic_string<Ch>& out, const std::basic_string<Ch>& text, int width, bool left, bool zero) {
  // A width smaller than the text gives no fill, so a width never shortens the text.
  const int fill = width > static_cast<int>(text.size()) ? width - static_cast<int>(text.size()) : 0;
  if (!left) {
    // Zeros go after a sign.
    if (zero && !text.empty() && text[0] == '-') {
      // With width 5, "-42" has a fill of 2 and becomes "-0042"; filling in front of the sign
      // would give "00-42".
      out += Ch('-');
      out.append(static_cast<size_t>(fill), Ch('0'));
      out.append(text.begin() + 1, text.end());
      return;
    }
    out.append(static_cast<size_t>(fill), zero ? Ch('0') : Ch(' '));
  }
  out += text;
  if (left) out.append(static_cast<size_t>(fill), Ch(' '));
}

template <typename Ch>
std::basic_string<Ch> widenTo(const char* s);
template <>
std::basic_string<char> widenTo<char>(const char* s) {
  return s;
}
template <>
std::basic_string<char16_t> widenTo<char16_t>(const char* s) {
  // With length -1 the count includes the terminator: "ab" gives 3, and the resize below drops it
  // to 2. A failed conversion gives 0 and ends as an empty string.
  const int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
  std::u16string w(static_cast<size_t>(n > 0 ? n : 1), u'\0');
  MultiByteToWideChar(CP_ACP, 0, s, -1, w.data(), n);
  w.resize(static_cast<size_t>(n > 0 ? n - 1 : 0));
  return w;
}
template <typename Ch>
std::basic_string<Ch> narrowTo(const WCHAR* s);
template <>
std::basic_string<char16_t> narrowTo<char16_t>(const WCHAR* s) {
  return s;
}
template <>
std::basic_string<char> narrowTo<char>(const WCHAR* s) {
  const int n = WideCharToMultiByte(CP_ACP, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string a(static_cast<size_t>(n > 0 ? n : 1), '\0');
  WideCharToMultiByte(CP_ACP, 0, s, -1, a.data(), n, nullptr, nullptr);
  a.resize(static_cast<size_t>(n > 0 ? n - 1 : 0));
  return a;
}

template <typename Ch>
int format(Ch* buffer, const Ch* f, va_list ap) {
  std::basic_string<Ch> out;
  // The limit is checked between steps only, so one long %s may run past it; the cut after the
  // loop handles that.
  for (; *f && out.size() < kLimit; ++f) {
    if (*f != Ch('%')) {
      out += *f;
      continue;
    }
    ++f;
    bool left = false, zero = false;
    for (;; ++f) {
      if (*f == Ch('-')) left = true;
      else if (*f == Ch('0')) zero = true;
      else break;
    }
    int width = 0;
    while (*f >= Ch('0') && *f <= Ch('9')) width = width * 10 + static_cast<int>(*f++ - Ch('0'));
    bool wideArg = false, lengthGiven = false;
    if (*f == Ch('l') || *f == Ch('h')) {
      // For numbers the letter is only stepped over: %ld reads an int just as %d does.
      wideArg = *f == Ch('l');
      lengthGiven = true;
      ++f;
    }
    std::basic_string<Ch> text;
    char num[32];
    switch (*f) {
      case 'd':
      case 'i':
        std::snprintf(num, sizeof num, "%d", va_arg(ap, int));
        text = widenTo<Ch>(num);
        break;
      case 'u':
        std::snprintf(num, sizeof num, "%u", va_arg(ap, unsigned));
        text = widenTo<Ch>(num);
        break;
      case 'x':
        std::snprintf(num, sizeof num, "%x", va_arg(ap, unsigned));
        text = widenTo<Ch>(num);
        break;
      case 'X':
        std::snprintf(num, sizeof num, "%X", va_arg(ap, unsigned));
        text = widenTo<Ch>(num);
        break;
      case 'c':
        // A character passed through "..." arrives promoted to int, so it must be read as int and
        // cut down afterwards.
        text = std::basic_string<Ch>(1, static_cast<Ch>(va_arg(ap, int)));
        break;
      case 's':
      case 'S': {
        // %s is the form's own width of text, %S the other; l and h name it.
        bool argWide = *f == Ch('s') ? sizeof(Ch) == 2 : sizeof(Ch) == 1;
        if (lengthGiven) argWide = wideArg;
        if (argWide) {
          const WCHAR* s = va_arg(ap, const WCHAR*);
          text = narrowTo<Ch>(s ? s : u"(null)");
        } else {
          const char* s = va_arg(ap, const char*);
          text = widenTo<Ch>(s ? s : "(null)");
        }
        break;
      }
      case '%':
        text = std::basic_string<Ch>(1, Ch('%'));
        break;
      case 0:
        // The format ended inside a conversion. Stepping back lets the loop's own ++f land on the
        // terminator again and stop, instead of running past it.
        --f;
        continue;
      default:
        // An unknown letter is printed itself and takes no argument, but still gets the width.
        text = std::basic_string<Ch>(1, *f);
        break;
    }
    // The minus flag wins over zero: "%-05d" with 42 gives "42" and three spaces.
    pad(out, text, width, left, zero && !left);
  }
  // At most 1023 characters stay, leaving room for the terminator. No buffer size is passed in, so
  // the caller must provide enough room.
  if (out.size() > kLimit - 1) out.resize(kLimit - 1);
  std::memcpy(buffer, out.data(), out.size() * sizeof(Ch));
  buffer[out.size()] = 0;
  return static_cast<int>(out.size());
}

}  // namespace

extern "C" {

int wsprintfA(LPSTR buffer, LPCSTR f, ...) {
  if (!buffer || !f) return 0;
  va_list ap;
  va_start(ap, f);
  const int n = format<char>(buffer, f, ap);
  va_end(ap);
  return n;
}

int wsprintfW(LPWSTR buffer, LPCWSTR f, ...) {
  if (!buffer || !f) return 0;
  va_list ap;
  va_start(ap, f);
  const int n = format<char16_t>(buffer, f, ap);
  va_end(ap);
  return n;
}

}  // extern "C"
