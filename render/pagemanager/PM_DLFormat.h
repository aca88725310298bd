// The display list: objects packed into 16 KB blocks, a per-row index of the
// objects that start on each row, and the page descriptor the renderer reads.
// The generator writes it, the renderer reads it once (it consumes row
// counters and codes in place), a fallback renders part of it early.
// Readers reach objects only through the row index, never by walking blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Block of the display list.
constexpr int32_t PM_DL_BLOCK_BYTES = 16384;
constexpr int32_t PM_DL_BLOCK_HEADER = 32;
constexpr int32_t PM_DL_PAYLOAD_BYTES = PM_DL_BLOCK_BYTES - PM_DL_BLOCK_HEADER;  // 16,352

struct PM_DLBlock {
    PM_DLBlock* next;      // next block of the page; null for the newest
    PM_DLBlock* previous;  // block written before this one; null for the first
    uint32_t used;         // payload bytes in use (written on leaving the block, page finish, fallback)
    uint32_t reserved[3];  // 0
};
static_assert(sizeof(PM_DLBlock) == PM_DL_BLOCK_HEADER);
static_assert(offsetof(PM_DLBlock, used) == 16);

// Eight bytes wherever a value travels: colour bytes 0-2 and the ROP2 code in
// byte 3 (high half 0), or a whole pointer to an image or pattern record.
union PM_DLValue {
    uint8_t bytes[8];
    void* record;
    uint64_t word;
};
static_assert(sizeof(PM_DLValue) == 8);

// Object header. Objects sit at 4-byte alignment inside a payload, so the
// record is declared with that alignment and its pointer fields are read
// unaligned.
struct __attribute__((packed, aligned(4))) PM_DLObject {
    PM_DLObject* next;   // next (older) object starting on the same row
    PM_DLValue value;    // colour or record reference (flags bit 7)
    uint32_t flags;      // PM_DLObjectFlags
    uint16_t codeBytes;  // kind 0x40: kind-data bytes in use from offset 24 (4 + codes); else 0
    uint16_t rows;       // kinds 0x00-0x30: rows covered from the start row; kind 0x40: 0
};
static_assert(sizeof(PM_DLObject) == 24 && alignof(PM_DLObject) == 4);
static_assert(offsetof(PM_DLObject, value) == 8 && offsetof(PM_DLObject, flags) == 16);
static_assert(offsetof(PM_DLObject, codeBytes) == 20 && offsetof(PM_DLObject, rows) == 22);

// Flag word of an object.
enum PM_DLObjectFlags : uint32_t {
    PM_DLF_TAG_MASK = 0x03,           // object tag 0 graphics, 1 text, 2 image
    PM_DLF_KIND_MASK = 0x70,          // object kind, below
    PM_DLF_RECORD = 0x80,             // value refers to an image or pattern record
    PM_DLF_ORDER_MASK = 0xFFFFFF00u,  // painting order, a multiple of 0x100
};

enum PM_DLKind : uint32_t {
    PM_DLK_RECT = 0x00,        // rectangle run: x0..x1 on `rows` rows
    PM_DLK_THINLINE = 0x10,    // thin line: x, dx (16.16)
    PM_DLK_TRAP_TRUNC = 0x20,  // trapezoid, truncated edges (read, never written)
    PM_DLK_TRAP_ROUND = 0x30,  // trapezoid, rounded edges
    PM_DLK_RUNLIST = 0x40,     // first run and run codes
};

// Kind data following the header at offset 24. Positions of kinds 0x10-0x30
// are signed 16.16 fixed point, the edges on the start row.
struct PM_DLRectData {
    uint16_t x0;  // first column
    uint16_t x1;  // last column, inclusive
};
struct PM_DLThinLineData {
    int32_t x;   // 16.16
    int32_t dx;  // 16.16 per row
};
struct PM_DLTrapezoidData {
    int32_t x0;   // 16.16 left edge
    int32_t x1;   // 16.16 right edge
    int32_t dx0;  // 16.16 per row
    int32_t dx1;
};
struct PM_DLRunListData {
    uint16_t x0;       // first run on the start row
    uint16_t x1;
    uint8_t codes[1];  // codeBytes - 4 bytes of run codes
};

// Header plus data sizes that the writer makes room for.
constexpr int32_t PM_DL_RECT_BYTES = 28;      // also a run-list object at its start
constexpr int32_t PM_DL_THINLINE_BYTES = 32;
constexpr int32_t PM_DL_TRAPEZOID_BYTES = 40;
// Room tested before every run: a skip pair and a long code always fit.
constexpr int32_t PM_DL_RUN_ROOM = 28;

// Run codes of kind 0x40. Each element's first byte selects its form.
constexpr uint8_t PM_DLCODE_SKIP = 0x80;        // 0x80, n: n rows without a run
constexpr uint8_t PM_DLCODE_MEDIUM = 0x80;      // 0x80 | w (1..63); r << 7 | (dx + 64)
// 0xC0 | w bits 13-8; w bits 7-0; r << 7 | (dx + 0x4000) bits 14-8; its bits 7-0
constexpr uint8_t PM_DLCODE_LONG = 0xC0;
constexpr uint8_t PM_DLCODE_REPEAT_LONG = 0x00; // 0x00, n after a code: n runs in all (8..255)
constexpr int32_t PM_DLCODE_REPEAT_MAX = 255;
constexpr int32_t PM_DLCODE_SKIP_MAX = 255;     // largest row step a skip pair reaches
constexpr int32_t PM_DLCODE_LONG_MAX_W = 0x3FFF;
constexpr int32_t PM_DLCODE_LONG_MIN_DX = -0x4000;
constexpr int32_t PM_DLCODE_LONG_MAX_DX = 0x3FFF;

// Row index, one per generator, sized for the largest page.
struct PM_DLLineTable {
    uint8_t* rasterFlags;      // per row: 0x10 pixel-level painting, 0x20 with a non-two-colour pattern
    PM_DLObject** startList;   // per row: newest object starting there
    FILE* spoolFile;           // image spool file, set at page finish and fallback render
};

// Page descriptor, one per generator.
struct PM_DLPage {
    uint32_t width;                 // pixels, as given to the page start
    uint32_t height;
    uint32_t hasRasterObjects;      // 1: an object needing pixel-level painting since page start / last fallback
    uint32_t backgroundHasRaster;   // hasRasterObjects when the last fallback rendered
    uint32_t hasPatternObjects;     // 1: an object with a non-two-colour pattern since page start / fallback
    uint32_t backgroundHasPattern;  // hasPatternObjects when the last fallback rendered
    uint32_t colourFlag;            // 0/1 from the page start
    uint32_t reserved1;             // 0 (the page-buffer generator sets 1)
    uint32_t fallbackPass;          // 1 from the first fallback of the page on
    uint32_t reserved2;             // 0
    FILE* background1;              // background of the last fallback; null before the first
    FILE* background2;
    FILE* passFile1;                // files a fallback is writing while it renders; else null
    FILE* passFile2;
    PM_DLLineTable* lineTable;      // the row index
};
static_assert(offsetof(PM_DLPage, fallbackPass) == 32 && offsetof(PM_DLPage, background1) == 40);
static_assert(offsetof(PM_DLPage, lineTable) == 72 && sizeof(PM_DLPage) == 80);

// The first column of a rounded trapezoid edge held in 16.16 (kind 0x30); the
// edge's last painted column is one less. The 16.16 value rounded to a float,
// plus a half, truncated, all in float: the int-to-float rounding keeps the
// same 24 bits as rounding x / 65536.0, scaling by a power of two is exact,
// and so is adding 0.5 to a float below 2^22 in size (|x| < 2^31 gives
// |x / 65536| <= 2^15).
[[gnu::always_inline]] inline int32_t PM_DLRoundEdge(int32_t fixed) {
    return static_cast<int32_t>(static_cast<float>(fixed) * (1.0f / 65536.0f) + 0.5f);
}

// Kind data of an object.
inline uint8_t* PM_DLObject_Data(PM_DLObject* object) {
    return reinterpret_cast<uint8_t*>(object) + sizeof(PM_DLObject);
}
