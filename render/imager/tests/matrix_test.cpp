// Affine matrices and vectors: orientation codes with their 2^-23 tolerance,
// box ordering, corner placement, concatenation, inversion, conformal test,
// stroke width, spans and line intersection.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "render/imager/IMG_Matrix.h"

namespace {

// Checks the matrix routines against hand-worked values and against each other. A matrix lists a,
// b, c, d and then a translation, and maps a point to x' = a*x + c*y + tx, y' = b*x + d*y + ty;
// vectors leave the translation out. The plain point and vector transforms serve as the reference
// for the box, multiply and inverse tests. A routine that refuses its input returns -1, and what
// it then leaves in its outputs differs from one routine to another, so the tests pin that as
// well.
constexpr float kEps = 1.1920928955078125e-7f;  // 2^-23

TEST(Matrix, OrientationCodesAndTolerance) {
    struct Case {
        float a, b, c, d;
        int32_t code;
    };
    // The largest float under 2^-23. Paired with kEps itself it pins the comparison as strict: one
    // step lower counts as zero, the limit does not.
    const float below = std::nextafter(kEps, 0.0f);
    const Case cases[] = {
        {1, 0, 0, 1, 0},         {0, 1, -1, 0, 9},        {-1, 0, 0, -1, 18},      {0, -1, 1, 0, 27},
        {1, 0, 0, -1, 100},      {0, 1, 1, 0, 109},       {-1, 0, 0, 1, 118},      {0, -1, -1, 0, 127},
        {0.5f, 1e-8f, 0, -0.5f, 100},  // near-zero b still axis-parallel
        {0.5f, 1e-6f, 0, -0.5f, -1},
        {2, below, -below, 3, 0},      // just under 2^-23 counts as zero
        {2, kEps, 0, 3, -1},           // 2^-23 itself does not
        {below, 4, -4, -below, 9},
        {kEps, 4, -4, 0, -1},
        {0, 0, 0, 0, 0},               // the zero matrix
        {0, 0, 0, 1, 0},               // a zero diagonal entry
        {0, 1, 0, 0, 0},               // a zero off-diagonal entry
        {0.7071f, 0.7071f, -0.7071f, 0.7071f, -1},
    };
    for (const Case& c : cases) {
        // The translation of 5, 7 is there to show that it has no influence on the code.
        IMG_Matrix m{c.a, c.b, c.c, c.d, 5, 7};
        EXPECT_EQ(IMG_Matrix_Orientation(&m), c.code) << c.a << " " << c.b << " " << c.c << " " << c.d;
    }
}

TEST(Matrix, TransformBoxOrdersCornersForEveryOrientation) {
    // The first row holds the four rotations, codes 0, 9, 18 and 27, the second their mirrored
    // forms, 100 to 127. Unequal scales 2 and 3 make a mix-up of the axes visible.
    const IMG_Matrix ms[] = {{2, 0, 0, 3, 1, 1},  {0, 2, -3, 0, 1, 1},  {-2, 0, 0, -3, 1, 1}, {0, -2, 3, 0, 1, 1},
                             {2, 0, 0, -3, 1, 1}, {0, 2, 3, 0, 1, 1},   {-2, 0, 0, 3, 1, 1},  {0, -2, -3, 0, 1, 1}};
    const IMG_Point lo{0, 0}, hi{10, 20};
    // The corners of one box in every order: minimum first, maximum first, mixed.
    const IMG_Point orders[4][2] = {{lo, hi}, {hi, lo}, {{10, 0}, {0, 20}}, {{0, 20}, {10, 0}}};
    for (const IMG_Matrix& m : ms) {
        IMG_Point p, q;
        // Two opposite corners are enough for the expected box, since an axis-parallel matrix
        // keeps the sides parallel to the axes. With {0, 2, -3, 0, 1, 1} lo goes to (1, 1) and hi
        // to (-59, 21), so the box is (-59, 1) to (1, 21) whichever diagonal is passed in.
        IMG_Matrix_TransformPoints(&m, 1, &lo, &p);
        IMG_Matrix_TransformPoints(&m, 1, &hi, &q);
        for (const auto& corners : orders) {
            SCOPED_TRACE(::testing::Message() << "orientation " << IMG_Matrix_Orientation(&m) << ", first corner "
                                              << corners[0].x << "," << corners[0].y);
            IMG_Point out0, out1;
            ASSERT_EQ(IMG_Matrix_TransformBox(&m, &corners[0], &corners[1], &out0, &out1), 0);
            EXPECT_EQ(out0.x, std::fmin(p.x, q.x));
            EXPECT_EQ(out0.y, std::fmin(p.y, q.y));
            EXPECT_EQ(out1.x, std::fmax(p.x, q.x));
            EXPECT_EQ(out1.y, std::fmax(p.y, q.y));
        }
    }
    const IMG_Matrix skew{1, 0.5f, 0, 1, 0, 0};
    IMG_Point out0, out1;
    // A refused box still gets its corners written. hi is passed first, so out0 is (10, 0.5 * 10 +
    // 20) = (10, 25) and stays greater than out1.
    EXPECT_EQ(IMG_Matrix_TransformBox(&skew, &hi, &lo, &out0, &out1), -1);
    EXPECT_EQ(out0.x, 10);  // transformed, left unordered
    EXPECT_EQ(out0.y, 25);
    EXPECT_EQ(out1.x, 0);
}

// Width and height are device sizes: they are not swapped for quarter turns. The point is
// transformed, then the width is taken off x, or the height off y, where that device axis runs
// backwards. For {0, 1, -1, 0} the point lands on (-10, 10), and the corner is (-10 - 4, 10) =
// (-14, 10).
TEST(Matrix, PlaceCornerFindsTheTopLeftOfTheDeviceRectangle) {
    struct Case {
        IMG_Matrix m;
        float x, y;  // expected corner for point (10, 10), width 4, height 6
    };
    const Case cases[] = {
        {{1, 0, 0, 1, 0, 0}, 10, 10},  {{0, 1, -1, 0, 0, 0}, -14, 10}, {{-1, 0, 0, -1, 0, 0}, -14, -16},
        {{0, -1, 1, 0, 0, 0}, 10, -16}, {{1, 0, 0, -1, 0, 0}, 10, -16}, {{0, 1, 1, 0, 0, 0}, 10, 10},
        {{-1, 0, 0, 1, 0, 0}, -14, 10}, {{0, -1, -1, 0, 0, 0}, -14, -16},
    };
    const IMG_Point point{10, 10};
    for (const Case& c : cases) {
        IMG_Point out{-99, -99};
        ASSERT_EQ(IMG_Matrix_PlaceCorner(&c.m, &point, 4, 6, &out), 0);
        EXPECT_EQ(out.x, c.x) << IMG_Matrix_Orientation(&c.m);
        EXPECT_EQ(out.y, c.y) << IMG_Matrix_Orientation(&c.m);
    }
    const IMG_Matrix rot45{0.7071f, 0.7071f, -0.7071f, 0.7071f, 0, 0};
    IMG_Point out{-99, -99};
    EXPECT_EQ(IMG_Matrix_PlaceCorner(&rot45, &point, 4, 6, &out), -1);
    // Unlike the box transform, a refused placement leaves its output as it was.
    EXPECT_EQ(out.x, -99);
}

TEST(Matrix, MultiplyAppliesFirstThenTheLinearPartOfSecond) {
    const IMG_Matrix first{2, 1, -1, 3, 5, -4};
    // A translation this large would show at once if it leaked into the product. Point (1, 0) goes
    // to (7, -3) under first and to (-1, -14.75) under the linear part of second; with the
    // translation it would be (99, 185.25).
    const IMG_Matrix second{0.5f, -2, 1.5f, 0.25f, 100, 200};  // translation unused
    IMG_Matrix out;
    ASSERT_EQ(IMG_Matrix_Multiply(&first, &second, &out), 0);
    const IMG_Point pts[] = {{0, 0}, {1, 0}, {0, 1}, {3, -7}};
    for (const IMG_Point& p : pts) {
        IMG_Point a, b;
        IMG_Matrix_TransformPoints(&first, 1, &p, &a);
        IMG_Matrix_TransformVectors(&second, 1, &a, &a);
        IMG_Matrix_TransformPoints(&out, 1, &p, &b);
        EXPECT_FLOAT_EQ(a.x, b.x);
        EXPECT_FLOAT_EQ(a.y, b.y);
    }
}

TEST(Matrix, InvertFailsAtDeterminant1e4AndRoundTripsAbove) {
    IMG_Matrix3 out;
    // A fill pattern rather than zeros, so that even a zero written by the failing call is
    // noticed.
    std::memset(&out, 0x5A, sizeof out);
    IMG_Matrix3 untouched = out;
    const IMG_Matrix singular{1e-4f, 0, 0, 1, 3, 4};
    EXPECT_EQ(IMG_Matrix_Invert(&singular, &out), -1);
    EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);
    const IMG_Matrix zero{0, 0, 0, 0, 0, 0};
    EXPECT_EQ(IMG_Matrix_Invert(&zero, &out), -1);

    // Determinants 2e-4, 7 and 16: one just above the limit, one general matrix and one quarter
    // turn with a translation.
    const IMG_Matrix ms[] = {{2e-4f, 0, 0, 1, 0, 0}, {2, 1, -1, 3, 5, -4}, {0, -4, 4, 0, 600, 10}};
    for (const IMG_Matrix& m : ms) {
        ASSERT_EQ(IMG_Matrix_Invert(&m, &out), 0);
        // The inverse must stay affine, with 0, 0 and 1 in the entries whose second index is 2.
        EXPECT_EQ(out.m02, 0.0);
        EXPECT_EQ(out.m12, 0.0);
        EXPECT_NEAR(out.m22, 1.0, 1e-9);
        // The tolerance is relative to the reciprocal: for determinant 2e-4 the expected value is
        // 5000 and the margin 0.5.
        EXPECT_NEAR(IMG_Matrix3_Determinant(&out), 1.0 / IMG_Matrix_Determinant(&m),
                    1e-4 / std::fabs(IMG_Matrix_Determinant(&m)));
        IMG_Point p[2] = {{7, -3}, {0.5f, 12}};
        IMG_Point q[2];
        IMG_Matrix_TransformPoints(&m, 2, p, q);
        IMG_Matrix3_TransformPoints(&out, 2, q, q);  // in place
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(q[i].x, p[i].x, 1e-3);
            EXPECT_NEAR(q[i].y, p[i].y, 1e-3);
        }
        // Vectors need their own round trip, because neither direction may add a translation. The
        // second matrix takes (1, 1) to (1, 4), not to (6, 0).
        IMG_Point v{1, 1}, w;
        IMG_Matrix_TransformVectors(&m, 1, &v, &w);
        IMG_Matrix3_TransformVectors(&out, 1, &w, &w);
        EXPECT_NEAR(w.x, 1, 1e-3);
        EXPECT_NEAR(w.y, 1, 1e-3);
    }
}

TEST(Matrix, ConformalMatricesKeepAngles) {
    struct Case {
        IMG_Matrix m;
        // 0 means conformal and 1 means not, the reverse of what a truth value would suggest.
        int32_t result;
    };
    const float c30 = 0.8660254f, s30 = 0.5f;
    const Case cases[] = {
        {{2 * c30, 2 * s30, -2 * s30, 2 * c30, 9, 9}, 0},  // rotation and uniform scale
        {{1, 0, 0, -1, 0, 0}, 0},                          // mirror
        {{0, 3, 3, 0, 0, 0}, 0},
        {{2, 0, 0, 3, 0, 0}, 1},                           // non-uniform scale
        {{1, 0, 0.5f, 1, 0, 0}, 1},                        // shear
        {{0, 0, 0, 0, 0, 0}, 1},                           // e = 0
    };
    for (const Case& c : cases) EXPECT_EQ(IMG_Matrix_IsConformal(&c.m), c.result) << c.m.a << " " << c.m.d;
}

// The width is scaled by the stretch of the unit vector perpendicular to the direction. For the
// zero direction that is (1, 1) / sqrt(2), which the scale turns into a vector of length sqrt((4 +
// 9) / 2) = sqrt(6.5), giving about 3.824 for width 1.5.
TEST(Matrix, StrokeWidthMeasuresAcrossTheDirection) {
    const IMG_Matrix scale{2, 0, 0, 3, 50, 50};
    struct Case {
        IMG_Point direction;
        float expected;
    };
    const Case cases[] = {
        {{1, 0}, 3 * 1.5f},                     // across x is along y
        {{0, 5}, 2 * 1.5f},
        {{0, 0}, 1.5f * std::sqrt(6.5f)},       // zero direction: across (1, 1)
        {{1e-8f, -1e-8f}, 1.5f * std::sqrt(6.5f)},
    };
    for (const Case& c : cases) {
        float out = -1;
        ASSERT_EQ(IMG_Matrix_StrokeWidth(&scale, &c.direction, 1.5f, &out), 0);
        EXPECT_NEAR(out, c.expected, 1e-5) << c.direction.x << " " << c.direction.y;
    }
}

// The arguments are the fixed y, then the two x ends: here (2, 5) to (8, 5). The result is 0 when
// the device span runs along x, 1 when it runs along y and -1 when it follows neither axis.
TEST(Matrix, TransformSpanReportsItsDeviceAxis) {
    float out[4] = {-1, -1, -1, -1};
    const IMG_Matrix mirror{-1, 0, 0, 1, 0, 0};
    EXPECT_EQ(IMG_Matrix_TransformSpan(&mirror, 5, 2, 8, out), 0);
    EXPECT_EQ(out[0], -8);  // ordered by x
    EXPECT_EQ(out[2], -2);
    EXPECT_EQ(out[1], 5);
    const IMG_Matrix rot270{0, -1, 1, 0, 0, 0};
    // The ends go to (5, -2) and (5, -8), so x is now the constant and the ends are swapped to put
    // the smaller y first.
    EXPECT_EQ(IMG_Matrix_TransformSpan(&rot270, 5, 2, 8, out), 1);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], -8);  // ordered by y
    EXPECT_EQ(out[3], -2);
    const float before[4] = {out[0], out[1], out[2], out[3]};
    const IMG_Matrix rot45{0.7071f, 0.7071f, -0.7071f, 0.7071f, 0, 0};
    EXPECT_EQ(IMG_Matrix_TransformSpan(&rot45, 5, 2, 8, out), -1);
    EXPECT_EQ(std::memcmp(out, before, sizeof out), 0);
    const float seg[4] = {1, 2, 3, 4};
    float segOut[4];
    const IMG_Matrix shift{1, 0, 0, 1, 10, 20};
    IMG_Matrix_TransformSegment(&shift, seg, segOut);
    EXPECT_EQ(segOut[0], 11);
    EXPECT_EQ(segOut[3], 24);
}

TEST(Matrix, TransformsWorkInPlaceOnBothLayouts) {
    const IMG_Matrix m{0, 2, -3, 0, 1, -1};
    float xs[2] = {1, 4}, ys[2] = {2, 5};
    // Input and output arrays are the same, so both results must come from the old x and y. If x
    // were stored first, the first y would be 2 * -5 - 1 = -11 instead of 1.
    IMG_Matrix_TransformXY(&m, 2, xs, ys, xs, ys);
    EXPECT_EQ(xs[0], -5);
    EXPECT_EQ(ys[0], 1);
    EXPECT_EQ(xs[1], -14);
    EXPECT_EQ(ys[1], 7);
    IMG_Point p[1] = {{1, 2}};
    IMG_Matrix_TransformPoints(&m, 1, p, p);
    EXPECT_EQ(p[0].x, -5);
    EXPECT_EQ(p[0].y, 1);
}

TEST(Matrix, VectorLengthAndNormalize) {
    IMG_Point v{3, 4};
    EXPECT_EQ(IMG_Vec_Length(&v), 5.0f);
    IMG_Vec_Normalize(&v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.y, 0.8f);
    IMG_Point tiny{1e-8f, -1e-8f};
    // A vector this short has no usable direction and is left alone, not stretched to length 1.
    IMG_Vec_Normalize(&tiny);
    EXPECT_EQ(tiny.x, 1e-8f);
    EXPECT_EQ(tiny.y, -1e-8f);
    IMG_Point zero{0, 0};
    EXPECT_EQ(IMG_Vec_Length(&zero), 0.0f);
    IMG_Point w{2, -5};
    // Maps (x, y) to (-y, -x). This is a reflection; a quarter turn would give (5, 2) here.
    IMG_Vec_NegSwap(&w);
    EXPECT_EQ(w.x, 5);
    EXPECT_EQ(w.y, -2);
}

// The segments stand for infinite lines, so a crossing outside both ends' range is still reported
// with 0. Parallel and coincident lines give -1.
TEST(Matrix, LineIntersection) {
    struct Case {
        float x1, y1, x2, y2, x3, y3, x4, y4;
        int32_t result;
        float x, y;
    };
    const Case cases[] = {
        {0, 0, 10, 10, 0, 10, 10, 0, 0, 5, 5},
        {0, 0, 1, 0, 5, -1, 5, 1, 0, 5, 0},          // beyond the first segment's end
        {0, 0, 10, 0, 0, 1, 10, 1, -1, 0, 0},        // parallel
        {0, 0, 1, 1, 5, 5, 6, 6, -1, 0, 0},          // the same line
    };
    for (const Case& c : cases) {
        // Preset to a value no case expects: a failing call must actively write 0, 0, not just
        // leave the outputs alone.
        float x = -99, y = -99;
        EXPECT_EQ(IMG_Segment_Intersect(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4, &x, &y), c.result);
        EXPECT_FLOAT_EQ(x, c.x);
        EXPECT_FLOAT_EQ(y, c.y);
    }
}

}  // namespace
