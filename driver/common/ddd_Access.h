// Database access per printer: opening a printer's device-description
// database from its printer handle, item defaults, item and option
// information, papers, device values, feature words, driver strings and
// registry paths.
//
// Client error codes (the error out-parameters): DDD_ERR_NONE, DDD_ERR_FAIL,
// DDD_ERR_NOT_FOUND, DDD_ERR_NO_MEMORY. Strings handed out are GlobalAlloc
// blocks (ddd_FreeMemory). A database belongs to the thread that opened it;
// every record read from it must be released before ddd_Close.
#pragma once

#include "driver/common/ddd_ItemLookup.h"
#include "driver/common/ddd_Reader.h"

enum : INT { DDD_ERR_NONE = 0, DDD_ERR_FAIL = 1, DDD_ERR_NOT_FOUND = 2, DDD_ERR_NO_MEMORY = 3 };

// The policy file's overrides (its own unit); null when the printer has none.
struct DddPolicy;

struct DddDatabase {
  DddImage model;      // owned
  DddImage base;       // owned; unloaded without base file
  DddPolicy* policy;   // owned, may be null
};

struct DddPaperInfo {
  WORD paperCode;
  WORD width;    // tenths of a millimetre
  WORD length;   // tenths of a millimetre
  LPWSTR name;   // owned
};

// Reader status -> client error code.
INT ddd_ClientError(WORD status);

// ---- Opening and closing ------------------------------------------------------
DddDatabase* ddd_AllocDatabase();
// pDataFile of the printer's driver (GetPrinterDriverW level 2); null on failure.
LPWSTR ddd_GetDataFilePath(HANDLE printer);
// The printer's database, or null on any failure (no data file, not a database).
DddDatabase* ddd_Open(HANDLE printer);
// The same for a database file path, without printer (tools, tests).
DddDatabase* ddd_OpenFile(LPCWSTR path);
BOOL ddd_Close(DddDatabase* db);
// Frees the records of the database without touching loaded image data.
void ddd_FreeDatabase(DddDatabase* db);

// ---- Item values and information ------------------------------------------------
// Text defaults (type 6) come back as a new wide string in *value (free with
// ddd_FreeItemValue); others as the 32-bit number, zero-extended.
BOOL ddd_GetItemValue(DddDatabase* db, WORD ddmid, ULONG_PTR* value, WORD* type, INT* error);
BOOL ddd_FreeItemValue(ULONG_PTR value, WORD type);
// The raw default block (ddd_FreeMemory).
BOOL ddd_GetItemDefaultValue(DddDatabase* db, WORD ddmid, void** value, INT* error);
// Item record read in full; *name points into it. Release with ddd_ReleaseRecord.
BOOL ddd_GetItemInfo(DddDatabase* db, WORD ddmid, BYTE* kind, WORD* optionCount, LPCWSTR* name,
                     DddRecord** record, INT* error);
// Option information (kind 523) of option n of the DDMID, n = 0 of the DDMID
// itself (ddd_ReadOptionRecordInfo). Release with ddd_ReleaseRecord.
BOOL ddd_GetOptionInfo(DddDatabase* db, WORD ddmid, WORD n, DddRecord** info, INT* error);
// The fields of an option-information record; they point into it. Any output
// may be null. FALSE for another record kind.
BOOL ddd_ReadOptionInfo(const DddRecord* info, const void** value, LPCWSTR* name, WORD* valueType,
                        const DddRecord** constraints);
BOOL ddd_ReleaseRecord(DddRecord* record);
BOOL ddd_ReleaseRecordRef(DddRecord** record);
BOOL ddd_HasItemValue(DddDatabase* db, WORD ddmid, const void* value);
DddRecord* ddd_GetOptionTarget(DddDatabase* db, WORD ddmid, const void* value, WORD* type, INT* error);
BOOL ddd_GetPaperDimensions(DddDatabase* db, WORD ddmid, const void* value, WORD* width, WORD* length,
                            WORD* width2, WORD* length2, INT* error);
BOOL ddd_GetDefaultPaperSize(DddDatabase* db, WORD ddmid, WORD* width, WORD* length, INT* error);
LPWSTR ddd_GetDefaultPaperName(DddDatabase* db, WORD ddmid, INT* error);

enum : INT { DDD_FIND_BY_CODE = 1, DDD_FIND_BY_SIZE = 2, DDD_FIND_BY_NAME = 3 };
// First option of the paper item whose paper record matches key; result gets
// a copy of the name (ddd_FreePaperInfo).
BOOL ddd_FindPaper(DddDatabase* db, WORD ddmid, INT mode, const DddPaperInfo* key, DddPaperInfo* result,
                   INT* error);
void ddd_FreePaperInfo(DddPaperInfo* info);
// Same paper within 10 units each way, also turned.
BOOL ddd_SizesMatch(LONG width1, LONG length1, LONG width2, LONG length2);

// ---- Device values -----------------------------------------------------------------
LPWSTR ddd_GetModelName(DddDatabase* db, INT* error);
DWORD ddd_GetMaxCopies(DddDatabase* db);
// 0xFFFF without database or when key 5 is 0 or unreadable; 2 for 2; else 1.
WORD ddd_GetColorType(DddDatabase* db);
INT ddd_GetKey7(DddDatabase* db);
// Key 23: 0 -> 1, 1 -> 2, other -> 0; unreadable -> 1.
INT ddd_GetModelClass(DddImage* model);
// Word 0 = key 26; word 1 = key 39 element 0 from format 5632 on, else 0.
BOOL ddd_GetFeatureFlags(DddImage* model, DWORD words[2]);
// 0xFFFF0000 + n tests bit n (0-63); a smaller selector is a mask on word 0.
BOOL ddd_TestFeatureBit(const DWORD words[2], DWORD selector);
BOOL ddd_HasFeature(DddImage* model, DWORD selector);
#define DDD_FEATURE_BIT(n) (0xFFFF0000u + (n))
// Driver string index 0-14 (keys 17-22, key 36 elements 0-8); 1 for others.
WORD ddd_GetDriverString(DddImage* model, WORD index, LPWSTR* text);
// Index 0: key 30 (machine-wide stores); 1: key 33 (per-user base).
WORD ddd_GetRegistryPath(DddImage* model, WORD index, LPWSTR* text);
// Driver directory followed by driver string index; opens a database of its own.
LPWSTR ddd_GetDLLName(HANDLE printer, WORD index);
// Driver DLL path (GetPrinterDriverW level 2) cut after the backslash before
// its first ".DLL" (any case); null without ".DLL" or backslash.
LPWSTR drv_GetDriverDir(HANDLE printer);
LPWSTR drv_DriverDirOfPath(LPCWSTR driverPath);
// Writes printer data "SPLUserModePrinterDriver" (REG_SZ) = driver string 2.
BOOL drv_MarkUserModeDriver(HANDLE printer);

// ---- Custom-paper identifiers (20 user-defined slots) ------------------------------
BOOL item_IsCustomPaperCode(WORD code);
WORD item_CustomPaperSlot(WORD code);
WORD item_CustomPaperCode(WORD slot);
BOOL item_IsCustomPaperSizeItem(WORD ddmid);
// The stamp settings 297-319 and 1286-1288.
BOOL item_IsFaxItem(WORD ddmid);
BOOL util_IsAtLeast(LONG a, LONG b);
