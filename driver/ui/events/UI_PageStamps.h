// Stamps and fax cover texts drawn with GDI on the printer DC at the end of
// pages and of the document, between the graphics driver's stamp or cover
// mode escapes, placed by the core's stamp placement.
#pragma once

#include "driver/common/drv_Devmode.h"
#include "driver/common/esc_Records.h"
#include "platform/wingdi.h"
#include "platform/wingdi_logfont.h"
#include "platform/wintypes.h"

// mode 0 at ENDPAGE, 1 at ENDDOC: asks for the stamp plan and draws what it
// says. 1 (also when there was nothing to draw), -1 for a null DC or a
// refused mode escape or drawing.
INT UI_DrawPageStamps(HDC dc, INT mode);
INT UI_DrawTextStamp(HDC dc, DrvDevmode* settings, const StampPlanRecord* plan);
INT UI_DrawFaxCover(HDC dc, DrvDevmode* settings, const StampPlanRecord* plan);
// One text with its frame (0 none, 1 box, 2 circle) at every position of
// its placement; font sizes in points. aligned: placed in the plan's
// aligned-stamp area, without origin escapes. 1 or -1.
INT UI_DrawStamp(HDC dc, const StampPlanRecord* plan, LONG resolution, INT alignment, const LOGFONTW* font,
                 LPCWSTR text, COLORREF colour, INT frame, BOOL aligned);
// The frame's pen width in device pixels for a font in points: 7 % of its
// device height when bold (weight 700), 6 % otherwise.
INT UI_StampPenWidth(const LOGFONTW* font, LONG resolution);
