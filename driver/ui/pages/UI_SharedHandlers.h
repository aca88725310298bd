// Control handlers and label helpers that several pages share: unit labels,
// the millimetre/inch radio pair, labels composed with keyboard
// accelerators, and the rebuilding of a setting's option list. The
// framework labels every control that has a label control with the label
// helpers too.
#pragma once

#include "driver/ui/framework/UI_MsgContext.h"
#include "platform/windows.h"

#define UI_STR_UNIT_MM 460
#define UI_STR_UNIT_INCH 461
#define UI_STR_LABEL_SUFFIX 466
#define UI_STR_ACCEL_MARKER 5188

// Handler data of the two radio buttons of the unit pair (kind 14).
struct UI_UnitRadioData {
  INT count;  // 2
  INT millimetreId;
  INT inchId;
};

// Kind-10 static text of a measurement setting (its first binding): at
// PSN_SETACTIVE and 2524 its text becomes the setting's label with the
// allowed range in the shown unit (the entry's help text as accelerator,
// suffix 466); then the kind default.
INT UI_RangeHintHandler(UI_MsgContext* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const UI_ControlEntry* entry, const void* handlerData);
// Kind-10 static text showing the shown unit's name: at PSN_SETACTIVE and
// 2524 its own text becomes string 460 or 461; then the kind default.
INT UI_UnitLabelHandler(UI_MsgContext* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const UI_ControlEntry* entry, const void* handlerData);
// The millimetre and inch radio buttons: the kind default first; at
// PSN_SETACTIVE and 2524 the pair is checked by the shown unit; a command
// from either makes its unit the shown one and records a change, so every
// control of the dialog is refreshed in it.
INT UI_UnitRadioHandler(UI_MsgContext* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const UI_ControlEntry* entry, const void* handlerData);

// String 460 (unit 0) or 461 (any other), at most 31 characters, as the
// text of every control of the 0-terminated id list. 1; 0 without list,
// dialog or resource module.
BOOL UI_SetUnitLabels(HWND dialog, INT unit, const INT* controlIds);

// A label in out: the source text with an ampersand before the first
// letter (either case) that follows the marker (string 5188) in the
// accelerator string (which is then left out), or the source unchanged;
// then the extra text (when given), the accelerator string (when not
// merged) and the suffix string. Strings of id UI_NONE are none; each at
// most 15 characters. out must hold the source, the extra text and 32 more
// characters. 1; 0 without module or out.
BOOL UI_FormatLabelText(HMODULE module, LPWSTR out, LPCWSTR source, INT accelId, INT suffixId, LPCWSTR extra);
// The same on resource string id (at most 127 characters); 0 for UI_NONE.
BOOL UI_FormatResourceLabel(HMODULE module, LPWSTR out, INT stringId, INT accelId, INT suffixId, LPCWSTR extra);
// The same on the setting's item name in the session's database; 0
// without session, module or item.
BOOL UI_FormatDriverStringLabel(HWND dialog, LPWSTR out, WORD settingId, INT accelId, INT suffixId, LPCWSTR extra);

// Releases the session's cached option list of the setting and destroys
// its option state; when both succeed, acquires the list again and makes a
// new option state of its entry count. 1; 0 on a failure (after the
// release the list stays released).
BOOL UI_RebuildOptionList(HWND dialog, INT dialogIndex, WORD settingId);
