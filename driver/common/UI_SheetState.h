// The state of one open property sheet, shared by every page and dialog
// window of its session. The record lives here, in the driver core, because
// the core's constraint messages read it from a dialog; the session that
// creates and frees it is the user-interface library's (driver/ui/UI_Session.h).
#pragma once

#include "platform/compstui.h"
#include "platform/wingdi_logfont.h"
#include "platform/wintypes.h"

struct DddDatabase;
struct UI_List;
struct UI_DialogTable;     // driver/ui/UI_DialogRegistry.h
struct UI_TrayTooltips;    // tray tooltips of the device tab

// Who opened the sheet: bit 0 document sheet, bit 1 device sheet, bit 4 one
// of the two sheets of the printers folder.
enum : WORD {
  UI_MODE_DOCUMENT_DEFAULT = 17,  // the user's default document settings (DM_USER_DEFAULT)
  UI_MODE_DOCUMENT_APP = 33,      // an application's document
  UI_MODE_DEVICE = 18,            // the printer's installed options
};

// The messages of the open-time validation: a pair of owned texts
// (GlobalAlloc, either may be null). [0] the constraint or margin message,
// [1] the poster message; a poster message alone is [0].
struct UI_ValidationMsgs {
  LPWSTR message[2];
};

#define UI_HELP_PATH_CHARS 260
#define UI_TIP_TEXT_CHARS 128

// One per open sheet; zero-filled at creation, owned by the session.
struct UI_SheetState {
  LPWSTR printerName;               // owned; printer information level 2
  HANDLE printer;                   // the sheet request's handle; never closed by the session
  DWORD featureFlag;                // 0 at creation; read by a page
  DddDatabase* db;                  // owned; open from INIT to the session's end
  DWORD applied;                    // 1 once a PSN_APPLY was processed
  PFNCOMPROPSHEET pfnComPropSheet;  // of INIT
  HANDLE hComPropSheet;             // of INIT
  HANDLE* pages;                    // owned; one handle per added page, [0] goes with CPSFUNC_SET_RESULT
  DWORD changesAllowed;             // 0: the sheet is shown read-only
  DWORD pageWord;                   // page working fields: the session only zero-fills them
  void* pagePointers[5];
  DWORD fontCount;                  // installed TrueType fonts offered by the font options
  LOGFONTW* fonts;                  // fontCount records; built and released by a page
  void* pagePointer;                // page working fields
  void* pageRecord[2];
  UI_ValidationMsgs* queued;        // owned; open-time validation messages, shown after the first paint
  void* pagePointers2[2];           // page working fields
  DWORD conflictGuard;              // set while a constraint conflict is being resolved
  LPWSTR portName;                  // owned
  WORD callerMode;                  // UI_MODE_*
  DWORD capabilities[2];            // device capability words of the database
  LPWSTR storePath;                 // owned; database key 30 element 0
  void* pagePointer3;               // page working field
  WORD shownUnit;                   // 0 metric, 1 inch
  WORD localeUnit;                  // 0 metric, 1 inch
  DWORD edited;                     // typing in the focused edit field
  WCHAR helpFile[UI_HELP_PATH_CHARS];  // the driver's help file, empty without one
  DWORD commitDone;                 // PSN_APPLY/PSN_RESET processing done once
  DWORD queuedShown;                // the queued messages were posted for display
  UI_DialogTable* dialogTable;      // owned; built at INIT from the tab list
  void* favorites;                  // owned; the saved-sets record, freed by the save at close
  INT currentDialog;                // dialog index of the last activation
  UI_List* pictures;                // owned; registered picture controls
  UI_TrayTooltips* tooltips;        // owned
  WORD savedValue;                  // kept for the text-option dialog
  WORD pendingTitle;                // string item put into the next dialog's title
  LPWSTR* titleStrings;             // owned; null-terminated page titles from the database
  HWND tooltipWindows[2];           // [0] kind-1 dialogs, [1] all other kinds
  WCHAR tipText[UI_TIP_TEXT_CHARS];
  void* summary;                    // owned; the settings summary record
  void* extraBuffer;                // owned
};

// The state of a dialog of a session: its DWLP_USER slot holds the session's
// instance, whose first field is the state pointer. Null for a window
// without one (or no window).
UI_SheetState* UI_GetState(HWND dialog);
// The locale unit (0 metric, 1 US); 0 for a null state.
INT UI_StateGetMeasureUnit(const UI_SheetState* state);
// out[0] = 1 when capability 34 is set and the locale unit is inches; out[1]
// = 1 when capability 35 is set. FALSE for a null state or out.
BOOL UI_GetUnitFlags(const UI_SheetState* state, INT out[2]);
// The state's capability words tested with ddd_TestFeatureBit (0xFFFF00nn
// selects bit nn of the two words, other values are masks on the first); 0
// for a null state.
BOOL UI_StateHasCapability(const UI_SheetState* state, DWORD bit);
