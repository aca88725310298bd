// Fax temporary files: every settings file the user interface hands on to
// a job is registered in the current user's registry with the window (and
// module instance) of the application that printed it, and later
// registrations purge the records whose files are gone or whose owner has
// gone away and whose file is at least seven days old. None of these calls
// reports a result; a registry or file failure ends the operation quietly.
#pragma once

#include "driver/common/ddd_Reader.h"
#include "platform/wintypes.h"

#define FAX_TEMP_VALUE_PREFIX u"FBrgInfo_"
#define FAX_TEMP_FIXED_KEY u"Software\\Marrow Quillon\\MQ KVN Printer Driver\\FaxBridge\\TempFile"
#define FAX_TEMP_DEFAULT_KEY u"Software\\Marrow Quillon\\MQ Printer Driver Data\\TempFile"
#define FAX_TEMP_MAX_AGE 604800u
#define FAX_TEMP_KEY_CHARS 300

// One record (REG_BINARY, 544 bytes).
struct FaxTempRecord {
  WCHAR path[264];      // 263 characters and a zero
  ULONGLONG window;     // top-level window of the owner
  ULONGLONG instance;   // its module instance (GWLP_HINSTANCE)
};
static_assert(sizeof(FaxTempRecord) == 544);
static_assert(offsetof(FaxTempRecord, window) == 528);

BOOL fax_IsTempFileValue(LPCWSTR name);
// The current key becomes the database's per-user base + "TempFile".
void fax_InitTempFileKey(DddImage* model);
// The current key (process-wide).
LPCWSTR fax_CurrentTempFileKey();
void fax_RegisterTempFile(LPCWSTR path, HWND window, HINSTANCE instance);
void fax_PurgeTempFiles(LPCWSTR keyPath);
void fax_PurgeAllTempFiles();
void fax_TrackTempFile(HWND window, LPCWSTR path);
