/*
 * Passes edge lines through an SQ21 encoder into a temporary-file stream and adds no bytes of its
 * own around the coded data. StartPage has to come first, then BeginImage opens the stream and the
 * encoder, PutLine feeds it, and EndImage finishes the encoder before closing the stream. The
 * imageOpen flag guards this order: lines outside an image go back to the pool. Drop discards what
 * a failed or abandoned image has left in the stream.
 */
#include "render/edgesink/formatter/ES_EdgeSinkKestraImage.h"

#include "render/edgesink/ES_Factories.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/edgesink/ES_StageReq.h"
#include "render/edgesink/ES_Stream.h"
#include "render/edgesink/codec/ES_SQ21Encoder.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

constexpr const char* kUnit = ".\\src\\ES_EdgeSinkKestraImage";
constexpr int32_t kNoPage = -999;

ES_KestraSink* Sink(ES_EdgeSink* s) { return reinterpret_cast<ES_KestraSink*>(s); }

// Hands the result back so that callers can discard and return in one statement.
int32_t Drop(ES_KestraSink* sink, int32_t result) {
    sink->imageOpen = 0;
    ES_Stream_Discard(sink->stream);
    return result;
}

// The sink keeps no state per job, so there is nothing to reset.
int32_t StartJob(ES_EdgeSink*, ES_OutputHandles*, int32_t, uint64_t) { return 0; }

int32_t StartPage(ES_EdgeSink* s, int32_t monoFlag, const DCM_PageParams*) {
    ES_KestraSink* sink = Sink(s);
    sink->pageMode = monoFlag;
    // BeginImage only tests this pointer for null, as the sign of an open page; the pixels are
    // coded in the input format.
    sink->chosen = monoFlag != 0 ? &sink->spec.monoSet.format : &sink->spec.colourSet.format;
    return sink->encoder->ops.StartPage(sink->encoder, monoFlag, sink->spec.controller);
}

// An image still open is discarded before the encoder ends the page, and with no format chosen the
// next BeginImage fails until a page is started.
int32_t EndPage(ES_EdgeSink* s, void* pageEnd) {
    ES_KestraSink* sink = Sink(s);
    sink->chosen = nullptr;
    sink->pageMode = kNoPage;
    if (sink->imageOpen != 0) (void)Drop(sink, 0);
    return sink->encoder->ops.EndPage(sink->encoder, pageEnd);
}

int32_t BeginImage(ES_EdgeSink* s, uint8_t* buffer, int32_t size, int32_t width, int32_t height,
                   const ES_ImageFormat* format, int64_t*, ES_OutputHandles* outputHandles, void*) {
    ES_KestraSink* sink = Sink(s);
    if (sink->imageOpen != 0) (void)Drop(sink, 0);
    // A null format leaves the one from the previous image in force.
    if (format != nullptr) sink->inputFormat = *format;
    if (sink->chosen == nullptr) {
        ES_LogMessage(sink->memory, ES_FATAL, kUnit, 309);
        return -1;
    }
    const uint64_t handle = outputHandles != nullptr ? static_cast<uint64_t>(outputHandles->output) : ~uint64_t{0};
    const int32_t opened = sink->stream->ops.Open(sink->stream, buffer, size, 1, handle);
    // From here on the stream may hold something, so failures go through Drop; the refusal above
    // returns directly.
    if (opened != 0) return Drop(sink, opened);
    const int32_t begun = sink->encoder->ops.BeginImage(sink->encoder, width, height, &sink->inputFormat);
    if (begun != 0) return Drop(sink, begun);
    // Set only after stream and encoder have both begun, so a failed begin leaves PutLine and
    // EndImage refusing.
    sink->imageOpen = 1;
    return 0;
}

int32_t EndImage(ES_EdgeSink* s) {
    ES_KestraSink* sink = Sink(s);
    if (sink->imageOpen == 0) return -1;
    const int32_t ended = sink->encoder->ops.EndImage(sink->encoder);
    // Only negative values are errors; zero or more lets the image go on to the close.
    if (ended < 0) return Drop(sink, ended);
    // Cleared before the close, so that whatever Close returns, EndPage does not drop this image a
    // second time.
    sink->imageOpen = 0;
    const int32_t closed = sink->stream->ops.Close(sink->stream);
    if (closed != 0) ES_Stream_Discard(sink->stream);
    return closed;
}

ES_EdgeLine* GetLine(ES_EdgeSink* s) { return Sink(s)->encoder->ops.GetLine(Sink(s)->encoder); }

// The line leaves the caller's hands in both cases: without an open image it returns to the pool
// here, otherwise it goes to the encoder. Negative encoder results are reduced to 1.
int32_t PutLine(ES_EdgeSink* s, ES_EdgeLine* line) {
    ES_KestraSink* sink = Sink(s);
    if (sink->imageOpen == 0) {
        ES_LinePool_PutEdgeLine(sink->pool, line);
        return 1;
    }
    return sink->encoder->ops.PutEdgeLine(sink->encoder, line) < 0 ? 1 : 0;
}

// The encoder writes into the stream and so goes first. A result of 1 or 2 names the part that
// refused, and the record is then kept.
int32_t Destroy(ES_EdgeSink* s) {
    ES_KestraSink* sink = Sink(s);
    if (sink->encoder->ops.Destroy(sink->encoder) != 0) return 1;
    if (sink->stream->ops.Destroy(sink->stream) != 0) return 2;
    DCM_WorkMemory_Free(sink->memory, sink);
    return 0;
}

}  // namespace

ES_EdgeSink* ES_EdgeSinkKestraImage_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t, ES_WriteFunc writer,
                                           int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory) {
    if (spec == nullptr || pool == nullptr || memory == nullptr) return nullptr;
    if (spec->encoderType != ES_ENCODER_SQ21) {
        ES_LogMessage(memory, ES_FATAL, kUnit, 212);
        return nullptr;
    }
    auto* sink = static_cast<ES_KestraSink*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_KestraSink)));
    if (sink == nullptr) return nullptr;
    *sink = ES_KestraSink{};
    sink->spec = *spec;
    // Computed in 64 bits, as the product of four factors can pass the int32 range; a size outside
    // 1 to INT32_MAX becomes 0.
    const int64_t size = int64_t{ES_CodecLineFactor(spec->encoderType)} * ES_SpecCodecLines(spec) *
                         pool->lineLength * pool->bytesPerPixel;
    sink->stream = ES_Stream_Create(ES_STREAM_TEMPFILE, size > 0 && size <= INT32_MAX ? static_cast<int32_t>(size) : 0,
                                    pool->bytesPerPixel, writer, memory);
    if (sink->stream == nullptr) {
        DCM_WorkMemory_Free(memory, sink);
        return nullptr;
    }
    sink->encoder = ES_Codec_Create(ES_ENCODER_SQ21, spec->encoderParam, ES_FORM_EDGE, spec->monoSet.bits,
                                    spec->monoSet.tagWord, &spec->monoSet.format, spec->colourSet.bits,
                                    spec->colourSet.tagWord, &spec->colourSet.format, pool, sink->stream, nullptr,
                                    memory);
    if (sink->encoder == nullptr) {
        // The stream pointer sits in the record, so the stream is destroyed before the record is
        // freed.
        sink->stream->ops.Destroy(sink->stream);
        DCM_WorkMemory_Free(memory, sink);
        return nullptr;
    }
    // The cast holds because the encoder was created as SQ21 a few lines above. This is the one
    // use of the two resolution arguments.
    ES_SQ21Encoder_SetResolution(reinterpret_cast<ES_SQ21CodecState*>(sink->encoder), resolutionX, resolutionY);
    sink->memory = memory;
    sink->pool = pool;
    // Must be stored before the operations are set, which read it to pick the stream's kind.
    sink->streamKind = ES_STREAM_TEMPFILE;
    sink->pageMode = kNoPage;
    ES_EdgeSink* s = reinterpret_cast<ES_EdgeSink*>(sink);
    ES_EdgeSinkKestraImage_SetOps(s);
    return s;
}

// Needs the encoder, the stream, the spec and the stream kind in place, because it sets the
// operations of all three objects.
int32_t ES_EdgeSinkKestraImage_SetOps(ES_EdgeSink* s) {
    ES_KestraSink* sink = Sink(s);
    sink->ops.StartJob = StartJob;
    sink->ops.EndJob = ES_NoOp;
    sink->ops.StartPage = StartPage;
    sink->ops.EndPage = EndPage;
    sink->ops.BeginImage = BeginImage;
    sink->ops.EndImage = EndImage;
    sink->ops.GetLine = GetLine;
    sink->ops.PutLine = PutLine;
    sink->ops.Destroy = Destroy;
    ES_Codec_SetOps(sink->encoder, &sink->spec);
    (void)ES_Stream_SetOps(sink->stream, sink->streamKind);
    return 1;
}
