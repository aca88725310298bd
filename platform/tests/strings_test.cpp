/*
 * Checks the UTF-8 and UTF-16 conversions and the lstr functions against small tables and fixed
 * buffers. Malformed text must turn into U+FFFD and not fail, and the lstr calls must cope with
 * null arguments.
 */
#include <gtest/gtest.h>

#include "platform/winstring.h"

namespace {

TEST(Utf, ConvertsBothWaysAndReplacesMalformedInput) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
    bool roundTrips;
  };
  // The number of replacements depends on the damage: the overlong C0 AF gives one for each of its
  // two bytes, while the three bytes of an encoded surrogate give a single one.
  const Case cases[] = {
      {"", u"", true},
      {"Print job", u"Print job", true},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9", true},
      {"\xE2\x82\xAC", u"\u20AC", true},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00", true},  // outside the BMP: a surrogate pair
      {"a\xFF" "b", u"a\uFFFDb", false},           // byte that never starts a sequence
      {"\xE2\x82", u"\uFFFD", false},               // truncated sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD", false},         // overlong form
      {"\xED\xA0\x80", u"\uFFFD", false},           // encoded surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tavo::ToUtf16(c.utf8), c.utf16) << c.utf8;
    // Replaced input cannot be recovered, so those rows are checked in one direction only.
    if (c.roundTrips) {
      EXPECT_EQ(tavo::ToUtf8(c.utf16), c.utf8);
    }
  }
  EXPECT_EQ(tavo::ToUtf8(u"x\xD800y"), "x\xEF\xBF\xBDy");  // unpaired surrogate
}

TEST(Lstr, CopiesTruncateAndAlwaysTerminate) {
  WCHAR buf[6];
  std::fill(std::begin(buf), std::end(buf), u'#');
  // The limit of 4 includes the NUL, which leaves room for three characters.
  EXPECT_EQ(lstrcpynW(buf, u"printer", 4), buf);
  EXPECT_EQ(std::u16string(buf), u"pri");
  EXPECT_EQ(buf[4], u'#');  // nothing written past the limit
  lstrcpyW(buf, u"ab");
  lstrcatW(buf, u"cd");
  EXPECT_EQ(std::u16string(buf), u"abcd");
  EXPECT_EQ(lstrlenW(buf), 4);
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrcpyW(nullptr, u"x"), nullptr);
}

TEST(Lstr, ComparesWithAndWithoutCase) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int sign;        // lstrcmpW
    int signNoCase;  // lstrcmpiW
  };
  // Without folding the code units decide: a is 0x61 and A is 0x41, hence 1. A null string sorts
  // before any other and equals another null.
  const Case cases[] = {
      {u"abc", u"abc", 0, 0},
      {u"abc", u"ABC", 1, 0},
      {u"ab", u"abc", -1, -1},
      {u"\u00C9cole", u"\u00E9COLE", -1, 0},  // Latin-1 letters fold
      {u"\u0414", u"\u0434", -1, 0},          // Cyrillic
      {u"a", nullptr, 1, 1},
      {nullptr, nullptr, 0, 0},
  };
  // Only the sign of a comparison is compared, not its size.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(lstrcmpW(c.a, c.b)), c.sign);
    EXPECT_EQ(sign(lstrcmpiW(c.a, c.b)), c.signNoCase);
  }
  EXPECT_EQ(lstrcmpiA("Spool", "SPOOL"), 0);
}

}  // namespace
