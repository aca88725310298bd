// Page decorations: frames around N-up cells, crop marks of posters, the
// origin-shifted axis of the stamp escape, and application images.
#pragma once

#include "driver/graphics/gd_Types.h"

// Line width (dots) and inset of the decoration lines at a resolution.
struct DecoLine {
  LONG wx, wy;   // 0.25 point in dots, truncated
  LONG width;    // (wx + wy + 1) / 2
  LONG insetX, insetY;
};
DecoLine deco_LineMetrics(WORD dpiX, WORD dpiY);

INT deco_MarkMatrix(DrvPDEV* pdev, FLOAT m[6], LONG dx, LONG dy, INT landscape);
INT deco_FrameMatrix(DrvPDEV* pdev, FLOAT m[6]);
INT deco_OriginOrientation(DrvPDEV* pdev);
INT deco_OriginMatrix(DrvPDEV* pdev, FLOAT m[6], LONG x, LONG y, INT orientation);
INT deco_DrawLine(DrvPDEV* pdev, LONG x0, LONG y0, LONG x1, LONG y1);
INT deco_CropMarks(DrvPDEV* pdev);
INT deco_DrawFrames(DrvPDEV* pdev, INT count);
// At the end of a side: crop marks of a poster side (posterMarks), frames
// around the cells (DDMID 1337).
INT deco_PosterMarks(DrvPDEV* pdev);
INT deco_CellFrames(DrvPDEV* pdev);
