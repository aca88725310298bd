// Primitive clipping: every primitive kind inside, outside and across a
// rectangle clip and under a span clip, compared pixel by pixel with the
// primitive's own pixels cut by the clip; the same primitives building a clip;
// thin lines that hand no pixel over twice; images' visible runs; degenerate
// input.
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/pagemanager/tests/clip_fixture.h"

namespace {

using cliptest::ClipFixture;
using cliptest::Intersect;
using cliptest::Pixels;
using cliptest::PixelSet;
using cliptest::Span;
using Spans = std::vector<Span>;

using PrimitiveClip = ClipFixture;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Records of the primitive table; they live as long as the test binary so
// that the whole-primitive calls can be checked by address.
const PM_Rect kBox{2, 4, 10.2, 40.7};
// The ends of this record, the box and the two spans are chosen so that the cells touched and the
// pixel centres covered agree: from 10.4 to 40.6 both give columns 10..40. The expected pixels are
// therefore the same for the four.
const PM_Rect kRectangle{2, 4, 10.4, 40.6};
const PM_Span kSpan{5, 10.4, 40.6};
const PM_Span kSpanOuter{5, 10.2, 40.7};
// The same struct serves columns: the first field is then the column and the two ends are rows,
// here column 40 and rows 2..6.
const PM_Span kColumn{40, 2.4, 6.6};
const PM_Span kColumnOuter{40, 2.2, 6.7};
const PM_Trapezoid kTrapezoid{2, 5, 10.0, 30.0, -1.5, 2.25};
const PM_Line kLine{10.5, 2.5, 50.5, 22.5};
const uint8_t kMaskBits[] = {0x80};
const PM_Mask kMask{30, 3, 1, 1, 4, 4, 1, kMaskBits};
// Ten columns need two bytes, and the second row begins on a fresh byte rather than straight after
// the tenth bit.
const uint8_t kBitmapBits[] = {0xB0, 0x40, 0xFF, 0xC0};
const PM_Bitmap kBitmap{25, 7, 2, 10, 1, kBitmapBits};
const uint16_t kSetCounts[] = {2, 1};
const PM_SpanRun kSetRuns[] = {{0, 3}, {10, 12}, {5, 29}};
// The counts share out the runs in order: two for row 10 and one for row 11. Run ends are relative
// to the set's left edge at 20 and inclusive, so {5, 29} covers columns 25..49.
const PM_SpanSet kSpanSet{20, 10, 2, 30, 1, 2, 3, kSetCounts, kSetRuns};

// The line moves two columns per row. Between y = 3 and y = 4 it goes from x = 11.5 to 13.5 and
// touches columns 11..13, which is the first turn of the loop. The first and last rows are crossed
// for half their height, so they get two columns instead of three.
Spans LineRows() {
    Spans out{{2, 10, 11}};
    for (int i = 3; i <= 21; ++i) out.push_back({i, 11 + 2 * (i - 3), 13 + 2 * (i - 3)});
    out.push_back({22, 49, 50});
    return out;
}

struct Primitive {
    const char* name;
    std::function<int32_t(PM_ClipManager*)> draw;
    // Null for spans and columns, which reach the generator as runs instead of as the caller's
    // record. Their painted pixels are compared in its place.
    const void* record;  // handed over whole when a rectangle clip contains it
    const char* wholeOp;
    Spans pixels;        // what the primitive covers, by the rules
};

// The table feeds both the drawing test and the clip-building test, so a new entry must satisfy
// the clips of both: inside the page, clear of the missing rectangle, partly cut by the cutting
// one and partly under SpanClip.
std::vector<Primitive> Primitives() {
    return {
        {"box", [](PM_ClipManager* cm) { return PM_ClipManager_FillBox(cm, &kBox); }, &kBox, "FillBox",
         {{2, 10, 40}, {3, 10, 40}, {4, 10, 40}}},
        {"rectangle", [](PM_ClipManager* cm) { return PM_ClipManager_FillRectangle(cm, &kRectangle); }, &kRectangle,
         "FillRectangle", {{2, 10, 40}, {3, 10, 40}, {4, 10, 40}}},
        {"span", [](PM_ClipManager* cm) { return PM_ClipManager_FillSpan(cm, &kSpan); }, nullptr, "FillRun",
         {{5, 10, 40}}},
        {"outer span", [](PM_ClipManager* cm) { return PM_ClipManager_FillSpanOuter(cm, &kSpanOuter); }, nullptr,
         "FillRun", {{5, 10, 40}}},
        {"column", [](PM_ClipManager* cm) { return PM_ClipManager_FillColumn(cm, &kColumn); }, nullptr,
         "FillColumnRun", {{2, 40, 40}, {3, 40, 40}, {4, 40, 40}, {5, 40, 40}, {6, 40, 40}}},
        {"outer column", [](PM_ClipManager* cm) { return PM_ClipManager_FillColumnOuter(cm, &kColumnOuter); },
         nullptr, "FillColumnRun", {{2, 40, 40}, {3, 40, 40}, {4, 40, 40}, {5, 40, 40}, {6, 40, 40}}},
        // Edges 10, 8.5, 7, 5.5 and 30, 32.25, 34.5, 36.75 by the pixel-centre rule.
        {"trapezoid", [](PM_ClipManager* cm) { return PM_ClipManager_FillTrapezoid(cm, &kTrapezoid); }, &kTrapezoid,
         "FillTrapezoid", {{2, 10, 29}, {3, 9, 31}, {4, 7, 34}, {5, 6, 36}}},
        {"line", [](PM_ClipManager* cm) { return PM_ClipManager_DrawLine(cm, &kLine); }, &kLine, "DrawLine",
         LineRows()},
        {"mask 1x1 to 4x4", [](PM_ClipManager* cm) { return PM_ClipManager_DrawMask(cm, &kMask); }, &kMask,
         "DrawMask", {{3, 30, 33}, {4, 30, 33}, {5, 30, 33}, {6, 30, 33}}},
        {"bitmap", [](PM_ClipManager* cm) { return PM_ClipManager_DrawBitmap(cm, &kBitmap); }, &kBitmap,
         "DrawBitmap", {{7, 25, 25}, {7, 27, 28}, {7, 34, 34}, {8, 25, 34}}},
        {"span set", [](PM_ClipManager* cm) { return PM_ClipManager_DrawSpanSet(cm, &kSpanSet); }, &kSpanSet,
         "DrawSpanSet", {{10, 20, 23}, {10, 30, 32}, {11, 25, 49}}},
    };
}

enum class ClipCase { Contains, Misses, Cuts, Spans };

struct ClipSetup {
    const char* name;
    ClipCase kind;
};

// Two separate spans on every page row, with a gap at 61..79, so the clip cannot be reduced to one
// rectangle. The primitives of the table have pixels in 20..60, which keeps the overlap from being
// empty.
Spans SpanClip() {
    Spans out;
    for (int r = 0; r < ClipFixture::kHeight; ++r) {
        out.push_back({r, 20, 60});
        out.push_back({r, 80, 90});
    }
    return out;
}

TEST_F(PrimitiveClip, EveryKindAgainstEveryClip) {
    const ClipSetup clips[] = {{"rectangle containing", ClipCase::Contains},
                               {"rectangle missing", ClipCase::Misses},
                               {"rectangle cutting", ClipCase::Cuts},
                               {"span lists", ClipCase::Spans}};
    for (const ClipSetup& clip : clips) {
        for (const Primitive& p : Primitives()) {
            SCOPED_TRACE(std::string(clip.name) + " / " + p.name);
            PixelSet clipPixels;
            switch (clip.kind) {
                case ClipCase::Contains: ASSERT_EQ(PM_ClipManager_InitClip(cm), 0); break;
                case ClipCase::Misses: SetRectClip(150, 60, 190, 90); break;
                // The left edge at 31 cuts the wide primitives, and the mask at 30..33 loses one
                // column. The upright column at 40 lies within 31..60 and is cut by the top edge
                // alone, losing row 2.
                case ClipCase::Cuts: SetRectClip(31, 3, 60, kHeight - 1); break;  // cuts every one
                case ClipCase::Spans: SetClip(SpanClip()); break;
            }
            clipPixels = Pixels(Clip());
            // Cleared after the clip is set up, so that the operations checked below come from the
            // primitive alone.
            rec.Clear();
            ASSERT_EQ(p.draw(cm), 0);
            switch (clip.kind) {
                case ClipCase::Contains:
                    ASSERT_EQ(rec.ops, std::vector<std::string>{p.wholeOp});
                    // Comparing the address shows that the generator receives the caller's own
                    // record and not a copy or a rebuilt one.
                    if (p.record != nullptr) EXPECT_EQ(rec.lastRecord, p.record);
                    else EXPECT_EQ(rec.Painted(), Pixels(p.pixels));
                    break;
                case ClipCase::Misses:
                    EXPECT_TRUE(rec.ops.empty());
                    break;
                case ClipCase::Cuts:
                case ClipCase::Spans: {
                    // The expected result is worked out on pixel sets, independently of how the
                    // manager splits the primitive into runs. The hit count is needed as well,
                    // because a set cannot show that a pixel was painted twice.
                    const PixelSet visible = Intersect(Pixels(p.pixels), clipPixels);
                    ASSERT_FALSE(visible.empty());
                    // Guards the test data: if a primitive lay wholly inside the rectangle, this
                    // branch would no longer test a partial clip.
                    if (clip.kind == ClipCase::Cuts) { ASSERT_NE(visible, Pixels(p.pixels)) << "the clip must cut it"; }
                    EXPECT_EQ(rec.Painted(), visible);
                    EXPECT_EQ(rec.MaxHits(), 1);
                    for (const std::string& op : rec.ops)
                        EXPECT_TRUE(op == "FillRun" || op == "FillPixelRect" || op == "FillColumnRun") << op;
                    // A partly visible box or rectangle is one integer rectangle.
                    if (clip.kind == ClipCase::Cuts && (p.record == &kBox || p.record == &kRectangle)) {
                        EXPECT_EQ(rec.ops, std::vector<std::string>{"FillPixelRect"});
                    }
                    break;
                }
            }
        }
    }
}

// In a build state the same primitives become exactly their pixels.
TEST_F(PrimitiveClip, PrimitivesBuildClipsOfTheirOwnPixels) {
    // Each turn starts in replace mode, so the clip left by the previous primitive has no
    // influence.
    for (const Primitive& p : Primitives()) {
        SCOPED_TRACE(p.name);
        ASSERT_EQ(PM_ClipManager_StartClip(cm, PM_CLIP_REPLACE), 0);
        ASSERT_EQ(p.draw(cm), 0);
        ASSERT_EQ(PM_ClipManager_EndClip(cm), 0);
        EXPECT_EQ(Pixels(Clip()), Pixels(p.pixels));
        EXPECT_TRUE(rec.ops.empty());
        // Intersect with a span clip: the overlap; subtract: the rest.
        SetClip(SpanClip());
        ASSERT_EQ(PM_ClipManager_StartClip(cm, PM_CLIP_INTERSECT), 0);
        ASSERT_EQ(p.draw(cm), 0);
        ASSERT_EQ(PM_ClipManager_EndClip(cm), 0);
        EXPECT_EQ(Pixels(Clip()), Intersect(Pixels(p.pixels), Pixels(SpanClip())));
        // The intersection has just replaced the current clip, so the span clip must be set again
        // before subtracting.
        SetClip(SpanClip());
        ASSERT_EQ(PM_ClipManager_StartClip(cm, PM_CLIP_DIFFERENCE), 0);
        ASSERT_EQ(p.draw(cm), 0);
        ASSERT_EQ(PM_ClipManager_EndClip(cm), 0);
        PixelSet rest = Pixels(SpanClip());
        for (const auto& px : Pixels(p.pixels)) rest.erase(px);
        EXPECT_EQ(Pixels(Clip()), rest);
    }
}

TEST_F(PrimitiveClip, TrapezoidRowsFollowThePixelCentreRule) {
    struct Case {
        const char* name;
        PM_Trapezoid t;
        Spans rows;
    };
    // An edge v begins at column floor(v + 0.5), and a right edge ends one column before that. For
    // 10.6 to 10.9 this gives 11..10, an empty row, and one row later 9.6 to 11.9 gives 10..11.
    // The value 10.4999999999 becomes 10.5 in single precision and starts at column 11, where
    // double precision would give 10.
    const Case cases[] = {
        // Centres k + 0.5 in (left, right]: an edge on a centre excludes it on
        // the left and includes it on the right.
        {"edges on centres", {0, 1, 10.5, 20.5, 0.0, 0.0}, {{0, 11, 20}, {1, 11, 20}}},
        {"first row empty, later rows not", {3, 6, 10.6, 10.9, -1.0, 1.0}, {{4, 10, 11}, {5, 9, 12}, {6, 8, 13}}},
        {"edges crossing", {0, 3, 10.0, 14.0, 2.0, -2.0}, {{0, 10, 13}, {1, 12, 11 + 0}}},
        {"one row", {7, 7, 3.4, 3.6, 5.0, 5.0}, {{7, 3, 3}}},
        {"one row with no centre", {7, 7, 3.6, 3.9, 0.0, 0.0}, {}},
        {"edges in single precision", {0, 0, 10.4999999999, 12.5000000001, 0.0, 0.0}, {{0, 11, 12}}},
        {"left edge off the page across centres", {0, 3, -2.5, 3.5, 1.0, 0.0}, {{0, 0, 3}, {1, 0, 3}, {2, 0, 3}, {3, 1, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table may list a row whose ends have crossed, such as {1, 12, 11}. It is dropped
        // here because an empty row gives no span.
        Spans expected;
        for (const Span& s : c.rows)
            if (s.x0 <= s.x1) expected.push_back(s);
        ASSERT_EQ(PM_ClipManager_StartClip(cm, PM_CLIP_REPLACE), 0);
        ASSERT_EQ(PM_ClipManager_FillTrapezoid(cm, &c.t), 0);
        ASSERT_EQ(PM_ClipManager_EndClip(cm), 0);
        EXPECT_EQ(Clip(), expected);
        // Drawn under a span clip covering the page, the same rows arrive as runs.
        SetClip({});
        ASSERT_EQ(PM_ClipManager_StartClip(cm, PM_CLIP_REPLACE), 0);
        // Covers the page with full-width rows, so that nothing is cut and the runs must equal the
        // trapezoid's own rows.
        for (int r = 0; r < kHeight; ++r) ASSERT_EQ(PM_Region_AddSpan(cm, r, 0, kWidth - 1), 0);
        ASSERT_EQ(PM_ClipManager_EndClip(cm), 0);
        // If the full-page spans were turned back into a rectangle, the draw below could go over
        // whole and the row-by-row path would not be tested.
        ASSERT_EQ(cm->current.kind, PM_CLIP_SPANS);
        rec.Clear();
        ASSERT_EQ(PM_ClipManager_FillTrapezoid(cm, &c.t), 0);
        EXPECT_EQ(rec.Painted(), Pixels(expected));
    }
}

// A trapezoid whose left edge moves left is contained when its last row is.
TEST_F(PrimitiveClip, TrapezoidContainmentUsesTheWidestRows) {
    SetRectClip(5, 0, 40, 10);
    // Three steps of -2 take the left edge from 12 to 6, still inside the clip's first column, 5.
    // The right edge reaches 23, whose last column is 22.
    const PM_Trapezoid inward{2, 5, 12.0, 20.0, -2.0, 1.0};  // last row 6..22
    ASSERT_EQ(PM_ClipManager_FillTrapezoid(cm, &inward), 0);
    EXPECT_EQ(rec.ops, std::vector<std::string>{"FillTrapezoid"});
    rec.Clear();
    // The first row lies inside the clip, but three steps of -3 bring the last row to column 3.
    // Checking the first row alone would wrongly pass this one over whole.
    const PM_Trapezoid outward{2, 5, 12.0, 20.0, -3.0, 1.0};  // last row 3..22: across the clip
    ASSERT_EQ(PM_ClipManager_FillTrapezoid(cm, &outward), 0);
    EXPECT_EQ(rec.Painted(), Pixels({{2, 12, 19}, {3, 9, 20}, {4, 6, 21}, {5, 5, 22}}));
}

// Random trapezoids and spans around the edges of a rectangle clip, and edge
// values: a trapezoid goes over whole exactly when its first and last rows
// (the last one by product) are not empty and the widest of them lies in the
// clip; otherwise, as every span, its rows by the pixel-centre rule (edges
// advanced by sums) arrive cut by the clip.
TEST_F(PrimitiveClip, RectangleClipShortcutsKeepTheRowRules) {
    const int cx0 = 20, cy0 = 10, cx1 = 120, cy1 = 60;
    SetRectClip(cx0, cy0, cx1, cy1);
    // Gives the first column whose centre lies to the right of v, so 10.4 gives 10 and 10.5 gives
    // 11. The value is rounded to float first and widened again, so that adding 0.5 brings no
    // second single-precision rounding.
    auto column = [](double v) {
        return static_cast<int>(std::floor(static_cast<double>(static_cast<float>(v)) + 0.5));
    };
    // Cuts inclusive rows to the rectangle and drops those left without a column, so its result
    // can be compared directly with what was painted.
    auto clipped = [&](const Spans& rows) {
        Spans out;
        for (const Span& s : rows)
            if (s.row >= cy0 && s.row <= cy1 && std::max(s.x0, cx0) <= std::min(s.x1, cx1))
                out.push_back({s.row, std::max(s.x0, cx0), std::min(s.x1, cx1)});
        return out;
    };
    std::vector<PM_Trapezoid> cases = {
        {12, 15, 30.0, 40.0, -0.0, 0.0},                // slopes of -0: no edge moves left
        {12, 15, 30.0, 40.0, kNaN, 0.0},                // draws nothing
        {12, 12, 30.0, 40.0, 0.0, kNaN},                // one row draws nothing as well
        {12, 14, 1073741823.0, 1073741824.5, 0.0, 0.0},  // at the far bound
        {12, 16, 30.4, 30.6, 1.0, 1.0},                 // no pixel centre on any row
        {12, 16, 30.6, 30.9, -1.0, 1.0},                // first row empty only
        {12, 16, 30.0, 40.0, 2.0, -2.0},                // last row empty only
        {cy0, cy1, cx0 - 0.5, cx1 + 1.5, 0.0, 0.0},     // exactly the clip
        {cy0, cy1, cx0 - 0.6, cx1 + 1.5, 0.0, 0.0},     // one column wider
    };
    // The fixed seed makes a failing case come up again on the next run with the same standard
    // library.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> x(cx0 - 15.0, cx1 + 15.0), slope(-4.0, 4.0);
    std::uniform_int_distribution<int> y(cy0 - 5, cy1 + 5), height(0, 8);
    for (int k = 0; k < 1500; ++k) {
        const int y0 = y(random);
        // The right edge is never left of the left one at the start and lies less than 24 columns
        // away. Narrow shapes and steep slopes still give rows that are empty or that cross
        // further down.
        const double a = x(random), b = a + std::fabs(slope(random)) * 6;
        cases.push_back({y0, y0 + height(random), a, b, slope(random), slope(random)});
    }
    for (const PM_Trapezoid& t : cases) {
        SCOPED_TRACE(testing::Message() << t.y0 << ".." << t.y1 << " " << t.x0 << " " << t.x1 << " " << t.dx0 << " "
                                        << t.dx1);
        Spans rows;
        const bool finite = std::isfinite(t.x0) && std::isfinite(t.x1) && std::isfinite(t.dx0) && std::isfinite(t.dx1);
        double left = t.x0, right = t.x1;
        // The edges advance by repeated addition, as the row rule asks, while the containment
        // check below multiplies; the two can round differently. The 1e9 bound ends the walk
        // before a column would no longer fit an int.
        for (int r = t.y0; finite && r <= t.y1 && std::fabs(left) < 1e9; ++r, left += t.dx0, right += t.dx1)
            if (column(left) <= column(right) - 1) rows.push_back({r, column(left), column(right) - 1});
        // Columns are worked out only for ends near the page.
        const bool near = finite && std::fabs(t.x0) < 1e9 && std::fabs(t.x1) < 1e9;
        const double n = t.y1 - t.y0;
        // For ends that are far off or not finite, the defaults 0 and -1 form an empty row. That
        // makes whole false without converting a value that an int cannot hold.
        const int a0 = near ? column(t.x0) : 0, b0 = near ? column(t.x1) - 1 : -1;
        const int a1 = near ? column(t.x0 + t.dx0 * n) : 0, b1 = near ? column(t.x1 + t.dx1 * n) - 1 : -1;
        // Straight edges reach their extremes on the first or last row, so the smaller left column
        // and the larger right one bound the rows between. A single-row trapezoid does not count
        // as whole and arrives as a run.
        const bool whole = near && t.y1 > t.y0 && a0 <= b0 && a1 <= b1 && std::min(a0, a1) >= cx0 &&
                           std::max(b0, b1) <= cx1 && t.y0 >= cy0 && t.y1 <= cy1;
        rec.Clear();
        ASSERT_EQ(PM_ClipManager_FillTrapezoid(cm, &t), 0);
        if (whole) {
            EXPECT_EQ(rec.ops, std::vector<std::string>{"FillTrapezoid"});
        } else {
            for (const std::string& op : rec.ops) EXPECT_EQ(op, "FillRun");
            EXPECT_EQ(rec.Painted(), Pixels(clipped(rows)));
        }
        // Reuses the first row's ends as a plain span. The slopes play no part, so a trapezoid
        // that draws nothing because of a NaN slope still has a visible span here.
        const PM_Span span{t.y0, t.x0, t.x1};
        rec.Clear();
        ASSERT_EQ(PM_ClipManager_FillSpan(cm, &span), 0);
        const bool ends = std::fabs(t.x0) < 1e9 && std::fabs(t.x1) < 1e9;  // false for NaN too
        const int s0 = ends ? column(t.x0) : 0, s1 = ends ? column(t.x1) - 1 : -1;
        const Spans one = s0 <= s1 ? Spans{{t.y0, s0, s1}} : Spans{};
        EXPECT_EQ(rec.Painted(), Pixels(clipped(one)));
    }
}

// Vertical hairlines and lines that end on a row boundary: the row above the
// last must not get its last pixel a second time, or an XOR paint erases it.
TEST_F(PrimitiveClip, LinesHandEachPixelOverOnce) {
    struct Case {
        const char* name;
        PM_Line line;
        Spans pixels;
    };
    // For the line ending at y = 4.0, the end point belongs to row 4 and gives the single pixel
    // 14. Row 3 covers 13..14, so column 14 appears on two rows, but each of those pixels may be
    // handed over once. The line starting at y = -0.5 loses its part above row 0.
    const Case cases[] = {
        {"horizontal", {0.5, 0.5, 10.5, 0.5}, {{0, 0, 10}}},
        {"vertical", {5.5, 0.5, 5.5, 3.2}, {{0, 5, 5}, {1, 5, 5}, {2, 5, 5}, {3, 5, 5}}},
        {"vertical, two rows", {5.5, 0.5, 5.5, 1.6}, {{0, 5, 5}, {1, 5, 5}}},
        {"ends on a row boundary", {10.5, 0.5, 14.5, 4.0},
         {{0, 10, 11}, {1, 11, 12}, {2, 12, 13}, {3, 13, 14}, {4, 14, 14}}},
        {"one row boundary", {2.5, 0.5, 4.5, 1.5}, {{0, 2, 3}, {1, 3, 4}}},
        {"steep", {0.5, 0.5, 8.5, 4.5}, {{0, 0, 1}, {1, 1, 3}, {2, 3, 5}, {3, 5, 7}, {4, 7, 8}}},
        {"starts above the page", {5.5, -0.5, 5.5, 2.5}, {{0, 5, 5}, {1, 5, 5}, {2, 5, 5}}},
    };
    const ClipSetup clips[] = {{"rectangle containing", ClipCase::Contains},
                               {"rectangle cutting", ClipCase::Cuts},
                               {"span lists", ClipCase::Spans}};
    for (const Case& c : cases) {
        for (const ClipSetup& clip : clips) {
            SCOPED_TRACE(std::string(c.name) + " / " + clip.name);
            if (clip.kind == ClipCase::Contains) { ASSERT_EQ(PM_ClipManager_InitClip(cm), 0); }
            // Column 12 as the right edge cuts the line that reaches column 14. Several of the
            // others fit inside and may go over whole.
            if (clip.kind == ClipCase::Cuts) SetRectClip(0, 0, 12, kHeight - 1);
            if (clip.kind == ClipCase::Spans) SetClip({{0, 0, 50}, {1, 0, 50}, {2, 0, 50}, {3, 0, 50}, {4, 0, 50}});
            const PixelSet visible = Intersect(Pixels(c.pixels), Pixels(Clip()));
            rec.Clear();
            ASSERT_EQ(PM_ClipManager_DrawLine(cm, &c.line), 0);
            // A line handed over whole leaves its pixels to the generator, so there are no runs to
            // compare.
            if (rec.ops == std::vector<std::string>{"DrawLine"}) continue;  // whole, no lone end pixel
            EXPECT_EQ(rec.Painted(), visible);
            EXPECT_EQ(rec.MaxHits(), 1) << "a pixel handed over twice vanishes under XOR";
        }
        // Built into a clip by xor over an empty clip: nothing cancels.
        SCOPED_TRACE(c.name);
        // Over an empty clip, xor must give exactly the drawn pixels, so the result can be
        // compared with the uncut list.
        SetClip({});
        ASSERT_EQ(PM_ClipManager_StartClip(cm, PM_CLIP_XOR), 0);
        ASSERT_EQ(PM_ClipManager_DrawLine(cm, &c.line), 0);
        ASSERT_EQ(PM_ClipManager_EndClip(cm), 0);
        EXPECT_EQ(Pixels(Clip()), Pixels(c.pixels));
    }
}

TEST_F(PrimitiveClip, MasksScaleBySixteenSixteenSteps) {
    struct Case {
        const char* name;
        PM_Mask mask;
        std::vector<uint8_t> bits;
        Spans pixels;
    };
    // Each target column reads the source column found by stepping with the size ratio and
    // dropping the fraction. From 2 columns to 3 the step is 2/3, so targets 0, 1 and 2 read
    // sources 0, 0 and 1. Nine columns spill into a second byte, and a mask starting at column -2
    // keeps the part from column 0 on.
    const Case cases[] = {
        {"2x2 to 4x4", {0, 0, 2, 2, 4, 4, 1, nullptr}, {0x80, 0x40}, {{0, 0, 1}, {1, 0, 1}, {2, 2, 3}, {3, 2, 3}}},
        {"2 columns to 3", {0, 0, 1, 2, 1, 3, 1, nullptr}, {0x40}, {{0, 2, 2}}},
        {"polarity 0 paints zero bits", {0, 0, 1, 2, 1, 4, 0, nullptr}, {0x80}, {{0, 2, 3}}},
        {"same size reads one to one", {3, 1, 1, 9, 1, 9, 1, nullptr}, {0xAA, 0x80}, {{1, 3, 3}, {1, 5, 5}, {1, 7, 7}, {1, 9, 9}, {1, 11, 11}}},
        {"left of the page", {-2, 0, 1, 4, 1, 4, 1, nullptr}, {0xF0}, {{0, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table's masks carry a null data pointer, because the bits live in a vector beside
        // them. The copy is pointed at that vector, which outlives the call.
        PM_Mask mask = c.mask;
        mask.data = c.bits.data();
        ASSERT_EQ(PM_ClipManager_StartClip(cm, PM_CLIP_REPLACE), 0);
        ASSERT_EQ(PM_ClipManager_DrawMask(cm, &mask), 0);
        ASSERT_EQ(PM_ClipManager_EndClip(cm), 0);
        EXPECT_EQ(Pixels(Clip()), Pixels(c.pixels));
    }
}

TEST_F(PrimitiveClip, ImagesGetTheirVisibleRuns) {
    struct Case {
        const char* name;
        ClipCase clip;
        bool empty;  // an empty clip
        Spans runs;
    };
    // Image at (10, 2), 76 x 3: columns 10..85, rows 2..4.
    const Case cases[] = {
        {"contained", ClipCase::Contains, false, {{2, 10, 85}, {3, 10, 85}, {4, 10, 85}}},
        {"cut", ClipCase::Cuts, false, {{2, 20, 60}, {3, 20, 60}, {4, 20, 60}}},
        {"missed", ClipCase::Misses, false, {}},
        {"spans", ClipCase::Spans, false, {{2, 20, 60}, {2, 80, 85}, {3, 20, 60}, {3, 80, 85}, {4, 20, 60}, {4, 80, 85}}},
        {"empty clip", ClipCase::Spans, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        switch (c.clip) {
            case ClipCase::Contains: ASSERT_EQ(PM_ClipManager_InitClip(cm), 0); break;
            case ClipCase::Misses: SetRectClip(150, 60, 190, 90); break;
            case ClipCase::Cuts: SetRectClip(20, 0, 60, kHeight - 1); break;
            case ClipCase::Spans: SetClip(c.empty ? Spans{} : SpanClip()); break;
        }
        rec.Clear();
        PM_Image image{10, 2, 76, 3, 76, 3, 0, 0, 0, nullptr, nullptr};
        ASSERT_EQ(PM_ClipManager_BeginImage(cm, &image), 0);
        // Checked between begin and end, while the image is the last record handed over: the
        // generator must have been given this very object.
        EXPECT_EQ(rec.lastRecord, &image);
        ASSERT_EQ(PM_ClipManager_EndImage(cm), 0);
        // The closing call is made for a missed image and for an empty clip too, with no runs, so
        // an image begun at the generator is also finished there.
        EXPECT_EQ(rec.ops, (std::vector<std::string>{"BeginImage", "DrawImageRuns"}));
        EXPECT_EQ(rec.imageRuns, c.runs);
        // EndImage must drop the run list and mark the image closed; otherwise the next case could
        // not begin its own image.
        EXPECT_EQ(cm->imageOpen, 0);
        EXPECT_EQ(cm->imageRuns, nullptr);
    }
}

TEST_F(PrimitiveClip, ImageBracketsAreChecked) {
    PM_Image image{10, 2, 5, 5, 5, 5, 0, 0, 0, nullptr, nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(PM_ClipManager_EndImage(cm), 1);  // nothing open
    ASSERT_EQ(PM_ClipManager_BeginImage(cm, &image), 0);
    // The refusal must leave the first image open, as the EndImage after it still has to succeed.
    EXPECT_EQ(PM_ClipManager_BeginImage(cm, &image), 1);  // one at a time
    ASSERT_EQ(PM_ClipManager_EndImage(cm), 0);
    // Calls are counted from zero, so the current count names the very next call. The failure
    // strikes once, and the later BeginImage goes through.
    rec.failAt = rec.calls;  // the generator refuses the image
    EXPECT_EQ(PM_ClipManager_BeginImage(cm, &image), 1);
    // A refused image must not count as open, or the retry below would be turned away as a second
    // one.
    EXPECT_EQ(cm->imageOpen, 0);
    EXPECT_EQ(PM_ClipManager_BeginImage(cm, &image), 0);
    ASSERT_EQ(PM_ClipManager_EndImage(cm), 0);
    testing::internal::GetCapturedStdout();
    // Images drawn while a clip is built are ignored.
    rec.Clear();
    ASSERT_EQ(PM_ClipManager_StartClip(cm, PM_CLIP_UNION), 0);
    // Both calls report success although nothing is drawn, so a caller need not know that a clip
    // is being built.
    EXPECT_EQ(PM_ClipManager_BeginImage(cm, &image), 0);
    EXPECT_EQ(PM_ClipManager_EndImage(cm), 0);
    ASSERT_EQ(PM_ClipManager_EndClip(cm), 0);
    EXPECT_TRUE(rec.ops.empty());
}

// With no memory for the run list the image's runs are found at its end; a
// byte image fails at once.
TEST_F(PrimitiveClip, ImageRunsFallBackToTheEndWithoutMemory) {
    SetClip(SpanClip());
    std::vector<void*> hog;
    // Works down from large blocks to the smallest and takes each size until it fails. Stopping at
    // a large size would leave gaps in which a short run list could still fit.
    for (uint32_t size : {1u << 20, 1u << 16, 4096u, 256u, 16u, 0u})
        for (void* p; (p = IMG_Memory_Alloc(memory, size)) != nullptr;) hog.push_back(p);
    rec.Clear();
    PM_Image image{10, 2, 76, 3, 76, 3, 0, 0, 0, nullptr, nullptr};
    testing::internal::CaptureStdout();
    ASSERT_EQ(PM_ClipManager_BeginImage(cm, &image), 0);
    // A count of -1 records that the list could not be built, which differs from 0, an image with
    // no visible runs. BeginImage still succeeds, and EndImage finds the runs from the clip
    // itself.
    EXPECT_EQ(cm->imageRunCount, -1);
    PM_ByteImage bytes{10, 2, 76, 3, 76, 3, 0, nullptr, nullptr};
    ASSERT_EQ(PM_ClipManager_EndImage(cm), 0);
    // Comes after EndImage, so the failure is due to the missing memory and not to an image that
    // is still open.
    EXPECT_EQ(PM_ClipManager_BeginByteImage(cm, &bytes), 1);
    testing::internal::GetCapturedStdout();
    // The blocks go back to the memory they came from before the test ends.
    for (void* p : hog) IMG_Memory_Free(memory, p);
    // Three rows with two visible spans each give the six single runs. They replace the one
    // DrawImageRuns call used when a list exists.
    EXPECT_EQ(rec.ops, (std::vector<std::string>{"BeginImage", "StartImageRuns", "AddImageRun", "AddImageRun",
                                                 "AddImageRun", "AddImageRun", "AddImageRun", "AddImageRun",
                                                 "EndImageRuns"}));
    EXPECT_EQ(rec.imageRuns,
              (Spans{{2, 20, 60}, {2, 80, 85}, {3, 20, 60}, {3, 80, 85}, {4, 20, 60}, {4, 80, 85}}));
}

// NaN, infinities, reversed and empty records: no crash, and only what the
// finite parts cover is drawn.
TEST_F(PrimitiveClip, DegenerateInputDrawsNothingOrItsFinitePart) {
    // The records below point into these arrays, and the table's calls hold the records by
    // reference, so they have to stay in scope until the loops end.
    const uint8_t bits[] = {0xFF, 0xFF};
    const uint16_t counts[] = {1};
    const PM_SpanRun runs[] = {{0, 5}};
    const PM_Rect nanBox{2, 4, kNaN, 10.0};
    const PM_Rect reversedBox{2, 4, 20.0, 10.0};
    const PM_Rect rowsReversed{4, 2, 10.0, 20.0};
    const PM_Span nanSpan{5, 1.0, kNaN};
    const PM_Span infSpan{5, -kInf, kInf};
    const PM_Span hugeSpan{5, -1e300, 1e300};
    const PM_Span nanColumn{30, kNaN, 5.0};
    const PM_Span infColumn{30, -kInf, kInf};
    const PM_Trapezoid nanTrap{2, 5, 10.0, 20.0, kNaN, 0.0};
    const PM_Trapezoid infTrap{2, 3, -kInf, kInf, 0.0, 0.0};
    // On row 2 the left edge is minus infinity, cut to column 0, and the right edge 30.0 ends at
    // column 29. Row 3 has no usable left edge and draws nothing.
    const PM_Trapezoid cancelling{2, 3, -kInf, 30.0, kInf, 0.0};  // row 3: -inf + inf
    // The number of rows, 2 to the power 32, does not fit a 32-bit integer, and neither does the
    // difference of the two ends. The expected result is columns 25..29 on the page's rows.
    const PM_Trapezoid allRows{INT32_MIN, INT32_MAX, 25.0, 30.0, 0.0, 0.0};
    const PM_Line nanLine{kNaN, 1.0, 5.0, 8.0};
    const PM_Line infLine{1.0, 1.0, kInf, 8.0};
    // The ends are finite but far beyond the page, and nothing is expected. Column 1 is outside
    // both drawing clips, so it is the building pass that really checks this.
    const PM_Line farLine{1.0, -1e300, 1.0, 1e300};
    const PM_Mask shrinking{0, 0, 2, 8, 2, 4, 1, bits};
    const PM_Mask noData{0, 0, 1, 8, 1, 8, 1, nullptr};
    // A mask with no source rows succeeds with null data, while the one above, which has a size,
    // is refused for it. An empty size therefore has to be settled before the data pointer
    // matters.
    const PM_Mask emptyMask{0, 0, 0, 8, 4, 8, 1, nullptr};
    const PM_Mask negative{0, 0, -1, 8, 4, 8, 1, bits};
    const PM_Bitmap emptyBitmap{0, 0, 0, 8, 1, nullptr};
    // The eighth column would be INT32_MAX + 4, so its position cannot be worked out in 32 bits.
    // The bitmap counts as off the page, not as an error.
    const PM_Bitmap farBitmap{INT32_MAX - 3, INT32_MAX - 1, 1, 8, 1, bits};
    const PM_SpanSet wrongKind{0, 0, 1, 6, 2, 1, 1, counts, runs};
    const PM_SpanSet noRows{0, 0, 1, 6, 1, 0, 1, counts, runs};
    const uint16_t tooMany[] = {3};
    // The row asks for three runs while the set holds one, so the call must fail instead of
    // reading past the array.
    const PM_SpanSet overrun{0, 0, 1, 6, 1, 1, 1, tooMany, runs};
    struct Case {
        const char* name;
        std::function<int32_t()> draw;
        int32_t result;
        Spans pixels;  // before the clip
    };
    // Must be filled before the table is built, because the table takes a copy of it.
    Spans allRowsPixels;
    for (int r = 0; r < kHeight; ++r) allRowsPixels.push_back({r, 25, 29});
    const Case cases[] = {
        {"nan box", [&] { return PM_ClipManager_FillBox(cm, &nanBox); }, 0, {}},
        {"reversed box", [&] { return PM_ClipManager_FillBox(cm, &reversedBox); }, 0, {}},
        {"reversed rows", [&] { return PM_ClipManager_FillRectangle(cm, &rowsReversed); }, 0, {}},
        {"nan span", [&] { return PM_ClipManager_FillSpan(cm, &nanSpan); }, 0, {}},
        {"infinite span", [&] { return PM_ClipManager_FillSpanOuter(cm, &infSpan); }, 0, {{5, 0, kWidth - 1}}},
        {"huge span", [&] { return PM_ClipManager_FillSpan(cm, &hugeSpan); }, 0, {{5, 0, kWidth - 1}}},
        {"nan column", [&] { return PM_ClipManager_FillColumn(cm, &nanColumn); }, 0, {}},
        {"infinite column", [&] { return PM_ClipManager_FillColumnOuter(cm, &infColumn); }, 0,
         [] { Spans s; for (int r = 0; r < kHeight; ++r) s.push_back({r, 30, 30}); return s; }()},
        {"nan trapezoid", [&] { return PM_ClipManager_FillTrapezoid(cm, &nanTrap); }, 0, {}},
        {"infinite trapezoid", [&] { return PM_ClipManager_FillTrapezoid(cm, &infTrap); }, 0,
         {{2, 0, kWidth - 1}, {3, 0, kWidth - 1}}},
        {"edges cancelling", [&] { return PM_ClipManager_FillTrapezoid(cm, &cancelling); }, 0, {{2, 0, 29}}},
        {"every int row", [&] { return PM_ClipManager_FillTrapezoid(cm, &allRows); }, 0, allRowsPixels},
        {"nan line", [&] { return PM_ClipManager_DrawLine(cm, &nanLine); }, 0, {}},
        {"infinite line", [&] { return PM_ClipManager_DrawLine(cm, &infLine); }, 0, {}},
        {"far line", [&] { return PM_ClipManager_DrawLine(cm, &farLine); }, 0, {}},
        {"shrinking mask", [&] { return PM_ClipManager_DrawMask(cm, &shrinking); }, 1, {}},
        {"mask without data", [&] { return PM_ClipManager_DrawMask(cm, &noData); }, 1, {}},
        {"empty mask", [&] { return PM_ClipManager_DrawMask(cm, &emptyMask); }, 0, {}},
        {"negative mask", [&] { return PM_ClipManager_DrawMask(cm, &negative); }, 1, {}},
        {"empty bitmap", [&] { return PM_ClipManager_DrawBitmap(cm, &emptyBitmap); }, 0, {}},
        {"bitmap far off", [&] { return PM_ClipManager_DrawBitmap(cm, &farBitmap); }, 0, {}},
        {"span set kind 2", [&] { return PM_ClipManager_DrawSpanSet(cm, &wrongKind); }, 1, {}},
        {"span set without rows", [&] { return PM_ClipManager_DrawSpanSet(cm, &noRows); }, 0, {}},
        {"span set asking too many runs", [&] { return PM_ClipManager_DrawSpanSet(cm, &overrun); }, 1, {}},
        {"null record", [&] { return PM_ClipManager_FillBox(cm, nullptr); }, 1, {}},
    };
    const ClipSetup clips[] = {{"rectangle cutting", ClipCase::Cuts}, {"span lists", ClipCase::Spans}};
    // One capture spans all the cases, since the refused ones report on stdout. It is closed after
    // the loops.
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        for (const ClipSetup& clip : clips) {
            SCOPED_TRACE(std::string(c.name) + " / " + clip.name);
            if (clip.kind == ClipCase::Cuts) SetRectClip(20, 0, 60, kHeight - 1);
            else SetClip(SpanClip());
            const PixelSet visible = Intersect(Pixels(c.pixels), Pixels(Clip()));
            rec.Clear();
            EXPECT_EQ(c.draw(), c.result);
            EXPECT_EQ(rec.Painted(), visible);
        }
        SCOPED_TRACE(std::string(c.name) + " / building");
        // Building on an empty clip shows the full expected pixels, without a drawing clip to hide
        // some. A refused record must add nothing and still let EndClip succeed.
        SetClip({});
        ASSERT_EQ(PM_ClipManager_StartClip(cm, PM_CLIP_UNION), 0);
        EXPECT_EQ(c.draw(), c.result);
        ASSERT_EQ(PM_ClipManager_EndClip(cm), 0);
        EXPECT_EQ(Pixels(Clip()), Pixels(c.pixels));
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(PrimitiveClip, OutputFailuresAreReported) {
    SetClip(SpanClip());
    testing::internal::CaptureStdout();
    // Under the span clip the box becomes three runs, one for each of rows 2..4. The first is
    // accepted and the next one refused.
    rec.failAt = rec.calls + 1;  // the second run of the box is refused
    EXPECT_EQ(PM_ClipManager_FillBox(cm, &kBox), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ERR:render/pagemanager/PM_PrimitiveClip.cpp,"), std::string::npos) << out;
    // The recorder also notes the refused call, so two operations mean that the third row was not
    // tried after the failure.
    EXPECT_EQ(rec.ops.size(), 2u);
    // Out of range state.
    cm->state = 6;
    testing::internal::CaptureStdout();
    // A state outside the known ones must be reported as an error, not taken for drawing or for a
    // clip build.
    EXPECT_EQ(PM_ClipManager_FillSpan(cm, &kSpan), 1);
    testing::internal::GetCapturedStdout();
    // Puts the drawing state back, so that the fixture is left with a usable manager.
    cm->state = 0;
}

}  // namespace
