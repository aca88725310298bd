// Byte layouts of the blocks the resource library serves to the rendering
// library, and the two entry points it exports. All values little-endian;
// blocks are read-only and owned by the library for as long as it is loaded.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"

static_assert(std::endian::native == std::endian::little, "blocks are served in native order");

// Resource types.
inline constexpr DWORD RES_TYPE_SQ21 = 100;     // SQ21 parameter blocks and page-budget numbers
inline constexpr DWORD RES_TYPE_GRID = 101;     // colour grid tables, id = grid-table number
inline constexpr DWORD RES_TYPE_SCREEN = 102;   // halftone screens, id = 3000 + screen number
inline constexpr DWORD RES_TYPE_CURVES = 103;   // output curves (4000) and class tables (4500 + n)

inline constexpr DWORD RES_ID_SQ21_COLOUR = 1000;  // parameter block of colour pages
inline constexpr DWORD RES_ID_SQ21_MONO = 1001;    // parameter block of mono pages
inline constexpr DWORD RES_ID_SCREEN_BASE = 3000;
inline constexpr DWORD RES_ID_CURVE_SET = 4000;
inline constexpr DWORD RES_ID_CLASS_TABLE_BASE = 4500;

// --- SQ21 parameter block (type 100, id 1000 / 1001) ---------------------

inline constexpr int RES_SQ21_KINDS = 4;   // ALLA, ImageReduction, FullRaster, Round21
inline constexpr int RES_SQ21_LEVELS = 8;  // levels 0..7 of every kind

// The six integers of one level.
struct RES_SQ21Level {
  int32_t tolerance;        // P0: near-match tolerance; 0 = lossless, rises with the level
  int32_t refEMode;         // P1: fifth-reference offset; 1 = x+2 on the line above, m >= 2 = x-m (1..32)
  uint32_t refFlags;        // P2: bit i (1..4) tries reference i, bit 31 honours the run hint
  uint32_t class2RefFlags;  // P3: as P2, for class-2 (image) runs of kind ALLA
  int32_t blockMode;        // P4: Round21 averaging: 0 class-2 pixels (all if untagged), 1 isolated, 2 all
  int32_t bandRows;         // P5: Round21 band and block size in pixels, 1..8 (0 where unused)
};
static_assert(sizeof(RES_SQ21Level) == 24);

struct RES_SQ21KindBlock {
  float lineRatio;                       // raw line bytes / lineRatio = line target; > 0
  float pageRatio;                       // raw page bytes / pageRatio = page target (replaced by the budget)
  int32_t levelLimit;                    // levels tried: 0 .. levelLimit-1 (1..7)
  RES_SQ21Level levels[RES_SQ21_LEVELS]; // level L at 12 + 24 L
};
static_assert(sizeof(RES_SQ21KindBlock) == 204);
static_assert(offsetof(RES_SQ21KindBlock, pageRatio) == 4);
static_assert(offsetof(RES_SQ21KindBlock, levelLimit) == 8);
static_assert(offsetof(RES_SQ21KindBlock, levels) == 12);

struct RES_SQ21Parameters {
  RES_SQ21KindBlock kinds[RES_SQ21_KINDS];  // kind k at 204 k
};
static_assert(sizeof(RES_SQ21Parameters) == 816);
static_assert(offsetof(RES_SQ21Parameters, kinds[3]) == 612);

// --- Colour grid table (type 101) ----------------------------------------

inline constexpr int RES_GRID_POINTS = 17;  // nodes per axis, at 0, 16, .., 256
inline constexpr int RES_GRID_NODES = RES_GRID_POINTS * RES_GRID_POINTS * RES_GRID_POINTS;

// Node (i0, i1, i2) at i0*289 + i1*17 + i2; axis 0 from pixel byte 0 (blue),
// axis 2 from byte 2 (red). Node word: bits 31-24 output byte 0 .. 7-0 byte 3.
struct RES_GridTable {
  uint8_t inputCurves[3][256];    // curve j applied to pixel byte j (blue, green, red)
  uint32_t nodes[RES_GRID_NODES]; // output bytes 0-2 light form (255 = no ink), byte 3 black ink
};
static_assert(sizeof(RES_GridTable) == 20420);
static_assert(offsetof(RES_GridTable, nodes) == 768);

// --- Output curves and class tables (type 103) ---------------------------

struct RES_CurveSet {
  uint8_t curves[4][256];  // curve j maps output byte j to its final value
};
static_assert(sizeof(RES_CurveSet) == 1024);

struct RES_ClassTable {
  uint8_t map[256];  // ink amount (or gray for light-form output) -> output byte
};
static_assert(sizeof(RES_ClassTable) == 256);

// --- Halftone screen (type 102, id 3000 + n) -----------------------------

// Followed directly by height x width threshold bytes, row-major.
struct RES_ScreenHeader {
  uint16_t width;       // cell width W in pixels, >= 1
  uint16_t height;      // cell height H in rows, >= 1
  uint16_t rowShift;    // S: cell row r starts at column (r*S) mod W
  uint8_t reserved[6];  // 0
};
static_assert(sizeof(RES_ScreenHeader) == 12);

// --- Entry points ---------------------------------------------------------

// RES_GetBuffer(type, id): the block, or null for a (type, id) not served.
// RES_GetNumber(type, id): type 100 with an SQ21 configuration value gives the
// page-budget number n (a full page may take (n >> 1) MiB); anything else 0.
// Both may be called from any thread; nothing returned is ever freed.
using RES_GetBufferFn = const void* (*)(DWORD type, DWORD id);
using RES_GetNumberFn = WORD (*)(DWORD type, DWORD id);
