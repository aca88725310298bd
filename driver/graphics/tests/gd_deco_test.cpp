// Page decorations (frames around N-up cells, crop marks) and the images
// applications send by escape, on an open page of the recording database.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/graphics/gd_ColourMath.h"
#include "driver/graphics/gd_Deco.h"
#include "driver/graphics/gd_Draw.h"
#include "driver/graphics/gd_Escape.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/tests/gd_draw_fixture.h"

extern "C" ULONG DrvEscape(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);

namespace {

using gd_test::DrawTest;

// Counts only entries that begin with the prefix: rfind with position 0 cannot match further in,
// and each true comparison adds 1.
int CountOf(const std::vector<std::string>& calls, const std::string& prefix) {
  int n = 0;
  for (const std::string& s : calls) n += s.rfind(prefix, 0) == 0;
  return n;
}

// The width grows with the resolution, 2 dots at 600 dpi and 4 at 1200, and the inset is half of
// it.
TEST(DecoLine, WidthAndInsetFollowTheResolution) {
  const DecoLine at600 = deco_LineMetrics(600, 600), at1200 = deco_LineMetrics(1200, 1200);
  EXPECT_EQ(at600.width, 2);
  EXPECT_EQ(at600.insetX, 1);
  EXPECT_EQ(at1200.width, 4);
  EXPECT_EQ(at1200.insetX, 2);
  EXPECT_EQ(deco_LineMetrics(0, 0).width, 2) << "no resolution counts as 600 dpi";
}

TEST_F(DrawTest, FramesAroundTheCellsLeaveOutTheStampsCell) {
  DrvPDEV* p = reinterpret_cast<DrvPDEV*>(pdev);
  DrvPageSetup& s = p->pageSetup;
  s.perSheet = 4;
  s.columns = s.rows = 2;
  p->sheet.cells = 4;
  p->sheet.stampPage = 1;
  Calls();
  // With a stamp page the last cell is left out: 4 - 1 = 3 cells are framed, and 3 x 4 lines give
  // the 12 paths below.
  ASSERT_EQ(deco_DrawFrames(p, p->sheet.stampPage ? p->sheet.cells - 1 : p->sheet.cells), 0);
  const std::vector<std::string> calls = Calls();
  EXPECT_EQ(CountOf(calls, "ZB_DrawPath"), 12) << "three frames of four lines";
  EXPECT_EQ(CountOf(calls, "ZB_SetLineWidth 2"), 1);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().rfind("ZB_SetAxis 1 0 0 1 0 0", 0), 0u) << "the identity axis after the drawing";
  p->sheet.stampPage = 0;
  p->sheet.cells = 0;
  s.perSheet = 1;
  s.columns = s.rows = 1;
}

// The dash type is set once and holds for all twelve lines.
TEST_F(DrawTest, CropMarksAreTwelveDashedLines) {
  DrvPDEV* p = reinterpret_cast<DrvPDEV*>(pdev);
  Calls();
  ASSERT_EQ(deco_CropMarks(p), 0);
  const std::vector<std::string> calls = Calls();
  EXPECT_EQ(CountOf(calls, "ZB_DrawPath"), 12);
  EXPECT_EQ(CountOf(calls, "ZB_SetLineType 6"), 1);
}

// An image record of escape 4210: one part of `total` bytes at `offset`.
std::vector<BYTE> ImageRecord(WORD id, DWORD offset, DWORD part, DWORD total, LONG rotation, DWORD reserved = 0) {
  // The record carries 2 x 2 x 3 = 12 bytes of pixels whatever `part` says, so part, offset and
  // total exercise the transfer's bookkeeping and not the size of the data.
  const DWORD w = 2, h = 2, data = w * h * 3;
  std::vector<BYTE> r(APP_IMAGE_RECORD_SIZE + APP_IMAGE_HEADER_SIZE + APP_BITMAP_HEADER_SIZE + data, 0);
  auto put = [&](size_t at, DWORD v) { std::memcpy(&r[at], &v, 4); };
  const DWORD header = APP_IMAGE_RECORD_SIZE, bitmap = header + APP_IMAGE_HEADER_SIZE,
              pixels = bitmap + APP_BITMAP_HEADER_SIZE;
  put(0, static_cast<DWORD>(r.size()));
  std::memcpy(&r[4], &id, 2);
  put(8, offset);
  put(12, part);
  put(16, total);
  put(20, header);
  put(28, static_cast<DWORD>(rotation));
  put(36, data);
  put(40, data);
  put(header + 0, 100);
  put(header + 4, 200);
  put(header + 8, w);
  put(header + 12, h);
  put(header + 16, reserved);
  put(header + 24, w);
  put(header + 28, h);
  // The pixel and bitmap header positions both count from the start of the record, not from the
  // image header that holds them.
  put(header + 32, pixels);
  put(header + 36, bitmap);
  put(header + 40, 0xCC0020);
  put(bitmap, 5);
  put(bitmap + 4, w);
  put(bitmap + 8, h);
  const WORD bits = 24;
  std::memcpy(&r[bitmap + 12], &bits, 2);
  return r;
}

TEST_F(DrawTest, ApplicationImagesArriveInOrderAndOddOnesAreRefused) {
  // The first word is the size of the block in bytes, the second the command: 1 switches escape
  // mode on, 2 switches it off.
  const DWORD on[2] = {8, 1};
  ASSERT_EQ(DrvEscape(so, ESC_APPCONTROL, 8, const_cast<DWORD*>(on), 0, nullptr), 1u);
  // The result is read as signed because refusals such as -4 come back through an unsigned return
  // type.
  auto send = [&](const std::vector<BYTE>& r) {
    return static_cast<INT>(DrvEscape(so, ESC_APPBITMAP, static_cast<ULONG>(r.size()), const_cast<BYTE*>(r.data()), 0,
                                      nullptr));
  };
  Calls();
  // A transfer of two parts of 100 bytes: the second part out of place is refused.
  const INT id = send(ImageRecord(0, 0, 100, 200, 0));
  ASSERT_GT(id, 0);
  // A refused part does not move the transfer on: it still stands at 100, so the next record at
  // offset 100 is accepted and completes the 200 bytes.
  EXPECT_EQ(send(ImageRecord(static_cast<WORD>(id), 50, 100, 200, 0)), -4) << "not where the transfer stands";
  EXPECT_EQ(send(ImageRecord(static_cast<WORD>(id), 100, 100, 200, 0)), id) << "the expected part still comes";
  EXPECT_EQ(CountOf(Calls(), "ZB_DrawImage"), 2);

  // Requests that are well formed but not supported give 251, unlike the -4 for a part out of
  // place or data outside the record.
  EXPECT_EQ(send(ImageRecord(0, 0, 10, 10, 45)), 251) << "a rotation of 45 degrees";
  EXPECT_EQ(send(ImageRecord(0, 0, 10, 10, 90, 1)), 251) << "a reserved word set";
  EXPECT_EQ(CountOf(Calls(), "ZB_DrawImage"), 0) << "nothing drawn";

  std::vector<BYTE> cut = ImageRecord(0, 0, 10, 10, 0);
  // Starting 4 bytes before the end leaves 8 of the 12 pixel bytes outside the record.
  const DWORD past = static_cast<DWORD>(cut.size()) - 4;
  std::memcpy(&cut[APP_IMAGE_RECORD_SIZE + 32], &past, 4);  // pixel data running past the record
  EXPECT_EQ(send(cut), -4);
  const DWORD off[2] = {8, 2};
  ASSERT_EQ(DrvEscape(so, ESC_APPCONTROL, 8, const_cast<DWORD*>(off), 0, nullptr), 1u);
  EXPECT_EQ(send(ImageRecord(0, 0, 10, 10, 0)), 0) << "escape mode off";
}

// Images queued for the colour-matching library were drawn before the
// escape came: the stamp origin and an application image draw them first.
// An application image also decides the page colour and ends the page's
// colour count.
TEST_F(DrawTest, EscapesDrawQueuedImagesFirstAndApplicationImagesMakeThePageColour) {
  DrvPDEV* p = reinterpret_cast<DrvPDEV*>(pdev);
  WORD type = 0;
  INT size = 0;
  DmValueSlot current = 0;
  const LONG library = 1;
  // The current value is read first for its type and size, which item_SetValue needs to store the
  // new one in the same form; clr_Setup comes after the change so that it works from it.
  ASSERT_EQ(dm_GetValue(291, &p->settings, p->deviceSettings, &type, &size, &current), DM_ST_OK);
  ASSERT_TRUE(item_SetValue(291, &p->settings, p->deviceSettings, size, type, &library));
  ASSERT_EQ(clr_Setup(p), 0);
  std::vector<BYTE> bits;
  auto band = [&](LONG y) {
    SURFOBJ src = gd_test::Bitmap(BMF_24BPP, 20, 4, &bits);
    // The fill has to follow Bitmap, which gives the vector its size.
    std::fill(bits.begin(), bits.end(), BYTE{0x80});
    RECTL r = {0, y, 20, y + 4};
    POINTL at = {0, 0};
    return DrvBitBlt(so, &src, nullptr, nullptr, nullptr, &r, &at, nullptr, nullptr, nullptr, 0xCCCC);
  };
  auto firstOf = [](const std::vector<std::string>& calls, const std::string& prefix) {
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    // A missing call gives -1, which is below every real index, so the order checks rely on the
    // counts checked before them.
    return -1;
  };
  ASSERT_TRUE(band(0));
  ASSERT_TRUE(band(4));
  ASSERT_EQ(CountOf(Calls(), "ZB_DrawImage"), 0) << "a run waits in the queue";
  const LONG origin[2] = {50, 60};
  ASSERT_EQ(DrvEscape(so, ESC_SETSTAMPORIGIN, 8, const_cast<LONG*>(origin), 0, nullptr), 1u);
  std::vector<std::string> calls = Calls();
  EXPECT_EQ(CountOf(calls, "ZB_DrawImage"), 2);
  EXPECT_LT(firstOf(calls, "ZB_DrawImage"), firstOf(calls, "ZB_SetAxis")) << "under the axis they were drawn with";

  // Puts the page back to undecided with a fresh, active colour count, so that the changes checked
  // at the end can come only from the steps below.
  p->sheet.colourWord = 0;
  ASSERT_EQ(cu_Init(&p->sheet.detection, 1, 15, 0), 0);
  ASSERT_TRUE(band(8));
  ASSERT_EQ(CountOf(Calls(), "ZB_DrawImage"), 0);
  const DWORD on[2] = {8, 1};
  ASSERT_EQ(DrvEscape(so, ESC_APPCONTROL, 8, const_cast<DWORD*>(on), 0, nullptr), 1u);
  // The pixels of this record are all zero, so the page turns to colour because an application
  // image arrived, not because of what it shows.
  std::vector<BYTE> r = ImageRecord(0, 0, 10, 10, 0);
  ASSERT_GT(static_cast<INT>(DrvEscape(so, ESC_APPBITMAP, static_cast<ULONG>(r.size()), r.data(), 0, nullptr)), 0);
  calls = Calls();
  ASSERT_EQ(CountOf(calls, "ZB_DrawImage"), 2);
  EXPECT_EQ(firstOf(calls, "ZB_DrawImage 0 8"), firstOf(calls, "ZB_DrawImage")) << "the queued band first";
  EXPECT_EQ(p->sheet.colourWord, 2) << "the page is colour";
  EXPECT_EQ(p->sheet.detection.active, 0) << "its colours are no longer counted";
  const DWORD off[2] = {8, 2};
  ASSERT_EQ(DrvEscape(so, ESC_APPCONTROL, 8, const_cast<DWORD*>(off), 0, nullptr), 1u);
}

TEST_F(DrawTest, StampPlanOnABegunSide) {
  DrvPDEV* p = reinterpret_cast<DrvPDEV*>(pdev);
  p->layout.stampFirstPage = 1;
  // The plan is 3 DWORDs and 8 FLOATs, 12 + 32 = 44 bytes, copied out with memcpy because a byte
  // array need not be aligned for them.
  BYTE plan[44] = {};
  ASSERT_EQ(DrvEscape(so, ESC_GETSTAMPPLAN, 0, nullptr, sizeof plan, plan), 1u);
  DWORD words[3];
  FLOAT rect[8];
  std::memcpy(words, plan, 12);
  std::memcpy(rect, plan + 12, 32);
  EXPECT_EQ(words[1], 1u) << "the first page takes the front stamp";
  EXPECT_EQ(words[0], 0u) << "the page ends its side, but no stamp on every page";
  EXPECT_EQ(words[2], 0u) << "no cover field";
  p->layout.stampEveryPage = 1;
  ASSERT_EQ(DrvEscape(so, ESC_GETSTAMPPLAN, 0, nullptr, sizeof plan, plan), 1u);
  std::memcpy(words, plan, 12);
  EXPECT_EQ(words[0], 1u);
  p->layout.stampEveryPage = 0;
  // The floats form two rectangles of four values each; the first is checked for a positive width,
  // the second for a positive height.
  EXPECT_GT(rect[2], rect[0]);
  EXPECT_GT(rect[7], rect[5]);
  const DWORD on = 1;
  DWORD active = 0;
  EXPECT_EQ(DrvEscape(so, ESC_STAMPMODE, 4, const_cast<DWORD*>(&on), 4, &active), 1u);
  // Without input the escape only reports the mode, so this shows that the value set before was
  // kept.
  EXPECT_EQ(DrvEscape(so, ESC_STAMPMODE, 0, nullptr, 4, &active), 1u);
  EXPECT_EQ(active, 1u);
  // Stamps on every page were switched off above, so clearing this field leaves the layout with
  // none, and the mode then reads 0 although nobody switched it off.
  p->layout.stampFirstPage = 0;
  EXPECT_EQ(DrvEscape(so, ESC_STAMPMODE, 0, nullptr, 4, &active), 1u);
  EXPECT_EQ(active, 0u) << "no stamp in the layout";
}

}  // namespace
