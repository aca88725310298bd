// Brushes: GDI's brushes realised in the driver's form, and any brush
// turned into the library's fill attribute (solid colour, hatch, one-bit
// mask pattern or raster pattern).
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "driver/graphics/gd_Classify.h"
#include "driver/graphics/gd_Draw.h"
#include "driver/graphics/gd_Escape.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"
#include "platform/winerror.h"

namespace {

// A device colour (low byte first in memory) as a pixel of three bytes.
void pixelOf(DWORD c, BYTE p[3]) {
  p[0] = static_cast<BYTE>(c);
  p[1] = static_cast<BYTE>(c >> 8);
  p[2] = static_cast<BYTE>(c >> 16);
}

// One colour converted for a fill: the colour space (4 colour, 3 gray)
// and its bytes, or 0.
BYTE convertOne(DrvPDEV* pdev, DWORD c, BYTE out[3]) {
  // Classification comes before conversion, and a failure in either gives 0, which callers treat
  // as failure since no real colour space has that number. In gray only the first byte of out
  // carries the colour.
  BYTE p[3];
  pixelOf(c, p);
  if (clr_ClassifyPixels(pdev, p, 1) != 0) return 0;
  const INT r = clr_ConvertFill(pdev, p, out, 1);
  return r == 1 ? 4 : r == 2 ? 3 : 0;
}

// The six GDI hatches, 0 to HS_DIAGCROSS (5), become codes 2 to 7; a larger value falls back to 1.
BYTE hatchCode(DWORD hatch) { return hatch <= HS_DIAGCROSS ? static_cast<BYTE>(hatch + 2) : 1; }

// paletteOffset counts bytes from the start of the structure, so the pointer is cast to bytes
// before it is added.
const DWORD* paletteOf(const DrvRealBrush* rb) {
  return reinterpret_cast<const DWORD*>(reinterpret_cast<const BYTE*>(rb) + rb->paletteOffset);
}

// An index past the palette reads as 0, black, so a brush realised without a colour table still
// yields a colour.
DWORD paletteEntry(const DrvRealBrush* rb, DWORD i) { return i < rb->paletteCount ? paletteOf(rb)[i] : 0; }

INT setBackground(DrvPDEV* pdev, BYTE method, DWORD colour, const DWORD* rop4) {
  BYTE out[3];
  // The high byte of the ROP4 governs the background. ROP2 11 is R2_NOP, which leaves the
  // destination alone: 0xAAF0 becomes 0x0B0D, so the background is set with 2 in place of 1 and
  // its colour is neither classified nor converted.
  if (rop4 != nullptr && ((rop_Rop4ToRop2(*rop4) >> 8) & 0xFF) == 11) {
    pixelOf(colour, out);
    return af_SetBackground(pdev->attrFilter, method, 4, 2, out) == 0;
  }
  const BYTE space = convertOne(pdev, colour, out);
  return space != 0 && af_SetBackground(pdev->attrFilter, method, space, 1, out) == 0;
}

DWORD rowBytes(ULONG format, LONG width) {
  // Rows are padded to four bytes: 8 pixels take 4 bytes at 1 bpp and 24 bytes at 24 bpp. Formats
  // above 8 bpp count as 24 bits because they are stored that way.
  const LONG bits = format == BMF_1BPP   ? width
                    : format == BMF_4BPP ? width * 4
                    : format == BMF_8BPP ? width * 8
                                         : width * 24;
  return static_cast<DWORD>(((bits + 31) >> 5) * 4);
}

bool fits16(DWORD v) { return v <= 0x7FFF; }

}  // namespace

// The realised brush is one block: the header, the pattern rows, then the palette. A GDI hatch
// (below HS_DDI_MAX) stores no rows, only its number and colours.
BOOL brush_Realize(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ* xlate, ULONG hatch) {
  if (brush == nullptr || target == nullptr || pattern == nullptr || xlate == nullptr ||
      pdev_FromSurface(target) == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const LONG w = pattern->sizlBitmap.cx, h = pattern->sizlBitmap.cy;
  const ULONG fmt = pattern->iBitmapFormat;
  DWORD row = 0;
  DWORD format = 0;
  if (hatch >= HS_DDI_MAX) {
    if (fmt < BMF_1BPP || fmt > BMF_32BPP || w <= 0 || h <= 0 || pattern->pvScan0 == nullptr) return FALSE;
    row = rowBytes(fmt, w);
    // 16, 24 and 32 bpp patterns are all stored as three-byte pixels under format 5; the indexed
    // formats keep their own code and need the palette.
    format = fmt <= BMF_8BPP ? fmt : 5;
  }
  const DWORD count = (xlate->flXlate & XO_TABLE) && xlate->pulXlate != nullptr ? xlate->cEntries : 0;
  const ULONGLONG rows = hatch >= HS_DDI_MAX ? ULONGLONG{row} * static_cast<ULONGLONG>(h) : 0;
  // The sum is done in 64 bits so that a huge pattern is refused below instead of wrapping to a
  // small allocation.
  const ULONGLONG total = sizeof(DrvRealBrush) + rows + ULONGLONG{count} * 4;
  if (total > 0xFFFFFFFFull) return FALSE;
  // The memory belongs to GDI, which releases it with the brush, so it must not be freed here.
  auto* rb = static_cast<DrvRealBrush*>(BRUSHOBJ_pvAllocRbrush(brush, static_cast<ULONG>(total)));
  if (rb == nullptr) return FALSE;
  rb->width = static_cast<DWORD>(w > 0 ? w : 0);
  rb->height = static_cast<DWORD>(h > 0 ? h : 0);
  rb->format = format;
  rb->flags = pattern->fjBitmap | BMF_TOPDOWN;
  rb->paletteCount = count;
  rb->paletteOffset = static_cast<DWORD>(sizeof(DrvRealBrush) + rows);
  rb->hatch = hatch;
  BYTE* out = reinterpret_cast<BYTE*>(rb + 1);
  if (count != 0) std::memcpy(out + rows, xlate->pulXlate, count * 4u);
  if (hatch >= HS_DDI_MAX) {
    for (LONG y = 0; y < h; ++y) {
      // lDelta is signed, and stepping by it from pvScan0 stores the top row first even for a
      // bottom-up bitmap, which is why BMF_TOPDOWN is set in the flags.
      const BYTE* src = static_cast<const BYTE*>(pattern->pvScan0) + static_cast<ptrdiff_t>(y) * pattern->lDelta;
      BYTE* dst = out + static_cast<size_t>(y) * row;
      if (fmt <= BMF_8BPP) {
        // Only the bytes that hold pixels are copied; the padding of each stored row stays
        // unwritten, and brush_Apply does not read it.
        std::memcpy(dst, src, (static_cast<size_t>(bmp_FormatBits(fmt)) * w + 7) / 8);
        continue;
      }
      for (LONG x = 0; x < w; ++x) {
        DWORD v;
        // 24 bpp pixels are taken as they are, while 16 and 32 bpp go through the translation, so
        // what is stored is already a device colour.
        if (fmt == BMF_24BPP) {
          v = src[3 * x] | src[3 * x + 1] << 8 | static_cast<DWORD>(src[3 * x + 2]) << 16;
        } else if (fmt == BMF_16BPP) {
          v = XLATEOBJ_iXlate(xlate, src[2 * x] | static_cast<DWORD>(src[2 * x + 1]) << 8);
        } else {
          DWORD raw;
          std::memcpy(&raw, src + 4 * x, 4);
          v = XLATEOBJ_iXlate(xlate, raw);
        }
        pixelOf(v, dst + 3 * x);
      }
    }
  }
  brush->pvRbrush = rb;
  return TRUE;
}

// Returns 1 when the fill attribute is set and 0 on any failure. Attributes set before a failure
// are not undone.
INT brush_Apply(DrvPDEV* pdev, BYTE method, const POINTL* origin, BRUSHOBJ* brush, const DWORD* rop4) {
  if (pdev == nullptr || brush == nullptr) return 0;
  DrvAttrFilter* f = pdev->attrFilter;
  const DrvRealBrush* rb = nullptr;
  DWORD kind = 6;
  // 0xFFFFFFFF marks a brush that is not solid. GDI then hands over the realised form, calling the
  // driver to realise it first if needed; a solid brush keeps kind 6 and a null rb.
  if (brush->iSolidColor == 0xFFFFFFFFu) {
    rb = static_cast<const DrvRealBrush*>(BRUSHOBJ_pvGetRbrush(brush));
    if (rb == nullptr) return 0;
    kind = rb->hatch;
  }
  // Only the foreground half is used here. A null rop4 leaves the mode the caller has already set,
  // as image blts do.
  if (rop4 != nullptr && af_SetRopMode(f, 1, rop_Rop4ToRop2(*rop4) & 0xFF) != 0) return 0;
  const POINTL o = origin != nullptr ? *origin : POINTL{0, 0};
  BYTE colour[3];
  if (kind < HS_DDI_MAX) {
    // In a hatch, entry 0 is the background and entry 1 the lines; the one-bit pattern further
    // down uses them the other way round.
    if (!setBackground(pdev, method, paletteEntry(rb, 0), rop4)) return 0;
    const BYTE space = convertOne(pdev, paletteEntry(rb, 1), colour);
    return space != 0 && af_SetHatchPattern(f, o.x, o.y, method, space, hatchCode(kind), colour) == 0;
  }
  if (rb == nullptr) {
    if (job_StampActive(pdev) && job_StampArg(pdev) != 0) {
      // The stamp's light form: a screen of the stamp colour the user
      // picked, whatever colour the brush was given.
      const DWORD stamp = static_cast<DWORD>(pdev_GetSettingLong(pdev, 301));
      // The setting holds its first component in the high byte, the reverse of pixelOf: 0x112233
      // gives 11, 22, 33.
      const BYTE p[3] = {static_cast<BYTE>(stamp >> 16), static_cast<BYTE>(stamp >> 8), static_cast<BYTE>(stamp)};
      return clr_ClassifyPixels(pdev, p, 1) == 0 && af_SetDitherPattern(f, 3, stamp) == 0;
    }
    const BYTE space = convertOne(pdev, brush->iSolidColor, colour);
    return space != 0 && af_SetSolidColor(f, method, space, colour) == 0;
  }
  const DWORD w = rb->width, h = rb->height;
  // The sizes are later narrowed to WORD or SHORT, so anything above 0x7FFF is refused.
  if (!fits16(w) || !fits16(h)) return 0;
  // This must give the same stride that brush_Realize used, or the rows would be read skewed.
  const DWORD row = rowBytes(rb->format == 5 ? BMF_24BPP : rb->format, static_cast<LONG>(w));
  const BYTE* rows = reinterpret_cast<const BYTE*>(rb + 1);
  if (rb->format == BMF_1BPP) {
    if (!setBackground(pdev, method, paletteEntry(rb, 1), rop4)) return 0;
    const BYTE space = convertOne(pdev, paletteEntry(rb, 0), colour);
    if (space == 0) return 0;
    // The mask pattern takes rows without the four-byte padding: an 8 by 8 pattern shrinks from 32
    // bytes to 8.
    const DWORD packed = (w + 7) / 8;
    std::vector<BYTE> bits(static_cast<size_t>(packed) * h);
    for (DWORD y = 0; y < h; ++y) std::memcpy(&bits[y * packed], rows + y * row, packed);
    return af_SetMaskPattern(f, o.x, o.y, method, space, colour, static_cast<WORD>(w), static_cast<WORD>(h),
                             bits.data()) == 0;
  }
  std::vector<BYTE> rgb(static_cast<size_t>(w) * h * 3);
  for (DWORD y = 0; y < h; ++y) {
    const BYTE* src = rows + y * row;
    for (DWORD x = 0; x < w; ++x) {
      BYTE* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      if (rb->format == 5) {
        std::memcpy(p, src + 3 * x, 3);
      } else {
        // At 4 bpp the left pixel of each pair is in the high half of the byte.
        const DWORD index = rb->format == BMF_8BPP ? src[x] : (src[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F;
        pixelOf(paletteEntry(rb, index), p);
      }
    }
  }
  std::vector<BYTE> out(rgb.size());
  if (clr_ClassifyPixels(pdev, rgb.data(), static_cast<LONG>(w * h)) != 0) return 0;
  const INT r = clr_ConvertFill(pdev, rgb.data(), out.data(), static_cast<LONG>(w * h));
  if (r != 1 && r != 2) return 0;
  // Gray output has one byte a pixel instead of three, so an 8 by 8 pattern passes 64 bytes of the
  // 192 allocated.
  const LONG size = static_cast<LONG>(r == 2 ? out.size() / 3 : out.size());
  return af_SetRasterPattern(f, o.x, o.y, method, r == 2 ? 3 : 4, 8, static_cast<SHORT>(w), static_cast<SHORT>(h), 1,
                             size, out.data()) == 0;
}
