// The 58 exports of the rendering library beside the four lifecycle calls of
// ZB_Lifecycle.h, as the graphics driver binds them by name, with a function
// type for each. Every call takes the handle first and returns 0 for success
// and -1 for failure, -1 at once for a null handle. Drawing, attribute, clip,
// path and text calls act on the open page (between ZB_StartPage and
// ZB_EndPage) and fail with -1 between pages; a failed call changes nothing.
// Pointers are read during the call only; nothing is kept. One handle is
// driven by one thread at a time.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"
#include "render/imager/ZB_Lifecycle.h"
#include "render/imager/ZB_Records.h"

struct IMG_GlyphData;
struct RND_FontRegisterRecord;

// ---- job, page and colour ----
// patternMode 0-2; jobValue goes to the edge sinks' job start.
TAVO_EXPORT int32_t ZB_StartJob(ZB_Handle* handle, uint16_t patternMode, uint32_t reserved, uint64_t jobValue);
// Edge sinks' and imager's job end, then the stored trailer (-1 when it could
// not be written in full).
TAVO_EXPORT int32_t ZB_EndJob(ZB_Handle* handle, uint32_t reserved, uint64_t word1, uint64_t word2);
// record->colourPage reads 2 afterwards. output is read in per-page mode only.
TAVO_EXPORT int32_t ZB_StartPage(ZB_Handle* handle, ZB_PageRecord* record, const ZB_OutputDescriptor* output,
                                 const ZB_PageParams* params);
// pageEnd (null allowed) goes to the edge sinks' page end.
TAVO_EXPORT int32_t ZB_EndPage(ZB_Handle* handle, void* pageEnd);
// Margin strips painted white, then the page rendered into the edge sinks.
TAVO_EXPORT int32_t ZB_ShowPage(ZB_Handle* handle);
// User-to-device matrix (x' = a x + c y + tx, y' = b x + d y + ty).
TAVO_EXPORT int32_t ZB_SetAxis(ZB_Handle* handle, float a, float b, float c, float d, float tx, float ty);
TAVO_EXPORT int32_t ZB_SetColorParameter(ZB_Handle* handle, const ZB_ColorBlock* block);
// Written to the output at once; -1 when not all bytes were taken.
TAVO_EXPORT int32_t ZB_SendJobHeader(ZB_Handle* handle, const ZB_JobData* data);
// Copied; written by every later ZB_EndJob.
TAVO_EXPORT int32_t ZB_SendJobTrailer(ZB_Handle* handle, const ZB_JobData* data);
// Any value, any time.
TAVO_EXPORT int32_t ZB_SetPatternResolution(ZB_Handle* handle, int32_t resolution);
// Between pages only; mode 0-2.
TAVO_EXPORT int32_t ZB_SetRasterSmoothingMode(ZB_Handle* handle, uint16_t mode, uint16_t quality);

// ---- attributes ----
TAVO_EXPORT int32_t ZB_SetLineWidth(ZB_Handle* handle, float width);
TAVO_EXPORT int32_t ZB_SetLineCap(ZB_Handle* handle, uint16_t cap);    // 1-3
TAVO_EXPORT int32_t ZB_SetLineJoin(ZB_Handle* handle, uint16_t join);  // 1-3
TAVO_EXPORT int32_t ZB_SetMiterLimit(ZB_Handle* handle, float limit);
// line 0-6; style 6 reads count floats of data.
TAVO_EXPORT int32_t ZB_SetLineType(ZB_Handle* handle, uint16_t line, float value, uint16_t count, const float* data);
TAVO_EXPORT int32_t ZB_AdjustStroke(ZB_Handle* handle, int32_t strokeMode);  // TRUE / FALSE
TAVO_EXPORT int32_t ZB_SetFillMode(ZB_Handle* handle, uint16_t fillMode);    // 1-2
TAVO_EXPORT int32_t ZB_SetDrawMode(ZB_Handle* handle, uint16_t drawMethod);  // 1 stroke, 2 fill, 3 both
// Low two bits of ropModeValue: 1 ROP2 code (1-16), 2 ROP3 code (0-255);
// a code outside its range is refused (-1).
TAVO_EXPORT int32_t ZB_SetRopMode(ZB_Handle* handle, uint16_t ropModeValue, int32_t rop);
TAVO_EXPORT int32_t ZB_SetGraphicsMode(ZB_Handle* handle, uint16_t fill, uint16_t line);  // 0/1 each
// colorSpace 3: one gray byte; 4: r, g, b.
TAVO_EXPORT int32_t ZB_SetSolidColor(ZB_Handle* handle, uint16_t drawMethod, uint16_t colorSpace,
                                     const uint8_t* data);
// startPoint: two i32; hatch 1-7; transparency 1 opaque, 2 transparent.
TAVO_EXPORT int32_t ZB_SetHatchPattern(ZB_Handle* handle, const int32_t* startPoint, uint16_t drawMethod,
                                       uint16_t foregroundColorSpace, uint16_t backgroundColorSpace,
                                       int32_t polarity, const uint8_t* foregroundColor,
                                       const uint8_t* backgroundColor, uint16_t transparency, uint8_t hatch);
// pattern: height rows of (width + 7) / 8 bytes.
TAVO_EXPORT int32_t ZB_SetMaskPattern(ZB_Handle* handle, const int32_t* startPoint, uint16_t drawMethod,
                                      uint16_t foregroundColorSpace, uint16_t backgroundColorSpace,
                                      int32_t polarity, const uint8_t* foregroundColor,
                                      const uint8_t* backgroundColor, uint16_t transparency, uint16_t width,
                                      uint16_t height, const uint8_t* pattern);
TAVO_EXPORT int32_t ZB_SetRasterPattern(ZB_Handle* handle, const int32_t* startPoint, uint16_t drawMethod,
                                        uint16_t colorSpace, uint16_t depth, uint16_t width, uint16_t height,
                                        uint16_t order, uint32_t size, const uint8_t* pattern);

// ---- clip and path ----
TAVO_EXPORT int32_t ZB_InitClip(ZB_Handle* handle);
// clipMode 1-5; points: two i32 each.
TAVO_EXPORT int32_t ZB_SetRectangleClip(ZB_Handle* handle, uint16_t clipMode, const int32_t* point1,
                                        const int32_t* point2);
TAVO_EXPORT int32_t ZB_ClipPath(ZB_Handle* handle, uint16_t clipMode);
TAVO_EXPORT int32_t ZB_InitPath(ZB_Handle* handle);
TAVO_EXPORT int32_t ZB_MovePoint(ZB_Handle* handle, float x, float y);
// points: count (x, y) float pairs.
TAVO_EXPORT int32_t ZB_AddLinePath(ZB_Handle* handle, int32_t count, const float* points);
// count cubic segments: 3 * count (x, y) float pairs.
TAVO_EXPORT int32_t ZB_AddBezierPath(ZB_Handle* handle, int32_t count, const float* points);
TAVO_EXPORT int32_t ZB_AddRectanglePath(ZB_Handle* handle, float x, float y);
// rx > 0 and ry > 0.
TAVO_EXPORT int32_t ZB_AddRoundRectanglePath(ZB_Handle* handle, float x0, float y0, float x1, float y1, float rx,
                                             float ry);
// Angles in degrees in (-360, 360], one turn at most; radii >= 0.
TAVO_EXPORT int32_t ZB_AddEllipseArcPath(ZB_Handle* handle, float x, float y, float rx, float ry, float sangle,
                                         float eangle);
TAVO_EXPORT int32_t ZB_AddEllipseChordPath(ZB_Handle* handle, float x, float y, float rx, float ry, float sangle,
                                           float eangle);
TAVO_EXPORT int32_t ZB_AddEllipsePiePath(ZB_Handle* handle, float x, float y, float rx, float ry, float sangle,
                                         float eangle);
TAVO_EXPORT int32_t ZB_ClosePath(ZB_Handle* handle);
TAVO_EXPORT int32_t ZB_DrawPath(ZB_Handle* handle);

// ---- drawing ----
// count segments through count + 1 (x, y) i16 pairs.
TAVO_EXPORT int32_t ZB_DrawLine(ZB_Handle* handle, uint16_t count, const int16_t* points);
TAVO_EXPORT int32_t ZB_DrawScanline(ZB_Handle* handle, uint16_t count, const int16_t* points,
                                    const int16_t* widths);
// flag 1: inclusive.
TAVO_EXPORT int32_t ZB_DrawRectangle(ZB_Handle* handle, float x0, float y0, float x1, float y1, uint16_t flag);
TAVO_EXPORT int32_t ZB_DrawRoundRectangle(ZB_Handle* handle, float x0, float y0, float x1, float y1, float rx,
                                          float ry);
TAVO_EXPORT int32_t ZB_DrawCircleArc(ZB_Handle* handle, float x, float y, float r, float sangle, float eangle);
TAVO_EXPORT int32_t ZB_DrawCirclePie(ZB_Handle* handle, float x, float y, float r, float sangle, float eangle);
TAVO_EXPORT int32_t ZB_DrawEllipseArc(ZB_Handle* handle, float x, float y, float rx, float ry, float sangle,
                                      float eangle);
TAVO_EXPORT int32_t ZB_DrawEllipseChord(ZB_Handle* handle, float x, float y, float rx, float ry, float sangle,
                                        float eangle);
TAVO_EXPORT int32_t ZB_DrawEllipsePie(ZB_Handle* handle, float x, float y, float rx, float ry, float sangle,
                                      float eangle);
// count segments from (x, y): 3 * count float pairs.
TAVO_EXPORT int32_t ZB_DrawBezier(ZB_Handle* handle, uint16_t count, float x, float y, const float* points);
TAVO_EXPORT int32_t ZB_DrawImageMask(ZB_Handle* handle, float x, float y, float a, float b, float c, float d,
                                     float tx, float ty, uint16_t width, uint16_t height, int32_t polarity,
                                     uint32_t dataSize, const uint8_t* maskData);
TAVO_EXPORT int32_t ZB_DrawImage(ZB_Handle* handle, float x, float y, float a, float b, float c, float d, float tx,
                                 float ty, uint16_t width, uint16_t height, int32_t mask, int32_t polarity,
                                 uint32_t maskSize, int32_t image, uint16_t colorSpace, uint16_t colorDepth,
                                 uint16_t paletteEntries, uint16_t paletteByteSize, const uint8_t* paletteData,
                                 uint16_t order, uint16_t imageDataDepth, uint16_t compressionMethod,
                                 uint32_t imageSize, const uint8_t* maskData, const uint8_t* imageData,
                                 const char* dataFileName);

// ---- text ----
// position: two i32.
TAVO_EXPORT int32_t ZB_DrawFont(ZB_Handle* handle, const int32_t* position, const uint8_t* data);
// lfFaceNameSize and wide: low 8 bits; names of 1-64 bytes. The selected
// font's character set is stored through actualCharSet on success.
TAVO_EXPORT int32_t ZB_SetLogFont(ZB_Handle* handle, int32_t lfHeight, int32_t lfWidth, int32_t lfEscapement,
                                  int32_t lfOrientation, int32_t lfWeight, uint8_t lfItalic, uint8_t lfUnderline,
                                  uint8_t lfStrikeOut, uint8_t lfCharSet, uint8_t lfOutPrecision,
                                  uint8_t lfClipPrecision, uint8_t lfQuality, uint8_t lfPitchAndFamily,
                                  uint32_t lfFaceNameSize, const uint8_t* lfFaceName, uint32_t wide,
                                  uint8_t styleFlags, uint8_t* actualCharSet);
// pitchMode and encoding: low 8 bits.
TAVO_EXPORT int32_t ZB_DrawCodeFont(ZB_Handle* handle, float x, float y, uint32_t pitchMode, uint16_t pitchLength,
                                    const float* pitchData, uint16_t codeSize, const uint8_t* codePtr,
                                    uint32_t encoding, uint16_t alignment, uint16_t bkTransparency,
                                    uint16_t bkColorSpace, const uint8_t* bkColor, uint16_t rectangleFlags,
                                    float rx0, float ry0, float rx1, float ry1);
TAVO_EXPORT int32_t ZB_DrawDataFont(ZB_Handle* handle, float x, float y, int32_t glyphId,
                                    const IMG_GlyphData* dataPtr);
TAVO_EXPORT int32_t ZB_StartFontRegister(ZB_Handle* handle);
TAVO_EXPORT int32_t ZB_EndFontRegister(ZB_Handle* handle);
// The register keeps its records; the caller only reads them.
TAVO_EXPORT int32_t ZB_GetFontRegister(ZB_Handle* handle, RND_FontRegisterRecord** dataAddress,
                                       int32_t* numOfChar);

// Function types for hosts that resolve the exports by name.
using ZB_StartJobFunc = decltype(&ZB_StartJob);
using ZB_EndJobFunc = decltype(&ZB_EndJob);
using ZB_StartPageFunc = decltype(&ZB_StartPage);
using ZB_EndPageFunc = decltype(&ZB_EndPage);
using ZB_ShowPageFunc = decltype(&ZB_ShowPage);
using ZB_SetAxisFunc = decltype(&ZB_SetAxis);
using ZB_SetColorParameterFunc = decltype(&ZB_SetColorParameter);
using ZB_SendJobDataFunc = decltype(&ZB_SendJobHeader);
using ZB_SetPatternResolutionFunc = decltype(&ZB_SetPatternResolution);
using ZB_SetRasterSmoothingModeFunc = decltype(&ZB_SetRasterSmoothingMode);
using ZB_SetLineWidthFunc = decltype(&ZB_SetLineWidth);
using ZB_SetLineCapFunc = decltype(&ZB_SetLineCap);
using ZB_SetLineJoinFunc = decltype(&ZB_SetLineJoin);
using ZB_SetMiterLimitFunc = decltype(&ZB_SetMiterLimit);
using ZB_SetLineTypeFunc = decltype(&ZB_SetLineType);
using ZB_AdjustStrokeFunc = decltype(&ZB_AdjustStroke);
using ZB_SetFillModeFunc = decltype(&ZB_SetFillMode);
using ZB_SetDrawModeFunc = decltype(&ZB_SetDrawMode);
using ZB_SetRopModeFunc = decltype(&ZB_SetRopMode);
using ZB_SetGraphicsModeFunc = decltype(&ZB_SetGraphicsMode);
using ZB_SetSolidColorFunc = decltype(&ZB_SetSolidColor);
using ZB_SetHatchPatternFunc = decltype(&ZB_SetHatchPattern);
using ZB_SetMaskPatternFunc = decltype(&ZB_SetMaskPattern);
using ZB_SetRasterPatternFunc = decltype(&ZB_SetRasterPattern);
using ZB_NoArgumentFunc = decltype(&ZB_InitClip);  // ZB_InitClip, ZB_InitPath, ZB_ClosePath, ZB_DrawPath, ...
using ZB_SetRectangleClipFunc = decltype(&ZB_SetRectangleClip);
using ZB_ClipPathFunc = decltype(&ZB_ClipPath);
using ZB_PointFunc = decltype(&ZB_MovePoint);  // ZB_MovePoint, ZB_AddRectanglePath
using ZB_AddPointsFunc = decltype(&ZB_AddLinePath);  // ZB_AddLinePath, ZB_AddBezierPath
using ZB_RoundRectangleFunc = decltype(&ZB_AddRoundRectanglePath);  // also ZB_DrawRoundRectangle
using ZB_EllipseFunc = decltype(&ZB_AddEllipseArcPath);  // every ellipse path and drawing call
using ZB_CircleFunc = decltype(&ZB_DrawCircleArc);
using ZB_DrawLineFunc = decltype(&ZB_DrawLine);
using ZB_DrawScanlineFunc = decltype(&ZB_DrawScanline);
using ZB_DrawRectangleFunc = decltype(&ZB_DrawRectangle);
using ZB_DrawBezierFunc = decltype(&ZB_DrawBezier);
using ZB_DrawImageMaskFunc = decltype(&ZB_DrawImageMask);
using ZB_DrawImageFunc = decltype(&ZB_DrawImage);
using ZB_DrawFontFunc = decltype(&ZB_DrawFont);
using ZB_SetLogFontFunc = decltype(&ZB_SetLogFont);
using ZB_DrawCodeFontFunc = decltype(&ZB_DrawCodeFont);
using ZB_DrawDataFontFunc = decltype(&ZB_DrawDataFont);
using ZB_GetFontRegisterFunc = decltype(&ZB_GetFontRegister);

// The 59 exports the graphics driver binds, in the slot order of its table:
// X(function type, member name, export name).
#define ZB_BOUND_EXPORTS(X) \
  X(ZB_SetAxisFunc, setAxis, "ZB_SetAxis") \
  X(ZB_NoArgumentFunc, initClip, "ZB_InitClip") \
  X(ZB_SetRectangleClipFunc, setRectangleClip, "ZB_SetRectangleClip") \
  X(ZB_ClipPathFunc, clipPath, "ZB_ClipPath") \
  X(ZB_SetLineWidthFunc, setLineWidth, "ZB_SetLineWidth") \
  X(ZB_SetLineCapFunc, setLineCap, "ZB_SetLineCap") \
  X(ZB_SetLineJoinFunc, setLineJoin, "ZB_SetLineJoin") \
  X(ZB_SetMiterLimitFunc, setMiterLimit, "ZB_SetMiterLimit") \
  X(ZB_SetLineTypeFunc, setLineType, "ZB_SetLineType") \
  X(ZB_AdjustStrokeFunc, adjustStroke, "ZB_AdjustStroke") \
  X(ZB_SetFillModeFunc, setFillMode, "ZB_SetFillMode") \
  X(ZB_SetDrawModeFunc, setDrawMode, "ZB_SetDrawMode") \
  X(ZB_SetRopModeFunc, setRopMode, "ZB_SetRopMode") \
  X(ZB_SetSolidColorFunc, setSolidColor, "ZB_SetSolidColor") \
  X(ZB_SetHatchPatternFunc, setHatchPattern, "ZB_SetHatchPattern") \
  X(ZB_SetMaskPatternFunc, setMaskPattern, "ZB_SetMaskPattern") \
  X(ZB_SetRasterPatternFunc, setRasterPattern, "ZB_SetRasterPattern") \
  X(ZB_SetGraphicsModeFunc, setGraphicsMode, "ZB_SetGraphicsMode") \
  X(ZB_NoArgumentFunc, initPath, "ZB_InitPath") \
  X(ZB_NoArgumentFunc, closePath, "ZB_ClosePath") \
  X(ZB_NoArgumentFunc, drawPath, "ZB_DrawPath") \
  X(ZB_AddPointsFunc, addLinePath, "ZB_AddLinePath") \
  X(ZB_PointFunc, addRectanglePath, "ZB_AddRectanglePath") \
  X(ZB_DrawLineFunc, drawLine, "ZB_DrawLine") \
  X(ZB_DrawScanlineFunc, drawScanline, "ZB_DrawScanline") \
  X(ZB_DrawRectangleFunc, drawRectangle, "ZB_DrawRectangle") \
  X(ZB_DrawImageMaskFunc, drawImageMask, "ZB_DrawImageMask") \
  X(ZB_DrawImageFunc, drawImage, "ZB_DrawImage") \
  X(ZB_DrawFontFunc, drawFont, "ZB_DrawFont") \
  X(ZB_StartJobFunc, startJob, "ZB_StartJob") \
  X(ZB_EndJobFunc, endJob, "ZB_EndJob") \
  X(ZB_StartPageFunc, startPage, "ZB_StartPage") \
  X(ZB_EndPageFunc, endPage, "ZB_EndPage") \
  X(ZB_ShowPageFunc, showPage, "ZB_ShowPage") \
  X(ZB_SetPatternResolutionFunc, setPatternResolution, "ZB_SetPatternResolution") \
  X(ZB_SetColorParameterFunc, setColorParameter, "ZB_SetColorParameter") \
  X(ZB_PointFunc, movePoint, "ZB_MovePoint") \
  X(ZB_InitializeFunc, initialize, "ZB_Initialize") \
  X(ZB_FinalizeFunc, finalize, "ZB_Finalize") \
  X(ZB_GetMemSizeFunc, getMemSize, "ZB_GetMemSize") \
  X(ZB_EllipseFunc, addEllipseArcPath, "ZB_AddEllipseArcPath") \
  X(ZB_EllipseFunc, addEllipseChordPath, "ZB_AddEllipseChordPath") \
  X(ZB_EllipseFunc, addEllipsePiePath, "ZB_AddEllipsePiePath") \
  X(ZB_AddPointsFunc, addBezierPath, "ZB_AddBezierPath") \
  X(ZB_RoundRectangleFunc, addRoundRectanglePath, "ZB_AddRoundRectanglePath") \
  X(ZB_CircleFunc, drawCircleArc, "ZB_DrawCircleArc") \
  X(ZB_EllipseFunc, drawEllipseArc, "ZB_DrawEllipseArc") \
  X(ZB_EllipseFunc, drawEllipseChord, "ZB_DrawEllipseChord") \
  X(ZB_CircleFunc, drawCirclePie, "ZB_DrawCirclePie") \
  X(ZB_EllipseFunc, drawEllipsePie, "ZB_DrawEllipsePie") \
  X(ZB_DrawBezierFunc, drawBezier, "ZB_DrawBezier") \
  X(ZB_RoundRectangleFunc, drawRoundRectangle, "ZB_DrawRoundRectangle") \
  X(ZB_SetLogFontFunc, setLogFont, "ZB_SetLogFont") \
  X(ZB_DrawCodeFontFunc, drawCodeFont, "ZB_DrawCodeFont") \
  X(ZB_DrawDataFontFunc, drawDataFont, "ZB_DrawDataFont") \
  X(ZB_SendJobDataFunc, sendJobHeader, "ZB_SendJobHeader") \
  X(ZB_SendJobDataFunc, sendJobTrailer, "ZB_SendJobTrailer") \
  X(ZB_FinalizeFunc, errorFinalize, "ZB_ErrorFinalize") \
  X(ZB_SetRasterSmoothingModeFunc, setRasterSmoothingMode, "ZB_SetRasterSmoothingMode")
