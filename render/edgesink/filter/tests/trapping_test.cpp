// The trapping filter: the trap decision over the numbers it is defined by,
// then whole images through the filter into a recording stage: the pixels
// written at edges, the three-line delay, mono pass-through, short images,
// and the lines given back when an image fails.
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "render/edgesink/ES_EdgeLine.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_StageReq.h"
#include "render/edgesink/filter/ES_FilterTrapping.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

// `a` is the new colour of P and `b` that of N. They carry a result when `traps` is true;
// otherwise they are not to be read.
struct Decision {
    bool traps;
    Rgb a, b;
};

// The thresholds are derived afresh from the parameter on each call, so no case depends on an
// earlier one. The default of 5 is also what the fixture creates its filter with, so the colours
// found here reappear in the image tests.
Decision Decide(Rgb p, Rgb n, int32_t parameter = 5) {
    uint8_t t[3];
    ES_FilterTrapping_Thresholds(parameter, t);
    Decision d{};
    d.traps = ES_FilterTrapping_Decide(p.data(), n.data(), t, d.a.data(), d.b.data()) != 0;
    return d;
}

// Next to a light colour, black rises by 13 and the light component falls by 13 (255 to 242). Next
// to a medium colour black stays as it is and each component of the other falls by 26: (200, 100,
// 50) becomes (174, 74, 24). The last two rows show the parameter moving the border between the
// two: (235, 0, 0) gives 222 and 13 as light under 4, but 209 and 0 as medium under 5. Mirrored
// rows check that the answer follows the colour and not the argument position.
TEST(TrappingDecision, TheFiveCases) {
    struct Case {
        const char* what;
        Rgb p, n;
        int32_t parameter;
        Decision want;
    } cases[] = {
        {"black P, light N", {0, 0, 0}, {255, 0, 0}, 5, {true, {13, 0, 0}, {242, 0, 0}}},
        {"light P, black N", {255, 0, 0}, {0, 0, 0}, 5, {true, {242, 0, 0}, {13, 0, 0}}},
        {"dark blue, black", {0, 0, 100}, {0, 0, 0}, 5, {false, {}, {}}},
        {"black, gray", {0, 0, 0}, {90, 90, 90}, 5, {false, {}, {}}},
        {"medium, black", {200, 100, 50}, {0, 0, 0}, 5, {true, {174, 74, 24}, {0, 0, 0}}},
        {"gray 128, blue", {128, 128, 128}, {0, 0, 255}, 5, {true, {121, 121, 128}, {13, 13, 242}}},
        {"blue, gray 128", {0, 0, 255}, {128, 128, 128}, 5, {true, {13, 13, 242}, {121, 121, 128}}},
        {"gray, near gray", {128, 128, 128}, {120, 130, 135}, 5, {false, {}, {}}},
        {"both coloured, T[6]", {250, 100, 100}, {100, 250, 250}, 5, {true, {225, 100, 100}, {100, 225, 225}}},
        {"both coloured, a component light in neither", {250, 100, 0}, {100, 250, 0}, 5, {false, {}, {}}},
        {"(235, 0, 0) light under parameter 4", {235, 0, 0}, {0, 0, 0}, 4, {true, {222, 0, 0}, {13, 0, 0}}},
        {"(235, 0, 0) medium otherwise", {235, 0, 0}, {0, 0, 0}, 5, {true, {209, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        const Decision d = Decide(c.p, c.n, c.parameter);
        EXPECT_EQ(d.traps, c.want.traps) << c.what;
        // A wrong decision has been reported just above, and without a trap there are no colours
        // to compare.
        if (!c.want.traps || !d.traps) continue;
        EXPECT_EQ(d.a, c.want.a) << c.what;
        EXPECT_EQ(d.b, c.want.b) << c.what;
    }
}

// A stage behind the filter that keeps a copy of every line it is given.
struct Recorder {
    // Has to stay the first member: the filter holds the recorder as an ES_Encoder and finds the
    // table at its start.
    ES_EncoderOps ops;
    ES_LinePool* pool = nullptr;
    int32_t width = 0;
    int32_t begins = 0, ends = 0, destroyed = 0;
    // These lines are back in the pool by the time a test looks, so the pointers serve for
    // counting and identity, not for reading content.
    std::vector<ES_EdgeLine*> seen;             // the records handed on, in order
    std::vector<std::vector<uint8_t>> pixels;   // their pixels at the time (raster lines)
    std::vector<int32_t> kinds;
};

Recorder* Rec(ES_Encoder* e) { return reinterpret_cast<Recorder*>(e); }

// The lambdas capture nothing, which lets them convert to plain function pointers; their state is
// reached through Rec(e). A result of 0 tells the filter that the call succeeded.
ES_EncoderOps RecorderOps() {
    ES_EncoderOps ops{};
    ops.StartPage = [](ES_Encoder*, int32_t, DCM_Controller*) { return 0; };
    ops.EndPage = [](ES_Encoder*, void*) { return 0; };
    ops.BeginImage = [](ES_Encoder* e, int32_t, int32_t, const ES_ImageFormat*) {
        ++Rec(e)->begins;
        return 0;
    };
    ops.EndImage = [](ES_Encoder* e) {
        ++Rec(e)->ends;
        return 0;
    };
    // Drawn from the same pool as the test's own lines, so a single free count at the end covers
    // them all.
    ops.GetLine = [](ES_Encoder* e) { return ES_LinePool_GetEdgeLine(Rec(e)->pool); };
    ops.PassLine = [](ES_Encoder*, void*) { return 0; };
    ops.PutEdgeLine = [](ES_Encoder* e, ES_EdgeLine* line) {
        Recorder* r = Rec(e);
        r->seen.push_back(line);
        r->kinds.push_back(line->kind);
        // The copy has to be made before the line returns to the pool, where its next user may
        // overwrite the buffer. It takes 4 bytes per pixel, so `width` must be set before the
        // first line arrives. For a solid line the bytes are just what the buffer happens to hold,
        // and `kinds` tells the two apart.
        r->pixels.emplace_back(line->pixels, line->pixels + 4 * r->width);
        // Whoever is handed a line owns it. Without this return the pool count checked in TearDown
        // would fall short.
        ES_LinePool_PutEdgeLine(r->pool, line);
        return 0;
    };
    // Refuses on purpose: a line sent down this route would surface as a failed call.
    ops.PutRasterLine = [](ES_Encoder*, ES_RasterLine*) { return -1; };
    // Just counts, because the recorder is a fixture member or a local variable and has no storage
    // to give back.
    ops.Destroy = [](ES_Encoder* e) {
        ++Rec(e)->destroyed;
        return 0;
    };
    return ops;
}

// A pixel of a test image: colour and whether it is an image pixel (class 2).
struct Px {
    Rgb c;
    bool image = false;
};
constexpr Rgb kWhite = {255, 255, 255}, kBlack = {0, 0, 0}, kRed = {255, 0, 0};

// Each test drives a filter whose next stage is the recorder, with both sharing one line pool. A
// line that is lost or held too long on any path therefore shows up in the pool's free count.
class Trapping : public ::testing::Test {
protected:
    // The pool's lines are made for this width, so no test image may be wider.
    static constexpr int32_t kMaxWidth = 32;
    void SetUp() override {
        area.resize(8u << 20);
        // The work memory is laid out inside `area`, and the pool in turn comes from the work
        // memory. The vector must not be resized again while either of them is in use.
        void* const areas[1] = {area.data()};
        const uint32_t sizes[1] = {static_cast<uint32_t>(area.size())};
        memory = DCM_WorkMemory_Init(areas, sizes, 1, "/nonexistent/");
        ASSERT_NE(memory, nullptr);
        const ES_StageReq tally = {1, 0, 8, 0, 0, 0, 1, 1};
        pool = ES_LinePool_Create(memory, kMaxWidth, 16, 4, &tally);
        ASSERT_NE(pool, nullptr);
        recorder.ops = RecorderOps();
        recorder.pool = pool;
        filter = ES_FilterTrapping_Create(5, ES_FORM_EDGE, 8, 0, &monoFormat, 8, 0x1000008, &format,
                                          reinterpret_cast<ES_Encoder*>(&recorder), pool, memory);
        ASSERT_NE(filter, nullptr);
    }
    void TearDown() override {
        // The filter goes first, so that lines it still holds can come back before the count is
        // compared. The pool must be released after that count is read and before the memory it
        // was made from is destroyed.
        if (filter != nullptr) filter->ops.Destroy(filter);
        EXPECT_EQ(pool->freeEdgeLineCount, pool->edgeLineCount) << "every line back in the pool";
        ES_LinePool_Release(pool);
        DCM_WorkMemory_Destroy(memory);
    }
    // Byte of the first colour component: after the tag (packing 1) or before it.
    int32_t ColourAt() const { return format.packing == 1 ? 1 : 0; }
    // One line of solid runs (equal neighbours merged), colour bytes 1-3 (0-2
    // with the tag byte last).
    ES_EdgeLine* Line(const std::vector<Px>& row) {
        ES_EdgeLine* line = ES_LinePool_GetEdgeLine(pool);
        EXPECT_NE(line, nullptr);
        int32_t n = 0;
        for (size_t x = 0; x < row.size(); ++x) {
            const Px& p = row[x];
            if (n > 0 && row[x - 1].c == p.c && row[x - 1].image == p.image) {
                // x1 is the last pixel inside the run, not one past it, so a run starts with x0
                // equal to x1 and grows by one per equal neighbour. Black, black, red gives the
                // runs 0-1 and 2-2.
                ++line->runs[n - 1].x1;
                continue;
            }
            // A change of class starts a new run even where the colour stays the same.
            ES_EdgeRun& r = line->runs[n++];
            r.flags = p.image ? 2 : 0;
            r.x0 = r.x1 = static_cast<int16_t>(x);
            const int32_t at = 8 * ColourAt();
            // Byte k of a pixel sits in bits 8k and up of the value. Red with the tag byte first
            // is 255 << 8, or 0xFF00; with the tag byte last it is 0xFF. The tag byte itself stays
            // 0.
            r.value = uint64_t{p.c[0]} << at | uint64_t{p.c[1]} << (at + 8) | uint64_t{p.c[2]} << (at + 16);
        }
        line->runCount = n;
        line->kind = ES_LINE_SOLID;
        return line;
    }
    // Runs a colour image through the filter; the colours handed on.
    std::vector<std::vector<Rgb>> Run(const std::vector<std::vector<Px>>& image) {
        const auto w = static_cast<int32_t>(image[0].size()), h = static_cast<int32_t>(image.size());
        // The recorder needs the width before its first line, as it sizes its copies by it.
        recorder.width = w;
        EXPECT_EQ(filter->ops.StartPage(filter, 0, nullptr), 0);
        EXPECT_EQ(filter->ops.BeginImage(filter, w, h, &format), 0);
        for (int32_t y = 0; y < h; ++y) {
            EXPECT_EQ(filter->ops.PutEdgeLine(filter, Line(image[y])), 0);
            EXPECT_EQ(static_cast<int32_t>(recorder.seen.size()), y >= 3 ? y - 2 : 0) << "three lines late";
        }
        EXPECT_EQ(filter->ops.EndImage(filter), 0);
        EXPECT_EQ(filter->ops.EndPage(filter, nullptr), 0);
        std::vector<std::vector<Rgb>> out;
        for (const auto& bytes : recorder.pixels) {
            std::vector<Rgb> row;
            // The offsets 1 to 3 assume the tag byte comes first, which is the fixture's initial
            // packing. For the other packing use RunAs, which returns raw bytes.
            for (int32_t x = 0; x < w; ++x) row.push_back({bytes[4 * x + 1], bytes[4 * x + 2], bytes[4 * x + 3]});
            out.push_back(row);
        }
        return out;
    }
    // The same line as pixel-backed runs (one per stretch of a class, cut at
    // random): the filter learns nothing from such runs and tests every pixel.
    ES_EdgeLine* PixelLine(const std::vector<Px>& row, std::mt19937& random) {
        ES_EdgeLine* line = ES_LinePool_GetEdgeLine(pool);
        EXPECT_NE(line, nullptr);
        int32_t n = 0;
        for (size_t x = 0; x < row.size(); ++x) {
            const Px& p = row[x];
            line->pixels[4 * x + (ColourAt() == 1 ? 0 : 3)] = 0x5A;  // the tag byte: the filter sets it
            std::memcpy(line->pixels + 4 * x + ColourAt(), p.c.data(), 3);
            // A change of class always cuts the run; inside a class about one pixel in four cuts
            // it as well. Run borders thus fall in places that say nothing about colour.
            if (n > 0 && row[x - 1].image == p.image && random() % 4 != 0) {
                ++line->runs[n - 1].x1;
                continue;
            }
            ES_EdgeRun& r = line->runs[n++];
            r.flags = (p.image ? 2 : 0) | ES_RUN_PIXELS;
            r.x0 = r.x1 = static_cast<int16_t>(x);
            // Each run points at its own first pixel, not at the start of the line: a run starting
            // at x = 5 points 20 bytes in.
            ES_EdgeRun_SetPixels(&r, line->pixels + 4 * x);
        }
        line->runCount = n;
        line->kind = ES_LINE_RASTER;
        return line;
    }
    // Runs an image through the filter as solid runs or as pixel-backed ones.
    std::vector<std::vector<uint8_t>> RunAs(const std::vector<std::vector<Px>>& image, bool pixels,
                                            std::mt19937& random) {
        const auto w = static_cast<int32_t>(image[0].size()), h = static_cast<int32_t>(image.size());
        recorder.width = w;
        // Cleared here, unlike in Run, so that calls can follow each other directly.
        recorder.pixels.clear();
        recorder.seen.clear();
        EXPECT_EQ(filter->ops.StartPage(filter, 0, nullptr), 0);
        EXPECT_EQ(filter->ops.BeginImage(filter, w, h, &format), 0);
        for (int32_t y = 0; y < h; ++y) {
            ES_EdgeLine* line = pixels ? PixelLine(image[y], random) : Line(image[y]);
            EXPECT_EQ(filter->ops.PutEdgeLine(filter, line), 0);
        }
        EXPECT_EQ(filter->ops.EndImage(filter), 0);
        EXPECT_EQ(filter->ops.EndPage(filter, nullptr), 0);
        // A copy, tag bytes included, which the clearing in the next call leaves intact.
        return recorder.pixels;
    }
    static std::vector<Px> Row(std::initializer_list<Rgb> colours) {
        std::vector<Px> row;
        for (const Rgb& c : colours) row.push_back({c});
        return row;
    }

    std::vector<uint8_t> area;
    DCM_WorkMemory* memory = nullptr;
    ES_LinePool* pool = nullptr;
    // The filter keeps using this record until its Destroy in TearDown, so it has to live as long
    // as the fixture.
    Recorder recorder;
    ES_Encoder* filter = nullptr;
    ES_ImageFormat format{3, 4, 1, 1};
    ES_ImageFormat monoFormat{1, 1, 0, 0};
};

TEST_F(Trapping, RedNextToBlackSpreadsOverTheEdge) {
    const std::vector<Px> row = Row({kBlack, kBlack, kBlack, kRed, kRed, kRed, kRed});
    const auto out = Run({row, row, row, row, row});
    // The edge lies between x = 2 and x = 3 and changes two pixels on each side: 1 and 2 turn to
    // 13, 3 and 4 to 242. Pixels 0 and 5 are the first ones out of reach and keep their colour.
    ASSERT_EQ(out.size(), 5u);
    const Rgb redSide = {242, 0, 0}, blackSide = {13, 0, 0};
    for (size_t y = 0; y + 1 < out.size(); ++y) {
        EXPECT_EQ(out[y][0], kBlack) << y;
        EXPECT_EQ(out[y][1], blackSide) << y;
        EXPECT_EQ(out[y][2], blackSide) << y;
        EXPECT_EQ(out[y][3], redSide) << y;
        EXPECT_EQ(out[y][4], redSide) << y;
        EXPECT_EQ(out[y][5], kRed) << y;
    }
    // The last line is never the one processed.
    EXPECT_EQ(out[4][2], kBlack);
    EXPECT_EQ(out[4][3], kRed);
    for (int32_t k : recorder.kinds) EXPECT_EQ(k, ES_LINE_RASTER);
}

TEST_F(Trapping, GrayNextToBlueAndVerticalEdges) {
    const Rgb gray = {128, 128, 128}, blue = {0, 0, 255};
    const auto out = Run({Row({blue, blue, gray, gray}), Row({blue, blue, gray, gray}), Row({blue, blue, gray, gray})});
    EXPECT_EQ(out[0][2], (Rgb{121, 121, 128}));
    EXPECT_EQ(out[0][1], (Rgb{13, 13, 242}));
    // A horizontal edge: red under black, traps upwards and downwards.
    recorder.pixels.clear();
    recorder.seen.clear();
    const auto v = Run({Row({kBlack, kBlack}), Row({kBlack, kBlack}), Row({kRed, kRed}), Row({kRed, kRed})});
    EXPECT_EQ(v[2][0], (Rgb{242, 0, 0}));
    EXPECT_EQ(v[3][0], (Rgb{242, 0, 0}));
    EXPECT_EQ(v[1][0], (Rgb{13, 0, 0}));
    EXPECT_EQ(v[0][0], (Rgb{13, 0, 0}));
}

TEST_F(Trapping, WhiteNeverTrapsAndTheFirstPixelAfterWhiteIsPassedOver) {
    const auto out = Run({Row({kBlack, kBlack, kBlack}), Row({kWhite, kRed, kRed}), Row({kWhite, kRed, kRed})});
    EXPECT_EQ(out[0][0], kBlack);
    EXPECT_EQ(out[1][0], kWhite);
    // (1, 1) follows white and is not examined; (1, 2) is, against black above.
    EXPECT_EQ(out[1][1], kRed);
    EXPECT_EQ(out[0][1], kBlack);
    EXPECT_EQ(out[1][2], (Rgb{242, 0, 0}));
    EXPECT_EQ(out[0][2], (Rgb{13, 0, 0}));
}

TEST_F(Trapping, ImagePixelsCompareNothingAcrossTheImageStart) {
    std::vector<Px> top = Row({kRed, kBlack, kBlack});
    top[0].image = true;
    std::vector<Px> second = Row({kRed, kBlack, kBlack});
    second[0].image = true;
    const auto out = Run({top, second, Row({kBlack, kBlack, kBlack})});
    // The class-2 red at x = 0 has nothing to its left or above on line 0;
    // black at x = 1 still traps against it.
    EXPECT_EQ(out[0][1], (Rgb{13, 0, 0}));
    // The image pixel is still rewritten, because the trap found from its black neighbour changes
    // both sides of the edge.
    EXPECT_EQ(out[0][0], (Rgb{242, 0, 0}));
}

TEST_F(Trapping, ShortImagesPassOnlyAtTheirEnd) {
    for (int32_t h = 1; h <= 3; ++h) {
        SCOPED_TRACE(h);
        recorder.pixels.clear();
        recorder.seen.clear();
        std::vector<std::vector<Px>> image(h, Row({kBlack, kRed}));
        const auto out = Run(image);
        ASSERT_EQ(static_cast<int32_t>(out.size()), h);
        if (h == 1) { EXPECT_EQ(out[0][1], kRed); } // a 1-line image is passed on unchanged
        if (h > 1) { EXPECT_EQ(out[0][1], (Rgb{242, 0, 0})); }
    }
}

TEST_F(Trapping, MonoPagesPassAtOnceUnchanged) {
    // Run is not used because it expects the three-line delay, so the recorder's width has to be
    // set by hand.
    recorder.width = 4;
    ASSERT_EQ(filter->ops.StartPage(filter, 1, nullptr), 0);
    ASSERT_EQ(filter->ops.BeginImage(filter, 4, 2, &monoFormat), 0);
    ES_EdgeLine* line = Line(Row({kBlack, kRed, kRed, kBlack}));
    ASSERT_EQ(filter->ops.PutEdgeLine(filter, line), 0);
    ASSERT_EQ(recorder.seen.size(), 1u);
    // The same record in its solid form, not a copy turned into raster, shows that the filter left
    // the line alone.
    EXPECT_EQ(recorder.seen[0], line);
    EXPECT_EQ(recorder.kinds[0], ES_LINE_SOLID);
    ASSERT_EQ(filter->ops.PutEdgeLine(filter, Line(Row({kBlack, kRed, kRed, kBlack}))), 0);
    EXPECT_EQ(filter->ops.EndImage(filter), 0);
    EXPECT_EQ(recorder.ends, 1);
}

TEST_F(Trapping, FailuresGiveTheHeldLinesBack) {
    // No page open.
    EXPECT_EQ(filter->ops.BeginImage(filter, 4, 4, &format), -1);
    ASSERT_EQ(filter->ops.StartPage(filter, 0, nullptr), 0);
    // A packing without a tag byte.
    const ES_ImageFormat three{3, 3, 0, 1};
    EXPECT_EQ(filter->ops.BeginImage(filter, 4, 4, &three), -1);
    // EndImage before every line arrived: nothing passed on, the lines back.
    recorder.width = 4;
    ASSERT_EQ(filter->ops.BeginImage(filter, 4, 6, &format), 0);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(filter->ops.PutEdgeLine(filter, Line(Row({kBlack, kRed, kRed, kRed}))), 0);
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(filter->ops.EndImage(filter), -1);
    EXPECT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(pool->freeEdgeLineCount, pool->edgeLineCount);
    // An image left unfinished is dropped by the next BeginImage.
    ASSERT_EQ(filter->ops.BeginImage(filter, 4, 6, &format), 0);
    ASSERT_EQ(filter->ops.PutEdgeLine(filter, Line(Row({kBlack, kRed, kRed, kRed}))), 0);
    ASSERT_EQ(filter->ops.BeginImage(filter, 4, 1, &format), 0);
    // Read before the new image receives its line, so a full pool proves that the line held for
    // the abandoned image came back.
    EXPECT_EQ(pool->freeEdgeLineCount, pool->edgeLineCount);
    ASSERT_EQ(filter->ops.PutEdgeLine(filter, Line(Row({kBlack, kRed, kRed, kRed}))), 0);
    EXPECT_EQ(filter->ops.EndImage(filter), 0);
}

// Solid runs let the filter pass flat and white stretches whole; the same
// pixels in pixel-backed runs are tested one by one. Both must come out
// alike, over pages of overlapping panels, thin strokes and image patches,
// with the tag byte first and last.
TEST_F(Trapping, RunsPassedWholeTrapLikePixelsTestedOneByOne) {
    // The fixed seed repeats the same pages on each run, so a failure can be found again by its
    // packing and round.
    std::mt19937 random(7);
    for (uint32_t packing : {1u, 2u}) {
        SCOPED_TRACE(packing);
        // Changed in the fixture's format, from which Line, PixelLine and BeginImage all take the
        // position of the tag byte.
        format.packing = packing;
        const Rgb palette[] = {kWhite, kBlack, kRed, {128, 128, 128}, {0, 0, 255}, {250, 100, 100},
                               {100, 250, 250}, {31, 58, 110}, {214, 230, 245}, {200, 100, 50}};
        for (int32_t round = 0; round < 60; ++round) {
            SCOPED_TRACE(round);
            // Widths run from 5 to 32, the pool's limit, and heights from 1 to 12, so images
            // shorter than the delay occur too.
            const int32_t w = 5 + static_cast<int32_t>(random() % (kMaxWidth - 4));
            const int32_t h = 1 + static_cast<int32_t>(random() % 12);
            std::vector<std::vector<Px>> image(h, std::vector<Px>(w, Px{kWhite}));
            for (int32_t k = 0, shapes = static_cast<int32_t>(random() % 8); k < shapes; ++k) {
                const int32_t x0 = random() % w, y0 = random() % h;
                // w - x0 and h - y0 are at least 1, so the remainder is defined and the panel ends
                // inside the image. Later panels paint over earlier ones.
                const int32_t x1 = x0 + random() % (w - x0), y1 = y0 + random() % (h - y0);
                const Px px{palette[random() % std::size(palette)], random() % 6 == 0};
                for (int32_t y = y0; y <= y1; ++y) {
                    for (int32_t x = x0; x <= x1; ++x) image[y][x] = px;
                }
            }
            const auto solid = RunAs(image, false, random);
            const auto pixels = RunAs(image, true, random);
            ASSERT_EQ(solid.size(), static_cast<size_t>(h));
            ASSERT_EQ(pixels.size(), solid.size());
            // Whole pixels are compared, so a tag byte left at PixelLine's 0x5A would show up as a
            // difference.
            for (int32_t y = 0; y < h; ++y) EXPECT_EQ(solid[y], pixels[y]) << "line " << y;
        }
    }
}

TEST(TrappingCreate, RefusesRasterLineInput) {
    std::vector<uint8_t> area(1 << 20);
    void* const areas[1] = {area.data()};
    const uint32_t sizes[1] = {static_cast<uint32_t>(area.size())};
    DCM_WorkMemory* memory = DCM_WorkMemory_Init(areas, sizes, 1, "/nonexistent/");
    const ES_StageReq tally = {1, 0, 4, 0, 0, 0, 1, 1};
    ES_LinePool* pool = ES_LinePool_Create(memory, 8, 8, 4, &tally);
    Recorder recorder;
    recorder.ops = RecorderOps();
    const ES_ImageFormat f{3, 4, 1, 1};
    for (int32_t form : {ES_FORM_RASTER, ES_FORM_PLANAR}) {
        EXPECT_EQ(ES_FilterTrapping_Create(5, form, 8, 0, &f, 8, 0, &f, reinterpret_cast<ES_Encoder*>(&recorder),
                                           pool, memory),
                  nullptr);
    }
    // A refused Create leaves the next stage with the caller, so it must not have destroyed the
    // recorder.
    EXPECT_EQ(recorder.destroyed, 0);
    ES_LinePool_Release(pool);
    DCM_WorkMemory_Destroy(memory);
}

}  // namespace
