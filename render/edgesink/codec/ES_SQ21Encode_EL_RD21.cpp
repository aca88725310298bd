/*
 * Codes edge lines by way of a ring of pixel rows. EncodeLine expands a pool copy of the line to
 * pixels and pushes it into the ring, which hands rows back to EmitRow to be coded into the
 * stream. The two share the codec's row sizes and failure flag, and Open must have succeeded
 * before a line is coded.
 */
#include "render/edgesink/codec/ES_SQ21Encode_EL_RD21.h"

#include "render/edgesink/ES_LineConvert.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/edgesink/ES_Stream.h"
#include "render/edgesink/codec/ES_SQ21Encode_EL_SQ21.h"
#include "render/edgesink/codec/ES_SQ21Encoder.h"
#include "render/imager/DCM_WorkMemory.h"

int32_t ES_SQ21Encode_EL_RD21_Open(ES_SQ21CodecState* codec, int32_t width, int32_t height, int32_t bandRows,
                                   int32_t pixelFormat, int32_t blockMode) {
    // Frees an earlier ring first, so opening again does not leak it.
    ES_SQ21Encode_EL_RD21_Close(codec);
    const int32_t bpp = ES_SQ21Round21_BytesPerPixel(pixelFormat);
    if (bpp == 0 || width < 1 || height < 0) return -1;
    // The band row sizes follow at most 8 rows of a band.
    const int32_t B = bandRows < 1 ? 1 : bandRows > ES_SQ21_RD21_MAX_BAND ? ES_SQ21_RD21_MAX_BAND : bandRows;
    const size_t lineBytes = static_cast<size_t>(width) * bpp;
    // Header and rows share one block, so one free releases both. With width 100, 4 bytes per
    // pixel and B = 8, the rows take 10 * 400 = 4000 bytes.
    const size_t bytes = sizeof(ES_SQ21BandRing) + (B + 2) * lineBytes;
    auto* ring = static_cast<ES_SQ21BandRing*>(DCM_WorkMemory_Alloc(codec->memory, static_cast<int32_t>(bytes)));
    if (ring == nullptr) return -1;
    *ring = ES_SQ21BandRing{};
    ring->width = width;
    ring->height = height;
    ring->bandRows = B;
    ring->pixelFormat = pixelFormat;
    ring->blockMode = blockMode;
    ring->lineBytes = static_cast<int32_t>(lineBytes);
    ring->buffer = reinterpret_cast<uint8_t*>(ring + 1);
    // The codec comes back as EmitRow's value, so it must stay at this address while the ring is
    // in use.
    ES_SQ21Round21_SetRowCallback(ring, ES_SQ21Encode_EL_RD21_EmitRow, codec);
    codec->bandRing = ring;
    return 0;
}

int32_t ES_SQ21Encode_EL_RD21_Close(ES_SQ21CodecState* codec) {
    if (codec->bandRing != nullptr) DCM_WorkMemory_Free(codec->memory, codec->bandRing);
    codec->bandRing = nullptr;
    return 0;
}

void ES_SQ21Encode_EL_RD21_EmitRow(uint8_t* row, void* value) {
    auto* c = static_cast<ES_SQ21CodecState*>(value);
    ES_SQ21RowState* rs = &c->rowState;
    ES_StreamBuffer* b = ES_Stream_Buffer(c->stream);
    const int32_t free = b != nullptr ? c->stream->ops.Fill(c->stream, c->room) : 0;
    if (free < c->room) {
        // Nothing coded: the row is missing and the pass cannot fit.
        c->lineFailed = 1;
        return;
    }
    // Set anew for each row, since Fill can change the write position and the free space.
    ES_SQ21RowState_SetOutput(rs, b->cur, b->cur + free);
    const int32_t before = rs->bits.bytes;
    c->rowCoder(rs, row);
    const int32_t bytes = rs->bits.bytes - before;
    b->cur += bytes;
    (void)ES_SQ21Encoder_CountLine(c, bytes);  // page total, largest line, page-over flag
    // Read after rowCoder has run; with 8 band rows, counters 1 and 9 both land in slot 0.
    c->bandRowSizes[(rs->rowCounter - 1) % c->bandRing->bandRows] = c->lineSize;
}

int32_t ES_SQ21Encode_EL_RD21_EncodeLine(ES_SQ21CodecState* codec, ES_EdgeLine* line) {
    ES_SQ21BandRing* ring = codec->bandRing;
    if (ring == nullptr || line == nullptr) return -1;
    ES_EdgeLine* copy = ES_LinePool_GetEdgeLine(codec->pool);
    if (copy == nullptr) return -1;
    // The ring works on the copy's pixels, so the caller's line is not expanded.
    ES_EdgeLine_Copy(line, copy, codec->rowState.workBytes);
    codec->currentLine = copy;
    if (ES_SQ21Encode_EL_SQ21_ExpandRuns(codec, copy) != 0) {
        ES_LogMessage(codec->memory, ES_FATAL, "ES_SQ21Encode_EL_RD21", 174);
        return -1;
    }
    codec->lineSize = 0;
    // Slots that this push does not fill must count as 0, not as sizes from an earlier line.
    for (int32_t i = 0; i < ring->bandRows; ++i) codec->bandRowSizes[i] = 0;
    ES_SQ21Round21_PushRow(ring, copy->pixels);
    // One push may emit several rows, so the largest counts: sizes 120, 300 and 90 give lineSize
    // 300, and a lineTarget of 250 sets lineFailed.
    for (int32_t i = 0; i < ring->bandRows; ++i) {
        const int32_t size = codec->bandRowSizes[i];
        if (size > codec->lineSize) codec->lineSize = size;
        if (size > codec->lineTarget) codec->lineFailed = 1;
    }
    return codec->lineFailed;
}
