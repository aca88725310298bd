// The device-data handle: the copies of one printer's complete driver settings
// that an outside tool reads and changes through the DdmDLL_* exports, the
// access library bound to it, and the record lists. The handle's image is
// handed to callers whole and the access library reads its record pointers,
// so its layout is fixed: 936 bytes, little-endian, every pointer in an
// 8-byte slot (a 32-bit build uses the low four bytes, so one layout serves
// both builds).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"

// Results of every DdmDLL_* export; DMA_* results are passed on unchanged.
enum : INT {
  DDM_OK = 1,
  DDM_ERR_BUFFER = -5,        // buffer too small or a size query answered (size returned)
  DDM_ERR_SIZE = -8,          // wrong size
  DDM_ERR_VERSION = -9,       // data of another driver or format version
  DDM_ERR_FAILED = -10,       // anything else, null arguments included
  DDM_ERR_EMPTY = -11,        // an empty block
  DDM_ERR_NO_ENTRY = -12,     // the access library lacks the entry point
  DDM_ERR_KIND = -19,         // unknown list kind
  DDM_ERR_OTHER_DRIVER = -24, // a settings image of another driver
};

#define DDM_INTERFACE_VERSION 0x01000409u
#define DDM_HANDLE_SIZE 936u
#define DDM_ID_INTERFACE_VERSION 0xA003

// Driver kinds by driver version.
enum : DWORD { DDM_KIND_ANSI = 0, DDM_KIND_WIDE = 2, DDM_KIND_USER = 3 };

// List kinds (DdmTargetKind).
enum : INT {
  DDM_LIST_PLAIN = 1,
  DDM_LIST_STAMPS = 2,
  DDM_LIST_FAX_SENDERS = 3,
  DDM_LIST_PAPER_MARGINS = 4,
  DDM_LIST_FAX_DESTINATIONS = 5,
  DDM_LIST_FAX_HEADER = 6,
  DDM_BLOCK_TMB = 100,
  DDM_BLOCK_SP = 101,
};

// Record-list flag bits.
#define DDM_RECORD_LOADED 1
#define DDM_RECORD_DELETED 2

// A pointer kept in an 8-byte slot.
template <typename T>
struct DdmPtr {
  uint64_t raw;
  T* get() const { return reinterpret_cast<T*>(static_cast<uintptr_t>(raw)); }
  void set(T* p) { raw = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }
};
static_assert(sizeof(DdmPtr<void>) == 8);

// A block held by the handle: pointer, byte size, 4 zero bytes.
struct DdmBlock {
  DdmPtr<BYTE> data;
  DWORD size;
  DWORD zero;
};
static_assert(sizeof(DdmBlock) == 16);

struct DdmRecordList {
  DWORD count;             // records held, deleted ones included
  DWORD recordSize;        // bytes of one record (0 until known)
  DdmPtr<BYTE> flags;      // one flag byte per record
  DdmPtr<BYTE> records;    // count * recordSize bytes, back to back
};
static_assert(sizeof(DdmRecordList) == 24);

struct DdmAccessHandle;
struct DdmDocPropBlocks;

// The access library's entry points, in slot order. Calls receive the
// handle as their context.
using DMA_GetValueFn = INT (*)(DdmAccessHandle*, WORD, INT*);
using DMA_GetStringDataFn = INT (*)(DdmAccessHandle*, WORD, char*, DWORD*);
using DMA_GetLogFontDataFn = INT (*)(DdmAccessHandle*, WORD, void*, DWORD*);
using DMA_SetValueFn = INT (*)(DdmAccessHandle*, WORD, INT);
using DMA_SetStringDataFn = INT (*)(DdmAccessHandle*, WORD, const char*, DWORD);
using DMA_SetLogFontDataFn = INT (*)(DdmAccessHandle*, WORD, const void*, DWORD);
using DMA_GetUserSettingInfoFn = INT (*)(DdmAccessHandle*, WORD*, DWORD*);
using DMA_SetUserSettingInfoFn = INT (*)(DdmAccessHandle*, const WORD*);
using DMA_DocPropFn = INT (*)(DdmAccessHandle*, DdmDocPropBlocks*);
using DMA_QueryStructSizeFn = INT (*)(INT kind);
using DMA_GetNameFromInfoFn = INT (*)(const void* record, INT kind, DWORD* size, char* name);
using DMA_TargetFn = INT (*)(DdmAccessHandle*, INT kind, const void* key, INT extra);
using DMA_ApplyDataFn = INT (*)(DdmAccessHandle*, INT kind, INT step, const void* value);
using DMA_SetFaxAddressNumFn = INT (*)(DdmAccessHandle*, INT a, INT b);
using DMA_GetFaxAddressNumFn = INT (*)(const void* header, DWORD* count);
using DMA_EnumDMAIDFn = INT (*)(DdmAccessHandle*, INT kind, WORD* count, void* items, const void* key);

struct DmaAccessProcs {
  DdmPtr<void> GetValue, GetStringData, GetLogFontData, SetValue, SetStringData, SetLogFontData;
  DdmPtr<void> GetUserSettingInfo, SetUserSettingInfo;
  DdmPtr<void> ReplaceDocProp, ExtractDocProp, ExtractOneTime, QueryStructSize, GetNameFromInfo;
  DdmPtr<void> AccessibleData, ApplyData, DeleteData, SetFaxAddressNum, GetFaxAddressNum;
  DdmPtr<void> EnumDMAID_ByTargetInfo, GetStringData_StrLength, SetStringData_StrLength;
};
static_assert(sizeof(DmaAccessProcs) == 168);

// Entry point of a slot as its function type (null when not bound).
template <typename F>
F DdmProc(const DdmPtr<void>& slot) {
  return reinterpret_cast<F>(slot.get());
}

struct DdmAccessHandle {
  WORD devmodeVersion;          // 0: first word of the DEVMODE's private part
  WORD printerDataVersion;      // 2: second word of the printer settings block
  char printerName[260];        // 4: ANSI
  char driverName[264];         // 264: ANSI
  DdmPtr<BYTE> devmode;         // 528: DEVMODE (public + private) followed by the extension
  DdmPtr<BYTE> printerData;     // 536: DrvPrinterData
  DWORD interfaceVersion;       // 544: 0x01000409
  DWORD handleSize;             // 548: 936
  DdmPtr<BYTE> faxHeader;       // 552: fax list header (kind 6)
  DdmRecordList faxDestinations;  // 560: kind 5
  DdmRecordList paperMargins;     // 584: kind 4
  DdmRecordList stamps;           // 608: kind 2
  DdmRecordList faxSenders;       // 632: kind 3
  WORD openFlags;               // 656: 0 printer-wide, 1 the current user's
  WORD zero658;
  DWORD driverKind;             // 660: 0, 2 or 3
  DWORD devmodeSize;            // 664: public and private part, without the extension
  DWORD printerDataSize;        // 668
  DdmBlock ndev;                // 672: "N_Dev" block
  DdmBlock tmb;                 // 688: "TMBInfo" block
  DdmBlock fontTable;           // 704: font substitution table
  DdmPtr<char> tempFileName;    // 720: temporary settings file of ExtractDevmodeEx, ANSI
  DdmPtr<void> accessModule;    // 728: module handle of the access library
  DmaAccessProcs procs;         // 736
  DdmBlock userSettingInfo;     // 904: user-setting information read at opening
  DdmBlock sp;                  // 920: "SPInfo" block
};
static_assert(sizeof(DdmAccessHandle) == DDM_HANDLE_SIZE);
static_assert(offsetof(DdmAccessHandle, printerName) == 4);
static_assert(offsetof(DdmAccessHandle, driverName) == 264);
static_assert(offsetof(DdmAccessHandle, devmode) == 528);
static_assert(offsetof(DdmAccessHandle, printerData) == 536);
static_assert(offsetof(DdmAccessHandle, interfaceVersion) == 544);
static_assert(offsetof(DdmAccessHandle, faxHeader) == 552);
static_assert(offsetof(DdmAccessHandle, faxDestinations) == 560);
static_assert(offsetof(DdmAccessHandle, paperMargins) == 584);
static_assert(offsetof(DdmAccessHandle, stamps) == 608);
static_assert(offsetof(DdmAccessHandle, faxSenders) == 632);
static_assert(offsetof(DdmAccessHandle, openFlags) == 656);
static_assert(offsetof(DdmAccessHandle, driverKind) == 660);
static_assert(offsetof(DdmAccessHandle, ndev) == 672);
static_assert(offsetof(DdmAccessHandle, tmb) == 688);
static_assert(offsetof(DdmAccessHandle, fontTable) == 704);
static_assert(offsetof(DdmAccessHandle, tempFileName) == 720);
static_assert(offsetof(DdmAccessHandle, accessModule) == 728);
static_assert(offsetof(DdmAccessHandle, procs) == 736);
static_assert(offsetof(DdmAccessHandle, userSettingInfo) == 904);
static_assert(offsetof(DdmAccessHandle, sp) == 920);

// Blocks exchanged with the access library's document-property calls, in
// the order "N_Dev", "TMBInfo", fax list block, "SPInfo".
struct DdmDocPropBlock {
  DdmPtr<BYTE> data;
  DWORD size;
  DWORD zero;
};
struct DdmDocPropBlocks {
  DdmDocPropBlock block[4];
};
static_assert(sizeof(DdmDocPropBlocks) == 64);

// ---- Shared by the units of the library -------------------------------------

// The header form of the "N_Dev", "TMBInfo" and "SPInfo" blocks: wide tags
// for kinds 2 and 3, ANSI tags for kind 0. ndev: the "N_Dev" form (with its
// version word); else the "TMBInfo" form.
DWORD ddm_BlockHeaderSize(const DdmAccessHandle* h, bool ndev);
// The block's size field (0 for a block too short to hold its header).
DWORD ddm_BlockDataSize(const DdmAccessHandle* h, const DdmBlock& block, bool ndev);

// Heap blocks of the handle (zero-filled; free with ddm_Free, null is fine).
BYTE* ddm_Alloc(size_t size);
void ddm_Free(void* p);
// Replaces a held block (the old one is freed).
void ddm_ReplaceBlock(DdmBlock* block, BYTE* data, DWORD size);

// The live records of a list (flag bit 1 clear).
DWORD ddm_LiveCount(const DdmRecordList& list);
// Frees a list's arrays and empties it (the record size is kept).
void ddm_ClearList(DdmRecordList* list);
// Appends a copy of a record (flag as given); FALSE when it cannot be allocated.
BOOL ddm_AppendRecord(DdmRecordList* list, const BYTE* record, BYTE flag);
// The list of a kind (2-5), null for others.
inline DdmRecordList* ddm_List(DdmAccessHandle* h, INT kind) {
  switch (kind) {
    case DDM_LIST_STAMPS: return &h->stamps;
    case DDM_LIST_FAX_SENDERS: return &h->faxSenders;
    case DDM_LIST_PAPER_MARGINS: return &h->paperMargins;
    case DDM_LIST_FAX_DESTINATIONS: return &h->faxDestinations;
  }
  return nullptr;
}

// The fax list block of the held header and live destinations; null with 0
// when there is no header. ddm_Free it.
BYTE* ddm_BuildFaxBlock(const DdmAccessHandle* h, DWORD* size);
// Replaces the held header and destinations from a fax list block.
BOOL ddm_ReadFaxBlock(DdmAccessHandle* h, const BYTE* block, DWORD size);

// Loads the lists and the fax list at opening (record lists unit).
BOOL ddm_LoadLists(DdmAccessHandle* h, HANDLE printer, bool perUser);
// Writes the lists at saving (record lists unit).
BOOL ddm_SaveLists(DdmAccessHandle* h, HANDLE printer, bool perUser);
// Frees the lists and the fax header.
void ddm_FreeLists(DdmAccessHandle* h);

// Per-user printer key of the handle's printer: fixed base + PRNID [+ "\" sub].
// FALSE without a stored identifier.
BOOL ddm_UserKeyPath(HANDLE printer, const char16_t* subKey, char16_t* out, INT capacity);
// Opens it for reading (10 tries, 10 ms apart) or creates it for writing.
BOOL ddm_OpenUserKey(HANDLE printer, const char16_t* subKey, bool write, void** key);

// DEVMODE exchange (values unit), shared with the extended forms.
INT ddm_ExtractDevmode(DdmAccessHandle* h, DWORD* size, void* out, DWORD flags);
INT ddm_ReplaceDevmode(DdmAccessHandle* h, DWORD size, const void* devmode, DWORD flags);

// Releases everything the handle holds and the handle itself.
void ddm_Destroy(DdmAccessHandle* h);
