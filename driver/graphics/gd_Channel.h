// The output channel (where the bytes and drawing calls of the moment go:
// the rendering library and spooler, the page journal, the copy file), the
// journal store under it (a temporary file with its registry record, the
// page cursor, growable record arrays) and the file and printer functions
// both use. Every call returns 0 (or a count) for success and -1 for failure.
#pragma once

#include "driver/graphics/gd_Types.h"

// ---- Files and printers -------------------------------------------------------
enum : DWORD { FIO_CREATE = 0x1, FIO_READ_ONLY = 0x2 };
HANDLE fio_Open(LPCWSTR path, DWORD flags);
INT fio_Close(HANDLE file);
INT fio_Read(HANDLE file, void* buffer, DWORD length, DWORD* count);
INT fio_Write(HANDLE file, const void* buffer, DWORD length, DWORD* count);
LONG fio_Seek(HANDLE file, LONG offset);
LONG fio_SeekEnd(HANDLE file, LONG offset);
// A fresh name "MQP....tmp" (the file is created) in the temporary-files,
// Windows, system or current directory; -1 when none of them takes it.
INT fio_MakeTempName(WCHAR path[260]);
// A spooler job of its own on the printer the handle names, with a page
// started; null when any spooler step fails (nothing is left open).
HANDLE prn_OpenJob(HANDLE printer, LPCWSTR documentName);
INT prn_CloseJob(HANDLE printer);
// WritePrinter in pieces of at most 1,000,000 bytes.
INT prn_Write(HANDLE printer, const BYTE* bytes, DWORD length, DWORD* written);
#define PRN_WRITE_PIECE 1000000u

// ---- Record arrays ------------------------------------------------------------------
INT ra_Init(DrvRecordArray* a);
INT ra_Free(DrvRecordArray* a);
INT ra_Create(DrvRecordArray* a, WORD elementSize, WORD slots);
INT ra_Grow(DrvRecordArray* a);
WORD ra_Slots(const DrvRecordArray* a);
WORD ra_ElementSize(const DrvRecordArray* a);
INT ra_Put(DrvRecordArray* a, WORD index, const void* element);
INT ra_Get(const DrvRecordArray* a, WORD index, void* element);
INT ra_Clear(DrvRecordArray* a, WORD index, BYTE fill);

// ---- Journal store -------------------------------------------------------------------------
#define JST_DEFAULT_REGISTRY_BASE u"Software\\Marrow Quillon\\MQ KVN Printer Driver\\"
INT jst_Init(JnlStore* s, BOOL purge, HMODULE resourceModule);
INT jst_Create(JnlStore* s);
INT jst_Delete(JnlStore* s);
INT jst_IsOpen(const JnlStore* s);
INT jst_Write(JnlStore* s, const void* bytes, DWORD length);
INT jst_Read(JnlStore* s, void* buffer, DWORD length);
LONG jst_Seek(JnlStore* s, DWORD offset);
LONG jst_SeekEnd(JnlStore* s);
LONG jst_Size(const JnlStore* s);
// The store's registry base (at most 127 characters; longer ones fail).
INT jst_SetRegistryBase(JnlStore* s, LPCWSTR text);
INT jst_AddRecord(const JnlStore* s, LPCWSTR path);
INT jst_RemoveRecord(const JnlStore* s, LPCWSTR path);
// Removes temporary files that crashed jobs left behind (their registry
// records under the store's base); 0, or -1 without the key or on errors.
INT jst_Purge(const JnlStore* s);
// A name the store itself gives: "MQP" + hex digits + ".TMP" in the
// temporary-files folder.
BOOL jst_IsOwnTempFile(LPCWSTR path);
// The full-disk question for a failed write (caption string 6, text string
// 5 of the store's resource module with the temporary file's drive letter
// for its "%c", built-in texts without them): 1 for OK (retry), 0 Cancel.
INT jst_AskRetry(JnlStore* s);
// String id of a resource module (its TavoResLoadStringW export) into
// buffer: its length, 0 and an empty buffer without module or string.
INT chn_ModuleString(HMODULE module, UINT id, LPWSTR buffer, INT capacity);

INT jcur_Init(JnlCursor* c, JnlStore* s);
INT jcur_BeginWrite(JnlCursor* c, JnlStore* s);
INT jcur_AddRecord(JnlCursor* c, JnlStore* s, SHORT kind, WORD length, const void* data);
LONG jcur_EndWrite(JnlCursor* c, JnlStore* s);
INT jcur_BeginRead(JnlCursor* c, JnlStore* s, const JnlIndexEntry* entry);
INT jcur_ReadBlock(JnlCursor* c, JnlStore* s, DWORD length, void* buffer);
INT jcur_NextRecord(JnlCursor* c, JnlStore* s, JnlRecordHeader* header);
INT jcur_ReadData(JnlCursor* c, JnlStore* s, DWORD length, void* buffer);
INT jcur_EndRead(JnlCursor* c);

// The journal's signed variable-length integers. Read: the value and the
// bytes taken, -1 when the bytes end inside it or it does not fit 32 bits.
INT jnl_ReadVint(const BYTE* bytes, DWORD length, LONG* value);
INT jnl_WriteVint(LONG value, BYTE out[6]);

// ---- Channel -----------------------------------------------------------------------------------
DrvChannel* chn_Create(HMODULE resourceModule);
INT chn_Destroy(DrvChannel* c);
INT chn_Reset(DrvChannel* c);
INT chn_Clear(DrvChannel* c);
INT chn_OpenSpooler(DrvChannel* c, HANDLE printer);
INT chn_OpenOwnJob(DrvChannel* c, HANDLE printer, LPCWSTR documentName);
INT chn_HasPrinter(const DrvChannel* c);
INT chn_Close(DrvChannel* c);
INT chn_CloseOwnJob(DrvChannel* c);
INT chn_SetMode(DrvChannel* c, SHORT mode);
INT chn_Write(DrvChannel* c, DWORD length, const void* bytes);
INT chn_Flush(DrvChannel* c);
INT chn_OpenFile(DrvChannel* c, LPCWSTR path, DWORD* size, BOOL create);
INT chn_CloseFile(DrvChannel* c, DWORD* size);
INT chn_StartCopy(DrvChannel* c, LPCWSTR path);
INT chn_EndCopy(DrvChannel* c);
INT chn_BeginJournal(DrvChannel* c, WORD firstPage, WORD recordSize, WORD capacity);
INT chn_EndJournal(DrvChannel* c);
INT chn_IsJournalOpen(const DrvChannel* c);
INT chn_BeginPage(DrvChannel* c, WORD page);
INT chn_EndPage(DrvChannel* c);
INT chn_AddRecord(DrvChannel* c, SHORT kind, WORD length, const void* data);
INT chn_PutPageRecord(DrvChannel* c, WORD page, WORD size, const void* record);
INT chn_GetPageRecord(DrvChannel* c, WORD page, WORD size, void* record);
INT chn_StoreWrite(DrvChannel* c, DWORD length, const void* bytes);
INT chn_OpenStoredPage(DrvChannel* c, WORD page);
INT chn_ReadBlock(DrvChannel* c, DWORD length, void* buffer);
INT chn_NextRecord(DrvChannel* c, JnlRecordHeader* header);
INT chn_ReadRecordData(DrvChannel* c, DWORD length, void* buffer);
