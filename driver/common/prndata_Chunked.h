// Chunked printer-data store: a blob of n bytes kept as a REG_DWORD size
// value plus REG_BINARY chunks of 768 bytes named base + "1", "2", ... (at
// most 99 chunks, 76,032 bytes), the table of the driver's named values, and
// the font substitution table kept in one of them. The device-data library
// reads and writes the same layout.
//
// A write that fails part-way puts the value back as it was (or removes it
// when there was none), so a failed write never leaves a size that
// describes chunks of another blob. Concurrent readers during a write can
// still see a mix; the package writes from one thread at a time.
// Buffers handed out are GlobalAlloc blocks (GlobalFree).
#pragma once

#include "driver/common/ddd_Access.h"
#include "platform/wingdi_font.h"
#include "platform/wintypes.h"

#define PD_CHUNK_SIZE 768
#define PD_MAX_CHUNKS 99
#define PD_MAX_BLOB (PD_CHUNK_SIZE * PD_MAX_CHUNKS)

enum : INT {
  PD_FONT_SUB_TABLE = 0,     // "FontSubTableSize" / "FontSubTable"
  PD_SYS_TT_FONT_LIST = 1,   // "SysTTFontListSize" / "SysTTFontList" (reserved)
  PD_PRINTER_DATA = 2,       // "PrinterDataSize" / "PrinterData"
  PD_USER_SETTING_INFO = 3,  // "UserSettingInfoSize" / "UserSettingInfo"
  PD_PAPER_MARGINS = 4,      // "PaperMarginArraySize" / "PaperMarginArray"
  PD_VALUE_COUNT = 5,
};

// Chunks a blob of n bytes takes (n = 0: 0).
DWORD pd_ChunkCount(DWORD n);
// 1 or 0. Refuses (nothing written) above 99 chunks.
BOOL pd_WriteChunked(HANDLE printer, const void* data, DWORD n, LPCWSTR baseName, LPCWSTR sizeName);
// 1 with a new buffer of *n bytes (null for 0 bytes), or 0 and no buffer.
BOOL pd_ReadChunked(HANDLE printer, BYTE** data, DWORD* n, LPCWSTR baseName, LPCWSTR sizeName);
// Names of value index (0-4); FALSE for others.
BOOL pd_ValueNames(INT index, LPCWSTR* sizeName, LPCWSTR* baseName);
BOOL pd_WriteValue(HANDLE printer, const void* data, DWORD n, INT index);
// inPlace 0: a new buffer in *buffer; else the bytes go into *buffer, which
// holds capacity bytes (a larger stored value is refused).
BOOL pd_ReadValue(HANDLE printer, DWORD* n, INT index, BYTE** buffer, BOOL inPlace, DWORD capacity);
BOOL pd_DeleteValue(HANDLE printer, INT index);

// Font substitution table: pairs of wide strings (TrueType face, device
// font) ended by an empty string.
LPWSTR fsub_BuildDefaultTable(DddDatabase* db);
LPWSTR fsub_LoadTable(HANDLE printer);
LPWSTR fsub_ReadStoredTable(HANDLE printer);
BOOL fsub_SaveTable(HANDLE printer, LPCWSTR table);
BOOL fsub_EnsureStored(HANDLE printer, DddDatabase* db);
// Bytes of a table up to and including its closing empty string.
DWORD fsub_TableBytes(LPCWSTR table);

// The system's TrueType faces for the font-substitution editor: a list of
// full names without repeats, with the table and device-font names the
// editor shows beside them. Every block is a GlobalAlloc block.
struct FsubFontNode {
  FsubFontNode* next;
  LPWSTR name;  // own copy
};
struct FsubFontList {
  FsubFontNode* head;
  DWORD count;
  DWORD nameBytes;       // (characters + 1) * 2 of every name
  BOOL ok;               // cleared when memory ran out
  LPWSTR table;          // the substitution table being edited, or null
  LPWSTR* deviceFonts;   // device-font names, or null
  DWORD deviceFontCount;
};
struct FsubSession {
  HDC dc;               // the editor's device context
  FsubFontList* fonts;  // null until the list is made
};
// EnumFontFamiliesW callbacks; data is the FsubSession. A TrueType family
// has its faces enumerated; other families and faces are passed over.
int CALLBACK fsub_EnumFamilyProc(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type, LPARAM data);
int CALLBACK fsub_EnumFaceProc(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type, LPARAM data);
// Frees the nodes, the table, the device-font names and the list; clears session->fonts.
void fsub_FreeFontLists(FsubSession* session);
