// Settings-item lookups over the database reader: the record that describes
// a setting (DDMID), its options in order, the option whose value equals a
// setting value, the default value with the locale rules, and typed access
// to the fields of records already read.
//
// Statuses as ddd_Reader.h. Values are passed as a pointer to the value in
// the item's type (16-bit items: a WORD, texts: a wide string); the
// pseudo-identifiers 0x8001-0x800B take their record id from the first 16
// bits. Versioned accessors test the format version of the model file the
// record was read from.
#pragma once

#include "driver/common/ddd_Reader.h"

#define DDD_ID_PAPER 0x8001
#define DDD_ID_TRAY 0x8002
#define DDD_ID_SOURCE 0x8003
#define DDD_ID_FLAG 0x800B

// The record type and id a DDMID maps to (type 1: the header).
WORD ddd_MapItemId(WORD ddmid, const void* value, WORD* type, WORD* id);
// 1 << (ddmid - 4097) for 4097-4128, else 0.
DWORD ddd_ItemBitMask(WORD ddmid);
// FALSE only for 4097-4128 whose bit is set in key 12.
BOOL ddd_IsItemUnmasked(DddImage* model, DddImage* base, WORD ddmid);

// DDMIDs 1 and 259: *record receives a new wide string (the model name, not a
// DddRecord; free with ddd_FreeMemory) and *type 1. Items with a value: the
// option whose value equals it (type 13/14). Otherwise the mapped record.
WORD ddd_FindItemRecord(INT mode, DddImage* model, DddImage* base, WORD ddmid, const void* value, WORD* type,
                        void** record);
WORD ddd_FindOptionByValue(INT mode, DddImage* model, DddImage* base, const DddRecord* item, const void* value,
                           WORD* type, DddRecord** record);
WORD ddd_GetItemOptionRecord(INT mode, DddImage* model, DddImage* base, WORD ddmid, WORD n, WORD* type,
                             DddRecord** record);
WORD ddd_ReadItemOption(INT mode, BOOL useDefault, DddImage* model, DddImage* base, const DddRecord* item, WORD n,
                        WORD* type, DddRecord** record);
WORD ddd_ReadOptionTarget(INT mode, DddImage* model, DddImage* base, const DddRecord* option, WORD* type,
                          DddRecord** record);
// Default option's typed value read straight from the file; *value is a
// caller-owned copy (ddd_FreeMemory).
WORD ddd_ReadDefaultOptionValue(DddImage* model, DddImage* base, WORD ddmid, void** value, WORD* type);
// The stored default, then the locale rules: DDMIDs 8 and 1824 become Letter
// (1) when key 26 bit 22 is set and the user's paper region is Letter;
// 4356 / 4358 take the country's region / flag byte under feature bits 32 / 33.
WORD ddd_ReadItemDefault(DddImage* model, DddImage* base, WORD ddmid, void** value, WORD* type);
// Copy of the name of the record ddd_FindItemRecord (head) selects.
WORD ddd_GetItemText(DddImage* model, DddImage* base, WORD ddmid, const void* value, LPWSTR* text);
// The type-18 record an item or option names, as a caller-owned kind-522 copy.
WORD ddd_ReadConstraintList(DddImage* model, DddImage* base, const DddRecord* record, DddRecord** block);

// Caller-owned copies (ddd_FreeMemory) of a record's name and value. Name:
// null for records without one. Value: items none (null, type 0); trays,
// sources and papers their id as a 16-bit value of type 3 (kValWord);
// options their typed value (texts as wide strings). DDD_FAIL for other
// record types, with both outputs null.
WORD ddd_CopyRecordValue(DddImage* model, DddImage* base, const DddRecord* record, LPWSTR* name, void** value,
                         WORD* type);
// Option information (kind 523, ddd_FreeRecord) of option n (1-based) of the
// DDMID, or with n = 0 of the DDMID's own record: name and value copies, value
// type and length, and for items and options their constraint block (null
// when they name none). Pseudo-identifiers of papers, trays and sources take
// record n of their type. DDD_NOT_FOUND for n beyond the option count.
WORD ddd_ReadOptionRecordInfo(DddImage* model, DddImage* base, WORD ddmid, WORD n, DddRecord** info);
// Option n of the DDMID through ddd_CopyRecordValue.
WORD ddd_GetOptionValueCopy(DddImage* model, DddImage* base, WORD ddmid, WORD n, LPWSTR* name, void** value,
                            WORD* type);
// A condition operand of type 128 (first u16: 1-based position of a type-20
// record in image's index) becomes the block's elements: operand type and
// length = element type and size, condition->first = element count.
// Booleans and 32-bit integers are widened into an owned array of 32-bit
// values (length 4); other types point into the image copy. Operands of
// other types are left alone (DDD_OK). DDD_FAIL for an operand shorter than
// 2 bytes or a block without elements; the condition is then unchanged.
WORD ddd_ResolveDataBlockValue(DddImage* image, DddCondition* condition);

// ---- Accessors of built records (no file access; wrong type: DDD_FAIL / null) ----
LPCWSTR ddd_GetRecordName(const DddRecord* record);
// Paper (10): last u16 from 1280; font (11): u16 after the font data from 256;
// job attribute (15): last u16 from 1280; device configuration (22): sixth
// field from 4096. DDD_FAIL when the model's format version is lower.
WORD ddd_GetVersionedField(const DddRecord* record, WORD* value);
WORD ddd_GetTrayMinSize(const DddRecord* tray, DddDimPair* size);
WORD ddd_GetTrayMaxSize(const DddRecord* tray, DddDimPair* size);
WORD ddd_GetTrayPaper(const DddRecord* tray, WORD n, WORD* paperCode);
WORD ddd_GetTrayPaperState(const DddRecord* tray, WORD n, WORD* state);
WORD ddd_GetPaperSize(const DddRecord* paper, DddDimPair* size);      // pair 1
// The record's values: the body of a paper-size record (10, a DddPaperBody
// whose name text comes first), the entry list (DddValueList) of a device
// font (11) or device-configuration record (22); null for other types.
const void* ddd_GetRecordValues(const DddRecord* record);
WORD ddd_GetPaperArea(const DddRecord* paper, DddDimPair* size);      // pair 2
WORD ddd_GetPaperExtra(const DddRecord* paper, DddDimPair* first, DddDimPair* second);  // pairs 3, 4
WORD ddd_GetPaperSlot5Dims(const DddRecord* paper, DddDimPair* size);
WORD ddd_GetPaperSlot6Dims(const DddRecord* paper, DddDimPair* size);
WORD ddd_GetFontData(const DddRecord* font, const BYTE** data, DWORD* size);
WORD ddd_GetFontAlias(const DddRecord* font, WORD n, LPCWSTR* name);  // n 1-based
WORD ddd_GetEntryCount(const DddRecord* record, WORD* count);         // 11, 22
WORD ddd_GetEntryValue(const DddRecord* record, WORD n, WORD* length, WORD* valueType, const void** value);
WORD ddd_GetJobAttrText(const DddRecord* jobAttr, LPCWSTR* keyword);
WORD ddd_GetJobAttrText2(const DddRecord* jobAttr, LPCWSTR* text);
WORD ddd_GetRecordFlagByte(const DddRecord* flag, BYTE* value);
WORD ddd_GetPresetCount(const DddRecord* preset, WORD* count);
WORD ddd_GetPresetEntry(const DddRecord* preset, WORD n, WORD* ddmid, WORD* length, WORD* valueType,
                        const void** value);
WORD ddd_GetRecordString(const DddRecord* devConfig, WORD n, LPCWSTR* text);
// Preview layer (type 9): its placement and the packed DIB of the bitmap
// record it names, read in full; the caller frees *dib (ddd_FreeMemory).
// On failure (wrong type, bitmap unreadable) x, y, dib and size are 0.
WORD ddd_GetPreviewLayer(DddImage* model, DddImage* base, const DddRecord* preview, WORD* x, WORD* y, BYTE** dib,
                         DWORD* dibSize);
// The bitmap record named by key 1 (the device picture), read in full: its
// two size values and the caller-owned packed DIB (ddd_FreeMemory); null on
// failure.
BYTE* ddd_GetBaseBitmap(DddImage* model, DddImage* base, WORD* width, WORD* height, DWORD* dibSize);
