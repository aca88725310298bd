#include "render/edgesink/codec/ES_SQ21EdgeLineKinds.h"

#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/edgesink/ES_LineConvert.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_Stream.h"
#include "render/edgesink/codec/ES_SQ21Encoder.h"

namespace {

constexpr int32_t kLead = 32;  // pixels of the lead run
constexpr int32_t kTrail = 3;  // pixels of the trailing run

// Byte 0 of pixel x of a line (x may lie in either margin run).
uint8_t Byte0(const ES_EdgeLine* line, int32_t x, int32_t B) {
    const ES_EdgeRun* r = line->runs + line->runCount - 1;
    while (r > line->runs && x < r->x0) --r;
    if (x < r->x0 || x > r->x1) return 0;
    if (r->flags & ES_RUN_PIXELS) return ES_EdgeRun_Pixels(r)[(x - r->x0) * B];
    return ES_EdgeRun_Byte(r, 0);
}

// The steps an image selected, inlined for the known combinations.
template <int32_t B, class Lit, int32_t kNearLo, int32_t kNearHi, int32_t kDiffuseHi>
struct Fixed {
    static constexpr bool kGrayLine = B == 1;  // gray lines through GrayLine
    template <bool kRefCandidates>
    [[gnu::always_inline]] static int32_t Match(ES_SQ21CodecState*, int32_t x, const ES_SQ21MatchContext* ctx, int32_t* m,
                         ES_SQ21MatchCandidates* cand) {
        return ES_SQ21_StrictMatch<B, kRefCandidates>(x, ctx, m, cand);
    }
    static int32_t Near(ES_SQ21CodecState*, ES_SQ21MatchCandidates* cand, uint8_t* e, ES_SQ21Reference* const* order,
                        int32_t* m, uint8_t n) {
        return ES_SQ21_NearMatch<B, kNearLo, kNearHi>(cand, e, order, m, n);
    }
    static void Diffuse(ES_SQ21CodecState*, uint8_t* q, const uint8_t* e, const int32_t* offsets) {
        if constexpr (B == 1) {
            ES_SQ21_DiffuseGray(q, e, offsets);
        } else {
            ES_SQ21_DiffuseNested<kDiffuseHi>(q, e, offsets);
        }
    }
    static void Literal(ES_SQ21CodecState* c, const ES_SQ21MatchCandidates* cand) {
        Lit::Put(&c->rowState, cand, c->classToTag, c->tagMask);
    }
    template <class Sink>
    [[gnu::always_inline]] static void Literal(ES_SQ21CodecState* c, Sink* sink, const ES_SQ21MatchCandidates* cand) {
        Lit::PutInto(sink, c->rowState.table, cand, c->classToTag, c->tagMask);
    }
};

// Any other selection: through the codec's slots.
template <int32_t B>
struct Slots {
    static constexpr bool kGrayLine = false;
    template <bool kRefCandidates>
    static int32_t Match(ES_SQ21CodecState* c, int32_t x, const ES_SQ21MatchContext* ctx, int32_t* m,
                         ES_SQ21MatchCandidates* cand) {
        return c->strictMatch(x, ctx, m, cand);
    }
    static int32_t Near(ES_SQ21CodecState* c, ES_SQ21MatchCandidates* cand, uint8_t* e, ES_SQ21Reference* const* order,
                        int32_t* m, uint8_t n) {
        return c->nearMatch(cand, e, order, m, n);
    }
    static void Diffuse(ES_SQ21CodecState* c, uint8_t* q, const uint8_t* e, const int32_t* offsets) {
        c->diffuser(q, e, offsets);
    }
    static void Literal(ES_SQ21CodecState* c, const ES_SQ21MatchCandidates* cand) {
        c->literalCoder(&c->rowState, cand, c->tagBits, c->classToTag, c->tagMask);
    }
};

// How many pixels from x on are literals for certain: x inside a
// pixel-backed run (not its first pixel, no honoured hint), the references
// above inside one pixel-backed run, and no reference of the enabled ones
// holding the pixel's value. Stops short of the right margin, where the line
// ends and the sentinels matter; 0 sends the pixel to the exact-match step.
template <int32_t B>
inline int32_t LiteralStretch(int32_t x, const ES_SQ21MatchContext* ctx, int32_t w) {
    const ES_EdgeRun* const cur = ctx->run;
    const uint32_t f = ctx->refFlags;
    if (!(cur->flags & ES_RUN_PIXELS) || x <= cur->x0) return 0;
    if ((f & ES_SQ21_REF_HINT) && (cur->flags & ES_RUN_HINT)) return 0;
    const int32_t m = ctx->refEMode;
    const bool leftE = m != 1 && (f & 0x10) != 0;
    if (leftE && x - m < cur->x0) return 0;
    int32_t end = cur->x1 + 1;
    if (end > w - ES_SQ21_MAX_REF_MODE) end = w - ES_SQ21_MAX_REF_MODE;
    const bool r1 = (f & 0x02) != 0, r2 = (f & 0x04) != 0, r3 = (f & 0x08) != 0;
    const bool r4 = m == 1 && (f & 0x10) != 0;
    const uint8_t* a = nullptr;
    if (r1 || r2 || r3 || r4) {
        const ES_EdgeRun* const above = ctx->runAbove;
        if (!(above->flags & ES_RUN_PIXELS) || above->x0 > x - 1) return 0;
        if (end > above->x1 - 1) end = above->x1 - 1;
        a = ES_EdgeRun_Pixels(above) + (x - above->x0) * B;
    }
    const uint8_t* const q = ES_EdgeRun_Pixels(cur) + (x - cur->x0) * B;
    const int32_t n = end - x;
    const int32_t mB = m * B;
    int32_t k = 0;
    for (; k < n; ++k) {
        const int32_t o = k * B;
        const uint32_t v = ES_SQ21_LoadPixel<B>(q + o);
        if (v == ES_SQ21_LoadPixel<B>(q + o - B)) break;
        if (r1 && v == ES_SQ21_LoadPixel<B>(a + o)) break;
        if (r2 && v == ES_SQ21_LoadPixel<B>(a + o - B)) break;
        if (r3 && v == ES_SQ21_LoadPixel<B>(a + o + B)) break;
        if (r4 && v == ES_SQ21_LoadPixel<B>(a + o + 2 * B)) break;
        if (leftE && v == ES_SQ21_LoadPixel<B>(q + o - mB)) break;
    }
    return k;
}

[[gnu::always_inline]] inline void MoveToFront(ES_SQ21CodecState* c, int32_t m) {
    ES_SQ21Reference** order = c->rowState.order;
    int32_t* const positionMap = c->positionMap;
    ES_SQ21Reference* r = order[m];
    // Only positions 0..m change; one pass (a plain shift would become a
    // library call for at most four pointers).
    for (int32_t i = m; i > 0; --i) {
        ES_SQ21Reference* moved = order[i - 1];
        order[i] = moved;
        positionMap[moved->identity] = i;
    }
    order[0] = r;
    positionMap[r->identity] = 0;
}

// A line's pixels and run tags laid flat, the lead and trailing runs
// included: a value byte and a tag byte a pixel, the tag the run's storage
// bits and kStart on its first pixel. What the exact-match step decides from
// the runs, the flat bytes tell: a reference's match goes on while value and
// tag are equal (on its first pixel only the storage counts), as the run walk
// goes on only into runs of the same storage that start at the same column
// on both lines; the left neighbour's stops at the first pixel of a run.
constexpr int32_t kFlatWidth = 10240;  // widest line coded flat (the copies live on the stack)
constexpr int32_t kFlatPad = 80;       // bytes after the trailing run the block loads may read
constexpr int32_t kFlatRunPixels = 64;  // lines with longer runs on average may be left to the run walks
constexpr uint8_t kStart = 0x10;       // not a storage bit
static_assert((kStart & ES_SQ21_RUN_STORAGE) == 0);
struct FlatLine {
    static constexpr size_t kShort = 16;  // runs this long or shorter are laid by word stores
    static_assert(kFlatPad >= kShort);
    uint8_t value[kLead + kFlatWidth + kTrail + kFlatPad];
    uint8_t tag[kLead + kFlatWidth + kTrail + kFlatPad];
    const uint8_t* Values() const { return value + kLead; }
    const uint8_t* Tags() const { return tag + kLead; }
    // n bytes, 1 to kShort, in at most two overlapping stores of 8 or 4 (the
    // source is read only within its n bytes).
    [[gnu::always_inline]] static void CopyShort(uint8_t* d, const uint8_t* from, size_t n) {
        if (n >= 8) {
            std::memcpy(d, from, 8);
            std::memcpy(d + n - 8, from + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(d, from, 4);
            std::memcpy(d + n - 4, from + n - 4, 4);
        } else {
            d[0] = from[0];
            d[n / 2] = from[n / 2];
            d[n - 1] = from[n - 1];
        }
    }
    // From the lead to the trailing run; false when a run honours its hint
    // (flags by class as the line loop takes them), left to the general loop.
    bool Lay(const ES_EdgeLine* line, int32_t w, uint32_t flagsOther, uint32_t flagsImage) {
        const ES_EdgeRun* const last = line->runs + line->runCount;
        for (const ES_EdgeRun* r = line->runs - 1; r <= last; ++r) {
            const int32_t at = kLead + r->x0;
            const size_t n = static_cast<size_t>(r->x1 - r->x0 + 1);
            if (n > kShort) {
                if (r->flags & ES_RUN_PIXELS) {
                    std::memcpy(value + at, ES_EdgeRun_Pixels(r), n);
                } else {
                    std::memset(value + at, static_cast<uint8_t>(r->value), n);
                }
                std::memset(tag + at, r->flags & ES_SQ21_RUN_STORAGE, n);
            } else {
                // Short runs (most of a photograph's) without a library call:
                // the stores may pass the run by up to kShort - 1 bytes, which
                // the runs after it (or the pad) write over.
                if (r->flags & ES_RUN_PIXELS) {
                    CopyShort(value + at, ES_EdgeRun_Pixels(r), n);
                } else {
                    std::memset(value + at, static_cast<uint8_t>(r->value), kShort);
                }
                std::memset(tag + at, r->flags & ES_SQ21_RUN_STORAGE, kShort);
            }
            tag[at] |= kStart;
            if ((r->flags & ES_RUN_HINT) && r >= line->runs && r < last &&
                (((r->flags & ES_RUN_CLASS) == 2 ? flagsImage : flagsOther) & ES_SQ21_REF_HINT)) {
                return false;
            }
        }
        std::memset(value + kLead + w + kTrail, 0, kFlatPad);
        std::memset(tag + kLead + w + kTrail, 0, kFlatPad);
        return true;
    }
};

constexpr uint64_t kBytes = 0x0101010101010101ull;

// Whether the 16 pixels from the middle of a line of few runs are the line
// above's: pixel-backed on both lines, in runs that hold them all.
bool AlikeMidway(const ES_EdgeLine* line, const ES_EdgeLine* above, int32_t w) {
    const int32_t x = w / 2;
    if (x + 16 > w) return false;
    auto runAt = [x](const ES_EdgeLine* l) -> const ES_EdgeRun* {
        for (int32_t i = 0; i < l->runCount; ++i) {
            const ES_EdgeRun* r = l->runs + i;
            if (r->x0 <= x && x + 15 <= r->x1) return (r->flags & ES_RUN_PIXELS) ? r : nullptr;
        }
        return nullptr;
    };
    const ES_EdgeRun* const a = runAt(line);
    const ES_EdgeRun* const b = a != nullptr ? runAt(above) : nullptr;
    return b != nullptr && std::memcmp(ES_EdgeRun_Pixels(a) + (x - a->x0), ES_EdgeRun_Pixels(b) + (x - b->x0), 16) == 0;
}

// The whole match of a reference whose first k pixels match (q, qg: the
// pixel's bytes; v, g: the reference's), word by word on: the sentinel at
// the width ends every match.
[[gnu::noinline]] int32_t GrayLongMatch(const uint8_t* q, const uint8_t* qg, const uint8_t* v, const uint8_t* g,
                                        bool left, int32_t k) {
    for (;; k += 8) {
        const uint64_t G = ES_SQ21_Load64(qg + k);
        const uint64_t d = (ES_SQ21_Load64(q + k) ^ ES_SQ21_Load64(v + k)) |
                           (left ? G & (kBytes * kStart) : G ^ ES_SQ21_Load64(g + k));
        if (d != 0) return k + (__builtin_ctzll(d) >> 3);
    }
}

#if defined(__SSE2__)
constexpr int32_t kStepReach = 5;  // matches this long or longer are counted whole by GrayLongMatch
constexpr uint8_t kLiteralStep = 1 << 5;

// What the flat loop knows of every pixel of a line and a little past its
// width (the matches end at the width), a byte a pixel: bit j of starts for
// reference j where its match may start (value and storage equal, the
// reference tried at that pixel's class), of goes where it goes on (value
// and tag equal; the left neighbour's: value equal, not a run's first
// pixel). Then each starts byte becomes the pixel's step: the pixels it
// takes above bit 5 (its longest match, kStepReach for that long or longer;
// 1 for a literal, which no reference reaches), the references that reach it
// below; and each uses byte what the step's codes take of the pixel: a
// literal's difference from the left neighbour, a match's length.
// N bytes as one vector (16: SSE2; 32 in the AVX2 build): the passes below
// are written once for both widths. (Always inlined, so no vector crosses
// a call: the warning on the wider vectors' calling convention is moot; the
// compiler gives it at the end of the file, so it is off to the end.)
#pragma GCC diagnostic ignored "-Wpsabi"
template <int32_t N>
struct Lanes {
    typedef uint8_t Bytes __attribute__((vector_size(N)));
    typedef uint16_t Pairs __attribute__((vector_size(N)));
    [[gnu::always_inline]] static Bytes Load(const uint8_t* p) {
        Bytes v;
        std::memcpy(&v, p, N);
        return v;
    }
    [[gnu::always_inline]] static void Store(uint8_t* p, Bytes v) { std::memcpy(p, &v, N); }
    [[gnu::always_inline]] static Bytes Same(Bytes a, Bytes b) { return reinterpret_cast<Bytes>(a == b); }
    [[gnu::always_inline]] static Bytes All(uint32_t b) { return Bytes{} + static_cast<uint8_t>(b); }
};

struct GraySteps {
    static constexpr int32_t kPast = 40;  // bytes past the width (a block and the steps' reach)
    static constexpr int32_t kRoom = kFlatWidth + kPast + 32;
    alignas(32) uint8_t starts[kRoom];
    alignas(32) uint8_t goes[kRoom];
    alignas(32) uint8_t uses[kRoom];

    // other[j], image[j]: whether reference j is tried in pixels of the
    // other classes and of class 2 (images).
    template <int32_t N, bool kByClass>
    [[gnu::always_inline]] void Mark(int32_t w, const uint8_t* qv, const uint8_t* qg,
                                     const uint8_t* const (&v)[ES_SQ21_REFS], const uint8_t* const (&g)[ES_SQ21_REFS],
                                     const bool (&other)[ES_SQ21_REFS], const bool (&image)[ES_SQ21_REFS]) {
        using L = Lanes<N>;
        using V = typename L::Bytes;
        const V S = L::All(ES_SQ21_RUN_STORAGE);
        const V St = L::All(kStart);
        uint32_t otherBits = 0, imageBits = 0;
        for (int32_t j = 0; j < ES_SQ21_REFS; ++j) {
            otherBits |= static_cast<uint32_t>(other[j]) << j;
            imageBits |= static_cast<uint32_t>(image[j]) << j;
        }
        // (Made once: a vector of a value the loop does not know is a chain
        // of byte inserts.)
        const V otherOnes = L::All(otherBits), imageOnes = L::All(imageBits);
        const V classBits = L::All(ES_RUN_CLASS), two = L::All(2);
        const int32_t n = w + kPast;
        for (int32_t x = 0; x < n; x += N) {
            const V QV = L::Load(qv + x), QG = L::Load(qg + x);
            const V QS = QG & S;
            const V firsts = L::Same(QG & St, St);
            V enabled = otherOnes;
            if constexpr (kByClass) {
                const V isImage = L::Same(QG & classBits, two);
                enabled = (isImage & imageOnes) | (~isImage & enabled);
            }
            V st = V{}, go = V{};
#pragma GCC unroll 5
            for (int32_t j = 0; j < ES_SQ21_REFS; ++j) {
                const V bit = L::All(1u << j);
                const V same = L::Same(QV, L::Load(v[j] + x));
                const V RG = L::Load(g[j] + x);
                const V s = same & L::Same(QS, RG & S);
                const V o = j == 0 ? ~firsts & same : same & L::Same(QG, RG);
                st |= s & bit;
                go |= o & bit;
            }
            L::Store(starts + x, st & enabled);
            L::Store(goes + x, go);
        }
    }
    // The steps of pixels 0 to the width: the references still matching
    // k pixels on are those of k - 1 that go on there. About how many are
    // literals (a few past the width may count).
    template <int32_t N>
    [[gnu::always_inline]] int32_t Step(int32_t w, const uint8_t* qv) {
        using L = Lanes<N>;
        using V = typename L::Bytes;
        using P = typename L::Pairs;
        P literals = P{};  // two counts a pair of bytes, summed at the end
        for (int32_t x = 0; x < w; x += N) {
            V r = L::Load(starts + x);
            const V literal = L::Same(r, V{});
            V step = r | L::All(kLiteralStep);
#pragma GCC unroll 4
            for (int32_t k = 1; k < kStepReach; ++k) {
                r &= L::Load(goes + x + k);
                const V none = L::Same(r, V{});
                step = (none & step) | (~none & (r | L::All(static_cast<uint32_t>(k + 1) << 5)));
            }
            L::Store(starts + x, step);
            const V d = L::Load(qv + x) - L::Load(qv + x - 1);
            const V length = (step >> 5) & L::All(7);
            L::Store(uses + x, (literal & d) | (~literal & length));
            const P l = reinterpret_cast<P>(literal);
            literals += (l & 1) + ((l >> 8) & 1);
        }
        int32_t sum = 0;
        for (int32_t i = 0; i < N / 2; ++i) sum += literals[i];
        return sum;
    }
    // How many of the steps from x on are literals, at most n.
    [[gnu::always_inline]] int32_t Literals(int32_t x, int32_t n) const {
        const __m128i literal = _mm_set1_epi8(kLiteralStep);
        for (int32_t k = 0;; k += 16) {
            const uint32_t lit = static_cast<uint32_t>(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(starts + x + k)), literal)));
            if (lit != 0xFFFF || k + 16 >= n) {
                const int32_t to = k + __builtin_ctz(~lit);
                return to < n ? to : n;
            }
        }
    }
};
static_assert(kStepReach << 5 < 256 && kFlatPad >= GraySteps::kPast + 32 + 2);
#endif

// One gray line (no reduction; the sink has not failed, and EncodeLine lent
// the room of the row's longest code, so the bits store unchecked), laid
// flat with the line above: each pixel's longest match and the references
// that reach it are found for the whole line at once from the value and tag
// bytes, the same matches the exact-match step finds on the runs; each step
// takes the same winner (longest, then front-most), and the codes are the
// general loop's. A step is a literal or a match alike, without branches:
// one load gives its move and where its codes lie. A match's run goes out at
// once and is taken back when the next step lengthens it (a match with the
// front reference after a run, which is rare: matches end where their
// reference stops matching) or when the line ends; those and matches of
// kStepReach or more go the general way. The move-to-front list (as its
// order's number) and the bits in locals. false (nothing coded) for a line
// left to the general loop. kByClass: the image class tries other
// references.
template <class Steps, bool kByClass, int32_t kLanes>
[[gnu::always_inline]] inline bool CodeGrayLine(ES_SQ21CodecState* c, const ES_EdgeLine* line,
                                                  const ES_EdgeLine* aboveLine, uint32_t flagsOther,
                                                  uint32_t flagsImage, int32_t w, ES_ALLABitSink* s, int32_t T,
                                                  ES_SQ21PendingRun& p) {
#if defined(__SSE2__)
    // Lines of few runs like the line above (long matches) go faster run by
    // run than laid flat.
    if (w > kFlatWidth || (line->runCount * kFlatRunPixels < w && AlikeMidway(line, aboveLine, w))) return false;
    // The bits go out eight bytes a put: 8 bytes of room past the longest code.
    if (s->end - s->cur < int64_t{c->room} + 8) return false;
    // A pending run's next code index leaves out position 0 only after a
    // run (no coder's list leaves it so otherwise).
    if (p.I == 0 && p.K != 0) return false;
    FlatLine cur, above;
    if (!cur.Lay(line, w, flagsOther, flagsImage)) return false;
    above.Lay(aboveLine, w, 0, 0);
    const int32_t m = c->rowState.refEMode;
    const uint8_t* const qv = cur.Values();
    const uint8_t* const qg = cur.Tags();
    const uint8_t* const av = above.Values();
    const uint8_t* const ag = above.Tags();
    // By identity: the left neighbour, above, above-left, above-right, the fifth.
    const uint8_t* const v[ES_SQ21_REFS] = {qv - 1, av, av - 1, av + 1, m == 1 ? av + 2 : qv - m};
    const uint8_t* const g[ES_SQ21_REFS] = {qg - 1, ag, ag - 1, ag + 1, m == 1 ? ag + 2 : qg - m};
    bool other[ES_SQ21_REFS], image[ES_SQ21_REFS];
    for (int32_t j = 0; j < ES_SQ21_REFS; ++j) {
        other[j] = j == 0 || (flagsOther & (1u << j)) != 0;
        image[j] = j == 0 || (flagsImage & (1u << j)) != 0;
    }
    GraySteps marks;
    marks.Mark<kLanes, kByClass>(w, qv, qg, v, g, other, image);
    // Lines mostly of literals (noise) take them a stretch at a time.
    const bool stretches = marks.Step<kLanes>(w, qv) * 2 > w;
    // Steps past the width that stop the common loop the general way, which
    // tests for the end: the loop holds no width.
    std::memset(marks.starts + w, 0xFF, kStepReach);
    const uint8_t* const steps = marks.starts;
    const uint8_t* const uses = marks.uses;
    const ES_SQ21OrderStates& states = ES_SQ21OrderStates::Get();
    ES_SQ21PackedOrder order(c->rowState.order);
    const ES_SQ21OrderTakes& orderTakes = ES_SQ21OrderTakes::Get();
    constexpr uint32_t kRow = sizeof orderTakes.take[0];
    constexpr uint32_t kPending = ES_SQ21OrderTakes::kRunPending;
    const uint8_t* const takes = reinterpret_cast<const uint8_t*>(orderTakes.take);
    using Codes = ES_SQ21GrayStepCodes;
    const Codes* codesOf = &Codes::Of(T);
    asm("" : "+r"(codesOf));  // one base register for the three arrays, not the table's and T's
    const Codes& codes = *codesOf;
    // The state: the order and whether the last step's run is pending, as
    // its row's byte offset in the takes; with it the last step's codes.
    int32_t state = order.state;  // the order's number while the steps go the general way
    uint32_t row = 0;
    uint32_t last = 0;
    ES_ALLABitAhead bits = ES_ALLABits_OpenAhead(s);
    ES_SQ21PendingRun r = p;
    // Into the step loop's form: a pending run the loop may take back is
    // written. false for one of no index (longer), left pending.
    auto enter = [&]() {
        if (r.I == 0) {
            row = static_cast<uint32_t>(state) * 2 * kRow;
            last = 0;
            return true;
        }
        if (r.I >= Codes::kLengths || static_cast<uint32_t>(r.J) >= ES_SQ21_RUN_INDICES) return false;
        last = static_cast<uint32_t>(Codes::RunIndex(r.K, r.J, r.I));
        ES_ALLABits_Put(&bits, codes.code[last], codes.bits[last]);
        row = static_cast<uint32_t>(state) * 2 * kRow + kPending;
        return true;
    };
    // And back: a run the loop wrote is pending again.
    auto leave = [&]() {
        state = static_cast<int32_t>(row / kRow / 2);
        if (row & kPending) {
            ES_ALLABits_Unput(&bits, codes.bits[last]);
            r.I = static_cast<int32_t>(last & 15);
            r.J = static_cast<int32_t>((last >> 4) & 7);
            r.K = static_cast<int32_t>((last >> 7) & 1);
        } else {
            r.I = 0;
            r.K = 0;
        }
    };
    // A match the general way (t its step), with r pending.
    auto match = [&](int32_t x, uint32_t t) {
        int32_t n = static_cast<int32_t>(t >> 5), at = states.front[state][t & 31];
        if (n == kStepReach) {
            // A key: eight times the match length, and the reference's rank.
            uint32_t best = 0;
            for (int32_t j = 0; j < ES_SQ21_REFS; ++j) {
                if (!((t >> j) & 1)) continue;
                const uint32_t len = static_cast<uint32_t>(
                    GrayLongMatch(qv + x, qg + x, v[j] + x, g[j] + x, j == 0, kStepReach));
                const uint32_t key = len << 3 | states.rank[state][j];
                best = best > key ? best : key;
            }
            n = static_cast<int32_t>(best >> 3);
            at = 7 - static_cast<int32_t>(best & 7);
        }
        ES_SQ21_TakeMatch(&bits, T, r, n, at, [&](int32_t moved) { state = states.next[state][moved]; });
        return n;
    };
    int32_t x = 0;
    auto code = [&](auto stretchesKnown) __attribute__((always_inline)) {
        constexpr bool kStretches = decltype(stretchesKnown)::value;
        for (;;) {
            if (!enter()) {
                // A long pending run: the next step the general way.
                if (x >= w) return;
                const uint32_t t = steps[x];
                if ((t & 31) == 0) {
                    ES_SQ21_EndRunForLiteral(&bits, T, r);
                    ES_ALLABits_Put(&bits, codes.code[uses[x]], codes.bits[uses[x]]);
                    r.K = 0;
                    --r.balance;
                    ++x;
                } else {
                    x += match(x, t);
                }
                continue;
            }
            // The common steps in a loop of their own: what only the others
            // read is not held through them.
            uint32_t t = 0;
            // The bit state, the state and the balance in locals no closure
            // sees, so that they stay in registers through these steps.
            ES_ALLABitAhead held = bits;
            uint32_t rowNow = row, lastNow = last;
            int32_t balance = r.balance;
            uint32_t at = static_cast<uint32_t>(x);  // x, unsigned: no widening for the loads
            for (;;) {
                t = steps[at];
                uint16_t take;
                std::memcpy(&take, takes + rowNow + (t & 31) * 2, 2);
                // Matches of kStepReach or more, and a match that lengthens
                // the pending run, the general way.
                if (__builtin_expect(t >= kStepReach << 5, 0)) break;
                if (__builtin_expect(take & ES_SQ21OrderTakes::kLengthens, 0)) break;
                if (kStretches && t == kLiteralStep) {
                    // Up to four literals a put (52 bits at most).
                    const int32_t from = static_cast<int32_t>(at);
                    const int32_t n = marks.Literals(from, w - from);
                    const int32_t to = from + n;
                    for (int32_t k = from; k < to; k += 4) {
                        uint64_t word = 0;
                        int32_t wordBits = 0;
                        for (int32_t l = 0; l < 4; ++l) {
                            const bool in = k + l < to;
                            const uint32_t d = uses[k + l];
                            const int32_t b = in ? codes.bits[d] : 0;
                            word = word << b | (in ? codes.code[d] : 0);
                            wordBits += b;
                        }
                        ES_ALLABits_Put(&held, word, wordBits);
                    }
                    at = static_cast<uint32_t>(to);
                    rowNow = take;  // a literal's: the order, no run pending
                    lastNow = 0;
                    balance -= n;
                    continue;
                }
                // A literal's codes or a match's run, by index (a literal's
                // take leaves the uses byte, its difference, as the index).
                const uint32_t i = (take & 0x3Eu) * 8 + uses[at];
                ES_ALLABits_Put(&held, codes.code[i], codes.bits[i]);
                balance += codes.balance[i];
                lastNow = i;
                rowNow = take & ~63u;
                at += t >> 5;
            }
            x = static_cast<int32_t>(at);
            bits = held;
            row = rowNow;
            last = lastNow;
            r.balance = balance;
            leave();
            if (x >= w) return;
            x += match(x, t);
        }
    };
    if (stretches) {
        code(std::true_type{});
    } else {
        code(std::false_type{});
    }
    ES_ALLABits_Close(&bits, s);
    order.state = state;
    order.rank = states.rank[order.state];
    order.Store(c->rowState.order, c->positionMap);
    p = r;
    return true;
#else
    (void)c, (void)line, (void)aboveLine, (void)flagsOther, (void)flagsImage, (void)w, (void)s, (void)T, (void)p;
    return false;
#endif
}

#if defined(__x86_64__) || defined(__i386__)
// The same source built for CPUs with AVX2 and BMI2 (three-operand vector
// code, shifts by any register): the same steps, so the same bytes.
bool CanGoWide() {
    static const bool can =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    return can;
}
bool g_grayWide = CanGoWide();

template <class Steps, bool kByClass>
[[gnu::noinline, gnu::target("avx2,bmi,bmi2")]] bool GrayLineWide(ES_SQ21CodecState* c, const ES_EdgeLine* line,
                                                                 const ES_EdgeLine* aboveLine, uint32_t flagsOther,
                                                                 uint32_t flagsImage, int32_t w, ES_ALLABitSink* s,
                                                                 int32_t T, ES_SQ21PendingRun& p) {
    return CodeGrayLine<Steps, kByClass, 32>(c, line, aboveLine, flagsOther, flagsImage, w, s, T, p);
}
#endif

template <class Steps, bool kByClass>
[[gnu::noinline]] bool GrayLine(ES_SQ21CodecState* c, const ES_EdgeLine* line, const ES_EdgeLine* aboveLine,
                                uint32_t flagsOther, uint32_t flagsImage, int32_t w, ES_ALLABitSink* s, int32_t T,
                                ES_SQ21PendingRun& p) {
#if defined(__x86_64__) || defined(__i386__)
    if (g_grayWide) return GrayLineWide<Steps, kByClass>(c, line, aboveLine, flagsOther, flagsImage, w, s, T, p);
#endif
    return CodeGrayLine<Steps, kByClass, 16>(c, line, aboveLine, flagsOther, flagsImage, w, s, T, p);
}

// What one pass over a line's runs tells the coder.
struct LineScan {
    bool covers;     // runs laid end to end over exactly the width (the run walks rely on it)
    bool pixelRuns;  // some run is pixel-backed
    bool repeats;    // every run alike the line above's in storage, extent and its first B bytes
};

// How many of runs 0..n-1 of a and b are alike, as far as four at a time
// tell, in what the walks compare of solid runs: n when all are, else a
// multiple of four short of the first unlike run.
template <int32_t B>
int32_t AlikeRuns(const ES_EdgeRun* a, const ES_EdgeRun* b, int32_t n) {
    auto differ = [&](int32_t i) __attribute__((always_inline)) { return ES_SQ21_RunDifference<B>(a + i, b + i); };
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const ES_SQ21RunWords d = differ(i) | differ(i + 1) | differ(i + 2) | differ(i + 3);
        if ((d[0] | d[1]) != 0) return i;
    }
    ES_SQ21RunWords d = {0, 0};
    for (int32_t k = i; k < n; ++k) d |= differ(k);
    return (d[0] | d[1]) == 0 ? n : i;
}

// aboveSolid: no run of the line above is pixel-backed. Runs alike solid
// runs of the line above lie end to end from 0 as those do (that line was
// checked when it was coded): the check starts after them, and a line alike
// in every run covers the width.
template <int32_t B>
LineScan ScanLine(const ES_EdgeLine* line, const ES_EdgeLine* above, int32_t width, bool aboveSolid) {
    const int32_t n = line->runCount;
    const ES_EdgeRun* const runs = line->runs;
    int32_t i = 0;
    if (aboveSolid) {
        i = AlikeRuns<B>(runs, above->runs, n < above->runCount ? n : above->runCount);
        if (i == n && above->runCount == n) return {true, false, true};
    }
    int32_t x = i > 0 ? runs[i - 1].x1 + 1 : 0;
    int32_t flags = 0;
#if defined(__SSE2__)
    // Four runs a turn, their starts and ends as 16-bit lanes (x0, x1 by
    // run) less the lane before each: a start's difference must be 1 (one
    // past the end before it), an end's not negative (not before its start),
    // as the loop below tests them; the saturating difference keeps the sign
    // and is 1 only without a wrap. A fault anywhere refuses the line: the
    // differences are gathered (all starts' are 1 when both their OR and AND
    // are 1; no end's is negative when their OR is not) and tested once.
    if (i + 8 <= n) {  // (the lanes' set-up and test pay from two turns on)
        __m128i before = _mm_cvtsi32_si128(static_cast<uint16_t>(x - 1));  // lane 0: the end before run i
        __m128i any = _mm_setzero_si128(), every = _mm_set1_epi16(-1), all = _mm_setzero_si128();
        // Walked by pointer against the last group's start: one count a turn.
        const ES_EdgeRun* at = runs + i;
        const ES_EdgeRun* const lastGroup = runs + (n - 4);
        for (; at <= lastGroup; at += 4) {
            const __m128i* const r = reinterpret_cast<const __m128i*>(at);
            const __m128i a = _mm_unpacklo_epi32(_mm_loadu_si128(r), _mm_loadu_si128(r + 1));
            const __m128i b = _mm_unpacklo_epi32(_mm_loadu_si128(r + 2), _mm_loadu_si128(r + 3));
            all = _mm_or_si128(all, _mm_unpacklo_epi64(a, b));  // the flags
            const __m128i extent = _mm_unpackhi_epi64(a, b);
            const __m128i d = _mm_subs_epi16(extent, _mm_or_si128(_mm_slli_si128(extent, 2), before));
            any = _mm_or_si128(any, d);
            every = _mm_and_si128(every, d);
            before = _mm_srli_si128(extent, 14);
        }
        i = static_cast<int32_t>(at - runs);
        // Starts' lanes 1 in both, ends' lanes of `any` not negative.
        const __m128i starts = _mm_set1_epi32(0xFFFF);
        const __m128i want = _mm_set1_epi32(1);
        const __m128i ok = _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(any, starts), want),
                                         _mm_cmpeq_epi32(_mm_and_si128(every, starts), want));
        if (_mm_movemask_epi8(ok) != 0xFFFF || (_mm_movemask_epi8(any) & 0xAAAA) != 0) return {false, false, false};
        all = _mm_or_si128(all, _mm_srli_si128(all, 8));
        flags = _mm_cvtsi128_si32(_mm_or_si128(all, _mm_srli_si128(all, 4)));
        x = static_cast<int16_t>(_mm_cvtsi128_si32(before)) + 1;
    }
#endif
    // Lines after the first unlike run are walked whole: unrolled, the
    // loop's own count and jump are paid once in four runs.
#pragma GCC unroll 4
    for (; i < n; ++i) {
        const ES_EdgeRun& r = runs[i];
        if (r.x0 != x || r.x1 < r.x0) return {false, false, false};
        x = r.x1 + 1;
        flags |= r.flags;
    }
    return {x == width, (flags & ES_RUN_PIXELS) != 0, false};
}

// Where a line's coding writes: the stream's room lent to the row coder.
struct LineOutput {
    ES_StreamBuffer* sb;
    int32_t before;  // the sink's byte count before the line
};

// The room for a line's longest code lent to the row coder, the line (a copy
// of it when kReduce) made the current line and prepared; null when the
// stream or the pool has none.
template <int32_t B, bool kReduce>
ES_EdgeLine* BeginLine(ES_SQ21CodecState* c, ES_EdgeLine* line, LineOutput* out) {
    ES_SQ21RowState* const rs = &c->rowState;
    ES_StreamBuffer* const sb = ES_Stream_Buffer(c->stream);
    if (sb == nullptr) return nullptr;
    const int32_t free = c->stream->ops.Fill(c->stream, c->room);
    if (free < c->room) return nullptr;  // stores are unchecked: never code without the whole room
    ES_SQ21RowState_SetOutput(rs, sb->cur, sb->cur + free);
    *out = {sb, rs->bits.bytes};
    ES_EdgeLine* cur = line;
    if constexpr (kReduce) {
        cur = ES_LinePool_GetEdgeLine(c->pool);
        if (cur == nullptr) return nullptr;
        ES_EdgeLine_Copy(line, cur, B);
    }
    c->currentLine = cur;
    ES_SQ21RowState_BeginRow(rs);
    ES_SQ21_PrepareLine(c);
    return cur;
}

// The reference flags of steps in runs of class 2 (images) and of the others.
struct RefFlags {
    uint32_t other, image;
};
inline RefFlags LineRefFlags(const ES_SQ21CodecState* c, bool reduce) {
    const ES_SQ21RowState* const rs = &c->rowState;
    // Row 0 of a first pass keeps identity 4 out when the held coding's
    // reader would take another fifth reference there.
    const uint32_t keep = rs->rowCounter == 0 && rs->firstRowRefs < ES_SQ21_REFS ? ~0x10u : ~0u;
    return {static_cast<uint32_t>(c->p2) & keep, static_cast<uint32_t>(reduce ? c->p2 : c->p3) & keep};
}

// After a line's steps: the pending run kept for the next row, the row
// ended, the bytes handed to the stream and counted. The line encoders'
// result.
template <bool kReduce>
int32_t EndLine(ES_SQ21CodecState* c, ES_EdgeLine* cur, const LineOutput& out, const ES_SQ21PendingRun& p) {
    ES_SQ21RowState* const rs = &c->rowState;
    // The trailing run keeps the fill: it is the next line's line above.
    ES_EdgeRun* trail = cur->runs + cur->runCount;
    if (trail->flags & ES_RUN_PIXELS) {
        ES_EdgeRun_Pixels(trail)[0] = rs->fill;
    } else {
        trail->value = (trail->value & ~uint64_t{0xFF}) | rs->fill;
    }
    ES_SQ21_EndRowSteps(rs, p);
    if (rs->bits.failed) return -1;
    const int32_t bytes = rs->bits.bytes - out.before;
    out.sb->cur += bytes;
    if constexpr (kReduce) return ES_SQ21Encoder_CountLine(c, bytes);
    const int32_t pageOver = c->pageOver;
    ES_SQ21Encoder_CountLine(c, bytes);
    c->pageOver = pageOver;  // SQ21-ALLA leaves the page to EndImage
    return c->lineSize > c->lineTarget ? 1 : 0;
}

// The image reduction's steps through an image run, for the selections
// inlined by Fixed (kFast; the codec's slots are left to the general loop):
// the near match's colour bytes kLo..kHi and the diffusion's bytes 0..kDiffHi.
template <class Steps>
struct ReduceStepsOf {
    static constexpr bool kFast = false;
};
template <int32_t B, class Lit, int32_t kNearLo, int32_t kNearHi, int32_t kDiffuseHi>
struct ReduceStepsOf<Fixed<B, Lit, kNearLo, kNearHi, kDiffuseHi>> {
    static constexpr bool kFast = true;
    static constexpr int32_t kLo = kNearLo, kHi = kNearHi, kDiffHi = kDiffuseHi;
    using Literal = Lit;
};

bool g_reduceStretches = true;  // tests clear it to hold the stretches against the general loop
bool g_allaStretches = true;    // the same for SQ21-ALLA's image runs

// The bytes kLo..kHi of a pixel word set, the others clear.
template <int32_t B, int32_t kLo, int32_t kHi>
constexpr uint32_t ColourBytes() {
    uint32_t m = 0;
    for (int32_t b = kLo; b <= kHi; ++b) m |= 0xFFu << (8 * b);
    return B == 1 ? 0xFFu : m;
}

// The near-match step's winner among the references (values v by identity,
// all class-2 candidates: those of `enabled`) as a key, distance * 8 + its
// move-to-front position: the least key is the least distance, the
// front-most of equal ones, as the step's walk along the list takes it.
// Keys of references not tried are above every distance's.
template <int32_t B, int32_t kLo, int32_t kHi>
struct NearKeys {
    static constexpr uint32_t kNone = 0x7FFF;
    static constexpr int32_t kLaneIdentity[4] = {2, 1, 3, 4};
#if defined(__SSE2__)
    // By order: the positions of identities 2, 1, 3, 4 (as the pixels lie
    // above: x - 1, x, x + 1, x + 2), then of 0 (lanes of 32 bits).
    alignas(16) int32_t lanes[ES_SQ21OrderStates::kStates][8];
    NearKeys() {
        const ES_SQ21OrderStates& o = ES_SQ21OrderStates::Get();
        for (int32_t s = 0; s < ES_SQ21OrderStates::kStates; ++s) {
            for (int32_t l = 0; l < 4; ++l) lanes[s][l] = (7 - o.rank[s][kLaneIdentity[l]]) << 3 | l;
            lanes[s][4] = (7 - o.rank[s][0]) << 3 | 4;
            lanes[s][5] = lanes[s][6] = lanes[s][7] = kNone;
        }
    }
    static const NearKeys& Get() {
        static const NearKeys keys;
        return keys;
    }
#endif
#if defined(__SSE2__)
    // 4-byte pixels: Q the pixel in every lane, X the references of
    // identities 2, 1, 3, 4, `left` identity 0's; off: kNone in the lanes of
    // those not tried. The key here is the distance * 64, the position * 8
    // and the lane (4: `left`): the lane follows from the position, so the
    // order of the keys is the step's.
    [[gnu::always_inline]] static uint32_t Least4(__m128i Q, __m128i X, uint32_t left, const int32_t* lanes,
                                                 __m128i off) {
        const __m128i colour = _mm_set1_epi32(static_cast<int32_t>(ColourBytes<B, kLo, kHi>()));
        const __m128i top = _mm_set1_epi32(0xFF << 6);
        auto distance = [&](__m128i R) __attribute__((always_inline)) {
            // The largest byte to the top of each lane, then to bits 6-13.
            __m128i d = _mm_and_si128(_mm_or_si128(_mm_subs_epu8(Q, R), _mm_subs_epu8(R, Q)), colour);
            d = _mm_max_epu8(d, _mm_slli_epi32(d, 8));
            d = _mm_max_epu8(d, _mm_slli_epi32(d, 16));
            return _mm_and_si128(_mm_srli_epi32(d, 24 - 6), top);
        };
        const __m128i* const P = reinterpret_cast<const __m128i*>(lanes);
        __m128i k = _mm_min_epi16(_mm_or_si128(distance(X), _mm_or_si128(_mm_load_si128(P), off)),
                                  _mm_or_si128(distance(_mm_cvtsi32_si128(static_cast<int32_t>(left))),
                                               _mm_load_si128(P + 1)));
        k = _mm_min_epi16(k, _mm_shuffle_epi32(k, _MM_SHUFFLE(1, 0, 3, 2)));
        k = _mm_min_epi16(k, _mm_shuffle_epi32(k, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(k)) & 0xFFFF;
    }
#endif
    [[gnu::always_inline]] static uint32_t Least(uint32_t qv, const uint32_t (&v)[ES_SQ21_REFS], const uint8_t* rank,
                                                uint32_t enabled) {
        uint32_t least = kNone;
        for (int32_t id = 0; id < ES_SQ21_REFS; ++id) {
            uint32_t d = 0;
            for (int32_t b = kLo; b <= kHi; ++b) {
                const int32_t x = static_cast<int32_t>((qv >> (8 * b)) & 0xFF);
                const int32_t y = static_cast<int32_t>((v[id] >> (8 * b)) & 0xFF);
                const uint32_t a = static_cast<uint32_t>(x > y ? x - y : y - x);
                d = a > d ? a : d;
            }
            const uint32_t key = (enabled >> id) & 1 ? d << 3 | (7u - rank[id]) : kNone;
            least = key < least ? key : least;
        }
        return least;
    }
};

// The diffusion of 4-byte cells (nested floor averages, bytes 0..kHi) on
// the pixel word qv, the cells o bytes from e; the other bytes as they were.
template <int32_t kHi>
[[gnu::always_inline]] inline uint32_t DiffuseWord(uint32_t qv, const uint8_t* e, const ptrdiff_t* o) {
#if defined(__SSE2__)
    auto cell = [e](ptrdiff_t at) __attribute__((always_inline)) {
        uint32_t v;
        std::memcpy(&v, e + at, 4);
        const __m128i b = _mm_cvtsi32_si128(static_cast<int32_t>(v));
        return _mm_srai_epi16(_mm_unpacklo_epi8(b, b), 8);  // signed bytes to 16 bits
    };
    const __m128i a1 = _mm_srai_epi16(_mm_add_epi16(cell(o[2]), cell(o[3])), 1);
    const __m128i a2 = _mm_srai_epi16(_mm_add_epi16(a1, cell(o[1])), 1);
    const __m128i a3 = _mm_srai_epi16(_mm_add_epi16(a2, cell(o[0])), 1);
    const __m128i q = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(qv)), _mm_setzero_si128());
    const uint32_t d = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_add_epi16(q, a3), q)));
    constexpr uint32_t kMask = kHi >= 3 ? 0xFFFFFFFFu : (1u << (8 * (kHi + 1))) - 1u;
    return (d & kMask) | (qv & ~kMask);
#else
    uint8_t p[4];
    std::memcpy(p, &qv, 4);
    const int32_t cells[4] = {static_cast<int32_t>(o[0] / 4), static_cast<int32_t>(o[1] / 4),
                              static_cast<int32_t>(o[2] / 4), static_cast<int32_t>(o[3] / 4)};
    ES_SQ21_DiffuseNested<kHi>(p, e, cells);
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
#endif
}

// The literal codes of the layout (escape, tag difference, colour byte
// differences, by symbol table), each difference code a word: the code
// above bit 5, its bits below. Made once; read-only.
struct LiteralWords {
    uint32_t diff[256];
    LiteralWords() {
        for (int32_t d = 0; d < 256; ++d) {
            const ES_ALLACode k = ES_SQ21_DiffCode(static_cast<uint8_t>(d));
            diff[d] = uint32_t{k.code} << 5 | k.length;
        }
    }
    static const LiteralWords& Get() {
        static const LiteralWords words;
        return words;
    }
};
template <class Lit>
struct LiteralOf;
template <int32_t kLo, int32_t kHi, int32_t kTag>
struct LiteralOf<ES_SQ21LiteralLayout<kLo, kHi, kTag>> {
    // The codes every literal of one run starts with: the escape, and the
    // tag difference 0 when it comes first (made once a stretch: the puts'
    // stores could alias the table, which the loop would read again).
    struct Head {
        uint64_t code;
        int32_t bits;
    };
    static Head HeadOf(const LiteralWords& words, ES_ALLACode escape) {
        Head h{escape.code, escape.length};
        if constexpr (kTag < 0) {
            const int32_t n = static_cast<int32_t>(words.diff[0] & 31);
            h.code = h.code << n | (words.diff[0] >> 5);
            h.bits += n;
        }
        return h;
    }
    // The literal of pixel q after its left neighbour l, both of one run
    // (tag difference 0), in one put: the codes in the layout's order, at
    // most 55 bits (an escape and five codes of at most 11).
    template <class Sink>
    [[gnu::always_inline]] static void Put(Sink* s, const LiteralWords& words, Head head, uint32_t qv, uint32_t lv) {
        uint64_t word = head.code;
        int32_t bits = head.bits;
        auto add = [&](uint32_t dw) __attribute__((always_inline)) {
            const int32_t n = static_cast<int32_t>(dw & 31);
            word = word << n | (dw >> 5);
            bits += n;
        };
        for (int32_t b = kLo; b <= kHi; ++b) add(words.diff[static_cast<uint8_t>((qv >> (8 * b)) - (lv >> (8 * b)))]);
        if constexpr (kTag > 0) add(words.diff[0]);
        ES_ALLABits_Put(s, word, bits);
    }
};

// The steps from x on through a pixel-backed image run whose references lie
// in one pixel-backed image run above (or in the run itself): every
// reference a class-2 candidate whenever none matches, so the steps take no
// candidate records; the order as its number, the bits in registers. The
// steps and what they write are the general loop's: exact match (the same
// lengths, by the same run walk, the longest then front-most reference),
// then for the image reduction (kReduce) near match and diffusion, then
// literal, in that order; without kReduce (SQ21-ALLA) a pixel no reference
// equals is a literal of its own value, as the general loop codes it (its
// left neighbour lies in the same run: tag difference 0). Stops where the
// general loop would prepare the margin again (m pixels before the width)
// and where the room lent would not hold 24 bytes a step. Returns where it
// stopped (x: nothing done).
// The exact-match step of a stretch (out of its loop: photographs take it
// seldom): each equal reference's match (identity bits `same`) as the step
// measures it, the pixels of both runs, then the walk when both runs end
// together. The winner's key: the length * 8 and its rank.
template <int32_t B, bool kAboveFifth>
[[gnu::noinline]] uint32_t ReduceExactStep(int32_t x, const uint8_t* q, ES_EdgeRun* cur, ES_EdgeRun* above, int32_t m,
                                           uint32_t same, const uint8_t* rank) {
    const int32_t remQ = cur->x1 - x + 1;
    uint32_t best = 0;
    if (same & 1) {
        const uint32_t n = static_cast<uint32_t>(1 + ES_SQ21_SamePrefix<B>(q + B, q, remQ - 1));
        best = n << 3 | rank[0];
    }
    auto tryRef = [&](int32_t i, ES_EdgeRun* P, int32_t xt) __attribute__((always_inline)) {
        const uint8_t* const rp = ES_EdgeRun_Pixels(P) + (xt - P->x0) * B;
        const int32_t remP = P->x1 - xt + 1;
        const int32_t cap = remQ < remP ? remQ : remP;
        int32_t n = 1 + ES_SQ21_SamePrefix<B>(q + B, rp + B, cap - 1);
        if (n == cap && remQ == remP) {
            const int32_t at = x + n;
            const int32_t off = xt - x;
            ES_EdgeRun* const Q = cur + 1;
            ES_EdgeRun* const Rn = P + 1;
            if (ES_SQ21_LoadPixel<B>(ES_SQ21_RunPixel<B>(Q, at)) ==
                ES_SQ21_LoadPixel<B>(ES_SQ21_RunPixel<B>(Rn, at + off))) {
                n = ES_SQ21_WalkFrom<B, false>(Q, Rn, at, off, n);
            }
        }
        const uint32_t key = static_cast<uint32_t>(n) << 3 | rank[i];
        best = best > key ? best : key;
    };
    if (same & 0x02) tryRef(1, above, x);
    if (same & 0x04) tryRef(2, above, x - 1);
    if (same & 0x08) tryRef(3, above, x + 1);
    if (same & 0x10) {
        if (kAboveFifth) {
            tryRef(4, above, x + 2);
        } else {
            tryRef(4, cur, x - m);
        }
    }
    return best;
}

// A stretch's bit run (8 bytes stored a put: the stretch checks the room
// a step needs). Its puts are the bit run's; a long run goes out through a
// copy, so that no call outside takes the run's address and it may stay in
// registers through the loop.
struct StretchBits {
    ES_ALLABitAhead run;
};
[[gnu::always_inline]] inline void ES_ALLABits_Put(StretchBits* b, uint64_t code, int32_t bits) {
    ES_ALLABits_Put(&b->run, code, bits);
}
[[gnu::always_inline]] inline void ES_SQ21_PutRun(StretchBits* b, int32_t table, int32_t index, int32_t length) {
    if (length > 0 && length < ES_ALLA_SHORT_RUNS) {
        const ES_SQ21RunWord w = ES_SQ21_ShortRunWord(table, index, length);
        ES_ALLABits_Put(&b->run, w.code, w.bits);
        return;
    }
    ES_ALLABitAhead run = b->run;
    ES_SQ21_PutLongRun(&run, table, index, length);
    b->run = run;
}

template <int32_t B, class Steps, bool kAboveFifth, bool kReduce>
[[gnu::noinline]] int32_t ImageStretch(ES_SQ21CodecState* c, int32_t x, const ES_SQ21MatchContext& ctx,
                                       ES_SQ21PendingRun& p, uint8_t* const err) {
    using R = ReduceStepsOf<Steps>;
    constexpr int32_t kLo = R::kLo, kHi = R::kHi;
    using Keys = NearKeys<B, kLo, kHi>;
#if defined(__SSE2__)
    constexpr bool kVector = B == 4;
#else
    constexpr bool kVector = false;
#endif
    ES_SQ21RowState* const rs = &c->rowState;
    ES_EdgeRun* const cur = ctx.run;
    ES_EdgeRun* const above = ctx.runAbove;
    const uint32_t f = ctx.refFlags;
    const int32_t m = kAboveFifth ? 1 : ctx.refEMode;
    const int32_t w = rs->width;
    if (!(cur->flags & ES_RUN_PIXELS) || (cur->flags & ES_RUN_CLASS) != 2 || x <= cur->x0) return x;
    if ((f & ES_SQ21_REF_HINT) && (cur->flags & ES_RUN_HINT)) return x;
    if (((above->flags ^ cur->flags) & ES_SQ21_RUN_STORAGE) != 0 || above->x0 > x - 1) return x;
    if (m != 1 && x - m < cur->x0) return x;
    int32_t end = cur->x1 + 1;
    if (end > above->x1 - 1) end = above->x1 - 1;
    if (m != 1 && end > w - m) end = w - m;  // then the margin is prepared again, by the general loop
    if (end - x < 4) return x;
    ES_ALLABitSink* const s = &rs->bits;
    if (s->failed) return x;
    constexpr int32_t kStepBytes = 24;  // a step's codes: a run, its pieces, a literal
    if (s->end - s->cur < 40 + 4 * kStepBytes) return x;

    uint8_t* const qBase = ES_EdgeRun_Pixels(cur) + static_cast<ptrdiff_t>(-cur->x0) * B;
    const uint8_t* const aBase = ES_EdgeRun_Pixels(above) + static_cast<ptrdiff_t>(-above->x0) * B;
    // Identity 4: x + 2 above, or x - m on this line (pixel x at fifthBase + x B).
    const uint8_t* const fifthBase = m == 1 ? aBase + 2 * B : qBase - m * B;
    const uint32_t enabled = 1u | (f & 0x1E);
    constexpr uint32_t kColour = ColourBytes<B, kLo, kHi>();
#if defined(__SSE2__)
    const int32_t(*const lanes)[8] = Keys::Get().lanes;
    const __m128i off = _mm_set_epi32(
        static_cast<int32_t>((enabled >> 4) & 1 ? 0 : Keys::kNone), static_cast<int32_t>((enabled >> 3) & 1 ? 0 : Keys::kNone),
        static_cast<int32_t>((enabled >> 1) & 1 ? 0 : Keys::kNone), static_cast<int32_t>((enabled >> 2) & 1 ? 0 : Keys::kNone));
    const __m128i signs = _mm_set1_epi8(static_cast<char>(0x80));
    // The equal lanes (identities 2, 1, 3, 4) as identity bits.
    static constexpr uint8_t kLaneBits[16] = {0,  4,  2,  6,  8,  12, 10, 14,
                                              16, 20, 18, 22, 24, 28, 26, 30};
#endif
    const LiteralWords& words = LiteralWords::Get();
    const int32_t T = rs->table;
    using Lit = LiteralOf<typename R::Literal>;
    const typename Lit::Head head = Lit::HeadOf(words, ES_SQ21_LiteralEscape(T));
    const uint8_t* const tolerance = rs->toleranceTable;
    const int32_t* const o = rs->diffusion;
    ES_SQ21PackedOrder order(rs->order);
    const ES_SQ21OrderStates& states = order.states;
    int32_t state = order.state;
    ES_SQ21PendingRun r = p;

    // The diffusion's cells from the pixel's, in bytes.
    const ptrdiff_t cells[4] = {o[0] * B, o[1] * B, o[2] * B, o[3] * B};
#if defined(__SSE2__)
    // The lanes (identities 2, 1, 3, 4) tried.
    const int32_t tried = static_cast<int32_t>((enabled >> 2 & 1) | (enabled >> 1 & 1) << 1 | (enabled >> 3 & 1) << 2 |
                                               (enabled >> 4 & 1) << 3);
#endif
    // The row above and the error cells from the pixel, in bytes (the
    // loop steps one pointer).
    const ptrdiff_t toAbove = reinterpret_cast<intptr_t>(aBase) - reinterpret_cast<intptr_t>(qBase);
    const ptrdiff_t toError = reinterpret_cast<intptr_t>(err) - reinterpret_cast<intptr_t>(qBase);
    const ptrdiff_t toFifth = reinterpret_cast<intptr_t>(fifthBase) - reinterpret_cast<intptr_t>(qBase);
    auto at = [](const uint8_t* p, ptrdiff_t by) __attribute__((always_inline)) {
        return reinterpret_cast<const uint8_t*>(reinterpret_cast<intptr_t>(p) + by);
    };
    while (x < end) {
        int64_t steps = (s->end - s->cur - 40) / kStepBytes;
        if (steps <= 0) break;
        const int32_t chunkEnd = steps < end - x ? x + static_cast<int32_t>(steps) : end;
        StretchBits bits{ES_ALLABits_OpenAhead(s)};
        uint8_t* q = qBase + x * B;
        uint8_t* const qEnd = qBase + chunkEnd * B;
        while (q < qEnd) {
            const uint8_t* const a = at(q, toAbove);
            uint8_t* const e = const_cast<uint8_t*>(at(q, toError));
            const uint32_t qv = ES_SQ21_LoadPixel<B>(q);
            const uint32_t left = ES_SQ21_LoadPixel<B>(q - B);
            uint32_t same;
#if defined(__SSE2__)
            __m128i Q, X;
            if constexpr (kVector) {
                Q = _mm_set1_epi32(static_cast<int32_t>(qv));
                if constexpr (kAboveFifth) {
                    X = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a - B));
                } else {
                    X = _mm_set_epi32(static_cast<int32_t>(ES_SQ21_LoadPixel<B>(at(q, toFifth))),
                                      static_cast<int32_t>(ES_SQ21_LoadPixel<B>(a + B)),
                                      static_cast<int32_t>(ES_SQ21_LoadPixel<B>(a)),
                                      static_cast<int32_t>(ES_SQ21_LoadPixel<B>(a - B)));
                }
                const int32_t eq = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(Q, X))) & tried;
                same = static_cast<uint32_t>(eq) | static_cast<uint32_t>(left == qv);
                if (__builtin_expect(same != 0, 0)) same = kLaneBits[eq] | static_cast<uint32_t>(left == qv);
            }
#endif
            uint32_t v[ES_SQ21_REFS] = {};
            if constexpr (!kVector) {
                v[0] = left;
                v[1] = ES_SQ21_LoadPixel<B>(a);
                v[2] = ES_SQ21_LoadPixel<B>(a - B);
                v[3] = ES_SQ21_LoadPixel<B>(a + B);
                v[4] = ES_SQ21_LoadPixel<B>(at(q, toFifth));
                same = (static_cast<uint32_t>(v[0] == qv) | static_cast<uint32_t>(v[1] == qv) << 1 |
                        static_cast<uint32_t>(v[2] == qv) << 2 | static_cast<uint32_t>(v[3] == qv) << 3 |
                        static_cast<uint32_t>(v[4] == qv) << 4) &
                       enabled;
            }
            if (__builtin_expect(same != 0, 0)) {
                x = static_cast<int32_t>((q - qBase) / B);
                uint32_t best = 0;
#if defined(__SSE2__)
                if constexpr (!kReduce && kVector && kAboveFifth) {
                    // SQ21-ALLA changes no pixel, and short of the stretch's
                    // end every pixel compared lies inside both runs (the
                    // fifth's too): the equal references' matches go on
                    // while the pixels after are equal, and those that end
                    // before it are the step's lengths, with no walk. The
                    // longest, then the front-most (the highest rank).
                    // Longer matches (flat stretches) are measured by the
                    // step, word by word.
                    constexpr int32_t kShortMatch = 8;
                    const int32_t most = end - x < kShortMatch ? end - x : kShortMatch;
                    uint32_t on = same;
                    int32_t k = 1;
                    for (; k < most; ++k) {
                        const uint32_t pk = ES_SQ21_LoadPixel<B>(q + k * B);
                        const int32_t e = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(
                                              _mm_set1_epi32(static_cast<int32_t>(pk)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + (k - 1) * B))))) &
                                          tried;
                        const uint32_t still = on & (kLaneBits[e] | static_cast<uint32_t>(pk == qv));
                        if (still == 0) break;
                        on = still;
                    }
                    if (k < most) {
                        const uint8_t* const rank = states.rank[state];
                        uint32_t top = 0;
                        for (int32_t id = 0; id < ES_SQ21_REFS; ++id) {
                            const uint32_t rk = (on >> id) & 1 ? rank[id] : 0;
                            top = top > rk ? top : rk;
                        }
                        best = static_cast<uint32_t>(k) << 3 | top;
                    }
                }
#endif
                if (best == 0) best = ReduceExactStep<B, kAboveFifth>(x, q, cur, above, m, same, states.rank[state]);
                const int32_t L = static_cast<int32_t>(best >> 3);
                ES_SQ21_TakeMatch(&bits, T, r, L, 7 - static_cast<int32_t>(best & 7),
                                  [&](int32_t moved) { state = states.next[state][moved]; });
                q += L * B;
                continue;
            }
            uint32_t now = qv;
            if constexpr (kReduce) {
                const uint32_t n = r.I < ES_SQ21_TOLERANCES ? tolerance[r.I] : 0;
                // The near match: the winner's colour bytes, their errors
                // (saturated differences), the cell's other bytes 0.
                int32_t won = -1;  // its position
                uint32_t rv = 0;
#if defined(__SSE2__)
                if constexpr (kVector) {
                    const uint32_t key = Keys::Least4(Q, X, left, lanes[state], off);
                    if ((key >> 6) <= n) {
                        won = static_cast<int32_t>((key >> 3) & 7);
                        alignas(16) uint32_t refs[8];
                        _mm_store_si128(reinterpret_cast<__m128i*>(refs), X);
                        refs[4] = left;
                        rv = refs[key & 7];
                        const __m128i d =
                            _mm_subs_epi8(_mm_xor_si128(_mm_cvtsi32_si128(static_cast<int32_t>(qv)), signs),
                                          _mm_xor_si128(_mm_cvtsi32_si128(static_cast<int32_t>(rv)), signs));
                        const uint32_t cell = static_cast<uint32_t>(_mm_cvtsi128_si32(d)) & kColour;
                        std::memcpy(e, &cell, 4);
                    }
                }
#endif
                if constexpr (!kVector) {
                    const uint32_t key = Keys::Least(qv, v, states.rank[state], enabled);
                    if ((key >> 3) <= n) {
                        won = static_cast<int32_t>(key & 7);
                        rv = v[states.identity[state][won]];
                        for (int32_t b = 0; b < B; ++b) e[b] = 0;
                        for (int32_t b = kLo; b <= kHi; ++b) {
                            e[b] = ES_SQ21_ErrorByte(static_cast<int32_t>((qv >> (8 * b)) & 0xFF),
                                                     static_cast<int32_t>((rv >> (8 * b)) & 0xFF));
                        }
                    }
                }
                if (won >= 0) {
                    now = (qv & ~kColour) | (rv & kColour);
                    if (__builtin_expect(now == rv, 1)) {
                        std::memcpy(q, &now, B);
                        ES_SQ21_TakeMatch(&bits, T, r, 1, won,
                                          [&](int32_t moved) { state = states.next[state][moved]; });
                        q += B;
                        continue;
                    }
                }
                if constexpr (B == 1) {
                    q[0] = static_cast<uint8_t>(now);
                    ES_SQ21_DiffuseGray(q, e, o);
                    now = q[0];
                } else {
                    now = DiffuseWord<R::kDiffHi>(now, e, cells);
                    std::memcpy(q, &now, 4);
                }
            }
            ES_SQ21_EndRunForLiteral(&bits, T, r);
            Lit::Put(&bits, words, head, now, left);
            --r.balance;
            r.K = 0;
            q += B;
        }
        x = static_cast<int32_t>((q - qBase) / B);
        ES_ALLABits_Close(&bits.run, s);
    }
    order.state = state;
    order.rank = states.rank[state];
    order.Store(rs->order, c->positionMap);
    p = r;
    return x;
}

template <int32_t B, bool kReduce, class Steps>
int32_t EncodeLine(ES_SQ21CodecState* c, ES_EdgeLine* line, const LineScan& scan) {
    ES_SQ21RowState* const rs = &c->rowState;
    LineOutput out;
    ES_EdgeLine* const cur = BeginLine<B, kReduce>(c, line, &out);
    if (cur == nullptr) return -1;
    ES_EdgeLine* const above = c->referenceLine;

    const int32_t w = rs->width;
    const int32_t m = rs->refEMode;
    const RefFlags refFlags = LineRefFlags(c, kReduce);
    const uint32_t flagsOther = refFlags.other;
    const uint32_t flagsImage = refFlags.image;
    // The margins are pixel-backed exactly on raster lines (as prepared).
    const bool solid = !scan.pixelRuns && !((cur->runs[-1].flags | cur->runs[cur->runCount].flags) & ES_RUN_PIXELS);
    const bool allSolid = solid && c->referenceSolid;
    c->referenceSolid = solid ? 1 : 0;  // for the next line
    // Diffusion may change solid values as the line goes: no repeat then.
    const bool repeats = !kReduce && allSolid && scan.repeats;
    ES_SQ21MatchContext ctx{m, flagsOther, rs->order, c->positionMap, cur->runs, cur->pixels, above->runs,
                            above->pixels, allSolid ? 1 : 0, repeats ? w : 0};
    ES_SQ21MatchCandidates cand{};
    uint8_t* const err = rs->errorRow;
    ES_ALLABitSink* const s = &rs->bits;
    const int32_t T = rs->table;
    auto putRun = [&](int32_t j, int32_t i) __attribute__((always_inline)) { ES_SQ21_PutRun(s, T, j, i); };
    int32_t I = rs->runLength, J = rs->runIndex, K = rs->runFollows;
    int32_t balance = 0;
    bool afterLiteral = false;  // literals come in stretches: look for one only after a literal
    int32_t x = 0;
    if constexpr (Steps::kGrayLine && !kReduce) {
        ES_SQ21PendingRun p{I, J, K, 0};
        const auto gray = flagsOther == flagsImage ? GrayLine<Steps, false> : GrayLine<Steps, true>;
        if (!s->failed && !allSolid && gray(c, cur, above, flagsOther, flagsImage, w, s, T, p)) {
            I = p.I, J = p.J, K = p.K, balance = p.balance;
            x = w;
        }
    }
    while (x < w) {
        uint8_t n = 0;
        if constexpr (kReduce) n = I < ES_SQ21_TOLERANCES ? rs->toleranceTable[I] : 0;
        if (m != 1 && w - x < m) ES_SQ21_PrepareLine(c);
        const bool image = (ctx.run->flags & ES_RUN_CLASS) == 2;
        ctx.refFlags = image ? flagsImage : flagsOther;
        if constexpr (ReduceStepsOf<Steps>::kFast) {
            if (image && (kReduce ? g_reduceStretches : g_allaStretches)) {
                ES_SQ21PendingRun p{I, J, K, balance};
                const int32_t to = m == 1 ? ImageStretch<B, Steps, true, kReduce>(c, x, ctx, p, err)
                                          : ImageStretch<B, Steps, false, kReduce>(c, x, ctx, p, err);
                if (to != x) {
                    I = p.I, J = p.J, K = p.K, balance = p.balance;
                    x = to;
                    afterLiteral = false;
                    if (x >= w) break;
                    while (ctx.run->x1 < x) ++ctx.run;
                    while (ctx.runAbove->x1 < x) ++ctx.runAbove;
                    continue;
                }
            }
        }
        // A literal stretch needs a pixel-backed run.
        if (afterLiteral && !(kReduce && image)) {
            // Runs of literals (photographs, noise) are coded without the
            // reference walks; the codes are those the exact-match step leads to.
            const int32_t lits = LiteralStretch<B>(x, &ctx, w);
            if (lits > 0) {
                if (I > 0) {
                    ES_SQ21_PutRun(s, T, J, I);
                    I = 0;
                }
                uint8_t* q = ES_EdgeRun_Pixels(ctx.run) + (x - ctx.run->x0) * B;
                cand.currentFlags = static_cast<uint32_t>(ctx.run->flags);
                cand.refFlags[0] = cand.currentFlags;
                int32_t k = 0;
                if constexpr (requires(ES_ALLABitAhead* a) { Steps::Literal(c, a, &cand); }) {
                    // The stretch's bits in registers, eight bytes a put: a
                    // literal is at most 8 bytes, so 8 bytes of room a literal
                    // and 8 past them, else the sink's checked puts.
                    if (!s->failed && s->end - s->cur >= int64_t{lits} * 8 + 8) {
                        ES_ALLABitAhead ahead = ES_ALLABits_OpenAhead(s);
                        for (; k < lits; ++k, q += B) {
                            cand.current = q;
                            cand.reference[0] = q - B;
                            Steps::Literal(c, &ahead, &cand);
                        }
                        ES_ALLABits_Close(&ahead, s);
                    }
                }
                for (; k < lits; ++k, q += B) {
                    cand.current = q;
                    cand.reference[0] = q - B;
                    Steps::Literal(c, &cand);
                }
                balance -= lits;
                K = 0;
                x += lits;
                while (ctx.run->x1 < x) ++ctx.run;
                while (ctx.runAbove->x1 < x) ++ctx.runAbove;
                afterLiteral = false;  // the stretch ends at a match or at its runs' end
                continue;
            }
        }
        if constexpr (kReduce) std::memset(cand.refFlags, 0, sizeof cand.refFlags);
        int32_t M = 0;
        // Only the near match reads the other references' candidates.
        int32_t L = Steps::template Match<kReduce>(c, x, &ctx, &M, &cand);
        if constexpr (kReduce) {
            if (L == 0 && image) {
                uint8_t* const e = err + x * B;
                L = Steps::Near(c, &cand, e, rs->order, &M, n);
                if (L == 0) Steps::Diffuse(c, cand.current, e, rs->diffusion);
            }
        }
        if (L > 0) {
            if (M == 0 && I > 0) {
                I += L;
            } else {
                if (I > 0) {
                    putRun(J, I);
                    K = 1;
                }
                J = M - K;
                if (J == 0) ++balance;
                I = L;
                if (M != 0) MoveToFront(c, M);
            }
            if (I >= ES_SQ21_MAX_RUN) {
                const int32_t pieces = I / ES_SQ21_MAX_RUN;
                putRun(J, ES_SQ21_MAX_RUN);
                for (int32_t i = 1; i < pieces; ++i) putRun(0, ES_SQ21_MAX_RUN);
                balance += pieces;
                I %= ES_SQ21_MAX_RUN;
                J = 0;
                K = 0;
            }
            x += L;
        } else {
            if (I > 0) {
                putRun(J, I);
                I = 0;
            }
            Steps::Literal(c, &cand);
            --balance;
            K = 0;
            ++x;
        }
        afterLiteral = L == 0;
        if (x >= w) break;  // the runs need no walking to the end
        while (ctx.run->x1 < x) ++ctx.run;
        while (ctx.runAbove->x1 < x) ++ctx.runAbove;
    }
    return EndLine<kReduce>(c, cur, out, {I, J, K, balance});
}

// Solid runs a and b alike in what a step compares: class and the first B
// value bytes.
template <int32_t B>
[[gnu::always_inline]] inline bool AlikeSolid(const ES_EdgeRun* a, const ES_EdgeRun* b) {
    constexpr uint64_t kValue = B == 1 ? 0xFFu : 0xFFFFFFFFu;
    return (((a->flags ^ b->flags) & ES_RUN_CLASS) | ((a->value ^ b->value) & kValue)) == 0;
}

// On solid lines the exact-match step's walk of the reference at offset w
// from x (run Q of this line covering x, R of the reference's line covering
// x + w, alike) ends at the first place past x where only one of the two
// lines starts a run, or both do with runs unlike: where it ends does not
// depend on x. That place, for Q and R that both end together, and the runs
// the walk stopped at (each starts at or before that place).
struct SolidWalk {
    int32_t end;
    const ES_EdgeRun* Q;  // of this line
    const ES_EdgeRun* R;  // of the reference's line, R->x0 = Q->x0 + w
};
template <int32_t B>
[[gnu::always_inline]] inline SolidWalk BreakAfter(const ES_EdgeRun* Q, const ES_EdgeRun* R, int32_t w) {
    // Runs laid end to end: the next two start together (offset w), so the
    // walk goes on while they are alike and end together, one test a run:
    // class and value bytes, and Q's end moved by w against R's (the ends
    // are the flags word's top lane, where the sum's carry falls out).
    constexpr uint64_t kEndClass = 0xFFFF000000000000u | ES_RUN_CLASS;
    constexpr uint64_t kValue = B == 1 ? 0xFFu : 0xFFFFFFFFu;
    const uint64_t shift = uint64_t{static_cast<uint16_t>(w)} << 48;
    auto word = [](const ES_EdgeRun* r) __attribute__((always_inline)) {
        uint64_t v;
        std::memcpy(&v, r, 8);
        return v;
    };
    do {
        ++Q;
        ++R;
    } while (((((word(Q) + shift) ^ word(R)) & kEndClass) | ((Q->value ^ R->value) & kValue)) == 0);
    if (!AlikeSolid<B>(Q, R)) return {Q->x0, Q, R};  // where the runs before ended
    const int32_t endQ = Q->x1 + 1;
    const int32_t endR = R->x1 + 1 - w;
    return {endQ < endR ? endQ : endR, Q, R};
}

// The move-to-front list of the solid-line coder: a record for each order of
// the five (numbered as ES_SQ21OrderStates numbers them) with its ranks by
// identity and the order after each position's move, side by side in one
// cache line, so that a step reads the ranks through one pointer and a
// move is one load. Read-only.
struct SolidOrder {
    struct State {
        uint8_t rank[8];  // by identity: 7 - its position
        uint8_t next[8];  // after position m moved to the front
    };
    alignas(64) State states[ES_SQ21OrderStates::kStates];
    SolidOrder() {
        const ES_SQ21OrderStates& o = ES_SQ21OrderStates::Get();
        for (int32_t s = 0; s < ES_SQ21OrderStates::kStates; ++s) {
            std::memcpy(states[s].rank, o.rank[s], sizeof states[s].rank);
            std::memcpy(states[s].next, o.next[s], sizeof states[s].next);
        }
    }
};

// The codes of a run symbol and a length below ES_ALLA_SHORT_RUNS in one
// word by symbol table, code index and length (ES_SQ21_PutRun's one put):
// the bits above bit 5, their count in bits 0-4. Read-only.
struct SolidRunCodes {
    uint32_t word[2][ES_SQ21_RUN_INDICES][ES_ALLA_SHORT_RUNS];
    SolidRunCodes() {
        for (int32_t t = 0; t < 2; ++t) {
            for (int32_t j = 0; j < ES_SQ21_RUN_INDICES; ++j) {
                const ES_ALLACode sym = ES_SQ21_RunSymbol(t, j);
                for (int32_t l = 0; l < ES_ALLA_SHORT_RUNS; ++l) {
                    const ES_ALLACode len = ES_ALLA_ShortRunCode[l];
                    word[t][j][l] = ((uint32_t{sym.code} << len.length | len.code) << 5) |
                                    static_cast<uint32_t>(sym.length + len.length);
                }
            }
        }
    }
};

// Both, made once (one test of the guard a line).
struct SolidTables {
    SolidOrder order;
    SolidRunCodes runs;
    static const SolidTables& Get() {
        static const SolidTables tables;
        return tables;
    }
};

// The solid-line coder's bit run, with the run codes of the line's symbol
// table. Its puts are the bit run's that store eight bytes a put (no test of
// a full word: which puts fill one is the data's); a long run goes out
// through a copy, so that no call outside takes the run's address and it may
// stay in registers.
struct SolidBits {
    ES_ALLABitAhead run;
    const uint32_t (*runCodes)[ES_ALLA_SHORT_RUNS];  // [index][length]
};
[[gnu::always_inline]] inline void ES_ALLABits_Put(SolidBits* b, uint32_t code, int32_t bits) {
    ES_ALLABits_Put(&b->run, code, bits);
}
[[gnu::always_inline]] inline void ES_ALLABits_PutCode(SolidBits* b, ES_ALLACode c) {
    ES_ALLABits_Put(&b->run, c.code, c.length);
}
[[gnu::always_inline]] inline void ES_SQ21_PutRun(SolidBits* b, int32_t table, int32_t index, int32_t length) {
    if (length > 0 && length < ES_ALLA_SHORT_RUNS) {  // symbol and length in one put (at most 20 bits)
        const uint32_t w = b->runCodes[index][length];
        ES_ALLABits_Put(&b->run, w >> 5, static_cast<int32_t>(w & 31));
        return;
    }
    ES_ALLABitAhead run = b->run;
    ES_SQ21_PutLongRun(&run, table, index, length);
    b->run = run;
}

// Solid lines below solid lines (the margins solid too): every step's match
// follows from the runs. A reference matches from x when its run is alike
// the run at x, up to where its walk ends: the nearer end of the two runs, or
// further (BreakAfter) when both end together. The left neighbour matches to
// the run's end inside a run, or from its first pixel when the run before is
// alike. The longest match wins, then the front-most reference, as in the
// exact-match step; a step without one is a literal. The codes are those of
// the general loop; the line needs no second preparation at the right margin
// (nothing of it changes).
template <int32_t B, class Steps>
int32_t EncodeSolidLine(ES_SQ21CodecState* c, ES_EdgeLine* line, const LineScan& scan) {
    ES_SQ21RowState* const rs = &c->rowState;
    LineOutput out;
    ES_EdgeLine* const cur = BeginLine<B, false>(c, line, &out);
    if (cur == nullptr) return -1;
    ES_ALLABitSink* const s = &rs->bits;
    // The puts store eight bytes: 8 bytes of room past the longest code, or
    // the general loop (which takes the line as it stands: beginning it
    // again changes nothing).
    if (s->end - s->cur < int64_t{c->room} + 8) return EncodeLine<B, false, Steps>(c, line, scan);
    const bool repeats = scan.repeats;
    ES_EdgeLine* const above = c->referenceLine;
    c->referenceSolid = 1;  // for the next line
    const int32_t w = rs->width;
    const int32_t m = rs->refEMode;
    const RefFlags refFlags = LineRefFlags(c, false);
    const int32_t T = rs->table;
    ES_SQ21PackedOrder order(rs->order);
    const SolidTables& tables = SolidTables::Get();
    const SolidOrder& orders = tables.order;
    const SolidOrder::State* at = &orders.states[order.state];
    // The run at x, the run above at x - 1 (the runs above at x, x + 1 and
    // x + 2 follow from it) and the run at x - m for m of 2-32.
    ES_EdgeRun* C = cur->runs;
    const ES_EdgeRun* Pa = above->runs - 1;
    const ES_EdgeRun* Pm = cur->runs - 1;
    ES_SQ21MatchCandidates cand{};
    // The codes through a bit run held in registers: the room checked above
    // holds the row's longest code, and a bit run's complete bytes are those
    // the sink's puts write.
    SolidBits bits{ES_ALLABits_OpenAhead(s), tables.runs.word[T & 1]};
    ES_SQ21PendingRun p{rs->runLength, rs->runIndex, rs->runFollows, 0};
    // kAll: the usual selection, all four references tried in every run (the
    // flags' tests known); kAbove: with it, the fifth above.
    const bool all = refFlags.other == refFlags.image && (refFlags.other & 0x1E) == 0x1E;
    const int32_t hintRuns = refFlags.other & ES_SQ21_REF_HINT ? ES_RUN_HINT : 0;  // with kAll
    auto codeSteps = [&](auto allKnown, auto aboveKnown) __attribute__((always_inline)) {
        constexpr bool kAll = decltype(allKnown)::value;
        constexpr bool kAbove = decltype(aboveKnown)::value;
        int32_t x = 0;
        while (x < w) {
            while (C->x1 < x) ++C;
            // Lower bounds of the next step's runs from the walks (a walk's
            // runs start at or before its end, the step's end is the longest
            // match's): long walks are not walked again.
            ES_EdgeRun* nextC = C;
            const ES_EdgeRun* nextPa = Pa;
            const uint32_t f = kAll ? refFlags.other | 0x1E  // (the tests of 0x1E folded away)
                                    : (C->flags & ES_RUN_CLASS) == 2 ? refFlags.image : refFlags.other;
            auto rank = [at](int32_t i) __attribute__((always_inline)) { return uint32_t{at->rank[i]}; };
            const int32_t endC = C->x1 + 1;
            uint32_t best = 0;
            if (C->flags & (kAll ? hintRuns : (f & ES_SQ21_REF_HINT) ? ES_RUN_HINT : 0)) {
                best = static_cast<uint32_t>(endC) << 3 | rank(1);  // the hint: the run whole, from identity 1
            } else {
                if (x > C->x0 || AlikeSolid<B>(C - 1, C)) best = static_cast<uint32_t>(endC) << 3 | rank(0);
                // Reference i in run R at offset wi, alike the run at x: its
                // walk's first step inline (the runs' ends), the rest only when
                // both end together.
                auto tryRef = [&](int32_t i, const ES_EdgeRun* R, int32_t wi, auto inAbove)
                                  __attribute__((always_inline)) {
                    const int32_t endR = R->x1 + 1 - wi;
                    int32_t end;
                    if (endR != endC) {
                        end = endR < endC ? endR : endC;
                    } else if (wi == 0 && repeats) {
                        end = w;  // on a line that repeats the line above, straight above ends at the width
                    } else {
                        const SolidWalk walk = BreakAfter<B>(C, R, wi);
                        end = walk.end;
                        if (walk.Q > nextC) nextC = C + (walk.Q - C);
                        // R less wi + 1 runs starts at or before the end less
                        // one: not past the run above covering that place.
                        if constexpr (decltype(inAbove)::value) {
                            if (walk.R - nextPa > wi + 1) nextPa = walk.R - (wi + 1);
                        }
                    }
                    const uint32_t k = static_cast<uint32_t>(end) << 3 | rank(i);
                    best = best > k ? best : k;
                };
                // The columns above share runs mostly: each run compared once,
                // the columns taken from left to right (x - 1, x, x + 1, x + 2).
                while (Pa->x1 < x - 1) ++Pa;
                nextPa = Pa;
                const ES_EdgeRun* R = Pa;
                bool alike = AlikeSolid<B>(R, C);
                constexpr std::true_type kInAbove{};
                if ((f & 0x04) && alike) tryRef(2, R, -1, kInAbove);
                if (R->x1 < x) alike = AlikeSolid<B>(++R, C);
                if ((f & 0x02) && alike) tryRef(1, R, 0, kInAbove);
                if (R->x1 < x + 1) alike = AlikeSolid<B>(++R, C);
                if ((f & 0x08) && alike) tryRef(3, R, 1, kInAbove);
                if (f & 0x10) {
                    if (kAbove || (!kAll && m == 1)) {
                        if (R->x1 < x + 2) alike = AlikeSolid<B>(++R, C);
                        if (alike) tryRef(4, R, 2, kInAbove);
                    } else {
                        while (Pm->x1 < x - m) ++Pm;
                        if (AlikeSolid<B>(Pm, C)) tryRef(4, Pm, -m, std::false_type{});
                    }
                }
            }
            if (best != 0) {
                const int32_t L = static_cast<int32_t>(best >> 3) - x;
                ES_SQ21_TakeMatch(&bits, T, p, L, 7 - static_cast<int32_t>(best & 7),
                                  [&](int32_t moved) { at = &orders.states[at->next[moved]]; });
                x += L;
                C = nextC;
                Pa = nextPa;
            } else {
                // x starts the run, unlike the run before.
                ES_SQ21_EndRunForLiteral(&bits, T, p);
                cand.current = reinterpret_cast<uint8_t*>(&C->value);
                cand.currentFlags = static_cast<uint32_t>(C->flags);
                cand.reference[0] = reinterpret_cast<uint8_t*>(&(C - 1)->value);
                cand.refFlags[0] = static_cast<uint32_t>((C - 1)->flags);
                Steps::Literal(c, &bits, &cand);
                --p.balance;
                p.K = 0;
                ++x;
            }
        }
    };
    if (all && m == 1) {
        codeSteps(std::true_type{}, std::true_type{});
    } else if (all) {
        codeSteps(std::true_type{}, std::false_type{});
    } else {
        codeSteps(std::false_type{}, std::false_type{});
    }
    ES_ALLABits_Close(&bits.run, s);
    order.state = static_cast<int32_t>(at - orders.states);
    order.rank = order.states.rank[order.state];
    order.Store(rs->order, c->positionMap);
    // EndLine takes a copy: the pending run's own address is never taken,
    // so it stays in registers through the steps.
    const ES_SQ21PendingRun end = p;
    return EndLine<false>(c, cur, out, end);
}

// Solid lines below solid lines have a coder of their own (SQ21-ALLA; the
// margins of a raster line are pixel-backed as prepared).
template <int32_t B, bool kReduce, class Steps>
int32_t Code(ES_SQ21CodecState* c, ES_EdgeLine* line, const LineScan& scan) {
    // A failed sink drops what follows: the general coder's checked puts.
    if (!kReduce && !scan.pixelRuns && line->kind != ES_LINE_RASTER && c->referenceSolid && !c->rowState.bits.failed) {
        return EncodeSolidLine<B, Steps>(c, line, scan);
    }
    return EncodeLine<B, kReduce, Steps>(c, line, scan);
}

template <bool kReduce>
int32_t Dispatch(ES_SQ21CodecState* c, ES_EdgeLine* line) {
    if (line == nullptr || c->referenceLine == nullptr) return -1;
    const int32_t width = c->rowState.width;
    if (c->pixelType == ES_SQ21_PIXEL_GRAY) {
        const LineScan scan = ScanLine<1>(line, c->referenceLine, width, c->referenceSolid != 0);
        if (!scan.covers) return -1;
        if (c->strictMatch == ES_SQ21Encode_StrictMatch_Gray && c->literalCoder == ES_SQ21Encode_Diff_Gray) {
            return Code<1, kReduce, Fixed<1, ES_SQ21Lit_Gray, 0, 0, 0>>(c, line, scan);
        }
        return EncodeLine<1, kReduce, Slots<1>>(c, line, scan);
    }
    const LineScan scan = ScanLine<4>(line, c->referenceLine, width, c->referenceSolid != 0);
    if (!scan.covers) return -1;
    if (c->strictMatch == ES_SQ21Encode_StrictMatch_Colour) {
        switch (c->pixelType) {
            case ES_SQ21_PIXEL_CMYK:
                if (c->literalCoder == ES_SQ21Encode_Diff_CMYK) {
                    return Code<4, kReduce, Fixed<4, ES_SQ21Lit_CMYK, 0, 3, 3>>(c, line, scan);
                }
                break;
            case ES_SQ21_PIXEL_RGB:
                if (c->literalCoder == ES_SQ21Encode_Diff_RGB) {
                    return Code<4, kReduce, Fixed<4, ES_SQ21Lit_RGB, 0, 2, 2>>(c, line, scan);
                }
                break;
            case ES_SQ21_PIXEL_XRGB:
                if (c->literalCoder == ES_SQ21Encode_Diff_XRGB) {
                    return Code<4, kReduce, Fixed<4, ES_SQ21Lit_XRGB, 1, 3, 3>>(c, line, scan);
                }
                break;
            case ES_SQ21_PIXEL_RGBTAG:
                if (c->literalCoder == ES_SQ21Encode_Diff_RGBThenTag) {
                    return Code<4, kReduce, Fixed<4, ES_SQ21Lit_RGBThenTag, 0, 2, 2>>(c, line, scan);
                }
                break;
            case ES_SQ21_PIXEL_TAGRGB:
                if (c->literalCoder == ES_SQ21Encode_Diff_TagThenXRGB) {
                    return Code<4, kReduce, Fixed<4, ES_SQ21Lit_TagThenXRGB, 1, 3, 3>>(c, line, scan);
                }
                break;
            default: break;
        }
    }
    return EncodeLine<4, kReduce, Slots<4>>(c, line, scan);
}

}  // namespace

void ES_SQ21_PrepareLine(ES_SQ21CodecState* c) {
    ES_EdgeLine* const line = c->currentLine;
    const ES_EdgeLine* const above = c->referenceLine;
    const ES_SQ21RowState* const rs = &c->rowState;
    const int32_t B = rs->workBytes;
    const int32_t w = rs->width;
    const uint8_t fill = rs->fill;
    const int32_t m = rs->refEMode;
    const bool raster = line->kind == ES_LINE_RASTER;
    const uint8_t lastAbove = Byte0(above, w - 1, B);
    const uint8_t last = Byte0(line, w - 1, B);
    const uint8_t mLeft = m == 1 ? fill : w - m >= 0 ? Byte0(line, w - m, B) : fill;
    // Byte 0 unlike every reference of x = width: the fill beyond both lines,
    // the line above's last pixel, this line's last pixel, the pixel m left.
    const uint8_t sentinel =
        static_cast<uint8_t>((~fill & 0x80) | (~lastAbove & 0x40) | (~last & 0x20) | (~mLeft & 0x10));
    const uint64_t fills = fill * 0x01010101ull;
    ES_EdgeRun* lead = line->runs - 1;
    ES_EdgeRun* trail = line->runs + line->runCount;
    *lead = {c->fillClass, -kLead, -1, fills};
    *trail = {c->fillClass, static_cast<int16_t>(w), static_cast<int16_t>(w + kTrail - 1),
              (fills & ~uint64_t{0xFF}) | sentinel};
    if (raster) {
        uint8_t* before = line->pixels - kLead * B;
        std::memset(before, fill, static_cast<size_t>(kLead) * B);
        lead->flags |= ES_RUN_PIXELS;
        ES_EdgeRun_SetPixels(lead, before);
        uint8_t* after = line->pixels + w * B;
        std::memset(after, fill, static_cast<size_t>(kTrail) * B);
        after[0] = sentinel;
        trail->flags |= ES_RUN_PIXELS;
        ES_EdgeRun_SetPixels(trail, after);
    }
}

bool ES_SQ21_GrayLineWide(bool wide) {
#if defined(__x86_64__) || defined(__i386__)
    const bool was = g_grayWide;
    g_grayWide = wide && CanGoWide();
    return was;
#else
    (void)wide;
    return false;
#endif
}

int32_t ES_SQ21_ALLA_EncodeLine(ES_SQ21CodecState* codec, ES_EdgeLine* line) { return Dispatch<false>(codec, line); }

bool ES_SQ21_ReduceStretches(bool on) {
    const bool was = g_reduceStretches;
    g_reduceStretches = on;
    return was;
}

bool ES_SQ21_AllaStretches(bool on) {
    const bool was = g_allaStretches;
    g_allaStretches = on;
    return was;
}

int32_t ES_SQ21_ImageReduction_EncodeLine(ES_SQ21CodecState* codec, ES_EdgeLine* line) {
    return Dispatch<true>(codec, line);
}
