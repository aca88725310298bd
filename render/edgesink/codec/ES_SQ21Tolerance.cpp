/*
 * Fills the 64-entry table that limits near matches by pending run length. Setting the function
 * refills it at once, but a later change of rs->tolerance, as Open makes, needs a new fill.
 */
#include "render/edgesink/codec/ES_SQ21Tolerance.h"

int32_t ES_SQ21_DefaultTolerance(int32_t p0, int32_t index, void* user) {
    (void)user;
    // Widened because negating INT32_MIN would overflow.
    if (p0 <= 0) return index < -static_cast<int64_t>(p0) ? 255 : 0;
    int32_t base = p0 >= 600 ? p0 / 150 + 16 : static_cast<int32_t>((20 * static_cast<int64_t>(p0) + 300) / 600);
    if (base < 0) base = 0;
    if (base > 255) base = 255;
    if (index <= 0) return base;
    // P0 = 100 gives base 3 and a share of 12 / index, so entries 1 to 4 stay 3 and entry 5 falls
    // to 2.
    const int32_t share = (p0 / 8) / index;
    return share < base ? share : base;
}

void ES_SQ21_SetToleranceFunction(ES_SQ21RowState* rs, ES_SQ21ToleranceFunc function, void* user) {
    rs->toleranceFunc = function != nullptr ? function : ES_SQ21_DefaultTolerance;
    rs->toleranceUser = user;
    ES_SQ21_FillToleranceTable(rs);
}

void ES_SQ21_FillToleranceTable(ES_SQ21RowState* rs) {
    ES_SQ21ToleranceFunc f = rs->toleranceFunc != nullptr ? rs->toleranceFunc : ES_SQ21_DefaultTolerance;
    for (int32_t i = 0; i < ES_SQ21_TOLERANCES; ++i) {
        rs->toleranceTable[i] = static_cast<uint8_t>(f(rs->tolerance, i, rs->toleranceUser) & 0xFF);
    }
}
