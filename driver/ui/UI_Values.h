// Conversions between stored option values and what the controls show, and
// small text utilities of the user interface. The scaling of positions
// (UI_ScaleOptionValue) and 0.1 mm -> 0.01 inch (UI_MetricToInchValue) are
// the driver core's (driver/common/UI_Framework.h).
#pragma once

#include "platform/wintypes.h"

struct DddDatabase;

#define UI_FMT_FIXED_POINT 0x40   // required by UI_FormatFixedPoint
#define UI_FMT_TRIM_ZERO 0x100    // no fraction when the remainder is 0

// *text := a new GlobalAlloc text of value / 10^digits with `digits`
// fraction digits ("-" first for a negative value with the signed flag).
// 0 (no text) unless flags has UI_FMT_FIXED_POINT, digits is 0..9, or
// memory runs out.
BOOL UI_FormatFixedPoint(LPWSTR* text, INT digits, BOOL isSigned, DWORD flags, INT value);
// An optional sign and 1 to 10 decimal digits, at most 4294967295 (or
// -2147483648 with "-"); accumulated in 32 bits. 1 parsed, 0 rejected.
BOOL UI_ParseInt32(const char* text, INT* value);
// Hexadecimal values separated by one character (normally ","), blanks and
// tabs skipped; a final comma ends the list. Low bytes go to out when given.
// The number of values.
INT UI_ParseHexBytes(LPCWSTR text, BYTE* out);
// The part after the last backslash, or the whole path; null for null.
LPCWSTR UI_PathFileName(LPCWSTR path);
// 0.01 inch -> 0.1 mm (the inverse of UI_MetricToInchValue, no clamp).
INT UI_InchToMetricValue(INT hundredthInch, WORD id);
// Fraction digits shown for a measurement option (inch: non-zero for
// inches); 0 for other options.
BOOL UI_GetOptionDecimals(WORD id, INT inch, INT* digits);
// Margin or rectangle record: index 0-3 sets one field from values[0]..,
// 4 all four; 0 for a null record or another index.
BOOL UI_Rect4Set(INT* record, INT index, const INT values[4]);
BOOL UI_Rect4Get(const INT* record, INT index, INT out[4]);

// 2 when the database's colour type is 1, 1 for any other type, -1 when it
// cannot be read.
INT UI_GetDeviceKind(DddDatabase* db);
