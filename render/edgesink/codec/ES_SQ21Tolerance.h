// The tolerance table of the SQ21 row state: the largest channel distance a
// near match may have while the pending run is i pixels long (i = 0-63),
// filled from the level's tolerance parameter P0. Pure functions.
#pragma once

#include <cstdint>

#include "render/edgesink/codec/ES_SQ21RowState.h"

// P0 <= 0: 255 for i < -P0, else 0. P0 > 0: base = P0 / 150 + 16 when
// P0 >= 600, else (20 P0 + 300) / 600, clamped to 0..255; entry 0 is base,
// entry i >= 1 min(base, (P0 / 8) / i). `user` is not read.
int32_t ES_SQ21_DefaultTolerance(int32_t p0, int32_t index, void* user);

// Stores the function (null: ES_SQ21_DefaultTolerance) and its value, then
// fills the table.
void ES_SQ21_SetToleranceFunction(ES_SQ21RowState* rs, ES_SQ21ToleranceFunc function, void* user);

// Entry i (0-63) = low byte of function(rs->tolerance, i, user).
void ES_SQ21_FillToleranceTable(ES_SQ21RowState* rs);
