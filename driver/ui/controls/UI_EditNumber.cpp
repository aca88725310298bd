/*
 * Reads typed numbers, moves measurement values between units and works out the stored result of
 * an up-down step. Fractions are held as integers scaled by a power of ten, so no floating point
 * is used here. A step works in shown units, then converts to stored units and clamps there. No
 * state is kept here, but UI_ConvertMeasureValue rewrites the caller's info record, so digits or
 * flags taken from that record are current only after the conversion for the session's unit.
 */
#include "driver/ui/controls/UI_EditNumber.h"

#include "driver/common/UI_Framework.h"
#include "driver/ui/UI_Values.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// 268, 269, 324 keep whole millimetres (tenths of an inch); their range
// and the 1825-1828 offsets use the high half for something else.
bool LowHalfOnly(WORD option) { return option == 268 || option == 269 || option == 324 || (option >= 1825 && option <= 1828); }

}  // namespace

// With digits 2, "12.5" gives whole 12 and fraction 5, padded to 50, so the value is 12 x 100 + 50
// = 1250. *value is written only on success.
BOOL UI_ParseFixedPoint(const char* text, INT digits, WORD flags, INT* value) {
  if (!text || !value || digits < 0 || digits > 9 || !*text) return 0;
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  LONGLONG whole = 0;
  int wholeDigits = 0;
  for (; IsDigit(*p); ++p, ++wholeDigits) {
    whole = whole * 10 + (*p - '0');
    // Checked per digit so that whole x 10^9 still fits in 64 bits further down.
    if (whole > 0x7FFFFFFFLL) return 0;
  }
  LONGLONG fraction = 0;
  int n = 0;
  char first = 0;
  if (*p == '.') {
    for (++p; IsDigit(*p); ++p, ++n) {
      if (n >= 9) return 0;
      if (n == 0) first = *p;
      fraction = fraction * 10 + (*p - '0');
    }
  }
  // Anything left is a second point or a character no number holds.
  if (*p != 0 || (wholeDigits == 0 && n == 0)) return 0;
  if (n > digits) {
    if (!(flags & UI_EDIT_CUT_DIGITS)) return 0;
    // With digits 1, "3.456" cuts 456 down to 4; nothing is rounded.
    for (int i = digits; i < n; ++i) fraction /= 10;
    n = digits;
  }
  // Only the first digit moves: with digits 2, "3.74" turns 74 into 74 + (5 - 7) x 10 = 54.
  if ((flags & UI_EDIT_HALVES) && n > 0) {
    LONGLONG unit = 1;
    for (int i = 1; i < n; ++i) unit *= 10;
    const int d = first - '0';
    const int snapped = d >= 5 ? 5 : 0;
    fraction += (snapped - d) * unit;
  }
  for (int i = n; i < digits; ++i) fraction *= 10;
  LONGLONG scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  LONGLONG r = whole * scale + fraction;
  if (negative) r = -r;
  if (r > 0x7FFFFFFFLL || r < -0x80000000LL) return 0;
  *value = static_cast<INT>(r);
  return 1;
}

BOOL UI_IsMeasureOption(WORD option) {
  return option == 268 || option == 269 || option == 324 || option == 460 || option == 461 ||
         (option >= 1825 && option <= 1828);
}

BOOL UI_ConvertMeasureValue(INT inch, INT direction, WORD option, INT in, INT* out, UI_EditInfo* info) {
  if (!out) return 0;
  *out = in;
  if (!UI_IsMeasureOption(option)) return 0;
  const bool inches = inch == 1;
  INT digits = 0;
  UI_GetOptionDecimals(option, inches ? 1 : 0, &digits);
  // Written for millimetres too, so a shared record does not keep the digits of the other unit.
  if (info && info->format) info->format->digits = static_cast<WORD>(digits);
  if (info && (option == 268 || option == 269 || option == 324)) {
    if (inches) info->flags |= UI_EDIT_FIXED;
    else info->flags &= static_cast<WORD>(~UI_EDIT_FIXED);
  }
  if (!inches) return 1;
  auto convert = [&](INT v) {
    return direction == 1 ? UI_InchToMetricValue(v, option) : UI_MetricToInchValue(v, option);
  };
  // For 0x00010064 only 0x64 is converted; the high half 1 is put back unchanged.
  if (LowHalfOnly(option)) {
    const DWORD u = static_cast<DWORD>(in);
    const INT low = convert(static_cast<INT>(u & 0xFFFFu));
    *out = static_cast<INT>((u & 0xFFFF0000u) | (static_cast<DWORD>(low) & 0xFFFFu));
  } else {
    *out = convert(in);
  }
  return 1;
}

INT UI_SpinShownToStored(const UI_SpinInput* in, INT shown) {
  INT v = shown;
  if (in->inch) v = UI_InchToMetricValue(v, in->option);
  if (in->scaled) {
    // The scaling reads a 32-bit position for 392-403, a 16-bit one otherwise.
    const SHORT position16 = static_cast<SHORT>(v);
    const INT position32 = v;
    const bool wide = in->option >= 392 && in->option <= 403;
    // Preset to v, so the value passes through if the call writes nothing.
    INT stored = v;
    UI_ScaleOptionValue(1, in->option, 0, wide ? static_cast<const void*>(&position32) : &position16, &stored);
    v = stored;
  }
  return v;
}

// Without inches or scaling, current 100, position 101 and a typed 250 within the range give 251.
BOOL UI_SpinComputeValue(const UI_SpinInput* in, INT* stored) {
  if (!in || !stored || in->position == in->current) return 0;
  INT base;
  if (in->typedValid) {
    const INT typedStored = UI_SpinShownToStored(in, in->typed);
    // The range is in stored units, so the typed number is converted for the test, but the base
    // stays in shown units for the addition below.
    if (typedStored >= in->minimum && typedStored <= in->maximum) base = in->typed;
    else base = in->inch ? UI_MetricToInchValue(in->current, in->option) : in->current;
  } else {
    base = in->inch ? UI_MetricToInchValue(in->current, in->option) : in->current;
  }
  INT v = UI_SpinShownToStored(in, base + (in->position - in->current));
  if (v < in->minimum) v = in->minimum;
  if (v > in->maximum) v = in->maximum;
  *stored = v;
  return 1;
}
