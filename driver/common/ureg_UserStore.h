// Per-user store of one printer: the printer identifier "PRNID" (an MD5
// digest kept in the printer's data), the per-user printer key under
// HKEY_CURRENT_USER named base path + 32 hex digits, generic value access in
// it, the user-setting-information record, sized blobs, a key-tree copy and
// a value snapshot used to undo multi-value writes.
//
// Operations that "ensure the identifier" read "PRNID" and, when there is
// none, make and store one first; they fail when it can be neither read nor
// written. Results are 1 / 0 unless stated. Buffers handed out are
// GlobalAlloc blocks (GlobalFree). One thread at a time.
#pragma once

#include "driver/common/drv_UserSettingInfo.h"
#include "platform/winreg.h"
#include "platform/wintypes.h"

#define UREG_ID_SIZE 16
#define UREG_PATH_CHARS 520  // capacity of every key path this unit builds

// New identifier: MD5 over the time (seconds since 1970, 8 bytes little
// endian) and the printer name's UTF-16 bytes (GetPrinterW level 1).
BOOL ureg_CreatePrinterId(HANDLE printer, BYTE id[16]);
// 1 when a 16-byte "PRNID" was read.
BOOL ureg_ReadPrinterId(HANDLE printer, BYTE id[16]);
// Writes only when no "PRNID" exists; an existing value is kept (1).
BOOL ureg_WritePrinterId(HANDLE printer, const BYTE id[16]);
// Reads the identifier, or creates and stores one.
BOOL ureg_EnsurePrinterId(HANDLE printer, BYTE id[16]);

// base + 32 upper-case hex digits (byte 0 first, high nibble first) [+ "\"
// + subKey]. FALSE when it does not fit `capacity` characters.
BOOL ureg_BuildKeyPath(LPCWSTR base, const BYTE id[16], LPCWSTR subKey, LPWSTR out, INT capacity);
// The printer's per-user key path (database key 33 as base). ensureId
// FALSE: fails when there is no identifier yet (nothing is written).
// 1 built, 0 no identifier, -1 no database or no base path.
INT ureg_GetKeyPath(HANDLE printer, LPCWSTR subKey, BOOL ensureId, LPWSTR out, INT capacity);

// Opens, or creates when missing, the per-user printer key [\ subKey]
// (KEY_ALL_ACCESS; the caller closes it). Ensures the identifier.
BOOL ureg_OpenKey(HANDLE printer, LPCWSTR subKey, HKEY* key);
// Deletes subKey (with everything below it). Ensures the identifier.
BOOL ureg_DeleteKey(HANDLE printer, LPCWSTR subKey);
BOOL ureg_SetValue(HANDLE printer, const void* data, DWORD size, DWORD type, LPCWSTR subKey, LPCWSTR name);
// 0 read (*readSize, may be null, gets the bytes); 1 no identifier (none is
// made), no key, or the value is missing or larger than capacity; -1 the
// database cannot be opened or has no per-user base path.
INT ureg_GetValue(HANDLE printer, void* buffer, DWORD capacity, LPCWSTR subKey, LPCWSTR name,
                  DWORD* readSize = nullptr);
// An identifier exists and the per-user key holds "UserSettingInfo".
BOOL ureg_HasUserSettingInfo(HANDLE printer);
// kind 0 "Stamps", 1 "Stamps\Others"; ensures the identifier.
BOOL ureg_GetStampsKeyPath(HANDLE printer, LPWSTR out, INT capacity, INT kind);
BOOL ureg_GetPaperMarginKeyPath(HANDLE printer, LPWSTR out, INT capacity);

// Copies every value and sub key of src into dst. 1 only when every read,
// create and write succeeded (a partial copy is a failure).
BOOL ureg_CopyKeyTree(HKEY dst, HKEY src);

// ---- User-setting information ---------------------------------------------------
// kind 3: the printer's copy (printer data); other kinds: the user's copy,
// falling back to the printer's copy. Unknown stored versions load as the
// defaults (ureg_DefaultUserSettingInfo). 0 only when the defaults fail or
// the store cannot be reached.
BOOL ureg_LoadUserSettingInfo(HANDLE printer, UserSettingInfo* record, INT kind);
// kind 3: printer data. kinds 1 / 2: the stored user copy's section 1 / 2
// (length at offset 72 / 428 of `record`) is kept; 0: record as given. One
// value write: the stored record is the old or the new one.
BOOL ureg_SaveUserSettingInfo(HANDLE printer, const UserSettingInfo* record, INT kind);
// stored (storedSize bytes, the rest read as zero) over current, by the
// stored version 1, 2 or 3; 0 for any other version.
BOOL ureg_ConvertUserSettingInfo(const BYTE* stored, DWORD storedSize, UserSettingInfo* current);

// ---- Sized blobs in the per-user key ---------------------------------------------
// Size (REG_DWORD) then data (REG_BINARY); when the data write fails the old
// size and data are put back.
BOOL ureg_WriteSized(HANDLE printer, const void* data, DWORD size, LPCWSTR dataName, LPCWSTR sizeName);
// New buffer of *size bytes (null for 0).
BOOL ureg_ReadSized(HANDLE printer, BYTE** data, DWORD* size, LPCWSTR dataName, LPCWSTR sizeName);

// ---- Value snapshots -------------------------------------------------------------
// The values of one key (not its sub keys), to undo a multi-value write.
struct UregSnapshot;
// Null when the values cannot be read.
UregSnapshot* ureg_SnapshotValues(HKEY key);
// Deletes the key's values that the snapshot lacks and rewrites the others.
BOOL ureg_RestoreValues(HKEY key, const UregSnapshot* snapshot);
void ureg_FreeSnapshot(UregSnapshot* snapshot);
