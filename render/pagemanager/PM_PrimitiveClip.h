// Primitive clipping: every drawing primitive of the page manager, cut
// against the current clip while drawing (visible pieces to the clip
// manager's output, whole when a rectangle clip contains the primitive), or
// turned into rows of pixels for the build region while a clip is built.
// Continuous coordinates are reduced to single precision first, then rounded:
// pixel-centre rule floor(a + 0.5) .. floor(b + 0.5) - 1, floor rule
// floor(a) .. floor(b). NaN coordinates, reversed ranges and empty records
// draw nothing and succeed. Results: 0, or 1 after "ERR:%s,%d\n" (a rectangle
// clip's single generator call passes its result back unchanged).
#pragma once

#include <cstdint>

#include "render/pagemanager/PM_ClipManager.h"

int32_t PM_ClipManager_FillBox(PM_ClipManager* cm, const PM_Rect* rect);        // floor rule
int32_t PM_ClipManager_FillRectangle(PM_ClipManager* cm, const PM_Rect* rect);  // pixel-centre rule
// Edges advance by dx0, dx1 per row in double precision; each row by the pixel-centre rule.
int32_t PM_ClipManager_FillTrapezoid(PM_ClipManager* cm, const PM_Trapezoid* trapezoid);
int32_t PM_ClipManager_FillSpanOuter(PM_ClipManager* cm, const PM_Span* span);      // floor rule
int32_t PM_ClipManager_FillSpan(PM_ClipManager* cm, const PM_Span* span);           // pixel-centre rule
int32_t PM_ClipManager_FillColumnOuter(PM_ClipManager* cm, const PM_Span* column);  // {x, y0, y1}, floor rule
int32_t PM_ClipManager_FillColumn(PM_ClipManager* cm, const PM_Span* column);       // pixel-centre rule
// One run per row; every pixel is handed over once. Ends with |y| > 2^30 draw nothing.
int32_t PM_ClipManager_DrawLine(PM_ClipManager* cm, const PM_Line* line);
// 1 when the source is larger than the destination or data is missing.
int32_t PM_ClipManager_DrawMask(PM_ClipManager* cm, const PM_Mask* mask);
int32_t PM_ClipManager_DrawBitmap(PM_ClipManager* cm, const PM_Bitmap* bitmap);
// 1 when kind is not 1, a pointer is missing or the rows ask for more than runTotal runs.
int32_t PM_ClipManager_DrawSpanSet(PM_ClipManager* cm, const PM_SpanSet* spanSet);

// Works out the visible runs of the destination rectangle, then registers the
// image with the generator (which fills the record's outputs). One image at a
// time. Ignored (0) while a clip is built.
int32_t PM_ClipManager_BeginImage(PM_ClipManager* cm, PM_Image* image);
// Draws the open image over its visible runs and frees them; an image opened
// while drawing is finished also when a build has started since.
int32_t PM_ClipManager_EndImage(PM_ClipManager* cm);
int32_t PM_ClipManager_BeginByteImage(PM_ClipManager* cm, PM_ByteImage* image);
int32_t PM_ClipManager_EndByteImage(PM_ClipManager* cm);

// Hands the part of row `row`, columns a..b, inside the current clip to the
// output, left to right. 0 when nothing is visible.
int32_t PM_ClipManager_EmitRun(PM_ClipManager* cm, int32_t row, int32_t a, int32_t b);
// The open image's runs found at its end: the clip over the kept rectangle,
// one by one (start, add, end).
int32_t PM_ClipManager_EmitImageRuns(PM_ClipManager* cm);
