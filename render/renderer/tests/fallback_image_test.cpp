// Images in a display list too small for them: the page falls back to the
// raster background (images included) and still equals the page drawn with
// room to spare; no temporary file outlives the page.
#include <cstdio>
#include <random>

#include "render/renderer/tests/rnd_fixture.h"

namespace {

using rndtest::DisplayList;
using rndtest::kBGRx;
using rndtest::Line;
using rndtest::Rig;

// DrawImages keeps x + w <= 296 and y + h <= 196, so no image is cut by the page edge; changing
// the page size or the random ranges must preserve that.
constexpr int32_t kW = 300;
constexpr int32_t kH = 200;

// True when the page manager's render call reaches this renderer.
bool RendererWired(Rig& rig) {
    DisplayList probe(8, 2);
    DCM_RenderParameter parameter{};
    DCM_SetRenderFormat(&parameter, kBGRx);
    ES_OutputHandles handles{-1, -1};
    const bool wired = PM_RenderPage(&rig.holder, rig.distributor, &probe.page, &parameter, nullptr, &handles) == 0;
    // Drops whatever the probe page delivered, so it cannot be mistaken for lines of the page
    // under test.
    rig.recorder.lines.clear();
    return wired;
}

// Rectangles and 1:1 RGB images, in memory or spooled as the raster
// manager says; the lines delivered.
std::vector<Line> DrawImages(Rig& rig) {
    PM_PageManager* pm = PM_Create(rig.memory, &rig.holder, rig.distributor, 1, 1, kW, kH, 33);
    EXPECT_NE(pm, nullptr);
    // EXPECT_NE only records the failure, so the explicit return keeps the null manager from being
    // used; the caller's size check then stops on the empty result.
    if (pm == nullptr) return {};
    EXPECT_EQ(PM_StartPage(pm, kW, kH, 0, 0), 0);
    // The fixed seed gives both runs the same script.
    std::mt19937 random(5);
    for (int32_t i = 0; i < 400; ++i) {
        const int32_t x = static_cast<int32_t>(random() % (kW - 30));
        const int32_t y = static_cast<int32_t>(random() % (kH - 20));
        EXPECT_EQ(PM_BeginObject(pm, 2, 0, nullptr, 12), 0);
        const int32_t w = 12 + static_cast<int32_t>(random() % 16), h = 8 + static_cast<int32_t>(random() % 10);
        PM_Image image{x, y, w, h, w, h, 0, 0, 0, nullptr, nullptr};
        EXPECT_EQ(PM_BeginImage(pm, &image), 0);
        // Three bytes per pixel with no row padding, at most 27 * 17 * 3 = 1377. The bytes are
        // drawn before the branch on spooled, so both runs consume the same random numbers
        // whichever way an image is stored.
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
        for (uint8_t& b : pixels) b = static_cast<uint8_t>(random());
        if (image.spooled == 0) {
            EXPECT_NE(image.buffer, nullptr);
            if (image.buffer != nullptr) std::memcpy(image.buffer, pixels.data(), pixels.size());
        } else {
            auto* file = static_cast<FILE*>(image.file);
            EXPECT_NE(file, nullptr);
            if (file != nullptr) {
                // Appends after whatever the spool file already holds; writing elsewhere could
                // overwrite earlier image data.
                IMG_Memory_Seek(rig.memory, file, 0, IMG_SEEK_END);
                IMG_Memory_Write(rig.memory, pixels.data(), 1, pixels.size(), file);
            }
        }
        EXPECT_EQ(PM_EndImage(pm), 0);
        EXPECT_EQ(PM_EndObject(pm), 0);
        if (i % 4 == 0) {
            EXPECT_EQ(PM_BeginObject(pm, 0, static_cast<uint32_t>(random()) & 0xFFFFFF00u, nullptr, 12), 0);
            // Reuses the image's corner: 9 columns and y + 5 fit within the smallest image, 12 x
            // 8, so the result depends on drawing order. Adding 0.0 makes a double, as braces
            // reject a non-constant int there.
            const PM_Rect rect{y, y + 5, x + 0.0, x + 9.0};
            EXPECT_EQ(PM_FillRectangle(pm, &rect), 0);
            EXPECT_EQ(PM_EndObject(pm), 0);
        }
    }
    PM_DLPage* page = nullptr;
    EXPECT_EQ(PM_FinishPage(pm, &page), 0);
    DCM_RenderParameter parameter{};
    DCM_SetRenderFormat(&parameter, kBGRx);
    ES_OutputHandles handles{-1, -1};
    rig.recorder.lines.clear();
    EXPECT_EQ(PM_RenderPage(&rig.holder, rig.distributor, page, &parameter, nullptr, &handles), 0);
    EXPECT_EQ(PM_EndPage(pm), 0);
    PM_Destroy(pm);
    // Returns a copy, which lets the lines outlive the rig.
    return rig.recorder.lines;
}

TEST(FallbackImages, SmallDisplayListGivesTheSamePage) {
    std::vector<Line> large;
    {
        Rig rig(640, 480, 8u << 20);
        if (!RendererWired(rig)) GTEST_SKIP() << "the page manager does not reach the renderer yet";
        large = DrawImages(rig);
        // The reference must come from the path without a fallback, or the test would compare the
        // fallback with itself.
        EXPECT_EQ(rig.Count("PM : Fallback succeeded \n"), 0);
    }
    Rig rig(640, 480, 448u << 10);
    const std::vector<Line> small = DrawImages(rig);
    EXPECT_GE(rig.Count("PM : Fallback succeeded \n"), 1);
    EXPECT_EQ(rig.Files("tmpzb_"), 0);
    EXPECT_EQ(rig.Files("tmpsif_"), 0);
    // Guards the row indexing below.
    ASSERT_EQ(large.size(), static_cast<size_t>(kH));
    ASSERT_EQ(small.size(), static_cast<size_t>(kH));
    int32_t differences = 0;
    for (size_t row = 0; row < large.size(); ++row) {
        for (size_t x = 0; x < static_cast<size_t>(kW); ++x) {
            const bool same = (small[row].value[x] & 0x00FFFFFF) == (large[row].value[x] & 0x00FFFFFF) &&
                              small[row].tag[x] == large[row].tag[x];
            // The count rises only on a mismatch, and every mismatch counts, but just the first
            // five are printed.
            if (!same && ++differences <= 5) {
                ADD_FAILURE() << "row " << row << " x " << x << ": " << std::hex << small[row].value[x] << "/"
                              << small[row].tag[x] << " vs " << large[row].value[x] << "/" << large[row].tag[x];
            }
        }
    }
    EXPECT_EQ(differences, 0);
}

}  // namespace
