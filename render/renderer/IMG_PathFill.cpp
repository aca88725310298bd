// Scan conversion by bands: every edge's ends move to pixel-row centres, the
// distinct centres (plus the rows where two edges cross) are the rows, and
// between two consecutive rows the active edges keep their left-to-right
// order, so each boundary pair is one trapezoid. Rows and edges are sorted
// once; crossings are searched band by band among the active edges (the
// pairs that change places), so the cost grows with the bands times the
// active edges, never with every pair of edges in the path.
#include "render/renderer/IMG_PathFill.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>

#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_Page.h"
#include "render/imager/IMG_PageManagerInterface.h"
#include "render/renderer/IMG_PathBuffer.h"
#include "render/renderer/IMG_WideSegment.h"

namespace {

constexpr double kEps = 1.1920928955078125e-7;  // 2^-23
// Rows farther out than this are cut off: far beyond any page, and still
// exactly representable with their half-pixel centres in single precision.
constexpr double kRowLimit = 4194304.0;  // 2^22

struct IMG_Edge {
    double xTop;     // x at yTop; advanced with the scan
    double yTop;     // pixel centre; advanced with the scan
    double xBottom;  // x at yBottom
    double yBottom;  // pixel centre, > yTop
    double dxdy;     // change of x per row
    double xStart;   // xTop and yTop as built: crossings are found from these
    double yStart;
    uint32_t rank;   // place in the table: by start row, then as sorted in the row
    int8_t dir;      // +1 path runs down along the edge, -1 up
    IMG_Edge* next;
};

// Array that starts in its own room of N items (most paths fit, so they
// take nothing from the heap) and grows on the imager heap by doubling. The
// room is left uninitialised: only items below size are ever read.
template <typename T, uint32_t N>
struct HeapArray {
    T* data;
    uint32_t size = 0;
    uint32_t capacity = N;
    T local[N];

    HeapArray() : data(local) {}
    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;

    bool reserve(IMG_MemoryContext* memory, uint32_t want) {
        if (want <= capacity) return true;
        uint64_t grown = capacity < 64 ? 64 : uint64_t(capacity) * 2;
        if (grown < want) grown = want;
        if (grown * sizeof(T) > 0xFFFFFFF0u) return false;
        auto* fresh = static_cast<T*>(IMG_Memory_Alloc(memory, static_cast<uint32_t>(grown * sizeof(T))));
        if (fresh == nullptr) return false;
        if (size > 0) std::memcpy(fresh, data, sizeof(T) * size);
        if (data != local) IMG_Memory_Free(memory, data);
        data = fresh;
        capacity = static_cast<uint32_t>(grown);
        return true;
    }
    bool push(IMG_MemoryContext* memory, const T& v) {
        T* slot = grow(memory);
        if (slot == nullptr) return false;
        *slot = v;
        return true;
    }
    // Room for one more item at the end, left as it is; null when memory is short.
    T* grow(IMG_MemoryContext* memory) {
        if (size == capacity && (size == 0xFFFFFFFFu || !reserve(memory, size + 1))) return nullptr;
        return &data[size++];
    }
    // At the end of the job: the array is not used again.
    void release(IMG_MemoryContext* memory) {
        if (data != local) IMG_Memory_Free(memory, data);
    }
};

// Room in each array before it takes heap memory.
constexpr uint32_t kLocalEdges = 32;

// An active edge's x at two heights, for the crossing search.
struct IMG_EdgeAt {
    double a, b;
    IMG_Edge* e;
};

// Rows are the distinct edge ends and the crossing rows found while
// scanning, kept in a min-heap ahead of the scan. The ends are never stored
// or sorted: the row after the current one is the nearest end of an active
// edge or start of the next edge in table order, or a crossing row. The
// store owns the edges; one array points at them by start row and by their
// order in the row.
struct IMG_EdgeTable {
    HeapArray<double, kLocalEdges> pending;  // min-heap
    HeapArray<IMG_Edge, kLocalEdges> store;  // the edges as built; never moves once the scan starts
    HeapArray<IMG_Edge*, kLocalEdges> edges;
    uint32_t nextEdge = 0;
    HeapArray<IMG_EdgeAt, kLocalEdges> at, scratch;
    HeapArray<IMG_Edge*, kLocalEdges> order, orderScratch;
    double checkedUntil = 0;  // bands above this were searched for crossings
    double lastPending = 0;
    IMG_MemoryContext* memory = nullptr;
    bool mergeOnly = false;  // edges by the merge sort alone (the exhaustive scan)
};

struct DPoint {
    double x, y;
};

struct FillJob {
    IMG_EdgeTable table;
    IMG_Edge* active = nullptr;
    IMG_PageManagerInterface* pmif = nullptr;
    const IMG_GraphicsContext* gc = nullptr;
    bool exhaustive = false;  // bands searched and sorted in full, shortcuts off
    bool keepLevel = false;   // level edges are built: clipDrawing, or the exhaustive scan
    // The active list is known to be as its stable sort would leave it.
    bool activeInOrder = false;
    double lastEndY = HUGE_VAL, lastEndCentre = 0;  // the last edge's end row, by its y
};

bool sameF(const IMG_Point& a, const IMG_Point& b) { return a.x == b.x && a.y == b.y; }
bool nearF(const IMG_Point& a, const IMG_Point& b) {
    return std::fabs(a.x - b.x) < kEps && std::fabs(a.y - b.y) < kEps;
}
bool finiteF(const IMG_Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

IMG_Point mapF(const IMG_Point& p, uint8_t transform, const IMG_Matrix& m) {
    if (!transform) return p;
    return IMG_Point{m.a * p.x + m.c * p.y + m.tx, m.b * p.x + m.d * p.y + m.ty};
}

DPoint mapD(const IMG_Point& p, uint8_t transform, const IMG_Matrix& m) {
    if (!transform) return DPoint{p.x, p.y};
    return DPoint{double(m.a) * p.x + double(m.c) * p.y + m.tx, double(m.b) * p.x + double(m.d) * p.y + m.ty};
}

// Pixel centre nearest to y, in single precision like the stored rows.
// Every y asked for lies inside the row limits (edge ends are cut to them,
// crossings lie between ends), so flooring is a truncation in 32 bits,
// one down when it rounded up.
double centre(double y) {
    const double v = double(static_cast<float>(y)) + 0.5;
    const int32_t t = static_cast<int32_t>(v);
    return static_cast<float>((t > v ? t - 1 : t) + 0.5);
}

// clampRow(floor(v)) in one step: the limits are whole, so cutting
// first and then flooring by truncation gives the same row (NaN included).
int32_t floorRow(double v) {
    if (!(v > -kRowLimit)) return static_cast<int32_t>(-kRowLimit);
    if (v > kRowLimit) return static_cast<int32_t>(kRowLimit);
    const int32_t t = static_cast<int32_t>(v);
    return t > v ? t - 1 : t;
}

int32_t clampRow(double v) {
    if (!(v > -kRowLimit)) return static_cast<int32_t>(-kRowLimit);
    if (v > kRowLimit) return static_cast<int32_t>(kRowLimit);
    return static_cast<int32_t>(v);
}

// A comes after B in a row or the active list.
// The same, of edges a and b lying at xa and xb on the row.
[[gnu::always_inline]] inline bool afterAt(double xa, const IMG_Edge* a, double xb, const IMG_Edge* b) {
    if (std::fabs(xa - xb) < kEps) return a->xBottom > b->xBottom;
    return xa > xb;
}

bool after(const IMG_Edge* a, const IMG_Edge* b) { return afterAt(a->xTop, a, b->xTop, b); }

// Stable merge sort of n items by `before` (true when x must precede y),
// with scratch room for n. Merging never reads outside its runs, whatever
// the comparison answers.
// Passes alternate between the two arrays; one copy at the end at most.
template <typename T, typename Before>
void mergeSort(T* items, T* scratch, uint32_t n, Before before) {
    T* from = items;
    T* to = scratch;
    for (uint32_t width = 1; width < n; width *= 2) {
        for (uint32_t lo = 0; lo < n; lo += 2 * width) {
            const uint32_t mid = lo + width < n ? lo + width : n;
            const uint32_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            uint32_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) to[k++] = before(from[j], from[i]) ? from[j++] : from[i++];
            while (i < mid) to[k++] = from[i++];
            while (j < hi) to[k++] = from[j++];
        }
        T* const sorted = to;
        to = from;
        from = sorted;
    }
    if (from != items) std::memcpy(items, from, sizeof(T) * n);
}

// Stable sort of items that are nearly in order (after(x, y): x must follow
// y): insertion while it moves little, merge sort once it moves more than a
// few times n.
template <typename T, typename After>
void sortNearlySorted(T* items, T* scratch, uint32_t n, After afterFn) {
    uint64_t moves = 8 * uint64_t(n) + 64;
    for (uint32_t k = 1; k < n; ++k) {
        const T x = items[k];
        uint32_t j = k;
        while (j > 0 && afterFn(items[j - 1], x)) {
            items[j] = items[j - 1];
            --j;
            if (--moves == 0) {
                items[j] = x;
                mergeSort(items, scratch, n, [&](const T& p, const T& q) { return afterFn(q, p); });
                return;
            }
        }
        items[j] = x;
    }
}

// --- rows -------------------------------------------------------------------

int32_t IMG_EdgeTable_AddPendingRow(IMG_EdgeTable* t, double y) {
    if (!t->pending.push(t->memory, y)) return -1;
    std::push_heap(t->pending.data, t->pending.data + t->pending.size, std::greater<double>());
    return 0;
}

// The row after y, the current row (every active edge spans it, every edge
// not yet active starts below it): the nearest of the active edges' ends,
// the next edge's start and the first crossing row below y; false at the
// end. Equal to the next of all edge ends and crossing rows, sorted.
[[gnu::always_inline]] inline bool IMG_EdgeTable_RowAfter(FillJob* job, double y, double* out) {
    IMG_EdgeTable* t = &job->table;
    while (t->pending.size > 0 && !(t->pending.data[0] > y)) {
        std::pop_heap(t->pending.data, t->pending.data + t->pending.size, std::greater<double>());
        --t->pending.size;
    }
    bool have = false;
    double best = 0;
    for (const IMG_Edge* e = job->active; e != nullptr; e = e->next)
        if (!have || e->yBottom < best) {
            best = e->yBottom;
            have = true;
        }
    if (t->nextEdge < t->edges.size && (!have || t->edges.data[t->nextEdge]->yTop < best)) {
        best = t->edges.data[t->nextEdge]->yTop;
        have = true;
    }
    if (t->pending.size > 0 && (!have || t->pending.data[0] < best)) {
        best = t->pending.data[0];
        have = true;
    }
    *out = best;
    return have;
}

// (yTop, xTop, xBottom, -rank).
bool strictBefore(const IMG_Edge* x, const IMG_Edge* y) {
    if (x->yTop != y->yTop) return x->yTop < y->yTop;
    if (x->xTop != y->xTop) return x->xTop < y->xTop;
    if (x->xBottom != y->xBottom) return x->xBottom < y->xBottom;
    return x->rank > y->rank;
}

// Points `out` at up to kLocalEdges edges of `store` sorted by
// strictBefore, with scratch room for n. A path's edges come as chains that
// run down or up the page: each chain is a run of the table order, a
// falling one turned round, and the runs are merged pairwise, so a few
// chains cost a few passes, not n * n steps.
void sortByStrictOrder(IMG_Edge* store, IMG_Edge** out, IMG_Edge** scratch, uint32_t n) {
    IMG_Edge** items = out;
    uint32_t bounds[kLocalEdges + 1];
    uint32_t runs = 0;
    for (uint32_t lo = 0; lo < n;) {
        uint32_t hi = lo + 1;
        if (hi < n && strictBefore(&store[hi], &store[lo])) {
            while (hi + 1 < n && strictBefore(&store[hi + 1], &store[hi])) ++hi;
            ++hi;
            for (uint32_t k = lo; k < hi; ++k) items[k] = &store[hi - 1 - (k - lo)];
        } else {
            while (hi < n && strictBefore(&store[hi - 1], &store[hi])) ++hi;
            for (uint32_t k = lo; k < hi; ++k) items[k] = &store[k];
        }
        bounds[runs++] = lo;
        lo = hi;
    }
    bounds[runs] = n;
    while (runs > 1) {
        uint32_t merged = 0;
        for (uint32_t r = 0; r < runs; r += 2) {
            const uint32_t lo = bounds[r], mid = bounds[r + 1], hi = r + 2 <= runs ? bounds[r + 2] : n;
            uint32_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) scratch[k++] = strictBefore(items[j], items[i]) ? items[j++] : items[i++];
            while (i < mid) scratch[k++] = items[i++];
            while (j < hi) scratch[k++] = items[j++];
            bounds[merged++] = lo;
        }
        bounds[merged] = n;
        runs = merged;
        std::swap(items, scratch);
    }
    if (items != out) std::memcpy(out, items, sizeof(IMG_Edge*) * n);
}

// Edges by start row and, inside a row, in the order one by one sorted
// insertion gives (an edge goes before the first one it does not come
// after, so of equal ones the later first).
int32_t IMG_EdgeTable_Sort(IMG_EdgeTable* t) {
    const uint32_t n = t->store.size;
    if (n == 0) return 0;
    // The order array doubles as the sort's scratch: the scan fills it anew.
    // The crossing search's room holds every edge, so any set of active ones.
    if (!t->edges.reserve(t->memory, n) || !t->order.reserve(t->memory, n) || !t->at.reserve(t->memory, n) ||
        !t->scratch.reserve(t->memory, n))
        return -1;
    t->edges.size = n;
    auto before = [](const IMG_Edge* x, const IMG_Edge* y) {
        if (x->yTop != y->yTop) return x->yTop < y->yTop;
        if (after(y, x)) return true;
        return !after(x, y) && x->rank > y->rank;
    };
    // While no two edges of a start row lie closer than kEps without being
    // level with each other, `before` orders by (yTop, xTop, xBottom, -rank),
    // a strict order every sort agrees on (all coordinates are finite, ranks
    // distinct: no two edges are equal in it), so a few edges are sorted by
    // that order itself. The check runs over the result; any such pair fails
    // it (they, or a neighbour between them, sit out of order or too close)
    // and the merge sort by `before` then runs from the table order as
    // before (and always for the exhaustive scan, the check of this
    // shortcut). The check gives out the ranks as it goes; the merge sort
    // needs the table's back.
    IMG_Edge** items = t->edges.data;
    if (n <= kLocalEdges && !t->mergeOnly) {
        sortByStrictOrder(t->store.data, items, t->order.data, n);
        bool strict = true;
        items[0]->rank = 0;
        for (uint32_t k = 1; k < n; ++k) {
            const IMG_Edge* p = items[k - 1];
            IMG_Edge* q = items[k];
            strict &= p->yTop != q->yTop || p->xTop == q->xTop || q->xTop - p->xTop >= kEps;
            q->rank = k;
        }
        if (strict) return 0;
        for (uint32_t k = 0; k < n; ++k) {
            items[k] = &t->store.data[k];
            items[k]->rank = k;
        }
    } else {
        for (uint32_t k = 0; k < n; ++k) items[k] = &t->store.data[k];
    }
    mergeSort(items, t->order.data, n, before);
    for (uint32_t k = 0; k < n; ++k) items[k]->rank = k;
    return 0;
}

void IMG_EdgeTable_Free(FillJob* job) {
    IMG_EdgeTable& t = job->table;
    t.store.release(t.memory);
    t.edges.release(t.memory);
    t.pending.release(t.memory);
    t.at.release(t.memory);
    t.scratch.release(t.memory);
    t.order.release(t.memory);
    t.orderScratch.release(t.memory);
}

// --- edges ------------------------------------------------------------------

[[gnu::always_inline]] inline int32_t IMG_EdgeTable_AddEdge(FillJob* job, DPoint p0, DPoint p1) {
    // A level edge ends on its own row, and such edges only draw with clipDrawing.
    if (p0.y == p1.y && !job->keepLevel) return 0;
    // Cut to the row limit; rows inside it see the same x as before.
    const double lo = -kRowLimit, hi = kRowLimit;
    const DPoint o0 = p0, o1 = p1;
    // Both ends inside the limits (finite points: the tests below all fail).
    if (!(std::fabs(p0.y) <= hi && std::fabs(p1.y) <= hi)) {
        if ((p0.y < lo && p1.y < lo) || (p0.y > hi && p1.y > hi)) return 0;
        for (DPoint* p : {&p0, &p1}) {
            if (p->y < lo || p->y > hi) {
                const double yc = p->y < lo ? lo : hi;
                p->x = o0.x + (yc - o0.y) * (o1.x - o0.x) / (o1.y - o0.y);
                p->y = yc;
            }
        }
    }
    // An edge starts where the one before it ended: its centre is known.
    const double ys0 = p0.y == job->lastEndY ? job->lastEndCentre : centre(p0.y);
    const double ys1 = centre(p1.y);
    job->lastEndY = p1.y;
    job->lastEndCentre = ys1;
    if (std::fabs(ys1 - ys0) < 1) {
        if (!job->gc->clipDrawing) return 0;
        IMG_Rect rect{clampRow(std::floor(std::fmin(p0.y, p1.y) + 0.5)), 0, static_cast<float>(std::fmin(p0.x, p1.x)),
                      static_cast<float>(std::fmax(p0.x, p1.x))};
        rect.lastRow = rect.firstRow;
        return job->pmif->fillRectangle(job->pmif, &rect, 0, 0) != 0 ? -1 : 0;
    }
    IMG_EdgeTable* t = &job->table;
    IMG_Edge* e = t->store.grow(t->memory);  // every field is set below
    if (e == nullptr) return -1;
    e->dxdy = (o1.x - o0.x) / (o1.y - o0.y);
    e->next = nullptr;
    const DPoint& top = p1.y > p0.y ? p0 : p1;
    const DPoint& bottom = p1.y > p0.y ? p1 : p0;
    e->dir = p1.y > p0.y ? 1 : -1;
    e->yTop = p1.y > p0.y ? ys0 : ys1;
    e->yBottom = p1.y > p0.y ? ys1 : ys0;
    e->xTop = top.x + (e->yTop - top.y) * e->dxdy;
    e->xBottom = bottom.x + (e->yBottom - bottom.y) * e->dxdy;
    e->xStart = e->xTop;
    e->yStart = e->yTop;
    e->rank = t->store.size - 1;
    return 0;
}

// Walks the records; every subpath is closed, also one that a following
// start record leaves open.
int32_t IMG_Fill_BuildEdges(FillJob* job, IMG_PathBuffer* buffer, uint8_t transform) {
    const IMG_Matrix& m = job->gc->ctm;
    bool open = false;
    uint32_t segments = 0;
    DPoint cur{0, 0}, start{0, 0};
    auto closeSubpath = [&]() -> int32_t {
        const bool needed = open && segments > 0 && (cur.x != start.x || cur.y != start.y);
        open = false;
        return needed ? IMG_EdgeTable_AddEdge(job, cur, start) : 0;
    };
    IMG_PathBuffer_Rewind(buffer);
    IMG_Point* points;
    while (IMG_PathRecord* rec = IMG_PathBuffer_Next(buffer, &points)) {
        uint32_t first = 0;
        switch (rec->opcode) {
            case IMG_PATH_START:
            case IMG_PATH_CONTINUE:
                if (rec->opcode == IMG_PATH_START || !open) {
                    if (rec->count == 0) continue;
                    if (closeSubpath() != 0) return -1;
                    cur = start = mapD(points[0], transform, m);
                    if (!IMG_AllFinite(cur.x, cur.y)) return -1;
                    open = true;
                    segments = 0;
                    first = 1;
                }
                for (uint32_t i = first; i < rec->count; ++i) {
                    const DPoint p = mapD(points[i], transform, m);
                    if (!IMG_AllFinite(p.x, p.y)) return -1;
                    if (p.x == cur.x && p.y == cur.y) continue;
                    if (IMG_EdgeTable_AddEdge(job, cur, p) != 0) return -1;
                    cur = p;
                    ++segments;
                }
                break;
            case IMG_PATH_END:
            case IMG_PATH_CLOSE:
                if (closeSubpath() != 0) return -1;
                break;
            default: return -1;
        }
    }
    return closeSubpath();
}

// Result only when both segments cross strictly inside their y ranges; on
// the edges as built.
bool IMG_Edge_Crossing(const IMG_Edge* e, const IMG_Edge* f, double* outY) {
    const double eMin = std::fmin(e->xStart, e->xBottom), eMax = std::fmax(e->xStart, e->xBottom);
    if ((f->xStart > eMax && f->xBottom > eMax) || (f->xStart < eMin && f->xBottom < eMin)) return false;
    if ((f->yStart < e->yStart && f->yBottom < e->yStart) || (f->yStart > e->yBottom && f->yBottom > e->yBottom))
        return false;
    const bool eVertical = std::fabs(e->dxdy) < kEps, fVertical = std::fabs(f->dxdy) < kEps;
    double y;
    if (eVertical && fVertical) return false;
    if (eVertical) {
        const double gF = 1 / f->dxdy;
        y = gF * e->xStart + (f->yStart - gF * f->xStart);
    } else if (fVertical) {
        const double gE = 1 / e->dxdy;
        y = gE * f->xStart + (e->yStart - gE * e->xStart);
    } else {
        const double gE = 1 / e->dxdy, gF = 1 / f->dxdy;
        const double hE = e->yStart - gE * e->xStart, hF = f->yStart - gF * f->xStart;
        if (std::fabs(gE - gF) < kEps) return false;
        const double x = (hF - hE) / (gE - gF);
        y = ((gE + gF) * x + hE + hF) / 2;
    }
    if (!(e->yStart < y && y < e->yBottom && f->yStart < y && y < f->yBottom)) return false;
    *outY = y;
    return true;
}

// Crossing row of a pair found swapped in the band from row, as the pairwise
// test of the edge that starts first against the later one gives it.
// The row it adds, if any; e is the edge that comes first in the table.
bool IMG_EdgeTable_CrossingRow(const IMG_EdgeTable* t, const IMG_Edge* e, const IMG_Edge* f, double row, double next,
                               double* out) {
    double at;
    if (!(std::fabs(f->yBottom - f->yStart) > 1) || !IMG_Edge_Crossing(e, f, &at)) return false;
    const double r = centre(at);
    if (!(r > row) || r == next || r == t->lastPending) return false;
    *out = r;
    return true;
}

int32_t IMG_EdgeTable_TestPair(IMG_EdgeTable* t, const IMG_Edge* x, const IMG_Edge* y, double row, double next) {
    const IMG_Edge* e = x->rank < y->rank ? x : y;
    const IMG_Edge* f = x->rank < y->rank ? y : x;
    double r;
    if (!IMG_EdgeTable_CrossingRow(t, e, f, row, next, &r)) return 0;
    t->lastPending = r;
    return IMG_EdgeTable_AddPendingRow(t, r);
}

// The active edges in list order with their x at y0 (a) and y1 (b).
uint32_t IMG_EdgeTable_Positions(FillJob* job, double y0, double y1) {
    uint32_t n = 0;
    for (IMG_Edge* e = job->active; e != nullptr; e = e->next)
        job->table.at.data[n++] = IMG_EdgeAt{e->xTop + (y0 - e->yTop) * e->dxdy, e->xTop + (y1 - e->yTop) * e->dxdy, e};
    return n;
}

// Whether two active edges change places between y0 and y1.
bool IMG_EdgeTable_Reorders(FillJob* job, double y0, double y1) {
    IMG_EdgeTable& t = job->table;
    const uint32_t n = IMG_EdgeTable_Positions(job, y0, y1);
    mergeSort(t.at.data, t.scratch.data, n,
              [](const IMG_EdgeAt& p, const IMG_EdgeAt& q) { return p.a < q.a || (p.a == q.a && p.b < q.b); });
    for (uint32_t k = 1; k < n; ++k)
        if (t.at.data[k].b < t.at.data[k - 1].b) return true;
    return false;
}

// Rows inside (y0, y1] below a change of order in the unit step above them.
int32_t IMG_EdgeTable_Bisect(FillJob* job, double y0, double y1) {
    if (!(y1 - y0 >= 1) || !IMG_EdgeTable_Reorders(job, y0, y1)) return 0;
    if (y1 - y0 < 2) return IMG_EdgeTable_AddPendingRow(&job->table, y1);
    const double mid = y0 + std::floor((y1 - y0) / 2);
    if (IMG_EdgeTable_Bisect(job, y0, mid) != 0) return -1;
    return IMG_EdgeTable_Bisect(job, mid, y1);
}

// Registers the rows where active edges cross inside the band from row to
// next. The pairs that change places are those out of order at the bottom
// when sorted at the top; each is tested like a pair of overlapping edges.
// So many pairs that the rows, not the pairs, are fewer fall back to
// halving the band where the order changes.
// Neighbours that meet at the top (or the bottom) of the band.
bool meetAt(const IMG_EdgeAt& p, const IMG_EdgeAt& q, bool top) {
    return std::fabs(top ? q.a - p.a : q.b - p.b) < kEps;
}

// The test of the usual band below, run along the list before any position
// is stored: true when no neighbours meet and none change places. Every
// active edge has been moved to the band's row (yTop == row), so its x there
// is xTop: the general form adds a zero product, which can change only the
// sign of a zero, and no difference or comparison here sees that.
// Neighbours at a and b (top, bottom), the right one at qa and qb.
[[gnu::always_inline]] inline bool apart(double a, double b, double qa, double qb) {
    return !(std::fabs(qa - a) < kEps || qb < b || std::fabs(qb - b) < kEps);
}

bool IMG_EdgeTable_QuietBand(const FillJob* job, double next) {
    const IMG_Edge* e = job->active;
    double a = e->xTop, b = e->xTop + (next - e->yTop) * e->dxdy;
    for (e = e->next; e != nullptr; e = e->next) {
        const double qa = e->xTop, qb = e->xTop + (next - e->yTop) * e->dxdy;
        if (!apart(a, b, qa, qb)) return false;
        a = qa;
        b = qb;
    }
    return true;
}

// Not called for a band that is quiet (the exhaustive scan does not ask).
int32_t IMG_EdgeTable_SplitAtCrossings(FillJob* job, double row, double next) {
    IMG_EdgeTable& t = job->table;
    const uint32_t n = IMG_EdgeTable_Positions(job, row, next);
    IMG_EdgeAt* items = t.at.data;
    // The usual band: no neighbours meet at either end and none are out of
    // order at the bottom, so the passes below would test no pair at all.
    uint32_t k = 1;
    while (k < n && !meetAt(items[k - 1], items[k], true) && !(items[k].b < items[k - 1].b) &&
           !meetAt(items[k - 1], items[k], false))
        ++k;
    if (k >= n && !job->exhaustive) return 0;
    uint64_t budget = 8 * (uint64_t(n) + uint64_t(next - row)) + 64;
    // Edges that meet at the top or the bottom need not change places; the
    // test may still place their meeting just inside the band.
    auto meeting = [&](bool top) -> int32_t {
        for (uint32_t first = 0, last; first < n; first = last + 1) {
            for (last = first; last + 1 < n && meetAt(items[last], items[last + 1], top);) ++last;
            for (uint32_t p = first; p < last; ++p)
                for (uint32_t q = p + 1; q <= last; ++q) {
                    if (budget-- == 0) return 1;
                    if (IMG_EdgeTable_TestPair(&t, items[p].e, items[q].e, row, next) != 0) return -1;
                }
        }
        return 0;
    };
    int32_t rc = meeting(true);
    if (rc != 0) return rc < 0 ? -1 : IMG_EdgeTable_Bisect(job, row, next);
    // Sorting by the bottom moves each edge past exactly those it crosses.
    for (uint32_t k = 1; k < n; ++k) {
        const IMG_EdgeAt x = items[k];
        uint32_t j = k;
        for (; j > 0 && x.b < items[j - 1].b; --j) {
            if (budget-- == 0) return IMG_EdgeTable_Bisect(job, row, next);
            if (IMG_EdgeTable_TestPair(&t, items[j - 1].e, x.e, row, next) != 0) return -1;
            items[j] = items[j - 1];
        }
        items[j] = x;
    }
    rc = meeting(false);
    return rc == 0 ? 0 : rc < 0 ? -1 : IMG_EdgeTable_Bisect(job, row, next);
}

// Stable sort of the active list; it changes only where edges crossed.
int32_t sortActive(FillJob* job) {
    if (job->activeInOrder && !job->exhaustive) return 0;
    // Most bands end with no crossing: a list where no edge comes after its
    // successor is what the stable sort would return unchanged.
    const IMG_Edge* e0 = job->active;
    while (e0 != nullptr && e0->next != nullptr && !after(e0, e0->next)) e0 = e0->next;
    if ((e0 == nullptr || e0->next == nullptr) && !job->exhaustive) return 0;
    IMG_EdgeTable& t = job->table;
    uint32_t n = 0;
    for (IMG_Edge* e = job->active; e != nullptr; e = e->next) ++n;
    if (!t.order.reserve(t.memory, n) || !t.orderScratch.reserve(t.memory, n)) return -1;
    IMG_Edge** items = t.order.data;
    n = 0;
    for (IMG_Edge* e = job->active; e != nullptr; e = e->next) items[n++] = e;
    sortNearlySorted(items, t.orderScratch.data, n, after);
    IMG_Edge** link = &job->active;
    for (uint32_t k = 0; k < n; ++k) {
        *link = items[k];
        link = &items[k]->next;
    }
    *link = nullptr;
    return 0;
}

// Merges the edges that start at row (in table order from nextEdge) into
// the active list.
int32_t IMG_EdgeTable_MergeActive(FillJob* job, double row) {
    if (sortActive(job) != 0) return -1;
    IMG_EdgeTable& t = job->table;
    if (t.nextEdge >= t.edges.size || t.edges.data[t.nextEdge]->yTop != row) return 0;
    if (!job->exhaustive && (t.nextEdge + 1 == t.edges.size || t.edges.data[t.nextEdge + 1]->yTop != row)) {
        // One edge starts here (most rows): the merge below would put it
        // before the first active edge it does not come after.
        IMG_Edge* e = t.edges.data[t.nextEdge++];
        IMG_Edge** link = &job->active;
        while (*link != nullptr && after(e, *link)) link = &(*link)->next;
        e->next = *link;
        *link = e;
        return 0;
    }
    IMG_Edge* r = nullptr;
    IMG_Edge** rt = &r;
    while (t.nextEdge < t.edges.size && t.edges.data[t.nextEdge]->yTop == row) {
        IMG_Edge* e = t.edges.data[t.nextEdge++];
        e->next = nullptr;
        *rt = e;
        rt = &e->next;
    }
    IMG_Edge* a = job->active;
    IMG_Edge* head = nullptr;
    IMG_Edge** tail = &head;
    while (a != nullptr && r != nullptr) {
        IMG_Edge** from = !after(r, a) ? &r : &a;
        IMG_Edge* e = *from;
        *from = e->next;
        e->next = nullptr;
        *tail = e;
        tail = &e->next;
    }
    *tail = a != nullptr ? a : r;  // the rest of the other list, already linked in order
    job->active = head;
    return 0;
}

void IMG_EdgeTable_Advance(FillJob* job, double y) {
    IMG_Edge** link = &job->active;
    while (*link != nullptr) {
        IMG_Edge* e = *link;
        if (y < e->yBottom) {
            e->xTop += (y - e->yTop) * e->dxdy;
            e->yTop = y;
            link = &e->next;
        } else {
            *link = e->next;  // ended; the table frees it
        }
    }
}

// Rows from floorRow(row) to floorRow(next) - 1, worked out once a band.
// Edges at xl and xr on the first row.
[[gnu::always_inline]] inline IMG_Trapezoid bandOf(int32_t firstRow, int32_t lastRow, double xl, const IMG_Edge* left,
                                                   double xr, const IMG_Edge* right) {
    return IMG_Trapezoid{firstRow, lastRow,
                         static_cast<float>(xl), static_cast<float>(xr),
                         static_cast<float>(left->dxdy), static_cast<float>(right->dxdy)};
}

[[gnu::always_inline]] inline int32_t emitBand(FillJob* job, int32_t firstRow, int32_t lastRow, const IMG_Edge* left,
                                               const IMG_Edge* right) {
    IMG_Trapezoid t = bandOf(firstRow, lastRow, left->xTop, left, right->xTop, right);
    return job->pmif->fillTrapezoid(job->pmif, &t) != 0 ? -1 : 0;
}

// The last row well above the page.
double IMG_LastRowDropped(const IMG_PageManagerInterface* pm) { return -double(pm->originY) - 3; }

// Bands wholly above the page would be dropped by the interface: the scan
// starts at the last row well above it, with the edges that span that row
// moved down to it.
// False when fewer than two distinct edge ends lie at or above it.
bool IMG_EdgeTable_SkipAbove(FillJob* job, double lastDropped, double* outStart) {
    IMG_EdgeTable& t = job->table;
    const double limit = lastDropped + 0.5;
    // Sorted by start row: when the first starts below the limit, every
    // edge end does.
    if (t.edges.size == 0 || !(t.edges.data[0]->yTop <= limit)) return false;
    bool any = false, two = false;
    double start = 0;  // the last edge end at or above limit
    for (uint32_t k = 0; k < t.store.size; ++k)
        for (const double y : {t.store.data[k].yTop, t.store.data[k].yBottom}) {
            if (!(y <= limit)) continue;
            if (!any) {
                start = y;
                any = true;
            } else if (y != start) {
                two = true;
                if (y > start) start = y;
            }
        }
    if (!two) return false;
    *outStart = start;
    IMG_Edge** link = &job->active;
    while (t.nextEdge < t.edges.size && t.edges.data[t.nextEdge]->yTop < start) {
        IMG_Edge* e = t.edges.data[t.nextEdge++];
        if (!(start < e->yBottom)) continue;
        e->xTop += (start - e->yTop) * e->dxdy;
        e->yTop = start;
        *link = e;
        link = &e->next;
    }
    *link = nullptr;
    return true;
}

// --- one outline down and up ----------------------------------------------

// Most small fills (a curved triangle, a wedge, a round dot) are one outline
// that runs down the page on one side and back up on the other: every band
// then holds just those two edges, and the scan below gives what the general
// one gives, from where the two lie on the row, with no sort, row heap or
// active list.
// It sends its bands only once it has met nothing it leaves to the general
// scan (which then runs from the untouched table): two edges of one row
// starting closer than kEps (their order is the sort's), a crossing row
// inside a band, the skip above the page, sides that do not join up. The
// table's points are finite, and so are its edges: no slope of two float
// points (mapped in double) overflows.

// One side of the band: its edge, where the edge lies on the row, and the
// walk along the outline to the side's next edge.
struct IMG_ChainSide {
    const IMG_Edge* e;
    double x;
    int32_t at, step;
    uint32_t left;  // edges of the side still to come
};

// Finds the sides of such an outline: false unless the edges in path order
// turn twice, from down to up and back. The scan checks that each side
// joins up row for row and that the two meet at the top and the bottom.
bool IMG_EdgeTable_Sides(const IMG_EdgeTable& t, IMG_ChainSide* down, IMG_ChainSide* up) {
    const uint32_t n = t.store.size;
    if (n < 2) return false;
    const IMG_Edge* s = t.store.data;
    // Outlines of more turns (a glyph) leave after a few edges, most at once.
    if (n >= 4 && s[0].dir != s[1].dir && s[1].dir != s[2].dir && s[2].dir != s[3].dir) return false;
    uint32_t turns = 0, downFrom = 0, upFrom = 0;
    int8_t dir = s[n - 1].dir;
    for (uint32_t k = 0; k < n; ++k) {
        if (s[k].dir == dir) continue;
        dir = s[k].dir;
        if (++turns > 2) return false;
        (dir > 0 ? downFrom : upFrom) = k;
    }
    if (turns != 2) return false;
    // Path order runs down one side and up the other; the up side is walked back.
    const uint32_t downCount = upFrom > downFrom ? upFrom - downFrom : upFrom + n - downFrom;
    *down = IMG_ChainSide{&s[downFrom], s[downFrom].xTop, int32_t(downFrom), 1, downCount - 1};
    const uint32_t upTop = downFrom == 0 ? n - 1 : downFrom - 1;
    *up = IMG_ChainSide{&s[upTop], s[upTop].xTop, int32_t(upTop), -1, n - downCount - 1};
    return true;
}

// The next edge of a side; false unless it starts on the row (where the
// one before it ended) and there is one.
bool IMG_ChainSide_Step(IMG_ChainSide* side, const IMG_EdgeTable& t, double row) {
    if (side->left == 0) return false;
    int32_t at = side->at + side->step;
    if (at < 0) at += int32_t(t.store.size);
    else if (at >= int32_t(t.store.size)) at -= int32_t(t.store.size);
    side->at = at;
    side->e = &t.store.data[at];
    side->x = side->e->xTop;
    --side->left;
    return side->e->yTop == row;
}

// Two edges starting on one row lie in table order: by where they start,
// unless they start closer than kEps.
bool IMG_ChainSide_Order(IMG_ChainSide** left, IMG_ChainSide** right) {
    if (std::fabs((*left)->x - (*right)->x) < kEps) return false;
    if ((*left)->x > (*right)->x) std::swap(*left, *right);
    return true;
}

// First in the table: the one that starts higher, or (apart by kEps or
// more, as they must be here) further left.
bool IMG_Edge_FirstInTable(const IMG_Edge* x, const IMG_Edge* y) {
    return x->yStart < y->yStart || (x->yStart == y->yStart && x->xStart < y->xStart);
}

// Sets *done when the fill was scanned here, from the sides found. The
// edges' own places are not moved: the sides keep theirs, on the row (every
// active edge's yTop). Out of line: most fills that are not such an outline
// then keep their registers.
[[gnu::noinline]] int32_t IMG_EdgeTable_ScanTwoChains(FillJob* job, IMG_ChainSide* sides, bool* done) {
    IMG_EdgeTable& t = job->table;
    const IMG_PageManagerInterface* pm = job->pmif;
    const bool page = pm->pageWidth > 0 && pm->pageHeight > 0;
    const double stopAt = double(pm->pageHeight) - pm->originY + 1;
    double row = sides[0].e->yTop;
    if (row != sides[1].e->yTop || (page && !(row > IMG_LastRowDropped(pm) + 0.5))) return 0;
    IMG_ChainSide* left = &sides[0];
    IMG_ChainSide* right = &sides[1];
    if (!IMG_ChainSide_Order(&left, &right)) return 0;
    // Every band ends where an edge does: fewer bands than edges.
    IMG_Trapezoid bands[kLocalEdges];
    uint32_t count = 0;
    int32_t rowFloor = floorRow(row);
    for (;;) {
        // Edges not reached are not known to lie below.
        if (page && row >= stopAt) {
            if (left->left != 0 || right->left != 0) return 0;
            break;
        }
        const IMG_Edge* l = left->e;
        const IMG_Edge* r = right->e;
        const double next = l->yBottom < r->yBottom ? l->yBottom : r->yBottom;
        const double lb = left->x + (next - row) * l->dxdy, rb = right->x + (next - row) * r->dxdy;
        const bool quiet = apart(left->x, lb, right->x, rb);
        // A band the general scan searches: every test there is of this
        // pair, and the first row one finds splits the band.
        double split;
        if (!quiet && (IMG_Edge_FirstInTable(l, r) ? IMG_EdgeTable_CrossingRow(&t, l, r, row, next, &split)
                                                   : IMG_EdgeTable_CrossingRow(&t, r, l, row, next, &split)))
            return 0;
        const int32_t nextFloor = floorRow(next);
        bands[count++] = bandOf(rowFloor, nextFloor - 1, left->x, l, right->x, r);
        left->x = lb;
        right->x = rb;
        row = next;
        rowFloor = nextFloor;
        // One edge ends here at least, so the sort of the active list after
        // a searched band has one edge to sort at most.
        if (!(next < l->yBottom) && !(next < r->yBottom)) {
            if (left->left == 0 && right->left == 0) break;  // the bottom, where both sides end
            if (!IMG_ChainSide_Step(left, t, row) || !IMG_ChainSide_Step(right, t, row) ||
                !IMG_ChainSide_Order(&left, &right))
                return 0;
        } else {
            // The new edge goes before the other one unless it comes after it.
            IMG_ChainSide* ending = next < l->yBottom ? right : left;
            IMG_ChainSide* staying = ending == left ? right : left;
            if (!IMG_ChainSide_Step(ending, t, row)) return 0;
            const bool behind = afterAt(ending->x, ending->e, staying->x, staying->e);
            left = behind ? staying : ending;
            right = behind ? ending : staying;
        }
    }
    *done = true;
    for (uint32_t k = 0; k < count; ++k)
        if (job->pmif->fillTrapezoid(job->pmif, &bands[k]) != 0) return -1;
    return 0;
}

int32_t IMG_EdgeTable_Scan(FillJob* job) {
    IMG_EdgeTable& t = job->table;
    t.checkedUntil = -HUGE_VAL;
    // With a page known, bands wholly off it are neither searched nor sent.
    const IMG_PageManagerInterface* pm = job->pmif;
    const bool page = pm->pageWidth > 0 && pm->pageHeight > 0;
    // floor(row) > the last row kept, a whole number: row >= that + 1.
    const double stopAt = double(pm->pageHeight) - pm->originY + 1;
    // The first row is the first edge's start, or where the skip starts.
    double row = 0;
    if (!(page && IMG_EdgeTable_SkipAbove(job, IMG_LastRowDropped(pm), &row))) {
        if (t.edges.size == 0) return 0;
        row = t.edges.data[0]->yTop;
    }
    int32_t rowFloor = floorRow(row);
    // Read once: the slots called in the loop may not be assumed to leave
    // memory alone, so the compiler would read these again every band.
    const bool exhaustive = job->exhaustive;
    const bool evenOdd = job->gc->fillRule == 0;
    for (;;) {
        if (page && row >= stopAt) break;
        if (IMG_EdgeTable_MergeActive(job, row) != 0) return -1;
        double next;
        if (!IMG_EdgeTable_RowAfter(job, row, &next)) break;
        job->activeInOrder = false;
        if (row >= t.checkedUntil && job->active != nullptr) {
            const uint32_t pending = t.pending.size;
            // A quiet band leaves its edges apart and in order at its
            // bottom: the next band's order check would find nothing.
            const bool quiet = !exhaustive && IMG_EdgeTable_QuietBand(job, next);
            if (!quiet && IMG_EdgeTable_SplitAtCrossings(job, row, next) != 0) return -1;
            job->activeInOrder = quiet;
            t.checkedUntil = next;
            // The search only adds rows below this one: none added, none nearer.
            if (t.pending.size != pending || exhaustive) IMG_EdgeTable_RowAfter(job, row, &next);
        }
        const int32_t nextFloor = floorRow(next);
        if (evenOdd) {
            for (const IMG_Edge* e = job->active; e != nullptr && e->next != nullptr; e = e->next->next)
                if (emitBand(job, rowFloor, nextFloor - 1, e, e->next) != 0) return -1;
        } else {
            for (const IMG_Edge* e = job->active; e != nullptr;) {
                int32_t sum = e->dir;
                const IMG_Edge* r = e->next;
                while (r != nullptr && (sum += r->dir) != 0) r = r->next;
                if (r == nullptr) break;
                if (emitBand(job, rowFloor, nextFloor - 1, e, r) != 0) return -1;
                e = r->next;
            }
        }
        IMG_EdgeTable_Advance(job, next);
        row = next;
        rowFloor = nextFloor;
    }
    return 0;
}

int32_t IMG_Fill_EmitRectangle(IMG_PageManagerInterface* pmif, const IMG_GraphicsContext* gc, IMG_Point min,
                               IMG_Point max) {
    IMG_Rect rect{clampRow(std::floor(double(min.y) + 0.5)), clampRow(std::floor(double(max.y) + 0.5)) - 1, min.x,
                  max.x};
    uint8_t addX = 1, addY = 1;
    if (gc->fillMode && (gc->clipDrawing || IMG_GraphicsContext_IsCopy(gc))) {
        const double cx0 = std::floor(double(min.x) + 0.5), cx1 = std::floor(double(max.x) + 0.5);
        if (max.x > min.x && cx0 == cx1) {
            rect.x0 = static_cast<float>(cx0);
            rect.x1 = rect.x0 + 1;
            addX = 0;
        }
        if (max.y > min.y && rect.lastRow < rect.firstRow) {
            rect.lastRow = rect.firstRow;
            addY = 0;
        }
    }
    return pmif->fillRectangle(pmif, &rect, addX, addY) != 0 ? -1 : 0;
}

}  // namespace

int32_t IMG_PathBuffer_IsRectangle(IMG_PathBuffer* buffer, uint8_t transform, const IMG_GraphicsContext* gc,
                                   uint8_t* outYes, IMG_Point* outMin, IMG_Point* outMax) {
    *outYes = 0;
    if (gc->ropCode != 13) return 0;
    const IMG_Matrix& m = gc->ctm;
    IMG_Point min{3.4028235e38f, 3.4028235e38f}, max{-3.4028235e38f, -3.4028235e38f};
    uint32_t total = 0, segments = 0, history = 0;
    bool open = false;
    IMG_Point cur{}, start{}, last{}, h1{}, h2{}, h3{};  // h1 the point before cur
    bool slanted = false;
    auto segment = [&](const IMG_Point& q) {
        if (std::fabs(q.x - cur.x) >= kEps && std::fabs(q.y - cur.y) >= kEps) {
            slanted = true;
            return;
        }
        // Finite points (checked as read); the sign of a zero corner is lost
        // to the origin the interface adds.
        for (const IMG_Point& p : {cur, q}) {
            min.x = IMG_MinF(min.x, p.x);
            min.y = IMG_MinF(min.y, p.y);
            max.x = IMG_MaxF(max.x, p.x);
            max.y = IMG_MaxF(max.y, p.y);
        }
        h3 = h2;
        h2 = h1;
        h1 = cur;
        cur = q;
        ++history;
        ++segments;
    };
    IMG_PathBuffer_Rewind(buffer);
    IMG_Point* points;
    while (IMG_PathRecord* rec = IMG_PathBuffer_Next(buffer, &points)) {
        if (rec->opcode > IMG_PATH_CLOSE) return -1;
        total += rec->count;
        if (total > 5) return 0;
        uint32_t first = 0;
        if (rec->opcode == IMG_PATH_END || rec->opcode == IMG_PATH_CLOSE) {
            if (open && segments > 0 && !sameF(cur, start)) segment(start);
            open = false;
        } else if (rec->count > 0 && (rec->opcode == IMG_PATH_START || !open)) {
            cur = start = last = mapF(points[0], transform, m);
            if (!finiteF(cur)) return -1;
            open = true;
            segments = history = 0;
            first = 1;
        }
        if (rec->opcode <= IMG_PATH_CONTINUE) {
            for (uint32_t i = first; i < rec->count && !slanted; ++i) {
                const IMG_Point q = last = mapF(points[i], transform, m);
                if (!finiteF(q)) return -1;
                if (!sameF(q, cur)) segment(q);
            }
        }
        if (slanted) return 0;
    }
    if (total != 4 && total != 5) return 0;
    if (!(max.x - min.x >= kEps)) return 0;
    if (total == 5 && !nearF(last, start)) return 0;
    if (history < 3 || nearF(cur, h2) || nearF(h1, h3)) return 0;
    if (min.x > max.x) return 0;
    *outYes = 1;
    *outMin = min;
    *outMax = max;
    return 0;
}

namespace {

int32_t fill(uint8_t transform, IMG_PathBuffer* buffer, IMG_Context* context, IMG_PageManagerInterface* pmif,
             IMG_GraphicsContext* gc, bool exhaustive) {
    if (buffer == nullptr || context == nullptr || pmif == nullptr || gc == nullptr) return -1;
    uint8_t isRect = 0;
    IMG_Point min, max;
    // More than five points make no rectangle. Untransformed, and with
    // nothing drawn while the edges are built, the edge walk then refuses
    // what the rectangle test would (a point that is not finite, an unknown
    // record) before anything is sent, so the test is left out.
    const bool many = !exhaustive && transform == 0 && !gc->clipDrawing && IMG_PathBuffer_HoldsMore(buffer, 5);
    if (!many && IMG_PathBuffer_IsRectangle(buffer, transform, gc, &isRect, &min, &max) != 0) return -1;
    if (isRect) return IMG_Fill_EmitRectangle(pmif, gc, min, max);
    FillJob job;  // not job{}: that would clear the arrays' room as well
    job.table.memory = context->memory;
    job.pmif = pmif;
    job.gc = gc;
    job.exhaustive = exhaustive;
    job.keepLevel = gc->clipDrawing || exhaustive;
    job.table.mergeOnly = exhaustive;
    int32_t result = IMG_Fill_BuildEdges(&job, buffer, transform);
    bool done = false;
    IMG_ChainSide sides[2];
    if (result == 0 && !exhaustive && job.table.store.size <= kLocalEdges &&
        IMG_EdgeTable_Sides(job.table, &sides[0], &sides[1]))
        result = IMG_EdgeTable_ScanTwoChains(&job, sides, &done);
    if (result == 0 && !done) result = IMG_EdgeTable_Sort(&job.table);
    if (result == 0 && !done) result = IMG_EdgeTable_Scan(&job);
    IMG_EdgeTable_Free(&job);
    return result;
}

}  // namespace

int32_t IMG_PathBuffer_Fill(uint8_t transform, IMG_PathBuffer* buffer, IMG_Context* context,
                            IMG_PageManagerInterface* pmif, IMG_GraphicsContext* gc) {
    return fill(transform, buffer, context, pmif, gc, false);
}

int32_t IMG_PathBuffer_FillExhaustive(uint8_t transform, IMG_PathBuffer* buffer, IMG_Context* context,
                                      IMG_PageManagerInterface* pmif, IMG_GraphicsContext* gc) {
    return fill(transform, buffer, context, pmif, gc, true);
}
