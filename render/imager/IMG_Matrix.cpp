/*
 * Moves points, vectors, boxes and spans through a 2x3 affine matrix and answers questions about
 * that matrix. Products are formed in double and rounded to float at the end, except in
 * concatenation, the 2x3 determinant and most vector helpers, which work in float. The orientation
 * code decides how a box is ordered and where a rectangle's corner lands. Going back from device
 * to user space takes two steps: invert into the 3x3 form, check that this succeeded, then pass
 * the result to the Matrix3 transforms.
 */
#include "render/imager/IMG_Matrix.h"

#include <cmath>
#include <utility>

namespace {

// Strictly below the limit, so a NaN does not count as zero.
bool IsZero(float v) { return std::fabs(v) < IMG_MATRIX_ZERO; }

IMG_Point Apply(const IMG_Matrix* m, float x, float y) {
    return IMG_Point{(float)((double)m->a * x + (double)m->c * y + m->tx),
                     (float)((double)m->b * x + (double)m->d * y + m->ty)};
}

}  // namespace

int32_t IMG_Matrix_TransformXY(const IMG_Matrix* m, uint32_t count, const float* xs, const float* ys,
                               float* outXs, float* outYs) {
    const double a = m->a, b = m->b, c = m->c, d = m->d, tx = m->tx, ty = m->ty;
    for (uint32_t i = 0; i < count; ++i) {
        // Both coordinates are read before either result is stored, which is what lets the output
        // arrays be the input arrays.
        double x = xs[i], y = ys[i];
        outXs[i] = (float)(a * x + c * y + tx);
        outYs[i] = (float)(b * x + d * y + ty);
    }
    return 0;
}

int32_t IMG_Matrix_TransformPoints(const IMG_Matrix* m, uint32_t count, const IMG_Point* in,
                                   IMG_Point* out) {
    const double a = m->a, b = m->b, c = m->c, d = m->d, tx = m->tx, ty = m->ty;
    for (uint32_t i = 0; i < count; ++i) {
        double x = in[i].x, y = in[i].y;
        out[i].x = (float)(a * x + c * y + tx);
        out[i].y = (float)(b * x + d * y + ty);
    }
    return 0;
}

int32_t IMG_Matrix_TransformVectors(const IMG_Matrix* m, uint32_t count, const IMG_Point* in,
                                    IMG_Point* out) {
    const double a = m->a, b = m->b, c = m->c, d = m->d;
    for (uint32_t i = 0; i < count; ++i) {
        double x = in[i].x, y = in[i].y;
        out[i].x = (float)(a * x + c * y);
        out[i].y = (float)(b * x + d * y);
    }
    return 0;
}

// Near-zero tests pick the axis pair, then exact signs pick the code. For example a = d = 0, b =
// 1, c = -1 sends user x to device +y and user y to device -x, which is 90.
IMG_Orientation IMG_Matrix_Orientation(const IMG_Matrix* m) {
    const float a = m->a, b = m->b, c = m->c, d = m->d;
    if (IsZero(b) && IsZero(c)) {
        if (a > 0 && d > 0) return IMG_ORIENTATION_0;
        if (a < 0 && d < 0) return IMG_ORIENTATION_180;
        if (a > 0 && d < 0) return IMG_ORIENTATION_MIRROR_0;
        if (a < 0 && d > 0) return IMG_ORIENTATION_MIRROR_180;
        return IMG_ORIENTATION_0;
    }
    if (IsZero(a) && IsZero(d)) {
        if (b > 0 && c < 0) return IMG_ORIENTATION_90;
        if (b < 0 && c > 0) return IMG_ORIENTATION_270;
        if (b > 0 && c > 0) return IMG_ORIENTATION_MIRROR_90;
        if (b < 0 && c < 0) return IMG_ORIENTATION_MIRROR_270;
        // Reached when b or c is zero as well: a = d = c = 0 with b = 1 gives 0, not 90.
        return IMG_ORIENTATION_0;
    }
    return IMG_ORIENTATION_NONE;
}

int32_t IMG_Matrix_TransformBox(const IMG_Matrix* m, const IMG_Point* corner0, const IMG_Point* corner1,
                                IMG_Point* out0, IMG_Point* out1) {
    IMG_Point p = Apply(m, corner0->x, corner0->y);
    IMG_Point q = Apply(m, corner1->x, corner1->y);
    const int32_t result = IMG_Matrix_Orientation(m) == IMG_ORIENTATION_NONE ? -1 : 0;
    // By value, not by orientation: callers may give the corners in any
    // order. A NaN stays in place, so callers' finiteness checks still see it.
    if (result == 0) {
        // x and y are swapped independently, since a mirror reverses one axis alone. With a = 1, d
        // = -1, ty = 100, the corners (0, 0) and (10, 20) become (0, 100) and (10, 80), then (0,
        // 80) and (10, 100).
        if (q.x < p.x) std::swap(p.x, q.x);
        if (q.y < p.y) std::swap(p.y, q.y);
    }
    *out0 = p;
    *out1 = q;
    return result;
}

int32_t IMG_Matrix_PlaceCorner(const IMG_Matrix* m, const IMG_Point* point, uint16_t width,
                               uint16_t height, IMG_Point* out) {
    IMG_Point p = Apply(m, point->x, point->y);
    // The transformed point is already the top-left corner when both user axes run toward positive
    // device coordinates. An axis running negative puts the rectangle on the other side of the
    // point, so its extent is subtracted: at 90 user y runs toward -x, and a point landing at (50,
    // 10) with width 5 gives (45, 10).
    switch (IMG_Matrix_Orientation(m)) {
        case IMG_ORIENTATION_0:
        case IMG_ORIENTATION_MIRROR_90: break;
        case IMG_ORIENTATION_90:
        case IMG_ORIENTATION_MIRROR_180: p.x -= width; break;
        case IMG_ORIENTATION_270:
        case IMG_ORIENTATION_MIRROR_0: p.y -= height; break;
        case IMG_ORIENTATION_180:
        case IMG_ORIENTATION_MIRROR_270:
            p.x -= width;
            p.y -= height;
            break;
        default: return -1;
    }
    *out = p;
    return 0;
}

int32_t IMG_Matrix_StrokeWidth(const IMG_Matrix* m, const IMG_Point* direction, float width, float* out) {
    IMG_Point v = *direction;
    // Normalising leaves a near-zero direction unchanged, which would shrink the width to almost
    // nothing, hence the substitute.
    if (IsZero(v.x) && IsZero(v.y)) v = IMG_Point{1.0f, 1.0f};
    IMG_Vec_Normalize(&v);
    // Perpendicular to the stroke, scaled to its width and sent through the linear part. With a =
    // 3, d = 5, direction (1, 0) and width 2, this goes (0, 1), (0, 2), (0, 10), so the result is
    // 10.
    IMG_Point across{-v.y, v.x};
    IMG_Vec_Scale(&across, width);
    IMG_Matrix_TransformVectors(m, 1, &across, &across);
    *out = IMG_Vec_Length(&across);
    return 0;
}

int32_t IMG_Matrix_Multiply(const IMG_Matrix* first, const IMG_Matrix* second, IMG_Matrix* out) {
    const float a1 = first->a, b1 = first->b, c1 = first->c, d1 = first->d;
    const float tx1 = first->tx, ty1 = first->ty;
    const float a2 = second->a, b2 = second->b, c2 = second->c, d2 = second->d;
    out->a = a2 * a1 + c2 * b1;
    out->b = b2 * a1 + d2 * b1;
    out->c = a2 * c1 + c2 * d1;
    out->d = b2 * c1 + d2 * d1;
    // A first tx of 10 with a second matrix of a = 2, c = 0, tx = 5 gives 20, not 25.
    out->tx = a2 * tx1 + c2 * ty1;
    out->ty = b2 * tx1 + d2 * ty1;
    return 0;
}

int32_t IMG_Matrix_IsConformal(const IMG_Matrix* m) {
    const double a = m->a, b = m->b, c = m->c, d = m->d;
    const double e = std::sqrt(a * a + b * b);
    // Dividing by the length of (a, b) makes the tolerance independent of scale. The tests then
    // ask whether (a, c) and (b, d) are equally long and perpendicular: a = d = 2 gives a
    // difference of 0, while a = 2, d = 3 gives 1 - 2.25 and fails.
    const double pa = a / e, pb = b / e, pc = c / e, pd = d / e;
    // e = 0 gives NaN quotients, which fail both tests.
    if (std::fabs(pa * pa + pc * pc - pb * pb - pd * pd) <= IMG_MATRIX_SINGULAR &&
        std::fabs(pa * pb + pc * pd) <= IMG_MATRIX_SINGULAR)
        return 0;
    return 1;
}

double IMG_Matrix_Determinant(const IMG_Matrix* m) {
    float det = m->a * m->d - m->b * m->c;
    return det;
}

int32_t IMG_Matrix_Invert(const IMG_Matrix* m, IMG_Matrix3* out) {
    double det = IMG_Matrix_Determinant(m);
    // The limit is absolute, so strong reductions are refused too: a uniform scale of 0.005 has
    // determinant 0.000025.
    if (std::fabs(det) <= IMG_MATRIX_SINGULAR) return -1;
    const double k = 1.0 / det;
    const double a = m->a, b = m->b, c = m->c, d = m->d, tx = m->tx, ty = m->ty;
    out->m00 = d * k;
    out->m01 = -b * k;
    out->m02 = 0.0;
    out->m10 = -c * k;
    out->m11 = a * k;
    out->m12 = 0.0;
    // Chosen so that (tx, ty) maps back to the origin. With a = d = 2, tx = 10, k is 0.25, m00 is
    // 0.5 and m20 is -5, so device x 14 returns to 2.
    out->m20 = (c * ty - d * tx) * k;
    out->m21 = (b * tx - a * ty) * k;
    out->m22 = (a * d - b * c) * k;
    return 0;
}

int32_t IMG_Matrix3_TransformPoints(const IMG_Matrix3* m, uint32_t count, const IMG_Point* in,
                                    IMG_Point* out) {
    // The third column is not read and there is no division by a third coordinate; an affine
    // inverse needs neither.
    const double m00 = m->m00, m01 = m->m01, m10 = m->m10, m11 = m->m11, m20 = m->m20, m21 = m->m21;
    for (uint32_t i = 0; i < count; ++i) {
        double x = in[i].x, y = in[i].y;
        out[i].x = (float)(m00 * x + m10 * y + m20);
        out[i].y = (float)(m01 * x + m11 * y + m21);
    }
    return 0;
}

int32_t IMG_Matrix3_TransformVectors(const IMG_Matrix3* m, uint32_t count, const IMG_Point* in,
                                     IMG_Point* out) {
    const double m00 = m->m00, m01 = m->m01, m10 = m->m10, m11 = m->m11;
    for (uint32_t i = 0; i < count; ++i) {
        double x = in[i].x, y = in[i].y;
        out[i].x = (float)(m00 * x + m10 * y);
        out[i].y = (float)(m01 * x + m11 * y);
    }
    return 0;
}

double IMG_Matrix3_Determinant(const IMG_Matrix3* m) {
    // These letters run row by row through the 3x3 and do not match the a to d of the 2x3 matrix.
    const double a = (float)m->m00, b = (float)m->m01, c = (float)m->m02;
    const double d = (float)m->m10, e = (float)m->m11, f = (float)m->m12;
    const double g = (float)m->m20, h = (float)m->m21, i = (float)m->m22;
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

int32_t IMG_Matrix_TransformSpan(const IMG_Matrix* m, float y, float x0, float x1, float out[4]) {
    IMG_Point p = Apply(m, x0, y);
    IMG_Point q = Apply(m, x1, y);
    // Exact comparison, without the near-zero tolerance. Ends that coincide return 0 because y is
    // tested first. Whole points are swapped, so each x keeps its y.
    if (p.y == q.y) {
        if (q.x < p.x) std::swap(p, q);
        out[0] = p.x, out[1] = p.y, out[2] = q.x, out[3] = q.y;
        return 0;
    }
    if (p.x == q.x) {
        if (q.y < p.y) std::swap(p, q);
        out[0] = p.x, out[1] = p.y, out[2] = q.x, out[3] = q.y;
        return 1;
    }
    return -1;
}

int32_t IMG_Matrix_TransformSegment(const IMG_Matrix* m, const float in[4], float out[4]) {
    IMG_Point p = Apply(m, in[0], in[1]);
    IMG_Point q = Apply(m, in[2], in[3]);
    // Stored after both points are computed, so out may be the same array as in.
    out[0] = p.x, out[1] = p.y, out[2] = q.x, out[3] = q.y;
    return 0;
}

void IMG_Vec_Sub(IMG_Point* v, const IMG_Point* w) {
    v->x -= w->x;
    v->y -= w->y;
}

void IMG_Vec_Add(IMG_Point* v, const IMG_Point* w) {
    v->x += w->x;
    v->y += w->y;
}

void IMG_Vec_Scale(IMG_Point* v, float s) {
    v->x *= s;
    v->y *= s;
}

float IMG_Vec_Dot(const IMG_Point* v, const IMG_Point* w) { return v->x * w->x + v->y * w->y; }

void IMG_Vec_Normalize(IMG_Point* v) {
    if (IsZero(v->x) && IsZero(v->y)) return;
    // Squaring in double keeps large components finite: 1e30 squared would overflow a float.
    double length = std::sqrt((double)v->x * v->x + (double)v->y * v->y);
    v->x = (float)(v->x / length);
    v->y = (float)(v->y / length);
}

void IMG_Vec_Swap(IMG_Point* v) { std::swap(v->x, v->y); }

void IMG_Vec_NegSwap(IMG_Point* v) {
    // The old x is saved because the next line overwrites it: (3, 4) becomes (-4, -3).
    float x = v->x;
    v->x = -v->y;
    v->y = -x;
}

void IMG_Vec_NegateY(IMG_Point* v) { v->y = -v->y; }

void IMG_Float_Negate(float* f) { *f = -*f; }

IMG_Point* IMG_Vec_NegSwapCopy(IMG_Point* v) {
    IMG_Vec_NegSwap(v);
    return v;
}
