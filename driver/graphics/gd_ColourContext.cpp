/*
 * Turns the colour settings of a document into flags, matrices and gray adjustments, and then into
 * the transforms that pixels run through. clr_ReadSettings comes first, since it resets the
 * context and sets the flags and profile names that clr_BuildTransforms works from. The transforms
 * lie in the context's storage array, and the pointers to them stay null for whatever is not in
 * use. clr_ReleaseTransforms frees by storage slot, so a profile shared by text and images is
 * released once.
 */
#include "driver/graphics/gd_ColourContext.h"

#include "platform/winnls.h"

namespace {

// Indexed by setting 287, and the gammas below by setting 288. Settings 1 and 3 give 6500 and 22,
// a gamma of 2.2.
constexpr WORD kWhitePoints[3] = {5000, 6500, 9300};
constexpr WORD kGammas[5] = {10, 14, 18, 22, 26};

// Adjustments that are all zero set no flag, so no matrix is built for them and the pixels skip
// that step.
bool anyNonZero(const SHORT v[3]) { return v[0] != 0 || v[1] != 0 || v[2] != 0; }

}  // namespace

// The reset also wipes the library handle and the transform pointers, so this belongs before
// clr_BuildTransforms and the binding of the library.
void clr_ReadSettings(DrvColorContext* ctx, const ClrSettingFn& get, const ClrTextFn& text) {
  *ctx = DrvColorContext{};
  LONG mode, separate, kinds, method, textGray, graphicsGray, library;
  // If one of these cannot be read, the context stays empty and colours pass without adjustment.
  if (!get(270, &mode) || !get(1314, &separate) || !get(273, &kinds) || !get(286, &method) ||
      !get(1326, &textGray) || !get(1327, &graphicsGray) || !get(291, &library))
    return;
  // Reads brightness, saturation and contrast, and stores them once all three are there; a failed
  // read leaves out at zero.
  auto read3 = [&](WORD b, WORD s, WORD c, SHORT out[3]) {
    LONG v[3];
    if (!get(b, &v[0]) || !get(s, &v[1]) || !get(c, &v[2])) return false;
    for (int i = 0; i < 3; ++i) out[i] = static_cast<SHORT>(v[i]);
    return true;
  };
  const bool grayMode = mode == 1;
  // With separate values, bits 1, 2 and 4 of setting 273 switch on text, graphics and images one
  // by one. Otherwise any of these bits applies the one common set to all three.
  if (separate == 1) {
    if ((kinds & 1) && read3(275, 279, 283, ctx->adjust[1]) && anyNonZero(ctx->adjust[1])) {
      ctx->flags |= CLR_TEXT_ADJUST;
      if (!grayMode && textGray == 1) ctx->flags |= CLR_TEXT_GRAY_ADJUST;
    }
    if ((kinds & 2) && read3(276, 280, 284, ctx->adjust[2]) && anyNonZero(ctx->adjust[2])) {
      ctx->flags |= CLR_GRAPHICS_ADJUST;
      if (!grayMode && graphicsGray == 1) ctx->flags |= CLR_GRAPHICS_GRAY_ADJUST;
    }
    if ((kinds & 4) && read3(277, 281, 285, ctx->adjust[3]) && anyNonZero(ctx->adjust[3]))
      ctx->flags |= CLR_IMAGE_ADJUST;
  } else if ((kinds & 7) && read3(274, 278, 282, ctx->adjust[0]) && anyNonZero(ctx->adjust[0])) {
    ctx->flags |= CLR_ONE_ADJUST;
    if (!grayMode && (textGray == 1 || graphicsGray == 1)) ctx->flags |= CLR_ONE_GRAY_ADJUST;
  }
  LONG wp, gm;
  // The range test guards the two table lookups below.
  if (method == 1 && get(287, &wp) && get(288, &gm) && wp >= 0 && wp <= 2 && gm >= 0 && gm <= 4) {
    ctx->whitePoint = kWhitePoints[wp];
    ctx->gamma = kGammas[gm];
    ctx->flags |= CLR_WHITE_POINT;
  }
  LONG textProfile, imageProfile, useFirst;
  // Profiles need method 2 and the white point needs method 1, so a context never asks for both.
  if (method == 2 && text && get(1303, &textProfile) && get(1304, &imageProfile)) {
    const bool name1 = text(1832, ctx->profile1) && ctx->profile1[0] != 0;
    if (textProfile == 1 && name1) ctx->flags |= CLR_PROFILE_TEXT_GRAPHICS;
    // The second name must be readable even when images take the first profile, though it may then
    // be empty.
    if (imageProfile == 1 && get(1305, &useFirst) && text(1833, ctx->profile2)) {
      ctx->imagesUseProfile1 = useFirst == 1;
      // A value of setting 1305 other than 0 or 1 leaves images without a profile.
      if ((useFirst == 1 && name1) || (useFirst == 0 && ctx->profile2[0] != 0)) ctx->flags |= CLR_PROFILE_IMAGES;
    }
  }
  if (library != 0) ctx->flags |= CLR_MATCHING_LIBRARY;

  const SHORT* a = ctx->adjust[0];
  if (ctx->flags & CLR_ONE_ADJUST) {
    ctx->hasText = ctx->hasGraphics = ctx->hasImage = true;
    clr_BuildAdjustMatrix(&ctx->text, a[0], a[1], a[2]);
    ctx->graphics = ctx->image = ctx->text;
  }
  if (ctx->flags & CLR_ONE_GRAY_ADJUST) {
    ctx->hasTextGray = ctx->hasGraphicsGray = true;
    clr_BuildAdjustGray(&ctx->textGray, a[0], a[2]);
    ctx->graphicsGray = ctx->textGray;
  }
  // Ties the flags of a kind to the fields they fill. Images have no gray adjustment: their
  // grayFlag is 0, and the loop tests that before it follows the null pointers.
  struct Kind {
    WORD flag, grayFlag;
    const SHORT* v;
    bool* has;
    ClrMatrix* m;
    bool* hasGray;
    ClrGrayAdjust* g;
  };
  const Kind kindsList[3] = {
      {CLR_TEXT_ADJUST, CLR_TEXT_GRAY_ADJUST, ctx->adjust[1], &ctx->hasText, &ctx->text, &ctx->hasTextGray,
       &ctx->textGray},
      {CLR_GRAPHICS_ADJUST, CLR_GRAPHICS_GRAY_ADJUST, ctx->adjust[2], &ctx->hasGraphics, &ctx->graphics,
       &ctx->hasGraphicsGray, &ctx->graphicsGray},
      {CLR_IMAGE_ADJUST, 0, ctx->adjust[3], &ctx->hasImage, &ctx->image, nullptr, nullptr},
  };
  for (const Kind& k : kindsList) {
    if (ctx->flags & k.flag) {
      *k.has = true;
      clr_BuildAdjustMatrix(k.m, k.v[0], k.v[1], k.v[2]);
    }
    if (k.grayFlag != 0 && (ctx->flags & k.grayFlag)) {
      *k.hasGray = true;
      // Takes brightness and contrast; saturation, at index 1, has no meaning for gray.
      clr_BuildAdjustGray(k.g, k.v[0], k.v[2]);
    }
  }
}

namespace {

INT readProfile(ClrTransform* t, const WCHAR* name) {
  // The profile reader takes an ANSI path of at most 258 bytes.
  char path[259] = {};
  // A name that does not fit the buffer makes the conversion return 0, which ends here as a failed
  // read.
  if (WideCharToMultiByte(CP_ACP, 0, name, -1, path, sizeof path, nullptr, nullptr) == 0) return -2;
  return clr_ReadIccProfile(t, path);
}

}  // namespace

INT clr_BuildTransforms(DrvColorContext* ctx) {
  // A white point that cannot be built is no error: whiteGamma stays null and the step is left
  // out.
  if ((ctx->flags & CLR_WHITE_POINT) && clr_BuildWhitePoint(&ctx->storage[0], ctx->whitePoint, ctx->gamma) == 0)
    ctx->whiteGamma = &ctx->storage[0];
  const bool wantFirst = ctx->flags & CLR_PROFILE_TEXT_GRAPHICS;
  if (wantFirst) {
    if (readProfile(&ctx->storage[1], ctx->profile1) != 0) return -3;
    ctx->profileTextGraphics = &ctx->storage[1];
  }
  if (ctx->flags & CLR_PROFILE_IMAGES) {
    if (ctx->imagesUseProfile1) {
      if (!wantFirst) {
        if (readProfile(&ctx->storage[1], ctx->profile1) != 0) return -3;
        // Images only: the first profile serves them alone.
      }
      // Shares the slot with text and graphics, so the file is read once.
      ctx->profileImage = &ctx->storage[1];
    } else {
      if (readProfile(&ctx->storage[2], ctx->profile2) != 0) return -4;
      ctx->profileImage = &ctx->storage[2];
    }
  }
  return 0;
}

void clr_ReleaseTransforms(DrvColorContext* ctx) {
  for (ClrTransform& t : ctx->storage) clr_ReleaseTransform(&t);
  ctx->whiteGamma = ctx->profileTextGraphics = ctx->profileImage = nullptr;
}
