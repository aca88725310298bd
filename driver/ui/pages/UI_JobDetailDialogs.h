// The job detail dialogs of the job types (setting 334): secure print
// (dialog 22, template 533), sample print (42, 3340), box print (44,
// 3400) and delay print (43, 3377). Each only dispatches with its index.
#pragma once

#include "driver/ui/UI_DialogRegistry.h"

INT_PTR CALLBACK UI_JobDetail22DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UI_JobDetail42DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UI_JobDetail44DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UI_JobDetail43DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
extern const UI_DialogDesc UI_JobDetail22Desc;
extern const UI_DialogDesc UI_JobDetail42Desc;
extern const UI_DialogDesc UI_JobDetail44Desc;
extern const UI_DialogDesc UI_JobDetail43Desc;

// A time field's text: two digits, "0%d" below 10.
void UI_TwoDigits(INT value, LPWSTR out3);
