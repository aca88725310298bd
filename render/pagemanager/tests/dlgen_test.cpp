// Display-list generator: what each primitive leaves in the list, read back
// through the test reader.
#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "render/pagemanager/PM_BlockPool.h"
#include "render/pagemanager/PM_CentreColumn.h"
#include "render/pagemanager/PM_DLRasterManager.h"
#include "render/pagemanager/tests/pm_fixture.h"

namespace {

using pmtest::Generator;
using pmtest::ROP_COPY;
using pmtest::ROP_XOR;
using DLRun = dlr::Run;

std::vector<DLRun> Rows(int32_t first, int32_t last, int32_t x0, int32_t x1) {
    std::vector<DLRun> runs;
    for (int32_t r = first; r <= last; ++r) runs.push_back({r, x0, x1});
    return runs;
}

// Two readings of the display list hold the same objects, field by field
// (their painting orders too, unless the two lists numbered objects apart).
void ExpectSameObjects(const dlr::Page& got, const dlr::Page& want, bool orders) {
    ASSERT_EQ(got.objects.size(), want.objects.size());
    for (size_t i = 0; i < want.objects.size(); ++i) {
        const dlr::Object &a = got.objects[i], &b = want.objects[i];
        SCOPED_TRACE(dlr::Describe(b));
        EXPECT_EQ(a.startRow, b.startRow);
        EXPECT_EQ(a.kind, b.kind);
        if (orders) {
            EXPECT_EQ(a.order, b.order);
        }
        EXPECT_EQ(a.rows, b.rows);
        EXPECT_EQ(a.codeBytes, b.codeBytes);
        EXPECT_EQ(a.x0, b.x0);
        EXPECT_EQ(a.x1, b.x1);
        EXPECT_EQ(a.codeBytesRaw, b.codeBytesRaw);
        EXPECT_EQ(a.value.word, b.value.word);
    }
}

// Two generators finish their pages with the same raster flags, the same use
// of blocks and the same objects (got's page read without an error).
void ExpectSamePages(PM_Generator* got, PM_Generator* want, int32_t rows, bool orders) {
    const auto* a = static_cast<PM_DLGeneratorState*>(got->state);
    const auto* b = static_cast<PM_DLGeneratorState*>(want->state);
    const uint8_t *flagsA = a->lineTable.rasterFlags, *flagsB = b->lineTable.rasterFlags;
    EXPECT_EQ(std::vector<uint8_t>(flagsA, flagsA + rows), std::vector<uint8_t>(flagsB, flagsB + rows));
    PM_DLPage* page = nullptr;
    ASSERT_EQ(PM_Generator_FinishPage(got, &page), 0);
    const dlr::Page gotPage = dlr::Read(page);
    const std::vector<uint32_t> gotUse = dlr::BlockUse(a->firstBlock);
    ASSERT_EQ(PM_Generator_FinishPage(want, &page), 0);
    const dlr::Page wantPage = dlr::Read(page);
    EXPECT_EQ(gotPage.error, "");
    EXPECT_EQ(gotUse, dlr::BlockUse(b->firstBlock));
    ExpectSameObjects(gotPage, wantPage, orders);
}

using DLGen = Generator;

TEST_F(DLGen, RectangleOfFiveRowsIsOneRectangleRun) {
    Begin();
    PM_Rect rect{10, 14, 2.4, 9.6};  // columns 2..9 by the pixel-centre rule
    ASSERT_EQ(PM_Generator_FillRectangle(gen, &rect), 0);
    End();
    dlr::Page page = Finish();
    ASSERT_EQ(page.objects.size(), 1u) << dlr::Describe(page);
    const dlr::Object& o = page.objects[0];
    EXPECT_EQ(o.kind, PM_DLK_RECT);
    EXPECT_EQ(o.startRow, 10);
    EXPECT_EQ(o.rows, 5);
    EXPECT_EQ(o.x0, 2);
    EXPECT_EQ(o.x1, 9);
    EXPECT_EQ(o.order, 0x100u);
    // Solid value: colour bytes from the top down, then the ROP2 code; high half 0.
    EXPECT_EQ(o.value.bytes[0], 0x11);
    EXPECT_EQ(o.value.bytes[1], 0x22);
    EXPECT_EQ(o.value.bytes[2], 0x33);
    EXPECT_EQ(o.value.bytes[3], 12);
    EXPECT_EQ(o.value.word >> 32, 0u);
}

TEST_F(DLGen, FourRowsStartAsRunListAndTurnIntoRectangleRun) {
    Begin();
    ASSERT_EQ(FillRun(20, 5, 8), 0);
    const PM_DLObject* object = St()->lineTable.startList[20];
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->flags & PM_DLF_KIND_MASK, PM_DLK_RUNLIST);
    EXPECT_EQ(object->codeBytes, 4);
    for (int32_t row = 21; row <= 23; ++row) ASSERT_EQ(FillRun(row, 5, 8), 0);
    EXPECT_EQ(object->flags & PM_DLF_KIND_MASK, PM_DLK_RECT);
    EXPECT_EQ(object->codeBytes, 0);
    EXPECT_EQ(object->rows, 4);
    End();
    // The same through FillRectangle of four rows.
    Begin();
    PM_Rect rect{40, 43, 5.0, 9.0};
    ASSERT_EQ(PM_Generator_FillRectangle(gen, &rect), 0);
    End();
    dlr::Page page = Finish();
    ASSERT_EQ(page.objects.size(), 2u) << dlr::Describe(page);
    EXPECT_EQ(page.objects[1].kind, PM_DLK_RECT);
    EXPECT_EQ(page.objects[1].rows, 4);
    EXPECT_EQ(page.objects[1].runs, Rows(40, 43, 5, 8));
}

TEST_F(DLGen, TrapezoidIsOneObjectUnlessRopNeedsPixels) {
    PM_Trapezoid trapezoid{100, 109, 10.25, 30.5, 0.5, -0.75};
    // Expected pixels by the row rule in double precision.
    std::vector<DLRun> expected;
    double l = trapezoid.x0, r = trapezoid.x1;
    for (int32_t row = 100; row <= 109; ++row) {
        expected.push_back({row, (int32_t)std::floor(l + 0.5), (int32_t)std::floor(r + 0.5) - 1});
        l += trapezoid.dx0;
        r += trapezoid.dx1;
    }
    Begin(ROP_COPY);
    ASSERT_EQ(PM_Generator_FillTrapezoid(gen, &trapezoid), 0);
    End();
    Begin(ROP_XOR);
    trapezoid.y0 += 200;
    trapezoid.y1 += 200;
    ASSERT_EQ(PM_Generator_FillTrapezoid(gen, &trapezoid), 0);
    End();
    dlr::Page page = Finish();
    ASSERT_GE(page.objects.size(), 2u);
    const dlr::Object& copy = page.objects[0];
    EXPECT_EQ(copy.kind, PM_DLK_TRAP_ROUND);
    EXPECT_EQ(copy.rows, 10);
    EXPECT_EQ(copy.runs, expected);
    EXPECT_EQ(St()->lineTable.rasterFlags[105], 0);
    std::vector<DLRun> xorRuns;
    for (size_t i = 1; i < page.objects.size(); ++i) {
        EXPECT_NE(page.objects[i].kind, PM_DLK_TRAP_ROUND);
        xorRuns.insert(xorRuns.end(), page.objects[i].runs.begin(), page.objects[i].runs.end());
    }
    for (DLRun& run : expected) run.row += 200;
    EXPECT_EQ(xorRuns, expected);
    for (int32_t row = 300; row <= 309; ++row) EXPECT_EQ(St()->lineTable.rasterFlags[row], 0x10) << row;
    EXPECT_EQ(St()->page.hasRasterObjects, 1u);
}

// Run coding: the raw codes written and the runs they decode to.
struct CodeCase {
    const char* name;
    std::vector<DLRun> runs;
    std::vector<uint8_t> codes;  // code bytes of the first object
    size_t objects;
};

TEST_F(DLGen, RunCodes) {
    std::vector<CodeCase> cases = {
        // dx +1, w 3, 8 rows down: skip 7 rows, then a short code with r = 1.
        {"skip", {{0, 10, 12}, {8, 11, 13}}, {0x80, 0x07, 0x3D}, 1},
        {"same row short", {{0, 10, 12}, {0, 13, 14}}, {0x27}, 1},
        {"medium", {{0, 10, 12}, {1, 60, 79}}, {0x94, 0xF2}, 1},
        {"long", {{0, 10, 12}, {1, 400, 499}}, {0xC0, 0x64, 0xC1, 0x86}, 1},
        {"seven repeats", {{0, 0, 1}, {1, 1, 2}, {2, 2, 3}, {3, 3, 4}, {4, 4, 5}, {5, 5, 6}, {6, 6, 7}, {7, 7, 8}},
         {0x2D, 0x07}, 1},
        {"eight repeats",
         {{0, 0, 1}, {1, 1, 2}, {2, 2, 3}, {3, 3, 4}, {4, 4, 5}, {5, 5, 6}, {6, 6, 7}, {7, 7, 8}, {8, 8, 9}},
         {0x2D, 0x00, 0x08}, 1},
        {"300 rows down", {{0, 10, 12}, {300, 11, 13}}, {}, 2},
        {"width 0x4000", {{0, 10, 12}, {1, 10, 10 + 0x4000 - 1}}, {}, 2},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(PM_Generator_StartPage(gen, kPage, kPage, 0, 0), 0);
        Begin();
        for (const DLRun& run : c.runs) ASSERT_EQ(PM_DLGenerator_AddRun(St(), run.row, run.x0, run.x1), 0);
        End();
        dlr::Page page = Finish();
        ASSERT_EQ(page.objects.size(), c.objects) << dlr::Describe(page);
        EXPECT_EQ(page.objects[0].codeBytesRaw, c.codes) << dlr::Describe(page);
        EXPECT_EQ(dlr::AllRuns(page), c.runs);
        PM_Generator_EndPage(gen);
    }
}

TEST_F(DLGen, RepeatsBeyond255StartAFreshCode) {
    Begin();
    for (int32_t row = 0; row < 300; ++row) ASSERT_EQ(PM_DLGenerator_AddRun(St(), row, row, row + 1), 0);
    End();
    dlr::Page page = Finish();
    ASSERT_EQ(page.objects.size(), 1u);
    // The first run, one code for the next 255 runs, one for the rest.
    ASSERT_EQ(page.objects[0].codes.size(), 2u) << dlr::Describe(page);
    EXPECT_EQ(page.objects[0].codes[0].count, 255);
    EXPECT_EQ(page.objects[0].codes[1].count, 44);
    EXPECT_EQ(page.objects[0].runs.size(), 300u);
    EXPECT_EQ(page.objects[0].runs.back(), (DLRun{299, 299, 300}));
}

TEST_F(DLGen, BlockFillBoundary) {
    for (int32_t fill : {16323, 16324}) {
        SCOPED_TRACE(fill);
        ASSERT_EQ(PM_Generator_StartPage(gen, kPage, kPage, 0, 0), 0);
        Begin();
        ASSERT_EQ(PM_DLGenerator_AddRect(St(), 0, 0, 9, 5), 0);  // takes the first block
        PM_DLBlock* first = St()->firstBlock;
        St()->fill = fill;
        ASSERT_EQ(PM_DLGenerator_AddRect(St(), 1, 0, 9, 5), 0);
        const auto* object = reinterpret_cast<const uint8_t*>(St()->lineTable.startList[1]);
        End();
        Finish();
        std::vector<uint32_t> use = dlr::BlockUse(first);
        if (fill == 16323) {
            // The object starts at 16,324 and ends on the payload's last byte.
            EXPECT_EQ(object, reinterpret_cast<uint8_t*>(first) + PM_DL_BLOCK_HEADER + 16324);
            EXPECT_EQ(use, (std::vector<uint32_t>{16352}));
        } else {
            ASSERT_EQ(use.size(), 2u);
            EXPECT_EQ(use[0], 16324u);
            EXPECT_EQ(object, reinterpret_cast<uint8_t*>(first->next) + PM_DL_BLOCK_HEADER + 4);
            EXPECT_EQ(first->next->previous, first);
        }
        PM_Generator_EndPage(gen);
    }
}

TEST_F(DLGen, TouchingRectangleRunsMerge) {
    struct Case {
        const char* name;
        int32_t secondX0, secondX1;
        bool nextObject;  // second rectangle in the following object
        size_t objects;
    } cases[] = {
        {"touching", 10, 19, false, 1},
        {"overlapping", 5, 19, false, 1},
        {"gap of one column", 11, 19, false, 2},
        {"touching, next object", 10, 19, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(PM_Generator_StartPage(gen, kPage, kPage, 0, 0), 0);
        Begin();
        PM_ClipRect a{50, 59, 0, 9};
        ASSERT_EQ(PM_Generator_FillPixelRect(gen, &a), 0);
        if (c.nextObject) {
            End();
            Begin();
        }
        PM_ClipRect b{50, 59, c.secondX0, c.secondX1};
        ASSERT_EQ(PM_Generator_FillPixelRect(gen, &b), 0);
        End();
        dlr::Page page = Finish();
        ASSERT_EQ(page.objects.size(), c.objects) << dlr::Describe(page);
        if (c.objects == 1) {
            EXPECT_EQ(page.objects[0].x0, 0);
            EXPECT_EQ(page.objects[0].x1, 19);
            // A merged run is painted with the newer object's order.
            EXPECT_EQ(page.objects[0].order, c.nextObject ? 0x200u : 0x100u);
        }
        PM_Generator_EndPage(gen);
    }
}

TEST_F(DLGen, RopSplitAndPaintingOrder) {
    PM_Pattern pattern{};
    uint8_t data[16 * 4] = {};
    pattern.width = 4;
    pattern.height = 4;
    pattern.kind = 0;
    pattern.data = data;
    pattern.id = 7;
    // ROP3 0xCC does not depend on the pattern: plain copy without it.
    Begin(pmtest::Rop3(0xCC), 0x44556600, &pattern);
    EXPECT_EQ(St()->rop, 12);
    EXPECT_EQ(St()->usesPattern, 0);
    EXPECT_EQ(St()->currentPattern, nullptr);
    ASSERT_EQ(PM_DLGenerator_AddRect(St(), 0, 0, 9, 5), 0);
    End();
    // ROP3 0xF0 (pattern copy) keeps the pattern and needs pixel-level painting.
    Begin(pmtest::Rop3(0xF0), 0, &pattern);
    ASSERT_EQ(PM_DLGenerator_AddRect(St(), 10, 0, 9, 5), 0);
    End();
    // A pattern ROP without a pattern uses the solid default pattern.
    Begin(pmtest::Rop3(0xF0), 0x80808000, nullptr);
    ASSERT_EQ(PM_DLGenerator_AddRect(St(), 20, 0, 9, 5), 0);
    End();
    dlr::Page page = Finish();
    ASSERT_EQ(page.objects.size(), 3u) << dlr::Describe(page);
    EXPECT_FALSE(page.objects[0].record);
    EXPECT_EQ(page.objects[0].value.bytes[3], 12);
    EXPECT_EQ(page.objects[0].value.bytes[0], 0x44);
    EXPECT_EQ(St()->lineTable.rasterFlags[2], 0);
    EXPECT_TRUE(page.objects[1].record);
    const auto* record = static_cast<const PM_DLPatternRecord*>(page.objects[1].value.record);
    EXPECT_EQ(record->type, 0);
    EXPECT_EQ(record->rop, 0xF0);
    EXPECT_EQ(St()->lineTable.rasterFlags[12], 0x10 | 0x20);  // kind 0 is not two-colour
    const auto* fallbackPattern = static_cast<const PM_DLPatternRecord*>(page.objects[2].value.record);
    EXPECT_EQ(fallbackPattern->width, 8);
    EXPECT_EQ(fallbackPattern->colour1[0], 0x80);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(page.objects[i].order, 0x100u * (i + 1));
}

TEST_F(DLGen, UpwardRunSwitchesToMarkModeAndWritesRowsInOrder) {
    // A polygon whose second trapezoid starts above the end of the first;
    // collecting starts on the upper one's first row, or on its second when
    // the first is empty.
    struct Case {
        const char* name;
        PM_Trapezoid upper;
        std::vector<DLRun> upperRuns;
    };
    const Case cases[] = {
        {"first row", {5, 7, 20.0, 24.0, 0.0, 0.0}, Rows(5, 7, 20, 23)},
        {"second row", {5, 7, 20.0, 19.0, 0.0, 2.0}, {{6, 20, 20}, {7, 20, 22}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin();
        PM_Trapezoid lower{10, 12, 0.0, 4.0, 1.0, 1.0};
        ASSERT_EQ(PM_Generator_FillTrapezoid(gen, &lower), 0);
        ASSERT_EQ(PM_Generator_FillTrapezoid(gen, &c.upper), 0);
        EXPECT_EQ(St()->markMode, 1);
        End();
        EXPECT_EQ(St()->markMode, 0);
        dlr::Page page = Finish();
        std::vector<DLRun> expected = c.upperRuns;
        std::vector<DLRun> low = {{10, 0, 3}, {11, 1, 4}, {12, 2, 5}};
        expected.insert(expected.end(), low.begin(), low.end());
        EXPECT_EQ(dlr::AllRuns(page), expected) << dlr::Describe(page);
        for (const dlr::Object& o : page.objects) EXPECT_EQ(o.order, 0x100u);
        PM_Generator_EndPage(gen);
        ASSERT_EQ(PM_Generator_StartPage(gen, kPage, kPage, 1, 0), 0);
    }
}

// Runs collected after an upward run are coded at the end of the object as
// runs written straight away are: the same objects byte for byte (only the
// painting order differs) and the same rows flagged, for repeats up to their
// limit, skips beyond the longest, every code form, several runs on a row,
// block ends on the way and raster operations that need pixels, through both
// run entries.
TEST_F(DLGen, CollectedRunsAreCodedAsRunsWrittenInOrder) {
    PM_Generator* direct = PM_Generator_Create(mem.context, &renderer, nullptr, kMax, kMax, 0);
    ASSERT_NE(direct, nullptr);
    std::mt19937 random(7);
    auto below = [&](int32_t n) { return (int32_t)(random() % (uint32_t)n); };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        // Rows in order; a row's runs left to right with gaps (collected runs
        // that touch would merge).
        std::vector<std::vector<std::pair<int32_t, int32_t>>> rows(kPage - 1);
        int32_t runs = 0;
        for (int32_t row = below(3); row < kPage - 1 && runs < 1800;) {
            const int32_t kind = below(4);
            const int32_t step = kind == 0 ? 1 + below(300) : 1 + below(2);
            const int32_t length = kind == 1 ? 1 + below(300) : 1 + below(8);
            // Long repeats (up to past the most one code counts) move little.
            const int32_t dx = kind == 1 ? below(3) - 1 : below(2) ? below(9) - 4 : below(400) - 200;
            const int32_t w = kind == 2 ? 1 + below(200) : 1 + below(12);
            int32_t x = 300 + below(200);
            for (int32_t i = 0; i < length && row < kPage - 1 && runs < 1900; ++i, row += step, x += dx) {
                x = std::clamp(x, 0, 700);
                rows[row].push_back({x, x + w - 1});
                const int32_t more = kind != 1 && below(4) == 0 ? below(3) : 0;
                for (int32_t k = 0, at = x + w + 2; k < more; ++k, at += 10) rows[row].push_back({at, at + below(8)});
                runs += (int32_t)rows[row].size();
            }
        }
        // The runs reach the end of the block or not; the run below always has room for more.
        const int32_t fill = 14000 + below(PM_DL_PAYLOAD_BYTES - 14000 - 3 * PM_DL_RUN_ROOM);
        const int32_t rop = round % 4 == 3 ? ROP_XOR : ROP_COPY;
        for (PM_Generator* g : {gen, direct}) {
            ASSERT_EQ(PM_Generator_StartPage(g, kPage, kPage, 0, 0), 0);
            auto* st = static_cast<PM_DLGeneratorState*>(g->state);
            ASSERT_EQ(PM_Generator_BeginObject(g, 0, 0x11223300, nullptr, ROP_COPY), 0);
            ASSERT_EQ(PM_DLGenerator_AddRect(st, 0, 0, 9, 5), 0);
            st->fill = fill;
            ASSERT_EQ(PM_Generator_EndObject(g), 0);
            ASSERT_EQ(PM_Generator_BeginObject(g, 0, 0x11223300, nullptr, rop), 0);
            const PM_Run low{kPage - 1, 5, 5};
            ASSERT_EQ(PM_Generator_FillRun(g, &low), 0);
            if (g == direct) {
                ASSERT_EQ(PM_Generator_EndObject(g), 0);
                ASSERT_EQ(PM_Generator_BeginObject(g, 0, 0x11223300, nullptr, rop), 0);
            }
            for (int32_t row = 0; row < kPage - 1; ++row) {
                std::vector<std::pair<int32_t, int32_t>> order = rows[row];
                // A row's collected runs come back newest first.
                if (g == gen) std::reverse(order.begin(), order.end());
                for (auto [x0, x1] : order) {
                    // Runs on the page, as a clip hands them over, also take the entry for those.
                    const PM_Run run{(int16_t)row, (int16_t)x0, (int16_t)x1};
                    ASSERT_EQ(below(2) ? PM_DLGenerator_FillRunOnPage(g, &run) : PM_Generator_FillRun(g, &run), 0);
                }
            }
            if (g == gen && runs > 0) { EXPECT_EQ(st->markMode, 1); }
            ASSERT_EQ(PM_Generator_EndObject(g), 0);
        }
        ExpectSamePages(gen, direct, kPage, false);
        PM_Generator_EndPage(gen);
        PM_Generator_EndPage(direct);
    }
    PM_Generator_Destroy(direct);
}

// Span sets drawn again (glyphs) leave what their runs written one by one
// leave: at random places on and off the page and the 16-bit columns, near
// the end of a block, with raster operations that need pixels, with runs
// that are dropped, with a set changed in place between draws, and with runs
// after a set going on with its run list.
TEST_F(DLGen, SpanSetsDrawnAgainAreTheirRunsWrittenOneByOne) {
    PM_Generator* direct = PM_Generator_Create(mem.context, &renderer, nullptr, kMax, kMax, 0);
    ASSERT_NE(direct, nullptr);
    std::mt19937 random(11);
    auto below = [&](int32_t n) { return (int32_t)(random() % (uint32_t)n); };
    // A stem first (a rectangle run, then another object), the rows, then a
    // slope that a run after the set may go on with.
    struct Shape {
        std::vector<uint16_t> counts;
        std::vector<PM_SpanRun> runs;
        int32_t nextX = 0;
    };
    auto make = [&](int32_t kind) {
        Shape s;
        for (int32_t r = kind == 1 ? below(8) : 0; r > 0; --r) {
            s.counts.push_back(1);
            s.runs.push_back({2, 5});
        }
        const int32_t rows = 1 + below(40);
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t n = kind == 0 ? 1 : below(4);  // kind 0: one column, a rectangle run
            s.counts.push_back((uint16_t)n);
            for (int32_t i = 0, x = below(5); i < n; ++i, x += 3 + below(20)) {
                const int32_t w = kind == 0 ? 4 : 1 + below(kind == 2 ? 300 : 10);
                s.runs.push_back({(int16_t)x, (int16_t)(kind == 3 && below(20) == 0 ? x - 1 : x + w - 1)});
                x += w;
            }
        }
        for (int32_t r = 0; r < 3; ++r) {
            s.counts.push_back(1);
            s.runs.push_back({(int16_t)(10 + r), (int16_t)(14 + r)});
        }
        s.nextX = 13;
        return s;
    };
    std::vector<Shape> shapes;
    for (int32_t k = 0; k < 12; ++k) shapes.push_back(make(k % 4));
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const int32_t rop = round % 4 == 3 ? ROP_XOR : ROP_COPY;
        std::vector<int32_t> draws;
        for (int32_t i = 0; i < 300; ++i) draws.push_back(below(1000));
        for (PM_Generator* g : {gen, direct}) {
            std::mt19937 place(round);
            auto at = [&](int32_t n) { return (int32_t)(place() % (uint32_t)n); };
            std::vector<Shape> kept = shapes;
            ASSERT_EQ(PM_Generator_StartPage(g, kPage, kPage, 0, 0), 0);
            auto* st = static_cast<PM_DLGeneratorState*>(g->state);
            ASSERT_EQ(PM_Generator_BeginObject(g, 0, 0x11223300, nullptr, rop), 0);
            for (int32_t d : draws) {
                Shape& s = kept[(size_t)d % kept.size()];
                if (d % 97 == 0) s.runs[0].x1 = (int16_t)(s.runs[0].x1 + 1);  // the same arrays, other runs
                if (d % 13 == 0 && st->capacity > 0) st->fill = std::max(st->fill, PM_DL_PAYLOAD_BYTES - 40 - at(200));
                const int32_t x = d % 7 == 0 ? 65500 + at(60) : at(1000) - 20;
                const int32_t y = at(1040) - 20;
                const PM_SpanSet set{x, y, 40, 400, 1, (uint16_t)s.counts.size(), (uint16_t)s.runs.size(),
                                     s.counts.data(), s.runs.data()};
                if (g == gen) {
                    ASSERT_EQ(PM_Generator_DrawSpanSet(g, &set), 0);
                } else {
                    ASSERT_EQ(PM_DLGenerator_FlushRuns(st), 0);
                    for (size_t r = 0, i = 0; r < s.counts.size(); ++r) {
                        for (int32_t k = 0; k < s.counts[r]; ++k, ++i) {
                            const int32_t row = y + (int32_t)r, x0 = x + s.runs[i].x0, x1 = x + s.runs[i].x1;
                            ASSERT_EQ(st->markMode ? PM_DLGenerator_MarkRun(st, row, x0, x1)
                                                   : PM_DLGenerator_AddRun(st, row, x0, x1),
                                      0);
                        }
                    }
                }
                if (d % 5 == 0) {
                    const int32_t row = y + (int32_t)s.counts.size(), x0 = d % 3 ? x + s.nextX : at(900);
                    const PM_Run run{(int16_t)std::clamp(row, 0, kPage - 1), (int16_t)x0, (int16_t)(x0 + 4)};
                    ASSERT_EQ(PM_Generator_FillRun(g, &run), 0);
                }
            }
            ASSERT_EQ(PM_Generator_EndObject(g), 0);
        }
        ExpectSamePages(gen, direct, kPage, true);
        PM_Generator_EndPage(gen);
        PM_Generator_EndPage(direct);
    }
    PM_Generator_Destroy(direct);
}

// Trapezoids written row by row leave what their rows' runs leave, written
// one by one as the generator writes runs: for rows on and off the page,
// edges near the page, at the ends of the near range and beyond the 16-bit
// columns, empty rows, runs collected after an upward one and raster
// operations that need pixels, through both trapezoid entries.
TEST_F(DLGen, TrapezoidRowsAreTheRunsOfTheirRows) {
    PM_Generator* direct = PM_Generator_Create(mem.context, &renderer, nullptr, kMax, kMax, 0);
    ASSERT_NE(direct, nullptr);
    std::mt19937 random(11);
    auto below = [&](int32_t n) { return (int32_t)(random() % (uint32_t)n); };
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    // floor(x + 0.5) of x in single precision, summed rows as the generator sums them.
    auto centre = [](double x) { return (int32_t)std::floor((double)(float)x + 0.5); };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const int32_t rop = round % 3 == 2 ? ROP_XOR : ROP_COPY;
        std::vector<PM_Trapezoid> shapes;
        for (int k = 0; k < 60; ++k) {
            const int32_t rows = 1 + below(rop == ROP_XOR ? 8 : PM_DLGEN_OBJECT_ROWS);
            const int32_t y0 = below(6) == 0 ? below(8) - 4 + (below(2) ? kPage - 4 : 0) : below(kPage);
            // Edges about a column, at the ends of the near range, and past 16 bits.
            const double centres[] = {uniform(-3, 900), 32767.0 + uniform(-6, 6), -32767.0 + uniform(-6, 6),
                                      65535.0 + uniform(-6, 6), -65536.0 + uniform(-6, 6), uniform(-70000, 70000)};
            const double x = centres[below(3) == 0 ? below(6) : 0];
            const double slope = below(4) == 0 ? uniform(-40, 40) : uniform(-3, 3);
            if (below(8) == 0) {
                // Both edges just inside or past the near range, moving little.
                const double at = (below(2) ? 1 : -1) * (32767.5 + uniform(-1, 0.5));
                shapes.push_back({y0, y0 + rows - 1, at, at + uniform(-0.5, 0.5), uniform(-0.2, 0.2),
                                  uniform(-0.2, 0.2)});
                continue;
            }
            shapes.push_back({y0, y0 + rows - 1, x, x + uniform(-2, 30), slope, slope + uniform(-2, 2)});
        }
        for (PM_Generator* g : {gen, direct}) {
            ASSERT_EQ(PM_Generator_StartPage(g, kPage, kPage, 0, 0), 0);
            auto* st = static_cast<PM_DLGeneratorState*>(g->state);
            ASSERT_EQ(PM_Generator_BeginObject(g, 0, 0x11223300, nullptr, rop), 0);
            for (const PM_Trapezoid& t : shapes) {
                if (g == gen) {
                    // Trapezoids on the page with near ends, as a rectangle clip hands them over, also take
                    // the entry for those.
                    const double n = t.y1 - t.y0;
                    const bool onPage = t.y0 >= 0 && t.y1 < kPage && std::fabs(t.x0) < PM_NEAR_COLUMNS &&
                                        std::fabs(t.x1) < PM_NEAR_COLUMNS && (float)t.x0 < 32767.5f &&
                                        (float)t.x1 < 32767.5f &&
                                        std::fabs(t.x0 + t.dx0 * n) < PM_NEAR_COLUMNS &&
                                        std::fabs(t.x1 + t.dx1 * n) < PM_NEAR_COLUMNS;
                    ASSERT_EQ(onPage && below(2) ? PM_DLGenerator_FillTrapezoidOnPage(g, &t)
                                                 : PM_Generator_FillTrapezoid(g, &t),
                              0);
                    continue;
                }
                double l = t.x0, r = t.x1;
                for (int32_t row = t.y0; row <= t.y1; ++row, l += t.dx0, r += t.dx1) {
                    const int32_t a = centre(l), b = centre(r) - 1;
                    ASSERT_EQ(st->markMode ? PM_DLGenerator_MarkRun(st, row, a, b) : PM_DLGenerator_AddRun(st, row, a, b),
                              0);
                }
            }
            ASSERT_EQ(PM_Generator_EndObject(g), 0);
        }
        ExpectSamePages(gen, direct, kPage, true);
        PM_Generator_EndPage(gen);
        PM_Generator_EndPage(direct);
    }
    PM_Generator_Destroy(direct);
}

// Trapezoids of more rows, on the page with near ends, as a rectangle clip
// hands them over, become the same objects through the entry for those: for
// edges that do not move (a rectangle), slopes that cross the page in a few
// rows, and edges near the ends of the near range.
TEST_F(DLGen, TrapezoidObjectsOnThePageAreTheSameThroughBothEntries) {
    PM_Generator* general = PM_Generator_Create(mem.context, &renderer, nullptr, kMax, kMax, 0);
    ASSERT_NE(general, nullptr);
    std::mt19937 random(13);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    std::vector<PM_Trapezoid> shapes;
    for (int k = 0; k < 400; ++k) {
        const int32_t rows = PM_DLGEN_OBJECT_ROWS + 1 + (int32_t)(random() % 60);
        const int32_t y0 = (int32_t)(random() % (uint32_t)(kPage - rows));
        const double n = rows - 1;
        PM_Trapezoid t{};
        switch (k % 4) {
            case 0:  // a rectangle
                t = {y0, y0 + rows - 1, uniform(0, 500), uniform(500, 900), 0, 0};
                break;
            case 1: {  // from one end of the near range to the other
                const double a = uniform(-32767.9, -32000), b = uniform(32000, 32767.9);
                t = {y0, y0 + rows - 1, a, a + uniform(0, 3), (b - a) / n, (b - a) / n + uniform(-0.01, 0.01)};
                break;
            }
            case 2: {  // about the far end of the near range
                const double a = 32767.5 - uniform(0, 1);
                t = {y0, y0 + rows - 1, a - uniform(0, 2), a, uniform(-0.02, 0), uniform(-0.02, 0)};
                break;
            }
            default:
                t = {y0, y0 + rows - 1, uniform(-20, 900), 0, uniform(-9, 9), uniform(-9, 9)};
                t.x1 = t.x0 + uniform(0, 60);
                break;
        }
        const bool near = std::fabs(t.x0) < PM_NEAR_COLUMNS && std::fabs(t.x1) < PM_NEAR_COLUMNS &&
                          (float)t.x0 < 32767.5f && (float)t.x1 < 32767.5f &&
                          std::fabs(t.x0 + t.dx0 * n) < PM_NEAR_COLUMNS && std::fabs(t.x1 + t.dx1 * n) < PM_NEAR_COLUMNS;
        if (near) shapes.push_back(t);
    }
    ASSERT_GT(shapes.size(), 300u);
    // Each object as row, kind, rows and its data bytes (the test reader's pixels
    // would overflow at the ends of the 16.16 range).
    std::vector<std::vector<int64_t>> objects[2];
    PM_Generator* both[2] = {gen, general};
    for (int g = 0; g < 2; ++g) {
        ASSERT_EQ(PM_Generator_StartPage(both[g], kPage, kPage, 0, 0), 0);
        ASSERT_EQ(PM_Generator_BeginObject(both[g], 0, 0x11223300, nullptr, ROP_COPY), 0);
        for (const PM_Trapezoid& t : shapes)
            ASSERT_EQ(g == 0 ? PM_DLGenerator_FillTrapezoidOnPage(gen, &t) : PM_Generator_FillTrapezoid(general, &t), 0);
        ASSERT_EQ(PM_Generator_EndObject(both[g]), 0);
        PM_DLPage* page = nullptr;
        ASSERT_EQ(PM_Generator_FinishPage(both[g], &page), 0);
        for (int32_t row = 0; row < kPage; ++row) {
            for (PM_DLObject* o = page->lineTable->startList[row]; o != nullptr; o = o->next) {
                const uint32_t kind = o->flags & PM_DLF_KIND_MASK;
                std::vector<int64_t> object{row, kind, o->rows};
                const auto* data = PM_DLObject_Data(o);
                if (kind == PM_DLK_RECT) {
                    const auto* rect = reinterpret_cast<const PM_DLRectData*>(data);
                    object.insert(object.end(), {rect->x0, rect->x1});
                } else {
                    const auto* z = reinterpret_cast<const PM_DLTrapezoidData*>(data);
                    object.insert(object.end(), {z->x0, z->x1, z->dx0, z->dx1});
                }
                objects[g].push_back(object);
            }
        }
    }
    EXPECT_EQ(objects[0], objects[1]);
    size_t trapezoids = 0;
    for (const auto& o : objects[0]) trapezoids += o[1] == PM_DLK_TRAP_ROUND ? 1 : 0;
    EXPECT_GT(trapezoids, 200u);
    EXPECT_LT(trapezoids, objects[0].size());
    PM_Generator_EndPage(general);
    PM_Generator_Destroy(general);
}

TEST_F(DLGen, NextObjectNeverExtendsAFlushedRunList) {
    Begin(ROP_COPY, 0x11111100);
    ASSERT_EQ(FillRun(10, 0, 3), 0);
    ASSERT_EQ(FillRun(11, 1, 4), 0);
    ASSERT_EQ(FillRun(5, 20, 23), 0);  // upward: collected, written at the end
    End();
    // The same run one row below the last written one, in another colour.
    Begin(ROP_COPY, 0x22222200);
    ASSERT_EQ(FillRun(6, 20, 23), 0);
    End();
    dlr::Page page = Finish();
    bool found = false;
    for (const dlr::Object& o : page.objects) {
        if (o.startRow != 6) continue;
        found = true;
        EXPECT_EQ(o.value.bytes[0], 0x22);
        EXPECT_EQ(o.order, 0x200u);
    }
    EXPECT_TRUE(found) << dlr::Describe(page);
}

TEST_F(DLGen, ThinLines) {
    struct Case {
        const char* name;
        int32_t rop;
        PM_Line line;
        std::vector<DLRun> expected;
        bool thinLineObject;
    } cases[] = {
        {"flat", ROP_COPY, {0.5, 0.5, 10.5, 0.9}, {{0, 0, 10}}, false},
        // No middle rows: an object of 0 rows would never be retired by the renderer.
        {"xor, no middle rows", ROP_XOR, {0.5, 0.5, 3.5, 1.6}, {{0, 0, 1}, {1, 1, 3}}, false},
        {"xor, two middle rows", ROP_XOR, {0.5, 0.5, 0.5, 3.5}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 0}, {3, 0, 0}},
         true},
        {"long copy line", ROP_COPY, {2.5, 0.5, 2.5, 10.25}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(PM_Generator_StartPage(gen, kPage, kPage, 0, 0), 0);
        Begin(c.rop);
        ASSERT_EQ(PM_Generator_DrawLine(gen, &c.line), 0);
        End();
        dlr::Page page = Finish();
        bool sawThinLine = false;
        std::vector<DLRun> runs;
        for (const dlr::Object& o : page.objects) {
            if (o.kind == PM_DLK_THINLINE) {
                sawThinLine = true;
                EXPECT_GT(o.rows, 0);
            }
            runs.insert(runs.end(), o.runs.begin(), o.runs.end());
        }
        EXPECT_EQ(sawThinLine, c.thinLineObject) << dlr::Describe(page);
        std::sort(runs.begin(), runs.end(), [](const DLRun& a, const DLRun& b) { return a.row < b.row; });
        if (!c.expected.empty()) {
            EXPECT_EQ(runs, c.expected) << dlr::Describe(page);
        } else {
            // Vertical line from row 0 to row 10: every row 0..10 covers column 2.
            std::set<int32_t> rows;
            for (const DLRun& r : runs) {
                EXPECT_EQ(r.x0, 2);
                EXPECT_EQ(r.x1, 2);
                rows.insert(r.row);
            }
            EXPECT_EQ(rows.size(), 11u);
        }
        PM_Generator_EndPage(gen);
    }
}

TEST_F(DLGen, MasksBitmapsAndSpanSets) {
    Begin();
    // A 1 x 1 mask scaled to 4 x 4 paints a square.
    uint8_t one = 0x80;
    PM_Mask mask{100, 100, 1, 1, 4, 4, 1, &one};
    ASSERT_EQ(PM_Generator_DrawMask(gen, &mask), 0);
    // A bitmap with polarity 0 paints the zero bits: 0b00111100 -> columns 0-1 and 6-7.
    uint8_t bits = 0x3C;
    PM_Bitmap bitmap{200, 200, 1, 8, 0, &bits};
    ASSERT_EQ(PM_Generator_DrawBitmap(gen, &bitmap), 0);
    uint16_t counts[2] = {2, 1};
    PM_SpanRun spans[3] = {{0, 1}, {5, 6}, {2, 2}};
    PM_SpanSet set{300, 300, 2, 7, 1, 2, 3, counts, spans};
    ASSERT_EQ(PM_Generator_DrawSpanSet(gen, &set), 0);
    // Refused records.
    PM_Mask reduced{0, 0, 2, 2, 1, 1, 1, &one};
    EXPECT_EQ(PM_Generator_DrawMask(gen, &reduced), 1);
    PM_SpanSet wrongKind = set;
    wrongKind.kind = 2;
    EXPECT_EQ(PM_Generator_DrawSpanSet(gen, &wrongKind), 1);
    End();
    dlr::Page page = Finish();
    std::vector<DLRun> expected = Rows(100, 103, 100, 103);
    std::vector<DLRun> rest = {{200, 200, 201}, {200, 206, 207}, {300, 300, 301}, {300, 305, 306}, {301, 302, 302}};
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(dlr::AllRuns(page), expected) << dlr::Describe(page);
}

TEST_F(DLGen, ImageRunsCarryTheImageRecord) {
    Begin(ROP_COPY, 0, nullptr, 2);
    PM_Image image{10, 20, 4, 2, 4, 2, 0, 0, 0, nullptr, nullptr};
    ASSERT_EQ(PM_Generator_BeginImage(gen, &image), 0);
    EXPECT_EQ(image.spooled, 0);
    ASSERT_NE(image.buffer, nullptr);
    EXPECT_EQ(mem.context->dlHeap->locked, 1u);  // until the runs start
    PM_Run runs[2] = {{20, 10, 13}, {21, 10, 13}};
    ASSERT_EQ(PM_Generator_DrawImageRuns(gen, runs, 2), 0);
    EXPECT_EQ(mem.context->dlHeap->locked, 0u);
    EXPECT_EQ(St()->currentImage, nullptr);
    End();
    dlr::Page page = Finish();
    ASSERT_EQ(page.objects.size(), 1u);
    EXPECT_TRUE(page.objects[0].record);
    EXPECT_EQ(page.objects[0].tag, 2u);
    const auto* record = static_cast<const PM_DLImageRecord*>(page.objects[0].value.record);
    EXPECT_EQ(record->type, 1);
    EXPECT_EQ(record->pixels, image.buffer);
    EXPECT_EQ(page.objects[0].runs, Rows(20, 21, 10, 13));
}

TEST_F(DLGen, RefusalsAndByteImages) {
    EXPECT_EQ(PM_Generator_StartPage(gen, kMax + 1, 10, 0, 0), 1);
    ASSERT_EQ(PM_Generator_StartPage(gen, kPage, kPage, 0, 0), 0);
    EXPECT_EQ(PM_Generator_FillRun(gen, nullptr), 1);
    PM_ByteImage byteImage{};
    EXPECT_EQ(PM_Generator_BeginByteImage(gen, &byteImage), 1);
    EXPECT_EQ(PM_Generator_DrawByteImageRuns(gen, nullptr, 0), 1);
    EXPECT_EQ(PM_Generator_StartByteImageRuns(gen), 1);
    EXPECT_EQ(PM_Generator_AddByteImageRun(gen, nullptr), 1);
    EXPECT_EQ(PM_Generator_EndByteImageRuns(gen), 1);
    EXPECT_EQ(PM_Generator_EndImageRuns(gen), 0);
    bool sawErr = false;
    for (const auto& t : mem.texts) sawErr |= t.rfind("ERR:", 0) == 0 && t.find("PM_DLGenerator") != std::string::npos;
    EXPECT_TRUE(sawErr);
}

TEST_F(DLGen, StartPageTracesAndFinishLocksTheHeap) {
    EXPECT_TRUE(mem.Saw("PM : start page  1 (w: 1000 x h: 1000)\n"));
    Finish();
    EXPECT_EQ(mem.context->dlHeap->locked, 1u);
    EXPECT_EQ(St()->page.lineTable, &St()->lineTable);
    EXPECT_NE(St()->lineTable.spoolFile, nullptr);
    ASSERT_EQ(PM_Generator_EndPage(gen), 0);
    EXPECT_EQ(mem.context->dlHeap->locked, 0u);
    EXPECT_EQ(St()->blockPool->blocksInUse, 0);
}

}  // namespace

namespace {

TEST_F(DLGen, ShortagesReachTheFallbackHook) {
    EXPECT_EQ(mem.context->dlHeap->lowMemoryHandler, &PM_DLGenerator_LowMemory);
    // This generator has no renderer to fall back through: each trigger
    // traces and fails hard.
    St()->orderCounter = PM_DLGEN_LAST_ORDER;
    EXPECT_EQ(PM_Generator_BeginObject(gen, 0, 0, nullptr, ROP_COPY), 1);
    EXPECT_TRUE(mem.Saw("PM : Exec Fallback from [Overflow Number of DL Objects] \n"));
    St()->orderCounter = 0;
    Begin();
    St()->blockPool->maxBlocks = 0;
    EXPECT_EQ(FillRun(0, 0, 5), 1);
    EXPECT_TRUE(mem.Saw("PM : Exec Fallback from [Lack of Heap Memory (DL)] \n"));
}

// A flush that fails on its first run still empties every row it collected:
// nothing stale may reach the next object.
TEST_F(DLGen, FailedFlushLeavesNoCollectedRuns) {
    Begin();
    ASSERT_EQ(FillRun(10, 0, 5), 0);
    for (int32_t row = 4; row < 9; ++row) ASSERT_EQ(FillRun(row, 20, 30), 0);  // upward: collected
    ASSERT_EQ(St()->markMode, 1);
    St()->fill = St()->capacity - PM_DL_RUN_ROOM;
    St()->blockPool->maxBlocks = 0;
    EXPECT_EQ(PM_Generator_EndObject(gen), 1);
    for (int32_t row = 0; row < kPage; ++row) EXPECT_EQ(St()->markHeads[row], nullptr) << row;
    EXPECT_EQ(St()->markMode, 0);
    EXPECT_EQ(St()->markCount, 0);
}

}  // namespace

namespace {

// The near-page column of the pixel-centre rule against floor(float(x) + 0.5):
// floats next to half-integers, tiny values, the ends of the near range and
// doubles that round up to them as floats, then random values.
TEST(CentreColumn, NearValuesFloorAsTheLibrary) {
    auto reference = [](double x) {
        return static_cast<int32_t>(std::floor(static_cast<double>(static_cast<float>(x)) + 0.5));
    };
    std::vector<double> values = {0.0, -0.0, 1e-30, -1e-30, 1e-45, -1e-45, 0.25, -0.25, 32767.99, -32767.99,
                                  std::nextafter(PM_NEAR_COLUMNS, 0.0), -std::nextafter(PM_NEAR_COLUMNS, 0.0)};
    for (double h : {0.5, 1.5, 2.5, 100.5, 4095.5, 4096.5, 32766.5, 32767.5}) {
        for (double sign : {1.0, -1.0}) {
            const auto f = static_cast<float>(sign * h);
            for (float v : {f, std::nextafter(f, 1e9f), std::nextafter(f, -1e9f)}) {
                values.push_back(v);
                values.push_back(std::nextafter(static_cast<double>(v), 1e9));
                values.push_back(std::nextafter(static_cast<double>(v), -1e9));
            }
        }
    }
    std::mt19937 random(5);
    std::uniform_real_distribution<double> wide(-PM_NEAR_COLUMNS, PM_NEAR_COLUMNS), unit(-2.0, 2.0);
    for (int k = 0; k < 20000; ++k) values.push_back(k % 2 == 0 ? wide(random) : unit(random));
    for (double x : values) {
        if (!(std::fabs(x) < PM_NEAR_COLUMNS)) continue;
        EXPECT_EQ(PM_NearCentreColumn(x), reference(x)) << std::hexfloat << x;
    }
}

TEST(DLReader, UnknownKindsAndBadCodesAreErrors) {
    alignas(8) uint8_t storage[64] = {};
    auto* object = reinterpret_cast<PM_DLObject*>(storage + 4);
    for (uint32_t kind : {0x50u, 0x60u, 0x70u}) {
        object->flags = 0x100 | kind;
        EXPECT_NE(dlr::ReadObject(object, 0).error, "") << kind;
    }
    // A run list whose code bytes start with a repeat count.
    object->flags = 0x100 | PM_DLK_RUNLIST;
    object->codeBytes = 5;
    PM_DLObject_Data(object)[4] = 0x03;
    EXPECT_NE(dlr::ReadObject(object, 0).error, "");
}

}  // namespace
