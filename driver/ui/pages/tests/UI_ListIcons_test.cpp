// Icons of the owner-drawn list entries: the callbacks' tables read by the
// current settings' orientation, against values taken from the tables.
#include <gtest/gtest.h>

#include "driver/common/item_Model.h"
#include "driver/ui/pages/UI_ListIcons.h"
#include "driver/ui/tests/ui_fixture.h"
#include "platform/winload.h"
#include "platform/winuser.h"

namespace {

// Writes settings into the record pair in r_ and asks the icon callbacks about the same pair, so
// an icon depends on the Set calls made before it in the test.
class ListIcons : public ui_test::Printer {
 protected:
  void Set(DDMID id, INT v) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot slot = 0;
    // The read is there for the type alone, which item_SetValue needs; the value in slot goes
    // unused. A failed ASSERT returns from Set only, and the test that called it runs on.
    ASSERT_EQ(DM_ST_OK, dm_GetValue(id, r_.dm.get(), r_.pd.get(), &type, &size, &slot)) << id;
    ASSERT_TRUE(item_SetValue(id, r_.dm.get(), r_.pd.get(), -1, type, &v)) << id;
  }
  DWORD Icon(UI_IconCallback cb, WORD value) { return cb(0, &value, r_.dm.get(), r_.pd.get()); }
};

TEST_F(ListIcons, PagesPerSheetFollowTheOrientation) {
  Set(7, 1);
  EXPECT_EQ(2358u, Icon(UI_IconPagesPerSheet, 2));
  EXPECT_EQ(2357u, Icon(UI_IconPagesPerSheet, 1));
  EXPECT_EQ(2366u, Icon(UI_IconPagesPerSheet, 32));
  EXPECT_EQ(0u, Icon(UI_IconPagesPerSheet, 3)) << "a value missing from the table";
  EXPECT_EQ(2369u, Icon(UI_Icon264, 1));
  EXPECT_EQ(2375u, Icon(UI_Icon264, 3));
  Set(7, 2);
  EXPECT_EQ(2359u, Icon(UI_IconPagesPerSheet, 2));
  EXPECT_EQ(2367u, Icon(UI_IconPagesPerSheet, 32));
  EXPECT_EQ(2370u, Icon(UI_Icon264, 2));
  EXPECT_EQ(2375u, Icon(UI_Icon264, 3)) << "the same id in both columns";
  EXPECT_EQ(0u, Icon(UI_Icon264, 0));
}

TEST_F(ListIcons, DuplexFollowsTheSheetThePagesArePrintedOn) {
  Set(7, 1);
  Set(321, 0);
  // With 7 at 1, two pages turn the sheet and give 2406, while four leave it upright and give
  // 2355. The settings build up from step to step: 321 is still 2 when 7 changes below, so 2407 is
  // the booklet's answer for the other orientation.
  Set(295, 2);
  EXPECT_EQ(2406u, Icon(UI_IconDuplex, 2)) << "2 pages on a portrait page: a landscape sheet";
  Set(295, 4);
  EXPECT_EQ(2355u, Icon(UI_IconDuplex, 2));
  Set(295, 8);
  Set(321, 2);
  EXPECT_EQ(2355u, Icon(UI_IconDuplex, 2)) << "a booklet takes the orientation";
  Set(7, 2);
  EXPECT_EQ(2407u, Icon(UI_IconDuplex, 3));
  EXPECT_EQ(0u, Icon(UI_IconDuplex, 4));
}

TEST_F(ListIcons, TablesWithoutColumnsAndMissingArguments) {
  struct Case {
    UI_IconCallback cb;
    WORD value;
    DWORD icon;
  } cases[] = {
      {UI_IconColorMode, 0, 2376}, {UI_IconColorMode, 2, 2378},   {UI_IconColorMode, 3, 0},
      {UI_IconPosterSize, 514, 2379}, {UI_IconPosterSize, 1028, 2381}, {UI_IconPosterSize, 1285, 0},
      {UI_Icon291, 0, 2400},       {UI_Icon291, 6, 2404},         {UI_Icon291, 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.icon, Icon(c.cb, c.value)) << c.value;
  WORD v = 2;
  // Each call leaves out one of the three pointers, and the answer is the same 0 that a value
  // missing from a table gives.
  EXPECT_EQ(0u, UI_IconPagesPerSheet(1351, nullptr, r_.dm.get(), r_.pd.get()));
  EXPECT_EQ(0u, UI_IconPagesPerSheet(1351, &v, nullptr, r_.pd.get()));
  EXPECT_EQ(0u, UI_IconColorMode(1615, &v, r_.dm.get(), nullptr));
  INT out = 0;
  EXPECT_EQ(0, UI_IconReadSetting(r_.dm.get(), nullptr, 7, &out));
}

// Every icon a callback names is in the resource file.
TEST(ListIconResources, EveryTableIconIsInTheResourceFile) {
  HMODULE module = LoadLibraryExW(u"C:\\Program Files\\Tavo\\tavoir.tvr", nullptr, 0);
  ASSERT_NE(nullptr, module);
  std::vector<DWORD> ids;
  // Takes 28 ids and then 8 more, 36 in all; 2382 to 2399 are left out.
  for (DWORD id = 2354; id <= 2381; ++id) ids.push_back(id);
  for (DWORD id = 2400; id <= 2407; ++id) ids.push_back(id);
  for (DWORD id : ids) {
    HICON icon = LoadIconW(module, MAKEINTRESOURCEW(id));
    EXPECT_NE(nullptr, icon) << id;
    ICONINFO info{};
    // GetIconInfo makes new colour and mask bitmaps that the caller must delete. The icon from
    // LoadIconW is shared and is not destroyed here.
    if (icon && GetIconInfo(icon, &info)) {
      BITMAP bm{};
      GetObjectW(info.hbmColor, sizeof bm, &bm);
      EXPECT_EQ(32, bm.bmWidth) << id;
      DeleteObject(info.hbmColor);
      DeleteObject(info.hbmMask);
    }
  }
  FreeLibrary(module);
}

TEST(ListIconControls, TenControlsAreTall) {
  int tall = 0;
  // Adds up the answers, taken as 0 or 1. A total of 10 together with the ten ids checked below
  // shows that no other id under 5000 counts as tall.
  for (INT id = 0; id < 5000; ++id) tall += UI_IsTallItemControl(id);
  EXPECT_EQ(10, tall);
  for (INT id : {1012, 1351, 1007, 1615, 1476, 1018, 1019, 1020, 1079, 1225}) EXPECT_EQ(1, UI_IsTallItemControl(id));
}

}  // namespace
