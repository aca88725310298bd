/*
 * Builds colour transforms from a white point and gamma or from an ICC profile, and runs 24-bit
 * pixels through them. A transform has a 16-bit curve for each channel, followed by either a
 * matrix or a grid of precomputed colours; both lead to linear sRGB, which one shared table
 * encodes to bytes. The builders mark the transform unusable first and set its mode last, so after
 * a failure clr_ApplyTransform just copies pixels. The grid is owned by the transform and freed by
 * clr_ReleaseTransform. As the builders free an old grid too, a transform must be zeroed before
 * its first use.
 */
#include "driver/graphics/gd_ColourTransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/winfile.h"
#include "platform/winhandle.h"

namespace {

// ---- Tables -----------------------------------------------------------------------------

constexpr double kRgbToXyz5000[3][3] = {{0.4333, 0.3961, 0.1349}, {0.2178, 0.7125, 0.0697}, {0.0147, 0.0911, 0.7236}};
constexpr double kRgbToXyz6500[3][3] = {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
constexpr double kRgbToXyz9300[3][3] = {{0.3918, 0.3208, 0.2368}, {0.2074, 0.7177, 0.0749}, {0.0249, 0.1534, 1.2275}};
constexpr double kXyzToSrgb[3][3] = {{3.241, -1.5374, -0.4986}, {-0.9692, 1.876, 0.0416}, {0.0556, -0.204, 1.057}};
// Chromaticities x, y, z of three primaries, one a column.
constexpr double kConePrimaries[3][3] = {{0.7465, -5.9428, 0.1748}, {0.2535, 6.914, 0.0044}, {0.0, 0.0288, 0.8208}};
// Chromaticities that add up to 1, unlike kD50 below, which holds X, Y, Z with Y at 1.
constexpr double kD65[3] = {0.3127, 0.3290, 0.3583};
constexpr double kD50[3] = {0.9642, 1.0, 0.8249};

// Maps linear light in 12 bits to an sRGB byte, so that no power is computed per pixel. Entry 10
// lies on the straight part of the curve: 12.92 * 10 / 4095 * 255 rounds to 8.
struct SrgbTable {
  BYTE v[4096];
  SrgbTable() {
    for (int i = 0; i < 4096; ++i) {
      const double x = i / 4095.0;
      const double e = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
      v[i] = static_cast<BYTE>(std::lround(std::clamp(e, 0.0, 1.0) * 255));
    }
  }
};
// Built on the first call and shared from then on.
const SrgbTable& srgb() {
  static const SrgbTable t;
  return t;
}

// The product is formed in a local array, so out may be one of the factors, as clr_AdaptToD65 and
// readProfile use it.
void multiply(const double a[3][3], const double b[3][3], double out[3][3]) {
  double r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  std::memcpy(out, r, sizeof r);
}

// Gives 16.16 form and cuts toward zero. The value must fit, which usable checks for matrices that
// come from profiles.
LONG fixed(double v) { return static_cast<LONG>(v * 65536.0); }

void storeMatrix(ClrTransform* t, const double m[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t->matrix[i][j] = fixed(m[i][j]);
}

// The curves and the matrix keep their old contents; the mode is what keeps them from being used.
void makeUnusable(ClrTransform* t) {
  delete[] t->grid;
  t->grid = nullptr;
  t->nearWhite = FALSE;
  t->mode = CLR_MODE_UNUSABLE;
}

// Tetrahedral interpolation in a unit cube: corner values c[r << 2 | g << 1 | b]
// and fractions of `one`; the result is scaled by `one`.
template <typename V, typename F>
auto tetra(const V c[8], F fr, F fg, F fb, F one) {
  // Walks from corner 0 to corner 7 along the axis with the largest fraction first, so four
  // corners count and their weights add up to one. Fractions 0.5, 0.25 and 0 give 0.5 of c[0],
  // 0.25 of c[4] and 0.25 of c[6]. With equal fractions just c[0] and c[7] remain, so grays depend
  // on the gray diagonal alone.
  if (fr >= fg) {
    if (fg >= fb) return c[0] * (one - fr) + c[4] * (fr - fg) + c[6] * (fg - fb) + c[7] * fb;
    if (fr >= fb) return c[0] * (one - fr) + c[4] * (fr - fb) + c[5] * (fb - fg) + c[7] * fg;
    return c[0] * (one - fb) + c[1] * (fb - fr) + c[5] * (fr - fg) + c[7] * fg;
  }
  if (fr >= fb) return c[0] * (one - fg) + c[2] * (fg - fr) + c[6] * (fr - fb) + c[7] * fb;
  if (fg >= fb) return c[0] * (one - fg) + c[2] * (fg - fb) + c[3] * (fb - fr) + c[7] * fr;
  return c[0] * (one - fb) + c[1] * (fb - fg) + c[3] * (fg - fr) + c[7] * fr;
}

// ---- Profile file --------------------------------------------------------------------

DWORD be32(const BYTE* p) { return DWORD{p[0]} << 24 | DWORD{p[1]} << 16 | DWORD{p[2]} << 8 | p[3]; }
WORD be16(const BYTE* p) { return static_cast<WORD>(p[0] << 8 | p[1]); }
// A signed 16.16 number: 0x00010000 is 1.0 and 0xFFFF8000 is -0.5.
double s15(const BYTE* p) { return static_cast<LONG>(be32(p)) / 65536.0; }
bool is(const BYTE* p, const char* sig) { return std::memcmp(p, sig, 4) == 0; }

// Closes the file on every way out through the destructor. close is there for the caller that
// wants to know whether closing worked; it resets the handle so that the destructor does not close
// it again.
struct File {
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD size = 0;
  explicit File(LPCSTR path) {
    h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) size = GetFileSize(h, nullptr);
  }
  bool open() const { return h != INVALID_HANDLE_VALUE; }
  // false when the bytes are not all there.
  bool read(DWORD offset, DWORD n, BYTE* out) const {
    // Compares by subtraction because offset + n could wrap around.
    if (offset > size || n > size - offset) return false;
    if (SetFilePointer(h, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != offset) return false;
    DWORD got = 0;
    return ReadFile(h, out, n, &got, nullptr) && got == n;
  }
  bool close() {
    const bool ok = CloseHandle(h) != FALSE;
    h = INVALID_HANDLE_VALUE;
    return ok;
  }
  ~File() {
    if (open()) CloseHandle(h);
  }
};

// The order matters: readProfile reaches the curves as RTRC + ch and the colorants as RXYZ + k,
// where k = 3 is the white point. kTagNames follows the same order.
enum Tag { A2B0, RTRC, GTRC, BTRC, RXYZ, GXYZ, BXYZ, WTPT, TAGS };
constexpr const char* kTagNames[TAGS] = {"A2B0", "rTRC", "gTRC", "bTRC", "rXYZ", "gXYZ", "bXYZ", "wtpt"};

// A lut8 or lut16 table of three inputs and three outputs, widened to 16 bits.
struct Lut {
  DWORD points = 0;
  std::vector<WORD> in[3], out[3], grid;  // grid: points^3 x 3
};

// Resamples n 16-bit values to `size` entries by linear interpolation.
void resample(const std::vector<WORD>& v, WORD* out, int size) {
  // v must not be empty and size must be at least 2. Two entries 0 and 65535 stretched to 256 give
  // 65535 * 51 / 255 = 13107 at entry 51.
  const size_t n = v.size();
  for (int i = 0; i < size; ++i) {
    const double pos = static_cast<double>(i) * static_cast<double>(n - 1) / (size - 1);
    const size_t k = std::min(static_cast<size_t>(pos), n - 1);
    const double f = pos - static_cast<double>(k);
    const double a = v[k], b = k + 1 < n ? v[k + 1] : v[k];
    out[i] = static_cast<WORD>(std::lround(a + (b - a) * f));
  }
}

// 0 read, 1 not a usable table, -3 cut off.
INT parseLut(const std::vector<BYTE>& d, Lut* lut) {
  if (d.size() < 52) return -3;
  const bool eight = is(d.data(), "mft1");
  if (!eight && !is(d.data(), "mft2")) return 1;
  // A grid needs two points a side, since sampleLut takes the cell that starts at points - 2 or
  // below.
  if (d[8] != 3 || d[9] != 3 || d[10] < 2) return 1;
  const DWORD g = d[10];
  // The 8-bit form has fixed tables of 256 entries; the 16-bit form carries its counts in the four
  // bytes after the common 48.
  const DWORD inN = eight ? 256 : be16(&d[48]), outN = eight ? 256 : be16(&d[50]);
  if (inN < 2 || outN < 2) return 1;
  const size_t width = eight ? 1 : 2;
  size_t at = eight ? 48 : 52;
  const size_t gridValues = static_cast<size_t>(g) * g * g * 3;
  const size_t need = at + width * (3 * inN + gridValues + 3 * outN);
  // Checked before the tables are resized, so they never grow beyond what the data really holds.
  if (d.size() < need) return -3;
  // Reads relative to at, which must move on after each table. An 8-bit 255 becomes 65280, not
  // 65535; that is the value labToXyz takes as L = 100.
  auto value = [&](size_t i) { return eight ? static_cast<WORD>(d[at + i] << 8) : be16(&d[at + 2 * i]); };
  for (auto& table : lut->in) {
    table.resize(inN);
    for (DWORD i = 0; i < inN; ++i) table[i] = value(i);
    at += width * inN;
  }
  lut->grid.resize(gridValues);
  for (size_t i = 0; i < gridValues; ++i) lut->grid[i] = value(i);
  at += width * gridValues;
  for (auto& table : lut->out) {
    table.resize(outN);
    for (DWORD i = 0; i < outN; ++i) table[i] = value(i);
    at += width * outN;
  }
  lut->points = g;
  return 0;
}

// The profile grid sampled at (r, g, b) in 0..1, 16-bit results.
void sampleLut(const Lut& lut, const double at[3], double out[3]) {
  const DWORD n = lut.points;
  DWORD i[3];
  double f[3];
  for (int k = 0; k < 3; ++k) {
    const double p = at[k] * (n - 1);
    // Keeps the upper corner inside the grid. With 33 points the position 1.0 falls in cell 31
    // with fraction 1, not in a cell 32 that has no far side.
    i[k] = std::min(static_cast<DWORD>(p), n - 2);
    f[k] = p - i[k];
  }
  for (int ch = 0; ch < 3; ++ch) {
    double c[8];
    for (int corner = 0; corner < 8; ++corner) {
      // The bits of corner are red, green, blue from high to low, as tetra expects. In the grid
      // blue runs fastest.
      const DWORD r = i[0] + (corner >> 2 & 1), g = i[1] + (corner >> 1 & 1), b = i[2] + (corner & 1);
      c[corner] = lut.grid[((static_cast<size_t>(r) * n + g) * n + b) * 3 + ch];
    }
    out[ch] = tetra(c, f[0], f[1], f[2], 1.0);
  }
}

void labToXyz(const double v[3], double xyz[3]) {
  // Takes the 16-bit Lab encoding in which 65280 is L = 100 and 32768 is a or b = 0.
  const double L = v[0] / 652.8, a = v[1] / 256 - 128, b = v[2] / 256 - 128;
  const bool bright = L >= 8;
  // Below L = 8 the cube root gives way to a straight line. Both meet at about 0.2069, the limit
  // that cube uses on the way back.
  const double uy = bright ? (L + 16) / 116 : 7.787 * L / 903.29 + 16.0 / 116;
  const double ux = uy + a / 500, uz = uy - b / 200;
  auto cube = [](double u) { return u > 0.206893 ? u * u * u : (u - 16.0 / 116) / 7.787; };
  xyz[0] = cube(ux) * kD50[0];
  xyz[1] = (bright ? uy * uy * uy : L / 903.29) * kD50[1];
  xyz[2] = cube(uz) * kD50[2];
}

// A matrix the transform can work with: every entry a number that fits its
// 16.16 form. A white point of zeros or of extreme values gives none.
bool usable(const double m[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (!(std::fabs(m[i][j]) < 32767.0)) return false;
  return true;
}

// Evaluates the whole profile once per grid point, so a pixel later needs just a curve lookup and
// one interpolation. Returns -7 for an unusable white point and -8 without memory.
INT buildGrid(ClrTransform* t, const Lut& lut, bool lab, const double white[3]) {
  double adapt[3][3];
  clr_AdaptToD65(white, adapt);
  if (!usable(adapt) || !std::isfinite(white[0]) || !std::isfinite(white[1]) || !std::isfinite(white[2])) return -7;
  WORD* grid = new (std::nothrow) WORD[CLR_GRID_POINTS * CLR_GRID_POINTS * CLR_GRID_POINTS * 3];
  std::vector<WORD> outCurve[3];
  for (auto& c : outCurve) c.resize(4096);
  if (grid == nullptr) return -8;
  for (int ch = 0; ch < 3; ++ch) {
    // The input curves are not part of the grid: they go to t->curve with one entry for each byte
    // value. The output curves are worked into the grid points here and then dropped.
    resample(lut.in[ch], t->curve[ch], 256);
    resample(lut.out[ch], outCurve[ch].data(), 4096);
  }
  for (int r = 0; r < CLR_GRID_POINTS; ++r)
    for (int g = 0; g < CLR_GRID_POINTS; ++g)
      for (int b = 0; b < CLR_GRID_POINTS; ++b) {
        // Grid points lie at sixteenths, from 0 to 16. This fits clr_ApplyTransform, which takes
        // the cell from the top four bits of a curve value.
        const double at[3] = {r / 16.0, g / 16.0, b / 16.0};
        double s[3], pcs[3], xyz[3];
        sampleLut(lut, at, s);
        for (int ch = 0; ch < 3; ++ch) {
          // Dividing by 16 brings 16 bits to the 4096 entries of the output curve: 65535 gives
          // 4095.
          const LONG i = std::clamp<LONG>(std::lround(s[ch]) / 16, 0, 4095);
          pcs[ch] = outCurve[ch][static_cast<size_t>(i)];
        }
        if (lab) {
          labToXyz(pcs, xyz);
        } else {
          // In the 16-bit XYZ encoding 32768 stands for 1.0.
          for (int ch = 0; ch < 3; ++ch) xyz[ch] = pcs[ch] / 32768;
        }
        // The profile's colours are relative to D50; this scales them to the profile's own white,
        // which adapt then carries to D65. Y needs no division because kD50[1] is 1.
        xyz[0] *= white[0] / kD50[0];
        xyz[1] *= white[1];
        xyz[2] *= white[2] / kD50[2];
        WORD* p = grid + ((r * CLR_GRID_POINTS + g) * CLR_GRID_POINTS + b) * 3;
        for (int ch = 0; ch < 3; ++ch) {
          const double v = (adapt[ch][0] * xyz[0] + adapt[ch][1] * xyz[1] + adapt[ch][2] * xyz[2]) * 65535;
          // The negated test sends NaN to 0 along with negative values, before the cast to WORD.
          p[ch] = !(v >= 1) ? 0 : static_cast<WORD>(std::min(v, 65535.0));
        }
      }
  t->grid = grid;
  t->mode = CLR_MODE_GRID;
  return 0;
}

// 0 read, 1 not of this type, -3 cut off.
INT parseCurve(const std::vector<BYTE>& d, WORD out[256]) {
  if (d.size() < 12) return -3;
  if (!is(d.data(), "curv")) return 1;
  const DWORD n = be32(&d[8]);
  // The count is checked by division, so a huge n cannot overflow and slip past.
  if (n > (d.size() - 12) / 2) return -3;
  std::vector<WORD> v(n);
  for (DWORD i = 0; i < n; ++i) v[i] = be16(&d[12 + 2 * i]);
  clr_CurveFromTrc(v.data(), n, out);
  return 0;
}

INT parseXyz(const std::vector<BYTE>& d, double out[3]) {
  if (d.size() < 20) return -3;
  if (!is(d.data(), "XYZ ")) return 1;
  for (int i = 0; i < 3; ++i) out[i] = s15(&d[8 + 4 * i]);
  return 0;
}

// Scanner profiles may use a table or curves with a matrix; monitor profiles use the matrix form
// with XYZ. Returns -2 when the file is not open, -3 when data is cut off, -5 without the profile
// signature, -6 for a colour space or class not handled, -7 when nothing usable is found and -8
// without memory.
INT readProfile(ClrTransform* t, File& f) {
  if (!f.open()) return -2;
  BYTE h[132];
  // The 128-byte header and the tag count behind it. Success also proves that the file has 132
  // bytes, so the subtraction below cannot wrap.
  if (!f.read(0, sizeof h, h)) return -3;
  if (!is(h + 36, "acsp")) return -5;
  if (!is(h + 16, "RGB ")) return -6;
  const bool lab = is(h + 20, "Lab ");
  if (!lab && !is(h + 20, "XYZ ")) return -7;
  const bool scanner = is(h + 12, "scnr");
  if (!scanner && !(is(h + 12, "mntr") && !lab)) return -6;
  const DWORD count = be32(h + 128);
  // This limit also keeps count * 12 from overflowing further down.
  if (count > (f.size - 132) / 12) return -3;
  std::vector<BYTE> table;
  try {
    table.resize(static_cast<size_t>(count) * 12);
  } catch (const std::bad_alloc&) {
    return -8;
  }
  if (count != 0 && !f.read(132, count * 12, table.data())) return -3;
  std::vector<BYTE> data[TAGS];
  bool have[TAGS] = {};
  for (DWORD i = 0; i < count; ++i) {
    const BYTE* e = &table[12 * i];
    for (int k = 0; k < TAGS; ++k) {
      // The first tag of a name wins; repeats and tags not listed are skipped without reading
      // their data.
      if (have[k] || !is(e, kTagNames[k])) continue;
      const DWORD offset = be32(e + 4), size = be32(e + 8);
      // A tag's claimed size is only believed once the file holds it.
      if (offset > f.size || size > f.size - offset) return -3;
      try {
        data[k].resize(size);
      } catch (const std::bad_alloc&) {
        return -8;
      }
      if (!f.read(offset, size, data[k].data())) return -3;
      have[k] = true;
    }
  }
  WORD curves[3][256];
  double xyz[4][3];
  bool curvesRead = have[RTRC] && have[GTRC] && have[BTRC];
  for (int ch = 0; ch < 3 && curvesRead; ++ch) {
    const INT r = parseCurve(data[RTRC + ch], curves[ch]);
    if (r < 0) return r;
    // A curve of another type just rules out the matrix form, while a cut-off one ends the
    // reading.
    curvesRead = r == 0;
  }
  for (int k = 0; k < 4; ++k) {
    if (!have[RXYZ + k]) continue;
    const INT r = parseXyz(data[RXYZ + k], xyz[k]);
    if (r < 0) return r;
    have[RXYZ + k] = r == 0;
  }
  const bool xyzRead = have[RXYZ] && have[GXYZ] && have[BXYZ] && have[WTPT];
  const double* white = xyz[3];
  // The table is preferred when a scanner profile has one. If its type or shape does not fit,
  // parseLut gives 1 and the curves and matrix below get their turn.
  if (scanner && have[A2B0] && have[WTPT]) {
    Lut lut;
    const INT r = parseLut(data[A2B0], &lut);
    if (r < 0) return r;
    if (r == 0) return buildGrid(t, lut, lab, white);
  }
  if (curvesRead && xyzRead) {
    double m[3][3];
    for (int row = 0; row < 3; ++row) {
      const double sum = xyz[0][row] + xyz[1][row] + xyz[2][row];
      // Scales each row so that full red, green and blue add up to the white point. Colorant
      // values 0.4, 0.3 and 0.1 with a white of 0.96 are multiplied by 0.96 / 0.8 = 1.2 and become
      // 0.48, 0.36 and 0.12.
      for (int col = 0; col < 3; ++col) m[row][col] = sum != 0 ? xyz[col][row] * white[row] / sum : 0;
    }
    double adapt[3][3];
    clr_AdaptToD65(white, adapt);
    multiply(adapt, m, m);
    // Tested after the multiplication, so NaN from the white point and products too large for
    // 16.16 form are both caught.
    if (!usable(m)) return -7;
    storeMatrix(t, m);
    std::memcpy(t->curve, curves, sizeof curves);
    t->nearWhite = FALSE;
    t->mode = CLR_MODE_MATRIX;
    return 0;
  }
  return -7;
}

}  // namespace

BYTE clr_SrgbEncode(INT i) { return srgb().v[std::clamp(i, 0, 4095)]; }

// gamma is given times ten. 10 keeps the curve exactly linear; 22 takes i = 128 to about 14386 of
// 65535.
WORD clr_GammaEntry(INT gamma, INT i) {
  if (gamma == 10) return static_cast<WORD>(257 * i);
  return static_cast<WORD>(std::lround(65535 * std::pow(i / 255.0, gamma / 10.0)));
}

// The length of the curve decides its meaning: none is linear, one value is a gamma in 8.8 form
// (384 is 1.5), 256 are taken as they are, and other lengths are interpolated.
void clr_CurveFromTrc(const WORD* v, DWORD n, WORD out[256]) {
  for (int i = 0; i < 256; ++i) {
    if (n == 0) {
      out[i] = static_cast<WORD>(257 * i);
    } else if (n == 1) {
      const double g = v[0] / 256.0;
      out[i] = static_cast<WORD>(65535 * std::clamp(std::pow(i / 255.0, g), 0.0, 1.0));
    } else if (n == 256) {
      out[i] = v[i];
    } else if (i == 0 || i == 255) {
      out[i] = i == 0 ? v[0] : v[n - 1];
    } else {
      const double pos = i * (n - 1) / 255.0;
      const DWORD k = static_cast<DWORD>(pos);
      const double f = pos - k;
      out[i] = static_cast<WORD>(v[k] + (v[k + 1] - v[k]) * f);
    }
  }
}

// Uses cofactors with indexes taken modulo 3, which brings the signs along without a separate
// factor. A determinant of 0 returns false and leaves out untouched.
bool clr_Invert3x3(const double m[3][3], double out[3][3]) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (det == 0) return false;
  double r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
      r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
    }
  std::memcpy(out, r, sizeof r);
  return true;
}

// Gives the matrix from XYZ under the given white to linear sRGB. Each row of the cone matrix is
// scaled by the ratio of the D65 response to that of the given white, both at equal luminance. For
// a white equal to D65 the scales are 1 and kXyzToSrgb remains. A white that adds up to 0 gives no
// numbers, so callers test the result with usable.
void clr_AdaptToD65(const double white[3], double out[3][3]) {
  double a[3][3];
  clr_Invert3x3(kConePrimaries, a);
  const double sum = white[0] + white[1] + white[2];
  const double w[3] = {white[0] / sum, white[1] / sum, 1 - white[0] / sum - white[1] / sum};
  for (int i = 0; i < 3; ++i) {
    const double to = a[i][0] * kD65[0] + a[i][1] * kD65[1] + a[i][2] * kD65[2];
    const double from = a[i][0] * w[0] + a[i][1] * w[1] + a[i][2] * w[2];
    const double s = to / from * (w[1] / kD65[1]);
    for (int j = 0; j < 3; ++j) a[i][j] *= s;
  }
  multiply(kConePrimaries, a, a);
  multiply(kXyzToSrgb, a, out);
}

// Returns -1 and leaves the transform unusable for a white point or gamma outside the listed ones.
INT clr_BuildWhitePoint(ClrTransform* t, INT whitePoint, INT gamma) {
  if (t == nullptr) return -1;
  makeUnusable(t);
  const double(*toXyz)[3] = whitePoint == 5000   ? kRgbToXyz5000
                            : whitePoint == 6500 ? kRgbToXyz6500
                            : whitePoint == 9300 ? kRgbToXyz9300
                                                 : nullptr;
  if (toXyz == nullptr || (gamma != 10 && gamma != 14 && gamma != 18 && gamma != 22 && gamma != 26)) return -1;
  double m[3][3];
  multiply(kXyzToSrgb, toXyz, m);
  storeMatrix(t, m);
  for (int ch = 0; ch < 3; ++ch)
    for (int i = 0; i < 256; ++i) t->curve[ch][i] = clr_GammaEntry(gamma, i);
  // At 5000 and 9300 the matrix tints white itself, so the brightest colours get a path of their
  // own.
  t->nearWhite = whitePoint != 6500;
  // The corners of the cell from 0xEFFF to 0xFFFF, with red in the high bit as in tetra. Seven
  // hold what the matrix gives; the eighth is set to full white, so colours in this cell run from
  // the tint to paper white.
  for (int c = 0; c < 8; ++c) {
    const LONGLONG k[3] = {c & 4 ? 0xFFFF : 0xEFFF, c & 2 ? 0xFFFF : 0xEFFF, c & 1 ? 0xFFFF : 0xEFFF};
    for (int ch = 0; ch < 3; ++ch)
      t->corner[c][ch] = c == 7 ? 0xFFFF
                                : static_cast<LONG>((t->matrix[ch][0] * k[0] + t->matrix[ch][1] * k[1] +
                                                     t->matrix[ch][2] * k[2]) >> 16);
  }
  t->mode = CLR_MODE_MATRIX;
  return 0;
}

INT clr_ReadIccProfile(ClrTransform* t, LPCSTR path) {
  if (t == nullptr) return -1;
  makeUnusable(t);
  if (path == nullptr) return -2;
  File f(path);
  INT r = readProfile(t, f);
  // A file that was read but could not be closed counts as failed, and the line below then frees
  // the grid again.
  if (f.open() && !f.close() && r == 0) r = -4;
  if (r != 0) makeUnusable(t);
  return r;
}

void clr_ReleaseTransform(ClrTransform* t) {
  if (t != nullptr) makeUnusable(t);
}

// src and dst may be the same buffer, because a pixel is read in full before it is written. An
// unusable transform copies the pixels unchanged.
void clr_ApplyTransform(const ClrTransform* t, const BYTE* src, BYTE* dst, LONG count) {
  if (t == nullptr || t->mode == CLR_MODE_UNUSABLE || (t->mode == CLR_MODE_GRID && t->grid == nullptr)) {
    if (src != dst) std::memmove(dst, src, static_cast<size_t>(count) * 3);
    return;
  }
  const SrgbTable& enc = srgb();
  for (LONG i = 0; i < count; ++i) {
    const BYTE* p = src + 3 * i;
    // Pixels are B, G, R while curves, matrix and grid count from red, hence the reversed indexes
    // here and in the writes below.
    const LONG k[3] = {t->curve[0][p[2]], t->curve[1][p[1]], t->curve[2][p[0]]};
    LONGLONG out[3];
    if (t->mode == CLR_MODE_MATRIX && !(t->nearWhite && k[0] > 0xEFFF && k[1] > 0xEFFF && k[2] > 0xEFFF)) {
      // The matrix loses two fraction bits, and the shift by 18 leaves 12 bits: a coefficient of
      // 1.0 gives 16384 * 65535 >> 18 = 4095.
      for (int ch = 0; ch < 3; ++ch)
        out[ch] = ((t->matrix[ch][0] / 4) * static_cast<LONGLONG>(k[0]) +
                   (t->matrix[ch][1] / 4) * static_cast<LONGLONG>(k[1]) +
                   (t->matrix[ch][2] / 4) * static_cast<LONGLONG>(k[2])) >> 18;
    } else {
      // The low 12 bits are the place within a cell. Near white starts at 0xF000, so the same
      // fraction serves the corner cell and the grid.
      const LONGLONG f[3] = {k[0] & 0xFFF, k[1] & 0xFFF, k[2] & 0xFFF};
      for (int ch = 0; ch < 3; ++ch) {
        LONGLONG c[8];
        if (t->mode == CLR_MODE_MATRIX) {
          for (int n = 0; n < 8; ++n) c[n] = t->corner[n][ch];
        } else {
          const LONG at[3] = {k[0] >> 12, k[1] >> 12, k[2] >> 12};
          for (int n = 0; n < 8; ++n) {
            const LONG r = at[0] + (n >> 2 & 1), g = at[1] + (n >> 1 & 1), b = at[2] + (n & 1);
            c[n] = t->grid[((r * CLR_GRID_POINTS + g) * CLR_GRID_POINTS + b) * 3 + ch];
          }
        }
        // Fractions of 4096 add 12 bits to the 16-bit corners, and the shift by 16 brings the sum
        // to the same 12 bits as the matrix path.
        out[ch] = tetra(c, f[0], f[1], f[2], LONGLONG{4096}) >> 16;
      }
    }
    BYTE* q = dst + 3 * i;
    // The clamp is needed because a saturated colour can leave the sRGB range and give a negative
    // or too large matrix result.
    q[2] = enc.v[std::clamp<LONGLONG>(out[0], 0, 4095)];
    q[1] = enc.v[std::clamp<LONGLONG>(out[1], 0, 4095)];
    q[0] = enc.v[std::clamp<LONGLONG>(out[2], 0, 4095)];
  }
}
