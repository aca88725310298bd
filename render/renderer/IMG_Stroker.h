// Strokers: walk a path buffer and hand segment bodies, joins and caps to a
// line drawer. The solid stroker passes every piece on; the dashed one cuts
// the path into dashes and gaps by the graphics context's pattern, draws the
// dashes only and caps every dash end. A stroker lives for one stroke.
// Not thread-safe.
#pragma once

#include <cstdint>

#include "render/imager/IMG_Matrix.h"

struct IMG_Context;
struct IMG_GraphicsContext;
struct IMG_PageManagerInterface;
struct IMG_Path;
struct IMG_PathBuffer;
struct IMG_LineDrawer;

// Operations take device points inside the path buffer and return 0 or the
// drawer's non-zero result, passed up unchanged.
struct IMG_Stroker {
    IMG_Context* context;
    IMG_PageManagerInterface* pmInterface;
    IMG_GraphicsContext* graphicsContext;
    IMG_Path* path;            // the path being stroked
    IMG_LineDrawer* drawer;    // not owned
    int32_t (*Join)(IMG_Stroker* stroker, const IMG_Point* p0, const IMG_Point* p1, const IMG_Point* p2);
    int32_t (*Cap)(IMG_Stroker* stroker, const IMG_Point* from, const IMG_Point* at);
    int32_t (*Segment)(IMG_Stroker* stroker, const IMG_Point* from, const IMG_Point* to);
    int32_t (*BeginSubpath)(IMG_Stroker* stroker);
    int32_t lineStyle;         // 0..6
    int32_t userUnits;         // 1: dashes in user units (style 6 and others), 0: in line widths (2..5)
    int32_t dashCount;
    float* dashes;             // own copy, magnitudes, dash first; null when dashCount is 0
    float dashOffset;          // user units (the context's lineUnit)
    int32_t dashIndex;         // current pattern element
    int32_t dashCounter;       // elements completed in this subpath; even = in a dash
    float dashDone;            // device length used of the current element
    float dashFraction;        // fraction used of the current element
    int32_t offsetApplied;
    float patternSum;          // sum of dashes
    int32_t piecesLeft;        // dash elements this stroke may still walk
    int32_t inRoom;            // laid in the caller's room: Destroy keeps the record
};

// Dash elements one stroke walks at most, drawn or passed over; the rest of
// a stroke that needs more is not dashed.
constexpr int32_t IMG_STROKER_MAX_PIECES = 1 << 20;

// Null when an argument is null, memory is short, or a dash length or the
// offset is not finite. Negative dash lengths are taken by their magnitude.
IMG_Stroker* IMG_Stroker_CreateSolid(IMG_Context* context, IMG_PageManagerInterface* pmif,
                                     IMG_GraphicsContext* gc, IMG_Path* path, IMG_LineDrawer* drawer);
IMG_Stroker* IMG_Stroker_CreateDashed(IMG_Context* context, IMG_PageManagerInterface* pmif,
                                      IMG_GraphicsContext* gc, IMG_Path* path, IMG_LineDrawer* drawer);
// Frees the pattern copy and the stroker; 0 (null accepted).
// As IMG_Stroker_CreateSolid, laid into the caller's room; Destroy then
// frees only what the stroker holds.
IMG_Stroker* IMG_Stroker_CreateSolidIn(IMG_Stroker* room, IMG_Context* context, IMG_PageManagerInterface* pmif,
                                       IMG_GraphicsContext* gc, IMG_Path* path, IMG_LineDrawer* drawer);
int32_t IMG_Stroker_Destroy(IMG_Stroker* stroker);
// Walks the buffer: 0, the first non-zero operation result, or -1 for an
// unknown opcode or a non-finite point. Dashes are cut only where they can
// reach the page (its size from the page-manager interface, widened by the
// line): the pattern moves over the rest of a segment without pieces.
int32_t IMG_Stroker_StrokePath(IMG_Stroker* stroker, IMG_PathBuffer* buffer);
