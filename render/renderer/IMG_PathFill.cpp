// Scan conversion by bands: every edge's ends move to pixel-row centres, the
// distinct centres (plus the rows where two edges cross) become rows of a
// sorted list, and between two consecutive rows the active edges keep their
// left-to-right order, so each boundary pair is one trapezoid. Rows hold the
// edges that start at them until the scan merges them into the active list.
#include "render/renderer/IMG_PathFill.h"

#include <cmath>
#include <initializer_list>

#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_Page.h"
#include "render/imager/IMG_PageManagerInterface.h"
#include "render/renderer/IMG_PathBuffer.h"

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
    int8_t dir;      // +1 path runs down along the edge, -1 up
    IMG_Edge* next;
};

struct IMG_EdgeRow {
    double y;            // k + 0.5
    IMG_Edge* edges;     // edges with yTop == y, sorted
    IMG_Edge* lastEdge;
    IMG_EdgeRow* next;
    IMG_EdgeRow* prev;
};

struct IMG_EdgeTable {
    uint8_t firstSearch;  // next inner insertion searches back from the tail
    IMG_EdgeRow* cursor;  // row of the previous insertion
    IMG_EdgeRow* current;
    IMG_EdgeRow* head;
    IMG_EdgeRow* tail;
    IMG_MemoryContext* memory;
};

struct DPoint {
    double x, y;
};

struct FillJob {
    IMG_EdgeTable table;
    IMG_Edge* active;
    IMG_PageManagerInterface* pmif;
    const IMG_GraphicsContext* gc;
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
double centre(double y) {
    const float f = static_cast<float>(y);
    return static_cast<float>(std::floor(double(f) + 0.5) + 0.5);
}

int32_t clampRow(double v) {
    if (!(v > -kRowLimit)) return static_cast<int32_t>(-kRowLimit);
    if (v > kRowLimit) return static_cast<int32_t>(kRowLimit);
    return static_cast<int32_t>(v);
}

// A comes after B in a row or the active list.
bool after(const IMG_Edge* a, const IMG_Edge* b) {
    if (std::fabs(a->xTop - b->xTop) < kEps) return a->xBottom > b->xBottom;
    return a->xTop > b->xTop;
}

// --- rows -------------------------------------------------------------------

IMG_EdgeRow* newRow(IMG_EdgeTable* t, double y) {
    auto* r = static_cast<IMG_EdgeRow*>(IMG_Memory_Alloc(t->memory, sizeof(IMG_EdgeRow)));
    if (r != nullptr) *r = IMG_EdgeRow{y, nullptr, nullptr, nullptr, nullptr};
    return r;
}

void linkAfter(IMG_EdgeTable* t, IMG_EdgeRow* at, IMG_EdgeRow* r) {
    r->prev = at;
    r->next = at->next;
    if (at->next != nullptr) at->next->prev = r; else t->tail = r;
    at->next = r;
}

// 1 new row, 0 found, -1 no memory; the row in t->current.
int32_t IMG_EdgeTable_AddRow(IMG_EdgeTable* t, double y) {
    if (t->head == nullptr || y > t->tail->y + kEps || y < t->head->y - kEps) {
        IMG_EdgeRow* r = newRow(t, y);
        if (r == nullptr) return -1;
        if (t->head == nullptr) {
            t->head = t->tail = r;
        } else if (y > t->tail->y) {
            linkAfter(t, t->tail, r);
        } else {
            r->next = t->head;
            t->head->prev = r;
            t->head = r;
        }
        t->current = t->cursor = r;
        return 1;
    }
    IMG_EdgeRow* s;
    bool backwards;
    if (t->firstSearch || t->cursor == nullptr) {
        t->firstSearch = 0;
        s = t->tail;
        backwards = true;
    } else {
        s = t->cursor;
        backwards = y < s->y;
    }
    if (backwards) {
        while (s != nullptr && s->y > y + kEps) s = s->prev;
    } else {
        while (s != nullptr && s->y < y - kEps) s = s->next;
    }
    if (s != nullptr && std::fabs(s->y - y) < kEps) {
        t->current = t->cursor = s;
        return 0;
    }
    IMG_EdgeRow* r = newRow(t, y);
    if (r == nullptr) return -1;
    if (backwards) {
        // s is the last row above y (never null: y is inside head..tail).
        linkAfter(t, s, r);
    } else {
        linkAfter(t, s->prev, r);
    }
    t->current = t->cursor = r;
    return 1;
}

void IMG_EdgeTable_InsertEdge(IMG_EdgeRow* row, IMG_Edge* e) {
    IMG_Edge** link = &row->edges;
    while (*link != nullptr && after(e, *link)) link = &(*link)->next;
    e->next = *link;
    *link = e;
    if (e->next == nullptr) row->lastEdge = e;
}

void IMG_EdgeTable_Free(FillJob* job) {
    IMG_MemoryContext* memory = job->table.memory;
    for (IMG_Edge* e = job->active; e != nullptr;) {
        IMG_Edge* n = e->next;
        IMG_Memory_Free(memory, e);
        e = n;
    }
    job->active = nullptr;
    for (IMG_EdgeRow* r = job->table.head; r != nullptr;) {
        for (IMG_Edge* e = r->edges; e != nullptr;) {
            IMG_Edge* n = e->next;
            IMG_Memory_Free(memory, e);
            e = n;
        }
        IMG_EdgeRow* n = r->next;
        IMG_Memory_Free(memory, r);
        r = n;
    }
    job->table.head = job->table.tail = job->table.cursor = job->table.current = nullptr;
}

// --- edges ------------------------------------------------------------------

int32_t IMG_EdgeTable_AddEdge(FillJob* job, DPoint p0, DPoint p1) {
    // Cut to the row limit; rows inside it see the same x as before.
    const double lo = -kRowLimit, hi = kRowLimit;
    if ((p0.y < lo && p1.y < lo) || (p0.y > hi && p1.y > hi)) return 0;
    const DPoint o0 = p0, o1 = p1;
    for (DPoint* p : {&p0, &p1}) {
        if (p->y < lo || p->y > hi) {
            const double yc = p->y < lo ? lo : hi;
            p->x = o0.x + (yc - o0.y) * (o1.x - o0.x) / (o1.y - o0.y);
            p->y = yc;
        }
    }
    const double ys0 = centre(p0.y), ys1 = centre(p1.y);
    if (std::fabs(ys1 - ys0) < 1) {
        if (!job->gc->clipDrawing) return 0;
        IMG_Rect rect{clampRow(std::floor(std::fmin(p0.y, p1.y) + 0.5)), 0, static_cast<float>(std::fmin(p0.x, p1.x)),
                      static_cast<float>(std::fmax(p0.x, p1.x))};
        rect.lastRow = rect.firstRow;
        return job->pmif->fillRectangle(job->pmif, &rect, 0, 0) != 0 ? -1 : 0;
    }
    auto* e = static_cast<IMG_Edge*>(IMG_Memory_Alloc(job->table.memory, sizeof(IMG_Edge)));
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
    // Both ends are registered, so an outline whose closing rows another
    // writer left out still ends every edge on a row.
    if (IMG_EdgeTable_AddRow(&job->table, e->yBottom) < 0 || IMG_EdgeTable_AddRow(&job->table, e->yTop) < 0) {
        IMG_Memory_Free(job->table.memory, e);
        return -1;
    }
    IMG_EdgeTable_InsertEdge(job->table.current, e);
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
                    if (!std::isfinite(cur.x) || !std::isfinite(cur.y)) return -1;
                    open = true;
                    segments = 0;
                    first = 1;
                }
                for (uint32_t i = first; i < rec->count; ++i) {
                    const DPoint p = mapD(points[i], transform, m);
                    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return -1;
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

// Result only when both segments cross strictly inside their y ranges.
bool IMG_Edge_Crossing(const IMG_Edge* e, const IMG_Edge* f, double* outY) {
    const double eMin = std::fmin(e->xTop, e->xBottom), eMax = std::fmax(e->xTop, e->xBottom);
    if ((f->xTop > eMax && f->xBottom > eMax) || (f->xTop < eMin && f->xBottom < eMin)) return false;
    if ((f->yTop < e->yTop && f->yBottom < e->yTop) || (f->yTop > e->yBottom && f->yBottom > e->yBottom)) return false;
    const bool eVertical = std::fabs(e->dxdy) < kEps, fVertical = std::fabs(f->dxdy) < kEps;
    double y;
    if (eVertical && fVertical) return false;
    if (eVertical) {
        const double gF = 1 / f->dxdy;
        y = gF * e->xTop + (f->yTop - gF * f->xTop);
    } else if (fVertical) {
        const double gE = 1 / e->dxdy;
        y = gE * f->xTop + (e->yTop - gE * e->xTop);
    } else {
        const double gE = 1 / e->dxdy, gF = 1 / f->dxdy;
        const double hE = e->yTop - gE * e->xTop, hF = f->yTop - gF * f->xTop;
        if (std::fabs(gE - gF) < kEps) return false;
        const double x = (hF - hE) / (gE - gF);
        y = ((gE + gF) * x + hE + hF) / 2;
    }
    if (!(e->yTop < y && y < e->yBottom && f->yTop < y && y < f->yBottom)) return false;
    *outY = y;
    return true;
}

int32_t IMG_EdgeTable_SplitAtCrossings(IMG_EdgeTable* t) {
    for (IMG_EdgeRow* r = t->head; r != nullptr; r = r->next) {
        for (IMG_Edge* e = r->edges; e != nullptr; e = e->next) {
            auto test = [&](const IMG_Edge* f) -> int32_t {
                double y;
                if (!(f->yBottom > r->y) || !(std::fabs(f->yBottom - f->yTop) > 1)) return 0;
                if (!IMG_Edge_Crossing(e, f, &y)) return 0;
                return IMG_EdgeTable_AddRow(t, centre(y)) < 0 ? -1 : 0;
            };
            for (IMG_Edge* f = e->next; f != nullptr; f = f->next)
                if (test(f) != 0) return -1;
            for (IMG_EdgeRow* later = r->next; later != nullptr && later->y < e->yBottom; later = later->next)
                for (IMG_Edge* f = later->edges; f != nullptr; f = f->next)
                    if (test(f) != 0) return -1;
        }
    }
    return 0;
}

// Stable insertion sort of the active list; it changes only where edges crossed.
void sortActive(FillJob* job) {
    IMG_Edge* sorted = nullptr;
    for (IMG_Edge* e = job->active; e != nullptr;) {
        IMG_Edge* n = e->next;
        IMG_Edge** link = &sorted;
        while (*link != nullptr && !after(*link, e)) link = &(*link)->next;
        e->next = *link;
        *link = e;
        e = n;
    }
    job->active = sorted;
}

void IMG_EdgeTable_MergeActive(FillJob* job, IMG_EdgeRow* row) {
    sortActive(job);
    IMG_Edge* a = job->active;
    IMG_Edge* r = row->edges;
    row->edges = row->lastEdge = nullptr;
    IMG_Edge* head = nullptr;
    IMG_Edge** tail = &head;
    while (a != nullptr || r != nullptr) {
        IMG_Edge** from = (r != nullptr && (a == nullptr || !after(r, a))) ? &r : &a;
        IMG_Edge* e = *from;
        *from = e->next;
        e->next = nullptr;
        *tail = e;
        tail = &e->next;
    }
    job->active = head;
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
            *link = e->next;
            IMG_Memory_Free(job->table.memory, e);
        }
    }
}

int32_t emitBand(FillJob* job, const IMG_EdgeRow* row, const IMG_Edge* left, const IMG_Edge* right) {
    IMG_Trapezoid t{clampRow(std::floor(row->y)), clampRow(std::floor(row->next->y)) - 1,
                    static_cast<float>(left->xTop), static_cast<float>(right->xTop),
                    static_cast<float>(left->dxdy), static_cast<float>(right->dxdy)};
    return job->pmif->fillTrapezoid(job->pmif, &t) != 0 ? -1 : 0;
}

int32_t IMG_EdgeTable_Scan(FillJob* job) {
    for (IMG_EdgeRow* row = job->table.head; row != nullptr; row = row->next) {
        IMG_EdgeTable_MergeActive(job, row);
        if (row->next != nullptr) {
            if (job->gc->fillRule == 0) {
                for (const IMG_Edge* e = job->active; e != nullptr && e->next != nullptr; e = e->next->next)
                    if (emitBand(job, row, e, e->next) != 0) return -1;
            } else {
                for (const IMG_Edge* e = job->active; e != nullptr;) {
                    int32_t sum = e->dir;
                    const IMG_Edge* r = e->next;
                    while (r != nullptr && (sum += r->dir) != 0) r = r->next;
                    if (r == nullptr) break;
                    if (emitBand(job, row, e, r) != 0) return -1;
                    e = r->next;
                }
            }
            IMG_EdgeTable_Advance(job, row->next->y);
        }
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
        for (const IMG_Point& p : {cur, q}) {
            min.x = std::fmin(min.x, p.x);
            min.y = std::fmin(min.y, p.y);
            max.x = std::fmax(max.x, p.x);
            max.y = std::fmax(max.y, p.y);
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

int32_t IMG_PathBuffer_Fill(uint8_t transform, IMG_PathBuffer* buffer, IMG_Context* context,
                            IMG_PageManagerInterface* pmif, IMG_GraphicsContext* gc) {
    if (buffer == nullptr || context == nullptr || pmif == nullptr || gc == nullptr) return -1;
    uint8_t isRect = 0;
    IMG_Point min, max;
    if (IMG_PathBuffer_IsRectangle(buffer, transform, gc, &isRect, &min, &max) != 0) return -1;
    if (isRect) return IMG_Fill_EmitRectangle(pmif, gc, min, max);
    FillJob job{};
    job.table.firstSearch = 1;
    job.table.memory = context->memory;
    job.pmif = pmif;
    job.gc = gc;
    int32_t result = IMG_Fill_BuildEdges(&job, buffer, transform);
    if (result == 0) result = IMG_EdgeTable_SplitAtCrossings(&job.table);
    if (result == 0) result = IMG_EdgeTable_Scan(&job);
    IMG_EdgeTable_Free(&job);
    return result;
}
