// Device-settings blocks: the 3,888-byte NonDev extension of a DrvDevmode,
// the user interface's opaque TMB block and the fax destination list,
// framed as records (NdevRecord, TmbInfoRecord, the fax list's own frame)
// and kept in a settings file, in printer data (slot 2, chunked) or in the
// per-user printer key (slot 3).
//
// Results are 1 / 0. Buffers handed out are GlobalAlloc blocks (GlobalFree);
// on failure nothing is handed out. A store writes "N_Dev" and "TMBInfo"
// together: when the second write fails the first is put back as it was.
// The settings file is written to a sibling file that replaces it, so a
// failed write leaves the old content.
#pragma once

#include "driver/common/drv_Devmode.h"
#include "platform/wintypes.h"

#define DSET_NDEV_VERSION 20789     // 0x5135
#define DSET_NDEV_HEADER 24
#define DSET_TMB_HEADER 20
#define DSET_FAX_HEADER 1442        // list header, count at offset 16
#define DSET_FAX_ENTRY 742
#define DSET_TAG_CHARS 8            // seven characters and a zero

struct NdevRecord {
  WCHAR tag[DSET_TAG_CHARS];  // 0: "NDEV001"
  DWORD version;              // 16: 20789 when written; older ones are upgraded from the defaults
  DWORD size;                 // 20: extension bytes that follow, at most 3,888
};
static_assert(sizeof(NdevRecord) == DSET_NDEV_HEADER);

struct TmbInfoRecord {
  WCHAR tag[DSET_TAG_CHARS];  // 0: "TMBINFO"
  DWORD size;                 // 16: opaque bytes that follow (may be 0)
};
static_assert(sizeof(TmbInfoRecord) == DSET_TMB_HEADER);

enum : INT { DSET_SLOT_PRINTERDATA = 2, DSET_SLOT_USER = 3 };

// path null: slot 2 or 3 with the printer. A fax list needs faxLength =
// 1,442 + 742 * its count; tmb with tmbLength 0 is refused.
BOOL dset_Save(HANDLE printer, LPCWSTR path, INT slot, const BYTE* fax, WORD faxLength, const BYTE* extension,
               const BYTE* tmb, DWORD tmbLength);
// extension (3,888 bytes) is required; fax, tmb may be null (not asked
// for); tmbLength is required when tmb is asked for. faxLength may be null.
BOOL dset_Load(HANDLE printer, LPCWSTR path, INT slot, BYTE** fax, WORD* faxLength, BYTE* extension, BYTE** tmb,
               DWORD* tmbLength);
// The model's default extension (defaults of every item, device name "DummyName").
BOOL dset_GetDefaultExtension(HANDLE printer, BYTE* extension);

// The file form. The file must exist (it is not created here).
BOOL dset_WriteFile(LPCWSTR path, const BYTE* fax, WORD faxLength, const BYTE* extension, const BYTE* tmb,
                    DWORD tmbLength);
BOOL dset_ReadFile(LPCWSTR path, BYTE** fax, WORD* faxLength, BYTE* extension, BYTE** tmb, DWORD* tmbLength);
// Stored-value forms of one slot (2 or 3).
BOOL dset_StoreNdev(HANDLE printer, INT slot, const BYTE* fax, WORD faxLength, const BYTE* extension);
BOOL dset_StoreTmb(HANDLE printer, INT slot, const BYTE* tmb, DWORD tmbLength);
BOOL dset_LoadNdev(HANDLE printer, INT slot, BYTE** fax, WORD* faxLength, BYTE* extension);
BOOL dset_LoadTmb(HANDLE printer, INT slot, BYTE** tmb, DWORD* tmbLength);

// Record parsers over (*at, *remaining); each advances both on success.
// printer null: only the current NdevRecord version is accepted.
BOOL dset_ParseNdev(const BYTE** at, DWORD* remaining, BYTE* extension, HANDLE printer);
BOOL dset_ParseTmb(const BYTE** at, DWORD* remaining, BYTE** tmb, DWORD* tmbLength);
// The fax list must take exactly the remaining bytes.
BOOL dset_ParseFaxList(const BYTE** at, DWORD* remaining, BYTE** fax, WORD* faxLength);
