// Conversions between stored option values and what the controls show, and
// small text utilities of the user interface. The scaling of positions
// (UI_ScaleOptionValue) and 0.1 mm -> 0.01 inch (UI_MetricToInchValue) are
// the driver core's (driver/common/UI_Framework.h).
#pragma once

#include "driver/common/ModuleHelpers.h"
#include "driver/common/drv_Devmode.h"
#include "platform/wingdi.h"
#include "platform/wintypes.h"

struct DddDatabase;
struct UI_SheetState;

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
// The picture set of the sheet's previews: -1 when the kind is -1 or option
// 270 cannot be read; 1 for kind 2; otherwise 1 when option 270 is 1, else 2.
INT UI_GetPictureVariant(DrvDevmode* dm, DddDatabase* db);
// TRUE when the model class of the state's database is 2; 0 without state
// or database.
BOOL UI_CheckDeviceItem23(const UI_SheetState* state);

// Text through the ANSI code page: a new buffer (GlobalAlloc) and its
// length (bytes, or characters, without the terminator). 0 (nothing handed
// out) for null text or a failed conversion.
BOOL UI_ToNarrow(LPCWSTR text, char** out, INT* length);
BOOL UI_ToWide(const char* text, LPWSTR* out, INT* length);
// Bytes of the ANSI form; a lead byte of the active code page counts with
// its trail byte as 2 (also at the very end). 0 for null text.
WORD UI_NarrowByteLength(LPCWSTR text);
// Resource string id of the resource file formatted with the core's
// positional formatter (%1s..%9s, %1d..%9d) into *text, a new buffer of
// capacity characters (0 or less: 256); the text only when its length is
// below capacity - 1. 0 with *text null otherwise.
BOOL UI_LoadStringFormatV(HMODULE ignored, LPWSTR* text, INT capacity, UINT id, const FmtArg* args, INT argCount);
template <typename... Args>
inline BOOL UI_LoadStringFormat(HMODULE ignored, LPWSTR* text, INT capacity, UINT id, Args... args) {
  const FmtArg list[sizeof...(Args) + 1] = {fmt_Arg(args)..., FmtArg{FMT_NUMBER, nullptr, 0}};
  return UI_LoadStringFormatV(ignored, text, capacity, id, list, INT(sizeof...(Args)));
}
#define UI_CHAR_RULE_CHARS 264  // the joined texts of one rule list
// The byte list of the 0-terminated resource ids' texts (hexadecimal values
// separated by commas) followed by four zeros: a new array (GlobalAlloc).
// Null when a text is missing, the joined texts do not fit, or memory runs out.
BYTE* UI_LoadCharRuleBytes(const INT* ids);
// TRUE when path can be made the current directory (which is restored).
BOOL UI_DirectoryExists(LPCWSTR path);
// value x the context's pixels per inch (LOGPIXELSX for axis 88, else
// LOGPIXELSY) / 96.
INT UI_ScaleToDpi(HDC dc, INT value, INT axis);
