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

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/pagemanager/PM_CentreColumn.h"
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

// The span and trapezoid entries without their shortcuts below.
int32_t PM_ClipManager_FillSpanGeneral(PM_ClipManager* cm, const PM_Span* span);
int32_t PM_ClipManager_FillTrapezoidGeneral(PM_ClipManager* cm, const PM_Trapezoid* trapezoid);

// The shortcuts of the span and trapezoid entries while drawing under a
// rectangle clip, inline so that the imager's interface takes them without a
// call: true with the entry's *result, or false, with nothing done, where the
// general entry must draw. `cm` is not null.
//
// One row by the pixel-centre rule, as the general paths draw it but without
// their mode and rule choices: ends near the page are no NaN.
[[gnu::always_inline]] inline bool PM_ClipManager_SpanInRect(PM_ClipManager* cm, int32_t row, double x0, double x1,
                                                            int32_t* result) {
    if (cm->state != 0 || cm->current.kind != PM_CLIP_RECT || !(std::fabs(x0) < PM_NEAR_COLUMNS) ||
        !(std::fabs(x1) < PM_NEAR_COLUMNS))
        return false;
    const int32_t a = PM_NearCentreColumn(x0), b = PM_NearCentreColumn(x1) - 1;
    const PM_ClipRegion& c = cm->current;
    if (b < a || row < c.y0 || row > c.y1 || a > c.x1 || b < c.x0) {
        *result = 0;
        return true;
    }
    const PM_Run run = {static_cast<int16_t>(row), static_cast<int16_t>(std::max(a, c.x0)),
                        static_cast<int16_t>(std::min(b, c.x1))};
    *result = cm->output->fillRun(cm->outputTarget, &run);
    return true;
}

// A trapezoid of one row is the span of its edges, as the rows path draws it
// (which draws nothing for slopes that are no number). One whose first and
// last rows (the widest ones) lie in the clip goes over whole, one apart from
// it is dropped; the rest go row by row. Four values near the page are finite
// (no NaN among the coordinates or the slopes); a trapezoid with ends farther
// out cannot lie in the clip (pages are at most 32,767 pixels wide), and its
// rows cut by the clip are what the rows path hands over. The display-list
// output counts on it: fillTrapezoid only ever gets a trapezoid whose pixels
// lie in the clip (so on the page) and whose first and last rows' edges lie
// near the page.
[[gnu::always_inline]] inline bool PM_ClipManager_TrapezoidInRect(PM_ClipManager* cm, const PM_Trapezoid* t,
                                                                 int32_t* result) {
    if (t->y1 == t->y0)
        return !std::isnan(t->dx0) && !std::isnan(t->dx1) && PM_ClipManager_SpanInRect(cm, t->y0, t->x0, t->x1, result);
    if (cm->state != 0 || cm->current.kind != PM_CLIP_RECT || t->y1 < t->y0) return false;
    const double n = static_cast<double>(int64_t{t->y1} - t->y0);
    const double xl = t->x0 + t->dx0 * n, xr = t->x1 + t->dx1 * n;
    if (!(std::fabs(t->x0) < PM_NEAR_COLUMNS) || !(std::fabs(t->x1) < PM_NEAR_COLUMNS) ||
        !(std::fabs(xl) < PM_NEAR_COLUMNS) || !(std::fabs(xr) < PM_NEAR_COLUMNS))
        return false;
    const int32_t a0 = PM_NearCentreColumn(t->x0), b0 = PM_NearCentreColumn(t->x1) - 1;
    const int32_t a1 = PM_NearCentreColumn(xl), b1 = PM_NearCentreColumn(xr) - 1;
    if (a0 > b0 || a1 > b1) return false;
    const int32_t left = t->dx0 < 0 ? a1 : a0;
    const int32_t right = t->dx1 < 0 ? b0 : b1;
    const PM_ClipRegion& c = cm->current;
    // A box inside the clip is not apart from it: the usual case is settled first.
    if (left <= right && left >= c.x0 && right <= c.x1 && t->y0 >= c.y0 && t->y1 <= c.y1) {
        *result = cm->output->fillTrapezoid(cm->outputTarget, t);
        return true;
    }
    if (right < left || right < c.x0 || left > c.x1 || t->y1 < c.y0 || t->y0 > c.y1) {
        *result = 0;
        return true;
    }
    return false;
}

// Hands the part of row `row`, columns a..b, inside the current clip to the
// output, left to right. 0 when nothing is visible.
int32_t PM_ClipManager_EmitRun(PM_ClipManager* cm, int32_t row, int32_t a, int32_t b);
// The open image's runs found at its end: the clip over the kept rectangle,
// one by one (start, add, end).
int32_t PM_ClipManager_EmitImageRuns(PM_ClipManager* cm);
