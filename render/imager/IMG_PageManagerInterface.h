// The one door from the imager to the page manager and the text engine.
// Adapts the imager's single-precision primitives to the page manager's
// double-precision ones, adds the integer origin offset, drops primitives
// wholly off the page and cuts rows to it, keeps the colour or pattern and
// raster operation for the next object, and maps results: every non-zero
// page-manager or text-engine result becomes -1. Dropped primitives succeed.
//
// While the context has no page manager (a page manager is not built, or in
// tests) the calls go to the recorder set with
// IMG_PageManagerInterface_SetRecorder (PM_Recorder.h); with none set they fail.
// Not thread-safe.
#pragma once

#include <cstdint>

#include "render/imager/IMG_Records.h"
#include "render/pagemanager/PM_PageManager.h"

struct IMG_Context;
struct IMG_PageManagerInterface;
struct PM_Recorder;
struct RND_Font;
struct RND_FontRegisterRecord;

// Primitive records. Span, rectangle and trapezoid are moved by the origin in place.
struct IMG_Span {
    int32_t row;
    float x0;  // device pixels
    float x1;
};

struct IMG_Column {
    int32_t column;
    float y0;
    float y1;
};

struct IMG_Rect {
    int32_t firstRow;
    int32_t lastRow;  // inclusive
    float x0;
    float x1;
};

struct IMG_Trapezoid {
    int32_t firstRow;
    int32_t lastRow;  // inclusive
    float xLeft;      // edges on the first row
    float xRight;
    float dxLeft;     // change per row
    float dxRight;
};

struct IMG_Line {
    float x0;
    float y0;
    float x1;
    float y1;
};

struct IMG_MaskPrimitive {
    int32_t x;
    int32_t y;
    int32_t sourceColumns;
    int32_t sourceRows;
    int32_t destColumns;
    int32_t destRows;
    const uint8_t* data;  // one bit per pixel, rows padded to bytes
    uint32_t size;        // bytes
    uint8_t polarity;     // 1: set bits painted
};

struct IMG_BitmapPrimitive {
    int32_t x;
    int32_t y;
    int32_t columns;
    int32_t rows;
    const uint8_t* data;
    uint32_t size;
    uint8_t polarity;
};

struct IMG_ImagePrimitive {
    int32_t x;
    int32_t y;
    uint16_t width;        // device pixels
    uint16_t height;
    int32_t sourceWidth;   // pixels of the delivered data
    int32_t sourceHeight;
    int32_t kind;          // PM_Image kind
    uint8_t flag;          // non-zero: flag 1 to the page manager
    int32_t inMemory;      // out: 1 data in buffer, 0 spooled to file
    uint8_t* buffer;       // out
    void* file;            // out (FILE*)
};

struct IMG_BytePrimitive {
    int32_t x;
    int32_t y;
    uint16_t width;
    uint16_t height;
    int32_t sourceWidth;
    int32_t sourceHeight;
    int32_t inMemory;      // out
    uint8_t* buffer;       // out
    void* file;            // out
};

// Pattern record of SetPattern, built by pattern brushes.
struct IMG_PatternRecord {
    int32_t originX;       // device pixels
    int32_t originY;
    uint16_t width;        // device pixels
    uint16_t height;
    const uint8_t* data;   // device pattern
    uint32_t size;         // bytes
    int32_t type;          // 0 hatch, 1 mask pattern, 2 raster pattern
    int32_t flag;          // transparency code
    uint8_t colour0[3];    // foreground r, g, b
    uint8_t colour1[3];    // background
    int32_t id;            // pattern identity, never 0
};

using IMG_PMIF = IMG_PageManagerInterface*;

struct IMG_PageManagerInterface {
    int32_t (*destroy)(IMG_PMIF i);                                                     // 0
    int32_t (*startPage)(IMG_PMIF i, int32_t width, int32_t height, int32_t colour, int64_t extra,
                         int32_t fifth);                                                // 1
    int32_t (*endPage)(IMG_PMIF i);                                                     // 2
    int32_t (*renderPage)(IMG_PMIF i, void* renderParameter, CST_ColorObject* colourParameter,
                          void* location);                                              // 3
    int32_t (*setOrigin)(IMG_PMIF i, int32_t x, int32_t y);                             // 4
    int32_t (*setSolidColor)(IMG_PMIF i, uint8_t r, uint8_t g, uint8_t b);              // 5
    int32_t (*setPattern)(IMG_PMIF i, const IMG_PatternRecord* pattern);                // 6
    int32_t (*setRop)(IMG_PMIF i, int32_t kind, int32_t code);                          // 7
    int32_t (*beginObject)(IMG_PMIF i, int32_t tagKind);                                // 8
    int32_t (*endObject)(IMG_PMIF i);                                                   // 9
    int32_t (*initClip)(IMG_PMIF i);                                                    // 10
    int32_t (*offsetClip)(IMG_PMIF i, float dx, float dy);                              // 11
    int32_t (*startClip)(IMG_PMIF i, int32_t mode, uint8_t outer);                      // 12
    int32_t (*endClip)(IMG_PMIF i);                                                     // 13
    int32_t (*saveClip)(IMG_PMIF i);                                                    // 14
    int32_t (*restoreClip)(IMG_PMIF i);                                                 // 15
    int32_t (*fillSpan)(IMG_PMIF i, IMG_Span* span);                                    // 16
    int32_t (*fillColumn)(IMG_PMIF i, IMG_Column* column);                              // 17
    int32_t (*fillRectangle)(IMG_PMIF i, IMG_Rect* rect, uint8_t addX, uint8_t addY);   // 18
    int32_t (*fillTrapezoid)(IMG_PMIF i, IMG_Trapezoid* trapezoid);                     // 19
    int32_t (*drawLine)(IMG_PMIF i, const IMG_Line* line);                              // 20
    int32_t (*drawMask)(IMG_PMIF i, const IMG_MaskPrimitive* mask, uint8_t addX, uint8_t addY);  // 21
    int32_t (*drawBitmap)(IMG_PMIF i, const IMG_BitmapPrimitive* bitmap);               // 22
    int32_t (*beginImage)(IMG_PMIF i, IMG_ImagePrimitive* image, uint8_t addX, uint8_t addY);  // 23
    int32_t (*endImage)(IMG_PMIF i);                                                    // 24
    int32_t (*beginByteImage)(IMG_PMIF i, IMG_BytePrimitive* image, uint8_t addX, uint8_t addY);  // 25
    int32_t (*endByteImage)(IMG_PMIF i);                                                // 26
    int32_t (*beginTextObject)(IMG_PMIF i, int32_t tagKind);                            // 27
    int32_t (*endTextObject)(IMG_PMIF i);                                               // 28
    int32_t (*setFont)(IMG_PMIF i, IMG_FontRecord* font, const double matrix[6]);       // 29
    int32_t (*drawString)(IMG_PMIF i, double position[2], const IMG_TextString* string,
                          uint32_t rectangleFlags, const double rectangle[4]);          // 30
    int32_t (*drawGlyphData)(IMG_PMIF i, const double position[2], const IMG_GlyphRef* glyph,
                             const double matrix[6]);                                   // 31
    int32_t (*startFontRegister)(IMG_PMIF i);                                           // 32
    int32_t (*endFontRegister)(IMG_PMIF i);                                             // 33
    int32_t (*getFontRegister)(IMG_PMIF i, RND_FontRegisterRecord** first, int32_t* count);  // 34

    IMG_Context* context;   // memory, page manager, renderer, edge sinks, text holder
    int32_t originX;        // added to later primitives; 0 at page start
    int32_t originY;
    int32_t ropWord;        // packed raster operation; 12 (ROP2 copy) at page start
    uint32_t solidColor;    // r << 24 | g << 16 | b << 8
    PM_Pattern* pattern;    // own pattern record, lives with the interface
    uint8_t solid;          // 1: next object uses solidColor, 0: the pattern
    int32_t pageWidth;      // device pixels, from StartPage
    int32_t pageHeight;
    uint8_t clipOuter;      // outer flag of the clip being built
    PM_Recorder* recorder;  // receives the calls while the context has no page manager
};

// Slots of the interface.
constexpr int32_t IMG_PMIF_SLOTS = 35;

// Null (after "Cannot allocate object ...") on failure. Resolutions unused.
IMG_PageManagerInterface* IMG_PageManagerInterface_Create(IMG_Context* context, int32_t resolutionX,
                                                          int32_t resolutionY);
// Routes the calls to `recorder` while context->pageManager is null.
void IMG_PageManagerInterface_SetRecorder(IMG_PageManagerInterface* pmif, PM_Recorder* recorder);

// Packing rules.
// r << 24 | g << 16 | b << 8.
uint32_t IMG_PMIF_ColorWord(uint8_t r, uint8_t g, uint8_t b);
// kind 0 (ROP2 1-16): code - 1; kind 1 (ROP3): 0x10000 | code.
int32_t IMG_PMIF_RopWord(int32_t kind, int32_t code);
// Clip mode 1..5 to 0, 1, 3, 2, 4; -1 for any other mode.
int32_t IMG_PMIF_ClipMode(int32_t mode);
// Object class 2 -> tag 1 (text), 3 -> 2 (image), other -> 0 (graphics).
int32_t IMG_PMIF_TagKind(int32_t objectClass);

// The text holder: owns the text engine (the context's textRenderer).
struct PM_TextRenderer {
    IMG_MemoryContext* memory;
    PM_PageManager* pageManager;
    RND_Font* engine;
};
using IMG_TextInterface = PM_TextRenderer;

// Null when the holder or the engine cannot be made.
IMG_TextInterface* IMG_TextInterface_Create(IMG_MemoryContext* memory, PM_PageManager* pm,
                                            int32_t resolutionX, int32_t resolutionY);
// Destroys the engine and frees the holder; 0.
int32_t IMG_TextInterface_Destroy(IMG_TextInterface* text);
