// The KORA formatter as edge sink 1 of a real manager, with the ALLA encoder
// behind it: the job read back with the KORA reader, every page's plane
// decoded with the ALLA decoder and compared with the lines drawn.
#include <gtest/gtest.h>

#include "KoraReader.h"
#include "kora_kit.h"
#include "render/edgesink/ES_Distributor.h"
#include "render/edgesink/ES_EdgeSinkMgr.h"
#include "render/edgesink/codec/ES_ALLADecoder.h"
#include "render/edgesink/codec/tests/ALLATestKit.h"
#include "platform/winload.h"
#include "render/imager/DCM_Controller.h"

namespace {

using namespace kora_test;

// Row's middle run ends at 30 + y, so its last run starts at 39 on the last line. More than 33
// lines would push that start beyond pixel 63.
constexpr int32_t kH = 9;

// Line y of page `page`: three solid runs, the middle one an image (class 2).
std::vector<Span> Row(int32_t page, int32_t y) {
    // y * 5 + page differs for each line of the three pages, so a line that is swapped, repeated
    // or taken from another page shows up as a wrong colour. The largest step, 42, carries into no
    // neighbouring byte.
    const uint32_t a = 0x00102030u + 0x010101u * static_cast<uint32_t>(y * 5 + page);
    const uint32_t b = 0x00F0E0D0u - 0x000301u * static_cast<uint32_t>(y);
    // The runs cover 0 to 63 without a gap, and their borders move one pixel right per line, so
    // lines are not mere copies of the one above.
    return {{0, 20, a, 0}, {21, static_cast<int16_t>(30 + y), b, 2}, {static_cast<int16_t>(31 + y), kW - 1, a, 1}};
}

// Looks up the run holding x. The final return is not reached for x from 0 to kW - 1, because Row
// covers the whole width.
uint32_t Want(int32_t page, int32_t x, int32_t y, int32_t* cls) {
    for (const Span& s : Row(page, y)) {
        if (x >= s.x0 && x <= s.x1) {
            *cls = s.flags & ES_RUN_CLASS;
            return s.value;
        }
    }
    return 0;
}

// The decoded pixel x of a line with B bytes per pixel, and its class.
uint32_t Got(const ES_EdgeLine* l, int32_t x, int32_t B, int32_t* cls) {
    for (int32_t i = 0; i < l->runCount; ++i) {
        const ES_EdgeRun& r = l->runs[i];
        if (x < r.x0 || x > r.x1) continue;
        *cls = r.flags & ES_RUN_CLASS;
        // A run without ES_RUN_PIXELS has one value for all its pixels. Otherwise the bytes are
        // joined lowest first: with B = 3, pixel 10 comes from bytes 30 to 32.
        if ((r.flags & ES_RUN_PIXELS) == 0) return static_cast<uint32_t>(r.value);
        uint32_t v = 0;
        for (int32_t k = 0; k < B; ++k) v |= uint32_t{l->pixels[x * B + k]} << (8 * k);
        return v;
    }
    *cls = -1;
    // A pixel outside all runs gets a value that Row doesn't produce, even after masking to one
    // byte (0xEF) or three (0xADBEEF), so a hole in a decoded line is counted as wrong.
    return 0xDEADBEEF;
}

TEST(KoraRoundTrip, ManagerJobDecodesToTheLinesDrawn) {
    WorkMemory memory("roundtrip");
    const int outFd = OpenFile(memory.dir + "out");
    ES_SinkSpec s1 = KoraSpec(ES_ENCODER_ALLA);
    ES_SinkSpec s2 = Production2();
    ES_EdgeSinkMgr* mgr = ES_EdgeSinkMgr_Create(kW, 500, 4, 600, 600, &s1, &s2, ES_WriteFile, memory.wm);
    ASSERT_NE(mgr, nullptr);
    ES_Distributor* dist = ES_EdgeSinkMgr_GetDistributor(mgr);
    ES_OutputHandles job{outFd, -1};
    ASSERT_EQ(ES_EdgeSinkMgr_StartJob(mgr, &job, 0, 0), 0);
    // This order covers the change from mono to colour as well as two colour pages in a row.
    const bool monoPages[3] = {true, false, false};
    for (int32_t page = 0; page < 3; ++page) {
        const DCM_PageParams params = Params(monoPages[page]);
        ASSERT_EQ(ES_EdgeSinkMgr_StartPage(mgr, monoPages[page] ? 1 : 0, &params), 0);
        const ES_ImageFormat format = monoPages[page] ? s1.monoSet.format : s1.colourSet.format;
        int64_t none[2] = {-1, -1};
        ASSERT_EQ(ES_Distributor_BeginImage(dist, 0, nullptr, 0, kW, kH, &format, none, &job, nullptr), 0);
        for (int32_t y = 0; y < kH; ++y) {
            // The distributor keeps track of the line it hands out: PutLine takes no line
            // argument, so the line must be filled between the two calls.
            ES_EdgeLine* line = ES_Distributor_GetLine(dist);
            ASSERT_NE(line, nullptr);
            Fill(line, Row(page, y));
            ASSERT_EQ(ES_Distributor_PutLine(dist), 0);
        }
        ASSERT_EQ(ES_Distributor_EndImage(dist), 0);
        ASSERT_EQ(ES_EdgeSinkMgr_EndPage(mgr, nullptr), 0);
    }
    ASSERT_EQ(ES_EdgeSinkMgr_EndJob(mgr, 0, 0, 0), 0);
    // Temporary files must be gone once the job has ended, before the manager is destroyed.
    EXPECT_EQ(memory.TempFiles(), 0);
    ES_EdgeSinkMgr_Destroy(mgr);

    const Job read = Read(ReadAll(outFd));
    ::close(outFd);
    ASSERT_TRUE(read.ok) << Describe(read);
    ASSERT_EQ(read.pages.size(), 3u);
    for (int32_t page = 0; page < 3; ++page) {
        const bool mono = monoPages[page];
        const kora_test::Page& p = read.pages[page];
        // Page numbers count from 1, and 0x9A holds the width followed by the height.
        EXPECT_EQ(p.Value(0x99), page + 1);
        EXPECT_EQ(p.Value(0x9A, 0), kW);
        EXPECT_EQ(p.Value(0x9A, 1), kH);
        ASSERT_EQ(p.rasters.size(), 1u);
        const Raster& r = p.rasters[0];
        // The low byte is 8 for mono and 0 for colour, the same values that Params puts into
        // planeCodes.
        EXPECT_EQ(r.blockHeader[1], mono ? 0x108u : 0x100u);
        // The stored length counts 24 bytes on top of the plane's data.
        EXPECT_EQ(r.length, r.data.size() + 24);

        const ES_PageSet& set = mono ? s1.monoSet : s1.colourSet;
        const int32_t B = static_cast<int32_t>(set.format.bytesPerPixel);
        // Mono compares the low byte alone: 0x102030 drawn on the first page is expected back as
        // 0x30.
        const uint32_t mask = B == 1 ? 0xFFu : 0xFFFFFFu;
        // Work memory, input and decoder are made anew for each page, so a plane has to decode
        // without anything left from the page before.
        alla_test::WorkMemory wm;
        alla_test::Lines lines(kW);
        alla_test::Input in{r.data};
        ES_ALLALinePort lp = lines.Port();
        ES_ALLAInputPort ip = in.Port();
        // The decoder receives both page sets, just as the formatter did; StartPage then selects
        // between mono and colour.
        ES_ALLADecoder* dec = ES_ALLADecoder_Create(s1.monoSet.bits, s1.monoSet.tagWord, &s1.monoSet.format,
                                                    s1.colourSet.bits, s1.colourSet.tagWord, &s1.colourSet.format,
                                                    &lp, &ip, nullptr, wm.wm);
        ASSERT_NE(dec, nullptr);
        ES_ALLADecoder_StartPage(dec, mono ? 1 : 0);
        ASSERT_EQ(ES_ALLADecoder_BeginImage(dec, kW, kH, &set.format), 0) << "page " << page;
        int32_t bad = 0;
        for (int32_t y = 0; y < kH; ++y) {
            ES_EdgeLine* l = ES_ALLADecoder_GetLine(dec);
            ASSERT_NE(l, nullptr) << "page " << page << " line " << y;
            // After five bad pixels the comparison stops, but the outer loop still fetches and
            // returns the remaining lines, so that EndImage and the input position can be checked.
            for (int32_t x = 0; x < kW && bad < 5; ++x) {
                int32_t wantClass = 0, gotClass = 0;
                const uint32_t want = Want(page, x, y, &wantClass) & mask;
                const uint32_t got = Got(l, x, B, &gotClass) & mask;
                // Mono pages carry no tags; colour pages tell images (class 2) apart.
                const bool classOk = mono || (gotClass == 2) == (wantClass == 2);
                // Classes 0 and 1 count as equal here: a pixel drawn with class 1 and decoded as 0
                // passes, whereas losing or inventing class 2 fails.
                if (got != want || !classOk) {
                    ADD_FAILURE() << "page " << page << " pixel " << x << "," << y << " got " << std::hex << got
                                  << "/" << gotClass << " want " << want << "/" << wantClass;
                    ++bad;
                }
            }
            ES_ALLADecoder_PutLine(dec, l);
        }
        EXPECT_EQ(ES_ALLADecoder_EndImage(dec), 0);
        // Checked after EndImage, when the decoder has finished with the image; neither unread
        // bytes nor a short block would pass.
        EXPECT_EQ(in.pos, r.data.size()) << "the block holds exactly the page's code";
        ES_ALLADecoder_EndPage(dec);
        ES_ALLADecoder_Destroy(dec);
    }
}

}  // namespace

namespace {

using namespace kora_test;

// The production chain (SQ21 behind the formatter) over the real resource
// library: the framing holds whatever the codec writes. The planes are the
// SQ21 readers' to check. A mono page: the SQ21 kinds of tagged colour pages
// are still being built.
TEST(KoraRoundTrip, ProductionChainFramesSQ21Pages) {
    HMODULE module = LoadLibraryA("zbres.dll");
    ASSERT_NE(module, nullptr);
    DCM_Controller controller{};
    // The step through void (*)() avoids the compiler's warning about casting between unlike
    // function types.
    controller.getBuffer = reinterpret_cast<RES_GetBufferFunc>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "RES_GetBuffer")));
    controller.getNumber = reinterpret_cast<RES_GetNumberFunc>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "RES_GetNumber")));
    controller.encoderParam = 64;
    controller.pageWidth = kW;
    controller.pageHeight = kH;

    Kora f("sq21");
    ES_SinkSpec spec = KoraSpec(ES_ENCODER_SQ21);
    spec.encoderParam = 0x22000000;  // SQ21-FullRaster only
    // The spec holds a pointer to the local controller, which therefore has to outlive the sink.
    spec.controller = &controller;
    SIF_ES_EdgeSinkHarrow* sink = f.Make(&spec);
    ASSERT_NE(sink, nullptr);
    ES_EdgeSink* s = Base(sink);
    // The job starts without output handles; RunPage supplies the file with the image.
    s->ops.StartJob(s, nullptr, 0, 0);
    ASSERT_EQ(RunPage(sink, f.outFd, Params(true), kH, kH), 0);
    s->ops.EndJob(s, 0, 0, 0);
    EXPECT_EQ(f.memory.TempFiles(), 0);
    // The sink goes before the library is freed, because its controller holds function pointers
    // into that module.
    EXPECT_EQ(s->ops.Destroy(s), 0);
    FreeLibrary(module);

    const Job job = Read(f.Out());
    ASSERT_TRUE(job.ok) << Describe(job);
    ASSERT_EQ(job.pages.size(), 1u);
    for (size_t i = 0; i < job.pages.size(); ++i) {
        const Raster& r = job.pages[i].rasters.at(0);
        EXPECT_EQ(job.pages[i].Value(0x9C), 1);
        EXPECT_EQ(r.blockHeader[1], i == 0 ? 0x108u : 0x100u);
        // The plane isn't decoded here, so the checks stop at its being non-empty and its length
        // agreeing with the block.
        EXPECT_GT(r.data.size(), 0u);
        EXPECT_EQ(r.length, r.data.size() + 24);
    }
}

}  // namespace
