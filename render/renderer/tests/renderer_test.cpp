// The scanline renderer over real display lists (from the page manager and
// hand-made), delivering into the real distributor with a recording sink.
#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <random>

#include "render/edgesink/colour/CST_ColorObject.h"
#include "render/renderer/RND_CopyPainters.h"
#include "render/renderer/RND_DLRasterSupport.h"
#include "render/renderer/RND_RopCodes.h"
#include "render/renderer/tests/rnd_fixture.h"

namespace {

// How many of a display list's objects are of this kind.
int32_t ObjectsOfKind(const PM_DLPage* page, int32_t rows, uint32_t kind) {
    int32_t n = 0;
    for (int32_t row = 0; row < rows; ++row)
        for (const PM_DLObject* o = page->lineTable->startList[row]; o != nullptr; o = o->next)
            if ((o->flags & PM_DLF_KIND_MASK) == kind) ++n;
    return n;
}

using rndtest::Colour;
using rndtest::DisplayList;
using rndtest::kBGRx;
using rndtest::kWhite;
using rndtest::Line;
using rndtest::Rig;

// A gray colour object whose class 1 turns every non-white gray to black
// (classes 0 and 2 keep their grays), in work memory of its own.
struct GrayColour {
    std::vector<uint8_t> area = std::vector<uint8_t>(1u << 20);
    DCM_WorkMemory* wm = nullptr;
    DCM_Controller controller{};
    std::unique_ptr<ZB_ColorBlock> block = std::make_unique<ZB_ColorBlock>();
    CST_ColorObject* cst = nullptr;
    GrayColour() {
        void* areas[1] = {area.data()};
        uint32_t sizes[1] = {static_cast<uint32_t>(area.size())};
        wm = DCM_WorkMemory_Init(areas, sizes, 1, "/nonexistent/");
        if (wm == nullptr) return;
        controller.getBuffer = [](uint32_t, uint32_t) -> const void* { return nullptr; };
        std::memset(block.get(), 0, sizeof *block);
        block->outputClass = CST_OUT_GRAY_LIGHT;
        block->classFlags[0] = CST_NO_CURVES;
        block->classFlags[1] = CST_NO_CURVES | CST_NONWHITE_TO_BLACK;
        block->classFlags[2] = CST_NO_CURVES;
        cst = CST_Create(block.get(), wm, &controller);
    }
    ~GrayColour() {
        if (cst != nullptr) CST_Destroy(cst);
        if (wm != nullptr) DCM_WorkMemory_Destroy(wm);
    }
};

std::string RunsText(const Line& line) {
    std::string s;
    for (const auto& r : line.runs) {
        char text[64];
        std::snprintf(text, sizeof text, "{%d %d-%d %08X}", r.flags, r.x0, r.x1,
                      (r.flags & ES_RUN_PIXELS) != 0 ? 0u : static_cast<uint32_t>(r.value));
        s += text;
    }
    return s;
}

TEST(Renderer, PageManagerRectangleGivesItsRunsOnEveryRow) {
    Rig rig;
    PM_PageManager* pm = PM_Create(rig.memory, &rig.holder, rig.distributor, 600, 600, 200, 100, 33);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(PM_StartPage(pm, 200, 100, 0, 0), 0);
    ASSERT_EQ(PM_BeginObject(pm, 0, 0x10203000u, nullptr, 12), 0);
    const PM_Rect rect{10, 18, 10.0, 19.0};
    ASSERT_EQ(PM_FillRectangle(pm, &rect), 0);
    ASSERT_EQ(PM_EndObject(pm), 0);
    PM_DLPage* page = nullptr;
    ASSERT_EQ(PM_FinishPage(pm, &page), 0);
    ASSERT_EQ(rig.Render(page, kBGRx), 0);
    EXPECT_EQ(PM_EndPage(pm), 0);
    PM_Destroy(pm);

    ASSERT_EQ(rig.recorder.lines.size(), 100u);
    EXPECT_EQ(rig.recorder.ended, 1);
    for (int32_t row = 0; row < 100; ++row) {
        const Line& line = rig.recorder.lines[static_cast<size_t>(row)];
        if (row >= 10 && row <= 18) {
            EXPECT_EQ(RunsText(line), "{3 0-9 00FFFFFF}{0 10-18 0C302010}{3 19-199 00FFFFFF}") << "row " << row;
        } else {
            EXPECT_EQ(RunsText(line), "{3 0-199 00FFFFFF}") << "row " << row;
        }
        EXPECT_EQ(line.kind, ES_LINE_SOLID);
    }
    EXPECT_TRUE(rig.Saw("RND : type 0, w 200, h 100, colorspace 2, bytes 4, order 1 \n"));
}

// Trapezoids whose edges do not move are stored as rectangles: every row
// must paint what the trapezoid object of the same input paints. Ends on and
// beside half pixels, slopes too small for 16.16, spans off the page's left
// and right edges; each case in a band of its own rows. (Rows past the page
// bottom are cut by the clip manager before the generator sees them.)
TEST(Renderer, StraightTrapezoidPaintsAsTheTrapezoidObject) {
    constexpr int32_t kCases = 60, kBand = 16, kWidth = 48, kHeight = kCases * kBand;
    std::mt19937 random(7);
    const double fractions[] = {0.0, 0.25, 0.5 - 1.0 / 65536, 0.5, 0.5 + 1.0 / 65536, 0.75, 0.999};
    const double slopes[] = {0.0, 1e-6, -1e-6, 1.0 / 131072, -1.0 / 131072};
    std::uniform_int_distribution<int32_t> col(-6, kWidth + 2), width(-2, 14), start(0, kBand - 5), rows(5, 14),
        pick(0, 6), slope(0, 4);
    std::vector<PM_Trapezoid> cases;
    for (int32_t i = 0; i < kCases; ++i) {
        PM_Trapezoid t{};
        t.y0 = i * kBand + start(random);
        t.y1 = std::min(t.y0 + rows(random) - 1, i * kBand + kBand - 1);
        t.x0 = col(random) + fractions[pick(random)];
        t.x1 = t.x0 + width(random) + fractions[pick(random)];
        t.dx0 = slopes[slope(random)];
        t.dx1 = slopes[slope(random)];
        cases.push_back(t);
    }

    Rig made(kWidth, kHeight);
    PM_PageManager* pm = PM_Create(made.memory, &made.holder, made.distributor, 600, 600, kWidth, kHeight, 33);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(PM_StartPage(pm, kWidth, kHeight, 0, 0), 0);
    for (const PM_Trapezoid& t : cases) {
        ASSERT_EQ(PM_BeginObject(pm, 0, 0x10203000u, nullptr, 12), 0);
        ASSERT_EQ(PM_FillTrapezoid(pm, &t), 0);
        ASSERT_EQ(PM_EndObject(pm), 0);
    }
    PM_DLPage* page = nullptr;
    ASSERT_EQ(PM_FinishPage(pm, &page), 0);
    EXPECT_GT(ObjectsOfKind(page, kHeight, PM_DLK_RECT), kCases / 3);
    ASSERT_EQ(made.Render(page, kBGRx), 0);
    EXPECT_EQ(PM_EndPage(pm), 0);
    PM_Destroy(pm);

    // The trapezoid objects as they were always written: single-precision 16.16.
    auto fixed = [](double v) { return static_cast<int32_t>(static_cast<float>(v) * 65536.0f); };
    Rig hand(kWidth, kHeight);
    DisplayList dl(kWidth, kHeight);
    for (const PM_Trapezoid& t : cases) {
        const int32_t d[4] = {fixed(t.x0), fixed(t.x1), fixed(t.dx0), fixed(t.dx1)};
        dl.Begin();
        dl.Add(t.y0, PM_DLK_TRAP_ROUND, 0, Colour(0x10, 0x20, 0x30), false, d, sizeof d,
               static_cast<uint16_t>(t.y1 - t.y0 + 1));
    }
    ASSERT_EQ(hand.Render(&dl.page, kBGRx), 0);

    ASSERT_EQ(made.recorder.lines.size(), static_cast<size_t>(kHeight));
    ASSERT_EQ(hand.recorder.lines.size(), static_cast<size_t>(kHeight));
    for (int32_t row = 0; row < kHeight; ++row) {
        const PM_Trapezoid& t = cases[static_cast<size_t>(row / kBand)];
        EXPECT_EQ(RunsText(made.recorder.lines[static_cast<size_t>(row)]),
                  RunsText(hand.recorder.lines[static_cast<size_t>(row)]))
            << "row " << row << " x " << t.x0 << ".." << t.x1;
    }
}

// Two overlapping copy rectangles, a pattern-free raster row and an edge row
// must agree: the newer object wins on the overlap.
TEST(Renderer, NewerObjectWinsOnEdgeAndRasterRows) {
    for (const uint8_t rasterFlag : {uint8_t{0}, uint8_t{0x20}}) {
        Rig rig;
        DisplayList dl(40, 4);
        dl.Begin();
        dl.Rect(0, 3, 5, 20, Colour(1, 2, 3), 0);
        dl.Begin();
        dl.Rect(1, 3, 15, 30, Colour(7, 8, 9), 1);
        for (auto& f : dl.flags) f = rasterFlag;
        ASSERT_EQ(rig.Render(&dl.page, kBGRx), 0);
        ASSERT_EQ(rig.recorder.lines.size(), 4u);
        for (int32_t row = 0; row < 4; ++row) {
            const Line& line = rig.recorder.lines[static_cast<size_t>(row)];
            ASSERT_TRUE(line.runsCoverLine) << "row " << row;
            for (int32_t x = 0; x < 40; ++x) {
                const bool older = row <= 2 && x >= 5 && x <= 20;
                const bool newer = row >= 1 && x >= 15 && x <= 30;
                // Raster rows clear the ROP byte of painted pixels; runs keep it.
                const uint32_t pixelMask = rasterFlag != 0 ? 0x00FFFFFF : 0xFFFFFFFF;
                const uint32_t value = newer ? Colour(7, 8, 9) & pixelMask
                                       : older ? Colour(1, 2, 3) & pixelMask
                                               : kWhite;
                const int32_t tag = newer ? 1 : older ? 0 : 3;
                EXPECT_EQ(line.value[static_cast<size_t>(x)], value) << "row " << row << " x " << x;
                EXPECT_EQ(line.tag[static_cast<size_t>(x)], tag) << "row " << row << " x " << x;
            }
            EXPECT_EQ(line.kind, rasterFlag != 0 ? ES_LINE_RASTER : ES_LINE_SOLID);
        }
    }
}

// Raster rows alternate with edge rows: painting order survives each switch
// of the active list's order, and equal orders put the new object first.
TEST(Renderer, AlternatingRowKindsKeepPaintingOrder) {
    Rig rig;
    DisplayList dl(24, 8);
    dl.Begin();
    dl.Rect(0, 8, 0, 11, Colour(1, 1, 1), 0);
    dl.Begin();
    dl.Rect(0, 8, 6, 17, Colour(2, 2, 2), 1);
    dl.Begin();
    dl.Rect(2, 6, 10, 23, Colour(3, 3, 3), 2);
    for (size_t row = 0; row < 8; row += 2) dl.flags[row] = 0x20;
    ASSERT_EQ(rig.Render(&dl.page, kBGRx), 0);
    ASSERT_EQ(rig.recorder.lines.size(), 8u);
    for (int32_t row = 0; row < 8; ++row) {
        const Line& line = rig.recorder.lines[static_cast<size_t>(row)];
        std::string tags;
        for (int32_t t : line.tag) tags += static_cast<char>('0' + t);
        EXPECT_EQ(tags, row < 2 ? "000000111111111111333333" : "000000111122222222222222") << "row " << row;
    }
}

// Objects entering on many rows in random painting order, some rows raster
// rows, some objects sloped trapezoids, long runs of rows where nothing
// enters or ends, active lists that grow past a thousand objects and shrink
// again: on every pixel the newest object over it wins, as a plain per-pixel
// reference says.
TEST(Renderer, ObjectsKeepPaintingOrderAgainstAReference) {
    struct Case {
        int32_t objects, maxRows, rasterEvery, lastStart, slopedEvery;
    };
    constexpr int32_t kWidth = 40, kHeight = 48;
    // Rectangles alone make rows that repeat the row above until one of
    // them ends or another enters, up to the last row.
    for (const Case c : {Case{120, 12, 5, kHeight - 1, 4}, Case{10, 40, 0, kHeight - 1, 4},
                         Case{6, 48, 17, kHeight - 1, 4}, Case{2500, 24, 0, 15, 4}, Case{2500, 24, 20, 15, 4},
                         Case{12, 30, 0, kHeight - 1, 0}, Case{12, 30, 13, kHeight - 1, 0},
                         Case{40, 6, 0, kHeight - 1, 0}}) {
        std::mt19937 random(static_cast<uint32_t>(c.objects));
        std::vector<int32_t> orders(static_cast<size_t>(c.objects));
        for (int32_t k = 0; k < c.objects; ++k) orders[static_cast<size_t>(k)] = k + 1;
        std::shuffle(orders.begin(), orders.end(), random);
        std::uniform_int_distribution<int32_t> row(0, c.lastStart), rows(1, c.maxRows), col(0, kWidth - 1),
            width(0, 9);
        std::vector<int32_t> best(static_cast<size_t>(kWidth * kHeight), 0), winner(best.size(), 0);
        Rig rig(kWidth, kHeight);
        DisplayList dl(kWidth, kHeight);
        for (int32_t k = 1; k <= c.objects; ++k) {
            const int32_t order = orders[static_cast<size_t>(k - 1)];
            const int32_t y = row(random), n = std::min(rows(random), kHeight - y);
            const int32_t x0 = col(random), x1 = std::min(x0 + width(random), kWidth - 1);
            // k in bytes 0 and 2 (low) and 1 (high): any byte order reads back.
            const uint32_t colour =
                Colour(static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k));
            dl.order = static_cast<uint32_t>(order) << 8;
            const bool sloped = c.slopedEvery != 0 && k % c.slopedEvery == 0;
            const int32_t slope = (k % 8 == 0 ? 1 : -1) * 0x8000;  // half a column a row
            if (sloped) {
                const int32_t d[4] = {x0 << 16, (x1 + 1) << 16, slope, slope};
                dl.Add(y, PM_DLK_TRAP_ROUND, 0, colour, false, d, sizeof d, static_cast<uint16_t>(n));
            } else {
                dl.Rect(y, n, x0, x1, colour);
            }
            for (int32_t r = y; r < y + n; ++r) {
                int32_t l = x0, h = x1;
                if (sloped) {
                    const int32_t shift = slope * (r - y);
                    l = static_cast<int32_t>(static_cast<float>(((x0 << 16) + shift) / 65536.0) + 0.5);
                    h = static_cast<int32_t>(static_cast<float>((((x1 + 1) << 16) + shift) / 65536.0) + 0.5) - 1;
                }
                for (int32_t x = std::max(l, 0); x <= std::min(h, kWidth - 1); ++x) {
                    const auto at = static_cast<size_t>(r * kWidth + x);
                    if (order > best[at]) {
                        best[at] = order;
                        winner[at] = k;
                    }
                }
            }
        }
        if (c.rasterEvery != 0)
            for (int32_t r = 0; r < kHeight; r += c.rasterEvery) dl.flags[static_cast<size_t>(r)] = 0x20;
        ASSERT_EQ(rig.Render(&dl.page, kBGRx), 0);
        ASSERT_EQ(rig.recorder.lines.size(), static_cast<size_t>(kHeight));
        for (int32_t r = 0; r < kHeight; ++r) {
            std::string seen, expected;
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint32_t v = rig.recorder.lines[static_cast<size_t>(r)].value[static_cast<size_t>(x)];
                const int32_t k = winner[static_cast<size_t>(r * kWidth + x)];
                seen += std::to_string((v & 0xFF) | (v & 0xFF00)) + " ";
                expected += std::to_string(k == 0 ? 0xFFFF : k) + " ";
            }
            EXPECT_EQ(seen, expected) << c.objects << " objects, row " << r;
        }
    }
}

// A width that is not a multiple of 16: every pixel of the last partial tag
// word keeps its own tag on a raster row.
TEST(Renderer, LastPartialTagWordKeepsEachTag) {
    for (const int32_t width : {37, 33, 16, 17, 47}) {
        Rig rig;
        DisplayList dl(width, 1);
        dl.Begin();
        dl.Rect(0, 1, width - 4, width - 4, Colour(5, 5, 5), 0);
        dl.Begin();
        dl.Rect(0, 1, width - 3, width - 3, Colour(6, 6, 6), 1);
        dl.Begin();
        dl.Rect(0, 1, width - 2, width - 2, Colour(7, 7, 7), 2);
        dl.flags[0] = 0x20;
        ASSERT_EQ(rig.Render(&dl.page, kBGRx), 0);
        const Line& line = rig.recorder.lines.at(0);
        ASSERT_TRUE(line.runsCoverLine);
        std::string tags;
        for (int32_t t : line.tag) tags += static_cast<char>('0' + t);
        EXPECT_EQ(tags, std::string(static_cast<size_t>(width - 4), '3') + "0123") << "width " << width;
        EXPECT_EQ(line.value[static_cast<size_t>(width - 2)], Colour(7, 7, 7) & 0x00FFFFFF);
    }
}

// Raster rows of tagged pages, the copy rows and the ROP rows, against a
// per-pixel model of the painters: random solid fills (copy and ROP2 codes,
// few colours, all tags) and mask patterns over rows that start blank, some rows with more
// separate fills than a row keeps apart; the words and tags as painted, and
// the gray the colour object makes of them (class 1 turns non-white black).
TEST(Renderer, TaggedRasterRowsMatchAPerPixelModel) {
    struct Case {
        int32_t objects, maxSpan;
        uint8_t rowFlags;
        bool gray;
    };
    constexpr int32_t kWidth = 600, kHeight = 6;
    GrayColour gray;
    ASSERT_NE(gray.cst, nullptr);
    CST_ColorObject* const cst = gray.cst;
    const uint32_t palette[] = {0x00FFFFFF, 0x00808080, 0x00000000, 0x00123456, 0x00F0F0F0};
    const uint8_t rops[] = {12, 12, 6, 8, 14, 7, 0, 15, 3};
    // Rows of 400 and 1,500 narrow fills have more stretches than a row keeps
    // apart; rows of 4 fills keep long blank stretches.
    for (const Case c : {Case{40, 200, 0x30, false}, Case{40, 200, 0x30, true}, Case{30, 300, 0x20, true},
                         Case{400, 2, 0x30, false}, Case{400, 2, 0x20, true}, Case{1500, 0, 0x30, true},
                         Case{1500, 1, 0x20, false}, Case{4, 30, 0x20, true}, Case{4, 30, 0x30, true}}) {
        SCOPED_TRACE(testing::Message() << c.objects << " objects, rows " << int{c.rowFlags}
                                        << (c.gray ? ", gray" : ""));
        std::mt19937 random(static_cast<uint32_t>(c.objects * 7 + c.rowFlags + c.gray));
        std::uniform_int_distribution<int32_t> row(0, kHeight - 1), col(0, kWidth - 1), span(0, c.maxSpan);
        std::uniform_int_distribution<size_t> pick(0, 1000);
        Rig rig(640, 480, 8u << 20, cst);
        ASSERT_EQ(RND_DLRenderer_StartJob(rig.renderer), 0);
        DisplayList dl(kWidth, kHeight);
        dl.page.hasRasterObjects = 1;
        std::vector<uint32_t> word(static_cast<size_t>(kWidth * kHeight), kWhite);
        std::vector<int32_t> tag(word.size(), 3);
        std::deque<PM_DLPatternRecord> patterns;
        std::deque<std::vector<uint8_t>> tiles;
        for (int32_t k = 0; k < c.objects; ++k) {
            const int32_t y = row(random), n = std::min(1 + row(random), kHeight - y);
            const int32_t x0 = col(random), x1 = std::min(x0 + span(random), kWidth - 1);
            const uint32_t pen = palette[pick(random) % std::size(palette)];
            const uint8_t rop = rops[pick(random) % std::size(rops)];
            const uint32_t t = static_cast<uint32_t>(pick(random) % 3);
            dl.Begin();
            // Every fifth object a mask pattern: XOR (as a binary and as a
            // ternary code), OR, or on copy rows a copy of its mask.
            const PM_DLPatternRecord* mask = nullptr;
            int32_t code = c.rowFlags & 0x10 ? rop : 12;
            if (k % 5 == 4) {
                PM_DLPatternRecord& pattern = patterns.emplace_back();
                pattern.width = static_cast<uint16_t>(1 + pick(random) % 7);
                pattern.height = static_cast<uint16_t>(1 + pick(random) % 3);
                auto& tile = tiles.emplace_back(size_t{pattern.width} * pattern.height);
                for (auto& b : tile) b = pick(random) % 3 == 0 ? 0x00 : 0xFF;
                pattern.phaseX = static_cast<int16_t>(pick(random) % pattern.width);
                pattern.phaseY = static_cast<int16_t>(pick(random) % pattern.height);
                static constexpr uint8_t kPatternRops[] = {6, 0x5A, 14};
                pattern.rop = kPatternRops[pick(random) % 3];
                std::memcpy(pattern.colour1, &pen, 4);
                pattern.data = tile.data();
                pattern.id = -1;
                mask = &pattern;
                code = c.rowFlags & 0x10 ? (pattern.rop == 14 ? 14 : 6) : 12;
                dl.Record(y, n, x0, x1, &pattern, t);
            } else {
                dl.Rect(y, n, x0, x1, pen | uint32_t{rop} << 24, t);
            }
            // Copy rows copy whatever the code; ROP rows: the ROP2 tag rules.
            for (int32_t r = y; r < y + n; ++r) {
                for (int32_t x = x0; x <= x1; ++x) {
                    const auto at = static_cast<size_t>(r * kWidth + x);
                    uint32_t v = word[at];
                    const auto tileAt = [&](const PM_DLPatternRecord* p) {
                        return RND_PatternTileIndex(r, p->phaseY, p->height) * p->width +
                               RND_PatternTileIndex(x, p->phaseX, p->width);
                    };
                    if (mask != nullptr && mask->data[tileAt(mask)] != 0xFF) {
                        if (code == 12) tag[at] = static_cast<int32_t>(t);  // a copy tags its whole span
                        continue;
                    }
                    RND_Rop2Constant(1, &v, pen, code);
                    v &= 0x00FFFFFF;
                    if (code == 12) {
                        tag[at] = static_cast<int32_t>(t);
                    } else if (code == 6) {
                        if (v != word[at]) tag[at] ^= static_cast<int32_t>(t);
                    } else if (code == 8) {
                        if (v == pen) tag[at] = 0;
                    } else if (v != word[at]) {
                        tag[at] = static_cast<int32_t>(t);
                    }
                    word[at] = v;
                }
            }
        }
        for (auto& f : dl.flags) f = c.rowFlags;
        ASSERT_EQ(rig.Render(&dl.page, c.gray ? ES_ImageFormat{0, 1, 0, 0} : kBGRx), 0);
        ASSERT_EQ(rig.recorder.lines.size(), static_cast<size_t>(kHeight));
        for (int32_t r = 0; r < kHeight; ++r) {
            const Line& line = rig.recorder.lines[static_cast<size_t>(r)];
            ASSERT_TRUE(line.runsCoverLine) << "row " << r;
            EXPECT_EQ(line.kind, ES_LINE_RASTER);
            std::string wrong;  // x: value/tag seen, then wanted
            for (int32_t x = 0; x < kWidth; ++x) {
                const auto at = static_cast<size_t>(r * kWidth + x);
                uint32_t want = word[at];
                if (c.gray) {
                    uint8_t px[4];
                    std::memcpy(px, &want, 4);
                    CST_ConvertPixel(cst, px, tag[at]);
                    want = px[0];
                }
                const uint32_t got = line.value[static_cast<size_t>(x)];
                const int32_t gotTag = line.tag[static_cast<size_t>(x)];
                if ((got != want || gotTag != tag[at]) && wrong.size() < 400) {
                    char text[64];
                    std::snprintf(text, sizeof text, "%d: %X/%d not %X/%d; ", x, got, gotTag, want, tag[at]);
                    wrong += text;
                }
            }
            EXPECT_EQ(wrong, "") << "row " << r;
        }
        EXPECT_EQ(RND_DLRenderer_EndJob(rig.renderer), 0);
    }
}

// Run-list codes (short, medium, long, repeats, skips) and the two trapezoid
// kinds, checked row by row on edge rows.
TEST(Renderer, ObjectKindsCoverTheirRows) {
    struct Case {
        const char* name;
        std::function<void(DisplayList&)> build;
        std::vector<std::string> rows;  // covered columns per row, '#' painted
    };
    const std::vector<Case> cases = {
        {"run list with repeats on the same and next rows",
         [](DisplayList& dl) {
             // first run 2..3; short code w 2, r 0, dx +3, three runs in all;
             // then medium code w 1, r 1, dx -4, two runs in all.
             dl.RunList(0, 2, 3, {0x20 | (3 + 4), 0x03, 0x81, 0x80 | (64 - 4), 0x02}, Colour(9, 9, 9));
         },
         {"..##.##.##.##.......", ".......#............", "...#................", "...................."}},
        {"run list with a skip of rows",
         [](DisplayList& dl) {
             // first run 0..1, then skip (0x80, 2): the next run lies 3 rows below
             // (short code w 3, r 1, dx +3).
             dl.RunList(0, 0, 1, {0x80, 0x02, static_cast<uint8_t>(0x30 | 0x08 | (3 + 4))}, Colour(9, 9, 9));
         },
         {"##..................", "....................", "....................", "...###.............."}},
        {"codes of all three forms on one row",
         [](DisplayList& dl) {
             // first run 0..0; short w 2, r 0, dx +2; medium w 1, r 0, dx +3;
             // long w 2, r 0, dx +2; then short w 1, r 1, dx -4 on the next row.
             dl.RunList(0, 0, 0, {0x26, 0x81, 0x43, 0xC0, 0x02, 0x40, 0x02, 0x18}, Colour(9, 9, 9));
         },
         {"#.##.#.##...........", "...#................", "....................", "...................."}},
        {"long repeat count over the next rows",
         [](DisplayList& dl) {
             // first run 0..0; medium w 2, r 1, dx +1, three runs in all (long count).
             dl.RunList(0, 0, 0, {0x82, 0x80 | (64 + 1), 0x00, 0x03}, Colour(9, 9, 9));
         },
         {"#...................", ".##.................", "..##................", "...##..............."}},
        {"long code", [](DisplayList& dl) {
             dl.RunList(0, 1, 1, {0xC0, 0x05, 0x80 | 0x40, 0x02}, Colour(9, 9, 9));  // w 5, r 1, dx +2
         },
         {".#..................", "...#####............", "....................", "...................."}},
        {"rounded trapezoid, empty on a row but counted",
         [](DisplayList& dl) { dl.Trapezoid(PM_DLK_TRAP_ROUND, 0, 3, 2.0, 2.4, 0.0, 3.0, Colour(9, 9, 9)); },
         {"....................", "..###...............", "..######............", "...................."}},
        {"truncated trapezoid",
         [](DisplayList& dl) { dl.Trapezoid(PM_DLK_TRAP_TRUNC, 1, 2, 4.9, 6.9, 1.0, -1.0, Colour(9, 9, 9)); },
         {"....................", "....###.............", ".....#..............", "...................."}},
    };
    for (const Case& c : cases) {
        Rig rig;
        DisplayList dl(20, 4);
        dl.Begin();
        c.build(dl);
        ASSERT_EQ(rig.Render(&dl.page, kBGRx), 0) << c.name;
        ASSERT_EQ(rig.recorder.lines.size(), 4u);
        for (size_t row = 0; row < 4; ++row) {
            std::string seen;
            for (int32_t t : rig.recorder.lines[row].tag) seen += t == 3 ? '.' : '#';
            EXPECT_EQ(seen, c.rows[row]) << c.name << " row " << row;
        }
    }
}

// Runs written through the page manager come back on their rows: a few
// objects in turn, each with rows of several runs, runs that repeat over
// many rows (past what one count holds), gaps of rows past the longest skip,
// wide runs and long moves (every code form); the newest object wins where
// they overlap.
TEST(Renderer, PageManagerRunListsPaintTheirRuns) {
    constexpr int32_t kWidth = 640, kHeight = 480, kObjects = 4;
    std::mt19937 random(11);
    auto below = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
    for (int32_t round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::vector<int32_t> winner(static_cast<size_t>(kWidth * kHeight), 0);
        Rig rig(kWidth, kHeight);
        PM_PageManager* pm = PM_Create(rig.memory, &rig.holder, rig.distributor, 600, 600, kWidth, kHeight, 33);
        ASSERT_NE(pm, nullptr);
        ASSERT_EQ(PM_StartPage(pm, kWidth, kHeight, 0, 0), 0);
        for (int32_t k = 1; k <= kObjects; ++k) {
            const auto grey = static_cast<uint32_t>(k * 40);
            ASSERT_EQ(PM_BeginObject(pm, 0, grey << 24 | grey << 16 | grey << 8, nullptr, 12), 0);
            for (int32_t row = below(3); row < kHeight;) {
                const int32_t kind = below(4);
                const int32_t step = kind == 0 ? 1 + below(300) : 1 + below(2);
                const int32_t length = kind == 1 ? 1 + below(300) : 1 + below(8);
                const int32_t dx = kind == 1 ? below(3) - 1 : below(2) ? below(9) - 4 : below(400) - 200;
                const int32_t w = kind == 2 ? 1 + below(200) : 1 + below(12);
                int32_t x = 200 + below(200);
                for (int32_t i = 0; i < length && row < kHeight; ++i, row += step, x += dx) {
                    x = std::clamp(x, 0, kWidth - 1);
                    // A row's runs left to right with gaps (touching runs would
                    // merge); some rows dashed: equal runs at equal steps.
                    std::vector<std::pair<int32_t, int32_t>> runs = {{x, std::min(x + w - 1, kWidth - 1)}};
                    const int32_t more = kind != 1 && below(4) == 0 ? 1 + below(3) : 0;
                    const bool dashed = below(2) == 0;
                    const int32_t gap = 2 + below(5);
                    for (int32_t m = 0, at = runs[0].second + gap; m < more && at < kWidth; ++m) {
                        runs.push_back({at, std::min(at + (dashed ? w - 1 : below(8)), kWidth - 1)});
                        at = runs.back().second + (dashed ? gap : 2 + below(5));
                    }
                    for (const auto& [x0, x1] : runs) {
                        const PM_Span span{row, static_cast<double>(x0), static_cast<double>(x1 + 1)};
                        ASSERT_EQ(PM_FillSpan(pm, &span), 0);
                        for (int32_t c = x0; c <= x1; ++c) winner[static_cast<size_t>(row * kWidth + c)] = k;
                    }
                }
            }
            ASSERT_EQ(PM_EndObject(pm), 0);
        }
        PM_DLPage* page = nullptr;
        ASSERT_EQ(PM_FinishPage(pm, &page), 0);
        EXPECT_GE(ObjectsOfKind(page, kHeight, PM_DLK_RUNLIST), kObjects);
        ASSERT_EQ(rig.Render(page, kBGRx), 0);
        EXPECT_EQ(PM_EndPage(pm), 0);
        PM_Destroy(pm);
        ASSERT_EQ(rig.recorder.lines.size(), static_cast<size_t>(kHeight));
        for (int32_t row = 0; row < kHeight; ++row) {
            std::string seen, expected;
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint32_t v = rig.recorder.lines[static_cast<size_t>(row)].value[static_cast<size_t>(x)] & 0xFF;
                const int32_t k = winner[static_cast<size_t>(row * kWidth + x)];
                seen += std::to_string(v) + " ";
                expected += std::to_string(k == 0 ? 0xFF : k * 40) + " ";
            }
            EXPECT_EQ(seen, expected) << "row " << row;
        }
    }
}

// A painting failure (an object of an unknown kind) is not a success: every
// row is still delivered and the image ended, and the render answers 1.
TEST(Renderer, PaintFailureIsReported) {
    Rig rig;
    DisplayList dl(20, 3);
    dl.Begin();
    const uint16_t d[2] = {0, 5};
    dl.Add(1, 0x50, 0, Colour(1, 1, 1), false, d, sizeof d, 1);
    dl.Begin();
    dl.Rect(0, 3, 8, 9, Colour(2, 2, 2));
    EXPECT_EQ(rig.Render(&dl.page, kBGRx), 1);
    EXPECT_EQ(rig.recorder.lines.size(), 3u);
    EXPECT_EQ(rig.recorder.ended, 1);
    EXPECT_TRUE(rig.Saw("ERR:RND_DLRenderer,1531\n"));
    EXPECT_EQ(rig.recorder.lines.at(2).value.at(8), Colour(2, 2, 2));
}

// An object whose raster operation no painter knows (ROP2 word 16, one past
// the table) fails its page, and the page says so once, not once per span.
TEST(Renderer, UnknownRasterOperationIsReportedOncePerPage) {
    Rig rig;
    PM_PageManager* pm = PM_Create(rig.memory, &rig.holder, rig.distributor, 600, 600, 200, 100, 33);
    ASSERT_NE(pm, nullptr);
    auto errors = [&rig] {
        int32_t n = 0;
        for (const auto& t : rig.texts) n += t.rfind("ERR:", 0) == 0;
        return n;
    };
    for (int32_t page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        ASSERT_EQ(PM_StartPage(pm, 200, 100, 0, 0), 0);
        ASSERT_EQ(PM_BeginObject(pm, 0, 0x10203000u, nullptr, 16), 0);
        for (int32_t x = 0; x < 200; x += 20) {
            const PM_Rect rect{0, 99, double(x), double(x + 10)};
            ASSERT_EQ(PM_FillRectangle(pm, &rect), 0);
        }
        ASSERT_EQ(PM_EndObject(pm), 0);
        PM_DLPage* dlPage = nullptr;
        ASSERT_EQ(PM_FinishPage(pm, &dlPage), 0);
        EXPECT_EQ(rig.Render(dlPage, kBGRx), 1);
        EXPECT_EQ(PM_EndPage(pm), 0);
        EXPECT_EQ(rig.recorder.lines.size(), 100u);
        EXPECT_EQ(errors(), page);
    }
    PM_Destroy(pm);
}

TEST(Renderer, FormatCheckTable) {
    struct Case {
        ES_ImageFormat format;
        int32_t result;
        std::array<int32_t, 4> offsets;
        uint32_t mask;
        uint32_t same;
    };
    const std::vector<Case> cases = {
        {{0, 1, 0, 0}, 0, {0, 1, 2, 3}, 0x000000FF, 1},     {{2, 4, 1, 0}, 0, {3, 2, 1, 0}, 0xFFFFFF00, 0},
        {{3, 4, 2, 0}, 0, {2, 1, 0, 3}, 0x00FFFFFF, 0},     {{2, 4, 1, 1}, 0, {1, 2, 3, 0}, 0xFFFFFF00, 0},
        {{2, 4, 2, 1}, 0, {0, 1, 2, 3}, 0x00FFFFFF, 1},     {{4, 4, 0, 0}, 0, {3, 2, 1, 0}, 0xFFFFFFFF, 0},
        {{4, 4, 5, 1}, 0, {3, 0, 1, 2}, 0xFFFFFFFF, 0},     {{4, 4, 0, 2}, 0, {0, 1, 2, 3}, 0xFFFFFFFF, 1},
        {{1, 4, 2, 1}, 1, {}, 0, 0},                        {{2, 4, 0, 0}, 1, {}, 0, 0},
        {{2, 4, 3, 1}, 1, {}, 0, 0},                        {{2, 4, 2, 2}, 1, {}, 0, 0},
        {{4, 4, 0, 3}, 1, {}, 0, 0},                        {{5, 4, 0, 0}, 1, {}, 0, 0},
    };
    Rig rig;
    for (const Case& c : cases) {
        RND_DLRendererState* st = rig.renderer->state;
        st->format = c.format;
        EXPECT_EQ(RND_DLRenderer_CheckFormat(st), c.result) << c.format.colorSpace << "/" << c.format.order;
        if (c.result != 0) continue;
        EXPECT_EQ((std::array<int32_t, 4>{st->byteOffset[0], st->byteOffset[1], st->byteOffset[2],
                                          st->byteOffset[3]}),
                  c.offsets);
        EXPECT_EQ(st->outputMask, c.mask);
        EXPECT_EQ(st->noReorder, c.same);
    }
    // Colour space 1 is refused before the format check.
    DisplayList dl(8, 2);
    EXPECT_EQ(rig.Render(&dl.page, ES_ImageFormat{1, 4, 2, 1}), 1);
    EXPECT_TRUE(rig.Saw("ERR:RND_DLRenderer,389\n"));
    EXPECT_TRUE(rig.recorder.lines.empty());
}

// Reordered output: solid runs and the blank run are written in the output
// byte order (x, B, G, R for order 1, packing 1).
TEST(Renderer, OutputOrderAppliesToRuns) {
    Rig rig;
    DisplayList dl(10, 1);
    dl.Begin();
    dl.Rect(0, 1, 2, 4, Colour(0x11, 0x22, 0x33));
    ASSERT_EQ(rig.Render(&dl.page, ES_ImageFormat{2, 4, 1, 1}), 0);
    const Line& line = rig.recorder.lines.at(0);
    EXPECT_EQ(line.value.at(0), 0xFFFFFF00u);
    EXPECT_EQ(line.value.at(3), 0x3322110Cu);
}

// Converted output: a row's solid runs of one value but different classes
// convert by their own class (here class 1 turns every non-white gray to
// black), on edge rows of plain and of tagged pages alike, rows that repeat
// the row above and a raster row; a later render converts by the settings
// it is given.
TEST(Renderer, SolidRunsOfOneValueConvertByTheirClass) {
    GrayColour gray;
    ASSERT_NE(gray.cst, nullptr);
    ZB_ColorBlock* const block = gray.block.get();
    CST_ColorObject* const cst = gray.cst;
    for (const bool raster : {false, true}) {
        SCOPED_TRACE(raster ? "tagged page" : "plain page");
        block->classFlags[1] = CST_NO_CURVES | CST_NONWHITE_TO_BLACK;
        ASSERT_EQ(CST_Update(cst, block), 0);
        Rig rig(640, 480, 8u << 20, cst);
        ASSERT_EQ(RND_DLRenderer_StartJob(rig.renderer), 0);
        // The second render, after class 1 keeps its grays, converts by its own settings.
        for (const uint32_t black : {0u, (100u * 28 + 50 * 151 + 150 * 77) >> 8}) {
            // Rows 2 and 3 repeat: the runs of row 2 serve row 3 as well.
            constexpr int32_t kRows = 4;
            DisplayList dl(20, kRows);
            dl.page.hasRasterObjects = raster ? 1 : 0;
            if (raster) dl.flags[1] = 0x20;  // a raster row converts its stretches by class too
            // Not a neutral gray: a second conversion of an output would not give it again.
            const uint32_t gray = Colour(100, 50, 150);
            dl.Begin();
            dl.Rect(0, kRows, 2, 5, gray, 0);
            dl.Begin();
            dl.Rect(0, kRows, 6, 9, gray, 1);
            dl.Begin();
            dl.Rect(0, kRows, 10, 13, gray, 0);
            dl.Begin();
            dl.Rect(0, kRows, 14, 17, gray, 2);
            dl.Begin();
            dl.Rect(1, 1, 18, 19, gray, 1);
            rig.recorder.lines.clear();
            ASSERT_EQ(rig.Render(&dl.page, ES_ImageFormat{0, 1, 0, 0}), 0);
            ASSERT_EQ(rig.recorder.lines.size(), size_t{kRows});
            for (size_t row = 0; row < kRows; ++row) {
                const Line& line = rig.recorder.lines[row];
                std::vector<uint32_t> want(20, (100 * 28 + 50 * 151 + 150 * 77) >> 8);
                want[0] = want[1] = 255;
                std::fill(want.begin() + 6, want.begin() + 10, black);
                want[18] = want[19] = row == 1 ? black : 255u;
                EXPECT_EQ(std::vector<uint32_t>(line.value.begin(), line.value.begin() + 20), want)
                    << "row " << row << " " << RunsText(line);
            }
            block->classFlags[1] = CST_NO_CURVES;
            ASSERT_EQ(CST_Update(cst, block), 0);
        }
        EXPECT_EQ(RND_DLRenderer_EndJob(rig.renderer), 0);
    }
}

}  // namespace
