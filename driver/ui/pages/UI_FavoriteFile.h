// The saved-set exchange file: one saved settings set written to an
// initialisation file and read back into a new stored set, through the
// platform's profile-file functions only (so the file is in the ANSI code
// page). It holds the settings that differ from the default set (slot 1),
// each under the section of its legacy identifier, with a "Header", a
// "Sel Comment" and, with custom margins, a "Paper Margin" section.
//
// The export writes a new file beside the target and renames it over the
// target only when it is complete, so a failed export leaves the old file.
// Box passwords (settings 436 and 1858) are never written to the file and
// never taken from one. An imported file is checked whole before anything
// is stored: a file that is not exactly what an export writes (unknown or
// unreadable sections and keys, values too long or out of range, another
// model) is refused with a reason and the store is left as it was.
#pragma once

#include "driver/common/ddd_Access.h"
#include "driver/common/drv_Devmode.h"
#include "platform/wintypes.h"

// Resource strings: the import refusal (wsprintf with the path), the export
// failure (wsprintf with the path), and the reasons shown below a refusal.
#define UI_IDS_FAV_IMPORT_FAILED 4716
#define UI_IDS_FAV_EXPORT_FAILED 4750
#define UI_IDS_FAV_REASON_FIRST 4751

// Why an import was refused (0 = imported). Reason r is resource string
// UI_IDS_FAV_REASON_FIRST + r - 1.
enum : INT {
  UI_FAVFILE_OK = 0,
  UI_FAVFILE_UNREADABLE = 1,    // no such file, or it cannot be read
  UI_FAVFILE_OTHER_MODEL = 2,   // "Model Name" is not this printer's model
  UI_FAVFILE_BAD_HEADER = 3,    // a version is missing or not a 16-bit number
  UI_FAVFILE_BAD_NAME = 4,      // "Sel Name" missing, empty or over 32 characters
  UI_FAVFILE_BAD_COMMENT = 5,   // "Sel Comment" missing, malformed or over 255 characters
  UI_FAVFILE_BAD_SECTION = 6,   // a section that names no setting a saved set carries
  UI_FAVFILE_BAD_KEY = 7,       // a key that the section's form does not have
  UI_FAVFILE_BAD_VALUE = 8,     // a value too long, not a number, out of range or refused
  UI_FAVFILE_BAD_MARGIN = 9,    // a "Paper Margin" line that is not a paper and four margins
  UI_FAVFILE_NO_SLOT = 10,      // every slot up to the capacity is in use
  UI_FAVFILE_STORE_FAILED = 11, // the new set could not be stored
  UI_FAVFILE_REASON_COUNT = 11,
};

#define UI_FAV_NAME_CHARS 32
#define UI_FAV_COMMENT_CHARS 255

// What both directions work with: the printer, its database, the dialog's
// current settings (the device name, the model and every setting's type and
// size come from them) and the capacity of the slot index.
struct UI_FavFileContext {
  HANDLE printer;
  DddDatabase* db;
  DrvDevmode* current;
  DrvPrinterData* pd;
  WORD capacity;
};

// Writes the set `shown` (the settings of slot `slot`, named and commented
// as the dialog shows it) to path. 1 when the file is complete at path; 0
// when anything failed (the default set or a setting cannot be read, a
// setting has no legacy identifier, a write or the final rename fails),
// and then a file that was at path is unchanged.
BOOL UI_FavExportSet(const UI_FavFileContext* ctx, DrvDevmode* shown, LPCWSTR name, LPCWSTR comment, WORD slot,
                     LPCWSTR path);

// Reads path into a new stored set: the slot is the smallest from 1 up
// that neither the `used` slots (count entries) nor the stored index holds.
// The set starts from the default set with the current device name, takes
// every setting of the file and the file's versions (258, 257), and is
// stored with its name, comment and flag 1, then its paper margins.
// UI_FAVFILE_OK with the settings in out, name (33 characters), comment
// (256 characters) and *slot; otherwise the reason, with nothing stored
// and the outputs untouched.
INT UI_FavImportSet(const UI_FavFileContext* ctx, LPCWSTR path, const WORD* used, INT count, DrvDevmode* out,
                    LPWSTR name, LPWSTR comment, WORD* slot);

// The message of a refused import: resource format 4716 with the path,
// a blank line and the reason's text. A new GlobalAlloc text; null when the
// strings cannot be loaded or memory runs out.
LPWSTR UI_FavImportMessage(LPCWSTR path, INT reason);
// The message of a failed export (resource format 4750 with the path).
LPWSTR UI_FavExportMessage(LPCWSTR path);

// The multi-line text form of section `section`: "Size" (ANSI bytes + 1),
// "String1".."StringN" (the lines between CR LF pairs), "Num". 1 / 0.
BOOL UI_FavWriteText(LPCWSTR section, LPCWSTR text, LPCWSTR path);
// Reads that form back into buffer (capacity characters with the
// terminator), the lines joined with CR LF. 0 when "Size" or "Num" is
// missing or 0, a line is missing, or the text does not fit in Size + 2
// characters or in the buffer.
BOOL UI_FavReadText(LPCWSTR section, LPCWSTR path, LPWSTR buffer, INT capacity);
// A key's value read with at most 63 characters and parsed as a signed
// 32-bit number (UI_ParseInt32). 0 when missing, longer or not a number.
BOOL UI_FavReadNumber(LPCWSTR section, LPCWSTR key, LPCWSTR path, INT* value);
// The number after the first `letter` of text, up to `delimiter` or the
// end. 0 when the letter is missing or what follows is not a number.
BOOL UI_FavReadNumberAfter(LPCWSTR text, WCHAR letter, WCHAR delimiter, INT* value);
