// Every value the resource library serves, in one place. Blocks that are
// tables (grids, curves, screens) are generated from the parameters below by
// the formulas in RES_Generate.cpp; nothing else holds a value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RES_Tables.h"

// ---------------------------------------------------------------------------
// SQ21 parameter blocks (type 100, ids 1000 and 1001).
//
// Both blocks share the kind table and differ only in the reference-E mode P1.
// The held first coding of a page is read back by a decoder whose fifth
// reference is fixed (x+2 on the line above for 4-byte pixels, 8 to the left
// for gray ones), so P1 must match it at every level of every kind, or a
// re-coded page decodes wrongly.
// ---------------------------------------------------------------------------

struct RES_SQ21BlockRow {
  DWORD id;          // resource id
  int32_t refEMode;  // P1 written into every level of this block
};

inline constexpr RES_SQ21BlockRow kSQ21Blocks[] = {
    {RES_ID_SQ21_COLOUR, 1},  // 4-byte pixels: x+2 on the line above
    {RES_ID_SQ21_MONO, 8},    // gray pixels: 8 to the left
};

// One level without P1 (which comes from the block row).
struct RES_SQ21LevelRow {
  int32_t tolerance;        // P0
  uint32_t refFlags;        // P2
  uint32_t class2RefFlags;  // P3
  int32_t blockMode;        // P4
  int32_t bandRows;         // P5
};

struct RES_SQ21KindRow {
  float lineRatio;
  float pageRatio;  // used only when the job gives no page budget
  int32_t levelLimit;
  RES_SQ21LevelRow levels[RES_SQ21_LEVELS];
};

inline constexpr uint32_t RES_REF_ALL = 0x1E;          // references 1-4 (0 is always tried)
inline constexpr uint32_t RES_REF_HINT = 0x80000000u;  // honour the renderer's same-as-above hint
inline constexpr uint32_t RES_REF_FULL = RES_REF_ALL | RES_REF_HINT;

// Kinds in escalation order; levels within a kind from weaker to stronger.
// Level 7 is reached only as a configured first level.
inline constexpr RES_SQ21KindRow kSQ21Kinds[RES_SQ21_KINDS] = {
    // Kind 0, SQ21-ALLA: lossless, one level. A line may code larger than
    // raw (target 2x raw, which is also the room the codec reserves).
    {0.5f, 1.0f, 1,
     {
         //  P0  P2            P3            P4 P5
         {0, RES_REF_FULL, RES_REF_FULL, 0, 0},  // L0
         {0, RES_REF_FULL, RES_REF_FULL, 0, 0},  // L1
         {0, RES_REF_FULL, RES_REF_FULL, 0, 0},  // L2
         {0, RES_REF_FULL, RES_REF_FULL, 0, 0},  // L3
         {0, RES_REF_FULL, RES_REF_FULL, 0, 0},  // L4
         {0, RES_REF_FULL, RES_REF_FULL, 0, 0},  // L5
         {0, RES_REF_FULL, RES_REF_FULL, 0, 0},  // L6
         {0, RES_REF_FULL, RES_REF_FULL, 0, 0},  // L7
     }},
    // Kind 1, SQ21-ImageReduction: near matches in images, tolerance rising.
    {1.0f, 1.0f, 7,
     {
         {150, RES_REF_FULL, RES_REF_FULL, 0, 0},    // L0 tolerance 5
         {300, RES_REF_FULL, RES_REF_FULL, 0, 0},    // L1 10
         {600, RES_REF_FULL, RES_REF_FULL, 0, 0},    // L2 20
         {1200, RES_REF_FULL, RES_REF_FULL, 0, 0},   // L3 24
         {2400, RES_REF_FULL, RES_REF_FULL, 0, 0},   // L4 32
         {4800, RES_REF_FULL, RES_REF_FULL, 0, 0},   // L5 48
         {9600, RES_REF_FULL, RES_REF_FULL, 0, 0},   // L6 80
         {19200, RES_REF_FULL, RES_REF_FULL, 0, 0},  // L7 144
     }},
    // Kind 2, SQ21-FullRaster: lossless first, then rising tolerance.
    {1.0f, 1.0f, 7,
     {
         {0, RES_REF_FULL, RES_REF_FULL, 0, 0},      // L0 lossless
         {300, RES_REF_FULL, RES_REF_FULL, 0, 0},    // L1 10
         {600, RES_REF_FULL, RES_REF_FULL, 0, 0},    // L2 20
         {1200, RES_REF_FULL, RES_REF_FULL, 0, 0},   // L3 24
         {2400, RES_REF_FULL, RES_REF_FULL, 0, 0},   // L4 32
         {4800, RES_REF_FULL, RES_REF_FULL, 0, 0},   // L5 48
         {9600, RES_REF_FULL, RES_REF_FULL, 0, 0},   // L6 80
         {19200, RES_REF_FULL, RES_REF_FULL, 0, 0},  // L7 144
     }},
    // Kind 3, SQ21-Round21: block averaging from isolated pixels over image
    // pixels to every pixel, blocks growing, tolerance rising.
    {1.0f, 1.0f, 7,
     {
         {600, RES_REF_FULL, RES_REF_FULL, 1, 2},    // L0 isolated, 2x2
         {1200, RES_REF_FULL, RES_REF_FULL, 1, 4},   // L1 isolated, 4x4
         {1200, RES_REF_FULL, RES_REF_FULL, 0, 2},   // L2 images, 2x2
         {2400, RES_REF_FULL, RES_REF_FULL, 0, 4},   // L3 images, 4x4
         {4800, RES_REF_FULL, RES_REF_FULL, 0, 8},   // L4 images, 8x8
         {4800, RES_REF_FULL, RES_REF_FULL, 2, 2},   // L5 all, 2x2
         {9600, RES_REF_FULL, RES_REF_FULL, 2, 4},   // L6 all, 4x4
         {19200, RES_REF_FULL, RES_REF_FULL, 2, 8},  // L7 all, 8x8
     }},
};

// Page-budget numbers (type 100 through RES_GetNumber): SQ21 configuration
// value -> n; a full-size page may take (n >> 1) MiB. 64 is the driver's
// default configuration value.
struct RES_BudgetRow {
  DWORD configValue;
  WORD budget;
};

inline constexpr RES_BudgetRow kSQ21Budgets[] = {
    {32, 32},    // 16 MiB
    {48, 48},    // 24 MiB
    {64, 64},    // 32 MiB
    {96, 96},    // 48 MiB
    {128, 128},  // 64 MiB
    {192, 192},  // 96 MiB
    {256, 256},  // 128 MiB
};

// ---------------------------------------------------------------------------
// Colour grids (type 101, id n) and class tables (type 103, id 4500 + n).
//
// The driver's table-selection words carry the same number in both bytes, so
// each row serves grid n and class table 4500 + n. Odd numbers are chosen
// for text and graphics, even ones for images; 33/34 for mono jobs.
// Percentages: saturation of the chromatic part (100 = unchanged, 0 = gray),
// ink gamma (100 = linear, below 100 = more ink in the mid-tones), black
// start (gray-component level from which black is generated), black share
// of the gray component beyond the start, class-table gamma.
// ---------------------------------------------------------------------------

struct RES_ColourRow {
  DWORD number;
  uint16_t saturation;   // percent
  uint16_t inkGamma;     // percent
  uint16_t blackStart;   // 0..254, ink units
  uint16_t blackShare;   // percent
  uint16_t classGamma;   // percent
};

inline constexpr RES_ColourRow kColourRows[] = {
    //  n  sat  gamma  bStart bShare classGamma
    {11, 100, 100, 128, 100, 100},  // standard, text and graphics
    {12, 100, 100, 160, 70, 100},   // standard, images
    {13, 105, 100, 128, 100, 100},  // vivid 1
    {14, 105, 100, 160, 70, 100},
    {15, 110, 100, 128, 100, 100},  // vivid 2
    {16, 110, 100, 160, 70, 100},
    {17, 115, 100, 128, 100, 100},  // vivid 3
    {18, 115, 100, 160, 70, 100},
    {19, 125, 100, 128, 100, 100},  // vivid 4
    {20, 125, 100, 160, 70, 100},
    {23, 100, 95, 160, 80, 100},    // photographic
    {24, 100, 95, 192, 50, 95},
    {25, 100, 100, 128, 100, 100},  // fine detail 1
    {26, 100, 100, 160, 70, 100},
    {27, 100, 105, 128, 100, 100},  // fine detail 2
    {28, 100, 105, 160, 70, 100},
    {29, 100, 110, 128, 100, 100},  // fine detail 3
    {30, 100, 110, 160, 70, 100},
    {31, 100, 100, 128, 100, 100},  // no matching (grid normally not fetched)
    {33, 0, 100, 0, 100, 100},      // mono, text and graphics
    {34, 0, 100, 0, 100, 90},       // mono, images
};

// Output curves (type 103, id 4000): gamma in percent per output byte.
inline constexpr uint16_t kCurveSetGamma[4] = {100, 100, 100, 100};

// ---------------------------------------------------------------------------
// Halftone screens (type 102, id 3000 + number).
// ---------------------------------------------------------------------------

enum class RES_ScreenOrder : uint8_t {
  Clustered,  // one round dot growing from the cell centre
  Dispersed,  // ordered dither; cell must be square with a power-of-two side
};

struct RES_ScreenRow {
  DWORD number;
  uint16_t width;
  uint16_t height;
  uint16_t rowShift;
  RES_ScreenOrder order;
};

inline constexpr RES_ScreenRow kScreenRows[] = {
    {0, 8, 8, 0, RES_ScreenOrder::Clustered},    // 75 lines at 600 dpi
    {1, 16, 16, 0, RES_ScreenOrder::Clustered},  // coarse, 256 levels
    {2, 32, 32, 0, RES_ScreenOrder::Clustered},  // very coarse, 32-wide rows
    {3, 12, 12, 4, RES_ScreenOrder::Clustered},  // sheared (angled) lattice
    {4, 8, 8, 0, RES_ScreenOrder::Dispersed},    // 8x8 ordered dither
};

inline constexpr std::size_t RES_ScreenBytes(const RES_ScreenRow& row) {
  return (sizeof(RES_ScreenHeader) + std::size_t{row.width} * row.height + 3) & ~std::size_t{3};
}

inline constexpr std::size_t RES_AllScreenBytes() {
  std::size_t total = 0;
  for (const RES_ScreenRow& row : kScreenRows) total += RES_ScreenBytes(row);
  return total;
}
