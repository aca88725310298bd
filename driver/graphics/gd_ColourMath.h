// The arithmetic of colours: adjustment matrices and gray adjustments,
// the small pixel converters, the gray tests of the page's colour
// classification and its set of distinct colours, and the run detection of
// image bands.
#pragma once

#include "driver/common/clr_ColourAdjust.h"
#include "platform/wintypes.h"

struct ClrGrayAdjust {
  LONG factor;
  LONG offset;
};

INT clr_BuildAdjustGray(ClrGrayAdjust* g, INT brightness, INT contrast);
void clr_ApplyGrayAdjust(const ClrGrayAdjust* g, const BYTE* src, BYTE* dst, LONG count);
void clr_InvertGray(const BYTE* src, BYTE* dst, LONG width, LONG height);
void clr_NonWhiteToBlack(const BYTE* src, BYTE* dst, LONG width, LONG height);

// Verdicts: 1 colour, 2 gray, 3 near gray, 4 not classified.
BOOL clr_IsNearGray(INT r, INT g, INT b);
// mode 1 strict, 2 tolerant.
INT clr_ClassifyRgb(const BYTE* pixels, LONG width, LONG height, INT mode);
INT clr_ClassifyIndexed(const BYTE* indexes, LONG width, LONG height, const BYTE* palette, LONG count, INT depth,
                        INT mode);

// The distinct colours of a page (0x00RRGGBB), at most `maximum` (0-15).
struct DrvColorUsage {
  DWORD active;
  WORD count;
  WORD maximum;
  DWORD whiteMode;  // 0 white is not collected, 1 it is
  DWORD slots[16];
};
static_assert(sizeof(DrvColorUsage) == 76);
INT cu_Init(DrvColorUsage* set, DWORD active, WORD maximum, DWORD whiteMode);
void cu_Stop(DrvColorUsage* set);
INT cu_Add(DrvColorUsage* set, DWORD colour);
// code 2 with an active set: 2 + 16 * count; else the code itself.
void cu_PageCode(const DrvColorUsage* set, BYTE code, BYTE* out);

// Run memory of the image queue: 6 new run, 7 same run, 8 no run.
struct DrvImageRun {
  WORD kind;
  WORD bits;
  DWORD width;   // 0: the run is not held by its width
  DWORD height;  // 0: not by its height
};
INT iq_CheckRun(DrvImageRun* run, DWORD width, DWORD height, INT bits, INT ropKind, DWORD rop, INT kind);
