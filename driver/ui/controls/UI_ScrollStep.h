// What a scroll-bar code does to the value of a scroll-bar control.
#pragma once

#include "platform/wintypes.h"

// The value after a WM_HSCROLL / WM_VSCROLL of a scroll-bar control over
// minimum..maximum. direction 0: line up, page up and SB_TOP increase the
// value; other directions decrease it. The thumb codes take the position
// (the high word of WPARAM, offset by a negative minimum). The result is
// clamped to the range. 1 with *value set, 0 for a code that changes
// nothing (SB_ENDSCROLL and unknown codes).
BOOL UI_ScrollNewValue(INT direction, WORD code, WORD thumb, INT value, INT pageStep, INT minimum, INT maximum,
                       INT* out);
// The bar's position for a value (a negative minimum moves the range to 0).
INT UI_ScrollPositionOf(INT value, INT minimum);
