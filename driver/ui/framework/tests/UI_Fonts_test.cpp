/*
 * Checks the list of device fonts built from the driver database, and the lookup that turns the
 * face name stored under option 305 into one of the installed fonts. The fixture opens a session
 * with a page and lends its state an array of two faces, Courier New and Arial. The lookup tests
 * write the option first, then compare the returned pointer with the array's own elements and
 * check the kind reported beside it. Renaming an array element makes that face count as not
 * installed.
 */
#include "driver/ui/framework/UI_Fonts.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/ui/framework/tests/fw_fixture.h"
#include "platform/winpaint.h"
#include "platform/winstring.h"

namespace {

INT_PTR CALLBACK PlainPage(HWND d, UINT m, WPARAM, LPARAM lp) {
  if (m == WM_INITDIALOG) SetWindowLongPtrW(d, DWLP_USER, lp);
  return FALSE;
}

class Fonts : public fw_test::Session {
 protected:
  void SetUp() override {
    Open(nullptr, 0);
    ASSERT_NE(nullptr, Show(PlainPage));
    lstrcpynW(fonts_[0].lfFaceName, u"Courier New", LF_FACESIZE);
    lstrcpynW(fonts_[1].lfFaceName, u"Arial", LF_FACESIZE);
    // The state holds a pointer to the fixture's array, not a copy, so a later change to fonts_ is
    // what the next lookup sees.
    state_->fonts = fonts_;
    state_->fontCount = 2;
  }
  void TearDown() override {
    // The array belongs to the fixture, so the state lets go of it before the session is torn
    // down.
    state_->fonts = nullptr;
    state_->fontCount = 0;
    Session::TearDown();
  }
  // The text travels as the address of the pointer, not as the pointer itself. A failed assertion
  // leaves only this helper, and the calling test runs on.
  void Face(LPCWSTR face) { ASSERT_TRUE(item_SetValue(305, Dm(), Pd(), -1, DM_TYPE_TEXT, &face)); }
  LOGFONTW fonts_[2]{};
};

TEST_F(Fonts, TheListHoldsTheDeviceFontsOnce) {
  UI_FontList* list = UI_BuildFontList(state_->db);
  ASSERT_NE(nullptr, list);
  const INT n = UI_FontListDeviceCount(list);
  const WORD records = ddd_GetRecordCount(&state_->db->model, 11);
  EXPECT_LE(n, INT(records));
  for (INT i = 0; i < n; ++i) {
    // The names lie in one flat array of equal slots, name i starting at i * UI_DEVICE_FONT_CHARS.
    // Each has to be shorter than its slot so that its terminator fits.
    const std::u16string name = list->names + i * UI_DEVICE_FONT_CHARS;
    EXPECT_FALSE(name.empty());
    EXPECT_LT(name.size(), size_t(UI_DEVICE_FONT_CHARS));
    if (i > 0) {
      EXPECT_NE(std::u16string(list->names + (i - 1) * UI_DEVICE_FONT_CHARS), name);
    }
  }
  if (records > 0) {
    DddRecord* first = nullptr;
    ASSERT_EQ(DDD_OK, ddd_ReadRecordAt(DDD_READ_HEAD, &state_->db->model, &state_->db->base, 11, 1, &first));
    EXPECT_EQ(std::u16string(ddd_GetRecordName(first)), std::u16string(list->names)) << "in record order";
    ddd_FreeRecord(&first, -1);
  }
  UI_FontListFree(list);
  EXPECT_EQ(nullptr, UI_BuildFontList(nullptr));
}

TEST_F(Fonts, TheFontAnOptionStandsFor) {
  INT kind = -1;
  Face(u"Courier New");
  EXPECT_EQ(&fonts_[0], UI_FindFontForOption(dialog_, state_, 305, &kind, nullptr, nullptr));
  EXPECT_EQ(UI_FONTKIND_INSTALLED, kind);
  Face(u"No Such Face");
  EXPECT_EQ(&fonts_[1], UI_FindFontForOption(dialog_, state_, 305, &kind, nullptr, nullptr)) << "string 735";
  EXPECT_EQ(UI_FONTKIND_DEFAULT, kind);
  // A device font of the database stands in by its TrueType face.
  if (ddd_GetRecordCount(&state_->db->model, 11) > 0) {
    DddRecord* device = nullptr;
    ASSERT_EQ(DDD_OK, ddd_ReadRecordAt(DDD_READ_HEAD, &state_->db->model, &state_->db->base, 11, 1, &device));
    // The name is copied before the record is freed, so the later lookup does not depend on the
    // record's memory.
    const std::u16string name = ddd_GetRecordName(device);
    ddd_FreeRecord(&device, -1);
    Face(name.c_str());
    BYTE charset = 77, pitch = 0;
    // Its stand-in (string 735 for a face other than 731 and 732) is installed.
    EXPECT_EQ(&fonts_[1], UI_FindFontForOption(dialog_, state_, 305, &kind, &charset, &pitch));
    EXPECT_EQ(UI_FONTKIND_DEVICE, kind);
    EXPECT_NE(200, charset);
    // Without it, the default face with kind 4 is not installed either: none.
    lstrcpynW(fonts_[1].lfFaceName, u"Helvetica", LF_FACESIZE);
    EXPECT_EQ(nullptr, UI_FindFontForOption(dialog_, state_, 305, &kind, &charset, &pitch));
    EXPECT_EQ(UI_FONTKIND_NONE, kind);
    lstrcpynW(fonts_[1].lfFaceName, u"Arial", LF_FACESIZE);
  }
  // Without the default face nothing stands in.
  lstrcpynW(fonts_[1].lfFaceName, u"Times", LF_FACESIZE);
  Face(u"No Such Face");
  // The same face found Arial above. With that entry renamed, the fallback has no installed font
  // to return.
  EXPECT_EQ(nullptr, UI_FindFontForOption(dialog_, state_, 305, &kind, nullptr, nullptr));
  EXPECT_EQ(UI_FONTKIND_NONE, kind);
  EXPECT_EQ(nullptr, UI_FindFontForOption(dialog_, nullptr, 305, &kind, nullptr, nullptr));
}

}  // namespace
