// Stand-in for the four user-interface framework services that the
// constraint messages call (the property-sheet session's state and unit
// conventions). The user-interface library replaces this unit with its own
// framework; until then a dialog window's state is attached here.
#pragma once

#include "platform/wintypes.h"
#include "settings/access/dma_FieldTable.h"

// What the constraint messages read of a property-sheet session.
struct UI_SheetState {
  DWORD capabilities[2];  // capability bits: bit n of word n / 32 (34 = word 1 bit 2)
  INT measureUnit;        // 0 metric, non-zero inches
};

// The state attached to the dialog (its DWLP_USER slot in the framework),
// or null. UI_AttachState(window, null) detaches.
UI_SheetState* UI_GetState(HWND dialog);
void UI_AttachState(HWND dialog, UI_SheetState* state);
INT UI_StateGetMeasureUnit(const UI_SheetState* state);
// out[0] = 1 when capability 34 is set and the unit is inches; out[1] = 1
// when capability 35 is set. FALSE for a null state or out.
BOOL UI_GetUnitFlags(const UI_SheetState* state, INT out[2]);
// DDMIDs 268, 269, 311, 324: x10 (direction 1) or /10; DDMIDs 392-403: the
// byte of a packed word scaled by 2^(8k); others: *out = the value, FALSE.
BOOL UI_ScaleOptionValue(INT direction, DDMID id, WORD valueType, const void* value, INT* out);
// Tenths of a millimetre -> hundredths of an inch (268, 269, 324 limited to -19..19).
INT UI_MetricToInchValue(INT tenthMm, DDMID id);
