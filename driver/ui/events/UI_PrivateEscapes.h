// The sending half of the private escapes: the document events hand the
// job's settings to the graphics driver and ask it about the page only
// through these calls on the printer DC (codes and records:
// driver/common/esc_Records.h).
#pragma once

#include "driver/common/esc_Records.h"
#include "platform/wintypes.h"

// ExtEscape with the code and the record's sizes; the graphics driver's
// answer (1 done, 0 or less failed). A null DC answers 0.
INT UI_Escape(HDC dc, WORD code, DWORD inSize, const void* in, DWORD outSize, void* out);
// The escapes whose input is one number of 4 (u32) or 2 (u16) bytes.
INT UI_EscapeU32(HDC dc, WORD code, DWORD value);
INT UI_EscapeU16(HDC dc, WORD code, WORD value);
// DRVESC_GETDEVMODE into dm (5456 bytes).
INT UI_GetJobDevmode(HDC dc, DrvDevmode* dm);
// DRVESC_SETDEVMODE with dm (answered 1 also while the graphics driver's
// job settings are locked, when it changes nothing).
INT UI_SetJobDevmode(HDC dc, const DrvDevmode* dm);
// An answer for a u32-valued query (GETFAXMODE, GETJOBSTATE): *value
// receives it; 0 on a failed escape.
INT UI_QueryU32(HDC dc, WORD code, DWORD* value);
