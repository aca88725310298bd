/*
 * Links a dialog window to its property-sheet state and converts option values between their
 * stored, shown and inch forms. UI_GetState follows the window's user slot to the state, and the
 * capability and unit queries take that state, treating a null one as metric and without
 * capabilities. The value conversions use no state: the option number picks the scale.
 */
#include "driver/common/UI_Framework.h"

#include <algorithm>
#include <cstring>

#include "driver/common/TextEncoder.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/item_Model.h"
#include "platform/winuser.h"

namespace {
constexpr DWORD kInchSizes = 0xFFFF0000u + 34;       // sizes may be shown in inches
constexpr DWORD kInchOneDecimal = 0xFFFF0000u + 35;  // inch sizes with one decimal
}  // namespace

UI_SheetState* UI_GetState(HWND dialog) {
  if (!dialog) return nullptr;
  auto* record = reinterpret_cast<UI_SheetState* const*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return record ? *record : nullptr;
}

INT UI_StateGetMeasureUnit(const UI_SheetState* state) { return state ? state->localeUnit : 0; }

BOOL UI_StateHasCapability(const UI_SheetState* state, DWORD bit) {
  return state && ddd_TestFeatureBit(state->capabilities, bit);
}

BOOL UI_GetUnitFlags(const UI_SheetState* state, INT out[2]) {
  if (!state || !out) return FALSE;
  out[0] = UI_StateHasCapability(state, kInchSizes) && UI_StateGetMeasureUnit(state) != 0 ? 1 : 0;
  out[1] = UI_StateHasCapability(state, kInchOneDecimal) ? 1 : 0;
  return TRUE;
}

BOOL UI_ScaleOptionValue(INT direction, DDMID id, WORD, const void* value, INT* out) {
  if (!out || !value) return FALSE;
  if (id >= 392 && id <= 403) {
    // Positions step by doublings of the column's base; -4 is half of it.
    static constexpr LONGLONG kBase[3] = {1, 256, 65536};
    const LONGLONG base = kBase[(id - 392) % 3];
    INT v;
    std::memcpy(&v, value, sizeof v);
    if (direction == 1) {
      // Position 2 on base 256 gives 256 << 5 = 8192. The shift stops at 40, which still fits 64
      // bits for base 65536, and the result is then capped at the largest INT.
      LONGLONG r = v <= -4 ? base / 2 : base << std::min(v + 3, 40);
      *out = INT(std::min<LONGLONG>(r, 0x7FFFFFFF));
    } else if (v < base) {
      *out = -4;
    } else {
      // Values between two doublings round up: 300 on base 256 passes 256, stops at 512 and gives
      // -2.
      INT p = -3;
      for (LONGLONG b = base; b < v; b *= 2) ++p;
      *out = p;
    }
    return TRUE;
  }
  SHORT v;
  std::memcpy(&v, value, sizeof v);
  if (id == 268 || id == 269 || id == 311 || id == 324) {
    *out = direction == 1 ? v * 10 : v / 10;
    return TRUE;
  }
  *out = v;
  return FALSE;
}

INT UI_MetricToInchValue(INT tenthMm, DDMID id) {
  INT v = INT(sys_TenthMmToHundredthInch(tenthMm));
  if (id == 268 || id == 269 || id == 324) v = v < -19 ? -19 : v > 19 ? 19 : v;
  return v;
}
