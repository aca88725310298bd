// Placeholders until the job road (LM_JobRoad: StartDocPort, WritePort,
// EndDocPort) and the printer-data queries (LM_PrinterData) land: the
// spooler's calls are refused.
#include "monitor/job/LM_JobRoad.h"

#include "platform/winerror.h"

namespace {
BOOL notYet() {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}
}  // namespace

BOOL LM_StartDocPort(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) { return notYet(); }
BOOL LM_WritePort(HANDLE, LPBYTE, DWORD, LPDWORD written) {
  if (written) *written = 0;
  return notYet();
}
BOOL LM_EndDocPort(HANDLE) { return notYet(); }
BOOL LM_GetPrinterDataFromPort(HANDLE, DWORD, LPWSTR, LPWSTR, DWORD, LPWSTR, DWORD, LPDWORD returned) {
  if (returned) *returned = 0;
  return notYet();
}
