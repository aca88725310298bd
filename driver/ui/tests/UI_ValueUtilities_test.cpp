// The text, resource, font and settings utilities of the user interface,
// over the resource file and the installed sample printer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_OptionList.h"
#include "driver/ui/UI_FontList.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/UI_Values.h"
#include "driver/ui/tests/ui_fixture.h"
#include "platform/winfile.h"
#include "platform/winmem.h"

namespace {

// Adds the module attachment to the installed printer. Teardown runs in the reverse order, so the
// module is detached while the printer and its database still exist.
class UiUtilities : public ui_test::Printer {
 protected:
  void SetUp() override {
    ui_test::Printer::SetUp();
    sys_AttachModule(nullptr, nullptr);
  }
  void TearDown() override {
    sys_DetachModule();
    ui_test::Printer::TearDown();
  }
};

std::u16string Take(LPWSTR text) {
  std::u16string s = text ? text : u"<none>";
  if (text) GlobalFree(text);
  return s;
}

TEST_F(UiUtilities, StringsFormattedFromTheResourceFile) {
  LPWSTR text = nullptr;
  // A capacity of 0 still gives the whole text, so it does not act as a limit of zero characters.
  ASSERT_TRUE(UI_LoadStringFormat(nullptr, &text, 0, 730, u"1.0", u"25.4", u"mm"));
  EXPECT_EQ(u"(1.0 - 25.4 mm)", Take(text));
  // 15 characters need a capacity of 17: the text must stay below capacity - 1.
  EXPECT_TRUE(UI_LoadStringFormat(nullptr, &text, 17, 730, u"1.0", u"25.4", u"mm"));
  EXPECT_EQ(u"(1.0 - 25.4 mm)", Take(text));
  // With 16 the text would have to be shorter than 15 characters, and it has exactly 15. Take has
  // just freed the previous text, so the null check below also proves that a failing call
  // overwrites the stale pointer.
  EXPECT_FALSE(UI_LoadStringFormat(nullptr, &text, 16, 730, u"1.0", u"25.4", u"mm"));
  EXPECT_EQ(nullptr, text);
  EXPECT_FALSE(UI_LoadStringFormat(nullptr, &text, 0, 9999, 1)) << "no such string";
  EXPECT_EQ(nullptr, text);
}

TEST_F(UiUtilities, CharacterRulesAreTheListedBytesAndFourZeros) {
  // The id list ends at its first 0, and a repeated id adds its bytes again.
  const INT ids[] = {9236, 9236, 0};  // "81,40" twice
  BYTE* bytes = UI_LoadCharRuleBytes(ids);
  ASSERT_NE(nullptr, bytes);
  const BYTE expected[] = {0x81, 0x40, 0x81, 0x40, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(expected, bytes, sizeof expected));
  GlobalFree(bytes);
  // One id that cannot be loaded fails the whole list; the bytes of 9236 are not handed out alone.
  const INT missing[] = {9236, 9999, 0};
  EXPECT_EQ(nullptr, UI_LoadCharRuleBytes(missing));
  const INT none[] = {0};
  bytes = UI_LoadCharRuleBytes(none);
  ASSERT_NE(nullptr, bytes);
  // An empty list is not a failure: it yields a block holding just the zeros. The OR checks the
  // first and the fourth byte at once.
  EXPECT_EQ(0, bytes[0] | bytes[3]);
  GlobalFree(bytes);
}

TEST_F(UiUtilities, FontFacesOfTheDeviceFonts) {
  WCHAR out[UI_FONT_KIND_CHARS];
  // An explicit face wins over the kind. Otherwise the kind is matched with its case, so "mincho"
  // falls back to Arial just as an unlisted kind does.
  struct Case { LPCWSTR text, explicitText, face; } cases[] = {
      {u"Mincho", nullptr, u"MS Mincho"}, {u"Gothic", nullptr, u"MS Gothic"}, {u"Courier", nullptr, u"Arial"},
      {u"Mincho", u"Given", u"Given"},    {u"mincho", nullptr, u"Arial"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(UI_FontKindText(nullptr, out, c.text, c.explicitText)) << std::string(c.text, c.text + 3);
    EXPECT_EQ(std::u16string(c.face), out);
  }
  // The output holds 32 characters, so a face of 40 is cut to 31 and the terminator and still
  // counts as success.
  const std::u16string longer(40, u'x');
  ASSERT_TRUE(UI_FontKindText(nullptr, out, u"a", longer.c_str()));
  EXPECT_EQ(std::u16string(31, u'x'), out) << "32 characters with the terminator";
  EXPECT_FALSE(UI_FontKindText(nullptr, nullptr, u"a", nullptr));
  EXPECT_FALSE(UI_FontKindText(nullptr, out, nullptr, nullptr));
}

TEST(UiFonts, EnumerationKeepsTrueTypeFamiliesInOrder) {
  // GPTR zeroes the block, which makes it an empty list: no head, no tail, count 0.
  auto* list = static_cast<UI_FontList*>(GlobalAlloc(GPTR, sizeof(UI_FontList)));
  ASSERT_NE(nullptr, list);
  LOGFONTW font{};
  font.lfWidth = 7;
  font.lfHeight = -12;
  const char16_t* faces[] = {u"Alpha", u"Raster", u"Gamma"};
  // The second face lacks the TrueType bit and must be left out, yet the callback still returns 1
  // so that the enumeration goes on. The third has another bit set as well, so the type has to be
  // tested as a mask, not for equality.
  const DWORD types[] = {TRUETYPE_FONTTYPE, 1, TRUETYPE_FONTTYPE | 2};
  for (INT i = 0; i < 3; ++i) {
    // Without the clearing, the shorter "Gamma" would keep the last letter of "Raster".
    std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
    std::memcpy(font.lfFaceName, faces[i], std::char_traits<char16_t>::length(faces[i]) * 2);
    EXPECT_EQ(1, UI_FontEnumProc(&font, nullptr, types[i], reinterpret_cast<LPARAM>(list)));
  }
  // A face that fills its field has no terminator of its own.
  for (auto& c : font.lfFaceName) c = u'z';
  // The list has to end this face itself after 32 characters; reading on to a terminator would run
  // past the field.
  EXPECT_EQ(1, UI_FontEnumProc(&font, nullptr, TRUETYPE_FONTTYPE, reinterpret_cast<LPARAM>(list)));
  ASSERT_EQ(3, list->count);
  EXPECT_EQ(std::u16string(u"Alpha"), list->head->face);
  EXPECT_EQ(std::u16string(u"Gamma"), list->head->next->face);
  EXPECT_EQ(std::u16string(32, u'z'), list->tail->face);
  // The stored copy has its width reset from 7 to 0, which lets the font mapper choose a width
  // that fits the height; the height is kept.
  EXPECT_EQ(0, list->head->font->lfWidth);
  EXPECT_EQ(-12, list->head->font->lfHeight);
  // Returning 0 ends a font enumeration, so a call without a list stops at the first font.
  EXPECT_EQ(0, UI_FontEnumProc(&font, nullptr, TRUETYPE_FONTTYPE, 0)) << "no list";
  UI_FontListFree(list);
  UI_FontListFree(nullptr);
}

TEST(UiFonts, ArrayFindByExactFace) {
  LOGFONTW fonts[2]{};
  // Byte counts: five characters of two bytes. The terminator comes from the zeroed array.
  std::memcpy(fonts[0].lfFaceName, u"Arial", 10);
  std::memcpy(fonts[1].lfFaceName, u"Arial Black", 22);
  UI_SheetState state{};
  INT status = -1;
  EXPECT_EQ(nullptr, UI_FontArrayFind(&state, u"Arial", &status));
  EXPECT_EQ(UI_FONT_NO_ARRAY, status);
  state.fonts = fonts;
  state.fontCount = 2;
  // "Arial" stands first and is a prefix of the wanted face, so this fails if the search compares
  // prefixes. "Arial Bl" below tests the opposite direction.
  EXPECT_EQ(&fonts[1], UI_FontArrayFind(&state, u"Arial Black", &status));
  EXPECT_EQ(UI_FONT_FOUND, status);
  EXPECT_EQ(&fonts[0], UI_FontArrayFind(&state, u"Arial", &status));
  EXPECT_EQ(nullptr, UI_FontArrayFind(&state, u"arial", &status));
  EXPECT_EQ(UI_FONT_NOT_FOUND, status);
  EXPECT_EQ(nullptr, UI_FontArrayFind(&state, u"Arial Bl", &status));
  EXPECT_EQ(nullptr, UI_FontArrayFind(nullptr, u"Arial", &status));
  EXPECT_EQ(UI_FONT_BAD_ARGS, status);
}

TEST(UiText, NarrowAndWideForms) {
  char* narrow = nullptr;
  INT n = 0;
  ASSERT_TRUE(UI_ToNarrow(u"Tray 2", &narrow, &n));
  // The reported length leaves out the terminator.
  EXPECT_EQ(6, n);
  EXPECT_STREQ("Tray 2", narrow);
  LPWSTR wide = nullptr;
  ASSERT_TRUE(UI_ToWide(narrow, &wide, &n));
  EXPECT_EQ(6, n);
  EXPECT_EQ(u"Tray 2", Take(wide));
  GlobalFree(narrow);
  // The block was freed on the line above, so the call must replace the stale pointer with null
  // even though it fails.
  EXPECT_FALSE(UI_ToNarrow(nullptr, &narrow, &n));
  EXPECT_EQ(nullptr, narrow);
  EXPECT_EQ(6, UI_NarrowByteLength(u"Tray 2"));
  EXPECT_EQ(0, UI_NarrowByteLength(u""));
  EXPECT_EQ(0, UI_NarrowByteLength(nullptr));
}

TEST(UiText, DirectoriesAreTriedAndTheCurrentOneKept) {
  WCHAR before[MAX_PATH]{}, after[MAX_PATH]{}, temp[MAX_PATH]{};
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, before), 0u);
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  EXPECT_TRUE(UI_DirectoryExists(temp));
  EXPECT_FALSE(UI_DirectoryExists(u"C:\\no\\such\\folder\\here"));
  EXPECT_FALSE(UI_DirectoryExists(nullptr));
  // Read again after successful and failed probes, so a probe that changed the directory without
  // going back would show here.
  GetCurrentDirectoryW(MAX_PATH, after);
  EXPECT_EQ(std::u16string(before), after);
}

TEST_F(UiUtilities, DeviceKindPictureVariantAndModelClass) {
  const INT type = opt_GetDeviceColorType(db_);
  // A negative colour type gives -1, type 1 gives kind 2, and the other types give kind 1.
  EXPECT_EQ(type < 0 ? -1 : type == 1 ? 2 : 1, UI_GetDeviceKind(db_));
  EXPECT_EQ(-1, UI_GetDeviceKind(nullptr));
  EXPECT_EQ(-1, UI_GetPictureVariant(r_.dm.get(), nullptr));
  const INT variant = UI_GetPictureVariant(r_.dm.get(), db_);
  if (UI_GetDeviceKind(db_) == 2) {
    EXPECT_EQ(1, variant);
  } else {
    // For devices that are not of kind 2 the variant follows item 270 of the settings: value 1
    // gives variant 1, other values give 2. dm_GetValue returns 0 on success.
    WORD type270 = 0;
    INT size = 0;
    DmValueSlot v = 0;
    ASSERT_EQ(0, dm_GetValue(270, r_.dm.get(), nullptr, &type270, &size, &v));
    EXPECT_EQ(v == 1 ? 1 : 2, variant);
  }
  UI_SheetState state{};
  EXPECT_FALSE(UI_CheckDeviceItem23(&state));
  state.db = db_;
  // Both sides are reduced to a truth value, since the result need not be exactly 1. A state
  // without a database, as above, gives false.
  EXPECT_EQ(ddd_GetModelClass(&db_->model) == 2, UI_CheckDeviceItem23(&state) != 0);
  EXPECT_FALSE(UI_CheckDeviceItem23(nullptr));
}

}  // namespace
