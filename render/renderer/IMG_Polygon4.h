// A convex polygon of at most four device points (the triangles and
// quadrilaterals of joins, caps and segment bodies), filled in horizontal
// bands at pixel-row centres through the page-manager interface, or appended
// to an imager path. Made once per line drawer and reused: the caller sets
// count and points before each fill. At most four edges in a fixed array;
// nothing is allocated while drawing. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/imager/IMG_Matrix.h"

struct IMG_Context;
struct IMG_GraphicsContext;
struct IMG_PageManagerInterface;
struct IMG_Path;

struct IMG_Polygon4 {
    int32_t (*Destroy)(IMG_Polygon4* polygon);  // frees the record; 0
    // Maps the points through gc->ctm in place, then Fill.
    int32_t (*FillTransformed)(IMG_Polygon4* polygon, IMG_PageManagerInterface* pmif, void* unused,
                               IMG_GraphicsContext* gc);
    // 0 (also when every edge is horizontal), -1 for fewer than 2 points or a
    // non-finite point, or the first non-zero page-manager result.
    int32_t (*Fill)(IMG_Polygon4* polygon, IMG_PageManagerInterface* pmif);
    int32_t (*Unused3)(IMG_Polygon4* polygon);  // 0
    // MoveTo the first point, LineTo the others, Close; -1 for fewer than 2 points.
    int32_t (*AddToPath)(IMG_Polygon4* polygon, IMG_Path* path, void* unused, uint8_t transform);
    IMG_Context* context;
    int32_t count;         // points in use, 0..4 (3 or 4 when drawn)
    IMG_Point points[4];   // device
    int32_t widen;         // 1: trapezoid edges pushed out 0.05 px each side
};

// Fill with `widen` in place of the record's own (a line drawer's pieces go
// in without widening), the record unchanged.
int32_t IMG_Polygon4_FillWidened(IMG_Polygon4* polygon, IMG_PageManagerInterface* pmif, int32_t widen);

// count is clamped to 0..4; points may be null (then all zero). widen 0.
// Null when memory is short or the context is null.
IMG_Polygon4* IMG_Polygon4_Create(IMG_Context* context, int32_t count, const IMG_Point* points);
// The same record laid into caller's room (a line drawer's own); its Destroy
// slot then does nothing, the room goes with its holder.
void IMG_Polygon4_Init(IMG_Polygon4* polygon, IMG_Context* context, int32_t count, const IMG_Point* points);
