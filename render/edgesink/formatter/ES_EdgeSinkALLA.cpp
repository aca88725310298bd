/*
 * Turns the lines of an image into a header and coded data by joining an encoder chain to an
 * output stream. Create checks the specification, builds the stream, then the chain that writes
 * into it, and installs the tables. StartPage must pick the mono or colour set before BeginImage
 * opens stream and chain; PutLine then feeds the chain and EndImage finishes both. The `imageOpen`
 * flag ties these calls together: it is set once everything has been opened, and PutLine and
 * EndImage refuse to work without it.
 */
#include "render/edgesink/formatter/ES_EdgeSinkALLA.h"

#include "render/edgesink/ES_Factories.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/edgesink/ES_Stream.h"
#include "render/edgesink/codec/ES_SQ21Encoder.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

// Logged together with fixed numbers that identify the failed check; they do not follow the
// position of the code.
constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\EdgeSink\\src\\ES_EdgeSinkALLA";

// Valid because the table is the first member of ES_EdgeSinkALLA, and only for sinks made by
// ES_EdgeSinkALLA_Create.
ES_EdgeSinkALLA* Sink(ES_EdgeSink* s) { return reinterpret_cast<ES_EdgeSinkALLA*>(s); }

void Fatal(DCM_WorkMemory* memory, int32_t line) { ES_LogMessage(memory, ES_FATAL, kUnit, line); }

// Looks at the low byte alone: 0x1000008 gives 8 and passes, whatever the upper bytes hold.
bool TagBitsOk(uint32_t tagWord) {
    const uint32_t bits = tagWord & 0xFF;
    return bits == 0 || bits == 8 || bits == 255;
}

bool CheckSpec(const ES_SinkSpec* spec, DCM_WorkMemory* memory) {
    // Stays 0 while no check has failed. The chain stops at the first failure, so one number is
    // reported, and Create adds its own 172.
    int32_t line = 0;
    if (spec->encoderType != ES_ENCODER_ALLA && spec->encoderType != ES_ENCODER_SQ21) {
        line = 320;
    } else if (spec->monoSet.bits != 8) {
        line = 325;
    } else if (spec->colourSet.bits != 8) {
        line = 329;
    } else if (!TagBitsOk(spec->monoSet.tagWord)) {
        line = 335;
    } else if (!TagBitsOk(spec->colourSet.tagWord)) {
        line = 341;
    } else if (spec->colourSet.format.colorSpace > 4) {
        line = 350;
    } else if (spec->monoSet.format.colorSpace > 4) {
        line = 358;
    }
    if (line == 0) return true;
    Fatal(memory, line);
    return false;
}

void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

int32_t StreamBytes(const ES_SinkSpec* spec, const ES_LinePool* pool) {
    // The first factor is widened to 64 bits, so the whole product is computed without 32-bit
    // overflow. For instance 1 * 16 * 5000 * 4 gives 320000, while a product above INT32_MAX
    // becomes 0, which Create treats as failure.
    const int64_t size = int64_t{ES_CodecLineFactor(spec->encoderType)} * ES_SpecCodecLines(spec) *
                         pool->lineLength * pool->bytesPerPixel;
    return size > 0 && size <= INT32_MAX ? static_cast<int32_t>(size) : 0;
}

// Hands the given result back unchanged so that callers can return it directly, after closing the
// image and dropping what the stream holds.
int32_t FailImage(ES_EdgeSinkALLA* sink, int32_t result) {
    sink->imageOpen = 0;
    ES_Stream_Discard(sink->stream);
    return result;
}

int32_t StartJob(ES_EdgeSink* s, ES_OutputHandles*, int32_t, uint64_t) {
    Sink(s)->pageCount = 0;
    return 0;
}

int32_t StartPage(ES_EdgeSink* s, int32_t monoFlag, const DCM_PageParams*) {
    ES_EdgeSinkALLA* sink = Sink(s);
    // Points into the sink's own copy of the specification, so it does not depend on the caller's.
    sink->set = monoFlag != 0 ? &sink->spec.monoSet : &sink->spec.colourSet;
    sink->selector = monoFlag != 0 ? 1 : 0;
    sink->bits = sink->set->bits;
    sink->tagBits = static_cast<int32_t>(sink->set->tagWord & 0xFF);
    // A tag word of 0x1000008 gives tagBits 8 and tagFirst 1.
    sink->tagFirst = (sink->set->tagWord >> 24) != 0 ? 1 : 0;
    return sink->chain->ops.StartPage(sink->chain, monoFlag, sink->spec.controller);
}

int32_t EndPage(ES_EdgeSink* s, void* pageEnd) {
    ES_EdgeSinkALLA* sink = Sink(s);
    // From here until the next StartPage a BeginImage fails for want of a set.
    sink->set = nullptr;
    sink->selector = ES_ALLA_SINK_NO_SET;
    return sink->chain->ops.EndPage(sink->chain, pageEnd);
}

int32_t BeginImage(ES_EdgeSink* s, uint8_t* buffer, int32_t size, int32_t width, int32_t height,
                   const ES_ImageFormat* format, int64_t*, ES_OutputHandles* outputHandles, void*) {
    ES_EdgeSinkALLA* sink = Sink(s);
    // Cleared first, so that each early return below leaves the image closed.
    sink->imageOpen = 0;
    if (format != nullptr) sink->imageFormat = *format;
    ++sink->pageCount;
    sink->width = width;
    sink->height = height;
    if (sink->set == nullptr) {
        // Nothing can be coded without a page set: the image fails, and
        // PutLine refuses its lines.
        Fatal(sink->memory, 418);
        return -1;
    }
    // The header describes the page set's format, not the one passed in with the image.
    sink->formatWords[0] = sink->set->format.colorSpace;
    sink->formatWords[1] = sink->set->format.bytesPerPixel;
    sink->formatWords[2] = sink->set->format.packing;
    sink->formatWords[3] = sink->set->format.order;
    const uint64_t handle = outputHandles != nullptr ? static_cast<uint64_t>(outputHandles->output)
                                                     : ~uint64_t{0};
    const int32_t opened = sink->stream->ops.Open(sink->stream, buffer, size, 1, handle);
    if (opened != 0) return FailImage(sink, opened);
    const int32_t begun = sink->chain->ops.BeginImage(sink->chain, width, height, format);
    if (begun != 0) return FailImage(sink, begun);
    sink->imageOpen = 1;
    // The header has to enter the stream before the code of the first line.
    if (sink->spec.encoderType == ES_ENCODER_ALLA) (void)ES_EdgeSinkALLA_WriteHeader(sink, 0);
    return 0;
}

int32_t EndImage(ES_EdgeSink* s) {
    ES_EdgeSinkALLA* sink = Sink(s);
    if (sink->imageOpen == 0) return -1;
    const int32_t bytes = sink->chain->ops.EndImage(sink->chain);
    if (bytes < 0) return FailImage(sink, bytes);
    // The counter was raised in BeginImage, so the first image of a job is logged as page 0.
    ES_LogMessage(sink->memory, "Page(%d), ALLA, %d byte\n", sink->pageCount - 1, bytes);
    // SQ21 data is held until its end; the header goes out ahead of it.
    if (sink->spec.encoderType == ES_ENCODER_SQ21) (void)ES_EdgeSinkALLA_WriteHeader(sink, 1);
    sink->imageOpen = 0;
    const int32_t closed = sink->stream->ops.Close(sink->stream);
    if (closed != 0) return FailImage(sink, closed);
    return closed;
}

ES_EdgeLine* GetLine(ES_EdgeSink* s) {
    ES_EdgeSinkALLA* sink = Sink(s);
    return sink->chain->ops.GetLine(sink->chain);
}

// Takes over the line in either case. The result is reduced to 0 or 1.
int32_t PutLine(ES_EdgeSink* s, ES_EdgeLine* line) {
    ES_EdgeSinkALLA* sink = Sink(s);
    if (sink->imageOpen == 0) {
        // No image to code into; the line is ours now and goes back.
        ES_LinePool_PutEdgeLine(sink->pool, line);
        return 1;
    }
    // A positive result (no coder for the family, no room) breaks the image too.
    return sink->chain->ops.PutEdgeLine(sink->chain, line) != 0 ? 1 : 0;
}

int32_t Destroy(ES_EdgeSink* s) {
    ES_EdgeSinkALLA* sink = Sink(s);
    // The chain goes before the stream because it was built on it. The results 1 and 2 tell which
    // part failed, and what follows is then left untouched.
    if (sink->chain->ops.Destroy(sink->chain) != 0) return 1;
    if (sink->stream->ops.Destroy(sink->stream) != 0) return 2;
    DCM_WorkMemory_Free(sink->memory, sink);
    return 0;
}

}  // namespace

ES_EdgeSink* ES_EdgeSinkALLA_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t isFirst, ES_WriteFunc writer,
                                    int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory) {
    if (spec == nullptr || pool == nullptr) return nullptr;
    if (!CheckSpec(spec, memory)) {
        Fatal(memory, 172);
        return nullptr;
    }
    auto* sink = static_cast<ES_EdgeSinkALLA*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_EdgeSinkALLA)));
    if (sink == nullptr) return nullptr;
    *sink = ES_EdgeSinkALLA{};
    sink->spec = *spec;
    sink->pool = pool;
    sink->memory = memory;
    sink->selector = ES_ALLA_SINK_NO_SET;
    // `isFirst` is tested before the encoder type, so a sink with 0 here gets the file stream even
    // with SQ21.
    sink->streamKind = isFirst == 0                                   ? ES_STREAM_FILE
                       : spec->encoderType == ES_ENCODER_SQ21 ? ES_STREAM_TEMPFILE
                                                                      : ES_STREAM_DIRECT;
    const int32_t size = StreamBytes(spec, pool);
    if (size == 0) {
        DCM_WorkMemory_Free(memory, sink);
        return nullptr;
    }
    sink->stream = ES_Stream_Create(sink->streamKind, size, pool->bytesPerPixel, writer, memory);
    if (sink->stream == nullptr) {
        DCM_WorkMemory_Free(memory, sink);
        return nullptr;
    }
    sink->chain = ES_Codec_Create(spec->encoderType, spec->encoderParam, ES_FORM_EDGE, spec->monoSet.bits,
                                  spec->monoSet.tagWord, &spec->monoSet.format, spec->colourSet.bits,
                                  spec->colourSet.tagWord, &spec->colourSet.format, pool, sink->stream, nullptr,
                                  memory);
    // Encoder type 2 keeps the resolutions for its traces.
    if (sink->chain != nullptr && spec->encoderType == ES_ENCODER_SQ21) {
        // The cast holds because this encoder type makes the chain an SQ21 state; the null test
        // has to come before it.
        ES_SQ21Encoder_SetResolution(reinterpret_cast<ES_SQ21CodecState*>(sink->chain), resolutionX, resolutionY);
    }
    if (sink->chain == nullptr) {
        sink->stream->ops.Destroy(sink->stream);
        DCM_WorkMemory_Free(memory, sink);
        return nullptr;
    }
    ES_EdgeSink* s = reinterpret_cast<ES_EdgeSink*>(sink);
    ES_EdgeSinkALLA_SetOps(s);
    return s;
}

// Needs chain and stream in place, since it passes on to both. It works from the stored
// specification and stream kind alone.
void ES_EdgeSinkALLA_SetOps(ES_EdgeSink* s) {
    ES_EdgeSinkALLA* sink = Sink(s);
    sink->ops.StartJob = StartJob;
    sink->ops.EndJob = ES_NoOp;
    sink->ops.StartPage = StartPage;
    sink->ops.EndPage = EndPage;
    sink->ops.BeginImage = BeginImage;
    sink->ops.EndImage = EndImage;
    sink->ops.GetLine = GetLine;
    sink->ops.PutLine = PutLine;
    sink->ops.Destroy = Destroy;
    ES_Codec_SetOps(sink->chain, &sink->spec);
    ES_Stream_SetOps(sink->stream, sink->streamKind);
}

void ES_EdgeSinkALLA_Require(ES_StageReq* tally) { ES_StageReq_Add(tally, ES_ALLAReq(ES_ENCODER_ALLA)); }

int32_t ES_EdgeSinkALLA_FormHeader(const ES_EdgeSinkALLA* sink, uint8_t out[ES_ALLA_HEADER_LONG]) {
    if (sink->set == nullptr) return 0;
    const uint32_t space = sink->formatWords[0];
    // Both header forms share these two fields, high byte first: a width of 4960 is written as 00
    // 00 13 60. They are filled in before the colour space is checked, so `out` may be partly
    // written when 0 is returned.
    PutBE32(out + 4, static_cast<uint32_t>(sink->width));
    PutBE32(out + 8, static_cast<uint32_t>(sink->height));
    if (sink->tagBits == 255) {
        static constexpr uint8_t kMagic[4] = {0xC2, 0xC0, 0xCF, 0xBB};
        for (int32_t i = 0; i < 4; ++i) out[i] = kMagic[i];
        // The four format words land at 12, 16, 20 and 24, and the closing word at 28 completes
        // the 32 bytes.
        for (int32_t i = 0; i < 4; ++i) PutBE32(out + 12 + 4 * i, sink->formatWords[i]);
        PutBE32(out + 28, 0xFF);
        return ES_ALLA_HEADER_LONG;
    }
    const bool tags = sink->tagBits != 0;
    uint32_t bitsPerPixel = 0;
    // A tag adds 8 bits to spaces 0-1 and 2-3, while space 4 has 32 either way. Space 3 with tags
    // gives 32, so bytes 12 to 15 read 00 00 00 20.
    if (space <= 1) {
        bitsPerPixel = tags ? 16 : 8;
    } else if (space <= 3) {
        bitsPerPixel = tags ? 32 : 24;
    } else if (space == 4) {
        bitsPerPixel = 32;
    } else {
        return 0;
    }
    static constexpr uint8_t kMagic[4] = {0xC2, 0xC0, 0xCF, 0xBA};
    for (int32_t i = 0; i < 4; ++i) out[i] = kMagic[i];
    PutBE32(out + 12, bitsPerPixel);  // 00 00, then the 16-bit count
    return ES_ALLA_HEADER_SHORT;
}

int32_t ES_EdgeSinkALLA_WriteHeader(ES_EdgeSinkALLA* sink, int32_t direct) {
    uint8_t header[ES_ALLA_HEADER_LONG];
    const int32_t n = ES_EdgeSinkALLA_FormHeader(sink, header);
    if (n == 0) return 1;
    ES_Stream* stream = sink->stream;
    const int32_t taken = direct != 0 ? stream->ops.WriteDirect(stream, header, n) : stream->ops.Write(stream, header, n);
    // A partial write counts as failure, as the header is of use only when complete.
    return taken == n ? 0 : 1;
}
