/*
 * Turns glyph outlines, given as on-curve and control points, into bitmaps or run tables held in
 * one allocated block. A heap record picks the allocator, an engine keeps the crossing pool and
 * row lists reused from glyph to glyph, and a scan keeps the output type, flags and options.
 * PrepareScan must tie a scan to an engine before Scan is called; Scan then configures the engine
 * again and builds the result. Curves are flattened to lines, lines leave sorted crossings in the
 * rows they pass, and a left-to-right sweep of each row turns these into runs. The runs are packed
 * as bits, written as a table, or in grey mode reduced from a raster of twice the size. Scans
 * sharing an engine overwrite its state, so they must not run at the same time.
 */
#include "render/renderer/RND_Outline.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render/imager/IMG_MemoryContext.h"

namespace {

// Glyphs taller or wider than this are not glyphs: the scan refuses them.
constexpr int32_t kMaxRaster = 16384;
// Bounds the recursion of Quad and Cubic: a curve that is still not flat at this depth is drawn as
// lines anyway.
constexpr int32_t kMaxDepth = 18;  // curve subdivision levels

// The changes that take effect at one column of one row, summed from left to right by FinishRows.
// Edges meeting at the same column share a record, so x rises strictly along a row's list.
struct Crossing {
    // Runs from 0 to the raster width inclusive; kMaxRaster keeps that within 16 bits.
    int16_t x;
    // Change of the winding sum, positive for edges of rising y, scaled by the engine's weight at
    // the time.
    int16_t up;
    // Change in the number of edges passing over the columns from here on between two row centres:
    // +1 at the left end of such a span, -1 just past its right end. Stays zero unless dropout is
    // on.
    int16_t down;
    // How many edges cross the row's centre line here. Its parity drives the even-odd rule, and
    // two or more in one record mark a stem too thin to cover a pixel centre.
    uint16_t real;
    int32_t next;  // index of the next record of the row, -1 at the end
};

struct Vec {
    float x, y;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec Mid(Vec a, Vec b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

enum ScannerKind { kPlain, kDropout, kHollow, kEmbolden, kEmboldenNegative };

}  // namespace

// Scratch state for one scan at a time. Pool and row heads survive between glyphs and only grow,
// while the rest is set again by Configure, Build or the walk.
struct RND_OutlineEngine {
    RND_OutlineHeap* heap;
    int32_t scanner;  // ScannerKind
    bool evenOdd;
    bool dropout;
    int32_t greyScale;  // 2: scanned at twice the resolution for four grey levels, else 1
    float originX, originY;
    int32_t width, height;
    // Crossings: one pool, rows linked through indices so the pool can move.
    Crossing* pool;
    // Counted in records, not bytes.
    int32_t poolCapacity;
    int32_t poolUsed;
    // Index of each row's first crossing in the pool, -1 for an empty row.
    int32_t* rowHead;
    int32_t rowCapacity;
    // Set when the pool cannot grow. Record and DrawLine then do nothing, Walk stops at the next
    // contour, and Build drops the glyph.
    bool failed;
    // Scanner state.
    Vec current;
    Vec start;
    // Winding a rising edge adds in DrawLine; the effect code switches it between outlineWeight
    // and penWeight within one segment.
    int16_t weight;
    // Effect state.
    Vec effectStart;
    // End of the last segment with the shift already added, unlike effectStart.
    Vec previous;
    // Moves an effect outline by half the added amount, so that what the pen adds at the low side
    // stays inside the raster.
    Vec shift;
    // Half axes of the elliptical pen that is drawn along the outline.
    Vec radius;
    // Zero when only the pen stroke is wanted and the filled outline is left out.
    int16_t outlineWeight;
    int16_t penWeight;
};

// The heap record itself comes from the context whatever useMalloc says later, which is why
// DestroyHeap gives it back there directly.
RND_OutlineHeap* RND_Outline_CreateHeap(IMG_MemoryContext* context) {
    if (context == nullptr) return nullptr;
    auto* heap = static_cast<RND_OutlineHeap*>(IMG_Memory_Alloc(context, sizeof(RND_OutlineHeap)));
    if (heap == nullptr) return nullptr;
    heap->useMalloc = 0;
    heap->context = context;
    return heap;
}

// Releases the heap record alone. Lists, scans and outlines keep a pointer to it and read it when
// they are freed, so they must go first.
void RND_Outline_DestroyHeap(RND_OutlineHeap* heap) {
    if (heap != nullptr) IMG_Memory_Free(heap->context, heap);
}

// A null heap gives null, so the constructors built on this fail cleanly without a test of their
// own.
void* RND_Outline_Alloc(RND_OutlineHeap* heap, uint32_t bytes) {
    if (heap == nullptr) return nullptr;
    return heap->useMalloc != 0 ? std::malloc(bytes) : IMG_Memory_Alloc(heap->context, bytes);
}

// Chooses the allocator by the present value of useMalloc, so that field must not change while
// blocks of this heap are alive.
void RND_Outline_Free(RND_OutlineHeap* heap, void* block) {
    if (heap == nullptr || block == nullptr) return;
    if (heap->useMalloc != 0)
        std::free(block);
    else
        IMG_Memory_Free(heap->context, block);
}

RND_Outline* RND_Outline_Create(RND_OutlineHeap* heap) {
    auto* outline = static_cast<RND_Outline*>(RND_Outline_Alloc(heap, sizeof(RND_Outline)));
    if (outline == nullptr) return nullptr;
    auto* engine = static_cast<RND_OutlineEngine*>(RND_Outline_Alloc(heap, sizeof(RND_OutlineEngine)));
    if (engine == nullptr) {
        RND_Outline_Free(heap, outline);
        return nullptr;
    }
    // Zeroed pointers and capacities make the first Build allocate the pool and row heads, and let
    // Destroy run on an engine that never scanned.
    std::memset(engine, 0, sizeof *engine);
    engine->heap = heap;
    outline->heap = heap;
    outline->engine = engine;
    return outline;
}

void RND_Outline_Destroy(RND_Outline* outline) {
    if (outline == nullptr) return;
    RND_OutlineEngine* e = outline->engine;
    if (e != nullptr) {
        RND_Outline_Free(e->heap, e->pool);
        RND_Outline_Free(e->heap, e->rowHead);
        RND_Outline_Free(e->heap, e);
    }
    // The outline goes last because its engine pointer is needed to reach the other blocks.
    RND_Outline_Free(outline->heap, outline);
}

RND_OutlinePoints* RND_Outline_NewPoints(RND_OutlineHeap* heap, int32_t capacity) {
    if (capacity < 0 || capacity > (1 << 24)) return nullptr;
    auto* list = static_cast<RND_OutlinePoints*>(RND_Outline_Alloc(heap, sizeof(RND_OutlinePoints)));
    if (list == nullptr) return nullptr;
    std::memset(list, 0, sizeof *list);
    list->heap = heap;
    list->capacity = capacity;
    // An empty list still gets room for one point, so no request for zero bytes is made.
    const uint32_t bytes = static_cast<uint32_t>(sizeof(RND_OutlinePoint)) * static_cast<uint32_t>(capacity > 0 ? capacity : 1);
    list->points = static_cast<RND_OutlinePoint*>(RND_Outline_Alloc(heap, bytes));
    if (list->points == nullptr) {
        list->error = RND_OUTLINE_POINTS_ERROR;
        RND_Outline_Free(heap, list);
        return nullptr;
    }
    std::memset(list->points, 0, bytes);
    return list;
}

void RND_Outline_FreePoints(RND_OutlinePoints* list) {
    if (list == nullptr) return;
    RND_Outline_Free(list->heap, list->points);
    RND_Outline_Free(list->heap, list);
}

// Copies the point in. A full list drops it and records the error in the list, as nothing is
// returned; the capacity never grows.
void RND_Outline_AddPoint(RND_OutlinePoints* list, const RND_OutlinePoint* point) {
    if (list == nullptr || point == nullptr) return;
    if (list->count >= list->capacity) {
        list->error = RND_OUTLINE_POINTS_ERROR;
        return;
    }
    list->points[list->count++] = *point;
    list->cursor = list->count;
}

// Types 0 to 4 are accepted here, but Scan refuses 0. Types 1 and 2 give bitmaps, 3 and 4 run
// tables. The engine stays null until PrepareScan.
RND_OutlineScan* RND_Outline_NewScan(RND_OutlineHeap* heap, int32_t type, int32_t resolutionX, int32_t resolutionY) {
    if (type < 0 || type > 4) return nullptr;
    auto* scan = static_cast<RND_OutlineScan*>(RND_Outline_Alloc(heap, sizeof(RND_OutlineScan)));
    if (scan == nullptr) return nullptr;
    std::memset(scan, 0, sizeof *scan);
    scan->heap = heap;
    scan->type = type;
    scan->resolutionX = resolutionX;
    scan->resolutionY = resolutionY;
    return scan;
}

void RND_Outline_FreeScan(RND_OutlineScan* scan) {
    if (scan != nullptr) RND_Outline_Free(scan->heap, scan);
}

// Only stored here; Scan turns it into an embolden amount from the resolution, or replaces it with
// 1 for the pen effect.
void RND_Outline_SetScanOption(RND_OutlineScan* scan, int16_t value) {
    if (scan != nullptr) scan->option = value;
}

namespace {

// Derives the engine's scanner, fill rule and effect amounts from the scan's flags and options. It
// overwrites what an earlier scan left in the engine, so it has to run before each Build. Non-zero
// means the combination is refused.
int32_t Configure(RND_OutlineScan* scan) {
    RND_OutlineEngine* e = scan->engine;
    const uint32_t f = scan->flags;
    e->greyScale = (f & 0xE00) != 0 ? 2 : 1;
    const RND_OutlineOptions& o = scan->options;
    int32_t ax = o.emboldenX, ay = o.emboldenY;
    // The larger of the two amounts decides whether there is an effect at all, so an amount along
    // one axis is enough.
    int16_t a = static_cast<int16_t>(std::abs(ax) >= std::abs(ay) ? ax : ay);
    bool pen = false;
    if (a == 0) {
        a = static_cast<int16_t>(std::abs(o.penX) >= std::abs(o.penY) ? o.penX : o.penY);
        pen = a != 0;
        ax = o.penX, ay = o.penY;
    }
    e->weight = 1;
    if (a == 0) {
        e->dropout = (f & 2) != 0;
        e->scanner = e->dropout ? kDropout : kPlain;
        e->evenOdd = (f & 0x30) == 0x20;
        return 0;
    }
    e->dropout = false;
    // The strokes of an effect overlap each other and the outline, so they need the non-zero rule;
    // under even-odd, overlaps would turn into holes.
    e->evenOdd = false;
    const uint32_t effect = f & 0xC0;
    if (effect == 0x80 && pen) {
        e->scanner = kHollow;
        e->outlineWeight = 0;
        e->penWeight = 1;
    } else if (effect == 0xC0 && !pen) {
        if (ax < 0 && ay < 0) return RND_OUTLINE_UNSCANNABLE;  // a thinning scan is not settled
        e->scanner = kEmbolden;
        // Pen strokes add windings of size 1, so a weight of 10 keeps the inside filled where a
        // few strokes wind the other way: 10 - 3 = 7 is still non-zero.
        e->outlineWeight = 10;
        e->penWeight = 1;
    } else {
        e->scanner = kPlain;
        return 0;
    }
    // Amounts as unsigned 32-bit values, halves in double precision.
    const double hx = static_cast<uint32_t>(ax) / 2.0, hy = static_cast<uint32_t>(ay) / 2.0;
    e->shift = {static_cast<float>(hx), static_cast<float>(hy)};
    e->radius = e->shift;
    return 0;
}

// Makes room for need records, growing by at least seven per row so that Record seldom
// reallocates. The old pool is released only after its records are copied, and on failure it stays
// as it was. Pointers into the pool do not survive this call; indices do.
bool EnsurePool(RND_OutlineEngine* e, int32_t need) {
    if (need <= e->poolCapacity) return true;
    int32_t capacity = e->poolCapacity + 7 * (e->height > 0 ? e->height : 1);
    if (capacity < need) capacity = need;
    if (static_cast<int64_t>(capacity) * sizeof(Crossing) > (int64_t{1} << 30)) return false;
    auto* pool = static_cast<Crossing*>(RND_Outline_Alloc(e->heap, static_cast<uint32_t>(capacity * sizeof(Crossing))));
    if (pool == nullptr) return false;
    if (e->poolUsed > 0) std::memcpy(pool, e->pool, static_cast<size_t>(e->poolUsed) * sizeof(Crossing));
    RND_Outline_Free(e->heap, e->pool);
    e->pool = pool;
    e->poolCapacity = capacity;
    return true;
}

// Adds a record to row r, merged with one of equal x, the row kept sorted.
void Record(RND_OutlineEngine* e, int32_t r, int32_t x, int32_t up, int32_t down, int32_t real) {
    if (e->failed || r < 0 || r >= e->height || x > e->width) return;
    // An edge left of the raster still counts for the pixels to its right, so it is moved to
    // column 0. One beyond the right edge affects no pixel and was dropped above.
    if (x < 0) x = 0;
    int32_t before = -1;  // the record in front, -1 for the row head
    int32_t i = e->rowHead[r];
    while (i >= 0 && e->pool[i].x < x) before = i, i = e->pool[i].next;
    if (i >= 0 && e->pool[i].x == x) {
        Crossing& c = e->pool[i];
        c.up = static_cast<int16_t>(c.up + up);
        c.down = static_cast<int16_t>(c.down + down);
        c.real = static_cast<uint16_t>(c.real + real);
        return;
    }
    if (!EnsurePool(e, e->poolUsed + 1)) {
        e->failed = true;
        return;
    }
    const int32_t index = e->poolUsed++;
    // The new record's next is the first one with a larger x, or -1, which keeps the row sorted
    // without a later sort.
    e->pool[index] = Crossing{static_cast<int16_t>(x), static_cast<int16_t>(up), static_cast<int16_t>(down),
                              static_cast<uint16_t>(real), i};
    if (before < 0)
        e->rowHead[r] = index;
    else
        e->pool[before].next = index;
}

// Gives the first row whose centre is at or above y, for y not negative: 1.2 gives 1 and 3.6 gives
// 4, so a line between them crosses the centres of rows 1, 2 and 3.
int32_t RowOf(float y) { return static_cast<int32_t>(y + 0.5f); }
// First column whose centre is at or right of x: 2.3 gives 2, 2.6 gives 3.
int32_t ColOf(double x) { return static_cast<int32_t>(std::floor(x + 0.5)); }

// Records one end of a horizontal span lying between the centres of lowerRow - 1 and lowerRow,
// charged to the former. Spans above the last row are charged to that row, and those before row 0
// are dropped.
void Stub(RND_OutlineEngine* e, int32_t lowerRow, int32_t x, int32_t value) {
    int32_t r = lowerRow - 1;
    if (r < 0) return;
    if (r >= e->height) r = e->height - 1;
    Record(e, r, x, 0, value, 0);
}

// The primitive that records crossings from the current point to q.
void DrawLine(RND_OutlineEngine* e, Vec q) {
    Vec p = e->current;
    // Moved on before the failure test, so the current point is right on each way out.
    e->current = q;
    if (e->failed) return;
    const int32_t up = (q.y > p.y ? 1 : -1) * e->weight;
    Vec top = p, bottom = q;
    if (top.y > bottom.y) std::swap(top, bottom);
    const int32_t r0 = RowOf(top.y), r1 = RowOf(bottom.y);  // rows r0 .. r1 - 1
    const double slope = bottom.y != top.y ? static_cast<double>(bottom.x - top.x) / (bottom.y - top.y) : 0;
    auto colAt = [&](int32_t r) { return ColOf(top.x + (r + 0.5 - top.y) * slope); };
    if (!e->dropout) {
        for (int32_t r = r0 < 0 ? 0 : r0; r < r1 && r < e->height; ++r) Record(e, r, colAt(r), up, 0, 1);
        return;
    }
    const int32_t c0 = ColOf(top.x), c1 = ColOf(bottom.x);
    // Sign of the down change at the top end; the other end gets the opposite. Whichever way the
    // line leans, the left end therefore gets +1 and the right end -1.
    const int32_t h = c0 < c1 ? 1 : -1;
    if (c0 == c1) {
        for (int32_t r = r0 < 0 ? 0 : r0; r < r1 && r < e->height; ++r) Record(e, r, colAt(r), up, 0, 1);
        return;
    }
    // No row centre is crossed, so only the span is kept. A bar from y 2.6 to 3.3 has both edges
    // here with r0 = 3; each adds 1 to row 2, and the sum of 2 fills the bar there.
    if (r0 >= r1) {
        Stub(e, r0, c0, h);
        Stub(e, r0, c1, -h);
        return;
    }
    // Columns covered between the line's end and the first row centre belong to the row before.
    const int32_t cf = colAt(r0);
    if (cf != c0) {
        Stub(e, r0, c0, h);
        Stub(e, r0, cf, -h);
    }
    const int32_t last = r1 - 1;
    // Moving at most one column's width per row, the line needs no spans between its rows, only at
    // its ends.
    if (std::fabs(slope) <= 1) {
        for (int32_t r = r0; r <= last; ++r) Record(e, r, colAt(r), up, 0, 1);
        const int32_t cl = colAt(last);
        if (cl != c1) {
            Stub(e, last + 1, cl, h);
            Stub(e, last + 1, c1, -h);
        }
    } else {
        // Each row opens a span at its own crossing and the next row's crossing closes it. From
        // (0,0) to (8,2) the crossings are at columns 2 and 6, so row 0 covers columns 2 to 5 and
        // row 1 columns 6 and 7.
        for (int32_t r = r0; r <= last; ++r) {
            const int32_t c = colAt(r);
            Record(e, r, c, up, h, 1);
            if (r > r0) Stub(e, r, c, -h);
        }
        Record(e, last, c1, 0, -h, 0);
    }
}

float Dist2(Vec a, Vec b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Halves the curve until its midpoint lies less than one unit from the control point, then draws
// two lines. From (0,0) by (2,2) to (4,0) the midpoint is (2,1), at distance 1, so it splits once
// more. The start is always e->current, which the first half leaves at m for the second.
void Quad(RND_OutlineEngine* e, Vec k, Vec end, int32_t depth = 0) {
    const Vec m1 = Mid(e->current, k), m2 = Mid(k, end), m = Mid(m1, m2);
    if (Dist2(k, m) < 1 || depth >= kMaxDepth) {
        DrawLine(e, m);
        DrawLine(e, end);
        return;
    }
    Quad(e, m1, m, depth + 1);
    Quad(e, m2, end, depth + 1);
}

// As Quad, but flatness is the distance between the curve's midpoint and the middle of its two
// controls.
void Cubic(RND_OutlineEngine* e, Vec k1, Vec k2, Vec end, int32_t depth = 0) {
    const Vec m01 = Mid(e->current, k1), m12 = Mid(k1, k2), m23 = Mid(k2, end);
    const Vec m012 = Mid(m01, m12), m123 = Mid(m12, m23), m = Mid(m012, m123);
    if (Dist2(m12, m) < 1 || depth >= kMaxDepth) {
        DrawLine(e, m);
        DrawLine(e, end);
        return;
    }
    Cubic(e, m01, m012, m, depth + 1);
    Cubic(e, m123, m23, end, depth + 1);
}

bool Effect(const RND_OutlineEngine* e) { return e->scanner == kHollow || e->scanner == kEmbolden; }

// Offset from a segment to the edge of the pen, at right angles to it when both radii are equal:
// direction (4,0) with radius 1 gives (0,-1). A segment of no length gives zero, which LineTo
// takes as nothing to stroke.
Vec PenNormal(const RND_OutlineEngine* e, Vec d) {
    const float l = std::sqrt(d.x * d.x + d.y * d.y);
    if (l == 0) return {0, 0};
    return {d.y * e->radius.x / l, -d.x * e->radius.y / l};
}

// Half an ellipse around c from the current point to end, round the back.
void HalfEllipse(RND_OutlineEngine* e, Vec c, Vec end, Vec forward) {
    const float rx = e->radius.x, ry = e->radius.y;
    if (rx != 0 && ry != 0) {
        // Dividing by the radii turns the ellipse into a circle, so the angle fits the cosine and
        // sine used below.
        const float a0 = std::atan2((e->current.y - c.y) / ry, (e->current.x - c.x) / rx);
        // About one unit of arc per line: a radius of 4 gives steps of 0.25 and 12 points before
        // the end.
        const float step = 1.0f / (std::fabs(rx) > std::fabs(ry) ? std::fabs(rx) : std::fabs(ry));
        // Sweep the way whose middle lies behind the segment's direction.
        const float mid = a0 + 1.5707964f;
        const float sign = (std::cos(mid) * rx * forward.x + std::sin(mid) * ry * forward.y) <= 0 ? 1.0f : -1.0f;
        for (float a = step; a < 3.1415927f; a += step)
            DrawLine(e, {c.x + std::cos(a0 + sign * a) * rx, c.y + std::sin(a0 + sign * a) * ry});
    }
    // Ends on the exact point given, so rounding in the angles cannot leave the shape open.
    DrawLine(e, end);
}

// Offset of a control point k that lies between a and b, along the line halving the angle there,
// on the same side as PenNormal. With a = (-4,0), k = (0,0), b = (4,0) and radius 1 it gives
// (0,-1). Zero tells the caller that no usable offset exists.
Vec Mitre(const RND_OutlineEngine* e, Vec a, Vec k, Vec b) {
    const Vec u = a - k, v = b - k;
    const float lu = std::sqrt(u.x * u.x + u.y * u.y), lv = std::sqrt(v.x * v.x + v.y * v.y);
    if (lu == 0 || lv == 0) return {0, 0};
    // Rounding can push the quotient just past 1, where acos would give NaN.
    float first = std::acos(std::fmax(-1.0f, std::fmin(1.0f, u.x / lu)));
    if (u.y < 0) first = -first;
    float second = std::acos(std::fmax(-1.0f, std::fmin(1.0f, v.x / lv)));
    if (v.y < 0) second = -second;
    if (second < first) second += 6.2831855f;
    const float h = (second - first) / 2;
    // Near a fold the sine goes towards zero and the offset would shoot far outside the raster.
    if (h < 0.15707964f || h > 2.984513f) return {0, 0};
    const float s = e->radius.x / std::sin(h);
    return {std::cos(first + h) * s, std::sin(first + h) * s};
}

void MoveTo(RND_OutlineEngine* e, Vec m) {
    if (Effect(e)) {
        // Kept without the shift, because Close passes it through LineTo, which adds the shift
        // itself.
        e->effectStart = m;
        e->previous = m + e->shift;
        e->current = e->previous;
        return;
    }
    e->current = e->start = m;
}

void LineTo(RND_OutlineEngine* e, Vec q) {
    if (!Effect(e)) {
        DrawLine(e, q);
        return;
    }
    const Vec p = e->previous, q2 = q + e->shift;
    // Updated before the early return below, so the next segment starts at the right point even
    // when this one gets no stroke.
    e->previous = q2;
    if (e->outlineWeight != 0) {
        e->weight = e->outlineWeight;
        e->current = p;
        DrawLine(e, q2);
    }
    e->weight = e->penWeight;
    const Vec n = PenNormal(e, q2 - p);
    if (n.x == 0 && n.y == 0) return;
    // Draws a closed shape: along one side, across the end, back along the other side and round
    // the start. The far end needs no round cap, since the next segment brings one at its own
    // start.
    e->current = p + n;
    DrawLine(e, q2 + n);
    DrawLine(e, q2 - n);
    DrawLine(e, p - n);
    HalfEllipse(e, p, p + n, q2 - p);
}

void QuadTo(RND_OutlineEngine* e, Vec k, Vec end) {
    if (!Effect(e)) {
        Quad(e, k, end);
        return;
    }
    const Vec p = e->previous, k2 = k + e->shift, e2 = end + e->shift;
    e->previous = e2;
    if (e->outlineWeight != 0) {
        e->weight = e->outlineWeight;
        e->current = p;
        Quad(e, k2, e2);
    }
    e->weight = e->penWeight;
    // Both sides of the stroke are curves through shifted control points. Without an offset for
    // the control point the stroke is left out, while the outline above is already drawn.
    const Vec m = Mitre(e, p, k2, e2);
    if (m.x == 0 && m.y == 0) return;
    const Vec u1 = PenNormal(e, k2 - p), u2 = PenNormal(e, e2 - k2);
    e->current = p + u1;
    Quad(e, k2 + m, e2 + u2);
    DrawLine(e, e2 - u2);
    Quad(e, k2 - m, p - u1);
    HalfEllipse(e, p, p + u1, k2 - p);
}

void CubicTo(RND_OutlineEngine* e, Vec k1, Vec k2, Vec end) {
    if (!Effect(e)) {
        Cubic(e, k1, k2, end);
        return;
    }
    const Vec p = e->previous, a = k1 + e->shift, b = k2 + e->shift, e2 = end + e->shift;
    e->previous = e2;
    if (e->outlineWeight != 0) {
        e->weight = e->outlineWeight;
        e->current = p;
        Cubic(e, a, b, e2);
    }
    e->weight = e->penWeight;
    const Vec m1 = Mitre(e, p, a, b), m2 = Mitre(e, a, b, e2);
    if ((m1.x == 0 && m1.y == 0) || (m2.x == 0 && m2.y == 0)) return;
    const Vec u1 = PenNormal(e, a - p), u2 = PenNormal(e, e2 - b);
    e->current = p + u1;
    Cubic(e, a + m1, b + m2, e2 + u2);
    DrawLine(e, e2 - u2);
    // The way back runs from the end to the start, so the two controls change places.
    Cubic(e, b - m2, a - m1, p - u1);
    HalfEllipse(e, p, p + u1, a - p);
}

void Close(RND_OutlineEngine* e) {
    if (Effect(e))
        LineTo(e, e->effectStart);
    else
        DrawLine(e, e->start);
}

// Walks the contours: on-curve points end segments, one or two pending
// controls make quadratic or cubic curves.
void Walk(RND_OutlineEngine* e, const Vec* pts, const uint8_t* flag, int32_t n) {
    int32_t first = 0;
    while (first < n && !e->failed) {
        int32_t end = first + 1;
        while (end < n && (flag[end] & 0x10) == 0) ++end;
        bool last = false;
        for (int32_t k = first; k < end; ++k) last = last || (flag[k] & 0x20) != 0;
        const int32_t count = end - first;
        if (count >= 3) {
            const Vec* c = pts + first;
            const uint8_t* f = flag + first;
            auto on = [&](int32_t k) { return (f[k] & 1) != 0; };
            Vec startPoint;
            int32_t from = 1, to = count;  // points after the start
            if (on(0)) {
                startPoint = c[0];
            } else if (on(count - 1)) {
                startPoint = c[count - 1];
                from = 0;
                to = count - 1;
            } else {
                // With neither end on the curve, the contour starts halfway between its first and
                // last controls, and both remain to be walked.
                startPoint = Mid(c[0], c[count - 1]);
                from = 0;
            }
            MoveTo(e, startPoint);
            Vec pending[2];
            int32_t pendingCount = 0;
            auto end1 = [&](Vec q) {
                if (pendingCount == 0)
                    LineTo(e, q);
                else if (pendingCount == 1)
                    QuadTo(e, pending[0], q);
                else
                    CubicTo(e, pending[0], pending[1], q);
                pendingCount = 0;
            };
            for (int32_t k = from; k < to; ++k) {
                if (on(k)) {
                    end1(c[k]);
                } else {
                    // There is room for two controls; a third in a row starts the collection anew,
                    // so the index stays within the array.
                    if (pendingCount == 2) pendingCount = 0;
                    pending[pendingCount++] = c[k];
                }
            }
            // Controls left over after the last on-curve point bend back to the start.
            if (pendingCount > 0) end1(startPoint);
            // When the contour has already returned to its start, this line has no length and adds
            // no crossings.
            Close(e);
        }
        if (last) break;
        first = end;
    }
}

// Sweeps the sorted crossings of each row into runs of filled columns, both ends included. The
// table gets one count per row, then the runs as pairs in row order. Rows and pool are emptied on
// the way, ready for the next glyph.
void FinishRows(RND_OutlineEngine* e, int16_t* table, int32_t* runTotal) {
    int32_t at = e->height;  // counts first, then the runs
    int32_t total = 0;
    for (int32_t r = 0; r < e->height; ++r) {
        int32_t w = 0, h = 0, real = 0, count = 0;
        bool inside = false;
        int32_t runStart = 0;
        auto state = [&]() {
            // Dropout also fills where two or more edges pass over the column in the same gap
            // between row centres, as a thin horizontal stroke does.
            bool fill = e->evenOdd ? (real & 1) != 0 : w != 0;
            return fill || (e->dropout && h >= 2);
        };
        auto emit = [&](int32_t a, int32_t b) {
            // A run opening at x equal to the width has no pixel in the raster and is dropped
            // here.
            if (b < a) return;
            table[at++] = static_cast<int16_t>(a);
            table[at++] = static_cast<int16_t>(b);
            ++count;
        };
        for (int32_t i = e->rowHead[r]; i >= 0; i = e->pool[i].next) {
            const Crossing& c = e->pool[i];
            const bool before = inside;
            w += c.up, h += c.down, real += c.real;
            const bool after = state();
            if (!before && after) runStart = c.x;
            if (before && !after) emit(runStart, c.x - 1);
            // Two edges in one column with nothing filled on either side are a stem lying between
            // two pixel centres; it gets one pixel. At the right border that pixel is pulled back
            // inside the raster.
            if (!before && !after && e->dropout && c.real >= 2) {
                const int32_t x = c.x == e->width ? c.x - 1 : c.x;
                emit(x, x);
            }
            inside = after;
        }
        if (inside) emit(runStart, e->width - 1);
        table[r] = static_cast<int16_t>(count);
        total += count;
        e->rowHead[r] = -1;
    }
    e->poolUsed = 0;
    *runTotal = total;
}

// Grey mode: the runs of the doubled raster (table: a count per sub-row,
// then the runs) to one level byte per pixel, cols x rows. A pixel's
// sub-row value is 5 with both sub-columns covered, 3 the left only, 2 the
// right only; the two sub-rows' sum maps to a level, a sum of 5 being
// settled by the sub-rows next to it.
void GreyLevels(const int16_t* table, int32_t rows, int32_t cols, uint8_t* sub, uint8_t* levels) {
    std::memset(sub, 0, static_cast<size_t>(2 * rows) * cols);
    const int16_t* run = table + 2 * rows;
    for (int32_t r = 0; r < 2 * rows; ++r) {
        uint8_t* line = sub + static_cast<ptrdiff_t>(r) * cols;
        for (int32_t i = 0; i < table[r]; ++i, run += 2) {
            // Columns 3 to 6 add 2 to pixel 1, 3 + 2 to pixel 2 and 3 to pixel 3.
            for (int32_t c = run[0]; c <= run[1]; ++c) line[c / 2] = static_cast<uint8_t>(line[c / 2] + (c % 2 == 0 ? 3 : 2));
        }
    }
    auto at = [&](int32_t subRow, int32_t x) -> int32_t {
        return subRow < 0 || subRow >= 2 * rows ? 0 : sub[static_cast<ptrdiff_t>(subRow) * cols + x];
    };
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < cols; ++x) {
            const int32_t upper = at(2 * y, x), lower = at(2 * y + 1, x);
            int32_t level = 0;
            switch (upper + lower) {
                case 2: case 3: case 4: case 6: level = 85; break;
                case 7: case 8: level = 170; break;
                case 10: level = 255; break;
                case 5: {
                    const int32_t aboveUpper = at(2 * y - 2, x), aboveLower = at(2 * y - 1, x);
                    const int32_t belowUpper = at(2 * y + 2, x), belowLower = at(2 * y + 3, x);
                    // A stroke one sub-row thick has nothing above or below it and gets the full
                    // level, so it does not fade.
                    if (aboveLower == 0 && belowUpper == 0) {
                        level = 255;
                    } else if (upper + aboveLower == 10) {
                        // A stroke of two sub-rows split between two pixels gives each of them
                        // 170; if it goes on for a third sub-row, this pixel is only the border of
                        // a thicker shape and gets 85.
                        level = aboveUpper == 5 ? 85 : 170;
                    } else {
                        level = lower + belowUpper == 10 && belowLower != 5 ? 170 : 85;
                    }
                    break;
                }
                default: break;
            }
            levels[static_cast<ptrdiff_t>(y) * cols + x] = static_cast<uint8_t>(level);
        }
    }
}

// Runs of equal non-zero level in one row of levels: (level, first, last)
// written as 6 bytes each at out when out is not null; the count.
int32_t GreyRuns(const uint8_t* row, int32_t cols, uint8_t* out) {
    int32_t n = 0;
    for (int32_t x = 0; x < cols;) {
        int32_t end = x;
        while (end + 1 < cols && row[end + 1] == row[x]) ++end;
        if (row[x] != 0) {
            if (out != nullptr) {
                uint8_t* r = out + 6 * n;
                r[0] = row[x];
                r[1] = 0;
                const uint16_t a = static_cast<uint16_t>(x), b = static_cast<uint16_t>(end);
                std::memcpy(r + 2, &a, 2);
                std::memcpy(r + 4, &b, 2);
            }
            ++n;
        }
        x = end + 1;
    }
    return n;
}

void Put16(uint8_t* at, int32_t v) {
    const uint16_t u = static_cast<uint16_t>(v);
    std::memcpy(at, &u, 2);
}

// Checks the glyph, records its crossings, sweeps them and writes the result block. glyph->result
// is cleared first, so a failure leaves it null. On success the block comes from scan->heap and
// has to go back to that heap.
int32_t Build(RND_OutlineScan* scan, RND_OutlineGlyph* glyph, RND_OutlinePoints* list) {
    RND_OutlineEngine* e = scan->engine;
    const bool bitmap = scan->type == 1 || scan->type == 2;
    glyph->owner = 0;
    glyph->result = nullptr;
    glyph->resultSize = 0;
    glyph->rows = glyph->cols = 0;
    // Copies the glyph record into the block's start, leaving out its bytes 8 to 15.
    auto header = [&](uint8_t* block) {
        std::memset(block, 0, RND_OUTLINE_RESULT_HEADER);
        const auto* g = reinterpret_cast<const uint8_t*>(glyph);
        std::memcpy(block, g, 8);
        std::memcpy(block + 8, g + 16, 88);
    };
    const int32_t n = list->count;
    // A glyph without points, such as a space, succeeds with a header and no raster.
    if (n == 0) {
        auto* block = static_cast<uint8_t*>(RND_Outline_Alloc(scan->heap, RND_OUTLINE_RESULT_HEADER));
        if (block == nullptr) return RND_OUTLINE_NO_MEMORY;
        header(block);
        if (bitmap) block[RND_OUTLINE_BITMAP_FORMAT] = static_cast<uint8_t>(e->greyScale == 2 ? 8 : 1), block[102] = 1;
        glyph->result = block;
        glyph->owner = 2;
        glyph->resultSize = RND_OUTLINE_RESULT_HEADER;
        return 0;
    }
    // Glyph data are outside input: coordinates must be finite and the raster sane.
    for (int32_t k = 0; k < n; ++k)
        if (!std::isfinite(list->points[k].x) || !std::isfinite(list->points[k].y)) return RND_OUTLINE_UNSCANNABLE;
    for (double v : glyph->box)
        if (!std::isfinite(v) || std::fabs(v) > 1e6) return RND_OUTLINE_UNSCANNABLE;
    // The raster starts at the whole unit at or below the box and has a margin at the far side:
    // 0.3 to 9.6 gives floor 0 and ceil(11.6) = 12, a width of 12.
    const double ox = std::floor(glyph->box[0]), oy = std::floor(glyph->box[1]);
    int64_t width = static_cast<int64_t>(std::ceil(glyph->box[2] + 2)) - static_cast<int64_t>(ox);
    int64_t height = static_cast<int64_t>(std::ceil(glyph->box[3] + 2)) - static_cast<int64_t>(oy);
    if (Effect(e)) {
        if (e->shift.x > 0 || e->shift.y > 0) width += static_cast<int64_t>(e->shift.x * 2), height += static_cast<int64_t>(e->shift.y * 2);
    }
    const int32_t g = e->greyScale;
    // Keeps columns and run ends within the 16 bits of Crossing and the table; in grey mode the
    // doubled size has to fit.
    if (width <= 0 || height <= 0 || width * g > kMaxRaster || height * g > kMaxRaster) return RND_OUTLINE_UNSCANNABLE;
    e->originX = static_cast<float>(ox);
    e->originY = static_cast<float>(oy);
    // Grey mode scans the doubled raster; the result has the pixel size.
    e->width = static_cast<int32_t>(width) * g;
    e->height = static_cast<int32_t>(height) * g;
    e->failed = false;
    e->poolUsed = 0;
    if (e->rowCapacity < e->height) {
        auto* heads = static_cast<int32_t*>(RND_Outline_Alloc(e->heap, static_cast<uint32_t>((e->height + 10) * 4)));
        if (heads == nullptr) return RND_OUTLINE_UNSCANNABLE;
        RND_Outline_Free(e->heap, e->rowHead);
        e->rowHead = heads;
        e->rowCapacity = e->height + 10;
    }
    for (int32_t r = 0; r < e->height; ++r) e->rowHead[r] = -1;
    if (!EnsurePool(e, 15 * e->height + 150)) return RND_OUTLINE_UNSCANNABLE;
    // One block for both arrays, the points first because they need the stricter alignment and the
    // flag bytes behind them.
    auto* pts = static_cast<Vec*>(RND_Outline_Alloc(scan->heap, static_cast<uint32_t>(n * (sizeof(Vec) + 1))));
    if (pts == nullptr) return RND_OUTLINE_NO_MEMORY;
    auto* flags = reinterpret_cast<uint8_t*>(pts + n);
    for (int32_t k = 0; k < n; ++k) {
        const RND_OutlinePoint& p = list->points[k];
        pts[k] = {(p.x - e->originX) * static_cast<float>(g), (p.y - e->originY) * static_cast<float>(g)};
        flags[k] = static_cast<uint8_t>((p.onCurve != 0 ? 1 : 0) |
                                        (k == 0 || p.contour != list->points[k - 1].contour ? 0x10 : 0));
    }
    flags[n - 1] |= 0x20;
    Walk(e, pts, flags, n);
    RND_Outline_Free(scan->heap, pts);
    // Empties the rows and the pool, so no crossings of a refused glyph stay in the engine.
    auto fail = [&](int32_t code) {
        for (int32_t r = 0; r < e->height; ++r) e->rowHead[r] = -1;
        e->poolUsed = 0;
        return code;
    };
    if (e->failed) return fail(RND_OUTLINE_UNSCANNABLE);
    // A crossing ends at most one run and a row's end may close one more. Ten rows with 40
    // crossings therefore need at most 10 + 2 * (40 + 10) = 110 entries, and FinishRows can write
    // without checks.
    const int64_t tableEntries = e->height + 2 * (static_cast<int64_t>(e->poolUsed) + e->height);
    if (tableEntries * 2 > (int64_t{1} << 30)) return fail(RND_OUTLINE_UNSCANNABLE);
    auto* table = static_cast<int16_t*>(RND_Outline_Alloc(e->heap, static_cast<uint32_t>(tableEntries * 2)));
    if (table == nullptr) return fail(RND_OUTLINE_UNSCANNABLE);
    int32_t runs = 0;
    FinishRows(e, table, &runs);
    const int32_t rows = e->height / g, cols = e->width / g;
    uint8_t* levels = nullptr;
    if (g == 2) {
        // Sub-row values, then the levels, in one block.
        const size_t pixels = static_cast<size_t>(rows) * cols;
        levels = static_cast<uint8_t*>(RND_Outline_Alloc(e->heap, static_cast<uint32_t>(3 * pixels)));
        if (levels == nullptr) {
            RND_Outline_Free(e->heap, table);
            return RND_OUTLINE_NO_MEMORY;
        }
        GreyLevels(table, rows, cols, levels + pixels, levels);
        // The runs of the doubled raster are no longer wanted; the count now covers runs of equal
        // level.
        runs = 0;
        for (int32_t r = 0; r < rows; ++r) runs += GreyRuns(levels + static_cast<ptrdiff_t>(r) * cols, cols, nullptr);
    }
    uint32_t size;
    uint32_t alloc;
    const int32_t bpr = g == 2 ? cols : (cols + 7) / 8;
    const int32_t runBytes = g == 2 ? 6 : 4;
    if (bitmap) {
        size = static_cast<uint32_t>(rows * bpr + 111);
        alloc = static_cast<uint32_t>(RND_OUTLINE_BITS + rows * bpr);
    } else {
        size = static_cast<uint32_t>(110 + 2 * rows + runBytes * runs);
        alloc = static_cast<uint32_t>(RND_OUTLINE_ROW_COUNTS + 2 * rows + runBytes * runs);
    }
    // header clears the whole header area, so a small result must still have that much room.
    if (alloc < RND_OUTLINE_RESULT_HEADER) alloc = RND_OUTLINE_RESULT_HEADER;
    auto* block = static_cast<uint8_t*>(RND_Outline_Alloc(scan->heap, alloc));
    if (block == nullptr) {
        RND_Outline_Free(e->heap, levels);
        RND_Outline_Free(e->heap, table);
        return RND_OUTLINE_NO_MEMORY;
    }
    std::memset(block, 0, alloc);
    // Has to come before the writes below, as it clears the start of the block. The glyph's own
    // rows and cols are still zero here, so the dimensions are written separately.
    header(block);
    Put16(block + RND_OUTLINE_ROWS, rows);
    Put16(block + RND_OUTLINE_COLS, cols);
    const int16_t* run = table + e->height;
    if (g == 2 && bitmap) {
        Put16(block + RND_OUTLINE_BYTES_PER_ROW, bpr);
        block[102] = 1;
        block[RND_OUTLINE_BITMAP_FORMAT] = 8;
        std::memcpy(block + RND_OUTLINE_BITS, levels, static_cast<size_t>(rows) * cols);
    } else if (g == 2) {
        block[RND_OUTLINE_RUN_FORMAT] = 8;
        Put16(block + RND_OUTLINE_PADDED_ROWS, rows);
        Put16(block + RND_OUTLINE_RUN_COUNT, runs);
        uint8_t* out = block + RND_OUTLINE_ROW_COUNTS + 2 * rows;
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t n = GreyRuns(levels + static_cast<ptrdiff_t>(r) * cols, cols, out);
            Put16(block + RND_OUTLINE_ROW_COUNTS + 2 * r, n);
            out += 6 * n;
        }
    } else if (bitmap) {
        Put16(block + RND_OUTLINE_BYTES_PER_ROW, bpr);
        block[102] = 1;
        block[RND_OUTLINE_BITMAP_FORMAT] = 1;
        for (int32_t r = 0; r < rows; ++r) {
            uint8_t* row = block + RND_OUTLINE_BITS + static_cast<ptrdiff_t>(r) * bpr;
            for (int32_t i = 0; i < table[r]; ++i, run += 2) {
                const int32_t a = run[0], b = run[1];
                // Sets all bits from a to the end of its byte, fills the bytes up to b, then flips
                // off the bits after b. Run 3 to 9 gives 0x1F, then 0xFF ^ 0x3F = 0xC0. This
                // relies on runs coming from left to right, with nothing yet set beyond b.
                row[a / 8] |= static_cast<uint8_t>(0xFF >> (a % 8));
                for (int32_t k = a / 8 + 1; k <= b / 8; ++k) row[k] = 0xFF;
                row[b / 8] ^= static_cast<uint8_t>(0xFF >> (b % 8 + 1));
            }
        }
    } else {
        block[RND_OUTLINE_RUN_FORMAT] = 1;
        Put16(block + RND_OUTLINE_PADDED_ROWS, rows);
        Put16(block + RND_OUTLINE_RUN_COUNT, runs);
        for (int32_t r = 0; r < rows; ++r) Put16(block + RND_OUTLINE_ROW_COUNTS + 2 * r, table[r]);
        uint8_t* out = block + RND_OUTLINE_ROW_COUNTS + 2 * rows;
        for (int32_t i = 0; i < 2 * runs; ++i) Put16(out + 2 * i, run[i]);
    }
    RND_Outline_Free(e->heap, levels);
    RND_Outline_Free(e->heap, table);
    // The glyph is filled in only now, when nothing can fail any more.
    glyph->cols = static_cast<uint16_t>(cols);
    glyph->rows = static_cast<uint16_t>(rows);
    glyph->owner = 2;
    glyph->resultSize = size;
    glyph->result = block;
    return 0;
}

}  // namespace

// Ties the scan to an engine and checks flags and options early. Options are copied only when
// their effect matches the effect bits of flags; otherwise they stay zero. Scan needs this call
// first, or it reports that there is no engine.
int32_t RND_Outline_PrepareScan(RND_OutlineScan* scan, uint32_t flags, RND_OutlineEngine* engine,
                                const RND_OutlineOptions* options) {
    if (scan == nullptr) return RND_OUTLINE_NO_ENGINE;
    if (engine == nullptr) return scan->lastResult = RND_OUTLINE_NO_ENGINE;
    scan->engine = engine;
    scan->flags = flags;
    std::memset(&scan->options, 0, sizeof scan->options);
    if (options != nullptr) {
        if (options->effect == 1 && (flags & 0xC0) == 0xC0) {
            scan->options = *options;
            scan->options.emboldenX = scan->options.emboldenY = 0;
        } else if (options->effect == 2 && (flags & 0xC0) == 0x80) {
            scan->options = *options;
            scan->options.penX = scan->options.penY = 0;
        }
    }
    return scan->lastResult = Configure(scan) != 0 ? RND_OUTLINE_UNSCANNABLE : 0;
}

int32_t RND_Outline_Scan(RND_OutlineScan* scan, RND_OutlineGlyph* glyph, RND_OutlinePoints* points) {
    if (scan == nullptr || scan->engine == nullptr) return RND_OUTLINE_NO_ENGINE;
    if (points == nullptr) return scan->lastResult = RND_OUTLINE_NO_POINTS;
    if (glyph == nullptr || scan->type == 0) return scan->lastResult = RND_OUTLINE_UNSCANNABLE;
    const uint32_t effect = scan->flags & 0xC0;
    if (effect == 0xC0) {
        // The product is cut towards zero: resolution 300 with option 10 gives 5, and Configure
        // makes half of it, 2.5, the shift and the pen radius.
        scan->options.emboldenX = static_cast<int32_t>(scan->resolutionX * scan->option / 600.0);
        scan->options.emboldenY = static_cast<int32_t>(scan->resolutionY * scan->option / 600.0);
        scan->options.effect = 1;
    } else if (effect == 0x80) {
        scan->option = 1;
        scan->options.penX = scan->options.penY = 1;
        scan->options.effect = 2;
    }
    // Repeated after PrepareScan because the amounts were just set and another scan may have
    // configured the same engine since.
    if (Configure(scan) != 0) return scan->lastResult = RND_OUTLINE_UNSCANNABLE;
    return scan->lastResult = Build(scan, glyph, points);
}
