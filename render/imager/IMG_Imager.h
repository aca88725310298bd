// The imager operations behind the attribute, clip, path, drawing and text
// exports: each checks the job, the open page (a command processor) and its
// arguments in a fixed order, translates the API's value codes into the
// processor's, packs the records of IMG_Records.h and calls one operation of
// the page's command processor. Values are taken in the API's form.
//
// Every operation returns 0 or -1. A failed check logs "REQUIRE(<expression>)
// failed ..." to the job's log (closed in production), calls the error hook
// and changes nothing; a failing processor call logs "REQUIRE(ret == 0)".
// Caller arrays are read during the call only. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/imager/IMG_Records.h"

struct IMG_Job;
struct IMG_GlyphData;
struct RND_FontRegisterRecord;

// Value codes of the API, shared by the exports and the imager.
// drawMethod 1 stroke, 2 fill, 3 both -> processor 1, 0, 2; -1 otherwise.
int32_t IMG_DrawMethodCode(uint32_t drawMethod);
// Colour space of a colour: 3 gray -> 1, 4 RGB -> 0; -1 otherwise.
int32_t IMG_ColourSpaceCode(uint32_t colorSpace);
// Colour space of an image: 3 -> 1, 4 -> 0, 10 -> 3, 11 -> 2; -1 otherwise.
int32_t IMG_ImageSpaceCode(uint32_t colorSpace);

// Angle rule of arcs: both angles in (-360, 360] and one turn at most.
bool isAngleParamValid(float sangle, float eangle);
bool isCircleParamValid(float r, float sangle, float eangle);
bool isEllipseParamValid(float rx, float ry, float sangle, float eangle);

// ---- attributes ----
int32_t IMG_SetLineWidth(IMG_Job* job, float width);
int32_t IMG_SetLineCap(IMG_Job* job, uint16_t cap);     // 1-3
int32_t IMG_SetLineJoin(IMG_Job* job, uint16_t join);   // 1-3
int32_t IMG_SetMiterLimit(IMG_Job* job, float limit);
// line 0-6; style 6 reads count floats of data.
int32_t IMG_SetLineType(IMG_Job* job, uint16_t line, float value, uint16_t count, const float* data);
int32_t IMG_AdjustStroke(IMG_Job* job, int32_t strokeMode);  // TRUE / FALSE
int32_t IMG_SetFillMode(IMG_Job* job, uint16_t fillMode);    // 1 even-odd, 2 winding
int32_t IMG_SetDrawMode(IMG_Job* job, uint16_t drawMethod);
// Low two bits of ropModeValue: 1 ROP2 (1-16), 2 ROP3 (0-255); 0 and 3, and
// codes outside their range, refused.
int32_t IMG_SetRopMode(IMG_Job* job, uint16_t ropModeValue, int32_t rop);
int32_t IMG_SetGraphicsMode(IMG_Job* job, uint16_t fill, uint16_t line);
// data: one gray byte (space 3) or r, g, b (space 4).
int32_t IMG_SetSolidColor(IMG_Job* job, uint16_t drawMethod, uint16_t colorSpace, const uint8_t* data);
// startPoint: two i32.
int32_t IMG_SetHatchPattern(IMG_Job* job, const int32_t* startPoint, uint16_t drawMethod,
                            uint16_t foregroundColorSpace, uint16_t backgroundColorSpace, int32_t polarity,
                            const uint8_t* foregroundColor, const uint8_t* backgroundColor,
                            uint16_t transparency, uint8_t hatch);
// pattern: height rows of (width + 7) / 8 bytes.
int32_t IMG_SetMaskPattern(IMG_Job* job, const int32_t* startPoint, uint16_t drawMethod,
                           uint16_t foregroundColorSpace, uint16_t backgroundColorSpace, int32_t polarity,
                           const uint8_t* foregroundColor, const uint8_t* backgroundColor,
                           uint16_t transparency, uint16_t width, uint16_t height, const uint8_t* pattern);
int32_t IMG_SetRasterPattern(IMG_Job* job, const int32_t* startPoint, uint16_t drawMethod, uint16_t colorSpace,
                             uint16_t depth, uint16_t width, uint16_t height, uint16_t order, uint32_t size,
                             const uint8_t* pattern);

// ---- clip and path ----
int32_t IMG_InitClip(IMG_Job* job);
// point1, point2: two i32 each; clipMode 1-5.
int32_t IMG_SetRectangleClip(IMG_Job* job, uint16_t clipMode, const int32_t* point1, const int32_t* point2);
int32_t IMG_ClipPath(IMG_Job* job, uint16_t clipMode);
int32_t IMG_InitPath(IMG_Job* job);
int32_t IMG_MovePoint(IMG_Job* job, float x, float y);
// points: count (x, y) float pairs; count 0-65535.
int32_t IMG_AddLinePath(IMG_Job* job, int32_t count, const float* points);
// points: 3 * count float pairs (two controls and an end per segment).
int32_t IMG_AddBezierPath(IMG_Job* job, int32_t count, const float* points);
int32_t IMG_AddRectanglePath(IMG_Job* job, float x, float y);
int32_t IMG_AddRoundRectanglePath(IMG_Job* job, float x0, float y0, float x1, float y1, float rx, float ry);
// kind 0 arc, 1 chord, 2 pie.
int32_t IMG_AddEllipsePath(IMG_Job* job, float x, float y, float rx, float ry, float sangle, float eangle,
                           int32_t kind);
int32_t IMG_ClosePath(IMG_Job* job);
int32_t IMG_DrawPath(IMG_Job* job);

// ---- drawing ----
// A polyline of count segments through count + 1 (x, y) i16 pairs.
int32_t IMG_DrawLine(IMG_Job* job, uint16_t count, const int16_t* points);
int32_t IMG_DrawScanline(IMG_Job* job, uint16_t count, const int16_t* points, const int16_t* widths);
// flag 1: inclusive rectangle.
int32_t IMG_DrawRectangle(IMG_Job* job, float x0, float y0, float x1, float y1, uint16_t flag);
int32_t IMG_DrawRoundRectangle(IMG_Job* job, float x0, float y0, float x1, float y1, float rx, float ry);
// kind 0 arc, 2 pie.
int32_t IMG_DrawCircle(IMG_Job* job, float x, float y, float r, float sangle, float eangle, int32_t kind);
// kind 0 arc, 1 chord, 2 pie.
int32_t IMG_DrawEllipse(IMG_Job* job, float x, float y, float rx, float ry, float sangle, float eangle,
                        int32_t kind);
// count segments from (x, y): 3 * count float pairs.
int32_t IMG_DrawBezier(IMG_Job* job, uint16_t count, float x, float y, const float* points);
int32_t IMG_DrawImageMask(IMG_Job* job, float x, float y, float a, float b, float c, float d, float tx, float ty,
                          uint16_t width, uint16_t height, int32_t polarity, uint32_t dataSize,
                          const uint8_t* maskData);
int32_t IMG_DrawImage(IMG_Job* job, float x, float y, float a, float b, float c, float d, float tx, float ty,
                      uint16_t width, uint16_t height, int32_t mask, int32_t polarity, uint32_t maskSize,
                      int32_t image, uint16_t colorSpace, uint16_t colorDepth, uint16_t paletteEntries,
                      uint16_t paletteByteSize, const uint8_t* paletteData, uint16_t order, uint16_t imageDataDepth,
                      uint16_t compressionMethod, uint32_t imageSize, const uint8_t* maskData,
                      const uint8_t* imageData, const char* dataFileName);
// The checks of ZB_DrawImage's last step (16-bit values on their low 16 bits).
bool isImageParameterValid(float x, float y, float a, float b, float c, float d, float tx, float ty, uint16_t width,
                           uint16_t height, int32_t mask, int32_t polarity, uint32_t maskSize, int32_t image,
                           uint16_t colorSpace, uint16_t colorDepth, uint16_t paletteEntries,
                           uint16_t paletteByteSize, const uint8_t* paletteData, uint16_t order,
                           uint16_t imageDataDepth, uint16_t compressionMethod, uint32_t imageSize,
                           const uint8_t* maskData, const uint8_t* imageData, const char* dataFileName);

// ---- text ----
// position: two i32.
int32_t IMG_DrawFont(IMG_Job* job, const int32_t* position, const uint8_t* data);
// Face names of 1-64 bytes; the selected font's character set is stored
// through actualCharSet (when not null) on success.
int32_t IMG_SetLogFont(IMG_Job* job, int32_t lfHeight, int32_t lfWidth, int32_t lfEscapement,
                       int32_t lfOrientation, int32_t lfWeight, uint8_t lfItalic, uint8_t lfUnderline,
                       uint8_t lfStrikeOut, uint8_t lfCharSet, uint8_t lfOutPrecision, uint8_t lfClipPrecision,
                       uint8_t lfQuality, uint8_t lfPitchAndFamily, uint32_t lfFaceNameSize,
                       const uint8_t* lfFaceName, uint32_t wide, uint8_t styleFlags, uint8_t* actualCharSet);
int32_t IMG_DrawCodeFont(IMG_Job* job, float x, float y, uint32_t pitchMode, uint16_t pitchLength,
                         const float* pitchData, uint16_t codeSize, const uint8_t* codePtr, uint32_t encoding,
                         uint16_t alignment, uint16_t bkTransparency, uint16_t bkColorSpace,
                         const uint8_t* bkColor, uint16_t rectangleFlags, float rx0, float ry0, float rx1,
                         float ry1);
int32_t IMG_DrawDataFont(IMG_Job* job, float x, float y, int32_t glyphId, const IMG_GlyphData* dataPtr);
int32_t IMG_StartFontRegister(IMG_Job* job);
int32_t IMG_EndFontRegister(IMG_Job* job);
int32_t IMG_GetFontRegister(IMG_Job* job, RND_FontRegisterRecord** dataAddress, int32_t* numOfChar);

// ---- reached only by replayed commands ----
// data: num rectangles x0, y0, x1, y1.
int32_t IMG_SetClipRegion(IMG_Job* job, uint16_t clipMode, int16_t num, const float* data);
int32_t IMG_OffsetClip(IMG_Job* job, float dx, float dy);
int32_t IMG_SaveClip(IMG_Job* job);     // at most IMG_MAX_SAVE_LEVEL deep
int32_t IMG_RestoreClip(IMG_Job* job);
int32_t IMG_DrawRectangleSet(IMG_Job* job, int16_t nrect, int16_t blocks, float value, uint16_t* lines,
                             uint16_t* columns, float* height, float* x, float* width);
