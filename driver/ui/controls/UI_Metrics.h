// Pixel arithmetic of the controls: a * b / c rounded as the system's
// MulDiv rounds (half away from zero, -1 for a zero divisor), and lengths
// of the 96-dpi design scaled to a device context.
#pragma once

#include "platform/wintypes.h"

INT UI_MulDiv(INT a, INT b, INT c);
// n scaled by LOGPIXELSX (or LOGPIXELSY) / 96 of dc; n itself for a null dc.
INT UI_ScaleX(HDC dc, INT n);
INT UI_ScaleY(HDC dc, INT n);
