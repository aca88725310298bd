// One printer that uses a port, with its status-manager binding, and the
// clients' list operations and notification thread.
#pragma once
#include "monitor/core/LM_Monitor.h"
#include "platform/winspool_data.h"

// The status manager's entry points (KTSRMZ.DLL), bound by name.
using LM_OpenManagerExW = LONG (*)(LPCWSTR printer, LPCWSTR device, DWORD mode, HANDLE* manager);
using LM_CloseManager = LONG (*)(HANDLE manager);
using LM_GetPrinterStatusA = LONG (*)(HANDLE manager, LPCSTR item, LPVOID buffer, DWORD size, LPDWORD needed);
using LM_GetPrinterStatusW = LONG (*)(HANDLE manager, LPCWSTR item, LPVOID buffer, DWORD size, LPDWORD needed);
using LM_UpdatePrinterStatusA = LONG (*)(HANDLE manager, LPCSTR item, const void* value, DWORD size);
using LM_SetNotificationEventExA = LONG (*)(HANDLE manager, DWORD count, LPCSTR items, HANDLE* events,
                                            DWORD* cookie);
using LM_KillNotificationEvent = LONG (*)(HANDLE manager, DWORD cookie);
using LM_AnyEntry = void (*)();

// In the order the library's names are bound.
struct LM_ManagerApi {
  LM_OpenManagerExW openManagerExW;
  LM_CloseManager closeManager;
  LM_GetPrinterStatusA getPrinterStatusA;
  LM_GetPrinterStatusW getPrinterStatusW;
  LM_AnyEntry setReqPrinterStatusEventA;
  LM_AnyEntry resSetPrinterStatus;
  LM_UpdatePrinterStatusA updatePrinterStatusA;
  LM_AnyEntry setNotificationEventA;
  LM_SetNotificationEventExA setNotificationEventExA;
  LM_KillNotificationEvent killNotificationEvent;
  LM_AnyEntry setNotificationCallbackExA;
  LM_AnyEntry killNotificationCallback;
};

constexpr DWORD LM_CLIENT_SERVED = 0x1;     // during one queue delivery
constexpr DWORD LM_CLIENT_MUTED = 0x2;      // the printer has no bidirectional support
constexpr DWORD LM_CLIENT_SEEN = 0x10000;   // by the running synchronisation

struct LM_ManagerClient {
  LM_ManagerClient* next;
  LPWSTR printerName;  // heap copy; follows a rename reported by the manager
  HMODULE module;      // the status-manager library, or null
  HANDLE manager;      // OpenManagerExW handle, or null
  HANDLE printer;      // OpenPrinterW handle of printerName; SetJobW and EnumJobsW go through it
  LM_ManagerApi api;
  DWORD threadId;      // of the notification thread
  HANDLE readyEvent;   // manual reset; set once the printer handle is open
  HANDLE stopEvent;    // manual reset; set when the client is released
  DWORD flags;         // LM_CLIENT_*
  DWORD lastPublished; // PRINTER_STATUS bits last published for the client
  ULONGLONG modelMask;
  // Holders besides the port's list: its notification thread and every job
  // node made for it. The record and its handles go when the last one lets
  // go, so a node or the thread never meets a freed client.
  LONG refs;
  LONG released;       // unlinked from the port's list
};

LM_ManagerClient* LM_FindManagerClient(LPCWSTR printerName, LM_PortContext* c);
LM_ManagerClient* LM_BindStatusManager(LPCWSTR printerName, LM_PortContext* c, BOOL sendCurrentValues);
int LM_RebindStatusManager(LM_PortContext* c);
int LM_ReleaseManagerClient(LM_ManagerClient* client, LM_PortContext* c);
int LM_SyncManagerClients(LM_PortContext* c);
int LM_StartNotificationThread(LM_PortContext* c, LM_ManagerClient* client);
// The thread body; its parameter names the port and the client.
DWORD LM_NotificationThread(LPVOID start);
// Releases every client of a closing port and waits until every
// notification thread of the port has ended.
void LM_ReleaseAllClients(LM_PortContext* c);

// A further holder of a client (a job node), and its release.
void LM_RetainClient(LM_PortContext* c, LM_ManagerClient* client);
void LM_DropClient(LM_PortContext* c, LM_ManagerClient* client);

// The ready event and the printer handle of a client.
int LM_OpenClientPrinter(LM_ManagerClient* client);
// The client's model mask from its printer's driver; 1 when the driver is a
// known model (the mask is then set).
int LM_GetModelFromDriver(LPCWSTR printerName, LM_ManagerClient* client);

// Printers the status manager watches: the drivers named by subkeys of HKLM
// "SOFTWARE\Quillon\Trayline\Printers" that have a "Status Variables" subkey.
struct LM_NameList {
  LPWSTR* names;
  DWORD count;
};
int LM_ListManagedPrinters(LM_NameList* out);
void LM_FreeNameList(LM_NameList* list);
int LM_IsManagedPrinter(LPCWSTR printerName);

// The monitor's own name, as printer drivers name their language monitor.
constexpr char16_t LM_MONITOR_NAME[] = u"Trayline Language Monitor for Quillon Vantor 4410N";

// The printers that print to the port: the port's own printer first, then
// those whose driver names the same language monitor.
struct LM_PortPrinter {
  PRINTER_INFO_2W* info;  // owned, on the monitor's heap
  DWORD infoSize;
  DWORD reserved;         // 0
  LM_PortPrinter* next;
};
// 1 done (*out may be empty), 0 failed.
int LM_FindPrinterForPort(LM_PortContext* c, LM_PortPrinter** out);
void LM_FreePortPrinters(LM_PortPrinter* list);
