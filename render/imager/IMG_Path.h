// The imager path under construction: subpath state and current point in user
// and device space over a path buffer; points are transformed by the ctm (and
// snapped with stroke adjustment) as they come. The calls the page makes; the
// record and bodies belong to this unit. Results 0 or -1.
#pragma once

#include <cstdint>

#include "render/imager/IMG_Matrix.h"

struct IMG_Context;
struct IMG_GraphicsContext;
struct IMG_PageManagerInterface;
struct IMG_TagFilter2Bit;
struct IMG_Path;

IMG_Path* IMG_Path_Create(IMG_Context* context, IMG_GraphicsContext* gc);  // null on failure
int32_t IMG_Path_Destroy(IMG_Path* path);
int32_t IMG_Path_MoveTo(IMG_Path* path, const IMG_Point* points, uint32_t count, uint8_t transform);
int32_t IMG_Path_LineTo(IMG_Path* path, const IMG_Point* points, uint32_t count, uint8_t transform);
int32_t IMG_Path_Close(IMG_Path* path);
// Current point, device space when `device` is set; -1 on an empty path.
int32_t IMG_Path_GetPoint(IMG_Path* path, IMG_Point* out, uint8_t device);
int32_t IMG_Path_Fill_NOTRANSFORM(IMG_Path* path, IMG_Context* context, IMG_PageManagerInterface* pmif,
                                  IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
int32_t IMG_Path_Stroke(IMG_Path* path, IMG_Context* context, IMG_PageManagerInterface* pmif,
                        IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
