/*
 * Checks the number, byte-list, path and rectangle helpers by passing literal input and comparing
 * the results, with no printer involved. The fixed-point cases go through one helper that owns the
 * allocated text; the other functions return a value or write to variables of the test. The cases
 * sit mostly at the edges of the accepted ranges.
 */
#include "driver/ui/UI_Values.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/winmem.h"

namespace {

// On failure the text pointer is not read; on success the text is copied before its block is
// freed.
std::u16string Fixed(INT digits, BOOL isSigned, DWORD flags, INT value) {
  LPWSTR text = nullptr;
  if (!UI_FormatFixedPoint(&text, digits, isSigned, flags, value)) return u"<none>";
  std::u16string s = text;
  GlobalFree(text);
  return s;
}

TEST(UiValues, FixedPointText) {
  EXPECT_EQ(u"0.5", Fixed(1, FALSE, 0x40, 5));
  // 0x140 is 0x40, the fixed-point request, plus 0x100, which drops a fraction of zero: 10 gives
  // "1" here and "1.0" below. 12.34 keeps its fraction under the same flags.
  EXPECT_EQ(u"1", Fixed(1, FALSE, 0x140, 10));
  EXPECT_EQ(u"1.0", Fixed(1, FALSE, 0x40, 10));
  EXPECT_EQ(u"-2.05", Fixed(2, TRUE, 0x40, -205));
  EXPECT_EQ(u"12.34", Fixed(2, TRUE, 0x140, 1234));
  EXPECT_EQ(u"<none>", Fixed(1, FALSE, 0x100, 5));  // fixed point not asked for
}

// The range runs from the signed minimum to the unsigned maximum, so "4294967295" is accepted and
// wraps to -1.
TEST(UiValues, ParseInt32Bounds) {
  struct Case {
    const char* text;
    BOOL ok;
    INT value;
  } cases[] = {
      {"-2147483648", 1, INT(0x80000000u)}, {"4294967295", 1, -1},  {"+17", 1, 17},     {"0", 1, 0},
      {"4294967296", 0, 0},                 {"+4294967296", 0, 0}, {"12345678901", 0, 0}, {"12a", 0, 0},
      {"-2147483649", 0, 0},                {"", 0, 0},            {"-", 0, 0},
  };
  for (const auto& c : cases) {
    INT v = 12345;
    EXPECT_EQ(c.ok, UI_ParseInt32(c.text, &v)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.value, v) << c.text;
    }
  }
}

TEST(UiValues, HexByteListsStopAtAFinalComma) {
  BYTE out[8]{};
  // Without an output array the call just counts, so a caller can size its buffer first.
  EXPECT_EQ(3, UI_ParseHexBytes(u"1A, 2B,3C,", nullptr));
  EXPECT_EQ(3, UI_ParseHexBytes(u"1A, 2B,3C,", out));
  EXPECT_EQ(0x1A, out[0]);
  EXPECT_EQ(0x2B, out[1]);
  EXPECT_EQ(0x3C, out[2]);
  EXPECT_EQ(4, UI_ParseHexBytes(u"\t0,0,0,1ff", out));
  EXPECT_EQ(0xFF, out[3]);  // the low byte
}

TEST(UiValues, DecimalsPathsAndRecords) {
  INT d = -1;
  EXPECT_TRUE(UI_GetOptionDecimals(268, 0, &d));
  EXPECT_EQ(0, d);
  EXPECT_TRUE(UI_GetOptionDecimals(324, 1, &d));
  EXPECT_EQ(1, d);
  EXPECT_TRUE(UI_GetOptionDecimals(5928, 1, &d));
  EXPECT_EQ(2, d);
  EXPECT_TRUE(UI_GetOptionDecimals(1825, 0, &d));
  EXPECT_EQ(1, d);
  EXPECT_FALSE(UI_GetOptionDecimals(5929, 0, &d));
  EXPECT_EQ(std::u16string(u"b.txt"), UI_PathFileName(u"C:\\a\\b.txt"));
  EXPECT_EQ(std::u16string(u"b.txt"), UI_PathFileName(u"b.txt"));
  EXPECT_EQ(254, UI_InchToMetricValue(100, 460));
  INT r[4]{}, v[4] = {1, 2, 3, 4}, o[4]{};
  EXPECT_TRUE(UI_Rect4Set(r, 4, v));
  // Selector 4 copies all four values; 2 stores one value at index 2, turning {1, 2, 3, 4} into
  // {1, 2, 4, 4}. Just one element is left to read at v + 3.
  EXPECT_TRUE(UI_Rect4Set(r, 2, v + 3));
  EXPECT_TRUE(UI_Rect4Get(r, 4, o));
  EXPECT_EQ(4, o[2]);
  EXPECT_EQ(4, o[3]);
  EXPECT_FALSE(UI_Rect4Set(r, 5, v));
}

}  // namespace
