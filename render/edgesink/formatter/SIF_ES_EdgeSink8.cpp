/*
 * Codes one-bit edge lines into a tag stream that is held until the image is complete. BeginImage
 * opens the image and writes the headers, PutLine either counts a blank line or sends the line
 * down the encoder chain, and EndImage finishes the codec and delivers what was held. The count of
 * pending blank lines links these steps: it must be written out before the next coded line and
 * before the codec is ended, or the records would lose their place in the image. Most of the
 * shared work is done by the sif_tag helpers.
 */
#include "render/edgesink/formatter/SIF_ES_EdgeSink8.h"

#include "render/edgesink/formatter/SIF_ES_EdgeSink10.h"
#include "render/edgesink/formatter/SIF_ES_TagStream.h"

namespace {

using Sink8 = SIF_ES_EdgeSink8;

Sink8* Sink(ES_EdgeSink* s) { return sif_tag::Of<Sink8>(s); }

bool Tessan(const Sink8* sink) { return sink->spec.encoderType == ES_ENCODER_TESSAN; }

// 'T' B1 A2 count, as many records as 16-bit counts need.
void WriteEmptyLines(Sink8* sink) {
    int32_t left = sink->emptyLines;
    while (left > 0) {
        // One record counts at most 65,535 lines, so 70,000 blank lines become two records of
        // 65,535 and 4,465.
        const int32_t n = left > 0xFFFF ? 0xFFFF : left;
        uint8_t out[5];
        SIF_TagBytes b{out, false};
        b.U8(0x54);
        b.U8(SIF_TAG_BLOCK);
        b.U8(SIF_TAG_U16);
        b.U16(static_cast<uint32_t>(n));
        (void)sif_tag::Write(sink, out, b.n);
        left -= n;
    }
    sink->emptyLines = 0;
}

}  // namespace

bool SIF_ES_EdgeSink8_IsEmptyLine(const ES_EdgeLine* line) {
    // A line with five or more runs goes to the codec even if all of them are blank, which keeps
    // this test short.
    if (line->runCount > 4) return false;
    for (int32_t i = 0; i < line->runCount; ++i) {
        const ES_EdgeRun& run = line->runs[i];
        // A pixel-backed run's value is a pointer, not a colour.
        if ((run.flags & ES_RUN_PIXELS) != 0) return false;
        // Only the low 32 bits decide; a solid run with nothing but higher bits set still counts
        // as blank.
        if ((run.value & 0xFFFFFFFFu) != 0) return false;
    }
    return true;
}

ES_EdgeSink* SIF_ES_EdgeSink8_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t, ES_WriteFunc writer, int32_t,
                                     int32_t, DCM_WorkMemory* memory) {
    Sink8* sink = sif_tag::Create<Sink8>(spec, pool, writer, memory);
    if (sink == nullptr) return nullptr;
    sif_tag::DefaultPage(&sink->page);
    ES_EdgeSink* s = reinterpret_cast<ES_EdgeSink*>(sink);
    // Comes after creation because it also sets the tables of the chain and the stream.
    SIF_ES_EdgeSink8_SetOps(s);
    return s;
}

int32_t SIF_ES_EdgeSink8_SetOps(ES_EdgeSink* s) {
    Sink8* sink = Sink(s);
    sink->ops.StartJob = SIF_ES_EdgeSink8_StartJob;
    sink->ops.EndJob = SIF_ES_EdgeSink8_EndJob;
    sink->ops.StartPage = SIF_ES_EdgeSink8_StartPage;
    sink->ops.EndPage = SIF_ES_EdgeSink10_EndPage;
    sink->ops.BeginImage = SIF_ES_EdgeSink8_BeginImage;
    sink->ops.EndImage = SIF_ES_EdgeSink8_EndImage;
    sink->ops.GetLine = SIF_ES_EdgeSink_ForwardGetLine;
    sink->ops.PutLine = SIF_ES_EdgeSink8_PutLine;
    sink->ops.Destroy = SIF_ES_EdgeSink8_Destroy;
    ES_Chain_SetOps(sink->chain, &sink->spec);
    (void)ES_Stream_SetOps(sink->stream, ES_STREAM_SPOOL);
    return 1;
}

int32_t SIF_ES_EdgeSink8_WriteJobHeader(Sink8* sink) { return sif_tag::WriteJobHeader(sink, false, Tessan(sink), 2); }

int32_t SIF_ES_EdgeSink8_WritePageHeader(Sink8* sink) {
    return sif_tag::WritePageHeader(sink, false, Tessan(sink), 3);
}

int32_t SIF_ES_EdgeSink8_WriteLineHeader(Sink8* sink) { return sif_tag::WriteLineHeader(sink, false); }

int32_t SIF_ES_EdgeSink8_StartJob(ES_EdgeSink* s, ES_OutputHandles*, int32_t, uint64_t) {
    Sink8* sink = Sink(s);
    sif_tag::StartJob(sink);
    sink->emptyLines = 0;
    return 0;
}

int32_t SIF_ES_EdgeSink8_EndJob(ES_EdgeSink* s, int32_t, uint64_t, uint64_t) { return sif_tag::EndJob(Sink(s)); }

int32_t SIF_ES_EdgeSink8_StartPage(ES_EdgeSink* s, int32_t monoFlag, const DCM_PageParams* params) {
    return sif_tag::StartPage(Sink(s), monoFlag, params);
}

int32_t SIF_ES_EdgeSink8_BeginImage(ES_EdgeSink* s, uint8_t* buffer, int32_t size, int32_t width, int32_t height,
                                    const ES_ImageFormat* format, int64_t*, ES_OutputHandles* outputHandles, void*) {
    Sink8* sink = Sink(s);
    // A failed image can leave a count behind, which must not turn up in the next one.
    sink->emptyLines = 0;
    const int32_t begun = sif_tag::BeginImage(sink, buffer, size, width, height, format, outputHandles);
    if (begun != 0) return begun;
    // The job header has to precede the page header, and both need the image opened above.
    sif_tag::HeaderIfNeeded(sink, SIF_ES_EdgeSink8_WriteJobHeader);
    SIF_ES_EdgeSink8_WritePageHeader(sink);
    return 0;
}

int32_t SIF_ES_EdgeSink8_PutLine(ES_EdgeSink* s, ES_EdgeLine* line) {
    Sink8* sink = Sink(s);
    if (sink->imageOpen == 0) {
        ES_LinePool_PutEdgeLine(sink->pool, line);
        return 2;
    }
    if (SIF_ES_EdgeSink8_IsEmptyLine(line)) {
        ++sink->emptyLines;
        ES_LinePool_PutEdgeLine(sink->pool, line);
        // Blank lines skip the codec but still count, since EndImage compares this total with the
        // height.
        ++sink->linesReceived;
        return 0;
    }
    // With 40 blank lines pending, their record goes out first, so the coded line lands 40 lines
    // further down.
    if (sink->emptyLines != 0) WriteEmptyLines(sink);
    if (!Tessan(sink)) SIF_ES_EdgeSink8_WriteLineHeader(sink);
    if (sink->chain->ops.PutEdgeLine(sink->chain, line) < 0) return sif_tag::FailImage(sink, 2);
    ++sink->linesReceived;
    return 0;
}

int32_t SIF_ES_EdgeSink8_EndImage(ES_EdgeSink* s) {
    Sink8* sink = Sink(s);
    if (sink->imageOpen == 0) return -1;
    if (sink->linesReceived != sink->height) return sif_tag::FailImage(sink, -1);
    // Blank lines at the foot of the image have no later line to trigger their record.
    if (sink->emptyLines != 0) WriteEmptyLines(sink);
    const int32_t ended = sink->chain->ops.EndImage(sink->chain);
    if (ended < 0) return sif_tag::FailImage(sink, ended);
    static constexpr uint8_t kEnd[2] = {0x53, 0x44};
    (void)sif_tag::Write(sink, kEnd, 2);
    return sif_tag::DeliverImage(sink);
}

int32_t SIF_ES_EdgeSink8_Destroy(ES_EdgeSink* s) { return sif_tag::Destroy(Sink(s)); }
