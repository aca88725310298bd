/*
 * Checks the dialog text helpers on tables of inputs and expected results: cutting a text to a
 * byte count, removing characters, judging which characters are allowed, normalising numbers, and
 * handling brackets and appends. The active ANSI code page decides how many bytes a character
 * takes, so the tests switch between 1252 and 932 and the fixture puts 1252 back. The fixture also
 * attaches the module before each test, because the number checks are refused without it. Most
 * helpers edit their buffer in place, so the loops work on copies of the table rows.
 */
#include "driver/ui/framework/UI_TextUtils.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/common/ModuleHelpers.h"
#include "platform/tavo_sim_info.h"

namespace {

// The texts' ANSI forms in code page 1252 or 932, with the resource file
// attached for the sign, point and blank strings.
class TextChecks : public ::testing::Test {
 protected:
  // Each test starts with the module attached; the last test detaches it on purpose and has to
  // attach it again, so that TearDown finds the state it expects.
  void SetUp() override { sys_AttachModule(nullptr, nullptr); }
  void TearDown() override {
    // The code page outlives a test. CharacterRulesOnCodePage1252 sets none itself, so a page 932
    // left behind would change how its texts are judged.
    tavo_sim_SetAnsiCodePage(1252);
    sys_DetachModule();
  }
};

// Shift-JIS: U+3042 (hiragana a) is 82 A0, U+3000 (ideographic space) 81 40,
// U+FF21 (full-width A) 82 60.
constexpr char16_t kA[] = u"\u3042";
// Two bytes in page 932, yet it must count as a blank just like the one-byte space.
constexpr char16_t kBlank[] = u"\u3000";

TEST_F(TextChecks, TruncateNeverSplitsADoubleByteCharacter) {
  ASSERT_TRUE(tavo_sim_SetAnsiCodePage(932));
  // n counts bytes in the active code page, not UTF-16 units. With n = 2, x uses one byte and
  // leaves one, too few for the pair of U+3042, so the result is x alone.
  struct Case { INT n; std::u16string text, kept; } cases[] = {
      {3, u"x\u3042\u3044", u"x\u3042"},  // the Part's case: 1 + 2 bytes fit, the next pair does not
      {2, u"x\u3042\u3044", u"x"},
      {0, u"x\u3042", u""},
      {5, u"x\u3042\u3044", u"x\u3042\u3044"},
      {9, u"abc", u"abc"},
  };
  for (const Case& c : cases) {
    // The cut is made in the buffer itself, so each row is copied and the table keeps its input
    // for comparison.
    std::u16string t = c.text;
    ASSERT_TRUE(UI_TruncateToBytes(c.n, t.data())) << c.n;
    EXPECT_EQ(c.kept, std::u16string(t.c_str())) << c.n;
  }
  ASSERT_TRUE(tavo_sim_SetAnsiCodePage(1252));
  std::u16string t = u"ab\u00e9cd";  // é is one byte in 1252
  ASSERT_TRUE(UI_TruncateToBytes(3, t.data()));
  EXPECT_EQ(u"ab\u00e9", std::u16string(t.c_str()));
  EXPECT_FALSE(UI_TruncateToBytes(3, nullptr));
}

TEST_F(TextChecks, RemoveCharsTakesSingleBytesOnly) {
  ASSERT_TRUE(tavo_sim_SetAnsiCodePage(932));
  std::u16string t = u"a-b\u3042-c";
  // The set holds a dash and a double-byte character. Both dashes go, while U+3042 stays although
  // the set names it.
  ASSERT_TRUE(UI_RemoveChars(t.data(), u"-\u3042"));
  EXPECT_EQ(u"ab\u3042c", std::u16string(t.c_str())) << "the double-byte character of the set stays";
  ASSERT_TRUE(tavo_sim_SetAnsiCodePage(1252));
  t = u"1,234,5";
  ASSERT_TRUE(UI_RemoveChars(t.data(), u","));
  EXPECT_EQ(u"12345", std::u16string(t.c_str()));
}

TEST_F(TextChecks, CharacterRulesOnCodePage1252) {
  // Allowed arrays are pairs of lowest and highest byte, ended by 0: '0','9' admits ten digits,
  // and ' ',' ' in the next array admits just the blank. Forbidden arrays list single characters
  // instead, as noQ does.
  const BYTE digits[] = {'0', '9', 0};
  const BYTE letters[] = {'A', 'Z', 'a', 'z', ' ', ' ', 0};
  const BYTE noQ[] = {'Q', 0};
  const BYTE nothing[] = {0};
  // digits limits the places after the point: with 1, 12.5 passes and 12.34 does not.
  // UI_TXT_EMPTY_OK has two effects here: it admits an empty text, and with UI_TXT_FIXED_POINT it
  // lifts that limit, though a second point is still refused.
  struct Case { const char16_t* text; const BYTE* allowed; const BYTE* forbidden; DWORD flags; INT digits; BOOL ok; } cases[] = {
      {u"", nullptr, nullptr, 0, 0, 0},
      {u"", nullptr, nullptr, UI_TXT_EMPTY_OK, 0, 1},
      {u"   ", nullptr, nullptr, UI_TXT_NOT_BLANK, 0, 0},
      {u" a ", nullptr, nullptr, UI_TXT_NOT_BLANK, 0, 1},
      {u"   ", nullptr, nullptr, 0, 0, 1},
      {u"Hello World", letters, noQ, 0, 0, 1},
      {u"Quit", letters, noQ, 0, 0, 0},
      {u"abc1", letters, nullptr, 0, 0, 0},
      {u"x", nothing, nullptr, 0, 0, 0},  // an array whose first byte is 0 allows nothing
      {u"1234", digits, nullptr, UI_TXT_NUMERIC, 0, 1},
      {u"-12", digits, nullptr, UI_TXT_NUMERIC | UI_TXT_DROP_SIGN, 0, 1},
      {u"-12", digits, nullptr, UI_TXT_NUMERIC | UI_TXT_NO_SIGN, 0, 0},
      {u"-12", digits, nullptr, UI_TXT_NUMERIC, 0, 0},  // the sign stays and is not a digit
      {u"12.5", digits, nullptr, UI_TXT_FIXED_POINT, 1, 1},
      {u"12.34", digits, nullptr, UI_TXT_FIXED_POINT, 1, 0},
      {u"12.34", digits, nullptr, UI_TXT_FIXED_POINT | UI_TXT_EMPTY_OK, 1, 1},
      {u"1.2.3", digits, nullptr, UI_TXT_FIXED_POINT | UI_TXT_EMPTY_OK, 1, 0},
      {u"12.", digits, nullptr, UI_TXT_FIXED_POINT, 1, 1},
      {u".", digits, nullptr, UI_TXT_FIXED_POINT, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.ok, UI_ValidateTextChars(c.text, c.allowed, nullptr, c.forbidden, nullptr, c.flags, c.digits))
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) << " flags " << c.flags;
}

TEST_F(TextChecks, DoubleByteRulesOnCodePage932) {
  ASSERT_TRUE(tavo_sim_SetAnsiCodePage(932));
  // For double-byte characters each bound takes two bytes, so this is one range from 82 9F to 82
  // F1. Full-width A is 82 60, below the lower bound, and is refused.
  const BYTE hiragana[] = {0x82, 0x9F, 0x82, 0xF1, 0};       // U+3041..U+3093
  // One forbidden character in two bytes. U+3042 lies inside the hiragana range, so the second row
  // shows that the forbidden list overrides the allowed one.
  const BYTE noA[] = {0x82, 0xA0, 0};                          // U+3042
  // Goes in as the single-byte rule for every row, while the row's own arrays are the double-byte
  // rules; the plain space in the blank rows therefore passes the range and fails only as a blank.
  const BYTE ascii[] = {0x20, 0x7E, 0};
  struct Case { std::u16string text; const BYTE* allowed; const BYTE* forbidden; DWORD flags; BOOL ok; } cases[] = {
      {u"\u3044\u3046", hiragana, nullptr, 0, 1},
      {u"\u3044" + std::u16string(kA), hiragana, noA, 0, 0},
      {u"\uFF21", hiragana, nullptr, 0, 0},                    // full-width A lies outside
      {std::u16string(kBlank) + kBlank, nullptr, nullptr, UI_TXT_NOT_BLANK, 0},
      {std::u16string(kBlank) + u" ", nullptr, nullptr, UI_TXT_NOT_BLANK, 0},
      {std::u16string(kBlank) + kA, nullptr, nullptr, UI_TXT_NOT_BLANK, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.ok, UI_ValidateTextChars(c.text.c_str(), ascii, c.allowed, nullptr, c.forbidden, c.flags, 0))
        << c.text.size() << " chars, flags " << c.flags;
  // The single-byte rules do not judge the bytes of a double-byte character.
  const BYTE lowAscii[] = {'a', 'z', 0};
  // With no double-byte rule given, U+3042 passes although a to z is all the single-byte rule
  // allows.
  EXPECT_TRUE(UI_ValidateTextChars(u"a\u3042", lowAscii, nullptr, nullptr, nullptr, 0, 0));
}

TEST_F(TextChecks, NormaliseNumbers) {
  // Normalising removes the point, so 1.25 becomes 125. With UI_TXT_EMPTY_OK the extra places are
  // kept rather than cut: 1.250 gives 1250 even though digits is 2.
  struct Case { const char* in; DWORD flags; INT digits; BOOL ok; const char* out; } cases[] = {
      {"+15", UI_TXT_NUMERIC | UI_TXT_DROP_SIGN, 0, 1, "15"},
      {"-15", UI_TXT_NUMERIC, 0, 1, "-15"},
      {"-15", UI_TXT_NUMERIC | UI_TXT_NO_SIGN, 0, 0, nullptr},
      {"1.25", UI_TXT_FIXED_POINT, 2, 1, "125"},
      {"1.250", UI_TXT_FIXED_POINT, 2, 0, nullptr},
      {"1.250", UI_TXT_FIXED_POINT | UI_TXT_EMPTY_OK, 2, 1, "1250"},
      {"1..2", UI_TXT_FIXED_POINT, 2, 0, nullptr},
      {"-", UI_TXT_NUMERIC | UI_TXT_DROP_SIGN, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    char out[16] = {};
    // n carries the input length in and the output length back, both without the terminator: for
    // +15 it goes from 3 to 2.
    INT n = INT(std::char_traits<char>::length(c.in));
    EXPECT_EQ(c.ok, UI_NormalizeNumberText(c.flags, c.digits, c.in, &n, out)) << c.in;
    // A refused text has no expected output, so its buffer and length are not looked at.
    if (c.out) {
      EXPECT_STREQ(c.out, out) << c.in;
      EXPECT_EQ(INT(std::char_traits<char>::length(c.out)), n) << c.in;
    }
  }
}

TEST_F(TextChecks, BracketsAndBoundedAppend) {
  // The cut falls at the last opening bracket: a (b) (c) keeps its first pair. cut still has the
  // blank before the bracket, trimmed does not.
  struct Cut { const char16_t* in; const char16_t* cut; const char16_t* trimmed; } cuts[] = {
      {u"A4 (210 x 297 mm)", u"A4 ", u"A4"},
      {u"Letter(8.5 x 11)", u"Letter", u"Letter"},  // only a blank before the bracket goes
      {u"No bracket", u"No bracket", u"No bracket"},
      {u"a (b) (c)", u"a (b) ", u"a (b)"},
  };
  for (const Cut& c : cuts) {
    std::u16string a = c.in, b = c.in;
    UI_CutAtParen(a.data());
    ASSERT_TRUE(UI_TrimParenSuffix(b.data()));
    EXPECT_EQ(std::u16string(c.cut), std::u16string(a.c_str()));
    EXPECT_EQ(std::u16string(c.trimmed), std::u16string(b.c_str()));
  }
  // The outer pair counts, so a(b(c)d)e gives b(c)d. An empty pair succeeds with an empty text,
  // while a missing closing bracket is a failure.
  struct Br { const char16_t* in; BOOL ok; const char16_t* out; } brs[] = {
      {u"(", 0, u""}, {u"abc", 0, u""}, {u"x()", 1, u""}, {u"a(b(c)d)e", 1, u"b(c)d"}, {u"a(bc", 0, u""}, {u"(x)", 1, u"x"},
  };
  for (const Br& c : brs) {
    WCHAR out[32] = {};
    // Starts at -1 so that the row x() proves a length of 0 was written.
    INT n = -1;
    EXPECT_EQ(c.ok, UI_ExtractBracketed(out, &n, c.in, u'(', u')')) << std::u16string(c.in).size();
    if (c.ok) {
      EXPECT_EQ(std::u16string(c.out), std::u16string(out));
      EXPECT_EQ(INT(std::u16string(c.out).size()), n);
    }
  }
  // Source and destination are one buffer here: side moves from index 3 to index 0 over text that
  // is still being read, so the copy has to run forwards.
  std::u16string same = u"in(side)";
  INT n = 0;
  ASSERT_TRUE(UI_ExtractBracketed(same.data(), &n, same.c_str(), u'(', u')'));
  EXPECT_EQ(u"side", std::u16string(same.c_str()));
  WCHAR buf[8] = u"abc";
  ASSERT_TRUE(UI_StrCatBounded(buf, u"de", 8));
  EXPECT_EQ(u"abcde", std::u16string(buf));
  // abcde has 5 characters, so 8 - 5 - 1 = 2 more fit: fg is added, hij is dropped, and the call
  // still succeeds.
  ASSERT_TRUE(UI_StrCatBounded(buf, u"fghij", 8));
  EXPECT_EQ(u"abcdefg", std::u16string(buf)) << "size - length - 1 characters fit";
  EXPECT_FALSE(UI_StrCatBounded(buf, nullptr, 8));
}

TEST_F(TextChecks, WithoutTheResourceFileNumbersAreRefused) {
  // The sign and point strings come from the resource file, so even the plain digits 12 are
  // refused under UI_TXT_NUMERIC once it is detached.
  sys_DetachModule();
  char out[8];
  INT n = 2;
  EXPECT_FALSE(UI_NormalizeNumberText(UI_TXT_NUMERIC, 0, "12", &n, out));
  EXPECT_FALSE(UI_ValidateTextChars(u"12", nullptr, nullptr, nullptr, nullptr, UI_TXT_NUMERIC, 0));
  sys_AttachModule(nullptr, nullptr);
}

}  // namespace
