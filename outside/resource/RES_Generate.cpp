#include "RES_Generate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

uint8_t ClampByte(long v) { return static_cast<uint8_t>(std::clamp(v, 0L, 255L)); }

uint8_t GammaValue(int value, uint16_t gammaPercent) {
  const double x = static_cast<double>(value) / 255.0;
  return ClampByte(std::lround(255.0 * std::pow(x, gammaPercent / 100.0)));
}

// Threshold of the pixel with rank k of n: 1..255, so value 0 sets no bit
// and value 255 sets every bit.
uint8_t RankThreshold(std::size_t k, std::size_t n) { return static_cast<uint8_t>(1 + k * 255 / n); }

// Ordered-dither index of (x, y) in a 2^bits square: bit-reversed
// interleave of (x xor y, y).
uint32_t BayerIndex(uint32_t x, uint32_t y, int bits) {
  uint32_t v = 0;
  for (int b = 0; b < bits; ++b) {
    const uint32_t xb = (x >> b) & 1U, yb = (y >> b) & 1U;
    const int shift = 2 * (bits - 1 - b);
    v |= ((xb ^ yb) << (shift + 1)) | (yb << shift);
  }
  return v;
}

}  // namespace

void RES_BuildSQ21(const RES_SQ21KindRow (&kinds)[RES_SQ21_KINDS], int32_t refEMode,
                   RES_SQ21Parameters* out) {
  for (int k = 0; k < RES_SQ21_KINDS; ++k) {
    RES_SQ21KindBlock& block = out->kinds[k];
    block.lineRatio = kinds[k].lineRatio;
    block.pageRatio = kinds[k].pageRatio;
    block.levelLimit = kinds[k].levelLimit;
    for (int l = 0; l < RES_SQ21_LEVELS; ++l) {
      const RES_SQ21LevelRow& in = kinds[k].levels[l];
      block.levels[l] = {in.tolerance, refEMode, in.refFlags, in.class2RefFlags, in.blockMode, in.bandRows};
    }
  }
}

void RES_GammaCurve(uint16_t gammaPercent, uint8_t (&out)[256]) {
  for (int i = 0; i < 256; ++i) out[i] = GammaValue(i, gammaPercent);
  out[0] = 0;
  out[255] = 255;
}

// Grid formula. Node (i0, i1, i2) stands for blue b, green g, red r =
// min(255, 16 i) of its axes. Ink c = 255 - r, m = 255 - g, y = 255 - b;
// gray component k0 = min(c, m, y). The chromatic part of each ink is
// scaled by the saturation (ink' = k0 + sat (ink - k0), clamped), then the
// ink gamma applies. Output bytes 0-2 are the light form of cyan, magenta,
// yellow (byte 0 on the red side, as when no grid is used, and white stays
// 255, 255, 255, 0 as the converter's white short-cut); byte 3 is black ink,
// the share of k0 above the black start. The three colour bytes keep the
// whole colour: the production colour page set carries only bytes 0-2.
// Input curves are the identity.
void RES_BuildGrid(const RES_ColourRow& row, RES_GridTable* out) {
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 256; ++i) out->inputCurves[j][i] = static_cast<uint8_t>(i);
  }
  uint8_t inkCurve[256];  // the ink gamma once per value, not once per node and ink
  for (int v = 0; v < 256; ++v) inkCurve[v] = GammaValue(v, row.inkGamma);
  auto axis = [](int i) { return std::min(255, 16 * i); };
  for (int i0 = 0; i0 < RES_GRID_POINTS; ++i0) {
    for (int i1 = 0; i1 < RES_GRID_POINTS; ++i1) {
      for (int i2 = 0; i2 < RES_GRID_POINTS; ++i2) {
        const int ink[3] = {255 - axis(i2), 255 - axis(i1), 255 - axis(i0)};  // c, m, y
        const int k0 = std::min({ink[0], ink[1], ink[2]});
        uint32_t node = 0;
        for (int j = 0; j < 3; ++j) {
          const long scaled = std::lround(k0 + row.saturation / 100.0 * (ink[j] - k0));
          const uint8_t light = static_cast<uint8_t>(255 - inkCurve[ClampByte(scaled)]);
          node |= static_cast<uint32_t>(light) << (24 - 8 * j);
        }
        long black = 0;
        if (k0 > row.blackStart) {
          black = std::lround((k0 - row.blackStart) * 255.0 / (255 - row.blackStart) * row.blackShare / 100.0);
        }
        node |= ClampByte(black);
        out->nodes[i0 * 289 + i1 * 17 + i2] = node;
      }
    }
  }
}

void RES_BuildClassTable(const RES_ColourRow& row, RES_ClassTable* out) {
  RES_GammaCurve(row.classGamma, out->map);
}

void RES_BuildCurveSet(const uint16_t (&gammaPercent)[4], RES_CurveSet* out) {
  for (int j = 0; j < 4; ++j) RES_GammaCurve(gammaPercent[j], out->curves[j]);
}

// Screen formula. Every cell pixel gets a key; pixels ranked by key (ties in
// row-major order) take thresholds 1 + rank * 255 / (W H). Clustered: the
// key is the distance from the cell centre (scaled to a circle in a
// non-square cell), so the dot grows from the centre. Dispersed: the key is
// the ordered-dither index.
void RES_BuildScreen(const RES_ScreenRow& row, uint8_t* out) {
  const std::size_t w = row.width, h = row.height, n = w * h;
  std::memset(out, 0, RES_ScreenBytes(row));
  RES_ScreenHeader header{};
  header.width = row.width;
  header.height = row.height;
  header.rowShift = row.rowShift;
  std::memcpy(out, &header, sizeof header);
  uint8_t* cell = out + sizeof header;

  int bits = 0;
  while ((std::size_t{1} << bits) < w) ++bits;
  struct Entry {
    uint64_t key;
    uint32_t index;
  };
  Entry entries[RES_SCREEN_MAX_PIXELS];
  for (uint32_t idx = 0; idx < n; ++idx) {
    const uint32_t x = idx % w, y = idx / w;
    uint64_t key;
    if (row.order == RES_ScreenOrder::Dispersed) {
      key = BayerIndex(x, y, bits);
    } else {
      const int64_t dx = 2 * int64_t{x} + 1 - int64_t(w), dy = 2 * int64_t{y} + 1 - int64_t(h);
      key = static_cast<uint64_t>(dx * dx * int64_t(h * h) + dy * dy * int64_t(w * w));
    }
    entries[idx] = {key, idx};
  }
  std::stable_sort(entries, entries + n, [](const Entry& a, const Entry& b) { return a.key < b.key; });
  for (std::size_t rank = 0; rank < n; ++rank) cell[entries[rank].index] = RankThreshold(rank, n);
}
