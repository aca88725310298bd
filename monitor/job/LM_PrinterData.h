// GetPrinterDataFromPort: the clients' device requests passed to the port
// monitor, the named values the user interface reads ("LM_InputTray" and
// the other device values) and the control words of the status monitor and
// the settings utility.
#pragma once
#include "monitor/core/LM_Monitor.h"

struct LM_ManagerClient;

// Result words written into the caller's buffer.
constexpr LONG LM_RESULT_DONE = 0;
constexpr LONG LM_RESULT_NOT_NOW = -19;
constexpr LONG LM_RESULT_OFFLINE = -37;
constexpr LONG LM_RESULT_BUSY = -38;
constexpr LONG LM_RESULT_OTHER_MODEL = -80;
constexpr LONG LM_RESULT_IO_FAILED = 1;
constexpr LONG LM_RESULT_SHORT_BUFFER = 122;

constexpr DWORD LM_ISWAKEUP_ANSWER = 330;
constexpr DWORD LM_INPUT_TRAY_BYTES = 164;
static_assert(sizeof(LM_DeviceConfig::inputTray) == LM_INPUT_TRAY_BYTES);

// ControlIDs of the device requests.
constexpr DWORD LM_CONTROL_DEVICE_ID = 0x16000C;
constexpr DWORD LM_CONTROL_USB_DEVICE_ID = 0x220414;
constexpr DWORD LM_CONTROL_RESET = 0x160008;
constexpr DWORD LM_CONTROL_RESET_AFTER_ERROR = 7;

BOOL LM_GetPrinterDataFromPort(HANDLE port, DWORD controlId, LPWSTR valueName, LPWSTR inBuffer, DWORD inSize,
                               LPWSTR outBuffer, DWORD outSize, LPDWORD needed);
BOOL LM_PassThroughIo(LM_PortContext* c, DWORD controlId, LPWSTR valueName, LPWSTR in, DWORD inSize, LPWSTR out,
                      DWORD outSize, LPDWORD needed);

// The device values of a port ("LM_SysName", "LM_InputTray", ...), as the
// device ID's status block last filled them.
struct LM_DeviceConfigRow {
  const char* name;  // null ends the table
  size_t offset;     // in LM_DeviceConfig
  DWORD size;
};
extern const LM_DeviceConfigRow LM_DeviceConfigTable[];
// Stamps the port's values as fresh (the caller holds the port lock).
void LM_UpdateDeviceConfig(LM_PortContext* c);
// 1 when never filled or filled 1000 ms ago or more.
int LM_IsDeviceConfigStale(LM_PortContext* c);
// 1 when the name is in the table and answered: with size 0 *needed is the
// value's size (and the caller fails with ERROR_INSUFFICIENT_BUFFER), else
// at most size bytes are copied.
int LM_GetDeviceConfigValue(LM_PortContext* c, const char* name, BYTE* out, DWORD size, DWORD* needed);

DWORD LM_RequestServiceTag(LM_PortContext* c, BYTE* out, DWORD size);
DWORD LM_RequestDisplayLang(LM_PortContext* c, BYTE* out, DWORD size);
LONG LM_RefreshStatus(LPCWSTR printerName, LM_PortContext* c);
LONG LM_Trimkit(LPCWSTR printerName, LM_PortContext* c, int firstForm, LONG presetResult);
LONG LM_TrimkitUstatusStart(LPCWSTR printerName, LM_PortContext* c, LONG presetResult);
LONG LM_TrimkitUstatusRead(LPCWSTR printerName, LM_PortContext* c, LONG presetResult);
DWORD LM_CountInputTrays(LM_PortContext* c, LM_ManagerClient* client);
