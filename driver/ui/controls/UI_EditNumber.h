// Numbers of edit fields: the fixed-point reading of typed text, the
// conversion of measurement options between the stored 0.1 mm and the
// shown unit, and the arithmetic of an up-down step.
#pragma once

#include "driver/ui/controls/UI_EditInfo.h"
#include "platform/wintypes.h"

// ANSI text -> sign x (whole x 10^digits + fraction). Flags: UI_EDIT_CUT_DIGITS
// drops fraction digits beyond `digits` (else they fail), UI_EDIT_HALVES snaps
// the first fraction digit down to 0 or 5. An optional leading "-" only;
// "12." has no fraction. 1 parsed, 0 rejected (null text or value, empty
// text, a second point, a non-digit, more than 9 digits of fraction, a
// result outside 32 bits).
BOOL UI_ParseFixedPoint(const char* text, INT digits, WORD flags, INT* value);

// Whether the option is a measurement option, and its fraction digits in
// the shown unit (inch non-zero: inches).
BOOL UI_IsMeasureOption(WORD option);

// The value of a measurement option between units: direction 1 shown ->
// stored, 2 stored -> shown; inch non-zero when the session shows inches
// (millimetres leave the value as it is). Sets the fraction digits of
// info's format for the unit, and for 268, 269 and 324 turns UI_EDIT_FIXED
// on in inches and off in millimetres (the record is shared by every field
// that uses it). 268, 269, 324 and 1825-1828 convert their low 16 bits only.
// 1 for a measurement option; 0 (value copied) for any other. info may be null.
BOOL UI_ConvertMeasureValue(INT inch, INT direction, WORD option, INT in, INT* out, UI_EditInfo* info);

// An up-down step. All values in the up-down's units (the shown value of a
// scaled option) except where noted.
struct UI_SpinInput {
  WORD option;
  INT scaled;       // the up-down scales through UI_ScaleOptionValue
  INT inch;         // the coupled field is a measurement field shown in inches
  INT current;      // the option's value as the up-down shows it
  INT position;     // the position the up-down reports
  INT typedValid;   // the field's text read as a valid number
  INT typed;        // that number, in the field's shown units
  INT minimum;      // range, stored units
  INT maximum;
};
// 0: no step (the position is the current value; the field shows the stored
// value again). 1: *stored = the new stored value, within the range: the
// field's typed value when it lies in the range (converted to stored units)
// else the current value, moved by position - current in the field's units.
BOOL UI_SpinComputeValue(const UI_SpinInput* in, INT* stored);
// A value in the field's shown units -> stored units (inch, then scaling).
INT UI_SpinShownToStored(const UI_SpinInput* in, INT shown);
