// The picture controls on a page of the resource file: subclassed at
// WM_INITDIALOG through the framework's dispatch, painted from the
// session's settings when the page is drawn; the colour-mode table and the
// colour-balance picture's recolouring; the position icons' table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/common/item_Model.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/framework/UI_Dispatch.h"
#include "driver/ui/framework/tests/fw_fixture.h"
#include "driver/ui/pages/UI_PictureBitmaps.h"
#include "driver/ui/pages/UI_PictureControl.h"
#include "driver/ui/pages/UI_OptionLayers.h"
#include "driver/common/ddd_ItemLookup.h"
#include "driver/ui/pages/UI_PictureDraw.h"
#include "driver/ui/pages/UI_PictureRecords.h"
#include "driver/ui/pages/UI_PreviewTips.h"
#include "driver/ui/UI_StateAccess.h"
#include "platform/commctrl.h"
#include "driver/ui/pages/tests/pages_picture.h"
#include "platform/tavo_sim_font.h"
#include "platform/tavo_sim_picture.h"
#include "platform/winpaint.h"

namespace {

constexpr WORD kTemplate = 7990;

// The preview's settings, bound by a dialog-wide entry so that the dialog
// holds their display states.
const UI_OptionBinding kPreviewSettings[] = {{7, 0}, {18, 0}};
const DWORD kFixedBitmap = 7706;  // a 32 x 32 icon tile of the resource file
// The first six rows tie a control to its picture or tooltip handler, and only 1105 carries
// handler data, the address of its bitmap id. The last row has no control of its own and binds
// settings 7 and 18. The fixture passes the row count 7 by hand, so it must change together with
// the rows.
const UI_ControlEntry kTable[] = {
    {1105, 0, nullptr, 0, UI_PictureControlHandler, &kFixedBitmap, UI_NONE, UI_NONE, nullptr},
    {1186, 0, nullptr, 0, UI_PreviewTipsHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1285, 0, nullptr, 0, UI_PictureControlHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1282, 0, nullptr, 0, UI_PictureControlHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1187, 0, nullptr, 0, UI_PictureControlHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1199, 0, nullptr, 0, UI_PictureControlHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {UI_NONE, 2, kPreviewSettings, 0, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
};

// Creates the runtimes before passing WM_INITDIALOG on to the handlers, and passes nothing on when
// that fails. A call without a control table is left alone with 0.
INT_PTR Init(HWND d, UINT m, WPARAM wp, LPARAM lp, INT, UI_SlotCall* call) {
  if (!call->controls) return 0;
  if (!UI_CreateControlRuntimes(d, call->context, UI_GetInstance(d), call->controls, call->controlCount)) return 0;
  return UI_BroadcastToControls(call->context, m, wp, lp, call->controls, call->controlCount, 0);
}

// Values first, then display states, then the handlers: the broadcast goes out only when both
// earlier steps succeed, so the handlers run on settings that were just read.
INT_PTR SetActive(HWND, UINT m, WPARAM wp, LPARAM lp, INT, UI_SlotCall* call) {
  UI_MsgContext* c = call->context;
  if (UI_ReadControlValues(c, call->controls, call->controlCount) &&
      UI_RefreshOptionStates(c, call->controls, call->controlCount, UI_BIND_EVAL_ON_ACTIVATE, nullptr))
    UI_BroadcastToControls(c, m, wp, lp, call->controls, call->controlCount, 0);
  return 0;
}

INT_PTR CALLBACK Page(HWND d, UINT m, WPARAM wp, LPARAM lp) {
  // lp carries the instance given to CreateDialogParamW. It is stored ahead of the dispatch
  // because Init, which asks for the instance, runs inside the dispatch of this same message.
  if (m == WM_INITDIALOG) SetWindowLongPtrW(d, DWLP_USER, lp);
  UI_SlotHandler h = nullptr;
  INT slot = 0;
  if (!UI_MapMessageToSlot(m, wp, lp, UI_DLGKIND_TAB, &h, &slot)) return FALSE;
  UI_OverrideSlot(Init, UI_SLOT_INITDIALOG, &h, slot);
  UI_OverrideSlot(SetActive, UI_SLOT_SETACTIVE, &h, slot);
  return UI_DispatchMessage(d, m, wp, lp, fw_test::kIndex, UI_DLGKIND_TAB, h);
}

// Each test starts on a visible dialog that has been through WM_INITDIALOG and one activation. The
// tests then change settings with Set, drive the page with messages, and look at the picture of
// the frame or at the layers that the loaders return.
class PictureControls : public fw_test::Session {
 protected:
  void SetUp() override {
    // Counted before anything is opened, so that TearDown can demand the same number. A bitmap or
    // palette that a test forgets makes that check fail, which is why the tests delete even the
    // pictures they only glance at.
    objects_ = tavo_sim_GdiObjectCount();
    Open(kTable, 7);
    ASSERT_FALSE(HasFatalFailure());
    dialog_ = CreateDialogParamW(res_GetModule(), MAKEINTRESOURCEW(kTemplate), frame_, Page,
                                 reinterpret_cast<LPARAM>(instance_));
    ASSERT_NE(nullptr, dialog_);
    ShowWindow(frame_, SW_SHOW);
    ShowWindow(dialog_, SW_SHOW);
    PSHNOTIFY n{{frame_, 0, UINT(PSN_SETACTIVE)}, 0};
    SendMessageW(dialog_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  }
  void Set(DDMID id, INT v) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot slot = 0;
    ASSERT_EQ(DM_ST_OK, dm_GetValue(id, Dm(), Pd(), &type, &size, &slot)) << id;
    ASSERT_TRUE(item_SetValue(id, Dm(), Pd(), -1, type, &v)) << id;
  }
  // The picture of the page, and the control's rectangle on it.
  HBITMAP Picture() { return tavo_sim_PictureOfWindow(frame_); }
  // Both rectangles come in screen coordinates. Taking off the frame's corner turns the control's
  // place into pixel positions in the picture of the frame, which is what At expects.
  RECT On(INT id) {
    RECT d{}, r{};
    GetWindowRect(frame_, &d);
    GetWindowRect(GetDlgItem(dialog_, id), &r);
    return RECT{r.left - d.left, r.top - d.top, r.right - d.left, r.bottom - d.top};
  }
  static COLORREF At(HBITMAP b, LONG x, LONG y) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, b);
    COLORREF c = GetPixel(dc, x, y) & 0xFFFFFF;
    // The bitmap must leave the DC before its owner deletes it, since GDI does not delete a bitmap
    // that is still selected.
    SelectObject(dc, old);
    DeleteDC(dc);
    return c;
  }
  void TearDown() override {
    // The session closes first, because the objects it holds for the page would otherwise still be
    // counted.
    fw_test::Session::TearDown();
    EXPECT_EQ(objects_, tavo_sim_GdiObjectCount()) << "snapshots, layers and palettes given back";
  }
  pages_test::PictureFolder pictures_;
  DWORD objects_ = 0;
};

TEST_F(PictureControls, ThePageShowsThePreviewOfItsSettings) {
  WNDPROC proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(GetDlgItem(dialog_, 1186), GWLP_WNDPROC));
  EXPECT_EQ(&UI_PictureWndProc, proc) << "subclassed at WM_INITDIALOG";
  // Changed without another activation: the picture saved below has to take the orientation from
  // the settings when it is drawn.
  Set(7, 2);  // landscape, which the dialog shows
  ASSERT_TRUE(pictures_.Save(frame_, "page_pictures"));
  HBITMAP shot = Picture();
  ASSERT_NE(nullptr, shot);
  const RECT p = On(1186);
  // The landscape sheet (87..207 x 27..123 in the preview) is white at its
  // left edge inside its frame; the portrait one would start at 95.
  EXPECT_EQ(0xFFFFFFu, At(shot, p.left + 89, p.top + 30));
  EXPECT_NE(0xFFFFFFu, At(shot, p.left + 89, p.top + 130)) << "below the landscape sheet";
  // Cell 0 shows the landscape orientation icon's page.
  EXPECT_EQ(0xFFFFFFu, At(shot, p.left + 2 + 8, p.top + 14));
  DeleteObject(shot);
}

TEST_F(PictureControls, AFixedPictureShowsTheBitmapOfItsEntry) {
  UI_PictureLayer* layers = nullptr;
  HPALETTE palette = nullptr;
  ASSERT_EQ(0, UI_LoadControlBitmap(res_GetModule(), dialog_, 1105, &layers, &palette));
  BITMAP bm{};
  ASSERT_NE(0, GetObjectW(layers[0].bitmap, sizeof bm, &bm));
  EXPECT_EQ(32, bm.bmWidth);
  EXPECT_EQ(0, layers[0].x);
  // The layer list ends at an entry with a null bitmap, so this says that exactly one layer was
  // loaded.
  EXPECT_EQ(nullptr, layers[1].bitmap);
  UI_PictureLayersFree(layers);
  EXPECT_EQ(1, UI_LoadControlBitmap(res_GetModule(), dialog_, 1186, &layers, &palette)) << "no handler data";
  // Painted over the dialog's background: the tile's light face inside, the
  // dialog's face in its magenta corners.
  HBITMAP shot = Picture();
  const RECT r = On(1105);
  EXPECT_EQ(0xF0F0F0u, At(shot, r.left + 4, r.top + 16));
  EXPECT_EQ(0xFFFFFFu, At(shot, r.left + 16, r.top + 16)) << "its page";
  EXPECT_EQ(At(shot, r.left - 2, r.top - 2), At(shot, r.left, r.top)) << "the key shows the snapshot";
  DeleteObject(shot);
}

TEST_F(PictureControls, TheOptionPictureStartsFromASnapshotRenewedThroughTheDialog) {
  HWND options = GetDlgItem(dialog_, 1187);
  EXPECT_EQ(nullptr, UI_FindPictureControl(options));
  // Asking for the picture makes the page draw, and that draw contains the erase in which the
  // control takes its snapshot. The bitmap itself is not wanted and goes at once.
  HBITMAP shot = Picture();
  DeleteObject(shot);
  UI_PictureRecord* r = UI_FindPictureControl(options);
  ASSERT_NE(nullptr, r) << "taken at the first erase";
  EXPECT_EQ(0, r->requested);
  EXPECT_EQ(0, r->stale);
  // Activation asks for a fresh background: the dialog repaints behind it.
  PSHNOTIFY n{{frame_, 0, UINT(PSN_SETACTIVE)}, 0};
  SendMessageW(dialog_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  r = UI_FindPictureControl(options);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(0, r->requested);
  EXPECT_EQ(1, r->stale);
  // The erase that follows takes the fresh one; the next asks again.
  HDC dc = GetDC(options);
  SendMessageW(options, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  r = UI_FindPictureControl(options);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(0, r->requested);
  EXPECT_EQ(0, r->stale);
  // The two flags go round: activation marks the snapshot stale, the next erase replaces it and
  // clears stale, and an erase that finds nothing stale sets requested to 1.
  SendMessageW(options, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  EXPECT_EQ(1, UI_FindPictureControl(options)->requested);
  ReleaseDC(options, dc);
  EXPECT_EQ(0, UI_InvalidatePicture(dialog_, 1187));
  EXPECT_EQ(6, UI_InvalidatePicture(dialog_, 4242));
  // The preview keeps no snapshot: its background is the pattern.
  EXPECT_EQ(nullptr, UI_FindPictureControl(GetDlgItem(dialog_, 1186)));
}

TEST_F(PictureControls, TheTooltipsNameTheIconsSettingsOverTheirCells) {
  HWND tip = UI_StateGetTooltipWnd(state_, 1);
  ASSERT_NE(nullptr, tip) << "made for the tab at WM_INITDIALOG";
  EXPECT_EQ(6, SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0));
  auto* buffer = static_cast<UI_SummaryBuffer*>(UI_StateGetSummaryBuffer(state_));
  ASSERT_NE(nullptr, buffer);
  Set(7, 2);
  SendMessageW(dialog_, UIM_REFRESH, 0, 0);
  PSHNOTIFY n{{frame_, 0, UINT(PSN_SETACTIVE)}, 0};
  SendMessageW(dialog_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  EXPECT_EQ(u"Orientation: Landscape", std::u16string(buffer->tips[0].text));
  RECT control{};
  GetWindowRect(GetDlgItem(dialog_, 1186), &control);
  // From screen to dialog coordinates, the ones tool rectangles are given in. The RECT is
  // converted as two points, hence the 2.
  MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&control), 2);
  // Cells are 32 pixels square, start 2 pixels in from the control's left edge and stack
  // downwards: cell 0 covers rows 0 to 32 and cell 1 rows 32 to 64. A tool with nothing to say
  // keeps its id but has an empty rectangle, so it can still be looked up.
  struct Want {
    UINT id;
    RECT rect;
  } want[] = {{7000, {control.left + 2, control.top, control.left + 34, control.top + 32}},
              {7001, {control.left + 2, control.top + 32, control.left + 34, control.top + 64}},
              {7002, {0, 0, 0, 0}},  // nothing to say: no tip
              {7005, {0, 0, 0, 0}}};
  for (const Want& w : want) {
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = dialog_;
    ti.uId = w.id;
    ASSERT_TRUE(SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti))) << w.id;
    EXPECT_EQ(w.rect.left, ti.rect.left) << w.id;
    EXPECT_EQ(w.rect.top, ti.rect.top) << w.id;
    EXPECT_EQ(w.rect.right, ti.rect.right) << w.id;
    EXPECT_EQ(w.rect.bottom, ti.rect.bottom) << w.id;
  }
  EXPECT_TRUE(UI_SummaryBufferFree(state_));
  EXPECT_EQ(nullptr, UI_StateGetSummaryBuffer(state_));
}

TEST_F(PictureControls, TheColourModePictureFollowsItsSettings) {
  // The sample database's defaults: draw what they select, or nothing.
  INT mode = 0, m271 = 0, m390 = 0, m293 = 0;
  auto read = [&](DDMID id, INT* v) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot slot = 0;
    if (dm_GetValue(id, Dm(), Pd(), &type, &size, &slot) != DM_ST_OK) return false;
    *v = dm_ValueToInt(type, &slot);
    return true;
  };
  if (!read(270, &mode) || !read(271, &m271) || !read(390, &m390) || !read(293, &m293))
    GTEST_SKIP() << "the sample database has no colour-mode settings";
  UI_PictureLayer* layers = nullptr;
  HPALETTE palette = nullptr;
  // The expected bitmap is worked out from the same four settings by the table function. Its 0
  // stands for no picture, and the loader then answers 6 where it otherwise answers 0.
  const DWORD want = UI_ColorModeBitmap(mode, m271, m390, m293);
  const WORD st =
      UI_LoadColorModePicture(res_GetModule(), GetDlgItem(dialog_, 1285), 1285, Dm(), Pd(), &layers, &palette);
  EXPECT_EQ(want ? 0 : 6, st);
  UI_PictureLayersFree(layers);
}

// The colour-balance picture as 32 bpp pixels.
std::vector<DWORD> Pixels(HBITMAP b, LONG* w, LONG* h) {
  BITMAP bm{};
  GetObjectW(b, sizeof bm, &bm);
  *w = bm.bmWidth, *h = bm.bmHeight;
  std::vector<DWORD> px(static_cast<size_t>(bm.bmWidth) * static_cast<size_t>(bm.bmHeight));
  BITMAPINFO bi{};
  // The negative height asks for rows from the top down, so px[0] is the top left pixel and, at a
  // width of 120, px[119] ends the first row. At 32 bits a pixel the rows need no padding, which
  // lets width x height be the whole size.
  bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), bm.bmWidth, -bm.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC dc = GetDC(nullptr);
  GetDIBits(dc, b, 0, static_cast<UINT>(bm.bmHeight), px.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  return px;
}

TEST_F(PictureControls, TheBalancePictureIsRecolouredByItsSettings) {
  HMODULE module = res_GetModule();
  HWND control = GetDlgItem(dialog_, 1282);
  // Puts the source bitmap in the dialog's cache, from which each build below works. The build
  // after UI_FreeBalanceBitmap finds no cache and answers 5.
  ASSERT_EQ(0, UI_LoadBalanceBitmap(module, dialog_));
  // Builds once from the current settings and copies the pixels out, so the layers and the palette
  // can be given back at once. The size must stay 120 x 80 whatever the settings are.
  auto build = [&](std::vector<DWORD>* px) {
    UI_PictureLayer* layers = nullptr;
    HPALETTE palette = nullptr;
    ASSERT_EQ(0, UI_BuildBalancePicture(module, control, dialog_, Dm(), Pd(), &layers, &palette));
    LONG w = 0, h = 0;
    *px = Pixels(layers[0].bitmap, &w, &h);
    EXPECT_EQ(120, w);
    EXPECT_EQ(80, h);
    UI_PictureLayersFree(layers);
    DeleteObject(palette);
  };
  HPALETTE none = nullptr;
  HBITMAP plain = nullptr;
  ASSERT_EQ(0, UI_LoadBitmapResource(module, control, 373, &none, &plain));
  LONG w = 0, h = 0;
  const std::vector<DWORD> original = Pixels(plain, &w, &h);
  DeleteObject(plain);
  DeleteObject(none);

  // Three ranges, all values 0, colour: the bitmap as it is.
  Set(1314, 1);
  for (DDMID id = 274; id <= 285; ++id) Set(id, 0);
  Set(270, 2);
  std::vector<DWORD> px;
  build(&px);
  EXPECT_EQ(original, px);
  // Gray: every pixel gray, the saturation values ignored.
  Set(278, 80);
  Set(281, -60);
  Set(270, 1);
  build(&px);
  // The same picture is built again with both values back at 0; equal pixels show that 80 and -60
  // had no effect.
  Set(278, 0);
  Set(281, 0);
  std::vector<DWORD> gray;
  build(&gray);
  EXPECT_EQ(gray, px) << "saturation does not count in gray";
  for (DWORD p : px) EXPECT_TRUE((p & 0xFF) == ((p >> 8) & 0xFF) && (p & 0xFF) == ((p >> 16) & 0xFF));
  // One range by 274: brighter sky; the grays (114-127) too.
  Set(270, 2);
  Set(1314, 0);
  Set(274, 60);
  build(&px);
  EXPECT_GT(px[0] & 0xFF, original[0] & 0xFF) << "brighter";
  EXPECT_NE(original[119], px[119]) << "the gray column is in the single range";
  // Three ranges: 276 alone moves only the grays at the right.
  Set(274, 0);
  // 274 is back at 0 before 276 is tried, so a change can be laid to 276 alone. The first pixel
  // must match the original again while the last of the top row moves.
  Set(1314, 1);
  Set(276, 60);
  build(&px);
  EXPECT_EQ(original[0], px[0]);
  EXPECT_NE(original[119], px[119]);
  UI_FreeBalanceBitmap(dialog_);
  UI_PictureLayer* layers = nullptr;
  HPALETTE palette = nullptr;
  EXPECT_EQ(5, UI_BuildBalancePicture(module, control, dialog_, Dm(), Pd(), &layers, &palette)) << "no cache";
}

TEST_F(PictureControls, TheDatabasePicturesComeFromItsRecords) {
  UI_PictureLayer* layers = nullptr;
  HPALETTE palette = nullptr;
  HWND control = GetDlgItem(dialog_, 1285);
  ASSERT_EQ(0, UI_LoadModelPicture(res_GetModule(), control, state_, &layers, &palette));
  BITMAP bm{};
  ASSERT_NE(nullptr, layers[0].bitmap);
  EXPECT_EQ(nullptr, layers[1].bitmap);
  ASSERT_NE(0, GetObjectW(layers[0].bitmap, sizeof bm, &bm));
  EXPECT_EQ(16, bm.bmWidth) << "the sample's device picture";
  EXPECT_EQ(8, bm.bmHeight);
  UI_PictureLayersFree(layers);

  // Its one preview-layer record applies to the defaults, at its placement.
  DddRecord* record = nullptr;
  ASSERT_EQ(DDD_OK, ddd_ReadRecordAt(DDD_READ_FULL, &state_->db->model, &state_->db->base, 9, 1, &record));
  WORD x = 0, y = 0;
  BYTE* dib = nullptr;
  DWORD size = 0;
  // The placement is read straight from the record to serve as the expected value. The image bytes
  // that come with it are not needed and are freed with ddd_FreeMemory, the record with
  // ddd_FreeRecord.
  ASSERT_EQ(DDD_OK, ddd_GetPreviewLayer(&state_->db->model, &state_->db->base, record, &x, &y, &dib, &size));
  ddd_FreeMemory(dib);
  ddd_FreeRecord(&record, -1);
  ASSERT_EQ(0, UI_LoadOptionLayers(control, dialog_, 1187, Dm(), Pd(), &layers, &palette));
  ASSERT_NE(nullptr, layers[0].bitmap);
  EXPECT_EQ(nullptr, layers[1].bitmap);
  EXPECT_EQ(x, layers[0].x);
  EXPECT_EQ(y, layers[0].y);
  UI_PictureLayersFree(layers);
  if (palette) DeleteObject(palette);
  EXPECT_EQ(1, UI_LoadModelPicture(res_GetModule(), control, nullptr, &layers, &palette));
}

TEST(ColourModeTable, RowsAndColumnsGiveTheirBitmaps) {
  // With mode 0, 271 at 1 and 390 at 0, the last setting chooses alone: 1 gives 895, 2 gives 900,
  // 4 gives 916 and 5 gives nothing. 0 is the answer for a combination without a picture; mode 4
  // has none in the row tried here.
  struct Case {
    INT mode, m271, m390, m293;
    DWORD bitmap;
  } cases[] = {
      {0, 1, 0, 2, 900},    {3, 264, 9, 2, 1015}, {0, 776, 8, 2, 918}, {0, 257, 1, 2, 0},  {0, 1032, 9, 2, 0},
      {3, 1032, 2, 2, 948}, {0, 5, 0, 2, 0},      {0, 1, 3, 2, 0},     {0, 1, 0, 1, 895},  {3, 1, 0, 3, 914},
      {0, 1, 0, 4, 916},    {0, 1, 0, 5, 0},      {1, 264, 0, 0, 903}, {1, 776, 0, 0, 902}, {1, 1025, 0, 0, 901},
      {1, 1032, 0, 0, 0},   {2, 257, 0, 2, 906},  {2, 769, 6, 2, 932}, {2, 1032, 8, 2, 923}, {2, 1032, 9, 2, 0},
      {2, 264, 0, 2, 0},    {2, 1, 0, 1, 896},    {2, 1, 0, 4, 917},   {4, 1, 0, 2, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.bitmap, UI_ColorModeBitmap(c.mode, c.m271, c.m390, c.m293))
        << c.mode << " " << c.m271 << " " << c.m390 << " " << c.m293;
}

TEST_F(PictureControls, ThePositionIconFollowsItsSettings) {
  HMODULE module = res_GetModule();
  Set(267, 4);
  Set(437, 0);
  ASSERT_EQ(0, UI_UpdateOptionIcon(module, dialog_, Dm(), Pd(), 1199));
  HICON first = reinterpret_cast<HICON>(SendDlgItemMessageW(dialog_, 1199, STM_GETICON, 0, 0));
  ASSERT_NE(nullptr, first);
  Set(437, 2);
  PSHNOTIFY n{{frame_, 0, UINT(PSN_SETACTIVE)}, 0};
  SendMessageW(dialog_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  HICON shown = reinterpret_cast<HICON>(SendDlgItemMessageW(dialog_, 1199, STM_GETICON, 0, 0));
  EXPECT_NE(first, shown) << "the second column's icon at the next activation";
  // The module is the test program itself instead of the resource file, so loading the icon fails
  // and the answer is 5.
  EXPECT_EQ(5, UI_UpdateOptionIcon(GetModuleHandleW(nullptr), dialog_, Dm(), Pd(), 1508)) << "no such icon";
}

TEST(OptionIconTable, PositionsAndTwoStateSettingsGiveTheirIcons) {
  // The arguments after the control are a position, a column and two further settings. 1199 and
  // 1205 are tried with the first two: for 1199, position 0 gives 358 in column 0 and 1000 in
  // column 2. 1508 and 1531 are tried with the last two, while position and column stay 0.
  EXPECT_EQ(358u, UI_OptionIconId(1199, 0, 0, 0, 0));
  EXPECT_EQ(1000u, UI_OptionIconId(1199, 0, 2, 0, 0));
  EXPECT_EQ(996u, UI_OptionIconId(1199, 8, 3, 0, 0));
  EXPECT_EQ(363u, UI_OptionIconId(1205, 0, 2, 0, 0));
  EXPECT_EQ(372u, UI_OptionIconId(1205, 4, 1, 0, 0));
  EXPECT_EQ(0u, UI_OptionIconId(1199, 9, 0, 0, 0)) << "position 9 has no row";
  EXPECT_EQ(803u, UI_OptionIconId(1508, 0, 0, 1, 5));
  EXPECT_EQ(806u, UI_OptionIconId(1508, 0, 0, 0, 0));
  EXPECT_EQ(808u, UI_OptionIconId(1531, 0, 0, 1, 0));
  EXPECT_EQ(801u, UI_OptionIconId(1531, 0, 0, 0, 1));
}

}  // namespace
