// The colour settings of a document: which adjustments, white point and
// gamma, profiles and colour-matching library the colours pass through.
#pragma once

#include <functional>

#include "driver/graphics/gd_ColourMath.h"
#include "driver/graphics/gd_ColourTransform.h"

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

// Image flags, rebuilt before each image.
enum : WORD {
  CLR_IMAGE_MATRIX = 0x0002,
  CLR_IMAGE_WHITE_POINT = 0x0008,
  CLR_IMAGE_PROFILE = 0x0010,
  CLR_IMAGE_GRAY = 0x0020,
  CLR_IMAGE_QUEUE = 0x0100,
};

// Steps of a converted colour, in the order they run: gray, gray
// adjustment, inversion, white point and gamma, profile, matrix, black.
enum : WORD {
  CLR_STEP_GRAY = 0x01,
  CLR_STEP_MATRIX = 0x02,
  CLR_STEP_GRAY_ADJUST = 0x04,
  CLR_STEP_WHITE_POINT = 0x08,
  CLR_STEP_PROFILE = 0x10,
  CLR_STEP_BLACK = 0x20,
};

// The outside colour-matching library: its file is named by driver string 4,
// its data path by driver string 1. Pixels are 24-bit, B, G, R.
using VEK_LoadFn = DWORD (*)(LPCWSTR dataPath);                  // 0: no library
using VEK_FreeFn = void (*)(DWORD handle);
using VEK_BeginFn = INT (*)(DWORD handle, BYTE mode, void* params);  // 0 success
using VEK_ParamFn = INT (*)(DWORD handle, const BYTE* pixels, DWORD width, DWORD height);  // 0 success
using VEK_EndFn = INT (*)(DWORD handle, const BYTE* last, void* params);  // 0 convert, 1 leave unchanged
using VEK_ConvertFn = INT (*)(DWORD handle, const BYTE* src, BYTE* dst, DWORD width, DWORD height);  // 0 success
using VEK_DeleteFn = void (*)(DWORD handle, const BYTE* last, void* params);
struct VekProcs {
  VEK_LoadFn load;
  VEK_FreeFn free;
  VEK_BeginFn begin;
  VEK_ParamFn param;
  VEK_EndFn end;
  VEK_ConvertFn convert;
  VEK_DeleteFn remove;
};
// The parameter record handed through the library's set calls; its content
// is the library's.
constexpr DWORD CLR_VEK_PARAMS_SIZE = 256;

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
  WORD textSteps, graphicsSteps;  // rewritten for every converted colour
  WORD imageFlags;                // CLR_IMAGE_*
  // The profiles named by settings 1832 and 1833, and whether images take
  // the first (setting 1305).
  WCHAR profile1[129], profile2[129];
  BYTE imagesUseProfile1;
  // Transforms in use (pointing into the storage below, or none); the
  // image profile may be the same as the text-and-graphics one.
  ClrTransform* whiteGamma;
  ClrTransform* profileTextGraphics;
  ClrTransform* profileImage;
  ClrTransform storage[3];  // white point and gamma, profile 1, profile 2
  HMODULE library;
  VekProcs vek;
  DWORD libraryHandle;  // 0: the library is not in use
  BYTE matchingMode;    // setting 291, read again before each image
  BYTE params[CLR_VEK_PARAMS_SIZE];
};

// A setting's effective value by identifier; false when it cannot be read.
using ClrSettingFn = std::function<bool(WORD id, LONG* value)>;
// A text setting into out (capacity 129 characters); false when it cannot
// be read.
using ClrTextFn = std::function<bool(WORD id, WCHAR* out)>;
// The flags, adjustment values, white point, gamma and profile names from
// the settings, then the matrices and gray adjustments they ask for. Without
// a text reader no profile is asked for.
void clr_ReadSettings(DrvColorContext* ctx, const ClrSettingFn& get, const ClrTextFn& text = {});
// The transforms of the flags: white point and gamma, then profile 1 and
// profile 2 read from their files. 0, or -3 (profile 1) or -4 (profile 2)
// when a profile could not be read. Transforms are released with
// clr_ReleaseTransforms.
INT clr_BuildTransforms(DrvColorContext* ctx);
void clr_ReleaseTransforms(DrvColorContext* ctx);
