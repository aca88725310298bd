// Layered drawing of the picture controls: the magenta key, mirroring,
// the shared palette, and whole settings previews drawn from the resource
// file's bitmaps, compared pixel by pixel with their reviewed pictures
// (driver/ui/pages/tests/pictures/*.png).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/ui/pages/UI_PictureBitmaps.h"
#include "driver/ui/pages/UI_PictureDraw.h"
#include "driver/ui/pages/UI_PreviewLayers.h"
#include "platform/tavo_sim_font.h"
#include "platform/tavo_sim_picture.h"
#include "platform/tests/png_read.h"
#include "platform/winload.h"
#include "platform/winpaint.h"
#include "platform/winuser.h"

namespace {

// Draws small known bitmaps and whole previews into memory DCs, then reads the result back as
// pixels or as a saved picture. The fixture loads the resource module and counts GDI objects
// around each test body, so a handle that is not given back fails the test even when its pixels
// are right. Single layers are made in memory and drawn straight onto a surface. The previews take
// the longer path: default state, changes of the case, layer list and palette, drawing, PNG file,
// comparison. COLORREF keeps red in the low byte, so 0xFF0000 is blue.
constexpr COLORREF kBlue = 0xFF0000, kRed = 0x0000FF, kGreen = 0x00FF00, kKey = 0xFF00FF;

// A 32 bpp bitmap selected into a memory DC, filled with one colour.
struct Surface {
  // The three handles stay valid together: the bitmap is selected into dc for the life of the
  // surface, and old is what must go back before either is deleted.
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  Surface(int w, int h, COLORREF fill) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    // Made from the screen DC, because a new memory DC holds a 1 x 1 monochrome bitmap and a
    // bitmap compatible with that would have no colours.
    bitmap = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bitmap);
    HBRUSH b = CreateSolidBrush(fill);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  ~Surface() {
    // The order matters: a bitmap still selected into a DC cannot be deleted, so the first object
    // goes back in before both handles are released.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  // The point must lie inside the bitmap. GetPixel answers CLR_INVALID outside it, and the mask
  // would turn that into white.
  COLORREF At(int x, int y) const { return GetPixel(dc, x, y) & 0xFFFFFF; }
};

// A 24 bpp layer from rows of COLORREFs, top row first.
HBITMAP Layer(const std::vector<std::vector<COLORREF>>& rows) {
  const int h = static_cast<int>(rows.size()), w = static_cast<int>(rows[0].size());
  BITMAPINFO bi{};
  // The negative height makes the section top-down, so row 0 of the vector is also the first row
  // in memory.
  bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  // DIB rows end on a 4 byte boundary: 3 pixels take 9 bytes and a stride of 12, 1 pixel takes 3
  // bytes and a stride of 4.
  const int stride = (w * 3 + 3) / 4 * 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      BYTE* p = static_cast<BYTE*>(bits) + y * stride + x * 3;
      const COLORREF c = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
      // 24 bpp pixels are stored blue, green, red, the reverse of the byte order in a COLORREF.
      p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
    }
  return b;
}

// Gives the tests the resource module and a scratch directory. Surfaces are locals of the test
// bodies, so their destructors have run by the time TearDown counts.
class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExW(u"C:\\Program Files\\Tavo\\tavoir.tvr", nullptr, 0);
    ASSERT_NE(nullptr, module_);
    const char* tmp = std::getenv("TAVO_TEST_TMP");
    // The process id keeps test processes that run side by side out of each other's pictures.
    dir_ = std::string(tmp ? tmp : "/tmp") + "/pages_pictures_" + std::to_string(getpid());
    ASSERT_EQ(0, std::system(("mkdir -p '" + dir_ + "'").c_str()));
    // Counted last, so that objects made while the module loads belong to the baseline and not to
    // the test.
    objects_ = tavo_sim_GdiObjectCount();
  }
  void TearDown() override {
    EXPECT_EQ(objects_, tavo_sim_GdiObjectCount()) << "every bitmap, DC and palette given back";
    // TearDown also runs after a failed SetUp, when the module may be null.
    if (module_) FreeLibrary(module_);
    if (!std::getenv("TAVO_KEEP_PICTURES")) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  HMODULE module_ = nullptr;
  std::string dir_;
  DWORD objects_ = 0;
};

TEST_F(Pictures, MagentaLeavesTheTargetAndOtherColoursCoverIt) {
  Surface s(8, 4, kBlue);
  // The 3 x 2 layer lands on x 2 to 4 and y 1 to 2. Drawing does not take over the bitmap, so the
  // test deletes it.
  UI_PictureLayer layer{Layer({{kKey, kRed, kKey}, {kGreen, kKey, 0xFFFFFF}}), 2, 1};
  ASSERT_TRUE(UI_DrawLayer(s.dc, &layer, TRUE, 0));
  EXPECT_EQ(kBlue, s.At(2, 1));
  EXPECT_EQ(kRed, s.At(3, 1));
  EXPECT_EQ(kBlue, s.At(4, 1));
  EXPECT_EQ(kGreen, s.At(2, 2));
  EXPECT_EQ(kBlue, s.At(3, 2));
  EXPECT_EQ(0xFFFFFFu, s.At(4, 2)) << "white is a colour, not the key";
  // One pixel left of the layer: nothing may spill over its edge.
  EXPECT_EQ(kBlue, s.At(1, 1));
  DeleteObject(layer.bitmap);

  // Without a magenta pixel the layer covers its rectangle; all magenta
  // changes nothing; opaque, magenta is drawn as it is.
  UI_PictureLayer full{Layer({{kRed, kRed}, {kRed, 0x000000}}), 0, 0};
  ASSERT_TRUE(UI_DrawLayer(s.dc, &full, TRUE, 0));
  EXPECT_EQ(kRed, s.At(0, 0));
  // This pixel was blue until now, so 0 here was really drawn.
  EXPECT_EQ(0u, s.At(1, 1)) << "black stays black through the mask";
  DeleteObject(full.bitmap);
  UI_PictureLayer none{Layer({{kKey, kKey}, {kKey, kKey}}), 6, 2};
  ASSERT_TRUE(UI_DrawLayer(s.dc, &none, TRUE, 0));
  for (int x = 6; x < 8; ++x)
    for (int y = 2; y < 4; ++y) EXPECT_EQ(kBlue, s.At(x, y));
  DeleteObject(none.bitmap);
  UI_PictureLayer opaque{Layer({{kKey}}), 6, 2};
  ASSERT_TRUE(UI_DrawLayer(s.dc, &opaque, FALSE, 0));
  EXPECT_EQ(kKey, s.At(6, 2));
  DeleteObject(opaque.bitmap);
}

TEST_F(Pictures, RightToLeftMirrorsEveryLayerAboutTheWidth) {
  Surface s(20, 4, kBlue);
  ASSERT_EQ(0u, SetLayout(s.dc, LAYOUT_RTL));
  // No count is passed with the list; the third, zeroed element ends it. The array comes from
  // new[] because UI_PictureLayersFree releases it together with its bitmaps.
  auto* layers = new UI_PictureLayer[3]();
  layers[0] = UI_PictureLayer{Layer({{kRed, kRed, kRed}}), 2, 0};
  layers[1] = UI_PictureLayer{Layer({{kGreen}}), 0, 1};
  RECT r{0, 0, 20, 4};
  ASSERT_EQ(0, UI_DrawLayers(module_, nullptr, s.dc, &r, layers, nullptr, TRUE, FALSE, 0));
  // The mirrored x is written back into the list, as width - layer width - x. Drawing the same
  // list mirrored again would start from the changed places.
  EXPECT_EQ(15, layers[0].x) << "20 - 3 - 2";
  EXPECT_EQ(19, layers[1].x);
  // Back to left-to-right before reading, otherwise GetPixel would mirror the x coordinates too.
  SetLayout(s.dc, 0);
  EXPECT_EQ(kRed, s.At(15, 0));
  EXPECT_EQ(kRed, s.At(17, 0));
  // The red layer would cover x = 2 if it had not been mirrored.
  EXPECT_EQ(0u, s.At(2, 0)) << "composed over nothing: the canvas starts black";
  EXPECT_EQ(kGreen, s.At(19, 1));
  EXPECT_EQ(0, UI_PictureLayersFree(layers));
  EXPECT_EQ(1, UI_PictureLayersFree(nullptr));
}

TEST_F(Pictures, TwoPaletteBitmapsShareThePaletteOfTheFirst) {
  HPALETTE slot = nullptr;
  HBITMAP a = nullptr, b = nullptr;
  // The slot is in and out: empty, it receives the palette of this bitmap; filled, the next load
  // leaves it alone. The caller deletes it once, after the bitmaps.
  ASSERT_EQ(0, UI_LoadBitmapResource(module_, nullptr, 7000, &slot, &a));
  ASSERT_NE(nullptr, slot);
  HPALETTE first = slot;
  ASSERT_EQ(0, UI_LoadBitmapResource(module_, nullptr, 7126, &slot, &b));
  EXPECT_EQ(first, slot);
  PALETTEENTRY e[3] = {};
  ASSERT_EQ(3u, GetPaletteEntries(slot, 0, 3, e));
  EXPECT_EQ(0, e[0].peRed);
  EXPECT_EQ(255, e[1].peGreen);
  EXPECT_EQ(255, e[2].peRed);  // the key's entry
  EXPECT_EQ(0, e[2].peGreen);
  BITMAP bm{};
  ASSERT_NE(0, GetObjectW(a, sizeof bm, &bm));
  EXPECT_EQ(99, bm.bmWidth) << "the portrait sheet with its shadow";
  DeleteObject(a);
  DeleteObject(b);
  DeleteObject(slot);

  // A 16-colour bitmap takes no palette; a missing one is status 5.
  HPALETTE none = nullptr;
  ASSERT_EQ(0, UI_LoadBitmapResource(module_, nullptr, 7706, &none, &a));
  EXPECT_EQ(nullptr, none);
  DeleteObject(a);
  EXPECT_EQ(5, UI_LoadBitmapResource(module_, nullptr, 7583, &none, &a));
  // The variable still held the handle deleted above, so null shows that a failed load clears its
  // output.
  EXPECT_EQ(nullptr, a);
  EXPECT_EQ(1, UI_LoadBitmapResource(nullptr, nullptr, 7000, &none, &a));
}

TEST_F(Pictures, PackedDibsBecomeBitmapsAndBadOnesAreRefused) {
  // 2 x 1, 4 bits, colours 0 = red, 1 = green.
  std::vector<BYTE> dib(40 + 8 + 4, 0);
  // One row of 2 pixels at 4 bits fills 1 byte, padded to 4. With the 40 byte header and 2 table
  // entries of 4 bytes that makes 52 bytes.
  BITMAPINFOHEADER h{40, 2, 1, 1, 4, BI_RGB, 0, 0, 0, 2, 0};
  std::memcpy(dib.data(), &h, sizeof h);
  // Table entries are stored blue, green, red, reserved, so the 255 in third place is red.
  const BYTE table[8] = {0, 0, 255, 0, 0, 255, 0, 0};
  std::memcpy(dib.data() + 40, table, 8);
  // The high four bits are the left pixel: index 0 then index 1, red then green.
  dib[48] = 0x01;
  HBITMAP b = nullptr;
  ASSERT_EQ(0, UI_BitmapFromDib(module_, nullptr, dib.data(), DWORD(dib.size()), nullptr, &b));
  Surface s(2, 1, kBlue);
  UI_PictureLayer l{b, 0, 0};
  ASSERT_TRUE(UI_DrawLayer(s.dc, &l, FALSE, 0));
  EXPECT_EQ(kRed, s.At(0, 0));
  EXPECT_EQ(kGreen, s.At(1, 0));
  DeleteObject(b);
  EXPECT_EQ(1, UI_BitmapFromDib(module_, nullptr, dib.data(), DWORD(dib.size() - 1), nullptr, &b)) << "pixels cut";
  // 4 bits can index 16 colours at most, so a table of 17 contradicts the header.
  h.biClrUsed = 17;
  std::memcpy(dib.data(), &h, sizeof h);
  EXPECT_EQ(1, UI_BitmapFromDib(module_, nullptr, dib.data(), DWORD(dib.size()), nullptr, &b)) << "17 colours of 4 bits";
  EXPECT_EQ(nullptr, b);
  // 20 bytes end inside the 40 byte header.
  EXPECT_EQ(nullptr, UI_CreateDibPalette(dib.data(), 20));
}

// The preview of a state, drawn as the control draws it (composed,
// transparent, over the pattern background), compared with its reviewed
// picture. TAVO_UPDATE_PICTURES=1 writes the reviewed pictures afresh.
struct PreviewCase {
  const char* name;
  // Changes the default state in place; fields it leaves alone keep their defaults.
  void (*set)(UI_PreviewState&);
  bool rtl;
};

void Pages(UI_PreviewState& s, WORD pages) {
  s.pagesPerSheet = pages;
  // With 1, 4 or 16 pages the sheet lies the way the page does, otherwise it is turned. Portrait
  // with 2 pages compares false == false and gives 2, a landscape sheet; portrait with 4 gives 1.
  const bool keeps = pages == 1 || pages == 4 || pages == 16;
  s.sheetOrientation = (s.orientation != 1) == keeps ? 2 : 1;
}

const PreviewCase kPreviews[] = {
    {"preview_portrait", [](UI_PreviewState&) {}, false},
    {"preview_2up_duplex_staple",
     [](UI_PreviewState& s) { Pages(s, 2), s.pageOrder = 1, s.duplex = 2, s.staplePosition = 1, s.collate = 1; },
     false},
    {"preview_landscape_4up_punch",
     [](UI_PreviewState& s) {
       // The orientation must be set before Pages reads it. The other way round, 4 pages would be
       // worked out for a portrait page and give sheet 1 instead of 2.
       s.orientation = 2, Pages(s, 4), s.pageOrder = 3, s.punchPosition = 1, s.option445 = 1;
       s.stampName[0] = u'S', s.annotations = 1;
     },
     false},
    {"preview_32up_gray",
     [](UI_PreviewState& s) { Pages(s, 32), s.pageOrder = 4, s.colourMode = 1, s.option448 = 2; }, false},
    {"preview_booklet", [](UI_PreviewState& s) { s.layout = 2, s.option446 = 1, s.option1328 = 1; }, false},
    {"preview_poster_3x3", [](UI_PreviewState& s) { s.layout = 1, s.posterGrid = 0x0303, s.option1285 = 1; }, false},
    {"preview_portrait_rtl", [](UI_PreviewState& s) { s.staplePosition = 10, s.duplex = 3; }, true},
};

TEST_F(Pictures, PreviewsMatchTheirReviewedPictures) {
  const std::string reviewed = std::string(TAVO_SOURCE_DIR) + "/driver/ui/pages/tests/pictures/";
  const bool update = std::getenv("TAVO_UPDATE_PICTURES") != nullptr;
  for (const PreviewCase& c : kPreviews) {
    SCOPED_TRACE(c.name);
    UI_PreviewState s;
    // A null source reports that there are no settings but still fills in the defaults, so the
    // status is not checked here.
    UI_LoadPreviewStateFrom(nullptr, &s);
    c.set(s);
    UI_PictureLayer* layers = nullptr;
    HPALETTE palette = nullptr;
    ASSERT_EQ(0, UI_BuildPreviewLayersFrom(module_, nullptr, &s, 0, FALSE, &layers, &palette));
    {
      // The inner block destroys the surface before the layers and the palette drawn on it are
      // released.
      Surface out(214, 140, 0x808080);
      if (c.rtl) SetLayout(out.dc, LAYOUT_RTL);
      RECT r{0, 0, 214, 140};
      ASSERT_EQ(0, UI_DrawLayers(module_, nullptr, out.dc, &r, layers, palette, TRUE, TRUE, UI_BACKGROUND_PATTERN));
      // The layout goes back to normal before the bitmap is saved and read as a plain picture.
      SetLayout(out.dc, 0);
      const std::string drawn = dir_ + "/" + c.name + ".png";
      // The bitmap is taken out of the DC while it is saved, then selected again so that the
      // destructor finds the state it expects.
      SelectObject(out.dc, out.old);
      ASSERT_TRUE(tavo_sim_SaveBitmapPng(out.bitmap, drawn.c_str()));
      out.old = SelectObject(out.dc, out.bitmap);
      // The copy is made before the comparison, so an update run compares the new picture with
      // itself.
      if (update) {
        ASSERT_EQ(0, std::system(("cp '" + drawn + "' '" + reviewed + c.name + ".png'").c_str()));
      }
      tavo::test::PngImage got, want;
      ASSERT_TRUE(tavo::test::ReadPng(drawn, &got));
      ASSERT_TRUE(tavo::test::ReadPng(reviewed + c.name + ".png", &want)) << "no reviewed picture";
      ASSERT_EQ(want.width, got.width);
      ASSERT_EQ(want.height, got.height);
      size_t differ = 0;
      // Counts differing colour values, not pixels: one wrong pixel can add up to 3. The equal
      // sizes checked above keep the index valid in both pictures.
      for (size_t i = 0; i < got.rgb.size(); ++i) differ += got.rgb[i] != want.rgb[i];
      // The path is of use after the run only with TAVO_KEEP_PICTURES set, since TearDown removes
      // the directory otherwise.
      EXPECT_EQ(0u, differ) << "drawn: " << drawn;
    }
    UI_PictureLayersFree(layers);
    // Bitmaps without a palette leave the slot null.
    if (palette) DeleteObject(palette);
  }
}

TEST_F(Pictures, AMissingPatternFailsThePainting) {
  Surface s(4, 4, kBlue);
  // A single zeroed element is an empty list, so what follows depends on the background alone.
  auto* layers = new UI_PictureLayer[1]();
  RECT r{0, 0, 4, 4};
  // The test program itself is a valid module but lacks the pattern bitmap, which gives status 6.
  // A null module gives 1 instead.
  HMODULE self = GetModuleHandleW(nullptr);
  EXPECT_EQ(6, UI_DrawLayers(self, nullptr, s.dc, &r, layers, nullptr, TRUE, TRUE, UI_BACKGROUND_PATTERN));
  EXPECT_EQ(0, UI_DrawLayers(module_, nullptr, s.dc, &r, layers, nullptr, FALSE, TRUE, 0x123456));
  // The surface was blue, so the background is painted even with no layers, and here it is the
  // button face colour, not the 0x123456 passed in.
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE) & 0xFFFFFF, s.At(0, 0));
  EXPECT_EQ(1, UI_DrawLayers(nullptr, nullptr, s.dc, &r, layers, nullptr, TRUE, TRUE, 0));
  UI_PictureLayersFree(layers);
}

}  // namespace
