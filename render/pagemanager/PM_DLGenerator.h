// The display-list generator: turns the clipped primitives of each object
// into display-list objects in painting order (rectangle runs, delta-coded run
// lists, thin-line and trapezoid objects), marks rows that need pixel-level
// painting, registers patterns and images with the raster manager, and falls
// back to a raster background when memory or the object counter runs out.
// All its memory comes from the high end of the display-list heap.
// Results: 0 success, 1 hard error ("ERR:%s,%d\n"). Not thread-safe.
#pragma once

#include <cstdint>

#include "render/pagemanager/PM_DLFormat.h"
#include "render/pagemanager/PM_Generator.h"
#include "render/pagemanager/PM_PageManager.h"

struct IMG_MemoryContext;
struct ES_Distributor;
struct PM_BlockPool;
struct PM_DLRasterManager;
struct PM_DLImageRecord;
struct PM_DLPatternRecord;

// High-end limit of the display-list heap and of the block pool.
constexpr int32_t PM_DLGEN_HIGH_LIMIT = 0x3E800000;
// Last painting order before the counter restarts through a fallback.
constexpr uint32_t PM_DLGEN_LAST_ORDER = 0xFFFFFE00u;
// Rectangles and trapezoids of more rows than this become one object.
constexpr int32_t PM_DLGEN_OBJECT_ROWS = 4;

// One collected run of mark mode.
struct PM_DLMarkItem {
    PM_DLMarkItem* next;  // older run of the same row
    uint16_t x0;          // inclusive
    uint16_t x1;
};

struct PM_DLGeneratorState {
    // creation values
    IMG_MemoryContext* memory;
    PM_Renderer* renderer;          // used by fallbacks
    ES_Distributor* edgeSinkSet;    // used by fallbacks
    PM_BlockPool* blockPool;
    PM_DLRasterManager* rasterManager;
    int32_t maxWidth;               // largest page the tables hold
    int32_t maxHeight;
    // the current object (cleared at its begin and end)
    uint8_t objectRasterFlags;      // 0x10 pixel-level painting, 0x20 with a non-two-colour pattern
    uint8_t usesPattern;            // 1: the ROP3 depends on the pattern
    uint8_t rop;                    // ROP2 code, or ROP3 code when usesPattern
    uint32_t tag;                   // 0-2
    PM_DLImageRecord* currentImage;
    PM_DLPatternRecord* currentPattern;
    PM_DLValue currentValue;        // value new objects receive
    PM_DLValue objectValue;         // value of the object outside an image
    // blocks
    PM_DLBlock* firstBlock;
    PM_DLBlock* currentBlock;
    uint8_t* payload;               // payload of the current block
    int32_t capacity;               // 16,352 once a block exists, 0 at page start
    int32_t fill;                   // payload bytes used
    // run coding
    int32_t runObject;              // payload offset of the open run-list object
    int32_t runCount;               // runs in it; 0 = none open
    int32_t lastX0;
    int32_t lastX1;
    int32_t lastRow;
    int32_t lastDx;
    int32_t lastRowStep;
    int32_t lastWidth;
    int32_t repeatCount;
    uint32_t orderCounter;          // painting order of the current object
    uint32_t pageCount;
    PM_DLPage page;
    PM_DLLineTable lineTable;       // maxHeight entries per table
    PM_Pattern defaultPattern;      // 8 x 8 solid mask for pattern ROPs without a pattern
    uint8_t defaultPatternData[64];
    // mark mode
    int32_t markMinRow;
    int32_t markMaxRow;
    int32_t markCount;
    PM_DLMarkItem* markItems;       // maxHeight items
    PM_DLMarkItem** markHeads;      // one list per row
    int32_t markMode;               // 1 while runs are collected
    uint32_t type;                  // the handle's type word
    struct PM_DLSpanCodes* spanCodes;  // codes of span sets drawn before (glyphs); made on first use
};

// Null for a null memory or renderer or a negative size, or a failed part.
// Installs the generator as the display-list heap's low-memory handler.
PM_Generator* PM_DLGenerator_Create(IMG_MemoryContext* memory, PM_Renderer* renderer, ES_Distributor* edgeSinkSet,
                                    int32_t maxWidth, int32_t maxHeight, uint32_t type);
int32_t PM_DLGenerator_Destroy(PM_Generator* generator);
// 1 for a page larger than the creation size.
int32_t PM_DLGenerator_StartPage(PM_Generator* generator, int32_t width, int32_t height, int32_t colour,
                                 int64_t extra);
// Hands out the page descriptor and locks the heap until the page ends.
int32_t PM_DLGenerator_FinishPage(PM_Generator* generator, PM_DLPage** outPage);
int32_t PM_DLGenerator_EndPage(PM_Generator* generator);
int32_t PM_DLGenerator_BeginObject(PM_Generator* generator, int32_t tag, uint32_t colour, PM_Pattern* pattern,
                                   int32_t ropWord);
int32_t PM_DLGenerator_EndObject(PM_Generator* generator);

int32_t PM_DLGenerator_FillBox(PM_Generator* generator, const PM_Rect* rect);
int32_t PM_DLGenerator_FillRectangle(PM_Generator* generator, const PM_Rect* rect);
int32_t PM_DLGenerator_FillPixelRect(PM_Generator* generator, const PM_ClipRect* rect);
int32_t PM_DLGenerator_FillTrapezoid(PM_Generator* generator, const PM_Trapezoid* trapezoid);
// The same for a trapezoid whose rows lie on the page, whose first and last
// rows' edges (x0 + dx0 * rows, as doubles) lie within PM_NEAR_COLUMNS of
// column 0 and whose first row's edges lie below 32767.5 as singles, as the
// clip manager's rectangle-clip shortcut hands them over (the columns of a
// page at most 32,767 pixels wide).
int32_t PM_DLGenerator_FillTrapezoidOnPage(PM_Generator* generator, const PM_Trapezoid* trapezoid);
int32_t PM_DLGenerator_FillRun(PM_Generator* generator, const PM_Run* run);
// The same for a run on the page, x0 <= x1 (as the clip manager hands runs over).
int32_t PM_DLGenerator_FillRunOnPage(PM_Generator* generator, const PM_Run* run);
int32_t PM_DLGenerator_FillColumnRun(PM_Generator* generator, const PM_Run* run);
int32_t PM_DLGenerator_DrawLine(PM_Generator* generator, const PM_Line* line);
int32_t PM_DLGenerator_DrawMask(PM_Generator* generator, const PM_Mask* mask);
int32_t PM_DLGenerator_DrawBitmap(PM_Generator* generator, const PM_Bitmap* bitmap);
int32_t PM_DLGenerator_DrawSpanSet(PM_Generator* generator, const PM_SpanSet* spanSet);
int32_t PM_DLGenerator_BeginImage(PM_Generator* generator, PM_Image* image);
int32_t PM_DLGenerator_DrawImageRuns(PM_Generator* generator, const PM_Run* runs, int32_t count);
int32_t PM_DLGenerator_StartImageRuns(PM_Generator* generator);
int32_t PM_DLGenerator_AddImageRun(PM_Generator* generator, const PM_Run* run);
int32_t PM_DLGenerator_EndImageRuns(PM_Generator* generator);
int32_t PM_DLGenerator_BeginByteImage(PM_Generator* generator, PM_ByteImage* image);
int32_t PM_DLGenerator_DrawByteImageRuns(PM_Generator* generator, const PM_Run* runs, int32_t count);
int32_t PM_DLGenerator_StartByteImageRuns(PM_Generator* generator);
int32_t PM_DLGenerator_AddByteImageRun(PM_Generator* generator, const PM_Run* run);
int32_t PM_DLGenerator_EndByteImageRuns(PM_Generator* generator);

// Writers of the display list (used by the primitives and by the fallback).
// Runs with x1 < x0 are dropped.
int32_t PM_DLGenerator_AddRun(PM_DLGeneratorState* state, int32_t row, int32_t x0, int32_t x1);
int32_t PM_DLGenerator_MarkRun(PM_DLGeneratorState* state, int32_t row, int32_t x0, int32_t x1);
int32_t PM_DLGenerator_FlushRuns(PM_DLGeneratorState* state);
int32_t PM_DLGenerator_AddRect(PM_DLGeneratorState* state, int32_t row, int32_t x0, int32_t x1, int32_t rows);
int32_t PM_DLGenerator_AddThinLine(PM_DLGeneratorState* state, int32_t row, float x, float dx, int32_t rows);
int32_t PM_DLGenerator_AddTrapezoid(PM_DLGeneratorState* state, int32_t row, float x0, float x1, float dx0,
                                    float dx1, int32_t rows);
// Takes the next block (fallback and one retry when the pool has none).
int32_t PM_DLGenerator_NewBlock(PM_DLGeneratorState* state);

// Renders the list so far into a raster background and restarts the list
// (PM_DLFallback_Run). 0, or 1 when the page cannot go on.
int32_t PM_DLGenerator_Fallback(PM_DLGeneratorState* state);
// The heap's low-memory handler (data: the generator record).
void PM_DLGenerator_LowMemory(void* data, int32_t units);
