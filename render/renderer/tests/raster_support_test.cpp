// Images through the renderer: in memory and spooled, RGB and indexed, on
// edge rows; clipping; and the background files of a fallback pass read back
// under a later render.
#include <deque>
#include <random>

#include "render/renderer/RND_CopyPainters.h"
#include "render/renderer/RND_DLRasterSupport.h"
#include "render/renderer/tests/rnd_fixture.h"

namespace {

using rndtest::Colour;
using rndtest::DisplayList;
using rndtest::kBGRx;
using rndtest::kWhite;
using rndtest::Line;
using rndtest::Rig;

// An image record over owned pixel data.
struct Image {
    PM_DLImageRecord record{};
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;
    Image(uint8_t kind, int32_t x, int32_t y, int32_t w, int32_t h) {
        record.type = 1;
        record.kind = kind;
        record.rop = 12;
        record.x = static_cast<int16_t>(x);
        record.y = static_cast<int16_t>(y);
        record.destWidth = record.sourceWidth = static_cast<uint16_t>(w);
        record.destHeight = record.sourceHeight = static_cast<uint16_t>(h);
        record.spoolOffset = -1;
    }
    void Bind() {
        record.pixels = pixels.data();
        record.palette = palette.empty() ? nullptr : palette.data();
    }
};

// Source pixel (c, r) of the RGB test image.
uint32_t RGB(int32_t c, int32_t r) { return Colour(static_cast<uint8_t>(c * 10), static_cast<uint8_t>(r * 10), 0x55, 0); }

Image RGBImage(int32_t x, int32_t y, int32_t w, int32_t h) {
    Image image(0, x, y, w, h);
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            const uint32_t v = RGB(c, r);
            image.pixels.push_back(static_cast<uint8_t>(v));
            image.pixels.push_back(static_cast<uint8_t>(v >> 8));
            image.pixels.push_back(static_cast<uint8_t>(v >> 16));
        }
    }
    image.Bind();
    return image;
}

TEST(RasterSupport, ImagesPaintTheirSourcePixels) {
    struct Case {
        const char* name;
        bool spooled;
        bool raster;
        bool reordered;  // x, B, G, R output: every pixel shifted up a byte
    };
    for (const Case c : {Case{"memory, edge rows", false, false, false}, Case{"spooled, edge rows", true, false, false},
                         Case{"memory, raster rows", false, true, false},
                         Case{"memory, edge rows, x B G R", false, false, true}}) {
        Rig rig;
        Image image = RGBImage(3, 2, 6, 20);  // crosses the band boundary at row 16
        FILE* spool = nullptr;
        if (c.spooled) {
            spool = IMG_Memory_CreateTempFile(rig.memory);
            ASSERT_NE(spool, nullptr);
            const std::vector<uint8_t> lead(40, 0xEE);
            ASSERT_EQ(std::fwrite(lead.data(), 1, lead.size(), spool), lead.size());
            ASSERT_EQ(std::fwrite(image.pixels.data(), 1, image.pixels.size(), spool), image.pixels.size());
            std::fflush(spool);
            image.record.pixels = nullptr;
            image.record.spoolOffset = 40;
        }
        DisplayList dl(16, 24);
        dl.table.spoolFile = spool;
        dl.Begin();
        // Two objects of one image: it is loaded once per band.
        dl.Record(2, 10, 3, 8, &image.record, 2);
        dl.Record(12, 10, 3, 6, &image.record, 2);
        if (c.raster) {
            for (auto& f : dl.flags) f = 0x20;
        }
        ASSERT_EQ(rig.Render(&dl.page, c.reordered ? ES_ImageFormat{2, 4, 1, 1} : kBGRx), 0) << c.name;
        const int32_t up = c.reordered ? 8 : 0;
        ASSERT_EQ(rig.recorder.lines.size(), 24u);
        for (int32_t row = 0; row < 24; ++row) {
            const Line& line = rig.recorder.lines[static_cast<size_t>(row)];
            ASSERT_TRUE(line.runsCoverLine);
            for (int32_t x = 0; x < 16; ++x) {
                const bool in = row >= 2 && row <= 21 && x >= 3 && x <= (row < 12 ? 8 : 6);
                EXPECT_EQ(line.value[static_cast<size_t>(x)], (in ? RGB(x - 3, row - 2) : kWhite) << up)
                    << c.name << " row " << row << " x " << x;
                EXPECT_EQ(line.tag[static_cast<size_t>(x)], in ? 2 : 3) << c.name;
            }
        }
        // Repeat hints: no row repeats the one above (every source row differs).
        for (const Line& line : rig.recorder.lines) {
            for (const auto& r : line.runs) EXPECT_EQ(r.flags & ES_RUN_HINT, 0);
        }
        if (spool != nullptr) IMG_Memory_CloseFile(rig.memory, spool);
    }
}

TEST(RasterSupport, RepeatedRowsOfAScaledImageCarryTheHint) {
    Rig rig;
    Image image = RGBImage(0, 0, 4, 2);
    image.record.destHeight = 4;  // each source row covers two device rows
    DisplayList dl(8, 4);
    dl.Begin();
    dl.Record(0, 4, 0, 3, &image.record, 2);
    ASSERT_EQ(rig.Render(&dl.page, kBGRx), 0);
    std::vector<int32_t> hints;
    for (const Line& line : rig.recorder.lines) hints.push_back((line.runs.at(0).flags & ES_RUN_HINT) != 0);
    EXPECT_EQ(hints, (std::vector<int32_t>{0, 1, 0, 1}));
    EXPECT_EQ(rig.recorder.lines[1].value[2], RGB(2, 0));
    EXPECT_EQ(rig.recorder.lines[2].value[2], RGB(2, 1));
}

TEST(RasterSupport, IndexedImagesExpandThroughTheirPalettes) {
    Rig rig;
    Image one(1, 0, 0, 10, 1);
    one.pixels = {0xA5, 0xC0};  // 1010 0101 11
    one.palette = {1, 2, 3, 9, 8, 7};
    one.Bind();
    Image eight(2, 0, 1, 4, 1);
    eight.pixels = {0, 1, 255, 1};
    eight.palette.assign(768, 0);
    for (int32_t i = 0; i < 256; ++i) eight.palette[static_cast<size_t>(3 * i)] = static_cast<uint8_t>(i);
    eight.Bind();
    DisplayList dl(10, 2);
    dl.Begin();
    dl.Record(0, 1, 0, 9, &one.record, 2);
    dl.Record(1, 1, 0, 3, &eight.record, 2);
    ASSERT_EQ(rig.Render(&dl.page, kBGRx), 0);
    const uint32_t a = Colour(1, 2, 3, 0);
    const uint32_t b = Colour(9, 8, 7, 0);
    EXPECT_EQ(rig.recorder.lines[0].value, (std::vector<uint32_t>{b, a, b, a, a, b, a, b, b, b}));
    EXPECT_EQ(std::vector<uint32_t>(rig.recorder.lines[1].value.begin(), rig.recorder.lines[1].value.begin() + 4),
              (std::vector<uint32_t>{0, 1, 255, 1}));
}

// A 1-bit image clipped on the left keeps its bits aligned to the kept
// columns; RGB and 8-bit images keep their bytes from column c0.
TEST(RasterSupport, ClippingKeepsTheColumnsItNames) {
    Rig rig;
    RND_DLRasterSupport* support = rig.renderer->state->rasterSupport;
    const int32_t offsets[4] = {0, 1, 2, 3};
    RND_DLRasterSupport_StartPage(support, 16, 8, offsets, 4, nullptr);
    // 20 columns from x = -5: c0 = (int)(4.5) = 4, a shift of 4 bits.
    Image one(1, -5, 0, 20, 2);
    one.pixels = {0x12, 0x34, 0x50, 0xAB, 0xCD, 0xE0};
    one.palette.assign(6, 0);
    one.Bind();
    ASSERT_EQ(RND_DLRasterSupport_ClipImage(support, &one.record), 0);
    EXPECT_EQ(one.record.x, 0);
    EXPECT_EQ(one.record.destWidth, 15);
    EXPECT_EQ(one.record.sourceWidth, 16);
    EXPECT_EQ((std::vector<uint8_t>(one.pixels.begin(), one.pixels.begin() + 4)),
              (std::vector<uint8_t>{0x23, 0x45, 0xBC, 0xDE}));

    Image rgb = RGBImage(-2, -1, 6, 4);
    ASSERT_EQ(RND_DLRasterSupport_ClipImage(support, &rgb.record), 0);
    EXPECT_EQ(rgb.record.sourceWidth, 5);   // c0 = 1
    EXPECT_EQ(rgb.record.sourceHeight, 4);  // r0 = 0
    EXPECT_EQ(rgb.record.destWidth, 4);
    EXPECT_EQ(rgb.record.destHeight, 3);
    // Bytes B, G of the kept pixels are 10 x column, 10 x row.
    EXPECT_EQ((std::vector<uint8_t>{rgb.pixels[0], rgb.pixels[1], rgb.pixels[3], rgb.pixels[15], rgb.pixels[16]}),
              (std::vector<uint8_t>{10, 0, 20, 10, 10}));
}

// A pass-1 render writes the background files; a later render decodes them
// under its own objects. The two renders give what one render of all the
// objects gives.
TEST(RasterSupport, BackgroundFilesCarryTheEarlierObjects) {
    Image picture = RGBImage(14, 1, 6, 7);
    auto first = [&picture](DisplayList& dl) {
        picture.record.renderNode = nullptr;  // each render takes the image afresh
        dl.Begin();
        dl.Rect(0, 6, 2, 12, Colour(0x10, 0x20, 0x30), 0);
        dl.Begin();
        dl.Rect(3, 4, 8, 20, Colour(0x40, 0x50, 0x60), 1);
        dl.Begin();
        dl.Record(1, 7, 14, 19, &picture.record, 2);
    };
    auto second = [](DisplayList& dl) {
        dl.Begin();
        dl.Rect(2, 3, 10, 15, Colour(0x70, 0x80, 0x90), 0);
        dl.Trapezoid(PM_DLK_TRAP_ROUND, 5, 3, 0.0, 4.0, 1.0, 1.0, Colour(1, 2, 3), 1);
    };
    for (const bool rasterSecond : {false, true}) {
        Rig rig;
        DisplayList whole(24, 10);
        first(whole);
        second(whole);
        if (rasterSecond) whole.flags[6] = whole.flags[7] = 0x20;
        ASSERT_EQ(rig.Render(&whole.page, kBGRx), 0);
        const std::vector<Line> expected = rig.recorder.lines;

        DisplayList early(24, 10);
        first(early);
        early.page.fallbackPass = 1;
        early.page.passFile1 = IMG_Memory_CreateTempFile(rig.memory);
        early.page.passFile2 = IMG_Memory_CreateTempFile(rig.memory);
        ASSERT_EQ(rig.Render(&early.page, kBGRx), 0);
        EXPECT_EQ(rig.Files("tmpzb_"), 2);

        DisplayList late(24, 10);
        second(late);
        if (rasterSecond) late.flags[6] = late.flags[7] = 0x20;
        late.page.fallbackPass = 1;
        late.page.background1 = early.page.passFile1;
        late.page.background2 = early.page.passFile2;
        rig.recorder.lines.clear();
        ASSERT_EQ(rig.Render(&late.page, kBGRx), 0);
        ASSERT_EQ(rig.recorder.lines.size(), expected.size());
        for (size_t row = 0; row < expected.size(); ++row) {
            const Line& got = rig.recorder.lines[row];
            ASSERT_TRUE(got.runsCoverLine) << "row " << row;
            for (size_t x = 0; x < 24; ++x) {
                // The pad byte (ROP code in runs, 0 in painted pixels) is not
                // kept by the background files: the colour bytes are.
                const uint32_t mask = 0x00FFFFFF;
                EXPECT_EQ(got.value[x] & mask, expected[row].value[x] & mask) << "row " << row << " x " << x;
                EXPECT_EQ(got.tag[x], expected[row].tag[x]) << "row " << row << " x " << x;
            }
        }
        IMG_Memory_CloseFile(rig.memory, early.page.passFile1);
        IMG_Memory_CloseFile(rig.memory, early.page.passFile2);
        EXPECT_EQ(rig.Files("tmpzb_"), 0);
    }
}

}  // namespace

namespace {

// Patterns on edge rows (as runs) and on raster rows (painted) agree: a
// two-colour tile with a phase, and a mask tile that lets the older object
// show through; each pattern is prepared once.
// Rows 16 wide walk the tile pixel by pixel, rows 80 wide stripe by stripe.
TEST(RasterSupport, PatternsAgreeOnEdgeAndRasterRows) {
    for (const int32_t width : {16, 80})
    for (const uint8_t rasterFlag : {uint8_t{0}, uint8_t{0x20}}) {
        Rig rig;
        std::vector<uint8_t> tile(8 * 3, 0);
        for (int32_t c = 0; c < 8; c += 2) tile[static_cast<size_t>(c)] = 0xFF;  // row 0: on at even columns
        tile[8 + 5] = 0xFF;                                                      // row 1: on at column 5 only
        for (int32_t c = 0; c < 8; ++c) tile[static_cast<size_t>(16 + c)] = 0xFF;  // row 2: all on
        PM_DLPatternRecord two{};
        two.type = 0;
        two.kind = 1;
        two.rop = 12;
        two.phaseX = 3;
        two.width = 8;
        two.height = 3;
        const uint8_t c1[4] = {0x11, 0x12, 0x13, 0};
        const uint8_t c2[4] = {0x21, 0x22, 0x23, 0};
        std::memcpy(two.colour1, c1, 4);
        std::memcpy(two.colour2, c2, 4);
        two.data = tile.data();
        PM_DLPatternRecord mask = two;
        mask.kind = 0;
        DisplayList dl(width, 4);
        dl.Begin();
        dl.Rect(0, 4, 0, width - 1, Colour(0x31, 0x32, 0x33), 0);
        dl.Begin();
        dl.Record(0, 2, 0, width - 1, &two, 1);
        dl.Record(2, 2, 0, width - 1, &mask, 1);
        for (auto& f : dl.flags) f = rasterFlag;
        ASSERT_EQ(rig.Render(&dl.page, kBGRx), 0);
        for (int32_t row = 0; row < 4; ++row) {
            const Line& line = rig.recorder.lines.at(static_cast<size_t>(row));
            for (int32_t x = 0; x < width; ++x) {
                const int32_t column = ((x - 3) % 8 + 8) % 8;
                const bool on = tile[static_cast<size_t>((row % 3) * 8 + column)] == 0xFF;
                uint32_t expected = on ? Colour(0x11, 0x12, 0x13, 0) : Colour(0x21, 0x22, 0x23, 0);
                int32_t tag = 1;
                if (row >= 2 && !on) {
                    expected = Colour(0x31, 0x32, 0x33) & (rasterFlag != 0 ? 0x00FFFFFFu : 0xFFFFFFFFu);
                    tag = 0;
                }
                EXPECT_EQ(line.value[static_cast<size_t>(x)], expected)
                    << "width " << width << " raster " << int{rasterFlag} << " row " << row << " x " << x;
                // The band's copy painter tags its whole span, also the mask
                // pixels it leaves alone; only edge rows keep the older tag there.
                if (rasterFlag == 0 || tag == 1) {
                    EXPECT_EQ(line.tag[static_cast<size_t>(x)], tag) << "row " << row << " x " << x;
                }
            }
        }
        EXPECT_EQ(two.converted, 1);
        EXPECT_EQ(mask.converted, 1);
    }
}

}  // namespace

namespace {

// Patterns on edge rows against a per-pixel model: random tiles (narrow ones
// taken stripe by stripe, wider ones and short spans pixel by pixel, rows of
// one value), phases, kinds and spans, under and over solid fills. Few
// fills leave the lines sorted; many narrow ones turn them into bitmaps
// whose claimed columns cut the tile's stretches anywhere.
TEST(RasterSupport, PatternsOnEdgeRowsMatchAPerPixelModel) {
    struct Case {
        int32_t patterns, fills, maxFill, fillZone;  // fills start in columns 0..fillZone - 1
        bool ground;                                 // a fill under all, offered after the patterns
    };
    constexpr int32_t kWidth = 1100, kHeight = 10;
    const int32_t tileWidths[] = {1, 2, 3, 5, 8, 13, 31, 63, 64, 65, 100, 200, 256, 257, 300};
    // Narrow fills in the first columns make bitmap lines with whole free words after them.
    for (const Case c : {Case{4, 1, 40, kWidth, false}, Case{6, 0, 0, kWidth, true}, Case{8, 200, 12, kWidth, false},
                         Case{8, 60, 150, kWidth, true}, Case{12, 400, 3, kWidth, true}, Case{12, 300, 2, 150, false},
                         Case{12, 300, 2, 150, true}}) {
        SCOPED_TRACE(testing::Message() << c.patterns << " patterns, " << c.fills << " fills"
                                        << (c.ground ? ", ground" : ""));
        std::mt19937 random(static_cast<uint32_t>(c.patterns * 1000 + c.fills));
        std::uniform_int_distribution<int32_t> pick(0, 1 << 20);
        struct Object {
            int32_t y, rows, x0, x1;
            uint32_t colour, tag;
            const PM_DLPatternRecord* pattern;
        };
        std::vector<Object> objects;  // painting order, oldest first
        if (c.ground) objects.push_back({0, kHeight, 0, kWidth - 1, Colour(0x51, 0x52, 0x53), 2, nullptr});
        std::deque<PM_DLPatternRecord> patterns;
        std::deque<std::vector<uint8_t>> tiles;
        for (int32_t k = 0; k < c.patterns + c.fills; ++k) {
            Object o{};
            o.y = pick(random) % kHeight;
            o.rows = 1 + pick(random) % (kHeight - o.y);
            o.tag = static_cast<uint32_t>(pick(random) % 3);
            o.colour = Colour(static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8), 0x40);
            // Patterns in every place of the painting order.
            if (pick(random) % (c.patterns + c.fills - k) < c.patterns - static_cast<int32_t>(patterns.size())) {
                PM_DLPatternRecord& p = patterns.emplace_back();
                p.kind = static_cast<uint8_t>(pick(random) % 2);
                p.rop = 12;
                p.width = static_cast<uint16_t>(tileWidths[pick(random) % std::size(tileWidths)]);
                p.height = static_cast<uint16_t>(1 + pick(random) % 4);
                p.phaseX = static_cast<int16_t>(pick(random) % p.width);
                p.phaseY = static_cast<int16_t>(pick(random) % p.height);
                const uint32_t c1 = Colour(0x11, static_cast<uint8_t>(k), 0x13, 0);
                const uint32_t c2 = Colour(0x21, static_cast<uint8_t>(k), 0x23, 0);
                std::memcpy(p.colour1, &c1, 4);
                std::memcpy(p.colour2, &c2, 4);
                // Tile rows of single pixels, of long stretches and of one value.
                auto& tile = tiles.emplace_back(size_t{p.width} * p.height);
                for (size_t r = 0; r < p.height; ++r) {
                    const int32_t style = pick(random) % 4;
                    uint8_t b = 0;
                    for (size_t x = 0; x < p.width; ++x) {
                        if (style == 0 || (style == 1 && pick(random) % 9 == 0)) b = pick(random) % 2 ? 0xFF : 0x00;
                        if (style == 2) b = 0xFF;
                        tile[r * p.width + x] = b;
                    }
                }
                p.data = tile.data();
                p.id = -1;
                o.pattern = &p;
                o.x0 = pick(random) % (kWidth / 2);
                o.x1 = std::min(kWidth - 1, o.x0 + pick(random) % (pick(random) % 3 ? kWidth : 5 * p.width));
            } else {
                o.x0 = pick(random) % c.fillZone;
                o.x1 = std::min(kWidth - 1, o.x0 + pick(random) % (c.maxFill + 1));
            }
            objects.push_back(o);
        }
        Rig rig(kWidth, kHeight);
        DisplayList dl(kWidth, kHeight);
        for (const Object& o : objects) {
            dl.Begin();
            if (o.pattern != nullptr) dl.Record(o.y, o.rows, o.x0, o.x1, o.pattern, o.tag);
            else dl.Rect(o.y, o.rows, o.x0, o.x1, o.colour, o.tag);
        }
        ASSERT_EQ(rig.Render(&dl.page, kBGRx), 0);
        ASSERT_EQ(rig.recorder.lines.size(), static_cast<size_t>(kHeight));
        for (int32_t r = 0; r < kHeight; ++r) {
            const Line& line = rig.recorder.lines[static_cast<size_t>(r)];
            ASSERT_TRUE(line.runsCoverLine) << "row " << r;
            std::string wrong;  // x: value/tag seen, then wanted
            for (int32_t x = 0; x < kWidth; ++x) {
                uint32_t want = kWhite;
                int32_t wantTag = 3;
                for (auto o = objects.rbegin(); o != objects.rend(); ++o) {
                    if (r < o->y || r >= o->y + o->rows || x < o->x0 || x > o->x1) continue;
                    const PM_DLPatternRecord* p = o->pattern;
                    if (p == nullptr) {
                        want = o->colour;
                    } else {
                        const bool on = p->data[RND_PatternTileIndex(r, p->phaseY, p->height) * p->width +
                                                RND_PatternTileIndex(x, p->phaseX, p->width)] == 0xFF;
                        if (!on && p->kind == 0) continue;  // the older object shows through
                        std::memcpy(&want, on ? p->colour1 : p->colour2, 4);
                    }
                    wantTag = static_cast<int32_t>(o->tag);
                    break;
                }
                const uint32_t got = line.value[static_cast<size_t>(x)];
                const int32_t gotTag = line.tag[static_cast<size_t>(x)];
                if ((got != want || gotTag != wantTag) && wrong.size() < 400) {
                    char text[64];
                    std::snprintf(text, sizeof text, "%d: %X/%d not %X/%d; ", x, got, gotTag, want, wantTag);
                    wrong += text;
                }
            }
            EXPECT_EQ(wrong, "") << "row " << r;
        }
    }
}

}  // namespace
