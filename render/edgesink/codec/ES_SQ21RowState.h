// The SQ21 row state: the pixel and error rows, the five move-to-front
// references, the pending run, the symbol-table choice and the bit output
// that every SQ21 kind codes into. One per SQ21 codec; not thread-safe.
//
// Buffers hold two row slots of (width + 140) work pixels; a row's pixel 0
// lies 128 pixels into its slot, so references and diffusion read the fill
// byte (errors: 0) outside the image without tests.
#pragma once

#include <cstdint>

#include "render/edgesink/codec/ES_ALLABitWriter.h"

struct DCM_WorkMemory;

// ES_SQ21PixelType: the work-pixel layouts.
constexpr int32_t ES_SQ21_PIXEL_GRAY = 0;     // 1 byte
constexpr int32_t ES_SQ21_PIXEL_CMYK = 3;     // 4 colour bytes
constexpr int32_t ES_SQ21_PIXEL_RGB = 4;      // RGB bytes 0-2 from source 0-2, byte 3 = 0
constexpr int32_t ES_SQ21_PIXEL_XRGB = 5;     // RGB bytes 0-2 from source 1-3, byte 3 = 0
constexpr int32_t ES_SQ21_PIXEL_RGBTAG = 31;  // RGB bytes 0-2, tag byte 3
constexpr int32_t ES_SQ21_PIXEL_TAGRGB = 55;  // tag byte 0, RGB bytes 1-3

constexpr int32_t ES_SQ21_MARGIN_LEFT = 128;   // fill pixels before pixel 0 of a slot
constexpr int32_t ES_SQ21_MARGIN_RIGHT = 12;   // fill pixels after the last pixel
// Fill pixels after the second slot of the pixel buffer: the gray steps'
// block loads at a row's end reach 65 pixels past it (between the slots the
// margins cover them).
constexpr int32_t ES_SQ21_PIXEL_SLACK = 64;
constexpr int32_t ES_SQ21_REFS = 5;
constexpr int32_t ES_SQ21_TOLERANCES = 64;     // pending runs of 64 or more use tolerance 0
constexpr int32_t ES_SQ21_MAX_REF_MODE = 32;   // reference-E modes the kinds' margins cover

// Entry `index` of the tolerance table for tolerance parameter P0 (the low
// byte is stored).
using ES_SQ21ToleranceFunc = int32_t (*)(int32_t p0, int32_t index, void* user);

struct ES_SQ21Reference {
    int32_t identity;  // 0 left, 1 above, 2 above-left, 3 above-right, 4 mode-dependent
    int32_t offset;    // pixels from the current pixel, this row
};

struct ES_SQ21RowState {
    int32_t width;                  // pixels per row
    int32_t tolerance;              // P0 of the level
    int32_t pixelType;              // ES_SQ21_PIXEL_*
    int32_t sourceSkip;             // 0, -1 (type 4) or +1 (type 5)
    int32_t sourceBytes;            // bytes per source pixel
    int32_t workBytes;              // 1 or 4
    uint8_t fill;                   // 0x00 gray, 0xFF otherwise
    uint8_t errorsDirty;            // bit by slot parity: its error row may hold errors
    uint8_t pad[2];                 // 0
    int32_t refEMode;               // 1: above + 2; m of 2-32: m to the left
    uint8_t* pixelBuffer;           // 2 slots of (width + 140) work pixels and the slack; null for SQ21-ALLA
    uint8_t* errorBuffer;           // 2 slots, signed error bytes
    int32_t slotPixels;             // width + 140
    ES_ALLABitSink bits;            // output position, byte count, partial byte
    uint8_t* row;                   // pixel 0 of the current row
    uint8_t* above;                 // pixel 0 of the row above
    uint8_t* errorRow;              // error cell of pixel 0, current row
    uint8_t* errorAbove;            // error cell of pixel 0, row above
    ES_SQ21Reference refs[ES_SQ21_REFS];     // by identity
    ES_SQ21Reference* order[ES_SQ21_REFS];   // move-to-front order
    int32_t diffusion[4];           // left, above, above-right, above-three-right (pixels)
    int32_t rowCounter;             // rows coded since Open
    int32_t runLength;              // I: pending run, 0 none, below 17057 between steps
    int32_t runIndex;               // J: code index of the pending run
    int32_t runFollows;             // K: 1 after a run shorter than 17057
    int32_t table;                  // T: symbol table 0 or 1
    int32_t firstRowRefs;           // references tried in row 0 (4 keeps identity 4 out)
    ES_SQ21ToleranceFunc toleranceFunc;  // fills the table
    void* toleranceUser;            // for toleranceFunc
    uint8_t toleranceTable[ES_SQ21_TOLERANCES];  // by pending run length
    DCM_WorkMemory* memory;         // owner of the buffers
};

// Clears the state and sets the geometry of `pixelType` for rows of `width`
// pixels (1-32767). 0; -1 for another type or width (the state is cleared).
int32_t ES_SQ21RowState_Setup(ES_SQ21RowState* rs, int32_t width, int32_t pixelType);

// The reference-E mode a level's P1 gives: P1 itself in 1..32, else 1 (the
// other values name the pixel itself, pixels not yet coded or pixels left
// of every kind's margin).
int32_t ES_SQ21_RefEMode(int32_t p1);

// Starts a coding attempt: stores P0 and the reference-E mode (through
// ES_SQ21_RefEMode), takes and initialises both buffers when withBuffers is
// set, resets the output (no window: the line encoders lend one), the
// references, the counters and T. The tolerance table is left to the caller.
// 0; -1 when a buffer cannot be taken (nothing stays taken).
int32_t ES_SQ21RowState_Open(ES_SQ21RowState* rs, DCM_WorkMemory* memory, int32_t p0, int32_t p1,
                             int32_t withBuffers);
// Returns the buffers to the work memory. Safe to repeat.
void ES_SQ21RowState_Close(ES_SQ21RowState* rs);

// Lends the output window [cur, end) to the bit writer.
inline void ES_SQ21RowState_SetOutput(ES_SQ21RowState* rs, uint8_t* cur, uint8_t* end) {
    rs->bits.cur = cur;
    rs->bits.end = end;
    rs->bits.more = nullptr;
}

// Row set-up: picks the slots by the row counter's parity, sets the
// reference and diffusion offsets and clears the current error row (unless
// it is known to be clear); the row is then taken to be written.
void ES_SQ21RowState_BeginRow(ES_SQ21RowState* rs);
// For a coder whose current row wrote no error: that error row stays clear,
// so the row two on skips clearing it.
inline void ES_SQ21RowState_ErrorsUnwritten(ES_SQ21RowState* rs) {
    rs->errorsDirty = static_cast<uint8_t>(rs->errorsDirty & ~(1u << (rs->rowCounter & 1)));
}

// First step of every row coder: BeginRow, then the source row into the
// current pixel row in the work layout.
void ES_SQ21RowCoder_LoadRow(ES_SQ21RowState* rs, const uint8_t* source);

// Last step of every row coder: switches the symbol table when the row's
// balance (runs of index 0 minus literals) leaves -8..8 towards the other
// table.
void ES_SQ21RowCoder_EndRow(ES_SQ21RowState* rs, int32_t balance);

// Writes the pending run (if any) and the end-of-plane code; the output then
// stands on a byte boundary.
void ES_SQ21RowState_EndPlane(ES_SQ21RowState* rs);

// The largest row code of `width` pixels of `pixelType`, in bytes, the
// partial byte left before the row and the pending run written in it
// included.
int32_t ES_SQ21_RowCodeBound(int32_t pixelType, int32_t width);

// Near-match error of one byte (value before minus after), kept as a signed
// byte: differences beyond -128..127 saturate instead of wrapping.
inline uint8_t ES_SQ21_ErrorByte(int32_t before, int32_t after) {
    int32_t e = before - after;
    if (e > 127) e = 127;
    if (e < -128) e = -128;
    return static_cast<uint8_t>(e);
}
