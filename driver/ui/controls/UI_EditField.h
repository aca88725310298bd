// Edit fields (kind 4), the edit part of combo boxes and up-down controls
// (kind 9) coupled to an edit field: showing a value in the session's
// unit, reading and checking what was typed, and committing it.
#pragma once

#include "driver/ui/controls/UI_ControlKinds.h"
#include "driver/ui/controls/UI_EditInfo.h"

// Writes the option's current value into the field. 1, or 0 on a failed read.
BOOL UI_EditShowValue(UI_MsgContext* context, const UI_ControlEntry* entry, const UI_EditInfo* info);
// 0 valid, -1 failure, -2 invalid. Numbers: *value in shown units (an
// invalid one is reported as one above the range maximum); texts: *text the
// text (a new copy, GlobalFree; null when invalid).
INT UI_EditReadValue(UI_MsgContext* context, const UI_ControlEntry* entry, INT* value, LPWSTR* text,
                     UI_EditInfo* info, INT check);
// The resolution's result; 2 after an invalid text was reported; 3 for a
// disabled field; -1 on failure.
INT UI_EditCommit(UI_MsgContext* context, UINT message, const UI_ControlEntry* entry, UI_EditInfo* info, INT check);
void UI_EditDiscardText(UI_MsgContext* context, const UI_ControlEntry* entry);
void UI_EditTextFree(UI_EditText* text);
// A measurement option between the stored and the shown unit of the
// dialog's session (direction 1 shown -> stored, 2 stored -> shown).
BOOL UI_ConvertMeasureOption(HWND dialog, SHORT direction, WORD option, WORD valueType, INT in, INT* out,
                             UI_EditInfo* info);
// The range hint of a measurement option from two values in its stored
// unit, shown in unit (1 inches): the range format (string 730) takes the
// second value, then the first, then the unit's name. Custom paper sizes
// in inches are rounded to tens when the sheet asks for it. A new text in
// *out; 0 on failure. The control id does not matter.
BOOL UI_FormatRangeHint(HWND dialog, INT controlId, WORD option, INT first, INT second, WORD unit, LPWSTR* out);
