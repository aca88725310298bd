// Text through DrvTextOut to the recording stand-in: glyph records at their
// positions, the colour, the opaque and extra rectangles, the bitmap route
// and the emboldening.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/graphics/gd_Draw.h"
#include "driver/graphics/gd_Escape.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Text.h"
#include "driver/graphics/tests/gd_draw_fixture.h"
#include "platform/winerror.h"

namespace {

using Lines = std::vector<std::string>;
// Every DrvTextOut call in these tests passes this same mix, so differences in the recorded lines
// never come from it.
constexpr ULONG kCopyPen = 0x0D0D;

// Keeps the recorded order, which the tests rely on when they index the result. Searching
// backwards from position 0 can match only at the start of the line.
Lines Starting(const Lines& l, const std::string& prefix) {
  Lines out;
  for (const auto& s : l)
    if (s.rfind(prefix, 0) == 0) out.push_back(s);
  return out;
}

// The x of a recorded glyph line "ZB_DrawDataFont x y ...".
std::string Field(const std::string& line, int n) {
  // Field 0 is the call's name. Each pass moves to just after the next space, so n = 2 on
  // "ZB_DrawDataFont 1000 2000 ..." gives "2000". The last field has no space after it, and the
  // huge length then takes the rest of the line. n must lie within the line: past its end, find's
  // npos plus 1 wraps to 0 and counting restarts at the name.
  size_t at = 0;
  for (int i = 0; i < n; ++i) at = line.find(' ', at) + 1;
  return line.substr(at, line.find(' ', at) - at);
}

// Holds one realised font and a red brush for each test. A test must delete every string and extra
// font it makes, because TearDown expects no live text objects or paths once its own font is gone.
struct Text : gd_test::DrawTest {
  FONTOBJ* font = nullptr;
  BRUSHOBJ red{};
  void SetUp() override {
    DrawTest::SetUp();
    LOGFONTW lf{};
    // A negative height is the em size, so at 600 dpi this is 100 x 72 / 600 = 12 points.
    lf.lfHeight = -100;
    lf.lfWeight = 400;
    // Twelve bytes are the five characters and the terminator, two bytes each.
    std::memcpy(lf.lfFaceName, u"Arial", 12);
    font = tavo_sim_EngCreateFont(&lf, 0, 600);
    ASSERT_NE(font, nullptr);
    // Red sits in the high byte here: 0xFF0000 is recorded as 255 0 0.
    red.iSolidColor = 0xFF0000;
  }
  void TearDown() override {
    tavo_sim_EngDeleteFont(font);
    DrawTest::TearDown();
    EXPECT_EQ(tavo_sim_EngLiveText(), 0);
    EXPECT_EQ(tavo_sim_EngLivePaths(), 0);
  }
  // The string starts at 1000, 2000, from which the expected positions are counted. A nonzero inc
  // sets a fixed pitch, and a nonzero batch makes the glyphs come by enumeration. The caller owns
  // the result until it is handed to Draw.
  STROBJ* String(const char16_t* s, FLONG accel = SO_HORIZONTAL, ULONG inc = 0, ULONG batch = 0) {
    const ULONG n = static_cast<ULONG>(std::char_traits<char16_t>::length(s));
    return tavo_sim_EngCreateString(font, s, n, POINTL{1000, 2000}, accel, inc, batch);
  }
  // Deletes the string whether or not the drawing succeeds, so each call needs a fresh one and the
  // caller must not touch it afterwards.
  BOOL Draw(STROBJ* s, BRUSHOBJ* brush, RECTL* extra = nullptr, RECTL* opaque = nullptr, BRUSHOBJ* back = nullptr) {
    const BOOL ok = DrvTextOut(so, s, font, nullptr, extra, opaque, brush, back, nullptr, kCopyPen);
    tavo_sim_EngDeleteString(s);
    return ok;
  }
};

TEST_F(Text, EachGlyphIsAnOutlineAtItsPositionInTheTextColour) {
  ASSERT_TRUE(Draw(String(u"Ab"), &red));
  const Lines l = Calls();
  const Lines glyphs = Starting(l, "ZB_DrawDataFont");
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_EQ(Field(glyphs[0], 1), "1000");
  EXPECT_EQ(Field(glyphs[0], 2), "2000");
  EXPECT_GT(std::stoi(Field(glyphs[1], 1)), 1040) << "the second glyph one advance on";
  // The identifier follows "id=" and joins the low 16 bits of the font's iUniq, as the high half,
  // with the character as the low half. An iUniq of 0x12 and 'A' would give 0x00120041.
  EXPECT_EQ(std::stoul(Field(glyphs[0], 3).substr(3)), (font->iUniq & 0xFFFF) << 16 | u'A');
  EXPECT_EQ(Field(glyphs[0], 4), "kind=1");
  EXPECT_EQ(Field(glyphs[0], 8), "pt=12") << "100 dots at 600 dpi";
  EXPECT_NE(std::find(l.begin(), l.end(), "ZB_SetSolidColor 2 4 255 0 0"), l.end()) << "red, green, blue";
  // A brush with no solid colour draws black.
  BRUSHOBJ none{};
  none.iSolidColor = 0xFFFFFFFFu;
  ASSERT_TRUE(Draw(String(u"A"), &none));
  const Lines m = Calls();
  EXPECT_NE(std::find(m.begin(), m.end(), "ZB_SetSolidColor 2 4 0 0 0"), m.end());
}

// The fourth glyph lies three increments of 20 from the origin: 1000 + 60 = 1060, reversed 1000 -
// 60 = 940, and vertically 2000 + 60 = 2060. Looking at the last glyph also shows that the steps
// add up.
TEST_F(Text, FixedPitchPlacesGlyphsAlongTheirDirection) {
  const struct {
    FLONG accel;
    const char* x3;
    const char* y3;
  } cases[] = {
      {SO_HORIZONTAL, "1060", "2000"},
      {SO_HORIZONTAL | SO_REVERSED, "940", "2000"},
      {SO_VERTICAL, "1000", "2060"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accel);
    ASSERT_TRUE(Draw(String(u"abcd", c.accel, 20), &red));
    const Lines glyphs = Starting(Calls(), "ZB_DrawDataFont");
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_EQ(Field(glyphs[3], 1), c.x3);
    EXPECT_EQ(Field(glyphs[3], 2), c.y3);
  }
}

// Twelve characters in batches of 5 arrive as 5, 5 and 2. The identifiers contain the characters,
// so a character index that restarted with each batch would make the lines differ.
TEST_F(Text, EnumeratedBatchesGiveTheGlyphsOfOneArray) {
  ASSERT_TRUE(Draw(String(u"Hello, world"), &red));
  const Lines whole = Starting(Calls(), "ZB_DrawDataFont");
  ASSERT_TRUE(Draw(String(u"Hello, world", SO_HORIZONTAL, 0, 5), &red));
  EXPECT_EQ(Starting(Calls(), "ZB_DrawDataFont"), whole) << "characters walked alongside the batches";
  ASSERT_EQ(whole.size(), 12u);
  EXPECT_EQ(std::stoul(Field(whole[11], 3).substr(3)) & 0xFFFF, static_cast<unsigned long>(u'd'));
}

TEST_F(Text, OpaqueAndExtraRectanglesAreFills) {
  BRUSHOBJ yellow{};
  yellow.iSolidColor = 0x00FFFF;
  // Right and bottom are given before left and top on purpose; the fill must come out as 1000 1900
  // 1200 2100.
  RECTL opaque = {1200, 2100, 1000, 1900};
  // The all-zero rectangle ends the list and is not drawn itself.
  RECTL extra[] = {{1000, 2010, 1100, 2015}, {1000, 1960, 1100, 1965}, {0, 0, 0, 0}};
  ASSERT_TRUE(Draw(String(u"A"), &red, extra, &opaque, &yellow));
  const Lines l = Calls();
  const Lines rects = Starting(l, "ZB_DrawRectangle");
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0], "ZB_DrawRectangle 1000 1900 1200 2100 1") << "ordered";
  EXPECT_EQ(rects[1], "ZB_DrawRectangle 1000 2010 1100 2015 1");
  EXPECT_EQ(rects[2], "ZB_DrawRectangle 1000 1960 1100 1965 1");
  // Gives a line's position, or l.size() when it is absent. The order checked is background
  // colour, opaque fill, then text colour.
  const auto at = [&](const std::string& s) { return std::find(l.begin(), l.end(), s) - l.begin(); };
  EXPECT_LT(at("ZB_SetSolidColor 2 4 0 255 255"), at(rects[0]));
  EXPECT_LT(at(rects[0]), at("ZB_SetSolidColor 2 4 255 0 0"));
  // The first rectangle all zeros: nothing after the brush.
  RECTL empty[] = {{0, 0, 0, 0}};
  ASSERT_TRUE(Draw(String(u"A"), &red, empty));
  // The draw before this one recorded three rectangles, so the check depends on Calls() returning
  // only what was recorded since it was last called.
  EXPECT_TRUE(Starting(Calls(), "ZB_DrawRectangle").empty());
}

// The stamp the escapes draw: its own colour, unconverted, over the whole
// page; its light form a screen of that colour.
TEST_F(Text, TheStampKeepsItsColourAndTheApplicationsClipDoesNotCutIt) {
  DrvPDEV* p = reinterpret_cast<DrvPDEV*>(pdev);
  // Every kind printed black: a converted red would come out black.
  LONG type = 0;
  INT size = 0;
  DmValueSlot slot = 0;
  // Setting a value needs its type, so the type is read first and passed on; the read through
  // pdev_GetSettingLong then confirms that the device sees the 3.
  ASSERT_EQ(dm_GetValue(454, &p->settings, p->deviceSettings, reinterpret_cast<WORD*>(&type), &size, &slot), 0);
  ASSERT_EQ(dm_SetTypedValue(&p->settings, p->deviceSettings, 454, static_cast<WORD>(type), 3), 0);
  ASSERT_EQ(pdev_GetSettingLong(p, 454), 3);
  CLIPOBJ clip{};
  // The bounds contain both the glyph origin and the fill, so the test is about which clip calls
  // are sent, not about what is cut.
  clip.iDComplexity = DC_RECT;
  clip.rclBounds = {0, 0, 1500, 2500};
  BRUSHOBJ yellow{};
  yellow.iSolidColor = 0x00FFFF;
  // Draw passes no clip, so this calls DrvTextOut itself, with a new string each time.
  auto draw = [&] {
    RECTL opaque = {1000, 1900, 1200, 2100};
    STROBJ* str = String(u"A");
    const BOOL ok = DrvTextOut(so, str, font, &clip, nullptr, &opaque, &red, &yellow, nullptr, kCopyPen);
    tavo_sim_EngDeleteString(str);
    return ok;
  };
  auto has = [](const Lines& l, const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); };
  ASSERT_TRUE(draw());
  Lines l = Calls();
  EXPECT_TRUE(has(l, "ZB_SetSolidColor 2 4 0 0 0")) << "the page's text is printed black";
  EXPECT_EQ(Starting(l, "ZB_SetRectangleClip").size(), 1u);

  const DWORD on = 1, off = 0;
  auto stamp = [&](DWORD v) { return DrvEscape(so, ESC_STAMPMODE, 4, const_cast<DWORD*>(&v), 0, nullptr); };
  // A stamp on the first page only: the clip is taken away.
  p->layout.stampFirstPage = 1;
  // The mode stays on for the next three draws. The layout fields change between them without
  // another escape, so each draw must pick up their current values.
  ASSERT_EQ(stamp(on), 1u);
  ASSERT_TRUE(draw());
  l = Calls();
  EXPECT_TRUE(has(l, "ZB_SetSolidColor 2 4 255 0 0")) << "the stamp's red, as it was picked";
  EXPECT_TRUE(has(l, "ZB_SetSolidColor 2 4 0 255 255")) << "and its fills unconverted too";
  EXPECT_TRUE(Starting(l, "ZB_SetRectangleClip").empty());
  EXPECT_EQ(Starting(l, "ZB_InitClip").size(), 1u);
  // A stamp on every page is drawn with the clip switched off: nothing of
  // the clip is sent at all.
  p->layout.stampEveryPage = 1;
  ASSERT_TRUE(draw());
  l = Calls();
  EXPECT_TRUE(Starting(l, "ZB_SetRectangleClip").empty());
  EXPECT_TRUE(Starting(l, "ZB_InitClip").empty());
  // The light form: the text an 8 x 8 screen of its own colour.
  p->layout.stampArg2 = 1;
  ASSERT_TRUE(draw());
  l = Calls();
  bool screen = false;
  // One matching pattern is enough. The prefix ends in a space so that the whole colour is
  // compared, while the pattern's bits are left unchecked.
  for (const std::string& s : Starting(l, "ZB_SetMaskPattern"))
    screen |= s.rfind("ZB_SetMaskPattern 2 8x8 fg=255,0,0 ", 0) == 0;
  EXPECT_TRUE(screen);
  EXPECT_FALSE(has(l, "ZB_SetSolidColor 2 4 255 0 0"));
  ASSERT_EQ(stamp(off), 1u);
  p->layout.stampArg2 = 0;
  ASSERT_TRUE(draw());
  EXPECT_TRUE(has(Calls(), "ZB_SetSolidColor 2 4 0 0 0")) << "after the stamp the page's colours again";
}

TEST_F(Text, MissingArgumentsAndUndeliverableGlyphsFail) {
  // Called directly rather than through Draw, because one string serves all three refused calls
  // and is deleted once. They lack the brush, the font and the surface in turn.
  STROBJ* s = String(u"A");
  EXPECT_FALSE(DrvTextOut(so, s, font, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kCopyPen));
  EXPECT_FALSE(DrvTextOut(so, s, nullptr, nullptr, nullptr, nullptr, &red, nullptr, nullptr, kCopyPen));
  EXPECT_FALSE(DrvTextOut(nullptr, s, font, nullptr, nullptr, nullptr, &red, nullptr, nullptr, kCopyPen));
  tavo_sim_EngDeleteString(s);
  // A font GDI has not realised: its glyphs cannot be had.
  FONTOBJ stranger = *font;
  s = String(u"A");
  EXPECT_FALSE(DrvTextOut(so, s, &stranger, nullptr, nullptr, nullptr, &red, nullptr, nullptr, kCopyPen));
  tavo_sim_EngDeleteString(s);
  EXPECT_TRUE(Starting(Calls(), "ZB_DrawDataFont").empty());
  EXPECT_EQ(DrvGetGlyphMode(pdev, font), static_cast<ULONG>(FO_GLYPHBITS));
}

TEST_F(Text, BitmapGlyphsCarryTheGlyphImages) {
  STROBJ* s = String(u"Il");
  // The bitmap route is requested directly, since text_BitmapRoute never chooses it for Arial.
  ASSERT_EQ(text_EmitGlyphs(static_cast<DrvPDEV*>(static_cast<void*>(pdev)), s, font, true), 1);
  tavo_sim_EngDeleteString(s);
  const Lines glyphs = Starting(Calls(), "ZB_DrawDataFont");
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_EQ(Field(glyphs[0], 3), "id=0") << "bitmap glyphs are not cached by identifier";
  EXPECT_EQ(Field(glyphs[0], 4), "kind=2");
  // The capital I of a 100-dot em: a narrow bar about 72 rows high.
  const std::string size = Field(glyphs[0], 6);
  // For bitmap glyphs this field is width x height. stoi stops at the 'x', so "9x72" would give 9,
  // then 72 from the text after it.
  const int w = std::stoi(size), h = std::stoi(size.substr(size.find('x') + 1));
  EXPECT_LT(w, 20);
  EXPECT_NEAR(h, 72, 3);
}

// An IFIMETRICS with these family and face names behind it.
std::vector<BYTE> Ifi(const std::u16string& family, const std::u16string& face) {
  // The 2 added to the lengths makes room for both terminators, which the zero fill already
  // supplies. Arial with Arial needs (5 + 5 + 2) x 2 = 24 bytes after the structure.
  std::vector<BYTE> b(sizeof(IFIMETRICS) + (family.size() + face.size() + 2) * 2, 0);
  IFIMETRICS ifi{};
  ifi.dpwszFamilyName = sizeof(IFIMETRICS);
  // Offsets count bytes from the start of the structure; the face name follows the family name and
  // its terminator, 12 bytes on for "Arial".
  ifi.dpwszFaceName = static_cast<PTRDIFF>(sizeof(IFIMETRICS) + (family.size() + 1) * 2);
  ifi.cjThis = static_cast<ULONG>(b.size());
  std::memcpy(b.data(), &ifi, sizeof ifi);
  std::memcpy(&b[ifi.dpwszFamilyName], family.data(), family.size() * 2);
  std::memcpy(&b[ifi.dpwszFaceName], face.data(), face.size() * 2);
  return b;
}

// All the conditions must hold together: family and face both name the same one of the two fonts,
// bold is simulated, and the system is XP. A leading '@' on both names is accepted, and added
// italic changes nothing.
TEST(TextRoute, BitmapsOnlyForTheTwoFacesSimulatedBoldOnXp) {
  const std::u16string fangsong = u"\u4EFF\u5B8B_GB2312", kaiti = u"\u6977\u4F53_GB2312";
  const struct {
    std::u16string family, face;
    FLONG type;
    bool xp, bitmaps;
  } cases[] = {
      {fangsong, fangsong, FO_SIM_BOLD, true, true},
      {u"@" + fangsong, u"@" + fangsong, FO_SIM_BOLD, true, true},
      {kaiti, kaiti, FO_SIM_BOLD | FO_SIM_ITALIC, true, true},
      {fangsong, fangsong, 0, true, false},
      {fangsong, fangsong, FO_SIM_BOLD, false, false},
      {fangsong, kaiti, FO_SIM_BOLD, true, false},
      {u"Arial", u"Arial", FO_SIM_BOLD, true, false},
  };
  for (const auto& c : cases) {
    // The vector must outlive the call, which reads the names through a pointer into it.
    const std::vector<BYTE> ifi = Ifi(c.family, c.face);
    EXPECT_EQ(text_BitmapRoute(reinterpret_cast<const IFIMETRICS*>(ifi.data()), c.type, c.xp), c.bitmaps);
  }
  EXPECT_FALSE(text_BitmapRoute(nullptr, FO_SIM_BOLD, true)) << "no metrics: outlines";
}

TEST_F(Text, EmboldeningFollowsTheSizeAndTheSystem) {
  auto* p = static_cast<DrvPDEV*>(static_cast<void*>(pdev));
  // The resource file's string 18 is not 0: divisor 640 on later systems,
  // 360 on older ones. v = 600 x 1200 / 600 = 1200: 1200 / 640 = 1.88 and
  // 1200 / 360 = 3.33, rounded 2 and 3, plus 8.
  EXPECT_EQ(text_BoldWeight(p, 12, true), 10);
  EXPECT_EQ(text_BoldWeight(p, 12, false), 11);
  // v = 6000: (6000 - 2900) / 600 + 2900 / 640 = 9.70 and + 2900 / 360 = 13.22.
  EXPECT_EQ(text_BoldWeight(p, 60, true), 17);
  EXPECT_EQ(text_BoldWeight(p, 60, false), 21);
  // v = 50 gives 0.08 and 0.14, which both round to 0, and the 8 is then not added.
  EXPECT_EQ(text_BoldWeight(p, 0.5f, true), 0) << "too small to thicken";
  EXPECT_EQ(text_BoldWeight(p, 0.5f, false), 0);
  EXPECT_EQ(text_BoldWeight(p, 30000, false), 255) << "at most 247 + 8";
  LOGFONTW lf{};
  lf.lfHeight = -100;
  std::memcpy(lf.lfFaceName, u"Arial", 12);
  FONTOBJ* bold = tavo_sim_EngCreateFont(&lf, FO_SIM_BOLD | FO_SIM_ITALIC, 600);
  ASSERT_NE(bold, nullptr);
  STROBJ* s = tavo_sim_EngCreateString(bold, u"A", 1, POINTL{100, 100}, SO_HORIZONTAL, 0, 0);
  ASSERT_TRUE(DrvTextOut(so, s, bold, nullptr, nullptr, nullptr, &red, nullptr, nullptr, kCopyPen));
  tavo_sim_EngDeleteString(s);
  // This font is the test's own, so it has to go before TearDown counts live text objects; the
  // string made from it goes first.
  tavo_sim_EngDeleteFont(bold);
  const Lines glyphs = Starting(Calls(), "ZB_DrawDataFont");
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_EQ(Field(glyphs[0], 6), "bold=10") << "a 12-point simulated bold font on a later system";
  EXPECT_EQ(Field(glyphs[0], 7), "italic=1");
}

}  // namespace
