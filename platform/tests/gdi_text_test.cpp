// GDI text against FreeType's own answers for the same files and sizes.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/tavo_sim_font.h"
#include "platform/wingdi_font.h"

namespace {

// The expected outlines, advances and bitmaps below are loaded with these flags. They ignore
// embedded bitmaps and pick the hinting meant for 1-bit output, and since hinting moves points and
// changes advances, other flags here would shift the values GDI is held to.
const FT_Int32 kFlags = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO;

// Bounds of the points added so far, with both edges inclusive, so a width is x1 - x0 + 1. It
// starts inside out, so the first Add sets all four sides, and a box that received no point still
// has x0 greater than x1.
struct Box {
  long x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
  void Add(long x, long y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
};

// Holds one screen context, one memory context and one FreeType library per test. GDI objects a
// test leaves alive go into objects_ and FreeType faces into faces_, and TearDown releases both
// lists.
class GdiText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FT_Init_FreeType(&library_), 0);
    display_ = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    memory_ = CreateCompatibleDC(display_);
    ASSERT_NE(memory_, nullptr);
  }
  // The order matters. Faces go before the library, which would destroy them itself and leave
  // stale pointers. The contexts go before the objects, because an object still selected into a
  // context cannot be deleted. The count at the end turns a leaked GDI object into a test failure.
  void TearDown() override {
    for (FT_Face f : faces_) FT_Done_Face(f);
    FT_Done_FreeType(library_);
    DeleteDC(memory_);
    DeleteDC(display_);
    for (HGDIOBJ o : objects_) DeleteObject(o);
    EXPECT_EQ(tavo_sim_GdiObjectCount(), 0u);
  }
  // Selects a new font into the memory context.
  HFONT Font(const char* face, LONG height, LONG weight = FW_NORMAL, LONG escapement = 0) {
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    // Both angles are in tenths of a degree, so 900 is a quarter turn counterclockwise. Setting
    // them equal turns the glyphs together with the baseline.
    lf.lfEscapement = lf.lfOrientation = escapement;
    // Copies at most LF_FACESIZE - 1 characters. The structure was zeroed, so the last one stays a
    // terminator even for a long name.
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectA(&lf);
    EXPECT_NE(font, nullptr);
    HGDIOBJ old = SelectObject(memory_, font);
    // The previous font can be deleted only now that the new one has replaced it in the context.
    // The search in objects_ keeps the context's initial font out of this, as the fixture did not
    // create it.
    if (old != nullptr && std::find(objects_.begin(), objects_.end(), old) != objects_.end()) DeleteObject(old);
    objects_.push_back(font);
    return font;
  }
  // FreeType's face at the em size GDI must use.
  FT_Face Face(const char* name, LONG weight, double em) {
    char path[512];
    EXPECT_TRUE(tavo_sim_FontFile(name, weight, 0, path, sizeof path));
    FT_Face f = nullptr;
    EXPECT_EQ(FT_New_Face(library_, path, 0, &f), 0);
    // Sizes are in 26.6 points, and at 72 dpi a point is a pixel. An em of 100 becomes 6400, which
    // is 100 pixels per em, and the added 0.5 rounds to the nearest 1/64.
    FT_Set_Char_Size(f, static_cast<FT_F26Dot6>(em * 64 + 0.5), static_cast<FT_F26Dot6>(em * 64 + 0.5), 72, 72);
    faces_.push_back(f);
    return f;
  }
  FT_Library library_ = nullptr;
  HDC display_ = nullptr, memory_ = nullptr;
  std::vector<HGDIOBJ> objects_;
  std::vector<FT_Face> faces_;
};

// Each FIXED lists its fraction before its integer part, so {0, 1} is 1.0. The four entries are
// eM11, eM12, eM21 and eM22.
const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

TEST_F(GdiText, HeightsFollowTheLogicalFontConventionAndWindowsNamesMapToLiberation) {
  Font("Arial", -100);
  TEXTMETRICA tm;
  ASSERT_TRUE(GetTextMetricsA(memory_, &tm));
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 100);  // a negative height is the em square
  FT_Face f = Face("Arial", FW_NORMAL, 100);
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
  // The OS/2 values are in font units, so they are scaled by pixels per em over units per em and
  // then rounded to whole pixels.
  EXPECT_EQ(tm.tmAscent, std::lround(os2->usWinAscent * 100.0 / f->units_per_EM));
  EXPECT_EQ(tm.tmDescent, std::lround(os2->usWinDescent * 100.0 / f->units_per_EM));
  EXPECT_STREQ(f->family_name, "Liberation Sans");
  Font("Times New Roman", 100);
  ASSERT_TRUE(GetTextMetricsA(memory_, &tm));
  // The em size has to be derived from the requested cell, so rounding may leave the height one
  // pixel off.
  EXPECT_NEAR(tm.tmHeight, 100, 1);  // a positive height is the cell

  // Outline metrics: size query, too small, full fetch with the names.
  struct Case {
    const char* face;
    LONG weight;
    const char *family, *style;
  } cases[] = {{"Courier New", FW_NORMAL, "Liberation Mono", "Regular"},
               {"Arial", FW_BOLD, "Liberation Sans", "Bold"},
               {"No Such Face", FW_NORMAL, "Liberation Sans", "Regular"}};
  for (const Case& c : cases) {
    Font(c.face, -40, c.weight);
    // A null buffer asks for the size. It must exceed the structure because the name strings are
    // stored behind it in the same buffer.
    UINT need = GetOutlineTextMetricsA(memory_, 0, nullptr);
    ASSERT_GT(need, sizeof(OUTLINETEXTMETRICA)) << c.face;
    std::vector<char> buffer(need);
    auto* otm = reinterpret_cast<OUTLINETEXTMETRICA*>(buffer.data());
    EXPECT_EQ(GetOutlineTextMetricsA(memory_, need - 1, otm), 0u);
    ASSERT_EQ(GetOutlineTextMetricsA(memory_, need, otm), need);
    // The otmp members are typed as pointers but hold byte offsets from the start of the buffer.
    // They must be added to buffer.data() and never dereferenced as they stand.
    EXPECT_STREQ(buffer.data() + reinterpret_cast<uintptr_t>(otm->otmpFamilyName), c.family);
    EXPECT_STREQ(buffer.data() + reinterpret_cast<uintptr_t>(otm->otmpStyleName), c.style);
    EXPECT_EQ(std::string(buffer.data() + reinterpret_cast<uintptr_t>(otm->otmpFullName)),
              std::string(c.family) + " " + c.style);
    EXPECT_EQ(otm->otmEMSquare, 2048u);
  }
}

// The font is created by hand because Font() would terminate the name. Code that reads lfFaceName
// has to stop at the size of the field, since no NUL ends it.
TEST_F(GdiText, AFaceNameFillingItsFieldIsCutNotOverrun) {
  LOGFONTA lf{};
  lf.lfHeight = -20;
  std::memset(lf.lfFaceName, 'A', sizeof lf.lfFaceName);  // no terminator
  HFONT font = CreateFontIndirectA(&lf);
  ASSERT_NE(font, nullptr);
  objects_.push_back(font);
  SelectObject(memory_, font);
  TEXTMETRICA tm;
  EXPECT_TRUE(GetTextMetricsA(memory_, &tm));  // the default face
}

// Walks a native outline; every point comes back in 26.6.
std::vector<std::pair<long, long>> NativePoints(const std::vector<BYTE>& data, std::set<int>* types) {
  std::vector<std::pair<long, long>> points;
  // Reads the fraction and integer words of a FIXED as one little-endian 16.16 number. Dropping 10
  // of the 16 fraction bits gives 26.6: 1.5 is stored as 98304, and 98304 >> 10 is 96, or 1.5 *
  // 64.
  auto fixed = [&](size_t at) {
    int32_t v;
    std::memcpy(&v, &data[at], 4);
    return static_cast<long>(v >> 10);
  };
  size_t at = 0;
  while (at < data.size()) {
    TTPOLYGONHEADER h;
    std::memcpy(&h, &data[at], sizeof h);
    EXPECT_EQ(h.dwType, static_cast<DWORD>(TT_POLYGON_TYPE));
    EXPECT_LE(at + h.cb, data.size());
    // The contour's start point sits in the header after two DWORDs, with x at offset 8 and y at
    // offset 12.
    points.emplace_back(fixed(at + 8), fixed(at + 12));
    // The cb field counts the header as well as the curves, so this is where the next contour
    // begins.
    size_t end = at + h.cb;
    at += sizeof h;
    while (at < end) {
      WORD type, count;
      std::memcpy(&type, &data[at], 2);
      std::memcpy(&count, &data[at + 2], 2);
      types->insert(type);
      // A record is two WORDs, type and count, followed by points of 8 bytes. For k = 1, x is at
      // offset 12 and y at offset 16.
      for (WORD k = 0; k < count; ++k) points.emplace_back(fixed(at + 4 + 8 * k), fixed(at + 8 + 8 * k));
      at += 4 + 8u * count;
    }
    // The record lengths must add up to exactly cb, or the next header would be read from the
    // wrong place.
    EXPECT_EQ(at, end);
  }
  return points;
}

TEST_F(GdiText, NativeOutlinesCarryFreeTypesPointsIn16Dot16AndFollowTheMatrix) {
  Font("Arial", -200);
  FT_Face f = Face("Arial", FW_NORMAL, 200);
  for (char c : std::string("Ogs")) {
    GLYPHMETRICS gm;
    DWORD need = GetGlyphOutlineA(memory_, static_cast<BYTE>(c), GGO_NATIVE, &gm, 0, nullptr, &kIdentity);
    ASSERT_NE(need, GDI_ERROR);
    ASSERT_GT(need, 0u);
    std::vector<BYTE> data(need);
    EXPECT_EQ(GetGlyphOutlineA(memory_, static_cast<BYTE>(c), GGO_NATIVE, &gm, need - 1, data.data(), &kIdentity),
              GDI_ERROR);
    ASSERT_EQ(GetGlyphOutlineA(memory_, static_cast<BYTE>(c), GGO_NATIVE, &gm, need, data.data(), &kIdentity), need);
    std::set<int> types;
    auto ours = NativePoints(data, &types);
    std::set<std::pair<long, long>> mine(ours.begin(), ours.end());
    ASSERT_EQ(FT_Load_Char(f, static_cast<FT_ULong>(c), kFlags), 0);
    const FT_Outline& o = f->glyph->outline;
    // The check runs one way only: each FreeType point must appear in GDI's outline, which may
    // hold more. TrueType leaves out on-curve points midway between two control points, and a
    // native outline can spell them out.
    for (int k = 0; k < o.n_points; ++k)
      EXPECT_TRUE(mine.count({o.points[k].x, o.points[k].y})) << c << " point " << k;
    EXPECT_TRUE(types.count(TT_PRIM_QSPLINE)) << c;  // TrueType: quadratic
    EXPECT_EQ(types.count(TT_PRIM_CSPLINE), 0u);
    FT_BBox box;
    FT_Outline_Get_CBox(&o, &box);
    // The origin is the corner of a whole-pixel box around the outline, so left rounds down and
    // top rounds up. An xMin of -10 gives -1, and a yMax of 130 gives 193 >> 6 = 3. The advance
    // instead rounds to the nearest pixel.
    EXPECT_EQ(gm.gmptGlyphOrigin.x, box.xMin >> 6);
    EXPECT_EQ(gm.gmptGlyphOrigin.y, (box.yMax + 63) >> 6);
    EXPECT_EQ(gm.gmCellIncX, (f->glyph->advance.x + 32) >> 6);
  }
  // A quarter turn: (x, y) -> (-y, x).
  MAT2 turn = {{0, 0}, {0, 1}, {0, -1}, {0, 0}};
  GLYPHMETRICS gm;
  DWORD need = GetGlyphOutlineW(memory_, u'H', GGO_NATIVE, &gm, 0, nullptr, &turn);
  std::vector<BYTE> data(need);
  ASSERT_EQ(GetGlyphOutlineW(memory_, u'H', GGO_NATIVE, &gm, need, data.data(), &turn), need);
  std::set<int> types;
  auto turned = NativePoints(data, &types);
  ASSERT_EQ(FT_Load_Char(f, 'H', kFlags), 0);
  std::set<std::pair<long, long>> mine(turned.begin(), turned.end());
  const FT_Outline& o = f->glyph->outline;
  // FreeType's points are loaded unturned and rotated here by swapping and negating. They match
  // exactly only if GDI hints the upright glyph first and applies the matrix afterwards.
  for (int k = 0; k < o.n_points; ++k) EXPECT_TRUE(mine.count({-o.points[k].y, o.points[k].x})) << k;
  EXPECT_EQ(types, std::set<int>{TT_PRIM_LINE});  // H is straight lines only
}

// A font answers a glyph asked again, by another format or matrix or after
// other glyphs, as a font asked it first.
TEST_F(GdiText, AGlyphAskedAgainAnswersAsAFontAskedFirst) {
  const MAT2 turn = {{0, 0}, {0, 1}, {0, -1}, {0, 0}};
  // The order is part of the test. 'O' comes back after another format, another matrix and another
  // glyph, so state kept from an earlier ask would show up in a later answer.
  const struct {
    char16_t c;
    UINT format;
    const MAT2* matrix;
  } asks[] = {{u'O', GGO_METRICS, &kIdentity}, {u'O', GGO_NATIVE, &kIdentity}, {u'O', GGO_NATIVE, &turn},
              {u'O', GGO_METRICS, &turn},      {u'g', GGO_NATIVE, &kIdentity}, {u'O', GGO_METRICS, &kIdentity},
              {u'O', GGO_BITMAP, &kIdentity},  {u'O', GGO_NATIVE, &kIdentity}, {u'O', GGO_METRICS, &kIdentity}};
  // Flattens one complete answer into a vector, so a single comparison covers the size, the fetch
  // result, the data bytes and the metrics. The fetch is skipped when the size is zero or an
  // error, and gm starts zeroed so that fields a call leaves alone still compare equal.
  auto answer = [](HDC dc, char16_t c, UINT format, const MAT2* m) {
    GLYPHMETRICS gm{};
    const DWORD need = GetGlyphOutlineW(dc, c, format, &gm, 0, nullptr, m);
    std::vector<LONG> v = {static_cast<LONG>(need)};
    if (need != GDI_ERROR && need > 0) {
      std::vector<BYTE> data(need);
      v.push_back(static_cast<LONG>(GetGlyphOutlineW(dc, c, format, &gm, need, data.data(), m)));
      v.insert(v.end(), data.begin(), data.end());
    }
    v.insert(v.end(), {static_cast<LONG>(gm.gmBlackBoxX), static_cast<LONG>(gm.gmBlackBoxY), gm.gmptGlyphOrigin.x,
                       gm.gmptGlyphOrigin.y, gm.gmCellIncX, gm.gmCellIncY});
    return v;
  };
  Font("Arial", -131);
  for (const auto& a : asks) {
    // The loop variable is a reference into asks, which is what lets this subtraction give the
    // index of the case.
    SCOPED_TRACE(std::to_string(&a - asks));
    HDC fresh = CreateCompatibleDC(nullptr);
    LOGFONTA lf{};
    // These values must match the Font() call above the loop, since the two contexts are compared
    // as holding the same font. Only this one is new for each ask.
    lf.lfHeight = -131;
    lf.lfWeight = FW_NORMAL;
    std::strcpy(lf.lfFaceName, "Arial");
    HFONT font = CreateFontIndirectA(&lf);
    SelectObject(fresh, font);
    EXPECT_EQ(answer(memory_, a.c, a.format, a.matrix), answer(fresh, a.c, a.format, a.matrix));
    DeleteDC(fresh);
    DeleteObject(font);
  }
}

TEST_F(GdiText, GlyphBitmapsAreFreeTypesMonoRenderingPaddedTo32Bits) {
  Font("Times New Roman", -50);
  FT_Face f = Face("Times New Roman", FW_NORMAL, 50);
  for (char c : std::string("aQ")) {
    GLYPHMETRICS gm;
    DWORD need = GetGlyphOutlineA(memory_, static_cast<BYTE>(c), GGO_BITMAP, &gm, 0, nullptr, &kIdentity);
    ASSERT_NE(need, GDI_ERROR);
    std::vector<BYTE> bits(need);
    ASSERT_EQ(GetGlyphOutlineA(memory_, static_cast<BYTE>(c), GGO_BITMAP, &gm, need, bits.data(), &kIdentity), need);
    ASSERT_EQ(FT_Load_Char(f, static_cast<FT_ULong>(c), kFlags), 0);
    ASSERT_EQ(FT_Render_Glyph(f->glyph, FT_RENDER_MODE_MONO), 0);
    const FT_Bitmap& bm = f->glyph->bitmap;
    EXPECT_EQ(gm.gmBlackBoxX, bm.width);
    EXPECT_EQ(gm.gmBlackBoxY, bm.rows);
    EXPECT_EQ(gm.gmptGlyphOrigin.x, f->glyph->bitmap_left);
    EXPECT_EQ(gm.gmptGlyphOrigin.y, f->glyph->bitmap_top);
    // Rows are padded to whole DWORDs: a width of 33 gives (33 + 31) / 32 * 4 = 8 bytes.
    DWORD stride = (bm.width + 31) / 32 * 4;
    ASSERT_EQ(need, stride * bm.rows);
    // Pixels are compared one by one because the two bitmaps may pad their rows differently, hence
    // stride on one side and pitch on the other. The leftmost pixel is the high bit: k = 10 is bit
    // 5 of byte 1.
    for (unsigned r = 0; r < bm.rows; ++r)
      for (unsigned k = 0; k < bm.width; ++k)
        ASSERT_EQ((bits[r * stride + k / 8] >> (7 - k % 8)) & 1, (bm.buffer[r * bm.pitch + k / 8] >> (7 - k % 8)) & 1)
            << c << " " << r << "," << k;
  }
  GLYPHMETRICS gm;
  EXPECT_EQ(GetGlyphOutlineA(memory_, ' ', GGO_BITMAP, &gm, 0, nullptr, &kIdentity), 0u);  // nothing to draw
  EXPECT_EQ(GetGlyphOutlineA(memory_, 'a', 77, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
}

// Ink box of a 1-bpp top-down DIB.
Box InkBox(const BYTE* bits, int n, int stride) {
  Box b;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if ((bits[y * stride + x / 8] >> (7 - x % 8)) & 1) b.Add(x, y);
  return b;
}

// Creates a white-and-black section whose negative height puts the top row first in memory. The
// structure is declared here because BITMAPINFO has room for one colour only and a 1-bit image
// needs two. Index 1 is black, so black text sets bits.
HBITMAP Section(HDC dc, int n, WORD bpp, void** bits) {
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colours[2];
  } info{};
  info.h.biSize = sizeof info.h;
  info.h.biWidth = n;
  info.h.biHeight = -n;
  info.h.biPlanes = 1;
  info.h.biBitCount = bpp;
  info.colours[0] = RGBQUAD{255, 255, 255, 0};
  info.colours[1] = RGBQUAD{0, 0, 0, 0};
  return CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, bits, nullptr, 0);
}

TEST_F(GdiText, TextOutWritesFreeTypesGlyphIntoTheCellAlongTheEscapement) {
  Font("Arial", -60);
  FT_Face f = Face("Arial", FW_NORMAL, 60);
  TEXTMETRICA tm;
  GetTextMetricsA(memory_, &tm);
  // 128 pixels at one bit each take 16 bytes, already a multiple of four, so rows carry no
  // padding.
  const int n = 128, stride = 16;
  void* bits = nullptr;
  HBITMAP dib = Section(memory_, n, 1, &bits);
  ASSERT_NE(dib, nullptr);
  ASSERT_NE(bits, nullptr);
  // The earlier bitmap is kept so that it can be selected back later, which frees the section for
  // deletion.
  HGDIOBJ old = SelectObject(memory_, dib);
  ASSERT_NE(old, nullptr);
  EXPECT_FALSE(DeleteObject(dib));  // still selected
  SetTextColor(memory_, RGB(0, 0, 0));
  ASSERT_TRUE(TextOutA(memory_, 10, 20, "H", 1));
  Box ink = InkBox(static_cast<BYTE*>(bits), n, stride);
  ASSERT_EQ(FT_Load_Char(f, 'H', kFlags), 0);
  ASSERT_EQ(FT_Render_Glyph(f->glyph, FT_RENDER_MODE_MONO), 0);
  EXPECT_EQ(ink.x0, 10 + f->glyph->bitmap_left);
  // TextOut's y is the top of the cell. The baseline lies tmAscent below it, and the ink starts
  // bitmap_top above the baseline.
  EXPECT_EQ(ink.y0, 20 + tm.tmAscent - f->glyph->bitmap_top);
  EXPECT_EQ(ink.x1 - ink.x0 + 1, static_cast<long>(f->glyph->bitmap.width));
  EXPECT_EQ(ink.y1 - ink.y0 + 1, static_cast<long>(f->glyph->bitmap.rows));
  // These are last minus first, one less than the pixel counts. The turned box is measured the
  // same way, so the two can be compared directly.
  long wide = ink.x1 - ink.x0, tall = ink.y1 - ink.y0;

  // Escapement 90 degrees: the same glyph turned, standing left of x and above y.
  std::memset(bits, 0, static_cast<size_t>(n * stride));
  Font("Arial", -60, FW_NORMAL, 900);
  ASSERT_TRUE(TextOutW(memory_, 20, 110, u"H", 1));
  Box turned = InkBox(static_cast<BYTE*>(bits), n, stride);
  // A quarter turn swaps the sides, so the upright height is now the width. One pixel of slack
  // allows for rounding in the turned outline.
  EXPECT_NEAR(turned.x1 - turned.x0, tall, 1);
  EXPECT_NEAR(turned.y1 - turned.y0, wide, 1);
  EXPECT_LT(turned.y1, 110);
  EXPECT_GT(turned.x0, 20);  // the ascent lies to the right when the baseline runs up
  SelectObject(memory_, old);
  EXPECT_TRUE(DeleteObject(dib));

  // 24 bits: the text colour lands in B, G, R.
  void* bits24 = nullptr;
  HBITMAP dib24 = Section(memory_, 64, 24, &bits24);
  ASSERT_NE(dib24, nullptr);
  objects_.push_back(dib24);
  // A row is 64 * 3 = 192 bytes with no padding. Filling with 0xFF makes the image white, so a
  // zero byte later can only come from the text.
  std::memset(bits24, 0xFF, 64 * 192);
  Font("Arial", -40);
  SelectObject(memory_, dib24);
  SetTextColor(memory_, RGB(0, 0, 0));
  ASSERT_TRUE(TextOutA(memory_, 0, 0, "I", 1));
  int black = 0;
  // Stepping by three looks at the first byte of each pixel, so this counts pixels and not bytes.
  for (int i = 0; i < 64 * 192; i += 3) black += static_cast<BYTE*>(bits24)[i] == 0;
  EXPECT_GT(black, 20);
  SelectObject(memory_, old);
}

TEST_F(GdiText, ExtentsAreTheSumOfHintedAdvances) {
  Font("Courier New", -30);
  FT_Face f = Face("Courier New", FW_NORMAL, 30);
  SIZE a, w;
  ASSERT_TRUE(GetTextExtentPoint32A(memory_, "Hello", 5, &a));
  ASSERT_TRUE(GetTextExtentPoint32W(memory_, u"Hello", 5, &w));
  long sum = 0;
  for (char c : std::string("Hello")) {
    FT_Load_Char(f, static_cast<FT_ULong>(c), kFlags);
    // Each advance is rounded to whole pixels before it is added. Rounding only the total could
    // give a different width.
    sum += (f->glyph->advance.x + 32) >> 6;
  }
  EXPECT_EQ(a.cx, sum);
  EXPECT_EQ(w.cx, sum);
  TEXTMETRICA tm;
  GetTextMetricsA(memory_, &tm);
  EXPECT_EQ(a.cy, tm.tmHeight);
  EXPECT_FALSE(GetTextExtentPoint32A(memory_, nullptr, 3, &a));
  // The address of a SIZE stands in for a context handle, and the call has to refuse it.
  EXPECT_FALSE(GetTextExtentPoint32A(reinterpret_cast<HDC>(&a), "x", 1, &a));
}

TEST_F(GdiText, ContextsAndSectionsRefuseWhatTheyCannotHold) {
  EXPECT_EQ(CreateDCA("WINSPOOL", nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(SetMapMode(display_, 2), 0);
  // SetMapMode returns the previous mode, so this also shows that the refused call before it
  // changed nothing.
  EXPECT_EQ(SetMapMode(display_, MM_TEXT), MM_TEXT);
  // Starts as a non-null value so that the check below proves the failing call cleared it.
  void* bits = reinterpret_cast<void*>(1);
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD c[2];
  } info{};
  // At one bit per pixel this asks for rows of 12500 bytes, and 100000 of them make 1.25 billion
  // bytes.
  info.h = BITMAPINFOHEADER{40, 100000, -100000, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
  EXPECT_EQ(CreateDIBSection(memory_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  info.h.biWidth = 8, info.h.biHeight = -8, info.h.biBitCount = 2;  // no such DIB depth
  EXPECT_EQ(CreateDIBSection(memory_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  info.h.biBitCount = 1;
  // Only the depth has changed since the last refusal, so success here shows that the depth was
  // the cause.
  HBITMAP b = CreateDIBSection(memory_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SelectObject(display_, b), nullptr);  // bitmaps go in memory contexts only
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_FALSE(DeleteObject(b));
}

// Receives a std::vector<std::string> through the LPARAM and adds one "family/style" entry per
// call. The LOGFONTW is the first member of an ENUMLOGFONTEXW, which is why the cast can reach the
// style name. Returning 0 ends the enumeration, and that happens once the vector holds 100
// entries.
int CALLBACK Collect(const LOGFONTW* lf, const TEXTMETRICW* tm, DWORD type, LPARAM data) {
  auto* names = reinterpret_cast<std::vector<std::string>*>(data);
  const auto* elf = reinterpret_cast<const ENUMLOGFONTEXW*>(lf);
  std::string name;
  for (int i = 0; lf->lfFaceName[i] != 0; ++i) name += static_cast<char>(lf->lfFaceName[i]);
  std::string style;
  for (int i = 0; elf->elfStyle[i] != 0; ++i) style += static_cast<char>(elf->elfStyle[i]);
  EXPECT_EQ(type, static_cast<DWORD>(TRUETYPE_FONTTYPE));
  EXPECT_GT(tm->tmHeight, 0);
  names->push_back(name + "/" + style);
  return names->size() < 100 ? 1 : 0;
}

TEST_F(GdiText, EnumerationListsFamiliesThenTheStylesOfOne) {
  std::vector<std::string> names;
  LOGFONTW all{};
  all.lfCharSet = DEFAULT_CHARSET;
  // The enumeration returns the callback's last result, so 1 means that Collect never asked it to
  // stop.
  EXPECT_EQ(EnumFontFamiliesExW(display_, &all, Collect, reinterpret_cast<LPARAM>(&names), 0), 1);
  for (const char* want : {"Arial/Regular", "Times New Roman/Regular", "Courier New/Regular", "DejaVu Sans/Book"})
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
  names.clear();
  LOGFONTW one{};
  for (int i = 0; "Arial"[i] != 0; ++i) one.lfFaceName[i] = static_cast<WCHAR>("Arial"[i]);
  EnumFontFamiliesExW(display_, &one, Collect, reinterpret_cast<LPARAM>(&names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"Arial/Regular", "Arial/Bold", "Arial/Italic", "Arial/Bold Italic"}));
  names.clear();
  EnumFontFamiliesW(display_, u"Times New Roman", Collect, reinterpret_cast<LPARAM>(&names));
  EXPECT_EQ(names.size(), 4u);
  EXPECT_EQ(names.front(), "Times New Roman/Regular");
  // With 99 entries in place, the first callback brings the vector to 100 and returns 0. Had the
  // enumeration gone on through Arial's other styles, the size would pass 100.
  names.assign(99, "");
  EXPECT_EQ(EnumFontFamiliesExW(display_, &one, Collect, reinterpret_cast<LPARAM>(&names), 0), 0);  // stops at once
  EXPECT_EQ(names.size(), 100u);
}

}  // namespace
