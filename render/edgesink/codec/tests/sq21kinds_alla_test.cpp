// SQ21-ALLA end to end: configuration 64 codes every page at kind 0 first,
// and the delivered plane reads back exactly with the test-side reader and
// the production ALLA decoder, for every pixel type, line style and fifth
// reference; margins, sentinels and pending runs never change the result.
#include <algorithm>

#include "render/edgesink/codec/ES_SQ21EdgeLineKinds.h"
#include "render/edgesink/codec/tests/SQ21KindsRig.h"

namespace {

using namespace sq21_kinds;

// P1 of the first kind's first level picks the fifth reference; the ALLA
// decoder reads row 0 with its own and the rest with the level's.
void ExpectExact(int32_t type, int32_t w, int32_t h, const std::vector<uint8_t>& src, const std::vector<uint8_t>& plane,
                 int32_t refMode, const std::string& what) {
    const Plane r = ReadPlane(plane, w, h, type, refMode);
    ASSERT_TRUE(r.ok) << what << ": " << r.error;
    EXPECT_EQ(r.bytes, plane.size()) << what;
    EXPECT_EQ(Meaningful(type, r.pixels), Meaningful(type, WorkOf(type, src))) << what;
    EXPECT_EQ(AllaDecode(type, w, h, plane, refMode), Meaningful(type, r.pixels)) << what;
}

TEST(SQ21KindsAlla, Configuration64PagesReadBackExactly) {
    Budget() = 64;
    const Style styles[] = {Style::Mixed, Style::Solid, Style::Raster, Style::Random};
    for (int32_t type : {0, 3, 4, 5, 31, 55}) {
        for (int32_t p1 : {1, 5, 8}) {
            SetParams(3, 0.01f, {0, p1, 0x1E, 0x1E, 0, 1});
            for (Style style : styles) {
                Rig rig(type, 64, 300);
                ASSERT_NE(rig.codec, nullptr);
                const int32_t w = 77, h = 19;
                auto src = MakeImage(type, w, h, 11 + type + p1, 3);
                std::vector<uint8_t> plane;
                const std::string what = "type " + std::to_string(type) + " P1 " + std::to_string(p1) + " style " +
                                         std::to_string(static_cast<int>(style));
                const int32_t bytes = rig.Page(type, w, h, src, &plane, style);
                ASSERT_GT(bytes, 0) << what << rig.All();
                EXPECT_EQ(static_cast<size_t>(bytes), plane.size()) << what;
                EXPECT_TRUE(rig.Traced("Page(0) OK, SQ21-ALLA(0,0,1)")) << what << rig.All();
                EXPECT_EQ(rig.traces.size(), 1u) << what << rig.All();
                ExpectExact(type, w, h, src, plane, p1, what);
                EXPECT_EQ(rig.pool->freeEdgeLineCount, rig.pool->edgeLineCount) << what;
            }
        }
    }
}

// Seeded random pages: widths from 1, every fifth-reference mode the margins
// cover, random reference flags with and without the hint, rows that repeat
// the row above (pending runs across rows), and junk in the lines' margins.
// The plane always reads back exactly, and the junk changes no byte.
TEST(SQ21KindsAlla, RandomLinesSentinelsAndPendingRunsNeverChangeResults) {
    Budget() = 64;
    std::mt19937 rng(2024);
    for (int iter = 0; iter < 60; ++iter) {
        const int32_t type = std::vector<int32_t>{0, 3, 4, 5, 31, 55}[rng() % 6];
        const int32_t w = iter < 6 ? 1 + iter : 1 + static_cast<int32_t>(rng() % 90);
        const int32_t h = 1 + static_cast<int32_t>(rng() % 12);
        const int32_t p1 = 1 + static_cast<int32_t>(rng() % 32);
        const int32_t p2 = static_cast<int32_t>(rng() & 0x1E) | (rng() % 2 ? ES_SQ21_REF_HINT : 0);
        const int32_t p3 = static_cast<int32_t>(rng() & 0x1E) | (rng() % 2 ? ES_SQ21_REF_HINT : 0);
        SetParams(3, 0.001f, {0, p1, p2, p3, 0, 1});
        auto src = MakeImage(type, w, h, static_cast<uint32_t>(rng()), rng() % 2 ? 0 : 4);
        const int B = WorkBytes(type);
        for (int y = 1; y < h; ++y) {
            if (rng() % 3 == 0) std::memcpy(&src[size_t(y) * w * B], &src[size_t(y - 1) * w * B], size_t(w) * B);
        }
        std::vector<uint8_t> classes(size_t(w) * h);
        for (auto& c : classes) c = static_cast<uint8_t>(rng() % 5 == 0 ? 2 : rng() % 2);
        const std::string what = "iter " + std::to_string(iter) + " type " + std::to_string(type) + " w " +
                                 std::to_string(w) + " P1 " + std::to_string(p1);
        std::vector<uint8_t> planes[2];
        for (int junk = 0; junk < 2; ++junk) {
            Rig rig(type, 64, 128);
            rig.seed = static_cast<uint32_t>(iter);
            rig.junkMargins = junk == 1;
            ASSERT_GT(rig.Page(type, w, h, src, &planes[junk], Style::Random, &classes), 0) << what << rig.All();
        }
        EXPECT_EQ(planes[0], planes[1]) << what;
        ExpectExact(type, w, h, src, planes[0], p1, what);
    }
}

// A matcher that walks solid lines as any other: any matcher but the
// built-in ones sends the line loop down its slots.
template <int32_t (*kWalk)(int32_t, const ES_SQ21MatchContext*, int32_t*, ES_SQ21MatchCandidates*)>
int32_t GeneralWalk(int32_t x, const ES_SQ21MatchContext* ctx, int32_t* position, ES_SQ21MatchCandidates* cand) {
    ES_SQ21MatchContext general = *ctx;
    general.allSolid = 0;
    general.repeatsAbove = 0;
    return kWalk(x, &general, position, cand);
}

// Pages of solid stretches whose rows repeat the row above (such a line is
// matched against the line above whole), move its stretches' ends by a pixel
// or two, or are new; on the later pages also rows that move one end by a
// pixel (long walks straight above, ending there or at the width), on the
// last ones rows moved whole by a pixel or two (long walks at the references
// beside above, as slanted hatching makes them); classes
// by stretch, and on half the pages stretches cut into runs (adjacent runs
// alike, one-pixel runs, hints on runs that repeat the line above). The flag
// bits and value bytes no coder reads change no byte; the coder of solid
// lines gives the bytes of the general line loop over the general run walk;
// the plane reads back exactly.
TEST(SQ21KindsAlla, SolidLinesCodeAsTheGeneralLoopAndIgnoreUnreadBits) {
    Budget() = 64;
    std::mt19937 rng(77);
    for (int iter = 0; iter < 80; ++iter) {
        const int32_t type = std::vector<int32_t>{0, 3, 4, 5, 31, 55}[iter % 6];
        // A few wide pages: runs of a row and pending runs across the
        // length where a run's code takes its long form (674). A few tall
        // ones through a small stream buffer: lines that begin with little
        // room past their longest code.
        const bool smallStream = iter % 16 == 3;
        const int32_t w = iter % 16 == 13 ? 600 + static_cast<int32_t>(rng() % 200)
                          : smallStream   ? 90 + static_cast<int32_t>(rng() % 30)
                                          : 1 + static_cast<int32_t>(rng() % 120);
        const int32_t h = smallStream ? 150 + static_cast<int32_t>(rng() % 10) : 2 + static_cast<int32_t>(rng() % 10);
        // A quarter of the pages with every reference (half of them with the
        // fifth above, the usual selection), another quarter with the fifth
        // above and any others.
        const bool usual = iter % 4 == 0;
        const int32_t p1 = iter % 8 == 0 || iter % 4 == 2 ? 1
                           : usual                      ? 2 + static_cast<int32_t>(rng() % 31)
                                                        : 1 + static_cast<int32_t>(rng() % 32);
        const int32_t p2 = static_cast<int32_t>(usual ? 0x1E : rng() & 0x1E) | (rng() % 4 == 0 ? ES_SQ21_REF_HINT : 0);
        const int32_t p3 =
            usual || iter % 3 == 0 ? p2 : static_cast<int32_t>(rng() & 0x1E) | (rng() % 2 ? ES_SQ21_REF_HINT : 0);
        SetParams(3, 0.001f, {0, p1, p2, p3, 0, 1});
        const int B = WorkBytes(type);
        // Three colours; the second differs from the first in the last byte only.
        std::vector<uint8_t> palette(size_t(3) * B);
        for (uint8_t& b : palette) b = static_cast<uint8_t>(rng());
        std::memcpy(&palette[B], &palette[0], B - 1);
        if (palette[2 * B - 1] == palette[B - 1]) palette[2 * B - 1] ^= 1;
        const int32_t tagByte = Info(type).tagByte;
        std::vector<uint8_t> src(size_t(w) * h * B);
        std::vector<uint8_t> classes(size_t(w) * h);
        // A row as stretches: first pixel, colour and class.
        struct Stretch {
            int32_t x0, colour, cls;
        };
        std::vector<Stretch> row;
        for (int y = 0; y < h; ++y) {
            const uint32_t kind = y == 0                       ? 3
                                  : iter >= 64 && rng() % 4 != 0 ? 5
                                  : iter >= 48 && rng() % 2      ? 4
                                                                 : rng() % 4;
            if (kind == 5) {  // moved whole (the first stretch still from 0)
                const int32_t by = std::vector<int32_t>{-2, -1, 1, 2}[rng() % 4];
                std::vector<Stretch> moved{row[0]};
                for (size_t i = 1; i < row.size(); ++i) {
                    const int32_t x0 = row[i].x0 + by;
                    if (x0 > moved.back().x0 && x0 < w) moved.push_back({x0, row[i].colour, row[i].cls});
                }
                row = moved;
            } else if (kind == 4 && row.size() > 1) {  // one end moved
                const size_t i = 1 + rng() % (row.size() - 1);
                const int32_t lo = row[i - 1].x0 + 1;
                const int32_t hi = i + 1 < row.size() ? row[i + 1].x0 - 1 : w - 1;
                row[i].x0 = std::clamp(row[i].x0 + (rng() % 2 ? 1 : -1), lo, std::max(lo, hi));
            } else if (kind == 2) {  // the ends moved
                for (size_t i = 1; i < row.size(); ++i) {
                    const int32_t lo = row[i - 1].x0 + 1;
                    const int32_t hi = i + 1 < row.size() ? row[i + 1].x0 - 1 : w - 1;
                    row[i].x0 = std::clamp(row[i].x0 + static_cast<int32_t>(rng() % 5) - 2, lo, std::max(lo, hi));
                }
            } else if (kind == 3) {
                row.clear();
                for (int32_t x = 0; x < w;) {
                    row.push_back({x, static_cast<int32_t>(rng() % 3), rng() % 4 == 0 ? 2 : 0});
                    // (narrow on the pages of moved rows: short runs at a walk's end)
                    x += iter >= 64 ? 1 + static_cast<int32_t>(rng() % 3) : 2 + static_cast<int32_t>(rng() % 12);
                }
            }
            for (size_t i = 0; i < row.size(); ++i) {
                const int32_t end = i + 1 < row.size() ? row[i + 1].x0 : w;
                for (int32_t x = row[i].x0; x < end; ++x) {
                    uint8_t* const px = &src[(size_t(y) * w + x) * B];
                    std::memcpy(px, &palette[row[i].colour * B], B);
                    if (tagByte >= 0) px[tagByte] = row[i].cls == 2 ? 0xFF : 0x00;  // tagged types: the class
                    classes[size_t(y) * w + x] = static_cast<uint8_t>(row[i].cls);
                }
            }
        }
        const bool cut = iter % 2 == 1;
        const std::string what = "iter " + std::to_string(iter) + " type " + std::to_string(type) + " w " +
                                 std::to_string(w) + " P1 " + std::to_string(p1) + " P2 " + std::to_string(p2) +
                                 " P3 " + std::to_string(p3);
        std::vector<uint8_t> planes[3];
        const int32_t streamBytes = smallStream ? 2048 : 1 << 17;
        for (int run = 0; run < 3; ++run) {
            Rig rig(type, 64, std::max(128, w), streamBytes);
            rig.seed = static_cast<uint32_t>(iter);
            rig.cutSolid = cut;
            rig.junkUnread = run == 1;
            if (run == 2) {
                rig.afterBegin = [](ES_SQ21CodecState* c) {
                    c->strictMatch = c->pixelType == ES_SQ21_PIXEL_GRAY ? GeneralWalk<ES_SQ21Encode_StrictMatch_Gray>
                                                                         : GeneralWalk<ES_SQ21Encode_StrictMatch_Colour>;
                };
            }
            ASSERT_GT(rig.Page(type, w, h, src, &planes[run], Style::Solid, &classes), 0) << what << rig.All();
        }
        EXPECT_EQ(planes[0], planes[1]) << what;
        EXPECT_EQ(planes[0], planes[2]) << what;
        ExpectExact(type, w, h, src, planes[0], p1, what);
    }
}

// A page of one colour: a single run grows across every row (three pieces
// of 17057 and the remainder), and a page whose rows repeat the row above
// with runs ending at the same places is one run from the second row on.
TEST(SQ21KindsAlla, LongPendingRunsAcrossRows) {
    Budget() = 64;
    SetParams(3, 0.0001f, {0, 1, 0x1E, 0x1E, 0, 1});
    {
        const int32_t w = 3000, h = 20;
        std::vector<uint8_t> src(size_t(w) * h, 0x42);
        Rig rig(0, 64, w);
        std::vector<uint8_t> plane;
        ASSERT_GT(rig.Page(0, w, h, src, &plane, Style::Solid), 0) << rig.All();
        const Plane r = ReadPlane(plane, w, h, 0, 1);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.pixels, src);
        EXPECT_EQ(r.literals, 1);  // the first pixel against the fill
        // Row 0 copies its left neighbour; from row 1 on the pixel above, one
        // run written in 17057-pixel pieces as it grows.
        EXPECT_EQ(r.runLengths, (std::vector<int32_t>{2999, 17057, 17057, 17057, 57000 - 3 * 17057}));
        EXPECT_EQ(AllaDecode(0, w, h, plane, 1), src);
    }
    {
        const int32_t w = 50, h = 6;
        std::vector<uint8_t> src = MakeImage(3, w, 1, 7, 0);
        for (int y = 1; y < h; ++y) src.insert(src.end(), src.begin(), src.begin() + w * 4);
        Rig rig(3, 64, w);
        std::vector<uint8_t> plane;
        ASSERT_GT(rig.Page(3, w, h, src, &plane, Style::Solid), 0) << rig.All();
        const Plane r = ReadPlane(plane, w, h, 3, 1);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.pixels, src);
        ASSERT_FALSE(r.runLengths.empty());
        EXPECT_EQ(r.runLengths.back(), w * (h - 1));  // rows 1-5 as one pending run
    }
}

// Kind 0 reports a line over its target without the page-over flag; the
// page then fails at EndImage and is coded again at the next kind.
TEST(SQ21KindsAlla, LineOverTargetLeavesThePageToEndImage) {
    Budget() = 64;
    SetParams(1, 1.0f, {0, 1, 0x1E, 0x1E, 0, 1});
    Params().kinds[0].lineRatio = 1000.0f;  // a line target of 0 bytes at kind 0
    Rig rig(0, 64, 100);
    const int32_t w = 60, h = 5;
    const auto src = MakeImage(0, w, h, 3, 9);
    std::vector<uint8_t> plane;
    ASSERT_GT(rig.Page(0, w, h, src, &plane), 0) << rig.All();
    EXPECT_TRUE(rig.Traced("Line(1) Fail, SQ21-ALLA"));
    EXPECT_TRUE(rig.Traced("Line(5) Fail, SQ21-ALLA")) << rig.All();
    EXPECT_EQ(PassKinds(rig), (std::vector<std::string>{"SQ21-ALLA", "SQ21-FullRaster"})) << rig.All();
    const Plane r = ReadPlane(plane, w, h, 0, 1);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.pixels, src);
}

}  // namespace

namespace {

using namespace sq21_kinds;

// Codes a page of two 20-pixel lines whose runs fill(y, line) writes, and
// gives EndImage's result; every line goes back to the pool either way.
template <class Fill>
int32_t CodeTwoLines(uint32_t config, Fill fill) {
    Rig rig(31, config, 64);
    rig.ctl.pageWidth = 20;
    rig.ctl.pageHeight = 2;
    EXPECT_EQ(rig.stream->ops.Open(rig.stream, nullptr, 0, 1, 7), 0);
    rig.codec->ops.StartPage(rig.E(), 0, &rig.ctl);
    EXPECT_EQ(rig.codec->ops.BeginImage(rig.E(), 20, 2, &Info(31).format), 0);
    for (int y = 0; y < 2; ++y) {
        ES_EdgeLine* line = rig.codec->ops.GetLine(rig.E());
        fill(y, line);
        line->kind = ES_LINE_SOLID;
        rig.codec->ops.PutEdgeLine(rig.E(), line);
    }
    const int32_t result = rig.codec->ops.EndImage(rig.E());
    rig.codec->ops.EndPage(rig.E(), nullptr);
    rig.stream->ops.Close(rig.stream);
    EXPECT_EQ(rig.pool->freeEdgeLineCount, rig.pool->edgeLineCount);
    return result;
}

// A line whose runs leave a gap or overrun the width is refused by both
// edge-line kinds before any run walk; the page then ends short of rows.
TEST(SQ21KindsAlla, LinesThatDoNotCoverTheWidthAreRefused) {
    Budget() = 64;
    SetParams(1, 0.01f, {0, 1, 0x1E, 0x1E, 0, 1});
    for (uint32_t config : {0x00000040u, 0x11000000u}) {
        for (int bad = 0; bad < 3; ++bad) {
            const int32_t result = CodeTwoLines(config, [&](int, ES_EdgeLine* line) {
                line->runs[0] = {0, 0, 9, 0x11223344};
                line->runs[1] = {2, static_cast<int16_t>(bad == 0 ? 11 : 10), static_cast<int16_t>(bad == 1 ? 25 : 19),
                                 0x55667788};
                line->runCount = bad == 2 ? 1 : 2;
            });
            EXPECT_EQ(result, -1) << std::hex << config << " " << bad;
        }
    }
    // A second line whose first eight runs repeat the first line's, then a
    // gap, an overlap, a run past the width, too few runs, one too many or
    // a run ending before it starts whose neighbours meet its ends (-1: the
    // whole line repeats the first, which is coded).
    for (int bad = -1; bad < 6; ++bad) {
        const int32_t result = CodeTwoLines(0x00000040u, [&](int y, ES_EdgeLine* line) {
            for (int i = 0; i < 10; ++i) {
                line->runs[i] = {0, static_cast<int16_t>(2 * i), static_cast<int16_t>(2 * i + 1), 0x11223300u + i % 2};
            }
            line->runCount = 10;
            if (y == 1) {
                if (bad == 0) line->runs[8].x0 = 17;
                if (bad == 1) line->runs[8].x0 = 15;
                if (bad == 2) line->runs[9].x1 = 20;
                if (bad == 3) line->runCount = 9;
                if (bad == 4) line->runs[line->runCount++] = {0, 20, 20, 0};
                if (bad == 5) line->runs[8].x1 = 15, line->runs[9].x0 = 16;
            }
        });
        if (bad < 0) {
            EXPECT_GT(result, 0);
        } else {
            EXPECT_EQ(result, -1) << bad;
        }
    }
    // A second line unlike the first from its first run on (its runs all
    // checked: four at a time, the rest one by one) with a gap, an overlap,
    // a run ending before it starts, or columns that wrap around once (a run
    // to the largest, the next from the smallest), at each run (-1: none,
    // which is coded).
    constexpr int32_t runs = 9;
    for (int kind = 0; kind < 4; ++kind) {
        for (int32_t at = -1; at < runs; ++at) {
            const int32_t result = CodeTwoLines(0x00000040u, [&](int y, ES_EdgeLine* line) {
                // 2-pixel runs, the last to the width.
                std::vector<std::pair<int32_t, int32_t>> ext;
                for (int32_t i = 0; i < runs; ++i) ext.push_back({2 * i, i + 1 < runs ? 2 * i + 1 : 19});
                if (y == 1 && at >= 0) {
                    auto& e = ext[static_cast<size_t>(at)];
                    if (kind == 0) ++e.first;
                    if (kind == 1) --e.first;
                    if (kind == 2) {
                        e.second = e.first - 1;
                        if (at + 1 < runs) ext[static_cast<size_t>(at) + 1].first = e.first;
                    }
                    if (kind == 3) {  // on to the end again from 0: every start one past the end before it
                        const int32_t end = e.second;
                        e.second = INT16_MAX;
                        ext.insert(ext.begin() + at + 1, {{INT16_MIN, -1}, {0, end}});
                    }
                }
                for (size_t i = 0; i < ext.size(); ++i) {
                    line->runs[i] = {0, static_cast<int16_t>(ext[i].first), static_cast<int16_t>(ext[i].second),
                                     0x11223300u + static_cast<uint32_t>(i % 2 + 2 * y)};
                }
                line->runCount = static_cast<int32_t>(ext.size());
            });
            if (at < 0) {
                EXPECT_GT(result, 0) << kind;
            } else {
                EXPECT_EQ(result, -1) << kind << " " << at;
            }
        }
    }
}

}  // namespace

// Gray pages like photographs (values wandering by a step or two, rows
// close to the row above, some stretches equal for a while, some long ones
// as the row above), cut into runs every way the rig knows, some stretches
// of the image class: the line loop's flat steps and FullRaster's on
// lossless rows give the bytes of the pixel-by-pixel steps, for every fifth
// reference, reference flags with and without the hint (other flags for the
// image class), widths around the steps' reach, one beyond the flat copies'
// (the general loop), matches past a block that differ by one pixel, and
// pages of noise; the flat steps in both their builds.
TEST(SQ21KindsAlla, GrayWordStepsCodeAsThePixelSteps) {
    Budget() = 64;
    std::mt19937 rng(77);
    const Style styles[] = {Style::Mixed, Style::Solid, Style::Raster, Style::Random};
    // The last dozen pages are noise of up to 600 columns: long pending runs
    // meet stretches of literals.
    for (int iter = 0; iter < 40; ++iter) {
        const int32_t w = iter < 4    ? 31 + iter * 3
                          : iter == 4 ? 10241
                          : iter == 5 ? 200
                          : iter >= 28 ? 1 + static_cast<int32_t>(rng() % 600)
                                      : 1 + static_cast<int32_t>(rng() % 300);
        const int32_t h = iter == 4 ? 3 : 2 + static_cast<int32_t>(rng() % 10);
        const int32_t p1 = iter % 3 == 0 ? 8 : 1 + static_cast<int32_t>(rng() % 32);
        const int32_t p2 = iter % 4 == 0 ? 0x1E | ES_SQ21_REF_HINT
                                         : static_cast<int32_t>(rng() & 0x1E) | (rng() % 2 ? ES_SQ21_REF_HINT : 0);
        const bool images = iter % 5 == 1;
        const int32_t p3 = images ? static_cast<int32_t>(rng() & 0x1E) | (rng() % 2 ? ES_SQ21_REF_HINT : 0) : p2;
        SetParams(3, 0.001f, {0, p1, p2, p3, 0, 1});
        std::vector<uint8_t> classes(size_t(w) * h, 0);
        if (images) {
            for (size_t i = 0; i < classes.size();) {
                const size_t n = 1 + rng() % 24;
                std::fill_n(&classes[i], std::min(n, classes.size() - i), rng() % 2 ? 2 : 0);
                i += n;
            }
        }
        // Now and then noise: lines mostly of literals, taken a stretch at a time.
        const int spread = iter % 7 == 6 || iter >= 28 ? 128 : 1 + static_cast<int>(rng() % 3);
        std::vector<uint8_t> src(size_t(w) * h);
        int v = static_cast<int>(rng() % 256);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint8_t& p = src[size_t(y) * w + x];
                const uint32_t r = rng() % (spread > 64 ? 64 : 16);
                if (y > 0 && r < 5) {
                    p = src[size_t(y - 1) * w + std::min(w - 1, std::max(0, x + static_cast<int>(r % 3) - 1))];
                } else if (r < 7 && x > 0) {
                    p = src[size_t(y) * w + x - 1];  // short repeats, now and then a long one
                } else {
                    v = spread > 64 ? static_cast<int>(rng() % 256)
                                    : std::min(255, std::max(0, v + static_cast<int>(rng() % (2 * spread + 1)) - spread));
                    p = static_cast<uint8_t>(v);
                }
            }
            if (rng() % 3 == 0) {  // a stretch of one value: solid runs, long matches
                const int32_t at = static_cast<int32_t>(rng() % w);
                const int32_t n = 1 + static_cast<int32_t>(rng() % (rng() % 4 == 0 ? 150 : 12));  // now and then past a block
                std::fill_n(&src[size_t(y) * w + at], std::min<int32_t>(w - at, n), src[size_t(y) * w + at]);
            }
            if (y > 0 && rng() % 3 == 0) {  // a long stretch as the row above: matches of more than a block
                const int32_t at = static_cast<int32_t>(rng() % w);
                const int32_t n = std::min<int32_t>(w - at, 40 + static_cast<int32_t>(rng() % 120));
                std::memcpy(&src[size_t(y) * w + at], &src[size_t(y - 1) * w + at], size_t(n));
            }
            if (y > 0 && rng() % 6 == 0) std::memcpy(&src[size_t(y) * w], &src[size_t(y - 1) * w], size_t(w));
        }
        if (iter == 5) {
            // Rows of noise with one long stretch of a value on both rows:
            // above and above-right match past a block by one pixel apart,
            // whichever of them is front-most.
            for (int y = 1; y < h; ++y) {
                const int32_t at = static_cast<int32_t>(rng() % (w / 2));
                const int32_t n = std::min<int32_t>(w - 1 - at, 70 + static_cast<int32_t>(rng() % 60));
                std::fill_n(&src[size_t(y - 1) * w + at], n, uint8_t{77});
                std::fill_n(&src[size_t(y) * w + at], n - 1, uint8_t{77});
            }
        }
        const Style style = styles[iter % 4];
        const std::string what = "iter " + std::to_string(iter) + " w " + std::to_string(w) + " P1 " +
                                 std::to_string(p1) + " P2 " + std::to_string(p2) + " P3 " + std::to_string(p3) +
                                 " style " + std::to_string(iter % 4);
        for (const uint32_t config : {0xFF010000u, 0x22010000u}) {  // ALLA level 0, FullRaster level 0
            // The pixel steps, and the steps' builds for any CPU where this
            // one has a wider: the flat lines' every other page, FullRaster's
            // on every page.
            const bool fullRaster = config == 0x22010000u;
            std::vector<uint8_t> planes[3];
            const int passes = fullRaster || iter % 2 == 0 ? 3 : 2;
            for (int plain = 0; plain < passes; ++plain) {
                Rig rig(0, config, std::max(320, w));
                rig.seed = static_cast<uint32_t>(iter);
                const bool wide = ES_SQ21_GrayLineWide(plain != 2);
                if (plain == 2 && fullRaster) {
                    rig.afterBegin = [](ES_SQ21CodecState* c) { c->rowCoder = ES_SQ21RowCoder_Gray; };
                }
                if (plain == 1) {
                    rig.afterBegin = [](ES_SQ21CodecState* c) {
                        // Any matcher but the built-in one sends the line loop down its slots.
                        c->strictMatch = [](int32_t x, const ES_SQ21MatchContext* ctx, int32_t* position,
                                            ES_SQ21MatchCandidates* cand) {
                            return ES_SQ21Encode_StrictMatch_Gray(x, ctx, position, cand);
                        };
                        c->rowCoder = ES_SQ21RowCoder_GrayPlain;
                    };
                }
                ASSERT_GT(rig.Page(0, w, h, src, &planes[plain], style, &classes), 0) << what << rig.All();
                ES_SQ21_GrayLineWide(wide);
            }
            EXPECT_EQ(planes[0], planes[1]) << what << " config " << std::hex << config;
            if (passes == 3) {
                EXPECT_EQ(planes[2], planes[1]) << what << " plain build, config " << std::hex << config;
            }
            ExpectExact(0, w, h, src, planes[0], p1, what);
        }
    }
}
