// Text checks and edits of the user interface on the ANSI form of wide
// texts (the printer takes ANSI text in the system code page, so a limit in
// bytes or a rule on characters is a rule on that form).
//
// Every call answers 0 (or null) for null arguments, a conversion that
// fails or memory that runs out, and then leaves its outputs alone.
#pragma once

#include "platform/wintypes.h"

// Flags of the character check and of the number normalisation.
#define UI_TXT_NUMERIC 0x001      // a whole number (sign handling below)
#define UI_TXT_DROP_SIGN 0x010    // a leading sign is dropped
#define UI_TXT_NO_SIGN 0x020      // a leading sign refuses the text
#define UI_TXT_FIXED_POINT 0x040  // a number with a decimal point
#define UI_TXT_NOT_BLANK 0x100    // a text of blanks only is refused
#define UI_TXT_EMPTY_OK 0x200     // an empty text passes; no fraction limit

// Resource strings the checks read.
#define UI_IDS_DBCS_BLANK 9236    // the double-byte blank, as hexadecimal bytes ("81,40")
#define UI_IDS_PLUS_SIGN 9239
#define UI_IDS_MINUS_SIGN 9240
#define UI_IDS_DECIMAL_POINT 9241

// 1 when the ANSI form of text passes the rules. The four arrays (any may
// be null: no rule) are 0-terminated: allowedSingle pairs {low, high} of
// bytes, allowedDouble pairs {low, high} of two-byte characters (lead byte
// first), forbiddenSingle bytes, forbiddenDouble two-byte characters. An
// empty text passes only with UI_TXT_EMPTY_OK; numbers are normalised
// first (UI_NormalizeNumberText) with maxFraction fraction digits.
BOOL UI_ValidateTextChars(LPCWSTR text, const BYTE* allowedSingle, const BYTE* allowedDouble,
                          const BYTE* forbiddenSingle, const BYTE* forbiddenDouble, DWORD flags, INT maxFraction);
// The number text of *length bytes prepared for the character check into
// out (at least *length + 1 bytes; may be text itself): a leading sign
// dropped (UI_TXT_DROP_SIGN, *length decremented) or refused
// (UI_TXT_NO_SIGN); for UI_TXT_FIXED_POINT the decimal point removed, a
// second point or more than maxFraction fraction digits (unless
// UI_TXT_EMPTY_OK) refusing it. Non-zero when the result is not empty; 0
// when refused or when the sign and point strings cannot be loaded.
BOOL UI_NormalizeNumberText(DWORD flags, INT maxFraction, const char* text, INT* length, char* out);
// Cuts text in place so that its ANSI form has at most n bytes, never
// inside a double-byte character. 0 when the conversion fails.
BOOL UI_TruncateToBytes(INT n, LPWSTR text);
// Removes in place every single-byte character of text equal to one of
// set's characters; double-byte characters stay. 0 on failure.
BOOL UI_RemoveChars(LPWSTR text, LPCWSTR set);
// Appends text to buffer (size characters with the terminator), or as much
// of it as fits. 0 for null texts or a buffer already full.
BOOL UI_StrCatBounded(LPWSTR buffer, LPCWSTR text, INT size);
// Cuts text at its last '('; 1 when cut.
BOOL UI_CutAtParen(LPWSTR text);
// UI_CutAtParen and, when the character before the bracket is a blank,
// that blank too.
BOOL UI_TrimParenSuffix(LPWSTR text);
// out := the text after the first `open` up to the last `close`, with its
// length in *length (out may be text). Texts of one character or less, no
// open or no close character after it give 0; an open character followed
// directly by a close one that ends the text gives 1 with an empty out.
BOOL UI_ExtractBracketed(LPWSTR out, INT* length, LPCWSTR text, WCHAR open, WCHAR close);
