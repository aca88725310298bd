// Edge-adaptive 2x enlargement: a sharpened linear base, over which every
// 2 x 2 block holding an edge is re-enlarged by a kernel chosen by the
// edge's direction and by which part of the block stands out. Overlapping
// block results are averaged per output pixel.
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "render/image/IMG_SmoothState.h"

namespace {

// Entry i = floor(atan(i / 256) * 32768 / pi), built once.
struct AtanTable {
    // A half turn is 32768 units, so 45 degrees is 8192 and 22.5 degrees is 4096. The table covers
    // ratios below 1 only; its largest entry stays under 8192.
    uint16_t entry[256];
    AtanTable() {
        for (int32_t i = 0; i < 256; ++i) {
            entry[i] = static_cast<uint16_t>(std::floor(std::atan(i / 256.0) * 32768.0 / 3.14159265358979323846));
        }
    }
};

// The function-local static is built on the first call, and the language guarantees that this
// happens once even when several threads arrive together.
const AtanTable& atanTable() {
    static const AtanTable table;
    return table;
}

int32_t angleLookup(int32_t p, int32_t q) {
    if (p == 0) return 0;
    return atanTable().entry[(256u * static_cast<uint32_t>(q)) / static_cast<uint32_t>(p)];
}

// Expects a >= 0 and b <= 0 and returns 0 to 16384. The larger magnitude becomes the divisor,
// which keeps the table index below 256, and equal magnitudes are answered directly because their
// ratio is 1. Two zeros also take that exit and give 8192.
int32_t angleQuarter(int32_t a, int32_t b) {
    if (a == -b) return 8192;
    if (-b < a) return 16384 - angleLookup(a, -b);
    return angleLookup(-b, a);
}

// Expects a >= 0. A positive b is turned back by a quarter so that angleQuarter gets the signs it
// needs, and the quarter is added again. With a = 0 the result is 0 for negative b but 32768 for
// positive b: the same edge direction at both ends of the range, which direction() has to allow
// for.
int32_t angleHalf(int32_t a, int32_t b) { return b > 0 ? angleQuarter(b, -a) + 16384 : angleQuarter(a, b); }

// Kernel per direction (rows 0..8) and pattern class (columns 0..6).
constexpr int32_t kKernelOf[9][7] = {
    {0, 0, 0, 0, 0, 0, 0},          {1, 17, 33, 49, 49, 49, 49},   {2, 18, 34, 18, 18, 18, 18},
    {3, 19, 35, 19, 67, 19, 19},    {4, 4, 4, 4, 4, 4, 4},         {5, 5, 5, 5, 69, 85, 101},
    {6, 6, 6, 6, 6, 86, 102},       {7, 23, 7, 7, 7, 87, 103},     {0, 0, 0, 0, 0, 0, 0},
};

// Pattern bits (8 tl, 4 tr, 2 bl, 1 br) to the class; -1 for all equal.
constexpr int32_t kPatternClass[16] = {-1, 2, 5, 4, 6, 1, 3, 0, 0, 3, 1, 6, 4, 5, 2, -1};

// Contrasts of a 2 x 2 block: left minus right, top minus bottom, and the size of the difference
// between the diagonals. The last catches blocks the others miss: 200, 50 over 50, 200 gives lr =
// 0 and tb = 0 but d = 300.
struct Measure {
    int32_t lr, tb, d;
};

Measure measure(int32_t q00, int32_t q01, int32_t q10, int32_t q11) {
    return {q00 + q10 - q01 - q11, q00 + q01 - q10 - q11, std::abs(q00 + q11 - q01 - q10)};
}

// These limits are fixed and do not follow the threshold of the run, so changing the threshold
// leaves the choice of neighbours as it is.
bool strongNeighbour(const Measure& m) { return std::abs(m.lr) + std::abs(m.tb) >= 100 || m.d >= 50; }

uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Works on one image with the row buffers of the enlarge area. Block x of block row k has its top
// left sample at column x + 2, row k + 2; the 4 x 4 window around it starts one sample further up
// and left.
struct Enlarger {
    IMG_SmoothState* s;
    IMG_EnlargeArea* e;
    int32_t w, h, c;
    const uint8_t* img;  // unsharpened upright rows
    int32_t rowBytes;
    int32_t k = 0;       // block row

    int32_t byteAt(int32_t px, int32_t row, int32_t ch) const {
        return img[static_cast<size_t>(row) * rowBytes + static_cast<size_t>(px) * c + ch];
    }
    // Edges are judged on one channel, the middle one of three, and the kernel found is then
    // applied to every channel, so the channels of a pixel are not pulled in different directions.
    int32_t v(int32_t px, int32_t row) const { return byteAt(px, row, c == 3 ? 1 : 0); }
    // Window sample (r, col 0..3) of block x.
    int32_t wv(int32_t x, int32_t r, int32_t col) const { return v(x + 1 + col, k + 1 + r); }

    // Averages the counting neighbours' angles with the block's.
    int32_t refine(int32_t x, int32_t passed, bool ns, bool we, bool turned) const {
        // The block's own angle counts once, so the divisor is at least 1 even when no neighbour
        // qualifies.
        int32_t sum = passed, count = 1;
        auto consider = [&](int32_t r0, int32_t c0) {
            const Measure m = measure(wv(x, r0, c0), wv(x, r0, c0 + 1), wv(x, r0 + 1, c0), wv(x, r0 + 1, c0 + 1));
            if (!strongNeighbour(m)) return;
            const int32_t a = turned ? IMG_Angle_Orientation(m.lr, m.tb) : IMG_Angle_Orientation(m.tb, -m.lr);
            // A neighbour 45 degrees or more away belongs to another edge and would drag the mean
            // to a direction neither block has.
            if (std::abs(a - passed) > 8191) return;
            sum += a;
            ++count;
        };
        if (ns) consider(0, 1);
        if (we) consider(1, 0);
        if (we) consider(1, 2);
        if (ns) consider(2, 1);
        return sum / count;
    }

    // Rounds to a sector number, but gives sector 4 only to angles within 1024 (about 5.6 degrees)
    // of 16384. Anything further off goes to the adjoining slanted sector: 17884 gives 21980 >> 12
    // = 5, where plain rounding would give 4.
    static int32_t biased(int32_t m) {
        if (m - 16384 < -1024) return m >> 12;
        if (m - 16384 > 1024) return (m + 4096) >> 12;
        return (m + 2048) >> 12;
    }

    // Turns the angle t into a kernel row 0 to 8 in steps of 22.5 degrees. Near 0 and 32768 the
    // angles wrap, so a plain mean of 100 and 32700 would point across the edge. Those sectors are
    // therefore averaged a quarter turn away, around 16384, and turned back afterwards.
    int32_t direction(int32_t x, int32_t t) const {
        const int32_t sector = (t + 2048) >> 12;
        if (t < 2048 || sector == 8) {
            const int32_t passed = static_cast<uint16_t>(t < 2048 ? t + 16384 : t - 16384);
            // Only the blocks above and below are asked, as a near-vertical edge continues there.
            // With no neighbour counting, t = 31500 becomes 15116, biased() gives 3, and 3 - 4
            // wraps to row 7.
            const int32_t d = biased(refine(x, passed, true, false, true)) - 4;
            return d < 0 ? d + 8 : d;
        }
        if (sector == 1 || sector == 7) {
            const int32_t passed = static_cast<uint16_t>(sector == 1 ? t + 16384 : t - 16384);
            // Turning back can pass below 0, which wraps to the upper end. Rounding there can
            // yield 8, so the kernel table repeats row 0 as row 8.
            int32_t m = refine(x, passed, true, true, true) - 16384;
            if (m < 0) m += 32768;
            return (m + 2048) >> 12;
        }
        // A near-horizontal edge continues to the left and right, so only those neighbours are
        // averaged.
        if (sector == 4) return biased(refine(x, t, false, true, false));
        return (refine(x, t, true, true, false) + 2048) >> 12;
    }

    // Sharpens the window cells of block x that are still 0.
    void sharpenWindow(int32_t x, int32_t kw) const {
        for (int32_t r = 0; r < 4; ++r) {
            const int32_t row = k + 1 + r;
            int32_t* cells = e->w[r];
            for (int32_t col = 0; col < 4; ++col) {
                const int32_t px = x + 1 + col;
                for (int32_t ch = 0; ch < c; ++ch) {
                    int32_t& cell = cells[(px - 1) * c + ch];
                    // Zero marks a cell not yet computed. Overlapping blocks share cells, and a
                    // filled cell keeps the coefficient of the block that reached it first; a cell
                    // that comes out as 0 is just computed again.
                    if (cell != 0) continue;
                    const int32_t sv = byteAt(px, row, ch);
                    const int32_t around = byteAt(px - 1, row, ch) + byteAt(px + 1, row, ch) +
                                           byteAt(px, row - 1, ch) + byteAt(px, row + 1, ch);
                    // Fixed point with 1024 as one. With kw = -255, a sample of 100 among four of
                    // 90 gives (102400 + 10200) >> 10 = 109. The result is not clamped, so a cell
                    // may lie outside 0 to 255 until writeBack().
                    cell = (1024 * sv + kw * (around - 4 * sv)) >> 10;
                }
            }
        }
    }

    // Each of the 16 output pixels over the centre 2 x 2 block is a weighted sum of all 16 window
    // cells. Sums are added to the accumulators, since neighbouring blocks cover the same pixels.
    void applyKernel(int32_t x, const IMG_EnlargeKernel* kernel, int32_t ch) const {
        int32_t cell[16];
        for (int32_t r = 0; r < 4; ++r) {
            for (int32_t col = 0; col < 4; ++col) cell[r * 4 + col] = e->w[r][(x + col) * c + ch];
        }
        int32_t* rows[4] = {e->u0, e->u1, e->d0, e->d1};
        for (int32_t o = 0; o < 16; ++o) {
            int32_t sum = 0;
            for (int32_t p = 0; p < 16; ++p) sum += kernel->weights[o][p] * cell[p];
            // Accumulator column 0 stands for output column 4, the first one a block can reach,
            // hence the - 4. writeBack() uses the same shift.
            const int32_t outPixel = 2 * (x + 2) + (o & 3) - 4;
            rows[o >> 2][outPixel * c + ch] += sum;
        }
    }

    // Counts the block for its four source pixels, two in row k + 2 and two in row k + 3. A pixel
    // can collect up to four counts, and writeBack() divides by them, so every applyKernel() pass
    // needs exactly one mark().
    void mark(int32_t x) const {
        ++e->markerCurrent[x];
        ++e->markerCurrent[x + 1];
        ++e->markerNext[x];
        ++e->markerNext[x + 1];
    }

    // Reads the third channel and so may be called for three-channel images only; the textured
    // flag ensures that.
    bool busyNeighbourhood(int32_t x) const {
        for (int32_t r = 1; r <= 2; ++r) {
            for (int32_t col = 1; col <= 2; ++col) {
                const int32_t px = x + 1 + col, row = k + 1 + r;
                if (byteAt(px, row, 2) >= byteAt(px, row, 0) + 6) return true;
            }
        }
        static constexpr int32_t kAround[8][2] = {{0, 1}, {2, 1}, {1, 0}, {1, 2}, {0, 0}, {0, 2}, {2, 0}, {2, 2}};
        for (const auto& b : kAround) {
            const int32_t r0 = b[0], c0 = b[1];
            if (strongNeighbour(measure(wv(x, r0, c0), wv(x, r0, c0 + 1), wv(x, r0 + 1, c0), wv(x, r0 + 1, c0 + 1))))
                return true;
        }
        return false;
    }

    void blockRow(bool textured) const {
        const IMG_EnlargeKernel* replicate = IMG_EnlargeKernel_ForCode(9);
        for (int32_t x = 0; x <= w - 6; ++x) {
            const int32_t tl = v(x + 2, k + 2), tr = v(x + 3, k + 2), bl = v(x + 2, k + 3), br = v(x + 3, k + 3);
            const Measure m = measure(tl, tr, bl, br);
            const int32_t edge = std::abs(m.lr) + std::abs(m.tb);
            // The loop bounds keep the window and the samples around it inside the image: at x = w
            // - 6 the window ends at column w - 2 and sharpening reads column w - 1.
            if (edge >= e->threshold || m.d >= (e->threshold >> 1)) {
                const int32_t d = direction(x, IMG_Angle_Orientation(m.tb, -m.lr));
                const int32_t mean = (tl + tr + bl + br) >> 2;
                // One bit per sample that reaches the mean. For 200, 50 over 50, 50 the mean is 87
                // and the bits are 8, class 0; the angle is 8192, row 2, so kernel 2 is used.
                // Complementary patterns share a class, so bright on dark and dark on bright are
                // treated alike.
                const int32_t bits = (tl >= mean ? 8 : 0) | (tr >= mean ? 4 : 0) | (bl >= mean ? 2 : 0) | (br >= mean ? 1 : 0);
                const int32_t cls = kPatternClass[bits];
                const int32_t code = cls < 0 || d > 8 ? 9 : kKernelOf[d][cls];
                // Must come before applyKernel(), which reads the window cells without checking
                // that they are filled.
                sharpenWindow(x, e->kw);
                const IMG_EnlargeKernel* kernel = IMG_EnlargeKernel_ForCode(code);
                for (int32_t ch = 0; ch < c; ++ch) applyKernel(x, kernel, ch);
                mark(x);
            } else if (textured && ((edge >= 25 && edge < 35) || (m.d >= 50 && m.d < 70)) && !busyNeighbourhood(x)) {
                sharpenWindow(x, -204);
                for (int32_t ch = 0; ch < c; ++ch) applyKernel(x, replicate, ch);
                mark(x);
            }
        }
    }

    void writeBack() const {
        const int32_t outBytes = 2 * w * c;
        uint8_t* top = s->outputBuffer + static_cast<size_t>(2 * (k + 2)) * outBytes;
        uint8_t* bottom = top + outBytes;
        for (int32_t j = 2; j <= w - 3; ++j) {
            const int32_t n = e->markerCurrent[j - 2];
            // No block touched this source pixel, so its four output pixels keep the linear base.
            if (n == 0) continue;
            for (int32_t half = 0; half < 2; ++half) {
                const int32_t acc = (2 * j + half - 4) * c;
                const int32_t out = (2 * j + half) * c;
                for (int32_t ch = 0; ch < c; ++ch) {
                    // The divisor joins the block count with the fixed factor 50: a pixel covered
                    // by four blocks is divided by 200.
                    top[out + ch] = clampByte(e->u0[acc + ch] / (50 * n));
                    bottom[out + ch] = clampByte(e->u1[acc + ch] / (50 * n));
                }
            }
        }
    }
};

// Border pixels lack a neighbour and are copied unchanged. src and dst must not overlap, because
// the rows above and to the left are read again after their output is written.
void sharpen(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t c, int32_t coefficient) {
    const size_t rowBytes = static_cast<size_t>(w) * c;
    std::memcpy(dst, src, rowBytes);
    if (h > 1) std::memcpy(dst + (h - 1) * rowBytes, src + (h - 1) * rowBytes, rowBytes);
    for (int32_t y = 1; y < h - 1; ++y) {
        const uint8_t* row = src + y * rowBytes;
        uint8_t* out = dst + y * rowBytes;
        std::memcpy(out, row, c);
        std::memcpy(out + rowBytes - c, row + rowBytes - c, c);
        for (size_t i = c; i + c < rowBytes; ++i) {
            const int32_t sv = row[i];
            const int32_t around = row[i - c] + row[i + c] + row[i - rowBytes] + row[i + rowBytes];
            out[i] = clampByte((1024 * sv + coefficient * (around - 4 * sv)) >> 10);
        }
    }
}

// True when a channel of the first row holds more than 16 distinct values.
bool manyColours(const uint8_t* row, int32_t w, int32_t c) {
    for (int32_t ch = 0; ch < c; ++ch) {
        uint8_t listed[16];
        int32_t count = 1;
        listed[0] = row[ch];
        for (int32_t x = 1; x < w; ++x) {
            const uint8_t value = row[x * c + ch];
            bool known = false;
            for (int32_t i = 0; i < count && !known; ++i) known = listed[i] == value;
            if (known) continue;
            if (count == 16) return true;
            listed[count++] = value;
        }
    }
    return false;
}

}  // namespace

// Negating both arguments folds opposite gradients onto one angle, as an edge has a direction but
// no sense. It also gives angleHalf() the non-negative a it expects.
int32_t IMG_Angle_Orientation(int32_t a, int32_t b) {
    if (a < 0) {
        a = -a;
        b = -b;
    }
    return angleHalf(a, b);
}

namespace {

int32_t enlargeAdaptive(IMG_SmoothState* s, const uint8_t* src, double gain, int32_t threshold,
                        IMG_SmoothClass smoothClass) {
    const int32_t w = s->width, h = s->height, c = s->channels;
    s->source = src;
    s->packedRowBytes = static_cast<uint32_t>(w * c);
    // Smaller images get the linear result alone; below 4 the accumulator size, built from w - 4,
    // would turn into a huge unsigned number.
    if (w < 4 || h < 4) return IMG_Scale2_Linear(s, 2u * w, 2u * h);
    IMG_EnlargeArea* e = &s->enlarge;
    // A gain of 2.0 gives -255 and 2.2 gives -306, as the cast truncates towards zero.
    e->kw = static_cast<int32_t>(256 - gain * 256 + 0.5);
    e->threshold = threshold;
    const bool textured = c == 3 && smoothClass == IMG_SMOOTH_STRONG;
    int32_t ks = -256;
    if (s->parameterSet == 2 || smoothClass == IMG_SMOOTH_STRONG) {
        ks = -154;
    } else if (smoothClass == IMG_SMOOTH_MEDIUM) {
        ks = -205;
    } else if (smoothClass == IMG_SMOOTH_WEAK) {
        ks = -614;
    }
    sharpen(src, e->sharpened, w, h, c, ks);
    s->source = e->sharpened;
    // The base has to be in the output before the block loop, which overwrites only the pixels
    // covered by blocks.
    IMG_Scale2_Linear(s, 2u * w, 2u * h);

    Enlarger en{s, e, w, h, c, src, w * c};
    const size_t windowCells = static_cast<size_t>(c) * (w - 2);
    const size_t accCells = static_cast<size_t>(2 * c) * (w - 4);
    // Window and accumulator rows must hold zeros when the loop starts: sharpenWindow() fills only
    // zero cells and applyKernel() adds to what it finds.
    for (int32_t r = 0; r < 4; ++r) e->w[r] = e->windowMemory + r * windowCells;
    e->u0 = e->accMemory;
    e->u1 = e->accMemory + accCells;
    e->d0 = e->accMemory + 2 * accCells;
    e->d1 = e->accMemory + 3 * accCells;
    e->markerCurrent = e->markerMemory;
    e->markerNext = e->markerMemory + w;
    std::memset(e->markerNext, 0, static_cast<size_t>(w));
    // The counts made for the lower row of the previous block row become the current ones, so they
    // are swapped in before blockRow() adds its own.
    for (en.k = 0; en.k <= h - 6; ++en.k) {
        uint8_t* t = e->markerCurrent;
        e->markerCurrent = e->markerNext;
        e->markerNext = t;
        std::memset(e->markerNext, 0, static_cast<size_t>(w));
        en.blockRow(textured);
        // The window moves down one source row. Three rows keep their sharpened cells, and the
        // oldest is cleared to serve as the new bottom row.
        int32_t* old = e->w[0];
        e->w[0] = e->w[1];
        e->w[1] = e->w[2];
        e->w[2] = e->w[3];
        e->w[3] = old;
        std::memset(old, 0, windowCells * sizeof(int32_t));
        en.writeBack();
        // The lower accumulators already hold half of the next row's sums, so they move up instead
        // of being cleared. This must follow writeBack(), which still needs the finished upper
        // pair.
        int32_t* oldU0 = e->u0;
        int32_t* oldU1 = e->u1;
        e->u0 = e->d0;
        e->u1 = e->d1;
        e->d0 = oldU0;
        e->d1 = oldU1;
        std::memset(oldU0, 0, accCells * sizeof(int32_t));
        std::memset(oldU1, 0, accCells * sizeof(int32_t));
    }
    return 0;
}

}  // namespace

int32_t IMG_Smooth_Enlarge(IMG_SmoothState* state, IMG_SmoothClass smoothClass) {
    const int32_t w = state->width, h = state->height, c = state->channels;
    if (c != 1 && c != 3) return -1;
    const uint8_t* src = state->start;
    // Copies the pixels into upright, packed rows; the steps are signed, so flipped or turned
    // sources work too. Without gathering, the source must already be packed at w * c bytes per
    // row, as all later steps assume.
    if (state->gather != 0) {
        uint8_t* g = state->enlarge.gatherBuffer;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                std::memcpy(g + (static_cast<size_t>(y) * w + x) * c,
                            state->start + static_cast<std::ptrdiff_t>(x) * state->xStep +
                                static_cast<std::ptrdiff_t>(y) * state->yStep,
                            static_cast<size_t>(c));
            }
        }
        src = g;
    }
    // Must precede manyColours(), which reads the first pixel unconditionally.
    if (w == 0 || h == 0) return 0;
    // Few distinct values in the first row select plain nearest-neighbour doubling, which creates
    // no new colours. Only that row is examined.
    if (!manyColours(src, w, c)) {
        state->source = src;
        state->packedRowBytes = static_cast<uint32_t>(w * c);
        return IMG_Scale2_Nearest(state, 2u * w, 2u * h);
    }
    const uint8_t set = state->parameterSet;
    const double gain = set == 2 ? 2.0 : 2.2;
    const int32_t threshold = set == 2 ? 90 : set == 1 ? 100 : 130;
    return enlargeAdaptive(state, src, gain, threshold, smoothClass);
}
