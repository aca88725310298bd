// Measurement of the 8 x 8 block grid and ringing of block-transform
// compression, and the in-place deblocking of strongly affected images.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render/image/IMG_SmoothState.h"

namespace {

// Classify takes the mean step across the strongest of eight column phases, scales it by colour
// statistics, corrects it by counts of zigzag patterns and compares the result with two limits.
// Deblock then moves a window of four luma rows down the image; overlapping 2 x 2 blocks add their
// estimates to two accumulator rows, so an inner pixel becomes the mean of four. Loading a row
// replaces two of its colour bytes with colour differences that storing turns back, so each row
// must be loaded once and stored once, in that order.
inline int32_t sample(const uint8_t* pixels, int32_t rowBytes, int32_t channels, int32_t x, int32_t y) {
    return pixels[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * channels + (channels == 3 ? 1 : 0)];
}

// The six pairs together mean that the largest and smallest value differ by at most 15: 100, 105,
// 110, 115 is flat, while 100, 105, 110, 116 is not.
inline bool flat(int32_t a, int32_t b, int32_t c, int32_t d) {
    return std::abs(a - b) < 16 && std::abs(a - c) < 16 && std::abs(a - d) < 16 && std::abs(b - c) < 16 &&
           std::abs(b - d) < 16 && std::abs(c - d) < 16;
}

inline bool greenPeak(const uint8_t* p) { return p[1] > p[0] + 10 && p[1] > p[2] + 10; }

// Compares steps between neighbours with steps two apart. Alternating values give a positive
// result, ramps and single edges a negative one: with both rows 0, 10, 0, 10 it is 60, with both
// rows 0, 10, 20, 30 it is 60 - 120 = -60.
int32_t zigzag(const int32_t a[4], const int32_t b[4]) {
    return (std::abs(a[0] - a[1]) + std::abs(a[1] - a[2]) + std::abs(a[2] - a[3])) +
           (std::abs(b[0] - b[1]) + std::abs(b[1] - b[2]) + std::abs(b[2] - b[3])) -
           3 * (std::abs(a[0] - a[2]) + std::abs(a[1] - a[3])) / 2 -
           3 * (std::abs(b[0] - b[2]) + std::abs(b[1] - b[3])) / 2;
}

}  // namespace

// large is only ever set to 1, never cleared, and strength is written only when the measurement
// runs to its end, so the caller must initialise both.
IMG_SmoothClass IMG_Smooth_Classify(const uint8_t* pixels, int32_t step, int32_t width, int32_t height,
                                    double low, double high, double largeLimit, uint8_t* parameterSet,
                                    uint8_t* large, float* strength, int32_t channels) {
    const int64_t area = static_cast<int64_t>(width) * height;
    // From 1280 x 960 pixels upwards nothing is measured.
    if (area >= 1228800) {
        *parameterSet = 1;
        return IMG_SMOOTH_WEAK;
    }
    const bool rgb = channels == 3;
    const int32_t rowBytes = step * channels;
    auto v = [&](int32_t x, int32_t y) { return sample(pixels, rowBytes, channels, x, y); };

    // Block-grid pass.
    int64_t phaseSum[8] = {}, phaseCount[8] = {};
    int32_t previous[8] = {};
    bool seen[8] = {};
    double total = 0, flatSamples = 0, n = 0, i = 1, sum2 = 0;
    for (int32_t y = 1; y < height; y += 4) {
        for (int32_t p = 0; p < 8; ++p) {
            // x stays at 4 or more and well short of the right edge, so the reads from x - 2 to x
            // + 1, and the colour test two pixels to the left, remain inside the row.
            for (int32_t x = p + 4; x <= width - 13; x += 8) {
                const int32_t a = v(x - 2, y), b = v(x - 1, y), c = v(x, y), d = v(x + 1, y);
                if (flat(a, b, c, d)) {
                    // The step at the phase column counts only as far as it exceeds its
                    // neighbours. 100, 100, 108, 108 adds 8, while the even ramp 100, 104, 108,
                    // 112 adds 4 - 4 = 0.
                    phaseSum[p] += std::abs(b - c) - (std::abs(a - b) + std::abs(c - d)) / 2;
                    ++phaseCount[p];
                    if (rgb) {
                        // The first flat sample of a phase has no predecessor and adds no
                        // difference, though it is still counted in flatSamples.
                        if (seen[p]) total += std::abs(c - previous[p]);
                        previous[p] = c;
                        seen[p] = true;
                        flatSamples += 1;
                    }
                }
                if (rgb) {
                    const uint8_t* px = pixels + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * 3;
                    if (greenPeak(px)) {
                        n += 1;
                        // i starts at 1, so the later n / i cannot divide by zero. The ratio is
                        // low when most peaks have another peak two pixels to the left: 100 peaks
                        // of which 80 do give 100 / 81, about 1.23.
                        if (greenPeak(px - 6)) i += 1;
                    }
                    sum2 += std::abs(px[1] - px[0]) + std::abs(px[1] - px[2]);
                }
            }
        }
    }
    int32_t best = 0;
    for (int32_t p = 1; p < 8; ++p) {
        // The strict comparison keeps the lowest phase on a tie.
        if (std::llabs(phaseSum[p]) > std::llabs(phaseSum[best])) best = p;
    }
    const double h = static_cast<double>(std::llabs(phaseSum[best]));
    const double g = static_cast<double>(phaseCount[best]);
    // Images narrower than 17 pixels or with a single row have no samples and end here, with
    // strength and parameterSet unchanged.
    if (g == 0) return IMG_SMOOTH_WEAK;
    // This is the exact number of rows visited by the pass above: 6 rows give 2, namely y = 1 and
    // y = 5. columns only approximates the samples per row and phase, so budget is close to the
    // total sample count, not equal to it.
    const int64_t m4 = (static_cast<int64_t>(height) + 2) >> 2;
    const int64_t columns = rgb ? (3 * static_cast<int64_t>(width) - 26) / 24 : (static_cast<int64_t>(width) - 8) / 8;
    const int64_t budget = 8 * m4 * columns;
    if (budget <= 0) return IMG_SMOOTH_WEAK;

    // Mean excess step of the best phase, in sample levels; the colour factor o may still reduce
    // it.
    double f = h / g;
    int32_t weakness = 0;
    if (rgb) {
        const double s = sum2 / static_cast<double>(budget), m = n / static_cast<double>(budget);
        const double spread = flatSamples > 0 ? total / flatSamples : 0;
        const bool varied = spread >= 10;
        double o;
        // Weak colour and little variation shrink the factor. A raw strength of 2.0 with s = 25,
        // spread = 4, m = 0.1 and n / i = 2 takes o = 0.5 and becomes 1.0; with n / i = 1.2 the
        // clustered peaks lower o to 0.35 and the strength to 0.7.
        if (s < 20 || (s < 40 && !varied)) {
            o = m < 0.05 ? 0.3 : 0.5;
        } else if (!varied) {
            o = 0.7;
        } else if (spread < 15) {
            o = 0.8;
        } else {
            o = 1.0;
        }
        if (n / i < 1.4) {
            if (m > 0.2) {
                o *= 0.3;
            } else if (m > 0.15 && !varied) {
                o *= 0.5;
            } else if (m > 0.05 && !varied) {
                o *= 0.7;
            }
        }
        // The exact comparison with 1.0 works because that value is assigned as a literal and any
        // later reduction multiplies it by less than 1.
        weakness = o < 0.5 ? 2 : o == 1.0 ? 0 : 1;
        f = (h / g) * o;
    }

    // Texture pass: ringing shows as zigzags beside flat runs.
    if (f > 0.3 && f < 1.7 && !(rgb && weakness == 2)) {
        double zf = 0, zb = 0, rf = 0, rb = 0, flips = 0;
        auto count = [&](const int32_t a[4], const int32_t b[4]) {
            // b holds the samples at the tested position and must be flat; a is the row above or
            // the column to the left, and its own flatness selects the counter. Scores from -20 to
            // 20 count for neither side.
            if (!flat(b[0], b[1], b[2], b[3])) return;
            const int32_t z = zigzag(a, b);
            const bool otherFlat = flat(a[0], a[1], a[2], a[3]);
            if (z > 20) (otherFlat ? zf : zb) += 1;
            if (z < -20) (otherFlat ? rf : rb) += 1;
        };
        // The bounds keep the reads from y - 2 to y + 1 and from x - 2 to x + 1 inside the image.
        for (int32_t y = 2; y < height - 2; y += 4) {
            for (int32_t x = 8; x <= width - 9; x += 8) {
                int32_t a[4], b[4];
                for (int32_t k = 0; k < 4; ++k) {
                    a[k] = v(x - 2 + k, y - 1);
                    b[k] = v(x - 2 + k, y);
                }
                count(a, b);
                for (int32_t k = 0; k < 4; ++k) {
                    b[k] = v(x, y - 2 + k);
                    a[k] = v(x - 1, y - 2 + k);
                }
                count(a, b);
                if (rgb) {
                    auto orders = [&](int32_t px, int32_t py) {
                        const uint8_t* q = pixels + static_cast<size_t>(py) * rowBytes + static_cast<size_t>(px) * 3;
                        // Two bits record which outer channels lie below the middle one. A flip is
                        // a pixel whose order differs from both its left and its upper neighbour.
                        return ((q[0] < q[1]) ? 1 : 0) | ((q[2] < q[1]) ? 2 : 0);
                    };
                    const int32_t here = orders(x, y);
                    if (here != orders(x - 1, y) && here != orders(x, y - 1)) flips += 1;
                }
            }
        }
        const int64_t e4 = (static_cast<int64_t>(height) - 4) >> 2;
        const double norm = static_cast<double>(e4 * columns);
        // Heights from 4 to 7 give e4 = 0 and leave here, before strength and parameterSet are
        // written.
        if (norm == 0) return IMG_SMOOTH_WEAK;
        if (norm > 0) {
            // The product is large only when zigzag and smooth patterns both occur. With norm =
            // 1000, 20 zigzags and 50 smooth patterns give 1000 * 0.02 * 0.05 = 1.
            double pf = 1000 * (zf / norm) * (rf / norm);
            double pb = 1000 * (zb / norm) * (rb / norm);
            if (rgb && flips / norm > 0.1) {
                pf *= 2;
                pb *= 2;
            }
            // The branches exclude one another, so their order matters: a partly reduced colour
            // image with pf over 0.2 gets at most this one correction. The cap of 1.4 can also
            // lower a strength that was already above it.
            if (rgb && weakness == 1 && pf > 0.2) {
                if ((pf > 0.7 || pb > 0.7) && f > 0.5) f = std::fmin(f + 0.5, 1.4);
            } else if (pf <= 0.2) {
                if (pf < 0.2 && pb > 0.7 && f > 0.75) f -= 0.5;
            } else if (pf + pb > 2) {
                f = std::fmin(f + 0.8, 1.4);
            } else if (f > 0.4 && f < 1.2) {
                // With f = 0.8, pf = 0.9 and pb = 0.3 the result is 0.8 + 0.4 = 1.2, enough to
                // pass a limit of 1.0. When pb is at least pf, it replaces pf in the correction,
                // with a smaller deduction if it is more than five times as large.
                double d = f + (pf - 0.5);
                if (pf > 1 || pb > 1.5) {
                    if (pb >= pf) d = pb > 5 * pf ? f + (pb - 0.5) : f + (pb - 1);
                    f = std::fmin(d, 1.4);
                } else if (pf > 0.7 || pb > 0.7) {
                    if (pb >= pf) d = pb > 5 * pf ? f + (pb - 0.2) : f + (pb - 0.5);
                    f = std::fmin(d, 1.4);
                }
            }
        }
    }

    *strength = static_cast<float>(f);
    // parameterSet is not written on this path.
    if (f >= high) {
        if (area > 250000 && f > largeLimit) *large = 1;
        return IMG_SMOOTH_STRONG;
    }
    *parameterSet = area > 19200 ? 1 : 2;
    return f >= low ? IMG_SMOOTH_MEDIUM : IMG_SMOOTH_WEAK;
}

namespace {

// Works on the buffers of the deblock area. l[0] to l[3] are four consecutive luma rows, a
// collects the image row of l[1] and b the row of l[2].
struct Deblocker {
    IMG_DeblockArea* d;
    uint8_t* pixels;
    int32_t width, height, channels;

    uint8_t* row(int32_t y) const { return pixels + static_cast<size_t>(y) * d->rowBytes; }

    // For three channels, bytes 0 and 1 are overwritten with halved colour differences offset by
    // 128, which always fit a byte. 100, 60, 20 gives luma 60 and the bytes 108 and 148; an odd
    // difference loses its lowest bit.
    void load(int32_t y, int32_t* luma) const {
        uint8_t* p = row(y);
        for (int32_t x = 0; x < width; ++x) {
            if (channels == 3) {
                uint8_t* q = p + 3 * x;
                const int32_t b0 = q[0], b1 = q[1], b2 = q[2];
                luma[x] = (b0 + 2 * b1 + b2) >> 2;
                q[0] = static_cast<uint8_t>((b2 - b1 + 256) >> 1);
                q[1] = static_cast<uint8_t>((b0 - b1 + 256) >> 1);
            } else {
                luma[x] = p[x];
            }
        }
    }

    static uint8_t clamp(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

    // With edge set, a holds plain luma; otherwise it holds the sum of four estimates and is
    // divided by 4. The bytes 108 and 148 with luma 60 turn back into 100, 60, 20.
    void store(int32_t y, bool edge) const {
        int32_t* a = d->a;
        if (!edge) {
            // The first and last columns lie in two blocks instead of four, so their sums are
            // doubled. The width test keeps a single column from being doubled twice.
            a[0] *= 2;
            if (width > 1) a[width - 1] *= 2;
        }
        uint8_t* p = row(y);
        for (int32_t x = 0; x < width; ++x) {
            if (channels == 3) {
                uint8_t* q = p + 3 * x;
                const int32_t e2 = 2 * q[0] - 256, e0 = 2 * q[1] - 256;
                const int32_t g = edge ? a[x] - (e0 + e2) / 4 : (a[x] - e0 - e2) / 4;
                q[0] = clamp(e0 + g);
                q[1] = clamp(g);
                q[2] = clamp(e2 + g);
            } else {
                p[x] = clamp(edge ? a[x] : a[x] >> 2);
            }
        }
    }

    void nextRow() const {
        int32_t* t = d->a;
        d->a = d->b;
        d->b = t;
        // Only the first entry needs clearing, because put assigns b[i + 1] before the next block
        // adds to it.
        d->b[0] = 0;
    }

    // (u < q) == (q >= w): q is a peak or a valley between u and w.
    static bool extreme(int32_t u, int32_t q, int32_t w) { return (u < q) == (q >= w); }

    // Counts direction changes around a closed ring of four values. 2 means one rise and one fall,
    // as in 10, 20, 30, 20; 10, 30, 10, 30 gives 4, and four equal values give 0.
    static int32_t changes(int32_t a, int32_t b, int32_t c, int32_t e) {
        const int32_t cyc[4] = {a, b, c, e};
        int32_t n = 0;
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t x = cyc[k], y = cyc[(k + 1) % 4], z = cyc[(k + 2) % 4];
            if ((x < y) != (y < z)) ++n;
        }
        return n;
    }

    // Compares each of the four inner pixels with the outer ones and skips its inner partner, so a
    // bar two pixels wide still counts: 10, 90, 90, 10 gives two extrema in one row.
    bool hasTwoExtrema(int32_t i) const {
        const int32_t *l0 = d->l[0], *l1 = d->l[1], *l2 = d->l[2], *l3 = d->l[3];
        const int32_t n = extreme(l1[i - 1], l1[i], l1[i + 2]) + extreme(l1[i - 1], l1[i + 1], l1[i + 2]) +
                          extreme(l2[i - 1], l2[i], l2[i + 2]) + extreme(l2[i - 1], l2[i + 1], l2[i + 2]) +
                          extreme(l0[i], l1[i], l3[i]) + extreme(l0[i], l2[i], l3[i]) +
                          extreme(l0[i + 1], l1[i + 1], l3[i + 1]) + extreme(l0[i + 1], l2[i + 1], l3[i + 1]);
        return n >= 2;
    }

    // Uses directly adjacent triples, unlike hasTwoExtrema, and so reacts to pixel-by-pixel
    // alternation. A full checkerboard scores 8 of 8.
    bool isBusy(int32_t i) const {
        const int32_t *l0 = d->l[0], *l1 = d->l[1], *l2 = d->l[2], *l3 = d->l[3];
        const int32_t n = extreme(l1[i - 1], l1[i], l1[i + 1]) + extreme(l1[i], l1[i + 1], l1[i + 2]) +
                          extreme(l2[i - 1], l2[i], l2[i + 1]) + extreme(l2[i], l2[i + 1], l2[i + 2]) +
                          extreme(l0[i], l1[i], l2[i]) + extreme(l1[i], l2[i], l3[i]) +
                          extreme(l0[i + 1], l1[i + 1], l2[i + 1]) + extreme(l1[i + 1], l2[i + 1], l3[i + 1]);
        return n >= 5;
    }

    // Corners and inner pixels must each have a single rise and fall around their ring, and the
    // corner steps must add up to at least 60: corners 10, 10, 40, 40 reach exactly 60 and pass.
    bool isRamp(int32_t i) const {
        const int32_t *l0 = d->l[0], *l1 = d->l[1], *l2 = d->l[2], *l3 = d->l[3];
        const int32_t tl = l0[i - 1], tr = l0[i + 2], br = l3[i + 2], bl = l3[i - 1];
        if (changes(tl, tr, br, bl) != 2) return false;
        if (std::abs(tl - tr) + std::abs(tr - br) + std::abs(br - bl) + std::abs(bl - tl) < 60) return false;
        return changes(l1[i], l1[i + 1], l2[i + 1], l2[i]) == 2;
    }

    // The assignment to b[i + 1] starts that sum afresh, so blocks must be put from left to right
    // without gaps.
    void put(int32_t i, const int32_t v[4]) const {
        d->a[i] += v[0];
        d->a[i + 1] += v[1];
        d->b[i] += v[2];
        d->b[i + 1] = v[3];
    }

    void copy(int32_t i) const {
        const int32_t v[4] = {d->l[1][i], d->l[1][i + 1], d->l[2][i], d->l[2][i + 1]};
        put(i, v);
    }

    void average(int32_t i) const {
        const int32_t m = (d->l[1][i] + d->l[1][i + 1] + d->l[2][i] + d->l[2][i + 1]) >> 2;
        const int32_t v[4] = {m, m, m, m};
        put(i, v);
    }

    // Fits the four inner pixels as a straight-line function of the quadrant sums by least
    // squares, with slope c / v and the intercept contained in dd. Quadrants 200, 200, 400, 400
    // with pixels 50, 50, 100, 100 have slope 0.25 and come back unchanged.
    void fit(int32_t i, int32_t act) const {
        const int32_t *l0 = d->l[0], *l1 = d->l[1], *l2 = d->l[2], *l3 = d->l[3];
        d->q[0] = l0[i - 1] + l0[i] + l1[i - 1] + l1[i];
        d->q[1] = l0[i + 1] + l0[i + 2] + l1[i + 1] + l1[i + 2];
        d->q[2] = l2[i - 1] + l2[i] + l3[i - 1] + l3[i];
        d->q[3] = l2[i + 1] + l2[i + 2] + l3[i + 1] + l3[i + 2];
        const int64_t q[4] = {d->q[0], d->q[1], d->q[2], d->q[3]};
        const int64_t p[4] = {l1[i], l1[i + 1], l2[i], l2[i + 1]};
        const int64_t s = q[0] + q[1] + q[2] + q[3];
        int64_t v = 4 * (q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]) - s * s;
        // v is zero when all quadrants are equal. c is then zero too, so a divisor of 1 yields the
        // plain mean of the four pixels.
        if (v <= 0) v = 1;
        const int64_t psum = p[0] + p[1] + p[2] + p[3];
        const int64_t c = 4 * (q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3] * p[3]) - psum * s;
        // v * psum can exceed 32 bits, so this is computed in 64.
        const int64_t dd = (v * psum - c * s) >> 2;
        d->s = static_cast<int32_t>(s);
        d->v = static_cast<int32_t>(v);
        d->p = static_cast<int32_t>(psum);
        d->c = static_cast<int32_t>(c);
        int32_t out[4];
        for (int32_t k = 0; k < 4; ++k) out[k] = static_cast<int32_t>((dd + c * q[k]) / v);
        if (act > 120) {
            for (int32_t k = 0; k < 4; ++k) d->q[k] = out[k];
            int32_t mx = out[0], mn = out[0];
            for (int32_t k = 1; k < 4; ++k) {
                mx = out[k] > mx ? out[k] : mx;
                mn = out[k] < mn ? out[k] : mn;
            }
            // A range of 1 would make g zero and the division below fail.
            if (mx - mn > 1) {
                const int64_t mid = (static_cast<int64_t>(mx) + mn) / 2;
                const int64_t g = (static_cast<int64_t>(mx - mn) * (mx - mn)) / 4;
                for (int32_t k = 0; k < 4; ++k) {
                    const int64_t e = out[k] - mid;
                    // Moves values away from the middle of the range. For a range of 40, g is 400:
                    // a value 10 above the middle moves up by 15, while the middle and both ends
                    // stay.
                    out[k] = static_cast<int32_t>(out[k] + (2 * e * (g - e * e)) / g);
                }
            }
        }
        put(i, out);
    }

    // The tests read columns i - 1 to i + 2, so the first and last blocks are copied. Blocks with
    // two extrema are copied before any ramp or average test can soften them. Large images average
    // quiet blocks, while the others copy them and average busy ones only when strong is set.
    void filterRow() const {
        const int32_t *l1 = d->l[1], *l2 = d->l[2];
        copy(0);
        for (int32_t i = 1; i <= width - 3; ++i) {
            const int32_t act = std::abs(l1[i] - l2[i]) + std::abs(l1[i + 1] - l2[i + 1]) +
                                std::abs(l1[i] - l1[i + 1]) + std::abs(l2[i] - l2[i + 1]);
            if (d->large != 0) {
                if (act > d->t && hasTwoExtrema(i)) copy(i);
                else if (act < 25) average(i);
                else if (act > 100 && isRamp(i)) fit(i, act);
                else if (!isBusy(i)) copy(i);
                else average(i);
            } else {
                if (act < 35) copy(i);
                else if (act > d->t && hasTwoExtrema(i)) copy(i);
                else if (act > 100 && isRamp(i)) fit(i, act);
                else if (d->strong != 0 && isBusy(i)) average(i);
                else copy(i);
            }
        }
        copy(width - 2);
    }
};

}  // namespace

// Besides leaving small images untouched, the size test guarantees the four rows and the width
// that the windows need.
int32_t IMG_Smooth_Deblock(IMG_SmoothState* state, uint8_t* pixels, int32_t width, int32_t height) {
    IMG_DeblockArea* d = &state->deblock;
    d->large = state->large;
    if (width <= 160 || height <= 10) {
        state->parameterSet = 2;
        return 0;
    }
    const int64_t area = static_cast<int64_t>(width) * height;
    state->parameterSet = area <= 19200 ? 2 : area <= 76800 ? 1 : 0;
    // The threshold grows with the area: 640 x 480 gives 86 + 38 = 124. It is never below 38, so a
    // block over it is not also a quiet one.
    d->t = static_cast<int32_t>(area / 3545 + 38);
    d->strong = state->strength > 1.2f ? 1 : 0;
    const Deblocker k{d, pixels, width, height, state->channels};
    for (int32_t r = 0; r < 4; ++r) {
        d->l[r] = d->lumaMemory + static_cast<size_t>(r) * width;
        k.load(r, d->l[r]);
    }
    d->a = d->accMemory;
    d->b = d->accMemory + width;
    for (int32_t x = 0; x < width; ++x) {
        const int32_t twice = x == 0 || x == width - 1 ? 1 : 2;
        // No block row reaches above row 1, so its own luma stands in for the missing estimates:
        // two for inner columns, one at the sides, which store doubles.
        d->b[x] = d->l[1][x] * twice;
        d->a[x] = d->l[0][x];
    }
    k.store(0, true);
    k.nextRow();
    k.filterRow();
    k.store(1, false);
    k.nextRow();
    // When row y is stored, rows y + 1 and y + 2 are already held as luma, so filtering works on
    // original values and not on results. The last pass loads row height - 1.
    for (int32_t y = 2; y <= height - 3; ++y) {
        // The row pointers rotate instead of the data being copied; the oldest buffer takes the
        // new row.
        int32_t* freed = d->l[0];
        d->l[0] = d->l[1];
        d->l[1] = d->l[2];
        d->l[2] = d->l[3];
        d->l[3] = freed;
        k.load(y + 2, freed);
        k.filterRow();
        k.store(y, false);
        k.nextRow();
    }
    for (int32_t x = 0; x < width; ++x) {
        const int32_t twice = x == 0 || x == width - 1 ? 1 : 2;
        // l[2] is now row height - 2, which has no block row below it, so its own luma fills in as
        // it did for row 1. The last row gets its plain luma and is stored as an edge.
        d->a[x] += d->l[2][x] * twice;
        d->b[x] = d->l[3][x];
    }
    k.store(height - 2, false);
    k.nextRow();
    k.store(height - 1, true);
    return 0;
}
