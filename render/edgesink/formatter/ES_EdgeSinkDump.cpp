/*
 * Writes each edge line to a direct stream as one record: a count and kind, the runs, then the raw
 * pixels. BeginImage opens the stream and puts the job header, when due, and the page header in
 * front of the lines. GetLine lends a line from the pool, and PutLine writes it and gives it back.
 * EndImage closes the stream. The count of pages begun since StartJob decides both whether a job
 * header is due and whether EndJob has something to flush.
 */
#include "render/edgesink/formatter/ES_EdgeSinkDump.h"

#include <cstring>

#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_Stream.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

ES_EdgeSinkDump* Sink(ES_EdgeSink* s) { return reinterpret_cast<ES_EdgeSinkDump*>(s); }

// Shifting instead of copying memory gives the same bytes on a host of either byte order: 108
// becomes 6C 00 00 00.
void PutLE(uint8_t* p, uint32_t v) {
    for (int32_t i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutBE(uint8_t* p, uint32_t v) {
    for (int32_t i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A short write counts as a failure, so true means that the stream took all the bytes.
bool Write(ES_EdgeSinkDump* sink, const uint8_t* data, int32_t bytes) {
    return sink->stream->ops.Write(sink->stream, data, bytes) == bytes;
}

// With the count back at zero, the next image begun puts out the job header again.
int32_t StartJob(ES_EdgeSink* s, ES_OutputHandles*, int32_t, uint64_t) {
    Sink(s)->pages = 0;
    return 0;
}

int32_t EndJob(ES_EdgeSink* s, int32_t, uint64_t, uint64_t) {
    ES_EdgeSinkDump* sink = Sink(s);
    if (sink->pages == 0) return 0;
    return sink->stream->ops.Flush(sink->stream) != 0 ? 1 : 0;
}

// Both checks come before the first change to the sink, so a refused image neither counts as a
// page nor disturbs the stored geometry.
int32_t BeginImage(ES_EdgeSink* s, uint8_t* buffer, int32_t size, int32_t width, int32_t height,
                   const ES_ImageFormat* format, int64_t*, ES_OutputHandles* outputHandles, void* opaque) {
    ES_EdgeSinkDump* sink = Sink(s);
    // Lines come from the pool, so its limits bound the image: together the two checks keep
    // lineBytes within the pool's padded width times its bytes per pixel.
    if (format == nullptr || width <= 0 || height <= 0 || width > sink->pool->paddedWidth) return -1;
    if (format->bytesPerPixel > static_cast<uint32_t>(sink->pool->bytesPerPixel)) return -1;
    ++sink->pages;
    sink->given = *format;
    sink->width = width;
    sink->height = height;
    sink->lines = 0;
    sink->lineBytes = static_cast<int32_t>(format->bytesPerPixel) * width;
    const uint64_t handle = outputHandles != nullptr ? static_cast<uint64_t>(outputHandles->output) : ~uint64_t{0};
    const int32_t opened = sink->stream->ops.Open(sink->stream, buffer, size, 1, handle);
    if (opened != 0) return opened;
    // The opaque block holds 64 int32 values, stored array by array and not region by region: 16
    // lefts, then 16 tops from index 16, 16 rights from 32 and 16 bottoms from 48.
    if (opaque != nullptr) {
        const auto* r = static_cast<const int32_t*>(opaque);
        std::memcpy(sink->x0, r, sizeof sink->x0);
        std::memcpy(sink->y0, r + ES_DUMP_REGIONS, sizeof sink->y0);
        std::memcpy(sink->x1, r + 2 * ES_DUMP_REGIONS, sizeof sink->x1);
        std::memcpy(sink->y1, r + 3 * ES_DUMP_REGIONS, sizeof sink->y1);
    } else {
        // Without a region block each entry covers the whole image. Right and bottom are
        // inclusive, so a width of 100 gives 0 to 99.
        for (int32_t i = 0; i < ES_DUMP_REGIONS; ++i) {
            sink->x0[i] = 0;
            sink->y0[i] = 0;
            sink->x1[i] = width - 1;
            sink->y1[i] = height - 1;
        }
    }
    if (sink->pages == 1) {
        uint8_t job[ES_DUMP_JOB_HEADER];
        PutLE(job, 0xFFFFFFFFu);
        PutLE(job + 4, static_cast<uint32_t>(sink->resolutionX));
        PutLE(job + 8, static_cast<uint32_t>(sink->resolutionY));
        (void)Write(sink, job, sizeof job);
    }
    // Seven words take 28 bytes and four regions of 20 bytes take 80, which makes the 108 of
    // ES_DUMP_PAGE_HEADER. A new field must change that constant and the region offset of 28 as
    // well.
    uint8_t page[ES_DUMP_PAGE_HEADER];
    PutLE(page, format->colorSpace);
    PutLE(page + 4, format->bytesPerPixel);
    PutLE(page + 8, format->packing);
    PutLE(page + 12, format->order);
    PutLE(page + 16, static_cast<uint32_t>(width));
    PutLE(page + 20, static_cast<uint32_t>(height));
    PutLE(page + 24, 2);
    for (int32_t i = 0; i < 4; ++i) {
        uint8_t* e = page + 28 + 20 * i;
        const int32_t v[4] = {sink->x0[i], sink->y0[i], sink->x1[i], sink->y1[i]};
        // The first word of a region entry is 1 if at least one of its coordinates is -1,
        // otherwise 0; the coordinates follow unchanged in both cases.
        PutLE(e, v[0] == -1 || v[1] == -1 || v[2] == -1 || v[3] == -1 ? 1u : 0u);
        for (int32_t k = 0; k < 4; ++k) PutLE(e + 4 + 4 * k, static_cast<uint32_t>(v[k]));
    }
    (void)Write(sink, page, sizeof page);
    return 0;
}

// Close runs even if End failed, and the error of End takes precedence in the result.
int32_t EndImage(ES_EdgeSink* s) {
    ES_EdgeSinkDump* sink = Sink(s);
    const int32_t ended = sink->stream->ops.End(sink->stream);
    const int32_t closed = sink->stream->ops.Close(sink->stream);
    return ended != 0 ? ended : closed;
}

ES_EdgeLine* GetLine(ES_EdgeSink* s) { return ES_LinePool_GetEdgeLine(Sink(s)->pool); }

// The result tells which part failed: 1 the head, 2 a full block of runs, 3 the remaining runs, 4
// the pixels or their filler. Parts written before the failure are not taken back.
int32_t Record(ES_EdgeSinkDump* sink, const ES_EdgeLine* line) {
    uint8_t head[8];
    PutLE(head, static_cast<uint32_t>(line->runCount));
    PutLE(head + 4, static_cast<uint32_t>(line->kind));
    if (!Write(sink, head, sizeof head)) return 1;
    int32_t used = 0;
    for (int32_t i = 0; i < line->runCount; ++i) {
        const ES_EdgeRun& run = line->runs[i];
        uint8_t* r = sink->block + 16 * used;
        // The flags are the one big-endian number in the record; a reader must not treat all four
        // words alike.
        PutBE(r, static_cast<uint32_t>(run.flags));
        PutLE(r + 4, static_cast<uint32_t>(static_cast<int32_t>(run.x0)));
        PutLE(r + 8, static_cast<uint32_t>(static_cast<int32_t>(run.x1)));
        PutLE(r + 12, static_cast<uint32_t>(run.value));
        // Runs are collected to save stream calls. A line of 2500 runs goes out as two writes of
        // 16000 bytes and a last one of 8000.
        if (++used == ES_DUMP_BLOCK_RUNS) {
            if (!Write(sink, sink->block, 16 * used)) return 2;
            used = 0;
        }
    }
    if (used > 0 && !Write(sink, sink->block, 16 * used)) return 3;
    // A solid line ends after its runs, so a reader needs the kind from the head to know whether
    // pixels follow.
    if (line->kind != ES_LINE_SOLID) {
        // The filler goes out as zeros: the pixel buffer may end at the last pixel.
        static constexpr uint8_t kZeros[4] = {0, 0, 0, 0};
        // Pads the pixels to a multiple of four bytes. With 303 line bytes the filler is 1; with
        // 304 the outer remainder turns 4 into 0.
        const int32_t filler = (4 - sink->lineBytes % 4) % 4;
        if (!Write(sink, line->pixels, sink->lineBytes) || (filler > 0 && !Write(sink, kZeros, filler))) return 4;
    }
    return 0;
}

// The caller gives up the line whatever the result. Only lines written in full are counted.
int32_t PutLine(ES_EdgeSink* s, ES_EdgeLine* line) {
    ES_EdgeSinkDump* sink = Sink(s);
    const int32_t result = Record(sink, line);
    ES_LinePool_PutEdgeLine(sink->pool, line);  // on failure too: the line is ours
    if (result == 0) ++sink->lines;
    return result;
}

// If the stream refuses to go, the pool reference and the record stay untouched. The record is
// freed last because the pool is still read from it.
int32_t Destroy(ES_EdgeSink* s) {
    ES_EdgeSinkDump* sink = Sink(s);
    if (sink->stream->ops.Destroy(sink->stream) != 0) return 1;
    ES_LinePool_Release(sink->pool);
    DCM_WorkMemory_Free(sink->memory, sink);
    return 0;
}

}  // namespace

// On a null result the pool has not been released here, so its reference stays with the caller.
ES_EdgeSink* ES_EdgeSinkDump_Create(ES_SinkSpec*, ES_LinePool* pool, int32_t, ES_WriteFunc writer,
                                    int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory) {
    if (pool == nullptr) return nullptr;
    auto* sink = static_cast<ES_EdgeSinkDump*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_EdgeSinkDump)));
    if (sink == nullptr) return nullptr;
    std::memset(sink, 0, sizeof *sink);
    sink->stream = ES_Stream_Create(ES_STREAM_DIRECT, 0, pool->bytesPerPixel, writer, memory);
    if (sink->stream == nullptr) {
        DCM_WorkMemory_Free(memory, sink);
        return nullptr;
    }
    sink->memory = memory;
    sink->pool = pool;
    sink->resolutionX = resolutionX;
    sink->resolutionY = resolutionY;
    ES_EdgeSink* s = reinterpret_cast<ES_EdgeSink*>(sink);
    // Must follow the creation of the stream, because it sets the stream's operations too.
    ES_EdgeSinkDump_SetOps(s);
    return s;
}

void ES_EdgeSinkDump_SetOps(ES_EdgeSink* s) {
    ES_EdgeSinkDump* sink = Sink(s);
    sink->ops.StartJob = StartJob;
    sink->ops.EndJob = EndJob;
    sink->ops.StartPage = ES_NoOp;
    sink->ops.EndPage = ES_NoOp;
    sink->ops.BeginImage = BeginImage;
    sink->ops.EndImage = EndImage;
    sink->ops.GetLine = GetLine;
    sink->ops.PutLine = PutLine;
    sink->ops.Destroy = Destroy;
    ES_Stream_SetOps(sink->stream, ES_STREAM_DIRECT);
}
