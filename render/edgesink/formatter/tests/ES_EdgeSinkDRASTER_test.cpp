/*
 * Drives the DRASTER sink through its ops table and checks the bytes it writes. Kit makes a sink
 * whose writer is Collect, Page sends one image through it, and gOut is then compared with a
 * hand-built job or read back by ReadJob. Calls go StartJob, pages, EndJob, and the job header
 * stays back until a page is delivered. gOut and gRefuseAfter are shared globals that a new Kit
 * resets, so only one Kit may be in use at a time.
 */
#include "render/edgesink/formatter/ES_EdgeSinkDRASTER.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DrasterReader.h"
#include "debugout_kit.h"
#include "render/edgesink/codec/tests/DeltaRowKit.h"

namespace {

using namespace debugout_test;
using deltarow_test::TestLine;

// Collect ignores its handle and has no other context argument, so what it gathers has to live in
// globals.
std::vector<uint8_t> gOut;
int32_t gRefuseAfter = -1;  // writer calls taken before it fails; -1 never

// A limit of 2 counts down 2, 1, 0: two calls are taken and the third is refused. Zero is not
// counted further, so the writer goes on refusing until a test sets the limit again.
BOOL Collect(HANDLE, LPVOID buffer, DWORD length, LPDWORD written) {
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

// Both sets carry the format that Page passes by default, so a default page agrees with the spec.
ES_SinkSpec DrasterSpec() {
    ES_SinkSpec s{};
    s.edgeSinkType = ES_EDGESINK_DRASTER;
    s.encoderType = ES_ENCODER_DELTAROW;
    s.monoSet = {8, 0, {2, 4, 2, 0}};
    s.colourSet = {8, 0, {2, 4, 2, 0}};
    return s;
}

// The destructor body runs before fx is torn down, so the sink is destroyed while the fixture it
// was made from still exists.
struct Kit {
    Fixture fx;
    ES_EdgeSink* sink = nullptr;
    ES_OutputHandles out{0, -1};
    Kit(const std::string& name, int32_t width, int32_t resolution = 600) : fx(name, width) {
        gOut.clear();
        gRefuseAfter = -1;
        sink = fx.Sink(DrasterSpec(), Collect, resolution, resolution);
    }
    ~Kit() {
        // The sink is null when its creation was refused. Otherwise Destroy must succeed, even
        // after failed pages or a refused job end.
        if (sink != nullptr) {
            EXPECT_EQ(sink->ops.Destroy(sink), 0);
        }
    }
    // One page image of the test lines; 0 or the first failing step's result.
    int32_t Page(const std::vector<TestLine>& lines, int32_t width, int32_t height = -1,
                 ES_ImageFormat format = {2, 4, 2, 0}) {
        // A height given by the caller may differ from the number of lines, which is how a test
        // announces 31 lines and sends 30.
        if (height < 0) height = static_cast<int32_t>(lines.size());
        int64_t none[2] = {-1, -1};
        // -200 and -100 are this helper's own codes, kept apart from the results of the ops, which
        // are passed on unchanged.
        if (sink->ops.StartPage(sink, 0, nullptr) != 0) return -200;
        const int32_t begun = sink->ops.BeginImage(sink, nullptr, 0, width, height, &format, none, &out, nullptr);
        if (begun != 0) return begun;
        for (const TestLine& t : lines) {
            ES_EdgeLine* line = sink->ops.GetLine(sink);
            if (line == nullptr) return -100;
            deltarow_test::Build(t, line);
            const int32_t put = sink->ops.PutLine(sink, line);
            if (put != 0) return put;
        }
        // EndPage is called even when EndImage failed, but its result is dropped. The earlier
        // returns skip both calls, so after them the next StartPage meets a page that was never
        // ended.
        const int32_t ended = sink->ops.EndImage(sink);
        (void)sink->ops.EndPage(sink, nullptr);
        return ended;
    }
};

TestLine SolidLine(int32_t width, uint32_t colour) {
    TestLine t;
    // The segment's end is inclusive: a width of 3 gives pixels 0 to 2.
    t.segs.push_back({0, width - 1, 0, colour});
    t.pixels.assign(static_cast<size_t>(width), colour);
    return t;
}

// A string literal turned into std::string stops at its first NUL, so records holding zero bytes
// are added with Append as byte lists instead.
std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

void Append(std::vector<uint8_t>* to, const std::vector<uint8_t>& more) { to->insert(to->end(), more.begin(), more.end()); }

// The whole job of one 3 x 2 page at 600 dpi, byte for byte.
TEST(EdgeSinkDRASTER, GoldenJobOfOneSmallPage) {
    Kit kit("draster_golden", 64);
    ASSERT_NE(kit.sink, nullptr);
    ASSERT_EQ(kit.sink->ops.StartJob(kit.sink, &kit.out, 0, 0), 0);
    ASSERT_EQ(kit.Page({SolidLine(3, 0x0000FF), SolidLine(3, 0xFFFFFF)}, 3), 0);
    ASSERT_EQ(kit.sink->ops.EndJob(kit.sink, 0, 0, 0), 0);
    std::vector<uint8_t> golden = Text(
        "\x1b%-12345X@PJL COMMENT DNAME=Dummy\n@PJL SET MEDIATYPE=PLAIN\n@PJL SET PRINTQUALITY=BEST\n"
        "@PJL ENTER LANGUAGE=DRASTER\nB");
    // Resolutions are big-endian: 0x03, 0x20 is 3 * 256 + 32 = 800, the value a 600 dpi output
    // gets in the round-trip cases too.
    Append(&golden, {'0', 0x02, 0x00, 0x03, 0x20, 0x01, 0x03, 0x20});
    // The 15 behind '@' is the number of fields, 0x00 to 0x0D and 0x80. The record takes 57 bytes,
    // a size the white-page test counts on.
    Append(&golden, {'@', 15, 0x00, 0, 0, 0, 3, 0x01, 0, 0, 0, 2, 0x02, 2, 0x03, 1, 0x04, 0, 0x05, 2, 0x06, 0,
                     0x07, 16, 0x08, 0, 0, 0x08, 0x34, 0x09, 0, 0, 0x0B, 0x9A, 0x0A, 0, 0, 0, 30, 0x0B, 0, 0, 0, 30,
                     0x0C, 0, 0, 0, 30, 0x0D, 0, 0, 0, 30, 0x80, 0, 1});
    // The length 4 covers just the coded bytes from 0x83 to 0xFF.
    Append(&golden, {'P', 0x01, 0x00, 0, 0, 0, 4, 0x83, 0x00, 0x00, 0xFF});
    // The white second line has no coded bytes, so its length is 0 and the blank count of 1
    // follows 0x80.
    Append(&golden, {'P', 0x02, 0x00, 0, 0, 0, 0, 0x80, 0, 0, 0, 1});
    Append(&golden, {'A', 0x00, '1', 0x00});
    Append(&golden, Text("\x1b%-12345X"));
    EXPECT_EQ(gOut, golden);
}

// Busy, blank and mixed pages of every width up to the widest line read back
// exactly; the quality and resolution follow the output resolution; the
// orientation field follows the page's shape.
TEST(EdgeSinkDRASTER, JobsRoundTrip) {
    // Output at 600 and at 1200 dpi is expected as 800 with BEST; only the 400 dpi case keeps its
    // number and gets NORMAL.
    struct Case {
        int32_t width, height, style, resolution;
        const char* quality;
        uint32_t dpi;
    } cases[] = {
        {7, 12, 0, 600, "BEST", 800},   {40, 20, 1, 400, "NORMAL", 400}, {300, 9, 0, 1200, "BEST", 800},
        {6000, 3, 4, 600, "BEST", 800}, {32767, 3, 0, 600, "BEST", 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width));
        Kit kit("draster_trip", c.width, c.resolution);
        ASSERT_NE(kit.sink, nullptr);
        ASSERT_EQ(kit.sink->ops.StartJob(kit.sink, &kit.out, 0, 0), 0);
        const auto first = deltarow_test::MakeLines(c.width, c.height, 11, c.style);
        // The second page is one line longer than the first, so pages that were swapped or
        // repeated would show in the line count.
        const auto second = deltarow_test::MakeLines(c.width, c.height + 1, 12, 0);
        ASSERT_EQ(kit.Page(first, c.width), 0);
        ASSERT_EQ(kit.Page(second, c.width), 0);
        ASSERT_EQ(kit.sink->ops.EndJob(kit.sink, 0, 0, 0), 0);
        const draster_test::Job job = draster_test::ReadJob(gOut);
        ASSERT_EQ(job.error, "");
        EXPECT_EQ(job.quality, c.quality);
        EXPECT_EQ(job.resolution, c.dpi);
        ASSERT_EQ(job.pages.size(), 2u);
        const std::vector<TestLine>* pages[2] = {&first, &second};
        for (int p = 0; p < 2; ++p) {
            EXPECT_EQ(job.pages[p].width, static_cast<uint32_t>(c.width));
            // Only the case 7 wide, with 12 and 13 lines, expects 0 here; the others are wider
            // than they are high.
            EXPECT_EQ(job.pages[p].landscape, c.width > static_cast<int32_t>(pages[p]->size()) ? 1 : 0);
            ASSERT_EQ(job.pages[p].lines.size(), pages[p]->size());
            for (size_t y = 0; y < pages[p]->size(); ++y) {
                ASSERT_EQ(job.pages[p].lines[y], deltarow_test::Expected((*pages[p])[y])) << "page " << p << " line " << y;
            }
        }
    }
}

// A job without pages writes nothing; an all-white page is its header, one
// empty record with the blank count, and the page end.
TEST(EdgeSinkDRASTER, EmptyJobAndWhitePage) {
    Kit kit("draster_white", 64);
    ASSERT_EQ(kit.sink->ops.StartJob(kit.sink, &kit.out, 0, 0), 0);
    // The same sink is used for a second job below, so an empty job must leave it ready to start
    // again.
    ASSERT_EQ(kit.sink->ops.EndJob(kit.sink, 0, 0, 0), 0);
    EXPECT_TRUE(gOut.empty());
    ASSERT_EQ(kit.sink->ops.StartJob(kit.sink, &kit.out, 0, 0), 0);
    ASSERT_EQ(kit.Page({SolidLine(10, 0xFFFFFF), SolidLine(10, 0xFFFFFF), SolidLine(10, 0xFFFFFF)}, 10), 0);
    ASSERT_EQ(kit.sink->ops.EndJob(kit.sink, 0, 0, 0), 0);
    const draster_test::Job job = draster_test::ReadJob(gOut);
    ASSERT_EQ(job.error, "");
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.pages[0].lines.size(), 3u);
    const std::vector<uint8_t> tail = {'@', 0x80, 0, 1, 'P', 2, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 3, 'A', 0};
    // Counted back from the end of the output: 11 bytes for '1', 0 and the nine-byte escape
    // sequence, 12 for the blank record, 2 for 'A', 0 and 57 for the page header.
    const size_t pageAt = gOut.size() - 11 - 12 - 2 - 57;
    EXPECT_EQ(gOut[pageAt], '@');
    // The comparison skips the first four bytes of tail and starts at 'P', the byte right behind
    // the page header.
    EXPECT_TRUE(std::equal(tail.begin() + 4, tail.end(), gOut.begin() + static_cast<std::ptrdiff_t>(pageAt + 57)));
}

// A page that fails anywhere leaves nothing in the output and no temporary
// file; the job goes on, and its header comes with the first page that is
// delivered.
TEST(EdgeSinkDRASTER, FailedPagesLeaveNothing) {
    Kit kit("draster_fail", 64);
    ASSERT_EQ(kit.sink->ops.StartJob(kit.sink, &kit.out, 0, 0), 0);
    const auto page = deltarow_test::MakeLines(64, 30, 5, 0);
    // This page and the next fail while the writer still takes everything, so an empty gOut
    // afterwards shows that nothing was sent for them. During the third failure Collect stores
    // nothing in any case.
    EXPECT_EQ(kit.Page(page, 64, -1, {0, 4, 2, 0}), -1);  // gray is not DRASTER
    EXPECT_EQ(kit.Page(page, 64, 31), -1);                // a line short
    gRefuseAfter = 0;
    EXPECT_EQ(kit.Page(page, 64), -1);  // the output refuses the page
    gRefuseAfter = -1;
    EXPECT_TRUE(gOut.empty());
    EXPECT_EQ(kit.fx.memory.TempFiles(), 0);
    // Lines handed out for the failed pages must all be back in the pool, or later pages would run
    // short of them.
    EXPECT_EQ(kit.fx.pool->freeEdgeLineCount, kit.fx.pool->edgeLineCount);
    ASSERT_EQ(kit.Page(page, 64), 0);
    ASSERT_EQ(kit.sink->ops.EndJob(kit.sink, 0, 0, 0), 0);
    const draster_test::Job job = draster_test::ReadJob(gOut);
    ASSERT_EQ(job.error, "");
    EXPECT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(kit.fx.memory.TempFiles(), 0);
}

// A job end the output refuses is reported.
TEST(EdgeSinkDRASTER, RefusedJobEndFails) {
    Kit kit("draster_jobend", 16);
    ASSERT_EQ(kit.sink->ops.StartJob(kit.sink, &kit.out, 0, 0), 0);
    ASSERT_EQ(kit.Page({SolidLine(16, 0x123456)}, 16), 0);
    // The refusal starts only after the page was delivered, so the failure belongs to EndJob,
    // which reports it as 1 and not as the -1 of a failed page.
    gRefuseAfter = 0;
    EXPECT_EQ(kit.sink->ops.EndJob(kit.sink, 0, 0, 0), 1);
}

// Only encoder type 4 makes a DRASTER sink.
TEST(EdgeSinkDRASTER, OtherEncodersAreRefused) {
    Fixture fx("draster_refuse");
    ES_SinkSpec spec = DrasterSpec();
    spec.encoderType = ES_ENCODER_NULL;
    EXPECT_EQ(fx.Sink(spec, Collect), nullptr);
    // A refused creation must not leave a pool reference behind.
    EXPECT_EQ(fx.pool->references, 1);
}

}  // namespace
