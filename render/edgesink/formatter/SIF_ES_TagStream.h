// What the formatters of edge-sink types 8 and 10 share, as templates over
// their records (whose fields up to jobAttribute are alike): creation, the
// job-header bookkeeping, the job, page and line headers, image start, job
// end and destruction. Included by
// their two units only.
#pragma once

#include <cstring>

#include "render/edgesink/ES_Factories.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_StageReq.h"
#include "render/edgesink/ES_Stream.h"
#include "render/edgesink/formatter/SIF_ES_TagRecords.h"
#include "render/imager/DCM_WorkMemory.h"

namespace sif_tag {

template <typename T>
T* Of(ES_EdgeSink* s) {
    return reinterpret_cast<T*>(s);
}

template <typename T>
int32_t Write(T* sink, const uint8_t* data, int32_t n) {
    return sink->stream->ops.Write(sink->stream, data, n);
}

template <typename T>
T* Create(ES_SinkSpec* spec, ES_LinePool* pool, ES_WriteFunc writer, DCM_WorkMemory* memory) {
    if (spec == nullptr || pool == nullptr || memory == nullptr) return nullptr;
    auto* sink = static_cast<T*>(DCM_WorkMemory_Alloc(memory, sizeof(T)));
    if (sink == nullptr) return nullptr;
    *sink = T{};
    const int64_t size = int64_t{ES_SpecCodecLines(spec)} * pool->lineLength * pool->bytesPerPixel;
    // Held per image (in memory, spilled to a temporary file), so that an
    // image that fails half-way leaves none of its records in the job.
    sink->stream = ES_Stream_Create(ES_STREAM_SPOOL, size > 0 && size <= INT32_MAX ? static_cast<int32_t>(size) : 0,
                                    pool->bytesPerPixel, writer, memory);
    if (sink->stream == nullptr) {
        DCM_WorkMemory_Free(memory, sink);
        return nullptr;
    }
    // At most the first listed filter is built.
    spec->filterType[1] = ES_FILTER_END;
    int32_t forms[ES_SINKSPEC_FILTERS] = {};
    forms[0] = ES_FORM_EDGE;
    sink->chain = ES_Chain_Create(spec->filterType, spec->filterParam, forms, spec->encoderType, spec->encoderParam,
                                  ES_FORM_RASTER, spec->monoSet.bits, spec->monoSet.tagWord, &spec->monoSet.format,
                                  spec->colourSet.bits, spec->colourSet.tagWord, &spec->colourSet.format, pool,
                                  sink->stream, nullptr, memory);
    if (sink->chain == nullptr) {
        sink->stream->ops.Destroy(sink->stream);
        DCM_WorkMemory_Free(memory, sink);
        return nullptr;
    }
    sink->memory = memory;
    sink->pool = pool;
    sink->spec = *spec;
    return sink;
}

// The page-parameter defaults until the first StartPage.
inline void DefaultPage(DCM_PageParams* page) {
    *page = DCM_PageParams{};
    page->size = sizeof(DCM_PageParams);
    page->paperCode = 2;
    page->customUnit = 3;
}

template <typename T>
void StartJob(T* sink) {
    sink->imageCount = 0;
    sink->jobAttribute = 0;
    sink->jobHeaderSent = 0;
    sink->headerInImage = 0;
    DefaultPage(&sink->page);
}

// Drops the open image's records undelivered; when they held the job
// header, the next image carries it again. `result` back.
template <typename T>
int32_t FailImage(T* sink, int32_t result) {
    ES_Stream_Discard(sink->stream);
    if (sink->headerInImage != 0) sink->jobHeaderSent = 0;
    if constexpr (requires { sink->groupAtBegin; }) {
        if (sink->imageOpen != 0) sink->sinceGroupEnd = sink->groupAtBegin;
    }
    sink->headerInImage = 0;
    sink->imageOpen = 0;
    return result;
}

// The job header with the job's first image that is delivered.
template <typename T>
void HeaderIfNeeded(T* sink, int32_t (*writeHeader)(T*)) {
    if (sink->jobHeaderSent != 0) return;
    writeHeader(sink);
    sink->jobHeaderSent = 1;
    sink->headerInImage = 1;
}

// Delivers the image held since BeginImage: the stream's Close result; a
// failed delivery is dropped like a failed image.
template <typename T>
int32_t DeliverImage(T* sink) {
    const int32_t closed = sink->stream->ops.Close(sink->stream);
    if (closed != 0) return FailImage(sink, closed);
    sink->headerInImage = 0;
    sink->imageOpen = 0;
    return 0;
}

template <typename T>
int32_t StartPage(T* sink, int32_t monoFlag, const DCM_PageParams* params) {
    if (params != nullptr) std::memcpy(&sink->page, params, sizeof sink->page);
    return sink->chain->ops.StartPage(sink->chain, monoFlag, sink->spec.controller);
}

// Opens the stream and the chain; the counters of the image set. 0 or the
// failing step's result.
template <typename T>
int32_t BeginImage(T* sink, uint8_t* buffer, int32_t size, int32_t width, int32_t height,
                   const ES_ImageFormat* format, ES_OutputHandles* outputHandles) {
    if (sink->imageOpen != 0) (void)FailImage(sink, 0);  // one that never ended
    if (format != nullptr) sink->format = *format;
    ++sink->imageCount;
    sink->width = width;
    sink->height = height;
    sink->linesReceived = 0;
    sink->lineBytes = (width + 7) / 8;
    const uint64_t handle = outputHandles != nullptr ? static_cast<uint64_t>(outputHandles->output) : ~uint64_t{0};
    const int32_t opened = sink->stream->ops.Open(sink->stream, buffer, size, 1, handle);
    if (opened != 0) return FailImage(sink, opened);
    const int32_t begun = sink->chain->ops.BeginImage(sink->chain, width, height, &sink->format);
    if (begun != 0) return FailImage(sink, begun);
    sink->imageOpen = 1;
    return 0;
}

template <typename T>
int32_t EndJob(T* sink) {
    // A 'B' without its 'A' would be a stream the printer cannot read.
    if (sink->jobHeaderSent == 0) return 0;
    sink->jobHeaderSent = 0;
    static constexpr uint8_t kEnd = 0x42;
    // Every image went out at its end: 'B' follows them straight away.
    return sink->stream->ops.WriteDirect(sink->stream, &kEnd, 1) != 1 ? 1 : 0;
}

template <typename T>
int32_t Destroy(T* sink) {
    if (sink->chain->ops.Destroy(sink->chain) != 0) return 1;
    if (sink->stream->ops.Destroy(sink->stream) != 0) return 2;
    DCM_WorkMemory_Free(sink->memory, sink);
    return 0;
}

// The job header 'A' with its attribute; `coded` adds the one-bit codec's
// words 0x82 (codecWord) and 0x83 (1).
template <typename T>
int32_t WriteJobHeader(T* sink, bool bigEndian, bool coded, uint32_t codecWord) {
    uint8_t out[16];
    SIF_TagBytes b{out, bigEndian};
    b.U8(0x41);
    b.Attr8(0x81, sink->jobAttribute);
    if (coded) {
        b.Attr16(0x82, codecWord);
        b.Attr16(0x83, 1);
    }
    return Write(sink, out, b.n);
}

// The page header 'C' from the page parameters, custom size included;
// `coded` adds the one-bit codec's page word 0x9C (pageWord).
template <typename T>
int32_t WritePageHeader(T* sink, bool bigEndian, bool coded, uint32_t pageWord) {
    const DCM_PageParams& p = sink->page;
    uint8_t out[40];
    SIF_TagBytes b{out, bigEndian};
    b.U8(0x43);
    b.Attr8(0x91, p.rotate & 0xFF);
    b.Attr8(0x92, p.extraPageCode);
    b.Attr8(0x93, p.pageSetting & 0xFF);
    b.Attr8(0x94, p.paperCode);
    if (p.paperCode == 255) {
        b.U8(0x95);
        b.U8(0xC2);
        b.U16(static_cast<uint32_t>(p.customWidth));
        b.U16(static_cast<uint32_t>(p.customHeight));
        b.Attr8(0x96, p.customUnit & 0xFF);
    }
    if (coded) b.Attr8(0x9C, pageWord);
    b.U8(0x97);
    b.U8(0xC3);
    b.U32(0);
    b.U8(0x51);
    return Write(sink, out, b.n);
}

// The line record of the formatter: 'R' A4 B1, the line bytes' length.
template <typename T>
int32_t WriteLineHeader(T* sink, bool bigEndian) {
    uint8_t out[SIF_TAG_BLOCK_HEAD_MAX];
    return Write(sink, out, SIF_TagBlockHead(static_cast<uint32_t>(sink->lineBytes), bigEndian, out));
}

}  // namespace sif_tag
