/*
 * Turns raster lines into framed blocks through a coder that hands its bytes back one at a time.
 * BeginImage checks the format against the set the open page chose and starts the coder, whose
 * bytes SIF_ES_JBIGEncoder_PutByte gathers in the record's buffer. PutRasterLine codes a line, and
 * WritePending sends what has gathered as a block. EndImage fills up missing lines and ends the
 * streams. StartPage has to come first, because BeginImage refuses to work without a chosen set.
 */
#include "render/edgesink/codec/SIF_ES_JBIGEncoder.h"

#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/edgesink/formatter/SIF_ES_TagRecords.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

constexpr const char* kUnit = ".\\src\\SIF_ES_JBIGEncoder";
constexpr int32_t kColourPageLine = 200;  // the report of a refused colour page

// The record is passed around as an ES_Encoder, so ops has to stay the first member of the shared
// part.
ES_JBIGEncoder* Enc(ES_Encoder* e) { return reinterpret_cast<ES_JBIGEncoder*>(e); }

void FreeBuffer(ES_JBIGEncoder* j) {
    if (j->buffer != nullptr) DCM_WorkMemory_Free(j->memory, j->buffer);
    j->buffer = nullptr;
}

// The pending bytes as one block; false on a short write.
bool WritePending(ES_JBIGEncoder* j) {
    // With nothing gathered no block is written, so a line for which the coder gives no bytes
    // leaves no empty record.
    if (j->pending == 0) return true;
    uint8_t head[SIF_TAG_BLOCK_HEAD_MAX];
    // The true asks for a big-endian length: a block of 300 bytes carries 01 2C.
    const int32_t h = SIF_TagBlockHead(static_cast<uint32_t>(j->pending), true, head);
    const bool ok = j->stream->ops.Write(j->stream, head, h) == h &&
                    j->stream->ops.Write(j->stream, j->buffer, j->pending) == j->pending;
    // Counted and cleared even after a short write, because PutByte stores at index pending right
    // after this call and has to stay inside the buffer.
    j->total += j->pending;
    j->pending = 0;
    return ok;
}

int32_t BeginImage(ES_Encoder* e, int32_t width, int32_t height, const ES_ImageFormat* format) {
    ES_JBIGEncoder* j = Enc(e);
    if (j->chosen == nullptr || format == nullptr || width < 0 || height < 0) return -1;
    int32_t line = 0;
    if (format->colorSpace != j->chosen->colorSpace) {
        line = 180;
    } else if (format->bytesPerPixel != j->chosen->bytesPerPixel) {
        line = 186;
    } else if (format->packing != j->chosen->packing || format->order != j->chosen->order) {
        line = 193;
    }
    if (line != 0) {
        ES_LogMessage(j->memory, ES_FATAL, kUnit, line);
        ES_LogMessage(j->memory, ES_FATAL, kUnit, 255);
        return -1;
    }
    // The coder holds one plane (P = 1) and a colour page brings four: the
    // page is refused rather than printed with three colours missing.
    if (j->pageMode == 0) {
        ES_LogMessage(j->memory, ES_FATAL, kUnit, kColourPageLine);
        return -1;
    }
    j->format = *format;
    j->width = width;
    j->height = height;
    int64_t bytes = int64_t{width} * format->bytesPerPixel;
    // One-bit sets pack eight pixels to a byte, rounded up: 4961 pixels of one byte each give 621
    // bytes.
    if (j->bits == 1) bytes = (bytes + 7) / 8;
    j->lineBytes = static_cast<int32_t>(bytes > INT32_MAX ? INT32_MAX : bytes);
    // An image that did not reach EndImage still holds its buffer, which would be lost when the
    // pointer is replaced.
    FreeBuffer(j);
    j->buffer = static_cast<uint8_t*>(DCM_WorkMemory_Alloc(j->memory, j->bufferBytes));
    if (j->buffer == nullptr) return 1;
    j->total = 0;
    j->lines = 0;
    // Cleared before the coder starts, since any byte it hands out during Start and Ready already
    // goes through PutByte into this buffer.
    j->pending = 0;
    j->writeFailed = 0;
    ES_JBIGState* s = &j->coder;
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);
    // The stripe is as tall as the image, which makes it a single stripe. The first call that
    // fails ends the chain, and the freed buffer then makes Code refuse lines until the next
    // BeginImage.
    if (ES_JBIG_Init(s, 0, 1, 4, 14432) != 0 || ES_JBIG_SetSize(s, w, h) != 0 || ES_JBIG_SetStripeLines(s, h) != 0 ||
        ES_JBIG_SetOutput(s, SIF_ES_JBIGEncoder_PutByte, j) != 0 || ES_JBIG_Start(s) != 0 || ES_JBIG_Ready(s) != 0) {
        FreeBuffer(j);
        return -1;
    }
    return 0;
}

// One line through the coder; its block's byte count or -1.
int32_t Code(ES_JBIGEncoder* j, const uint8_t* plane) {
    if (j->buffer == nullptr) return -1;
    if (!WritePending(j)) return -1;  // the header, ahead of the first line
    // Taken once the header has left, so its bytes are not credited to the first line: with 20
    // header bytes and 35 coded ones, total goes from 20 to 55 and the result is 35.
    const int32_t before = j->total;
    if (ES_JBIG_EncodeLine(&j->coder, plane) != 0) return -1;
    ++j->lines;
    // writeFailed catches a block that PutByte sent in the middle of the line. It stays set until
    // the next BeginImage, so later lines fail too.
    if (!WritePending(j) || j->writeFailed != 0) return -1;
    // Blocks the sink wrote on its own for a long line count too.
    return j->total - before;
}

int32_t PutRasterLine(ES_Encoder* e, ES_RasterLine* line) {
    ES_JBIGEncoder* j = Enc(e);
    const int32_t n = line->mode == ES_RASTER_PLANAR ? -1 : Code(j, line->planes[0]);
    // The line goes back to the pool whether or not it was coded.
    ES_LinePool_PutRasterLine(j->pool, line);
    return n;
}

// Raw 8-bit bytes among the blocks would leave the stream unreadable.
int32_t PutEdgeLine(ES_Encoder* e, ES_EdgeLine* line) {
    ES_JBIGEncoder* j = Enc(e);
    ++j->lines;
    ES_LinePool_PutEdgeLine(j->pool, line);
    return -1;
}

int32_t EndImage(ES_Encoder* e) {
    ES_JBIGEncoder* j = Enc(e);
    int32_t result = 0;
    if (j->buffer != nullptr && j->coder.error == 0) {
        // Missing lines are coded blank, so the image ends with its stripe.
        uint8_t blank[ES_JBIG_LINE_BYTES] = {};
        // Goes by the coder's own count, not by j->lines, which also rises for edge lines that
        // were not coded: with yd at 100 and 97 lines coded, three blank ones follow.
        while (result == 0 && j->coder.lines < j->coder.yd) {
            if (Code(j, blank) < 0) result = -1;
        }
        if (!WritePending(j)) result = -1;
    }
    if (ES_JBIG_End(&j->coder) != 0) result = -1;
    FreeBuffer(j);
    // After a coding or write error neither stream's End is called.
    if (result != 0) return result;
    if (j->stream->ops.End(j->stream) != 0) return -2;
    if (j->second != nullptr && j->second->ops.End(j->second) != 0) return -3;
    return j->total;
}

int32_t Destroy(ES_Encoder* e) {
    ES_JBIGEncoder* j = Enc(e);
    FreeBuffer(j);
    // The pool and the memory are read from the record, so the record itself is freed last.
    ES_LinePool_Release(j->pool);
    DCM_WorkMemory_Free(j->memory, j);
    return 0;
}

}  // namespace

void SIF_ES_JBIGEncoder_PutByte(ES_JBIGState*, uint8_t byte, void* encoder) {
    auto* j = static_cast<ES_JBIGEncoder*>(encoder);
    // The sink returns nothing, so a short write is noted for Code to find. With 14336 bytes
    // gathered, the next byte first sends them as one block and then lands at index 0.
    if (j->pending == j->bufferBytes && !WritePending(j)) j->writeFailed = 1;
    j->buffer[j->pending++] = byte;
}

ES_Encoder* SIF_ES_JBIGEncoder_Create(uint32_t parameter, int32_t form, uint32_t monoBits, uint32_t monoTagWord,
                                      const ES_ImageFormat* monoFormat, uint32_t colourBits, uint32_t colourTagWord,
                                      const ES_ImageFormat* colourFormat, ES_LinePool* pool, ES_Stream* stream,
                                      ES_Stream* second, DCM_WorkMemory* memory) {
    if (monoFormat == nullptr || colourFormat == nullptr || pool == nullptr || stream == nullptr) return nullptr;
    auto* j = static_cast<ES_JBIGEncoder*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_JBIGEncoder)));
    if (j == nullptr) return nullptr;
    *j = ES_JBIGEncoder{};
    SIF_ES_PlaneEncoder_Init(j, ES_ENCODER_JBIG, parameter, form, monoBits, monoTagWord, monoFormat, colourBits,
                             colourTagWord, colourFormat, pool, stream, second, memory);
    j->bufferBytes = SIF_JBIG_BUFFER_BYTES;
    ES_Encoder* e = reinterpret_cast<ES_Encoder*>(j);
    SIF_ES_JBIGEncoder_SetOps(e);
    return e;
}

void SIF_ES_JBIGEncoder_SetOps(ES_Encoder* e) {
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
