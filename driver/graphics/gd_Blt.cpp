// Bit-block transfers: what a ROP4 becomes (a solid or pattern fill, an
// image with or without a one-bit mask, a mask painted in the brush
// colour, nothing, or the engine's fallback) and the rows of GDI surfaces
// copied into the library's image forms.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "driver/graphics/gd_Classify.h"
#include "driver/graphics/gd_Draw.h"
#include "driver/graphics/gd_ImageQueue.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"
#include "platform/winerror.h"

namespace {

// ROP2 (index ROP2 & 15; white, 16, through 0) to the ROP3 that uses only
// pattern and destination.
constexpr BYTE kRop2ToRop3[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                                  0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};

DWORD rop3ToRop2(BYTE rop3) {
  for (DWORD i = 0; i < 16; ++i)
    if (kRop2ToRop3[i] == rop3) return i == 0 ? 16 : i;
  return 13;
}

bool isPatternRop(DWORD rop4) {
  const BYTE lo = static_cast<BYTE>(rop4);
  if ((rop4 >> 8 & 0xFF) != lo || lo == 0x00 || lo == 0xAA || lo == 0xFF) return false;
  for (BYTE r : kRop2ToRop3)
    if (r == lo) return true;
  return false;
}

LONG surfaceBits(const SURFOBJ* s) { return s == nullptr ? 0 : bmp_FormatBits(s->iBitmapFormat); }

const BYTE* rowOf(const SURFOBJ* s, LONG y) {
  return static_cast<const BYTE*>(s->pvScan0) + static_cast<ptrdiff_t>(y) * s->lDelta;
}

// The value of pixel x of a row at b bits a pixel (1, 4, 8, 16, 24, 32).
DWORD pixelAt(const BYTE* row, LONG x, INT b) {
  switch (b) {
    case 1: return row[x >> 3] >> (7 - (x & 7)) & 1;
    case 4: return row[x >> 1] >> ((x & 1) ? 0 : 4) & 0x0F;
    case 8: return row[x];
    case 16: return row[2 * x] | static_cast<DWORD>(row[2 * x + 1]) << 8;
    case 24: return row[3 * x] | row[3 * x + 1] << 8 | static_cast<DWORD>(row[3 * x + 2]) << 16;
    default: {
      DWORD v;
      std::memcpy(&v, row + 4 * x, 4);
      return v;
    }
  }
}

// The device colour of a pixel value: palette entry for indexed depths,
// the translation for 16 and 32 bpp, a 24-bit value as it is (translated
// when the translation is not trivial).
DWORD colourOf(DWORD v, INT b, XLATEOBJ* x) {
  if (b <= 8) return x != nullptr && (x->flXlate & XO_TABLE) && v < x->cEntries ? x->pulXlate[v] & 0xFFFFFF : 0;
  if (b == 24 && (x == nullptr || (x->flXlate & XO_TRIVIAL))) return v;
  return XLATEOBJ_iXlate(x, v) & 0xFFFFFF;
}

// How 16/24/32-bpp pixels are translated: 0 copy, 2 every pixel through
// the translation, 6 first and third bytes swapped, 10 fourth byte dropped.
INT xlateKind(XLATEOBJ* x, INT b) {
  if (b == 16) return 2;
  const DWORD a = XLATEOBJ_iXlate(x, 0xFF), g = XLATEOBJ_iXlate(x, 0xFF00), r = XLATEOBJ_iXlate(x, 0xFF0000),
              h = XLATEOBJ_iXlate(x, 0xFF000000u);
  if (a == 0xFF && g == 0xFF00 && r == 0xFF0000 && h == 0xFF000000u) return b == 24 ? 0 : 2;
  if (a == 0xFF && g == 0xFF00 && r == 0xFF0000 && h == 0) return b == 24 ? 2 : 10;
  if (a == 0xFF0000 && g == 0xFF00 && r == 0xFF && h == 0) return 6;
  return 2;
}

struct Blt {
  DrvPDEV* pdev;
  SURFOBJ* src;
  SURFOBJ* mask;
  CLIPOBJ* clip;
  XLATEOBJ* xlate;
  LONG srcW, srcH;
  POINTL srcPt, maskPt;
  bool hasMask;
  RECTL dst;   // as given
  RECTL ord;   // ordered
  BRUSHOBJ* brush;
  POINTL brushOrigin;
  INT ropKind;
  DWORD ropValue;
};

bool clipCutsRect(const Blt& b) {
  if (b.clip == nullptr || b.clip->iDComplexity != DC_RECT) return false;
  if (b.srcW != b.ord.right - b.ord.left || b.srcH != b.ord.bottom - b.ord.top) return false;
  const RECTL& c = b.clip->rclBounds;
  return b.ord.left < c.left || b.ord.top < c.top || b.ord.right > c.right || b.ord.bottom > c.bottom;
}

INT applyClipForFill(Blt& b, RECTL* r) {
  if (clipCutsRect(b)) {
    if (clip_Apply(b.pdev, nullptr, nullptr) != 1) return 0;
    const RECTL& c = b.clip->rclBounds;
    r->left = std::max(r->left, c.left);
    r->top = std::max(r->top, c.top);
    r->right = std::min(r->right, c.right);
    r->bottom = std::min(r->bottom, c.bottom);
    // Nothing of the rectangle is inside the clip: nothing to draw.
    if (r->left >= r->right || r->top >= r->bottom) return 2;
    return 1;
  }
  return clip_Apply(b.pdev, b.clip, &b.ord);
}

BOOL drawRect(DrvAttrFilter* f, RECTL r) {
  rect_Order(&r);
  return af_SetDrawMode(f, 2) == 0 && af_DrawRectInt(f, r.left, r.top, r.right, r.bottom) == 0;
}

BOOL solidFill(Blt& b, DWORD colour) {
  if (iq_Flush(b.pdev, TRUE) != 0) return FALSE;
  DrvAttrFilter* f = b.pdev->attrFilter;
  RECTL r = b.ord;
  const INT c = applyClipForFill(b, &r);
  if (c == 0) return FALSE;
  const BYTE in[3] = {static_cast<BYTE>(colour), static_cast<BYTE>(colour >> 8), static_cast<BYTE>(colour >> 16)};
  BYTE out[3];
  if (clr_ClassifyPixels(b.pdev, in, 1) != 0) return FALSE;
  const INT conv = clr_ConvertFill(b.pdev, in, out, 1);
  if (conv != 1 && conv != 2) return FALSE;
  if (af_SetSolidColor(f, 2, conv == 2 ? 3 : 4, out) != 0 || af_SetFillMode(f, 1) != 0 ||
      af_SetRopMode(f, 1, 13) != 0)
    return FALSE;
  return c == 2 || drawRect(f, r);
}

BOOL patternFill(Blt& b, DWORD rop4) {
  if (iq_Flush(b.pdev, TRUE) != 0) return FALSE;
  DrvAttrFilter* f = b.pdev->attrFilter;
  RECTL r = b.ord;
  const INT c = applyClipForFill(b, &r);
  if (c == 0) return FALSE;
  if (rop4 == 0x5555) {
    if (af_SetRopMode(f, 1, rop_Rop4ToRop2(rop4) & 0xFF) != 0) return FALSE;
  } else if (brush_Apply(b.pdev, 2, &b.brushOrigin, b.brush, &rop4) != 1) {
    return FALSE;
  }
  if (af_SetFillMode(f, 1) != 0) return FALSE;
  return c == 2 || drawRect(f, r);
}

// Every pixel of the source area black or white, for a 0xB8/0xE2 blt with
// a solid brush: a mask painted in the brush colour.
bool isBlackWhiteSource(const Blt& b) {
  if (b.ropKind != 2 || (b.ropValue != 0xB8 && b.ropValue != 0xE2) || b.brush == nullptr ||
      b.brush->iSolidColor == 0xFFFFFFFFu || b.src == nullptr)
    return false;
  const INT bits = surfaceBits(b.src);
  auto bw = [](DWORD c) { return c == 0 || c == 0xFFFFFF; };
  if (bits == 1) return bw(colourOf(0, 1, b.xlate)) && bw(colourOf(1, 1, b.xlate));
  if (bits == 0) return false;
  for (LONG y = 0; y < b.srcH; ++y) {
    const BYTE* row = rowOf(b.src, b.srcPt.y + y);
    for (LONG x = 0; x < b.srcW; ++x)
      if (!bw(colourOf(pixelAt(row, b.srcPt.x + x, bits), bits, b.xlate))) return false;
  }
  return true;
}

INT emitMask(Blt& b, const FLOAT m[6]) {
  DrvMaskHeader h{};
  h.x = static_cast<FLOAT>(b.dst.left);
  h.y = static_cast<FLOAT>(b.dst.top);
  h.width = static_cast<WORD>(b.srcW);
  h.height = static_cast<WORD>(b.srcH);
  const bool firstNotBlack = surfaceBits(b.src) == 1 && colourOf(0, 1, b.xlate) != 0;
  h.polarity = (b.ropValue == 0xB8) != firstNotBlack ? 1 : 0;
  h.a = m[0], h.b = m[1], h.c = m[2], h.d = m[3], h.tx = m[4], h.ty = m[5];
  DWORD size = 0;
  std::unique_ptr<BYTE[]> bits(bmp_CopyRows(b.src, b.srcW, b.srcH, b.srcPt, b.xlate, 1, &size));
  if (!bits) return 0;
  h.maskSize = size;
  DrvAttrFilter* f = b.pdev->attrFilter;
  return af_DrawImageMask(f, &h) == 0 && af_ImageData(f, bits.get(), size) == 0;
}

INT emitImage(Blt& b, const FLOAT m[6]) {
  bool queued = clr_QueueMode(b.pdev) == 4 && !b.hasMask;
  DrvImageHeader h{};
  h.x = static_cast<FLOAT>(b.dst.left);
  h.y = static_cast<FLOAT>(b.dst.top);
  h.a = m[0], h.b = m[1], h.c = m[2], h.d = m[3], h.tx = m[4], h.ty = m[5];
  h.width = static_cast<WORD>(b.srcW);
  h.height = static_cast<WORD>(b.srcH);
  const DWORD maskRow = (static_cast<DWORD>(b.srcW) + 7) / 8;
  h.mask = b.hasMask ? 2 : 1;
  if (b.hasMask) h.maskSize = maskRow * static_cast<DWORD>(b.srcH);
  h.image = b.src != nullptr ? 2 : 1;
  std::unique_ptr<BYTE[]> pixels;
  const BYTE* data = nullptr;  // the image's bytes: the copy, or the source's own rows
  std::vector<BYTE> palette;
  if (b.src != nullptr) {
    const INT bits = surfaceBits(b.src);
    const INT d = bits <= 8 ? bits : 24;
    h.colorSpace = d <= 8 ? 11 : 4;
    h.order = 1;
    h.compression = 1;
    h.imageDataDepth = static_cast<BYTE>(d <= 8 ? d : 8);
    DWORD size = 0;
    // Rows of 24-bit pixels that lie one after the other, drawn at once and
    // left as they are by the colour step, go from the source itself: the
    // copy would hold the same bytes.
    const bool borrowed = !queued && bits == 24 && b.srcPt.x == 0 && b.src->lDelta == 3 * b.srcW &&
                          xlateKind(b.xlate, 24) == 0 && clr_ImageKeepsPixels(b.pdev);
    if (borrowed) {
      data = rowOf(b.src, b.srcPt.y);
      size = 3 * static_cast<DWORD>(b.srcW) * static_cast<DWORD>(b.srcH);
    } else {
      pixels.reset(bmp_CopyRows(b.src, b.srcW, b.srcH, b.srcPt, b.xlate, 0, &size));
      data = pixels.get();
    }
    if (data == nullptr && queued) {
      // Short of memory with bands held: they go first, and the copy is tried again.
      if (iq_Flush(b.pdev, FALSE) != 0 || clip_Apply(b.pdev, b.clip, &b.ord) != 1) return 0;
      queued = false;
      pixels.reset(bmp_CopyRows(b.src, b.srcW, b.srcH, b.srcPt, b.xlate, 0, &size));
      data = pixels.get();
    }
    if (data == nullptr) return 0;
    h.imageSize = size;
    if (d <= 8) {
      if (b.xlate == nullptr || !(b.xlate->flXlate & XO_TABLE) || b.xlate->pulXlate == nullptr ||
          b.xlate->cEntries == 0 || b.xlate->cEntries > 256)
        return 0;
      const DWORD n = b.xlate->cEntries;
      palette.resize(n * 3);
      // A palette of only black and white prints as gray, unless the image is a plain copy.
      BOOL blackWhite = !(b.ropKind == 2 && b.ropValue == 0xCC);
      for (DWORD i = 0; i < n; ++i) {
        const DWORD e = b.xlate->pulXlate[i];
        palette[3 * i] = static_cast<BYTE>(e), palette[3 * i + 1] = static_cast<BYTE>(e >> 8);
        palette[3 * i + 2] = static_cast<BYTE>(e >> 16);
        if ((e & 0xFFFFFF) != 0 && (e & 0xFFFFFF) != 0xFFFFFF) blackWhite = FALSE;
      }
      h.colorDepth = 8;
      h.paletteEntries = static_cast<WORD>(n);
      h.paletteByteSize = static_cast<WORD>(n * 3);
      if (clr_ClassifyIndexedImage(b.pdev, pixels.get(), b.srcW, b.srcH, palette.data(), static_cast<LONG>(n), d) != 0)
        return 0;
      const INT conv = clr_ConvertImage(b.pdev, palette.data(), n, blackWhite);
      if (conv != 1 && conv != 2) return 0;
      if (conv == 2) {
        h.colorSpace = 10;
        h.paletteByteSize = static_cast<WORD>(n);
      }
      h.palette = palette.data();
    } else {
      // The page's colour is decided when the image is drawn, queued or not.
      if (clr_ClassifyPixels(b.pdev, data, b.srcW * b.srcH) != 0) return 0;
      if (queued) {
        // The queue converts and draws the band with the rest of its run.
        BYTE* owned = pixels.get();
        const INT q = iq_Enqueue(static_cast<DrvImageQueue*>(b.pdev->imageQueue), b.clip, &b.ord, &h, &owned);
        if (q == 0) {
          pixels.release();
          return 1;
        }
        if (q != -2 || iq_Flush(b.pdev, FALSE) != 0 || clip_Apply(b.pdev, b.clip, &b.ord) != 1) return 0;
        queued = false;
      }
    }
    if (d > 8 && !queued && !borrowed) {
      const INT conv = clr_ConvertImage(b.pdev, pixels.get(), static_cast<DWORD>(b.srcW) * static_cast<DWORD>(b.srcH), FALSE);
      if (conv != 1 && conv != 2) return 0;
      if (conv == 2) {
        h.colorSpace = 3;
        h.imageSize /= 3;
      }
    }
  }
  std::unique_ptr<BYTE[]> maskBits;
  if (b.hasMask) {
    DWORD size = 0;
    maskBits.reset(bmp_CopyRows(b.mask, b.srcW, b.srcH, b.maskPt, nullptr, 1, &size));
    if (!maskBits) return 0;
  }
  DrvAttrFilter* f = b.pdev->attrFilter;
  if (af_DrawImage(f, &h) != 0) return 0;
  if (maskBits && af_ImageData(f, maskBits.get(), h.maskSize) != 0) return 0;
  if (data != nullptr && af_ImageData(f, data, h.imageSize) != 0) return 0;
  return 1;
}

INT emit(Blt& b) {
  if (b.src != nullptr) {
    if (b.xlate == nullptr && b.src->iBitmapFormat != BMF_24BPP) return 0;
    if (surfaceBits(b.src) == 0 || b.src->pvScan0 == nullptr) return 0;
    if (b.srcPt.x < 0) b.srcW += b.srcPt.x, b.srcPt.x = 0;
    if (b.srcPt.y < 0) b.srcH += b.srcPt.y, b.srcPt.y = 0;
    b.srcW = std::min(b.srcW, b.src->sizlBitmap.cx - b.srcPt.x);
    b.srcH = std::min(b.srcH, b.src->sizlBitmap.cy - b.srcPt.y);
    // Nothing of the source is left: nothing to draw.
    if (b.srcW <= 0 || b.srcH <= 0) return 1;
    if (b.srcW > 0xFFFF || b.srcH > 0xFFFF) return 0;
  }
  if (b.maskPt.x < 0) b.maskPt.x = 0;
  if (b.maskPt.y < 0) b.maskPt.y = 0;
  if (b.hasMask && (b.mask->iBitmapFormat != BMF_1BPP || b.mask->pvScan0 == nullptr ||
                    b.maskPt.x + b.srcW > b.mask->sizlBitmap.cx || b.maskPt.y + b.srcH > b.mask->sizlBitmap.cy))
    return 0;
  DrvAttrFilter* f = b.pdev->attrFilter;
  const bool bw = isBlackWhiteSource(b);
  if ((bw ? af_SetRopMode(f, 1, 13) : af_SetRopMode(f, static_cast<SHORT>(b.ropKind), b.ropValue)) != 0) return 0;
  if (b.brush != nullptr) {
    if (bw) {
      const DWORD c = b.brush->iSolidColor;
      const BYTE in[3] = {static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16)};
      BYTE out[3];
      if (clr_ClassifyPixels(b.pdev, in, 1) != 0) return 0;
      const INT conv = clr_ConvertFill(b.pdev, in, out, 1);
      if ((conv != 1 && conv != 2) || af_SetSolidColor(f, 2, conv == 2 ? 3 : 4, out) != 0) return 0;
    } else if (brush_Apply(b.pdev, 2, &b.brushOrigin, b.brush, nullptr) != 1) {
      return 0;
    }
  }
  // A queued image keeps its clip for later.
  const bool queued = !bw && !b.hasMask && clr_QueueMode(b.pdev) == 4;
  if (!queued && clip_Apply(b.pdev, b.clip, &b.ord) != 1) return 0;
  const LONG dw = b.dst.right - b.dst.left, dh = b.dst.bottom - b.dst.top;
  if (dw == 0 || dh == 0) return 1;
  const FLOAT m[6] = {static_cast<FLOAT>(b.srcW) / static_cast<FLOAT>(dw), 0, 0,
                      static_cast<FLOAT>(b.srcH) / static_cast<FLOAT>(dh), 0, 0};
  return bw ? emitMask(b, m) : emitImage(b, m);
}

}  // namespace

DWORD rop_MixToRop4(DWORD mix) {
  return static_cast<DWORD>(kRop2ToRop3[(mix >> 8) & 15]) << 8 | kRop2ToRop3[mix & 15];
}

DWORD rop_Rop4ToRop2(DWORD rop4) {
  return rop3ToRop2(static_cast<BYTE>(rop4 >> 8)) << 8 | rop3ToRop2(static_cast<BYTE>(rop4));
}

void rect_Order(RECTL* r) {
  if (r->left > r->right) std::swap(r->left, r->right);
  if (r->top > r->bottom) std::swap(r->top, r->bottom);
}

INT bmp_FormatBits(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

BYTE* bmp_CopyRows(SURFOBJ* s, LONG width, LONG height, POINTL origin, XLATEOBJ* xlate, INT mode, DWORD* size) {
  const INT b = s == nullptr ? 0 : bmp_FormatBits(s->iBitmapFormat);
  if (b == 0 || width <= 0 || height <= 0 || s->pvScan0 == nullptr || origin.x < 0 || origin.y < 0 ||
      origin.x + width > s->sizlBitmap.cx || origin.y + height > s->sizlBitmap.cy)
    return nullptr;
  const INT outBits = mode == 1 ? 1 : b <= 8 ? b : 24;
  const size_t row = (static_cast<size_t>(outBits) * static_cast<size_t>(width) + 7) / 8;
  const size_t total = row * static_cast<size_t>(height);
  // Copies write every byte of their rows; masks only set bits.
  BYTE* out = new (std::nothrow) BYTE[total];
  if (out == nullptr) return nullptr;
  if (mode == 1) std::memset(out, 0, total);
  const INT kind = b > 8 && mode == 0 ? xlateKind(xlate, b) : 0;
  for (LONG y = 0; y < height; ++y) {
    const BYTE* src = rowOf(s, origin.y + y);
    BYTE* dst = out + row * static_cast<size_t>(y);
    if (mode == 0 && b == 24 && kind == 0) {
      std::memcpy(dst, src + 3 * static_cast<size_t>(origin.x), row);
      continue;
    }
    if (mode == 0 && b <= 8) {
      // Realigned to a byte boundary when the first pixel is not on one.
      const LONG startBit = origin.x * b;
      const BYTE* first = src + startBit / 8;
      const INT shift = static_cast<INT>(startBit % 8);
      for (size_t i = 0; i < row; ++i) {
        const size_t lastByte = (static_cast<size_t>(startBit) + static_cast<size_t>(width) * b - 1) / 8 -
                                static_cast<size_t>(startBit / 8);
        const BYTE next = i + 1 <= lastByte ? first[i + 1] : 0;
        dst[i] = shift == 0 ? first[i] : static_cast<BYTE>(first[i] << shift | next >> (8 - shift));
      }
      if ((static_cast<size_t>(width) * b) % 8 != 0)
        dst[row - 1] &= static_cast<BYTE>(0xFF << (8 - (static_cast<size_t>(width) * b) % 8));
      continue;
    }
    for (LONG x = 0; x < width; ++x) {
      const LONG sx = origin.x + x;
      if (mode == 1) {
        const DWORD v = pixelAt(src, sx, b);
        const bool set = b == 1 ? v != 0 : colourOf(v, b, xlate) == 0xFFFFFF;
        if (set) dst[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
        continue;
      }
      BYTE* p = dst + 3 * x;
      if (kind == 0) {
        std::memcpy(p, src + 3 * sx, 3);
      } else if (kind == 10) {
        std::memcpy(p, src + 4 * sx, 3);
      } else if (kind == 6) {
        const BYTE* q = src + (b == 24 ? 3 : 4) * sx;
        p[0] = q[2], p[1] = q[1], p[2] = q[0];
      } else {
        const DWORD v = XLATEOBJ_iXlate(xlate, pixelAt(src, sx, b));
        p[0] = static_cast<BYTE>(v), p[1] = static_cast<BYTE>(v >> 8), p[2] = static_cast<BYTE>(v >> 16);
      }
    }
  }
  *size = static_cast<DWORD>(total);
  return out;
}

BOOL blt_Render(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dstRect,
                RECTL* srcRect, POINTL* srcPoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, DWORD rop4,
                INT mode, COLORADJUSTMENT* colorAdjustment, ULONG halftoneMode) {
  rop4 &= 0xFFFF;
  Blt b{};
  b.dst = *dstRect;
  b.ord = *dstRect;
  rect_Order(&b.ord);
  b.srcW = srcRect->right - srcRect->left;
  b.srcH = srcRect->bottom - srcRect->top;
  b.pdev = pdev_FromSurface(dst);
  if (b.pdev == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (b.pdev->ddiFlags & DDI_DOC_FAILED) return FALSE;
  if (page_Ensure(b.pdev) != 0) return FALSE;
  b.src = src;
  b.mask = mask;
  b.clip = clip;
  b.xlate = xlate;
  b.brush = brush;
  b.brushOrigin = brushOrigin != nullptr ? *brushOrigin : POINTL{0, 0};
  b.srcPt = srcPoint != nullptr ? *srcPoint : POINTL{srcRect->left, srcRect->top};
  const BYTE fg = static_cast<BYTE>(rop4), bg = static_cast<BYTE>(rop4 >> 8);
  // A masked 0xCCAA copies the source where the mask is clear: the
  // library takes that as a masked SRCCOPY.
  const bool maskedCopy = rop4 == 0xCCAA && mask != nullptr && maskPoint != nullptr;
  const bool fallback = fg != bg && rop4 != 0xAAF0 && !maskedCopy;
  // 0xCCAA with a brush and no mask takes its mask from the brush, which
  // only the engine can do: it is not reported as drawn.
  const bool brushMasked = rop4 == 0xCCAA && !maskedCopy && brush != nullptr;
  if ((fallback && rop4 != 0xCCAA) || (rop4 == 0xAAF0 && mask != nullptr) || brushMasked) {
    if (iq_Flush(b.pdev, TRUE) != 0) return FALSE;
    if (mode == BLT_STRETCHBLTROP)
      return EngStretchBltROP(dst, src, mask, clip, xlate, colorAdjustment, brushOrigin, dstRect, srcRect, maskPoint,
                              halftoneMode, brush, rop4);
    return EngBitBlt(dst, src, mask, clip, xlate, dstRect, srcPoint, maskPoint, brush, brushOrigin, rop4);
  }
  if (rop4 == 0x0000 || rop4 == 0xFFFF) return solidFill(b, rop4 == 0 ? 0x000000 : 0xFFFFFF);
  if (rop4 == 0xAAAA) return iq_Flush(b.pdev, TRUE) == 0;
  if (rop4 == 0xAAF0 || isPatternRop(rop4)) return patternFill(b, rop4);
  if (maskedCopy) {
    b.hasMask = true;
    b.maskPt = *maskPoint;
    b.ropKind = 2;
    b.ropValue = 0xCC;
  } else {
    b.ropKind = 2;
    b.ropValue = fg;
  }
  if (!maskedCopy) b.mask = nullptr;
  // A masked copy never joins a run of bands (the queue holds no masks).
  const INT bits = src != nullptr ? surfaceBits(src) : 0;
  if (clr_PrepareImage(b.pdev, b.srcW, b.srcH, bits, maskedCopy ? 3 : b.ropKind, maskedCopy ? rop4 : b.ropValue, 3) != 0)
    return FALSE;
  return emit(b) == 1;
}
