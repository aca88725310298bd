// Texts of list rows: an option-list entry's row text and note, the tray
// row's joined texts, and a text drawn on one line, shortened to fit.
#pragma once

#include "platform/wintypes.h"

// *out := a new copy (GlobalFree) of the text before its last carriage
// return, or null when the text has none. 0 for a null text or out, or
// when memory runs out.
BOOL UI_SplitAtLastCR(LPCWSTR text, LPWSTR* out);
// The text after the last carriage return (a pointer into text), or an
// empty text when it has none.
LPCWSTR UI_EntryNote(LPCWSTR text);

// *out := a new copy of text, cut at its last '(' when cut is non-zero.
BOOL UI_CopyItemText(HMODULE resources, LPCWSTR text, INT cut, LPWSTR* out);
// *out := first reduced (bracket non-zero: the part between its first '('
// and its last ')'; else cut at its last '('), one blank unless it is empty
// or ends in one, then second. Null texts count as empty. 0 when memory runs out.
BOOL UI_JoinItemTexts(HMODULE resources, LPCWSTR first, LPCWSTR second, INT bracket, LPWSTR* out);

// The text shown for text on one line from left up to right in dc: the
// first 255 characters, shortened one character at a time with the suffix
// (resource string 477, "..." without it) until it fits; the suffix alone
// when not even one character fits. shown gets at least 264 characters.
void UI_FitTextEllipsis(HDC dc, HMODULE resources, INT left, INT top, INT right, LPCWSTR text, LPWSTR shown);
// Draws that text at (left, top) with DT_NOPREFIX.
void UI_DrawTextEllipsis(HDC dc, HMODULE resources, INT left, INT top, INT right, LPCWSTR text);
