// Policy file: an administrator's INI file beside the driver files that
// fixes (enforced) or presets (default) a few settings for all users of a
// model and tells the user interface to hide or dim their controls. Parsed
// once when the database opens; the database owns the result.
//
// File: "<module directory><base-file name with extension cfg>"; a model
// without a base-file name (no '.') uses the database file's own name with
// extension cfg in its own folder. Section: the model name with ' ', '/'
// and '-' made '_', else "default". Only read.
#pragma once

#include "driver/common/ddd_Access.h"
#include "driver/common/drv_Devmode.h"
#include "settings/access/dma_FieldTable.h"

enum : INT {
  POLICY_DEFAULT = 1,
  POLICY_ENFORCED = 2,
  POLICY_HIDE = 4,
  POLICY_DIMOUT = 8,
  POLICY_SHOW = 0x10,
};

enum : WORD { POLICY_APPLY_ALL = 0, POLICY_APPLY_ENFORCED = 1 };

struct DddPolicyEntry {
  SHORT id;    // DDMID
  INT value;   // policy value (before the value map)
  INT flags;   // POLICY_*
};

struct DddPolicySwitch {
  SHORT id;    // switch id: 0 USE_SPECIAL1, 1 MONOCOLOR_PRINT, 2 SECURE_PRINT, 999 LOG
  INT state;   // 1: its items apply
};

struct DddPolicy {
  WORD entryCount;
  WORD switchCount;
  DddPolicyEntry* entries;   // owned
  DddPolicySwitch* switches; // owned
};

// New path (ddd_FreeMemory), or null when the header cannot be read or the
// base-file name is no plain file name. dataFilePath (may be null) is the
// database file, used when the module directory is unknown or the model has
// no base-file name.
LPWSTR policy_GetFileName(DddDatabase* db, LPCWSTR dataFilePath);
// Parsed policy, or null when the file does not exist or parsing fails.
// The file is read once for its section (twice when the model has none and
// "default" is read); every key is then looked up in what that read gave,
// by the rules of GetPrivateProfileStringW. Re-reads the trace switch
// afterwards.
DddPolicy* policy_Load(LPCWSTR modelName, LPCWSTR path);
// Section reads of policy files by this process so far (tests, traces).
DWORD policy_GetSectionReads();
// The database's policy for its file (the open hook of ddd_Access).
DddPolicy* policy_LoadFor(DddDatabase* db, LPCWSTR dataFilePath);
void policy_Free(DddPolicy* policy);

// Section name of a model name (buffer of 33 characters).
void policy_SectionName(LPCWSTR modelName, LPWSTR section, INT capacity);
// Value text -> number: a value name (any case) or leading decimal digits;
// anything else 0.
INT policy_ParseValue(LPCWSTR text);
// Policy value -> setting value of the item; FALSE when not mapped.
BOOL policy_MapValue(DDMID id, INT value, INT* mapped);

// TRUE with the flags when the policy names the item (switch items first).
BOOL policy_GetItemFlags(DDMID id, const DddPolicy* policy, INT* flags);
// TRUE when the policy names the item with flag 1 or 2 and the value maps:
// the mapped value stored into *slot in the item's type (dm_PutValue); *type
// receives that type.
BOOL policy_GetDefault(DDMID id, const DddPolicy* policy, DmValueSlot* slot, WORD* type);
// Writes the policy's values into dm and pd (either may be null). Mode 0:
// entries with flag 1 or 2; mode 1: enforced only. FALSE without policy.
BOOL policy_Apply(const DddPolicy* policy, DrvDevmode* dm, DrvPrinterData* pd, WORD mode);
// Writes a 32-bit value in the item's type; texts and fonts refused.
BOOL policy_SetItem(DDMID id, INT value, DrvDevmode* dm, DrvPrinterData* pd);
