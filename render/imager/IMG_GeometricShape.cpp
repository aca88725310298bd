// Axis-parallel rectangles and scanlines go straight to the interface as
// device rectangles; everything else becomes a temporary imager path that
// the scan converter or a stroker paints. Strokes of solid copy lines are
// drawn by a line drawer directly, without building a path.
#include "render/imager/IMG_GeometricShape.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_Page.h"
#include "render/imager/IMG_PageManagerInterface.h"
#include "render/imager/IMG_Path.h"
#include "render/imager/IMG_TagFilter2Bit.h"
#include "render/renderer/IMG_LineDrawer.h"
#include "render/renderer/IMG_PathBuffer.h"
#include "render/renderer/IMG_PathFill.h"

namespace {

using Shape = IMG_GeometricShape;

// Paints polylines, scanlines, rectangles and rectangle sets through function pointers held at the
// start of each shape record. A create function gets a zeroed record from IMG_GeometricShape_Alloc
// and installs its handlers, which cast the shape pointer back to their own record; this works
// only while head stays the first member. Fill and stroke open an object on the tag filter, choose
// the direct or the path route by matrix, line style or copy mode, and close the object again even
// if painting failed. A shape releases its memory through the context stored in its head.
struct PolylineShape {
    Shape head;
    uint32_t count;
    IMG_Point* points;  // owned
};

// Each scanline is one user unit high and runs to the right from its point by its width. Both
// arrays must have count entries.
struct Scanlines {
    Shape head;
    uint32_t count;
    IMG_Point* points;  // owned: left end of each scanline
    uint16_t* widths;   // owned
};

// The corners may be given in either order. They are user coordinates for fill and stroke, but
// device coordinates for fillDevice.
struct RectangleShape {
    Shape head;
    IMG_Point corner0;
    IMG_Point corner1;
    uint8_t inclusive;
};

// Group g has rows[g] rows of perRow[g] rectangles, all heights[g] tall, stacked without gaps from
// topY. The entries of xs and widths run on through all rows and groups: rows {2, 1} with perRow
// {3, 2} use 2*3 + 1*2 = 8 of them. Without ownsArrays the arrays stay with the caller and must
// outlive the shape.
struct RectangleSet {
    Shape head;
    uint16_t rectangleCount;  // not read by painting
    uint16_t groupCount;
    float topY;
    uint16_t* rows;     // per group
    uint16_t* perRow;   // per group
    float* heights;     // per group
    float* xs;          // per rectangle
    float* widths;      // per rectangle
    uint8_t ownsArrays;
};

IMG_MemoryContext* memoryOf(Shape* s) { return s->context->memory; }

// A shape with a count of 0 may have null arrays, which are skipped here.
void release(Shape* s, void* block) {
    if (block != nullptr) IMG_Memory_Free(memoryOf(s), block);
}

// Default handlers, so that asking a shape for something it lacks gives -1 instead of a call
// through a null pointer.
int32_t unsupportedDevice(Shape*, IMG_PageManagerInterface*, IMG_GraphicsContext*) { return -1; }
int32_t unsupportedPath(Shape*, IMG_Path*, IMG_GraphicsContext*, uint8_t) { return -1; }

// Each successful call needs a matching IMG_TagFilter_End. If this fails, the painters return at
// once without one.
int32_t begin(IMG_TagFilter2Bit* tf, IMG_PageManagerInterface* pmif, int32_t objectClass, int32_t kind,
              IMG_GraphicsContext* gc) {
    const IMG_ObjectDescriptor descriptor{objectClass, kind, gc, nullptr};
    return IMG_TagFilter_Begin(tf, pmif, &descriptor);
}

// Converting a double outside the int32_t range is undefined, so the value is limited first.
// Truncation goes toward zero; callers add 0.5 to round, so 10.6 becomes 11.1 and then 11.
int32_t trunc32(double v) {
    constexpr double limit = 16777216.0;  // far outside any page, safe to convert
    // The comparison is negated to catch NaN as well, which would pass a plain "less than" test.
    if (!(v > -limit)) v = -limit;
    if (v > limit) v = limit;
    return static_cast<int32_t>(v);
}

bool finite(const IMG_Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Temporary path of the four corners (user space, transformed as added), closed.
IMG_Path* boxPath(Shape* s, IMG_GraphicsContext* gc, IMG_Point c0, IMG_Point c1) {
    IMG_Path* path = IMG_Path_Create(s->context, gc);
    if (path == nullptr) return nullptr;
    // Walks round the box so that neighbours share an edge: (0,0) and (4,2) give (0,0), (4,0),
    // (4,2), (0,2). Taking the two given corners one after the other would draw a diagonal.
    const IMG_Point pts[4] = {c0, {c1.x, c0.y}, c1, {c0.x, c1.y}};
    if (IMG_Path_MoveTo(path, pts, 1, 1) != 0 || IMG_Path_LineTo(path, pts + 1, 3, 1) != 0 ||
        IMG_Path_Close(path) != 0) {
        IMG_Path_Destroy(path);
        return nullptr;
    }
    return path;
}

// Exclusive rectangles lose the device pixel under the user's right and bottom edges.
void shrink(int32_t orientation, IMG_Point& lo, IMG_Point& hi) {
    // lo and hi are already a device box, so the matrix orientation decides which device sides the
    // user's right and bottom edges have become. In the default case a box from (10,20) to (15,30)
    // ends at (14,29); the other cases take the pixel from the low side of x, of y or of both.
    switch (orientation) {
        case 9: case 118: lo.x += 1; hi.y -= 1; break;
        case 18: case 109: lo.x += 1; lo.y += 1; break;
        case 27: case 100: hi.x -= 1; lo.y += 1; break;
        default: hi.x -= 1; hi.y -= 1; break;
    }
}

int32_t paintBox(RectangleShape* r, IMG_PageManagerInterface* pmif, IMG_GraphicsContext* gc, IMG_Point lo, IMG_Point hi) {
    if (!finite(lo) || !finite(hi)) return -1;
    // Snapping comes before shrinking, so that the whole pixel is taken off the final edges.
    if (gc->strokeAdjust) {
        IMG_Path_SnapPoints(&lo, 1);
        IMG_Path_SnapPoints(&hi, 1);
    }
    if (r->inclusive == 0) shrink(IMG_Matrix_Orientation(&gc->ctm), lo, hi);
    // Rows are whole numbers with the last one included, hence the -1, while x stays fractional.
    // With y from 10.2 to 13.7 the rows are 10 to 13.
    IMG_Rect rect{trunc32(lo.y + 0.5), trunc32(hi.y + 0.5) - 1, lo.x, hi.x};
    uint8_t addX = 1, addY = 1;
    // A thin box can round away to nothing: y from 10.6 to 11.2 gives first row 11 and last row
    // 10. The middle, 10.9, then selects row 11 alone. The same is done for columns. A box whose
    // edges are equal, perhaps after shrinking, is not widened.
    if (gc->fillMode != 0 && (gc->clipDrawing != 0 || IMG_GraphicsContext_IsCopy(gc))) {
        // A hairline keeps one pixel column or row at its rounded middle.
        if (hi.x > lo.x && trunc32(lo.x + 0.5) >= trunc32(hi.x + 0.5)) {
            rect.x0 = static_cast<float>(trunc32((lo.x + hi.x) / 2 + 0.5));
            rect.x1 = rect.x0 + 1;
            addX = 0;
        }
        if (hi.y > lo.y && rect.lastRow < rect.firstRow) {
            rect.firstRow = rect.lastRow = trunc32((lo.y + hi.y) / 2 + 0.5);
            addY = 0;
        }
    }
    return pmif->fillRectangle(pmif, &rect, addX, addY);
}

// ---- rectangle ---------------------------------------------------------

int32_t rectDestroy(Shape* s) {
    IMG_Memory_Free(memoryOf(s), s);
    return 0;
}

int32_t rectFill(Shape* s, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
    auto* r = reinterpret_cast<RectangleShape*>(s);
    if (begin(tf, pmif, IMG_OBJECT_GRAPHICS, IMG_DESCRIPTOR_FILL, gc) != 0) return -1;
    int32_t rc = 0;
    // Without an axis-parallel orientation the result is no device rectangle, so its outline is
    // filled as a path.
    if (IMG_Matrix_Orientation(&gc->ctm) == IMG_ORIENTATION_NONE) {
        IMG_Path* path = boxPath(s, gc, r->corner0, r->corner1);
        if (path != nullptr) {
            // boxPath has already transformed the corners, and a fill that transforms would apply
            // the matrix twice.
            IMG_Path_Fill_NOTRANSFORM(path, s->context, pmif, tf, gc);
            IMG_Path_Destroy(path);
        }
    } else {
        IMG_Point lo, hi;
        IMG_Matrix_TransformBox(&gc->ctm, &r->corner0, &r->corner1, &lo, &hi);
        rc = paintBox(r, pmif, gc, lo, hi);
    }
    // Runs after a failed paint too, to keep the tag filter balanced; a failure of either step
    // gives -1.
    const int32_t end = IMG_TagFilter_End(tf, pmif);
    return rc != 0 || end != 0 ? -1 : 0;
}

// No matrix is applied to the corners, so they are put in order here. The caller gets no tag
// filter object around this fill. An exclusive box is still shrunk by the orientation of the
// current matrix.
int32_t rectFillDevice(Shape* s, IMG_PageManagerInterface* pmif, IMG_GraphicsContext* gc) {
    auto* r = reinterpret_cast<RectangleShape*>(s);
    const IMG_Point lo{std::fmin(r->corner0.x, r->corner1.x), std::fmin(r->corner0.y, r->corner1.y)};
    const IMG_Point hi{std::fmax(r->corner0.x, r->corner1.x), std::fmax(r->corner0.y, r->corner1.y)};
    return paintBox(r, pmif, gc, lo, hi) != 0 ? -1 : 0;
}

// Needs a matrix that keeps the box axis-parallel; rectStroke sends the others to the path
// stroker. The box is shrunk, then inset, and snapped last, so the snapped corners are the ones
// drawn.
int32_t rectStrokeDirect(RectangleShape* r, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
    IMG_LineDrawer* d = IMG_LineDrawer_Create(r->head.context, pmif, tf, gc);
    if (d == nullptr) return -1;
    IMG_Point lo, hi;
    IMG_Matrix_TransformBox(&gc->ctm, &r->corner0, &r->corner1, &lo, &hi);
    if (r->inclusive == 0) shrink(IMG_Matrix_Orientation(&gc->ctm), lo, hi);
    // Moving each edge in by half the width keeps the ink inside. With width 4 and x from 10 to
    // 50, the lines run at 12 and 48 and cover 10 to 50. Lines up to one pixel wide and other line
    // styles stay on the edge itself.
    if (gc->lineStyle == 0 && d->deviceWidth > 1.0f) {
        // Solid strokes lie inside the rectangle.
        const float h = d->deviceWidth / 2;
        lo.x += h;
        lo.y += h;
        hi.x -= h;
        hi.y -= h;
    }
    if (gc->strokeAdjust) {
        IMG_Path_SnapPoints(&lo, 1);
        IMG_Path_SnapPoints(&hi, 1);
    }
    int32_t rc = finite(lo) && finite(hi) ? 0 : -1;
    const IMG_Point c[4] = {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
    // The indices wrap round, so the fourth segment runs from c[3] back to c[0] and its join leads
    // on to c[1]. All four corners get a join and no caps are needed.
    for (int k = 0; k < 4 && rc == 0; ++k) {
        rc = d->Segment(d, &c[k], &c[(k + 1) % 4]);
        if (rc == 0) rc = d->Join(d, &c[k], &c[(k + 1) % 4], &c[(k + 2) % 4]);
    }
    // For operations other than copy, the pieces gathered in outlinePath are painted here in one
    // fill. The fill rule is changed only for that call and then put back, since the graphics
    // context belongs to the caller.
    if (rc == 0 && !IMG_GraphicsContext_IsCopy(gc) && d->outlinePath != nullptr) {
        const uint32_t rule = gc->fillRule;
        gc->fillRule = 1;
        rc = IMG_PathBuffer_Fill(0, d->outlinePath->buffer, r->head.context, pmif, gc);
        gc->fillRule = rule;
    }
    IMG_LineDrawer_Destroy(d);
    return rc != 0 ? -1 : 0;
}

int32_t rectStroke(Shape* s, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
    auto* r = reinterpret_cast<RectangleShape*>(s);
    if (begin(tf, pmif, IMG_OBJECT_GRAPHICS, IMG_DESCRIPTOR_STROKE, gc) != 0) return -1;
    int32_t rc = 0;
    // Only line styles 0 and 1 can be drawn directly, and only on an axis-parallel box. Unlike
    // polyStroke, this route also takes operations other than copy, because rectStrokeDirect fills
    // the drawer's outline itself.
    if ((gc->lineStyle != 0 && gc->lineStyle != 1) || IMG_Matrix_Orientation(&gc->ctm) == IMG_ORIENTATION_NONE) {
        IMG_Path* path = boxPath(s, gc, r->corner0, r->corner1);
        if (path != nullptr) {
            IMG_Path_Stroke(path, s->context, pmif, tf, gc);
            IMG_Path_Destroy(path);
        }
    } else {
        rc = rectStrokeDirect(r, pmif, tf, gc);
    }
    const int32_t end = IMG_TagFilter_End(tf, pmif);
    return rc != 0 || end != 0 ? -1 : 0;
}

// ---- polyline ------------------------------------------------------------

int32_t polyDestroy(Shape* s) {
    release(s, reinterpret_cast<PolylineShape*>(s)->points);
    IMG_Memory_Free(memoryOf(s), s);
    return 0;
}

// A closed triangle needs four points, A B C A, so three points A B A stay an open line there and
// back. The ends must match exactly, without tolerance.
bool closes(const PolylineShape* p) {
    return p->count > 3 && p->points[0].x == p->points[p->count - 1].x && p->points[0].y == p->points[p->count - 1].y;
}

// Reads the first point without a test, so count must be at least 1. With transform 0 the points
// stay in user space for IMG_Path_Fill; with 1 they are converted for IMG_Path_Stroke. On failure
// the partial path is destroyed and null returned.
IMG_Path* polyPath(PolylineShape* p, IMG_GraphicsContext* gc, uint8_t transform) {
    IMG_Path* path = IMG_Path_Create(p->head.context, gc);
    if (path == nullptr) return nullptr;
    int32_t rc = IMG_Path_MoveTo(path, p->points, 1, transform);
    if (rc == 0 && p->count > 1) rc = IMG_Path_LineTo(path, p->points + 1, p->count - 1, transform);
    if (rc == 0 && path->state == IMG_PATH_STATE_OPEN) rc = closes(p) ? IMG_Path_Close(path) : IMG_Path_End(path);
    if (rc != 0) {
        IMG_Path_Destroy(path);
        return nullptr;
    }
    return path;
}

int32_t polyFill(Shape* s, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
    auto* p = reinterpret_cast<PolylineShape*>(s);
    if (begin(tf, pmif, IMG_OBJECT_GRAPHICS, IMG_DESCRIPTOR_FILL, gc) != 0) return -1;
    if (p->count > 0) {
        IMG_Path* path = polyPath(p, gc, 0);
        if (path != nullptr) {
            IMG_Path_Fill(path, s->context, pmif, tf, gc);
            IMG_Path_Destroy(path);
        }
    }
    return IMG_TagFilter_End(tf, pmif) != 0 ? -1 : 0;
}

// Draws a segment between each pair of distinct neighbours, a join where two segments meet, and
// caps at the ends unless the line returns to its start.
int32_t polyStrokeDirect(PolylineShape* p, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
    if (p->count == 0) return 0;
    IMG_LineDrawer* d = IMG_LineDrawer_Create(p->head.context, pmif, tf, gc);
    if (d == nullptr) return -1;
    // Converts one point at a time, so no device copy of the array is needed. Snapping happens
    // before points are compared, so two points that snap to the same place count as duplicates.
    auto device = [&](uint32_t k, IMG_Point* out) {
        IMG_Matrix_TransformPoints(&gc->ctm, 1, &p->points[k], out);
        if (gc->strokeAdjust) IMG_Path_SnapPoints(out, 1);
        return finite(*out);
    };
    auto same = [](const IMG_Point& a, const IMG_Point& b) { return a.x == b.x && a.y == b.y; };
    int32_t rc = 0;
    IMG_Point first;
    if (!device(0, &first)) rc = -1;
    // A single point draws nothing. Two points get both caps even if they coincide, but a segment
    // only if they differ.
    if (rc == 0 && p->count <= 2) {
        IMG_Point q;
        if (p->count == 2 && (rc = device(1, &q) ? 0 : -1) == 0) {
            rc = d->Cap(d, &first, &q);
            if (rc == 0) rc = d->Cap(d, &q, &first);
            if (rc == 0 && !same(first, q)) rc = d->Segment(d, &first, &q);
        }
    } else if (rc == 0) {
        // previous and last trail the current point and give the direction for joins. second keeps
        // the first point that differs from the start, for the cap or join made there at the end.
        IMG_Point second{}, last = first, previous{};
        bool started = false;
        for (uint32_t k = 1; k < p->count && rc == 0; ++k) {
            IMG_Point q;
            if (!device(k, &q)) {
                rc = -1;
                break;
            }
            // A segment of no length has no direction for a join or cap. With A A B C the second A
            // is skipped and second becomes B.
            if (same(q, last)) continue;
            if (!started) {
                started = true;
                second = q;
                rc = d->Segment(d, &first, &q);
            } else {
                rc = d->Segment(d, &last, &q);
                if (rc == 0) rc = d->Join(d, &previous, &last, &q);
            }
            previous = last;
            last = q;
        }
        // If all points coincide, nothing was started and nothing more is drawn.
        if (rc == 0 && started) {
            if (!same(last, first)) {
                rc = d->Cap(d, &previous, &last);
                // The end being capped is the second point, so the order is reversed for the start
                // of the line.
                if (rc == 0) rc = d->Cap(d, &second, &first);
            } else if (!same(previous, second)) {
                rc = d->Join(d, &previous, &first, &second);
            }
        }
    }
    IMG_LineDrawer_Destroy(d);
    return rc != 0 ? -1 : 0;
}

int32_t polyStroke(Shape* s, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
    auto* p = reinterpret_cast<PolylineShape*>(s);
    if (begin(tf, pmif, IMG_OBJECT_GRAPHICS, IMG_DESCRIPTOR_STROKE, gc) != 0) return -1;
    int32_t rc = 0;
    // Operations other than copy must take the path route, because polyStrokeDirect doesn't fill
    // the drawer's outlinePath as rectStrokeDirect does.
    if ((gc->lineStyle != 0 && gc->lineStyle != 1) || !IMG_GraphicsContext_IsCopy(gc)) {
        if (p->count > 0) {
            IMG_Path* path = polyPath(p, gc, 1);
            if (path != nullptr) {
                IMG_Path_Stroke(path, s->context, pmif, tf, gc);
                IMG_Path_Destroy(path);
            }
        }
    } else {
        rc = polyStrokeDirect(p, pmif, tf, gc);
    }
    const int32_t end = IMG_TagFilter_End(tf, pmif);
    return rc != 0 || end != 0 ? -1 : 0;
}

// ---- scanlines ---------------------------------------------------------------

int32_t scanDestroy(Shape* s) {
    auto* sc = reinterpret_cast<Scanlines*>(s);
    release(s, sc->points);
    release(s, sc->widths);
    IMG_Memory_Free(memoryOf(s), s);
    return 0;
}

int32_t scanFill(Shape* s, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
    auto* sc = reinterpret_cast<Scanlines*>(s);
    if (begin(tf, pmif, IMG_OBJECT_GRAPHICS, IMG_DESCRIPTOR_FILL, gc) != 0) return -1;
    int32_t rc = 0;
    if (IMG_Matrix_Orientation(&gc->ctm) != IMG_ORIENTATION_NONE) {
        for (uint32_t k = 0; k < sc->count && rc == 0; ++k) {
            const IMG_Point c0 = sc->points[k];
            // A point (10,5) with width 20 becomes the box from (10,5) to (30,6).
            const IMG_Point c1{c0.x + static_cast<float>(sc->widths[k]), c0.y + 1};
            IMG_Point lo, hi;
            IMG_Matrix_TransformBox(&gc->ctm, &c0, &c1, &lo, &hi);
            // Ends the fill at the first unusable line; the lines before it are already painted.
            if (!finite(lo) || !finite(hi)) {
                rc = -1;
                break;
            }
            // Rounds as paintBox does but keeps no hairlines. At half scale the line at y 4 covers
            // 2 to 2.5 and gets row 2, while the one at y 5 covers 2.5 to 3 and gets first row 3
            // and last row 2, which holds no row.
            IMG_Rect rect{trunc32(lo.y + 0.5), trunc32(hi.y + 0.5) - 1, lo.x, hi.x};
            rc = pmif->fillRectangle(pmif, &rect, 1, 1);
        }
    } else if (sc->count > 0) {
        // One path object serves all scanlines in turn. The points go in untransformed because
        // IMG_Path_Fill applies the matrix.
        IMG_Path* path = IMG_Path_Create(s->context, gc);
        if (path == nullptr) rc = -1;
        for (uint32_t k = 0; k < sc->count && rc == 0; ++k) {
            const IMG_Point c0 = sc->points[k];
            const IMG_Point pts[4] = {c0,
                                      {c0.x + static_cast<float>(sc->widths[k]), c0.y},
                                      {c0.x + static_cast<float>(sc->widths[k]), c0.y + 1},
                                      {c0.x, c0.y + 1}};
            rc = IMG_Path_MoveTo(path, pts, 1, 0);
            if (rc == 0) rc = IMG_Path_LineTo(path, pts + 1, 3, 0);
            if (rc == 0) rc = IMG_Path_Close(path);
            if (rc == 0) rc = IMG_Path_Fill(path, s->context, pmif, tf, gc);
            // Without the reset, the next fill would paint the earlier scanlines again.
            if (rc == 0) rc = IMG_Path_Reset(path);
        }
        if (path != nullptr) IMG_Path_Destroy(path);
    }
    const int32_t end = IMG_TagFilter_End(tf, pmif);
    return rc != 0 || end != 0 ? -1 : 0;
}

// Scanlines can only be filled. This fails before opening a tag filter object, so there is none to
// close.
int32_t scanStroke(Shape*, IMG_PageManagerInterface*, IMG_TagFilter2Bit*, IMG_GraphicsContext*) {
    std::fputs("ERROR! ScanlineSet_stroke\n", stdout);
    return -1;
}

// ---- rectangle set -----------------------------------------------------------

int32_t setDestroy(Shape* s) {
    auto* rs = reinterpret_cast<RectangleSet*>(s);
    if (rs->ownsArrays) {
        release(s, rs->rows);
        release(s, rs->perRow);
        release(s, rs->heights);
        release(s, rs->xs);
        release(s, rs->widths);
    }
    IMG_Memory_Free(memoryOf(s), s);
    return 0;
}

int32_t setFill(Shape* s, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
    auto* rs = reinterpret_cast<RectangleSet*>(s);
    if (begin(tf, pmif, IMG_OBJECT_RECTANGLE_SET, IMG_DESCRIPTOR_FILL, gc) != 0) return -1;
    // One record on the stack serves every rectangle of the set.
    RectangleShape one{};
    // The copied head supplies the context that rectFill needs. The record is never destroyed,
    // since it isn't allocated.
    one.head = *s;
    // Exclusive boxes would each lose a pixel at two sides and leave gaps between neighbours that
    // touch.
    one.inclusive = 1;
    float y = rs->topY;
    uint32_t index = 0;
    int32_t rc = 0;
    for (uint32_t g = 0; g < rs->groupCount && rc == 0; ++g) {
        for (uint32_t row = 0; row < rs->rows[g] && rc == 0; ++row) {
            // index is never set back, since xs and widths run through the whole set. With topY
            // 100, rows {2, 1} and heights {10, 20}, the rows start at 100, 110 and 120.
            for (uint32_t k = 0; k < rs->perRow[g] && rc == 0; ++k, ++index) {
                one.corner0 = {rs->xs[index], y};
                one.corner1 = {rs->xs[index] + rs->widths[index], y + rs->heights[g]};
                // Each rectangle opens and closes its own tag filter object inside the one opened
                // for the set.
                rc = rectFill(&one.head, pmif, tf, gc);
            }
            y += rs->heights[g];
        }
    }
    const int32_t end = IMG_TagFilter_End(tf, pmif);
    return rc != 0 || end != 0 ? -1 : 0;
}


}  // namespace

// On success the shape owns the points and frees them through the context's memory, so they must
// come from there. On a null return they still belong to the caller. A count of 0 is accepted,
// with or without an array.
IMG_GeometricShape* IMG_PolylineShape_Create(IMG_Context* context, uint32_t count, IMG_Point* points) {
    if (count > 0 && points == nullptr) return nullptr;
    auto* p = reinterpret_cast<PolylineShape*>(IMG_GeometricShape_Alloc(context, sizeof(PolylineShape), "IMG_PolylineShape"));
    if (p == nullptr) return nullptr;
    p->head.destroy = polyDestroy;
    p->head.fill = polyFill;
    p->head.stroke = polyStroke;
    p->count = count;
    p->points = points;
    return &p->head;
}

// Takes over both arrays on the same terms as the polyline does its points. Their lengths can't be
// checked here.
IMG_GeometricShape* IMG_ScanlineShape_Create(IMG_Context* context, uint32_t count, IMG_Point* points,
                                             uint16_t* widths) {
    if (count > 0 && (points == nullptr || widths == nullptr)) return nullptr;
    auto* sc = reinterpret_cast<Scanlines*>(IMG_GeometricShape_Alloc(context, sizeof(Scanlines), "IMG_ScanlineShape"));
    if (sc == nullptr) return nullptr;
    sc->head.destroy = scanDestroy;
    sc->head.fill = scanFill;
    sc->head.stroke = scanStroke;
    sc->count = count;
    sc->points = points;
    sc->widths = widths;
    return &sc->head;
}

// Shared start of all shapes. The size must cover the whole record, which is zeroed before the
// defaults go in. destroy, fill and stroke are left null, and each create function has to set
// them.
IMG_GeometricShape* IMG_GeometricShape_Alloc(IMG_Context* context, uint32_t size, const char* name) {
    if (context == nullptr) return nullptr;
    auto* s = static_cast<Shape*>(IMG_AllocObject(context, size, name, __FILE__, __LINE__));
    if (s == nullptr) return nullptr;
    std::memset(s, 0, size);
    s->context = context;
    s->fillDevice = unsupportedDevice;
    s->addToPath = unsupportedPath;
    return s;
}

IMG_GeometricShape* IMG_RectangleShape_Create(IMG_Context* context, IMG_Point corner0, IMG_Point corner1,
                                              uint8_t inclusive) {
    auto* r = reinterpret_cast<RectangleShape*>(IMG_GeometricShape_Alloc(context, sizeof(RectangleShape), "IMG_RectangleShape"));
    if (r == nullptr) return nullptr;
    r->head.destroy = rectDestroy;
    r->head.fill = rectFill;
    // Replaces the failing default; rectangles are the only shapes here with a fill in device
    // coordinates.
    r->head.fillDevice = rectFillDevice;
    r->head.stroke = rectStroke;
    r->corner0 = corner0;
    r->corner1 = corner1;
    r->inclusive = inclusive;
    return &r->head;
}

IMG_GeometricShape* IMG_RectangleSetShape_Create(IMG_Context* context, uint16_t rectangleCount, uint16_t groupCount,
                                                 float topY, uint16_t* rows, uint16_t* perRow, float* heights,
                                                 float* xs, float* widths, uint8_t ownsArrays) {
    if (groupCount > 0 && (rows == nullptr || perRow == nullptr || heights == nullptr)) return nullptr;
    // Every rectangle the layout names must be in xs and widths.
    uint32_t needed = 0;
    // The cast keeps the product unsigned: two uint16_t values would be multiplied as int, and
    // 65535 * 65535 doesn't fit. With rows {2, 1} and perRow {3, 2} the sum is 8, so a
    // rectangleCount of 7 is refused before setFill could read past the arrays.
    for (uint32_t g = 0; g < groupCount; ++g) needed += static_cast<uint32_t>(rows[g]) * perRow[g];
    if (needed > 0 && (xs == nullptr || widths == nullptr || needed > rectangleCount)) return nullptr;
    auto* rs = reinterpret_cast<RectangleSet*>(IMG_GeometricShape_Alloc(context, sizeof(RectangleSet), "IMG_RectangleSetShape"));
    if (rs == nullptr) return nullptr;
    rs->head.destroy = setDestroy;
    rs->head.fill = setFill;
    // A rectangle set has no stroke, and asking for one gives -1.
    rs->head.stroke = [](Shape*, IMG_PageManagerInterface*, IMG_TagFilter2Bit*, IMG_GraphicsContext*) -> int32_t {
        return -1;
    };
    rs->rectangleCount = rectangleCount;
    rs->groupCount = groupCount;
    rs->topY = topY;
    rs->rows = rows;
    rs->perRow = perRow;
    rs->heights = heights;
    rs->xs = xs;
    rs->widths = widths;
    // Takes effect only once the shape exists: after a null return the arrays are still the
    // caller's, even if ownership was offered.
    rs->ownsArrays = ownsArrays;
    return &rs->head;
}
