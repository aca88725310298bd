// The outline fill engine: scan-converts glyph outlines (contours of line,
// quadratic and cubic segments in device pixels) into a one-bit bitmap or
// into per-row runs, with the non-zero or even-odd rule, optional dropout
// control for features thinner than a pixel, and the emboldening and
// hollow effects. Every block comes from its allocator. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

struct IMG_MemoryContext;

struct RND_OutlineHeap {
    uint32_t useMalloc;  // 0: the imager heap of the context
    IMG_MemoryContext* context;
};

RND_OutlineHeap* RND_Outline_CreateHeap(IMG_MemoryContext* context);
void RND_Outline_DestroyHeap(RND_OutlineHeap* heap);
void* RND_Outline_Alloc(RND_OutlineHeap* heap, uint32_t bytes);
void RND_Outline_Free(RND_OutlineHeap* heap, void* block);

struct RND_OutlinePoint {
    uint32_t reserved0;
    float x;
    float y;
    uint32_t reserved1;
    uint8_t onCurve;  // 1 on the outline, 0 control point
    uint8_t contour;  // a change starts a new contour
    uint8_t reserved2[6];
};
static_assert(sizeof(RND_OutlinePoint) == 24 && offsetof(RND_OutlinePoint, onCurve) == 16);

struct RND_OutlinePoints {
    RND_OutlineHeap* heap;
    int32_t count;
    int32_t capacity;
    RND_OutlinePoint* points;
    int32_t cursor;
    int32_t error;
};

// The caller's glyph record: the box is read, the result written.
struct RND_OutlineGlyph {
    uint32_t flags;       // 0
    uint32_t owner;       // 4: 2 = the result block belongs to this record
    void* result;         // 8: RND_OutlineResult bytes, freed with RND_Outline_Free
    double box[4];        // 16: min x, min y, max x, max y (device pixels)
    uint16_t cols;        // 48
    uint16_t rows;        // 50
    uint32_t resultSize;  // 52
    uint8_t spare[48];
};
static_assert(sizeof(RND_OutlineGlyph) == 104);

// Offsets into a result block (112 header bytes, then data).
constexpr int32_t RND_OUTLINE_RESULT_HEADER = 112;
constexpr int32_t RND_OUTLINE_ROWS = 96;         // u16
constexpr int32_t RND_OUTLINE_COLS = 98;         // u16
constexpr int32_t RND_OUTLINE_BYTES_PER_ROW = 100;  // bitmap u16
constexpr int32_t RND_OUTLINE_BITMAP_FORMAT = 103;  // bitmap u8, bits per pixel
constexpr int32_t RND_OUTLINE_BITS = 104;
constexpr int32_t RND_OUTLINE_RUN_FORMAT = 100;  // runs u8
constexpr int32_t RND_OUTLINE_PADDED_ROWS = 102;  // u16
constexpr int32_t RND_OUTLINE_RUN_COUNT = 104;  // u16
constexpr int32_t RND_OUTLINE_ROW_COUNTS = 106;  // u16 per row, then u16 pairs

struct RND_OutlineOptions {
    int16_t effect;  // 0 none, 1 emboldening, 2 hollow
    int16_t reserved0;
    int32_t reserved1;
    int32_t emboldenX, emboldenY;  // device pixels
    int32_t penX, penY;
    int32_t reserved2[4];
};

struct RND_OutlineEngine;
struct RND_Outline {
    RND_OutlineHeap* heap;
    RND_OutlineEngine* engine;
};

struct RND_OutlineScan {
    RND_OutlineHeap* heap;
    int32_t type;  // 1 bitmap, 2 bitmap grey, 3 runs, 4 runs grey
    int32_t resolutionX, resolutionY;
    uint32_t flags;
    RND_OutlineEngine* engine;
    int16_t option;
    RND_OutlineOptions options;
    int32_t lastResult;
};

// Result codes.
constexpr int32_t RND_OUTLINE_UNSCANNABLE = 2;
constexpr int32_t RND_OUTLINE_NO_ENGINE = 24577;
constexpr int32_t RND_OUTLINE_NO_MEMORY = 24578;
constexpr int32_t RND_OUTLINE_NO_POINTS = 24624;
constexpr int32_t RND_OUTLINE_POINTS_ERROR = 28674;

RND_Outline* RND_Outline_Create(RND_OutlineHeap* heap);
void RND_Outline_Destroy(RND_Outline* outline);
RND_OutlinePoints* RND_Outline_NewPoints(RND_OutlineHeap* heap, int32_t capacity);
void RND_Outline_FreePoints(RND_OutlinePoints* list);
// Appends a copy; points past the capacity are dropped (and counted in error).
void RND_Outline_AddPoint(RND_OutlinePoints* list, const RND_OutlinePoint* point);
RND_OutlineScan* RND_Outline_NewScan(RND_OutlineHeap* heap, int32_t type, int32_t resolutionX, int32_t resolutionY);
int32_t RND_Outline_PrepareScan(RND_OutlineScan* scan, uint32_t flags, RND_OutlineEngine* engine,
                                const RND_OutlineOptions* options);
void RND_Outline_SetScanOption(RND_OutlineScan* scan, int16_t value);
int32_t RND_Outline_Scan(RND_OutlineScan* scan, RND_OutlineGlyph* glyph, RND_OutlinePoints* points);
void RND_Outline_FreeScan(RND_OutlineScan* scan);
