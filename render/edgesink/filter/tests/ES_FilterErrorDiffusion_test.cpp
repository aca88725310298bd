#include "render/edgesink/filter/ES_FilterErrorDiffusion.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "filter_kit.h"
#include "render/edgesink/ES_Factories.h"

namespace {

using namespace filter_test;

constexpr int32_t kOne = 1 << 16;  // 1.0 in 16.16

struct Row {
    std::vector<int32_t> previous, current;
    std::vector<uint8_t> out;
    explicit Row(int32_t n) : previous(n + 4, 0), current(n + 4, 0), out((n + 7) / 8 + 1, 0xAA) {}
    void Diffuse(const std::vector<uint8_t>& in) {
        ES_FilterErrorDiffusion_DiffuseRow(static_cast<int32_t>(in.size()), in.data(), out.data(), previous.data(),
                                           current.data());
    }
};

// Flat planes, the threshold, packing and the kernel's reach, on single rows.
TEST(FilterErrorDiffusion, RowArithmetic) {
    {
        Row r(13);
        r.Diffuse(std::vector<uint8_t>(13, 255));
        EXPECT_EQ(r.out[0], 0xFF);
        EXPECT_EQ(r.out[1], 0xF8);  // 5 pixels in bits 7..3, zeros below
        EXPECT_EQ(r.out[2], 0xAA);  // nothing past the row's bytes
        for (int32_t v : r.current) EXPECT_EQ(v, 0);
        Row z(13);
        z.Diffuse(std::vector<uint8_t>(13, 0));
        EXPECT_EQ(z.out[0], 0x00);
        EXPECT_EQ(z.out[1], 0x00);
        for (int32_t v : z.current) EXPECT_EQ(v, 0);
    }
    {
        Row r(1);
        r.Diffuse({128});  // 128.0 reaches the threshold
        EXPECT_EQ(r.out[0], 0x80);
        EXPECT_EQ(r.current[1], -127 * kOne);
    }
    {
        // -1 in 16.16 a quarter of the way down rounds to -1, not 0, and keeps 128 below the threshold.
        Row r(1);
        r.previous[1] = -1;
        r.Diffuse({128});
        EXPECT_EQ(r.out[0], 0x00);
        EXPECT_EQ(r.current[1], 128 * kOne - 1);
    }
    {
        // The last pixel's error above reaches that pixel and the three to its
        // left; the value before the first pixel is never read.
        Row r(8);
        r.previous[8] = 16 * kOne;  // pixel 7 of the row above
        r.previous[0] = 1000 * kOne;
        r.Diffuse(std::vector<uint8_t>(8, 0));
        EXPECT_EQ(r.out[0], 0x00);
        const int32_t want[8] = {0, 0, 0, 0, kOne, kOne + kOne / 2, 2 * kOne + 3 * kOne / 4, 4 * kOne + 11 * kOne / 8};
        for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(r.current[x + 1], want[x]) << x;
    }
}

// The whole filter on pages of flat gray: half the pixels of 50 % gray set
// within 1 %, none of 0, all of 255; every plane of a colour page alike.
TEST(FilterErrorDiffusion, FlatPagesThroughTheFilter) {
    struct Case {
        uint8_t level;
        int32_t planes;
        double low, high;
    } cases[] = {{128, 1, 0.49, 0.51}, {0, 1, 0.0, 0.0}, {255, 1, 1.0, 1.0}, {128, 4, 0.49, 0.51}, {64, 3, 0.24, 0.26}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        const int32_t width = 203, height = 160;
        Kit kit("diffusion_flat", width);
        const ES_ImageFormat mono{0, 1, 0, 0}, colour{c.planes == 4 ? 4u : 2u, static_cast<uint32_t>(c.planes), 0, 0};
        ES_Encoder* f =
            ES_FilterErrorDiffusion_Create(0, ES_FORM_EDGE, &mono, &colour, kit.capture.Stage(), kit.pool, kit.memory.wm);
        ASSERT_NE(f, nullptr);
        kit.capture.planes = c.planes;
        kit.capture.bytes = (width + 7) / 8;
        const int32_t monoFlag = c.planes == 1 ? 1 : 0;
        ASSERT_EQ(f->ops.StartPage(f, monoFlag, nullptr), 0);
        ASSERT_EQ(f->ops.BeginImage(f, width, height, &colour), 0);
        EXPECT_EQ(std::memcmp(&kit.capture.format, monoFlag ? &mono : &colour, sizeof mono), 0);
        uint64_t value = 0;
        for (int32_t k = 0; k < c.planes; ++k) value |= uint64_t{c.level} << (8 * k);
        for (int32_t y = 0; y < height; ++y) {
            ES_EdgeLine* line = f->ops.GetLine(f);
            ASSERT_NE(line, nullptr);
            line->runCount = 1;
            line->runs[0] = {0, 0, static_cast<int16_t>(width - 1), value};
            ASSERT_EQ(f->ops.PutEdgeLine(f, line), 0);
        }
        ASSERT_EQ(f->ops.EndImage(f), 0);
        for (int32_t k = 0; k < c.planes; ++k) {
            int64_t set = 0;
            for (const auto& line : kit.capture.lines) set += Bits(line[k], width);
            const double share = static_cast<double>(set) / (double{width} * height);
            EXPECT_GE(share, c.low) << "plane " << k;
            EXPECT_LE(share, c.high) << "plane " << k;
        }
        EXPECT_EQ(kit.pool->freeRasterLineCount, kit.pool->rasterLineCount);
        EXPECT_EQ(f->ops.Destroy(f), 0);
        EXPECT_EQ(kit.capture.destroyed, 1);
        EXPECT_EQ(kit.pool->references, 1);
    }
}

// Interleaved and planar raster lines diffuse like the edge line of the same pixels.
TEST(FilterErrorDiffusion, RasterFormsAgreeWithEdgeLines) {
    const int32_t width = 37;
    const ES_ImageFormat rgb{2, 3, 0, 0};
    std::vector<std::vector<std::vector<uint8_t>>> results;
    for (int32_t form : {ES_FORM_EDGE, ES_FORM_RASTER, ES_FORM_PLANAR}) {
        Kit kit("diffusion_forms", width);
        ES_Encoder* f = ES_FilterErrorDiffusion_Create(0, form, &rgb, &rgb, kit.capture.Stage(), kit.pool, kit.memory.wm);
        ASSERT_NE(f, nullptr);
        kit.capture.planes = 3;
        kit.capture.bytes = (width + 7) / 8;
        ASSERT_EQ(f->ops.StartPage(f, 0, nullptr), 0);
        ASSERT_EQ(f->ops.BeginImage(f, width, 3, &rgb), 0);
        for (int32_t y = 0; y < 3; ++y) {
            auto px = [&](int32_t x, int32_t k) { return static_cast<uint8_t>((x * 37 + y * 91 + k * 50) & 0xFF); };
            if (form == ES_FORM_EDGE) {
                ES_EdgeLine* line = f->ops.GetLine(f);
                line->runCount = 1;
                line->kind = ES_LINE_RASTER;
                for (int32_t x = 0; x < width; ++x) {
                    for (int32_t k = 0; k < 3; ++k) line->pixels[3 * x + k] = px(x, k);
                }
                line->runs[0] = {ES_RUN_PIXELS, 0, static_cast<int16_t>(width - 1), 0};
                ES_EdgeRun_SetPixels(&line->runs[0], line->pixels);
                ASSERT_EQ(f->ops.PutEdgeLine(f, line), 0);
            } else {
                ES_RasterLine* r = ES_LinePool_GetRasterLine(
                    kit.pool, form == ES_FORM_RASTER ? ES_RASTER_INTERLEAVED : ES_RASTER_PLANAR);
                for (int32_t x = 0; x < width; ++x) {
                    for (int32_t k = 0; k < 3; ++k) {
                        if (form == ES_FORM_RASTER) {
                            r->planes[0][3 * x + k] = px(x, k);
                        } else {
                            r->planes[k][x] = px(x, k);
                        }
                    }
                }
                ASSERT_EQ(f->ops.PutRasterLine(f, r), 0);
            }
        }
        ASSERT_EQ(f->ops.EndImage(f), 0);
        std::vector<std::vector<uint8_t>> flat;
        for (const auto& l : kit.capture.lines) flat.insert(flat.end(), l.begin(), l.end());
        results.push_back(flat);
        EXPECT_EQ(f->ops.Destroy(f), 0);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

// Refusals: no page, a line count other than the height, no free raster
// line, forms the filter does not take, pools of more than 4 bytes.
TEST(FilterErrorDiffusion, Refusals) {
    const ES_ImageFormat gray{0, 1, 0, 0};
    {
        Kit kit("diffusion_refuse", 16, 5);
        EXPECT_EQ(ES_FilterErrorDiffusion_Create(0, ES_FORM_EDGE, &gray, &gray, kit.capture.Stage(), kit.pool,
                                                 kit.memory.wm),
                  nullptr);
        EXPECT_EQ(kit.pool->references, 1);
    }
    Kit kit("diffusion_refuse", 16, 4, 1);
    EXPECT_EQ(ES_FilterErrorDiffusion_Create(0, 8, &gray, &gray, kit.capture.Stage(), kit.pool, kit.memory.wm), nullptr);
    ES_Encoder* f =
        ES_FilterErrorDiffusion_Create(0, ES_FORM_EDGE, &gray, &gray, kit.capture.Stage(), kit.pool, kit.memory.wm);
    ASSERT_NE(f, nullptr);
    kit.capture.bytes = 2;
    EXPECT_EQ(f->ops.BeginImage(f, 16, 2, &gray), -1);  // no page
    EXPECT_EQ(f->ops.PutRasterLine(f, nullptr), -1);    // edge lines only
    ASSERT_EQ(f->ops.StartPage(f, 1, nullptr), 0);
    ASSERT_EQ(f->ops.BeginImage(f, 16, 2, &gray), 0);
    // One raster line in the pool: the output line cannot be had.
    EXPECT_EQ(f->ops.PutEdgeLine(f, SolidLine(kit.pool, 16, 0x80)), -1);
    EXPECT_EQ(kit.pool->freeRasterLineCount, 1);
    EXPECT_EQ(kit.pool->freeEdgeLineCount, kit.pool->edgeLineCount);
    EXPECT_EQ(f->ops.EndImage(f), -1);  // no line came through
    EXPECT_EQ(kit.capture.ended, 0);
    EXPECT_EQ(f->ops.Destroy(f), 0);
    EXPECT_EQ(kit.pool->references, 1);
}

// Through the factory as filter type 6, its table re-installed by the chain.
TEST(FilterErrorDiffusion, FactoryBuildsTypeSix) {
    Kit kit("diffusion_factory", 16);
    const ES_ImageFormat gray{0, 1, 0, 0};
    ES_Encoder* f = ES_Filter_Create(ES_FILTER_ERRORDIFFUSION, 0, ES_FORM_EDGE, 8, 0, &gray, 8, 0, &gray,
                                     kit.capture.Stage(), kit.pool, kit.memory.wm);
    ASSERT_NE(f, nullptr);
    ES_SinkSpec spec{};
    spec.filterType[0] = ES_FILTER_ERRORDIFFUSION;
    spec.encoderType = ES_ENCODER_NONE;
    f->ops.PutEdgeLine = nullptr;
    ES_Chain_SetOps(f, &spec);
    EXPECT_NE(f->ops.PutEdgeLine, nullptr);
    EXPECT_EQ(f->ops.Destroy(f), 0);
}

}  // namespace
