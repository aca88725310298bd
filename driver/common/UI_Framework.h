// The four services of the user-interface framework that the constraint
// messages call: the property-sheet session's state, found from its dialog
// window, and its unit conventions. The session itself is the framework's
// (the user-interface library); this unit only reads what it stores.
#pragma once

#include "platform/wintypes.h"
#include "settings/access/dma_FieldTable.h"

// What the constraint messages read of a property-sheet session.
struct UI_SheetState {
  DWORD capabilities[2];  // capability bits: bit n of word n / 32 (34 = word 1 bit 2)
  INT measureUnit;        // 0 metric, non-zero inches
};

// The session state of a dialog: its DWLP_USER slot holds the session's
// record, whose first field is the state pointer. Null for a window
// without one (or no window).
UI_SheetState* UI_GetState(HWND dialog);
INT UI_StateGetMeasureUnit(const UI_SheetState* state);
// out[0] = 1 when capability 34 is set and the unit is inches; out[1] = 1
// when capability 35 is set. FALSE for a null state or out.
BOOL UI_GetUnitFlags(const UI_SheetState* state, INT out[2]);
// Stored value <-> shown position. The value is a signed 16-bit number, a
// 32-bit one for 392-403. 268, 269, 311, 324: x10 (direction 1) or /10,
// truncating. 392-403 (bases 1, 256, 65536 by column): direction 1 turns a
// position p into base / 2 for p <= -4, else base x 2^(p + 3); the other
// direction turns a value into -4 below the base, else -3 plus the
// doublings of the base that reach it. Others: *out = the value, FALSE.
BOOL UI_ScaleOptionValue(INT direction, DDMID id, WORD valueType, const void* value, INT* out);
// Tenths of a millimetre -> hundredths of an inch (268, 269, 324 limited to -19..19).
INT UI_MetricToInchValue(INT tenthMm, DDMID id);
