// The command-filter interface: every stage between the command processor and
// the page implements these 58 operations, in this fixed slot order (replayed
// commands call them by slot). Stages form a singly linked chain; each filter
// calls the next, the terminator drives the page. Every operation takes the
// filter first and returns 0 for success, -1 for failure.
//
// Buffers marked "owned" belong to the receiving operation from the call on,
// whatever it returns: it frees them (IMG_Memory_Free) or hands them on.
// Everything else stays the caller's. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/imager/IMG_Matrix.h"
#include "render/imager/IMG_Records.h"

struct IMG_Context;
struct IMG_CommandFilter;
struct CST_ColorObject;
struct RND_FontRegisterRecord;

// Number of operations of every filter.
constexpr int32_t IMG_FILTER_SLOTS = 58;

using IMG_Filter = IMG_CommandFilter*;

struct IMG_CommandFilter {
    int32_t (*destroy)(IMG_Filter f);                                               // 0: next first, then itself
    int32_t (*flush)(IMG_Filter f);                                                 // 1
    int32_t (*showPage)(IMG_Filter f);                                              // 2
    int32_t (*endPage)(IMG_Filter f);                                               // 3
    int32_t (*setColorParameter)(IMG_Filter f, CST_ColorObject* parameter);         // 4: kept by reference
    int32_t (*drawLine)(IMG_Filter f, uint16_t count, IMG_Point* points);           // 5: points owned
    int32_t (*drawScanline)(IMG_Filter f, uint16_t count, IMG_Point* leftEnds,
                            uint16_t* widths);                                      // 6: both owned
    int32_t (*drawRectangle)(IMG_Filter f, IMG_Point corner0, IMG_Point corner1,
                             uint8_t inclusive);                                    // 7
    int32_t (*drawRectangleSet)(IMG_Filter f, uint16_t rectangleCount, uint16_t groupCount,
                                float topY, uint16_t* rows, uint16_t* perRow, float* heights,
                                float* xs, float* widths, uint8_t ownsArrays);      // 8: owned when ownsArrays
    int32_t (*drawEllipse)(IMG_Filter f, IMG_Point centre, float rx, float ry, float startAngle,
                           float endAngle, int32_t kind);                           // 9: kind 0 arc, 1 chord, 2 pie
    int32_t (*drawCircle)(IMG_Filter f, IMG_Point centre, float radius, float startAngle,
                          float endAngle, int32_t kind);                            // 10
    int32_t (*drawBezier)(IMG_Filter f, IMG_Point start, IMG_Point* points,
                          uint16_t segments);                                       // 11: 3 * segments points, owned
    int32_t (*drawRoundRectangle)(IMG_Filter f, IMG_Point corner0, IMG_Point corner1, float rx,
                                  float ry);                                        // 12
    int32_t (*drawImageMask)(IMG_Filter f, IMG_ImageMaskRecord* record,
                             const uint8_t* maskData);                              // 13: record adjusted in place
    int32_t (*drawImage)(IMG_Filter f, IMG_ImageRecord* record, const uint8_t* maskData,
                         const uint8_t* palette, const uint8_t* imageData,
                         const char* filePath);                                     // 14: record adjusted in place
    int32_t (*drawFont)(IMG_Filter f, IMG_Point position, const uint8_t* glyphBitmap);  // 15
    int32_t (*setLogFont)(IMG_Filter f, IMG_FontRecord* font);                      // 16: actualCharSet written
    int32_t (*drawCodeFont)(IMG_Filter f, double position[2], const IMG_TextString* string,
                            uint32_t rectangleFlags, const double rectangle[4]);    // 17: position in and out
    int32_t (*drawDataFont)(IMG_Filter f, double position[2], const IMG_GlyphRef* glyph);  // 18
    int32_t (*startFontRegister)(IMG_Filter f);                                     // 19
    int32_t (*endFontRegister)(IMG_Filter f);                                       // 20
    int32_t (*getFontRegister)(IMG_Filter f, RND_FontRegisterRecord** first,
                               int32_t* count);                                     // 21
    int32_t (*initPath)(IMG_Filter f);                                              // 22
    int32_t (*movePoint)(IMG_Filter f, IMG_Point point);                            // 23
    int32_t (*addRectanglePath)(IMG_Filter f, IMG_Point oppositeCorner);            // 24
    int32_t (*addLinePath)(IMG_Filter f, const IMG_Point* points, uint16_t count);  // 25: not owned
    int32_t (*addEllipsePath)(IMG_Filter f, IMG_Point centre, float rx, float ry, float startAngle,
                              float endAngle, int32_t kind);                        // 26
    int32_t (*addCirclePath)(IMG_Filter f, IMG_Point centre, float radius, float startAngle,
                             float endAngle, int32_t kind);                         // 27
    int32_t (*addBezierPath)(IMG_Filter f, const IMG_Point* points, uint16_t segments);  // 28: not owned
    int32_t (*addRoundRectanglePath)(IMG_Filter f, IMG_Point corner0, IMG_Point corner1, float rx,
                                     float ry);                                     // 29
    int32_t (*closePath)(IMG_Filter f);                                             // 30
    int32_t (*drawPath)(IMG_Filter f);                                              // 31
    int32_t (*initClip)(IMG_Filter f);                                              // 32
    int32_t (*setRectangleClip)(IMG_Filter f, uint32_t mode, IMG_Point corner0,
                                IMG_Point corner1);                                 // 33: mode 1-5
    int32_t (*setClipRegion)(IMG_Filter f, uint32_t mode, uint16_t count,
                             const float* values);                                  // 34: x0, y0, x1, y1 each
    int32_t (*clipPath)(IMG_Filter f, uint32_t mode);                               // 35
    int32_t (*offsetClip)(IMG_Filter f, float dx, float dy);                        // 36
    int32_t (*saveClip)(IMG_Filter f);                                              // 37
    int32_t (*restoreClip)(IMG_Filter f);                                           // 38
    int32_t (*startClip)(IMG_Filter f);                                             // 39
    int32_t (*endClip)(IMG_Filter f);                                               // 40
    int32_t (*setSolidColor)(IMG_Filter f, uint32_t target, int32_t colorSpace,
                             const uint8_t colour[3]);                              // 41: target 0 fill, 1 stroke, 2 both
    int32_t (*setHatchPattern)(IMG_Filter f, uint32_t target, IMG_HatchRecord* record);  // 42: id stamped
    int32_t (*setMaskPattern)(IMG_Filter f, uint32_t target, IMG_MaskPatternRecord* record,
                              const uint8_t* data);                                 // 43
    int32_t (*setRasterPattern)(IMG_Filter f, uint32_t target, IMG_RasterPatternRecord* record,
                                const uint8_t* data);                               // 44
    int32_t (*setDrawMode)(IMG_Filter f, uint32_t mode);                            // 45: 0 fill, 1 stroke, 2 both
    int32_t (*setRopMode)(IMG_Filter f, uint32_t kind, uint32_t code);              // 46: kind 0 ROP2, 1 ROP3
    int32_t (*setFillRule)(IMG_Filter f, uint32_t rule);                            // 47: 0 even-odd, 1 winding
    int32_t (*setStrokeWidth)(IMG_Filter f, float width);                           // 48
    int32_t (*setCapStyle)(IMG_Filter f, uint32_t style);                           // 49
    int32_t (*setJoinStyle)(IMG_Filter f, uint32_t style);                          // 50
    int32_t (*setMiterLimit)(IMG_Filter f, float limit);                            // 51
    int32_t (*setLineStyle)(IMG_Filter f, uint32_t style, float unit, uint16_t count,
                            float* dashes);                                         // 52: dashes owned
    int32_t (*setGraphicMode)(IMG_Filter f, uint8_t fillMode, uint8_t lineMode);    // 53
    int32_t (*adjustStroke)(IMG_Filter f, uint8_t flag);                            // 54
    int32_t (*setMatrix)(IMG_Filter f, const IMG_Matrix* matrix);                   // 55
    int32_t (*startFixedTag)(IMG_Filter f, uint32_t tag);                           // 56
    int32_t (*endFixedTag)(IMG_Filter f);                                           // 57

    IMG_Context* context;     // the job's context
    IMG_CommandFilter* next;  // null for the terminator
    int32_t pageNumber;       // 1-based number of the page being drawn (messages)
};
static_assert(offsetof(IMG_CommandFilter, context) == IMG_FILTER_SLOTS * sizeof(void*),
              "58 operation slots come first");

// Makes a filter and puts it in front of `next`; null on failure.
using IMG_FilterConstructor = IMG_CommandFilter* (*)(IMG_Context* context, int32_t pageCount,
                                                     IMG_CommandFilter* next);

// Clears the whole front, sets context and next, pageNumber = pageCount + 1. 0.
int32_t IMG_CommandFilter_Init(IMG_CommandFilter* filter, IMG_Context* context, int32_t pageCount,
                               IMG_CommandFilter* next);

// Destroy on next when there is one; 0. Every Destroy calls it before freeing itself.
int32_t IMG_CommandFilter_DestroyNext(IMG_CommandFilter* filter);

// Flushes the rest of the chain first, then this filter: -1 when a later
// filter's flush fails (this one is then not flushed) or this one's fails.
int32_t IMG_CommandFilter_FlushAll(IMG_CommandFilter* filter);
