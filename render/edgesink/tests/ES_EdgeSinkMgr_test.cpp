/*
 * Runs the edge-sink manager and its distributor through whole jobs, with real files for the page
 * and its background. A pass-1 image goes to edge sink 2 and is written as a background file; a
 * pass-0 image goes to edge sink 1 and can read such a file back, so that its lines arrive already
 * filled. The calls nest as job, page, image and line, and the distributor's state follows them
 * from idle to job to pass and back. Further tests feed it damaged backgrounds, and replace both
 * sinks with recorders to check the exact order of calls.
 */
#include "render/edgesink/ES_EdgeSinkMgr.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "esmgr_kit.h"
#include "render/edgesink/ES_Distributor.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_Stream.h"
#include "render/edgesink/codec/ES_ALLAStage.h"

namespace {

using namespace esmgr_test;

// Wider than 255, so that the header check covers two bytes of the width: 300 is 01 2C.
constexpr int32_t kW = 300;
constexpr int32_t kH = 40;
const ES_ImageFormat kFormat{2, 4, 2, 1};

// An ALLA formatter as edge sink 1 (writing the printed page through the
// writer), the production spec 2 as edge sink 2.
ES_SinkSpec AllaSink1() {
    ES_SinkSpec s = Production2();
    return s;
}

// Background row y: three solid runs whose split points and colours change
// with y, every fourth row repeating the one above; the right run is an image.
std::vector<Span> Row(int32_t y) {
    // Rows 3, 7, 11 and so on use the k of the row above. Row 3 thus gets k = 2, which puts the
    // splits at 12 and 152 with a colour step of 0x060A0E, while row 0 splits at 10 and 150.
    const int32_t k = y - (y % 4 == 3 ? 1 : 0);
    const int16_t a = static_cast<int16_t>(10 + k % 7);
    const int16_t b = static_cast<int16_t>(kW / 2 + k % 3);
    const uint32_t c = static_cast<uint32_t>(k) * 0x030507u;
    // Runs include both end points and each one starts a pixel after its predecessor, so together
    // they fill 0..299. The last field is the class that the read-back compares.
    return {{0, a, 0x00102030u ^ c, 0},
            {static_cast<int16_t>(a + 1), b, 0x00C08040u + c, 1},
            {static_cast<int16_t>(b + 1), kW - 1, 0x00FFFFFFu - c, 2}};
}

// Members are initialised in declaration order, which matters here: outPath needs memory.dir, and
// outFd needs outPath. The distributor is only fetched from the manager, so it is not destroyed
// separately.
struct Manager {
    WorkMemory memory;
    std::string outPath;
    int outFd;
    ES_EdgeSinkMgr* mgr = nullptr;
    ES_Distributor* dist = nullptr;
    ES_OutputHandles job{};
    explicit Manager(const std::string& name, ES_SinkSpec s1 = AllaSink1(), ES_SinkSpec s2 = Production2())
        : memory(name), outPath(memory.dir + "page.out"), outFd(OpenFile(outPath)) {
        mgr = ES_EdgeSinkMgr_Create(kW, 500, 4, 600, 600, &s1, &s2, ES_WriteFile, memory.wm);
        dist = ES_EdgeSinkMgr_GetDistributor(mgr);
        job = {outFd, -1};
    }
    ~Manager() {
        ES_EdgeSinkMgr_Destroy(mgr);
        ::close(outFd);
    }
    // Equal counts mean that no sink, decoder or caller still holds an edge line. This is expected
    // once an image has ended or has been refused.
    bool AllLinesFree() const { return mgr->pool->freeEdgeLineCount == mgr->pool->edgeLineCount; }
};

TEST(EdgeSinkMgr, CreationBySpecification) {
    struct Case {
        const char* what;
        ES_SinkSpec s1, s2;
        bool created;
        int32_t edgeLines;
    } cases[] = {
        // The trapping filter holds three lines more.
        {"production, trapping", Production1(true), Production2(), true, 7},
        {"production", Production1(false), Production2(), true, 4},
        {"ALLA page stream", AllaSink1(), Production2(), true, 4},
    };
    for (Case& c : cases) {
        WorkMemory memory("create");
        ES_EdgeSinkMgr* m = ES_EdgeSinkMgr_Create(4960, 7016, 4, 600, 600, &c.s1, &c.s2, ES_WriteFile, memory.wm);
        ASSERT_EQ(m != nullptr, c.created) << c.what;
        if (m == nullptr) continue;
        EXPECT_EQ(m->pool->edgeLineCount, c.edgeLines) << c.what;
        EXPECT_EQ(m->pool->rasterLineCount, 0) << c.what;
        // A pool line is longer than the page is wide: 32 + 4960 + 3 = 4995.
        EXPECT_EQ(m->pool->lineLength, 32 + 4960 + 3) << c.what;
        // Two encoders and the decoder hold the pool.
        EXPECT_EQ(m->pool->references, 3) << c.what;
        EXPECT_NE(ES_EdgeSinkMgr_GetDistributor(m), nullptr);
        EXPECT_EQ(ES_EdgeSinkMgr_Destroy(m), 0);
    }

    struct Bad {
        const char* what;
        void (*spoil)(ES_SinkSpec* s1, ES_SinkSpec* s2);
    } bad[] = {
        {"edge sink 1 of type 7", [](ES_SinkSpec* s1, ES_SinkSpec*) { s1->edgeSinkType = ES_EDGESINK_NONE; }},
        {"edge sink 2 of type 7", [](ES_SinkSpec*, ES_SinkSpec* s2) { s2->edgeSinkType = ES_EDGESINK_NONE; }},
        {"unknown edge-sink type", [](ES_SinkSpec* s1, ES_SinkSpec*) { s1->edgeSinkType = 0x1234; }},
        {"encoder without record", [](ES_SinkSpec* s1, ES_SinkSpec*) { s1->encoderType = 5; }},
        {"filter without record", [](ES_SinkSpec* s1, ES_SinkSpec*) { s1->filterType[0] = 11; }},
        {"ALLA formatter, bits 1", [](ES_SinkSpec*, ES_SinkSpec* s2) { s2->colourSet.bits = 1; }},
    };
    for (const Bad& b : bad) {
        WorkMemory memory("create_bad");
        // Both specifications are built afresh, and they work together when left alone, so the one
        // spoiled field explains the null result.
        ES_SinkSpec s1 = AllaSink1();
        ES_SinkSpec s2 = Production2();
        b.spoil(&s1, &s2);
        EXPECT_EQ(ES_EdgeSinkMgr_Create(1000, 1000, 4, 600, 600, &s1, &s2, ES_WriteFile, memory.wm), nullptr)
            << b.what;
    }
}

// Draws a pass-1 image of the background rows into `bgFd`.
void DrawBackground(Manager& m, int bgFd) {
    // Needs a started job and page, and leaves the distributor in the job state again. A failing
    // ASSERT returns from this helper only, so the calling test carries on.
    int64_t none[2] = {-1, -1};
    ES_OutputHandles bg{bgFd, -1};
    ASSERT_EQ(ES_Distributor_BeginImage(m.dist, 1, nullptr, 0, kW, kH, &kFormat, none, &bg, nullptr), 0);
    EXPECT_EQ(m.dist->state, ES_DIST_PASS1);
    for (int32_t y = 0; y < kH; ++y) {
        ES_EdgeLine* line = ES_Distributor_GetLine(m.dist);
        ASSERT_NE(line, nullptr);
        // No background handle was given, so the line arrives empty and the caller supplies all
        // its runs.
        EXPECT_EQ(line->runCount, 0);
        Fill(line, Row(y));
        // The distributor itself remembers the line it handed out, so each PutLine must follow its
        // own GetLine.
        ASSERT_EQ(ES_Distributor_PutLine(m.dist), 0);
    }
    ASSERT_EQ(ES_Distributor_EndImage(m.dist), 0);
    EXPECT_EQ(m.dist->state, ES_DIST_JOB);
}

TEST(EdgeSinkMgr, BackgroundFileIsReadBackUnderThePage) {
    Manager m("background");
    ASSERT_NE(m.mgr, nullptr);
    const int bgFd = OpenFile(m.memory.dir + "background");
    ASSERT_EQ(ES_EdgeSinkMgr_StartJob(m.mgr, &m.job, 0, 0), 0);
    DCM_PageParams params{};
    params.size = sizeof params;
    ASSERT_EQ(ES_EdgeSinkMgr_StartPage(m.mgr, 0, &params), 0);
    DrawBackground(m, bgFd);

    const std::vector<uint8_t> file = ReadAll(bgFd);
    // Eight big-endian words make 32 bytes: the magic, width 300 as 01 2C, height 40, the format
    // fields 2, 4, 2, 1 and the trailer 255.
    const std::vector<uint8_t> header = {0xC2, 0xC0, 0xCF, 0xBB, 0, 0, kW >> 8, kW & 0xFF, 0, 0, 0, kH,
                                         0,    0,    0,    2,    0, 0, 0,       4,         0, 0, 0, 2,
                                         0,    0,    0,    1,    0, 0, 0,       0xFF};
    ASSERT_GT(file.size(), header.size());
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 32), header);

    // The next pass-0 image: every line handed out already holds the background.
    int64_t handles[2] = {bgFd, -1};
    // The descriptor that pass 1 wrote to is now the input, handed over as the background handle,
    // while m.job names the output for the page.
    ASSERT_EQ(ES_Distributor_BeginImage(m.dist, 0, nullptr, 0, kW, kH, &kFormat, handles, &m.job, nullptr), 0);
    EXPECT_EQ(m.dist->state, ES_DIST_PASS0);
    for (int32_t y = 0; y < kH; ++y) {
        ES_EdgeLine* line = ES_Distributor_GetLine(m.dist);
        ASSERT_NE(line, nullptr);
        for (const Span& s : Row(y)) {
            // First, middle and last pixel of each run: testing both ends catches a split that is
            // off by one.
            for (int32_t x : {static_cast<int32_t>(s.x0), (s.x0 + s.x1) / 2, static_cast<int32_t>(s.x1)}) {
                uint32_t value = 0;
                int32_t flags = 0;
                ASSERT_TRUE(PixelAt(line, x, &value, &flags)) << "y " << y << " x " << x;
                // Only the low 24 bits are compared, because the middle colour from Row can carry
                // out of them: at y 38, 0x00C08040 + 0x0072BF0A = 0x01333F4A.
                EXPECT_EQ(value & 0xFFFFFF, s.value & 0xFFFFFF) << "y " << y << " x " << x;
                EXPECT_EQ(flags & ES_RUN_CLASS, s.flags) << "y " << y << " x " << x;
            }
        }
        // The line is put without being changed, so the page consists of the background alone.
        ASSERT_EQ(ES_Distributor_PutLine(m.dist), 0);
    }
    ASSERT_EQ(ES_Distributor_EndImage(m.dist), 0);
    EXPECT_EQ(ES_EdgeSinkMgr_EndPage(m.mgr, nullptr), 0);
    EXPECT_EQ(ES_EdgeSinkMgr_EndJob(m.mgr, 0, 0, 0), 0);
    EXPECT_EQ(m.dist->state, ES_DIST_IDLE);
    EXPECT_TRUE(m.AllLinesFree());

    // Edge sink 1 framed the page as an ALLA stream of its own.
    const std::vector<uint8_t> page = ReadAll(m.outFd);
    ASSERT_GT(page.size(), 32u);
    EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 32), header);
    ::close(bgFd);
}

TEST(EdgeSinkMgr, RefusedImagesChangeNothing) {
    Manager m("refused");
    ASSERT_NE(m.mgr, nullptr);
    ASSERT_EQ(ES_EdgeSinkMgr_StartJob(m.mgr, &m.job, 0, 0), 0);
    ASSERT_EQ(ES_EdgeSinkMgr_StartPage(m.mgr, 0, nullptr), 0);
    const int good = OpenFile(m.memory.dir + "good");
    DrawBackground(m, good);
    const std::vector<uint8_t> valid = ReadAll(good);

    // Copies the good file, overwrites bytes from `at` on and cuts the result to `keep` bytes, so
    // each case departs from a valid file in one place. The patch has to lie within the valid
    // file, since the index is not checked.
    auto patched = [&](size_t at, std::vector<uint8_t> bytes, size_t keep) {
        std::vector<uint8_t> f = valid;
        for (size_t i = 0; i < bytes.size(); ++i) f[at + i] = bytes[i];
        f.resize(keep);
        return f;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        // -1 means that the file does not start with the accepted magic. -2 means that the magic
        // was right but the trailer in bytes 28..31 is wrong or incomplete: a file of 30 bytes
        // holds only two of the trailer's four, while one of 3 bytes lacks even a full magic.
        int32_t result;
    } cases[] = {
        {"16-byte header form", patched(0, {0xC2, 0xC0, 0xCF, 0xBA}, valid.size()), -1},
        {"no magic", patched(0, {0, 0, 0, 0}, valid.size()), -1},
        {"file of 3 bytes", patched(0, {}, 3), -1},
        {"trailer 00 00 00 FE", patched(28, {0, 0, 0, 0xFE}, valid.size()), -2},
        {"header cut before the trailer", patched(0, {}, 30), -2},
    };
    for (const Case& c : cases) {
        const int fd = OpenFile(m.memory.dir + "bad");
        ASSERT_EQ(::write(fd, c.file.data(), c.file.size()), static_cast<ssize_t>(c.file.size()));
        int64_t handles[2] = {fd, -1};
        // Both passes try the same descriptor in turn, so the second result must not depend on
        // anything the first refusal left behind.
        for (int32_t pass : {0, 1}) {
            EXPECT_EQ(ES_Distributor_BeginImage(m.dist, pass, nullptr, 0, kW, kH, &kFormat, handles, &m.job, nullptr),
                      c.result)
                << c.what << " pass " << pass;
            // A refusal has to end in the job state with no decoding under way, because the next
            // BeginImage starts from there, including the good one at the end of this test.
            EXPECT_EQ(m.dist->state, ES_DIST_JOB) << c.what;
            EXPECT_EQ(m.dist->decoding, 0) << c.what;
            EXPECT_TRUE(m.AllLinesFree()) << c.what;
        }
        ::close(fd);
    }
    // Pass 2 is refused without touching anything.
    int64_t none[2] = {-1, -1};
    // Saved so that the check below can tell whether the bad pass number was refused before
    // another sink was selected.
    ES_EdgeSink* current = m.dist->current;
    EXPECT_EQ(ES_Distributor_BeginImage(m.dist, 2, nullptr, 0, kW, kH, &kFormat, none, &m.job, nullptr), -1);
    EXPECT_EQ(m.dist->state, ES_DIST_JOB);
    EXPECT_EQ(m.dist->current, current);

    // A good background still works afterwards.
    int64_t handles[2] = {good, -1};
    ASSERT_EQ(ES_Distributor_BeginImage(m.dist, 0, nullptr, 0, kW, kH, &kFormat, handles, &m.job, nullptr), 0);
    for (int32_t y = 0; y < kH; ++y) {
        ASSERT_NE(ES_Distributor_GetLine(m.dist), nullptr);
        ASSERT_EQ(ES_Distributor_PutLine(m.dist), 0);
    }
    EXPECT_EQ(ES_Distributor_EndImage(m.dist), 0);
    EXPECT_TRUE(m.AllLinesFree());
    ::close(good);
}

// An edge sink that records the calls it receives.
struct Recorder {
    // Must stay the first member: the casts between Recorder and ES_EdgeSink rely on the table
    // lying at the start of the object.
    ES_EdgeSinkOps ops;
    const char* name;
    std::vector<std::string>* log;
    ES_LinePool* pool;
    // Results for StartPage and EndJob, where 0 is success. They are read at each call, so a test
    // can change them halfway through.
    int32_t failStartPage;
    int32_t failEndJob;
};

std::vector<std::string>* LogOf(ES_EdgeSink* s) { return reinterpret_cast<Recorder*>(s)->log; }
std::string NameOf(ES_EdgeSink* s) { return reinterpret_cast<Recorder*>(s)->name; }

ES_EdgeSinkOps RecorderOps() {
    // GetLine and Destroy stay null, so nothing may be called through them. The table takes plain
    // function pointers, which only lambdas without captures convert to; that is why they reach
    // the log through the sink pointer.
    ES_EdgeSinkOps ops{};
    ops.StartJob = [](ES_EdgeSink* s, ES_OutputHandles* h, int32_t, uint64_t) {
        // The text also tells null arguments from others, so the expected list checks what is
        // passed on as well as the order.
        LogOf(s)->push_back(NameOf(s) + (h != nullptr ? " StartJob" : " StartJob(null)"));
        return 0;
    };
    ops.EndJob = [](ES_EdgeSink* s, int32_t, uint64_t, uint64_t) {
        LogOf(s)->push_back(NameOf(s) + " EndJob");
        return reinterpret_cast<Recorder*>(s)->failEndJob;
    };
    ops.StartPage = [](ES_EdgeSink* s, int32_t mono, const DCM_PageParams* p) {
        LogOf(s)->push_back(NameOf(s) + " StartPage(" + std::to_string(mono) + (p != nullptr ? ",p)" : ",null)"));
        return reinterpret_cast<Recorder*>(s)->failStartPage;
    };
    ops.EndPage = [](ES_EdgeSink* s, void* e) {
        LogOf(s)->push_back(NameOf(s) + (e != nullptr ? " EndPage(e)" : " EndPage(null)"));
        return 0;
    };
    ops.BeginImage = [](ES_EdgeSink* s, uint8_t*, int32_t, int32_t, int32_t, const ES_ImageFormat*, int64_t*,
                        ES_OutputHandles*, void*) {
        LogOf(s)->push_back(NameOf(s) + " BeginImage");
        return 0;
    };
    ops.EndImage = [](ES_EdgeSink* s) {
        LogOf(s)->push_back(NameOf(s) + " EndImage");
        return 0;
    };
    ops.PutLine = [](ES_EdgeSink* s, ES_EdgeLine* line) {
        LogOf(s)->push_back(NameOf(s) + " PutLine");
        // Whoever receives a line must return it. The distributor test puts six lines through a
        // pool of four, so keeping them would run the pool dry.
        ES_LinePool_PutEdgeLine(reinterpret_cast<Recorder*>(s)->pool, line);
        return 0;
    };
    return ops;
}

TEST(Distributor, PassesReachTheirSinksInOrder) {
    WorkMemory memory("distributor");
    const ES_StageReq tally{0, 0, 4, 0, 32, 3, 1, 1};
    ES_LinePool* pool = ES_LinePool_Create(memory.wm, kW, kH, 4, &tally);
    ASSERT_NE(pool, nullptr);
    ES_Stream* reader = ES_Stream_Create(ES_STREAM_READER, 8 * kW, 4, ES_WriteFile, memory.wm);
    ASSERT_NE(reader, nullptr);
    const ES_SinkSpec s2 = Production2();
    ES_Encoder* decoder = ES_ALLADecoderStage_Create(8, 255, &s2.monoSet.format, 8, 255, &s2.colourSet.format, pool,
                                                     reader, nullptr, memory.wm);
    ASSERT_NE(decoder, nullptr);
    std::vector<std::string> log;
    Recorder one{RecorderOps(), "1", &log, pool, 0, 0};
    Recorder two{RecorderOps(), "2", &log, pool, 0, 0};
    ES_SinkSpec spec{};
    spec.edgeSinkType = 0x7FFF;  // a type the factory does not know: its tables stay the recorder's
    ES_Distributor* d = ES_Distributor_Create(&spec, reinterpret_cast<ES_EdgeSink*>(&one), &spec,
                                              reinterpret_cast<ES_EdgeSink*>(&two), reader, decoder, pool, memory.wm);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->state, ES_DIST_IDLE);
    ES_OutputHandles handles{5, -1};
    int64_t none[2] = {-1, -1};
    DCM_PageParams params{};
    int32_t pageEnd = 0;
    // Begins an image without a background, puts two lines and ends it. Its ASSERTs leave only the
    // lambda, not the test.
    auto image = [&](int32_t pass) {
        ASSERT_EQ(ES_Distributor_BeginImage(d, pass, nullptr, 0, kW, 2, &kFormat, none, &handles, nullptr), 0);
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(ES_Distributor_GetLine(d), nullptr);
            ASSERT_EQ(ES_Distributor_PutLine(d), 0);
        }
        EXPECT_EQ(ES_Distributor_PutLine(d), -1);  // the line was already put
        ASSERT_EQ(ES_Distributor_EndImage(d), 0);
    };
    EXPECT_EQ(ES_Distributor_StartJob(d, &handles, 0, 77), 0);
    EXPECT_EQ(ES_Distributor_StartPage(d, 1, &params), 0);
    image(1);
    two.failStartPage = 3;  // reported; the image still begins
    image(1);
    image(0);
    EXPECT_EQ(ES_Distributor_EndPage(d, &pageEnd), 0);
    one.failEndJob = 9;
    // The 9 reaches the caller, and the distributor becomes idle in spite of it.
    EXPECT_EQ(ES_Distributor_EndJob(d, 0, 1, 2), 9);
    EXPECT_EQ(d->state, ES_DIST_IDLE);
    // Edge sink 1 gets the job's handles and the caller's page. Edge sink 2 starts its job without
    // handles and gets a page of its own around each pass-1 image, with mono 0 although the
    // caller's page has 1. The pass-0 image runs inside the page that edge sink 1 already has
    // open.
    const std::vector<std::string> expected = {
        "1 StartJob", "2 StartJob(null)", "1 StartPage(1,p)",
        "2 StartPage(0,null)", "2 BeginImage", "2 PutLine", "2 PutLine", "2 EndImage", "2 EndPage(null)",
        "2 StartPage(0,null)", "2 BeginImage", "2 PutLine", "2 PutLine", "2 EndImage", "2 EndPage(null)",
        "1 BeginImage", "1 PutLine", "1 PutLine", "1 EndImage",
        "1 EndPage(e)", "1 EndJob",  // a failing EndJob of edge sink 1 leaves edge sink 2 untold
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(pool->freeEdgeLineCount, 4);
    // The distributor was given the reader and the decoder, so it is destroyed before them.
    ES_Distributor_Destroy(d);
    decoder->ops.Destroy(decoder);  // releases the creation reference
    reader->ops.Destroy(reader);
}

}  // namespace
