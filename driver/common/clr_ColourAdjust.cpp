/*
 * Turns brightness, saturation and contrast into a fixed-point matrix, runs 24-bit pixels through
 * it, and reduces such pixels to gray bytes. The build step uses doubles once, so the pixel loop
 * needs integers only. The gray conversion uses no matrix.
 */
#include "driver/common/clr_ColourAdjust.h"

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
  // Each row sums to k, so gray input stays gray at any saturation. At contrast 100 and brightness
  // 0, k is 1.3 and the offset -76.5, and white stays at 255 x 1.3 - 76.5 = 255.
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
      // The factor 257 stretches a byte to 0..65535 and the division by 4 leaves 14 fraction bits,
      // so the shift drops 14 + 8. A coefficient of 1.0 takes 255 to 16384 x 65535 >> 22 = 255.
      const LONGLONG sum = (m->c[ch][0] / 4) * v[0] + (m->c[ch][1] / 4) * v[1] + (m->c[ch][2] / 4) * v[2];
      out[ch] = toByte(static_cast<LONG>((sum >> 22) + m->offset[ch] / 65536));
    }
    // Stored only after all three channels are computed, which lets src and dst be the same
    // buffer.
    dst[3 * i] = out[2], dst[3 * i + 1] = out[1], dst[3 * i + 2] = out[0];
  }
}

void clr_RgbToGray(const BYTE* src, BYTE* dst, LONG width, LONG height) {
  const LONG n = width * height;
  for (LONG i = 0; i < n; ++i) {
    const BYTE* p = src + 3 * i;
    dst[i] = p[0] == p[1] && p[1] == p[2] ? p[0] : static_cast<BYTE>(((p[0] + p[2]) * 85 + p[1] * 86) >> 8);
  }
}
