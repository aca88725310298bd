#include "render/edgesink/filter/ES_FilterTrapping.h"

#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/edgesink/ES_LineConvert.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/edgesink/ES_StageReq.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\EdgeSink\\Filter\\src\\ES_FilterTrapping";
constexpr int32_t kNoPage = -999;
constexpr int32_t kTagTable[4] = {0, 0, 255, 0};  // class 2 (images) is tagged 255
constexpr uint32_t kWhite = 0xFFFFFF;

// Share of the light component kept, by the neighbour's component >> 4.
constexpr uint8_t kKeep[16] = {88, 88, 88, 89, 89, 89, 90, 90, 91, 92, 93, 94, 95, 96, 97, 98};

// Corner actions by (UL = L, DL = L, P = U, P = D) as bits 3..0.
constexpr uint8_t kCorner[16] = {0, 4, 3, 6, 2, 0, 8, 3, 1, 7, 0, 4, 5, 1, 2, 0};
enum CornerAction : uint8_t { kLUp = 1, kLDown = 2, kPUp = 4, kPDown = 8 };
// Action codes 0-8 as sets of the four moves.
constexpr uint8_t kMoves[9] = {0, kLUp, kLDown, kPUp, kPDown, kLUp | kLDown, kPUp | kPDown, kLUp | kPDown,
                               kPUp | kLDown};

// A stretch of a held line known from its runs: pixels up to x1 (from the end
// of the stretch before) all have the 4-byte word `word` with the tag byte
// replaced by the stretch's kind.
struct Stretch {
    int32_t x1;
    uint32_t word;
};
enum StretchKind : uint8_t { kUnknown = 0, kSolid = 1, kSolidImage = 2 };

// Where the walk over a line is in the stretches of one row.
struct Walk {
    const Stretch* at;
    const Stretch* end;
};

// What the filter keeps of a held line besides the line itself: the pixels
// it changed (the input stays in the line until the line goes on, so the
// trap tests keep reading the colours that came in) and the line's stretches.
struct Slot {
    uint8_t* out;        // changed colours; the tag byte position is 1 where set
    int32_t* changed;    // x of each changed pixel, once each
    int32_t changes;
    Stretch* stretches;  // in increasing x, from pixel 0
    int32_t stretchCount;
};

struct ES_FilterTrapping {
    ES_EncoderOps ops;
    ES_Encoder* next;
    int32_t form;                  // ES_FORM_EDGE
    DCM_WorkMemory* memory;
    ES_LinePool* pool;
    uint8_t threshold[3];
    int32_t mono;                  // mono flag of the open page, kNoPage between pages
    int32_t pageOpen;
    ES_ImageFormat pageFormat[2];  // mono set, colour set
    ES_ImageFormat format;         // of the current image
    int32_t tagsOk;                // the format takes tags
    int32_t width;
    int32_t height;
    int32_t colourAt;              // byte of c0 in a pixel: 1 (packing 1) or 0 (packing 2)
    int32_t tagAt;                 // 0 or 3
    uint32_t tagMask;              // the tag byte of a pixel read as a word
    uint8_t* block;                // the buffers below, one allocation
    uint8_t* blank;                // a zero line: the rows above the first
    Slot slot[4];                  // by ring row
    int32_t stretchRoom;           // stretches a slot holds
    const uint8_t* rows[4];        // input pixels of window rows 0..3
    uint32_t solidBits;            // TagBits of kSolid and kSolidImage
    uint32_t imageBits;
    Walk walk[2];                  // over the stretches of rows 1 and 2
    int32_t ring;                  // window row 0 is ring row `ring`
    ES_EdgeLine* held[4];          // h0..h3, h3 the newest
    int32_t received;
    int32_t processed;
    int32_t stretch;               // class-2 stretch flag; kept across lines
    uint8_t a[3];                  // trap colour of the pixel's side
    uint8_t b[3];                  // trap colour of the neighbour's side
};

ES_FilterTrapping* As(ES_Encoder* e) { return reinterpret_cast<ES_FilterTrapping*>(e); }

// ---- window access -----------------------------------------------------

Slot& SlotOf(ES_FilterTrapping* f, int32_t row) { return f->slot[(f->ring + row) & 3]; }

uint32_t Colour(const ES_FilterTrapping* f, int32_t row, int32_t x) {
    const uint8_t* p = f->rows[row] + static_cast<size_t>(x) * 4 + f->colourAt;
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

uint8_t Tag(const ES_FilterTrapping* f, int32_t row, int32_t x) {
    return f->rows[row][static_cast<size_t>(x) * 4 + f->tagAt];
}

void Put(ES_FilterTrapping* f, int32_t row, int32_t x, const uint8_t c[3]) {
    Slot& s = SlotOf(f, row);
    uint8_t* p = s.out + static_cast<size_t>(x) * 4;
    if (p[f->tagAt] == 0) {
        p[f->tagAt] = 1;
        s.changed[s.changes++] = x;
    }
    std::memcpy(p + f->colourAt, c, 3);
}

// Writes c at (row, x) when the input pixel there has colour `want`; false
// when it has not (the caller stops its run).
bool PutIf(ES_FilterTrapping* f, int32_t row, int32_t x, uint32_t want, const uint8_t c[3]) {
    if (x < 0 || x >= f->width || Colour(f, row, x) != want) return false;
    Put(f, row, x, c);
    return true;
}

void Bytes(uint32_t colour, uint8_t out[3]) {
    out[0] = static_cast<uint8_t>(colour >> 16);
    out[1] = static_cast<uint8_t>(colour >> 8);
    out[2] = static_cast<uint8_t>(colour);
}

// ---- classification and the trap decision -----------------------------

bool Gray(const uint8_t c[3]) { return c[0] == c[1] && c[1] == c[2]; }
bool Light(const uint8_t c[3], const uint8_t t[3]) { return c[0] > t[0] || c[1] > t[1] || c[2] > t[2]; }
bool Dark(const uint8_t c[3]) { return c[0] <= 128 && c[1] <= 128 && c[2] <= 128; }
int32_t Abs(int32_t v) { return v < 0 ? -v : v; }
bool NearGray(const uint8_t c[3]) {
    return Abs(c[0] - c[1]) < 16 && Abs(c[1] - c[2]) < 16 && Abs(c[0] - c[2]) < 16;
}
bool Black(const uint8_t c[3]) { return c[0] == 0 && c[1] == 0 && c[2] == 0; }
uint8_t Less(uint8_t v, uint8_t by) { return v >= by ? static_cast<uint8_t>(v - by) : v; }
uint8_t Share(uint8_t v, uint8_t percent) { return static_cast<uint8_t>(v * percent / 100); }

// ---- applications --------------------------------------------------------

void Vertical(ES_FilterTrapping* f, int32_t x, uint32_t p, uint32_t u) {
    const int32_t y = f->processed;
    if (PutIf(f, 2, x, p, f->a)) PutIf(f, 3, x, p, f->a);
    if (PutIf(f, 1, x, u, f->b) && y >= 2) PutIf(f, 0, x, u, f->b);
}

void CornerMoves(ES_FilterTrapping* f, int32_t x, uint32_t p, uint32_t l, uint8_t moves) {
    const int32_t y = f->processed, w = f->width;
    if ((moves & kLUp) != 0 && y >= 1) {
        for (int32_t row = 1; row >= (y >= 2 ? 0 : 1); --row) {
            if (PutIf(f, row, x - 1, l, f->b) && x >= 2) PutIf(f, row, x - 2, l, f->b);
        }
        if (PutIf(f, 1, x, l, f->b) && y >= 2) PutIf(f, 0, x, l, f->b);
    }
    if ((moves & kPUp) != 0 && y >= 1) {
        for (int32_t row = 1; row >= (y >= 2 ? 0 : 1); --row) {
            if (PutIf(f, row, x, p, f->a) && x + 2 <= w - 1) PutIf(f, row, x + 1, p, f->a);
        }
    }
    if ((moves & kLDown) != 0) {
        if (PutIf(f, 3, x - 1, l, f->b) && x >= 2) PutIf(f, 3, x - 2, l, f->b);
    }
    if ((moves & kPDown) != 0) {
        if (PutIf(f, 3, x, p, f->a) && x + 2 <= w - 1) PutIf(f, 3, x + 1, p, f->a);
    }
}

void Horizontal(ES_FilterTrapping* f, int32_t x, uint32_t p, uint32_t l) {
    if (PutIf(f, 2, x, p, f->a)) PutIf(f, 2, x + 1, p, f->a);
    if (PutIf(f, 2, x - 1, l, f->b)) PutIf(f, 2, x - 2, l, f->b);
    if (f->stretch != 0) return;
    const int32_t y = f->processed;
    const uint32_t dl = Colour(f, 3, x - 1), d = Colour(f, 3, x);
    int32_t k;
    if (y == 0) {
        k = dl == d ? (p == dl ? 4 : 2) : 0;
    } else {
        const uint32_t ul = Colour(f, 1, x - 1), u = Colour(f, 1, x);
        k = kCorner[(ul == l) << 3 | (dl == l) << 2 | (p == u) << 1 | (p == d)];
    }
    CornerMoves(f, x, p, l, kMoves[k]);
}

// The trap check of P against a neighbour; applies it when it traps.
bool Check(ES_FilterTrapping* f, uint32_t p, uint32_t n) {
    uint8_t pb[3], nb[3];
    Bytes(p, pb);
    Bytes(n, nb);
    return ES_FilterTrapping_Decide(pb, nb, f->threshold, f->a, f->b) != 0;
}

bool CheckLeft(ES_FilterTrapping* f, int32_t x, uint32_t p, uint32_t l) {
    if (!Check(f, p, l)) return false;
    Horizontal(f, x, p, l);
    return true;
}

bool CheckUp(ES_FilterTrapping* f, int32_t x, uint32_t p, uint32_t u) {
    if (!Check(f, p, u)) return false;
    Vertical(f, x, p, u);
    return true;
}

// The stretch that holds pixel i, or null where the line's runs do not
// tell. The walk over a line asks in increasing x.
const Stretch* StretchAt(Walk& walk, int32_t i) {
    while (walk.at != walk.end && walk.at->x1 < i) ++walk.at;
    return walk.at != walk.end ? walk.at : nullptr;
}

// The word whose tag byte is `value`, its other bytes 0.
uint32_t TagBits(int32_t tagAt, uint8_t value) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    bytes[tagAt] = value;
    uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

// The first d >= 1 from x of the line being processed whose pixel is not
// white or is an image's (w - x when none): pages are mostly white, so solid
// white runs are passed whole and other pixels four a test.
int32_t WhiteAfter(ES_FilterTrapping* f, int32_t x) {
    const int32_t w = f->width;
    const uint8_t* const row = f->rows[2];
    const uint32_t tag = f->tagMask;
    // White with any tag but 255: all ones outside the tag byte, not all ones.
    auto plain = [&](int32_t i) {
        uint32_t v;
        std::memcpy(&v, row + static_cast<size_t>(i) * 4, 4);
        return (v | tag) == 0xFFFFFFFFu && v != 0xFFFFFFFFu;
    };
    int32_t i = x + 1;
    // A solid white run not of an image holds tag 0: every pixel plain.
    const uint32_t solidWhite = ~tag | f->solidBits;
    Walk walk = f->walk[1];
    const Stretch* s = nullptr;
    while (i < w && (s = StretchAt(walk, i)) != nullptr && s->word == solidWhite) i = s->x1 + 1;
    f->walk[1] = walk;
    // A solid run of another colour or an image's starts at i: it stops the scan.
    if (i >= w || (s != nullptr && (s->word & tag) != 0)) return i - x;
#if defined(__SSE2__)
    const __m128i ones = _mm_set1_epi32(-1), tags = _mm_set1_epi32(static_cast<int32_t>(tag));
    for (; i + 4 <= w; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + static_cast<size_t>(i) * 4));
        const __m128i white = _mm_cmpeq_epi32(_mm_or_si128(v, tags), ones);
        const __m128i image = _mm_cmpeq_epi32(v, ones);
        if (_mm_movemask_epi8(_mm_andnot_si128(image, white)) != 0xFFFF) break;
    }
#endif
    while (i < w && plain(i)) ++i;
    return i - x;
}

// Inside a flat area nothing traps: the pixels after x (x > 0, y > 0, not
// white, not an image's, its left and upper neighbours alike) with the same
// colour as it, above them too, and not an image's, which the step would
// pass one by one doing nothing. Where the runs of both lines say so, whole
// stretches at a time.
int32_t FlatAfter(ES_FilterTrapping* f, int32_t x) {
    const int32_t w = f->width;
    const uint8_t* const row = f->rows[2];
    const uint8_t* const up = f->rows[1];
    const uint32_t tag = f->tagMask;
    uint32_t colour;
    std::memcpy(&colour, row + static_cast<size_t>(x) * 4, 4);
    colour &= ~tag;
    int32_t i = x + 1;
    const uint32_t solid = colour | f->solidBits;
    Walk up1 = f->walk[0], row2 = f->walk[1];
    bool stops = false;  // pixel i is known to end the flat area
    while (i < w) {
        const Stretch* s = StretchAt(row2, i);
        if (s == nullptr || (s->word & tag) == 0) break;
        if (s->word != solid) {
            stops = true;  // another colour, or an image's
            break;
        }
        const Stretch* a = StretchAt(up1, i);
        if (a == nullptr || (a->word & tag) == 0) break;
        if ((a->word & ~tag) != colour) {
            stops = true;
            break;
        }
        i = (s->x1 < a->x1 ? s->x1 : a->x1) + 1;
    }
    f->walk[0] = up1;
    f->walk[1] = row2;
    if (stops || i >= w) return i - x - 1;
#if defined(__SSE2__)
    const __m128i colours = _mm_set1_epi32(static_cast<int32_t>(colour));
    const __m128i tags = _mm_set1_epi32(static_cast<int32_t>(tag));
    for (; i + 4 <= w; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + static_cast<size_t>(i) * 4));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + static_cast<size_t>(i) * 4));
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(_mm_andnot_si128(tags, v), colours),
                                           _mm_cmpeq_epi32(_mm_andnot_si128(tags, a), colours));
        const __m128i image = _mm_cmpeq_epi32(_mm_and_si128(v, tags), tags);
        if (_mm_movemask_epi8(_mm_andnot_si128(image, same)) != 0xFFFF) break;
    }
#endif
    for (; i < w; ++i) {
        uint32_t v, a;
        std::memcpy(&v, row + static_cast<size_t>(i) * 4, 4);
        std::memcpy(&a, up + static_cast<size_t>(i) * 4, 4);
        if ((v & ~tag) != colour || (a & ~tag) != colour || (v & tag) == tag) break;
    }
    return i - x - 1;
}

// The per-pixel step at x of the line being processed: how far to move on.
int32_t Step(ES_FilterTrapping* f, int32_t x) {
    const int32_t y = f->processed, w = f->width;
    const uint32_t p = Colour(f, 2, x);
    const uint32_t l = x > 0 ? Colour(f, 2, x - 1) : 0;
    const uint32_t u = Colour(f, 1, x);  // row 1 is cleared above the first line
    if (Tag(f, 2, x) == 255) {
        bool trapped = false;
        if (f->stretch == 0) {
            f->stretch = 1;
            if (x > 0 && p != l && p != kWhite && l != kWhite) trapped = CheckLeft(f, x, p, l);
        }
        if (y > 0 && Tag(f, 1, x) == 255) {
            f->stretch = 0;
            int32_t n = 1;
            while (x + n < w && Tag(f, 2, x + n) == 255 && Tag(f, 1, x + n) == 255) ++n;
            return n;
        }
        if (!trapped && y > 0 && p != u && p != kWhite && u != kWhite) CheckUp(f, x, p, u);
        return 1;
    }
    f->stretch = 0;
    if (p == kWhite) {
        const int32_t d = WhiteAfter(f, x);
        if (x + d >= w) return w - x;
        if (Colour(f, 2, x + d) == kWhite) f->stretch = 1;  // else not white; an image pixel
        return d + 1;
    }
    if (x == 0) {
        if (y != 0 && p != u && u != kWhite) CheckUp(f, x, p, u);
        return 1;
    }
    if (y == 0) {
        if (p != l && l != kWhite) CheckLeft(f, x, p, l);
        return 1;
    }
    if (p == l && p == u) return 1 + FlatAfter(f, x);
    if (p != l && l != kWhite && CheckLeft(f, x, p, l)) return 1;
    if (p != u && u != kWhite) CheckUp(f, x, p, u);
    return 1;
}

// ---- lines ---------------------------------------------------------------

// Gives every held line back to the pool.
void ReturnHeld(ES_FilterTrapping* f) {
    for (ES_EdgeLine*& line : f->held) {
        if (line != nullptr) ES_LinePool_PutEdgeLine(f->pool, line);
        line = nullptr;
    }
}

void FreeWindows(ES_FilterTrapping* f) {
    DCM_WorkMemory_Free(f->memory, f->block);
    f->block = f->blank = nullptr;
    std::memset(f->slot, 0, sizeof f->slot);
}

// Writes the pixels changed in window row `row` into the line's pixels (its
// input until now) and hands the line on.
int32_t Emit(ES_FilterTrapping* f, int32_t row, int32_t index) {
    ES_EdgeLine* line = f->held[index];
    f->held[index] = nullptr;
    Slot& s = SlotOf(f, row);
    for (int32_t k = 0; k < s.changes; ++k) {
        const size_t at = static_cast<size_t>(s.changed[k]) * 4;
        std::memcpy(line->pixels + at + f->colourAt, s.out + at + f->colourAt, 3);
        s.out[at + f->tagAt] = 0;
    }
    s.changes = 0;
    return f->next->ops.PutEdgeLine(f->next, line);
}

// A failed image: nothing more is passed on, and the lines held go back.
int32_t Fail(ES_FilterTrapping* f) {
    ReturnHeld(f);
    f->received = -1;
    return -1;
}

// n pixels of the 4-byte word: 32 a round where the vector stores are, the
// rest four a store, the last four overlapping the ones before (the same
// bytes).
void FillWords(uint8_t* p, uint32_t word, int32_t n) {
    int32_t j = 0;
#if defined(__SSE2__)
    if (n >= 4) {
        const __m128i v = _mm_set1_epi32(static_cast<int32_t>(word));
        for (; j + 32 <= n; j += 32) {
            __m128i* q = reinterpret_cast<__m128i*>(p + static_cast<size_t>(j) * 4);
            for (int32_t k = 0; k < 8; ++k) _mm_storeu_si128(q + k, v);
        }
        for (; j + 4 <= n; j += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + static_cast<size_t>(j) * 4), v);
        if (j < n) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + static_cast<size_t>(n - 4) * 4), v);
        return;
    }
#endif
    for (; j < n; ++j) std::memcpy(p + static_cast<size_t>(j) * 4, &word, 4);
}

// The tag byte of n pixels set to the tag word's (the tag byte's bits of
// `tagWord`, all others 0), four pixels a round where the vector unit is.
void StampTags(uint8_t* p, int32_t n, uint32_t tagMask, uint32_t tagWord) {
    int32_t j = 0;
#if defined(__SSE2__)
    const __m128i keep = _mm_set1_epi32(static_cast<int32_t>(~tagMask));
    const __m128i tags = _mm_set1_epi32(static_cast<int32_t>(tagWord));
    for (; j + 4 <= n; j += 4) {
        __m128i* q = reinterpret_cast<__m128i*>(p + static_cast<size_t>(j) * 4);
        _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(q), keep), tags));
    }
#endif
    for (; j < n; ++j) {
        uint32_t v;
        std::memcpy(&v, p + static_cast<size_t>(j) * 4, 4);
        v = (v & ~tagMask) | tagWord;
        std::memcpy(p + static_cast<size_t>(j) * 4, &v, 4);
    }
}

// A run made to point at its pixels, as the line goes on as a raster line
// (no hint: the traps may change the pixels). Reports a run that starts at
// or before the end of the one before.
void MarkPixelBacked(ES_EdgeRun* run, uint8_t* pixels, int32_t* previousEnd) {
    if (run->x0 > 0 && run->x0 <= *previousEnd) std::fputs("err\n", stdout);
    *previousEnd = run->x1;
    run->flags = (run->flags | ES_RUN_PIXELS) & ~ES_RUN_HINT;
    ES_EdgeRun_SetPixels(run, pixels + static_cast<size_t>(run->x0) * 4);
}

// ES_EdgeLine_SetTags for runs that lie end to end from pixel 0 within the
// width (what the renderer hands on), with the line's stretches kept in the
// slot; other lines go through ES_EdgeLine_SetTags and tell no stretches.
// Then every run points at its pixels.
int32_t SetTags(ES_FilterTrapping* f, ES_EdgeLine* line, Slot& slot) {
    slot.stretchCount = 0;
    int32_t total = 0;
    for (int32_t i = 0; i < line->runCount; ++i) {
        const int32_t n = ES_EdgeRun_Length(&line->runs[i]);
        if (n < 1 || n > f->width - total) {
            if (ES_EdgeLine_SetTags(line, &f->format, kTagTable) != 0) return -1;
            int32_t previousEnd = -1;
            for (int32_t k = 0; k < line->runCount; ++k) MarkPixelBacked(&line->runs[k], line->pixels, &previousEnd);
            return 0;
        }
        total += n;
    }
    const int32_t tagAt = f->tagAt;
    const uint32_t tagMask = f->tagMask;
    // Locals: the pixel stores could alias anything the loop reads.
    const uint32_t solidBits = f->solidBits, imageBits = f->imageBits;
    ES_EdgeRun* const runs = line->runs;
    uint8_t* const pixels = line->pixels;
    int32_t previousEnd = -1;
    const int32_t runCount = line->runCount, room = f->stretchRoom;
    Stretch* const stretches = slot.stretches;
    int32_t count = 0;
    uint8_t* p = pixels;
    int32_t x = 0;
    bool telling = true;
    for (int32_t i = 0; i < runCount; ++i) {
        ES_EdgeRun* run = &runs[i];
        const int32_t n = ES_EdgeRun_Length(run);
        const auto t = static_cast<uint8_t>(kTagTable[run->flags & ES_RUN_CLASS]);
        uint32_t known = 0;  // kUnknown
        if ((run->flags & ES_RUN_PIXELS) != 0) {
            StampTags(p, n, tagMask, TagBits(tagAt, t));
        } else {
            uint8_t bytes[4];
            for (int32_t k = 0; k < 4; ++k) bytes[k] = ES_EdgeRun_Byte(run, k);
            bytes[tagAt] = t;
            uint32_t word;
            std::memcpy(&word, bytes, 4);
            FillWords(p, word, n);
            known = (word & ~tagMask) | (t == 255 ? imageBits : solidBits);
        }
        x += n;
        p += 4 * static_cast<size_t>(n);
        MarkPixelBacked(run, pixels, &previousEnd);
        if (!telling) continue;
        if (count > 0 && stretches[count - 1].word == known) {
            stretches[count - 1].x1 = x - 1;
        } else if (count < room) {
            stretches[count++] = Stretch{x - 1, known};
        } else {
            telling = false;  // out of room: the rest of the line is tested pixel by pixel
        }
    }
    slot.stretchCount = count;
    return 0;
}

int32_t PutEdgeLine(ES_Encoder* e, ES_EdgeLine* line) {
    ES_FilterTrapping* f = As(e);
    if (line == nullptr) return -1;
    if (f->block == nullptr || f->received < 0 || f->received >= f->height) {
        ES_LinePool_PutEdgeLine(f->pool, line);
        return -1;
    }
    f->held[0] = f->held[1];
    f->held[1] = f->held[2];
    f->held[2] = f->held[3];
    f->held[3] = line;
    f->ring = (f->ring + 1) & 3;
    if (!f->tagsOk || SetTags(f, line, SlotOf(f, 3)) != 0) return Fail(f);
    line->kind = ES_LINE_RASTER;
    for (int32_t r = 0; r < 4; ++r) f->rows[r] = f->held[r] != nullptr ? f->held[r]->pixels : f->blank;
    if (++f->received < 2) return 0;
    for (int32_t r = 1; r <= 2; ++r) {
        const Slot& s = SlotOf(f, r);
        f->walk[r - 1] = Walk{s.stretches, s.stretches + s.stretchCount};
    }
    for (int32_t x = 0; x < f->width;) x += Step(f, x);
    ++f->processed;
    if (f->received < 4) return 0;
    const int32_t result = Emit(f, 0, 0);
    if (result < 0) return Fail(f);
    return result;
}

int32_t EndImage(ES_Encoder* e) {
    ES_FilterTrapping* f = As(e);
    if (f->block == nullptr) return -1;
    if (f->received != f->height) {
        ReturnHeld(f);
        FreeWindows(f);
        return -1;
    }
    const int32_t n = f->height < 3 ? f->height : 3;
    for (int32_t row = 4 - n; row <= 3; ++row) {
        if (Emit(f, row, row) < 0) {
            ReturnHeld(f);
            FreeWindows(f);
            return -1;
        }
    }
    FreeWindows(f);
    return f->next->ops.EndImage(f->next);
}

int32_t PassPutEdgeLine(ES_Encoder* e, ES_EdgeLine* line) {
    ES_FilterTrapping* f = As(e);
    ++f->received;
    return f->next->ops.PutEdgeLine(f->next, line);
}

int32_t PassPutRasterLine(ES_Encoder* e, ES_RasterLine* line) {
    ES_FilterTrapping* f = As(e);
    ++f->received;
    return f->next->ops.PutRasterLine(f->next, line);
}

int32_t PassEndImage(ES_Encoder* e) {
    ES_FilterTrapping* f = As(e);
    return f->next->ops.EndImage(f->next);
}

// ---- page and image --------------------------------------------------------

int32_t StartPage(ES_Encoder* e, int32_t monoFlag, DCM_Controller* controller) {
    ES_FilterTrapping* f = As(e);
    f->mono = monoFlag;
    f->pageOpen = 1;
    return f->next->ops.StartPage(f->next, monoFlag, controller);
}

int32_t EndPage(ES_Encoder* e, void* pageEnd) {
    ES_FilterTrapping* f = As(e);
    f->mono = kNoPage;
    f->pageOpen = 0;
    return f->next->ops.EndPage(f->next, pageEnd);
}

int32_t BeginImage(ES_Encoder* e, int32_t width, int32_t height, const ES_ImageFormat* format) {
    ES_FilterTrapping* f = As(e);
    if (f->pageOpen == 0 || format == nullptr) return -1;
    // An image that never reached EndImage leaves nothing behind.
    ReturnHeld(f);
    FreeWindows(f);
    f->received = 0;
    f->processed = 0;
    if (f->mono != 0) {
        f->ops.EndImage = PassEndImage;
        f->ops.PutEdgeLine = PassPutEdgeLine;
        f->ops.PutRasterLine = PassPutRasterLine;
        return f->next->ops.BeginImage(f->next, width, height, format);
    }
    f->ops.EndImage = EndImage;
    f->ops.PutEdgeLine = PutEdgeLine;
    f->ops.PutRasterLine = ES_Unsupported;
    if (width <= 0 || height < 0 || format->bytesPerPixel != 4 || (format->packing != 1 && format->packing != 2))
        return -1;
    f->format = *format;
    f->width = width;
    f->height = height;
    f->colourAt = format->packing == 1 ? 1 : 0;
    f->tagAt = format->packing == 1 ? 0 : 3;
    f->ring = 0;
    f->stretch = 0;
    uint8_t tagBytes[4] = {0, 0, 0, 0};
    tagBytes[f->tagAt] = 0xFF;
    std::memcpy(&f->tagMask, tagBytes, 4);
    f->solidBits = TagBits(f->tagAt, kSolid);
    f->imageBits = TagBits(f->tagAt, kSolidImage);
    ES_EdgeLine probe{};  // no runs: only the format is checked
    f->tagsOk = ES_EdgeLine_SetTags(&probe, format, kTagTable) == 0 ? 1 : 0;
    // A zero line, then per slot the changed colours (4 bytes a pixel), their
    // x, and the stretches (8 bytes each, a quarter of the width of them).
    f->stretchRoom = width / 4 + 1;
    const int64_t line = int64_t{width} * 4;
    const int64_t slotBytes = 2 * line + int64_t{f->stretchRoom} * static_cast<int64_t>(sizeof(Stretch));
    const int64_t bytes = line + 4 * slotBytes;
    if (bytes > INT32_MAX) return -1;
    f->block = static_cast<uint8_t*>(DCM_WorkMemory_Alloc(f->memory, static_cast<int32_t>(bytes)));
    if (f->block == nullptr) return -1;
    std::memset(f->block, 0, static_cast<size_t>(bytes));
    f->blank = f->block;
    for (int32_t k = 0; k < 4; ++k) {
        uint8_t* base = f->block + line + k * slotBytes;
        f->slot[k].out = base;
        f->slot[k].changed = reinterpret_cast<int32_t*>(base + line);
        f->slot[k].stretches = reinterpret_cast<Stretch*>(base + 2 * line);
    }
    // The lines go on in the layout they came in, which the next stage reads.
    return f->next->ops.BeginImage(f->next, width, height, format);
}

ES_EdgeLine* GetLine(ES_Encoder* e) {
    ES_FilterTrapping* f = As(e);
    return f->next->ops.GetLine(f->next);
}

int32_t PassLine(ES_Encoder* e, void* line) {
    ES_FilterTrapping* f = As(e);
    return f->next->ops.PassLine(f->next, line);
}

int32_t Destroy(ES_Encoder* e) {
    ES_FilterTrapping* f = As(e);
    ReturnHeld(f);
    FreeWindows(f);
    if (f->next != nullptr) f->next->ops.Destroy(f->next);
    DCM_WorkMemory_Free(f->memory, f);
    return 0;
}

}  // namespace

void ES_FilterTrapping_Thresholds(int32_t parameter, uint8_t out[3]) {
    const uint8_t four[3] = {230, 235, 195}, other[3] = {240, 240, 210};
    std::memcpy(out, parameter == 4 ? four : other, 3);
}

int32_t ES_FilterTrapping_Decide(const uint8_t p[3], const uint8_t n[3], const uint8_t t[3], uint8_t a[3],
                                 uint8_t b[3]) {
    if (Black(p)) {
        if (Gray(n) || Dark(n)) return 0;
        const bool light = Light(n, t);
        for (int32_t i = 0; i < 3; ++i) {
            a[i] = light && n[i] > t[i] ? 13 : 0;
            b[i] = Less(n[i], light ? 13 : 26);
        }
        return 1;
    }
    if (Black(n)) {
        if (Gray(p) || Dark(p)) return 0;
        const bool light = Light(p, t);
        for (int32_t i = 0; i < 3; ++i) {
            a[i] = Less(p[i], light ? 13 : 26);
            b[i] = light && p[i] > t[i] ? 13 : 0;
        }
        return 1;
    }
    if (Gray(p)) {
        if (NearGray(n)) return 0;
        for (int32_t i = 0; i < 3; ++i) {
            a[i] = n[i] == 255 ? p[0] : Share(p[0], 95);
            b[i] = n[i] >= 13 ? static_cast<uint8_t>(n[i] - 13) : 13;
        }
        return 1;
    }
    if (Gray(n)) {
        if (NearGray(p)) return 0;
        for (int32_t i = 0; i < 3; ++i) {
            b[i] = p[i] == 255 ? n[0] : Share(n[0], 95);
            a[i] = p[i] >= 13 ? static_cast<uint8_t>(p[i] - 13) : 13;
        }
        return 1;
    }
    bool pAbove = false, nAbove = false;
    for (int32_t i = 0; i < 3; ++i) {
        if (p[i] <= t[i] && n[i] <= t[i]) return 0;
        pAbove = pAbove || p[i] > t[i];
        nAbove = nAbove || n[i] > t[i];
    }
    if (!pAbove || !nAbove) return 0;
    for (int32_t i = 0; i < 3; ++i) {
        a[i] = p[i] > t[i] && n[i] <= t[i] ? Share(p[i], kKeep[n[i] >> 4]) : p[i];
        b[i] = n[i] > t[i] && p[i] <= t[i] ? Share(n[i], kKeep[p[i] >> 4]) : n[i];
    }
    return 1;
}

ES_Encoder* ES_FilterTrapping_Create(int32_t parameter, int32_t form, uint32_t, uint32_t,
                                     const ES_ImageFormat* monoFormat, uint32_t, uint32_t,
                                     const ES_ImageFormat* colourFormat, ES_Encoder* next, ES_LinePool* pool,
                                     DCM_WorkMemory* memory) {
    if (next == nullptr || pool == nullptr) return nullptr;
    auto* f = static_cast<ES_FilterTrapping*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_FilterTrapping)));
    if (f == nullptr) return nullptr;
    std::memset(f, 0, sizeof *f);
    // Raster-line input would need lines of the filter's own to hold: the
    // chains built here give it edge lines only.
    if (form != ES_FORM_EDGE) {
        ES_LogMessage(memory, ES_FATAL, kUnit, 359);
        DCM_WorkMemory_Free(memory, f);
        return nullptr;
    }
    f->next = next;
    f->form = form;
    f->memory = memory;
    f->pool = pool;
    ES_FilterTrapping_Thresholds(parameter, f->threshold);
    f->mono = kNoPage;
    if (monoFormat != nullptr) f->pageFormat[0] = *monoFormat;
    if (colourFormat != nullptr) f->pageFormat[1] = *colourFormat;
    ES_FilterTrapping_SetOps(reinterpret_cast<ES_Encoder*>(f));
    return reinterpret_cast<ES_Encoder*>(f);
}

void ES_FilterTrapping_SetOps(ES_Encoder* filter) {
    ES_FilterTrapping* f = As(filter);
    f->ops.StartPage = StartPage;
    f->ops.EndPage = EndPage;
    f->ops.BeginImage = BeginImage;
    f->ops.EndImage = PassEndImage;
    f->ops.GetLine = GetLine;
    f->ops.PassLine = PassLine;
    f->ops.PutEdgeLine = PassPutEdgeLine;
    f->ops.PutRasterLine = PassPutRasterLine;
    f->ops.Destroy = Destroy;
}
