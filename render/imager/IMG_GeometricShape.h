// Geometric shapes: short-lived drawing objects made by the terminator from a
// command's geometry and painted (or added to the path) by the page, then
// destroyed. The common head and the creators; the kinds' fields and bodies
// belong to the shape units. Curved kinds: IMG_CurvedShape.h.
#pragma once

#include <cstdint>

#include "render/imager/IMG_Matrix.h"

struct IMG_Context;
struct IMG_GraphicsContext;
struct IMG_PageManagerInterface;
struct IMG_TagFilter2Bit;
struct IMG_Path;

struct IMG_GeometricShape {
    int32_t (*destroy)(IMG_GeometricShape* shape);  // frees what it owns and the record; 0
    int32_t (*fill)(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tagFilter,
                    IMG_GraphicsContext* gc);
    int32_t (*fillDevice)(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmif,
                          IMG_GraphicsContext* gc);  // -1 when not supported
    int32_t (*stroke)(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmif,
                      IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
    int32_t (*addToPath)(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext* gc,
                         uint8_t transform);  // -1 when not supported
    IMG_Context* context;  // owns the record
};

// A zeroed shape record of `size` bytes from the context's heap (allocation
// failures logged under `name`), with fillDevice and addToPath answering -1
// until the kind's create function fills them. Null without a context.
IMG_GeometricShape* IMG_GeometricShape_Alloc(IMG_Context* context, uint32_t size, const char* name);

// The shape owns points (and widths) once made; on failure (null) it keeps
// nothing and the caller still owns them.
IMG_GeometricShape* IMG_PolylineShape_Create(IMG_Context* context, uint32_t count, IMG_Point* points);
IMG_GeometricShape* IMG_ScanlineShape_Create(IMG_Context* context, uint32_t count, IMG_Point* points,
                                             uint16_t* widths);
IMG_GeometricShape* IMG_RectangleShape_Create(IMG_Context* context, IMG_Point corner0, IMG_Point corner1,
                                              uint8_t inclusive);
// The arrays are owned when ownsArrays is set.
IMG_GeometricShape* IMG_RectangleSetShape_Create(IMG_Context* context, uint16_t rectangleCount,
                                                 uint16_t groupCount, float topY, uint16_t* rows,
                                                 uint16_t* perRow, float* heights, float* xs, float* widths,
                                                 uint8_t ownsArrays);
