/*
 * Turns a scroll-bar code into a new value clamped to the range, and a value into a bar position;
 * both shift a negative minimum to position 0.
 */
#include "driver/ui/controls/UI_ScrollStep.h"

#include "platform/commctrl.h"

BOOL UI_ScrollNewValue(INT direction, WORD code, WORD thumb, INT value, INT pageStep, INT minimum, INT maximum,
                       INT* out) {
  if (!out) return 0;
  const INT up = direction == 0 ? 1 : -1;  // what "line up" does to the value
  INT v;
  switch (code) {
    case SB_LINEUP: v = value + up; break;
    case SB_LINEDOWN: v = value - up; break;
    case SB_PAGEUP: v = value + up * pageStep; break;
    case SB_PAGEDOWN: v = value - up * pageStep; break;
    case SB_THUMBPOSITION:
    // The inverse of UI_ScrollPositionOf: with a minimum of -50, a thumb at 30 means the value
    // -20.
    case SB_THUMBTRACK: v = static_cast<INT>(thumb) + (minimum < 0 ? minimum : 0); break;
    case SB_TOP: v = direction == 0 ? maximum : minimum; break;
    case SB_BOTTOM: v = direction == 0 ? minimum : maximum; break;
    default: return 0;
  }
  *out = v < minimum ? minimum : v > maximum ? maximum : v;
  return 1;
}

INT UI_ScrollPositionOf(INT value, INT minimum) { return minimum < 0 ? value - minimum : value; }
