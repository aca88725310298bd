/*
 * Holds the integer arithmetic of colours, with no device or context behind it. The gray
 * adjustment is built once as 16.16 numbers and then applied byte by byte, and the other
 * converters also work pixel by pixel, so source and destination may be the same buffer. The
 * classifiers stop at the first pixel that is not gray enough. The page's colour set and the run
 * memory of image bands live in structures that the caller keeps between calls.
 */
#include "driver/graphics/gd_ColourMath.h"

#include <algorithm>

namespace {

INT clamp100(INT v) { return std::clamp(v, -100, 100); }
LONG fixed(double v) { return static_cast<LONG>(v * 65536.0); }

}  // namespace

// Contrast turns about white: the offset gives back what the factor takes from 255. Brightness 20
// and contrast -50 give a factor of 0.85 and an offset of 10 + 38.25 = 48.25, so gray 100 becomes
// 85 + 48 = 133.
INT clr_BuildAdjustGray(ClrGrayAdjust* g, INT brightness, INT contrast) {
  if (g == nullptr) return -1;
  brightness = clamp100(brightness), contrast = clamp100(contrast);
  const double k = 1 + 0.003 * contrast;
  g->factor = fixed(k);
  g->offset = fixed(0.5 * brightness + (1 - k) * 255);
  return 0;
}

void clr_ApplyGrayAdjust(const ClrGrayAdjust* g, const BYTE* src, BYTE* dst, LONG count) {
  for (LONG i = 0; i < count; ++i) {
    if (g == nullptr) {
      dst[i] = src[i];
      continue;
    }
    // 257 widens the byte to 16 bits and factor / 4 has 14 fraction bits, so the shift by 22
    // returns to byte scale. A factor of 1.0 gives each byte back exactly.
    const LONG v = g->offset / 65536 + static_cast<LONG>((src[i] * 257LL * (g->factor / 4)) >> 22);
    dst[i] = static_cast<BYTE>(v <= 0 ? 0 : std::min<LONG>(v, 255));
  }
}

void clr_InvertGray(const BYTE* src, BYTE* dst, LONG width, LONG height) {
  for (LONG i = 0; i < width * height; ++i) dst[i] = static_cast<BYTE>(255 - src[i]);
}

void clr_NonWhiteToBlack(const BYTE* src, BYTE* dst, LONG width, LONG height) {
  for (LONG i = 0; i < width * height; ++i) {
    const BYTE* p = src + 3 * i;
    // Just exact white stays white; 254, 255, 255 already turns black.
    const BYTE v = p[0] == 255 && p[1] == 255 && p[2] == 255 ? 255 : 0;
    dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = v;
  }
}

// Light colours, with a mean of 192 or more, may stray 2 from the mean, darker ones 5. So 200,
// 204, 200 fails with 204 above 203.33, while 100, 104, 100 passes.
BOOL clr_IsNearGray(INT r, INT g, INT b) {
  if (r == g && g == b) return TRUE;
  const float mean = static_cast<float>(r + g + b) / 3;
  const INT quartile = (static_cast<INT>(mean) >> 6) & 3;
  const float tolerance = quartile == 3 ? 2.0f : 5.0f;
  return std::min({r, g, b}) >= mean - tolerance && std::max({r, g, b}) <= mean + tolerance;
}

// An image without pixels gets the gray verdict of its mode.
INT clr_ClassifyRgb(const BYTE* pixels, LONG width, LONG height, INT mode) {
  if (mode != 1 && mode != 2) return 4;
  for (LONG i = 0; i < width * height; ++i) {
    const BYTE* p = pixels + 3 * i;
    if (mode == 1 ? !(p[0] == p[1] && p[1] == p[2]) : !clr_IsNearGray(p[0], p[1], p[2])) return 1;
  }
  return mode == 1 ? 2 : 3;
}

INT clr_ClassifyIndexed(const BYTE* indexes, LONG width, LONG height, const BYTE* palette, LONG count, INT depth,
                        INT mode) {
  if ((depth != 1 && depth != 4 && depth != 8) || (mode != 1 && mode != 2) || palette == nullptr) return 4;
  auto gray = [&](LONG i) {
    const BYTE* p = palette + 3 * i;
    return mode == 1 ? p[0] == p[1] && p[1] == p[2] : clr_IsNearGray(p[0], p[1], p[2]) != FALSE;
  };
  const INT same = mode == 1 ? 2 : 3;
  bool allGray = true;
  // A palette that is gray throughout settles the verdict without a look at the pixels.
  for (LONG i = 0; i < count && allGray; ++i) allGray = gray(i);
  if (allGray) return same;
  // Only the entries the pixels use count.
  const LONG row = (width * depth + 7) / 8;
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) {
      const LONG bit = x * depth;
      const BYTE byte = indexes[y * row + bit / 8];
      // The leftmost pixel sits in the high bits: at depth 4, x = 0 shifts by 4 and x = 1 by 0.
      const LONG index = (byte >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
      // An index beyond the palette counts as colour.
      if (index >= count || !gray(index)) return 1;
    }
  return same;
}

INT cu_Init(DrvColorUsage* set, DWORD active, WORD maximum, DWORD whiteMode) {
  // Colours are stored from slot 1 on, so 16 slots hold at most 15.
  if (set == nullptr || maximum > 15) return -1;
  set->active = active;
  set->count = 0;
  set->maximum = maximum;
  set->whiteMode = whiteMode;
  std::fill(set->slots, set->slots + 16, 0xFFFFFFu);
  return 0;
}

void cu_Stop(DrvColorUsage* set) { set->active = 0; }

INT cu_Add(DrvColorUsage* set, DWORD colour) {
  if (!set->active) return 0;
  if (set->whiteMode > 1) return -1;
  if (set->whiteMode == 0 && colour == 0xFFFFFF) return 0;
  if (set->count > set->maximum) return 0;
  for (WORD i = 1; i <= set->count && i < 16; ++i)
    if (set->slots[i] == colour) return 0;
  // One colour too many ends the collection: with a maximum of 15 the sixteenth raises count to
  // 16, clears active and is not stored.
  ++set->count;
  if (set->count > set->maximum)
    set->active = 0;
  else
    set->slots[set->count] = colour;
  return 0;
}

// While the set is active count is at most 15, so the code fits a byte: 3 colours give 50, 15 give
// 242.
void cu_PageCode(const DrvColorUsage* set, BYTE code, BYTE* out) {
  *out = code == 2 && set->active ? static_cast<BYTE>(2 + 16 * set->count) : code;
}

INT iq_CheckRun(DrvImageRun* run, DWORD width, DWORD height, INT bits, INT ropKind, DWORD rop, INT kind) {
  if (run == nullptr) return -1;
  // The reset leaves bits at 0, which matches no accepted depth, so the next image that qualifies
  // starts a new run.
  if ((bits != 16 && bits != 24 && bits != 32) || ropKind != 2 || rop != 0xCC) {
    *run = DrvImageRun{};
    return 8;
  }
  if (run->kind == kind && run->bits == bits) {
    if (run->width == 0 && run->height != 0 && height == run->height) return 7;
    if (run->height == 0 && run->width != 0 && width == run->width) return 7;
    // A run starts held by both sizes, and the first band that differs in one drops that one.
    // After 1000 x 64, a band of 1000 x 40 keeps the run by its width alone, and from then on any
    // height fits.
    if (run->width != 0 && run->height != 0) {
      if (width == run->width) {
        if (height != run->height) run->height = 0;
        return 7;
      }
      if (height == run->height) {
        run->width = 0;
        return 7;
      }
    }
  }
  *run = DrvImageRun{static_cast<WORD>(kind), static_cast<WORD>(bits), width, height};
  return 6;
}
