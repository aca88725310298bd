// Network ports: the printer's address from the port's configuration, and
// the status read over SNMP (device ID, job table, console language).
#pragma once
#include "monitor/core/LM_Monitor.h"

// The maker's private objects. The job table's column texts are 28
// characters whose last one is the column number.
constexpr char LM_OID_DEVICE_ID[] = "1.3.6.1.4.1.5310.2.2.1.0";
constexpr char LM_OID_JOB_NAME_COLUMN[] = "1.3.6.1.4.1.5310.2.1.1.1.1.3";
constexpr char LM_OID_JOB_STATE_COLUMN[] = "1.3.6.1.4.1.5310.2.1.1.1.1.9";
static_assert(sizeof LM_OID_JOB_NAME_COLUMN - 1 == 28 && sizeof LM_OID_JOB_STATE_COLUMN - 1 == 28);
// prtConsoleLocalization of the printer's first device (instance 1).
constexpr char LM_OID_CONSOLE_LANGUAGE[] = "1.3.6.1.2.1.43.5.1.1.10.1";
// Rows a walk reads at most: an agent that never leaves the column cannot
// hold the port for ever.
constexpr int LM_JOB_TABLE_MAX_ROWS = 256;

constexpr LONG LM_JOB_STATE_DONE_A = 14;
constexpr LONG LM_JOB_STATE_DONE_B = 17;

// New ANSI text on the monitor's heap (LM_Free), or null.
char* LM_GetStandardTcpIpAddress(LPCWSTR portName);

int LM_SnmpGetDeviceIdValue(const char* address, char* value);
int LM_SnmpJobTableNext(const char* address, char* value, char* oid);
int LM_SnmpGetJobState(const char* address, LONG* state, const char* oid);
// 0 also when the agent answers with an error, which *errorStatus gets.
int LM_SnmpGetConsoleLanguage(const char* address, LONG* language, LONG* errorStatus = nullptr);

int LM_WalkJobTable(LM_PortContext* c);
int LM_GetDisplayLangSnmp(LM_PortContext* c);

// Ends a status-manager request sequence for the printer: the settings link
// of a network port is closed and "RWResult" 0 goes to the printer's client.
// 0 done, -19 no client with status-manager entry points.
LONG LM_TrimkitUstatusEnd(LPCWSTR printerName, LM_PortContext* c);
