// Custom printing margins per paper: the printer's table (printer data
// "PaperMarginArray"), the per-user key "Paper Margin" (seeded from the
// machine-wide key B + "Paper Margin") and the margins saved with each
// favourite. Margins are kept in stored order; callers see them in the order
// of their orientation kind (1 or 2).
//
// Codes: PM_OK 1, PM_READ_FAILED -2, PM_WRITE_FAILED -3, PM_NO_MEMORY -4,
// PM_BAD_KIND -5 (or nothing to store), PM_FAILED -100 (also not found),
// PM_KEY_FAILED -1. fav_* return 1 / 0. Every multi-value write either
// completes or puts the old values back.
#pragma once

#include "driver/common/ddd_Access.h"
#include "platform/winreg.h"
#include "platform/wintypes.h"

enum : INT {
  PM_OK = 1,
  PM_KEY_FAILED = -1,
  PM_READ_FAILED = -2,
  PM_WRITE_FAILED = -3,
  PM_NO_MEMORY = -4,
  PM_BAD_KIND = -5,
  PM_FAILED = -100,
};

#define PM_DEFAULT_MARGIN 46

struct PmMargins {
  INT m[4];  // 0.1 mm each, stored order or caller order as the function says
};
static_assert(sizeof(PmMargins) == 16);

struct PmTableEntry {
  WORD paperId;       // 0: paper id
  WORD zero;          // 2: zero
  PmMargins margins;  // 4: stored order
};
static_assert(sizeof(PmTableEntry) == 20);

struct PaperMarginTable {
  PmTableEntry* entries;  // owned (GlobalAlloc), may be null when empty
  DWORD byteSize;         // 20 * count
  DWORD count;
};

// direction 1 caller -> stored, 2 stored -> caller. Kind 1 swaps the last
// two values, kind 2 the two pairs. PM_OK or PM_BAD_KIND.
INT pm_ConvertOrientation(INT direction, INT kind, PmMargins* stored, PmMargins* caller);

// The printer's table (empty when nothing is stored); null only when out of memory.
PaperMarginTable* pm_LoadTable(HANDLE printer);
// One chunked write: PM_OK, PM_WRITE_FAILED, PM_BAD_KIND for an empty table.
INT pm_SaveTable(HANDLE printer, const PaperMarginTable* table);
INT pm_FreeTable(PaperMarginTable* table);
INT pm_GetEntry(const PaperMarginTable* table, WORD paperId, PmMargins* stored);
// Replaces the first entry of the paper or appends one.
INT pm_SetEntry(PaperMarginTable* table, WORD paperId, const PmMargins* stored);
void pm_GetDefault(PmMargins* out);
INT pm_GetTableMargin(HANDLE printer, WORD paperId, PmMargins* caller, const PaperMarginTable* table, INT kind);
INT pm_SetTableMargin(HANDLE printer, WORD paperId, const PmMargins* caller, PaperMarginTable* table, INT kind);
INT pm_GetDefaultMargin(PmMargins* caller, INT kind);

// base + "Paper Margin" as a new string (GlobalFree).
INT pm_BuildKeyName(LPCWSTR base, LPWSTR* out);
// Opens the per-user key; a new key is seeded with the machine-wide tree
// under machineBase. A seed that cannot be copied whole removes the new key
// again and gives PM_FAILED. *path (optional) gets a copy of the key path.
INT pm_OpenUserKey(HANDLE printer, LPCWSTR machineBase, HKEY* key, LPWSTR* path);
INT pm_ReadUserValue(HANDLE printer, LPCWSTR machineBase, WORD paperId, PmMargins* stored);
INT pm_WriteUserValue(HANDLE printer, LPCWSTR machineBase, WORD paperId, const PmMargins* stored);
INT pm_GetUserMargin(HANDLE printer, WORD paperId, PmMargins* caller, LPCWSTR machineBase, INT kind);
INT pm_SetUserMargin(HANDLE printer, WORD paperId, const PmMargins* caller, LPCWSTR machineBase, INT kind);
// perUser: the per-user key emptied; else the printer's table deleted.
INT pm_Reset(HANDLE printer, BOOL perUser, LPCWSTR machineBase);
// Per-user value (when perUser), else the table entry, else the default.
INT pm_GetMargin(HANDLE printer, WORD paperId, PmMargins* caller, LPCWSTR machineBase,
                 const PaperMarginTable* table, BOOL perUser, INT kind);

// ---- Favourite margins ("Favorite\UserSel%02d\PaperMargin") ----------------------------
BOOL fav_OpenMarginKey(HANDLE printer, WORD slot, HKEY* key);
BOOL fav_SaveMargin(HANDLE printer, WORD slot, INT kind, LPCWSTR valueName, const PmMargins* caller);
BOOL fav_SaveMarginCount(HANDLE printer, WORD slot, DWORD count);
// "Num", or 0 when it cannot be read.
DWORD fav_LoadMarginCount(HANDLE printer, WORD slot);
BOOL fav_DeleteMargins(HANDLE printer, WORD slot);
// Value i of the open key (name of at most 256 characters): 1 when a
// 16-byte value was read and converted.
BOOL pm_EnumKeyMargin(HKEY key, DWORD i, INT kind, LPWSTR name, PmMargins* caller);
BOOL pm_QueryKeyMargin(HKEY key, LPCWSTR name, INT kind, PmMargins* caller);
// The favourite keeps every paper's effective margins that differ from the
// default, and "Num". All or nothing.
BOOL fav_SaveMargins(HANDLE printer, DddDatabase* db, BOOL perUser, WORD slot, INT kind);
