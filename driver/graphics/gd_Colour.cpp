// Colours of fills on their way to the library. The colour context (the
// adjustments, white point, profiles and the colour-matching library) is
// not part of this driver yet: only the steps that need none of it run
// here, the gray handling of fills and the kinds printed in black.
#include <cstring>

#include "driver/graphics/gd_Draw.h"
#include "driver/graphics/gd_Pdev.h"

INT clr_ConvertFill(DrvPDEV* pdev, const BYTE* in, BYTE* out, LONG count) {
  if (pdev == nullptr || in == nullptr || out == nullptr || count < 0) return -1;
  const SHORT grayHandling = pdev_GetSetting(pdev, 1327);
  const SHORT black = pdev_GetSetting(pdev, 454);
  bool allGray = true;
  for (LONG i = 0; i < count && allGray; ++i) allGray = in[3 * i] == in[3 * i + 1] && in[3 * i + 1] == in[3 * i + 2];
  if (grayHandling == 1 && allGray) {
    // One byte a pixel, inverted: the library takes gray as ink.
    for (LONG i = 0; i < count; ++i) out[i] = static_cast<BYTE>(255 - in[3 * i]);
    return 2;
  }
  std::memmove(out, in, static_cast<size_t>(count) * 3);
  if (black == 2 || black == 3)
    for (LONG i = 0; i < count; ++i) {
      BYTE* p = out + 3 * i;
      if (!(p[0] == 255 && p[1] == 255 && p[2] == 255)) p[0] = p[1] = p[2] = 0;
    }
  return 1;
}
