// Typed numbers, unit conversion and up-down steps, worked out by hand
// from the rules of the fields.
#include <gtest/gtest.h>

#include "driver/ui/controls/UI_EditNumber.h"

namespace {

struct ParseCase {
  const char* text;
  INT digits;
  WORD flags;
  BOOL ok;
  INT value;
};

TEST(EditNumber, FixedPointReadsWhatTheFieldAccepts) {
  const ParseCase cases[] = {
      {"12", 1, 0, 1, 120},
      {"12.5", 1, 0, 1, 125},
      {"-0.5", 1, 0, 1, -5},
      {"12.34", 1, 0, 0, 0},
      {"12.34", 1, UI_EDIT_CUT_DIGITS, 1, 123},
      {"12.7", 1, UI_EDIT_HALVES, 1, 125},
      {"12.3", 1, UI_EDIT_HALVES, 1, 120},
      {"12.5", 1, UI_EDIT_HALVES, 1, 125},
      {"12.", 1, 0, 1, 120},
      {".5", 1, 0, 1, 5},
      {"1.5", 2, 0, 1, 150},
      {"1.05", 2, 0, 1, 105},
      {"0.07", 2, 0, 1, 7},
      {"7", 0, 0, 1, 7},
      {"7.1", 0, UI_EDIT_CUT_DIGITS, 1, 7},
      {"1.2.3", 1, 0, 0, 0},
      {"1..2", 1, 0, 0, 0},
      {"", 1, 0, 0, 0},
      {"-", 1, 0, 0, 0},
      {".", 1, 0, 0, 0},
      {"+5", 1, 0, 0, 0},
      {"1a", 1, 0, 0, 0},
      {" 1", 1, 0, 0, 0},
      {"214748364.7", 1, 0, 1, 2147483647},
      {"214748364.8", 1, 0, 0, 0},
      {"-214748364.8", 1, 0, 1, INT(-2147483647 - 1)},
  };
  for (const ParseCase& c : cases) {
    INT v = -777;
    EXPECT_EQ(c.ok, UI_ParseFixedPoint(c.text, c.digits, c.flags, &v)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.value, v) << c.text;
    }
  }
  INT v;
  EXPECT_FALSE(UI_ParseFixedPoint(nullptr, 1, 0, &v));
  EXPECT_FALSE(UI_ParseFixedPoint("1", 1, 0, nullptr));
}

struct ConvertCase {
  WORD option;
  INT inch;
  INT direction;
  INT in;
  BOOL measure;
  INT out;
  WORD digits;  // the format's fraction digits afterwards
};

TEST(EditNumber, MeasureOptionsConvertBetweenUnits) {
  const ConvertCase cases[] = {
      {460, 1, 2, 254, 1, 100, 2},      // 254 x 0.1 mm shows as 1.00 inch
      {460, 1, 1, 150, 1, 381, 2},      // 1.50 inch stores 381
      {460, 0, 2, 254, 1, 254, 1},      // millimetres: 25.4 unchanged
      {461, 1, 2, -254, 1, -100, 2},    // the sign is kept
      {1825, 1, 2, 0x00030000 | 508, 1, 0x00030000 | 200, 2},  // low half only
      {1828, 1, 1, 0x00050000 | 100, 1, 0x00050000 | 254, 2},
      {268, 1, 2, 25, 1, 10, 1},        // 25 mm -> 1.0 inch (shown value in tenths)
      {268, 1, 2, 100, 1, 19, 1},       // 10 cm is beyond the clamp of 1.9 inch
      {324, 0, 2, 25, 1, 25, 0},
      {8, 1, 2, 254, 0, 254, 7},        // not a measurement option: untouched format
      {5889, 1, 2, 254, 0, 254, 7},
  };
  for (const ConvertCase& c : cases) {
    UI_NumberFormat format{7, 0};
    UI_EditInfo info{UI_EDIT_NUMERIC, 10, nullptr, &format, 0};
    INT out = 0;
    EXPECT_EQ(c.measure, UI_ConvertMeasureValue(c.inch, c.direction, c.option, c.in, &out, &info)) << c.option;
    EXPECT_EQ(c.out, out) << c.option << " " << c.in;
    EXPECT_EQ(c.digits, format.digits) << c.option;
  }
}

TEST(EditNumber, WholeMillimetreOptionsBecomeFixedPointOnlyInInches) {
  UI_NumberFormat format{0, 1};
  UI_EditInfo info{UI_EDIT_NUMERIC, 10, nullptr, &format, 0};
  INT out;
  ASSERT_TRUE(UI_ConvertMeasureValue(1, 2, 269, 10, &out, &info));
  EXPECT_TRUE(info.flags & UI_EDIT_FIXED);
  ASSERT_TRUE(UI_ConvertMeasureValue(0, 2, 269, 10, &out, &info));
  EXPECT_FALSE(info.flags & UI_EDIT_FIXED);
  // 460 keeps whatever the record says.
  info.flags = UI_EDIT_NUMERIC | UI_EDIT_FIXED;
  ASSERT_TRUE(UI_ConvertMeasureValue(0, 2, 460, 10, &out, &info));
  EXPECT_TRUE(info.flags & UI_EDIT_FIXED);
}

TEST(EditNumber, UpDownStepsFromTheTypedNumberOrTheStoredValue) {
  // 460 in millimetres, range 0..500: a click up from 100 gives 101.
  UI_SpinInput in{460, 0, 0, 100, 101, 0, 0, 0, 500};
  INT v = 0;
  ASSERT_TRUE(UI_SpinComputeValue(&in, &v));
  EXPECT_EQ(101, v);
  // No movement: nothing to step.
  in.position = 100;
  EXPECT_FALSE(UI_SpinComputeValue(&in, &v));
  // A typed in-range number is the base.
  in = {460, 0, 0, 100, 99, 1, 300, 0, 500};
  ASSERT_TRUE(UI_SpinComputeValue(&in, &v));
  EXPECT_EQ(299, v);
  // A typed number out of range is ignored.
  in.typed = 900;
  ASSERT_TRUE(UI_SpinComputeValue(&in, &v));
  EXPECT_EQ(99, v);
  // Clamped to the range.
  in = {460, 0, 0, 500, 501, 0, 0, 0, 500};
  ASSERT_TRUE(UI_SpinComputeValue(&in, &v));
  EXPECT_EQ(500, v);
  // Inches: 254 (1.00 inch) one click up is 1.01 inch = 257 (0.1 mm, rounded).
  in = {460, 0, 1, 254, 255, 0, 0, 0, 1000};
  ASSERT_TRUE(UI_SpinComputeValue(&in, &v));
  EXPECT_EQ(257, v);
  // Inches, typed 2.00: one click down is 1.99 inch = 505.
  in = {460, 0, 1, 254, 253, 1, 200, 0, 1000};
  ASSERT_TRUE(UI_SpinComputeValue(&in, &v));
  EXPECT_EQ(505, v);
  // A scaled option: shown whole millimetres, stored tenths.
  in = {268, 1, 0, 5, 6, 0, 0, 0, 200};
  ASSERT_TRUE(UI_SpinComputeValue(&in, &v));
  EXPECT_EQ(60, v);
}

}  // namespace
