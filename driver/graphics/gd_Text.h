// Text: GDI's strings as downloaded glyphs of the rendering library, each
// glyph an outline or, for two Chinese faces with simulated bold, a bitmap.
#pragma once

#include "driver/graphics/gd_Types.h"

// The string's glyphs drawn in the foreground brush's colour. 1 done, 0 failed.
INT text_Render(DrvPDEV* pdev, BRUSHOBJ* brush, STROBJ* string, FONTOBJ* font, DWORD mix);
// Every glyph of the string as a downloaded record: bitmaps or outlines.
INT text_EmitGlyphs(DrvPDEV* pdev, STROBJ* string, FONTOBJ* font, bool bitmaps);
// The bitmap route: on Windows XP and later, for the two faces whose family
// and face names (an at-sign in front dropped) both name one of them, when
// the font is simulated bold.
bool text_BitmapRoute(const IFIMETRICS* ifi, FLONG fontType, bool xpOrLater);
// The em height in points; false without metrics, transform or resolution.
bool text_FontSizePoints(DrvPDEV* pdev, FONTOBJ* font, FLOAT* points);
// The emboldening byte of simulated bold: 0, or 9-255.
BYTE text_BoldWeight(DrvPDEV* pdev, FLOAT points, bool xpOrLater);
// A text colour (device order, low byte first) through the colour context's
// text conversion: 1 colour, 2 gray (one byte), -1 error.
INT text_ConvertColor(DrvPDEV* pdev, const BYTE in[3], BYTE out[3]);
