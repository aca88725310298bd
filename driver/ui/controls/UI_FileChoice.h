// The file choices of push buttons (open and save): the common file
// dialog set up from the button's record, the chosen path checked against
// its limits and stored in up to three text settings.
#pragma once

#include "driver/ui/framework/UI_MsgContext.h"
#include "platform/windows.h"

using UI_FileCheck = INT (*)(UI_MsgContext* context, LPCWSTR path, INT nameOffset, INT extensionOffset);

// UI_FileActionData check flags.
#define UI_FILE_CHECK_FOLDER_CHARS 0x01
#define UI_FILE_CHECK_NAME_CHARS 0x02
#define UI_FILE_CHECK_FOLDER_LENGTH 0x04
#define UI_FILE_CHECK_NAME_LENGTH 0x08
#define UI_FILE_CHECK_PATH_LENGTH 0x10
#define UI_FILE_DROP_EXTENSION 0x20

struct UI_CharRules;

struct UI_FileActionData {
  DWORD filterName;      // string id, -3 no filter
  DWORD filterPattern;   // string id
  DWORD filterIndex;
  INT nameLimit;         // ANSI bytes; the receiving option holds limit + 1 characters
  INT folderLimit;
  INT pathLimit;
  INT lengthMessage;     // -3 none
  INT refusedMessage;    // 0 none
  WORD prefillOption;    // 0 none
  INT initialFolder;     // string id; -3: the database default of the option below
  WORD initialFolderOption;
  INT title;             // -3 none
  INT flags;             // OPENFILENAMEW flags; -1: 0x20805
  INT defaultExtension;  // -3 none
  UI_FileCheck check;    // null: none
  WORD folderOption;     // receives the folder part (its text, when a folder, is also where the dialog opens)
  WORD nameOption;       // receives the name part
  WORD pathOption;       // receives the full path
  BYTE checks;           // UI_FILE_*
  const UI_CharRules* folderRules;
  const UI_CharRules* nameRules;
};

// *out := a new text (GlobalFree): text up to its first '%', then the
// folder the token between it and the next '%' names ("SYSTEM", "ICM",
// "DRIVER"); what follows the token is dropped. A text without '%' is
// copied whole. 0 for another token, an empty one or a missing '%'.
BOOL UI_ExpandFolderTokens(LPCWSTR text, LPWSTR* out);
// Runs the file dialog until a choice passes its checks or the user
// cancels: 1 accepted and stored, 2 cancelled, -1 failure; the context's
// aux value gets the same. save non-zero: the save dialog.
INT UI_RunFileChoice(UI_MsgContext* context, const UI_ControlEntry* entry, const UI_FileActionData* data, INT save);
