// Cubic Bezier segments: builders for quarter circles, circles, circular and
// elliptical arcs (one segment per quadrant or part of one), rigid
// operations on a segment, and the flattener that appends a segment to a path
// buffer as straight points. Builders compute in double precision and store
// single-precision points; the flattener works in single precision. Angles
// are radians from +x towards +y; quadrant q is [q*pi/2, (q+1)*pi/2].
// Results 0 or -1. Nothing keeps state.
#pragma once

#include <cstdint>

#include "render/imager/IMG_Matrix.h"

struct IMG_PathBuffer;

// Point order of every builder and of the flattener (a caller of the path
// object gives control 1, control 2, end instead).
struct IMG_Bezier {
    IMG_Point start;
    IMG_Point end;
    IMG_Point control1;  // next to start
    IMG_Point control2;  // next to end
};
static_assert(sizeof(IMG_Bezier) == 32, "four points");

// Used exactly as written: the angle constants are these 13-decimal values.
constexpr double IMG_BEZIER_KAPPA = 0.5522847498309199;
constexpr double IMG_BEZIER_HANDLE = 1.3333333333333333;
constexpr double IMG_BEZIER_HALF_PI = 1.5707963267949;
constexpr double IMG_BEZIER_PI = 3.1415926535898;
constexpr double IMG_BEZIER_3HALF_PI = 4.7123889803847;
constexpr double IMG_BEZIER_2PI = 6.2831853071796;
constexpr double IMG_BEZIER_ANGLE_EPSILON = 1e-4;
// Flattening tolerance at every use, device pixels.
constexpr float IMG_BEZIER_TOLERANCE = 1.0f;
// Room callers give an arc of at most 360 degrees.
constexpr int32_t IMG_BEZIER_MAX_ARC_SEGMENTS = 5;
// Deepest midpoint refinement of one segment: a segment still not flat there
// (extent beyond about 4^16 pixels) is taken as straight pieces.
constexpr int32_t IMG_BEZIER_MAX_DEPTH = 16;

// Flags of IMG_Bezier_Flatten.
constexpr uint32_t IMG_BEZIER_CONTINUE = 1;    // clear: new subpath at start; set: continue the current one
constexpr uint32_t IMG_BEZIER_CLOSE = 2;       // with bit 2 clear: Close record instead of End
constexpr uint32_t IMG_BEZIER_LEAVE_OPEN = 4;  // neither End nor Close (more segments follow)

// Quarter circle of quadrant q (0..3) about the origin: start on the x axis,
// end on the y axis. -1 for q outside 0..3.
int32_t IMG_Bezier_Quadrant(double r, IMG_Bezier* out, int32_t q);
// Full circle, four segments chained 0 -> pi/2 -> pi -> 3pi/2 -> 2pi. 0.
int32_t IMG_Bezier_Circle(double r, IMG_Bezier out[4]);
// One segment for the arc a0 -> a1 (at most a quarter) of radius r; direction
// 1 increasing angle, 0 decreasing. -1 when a0 = a1.
int32_t IMG_Bezier_ArcSegment(double r, const double* a0, const double* a1, IMG_Bezier* out, int32_t direction);
// The arc a0 -> a1 (both in [0, 2pi]) split at quadrant boundaries into
// out[IMG_BEZIER_MAX_ARC_SEGMENTS]; *outCount segments. -1 (count 0) for
// non-finite input or angles that would need more than the room.
int32_t IMG_Bezier_Arc(double r, double a0, double a1, IMG_Bezier* out, int32_t* outCount, int32_t direction);
int32_t IMG_Bezier_ArcUp(double r, double a0, double a1, IMG_Bezier* out, int32_t* outCount);
int32_t IMG_Bezier_ArcDown(double r, double a0, double a1, IMG_Bezier* out, int32_t* outCount);
// Elliptical arc about the origin between two polar angles: built on the
// smaller radius and stretched along the other axis. Results as IMG_Bezier_Arc.
int32_t IMG_Bezier_EllipseArc(double rx, double ry, double a0, double a1, IMG_Bezier* out, int32_t* outCount,
                              int32_t direction);
// Polar angles of points on the ellipse to its parametric angles, in place. 0.
int32_t IMG_Bezier_EllipseAngles(double rx, double ry, double* a0, double* a1);

// Reflection in the line through the origin at 45, 90, 135 or 180 degrees;
// -1 for any other angle (out then an unchanged copy). in may be out.
int32_t IMG_Bezier_Mirror(const IMG_Bezier* in, IMG_Bezier* out, int32_t angleDegrees);
// Exchanges start with end and control 1 with control 2. in may be out. 0.
int32_t IMG_Bezier_Reverse(const IMG_Bezier* in, IMG_Bezier* out);
int32_t IMG_Bezier_Translate(IMG_Point offset, const IMG_Bezier* in, IMG_Bezier* out);       // 0
int32_t IMG_Bezier_Scale(const IMG_Bezier* in, IMG_Bezier* out, float sx, float sy);         // 0
// Linear part of the matrix only; add a transformed origin with Translate. 0.
int32_t IMG_Bezier_Transform(const IMG_Matrix* m, const IMG_Bezier* in, IMG_Bezier* out);

// Appends the flattened segment to the buffer (flags IMG_BEZIER_*): at least
// four points after the start, in curve order. -1, with nothing appended,
// when a coordinate is not finite, and -1 when an append fails (memory; the
// points appended before stay). Else 0.
int32_t IMG_Bezier_Flatten(const IMG_Bezier* segment, float tolerance, IMG_PathBuffer* buffer, uint32_t flags);
