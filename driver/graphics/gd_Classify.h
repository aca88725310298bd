// Automatic colour: every object the drawing conversions are about to send
// is reported here before its colours are converted. The first colour
// object of a page makes it a colour page; until then the page is recorded
// and nothing is classified once it is decided. Alongside, the page's
// distinct colours are collected for devices that count them.
#pragma once

#include "driver/graphics/gd_Types.h"

// Verdicts: 1 colour, 2 gray, 3 near gray, 4 not classified.
enum : INT { CLR_VERDICT_COLOUR = 1, CLR_VERDICT_GRAY = 2, CLR_VERDICT_NEAR_GRAY = 3, CLR_VERDICT_NONE = 4 };

// space 4 with depth 24 (three bytes a pixel), or 11 with depth 1, 4 or 8
// and a palette of three-byte entries. 0, or -1 when the drawing call must
// fail (no verdict, or an object that cannot be classified while the page
// is still undecided).
INT clr_ClassifyObject(INT* verdict, DrvColorUsage* set, DrvPDEV* pdev, const BYTE* pixels, LONG width, LONG height,
                       const BYTE* palette, LONG paletteCount, INT space, INT depth);
// The object verdict reused by the colour conversion: 1 colour, 2 gray,
// -1 no answer.
INT clr_ReuseVerdict(INT verdict, const BYTE* pixels, LONG width, LONG height, INT space, INT depth, BOOL trustColour);

// The PDEV's own object verdict and colour set: `count` pixels of three
// bytes (a fill, a pattern, an image row block), or one device colour
// 0x00RRGGBB (solid fills, brush colours, text).
INT clr_ClassifyPixels(DrvPDEV* pdev, const BYTE* pixels, LONG count);
INT clr_ClassifyColour(DrvPDEV* pdev, DWORD colour);
// An indexed image: its pixels and palette (three bytes an entry).
INT clr_ClassifyIndexedImage(DrvPDEV* pdev, const BYTE* indexes, LONG width, LONG height, const BYTE* palette,
                             LONG count, INT depth);

// Rows of (width + 7) / 8 (1 bpp), (width + 1) / 2 (4), width (8), or for 24
// width * 3 with three-byte colours, else width gray bytes.
INT cu_AddBitmap(DrvColorUsage* set, const BYTE* pixels, LONG width, LONG height, INT depth, BOOL threeBytes,
                 const BYTE* palette, LONG paletteCount);
INT cu_AddSet(DrvColorUsage* set, const DrvColorUsage* other);

// ---- The page colour word ----------------------------------------------------
// 0 undecided, 1 black and white, 2 colour, 3 second colour class.
INT page_SetColourMode(DrvPDEV* pdev, INT mode);
// FALSE only while a page is open and its word is 0.
BOOL page_ColourDecided(const DrvPDEV* pdev);
BOOL page_ColourUndecidedManual(const DrvPDEV* pdev);
// Colour was drawn: the open, undecided page becomes a colour page.
INT page_MarkColour(DrvPDEV* pdev);
// At every sheet side: the word starts from the layout's colour mode.
void sheet_ResetColourMode(DrvPDEV* pdev);
// The page's colour set starts again with the layout's detection settings.
void clr_ResetDetection(DrvPDEV* pdev);
