// The out-of-DEVMODE settings block as the user interface uses it: the
// 3,888-byte extension, the sheet's opaque extra block and optionally a fax
// recipient list, saved to and loaded from a temporary file, printer data
// (slot 2) or the per-user store (slot 3) through the core's dset_Save /
// dset_Load. Also the temporary files of the block: the library makes them
// in a folder of its own and, when option 374 names a file, uses it only when
// it is one of those (a DEVMODE comes from the application: its path is
// outside input).
#pragma once

#include "driver/common/drv_Devmode.h"
#include "driver/ui/UI_List.h"
#include "platform/wintypes.h"

#define UI_FAX_HEADER1_CHARS 41
#define UI_FAX_HEADER2_CHARS 671
#define UI_FAX_ENTRY 742
#define UI_FAX_RECORD_HEADER 1442
#define UI_FAX_MAX_ENTRIES 86          // the record's length travels in 16 bits
#define UI_TEMP_PATH_CHARS 128         // option 374: 127 characters and the terminator
#define UI_TEMP_DIR_NAME u"TavoUI"     // the library's own folder below the temporary path
#define UI_TEMP_PREFIX u"MQF"

struct UI_FaxList {
  WCHAR header1[UI_FAX_HEADER1_CHARS];  // at most 40 characters
  WCHAR header2[UI_FAX_HEADER2_CHARS];
  UI_List* entries;                     // 742-byte payloads, newest first, owned by the list's owner
};

// path or printer (slot 2 or 3), and extension (3,888 bytes) are required;
// extra null gives an empty extra block. A fax list is written as its flat
// record (count -1: failure). 1 saved, 0 failed.
BOOL UI_SaveOutOfDevmode(HANDLE printer, LPCWSTR path, INT slot, UI_FaxList* fax, const BYTE* extension,
                         const BYTE* extra, DWORD extraSize);
// Fills extension; *extra (GlobalAlloc, null for an empty block) and
// *extraSize when asked for; fax (optional) receives the recipients. 1
// loaded, 0 failed with nothing handed out.
BOOL UI_LoadOutOfDevmode(HANDLE printer, LPCWSTR path, INT slot, UI_FaxList* fax, BYTE* extension, BYTE** extra,
                         DWORD* extraSize);
// Writes the flat record (zeroed by the caller, 1,442 + 742 x count bytes):
// the first count payloads (newest first) go out oldest first. 0 when the
// list holds fewer, or count is outside 0..86.
BOOL UI_FaxListFlatten(INT count, const UI_FaxList* fax, BYTE* record);
// Rebuilds a list from a flat record of recordBytes bytes: entries are
// pushed in record order (key 0, subkey 0xFFFF), each in new 742-byte
// GlobalAlloc memory. 0 on a bad record or a failed allocation; entries
// pushed before the failure stay on the list for its owner to free.
BOOL UI_FaxListParse(const BYTE* record, DWORD recordBytes, UI_FaxList* fax);

// The block a sheet opens with, into set's extension (dm->ext) and a new
// extra block: the file in option 374 when it is one of the library's own
// (any other text, or a file that does not load, clears option 374), then
// slot 3 when option 439 is 1, else slot 2, then the model's defaults
// without an extra block. FALSE only when the defaults fail too.
BOOL UI_LoadSheetBlock(HANDLE printer, DrvDevmode* dm, DrvPrinterData* pd, BYTE** extra, DWORD* extraSize);
// The extension a job starts with (dm->ext): the library's own file in
// option 374, then the store option 439 names, then the model's defaults.
BOOL UI_LoadJobExtension(HANDLE printer, DrvDevmode* dm, DrvPrinterData* pd);

// A new empty file of the library's own made in its temporary folder, its
// path (below UI_TEMP_PATH_CHARS) in path. FALSE when no such file could be
// made or its path would not fit.
BOOL UI_MakeOwnTempFile(WCHAR path[UI_TEMP_PATH_CHARS]);
// TRUE when path names a file that UI_MakeOwnTempFile could have made: an
// "MQF*.tmp" name directly in the library's own temporary folder, no
// relative steps, within UI_TEMP_PATH_CHARS.
BOOL UI_IsOwnTempFile(LPCWSTR path);
