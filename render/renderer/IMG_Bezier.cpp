// Arcs are split at quadrant boundaries so that every segment sweeps at most
// a quarter circle, where one cubic stays within a small fraction of a pixel
// of the circle. Flattening refines by midpoint subdivision into the path
// buffer's open record, a batch of points at a time.
#include "render/renderer/IMG_Bezier.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "render/renderer/IMG_PathBuffer.h"
#include "render/renderer/IMG_WideSegment.h"

namespace {

constexpr double Q = IMG_BEZIER_HALF_PI;

IMG_Point pt(double x, double y) { return IMG_Point{static_cast<float>(x), static_cast<float>(y)}; }

// A curve in two registers, (start, end) and (control1, control2), as
// IMG_Bezier lays them out. The halving below takes, in each lane, the
// single-precision sum and product (p + q) * 0.5 of one coordinate of the
// midpoint it stands for (sums in either order are the same), four lanes at
// once.
using Quad = float __attribute__((vector_size(16)));

struct Curve {
    Quad ends, controls;
};

Curve load(const IMG_Bezier& s) {
    static_assert(sizeof(Quad) == 2 * sizeof(IMG_Point), "two points a register");
    Curve c;
    std::memcpy(&c.ends, &s.start, sizeof c.ends);
    std::memcpy(&c.controls, &s.control1, sizeof c.controls);
    return c;
}

Quad swapped(Quad v) { return __builtin_shufflevector(v, v, 2, 3, 0, 1); }

// The points of the two halves at t = 1/2 (de Casteljau): the midpoints of
// start-control1 and control2-end (outer), of those and control1-control2
// (inner), and the point on the curve, twice.
struct Halves {
    Quad outer, inner, m;
};

Halves halves(const Curve& s) {
    Halves h;
    h.outer = (s.ends + s.controls) * 0.5f;
    const Quad c = (s.controls + swapped(s.controls)) * 0.5f;
    h.inner = (h.outer + c) * 0.5f;
    h.m = (h.inner + swapped(h.inner)) * 0.5f;
    return h;
}

// (start, m, l1, l2) and (m, end, r1, r2).
Curve leftHalf(const Curve& s, const Halves& h) {
    return Curve{__builtin_shufflevector(s.ends, h.m, 0, 1, 4, 5),
                 __builtin_shufflevector(h.outer, h.inner, 0, 1, 4, 5)};
}
Curve rightHalf(const Curve& s, const Halves& h) {
    return Curve{__builtin_shufflevector(h.m, s.ends, 0, 1, 6, 7),
                 __builtin_shufflevector(h.inner, h.outer, 2, 3, 6, 7)};
}

// Points of a flattening gathered and appended a batch at a time: the buffer
// takes a batch as it takes its points one by one, and stops at the same
// point when one fails.
struct Points {
    explicit Points(IMG_PathBuffer* b) : buffer(b) {}
    IMG_PathBuffer* buffer;
    uint32_t count = 0;
    IMG_Point held[64];  // not cleared: only the first `count` are read
    int32_t flush() {
        const uint32_t n = count;
        count = 0;
        return IMG_PathBuffer_AddPoints(buffer, held, n);
    }
    // Two points, as a curve's (m, end) holds them.
    int32_t add(const Quad& pair) {
        if (count + 2 > sizeof held / sizeof held[0] && flush() != 0) return -1;
        std::memcpy(&held[count], &pair, sizeof pair);
        count += 2;
        return 0;
    }
};

// Each level quarters the flatness of finite input; the depth bound only
// stops input whose extent no page has. The halves are made only when the
// piece is split again (most pieces end at once). Depth first, left half
// first, as a recursion would go: the right halves wait on a stack, one a
// level at most. `then`, when given, is refined after `whole` from the same
// depth (the other half of a split).
int32_t refine(const Curve& whole, const Curve* then, float tolerance, Points& out, int32_t depth) {
    Curve waiting[IMG_BEZIER_MAX_DEPTH + 2];
    int32_t waitingDepth[IMG_BEZIER_MAX_DEPTH + 2];
    int32_t count = 0;
    if (then != nullptr) {
        waiting[0] = *then;
        waitingDepth[count++] = depth;
    }
    Curve s = whole;
    for (;;) {
        const Halves h = halves(s);
        const Quad ends = (s.ends + swapped(s.ends)) * 0.5f;  // the midpoint of start and end
        const IMG_Point chord{ends[0] - h.m[0], ends[1] - h.m[1]};
        if (tolerance >= IMG_Vec_Length(&chord) || depth >= IMG_BEZIER_MAX_DEPTH) {
            if (out.add(rightHalf(s, h).ends) != 0) return -1;
            if (count == 0) return 0;
            --count;
            s = waiting[count];
            depth = waitingDepth[count];
            continue;
        }
        ++depth;
        waiting[count] = rightHalf(s, h);
        waitingDepth[count++] = depth;
        s = leftHalf(s, h);
    }
}

// Room-checked emission of one arc piece; an empty piece (equal angles) is skipped.
struct ArcOut {
    double r;
    IMG_Bezier* out;
    int32_t count;
    int32_t direction;
    bool overflow;
    void emit(double a0, double a1) {
        if (count >= IMG_BEZIER_MAX_ARC_SEGMENTS) {
            overflow = true;
            return;
        }
        if (IMG_Bezier_ArcSegment(r, &a0, &a1, &out[count], direction) == 0) ++count;
    }
};

int32_t finish(const ArcOut& a, int32_t* outCount) {
    *outCount = a.overflow ? 0 : a.count;
    return a.overflow ? -1 : 0;
}

bool arcInputOk(double r, double a0, double a1) { return std::isfinite(r) && std::isfinite(a0) && std::isfinite(a1); }

// A polar angle on a quadrant boundary maps to itself.
bool onBoundary(double a) {
    if (std::fabs(a) <= IMG_BEZIER_ANGLE_EPSILON) return true;
    for (int i = 0; i < 16 && a >= 0; ++i) {
        a -= Q;
        if (std::fabs(a) <= IMG_BEZIER_ANGLE_EPSILON) return true;
    }
    return false;
}

double parametric(double rx, double ry, double a) {
    if (onBoundary(a)) return a;
    double t = std::atan(rx / ry * std::tan(a));
    if (t < 0) t += IMG_BEZIER_PI;
    if (a >= IMG_BEZIER_PI) t += IMG_BEZIER_PI;
    return t;
}

}  // namespace

int32_t IMG_Bezier_Quadrant(double r, IMG_Bezier* out, int32_t q) {
    if (q < 0 || q > 3) return -1;
    const double k = IMG_BEZIER_KAPPA * r;
    const IMG_Bezier base{pt(r, 0), pt(0, r), pt(r, k), pt(k, r)};
    switch (q) {
        case 0: *out = base; break;
        case 1: IMG_Bezier_Mirror(&base, out, 90); break;
        case 2:
            IMG_Bezier_Mirror(&base, out, 90);
            IMG_Bezier_Mirror(out, out, 180);
            break;
        default: IMG_Bezier_Mirror(&base, out, 180); break;
    }
    return 0;
}

int32_t IMG_Bezier_Circle(double r, IMG_Bezier out[4]) {
    IMG_Bezier_Quadrant(r, &out[0], 0);
    IMG_Bezier_Mirror(&out[0], &out[1], 90);
    IMG_Bezier_Mirror(&out[1], &out[2], 180);
    IMG_Bezier_Mirror(&out[0], &out[3], 180);
    IMG_Bezier_Reverse(&out[1], &out[1]);
    IMG_Bezier_Reverse(&out[3], &out[3]);
    return 0;
}

int32_t IMG_Bezier_ArcSegment(double r, const double* a0p, const double* a1p, IMG_Bezier* out, int32_t direction) {
    const double a0 = *a0p, a1 = *a1p;
    if (a0 == a1) return -1;
    const double half = direction == 1 ? (a1 - a0) / 2 : (a0 - a1) / 2;
    const double h = IMG_BEZIER_HANDLE * r * (1 - std::cos(half)) / std::sin(half);
    const double sx = r * std::cos(a0), sy = r * std::sin(a0);
    const double ex = r * std::cos(a1), ey = r * std::sin(a1);
    const double s = direction == 1 ? 1.0 : -1.0;
    out->start = pt(sx, sy);
    out->end = pt(ex, ey);
    out->control1 = pt(sx - s * h * std::sin(a0), sy + s * h * std::cos(a0));
    out->control2 = pt(ex + s * h * std::sin(a1), ey - s * h * std::cos(a1));
    return 0;
}

int32_t IMG_Bezier_ArcUp(double r, double a0, double a1, IMG_Bezier* out, int32_t* outCount) {
    ArcOut a{r, out, 0, 1, false};
    *outCount = 0;
    if (!arcInputOk(r, a0, a1)) return -1;
    if (a0 < a1) {
        int64_t i = static_cast<int64_t>(std::trunc(a0 / Q));
        const int64_t e = static_cast<int64_t>(std::trunc(a1 / Q));
        double b = static_cast<double>(i + 1) * Q, v = a0;
        for (; i <= e && !a.overflow; ++i) {
            if (b >= a1) {
                a.emit(v, a1);
                break;
            }
            a.emit(v, b);
            v = b;
            b += Q;
        }
    } else if (a0 > a1) {
        int64_t i = static_cast<int64_t>(std::trunc(a0 / Q));
        double b = static_cast<double>(i + 1) * Q, v = a0;
        for (; i <= 3 && !a.overflow; ++i) {
            a.emit(v, b);
            v = b;
            b += Q;
        }
        v = 0;
        b = Q;
        if (a1 != 0) {
            const int64_t e = static_cast<int64_t>(std::trunc(a1 / Q));
            for (int64_t j = 0; j <= e && !a.overflow; ++j) {
                if (b >= a1) {
                    a.emit(v, a1);
                    break;
                }
                a.emit(v, b);
                v = b;
                b += Q;
            }
        }
    }
    return finish(a, outCount);
}

int32_t IMG_Bezier_ArcDown(double r, double a0, double a1, IMG_Bezier* out, int32_t* outCount) {
    ArcOut a{r, out, 0, 0, false};
    *outCount = 0;
    if (!arcInputOk(r, a0, a1)) return -1;
    if (a0 > a1) {
        int64_t i = static_cast<int64_t>(std::trunc(a0 / Q));
        double b = static_cast<double>(i) * Q;
        if (std::fabs(a0 - b) <= IMG_BEZIER_ANGLE_EPSILON) {
            --i;
            b = static_cast<double>(i) * Q;
        }
        const int64_t f = static_cast<int64_t>(std::trunc(a1 / Q));
        double v = a0;
        for (; i >= f && !a.overflow; --i) {
            if (i == f) {
                a.emit(v, a1);
                break;
            }
            a.emit(v, b);
            v = b;
            b -= Q;
        }
    } else if (a0 < a1) {
        int64_t n = static_cast<int64_t>(std::trunc(a0 / Q));
        double b = static_cast<double>(n) * Q, v = a0;
        for (; n >= 0 && !a.overflow; --n) {
            if (v != b) a.emit(v, b);
            v = b;
            b -= Q;
        }
        v = IMG_BEZIER_2PI;
        b = IMG_BEZIER_3HALF_PI;
        if (a1 != 0) {
            const int64_t f = static_cast<int64_t>(std::trunc(a1 / Q));
            for (int64_t i = 3; i >= f && !a.overflow; --i) {
                if (a1 >= b) {
                    a.emit(v, a1);
                    break;
                }
                a.emit(v, b);
                v = b;
                b -= Q;
            }
        }
    }
    return finish(a, outCount);
}

int32_t IMG_Bezier_Arc(double r, double a0, double a1, IMG_Bezier* out, int32_t* outCount, int32_t direction) {
    return direction == 1 ? IMG_Bezier_ArcUp(r, a0, a1, out, outCount) : IMG_Bezier_ArcDown(r, a0, a1, out, outCount);
}

int32_t IMG_Bezier_EllipseArc(double rx, double ry, double a0, double a1, IMG_Bezier* out, int32_t* outCount,
                              int32_t direction) {
    if (rx == ry) return IMG_Bezier_Arc(rx, a0, a1, out, outCount, direction);
    IMG_Bezier_EllipseAngles(rx, ry, &a0, &a1);
    const bool tall = ry > rx;
    const int32_t result = IMG_Bezier_Arc(tall ? rx : ry, a0, a1, out, outCount, direction);
    const float sx = tall ? 1.0f : static_cast<float>(rx / ry);
    const float sy = tall ? static_cast<float>(ry / rx) : 1.0f;
    for (int32_t i = 0; i < *outCount; ++i) IMG_Bezier_Scale(&out[i], &out[i], sx, sy);
    return result;
}

int32_t IMG_Bezier_EllipseAngles(double rx, double ry, double* a0, double* a1) {
    if (rx <= IMG_BEZIER_ANGLE_EPSILON || ry <= IMG_BEZIER_ANGLE_EPSILON || rx == ry || *a0 == *a1) return 0;
    *a0 = parametric(rx, ry, *a0);
    if (*a1 > IMG_BEZIER_2PI && !onBoundary(*a1)) {
        *a1 = parametric(rx, ry, *a1 - IMG_BEZIER_2PI) + IMG_BEZIER_2PI;
    } else {
        *a1 = parametric(rx, ry, *a1);
    }
    return 0;
}

int32_t IMG_Bezier_Mirror(const IMG_Bezier* in, IMG_Bezier* out, int32_t angleDegrees) {
    IMG_Bezier b = *in;
    IMG_Point* p[4] = {&b.start, &b.end, &b.control1, &b.control2};
    int32_t result = 0;
    for (IMG_Point* q : p) {
        const float x = q->x, y = q->y;
        switch (angleDegrees) {
            case 45: *q = IMG_Point{y, x}; break;
            case 90: *q = IMG_Point{-x, y}; break;
            case 135: *q = IMG_Point{-y, -x}; break;
            case 180: *q = IMG_Point{x, -y}; break;
            default: result = -1; break;
        }
    }
    *out = result == 0 ? b : *in;
    return result;
}

int32_t IMG_Bezier_Reverse(const IMG_Bezier* in, IMG_Bezier* out) {
    const IMG_Bezier b = *in;
    *out = IMG_Bezier{b.end, b.start, b.control2, b.control1};
    return 0;
}

int32_t IMG_Bezier_Translate(IMG_Point offset, const IMG_Bezier* in, IMG_Bezier* out) {
    IMG_Bezier b = *in;
    for (IMG_Point* q : {&b.start, &b.end, &b.control1, &b.control2}) IMG_Vec_Add(q, &offset);
    *out = b;
    return 0;
}

int32_t IMG_Bezier_Scale(const IMG_Bezier* in, IMG_Bezier* out, float sx, float sy) {
    IMG_Bezier b = *in;
    for (IMG_Point* q : {&b.start, &b.end, &b.control1, &b.control2}) {
        q->x *= sx;
        q->y *= sy;
    }
    *out = b;
    return 0;
}

int32_t IMG_Bezier_Transform(const IMG_Matrix* m, const IMG_Bezier* in, IMG_Bezier* out) {
    static_assert(sizeof(IMG_Bezier) == 4 * sizeof(IMG_Point), "points are contiguous");
    IMG_Point p[4] = {in->start, in->end, in->control1, in->control2};
    IMG_Matrix_TransformVectors(m, 4, p, p);
    *out = IMG_Bezier{p[0], p[1], p[2], p[3]};
    return 0;
}

int32_t IMG_Bezier_Flatten(const IMG_Bezier* segment, float tolerance, IMG_PathBuffer* buffer, uint32_t flags) {
    const IMG_Bezier& s = *segment;
    if (!IMG_AllFinite(s.start.x, s.start.y, s.end.x, s.end.y, s.control1.x, s.control1.y, s.control2.x, s.control2.y,
                       tolerance))
        return -1;
    const Curve whole = load(s);
    const Halves h = halves(whole);
    const Curve left = leftHalf(whole, h), right = rightHalf(whole, h);
    int32_t result = (flags & IMG_BEZIER_CONTINUE) != 0 ? IMG_PathBuffer_StartContinue(buffer, nullptr)
                                                        : IMG_PathBuffer_StartSubpath(buffer, &s.start);
    if (result == 0) {
        Points points(buffer);
        result = refine(left, &right, tolerance, points, 1);
        if (result == 0) result = points.flush();
    }
    if (result == 0) {
        if ((flags & 6) == 0) result = IMG_PathBuffer_End(buffer);
        else if ((flags & 6) == IMG_BEZIER_CLOSE) result = IMG_PathBuffer_Close(buffer);
    }
    return result;
}
