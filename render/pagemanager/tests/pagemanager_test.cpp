// Page manager: creation limits, the forwarding through the clip manager into
// the display list, rounding rules, and the heap switching around renders.
#include <cstring>
#include <memory>
#include <vector>

#include "render/pagemanager/PM_ClipManager.h"
#include "render/pagemanager/tests/pm_fixture.h"
#include "render/edgesink/ES_Interface.h"
#include "render/imager/DCM_WorkMemory.h"
#include "render/imager/ZB_Records.h"

namespace {

// Each resolution must lie in 1 to 1200: the table tries 0, 1, 1200 and 1201, and a value outside
// the range makes PM_Create return null.
TEST(PageManager, CreationLimits) {
    struct Case {
        uint32_t resolutionX, resolutionY;
        bool made;
    } cases[] = {{0, 600, false}, {1, 600, true}, {1200, 1200, true}, {1201, 600, false}, {600, 1201, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.resolutionX << " x " << c.resolutionY);
        pmtest::Memory mem;
        PM_Renderer renderer{mem.context, nullptr};
        PM_PageManager* pm = PM_Create(mem.context, &renderer, nullptr, c.resolutionX, c.resolutionY, 700, 900, 33);
        EXPECT_EQ(pm != nullptr, c.made);
        // A refused creation leaves no manager, so there is nothing to start or destroy.
        if (pm == nullptr) continue;
        // The tables hold the largest page plus one inch.
        EXPECT_EQ(pm->clip->maxWidth, 700 + (int32_t)c.resolutionX);
        EXPECT_EQ(static_cast<PM_DLGeneratorState*>(pm->generator->state)->maxHeight, 900 + (int32_t)c.resolutionY);
        // The size limits are inclusive. At 1200 x 1200 a page of 1900 x 2100 starts, while a
        // width of 1901 returns 1, and the manager can still be destroyed after that refusal.
        EXPECT_EQ(PM_StartPage(pm, 700 + c.resolutionX, 900 + c.resolutionY, 0, 0), 0);
        EXPECT_EQ(PM_StartPage(pm, 701 + c.resolutionX, 10, 0, 0), 1);
        EXPECT_EQ(PM_Destroy(pm), 0);
    }
    pmtest::Memory mem;
    // A null renderer pointer is refused, although the holder used above, whose second member is
    // null, is enough for creation.
    EXPECT_EQ(PM_Create(mem.context, nullptr, nullptr, 600, 600, 100, 100, 33), nullptr);
}

TEST(PageManager, NullAndMissingParts) {
    pmtest::Memory mem;
    testing::internal::CaptureStdout();
    EXPECT_EQ(PM_Destroy(nullptr), 1);
    std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 can match only at the start of the text, so this checks that the
    // captured output begins with the prefix.
    EXPECT_EQ(out.rfind("ERR:", 0), 0u) << out;
    EXPECT_NE(out.find("PM_PageManager"), std::string::npos);
    // A manager with a context but null for its other parts must return the error code 1, not
    // dereference them.
    PM_PageManager empty{mem.context, nullptr, nullptr};
    EXPECT_EQ(PM_EndPage(&empty), 1);
    EXPECT_EQ(PM_EndObject(&empty), 1);
    // Even for a zero-sized page the answers are fixed amounts, 8 MiB here and 5 MiB below.
    EXPECT_EQ(PM_GetRenderMemorySize(0, 0), 0x800000);
    EXPECT_EQ(PM_GetPageMemorySize(0, 0), 0x500000);
}

class PageManagerPage : public ::testing::Test {
protected:
    void SetUp() override {
        pm = PM_Create(mem.context, &renderer, nullptr, 600, 600, 1000, 1000, 33);
        ASSERT_NE(pm, nullptr);
        ASSERT_EQ(PM_StartPage(pm, 1000, 1000, 1, 0), 0);
    }
    // Results are ignored because a test may already have ended the page itself, as the heap test
    // does.
    void TearDown() override {
        PM_EndPage(pm);
        PM_Destroy(pm);
    }
    dlr::Page Finish() {
        PM_DLPage* page = nullptr;
        EXPECT_EQ(PM_FinishPage(pm, &page), 0);
        EXPECT_NE(page, nullptr);
        EXPECT_EQ(page->colourFlag, 1u);
        return dlr::Read(page);
    }
    pmtest::Memory mem;
    // Must stay declared after mem, since members are initialised in declaration order and this
    // one reads mem.context.
    PM_Renderer renderer{mem.context, nullptr};
    PM_PageManager* pm = nullptr;
};

// The plain fill behaves as if both edges were rounded and the last column were one less: 10.4 to
// 12.6 gives 10 to 12, while 10.6 and 10.9 both become 11, leaving 11 to 10, which is empty. The
// outer fill still marks column 10 for that thin span.
TEST_F(PageManagerPage, RoundingRulesReachTheDisplayList) {
    struct Case {
        double x0, x1;
        bool outer;
        std::vector<dlr::Run> runs;
    } cases[] = {
        {10.4, 12.6, false, {{0, 10, 12}}},
        {10.4, 12.6, true, {{0, 10, 12}}},
        {10.6, 10.9, false, {}},
        {10.6, 10.9, true, {{0, 10, 10}}},
        // Reduced to single precision first: 10.49999999 becomes 10.5.
        {10.49999999, 11.0, false, {{0, 11, 10}}},
    };
    // Replaces the row 0 written in the table. Stepping by two gives each case its own row with an
    // unused one between, so runs of different cases cannot touch.
    int32_t row = 0;
    std::vector<dlr::Run> expected;
    for (const Case& c : cases) {
        ASSERT_EQ(PM_BeginObject(pm, 0, 0, nullptr, 12), 0);
        PM_Span span{row, c.x0, c.x1};
        ASSERT_EQ(c.outer ? PM_FillSpanOuter(pm, &span) : PM_FillSpan(pm, &span), 0);
        ASSERT_EQ(PM_EndObject(pm), 0);
        for (dlr::Run run : c.runs) {
            run.row = row;
            // A run that ends before it starts, such as 11 to 10, stands for nothing painted. In
            // double precision 10.49999999 would round to 10 and paint column 10, so a missing
            // reduction shows up as an extra run.
            if (run.x1 >= run.x0) expected.push_back(run);
        }
        row += 2;
    }
    dlr::Page page = Finish();
    EXPECT_EQ(dlr::AllRuns(page), expected) << dlr::Describe(page);
}

TEST_F(PageManagerPage, ObjectsKeepPaintingOrderAndTags) {
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(PM_BeginObject(pm, i, 0xFF000000u, nullptr, 12), 0);
        // Row bounds are inclusive, so 10 * i to 10 * i + 4 is the five rows checked below.
        PM_Rect rect{10 * i, 10 * i + 4, 0.0, 50.0};
        ASSERT_EQ(PM_FillRectangle(pm, &rect), 0);
        ASSERT_EQ(PM_EndObject(pm), 0);
    }
    dlr::Page page = Finish();
    ASSERT_EQ(page.objects.size(), 3u) << dlr::Describe(page);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(page.objects[i].kind, PM_DLK_RECT);
        EXPECT_EQ(page.objects[i].rows, 5);
        // Order values rise by 0x100 per object, here 0x100, 0x200 and 0x300, while the tag is the
        // number given to PM_BeginObject.
        EXPECT_EQ(page.objects[i].order, 0x100u * (i + 1));
        EXPECT_EQ(page.objects[i].tag, i);
    }
}

// Trapezoids through the clip into the list: under a clip that holds them,
// four rows or fewer become runs and longer ones one trapezoid object; across
// the clip edge, or with an empty first row, they arrive as their rows cut by
// the clip.
TEST_F(PageManagerPage, TrapezoidsReachTheDisplayListWholeOrCut) {
    ASSERT_EQ(PM_StartClip(pm, 1), 0);  // replace
    // Filled between StartClip and EndClip, this shapes the clip and paints no object. It spans
    // all page rows, so only its right edge cuts the cases below.
    const PM_Rect clip{0, 999, 0.0, 100.0};
    ASSERT_EQ(PM_FillRectangle(pm, &clip), 0);  // columns 0..99
    ASSERT_EQ(PM_EndClip(pm), 0);
    // Edges move by their slope on each row after the first. In the fourth case, row 40 has 50.6
    // and 50.9, both rounding to 51, so it is empty; row 41 has 49.6 and 51.9, giving 50 to 51. In
    // the third case the right edge starts at 105 and is cut to column 99.
    struct Case {
        PM_Trapezoid t;
        std::vector<dlr::Run> runs;  // empty: one trapezoid object of the trapezoid's rows
    } cases[] = {
        {{10, 12, 20.0, 30.0, 1.0, -1.0}, {{10, 20, 29}, {11, 21, 28}, {12, 22, 27}}},
        {{20, 25, 20.0, 30.0, 0.5, 0.5}, {}},
        {{30, 32, 95.0, 105.0, 0.0, 1.0}, {{30, 95, 99}, {31, 95, 99}, {32, 95, 99}}},
        {{40, 42, 50.6, 50.9, -1.0, 1.0}, {{41, 50, 51}, {42, 49, 52}}},
        {{50, 50, 10.4, 12.6, 0.0, 0.0}, {{50, 10, 12}}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(PM_BeginObject(pm, 0, 0, nullptr, 12), 0);
        ASSERT_EQ(PM_FillTrapezoid(pm, &c.t), 0);
        ASSERT_EQ(PM_EndObject(pm), 0);
    }
    dlr::Page page = Finish();
    ASSERT_EQ(page.error, "") << dlr::Describe(page);
    std::vector<dlr::Run> runs;
    int trapezoids = 0;
    for (const dlr::Object& object : page.objects) {
        // Only the six-row case, rows 20 to 25, may arrive whole.
        if (object.kind == PM_DLK_TRAP_ROUND) {
            ++trapezoids;
            EXPECT_EQ(object.startRow, 20);
            EXPECT_EQ(object.rows, 6);
            continue;
        }
        runs.insert(runs.end(), object.runs.begin(), object.runs.end());
    }
    // The count is needed because that case adds no runs to the expected list, so the run
    // comparison alone would not notice if it were lost.
    EXPECT_EQ(trapezoids, 1) << dlr::Describe(page);
    std::vector<dlr::Run> expected;
    for (const Case& c : cases) expected.insert(expected.end(), c.runs.begin(), c.runs.end());
    EXPECT_EQ(runs, expected) << dlr::Describe(page);
}

TEST_F(PageManagerPage, RenderSwitchesHeapsBackAndReturnsTheLoan) {
    PM_DLPage* page = nullptr;
    ASSERT_EQ(PM_FinishPage(pm, &page), 0);
    // No renderer is attached: the render fails, the heaps are restored all the same.
    EXPECT_EQ(PM_RenderPage(&renderer, nullptr, page, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(mem.context->currentHeap, mem.context->dlHeap);
    // Nothing may remain lent after a failed render.
    EXPECT_EQ(mem.context->dlHeap->lent, 0u);
    // Ending the page must also release what the finished page kept locked in the heap.
    EXPECT_EQ(PM_EndPage(pm), 0);
    EXPECT_EQ(mem.context->dlHeap->locked, 0u);
}

TEST(PageManager, RendererHolder) {
    pmtest::Memory mem;
    // Backs the work memory, so it has to outlive it.
    std::vector<uint8_t> area(1 << 18);
    void* const areas[1] = {area.data()};
    const uint32_t sizes[1] = {uint32_t(area.size())};
    DCM_WorkMemory* work = DCM_WorkMemory_Init(areas, sizes, 1, "/nonexistent/");
    ASSERT_NE(work, nullptr);
    auto block = std::make_unique<ZB_ColorBlock>();
    std::memset(block.get(), 0, sizeof *block);
    CST_ColorObject* colour = CST_Create(block.get(), work, nullptr);
    ASSERT_NE(colour, nullptr);
    // The holder has the same resolution bounds as the page manager, tried here with 0 and 1201,
    // and it also needs a colour object.
    EXPECT_EQ(PM_CreateRenderer(mem.context, 0, 600, 100, 100, colour), nullptr);
    EXPECT_EQ(PM_CreateRenderer(mem.context, 600, 1201, 100, 100, colour), nullptr);
    EXPECT_EQ(PM_CreateRenderer(mem.context, 600, 600, 100, 100, nullptr), nullptr);
    PM_Renderer* holder = PM_CreateRenderer(mem.context, 600, 600, 100, 100, colour);
    ASSERT_NE(holder, nullptr);
    // Checked after every successful call on the holder: whatever heap a call uses inside, the
    // display list heap must be current again on return.
    EXPECT_EQ(mem.context->currentHeap, mem.context->dlHeap);
    EXPECT_EQ(PM_RendererStartJob(holder), 0);
    EXPECT_EQ(mem.context->currentHeap, mem.context->dlHeap);
    EXPECT_EQ(PM_RendererEndJob(holder), 0);
    EXPECT_EQ(mem.context->currentHeap, mem.context->dlHeap);
    EXPECT_EQ(PM_DestroyRenderer(holder), 0);
    EXPECT_EQ(mem.context->currentHeap, mem.context->dlHeap);
    // The holder does not own the colour object, so the caller destroys it, after the holder that
    // uses it and before the work memory it was created with.
    CST_Destroy(colour);
    DCM_WorkMemory_Destroy(work);
}

}  // namespace
