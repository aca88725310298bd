// The imager path under construction: subpath state and current point in user
// and device space over a path buffer; points are transformed by the ctm (and
// snapped with stroke adjustment) as they come. The page's current path, the
// outline a shape is put into to be painted as a path, and the outline that
// a stroke with a non-copy raster operation collects. Results 0 or -1.
// Not thread-safe.
#pragma once

#include <cstdint>

#include "render/imager/IMG_Matrix.h"

struct IMG_Context;
struct IMG_GraphicsContext;
struct IMG_PageManagerInterface;
struct IMG_TagFilter2Bit;
struct IMG_PathBuffer;

// Values of IMG_Path::state.
constexpr uint32_t IMG_PATH_STATE_OPEN = 0;     // records written, subpath not ended
constexpr uint32_t IMG_PATH_STATE_EMPTY = 1;    // no current point
constexpr uint32_t IMG_PATH_STATE_PENDING = 2;  // current point only, nothing written for it

struct IMG_Path {
    IMG_Context* context;         // heap of the path, its buffer and temporary points
    IMG_GraphicsContext* gc;      // ctm and strokeAdjust for incoming points; attributes when painted
    IMG_PathBuffer* buffer;       // owned
    uint32_t state;               // IMG_PATH_STATE_*
    IMG_Point currentDevice;
    IMG_Point currentUser;
    IMG_Point startDevice;        // subpath start
    IMG_Point startUser;
};

// New empty path with its own buffer; null when an argument is null or memory is short.
IMG_Path* IMG_Path_Create(IMG_Context* context, IMG_GraphicsContext* gc);
// Destroys the buffer and frees the path; 0 (null: -1).
int32_t IMG_Path_Destroy(IMG_Path* path);
// Empty again; the buffer keeps its chunks. 0.
int32_t IMG_Path_Reset(IMG_Path* path);

// Points are user coordinates transformed (and snapped with strokeAdjust)
// before they are stored when `transform` is set, stored unchanged when not.
// A point that is not finite after that gives -1 with nothing changed.
// Starts a subpath (an open one ends open first); one point only becomes pending.
int32_t IMG_Path_MoveTo(IMG_Path* path, const IMG_Point* points, uint32_t count, uint8_t transform);
// Segments from the current point through the points; -1 on an empty path.
int32_t IMG_Path_LineTo(IMG_Path* path, const IMG_Point* points, uint32_t count, uint8_t transform);
// Cubics given as (control 1, control 2, end) triples, flattened into the
// buffer; -1 when count is not a multiple of 3 or the path is empty.
int32_t IMG_Path_BezierTo(IMG_Path* path, const IMG_Point* points, uint32_t count, uint8_t transform);
// Closes the open subpath (current point back to its start); 0 without effect otherwise.
int32_t IMG_Path_Close(IMG_Path* path);
// Ends the open subpath open (current point back to its start); -1 when none is open.
int32_t IMG_Path_End(IMG_Path* path);
// Current point, device space when `device` is set; -1 on an empty path.
int32_t IMG_Path_GetPoint(IMG_Path* path, IMG_Point* out, uint8_t device);
// Each coordinate v becomes trunc(v + 0.25) + 0.25 (double precision), in place.
void IMG_Path_SnapPoints(IMG_Point* points, uint32_t count);

// Painting, bracketed as one graphics object by the tag filter. Fill closes
// an open subpath first; NOTRANSFORM for device points, Fill for user points
// mapped by gc->ctm while read. Stroke leaves it open, strokes with a line
// drawer and a solid or dashed stroker, and fills a collected outline once
// (non-zero) for raster operations that are not a plain copy.
int32_t IMG_Path_Fill_NOTRANSFORM(IMG_Path* path, IMG_Context* context, IMG_PageManagerInterface* pmif,
                                  IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
int32_t IMG_Path_Fill(IMG_Path* path, IMG_Context* context, IMG_PageManagerInterface* pmif,
                      IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
int32_t IMG_Path_Stroke(IMG_Path* path, IMG_Context* context, IMG_PageManagerInterface* pmif,
                        IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
