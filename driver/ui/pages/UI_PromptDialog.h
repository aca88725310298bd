// The print-time prompt: a modal dialog (template 3550) that asks for the
// identification texts of a job before its document starts, in one of two
// groups of fields (setting 5183), writing them into the device settings as
// they are typed. OK lets the job go on (TRUE), Cancel stops it (FALSE).
#pragma once

#include "driver/common/ddd_Access.h"
#include "driver/common/drv_Devmode.h"
#include "platform/winuser.h"

#define UI_DLG_PROMPT 3550
#define UI_IDS_PROMPT_CANCELLED 5192

// Kept in the dialog's DWLP_USER slot; the caller owns it.
struct UI_PromptParams {
  HANDLE printer;
  DrvDevmode* settings;          // a copy of the job's settings; copied back after OK
  DrvPrinterData* deviceSettings;  // where the texts are written
  DddDatabase* db;
  INT lock;   // 1: the first group only (5183 := 0, the choice disabled)
  INT admin;  // 1: asked by setting 5164 (5163 is 0)
};

// Answers WM_INITDIALOG (lParam: the params), WM_COMMAND, WM_HELP and
// WM_CONTEXTMENU; 0 for every other message.
INT_PTR CALLBACK UI_PromptDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The rule of one field of the dialog, or null for another control.
struct UI_PromptFieldRule {
  INT control;
  WORD setting;
  INT maxBytes;          // ANSI bytes
  const INT* single;     // allowed single-byte ranges: resource strings, 0-terminated
  const INT* doubles;    // allowed double-byte ranges
  BOOL blankAllowed;     // a text of blanks only passes
  BOOL encoded;          // stored through the text encoder
  INT message;           // shown when a text is refused
};
const UI_PromptFieldRule* UI_PromptFieldRuleOf(INT control);
