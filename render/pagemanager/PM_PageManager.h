// The page manager: the one entry of the page-manager side. It clips every
// device primitive against the current clip (or adds it to the clip being
// built) and records the page as a display list; it also wraps the scanline
// renderer and the text engine. Every primitive arrives as one of the records
// below, in device pixels, row 0 at the top; integer row ranges are
// inclusive, f64 coordinates continuous (column k covers [k, k+1)).
// Results: 0 success, 1 hard error (after "ERR:%s,%d\n"), unless stated.
// Not thread-safe: one thread drives one page manager.
#pragma once

#include <cstddef>
#include <cstdint>

struct IMG_MemoryContext;
struct ES_Distributor;
struct CST_ColorObject;
struct PM_Generator;
struct PM_ClipManager;
struct PM_DLPage;
struct RND_Font;
struct IMG_TextString;

struct PM_PageManager {
    IMG_MemoryContext* memory;  // the job's imager memory context
    PM_Generator* generator;    // display-list generator
    PM_ClipManager* clip;       // clip manager
};

// Holder of the scanline renderer.
struct PM_Renderer {
    IMG_MemoryContext* memory;  // the job's imager memory context
    void* renderer;             // renderer handle; starts with a 32-bit kind word, 0 display list
};

// Rows y0..y1; columns by the operation's rule.
struct PM_Rect {
    int32_t y0;  // first row
    int32_t y1;  // last row, inclusive
    double x0;   // device pixels
    double x1;
};
static_assert(sizeof(PM_Rect) == 24 && offsetof(PM_Rect, x0) == 8);

// One row; the column operations read it as {x, y0, y1}.
struct PM_Span {
    int32_t y;  // row (column form: the column)
    double x0;  // device pixels (column form: first row edge)
    double x1;
};
static_assert(sizeof(PM_Span) == 24 && offsetof(PM_Span, x0) == 8);

struct PM_Trapezoid {
    int32_t y0;  // first row
    int32_t y1;  // last row, inclusive
    double x0;   // left edge on row y0
    double x1;   // right edge on row y0
    double dx0;  // left edge change per row
    double dx1;  // right edge change per row
};
static_assert(sizeof(PM_Trapezoid) == 40 && offsetof(PM_Trapezoid, dx1) == 32);

// Thin line; ends ordered so that y1 >= y0, 0.5 already added to all four.
struct PM_Line {
    double x0;
    double y0;
    double x1;
    double y1;
};
static_assert(sizeof(PM_Line) == 32);

// One bit per pixel, MSB first, rows padded to whole bytes; scaled up to
// destCols x destRows at (x, y).
struct PM_Mask {
    int32_t x;
    int32_t y;
    int32_t sourceRows;
    int32_t sourceCols;
    int32_t destRows;
    int32_t destCols;
    uint8_t polarity;     // 1: bits equal to 1 are painted; 0: bits equal to 0
    const uint8_t* data;  // (sourceCols + 7) / 8 bytes per row
};
static_assert(sizeof(PM_Mask) == 40 && offsetof(PM_Mask, data) == 32);

// As PM_Mask without scaling.
struct PM_Bitmap {
    int32_t x;
    int32_t y;
    int32_t rows;
    int32_t cols;
    uint8_t polarity;     // as PM_Mask
    const uint8_t* data;  // (cols + 7) / 8 bytes per row
};
static_assert(sizeof(PM_Bitmap) == 32 && offsetof(PM_Bitmap, data) == 24);

// One run of one row, inclusive.
struct PM_Run {
    int16_t row;
    int16_t x0;
    int16_t x1;
};
static_assert(sizeof(PM_Run) == 6);

struct PM_SpanRun {
    int16_t x0;  // relative to PM_SpanSet::x, inclusive
    int16_t x1;
};

// Row i is page row y + i with runCount[i] runs taken in order from runs.
struct PM_SpanSet {
    int32_t x;
    int32_t y;
    int32_t height;             // bounding box rows
    int32_t width;              // bounding box columns
    uint8_t kind;               // must be 1
    uint16_t rowCount;
    uint16_t runTotal;
    const uint16_t* runCount;   // rowCount entries
    const PM_SpanRun* runs;     // runTotal entries
};
static_assert(offsetof(PM_SpanSet, runCount) == 24);

// Destination (x, y, width x height) of source data sourceWidth x sourceHeight.
struct PM_Image {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t sourceWidth;
    int32_t sourceHeight;
    int32_t kind;      // 0 RGB 3 bytes, 1 one bit + 6-byte palette, 2 8 bits + 768-byte palette
    int32_t flag;      // 0/1 from the image record, passed to the generator
    int32_t spooled;   // out: 1 data go to the spool file, 0 kept in memory
    uint8_t* buffer;   // out: receives the palette (and the pixels when in memory)
    void* file;        // out: spool file (FILE*) or null
};
static_assert(offsetof(PM_Image, spooled) == 32 && offsetof(PM_Image, buffer) == 40);

// One byte per pixel; served only by the page-buffer generator.
struct PM_ByteImage {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t sourceWidth;
    int32_t sourceHeight;
    int32_t spooled;   // out, as PM_Image
    uint8_t* buffer;   // out
    void* file;        // out
};
static_assert(offsetof(PM_ByteImage, buffer) == 32);

// Inclusive integer rectangle.
struct PM_ClipRect {
    int32_t y0;
    int32_t y1;
    int32_t x0;
    int32_t x1;
};
static_assert(sizeof(PM_ClipRect) == 16);

// Filled by the page-manager interface, read by the raster manager.
struct PM_Pattern {
    int32_t originX;      // phase on the page, pixels
    int32_t originY;
    int32_t width;        // pixels
    int32_t height;
    int32_t kind;         // 0, 1 one byte per pixel; 2 four bytes per pixel
    uint32_t colour0;     // c0 << 24 | c1 << 16 | c2 << 8
    uint32_t colour1;
    const uint8_t* data;  // device pattern
    int32_t id;           // -1: no id (content compared)
};
static_assert(offsetof(PM_Pattern, data) == 32 && sizeof(PM_Pattern) == 48);

// Life cycle. PM_Create: null for a null memory or renderer, resolutions
// outside 1..1200, or a failed part.
PM_PageManager* PM_Create(IMG_MemoryContext* memory, PM_Renderer* renderer, ES_Distributor* edgeSinkSet,
                          uint32_t resolutionX, uint32_t resolutionY, int32_t maxPageWidth,
                          int32_t maxPageHeight, int32_t saveDepth);
int32_t PM_Destroy(PM_PageManager* pm);
int32_t PM_StartPage(PM_PageManager* pm, int32_t width, int32_t height, int32_t colour, int64_t extra);
int32_t PM_FinishPage(PM_PageManager* pm, PM_DLPage** outPage);
int32_t PM_EndPage(PM_PageManager* pm);
// pattern null for a solid colour; ropWord as packed by the interface.
int32_t PM_BeginObject(PM_PageManager* pm, int32_t tag, uint32_t colour, PM_Pattern* pattern,
                       int32_t ropWord);
int32_t PM_EndObject(PM_PageManager* pm);

// Clip. mode 0..4.
int32_t PM_InitClip(PM_PageManager* pm);
int32_t PM_StartClip(PM_PageManager* pm, int32_t mode);
int32_t PM_EndClip(PM_PageManager* pm);
int32_t PM_OffsetClip(PM_PageManager* pm, int32_t dx, int32_t dy);
int32_t PM_SaveClip(PM_PageManager* pm);
int32_t PM_RestoreClip(PM_PageManager* pm);
// result 0 invisible, 1 rectangle (clipped in place), 2 run list (the caller
// frees *list with IMG_Memory_Free).
int32_t PM_ClipRectangle(PM_PageManager* pm, PM_ClipRect* rect, int32_t* result, PM_Run** list,
                         int32_t* count);

// Primitives; floor rule: floor(a)..floor(b); pixel-centre rule:
// floor(a + 0.5)..floor(b + 0.5) - 1.
int32_t PM_FillBox(PM_PageManager* pm, const PM_Rect* rect);        // floor rule
int32_t PM_FillRectangle(PM_PageManager* pm, const PM_Rect* rect);  // pixel-centre rule
int32_t PM_FillTrapezoid(PM_PageManager* pm, const PM_Trapezoid* trapezoid);
int32_t PM_FillSpanOuter(PM_PageManager* pm, const PM_Span* span);    // floor rule
int32_t PM_FillSpan(PM_PageManager* pm, const PM_Span* span);         // pixel-centre rule
int32_t PM_FillColumnOuter(PM_PageManager* pm, const PM_Span* column);  // floor rule on rows
int32_t PM_FillColumn(PM_PageManager* pm, const PM_Span* column);       // pixel-centre rule on rows
int32_t PM_DrawLine(PM_PageManager* pm, const PM_Line* line);
int32_t PM_DrawMask(PM_PageManager* pm, const PM_Mask* mask);
int32_t PM_DrawBitmap(PM_PageManager* pm, const PM_Bitmap* bitmap);
int32_t PM_DrawSpanSet(PM_PageManager* pm, const PM_SpanSet* spanSet);
int32_t PM_BeginImage(PM_PageManager* pm, PM_Image* image);  // fills the outputs
int32_t PM_EndImage(PM_PageManager* pm);
int32_t PM_BeginByteImage(PM_PageManager* pm, PM_ByteImage* image);
int32_t PM_EndByteImage(PM_PageManager* pm);

// Renderer and text engine.
PM_Renderer* PM_CreateRenderer(IMG_MemoryContext* memory, int32_t resolutionX, int32_t resolutionY,
                               int32_t maxPageWidth, int32_t maxPageHeight, CST_ColorObject* cstParameter);
int32_t PM_DestroyRenderer(PM_Renderer* renderer);
int32_t PM_RendererStartJob(PM_Renderer* renderer);
int32_t PM_RendererEndJob(PM_Renderer* renderer);
// Lends the display-list heap's free middle to the renderer around the call.
int32_t PM_RenderPage(PM_Renderer* renderer, ES_Distributor* edgeSinkSet, PM_DLPage* page,
                      void* renderParameter, void* value1, void* value2);
int32_t PM_GetRenderMemorySize(int32_t unused1, int32_t unused2);  // 0x800000
int32_t PM_GetPageMemorySize(int32_t unused1, int32_t unused2);    // 0x500000
RND_Font* PM_CreateTextRenderer(IMG_MemoryContext* memory, PM_PageManager* pm, int32_t resolutionX,
                                int32_t resolutionY);
int32_t PM_DestroyTextRenderer(RND_Font* engine);
// position in: start point, out: next current point; passed to the text engine.
int32_t PM_DrawTextString(RND_Font* engine, double position[2], const IMG_TextString* string, uint32_t flags,
                          const double rectangle[4], const double origin[2]);

// Diagnostics of the page-manager units. PM_ReportError prints
// "ERR:%s,%d\n" with the unit's source path and the failure site to standard
// output and passes the text to DCM_Trace (which drops it) and to the hook;
// returns 1. PM_Trace formats a trace line for DCM_Trace and the hook.
int32_t PM_ReportError(const char* unit, int32_t line);
void PM_Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sees every diagnostic text of the page-manager units (tests, debugging);
// null removes it. Process-wide; set it before drawing, not while drawing.
using PM_DiagnosticHook = void (*)(void* data, const char* text);
void PM_SetDiagnosticHook(PM_DiagnosticHook hook, void* data);
