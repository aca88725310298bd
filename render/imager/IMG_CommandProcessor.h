// The per-page entry of the drawing pipeline: one call of the imager job
// becomes one call of the command-filter chain. Converts integer point lists
// into float buffers from the imager heap (flushing the chain and retrying
// once when the heap is short), drops degenerate polylines, turns a closed
// axis-parallel outline drawn in fill mode into a rectangle and clears image
// smoothing under a raster operation that is not a plain copy.
//
// Every operation returns 0 or -1 (the chain's result passed up). Buffers it
// makes belong to the chain operation that receives them (see
// IMG_CommandFilter.h); the path points' copies are freed here after the call.
// Caller arrays are never kept. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/imager/IMG_CommandFilter.h"

struct IMG_Job;
struct IMG_Page;

struct IMG_CommandProcessor {
    IMG_Context* context;     // allocates everything here
    int32_t ropKind;          // 0 ROP2, 1 ROP3; 0 at start
    int32_t ropCode;          // 13 at start
    int32_t drawMode;         // 0 fill, 1 stroke, 2 both; 1 at start
    IMG_CommandFilter* head;  // first filter of the chain
    IMG_Page* page;           // page at the end of the chain
};

// Filters put in front of the terminator, first entry next to it: the
// raster-operation reduction filter.
extern const IMG_FilterConstructor IMG_COMMAND_FILTERS[];
extern const int32_t IMG_COMMAND_FILTER_COUNT;

// Builds page, terminator and the filters of IMG_COMMAND_FILTERS. colourFlag
// is not used. Null on failure, nothing left behind.
IMG_CommandProcessor* IMG_CommandProcessor_Create(IMG_Context* context, IMG_Job* job, int32_t width,
                                                  int32_t height, int32_t colourFlag);
// The same with a caller's constructor list (count may be 0).
IMG_CommandProcessor* IMG_CommandProcessor_CreateWith(IMG_Context* context, IMG_Job* job, int32_t width,
                                                      int32_t height, const IMG_FilterConstructor* filters,
                                                      int32_t count);
// Destroys the chain and the page, then frees the record; -1 (record kept)
// when either destroy fails.
int32_t IMG_CommandProcessor_Destroy(IMG_CommandProcessor* processor);

// Heap block for a command buffer: on shortage flushes the chain and tries
// once more; null when the flush or the second try fails.
void* IMG_CommandProcessor_AllocBuffer(IMG_CommandProcessor* processor, uint32_t bytes);

using IMG_Processor = IMG_CommandProcessor*;

int32_t IMG_CommandProcessor_ShowPage(IMG_Processor p);
int32_t IMG_CommandProcessor_EndPage(IMG_Processor p);
int32_t IMG_CommandProcessor_SetColorParameter(IMG_Processor p, CST_ColorObject* parameter);
// points: count (x, y) pairs. <= 5 points all equal to the first: 0, no call.
int32_t IMG_CommandProcessor_DrawLine(IMG_Processor p, uint16_t count, const int16_t* points);
int32_t IMG_CommandProcessor_DrawScanline(IMG_Processor p, uint16_t count, const int16_t* points,
                                          const int16_t* widths);
int32_t IMG_CommandProcessor_DrawRectangle(IMG_Processor p, IMG_Point corner0, IMG_Point corner1,
                                           uint8_t inclusive);
// Arrays stay the caller's (passed with owns-arrays 0).
int32_t IMG_CommandProcessor_DrawRectangleSet(IMG_Processor p, uint16_t rectangleCount,
                                              uint16_t groupCount, float topY, uint16_t* rows,
                                              uint16_t* perRow, float* heights, float* xs, float* widths);
int32_t IMG_CommandProcessor_DrawEllipse(IMG_Processor p, IMG_Point centre, float rx, float ry,
                                         float startAngle, float endAngle, int32_t kind);
int32_t IMG_CommandProcessor_DrawCircle(IMG_Processor p, IMG_Point centre, float radius,
                                        float startAngle, float endAngle, int32_t kind);
// points: 3 * segments (control 1, control 2, end), copied.
int32_t IMG_CommandProcessor_DrawBezier(IMG_Processor p, IMG_Point start, const IMG_Point* points,
                                        uint16_t segments);
int32_t IMG_CommandProcessor_DrawRoundRectangle(IMG_Processor p, IMG_Point corner0, IMG_Point corner1,
                                                float rx, float ry);
// Records are adjusted in place when the raster operation is not a copy.
int32_t IMG_CommandProcessor_DrawImageMask(IMG_Processor p, IMG_ImageMaskRecord* record,
                                           const uint8_t* maskData);
// Mask data are not passed on: the image road has no masked painting.
int32_t IMG_CommandProcessor_DrawImage(IMG_Processor p, IMG_ImageRecord* record, const uint8_t* maskData,
                                       const uint8_t* palette, const uint8_t* imageData,
                                       const char* filePath);
int32_t IMG_CommandProcessor_DrawFont(IMG_Processor p, IMG_Point position, const uint8_t* glyphBitmap);
int32_t IMG_CommandProcessor_SetLogFont(IMG_Processor p, IMG_FontRecord* font);
int32_t IMG_CommandProcessor_DrawCodeFont(IMG_Processor p, double position[2], const IMG_TextString* string,
                                          uint32_t rectangleFlags, const double rectangle[4]);
int32_t IMG_CommandProcessor_DrawDataFont(IMG_Processor p, double position[2], const IMG_GlyphRef* glyph);
int32_t IMG_CommandProcessor_StartFontRegister(IMG_Processor p);
int32_t IMG_CommandProcessor_EndFontRegister(IMG_Processor p);
int32_t IMG_CommandProcessor_GetFontRegister(IMG_Processor p, RND_FontRegisterRecord** first,
                                             int32_t* count);
int32_t IMG_CommandProcessor_InitPath(IMG_Processor p);
int32_t IMG_CommandProcessor_MovePoint(IMG_Processor p, IMG_Point point);
int32_t IMG_CommandProcessor_AddRectanglePath(IMG_Processor p, IMG_Point oppositeCorner);
int32_t IMG_CommandProcessor_AddLinePath(IMG_Processor p, const IMG_Point* points, uint16_t count);
int32_t IMG_CommandProcessor_AddEllipsePath(IMG_Processor p, IMG_Point centre, float rx, float ry,
                                            float startAngle, float endAngle, int32_t kind);
int32_t IMG_CommandProcessor_AddCirclePath(IMG_Processor p, IMG_Point centre, float radius,
                                           float startAngle, float endAngle, int32_t kind);
int32_t IMG_CommandProcessor_AddBezierPath(IMG_Processor p, const IMG_Point* points, uint16_t segments);
int32_t IMG_CommandProcessor_AddRoundRectanglePath(IMG_Processor p, IMG_Point corner0, IMG_Point corner1,
                                                   float rx, float ry);
int32_t IMG_CommandProcessor_ClosePath(IMG_Processor p);
int32_t IMG_CommandProcessor_DrawPath(IMG_Processor p);
int32_t IMG_CommandProcessor_InitClip(IMG_Processor p);
int32_t IMG_CommandProcessor_SetRectangleClip(IMG_Processor p, uint32_t mode, IMG_Point corner0,
                                              IMG_Point corner1);
int32_t IMG_CommandProcessor_SetClipRegion(IMG_Processor p, uint32_t mode, uint16_t count,
                                           const float* values);
int32_t IMG_CommandProcessor_ClipPath(IMG_Processor p, uint32_t mode);
int32_t IMG_CommandProcessor_OffsetClip(IMG_Processor p, float dx, float dy);
int32_t IMG_CommandProcessor_SaveClip(IMG_Processor p);
int32_t IMG_CommandProcessor_RestoreClip(IMG_Processor p);
int32_t IMG_CommandProcessor_SetSolidColor(IMG_Processor p, uint32_t target, int32_t colorSpace,
                                           const uint8_t colour[3]);
int32_t IMG_CommandProcessor_SetHatchPattern(IMG_Processor p, uint32_t target, IMG_HatchRecord* record);
int32_t IMG_CommandProcessor_SetMaskPattern(IMG_Processor p, uint32_t target, IMG_MaskPatternRecord* record,
                                            const uint8_t* data);
int32_t IMG_CommandProcessor_SetRasterPattern(IMG_Processor p, uint32_t target,
                                              IMG_RasterPatternRecord* record, const uint8_t* data);
int32_t IMG_CommandProcessor_SetDrawMode(IMG_Processor p, uint32_t mode);
int32_t IMG_CommandProcessor_SetRopMode(IMG_Processor p, uint32_t kind, uint32_t code);
int32_t IMG_CommandProcessor_SetFillRule(IMG_Processor p, uint32_t rule);
int32_t IMG_CommandProcessor_SetStrokeWidth(IMG_Processor p, float width);
int32_t IMG_CommandProcessor_SetCapStyle(IMG_Processor p, uint32_t style);
int32_t IMG_CommandProcessor_SetJoinStyle(IMG_Processor p, uint32_t style);
int32_t IMG_CommandProcessor_SetMiterLimit(IMG_Processor p, float limit);
// style 2-5 built-in dashes, 6 a copy of count values of dashes, others none.
int32_t IMG_CommandProcessor_SetLineStyle(IMG_Processor p, uint32_t style, float unit, uint16_t count,
                                          const float* dashes);
int32_t IMG_CommandProcessor_SetGraphicMode(IMG_Processor p, uint8_t fillMode, uint8_t lineMode);
int32_t IMG_CommandProcessor_AdjustStroke(IMG_Processor p, uint8_t flag);
int32_t IMG_CommandProcessor_SetMatrix(IMG_Processor p, const IMG_Matrix* matrix);
