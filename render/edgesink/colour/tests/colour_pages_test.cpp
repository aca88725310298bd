// Colours drawn through the exports reach the KORA pages the printer gets:
// the job written to a file with the production sink (KORA formatter, SQ21
// codec, the resource library of the package), read back with the test-side
// KORA reader and each page's plane decoded with the SQ21 reader.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "render/edgesink/codec/tests/SQ21Reader.h"
#include "render/edgesink/colour/tests/colour_kit.h"
#include "render/edgesink/filter/ES_FilterTrapping.h"
#include "render/edgesink/formatter/tests/KoraReader.h"
#include "render/imager/ZB_Exports.h"
#include "render/imager/ZB_Lifecycle.h"
#include "render/imager/tests/lifecycle_blocks.h"

namespace {

constexpr uint16_t kWidth = 320, kHeight = 40, kPatch = 64;

// Colours as the library takes them (red, green, blue), one patch each from
// the left; the second patch stays unpainted (white paper).
struct Patch {
    const char* name;
    uint8_t rgb[3];
    bool painted;
};
constexpr Patch kPatches[5] = {
    {"black", {0, 0, 0}, true},    {"white", {255, 255, 255}, false}, {"red", {255, 0, 0}, true},
    {"green", {0, 255, 0}, true},  {"blue", {0, 0, 255}, true},
};

struct PageRun {
    kora_test::Job job;
    std::vector<sq21_test::Plane> planes;
    std::vector<std::shared_ptr<CST_GridTable>> grids;  // copies of the class-0 grid of each page
};

// One job of the given pages (true = mono) drawing the five patches.
PageRun PrintPatches(const std::vector<bool>& mono, bool trapping, const Patch (&patches)[5] = kPatches) {
    PageRun run;
    const std::string dir = lctest::ScratchDir();
    lctest::Blocks blocks(dir);
    blocks.init.maxPageWidth = kWidth;
    blocks.init.maxPageHeight = kHeight;
    std::memset(blocks.output.libraryPath, 0, sizeof blocks.output.libraryPath);
    lctest::SetText(blocks.output.filePath, sizeof blocks.output.filePath, dir + "job.kora");
    if (trapping) {
        blocks.sink.filterTypes[0] = ES_FILTER_TRAPPING;
        blocks.sink.filterParams[0] = 5;
    }
    ZB_ColorBlock& colour = *blocks.colour;
    for (uint32_t& f : colour.classFlags) f = CST_NO_CURVE_ADJUST | CST_NO_CURVES;  // the driver's defaults
    ZB_Handle* handle = ZB_Initialize(&blocks.init, &blocks.output, &blocks.sink, blocks.colour.get(),
                                      blocks.reserved, &blocks.resource);
    EXPECT_NE(handle, nullptr);
    if (handle == nullptr) return run;
    EXPECT_EQ(ZB_StartJob(handle, 0, 0, 0), 0);
    for (bool m : mono) {
        colour.tableSelect[0] = colour.tableSelect[1] = m ? 0x2121 : 0x1717;
        colour.tableSelect[2] = m ? 0x2222 : 0x1818;
        ZB_PageRecord record{sizeof record, static_cast<uint16_t>(m ? 1 : 2), kWidth, kHeight, 1, kWidth, kHeight};
        ZB_PageParams params{};
        params.size = sizeof params;
        params.paperCode = 5;
        params.printableWidth = kWidth;
        params.printableHeight = kHeight;
        EXPECT_EQ(ZB_StartPage(handle, &record, nullptr, &params), 0);
        EXPECT_EQ(ZB_SetColorParameter(handle, &colour), 0);
        EXPECT_EQ(ZB_SetDrawMode(handle, 2), 0);
        for (int i = 0; i < 5; ++i) {
            if (!patches[i].painted) continue;
            EXPECT_EQ(ZB_SetSolidColor(handle, 2, 4, patches[i].rgb), 0);
            EXPECT_EQ(ZB_DrawRectangle(handle, float(i * kPatch), 0, float(i * kPatch + kPatch + 2), kHeight, 0), 0);
        }
        EXPECT_EQ(ZB_ShowPage(handle), 0);
        EXPECT_EQ(ZB_EndPage(handle, nullptr), 0);
        CST_ColorObject* object = DCM_GetColorObject(handle->controller);
        // The library's blocks go with it at ZB_Finalize: keep a copy.
        const CST_GridTable* grid = object != nullptr ? object->kept.grid[0] : nullptr;
        run.grids.push_back(grid != nullptr ? std::make_shared<CST_GridTable>(*grid) : nullptr);
    }
    EXPECT_EQ(ZB_EndJob(handle, 0, 0, 0), 0);
    EXPECT_EQ(ZB_Finalize(handle), 0);
    std::ifstream in(dir + "job.kora", std::ios::binary);
    run.job = kora_test::Read(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    EXPECT_TRUE(run.job.ok) << run.job.error;
    for (size_t k = 0; k < run.job.pages.size() && k < mono.size(); ++k) {
        const kora_test::Page& page = run.job.pages[k];
        if (page.rasters.empty()) continue;
        // Gray pages: one byte a pixel; colour pages: the tag byte and three colour bytes.
        run.planes.push_back(sq21_test::ReadPlane(page.rasters[0].data, kWidth, kHeight, mono[k] ? 0 : 55,
                                                  mono[k] ? 8 : 1));
        EXPECT_TRUE(run.planes.back().ok) << run.planes.back().error;
    }
    std::filesystem::remove_all(dir);
    return run;
}

const uint8_t* At(const sq21_test::Plane& plane, int32_t bytes, int32_t x, int32_t y) {
    return &plane.pixels[(static_cast<size_t>(y) * kWidth + x) * bytes];
}

TEST(ColourPages, MonoPagesCarryInkByTheGrayWeights) {
    const PageRun run = PrintPatches({true}, false);
    ASSERT_EQ(run.planes.size(), 1u);
    // Ink: black full, paper none, red, green and blue three different grays
    // ((28 b + 151 g + 77 r) >> 8, inverted).
    const uint8_t want[5] = {255, 0, 255 - 76, 255 - 150, 255 - 27};
    for (int i = 0; i < 5; ++i) {
        for (int32_t y : {0, kHeight / 2, kHeight - 3}) {
            EXPECT_EQ(*At(run.planes[0], 1, i * kPatch + kPatch / 2, y), want[i]) << kPatches[i].name << " y " << y;
        }
    }
}

TEST(ColourPages, ColourPagesCarryRedGreenBlueInTheFormatsOrder) {
    const PageRun run = PrintPatches({false, true, false}, false);
    ASSERT_EQ(run.planes.size(), 3u);
    ASSERT_NE(run.grids[0], nullptr);
    const CST_GridTable& grid = *run.grids[0];
    // Bytes 1-3 after the tag: red, green, blue (light form) as the page
    // set's order 1 names them. A primary lies 15/16 of the way to the last
    // node on its axis; white is the converter's short cut.
    auto node = [&](int i0, int i1, int i2, int j) {
        return int((grid.nodes[i0 * 289 + i1 * 17 + i2] >> (24 - 8 * j)) & 0xFF);
    };
    auto towards = [&](int a0, int a1, int a2, int b0, int b1, int b2, int j) {
        return (node(a0, a1, a2, j) + 15 * node(b0, b1, b2, j)) >> 4;
    };
    for (size_t page : {size_t{0}, size_t{2}}) {
        const sq21_test::Plane& plane = run.planes[page];
        const int32_t y = kHeight / 2;
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(At(plane, 4, kPatch / 2, y)[1 + j], node(0, 0, 0, j)) << "black";
            EXPECT_EQ(At(plane, 4, kPatch + kPatch / 2, y)[1 + j], 255) << "paper";
            EXPECT_EQ(At(plane, 4, 2 * kPatch + kPatch / 2, y)[1 + j], towards(0, 0, 15, 0, 0, 16, j)) << "red";
            EXPECT_EQ(At(plane, 4, 3 * kPatch + kPatch / 2, y)[1 + j], towards(0, 15, 0, 0, 16, 0, j)) << "green";
            EXPECT_EQ(At(plane, 4, 4 * kPatch + kPatch / 2, y)[1 + j], towards(15, 0, 0, 16, 0, 0, j)) << "blue";
        }
        // What the application drew red arrives red: the first colour byte full.
        const uint8_t* red = At(plane, 4, 2 * kPatch + kPatch / 2, y);
        EXPECT_GT(red[1], 200);
        EXPECT_LT(red[2], 60);
        EXPECT_LT(red[3], 60);
        const uint8_t* blue = At(plane, 4, 4 * kPatch + kPatch / 2, y);
        EXPECT_LT(blue[1], 60);
        EXPECT_GT(blue[3], 200);
    }
    // The mono page between them still carries ink.
    EXPECT_EQ(*At(run.planes[1], 1, kPatch / 2, 1), 255);
}

// Red beside black and black beside green: both edges trap on colour pages.
constexpr Patch kTrapPatches[5] = {
    {"red", {0, 0, 255}, true},   {"black", {0, 0, 0}, true},       {"green", {0, 255, 0}, true},
    {"white", {255, 255, 255}, false}, {"blue", {255, 0, 0}, true},
};

TEST(ColourPages, TrappingThroughTheWholeRoad) {
    const PageRun off = PrintPatches({false, true}, false, kTrapPatches);
    const PageRun on = PrintPatches({false, true}, true, kTrapPatches);
    ASSERT_EQ(off.planes.size(), 2u);
    ASSERT_EQ(on.planes.size(), 2u);
    // Mono pages pass the filter untouched: the same coded bytes.
    EXPECT_EQ(on.job.pages[1].rasters[0].data, off.job.pages[1].rasters[0].data);
    uint8_t t[3];
    ES_FilterTrapping_Thresholds(5, t);
    auto colour = [](const sq21_test::Plane& plane, int32_t x) {
        const uint8_t* p = At(plane, 4, x, kHeight / 2);
        return std::array<uint8_t, 3>{p[1], p[2], p[3]};
    };
    for (int32_t edge : {int32_t{kPatch}, 2 * kPatch}) {
        SCOPED_TRACE(edge);
        std::array<uint8_t, 3> p = colour(off.planes[0], edge), n = colour(off.planes[0], edge - 1), a{}, b{};
        ASSERT_EQ(ES_FilterTrapping_Decide(p.data(), n.data(), t, a.data(), b.data()), 1)
            << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << " / " << int(n[0]) << "," << int(n[1]) << "," << int(n[2]);
        EXPECT_EQ(colour(on.planes[0], edge), a);
        EXPECT_EQ(colour(on.planes[0], edge + 1), a);
        EXPECT_EQ(colour(on.planes[0], edge - 1), b);
        EXPECT_EQ(colour(on.planes[0], edge - 2), b);
        EXPECT_EQ(colour(on.planes[0], edge + 2), p);
        EXPECT_EQ(colour(on.planes[0], edge - 3), n);
    }
    // Away from the edges nothing changed.
    for (int32_t x : {kPatch / 2 + 0, 3 * kPatch + kPatch / 2, 4 * kPatch + kPatch / 2}) {
        EXPECT_EQ(colour(on.planes[0], x), colour(off.planes[0], x)) << x;
    }
}

}  // namespace
