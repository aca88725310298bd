/*
 * Captures what the dump edge sink writes through a recording write function, then walks the bytes
 * with one running offset. The stream is a 12-byte job header, then for each page a 108-byte
 * header and its lines. A line is a run count and a kind, 16 bytes per run and, for mixed lines, a
 * padded pixel row. The capture buffers are global, so each test clears them before it creates its
 * sink.
 */
#include "render/edgesink/formatter/ES_EdgeSinkDump.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debugout_kit.h"

namespace {

using namespace debugout_test;

// What the writer received: every write's length and all bytes.
std::vector<uint32_t> gWrites;
std::vector<uint8_t> gBytes;

// Stands in for ES_WriteFile and reports every write as complete. The handle is ignored, which is
// why the tests can pass 7 without opening anything.
BOOL Record(HANDLE, LPVOID buffer, DWORD length, LPDWORD written) {
    gWrites.push_back(length);
    const auto* p = static_cast<const uint8_t*>(buffer);
    gBytes.insert(gBytes.end(), p, p + length);
    *written = length;
    return TRUE;
}

ES_SinkSpec DumpSpec() {
    ES_SinkSpec s{};
    s.edgeSinkType = ES_EDGESINK_DUMP;
    s.encoderType = ES_ENCODER_NONE;  // ignored by the formatter
    return s;
}

int32_t I32(size_t at) { return static_cast<int32_t>(LE32(gBytes, at)); }

// A two-page job parsed back: job header once, page headers with the
// region entries, and one record per line with its runs and pixels.
TEST(EdgeSinkDump, RecordsParseBackAsTheLines) {
    gWrites.clear();
    gBytes.clear();
    Fixture fx("dump");
    ES_EdgeSink* s = fx.Sink(DumpSpec(), Record, 600, 300);
    ASSERT_NE(s, nullptr);
    ES_OutputHandles out{7, -1};
    s->ops.StartJob(s, &out, 0, 0);
    const Page first = MakePage(5, 4, {2, 3, 0, 0}, 1);  // 15 pixel bytes, 16 written
    const Page second = MakePage(40, 3, {0, 1, 0, 0}, 2);
    int32_t regions[64];
    // The 64 words are four arrays of 16: x0, y0, x1, y1. Entry i thus has x0 = 100 + i, y0 = 116
    // + i, x1 = 132 + i and y1 = 148 + i.
    for (int32_t i = 0; i < 64; ++i) regions[i] = i == 17 ? -1 : 100 + i;  // y0[1] is -1
    ASSERT_EQ(RunPage(s, first, &out, 0, false, regions), 0);
    ASSERT_EQ(RunPage(s, second, &out, 0, false), 0);
    ASSERT_EQ(s->ops.EndJob(s, 0, 0, 0), 0);
    ASSERT_EQ(s->ops.Destroy(s), 0);
    EXPECT_EQ(fx.pool->references, 1);

    size_t at = 0;
    ASSERT_GE(gBytes.size(), 12u);
    EXPECT_EQ(LE32(gBytes, 0), 0xFFFFFFFFu);
    EXPECT_EQ(I32(4), 600);
    EXPECT_EQ(I32(8), 300);
    at = 12;
    for (const Page* page : {&first, &second}) {
        SCOPED_TRACE(page->width);
        // 108 bytes are 28 of leading fields and four region entries of 20 bytes each.
        ASSERT_GE(gBytes.size(), at + 108);
        EXPECT_EQ(LE32(gBytes, at), page->format.colorSpace);
        EXPECT_EQ(LE32(gBytes, at + 4), page->format.bytesPerPixel);
        EXPECT_EQ(I32(at + 16), page->width);
        EXPECT_EQ(I32(at + 20), page->Height());
        EXPECT_EQ(I32(at + 24), 2);
        for (int32_t i = 0; i < 4; ++i) {
            const size_t e = at + 28 + 20 * i;
            // The second page is run without regions, so its entries must all cover the whole
            // page, 0,0 to width - 1, height - 1.
            const int32_t x0 = page == &first ? 100 + i : 0;
            const int32_t y0 = page == &first ? (i == 1 ? -1 : 116 + i) : 0;
            const int32_t x1 = page == &first ? 132 + i : page->width - 1;
            const int32_t y1 = page == &first ? 148 + i : page->Height() - 1;
            // The entry's first word is 1 where the given y0 is negative, otherwise 0.
            EXPECT_EQ(I32(e), page == &first && i == 1 ? 1 : 0) << i;
            EXPECT_EQ(I32(e + 4), x0);
            EXPECT_EQ(I32(e + 8), y0);
            EXPECT_EQ(I32(e + 12), x1);
            EXPECT_EQ(I32(e + 16), y1);
        }
        at += 108;
        const int32_t step = static_cast<int32_t>(page->format.bytesPerPixel);
        for (int32_t y = 0; y < page->Height(); ++y) {
            const auto& runs = page->lines[y];
            ASSERT_GE(gBytes.size(), at + 8);
            ASSERT_EQ(I32(at), static_cast<int32_t>(runs.size()));
            const int32_t kind = I32(at + 4);
            at += 8;
            bool pixels = false;
            for (const LineRun& r : runs) {
                // The flags word is stored high byte first, unlike the other words of the stream,
                // which are little-endian.
                EXPECT_EQ(BE32(gBytes, at), static_cast<uint32_t>(r.flags));
                EXPECT_EQ(I32(at + 4), r.x0);
                EXPECT_EQ(I32(at + 8), r.x1);
                // The last four bytes of a run are compared for solid runs only, as the page
                // defines no value for pixel runs.
                if (!(r.flags & ES_RUN_PIXELS)) {
                    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(gBytes[at + 12 + k], r.value[k]);
                }
                pixels |= (r.flags & ES_RUN_PIXELS) != 0;
                at += 16;
            }
            EXPECT_EQ(kind, pixels ? ES_LINE_MIXED : ES_LINE_SOLID);
            // A solid line ends after its runs; reading a pixel row here would put the offset
            // wrong for everything that follows.
            if (kind == ES_LINE_SOLID) continue;
            const int32_t bytes = (page->width * step + 3) / 4 * 4;
            for (const LineRun& r : runs) {
                // Pixel bytes sit at x * step from the row's start, and only those under pixel
                // runs have a known value; the rest of the row is skipped.
                if (!(r.flags & ES_RUN_PIXELS)) continue;
                for (int32_t x = r.x0; x <= r.x1; ++x) {
                    const Pixel v = Page::Pattern(x, y);
                    for (int32_t k = 0; k < step; ++k) EXPECT_EQ(gBytes[at + x * step + k], v[k]);
                }
            }
            at += bytes;
        }
    }
    // Ending exactly at the last byte proves that nothing follows the last line and that no second
    // job header was written.
    EXPECT_EQ(at, gBytes.size());
}

// 2,500 runs leave as two full blocks and the rest, after the two words.
TEST(EdgeSinkDump, LongLineInBlocks) {
    gWrites.clear();
    gBytes.clear();
    Fixture fx("dumpblocks", 2600);
    ES_EdgeSink* s = fx.Sink(DumpSpec(), Record);
    ASSERT_NE(s, nullptr);
    ES_OutputHandles out{7, -1};
    s->ops.StartJob(s, &out, 0, 0);
    Page page;
    page.width = 2500;
    page.format = {1, 1, 0, 0};
    page.lines.emplace_back();
    // One-pixel runs with classes cycling 0 to 3 and no pixel flag, so the line stays solid and no
    // pixel row is written.
    for (int16_t x = 0; x < 2500; ++x) page.lines[0].push_back({x, x, x & 3, {static_cast<uint8_t>(x), 0, 0, 0}});
    ASSERT_EQ(RunPage(s, page, &out, 0, false), 0);
    s->ops.Destroy(s);
    // One entry per write: job header, page header, the line's two words, then runs at 16 bytes
    // each in blocks of 1,000, 1,000 and 500.
    const std::vector<uint32_t> expected = {12, 108, 8, 16000, 16000, 8000};
    EXPECT_EQ(gWrites, expected);
    // The run count comes right after the job and page headers and gives the whole line's total,
    // not that of a block.
    EXPECT_EQ(I32(12 + 108), 2500);
}

}  // namespace
