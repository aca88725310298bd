// The drawing conversion: blts, brushes and the library's clip, shared by
// the DDI drawing entry points.
#pragma once

#include "driver/graphics/gd_Types.h"
#include <cstring>
#include <vector>

#include "platform/winddi.h"

// ---- ROPs ---------------------------------------------------------------------------
// A GDI mix (foreground ROP2 low byte, background ROP2 second byte) as a ROP4.
DWORD rop_MixToRop4(DWORD mix);
// Background ROP2 << 8 | foreground ROP2; a byte that is not a
// pattern-and-destination ROP3 gives 13 (copy).
DWORD rop_Rop4ToRop2(DWORD rop4);
void rect_Order(RECTL* r);

// ---- Blts ---------------------------------------------------------------------------
enum : INT { BLT_COPYBITS = 0, BLT_STRETCHBLT = 1, BLT_BITBLT = 2, BLT_STRETCHBLTROP = 3 };
BOOL blt_Render(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dstRect,
                RECTL* srcRect, POINTL* srcPoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, DWORD rop4,
                INT mode, COLORADJUSTMENT* colorAdjustment, ULONG halftoneMode);
// Bits per pixel of a bitmap format, 0 for unknown formats.
INT bmp_FormatBits(ULONG format);
// Rows of `width` x `height` pixels from `origin` of the surface: stored
// depth (1, 4, 8 bits, else 24) in image mode 0, one bit a pixel (1 for
// white) in mask mode 1; rows (bits * width + 7) / 8 bytes, top row first.
// Null without memory or for an unknown format. Free with delete[].
BYTE* bmp_CopyRows(SURFOBJ* s, LONG width, LONG height, POINTL origin, XLATEOBJ* xlate, INT mode, DWORD* size);

// ---- Brushes --------------------------------------------------------------------------
BOOL brush_Realize(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate, ULONG hatch);
// The brush as the fill attribute of draw method 1 (stroke) or 2 (fill);
// with a ROP4 also its foreground ROP2. 1 done, 0 failed.
INT brush_Apply(DrvPDEV* pdev, BYTE method, const POINTL* origin, BRUSHOBJ* brush, const DWORD* rop4);

// ---- Colour ---------------------------------------------------------------------------
// Pixels of three bytes converted for a fill: 1 colour (3 bytes a pixel
// out), 2 gray (one byte a pixel), -1 error.
INT clr_ConvertFill(DrvPDEV* pdev, const BYTE* in, BYTE* out, LONG count);
// The same for text colours.
INT clr_ConvertText(DrvPDEV* pdev, const BYTE* in, BYTE* out, LONG count);
// The document's colour context from its settings, kept by the PDEV: 0,
// -1 missing argument or unreadable settings, -2 no memory, -3/-4 a profile
// could not be read and the user chose Cancel (no context then).
INT clr_Setup(DrvPDEV* pdev);
// Told before every image (bits per pixel of the source, ROP kind and value,
// object kind 3 for blts): rebuilds the image flags and runs the run
// detection, which may flush the queue and switch queue mode. 0, or -1 when
// a flush failed.
INT clr_PrepareImage(DrvPDEV* pdev, LONG width, LONG height, INT bits, INT ropKind, DWORD rop, INT kind);
// 4 when images go to the queue, 3 when they are drawn at once, -1 error.
INT clr_QueueMode(DrvPDEV* pdev);
// An image drawn at once, in place: 24-bit pixels (count of them) or the
// entries of its palette (blackWhitePalette: all black or white, printed as
// gray). 1 colour, 2 gray (one byte each at the start of the block), -1
// error.
INT clr_ConvertImage(DrvPDEV* pdev, BYTE* pixels, DWORD count, BOOL blackWhitePalette);
// TRUE when clr_ConvertImage would leave 24-bit pixels as they are (no
// adjustment, white point, profile or gray form for the image prepared).
BOOL clr_ImageKeepsPixels(DrvPDEV* pdev);
// The document's colour settings go (read again on the next use).
void clr_Destroy(DrvPDEV* pdev);

// ---- Paths ---------------------------------------------------------------------------
// A flattened copy of a path: per subpath its PD_* flags and point count,
// then the points (28.4).
struct DrvPathCopy {
  std::vector<DWORD> flags;
  std::vector<DWORD> counts;
  std::vector<POINTL> points;
  bool operator==(const DrvPathCopy& o) const {
    return flags == o.flags && counts == o.counts && points.size() == o.points.size() &&
           (points.empty() || std::memcmp(points.data(), o.points.data(), points.size() * sizeof(POINTL)) == 0);
  }
};
bool path_Copy(PATHOBJ* path, DrvPathCopy* out);
// ZB_InitPath and the subpaths of the copy. 1 done, 0 failed (a Bezier run
// that is not whole curves: ERROR_INVALID_PARAMETER).
INT path_Enumerate(DrvAttrFilter* f, const DrvPathCopy& path);
enum : INT { PATH_STROKE = 1, PATH_FILL = 2, PATH_STROKE_AND_FILL = 3 };
BOOL path_Render(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* strokeBrush,
                 LINEATTRS* line, BRUSHOBJ* fillBrush, POINTL* brushOrigin, DWORD mix, FLONG options, INT kind);

// ---- Clip -------------------------------------------------------------------------------
// At every page start: the library's clip is not known.
void clip_Reset(DrvPDEV* pdev);
// The cached clip path goes (the PDEV goes).
void clip_Free(DrvPDEV* pdev);
// The library's clip made to match `clip` for an object within `bounds`
// (pixels, exclusive right and bottom). 1 done, 0 failed.
INT clip_Apply(DrvPDEV* pdev, CLIPOBJ* clip, const RECTL* bounds);
// The same for a clip kept from an earlier call: its public fields and, for
// DC_COMPLEX, the copy of its outline.
INT clip_ApplyKept(DrvPDEV* pdev, CLIPOBJ* fields, const RECTL* bounds, const DrvPathCopy* outline);

// ---- Image queue ----------------------------------------------------------------------
// Colour-converts the queued images as one set, then draws them. 0, or -1
// when anything failed: every entry is freed then, and the caller fails its
// drawing call. keepQueueMode FALSE leaves queue mode first (the images are
// converted without the colour-matching library).
INT iq_Flush(DrvPDEV* pdev, BOOL keepQueueMode);
// The job's image queue, from job start to job end. 0, or -1 without memory.
INT iq_Begin(DrvPDEV* pdev);
void iq_End(DrvPDEV* pdev);

// ---- Text and device fonts ------------------------------------------------------------
TAVO_EXPORT BOOL DrvTextOut(SURFOBJ* surface, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
                            RECTL* opaque, BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* brushOrigin, ULONG mix);
TAVO_EXPORT ULONG DrvGetGlyphMode(DHPDEV pdev, FONTOBJ* font);
TAVO_EXPORT IFIMETRICS* DrvQueryFont(DHPDEV pdev, ULONG_PTR file, ULONG face, ULONG_PTR* id);
TAVO_EXPORT PVOID DrvQueryFontTree(DHPDEV pdev, ULONG_PTR file, ULONG face, ULONG mode, ULONG_PTR* id);
TAVO_EXPORT LONG DrvQueryFontData(DHPDEV pdev, FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data,
                                  PVOID out, ULONG size);
TAVO_EXPORT BOOL DrvQueryAdvanceWidths(DHPDEV pdev, FONTOBJ* font, ULONG mode, HGLYPH* glyphs, PVOID widths,
                                       ULONG count);
