// Paths through the driver's entry points to the recording stand-in:
// ellipses, rectangles and general paths, their line attributes, and
// clips that are cached paths.
#include <algorithm>
#include <vector>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/graphics/gd_Draw.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/tests/gd_draw_fixture.h"
#include "platform/winerror.h"

extern "C" {
BOOL DrvStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, ULONG);
BOOL DrvFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, ULONG, FLONG);
BOOL DrvStrokeAndFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*, ULONG,
                          FLONG);
}

namespace {

using Lines = std::vector<std::string>;
// Both bytes name R2_COPYPEN (13), so foreground and background simply replace what is there.
constexpr ULONG kCopyPen = 0x0D0D;

// A closed polygon in whole pixels (28.4 in the path).
PATHOBJ* Polygon(std::vector<POINTL> px, FLONG flags = 0) {
  std::vector<POINTFIX> p;
  // Sixteen units make a pixel: 10 becomes 160.
  for (const POINTL& q : px) p.push_back(POINTFIX{q.x * 16, q.y * 16});
  // The path belongs to the caller, who gives it back with EngDeletePath.
  PATHOBJ* po = tavo_sim_EngCreatePath(flags);
  tavo_sim_EngPathAdd(po, PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, p.data(), static_cast<ULONG>(p.size()));
  return po;
}

bool Has(const Lines& l, const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); }

struct Path : gd_test::DrawTest {
  BRUSHOBJ black{};
  Path() { black.iSolidColor = 0; }
  // The base class is torn down first; after that any path still alive fails the test, so each
  // test has to delete what it created.
  void TearDown() override {
    DrawTest::TearDown();
    EXPECT_EQ(tavo_sim_EngLivePaths(), 0);
  }
};

TEST_F(Path, FillRoutes) {
  // An axis-aligned rectangle cut by a clip rectangle: the cut rectangle,
  // no clip.
  PATHOBJ* rect = Polygon({{10, 10}, {40, 10}, {40, 30}, {10, 30}});
  // The clip ends at 20 in x and y, so of (10,10)-(40,30) only (10,10)-(20,20) is left to draw.
  CLIPOBJ clip{};
  clip.iDComplexity = DC_RECT;
  clip.rclBounds = {0, 0, 20, 20};
  ASSERT_TRUE(DrvFillPath(so, rect, &clip, &black, nullptr, kCopyPen, FP_ALTERNATEMODE));
  EXPECT_EQ(Calls().back(), "ZB_DrawRectangle 10 10 20 20 1");
  // A triangle is a general path under the clip rectangle.
  PATHOBJ* tri = Polygon({{10, 10}, {40, 10}, {25, 30}});
  ASSERT_TRUE(DrvFillPath(so, tri, &clip, &black, nullptr, kCopyPen, FP_WINDINGMODE));
  Lines calls = Calls();
  EXPECT_TRUE(Has(calls, "ZB_SetRectangleClip 1 0 0 20 20"));
  EXPECT_TRUE(Has(calls, "ZB_SetFillMode 2"));
  EXPECT_EQ(calls.back(), "ZB_DrawPath");
  // 7 is neither FP_ALTERNATEMODE (1) nor FP_WINDINGMODE (2), and the fill is refused instead of
  // falling back to one of them.
  EXPECT_FALSE(DrvFillPath(so, tri, nullptr, &black, nullptr, kCopyPen, 7)) << "no such fill mode";
  // An ellipse; one without width is its bounds.
  PATHOBJ* ell = Polygon({{0, 0}, {20, 0}, {20, 10}, {0, 10}}, PO_ELLIPSE);
  ASSERT_TRUE(DrvFillPath(so, ell, nullptr, &black, nullptr, kCopyPen, FP_ALTERNATEMODE));
  EXPECT_EQ(Calls().back(), "ZB_DrawEllipseArc");
  PATHOBJ* flat = Polygon({{5, 0}, {5, 0}, {5, 10}, {5, 10}}, PO_ELLIPSE);
  ASSERT_TRUE(DrvFillPath(so, flat, nullptr, &black, nullptr, kCopyPen, FP_ALTERNATEMODE));
  EXPECT_EQ(Calls().back(), "ZB_DrawRectangle 5 0 5 10 1");
  for (PATHOBJ* p : {rect, tri, ell, flat}) EngDeletePath(p);
}

// While the escapes draw a stamp on every page, its shapes leave the clip
// alone, and in the stamp's light form a solid brush becomes a screen of
// the stamp colour (setting 301) for strokes and fills.
TEST_F(Path, TheStampLeavesTheClipAndScreensSolidBrushesInItsLightForm) {
  DrvPDEV* p = reinterpret_cast<DrvPDEV*>(pdev);
  WORD type = 0;
  INT size = 0;
  DmValueSlot slot = 0;
  // The setting's type is read first because dm_SetTypedValue takes it along with the new value.
  ASSERT_EQ(dm_GetValue(301, &p->settings, p->deviceSettings, &type, &size, &slot), 0);
  // The colour value holds red in its lowest byte, so 0x00FF00 is green and shows up below as
  // fg=0,255,0.
  ASSERT_EQ(dm_SetTypedValue(&p->settings, p->deviceSettings, 301, type, 0x00FF00), 0);  // green
  PATHOBJ* tri = Polygon({{10, 10}, {40, 10}, {25, 30}});
  CLIPOBJ clip{};
  clip.iDComplexity = DC_RECT;
  clip.rclBounds = {0, 0, 20, 20};
  // Two things put the driver into the stamp here: this layout flag and escape 20483 with a DWORD
  // of 1. Both are undone before the last fill.
  p->layout.stampEveryPage = 1;
  const DWORD on = 1, off = 0;
  ASSERT_EQ(DrvEscape(so, 20483, 4, const_cast<DWORD*>(&on), 0, nullptr), 1u);
  ASSERT_TRUE(DrvFillPath(so, tri, &clip, &black, nullptr, kCopyPen, FP_ALTERNATEMODE));
  Lines calls = Calls();
  // Matches any call with Clip in its name, so a mere reset of the clip would fail the check as
  // well as a new one.
  const auto clipCalls = std::count_if(calls.begin(), calls.end(),
                                       [](const std::string& l) { return l.find("Clip") != std::string::npos; });
  EXPECT_EQ(clipCalls, 0);
  EXPECT_TRUE(Has(calls, "ZB_SetSolidColor 2 4 0 0 0")) << "a plain stamp keeps the brush's colour";
  p->layout.stampArg2 = 1;
  ASSERT_TRUE(DrvFillPath(so, tri, &clip, &black, nullptr, kCopyPen, FP_ALTERNATEMODE));
  calls = Calls();
  bool screen = false;
  // A position of 0 from rfind means the line starts with this text; the rest of the pattern's
  // line is left open.
  for (const std::string& l : calls) screen |= l.rfind("ZB_SetMaskPattern 3 8x8 fg=0,255,0 ", 0) == 0;
  EXPECT_TRUE(screen) << "the stamp colour's screen";
  EXPECT_FALSE(Has(calls, "ZB_SetSolidColor 2 4 0 0 0"));
  ASSERT_EQ(DrvEscape(so, 20483, 4, const_cast<DWORD*>(&off), 0, nullptr), 1u);
  p->layout.stampArg2 = 0;
  p->layout.stampEveryPage = 0;
  // This is the same fill as under the stamp, but now the clip has to be sent: leaving the stamp
  // must not make the driver take the clip for one the library already has.
  ASSERT_TRUE(DrvFillPath(so, tri, &clip, &black, nullptr, kCopyPen, FP_ALTERNATEMODE));
  EXPECT_TRUE(Has(Calls(), "ZB_SetRectangleClip 1 0 0 20 20")) << "the page's clip again";
  EngDeletePath(tri);
}

// The stamp origin (escape 20484) clears the library's clip: a fill under
// the clip it had before sends that clip again.
TEST_F(Path, TheStampOriginClearsTheClipTheNextFillSendsAgain) {
  PATHOBJ* tri = Polygon({{10, 10}, {40, 10}, {25, 30}});
  CLIPOBJ clip{};
  clip.iDComplexity = DC_RECT;
  clip.rclBounds = {0, 0, 20, 20};
  // Calls hands out what was recorded since it was last read, so each use of this lambda also
  // empties the record, and a count covers just what ran since the use before.
  auto clips = [&] {
    const Lines calls = Calls();
    return std::count(calls.begin(), calls.end(), std::string("ZB_SetRectangleClip 1 0 0 20 20"));
  };
  ASSERT_TRUE(DrvFillPath(so, tri, &clip, &black, nullptr, kCopyPen, FP_ALTERNATEMODE));
  EXPECT_EQ(clips(), 1);
  ASSERT_TRUE(DrvFillPath(so, tri, &clip, &black, nullptr, kCopyPen, FP_ALTERNATEMODE));
  EXPECT_EQ(clips(), 0) << "the same clip is not sent twice";
  const LONG origin[2] = {50, 60};
  ASSERT_EQ(DrvEscape(so, 20484, 8, const_cast<LONG*>(origin), 0, nullptr), 1u);
  // Discards what the escape itself sent, so that the count below is the fill's alone.
  Calls();
  ASSERT_TRUE(DrvFillPath(so, tri, &clip, &black, nullptr, kCopyPen, FP_ALTERNATEMODE));
  EXPECT_EQ(clips(), 1);
  EngDeletePath(tri);
}

TEST_F(Path, SameComplexClipIsSentOnce) {
  PATHOBJ* outline = Polygon({{0, 0}, {50, 0}, {25, 50}});
  CLIPOBJ clip{};
  clip.iDComplexity = DC_COMPLEX;
  clip.rclBounds = {0, 0, 50, 50};
  ASSERT_TRUE(tavo_sim_EngSetClipPath(&clip, outline));
  PATHOBJ* rect = Polygon({{10, 10}, {40, 10}, {40, 30}, {10, 30}});
  ASSERT_TRUE(DrvFillPath(so, rect, &clip, &black, nullptr, kCopyPen, FP_ALTERNATEMODE));
  Lines first = Calls();
  EXPECT_EQ(std::count(first.begin(), first.end(), "ZB_ClipPath 2"), 1);
  ASSERT_TRUE(DrvFillPath(so, rect, &clip, &black, nullptr, kCopyPen, FP_ALTERNATEMODE));
  // The whole list is compared, not just its last line: colour, fill mode and clip are unchanged
  // since the first fill, so the rectangle is the only call.
  EXPECT_EQ(Calls(), (Lines{"ZB_DrawRectangle 10 10 40 30 1"})) << "no clip command the second time";
  // Another outline replaces it after a reset.
  PATHOBJ* other = Polygon({{0, 0}, {60, 0}, {30, 60}});
  ASSERT_TRUE(tavo_sim_EngSetClipPath(&clip, other));
  ASSERT_TRUE(DrvFillPath(so, rect, &clip, &black, nullptr, kCopyPen, FP_ALTERNATEMODE));
  Lines third = Calls();
  // The reset has to be the first call, ahead of the new outline, so that nothing of the old clip
  // stays in force.
  EXPECT_EQ(third.front(), "ZB_InitClip");
  EXPECT_TRUE(Has(third, "ZB_ClipPath 2"));
  tavo_sim_EngForgetClip(&clip);
  for (PATHOBJ* p : {outline, rect, other}) EngDeletePath(p);
}

TEST_F(Path, LineAttributes) {
  PATHOBJ* line = tavo_sim_EngCreatePath(0);
  const POINTFIX pts[2] = {{0, 0}, {1600, 800}};
  tavo_sim_EngPathAdd(line, PD_BEGINSUBPATH | PD_ENDSUBPATH, pts, 2);
  XFORMOBJ identity{};
  // Geometric, with the gap first: (2, 3, 4) goes as (4, 2, 3) from the
  // style state plus 4; a miter limit below 1 is 1.
  FLOAT_LONG style[3];
  // The style means gap 2, dash 3, gap 4, then dash 2, gap 3, dash 4. The library's list opens
  // with a dash, so the last entry moves to the front as (4, 2, 3), and an offset of 4 skips it to
  // begin at the gap of 2. The style state of 1 is added to that, which makes the offset 5.
  style[0].e = 2, style[1].e = 3, style[2].e = 4;
  LINEATTRS la{};
  la.fl = LA_GEOMETRIC | LA_STARTGAP;
  la.iJoin = JOIN_BEVEL;
  la.iEndCap = ENDCAP_SQUARE;
  la.elWidth.e = 2.5f;
  la.eMiterLimit = 0.5f;
  la.cstyle = 3;
  la.pstyle = style;
  la.elStyleState.e = 1;
  ASSERT_TRUE(DrvStrokePath(so, line, nullptr, &identity, &black, nullptr, &la, kCopyPen));
  Lines calls = Calls();
  for (const char* want : {"ZB_SetLineJoin 3", "ZB_SetLineCap 3", "ZB_SetMiterLimit 1", "ZB_SetLineWidth 2.5",
                           "ZB_SetLineType 6 3 offset=5 dashes=4,2,3", "ZB_MovePoint 0 0", "ZB_AddLinePath 1",
                           "ZB_SetDrawMode 1", "ZB_DrawPath"})
    EXPECT_TRUE(Has(calls, want)) << want;
  // Cosmetic alternate lines are dashes (1, 1).
  LINEATTRS cosmetic{};
  cosmetic.fl = LA_ALTERNATE;
  // A cosmetic line uses the integer member of the width union, a geometric one the float member,
  // as elWidth.e does above.
  cosmetic.elWidth.l = 1;
  ASSERT_TRUE(DrvStrokePath(so, line, nullptr, nullptr, &black, nullptr, &cosmetic, kCopyPen));
  EXPECT_TRUE(Has(Calls(), "ZB_SetLineType 6 2 offset=0 dashes=1,1"));
  // A geometric line needs its transform.
  SetLastError(0);
  EXPECT_FALSE(DrvStrokePath(so, line, nullptr, nullptr, &black, nullptr, &la, kCopyPen));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A scaling transform widens the pen through the axis, which goes back.
  XFORMOBJ scale{};
  const XFORML s2 = {2, 0, 0, 2, 0, 0};
  tavo_sim_EngSetXform(&scale, &s2);
  // Without style entries the line is solid, so the earlier dash pattern plays no part in this
  // stroke.
  la.cstyle = 0;
  ASSERT_TRUE(DrvStrokePath(so, line, nullptr, &scale, &black, nullptr, &la, kCopyPen));
  calls = Calls();
  const auto axes = std::count_if(calls.begin(), calls.end(), [](const std::string& l) {
    return l.rfind("ZB_SetAxis", 0) == 0;
  });
  // Two calls are one change and one return; with a single one the scale would stay in force for
  // whatever is drawn next.
  EXPECT_EQ(axes, 2);
  tavo_sim_EngForgetXform(&scale);
  EngDeletePath(line);
}

TEST_F(Path, StrokedRectanglesAndBadBeziers) {
  PATHOBJ* rect = Polygon({{10, 10}, {40, 10}, {40, 30}, {10, 30}});
  LINEATTRS la{};
  la.elWidth.l = 1;
  ASSERT_TRUE(DrvStrokePath(so, rect, nullptr, nullptr, &black, nullptr, &la, kCopyPen));
  Lines calls = Calls();
  EXPECT_TRUE(Has(calls, "ZB_SetDrawMode 1"));
  EXPECT_EQ(calls.back(), "ZB_DrawRectangle 10 10 40 30 1");
  FLOAT_LONG dash[2];
  dash[0].l = 3, dash[1].l = 1;
  la.cstyle = 2;
  la.pstyle = dash;
  ASSERT_TRUE(DrvStrokePath(so, rect, nullptr, nullptr, &black, nullptr, &la, kCopyPen));
  EXPECT_EQ(Calls().back(), "ZB_DrawPath") << "a styled rectangle is a general path";
  // Seven points after the start are not whole curves.
  PATHOBJ* bez = tavo_sim_EngCreatePath(PO_BEZIERS);
  // One start point and seven more: a Bezier segment takes three points, so 7 makes two segments
  // and leaves one point over.
  std::vector<POINTFIX> pts(8, POINTFIX{16, 16});
  tavo_sim_EngPathAdd(bez, PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_BEZIERS, pts.data(), 8);
  // Cleared first, so that the error code read below can only have been set by this fill.
  SetLastError(0);
  EXPECT_FALSE(DrvFillPath(so, bez, nullptr, &black, nullptr, kCopyPen, FP_ALTERNATEMODE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EngDeletePath(rect);
  EngDeletePath(bez);
}

}  // namespace
