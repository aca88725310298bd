// Plane geometry on single-precision floats shared by the imager and the
// rasteriser: the 2x3 affine matrix from user space to device pixels, its
// axis-parallel orientation, concatenation and inversion, and small vector
// helpers. Free functions on plain records; nothing allocates or keeps state.
// Results are 0 for success and -1 for failure unless a comment says more;
// point and vector arrays may be transformed in place (in == out).
#pragma once

#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

struct IMG_Point {
    float x;  // also a vector's x component
    float y;
};
static_assert(sizeof(IMG_Point) == 8, "two floats, interleaved in arrays");

// x' = a*x + c*y + tx, y' = b*x + d*y + ty; vectors without tx, ty.
struct IMG_Matrix {
    float a;
    float b;
    float c;
    float d;
    float tx;  // device units
    float ty;
};
static_assert(sizeof(IMG_Matrix) == 24, "six floats");

// Row-vector form (x, y, 1) * M, row-major: x' = m00*x + m10*y + m20,
// y' = m01*x + m11*y + m21. Made by IMG_Matrix_Invert.
struct IMG_Matrix3 {
    double m00, m01, m02;
    double m10, m11, m12;
    double m20, m21, m22;
};
static_assert(sizeof(IMG_Matrix3) == 72, "nine doubles");

// Rotation in tens of degrees, plus 100 when the matrix mirrors.
enum IMG_Orientation : int32_t {
    IMG_ORIENTATION_NONE = -1,  // linear part not axis-parallel
    IMG_ORIENTATION_0 = 0,
    IMG_ORIENTATION_90 = 9,  // swaps width and height
    IMG_ORIENTATION_180 = 18,
    IMG_ORIENTATION_270 = 27,  // swaps
    IMG_ORIENTATION_MIRROR_0 = 100,
    IMG_ORIENTATION_MIRROR_90 = 109,  // swaps
    IMG_ORIENTATION_MIRROR_180 = 118,
    IMG_ORIENTATION_MIRROR_270 = 127,  // swaps
};

// Entries and vector components below this in absolute value count as zero (2^-23).
constexpr float IMG_MATRIX_ZERO = 1.1920928955078125e-7f;
// Determinants and intersections within this of zero count as singular.
constexpr double IMG_MATRIX_SINGULAR = 1e-4;

// Points held in separate x and y arrays; double accumulation. 0.
int32_t IMG_Matrix_TransformXY(const IMG_Matrix* m, uint32_t count, const float* xs, const float* ys,
                               float* outXs, float* outYs);
// Interleaved points; 0.
int32_t IMG_Matrix_TransformPoints(const IMG_Matrix* m, uint32_t count, const IMG_Point* in,
                                   IMG_Point* out);
// Vectors (no translation); 0.
int32_t IMG_Matrix_TransformVectors(const IMG_Matrix* m, uint32_t count, const IMG_Point* in,
                                    IMG_Point* out);

// The orientation code; a linear part with a zero diagonal entry and zero
// off-diagonal (the zero matrix among them) counts as 0.
IMG_Orientation IMG_Matrix_Orientation(const IMG_Matrix* m);

// Transforms two opposite corners of a box, given in any order, and orders
// them by value: out0 the device minimum, out1 the maximum. -1 when not
// axis-parallel (outputs then the two transformed corners, unordered).
int32_t IMG_Matrix_TransformBox(const IMG_Matrix* m, const IMG_Point* corner0, const IMG_Point* corner1,
                                IMG_Point* out0, IMG_Point* out1);

// Top-left device corner of a width x height device rectangle whose user
// origin is `point` (width and height are not exchanged for swapping
// orientations). -1 when not axis-parallel.
int32_t IMG_Matrix_PlaceCorner(const IMG_Matrix* m, const IMG_Point* point, uint16_t width,
                               uint16_t height, IMG_Point* out);

// Device length of a user-space stroke width measured across `direction`
// (a zero direction measures across (1, 1)). 0.
int32_t IMG_Matrix_StrokeWidth(const IMG_Matrix* m, const IMG_Point* direction, float width, float* out);

// out = first, then the linear part of second (second's translation is not
// used). out must differ from first and second. 0.
int32_t IMG_Matrix_Multiply(const IMG_Matrix* first, const IMG_Matrix* second, IMG_Matrix* out);

// 0 when the matrix keeps angles (rotation, uniform scale, mirror), else 1.
int32_t IMG_Matrix_IsConformal(const IMG_Matrix* m);

// a*d - b*c in single precision.
double IMG_Matrix_Determinant(const IMG_Matrix* m);

// Inverse; -1 with out untouched when |determinant| <= 1e-4.
int32_t IMG_Matrix_Invert(const IMG_Matrix* m, IMG_Matrix3* out);

// Float points by an IMG_Matrix3 in double arithmetic; 0.
int32_t IMG_Matrix3_TransformPoints(const IMG_Matrix3* m, uint32_t count, const IMG_Point* in,
                                    IMG_Point* out);
// The same without the third row; 0.
int32_t IMG_Matrix3_TransformVectors(const IMG_Matrix3* m, uint32_t count, const IMG_Point* in,
                                     IMG_Point* out);
// Full 3x3 determinant, each entry taken as single precision.
double IMG_Matrix3_Determinant(const IMG_Matrix3* m);

// Transforms the span ends (x0, y), (x1, y) into out = {xA, yA, xB, yB}:
// 0 when they share y (ordered by x), 1 when they share x (ordered by y),
// else -1 with out untouched.
int32_t IMG_Matrix_TransformSpan(const IMG_Matrix* m, float y, float x0, float x1, float out[4]);

// Transforms two points in = {x0, y0, x1, y1}; 0.
int32_t IMG_Matrix_TransformSegment(const IMG_Matrix* m, const float in[4], float out[4]);

// Vector helpers, single precision.
void IMG_Vec_Sub(IMG_Point* v, const IMG_Point* w);  // v -= w
void IMG_Vec_Add(IMG_Point* v, const IMG_Point* w);  // v += w
// std::sqrt without its errno path: the same correctly rounded root (a NaN
// for a negative), which nothing here needs the library call for.
inline float IMG_SqrtF(float v) {
#if defined(__SSE2__)
    return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v)));
#else
    return std::sqrt(v);
#endif
}
// Sum of squares in float; 0 when it is 0. Inline: the stroker and the curve
// flattening call it per segment.
inline float IMG_Vec_Length(const IMG_Point* v) {
    float sum = v->x * v->x + v->y * v->y;
    return sum == 0.0f ? 0.0f : IMG_SqrtF(sum);
}
void IMG_Vec_Scale(IMG_Point* v, float s);
float IMG_Vec_Dot(const IMG_Point* v, const IMG_Point* w);
// Divides by the length (in double); a vector with both components below
// 2^-23 in absolute value stays unchanged.
void IMG_Vec_Normalize(IMG_Point* v);
void IMG_Vec_Swap(IMG_Point* v);     // (y, x)
void IMG_Vec_NegSwap(IMG_Point* v);  // (-y, -x)
void IMG_Vec_NegateY(IMG_Point* v);  // (x, -y)
void IMG_Float_Negate(float* f);
IMG_Point* IMG_Vec_NegSwapCopy(IMG_Point* v);  // IMG_Vec_NegSwap, returns v

// Intersection of the unbounded lines through (x1, y1)-(x2, y2) and
// (x3, y3)-(x4, y4); 0, or -1 with (0, 0) for (nearly) parallel lines.
// Inline: every miter join asks for one.
inline int32_t IMG_Segment_Intersect(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                     float y4, float* outX, float* outY) {
    float denominator = (x2 - x1) * (y3 - y4) - (x3 - x4) * (y2 - y1);
    if (std::fabs((double)denominator) <= IMG_MATRIX_SINGULAR) {
        *outX = 0.0f;
        *outY = 0.0f;
        return -1;
    }
    float t = ((x3 - x1) * (y3 - y4) - (x3 - x4) * (y3 - y1)) / denominator;
    *outX = x1 + t * (x2 - x1);
    *outY = y1 + t * (y2 - y1);
    return 0;
}
