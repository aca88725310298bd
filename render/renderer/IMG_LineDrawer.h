// Line drawers: the pieces of a wide stroke in device space (segment body,
// join at a corner, cap at an open end), driven piece by piece by a stroker.
// Three variants share the record: conformal (copy raster operation, ctm
// keeps angles; one device width), affine (copy, any other ctm; widths
// follow each segment's direction) and outline (any other raster operation;
// the affine geometry appended to outlinePath, which the drawer's creator
// fills once with the non-zero rule). Lines below 1.5 device pixels become
// one-pixel lines; joins and caps only for lines wider than 2 pixels.
// Not thread-safe.
#pragma once

#include <cstdint>

#include "render/imager/IMG_Matrix.h"
#include "render/renderer/IMG_Polygon4.h"
#include "render/renderer/IMG_WideSegment.h"

struct IMG_Context;
struct IMG_GraphicsContext;
struct IMG_PageManagerInterface;
struct IMG_TagFilter2Bit;
struct IMG_Path;
struct IMG_WideSegment;
struct IMG_Polygon4;
struct IMG_CircleShape;

constexpr int32_t IMG_LINEDRAWER_CONFORMAL = 0;
constexpr int32_t IMG_LINEDRAWER_AFFINE = 1;
constexpr int32_t IMG_LINEDRAWER_OUTLINE = 2;

// Every operation takes device points and returns 0 or the first non-zero
// result of the page manager, the polygon, the circle or the path.
struct IMG_LineDrawer {
    IMG_Context* context;
    IMG_PageManagerInterface* pmInterface;
    IMG_GraphicsContext* graphicsContext;
    IMG_TagFilter2Bit* tagFilter;  // the stroke's object bracket, for circle fills
    IMG_Path* outlinePath;         // outline variant only, else null
    float deviceWidth;             // strokeWidth across (10, 10); at least 2 with lineMode
    IMG_Matrix3 inverse;           // inverse ctm, identity when singular
    IMG_WideSegment* segment;      // width deviceWidth, widen 1; in segmentRoom
    IMG_Polygon4* polygon;         // count 4, widen 1; in polygonRoom
    IMG_CircleShape* circle;       // radius deviceWidth / 2, 0..360, kind 2; made at first use, else null
    int32_t (*Join)(IMG_LineDrawer* drawer, const IMG_Point* p0, const IMG_Point* p1, const IMG_Point* p2);
    int32_t (*Cap)(IMG_LineDrawer* drawer, const IMG_Point* from, const IMG_Point* at);
    int32_t (*Segment)(IMG_LineDrawer* drawer, const IMG_Point* from, const IMG_Point* to);
    // Device length of `length` user units along from -> to, in place.
    int32_t (*DeviceLength)(IMG_LineDrawer* drawer, const IMG_Point* from, const IMG_Point* to, float* length);
    int32_t variant;  // IMG_LINEDRAWER_*
    // A drawer lives for one stroke: its segment and polygon are part of it,
    // not heap calls of their own.
    IMG_WideSegment segmentRoom;
    IMG_Polygon4 polygonRoom;
    uint8_t inRoom;  // laid in the caller's room: Destroy keeps the record
};

// Picks the variant from the raster operation and the ctm. Null when an
// argument (tagFilter excepted) is null or any part cannot be allocated
// (what was taken is released).
IMG_LineDrawer* IMG_LineDrawer_Create(IMG_Context* context, IMG_PageManagerInterface* pmif,
                                      IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
IMG_LineDrawer* IMG_LineDrawer_CreateConformal(IMG_Context* context, IMG_PageManagerInterface* pmif,
                                               IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
IMG_LineDrawer* IMG_LineDrawer_CreateAffine(IMG_Context* context, IMG_PageManagerInterface* pmif,
                                            IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
IMG_LineDrawer* IMG_LineDrawer_CreateOutline(IMG_Context* context, IMG_PageManagerInterface* pmif,
                                             IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
// As IMG_LineDrawer_Create, laid into the caller's room (a stroke's own, so
// that a stroke takes nothing from the heap for it); Destroy then releases
// what the drawer holds and leaves the room to its holder.
IMG_LineDrawer* IMG_LineDrawer_CreateIn(IMG_LineDrawer* room, IMG_Context* context, IMG_PageManagerInterface* pmif,
                                        IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
// Destroys the segment, polygon, circle and outline path, frees the drawer; 0 (null accepted).
int32_t IMG_LineDrawer_Destroy(IMG_LineDrawer* drawer);
// Device width of the stroke across the segment from -> to (affine, outline).
float IMG_LineDrawer_WidthAcross(IMG_LineDrawer* drawer, const IMG_Point* from, const IMG_Point* to);
