/*
 * Keeps the state that the SQ21 row coders carry from row to row: two alternating slots for pixels
 * and errors, reference offsets, the pending run and the symbol table. Setup fixes the geometry
 * and must come first, Open takes the buffers and resets the coding state, and EndPlane flushes
 * the pending run before Close. For each row, LoadRow calls BeginRow and fills the current slot,
 * and EndRow settles the table for later codes. Nothing here advances rowCounter, so the caller
 * must, or the slots do not alternate.
 */
#include "render/edgesink/codec/ES_SQ21RowState.h"

#include <cstring>

#include "render/edgesink/codec/ES_SQ21CodeWords.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

struct Geometry {
    int32_t type;
    int32_t sourceSkip;
    int32_t sourceBytes;
    int32_t workBytes;
    uint8_t fill;
    int32_t bitsPerPixel;  // longest literal: 2-bit escape + 11 bits per coded byte
};
constexpr Geometry kGeometry[] = {
    {ES_SQ21_PIXEL_GRAY, 0, 1, 1, 0x00, 13},   {ES_SQ21_PIXEL_CMYK, 0, 4, 4, 0xFF, 46},
    {ES_SQ21_PIXEL_RGB, -1, 4, 4, 0xFF, 35},   {ES_SQ21_PIXEL_XRGB, 1, 4, 4, 0xFF, 35},
    {ES_SQ21_PIXEL_RGBTAG, 0, 4, 4, 0xFF, 46}, {ES_SQ21_PIXEL_TAGRGB, 0, 4, 4, 0xFF, 46},
};

const Geometry* GeometryOf(int32_t type) {
    for (const Geometry& g : kGeometry) {
        if (g.type == type) return &g;
    }
    return nullptr;
}

}  // namespace

int32_t ES_SQ21RowState_Setup(ES_SQ21RowState* rs, int32_t width, int32_t pixelType) {
    *rs = ES_SQ21RowState{};
    const Geometry* g = GeometryOf(pixelType);
    if (g == nullptr || width < 1 || width > 32767) return -1;
    rs->width = width;
    rs->pixelType = pixelType;
    rs->sourceSkip = g->sourceSkip;
    rs->sourceBytes = g->sourceBytes;
    rs->workBytes = g->workBytes;
    rs->fill = g->fill;
    rs->slotPixels = width + ES_SQ21_MARGIN_LEFT + ES_SQ21_MARGIN_RIGHT;
    rs->refEMode = 1;
    rs->firstRowRefs = ES_SQ21_REFS;
    return 0;
}

int32_t ES_SQ21_RefEMode(int32_t p1) { return p1 >= 1 && p1 <= ES_SQ21_MAX_REF_MODE ? p1 : 1; }

int32_t ES_SQ21RowState_Open(ES_SQ21RowState* rs, DCM_WorkMemory* memory, int32_t p0, int32_t p1,
                             int32_t withBuffers) {
    // Close frees through the old rs->memory, so it must run before the new memory is stored.
    ES_SQ21RowState_Close(rs);
    rs->memory = memory;
    rs->tolerance = p0;
    rs->refEMode = ES_SQ21_RefEMode(p1);
    if (withBuffers) {
        const int32_t bytes = 2 * rs->slotPixels * rs->workBytes;
        const int32_t pixelBytes = bytes + ES_SQ21_PIXEL_SLACK * rs->workBytes;
        rs->pixelBuffer = static_cast<uint8_t*>(DCM_WorkMemory_Alloc(memory, pixelBytes));
        rs->errorBuffer = static_cast<uint8_t*>(DCM_WorkMemory_Alloc(memory, bytes));
        if (rs->pixelBuffer == nullptr || rs->errorBuffer == nullptr) {
            ES_SQ21RowState_Close(rs);
            return -1;
        }
        // Row 0 has no predecessor: its above slot still holds this fill, and its error slot the
        // zeros set below.
        std::memset(rs->pixelBuffer, rs->fill, static_cast<size_t>(pixelBytes));
        std::memset(rs->errorBuffer, 0, static_cast<size_t>(bytes));
        rs->errorsDirty = 0;
    }
    rs->bits = ES_ALLABitSink{};
    for (int32_t i = 0; i < ES_SQ21_REFS; ++i) {
        rs->refs[i] = {i, 0};
        // The order points into this rs, so a copied state would still point at the original's
        // references.
        rs->order[i] = &rs->refs[i];
    }
    rs->rowCounter = 0;
    rs->runLength = 0;
    rs->runIndex = 0;
    rs->runFollows = 0;
    rs->table = 0;
    rs->firstRowRefs = ES_SQ21_REFS;
    return 0;
}

void ES_SQ21RowState_Close(ES_SQ21RowState* rs) {
    if (rs->memory != nullptr) {
        DCM_WorkMemory_Free(rs->memory, rs->pixelBuffer);
        DCM_WorkMemory_Free(rs->memory, rs->errorBuffer);
    }
    rs->pixelBuffer = nullptr;
    rs->errorBuffer = nullptr;
    rs->row = rs->above = rs->errorRow = rs->errorAbove = nullptr;
}

void ES_SQ21RowState_BeginRow(ES_SQ21RowState* rs) {
    const int32_t B = rs->workBytes;
    const int32_t slot = rs->rowCounter & 1;
    const int32_t first = (slot * rs->slotPixels + ES_SQ21_MARGIN_LEFT) * B;
    const int32_t other = ((slot ^ 1) * rs->slotPixels + ES_SQ21_MARGIN_LEFT) * B;
    // The slots trade places each row, so the row above lies ahead in memory on even rows and
    // behind on odd ones. For width 100 a slot is 240 pixels: row 0 starts at pixel 128 with D =
    // 240, row 1 at 368 with D = -240.
    const int32_t D = slot == 0 ? rs->slotPixels : -rs->slotPixels;
    if (rs->pixelBuffer != nullptr) {
        rs->row = rs->pixelBuffer + first;
        rs->above = rs->pixelBuffer + other;
    }
    if (rs->errorBuffer != nullptr) {
        rs->errorRow = rs->errorBuffer + first;
        rs->errorAbove = rs->errorBuffer + other;
        const uint8_t bit = static_cast<uint8_t>(1u << slot);
        if (rs->errorsDirty & bit) std::memset(rs->errorRow, 0, static_cast<size_t>(rs->width) * B);
        rs->errorsDirty |= bit;
    }
    // Only the offsets change, by identity; the move-to-front order carries over from the row
    // before.
    rs->refs[0].offset = -1;
    rs->refs[1].offset = D;
    rs->refs[2].offset = D - 1;
    rs->refs[3].offset = D + 1;
    rs->refs[4].offset = rs->refEMode == 1 ? D + 2 : -rs->refEMode;
    rs->diffusion[0] = -1;
    rs->diffusion[1] = D;
    rs->diffusion[2] = D + 1;
    rs->diffusion[3] = D + 3;
}

void ES_SQ21RowCoder_LoadRow(ES_SQ21RowState* rs, const uint8_t* source) {
    ES_SQ21RowState_BeginRow(rs);
    uint8_t* out = rs->row;
    const int32_t w = rs->width;
    // Types 4 and 5 also have 4 bytes on both sides, but their nonzero skip sends them to the
    // loop, which drops the unused byte and zeroes byte 3.
    if (rs->sourceSkip == 0 && rs->sourceBytes == rs->workBytes) {
        std::memcpy(out, source, static_cast<size_t>(w) * rs->workBytes);
        return;
    }
    const uint8_t* in = source + (rs->sourceSkip == 1 ? 1 : 0);
    const int32_t step = rs->sourceBytes;
    for (int32_t x = 0; x < w; ++x, in += step, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 0;
    }
}

void ES_SQ21RowCoder_EndRow(ES_SQ21RowState* rs, int32_t balance) {
    // The dead band keeps small swings from costing a switch code each row: -8 changes nothing, -9
    // selects table 1 and 9 selects table 0.
    if (balance >= -8 && balance <= 8) return;
    const int32_t preferred = balance < 0 ? 1 : 0;
    if (preferred == rs->table) return;
    rs->table = preferred;
    ES_SQ21_PutTableSwitch(&rs->bits, preferred);
}

void ES_SQ21RowState_EndPlane(ES_SQ21RowState* rs) {
    if (rs->runLength > 0) {
        // The run is coded with the table in force now, which may differ from the one in force
        // when it began.
        ES_SQ21_PutRun(&rs->bits, rs->table, rs->runIndex, rs->runLength);
        rs->runLength = 0;
        rs->runFollows = 1;
    }
    ES_SQ21_PutEndOfPlane(&rs->bits, rs->table);
}

int32_t ES_SQ21_RowCodeBound(int32_t pixelType, int32_t width) {
    const Geometry* g = GeometryOf(pixelType);
    const int64_t perPixel = g != nullptr ? g->bitsPerPixel : 46;
    const int64_t w = width > 0 ? width : 0;
    // Runs a row may write: the one pending at its start and the 17057-pixel
    // pieces reached in it; then a table switch and the partial byte before.
    const int64_t runs = 2 + w / ES_SQ21_MAX_RUN;
    // Gray at width 100: 1300 + 50 + 6 + 7 = 1363 bits, which gives 171 + 1 = 172 bytes.
    const int64_t bits = perPixel * w + 25 * runs + 6 + 7;
    const int64_t bytes = (bits + 7) / 8 + 1;
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}
