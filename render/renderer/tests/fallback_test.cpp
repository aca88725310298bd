// The fallback to a raster background, end to end through the page manager:
// one drawing script on a large and on a small display-list area must give
// the same page, and no temporary file may outlive the page.
#include <random>

#include "render/renderer/tests/rnd_fixture.h"

namespace {

using rndtest::DisplayList;
using rndtest::kBGRx;
using rndtest::Line;
using rndtest::Rig;

constexpr int32_t kW = 300;
constexpr int32_t kH = 200;

// True when the page manager's render call reaches this renderer.
bool RendererWired(Rig& rig) {
    // Only the return code of this small page matters: nonzero means the render call is not
    // connected, and the test is skipped.
    DisplayList probe(8, 2);
    DCM_RenderParameter parameter{};
    DCM_SetRenderFormat(&parameter, kBGRx);
    ES_OutputHandles handles{-1, -1};
    const bool wired = PM_RenderPage(&rig.holder, rig.distributor, &probe.page, &parameter, nullptr, &handles) == 0;
    rig.recorder.lines.clear();
    return wired;
}

// Draws the script and renders the page; the lines delivered.
std::vector<Line> DrawPage(Rig& rig) {
    PM_PageManager* pm = PM_Create(rig.memory, &rig.holder, rig.distributor, 1, 1, kW, kH, 33);
    EXPECT_NE(pm, nullptr);
    if (pm == nullptr) return {};
    EXPECT_EQ(PM_StartPage(pm, kW, kH, 0, 0), 0);
    // Same seed, same sequence: the script must never draw a random number depending on how much
    // memory is left, or the two pages would differ for that reason alone.
    std::mt19937 random(11);
    for (int32_t i = 0; i < 16000; ++i) {
        // Drawn in its own statement because the order in which function arguments are evaluated
        // is unspecified; two draws inside one call could swap between compilers.
        const auto colour = static_cast<uint32_t>(random()) & 0xFFFFFF00u;
        EXPECT_EQ(PM_BeginObject(pm, static_cast<int32_t>(random() % 3), colour, nullptr, 12), 0);
        const int32_t x = static_cast<int32_t>(random() % (kW - 20));
        const int32_t y = static_cast<int32_t>(random() % (kH - 20));
        switch (i % 3) {
            case 0: {
                // Braced initialisers are evaluated left to right, so the height is drawn before
                // the width. The second row value is y to y + 11, and the width is 2 to 16.
                const PM_Rect rect{y, y + static_cast<int32_t>(random() % 12), x + 0.0, x + 2.0 + random() % 15};
                EXPECT_EQ(PM_FillRectangle(pm, &rect), 0);
                break;
            }
            case 1:
                // Six spans in one object, each a row lower: the width grows from 4 at k = 0 to
                // 6.5 at k = 5, where the span runs from x + 2.5 to x + 9.
                for (int32_t k = 0; k < 6; ++k) {
                    const PM_Span span{y + k, x + 0.5 * k, x + 4.0 + k};
                    EXPECT_EQ(PM_FillSpan(pm, &span), 0);
                }
                break;
            default: {
                const PM_Trapezoid t{y, y + 9, x + 0.3, x + 3.7, 0.6, -0.2};
                EXPECT_EQ(PM_FillTrapezoid(pm, &t), 0);
                break;
            }
        }
        EXPECT_EQ(PM_EndObject(pm), 0);
    }
    PM_DLPage* page = nullptr;
    EXPECT_EQ(PM_FinishPage(pm, &page), 0);
    DCM_RenderParameter parameter{};
    DCM_SetRenderFormat(&parameter, kBGRx);
    ES_OutputHandles handles{-1, -1};
    rig.recorder.lines.clear();
    // Rendering sits between PM_FinishPage, which hands out the page, and PM_EndPage, after which
    // the page is no longer used here.
    EXPECT_EQ(PM_RenderPage(&rig.holder, rig.distributor, page, &parameter, nullptr, &handles), 0);
    EXPECT_EQ(PM_EndPage(pm), 0);
    PM_Destroy(pm);
    return rig.recorder.lines;
}

TEST(Fallback, SmallDisplayListGivesTheSamePage) {
    // Declared outside the block so that the reference lines survive while the first rig is
    // destroyed before the second is built.
    std::vector<Line> large;
    {
        Rig rig(640, 480, 8u << 20);
        if (!RendererWired(rig)) GTEST_SKIP() << "the page manager does not reach the renderer yet";
        large = DrawPage(rig);
        EXPECT_EQ(rig.Count("PM : Fallback succeeded \n"), 0);
    }
    // 448u << 10 is 458,752 bytes against 8,388,608 for the reference; enlarging it may remove the
    // fallbacks this test requires.
    Rig rig(640, 480, 448u << 10);
    const std::vector<Line> small = DrawPage(rig);
    // At least two, so the page also runs out of room again after a first fallback, with a
    // background already made.
    EXPECT_GE(rig.Count("PM : Exec Fallback from [Lack of Heap Memory (DL)] \n"), 2);
    // Equal counts mean that each fallback started was also completed.
    EXPECT_EQ(rig.Count("PM : Fallback succeeded \n"),
              rig.Count("PM : Exec Fallback from [Lack of Heap Memory (DL)] \n"));
    // Checked after DrawPage has destroyed the page manager but while the rig still exists, so the
    // rig's own teardown cannot hide a leftover file.
    EXPECT_EQ(rig.Files("tmpzb_"), 0);
    EXPECT_EQ(rig.Files("tmpsif_"), 0);
    ASSERT_EQ(large.size(), static_cast<size_t>(kH));
    ASSERT_EQ(small.size(), static_cast<size_t>(kH));
    int32_t differences = 0;
    for (size_t row = 0; row < large.size(); ++row) {
        ASSERT_TRUE(small[row].runsCoverLine) << "row " << row;
        for (size_t x = 0; x < static_cast<size_t>(kW); ++x) {
            // The colour bytes and the tag; the pad byte is not kept by the
            // background files.
            const bool same = (small[row].value[x] & 0x00FFFFFF) == (large[row].value[x] & 0x00FFFFFF) &&
                              small[row].tag[x] == large[row].tag[x];
            if (!same && ++differences <= 5) {
                ADD_FAILURE() << "row " << row << " x " << x << ": " << std::hex << small[row].value[x] << "/"
                              << small[row].tag[x] << " vs " << large[row].value[x] << "/" << large[row].tag[x];
            }
        }
    }
    EXPECT_EQ(differences, 0);
}

}  // namespace
