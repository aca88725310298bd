// The installed TrueType fonts the font options offer, and the faces of the
// device fonts.
#pragma once

#include "driver/common/UI_SheetState.h"
#include "platform/wingdi_font.h"
#include "platform/wingdi_logfont.h"
#include "platform/wintypes.h"

struct UI_FontNode {
  UI_FontNode* next;
  LPWSTR face;     // owned
  LOGFONTW* font;  // owned, lfWidth 0
};

// What UI_FontEnumProc fills: a chain in enumeration order.
struct UI_FontList {
  UI_FontNode* head;
  UI_FontNode* tail;
  INT count;
  LPWSTR names;  // owned name buffer of the list's user, may be null
};

// Font-family enumeration callback (lParam: the UI_FontList*): a TrueType
// family is appended with copies of its face and LOGFONTW; other types are
// passed over. 1 to go on, 0 when memory runs out or the list is missing.
int CALLBACK UI_FontEnumProc(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType, LPARAM list);
// Frees every node with its face and LOGFONTW, the name buffer and the record.
void UI_FontListFree(UI_FontList* list);

enum : INT { UI_FONT_FOUND = 0, UI_FONT_BAD_ARGS = 2, UI_FONT_NO_ARRAY = 10, UI_FONT_NOT_FOUND = 11 };
// The LOGFONTW of the state's font array whose face equals face exactly;
// *status UI_FONT_*. Null when not found.
const LOGFONTW* UI_FontArrayFind(const UI_SheetState* state, LPCWSTR face, INT* status);

#define UI_FONT_KIND_CHARS 32
// out (32 characters) := explicitText when given; else resource text 733
// when text equals resource text 731, 734 when it equals 732, otherwise 735.
// 0 for a null out or text.
BOOL UI_FontKindText(HMODULE resources, LPWSTR out, LPCWSTR text, LPCWSTR explicitText);
