/*
 * Turns page images into one record plus four coded colour planes. StartPage picks the mono or
 * colour set that BeginImage insists on; BeginImage opens the stream and then the encoder; PutLine
 * feeds the encoder, which was created with that stream; and EndImage writes the record and closes
 * the stream. The flag `imageOpen` ties these together: it is set only once both opens succeed,
 * and lines or an end arriving without it are refused. Failures after the stream was tried go
 * through one exit that discards what the stream holds.
 */
#include "render/edgesink/formatter/ES_EdgeSinkALLASep.h"

#include <cstring>

#include "render/edgesink/ES_Factories.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/edgesink/ES_PaperCode.h"
#include "render/edgesink/ES_StageReq.h"
#include "render/edgesink/ES_Stream.h"
#include "render/edgesink/codec/ES_ALLAStage.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\EdgeSink\\src\\ES_EdgeSinkALLASep";
// Marks "no page" in `selector`, distinct from the 0 and 1 that StartPage stores.
constexpr int32_t kNoSet = -999;

// The cast relies on the ops table being the first member of the record, so keep it there.
ES_EdgeSinkALLASep* Sink(ES_EdgeSink* s) { return reinterpret_cast<ES_EdgeSinkALLASep*>(s); }

void Fatal(DCM_WorkMemory* memory, int32_t line) { ES_LogMessage(memory, ES_FATAL, kUnit, line); }

// The result is 0 for an accepted specification, otherwise the number that Create reports through
// Fatal. The first mismatch wins: a colour set of 4 bits with a wrong colour space gives 281, not
// 289.
int32_t CheckSpec(const ES_SinkSpec* spec) {
    if (spec->encoderType != ES_ENCODER_ALLA) return 276;
    if (spec->colourSet.bits != 8) return 281;
    if (spec->colourSet.tagWord != 0 && spec->colourSet.tagWord != 2) return 285;
    if (spec->colourSet.format.colorSpace != 4) return 289;
    return 0;
}

// Most significant byte first, whatever the host order: 258 is stored as 00 00 01 02.
void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24), p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8), p[3] = static_cast<uint8_t>(v);
}

// The planes are dropped undelivered, their files with them.
int32_t FailImage(ES_EdgeSinkALLASep* sink, int32_t result) {
    // With the flag cleared, later lines of this image go straight back to the pool and EndImage
    // answers -1.
    sink->imageOpen = 0;
    ES_Stream_Discard(sink->stream);
    return result;
}

int32_t StartJob(ES_EdgeSink* s, ES_OutputHandles*, int32_t, uint64_t) {
    Sink(s)->pageCount = 0;
    return 0;
}

int32_t StartPage(ES_EdgeSink* s, int32_t monoFlag, const DCM_PageParams*) {
    ES_EdgeSinkALLASep* sink = Sink(s);
    // The pointer refers to the sink's own copy of the specification, so it stays valid for the
    // life of the sink.
    sink->set = monoFlag != 0 ? &sink->spec.monoSet : &sink->spec.colourSet;
    sink->selector = monoFlag != 0 ? 1 : 0;
    sink->tagBits = static_cast<int32_t>(sink->set->tagWord & 0xFF);
    return sink->chain->ops.StartPage(sink->chain, monoFlag, sink->spec.controller);
}

int32_t EndPage(ES_EdgeSink* s, void* pageEnd) {
    ES_EdgeSinkALLASep* sink = Sink(s);
    // Without a set, BeginImage refuses images until the next StartPage.
    sink->set = nullptr;
    sink->selector = kNoSet;
    return sink->chain->ops.EndPage(sink->chain, pageEnd);
}

int32_t BeginImage(ES_EdgeSink* s, uint8_t* buffer, int32_t size, int32_t width, int32_t height,
                   const ES_ImageFormat* format, int64_t*, ES_OutputHandles* outputHandles, void*) {
    ES_EdgeSinkALLASep* sink = Sink(s);
    // Cleared before anything can fail, so that an early return leaves no image open.
    sink->imageOpen = 0;
    if (format != nullptr) sink->imageFormat = *format;
    // Counted before the checks, so a failed image uses up a number too. EndImage logs the count
    // less one, which makes the first image of a job Page(0).
    ++sink->pageCount;
    sink->width = width;
    sink->height = height;
    if (sink->set == nullptr) {
        // Without a page set nothing can be coded: the image fails.
        Fatal(sink->memory, 347);
        return -1;
    }
    sink->formatWords[0] = sink->set->format.colorSpace;
    sink->formatWords[1] = sink->set->format.bytesPerPixel;
    sink->formatWords[2] = sink->set->format.packing;
    sink->formatWords[3] = sink->set->format.order;
    // Without output handles the stream gets a handle with all 64 bits set.
    const uint64_t handle = outputHandles != nullptr ? static_cast<uint64_t>(outputHandles->output) : ~uint64_t{0};
    // The stream is opened before the encoder begins, because the encoder was created with it as
    // its destination.
    const int32_t opened = sink->stream->ops.Open(sink->stream, buffer, size, 1, handle);
    if (opened != 0) return FailImage(sink, opened);
    const int32_t begun = sink->chain->ops.BeginImage(sink->chain, width, height, format);
    if (begun != 0) return FailImage(sink, begun);
    sink->imageOpen = 1;
    return 0;
}

int32_t EndImage(ES_EdgeSink* s) {
    ES_EdgeSinkALLASep* sink = Sink(s);
    // Also the answer to a second EndImage, since the flag is cleared right below.
    if (sink->imageOpen == 0) return -1;
    sink->imageOpen = 0;
    // Only a negative result counts as failure here, whereas BeginImage treats any nonzero result
    // as one. The encoder has to finish before the plane positions are read, or the record could
    // state lengths that are too short.
    if (sink->chain->ops.EndImage(sink->chain) < 0) return FailImage(sink, -1);
    int32_t counts[4];
    ES_ALLAEncoderStage_GetByteCounts(sink->chain, counts);
    ES_LogMessage(sink->memory, "Page(%d), ALLA-Sep, %d, %d, %d, %d byte\n", sink->pageCount - 1, counts[0], counts[1],
                  counts[2], counts[3]);
    uint8_t record[ES_ALLASEP_RECORD];
    // Only the low byte of the paper code is kept, though the field takes four bytes.
    PutBE32(record, ES_PaperCode(sink->resolutionX, sink->resolutionY, sink->width, sink->height) & 0xFF);
    PutBE32(record + 4, static_cast<uint32_t>(sink->width));
    PutBE32(record + 8, static_cast<uint32_t>(sink->height));
    PutBE32(record + 12, 1);
    // A tag word of 0 gives 3 here and a tag word of 2 gives 0.
    PutBE32(record + 16, sink->tagBits == 0 ? 3 : 0);
    // Valid because Create builds this stream with the ES_STREAM_PLANES kind.
    auto* planes = reinterpret_cast<ES_PlaneStream*>(sink->stream);
    for (int32_t i = 0; i < ES_ALLASEP_PLANES; ++i) {
        ES_Stream* plane = &planes->planes[i]->head;
        const int32_t length = plane->ops.Query(plane, ES_QUERY_POSITION);
        if (length < 0) return FailImage(sink, -1);
        // The lengths follow the five fixed fields: plane 0 lands at offset 20 and plane 3 at 32,
        // which ends exactly at the 36 bytes of the record.
        PutBE32(record + 20 + 4 * i, static_cast<uint32_t>(length));
    }
    // The record must go out before Close, which delivers the planes behind it. A short write
    // counts as a failure.
    if (sink->stream->ops.WriteDirect(sink->stream, record, ES_ALLASEP_RECORD) != ES_ALLASEP_RECORD) {
        return FailImage(sink, -1);
    }
    // Close delivers the planes in order; a failure drops the rest and their files.
    return sink->stream->ops.Close(sink->stream) != 0 ? -1 : 0;
}

ES_EdgeLine* GetLine(ES_EdgeSink* s) {
    ES_EdgeSinkALLASep* sink = Sink(s);
    return sink->chain->ops.GetLine(sink->chain);
}

int32_t PutLine(ES_EdgeSink* s, ES_EdgeLine* line) {
    ES_EdgeSinkALLASep* sink = Sink(s);
    // The caller has given the line away, so it is returned to the pool even when there is no
    // image to code it into.
    if (sink->imageOpen == 0) {
        ES_LinePool_PutEdgeLine(sink->pool, line);
        return 1;
    }
    return sink->chain->ops.PutEdgeLine(sink->chain, line);
}

// The encoder goes before the stream it writes to, and the record goes last because it holds both
// pointers. The results 1 and 2 tell which of the two refused.
int32_t Destroy(ES_EdgeSink* s) {
    ES_EdgeSinkALLASep* sink = Sink(s);
    if (sink->chain->ops.Destroy(sink->chain) != 0) return 1;
    if (sink->stream->ops.Destroy(sink->stream) != 0) return 2;
    DCM_WorkMemory_Free(sink->memory, sink);
    return 0;
}

}  // namespace

ES_EdgeSink* ES_EdgeSinkALLASep_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t, ES_WriteFunc writer,
                                       int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory) {
    if (spec == nullptr || pool == nullptr) return nullptr;
    // A refusal is reported twice, first with the number of the failed check and then with 144 for
    // the creation itself.
    if (const int32_t line = CheckSpec(spec); line != 0) {
        Fatal(memory, line);
        Fatal(memory, 144);
        return nullptr;
    }
    auto* sink = static_cast<ES_EdgeSinkALLASep*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_EdgeSinkALLASep)));
    if (sink == nullptr) return nullptr;
    // Zeroing leaves `set` null and `imageOpen` 0, so an image before the first StartPage is
    // refused.
    std::memset(static_cast<void*>(sink), 0, sizeof *sink);
    sink->spec = *spec;
    sink->pool = pool;
    sink->memory = memory;
    sink->resolutionX = resolutionX;
    sink->resolutionY = resolutionY;
    sink->selector = kNoSet;
    // The product starts in 64 bits so that large line counts and widths cannot overflow it. A
    // result outside 1 to INT32_MAX is passed on as 0.
    const int64_t size = int64_t{ES_CodecLineFactor(spec->encoderType)} * ES_SpecCodecLines(spec) * pool->lineLength *
                         pool->bytesPerPixel;
    sink->stream = ES_Stream_Create(ES_STREAM_PLANES, size > 0 && size <= INT32_MAX ? static_cast<int32_t>(size) : 0,
                                    ES_ALLASEP_PLANES, writer, memory);
    if (sink->stream == nullptr) {
        DCM_WorkMemory_Free(memory, sink);
        return nullptr;
    }
    // The encoder parameter is the plane mode.
    sink->chain = ES_Codec_Create(ES_ENCODER_ALLA, 1, ES_FORM_EDGE, spec->monoSet.bits, spec->monoSet.tagWord,
                                  &spec->monoSet.format, spec->colourSet.bits, spec->colourSet.tagWord,
                                  &spec->colourSet.format, pool, sink->stream, nullptr, memory);
    if (sink->chain == nullptr) {
        sink->stream->ops.Destroy(sink->stream);
        DCM_WorkMemory_Free(memory, sink);
        return nullptr;
    }
    ES_EdgeSink* s = reinterpret_cast<ES_EdgeSink*>(sink);
    ES_EdgeSinkALLASep_SetOps(s);
    return s;
}

// Expects `chain` and `stream` to be in place, as it refreshes their tables too; Create therefore
// calls it last. The other branch below cannot be reached from Create, because CheckSpec admits no
// other encoder type.
void ES_EdgeSinkALLASep_SetOps(ES_EdgeSink* s) {
    ES_EdgeSinkALLASep* sink = Sink(s);
    sink->ops.StartJob = StartJob;
    sink->ops.EndJob = ES_NoOp;
    sink->ops.StartPage = StartPage;
    sink->ops.EndPage = EndPage;
    sink->ops.BeginImage = BeginImage;
    sink->ops.EndImage = EndImage;
    sink->ops.GetLine = GetLine;
    sink->ops.PutLine = PutLine;
    sink->ops.Destroy = Destroy;
    if (sink->spec.encoderType == ES_ENCODER_ALLA) {
        ES_ALLAEncoder_SetOps(sink->chain);
    } else {
        Fatal(sink->memory, 240);
    }
    ES_Stream_SetOps(sink->stream, ES_STREAM_PLANES);
}
