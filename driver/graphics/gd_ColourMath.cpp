#include "driver/graphics/gd_ColourMath.h"

#include <algorithm>

namespace {

INT clamp100(INT v) { return std::clamp(v, -100, 100); }
LONG fixed(double v) { return static_cast<LONG>(v * 65536.0); }
BYTE toByte(LONG v) { return static_cast<BYTE>(v < 1 ? 0 : v > 255 ? 255 : v); }

}  // namespace

INT clr_BuildAdjustMatrix(ClrMatrix* m, INT brightness, INT saturation, INT contrast) {
  if (m == nullptr) return -1;
  brightness = clamp100(brightness), saturation = clamp100(saturation), contrast = clamp100(contrast);
  const double s = saturation >= 0 ? 1 + saturation / 100.0 : 1 + saturation / 200.0;
  const double k = 1 + 0.003 * contrast;
  // Contrast turns around white.
  const double off = 0.5 * brightness + (1 - k) * 255;
  const double rows[3][3] = {{0.7 * s + 0.3 * k, 0.59 * (k - s), 0.11 * (k - s)},
                             {0.3 * (k - s), 0.41 * s + 0.59 * k, 0.11 * (k - s)},
                             {0.3 * (k - s), 0.59 * (k - s), 0.89 * s + 0.11 * k}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m->c[i][j] = fixed(rows[i][j]);
    m->offset[i] = fixed(off);
  }
  return 0;
}

void clr_ApplyAdjustMatrix(const ClrMatrix* m, const BYTE* src, BYTE* dst, LONG count) {
  for (LONG i = 0; i < count; ++i) {
    const BYTE* p = src + 3 * i;
    // Rows and columns are R, G, B; the pixel's red is its third byte.
    const LONGLONG v[3] = {p[2] * 257LL, p[1] * 257LL, p[0] * 257LL};
    BYTE out[3];
    for (int ch = 0; ch < 3; ++ch) {
      if (m == nullptr) {
        out[ch] = p[2 - ch];
        continue;
      }
      const LONGLONG sum = (m->c[ch][0] / 4) * v[0] + (m->c[ch][1] / 4) * v[1] + (m->c[ch][2] / 4) * v[2];
      out[ch] = toByte(static_cast<LONG>((sum >> 22) + m->offset[ch] / 65536));
    }
    dst[3 * i] = out[2], dst[3 * i + 1] = out[1], dst[3 * i + 2] = out[0];
  }
}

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
    const LONG v = g->offset / 65536 + static_cast<LONG>((src[i] * 257LL * (g->factor / 4)) >> 22);
    dst[i] = static_cast<BYTE>(v <= 0 ? 0 : std::min<LONG>(v, 255));
  }
}

void clr_RgbToGray(const BYTE* src, BYTE* dst, LONG width, LONG height) {
  const LONG n = width * height;
  for (LONG i = 0; i < n; ++i) {
    const BYTE* p = src + 3 * i;
    dst[i] = p[0] == p[1] && p[1] == p[2] ? p[0] : static_cast<BYTE>(((p[0] + p[2]) * 85 + p[1] * 86) >> 8);
  }
}

void clr_InvertGray(const BYTE* src, BYTE* dst, LONG width, LONG height) {
  for (LONG i = 0; i < width * height; ++i) dst[i] = static_cast<BYTE>(255 - src[i]);
}

void clr_NonWhiteToBlack(const BYTE* src, BYTE* dst, LONG width, LONG height) {
  for (LONG i = 0; i < width * height; ++i) {
    const BYTE* p = src + 3 * i;
    const BYTE v = p[0] == 255 && p[1] == 255 && p[2] == 255 ? 255 : 0;
    dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = v;
  }
}

BOOL clr_IsNearGray(INT r, INT g, INT b) {
  if (r == g && g == b) return TRUE;
  const float mean = static_cast<float>(r + g + b) / 3;
  const INT quartile = (static_cast<INT>(mean) >> 6) & 3;
  const float tolerance = quartile == 3 ? 2.0f : 5.0f;
  return std::min({r, g, b}) >= mean - tolerance && std::max({r, g, b}) <= mean + tolerance;
}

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
  for (LONG i = 0; i < count && allGray; ++i) allGray = gray(i);
  if (allGray) return same;
  // Only the entries the pixels use count.
  const LONG row = (width * depth + 7) / 8;
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) {
      const LONG bit = x * depth;
      const BYTE byte = indexes[y * row + bit / 8];
      const LONG index = (byte >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
      if (index >= count || !gray(index)) return 1;
    }
  return same;
}

INT cu_Init(DrvColorUsage* set, DWORD active, WORD maximum, DWORD whiteMode) {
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
  ++set->count;
  if (set->count > set->maximum)
    set->active = 0;
  else
    set->slots[set->count] = colour;
  return 0;
}

void cu_PageCode(const DrvColorUsage* set, BYTE code, BYTE* out) {
  *out = code == 2 && set->active ? static_cast<BYTE>(2 + 16 * set->count) : code;
}

INT iq_CheckRun(DrvImageRun* run, DWORD width, DWORD height, INT bits, INT ropKind, DWORD rop, INT kind) {
  if (run == nullptr) return -1;
  if ((bits != 16 && bits != 24 && bits != 32) || ropKind != 2 || rop != 0xCC) {
    *run = DrvImageRun{};
    return 8;
  }
  if (run->kind == kind && run->bits == bits) {
    if (run->width == 0 && run->height != 0 && height == run->height) return 7;
    if (run->height == 0 && run->width != 0 && width == run->width) return 7;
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
