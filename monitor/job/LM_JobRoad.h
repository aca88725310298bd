// The job road's MONITOR2 entries: StartDocPort, WritePort, EndDocPort and
// the printer-data requests.
#pragma once
#include "platform/winmonitor.h"

BOOL LM_StartDocPort(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo);
BOOL LM_WritePort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD written);
BOOL LM_EndDocPort(HANDLE port);
BOOL LM_GetPrinterDataFromPort(HANDLE port, DWORD controlId, LPWSTR valueName, LPWSTR inBuffer, DWORD inSize,
                               LPWSTR outBuffer, DWORD outSize, LPDWORD returned);
