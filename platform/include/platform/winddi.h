// The printer-driver engine: what GDI hands a printer graphics driver and
// the engine services the driver calls back (device surfaces, palettes),
// with the records of the driver interface in their exact 64-bit layouts.
// A host that plays GDI (tools/) fills these records and calls the
// driver's entry points; the driver calls the Eng* services.
#pragma once
#include "platform/wingdi_logfont.h"
#include "platform/wintypes.h"

using FLONG = ULONG;
using PFN = LONG_PTR (*)();
struct HSURF__;
using HSURF = HSURF__*;
struct DHSURF__;
using DHSURF = DHSURF__*;
struct DHPDEV__;
using DHPDEV = DHPDEV__*;
struct HDEV__;
using HDEV = HDEV__*;
struct HPALETTE__;
using HPALETTE = HPALETTE__*;
using ROP4 = ULONG;

#define DDI_DRIVER_VERSION_NT5 0x00020000
#define DRVQUERY_USERMODE 1
#define DT_RASPRINTER 2

// Bitmap formats.
#define BMF_1BPP 1
#define BMF_4BPP 2
#define BMF_8BPP 3
#define BMF_16BPP 4
#define BMF_24BPP 5
#define BMF_32BPP 6

// Surface types.
#define STYPE_BITMAP 0
#define STYPE_DEVICE 1

// Drawing calls a device surface hooks.
#define HOOK_BITBLT 0x00000001
#define HOOK_STRETCHBLT 0x00000002
#define HOOK_PLGBLT 0x00000004
#define HOOK_TEXTOUT 0x00000008
#define HOOK_PAINT 0x00000010
#define HOOK_STROKEPATH 0x00000020
#define HOOK_FILLPATH 0x00000040
#define HOOK_STROKEANDFILLPATH 0x00000080
#define HOOK_LINETO 0x00000100
#define HOOK_COPYBITS 0x00000400
#define HOOK_STRETCHBLTROP 0x00002000

// Palette modes.
#define PAL_INDEXED 0x00000001
#define PAL_BITFIELDS 0x00000002
#define PAL_RGB 0x00000004
#define PAL_BGR 0x00000008

// Clip complexity.
#define DC_TRIVIAL 0
#define DC_RECT 1
#define DC_COMPLEX 3

#define ED_ABORTDOC 1

// DDI function indexes (the iFunc of a DRVFN).
#define INDEX_DrvEnablePDEV 0
#define INDEX_DrvCompletePDEV 1
#define INDEX_DrvDisablePDEV 2
#define INDEX_DrvEnableSurface 3
#define INDEX_DrvDisableSurface 4
#define INDEX_DrvResetPDEV 7
#define INDEX_DrvRealizeBrush 12
#define INDEX_DrvStrokePath 14
#define INDEX_DrvFillPath 15
#define INDEX_DrvStrokeAndFillPath 16
#define INDEX_DrvBitBlt 18
#define INDEX_DrvCopyBits 19
#define INDEX_DrvStretchBlt 20
#define INDEX_DrvTextOut 23
#define INDEX_DrvEscape 24
#define INDEX_DrvQueryFont 26
#define INDEX_DrvQueryFontTree 27
#define INDEX_DrvQueryFontData 28
#define INDEX_DrvSendPage 32
#define INDEX_DrvStartPage 33
#define INDEX_DrvEndDoc 34
#define INDEX_DrvStartDoc 35
#define INDEX_DrvGetGlyphMode 37
#define INDEX_DrvQueryAdvanceWidths 53
#define INDEX_DrvStretchBltROP 69

struct DRVFN {
  ULONG iFunc;
  PFN pfn;
};
static_assert(sizeof(DRVFN) == TAVO_PTR_LAYOUT(16, 8));

struct DRVENABLEDATA {
  ULONG iDriverVersion;
  ULONG c;
  DRVFN* pdrvfn;
};
static_assert(sizeof(DRVENABLEDATA) == TAVO_PTR_LAYOUT(16, 12));

struct CIECHROMA {
  LONG x;
  LONG y;
  LONG Y;
};

struct COLORINFO {
  CIECHROMA Red, Green, Blue, Cyan, Magenta, Yellow, AlignmentWhite;
  LONG RedGamma, GreenGamma, BlueGamma;
  LONG MagentaInCyanDye, YellowInCyanDye, CyanInMagentaDye;
  LONG YellowInMagentaDye, CyanInYellowDye, MagentaInYellowDye;
};
static_assert(sizeof(COLORINFO) == 120);

struct GDIINFO {
  ULONG ulVersion;
  ULONG ulTechnology;
  ULONG ulHorzSize;
  ULONG ulVertSize;
  ULONG ulHorzRes;
  ULONG ulVertRes;
  ULONG cBitsPixel;
  ULONG cPlanes;
  ULONG ulNumColors;
  ULONG flRaster;
  ULONG ulLogPixelsX;
  ULONG ulLogPixelsY;
  ULONG flTextCaps;
  ULONG ulDACRed;
  ULONG ulDACGreen;
  ULONG ulDACBlue;
  ULONG ulAspectX;
  ULONG ulAspectY;
  ULONG ulAspectXY;
  LONG xStyleStep;
  LONG yStyleStep;
  LONG denStyleStep;
  POINTL ptlPhysOffset;
  SIZEL szlPhysSize;
  ULONG ulNumPalReg;
  COLORINFO ciDevice;
  ULONG ulDevicePelsDPI;
  ULONG ulPrimaryOrder;
  ULONG ulHTPatternSize;
  ULONG ulHTOutputFormat;
  ULONG flHTFlags;
  ULONG ulVRefresh;
  ULONG ulBltAlignment;
  ULONG ulPanningHorzRes;
  ULONG ulPanningVertRes;
  ULONG xPanningAlignment;
  ULONG yPanningAlignment;
  ULONG cxHTPat;
  ULONG cyHTPat;
  LPBYTE pHTPatA;
  LPBYTE pHTPatB;
  LPBYTE pHTPatC;
  ULONG flShadeBlend;
  ULONG ulPhysicalPixelCharacteristics;
  ULONG ulPhysicalPixelGamma;
};
static_assert(sizeof(GDIINFO) == TAVO_PTR_LAYOUT(320, 304));
static_assert(offsetof(GDIINFO, ptlPhysOffset) == 88);
static_assert(offsetof(GDIINFO, ciDevice) == 108);
static_assert(offsetof(GDIINFO, ulHTPatternSize) == 236);
static_assert(offsetof(GDIINFO, pHTPatA) == 280);

struct DEVINFO {
  FLONG flGraphicsCaps;
  LOGFONTW lfDefaultFont;
  LOGFONTW lfAnsiVarFont;
  LOGFONTW lfAnsiFixFont;
  ULONG cFonts;
  ULONG iDitherFormat;
  USHORT cxDither;
  USHORT cyDither;
  HPALETTE hpalDefault;
  FLONG flGraphicsCaps2;
};
static_assert(sizeof(DEVINFO) == TAVO_PTR_LAYOUT(312, 300));
static_assert(offsetof(DEVINFO, lfDefaultFont) == 4);
static_assert(offsetof(DEVINFO, cFonts) == 280);
static_assert(offsetof(DEVINFO, hpalDefault) == TAVO_PTR_LAYOUT(296, 292));

struct SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  PVOID pvBits;
  PVOID pvScan0;
  LONG lDelta;
  ULONG iUniq;
  ULONG iBitmapFormat;
  USHORT iType;
  USHORT fjBitmap;
};
static_assert(sizeof(SURFOBJ) == TAVO_PTR_LAYOUT(80, 52));
static_assert(offsetof(SURFOBJ, dhpdev) == TAVO_PTR_LAYOUT(16, 8));
static_assert(offsetof(SURFOBJ, pvBits) == TAVO_PTR_LAYOUT(48, 28));

struct BRUSHOBJ {
  ULONG iSolidColor;  // 0xFFFFFFFF: not a solid brush
  PVOID pvRbrush;
  FLONG flColorType;
};
static_assert(sizeof(BRUSHOBJ) == TAVO_PTR_LAYOUT(24, 12));

struct CLIPOBJ {
  ULONG iUniq;
  RECTL rclBounds;
  BYTE iDComplexity;
  BYTE iFComplexity;
  BYTE iMode;
  BYTE fjOptions;
};
static_assert(sizeof(CLIPOBJ) == 24);

struct XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;
  USHORT iSrcType;
  USHORT iDstType;
  ULONG cEntries;
  ULONG* pulXlate;
};
static_assert(sizeof(XLATEOBJ) == TAVO_PTR_LAYOUT(24, 20));

// Bitmap flags.
#define BMF_TOPDOWN 0x0001

// Translation flags.
#define XO_TRIVIAL 0x00000001
#define XO_TABLE 0x00000002

// Hatch styles.
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5
#define HS_DDI_MAX 6

// Paths: points and bounds in 28.4 fixed point.
using FIX = LONG;
struct POINTFIX {
  FIX x;
  FIX y;
};
static_assert(sizeof(POINTFIX) == 8);
struct RECTFX {
  FIX xLeft;
  FIX yTop;
  FIX xRight;
  FIX yBottom;
};
static_assert(sizeof(RECTFX) == 16);

#define PO_BEZIERS 0x00000001
#define PO_ELLIPSE 0x00000002
#define PO_ALL_INTEGERS 0x00000004
#define PD_BEGINSUBPATH 0x00000001
#define PD_ENDSUBPATH 0x00000002
#define PD_RESETSTYLE 0x00000004
#define PD_CLOSEFIGURE 0x00000008
#define PD_BEZIERS 0x00000010

struct PATHOBJ {
  FLONG fl;
  ULONG cCurves;
};
static_assert(sizeof(PATHOBJ) == 8);

struct PATHDATA {
  FLONG flags;
  ULONG count;
  POINTFIX* pptfx;
};
static_assert(sizeof(PATHDATA) == TAVO_PTR_LAYOUT(16, 12));

// Line attributes.
#define LA_GEOMETRIC 0x00000001
#define LA_ALTERNATE 0x00000002
#define LA_STARTGAP 0x00000004
#define LA_STYLED 0x00000008
#define JOIN_ROUND 0
#define JOIN_BEVEL 1
#define JOIN_MITER 2
#define ENDCAP_ROUND 0
#define ENDCAP_SQUARE 1
#define ENDCAP_BUTT 2

union FLOAT_LONG {
  FLOAT e;
  LONG l;
};
static_assert(sizeof(FLOAT_LONG) == 4);

struct LINEATTRS {
  FLONG fl;
  ULONG iJoin;
  ULONG iEndCap;
  FLOAT_LONG elWidth;
  FLOAT eMiterLimit;
  ULONG cstyle;
  FLOAT_LONG* pstyle;
  FLOAT_LONG elStyleState;
};
static_assert(sizeof(LINEATTRS) == TAVO_PTR_LAYOUT(40, 32));
static_assert(offsetof(LINEATTRS, pstyle) == 24);

// Fill modes.
#define FP_ALTERNATEMODE 1
#define FP_WINDINGMODE 2

// Transforms.
#define GX_IDENTITY 0
#define GX_OFFSET 1
#define GX_SCALE 2
#define GX_GENERAL 3
struct XFORMOBJ {
  ULONG ulReserved;
};
static_assert(sizeof(XFORMOBJ) == 4);
struct XFORML {
  FLOAT eM11, eM12, eM21, eM22, eDx, eDy;
};
static_assert(sizeof(XFORML) == 24);

// A realised brush, as the driver's DrvRealizeBrush is called lazily.
using PFN_DrvRealizeBrush = BOOL (*)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);

extern "C" {
// A device surface of the given size whose drawing the driver does itself;
// dhsurf is handed back in every SURFOBJ of it. Null (ERROR_INVALID_PARAMETER)
// for a size not above 0 or an unknown format.
WINAPI_EXPORT HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG formatCompat);
// Ties the surface to the engine device and records the hooked calls.
// FALSE (ERROR_INVALID_HANDLE) for an unknown surface or a null device.
WINAPI_EXPORT BOOL EngAssociateSurface(HSURF surface, HDEV device, FLONG hooks);
WINAPI_EXPORT BOOL EngDeleteSurface(HSURF surface);
// The surface's SURFOBJ until EngUnlockSurface; null for an unknown surface.
WINAPI_EXPORT SURFOBJ* EngLockSurface(HSURF surface);
WINAPI_EXPORT void EngUnlockSurface(SURFOBJ* surface);
// PAL_INDEXED takes count colours; PAL_BITFIELDS the three masks;
// PAL_RGB and PAL_BGR nothing. Null (ERROR_INVALID_PARAMETER) otherwise.
WINAPI_EXPORT HPALETTE EngCreatePalette(ULONG mode, ULONG count, ULONG* colors, FLONG red, FLONG green,
                                        FLONG blue);
WINAPI_EXPORT BOOL EngDeletePalette(HPALETTE palette);
// Fills a rectangle of a bitmap surface; a device surface has no bits the
// engine could fill: FALSE (ERROR_INVALID_FUNCTION).
WINAPI_EXPORT BOOL EngEraseSurface(SURFOBJ* surface, RECTL* rect, ULONG color);

// The realisation GDI keeps for a brush: a block of `size` bytes owned by
// the engine, tied to the brush; null (ERROR_NOT_ENOUGH_MEMORY) for 0 or
// a size above 64 MiB.
WINAPI_EXPORT PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, ULONG size);
// The brush's realisation; when there is none yet and a source was given
// (tavo_sim_EngBrushSource), the driver's DrvRealizeBrush is called first.
WINAPI_EXPORT PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush);
WINAPI_EXPORT ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* brush);
// A source colour index or value in the destination's form: a table
// lookup (XO_TABLE; an index past the table gives 0), the value itself
// (XO_TRIVIAL, or no object), else between PAL_RGB and PAL_BGR the first
// and third bytes swapped and from PAL_BITFIELDS (5-6-5) the value widened.
WINAPI_EXPORT ULONG XLATEOBJ_iXlate(XLATEOBJ* xlate, ULONG color);

// The engine's fallback for blts whose two ROP halves differ. This engine
// draws on no surface itself: the call is counted and answers FALSE,
// ERROR_INVALID_FUNCTION for the device surface (it has no bits),
// ERROR_NOT_SUPPORTED for a bitmap.
WINAPI_EXPORT BOOL EngBitBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dstRect,
                             POINTL* srcPoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4);
WINAPI_EXPORT BOOL EngStretchBltROP(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                                    void* colorAdjustment, POINTL* halftoneOrigin, RECTL* dstRect, RECTL* srcRect,
                                    POINTL* maskPoint, ULONG mode, BRUSHOBJ* brush, ROP4 rop4);

// Paths. Bounds of all points; enumeration of the subpaths from the first
// (bEnum: TRUE while more follow). Paths handed out by the engine
// (CLIPOBJ_ppoGetPath, tavo_sim_EngCreatePath) go back with EngDeletePath.
WINAPI_EXPORT void PATHOBJ_vGetBounds(PATHOBJ* path, RECTFX* bounds);
WINAPI_EXPORT void PATHOBJ_vEnumStart(PATHOBJ* path);
WINAPI_EXPORT BOOL PATHOBJ_bEnum(PATHOBJ* path, PATHDATA* data);
WINAPI_EXPORT void EngDeletePath(PATHOBJ* path);
// The outline of a complex clip as a new path; null for other clips.
WINAPI_EXPORT PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* clip);
// The transform and its complexity (GX_*); GX_IDENTITY for an unknown object.
WINAPI_EXPORT ULONG XFORMOBJ_iGetXform(XFORMOBJ* xform, XFORML* out);

// Simulation controls for hosts and tests.
// The hooks and device of an associated surface; FALSE when unknown.
WINAPI_EXPORT BOOL tavo_sim_EngSurfaceInfo(HSURF surface, HDEV* device, FLONG* hooks);
// What the engine keeps to realise a brush when the driver first asks for
// it: the driver's entry point and its arguments (pointers must stay
// valid while the brush is used). Releasing frees the realisation.
WINAPI_EXPORT void tavo_sim_EngBrushSource(BRUSHOBJ* brush, PFN_DrvRealizeBrush realize, SURFOBJ* target,
                                           SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate, ULONG hatch);
WINAPI_EXPORT void tavo_sim_EngBrushRelease(BRUSHOBJ* brush);
// Calls of EngBitBlt and EngStretchBltROP since the process started.
WINAPI_EXPORT LONG tavo_sim_EngFallbackCalls();
// A path of the host's own: flags PO_*; subpaths added in order with
// their PD_* flags and points (copied).
WINAPI_EXPORT PATHOBJ* tavo_sim_EngCreatePath(FLONG flags);
WINAPI_EXPORT BOOL tavo_sim_EngPathAdd(PATHOBJ* path, FLONG pdFlags, const POINTFIX* points, ULONG count);
// A complex clip's outline (copied; the clip's own fields are the host's).
WINAPI_EXPORT BOOL tavo_sim_EngSetClipPath(CLIPOBJ* clip, PATHOBJ* outline);
WINAPI_EXPORT void tavo_sim_EngForgetClip(CLIPOBJ* clip);
WINAPI_EXPORT void tavo_sim_EngSetXform(XFORMOBJ* xform, const XFORML* value);
WINAPI_EXPORT void tavo_sim_EngForgetXform(XFORMOBJ* xform);
// Paths handed out and not deleted.
WINAPI_EXPORT LONG tavo_sim_EngLivePaths();
// Surfaces and palettes alive in the process.
WINAPI_EXPORT LONG tavo_sim_EngLiveObjects();
// The next `count` EngCreatePalette / EngCreateDeviceSurface calls fail.
WINAPI_EXPORT void tavo_sim_EngFailCreate(LONG count);
}
