// The halftone filter (filter type 4096): 8-bit edge lines become packed
// 1-bit raster lines by comparing every pixel with a threshold screen that
// tiles the page, each cell row starting further right by the screen's row
// shift. One plane on a mono page (1 byte per pixel), four planes on a
// colour page (byte i of each 4-byte pixel gives plane i). The screen comes
// from the resource library (type 102, id 3000 + screen number) at every
// StartPage and is read in place. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"
#include "render/edgesink/ES_StageReq.h"

struct ES_LinePool;

// Head of a screen block; W x H threshold bytes follow, row-major.
struct ES_HalftoneScreen {
    uint16_t width;        // cell width W, pixels, >= 1
    uint16_t height;       // cell height H, rows, >= 1
    uint16_t rowShift;     // S: cell row r starts at column (r * S) mod W
    uint8_t reserved[6];   // not read
};
static_assert(sizeof(ES_HalftoneScreen) == 12);
static_assert(offsetof(ES_HalftoneScreen, rowShift) == 4);

// The threshold bytes of a screen block.
inline const uint8_t* ES_HalftoneScreen_Thresholds(const ES_HalftoneScreen* screen) {
    return reinterpret_cast<const uint8_t*>(screen) + sizeof(ES_HalftoneScreen);
}

// Run-fill state of one plane of one line.
struct ES_HalftoneBits {
    uint8_t* out;                     // next byte to write
    int32_t remaining;                // pixels of the current run still to write
    const ES_HalftoneScreen* screen;  // the plane's screen
    int32_t column;                   // current cell column, 0..W-1
    int32_t rowOffset;                // cell row x W
    uint8_t acc;                      // bits filled from bit 7 down
    int32_t bits;                     // bits in acc, 0..7
};

// Writes the bits of state->remaining pixels of one value; cellBytes is
// W / 8 when W is a multiple of 8, else 0. Output identical to thresholding
// every pixel; whole cells are copied as one thresholded period.
using SIF_ES_HalftoneFill = void (*)(ES_HalftoneBits* state, uint8_t value, int32_t cellBytes);
void SIF_ES_FilterHalftone_FillRun(ES_HalftoneBits* state, uint8_t value, int32_t cellBytes);
// The same for screens 32 wide, one 32-bit word per period.
void SIF_ES_FilterHalftone_FillRun32(ES_HalftoneBits* state, uint8_t value, int32_t cellBytes);

struct ES_HalftoneFilter {
    ES_EncoderOps ops;                       // SIF_ES_FilterHalftone_SetOps
    ES_Encoder* next;                        // the stage behind
    const ES_StageReq* req;                  // filter 4096's record
    int32_t screenNumber;                    // the filter parameter
    DCM_WorkMemory* memory;                  // owner of this record
    ES_LinePool* pool;                       // reference held
    int32_t form;                            // input form, 1 (edge lines)
    ES_ImageFormat monoFormat;               // mono set's format
    ES_ImageFormat colourFormat;             // colour set's format
    int32_t pageMode;                        // mono flag of the open page, -999 none
    const ES_ImageFormat* chosen;            // the open page's format, null none
    DCM_Controller* controller;              // from StartPage
    const ES_HalftoneScreen* screens[4];     // per plane (one block)
    int32_t lineCounter;                     // lines since BeginImage
    SIF_ES_HalftoneFill fillers[4];          // per plane, by screen width
    int32_t width;                           // pixels of the current image
};

// The filter in front of `next`, holding one pool reference of its own.
// Null (reported, line 134) for an input form other than edge lines, for
// null arguments or exhausted memory.
ES_Encoder* SIF_ES_FilterHalftone_Create(int32_t screenNumber, int32_t form, uint32_t monoBits,
                                         const ES_ImageFormat* monoFormat, uint32_t colourBits,
                                         const ES_ImageFormat* colourFormat, ES_Encoder* next, ES_LinePool* pool,
                                         DCM_WorkMemory* memory);
// Operations: StartPage fetches the screen (none, or a block with a zero
// cell side: -1, nothing forwarded) and forwards; BeginImage -1 without an
// open page, a screen or room for the width, else forwards the page set's
// format; PutEdgeLine thresholds the line into a pool raster line and hands
// it on (no raster line: -1, the edge line given back); PutRasterLine -1;
// Destroy destroys the stages behind and releases the pool. 0 or the next
// stage's result.
void SIF_ES_FilterHalftone_SetOps(ES_Encoder* filter);

// The screen of the filter's number from the controller's library, or null
// (null controller, no block).
const ES_HalftoneScreen* SIF_ES_FilterHalftone_GetScreen(DCM_Controller* controller, int32_t screenNumber);
