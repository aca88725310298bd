/*
 * Checks option lists as a user would see them, with choices removed that the current settings
 * forbid, and the icons made from the pictures stored with the options. The list tests build a
 * sample model with one added rule, open it through a printer, fill a DEVMODE with defaults and
 * then ask for lists against those settings. The icon tests need no database: they assemble a DIB
 * in memory, convert it, draw the icon over a known background and compare the pixels. Lists,
 * icons and palettes all have to be released by whoever obtained them.
 */
#include "driver/common/item_OptionList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/tests/setmodel_fixture.h"
#include "platform/wingdi.h"

namespace {

// The sample with the short-edge choice of the duplex hidden while the
// media is a transparency.
const std::vector<std::string> kHidden = {
    "constraint 7 2 flags=0x0006 text=\"no short edge on transparencies\"",
    "  when 0 1 24 dword:3 join=3",
    "end",
    "item 16 \"Duplex\" kind=1 rules7=[1]",
    "  option \"Off\" short:1 default",
    "  option \"Long Edge\" short:2",
    "  option \"Short Edge\" short:3 rules7=[2]",
    "end",
    "item 18 \"Collate\" kind=1",
    "  option \"Off\" short:0 target=12:1",
    "  option \"On\" short:1 default",
    "end",
};

// db_ is opened through the printer of the base class, so it depends on Store and has to be closed
// before Store takes its printer down.
class FilteredLists : public setmodel_test::Store {
 protected:
  // The order matters: the model file must exist before Open installs it, and printer_ is needed
  // for ddd_Open. The defaults come last because they are read from that database.
  void SetUp() override {
    sys_AttachModule(nullptr, nullptr);
    std::string dir = ddd_test::ScratchDir("optlist");
    std::u16string model = setmodel_test::BuildModel(dir, "OPT.DDD", kHidden);
    ASSERT_FALSE(model.empty());
    Open("optlist", model.c_str());
    db_ = ddd_Open(printer_);
    ASSERT_NE(nullptr, db_);
    ASSERT_TRUE(item_SetAllDefaults(db_, dm_.get(), pd_.get(), kName));
  }
  void TearDown() override {
    // gtest runs TearDown even when an assertion in SetUp has failed, so the database may not have
    // been opened.
    if (db_) ddd_Close(db_);
    Store::TearDown();
  }
  // Returns copies of the texts, because those in the list go away with it. With no list
  // optlist_GetCount returns -1, so the loop is skipped and the result is empty. An entry without
  // text becomes an empty string and keeps its position.
  std::vector<std::u16string> Texts(DDMID id, const INT* units = nullptr) {
    OptionList* l = item_BuildFilteredOptionList(printer_, db_, id, nullptr, 0, nullptr, dm_.get(), pd_.get(), units);
    std::vector<std::u16string> texts;
    for (INT i = 0; i < optlist_GetCount(l); ++i) {
      LPCWSTR t = optlist_GetEntryText(l, i);
      texts.push_back(t ? t : u"");
    }
    optlist_Destroy(l);
    return texts;
  }
  DddDatabase* db_ = nullptr;
  std::unique_ptr<DrvDevmode> dm_ = std::make_unique<DrvDevmode>();
  std::unique_ptr<DrvPrinterData> pd_ = std::make_unique<DrvPrinterData>();
};

TEST_F(FilteredLists, HiddenChoicesLeaveTheList) {
  using T = std::vector<std::u16string>;
  EXPECT_EQ((T{u"Off", u"Long Edge", u"Short Edge"}), Texts(16));
  DWORD transparency = 3;
  // Item 24 is the one the added rule looks at, and 3 is the value it waits for. Before this call
  // all three duplex choices are listed; afterwards the one tied to that rule is gone.
  ASSERT_TRUE(item_SetValue(24, dm_.get(), pd_.get(), -1, 5, &transparency));
  EXPECT_EQ((T{u"Off", u"Long Edge"}), Texts(16));
  // The values stay with their texts.
  OptionList* l = item_BuildFilteredOptionList(printer_, db_, 16, nullptr, 0, nullptr, dm_.get(), pd_.get(), nullptr);
  ASSERT_EQ(2, optlist_GetCount(l));
  EXPECT_EQ(2u, optlist_GetEntry(l, 1)->value);
  EXPECT_EQ(nullptr, optlist_GetEntry(l, 2));
  optlist_Destroy(l);
  // Ranges keep their bounds; a setting without a list has none.
  EXPECT_EQ(3u, Texts(12).size());
  EXPECT_EQ(nullptr, item_BuildFilteredOptionList(printer_, db_, 2, nullptr, 0, nullptr, dm_.get(), pd_.get(), nullptr));
}

// Entry 4 is a user paper slot that the defaults made A4, so its size is known in each unit. The
// flags arrive as INT here, unlike the WORD pair of the formatting function itself.
TEST_F(FilteredLists, UnitFlagsChooseThePaperTexts) {
  struct Case { INT units[2]; const char16_t* size; } cases[] = {
      {{0, 0}, u"(210 x 297 mm)"}, {{1, 0}, u"(8.27 x 11.69 in)"}, {{1, 1}, u"(8.2 x 11.6 in)"}};
  for (const Case& c : cases) {
    std::vector<std::u16string> texts = Texts(8, c.units);
    ASSERT_EQ(5u, texts.size());
    EXPECT_NE(std::u16string::npos, texts[4].find(c.size))
        << std::string(texts[4].begin(), texts[4].end()) << " " << c.units[0] << c.units[1];
  }
}

TEST(ItemModel, FaxItemsAreTheStampSettings) {
  // The rows sit on the borders of two ranges: 297 to 319 count, with 296 and 320 just outside,
  // and so do 1286 to 1288, with 1285 and 1289 outside.
  struct Case { WORD id; BOOL fax; } cases[] = {{296, FALSE}, {297, TRUE},  {308, TRUE},  {319, TRUE},  {320, FALSE},
                                                {1285, FALSE}, {1286, TRUE}, {1288, TRUE}, {1289, FALSE}, {0, FALSE}};
  for (const Case& c : cases) EXPECT_EQ(c.fax, item_IsFaxItem(c.id)) << c.id;
}


// A packed DIB as the database holds an option picture: header, colour
// table, colour rows then mask rows, both bottom-up.
std::vector<BYTE> IconDib(LONG width, LONG rows, WORD bpp, DWORD colours, const std::vector<RGBQUAD>& table,
                          const std::vector<BYTE>& colourRows, const std::vector<BYTE>& maskRows) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  // An icon DIB states the height of the colour rows and the mask rows together, so two visible
  // rows are written as 4.
  h.biHeight = rows * 2;
  h.biPlanes = 1;
  h.biBitCount = bpp;
  h.biClrUsed = colours;
  std::vector<BYTE> d(sizeof h);
  std::memcpy(d.data(), &h, sizeof h);
  // Table entries are stored as blue, green, red. A biClrUsed of 0 means a full table, so the
  // caller must then pass 16 entries for 4 bits or 256 for 8. Rows must come already padded to
  // four bytes.
  for (const RGBQUAD& q : table) d.insert(d.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, 0});
  d.insert(d.end(), colourRows.begin(), colourRows.end());
  d.insert(d.end(), maskRows.begin(), maskRows.end());
  return d;
}

// What the icon draws over a background, read back pixel by pixel.
std::vector<COLORREF> Drawn(HICON icon, int width, int height, COLORREF background) {
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  // The negative height makes the rows run from the top down, so the first pixel read is the top
  // left one. At 32 bits a row needs no padding, and the index times 4 finds any pixel.
  info.bmiHeader = BITMAPINFOHEADER{40, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP target = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, target);
  HBRUSH brush = CreateSolidBrush(background);
  RECT all{0, 0, width, height};
  FillRect(dc, &all, brush);
  // Zero width and height without DI_DEFAULTSIZE draw the icon at its own size, so nothing is
  // scaled.
  EXPECT_TRUE(DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
  std::vector<COLORREF> px;
  for (int i = 0; bits && i < width * height; ++i) {
    const BYTE* q = static_cast<const BYTE*>(bits) + size_t(i) * 4;
    // Memory holds blue, green, red, while RGB expects red first.
    px.push_back(RGB(q[2], q[1], q[0]));
  }
  // A bitmap cannot be deleted while it is selected into a device context, so the old one is put
  // back first.
  SelectObject(dc, old);
  DeleteObject(brush);
  DeleteObject(target);
  DeleteDC(dc);
  return px;
}

TEST(OptionIcons, SixteenColoursWithTheirMask) {
  std::vector<RGBQUAD> table(16, RGBQUAD{0, 0, 0, 0});
  table[1] = {0, 0, 255, 0};  // red
  table[2] = {0, 255, 0, 0};  // green
  table[3] = {255, 0, 0, 0};  // blue
  // Top row red, green, blue, clear; bottom row clear, blue, green, red.
  std::vector<BYTE> colourRows = {0x03, 0x21, 0, 0, /* top: */ 0x12, 0x30, 0, 0};
  // Each colour byte holds two pixels and each mask bit one, highest first. The top row 0x12 0x30
  // is red, green, blue and index 0, and mask 0x10 clears its fourth pixel. In the bottom row 0x80
  // clears the first. Both clear pixels have the black index 0, so the background shows through
  // unchanged.
  std::vector<BYTE> maskRows = {0x80, 0, 0, 0, /* top: */ 0x10, 0, 0, 0};
  std::vector<BYTE> dib = IconDib(4, 2, 4, 0, table, colourRows, maskRows);
  HICON icon = nullptr;
  // A non-null start proves that the function itself writes null when there is no palette.
  HPALETTE palette = reinterpret_cast<HPALETTE>(1);
  ASSERT_TRUE(opt_CreateIconFromDib(nullptr, dib.data(), DWORD(dib.size()), &icon, &palette));
  EXPECT_EQ(nullptr, palette) << "only 256-colour pictures get a palette";
  const COLORREF bg = RGB(10, 200, 30), r = RGB(255, 0, 0), g = RGB(0, 255, 0), b = RGB(0, 0, 255);
  EXPECT_EQ((std::vector<COLORREF>{r, g, b, bg, bg, b, g, r}), Drawn(icon, 4, 2, bg));
  DestroyIcon(icon);

  // Pictures that lie about themselves make nothing.
  struct Bad { const char* what; size_t offset; WORD value; size_t cut; } bad[] = {
      {"cut short", 0, 0, 1},      {"odd height", 8, 3, 0},     {"16 bpp", 14, 16, 0},
      {"17 colours", 32, 17, 0},   {"compressed", 16, 2, 0},    {"huge width", 4, 60000, 0},
  };
  for (const Bad& c : bad) {
    std::vector<BYTE> d = dib;
    // Overwrites the low two bytes of one header field; the upper bytes of the wider fields are
    // already zero, so offset 8 with value 3 makes the height 3. A value of 0 leaves the header
    // alone, as in the row that only shortens the data.
    if (c.value) std::memcpy(&d[c.offset], &c.value, 2);
    d.resize(d.size() - c.cut);
    icon = reinterpret_cast<HICON>(1);
    EXPECT_FALSE(opt_CreateIconFromDib(nullptr, d.data(), DWORD(d.size()), &icon, nullptr)) << c.what;
    // The icon started as a non-null dummy, so a failed call must reset it and not leave the old
    // value behind.
    EXPECT_EQ(nullptr, icon) << c.what;
  }
  EXPECT_FALSE(opt_CreateIconFromDib(nullptr, nullptr, 0, &icon, nullptr));
}

TEST(OptionIcons, TwoHundredFiftySixColoursGetTheirPalette) {
  std::vector<RGBQUAD> table(256);
  // Each index has a colour that can be worked out: red i, green 255 - i, blue i / 2. Index 200 is
  // therefore 200, 55, 100 and index 7 is 7, 248, 3.
  for (int i = 0; i < 256; ++i) table[size_t(i)] = RGBQUAD{BYTE(i / 2), BYTE(255 - i), BYTE(i), 0};
  std::vector<BYTE> colourRows = {7, 200, 0, 0, /* top: */ 200, 7, 0, 0};
  std::vector<BYTE> maskRows = {0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<BYTE> dib = IconDib(2, 2, 8, 0, table, colourRows, maskRows);
  HICON icon = nullptr;
  HPALETTE palette = nullptr;
  ASSERT_TRUE(opt_CreateIconFromDib(nullptr, dib.data(), DWORD(dib.size()), &icon, &palette));
  ASSERT_NE(nullptr, palette);
  PALETTEENTRY e{};
  ASSERT_EQ(1u, GetPaletteEntries(palette, 200, 1, &e));
  EXPECT_EQ(200, e.peRed);
  EXPECT_EQ(55, e.peGreen);
  EXPECT_EQ(100, e.peBlue);
  const COLORREF c7 = RGB(7, 248, 3), c200 = RGB(200, 55, 100);
  // The mask is all zero, so every pixel is opaque and the background must not appear. The top row
  // is 200, 7 although it is stored last.
  EXPECT_EQ((std::vector<COLORREF>{c200, c7, c7, c200}), Drawn(icon, 2, 2, RGB(1, 2, 3)));
  DestroyIcon(icon);
  // The palette is a separate object, and destroying the icon does not release it.
  DeleteObject(palette);
}


// An option that names a picture gets it as its icon: the sample's 16 x 8
// bitmap is a 16 x 4 picture over its mask.
TEST_F(FilteredLists, OptionsWithAPictureGetAnIcon) {
  OptionList* l = item_BuildFilteredOptionList(printer_, db_, 18, nullptr, 0, nullptr, dm_.get(), pd_.get(), nullptr);
  ASSERT_EQ(2, optlist_GetCount(l));
  // The "Off" option of item 18 names a picture and "On" does not, so only entry 0 has an icon.
  auto icon = static_cast<HICON>(optlist_GetEntryIcon(l, 0));
  ASSERT_NE(nullptr, icon);
  EXPECT_EQ(nullptr, optlist_GetEntryIcon(l, 1));
  EXPECT_EQ(nullptr, optlist_GetEntryExtra(l, 0)) << "two colours: no palette";
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP bm{};
  ASSERT_TRUE(GetObjectW(info.hbmColor, sizeof bm, &bm));
  EXPECT_EQ(16, bm.bmWidth);
  // The stored bitmap is 8 rows high, and half of them are the mask.
  EXPECT_EQ(4, bm.bmHeight);
  // GetIconInfo hands out new copies of both bitmaps, which the caller must delete; the icon in
  // the list is not affected.
  DeleteObject(info.hbmMask);
  DeleteObject(info.hbmColor);
  optlist_Destroy(l);
  // The list owns its icons, so a caller who needs one for longer has to copy it before
  // optlist_Destroy.
  EXPECT_FALSE(DestroyIcon(icon)) << "the list destroyed its icon";
}

}  // namespace
