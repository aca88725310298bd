// The colour settings of a document: which adjustments, white point and
// gamma, profiles and colour-matching library the colours pass through.
#pragma once

#include <functional>

#include "driver/graphics/gd_ColourMath.h"

enum : WORD {
  CLR_TEXT_ADJUST = 0x0001,
  CLR_TEXT_GRAY_ADJUST = 0x0002,
  CLR_GRAPHICS_ADJUST = 0x0004,
  CLR_GRAPHICS_GRAY_ADJUST = 0x0008,
  CLR_IMAGE_ADJUST = 0x0010,
  CLR_ONE_ADJUST = 0x0020,
  CLR_ONE_GRAY_ADJUST = 0x0040,
  CLR_WHITE_POINT = 0x0080,
  CLR_PROFILE_TEXT_GRAPHICS = 0x0100,
  CLR_PROFILE_IMAGES = 0x0200,
  CLR_MATCHING_LIBRARY = 0x0400,
};

struct DrvColorContext {
  WORD flags;
  // The twelve adjustment values: all kinds, text, graphics, images; each
  // brightness, saturation, contrast.
  SHORT adjust[4][3];
  WORD whitePoint;  // kelvin
  WORD gamma;       // times 10
  bool hasText, hasGraphics, hasImage, hasTextGray, hasGraphicsGray;
  ClrMatrix text, graphics, image;
  ClrGrayAdjust textGray, graphicsGray;
};

// A setting's effective value by identifier; false when it cannot be read.
using ClrSettingFn = std::function<bool(WORD id, LONG* value)>;
// The flags, adjustment values, white point and gamma from the settings,
// then the matrices and gray adjustments they ask for.
void clr_ReadSettings(DrvColorContext* ctx, const ClrSettingFn& get);
