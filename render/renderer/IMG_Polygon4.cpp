// Two boundaries walk down the sorted edges; where one ends the next unused
// edge takes its place. A left/right pair is ordered by where the edges lie
// inside their common rows, not by their end points, so a steep and a flat
// edge from one vertex are never crossed.
#include "render/renderer/IMG_Polygon4.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_Page.h"
#include "render/imager/IMG_PageManagerInterface.h"
#include "render/imager/IMG_Path.h"
#include "render/renderer/IMG_WideSegment.h"

namespace {

struct Edge {
    IMG_Point top;
    IMG_Point bottom;
    float slope;  // change of x per row
};

float xAt(const Edge& e, float y) { return e.top.x + (y - e.top.y) * e.slope; }

int32_t lastRowOf(float v) { return IMG_RowOf(v - 1.0f); }

bool before(const Edge& a, const Edge& b) {
    if (a.top.y != b.top.y) return a.top.y < b.top.y;
    if (a.top.x != b.top.x) return a.top.x < b.top.x;
    return a.bottom.x < b.bottom.x;
}

// True when a lies right of b over their common rows.
bool rightOf(const Edge& a, const Edge& b) {
    const float y0 = IMG_MaxF(a.top.y, b.top.y);
    const float y1 = IMG_MinF(a.bottom.y, b.bottom.y);
    const float y = y1 > y0 ? (y0 + y1) / 2 : y0;
    return xAt(a, y) > xAt(b, y);
}

int32_t destroyPolygon(IMG_Polygon4* p) {
    IMG_Memory_Free(p->context->memory, p);
    return 0;
}

int32_t nothing(IMG_Polygon4*) { return 0; }

[[gnu::always_inline]] inline void piece(IMG_Band& out, const Edge& l, const Edge& r, int32_t row, int32_t last,
                                         int32_t widen) {
    if (last < row) {
        out.kind = 0;
        return;
    }
    const float yc = static_cast<float>(row) + 0.5f;
    IMG_Band_Set(&out, row, last, xAt(l, yc), xAt(r, yc), l.slope, r.slope, widen, false);
}

[[gnu::always_inline]] inline int32_t emit(IMG_PageManagerInterface* pmif, const Edge& l, const Edge& r, int32_t row,
                                           int32_t last, int32_t widen) {
    IMG_Band band;
    piece(band, l, r, row, last, widen);
    return IMG_Band_Send(pmif, &band);
}

// The walk below for two or three edges (a triangle or quadrilateral with a
// level edge), unrolled: with three, the pair either ends on one row, and
// the walk stops, or the edge that ends first gives way to the third, which
// the walk then runs to the end; with two there is the one pair.
[[gnu::always_inline]] inline int32_t fewEdges(IMG_PageManagerInterface* pmif, Edge& left, Edge& right,
                                               const Edge& third, int32_t n, int32_t widen) {
    int32_t leftEnd = lastRowOf(left.bottom.y);
    int32_t rightEnd = lastRowOf(right.bottom.y);
    const int32_t rc = emit(pmif, left, right, IMG_RowOf(IMG_MinF(left.top.y, right.top.y)),
                            leftEnd < rightEnd ? leftEnd : rightEnd, widen);
    if (rc != 0 || leftEnd == rightEnd || n == 2) return rc;
    Edge& ending = right.bottom.y <= left.bottom.y ? right : left;
    ending = third;
    leftEnd = lastRowOf(left.bottom.y);
    rightEnd = lastRowOf(right.bottom.y);
    return emit(pmif, left, right, IMG_RowOf(third.top.y), leftEnd < rightEnd ? leftEnd : rightEnd, widen);
}

// A triangle with no level edge, without the sort and the edge records:
// its top vertex v is then the only highest point, the middle one m and
// the lowest b follow. The walk pairs the edges v-m and v-b down to m, then
// b-m takes the place of v-m down to b. Which of the pair is left is found
// as the walk finds it: sorted by where they end (ties in outline order),
// then swapped when the first lies right of the second halfway down to m.
[[gnu::noinline]] int32_t fillTriangle(IMG_PageManagerInterface* pmif, const IMG_Point* q, int32_t widen) {
    const int32_t k = q[0].y < q[1].y && q[0].y < q[2].y ? 0 : (q[1].y < q[2].y ? 1 : 2);
    const IMG_Point v = q[k];
    const IMG_Point prev = q[k == 0 ? 2 : k - 1];
    const IMG_Point next = q[k == 2 ? 0 : k + 1];
    const bool prevFirst = prev.y < next.y;
    const IMG_Point m = prevFirst ? prev : next;
    const IMG_Point b = prevFirst ? next : prev;
    // No row centre (a quarter of the small joins of a curve): as for any
    // polygon below.
    if (IMG_RowOf(v.y) > lastRowOf(b.y)) return 0;
    const Edge toM{v, m, (m.x - v.x) / (m.y - v.y)};
    const Edge toB{v, b, (b.x - v.x) / (b.y - v.y)};
    // Of the two edges from v the outline gives first the one to prev, or
    // at q[0] the one to next.
    const bool mInOutlineFirst = (k == 0) != prevFirst;
    const bool mSortsFirst = m.x < b.x || (m.x == b.x && mInOutlineFirst);
    const float half = (v.y + m.y) / 2;
    const bool firstIsRight =
        mSortsFirst ? xAt(toM, half) > xAt(toB, half) : xAt(toB, half) > xAt(toM, half);
    const bool mIsLeft = mSortsFirst != firstIsRight;
    const int32_t mEnd = lastRowOf(m.y);
    const int32_t bEnd = lastRowOf(b.y);
    IMG_Band upper, lower;
    if (mIsLeft) piece(upper, toM, toB, IMG_RowOf(v.y), mEnd, widen);
    else piece(upper, toB, toM, IMG_RowOf(v.y), mEnd, widen);
    if (mEnd == bEnd) return IMG_Band_Send(pmif, &upper);
    const Edge third{m, b, (b.x - m.x) / (b.y - m.y)};
    if (mIsLeft) piece(lower, third, toB, IMG_RowOf(m.y), bEnd, widen);
    else piece(lower, toB, third, IMG_RowOf(m.y), bEnd, widen);
    const int32_t rc = IMG_Band_Send(pmif, &upper);
    return rc != 0 ? rc : IMG_Band_Send(pmif, &lower);
}

// The general walk, out of line: the tests before it, which end most small
// pieces, then save no registers.
[[gnu::noinline]] int32_t walkEdges(IMG_PageManagerInterface* pmif, const IMG_Point* points, int32_t count,
                                    int32_t widen) {
    Edge edges[4];
    int32_t n = 0;
    for (int32_t k = 0; k < count; ++k) {
        IMG_Point a = points[k];
        IMG_Point b = points[k + 1 < count ? k + 1 : 0];
        if (a.y == b.y) continue;
        if (b.y < a.y) std::swap(a, b);
        edges[n++] = {a, b, (b.x - a.x) / (b.y - a.y)};
    }
    if (n < 2) return 0;
    for (int32_t i = 1; i < n; ++i)
        for (int32_t j = i; j > 0 && before(edges[j], edges[j - 1]); --j) std::swap(edges[j], edges[j - 1]);
    Edge left = edges[0];
    Edge right = edges[1];
    if (rightOf(left, right)) std::swap(left, right);
    if (n < 4) return fewEdges(pmif, left, right, edges[2], n, widen);
    int32_t next = 2;
    int32_t remaining = n - 1;
    int32_t row = IMG_RowOf(IMG_MinF(left.top.y, right.top.y));
    for (;;) {
        const int32_t leftEnd = lastRowOf(left.bottom.y);
        const int32_t rightEnd = lastRowOf(right.bottom.y);
        const int32_t rc = emit(pmif, left, right, row, leftEnd < rightEnd ? leftEnd : rightEnd, widen);
        if (rc != 0) return rc;
        if (leftEnd != rightEnd) {
            if (--remaining < 1 || next >= n) return 0;
            Edge& ending = right.bottom.y <= left.bottom.y ? right : left;
            ending = edges[next++];
            row = IMG_RowOf(ending.top.y);
        } else {
            remaining -= 2;
            if (remaining <= 0 || next + 1 >= n) return 0;
            left = edges[next];
            right = edges[next + 1];
            next += 2;
            if (rightOf(left, right)) std::swap(left, right);
            row = IMG_RowOf(IMG_MinF(left.top.y, right.top.y));
        }
    }
}

int32_t fillWidened(IMG_Polygon4* p, IMG_PageManagerInterface* pmif, int32_t widen) {
    if (p->count < 2 || p->count > 4) return -1;
    const int32_t count = p->count;
    const IMG_Point* q = p->points;
    if (count == 3) {
        // Most pieces (a join): the test of IMG_FinitePoints on three points, with no loop.
        if (!IMG_AllFinite(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y)) return -1;
        if (q[0].y != q[1].y && q[1].y != q[2].y && q[2].y != q[0].y) return fillTriangle(pmif, q, widen);
    } else if (!IMG_FinitePoints(q, static_cast<uint32_t>(count))) {
        return -1;
    }
    float top = q[0].y, bottom = top;
    for (int32_t k = 1; k < count; ++k) {
        top = IMG_MinF(top, q[k].y);
        bottom = IMG_MaxF(bottom, q[k].y);
    }
    // Every band starts at or below the row of the highest point and ends at
    // or above the last row of the lowest: with no row between, none is sent.
    if (IMG_RowOf(top) > lastRowOf(bottom)) return 0;
    return walkEdges(pmif, q, count, widen);
}

int32_t fillPolygon(IMG_Polygon4* p, IMG_PageManagerInterface* pmif) { return fillWidened(p, pmif, p->widen); }

int32_t fillTransformed(IMG_Polygon4* p, IMG_PageManagerInterface* pmif, void*, IMG_GraphicsContext* gc) {
    if (p->count < 0 || p->count > 4) return -1;
    IMG_Matrix_TransformPoints(&gc->ctm, static_cast<uint32_t>(p->count), p->points, p->points);
    return fillPolygon(p, pmif);
}

int32_t polygonToPath(IMG_Polygon4* p, IMG_Path* path, void*, uint8_t transform) {
    if (p->count < 2 || p->count > 4) return -1;
    if (IMG_Path_MoveTo(path, p->points, 1, transform) != 0) return -1;
    if (IMG_Path_LineTo(path, p->points + 1, static_cast<uint32_t>(p->count - 1), transform) != 0) return -1;
    return IMG_Path_Close(path);
}

}  // namespace

int32_t IMG_Polygon4_FillWidened(IMG_Polygon4* p, IMG_PageManagerInterface* pmif, int32_t widen) {
    return fillWidened(p, pmif, widen);
}

void IMG_Polygon4_Init(IMG_Polygon4* p, IMG_Context* context, int32_t count, const IMG_Point* points) {
    std::memset(p, 0, sizeof *p);
    p->Destroy = nothing;
    p->FillTransformed = fillTransformed;
    p->Fill = fillPolygon;
    p->Unused3 = nothing;
    p->AddToPath = polygonToPath;
    p->context = context;
    p->count = count < 0 ? 0 : (count > 4 ? 4 : count);
    if (points != nullptr) std::memcpy(p->points, points, sizeof(IMG_Point) * static_cast<size_t>(p->count));
}

IMG_Polygon4* IMG_Polygon4_Create(IMG_Context* context, int32_t count, const IMG_Point* points) {
    if (context == nullptr) return nullptr;
    auto* p = static_cast<IMG_Polygon4*>(IMG_Memory_Alloc(context->memory, sizeof(IMG_Polygon4)));
    if (p == nullptr) return nullptr;
    IMG_Polygon4_Init(p, context, count, points);
    p->Destroy = destroyPolygon;
    return p;
}
