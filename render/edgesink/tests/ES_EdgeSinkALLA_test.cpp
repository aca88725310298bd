/*
 * Drives the ALLA edge sink through its operations table, from a specification down to the bytes
 * in a real file. The sink tests take a line pool and an output descriptor from a fixture, create
 * a sink, and then call StartPage, BeginImage, GetLine and PutLine for the lines, EndImage,
 * EndPage and Destroy in that order before reading the file back. Some tests break that order or
 * spoil the specification, and check return codes, returned lines, pool references and temporary
 * files. The last test leaves the sink out and builds encoder chains directly on a stream.
 */
#include "render/edgesink/formatter/ES_EdgeSinkALLA.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "esmgr_kit.h"
#include "render/edgesink/ES_Factories.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_Stream.h"
#include "render/edgesink/codec/ES_ALLAStage.h"

namespace {

using namespace esmgr_test;

constexpr int32_t kW = 64;

// The pool starts with one reference, which the destructor gives back, so tests compare
// `references` with 1 to see whether anything still holds the pool. `memory` has to be declared
// first: outFd is opened under its directory, and the pool is released in the destructor body
// before `memory` goes away.
struct Fixture {
    WorkMemory memory;
    ES_LinePool* pool = nullptr;
    int outFd;
    explicit Fixture(const std::string& name) : memory(name), outFd(OpenFile(memory.dir + "out")) {
        const ES_StageReq tally{0, 0, 4, 0, 32, 3, 1, 1};
        pool = ES_LinePool_Create(memory.wm, kW, 100, 4, &tally);
    }
    ~Fixture() {
        ES_LinePool_Release(pool);
        ::close(outFd);
    }
    // An ALLA formatter as edge sink 1 (direct output), holding its own pool reference.
    ES_EdgeSinkALLA* Sink(const ES_SinkSpec& spec) {
        ES_SinkSpec copy = spec;
        // The reference is added before creation because a sink that is built takes it over. On
        // failure the factory leaves it alone, so the null branch has to give it back or the count
        // would stay at 2.
        ES_LinePool_AddRef(pool);
        ES_EdgeSink* s = ES_EdgeSink_Create(&copy, pool, 1, ES_WriteFile, 600, 600, memory.wm);
        if (s == nullptr) ES_LinePool_Release(pool);
        return reinterpret_cast<ES_EdgeSinkALLA*>(s);
    }
};

ES_EdgeSink* Base(ES_EdgeSinkALLA* s) { return reinterpret_cast<ES_EdgeSink*>(s); }

// One image of `lines` lines (of `height` announced) with solid runs.
int32_t Image(ES_EdgeSinkALLA* sink, int fd, const ES_ImageFormat& format, int32_t width, int32_t height,
              int32_t lines) {
    ES_EdgeSink* s = Base(sink);
    int64_t none[2] = {-1, -1};
    ES_OutputHandles out{fd, -1};
    // A refusal code is passed on unchanged, while -100 stands for a missing line and -101 for a
    // refused one, so a failing test shows which step broke. These early returns skip EndImage.
    const int32_t begun = s->ops.BeginImage(s, nullptr, 0, width, height, &format, none, &out, nullptr);
    if (begun != 0) return begun;
    for (int32_t y = 0; y < lines; ++y) {
        ES_EdgeLine* line = s->ops.GetLine(s);
        if (line == nullptr) return -100;
        // The two runs meet without a gap or an overlap: width 64 gives 0..32 in class 0 and
        // 33..63 in class 1.
        Fill(line, {{0, static_cast<int16_t>(width / 2), 0x00804020u, 0},
                    {static_cast<int16_t>(width / 2 + 1), static_cast<int16_t>(width - 1), 0x00112233u, 1}});
        if (s->ops.PutLine(s, line) != 0) return -101;
    }
    return s->ops.EndImage(s);
}

ES_SinkSpec Spec(uint32_t tagWord, ES_ImageFormat format) {
    ES_SinkSpec s{};
    s.edgeSinkType = ES_EDGESINK_ALLA;
    s.encoderType = ES_ENCODER_ALLA;
    // Both settings get the same values, so the expected header does not depend on whether the
    // page is started as mono or colour.
    s.monoSet = {8, tagWord, format};
    s.colourSet = {8, tagWord, format};
    return s;
}

// Header words are big-endian. With tag bits 255 the header has 32 bytes: a magic ending in BB,
// width, height, the four format fields and 255. With 0 or 8 tag bits it has 16: a magic ending in
// BA, width, height and bits per pixel. The last word adds the tag bits to the colour bits, so
// gray with 8 tag bits gives 8 + 8 = 16, and RGB without tags gives 24 although its format has
// four channels.
TEST(EdgeSinkALLA, HeaderForms) {
    struct Case {
        const char* what;
        uint32_t tagWord;
        ES_ImageFormat format;
        std::vector<uint8_t> header;
    } cases[] = {
        {"background defaults", 255, {2, 4, 2, 1},
         {0xC2, 0xC0, 0xCF, 0xBB, 0, 0, 0, kW, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,
          0xFF}},
        {"tag flag above tag bits 255", 0x01000FFu, {2, 4, 2, 1},
         {0xC2, 0xC0, 0xCF, 0xBB, 0, 0, 0, kW, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,
          0xFF}},
        {"gray, tag bits 8", 8, {1, 1, 0, 0}, {0xC2, 0xC0, 0xCF, 0xBA, 0, 0, 0, kW, 0, 0, 0, 3, 0, 0, 0, 16}},
        {"gray, no tags", 0, {0, 1, 0, 0}, {0xC2, 0xC0, 0xCF, 0xBA, 0, 0, 0, kW, 0, 0, 0, 3, 0, 0, 0, 8}},
        {"RGB, tag bits 8", 8, {3, 4, 1, 0}, {0xC2, 0xC0, 0xCF, 0xBA, 0, 0, 0, kW, 0, 0, 0, 3, 0, 0, 0, 32}},
        {"RGB, no tags", 0, {2, 4, 2, 0}, {0xC2, 0xC0, 0xCF, 0xBA, 0, 0, 0, kW, 0, 0, 0, 3, 0, 0, 0, 24}},
        {"CMYK, no tags", 0, {4, 4, 0, 0}, {0xC2, 0xC0, 0xCF, 0xBA, 0, 0, 0, kW, 0, 0, 0, 3, 0, 0, 0, 32}},
    };
    for (const Case& c : cases) {
        // A new fixture for each case keeps one case's output out of the next, so the header can
        // be looked for at offset 0.
        Fixture f("header");
        ES_EdgeSinkALLA* sink = f.Sink(Spec(c.tagWord, c.format));
        ASSERT_NE(sink, nullptr) << c.what;
        ES_EdgeSink* s = Base(sink);
        ASSERT_EQ(s->ops.StartPage(s, 1, nullptr), 0);
        EXPECT_EQ(Image(sink, f.outFd, c.format, kW, 3, 3), 0) << c.what;
        EXPECT_EQ(s->ops.EndPage(s, nullptr), 0);
        const std::vector<uint8_t> out = ReadAll(f.outFd);
        // Coded data must follow the header, hence strictly greater; the copy of the first bytes
        // below also needs them to exist.
        ASSERT_GT(out.size(), c.header.size()) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.header.size()), c.header) << c.what;
        EXPECT_EQ(s->ops.Destroy(s), 0);
    }
}

TEST(EdgeSinkALLA, SpecChecksAndImageWithoutPage) {
    Fixture f("checks");
    struct Case {
        const char* what;
        void (*spoil)(ES_SinkSpec*);
    } cases[] = {
        {"encoder 0", [](ES_SinkSpec* s) { s->encoderType = ES_ENCODER_NULL; }},
        {"mono bits 1", [](ES_SinkSpec* s) { s->monoSet.bits = 1; }},
        {"colour tag bits 2", [](ES_SinkSpec* s) { s->colourSet.tagWord = 2; }},
        {"mono colour space 5", [](ES_SinkSpec* s) { s->monoSet.format.colorSpace = 5; }},
        {"SQ21 not built in", [](ES_SinkSpec* s) { s->encoderType = ES_ENCODER_SQ21; }},
    };
    for (const Case& c : cases) {
        // Each case spoils one field of a specification that is accepted further down, so a
        // refusal can be put down to that field.
        ES_SinkSpec spec = Production2();
        c.spoil(&spec);
        EXPECT_EQ(f.Sink(spec), nullptr) << c.what;
        EXPECT_EQ(f.pool->references, 1) << c.what;  // nothing kept on failure
    }
    // BeginImage without a page fails, and no line reaches the encoder.
    ES_EdgeSinkALLA* sink = f.Sink(Production2());
    ASSERT_NE(sink, nullptr);
    ES_EdgeSink* s = Base(sink);
    int64_t none[2] = {-1, -1};
    ES_OutputHandles out{f.outFd, -1};
    const ES_ImageFormat format = Production2().colourSet.format;
    EXPECT_EQ(s->ops.BeginImage(s, nullptr, 0, kW, 1, &format, none, &out, nullptr), -1);
    ES_EdgeLine* line = s->ops.GetLine(s);
    ASSERT_NE(line, nullptr);
    // PutLine takes the line back even when it returns 1. The caller has nothing left to return,
    // which the free count below confirms.
    EXPECT_EQ(s->ops.PutLine(s, line), 1);
    EXPECT_EQ(s->ops.EndImage(s), -1);
    EXPECT_TRUE(ReadAll(f.outFd).empty());
    EXPECT_EQ(f.pool->freeEdgeLineCount, f.pool->edgeLineCount);
    // A line the encoder cannot code (one-byte RGB has no coder) fails too.
    ASSERT_EQ(s->ops.StartPage(s, 0, nullptr), 0);
    const ES_ImageFormat oneByte{2, 1, 0, 0};
    // BeginImage accepts this format. The refusal comes only when the line is put, and EndImage
    // then reports the whole image as failed.
    ASSERT_EQ(s->ops.BeginImage(s, nullptr, 0, kW, 1, &oneByte, none, &out, nullptr), 0);
    line = s->ops.GetLine(s);
    ASSERT_NE(line, nullptr);
    Fill(line, {{0, static_cast<int16_t>(kW - 1), 0x00112233u, 0}});
    EXPECT_EQ(s->ops.PutLine(s, line), 1);
    EXPECT_EQ(s->ops.EndImage(s), -1);
    s->ops.EndPage(s, nullptr);
    EXPECT_EQ(s->ops.Destroy(s), 0);
}

// A failed image must give its temporary file back: the work memory's table
// holds only a few, and once they are used up every later page would fail.
TEST(EdgeSinkALLA, FailedImagesReleaseTheirTemporaryFiles) {
    Fixture f("tempfiles");
    const ES_SinkSpec spec = Production2();
    ES_EdgeSinkALLA* sink = f.Sink(spec);
    ASSERT_NE(sink, nullptr);
    // Hold the page in a temporary-file stream, as the formatter does for SQ21 data.
    sink->stream->ops.Destroy(sink->stream);
    sink->streamKind = ES_STREAM_TEMPFILE;
    sink->stream = ES_Stream_Create(ES_STREAM_TEMPFILE, 8 * f.pool->lineLength, 4, ES_WriteFile, f.memory.wm);
    ASSERT_NE(sink->stream, nullptr);
    // The encoder stage keeps its own stream pointer, so it must be pointed at the new stream too,
    // or it would go on using the destroyed one. The operations are set again last, once kind,
    // stream and port agree.
    reinterpret_cast<ES_ALLAEncoderStage*>(sink->chain)->port.stream = sink->stream;
    ES_EdgeSinkALLA_SetOps(Base(sink));
    ES_EdgeSink* s = Base(sink);
    const ES_ImageFormat& format = spec.colourSet.format;
    struct Case {
        const char* what;
        int32_t width, height, lines;
    } cases[] = {
        {"lines missing at the end of the image", kW, 5, 2},
        {"encoder refuses the image", 0, 5, 0},
    };
    for (const Case& c : cases) {
        // With 25 pages for each case, a leak of one file per failure would use up the table well
        // before the loop ends.
        for (int32_t page = 0; page < 25; ++page) {
            ASSERT_EQ(s->ops.StartPage(s, 0, nullptr), 0);
            // Width 0 is already refused by BeginImage, while the short image fails only in
            // EndImage after 2 of its 5 lines, so the cleanup is tested at both ends of an image.
            EXPECT_LT(Image(sink, f.outFd, format, c.width, c.height, c.lines), 0) << c.what << " page " << page;
            EXPECT_EQ(f.memory.TempFiles(), 0) << c.what << " page " << page;
            EXPECT_EQ(s->ops.EndPage(s, nullptr), 0);
        }
    }
    // The short images did put lines, so an empty file shows that the temporary-file stream holds
    // its data back until an image ends well.
    EXPECT_TRUE(ReadAll(f.outFd).empty()) << "a failed image delivered data";
    ASSERT_EQ(s->ops.StartPage(s, 0, nullptr), 0);
    EXPECT_EQ(Image(sink, f.outFd, format, kW, 3, 3), 0);
    EXPECT_EQ(f.memory.TempFiles(), 0);
    const std::vector<uint8_t> out = ReadAll(f.outFd);
    ASSERT_GT(out.size(), 32u);
    EXPECT_EQ(out[3], 0xBB);
    EXPECT_EQ(f.pool->freeEdgeLineCount, f.pool->edgeLineCount);
    EXPECT_EQ(s->ops.Destroy(s), 0);
}

TEST(Factories, ChainBuilding) {
    Fixture f("chain");
    const ES_SinkSpec spec = Production2();
    ES_Stream* stream = ES_Stream_Create(ES_STREAM_DIRECT, 1024, 4, ES_WriteFile, f.memory.wm);
    ASSERT_NE(stream, nullptr);
    const int32_t forms[ES_SINKSPEC_FILTERS] = {ES_FORM_EDGE, ES_FORM_EDGE};
    const int32_t params[ES_SINKSPEC_FILTERS] = {};
    struct Case {
        const char* what;
        // A zero ends the list: {0, 9, 9} is accepted because the nines are not looked at, while a
        // leading 7 is refused.
        uint32_t filters[ES_SINKSPEC_FILTERS];
        uint32_t encoder;
        bool built;
    } cases[] = {
        {"ALLA alone", {}, ES_ENCODER_ALLA, true},
        {"zeros behind the end", {0, 9, 9}, ES_ENCODER_ALLA, true},
        {"no type-7 filter", {7}, ES_ENCODER_ALLA, false},
        {"no encoder 3", {}, ES_ENCODER_NONE, false},
    };
    for (const Case& c : cases) {
        // A built chain takes this reference over and gives it back in Destroy, so the count goes
        // from 2 to 1. A refused chain leaves it with the caller, who releases it in the else
        // branch.
        ES_LinePool_AddRef(f.pool);
        ES_Encoder* chain = ES_Chain_Create(c.filters, params, forms, c.encoder, 0, ES_FORM_EDGE, 8, 255,
                                            &spec.monoSet.format, 8, 255, &spec.colourSet.format, f.pool, stream,
                                            nullptr, f.memory.wm);
        EXPECT_EQ(chain != nullptr, c.built) << c.what;
        if (chain != nullptr) {
            ES_SinkSpec s = spec;
            s.encoderType = c.encoder;
            ES_Chain_SetOps(chain, &s);
            EXPECT_NE(chain->ops.GetLine, nullptr);
            EXPECT_EQ(chain->ops.Destroy(chain), 0);
        } else {
            EXPECT_EQ(f.pool->references, 2) << c.what;  // the caller's reference stays
            ES_LinePool_Release(f.pool);
        }
        EXPECT_EQ(f.pool->references, 1) << c.what;
    }
    EXPECT_EQ(ES_Stream_SetOps(stream, ES_STREAM_DIRECT), 0);
    // The chains only borrow the stream: one stream serves all the cases and is destroyed once,
    // after the last chain.
    stream->ops.Destroy(stream);
}

}  // namespace
