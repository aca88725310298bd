// The scanline renderer of the display list: walks a page's rows top to
// bottom, keeps the objects covering the current row in an active list and
// hands one edge line per row to the edge-sink distributor. Edge rows are
// built as runs only (newest object wins, nothing painted but image spans);
// raster rows are painted oldest first into the line's pixels with the band
// painters and cut into one pixel run per stretch of equal tag. The same
// renderer writes a fallback's background files (pass 1) in BGRx without
// colour conversion. The display list is consumed in place: render it once.
// Results: 0 success, 1 error after "ERR:%s,%d\n". Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/edgesink/ES_EdgeLine.h"
#include "render/edgesink/ES_Interface.h"

struct IMG_MemoryContext;
struct ES_Distributor;
struct CST_ColorObject;
struct PM_DLPage;
struct PM_DLObject;
struct RND_RunList;
struct RND_DLRasterSupport;
struct RND_DLObjectCheck;
struct RND_DLRendererState;
struct DCM_RenderParameter;

// One painter signature for every band painter: value is the colour (low 32
// bits) of a solid painter, or the address of the image or pattern record;
// pixels is the line's pixel buffer indexed by absolute x; tag 0-2, or -1
// for no tag update. 0, or 1 on failure.
using RND_Painter = int32_t (*)(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0,
                                int32_t x1, uint8_t* pixels, int32_t tag);

// Line modes of a render.
constexpr int32_t RND_MODE_PLAIN = 0;
constexpr int32_t RND_MODE_PLAIN_CONVERTED = 1;
constexpr int32_t RND_MODE_TAGGED = 2;
constexpr int32_t RND_MODE_TAGGED_CONVERTED = 3;

// The tag of pixels no object painted.
constexpr int32_t RND_TAG_BLANK = 3;

// Solid run colours converted during one render, by value and class (what a
// conversion depends on): a small table with one slot per hash.
struct RND_KeptConversions {
    static constexpr int32_t kSlots = 64;
    uint64_t in[kSlots];
    uint64_t out[kSlots];
    int32_t cls[kSlots];
    uint64_t filled;  // bit s: slot s holds a conversion
};

struct RND_DLRendererState {
    IMG_MemoryContext* memory;          // heap of every allocation
    RND_RunList* runList;               // run builder of edge rows
    RND_DLRasterSupport* rasterSupport; // images and patterns
    RND_DLObjectCheck* objectCheck;     // extent checker
    ES_Distributor* distributor;        // edge-sink set of the current render
    CST_ColorObject* colour;            // colour object given at creation (may be null)
    ES_EdgeLine* scratchA;              // runs maxWidth, pixels maxWidth x 4 bytes
    ES_EdgeLine* scratchB;
    uint32_t* tagLine;                  // 2 bits per pixel, pixel 0 of word n in bits 31-30
    uint32_t* work0;                    // maxWidth words: old pixels of a ROP span
    uint32_t* work1;                    // source pixels
    uint32_t* work2;                    // pattern pixels
    int32_t maxWidth;                   // creation size
    int32_t maxHeight;
    int32_t width;                      // current page
    int32_t height;
    int32_t byteOffset[4];              // output byte position of internal byte k
    uint32_t noReorder;                 // 1: output byte order equals the internal one
    uint32_t tagLeftMask[16];           // bits of tag pixels 0..k of a word
    uint32_t tagRightMask[16];          // bits of tag pixels k..15
    uint32_t tagFill[4];                // word filled with tag t
    int32_t tagMask;                    // 3
    int32_t bitsPerTag;                 // 2
    int32_t bitsPerWord;                // 32
    int32_t tagsPerWord;                // 16
    int32_t bytesPerWord;               // 4
    int32_t tagCount;                   // 4
    uint32_t pixelMask;                 // mask of the solid copy painter on this row
    uint32_t internalMask;              // 0x00FFFFFF
    uint32_t outputMask;                // set by the format check
    int32_t writingBackground;          // 1 while rendering a fallback background (pass 1)
    int64_t backgroundHandles[2];       // descriptors of the background files, or -1, -1
    ES_OutputHandles outputHandles;     // output handles given to the edge sink
    ES_ImageFormat format;              // output format of this render
    int32_t internalBytes;              // 4
    ES_EdgeRun blankRun;                // flags 3, 0..width-1, FF FF FF 00
    ES_EdgeRun blankRunOut;             // the same, value in the output format
    RND_KeptConversions kept;           // solid run conversions of this render
    int32_t repeatHints;                // image spans may mark runs repeating the line above
    int32_t hasBackgroundPage;          // 1 when the page's fallbackPass is 1
    RND_Painter imagePainter;           // painters of the current row
    RND_Painter patternPainter;
    RND_Painter solidPainter;
    int32_t paintFailures;              // painting failures of this render (rows still delivered)
    int32_t paintReported;              // 1 once this render's first painting failure was reported
    int32_t mode;                       // RND_MODE_* of this render
};

struct RND_DLRenderer {
    uint32_t rendererType;        // 0: display-list renderer
    RND_DLRendererState* state;
};
static_assert(sizeof(RND_DLRenderer) == 16);

// Null when any piece cannot be made (what was made is freed).
RND_DLRenderer* RND_DLRenderer_Create(IMG_MemoryContext* memory, int32_t maxWidth, int32_t maxHeight,
                                      CST_ColorObject* colour);
// 0; 1 for a null handle or a handle without state.
int32_t RND_DLRenderer_Destroy(RND_DLRenderer* renderer);
int32_t RND_DLRenderer_StartJob(RND_DLRenderer* renderer);  // CST_StartJob; 1 when it fails
int32_t RND_DLRenderer_EndJob(RND_DLRenderer* renderer);
// Renders `page` into the distributor: one line per row. renderParameter (its
// four format words) and outputHandles are used in pass 0 only and may be null
// for a fallback pass, which writes BGRx into the page's pass files. The
// colour parameter is not used (the renderer's own colour object converts).
// lent / lentBytes go to ES_Distributor_BeginImage unchanged. 0, or 1 when
// the render failed; a painting failure still delivers every row, ends the
// image and then answers 1.
int32_t RND_DLRenderer_RenderPage(RND_DLRenderer* renderer, ES_Distributor* distributor, void* lentBuffer,
                                  int32_t lentBytes, PM_DLPage* page, const DCM_RenderParameter* renderParameter,
                                  CST_ColorObject* colourParameter, const ES_OutputHandles* outputHandles);
// Sets byteOffset, outputMask, noReorder and internalMask from state->format. 0 or 1.
int32_t RND_DLRenderer_CheckFormat(RND_DLRendererState* state);

// Diagnostics of the renderer units: prints "ERR:%s,%d\n" with the unit and
// line to standard output, passes it to DCM_Trace and to the hook; returns 1.
int32_t RND_ReportError(const char* unit, int32_t line);
// A painting failure of the current render (a painter or a row's painter
// choice): reported as RND_ReportError does the first time only, so a bad
// object costs one line per page, not one per span. Returns 1.
int32_t RND_ReportPaintError(RND_DLRendererState* state, const char* unit, int32_t line);
// Sees every diagnostic text of the renderer units; null removes it.
using RND_DiagnosticHook = void (*)(void* data, const char* text);
void RND_SetDiagnosticHook(RND_DiagnosticHook hook, void* data);
