/*
 * Codes page images and writes each one as a framed record stream only once its data is complete.
 * Lines run from PutLine through the encoder chain into a temp-file stream, while EndImage sends
 * the headers directly to the output and then closes the stream so that the held data follows
 * them. StartPage must come before BeginImage because it selects the page set, and the open-image
 * flag decides whether lines are accepted. The Form functions only fill buffers, the Write
 * functions send them, and a failure in beginning or ending an image discards the held data.
 */
#include "render/edgesink/formatter/SIF_ES_EdgeSinkHarrow.h"

#include <cstring>

#include "render/edgesink/ES_Factories.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/edgesink/ES_StageReq.h"
#include "render/edgesink/ES_Stream.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

constexpr const char* kUnit = ".\\src\\SIF_ES_EdgeSinkHarrow";

// The operations table is the first member, so the generic pointer and this record share one
// address.
SIF_ES_EdgeSinkHarrow* Sink(ES_EdgeSink* s) { return reinterpret_cast<SIF_ES_EdgeSinkHarrow*>(s); }

void Fatal(DCM_WorkMemory* memory, int32_t line) { ES_LogMessage(memory, ES_FATAL, kUnit, line); }

// Little-endian record builder over a caller's buffer of known size.
struct Bytes {
    uint8_t* out;
    int32_t n = 0;
    // Keeps the low byte and advances without a bounds check, so each caller's array must fit its
    // whole record.
    void U8(uint32_t v) { out[n++] = static_cast<uint8_t>(v); }
    // Low byte first: 0x1234 is written as 34 12. U32 builds on this, low half first.
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
    void Attr8(uint8_t id, uint32_t v) {
        U8(id);
        U8(SIF_KORA_U8);
        U8(v);
    }
    void Attr16(uint8_t id, uint32_t v) {
        U8(id);
        U8(SIF_KORA_U16);
        U16(v);
    }
    void Attr32(uint8_t id, uint32_t v) {
        U8(id);
        U8(SIF_KORA_U32);
        U32(v);
    }
    void Pair16(uint8_t id, uint8_t type, uint32_t a, uint32_t b) {
        U8(id);
        U8(type);
        U16(a);
        U16(b);
    }
    void Pair32(uint8_t id, uint32_t a, uint32_t b) {
        U8(id);
        U8(SIF_KORA_PAIR32);
        U32(a);
        U32(b);
    }
};

int32_t StreamBytes(const ES_SinkSpec* spec, const ES_LinePool* pool) {
    // The first factor is widened to 64 bits so the product cannot wrap before the range check
    // below. A size above INT32_MAX also ends as 0.
    const int64_t size = int64_t{ES_SpecCodecLines(spec)} * ES_CodecLineFactor(spec->encoderType) *
                         pool->lineLength * pool->bytesPerPixel;
    // Not positive (delta-row's factor is -1): no own buffer, the stream
    // works from the render buffer of BeginImage.
    return size > 0 && size <= INT32_MAX ? static_cast<int32_t>(size) : 0;
}

// For these codecs EndImage puts a 24-byte header before the data and adds it to the announced
// length, so both places must use this one test.
bool HasBlockHeader(uint32_t encoderType) {
    return encoderType == ES_ENCODER_ALLA || encoderType == ES_ENCODER_SQ21;
}

// Value of page attribute 0x9C: 1 for data with a block header, 2 for delta-row, 0 for the other
// encoders.
uint32_t Coding(uint32_t encoderType) {
    if (HasBlockHeader(encoderType)) return 1;
    return encoderType == ES_ENCODER_DELTAROW ? 2 : 0;
}

// A failed image leaves nothing behind: its files are removed undelivered.
void DropImage(SIF_ES_EdgeSinkHarrow* sink) {
    // With the flag cleared, later lines go back to the pool and EndImage answers -1, so nothing
    // more is coded into the discarded stream.
    sink->imageOpen = 0;
    ES_Stream_Discard(sink->stream);
}

int32_t FailImage(SIF_ES_EdgeSinkHarrow* sink, int32_t result) {
    DropImage(sink);
    return result;
}

// Returns the number of bytes taken, which EndImage compares with the record length to detect a
// short write.
int32_t WriteAll(SIF_ES_EdgeSinkHarrow* sink, const uint8_t* data, int32_t n) {
    return sink->stream->ops.WriteDirect(sink->stream, data, n);
}

}  // namespace

// Works in two passes: collect the known filters, then write them back in fixed order. Types {8,
// 7, 9} become {9, 7, 8} with forms {1, 2, 2}, and the encoder gets form 4.
int32_t SIF_ES_EdgeSinkHarrow_RebuildFilters(ES_SinkSpec* spec, int32_t forms[ES_SINKSPEC_FILTERS],
                                             int32_t* encoderForm) {
    bool present[3] = {false, false, false};  // 9, 7, 8
    int32_t param[3] = {0, 0, 0};
    static constexpr uint32_t kOrder[3] = {ES_FILTER_TRAPPING, ES_FILTER_KORA7, ES_FILTER_SCREEN};
    // The whole list is read before any entry is overwritten, since the second pass writes into
    // the same arrays. A repeated type overwrites its parameter, so the last one counts.
    for (int32_t i = 0; i < ES_SINKSPEC_FILTERS; ++i) {
        for (int32_t k = 0; k < 3; ++k) {
            if (spec->filterType[i] != kOrder[k]) continue;
            present[k] = true;
            param[k] = spec->filterParam[i];
        }
    }
    // Checked before the first write to *spec, which is why a refusal leaves the list as it was.
    const bool screened = spec->monoSet.bits == 1 || spec->colourSet.bits == 1;
    if (screened != present[2]) return -1;

    int32_t n = 0;
    int32_t form = ES_FORM_EDGE;
    for (int32_t k = 0; k < 3; ++k) {
        if (!present[k]) continue;
        spec->filterType[n] = kOrder[k];
        spec->filterParam[n] = param[k];
        // Stored before the form is updated: a filter takes the form in force so far, and what it
        // produces applies to the next stage.
        forms[n] = form;
        if (kOrder[k] == ES_FILTER_TRAPPING) form = ES_FORM_RASTER;
        if (kOrder[k] == ES_FILTER_SCREEN) form = ES_FORM_PLANAR;
        ++n;
    }
    // Clears the rest so that entries from the old, longer list do not survive behind the new one.
    for (int32_t i = n; i < ES_SINKSPEC_FILTERS; ++i) {
        spec->filterType[i] = ES_FILTER_END;
        spec->filterParam[i] = 0;
        forms[i] = 0;
    }
    *encoderForm = form;
    return 0;
}

ES_EdgeSink* SIF_ES_EdgeSinkHarrow_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t, ES_WriteFunc writer,
                                          int32_t, int32_t, DCM_WorkMemory* memory) {
    if (spec == nullptr || pool == nullptr || memory == nullptr) return nullptr;
    auto* sink = static_cast<SIF_ES_EdgeSinkHarrow*>(DCM_WorkMemory_Alloc(memory, sizeof(SIF_ES_EdgeSinkHarrow)));
    if (sink == nullptr) return nullptr;
    *sink = SIF_ES_EdgeSinkHarrow{};
    // The stream has to exist first because the chain is built to write into it.
    sink->stream = ES_Stream_Create(ES_STREAM_TEMPFILE, StreamBytes(spec, pool), pool->bytesPerPixel, writer, memory);
    if (sink->stream == nullptr) {
        // The chain does not exist yet and the stream was not made, so the record is all there is
        // to release.
        DCM_WorkMemory_Free(memory, sink);
        return nullptr;
    }
    auto fail = [&](int32_t line) -> ES_EdgeSink* {
        if (line != 0) Fatal(memory, line);
        sink->stream->ops.Destroy(sink->stream);
        DCM_WorkMemory_Free(memory, sink);
        return nullptr;
    };

    // Only contone (8) and screened (1) mono pages have a KORA form.
    if (spec->monoSet.bits != 8 && spec->monoSet.bits != 1) return fail(168);
    // The rebuild works on a copy, so the caller's specification and the pool reference are
    // untouched if the screen rule fails.
    ES_SinkSpec rebuilt = *spec;
    int32_t forms[ES_SINKSPEC_FILTERS] = {};
    int32_t encoderForm = ES_FORM_EDGE;
    if (SIF_ES_EdgeSinkHarrow_RebuildFilters(&rebuilt, forms, &encoderForm) != 0) {
        Fatal(memory, 176);
        ES_LogMessage(memory, "Illegal screen filter!!\n");
        return fail(0);
    }
    // The caller's list is updated before the chain is built from it, and the same list is later
    // copied into the record.
    std::memcpy(spec->filterType, rebuilt.filterType, sizeof spec->filterType);
    std::memcpy(spec->filterParam, rebuilt.filterParam, sizeof spec->filterParam);
    sink->chain = ES_Chain_Create(spec->filterType, spec->filterParam, forms, spec->encoderType, spec->encoderParam,
                                  encoderForm, spec->monoSet.bits, spec->monoSet.tagWord, &spec->monoSet.format,
                                  spec->colourSet.bits, spec->colourSet.tagWord, &spec->colourSet.format, pool,
                                  sink->stream, nullptr, memory);
    if (sink->chain == nullptr) return fail(0);

    sink->memory = memory;
    sink->pool = pool;
    // Copied after the filter list was rewritten, so SetOps hands the chain the same order it was
    // built with.
    sink->spec = *spec;
    sink->pageMode = SIF_KORA_NO_SET;
    sink->currentBits = SIF_KORA_NO_SET;
    // No page is open yet; BeginImage refuses to start while this is null.
    sink->currentFormat = nullptr;
    sink->planeCount = 1;
    ES_EdgeSink* s = reinterpret_cast<ES_EdgeSink*>(sink);
    // Has to be last, as it reads the chain, the stream and the specification stored above.
    SIF_ES_EdgeSinkHarrow_SetOps(s);
    return s;
}

int32_t SIF_ES_EdgeSinkHarrow_SetOps(ES_EdgeSink* s) {
    SIF_ES_EdgeSinkHarrow* sink = Sink(s);
    sink->ops.StartJob = SIF_ES_EdgeSinkHarrow_StartJob;
    sink->ops.EndJob = SIF_ES_EdgeSinkHarrow_EndJob;
    sink->ops.StartPage = SIF_ES_EdgeSinkHarrow_StartPage;
    sink->ops.EndPage = SIF_ES_EdgeSinkHarrow_EndPage;
    sink->ops.BeginImage = SIF_ES_EdgeSinkHarrow_BeginImage;
    sink->ops.EndImage = SIF_ES_EdgeSinkHarrow_EndImage;
    sink->ops.GetLine = SIF_ES_EdgeSink_ForwardGetLine;
    sink->ops.PutLine = SIF_ES_EdgeSinkHarrow_PutLine;
    sink->ops.Destroy = SIF_ES_EdgeSinkHarrow_Destroy;
    // The stages below get their tables again too, so one call on the formatter refreshes the
    // whole path.
    ES_Chain_SetOps(sink->chain, &sink->spec);
    (void)ES_Stream_SetOps(sink->stream, ES_STREAM_TEMPFILE);
    return 1;
}

ES_EdgeLine* SIF_ES_EdgeSink_ForwardGetLine(ES_EdgeSink* s) {
    // Reads only the shared head, so it serves each formatter whose first members match; the
    // offset assertions beside the structs guard that layout.
    ES_Encoder* chain = reinterpret_cast<SIF_ES_EdgeSinkHead*>(s)->chain;
    return chain->ops.GetLine(chain);
}

// ---- records ----------------------------------------------------------------

int32_t SIF_ES_EdgeSinkHarrow_FormJobHeader(const SIF_ES_EdgeSinkHarrow* sink, uint8_t out[SIF_KORA_JOB_HEADER]) {
    // 1 operator byte, one 3-byte attribute and two 4-byte attributes make the 12 bytes EndImage
    // checks for.
    Bytes b{out};
    b.U8(SIF_KORA_JOB);
    b.Attr8(0x81, sink->jobAttribute);
    b.Attr16(0x82, 1);
    b.Attr16(0x83, 1);
    return b.n;
}

// The fields add up to exactly 79 bytes: 2 operator bytes, thirteen 3-byte attributes, two 6-byte
// pairs, one 6-byte attribute and two 10-byte pairs. Adding or dropping a field means changing
// SIF_KORA_PAGE_HEADER, which sizes the buffer and is compared with the bytes written.
int32_t SIF_ES_EdgeSinkHarrow_FormPageHeader(const SIF_ES_EdgeSinkHarrow* sink,
                                             uint8_t out[SIF_KORA_PAGE_HEADER]) {
    const DCM_PageParams& p = sink->page;
    const bool custom = p.paperCode == 255;
    const auto w = static_cast<uint32_t>(p.customWidth);
    const auto h = static_cast<uint32_t>(p.customHeight);
    uint32_t rotation = p.rotate & 0xFF;
    // For custom paper wider than high the rotation is flipped between 0 and 1: 300 x 200 with
    // rotate 0 gives 1, and with any other rotate gives 0.
    if (custom && w > h) rotation = p.rotate == 0 ? 1 : 0;  // landscape custom paper feeds turned
    // pageMode holds the mono flag given to StartPage, so any non-zero value selects the mono
    // codes below.
    const bool mono = sink->pageMode != 0;
    const auto width = static_cast<uint32_t>(sink->width);
    const auto height = static_cast<uint32_t>(sink->height);

    Bytes b{out};
    b.U8(SIF_KORA_PAGE);
    b.Attr8(0x91, rotation);
    b.Attr8(0x92, p.extraPageCode);
    b.Attr8(0x93, p.pageSetting);
    b.Attr8(0x94, p.paperCode);
    // The short side goes first whatever the orientation, so 300 x 200 is written as 200, 300.
    // Paper with a standard code gets 0, 0.
    b.Pair16(0x95, SIF_KORA_PAIR16, custom ? (w < h ? w : h) : 0, custom ? (w < h ? h : w) : 0);
    b.Attr8(0x96, p.customUnit);
    b.Pair16(0x97, SIF_KORA_PAIR16B, 0, 0);
    b.Attr8(0x98, p.duplexSide);
    // The number of images begun, not delivered: after a failed second image the next page carries
    // 3.
    b.Attr32(0x99, sink->imageCount);
    b.Pair32(0x9A, width, height);
    b.Attr8(0x9B, p.pageFlag);
    b.Attr8(0x9C, Coding(sink->spec.encoderType));
    b.Attr8(0x9D, mono ? 0x11 : 0x16);
    b.Attr8(0x9E, 0);
    b.Attr8(0x9F, sink->planeCount);
    b.Attr8(0xA0, mono ? 8 : 32);
    b.Attr8(0xA1, p.reserved32);
    b.Pair32(0xA2, width, height);
    b.U8(SIF_KORA_HEADER_END);
    return b.n;
}

// Six fixed bytes come first, then the length in its smallest allowed type, for 8, 9 or 11 bytes
// in all. A length of 300 is written as A2 2C 01.
int32_t SIF_ES_EdgeSinkHarrow_FormRaster(uint8_t plane, uint32_t length, uint8_t out[SIF_KORA_RASTER_MAX]) {
    Bytes b{out};
    b.U8(SIF_KORA_RASTER);
    b.Attr8(0xA3, plane);
    b.U8(0xA4);
    b.U8(SIF_KORA_BLOCK);
    if (length <= 255) {
        b.U8(SIF_KORA_U8);
        b.U8(length);
    } else if (length <= 32766) {
        b.U8(SIF_KORA_U16);
        b.U16(length);
    } else {
        b.U8(SIF_KORA_U32);
        b.U32(length);
    }
    return b.n;
}

int32_t SIF_ES_EdgeSinkHarrow_FormCodecHeader(const SIF_ES_EdgeSinkHarrow* sink, int32_t plane,
                                              uint8_t out[SIF_KORA_BLOCK_HEADER]) {
    // A plane outside 0 to 3 gets code 0 instead of reading past the table, and only the low six
    // bits of a code are kept.
    const uint32_t code = plane >= 0 && plane < 4 ? sink->page.planeCodes[plane] & 0x3Fu : 0;
    Bytes b{out};
    // The first word is the header's own size, and the six words together make up those 24 bytes.
    b.U32(SIF_KORA_BLOCK_HEADER);
    b.U32(0x100u | code);
    b.U32(0x43210);
    b.U32(17057);
    b.U32(0xFF0000);
    b.U32(0);
    return b.n;
}

int32_t SIF_ES_EdgeSinkHarrow_WriteJobHeader(SIF_ES_EdgeSinkHarrow* sink) {
    uint8_t out[SIF_KORA_JOB_HEADER];
    return WriteAll(sink, out, SIF_ES_EdgeSinkHarrow_FormJobHeader(sink, out));
}

int32_t SIF_ES_EdgeSinkHarrow_WritePageHeader(SIF_ES_EdgeSinkHarrow* sink) {
    uint8_t out[SIF_KORA_PAGE_HEADER];
    return WriteAll(sink, out, SIF_ES_EdgeSinkHarrow_FormPageHeader(sink, out));
}

int32_t SIF_ES_EdgeSinkHarrow_WriteRaster(SIF_ES_EdgeSinkHarrow* sink, int32_t plane, uint32_t length) {
    uint8_t out[SIF_KORA_RASTER_MAX];
    // The length varies with the value, so the former's result is passed on as the size instead of
    // the buffer's.
    return WriteAll(sink, out, SIF_ES_EdgeSinkHarrow_FormRaster(static_cast<uint8_t>(plane), length, out));
}

int32_t SIF_ES_EdgeSinkHarrow_WriteCodecHeader(SIF_ES_EdgeSinkHarrow* sink, int32_t plane) {
    uint8_t out[SIF_KORA_BLOCK_HEADER];
    return WriteAll(sink, out, SIF_ES_EdgeSinkHarrow_FormCodecHeader(sink, plane, out));
}

// ---- operations ---------------------------------------------------------------

int32_t SIF_ES_EdgeSinkHarrow_StartJob(ES_EdgeSink* s, ES_OutputHandles*, int32_t, uint64_t) {
    SIF_ES_EdgeSinkHarrow* sink = Sink(s);
    sink->imageCount = 0;
    sink->jobAttribute = 0;
    // Makes the first page delivered in the new job send the job header again.
    sink->jobHeaderSent = 0;
    return 0;
}

int32_t SIF_ES_EdgeSinkHarrow_EndJob(ES_EdgeSink* s, int32_t, uint64_t, uint64_t) {
    SIF_ES_EdgeSinkHarrow* sink = Sink(s);
    // A 'B' with no 'A' in front would be a stream the printer cannot read.
    if (sink->jobHeaderSent != 0) {
        static constexpr uint8_t kEnd = SIF_KORA_END_JOB;
        (void)WriteAll(sink, &kEnd, 1);
    }
    // A second EndJob without a new page then writes nothing.
    sink->jobHeaderSent = 0;
    return 0;
}

int32_t SIF_ES_EdgeSinkHarrow_StartPage(ES_EdgeSink* s, int32_t monoFlag, const DCM_PageParams* params) {
    SIF_ES_EdgeSinkHarrow* sink = Sink(s);
    const ES_PageSet* set = monoFlag != 0 ? &sink->spec.monoSet : &sink->spec.colourSet;
    sink->pageMode = monoFlag;
    // Points into the record's own specification, so it stays valid until the next StartPage or
    // EndPage changes it.
    sink->currentFormat = &set->format;
    sink->currentBits = static_cast<int32_t>(set->bits);
    if (params != nullptr) {
        std::memcpy(&sink->page, params, sizeof sink->page);
    } else {
        // Zeros keep the parameters of the previous page out of this page's header.
        sink->page = DCM_PageParams{};
    }
    return sink->chain->ops.StartPage(sink->chain, monoFlag, sink->spec.controller);
}

int32_t SIF_ES_EdgeSinkHarrow_EndPage(ES_EdgeSink* s, void* pageEnd) {
    SIF_ES_EdgeSinkHarrow* sink = Sink(s);
    // From here BeginImage fails until the next StartPage selects a set.
    sink->currentFormat = nullptr;
    sink->currentBits = SIF_KORA_NO_SET;
    // An image still open here never reached its EndImage, so its data is discarded before the
    // chain ends the page.
    if (sink->imageOpen != 0) DropImage(sink);
    return sink->chain->ops.EndPage(sink->chain, pageEnd);
}

int32_t SIF_ES_EdgeSinkHarrow_BeginImage(ES_EdgeSink* s, uint8_t* buffer, int32_t size, int32_t width,
                                         int32_t height, const ES_ImageFormat* format, int64_t*,
                                         ES_OutputHandles* outputHandles, void*) {
    SIF_ES_EdgeSinkHarrow* sink = Sink(s);
    // An image left unfinished is dropped first, so its data cannot mix with that of the new one.
    // This happens even if the call then fails for want of a page.
    if (sink->imageOpen != 0) DropImage(sink);
    if (sink->currentFormat == nullptr) {
        Fatal(sink->memory, 333);
        return -1;
    }
    // Without a format the one from the previous image stays in force.
    if (format != nullptr) sink->imageFormat = *format;
    // Counted before anything can fail and not taken back, which leaves a gap in the page numbers
    // after a failed start.
    ++sink->imageCount;
    sink->width = width;
    sink->height = height;
    sink->linesReceived = 0;
    sink->setFormat = *sink->currentFormat;
    sink->planeCount = 1;
    // All bits set stands for no output handle.
    const uint64_t handle = outputHandles != nullptr ? static_cast<uint64_t>(outputHandles->output) : ~uint64_t{0};
    // Opened ahead of the chain, whose stages write their output here.
    const int32_t opened = sink->stream->ops.Open(sink->stream, buffer, size, 1, handle);
    if (opened != 0) return FailImage(sink, opened);
    const int32_t begun = sink->chain->ops.BeginImage(sink->chain, width, height, &sink->imageFormat);
    if (begun != 0) return FailImage(sink, begun);
    // Set only when both the stream and the chain have started, so PutLine never feeds a
    // half-begun image.
    sink->imageOpen = 1;
    return 0;
}

int32_t SIF_ES_EdgeSinkHarrow_EndImage(ES_EdgeSink* s) {
    SIF_ES_EdgeSinkHarrow* sink = Sink(s);
    if (sink->imageOpen == 0) return -1;
    if (sink->linesReceived != sink->height) {
        // The stages still let go of what they took for the image.
        (void)sink->chain->ops.EndImage(sink->chain);
        return FailImage(sink, -1);
    }
    // Must precede the flush and the length query, because the codec may still hand over its last
    // data here.
    const int32_t coded = sink->chain->ops.EndImage(sink->chain);
    if (coded < 0) return FailImage(sink, coded);
    ES_Stream* stream = sink->stream;
    if (stream->ops.Flush(stream) != 0) return FailImage(sink, 1);
    // Read after the flush, so the length announced in the raster record covers all the coded
    // data.
    const auto held = static_cast<uint32_t>(stream->ops.Query(stream, ES_QUERY_TOTAL));
    const bool blockHeader = HasBlockHeader(sink->spec.encoderType);

    // The page's headers go out only now that its data is complete, so a
    // failed image leaves no page header without its raster record behind.
    bool whole = true;
    // The mark is set once 'A' is out whole, even if a later record of this page fails, so the
    // next page does not send a second one.
    if (sink->jobHeaderSent == 0) {
        whole = SIF_ES_EdgeSinkHarrow_WriteJobHeader(sink) == SIF_KORA_JOB_HEADER;
        if (whole) sink->jobHeaderSent = 1;
    }
    whole = whole && SIF_ES_EdgeSinkHarrow_WritePageHeader(sink) == SIF_KORA_PAGE_HEADER;
    if (whole) {
        // The block header belongs to the announced block: 1,000 bytes held are announced as
        // 1,024.
        const uint32_t length = blockHeader ? held + SIF_KORA_BLOCK_HEADER : held;
        uint8_t record[SIF_KORA_RASTER_MAX];
        const int32_t n = SIF_ES_EdgeSinkHarrow_FormRaster(0, length, record);
        whole = WriteAll(sink, record, n) == n;
    }
    // Follows the raster record directly, being the first 24 bytes of the length just announced.
    if (whole && blockHeader) whole = SIF_ES_EdgeSinkHarrow_WriteCodecHeader(sink, 0) == SIF_KORA_BLOCK_HEADER;
    if (!whole) return FailImage(sink, 1);

    sink->imageOpen = 0;
    // The held data goes out here, behind the headers already written.
    const int32_t closed = stream->ops.Close(stream);
    if (closed != 0) return FailImage(sink, closed);
    // Written after the close, since these bytes would otherwise land ahead of the image data.
    static constexpr uint8_t kEnd[2] = {SIF_KORA_END_RASTER, SIF_KORA_END_PAGE};
    (void)WriteAll(sink, kEnd, 2);
    return 0;
}

int32_t SIF_ES_EdgeSinkHarrow_PutLine(ES_EdgeSink* s, ES_EdgeLine* line) {
    SIF_ES_EdgeSinkHarrow* sink = Sink(s);
    if (sink->imageOpen == 0) {
        // No image to code into; the line is ours now and goes back.
        ES_LinePool_PutEdgeLine(sink->pool, line);
        return 2;
    }
    // A refused line is not counted and the image stays open. EndImage then finds fewer lines than
    // the height and drops the image.
    if (sink->chain->ops.PutEdgeLine(sink->chain, line) < 0) return 2;
    ++sink->linesReceived;
    return 0;
}

// The chain goes before the stream it writes into, and the record last because both are reached
// through it. The pool is left alone, as its reference passed to the chain.
int32_t SIF_ES_EdgeSinkHarrow_Destroy(ES_EdgeSink* s) {
    SIF_ES_EdgeSinkHarrow* sink = Sink(s);
    if (sink->chain->ops.Destroy(sink->chain) != 0) return 1;
    if (sink->stream->ops.Destroy(sink->stream) != 0) return 2;
    DCM_WorkMemory_Free(sink->memory, sink);
    return 0;
}
