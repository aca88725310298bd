// The account tab of the device sheet (dialog 5, template 501; dialog 46,
// template 3580, with device capability 0x2000000) and the account dialog
// 47 (template 3520) of the variant: the account identity of the printer,
// bound to the settings of the account mode in use.
#pragma once

#include <cstddef>

#include "driver/ui/UI_DialogRegistry.h"
#include "platform/wintypes.h"

// One row of a binding table: which setting an edit shows for an account
// mode and the value of the user ID source.
struct UI_AcctBindingRow {
  WORD mode;           // AccountMode 0 or 1
  WORD sourceSetting;  // the setting control 1061 is bound to in that mode
  WORD sourceValue;    // 0 login name, 7 an entered user ID
  WORD setting;        // the edit's binding
};
static_assert(sizeof(UI_AcctBindingRow) == 8);

// A control of dialog 47 in one account mode and its setting.
struct UI_AcctFieldRow {
  INT mode;
  INT controlId;
  WORD setting;
};
static_assert(sizeof(UI_AcctFieldRow) == 12);

// What an edit shows only while control 1061's setting has one value.
struct UI_AcctCondition {
  INT controlId;  // always 1061
  INT setting;    // 0: no row matched (never holds)
  INT mode;       // 1: compare the value
  INT value;      // the source value
  INT labelId;    // the edit's label
};

extern const UI_AcctBindingRow UI_AcctUserIdRows[4];
extern const UI_AcctBindingRow UI_AcctPasswordRows[4];
extern const UI_AcctFieldRow UI_AcctFieldRows[18];

// The binding of an edit for the account mode and source value: the first
// matching row, else 36914 (no setting). The login name (source 0) needs
// capability 0x1000000; with capability 0x40000000 the passwords 5148 and
// 5152 become their encoded forms 5161 and 5160 and *encoded is set.
WORD UI_AcctPickBinding(DWORD capabilities0, WORD sourceValue, WORD accountMode, const UI_AcctBindingRow* rows,
                        size_t rowCount, INT labelId, UI_AcctCondition* condition, BOOL* encoded);
// The text shown for the login name: the job's user name, "UnknownUser"
// when it holds characters the field does not take, cut so that its ANSI
// form fits `limit` bytes.
BOOL UI_AcctSystemUserName(INT limit, LPWSTR out, DWORD capacity);
// The setting of a control of dialog 47 in an account mode, 0 when none.
WORD UI_AcctFieldSetting(INT mode, INT controlId);

INT_PTR CALLBACK UI_DevTab1DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UI_DevTab1AltDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UI_AccountDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

extern const UI_DialogRef UI_DevTab1Ref;
extern const UI_DialogRef UI_DevTab1AltRef;
extern const UI_DialogRef UI_AccountDialogRef;
// Makes the tabs and the account dialog known to the session's registry
// (and forgets them again).
BOOL UI_AccountTabsRegister();
void UI_AccountTabsUnregister();
