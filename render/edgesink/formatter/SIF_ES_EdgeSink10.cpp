/*
 * Formats images as big-endian tag records, with the shared sif_tag templates doing most of the
 * work and this code adding the type's own choices. BeginImage puts the job header, when still
 * due, and the page header ahead of the lines; PutLine feeds the chain; EndImage appends the
 * group-end flag and delivers the image. The group counter runs across pages and is reset by
 * StartJob or a completed group.
 */
#include "render/edgesink/formatter/SIF_ES_EdgeSink10.h"

#include "render/edgesink/formatter/SIF_ES_TagStream.h"

namespace {

using Sink10 = SIF_ES_EdgeSink10;

Sink10* Sink(ES_EdgeSink* s) { return sif_tag::Of<Sink10>(s); }

bool Jbig(const Sink10* sink) { return sink->spec.encoderType == ES_ENCODER_JBIG; }

}  // namespace

ES_EdgeSink* SIF_ES_EdgeSink10_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t, ES_WriteFunc writer, int32_t,
                                      int32_t, DCM_WorkMemory* memory) {
    Sink10* sink = sif_tag::Create<Sink10>(spec, pool, writer, memory);
    if (sink == nullptr) return nullptr;
    // Gives the record usable page parameters before any StartPage.
    sif_tag::DefaultPage(&sink->page);
    ES_EdgeSink* s = reinterpret_cast<ES_EdgeSink*>(sink);
    SIF_ES_EdgeSink10_SetOps(s);
    return s;
}

int32_t SIF_ES_EdgeSink10_SetOps(ES_EdgeSink* s) {
    Sink10* sink = Sink(s);
    sink->ops.StartJob = SIF_ES_EdgeSink10_StartJob;
    sink->ops.EndJob = SIF_ES_EdgeSink10_EndJob;
    sink->ops.StartPage = SIF_ES_EdgeSink10_StartPage;
    sink->ops.EndPage = SIF_ES_EdgeSink10_EndPage;
    sink->ops.BeginImage = SIF_ES_EdgeSink10_BeginImage;
    sink->ops.EndImage = SIF_ES_EdgeSink10_EndImage;
    sink->ops.GetLine = SIF_ES_EdgeSink_ForwardGetLine;
    sink->ops.PutLine = SIF_ES_EdgeSink10_PutLine;
    sink->ops.Destroy = SIF_ES_EdgeSink10_Destroy;
    // Needs the chain and stream in place, so Create calls this last.
    ES_Chain_SetOps(sink->chain, &sink->spec);
    (void)ES_Stream_SetOps(sink->stream, ES_STREAM_SPOOL);
    return 1;
}

int32_t SIF_ES_EdgeSink10_WriteJobHeader(Sink10* sink) { return sif_tag::WriteJobHeader(sink, true, Jbig(sink), 3); }

int32_t SIF_ES_EdgeSink10_WritePageHeader(Sink10* sink) {
    return sif_tag::WritePageHeader(sink, true, Jbig(sink), 5);
}

int32_t SIF_ES_EdgeSink10_WriteLineHeader(Sink10* sink) { return sif_tag::WriteLineHeader(sink, true); }

int32_t SIF_ES_EdgeSink10_WriteImageEnd(Sink10* sink) {
    uint8_t flag = 0;
    // With group size 3 the flags run 0, 0, 1, 0, 0, 1. The test is "at least" because the size
    // may shrink between pages: 4 images counted under size 5 and one more under size 3 still
    // close the group.
    if (sink->groupSize != 0 && sink->sinceGroupEnd >= sink->groupSize) {
        flag = 1;
        sink->sinceGroupEnd = 0;
    }
    const uint8_t out[5] = {0x53, 0x44, 0xC1, SIF_TAG_U8, flag};
    return sif_tag::Write(sink, out, 5);
}

int32_t SIF_ES_EdgeSink10_StartJob(ES_EdgeSink* s, ES_OutputHandles*, int32_t, uint64_t) {
    Sink10* sink = Sink(s);
    sif_tag::StartJob(sink);
    sink->groupSize = 0;
    sink->sinceGroupEnd = 0;
    return 0;
}

int32_t SIF_ES_EdgeSink10_EndJob(ES_EdgeSink* s, int32_t, uint64_t, uint64_t) { return sif_tag::EndJob(Sink(s)); }

int32_t SIF_ES_EdgeSink10_StartPage(ES_EdgeSink* s, int32_t monoFlag, const DCM_PageParams* params) {
    Sink10* sink = Sink(s);
    // An even size becomes 0, which turns group ends off. Null parameters keep the size of the
    // page before.
    if (params != nullptr) sink->groupSize = (params->groupSize & 1) != 0 ? params->groupSize : 0;
    return sif_tag::StartPage(sink, monoFlag, params);
}

// Both types: the record heads match up to the chain.
int32_t SIF_ES_EdgeSink10_EndPage(ES_EdgeSink* s, void* pageEnd) {
    // Works through the common head, whose chain offset the header's static_assert ties to this
    // record; fields beyond the head must not be used here.
    ES_Encoder* chain = reinterpret_cast<SIF_ES_EdgeSinkHead*>(s)->chain;
    return chain->ops.EndPage(chain, pageEnd);
}

int32_t SIF_ES_EdgeSink10_BeginImage(ES_EdgeSink* s, uint8_t* buffer, int32_t size, int32_t width, int32_t height,
                                     const ES_ImageFormat* format, int64_t*, ES_OutputHandles* outputHandles, void*) {
    Sink10* sink = Sink(s);
    const int32_t begun = sif_tag::BeginImage(sink, buffer, size, width, height, format, outputHandles);
    if (begun != 0) return begun;
    // Saved before counting, because a later failure cannot simply subtract one: WriteImageEnd may
    // have set the counter to 0 by then.
    sink->groupAtBegin = sink->sinceGroupEnd;
    ++sink->sinceGroupEnd;
    // The job header has to come before the page header in the image's records.
    sif_tag::HeaderIfNeeded(sink, SIF_ES_EdgeSink10_WriteJobHeader);
    SIF_ES_EdgeSink10_WritePageHeader(sink);
    return 0;
}

int32_t SIF_ES_EdgeSink10_PutLine(ES_EdgeSink* s, ES_EdgeLine* line) {
    Sink10* sink = Sink(s);
    if (sink->imageOpen == 0) {
        ES_LinePool_PutEdgeLine(sink->pool, line);
        return 2;
    }
    // The JBIG encoder frames its own blocks; other data needs a record head in front of each
    // line.
    if (!Jbig(sink)) SIF_ES_EdgeSink10_WriteLineHeader(sink);
    if (sink->chain->ops.PutEdgeLine(sink->chain, line) < 0) return sif_tag::FailImage(sink, 2);
    ++sink->linesReceived;
    return 0;
}

int32_t SIF_ES_EdgeSink10_EndImage(ES_EdgeSink* s) {
    Sink10* sink = Sink(s);
    if (sink->imageOpen == 0) return -1;
    // Too many lines fail the image just as too few do, since PutLine sets no upper limit.
    if (sink->linesReceived != sink->height) return sif_tag::FailImage(sink, -1);
    const int32_t ended = sink->chain->ops.EndImage(sink->chain);
    if (ended < 0) return sif_tag::FailImage(sink, ended);
    // Written after the chain has ended, so the flag follows the last coded data, and before
    // delivery, so it travels with its image.
    SIF_ES_EdgeSink10_WriteImageEnd(sink);
    return sif_tag::DeliverImage(sink);
}

int32_t SIF_ES_EdgeSink10_Destroy(ES_EdgeSink* s) { return sif_tag::Destroy(Sink(s)); }
