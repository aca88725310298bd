/*
 * Codes each line independently and writes it at once, so no coded bytes wait between calls.
 * BeginImage checks the format against the page's set and allocates the one buffer that
 * CodeAndWrite reuses for every line. PutRasterLine and PutEdgeLine both go through CodeAndWrite,
 * which sends the block head and then the coded bytes, and both give their line back to the pool.
 * EndImage frees the buffer and ends the streams, after which lines are refused until the next
 * BeginImage.
 */
#include "render/edgesink/codec/SIF_ES_TessanEncoder.h"

#include "render/edgesink/ES_LineConvert.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/edgesink/codec/ES_Tessan.h"
#include "render/edgesink/formatter/SIF_ES_TagRecords.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

constexpr const char* kUnit = ".\\src\\SIF_ES_TessanEncoder";
constexpr int32_t kSlack = 6;

ES_TessanEncoder* Enc(ES_Encoder* e) { return reinterpret_cast<ES_TessanEncoder*>(e); }

void FreeBuffer(ES_TessanEncoder* t) {
    if (t->lineBuffer != nullptr) DCM_WorkMemory_Free(t->memory, t->lineBuffer);
    t->lineBuffer = nullptr;
}

int32_t BeginImage(ES_Encoder* e, int32_t width, int32_t height, const ES_ImageFormat* format) {
    ES_TessanEncoder* t = Enc(e);
    if (t->chosen == nullptr || format == nullptr || width < 0) return -1;
    int32_t line = 0;
    // The tests run in order and the first mismatch alone is reported, followed by the common
    // report 252.
    if (format->colorSpace != t->chosen->colorSpace) {
        line = 177;
    } else if (format->bytesPerPixel != t->chosen->bytesPerPixel) {
        line = 183;
    } else if (format->packing != t->chosen->packing || format->order != t->chosen->order) {
        line = 190;
    }
    if (line != 0) {
        ES_LogMessage(t->memory, ES_FATAL, kUnit, line);
        ES_LogMessage(t->memory, ES_FATAL, kUnit, 252);
        return -1;
    }
    t->format = *format;
    t->width = width;
    t->height = height;
    int64_t bytes = int64_t{width} * format->bytesPerPixel;
    if (t->bits == 1) bytes = (bytes + 7) / 8;
    // Leaves room for the slack, so that lineBytes + kSlack still fits 32 bits here and in
    // CodeAndWrite.
    if (bytes > INT32_MAX - kSlack) return -1;
    t->lineBytes = static_cast<int32_t>(bytes);
    FreeBuffer(t);  // an image that never ended
    t->lineBuffer = static_cast<uint8_t*>(DCM_WorkMemory_Alloc(t->memory, static_cast<int32_t>(bytes + kSlack)));
    if (t->lineBuffer == nullptr) return 1;
    t->total = 0;
    t->lines = 0;
    return 0;
}

int32_t EndImage(ES_Encoder* e) {
    ES_TessanEncoder* t = Enc(e);
    FreeBuffer(t);
    // A failure here returns before the second stream's End is tried.
    if (t->stream->ops.End(t->stream) != 0) return -2;
    if (t->second != nullptr && t->second->ops.End(t->second) != 0) return -3;
    return t->total;
}

// `bytes` of a line coded and framed as a block; the coded length or -1.
int32_t CodeAndWrite(ES_TessanEncoder* t, const uint8_t* data, int32_t bytes) {
    // The buffer is sized for lineBytes of input, so a longer piece is refused before the coder
    // runs.
    if (t->lineBuffer == nullptr || bytes > t->lineBytes) return -1;
    const int32_t n = ES_Tessan_EncodeLine(data, t->lineBuffer, bytes, t->lineBytes + kSlack);
    // A length of 0 from the coder counts as failure, so no empty block is written.
    if (n == 0) return -1;
    uint8_t head[SIF_TAG_BLOCK_HEAD_MAX];
    // The false asks for a little-endian length: a block of 300 bytes carries 2C 01.
    const int32_t h = SIF_TagBlockHead(static_cast<uint32_t>(n), false, head);
    if (t->stream->ops.Write(t->stream, head, h) != h) return -1;
    if (t->stream->ops.Write(t->stream, t->lineBuffer, n) != n) return -1;
    // Reached after both writes succeeded, so total leaves out a block that fell short, as well as
    // the bytes of the head.
    t->total += n;
    return n;
}

// A planar line (the four screened planes of a colour page) is four
// blocks, planes 0 to 3, each one bit per pixel; coding plane 0 alone
// would drop three colours without a word.
int32_t PutRasterLine(ES_Encoder* e, ES_RasterLine* line) {
    ES_TessanEncoder* t = Enc(e);
    ++t->lines;
    int32_t n = 0;
    if (line->mode == ES_RASTER_PLANAR) {
        // A plane holds one bit per pixel whatever the set's pixel size, so lineBytes does not
        // apply: 1001 pixels take 126 bytes. The 64-bit sum keeps the added 7 from overflowing.
        const int32_t planeBytes = static_cast<int32_t>((int64_t{t->width} + 7) / 8);
        // Stops at the first plane that fails. Blocks of the planes before it are already in the
        // stream and in total.
        for (int32_t i = 0; i < 4 && n >= 0; ++i) {
            const int32_t coded = line->planes[i] != nullptr ? CodeAndWrite(t, line->planes[i], planeBytes) : -1;
            // Coded lengths of 40, 38, 41 and 39 add up to 158; one failed or null plane makes the
            // whole result -1.
            n = coded < 0 ? -1 : n + coded;
        }
    } else {
        n = CodeAndWrite(t, line->planes[0], t->lineBytes);
    }
    // Reached on failure as well, so a line that could not be coded still returns to the pool.
    ES_LinePool_PutRasterLine(t->pool, line);
    return n;
}

// Written raw, these bytes would stand unframed among the blocks and no
// reader could find the next record; coded, they are one more block.
int32_t PutEdgeLine(ES_Encoder* e, ES_EdgeLine* line) {
    ES_TessanEncoder* t = Enc(e);
    ++t->lines;
    int32_t n = -1;
    // A one-bit set has no form for the 8-bit pixels of an edge line.
    if (t->bits != 1 && ES_EdgeLine_ToRaster(line, static_cast<int32_t>(t->format.bytesPerPixel)) == 0) {
        n = CodeAndWrite(t, line->pixels, t->lineBytes);
    }
    ES_LinePool_PutEdgeLine(t->pool, line);
    return n;
}

int32_t Destroy(ES_Encoder* e) {
    ES_TessanEncoder* t = Enc(e);
    FreeBuffer(t);
    // The pool is read from the record and has to be released before the record is freed.
    ES_LinePool_Release(t->pool);
    DCM_WorkMemory_Free(t->memory, t);
    return 0;
}

}  // namespace

int32_t SIF_ES_TessanEncoder_WriteBlockHeader(ES_TessanEncoder* t, uint32_t n) {
    uint8_t head[SIF_TAG_BLOCK_HEAD_MAX];
    // SIF_TagBlockHead fills head while the arguments are evaluated, which is complete before
    // Write starts to read it. total is left alone.
    return t->stream->ops.Write(t->stream, head, SIF_TagBlockHead(n, false, head));
}

ES_Encoder* SIF_ES_TessanEncoder_Create(uint32_t parameter, int32_t form, uint32_t monoBits, uint32_t monoTagWord,
                                        const ES_ImageFormat* monoFormat, uint32_t colourBits, uint32_t colourTagWord,
                                        const ES_ImageFormat* colourFormat, ES_LinePool* pool, ES_Stream* stream,
                                        ES_Stream* second, DCM_WorkMemory* memory) {
    if (monoFormat == nullptr || colourFormat == nullptr || pool == nullptr || stream == nullptr) return nullptr;
    auto* t = static_cast<ES_TessanEncoder*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_TessanEncoder)));
    if (t == nullptr) return nullptr;
    *t = ES_TessanEncoder{};
    SIF_ES_PlaneEncoder_Init(t, ES_ENCODER_TESSAN, parameter, form, monoBits, monoTagWord, monoFormat, colourBits,
                             colourTagWord, colourFormat, pool, stream, second, memory);
    ES_Encoder* e = reinterpret_cast<ES_Encoder*>(t);
    SIF_ES_TessanEncoder_SetOps(e);
    return e;
}

void SIF_ES_TessanEncoder_SetOps(ES_Encoder* e) {
    e->ops.StartPage = SIF_ES_PlaneEncoder_StartPage;
    e->ops.EndPage = SIF_ES_PlaneEncoder_EndPage;
    e->ops.BeginImage = BeginImage;
    e->ops.EndImage = EndImage;
    e->ops.GetLine = ES_NoOp;
    e->ops.PassLine = ES_NoOp;
    e->ops.PutEdgeLine = PutEdgeLine;
    e->ops.PutRasterLine = PutRasterLine;
    e->ops.Destroy = Destroy;
}
