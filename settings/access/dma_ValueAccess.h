// Reading and writing any setting of a DrvDevmode and a DrvPrinterData by
// DDMID: the two exports of the settings-access library. They apply the
// field table, handle the items that are not plain fields (bits, bytes
// inside a word, the packed resolution, the coupled font members) and keep
// the finishing items that derive from each other consistent. No state, no
// locks; the caller serialises access to its records.
#pragma once

#include "settings/access/dma_FieldTable.h"

// Status of dma_GetValue and dma_SetValue (16-bit).
enum : WORD {
  DMA_ST_OK = 0,
  DMA_ST_NO_RANGE = 1,   // the identifier lies in no range of the field table
  DMA_ST_TYPE = 2,       // the given type is neither the stored nor the reported type
  DMA_ST_TOO_LONG = 4,   // a text or font does not fit
  DMA_ST_SIZE = 8,       // the given size does not match the type
  DMA_ST_FAILED = 16,    // anything else: no entry, record missing, null argument, failed translation
};

// Reads item id. type, size, value and base must be non-null (else 16).
// On success: *type = the reported type, else the stored type; *base = the
// item's DmBase; *value = the number in its low bytes (zero-extended to the
// reported type's width), or for a text or font the item's byte offset from
// its base (dm, dm + 1568 or pd), with *size = the text's bytes including
// its NUL (at most capacity / 2 characters counted, so 2 more than the
// capacity when the field holds no NUL) or 92 for a font. Numbers: *size =
// the width of the reported (else stored) type.
TAVO_EXPORT WORD dma_GetValue(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, WORD* type, INT* size,
                              DmValueSlot* value, WORD* base);

// Writes item id. value points at the number (size bytes, its type's
// width), or for a text / font (type 6 / 9) at a pointer to the wide text /
// LOGFONTW. A bit item without a reported type reads only the first byte
// of the value and takes any size of at least 1 (else 8). A font needs size 92; a text's bytes including its NUL must fit
// both size and the capacity. The rest of a text field is cleared. After 267,
// 320 and 341 the derived user items 325, 326 and 344 are written too; when
// that translation fails the status is 16 and the item itself stays written.
// Any other failure writes nothing.
TAVO_EXPORT WORD dma_SetValue(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, WORD type, INT size,
                              const void* value);

// DllMain of the library: nothing to set up.
TAVO_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

using DmaGetValueFn = WORD (*)(DDMID, DrvDevmode*, DrvPrinterData*, WORD*, INT*, DmValueSlot*, WORD*);
using DmaSetValueFn = WORD (*)(DDMID, DrvDevmode*, DrvPrinterData*, WORD, INT, const void*);

// Finishing position code (item 267) -> user finishing position (item 325).
BOOL dma_MapKindCode(WORD code, WORD* position);

// Written staple (item 320) or punch (item 341) code, orientation (item 7)
// and binding-edge code (item 295) -> the user choice (item 326 or 344).
// FALSE when the code, orientation or edge has no translation.
BOOL dma_MapLinkedValue(DDMID item, WORD code, INT orientation, WORD edge, WORD* choice);
