// The dash position carries across the segments of a subpath and restarts at
// every subpath. Patterns are taken by magnitude (a negative element would
// move backwards and a negative sum never reach a segment's end), pieces are
// cut only near the page, and a stroke walks at most IMG_STROKER_MAX_PIECES
// elements, so that no pattern, length or number of segments can keep the
// walk from ending.
#include "render/renderer/IMG_Stroker.h"

#include <cmath>
#include <cstring>

#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_Page.h"
#include "render/imager/IMG_PageManagerInterface.h"
#include "render/renderer/IMG_LineDrawer.h"
#include "render/renderer/IMG_PathBuffer.h"
#include "render/renderer/IMG_WideSegment.h"

namespace {

using S = IMG_Stroker;

// The solid operations keep no state of their own: what the path walk asks for goes straight to
// the drawer, and the drawer's result goes back up unchanged.
int32_t solidJoin(S* s, const IMG_Point* p0, const IMG_Point* p1, const IMG_Point* p2) {
    return s->drawer->Join(s->drawer, p0, p1, p2);
}
int32_t solidCap(S* s, const IMG_Point* from, const IMG_Point* at) { return s->drawer->Cap(s->drawer, from, at); }
int32_t solidSegment(S* s, const IMG_Point* from, const IMG_Point* to) {
    return s->drawer->Segment(s->drawer, from, to);
}
int32_t solidBegin(S*) { return 0; }

// A corner is joined only while dashCounter is even, that is, when the pattern is in a dash there.
// The path walk calls Join before the next Segment, so the parity is still the one the previous
// segment ended with.
int32_t dashJoin(S* s, const IMG_Point* p0, const IMG_Point* p1, const IMG_Point* p2) {
    return s->dashCounter % 2 == 0 ? s->drawer->Join(s->drawer, p0, p1, p2) : 0;
}
// Same parity gate as dashJoin. dashSegment must therefore call it before countElement, while the
// counter still stands for the dash being capped.
int32_t dashCap(S* s, const IMG_Point* from, const IMG_Point* at) {
    return s->dashCounter % 2 == 0 ? s->drawer->Cap(s->drawer, from, at) : 0;
}
// Clearing offsetApplied makes the first usable segment of the new subpath walk the offset again.
// piecesLeft is left alone, since that budget belongs to the whole stroke.
int32_t dashBegin(S* s) {
    s->dashIndex = s->dashCounter = 0;
    s->dashDone = s->dashFraction = 0;
    s->offsetApplied = 0;
    return 0;
}

// DeviceLength rewrites d in place and is given the segment, so lengths in user units are worked
// out anew for each segment and not kept.
float elementDevice(S* s, int32_t i, const IMG_Point* p0, const IMG_Point* p1) {
    float d = s->dashes[i];
    if (s->userUnits == 1) s->drawer->DeviceLength(s->drawer, p0, p1, &d);
    return d;
}

// Moves the pattern position forward by the offset without drawing, setting index, counter,
// dashDone and dashFraction together. With elements of 6 and 2 device units and an offset of 7,
// the dash uses up 6 and the remaining 1 falls in the gap: index 1, counter 1, dashDone 1,
// dashFraction 0.5.
void applyOffset(S* s, const IMG_Point* p0, const IMG_Point* p1) {
    float rest = s->dashOffset;
    s->drawer->DeviceLength(s->drawer, p0, p1, &rest);
    // Whole turns of the pattern change nothing: only the remainder is walked.
    float cycle = 0;
    for (int32_t i = 0; i < s->dashCount; ++i) cycle += elementDevice(s, i, p0, p1);
    // Two passes, not one, because with an odd element count dash and gap swap on each pass. A
    // single element of 5 with offset 7 must start 2 units into a gap; the remainder by 5 would
    // put it 2 units into a dash.
    if (cycle > 0 && std::isfinite(rest)) rest = std::fmod(rest, 2 * cycle);
    // The negated comparisons also catch NaN. Without the cycle test the loop below would never
    // end on a pattern of zero lengths, as nothing would be taken from rest.
    if (!(rest > 0) || !std::isfinite(rest) || !(cycle > 0)) {
        s->offsetApplied = 1;
        return;
    }
    while (rest > 0) {
        int32_t i = s->dashIndex;
        for (; i < s->dashCount; ++i) {
            const float d = elementDevice(s, i, p0, p1);
            if (d > rest) {
                s->dashIndex = i;
                s->dashDone = rest;
                s->dashFraction = rest / d;
                rest = 0;
                break;
            }
            // The offset ends exactly on a boundary, so the next element starts unused. The index
            // may then equal dashCount and is wrapped after the loop.
            if (d == rest) {
                s->dashIndex = i + 1;
                ++s->dashCounter;
                s->dashDone = 0;
                rest = 0;
                break;
            }
            rest -= d;
            ++s->dashCounter;
        }
        // The whole pass was used up; the next one starts at element 0 while dashCounter runs on,
        // which keeps the parity right for odd counts.
        if (i >= s->dashCount) s->dashIndex = 0;
    }
    if (s->dashIndex >= s->dashCount) s->dashIndex = 0;
    s->offsetApplied = 1;
}

// INT32_MAX is odd, so going from it to 0 keeps dash and gap alternating and avoids signed
// overflow.
void countElement(S* s) { s->dashCounter = s->dashCounter == INT32_MAX ? 0 : s->dashCounter + 1; }

// Takes one element from the stroke's budget. Once it is empty, dashSegment returns 0, so the
// stroke still reports success but gets no further dash bodies.
bool spend(S* s) {
    if (s->piecesLeft <= 0) return false;
    --s->piecesLeft;
    return true;
}

// Element length E along p0-p1.
float elementLength(S* s, int32_t i, const IMG_Point* p0, const IMG_Point* p1) {
    const IMG_GraphicsContext* gc = s->graphicsContext;
    if (s->userUnits == 1) return elementDevice(s, i, p0, p1);
    // With a cap style other than 0, one line width moves from each even element to each odd one,
    // leaving the sum of a pair unchanged. At stroke width 4, elements 3 and 1 become (3 - 1) * 4
    // = 8 and (1 + 1) * 4 = 8.
    if (gc->capStyle != 0) return (i % 2 == 0 ? s->dashes[i] - 1 : s->dashes[i] + 1) * gc->strokeWidth;
    return s->dashes[i] * gc->strokeWidth;
}

// What the walk counts as travelled over an element that ends inside the
// segment: gaps are at least 2 units, short dashes 1.
float elementAdvance(const S* s, int32_t i, bool inDash, float r) {
    // These minimum steps must match those in dashSegment, or jumpCycles would land at another
    // phase than the element-by-element walk.
    if (!inDash) return s->dashes[i] > 0 && r < 2 ? 2 : r;
    return r < 1 && s->dashes[i] > 0 ? 1 : r;
}

// The page in device coordinates, widened by more than anything drawn at a
// point reaches; false when the interface knows no page.
bool pageWindow(const S* s, double box[4]) {
    const IMG_PageManagerInterface* pm = s->pmInterface;
    if (pm->pageWidth <= 0 || pm->pageHeight <= 0) return false;
    const IMG_Matrix& m = s->graphicsContext->ctm;
    // The root of the summed squares is an upper bound on how far the matrix can stretch any
    // vector: scales of 3 and 4 give 5, not less than the true 4.
    const double stretch = std::sqrt(double(m.a) * m.a + double(m.b) * m.b + double(m.c) * m.c + double(m.d) * m.d);
    const double margin =
        std::fabs(double(s->graphicsContext->strokeWidth)) * stretch + std::fabs(double(s->drawer->deviceWidth)) + 4;
    // False here makes dashSegment treat the whole segment as visible, so an unusable margin costs
    // time but drops no dashes.
    if (!std::isfinite(margin)) return false;
    box[0] = -double(pm->originX) - margin;
    box[1] = -double(pm->originY) - margin;
    box[2] = double(pm->pageWidth) - pm->originX + margin;
    box[3] = double(pm->pageHeight) - pm->originY + margin;
    return true;
}

// The stretch [from, to] of p0-p1 (distances from p0, of len) inside box;
// false when the segment misses it.
bool clipToBox(const double box[4], const IMG_Point* p0, const IMG_Point* p1, double len, double* from, double* to) {
    const double dx = double(p1->x) - p0->x, dy = double(p1->y) - p0->y;
    // Each k stands for one side of the box: the point at fraction t lies within it when t * p[k]
    // <= q[k].
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {p0->x - box[0], box[2] - p0->x, p0->y - box[1], box[3] - p0->y};
    double lo = 0, hi = 1;
    for (int k = 0; k < 4; ++k) {
        // The segment runs parallel to this side, so it lies wholly within it or wholly beyond it.
        if (p[k] == 0) {
            if (q[k] < 0) return false;
            continue;
        }
        const double t = q[k] / p[k];
        // A negative p[k] means the segment enters across this side, a positive one that it
        // leaves. For x from -100 to 300 and a box from 0 to 200, lo is 100 / 400 = 0.25 and hi
        // 300 / 400 = 0.75, which gives distances 100 and 300.
        if (p[k] < 0) lo = std::fmax(lo, t);
        else hi = std::fmin(hi, t);
    }
    if (!(lo <= hi)) return false;
    *from = lo * len;
    *to = hi * len;
    return true;
}

// From the start of a pattern pass, moves travelled (and moved, the
// position) over whole cycles of the pattern short of limit, as the walk
// would element by element: a cycle is one pass, two when the count is odd
// (the parity of dashCounter, hence dash or gap, alternates). Only patterns
// that never step back are moved this way.
void jumpCycles(S* s, const IMG_Point* p0, const IMG_Point* p1, double limit, double* travelled, double* moved) {
    const int32_t elements = s->dashCount % 2 == 0 ? s->dashCount : 2 * s->dashCount;
    double cycle = 0, shift = 0;
    bool inDash = s->dashCounter % 2 == 0;
    for (int32_t k = 0; k < elements; ++k) {
        // Measuring the cycle costs budget too. Every early return leaves travelled and moved as
        // they were, and the normal walk goes on from there.
        if (!spend(s)) return;
        const int32_t i = k % s->dashCount;
        const float e = elementLength(s, i, p0, p1);
        const float a = elementAdvance(s, i, inDash, e);
        if (!(a >= 0) || !std::isfinite(a)) return;
        cycle += a;
        // A dash whose pattern value is 0 draws its dot in place, so it adds to the cycle but not
        // to the position, as in dashSegment.
        shift += inDash && e < 1 && s->dashes[i] <= 0 ? 0 : a;
        inDash = !inDash;
    }
    if (!(cycle > 0)) return;
    // One cycle stays to go, so no element of the jumped ones reaches limit.
    const double n = std::floor((limit - *travelled) / cycle) - 1;
    if (!(n > 0)) return;
    *travelled += n * cycle;
    *moved += n * shift;
}

int32_t dashSegment(S* s, const IMG_Point* p0, const IMG_Point* p1) {
    // A pattern with no length would never advance along the segment, so nothing is drawn for it.
    if (!(s->patternSum > 0)) return 0;
    IMG_Point dir{p1->x - p0->x, p1->y - p0->y};
    const float len = IMG_Vec_Length(&dir);
    // A segment this short has no dependable direction; it is passed over with the pattern
    // position and a pending offset untouched.
    if (!(len > 1e-4f) || !std::isfinite(len)) return 0;
    dir.x /= len;
    dir.y /= len;
    if (s->offsetApplied == 0 && s->dashOffset > 0) applyOffset(s, p0, p1);
    s->offsetApplied = 1;
    // Pieces are drawn only on [from, to]; elsewhere the pattern moves on
    // without drawing, over whole cycles at once.
    double from = 0, to = len, box[4];
    // Infinite bounds mark a segment that misses the page: no element passes the seen test, and
    // the first jump may run as far as the segment's end.
    if (pageWindow(s, box) && !clipToBox(box, p0, p1, len, &from, &to)) from = to = HUGE_VAL;
    bool jumpedIn = from <= 0, jumpedOut = false;
    IMG_LineDrawer* dr = s->drawer;
    // travelled is pattern length used, compared with len; moved is the drawing position along the
    // segment. They part only at a dash of pattern value 0, which leaves moved where it is.
    double travelled = 0, moved = 0;
    auto at = [&](double d) { return IMG_Point{float(p0->x + dir.x * d), float(p0->y + dir.y * d)}; };
    while (len >= travelled) {
        // Jumps are measured from the start of a pass, so a pattern carried over in mid-pass first
        // finishes that pass. Each flag allows one jump per segment: one up to the page, one after
        // it.
        if (s->dashIndex == 0 && s->dashFraction == 0) {
            if (!jumpedIn && travelled < from) {
                jumpedIn = true;
                jumpCycles(s, p0, p1, std::fmin(from, double(len)), &travelled, &moved);
            } else if (!jumpedOut && travelled > to) {
                // The stretch past the page still has to be counted, or the next segment would
                // start at the wrong place in the pattern.
                jumpedOut = true;
                jumpCycles(s, p0, p1, len, &travelled, &moved);
            }
        }
        for (int32_t i = s->dashIndex; i < s->dashCount; ++i) {
            if (!spend(s)) return 0;
            const bool inDash = s->dashCounter % 2 == 0;
            const float e = elementLength(s, i, p0, p1);
            // The unused share is kept as a fraction because the element's length is worked out
            // again for this segment: with e = 10 and 0.3 used, 7 remain.
            float r = e * (1 - s->dashFraction);
            const float reach = std::fmax(r, 2.0f);
            const bool seen = travelled - 2 <= to && travelled + reach + 2 >= from;
            const IMG_Point b = at(moved);
            int32_t rc = 0;
            // dashDone above 0 means the dash began on an earlier segment or inside the offset, so
            // it gets no cap in its middle. The from point lies ahead, inside the dash, which
            // turns the cap backwards.
            if (seen && inDash && s->dashDone <= 0) {
                const IMG_Point behind{b.x + 2 * dir.x, b.y + 2 * dir.y};
                if ((rc = s->Cap(s, &behind, &b)) != 0) return rc;
            }
            // The element reaches the segment's end: draw up to there and store what was used, so
            // that the next segment carries on in the same element.
            if (travelled + r >= len) {
                const double rest = len - travelled;
                const IMG_Point end = at(moved + rest);
                if (seen && inDash && rest > 0 && (rc = dr->Segment(dr, &b, &end)) != 0) return rc;
                // Nothing of the segment is left, either exactly or because a minimum step went
                // past its end. The element is counted as passed, as there is no positive share to
                // store.
                if (rest <= 0) {
                    s->dashDone = 0;
                    s->dashIndex = i + 1 >= s->dashCount ? 0 : i + 1;
                    countElement(s);
                    s->dashFraction = 0;
                } else {
                    // With 4 units left and an element of 8, dashDone becomes 4 and dashFraction
                    // 0.5; the next segment takes the other half.
                    s->dashDone += static_cast<float>(rest);
                    s->dashIndex = i;
                    if (e != 0) s->dashFraction += static_cast<float>(rest / e);
                }
                return 0;
            }
            double shift = r;
            if (!inDash) {
                if (s->dashes[i] > 0 && r < 2) shift = r = 2;
            } else if (r < 1) {
                // A dash with under 1 unit left becomes a dot: a forward cap at b, and for lines
                // up to 2 units wide a body too, of no length below 1.5 and of one unit from there
                // on.
                s->dashDone = s->dashFraction = 0;
                const IMG_Point behind{b.x - dir.x, b.y - dir.y};
                if (seen) {
                    if ((rc = s->Cap(s, &behind, &b)) != 0) return rc;
                    if (dr->deviceWidth <= 2) {
                        rc = dr->deviceWidth < 1.5f ? dr->Segment(dr, &b, &b) : dr->Segment(dr, &behind, &b);
                        if (rc != 0) return rc;
                    }
                }
                if (s->dashes[i] > 0) shift = r = 1;
                else shift = 0;
            } else if (seen) {
                const IMG_Point end = at(moved + r);
                if ((rc = dr->Segment(dr, &b, &end)) != 0) return rc;
                // Must come before countElement, since dashCap draws only while the counter is
                // even.
                if ((rc = s->Cap(s, &b, &end)) != 0) return rc;
            }
            s->dashDone = 0;
            s->dashIndex = i + 1;
            countElement(s);
            travelled += r;
            moved += shift;
            s->dashFraction = 0;
        }
        // The pass is complete. dashCounter is not reset, so an odd pattern starts its next pass
        // with dash and gap swapped.
        s->dashIndex = 0;
        s->dashDone = 0;
        s->dashFraction = 0;
    }
    return 0;
}

// In room when one is given, else on the heap.
S* create(S* room, IMG_Context* context, IMG_PageManagerInterface* pmif, IMG_GraphicsContext* gc, IMG_Path* path,
          IMG_LineDrawer* drawer) {
    if (context == nullptr || pmif == nullptr || gc == nullptr || path == nullptr || drawer == nullptr) return nullptr;
    if (!std::isfinite(gc->lineUnit)) return nullptr;
    const int32_t count = gc->dashes != nullptr ? gc->dashCount : 0;
    for (int32_t i = 0; i < count; ++i)
        if (!std::isfinite(gc->dashes[i])) return nullptr;
    auto* s = room != nullptr ? room : static_cast<S*>(IMG_Memory_Alloc(context->memory, sizeof(S)));
    if (s == nullptr) return nullptr;
    // The zeros also give the pattern position, patternSum and dashes their starting values,
    // whatever the caller's room held before.
    std::memset(s, 0, sizeof *s);
    s->inRoom = room != nullptr ? 1 : 0;
    if (count > 0) {
        const auto bytes = static_cast<uint32_t>(sizeof(float) * static_cast<uint32_t>(count));
        s->dashes = static_cast<float*>(IMG_Memory_Alloc(context->memory, bytes));
        // A caller's room is not ours to free; only a record from the heap is given back.
        if (s->dashes == nullptr) {
            if (room == nullptr) IMG_Memory_Free(context->memory, s);
            return nullptr;
        }
        // Being a copy, the pattern can be scaled by CreateDashed without changing the graphics
        // context.
        for (int32_t i = 0; i < count; ++i) s->dashes[i] = std::fabs(gc->dashes[i]);
    }
    s->context = context;
    s->pmInterface = pmif;
    s->graphicsContext = gc;
    s->path = path;
    s->drawer = drawer;
    s->dashCount = count;
    s->lineStyle = static_cast<int32_t>(gc->lineStyle);
    s->dashOffset = gc->lineUnit;
    // Taken before CreateDashed scales the elements. That does no harm, as the sum is only tested
    // for being above 0.
    for (int32_t i = 0; i < count; ++i) s->patternSum += s->dashes[i];
    s->piecesLeft = IMG_STROKER_MAX_PIECES;
    return s;
}

}  // namespace

IMG_Stroker* IMG_Stroker_CreateSolidIn(IMG_Stroker* room, IMG_Context* context, IMG_PageManagerInterface* pmif,
                                       IMG_GraphicsContext* gc, IMG_Path* path, IMG_LineDrawer* drawer) {
    S* s = create(room, context, pmif, gc, path, drawer);
    if (s == nullptr) return nullptr;
    s->Join = solidJoin;
    s->Cap = solidCap;
    s->Segment = solidSegment;
    s->BeginSubpath = solidBegin;
    return s;
}

IMG_Stroker* IMG_Stroker_CreateSolid(IMG_Context* context, IMG_PageManagerInterface* pmif, IMG_GraphicsContext* gc,
                                     IMG_Path* path, IMG_LineDrawer* drawer) {
    return IMG_Stroker_CreateSolidIn(nullptr, context, pmif, gc, path, drawer);
}

IMG_Stroker* IMG_Stroker_CreateDashed(IMG_Context* context, IMG_PageManagerInterface* pmif, IMG_GraphicsContext* gc,
                                      IMG_Path* path, IMG_LineDrawer* drawer) {
    S* s = create(nullptr, context, pmif, gc, path, drawer);
    if (s == nullptr) return nullptr;
    s->userUnits = s->lineStyle >= 2 && s->lineStyle <= 5 ? 0 : 1;
    // Styles 2 to 5 have their elements tripled here and multiplied by the stroke width in
    // elementLength: an element of 1 at width 2 with cap style 0 comes to 1 * 3 * 2 = 6.
    if (s->lineStyle != 0 && s->lineStyle != 1 && s->lineStyle != 6)
        for (int32_t i = 0; i < s->dashCount; ++i) s->dashes[i] *= 3;
    s->Join = dashJoin;
    s->Cap = dashCap;
    s->Segment = dashSegment;
    s->BeginSubpath = dashBegin;
    return s;
}

int32_t IMG_Stroker_Destroy(IMG_Stroker* s) {
    if (s == nullptr) return 0;
    // The pattern goes first, because the context is read from the record itself. Drawer, path and
    // graphics context stay with the caller.
    if (s->dashes != nullptr) IMG_Memory_Free(s->context->memory, s->dashes);
    if (!s->inRoom) IMG_Memory_Free(s->context->memory, s);
    return 0;
}

namespace {

// The first two points of the subpath are kept for its start cap and closing join, the last three
// for the join at each corner.
struct Walk {
    IMG_Point start, second, current, previous, beforePrevious;
    bool hasSecond, hasPrevious, hasBeforePrevious;
    int32_t state;  // 0 none, 1 started, 2 drawing
};

void open(Walk& w, const IMG_Point& p) {
    w.start = w.current = p;
    w.hasSecond = w.hasPrevious = w.hasBeforePrevious = false;
    w.state = 1;
}

int32_t linePoint(S* s, Walk& w, const IMG_Point& p) {
    // A repeated point has no direction to join or draw along. A subpath of equal points therefore
    // stays in state 1.
    if (p.x == w.current.x && p.y == w.current.y) return 0;
    // The older point must be saved before previous is overwritten below.
    if (w.hasPrevious) {
        w.beforePrevious = w.previous;
        w.hasBeforePrevious = true;
    }
    w.previous = w.current;
    w.hasPrevious = true;
    w.current = p;
    if (!w.hasSecond) {
        w.second = p;
        w.hasSecond = true;
    }
    w.state = 2;
    int32_t rc = 0;
    // The corner lies at previous, and its join comes before the new segment, because that segment
    // moves the dash counter on.
    if (w.hasBeforePrevious && (rc = s->Join(s, &w.beforePrevious, &w.previous, &w.current)) != 0) return rc;
    return s->Segment(s, &w.previous, &w.current);
}

// Each cap is directed from the neighbouring point outwards. A subpath of a single point has no
// neighbour, so a point 10 units to the left gives both caps a direction.
int32_t capsAtEnd(S* s, Walk& w) {
    IMG_Point left{w.current.x - 10, w.current.y};
    int32_t rc = s->Cap(s, w.hasPrevious ? &w.previous : &left, &w.current);
    if (rc != 0) return rc;
    left = {w.start.x - 10, w.start.y};
    return s->Cap(s, w.hasSecond ? &w.second : &left, &w.start);
}

}  // namespace

int32_t IMG_Stroker_StrokePath(IMG_Stroker* s, IMG_PathBuffer* buffer) {
    if (s == nullptr || buffer == nullptr) return -1;
    Walk w{};
    IMG_PathBuffer_Rewind(buffer);
    IMG_Point* pts = nullptr;
    int32_t rc = 0;
    for (IMG_PathRecord* r = IMG_PathBuffer_Next(buffer, &pts); r != nullptr; r = IMG_PathBuffer_Next(buffer, &pts)) {
        // Checked for the whole record before any of its points is used; pieces of earlier records
        // may already have been drawn.
        if (!IMG_FinitePoints(pts, r->count)) return -1;
        switch (r->opcode) {
            case IMG_PATH_START:
            case IMG_PATH_CONTINUE: {
                uint32_t k = 0;
                // A CONTINUE with no open subpath starts one at its first point but does not call
                // BeginSubpath, so the dash position runs on. An empty record changes nothing.
                if (r->opcode == IMG_PATH_START || w.state == 0) {
                    if (r->count == 0) break;
                    if (r->opcode == IMG_PATH_START && (rc = s->BeginSubpath(s)) != 0) return rc;
                    open(w, pts[0]);
                    k = 1;
                }
                for (; k < r->count; ++k)
                    if ((rc = linePoint(s, w, pts[k])) != 0) return rc;
                break;
            }
            case IMG_PATH_END:
                // An explicit END also caps a subpath that is still a single point, while running
                // out of records below caps only one that has drawn a segment.
                if (w.state != 0 && (rc = capsAtEnd(s, w)) != 0) return rc;
                w.state = 0;
                break;
            case IMG_PATH_CLOSE:
                // State 2 guarantees that previous and second are set. A closed subpath gets joins
                // instead of caps.
                if (w.state == 2) {
                    // The last point already lies on the start, so one join towards second closes
                    // the corner. Otherwise the closing segment is drawn between a join at its
                    // beginning and one at the start point, in that order, so each join sees the
                    // dash state at its own corner.
                    if (w.current.x == w.start.x && w.current.y == w.start.y) {
                        if ((rc = s->Join(s, &w.previous, &w.current, &w.second)) != 0) return rc;
                    } else {
                        if ((rc = s->Join(s, &w.previous, &w.current, &w.start)) != 0) return rc;
                        if ((rc = s->Segment(s, &w.current, &w.start)) != 0) return rc;
                        if ((rc = s->Join(s, &w.current, &w.start, &w.second)) != 0) return rc;
                    }
                }
                w.state = 0;
                break;
            default:
                return -1;
        }
    }
    if (w.state == 2) return capsAtEnd(s, w);
    return 0;
}
