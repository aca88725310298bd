// The engine's own drawing of the blts a driver hands back (EngBitBlt,
// EngStretchBltROP) and its filling of bitmaps (EngEraseSurface). A device
// surface has no bits the engine could read: as the engine does, it reads
// the destination through the driver's DrvCopyBits into a bitmap of its own,
// combines source, pattern and destination there by the ROP4, and writes the
// bitmap back through DrvCopyBits.
#include <cstring>
#include <utility>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "gdi/engine_internal.h"
#include "platform/winddi.h"
#include "platform/winerror.h"

namespace {

using CopyBitsFn = BOOL (*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);

// Filled by tavo_sim_EngSetDriver and read for each blt to a device surface.
struct Drivers {
  std::mutex lock;
  std::unordered_map<const void*, CopyBitsFn> copyBits;  // by engine device
};

Drivers& drivers() {
  static Drivers* d = new Drivers;  // outlives static destructors of modules
  return *d;
}

// Copies the pointer out under the lock and lets go before the caller uses it, so the driver's
// function never runs with this lock held.
CopyBitsFn copyBitsOf(HDEV device) {
  Drivers& d = drivers();
  std::lock_guard g(d.lock);
  auto it = d.copyBits.find(device);
  return it == d.copyBits.end() ? nullptr : it->second;
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

int bitsPerPixel(ULONG format) {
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

// The gate for rawPixel and putPixel, which check nothing themselves: a format that passes is one
// of the six, which lets their default branch stand for 32 bits.
bool readable(const SURFOBJ* s) {
  return s != nullptr && s->iType == STYPE_BITMAP && s->pvScan0 != nullptr && bitsPerPixel(s->iBitmapFormat) != 0;
}

// The raw value of pixel (x, y): an index for the palette formats.
ULONG rawPixel(const SURFOBJ* s, LONG x, LONG y) {
  // The row offset is signed and widened before the multiplication, so a bottom-up bitmap with a
  // negative lDelta works too.
  const BYTE* row = static_cast<const BYTE*>(s->pvScan0) + static_cast<LONG_PTR>(y) * s->lDelta;
  switch (s->iBitmapFormat) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5. With 4 bits
    // the even pixel has the high half.
    case BMF_1BPP: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case BMF_4BPP: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    case BMF_8BPP: return row[x];
    case BMF_16BPP: return static_cast<ULONG>(row[2 * x] | row[2 * x + 1] << 8);
    case BMF_24BPP: return static_cast<ULONG>(row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16);
    default: {
      const BYTE* p = row + 4 * x;
      // The top byte is widened before its shift, which would otherwise run into the sign bit of
      // an int.
      return static_cast<ULONG>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<ULONG>(p[3]) << 24);
    }
  }
}

// Pixel (x, y) of a source in device colour (low byte first in memory).
ULONG devicePixel(const SURFOBJ* s, XLATEOBJ* xlate, LONG x, LONG y) {
  // Translation comes first, since a palette index means nothing as a colour; the mask then drops
  // the fourth byte so that the ROPs see 24 bits.
  return XLATEOBJ_iXlate(xlate, rawPixel(s, x, y)) & 0xFFFFFF;
}

// Writes `c` in the surface's own format with no translation. The formats below 8 bits share a
// byte between pixels, so they merge into the old byte and leave the neighbours as they were.
void putPixel(SURFOBJ* s, LONG x, LONG y, ULONG c) {
  BYTE* row = static_cast<BYTE*>(s->pvScan0) + static_cast<LONG_PTR>(y) * s->lDelta;
  switch (s->iBitmapFormat) {
    case BMF_1BPP: {
      const BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
      row[x >> 3] = static_cast<BYTE>((c & 1) ? row[x >> 3] | bit : row[x >> 3] & ~bit);
      break;
    }
    case BMF_4BPP:
      row[x >> 1] = static_cast<BYTE>((x & 1) ? (row[x >> 1] & 0xF0) | (c & 0x0F) : (row[x >> 1] & 0x0F) | (c & 0x0F) << 4);
      break;
    case BMF_8BPP: row[x] = static_cast<BYTE>(c); break;
    case BMF_16BPP:
      row[2 * x] = static_cast<BYTE>(c);
      row[2 * x + 1] = static_cast<BYTE>(c >> 8);
      break;
    case BMF_24BPP:
      row[3 * x] = static_cast<BYTE>(c);
      row[3 * x + 1] = static_cast<BYTE>(c >> 8);
      row[3 * x + 2] = static_cast<BYTE>(c >> 16);
      break;
    default:
      // Writes all four bytes. Values from rop3 have a zero top byte, so a blt clears the fourth
      // byte of each 32-bit pixel it writes.
      std::memcpy(row + 4 * x, &c, 4);
  }
}

// ROP3 `rop` on every bit of 24-bit pattern, source and destination values.
ULONG rop3(BYTE rop, ULONG p, ULONG s, ULONG d) {
  ULONG out = 0;
  for (int k = 0; k < 8; ++k) {
    if (((rop >> k) & 1) == 0) continue;
    // Bit k of the ROP is the result for one combination, with pattern as 4, source as 2 and
    // destination as 1. 0xCC has bits 2, 3, 6 and 7 set, exactly those with the source on, so it
    // gives the source.
    out |= ((k & 4) ? p : ~p) & ((k & 2) ? s : ~s) & ((k & 1) ? d : ~d);
  }
  return out & 0xFFFFFF;
}

// Compares the results with the source bit on against those with it off; if they agree, the source
// doesn't matter. For 0xCC that is 0x33 against 0, so it is needed; for 0xF0 both are 0x30.
bool usesSource(BYTE rop) { return ((rop >> 2) & 0x33) != (rop & 0x33); }
// The same test for the pattern, whose on and off halves are the two nibbles: 0xF0 needs it, 0xCC
// doesn't.
bool usesPattern(BYTE rop) { return ((rop >> 4) & 0x0F) != (rop & 0x0F); }

// The brush as the engine sees it: a solid colour, or the pattern bitmap
// GDI keeps for it.
struct Pattern {
  bool solid = true;
  ULONG colour = 0;
  SURFOBJ* bitmap = nullptr;
  XLATEOBJ* xlate = nullptr;
  POINTL origin{};
  // Tiles the bitmap from `origin` in destination coordinates.
  ULONG at(LONG x, LONG y) const {
    if (solid) return colour;
    const LONG w = bitmap->sizlBitmap.cx, h = bitmap->sizlBitmap.cy;
    LONG px = (x - origin.x) % w, py = (y - origin.y) % h;
    // The remainder keeps the sign of the dividend: with a width of 8 and an origin of 5, x = 2
    // gives -3, which becomes column 5.
    if (px < 0) px += w;
    if (py < 0) py += h;
    return devicePixel(bitmap, xlate, px, py);
  }
};

// Fills `p` for Pattern::at. The bitmap must be readable and not empty, because `at` divides by
// its size. A null origin leaves the tiling at (0, 0).
bool patternOf(BRUSHOBJ* brush, POINTL* origin, Pattern* p) {
  if (brush == nullptr) return false;
  // All bits set means the brush has no solid colour and its bitmap must be asked for.
  if (brush->iSolidColor != 0xFFFFFFFFu) {
    p->colour = brush->iSolidColor & 0xFFFFFF;
    return true;
  }
  if (!tavo::engine::BrushPattern(brush, &p->bitmap, &p->xlate) || !readable(p->bitmap) ||
      p->bitmap->sizlBitmap.cx <= 0 || p->bitmap->sizlBitmap.cy <= 0)
    return false;
  p->solid = false;
  if (origin != nullptr) p->origin = *origin;
  return true;
}

// Where in the source (and its mask) destination pixel (x, y) comes from.
struct SourceMap {
  RECTL dst{};       // ordered destination
  RECTL src{};       // source rectangle (unscaled: the destination's size)
  bool mirrorX = false, mirrorY = false;
  // Nearest-pixel scaling by truncating division. With a destination 0 to 4 and a source 10 to 12,
  // x = 3 gives 11, or 10 when mirrored. `x` must lie within `dst`, which also rules out a zero
  // width.
  LONG sx(LONG x) const {
    const LONG w = dst.right - dst.left, sw = src.right - src.left;
    LONG i = (x - dst.left) * sw / w;
    if (mirrorX) i = sw - 1 - i;
    return src.left + i;
  }
  LONG sy(LONG y) const {
    const LONG h = dst.bottom - dst.top, sh = src.bottom - src.top;
    LONG i = (y - dst.top) * sh / h;
    if (mirrorY) i = sh - 1 - i;
    return src.top + i;
  }
};

// The common path of both blts: settle which inputs the ROPs need, order and limit the rectangles,
// obtain readable destination bits, combine pixel by pixel, then write back if the target is a
// device. Inputs the ROPs don't use are not checked, so a pattern fill may pass a null source.
BOOL engineBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dstRect,
               RECTL* srcRect, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4) {
  if (dst == nullptr || dstRect == nullptr) return fail(ERROR_INVALID_PARAMETER);
  // The low byte applies where the mask is set, the next one where it is clear: 0xAACC copies the
  // source under the mask and keeps the destination elsewhere.
  const BYTE fore = static_cast<BYTE>(rop4), back = static_cast<BYTE>(rop4 >> 8);
  // Without a mask the foreground ROP serves every pixel.
  const bool masked = mask != nullptr && fore != back;
  const bool needSource = usesSource(fore) || (masked && usesSource(back));
  const bool needPattern = usesPattern(fore) || (masked && usesPattern(back));
  // Nothing but the destination kept: nothing to draw.
  if (fore == 0xAA && (!masked || back == 0xAA)) return TRUE;
  if (needSource && (!readable(src) || srcRect == nullptr)) return fail(ERROR_INVALID_PARAMETER);
  if (masked && (!readable(mask) || mask->iBitmapFormat != BMF_1BPP)) return fail(ERROR_INVALID_PARAMETER);
  Pattern pattern;
  if (needPattern && !patternOf(brush, brushOrigin, &pattern)) return fail(ERROR_NOT_SUPPORTED);

  SourceMap map;
  map.dst = *dstRect;
  // The comma makes the swap and the flag one statement under the `if`.
  if (map.dst.left > map.dst.right) std::swap(map.dst.left, map.dst.right), map.mirrorX = true;
  if (map.dst.top > map.dst.bottom) std::swap(map.dst.top, map.dst.bottom), map.mirrorY = true;
  // The destination within its surface.
  RECTL area = map.dst;
  // Only `area` is cut; map.dst keeps its full size, or the scale would change. A destination
  // starting at -10 still draws its eleventh column at x = 0.
  if (area.left < 0) area.left = 0;
  if (area.top < 0) area.top = 0;
  if (area.right > dst->sizlBitmap.cx) area.right = dst->sizlBitmap.cx;
  if (area.bottom > dst->sizlBitmap.cy) area.bottom = dst->sizlBitmap.cy;
  if (area.left >= area.right || area.top >= area.bottom) return TRUE;
  // Without a source rectangle the destination stands in, so the mask offsets below still count
  // from the blt's corner.
  map.src = srcRect != nullptr ? *srcRect : map.dst;
  // Toggles rather than sets, so a source and destination both reversed cancel out.
  if (map.src.left > map.src.right) std::swap(map.src.left, map.src.right), map.mirrorX = !map.mirrorX;
  if (map.src.top > map.src.bottom) std::swap(map.src.top, map.src.bottom), map.mirrorY = !map.mirrorY;
  // The source is refused rather than cut, even if the part outside would map to destination
  // pixels already cut away.
  if (needSource && (map.src.left < 0 || map.src.top < 0 || map.src.right > src->sizlBitmap.cx ||
                     map.src.bottom > src->sizlBitmap.cy || map.src.left == map.src.right ||
                     map.src.top == map.src.bottom))
    return fail(ERROR_INVALID_PARAMETER);
  const POINTL maskAt = maskPoint != nullptr ? *maskPoint : POINTL{0, 0};

  // The destination's bits: the surface's own, or the engine's bitmap of
  // the area, read from the device through the driver.
  const LONG w = area.right - area.left, h = area.bottom - area.top;
  std::vector<BYTE> bits;
  SURFOBJ work{};
  SURFOBJ* target = dst;
  POINTL at{0, 0};
  CopyBitsFn copyBits = nullptr;
  if (dst->iType == STYPE_DEVICE) {
    copyBits = copyBitsOf(dst->hdev);
    if (copyBits == nullptr) return fail(ERROR_INVALID_FUNCTION);
    // Rows are rounded up to four bytes: five pixels take 15 bytes and a stride of 16.
    const LONG stride = (w * 3 + 3) & ~3;
    bits.assign(static_cast<size_t>(stride) * h, 0);
    work.sizlBitmap = {w, h};
    work.cjBits = static_cast<ULONG>(bits.size());
    work.pvBits = work.pvScan0 = bits.data();
    work.lDelta = stride;
    work.iBitmapFormat = BMF_24BPP;
    work.iType = STYPE_BITMAP;
    work.fjBitmap = BMF_TOPDOWN;
    RECTL whole = {0, 0, w, h};
    POINTL from = {area.left, area.top};
    // Reads the present destination, so ROPs that involve it have true values and clipped pixels
    // have something to keep. On failure the last error is left as the driver set it.
    if (!copyBits(&work, dst, nullptr, nullptr, &whole, &from)) return FALSE;
    target = &work;
    // The bitmap's (0, 0) is the area's corner; the loop subtracts this from surface coordinates.
    // For a plain bitmap it stays zero.
    at = {area.left, area.top};
  } else if (!readable(dst) || bitsPerPixel(dst->iBitmapFormat) < 16) {
    // Below 16 bits a pixel may be a palette index, on which a ROP with colours would have no
    // meaning.
    return fail(ERROR_NOT_SUPPORTED);
  }

  for (LONG y = area.top; y < area.bottom; ++y) {
    for (LONG x = area.left; x < area.right; ++x) {
      const LONG sx = map.sx(x), sy = map.sy(y);
      BYTE rop = fore;
      if (masked) {
        // The mask is laid over the source, so it is found through sx and sy and scales and
        // mirrors along with it. Pixels beyond the mask's edge count as clear and take the
        // background ROP.
        const LONG mx = maskAt.x + (sx - map.src.left), my = maskAt.y + (sy - map.src.top);
        const bool on = mx >= 0 && my >= 0 && mx < mask->sizlBitmap.cx && my < mask->sizlBitmap.cy &&
                        rawPixel(mask, mx, my) != 0;
        if (!on) rop = back;
      }
      // Zero is a harmless filler here: a ROP that doesn't use the source gives the same result
      // for any value, and `src` may be null.
      const ULONG s = needSource ? devicePixel(src, xlate, sx, sy) : 0;
      const ULONG p = needPattern ? pattern.at(x, y) : 0;
      const ULONG d = rawPixel(target, x - at.x, y - at.y) & 0xFFFFFF;
      putPixel(target, x - at.x, y - at.y, rop3(rop, p, s, d));
    }
  }
  // Still null when the loop wrote straight into the destination's own bits.
  if (copyBits == nullptr) return TRUE;
  RECTL out = area;
  POINTL from{0, 0};
  // The clip goes to the driver with this write; the read before it took none, because the bitmap
  // covers the whole area.
  return copyBits(dst, &work, clip, nullptr, &out, &from);
}

}  // namespace

extern "C" {

// Fills with `color` as a raw value of the surface's format, so the caller must have translated
// it. The rectangle is cut to the surface, and one that ends up empty succeeds without writing.
BOOL EngEraseSurface(SURFOBJ* surface, RECTL* rect, ULONG color) {
  if (surface == nullptr || rect == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (!readable(surface)) return fail(ERROR_INVALID_FUNCTION);
  RECTL r = *rect;
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  if (r.right > surface->sizlBitmap.cx) r.right = surface->sizlBitmap.cx;
  if (r.bottom > surface->sizlBitmap.cy) r.bottom = surface->sizlBitmap.cy;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) putPixel(surface, x, y, color);
  return TRUE;
}

// Counts the call before checking anything, so refused blts are counted too. It then expresses the
// blt as a stretch at scale one.
BOOL EngBitBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dstRect,
               POINTL* srcPoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4) {
  tavo::engine::CountFallback();
  RECTL srcRect{};
  if (dstRect != nullptr) {
    // The source's own size is the destination's: no stretch.
    const POINTL from = srcPoint != nullptr ? *srcPoint : POINTL{0, 0};
    const LONG w = dstRect->right - dstRect->left, h = dstRect->bottom - dstRect->top;
    // Absolute sizes keep the source rectangle ordered: a destination from 30 to 10 reads 20
    // columns from `from.x` on and comes out mirrored.
    srcRect = {from.x, from.y, from.x + (w < 0 ? -w : w), from.y + (h < 0 ? -h : h)};
  }
  return engineBlt(dst, src, mask, clip, xlate, dstRect, src != nullptr ? &srcRect : nullptr, maskPoint, brush,
                   brushOrigin, rop4);
}

// The colour adjustment and the stretch mode are ignored; scaling always takes the nearest pixel
// through SourceMap.
BOOL EngStretchBltROP(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, COLORADJUSTMENT*,
                      POINTL* brushOrigin, RECTL* dstRect, RECTL* srcRect, POINTL* maskPoint, ULONG, BRUSHOBJ* brush,
                      ROP4 rop4) {
  tavo::engine::CountFallback();
  return engineBlt(dst, src, mask, clip, xlate, dstRect, srcRect, maskPoint, brush, brushOrigin, rop4);
}

// `device` must be the handle given to EngAssociateSurface, as blts look the function up by the
// surface's hdev.
void tavo_sim_EngSetDriver(HDEV device, const DRVENABLEDATA* data) {
  Drivers& d = drivers();
  std::lock_guard g(d.lock);
  // Dropping the old entry first means null data, or a table without DrvCopyBits, unregisters the
  // device, and blts to it then fail.
  d.copyBits.erase(device);
  if (data == nullptr) return;
  for (ULONG i = 0; i < data->c; ++i)
    if (data->pdrvfn[i].iFunc == INDEX_DrvCopyBits && data->pdrvfn[i].pfn != nullptr)
      d.copyBits[device] = reinterpret_cast<CopyBitsFn>(reinterpret_cast<void (*)()>(data->pdrvfn[i].pfn));
}

}  // extern "C"
