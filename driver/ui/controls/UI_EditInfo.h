// The static records behind edit fields and up-down controls, and the text
// record a field keeps while its page is active.
#pragma once

#include "platform/wintypes.h"

// UI_EditInfo flags.
#define UI_EDIT_NUMERIC 0x0001
#define UI_EDIT_TEXT 0x0002
#define UI_EDIT_SIGNED 0x0010      // a leading sign is accepted, negatives shown with "-"
#define UI_EDIT_NO_SIGN 0x0020     // a leading sign makes the text invalid
#define UI_EDIT_FIXED 0x0040       // fixed point with the format's fraction digits
#define UI_EDIT_TRIM_ZERO 0x0100   // 5 rather than 5.0; an all-blank text is invalid
#define UI_EDIT_CUT_DIGITS 0x0200  // extra fraction digits cut off; an empty text is valid
#define UI_EDIT_MEASURE 0x0400     // numbers: stored 0.1 mm, shown in the session's unit; texts: commit while typing
#define UI_EDIT_HALVES 0x1000      // first fraction digit snapped down to 0 or 5
#define UI_EDIT_ENCODED 0x2000     // the option holds the text encoded

// Event bits: when the rules and limits are checked at a commit.
#define UI_EDIT_CHECK_KILLACTIVE 0x04
#define UI_EDIT_CHECK_KILLFOCUS 0x08
#define UI_EDIT_CHECK_VALIDATE 0x10

struct UI_NumberFormat {
  WORD digits;  // fraction digits; rewritten by the unit conversion for measurement fields
  DWORD scaled; // non-zero: value <-> shown through UI_ScaleOptionValue
};

struct UI_CharRules {
  const INT* allowedSingle;   // 0-terminated resource string ids of allowed single-byte ranges, or null
  const INT* forbiddenSingle; // forbidden single-byte characters
  const INT* allowedDouble;   // allowed double-byte ranges
  const INT* forbiddenDouble; // forbidden double-byte characters
  INT message;                // shown when the check fails; -3 none
};

struct UI_EditInfo {
  WORD flags;              // UI_EDIT_*
  DWORD maxLength;         // characters: the window's limit and the read buffer
  const UI_CharRules* rules;  // text fields, or null
  UI_NumberFormat* format;    // numeric fields, or null
  DWORD events;            // UI_EDIT_CHECK_* (low byte)
};

// Per field while its page is active (instance data list 0, keyed by the
// control id). Numeric fields keep both texts null.
struct UI_EditText {
  LPWSTR stored;  // last accepted text as the option holds it (encoded with UI_EDIT_ENCODED)
  LPWSTR shown;   // last accepted text as the field shows it
  DWORD busy;     // an up-down step or this field's message is running
};

struct UI_UpDownInfo {
  INT scaled;  // range and position are shown values of UI_ScaleOptionValue
};
