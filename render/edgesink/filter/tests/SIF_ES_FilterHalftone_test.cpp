/*
 * Runs edge lines through the one-bit halftone filter and compares the bit planes that come out
 * with a pixel-by-pixel reference. A Rig chains pool, filter and a capturing last stage; Begin
 * opens the page, which fetches the screen, and then the image. A test takes a line, appends runs
 * from left to right, puts it and reads the copy in capture.lines. Screens live in one map shared
 * by the whole process, so no two tests use the same screen number.
 */
#include "render/edgesink/filter/SIF_ES_FilterHalftone.h"

#include <random>

#include "render/edgesink/ES_Factories.h"
#include "render/edgesink/filter/tests/halftone_kit.h"

namespace {

using namespace halftone_test;

constexpr int32_t kPoolWidth = 1200;

// Holds two pool references, its own and the capture's. The screen is looked up when a page
// starts, not when the filter is created, so ctl can be filled in last and a rig can be built for
// a screen that does not exist.
struct Rig {
    esmgr_test::WorkMemory memory;
    ES_LinePool* pool = nullptr;
    Capture capture;
    ES_Encoder* filter = nullptr;
    DCM_Controller ctl{};
    explicit Rig(const char* name, int32_t screen = 1, int32_t rasterLines = 2, int32_t form = ES_FORM_EDGE)
        : memory(name) {
        const ES_StageReq tally{0, 0, 3, rasterLines, 4, 0, 1, 1};
        pool = ES_LinePool_Create(memory.wm, kPoolWidth, 10, 4, &tally);
        capture.pool = ES_LinePool_AddRef(pool);
        const ES_ImageFormat mono{1, 1, 0, 0};
        const ES_ImageFormat colour{4, 4, 0, 2};
        filter = ES_Filter_Create(ES_FILTER_HALFTONE, screen, form, 1, 0, &mono, 1, 0, &colour,
                                  reinterpret_cast<ES_Encoder*>(&capture), pool, memory.wm);
        ctl.getBuffer = GetBuffer;
        ctl.getNumber = GetNumber;
    }
    // Destroying the filter is relied on to destroy the capture behind it, which releases the
    // capture's pool reference. When creation was refused nothing owns the capture, so that
    // reference is dropped here.
    ~Rig() {
        if (filter != nullptr) {
            filter->ops.Destroy(filter);
        } else {
            ES_LinePool_Release(capture.pool);
        }
        ES_LinePool_Release(pool);
    }
    // The height of 4 is nominal: tests put fewer or more lines than that and never call EndImage.
    int32_t Begin(bool mono, int32_t width) {
        capture.planes = mono ? 1 : 4;
        const int32_t started = filter->ops.StartPage(filter, mono ? 1 : 0, &ctl);
        if (started != 0) return started;
        const ES_ImageFormat f{mono ? 1u : 4u, mono ? 1u : 4u, 0, 0};
        return filter->ops.BeginImage(filter, width, 4, &f);
    }
    // The run helpers append at runs[runCount++], so the count must start at 0 on a line taken
    // from the pool.
    ES_EdgeLine* Line() {
        ES_EdgeLine* line = ES_LinePool_GetEdgeLine(pool);
        line->runCount = 0;
        return line;
    }
};

// A fixed seed gives the same bytes on each run, so a failure can be repeated.
std::vector<uint8_t> Random(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(g());
    return v;
}

TEST(FilterHalftone, EachRowStartsAtItsShiftedColumn) {
    Screens()[20] = MixedScreen(8, 2, 3);
    Rig rig("ht_shift", 20);
    ASSERT_NE(rig.filter, nullptr);
    ASSERT_EQ(rig.Begin(true, 64), 0);
    EXPECT_EQ(rig.capture.begunFormat.colorSpace, 1u);  // the page set's format goes on
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t y = 0; y < 3; ++y) {
        rows.push_back(Random(64, 7 + y));
        ES_EdgeLine* line = rig.Line();
        PixelRun(line, 0, 63, 1, rows.back().data());
        ASSERT_EQ(rig.filter->ops.PutEdgeLine(rig.filter, line), 0);
    }
    ASSERT_EQ(rig.capture.lines.size(), 3u);
    for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(rig.capture.lines[y][0], Threshold(Screens()[20], rows[y], y)) << y;
    // Only T[0][0] and T[1][3] are 0: pixel 0 of every line meets the zero.
    std::vector<uint8_t> t(16, 255);
    t[0] = 0;
    t[8 + 3] = 0;
    Screens()[20] = Screen(8, 2, 3, t);
    Rig zero("ht_shift_zero", 20);
    ASSERT_EQ(zero.Begin(true, 16), 0);
    for (int32_t y = 0; y < 3; ++y) {
        ES_EdgeLine* line = zero.Line();
        // Value 1 reaches only a threshold of 0, which recurs every 8 pixels, so bits 0 and 8 are
        // set and each byte is 0x80.
        SolidRun(line, 0, 15, 1);
        ASSERT_EQ(zero.filter->ops.PutEdgeLine(zero.filter, line), 0);
        EXPECT_EQ(zero.capture.lines[y][0], (std::vector<uint8_t>{0x80, 0x80})) << y;
    }
}

// Long solid runs take the period-copy road; every pending bit count and
// every screen width must give the pixel-by-pixel result.
TEST(FilterHalftone, SolidRunsEqualPixelByPixelThresholding) {
    struct Case {
        uint16_t w, h, s;
    };
    // One-bit output of a solid run repeats in whole bytes after the least common multiple of the
    // width and 8: width 12 gives 24 pixels or 3 bytes, width 200 gives 25 bytes. Shifts make rows
    // start mid-screen, as row 5 of the 32-wide screen does at 35 mod 32 = 3.
    const Case cases[] = {{8, 8, 0}, {16, 4, 5}, {32, 32, 7}, {12, 12, 4}, {200, 3, 17}, {24, 2, 9}, {128, 2, 1}};
    for (const Case& c : cases) {
        Screens()[21] = MixedScreen(c.w, c.h, c.s);
        Rig rig("ht_runs", 21);
        ASSERT_EQ(rig.Begin(true, 1012), 0);
        for (int32_t y = 0; y < 16; ++y) {
            const int32_t lead = y % 8;  // bits pending when the run starts
            std::vector<uint8_t> row = Random(static_cast<size_t>(lead), 100 + y);
            const uint8_t v = static_cast<uint8_t>(40 + 13 * y);
            row.resize(static_cast<size_t>(lead + 1000), v);
            // The tail is 12 - lead pixels, 5 at the least, so its run is never empty. As 1012 is
            // 126 bytes and 4 pixels, the last byte is always partly filled.
            row.resize(1012, 200);
            ES_EdgeLine* line = rig.Line();
            if (lead > 0) PixelRun(line, 0, static_cast<int16_t>(lead - 1), 1, row.data());
            SolidRun(line, static_cast<int16_t>(lead), static_cast<int16_t>(lead + 999), v);
            SolidRun(line, static_cast<int16_t>(lead + 1000), 1011, 200);
            ASSERT_EQ(rig.filter->ops.PutEdgeLine(rig.filter, line), 0);
            EXPECT_EQ(rig.capture.lines.back()[0], Threshold(Screens()[21], row, y)) << "w " << c.w << " y " << y;
        }
    }
}

TEST(FilterHalftone, ExtremesAndAPartLastByte) {
    Screens()[22] = MixedScreen(8, 1, 0);  // T[0] = 0, T[1] = 255
    Rig rig("ht_extremes", 22);
    ASSERT_EQ(rig.Begin(true, 13), 0);
    // 255 must reach even the threshold 255, since a pixel is set when its value is at least the
    // threshold.
    for (uint8_t v : {uint8_t{255}, uint8_t{0}}) {
        ES_EdgeLine* line = rig.Line();
        SolidRun(line, 0, 12, v);
        ASSERT_EQ(rig.filter->ops.PutEdgeLine(rig.filter, line), 0);
    }
    ASSERT_EQ(rig.capture.lines[0][0].size(), 2u);
    EXPECT_EQ(rig.capture.lines[0][0], (std::vector<uint8_t>{0xFF, 0xF8}));  // 5 pixels, then zeros
    EXPECT_EQ(rig.capture.lines[1][0], (std::vector<uint8_t>{0x80, 0x80}));  // only the 0 thresholds
}

TEST(FilterHalftone, ColourPagesGiveFourPlanesOfOneScreen) {
    Screens()[23] = MixedScreen(16, 4, 3);
    Rig rig("ht_colour", 23);
    ASSERT_EQ(rig.Begin(false, 300), 0);
    ES_EdgeLine* line = rig.Line();
    // All four bytes are 0x77, so planes can differ only if they are screened differently.
    SolidRun(line, 0, 299, 0x77777777u);
    ASSERT_EQ(rig.filter->ops.PutEdgeLine(rig.filter, line), 0);
    // This refers into capture.lines, which the next line put may reallocate, so it is read only
    // before that.
    const auto& equal = rig.capture.lines[0];
    for (int32_t i = 1; i < 4; ++i) EXPECT_EQ(equal[i], equal[0]);

    std::vector<uint8_t> pixels = Random(100 * 4, 5);
    line = rig.Line();
    PixelRun(line, 0, 99, 4, pixels.data());
    // Plane 0 takes the lowest byte: the planes get 0x40, 0x80, 0xC0 and 0x10.
    SolidRun(line, 100, 299, 0x10C08040u);
    ASSERT_EQ(rig.filter->ops.PutEdgeLine(rig.filter, line), 0);
    for (int32_t i = 0; i < 4; ++i) {
        std::vector<uint8_t> plane(300);
        for (int32_t x = 0; x < 100; ++x) plane[x] = pixels[x * 4 + i];
        for (int32_t x = 100; x < 300; ++x) plane[x] = static_cast<uint8_t>(0x10C08040u >> (8 * i));
        EXPECT_EQ(rig.capture.lines[1][i], Threshold(Screens()[23], plane, 1)) << i;
    }
}

TEST(FilterHalftone, RefusesWhatItCannotScreen) {
    Screens()[24] = MixedScreen(8, 8, 0);
    {
        Rig rig("ht_refuse_form", 24, 2, ES_FORM_RASTER);
        EXPECT_EQ(rig.filter, nullptr);  // edge lines only
    }
    Rig rig("ht_refuse", 24);
    const ES_ImageFormat f{1, 1, 0, 0};
    EXPECT_EQ(rig.filter->ops.BeginImage(rig.filter, 64, 4, &f), -1);  // no page yet
    EXPECT_EQ(rig.filter->ops.StartPage(rig.filter, 1, nullptr), -1);   // no controller, no screen
    EXPECT_EQ(rig.filter->ops.BeginImage(rig.filter, 64, 4, &f), -1);
    // Number 999 must stay out of the map. The zero start count below shows that the filter
    // refuses before it starts the next stage.
    Rig none("ht_refuse_missing", 999);
    EXPECT_EQ(none.filter->ops.StartPage(none.filter, 1, &none.ctl), -1);
    EXPECT_EQ(none.capture.started, 0);
    // Lines of an image begun before a page without its screen go back.
    Screens()[26] = MixedScreen(8, 8, 0);
    Rig later("ht_refuse_later", 26);
    ASSERT_EQ(later.Begin(true, 64), 0);
    // Erasing destroys the block the first page was given, so a pointer kept from it would dangle;
    // the failed StartPage must leave the filter refusing lines.
    Screens().erase(26);
    EXPECT_EQ(later.filter->ops.StartPage(later.filter, 1, &later.ctl), -1);
    const int32_t free = later.pool->freeEdgeLineCount;
    ES_EdgeLine* line = later.Line();
    SolidRun(line, 0, 63, 9);
    EXPECT_EQ(later.filter->ops.PutEdgeLine(later.filter, line), -1);
    EXPECT_EQ(later.pool->freeEdgeLineCount, free);
    EXPECT_EQ(rig.Begin(true, kPoolWidth + 1), -1);  // wider than any pool line
}

TEST(FilterHalftone, WithoutARasterLineTheEdgeLineGoesBack) {
    Screens()[25] = MixedScreen(8, 8, 0);
    // With no raster lines in the pool the page and image still begin; only the put fails, and it
    // must still return the edge line it was handed.
    Rig rig("ht_noraster", 25, 0);
    ASSERT_EQ(rig.Begin(true, 64), 0);
    const int32_t free = rig.pool->freeEdgeLineCount;
    ES_EdgeLine* line = rig.Line();
    SolidRun(line, 0, 63, 9);
    EXPECT_EQ(rig.filter->ops.PutEdgeLine(rig.filter, line), -1);
    EXPECT_EQ(rig.pool->freeEdgeLineCount, free);
}

}  // namespace
