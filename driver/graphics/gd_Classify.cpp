/*
 * Decides whether the objects drawn on a page make it a colour page and collects the page's
 * distinct colours. The clr_Classify wrappers feed clr_ClassifyObject with the PDEV's own verdict
 * and colour set; it classifies only while page_ColourDecided is false, calls page_MarkColour on
 * the first colour object, and adds pixels to the set through cu_AddBitmap even after the
 * decision. All of this turns on sheet.colourWord, where 0 means undecided. sheet_ResetColourMode
 * and clr_ResetDetection put the word and the set back to the layout's settings.
 */
#include "driver/graphics/gd_Classify.h"

#include "driver/graphics/gd_ColourMath.h"
#include "driver/graphics/gd_Pdev.h"

namespace {

// The first byte becomes the highest: 0x12, 0x34, 0x56 give 0x123456.
DWORD colourOf(const BYTE* p) { return static_cast<DWORD>(p[0]) << 16 | static_cast<DWORD>(p[1]) << 8 | p[2]; }

// All three flags must be set; a job that has begun but has no open page does not count.
bool pageOpen(const DrvPDEV* pdev) {
  const INT open = JOB_BEGUN | JOB_FIRST_PAGE | JOB_PAGE_OPEN;
  return (pdev->sheet.jobFlags & open) == open;
}

// Rows of an image of this depth, 0 for depths that are not taken.
LONG rowBytes(LONG width, INT depth, BOOL threeBytes) {
  // Rows are packed to whole bytes with no padding to four. A width of 10 takes 2 bytes at depth 1
  // and 5 bytes at depth 4.
  switch (depth) {
    case 1: return (width + 7) / 8;
    case 4: return (width + 1) / 2;
    case 8: return width;
    case 24: return threeBytes ? width * 3 : width;
    default: return 0;
  }
}

}  // namespace

INT cu_AddBitmap(DrvColorUsage* set, const BYTE* pixels, LONG width, LONG height, INT depth, BOOL threeBytes,
                 const BYTE* palette, LONG paletteCount) {
  if (set == nullptr || pixels == nullptr || width < 0 || height < 0) return -1;
  const LONG row = rowBytes(width, depth, threeBytes);
  // Zero bytes for a real width means a depth that rowBytes does not take; an empty image passes
  // and adds nothing.
  if (row == 0 && width > 0) return -1;
  if (depth != 24 && palette == nullptr) return -1;
  bool seen[2] = {false, false};
  // Both loops end as soon as the set turns inactive, since further colours could not be counted.
  for (LONG y = 0; y < height && set->active; ++y) {
    const BYTE* r = pixels + static_cast<size_t>(y) * row;
    for (LONG x = 0; x < width && set->active; ++x) {
      DWORD c;
      if (depth == 24) {
        // A gray byte is spread over all three channels: 0x80 becomes 0x808080.
        c = threeBytes ? colourOf(r + 3 * x) : r[x] * 0x010101u;
      } else {
        const LONG bit = x * depth;
        // The leftmost pixel sits in the highest bits. At depth 4, x = 3 gives bit 12, so byte 1
        // is shifted by 0 and its low half is the index; x = 2 shifts the same byte by 4.
        const LONG index = (r[bit / 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
        // An index beyond the palette has no colour to count.
        if (index >= paletteCount) continue;
        c = colourOf(palette + 3 * index);
        if (depth == 1) {
          seen[index] = true;
          if (cu_Add(set, c) != 0) return -1;
          // A one-bit image has just two colours, so the scan can stop once both were seen.
          if (seen[0] && seen[1]) return 0;
          continue;
        }
      }
      if (cu_Add(set, c) != 0) return -1;
    }
  }
  return 0;
}

INT cu_AddSet(DrvColorUsage* set, const DrvColorUsage* other) {
  if (set == nullptr || other == nullptr) return -1;
  // A set that overflowed counts for nothing; so does the merge.
  if (!other->active) {
    set->active = 0;
    return 0;
  }
  // Colours are read from slot 1 on, and the bound of 16 keeps the index inside the slots whatever
  // count says.
  for (WORD i = 1; i <= other->count && i < 16; ++i)
    if (cu_Add(set, other->slots[i]) != 0) return -1;
  return 0;
}

INT clr_ClassifyObject(INT* verdict, DrvColorUsage* set, DrvPDEV* pdev, const BYTE* pixels, LONG width, LONG height,
                       const BYTE* palette, LONG paletteCount, INT space, INT depth) {
  if (verdict == nullptr) return -1;
  // Missing or negative input is not an error: the drawing call may go on, with no verdict.
  if (pdev == nullptr || set == nullptr || pixels == nullptr || width < 0 || height < 0) {
    *verdict = CLR_VERDICT_NONE;
    return 0;
  }
  const bool on = !page_ColourDecided(pdev);
  // Near-gray objects leave the page black and white when the user asks for it.
  const INT mode = pdev->layout.autoColour ? 2 : 1;
  const bool rgb = space == 4 && depth == 24;
  const bool indexed = space == 11 && (depth == 1 || depth == 4 || depth == 8) && palette != nullptr;
  INT v = CLR_VERDICT_NONE;
  INT r = 0;
  if (on) {
    if (rgb) v = clr_ClassifyRgb(pixels, width, height, mode);
    else if (indexed) v = clr_ClassifyIndexed(pixels, width, height, palette, paletteCount, depth, mode);
    // On an undecided page an object without a verdict fails the call, because the page could not
    // be decided correctly without it. On a decided page the verdict stays at none and the result
    // is still 0.
    if (v == CLR_VERDICT_NONE) r = -1;
  }
  *verdict = v;
  // A colour verdict arises only while the page is undecided, which is what page_MarkColour
  // requires.
  if (v == CLR_VERDICT_COLOUR && page_MarkColour(pdev) != 0) r = -1;
  if (r != 0) return -1;
  if (!set->active) return 0;
  if (!rgb && !indexed) return 0;
  return cu_AddBitmap(set, pixels, width, height, rgb ? 24 : depth, TRUE, palette, paletteCount) == 0 ? 0 : -1;
}

// A gray verdict is taken as it is, and a colour verdict only with trustColour. Others, near gray
// included, are measured again in mode 1, which needs three-byte pixels; indexed images get -1.
INT clr_ReuseVerdict(INT verdict, const BYTE* pixels, LONG width, LONG height, INT space, INT depth, BOOL trustColour) {
  if (trustColour && verdict == CLR_VERDICT_COLOUR) return 1;
  if (verdict == CLR_VERDICT_GRAY) return 2;
  if (space == 4 && depth == 24 && pixels != nullptr) return clr_ClassifyRgb(pixels, width, height, 1);
  return -1;
}

INT clr_ClassifyPixels(DrvPDEV* pdev, const BYTE* pixels, LONG count) {
  if (pdev == nullptr) return -1;
  return clr_ClassifyObject(&pdev->sheet.objectVerdict, &pdev->sheet.detection, pdev, pixels, count, 1, nullptr, 0, 4,
                            24);
}

INT clr_ClassifyColour(DrvPDEV* pdev, DWORD colour) {
  const BYTE p[3] = {static_cast<BYTE>(colour), static_cast<BYTE>(colour >> 8), static_cast<BYTE>(colour >> 16)};
  return clr_ClassifyPixels(pdev, p, 1);
}

INT clr_ClassifyIndexedImage(DrvPDEV* pdev, const BYTE* indexes, LONG width, LONG height, const BYTE* palette,
                             LONG count, INT depth) {
  if (pdev == nullptr) return -1;
  return clr_ClassifyObject(&pdev->sheet.objectVerdict, &pdev->sheet.detection, pdev, indexes, width, height, palette,
                            count, 11, depth);
}

// A mode outside 0 to 3 is stored as -1. As that is not 0, the page then counts as decided.
INT page_SetColourMode(DrvPDEV* pdev, INT mode) {
  if (mode < 0 || mode > 3) {
    pdev->sheet.colourWord = -1;
    return -1;
  }
  pdev->sheet.colourWord = mode;
  return 0;
}

// Without an open page the answer is TRUE, so nothing is classified between pages.
BOOL page_ColourDecided(const DrvPDEV* pdev) { return !(pageOpen(pdev) && pdev->sheet.colourWord == 0); }

BOOL page_ColourUndecidedManual(const DrvPDEV* pdev) {
  return pageOpen(pdev) && pdev->sheet.colourWord == 0 && pdev->layout.autoColour == 0;
}

INT page_MarkColour(DrvPDEV* pdev) {
  if (page_ColourDecided(pdev)) return -1;
  pdev->sheet.colourWord = 2;
  return 0;
}

void sheet_ResetColourMode(DrvPDEV* pdev) {
  // An application drawing at its own origin has every sheet decided by
  // what it draws, whatever colour mode the settings held.
  const AppEscapeState& a = pdev->appEscape;
  page_SetColourMode(pdev, a.applied && a.originMode ? 0 : pdev->layout.colourMode);
}

void clr_ResetDetection(DrvPDEV* pdev) {
  const DrvJobLayout& l = pdev->layout;
  // Only the low byte is the level: 0x0103 gives 3.
  const WORD level = static_cast<WORD>(l.detectLevel & 0xFF);
  // A level the set cannot hold counts nothing rather than failing the page.
  if (cu_Init(&pdev->sheet.detection, l.detectColour ? 1 : 0, level, static_cast<DWORD>(l.detectMode)) != 0)
    cu_Init(&pdev->sheet.detection, 0, 0, 0);
  pdev->sheet.objectVerdict = CLR_VERDICT_NONE;
}
