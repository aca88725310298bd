/*
 * Builds a print job image by image, holding each image's header in memory while the encoder
 * spools the coded lines. The header can only be finished in EndImage, when the coded size is
 * known; it is then written directly to the output, and the spooled data and trailer follow on the
 * flush. StartPage must come before BeginImage, since it selects the mono or colour format. The
 * headerSent flag carries over from image to image, so that the job header appears once per job.
 * Drop throws away a half-built image.
 */
#include "render/edgesink/formatter/ES_EdgeSinkKVN.h"

#include <cstring>

#include "render/edgesink/ES_Factories.h"
#include "render/edgesink/ES_LineConvert.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/edgesink/ES_PaperCode.h"
#include "render/edgesink/ES_StageReq.h"
#include "render/edgesink/ES_Stream.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

constexpr const char* kUnit = ".\\src\\ES_EdgeSinkKVN";
constexpr int32_t kNoPage = -999;

// The job header is pasted together from these pieces with the resolution line between head and
// body. Each piece ends with a newline because no separator is added.
constexpr const char kJobHead[] =
    "\033%-12345X@JOMO=PRINTER\n@OUTR=MAINTRAY\n@CLLT=ON\n@JOOF=OFF\n@DSPR=SIMPLEX\n@TRCH=ON\n@OHPI=OFF\n";
constexpr const char kJobBody[] =
    "@CLRM=AUTO\n@DEPT=8\n@TOSA=OFF\n@IMEN=ON\n@CPPM=WORD\n@TCPR=2\n@GCPR=2\n@ICPR=3\n@TSCR=4\n@GSCR=4\n@ISCR=4\n"
    "@TGRT=OFF\n@IREC=OFF\n@TRAP=OFF\n@JOCO=1\n@STPL=OFF\n";
constexpr const char kJobAuthor[] = "@JOAU=tavo\n";
constexpr const char kJobTail[] = "@PL>KVN\n%MQKVN-1.6.1%\n%WINNT-5.0,KVNDRV-1701.0%\n";

ES_KVNSink* Sink(ES_EdgeSink* s) { return reinterpret_cast<ES_KVNSink*>(s); }
// The number logged is a fixed identifier given by the caller, not the position in this source, so
// it stays the same when code moves.
void Fatal(DCM_WorkMemory* memory, int32_t line) { ES_LogMessage(memory, ES_FATAL, kUnit, line); }

// Serves as lookup and as test: CheckSpec refuses a resolution that gives null here, which is why
// PutJobHeader can pass the result on unchecked.
const char* Reso(int32_t dpi) {
    if (dpi == 600) return "@RESO=600\n";
    if (dpi == 1200) return "@RESO=1200\n";
    return nullptr;
}

// Appends to the sink's header at the sink's cursor. As the position lives in the sink, a new Put
// carries on where the last one stopped. Wider numbers are split high half first, so 0x00000102
// goes out as 00 00 01 02 on every host.
struct Put {
    ES_KVNSink* sink;
    void Bytes(const void* data, size_t n) {
        // The header never comes near its room; a cut is still safer than an overrun.
        if (sink->cursor + static_cast<int64_t>(n) > ES_KVN_HEADER_BYTES) return;
        std::memcpy(sink->header + sink->cursor, data, n);
        sink->cursor += static_cast<int32_t>(n);
    }
    void Text(const char* s) { Bytes(s, std::strlen(s)); }
    void U8(uint32_t v) {
        const auto b = static_cast<uint8_t>(v);
        Bytes(&b, 1);
    }
    void U16(uint32_t v) {
        U8(v >> 8);
        U8(v);
    }
    void U32(uint32_t v) {
        U16(v >> 16);
        U16(v);
    }
    // Copies the bit pattern through memcpy, since reading a float through an integer pointer is
    // undefined. 1.0f goes out as 3F 80 00 00.
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
};

uint32_t Mode(uint32_t colorSpace) {
    if (colorSpace == 0) return 1;
    if (colorSpace >= 2 && colorSpace <= 4) return 2;
    return 3;
}

// Differs from Mode in its grouping: colour space 4 shares mode 2 with 2 and 3, but has format
// code 1 where they have 4.
uint32_t FormatCode(uint32_t colorSpace) {
    if (colorSpace == 0) return 3;
    if (colorSpace == 2 || colorSpace == 3) return 4;
    return 1;
}

// Passes its result through so that a failing caller can clean up and return in one statement. It
// leaves headerSent alone: if the job header has not gone out yet, the next image builds it again.
int32_t Drop(ES_KVNSink* sink, int32_t result) {
    sink->imageOpen = 0;
    sink->cursor = 0;
    ES_Stream_Discard(sink->stream);
    return result;
}

int32_t StartJob(ES_EdgeSink* s, ES_OutputHandles*, int32_t, uint64_t) {
    Sink(s)->imageCount = 0;
    Sink(s)->headerSent = 0;
    return 0;
}

int32_t EndJob(ES_EdgeSink* s, int32_t, uint64_t, uint64_t) {
    ES_KVNSink* sink = Sink(s);
    // "EB" only behind the job header: a job whose images all failed wrote nothing.
    if (sink->headerSent != 0) {
        static constexpr uint8_t kEnd[2] = {0x45, 0x42};
        (void)sink->stream->ops.WriteDirect(sink->stream, kEnd, 2);
    }
    sink->cursor = 0;
    sink->imageCount = 0;
    sink->headerSent = 0;
    return 0;
}

// The chosen format points into the sink's own spec, so the pointer stays valid for as long as the
// sink does. BeginImage refuses to work until it is set.
int32_t StartPage(ES_EdgeSink* s, int32_t monoFlag, const DCM_PageParams*) {
    ES_KVNSink* sink = Sink(s);
    sink->pageMode = monoFlag;
    sink->chosen = monoFlag != 0 ? &sink->spec.monoSet.format : &sink->spec.colourSet.format;
    return sink->encoder->ops.StartPage(sink->encoder, monoFlag, sink->spec.controller);
}

// Clearing the chosen format blocks further images until the next StartPage. An image still open
// is dropped before the encoder is told that the page has ended.
int32_t EndPage(ES_EdgeSink* s, void* pageEnd) {
    ES_KVNSink* sink = Sink(s);
    sink->pageMode = kNoPage;
    sink->chosen = nullptr;
    if (sink->imageOpen != 0) (void)Drop(sink, 0);
    return sink->encoder->ops.EndPage(sink->encoder, pageEnd);
}

void PutJobHeader(ES_KVNSink* sink) {
    Put p{sink};
    p.Text(kJobHead);
    p.Text(Reso(sink->resolutionX));
    p.Text(kJobBody);
    p.Text(kJobAuthor);
    p.Text(kJobTail);
    p.U8(0x45);
    p.U8(0x41);
    p.U8(0x91);
}

// Relies on the width, height and image format that BeginImage has just stored.
void PutPrologue(ES_KVNSink* sink) {
    Put p{sink};
    p.U8(0x45);
    p.U8(0x63);
    p.U8(Mode(sink->imageFormat.colorSpace));
    p.U8(0);
    p.U8(ES_PaperCode(sink->resolutionX, sink->resolutionY, sink->width, sink->height));
    p.U8(0x41);
    p.U8(0x61);
    const auto rx = static_cast<float>(sink->resolutionX);
    const auto ry = static_cast<float>(sink->resolutionY);
    // These six floats map pixels to points of 1/72 inch and turn the y axis over. At 600 dpi the
    // scale is 0.12, and a height of 6600 lines gives an offset of 792, so row 0 lands at 792 and
    // later rows count down towards 0.
    p.F32(72.0f / rx);
    p.F32(0.0f);
    p.F32(0.0f);
    p.F32(-72.0f / ry);
    p.F32(0.0f);
    p.F32(static_cast<float>(sink->height) * 72.0f / ry);
    static constexpr uint8_t kTail[] = {0x41, 0x52, 0x41, 0x4C, 0x02, 0x00, 0x00, 0x00, 0xCC, 0x41, 0x4A, 0x01};
    p.Bytes(kTail, sizeof kTail);
}

// Called from EndImage rather than BeginImage because the coded byte count closes this header. It
// lands behind the prologue already in the buffer.
void PutImageHeader(ES_KVNSink* sink, uint32_t coded) {
    Put p{sink};
    p.U8(0x43);
    p.U8(0x71);
    const float matrix[8] = {0, 0, 1.0f, 0, 0, 1.0f, 0, 0};
    for (float f : matrix) p.F32(f);
    p.U16(static_cast<uint32_t>(sink->width) & 0xFFFF);
    p.U16(static_cast<uint32_t>(sink->height) & 0xFFFF);
    p.U8(0x01);
    p.U8(0x02);
    p.U8(FormatCode(sink->imageFormat.colorSpace));
    p.U8(0x01);
    p.U8(0x08);
    p.U8(sink->spec.encoderType == ES_ENCODER_ALLA ? 8 : 1);
    p.U32(coded);
}

// Checks and the channel map come before the stream is opened, so those refusals have nothing to
// discard. From the opening on, a failure goes through Drop.
int32_t BeginImage(ES_EdgeSink* s, uint8_t* buffer, int32_t size, int32_t width, int32_t height,
                   const ES_ImageFormat* format, int64_t*, ES_OutputHandles* outputHandles, void*) {
    ES_KVNSink* sink = Sink(s);
    // An image that was begun but never ended is thrown away, so its bytes cannot mix with the new
    // one.
    if (sink->imageOpen != 0) (void)Drop(sink, 0);
    if (sink->chosen == nullptr) {
        Fatal(sink->memory, 516);
        return -1;
    }
    // A null format keeps the input format of the previous image.
    if (format != nullptr) sink->inputFormat = *format;
    sink->width = width;
    sink->height = height;
    sink->lines = 0;
    sink->cursor = 0;
    sink->imageFormat = *sink->chosen;
    if (ES_ImageFormat_ChannelMap(&sink->inputFormat, &sink->imageFormat, sink->map) != 0) return -1;
    const uint64_t handle = outputHandles != nullptr ? static_cast<uint64_t>(outputHandles->output) : ~uint64_t{0};
    const int32_t opened = sink->stream->ops.Open(sink->stream, buffer, size, 1, handle);
    if (opened != 0) return Drop(sink, opened);
    const int32_t begun = sink->encoder->ops.BeginImage(sink->encoder, width, height, &sink->imageFormat);
    if (begun != 0) return Drop(sink, begun);
    // The job header goes with the first image that reaches the output.
    // The job header goes with every image until one has taken it out: a
    // failed first image must not leave the next one without it.
    sink->headerInBuffer = sink->headerSent == 0 ? 1 : 0;
    // The job header has to enter the buffer before the prologue, as the buffer is written in one
    // piece from its start.
    if (sink->headerInBuffer != 0) PutJobHeader(sink);
    ++sink->imageCount;
    PutPrologue(sink);
    // Set last, so that after a failed begin PutLine turns lines away and EndImage reports an
    // error.
    sink->imageOpen = 1;
    return 0;
}

int32_t EndImage(ES_EdgeSink* s) {
    ES_KVNSink* sink = Sink(s);
    // The prologue and image header both state the height, so an image with too few or too many
    // lines is dropped before a byte of it goes out.
    if (sink->imageOpen == 0 || sink->lines != sink->height) return Drop(sink, -1);
    // A negative value is an error; zero or more is the size of the coded data, which goes into
    // the image header.
    const int32_t coded = sink->encoder->ops.EndImage(sink->encoder);
    if (coded < 0) return Drop(sink, -1);
    PutImageHeader(sink, static_cast<uint32_t>(coded));
    // WriteDirect passes the spool, which puts the header in front of coded data that was produced
    // earlier.
    if (sink->stream->ops.WriteDirect(sink->stream, sink->header, sink->cursor) != sink->cursor) {
        return Drop(sink, -1);
    }
    // Set at once, before the trailer is tried: the job header is out from here on, and even if
    // the trailer fails the next image must not repeat it.
    if (sink->headerInBuffer != 0) sink->headerSent = 1;
    static constexpr uint8_t kTrailer[4] = {0x46, 0x42, 0x45, 0x44};
    // The trailer takes the normal Write, not WriteDirect, so it queues behind the coded data; the
    // flush then sends both.
    if (sink->stream->ops.Write(sink->stream, kTrailer, 4) != 4 || sink->stream->ops.Flush(sink->stream) != 0) {
        return Drop(sink, -1);
    }
    sink->cursor = 0;
    sink->imageOpen = 0;
    const int32_t closed = sink->stream->ops.Close(sink->stream);
    if (closed != 0) ES_Stream_Discard(sink->stream);
    return closed;
}

ES_EdgeLine* GetLine(ES_EdgeSink* s) { return Sink(s)->encoder->ops.GetLine(Sink(s)->encoder); }

// Result 1 means that the sink turned the line away and gave it back to the pool itself. Once the
// line is passed to the encoder this code no longer touches it, even on result 2. The caller must
// not use it again in either case.
int32_t PutLine(ES_EdgeSink* s, ES_EdgeLine* line) {
    ES_KVNSink* sink = Sink(s);
    if (sink->imageOpen == 0) {
        ES_LinePool_PutEdgeLine(sink->pool, line);
        return 1;
    }
    if (sink->imageFormat.bytesPerPixel != 3 &&
        ES_EdgeLine_Repack(line, static_cast<int32_t>(sink->inputFormat.bytesPerPixel),
                           static_cast<int32_t>(sink->imageFormat.bytesPerPixel), sink->map, 0) != 0) {
        ES_LinePool_PutEdgeLine(sink->pool, line);
        return 1;
    }
    if (sink->encoder->ops.PutEdgeLine(sink->encoder, line) < 0) return 2;
    // Counts only lines the encoder accepted, which is the number EndImage compares with the
    // height.
    ++sink->lines;
    return 0;
}

// The encoder goes first because it was created to write into the stream. The pool is not
// released, since the sink holds no reference to it.
int32_t Destroy(ES_EdgeSink* s) {
    ES_KVNSink* sink = Sink(s);
    if (sink->encoder->ops.Destroy(sink->encoder) != 0) return 1;
    if (sink->stream->ops.Destroy(sink->stream) != 0) return 2;
    DCM_WorkMemory_Free(sink->memory, sink);
    return 0;
}

// Logs the particular reason and then the common number 235, and returns false so that each check
// in CheckSpec fits on one line.
bool Refuse(DCM_WorkMemory* memory, int32_t line) {
    Fatal(memory, line);
    Fatal(memory, 235);
    return false;
}

bool CheckSpec(const ES_SinkSpec* spec, int32_t resolutionX, DCM_WorkMemory* memory) {
    if (spec->encoderType != ES_ENCODER_NULL && spec->encoderType != ES_ENCODER_ALLA) return Refuse(memory, 366);
    if (spec->monoSet.bits != 8 || spec->colourSet.bits != 8) return Refuse(memory, 371);
    if (spec->monoSet.tagWord != 0 || spec->colourSet.tagWord != 0) return Refuse(memory, 376);
    const uint32_t colour = spec->colourSet.format.colorSpace;
    // One suitable set is enough here: colour 0 with mono 0 passes, colour 0 with mono 3 does not.
    // Colour 1 with mono 0 also passes, but is refused later when the colour set is normalised.
    if (!(colour >= 2 && colour <= 4) && spec->monoSet.format.colorSpace != 0) return Refuse(memory, 384);
    if (Reso(resolutionX) == nullptr) {
        // The job header has no resolution line for it; a printer would
        // read the job at a resolution the pages do not have.
        ES_LogMessage(memory, "KVN: no job header for %d dpi\n", resolutionX);
        return false;
    }
    return true;
}

}  // namespace

// Only the colour space of the input counts; the other fields are overwritten. The braces give
// colour space, bytes per pixel, packing and order.
bool ES_EdgeSinkKVN_Normalise(ES_ImageFormat* f) {
    switch (f->colorSpace) {
        case 0:
            *f = {0, 1, 0, 0};
            return true;
        case 2:
        case 3:
            *f = {f->colorSpace, 3, 0, 1};
            return true;
        case 4:
            *f = {4, 4, 0, 2};
            return true;
        default:
            return false;
    }
}

ES_EdgeSink* ES_EdgeSinkKVN_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t, ES_WriteFunc writer,
                                   int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory) {
    if (spec == nullptr || pool == nullptr || memory == nullptr) return nullptr;
    if (!CheckSpec(spec, resolutionX, memory)) return nullptr;
    // Normalising a copy leaves the caller's specification as it was.
    ES_SinkSpec normal = *spec;
    if (!ES_EdgeSinkKVN_Normalise(&normal.monoSet.format)) {
        Fatal(memory, 427);
        return nullptr;
    }
    if (!ES_EdgeSinkKVN_Normalise(&normal.colourSet.format)) {
        Fatal(memory, 454);
        return nullptr;
    }
    auto* sink = static_cast<ES_KVNSink*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_KVNSink)));
    if (sink == nullptr) return nullptr;
    // Zeroing leaves no format chosen and no image open, so a sink without a started page refuses
    // images.
    std::memset(static_cast<void*>(sink), 0, sizeof *sink);
    sink->spec = normal;
    // The first factor is widened so that the whole product is computed in 64 bits. A product that
    // is not positive or exceeds INT32_MAX is passed to the stream as 0.
    const int64_t size = int64_t{ES_CodecLineFactor(spec->encoderType)} * ES_SpecCodecLines(spec) *
                         pool->lineLength * pool->bytesPerPixel;
    sink->stream = ES_Stream_Create(ES_STREAM_SPOOL, size > 0 && size <= INT32_MAX ? static_cast<int32_t>(size) : 0,
                                    pool->bytesPerPixel, writer, memory);
    if (sink->stream == nullptr) {
        Fatal(memory, 252);
        DCM_WorkMemory_Free(memory, sink);
        return nullptr;
    }
    const ES_PageSet& m = sink->spec.monoSet;
    const ES_PageSet& c = sink->spec.colourSet;
    // The formats are taken from the sink's spec and not from the local copy, which is gone when
    // this function returns.
    sink->encoder = ES_Codec_Create(spec->encoderType, spec->encoderParam, ES_FORM_EDGE, m.bits, m.tagWord, &m.format,
                                    c.bits, c.tagWord, &c.format, pool, sink->stream, nullptr, memory);
    if (sink->encoder == nullptr) {
        Fatal(memory, 273);
        // Undoes the steps in reverse: the stream is reached through the record, so the record
        // must be freed after it.
        sink->stream->ops.Destroy(sink->stream);
        DCM_WorkMemory_Free(memory, sink);
        return nullptr;
    }
    sink->memory = memory;
    sink->pool = pool;
    sink->resolutionX = resolutionX;
    sink->resolutionY = resolutionY;
    sink->pageMode = kNoPage;
    ES_EdgeSink* s = reinterpret_cast<ES_EdgeSink*>(sink);
    ES_EdgeSinkKVN_SetOps(s);
    return s;
}

// Also sets the operations of the encoder and the stream, so both must exist and the spec must be
// filled in before the call.
int32_t ES_EdgeSinkKVN_SetOps(ES_EdgeSink* s) {
    ES_KVNSink* sink = Sink(s);
    sink->ops.StartJob = StartJob;
    sink->ops.EndJob = EndJob;
    sink->ops.StartPage = StartPage;
    sink->ops.EndPage = EndPage;
    sink->ops.BeginImage = BeginImage;
    sink->ops.EndImage = EndImage;
    sink->ops.GetLine = GetLine;
    sink->ops.PutLine = PutLine;
    sink->ops.Destroy = Destroy;
    ES_Codec_SetOps(sink->encoder, &sink->spec);
    (void)ES_Stream_SetOps(sink->stream, ES_STREAM_SPOOL);
    return 1;
}
