// The control kinds: the table of their default handlers, how each kind
// shows its option's display state, and the two list kinds (list boxes
// and combo boxes showing an option list, or one row per bound option).
#pragma once

#include "driver/common/item_OptionList.h"
#include "driver/ui/controls/UI_EditInfo.h"
#include "driver/ui/controls/UI_ListDraw.h"
#include "driver/ui/framework/UI_Dispatch.h"

enum : WORD {
  UI_KIND_COMBO = 1,
  UI_KIND_LIST = 2,
  UI_KIND_EDIT = 4,
  UI_KIND_RADIO = 5,
  UI_KIND_BUTTON = 6,
  UI_KIND_CHECK = 7,
  UI_KIND_SCROLL = 8,
  UI_KIND_UPDOWN = 9,
  UI_KIND_STATIC = 10,
  UI_KIND_ENTRY_NOTE = 11,
  UI_KIND_TRACKBAR = 12,
  UI_KIND_PICTURE = 13,
  UI_KIND_STATE_ONLY = 14,
};

#define UI_STRING_NO_ROWS 391   // the one row of a multi-option list without rows
#define UI_STRING_VARIES 5157   // value column of an option in display state 15

struct UI_ListInfo;
using UI_ListFillCallback = INT (*)(UI_MsgContext* context, const UI_ControlEntry* entry, const UI_ListInfo* info,
                                    INT combo);
using UI_ListDrawCallback = INT (*)(UI_MsgContext* context, DRAWITEMSTRUCT* item, const UI_ControlEntry* entry,
                                    const UI_ListInfo* info, INT combo);
using UI_ListIconCallback = INT (*)(INT controlId, const OptionEntry* entry, DrvDevmode* dm, DrvPrinterData* pd);

// Handler data of kinds 1 and 2.
struct UI_ListInfo {
  SHORT mode;          // 1: rows are the current binding's option list; 2: one row per binding
  BYTE columns;        // bit 0 label column, bit 1 value column
  WORD tabStop;        // of the value column, dialog units
  WORD flags;          // UI_LIST_*
  UI_EditInfo* edit;   // the edit part (UI_LIST_EDIT_PART), or null
  UI_ListFillCallback fill;  // UI_LIST_FILL_CALLBACK
  UI_ListDrawCallback draw;  // UI_LIST_DRAW_CALLBACK
  UI_ListIconCallback icon;  // UI_LIST_ICON_COLUMN
};

// Applies the control's display state to its window (the edit form for
// kind 4) and gives it back. 0 without a window or state.
BOOL UI_ApplyControlState(HWND dialog, const UI_ControlEntry* entry, SHORT* state);
// Controls whose owner-drawn rows are tall (26 pixels rather than 15).
BOOL UI_ListIsTall(INT controlId);

INT UI_KindCombo(UI_MsgContext*, UINT, WPARAM, LPARAM, const UI_ControlEntry*, const void*);
INT UI_KindList(UI_MsgContext*, UINT, WPARAM, LPARAM, const UI_ControlEntry*, const void*);
// Fills the control (full 1) or only selects its current entry (full 0
// where nothing else can have changed). 1, or 0 on a failed message.
INT UI_ListFill(UI_MsgContext* context, const UI_ControlEntry* entry, const UI_ListInfo* info, INT combo, INT full);
// The item data of a row: the cached state or check icon, or the colour.
INT UI_ListSetItemIcon(UI_MsgContext* context, const UI_ControlEntry* entry, const UI_ListInfo* info, INT combo,
                       INT binding, INT entryIndex, INT row);

// The other kinds (choice, bar and static controls; edit fields and
// up-down controls; push buttons).
INT UI_KindEdit(UI_MsgContext*, UINT, WPARAM, LPARAM, const UI_ControlEntry*, const void*);
INT UI_KindUpDown(UI_MsgContext*, UINT, WPARAM, LPARAM, const UI_ControlEntry*, const void*);
INT UI_KindRadio(UI_MsgContext*, UINT, WPARAM, LPARAM, const UI_ControlEntry*, const void*);
INT UI_KindCheckBox(UI_MsgContext*, UINT, WPARAM, LPARAM, const UI_ControlEntry*, const void*);
INT UI_KindScrollBar(UI_MsgContext*, UINT, WPARAM, LPARAM, const UI_ControlEntry*, const void*);
INT UI_KindStatic(UI_MsgContext*, UINT, WPARAM, LPARAM, const UI_ControlEntry*, const void*);
INT UI_KindEntryNote(UI_MsgContext*, UINT, WPARAM, LPARAM, const UI_ControlEntry*, const void*);
INT UI_KindTrackbar(UI_MsgContext*, UINT, WPARAM, LPARAM, const UI_ControlEntry*, const void*);
INT UI_KindPicture(UI_MsgContext*, UINT, WPARAM, LPARAM, const UI_ControlEntry*, const void*);
INT UI_KindStateOnly(UI_MsgContext*, UINT, WPARAM, LPARAM, const UI_ControlEntry*, const void*);
INT UI_ButtonKindDefault(UI_MsgContext*, UINT, WPARAM, LPARAM, const UI_ControlEntry*, const void*);

// Shared steps of the kinds.
// The notification code of a WM_NOTIFY, 0 for another message.
UINT UI_NotifyCode(UINT message, LPARAM lParam);
// The result of a proposal recorded: 1 records the change with its ids.
void UI_RecordProposal(UI_MsgContext* context, const UI_ControlEntry* entry, INT result, WORD* ids);
// Proposes entry n of the current binding's list. The resolution's result.
INT UI_ProposeEntry(UI_MsgContext* context, const UI_ControlEntry* entry, INT n);
// Proposes a 32-bit value for the current binding. The resolution's result.
INT UI_ProposeValue(UI_MsgContext* context, const UI_ControlEntry* entry, INT value);
// The current entry's index of the control's current binding, -1 without one.
INT UI_CurrentEntry(const UI_MsgContext* context, const UI_ControlEntry* entry);
// The current binding's value as a 32-bit number; 0 when unreadable.
BOOL UI_CurrentValue(const UI_MsgContext* context, const UI_ControlEntry* entry, INT* value);
// The conflict kind of option's entry n (0 when none is known).
WORD UI_EntryConflictKind(HWND dialog, WORD option, INT n);
// Display state k of a value check shown on a control: k when changes are
// allowed or k is 0 or 6, else 1.
SHORT UI_CheckedDisplayState(const UI_MsgContext* context, const UI_ControlEntry* entry);
