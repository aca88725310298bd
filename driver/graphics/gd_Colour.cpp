// Colours on their way to the library, through the document's colour
// settings: the gray handling and adjustments of fills, the adjustment of
// images, the kinds printed in black and colour mode gray. White point and
// gamma, ICC profiles and the colour-matching library are read as
// settings but not applied: their transforms are not part of this driver
// yet.
#include <cstring>
#include <new>
#include <vector>

#include "driver/graphics/gd_ColourContext.h"
#include "driver/graphics/gd_Draw.h"
#include "driver/graphics/gd_Pdev.h"

namespace {

DrvColorContext* context(DrvPDEV* pdev) {
  if (pdev->colourContext == nullptr) {
    auto* ctx = new (std::nothrow) DrvColorContext;
    if (ctx == nullptr) return nullptr;
    clr_ReadSettings(ctx, [pdev](WORD id, LONG* v) {
      *v = pdev_GetSettingLong(pdev, id);
      return true;
    });
    pdev->colourContext = ctx;
  }
  return static_cast<DrvColorContext*>(pdev->colourContext);
}

}  // namespace

DrvColorContext* clr_Context(DrvPDEV* pdev) { return context(pdev); }

void clr_Destroy(DrvPDEV* pdev) {
  delete static_cast<DrvColorContext*>(pdev->colourContext);
  pdev->colourContext = nullptr;
}

INT clr_ConvertFill(DrvPDEV* pdev, const BYTE* in, BYTE* out, LONG count) {
  if (pdev == nullptr || in == nullptr || out == nullptr || count < 0) return -1;
  const DrvColorContext* ctx = context(pdev);
  if (ctx == nullptr) return -1;
  const bool grayMode = pdev_GetSetting(pdev, 270) == 1;
  const SHORT grayHandling = pdev_GetSetting(pdev, 1327);
  const SHORT blackKinds = pdev_GetSetting(pdev, 454);
  const bool black = blackKinds == 2 || blackKinds == 3;
  bool allGray = true;
  for (LONG i = 0; i < count && allGray; ++i) allGray = in[3 * i] == in[3 * i + 1] && in[3 * i + 1] == in[3 * i + 2];
  if (grayHandling == 1 && allGray) {
    // One byte a pixel, inverted: the library takes gray as ink.
    std::vector<BYTE> gray(static_cast<size_t>(count));
    clr_RgbToGray(in, gray.data(), count, 1);
    if (ctx->hasGraphicsGray) clr_ApplyGrayAdjust(&ctx->graphicsGray, gray.data(), gray.data(), count);
    clr_InvertGray(gray.data(), out, count, 1);
    return 2;
  }
  std::memmove(out, in, static_cast<size_t>(count) * 3);
  if ((!grayMode || !black) && ctx->hasGraphics) clr_ApplyAdjustMatrix(&ctx->graphics, out, out, count);
  if (black) clr_NonWhiteToBlack(out, out, count, 1);
  return 1;
}

INT clr_ConvertImagePixels(DrvPDEV* pdev, BYTE* pixels, DWORD count) {
  const DrvColorContext* ctx = context(pdev);
  if (ctx == nullptr) return -1;
  const LONG n = static_cast<LONG>(count);
  if (ctx->hasImage) clr_ApplyAdjustMatrix(&ctx->image, pixels, pixels, n);
  if (pdev_GetSetting(pdev, 270) != 1) return 1;
  for (DWORD i = 0; i < count; ++i) {
    const BYTE* p = pixels + 3 * i;
    pixels[i] = static_cast<BYTE>(255 - ((77 * p[2] + 151 * p[1] + 28 * p[0]) >> 8));
  }
  return 2;
}
