// Port I/O through the port monitor's MONITOR2 entries: the monitor's own
// port transactions, the request sender with its held-back data, the job
// writers that keep the job's tail, the reply readers and ReadPort.
// Everything but LM_ReadPort runs with the port mutex held by the caller.
#pragma once
#include "monitor/core/LM_Monitor.h"

constexpr DWORD LM_SEND_TRIES = 50;         // writes of one send before it gives up
constexpr DWORD LM_SEND_RETRY_MS = 1000;    // pause between them
constexpr DWORD LM_FREE_MEMORY_CHUNK = 4096;  // job bytes per write with free-memory checks

// pfnStartDocPort with the pauses and USB time-outs of the port's kind.
BOOL LM_PortStartDoc(LM_PortContext* c, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo);
// pfnEndDocPort (and the serial pause). The caller clears the transaction flag.
BOOL LM_PortEndDoc(LM_PortContext* c);
// The time-outs of the monitor's requests; 0 without pfnSetPortTimeOuts.
int LM_SetPortTimeouts(LM_PortContext* c);

// Opens the monitor's own port transaction when none is open: TRUE with
// *opened telling whether this call opened it (and must end it).
BOOL LM_BeginTransaction(LM_PortContext* c, bool* opened);
void LM_EndTransaction(LM_PortContext* c, bool opened);

// One pfnWritePort with the free-memory checks of port mode bit 1.
BOOL LM_PortWrite(LM_PortContext* c, const BYTE* data, DWORD length, DWORD* written);
// One pfnReadPort; a USB read failing with ERROR_GEN_FAILURE and no bytes
// counts as a full read (XP or later).
BOOL LM_PortRead(LM_PortContext* c, BYTE* buffer, DWORD size, DWORD* read);

// Sends held data first, then data (null: only the held data); see the
// rules of hold and of partial writes in the source. *sent = new bytes moved.
BOOL LM_SendToPrinter(LM_PortContext* c, const BYTE* data, DWORD length, DWORD* sent, BOOL hold,
                      BOOL onlyWhenIdentified);

// Job data writer of bidirectional ports: remembers the last 80 bytes.
BOOL LM_WriteKeepTail(LM_PortContext* c, const BYTE* data, DWORD length, DWORD* written);

// Reads what the printer sent and feeds it to the reply parser.
BOOL LM_ReadReplies(LM_PortContext* c, BOOL deliver);
// Reads raw bytes into a heap buffer that grows by 4096 bytes; *buffer and
// *bufferSize describe it, *answerLength the bytes in it. 0 when it cannot grow.
BOOL LM_ReadAnswer(LM_PortContext* c, BYTE** buffer, DWORD* bufferSize, DWORD* answerLength);

// The spooler's ReadPort.
BOOL LM_ReadPort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD read);
