// Curved geometric shapes (ellipse, circle, Bezier curve, rounded rectangle):
// the creators the terminator calls. Head: IMG_GeometricShape.h.
#pragma once

#include <cstdint>

#include "render/imager/IMG_GeometricShape.h"

// kind 0 arc, 1 chord, 2 pie; angles in degrees.
IMG_GeometricShape* IMG_EllipseShape_Create(IMG_Context* context, float rx, float ry, IMG_Point centre,
                                            float startAngle, float endAngle, int32_t kind);
IMG_GeometricShape* IMG_CircleShape_Create(IMG_Context* context, float radius, IMG_Point centre,
                                           float startAngle, float endAngle, int32_t kind);
// start null: no start point (added to a path). points: 3 * segments, owned once made
// (on failure the caller keeps them).
IMG_GeometricShape* IMG_BezierShape_Create(IMG_Context* context, uint16_t segments, const IMG_Point* start,
                                           IMG_Point* points);
// What a bezier shape without a start point adds to a path: the cubics of
// points (3 each); -1 without a current point.
int32_t IMG_BezierShape_AddPoints(IMG_Path* path, const IMG_Point* points, uint32_t count, uint8_t transform);
IMG_GeometricShape* IMG_RoundRectShape_Create(IMG_Context* context, IMG_Point corner0, IMG_Point corner1,
                                              float rx, float ry);

struct IMG_PathBuffer;

// The circle record: line drawers keep one for a stroke and change centre
// and radius between uses.
struct IMG_CircleShape {
    IMG_GeometricShape head;
    IMG_Point centre;          // user space (device for fillDevice)
    float radius;
    float startAngle;          // degrees
    float endAngle;
    int32_t kind;              // 0 arc, 1 chord, 2 pie
    IMG_PathBuffer* buffer;    // own; holds the half-circle template when templateValid
    uint8_t templateValid;
    float templateRadius;      // radius the template was built for
};

// Appends the circle or arc as one closed subpath (the line drawers'
// outline); r <= 1e-4 adds nothing. 0 or -1.
int32_t IMG_CircleShape_AddToPath(IMG_GeometricShape* circle, IMG_Path* path, IMG_GraphicsContext* gc,
                                  uint8_t transform);
