// The colour object's life and its conversion kernels. Everything per pixel
// is integer: 16-bit widening by x257, 16.16 coefficients pre-shifted by 2,
// 4-bit (grid) and 12-bit (near-white cube) interpolation fractions.
#include <algorithm>
#include <cstring>

// CST_PORTABLE_GRID builds the portable grid kernel on SSE2 machines too.
#if defined(__SSE2__) && !defined(CST_PORTABLE_GRID)
#define CST_SSE2_GRID 1
#include <emmintrin.h>
#endif

#include "render/edgesink/colour/CST_ColorObject.h"
#include "render/imager/DCM_WorkMemory.h"
#include "render/imager/ZB_Records.h"

static_assert(sizeof(CST_ColorObject) == sizeof(ZB_ColorBlock));
static_assert(offsetof(CST_ColorObject, profilePath) == offsetof(ZB_ColorBlock, profilePath1));
static_assert(offsetof(CST_ColorObject, kept) == ZB_COLOR_KEPT_OFFSET);

namespace {

// Bytes of the object that come from the caller's block; the tables, the
// kept references and the scratch area are the object's own.
constexpr size_t kSettingsEnd = offsetof(CST_ColorObject, matrix);
constexpr size_t kPathsStart = offsetof(CST_ColorObject, unread5408);
constexpr size_t kPathsEnd = offsetof(CST_ColorObject, curves);

// What the last table build was made from, at the start of the scratch
// area: the tables are rebuilt only when the settings changed since.
struct BuildStamp {
    uint32_t built;                             // kStampBuilt after a build
    uint8_t settings[kSettingsEnd];
    uint8_t paths[kPathsEnd - kPathsStart];
};
constexpr uint32_t kStampBuilt = 0x43535442;
static_assert(sizeof(BuildStamp) <= 2048, "the curve builder keeps the rest of the scratch area");

// A grid table made ready for one byte order of four-byte destination
// pixels (see GridWord). Built from the resource block alone, so it lasts as
// long as the block: it is dropped at every table build.
struct PreparedGrid {
    const CST_GridTable* grid;
    uint32_t order;                  // destination offset of byte j in bits 8j..8j+7
    uint32_t white;                  // (255, 255, 255, 0) in that order
    uint32_t axis[3][256];           // per input byte: see kAllWhite
    uint64_t nodes[CST_GRID_NODES];  // the four output bytes in 16-bit lanes (kLane)
};

// The scratch area's head: the stamp, then the prepared grids of the three
// classes (work memory; null until first needed).
struct ScratchHead {
    BuildStamp stamp;
    PreparedGrid* prepared[3];
};
static_assert(sizeof(ScratchHead) <= 2048, "the curve builder keeps the rest of the scratch area");

BuildStamp* Stamp(CST_ColorObject* o) { return reinterpret_cast<BuildStamp*>(o->scratch); }
ScratchHead* Head(CST_ColorObject* o) { return reinterpret_cast<ScratchHead*>(o->scratch); }

bool StampMatches(CST_ColorObject* o) {
    const BuildStamp* s = Stamp(o);
    const auto* bytes = reinterpret_cast<const uint8_t*>(o);
    return s->built == kStampBuilt && std::memcmp(s->settings, bytes, kSettingsEnd) == 0 &&
           std::memcmp(s->paths, bytes + kPathsStart, sizeof s->paths) == 0;
}

void TakeStamp(CST_ColorObject* o) {
    BuildStamp* s = Stamp(o);
    const auto* bytes = reinterpret_cast<const uint8_t*>(o);
    std::memcpy(s->settings, bytes, kSettingsEnd);
    std::memcpy(s->paths, bytes + kPathsStart, sizeof s->paths);
    s->built = kStampBuilt;
}

int32_t ClassOf(int32_t tag) { return tag == 1 || tag == 2 ? tag : 0; }

bool GrayClass(uint16_t q) { return q == CST_OUT_GRAY_INK || q == CST_OUT_GRAY_LIGHT; }
bool RgbClass(uint16_t q) { return q == CST_OUT_RGB0 || q == CST_OUT_RGB1; }

// (byte0 x 28 + byte1 x 151 + byte2 x 77) >> 8: blue, green, red weights.
uint8_t GrayWeight(const uint8_t px[4]) {
    return static_cast<uint8_t>((px[0] * 28u + px[1] * 151u + px[2] * 77u) >> 8);
}

uint8_t Clamp255(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }
int32_t Clamp4095(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 4095)); }

// Tetrahedral interpolation in the near-white cube: corner bit 0 red, bit 1
// green, bit 2 blue; fractions of 4,096.
void CubeCorners(const int32_t corners[8][3], int32_t fr, int32_t fg, int32_t fb, int32_t out[3]) {
    struct Axis {
        int32_t f;
        int32_t bit;
    } a[3] = {{fr, 1}, {fg, 2}, {fb, 4}};
    if (a[0].f < a[1].f) std::swap(a[0], a[1]);
    if (a[1].f < a[2].f) std::swap(a[1], a[2]);
    if (a[0].f < a[1].f) std::swap(a[0], a[1]);
    const int32_t c1 = a[0].bit, c2 = c1 | a[1].bit, c3 = c2 | a[2].bit;
    const int64_t w0 = 4096 - a[0].f, w1 = a[0].f - a[1].f, w2 = a[1].f - a[2].f, w3 = a[2].f;
    for (int32_t j = 0; j < 3; ++j) {
        out[j] = static_cast<int32_t>(
            (w0 * corners[0][j] + w1 * corners[c1][j] + w2 * corners[c2][j] + w3 * corners[c3][j]) >> 16);
    }
}

// Sums in 64 bits: a 16-bit value times a coefficient of up to 3.3 overflows 32.
void MatrixPixel(const CST_MatrixRecord& m, uint8_t px[4]) {
    const int64_t b = m.curves[0][px[0]], g = m.curves[1][px[1]], r = m.curves[2][px[2]];
    int32_t out[3];
    if (m.nearWhite != 0 && r >= 0xF000 && g >= 0xF000 && b >= 0xF000) {
        CubeCorners(m.corners, static_cast<int32_t>(r & 0xFFF), static_cast<int32_t>(g & 0xFFF),
                    static_cast<int32_t>(b & 0xFFF), out);
    } else {
        for (int32_t row = 0; row < 3; ++row) {
            const int32_t* k = &m.matrix[3 * row];
            out[row] = static_cast<int32_t>((r * (k[0] >> 2) + g * (k[1] >> 2) + b * (k[2] >> 2)) >> 18);
        }
    }
    const uint8_t* enc = CST_SRGBTable();
    px[2] = enc[Clamp4095(out[0])];
    px[1] = enc[Clamp4095(out[1])];
    px[0] = enc[Clamp4095(out[2])];
}

void TonePixel(const CST_ToneRecord& t, uint8_t px[4]) {
    const int64_t v[3] = {px[2] * 257, px[1] * 257, px[0] * 257};  // red, green, blue
    uint8_t out[3];
    for (int32_t row = 0; row < 3; ++row) {
        const auto& r = t.rows[row];
        const int64_t sum = v[0] * (r.k[0] >> 2) + v[1] * (r.k[1] >> 2) + v[2] * (r.k[2] >> 2);
        out[row] = Clamp255((sum >> 22) + (r.offset >> 16));
    }
    px[2] = out[0];
    px[1] = out[1];
    px[0] = out[2];
}

uint8_t ToneGray(const CST_ToneRecord& t, uint8_t v) {
    return Clamp255(((int64_t{v} * 257 * (t.grayGain >> 2)) >> 22) + (t.grayOffset >> 16));
}

// Grid of 17 nodes an axis, weights of 16.
void GridPixel(const CST_GridTable* t, uint8_t px[4]) {
    const uint32_t u0 = t->inputCurves[0][px[0]], u1 = t->inputCurves[1][px[1]], u2 = t->inputCurves[2][px[2]];
    if (u0 == 255 && u1 == 255 && u2 == 255) {
        px[0] = px[1] = px[2] = 255;
        px[3] = 0;
        return;
    }
    struct Axis {
        uint32_t f;
        uint32_t step;
    } a[3] = {{u0 & 15, 289}, {u1 & 15, 17}, {u2 & 15, 1}};
    if (a[0].f < a[1].f) std::swap(a[0], a[1]);
    if (a[1].f < a[2].f) std::swap(a[1], a[2]);
    if (a[0].f < a[1].f) std::swap(a[0], a[1]);
    const uint32_t n0 = (u0 >> 4) * 289 + (u1 >> 4) * 17 + (u2 >> 4);
    const uint32_t n1 = n0 + a[0].step, n2 = n1 + a[1].step, n3 = n2 + a[2].step;
    const uint32_t w0 = 16 - a[0].f, w1 = a[0].f - a[1].f, w2 = a[1].f - a[2].f, w3 = a[2].f;
    const uint32_t v0 = t->nodes[n0], v1 = t->nodes[n1], v2 = t->nodes[n2], v3 = t->nodes[n3];
    for (int32_t j = 0; j < 4; ++j) {
        const int32_t s = 24 - 8 * j;
        const uint32_t sum = w0 * ((v0 >> s) & 0xFF) + w1 * ((v1 >> s) & 0xFF) + w2 * ((v2 >> s) & 0xFF) +
                             w3 * ((v3 >> s) & 0xFF);
        px[j] = static_cast<uint8_t>(sum >> 4);
    }
}

void ApplyCurves(const CST_ClassCurves& c, uint8_t px[4]) {
    for (int32_t j = 0; j < 4; ++j) px[j] = c.curves[j][px[j]];
}

void GrayPath(const CST_ColorObject* o, int32_t k, uint8_t px[4]) {
    const uint32_t f = o->classFlags[k];
    const uint16_t q = o->outputClass;
    if ((f & CST_ADJUST) != 0 && (f & CST_MATRIX) != 0) MatrixPixel(o->matrix[k], px);
    px[0] = GrayWeight(px);
    if ((f & CST_ADJUST) != 0 && (f & CST_TONE) != 0) px[0] = ToneGray(o->toneRecord[k], px[0]);
    if ((f & CST_NONWHITE_TO_BLACK) != 0 && px[0] != 255) px[0] = 0;
    if ((f & CST_NO_CURVES) != 0) {
        if (q == CST_OUT_GRAY_INK) px[0] = static_cast<uint8_t>(255 - px[0]);
    } else {
        const uint8_t* table = o->curves[k].classTable;
        px[0] = q == CST_OUT_GRAY_INK ? table[255 - px[0]] : table[px[0]];
    }
}

// Four-component output of a neutral colour: byte 0 alone, as ink.
void NeutralPath(const CST_ColorObject* o, int32_t k, uint8_t px[4]) {
    const uint32_t f = o->classFlags[k];
    uint8_t v = px[0];  // the three bytes are equal: their gray is this value
    if ((f & CST_GRAY_TO_BLACK) != 0) v = GrayWeight(px);
    if ((f & CST_NONWHITE_TO_BLACK) != 0 && v != 255) v = 0;
    px[1] = px[2] = px[3] = 0;
    px[0] = v;
    if ((f & CST_ADJUST) != 0 && (f & CST_TONE) != 0) px[0] = ToneGray(o->toneRecord[k], px[0]);
    if ((f & CST_NO_CURVES) != 0) {
        px[0] = static_cast<uint8_t>(255 - px[0]);
    } else {
        px[0] = o->curves[k].classTable[255 - px[0]];
    }
}

// profile: 0 none, 1 or 2 the profile record to apply.
void ColourPath(const CST_ColorObject* o, int32_t k, uint8_t px[4], int32_t profile) {
    const uint32_t f = o->classFlags[k];
    if ((f & CST_ADJUST) != 0) {
        if ((f & CST_MATRIX) != 0) MatrixPixel(o->matrix[k], px);
        if ((f & CST_TONE) != 0) TonePixel(o->toneRecord[k], px);
        if (profile == 1 && (f & CST_PROFILE1) != 0) CST_ProfileTransform(o->kept.profile[0], px, px, 1);
        if (profile == 2 && (f & CST_PROFILE2) != 0) CST_ProfileTransform(o->kept.profile[1], px, px, 1);
    }
    if (RgbClass(o->outputClass)) return;
    // A class whose grid the resource library did not give is exchanged as
    // without grid: the page keeps its colours instead of reading nothing.
    const CST_GridTable* grid = o->kept.grid[k];
    if ((f & CST_NO_GRID) != 0 || grid == nullptr) {
        std::swap(px[0], px[2]);
    } else {
        GridPixel(grid, px);
    }
    if ((f & CST_NO_CURVES) == 0) ApplyCurves(o->curves[k], px);
}

bool NeutralCase(const CST_ColorObject* o, int32_t k) {
    return !GrayClass(o->outputClass) && !RgbClass(o->outputClass) && k != 2 &&
           (o->classFlags[k] & (CST_GRAY_TO_BLACK | CST_NONWHITE_TO_BLACK)) != 0;
}

// The renderer's layout: four source bytes a pixel side by side, and either
// four destination bytes a pixel in some order or one gray byte a pixel.
// checkSource false: the caller has checked the source.
bool WordLine(const CST_PlaneLine* source, const CST_PlaneLine* destination, int32_t written, bool checkSource) {
    if (checkSource) {
        if (source->step != 4) return false;
        for (int32_t j = 0; j < 4; ++j) {
            if (source->planes[j] != source->planes[0] + j) return false;
        }
    }
    if (written == 1) return destination->step == 1 && destination->planes[0] != nullptr;
    if (written != 4 || destination->step != 4) return false;
    const uint8_t* base = std::min({destination->planes[0], destination->planes[1], destination->planes[2],
                                    destination->planes[3]});
    if (base == nullptr) return false;
    uint32_t seen = 0;
    for (int32_t j = 0; j < 4; ++j) {
        const ptrdiff_t at = destination->planes[j] - base;
        if (at < 0 || at > 3) return false;
        seen |= 1u << at;
    }
    return seen == 0xF;
}

using Words4 = uint32_t __attribute__((vector_size(16)));

inline uint32_t WordAt(const uint8_t* from, int32_t p) {
    uint32_t v;
    std::memcpy(&v, from + 4 * static_cast<size_t>(p), 4);
    return v;
}

inline Words4 FourAt(const uint8_t* from, int32_t p) {
    Words4 v;
    std::memcpy(&v, from + 4 * static_cast<size_t>(p), sizeof v);
    return v;
}

inline bool AnyLane(Words4 v) {
    uint64_t lanes[2];
    std::memcpy(lanes, &v, sizeof lanes);
    return (lanes[0] | lanes[1]) != 0;
}

// Lanes of the `count` words from p on (count a multiple of 4) that differ
// from w, ORed together.
inline Words4 Differences(const uint8_t* from, int32_t p, int32_t count, Words4 w) {
    Words4 d = FourAt(from, p) ^ w;
    for (int32_t k = 4; k < count; k += 4) d |= FourAt(from, p + k) ^ w;
    return d;
}

// The first pixel from p on (p <= n) whose source word is not `word`, or n:
// thirty-two, sixteen, then four words a step.
inline int32_t FlatEnd(const uint8_t* from, int32_t p, int32_t n, uint32_t word) {
    const Words4 w = Words4{} | word;
    for (; p + 32 <= n; p += 32) {
        if (AnyLane(Differences(from, p, 32, w))) break;
    }
    if (p + 16 <= n && !AnyLane(Differences(from, p, 16, w))) p += 16;
    for (; p + 4 <= n; p += 4) {
        if (AnyLane(FourAt(from, p) ^ w)) break;
    }
    while (p < n && WordAt(from, p) == word) ++p;
    return p;
}

// count units of kBytes (1 or 4) bytes at `at` take the low kBytes bytes of
// value, sixteen bytes a store, four stores a step.
template <int32_t kBytes>
inline void FillUnits(uint8_t* at, int32_t count, uint32_t value) {
    const uint32_t word = kBytes == 1 ? (value & 0xFFu) * 0x01010101u : value;
    const Words4 v = Words4{} | word;
    const size_t bytes = static_cast<size_t>(count) * kBytes;
    size_t i = 0;
    for (; i + 4 * sizeof v <= bytes; i += 4 * sizeof v) {
        for (size_t k = 0; k < 4; ++k) std::memcpy(at + i + k * sizeof v, &v, sizeof v);
    }
    for (; i + sizeof v <= bytes; i += sizeof v) std::memcpy(at + i, &v, sizeof v);
    for (; i < bytes; i += kBytes) std::memcpy(at + i, &word, kBytes);
}

// The lowest destination plane of a word line and the offset of each
// pixel byte j from it.
uint8_t* WordOrder(const CST_PlaneLine* destination, int32_t written, int32_t at[4]) {
    for (int32_t j = 0; j < 4; ++j) at[j] = j;
    if (written == 1) return destination->planes[0];
    uint8_t* base = std::min({destination->planes[0], destination->planes[1], destination->planes[2],
                              destination->planes[3]});
    for (int32_t j = 0; j < 4; ++j) at[j] = static_cast<int32_t>(destination->planes[j] - base);
    return base;
}

// The output word of a pixel of `written` bytes in the destination's order.
uint32_t Ordered(const uint8_t px[4], int32_t written, const int32_t at[4]) {
    uint8_t ordered[4] = {};
    for (int32_t j = 0; j < written; ++j) ordered[at[j]] = px[j];
    uint32_t out;
    std::memcpy(&out, ordered, 4);
    return out;
}

// 16-bit lane of the output byte at destination offset p in a prepared
// node. SSE2 packs the lanes in order; the portable form keeps offsets 0
// and 2 in the low half and 1 and 3 in the high half, so that the four
// bytes come back with one mask and one shift (GridWord).
#if defined(CST_SSE2_GRID)
constexpr int32_t kLane[4] = {0, 16, 32, 48};
#else
constexpr int32_t kLane[4] = {0, 32, 16, 48};
#endif

// A prepared axis entry: the input curve's fraction at bits 4j..4j+3, its
// node offset from bit 16 and, when the curve gives 255, bit 12 + j, so the
// sum of the three entries holds the fractions' index, all three 255 bits
// and the node index, none carrying into another.
constexpr uint32_t kAllWhite = 0x7000;

void Prepare(PreparedGrid* g, const CST_GridTable* grid, const int32_t at[4]) {
    g->grid = grid;
    g->order = 0;
    uint8_t white[4] = {255, 255, 255, 0};
    for (int32_t j = 0; j < 4; ++j) g->order |= static_cast<uint32_t>(at[j]) << (8 * j);
    g->white = Ordered(white, 4, at);
    const uint32_t strides[3] = {289, 17, 1};
    for (int32_t j = 0; j < 3; ++j) {
        for (int32_t b = 0; b < 256; ++b) {
            const uint32_t u = grid->inputCurves[j][b];
            g->axis[j][b] = (u >> 4) * strides[j] << 16 | (u == 255 ? 0x1000u << j : 0) | (u & 15) << (4 * j);
        }
    }
    for (int32_t i = 0; i < CST_GRID_NODES; ++i) {
        uint64_t lanes = 0;
        for (int32_t j = 0; j < 4; ++j) lanes |= uint64_t{(grid->nodes[i] >> (24 - 8 * j)) & 0xFF} << kLane[at[j]];
        g->nodes[i] = lanes;
    }
}

// The tetrahedron of the fractions f0 | f1 << 4 | f2 << 8: its four weights
// (16 - s1, s1 - s2, s2 - s3, s3 for the fractions sorted s1 >= s2 >= s3),
// each four times over (the lanes of a node), and the node steps of the
// largest fraction's axis and of the two largest ones'. Equal fractions
// take either order: the weight between them is 0.
struct Tetrahedra {
    alignas(16) uint16_t weights[4096][16];
    uint16_t first[4096];
    uint16_t second[4096];
    Tetrahedra() {
        for (uint32_t i = 0; i < 4096; ++i) {
            struct Axis {
                uint32_t f, step;
            } a[3] = {{i & 15, 289}, {i >> 4 & 15, 17}, {i >> 8, 1}};
            for (int32_t pass = 0; pass < 2; ++pass) {
                for (int32_t j = 0; j < 2; ++j) {
                    if (a[j].f < a[j + 1].f) std::swap(a[j], a[j + 1]);
                }
            }
            const uint32_t w[4] = {16 - a[0].f, a[0].f - a[1].f, a[1].f - a[2].f, a[2].f};
            for (int32_t k = 0; k < 16; ++k) weights[i][k] = static_cast<uint16_t>(w[k / 4]);
            first[i] = static_cast<uint16_t>(a[0].step);
            second[i] = static_cast<uint16_t>(a[0].step + a[1].step);
        }
    }
};

const Tetrahedra* TheTetrahedra() {
    static const Tetrahedra tables;
    return &tables;
}

// GridPixel for the three bytes of w and the byte order of g, the four
// output bytes computed side by side in 16-bit lanes: every lane's sum is at
// most 16 x 255, so none carries into the next, and each lane is the grid's
// own sum.
inline uint32_t GridWord(const PreparedGrid* g, const Tetrahedra* t, uint32_t w) {
    const uint32_t a = g->axis[0][w & 0xFF] + g->axis[1][w >> 8 & 0xFF] + g->axis[2][w >> 16 & 0xFF];
    if ((a & kAllWhite) == kAllWhite) return g->white;
    const uint32_t i = a & 0xFFF;
    const uint64_t* node = g->nodes + (a >> 16);
    const uint64_t* n1 = node + t->first[i];
    const uint64_t* n2 = node + t->second[i];
    const uint64_t* n3 = node + 289 + 17 + 1;
    const uint16_t* wt = t->weights[i];
#if defined(CST_SSE2_GRID)
    auto pair = [](const uint64_t* lo, const uint64_t* hi) {
        const __m128d v = _mm_loadl_pd(_mm_setzero_pd(), reinterpret_cast<const double*>(lo));
        return _mm_castpd_si128(_mm_loadh_pd(v, reinterpret_cast<const double*>(hi)));
    };
    const __m128i w01 = _mm_load_si128(reinterpret_cast<const __m128i*>(wt));
    const __m128i w23 = _mm_load_si128(reinterpret_cast<const __m128i*>(wt + 8));
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(pair(node, n1), w01), _mm_mullo_epi16(pair(n2, n3), w23));
    sum = _mm_srli_epi16(_mm_add_epi16(sum, _mm_srli_si128(sum, 8)), 4);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
#else
    const uint64_t sum = uint64_t{wt[0]} * node[0] + uint64_t{wt[4]} * *n1 + uint64_t{wt[8]} * *n2 + uint64_t{wt[12]} * *n3;
    const uint64_t r = sum >> 4;
    return static_cast<uint32_t>(r & 0x00FF00FF) | static_cast<uint32_t>(r >> 24 & 0xFF00FF00);
#endif
}

// Pixels of a line worth preparing a grid for: the preparation costs about
// as much as converting a few thousand pixels the general way.
constexpr int32_t kPrepareFrom = 4096;

// The class's grid made ready for the order `at`, or null (no grid, a line
// of n pixels too short to prepare one, or no work memory for it: the
// general path then serves).
const PreparedGrid* PreparedFor(CST_ColorObject* o, int32_t k, const int32_t at[4], int32_t n) {
    const CST_GridTable* grid = o->kept.grid[k];
    if (grid == nullptr) return nullptr;
    uint32_t order = 0;
    for (int32_t j = 0; j < 4; ++j) order |= static_cast<uint32_t>(at[j]) << (8 * j);
    PreparedGrid*& g = Head(o)->prepared[k];
    if (g != nullptr && g->grid == grid && g->order == order) return g;
    if (n < kPrepareFrom) return nullptr;
    if (g == nullptr) {
        g = static_cast<PreparedGrid*>(DCM_WorkMemory_Alloc(o->kept.memory, static_cast<int32_t>(sizeof(PreparedGrid))));
        if (g == nullptr) return nullptr;
    }
    Prepare(g, grid, at);
    return g;
}

void DropPrepared(CST_ColorObject* o) {
    for (PreparedGrid* g : Head(o)->prepared) {
        if (g != nullptr) g->grid = nullptr;
    }
}

void FreePrepared(CST_ColorObject* o) {
    for (PreparedGrid*& g : Head(o)->prepared) {
        DCM_WorkMemory_Free(o->kept.memory, g);
        g = nullptr;
    }
}

// The output curves in the destination's order (curve of byte j at at[j]).
struct OrderedCurves {
    const uint8_t* c[4];
};

inline uint32_t ThroughCurves(const OrderedCurves& t, uint32_t v) {
    return uint32_t{t.c[0][v & 0xFF]} | uint32_t{t.c[1][v >> 8 & 0xFF]} << 8 | uint32_t{t.c[2][v >> 16 & 0xFF]} << 16 |
           uint32_t{t.c[3][v >> 24]} << 24;
}

// Three-byte (kStep 3) or four-byte source pixels through the prepared grid
// and, with kCurves, the output curves, into four-byte words. A pixel equal
// to the one before takes its word. Each source pixel is read before its
// word is written (in place needs kStep 4).
template <int32_t kStep, bool kCurves>
void GridLine(const PreparedGrid* g, const OrderedCurves& curves, const uint8_t* from, uint8_t* to, int32_t n) {
    const Tetrahedra* t = TheTetrahedra();
    uint32_t lastKey = 0xFFFFFFFFu, lastOut = 0;
    auto one = [&](int32_t p, uint32_t w) {
        const uint32_t key = w & 0xFFFFFF;
        if (key != lastKey) {
            lastKey = key;
            lastOut = GridWord(g, t, key);
            if constexpr (kCurves) lastOut = ThroughCurves(curves, lastOut);
        }
        std::memcpy(to + 4 * static_cast<size_t>(p), &lastOut, 4);
    };
    // Three-byte pixels are read two at a time (eight bytes), then four
    // bytes at a time, all but the last.
    const int32_t wide = kStep == 4 ? n : n - 1;
    int32_t p = 0;
    if constexpr (kStep == 3) {
        for (; p + 3 <= n; p += 2) {
            uint64_t w;
            std::memcpy(&w, from + 3 * static_cast<size_t>(p), 8);
            one(p, static_cast<uint32_t>(w));
            one(p + 1, static_cast<uint32_t>(w >> 24));
        }
    }
    for (; p < wide; ++p) {
        uint32_t w;
        std::memcpy(&w, from + kStep * static_cast<size_t>(p), 4);
        one(p, w);
    }
    for (; p < n; ++p) {
        const uint8_t* q = from + kStep * static_cast<size_t>(p);
        one(p, uint32_t{q[0]} | uint32_t{q[1]} << 8 | uint32_t{q[2]} << 16);
    }
}

// Each stretch of equal source words is converted once: its first pixel is
// looked up in a small cache of recent results (patterns and hatches
// alternate a few colours) and converted only when it is not there, then the
// result is stored across the stretch. The whole stretch is read before any
// of it is written, and a pixel's destination never lies past its source
// (gray bytes at x, words at 4x), so lines may still be converted in place.
// convert(word, at) gives a source word's output in the destination's order.
template <typename Convert>
void ConvertWords(const CST_PlaneLine* source, const CST_PlaneLine* destination, int32_t written, int32_t n,
                  Convert&& convert) {
    const uint8_t* from = source->planes[0];
    const bool gray = written == 1;
    int32_t at[4];
    uint8_t* base = WordOrder(destination, written, at);
    constexpr int32_t kSlots = 8;
    uint32_t keys[kSlots], outs[kSlots];
    uint32_t valid = 0;
    int32_t p = 0;
    while (p < n) {
        const uint32_t word = WordAt(from, p);
        const uint32_t slot = (word * 0x9E3779B1u) >> 29;
        uint32_t out;
        if ((valid >> slot & 1u) != 0 && keys[slot] == word) {
            out = outs[slot];
        } else {
            out = convert(word, at);
            keys[slot] = word;
            outs[slot] = out;
            valid |= 1u << slot;
        }
        // Lone pixels (images) skip the wide search.
        int32_t end = p + 1;
        if (end < n && WordAt(from, end) == word) end = FlatEnd(from, end + 1, n, word);
        if (gray) {
            FillUnits<1>(base + p, end - p, out);
        } else {
            FillUnits<4>(base + 4 * static_cast<size_t>(p), end - p, out);
        }
        p = end;
    }
}

}  // namespace

CST_ColorObject* CST_Create(const ZB_ColorBlock* block, DCM_WorkMemory* memory, DCM_Controller* controller) {
    if (block == nullptr || memory == nullptr) return nullptr;
    auto* object = static_cast<CST_ColorObject*>(DCM_WorkMemory_Alloc(memory, CST_OBJECT_BYTES));
    if (object == nullptr) return nullptr;
    std::memcpy(object, block, CST_OBJECT_BYTES);
    object->kept = CST_Kept{};
    object->kept.memory = memory;
    object->kept.controller = controller;
    object->kept.self = object;
    Stamp(object)->built = 0;
    for (PreparedGrid*& g : Head(object)->prepared) g = nullptr;
    return object;
}

int32_t CST_Update(CST_ColorObject* object, const ZB_ColorBlock* block) {
    if (object == nullptr || block == nullptr) return -1;
    const auto* from = reinterpret_cast<const uint8_t*>(block);
    auto* to = reinterpret_cast<uint8_t*>(object);
    std::memcpy(to, from, kSettingsEnd);
    std::memcpy(to + kPathsStart, from + kPathsStart, kPathsEnd - kPathsStart);
    return 0;
}

int32_t CST_Destroy(CST_ColorObject* object) {
    if (object == nullptr) return 0;
    CST_EndJob(object);
    FreePrepared(object);
    DCM_WorkMemory_Free(object->kept.memory, object);
    return 0;
}

int32_t CST_StartJob(CST_ColorObject* object) {
    if (object == nullptr) return -1;
    if (StampMatches(object)) return 0;
    DropPrepared(object);
    const int32_t result = CST_BuildTables(object);
    if (result == 0) TakeStamp(object);
    return result;
}

int32_t CST_EndJob(CST_ColorObject* object) {
    if (object == nullptr) return 0;
    for (CST_ProfileRecord*& record : object->kept.profile) {
        DCM_WorkMemory_Free(object->kept.memory, record);
        record = nullptr;
    }
    Stamp(object)->built = 0;  // the next job reads its profiles again
    return 0;
}

int32_t CST_ConvertPixel(CST_ColorObject* object, uint8_t pixel[4], int32_t tag) {
    if (object == nullptr || pixel == nullptr) return 0;
    const int32_t k = ClassOf(tag);
    if (GrayClass(object->outputClass)) {
        GrayPath(object, k, pixel);
    } else if (NeutralCase(object, k) && pixel[0] == pixel[1] && pixel[1] == pixel[2]) {
        NeutralPath(object, k, pixel);
    } else {
        ColourPath(object, k, pixel, 1);
    }
    return 0;
}

int32_t CST_ConvertLine(CST_ColorObject* object, const CST_PlaneLine* source, const CST_PlaneLine* destination,
                        int32_t tag) {
    if (object == nullptr || source == nullptr || destination == nullptr) return 0;
    const int32_t n = std::min(source->count, destination->count);
    if (n <= 0) return 0;
    const int32_t k = ClassOf(tag);
    const uint16_t q = object->outputClass;
    const bool gray = GrayClass(q), rgb = RgbClass(q);
    const bool neutral = NeutralCase(object, k);
    // Planes written: gray 0, RGB 0-2, four components 0-3.
    const int32_t written = gray ? 1 : rgb ? 3 : 4;
    const ptrdiff_t ss = source->step, ds = destination->step;
    const uint8_t* from[4];
    uint8_t* to[4];
    for (int32_t j = 0; j < 4; ++j) {
        from[j] = source->planes[j];
        to[j] = j < written ? destination->planes[j] : nullptr;
    }
    auto convert = [&](uint8_t px[4]) {
        if (gray) {
            GrayPath(object, k, px);
        } else if (neutral && px[0] == px[1] && px[1] == px[2]) {
            NeutralPath(object, k, px);
        } else {
            ColourPath(object, k, px, neutral ? 0 : 2);
        }
    };
    // The grid alone, or the grid and the output curves, into the
    // renderer's words: the prepared grid, equal to GridPixel.
    const uint32_t f = object->classFlags[k];
    const bool gridOnly = !gray && !rgb && !neutral && (f & (CST_ADJUST | CST_NO_GRID)) == 0;
    const uint8_t* s0 = source->planes[0];
    const bool interleaved = s0 != nullptr && source->planes[1] == s0 + 1 && source->planes[2] == s0 + 2 &&
                             (ss == 3 || (ss == 4 && source->planes[3] == s0 + 3));
    if (gridOnly && interleaved && WordLine(source, destination, 4, false)) {
        int32_t at[4];
        uint8_t* base = WordOrder(destination, 4, at);
        if (const PreparedGrid* g = PreparedFor(object, k, at, n)) {
            OrderedCurves curves{};
            const bool withCurves = (f & CST_NO_CURVES) == 0;
            for (int32_t j = 0; j < 4; ++j) curves.c[at[j]] = object->curves[k].curves[j];
            if (ss == 3) {
                (withCurves ? GridLine<3, true> : GridLine<3, false>)(g, curves, source->planes[0], base, n);
                return 0;
            }
            // Four-byte lines may hold flat stretches (fills, patterns):
            // ConvertWords converts each once.
            const Tetrahedra* t = TheTetrahedra();
            ConvertWords(source, destination, 4, n, [&](uint32_t word, const int32_t*) {
                const uint32_t out = GridWord(g, t, word & 0xFFFFFF);
                return withCurves ? ThroughCurves(curves, out) : out;
            });
            return 0;
        }
    }
    if (WordLine(source, destination, written, true)) {
        ConvertWords(source, destination, written, n, [&](uint32_t word, const int32_t at[4]) {
            uint8_t px[4];
            std::memcpy(px, &word, 4);
            convert(px);
            return Ordered(px, written, at);
        });
        return 0;
    }
    // Images repeat pixels: a pixel equal to the one before it takes its result.
    uint8_t last[4] = {}, lastOut[4] = {};
    bool haveLast = false;
    for (int32_t p = 0; p < n; ++p) {
        const ptrdiff_t si = p * ss, di = p * ds;
        // Every source byte of a pixel is read before any destination byte
        // is written: lines may be converted in place.
        uint8_t px[4];
        for (int32_t j = 0; j < 4; ++j) px[j] = from[j] != nullptr ? from[j][si] : 0;
        if (haveLast && std::memcmp(px, last, 4) == 0) {
            std::memcpy(px, lastOut, 4);
        } else {
            std::memcpy(last, px, 4);
            convert(px);
            std::memcpy(lastOut, px, 4);
            haveLast = true;
        }
        for (int32_t j = 0; j < 4; ++j) {
            if (to[j] != nullptr) to[j][di] = px[j];
        }
    }
    return 0;
}
