#include "driver/common/UI_Framework.h"

#include <map>

#include "driver/common/TextEncoder.h"
#include "driver/common/item_Model.h"

namespace {
// One dialog thread at a time, as in the framework.
std::map<HWND, UI_SheetState*>& States() {
  static std::map<HWND, UI_SheetState*> states;
  return states;
}
bool Capability(const UI_SheetState* s, int bit) { return (s->capabilities[bit / 32] >> (bit % 32)) & 1; }
}  // namespace

UI_SheetState* UI_GetState(HWND dialog) {
  auto it = States().find(dialog);
  return it == States().end() ? nullptr : it->second;
}

void UI_AttachState(HWND dialog, UI_SheetState* state) {
  if (state) States()[dialog] = state;
  else States().erase(dialog);
}

INT UI_StateGetMeasureUnit(const UI_SheetState* state) { return state ? state->measureUnit : 0; }

BOOL UI_GetUnitFlags(const UI_SheetState* state, INT out[2]) {
  if (!state || !out) return FALSE;
  out[0] = Capability(state, 34) && UI_StateGetMeasureUnit(state) != 0 ? 1 : 0;
  out[1] = Capability(state, 35) ? 1 : 0;
  return TRUE;
}

BOOL UI_ScaleOptionValue(INT direction, DDMID id, WORD valueType, const void* value, INT* out) {
  if (!out || !value) return FALSE;
  INT v = dm_ValueToInt(valueType, value);
  if (id == 268 || id == 269 || id == 311 || id == 324) {
    *out = direction == 1 ? v * 10 : v / 10;
    return TRUE;
  }
  if (id >= 392 && id <= 403) {
    INT shift = 8 * ((id - 392) % 3);
    *out = direction == 1 ? INT(DWORD(v) << shift) : INT(DWORD(v) >> shift);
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
