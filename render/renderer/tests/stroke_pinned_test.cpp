// The pieces strokes hand to the page manager, pinned value for value and in
// order: faster code in the stroker, the line drawer, the wide segment, the
// four-point polygon or the curve flattener must not move a single bit of a
// span, trapezoid, rectangle or line. Each test folds every call of a few
// hundred seeded shapes (short and long segments, sharp and flat corners,
// every join and cap, conformal and affine transforms, and degenerate input)
// into one digest, taken from the code these fast paths replaced.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "render/imager/IMG_Path.h"
#include "render/renderer/IMG_Bezier.h"
#include "render/renderer/IMG_LineDrawer.h"
#include "render/renderer/IMG_PathBuffer.h"
#include "render/renderer/IMG_Polygon4.h"
#include "render/renderer/IMG_Stroker.h"
#include "render/renderer/IMG_WideSegment.h"
#include "render/renderer/tests/stroke_fixture.h"

namespace {

// FNV-1a over the calls' values, floats by their bits.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    int calls = 0;
    // Bytes are taken low to high by shifting the value, not by reading memory, so the digest does
    // not depend on the host's byte order.
    void word(uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            h ^= (v >> (8 * k)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    // Goes through the bit pattern because a float comparison would miss some changes: 0.0 and
    // -0.0 are equal as values but fold differently.
    void f(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        word(bits);
    }
    void i(int32_t v) { word(static_cast<uint32_t>(v)); }
};

// The callbacks below have no argument that leads to the test's digest, so they reach it through
// this pointer. The Pinned constructor sets it and the destructor clears it, which means only one
// Pinned may be alive at a time.
Digest* digest = nullptr;

// Each callback folds its own number first, 1 to 5, so that a span and a column holding equal
// values still give different digests. It then counts the call and returns 0, which lets the
// drawing go on.
int32_t onSpan(IMG_PMIF, IMG_Span* s) {
    digest->i(1), digest->i(s->row), digest->f(s->x0), digest->f(s->x1);
    return ++digest->calls, 0;
}
int32_t onRect(IMG_PMIF, IMG_Rect* r, uint8_t addX, uint8_t addY) {
    digest->i(2), digest->i(r->firstRow), digest->i(r->lastRow), digest->f(r->x0), digest->f(r->x1);
    digest->i(addX), digest->i(addY);
    return ++digest->calls, 0;
}
int32_t onTrapezoid(IMG_PMIF, IMG_Trapezoid* t) {
    digest->i(3), digest->i(t->firstRow), digest->i(t->lastRow), digest->f(t->xLeft), digest->f(t->xRight);
    digest->f(t->dxLeft), digest->f(t->dxRight);
    return ++digest->calls, 0;
}
int32_t onLine(IMG_PMIF, const IMG_Line* l) {
    digest->i(4), digest->f(l->x0), digest->f(l->y0), digest->f(l->x1), digest->f(l->y1);
    return ++digest->calls, 0;
}
int32_t onColumn(IMG_PMIF, IMG_Column* c) {
    digest->i(5), digest->i(c->column), digest->f(c->y0), digest->f(c->y1);
    return ++digest->calls, 0;
}

// Seeded values from the generator's raw words: the same on every library.
struct Seeded {
    // Must never be zero: shifts and exclusive ors of zero give zero again, and the sequence would
    // stay there.
    uint32_t state;
    explicit Seeded(uint32_t seed) : state(seed) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // The remainder is below 2^24, so its conversion to float is exact, and the fraction runs from
    // 0 to just under 1. Changing the number of draws here would shift every later shape and with
    // it the pinned digests.
    float in(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next() % 1000003) / 1000003.0f; }
    uint32_t pick(uint32_t n) { return next() % n; }
};

// Puts the digesting callbacks in place of the fixture's own drawing entries, so these tests check
// the digest and not the recorder.
struct Pinned : stroketest::Fixture {
    Digest d;
    Pinned() {
        digest = &d;
        IMG_PageManagerInterface* p = pmif();
        p->fillSpan = onSpan;
        p->fillRectangle = onRect;
        p->fillTrapezoid = onTrapezoid;
        p->drawLine = onLine;
        p->fillColumn = onColumn;
    }
    ~Pinned() { digest = nullptr; }
};

// Picks one of six kinds of step with equal chance. The braces matter: initialisers in braces are
// evaluated left to right, so x is drawn before y on every compiler, while function arguments
// would leave that order open.
IMG_Point Step(Seeded& r, IMG_Point from) {
    switch (r.pick(6)) {
        case 0: return {from.x + r.in(-60, 60), from.y + r.in(-60, 60)};  // long
        case 1: return {from.x + r.in(-0.3f, 0.3f), from.y + r.in(-0.3f, 0.3f)};  // tiny
        case 2: return {from.x + r.in(-40, 40), from.y + r.in(-0.02f, 0.02f)};  // nearly flat
        case 3: return {from.x + r.in(-0.02f, 0.02f), from.y + r.in(-40, 40)};  // nearly upright
        // A quarter of these steps return the same point, which gives segments of no length.
        case 4: return r.pick(4) == 0 ? from : IMG_Point{from.x + r.in(-3, 3), from.y + r.in(-3, 3)};
        default: return {from.x + r.in(-12, 12), from.y + r.in(-12, 12)};
    }
}

TEST(PinnedStroke, SolidStrokesHandOnTheSamePieces) {
    const float widths[] = {0.6f, 1.6f, 2.0f, 2.4f, 3.0f, 4.5f, 9.0f};
    const IMG_Matrix ctms[] = {
        {1, 0, 0, 1, 0, 0},             // conformal
        {0.866f, 0.5f, -0.5f, 0.866f, 0, 0},  // conformal, turned
        {1.8f, 0, 0.4f, 1.1f, 0, 0},    // affine
    };
    Pinned f;
    IMG_Path* path = IMG_Path_Create(f.context(), &f.gc);
    ASSERT_NE(path, nullptr);
    Seeded r(20261219);
    int pieces = 0;
    for (int n = 0; n < 900; ++n) {
        f.gc.strokeWidth = widths[r.pick(7)];
        // Two strokes in three keep the identity matrix; the rest share the turned and the affine
        // one evenly.
        f.gc.ctm = ctms[r.pick(3) == 0 ? 1 + r.pick(2) : 0];
        f.gc.joinStyle = r.pick(3);
        f.gc.capStyle = r.pick(3);
        // At a right angle the miter is about 1.41 times the width, so 1.2 turns even that corner
        // into a bevel, while 10 keeps all but very sharp ones.
        f.gc.miterLimit = r.pick(2) == 0 ? 1.2f : 10.0f;
        f.gc.lineMode = r.pick(8) == 0 ? 1 : 0;
        // Room on the stack for the two CreateIn calls, new for each stroke. The stroker is given
        // the drawer, so it is destroyed first at the end of the pass.
        IMG_LineDrawer drawerRoom;
        IMG_Stroker strokerRoom;
        IMG_LineDrawer* drawer = IMG_LineDrawer_CreateIn(&drawerRoom, f.context(), f.pmif(), f.tags, &f.gc);
        ASSERT_NE(drawer, nullptr);
        IMG_Stroker* s = IMG_Stroker_CreateSolidIn(&strokerRoom, f.context(), f.pmif(), &f.gc, path, drawer);
        ASSERT_NE(s, nullptr);
        IMG_PathBuffer* buffer = IMG_PathBuffer_Create(f.context());
        ASSERT_NE(buffer, nullptr);
        for (int sub = 1 + static_cast<int>(r.pick(2)); sub > 0; --sub) {
            IMG_Point at{r.in(100, 300), r.in(100, 300)};
            IMG_PathBuffer_MoveTo(buffer, &at, 1);
            for (int k = 2 + static_cast<int>(r.pick(10)); k > 0; --k) {
                if (r.pick(5) == 0) {
                    // Drawn in a statement of its own because the last control value below steps
                    // from it, and the next piece starts there.
                    const IMG_Point end = Step(r, at);
                    const IMG_Bezier b{at, end, Step(r, at), Step(r, end)};
                    IMG_PathBuffer_BezierTo(buffer, &b, 1);
                    at = end;
                } else {
                    at = Step(r, at);
                    IMG_PathBuffer_LineTo(buffer, &at, 1);
                }
            }
            // The third outcome does neither, so a subpath can also be ended just by the next
            // MoveTo or by the end of the buffer.
            const uint32_t end = r.pick(3);
            if (end == 0) IMG_PathBuffer_Close(buffer);
            else if (end == 1) IMG_PathBuffer_End(buffer);
        }
        const int before = f.d.calls;
        // The result code is folded too, so a stroke that starts or stops failing changes the
        // digest even if its pieces stay the same.
        f.d.i(IMG_Stroker_StrokePath(s, buffer));
        pieces += f.d.calls - before;
        IMG_PathBuffer_Destroy(buffer);
        IMG_Stroker_Destroy(s);
        IMG_LineDrawer_Destroy(drawer);
    }
    IMG_Path_Destroy(path);
    // About 22 pieces a stroke on average. This still catches strokes that draw next to nothing if
    // the digest below is ever taken anew.
    EXPECT_GT(pieces, 20000);
    EXPECT_EQ(f.d.h, 0xd30c5dc5490ed526ull) << std::hex << f.d.h << std::dec << " pieces " << pieces;
}

TEST(PinnedStroke, PolygonsHandOnTheSameBands) {
    Pinned f;
    Seeded r(7);
    // Made with four points, the most the loops use; they then write count, widen and points
    // straight into the same object before each Fill.
    IMG_Polygon4* p = IMG_Polygon4_Create(f.context(), 4, nullptr);
    ASSERT_NE(p, nullptr);
    for (int n = 0; n < 4000; ++n) {
        p->count = 2 + static_cast<int32_t>(r.pick(3));
        p->widen = static_cast<int32_t>(r.pick(2));
        IMG_Point at{r.in(0, 50), r.in(0, 50)};
        for (int32_t k = 0; k < p->count; ++k) {
            // One point in six keeps the y of the point before it, which makes a level edge.
            at = r.pick(6) == 0 ? IMG_Point{at.x + r.in(-5, 5), at.y} : Step(r, at);
            p->points[k] = at;
        }
        // Puts one vertex exactly on a row centre, where rounding decides which band owns the row:
        // a last y of 9.7 gives 9.5.
        if (r.pick(10) == 0) p->points[r.pick(static_cast<uint32_t>(p->count))].y = std::floor(at.y) + 0.5f;
        f.d.i(p->Fill(p, f.pmif()));
    }
    // On a half-pixel grid points share rows, columns and row centres.
    for (int n = 0; n < 3000; ++n) {
        p->count = 3 + static_cast<int32_t>(r.pick(2));
        p->widen = static_cast<int32_t>(r.pick(2));
        // Coordinates run from 0 to 5.5, so few places exist and whole vertices repeat as well.
        for (int32_t k = 0; k < p->count; ++k)
            p->points[k] = {0.5f * static_cast<float>(r.pick(12)), 0.5f * static_cast<float>(r.pick(12))};
        f.d.i(p->Fill(p, f.pmif()));
    }
    p->Destroy(p);
    EXPECT_EQ(f.d.h, 0xa1ded9848d9c404eull) << std::hex << f.d.h;
}

TEST(PinnedStroke, WideSegmentsHandOnTheSameBands) {
    Pinned f;
    Seeded r(11);
    // The values given here do not matter, since each pass overwrites width, widen and both ends
    // before it fills.
    IMG_WideSegment* s = IMG_WideSegment_Create(f.context(), 3, {0, 0}, {0, 0});
    ASSERT_NE(s, nullptr);
    const float widths[] = {0.8f, 1.0f, 1.7f, 3.0f, 3.0f, 5.25f, 12.0f};
    for (int n = 0; n < 4000; ++n) {
        s->width = widths[r.pick(7)];
        s->widen = static_cast<int32_t>(r.pick(2));
        s->p0 = {r.in(0, 80), r.in(0, 80)};
        // Step may return p0 itself, so segments without a direction are pinned too.
        s->p1 = Step(r, s->p0);
        f.d.i(s->Fill(s, f.pmif()));
    }
    s->Destroy(s);
    EXPECT_EQ(f.d.h, 0x4301e7ce93e75490ull) << std::hex << f.d.h;
}

TEST(PinnedStroke, CurvesFlattenToTheSamePoints) {
    Pinned f;
    Seeded r(5);
    IMG_PathBuffer* buffer = IMG_PathBuffer_Create(f.context());
    ASSERT_NE(buffer, nullptr);
    // Sizes from below a pixel to hundreds of pixels, so that curves needing few and many points
    // are both covered.
    const float scales[] = {0.5f, 4, 30, 400};
    for (int n = 0; n < 2000; ++n) {
        const float k = scales[r.pick(4)];
        const IMG_Point a{r.in(0, k), r.in(0, k)};
        const IMG_Bezier b{a, {r.in(0, k), r.in(0, k)}, {r.in(0, k), r.in(0, k)}, {r.in(0, k), r.in(0, k)}};
        // Empties the shared buffer, so each pass folds only its own curve; the rewind after
        // flattening makes the reading start at the first record.
        IMG_PathBuffer_Reset(buffer);
        f.d.i(IMG_Bezier_Flatten(&b, IMG_BEZIER_TOLERANCE, buffer, 0));
        IMG_PathBuffer_Rewind(buffer);
        IMG_Point* pts = nullptr;
        for (IMG_PathRecord* rec = IMG_PathBuffer_Next(buffer, &pts); rec != nullptr;
             rec = IMG_PathBuffer_Next(buffer, &pts)) {
            f.d.i(rec->opcode);
            for (uint32_t q = 0; q < rec->count; ++q) f.d.f(pts[q].x), f.d.f(pts[q].y);
        }
    }
    IMG_PathBuffer_Destroy(buffer);
    EXPECT_EQ(f.d.h, 0xe90ecf66f5eb3f96ull) << std::hex << f.d.h;
}

// The branch-free row clamp and the root without errno against the plain
// forms they stand for, at the edges and on seeded values.
TEST(PinnedStroke, RowsAndRootsMatchTheirPlainForms) {
    const auto plainRow = [](double v) {
        constexpr double limit = 16777216.0;
        // Written as a negated comparison so that NaN, for which every comparison is false, also
        // lands on the lower limit.
        if (!(v > -limit)) v = -limit;
        if (v > limit) v = limit;
        // The clamp has to come first, as converting a double that does not fit an int32_t is
        // undefined. The conversion drops the fraction toward zero, so -1.2 gives -1.
        return static_cast<int32_t>(v);
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // 0.49999997f shows why the sum is done in double: there adding 0.5 stays below 1 and gives
    // row 0, while a float sum would round up to 1 and give row 1.
    std::vector<float> values = {0.0f,        -0.0f,       0.5f,        -0.5f,       -0.49999997f, 0.49999997f,
                                 1.5f,        -1.5f,       2.5f,        -2.5f,       16777216.0f,  -16777216.0f,
                                 16777214.0f, -16777214.0f, 16777218.0f, -16777218.0f, 1e30f,      -1e30f,
                                 inf,         -inf,        nan,         1e-40f,      -1e-40f,      6599.5f};
    Seeded r(3);
    // One value in eight is scaled to as much as 20 million either way, which takes some past the
    // clamp at 16777216.
    for (int n = 0; n < 20000; ++n) values.push_back(r.in(-20000, 20000) * (r.pick(8) == 0 ? 1e3f : 1.0f));
    for (const float v : values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(IMG_RowOf(v), plainRow(static_cast<double>(v) + 0.5));
        EXPECT_EQ(IMG_TruncClamp(static_cast<double>(v) - 0.5), plainRow(static_cast<double>(v) - 0.5));
        const float root = IMG_SqrtF(v), plain = std::sqrt(v);
        // Negative inputs have no real root, and NaN has many bit patterns, so here only being NaN
        // is compared.
        if (std::isnan(plain)) {
            EXPECT_TRUE(std::isnan(root));
        } else {
            // Compares bits, not values, so the root of -0.0 must keep its sign.
            EXPECT_EQ(std::memcmp(&root, &plain, sizeof root), 0);
        }
    }
}

}  // namespace
