// The bridge to the rendering library: binding of its 59 entry points, the
// blocks of ZB_Initialize, the call-throughs, the command writers (direct
// call, journal opcode or both, by the channel's mode) and the attribute
// filter in front of them. 0 success, -1 failure unless said otherwise.
#pragma once

#include "driver/graphics/gd_Types.h"

// ---- Rendering job -----------------------------------------------------------------
void* dcmp_Alloc(DrvChannel* c, SIZE_T bytes);
// Takes back a block that dcmp_Alloc gave out on the same channel. It has to accept null:
// jnl_ReplayPage calls it on its common exit even when the allocation failed.
void dcmp_Free(DrvChannel* c, void* block);
INT dcmp_Open(DrvPDEV* pdev);
INT dcmp_Close(DrvChannel* c);
// Library name from driver string 12: the last '?' before the extension
// followed by 'S'/'s' becomes "zd"; the output library's: the last '?' -> 'I'.
void dcmp_LibraryName(WCHAR* name);
// Edits the name in place, one character for one, so the buffer must be writable but needs no
// spare room: "ab?.dll" becomes "abI.dll".
void dcmp_OutputLibraryName(WCHAR* name);
INT dcmp_BindLibrary(DrvPDEV* pdev, DcmpJobBlock* job);
INT dcmp_BuildSinkSpecBlock(DrvPDEV* pdev, DcmpJobBlock* job);
INT dcmp_BuildOutputDescriptor(DrvPDEV* pdev, DcmpJobBlock* job);
INT dcmp_BuildColorBlock(DrvPDEV* pdev, DcmpJobBlock* job);
INT dcmp_BuildInitBlock(DrvPDEV* pdev, DcmpJobBlock* job);
INT dcmp_BuildDebugFileBlock(DrvPDEV* pdev, DcmpJobBlock* job);
DWORD dcmp_LookupCodecWord(DrvPDEV* pdev);
BYTE dcmp_ClassCode(DWORD value);
// Page blocks rebuilt at every page start.
INT dcmp_BuildPageBlocks(DrvPDEV* pdev, BYTE colourClass, WORD trayCode, BYTE paperKind, const FLOAT sizeMm[2],
                         DWORD blankWord);
// n x m / d, plus 1 when the first decimal of the rest is above 4.
LONG rc_RoundDiv(LONG n, LONG m, LONG d);
// The last text the diagnostic hook was given (it shows nothing).
LPCSTR dcmp_LastDiagnostic();

// ---- Command writers (journal opcodes, big-endian arguments) ---------------------------
INT cmd_PutBytes(DrvChannel* c, const void* bytes, DWORD length);
INT cmd_PutU8(DrvChannel* c, BYTE v);
// The high byte goes first whatever the host's own order, so 0x1234 is stored as 12 34. The widths
// put for an opcode are part of the journal format: change one and the interpreter has to change
// with it.
INT cmd_PutU16(DrvChannel* c, WORD v);
INT cmd_PutU32(DrvChannel* c, DWORD v);
INT cmd_PutF32(DrvChannel* c, FLOAT v);

INT cmd_SetRectClip(DrvChannel* c, SHORT x0, SHORT y0, SHORT x1, SHORT y1);
// FLOAT coordinates for values the SHORT form cannot carry: fractions, and numbers outside -32768
// to 32767, which narrowing to SHORT would change without an error.
INT cmd_SetRectClipR(DrvChannel* c, FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1);
INT cmd_ClipPath(DrvChannel* c);
INT cmd_InitClip(DrvChannel* c);
INT cmd_SetLineWidth(DrvChannel* c, WORD width);
INT cmd_SetLineWidthR(DrvChannel* c, FLOAT width);
INT cmd_SetLineCap(DrvChannel* c, BYTE cap);
INT cmd_SetLineJoin(DrvChannel* c, BYTE join);
INT cmd_SetMiterLimit(DrvChannel* c, BYTE limit);
INT cmd_SetMiterLimitR(DrvChannel* c, FLOAT limit);
INT cmd_AdjustStroke(DrvChannel* c, BYTE mode);
INT cmd_SetFillMode(DrvChannel* c, BYTE mode);
INT cmd_SetDrawMode(DrvChannel* c, BYTE method);
INT cmd_SetRopMode(DrvChannel* c, BYTE mode, DWORD rop);
INT cmd_SetSolidColor(DrvChannel* c, BYTE method, BYTE space, DWORD colour);
// The six floats are m11, m12, m21, m22, dx, dy, the order rpl_Combine works in: x' = m11 x + m21
// y + dx and y' = m12 x + m22 y + dy.
INT cmd_SetAxis(DrvChannel* c, const FLOAT m[6]);
INT cmd_InitPath(DrvChannel* c);
INT cmd_ClosePath(DrvChannel* c);
INT cmd_DrawPath(DrvChannel* c);
INT cmd_MovePoint(DrvChannel* c, SHORT x, SHORT y);
INT cmd_MovePointR(DrvChannel* c, FLOAT x, FLOAT y);
INT cmd_AddLinePath(DrvChannel* c, WORD count, const SHORT* points);
INT cmd_AddLinePathR(DrvChannel* c, WORD count, const FLOAT* points);
INT cmd_DrawRect(DrvChannel* c, SHORT x0, SHORT y0, SHORT x1, SHORT y1);
INT cmd_DrawRectR(DrvChannel* c, FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1);
INT cmd_StartJob(DrvChannel* c, BYTE flags, WORD smoothing, WORD quality);
INT cmd_EndJob(DrvChannel* c);
INT cmd_StartPage(DrvChannel* c);
INT cmd_EndPage(DrvChannel* c);
INT cmd_ShowPage(DrvChannel* c);
INT cmd_SetPatternResolution(DrvChannel* c, BYTE which, WORD resolution);
INT cmd_SetGraphicsMode(DrvChannel* c, BYTE fill, BYTE line);
INT cmd_SetLineType(DrvChannel* c, BYTE type, WORD offset, BYTE count, const WORD* dashes);
INT cmd_SetLineTypeR(DrvChannel* c, BYTE type, FLOAT offset, BYTE count, const FLOAT* dashes);
// The background (transparency, colour space, colour) of hatch and mask
// patterns comes from the rendering job record: cmd_SetBackground.
INT cmd_SetHatchPattern(DrvChannel* c, SHORT x, SHORT y, BYTE method, BYTE space, DWORD colour, BYTE packed);
INT cmd_SetHatchPatternR(DrvChannel* c, FLOAT x, FLOAT y, BYTE method, BYTE space, DWORD colour, BYTE packed);
INT cmd_SetMaskPattern(DrvChannel* c, SHORT x, SHORT y, BYTE method, BYTE space, DWORD colour, WORD width,
                       WORD height, const BYTE* rows);
INT cmd_SetMaskPatternR(DrvChannel* c, FLOAT x, FLOAT y, BYTE method, BYTE space, DWORD colour, WORD width,
                        WORD height, const BYTE* rows);
INT cmd_SetRasterPattern(DrvChannel* c, SHORT x, SHORT y, BYTE method, BYTE space, BYTE depth, WORD width,
                         WORD height, BYTE order, DWORD size, const BYTE* data);
// The hatch and mask writers have no background arguments of their own, so this has to be called
// before them whenever the background changes.
INT cmd_SetBackground(DrvChannel* c, BYTE value, BYTE space, BYTE transparencyFlag, DWORD colour);
INT cmd_AddBezierPath(DrvChannel* c, WORD count, const FLOAT* points);
INT cmd_DrawEllipseArc(DrvChannel* c, const FLOAT v[6]);
INT cmd_DrawDataFont(DrvChannel* c, FLOAT x, FLOAT y, DWORD value, const BYTE* glyph);
// Image headers: the data follow through cmd_ImageData (in any pieces).
INT cmd_DrawImageMask(DrvChannel* c, const DrvMaskHeader* h);
INT cmd_DrawImage(DrvChannel* c, const DrvImageHeader* h);
INT cmd_ImageData(DrvChannel* c, const BYTE* bytes, DWORD length);

// Job header (kind 1) or trailer (kind 0): a ZB_JobData record of `length`
// bytes with its head.
INT cmd_JobHeader(DrvChannel* c, const ZB_JobData* record, DWORD length, INT kind);

// ---- Attribute filter ------------------------------------------------------------------------
DrvAttrFilter* af_Create(DrvPDEV* pdev, INT enable);
void af_Destroy(DrvAttrFilter* f);
void af_SetLayout(DrvAttrFilter* f, INT layoutActive);
// Returns the previous value, which the caller hands back when it is done. The calls nest:
// job_ReplayCopies switches the cache off for the whole batch, and each jnl_ReplayPage inside it
// switches it off again and restores the 0 it found, so the cache stays off until the outer call
// restores it.
DWORD af_SetCacheEnabled(DrvAttrFilter* f, DWORD value);
// Needed wherever the library's state may have moved without the filter seeing it. The replay
// calls it before each page start and again after a poster's tiles or a booklet's sides, because
// stored command bytes run on the channel and do not pass through the filter.
INT af_ResetCache(DrvAttrFilter* f);
INT af_ResetPatternResolution(DrvAttrFilter* f);
INT af_NoteAxis(DrvAttrFilter* f, const FLOAT m[6]);
INT af_GetAxis(DrvAttrFilter* f, FLOAT m[6]);
// A replayed page arrives here with its stored matrix already combined with the placement, so the
// matrix is the complete one and must not be multiplied by the placement again.
INT af_SetAxis(DrvAttrFilter* f, const FLOAT m[6]);
INT af_SetLineWidth(DrvAttrFilter* f, FLOAT width);
INT af_SetMiterLimit(DrvAttrFilter* f, FLOAT limit);
INT af_SetLineCap(DrvAttrFilter* f, INT cap);
INT af_SetLineJoin(DrvAttrFilter* f, INT join);
INT af_AdjustStroke(DrvAttrFilter* f, INT mode);
INT af_SetFillMode(DrvAttrFilter* f, SHORT mode);
INT af_SetDrawMode(DrvAttrFilter* f, SHORT method);
INT af_SetRopMode(DrvAttrFilter* f, SHORT mode, DWORD rop);
// The colour comes as three separate bytes here, while cmd_SetSolidColor takes one DWORD, so a
// packed colour cannot be passed through unchanged.
INT af_SetSolidColor(DrvAttrFilter* f, BYTE method, BYTE space, const BYTE colour[3]);
// Line comes before fill here, but cmd_SetGraphicsMode takes fill before line. Integers convert
// silently, so swapped arguments still compile and exchange the two modes.
INT af_SetGraphicsMode(DrvAttrFilter* f, INT line, INT fill);
INT af_SetPatternResolution(DrvAttrFilter* f, INT which, SHORT value);
// Takes LONG coordinates, which are wider than the SHORT form of cmd_SetRectClip can hold; 40000,
// for example, fits here but not there.
INT af_SetRectClip(DrvAttrFilter* f, LONG x0, LONG y0, LONG x1, LONG y1);
INT af_InitClip(DrvAttrFilter* f);
INT af_DrawRectInt(DrvAttrFilter* f, LONG x0, LONG y0, LONG x1, LONG y1);
INT af_StartJob(DrvAttrFilter* f, BYTE patternMode, BYTE b, BYTE c, WORD smoothing, WORD quality);
INT af_EndJob(DrvAttrFilter* f);
// A library page runs start, show, end, but one stored page need not supply all three. For a
// booklet side with two pages, the first replay starts the library page, and the second shows and
// ends it. A result of 0 also lets the replay count the page through ji_AddPage.
INT af_StartPage(DrvAttrFilter* f);
INT af_EndPage(DrvAttrFilter* f);
INT af_ShowPage(DrvAttrFilter* f);
// Length comes before record here, the reverse of cmd_JobHeader.
INT af_JobHeader(DrvAttrFilter* f, DWORD length, const ZB_JobData* record, INT kind);
INT af_SetLineType(DrvAttrFilter* f, BYTE type, FLOAT offset, BYTE count, const FLOAT* dashes);
INT af_SetLineTypeInt(DrvAttrFilter* f, BYTE type, LONG offset, BYTE count, const LONG* dashes);
INT af_SetBackground(DrvAttrFilter* f, BYTE value, BYTE space, BYTE transparencyFlag, const BYTE colour[3]);
// Packed stands before the colour here and after it in cmd_SetHatchPattern, and the colour is
// three bytes where that one takes a DWORD.
INT af_SetHatchPattern(DrvAttrFilter* f, LONG x, LONG y, BYTE method, BYTE space, BYTE packed, const BYTE colour[3]);
INT af_SetMaskPattern(DrvAttrFilter* f, LONG x, LONG y, BYTE method, BYTE space, const BYTE colour[3], WORD width,
                      WORD height, const BYTE* rows);
// Unlike the solid, background, hatch and mask setters of the filter, this one takes its colour as
// a DWORD.
INT af_SetDitherPattern(DrvAttrFilter* f, BYTE method, DWORD colour);
INT af_SetRasterPattern(DrvAttrFilter* f, LONG x, LONG y, BYTE method, BYTE space, BYTE depth, SHORT width,
                        SHORT height, BYTE order, LONG size, const BYTE* data);
INT af_ClipPath(DrvAttrFilter* f);
INT af_InitPath(DrvAttrFilter* f);
INT af_ClosePath(DrvAttrFilter* f);
INT af_DrawPath(DrvAttrFilter* f);
// Points in 28.4 fixed point (1/16 dot).
INT af_MovePoint(DrvAttrFilter* f, const POINTL* p);
// A coordinate of 40 means 2.5 dots, as 40 / 16 = 2.5; whole dots have to be multiplied by 16
// before they are passed.
INT af_AddLinePath(DrvAttrFilter* f, WORD count, const POINTL* points);
INT af_AddBezierPath(DrvAttrFilter* f, WORD count, const POINTL* points);
INT af_DrawRect(DrvAttrFilter* f, LONG x0, LONG y0, LONG x1, LONG y1);
INT af_DrawEllipseArc(DrvAttrFilter* f, const FLOAT v[6]);
INT af_DrawImage(DrvAttrFilter* f, const DrvImageHeader* h);
INT af_DrawImageMask(DrvAttrFilter* f, const DrvMaskHeader* h);
INT af_ImageData(DrvAttrFilter* f, const BYTE* bytes, DWORD length);
INT af_DrawDataFont(DrvAttrFilter* f, const POINTL* position, const BYTE* glyph);
INT af_Comment(DrvAttrFilter* f, DWORD length, const char* text);
LONG af_Hypot(LONG a, LONG b);
BOOL af_AllOnGrid(const POINTL* points, INT count);
BOOL af_AllSmallIntegers(const FLOAT* values, INT count);
