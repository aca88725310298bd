// Builds the served blocks from the rows of RES_Data.h. Each block kind has
// one formula, documented with its function; the functions only write into
// the storage they are given and cannot fail.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RES_Data.h"

// Kind rows plus the block's reference-E mode -> 816-byte parameter block.
void RES_BuildSQ21(const RES_SQ21KindRow (&kinds)[RES_SQ21_KINDS], int32_t refEMode,
                   RES_SQ21Parameters* out);

// out[i] = round(255 * (i / 255) ^ (gammaPercent / 100)); out[0] = 0, out[255] = 255.
void RES_GammaCurve(uint16_t gammaPercent, uint8_t (&out)[256]);

// RGB -> light-form device colour plus black (formula in RES_Generate.cpp).
void RES_BuildGrid(const RES_ColourRow& row, RES_GridTable* out);
void RES_BuildClassTable(const RES_ColourRow& row, RES_ClassTable* out);
void RES_BuildCurveSet(const uint16_t (&gammaPercent)[4], RES_CurveSet* out);

// Header plus width x height thresholds into out (RES_ScreenBytes(row) bytes).
void RES_BuildScreen(const RES_ScreenRow& row, uint8_t* out);

inline constexpr std::size_t RES_SCREEN_MAX_PIXELS = 1024;

// A screen row the generator can build: non-empty cell of at most
// RES_SCREEN_MAX_PIXELS, shift below the width, dispersed cells square with
// a power-of-two side.
constexpr bool RES_ScreenRowValid(const RES_ScreenRow& row) {
  if (row.width < 1 || row.height < 1 || row.rowShift >= row.width) return false;
  if (std::size_t{row.width} * row.height > RES_SCREEN_MAX_PIXELS) return false;
  if (row.order == RES_ScreenOrder::Dispersed) {
    return row.width == row.height && (row.width & (row.width - 1)) == 0;
  }
  return true;
}
