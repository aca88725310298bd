// The command processor over a recording filter in front of the terminator:
// DrawLine shortcuts, dash tables, buffer ownership (ASan), flush and retry,
// and the 58-slot order of the filter interface.
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "render/imager/IMG_CommandFilterTerminator.h"
#include "render/imager/IMG_CommandProcessor.h"
#include "render/imager/tests/imager_chain_fixture.h"

namespace {

using chaintest::Imager;

// Records what reaches it, frees what it owns, never forwards drawing.
// Laid out as the terminator, so that the slots it does not take over act on the page.
struct Recording {
    // Must stay the first member: the filter pointer handed out is then also the address of the
    // allocated block, which destroy gives back to the heap.
    IMG_CommandFilter front;
    // Borrowed from the terminator. The copied slots look for it at this place in the record, and
    // destroy does not free it.
    IMG_Page* page;
};
// The recording state is global because the slots are plain function pointers, so their lambdas
// cannot capture a fixture.
std::vector<int> gSlots;
std::vector<IMG_Point> gPoints;
const IMG_Point* gPointsAt = nullptr;  // where the last path slot found its points
std::vector<float> gDashes;
// A heap block that the next flush gives back, to imitate a filter that releases memory under
// pressure.
void* gHoard = nullptr;
int32_t gFlushResult = 0;
// Kept apart from gDashes because a count can arrive with a null array.
uint32_t gDashCount = 0;

void freeOwned(IMG_Filter f, void* p) { IMG_Memory_Free(f->context->memory, p); }

// The next filter must be the terminator itself: its slot table is copied and its page is read
// through a cast, so this constructor only fits directly in front of it.
IMG_CommandFilter* makeRecording(IMG_Context* context, int32_t pageCount, IMG_CommandFilter* next) {
    auto* r = static_cast<Recording*>(IMG_Memory_Alloc(context->memory, sizeof(Recording)));
    IMG_CommandFilter* f = &r->front;
    // Start from the terminator's table so that every slot is filled, then take over some.
    IMG_CommandFilter_Init(f, context, pageCount, next);
    const IMG_CommandFilter& t = *next;
    // The copy stops at the context member, so what Init stored from there on survives; copying
    // the whole record would replace this filter's own link to the next one.
    std::memcpy(f, &t, offsetof(IMG_CommandFilter, context));
    r->page = reinterpret_cast<IMG_CommandFilterTerminator*>(next)->page;
    f->destroy = [](IMG_Filter self) {
        gSlots.push_back(0);
        // The rest of the chain goes first, because the link to it is read from the block that is
        // freed next.
        IMG_CommandFilter_DestroyNext(self);
        freeOwned(self, self);
        return 0;
    };
    f->flush = [](IMG_Filter self) {
        gSlots.push_back(1);
        if (gHoard != nullptr) freeOwned(self, gHoard);
        // Cleared so that neither a second flush nor TearDown frees the block again.
        gHoard = nullptr;
        return gFlushResult;
    };
    // The point array belongs to the receiver, so it is copied out and then freed. A slot that
    // kept it would leak, and a processor that also freed it would free it twice.
    f->drawLine = [](IMG_Filter self, uint16_t n, IMG_Point* p) {
        gSlots.push_back(5);
        gPoints.assign(p, p + n);
        freeOwned(self, p);
        return 0;
    };
    // Unlike drawLine, the path slots only borrow their points and must not free them, since the
    // array may be the processor's own room. The address is kept for comparison, not for reading
    // later.
    f->addLinePath = [](IMG_Filter, const IMG_Point* p, uint16_t n) {
        gSlots.push_back(25);
        gPointsAt = p;
        gPoints.assign(p, p + n);
        return 0;
    };
    f->addBezierPath = [](IMG_Filter, const IMG_Point* p, uint16_t segments) {
        gSlots.push_back(28);
        gPointsAt = p;
        gPoints.assign(p, p + 3 * segments);
        return 0;
    };
    f->drawRectangle = [](IMG_Filter, IMG_Point a, IMG_Point b, uint8_t inclusive) {
        gSlots.push_back(7);
        // The inclusive flag rides along as the x of a third point, so one vector holds everything
        // the test checks.
        gPoints = {a, b, IMG_Point{static_cast<float>(inclusive), 0}};
        return 0;
    };
    f->drawImage = [](IMG_Filter, IMG_ImageRecord*, const uint8_t* mask, const uint8_t*, const uint8_t*, const char*) {
        // The sign tells whether mask data arrived: 14 without, -14 with.
        gSlots.push_back(mask == nullptr ? 14 : -14);
        return 0;
    };
    f->setLineStyle = [](IMG_Filter self, uint32_t, float, uint16_t n, float* d) {
        gSlots.push_back(52);
        gDashCount = n;
        // Emptied first, so that a null array shows as an empty list and not as the dashes of the
        // call before.
        gDashes.clear();
        if (d != nullptr) {
            gDashes.assign(d, d + n);
            freeOwned(self, d);
        }
        return 0;
    };
    return f;
}

struct ProcessorTest : ::testing::Test {
    Imager im;
    IMG_CommandProcessor* p = nullptr;
    void SetUp() override {
        gSlots.clear();
        gPoints.clear();
        gHoard = nullptr;
        gFlushResult = 0;
        const IMG_FilterConstructor list[] = {makeRecording};
        p = IMG_CommandProcessor_CreateWith(im.context(), &im.job, 100, 100, list, 1);
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override {
        // Covers a test that ends before a flush took the block. The heap belongs to im, which
        // outlives TearDown.
        if (gHoard != nullptr) IMG_Memory_Free(im.context()->memory, gHoard);
        EXPECT_EQ(IMG_CommandProcessor_Destroy(p), 0);
    }
};

TEST_F(ProcessorTest, DegeneratePolylineStopsAtFivePoints) {
    // Six equal points. Counts 0, 1 and 5 are swallowed with result 0, while 6 goes through whole,
    // with no point removed.
    const int16_t same[12] = {3, 4, 3, 4, 3, 4, 3, 4, 3, 4, 3, 4};
    for (uint16_t n : {0, 1, 5}) EXPECT_EQ(IMG_CommandProcessor_DrawLine(p, n, same), 0);
    EXPECT_TRUE(gSlots.empty());
    EXPECT_EQ(IMG_CommandProcessor_DrawLine(p, 6, same), 0);
    EXPECT_EQ(gSlots, std::vector<int>{5});
    EXPECT_EQ(gPoints.size(), 6u);
}

// A short point list goes on from the processor's own room, a long one from
// the heap: either way the path slot gets the points, not the caller's array
// (a curve counts three points a segment).
TEST_F(ProcessorTest, PathPointsArriveAsACopyShortOrLong) {
    struct Case {
        int slot;
        uint16_t count;
        uint32_t points;
    };
    // The counts lie on both sides of 64 points: 64 and 65 for lines, 21 * 3 = 63 and 22 * 3 = 66
    // for curves. A count of 0 must still reach the slot.
    const Case cases[] = {{25, 0, 0},  {25, 1, 1},   {25, 64, 64},  {25, 65, 65},   {25, 300, 300},
                          {28, 0, 0},  {28, 1, 3},   {28, 21, 63},  {28, 22, 66},   {28, 100, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " count " << c.count);
        std::vector<IMG_Point> pts(c.points);
        // The cast to int comes before the minus, since negating an unsigned 1 would give
        // 4294967295.
        for (uint32_t k = 0; k < c.points; ++k) pts[k] = {static_cast<float>(k), static_cast<float>(-int(k))};
        gSlots.clear();
        gPoints.clear();
        const int32_t rc = c.slot == 25 ? IMG_CommandProcessor_AddLinePath(p, pts.data(), c.count)
                                        : IMG_CommandProcessor_AddBezierPath(p, pts.data(), c.count);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(gSlots, std::vector<int>{c.slot});
        ASSERT_EQ(gPoints.size(), c.points);
        // With no points both addresses may be null, so comparing them would prove nothing.
        if (c.points > 0) {
            EXPECT_NE(gPointsAt, pts.data());
        }
        for (uint32_t k = 0; k < c.points; ++k) EXPECT_EQ(gPoints[k].x, pts[k].x);
    }
}

TEST_F(ProcessorTest, ClosedAxisParallelOutlineInFillModeIsOneRectangle) {
    // The edges run across, up, across and back down to the start at (10, 20), so the outline is a
    // true rectangle.
    const int16_t hvhv[10] = {10, 20, 30, 20, 30, 5, 10, 5, 10, 20};
    // The third edge stays on x = 30, so the last one, (30, 9) to (10, 20), is slanted. The
    // outline is closed but must remain a polyline.
    const int16_t hvvh[10] = {10, 20, 30, 20, 30, 5, 30, 9, 10, 20};
    EXPECT_EQ(IMG_CommandProcessor_DrawLine(p, 5, hvhv), 0);  // stroke mode: polyline
    EXPECT_EQ(gSlots.back(), 5);
    ASSERT_EQ(IMG_CommandProcessor_SetDrawMode(p, 0), 0);  // reaches the page too
    EXPECT_EQ(IMG_CommandProcessor_DrawLine(p, 5, hvhv), 0);
    ASSERT_EQ(gSlots.back(), 7);
    // The corners arrive sorted, smallest x and y first: (10, 5) and (30, 20), though the outline
    // started at (10, 20).
    EXPECT_FLOAT_EQ(gPoints[0].x, 10);
    EXPECT_FLOAT_EQ(gPoints[0].y, 5);
    EXPECT_FLOAT_EQ(gPoints[1].x, 30);
    EXPECT_FLOAT_EQ(gPoints[1].y, 20);
    EXPECT_FLOAT_EQ(gPoints[2].x, 1);  // inclusive
    EXPECT_EQ(IMG_CommandProcessor_DrawLine(p, 5, hvvh), 0);
    EXPECT_EQ(gSlots.back(), 5);
}

TEST_F(ProcessorTest, LineStyleDashTables) {
    const float mine[3] = {7, 8, 9};
    // Styles 2 to 5 bring their own table and count, whatever the caller passes, and the width of
    // 2 does not scale the dashes. Style 6 takes the caller's array. Styles 7 and 0 pass the
    // caller's count with no array.
    struct Case { uint32_t style; uint16_t count; std::vector<float> dashes; uint32_t passed; } cases[] = {
        {2, 0, {3, 1}, 2}, {3, 0, {1, 1}, 2}, {4, 0, {3, 1, 1, 1}, 4}, {5, 0, {3, 1, 1, 1, 1, 1}, 6},
        {6, 3, {7, 8, 9}, 3}, {7, 3, {}, 3}, {0, 2, {}, 2}};
    for (const Case& c : cases) {
        ASSERT_EQ(IMG_CommandProcessor_SetLineStyle(p, c.style, 2.0f, c.count, mine), 0);
        EXPECT_EQ(gDashes, c.dashes) << c.style;
        EXPECT_EQ(gDashCount, c.passed) << c.style;
    }
}

TEST_F(ProcessorTest, DrawImageNeverPassesMaskData) {
    IMG_ImageRecord record{};
    const uint8_t mask[4] = {};
    EXPECT_EQ(IMG_CommandProcessor_DrawImage(p, &record, mask, nullptr, mask, nullptr), 0);
    EXPECT_EQ(gSlots, std::vector<int>{14});
}

TEST_F(ProcessorTest, ShortHeapFlushesTheChainAndRetriesOnce) {
    // Take the heap until nothing is left; the filter gives one block back on Flush.
    std::vector<void*> taken;
    IMG_MemoryContext* memory = im.context()->memory;
    for (void* b; (b = IMG_Memory_Alloc(memory, 4096)) != nullptr;) taken.push_back(b);
    // The second pass uses up remainders too small for 4096 bytes, which could otherwise still
    // serve a short point list.
    for (void* b; (b = IMG_Memory_Alloc(memory, 16)) != nullptr;) taken.push_back(b);
    gHoard = taken.front();
    // The hoard now belongs to the flush slot; left in the list it would be freed twice at the
    // end.
    taken.erase(taken.begin());
    const int16_t line[4] = {0, 0, 9, 9};
    EXPECT_EQ(IMG_CommandProcessor_DrawLine(p, 2, line), 0);
    // The first allocation fails, flush (1) returns the hoard, and the retry succeeds and draws
    // (5).
    EXPECT_EQ(gSlots, (std::vector<int>{1, 5}));
    // The receiver freed its buffer; take that back too. Now nothing is left to
    // give back: the flush runs, the retry fails, -1, no draw.
    for (void* b; (b = IMG_Memory_Alloc(memory, 16)) != nullptr;) taken.push_back(b);
    gSlots.clear();
    EXPECT_EQ(IMG_CommandProcessor_DrawLine(p, 2, line), -1);
    EXPECT_EQ(gSlots, std::vector<int>{1});
    gSlots.clear();
    gFlushResult = -1;
    EXPECT_EQ(IMG_CommandProcessor_DrawLine(p, 2, line), -1);
    // A failing flush also ends in -1, with one flush and no draw.
    EXPECT_EQ(gSlots, std::vector<int>{1});
    gFlushResult = 0;
    for (void* b : taken) IMG_Memory_Free(memory, b);
}

TEST(ProcessorSlots, FilterInterfaceKeepsItsFixedSlotOrder) {
    struct Slot { size_t offset; int slot; } slots[] = {
#define SLOT(name, n) {offsetof(IMG_CommandFilter, name), n}
        SLOT(destroy, 0), SLOT(flush, 1), SLOT(showPage, 2), SLOT(endPage, 3), SLOT(setColorParameter, 4),
        SLOT(drawLine, 5), SLOT(drawScanline, 6), SLOT(drawRectangle, 7), SLOT(drawRectangleSet, 8),
        SLOT(drawEllipse, 9), SLOT(drawCircle, 10), SLOT(drawBezier, 11), SLOT(drawRoundRectangle, 12),
        SLOT(drawImageMask, 13), SLOT(drawImage, 14), SLOT(drawFont, 15), SLOT(setLogFont, 16),
        SLOT(drawCodeFont, 17), SLOT(drawDataFont, 18), SLOT(startFontRegister, 19), SLOT(endFontRegister, 20),
        SLOT(getFontRegister, 21), SLOT(initPath, 22), SLOT(movePoint, 23), SLOT(addRectanglePath, 24),
        SLOT(addLinePath, 25), SLOT(addEllipsePath, 26), SLOT(addCirclePath, 27), SLOT(addBezierPath, 28),
        SLOT(addRoundRectanglePath, 29), SLOT(closePath, 30), SLOT(drawPath, 31), SLOT(initClip, 32),
        SLOT(setRectangleClip, 33), SLOT(setClipRegion, 34), SLOT(clipPath, 35), SLOT(offsetClip, 36),
        SLOT(saveClip, 37), SLOT(restoreClip, 38), SLOT(startClip, 39), SLOT(endClip, 40),
        SLOT(setSolidColor, 41), SLOT(setHatchPattern, 42), SLOT(setMaskPattern, 43), SLOT(setRasterPattern, 44),
        SLOT(setDrawMode, 45), SLOT(setRopMode, 46), SLOT(setFillRule, 47), SLOT(setStrokeWidth, 48),
        SLOT(setCapStyle, 49), SLOT(setJoinStyle, 50), SLOT(setMiterLimit, 51), SLOT(setLineStyle, 52),
        SLOT(setGraphicMode, 53), SLOT(adjustStroke, 54), SLOT(setMatrix, 55), SLOT(startFixedTag, 56),
        SLOT(endFixedTag, 57),
#undef SLOT
    };
    // A slot added to the interface without a row here would otherwise go unchecked.
    ASSERT_EQ(std::size(slots), static_cast<size_t>(IMG_FILTER_SLOTS));
    for (const Slot& s : slots) EXPECT_EQ(s.offset, s.slot * sizeof(void*)) << s.slot;

    // The terminator fills every slot.
    Imager im;
    IMG_CommandFilter* t = IMG_CommandFilterTerminator_Create(im.context(), nullptr, 4);
    ASSERT_NE(t, nullptr);
    // The constructor was given a page count of 4, and the page being built is numbered one
    // higher.
    EXPECT_EQ(t->pageNumber, 5);
    EXPECT_EQ(t->next, nullptr);
    for (const Slot& s : slots) {
        void* fn = nullptr;
        // The slots have different function types, so the pointer is read as bytes at its offset.
        std::memcpy(&fn, reinterpret_cast<const char*>(t) + s.offset, sizeof fn);
        EXPECT_NE(fn, nullptr) << s.slot;
    }
    EXPECT_EQ(t->destroy(t), 0);
}

}  // namespace
