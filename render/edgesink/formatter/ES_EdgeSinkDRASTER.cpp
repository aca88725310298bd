/*
 * Builds a print stream from colour images: a job header, then for each page a header, the coded
 * lines and an end mark. Small records are assembled in `header` and sent to the stream in one
 * piece, while lines pass through the encoder. The job header travels inside a page, so
 * `pageCarriesHeader` notes which page has it and `jobOpen` is set only when that page was
 * delivered. If the page fails, the next one carries the header again, and EndJob writes an end
 * only if a header went out.
 */
#include "render/edgesink/formatter/ES_EdgeSinkDRASTER.h"

#include <cstdio>
#include <cstring>

#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/edgesink/ES_StageReq.h"
#include "render/edgesink/ES_Stream.h"
#include "render/edgesink/codec/ES_DeltaRowEncoder.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\EdgeSink\\Formatter\\src\\ES_EdgeSinkDRASTER";
// These texts pass through snprintf as formats, so a percent sign has to be doubled: "%%-12345X"
// goes out as "%-12345X".
constexpr const char* kJobNormal =
    "\33%%-12345X@PJL COMMENT DNAME=Dummy\n@PJL SET MEDIATYPE=PLAIN\n@PJL SET PRINTQUALITY=NORMAL\n"
    "@PJL ENTER LANGUAGE=DRASTER\nB";
constexpr const char* kJobBest =
    "\33%%-12345X@PJL COMMENT DNAME=Dummy\n@PJL SET MEDIATYPE=PLAIN\n@PJL SET PRINTQUALITY=BEST\n"
    "@PJL ENTER LANGUAGE=DRASTER\nB";
constexpr const char* kJobEnd = "\33%%-12345X";

ES_EdgeSinkDRASTER* Sink(ES_EdgeSink* s) { return reinterpret_cast<ES_EdgeSinkDRASTER*>(s); }

void Fatal(DCM_WorkMemory* memory, int32_t line) { ES_LogMessage(memory, ES_FATAL, kUnit, line); }

void Put8(ES_EdgeSinkDRASTER* sink, uint8_t b) {
    // The one bounds check for everything assembled here; bytes beyond the 4096 of the buffer are
    // left out.
    if (sink->headerUsed < ES_DRASTER_HEADER_BUFFER) sink->header[sink->headerUsed++] = b;
}
// Numbers go out most significant byte first: 400 is 0x0190 and becomes 01 90.
void Put16(ES_EdgeSinkDRASTER* sink, uint32_t v) {
    Put8(sink, static_cast<uint8_t>(v >> 8));
    Put8(sink, static_cast<uint8_t>(v));
}
void Put32(ES_EdgeSinkDRASTER* sink, uint32_t v) {
    Put16(sink, v >> 16);
    Put16(sink, v);
}
void PutText(ES_EdgeSinkDRASTER* sink, const char* format) {
    char text[256];
    const int n = std::snprintf(text, sizeof text, format, 0);
    // snprintf returns the length the full text would have had, so the second condition stops the
    // loop at the 255 characters that fit.
    for (int i = 0; i < n && i < static_cast<int>(sizeof text) - 1; ++i) Put8(sink, static_cast<uint8_t>(text[i]));
}

void JobHeader(ES_EdgeSinkDRASTER* sink) {
    // Only 400 selects the normal header; any other resolution, 600 for instance, is announced as
    // 800 with quality BEST.
    const bool normal = sink->resolution == 400;
    PutText(sink, normal ? kJobNormal : kJobBest);
    const uint32_t dpi = normal ? 400 : 800;
    Put8(sink, '0');
    Put8(sink, 0x02);
    Put8(sink, 0x00);
    Put16(sink, dpi);
    Put8(sink, 0x01);
    Put16(sink, dpi);
}

// The byte 15 equals the number of tagged fields that follow (2 + 6 + 6 + 1), so adding a field
// means changing it. The sizes sum to 2 + 10 + 12 + 30 + 3 = 57 bytes, the value of
// ES_DRASTER_PAGE_HEADER.
void PageHeader(ES_EdgeSinkDRASTER* sink) {
    Put8(sink, '@');
    Put8(sink, 15);
    Put8(sink, 0x00);
    Put32(sink, static_cast<uint32_t>(sink->width));
    Put8(sink, 0x01);
    Put32(sink, static_cast<uint32_t>(sink->height));
    // Field 0x03 is 1 only for a page wider than it is high; a square page gets 0.
    const uint8_t bytes[][2] = {{0x02, 2}, {0x03, static_cast<uint8_t>(sink->width > sink->height ? 1 : 0)},
                                {0x04, 0}, {0x05, 2}, {0x06, 0}, {0x07, 16}};
    for (const auto& f : bytes) Put8(sink, f[0]), Put8(sink, f[1]);
    const uint32_t words[][2] = {{0x08, 2100}, {0x09, 2970}, {0x0A, 30}, {0x0B, 30}, {0x0C, 30}, {0x0D, 30}};
    for (const auto& f : words) Put8(sink, static_cast<uint8_t>(f[0])), Put32(sink, f[1]);
    Put8(sink, 0x80);
    Put16(sink, 1);
}

// Hands the assembled bytes to the stream in one Write. False when it took less.
bool Send(ES_EdgeSinkDRASTER* sink) {
    const int32_t n = sink->headerUsed;
    // Reset before the write, so the buffer starts empty again even when the write fails.
    sink->headerUsed = 0;
    return n == 0 || sink->stream->ops.Write(sink->stream, sink->header, n) == n;
}

// The page is dropped whole: nothing of it reaches the output.
int32_t FailImage(ES_EdgeSinkDRASTER* sink, int32_t result) {
    sink->imageOpen = 0;
    // The job header is lost with this page; as `jobOpen` is still 0 in that case, the next
    // BeginImage assembles it anew.
    sink->pageCarriesHeader = 0;
    ES_Stream_Discard(sink->stream);
    return result;
}

int32_t StartJob(ES_EdgeSink* s, ES_OutputHandles*, int32_t, uint64_t) {
    ES_EdgeSinkDRASTER* sink = Sink(s);
    sink->pages = 0;
    sink->jobOpen = 0;
    return 0;
}

int32_t EndJob(ES_EdgeSink* s, int32_t, uint64_t, uint64_t) {
    ES_EdgeSinkDRASTER* sink = Sink(s);
    // Only a job whose header reached the output gets its end.
    if (sink->jobOpen == 0) return 0;
    // Cleared first, so a second EndJob writes nothing.
    sink->jobOpen = 0;
    sink->headerUsed = 0;
    Put8(sink, '1');
    Put8(sink, 0x00);
    PutText(sink, kJobEnd);
    const int32_t n = sink->headerUsed;
    sink->headerUsed = 0;
    // No page is open in the spool at this point, so the bytes go directly to the output.
    return sink->stream->ops.WriteDirect(sink->stream, sink->header, n) == n ? 0 : 1;
}

int32_t BeginImage(ES_EdgeSink* s, uint8_t* buffer, int32_t size, int32_t width, int32_t height,
                   const ES_ImageFormat* format, int64_t*, ES_OutputHandles* outputHandles, void*) {
    ES_EdgeSinkDRASTER* sink = Sink(s);
    sink->imageOpen = 0;
    if (format != nullptr) sink->given = *format;
    ++sink->pages;
    sink->width = width;
    sink->height = height;
    sink->headerUsed = 0;
    sink->lines = 0;
    // Checked before the stream is opened, so there is nothing to discard on this path.
    if (format == nullptr || (format->colorSpace != 2 && format->colorSpace != 3)) {
        Fatal(sink->memory, 326);
        return -1;
    }
    sink->encoderFormat = {format->colorSpace, 3, 0, 0};
    const uint64_t handle = outputHandles != nullptr ? static_cast<uint64_t>(outputHandles->output) : ~uint64_t{0};
    // Opening comes first, since both the headers sent below and the encoder's output go into this
    // stream.
    const int32_t opened = sink->stream->ops.Open(sink->stream, buffer, size, 1, handle);
    if (opened != 0) return FailImage(sink, opened);
    const int32_t begun = sink->encoder->ops.BeginImage(sink->encoder, width, height, &sink->encoderFormat);
    if (begun != 0) return FailImage(sink, begun);
    // If page 1 fails and page 2 is delivered, page 2 holds the job header and page 3 starts with
    // its page header alone.
    sink->pageCarriesHeader = sink->jobOpen == 0 ? 1 : 0;
    if (sink->pageCarriesHeader != 0) JobHeader(sink);
    PageHeader(sink);
    if (!Send(sink)) return FailImage(sink, -1);
    sink->imageOpen = 1;
    return 0;
}

int32_t EndImage(ES_EdgeSink* s) {
    ES_EdgeSinkDRASTER* sink = Sink(s);
    if (sink->imageOpen == 0) return -1;
    const int32_t ended = sink->encoder->ops.EndImage(sink->encoder);
    if (ended != 0) return FailImage(sink, ended);
    // The page header has already announced the height, so a page of 100 lines that received 99 is
    // dropped.
    if (sink->lines != sink->height) return FailImage(sink, -1);
    // The end mark has to follow the last coded line, hence only after the encoder has ended.
    Put8(sink, 'A');
    Put8(sink, 0x00);
    if (!Send(sink)) return FailImage(sink, -1);
    sink->imageOpen = 0;
    // Close delivers the page; a failed delivery has already dropped its file.
    if (sink->stream->ops.Close(sink->stream) != 0) {
        sink->pageCarriesHeader = 0;
        return -1;
    }
    // Set only now that the page is delivered, because EndJob takes it as proof that the output
    // holds a job header.
    if (sink->pageCarriesHeader != 0) sink->jobOpen = 1;
    sink->pageCarriesHeader = 0;
    return 0;
}

ES_EdgeLine* GetLine(ES_EdgeSink* s) {
    ES_EdgeSinkDRASTER* sink = Sink(s);
    return sink->encoder->ops.GetLine(sink->encoder);
}

int32_t PutLine(ES_EdgeSink* s, ES_EdgeLine* line) {
    ES_EdgeSinkDRASTER* sink = Sink(s);
    if (sink->imageOpen == 0) {
        // No image to code into; the line is ours now and goes back.
        ES_LinePool_PutEdgeLine(sink->pool, line);
        return 1;
    }
    const int32_t result = sink->encoder->ops.PutEdgeLine(sink->encoder, line);
    // Counts the line whatever the encoder answered; its result goes to the caller.
    ++sink->lines;
    return result;
}

int32_t Destroy(ES_EdgeSink* s) {
    ES_EdgeSinkDRASTER* sink = Sink(s);
    // The encoder is destroyed while its stream still exists, then the stream, then the record
    // that points to both.
    if (sink->encoder->ops.Destroy(sink->encoder) != 0) return 1;
    if (sink->stream->ops.Destroy(sink->stream) != 0) return 2;
    DCM_WorkMemory_Free(sink->memory, sink);
    return 0;
}

}  // namespace

ES_EdgeSink* ES_EdgeSinkDRASTER_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t, ES_WriteFunc writer,
                                       int32_t resolutionX, int32_t, DCM_WorkMemory* memory) {
    if (spec == nullptr || pool == nullptr) return nullptr;
    // The encoder reads 4-byte pixels, and no other encoder type has a table here.
    if (spec->encoderType != ES_ENCODER_DELTAROW || pool->bytesPerPixel != 4) {
        ES_LogMessage(memory, "DRASTER needs encoder type 4 and 4-byte pixels, not type %u with %d bytes\n",
                      spec->encoderType, pool->bytesPerPixel);
        return nullptr;
    }
    auto* sink = static_cast<ES_EdgeSinkDRASTER*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_EdgeSinkDRASTER)));
    if (sink == nullptr) return nullptr;
    std::memset(static_cast<void*>(sink), 0, sizeof *sink);
    sink->spec = *spec;
    sink->memory = memory;
    sink->pool = pool;
    sink->resolution = resolutionX;
    // Computed in 64 bits to avoid overflow; a size above INT32_MAX is passed on as 0.
    const int64_t size = int64_t{ES_SpecCodecLines(spec)} * pool->lineLength * pool->bytesPerPixel;
    sink->stream = ES_Stream_Create(ES_STREAM_SPOOL, size <= INT32_MAX ? static_cast<int32_t>(size) : 0,
                                    pool->bytesPerPixel, writer, memory);
    if (sink->stream == nullptr) {
        DCM_WorkMemory_Free(memory, sink);
        return nullptr;
    }
    // The encoder is given the stream at creation, so the stream is built first and destroyed
    // again if this fails.
    sink->encoder = ES_DeltaRowEncoder_Create(pool, sink->stream, nullptr, memory);
    if (sink->encoder == nullptr) {
        sink->stream->ops.Destroy(sink->stream);
        DCM_WorkMemory_Free(memory, sink);
        return nullptr;
    }
    ES_EdgeSink* s = reinterpret_cast<ES_EdgeSink*>(sink);
    ES_EdgeSinkDRASTER_SetOps(s);
    return s;
}

// Needs both `encoder` and `stream`, whose tables it installs as well, so it can run only once
// they exist. StartPage and EndPage do nothing because BeginImage and EndImage frame the page.
void ES_EdgeSinkDRASTER_SetOps(ES_EdgeSink* s) {
    ES_EdgeSinkDRASTER* sink = Sink(s);
    sink->ops.StartJob = StartJob;
    sink->ops.EndJob = EndJob;
    sink->ops.StartPage = ES_NoOp;
    sink->ops.EndPage = ES_NoOp;
    sink->ops.BeginImage = BeginImage;
    sink->ops.EndImage = EndImage;
    sink->ops.GetLine = GetLine;
    sink->ops.PutLine = PutLine;
    sink->ops.Destroy = Destroy;
    ES_DeltaRowEncoder_SetOps(sink->encoder);
    ES_Stream_SetOps(sink->stream, ES_STREAM_SPOOL);
}
