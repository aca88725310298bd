// One printer that uses a port, with its status-manager binding. The
// job-wrapping units use only its printer handle; the status-manager
// clients fill in the rest.
#pragma once
#include "platform/wintypes.h"

struct LM_ManagerClient {
  LM_ManagerClient* next;
  LPWSTR printerName;  // heap copy
  HANDLE printer;      // OpenPrinterW handle of printerName; SetJobW and EnumJobsW go through it
};
