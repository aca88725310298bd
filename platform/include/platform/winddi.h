// The printer-driver engine: what GDI hands a printer graphics driver and
// the engine services the driver calls back (device surfaces, palettes),
// with the records of the driver interface in their exact 64-bit layouts.
// A host that plays GDI (tools/) fills these records and calls the
// driver's entry points; the driver calls the Eng* services.
#pragma once
#include "platform/wingdi_font.h"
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

// The colour adjustment GDI hands to the stretching calls (halftoning).
struct COLORADJUSTMENT {
  WORD caSize;             // bytes, 24
  WORD caFlags;            // CA_NEGATIVE, CA_LOG_FILTER
  WORD caIlluminantIndex;  // ILLUMINANT_*
  WORD caRedGamma;         // 2500-65000, 10000 is 1.0
  WORD caGreenGamma;
  WORD caBlueGamma;
  WORD caReferenceBlack;  // 0-4000
  WORD caReferenceWhite;  // 6000-10000
  SHORT caContrast;       // -100-100
  SHORT caBrightness;
  SHORT caColorfulness;
  SHORT caRedGreenTint;
};
static_assert(sizeof(COLORADJUSTMENT) == 24);
using PCOLORADJUSTMENT = COLORADJUSTMENT*;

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

// ---- Fonts and strings ------------------------------------------------------
using HGLYPH = ULONG;
using FWORD = SHORT;
// Offsets inside a font block: 32 bits in 64-bit processes too.
using PTRDIFF = LONG;

// Font types and simulations (flFontType).
#define FO_TYPE_RASTER 0x00000001
#define FO_TYPE_DEVICE 0x00000002
#define FO_TYPE_TRUETYPE 0x00000004
#define FO_SIM_BOLD 0x00002000
#define FO_SIM_ITALIC 0x00004000
#define FO_EM_HEIGHT 0x00008000
// What FONTOBJ_cGetGlyphs hands out, and DrvGetGlyphMode's answers.
#define FO_HGLYPHS 0
#define FO_GLYPHBITS 1
#define FO_PATHOBJ 2

struct FONTOBJ {
  ULONG iUniq;
  ULONG iFace;
  ULONG cxMax;
  FLONG flFontType;
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;
  SIZEL sizLogResPpi;
  ULONG ulStyleSize;
  PVOID pvConsumer;
  PVOID pvProducer;
};
static_assert(sizeof(FONTOBJ) == TAVO_PTR_LAYOUT(64, 44));
static_assert(offsetof(FONTOBJ, sizLogResPpi) == TAVO_PTR_LAYOUT(32, 24));
static_assert(offsetof(FONTOBJ, pvConsumer) == TAVO_PTR_LAYOUT(48, 36));

// A glyph's one-bit image: rows of (cx + 7) / 8 bytes, top row first;
// ptlOrigin is the image's top-left relative to the character origin.
struct GLYPHBITS {
  POINTL ptlOrigin;
  SIZEL sizlBitmap;
  BYTE aj[1];
};
static_assert(sizeof(GLYPHBITS) == 20);

union GLYPHDEF {
  GLYPHBITS* pgb;
  PATHOBJ* ppo;
};
static_assert(sizeof(GLYPHDEF) == TAVO_PTR_LAYOUT(8, 4));

struct GLYPHPOS {
  HGLYPH hg;
  GLYPHDEF* pgdf;
  POINTL ptl;
};
static_assert(sizeof(GLYPHPOS) == TAVO_PTR_LAYOUT(24, 16));
static_assert(offsetof(GLYPHPOS, ptl) == TAVO_PTR_LAYOUT(16, 8));

struct POINTQF {
  alignas(8) LARGE_INTEGER x;
  alignas(8) LARGE_INTEGER y;
};
static_assert(sizeof(POINTQF) == 16);

struct GLYPHDATA {
  GLYPHDEF gdf;
  HGLYPH hg;
  FIX fxD;
  FIX fxA;
  FIX fxAB;
  FIX fxInkTop;
  FIX fxInkBottom;
  RECTL rclInk;
  POINTQF ptqD;
};
static_assert(sizeof(GLYPHDATA) == 64);
static_assert(offsetof(GLYPHDATA, rclInk) == TAVO_PTR_LAYOUT(32, 28));
static_assert(offsetof(GLYPHDATA, ptqD) == 48);

// String accelerators (flAccel).
#define SO_FLAG_DEFAULT_PLACEMENT 0x00000001
#define SO_HORIZONTAL 0x00000002
#define SO_VERTICAL 0x00000004
#define SO_REVERSED 0x00000008

struct STROBJ {
  ULONG cGlyphs;
  FLONG flAccel;
  ULONG ulCharInc;  // non-zero: fixed pitch, the increment between glyphs
  RECTL rclBkGround;
  GLYPHPOS* pgp;    // null: the glyphs come by STROBJ_bEnum
  LPWSTR pwszOrg;
};
static_assert(sizeof(STROBJ) == TAVO_PTR_LAYOUT(48, 36));
static_assert(offsetof(STROBJ, pgp) == TAVO_PTR_LAYOUT(32, 28));

struct POINTE {
  FLOAT x;
  FLOAT y;
};
static_assert(sizeof(POINTE) == 8);

// Flags of IFIMETRICS flInfo.
#define FM_INFO_TECH_TRUETYPE 0x00000001
#define FM_INFO_TECH_BITMAP 0x00000002
#define FM_INFO_ARB_XFORMS 0x00000010
#define FM_INFO_CONSTANT_WIDTH 0x00001000
#define FM_INFO_NOT_CONTIGUOUS 0x00002000
#define FM_INFO_RIGHT_HANDED 0x00080000
#define FM_INFO_OPTICALLY_FIXED_PITCH 0x00400000
#define FM_INFO_DBCS_FIXED_PITCH 0x10000000
// fsSelection.
#define FM_SEL_ITALIC 0x0001
#define FM_SEL_UNDERSCORE 0x0002
#define FM_SEL_STRIKEOUT 0x0010
#define FM_SEL_BOLD 0x0020

// A font's metrics in its notional units; the dp* fields are byte offsets
// from the record's start to what follows it (UTF-16 names, FONTSIM).
struct IFIMETRICS {
  ULONG cjThis;
  ULONG cjIfiExtra;
  PTRDIFF dpwszFamilyName;
  PTRDIFF dpwszStyleName;
  PTRDIFF dpwszFaceName;
  PTRDIFF dpwszUniqueName;
  PTRDIFF dpFontSim;
  LONG lEmbedId;
  LONG lItalicAngle;
  LONG lCharBias;
  PTRDIFF dpCharSets;
  BYTE jWinCharSet;
  BYTE jWinPitchAndFamily;
  USHORT usWinWeight;
  ULONG flInfo;
  USHORT fsSelection;
  USHORT fsType;
  FWORD fwdUnitsPerEm;
  FWORD fwdLowestPPEm;
  FWORD fwdWinAscender;
  FWORD fwdWinDescender;
  FWORD fwdMacAscender;
  FWORD fwdMacDescender;
  FWORD fwdMacLineGap;
  FWORD fwdTypoAscender;
  FWORD fwdTypoDescender;
  FWORD fwdTypoLineGap;
  FWORD fwdAveCharWidth;
  FWORD fwdMaxCharInc;
  FWORD fwdCapHeight;
  FWORD fwdXHeight;
  FWORD fwdSubscriptXSize;
  FWORD fwdSubscriptYSize;
  FWORD fwdSubscriptXOffset;
  FWORD fwdSubscriptYOffset;
  FWORD fwdSuperscriptXSize;
  FWORD fwdSuperscriptYSize;
  FWORD fwdSuperscriptXOffset;
  FWORD fwdSuperscriptYOffset;
  FWORD fwdUnderscoreSize;
  FWORD fwdUnderscorePosition;
  FWORD fwdStrikeoutSize;
  FWORD fwdStrikeoutPosition;
  BYTE chFirstChar;
  BYTE chLastChar;
  BYTE chDefaultChar;
  BYTE chBreakChar;
  WCHAR wcFirstChar;
  WCHAR wcLastChar;
  WCHAR wcDefaultChar;
  WCHAR wcBreakChar;
  POINTL ptlBaseline;
  POINTL ptlAspect;
  POINTL ptlCaret;
  RECTL rclFontBox;
  BYTE achVendId[4];
  ULONG cKerningPairs;
  ULONG ulPanoseCulture;
  PANOSE panose;
#if defined(__LP64__) || defined(_WIN64)
  PVOID Align;
#endif
};
static_assert(sizeof(IFIMETRICS) == TAVO_PTR_LAYOUT(192, 184));
static_assert(offsetof(IFIMETRICS, dpCharSets) == 40);
static_assert(offsetof(IFIMETRICS, fwdUnitsPerEm) == 56);
static_assert(offsetof(IFIMETRICS, rclFontBox) == 144);
static_assert(offsetof(IFIMETRICS, panose) == 172);

// The bold, italic and bold-italic forms of a font, as differences.
struct FONTDIFF {
  BYTE jReserved1;
  BYTE jReserved2;
  BYTE jReserved3;
  BYTE bWeight;
  USHORT usWinWeight;
  USHORT fsSelection;
  FWORD fwdAveCharWidth;
  FWORD fwdMaxCharInc;
  POINTL ptlCaret;
};
static_assert(sizeof(FONTDIFF) == 20);
struct FONTSIM {
  PTRDIFF dpBold;
  PTRDIFF dpItalic;
  PTRDIFF dpBoldItalic;
};
static_assert(sizeof(FONTSIM) == 12);

struct FD_KERNINGPAIR {
  WCHAR wcFirst;
  WCHAR wcSecond;
  FWORD fwdKern;
};
static_assert(sizeof(FD_KERNINGPAIR) == 6);

// A run of consecutive characters and their glyph handles.
struct WCRUN {
  WCHAR wcLow;
  USHORT cGlyphs;
  HGLYPH* phg;
};
static_assert(sizeof(WCRUN) == TAVO_PTR_LAYOUT(16, 8));
struct FD_GLYPHSET {
  ULONG cjThis;
  FLONG flAccel;
  ULONG cGlyphsSupported;
  ULONG cRuns;
  WCRUN awcrun[1];
};
static_assert(sizeof(FD_GLYPHSET) == TAVO_PTR_LAYOUT(32, 24));
static_assert(offsetof(FD_GLYPHSET, awcrun) == 16);

struct FD_XFORM {
  FLOAT eXX, eXY, eYX, eYY;
};
static_assert(sizeof(FD_XFORM) == 16);

struct FD_DEVICEMETRICS {
  FLONG flRealizedType;
  POINTE pteBase;
  POINTE pteSide;
  LONG lD;
  FIX fxMaxAscender;
  FIX fxMaxDescender;
  POINTL ptlUnderline1;
  POINTL ptlStrikeOut;
  POINTL ptlULThickness;
  POINTL ptlSOThickness;
  ULONG cxMax;
  ULONG cyMax;
  ULONG cjGlyphMax;
  FD_XFORM fdxQuantized;
  LONG lNonLinearExtLeading;
  LONG lNonLinearIntLeading;
  LONG lNonLinearMaxCharWidth;
  LONG lNonLinearAvgCharWidth;
  LONG lMinA;
  LONG lMinC;
  LONG lMinD;
  LONG alReserved[1];
};
static_assert(sizeof(FD_DEVICEMETRICS) == 124);

// DrvQueryFontTree modes, DrvQueryFontData modes.
#define QFT_KERNPAIRS 2
#define QFT_GLYPHSET 3
#define QFD_GLYPHANDBITMAP 1
#define QFD_MAXEXTENTS 3
#define FD_ERROR 0xFFFFFFFF

// XFORMOBJ_bApplyXform modes.
#define XF_LTOL 0
#define XF_INV_LTOL 1
#define XF_LTOFX 2
#define XF_INV_FXTOL 3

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
// Fills a rectangle of a bitmap surface (cut to it) with a colour value of
// its format; a device surface has no bits the engine could fill: FALSE
// (ERROR_INVALID_FUNCTION).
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

// The engine's drawing of blts a driver hands back (ROP4s whose two halves
// differ): each pixel of the destination is the ROP3 of the mask's choice
// (foreground where the 1-bpp mask has a 1, background where it has a 0,
// foreground everywhere without a mask) over the source through the
// translation, the brush (solid, or the pattern bitmap GDI keeps for it)
// and the destination; StretchBltROP samples the source and its mask at the
// nearest pixel. A device surface is read into a 24-bpp bitmap of the
// engine's through the driver's DrvCopyBits (tavo_sim_EngSetDriver; without
// it FALSE, ERROR_INVALID_FUNCTION) and written back through it with the
// clip; bitmaps of 16 bpp and more are drawn in place. FALSE with
// ERROR_INVALID_PARAMETER for missing or unreadable surfaces or a source
// rectangle outside its bitmap, ERROR_NOT_SUPPORTED for a brush without a
// readable pattern. Every call is counted.
WINAPI_EXPORT BOOL EngBitBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dstRect,
                             POINTL* srcPoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4);
WINAPI_EXPORT BOOL EngStretchBltROP(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                                    COLORADJUSTMENT* colorAdjustment, POINTL* halftoneOrigin, RECTL* dstRect,
                                    RECTL* srcRect,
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

// Fonts. The glyphs of a font the host made (tavo_sim_EngCreateFont), one a
// call (cGlyph 1): FO_GLYPHBITS or FO_PATHOBJ; *glyph gets the engine's
// GLYPHDATA, valid until the next call for the font. 0 when the glyph
// cannot be had.
WINAPI_EXPORT ULONG FONTOBJ_cGetGlyphs(FONTOBJ* font, ULONG mode, ULONG count, HGLYPH* glyphs, PVOID* glyph);
// Notional (IFIMETRICS units) to device space; null for an unknown font.
WINAPI_EXPORT XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* font);
WINAPI_EXPORT IFIMETRICS* FONTOBJ_pifi(FONTOBJ* font);
// The points through the transform: XF_LTOL and XF_LTOFX (28.4 out) from
// POINTL, their inverses back. FALSE for an unknown mode or no points.
WINAPI_EXPORT BOOL XFORMOBJ_bApplyXform(XFORMOBJ* xform, ULONG mode, ULONG count, PVOID in, PVOID out);
// Strings: the glyph positions in batches (TRUE while more follow).
WINAPI_EXPORT void STROBJ_vEnumStart(STROBJ* string);
WINAPI_EXPORT BOOL STROBJ_bEnum(STROBJ* string, ULONG* count, GLYPHPOS** glyphs);
// The characters first .. first + count - 1 of a code page (0 the ANSI
// code page) as a glyph set whose handles are the codes; EngFreeMem frees it.
WINAPI_EXPORT FD_GLYPHSET* EngComputeGlyphSet(INT codePage, INT first, INT count);
// Memory of the engine: zero-filled blocks, freed with EngFreeMem.
WINAPI_EXPORT PVOID EngAllocMem(ULONG flags, ULONG size, ULONG tag);
WINAPI_EXPORT void EngFreeMem(PVOID block);
// Resource `name` of `type` in a loaded module (its "TavoResFindResource"
// export); null (ERROR_RESOURCE_NAME_NOT_FOUND) when there is none.
WINAPI_EXPORT PVOID EngFindResource(HANDLE module, INT name, INT type, ULONG* size);

// Simulation controls for hosts and tests.
// The hooks and device of an associated surface; FALSE when unknown.
WINAPI_EXPORT BOOL tavo_sim_EngSurfaceInfo(HSURF surface, HDEV* device, FLONG* hooks);
// What the engine keeps to realise a brush when the driver first asks for
// it: the driver's entry point and its arguments (pointers must stay
// valid while the brush is used). Releasing frees the realisation.
WINAPI_EXPORT void tavo_sim_EngBrushSource(BRUSHOBJ* brush, PFN_DrvRealizeBrush realize, SURFOBJ* target,
                                           SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate, ULONG hatch);
WINAPI_EXPORT void tavo_sim_EngBrushRelease(BRUSHOBJ* brush);
// The driver functions GDI got from DrvEnableDriver for an engine device:
// the engine's own drawing reads and writes its device surfaces through
// them. Null forgets the device.
WINAPI_EXPORT void tavo_sim_EngSetDriver(HDEV device, const DRVENABLEDATA* data);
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
// A font as GDI realises it for a device: the logical font at `dpi`,
// with FO_SIM_BOLD / FO_SIM_ITALIC added by `simulations`; the glyph
// handles are UTF-16 characters. Null when the font layer has no such font.
// The same font made again while GDI keeps its realisation (in use, or one
// of the last few unused) is that realisation: its iUniq and its glyphs.
WINAPI_EXPORT FONTOBJ* tavo_sim_EngCreateFont(const LOGFONTW* font, FLONG simulations, ULONG dpi);
// A device font as GDI realises it: face index `face` of the driver's
// fonts under the notional-to-device transform; it has no glyphs or metrics
// of the engine's.
WINAPI_EXPORT FONTOBJ* tavo_sim_EngCreateDeviceFont(ULONG face, const XFORML* xform);
WINAPI_EXPORT void tavo_sim_EngDeleteFont(FONTOBJ* font);
// The string's glyphs from `origin` (the first baseline point) along x at
// the font's advances; ulCharInc non-zero places them at that pitch.
// batch 0 fills pgp, else STROBJ_bEnum hands out batches of that size.
WINAPI_EXPORT STROBJ* tavo_sim_EngCreateString(FONTOBJ* font, const WCHAR* text, ULONG count, POINTL origin,
                                               FLONG accel, ULONG charInc, ULONG batch);
WINAPI_EXPORT void tavo_sim_EngDeleteString(STROBJ* string);
// Fonts and strings made and not deleted.
WINAPI_EXPORT LONG tavo_sim_EngLiveText();
// Paths handed out and not deleted.
WINAPI_EXPORT LONG tavo_sim_EngLivePaths();
// Surfaces and palettes alive in the process.
WINAPI_EXPORT LONG tavo_sim_EngLiveObjects();
// The next `count` EngCreatePalette / EngCreateDeviceSurface calls fail.
WINAPI_EXPORT void tavo_sim_EngFailCreate(LONG count);
}
