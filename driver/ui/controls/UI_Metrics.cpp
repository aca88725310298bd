/*
 * Rounds a product over a divisor in 64-bit arithmetic and scales 96-dpi lengths through that same
 * division.
 */
#include "driver/ui/controls/UI_Metrics.h"

#include "platform/wingdi.h"

INT UI_MulDiv(INT a, INT b, INT c) {
  if (c == 0) return -1;
  LONGLONG p = static_cast<LONGLONG>(a) * b;
  const bool negative = (p < 0) != (c < 0);
  const ULONGLONG up = static_cast<ULONGLONG>(p < 0 ? -p : p);
  const ULONGLONG uc = static_cast<ULONGLONG>(c < 0 ? -static_cast<LONGLONG>(c) : c);
  // Magnitudes are divided, so adding half rounds away from zero: -5 * 1 / 2 gives (5 + 1) / 2 =
  // 3, returned as -3.
  const ULONGLONG q = (up + uc / 2) / uc;
  if (q > 0x7FFFFFFFull + (negative ? 1 : 0)) return -1;
  return negative ? static_cast<INT>(-static_cast<LONGLONG>(q)) : static_cast<INT>(q);
}

INT UI_ScaleX(HDC dc, INT n) { return dc ? UI_MulDiv(n, GetDeviceCaps(dc, LOGPIXELSX), 96) : n; }
INT UI_ScaleY(HDC dc, INT n) { return dc ? UI_MulDiv(n, GetDeviceCaps(dc, LOGPIXELSY), 96) : n; }
