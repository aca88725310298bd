// The page object: everything the imager knows about the page being drawn:
// graphics state with the current transformation, fill and stroke brushes,
// the current path, the tag filter that brackets display-list objects and the
// page's colour parameter. The terminator calls one page operation per filter
// operation. Every operation returns 0 or -1 unless stated. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/imager/IMG_Matrix.h"
#include "render/imager/IMG_Records.h"

struct IMG_Context;
struct IMG_Job;
struct IMG_Brush;
struct IMG_Path;
struct IMG_TagFilter2Bit;
struct IMG_GeometricShape;
struct IMG_BitmapShape;
struct IMG_PageManagerInterface;
struct CST_ColorObject;
struct RND_FontRegisterRecord;

// Graphics state read by paths, shapes, brushes and strokers.
struct IMG_GraphicsContext {
    uint32_t drawMode;      // 0 fill, 1 stroke, 2 fill then stroke; 1
    uint32_t ropKind;       // 0 ROP2, 1 ROP3; 0
    uint32_t ropCode;       // 13
    uint32_t fillRule;      // 0 even-odd, 1 non-zero winding
    float strokeWidth;      // user units
    uint32_t capStyle;
    uint32_t joinStyle;
    float miterLimit;
    uint32_t lineStyle;     // 0 and 1 solid, others dashed
    float lineUnit;         // dash unit
    uint16_t dashCount;
    float* dashes;          // owned by the page; null for solid lines
    uint8_t fillMode;
    uint8_t lineMode;
    uint8_t strokeAdjust;   // snap device points to k + 0.25
    IMG_Matrix ctm;         // user to device; identity at start
    uint8_t clipDrawing;    // 1 while a clip of mode 1 or 2 is drawn with the outer rule
};

// Plain copy: (ROP2, 13) or (ROP3, 204).
bool IMG_GraphicsContext_IsCopy(const IMG_GraphicsContext* gc);

struct IMG_Page {
    IMG_Context* context;
    IMG_Job* job;                       // interface, resolutions, pattern resolution and mode
    CST_ColorObject* colorParameter;    // last SetColorParameter; null at start
    IMG_GraphicsContext graphicsContext;
    IMG_Brush* currentFillBrush;        // null until needed
    IMG_Brush* currentStrokeBrush;      // may be the fill brush
    IMG_Path* currentPath;              // null when there is none
    IMG_Path* sparePath;                // a painted path kept empty for the next one, or null
    IMG_Brush* spareBrush;              // a replaced solid brush kept for the next solid colour, or null
    uint16_t patternId;                 // last pattern identity handed out
    IMG_TagFilter2Bit* tagFilter;
};

// Brush selectors of startAttribute.
constexpr int32_t IMG_DRAW_FILL = 0;
constexpr int32_t IMG_DRAW_STROKE = 1;

// Brush targets of SetSolidColor and the pattern operations.
constexpr uint32_t IMG_TARGET_FILL = 0;
constexpr uint32_t IMG_TARGET_STROKE = 1;
constexpr uint32_t IMG_TARGET_BOTH = 2;

using IMG_PagePtr = IMG_Page*;

// width and height are not used; null on failure.
IMG_Page* IMG_Page_Create(IMG_Context* context, IMG_Job* job, int32_t width, int32_t height);
// Releases brushes (a shared one once), path, dashes and tag filter; -1 at the first failing release.
int32_t IMG_Page_Destroy(IMG_PagePtr page);

// The page's page-manager interface (the job's).
IMG_PageManagerInterface* IMG_Page_Interface(IMG_PagePtr page);

int32_t IMG_Page_ShowPage(IMG_PagePtr page);
int32_t IMG_Page_EndPage(IMG_PagePtr page);
int32_t IMG_Page_SetColorParameter(IMG_PagePtr page, CST_ColorObject* parameter);
// Paints by drawMode; the shape is destroyed in every case.
int32_t IMG_Page_DrawGeometricShape(IMG_PagePtr page, IMG_GeometricShape* shape);
// Draws with the fill brush; the shape is destroyed in every case.
int32_t IMG_Page_DrawBitmapShape(IMG_PagePtr page, IMG_BitmapShape* shape);
int32_t IMG_Page_SetLogFont(IMG_PagePtr page, IMG_FontRecord* font);
int32_t IMG_Page_DrawCodeFont(IMG_PagePtr page, double position[2], const IMG_TextString* string,
                              uint32_t rectangleFlags, const double rectangle[4]);
int32_t IMG_Page_DrawDataFont(IMG_PagePtr page, double position[2], const IMG_GlyphRef* glyph);
int32_t IMG_Page_StartFontRegister(IMG_PagePtr page);
int32_t IMG_Page_EndFontRegister(IMG_PagePtr page);
int32_t IMG_Page_GetFontRegister(IMG_PagePtr page, RND_FontRegisterRecord** first, int32_t* count);

int32_t IMG_Page_InitPath(IMG_PagePtr page);
int32_t IMG_Page_MovePoint(IMG_PagePtr page, IMG_Point point);
int32_t IMG_Page_AddRectanglePath(IMG_PagePtr page, IMG_Point oppositeCorner);
int32_t IMG_Page_AddLinePath(IMG_PagePtr page, const IMG_Point* points, uint16_t count);
// The shape adds itself (transformed) and is destroyed in every case; -1 without a path.
int32_t IMG_Page_AddShapeToPath(IMG_PagePtr page, IMG_GeometricShape* shape);
// The same for a bezier shape's points (3 * segments), without making one.
int32_t IMG_Page_AddBezierPath(IMG_PagePtr page, const IMG_Point* points, uint32_t count);
int32_t IMG_Page_ClosePath(IMG_PagePtr page);
int32_t IMG_Page_PaintPath(IMG_PagePtr page);  // DrawPath

int32_t IMG_Page_InitClip(IMG_PagePtr page);
int32_t IMG_Page_SetRectangleClip(IMG_PagePtr page, uint32_t mode, IMG_Point corner0, IMG_Point corner1);
int32_t IMG_Page_SetClipRegion(IMG_PagePtr page, uint32_t mode, uint16_t count, const float* values);
int32_t IMG_Page_ClipPath(IMG_PagePtr page, uint32_t mode);
int32_t IMG_Page_OffsetClip(IMG_PagePtr page, float dx, float dy);
int32_t IMG_Page_SaveClip(IMG_PagePtr page);
int32_t IMG_Page_RestoreClip(IMG_PagePtr page);
int32_t IMG_Page_StartClip(IMG_PagePtr page);
int32_t IMG_Page_EndClip(IMG_PagePtr page);

int32_t IMG_Page_SetSolidColor(IMG_PagePtr page, uint32_t target, int32_t colorSpace, const uint8_t colour[3]);
// The pattern operations stamp the next pattern identity into the record first.
int32_t IMG_Page_SetHatchPattern(IMG_PagePtr page, uint32_t target, IMG_HatchRecord* record);
int32_t IMG_Page_SetMaskPattern(IMG_PagePtr page, uint32_t target, IMG_MaskPatternRecord* record,
                                const uint8_t* data);
int32_t IMG_Page_SetRasterPattern(IMG_PagePtr page, uint32_t target, IMG_RasterPatternRecord* record,
                                  const uint8_t* data);

int32_t IMG_Page_SetDrawMode(IMG_PagePtr page, uint32_t mode);
int32_t IMG_Page_SetRopMode(IMG_PagePtr page, uint32_t kind, uint32_t code);
int32_t IMG_Page_SetFillRule(IMG_PagePtr page, uint32_t rule);
int32_t IMG_Page_SetStrokeWidth(IMG_PagePtr page, float width);
int32_t IMG_Page_SetCapStyle(IMG_PagePtr page, uint32_t style);
int32_t IMG_Page_SetJoinStyle(IMG_PagePtr page, uint32_t style);
int32_t IMG_Page_SetMiterLimit(IMG_PagePtr page, float limit);
// Takes `dashes` (owned) for styles other than 0 and 1; frees them otherwise.
int32_t IMG_Page_SetLineStyle(IMG_PagePtr page, uint32_t style, float unit, uint16_t count, float* dashes);
int32_t IMG_Page_SetGraphicMode(IMG_PagePtr page, uint8_t fillMode, uint8_t lineMode);
int32_t IMG_Page_AdjustStroke(IMG_PagePtr page, uint8_t flag);
// Also sets the interface origin offset by the matrix's orientation.
int32_t IMG_Page_SetMatrix(IMG_PagePtr page, const IMG_Matrix* matrix);
int32_t IMG_Page_StartFixedTag(IMG_PagePtr page, uint32_t tag);
int32_t IMG_Page_EndFixedTag(IMG_PagePtr page);

// Prepares the fill or stroke brush (default black, realised and selected)
// and resets the tag filter for one drawing.
int32_t startAttribute(IMG_PagePtr page, int32_t which);
// Brush matrix: resolution scale times the pattern-mode matrix, entries
// rounded to integers, no translation.
int32_t getBrushMatrix(IMG_PagePtr page, IMG_Matrix* out);
// Origin offset of the interface for a matrix orientation code.
void IMG_Page_OriginOffset(int32_t orientation, int32_t* x, int32_t* y);
