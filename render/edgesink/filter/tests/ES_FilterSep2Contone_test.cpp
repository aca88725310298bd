#include "render/edgesink/filter/ES_FilterSep2Contone.h"

#include <vector>

#include <gtest/gtest.h>

#include "filter_kit.h"
#include "render/edgesink/ES_Factories.h"

namespace {

using namespace filter_test;

// Byte planes join into pixels on a page of 8-bit sets, bit planes into
// packed multi-bit pixels on a page of 1-bit sets; each page takes its own
// set's bits.
TEST(FilterSep2Contone, JoinsPlanesByThePageSetsBits) {
    const int32_t width = 10;
    const ES_ImageFormat mono{0, 1, 0, 0}, cmyk{4, 4, 0, 0};
    struct Case {
        int32_t monoFlag;
        uint32_t monoBits, colourBits;
        int32_t planes;
        std::vector<uint8_t> want;  // first bytes of the joined line
    } cases[] = {
        {0, 1, 8, 4, {0x00, 0x10, 0x20, 0x30, 0x01, 0x11, 0x21, 0x31}},
        {1, 8, 1, 1, {0x00, 0x01, 0x02, 0x03}},
        {0, 8, 1, 4, {0x11, 0x11, 0x11, 0x11}},  // four bits a pixel, C M Y K
        {1, 1, 8, 1, {0x00, 0x01}},
    };
    for (const Case& c : cases) {
        Kit kit("sep2contone", width);
        ES_Encoder* f = ES_FilterSep2Contone_Create(0, ES_FORM_PLANAR, c.monoBits, &mono, c.colourBits, &cmyk,
                                                    kit.capture.Stage(), kit.pool, kit.memory.wm);
        ASSERT_NE(f, nullptr);
        kit.capture.bytes = static_cast<int32_t>(c.want.size());
        ASSERT_EQ(f->ops.StartPage(f, c.monoFlag, nullptr), 0);
        ASSERT_EQ(f->ops.BeginImage(f, width, 1, &cmyk), 0);
        ES_RasterLine* in = ES_LinePool_GetRasterLine(kit.pool, ES_RASTER_PLANAR);
        for (int32_t k = 0; k < 4; ++k) {
            for (int32_t x = 0; x < width; ++x) in->planes[k][x] = static_cast<uint8_t>(x + 0x10 * k);
        }
        const uint32_t bits = c.monoFlag ? c.monoBits : c.colourBits;
        if (bits == 1) {
            // Bit planes: the black plane's first eight pixels set, the rest
            // clear; a gray plane 00 01.
            for (int32_t k = 0; k < 4; ++k) in->planes[k][0] = 0, in->planes[k][1] = 0;
            if (c.planes == 4) {
                in->planes[3][0] = 0xFF;
            } else {
                in->planes[0][1] = 0x01;
            }
        }
        ASSERT_EQ(f->ops.PutRasterLine(f, in), 0);
        ASSERT_EQ(f->ops.EndImage(f), 0);
        ASSERT_EQ(kit.capture.lines.size(), 1u);
        EXPECT_EQ(kit.capture.lines[0][0], c.want) << c.monoFlag << " " << c.monoBits << " " << c.colourBits;
        EXPECT_EQ(kit.pool->freeRasterLineCount, kit.pool->rasterLineCount);
        EXPECT_EQ(f->ops.Destroy(f), 0);
        EXPECT_EQ(kit.pool->references, 1);
    }
}

// Refusals: a form other than planar, bits the join does not know (both lines
// go back), no free line, a line count other than the height.
TEST(FilterSep2Contone, Refusals) {
    const ES_ImageFormat gray{0, 1, 0, 0};
    Kit kit("sep2contone_refuse", 8, 4, 2);
    EXPECT_EQ(ES_FilterSep2Contone_Create(0, ES_FORM_EDGE, 8, &gray, 8, &gray, kit.capture.Stage(), kit.pool,
                                          kit.memory.wm),
              nullptr);
    EXPECT_EQ(kit.pool->references, 1);
    ES_Encoder* f = ES_Filter_Create(ES_FILTER_SEP2CONTONE, 0, ES_FORM_PLANAR, 4, 0, &gray, 4, 0, &gray,
                                     kit.capture.Stage(), kit.pool, kit.memory.wm);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ops.BeginImage(f, 8, 1, &gray), -1);  // no page
    ASSERT_EQ(f->ops.StartPage(f, 1, nullptr), 0);
    ASSERT_EQ(f->ops.BeginImage(f, 8, 2, &gray), 0);
    EXPECT_EQ(f->ops.PutEdgeLine(f, nullptr), -1);
    EXPECT_EQ(f->ops.PutRasterLine(f, ES_LinePool_GetRasterLine(kit.pool, ES_RASTER_PLANAR)), -3);  // 4-bit sets
    EXPECT_EQ(kit.pool->freeRasterLineCount, 2);
    ES_RasterLine* a = ES_LinePool_GetRasterLine(kit.pool, ES_RASTER_PLANAR);
    ES_RasterLine* b = ES_LinePool_GetRasterLine(kit.pool, ES_RASTER_PLANAR);
    EXPECT_EQ(f->ops.PutRasterLine(f, a), -1);  // no line for the output
    ES_LinePool_PutRasterLine(kit.pool, b);
    EXPECT_EQ(kit.pool->freeRasterLineCount, 2);
    EXPECT_EQ(f->ops.EndImage(f), -1);
    EXPECT_EQ(f->ops.Destroy(f), 0);
    EXPECT_EQ(kit.pool->references, 1);
}

}  // namespace
