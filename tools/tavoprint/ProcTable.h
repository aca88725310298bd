// The rendering library's entry points as the graphics driver binds them: the
// library loaded by name and its 59 exports resolved by name, all of which
// must resolve (also those the host never calls).
#pragma once

#include <string>

#include "platform/winload.h"
#include "render/imager/ZB_Exports.h"

struct ProcTable {
    HMODULE module;
    ZB_SetAxisFunc setAxis;
    ZB_NoArgumentFunc initClip;
    ZB_SetRectangleClipFunc setRectangleClip;
    ZB_ClipPathFunc clipPath;
    ZB_SetLineWidthFunc setLineWidth;
    ZB_SetLineCapFunc setLineCap;
    ZB_SetLineJoinFunc setLineJoin;
    ZB_SetMiterLimitFunc setMiterLimit;
    ZB_SetLineTypeFunc setLineType;
    ZB_AdjustStrokeFunc adjustStroke;
    ZB_SetFillModeFunc setFillMode;
    ZB_SetDrawModeFunc setDrawMode;
    ZB_SetRopModeFunc setRopMode;
    ZB_SetSolidColorFunc setSolidColor;
    ZB_SetHatchPatternFunc setHatchPattern;
    ZB_SetMaskPatternFunc setMaskPattern;
    ZB_SetRasterPatternFunc setRasterPattern;
    ZB_SetGraphicsModeFunc setGraphicsMode;
    ZB_NoArgumentFunc initPath;
    ZB_NoArgumentFunc closePath;
    ZB_NoArgumentFunc drawPath;
    ZB_AddPointsFunc addLinePath;
    ZB_PointFunc addRectanglePath;
    ZB_DrawLineFunc drawLine;
    ZB_DrawScanlineFunc drawScanline;
    ZB_DrawRectangleFunc drawRectangle;
    ZB_DrawImageMaskFunc drawImageMask;
    ZB_DrawImageFunc drawImage;
    ZB_DrawFontFunc drawFont;
    ZB_StartJobFunc startJob;
    ZB_EndJobFunc endJob;
    ZB_StartPageFunc startPage;
    ZB_EndPageFunc endPage;
    ZB_ShowPageFunc showPage;
    ZB_SetPatternResolutionFunc setPatternResolution;
    ZB_SetColorParameterFunc setColorParameter;
    ZB_PointFunc movePoint;
    ZB_InitializeFunc initialize;
    ZB_FinalizeFunc finalize;
    ZB_GetMemSizeFunc getMemSize;
    ZB_EllipseFunc addEllipseArcPath;
    ZB_EllipseFunc addEllipseChordPath;
    ZB_EllipseFunc addEllipsePiePath;
    ZB_AddPointsFunc addBezierPath;
    ZB_RoundRectangleFunc addRoundRectanglePath;
    ZB_CircleFunc drawCircleArc;
    ZB_EllipseFunc drawEllipseArc;
    ZB_EllipseFunc drawEllipseChord;
    ZB_CircleFunc drawCirclePie;
    ZB_EllipseFunc drawEllipsePie;
    ZB_DrawBezierFunc drawBezier;
    ZB_RoundRectangleFunc drawRoundRectangle;
    ZB_SetLogFontFunc setLogFont;
    ZB_DrawCodeFontFunc drawCodeFont;
    ZB_DrawDataFontFunc drawDataFont;
    ZB_SendJobDataFunc sendJobHeader;
    ZB_SendJobDataFunc sendJobTrailer;
    ZB_FinalizeFunc errorFinalize;
    ZB_SetRasterSmoothingModeFunc setRasterSmoothingMode;
};

// Loads `libraryName` with LoadLibraryA and resolves the 59 names. True with
// the table filled; false with nothing loaded, *table cleared and the first
// missing piece named in *error.
bool ProcTable_Bind(const char* libraryName, ProcTable* table, std::string* error);

// Unloads the library of a bound table and clears it; a cleared table is
// left alone.
void ProcTable_Release(ProcTable* table);
