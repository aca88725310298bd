// Status derivation around PrinterStatus and the port status published to
// the spooler.
#pragma once
#include "monitor/core/LM_Monitor.h"

struct LM_ErrorVariableRow {
  const char* name;
  DWORD mask[3];  // PrinterStatus words that make the error present
};
constexpr size_t LM_ERROR_VARIABLES = 9;
extern const LM_ErrorVariableRow LM_ErrorVariableTable[LM_ERROR_VARIABLES];

extern const char* const LM_PanelVariableList[6];

struct LM_SpoolerStatusRow {
  DWORD mask[3];
  DWORD printerStatus;  // PRINTER_STATUS_*
  DWORD portStatus;     // PORT_STATUS_* of PORT_INFO_3
  DWORD severity;       // PORT_STATUS_TYPE_*
};
constexpr size_t LM_SPOOLER_STATUS_ROWS = 50;
// Ends with a row of three zero masks.
extern const LM_SpoolerStatusRow LM_SpoolerStatusMap[LM_SPOOLER_STATUS_ROWS + 1];
// The first row matching the words, or null.
const LM_SpoolerStatusRow* LM_MatchSpoolerStatus(const DWORD words[3]);

// The printer's state cannot be trusted: no valid status, no answer, or not
// the known model.
bool LM_IsStateUnconfirmed(const LM_PortContext* c);

int LM_SetPrinterStatusBits(LM_PortContext* c, int deliver);
int LM_SetErrorVariables(LM_PortContext* c, int deliver);
int LM_SetPanelVariables(LM_PortContext* c, int deliver);
int LM_SetJobStatusValue(LM_PortContext* c);
int LM_SetJobStatus(LM_PortContext* c, DWORD bits, int set);
int LM_SetPrinterExtStatus(LM_PortContext* c);
int LM_SetPrinterStatusFlag(LM_PortContext* c, int set);
// Writes the three PrinterStatus words; 1 when they changed (then marked).
int LM_StorePrinterStatus(LM_PortContext* c, DWORD w0, DWORD w1, DWORD w2);
// Brings the spooler's queue up to date with the printer; finish deletes the
// job being sent. TRUE when a job was finished that way.
BOOL LM_UpdateQueue(LM_PortContext* c, BOOL finish);
int LM_JobExists(LM_PortContext* c);
// The record of the job being sent: start fills it from the spooler job,
// else it is marked ended; 1 when it was written.
int LM_SetSendingJobInfo(LM_PortContext* c, int start);
// JobStatus bit 0x2 follows the pause of the spooler job; 1 when the job was read.
int LM_UpdateJobStatusFromSpooler(LM_PortContext* c);
void LM_DropHeldData(LM_PortContext* c);

// SetPortW level 3 from the words (the caller holds the port lock).
BOOL LM_SetPortStatus(LM_PortContext* c, const DWORD words[3]);
// Publishes for one client under the shared named mutex, only when it is free.
BOOL LM_PublishPortStatus(LM_PortContext* c, LM_ManagerClient* client, const DWORD* words);
int LM_PublishPrinterStatus(LM_PortContext* c);
