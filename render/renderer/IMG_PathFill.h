// Path fill scan conversion: the interior of a path buffer, every subpath
// taken as closed, cut into horizontal bands at pixel-row centres and sent to
// the page-manager interface as trapezoids (slot 19), or as one rectangle
// (slot 18) when the path is a single axis-parallel rectangle. Working edges
// and rows come from the context's heap and are given back before return.
// Not thread-safe.
#pragma once

#include <cstdint>

#include "render/imager/IMG_Matrix.h"

struct IMG_Context;
struct IMG_GraphicsContext;
struct IMG_PageManagerInterface;
struct IMG_PathBuffer;

// Fills the buffer with gc's fillRule (0 even-odd, 1 non-zero), fillMode,
// clipDrawing and raster operation. transform 1: the stored points are user
// coordinates, mapped through gc->ctm while read; 0: device coordinates.
// 0, or -1 for an unknown opcode, a non-finite coordinate, a memory shortage
// or a failing slot (what was sent before stays sent). Rows beyond +-2^22
// are cut off, and so are bands wholly above or below the page when the
// interface knows one (it would drop them). An empty path, or one of a
// single point, sends nothing: 0.
int32_t IMG_PathBuffer_Fill(uint8_t transform, IMG_PathBuffer* buffer, IMG_Context* context,
                            IMG_PageManagerInterface* pmif, IMG_GraphicsContext* gc);
// The same fill with the scan's shortcuts off (every band sorted and
// searched for crossings in full): what the shortcuts are held against.
int32_t IMG_PathBuffer_FillExhaustive(uint8_t transform, IMG_PathBuffer* buffer, IMG_Context* context,
                                      IMG_PageManagerInterface* pmif, IMG_GraphicsContext* gc);

// The rectangle shortcut's test (only tried for ropCode 13): *outYes 1 and
// the box in *outMin / *outMax (device) when the path is one axis-parallel
// rectangle of 4 or 5 points. 0, or -1 for an unknown opcode or a
// non-finite coordinate.
int32_t IMG_PathBuffer_IsRectangle(IMG_PathBuffer* buffer, uint8_t transform, const IMG_GraphicsContext* gc,
                                   uint8_t* outYes, IMG_Point* outMin, IMG_Point* outMax);
