// Curved outlines are cubic segments flattened into imager paths. The circle
// keeps, for the round joins and caps of one stroke, the flattened left half
// of itself and paints it as mirrored trapezoids instead of scan-converting
// a path at every corner.
#include "render/imager/IMG_CurvedShape.h"

#include <cmath>
#include <cstring>

#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_Page.h"
#include "render/imager/IMG_PageManagerInterface.h"
#include "render/imager/IMG_Path.h"
#include "render/imager/IMG_TagFilter2Bit.h"
#include "render/renderer/IMG_Bezier.h"
#include "render/renderer/IMG_PathBuffer.h"
#include "render/renderer/IMG_PathFill.h"

namespace {

using Shape = IMG_GeometricShape;

// Implements ellipse, circle, Bezier and rounded rectangle shapes behind one common head of
// function pointers. Each creator stores its geometry and callbacks, and the callbacks cast the
// head back to the full record. Arcs pass through a shared outline routine that checks angles,
// builds cubics about the origin and appends them, moved to the centre, to a path. Fills of
// ellipses, circles and Bezier curves run between begin and finish, while the device fills skip
// that bracket and take coordinates as already mapped. The circle's buffer serves both as scratch
// space and as a template, with templateValid telling which.
constexpr float kRadiusEps = 1e-4f;
// Slightly below 360 so that rounding in a float subtraction does not hide a full turn.
constexpr float kFullTurn = 359.9999f;
constexpr double kDegToRad = 0.017453292519943334;
// Distance of a control point from its end point, as a fraction of the radius, when one cubic
// stands for a quarter circle; about 4/3 * (sqrt(2) - 1).
constexpr double kKappa = 0.5522847498309199;

struct EllipseShape {
    // Must stay the first member, because callbacks receive a Shape pointer and cast it to the
    // whole record. The same holds for the other shape records.
    Shape head;
    IMG_Point centre;
    float rx;
    float ry;
    float startAngle;  // degrees
    float endAngle;
    int32_t kind;      // 0 arc, 1 chord, 2 pie
};

struct BezierShape {
    Shape head;
    uint32_t count;      // 3 per segment
    IMG_Point start;
    IMG_Point* points;   // owned: control 1, control 2, end per segment
    uint8_t hasStart;
};

struct RoundRectShape {
    Shape head;
    IMG_Point corner0;
    IMG_Point corner1;
    float rx;
    float ry;
};

int32_t trunc32(double v) {
    constexpr double limit = 16777216.0;  // far outside any page, safe to convert
    // Written as a negated comparison so that NaN, which fails every ordering test, also lands on
    // -limit instead of reaching the integer cast. The cast cuts toward zero: 3.7 gives 3 and -3.7
    // gives -3.
    if (!(v > -limit)) v = -limit;
    if (v > limit) v = limit;
    return static_cast<int32_t>(v);
}

int32_t begin(IMG_TagFilter2Bit* tf, IMG_PageManagerInterface* pmif, int32_t kind, IMG_GraphicsContext* gc) {
    const IMG_ObjectDescriptor descriptor{IMG_OBJECT_GRAPHICS, kind, gc, nullptr};
    return IMG_TagFilter_Begin(tf, pmif, &descriptor);
}

int32_t finish(IMG_TagFilter2Bit* tf, IMG_PageManagerInterface* pmif, int32_t rc) {
    // End runs even when painting failed, so an object that was begun is also ended. Callers must
    // come here after a successful begin, and an error from either side yields -1.
    const int32_t end = IMG_TagFilter_End(tf, pmif);
    return rc != 0 || end != 0 ? -1 : 0;
}

// MoveTo on an empty path, else LineTo (a straight line joins the current point).
int32_t moveOrLine(IMG_Path* path, const IMG_Point& p, uint8_t t) {
    return path->state == IMG_PATH_STATE_EMPTY ? IMG_Path_MoveTo(path, &p, 1, t) : IMG_Path_LineTo(path, &p, 1, t);
}

bool anglesOk(float start, float end) {
    // NaN fails these comparisons and is refused. The sweep is limited as well as each angle: -90
    // to 270 passes with 360 degrees, -180 to 270 fails with 450.
    return start >= -360 && start <= 360 && end >= -360 && end <= 360 && std::fabs(start - end) <= 360;
}

// Segments of the arc about the origin and the radian start angle.
int32_t arcSegments(double rx, double ry, bool circle, float start, float end, IMG_Bezier* out, int32_t* count,
                    double* a0out) {
    // Taken from the caller's angles, because wrapping can reverse their order: -90 to 90 becomes
    // 270 to 90 but still runs upward.
    const int32_t direction = end > start ? 1 : 0;
    double a0 = start, a1 = end;
    if (a0 < 0) a0 += 360;
    if (a1 < 0) a1 += 360;
    // Wrapping folds a full turn with a negative start onto a single angle. For -90 to 270 both
    // become 270, and the added 360 makes the end 630, which restores the turn.
    if (start < 0 && end - start > kFullTurn) a1 += 360;
    a0 *= kDegToRad;
    a1 *= kDegToRad;
    *a0out = a0;
    *count = 0;
    // Equal angles are not an error: count stays 0, and the start angle already handed back lets
    // the caller place a single point.
    if (a0 == a1) return 0;
    return circle ? IMG_Bezier_Arc(rx, a0, a1, out, count, direction)
                  : IMG_Bezier_EllipseArc(rx, ry, a0, a1, out, count, direction);
}

int32_t addSegments(IMG_Path* path, const IMG_Bezier* seg, int32_t count, IMG_Point centre, uint8_t t) {
    for (int32_t k = 0; k < count; ++k) {
        IMG_Bezier b;
        IMG_Bezier_Translate(centre, &seg[k], &b);
        // The segment's start is left out because it is the path's current point: the caller has
        // moved there, or the previous segment ended there.
        const IMG_Point triple[3] = {b.control1, b.control2, b.end};
        if (IMG_Path_BezierTo(path, triple, 3, t) != 0) return -1;
    }
    return 0;
}

// The outline of an ellipse or circle arc, chord or pie; not closed.
int32_t arcOutline(IMG_Path* path, IMG_Point c, float rx, float ry, bool circle, float start, float end, int32_t kind,
                   uint8_t t) {
    // Angles are checked before anything is appended, so a refused range leaves the path
    // untouched.
    if (!anglesOk(start, end)) return -1;
    if (rx <= kRadiusEps || ry <= kRadiusEps) {
        // With both radii at or below the limit, the outline shrinks to a zero-length line at the
        // centre, whatever the angles are.
        if (rx <= kRadiusEps && ry <= kRadiusEps) {
            if (moveOrLine(path, c, t) != 0) return -1;
            return IMG_Path_LineTo(path, &c, 1, t);
        }
        // With one flat radius the outline is the full extent along the other axis, and the angles
        // play no part. For centre (10, 10), rx 0 and ry 5 the line runs from (10, 5) to (10, 15).
        const IMG_Point a = rx <= kRadiusEps ? IMG_Point{c.x, c.y - ry} : IMG_Point{c.x - rx, c.y};
        const IMG_Point b = rx <= kRadiusEps ? IMG_Point{c.x, c.y + ry} : IMG_Point{c.x + rx, c.y};
        if (moveOrLine(path, a, t) != 0) return -1;
        return IMG_Path_LineTo(path, &b, 1, t);
    }
    IMG_Bezier seg[IMG_BEZIER_MAX_ARC_SEGMENTS];
    int32_t count = 0;
    double a0 = 0;
    if (arcSegments(rx, ry, circle, start, end, seg, &count, &a0) != 0) return -1;
    IMG_Point first;
    if (count > 0) {
        first = {seg[0].start.x + c.x, seg[0].start.y + c.y};
    } else {
        // No segment exists to read a start from, so the point is computed on the curve. With both
        // angles 90, radius 10 and centre (0, 0), it is (0, 10).
        first = {static_cast<float>(c.x + rx * std::cos(a0)), static_cast<float>(c.y + ry * std::sin(a0))};
    }
    if (moveOrLine(path, first, t) != 0) return -1;
    if (addSegments(path, seg, count, c, t) != 0) return -1;
    // A pie draws its two straight sides explicitly, from the arc's end to the centre and then
    // back to the first point.
    if (kind == 2) {
        const IMG_Point back[2] = {c, first};
        return IMG_Path_LineTo(path, back, 2, t);
    }
    // Without segments the current point is already the first point, so a chord has nothing to
    // join.
    if (kind == 1 && count > 0) return IMG_Path_LineTo(path, &first, 1, t);
    return 0;
}

// ---- ellipse -------------------------------------------------------------

int32_t freeShape(Shape* s) {
    // Enough on its own for the ellipse and rounded rectangle, which own no other memory. Shapes
    // that do must release it first, since the record is gone afterwards.
    IMG_Memory_Free(s->context->memory, s);
    return 0;
}

// Degenerate ellipses: a one-pixel span or line; `transform` maps through the ctm.
int32_t degenerate(IMG_PageManagerInterface* pmif, IMG_GraphicsContext* gc, IMG_Point c, float rx, float ry,
                   bool transform) {
    if (rx <= kRadiusEps && ry <= kRadiusEps) {
        if (transform) IMG_Matrix_TransformPoints(&gc->ctm, 1, &c, &c);
        // Checked after the mapping, because the ctm can also turn finite input into infinity or
        // NaN.
        if (!std::isfinite(c.x) || !std::isfinite(c.y)) return -1;
        // The row is the truncated y and the span is one unit wide: (10.3, 20.8) gives row 20 from
        // x 10.3 to 11.3.
        IMG_Span span{trunc32(c.y), c.x, c.x + 1};
        return pmif->fillSpan(pmif, &span) != 0 ? -1 : 0;
    }
    IMG_Point ends[2];
    if (rx <= kRadiusEps) ends[0] = {c.x, c.y - ry}, ends[1] = {c.x, c.y + ry};
    else ends[0] = {c.x - rx, c.y}, ends[1] = {c.x + rx, c.y};
    // Both ends are worked out in user space and mapped afterwards, so the line follows any
    // rotation or skew in the ctm.
    if (transform) IMG_Matrix_TransformPoints(&gc->ctm, 2, ends, ends);
    if (!std::isfinite(ends[0].x) || !std::isfinite(ends[0].y) || !std::isfinite(ends[1].x) ||
        !std::isfinite(ends[1].y))
        return -1;
    const IMG_Line line{ends[0].x, ends[0].y, ends[1].x, ends[1].y};
    return pmif->drawLine(pmif, &line) != 0 ? -1 : 0;
}

// Closed outline in a temporary path, filled as it stands.
int32_t fillOutline(Shape* s, IMG_PageManagerInterface* pmif, IMG_GraphicsContext* gc, IMG_Point c, float rx,
                    float ry, bool circle, float start, float end, int32_t kind, uint8_t t) {
    IMG_Path* path = IMG_Path_Create(s->context, gc);
    if (path == nullptr) return -1;
    int32_t rc = arcOutline(path, c, rx, ry, circle, start, end, kind, t);
    // arcOutline leaves the contour open, and closing it joins a plain arc's end to its start. A
    // filled arc therefore covers the same area as a chord.
    if (rc == 0) rc = IMG_Path_Close(path);
    if (rc == 0) rc = IMG_PathBuffer_Fill(0, path->buffer, s->context, pmif, gc);
    IMG_Path_Destroy(path);
    return rc != 0 ? -1 : 0;
}

int32_t ellipseFill(Shape* s, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
    auto* e = reinterpret_cast<EllipseShape*>(s);
    if (begin(tf, pmif, IMG_DESCRIPTOR_FILL, gc) != 0) return -1;
    const int32_t rc = e->rx <= kRadiusEps || e->ry <= kRadiusEps
                           ? degenerate(pmif, gc, e->centre, e->rx, e->ry, true)
                           : fillOutline(s, pmif, gc, e->centre, e->rx, e->ry, false, e->startAngle, e->endAngle,
                                         e->kind, 1);
    return finish(tf, pmif, rc);
}

int32_t ellipseFillDevice(Shape* s, IMG_PageManagerInterface* pmif, IMG_GraphicsContext* gc) {
    auto* e = reinterpret_cast<EllipseShape*>(s);
    // Passes false here and 0 below, so neither the flat case nor the outline goes through the
    // ctm.
    if (e->rx <= kRadiusEps || e->ry <= kRadiusEps) return degenerate(pmif, gc, e->centre, e->rx, e->ry, false);
    return fillOutline(s, pmif, gc, e->centre, e->rx, e->ry, false, e->startAngle, e->endAngle, e->kind, 0);
}

int32_t strokeOutline(Shape* s, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc,
                      IMG_Point c, float rx, float ry, bool circle, float start, float end, int32_t kind) {
    if (begin(tf, pmif, IMG_DESCRIPTOR_STROKE, gc) != 0) return -1;
    IMG_Path* path = IMG_Path_Create(s->context, gc);
    // A path that could not be created becomes an error code rather than an early return, because
    // the object begun above still has to be finished. Flat radii need no branch here: arcOutline
    // turns them into lines.
    int32_t rc = path == nullptr ? -1 : arcOutline(path, c, rx, ry, circle, start, end, kind, 1);
    if (rc == 0) rc = IMG_Path_Stroke(path, s->context, pmif, tf, gc);
    if (path != nullptr) IMG_Path_Destroy(path);
    return finish(tf, pmif, rc);
}

int32_t ellipseStroke(Shape* s, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
    auto* e = reinterpret_cast<EllipseShape*>(s);
    return strokeOutline(s, pmif, tf, gc, e->centre, e->rx, e->ry, false, e->startAngle, e->endAngle, e->kind);
}

int32_t ellipseToPath(Shape* s, IMG_Path* path, IMG_GraphicsContext*, uint8_t t) {
    auto* e = reinterpret_cast<EllipseShape*>(s);
    if (path == nullptr) return -1;
    // Joins an existing current point with a straight line and adds no close, so a caller can
    // carry on the same subpath.
    return arcOutline(path, e->centre, e->rx, e->ry, false, e->startAngle, e->endAngle, e->kind, t);
}

// ---- circle --------------------------------------------------------------

int32_t circleDestroy(Shape* s) {
    auto* c = reinterpret_cast<IMG_CircleShape*>(s);
    // The buffer goes first because its pointer lives in the record that freeShape releases.
    IMG_PathBuffer_Destroy(c->buffer);
    return freeShape(s);
}

// An exact test on purpose-sized values: a full turn written as -180 to 180 takes the general
// outline instead. The kind is not looked at, so a pie from 0 to 360 paints as a plain disc
// without radius lines.
bool fullCircle(const IMG_CircleShape* c) { return c->startAngle == 0 && c->endAngle == 360; }

int32_t centreSpan(IMG_PageManagerInterface* pmif, IMG_Point p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return -1;
    IMG_Span span{trunc32(p.y), p.x, p.x + 1};
    return pmif->fillSpan(pmif, &span) != 0 ? -1 : 0;
}

int32_t circleFill(Shape* s, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
    auto* c = reinterpret_cast<IMG_CircleShape*>(s);
    if (begin(tf, pmif, IMG_DESCRIPTOR_FILL, gc) != 0) return -1;
    int32_t rc = 0;
    if (c->radius <= kRadiusEps) {
        c->templateValid = 0;
        IMG_Point p;
        // The result goes to a local point, leaving the record's centre in user space for later
        // calls.
        IMG_Matrix_TransformPoints(&gc->ctm, 1, &c->centre, &p);
        rc = centreSpan(pmif, p);
    } else if (fullCircle(c)) {
        // Mapped segment by segment: a non-conformal ctm makes it an ellipse.
        IMG_PathBuffer_Reset(c->buffer);
        // The buffer is about to hold an outline mapped through the ctm, which paintTemplate must
        // not read as a half-circle. Clearing the flag before the work keeps this true when
        // flattening fails midway.
        c->templateValid = 0;
        IMG_Bezier seg[4];
        IMG_Bezier_Circle(c->radius, seg);
        IMG_Point centre;
        IMG_Matrix_TransformPoints(&gc->ctm, 1, &c->centre, &centre);
        // The flags join the four quadrants into one contour: the first opens it, the next two
        // continue it and the last continues and closes it.
        const uint32_t flags[4] = {IMG_BEZIER_LEAVE_OPEN, IMG_BEZIER_LEAVE_OPEN | IMG_BEZIER_CONTINUE,
                                   IMG_BEZIER_LEAVE_OPEN | IMG_BEZIER_CONTINUE, IMG_BEZIER_CONTINUE | IMG_BEZIER_CLOSE};
        for (int k = 0; k < 4 && rc == 0; ++k) {
            IMG_Bezier_Transform(&gc->ctm, &seg[k], &seg[k]);
            IMG_Bezier_Translate(centre, &seg[k], &seg[k]);
            rc = IMG_Bezier_Flatten(&seg[k], IMG_BEZIER_TOLERANCE, c->buffer, flags[k]);
        }
        if (rc == 0) rc = IMG_PathBuffer_Fill(0, c->buffer, s->context, pmif, gc);
    } else {
        rc = fillOutline(s, pmif, gc, c->centre, c->radius, c->radius, true, c->startAngle, c->endAngle, c->kind, 1);
    }
    return finish(tf, pmif, rc);
}

// The template is built about the origin, so moving the centre does not invalidate it; a change of
// radius does. Points run downward from -r to r in y, the order paintTemplate needs to form its
// bands.
int32_t buildTemplate(IMG_CircleShape* c) {
    IMG_Bezier q;
    IMG_Bezier_Quadrant(c->radius, &q, 2);
    IMG_Bezier_Mirror(&q, &q, 45);  // (0, -r) to (-r, 0)
    IMG_PathBuffer_Reset(c->buffer);
    if (IMG_Bezier_Flatten(&q, IMG_BEZIER_TOLERANCE, c->buffer, 0) != 0) return -1;
    IMG_Bezier_Mirror(&q, &q, 180);
    IMG_Bezier_Mirror(&q, &q, 135);  // (-r, 0) to (0, r)
    // This quadrant begins at (-r, 0), where the first one ended, so it continues the same chain
    // instead of starting another.
    if (IMG_Bezier_Flatten(&q, IMG_BEZIER_TOLERANCE, c->buffer, IMG_BEZIER_CONTINUE) != 0) return -1;
    // Set after both quadrants are in, so a half-built chain is never marked valid here. On
    // failure the caller clears any flag left from an earlier radius.
    c->templateValid = 1;
    c->templateRadius = c->radius;
    return 0;
}

// The left half-circle's chain of points and its mirror bound one band per
// pair of consecutive points.
int32_t paintTemplate(IMG_CircleShape* c, IMG_PageManagerInterface* pmif) {
    const float cx = c->centre.x, cy = c->centre.y;
    if (!std::isfinite(cx) || !std::isfinite(cy)) return -1;
    IMG_PathBuffer_Rewind(c->buffer);
    IMG_Point* pts = nullptr;
    bool havePrevious = false;
    IMG_Point prev{};
    for (IMG_PathRecord* r = IMG_PathBuffer_Next(c->buffer, &pts); r != nullptr;
         r = IMG_PathBuffer_Next(c->buffer, &pts)) {
        // Just these two record types supply outline points. The previous point is kept across
        // records, so a band can start in one record and end in the next.
        if (r->opcode != IMG_PATH_START && r->opcode != IMG_PATH_CONTINUE) continue;
        for (uint32_t k = 0; k < r->count; ++k) {
            const IMG_Point p = pts[k];
            // Two points at the same y enclose no area and would give the slopes a zero divisor.
            // Such a pair paints nothing, but prev still moves on to the newer point.
            if (havePrevious && p.y > prev.y) {
                const float y = cy + prev.y, y2 = cy + p.y;
                const float lx = cx + prev.x, lx2 = cx + p.x;
                // Template x values are zero or negative, so adding one to cx gives the left edge
                // and subtracting it gives the right edge.
                const float rx = cx - prev.x, rx2 = cx - p.x;
                const float dxl = (lx2 - lx) / (y2 - y), dxr = (rx2 - rx) / (y2 - y);
                // Picks the rows whose centres lie in the band. For y 10.2 to 13.7, h is
                // trunc(10.7) = 10 and l is trunc(13.2) = 13. A following band starting at 13.7
                // gets h = trunc(14.2) = 14, so no row is painted twice.
                const int32_t h = trunc32(y + 0.5), l = trunc32(y2 - 0.5);
                // Distance from the band's top to the first row's centre, used to slide both edges
                // there. With y 10.2 and h 10 it is 0.3, so a left edge at 5 with slope -0.5
                // starts at 4.85.
                const float m = static_cast<float>(h) + 0.5f - y;
                int32_t rc = 0;
                // A band may cover several rows, one row or none. From 10.6 to 11.2, h is 11 and l
                // is 10: no row centre falls inside, and nothing is painted.
                if (h < l) {
                    IMG_Trapezoid t{h, l, lx + m * dxl, rx + m * dxr, dxl, dxr};
                    rc = pmif->fillTrapezoid(pmif, &t);
                } else if (h == l) {
                    IMG_Span span{h, lx + m * dxl, rx + m * dxr};
                    rc = pmif->fillSpan(pmif, &span);
                }
                if (rc != 0) return rc;
            }
            prev = p;
            havePrevious = true;
        }
    }
    return 0;
}

int32_t circleFillDevice(Shape* s, IMG_PageManagerInterface* pmif, IMG_GraphicsContext* gc) {
    auto* c = reinterpret_cast<IMG_CircleShape*>(s);
    if (c->radius <= kRadiusEps) return centreSpan(pmif, c->centre);
    if (fullCircle(c)) {
        // Repeated fills with an unchanged radius reuse the chain, wherever the centre has moved.
        // The radius is compared exactly, so even a tiny change causes a rebuild.
        if ((c->templateValid == 0 || c->templateRadius != c->radius) && buildTemplate(c) != 0) {
            // buildTemplate resets the buffer before it can fail, so a flag still set from the
            // previous radius would describe contents that are gone.
            c->templateValid = 0;
            return -1;
        }
        return paintTemplate(c, pmif) != 0 ? -1 : 0;
    }
    c->templateValid = 0;
    return fillOutline(s, pmif, gc, c->centre, c->radius, c->radius, true, c->startAngle, c->endAngle, c->kind, 0);
}

int32_t circleStroke(Shape* s, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
    auto* c = reinterpret_cast<IMG_CircleShape*>(s);
    if (c->radius <= kRadiusEps) c->templateValid = 0;
    return strokeOutline(s, pmif, tf, gc, c->centre, c->radius, c->radius, true, c->startAngle, c->endAngle, c->kind);
}

int32_t circleToPath(Shape* s, IMG_Path* path, IMG_GraphicsContext*, uint8_t t) {
    auto* c = reinterpret_cast<IMG_CircleShape*>(s);
    if (path == nullptr) return -1;
    if (c->radius <= kRadiusEps) c->templateValid = 0;
    return arcOutline(path, c->centre, c->radius, c->radius, true, c->startAngle, c->endAngle, c->kind, t);
}

// ---- Bezier curve ------------------------------------------------------------

int32_t bezierDestroy(Shape* s) {
    auto* b = reinterpret_cast<BezierShape*>(s);
    // The array is returned to this context's memory, so it must have been allocated there. It may
    // be null when the shape has no segments.
    if (b->points != nullptr) IMG_Memory_Free(s->context->memory, b->points);
    return freeShape(s);
}

IMG_Path* bezierPath(BezierShape* b, IMG_GraphicsContext* gc, uint8_t t) {
    IMG_Path* path = IMG_Path_Create(b->head.context, gc);
    if (path == nullptr) return nullptr;
    int32_t rc = IMG_Path_MoveTo(path, &b->start, 1, t);
    if (rc == 0 && b->count > 0) rc = IMG_Path_BezierTo(path, b->points, b->count, t);
    if (rc == 0 && path->state == IMG_PATH_STATE_OPEN) {
        const IMG_Point& last = b->points[b->count - 1];
        // The curve is closed when its last end point equals the start exactly; a difference in
        // the last bit leaves it open and ended.
        rc = last.x == b->start.x && last.y == b->start.y ? IMG_Path_Close(path) : IMG_Path_End(path);
    }
    if (rc != 0) {
        IMG_Path_Destroy(path);
        return nullptr;
    }
    return path;
}

int32_t bezierPaint(Shape* s, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc,
                    bool stroke) {
    auto* b = reinterpret_cast<BezierShape*>(s);
    if (begin(tf, pmif, stroke ? IMG_DESCRIPTOR_STROKE : IMG_DESCRIPTOR_FILL, gc) != 0) return -1;
    // The flag and the paint call belong together: IMG_Path_Fill gets points added without
    // mapping, while the stroke gets mapped ones. roundPaint adds mapped points for its fill too,
    // and so calls the NOTRANSFORM variant.
    IMG_Path* path = bezierPath(b, gc, stroke ? 1 : 0);
    int32_t rc = -1;
    if (path != nullptr) {
        rc = stroke ? IMG_Path_Stroke(path, s->context, pmif, tf, gc) : IMG_Path_Fill(path, s->context, pmif, tf, gc);
        if (IMG_Path_Destroy(path) != 0) rc = -1;
    }
    return finish(tf, pmif, rc);
}

int32_t bezierFill(Shape* s, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
    return bezierPaint(s, pmif, tf, gc, false);
}
int32_t bezierStroke(Shape* s, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
    return bezierPaint(s, pmif, tf, gc, true);
}
int32_t bezierToPath(Shape* s, IMG_Path* path, IMG_GraphicsContext*, uint8_t t) {
    auto* b = reinterpret_cast<BezierShape*>(s);
    // The stored start is not used here; the curve continues from the path's current point, and an
    // empty path gives -1.
    return IMG_BezierShape_AddPoints(path, b->points, b->count, t);
}

// ---- rounded rectangle ---------------------------------------------------

int32_t corner(IMG_Path* path, IMG_Point f, IMG_Point t, IMG_Point c, uint8_t tr) {
    const float k = static_cast<float>(kKappa);
    // Each control point leaves its end along the tangent, which for a quarter ellipse is parallel
    // to the other end's radius. From (90, 0) to (100, 10) about (90, 10), the controls are about
    // (95.52, 0) and (100, 4.48).
    const IMG_Point triple[3] = {{f.x + k * (t.x - c.x), f.y + k * (t.y - c.y)},
                                 {t.x + k * (f.x - c.x), t.y + k * (f.y - c.y)},
                                 t};
    return IMG_Path_BezierTo(path, triple, 3, tr);
}

int32_t roundOutline(RoundRectShape* r, IMG_Path* path, uint8_t t) {
    const float x0 = r->corner0.x, y0 = r->corner0.y, x1 = r->corner1.x, y1 = r->corner1.y;
    const float rx = r->rx, ry = r->ry;
    const IMG_Point start{x0 + rx, y0};
    if (moveOrLine(path, start, t) != 0) return -1;
    struct Side {
        IMG_Point lineEnd, to, centre;
    };
    // Each entry is a straight side followed by the corner at its end, in order round the
    // rectangle. For corners (0, 0) and (100, 50) with radii 10, the first goes to (90, 0) and
    // curves to (100, 10); the last curve ends at (10, 0), the starting point.
    const Side sides[4] = {{{x1 - rx, y0}, {x1, y0 + ry}, {x1 - rx, y0 + ry}},
                           {{x1, y1 - ry}, {x1 - rx, y1}, {x1 - rx, y1 - ry}},
                           {{x0 + rx, y1}, {x0, y1 - ry}, {x0 + rx, y1 - ry}},
                           {{x0, y0 + ry}, {x0 + rx, y0}, {x0 + rx, y0 + ry}}};
    for (const Side& s : sides) {
        if (IMG_Path_LineTo(path, &s.lineEnd, 1, t) != 0) return -1;
        if (corner(path, s.lineEnd, s.to, s.centre, t) != 0) return -1;
    }
    return 0;
}

int32_t roundPaint(Shape* s, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc,
                   bool stroke) {
    auto* r = reinterpret_cast<RoundRectShape*>(s);
    IMG_Path* path = IMG_Path_Create(s->context, gc);
    if (path == nullptr) return -1;
    int32_t rc = roundOutline(r, path, 1);
    if (rc == 0)
        rc = stroke ? IMG_Path_Stroke(path, s->context, pmif, tf, gc)
                    : IMG_Path_Fill_NOTRANSFORM(path, s->context, pmif, tf, gc);
    IMG_Path_Destroy(path);
    return rc != 0 ? -1 : 0;
}

int32_t roundFill(Shape* s, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
    return roundPaint(s, pmif, tf, gc, false);
}
int32_t roundStroke(Shape* s, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
    return roundPaint(s, pmif, tf, gc, true);
}
int32_t roundToPath(Shape* s, IMG_Path* path, IMG_GraphicsContext*, uint8_t t) {
    if (path == nullptr) return -1;
    return roundOutline(reinterpret_cast<RoundRectShape*>(s), path, t);
}


}  // namespace

IMG_GeometricShape* IMG_EllipseShape_Create(IMG_Context* context, float rx, float ry, IMG_Point centre,
                                            float startAngle, float endAngle, int32_t kind) {
    auto* e = reinterpret_cast<EllipseShape*>(IMG_GeometricShape_Alloc(context, sizeof(EllipseShape), "IMG_EllipseShape"));
    if (e == nullptr) return nullptr;
    e->head.destroy = freeShape;
    e->head.fill = ellipseFill;
    e->head.fillDevice = ellipseFillDevice;
    e->head.stroke = ellipseStroke;
    e->head.addToPath = ellipseToPath;
    e->centre = centre;
    e->rx = rx;
    e->ry = ry;
    // Angles and kind are stored unchecked. A bad angle range shows up as -1 once an outline is
    // built, and a kind other than 1 or 2 acts as an arc.
    e->startAngle = startAngle;
    e->endAngle = endAngle;
    e->kind = kind;
    return &e->head;
}

IMG_GeometricShape* IMG_CircleShape_Create(IMG_Context* context, float radius, IMG_Point centre, float startAngle,
                                           float endAngle, int32_t kind) {
    auto* c = reinterpret_cast<IMG_CircleShape*>(IMG_GeometricShape_Alloc(context, sizeof(IMG_CircleShape), "IMG_CircleShape"));
    if (c == nullptr) return nullptr;
    c->buffer = IMG_PathBuffer_Create(context);
    // Freed directly because the destroy callback is not installed yet and there is no buffer to
    // release.
    if (c->buffer == nullptr) {
        IMG_Memory_Free(context->memory, c);
        return nullptr;
    }
    c->head.destroy = circleDestroy;
    c->head.fill = circleFill;
    c->head.fillDevice = circleFillDevice;
    c->head.stroke = circleStroke;
    c->head.addToPath = circleToPath;
    c->centre = centre;
    c->radius = radius;
    c->startAngle = startAngle;
    c->endAngle = endAngle;
    c->kind = kind;
    return &c->head;
}

int32_t IMG_CircleShape_AddToPath(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext*, uint8_t t) {
    auto* c = reinterpret_cast<IMG_CircleShape*>(shape);
    if (c == nullptr || path == nullptr) return -1;
    // Comes before the radius test, so bad angles fail even for a circle too small to add
    // anything.
    if (!anglesOk(c->startAngle, c->endAngle)) return -1;
    if (c->radius <= kRadiusEps) {
        c->templateValid = 0;
        return 0;
    }
    // Makes the next full-circle device fill rebuild its template, even if the radius is
    // unchanged.
    c->templateValid = 0;
    IMG_Bezier seg[IMG_BEZIER_MAX_ARC_SEGMENTS];
    int32_t count = 0;
    double a0 = 0;
    if (arcSegments(c->radius, c->radius, true, c->startAngle, c->endAngle, seg, &count, &a0) != 0) return -1;
    if (count > 0) {
        const IMG_Point first{seg[0].start.x + c->centre.x, seg[0].start.y + c->centre.y};
        // Unlike circleToPath, this starts a new subpath even when the path has a current point,
        // and closes it below. The kind has no effect here, so a pie gets no lines to the centre.
        if (IMG_Path_MoveTo(path, &first, 1, t) != 0) return -1;
        if (addSegments(path, seg, count, c->centre, t) != 0) return -1;
        return IMG_Path_Close(path);
    }
    const IMG_Point p{static_cast<float>(c->centre.x + c->radius * std::cos(a0)),
                      static_cast<float>(c->centre.y + c->radius * std::sin(a0))};
    if (IMG_Path_MoveTo(path, &p, 1, t) != 0) return -1;
    // An empty arc has no curve to close: a pie adds a line to the centre and back, and other
    // kinds leave just the move.
    if (c->kind == 2) {
        const IMG_Point back[2] = {c->centre, p};
        return IMG_Path_LineTo(path, back, 2, t);
    }
    return 0;
}

int32_t IMG_BezierShape_AddPoints(IMG_Path* path, const IMG_Point* points, uint32_t count, uint8_t t) {
    // A cubic takes its start from the current point, which an empty path lacks. Note that count
    // is in points, three per segment.
    if (path == nullptr || path->state == IMG_PATH_STATE_EMPTY) return -1;
    return IMG_Path_BezierTo(path, points, count, t);
}

IMG_GeometricShape* IMG_BezierShape_Create(IMG_Context* context, uint16_t segments, const IMG_Point* start,
                                           IMG_Point* points) {
    if (segments > 0 && points == nullptr) return nullptr;
    auto* b = reinterpret_cast<BezierShape*>(IMG_GeometricShape_Alloc(context, sizeof(BezierShape), "IMG_BezierShape"));
    if (b == nullptr) return nullptr;
    // No fillDevice is assigned here or for the rounded rectangle; the ellipse and circle are the
    // shapes that set one.
    b->head.destroy = bezierDestroy;
    b->head.fill = bezierFill;
    b->head.stroke = bezierStroke;
    b->head.addToPath = bezierToPath;
    // Cannot overflow: 65535 segments, the most a uint16_t holds, give 196605 points.
    b->count = 3u * segments;
    b->points = points;
    // Without a start the origin is stored, so fill and stroke would begin at (0, 0).
    b->start = start != nullptr ? *start : IMG_Point{0, 0};
    b->hasStart = start != nullptr ? 1 : 0;
    return &b->head;
}

IMG_GeometricShape* IMG_RoundRectShape_Create(IMG_Context* context, IMG_Point corner0, IMG_Point corner1, float rx,
                                              float ry) {
    auto* r = reinterpret_cast<RoundRectShape*>(IMG_GeometricShape_Alloc(context, sizeof(RoundRectShape), "IMG_RoundRectShape"));
    if (r == nullptr) return nullptr;
    r->head.destroy = freeShape;
    r->head.fill = roundFill;
    r->head.stroke = roundStroke;
    r->head.addToPath = roundToPath;
    // The corners are stored unsorted. roundOutline adds the radii to corner0 and subtracts them
    // from corner1, so corner0 is expected to hold the smaller x and y.
    r->corner0 = corner0;
    r->corner1 = corner1;
    r->rx = rx;
    r->ry = ry;
    return &r->head;
}
