/*
 * Tests the Harrow sink's stream against literal bytes and through the kora_test reader, and its
 * header builders, filter rebuild and creation by direct calls. The stream tests make a sink on a
 * Kora fixture with a TestEncoder, then go through StartJob, RunPage per image and EndJob before
 * reading f.Out(). The encoder's fields (seed, bytesPerLine and the fail settings) steer the
 * images and are changed between runs. Leaks show in counters: temporary files back at 0, free
 * edge lines equal to the pool's total, pool references back at 1.
 */
#include "render/edgesink/formatter/SIF_ES_EdgeSinkHarrow.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KoraReader.h"
#include "kora_kit.h"

namespace {

using namespace kora_test;
using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// 81 = 0 in one byte, then 82 = 1 and 83 = 1 in two bytes, low byte first: 12 bytes with the 'A'.
const Bytes kJobHeader = {0x41, 0x81, 0xA1, 0x00, 0x82, 0xA2, 0x01, 0x00, 0x83, 0xA2, 0x01, 0x00};

// Page header of Params(mono) for a 64 x 3 image numbered `number`.
Bytes PageHeader(bool mono, uint8_t number) {
    // From 'C' (43) to 'Q' (51) only 99, 9D and A0 vary. number fills just the low byte of the
    // four-byte 99, which limits this helper to 255; 9A and A2 both hold 64 and 3.
    return {0x43, 0x91, 0xA1, 0x00, 0x92, 0xA1, 0x07, 0x93, 0xA1, 0x03, 0x94, 0xA1, 0x04,
            0x95, 0xC2, 0x00, 0x00, 0x00, 0x00, 0x96, 0xA1, 0x00, 0x97, 0xC3, 0x00, 0x00, 0x00, 0x00,
            0x98, 0xA1, 0x01, 0x99, 0xA4, number, 0x00, 0x00, 0x00,
            0x9A, 0xC4, 0x40, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x9B, 0xA1, 0x01,
            0x9C, 0xA1, 0x01, 0x9D, 0xA1, static_cast<uint8_t>(mono ? 0x11 : 0x16), 0x9E, 0xA1, 0x00,
            0x9F, 0xA1, 0x01, 0xA0, 0xA1, static_cast<uint8_t>(mono ? 0x08 : 0x20), 0xA1, 0xA1, 0x00,
            0xA2, 0xC4, 0x40, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x51};
}

Bytes BlockHeader(bool mono) {
    // Six 32-bit words, low byte first. The first is 0x18 = 24, as many bytes as the header has;
    // the second is 0x108 for mono and 0x100 for colour.
    return {0x18, 0x00, 0x00, 0x00, static_cast<uint8_t>(mono ? 0x08 : 0x00), 0x01, 0x00, 0x00, 0x10, 0x32, 0x04,
            0x00, 0xA1, 0x42, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
}

// The whole job, byte for byte: the job header once, ahead of the first page
// header; per page header, raster record, block header, data, 'S' 'D'; 'B'.
TEST(KoraFormatter, GoldenJobOfAMonoAndAColourPage) {
    Kora f("golden");
    TestEncoder enc;
    SIF_ES_EdgeSinkHarrow* sink = f.MakeWith(&enc, ES_ENCODER_SQ21);
    ASSERT_NE(sink, nullptr);
    ES_EdgeSink* s = Base(sink);
    ASSERT_EQ(s->ops.StartJob(s, nullptr, 0, 0), 0);
    ASSERT_EQ(RunPage(sink, f.outFd, Params(true), 3, 3), 0);
    const Bytes data1 = enc.Expected(3);
    enc.seed = 2;
    ASSERT_EQ(RunPage(sink, f.outFd, Params(false), 3, 3), 0);
    const Bytes data2 = enc.Expected(3);
    ASSERT_EQ(s->ops.EndJob(s, 0, 0, 0), 0);

    // The announced length covers the 24-byte block header and 48 data bytes, 16 a line for 3
    // lines. 72 fits the one-byte form, and both pages share the record.
    const Bytes raster = {0x52, 0xA3, 0xA1, 0x00, 0xA4, 0xB1, 0xA1, 48 + 24};
    const Bytes want = Concat({kJobHeader, PageHeader(true, 1), raster, BlockHeader(true), data1, {0x53, 0x44},
                               PageHeader(false, 2), raster, BlockHeader(false), data2, {0x53, 0x44}, {0x42}});
    const Bytes out = f.Out();
    EXPECT_EQ(out, want);
    // Ties the literal above to the constant by which another test finds the raster record.
    ASSERT_EQ(PageHeader(true, 1).size(), size_t{SIF_KORA_PAGE_HEADER});

    const Job job = Read(out);
    ASSERT_TRUE(job.ok) << Describe(job);
    EXPECT_EQ(job.jobs, 1);
    ASSERT_EQ(job.pages.size(), 2u);
    const std::vector<uint8_t> order = {0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
                                        0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA1, 0xA2};
    EXPECT_EQ(job.pages[0].Order(), order);
    EXPECT_EQ(job.pages[1].rasters.at(0).data, data2);
    EXPECT_EQ(f.memory.TempFiles(), 0);
    EXPECT_EQ(f.pool->freeEdgeLineCount, f.pool->edgeLineCount);
    EXPECT_EQ(s->ops.Destroy(s), 0);
}

TEST(KoraFormatter, PageHeaderAttributes) {
    // 95 carries the short side first whatever the order in Params, and 91 makes up for the swap:
    // 2970 x 2100 with rotate 0 gives 1 and with rotate 1 gives 0, while 2100 x 2970 keeps rotate
    // as it is. For paper code 4 the sizes do not count, so rotate 1 stays 1. Cutting keeps the
    // low 16 bits: 0x12345 becomes 0x2345.
    struct Case {
        const char* what;
        DCM_PageParams params;
        int64_t rotation, paper, shortSide, longSide, sizeMode;
    } cases[] = {
        {"custom 2970 x 2100, rotate 0", Params(false, 255, 2970, 2100, 0), 1, 255, 2100, 2970, 2},
        {"custom 2970 x 2100, rotate 1", Params(false, 255, 2970, 2100, 1), 0, 255, 2100, 2970, 2},
        {"custom 2100 x 2970, rotate 0", Params(false, 255, 2100, 2970, 0), 0, 255, 2100, 2970, 2},
        {"custom 2100 x 2970, rotate 1", Params(false, 255, 2100, 2970, 1), 1, 255, 2100, 2970, 2},
        {"paper code: sizes not sent", Params(true, 4, 2970, 2100, 1), 1, 4, 0, 0, 0},
        {"sizes cut to 16 bits", Params(true, 255, 0x12345, 0x10001, 0), 1, 255, 0x0001, 0x2345, 2},
    };
    for (const Case& c : cases) {
        Kora f("attributes");
        TestEncoder enc;
        SIF_ES_EdgeSinkHarrow* sink = f.MakeWith(&enc, ES_ENCODER_SQ21);
        ASSERT_NE(sink, nullptr);
        ES_EdgeSink* s = Base(sink);
        s->ops.StartJob(s, nullptr, 0, 0);
        ASSERT_EQ(RunPage(sink, f.outFd, c.params, 3, 3), 0) << c.what;
        s->ops.EndJob(s, 0, 0, 0);
        const Job job = Read(f.Out());
        ASSERT_TRUE(job.ok) << c.what << "\n" << Describe(job);
        ASSERT_EQ(job.pages.size(), 1u);
        const kora_test::Page& p = job.pages[0];
        EXPECT_EQ(p.Value(0x91), c.rotation) << c.what;
        EXPECT_EQ(p.Value(0x94), c.paper) << c.what;
        EXPECT_EQ(p.Value(0x95, 0), c.shortSide) << c.what;
        EXPECT_EQ(p.Value(0x95, 1), c.longSide) << c.what;
        EXPECT_EQ(p.Value(0x96), c.sizeMode) << c.what;
        EXPECT_EQ(s->ops.Destroy(s), 0);
    }
    // The Part's own bytes for 2970 x 2100: 91 A1 01 ... 95 C2 34 08 9A 0B.
    SIF_ES_EdgeSinkHarrow sink{};
    // The builder needs no created sink or running job; here a zeroed struct with the page set is
    // enough.
    sink.page = Params(false, 255, 2970, 2100, 0);
    sink.pageMode = 0;
    uint8_t out[SIF_KORA_PAGE_HEADER];
    ASSERT_EQ(SIF_ES_EdgeSinkHarrow_FormPageHeader(&sink, out), SIF_KORA_PAGE_HEADER);
    EXPECT_EQ(Bytes(out + 1, out + 4), (Bytes{0x91, 0xA1, 0x01}));
    // 95 stands at 13, behind the 'C' and four attributes of three bytes. 34 08 is 2100, so the
    // short side comes first here too.
    EXPECT_EQ(Bytes(out + 13, out + 19), (Bytes{0x95, 0xC2, 0x34, 0x08, 0x9A, 0x0B}));
}

// The raster record's length form by the length it announces, and the
// coding attribute and block header by encoder type.
TEST(KoraFormatter, RasterRecordLengthFormsAndCoding) {
    struct Case {
        uint32_t encoderType;
        // held is the data of the image's single line. Coding 1 adds the 24-byte block header to
        // the announced length: 231 + 24 = 255 still fits A1, 232 + 24 = 256 needs A2. A2 ends at
        // 32766, not at 65535, so 32742 + 24 stays in it and 32743 + 24 = 32767 moves to A4.
        int32_t held;
        Bytes length;  // the bytes after 52 A3 A1 00 A4 B1
        int64_t coding;
    } cases[] = {
        {ES_ENCODER_SQ21, 231, {0xA1, 0xFF}, 1},
        {ES_ENCODER_SQ21, 232, {0xA2, 0x00, 0x01}, 1},
        {ES_ENCODER_SQ21, 32742, {0xA2, 0xFE, 0x7F}, 1},
        {ES_ENCODER_SQ21, 32743, {0xA4, 0xFF, 0x7F, 0x00, 0x00}, 1},
        {ES_ENCODER_ALLA, 1, {0xA1, 25}, 1},
        {ES_ENCODER_NONE, 255, {0xA1, 0xFF}, 0},
        {ES_ENCODER_NONE, 256, {0xA2, 0x00, 0x01}, 0},
        {ES_ENCODER_NONE, 32766, {0xA2, 0xFE, 0x7F}, 0},
        {ES_ENCODER_NONE, 32767, {0xA4, 0xFF, 0x7F, 0x00, 0x00}, 0},
        {ES_ENCODER_DELTAROW, 70000, {0xA4, 0x70, 0x11, 0x01, 0x00}, 2},
        {ES_ENCODER_NULL, 3, {0xA1, 0x03}, 0},
    };
    for (const Case& c : cases) {
        const std::string what = "encoder " + std::to_string(c.encoderType) + ", " + std::to_string(c.held);
        Kora f("lengths");
        TestEncoder enc;
        enc.bytesPerLine = c.held;
        SIF_ES_EdgeSinkHarrow* sink = f.MakeWith(&enc, c.encoderType);
        ASSERT_NE(sink, nullptr);
        ES_EdgeSink* s = Base(sink);
        s->ops.StartJob(s, nullptr, 0, 0);
        ASSERT_EQ(RunPage(sink, f.outFd, Params(true), 1, 1), 0) << what;
        s->ops.EndJob(s, 0, 0, 0);
        const Bytes out = f.Out();
        const size_t at = SIF_KORA_JOB_HEADER + SIF_KORA_PAGE_HEADER;
        EXPECT_EQ(Slice(out, at, 6 + c.length.size()),
                  Concat({{0x52, 0xA3, 0xA1, 0x00, 0xA4, 0xB1}, c.length})) << what;
        const Job job = Read(out);
        ASSERT_TRUE(job.ok) << what << "\n" << Describe(job);
        const Raster& r = job.pages.at(0).rasters.at(0);
        EXPECT_EQ(job.pages[0].Value(0x9C), c.coding) << what;
        // Only coding 1 brings a block header; the reader strips it, so data must equal the
        // encoder's bytes alone.
        EXPECT_EQ(r.hasBlockHeader, c.coding == 1) << what;
        EXPECT_EQ(r.data, enc.Expected(1)) << what;
        EXPECT_EQ(s->ops.Destroy(s), 0);
    }
    uint8_t out[SIF_KORA_RASTER_MAX];
    // The largest length is tried on the builder directly: six fixed bytes, A4 and four length
    // bytes make 11.
    EXPECT_EQ(SIF_ES_EdgeSinkHarrow_FormRaster(0, 0xFFFFFFFFu, out), 11);
    EXPECT_EQ(Bytes(out + 6, out + 11), (Bytes{0xA4, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// The job header belongs to the first page of each job, 'B' to a job that
// delivered one; a job without pages writes nothing.
TEST(KoraFormatter, JobFraming) {
    Kora f("jobs");
    TestEncoder enc;
    SIF_ES_EdgeSinkHarrow* sink = f.MakeWith(&enc, ES_ENCODER_SQ21);
    ASSERT_NE(sink, nullptr);
    ES_EdgeSink* s = Base(sink);
    s->ops.StartJob(s, nullptr, 0, 0);
    EXPECT_EQ(s->ops.EndJob(s, 0, 0, 0), 0);
    EXPECT_TRUE(f.Out().empty()) << "a job without images";

    for (int32_t job = 0; job < 2; ++job) {
        s->ops.StartJob(s, nullptr, 0, 0);
        for (int32_t page = 0; page < 3; ++page) ASSERT_EQ(RunPage(sink, f.outFd, Params(page != 1), 3, 3), 0);
        s->ops.EndJob(s, 0, 0, 0);
    }
    const Job read = Read(f.Out());
    ASSERT_TRUE(read.ok) << Describe(read);
    EXPECT_EQ(read.jobs, 2);
    ASSERT_EQ(read.pages.size(), 6u);
    // StartJob begins the numbering again, so the second job does not go on with 4.
    const int64_t numbers[6] = {1, 2, 3, 1, 2, 3};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(read.pages[i].Value(0x99), numbers[i]) << i;
    EXPECT_EQ(read.pages[1].Value(0x9D), 0x16);
    EXPECT_EQ(s->ops.Destroy(s), 0);
}

// A failed image leaves the stream well-formed (no page header without its
// raster record, no 'B' without a job header) and gives its temporary files
// back, also many times over (the work memory's file table holds 19).
TEST(KoraFormatter, FailedImagesLeaveAWellFormedStream) {
    struct Case {
        const char* what;
        // failBegin and failEnd fail when not 0; failLine is a line index, with -1 for none. The
        // refusal code 5 comes through as the image's result, but a failed line turns into 2 and a
        // failed end into -1.
        int32_t failBegin, failLine, failEnd;
        int32_t lines;     // of 3
        bool badOutput;    // the output takes nothing
        int32_t begin;     // BeginImage's result
        int32_t end;       // the image's result
    } cases[] = {
        {"encoder refuses the image", 5, -1, 0, 3, false, 5, 5},
        {"a line missing", 0, -1, 0, 2, false, 0, -1},
        {"encoder fails a line", 0, 1, 0, 3, false, 0, 2},
        {"encoder fails the image end", 0, -1, 1, 3, false, 0, -1},
        {"output takes nothing", 0, -1, 0, 3, true, 0, 1},
    };
    for (const Case& c : cases) {
        Kora f("failures");
        TestEncoder enc;
        SIF_ES_EdgeSinkHarrow* sink = f.MakeWith(&enc, ES_ENCODER_SQ21);
        ASSERT_NE(sink, nullptr);
        ES_EdgeSink* s = Base(sink);

        // A job whose every image fails writes nothing at all.
        s->ops.StartJob(s, nullptr, 0, 0);
        // 25 is more than the 19 entries of the file table, so losing one file per image would
        // exhaust it inside this loop.
        for (int32_t i = 0; i < 25; ++i) {
            enc.failBegin = c.failBegin;
            enc.failLine = c.failLine;
            enc.failEnd = c.failEnd;
            const int fd = c.badOutput ? -1 : f.outFd;
            EXPECT_EQ(RunPage(sink, fd, Params(true), 3, c.lines), c.end) << c.what << " image " << i;
            ASSERT_EQ(f.memory.TempFiles(), 0) << c.what << " image " << i;
        }
        s->ops.EndJob(s, 0, 0, 0);
        EXPECT_TRUE(f.Out().empty()) << c.what;

        // A failure, then a good page: the job header goes with the good one.
        s->ops.StartJob(s, nullptr, 0, 0);
        EXPECT_NE(RunPage(sink, c.badOutput ? -1 : f.outFd, Params(true), 3, c.lines), 0) << c.what;
        enc.failBegin = 0;
        enc.failLine = -1;
        enc.failEnd = 0;
        EXPECT_EQ(RunPage(sink, f.outFd, Params(true), 3, 3), 0) << c.what;
        s->ops.EndJob(s, 0, 0, 0);
        const Job job = Read(f.Out());
        ASSERT_TRUE(job.ok) << c.what << "\n" << Describe(job);
        EXPECT_TRUE(job.hasJobHeader && job.ended) << c.what;
        ASSERT_EQ(job.pages.size(), 1u) << c.what;
        // The failed image used up number 1 though it left no bytes. The 25 images of the job
        // before do not count, since StartJob began again at 1.
        EXPECT_EQ(job.pages[0].Value(0x99), 2) << c.what << ": images are numbered as begun";
        EXPECT_EQ(f.memory.TempFiles(), 0) << c.what;
        EXPECT_EQ(f.pool->freeEdgeLineCount, f.pool->edgeLineCount) << c.what;
        EXPECT_EQ(s->ops.Destroy(s), 0);
    }
}

TEST(KoraFormatter, ImageWithoutAPage) {
    Kora f("nopage");
    TestEncoder enc;
    SIF_ES_EdgeSinkHarrow* sink = f.MakeWith(&enc, ES_ENCODER_SQ21);
    ASSERT_NE(sink, nullptr);
    ES_EdgeSink* s = Base(sink);
    s->ops.StartJob(s, nullptr, 0, 0);
    int64_t none[2] = {-1, -1};
    ES_OutputHandles out{f.outFd, -1};
    const ES_ImageFormat format{1, 1, 0, 0};
    EXPECT_EQ(s->ops.BeginImage(s, nullptr, 0, kW, 1, &format, none, &out, nullptr), -1);
    // After the refused begin the caller may still go through its line loop: GetLine hands out a
    // line, PutLine refuses it with 2 and EndImage reports -1.
    ES_EdgeLine* line = s->ops.GetLine(s);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(s->ops.PutLine(s, line), 2);
    EXPECT_EQ(s->ops.EndImage(s), -1);
    EXPECT_EQ(s->ops.EndJob(s, 0, 0, 0), 0);
    EXPECT_TRUE(f.Out().empty());
    // The refused PutLine has to give the line back itself, as the test does not release it.
    EXPECT_EQ(f.pool->freeEdgeLineCount, f.pool->edgeLineCount);
    EXPECT_EQ(s->ops.Destroy(s), 0);
}

TEST(KoraFormatter, FilterListRebuild) {
    // types and params go in, the others are expected. Zeros are gaps, not the end, and 9 moves to
    // the front: {0, 9, 0, 7, 9} with {0, 3, 0, 6, 4} gives {9, 7} with {4, 6}, the last 9
    // supplying the 4. 6, 5 and 4096 are dropped. 8 goes last and has to match the sets: refused
    // with 8-bit colour, required with 1-bit.
    struct Case {
        const char* what;
        std::vector<uint32_t> types;
        std::vector<int32_t> params;
        uint32_t colourBits;
        int32_t result;
        std::vector<uint32_t> rebuilt;
        std::vector<int32_t> rebuiltParams;
        // forms is per kept filter: 1 for the leading 9, 2 for those behind it. The encoder gets 1
        // with no filter, 2 behind 9 or 7 and 4 behind 8.
        std::vector<int32_t> forms;
        int32_t encoderForm;
    } cases[] = {
        {"{6, 9, 5}", {6, 9, 5}, {1, 5, 2}, 8, 0, {9}, {5}, {1}, 2},
        {"halftone dropped", {4096}, {3}, 8, 0, {}, {}, {}, 1},
        {"past the first 0, last 9 wins", {0, 9, 0, 7, 9}, {0, 3, 0, 6, 4}, 8, 0, {9, 7}, {4, 6}, {1, 2}, 2},
        {"screen with 8-bit sets", {9, 8}, {5, 1}, 8, -1, {9, 8}, {5, 1}, {}, 0},
        {"screened sets without a screen", {9}, {5}, 1, -1, {9}, {5}, {}, 0},
        {"screened sets, 8 put last", {8, 7, 9}, {1, 2, 5}, 1, 0, {9, 7, 8}, {5, 2, 1}, {1, 2, 2}, 4},
    };
    for (const Case& c : cases) {
        ES_SinkSpec spec = KoraSpec();
        spec.colourSet.bits = c.colourBits;
        for (size_t i = 0; i < c.types.size(); ++i) {
            spec.filterType[i] = c.types[i];
            spec.filterParam[i] = c.params[i];
        }
        int32_t forms[ES_SINKSPEC_FILTERS] = {};
        int32_t encoderForm = 0;
        EXPECT_EQ(SIF_ES_EdgeSinkHarrow_RebuildFilters(&spec, forms, &encoderForm), c.result) << c.what;
        std::vector<uint32_t> types(spec.filterType, spec.filterType + ES_SINKSPEC_FILTERS);
        std::vector<int32_t> params(spec.filterParam, spec.filterParam + ES_SINKSPEC_FILTERS);
        std::vector<uint32_t> wantTypes = c.rebuilt;
        std::vector<int32_t> wantParams = c.rebuiltParams;
        // Padded with zeros to the full list, so entries left over behind the last kept filter
        // fail the comparison.
        wantTypes.resize(ES_SINKSPEC_FILTERS, 0);
        wantParams.resize(ES_SINKSPEC_FILTERS, 0);
        if (c.result == 0) {
            EXPECT_EQ(types, wantTypes) << c.what;
            EXPECT_EQ(params, wantParams) << c.what;
            EXPECT_EQ(std::vector<int32_t>(forms, forms + c.forms.size()), c.forms) << c.what;
            EXPECT_EQ(encoderForm, c.encoderForm) << c.what;
        } else {
            // For a refused list rebuilt repeats the input, which must still stand.
            EXPECT_EQ(types, wantTypes) << c.what << ": unchanged";
        }
    }
}

// Creation rewrites the caller's list; what it refuses leaves nothing behind.
TEST(KoraFormatter, Creation) {
    Kora f("create");
    {
        ES_SinkSpec spec = KoraSpec();
        spec.filterType[0] = ES_FILTER_HALFTONE;
        SIF_ES_EdgeSinkHarrow* sink = f.Make(&spec);
        ASSERT_NE(sink, nullptr);
        EXPECT_EQ(spec.filterType[0], ES_FILTER_END);
        EXPECT_EQ(sink->spec.filterType[0], ES_FILTER_END);
        EXPECT_EQ(sink->currentBits, SIF_KORA_NO_SET);
        EXPECT_EQ(sink->currentFormat, nullptr);
        auto* stream = reinterpret_cast<ES_TempFileStream*>(sink->stream);
        // ALLA: 1 line x factor 2 x line length x 4 bytes.
        EXPECT_EQ(stream->buffer.ownSize, 2 * f.pool->lineLength * 4);
        // One reference belongs to the fixture and one to the sink; the refused creations below
        // must come back to 1.
        EXPECT_EQ(f.pool->references, 2);
        EXPECT_EQ(Base(sink)->ops.Destroy(Base(sink)), 0);
    }
    {
        // Trapping is kept in front of the encoder whether or not it is built in.
        ES_SinkSpec spec = KoraSpec();
        spec.filterType[0] = 6;
        spec.filterType[1] = ES_FILTER_TRAPPING;
        spec.filterParam[1] = 5;
        SIF_ES_EdgeSinkHarrow* sink = f.Make(&spec);
        // 6 goes and trapping moves up to entry 0 with its parameter 5. The list is rewritten even
        // if Make returns null, so these checks do not depend on the sink.
        EXPECT_EQ(spec.filterType[0], ES_FILTER_TRAPPING);
        EXPECT_EQ(spec.filterParam[0], 5);
        EXPECT_EQ(spec.filterType[1], ES_FILTER_END);
        if (sink != nullptr) {
            EXPECT_EQ(Base(sink)->ops.Destroy(Base(sink)), 0);
        }
    }
    struct Bad {
        const char* what;
        void (*spoil)(ES_SinkSpec*);
        // False where the list may already be rewritten when creation fails, so it is not
        // compared.
        bool listKept;
    } bad[] = {
        {"screen filter with 8-bit sets", [](ES_SinkSpec* s) { s->filterType[0] = ES_FILTER_SCREEN; }, true},
        {"mono bits 4", [](ES_SinkSpec* s) { s->monoSet.bits = 4; }, true},
        {"no type-7 filter", [](ES_SinkSpec* s) { s->filterType[2] = ES_FILTER_KORA7; }, false},
        {"no encoder 3", [](ES_SinkSpec* s) { s->encoderType = ES_ENCODER_NONE; }, true},
    };
    for (const Bad& b : bad) {
        ES_SinkSpec spec = KoraSpec();
        b.spoil(&spec);
        const ES_SinkSpec before = spec;
        EXPECT_EQ(f.Make(&spec), nullptr) << b.what;
        EXPECT_EQ(f.pool->references, 1) << b.what;
        if (b.listKept) {
            EXPECT_EQ(std::vector<uint32_t>(spec.filterType, spec.filterType + 16),
                      std::vector<uint32_t>(before.filterType, before.filterType + 16)) << b.what;
        }
    }
    EXPECT_EQ(f.memory.TempFiles(), 0);
}

}  // namespace
