// The clip manager: keeps the page's current clip (empty, one rectangle, or
// sorted span lists per row), builds new clips from drawn primitives by one of
// five set operations, keeps a stack of saved clips and shifts the clip. The
// primitives themselves are cut in PM_PrimitiveClip.
// Results: 0 success, 1 hard error (after "ERR:%s,%d\n" on standard output and
// to DCM_Trace), unless stated. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/pagemanager/PM_PageManager.h"

struct IMG_MemoryContext;
struct PM_Generator;
struct PM_NodePool;

// Clip modes of PM_ClipManager_StartClip (state = mode + 1); any other value
// behaves as PM_CLIP_INTERSECT.
enum PM_ClipMode : int32_t {
    PM_CLIP_INTERSECT = 0,   // current clip ∩ drawn pixels
    PM_CLIP_REPLACE = 1,     // drawn pixels
    PM_CLIP_UNION = 2,       // current clip ∪ drawn pixels
    PM_CLIP_DIFFERENCE = 3,  // current clip − drawn pixels
    PM_CLIP_XOR = 4,         // symmetric difference
};

// Region kinds.
enum PM_ClipKind : int32_t {
    PM_CLIP_EMPTY = 0,
    PM_CLIP_RECT = 1,
    PM_CLIP_SPANS = 2,
};

// Node of a row's span list; a PM_NodePool node.
struct PM_ClipSpan {
    PM_ClipSpan* next;  // next span of the row, larger x0
    int16_t x0;         // first column, inclusive
    int16_t x1;         // last column, inclusive
    int32_t unused;
};
static_assert(sizeof(PM_ClipSpan) == 16);

// Kind-2 invariants: a row's spans are sorted by x0, never overlap, and lie in
// 0..pageWidth - 1; while building, neighbours may touch (merged at the end).
struct PM_ClipRegion {
    int32_t kind;         // PM_ClipKind
    int32_t x0;           // kind 1: inclusive rectangle, inside the page
    int32_t y0;
    int32_t x1;
    int32_t y1;
    PM_ClipSpan** rows;   // maxHeight list heads (kind 2)
    PM_NodePool* pool;    // nodes of this region
};

// One saved level (IMG heap): a 6-byte head, then 6-byte records
// {row, x0, x1}: kind 1 two ({y0, x0, x1}, {y1, x0, x1}), kind 2 one per span
// in row order.
struct PM_ClipSave {
    uint16_t kind;       // PM_ClipKind
    uint16_t countHigh;  // kind 2: span count, high half
    uint16_t countLow;   // kind 2: span count, low half
    PM_Run records[1];   // really as many as the kind needs
};
static_assert(offsetof(PM_ClipSave, records) == 6);

struct PM_ClipManager;
using PM_ClipSpanCallback = int32_t (*)(PM_ClipManager* cm, int32_t row, int32_t x0, int32_t x1);
using PM_ClipRectCallback = int32_t (*)(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Where visible pieces go. PM_ClipManager_Create installs the generator's
// table with the generator as target; a test may install its own. Each slot
// has the contract of the PM_Generator_ operation of the same name.
struct PM_ClipOutput {
    int32_t (*startPage)(void* target, int32_t width, int32_t height, int32_t colour, int64_t extra);
    int32_t (*finishPage)(void* target, PM_DLPage** outPage);
    int32_t (*fillBox)(void* target, const PM_Rect* rect);
    int32_t (*fillRectangle)(void* target, const PM_Rect* rect);
    int32_t (*fillPixelRect)(void* target, const PM_ClipRect* rect);
    int32_t (*fillTrapezoid)(void* target, const PM_Trapezoid* trapezoid);
    int32_t (*fillRun)(void* target, const PM_Run* run);
    int32_t (*fillColumnRun)(void* target, const PM_Run* column);  // {x, y0, y1}
    int32_t (*drawLine)(void* target, const PM_Line* line);
    int32_t (*drawMask)(void* target, const PM_Mask* mask);
    int32_t (*drawBitmap)(void* target, const PM_Bitmap* bitmap);
    int32_t (*drawSpanSet)(void* target, const PM_SpanSet* spanSet);
    int32_t (*beginImage)(void* target, PM_Image* image);
    int32_t (*drawImageRuns)(void* target, const PM_Run* runs, int32_t count);
    int32_t (*startImageRuns)(void* target);
    int32_t (*addImageRun)(void* target, const PM_Run* run);
    int32_t (*endImageRuns)(void* target);
    int32_t (*beginByteImage)(void* target, PM_ByteImage* image);
    int32_t (*drawByteImageRuns)(void* target, const PM_Run* runs, int32_t count);
    int32_t (*startByteImageRuns)(void* target);
    int32_t (*addByteImageRun)(void* target, const PM_Run* run);
    int32_t (*endByteImageRuns)(void* target);
};

// The generator's operations (PM_Generator_*), target a PM_Generator*.
extern const PM_ClipOutput PM_ClipOutput_Generator;

constexpr int32_t PM_CLIP_MESSAGE_BYTES = 96;

struct PM_ClipManager {
    IMG_MemoryContext* memory;   // imager memory context
    int32_t state;               // 0 drawing; 1..5 building in mode 0..4
    int32_t maxWidth;            // creation size, pixels (largest page plus one inch)
    int32_t maxHeight;           // rows of each row table
    int32_t pageWidth;           // current page, pixels
    int32_t pageHeight;
    PM_Generator* generator;     // where drawn pieces go
    PM_ClipRegion current;       // the current clip
    PM_ClipRegion build;         // the clip under construction; empty while drawing
    int32_t imageOpen;           // 1 between a successful image begin and its end
    int32_t imageRunCount;       // visible runs of the open image; -1: found at the end
    PM_Run* imageRuns;           // visible runs (IMG heap) or null
    int32_t imageX0;             // image rectangle, inclusive, kept for runCount -1
    int32_t imageY0;
    int32_t imageX1;
    int32_t imageY1;
    int32_t imageBytes;          // 1: the open image is a byte image
    PM_ClipSave** saveStack;     // saveDepth + 1 slots; slot 0 unused
    int32_t top;                 // saved levels
    int32_t saveDepth;           // most levels (33 from the page manager)
    PM_ClipSpanCallback spanCallback;  // region operations of the build state
    PM_ClipRectCallback rectCallback;
    const PM_ClipOutput* output;       // operations that receive visible pieces
    void* outputTarget;                // their first argument (the generator)
    char message[PM_CLIP_MESSAGE_BYTES];  // last diagnostic or limit message, for the caller's log
};

// Null for a null memory context or generator, a negative size or a failed
// allocation (whatever was made is freed).
PM_ClipManager* PM_ClipManager_Create(IMG_MemoryContext* memory, int32_t width, int32_t height,
                                      int32_t saveDepth, PM_Generator* generator);
// Frees row tables, pools, saved levels, image runs and the record; 0 (null too).
int32_t PM_ClipManager_Destroy(PM_ClipManager* cm);

// Page size, drawing state, saved levels dropped, clip = whole page, then the
// generator's page start with the same values. 1 for a page larger than the
// creation size or than 32767 pixels, or a negative size.
int32_t PM_ClipManager_StartPage(PM_ClipManager* cm, int32_t width, int32_t height, int32_t colour,
                                 int64_t extra);
// Both regions emptied, then the generator's page finish.
int32_t PM_ClipManager_FinishPage(PM_ClipManager* cm, PM_DLPage** outPage);

// Current clip := whole page.
int32_t PM_ClipManager_InitClip(PM_ClipManager* cm);
// Following primitives build a new clip by `mode` (PM_ClipMode).
int32_t PM_ClipManager_StartClip(PM_ClipManager* cm, int32_t mode);
// The built clip becomes current; touching spans are merged. Only the xor mode
// can fail (no node): then state and regions stay as they are.
int32_t PM_ClipManager_EndClip(PM_ClipManager* cm);
// Rows shift first, then columns; what leaves the page is dropped.
int32_t PM_ClipManager_OffsetClip(PM_ClipManager* cm, int32_t dx, int32_t dy);
// Refused while building. At saveDepth levels: "Clip Save Limit, Current
// Level %d\n" (kept in cm->message), then 1.
int32_t PM_ClipManager_SaveClip(PM_ClipManager* cm);
// Refused while building. Nothing saved: "Clip Restore Limit, Current Level
// %d\n", then 1. A node shortage pops the level all the same.
int32_t PM_ClipManager_RestoreClip(PM_ClipManager* cm);
// *result 0 invisible, 1 rectangle (cut to the clip in place), 2 run list:
// *list (IMG_Memory_Free by the caller) holds *count runs in row, then x order.
int32_t PM_ClipManager_ClipRectangle(PM_ClipManager* cm, PM_ClipRect* rect, int32_t* result, PM_Run** list,
                                     int32_t* count);
// Runs of the current clip inside the inclusive rectangle, row then x order,
// in one IMG heap array (null when none); the caller frees it.
int32_t PM_ClipManager_RunsInRect(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                  PM_Run** list, int32_t* count);

// Region operations on the build region (the span and rectangle callbacks of
// the build states). Pieces outside the page are dropped. 1 when no node.
int32_t PM_Region_AddSpan(PM_ClipManager* cm, int32_t row, int32_t x0, int32_t x1);
int32_t PM_Region_SubtractSpan(PM_ClipManager* cm, int32_t row, int32_t x0, int32_t x1);
int32_t PM_Region_IntersectSpan(PM_ClipManager* cm, int32_t row, int32_t x0, int32_t x1);  // reads current
int32_t PM_Region_ToggleSpan(PM_ClipManager* cm, int32_t row, int32_t x0, int32_t x1);
int32_t PM_Region_AddRect(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
int32_t PM_Region_SubtractRect(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
int32_t PM_Region_IntersectRect(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Merges touching spans of the current region.
void PM_Region_Compact(PM_ClipManager* cm);
// Empties the build region.
void PM_Region_ClearBuild(PM_ClipManager* cm);

// Prints "ERR:%s,%d\n" with `unit` and `line`, keeps it in cm->message and
// passes it to DCM_Trace; returns 1.
int32_t PM_ClipManager_Fail(PM_ClipManager* cm, const char* unit, int32_t line);
