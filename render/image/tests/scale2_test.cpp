// The 2x resamplers: the quarter-phase values, pixel replication byte for
// byte, and the linear doubler against pixman's bilinear 2x scaling.
#include <pixman.h>

#include <random>

#include <gtest/gtest.h>

#include "render/image/tests/smooth_fixture.h"

namespace {

// The linear doubler puts its samples a quarter pixel to either side of each source centre, so
// between neighbours a and b it yields (3a + b) / 4 and (a + 3b) / 4, rounded to nearest. For 0
// and 255 these are 63.75, stored as 64, and 191.25, stored as 191. At the borders the edge value
// is repeated.
TEST(Scale2, QuarterPhaseCasesOfBothDoublers) {
    struct Case {
        std::vector<uint8_t> src;
        int w, h, c;
        bool linear;
        std::vector<uint8_t> want;
    } cases[] = {
        {{7}, 1, 1, 1, false, {7, 7, 7, 7}},
        {{7}, 1, 1, 1, true, {7, 7, 7, 7}},
        {{0, 255}, 2, 1, 1, true, {0, 64, 191, 255, 0, 64, 191, 255}},
        {{0, 255}, 1, 2, 1, true, {0, 0, 64, 64, 191, 191, 255, 255}},
        // Channel by channel, for three and four bytes a pixel.
        {{0, 100, 255, 255, 0, 0}, 2, 1, 3, true,
         {0, 100, 255, 64, 75, 191, 191, 25, 64, 255, 0, 0, 0, 100, 255, 64, 75, 191, 191, 25, 64, 255, 0, 0}},
        {{0, 0, 0, 200, 255, 255, 255, 0}, 2, 1, 4, true,
         {0, 0, 0, 200, 64, 64, 64, 150, 191, 191, 191, 50, 255, 255, 255, 0,
          0, 0, 0, 200, 64, 64, 64, 150, 191, 191, 191, 50, 255, 255, 255, 0}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(smtest::Double(k.src, k.w, k.h, k.c, k.linear), k.want) << k.w << "x" << k.h << "x" << k.c;
    }
}

TEST(Scale2, NearestDoublerIsPixelReplication) {
    for (int c = 1; c <= 4; ++c) {
        const int w = 13, h = 7;
        std::vector<uint8_t> src(static_cast<size_t>(w) * h * c);
        // Seeding with the channel count keeps the data the same from run to run, so a failure can
        // be reproduced.
        std::mt19937 rng(c);
        for (auto& b : src) b = static_cast<uint8_t>(rng());
        const std::vector<uint8_t> out = smtest::Double(src, w, h, c, false);
        // Halving the output coordinates with integer division gives the source pixel, so columns
        // 0 and 1 both come from column 0. The channel offset is added after scaling by c, which
        // keeps channels apart.
        for (int y = 0; y < 2 * h; ++y)
            for (int x = 0; x < 2 * w; ++x)
                for (int ch = 0; ch < c; ++ch)
                    ASSERT_EQ(out[(static_cast<size_t>(y) * 2 * w + x) * c + ch], src[((y / 2) * w + x / 2) * c + ch]);
    }
}

TEST(Scale2, LinearDoublerAgreesWithPixmanBilinearInside) {
    const int w = 40, h = 24;
    // Pixman takes its pixels as 32-bit words, so row sizes are rounded up to a multiple of 4 and
    // the buffers are counted in words.
    const int stride = (w + 3) & ~3, outStride = (2 * w + 3) & ~3;
    std::vector<uint8_t> src(static_cast<size_t>(w) * h);
    std::mt19937 rng(5);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    std::vector<uint32_t> srcBits(static_cast<size_t>(stride) * h / 4), dstBits(static_cast<size_t>(outStride) * 2 * h / 4);
    auto* sb = reinterpret_cast<uint8_t*>(srcBits.data());
    for (int y = 0; y < h; ++y) std::memcpy(sb + y * stride, &src[y * w], w);
    pixman_image_t* in = pixman_image_create_bits(PIXMAN_a8, w, h, srcBits.data(), stride);
    pixman_image_t* out = pixman_image_create_bits(PIXMAN_a8, 2 * w, 2 * h, dstBits.data(), outStride);
    pixman_transform_t t;
    // The transform maps destination coordinates back to the source, so doubling the size needs a
    // factor of 0.5.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(in, &t);
    pixman_image_set_filter(in, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(in, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, in, nullptr, out, 0, 0, 0, 0, 0, 0, 2 * w, 2 * h);
    const std::vector<uint8_t> ours = smtest::Double(src, w, h, 1, true);
    const auto* ref = reinterpret_cast<const uint8_t*>(dstBits.data());
    // The outermost ring of pixels, where samples fall beyond the source centres, is left out.
    // Inside it a difference of one level is allowed for rounding.
    for (int y = 1; y < 2 * h - 1; ++y)
        for (int x = 1; x < 2 * w - 1; ++x)
            ASSERT_LE(std::abs(ours[y * 2 * w + x] - ref[y * outStride + x]), 1) << x << "," << y;
    pixman_image_unref(in);
    pixman_image_unref(out);
}

}  // namespace
