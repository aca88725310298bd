// The job road's MONITOR2 entries: StartDocPort, WritePort and EndDocPort.
#pragma once
#include "platform/winmonitor.h"

BOOL LM_StartDocPort(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo);
BOOL LM_WritePort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD written);
BOOL LM_EndDocPort(HANDLE port);

// Bounds of the job road's waits on a printer that stops answering: no
// spooler thread is kept for ever by one printer.
constexpr DWORD LM_END_OF_JOB_WAIT_MS = 120000;   // a cancelled job's end report
constexpr DWORD LM_RECEIVE_BUFFER_WAIT_MS = 120000;  // a free receive block
constexpr DWORD LM_HELD_DATA_WAIT_MS = 60000;     // held data going out after the job
