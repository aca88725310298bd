/*
 * Collects output bytes in a buffer inside DrvChannel and passes them to the target of the current
 * mode: the printer, the journal store or the copy file. chn_Write fills the buffer and chn_Flush
 * empties it through sendToTargets; chn_SetMode, chn_BeginPage and chn_EndPage flush before they
 * change the mode, so the bytes reach the target they were written for. A journal runs from
 * chn_BeginJournal through chn_BeginPage, writes and chn_EndPage for consecutive pages, which
 * chn_OpenStoredPage, chn_NextRecord and chn_ReadBlock then play back, until chn_EndJournal. The
 * fio_ and prn_ functions wrap the Win32 file and spooler calls underneath.
 */
#include "driver/graphics/gd_Channel.h"

#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "platform/winerror.h"
#include "platform/wininfo.h"
#include "platform/winwindow.h"
#include "platform/winload.h"
#include "platform/winfile.h"
#include "platform/winhandle.h"
#include "platform/winmem.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"
#include "platform/winstring.h"

// The buffer is emptied before the module is looked at, so a caller that ignores the result still
// holds a terminated string, except when the buffer itself is null or has no room.
INT chn_ModuleString(HMODULE module, UINT id, LPWSTR buffer, INT capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  buffer[0] = 0;
  if (module == nullptr) return 0;
  auto load = tavo_proc<RES_LoadStringFn>(module, RES_LOADSTRING_EXPORT);
  if (load == nullptr) return 0;
  const INT n = load(id, buffer, capacity);
  // Trust no resource file with the terminator.
  buffer[capacity - 1] = 0;
  if (n <= 0) {
    buffer[0] = 0;
    return 0;
  }
  // A loader may report more characters than fit. With capacity 16 and n = 20 the result is 15,
  // the most that can stand before the terminator.
  return n < capacity ? n : capacity - 1;
}

// ---- Files and printers -------------------------------------------------------

HANDLE fio_Open(LPCWSTR path, DWORD flags) {
  if (path == nullptr || *path == 0) return INVALID_HANDLE_VALUE;
  const DWORD access = (flags & FIO_READ_ONLY) ? GENERIC_READ : (GENERIC_READ | GENERIC_WRITE);
  // Without FIO_CREATE an existing file keeps its contents and a missing one is created; with it
  // an existing file is emptied. The share mode of 0 in the call below keeps others from opening
  // the file meanwhile.
  const DWORD disposition = (flags & FIO_CREATE) ? CREATE_ALWAYS : OPEN_ALWAYS;
  return CreateFileW(path, access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

INT fio_Close(HANDLE file) {
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return -1;
  return CloseHandle(file) ? 0 : -1;
}

// End of file is no error: the result is 0 and *count is 0. Callers must compare *count with
// length to notice a short read.
INT fio_Read(HANDLE file, void* buffer, DWORD length, DWORD* count) {
  if (count) *count = 0;
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return -1;
  if (length == 0) return 0;
  DWORD n = 0;
  if (!ReadFile(file, buffer, length, &n, nullptr)) return -1;
  if (count) *count = n;
  return 0;
}

// A short write still returns 0, with the smaller number in *count, so completeness is the
// caller's check. On failure *count stays 0.
INT fio_Write(HANDLE file, const void* buffer, DWORD length, DWORD* count) {
  if (count) *count = 0;
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return -1;
  if (length == 0) return 0;
  DWORD n = 0;
  if (!WriteFile(file, buffer, length, &n, nullptr)) return -1;
  if (count) *count = n;
  return 0;
}

LONG fio_Seek(HANDLE file, LONG offset) {
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return -1;
  const DWORD r = SetFilePointer(file, offset, nullptr, FILE_BEGIN);
  return r == INVALID_SET_FILE_POINTER ? -1 : static_cast<LONG>(r);
}

// The offset counts from the end of the file, so 0 moves there and the returned position is the
// file size. chn_OpenFile and chn_CloseFile measure the file this way.
LONG fio_SeekEnd(HANDLE file, LONG offset) {
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return -1;
  const DWORD r = SetFilePointer(file, offset, nullptr, FILE_END);
  return r == INVALID_SET_FILE_POINTER ? -1 : static_cast<LONG>(r);
}

INT fio_MakeTempName(WCHAR path[260]) {
  // No fixed fallback name: a shared name would let two jobs write one file.
  WCHAR dirs[4][260] = {};
  GetTempPathW(260, dirs[0]);
  lstrcpynW(dirs[1], u"C:\\Windows", 260);
  lstrcpynW(dirs[2], u"C:\\Windows\\System32", 260);
  GetCurrentDirectoryW(260, dirs[3]);
  for (auto& dir : dirs) {
    // An entry that stayed empty is skipped, since an empty directory string names none of the
    // four places.
    if (dir[0] == 0) continue;
    // With 0 as the number Windows picks a free name and creates the file at once, which reserves
    // the name. The first directory that accepts ends the search.
    if (GetTempFileNameW(dir, u"MQP", 0, path) != 0) return 0;
  }
  path[0] = 0;
  return -1;
}

// Asks the given handle for its printer's name and opens a second handle on that name, so the new
// job is independent of the one on the caller's handle. The caller owns the result and ends it
// with prn_CloseJob.
HANDLE prn_OpenJob(HANDLE printer, LPCWSTR documentName) {
  if (printer == nullptr) return nullptr;
  DWORD needed = 0;
  // The call with no buffer is expected to fail; it only fills in the size needed for the real
  // call below.
  GetPrinterW(printer, 1, nullptr, 0, &needed);
  if (needed == 0) return nullptr;
  BYTE* info = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, needed));
  if (info == nullptr) return nullptr;  // never the caller's own handle: its close would end GDI's job
  HANDLE job = nullptr;
  if (GetPrinterW(printer, 1, info, needed, &needed)) {
    const auto* p1 = reinterpret_cast<const PRINTER_INFO_1W*>(info);
    if (p1->pName != nullptr && OpenPrinterW(p1->pName, &job, nullptr)) {
      DOC_INFO_1W doc{};
      doc.pDocName = const_cast<LPWSTR>(documentName ? documentName : u"");
      doc.pDatatype = const_cast<LPWSTR>(u"RAW");
      // StartDocPrinter returns a job number, so 0 means failure. Each failing step undoes just
      // what was begun before it: here the handle alone, in the next branch the document and then
      // the handle.
      if (StartDocPrinterW(job, 1, reinterpret_cast<LPBYTE>(&doc)) == 0) {
        ClosePrinter(job);
        job = nullptr;
      } else if (!StartPagePrinter(job)) {
        EndDocPrinter(job);
        ClosePrinter(job);
        job = nullptr;
      }
    } else {
      job = nullptr;
    }
  }
  GlobalFree(info);
  return job;
}

INT prn_CloseJob(HANDLE printer) {
  if (printer == nullptr) return -1;
  // All three calls run before their results are combined. Chaining them with && would skip
  // ClosePrinter after an earlier failure and leave the handle open.
  const BOOL a = EndPagePrinter(printer);
  const BOOL b = EndDocPrinter(printer);
  const BOOL c = ClosePrinter(printer);
  return a && b && c ? 0 : -1;
}

// A length of 2,500,000 goes out as two full pieces and a last one of 500,000; exactly 1,000,000
// skips the loop and is sent by the final call alone. If a piece in the loop fails or comes up
// short, the result is -1 and *written stays 0, although earlier pieces may have gone out.
INT prn_Write(HANDLE printer, const BYTE* bytes, DWORD length, DWORD* written) {
  if (written) *written = 0;
  if (printer == nullptr) return -1;
  DWORD total = 0;
  while (length > PRN_WRITE_PIECE) {
    DWORD n = 0;
    if (!WritePrinter(printer, const_cast<BYTE*>(bytes), PRN_WRITE_PIECE, &n) || n < PRN_WRITE_PIECE) return -1;
    bytes += PRN_WRITE_PIECE;
    length -= PRN_WRITE_PIECE;
    total += n;
  }
  DWORD n = 0;
  const BOOL ok = WritePrinter(printer, const_cast<BYTE*>(bytes), length, &n);
  total += n;
  if (written) *written = total;
  return ok ? 0 : -1;
}

// ---- Channel -----------------------------------------------------------------------

namespace {

// The copy-file question: OK (TRUE) writes the rest again, Cancel gives up.
BOOL askCopyRetry(DrvChannel* c) {
  WCHAR caption[512], text[512], language[16];
  // A missing string leaves an empty buffer, so the box is still shown with valid text pointers.
  chn_ModuleString(c->resourceModule, 6, caption, 512);
  chn_ModuleString(c->resourceModule, c->messageId, text, 512);
  UINT type = MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND;
  // Hebrew and Arabic resources read right to left.
  if (chn_ModuleString(c->resourceModule, 17, language, 16) > 0 &&
      (lstrcmpW(language, u"1037") == 0 || lstrcmpW(language, u"1025") == 0))
    type |= MB_RTLREADING | MB_RIGHT;
  // MessageBoxW returns 0 when it cannot show the box, which counts as Cancel here and ends the
  // retry loop of writeCopyFile.
  return MessageBoxW(GetActiveWindow(), text, caption, type) == IDOK;
}

// A failed write reports nothing written, whatever reached the disk: the
// retry writes again from where that write began, so no byte is doubled.
INT writeCopyFile(DrvChannel* c, const BYTE* bytes, DWORD length) {
  const DWORD here = SetFilePointer(c->file, 0, nullptr, FILE_CURRENT);
  if (here == INVALID_SET_FILE_POINTER) return -1;
  LONG at = static_cast<LONG>(here);
  while (length > 0) {
    DWORD n = 0;
    // The result is ignored because n alone decides. If 600 of 1000 bytes were taken, the pointer
    // and at move on by 600 and the remaining 400 are tried again after the question.
    fio_Write(c->file, bytes, length, &n);
    if (n >= length) return 0;
    bytes += n;
    length -= n;
    at += static_cast<LONG>(n);
    // The seek must land exactly on at, otherwise the retry would leave a gap or overwrite bytes
    // already stored.
    if (!askCopyRetry(c) || fio_Seek(c->file, at) != at) return -1;
  }
  return 0;
}

// The bytes of the channel's buffer or a large block go to the targets of
// the mode. The printer receives only what the rendering library writes
// and, in spooler mode, raw bytes of the job; the journal opcodes of a copy
// go to the copy file alone (they are not page language).
INT sendToTargets(DrvChannel* c, const BYTE* bytes, DWORD length) {
  INT r = 0;
  switch (c->mode) {
    case CHN_JOURNAL:
      r = chn_StoreWrite(c, length, bytes) < 0 ? -1 : 0;
      break;
    case CHN_SPOOLER: {
      DWORD written = 0;
      // WritePrinter can succeed with fewer bytes than asked, so a short count is treated as a
      // failure too.
      if (prn_Write(c->printer, bytes, length, &written) < 0 || written < length) r = -1;
      break;
    }
    case CHN_FILE:
    case CHN_SPOOLER_AND_FILE:
      r = writeCopyFile(c, bytes, length);
      break;
    default:
      r = -1;
  }
  return r;
}

}  // namespace

// The block is zeroed, so chn_Reset can free the record arrays before they were ever created. The
// file handle needs its own assignment because its empty value is INVALID_HANDLE_VALUE, not zero.
DrvChannel* chn_Create(HMODULE resourceModule) {
  auto* c = static_cast<DrvChannel*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(DrvChannel)));
  if (c == nullptr) return nullptr;
  c->mode = CHN_CLOSED;
  c->printer = nullptr;
  c->file = INVALID_HANDLE_VALUE;
  c->messageId = 0;
  c->resourceModule = resourceModule;
  lstrcpynW(c->store.registryBase, JST_DEFAULT_REGISTRY_BASE, JST_REGISTRY_BASE_CHARS);
  if (chn_Reset(c) != 0) {
    GlobalFree(c);
    return nullptr;
  }
  return c;
}

// Neither flushes the buffer nor closes the printer handle, so a closing call has to come first if
// pending bytes or an own job matter. The store's file is deleted before chn_Clear initialises the
// store again.
INT chn_Destroy(DrvChannel* c) {
  if (c == nullptr) return -1;
  // A window left open (a job cut short) takes its file with it.
  if (jst_IsOpen(&c->store) == 1) jst_Delete(&c->store);
  if (c->file != INVALID_HANDLE_VALUE) fio_Close(c->file);
  const INT r = chn_Clear(c);
  GlobalFree(c);
  return r;
}

// Drops the page arrays and initialises the store, but leaves mode, printer, copy file and buffer
// as they are.
INT chn_Reset(DrvChannel* c) {
  if (c == nullptr) return -1;
  c->firstPage = 0;
  c->pageCount = 0;
  ra_Free(&c->pageRecords);
  ra_Free(&c->pageIndex);
  return jst_Init(&c->store, FALSE, c->resourceModule);
}

INT chn_Clear(DrvChannel* c) { return chn_Reset(c); }

// The printer handle is borrowed: chn_Close only forgets it. Bytes still in the buffer are
// discarded by the reset of fill, not sent.
INT chn_OpenSpooler(DrvChannel* c, HANDLE printer) {
  if (c == nullptr) return -1;
  jst_Init(&c->store, TRUE, c->resourceModule);
  c->fill = 0;
  if (printer == nullptr) {
    c->mode = CHN_CLOSED;
    return -1;
  }
  c->printer = printer;
  c->mode = CHN_SPOOLER;
  return 0;
}

// Here the channel owns the handle it stores, so this opening pairs with chn_CloseOwnJob;
// chn_Close would drop the handle without ending the job.
INT chn_OpenOwnJob(DrvChannel* c, HANDLE printer, LPCWSTR documentName) {
  if (c == nullptr) return -1;
  c->fill = 0;
  HANDLE job = prn_OpenJob(printer, documentName);
  if (job == nullptr) {
    c->mode = CHN_CLOSED;
    return -1;
  }
  c->printer = job;
  c->mode = CHN_SPOOLER;
  return 0;
}

INT chn_HasPrinter(const DrvChannel* c) { return c != nullptr && c->printer != nullptr ? 1 : 0; }

INT chn_Close(DrvChannel* c) {
  if (c == nullptr) return -1;
  // A failed flush is reported, but the channel is closed all the same.
  const INT r = c->mode == CHN_CLOSED ? 0 : chn_Flush(c);
  c->printer = nullptr;  // GDI's handle: it stays open
  c->mode = CHN_CLOSED;
  return r;
}

INT chn_CloseOwnJob(DrvChannel* c) {
  if (c == nullptr) return -1;
  // The last bytes have to go out before prn_CloseJob ends the page and the document.
  chn_Flush(c);
  if (prn_CloseJob(c->printer) != 0) return -1;
  c->printer = nullptr;
  c->mode = CHN_CLOSED;
  return 0;
}

INT chn_SetMode(DrvChannel* c, SHORT mode) {
  if (c == nullptr || c->mode < CHN_CLOSED || c->mode > CHN_SPOOLER_AND_FILE) return -1;
  // The flush runs under the old mode, so buffered bytes do not end up at the new target.
  const INT r = c->mode == CHN_CLOSED ? 0 : chn_Flush(c);
  c->mode = mode;
  return r;
}

// Returns length on success, not 0. Data that fits, even filling the buffer to the last byte, is
// only copied, so a target's failure may show up in a later call.
INT chn_Write(DrvChannel* c, DWORD length, const void* bytes) {
  if (c == nullptr || c->mode == CHN_CLOSED) return -1;
  if (length == 0) return 0;
  if (bytes == nullptr) return -1;
  if (c->fill + length <= CHN_BUFFER_SIZE) {
    std::memcpy(c->buffer + c->fill, bytes, length);
    c->fill += length;
    return static_cast<INT>(length);
  }
  // The older buffered bytes go first to keep the order, then the block is sent directly and may
  // be larger than the buffer. The block is sent even if the flush failed, but the result is then
  // -1.
  const INT f = chn_Flush(c);
  const INT w = sendToTargets(c, static_cast<const BYTE*>(bytes), length);
  return f == 0 && w == 0 ? static_cast<INT>(length) : -1;
}

INT chn_Flush(DrvChannel* c) {
  if (c == nullptr || c->mode == CHN_CLOSED) return -1;
  if (c->fill == 0) return 0;
  const INT r = sendToTargets(c, c->buffer, c->fill);
  // The buffer is emptied after a failure as well, so those bytes are lost to later flushes rather
  // than sent twice.
  c->fill = 0;
  return r;
}

INT chn_OpenFile(DrvChannel* c, LPCWSTR path, DWORD* size, BOOL create) {
  if (c == nullptr) return -1;
  HANDLE f = fio_Open(path, create ? DWORD{FIO_CREATE} : DWORD{0});
  if (f == INVALID_HANDLE_VALUE) return -1;
  // Gives the size and also leaves the file position at the end, so writes to an existing file are
  // appended.
  const LONG end = fio_SeekEnd(f, 0);
  if (end < 0) {
    fio_Close(f);
    return -1;
  }
  c->file = f;
  if (size) *size = static_cast<DWORD>(end);
  c->mode = CHN_FILE;
  return 0;
}

// Flushes first so that the reported size includes the buffered bytes. The mode returns to
// CHN_SPOOLER, and the handle is given up even when the flush or the seek failed; *size is then 0
// if the end could not be found.
INT chn_CloseFile(DrvChannel* c, DWORD* size) {
  if (c == nullptr) return -1;
  const INT r = chn_Flush(c);
  const LONG end = c->file != INVALID_HANDLE_VALUE ? fio_SeekEnd(c->file, 0) : -1;
  if (size) *size = end < 0 ? 0 : static_cast<DWORD>(end);
  c->mode = CHN_SPOOLER;
  fio_Close(c->file);
  c->file = INVALID_HANDLE_VALUE;
  return r == 0 && end >= 0 ? 0 : -1;
}

INT chn_StartCopy(DrvChannel* c, LPCWSTR path) {
  if (c == nullptr || c->mode != CHN_SPOOLER) return -1;
  const INT r = chn_OpenFile(c, path, nullptr, TRUE);
  c->mode = CHN_SPOOLER_AND_FILE;
  return r;
}

INT chn_EndCopy(DrvChannel* c) {
  if (c == nullptr) return -1;
  // This flush must run while the mode still names the copy file. Once the mode is CHN_SPOOLER,
  // the flush inside chn_CloseFile finds an empty buffer and sends nothing to the printer.
  const INT f = chn_Flush(c);
  c->mode = CHN_SPOOLER;
  const INT r = chn_CloseFile(c, nullptr);
  return f == 0 && r == 0 ? 0 : -1;
}

// capacity is only the starting number of slots, since chn_BeginPage grows both arrays on demand.
// The steps stop at the first failure, with jst_Create last, and both arrays are freed again.
INT chn_BeginJournal(DrvChannel* c, WORD firstPage, WORD recordSize, WORD capacity) {
  if (c == nullptr) return -1;
  c->firstPage = firstPage;
  c->pageCount = 0;
  ra_Free(&c->pageRecords);
  ra_Free(&c->pageIndex);
  if (ra_Create(&c->pageRecords, recordSize, capacity) != 0 ||
      ra_Create(&c->pageIndex, sizeof(JnlIndexEntry), capacity) != 0 || jcur_Init(&c->cursor, &c->store) != 0 ||
      jst_Create(&c->store) != 0) {
    ra_Free(&c->pageRecords);
    ra_Free(&c->pageIndex);
    return -1;
  }
  return 0;
}

INT chn_EndJournal(DrvChannel* c) {
  if (c == nullptr) return -1;
  c->firstPage = 0;
  c->pageCount = 0;
  ra_Free(&c->pageRecords);
  ra_Free(&c->pageIndex);
  return jst_Delete(&c->store);
}

INT chn_IsJournalOpen(const DrvChannel* c) { return c != nullptr && jst_IsOpen(&c->store) == 1 ? 1 : 0; }

// Pages must come in sequence without gaps: with firstPage 5 and two pages finished, only page 7
// is accepted, and it takes slot 2.
INT chn_BeginPage(DrvChannel* c, WORD page) {
  if (c == nullptr || page != c->firstPage + c->pageCount || jst_IsOpen(&c->store) != 1) return -1;
  if (chn_Flush(c) != 0) return -1;
  const WORD slot = static_cast<WORD>(page - c->firstPage);
  while (slot >= ra_Slots(&c->pageRecords))
    if (ra_Grow(&c->pageRecords) != 0) return -1;
  while (slot >= ra_Slots(&c->pageIndex))
    if (ra_Grow(&c->pageIndex) != 0) return -1;
  // A slot may be read through chn_GetPageRecord before anything was put there, so it starts as
  // zeros.
  ra_Clear(&c->pageRecords, slot, 0);
  const LONG size = jst_Size(&c->store);
  if (size < 0) return -1;
  // The entry first describes an empty page at the present end of the store; chn_EndPage fills in
  // the real end and first record.
  const JnlIndexEntry e{static_cast<DWORD>(size), static_cast<DWORD>(size), 0xFFFFFFFFu};
  ra_Put(&c->pageIndex, slot, &e);
  if (jcur_BeginWrite(&c->cursor, &c->store) != 0) return -1;
  // Set last, so that a failure above leaves the channel writing to its former target.
  c->mode = CHN_JOURNAL;
  return 0;
}

INT chn_EndPage(DrvChannel* c) {
  if (c == nullptr || c->mode != CHN_JOURNAL) return -1;
  // Buffered page bytes must be in the store before its size is taken as the page's end below.
  const INT f = chn_Flush(c);
  const LONG first = jcur_EndWrite(&c->cursor, &c->store);
  // pageCount is not yet raised, so it is still the slot chn_BeginPage used for this page.
  const WORD slot = static_cast<WORD>(c->pageCount);
  JnlIndexEntry e{};
  ra_Get(&c->pageIndex, slot, &e);
  e.end = static_cast<DWORD>(jst_Size(&c->store));
  e.firstRecord = static_cast<DWORD>(first);
  ra_Put(&c->pageIndex, slot, &e);
  c->mode = CHN_SPOOLER;
  // The page counts as stored even if the flush failed; the next chn_BeginPage expects the
  // following number either way.
  ++c->pageCount;
  return f == 0 ? 0 : -1;
}

INT chn_AddRecord(DrvChannel* c, SHORT kind, WORD length, const void* data) {
  if (c == nullptr || jst_IsOpen(&c->store) != 1) return -1;
  // Pending bytes are flushed first so that the record comes after the data written before it.
  if (jst_SeekEnd(&c->store) < 0 || chn_Flush(c) != 0) return -1;
  return jcur_AddRecord(&c->cursor, &c->store, kind, length, data);
}

// ra_Put takes no size, so a record of another size has to be refused here.
INT chn_PutPageRecord(DrvChannel* c, WORD page, WORD size, const void* record) {
  if (c == nullptr || page < c->firstPage || page - c->firstPage >= ra_Slots(&c->pageRecords) ||
      size != ra_ElementSize(&c->pageRecords))
    return -1;
  return ra_Put(&c->pageRecords, static_cast<WORD>(page - c->firstPage), record);
}

INT chn_GetPageRecord(DrvChannel* c, WORD page, WORD size, void* record) {
  if (c == nullptr || page < c->firstPage || page - c->firstPage >= ra_Slots(&c->pageRecords) ||
      size != ra_ElementSize(&c->pageRecords))
    return -1;
  return ra_Get(&c->pageRecords, static_cast<WORD>(page - c->firstPage), record);
}

INT chn_StoreWrite(DrvChannel* c, DWORD length, const void* bytes) {
  // Reading moves the store's position, so each write seeks to the end first and appends.
  if (c == nullptr || jst_SeekEnd(&c->store) < 0) return -1;
  return jst_Write(&c->store, bytes, length) < 0 ? -1 : 0;
}

// Only finished pages can be opened, as chn_EndPage is what raises pageCount. With firstPage 5 and
// pageCount 2 these are pages 5 and 6.
INT chn_OpenStoredPage(DrvChannel* c, WORD page) {
  if (c == nullptr || page < c->firstPage || page >= c->firstPage + c->pageCount) return -1;
  JnlIndexEntry e{};
  if (ra_Get(&c->pageIndex, static_cast<WORD>(page - c->firstPage), &e) != 0) return -1;
  return jcur_BeginRead(&c->cursor, &c->store, &e);
}

INT chn_ReadBlock(DrvChannel* c, DWORD length, void* buffer) {
  if (c == nullptr) return -1;
  if (length == 0) return 0;
  const INT n = jcur_ReadBlock(&c->cursor, &c->store, length, buffer);
  // A page replayed while the job is copied to a file (a registered form):
  // its commands, which go to the library directly, belong in the copy too.
  if (n > 0 && c->mode == CHN_SPOOLER_AND_FILE && chn_Write(c, static_cast<DWORD>(n), buffer) != n) return -1;
  return n;
}

INT chn_NextRecord(DrvChannel* c, JnlRecordHeader* header) {
  if (c == nullptr) return -1;
  const INT r = jcur_NextRecord(&c->cursor, &c->store, header);
  // The result 3 ends reading on the cursor, and it is still passed on to the caller.
  if (r == 3) jcur_EndRead(&c->cursor);
  return r;
}

INT chn_ReadRecordData(DrvChannel* c, DWORD length, void* buffer) {
  if (c == nullptr) return -1;
  return jcur_ReadData(&c->cursor, &c->store, length, buffer);
}
