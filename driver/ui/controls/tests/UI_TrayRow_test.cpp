// Tray rows drawn by an owner-drawn list box into the picture of its
// window: icon, texts and selection at the columns worked out by hand.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/ui/controls/UI_ControlState.h"
#include "driver/ui/controls/UI_ItemText.h"
#include "driver/ui/controls/UI_ListDraw.h"
#include "driver/ui/controls/UI_TrayRow.h"
#include "platform/commctrl.h"
#include "platform/tavo_sim_picture.h"
#include "platform/windows.h"

namespace {

// Option lists, values and text settings of a made-up tray set.
class Settings {
 public:
  ~Settings() {
    for (auto& [id, list] : lists_) {
      for (INT i = 0; i < list.count; ++i) GlobalFree(list.entries[i].text);
      delete[] list.entries;
    }
  }
  void List(WORD id, std::vector<std::pair<INT, std::u16string>> entries) {
    OptionList& l = lists_[id];
    l.id = id;
    l.kind = 2;
    l.count = static_cast<INT>(entries.size());
    l.entries = new OptionEntry[entries.size()]{};
    for (size_t i = 0; i < entries.size(); ++i) {
      l.entries[i].value = static_cast<DWORD>(entries[i].first);
      auto* t = static_cast<LPWSTR>(GlobalAlloc(GPTR, (entries[i].second.size() + 1) * sizeof(WCHAR)));
      std::copy(entries[i].second.begin(), entries[i].second.end(), t);
      l.entries[i].text = t;
    }
  }
  std::map<WORD, INT> values;
  std::map<WORD, std::u16string> texts;

  UI_TrayRowSource Source(WORD rowOption) {
    return UI_TrayRowSource{this, &Settings::ListOf, &Settings::ValueOf, &Settings::TextOf, rowOption, res_GetModule()};
  }

 private:
  static OptionList* ListOf(void* self, WORD id) {
    auto& lists = static_cast<Settings*>(self)->lists_;
    auto it = lists.find(id);
    return it == lists.end() ? nullptr : &it->second;
  }
  static BOOL ValueOf(void* self, WORD id, INT* v) {
    auto& values = static_cast<Settings*>(self)->values;
    auto it = values.find(id);
    if (it == values.end()) return 0;
    *v = it->second;
    return 1;
  }
  static BOOL TextOf(void* self, WORD id, LPWSTR buffer, INT capacity) {
    auto& texts = static_cast<Settings*>(self)->texts;
    auto it = texts.find(id);
    const std::u16string t = it == texts.end() ? u"" : it->second;
    const size_t n = std::min(t.size(), static_cast<size_t>(capacity - 1));
    std::copy(t.begin(), t.begin() + static_cast<ptrdiff_t>(n), buffer);
    buffer[n] = 0;
    return 1;
  }
  std::map<WORD, OptionList> lists_;
};

UI_TrayRowSource* g_source = nullptr;
UI_ListRowStyle g_style{};
std::vector<INT> g_results;

INT PaintTray(void*, DRAWITEMSTRUCT* item, INT x, INT y) { return UI_PaintTrayItem(g_source, item, 0, x, y); }

LRESULT CALLBACK Owner(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_MEASUREITEM) {
    reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = static_cast<UINT>(UI_ListItemHeight(w, FALSE));
    return TRUE;
  }
  if (m == WM_DRAWITEM) {
    g_results.push_back(UI_DrawListRow(&g_style, reinterpret_cast<DRAWITEMSTRUCT*>(lp), g_source ? PaintTray : nullptr,
                                       nullptr));
    return TRUE;
  }
  return DefWindowProcW(w, m, wp, lp);
}

// A picture of a frame holding one owner-drawn list box 600 pixels wide at (10, 10).
class TrayRows : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_AttachModule(nullptr, nullptr);  // the resource file beside the program
    WNDCLASSW wc{};
    wc.lpfnWndProc = Owner;
    wc.lpszClassName = u"CtTrayOwner";
    RegisterClassW(&wc);
    frame_ = CreateWindowExW(0, u"CtTrayOwner", u"", 0, 0, 0, 640, 120, nullptr, nullptr, nullptr, nullptr);
    list_ = CreateWindowExW(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 10, 10,
                            600, 100, frame_, reinterpret_cast<HMENU>(1739), nullptr, nullptr);
    ASSERT_NE(list_, nullptr);
    g_results.clear();
    // Trays 1 and 2 (value 3) and the bypass (272); the row texts are the tray names.
    s_.List(265, {{1, u"Tray 1"}, {3, u"Tray 2"}, {272, u"Bypass"}});
    s_.List(6145, {{9, u"A4 (210 x 297 mm)"}, {1, u"Letter"}});
    // Wider than a sixth of the control, so column 2 is capped at 100.
    s_.List(6160, {{1, u"Feeds with the short edge first"}, {2, u"Feeds with the long edge first"}});
    s_.List(6175, {{1, u"Plain (60-90 g)"}, {14, u"User 2"}});
    s_.List(6148, {{9, u"A4 (210 x 297 mm)"}});
    s_.List(6163, {{1, u"Short"}});
    s_.List(6178, {{1, u"Plain (60-90 g)"}});
    s_.List(6147, {{9, u"A4 (210 x 297 mm)"}});
    s_.List(6162, {{2, u"Long"}});
    s_.List(6177, {{14, u"User 2"}});
    s_.values = {{6145, 9}, {6160, 1}, {6175, 1}, {6148, 273}, {6163, 1}, {6178, 1}, {6147, 9}, {6162, 2}, {6177, 14}};
    s_.texts[6402] = u"Letterhead (blue)";
    source_ = s_.Source(265);
    g_source = &source_;
    g_style = UI_ListRowStyle{UI_LIST_DRAW_CALLBACK, 0, res_GetModule(), 0};
    for (const char16_t* row : {u"Tray 1", u"Tray 2", u"Bypass", u"Unknown"})
      SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
  }
  void TearDown() override {
    g_source = nullptr;
    if (dc_) Drop();
    DestroyWindow(frame_);
    sys_DetachModule();
  }
  // The frame's picture; pixels are read in list coordinates.
  void Take() {
    if (dc_) Drop();
    picture_ = tavo_sim_PictureOfWindow(frame_);
    ASSERT_NE(picture_, nullptr);
    dc_ = CreateCompatibleDC(nullptr);
    old_ = SelectObject(dc_, picture_);
  }
  void Drop() {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(picture_);
    dc_ = nullptr;
  }
  COLORREF At(int x, int y) { return GetPixel(dc_, 10 + x, 10 + y); }
  // Pixels of colour c in the columns [x0, x1) of row `row` (15 pixels high).
  int Count(int row, int x0, int x1, COLORREF c) {
    int n = 0;
    for (int y = row * 15; y < row * 15 + 15; ++y)
      for (int x = x0; x < x1; ++x) n += At(x, y) == c;
    return n;
  }
  int Rightmost(int row, int x0, int x1, COLORREF c) {
    int r = -1;
    for (int y = row * 15; y < row * 15 + 15; ++y)
      for (int x = x0; x < x1; ++x)
        if (At(x, y) == c) r = std::max(r, x);
    return r;
  }
  Settings s_;
  UI_TrayRowSource source_{};
  HWND frame_ = nullptr, list_ = nullptr;
  HBITMAP picture_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// Wide candidates 150, 164, 100, 150 (564) stretched to 600: columns end at
// 160 (name), 334 and 440 (paper and direction), 600 (media).
constexpr int kC0 = 160, kC012 = 440;
const COLORREF kBlue = RGB(0, 0, 192);

TEST_F(TrayRows, IconTextsAndSelectionSitInTheirColumns) {
  SendMessageW(list_, LB_SETCURSEL, 0, 0);
  Take();
  EXPECT_EQ(15, SendMessageW(list_, LB_GETITEMHEIGHT, 0, 0));
  const COLORREF hiText = GetSysColor(COLOR_HIGHLIGHTTEXT), text = GetSysColor(COLOR_WINDOWTEXT);
  // Row 0 is selected: its ground is the highlight, row 1's the window's.
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), At(598, 1));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), At(598, 16));
  // The feed icon of tray 1 (direction 1: the portrait sheet) starts at column 1.
  EXPECT_EQ(kBlue, At(kC0 + 4, 1));
  EXPECT_EQ(kBlue, At(kC0 + 11, 14));
  EXPECT_EQ(RGB(255, 255, 255), At(kC0 + 5, 2));
  EXPECT_NE(kBlue, At(kC0 + 2, 3));       // transparent there
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), At(kC0 + 1, 1));
  EXPECT_EQ(0, Count(0, kC0 - 8, kC0, kBlue));
  // Name, joined paper and direction, media: each in its own column.
  EXPECT_GT(Count(0, 4, kC0, hiText), 0);
  EXPECT_EQ(0, Count(0, 0, 4, hiText));
  EXPECT_GT(Count(0, kC0 + 14, kC012, hiText), 0);
  EXPECT_GT(Count(0, kC012, 600, hiText), 0);
  // Bypass (272): direction 2, the landscape sheet, whose pixel (2, 3) is set.
  EXPECT_EQ(kBlue, At(kC0 + 2, 2 * 15 + 3));
  EXPECT_GT(Count(2, 4, kC0, text), 0);
  for (INT r : g_results) EXPECT_EQ(1, r);
}

TEST_F(TrayRows, RowsWithoutSettingsShowOnlyWhatTheyHave) {
  Take();
  const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
  // Tray 2 has no paper setting (273): no icon, nothing between the name
  // and the media text.
  EXPECT_EQ(0, Count(1, kC0, kC012, kBlue));
  EXPECT_EQ(0, Count(1, kC0, kC012, text));
  EXPECT_GT(Count(1, kC012, 600, text), 0);
  EXPECT_GT(Count(1, 4, kC0, text), 0);
  // A row that matches no entry is its name alone.
  EXPECT_GT(Count(3, 4, kC0, text), 0);
  EXPECT_EQ(0, Count(3, kC0, 600, text));
}

TEST_F(TrayRows, UserDefinedMediaTextIsShownUncut) {
  Take();
  // Bypass media 14 names text setting 6402: "Letterhead (blue)", brackets and all.
  HDC measure = GetDC(list_);
  RECT cut{0, 0, 0, 0}, whole{0, 0, 0, 0};
  DrawTextW(measure, u"Letterhead ", -1, &cut, DT_CALCRECT | DT_NOPREFIX);
  DrawTextW(measure, u"Letterhead (blue)", -1, &whole, DT_CALCRECT | DT_NOPREFIX);
  ReleaseDC(list_, measure);
  const int right = Rightmost(2, kC012, 600, GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_GT(right, kC012 + cut.right);
  EXPECT_LE(right, kC012 + whole.right);
  INT found = 0;
  WCHAR t[64];
  ASSERT_TRUE(UI_GetTrayOptionText(&source_, 6177, &found, t, 64));
  EXPECT_EQ(1, found);
  EXPECT_EQ(std::u16string(u"Letterhead (blue)"), std::u16string(t));
  ASSERT_TRUE(UI_GetTrayOptionText(&source_, 6175, &found, t, 64));
  EXPECT_EQ(0, found);
  EXPECT_FALSE(UI_GetTrayOptionText(&source_, 6999, &found, t, 64));
}

TEST_F(TrayRows, ColumnsOfTheListAreWorkedOutFromItsTexts) {
  HDC dc = GetDC(list_);
  INT c0 = 0, c012 = 0, W = 0;
  ASSERT_TRUE(UI_ComputeItemColumns(&source_, list_, dc, 0, &c0, &c012, &W));
  ReleaseDC(list_, dc);
  EXPECT_EQ(600, W);
  EXPECT_EQ(kC0, c0);
  EXPECT_EQ(kC012, c012);
}

TEST_F(TrayRows, BuiltInDrawingMarksRowsByTheirItemData) {
  g_source = nullptr;
  g_style.flags = UI_LIST_COLOUR_ROWS;
  SendMessageW(list_, LB_SETITEMDATA, 0, static_cast<LPARAM>(RGB(0, 160, 0)));
  SendMessageW(list_, LB_SETITEMDATA, 1, static_cast<LPARAM>(RGB(200, 0, 0)));
  Take();
  // A swatch as high as the font at the row's left, black edge, row colour inside.
  EXPECT_EQ(RGB(0, 0, 0), At(0, 7));
  EXPECT_EQ(RGB(0, 160, 0), At(4, 7));
  EXPECT_EQ(RGB(200, 0, 0), At(4, 15 + 7));
  // The text starts 20 pixels in.
  EXPECT_EQ(0, Count(0, 12, 20, GetSysColor(COLOR_WINDOWTEXT)));
  EXPECT_GT(Count(0, 20, 80, GetSysColor(COLOR_WINDOWTEXT)), 0);
  // Check icons: the box of icon 253 at the row's top left.
  HICON checked = LoadIconW(res_GetModule(), MAKEINTRESOURCEW(UI_ICON_CHECKED));
  ASSERT_NE(checked, nullptr);
  g_style.flags = UI_LIST_CHECK_ICONS;
  SendMessageW(list_, LB_SETITEMDATA, 0, reinterpret_cast<LPARAM>(checked));
  SendMessageW(list_, LB_SETITEMDATA, 1, 0);
  Take();
  EXPECT_EQ(RGB(0, 0, 0), At(2, 2));
  EXPECT_EQ(RGB(0, 0, 0), At(11, 4));  // the tick
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), At(2, 15 + 2));
  Drop();
  DestroyIcon(checked);
}

TEST(ItemText, LongTextsAreShortenedWithTheSuffix) {
  // Without the resource file the suffix is "..." as well.
  HDC dc = CreateCompatibleDC(nullptr);
  RECT one{0, 0, 0, 0}, dots{0, 0, 0, 0};
  DrawTextW(dc, u"W", -1, &one, DT_CALCRECT | DT_NOPREFIX);
  DrawTextW(dc, u"...", -1, &dots, DT_CALCRECT | DT_NOPREFIX);
  WCHAR shown[300];
  UI_FitTextEllipsis(dc, nullptr, 10, 0, 10 + 4 * one.right, u"WWW", shown);
  EXPECT_EQ(std::u16string(u"WWW"), std::u16string(shown));
  UI_FitTextEllipsis(dc, nullptr, 10, 0, 10 + 2 * one.right + dots.right, u"WWWWWW", shown);
  EXPECT_EQ(std::u16string(u"WW..."), std::u16string(shown));
  UI_FitTextEllipsis(dc, nullptr, 10, 0, 11, u"WWWWWW", shown);
  EXPECT_EQ(std::u16string(u"..."), std::u16string(shown));
  UI_FitTextEllipsis(dc, nullptr, 10, 0, 11, u"", shown);
  EXPECT_EQ(std::u16string(u""), std::u16string(shown));
  DeleteDC(dc);
}

TEST(ItemText, JoinsAndCutsTexts) {
  struct Case {
    const char16_t* first;
    const char16_t* second;
    INT bracket;
    const char16_t* joined;
  } cases[] = {
      {u"A4 (210 x 297 mm)", u"Short", 0, u"A4 Short"},  // the blank before '(' is not doubled
      {u"A4", u"Short", 0, u"A4 Short"},
      {u"Envelope (C5)", u"Long", 1, u"C5 Long"},
      {u"Envelope", u"Long", 1, u"Envelope Long"},
      {u"", u"Long", 0, u"Long"},
      {nullptr, nullptr, 0, u""},
      {u"(x)", u"y", 0, u"y"},
  };
  for (const Case& c : cases) {
    LPWSTR out = nullptr;
    ASSERT_TRUE(UI_JoinItemTexts(nullptr, c.first, c.second, c.bracket, &out));
    EXPECT_EQ(std::u16string(c.joined), std::u16string(out));
    GlobalFree(out);
  }
  LPWSTR row = nullptr;
  ASSERT_TRUE(UI_SplitAtLastCR(u"Plain\rfirst\rnote", &row));
  EXPECT_EQ(std::u16string(u"Plain\rfirst"), std::u16string(row));
  GlobalFree(row);
  ASSERT_TRUE(UI_SplitAtLastCR(u"Plain", &row));
  EXPECT_EQ(nullptr, row);
  EXPECT_EQ(std::u16string(u"note"), std::u16string(UI_EntryNote(u"Plain\rfirst\rnote")));
  EXPECT_EQ(std::u16string(u""), std::u16string(UI_EntryNote(u"Plain")));
}

}  // namespace
