// The scroll-bar codes of both directions over a range with a negative minimum.
#include <gtest/gtest.h>

#include "driver/ui/controls/UI_ScrollStep.h"
#include "platform/commctrl.h"

namespace {

// thumb is a bar position counted from 0, not a value; changes tells whether the code yields a new
// value.
struct ScrollCase {
  INT direction;
  WORD code;
  WORD thumb;
  INT value;
  BOOL changes;
  INT out;
};

TEST(ScrollStep, CodesMoveTheValueByDirection) {
  const ScrollCase cases[] = {
      {0, SB_LINEUP, 0, 10, 1, 11},      {1, SB_LINEUP, 0, 10, 1, 9},
      {0, SB_LINEDOWN, 0, 10, 1, 9},     {1, SB_LINEDOWN, 0, 10, 1, 11},
      {0, SB_PAGEUP, 0, 10, 1, 15},      {1, SB_PAGEUP, 0, 10, 1, 5},
      {0, SB_PAGEDOWN, 0, 10, 1, 5},     {1, SB_PAGEDOWN, 0, 10, 1, 15},
      {1, SB_THUMBPOSITION, 0, 10, 1, -50}, {1, SB_THUMBTRACK, 75, 10, 1, 25},
      {0, SB_TOP, 0, 10, 1, 50},         {1, SB_TOP, 0, 10, 1, -50},
      {0, SB_BOTTOM, 0, 10, 1, -50},     {1, SB_BOTTOM, 0, 10, 1, 50},
      {1, SB_LINEDOWN, 0, 50, 1, 50},    {0, SB_PAGEDOWN, 0, -48, 1, -50},
      {1, SB_ENDSCROLL, 0, 10, 0, 10},   {1, 9, 0, 10, 0, 10},
  };
  for (const ScrollCase& c : cases) {
    // Starts at 10, the number the two unchanged cases expect back.
    INT out = 10;
    // With a page of 5, thumb 75 gives 75 - 50 = 25, and page down in direction 0 from -48 would
    // reach -53 but stops at -50.
    EXPECT_EQ(c.changes, UI_ScrollNewValue(c.direction, c.code, c.thumb, c.value, 5, -50, 50, &out))
        << c.direction << " " << c.code;
    EXPECT_EQ(c.out, out) << c.direction << " " << c.code;
  }
  // A negative minimum shifts positions, 10 - (-50) = 60; a minimum of 3 does not, so position and
  // value stay equal.
  EXPECT_EQ(60, UI_ScrollPositionOf(10, -50));
  EXPECT_EQ(10, UI_ScrollPositionOf(10, 3));
  INT out;
  EXPECT_TRUE(UI_ScrollNewValue(1, SB_THUMBPOSITION, 7, 0, 5, 3, 50, &out));
  EXPECT_EQ(7, out);
}

}  // namespace
