// Column widths of the tray rows, from candidates worked out by hand.
#include <gtest/gtest.h>

#include "driver/ui/controls/UI_TrayColumns.h"

namespace {

TEST(TrayColumns, WideCandidatesAreStretchedToTheControl) {
  // Wide candidates total 500 in a control 600 pixels wide.
  const INT table[4][3] = {{100, 90, 80}, {150, 100, 80}, {50, 0, 0}, {200, 150, 100}};
  INT w[4];
  ASSERT_TRUE(UI_DistributeColumns(600, &table[0][0], 4, 3, w));
  EXPECT_EQ(120, w[0]);
  EXPECT_EQ(180, w[1]);
  EXPECT_EQ(60, w[2]);
  EXPECT_EQ(240, w[3]);
  EXPECT_EQ(600, w[0] + w[1] + w[2] + w[3]);
}

TEST(TrayColumns, LaterCandidatesAreInterpolatedTowardTheOneBefore) {
  // Wide 500, medium 340, narrow 260.
  const INT table[4][3] = {{100, 90, 80}, {150, 100, 80}, {50, 0, 0}, {200, 150, 100}};
  INT w[4];
  // 420: medium fits; each column goes (420 - 340) / (500 - 340) = half way to wide.
  ASSERT_TRUE(UI_DistributeColumns(420, &table[0][0], 4, 3, w));
  EXPECT_EQ(95, w[0]);
  EXPECT_EQ(125, w[1]);
  EXPECT_EQ(25, w[2]);
  EXPECT_EQ(175, w[3]);
  // 300: narrow fits, half way to medium.
  ASSERT_TRUE(UI_DistributeColumns(300, &table[0][0], 4, 3, w));
  EXPECT_EQ(85, w[0]);
  EXPECT_EQ(90, w[1]);
  EXPECT_EQ(0, w[2]);
  EXPECT_EQ(125, w[3]);
  // 170: nothing fits; narrow x 170 / 340 (the medium total).
  ASSERT_TRUE(UI_DistributeColumns(170, &table[0][0], 4, 3, w));
  EXPECT_EQ(40, w[0]);
  EXPECT_EQ(40, w[1]);
  EXPECT_EQ(0, w[2]);
  EXPECT_EQ(50, w[3]);
  EXPECT_FALSE(UI_DistributeColumns(170, nullptr, 4, 3, w));
}

TEST(TrayColumns, CandidatesFollowTheMeasuredTexts) {
  UI_MeasuredTexts t[4];
  for (auto& m : t) UI_MeasuredTextsInit(&m);
  for (INT width : {30, 70, 110}) UI_MeasuredTextsAdd(&t[0], width);  // widest 110, average 70
  for (INT width : {20, 40}) UI_MeasuredTextsAdd(&t[1], width);       // narrowest 20
  UI_MeasuredTextsAdd(&t[2], 150);                                    // wider than W/6
  // Column 3 measured nothing: average 0, narrowest 9999 (capped at W/2).
  INT table[4][3];
  UI_TrayColumnCandidates(400, 96, 0, t, table);
  EXPECT_EQ(110, table[0][0]);  // max(100, 110)
  EXPECT_EQ(110, table[0][1]);  // max(80, 110)
  EXPECT_EQ(70, table[0][2]);   // max(66, 70)
  EXPECT_EQ(100 + 14, table[1][0]);
  EXPECT_EQ(66 + 14, table[1][1]);
  EXPECT_EQ(50 + 14, table[1][2]);
  EXPECT_EQ(66, table[2][0]);
  EXPECT_EQ(0, table[2][1]);
  EXPECT_EQ(100, table[3][0]);
  EXPECT_EQ(66, table[3][1]);
  EXPECT_EQ(200, table[3][2]);
  // A combo box at 192 dpi: 40 more in column 0, 28 for the icon, 16 in column 3.
  UI_TrayColumnCandidates(400, 192, 1, t, table);
  EXPECT_EQ(150, table[0][0]);
  EXPECT_EQ(100 + 28, table[1][0]);
  EXPECT_EQ(116, table[3][0]);
}

}  // namespace
