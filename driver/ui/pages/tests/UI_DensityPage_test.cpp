// The density levels page: the level of each row's bits, and the cells as
// the page's picture shows them, read back from the window's pixels.
#include <gtest/gtest.h>

#include "driver/ui/pages/UI_DensityPage.h"
#include "driver/ui/pages/tests/devtabs_fixture.h"
#include "platform/wingdi.h"

namespace {

// Each row owns eight bits, row r starting at bit 8r. Its lowest set bit counts: the first seven
// mean levels 1 to 7, while the eighth, or none, means level 0. So 2048 is bit 11, the fourth of
// row 1, level 4; adding 256 brings it down to 1.
TEST(DensityLevels, ARowsLevelIsItsFirstSetBit) {
  struct Case {
    DWORD mask;
    INT row, level;
  } cases[] = {{0, 0, 0},         {1, 0, 1},       {64, 0, 7},        {128, 0, 0},     {8, 1, 0},
               {256, 1, 1},       {2048, 1, 4},    {2048 | 256, 1, 1}, {16384, 1, 7},   {32768, 1, 0},
               {65536, 2, 1},     {4194304, 2, 7}, {8388608, 2, 0},    {0xFFFFFF, 2, 1}, {0x40, 3, 0}};
  for (const Case& c : cases) EXPECT_EQ(UI_DensityLevelOf(c.mask, c.row), c.level) << c.mask << " row " << c.row;
  EXPECT_EQ(UI_DensitySetting(2, 1), 396);
  EXPECT_EQ(UI_DensitySetting(0, 0), 401);
  EXPECT_EQ(UI_DensitySetting(3, 2), 400);
  // A COLORREF holds blue in its high byte and red in its low one, so this is magenta.
  EXPECT_EQ(UI_DensityColour(2, 1), 0xFF00FFu);
}

class DensityPage : public devtabs_test::Sheet {
 protected:
  void Start() {
    const UI_DialogRef* refs[] = {&UI_DensityPageRef};
    Open(refs, 1);
  }
  void SetLong(DDMID id, LONG v) { ASSERT_EQ(dm_SetValue(id, Dm(), Pd(), 5, 4, &v), DM_ST_OK) << id; }
  // A flag in whatever width the settings keep it.
  void SetFlag(DDMID id, LONG v) {
    // The first type the setting accepts ends the search; a setting that accepts none is recorded
    // as a failure without stopping the test.
    for (WORD type : {WORD(4), WORD(1), WORD(3), WORD(8)}) {
      INT size = type == 3 ? 2 : type == 8 ? 1 : 4;
      if (dm_SetValue(id, Dm(), Pd(), type, size, &v) == DM_ST_OK) return;
    }
    ADD_FAILURE() << "cannot set " << id;
  }
  // The colour at the middle of a cell, as the frame's picture shows it.
  std::vector<COLORREF> Row(const INT* cells) {
    // Each call takes a new picture, so a changed setting shows without activating the page again.
    // The cells' rectangles are in screen coordinates and are moved by the frame's origin to fit
    // the picture.
    HBITMAP picture = tavo_sim_PictureOfWindow(frame_);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, picture);
    RECT top{};
    GetWindowRect(frame_, &top);
    std::vector<COLORREF> out;
    for (INT k = 0; k < 7; ++k) {
      RECT r{};
      GetWindowRect(GetDlgItem(dialog_, cells[k]), &r);
      out.push_back(GetPixel(dc, (r.left + r.right) / 2 - top.left, (r.top + r.bottom) / 2 - top.top) & 0xFFFFFF);
    }
    // The bitmap must be out of the device context before it can be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(picture);
    return out;
  }
};

// The ids fall from left to right, so 1249 is the first cell to be filled.
constexpr INT kRow1[7] = {1249, 1248, 1247, 1246, 1245, 1244, 1243};

TEST_F(DensityPage, TheFourthBitOfRowOneFillsItsFirstFourCellsInTheChannelsColour) {
  Start();
  SetFlag(1315, 1);
  SetFlag(391, 2);
  SetLong(396, 2048);
  ASSERT_NE(Show(512, devtabs_test::StandIn<26, UI_DLGKIND_SHEET_PAGE, UI_DensityDlgProc>), nullptr);
  // The page paints the cells itself; the hidden controls only mark their places, and their
  // rectangles can still be read.
  EXPECT_FALSE(Shown(1236)) << "the cells are placeholders";
  std::vector<COLORREF> row = Row(kRow1);
  for (INT k = 0; k < 7; ++k) EXPECT_EQ(row[k], k < 4 ? 0xFF00FFu : 0xFFFFFFu) << "cell " << k;
  Picture("density_magenta");

  SetLong(396, 8);  // a bit of row 0: row 1 shows level 0
  row = Row(kRow1);
  for (INT k = 0; k < 7; ++k) EXPECT_EQ(row[k], 0xFFFFFFu) << "cell " << k;
}

// 16384 is bit 14, level 7 of row 1, so every cell would be filled if nothing held it back. The
// switch and the sheet's permission are turned off one at a time, to show that either alone is
// enough to whiten the row.
TEST_F(DensityPage, AReadOnlySheetOrTheAdjustmentOffShowsWhiteCells) {
  Start();
  SetFlag(1315, 0);
  SetFlag(391, 1);
  SetLong(393, 16384);
  ASSERT_NE(Show(512, devtabs_test::StandIn<26, UI_DLGKIND_SHEET_PAGE, UI_DensityDlgProc>), nullptr);
  for (COLORREF c : Row(kRow1)) EXPECT_EQ(c, 0xFFFFFFu);
  SetFlag(1315, 1);
  std::vector<COLORREF> row = Row(kRow1);
  EXPECT_EQ(row[6], 0xFFFF00u) << "cyan, all seven cells";
  state_->changesAllowed = 0;
  for (COLORREF c : Row(kRow1)) EXPECT_EQ(c, 0xFFFFFFu);
}

}  // namespace
