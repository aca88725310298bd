// GDI drawing on memory contexts, checked pixel by pixel in the DIB
// section's own bits against values worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "platform/tavo_sim_font.h"
#include "platform/tavo_sim_picture.h"
#include "platform/wingdi.h"
#include "png_read.h"

namespace {

// A memory context over a top-down 32 bpp DIB section.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP dib = nullptr;
  HGDIOBJ old = nullptr;
  BYTE* bits = nullptr;
  int w, h;
  Canvas(int width, int height, COLORREF fill = RGB(255, 255, 255)) : w(width), h(height) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{40, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* p = nullptr;
    dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<BYTE*>(p);
    old = SelectObject(dc, dib);
    HBRUSH b = CreateSolidBrush(fill);
    RECT all{0, 0, width, height};
    FillRect(dc, &all, b);
    DeleteObject(b);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(dib);
    DeleteDC(dc);
  }
  COLORREF At(int x, int y) const {
    const BYTE* q = bits + (static_cast<size_t>(y) * w + x) * 4;
    return RGB(q[2], q[1], q[0]);
  }
  int Count(COLORREF c) const {
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) n += At(x, y) == c;
    return n;
  }
};

const COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0), kRed = RGB(255, 0, 0),
               kBlue = RGB(0, 0, 255), kGreen = RGB(0, 255, 0);

class GdiDraw : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(tavo_sim_GdiObjectCount(), 0u); }
};

TEST_F(GdiDraw, FillsFramesAndRectanglesLeaveTheRightAndBottomEdgesOut) {
  Canvas c(10, 10);
  HBRUSH red = CreateSolidBrush(kRed);
  RECT r{2, 2, 5, 4};
  EXPECT_EQ(FillRect(c.dc, &r, red), 1);
  EXPECT_EQ(c.Count(kRed), 6);
  EXPECT_EQ(c.At(2, 2), kRed);
  EXPECT_EQ(c.At(4, 3), kRed);
  EXPECT_EQ(c.At(5, 3), kWhite);
  EXPECT_EQ(c.At(4, 4), kWhite);
  // A system colour's brush by its COLOR_* + 1 handle.
  RECT f{0, 6, 10, 10};
  EXPECT_EQ(FrameRect(c.dc, &f, reinterpret_cast<HBRUSH>(COLOR_BTNSHADOW + 1)), 1);
  EXPECT_EQ(c.Count(GetSysColor(COLOR_BTNSHADOW)), 10 + 10 + 2 + 2);
  EXPECT_EQ(c.At(1, 7), kWhite);
  // Rectangle: a one-pixel pen outline round a brush fill.
  HPEN blue = CreatePen(PS_SOLID, 1, kBlue);
  HGDIOBJ oldPen = SelectObject(c.dc, blue);
  HGDIOBJ oldBrush = SelectObject(c.dc, red);
  Canvas d(8, 8);
  SelectObject(d.dc, blue);
  SelectObject(d.dc, red);
  EXPECT_TRUE(Rectangle(d.dc, 1, 1, 6, 5));
  EXPECT_EQ(d.Count(kBlue), 5 + 5 + 2 + 2);
  EXPECT_EQ(d.Count(kRed), 3 * 2);
  EXPECT_EQ(d.At(6, 1), kWhite);
  SelectObject(d.dc, GetStockObject(NULL_BRUSH));
  RECT clear{0, 0, 8, 8};
  FillRect(d.dc, &clear, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_TRUE(Rectangle(d.dc, 1, 1, 6, 5));
  EXPECT_EQ(d.Count(kRed), 0);  // a null brush leaves the inside
  SelectObject(d.dc, GetStockObject(BLACK_PEN));
  SelectObject(d.dc, GetStockObject(WHITE_BRUSH));
  SelectObject(c.dc, oldPen);
  SelectObject(c.dc, oldBrush);
  EXPECT_FALSE(DeleteObject(nullptr));
  EXPECT_TRUE(DeleteObject(blue));
  EXPECT_TRUE(DeleteObject(red));
}

TEST_F(GdiDraw, LinesStopShortOfTheirEndAndShapesFillInside) {
  Canvas c(12, 12);
  HPEN pen = CreatePen(PS_SOLID, 0, kBlack);
  HGDIOBJ oldPen = SelectObject(c.dc, pen);
  POINT before{};
  MoveToEx(c.dc, 1, 1, nullptr);
  EXPECT_TRUE(LineTo(c.dc, 6, 1));
  MoveToEx(c.dc, 0, 0, &before);
  EXPECT_EQ(before.x, 6);
  EXPECT_EQ(c.Count(kBlack), 5);
  EXPECT_EQ(c.At(5, 1), kBlack);
  EXPECT_EQ(c.At(6, 1), kWhite);
  // A diagonal takes one pixel a step.
  MoveToEx(c.dc, 0, 3, nullptr);
  LineTo(c.dc, 4, 7);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c.At(i, 3 + i), kBlack) << i;
  SelectObject(c.dc, oldPen);
  DeleteObject(pen);

  Canvas e(20, 20);
  HBRUSH green = CreateSolidBrush(kGreen);
  HGDIOBJ oldBrush = SelectObject(e.dc, green);
  SelectObject(e.dc, GetStockObject(NULL_PEN));
  EXPECT_TRUE(Ellipse(e.dc, 0, 0, 20, 10));
  EXPECT_EQ(e.At(10, 5), kGreen);
  EXPECT_EQ(e.At(0, 5), kGreen);   // the ends of the long axis
  EXPECT_EQ(e.At(0, 0), kWhite);   // corners stay
  EXPECT_EQ(e.At(19, 9), kWhite);
  EXPECT_EQ(e.At(10, 12), kWhite);  // below the box
  // A right triangle covers about half its box.
  POINT tri[3] = {{0, 10}, {10, 10}, {0, 20}};
  EXPECT_TRUE(Polygon(e.dc, tri, 3));
  EXPECT_EQ(e.At(1, 11), kGreen);
  EXPECT_EQ(e.At(8, 18), kWhite);
  int inside = 0;
  for (int y = 10; y < 20; ++y)
    for (int x = 0; x < 10; ++x) inside += e.At(x, y) == kGreen;
  EXPECT_NEAR(inside, 50, 6);
  SelectObject(e.dc, oldBrush);
  SelectObject(e.dc, GetStockObject(BLACK_PEN));
  DeleteObject(green);
}

// Every operation against one pattern, source and destination colour.
TEST_F(GdiDraw, BlockTransfersApplyTheRasterOperationBitwise) {
  const COLORREF P = RGB(0xF0, 0x0F, 0x33), S = RGB(0xCC, 0xAA, 0x0F), D = RGB(0xAA, 0x55, 0xFF);
  struct Case {
    DWORD rop;
    COLORREF expected;
  } cases[] = {
      {SRCCOPY, S},
      {SRCAND, S & D},
      {SRCPAINT, S | D},
      {SRCINVERT, S ^ D},
      {NOTSRCCOPY, ~S & 0xFFFFFF},
      {SRCERASE, S & ~D & 0xFFFFFF},
      {MERGECOPY, P & S},
      {PATCOPY, P},
      {PATINVERT, P ^ D},
      {DSTINVERT, ~D & 0xFFFFFF},
      {BLACKNESS, 0},
      {WHITENESS, 0xFFFFFF},
      {0x00B8074Au, (P & ~S) | (D & S)},  // the pattern where the source is 0, else the destination
  };
  Canvas src(4, 4, S);
  for (const Case& k : cases) {
    Canvas dst(4, 4, D);
    HBRUSH p = CreateSolidBrush(P);
    HGDIOBJ old = SelectObject(dst.dc, p);
    EXPECT_TRUE(BitBlt(dst.dc, 1, 1, 2, 2, src.dc, 0, 0, k.rop));
    EXPECT_EQ(dst.At(1, 1), k.expected) << std::hex << k.rop;
    EXPECT_EQ(dst.At(2, 2), k.expected) << std::hex << k.rop;
    EXPECT_EQ(dst.At(3, 3), D) << std::hex << k.rop;
    SelectObject(dst.dc, old);
    DeleteObject(p);
  }
  Canvas dst(4, 4, D);
  EXPECT_TRUE(PatBlt(dst.dc, 0, 0, 1, 1, DSTINVERT));
  EXPECT_EQ(dst.At(0, 0), ~D & 0xFFFFFF);
  EXPECT_FALSE(PatBlt(dst.dc, 0, 0, 1, 1, SRCCOPY));  // no source
}

// The masking steps of a colour-keyed draw: colour to monochrome by the
// source's background colour, monochrome to colour by the destination's
// text and background colours.
TEST_F(GdiDraw, MonochromeBitmapsConvertByTheContextColours) {
  Canvas layer(3, 1);
  SetPixel(layer.dc, 0, 0, RGB(255, 0, 255));
  SetPixel(layer.dc, 1, 0, kRed);
  SetPixel(layer.dc, 2, 0, RGB(255, 0, 255));
  HDC maskDc = CreateCompatibleDC(nullptr);
  HBITMAP mask = CreateCompatibleBitmap(maskDc, 3, 1);  // a fresh memory context: monochrome
  BITMAP bm{};
  ASSERT_EQ(GetObjectW(mask, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmBitsPixel, 1);
  HGDIOBJ old = SelectObject(maskDc, mask);
  SetBkColor(layer.dc, RGB(255, 0, 255));
  EXPECT_TRUE(BitBlt(maskDc, 0, 0, 3, 1, layer.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(maskDc, 0, 0), kWhite);
  EXPECT_EQ(GetPixel(maskDc, 1, 0), kBlack);
  Canvas target(3, 1, kBlue);
  SetTextColor(target.dc, kBlack);
  SetBkColor(target.dc, kWhite);
  BitBlt(target.dc, 0, 0, 3, 1, maskDc, 0, 0, SRCAND);
  EXPECT_EQ(target.At(0, 0), kBlue);
  EXPECT_EQ(target.At(1, 0), kBlack);
  SetTextColor(target.dc, kGreen);  // 0 bits take the text colour
  BitBlt(target.dc, 0, 0, 3, 1, maskDc, 0, 0, SRCCOPY);
  EXPECT_EQ(target.At(1, 0), kGreen);
  EXPECT_EQ(target.At(2, 0), kWhite);
  SelectObject(maskDc, old);
  DeleteObject(mask);
  DeleteDC(maskDc);
  // The display context makes colour bitmaps.
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HBITMAP colour = CreateCompatibleBitmap(display, 5, 2);
  ASSERT_EQ(GetObjectW(colour, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmBitsPixel, 32);
  EXPECT_EQ(bm.bmWidth, 5);
  EXPECT_EQ(bm.bmBits, nullptr);
  EXPECT_EQ(GetDeviceCaps(display, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(display, LOGPIXELSX), 96);
  DeleteObject(colour);
  DeleteDC(display);
}

TEST_F(GdiDraw, StretchAndKeyedTransfersMapPixelsByNearestSource) {
  Canvas src(2, 2);
  SetPixel(src.dc, 0, 0, kRed);
  SetPixel(src.dc, 1, 0, kGreen);
  SetPixel(src.dc, 0, 1, kBlue);
  SetPixel(src.dc, 1, 1, RGB(255, 0, 255));
  Canvas big(4, 4, kBlack);
  EXPECT_TRUE(StretchBlt(big.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(big.At(1, 1), kRed);
  EXPECT_EQ(big.At(2, 1), kGreen);
  EXPECT_EQ(big.At(1, 2), kBlue);
  EXPECT_EQ(big.Count(kRed), 4);
  // A negative width mirrors.
  EXPECT_TRUE(StretchBlt(big.dc, 3, 0, -2, 1, src.dc, 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ(big.At(2, 0), kRed);  // covers x 1 and 2, from the right
  EXPECT_EQ(big.At(1, 0), kGreen);
  Canvas keyed(2, 2, kBlack);
  EXPECT_TRUE(TransparentBlt(keyed.dc, 0, 0, 2, 2, src.dc, 0, 0, 2, 2, RGB(255, 0, 255)));
  EXPECT_EQ(keyed.At(0, 0), kRed);
  EXPECT_EQ(keyed.At(1, 1), kBlack);
}

TEST_F(GdiDraw, DeviceIndependentRowsRoundTripThroughEveryDepth) {
  // A 4 bpp bottom-up DIB: row 0 in memory is the bottom line.
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD c[16];
  } info{};
  info.h = BITMAPINFOHEADER{40, 3, 2, 1, 4, BI_RGB, 0, 0, 0, 3, 0};
  info.c[0] = RGBQUAD{0, 0, 0, 0};
  info.c[1] = RGBQUAD{0, 0, 255, 0};    // red
  info.c[2] = RGBQUAD{255, 255, 255, 0};  // white
  const BYTE pixels[8] = {0x12, 0x00, 0, 0, 0x21, 0x20, 0, 0};
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HBITMAP b = CreateDIBitmap(display, &info.h, CBM_INIT, pixels, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  ASSERT_NE(b, nullptr);
  HDC mem = CreateCompatibleDC(display);
  HGDIOBJ old = SelectObject(mem, b);
  EXPECT_EQ(GetPixel(mem, 0, 1), kRed);   // bottom line: 1 2 0
  EXPECT_EQ(GetPixel(mem, 1, 1), kWhite);
  EXPECT_EQ(GetPixel(mem, 0, 0), kWhite);  // top line: 2 1 2
  EXPECT_EQ(GetPixel(mem, 1, 0), kRed);
  EXPECT_EQ(GetPixel(mem, 2, 0), kWhite);
  SelectObject(mem, old);
  // Read back as 8 bpp: the table holds black at 0 and white at 255.
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD c[256];
  } out{};
  out.h.biSize = 40;
  ASSERT_NE(GetDIBits(display, b, 0, 2, nullptr, reinterpret_cast<BITMAPINFO*>(&out), DIB_RGB_COLORS), 0);
  EXPECT_EQ(out.h.biBitCount, 32);
  EXPECT_EQ(out.h.biWidth, 3);
  out.h.biBitCount = 8;
  BYTE rows[8] = {};
  ASSERT_EQ(GetDIBits(display, b, 0, 2, rows, reinterpret_cast<BITMAPINFO*>(&out), DIB_RGB_COLORS), 2);
  EXPECT_EQ(out.c[0].rgbRed + out.c[0].rgbGreen + out.c[0].rgbBlue, 0);
  EXPECT_EQ(out.c[255].rgbRed & out.c[255].rgbGreen & out.c[255].rgbBlue, 255);
  EXPECT_EQ(rows[1], 255);  // bottom line, middle pixel: white
  EXPECT_EQ(rows[2], 0);    // bottom line, last pixel: black
  const RGBQUAD& red = out.c[rows[0]];
  EXPECT_EQ(RGB(red.rgbRed, red.rgbGreen, red.rgbBlue), kRed);
  // Written back with one pixel turned black.
  rows[4 + 1] = 0;
  ASSERT_EQ(SetDIBits(display, b, 0, 2, rows, reinterpret_cast<BITMAPINFO*>(&out), DIB_RGB_COLORS), 2);
  SelectObject(mem, b);
  EXPECT_EQ(GetPixel(mem, 1, 0), kBlack);
  SelectObject(mem, old);
  // The bitmap's own rows: 32 bpp, 12 bytes a row.
  BYTE raw[24] = {};
  EXPECT_EQ(GetBitmapBits(b, sizeof raw, raw), 24);
  EXPECT_EQ(raw[0] + raw[1] + raw[2], 255 * 3);  // top-left white
  // A header that lies is refused.
  info.h.biBitCount = 3;
  EXPECT_EQ(CreateDIBitmap(display, &info.h, CBM_INIT, pixels, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS),
            nullptr);
  DeleteObject(b);
  DeleteDC(mem);
  DeleteDC(display);
}

TEST_F(GdiDraw, SavedStatesComeBackAndHoldTheirObjects) {
  Canvas c(6, 6);
  HBRUSH red = CreateSolidBrush(kRed);
  SetTextColor(c.dc, kBlue);
  int level = SaveDC(c.dc);
  EXPECT_EQ(level, 1);
  SelectObject(c.dc, red);
  SetTextColor(c.dc, kGreen);
  SetViewportOrgEx(c.dc, 2, 2, nullptr);
  IntersectClipRect(c.dc, 0, 0, 2, 2);
  PatBlt(c.dc, -2, -2, 10, 10, PATCOPY);
  EXPECT_EQ(c.Count(kRed), 4);  // clipped to (2, 2)-(4, 4)
  EXPECT_EQ(c.At(2, 2), kRed);
  EXPECT_EQ(c.At(4, 4), kWhite);
  EXPECT_EQ(SaveDC(c.dc), 2);
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  EXPECT_FALSE(DeleteObject(red));  // the saved state still holds it
  EXPECT_TRUE(RestoreDC(c.dc, -1));
  EXPECT_EQ(GetCurrentObject(c.dc, OBJ_BRUSH), red);
  EXPECT_TRUE(RestoreDC(c.dc, level));
  EXPECT_EQ(GetTextColor(c.dc), kBlue);
  POINT origin{};
  GetViewportOrgEx(c.dc, &origin);
  EXPECT_EQ(origin.x, 0);
  EXPECT_FALSE(RestoreDC(c.dc, 1));  // nothing left to restore
  PatBlt(c.dc, 0, 0, 6, 6, WHITENESS);
  EXPECT_EQ(c.Count(kWhite), 36);
  EXPECT_TRUE(DeleteObject(red));
}

TEST_F(GdiDraw, TextInARectangleIsMeasuredAlignedAndUnderlinedAtItsPrefix) {
  Canvas c(120, 40);
  LOGFONTW lf{};
  lf.lfHeight = -12;
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(c.dc, font);
  SIZE plain{};
  GetTextExtentPoint32W(c.dc, reinterpret_cast<LPCWSTR>(u"Apply"), 5, &plain);
  RECT calc{10, 5, 10, 5};
  int height = DrawTextW(c.dc, reinterpret_cast<LPCWSTR>(u"&Apply"), -1, &calc, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(calc.right - calc.left, plain.cx);  // the '&' takes no room
  EXPECT_EQ(height, plain.cy);
  EXPECT_EQ(calc.bottom, 5 + plain.cy);
  EXPECT_EQ(c.Count(kWhite), 120 * 40);  // measuring draws nothing
  RECT two{0, 0, 100, 0};
  EXPECT_EQ(DrawTextW(c.dc, reinterpret_cast<LPCWSTR>(u"a\nb"), -1, &two, DT_CALCRECT), 2 * plain.cy);
  // Centred, transparent: ink on both sides of the middle, none near the edges.
  SetBkMode(c.dc, TRANSPARENT);
  SetTextColor(c.dc, kBlack);
  RECT box{0, 0, 120, 40};
  DrawTextW(c.dc, reinterpret_cast<LPCWSTR>(u"&Apply"), -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  int left = 0, right = 0, edge = 0, underline = 0;
  int x0 = (120 - plain.cx) / 2;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      if (c.At(x, y) != kBlack) continue;
      (x < 60 ? left : right)++;
      edge += x < x0 - 1 || x > x0 + plain.cx + 1;
    }
  EXPECT_GT(left, 10);
  EXPECT_GT(right, 10);
  EXPECT_EQ(edge, 0);
  // The prefix underline: a run of ink under the "A" below the baseline.
  TEXTMETRICW tm{};
  GetTextMetricsW(c.dc, &tm);
  int baseline = (40 - tm.tmHeight) / 2 + tm.tmAscent;
  for (int x = x0; x < x0 + 5; ++x) underline += c.At(x, baseline + 1) == kBlack;
  EXPECT_EQ(underline, 5);
  // Opaque mode fills the text's box with the background colour.
  Canvas o(60, 20);
  SelectObject(o.dc, font);
  SetBkColor(o.dc, kGreen);
  RECT at{0, 0, 60, 20};
  DrawTextW(o.dc, reinterpret_cast<LPCWSTR>(u"Apply"), -1, &at, DT_NOPREFIX);
  EXPECT_EQ(o.At(0, 0), kGreen);
  EXPECT_EQ(o.At(plain.cx + 1, 0), kWhite);
  EXPECT_EQ(o.At(0, plain.cy + 1), kWhite);
  // ExtTextOutW with ETO_OPAQUE fills its rectangle first.
  RECT fill{40, 10, 60, 20};
  SetBkColor(o.dc, kRed);
  EXPECT_TRUE(ExtTextOutW(o.dc, 40, 10, ETO_OPAQUE | ETO_CLIPPED, &fill, reinterpret_cast<LPCWSTR>(u"W"), 1, nullptr));
  EXPECT_EQ(o.At(59, 19), kRed);
  EXPECT_GT(o.Count(kBlack), 0);
  SelectObject(o.dc, oldFont);
  SelectObject(c.dc, oldFont);
  DeleteObject(font);
}

TEST_F(GdiDraw, IconsDrawThroughTheirMask) {
  // 2 x 1: the left pixel opaque red, the right one transparent.
  const BYTE maskBits[2] = {0x40, 0};  // 01: only the second pixel is 1 (keep)
  HBITMAP mask = CreateBitmap(2, 1, 1, 1, maskBits);
  const BYTE colourBits[8] = {0, 0, 255, 0, 0, 0, 0, 0};
  HBITMAP colour = CreateBitmap(2, 1, 1, 32, colourBits);
  ICONINFO ii{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&ii);
  ASSERT_NE(icon, nullptr);
  DeleteObject(mask);
  DeleteObject(colour);
  Canvas c(4, 2, kBlue);
  EXPECT_TRUE(DrawIconEx(c.dc, 1, 1, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(c.At(1, 1), kRed);
  EXPECT_EQ(c.At(2, 1), kBlue);
  EXPECT_EQ(c.At(1, 0), kBlue);
  ICONINFO back{};
  ASSERT_TRUE(GetIconInfo(icon, &back));
  BITMAP bm{};
  GetObjectW(back.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 2);
  DeleteObject(back.hbmMask);
  DeleteObject(back.hbmColor);
  EXPECT_FALSE(DeleteObject(icon));  // icons go with DestroyIcon
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(icon));

  // The resource form: header (height doubled), 2 colours, XOR, AND rows.
  std::vector<BYTE> res(40 + 8 + 4 + 4);
  BITMAPINFOHEADER h{40, 2, 2, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
  std::memcpy(res.data(), &h, 40);
  res[40 + 4] = res[40 + 5] = res[40 + 6] = 255;  // entry 1 white
  res[48] = 0x80;                                  // XOR: pixel 0 white
  res[52] = 0x40;                                  // AND: pixel 1 kept
  HICON fromRes = CreateIconFromResourceEx(res.data(), static_cast<DWORD>(res.size()), TRUE, 0x30000, 0, 0, 0);
  ASSERT_NE(fromRes, nullptr);
  Canvas r(2, 1, kBlue);
  DrawIconEx(r.dc, 0, 0, fromRes, 0, 0, 0, nullptr, DI_NORMAL);
  EXPECT_EQ(r.At(0, 0), kWhite);
  EXPECT_EQ(r.At(1, 0), kBlue);
  DestroyIcon(fromRes);
  for (size_t cut : {size_t{10}, size_t{40}, res.size() - 1})
    EXPECT_EQ(CreateIconFromResourceEx(res.data(), static_cast<DWORD>(cut), TRUE, 0x30000, 0, 0, 0), nullptr) << cut;
  h.biHeight = 3;  // not an even count of mask and image rows
  std::memcpy(res.data(), &h, 40);
  EXPECT_EQ(CreateIconFromResourceEx(res.data(), static_cast<DWORD>(res.size()), TRUE, 0x30000, 0, 0, 0), nullptr);
}

TEST_F(GdiDraw, TheDisplayAnswersItsColoursAndMetrics) {
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(240, 240, 240));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  LOGBRUSH lb{};
  ASSERT_EQ(GetObjectW(face, sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbColor, RGB(240, 240, 240));
  EXPECT_TRUE(DeleteObject(face));  // stock: stays
  EXPECT_EQ(GetObjectW(face, sizeof lb, &lb), static_cast<int>(sizeof lb));
  NONCLIENTMETRICSW m{};
  m.cbSize = sizeof m;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0));
  EXPECT_EQ(m.lfMessageFont.lfHeight, -12);  // 9 points at 96 dpi
  m.cbSize = 12;
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 12, &m, 0));
  tavo_sim_SetDisplayDpi(144);
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  EXPECT_EQ(GetDeviceCaps(display, LOGPIXELSY), 144);
  tavo_sim_SetDisplayDpi(96);
  DeleteDC(display);
}

TEST_F(GdiDraw, BitmapsBecomePngFilesWithTheirPixels) {
  const char* tmp = std::getenv("TAVO_TEST_TMP");
  std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/gdi_png_" + std::to_string(getpid());
  std::string mk = "mkdir -p '" + dir + "'";
  ASSERT_EQ(std::system(mk.c_str()), 0);
  std::string path = dir + "/picture.png";
  {
    Canvas c(5, 3, kBlue);
    SetPixel(c.dc, 4, 2, kRed);
    SelectObject(c.dc, c.old);
    ASSERT_TRUE(tavo_sim_SaveBitmapPng(c.dib, path.c_str()));
    SelectObject(c.dc, c.dib);
  }
  tavo::test::PngImage image;
  ASSERT_TRUE(tavo::test::ReadPng(path, &image));
  EXPECT_EQ(image.width, 5u);
  EXPECT_EQ(image.height, 3u);
  EXPECT_EQ(image.At(0, 0), kBlue);
  EXPECT_EQ(image.At(4, 2), kRed);
  // A monochrome bitmap is written in its two colours.
  const BYTE bits[2] = {0x80, 0};
  HBITMAP mono = CreateBitmap(2, 1, 1, 1, bits);
  ASSERT_TRUE(tavo_sim_SaveBitmapPng(mono, path.c_str()));
  ASSERT_TRUE(tavo::test::ReadPng(path, &image));
  EXPECT_EQ(image.At(0, 0), kWhite);
  EXPECT_EQ(image.At(1, 0), kBlack);
  // Nowhere to write: FALSE, and no half file left.
  std::string missing = dir + "/no/such/folder/p.png";
  EXPECT_FALSE(tavo_sim_SaveBitmapPng(mono, missing.c_str()));
  EXPECT_FALSE(tavo_sim_SaveBitmapPng(nullptr, path.c_str()));
  // A pipe (or a device) is written as it is, not replaced by a file.
  std::string pipe = dir + "/pipe.png";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::string head;
  std::thread reader([&] {
    std::FILE* f = std::fopen(pipe.c_str(), "rb");
    char b[4096];
    size_t n;
    while (f != nullptr && (n = std::fread(b, 1, sizeof b, f)) > 0) head.append(b, n);
    if (f != nullptr) std::fclose(f);
  });
  EXPECT_TRUE(tavo_sim_SaveBitmapPng(mono, pipe.c_str()));
  reader.join();
  struct stat st{};
  ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(head.substr(1, 3), "PNG");
  std::remove(pipe.c_str());
  DeleteObject(mono);
  std::remove(path.c_str());
  std::string rm = "rmdir '" + dir + "'";
  EXPECT_EQ(std::system(rm.c_str()), 0);  // empty: no temporary left behind
}

}  // namespace
