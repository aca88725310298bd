/*
 * Exercises the emulated code page conversions, lead byte queries, case mapping and string
 * comparison. Two helpers convert whole strings by first asking for the size and then filling a
 * buffer of that size, which checks that both passes agree. The ANSI code page is a process-wide
 * setting that one test changes, so the fixture puts it back to 1252 after each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/tavo_sim_info.h"
#include "platform/winerror.h"
#include "platform/winnls.h"

namespace {

// The length is passed explicitly, so no terminator is counted or written. A failed conversion
// reports size 0 and comes back as an empty string.
std::u16string toWide(UINT cp, const std::string& s, DWORD flags = 0) {
  int n = MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::u16string out(n, u'\0');
  if (n) { EXPECT_EQ(MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), out.data(), n), n); }
  return out;
}

// The used-default flag goes to both passes, so a caller sees it set even if only the size query
// ran.
std::string toBytes(UINT cp, const std::u16string& s, BOOL* usedDefault = nullptr) {
  int n = WideCharToMultiByte(cp, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, usedDefault);
  std::string out(n, '\0');
  if (n) { EXPECT_EQ(WideCharToMultiByte(cp, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, usedDefault), n); }
  return out;
}

class Nls : public ::testing::Test {
 protected:
  void TearDown() override { tavo_sim_SetAnsiCodePage(1252); }
};

TEST_F(Nls, CodePagesRoundTrip) {
  struct Case {
    UINT cp;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {932, "\x93\xFA\x96\x7B\x8C\xEA", u"\u65E5\u672C\u8A9E"},       // kanji
      {932, "\x82\xA0\x83\x41\xB1", u"\u3042\u30A2\uFF71"},            // hiragana, katakana, half-width
      {932, "\x81\x40\x81\x5B\x81\x60\x81\x7C", u"\u3000\u30FC\uFF5E\uFF0D"},
      {932, "\x82\x60\x82\x81\x82\x4F\x83\x9F\x84\x40\x84\x76", u"\uFF21\uFF41\uFF10\u0391\u0410\u0451"},
      {932, "A\\~", u"A\\~"},
      {1252, "\x80\x9F\xE9\xFF\x81", u"\u20AC\u0178\u00E9\u00FF\u0081"},
      {437, "\x80\xE1\xFE", u"\u00C7\u00DF\u25A0"},
      {CP_UTF8, "\xE6\x97\xA5\xF0\x9F\x98\x80", u"\u65E5\U0001F600"},
  };
  // Each pair is converted in both directions, so the table may hold only reversible mappings: in
  // 932 the bytes 93 FA give U+65E5, which must give 93 FA again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp);
    EXPECT_EQ(toWide(c.cp, c.bytes), c.text);
    EXPECT_EQ(toBytes(c.cp, c.text), c.bytes);
  }
}

// The number of replacement characters matters as well. In the UTF-8 line C0 AF gives two and ED
// A0 80 gives three, one for each byte, but the cut E6 97 gives a single one because it is a
// proper beginning of a sequence.
TEST_F(Nls, InvalidInputAndUnmappableCharacters) {
  // 932: a lead byte without a valid trail byte, and an unassigned code.
  EXPECT_EQ(toWide(932, "\x93 "), u"\u30FB ");      // 0x20 is no trail byte: kept
  // The literal is split because A is a hex digit and would be taken into the escape. 0x41 is a
  // valid trail byte, so both bytes are consumed for one replacement, unlike the space above.
  EXPECT_EQ(toWide(932, "\x93" "A"), u"\u30FB");    // valid pair, not in the table
  EXPECT_EQ(toWide(932, "\x93"), u"\u30FB");
  // With the strict flag even the size query fails, so no buffer is needed to validate input.
  EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "\x93", 1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  // UTF-8: overlong, surrogate, cut sequence each become U+FFFD.
  EXPECT_EQ(toWide(CP_UTF8, "\xC0\xAF" "a\xED\xA0\x80" "b\xE6\x97"), u"\uFFFD\uFFFDa\uFFFD\uFFFD\uFFFDb\uFFFD");
  BOOL used = FALSE;
  EXPECT_EQ(toBytes(1252, u"a\u65E5", &used), "a?");
  EXPECT_TRUE(used);
  used = FALSE;
  EXPECT_EQ(toBytes(932, u"\u00E9", &used), "?");
  EXPECT_TRUE(used);
  // A surrogate without its partner is written as U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(toBytes(CP_UTF8, u"\xD800x"), "\xEF\xBF\xBDx");
  // UTF-8 can encode every character, so passing a default character is a parameter error.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"x", 1, nullptr, 0, "?", nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Nls, BufferRulesAndTerminators) {
  WCHAR w[4];
  // A length of -1 means NUL-terminated, and the terminator is counted: 3 + 1 = 4.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 4), 4);
  EXPECT_EQ(w[3], 0);
  // This needs five units and has four; the result is 0, not the number that would fit.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcd", -1, w, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Zero is no valid source length, unlike -1.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, w, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  char b[3];
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u65E5", -1, nullptr, 0, nullptr, nullptr), 3);
  // Two kanji of two bytes each plus the NUL need 5 bytes, and the buffer has 3.
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u65E5\u672C", -1, b, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", 1, w, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Nls, AnsiCodePageIsASettingAndDrivesLeadBytes) {
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetOEMCP(), 437u);
  EXPECT_FALSE(IsDBCSLeadByte(0x81));
  EXPECT_FALSE(tavo_sim_SetAnsiCodePage(936));
  ASSERT_TRUE(tavo_sim_SetAnsiCodePage(932));
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(GetOEMCP(), 932u);
  // The cases sit on both sides of each range edge: 81 to 9F and E0 to FC are lead bytes, while A1
  // to DF between them are single-byte half-width katakana.
  struct Case {
    BYTE b;
    bool lead;
  } cases[] = {{0x40, false}, {0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false},
               {0xA1, false}, {0xDF, false}, {0xE0, true}, {0xFC, true}, {0xFD, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsDBCSLeadByte(c.b) != FALSE, c.lead) << int(c.b);
    EXPECT_EQ(IsDBCSLeadByteEx(932, c.b) != FALSE, c.lead) << int(c.b);
    // The page named in the call decides, even though the ANSI code page is 932 at this point.
    EXPECT_FALSE(IsDBCSLeadByteEx(1252, c.b));
  }
  EXPECT_EQ(toWide(CP_ACP, "\x93\xFA"), u"\u65E5");
  CPINFO info;
  ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
  EXPECT_EQ(info.MaxCharSize, 2u);
  // LeadByte holds pairs of first and last values ended by a zero pair: 81 9F, E0 FC, 00, so index
  // 3 closes the second range.
  EXPECT_EQ(info.LeadByte[0], 0x81);
  EXPECT_EQ(info.LeadByte[3], 0xFC);
  EXPECT_EQ(info.LeadByte[4], 0);
  EXPECT_FALSE(GetCPInfo(936, &info));
  EXPECT_TRUE(IsValidCodePage(CP_UTF8));
  // Zero is CP_ACP, which stands for the current setting and is not a code page number itself.
  EXPECT_FALSE(IsValidCodePage(0));
}

TEST_F(Nls, CaseAndComparison) {
  // The mapping works in place and cannot lengthen the text, so the sharp s stays as it is instead
  // of becoming two letters.
  WCHAR s[] = u"stra\u00DFe \u00E9\u0101\u03B1\u0436\uFF41";
  CharUpperW(s);
  EXPECT_EQ(std::u16string(s), u"STRA\u00DFE \u00C9\u0100\u0391\u0416\uFF21");
  CharLowerW(s);
  EXPECT_EQ(std::u16string(s), u"stra\u00DFe \u00E9\u0101\u03B1\u0436\uFF41");
  // A pointer whose high part is zero carries a single character, which comes back in the same
  // form and must not be dereferenced.
  auto one = reinterpret_cast<LPWSTR>(static_cast<std::uintptr_t>(u'q'));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(CharUpperW(one)), static_cast<std::uintptr_t>(u'Q'));
  EXPECT_EQ(CompareStringW(0x0409, NORM_IGNORECASE, u"Letter", -1, u"LETTER", -1), CSTR_EQUAL);
  // Without the flag case decides at the second letter, where e ranks above E.
  EXPECT_EQ(CompareStringW(0x0409, 0, u"Letter", -1, u"LETTER", -1), CSTR_GREATER_THAN);
  // A count of 1 limits both sides to their A, so the differing digits are not reached.
  EXPECT_EQ(CompareStringW(0x0409, 0, u"A4", 1, u"A3", 1), CSTR_EQUAL);
  EXPECT_EQ(CompareStringW(0x0409, 0, u"A", -1, u"AB", -1), CSTR_LESS_THAN);
}

}  // namespace
