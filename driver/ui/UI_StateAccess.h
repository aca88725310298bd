// The operations on a session's state that the framework offers to pages,
// control kinds and the session itself. Each answers 0 (or null) for a null
// state or argument unless it says otherwise.
#pragma once

#include "driver/common/UI_SheetState.h"
#include "platform/wingdi.h"
#include "platform/wintypes.h"

#define UI_CAP_LOCALE_UNIT 0x800000u  // the locale's measurement system decides the unit

// Frees the two texts and the record (UI_ValidationMsgFree without the
// pointer to clear); null does nothing.
void UI_FreeValidationMsgs(UI_ValidationMsgs* messages);

// A new copy (GlobalAlloc) of the help file of the printer's driver (driver
// information level 3); null when it cannot be read or there is none.
LPWSTR UI_GetDriverHelpFile(HANDLE printer);
// The driver's help file into the state's field (at most 259 characters; a
// longer or missing path leaves the field empty); the field.
BOOL UI_StateLoadHelpFile(UI_SheetState* state);
LPCWSTR UI_GetHelpFilePath(const UI_SheetState* state);
// The printer's port name (printer information level 2), copied once.
BOOL UI_StateLoadPortName(UI_SheetState* state);
void UI_StateFreePortName(UI_SheetState* state);
// The two capability words of the state's database into the state.
BOOL UI_StateLoadCapabilities(UI_SheetState* state);
const DWORD* UI_StateGetCapabilities(const UI_SheetState* state);
// locale unit := the user locale's measurement system (0 metric, 1 US) when
// capability 0x800000 is present and the locale answers, else 0.
BOOL UI_StateLoadMeasureUnit(UI_SheetState* state);
BOOL UI_StateResetShownUnit(UI_SheetState* state);  // shown unit := locale unit
BOOL UI_StateSetShownUnit(UI_SheetState* state, WORD unit);
BOOL UI_StateSetEditedFlag(UI_SheetState* state, DWORD edited);
INT UI_StateGetCurrentDialog(const UI_SheetState* state);  // -1 for a null state
WORD UI_StateGetSavedValue(const UI_SheetState* state);
BOOL UI_StateSetSavedValue(UI_SheetState* state, WORD value);
WORD UI_StateGetPendingTitle(const UI_SheetState* state);
BOOL UI_StateSetPendingTitle(UI_SheetState* state, WORD item);
// A new null-terminated array of count title strings (all null), replacing
// and freeing the old one.
BOOL UI_StateAllocTitleStrings(UI_SheetState* state, INT count);
BOOL UI_StateFreeTitleStrings(UI_SheetState* state);
// kind 1: the tooltip window of kind-1 dialogs; any other: of all other kinds.
HWND UI_StateGetTooltipWnd(const UI_SheetState* state, INT kind);
BOOL UI_StateSetTooltipWnd(UI_SheetState* state, INT kind, HWND window);
LPWSTR UI_StateGetTipText(UI_SheetState* state);
// Copies text only when its ANSI form is shorter than 128 bytes.
BOOL UI_StateSetTipText(UI_SheetState* state, LPCWSTR text);
UI_TrayTooltips* UI_StateGetTooltips(const UI_SheetState* state);
BOOL UI_StateSetTooltips(UI_SheetState* state, UI_TrayTooltips* tooltips);
void* UI_StateGetFavorites(const UI_SheetState* state);
BOOL UI_StateSetFavorites(UI_SheetState* state, void* favorites);
void* UI_StateGetSummaryBuffer(const UI_SheetState* state);
BOOL UI_StateSetSummaryBuffer(UI_SheetState* state, void* summary);
BOOL UI_StateFreeExtraBuffer(UI_SheetState* state);

struct UI_MemDc {
  HDC dc;
  HBITMAP bitmap;
  UI_MemDc* next;
};
// Frees a chain, last first: DeleteDC, DeleteObject, free.
void UI_MemDcChainFree(UI_MemDc* chain);
