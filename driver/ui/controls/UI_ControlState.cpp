/*
 * Turns a display state into show and enable calls, with a separate path for edit fields because
 * these also have a read-only style, and scales the row height of owner-drawn lists to the screen.
 */
#include "driver/ui/controls/UI_ControlState.h"

#include "driver/ui/controls/UI_Metrics.h"
#include "platform/commctrl.h"

BOOL UI_ShowControlState(HWND window, SHORT state) {
  if (!window) return 0;
  if (state == UI_STATE_HIDDEN) {
    EnableWindow(window, FALSE);
    ShowWindow(window, SW_HIDE);
    return 1;
  }
  ShowWindow(window, SW_SHOW);
  EnableWindow(window, state == UI_STATE_DIMMED || state == UI_STATE_VARIES ? FALSE : TRUE);
  return 1;
}

BOOL UI_ShowEditState(HWND window, SHORT state) {
  if (!window) return 0;
  if (state == UI_STATE_DIMMED) {
    ShowWindow(window, SW_SHOW);
    // A read-only style left over from state 14 is cleared, so disabling alone gives the look.
    SendMessageW(window, EM_SETREADONLY, FALSE, 0);
    EnableWindow(window, FALSE);
  } else if (state == UI_STATE_HIDDEN) {
    SendMessageW(window, EM_SETREADONLY, FALSE, 0);
    EnableWindow(window, FALSE);
    ShowWindow(window, SW_HIDE);
  } else {
    ShowWindow(window, SW_SHOW);
    EnableWindow(window, TRUE);
    SendMessageW(window, EM_SETREADONLY, state == UI_STATE_READONLY ? TRUE : FALSE, 0);
  }
  return 1;
}

INT UI_ListItemHeight(HWND window, BOOL tall) {
  const INT n = tall ? 26 : 15;
  HDC dc = GetDC(window);
  // Without a DC the height stays unscaled.
  const INT h = dc ? UI_ScaleY(dc, n) : n;
  if (dc) ReleaseDC(window, dc);
  return h;
}
