/*
 * Moves bytes between the monitor and the printer through the port monitor's function table, which
 * may lack entries. Transfers run inside a document: LM_BeginTransaction opens one unless the
 * context's state says one is open, and the call that opened it closes it, so nested calls share
 * it. Sending puts data held from earlier calls ahead of new data and keeps what the port did not
 * take. Reading either splits text into replies, carrying an unfinished one over to the next call,
 * or collects the raw answer for the caller. LM_ReadPort takes the port mutex itself; the other
 * functions work on a context handed to them and take no lock.
 */
#include "monitor/io/LM_PortIo.h"

#include <cstring>

#include "monitor/device/LM_DeviceId.h"
#include "monitor/reply/LM_ReplyParser.h"
#include "monitor/status/LM_Publish.h"
#include "platform/winerror.h"
#include "platform/winspool.h"

namespace {

// Each read counts against it, failed or not, so one call takes in at most 64 * 1024 = 65536
// bytes.
constexpr DWORD kGenFailureReads = 64;  // a bound on reads in a row that "fail" with full buffers

WCHAR kDocName[] = u"VUVARA Doc";

// Goes with level 3 in the StartDocPort calls. It is static, so the pointer stays valid after the
// return.
DOC_INFO_3W* monitorDocInfo() {
  static DOC_INFO_3W info{kDocName, nullptr, nullptr, 0};
  return &info;
}

// A failed start on USB sets portMode to 0, which turns these checks off as well.
bool freeMemoryChecks(const LM_PortContext* c) { return (c->portMode & 0x2) != 0; }

// The current client has the status-manager library and a manager handle.
bool clientHasManager(const LM_PortContext* c) {
  (void)c;  // the status-manager clients come with their own unit
  return false;
}

// On these ports a read that fails with ERROR_GEN_FAILURE and a count of 0 is taken as a filled
// buffer.
bool xpUsb(const LM_PortContext* c) { return LM_IsXpOrLater() && LM_IsUsbBidi(c); }

void noteOneByte(LM_PortContext* c, DWORD moved) {
  if (moved == 1) c->stalledWriteTick = GetTickCount();
}

}  // namespace

BOOL LM_PortStartDoc(LM_PortContext* c, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo) {
  if (LM_IsSerial(c)) Sleep(100);
  if (!c->portMonitor.pfnStartDocPort) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  BOOL ok = c->portMonitor.pfnStartDocPort(c->portHandle, printerName, jobId, level, docInfo);
  if (LM_IsUsbBidi(c) && c->portMonitor.pfnSetPortTimeOuts) {
    // Keeps the error of StartDocPort for the caller, as setting the timeouts may overwrite it.
    DWORD e = GetLastError();
    // By the COMMTIMEOUTS rules, a read returns what is already there or waits up to 10 ms for a
    // first byte, and a write may take 10 seconds whatever its length.
    COMMTIMEOUTS t{0xFFFFFFFFu, 0xFFFFFFFFu, 10, 0, 10000};
    c->portMonitor.pfnSetPortTimeOuts(c->portHandle, &t, 0);
    SetLastError(e);
  }
  return ok;
}

BOOL LM_PortEndDoc(LM_PortContext* c) {
  BOOL ok = c->portMonitor.pfnEndDocPort ? c->portMonitor.pfnEndDocPort(c->portHandle) : FALSE;
  if (LM_IsSerial(c)) Sleep(100);
  return ok;
}

int LM_SetPortTimeouts(LM_PortContext* c) {
  if (!c->portMonitor.pfnSetPortTimeOuts) return 0;
  // Reads end after a gap of 10 ms between bytes or 100 ms in total; the zeros mean no write
  // timeout.
  COMMTIMEOUTS t{10, 0, 100, 0, 0};
  c->portMonitor.pfnSetPortTimeOuts(c->portHandle, &t, 0);
  return 1;
}

// TRUE with *opened false means that an outer call owns the document. Pass the flag on to
// LM_EndTransaction unchanged.
BOOL LM_BeginTransaction(LM_PortContext* c, bool* opened) {
  *opened = false;
  if (LM_ReadState(c) & LM_STATE_TRANSACTION) return TRUE;
  if (!LM_PortStartDoc(c, c->printerName, 0xFFFFFFFFu, 3, reinterpret_cast<LPBYTE>(monitorDocInfo())))
    return FALSE;
  LM_AddState(c, LM_STATE_TRANSACTION);
  *opened = true;
  return TRUE;
}

void LM_EndTransaction(LM_PortContext* c, bool opened) {
  // The state is cleared after a successful end only; otherwise the next LM_BeginTransaction still
  // takes the document as open.
  if (opened && LM_PortEndDoc(c)) LM_ClearState(c, LM_STATE_TRANSACTION);
}

// TRUE does not mean that data went out: when the printer is short of memory the result is TRUE
// with *written 0 and writeFailed set. Callers have to look at *written.
BOOL LM_PortWrite(LM_PortContext* c, const BYTE* data, DWORD length, DWORD* written) {
  *written = 0;
  c->lastWriteError = 0;
  c->writeFailed = 0;
  if (freeMemoryChecks(c)) {
    DWORD unit = static_cast<DWORD>(c->receiveBufferUnitKb) * 1024;
    // With 8 KB units, 40960 free bytes make 5 units and 40959 make 4. An unknown unit size of 0
    // counts as no free units and so leads to the reread below.
    DWORD freeUnits = unit ? c->receiveBufferBytes / unit : 0;
    DWORD threshold = clientHasManager(c) ? 2 : 5;
    if (freeUnits < threshold || c->receiveBufferBlocks < threshold) {
      c->printerReady = 0;
      Sleep(300);
      LM_ReadDeviceId(c);
      // After the wait and the reread the block count alone decides.
      if (c->receiveBufferBlocks < threshold) {
        c->writeFailed = 1;
        c->printerReady = 0;
        return TRUE;
      }
      c->printerReady = 1;
    }
  }
  if (!c->portMonitor.pfnWritePort) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  BOOL ok = c->portMonitor.pfnWritePort(c->portHandle, const_cast<LPBYTE>(data), length, written);
  // Taken at once, since the calls below may change the last error. It is put back before the
  // return, as 0 after a success.
  DWORD error = ok ? 0 : GetLastError();
  if (!ok && LM_IsUsbBidi(c)) {
    c->writeFailed = 1;
    c->lastWriteError = static_cast<LONG>(error);
    if (LM_IsXpOrLater() && (LM_ReadState(c) & LM_STATE_JOB_OPEN) && error == ERROR_CANCELLED &&
        !(LM_ReadState(c) & LM_STATE_UNREACHABLE))
      LM_UpdateQueue(c, FALSE);
  }
  if (freeMemoryChecks(c) && (LM_ReadState(c) & LM_STATE_JOB_OPEN)) {
    // A timeout counts as a sign of a working printer, even when no byte moved.
    if (*written || error == ERROR_TIMEOUT) c->printerReady = 1;
    if (!clientHasManager(c))
      c->receiveBufferBytes = c->receiveBufferBytes > *written ? c->receiveBufferBytes - *written : 0;
  }
  SetLastError(error);
  return ok;
}

BOOL LM_PortRead(LM_PortContext* c, BYTE* buffer, DWORD size, DWORD* read) {
  *read = 0;
  if (!c->portMonitor.pfnReadPort) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  BOOL ok = c->portMonitor.pfnReadPort(c->portHandle, buffer, size, read);
  // The port gives no count here, so the buffer is taken as full, rounded down to a multiple of
  // 64: a size of 1000 reports 960.
  if (!ok && *read == 0 && xpUsb(c) && GetLastError() == ERROR_GEN_FAILURE) {
    *read = size & ~DWORD{63};
    return TRUE;
  }
  return ok;
}

// Held data goes first, then the new data. TRUE can also mean that the rest of a partial write was
// queued, which happens whatever hold says. With hold set, data that could not be sent is queued
// although the result is FALSE; the two early returns before the transaction queue nothing.
BOOL LM_SendToPrinter(LM_PortContext* c, const BYTE* data, DWORD length, DWORD* sent, BOOL hold,
                      BOOL onlyWhenIdentified) {
  if (sent) *sent = 0;
  if (onlyWhenIdentified && !(LM_IsBidi(c) && (LM_ReadState(c) & LM_STATE_IDENTIFIED))) return FALSE;
  bool opened = false;
  if (!LM_BeginTransaction(c, &opened)) return FALSE;
  DWORD recorded = 0;
  BOOL result = TRUE;
  bool heldBlocks = false;

  if (c->heldData && c->heldLength > 0) {
    DWORD moved = 0;
    BOOL ok = FALSE;
    for (DWORD i = 0; i < LM_SEND_TRIES; ++i) {
      if (i) Sleep(LM_SEND_RETRY_MS);
      ok = LM_PortWrite(c, c->heldData, static_cast<DWORD>(c->heldLength), &moved);
      // Stop as soon as anything has moved: another try would start from the front and send those
      // bytes twice.
      if (moved) break;
    }
    DWORD error = GetLastError();
    noteOneByte(c, moved);
    if (moved >= static_cast<DWORD>(c->heldLength)) {
      LM_BufferDropFront(&c->heldData, &c->heldLength, c->heldLength);
    } else {
      heldBlocks = true;
      result = FALSE;
      // The count of a failed USB write is not relied on. The held data then stays whole and the
      // error is reported instead.
      if (moved && (ok || !LM_IsUsbBidi(c))) {
        LM_BufferDropFront(&c->heldData, &c->heldLength, static_cast<LONG>(moved));
      } else {
        recorded = error;
      }
    }
  }

  if (data && length) {
    if (heldBlocks) {
      // New data goes behind what is still held, never ahead of it.
      if (hold) LM_BufferAppend(&c->heldData, &c->heldLength, data, static_cast<LONG>(length));
    } else {
      DWORD moved = 0;
      BOOL ok = FALSE;
      for (DWORD i = 0; i < LM_SEND_TRIES; ++i) {
        if (i) Sleep(LM_SEND_RETRY_MS);
        ok = LM_PortWrite(c, data, length, &moved);
        if (moved) break;
      }
      DWORD error = GetLastError();
      // Keeps data + moved and length - moved in range below.
      if (moved > length) moved = length;
      noteOneByte(c, moved);
      if (sent) *sent = moved;
      if (moved == length) {
        result = TRUE;
      } else if (moved && (ok || !LM_IsUsbBidi(c))) {
        // Of 1000 bytes with 600 moved, the last 400 are held and the call counts as a success.
        LM_BufferAppend(&c->heldData, &c->heldLength, data + moved, static_cast<LONG>(length - moved));
        result = TRUE;
      } else {
        recorded = error;
        if (hold) LM_BufferAppend(&c->heldData, &c->heldLength, data, static_cast<LONG>(length));
        result = FALSE;
      }
      if (result && freeMemoryChecks(c))
        c->receiveBufferBytes = c->receiveBufferBytes > moved ? c->receiveBufferBytes - moved : 0;
    }
  }

  LM_EndTransaction(c, opened);
  // Ending the document may have changed the last error, so it is set last; 0 when nothing was
  // recorded.
  SetLastError(recorded);
  return result;
}

// May take less than length, so the caller goes on from *written. Apart from the two errors
// singled out below, a failed write also returns TRUE.
BOOL LM_WriteKeepTail(LM_PortContext* c, const BYTE* data, DWORD length, DWORD* written) {
  *written = 0;
  DWORD take = length;
  if (freeMemoryChecks(c) && take > LM_FREE_MEMORY_CHUNK) take = LM_FREE_MEMORY_CHUNK;
  DWORD moved = 0;
  BOOL ok = LM_PortWrite(c, data, take, &moved);
  DWORD error = ok ? 0 : GetLastError();
  if (error == ERROR_TIMEOUT) c->lastWriteError = ERROR_TIMEOUT;
  // These errors end the call before jobTail is touched, so it keeps the tail of the previous
  // write.
  if (!freeMemoryChecks(c) && !ok && (error == 10054 || error == ERROR_PRINT_CANCELLED)) {
    c->lastWriteError = static_cast<LONG>(error);
    SetLastError(error);
    return FALSE;
  }
  // Clearing first leaves zeros behind a tail of fewer than 80 bytes. For 200 bytes, those from
  // 120 to 199 are kept.
  std::memset(c->jobTail, 0, sizeof c->jobTail);
  DWORD tail = take < 80 ? take : 80;
  std::memcpy(c->jobTail, data + (take - tail), tail);
  *written = moved > take ? take : moved;
  if (freeMemoryChecks(c))
    c->receiveBufferBytes = c->receiveBufferBytes > *written ? c->receiveBufferBytes - *written : 0;
  return TRUE;
}

namespace {

// One read as the reply readers make it; the text is NUL-terminated.
DWORD readChunk(LM_PortContext* c, char* buffer) {
  const bool usb = LM_IsUsbBidi(c);
  DWORD ask = usb ? 1024 : 1023;
  DWORD got = 0;
  // The buffer must have 1025 bytes: up to 1024 read and the closing zero. Clearing it also gives
  // strlen below an end to find when the port reports no count.
  std::memset(buffer, 0, 1025);
  BOOL ok = c->portMonitor.pfnReadPort
                ? c->portMonitor.pfnReadPort(c->portHandle, reinterpret_cast<LPBYTE>(buffer), ask, &got)
                : FALSE;
  if (!ok && got == 0 && LM_IsXpOrLater() && usb && GetLastError() == ERROR_GEN_FAILURE) {
    got = static_cast<DWORD>(std::strlen(buffer));  // a full read, taken up to its first zero byte
  } else if (!ok) {
    // Any other failure reads as nothing received, which ends the callers' loops.
    got = 0;
  }
  if (got > ask) got = ask;
  buffer[got] = 0;
  return got;
}

}  // namespace

BOOL LM_ReadReplies(LM_PortContext* c, BOOL deliver) {
  if (!LM_IsBidi(c)) return TRUE;
  bool opened = false;
  if (!LM_BeginTransaction(c, &opened)) {
    if (LM_IsUsbBidi(c)) {
      // On USB, a document that cannot be started is taken as a printer that is gone.
      LM_AddState(c, LM_STATE_UNREACHABLE);
      c->portMode = 0;
    }
    return FALSE;
  }
  DWORD flags = 0;
  // The parser's flags outlive the call: they are restored here from the context and stored back
  // after the loop.
  if (LM_ReadState(c) & LM_STATE_PARSER_CARRY) flags |= LM_PARSE_CARRY;
  if (c->replyContinuation) flags |= LM_PARSE_CONTINUED;
  auto* buffer = static_cast<char*>(LM_Alloc(1025));
  for (DWORD reads = 0; buffer && reads < kGenFailureReads; ++reads) {
    DWORD got = readChunk(c, buffer);
    if (!got) break;
    char* text = buffer;
    char* joined = nullptr;
    if (c->partialReply) {
      // The leftover now belongs to this pass. Its pointer is cleared because the split below may
      // store a new one, copied before joined is freed.
      joined = c->partialReply;
      c->partialReply = nullptr;
      LM_TextAppend(&joined, buffer, std::strlen(buffer));
      text = joined;
    }
    char* cursor = text;
    while (*cursor) {
      char* before = cursor;
      int r = LM_SplitReplies(text, &cursor, c, &flags, deliver);
      // The text ends inside a reply; the rest waits for the next chunk, in this call or a later
      // one.
      if (r == 1) {
        if (*cursor) c->partialReply = LM_HeapStrDupA(cursor);
        break;
      }
      // Without the check for progress, a split that consumes nothing would loop forever.
      if (r == 2 || cursor == before) break;
    }
    LM_Free(joined);
  }
  LM_Free(buffer);
  LM_EndTransaction(c, opened);
  bool carry = (flags & LM_PARSE_CARRY) != 0;
  if (carry) LM_AddState(c, LM_STATE_PARSER_CARRY);
  else LM_ClearState(c, LM_STATE_PARSER_CARRY);
  // A reread of the device ID is requested only when no carry is pending; otherwise the carry
  // state stored above is dropped.
  if (flags & LM_PARSE_REREAD) {
    if (!carry) LM_AddState(c, LM_STATE_REREAD_DEVICE_ID);
    else LM_ClearState(c, LM_STATE_PARSER_CARRY);
  }
  c->replyContinuation = (flags & LM_PARSE_CONTINUED) ? 1 : 0;
  return TRUE;
}

// Appends to the caller's buffer, so a first call needs a null buffer with both lengths 0. The
// buffer may be replaced by a larger one, and the caller frees the final one with LM_Free.
BOOL LM_ReadAnswer(LM_PortContext* c, BYTE** buffer, DWORD* bufferSize, DWORD* answerLength) {
  if (!LM_IsBidi(c)) return TRUE;
  bool opened = false;
  if (!LM_BeginTransaction(c, &opened)) {
    if (LM_IsUsbBidi(c)) {
      LM_AddState(c, LM_STATE_UNREACHABLE);
      c->portMode = 0;
    }
    return FALSE;
  }
  auto* chunk = static_cast<char*>(LM_Alloc(1025));
  BOOL result = chunk != nullptr;
  for (DWORD reads = 0; chunk && reads < kGenFailureReads; ++reads) {
    DWORD got = readChunk(c, chunk);
    if (!got) break;
    if (*answerLength + got + 1 > *bufferSize) {
      // Grows in steps of 4096 with room for the closing zero: from an empty buffer, 1024 bytes
      // give (1024 + 1 + 4095) / 4096 = 1 step.
      DWORD grown = *bufferSize + ((got + 1 + 4095) / 4096) * 4096;
      auto* bigger = static_cast<BYTE*>(LM_Alloc(grown));
      if (!bigger) {
        result = FALSE;
        break;
      }
      if (*buffer) std::memcpy(bigger, *buffer, *answerLength);
      LM_Free(*buffer);
      *buffer = bigger;
      *bufferSize = grown;
    }
    // Copied by count, so zero bytes within the answer survive.
    std::memcpy(*buffer + *answerLength, chunk, got);
    *answerLength += got;
    (*buffer)[*answerLength] = 0;
  }
  LM_Free(chunk);
  LM_EndTransaction(c, opened);
  return result;
}

BOOL LM_ReadPort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD read) {
  if (read) *read = 0;
  if (!port || !read) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LM_PortContext* c = LM_FindPortByHandle(port);
  if (!c) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD w = LM_TakePortMutex(c);
  // An abandoned mutex is owned just the same and has to be released too.
  bool owned = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
  if (!owned) {
    SetLastError(ERROR_BUSY);  // the port is closing
    return FALSE;
  }
  if (!LM_PortStartDoc(c, c->printerName, 0xFFFFFFFFu, 3, reinterpret_cast<LPBYTE>(monitorDocInfo()))) {
    if (owned) LM_ReleasePortMutex(c);
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  // Lets an LM_BeginTransaction on this context join the document instead of starting a second
  // one.
  LM_AddState(c, LM_STATE_TRANSACTION);
  BOOL ok = c->portMonitor.pfnReadPort ? c->portMonitor.pfnReadPort(c->portHandle, buffer, size, read) : FALSE;
  if (!ok && *read == 0 && xpUsb(c) && GetLastError() == ERROR_GEN_FAILURE) {
    *read = size & ~DWORD{63};
    ok = TRUE;
  }
  // Saved before the document ends and the mutex is released, as both may change it.
  DWORD error = GetLastError();
  if (LM_PortEndDoc(c)) LM_ClearState(c, LM_STATE_TRANSACTION);
  if (owned) LM_ReleasePortMutex(c);
  SetLastError(error);
  return ok;
}
