/*
 * Drives the ALLA-Sep edge sink with small CMYK pages and checks the bytes it hands to its writer.
 * The writer callback gathers them in the global `gOut`, from which the tests read the page record
 * and cut out the four planes. Untagged planes are read back twice, one at a time by the ALLA
 * decoder and all together by the test reader; tagged ones go through the test reader alone. `Kit`
 * resets the globals before it creates a sink, so a test must build its kit before it looks at the
 * output. The last test covers refused specifications and images that fail part-way.
 */
#include "render/edgesink/formatter/ES_EdgeSinkALLASep.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debugout_kit.h"
#include "render/edgesink/ES_PaperCode.h"
#include "render/edgesink/codec/ES_ALLADecoder.h"
#include "render/edgesink/codec/tests/ALLATestKit.h"
#include "render/edgesink/formatter/tests/AllaSepReader.h"

namespace {

using namespace debugout_test;

// Global because the writer is a plain function that is given no test object.
std::vector<uint8_t> gOut;
int32_t gRefuseAfter = -1;  // writer calls taken before it fails; -1 never

BOOL Collect(HANDLE, LPVOID buffer, DWORD length, LPDWORD written) {
    // At 0 the count is not lowered further, so every call fails until a test sets another value.
    // A refused call adds nothing to `gOut`.
    if (gRefuseAfter == 0) {
        *written = 0;
        return FALSE;
    }
    if (gRefuseAfter > 0) --gRefuseAfter;
    const auto* p = static_cast<const uint8_t*>(buffer);
    gOut.insert(gOut.end(), p, p + length);
    *written = length;
    return TRUE;
}

// A specification the sink accepts, with the mono and colour sets alike. The refusal test spoils
// one field of it at a time.
ES_SinkSpec SepSpec(uint32_t tagWord) {
    ES_SinkSpec s{};
    s.edgeSinkType = ES_EDGESINK_ALLASEP;
    s.encoderType = ES_ENCODER_ALLA;
    s.monoSet = {8, tagWord, {4, 4, 0, 0}};
    s.colourSet = {8, tagWord, {4, 4, 0, 0}};
    return s;
}

constexpr ES_ImageFormat kCmyk{4, 4, 0, 0};

// Plane `plane` of four-plane code, read back with the ALLA decoder: byte
// `plane` of every pixel, row by row; empty when the code does not decode.
std::vector<std::vector<uint8_t>> DecodePlane(const std::vector<uint8_t>& code, int32_t plane, int32_t width,
                                              int32_t height) {
    alla_test::WorkMemory wm;
    alla_test::Lines lines(width);
    alla_test::Input input;
    input.data = code;
    const ES_ALLALinePort lp = lines.Port();
    const ES_ALLAInputPort ip = input.Port();
    // Both sets have tag word 0, so this reads untagged planes only; code with tag bits needs the
    // test reader.
    ES_ALLADecoder* d = ES_ALLADecoder_Create(8, 0, &kCmyk, 8, 0, &kCmyk, &lp, &ip, nullptr, wm.wm);
    std::vector<std::vector<uint8_t>> rows;
    if (d == nullptr) return rows;
    // The plane is chosen before the page and the image are started.
    ES_ALLADecoder_SetPlane(d, plane);
    ES_ALLADecoder_StartPage(d, 0);
    if (ES_ALLADecoder_BeginImage(d, width, height, &kCmyk) == 0) {
        for (int32_t y = 0; y < height; ++y) {
            ES_EdgeLine* line = ES_ALLADecoder_GetLine(d);
            // Leaves fewer rows than `height`, which the caller's row count catches.
            if (line == nullptr) break;
            std::vector<uint8_t> row(width);
            for (int32_t x = 0; x < width; ++x) {
                uint32_t v = 0;
                int32_t flags = 0;
                // An unreadable pixel gets a value with two non-zero bytes, so the next check
                // marks it whichever plane is read.
                if (!esmgr_test::PixelAt(line, x, &v, &flags)) v = 0xDEAD;
                row[x] = (v >> (8 * plane)) & 0xFF;
                // The XOR turns a right byte into a wrong one, so stray bits in another plane's
                // byte fail the caller's comparison. For plane 0, 0x00000201 gives 0x01, then
                // 0x5B.
                if ((v & ~(0xFFu << (8 * plane))) != 0) row[x] ^= 0x5A;  // other bytes must be 0
            }
            rows.push_back(row);
            ES_ALLADecoder_PutLine(d, line);
        }
        if (ES_ALLADecoder_EndImage(d) != 0) rows.clear();
    }
    ES_ALLADecoder_Destroy(d);
    return rows;
}

// One sink on its own fixture. The destructor body destroys the sink before the member `fx` goes,
// so the sink's pool and memory are still there.
struct Kit {
    Fixture fx;
    ES_EdgeSink* sink = nullptr;
    ES_OutputHandles out{0, -1};
    Kit(const std::string& name, uint32_t tagWord, int32_t width = 64) : fx(name, width) {
        gOut.clear();
        gRefuseAfter = -1;
        sink = fx.Sink(SepSpec(tagWord), Collect, 600, 600);
    }
    ~Kit() {
        if (sink != nullptr) {
            EXPECT_EQ(sink->ops.Destroy(sink), 0);
        }
    }
};

uint32_t BE(size_t at) { return BE32(gOut, at); }

// The four plane streams behind the page record of gOut.
std::array<std::vector<uint8_t>, 4> Planes() {
    std::array<std::vector<uint8_t>, 4> planes;
    // The record is nine big-endian words, 36 bytes: five page words, then the plane lengths at
    // 20, 24, 28 and 32. The planes follow without gaps.
    size_t at = 36;
    for (int32_t i = 0; i < 4; ++i) {
        const size_t length = BE(20 + 4 * i);
        // A length that runs past the output gives four empty planes, which the reader then
        // reports as code cut short.
        if (at + length > gOut.size()) return {};
        planes[i].assign(gOut.begin() + static_cast<std::ptrdiff_t>(at),
                         gOut.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    return planes;
}

// A page record of 36 bytes, planes of multiples of 4 bytes, and each plane
// the page's separation when read back with the ALLA decoder.
TEST(EdgeSinkALLASep, PlanesDecodeToTheSeparations) {
    struct Case {
        int32_t width, height;
    } cases[] = {{64, 40}, {13, 7}, {1, 3}};
    // The widths include 13, which is no multiple of 4 or 8, and a single pixel, where every pixel
    // is both first and last in its line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Kit kit("allasep", 0, c.width);
        ASSERT_NE(kit.sink, nullptr);
        ASSERT_EQ(kit.sink->ops.StartJob(kit.sink, &kit.out, 0, 0), 0);
        // The page one pixel wide is written out by hand; the wider ones come from `MakePage`.
        const Page page = c.width > 3 ? MakePage(c.width, c.height, kCmyk, 0x77)
                                      : Page{c.width, kCmyk, {{{0, 0, 0, {1, 2, 3, 4}}}, {{0, 0, 0, {5, 6, 7, 8}}},
                                                              {{0, 0, ES_RUN_PIXELS, {}}}}};
        ASSERT_EQ(RunPage(kit.sink, page, &kit.out), 0);
        ASSERT_GE(gOut.size(), 36u);
        // Only the low byte of the paper code is expected in the word.
        EXPECT_EQ(BE(0), ES_PaperCode(600, 600, c.width, c.height) & 0xFF);
        EXPECT_EQ(BE(4), static_cast<uint32_t>(c.width));
        EXPECT_EQ(BE(8), static_cast<uint32_t>(c.height));
        EXPECT_EQ(BE(12), 1u);
        EXPECT_EQ(BE(16), 3u);
        size_t at = 36;
        for (int32_t i = 0; i < 4; ++i) {
            const uint32_t length = BE(20 + 4 * i);
            EXPECT_EQ(length % 4, 0u) << "plane " << i;
            ASSERT_LE(at + length, gOut.size());
            const std::vector<uint8_t> code(gOut.begin() + static_cast<std::ptrdiff_t>(at),
                                            gOut.begin() + static_cast<std::ptrdiff_t>(at + length));
            const auto rows = DecodePlane(code, i, c.width, c.height);
            // Checked before any row is indexed, since a failed decode returns too few rows or
            // none.
            ASSERT_EQ(rows.size(), static_cast<size_t>(c.height)) << "plane " << i;
            for (int32_t y = 0; y < c.height; ++y) {
                for (int32_t x = 0; x < c.width; ++x) {
                    ASSERT_EQ(rows[y][x], page.At(x, y)[i]) << "plane " << i << " at " << x << "," << y;
                }
            }
            at += length;
        }
        // Nothing may follow the fourth plane.
        EXPECT_EQ(at, gOut.size());
        EXPECT_EQ(kit.fx.memory.TempFiles(), 0);
        // The test reader, written from the code, reads the same separations.
        const allasep_test::Page read = allasep_test::Read(Planes(), c.width, c.height, false);
        // This reader takes the four planes in step, so it also finds planes that disagree on a
        // command or run length, which decoding them singly cannot show.
        ASSERT_TRUE(read.ok) << read.error;
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                const Pixel want = page.At(x, y);
                const uint32_t v = read.pixels[static_cast<size_t>(y) * c.width + x];
                // Packs the bytes as the reader does: {1, 2, 3, 4} becomes 0x04030201. The last
                // byte is made unsigned first, because a value above 127 shifted by 24 does not
                // fit an int.
                ASSERT_EQ(v, uint32_t{want[0]} | want[1] << 8 | want[2] << 16 | uint32_t{want[3]} << 24) << x << "," << y;
            }
        }
    }
}

// Tag word 2: the record says so and the planes stay multiples of 4.
TEST(EdgeSinkALLASep, TaggedPlanes) {
    Kit kit("allasep_tags", 2);
    ASSERT_NE(kit.sink, nullptr);
    const Page page = MakePage(50, 9, kCmyk, 0x30);
    ASSERT_EQ(RunPage(kit.sink, page, &kit.out), 0);
    // This word is 3 for the untagged pages above and 0 with tag word 2.
    EXPECT_EQ(BE(16), 0u);
    uint32_t total = 36;
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(BE(20 + 4 * i) % 4, 0u);
        total += BE(20 + 4 * i);
    }
    EXPECT_EQ(total, gOut.size());
    // Read back with the tag codes: every pixel's bytes, and tag 3 exactly
    // for the image class (2), 0 for the others. Image pixels next to other
    // classes put "0111" beside "0" followed by 111-codes, so the reader
    // meets tag codes it can read two ways and settles them.
    const allasep_test::Page read = allasep_test::Read(Planes(), page.width, page.Height(), true);
    // `ok` also means that no second whole-page reading was found, so the tags compared below are
    // not one choice of two.
    ASSERT_TRUE(read.ok) << read.error;
    // These two counts guard the test itself: a page without doubtful tag codes would pass without
    // trying the reader's way back.
    EXPECT_GT(read.choices, 0);
    EXPECT_GT(read.backtracks, 0);
    for (int32_t y = 0; y < page.Height(); ++y) {
        for (int32_t x = 0; x < page.width; ++x) {
            const size_t k = static_cast<size_t>(y) * page.width + x;
            const Pixel want = page.At(x, y);
            ASSERT_EQ(read.pixels[k], uint32_t{want[0]} | want[1] << 8 | want[2] << 16 | uint32_t{want[3]} << 24)
                << x << "," << y;
            ASSERT_EQ(read.tags[k], page.Class(x, y) == 2 ? 3 : 0) << x << "," << y;
        }
    }
}

// Refused specifications, and failed images that leave nothing in the
// output and no temporary file.
TEST(EdgeSinkALLASep, RefusalsAndFailures) {
    {
        Fixture fx("allasep_spec");
        // Each entry spoils one field of a good specification, so a refusal can be put down to
        // that field alone.
        void (*spoil[])(ES_SinkSpec*) = {
            [](ES_SinkSpec* s) { s->encoderType = ES_ENCODER_NULL; },
            [](ES_SinkSpec* s) { s->colourSet.bits = 1; },
            [](ES_SinkSpec* s) { s->colourSet.tagWord = 8; },
            [](ES_SinkSpec* s) { s->colourSet.format.colorSpace = 2; },
        };
        for (auto f : spoil) {
            ES_SinkSpec spec = SepSpec(0);
            f(&spec);
            EXPECT_EQ(fx.Sink(spec, Collect), nullptr);
        }
        // The refused creations leave no reference of their own on the pool.
        EXPECT_EQ(fx.pool->references, 1);
    }
    Kit kit("allasep_fail", 0);
    ASSERT_NE(kit.sink, nullptr);
    const Page page = MakePage(64, 12, kCmyk, 0x55);
    // Runs first, while this sink has not yet had a `StartPage`.
    EXPECT_EQ(RunPage(kit.sink, page, &kit.out, 0, false), -1);  // no page set
    Page shortPage = page;
    // 11 lines, while `BeginImage` below announces 12. Every `PutLine` succeeds and the shortage
    // shows only at `EndImage`.
    shortPage.lines.pop_back();
    {
        // One line fewer than the image's height.
        ASSERT_EQ(kit.sink->ops.StartPage(kit.sink, 0, nullptr), 0);
        int64_t none[2] = {-1, -1};
        ASSERT_EQ(kit.sink->ops.BeginImage(kit.sink, nullptr, 0, 64, 12, &kCmyk, none, &kit.out, nullptr), 0);
        for (int32_t y = 0; y < shortPage.Height(); ++y) {
            ES_EdgeLine* line = kit.sink->ops.GetLine(kit.sink);
            FillLine(shortPage, y, line);
            ASSERT_EQ(kit.sink->ops.PutLine(kit.sink, line), 0);
        }
        EXPECT_EQ(kit.sink->ops.EndImage(kit.sink), -1);
        kit.sink->ops.EndPage(kit.sink, nullptr);
    }
    // The very first writer call fails, so not even the page record gets out.
    gRefuseAfter = 0;
    EXPECT_EQ(RunPage(kit.sink, page, &kit.out), -1);  // the output refuses the record
    gRefuseAfter = -1;
    // Covers all the failures above at once, since `gOut` was last cleared when the kit was built.
    EXPECT_TRUE(gOut.empty());
    EXPECT_EQ(kit.fx.memory.TempFiles(), 0);
    // Every line taken from the pool is free again, those of the failed images included.
    EXPECT_EQ(kit.fx.pool->freeEdgeLineCount, kit.fx.pool->edgeLineCount);
    // The same sink must still deliver a full page after the failures, with no new job or sink in
    // between.
    ASSERT_EQ(RunPage(kit.sink, page, &kit.out), 0);
    EXPECT_FALSE(gOut.empty());
    EXPECT_EQ(kit.fx.memory.TempFiles(), 0);
}

}  // namespace
