// What the road tests of the page outputs share: a page read back through
// its format as one value a pixel, the check that it is the page the tests
// draw, and that page printed through the library's exports into a file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/imager/ZB_Exports.h"
#include "render/imager/tests/exports_fixture.h"
#include "render/imager/tests/lifecycle_blocks.h"

namespace road_test {

// A decoded page, one value a pixel (whatever the format's bytes make).
struct Decoded {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The page PrintPage draws, pixel by pixel: the rectangle [150, 300) x
// [150, 250) (pixel centres inside it) in one ink; the rest of the
// printable area (100 pixels in from the sides, 120 from top and bottom)
// left blank; the margins painted white by ShowPage (the same value as
// the blank area where the format keeps no class). The pixels within a
// pixel of the printable area's edge are not judged.
inline void ExpectRectanglePage(const Decoded& page) {
    ASSERT_GE(page.width, 600);
    ASSERT_EQ(page.height, 400);
    ASSERT_EQ(page.pixels.size(), static_cast<size_t>(page.width) * page.height);
    const uint32_t margin = page.At(0, 0), blank = page.At(120, 140), ink = page.At(225, 200);
    EXPECT_NE(ink, blank);
    EXPECT_NE(ink, margin);
    int32_t wrong = 0;
    for (int32_t y = 0; y < page.height; ++y) {
        for (int32_t x = 0; x < page.width; ++x) {
            const bool printable = x >= 100 && x < 500 && y >= 120 && y < 280;
            const bool edge = !printable && x >= 98 && x < 502 && y >= 118 && y < 282;
            if (edge) continue;
            const bool inside = x >= 150 && x < 300 && y >= 150 && y < 250;
            const uint32_t want = inside ? ink : printable ? blank : margin;
            if (page.At(x, y) != want && ++wrong <= 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << page.At(x, y) << ", not " << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// One job of the page the road tests draw (a 600 x 400 colour page, the
// rectangle filled), written to `path`; the file's bytes, empty when a call
// failed (reported).
inline std::vector<uint8_t> PrintToFile(lctest::Blocks& b, const std::string& path) {
    lctest::SetText(b.output.libraryPath, sizeof b.output.libraryPath, "");
    lctest::SetText(b.output.filePath, sizeof b.output.filePath, path);
    b.output.handle = -1;
    ZB_Handle* h = ZB_Initialize(&b.init, &b.output, &b.sink, b.colour.get(), b.reserved, &b.resource);
    EXPECT_NE(h, nullptr);
    if (h == nullptr) return {};
    bool ok = ZB_StartJob(h, 0, 0, 0) == 0;
    ZB_PageRecord record = extest::PageRecord(600, 400);
    const ZB_PageParams params = extest::PageParams(600, 400);
    ok = ok && ZB_StartPage(h, &record, nullptr, &params) == 0 && ZB_SetDrawMode(h, 2) == 0 &&
         ZB_DrawRectangle(h, 150, 150, 300, 250, 1) == 0 && ZB_ShowPage(h) == 0 && ZB_EndPage(h, nullptr) == 0;
    ok = ZB_EndJob(h, 0, 0, 0) == 0 && ok;
    ok = ZB_Finalize(h) == 0 && ok;
    EXPECT_TRUE(ok);
    if (!ok) return {};
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace road_test
