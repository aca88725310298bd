// The affine and outline variants build joins, caps and bodies in user space
// (where the pen is round) and map the corners back, so a non-conformal ctm
// turns the pen into an ellipse; the conformal variant stays in device space.
#include "render/renderer/IMG_LineDrawer.h"

#include <cmath>
#include <cstring>

#include "render/imager/IMG_CurvedShape.h"
#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_Page.h"
#include "render/imager/IMG_PageManagerInterface.h"
#include "render/imager/IMG_Path.h"
#include "render/renderer/IMG_Polygon4.h"
#include "render/renderer/IMG_WideSegment.h"

namespace {

using D = IMG_LineDrawer;

bool same(const IMG_Point* a, const IMG_Point* b) { return a->x == b->x && a->y == b->y; }

IMG_Point toUser(D* d, const IMG_Point* p) {
    IMG_Point out;
    IMG_Matrix3_TransformPoints(&d->inverse, 1, p, &out);
    return out;
}

// The point arrives by value, so it can be mapped in place without touching the caller's copy.
IMG_Point toDevice(D* d, IMG_Point p) {
    IMG_Matrix_TransformPoints(&d->graphicsContext->ctm, 1, &p, &p);
    return p;
}

IMG_Point toDeviceVector(D* d, IMG_Point v) {
    IMG_Matrix_TransformVectors(&d->graphicsContext->ctm, 1, &v, &v);
    return v;
}

float halfWidth(D* d, bool conformal) {
    return conformal ? d->deviceWidth / 2 : d->graphicsContext->strokeWidth / 2;
}

// Device offset of a body or square cap along from -> to (affine, outline).
IMG_Point bodyOffset(D* d, const IMG_Point* from, const IMG_Point* to) {
    const IMG_Point uf = toUser(d, from);
    const IMG_Point ut = toUser(d, to);
    const IMG_Point v{ut.x - uf.x, ut.y - uf.y};
    // Turns the direction a quarter turn, with the sense picked by quadrant. With strokeWidth 10,
    // v = (30, 40) gives (-40, 30), then (-0.8, 0.6), then (-4, 3). The two senses are why body
    // quads come out with either winding.
    IMG_Point n = (v.x >= 0 && v.y >= 0) || (v.x <= 0 && v.y <= 0) ? IMG_Point{-v.y, v.x} : IMG_Point{v.y, -v.x};
    IMG_Vec_Normalize(&n);
    IMG_Vec_Scale(&n, halfWidth(d, d->variant == IMG_LINEDRAWER_CONFORMAL));
    // Mapped as a vector, so the translation of the ctm does not enter the offset.
    return toDeviceVector(d, n);
}

// Twice the signed area of the closed polygon (device).
double signedArea2(const IMG_Point* pts, int32_t count) {
    // Products of two floats are exact in double, so cancellation far from the origin costs less
    // of the sign that polygon() tests. The corners (0,0), (1,0), (1,1), (0,1) sum to 2.
    double sum = 0;
    for (int32_t k = 0; k < count; ++k) {
        const IMG_Point& a = pts[k];
        const IMG_Point& b = pts[(k + 1) % count];
        sum += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return sum;
}

// Joins and caps are filled without widening: their seams lie inside the body.
// Outline pieces all go in with positive area: the body offset and the turn
// of a join give either orientation, and under the one non-zero fill of the
// outline two overlapping pieces of opposite winding would cancel.
int32_t polygon(D* d, const IMG_Point* pts, int32_t count, bool piece) {
    // The one polygon record is overwritten by each call. Callers pass 3 or 4 corners, and 4 is
    // the count it was set up with.
    IMG_Polygon4* p = d->polygon;
    p->count = count;
    std::memcpy(p->points, pts, sizeof(IMG_Point) * static_cast<size_t>(count));
    if (d->variant == IMG_LINEDRAWER_OUTLINE) {
        // The reversal reads from pts, not from p->points: reversing the copy from itself would
        // overwrite corners still to be read. Zero area keeps the given order.
        if (signedArea2(pts, count) < 0)
            for (int32_t k = 0; k < count; ++k) p->points[k] = pts[count - 1 - k];
        return p->AddToPath(p, d->outlinePath, nullptr, 0);
    }
    // Only segment bodies take the record's own widen, which init sets to 1.
    return IMG_Polygon4_FillWidened(p, d->pmInterface, piece ? 0 : p->widen);
}

// Makes the circle at first use and keeps it in the drawer, so each call must set whatever differs
// from the last one. Returns -1 when it cannot be made.
int32_t circle(D* d, const IMG_Point* at) {
    if (d->circle == nullptr) {
        // Round joins and caps only: most strokes never need it.
        d->circle = reinterpret_cast<IMG_CircleShape*>(
            IMG_CircleShape_Create(d->context, d->deviceWidth / 2, IMG_Point{0, 0}, 0, 360, 2));
        if (d->circle == nullptr) return -1;
    }
    IMG_CircleShape* c = d->circle;
    // Here the radius from creation, deviceWidth / 2, already fits, because the fill works on
    // device coordinates.
    if (d->variant == IMG_LINEDRAWER_CONFORMAL) {
        c->centre = *at;
        return c->head.fillDevice(&c->head, d->pmInterface, d->graphicsContext);
    }
    // The other variants hand over a user-space circle together with the graphics context, so
    // radius and centre are both in user units.
    c->radius = d->graphicsContext->strokeWidth / 2;
    c->centre = toUser(d, at);
    if (d->variant == IMG_LINEDRAWER_AFFINE)
        return c->head.fill(&c->head, d->pmInterface, d->tagFilter, d->graphicsContext);
    // Rising angles run with positive user area; a mirroring ctm turns that
    // negative in device space, so the circle is then traced the other way.
    const IMG_Matrix& m = d->graphicsContext->ctm;
    if (static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c >= 0)
        return IMG_CircleShape_AddToPath(&c->head, d->outlinePath, d->graphicsContext, 1);
    // The angles are swapped for this one call and put back even when it fails, since the same
    // circle serves the next join or cap.
    c->startAngle = 360;
    c->endAngle = 0;
    const int32_t rc = IMG_CircleShape_AddToPath(&c->head, d->outlinePath, d->graphicsContext, 1);
    c->startAngle = 0;
    c->endAngle = 360;
    return rc;
}

// Perpendicular to dir with length h: (3, 4) with h = 10 gives (-8, 6). A zero dir yields a zero
// offset instead of a division by zero.
IMG_Point offset(IMG_Point dir, float h) {
    IMG_Point u{-dir.y, dir.x};
    const float len = IMG_SqrtF(dir.x * dir.x + dir.y * dir.y);
    if (len > 0) {
        u.x = u.x * h / len;
        u.y = u.y * h / len;
    }
    return u;
}

// Compares each axis separately, so this is a square of 0.1 around the point, not a radius.
bool near(IMG_Point a, IMG_Point b) { return std::fabs(a.x - b.x) < 0.1f && std::fabs(a.y - b.y) < 0.1f; }

// One body for both spaces; the conformal one, nearly every join, is made
// apart so that it keeps no user-space mapping.
template <bool conformal>
int32_t joinIn(D* d, const IMG_Point* p0, const IMG_Point* p1, const IMG_Point* p2) {
    if (conformal && d->deviceWidth <= 2) return 0;
    // A repeated point leaves one side without a direction, so there is no corner to fill.
    if (same(p0, p1) || same(p1, p2)) return 0;
    // The width is taken across the incoming segment only; outside the conformal variant the
    // outgoing one may differ.
    const float w = conformal ? d->deviceWidth : IMG_LineDrawer_WidthAcross(d, p0, p1);
    // Written as a negation so that a NaN width also ends here.
    if (!conformal && !(w > 2)) return 0;
    const IMG_GraphicsContext* gc = d->graphicsContext;
    const float h = halfWidth(d, conformal);
    // From here q0 to q2, h and the offsets share one space: device when conformal, user
    // otherwise. p1 stays the device corner for the final polygons.
    const IMG_Point q0 = conformal ? *p0 : toUser(d, p0), q1 = conformal ? *p1 : toUser(d, p1);
    const IMG_Point q2 = conformal ? *p2 : toUser(d, p2);
    const IMG_Point d1{q1.x - q0.x, q1.y - q0.y};
    const IMG_Point d2{q2.x - q1.x, q2.y - q1.y};
    const float cross = d1.x * d2.y - d1.y * d2.x;
    const IMG_Point u1 = offset(d1, h), u2 = offset(d2, h);
    if (gc->joinStyle == 0) {
        IMG_Point a, b, da, db;
        // The gap opens on the outer side of the turn: at minus the offsets for cross >= 0, at
        // plus for the other turn. Swapping which segment supplies a and b keeps the order m, a,
        // p1, b winding the same way for both turns.
        if (cross >= 0) {
            a = {q1.x - u2.x, q1.y - u2.y};
            b = {q1.x - u1.x, q1.y - u1.y};
            da = d2;
            db = d1;
        } else {
            a = {q1.x + u1.x, q1.y + u1.y};
            b = {q1.x + u2.x, q1.y + u2.y};
            da = d1;
            db = d2;
        }
        // The outer corners coincide when the path runs straight on, so no gap is left to fill.
        if (std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f) return 0;
        IMG_Point m;
        // m is where the two outer edges, extended from a and b along their segments, meet.
        // Without such a point the corner gets no join.
        if (IMG_Segment_Intersect(a.x, a.y, a.x + da.x, a.y + da.y, b.x, b.y, b.x + db.x, b.y + db.y, &m.x, &m.y) != 0)
            return 0;
        if (!conformal) {
            a = toDevice(d, a);
            b = toDevice(d, b);
            m = toDevice(d, m);
        }
        const IMG_Point tip{p1->x - m.x, p1->y - m.y};
        // Twice the distance from corner to tip is the miter length. For a right angle with w = 10
        // the tip lies at (5, -5) from the corner, giving 14.14: a miterLimit of 10 allows it, one
        // of 1.2 (12) cuts it back to the bevel triangle.
        if (2 * IMG_Vec_Length(&tip) > gc->miterLimit * w) {
            const IMG_Point tri[3] = {a, *p1, b};
            return polygon(d, tri, 3, true);
        }
        if (near(a, b) && near(a, *p1)) return 0;
        const IMG_Point quad[4] = {m, a, *p1, b};
        return polygon(d, quad, 4, true);
    }
    // Past this point 1 is the round join and 2 the bevel; other values draw nothing.
    if (gc->joinStyle != 1 && gc->joinStyle != 2) return 0;
    const int32_t turn = cross <= 0 ? -1 : 1;
    IMG_Point a = turn < 0 ? IMG_Point{q1.x + u1.x, q1.y + u1.y} : IMG_Point{q1.x - u1.x, q1.y - u1.y};
    IMG_Point b = turn < 0 ? IMG_Point{q1.x + u2.x, q1.y + u2.y} : IMG_Point{q1.x - u2.x, q1.y - u2.y};
    if (!conformal) {
        a = toDevice(d, a);
        b = toDevice(d, b);
    }
    if (near(a, b) && near(a, *p1)) return 0;
    const float dx = a.x - b.x, dy = a.y - b.y;
    // A round join gets its circle only when the outer corners are at least 5 device pixels apart:
    // a gap of (3, 4) gives 25 and qualifies, (3, 3) gives 18 and falls through to the bevel
    // triangle.
    if (gc->joinStyle == 1 && dx * dx + dy * dy >= 25) return circle(d, p1);
    // The middle and last corners swap with the turn so that the triangle has the same winding
    // either way before the ctm is applied.
    const IMG_Point tri[3] = {a, turn < 0 ? *p1 : b, turn < 0 ? b : *p1};
    return polygon(d, tri, 3, true);
}

[[gnu::noinline]] int32_t userJoin(D* d, const IMG_Point* p0, const IMG_Point* p1, const IMG_Point* p2) {
    return joinIn<false>(d, p0, p1, p2);
}

// Installed as Join; picks the space once per call by variant.
int32_t join(D* d, const IMG_Point* p0, const IMG_Point* p1, const IMG_Point* p2) {
    if (d->variant != IMG_LINEDRAWER_CONFORMAL) return userJoin(d, p0, p1, p2);
    return joinIn<true>(d, p0, p1, p2);
}

int32_t cap(D* d, const IMG_Point* fromIn, const IMG_Point* at) {
    const bool conformal = d->variant == IMG_LINEDRAWER_CONFORMAL;
    const float w = conformal ? d->deviceWidth : IMG_LineDrawer_WidthAcross(d, fromIn, at);
    if (!(w > 2)) return 0;
    IMG_Point from = *fromIn;
    // A zero-length line has no direction, so the cap is aimed along device +x: at = (50, 20)
    // makes from = (40, 20). Only the local copy moves.
    if (same(&from, at)) from.x -= 10;
    const uint32_t style = d->graphicsContext->capStyle;
    if (style == 1) return circle(d, at);
    if (style != 2) return 0;
    if (conformal) {
        const IMG_Point v{at->x - from.x, at->y - from.y};
        const float len = IMG_Vec_Length(&v);
        if (len <= 1e-4f) return 0;
        const float h = d->deviceWidth / 2;
        IMG_WideSegment* s = d->segment;
        // The square cap is a short wide segment reaching half a width beyond the end: with
        // deviceWidth 8 and direction (10, 0), an end at (50, 20) runs on to (54, 20).
        s->p0 = *at;
        s->p1 = {at->x + v.x * h / len, at->y + v.y * h / len};
        s->width = d->deviceWidth;
        // segment() shares this record and does not set widen itself, so it must be back at 1
        // before returning, whatever Fill reports.
        s->widen = 0;
        const int32_t rc = s->Fill(s, d->pmInterface);
        s->widen = 1;
        return rc;
    }
    const IMG_Point n = bodyOffset(d, &from, at);
    const IMG_Point quad[4] = {{at->x + n.x, at->y + n.y},
                               {fromIn->x + n.x, fromIn->y + n.y},
                               {fromIn->x - n.x, fromIn->y - n.y},
                               {at->x - n.x, at->y - n.y}};
    return polygon(d, quad, 4, true);
}

// The affine and outline bodies, apart: the conformal one, nearly every
// segment, then needs no saved registers of its own.
[[gnu::noinline]] int32_t userSegment(D* d, const IMG_Point* fromIn, const IMG_Point* toIn);

int32_t segment(D* d, const IMG_Point* fromIn, const IMG_Point* toIn) {
    if (d->variant != IMG_LINEDRAWER_CONFORMAL) return userSegment(d, fromIn, toIn);
    IMG_PageManagerInterface* pmif = d->pmInterface;
    // Tested before the zero-length check, so a thin line of no length still reaches drawLine,
    // while a wide one has no body and depends on its caps.
    if (d->deviceWidth < 1.5f) {
        const IMG_Line line{fromIn->x, fromIn->y, toIn->x, toIn->y};
        return pmif->drawLine(pmif, &line);
    }
    if (same(fromIn, toIn)) return 0;
    IMG_WideSegment* s = d->segment;
    s->p0 = *fromIn;
    s->p1 = *toIn;
    s->width = d->deviceWidth;
    return s->Fill(s, pmif);
}

int32_t userSegment(D* d, const IMG_Point* fromIn, const IMG_Point* toIn) {
    IMG_PageManagerInterface* pmif = d->pmInterface;
    // Orders the ends by device y, so both directions of a segment give the same body; equal y
    // keeps the caller's order.
    const IMG_Point* from = fromIn->y <= toIn->y ? fromIn : toIn;
    const IMG_Point* to = fromIn->y <= toIn->y ? toIn : fromIn;
    // The width follows this segment's direction, so one stroke can mix thin lines and bodies.
    // Thin lines go straight to the page manager in the outline variant too and are not part of
    // outlinePath.
    if (IMG_LineDrawer_WidthAcross(d, from, to) < 1.5f) {
        const IMG_Line line{from->x, from->y, to->x, to->y};
        return pmif->drawLine(pmif, &line);
    }
    if (same(from, to)) return 0;
    const IMG_Point n = bodyOffset(d, from, to);
    const IMG_Point quad[4] = {{to->x + n.x, to->y + n.y},
                               {from->x + n.x, from->y + n.y},
                               {from->x - n.x, from->y - n.y},
                               {to->x - n.x, to->y - n.y}};
    return polygon(d, quad, 4, false);
}

int32_t deviceLength(D* d, const IMG_Point* from, const IMG_Point* to, float* length) {
    const IMG_Matrix& m = d->graphicsContext->ctm;
    IMG_Point v;
    if (d->variant == IMG_LINEDRAWER_CONFORMAL) {
        // A conformal ctm scales all directions alike, so mapping (length, 0) is enough and from
        // and to go unread. With a = 0 and b = 2, a length of 5 becomes 10.
        v = {*length * m.a, *length * m.b};
    } else {
        const IMG_Point uf = toUser(d, from);
        const IMG_Point ut = toUser(d, to);
        // Otherwise the scale depends on direction: a ctm doubling x alone turns 5 units into 10
        // along x but leaves 5 along y.
        IMG_Point u{ut.x - uf.x, ut.y - uf.y};
        IMG_Vec_Normalize(&u);
        IMG_Vec_Scale(&u, *length);
        v = toDeviceVector(d, u);
    }
    *length = IMG_Vec_Length(&v);
    return 0;
}

// In room when one is given, else on the heap.
D* init(D* room, IMG_Context* context, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tagFilter,
        IMG_GraphicsContext* gc, int32_t variant) {
    if (context == nullptr || pmif == nullptr || gc == nullptr) return nullptr;
    auto* d = room != nullptr ? room : static_cast<D*>(IMG_Memory_Alloc(context->memory, sizeof(D)));
    if (d == nullptr) return nullptr;
    // Leaves circle and outlinePath null, which Destroy relies on when set-up stops halfway.
    // Whatever a reused room still held is lost here, so destroy the earlier drawer first.
    std::memset(d, 0, sizeof *d);
    d->inRoom = room != nullptr ? 1 : 0;
    d->context = context;
    d->pmInterface = pmif;
    d->graphicsContext = gc;
    d->tagFilter = tagFilter;
    d->variant = variant;
    // A conformal ctm gives the same width across any direction, so one fixed diagonal serves the
    // whole stroke.
    const IMG_Point across{10, 10};
    float w = 0;
    IMG_Matrix_StrokeWidth(&gc->ctm, &across, gc->strokeWidth, &w);
    // At 2 a line is drawn as a body rather than a one-pixel line, yet still gets no joins or
    // caps, which need more than 2.
    if (w < 2 && gc->lineMode != 0) w = 2;
    d->deviceWidth = w;
    // With the identity in place of a missing inverse, toUser hands device points through
    // unchanged.
    if (IMG_Matrix_Invert(&gc->ctm, &d->inverse) != 0) {
        d->inverse = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    }
    IMG_WideSegment_Init(&d->segmentRoom, context, w, IMG_Point{0, 0}, IMG_Point{0, 0});
    IMG_Polygon4_Init(&d->polygonRoom, context, 4, nullptr);
    // These point into the record itself, so a drawer must not be copied or moved once set up.
    d->segment = &d->segmentRoom;
    d->polygon = &d->polygonRoom;
    if (variant == IMG_LINEDRAWER_OUTLINE) d->outlinePath = IMG_Path_Create(context, gc);
    if (variant == IMG_LINEDRAWER_OUTLINE && d->outlinePath == nullptr) {
        // Also right for a caller's room: Destroy sees inRoom and leaves the record alone.
        IMG_LineDrawer_Destroy(d);
        return nullptr;
    }
    d->segment->widen = 1;
    d->polygon->widen = 1;
    d->Join = join;
    d->Cap = cap;
    d->Segment = segment;
    d->DeviceLength = deviceLength;
    return d;
}

}  // namespace

// Maps the direction back to user space, where strokeWidth is measured. The lineMode minimum
// applied to deviceWidth does not apply here.
float IMG_LineDrawer_WidthAcross(IMG_LineDrawer* d, const IMG_Point* from, const IMG_Point* to) {
    const IMG_Point uf = toUser(d, from);
    const IMG_Point ut = toUser(d, to);
    const IMG_Point dir{ut.x - uf.x, ut.y - uf.y};
    float w = 0;
    IMG_Matrix_StrokeWidth(&d->graphicsContext->ctm, &dir, d->graphicsContext->strokeWidth, &w);
    return w;
}

// Takes the variant as given without testing the ctm; one that does not keep angles would still be
// drawn with a single width.
IMG_LineDrawer* IMG_LineDrawer_CreateConformal(IMG_Context* context, IMG_PageManagerInterface* pmif,
                                               IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
    return init(nullptr, context, pmif, tagFilter, gc, IMG_LINEDRAWER_CONFORMAL);
}

IMG_LineDrawer* IMG_LineDrawer_CreateAffine(IMG_Context* context, IMG_PageManagerInterface* pmif,
                                            IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
    return init(nullptr, context, pmif, tagFilter, gc, IMG_LINEDRAWER_AFFINE);
}

// The pieces gather in outlinePath, which Destroy releases, so the caller must fill it before
// destroying the drawer.
IMG_LineDrawer* IMG_LineDrawer_CreateOutline(IMG_Context* context, IMG_PageManagerInterface* pmif,
                                             IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
    return init(nullptr, context, pmif, tagFilter, gc, IMG_LINEDRAWER_OUTLINE);
}

IMG_LineDrawer* IMG_LineDrawer_CreateIn(IMG_LineDrawer* room, IMG_Context* context, IMG_PageManagerInterface* pmif,
                                        IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
    // Checked here as well as in init because the variant is chosen from gc first.
    if (gc == nullptr) return nullptr;
    int32_t variant = IMG_LINEDRAWER_AFFINE;
    // The raster operation decides first: anything but copy takes the outline, even under a
    // conformal ctm. Note that IMG_Matrix_IsConformal answers 0 for yes.
    if (!IMG_GraphicsContext_IsCopy(gc)) variant = IMG_LINEDRAWER_OUTLINE;
    else if (IMG_Matrix_IsConformal(&gc->ctm) == 0) variant = IMG_LINEDRAWER_CONFORMAL;
    return init(room, context, pmif, tagFilter, gc, variant);
}

IMG_LineDrawer* IMG_LineDrawer_Create(IMG_Context* context, IMG_PageManagerInterface* pmif,
                                      IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
    return IMG_LineDrawer_CreateIn(nullptr, context, pmif, tagFilter, gc);
}

// The segment and polygon are part of the record and need no release of their own. The context
// must still be alive, as its memory takes back a heap record.
int32_t IMG_LineDrawer_Destroy(IMG_LineDrawer* d) {
    if (d == nullptr) return 0;
    if (d->circle != nullptr) d->circle->head.destroy(&d->circle->head);
    if (d->outlinePath != nullptr) IMG_Path_Destroy(d->outlinePath);
    if (!d->inRoom) IMG_Memory_Free(d->context->memory, d);
    return 0;
}
