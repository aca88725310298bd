// The clip manager: the five clip modes, save and restore, offsets, the
// rectangle query and page limits, read back from the clip's own span lists.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/pagemanager/tests/clip_fixture.h"

namespace {

using cliptest::ClipFixture;
using cliptest::Span;
using Spans = std::vector<Span>;

using ClipManager = ClipFixture;

// The one-row cases share this row inside the page, so their spans can be lost or cut by column
// alone. Rows -1 and kHeight appear in one case on purpose, to be dropped.
constexpr int kRow = 5;

// No clip is set here, so the test reads the state the fixture leaves behind. The span runs far
// past both page edges, and getting back one run from 0 to kWidth - 1 shows that the rectangle
// clip cut it.
TEST_F(ClipManager, StartPageClipsToTheWholePage) {
    EXPECT_EQ(cm->current.kind, PM_CLIP_RECT);
    const PM_Span span{kRow, -1000.0, 1000.0};
    EXPECT_EQ(PM_ClipManager_FillSpanOuter(cm, &span), 0);
    EXPECT_EQ(rec.ops, std::vector<std::string>{"FillRun"});
    EXPECT_EQ(rec.Painted(), cliptest::Pixels({{kRow, 0, kWidth - 1}}));
}

// One row, the current clip given as spans, spans drawn in the mode: the
// clip afterwards.
TEST_F(ClipManager, ModesCombineTheDrawnSpansWithTheCurrentClip) {
    struct Case {
        const char* name;
        // Kept as a plain integer so that the table can pass 17, a value outside the five modes.
        int32_t mode;
        Spans current;  // on kRow; empty: an empty clip
        Spans drawn;
        Spans expected;
    };
    // Spans have inclusive ends, so taking 0..10 from 0..100 leaves 11..100. The expected lists
    // are also in merged form: 0..10 and 11..20 touch and must come back as 0..20. Drawing 0..100
    // twice under xor must give an empty clip, because the drawn spans are first joined into one
    // region; toggling the clip once per span would bring 0..100 back.
    const Case cases[] = {
        {"subtract left", PM_CLIP_DIFFERENCE, {{kRow, 0, 100}}, {{kRow, 0, 10}}, {{kRow, 11, 100}}},
        {"subtract right", PM_CLIP_DIFFERENCE, {{kRow, 0, 100}}, {{kRow, 90, 100}}, {{kRow, 0, 89}}},
        {"subtract middle", PM_CLIP_DIFFERENCE, {{kRow, 0, 100}}, {{kRow, 40, 60}}, {{kRow, 0, 39}, {kRow, 61, 100}}},
        {"subtract all", PM_CLIP_DIFFERENCE, {{kRow, 0, 100}}, {{kRow, 0, 100}}, {}},
        {"subtract across spans", PM_CLIP_DIFFERENCE, {{kRow, 0, 10}, {kRow, 20, 30}, {kRow, 40, 50}},
         {{kRow, 5, 45}}, {{kRow, 0, 4}, {kRow, 46, 50}}},
        {"xor", PM_CLIP_XOR, {{kRow, 0, 100}}, {{kRow, 50, 150}}, {{kRow, 0, 49}, {kRow, 101, 150}}},
        {"xor drawn twice counts once", PM_CLIP_XOR, {{kRow, 0, 100}}, {{kRow, 0, 100}, {kRow, 0, 100}}, {}},
        {"xor fills gaps", PM_CLIP_XOR, {{kRow, 10, 20}, {kRow, 30, 40}}, {{kRow, 0, 50}},
         {{kRow, 0, 9}, {kRow, 21, 29}, {kRow, 41, 50}}},
        {"xor with empty clip", PM_CLIP_XOR, {}, {{kRow, 3, 7}}, {{kRow, 3, 7}}},
        {"union touching", PM_CLIP_UNION, {}, {{kRow, 0, 10}, {kRow, 11, 20}}, {{kRow, 0, 20}}},
        {"union bridging", PM_CLIP_UNION, {{kRow, 0, 10}, {kRow, 30, 40}}, {{kRow, 5, 35}}, {{kRow, 0, 40}}},
        {"union apart", PM_CLIP_UNION, {{kRow, 0, 10}}, {{kRow, 20, 30}}, {{kRow, 0, 10}, {kRow, 20, 30}}},
        {"intersect", PM_CLIP_INTERSECT, {{kRow, 0, 100}}, {{kRow, 50, 150}}, {{kRow, 50, 100}}},
        {"intersect two spans", PM_CLIP_INTERSECT, {{kRow, 0, 10}, {kRow, 20, 30}}, {{kRow, 5, 25}},
         {{kRow, 5, 10}, {kRow, 20, 25}}},
        {"intersect empty", PM_CLIP_INTERSECT, {}, {{kRow, 0, 100}}, {}},
        {"replace outside old clip", PM_CLIP_REPLACE, {{kRow, 10, 20}}, {{kRow, 50, 150}}, {{kRow, 50, 150}}},
        {"cut to the page", PM_CLIP_REPLACE, {}, {{kRow, -10, 5}, {kRow, 195, 300}, {-1, 0, 9}, {kHeight, 0, 9}},
         {{kRow, 0, 5}, {kRow, 195, kWidth - 1}}},
        {"unknown mode intersects", 17, {{kRow, 0, 100}}, {{kRow, 50, 150}}, {{kRow, 50, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetClip(c.current);
        ASSERT_EQ(PM_ClipManager_StartClip(cm, c.mode), 0);
        for (const Span& s : c.drawn) {
            // The outer call keeps the column its right end falls in, so whole numbers survive the
            // round trip: 0.0 to 10.0 gives 0..10. FillSpan follows the pixel-centre rule and
            // would stop at column 9.
            const PM_Span span{s.row, double(s.x0), double(s.x1)};
            ASSERT_EQ(PM_ClipManager_FillSpanOuter(cm, &span), 0);
        }
        ASSERT_EQ(PM_ClipManager_EndClip(cm), 0);
        EXPECT_EQ(Clip(), c.expected);
        // EndClip has to return the manager to drawing and leave the build region empty, or the
        // next case would start with spans from this one.
        EXPECT_EQ(cm->state, 0);
        EXPECT_EQ(cm->build.kind, PM_CLIP_EMPTY);
        EXPECT_TRUE(rec.ops.empty()) << "a clip build draws nothing";
    }
}

// Rectangles against a rectangle clip, and a rectangle clip against spans:
// the region keeps the rectangle form while it can.
TEST_F(ClipManager, RectanglesStayRectanglesWhileTheyCan) {
    SetRectClip(10, 10, 100, kHeight - 1);
    EXPECT_EQ(cm->current.kind, PM_CLIP_RECT);

    ASSERT_EQ(PM_ClipManager_StartClip(cm, PM_CLIP_INTERSECT), 0);
    // PM_Rect lists its rows before its columns, while SetRectClip takes x0, y0, x1, y1. This box
    // is rows 20..30 and columns 30..40, hence the eleven spans counted below.
    const PM_Rect inner{20, 30, 30.0, 40.0};
    ASSERT_EQ(PM_ClipManager_FillBox(cm, &inner), 0);
    ASSERT_EQ(PM_ClipManager_EndClip(cm), 0);
    EXPECT_EQ(cm->current.kind, PM_CLIP_RECT);
    EXPECT_EQ(Clip().front(), (Span{20, 30, 40}));
    EXPECT_EQ(Clip().size(), 11u);

    // Whole-page xor of a rectangle: a frame with a hole.
    ASSERT_EQ(PM_ClipManager_InitClip(cm), 0);
    ASSERT_EQ(PM_ClipManager_StartClip(cm, PM_CLIP_XOR), 0);
    ASSERT_EQ(PM_ClipManager_FillBox(cm, &inner), 0);
    ASSERT_EQ(PM_ClipManager_EndClip(cm), 0);
    // Row 25 passes through the hole at columns 30..40 and splits into two spans. Row 19 lies just
    // above the hole's first row, 20, and stays whole.
    EXPECT_EQ(ClipRow(25), (Spans{{25, 0, 29}, {25, 41, kWidth - 1}}));
    EXPECT_EQ(ClipRow(19), (Spans{{19, 0, kWidth - 1}}));

    // Subtracting a rectangle that covers the whole clip empties it.
    SetRectClip(10, 10, 20, 20);
    ASSERT_EQ(PM_ClipManager_StartClip(cm, PM_CLIP_DIFFERENCE), 0);
    const PM_Rect cover{0, 50, 0.0, 50.0};
    ASSERT_EQ(PM_ClipManager_FillBox(cm, &cover), 0);
    ASSERT_EQ(PM_ClipManager_EndClip(cm), 0);
    EXPECT_TRUE(Clip().empty());
}

TEST_F(ClipManager, SaveAndRestoreAreLimited) {
    for (int level = 1; level <= 33; ++level) ASSERT_EQ(PM_ClipManager_SaveClip(cm), 0) << level;
    testing::internal::CaptureStdout();
    // The 34th save is refused. The level stays at 33 and the 33 restores that follow still
    // succeed, so a refused save must not disturb the stack.
    EXPECT_EQ(PM_ClipManager_SaveClip(cm), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(cm->message, "Clip Save Limit, Current Level 33\n");
    EXPECT_NE(out.find("ERR:"), std::string::npos);
    EXPECT_EQ(cm->top, 33);
    for (int level = 33; level >= 1; --level) ASSERT_EQ(PM_ClipManager_RestoreClip(cm), 0) << level;
    testing::internal::CaptureStdout();
    EXPECT_EQ(PM_ClipManager_RestoreClip(cm), 1);
    // The text is not needed, but the capture must be closed: gtest allows one stdout capture at a
    // time, and a later CaptureStdout would abort.
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(cm->message, "Clip Restore Limit, Current Level 0\n");
}

// Saves a rectangle, an empty clip and a span list, then expects them back in reverse order, each
// in its own form.
TEST_F(ClipManager, RestoreGivesBackEachSavedClip) {
    const Spans spans = {{0, 0, 3}, {0, 7, 9}, {4, 100, 150}, {kHeight - 1, 0, kWidth - 1}};
    ASSERT_EQ(PM_ClipManager_SaveClip(cm), 0);  // whole page
    SetClip({});
    ASSERT_EQ(PM_ClipManager_SaveClip(cm), 0);  // empty
    SetClip(spans);
    ASSERT_EQ(PM_ClipManager_SaveClip(cm), 0);
    // The third save sits at index 3, so slots are counted from 1 here, matching the levels in the
    // limit messages.
    EXPECT_EQ(cm->saveStack[3]->countLow, spans.size());
    // Overwrites the current clip, so the first restore has to bring the spans back rather than
    // find them still in place.
    SetRectClip(5, 6, 7, 8);

    ASSERT_EQ(PM_ClipManager_RestoreClip(cm), 0);
    EXPECT_EQ(Clip(), spans);
    ASSERT_EQ(PM_ClipManager_RestoreClip(cm), 0);
    EXPECT_TRUE(Clip().empty());
    ASSERT_EQ(PM_ClipManager_RestoreClip(cm), 0);
    EXPECT_EQ(cm->current.kind, PM_CLIP_RECT);
    EXPECT_EQ(Clip().size(), size_t(kHeight));

    // Refused while a clip is built.
    ASSERT_EQ(PM_ClipManager_StartClip(cm, PM_CLIP_UNION), 0);
    testing::internal::CaptureStdout();
    // The stack is empty again by now, so the save is refused for the open build and not for lack
    // of room. EndClip below still succeeds, which shows that the refusals leave the build usable.
    EXPECT_EQ(PM_ClipManager_SaveClip(cm), 1);
    EXPECT_EQ(PM_ClipManager_RestoreClip(cm), 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(PM_ClipManager_EndClip(cm), 0);
}

TEST_F(ClipManager, OffsetMovesAndCutsTheClip) {
    struct Case {
        const char* name;
        bool spans;   // the clip held as span lists rather than one rectangle
        int dx, dy;
        Spans expected;
    };
    // Clip (10, 10)..(100, 12), as a rectangle or as spans.
    auto rows = [](int y0, int y1, int x0, int x1) {
        // Gives the same columns on each row from y0 to y1, both included. Rows come before
        // columns in the arguments.
        Spans out;
        for (int y = y0; y <= y1; ++y) out.push_back({y, x0, x1});
        return out;
    };
    // The expected spans are the moved clip cut to the page. Moving 10..100 left by 20 gives
    // -10..80, cut to 0..80, and moving rows 10..12 up by 11 gives -1..1, cut to 0..1. A shift
    // right by kWidth - 10 puts the left edge on column kWidth, one past the last, and the clip
    // becomes empty.
    const Case cases[] = {
        {"rect left", false, -20, 0, rows(10, 12, 0, 80)},
        {"rect down off page", false, 0, kHeight, {}},
        {"rect up", false, 0, -11, rows(0, 1, 10, 100)},
        {"rect right", false, 150, 0, rows(10, 12, 160, kWidth - 1)},
        {"rect right off page", false, kWidth - 10, 0, {}},
        {"spans left", true, -20, 0, rows(10, 12, 0, 80)},
        {"spans down and right", true, 120, 3, rows(13, 15, 130, kWidth - 1)},
        {"spans up off page", true, 0, -13, {}},
        {"spans by page height", true, 0, kHeight, {}},
        {"spans right off page", true, kWidth, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.spans) SetClip(rows(10, 12, 10, 100));
        else SetRectClip(10, 10, 100, 12);
        ASSERT_EQ(PM_ClipManager_OffsetClip(cm, c.dx, c.dy), 0);
        EXPECT_EQ(Clip(), c.expected);
    }
    // Span lists: spans pushed past the right edge are cut, later ones dropped.
    SetClip({{kRow, 0, 10}, {kRow, 150, 160}, {kRow, 180, 190}});
    // The spans move to 45..55, 195..205 and 225..235: the first is kept, the second is cut at the
    // page edge and the third is gone.
    ASSERT_EQ(PM_ClipManager_OffsetClip(cm, 45, 0), 0);
    EXPECT_EQ(Clip(), (Spans{{kRow, 45, 55}, {kRow, 195, kWidth - 1}}));
    SetClip({{kRow, 0, 10}, {kRow, 30, 40}});
    // The first span moves to -35..-25 and is dropped. The second moves to -5..5 and keeps 0..5.
    ASSERT_EQ(PM_ClipManager_OffsetClip(cm, -35, 0), 0);
    EXPECT_EQ(Clip(), (Spans{{kRow, 0, 5}}));
}

TEST_F(ClipManager, ClipRectangleClassifiesAgainstTheClip) {
    struct Case {
        const char* name;
        Spans clip;  // empty: rectangle clip (20, 10)..(60, 30)
        PM_ClipRect rect;
        int32_t result;
        // Compared for result 1 alone, where the call narrows the rectangle in place. The other
        // rows just repeat the input.
        PM_ClipRect after;
        Spans runs;
    };
    // Result 0 means nothing is visible, 1 that the visible part is a single rectangle, and 2 that
    // it comes as a list of runs. Spans can still give 1: row 5 holds 0..50, but cut to the asked
    // columns 5..9 it matches rows 3 and 4. A gap within one row is enough for 2.
    const Case cases[] = {
        {"inside rect", {}, {12, 14, 30, 40}, 1, {12, 14, 30, 40}, {}},
        {"straddles rect", {}, {0, 14, 0, 40}, 1, {10, 14, 20, 40}, {}},
        {"misses rect", {}, {40, 50, 0, 10}, 0, {40, 50, 0, 10}, {}},
        {"spans forming a rectangle", {{3, 5, 9}, {4, 5, 9}, {5, 0, 50}}, {3, 5, 5, 9}, 1, {3, 5, 5, 9}, {}},
        {"irregular spans", {{3, 5, 9}, {4, 7, 9}}, {0, 10, 0, 20}, 2, {0, 10, 0, 20}, {{3, 5, 9}, {4, 7, 9}}},
        {"two runs in a row", {{3, 0, 4}, {3, 8, 9}}, {3, 3, 0, 9}, 2, {3, 3, 0, 9}, {{3, 0, 4}, {3, 8, 9}}},
        {"spans missed", {{3, 5, 9}}, {20, 30, 0, 199}, 0, {20, 30, 0, 199}, {}},
        {"off the page", {{3, 5, 9}}, {-5, -1, 0, 9}, 0, {-5, -1, 0, 9}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.clip.empty()) SetRectClip(20, 10, 60, 30);
        else SetClip(c.clip);
        PM_ClipRect rect = c.rect;
        int32_t result = -1, count = -1;
        // Starts as a non-null dummy, so the null check below passes only if the call itself
        // clears the pointer for results 0 and 1.
        PM_Run* list = reinterpret_cast<PM_Run*>(1);
        ASSERT_EQ(PM_ClipManager_ClipRectangle(cm, &rect, &result, &list, &count), 0);
        EXPECT_EQ(result, c.result);
        if (result == 1) {
            EXPECT_EQ(rect.y0, c.after.y0);
            EXPECT_EQ(rect.y1, c.after.y1);
            EXPECT_EQ(rect.x0, c.after.x0);
            EXPECT_EQ(rect.x1, c.after.x1);
        }
        Spans runs;
        for (int k = 0; k < count; ++k) runs.push_back({list[k].row, list[k].x0, list[k].x1});
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(list == nullptr, result != 2);
        // The caller owns the run list and gives it back to the same memory. For results 0 and 1
        // this passes null.
        IMG_Memory_Free(memory, list);
    }
}

TEST_F(ClipManager, PageAndCreationLimits) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(PM_ClipManager_StartPage(cm, kWidth + 51, kHeight, 1, 0), 1);  // wider than created
    EXPECT_EQ(PM_ClipManager_StartPage(cm, kWidth, kHeight + 51, 1, 0), 1);
    EXPECT_EQ(PM_ClipManager_StartPage(cm, -1, kHeight, 1, 0), 1);
    testing::internal::GetCapturedStdout();
    // Exactly 50 over the fixture's page size is still accepted, which pins the limit between 50
    // and 51. The refused pages above must not prevent this start.
    EXPECT_EQ(PM_ClipManager_StartPage(cm, kWidth + 50, kHeight + 50, 1, 0), 0);
    EXPECT_EQ(Clip().size(), size_t(kHeight + 50));
    EXPECT_EQ(PM_ClipManager_Create(nullptr, 10, 10, 33, &generator), nullptr);
    EXPECT_EQ(PM_ClipManager_Create(memory, 10, 10, 33, nullptr), nullptr);
    EXPECT_EQ(PM_ClipManager_Create(memory, -1, 10, 33, &generator), nullptr);
    EXPECT_EQ(PM_ClipManager_Destroy(nullptr), 0);

    // Page finish empties both regions and reaches the output.
    PM_DLPage* page = reinterpret_cast<PM_DLPage*>(1);
    EXPECT_EQ(PM_ClipManager_FinishPage(cm, &page), 0);
    EXPECT_EQ(page, nullptr);
    EXPECT_TRUE(Clip().empty());
}

}  // namespace
