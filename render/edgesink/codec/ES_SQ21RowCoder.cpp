#include "render/edgesink/codec/ES_SQ21RowCoder.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/edgesink/codec/ES_SQ21CodeWords.h"

// x86-64 GCC or Clang: a BMI2 build of the gray steps, chosen at run time.
#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__)
#define TAVO_SQ21_BMI2 1
#else
#define TAVO_SQ21_BMI2 0
#endif

namespace {

// Byte ranges of one pixel type: near-match distance and error (and the
// diffused bytes), bytes a near match replaces, bytes a literal codes.
template <int32_t kB, int32_t kNearLo, int32_t kNearHi, int32_t kReplLo, int32_t kReplHi, int32_t kCodedHi>
struct Layout {
    static constexpr int32_t B = kB;
    static constexpr int32_t nearLo = kNearLo, nearHi = kNearHi;
    static constexpr int32_t replLo = kReplLo, replHi = kReplHi;
    static constexpr int32_t codedHi = kCodedHi;
};
using GrayLayout = Layout<1, 0, 0, 0, 0, 0>;
using CMYKLayout = Layout<4, 0, 3, 0, 3, 3>;
using RGBLayout = Layout<4, 0, 2, 0, 3, 2>;
using RGBTagLayout = Layout<4, 0, 2, 0, 2, 3>;
using TagRGBLayout = Layout<4, 1, 3, 1, 3, 3>;

template <int32_t B>
inline uint32_t Load(const uint8_t* p) {
    if constexpr (B == 1) {
        return *p;
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Byte 0 of the pixel just after the row differs from byte 0 of every
// reference of that position, so no exact scan runs past the row.
template <int32_t B>
inline void SetSentinel(ES_SQ21RowState* rs, uint8_t* end) {
    uint32_t s = 0;
    for (int32_t k = 0; k < ES_SQ21_REFS; ++k) {
        const uint8_t r = end[rs->refs[k].offset * B];
        s |= (~static_cast<uint32_t>(r) >> k & 1u) << k;
    }
    end[0] = static_cast<uint8_t>(s);
}

inline void MoveToFront(ES_SQ21RowState* rs, int32_t m) {
    ES_SQ21Reference* r = rs->order[m];
    for (int32_t i = m; i > 0; --i) rs->order[i] = rs->order[i - 1];
    rs->order[0] = r;
}

// How many pixels from q on no reference equals (offsets in bytes), at most
// n: literals for certain while the tolerance is 0.
template <int32_t B>
inline int32_t LiteralStretch(const uint8_t* q, const int32_t off[ES_SQ21_REFS], int32_t n) {
    int32_t k = 0;
    for (; k < n; ++k) {
        const uint8_t* p = q + k * B;
        const uint32_t v = Load<B>(p);
        if (v == Load<B>(p + off[0]) || v == Load<B>(p + off[1]) || v == Load<B>(p + off[2]) ||
            v == Load<B>(p + off[3]) || v == Load<B>(p + off[4])) {
            break;
        }
    }
    return k;
}

#if defined(__SSE2__)
// What the steps know of the 63 pixels from x0 (bit 63 clear, so every
// count of ones stops in the word): by pixel, a byte of the references (bit
// j for identity j) that equal it and the difference to the left
// neighbour; the pixels no reference equals, up to where the steps end;
// and for the first kSteps pixels, what a match from there is: of at most
// four pixels, its length and the references that reach it, else length 0
// and those that reach five pixels.
struct GrayBlock {
    static constexpr uint64_t kKnown = ~uint64_t{0} >> 1;
    static constexpr int32_t kSteps = 48;  // steps start in the first 48 pixels: 16 known ahead at least
    uint64_t literal;
    alignas(16) uint8_t same[64];
    alignas(16) uint8_t diff[64];
    alignas(16) uint8_t length[kSteps];
    alignas(16) uint8_t reach[kSteps];
};

// A block from a row's last pixel reads 63 pixels on in the row and 65 in
// the row above (a reference two to the right): the right margin and the
// buffer's slack hold them.
static_assert(ES_SQ21_MARGIN_RIGHT + ES_SQ21_PIXEL_SLACK >= 65);

inline void GrayBlockAt(GrayBlock& b, const uint8_t* row, int32_t x0, int32_t to, const int32_t (&off)[ES_SQ21_REFS]) {
    auto load = [](const uint8_t* p) __attribute__((always_inline)) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    static_assert(ES_SQ21_REFS == 5);  // identity 0 is the left neighbour
    uint64_t literal = 0;
    const __m128i zero = _mm_setzero_si128();
    for (int32_t c = 0; c < 64; c += 16) {
        const uint8_t* const q = row + x0 + c;
        const __m128i Q = load(q);
        const __m128i left = load(q + off[0]);
        __m128i same = _mm_and_si128(_mm_cmpeq_epi8(Q, left), _mm_set1_epi8(1));
        for (int32_t j = 1; j < ES_SQ21_REFS; ++j) {
            const __m128i bit = _mm_set1_epi8(static_cast<char>(1 << j));
            same = _mm_or_si128(same, _mm_and_si128(_mm_cmpeq_epi8(Q, load(q + off[j])), bit));
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(b.same + c), same);
        _mm_store_si128(reinterpret_cast<__m128i*>(b.diff + c), _mm_sub_epi8(Q, left));
        const uint32_t none = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(same, zero)));
        literal |= uint64_t{none} << c;
    }
    // No literal at `to` or after it: a stretch stops there.
    const int32_t left = to - x0;
    b.literal = literal & (left < 63 ? (uint64_t{1} << left) - 1 : GrayBlock::kKnown);
    // The references whose match reaches k pixels on (each set within the
    // one before); the longest is the last set not empty (the winner its
    // front-most reference). Lengths from the empty ones: 4 less one each.
    for (int32_t c = 0; c < GrayBlock::kSteps; c += 16) {
        const __m128i S = load(b.same + c);
        __m128i winners = S;
        __m128i length = _mm_set1_epi8(4);
        __m128i r = S;
        for (int32_t k = 1; k < 4; ++k) {
            r = _mm_and_si128(r, load(b.same + c + k));
            const __m128i none = _mm_cmpeq_epi8(r, zero);
            winners = _mm_or_si128(r, _mm_and_si128(winners, none));
            length = _mm_add_epi8(length, none);
        }
        r = _mm_and_si128(r, load(b.same + c + 4));
        const __m128i shorter = _mm_cmpeq_epi8(r, zero);
        _mm_store_si128(reinterpret_cast<__m128i*>(b.length + c), _mm_and_si128(length, shorter));
        _mm_store_si128(reinterpret_cast<__m128i*>(b.reach + c), _mm_or_si128(r, _mm_and_si128(winners, shorter)));
    }
}

#endif

// The literals of differences d[0] and d[1] as far as `has` bits 0 and 1
// are both 1 from bit 0 on, in one put: the words of those left out masked
// off, as which are there is the data's (ES_SQ21GrayLiterals::PutTwo picks
// them by a test).
template <class Sink>
[[gnu::always_inline]] inline void PutLiterals(const ES_SQ21GrayLiterals& l, Sink* sink, const uint8_t* d, uint64_t has) {
    const uint32_t a = l.word[d[0]] & (0u - static_cast<uint32_t>(has & 1));
    const uint32_t b = l.word[d[1]] & (0u - static_cast<uint32_t>(has & has >> 1 & 1));
    const int32_t bBits = static_cast<int32_t>(b & 31);
    ES_ALLABits_Put(sink, (a >> 5) << bBits | (b >> 5), static_cast<int32_t>(a & 31) + bBits);
}

// Codes gathered into one word for one put (at most 56 bits), through the
// same code writers as a sink.
struct Gathered {
    uint64_t code;
    int32_t bits;
};
[[gnu::always_inline]] inline void ES_ALLABits_Put(Gathered* g, uint32_t code, int32_t bits) {
    g->code = g->code << bits | code;
    g->bits += bits;
}
inline void ES_ALLABits_PutCode(Gathered* g, ES_ALLACode c) { ES_ALLABits_Put(g, c.code, c.length); }
// The bit state of the gray steps as a sink of their own, so that the long
// runs' writer (not inlined) takes a copy's address, never the state's: GCC
// keeps a record whose address a call takes in memory, at every put.
struct StepBits {
    ES_ALLABitAhead ahead;
};
[[gnu::always_inline]] inline void ES_ALLABits_Put(StepBits* s, uint64_t code, int32_t bits) {
    ES_ALLABits_Put(&s->ahead, code, bits);
}
inline void ES_ALLABits_PutCode(StepBits* s, ES_ALLACode c) { ES_ALLABits_Put(s, c.code, c.length); }
template <class Sink>
[[gnu::always_inline]] inline void PutLongRunThroughCopy(Sink* sink, int32_t table, int32_t index, int32_t length) {
    Sink copy = *sink;
    ES_SQ21_PutLongRun<Sink>(&copy, table, index, length);
    *sink = copy;
}
// Taken by the run writer's call for these sinks (a better match than its
// own template).
inline void ES_SQ21_PutLongRun(StepBits* s, int32_t table, int32_t index, int32_t length) {
    PutLongRunThroughCopy(s, table, index, length);
}
inline void ES_SQ21_PutLongRun(Gathered* g, int32_t table, int32_t index, int32_t length) {
    PutLongRunThroughCopy(g, table, index, length);
}
// The codes of the short runs most steps write, by symbol table, code index
// and length, each in one word: the codes above bit 5, the bits in bits
// 0-4. Made once through the run writer.
struct GrayShortRuns {
    static constexpr int32_t kLengths = 8;
    uint32_t word[ES_SQ21_RUN_INDICES][kLengths];
    explicit GrayShortRuns(int32_t table) {
        for (int32_t j = 0; j < ES_SQ21_RUN_INDICES; ++j) {
            for (int32_t n = 0; n < kLengths; ++n) {
                Gathered g{0, 0};
                if (n > 0) ES_SQ21_PutRun(&g, table, j, n);
                word[j][n] = static_cast<uint32_t>(g.code) << 5 | static_cast<uint32_t>(g.bits);
            }
        }
    }
    static const GrayShortRuns& Of(int32_t table) {
        static const GrayShortRuns tables[2] = {GrayShortRuns(0), GrayShortRuns(1)};
        return tables[table & 1];
    }
};

// The whole match at q of a reference `off` bytes away whose first k pixels
// match, eight pixels a compare: the sentinel past the row ends it.
[[gnu::noinline]] int32_t GrayLongMatch(const uint8_t* q, int32_t off, int32_t k) {
    for (;; k += 8) {
        const uint64_t d = ES_SQ21_Load64(q + k) ^ ES_SQ21_Load64(q + k + off);
        if (d != 0) return k + static_cast<int32_t>(__builtin_ctzll(d) >> 3);
    }
}

// Gray exact steps from x on, starting before `to` (the row's end at most:
// the block loads stay in the buffer by its margins and slack), every
// reference tried and no near match: which references equal each pixel is
// found 64 pixels at a time, each step's matches (a match goes on while the
// pixels are equal, to the sentinel at the latest) and winner (longest, then
// front-most) are those of the general loop's pixel loop, and so are the
// codes; a stretch of literals goes out at once. The move-to-front list (as
// its order's number) and the bits in locals. The position after the last
// step taken. T: the symbol table (fixed in a row), so its codes' addresses
// are fixed too.
template <int32_t T>
[[gnu::always_inline]] inline int32_t GrayExactStepsBody(ES_SQ21RowState* rs, const uint8_t* row, int32_t x, int32_t to,
                                                         ES_ALLABitSink* s, ES_SQ21PendingRun& p) {
#if defined(__SSE2__)
    // Most bytes one step codes; the bits go out eight bytes a put, which
    // the slack of 16 bytes covers.
    constexpr int32_t kStepBytes = 8;
    if (s->failed) return x;
    const int64_t room = (s->end - s->cur - 16) / kStepBytes;
    if (to - x > room) to = x + static_cast<int32_t>(room);
    if (x >= to) return x;
    int32_t off[ES_SQ21_REFS];
    for (int32_t j = 0; j < ES_SQ21_REFS; ++j) off[j] = rs->refs[j].offset;
    ES_SQ21PackedOrder order(rs->order);
    const ES_SQ21OrderMoves& takes = ES_SQ21OrderMoves::Get();
    const ES_SQ21GrayLiterals& literals = ES_SQ21GrayLiterals::Of(T);
    const GrayShortRuns& shortRuns = GrayShortRuns::Of(T);
    // The bits and the pending run go to the steps below as arguments, never
    // as a lambda's capture: GCC keeps a record whose address a closure
    // holds in memory, a load and store at every use.
    StepBits bits{ES_ALLABits_OpenAhead(s)};
    ES_SQ21PendingRun r{p.I, p.J, p.K, p.balance};
    // The order's row in the move table (its number times the row's
    // bytes): a step's move is one load and a mask from it to the next.
    constexpr uint32_t kRow = sizeof takes.take[0];
    uint32_t row64 = static_cast<uint32_t>(order.state) * kRow;
    // Positions i in the block from x0; below `stop` the block tells a step
    // all it needs and the steps go on.
    GrayBlock b;
    int32_t x0 = x, i = 0, stop = 0;
    auto load = [&]() __attribute__((always_inline)) {
        x0 += i;
        i = 0;
        GrayBlockAt(b, row, x0, to, off);
        stop = to - x0 < GrayBlock::kSteps ? to - x0 : GrayBlock::kSteps;
    };
    load();
    // The match step at i (below `stop`).
    auto match = [&](StepBits& out, ES_SQ21PendingRun& run) __attribute__((always_inline)) {
        // Which references match, and how far, is the data's: a short
        // match's length and winner come from the block without a branch.
        int32_t L = b.length[i];
        int32_t M;
        if (L != 0) {
            uint16_t step;
            std::memcpy(&step, reinterpret_cast<const uint8_t*>(takes.take) + row64 + 2 * b.reach[i], 2);
            M = static_cast<int32_t>(step & 7);
            // The front-most reference moved to the front is no move: the
            // list moves after every match, as the general loop's moves it
            // (its number only: the long matches look up its ranks).
            row64 = step & ~(kRow - 1);
        } else {
            // A key: eight times the match length, and the reference's rank.
            const uint32_t longer = b.reach[i];
            const uint8_t* const rank = order.states.rank[row64 / kRow];
            uint32_t best = 0;
            for (int32_t j = 0; j < ES_SQ21_REFS; ++j) {
                if (!((longer >> j) & 1)) continue;
                const uint32_t len = static_cast<uint32_t>(GrayLongMatch(row + x0 + i, off[j], 5));
                const uint32_t key = len << 3 | rank[j];
                best = best > key ? best : key;
            }
            L = static_cast<int32_t>(best >> 3);
            M = 7 - static_cast<int32_t>(best & 7);
            order.state = static_cast<int32_t>(row64 / kRow);
            order.Move(M);
            row64 = static_cast<uint32_t>(order.state) * kRow;
        }
        ES_SQ21_TakeMatch(&out, T, run, L, M, [](int32_t) {});
        i += L;
    };
    // The literals from i on, up to the next match or `to`, two a put (most
    // stretches are one or two: one put, no test), the first two in one put
    // behind the codes gathered in `g`. How many.
    auto stretch = [&](StepBits& out, ES_SQ21PendingRun& run, Gathered g) __attribute__((always_inline)) {
        const uint64_t has = b.literal >> i;
        const int32_t n = static_cast<int32_t>(__builtin_ctzll(~has));
        const uint8_t* const d = b.diff + i;
        PutLiterals(literals, &g, d, has);
        ES_ALLABits_Put(&out, g.code, g.bits);
        for (int32_t k = 2; k < n; k += 2) PutLiterals(literals, &out, d + k, has >> k);
        i += n;
        run.balance -= n;
        return n;
    };
    // True at the steps' end; else the block holds i on.
    auto end = [&]() __attribute__((always_inline)) {
        if (i < stop) return false;
        if (x0 + i >= to) return true;
        load();
        return false;
    };
    for (;;) {
        // A step with no match of these steps just before it.
        if (end()) break;
        if ((b.literal >> i) & 1) {
            ES_SQ21_EndRunForLiteral(&bits, T, r);
            stretch(bits, r, Gathered{0, 0});
            r.K = 0;
            // A stretch ends at a match, unless at the steps' end or past
            // what the block tells.
            if (i >= stop) continue;
        }
        match(bits, r);
        // After a match with its run pending (not after a run of whole
        // pieces) the front reference differs here, so no match extends
        // the run: the run goes out whatever comes, then the literals up to
        // the next match (most often none) without a test of which comes,
        // the run and the first two in one put; then that match.
        while (r.I > 0) {
            if (end()) goto done;
            Gathered g{0, 0};
            if (r.I < GrayShortRuns::kLengths && static_cast<uint32_t>(r.J) < ES_SQ21_RUN_INDICES) {
                const uint32_t w = shortRuns.word[r.J][r.I];  // ES_SQ21_EndRunForLiteral's codes
                g = {w >> 5, static_cast<int32_t>(w & 31)};
                r.I = 0;
            } else if (r.I < ES_ALLA_SHORT_RUNS) {
                ES_SQ21_EndRunForLiteral(&g, T, r);
            } else {
                ES_SQ21_EndRunForLiteral(&bits, T, r);
            }
            const int32_t n = stretch(bits, r, g);
            r.K = n == 0 ? 1 : 0;  // 1: right after the run
            if (i >= stop) {
                if (end()) goto done;
                if (b.literal & 1) break;  // the stretch went on past what the block told
            }
            match(bits, r);
        }
    }
done:
    x = x0 + i;
    ES_ALLABits_Close(&bits.ahead, s);
    order.state = static_cast<int32_t>(row64 / kRow);
    order.Store(rs->order);
    p.I = r.I, p.J = r.J, p.K = r.K, p.balance = r.balance;
#else
    (void)rs, (void)row, (void)to, (void)s, (void)p;
#endif
    return x;
}

template <int32_t T>
int32_t GrayExactSteps(ES_SQ21RowState* rs, const uint8_t* row, int32_t x, int32_t to, ES_ALLABitSink* s,
                       ES_SQ21PendingRun& p) {
    return GrayExactStepsBody<T>(rs, row, x, to, s, p);
}

#if TAVO_SQ21_BMI2
// The same steps built for BMI2: shifts by a register's count without the
// count register, so fewer moves between the code writes.
template <int32_t T>
[[gnu::target("bmi2")]] int32_t GrayExactStepsBMI2(ES_SQ21RowState* rs, const uint8_t* row, int32_t x, int32_t to,
                                                  ES_ALLABitSink* s, ES_SQ21PendingRun& p) {
    return GrayExactStepsBody<T>(rs, row, x, to, s, p);
}
#endif

// kBMI2: the gray steps' BMI2 build (only where the CPU has it).
template <class P, bool kWordSteps = false, bool kBMI2 = false>
void CodeRow(ES_SQ21RowState* rs, const uint8_t* source) {
    constexpr int32_t B = P::B;
    ES_SQ21RowCoder_LoadRow(rs, source);
    const int32_t w = rs->width;
    uint8_t* const row = rs->row;
    uint8_t* const err = rs->errorRow;
    uint8_t* const end = row + w * B;
    ES_ALLABitSink* const s = &rs->bits;
    const int32_t T = rs->table;
    const int32_t refs = rs->rowCounter == 0 ? rs->firstRowRefs : ES_SQ21_REFS;
    const int32_t dl = rs->diffusion[0] * B, da = rs->diffusion[1] * B;
    const int32_t dar = rs->diffusion[2] * B, da3 = rs->diffusion[3] * B;
    const int32_t sentinelFrom = w - ES_SQ21_MAX_REF_MODE;
    ES_SQ21PendingRun p{rs->runLength, rs->runIndex, rs->runFollows, 0};
    uint32_t lastError = 0;
    SetSentinel<B>(rs, end);
    // Literal stretches need every reference tried and tolerance 0 after a
    // literal (the pending run then is 0); left of the sentinel's reach.
    const bool stretches = refs == ES_SQ21_REFS && rs->toleranceTable[0] == 0;
    int32_t offsets[ES_SQ21_REFS];
    for (int32_t j = 0; j < ES_SQ21_REFS; ++j) offsets[j] = rs->refs[j].offset * B;

    // Gray rows without near matches: most steps from what a block of 64
    // pixels tells.
    uint64_t tolerances = 0;
    for (int32_t i = 0; i < ES_SQ21_TOLERANCES; i += 8) tolerances |= ES_SQ21_Load64(rs->toleranceTable + i);
    const bool lossless = kWordSteps && stretches && tolerances == 0;
    // With tolerance 0 throughout every pixel matches exactly or goes
    // literal: no near match, so no error is written.
    if (tolerances == 0) ES_SQ21RowState_ErrorsUnwritten(rs);

    int32_t x = 0;
    while (x < w) {
        if constexpr (kWordSteps) {
            if (lossless) {
#if TAVO_SQ21_BMI2
                if constexpr (kBMI2) {
                    x = T == 0 ? GrayExactStepsBMI2<0>(rs, row, x, w, s, p)
                               : GrayExactStepsBMI2<1>(rs, row, x, w, s, p);
                } else
#endif
                {
                    x = T == 0 ? GrayExactSteps<0>(rs, row, x, w, s, p) : GrayExactSteps<1>(rs, row, x, w, s, p);
                }
                if (x >= w) break;
            }
        }
        uint8_t* const q = row + x * B;
        uint8_t* const e = err + x * B;
        const int32_t N = p.I < ES_SQ21_TOLERANCES ? rs->toleranceTable[p.I] : 0;
        if (stretches && N == 0 && x < sentinelFrom) {
            const int32_t lits = LiteralStretch<B>(q, offsets, sentinelFrom - x);
            if (lits > 0) {
                ES_SQ21_EndRunForLiteral(s, T, p);
                const ES_ALLACode escape = ES_SQ21_LiteralEscape(T);
                for (uint8_t* p = q; p < q + lits * B; p += B) {
                    // The escape and the coded bytes, two codes a put.
                    ES_SQ21_PutPair(s, escape, ES_SQ21_DiffCode(static_cast<uint8_t>(p[0] - p[-B])));
                    int32_t b = 1;
                    for (; b + 1 <= P::codedHi; b += 2) {
                        ES_SQ21_PutPair(s, ES_SQ21_DiffCode(static_cast<uint8_t>(p[b] - p[b - B])),
                                        ES_SQ21_DiffCode(static_cast<uint8_t>(p[b + 1] - p[b + 1 - B])));
                    }
                    if (b <= P::codedHi) {
                        ES_ALLABits_PutCode(s, ES_SQ21_DiffCode(static_cast<uint8_t>(p[b] - p[b - B])));
                    }
                }
                p.balance -= lits;
                p.K = 0;
                x += lits;
                continue;
            }
        }
        int32_t M = -1;
        int32_t L = 0;
        bool literalOnly = false;
        if (N == 0 || lastError == 0) {
            if (x >= sentinelFrom) SetSentinel<B>(rs, end);
            for (int32_t j = 0; j < refs; ++j) {
                const int32_t off = rs->order[j]->offset * B;
                int32_t n = 0;
                while (Load<B>(q + n * B) == Load<B>(q + n * B + off)) ++n;
                if (n > L) L = n, M = j;
            }
            literalOnly = L == 0 && N == 0;
        }
        bool diffuse = false;
        if (L == 0 && !literalOnly) {
            int32_t best = N + 1;
            for (int32_t j = 0; j < refs; ++j) {
                const uint8_t* r = q + rs->order[j]->offset * B;
                int32_t d = 0;
                for (int32_t b = P::nearLo; b <= P::nearHi; ++b) {
                    const int32_t a = q[b] > r[b] ? q[b] - r[b] : r[b] - q[b];
                    if (a > d) d = a;
                }
                if (d < best) best = d, M = j;
            }
            if (M >= 0) {
                const uint8_t* r = q + rs->order[M]->offset * B;
                for (int32_t b = 0; b < B; ++b) e[b] = 0;
                for (int32_t b = P::nearLo; b <= P::nearHi; ++b) e[b] = ES_SQ21_ErrorByte(q[b], r[b]);
                for (int32_t b = P::replLo; b <= P::replHi; ++b) q[b] = r[b];
                if (Load<B>(q) == Load<B>(r)) {
                    lastError = Load<B>(e);
                    L = 1;
                } else {
                    diffuse = true;  // another tag: the colour stays, the pixel goes literal
                }
            } else {
                diffuse = true;
            }
        }
        if (L > 0) {
            ES_SQ21_TakeMatch(s, T, p, L, M, [rs](int32_t m) { MoveToFront(rs, m); });
            x += L;
            continue;
        }
        if (diffuse) {
            if constexpr (B == 1) {
                const int32_t sum = 4 * static_cast<int8_t>(e[dl]) + 2 * static_cast<int8_t>(e[da]) +
                                    static_cast<int8_t>(e[dar]) + static_cast<int8_t>(e[da3]);
                q[0] = static_cast<uint8_t>(Clamp255(q[0] + sum / 8));
            } else {
                for (int32_t b = P::nearLo; b <= P::nearHi; ++b) {
                    const int32_t a1 = (static_cast<int8_t>(e[dar + b]) + static_cast<int8_t>(e[da3 + b])) >> 1;
                    const int32_t a2 = (a1 + static_cast<int8_t>(e[da + b])) >> 1;
                    const int32_t a3 = (a2 + static_cast<int8_t>(e[dl + b])) >> 1;
                    q[b] = static_cast<uint8_t>(Clamp255(q[b] + a3));
                }
            }
        }
        ES_SQ21_EndRunForLiteral(s, T, p);
        ES_ALLABits_PutCode(s, ES_SQ21_LiteralEscape(T));
        for (int32_t b = 0; b <= P::codedHi; ++b) {
            ES_ALLABits_PutCode(s, ES_SQ21_DiffCode(static_cast<uint8_t>(q[b] - q[b - B])));
        }
        --p.balance;
        p.K = 0;
        ++x;
    }
    end[0] = rs->fill;
    ES_SQ21_EndRowSteps(rs, p);
}

}  // namespace

void ES_SQ21RowCoder_Gray(ES_SQ21RowState* rs, const uint8_t* source) { CodeRow<GrayLayout, true>(rs, source); }
void ES_SQ21RowCoder_GrayBMI2(ES_SQ21RowState* rs, const uint8_t* source) {
#if TAVO_SQ21_BMI2
    CodeRow<GrayLayout, true, true>(rs, source);
#else
    CodeRow<GrayLayout, true>(rs, source);
#endif
}
ES_SQ21RowCoder ES_SQ21RowCoder_GrayForThisCPU() {
#if TAVO_SQ21_BMI2
    __builtin_cpu_init();
    if (__builtin_cpu_supports("bmi2")) return ES_SQ21RowCoder_GrayBMI2;
#endif
    return ES_SQ21RowCoder_Gray;
}
void ES_SQ21RowCoder_GrayPlain(ES_SQ21RowState* rs, const uint8_t* source) { CodeRow<GrayLayout>(rs, source); }
void ES_SQ21RowCoder_CMYK(ES_SQ21RowState* rs, const uint8_t* source) { CodeRow<CMYKLayout>(rs, source); }
void ES_SQ21RowCoder_RGB(ES_SQ21RowState* rs, const uint8_t* source) { CodeRow<RGBLayout>(rs, source); }
void ES_SQ21RowCoder_RGBTag(ES_SQ21RowState* rs, const uint8_t* source) { CodeRow<RGBTagLayout>(rs, source); }
void ES_SQ21RowCoder_TagRGB(ES_SQ21RowState* rs, const uint8_t* source) { CodeRow<TagRGBLayout>(rs, source); }
