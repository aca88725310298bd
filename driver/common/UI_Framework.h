// The services of the user-interface framework that the constraint messages
// call: the property-sheet session's state (UI_SheetState.h), found from its
// dialog window, and the unit conventions of the values they show. The
// session itself is the user-interface library's; the core only reads it.
#pragma once

#include "driver/common/UI_SheetState.h"
#include "platform/wintypes.h"
#include "settings/access/dma_FieldTable.h"

// Stored value <-> shown position. The value is a signed 16-bit number, a
// 32-bit one for 392-403. 268, 269, 311, 324: x10 (direction 1) or /10,
// truncating. 392-403 (bases 1, 256, 65536 by column): direction 1 turns a
// position p into base / 2 for p <= -4, else base x 2^(p + 3); the other
// direction turns a value into -4 below the base, else -3 plus the
// doublings of the base that reach it. Others: *out = the value, FALSE.
BOOL UI_ScaleOptionValue(INT direction, DDMID id, WORD valueType, const void* value, INT* out);
// Tenths of a millimetre -> hundredths of an inch (268, 269, 324 limited to -19..19).
INT UI_MetricToInchValue(INT tenthMm, DDMID id);
