// Push buttons (kind 6): each carries an action in its handler data.
#pragma once

#include "driver/ui/controls/UI_ControlKinds.h"

enum : INT {
  UI_ACTION_OK = 1,
  UI_ACTION_CANCEL = 2,
  UI_ACTION_DEFAULTS = 3,
  UI_ACTION_SUBDIALOG = 4,
  UI_ACTION_SUBSHEET = 5,
  UI_ACTION_HELP = 6,
  UI_ACTION_OPEN_DOCUMENT = 10,
};

struct UI_ButtonAction {
  INT action;        // UI_ACTION_*
  const void* data;  // the action's record, or null
};

struct UI_SubDialogPage {
  DWORD templateId;  // in the resource file
  DLGPROC proc;
  INT dialogIndex;   // -4: not in the dialog table
  INT titleId;
  WORD titleItem;    // driver-data string item of the title (0 none)
};

struct UI_SubDialogAction {
  const UI_SubDialogPage* pages;  // the first is the dialog
  INT checkFirst;                 // 1: check the option below before opening
  WORD option;
};

struct UI_SubSheetAction {
  const UI_SubDialogPage* pages;
  WORD pageCount;
  INT startTemplate;  // a template that matches no page starts at page 0
  INT captionId;      // -3 none
  WORD captionOption; // not 0: the caption is this option's item name
};

// Runs the button's action. 0 when done; 1 without an entry.
INT UI_ButtonRun(UI_MsgContext* context, UINT message, WPARAM wParam, LPARAM lParam, const UI_ControlEntry* entry,
                 const UI_ButtonAction* action);
// Appends ids to the context's 0-terminated changed-id list. 1, or 0 when
// memory runs out (the list unchanged).
BOOL UI_CtxAppendChanged(UI_MsgContext* context, const WORD* ids, INT count);
