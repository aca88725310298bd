// Colours on their way to the library, through the document's colour
// context: gray handling and adjustments, white point and gamma, ICC
// profiles, the kinds printed in black and colour mode gray; and the
// outside colour-matching library, which sees each run of queued image
// bands as one set before converting them.
#include <cstring>
#include <new>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/graphics/gd_Classify.h"
#include "driver/graphics/gd_ColourContext.h"
#include "driver/graphics/gd_Escape.h"
#include "driver/graphics/gd_Draw.h"
#include "driver/graphics/gd_ImageQueue.h"
#include "driver/graphics/gd_Pdev.h"
#include "platform/wininfo.h"
#include "platform/winload.h"
#include "platform/winmem.h"
#include "platform/winnls.h"
#include "platform/winstring.h"

namespace {

// The device keeps the context as an opaque pointer; this cast gives null when none has been made.
DrvColorContext* ctxOf(DrvPDEV* pdev) { return static_cast<DrvColorContext*>(pdev->colourContext); }

// True with an empty out is possible: the setting was read but its slot held no string.
// clr_ReadSettings therefore tests the first character as well as the result.
bool readText(DrvPDEV* pdev, WORD id, WCHAR* out) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot slot = 0;
  out[0] = 0;
  // Type 6 is the one whose slot is used as the address of a string; any other type is refused
  // before the cast below.
  if (dm_GetValue(id, &pdev->settings, pdev->deviceSettings, &type, &size, &slot) != DM_ST_OK || type != 6)
    return false;
  const auto* text = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(slot));
  // Keeps at most 128 characters and the terminator, which fills the 129 places of profile1 and
  // profile2.
  if (text != nullptr) lstrcpynW(out, text, 129);
  return true;
}

// The parameter set and the handle go back through the library's own entry points, so this has to
// happen before FreeLibrary. What is released is also cleared: a second call does nothing, and a
// library that never gave a handle is just unloaded.
void unbindLibrary(DrvColorContext* ctx) {
  if (ctx->libraryHandle != 0) {
    ctx->vek.remove(ctx->libraryHandle, nullptr, nullptr);
    ctx->vek.free(ctx->libraryHandle);
  }
  ctx->libraryHandle = 0;
  if (ctx->library != nullptr) FreeLibrary(ctx->library);
  ctx->library = nullptr;
  ctx->vek = VekProcs{};
}

void destroy(DrvColorContext* ctx) {
  if (ctx == nullptr) return;
  unbindLibrary(ctx);
  clr_ReleaseTransforms(ctx);
  delete ctx;
}

// A missing file, entry point or handle leaves the library out of use.
void bindLibrary(DrvPDEV* pdev, DrvColorContext* ctx) {
  // Binds at most once for a context. Failure is not reported: libraryHandle stays 0 and setup
  // still succeeds, with images converted by the driver's own steps.
  if (!(ctx->flags & CLR_MATCHING_LIBRARY) || ctx->libraryHandle != 0 || pdev->printer == nullptr) return;
  LPWSTR file = ddd_GetDLLName(pdev->printer, 4);
  if (file == nullptr) return;
  ctx->library = LoadLibraryW(file);
  GlobalFree(file);
  if (ctx->library == nullptr) return;
  VekProcs& v = ctx->vek;
  v.load = tavo_proc<VEK_LoadFn>(ctx->library, "VEK_LoadVEK32");
  v.free = tavo_proc<VEK_FreeFn>(ctx->library, "VEK_FreeVEK32");
  v.begin = tavo_proc<VEK_BeginFn>(ctx->library, "VEK_CreateParam_Begin32");
  v.param = tavo_proc<VEK_ParamFn>(ctx->library, "VEK_CreateParam32");
  v.end = tavo_proc<VEK_EndFn>(ctx->library, "VEK_CreateParam_End32");
  v.convert = tavo_proc<VEK_ConvertFn>(ctx->library, "VEK_ColorConvert32");
  v.remove = tavo_proc<VEK_DeleteFn>(ctx->library, "VEK_DeleteParam32");
  // The data is loaded after all seven entry points are found, so a nonzero libraryHandle also
  // means that every pointer in vek can be called. clr_PrepareImage and clr_ConvertQueue rely on
  // this and test the handle alone.
  if (v.load && v.free && v.begin && v.param && v.end && v.convert && v.remove) {
    LPWSTR data = ddd_GetDLLName(pdev->printer, 1);
    if (data != nullptr) {
      ctx->libraryHandle = v.load(data);
      GlobalFree(data);
    }
  }
  if (ctx->libraryHandle == 0) unbindLibrary(ctx);
}

// OK: 0, printing goes on without that profile; Cancel keeps the error.
INT showProfileError(const DrvColorContext* ctx, INT result) {
  // setup passes in just two codes: -3 for the first profile and -4 for the second.
  const WCHAR* name = result == -3 ? ctx->profile1 : ctx->profile2;
  WCHAR format[512];
  std::u16string text;
  if (res_LoadString(1, format, 512) > 0) {
    text = format;
    const size_t at = text.find(u"%s");
    // The name goes in by plain replacement, not through a format call, so a percent sign in a
    // file name stays as it is. A text without %s is shown unchanged.
    if (at != std::u16string::npos) text.replace(at, 2, name);
  } else {
    text = u"ICCプロファイルが使用できません。\n色補正を実施せず印刷処理を続行します。";
  }
  UINT style = MB_ICONINFORMATION | MB_OKCANCEL;
  WCHAR language[16];
  const INT n = res_LoadString(17, language, 16);
  if (n > 0 && (CompareStringW(0, NORM_IGNORECASE, language, n, u"1037", n) == CSTR_EQUAL ||
                CompareStringW(0, NORM_IGNORECASE, language, n, u"1025", n) == CSTR_EQUAL))
    style |= MB_RTLREADING | MB_RIGHT;
  // A message box that could not be shown returns 0, not IDOK, so the error is kept as if Cancel
  // had been pressed.
  return MessageBoxW(nullptr, text.c_str(), u"警告", style) == IDOK ? 0 : result;
}

// Builds a whole new context on the side and swaps it in at the end. On failure the previous
// context, if there is one, stays in place.
INT setup(DrvPDEV* pdev) {
  auto* ctx = new (std::nothrow) DrvColorContext{};
  if (ctx == nullptr) return -2;
  clr_ReadSettings(
      ctx,
      [pdev](WORD id, LONG* v) {
        *v = pdev_GetSettingLong(pdev, id);
        return true;
      },
      [pdev](WORD id, WCHAR* out) { return readText(pdev, id, out); });
  INT r = clr_BuildTransforms(ctx);
  // clr_BuildTransforms stops at the first profile it cannot read. After OK on -3 neither profile
  // is in use, while after OK on -4 the text and graphics profile still is.
  if (r == -3 || r == -4) r = showProfileError(ctx, r);
  if (r == 0) bindLibrary(pdev, ctx);
  if (r != 0) {
    destroy(ctx);
    return r;
  }
  destroy(ctxOf(pdev));
  pdev->colourContext = ctx;
  return 0;
}

// The context, made on first use when the document start did not make it.
DrvColorContext* context(DrvPDEV* pdev) {
  // A failed setup stores nothing, so the next call tries again.
  if (pdev->colourContext == nullptr && setup(pdev) != 0) return nullptr;
  return ctxOf(pdev);
}

// Works in place, three bytes in and one out: the write at i never passes the read at 3 * i. The
// weights add up to 256, so white gives 0 and black 255. Pure red gives 77 * 255 >> 8 = 76, stored
// as 179.
void toInvertedGray(BYTE* pixels, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    const BYTE* p = pixels + 3 * i;
    pixels[i] = static_cast<BYTE>(255 - ((77 * p[2] + 151 * p[1] + 28 * p[0]) >> 8));
  }
}

// form 0 text, 1 fill.
INT convertColour(DrvPDEV* pdev, INT form, const BYTE* in, BYTE* out, LONG count) {
  // Returns 1 when out holds B, G, R triples, 2 when it holds one inverted gray byte a pixel, and
  // -1 on failure. The caller needs the result to know how to read out, which must have room for
  // three bytes a pixel.
  if (pdev == nullptr || in == nullptr || out == nullptr || count < 0) return -1;
  DrvColorContext* ctx = context(pdev);
  if (ctx == nullptr) return -1;
  const bool grayMode = pdev_GetSetting(pdev, 270) == 1;
  const SHORT grayHandling = pdev_GetSetting(pdev, form == 0 ? 1326 : 1327);
  const SHORT blackKinds = pdev_GetSetting(pdev, 454);
  // Setting 454 chooses what is printed in black: 1 text, 2 fills, 3 both.
  const bool black = blackKinds == 3 || blackKinds == (form == 0 ? 1 : 2);
  const bool hasMatrix = form == 0 ? ctx->hasText : ctx->hasGraphics;
  const bool hasGray = form == 0 ? ctx->hasTextGray : ctx->hasGraphicsGray;
  WORD steps = 0;
  // The stamp prints in the colour the user picked for it.
  if (!job_StampActive(pdev)) {
    // The object's own verdict says whether it is gray, as the page
    // classification saw it.
    if (grayHandling == 1 && clr_ReuseVerdict(pdev->sheet.objectVerdict, in, count, 1, 4, 24, TRUE) == 2) {
      steps |= CLR_STEP_GRAY;
      if (hasGray) steps |= CLR_STEP_GRAY_ADJUST;
    }
    // In colour mode the colour steps are left out for gray objects. In gray mode they are left
    // out for kinds printed in black, so there the white test sees the colour as it came in.
    if (grayMode ? !black : !(steps & CLR_STEP_GRAY)) {
      if (hasMatrix) steps |= CLR_STEP_MATRIX;
      if (ctx->whiteGamma != nullptr) steps |= CLR_STEP_WHITE_POINT;
      if (ctx->profileTextGraphics != nullptr) steps |= CLR_STEP_PROFILE;
    }
    if (black) steps |= CLR_STEP_BLACK;
  }
  (form == 0 ? ctx->textSteps : ctx->graphicsSteps) = steps;
  // The gray path returns before the colour steps, whatever other bits are set. A gray of 200
  // without adjustment leaves as 55.
  if (steps & CLR_STEP_GRAY) {
    // One byte a pixel, inverted: the library takes gray as ink.
    std::vector<BYTE> gray(static_cast<size_t>(count));
    clr_RgbToGray(in, gray.data(), count, 1);
    if (steps & CLR_STEP_GRAY_ADJUST)
      clr_ApplyGrayAdjust(form == 0 ? &ctx->textGray : &ctx->graphicsGray, gray.data(), gray.data(), count);
    clr_InvertGray(gray.data(), out, count, 1);
    return 2;
  }
  // memmove allows in and out to be the same buffer. The steps below then all work in place on
  // out.
  std::memmove(out, in, static_cast<size_t>(count) * 3);
  if (steps & CLR_STEP_WHITE_POINT) clr_ApplyTransform(ctx->whiteGamma, out, out, count);
  if (steps & CLR_STEP_PROFILE) clr_ApplyTransform(ctx->profileTextGraphics, out, out, count);
  if (steps & CLR_STEP_MATRIX) clr_ApplyAdjustMatrix(form == 0 ? &ctx->text : &ctx->graphics, out, out, count);
  // Black comes last because it tests for exact white: a light colour that the steps above raise
  // to 255, 255, 255 stays white, and the rest turns black.
  if (steps & CLR_STEP_BLACK) clr_NonWhiteToBlack(out, out, count, 1);
  return 1;
}

// White point and gamma, then the image profile, in place.
void transformImage(const DrvColorContext* ctx, BYTE* pixels, LONG count) {
  if (ctx->imageFlags & CLR_IMAGE_WHITE_POINT) clr_ApplyTransform(ctx->whiteGamma, pixels, pixels, count);
  if (ctx->imageFlags & CLR_IMAGE_PROFILE) clr_ApplyTransform(ctx->profileImage, pixels, pixels, count);
}

}  // namespace

INT clr_Setup(DrvPDEV* pdev) { return pdev == nullptr ? -1 : setup(pdev); }

// The pointer is cleared so that a later conversion makes a new context instead of using the
// deleted one. pdev must not be null.
void clr_Destroy(DrvPDEV* pdev) {
  destroy(ctxOf(pdev));
  pdev->colourContext = nullptr;
}

INT clr_ConvertFill(DrvPDEV* pdev, const BYTE* in, BYTE* out, LONG count) {
  return convertColour(pdev, 1, in, out, count);
}

INT clr_ConvertText(DrvPDEV* pdev, const BYTE* in, BYTE* out, LONG count) {
  return convertColour(pdev, 0, in, out, count);
}

// Unlike the converters this does not make a context; without one the answer is -1. Otherwise 4
// means that images are being queued and 3 that they are not.
INT clr_QueueMode(DrvPDEV* pdev) {
  const DrvColorContext* ctx = pdev == nullptr ? nullptr : ctxOf(pdev);
  if (ctx == nullptr) return -1;
  return (ctx->imageFlags & CLR_IMAGE_QUEUE) ? 4 : 3;
}

INT clr_PrepareImage(DrvPDEV* pdev, LONG width, LONG height, INT bits, INT ropKind, DWORD rop, INT kind) {
  DrvColorContext* ctx = context(pdev);
  if (ctx == nullptr) return -1;
  const bool grayMode = pdev_GetSetting(pdev, 270) == 1;
  ctx->matchingMode = static_cast<BYTE>(pdev_GetSetting(pdev, 291));
  // Just the queue bit survives from the image before, since a run spans several images; the other
  // bits are worked out again from the context.
  WORD f = ctx->imageFlags & CLR_IMAGE_QUEUE;
  if (ctx->hasImage) f |= CLR_IMAGE_MATRIX;
  if (ctx->whiteGamma != nullptr) f |= CLR_IMAGE_WHITE_POINT;
  if (ctx->profileImage != nullptr) f |= CLR_IMAGE_PROFILE;
  ctx->imageFlags = f;
  INT r = 0;
  if (ctx->matchingMode != 0 && ctx->libraryHandle != 0) {
    // The queue is created when an image first needs matching, because the run memory that
    // iq_CheckRun compares with lives in it.
    if (pdev->imageQueue == nullptr && iq_Begin(pdev) != 0) return -1;
    auto* q = static_cast<DrvImageQueue*>(pdev->imageQueue);
    switch (iq_CheckRun(&q->run, static_cast<DWORD>(width), static_cast<DWORD>(height), bits, ropKind, rop, kind)) {
      case 8:
        // The run ends: its bands are matched as one set, then queue mode ends.
        r = iq_Flush(pdev, TRUE);
        // Cleared after the flush, not before: clr_ConvertQueue matches bands only while this bit
        // is set.
        ctx->imageFlags &= ~CLR_IMAGE_QUEUE;
        break;
      case 6:
        // A new run starts with this image, so the bands of the run before are flushed first and
        // the two are not matched as one set.
        r = iq_Flush(pdev, TRUE);
        ctx->imageFlags |= CLR_IMAGE_QUEUE;
        break;
      case 7: ctx->imageFlags |= CLR_IMAGE_QUEUE; break;
      default: r = -1;
    }
  }
  if (grayMode) ctx->imageFlags |= CLR_IMAGE_GRAY;
  return r == 0 ? 0 : -1;
}

// Converts in place and returns 1 for B, G, R or 2 for inverted gray, where just the first count
// bytes still hold pixels. A black and white palette forces gray, and that bit stays set until
// clr_PrepareImage rebuilds the flags.
INT clr_ConvertImage(DrvPDEV* pdev, BYTE* pixels, DWORD count, BOOL blackWhitePalette) {
  DrvColorContext* ctx = context(pdev);
  if (ctx == nullptr || pixels == nullptr) return -1;
  if (blackWhitePalette) ctx->imageFlags |= CLR_IMAGE_GRAY;
  const LONG n = static_cast<LONG>(count);
  transformImage(ctx, pixels, n);
  if (ctx->imageFlags & CLR_IMAGE_MATRIX) clr_ApplyAdjustMatrix(&ctx->image, pixels, pixels, n);
  if (!(ctx->imageFlags & CLR_IMAGE_GRAY)) return 1;
  toInvertedGray(pixels, count);
  return 2;
}

// The queue bit is left out of the test, so TRUE speaks for the driver's own steps and not for the
// matching library. Without a context the answer is FALSE.
BOOL clr_ImageKeepsPixels(DrvPDEV* pdev) {
  const DrvColorContext* ctx = pdev == nullptr || pdev->colourContext == nullptr ? nullptr : ctxOf(pdev);
  return ctx != nullptr &&
         (ctx->imageFlags & (CLR_IMAGE_MATRIX | CLR_IMAGE_WHITE_POINT | CLR_IMAGE_PROFILE | CLR_IMAGE_GRAY)) == 0;
}

// Works in two passes because the library must see the whole set before it converts any of it. The
// first pass transforms each band and shows it to the library; the second converts, adjusts and
// turns gray. A failure part way leaves the earlier bands converted.
INT clr_ConvertQueue(DrvPDEV* pdev, DrvImageQueue* q, BOOL keepQueueMode) {
  DrvColorContext* ctx = pdev->colourContext != nullptr ? ctxOf(pdev) : nullptr;
  // With keepQueueMode FALSE the bit goes before queueMode is worked out, so these bands are
  // converted without the library.
  if (ctx != nullptr && !keepQueueMode) ctx->imageFlags &= ~CLR_IMAGE_QUEUE;
  if (q == nullptr || q->first == nullptr) return 0;
  if (ctx == nullptr) return -1;
  // queueMode remembers that a set was begun and has to be deleted; matching says whether the
  // library still converts pixels and can be turned off along the way.
  const bool queueMode = (ctx->imageFlags & CLR_IMAGE_QUEUE) && ctx->libraryHandle != 0;
  bool matching = queueMode;
  const VekProcs& v = ctx->vek;
  const DWORD h = ctx->libraryHandle;
  if (matching) {
    std::memset(ctx->params, 0, sizeof ctx->params);
    // Returns directly, not through fail, since no set was begun that would need deleting.
    if (v.begin(h, ctx->matchingMode, ctx->params) != 0) return -6;
  }
  const BYTE* last = q->last->pixels;
  // A set that was begun is always deleted.
  auto fail = [&](INT r) {
    if (queueMode) v.remove(h, last, ctx->params);
    return r;
  };
  if ((ctx->imageFlags & (CLR_IMAGE_MATRIX | CLR_IMAGE_WHITE_POINT | CLR_IMAGE_PROFILE | CLR_IMAGE_GRAY)) == 0 &&
      !matching)
    return 0;
  for (DrvImageEntry* e = q->first; e != nullptr; e = e->next) {
    // Done before the library sees the band, so the set is built from the same pixels that are
    // converted later. Rows follow each other without padding.
    transformImage(ctx, e->pixels, static_cast<LONG>(e->desc.width) * e->desc.height);
    if (matching && v.param(h, e->pixels, e->desc.width, e->desc.height) != 0) return fail(-6);
  }
  if (matching) {
    const INT end = v.end(h, last, ctx->params);
    if (end == 1) {
      // The library leaves these images as they are.
      matching = false;
      ctx->imageFlags &= ~CLR_IMAGE_QUEUE;
    } else if (end != 0) {
      return fail(-6);
    }
  }
  for (DrvImageEntry* e = q->first; e != nullptr; e = e->next) {
    const DWORD n = static_cast<DWORD>(e->desc.width) * e->desc.height;
    if (matching) {
      // The library writes to a second buffer. The entry owns its pixels, so the old buffer is
      // deleted after the conversion succeeded; on failure the entry keeps it.
      BYTE* converted = new (std::nothrow) BYTE[static_cast<size_t>(n) * 3];
      if (converted == nullptr) return fail(-2);
      if (v.convert(h, e->pixels, converted, e->desc.width, e->desc.height) != 0) {
        delete[] converted;
        return fail(-6);
      }
      delete[] e->pixels;
      e->pixels = converted;
    }
    if (ctx->imageFlags & CLR_IMAGE_MATRIX)
      clr_ApplyAdjustMatrix(&ctx->image, e->pixels, e->pixels, static_cast<LONG>(n));
    // Colour mode gray prints queued images gray as well.
    if ((ctx->imageFlags & CLR_IMAGE_GRAY) && e->desc.colorSpace == 4) {
      // The description has to follow the pixels: a band of 100 by 10 shrinks from 3000 to 1000
      // bytes and moves from colour space 4 to 3. The buffer itself keeps its size.
      toInvertedGray(e->pixels, n);
      e->desc.colorSpace = 3;
      e->desc.imageSize = n;
    }
  }
  if (queueMode) v.remove(h, last, ctx->params);
  return 0;
}
