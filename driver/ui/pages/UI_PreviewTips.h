// The tooltips over the six status icons of the settings preview: texts
// naming the settings each icon stands for (item and option names of the
// device-description database joined by separator strings), their cells,
// and the text buffer the sheet session keeps for them.
#pragma once

#include "driver/common/ddd_Access.h"
#include "driver/ui/pages/UI_PreviewState.h"
#include "platform/windows.h"

#define UI_PREVIEW_TIPS 6
#define UI_PREVIEW_TIP_CHARS 256
#define UI_PREVIEW_TIP_TOOL_BASE 7000  // tool id of record n is 7000 + n

struct UI_SummaryTip {
  INT shown;                         // 1: the tip has a text and a cell
  WCHAR text[UI_PREVIEW_TIP_CHARS];  // zero-terminated, at most 255 characters
};
static_assert(sizeof(UI_SummaryTip) == 516);

// Six records, zero-filled once per sheet session (the state's summary).
struct UI_SummaryBuffer {
  UI_SummaryTip tips[UI_PREVIEW_TIPS];
};
static_assert(sizeof(UI_SummaryBuffer) == 6 * 516);

// Appends to line (capacity characters, cut to fit, always terminated) the
// item's name, string 5314 and the name of the item's option whose value
// equals value (valueType 1 32-bit, 3 16-bit, 8 byte), that name cut at its
// last carriage return. FALSE (line unchanged) when the item or such an
// option is missing.
BOOL UI_AppendOptionText(DddDatabase* db, LPWSTR line, INT capacity, DDMID id, DWORD value, WORD valueType);

// Builds the six texts from a loaded preview state in order 0-5. A line
// whose parts all succeed is shown when it has a part; a failing part
// empties its line and ends the building with FALSE (the later lines keep
// their texts). modelClass2 leaves line 1 empty.
BOOL UI_BuildPreviewTipsFrom(DddDatabase* db, const UI_PreviewState* state, BOOL modelClass2,
                             UI_SummaryBuffer* buffer);

// The cell of tool n (0-5) relative to the preview control's top left: 32 x
// 32 at ((n / 4) x 34 + 2, (n mod 4) x 32).
RECT UI_PreviewTipCell(INT n);

struct UI_MsgContext;
struct UI_ControlEntry;
struct UI_SheetState;

// The control handler of the preview controls (1186, 1212, 1534):
// WM_INITDIALOG adds the tools, activation and every change of settings
// (2524) renew them; then the picture control handler runs, whose result
// is returned.
INT UI_PreviewTipsHandler(UI_MsgContext* context, UINT message, WPARAM wParam, LPARAM lParam,
                          const UI_ControlEntry* entry, const void* handlerData);
// Takes the session's buffer (made zero-filled, GlobalAlloc, when absent)
// and the tooltip window of the context's dialog kind (made with a tip
// width of 256 when absent) and adds tools 7000-7005. 1, or 0 without
// state, buffer or tooltip window.
BOOL UI_PreviewTipsCreate(UI_MsgContext* context);
// Rebuilds the texts from the dialog's current settings and moves each
// tool to its cell over the control (an empty rectangle when not shown).
// Nothing changes when the texts cannot be built (0).
BOOL UI_PreviewTipsUpdate(UI_MsgContext* context, INT controlId);
// The texts of a dialog's preview: its state read as the dialog shows the
// settings, names from the session's database.
BOOL UI_BuildPreviewTips(HWND dialog, DrvDevmode* dm, UI_SummaryBuffer* buffer);
// Frees the session's buffer and clears the state's pointer. 1.
BOOL UI_SummaryBufferFree(UI_SheetState* state);
