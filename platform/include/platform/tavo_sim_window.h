// Simulation controls of the window layer: what drives modal loops, the
// gestures of a person (each sends exactly what the control or the sheet
// would send), scripted answers of the common dialogs, and the records of
// what would have left the process (help, shell, processes, beeps).
#pragma once
#include "platform/winuser.h"

extern "C" {

// Modal loops (DialogBox*, PropertySheet*, and the dialogs they open) call
// the driver whenever their thread's queue is empty, with the modal window
// and how often it was called for that window before. TRUE: the driver did
// something and wants to be called again; FALSE: it has nothing more, and
// the loop waits for what other threads, timers or the virtual clock
// bring. When nothing comes within the idle limit, the loop closes the
// window as its close box would (and, should that not end it, ends it with
// IDCANCEL). Null restores no driver.
using tavo_sim_ModalDriver = BOOL (*)(void* context, HWND modal, DWORD step);
WINAPI_EXPORT void tavo_sim_SetModalDriver(tavo_sim_ModalDriver driver, void* context);
// Real milliseconds an undriven modal loop waits for work (default 5000).
WINAPI_EXPORT void tavo_sim_SetModalIdleLimit(DWORD milliseconds);
// The next DialogBox* call ends right after its WM_INITDIALOG with this
// result, as if the dialog had called EndDialog (answers queue up).
WINAPI_EXPORT void tavo_sim_QueueDialogResult(INT_PTR result);

// Gestures. Each returns FALSE for an unknown window.
// A click on a button: the focus moves to it, then BM_CLICK (the button
// notifies its parent with BN_CLICKED, and toggles itself when it is an
// automatic check box or radio button).
WINAPI_EXPORT BOOL tavo_sim_Click(HWND control);
// The same on the control with this id.
WINAPI_EXPORT BOOL tavo_sim_ClickId(HWND dialog, int id);
// Clicks a check box until BM_GETCHECK answers `state` (at most three clicks).
WINAPI_EXPORT BOOL tavo_sim_Check(HWND control, UINT state);
// A double click on a list row: LB_SETCURSEL, then LBN_SELCHANGE and
// LBN_DBLCLK to the parent.
WINAPI_EXPORT BOOL tavo_sim_DoubleClickItem(HWND list, int index);
// Picking a row: a list box gets LB_SETCURSEL and its parent LBN_SELCHANGE;
// a combo box (class "ComboBox") CBN_DROPDOWN, CB_SETCURSEL, CBN_SELCHANGE,
// CBN_SELENDOK, CBN_CLOSEUP. FALSE when the control refuses the row.
WINAPI_EXPORT BOOL tavo_sim_PickItem(HWND control, int index);
// Typing into an edit field: the focus moves to it, EM_SETSEL selects all
// (unless `append`), then one WM_CHAR per character (Backspace for an empty
// text). The field itself notifies EN_UPDATE / EN_CHANGE.
WINAPI_EXPORT BOOL tavo_sim_Type(HWND edit, LPCWSTR text, BOOL append);
// A key press on the focused window: WM_KEYDOWN, the WM_CHAR it makes, WM_KEYUP,
// through the thread's dialog navigation as the message loop would do it.
WINAPI_EXPORT BOOL tavo_sim_Key(HWND window, UINT virtualKey);
// A click on an up-down control's arrows, `steps` up (negative: down): for
// each step UDN_DELTAPOS to the parent (a non-zero answer cancels it), the
// new position (UDM_SETPOS32, clamped to UDM_GETRANGE32), then WM_VSCROLL
// (WM_HSCROLL for UDS_HORZ) with SB_THUMBPOSITION and the position, and
// SB_ENDSCROLL after the last one.
WINAPI_EXPORT BOOL tavo_sim_Spin(HWND updown, int steps);
// Dragging a trackbar's thumb to a position: TBM_SETPOS, then WM_HSCROLL
// (WM_VSCROLL for TBS_VERT) with TB_THUMBTRACK and TB_THUMBPOSITION at the
// position and TB_ENDTRACK.
WINAPI_EXPORT BOOL tavo_sim_DragBar(HWND trackbar, int position);
// Switching a property sheet's tab: TCN_SELCHANGING to the sheet (a TRUE
// answer keeps the page), then TCN_SELCHANGE, as its tab control sends them.
WINAPI_EXPORT BOOL tavo_sim_SwitchTab(HWND sheet, int index);
// A press of the sheet's button (PSBTN_* of prsht.h: Apply, OK, Cancel, ...)
// as the button sends it: WM_COMMAND with BN_CLICKED.
WINAPI_EXPORT BOOL tavo_sim_PressSheetButton(HWND sheet, int button);
// The close box of a top-level window: WM_SYSCOMMAND SC_CLOSE.
WINAPI_EXPORT BOOL tavo_sim_Close(HWND window);

// What a window looks like to a test: the modal window on top of the
// calling thread's stack (null when none runs).
WINAPI_EXPORT HWND tavo_sim_GetModalWindow();

// Records of calls that would leave the process. Each keeps the call's
// texts and numbers; index 0 is the first since the last clear.
struct TAVO_SIM_CALL {
  const char* function;  // "ShellExecuteW", "CreateProcessW", "HtmlHelpW", "WinHelpW", "MessageBeep"
  HWND window;
  const WCHAR* text1;    // ShellExecute: verb; CreateProcess: application; help: file
  const WCHAR* text2;    // ShellExecute: file; CreateProcess: command line
  const WCHAR* text3;    // ShellExecute: parameters; CreateProcess: directory
  const WCHAR* text4;    // ShellExecute: directory
  ULONG_PTR number1;     // ShellExecute: show; help: command; beep: type; CreateProcess: flags
  ULONG_PTR number2;     // help: data
};
WINAPI_EXPORT DWORD tavo_sim_GetCallCount();
// FALSE past the end. Texts stay valid until tavo_sim_ClearCalls.
WINAPI_EXPORT BOOL tavo_sim_GetCall(DWORD index, TAVO_SIM_CALL* call);
WINAPI_EXPORT void tavo_sim_ClearCalls();
// The result the next CreateProcessW calls give (TRUE by default; FALSE
// fails them with the error).
WINAPI_EXPORT void tavo_sim_SetCreateProcessResult(BOOL ok, DWORD error);

// Answers of GetOpenFileNameW / GetSaveFileNameW, one per call in order:
// a path (copied into lpstrFile, with nFileOffset and nFileExtension set),
// or null for the user's Cancel. Without a queued answer the dialog is
// cancelled. Each call is recorded ("GetOpenFileNameW": text1 the initial
// folder, text2 the file buffer's text on entry, text3 the title).
WINAPI_EXPORT void tavo_sim_QueueFileDialogAnswer(LPCWSTR path);
}
