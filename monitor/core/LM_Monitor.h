// The language monitor's process-wide state, the port context and the
// small utilities every unit of the monitor uses.
#pragma once
#include <cstddef>

#include "platform/winerror.h"
#include "platform/winmonitor.h"
#include "platform/winsync.h"
#include "platform/wintypes.h"

struct LM_JobNode;
struct LM_ManagerClient;
struct LM_StatusVariable;
struct LM_ReplyParser;
struct LM_ThreadLink;

constexpr DWORD LM_PORT_SIGNATURE = 0x4F50;
constexpr DWORD LM_PORT_MUTEX_WAIT = 30000;  // ms, every wait for the port mutex

// Port kind flags (LM_ClassifyPort).
constexpr DWORD LM_KIND_OPEN = 0x1;
constexpr DWORD LM_KIND_USB_BIDI = 0x2;
constexpr DWORD LM_KIND_BIDI = 0x4;
constexpr DWORD LM_KIND_SERIAL = 0x10;
constexpr DWORD LM_KIND_OTHER = 0x20;
constexpr DWORD LM_KIND_SHARE = 0x40;
constexpr DWORD LM_KIND_NETWORK = 0x100;

// State flags.
constexpr DWORD LM_STATE_JOB_OPEN = 0x1;
constexpr DWORD LM_STATE_POLL_RUN = 0x2;
constexpr DWORD LM_STATE_POLL_ALIVE = 0x4;
constexpr DWORD LM_STATE_TRAILER_DUE = 0x10;
constexpr DWORD LM_STATE_HEADER_DUE = 0x20;
constexpr DWORD LM_STATE_TRANSACTION = 0x40;
constexpr DWORD LM_STATE_IDENTIFIED = 0x80;
constexpr DWORD LM_STATE_RESET_ASKED = 0x200;
constexpr DWORD LM_STATE_NAME_REFRESH = 0x1000;
constexpr DWORD LM_STATE_UNREACHABLE = 0x2000;
constexpr DWORD LM_STATE_REREAD_DEVICE_ID = 0x20000;
constexpr DWORD LM_STATE_JOB_FINISHED = 0x40000;
constexpr DWORD LM_STATE_DELETING = 0x100000;
constexpr DWORD LM_STATE_CANCELLED_BY_RESET = 0x800000;
constexpr DWORD LM_STATE_TERMINATE = 0x4000000;
constexpr DWORD LM_STATE_SENDING_PUBLISHED = 0x10000000;
constexpr DWORD LM_STATE_PARSER_CARRY = 0x20000000;
constexpr DWORD LM_STATE_CLOSING = 0x40000000;

constexpr size_t LM_JCID_CHARS = 81;  // 80 and a NUL

// What the device ID's status block says of the printer's equipment, as
// the printer-data queries answer it.
struct LM_DeviceConfig {
  char sysName[32];      // the model text, cut to 31 characters
  DWORD memoryMb;
  DWORD memoryKb;
  DWORD ramDisk;
  WORD hardDisk;         // the status block reports neither: always 0
  WORD duplexModule;
  DWORD updated;         // the status block filled the values at least once
  DWORD updateTick;
  BYTE inputTray[164];   // "LM_InputTray": signed tray count, five 32-byte tray records
};

// The monitor's record of one open port: one zero-filled heap block whose
// tail holds the port name.
struct LM_PortContext {
  DWORD signature;         // LM_PORT_SIGNATURE
  DWORD recordSize;        // bytes of the block, port name included
  LM_PortContext* next;    // global port list
  LPWSTR portName;         // -> portNameText
  DWORD state;             // LM_STATE_*
  LPWSTR printerName;      // heap copy, null when none
  DWORD jobId;
  DWORD docInfoLevel;      // 1 or 2
  void* docInfo;           // heap copy of the StartDocPort DOC_INFO
  HANDLE portHandle;       // the port monitor's handle
  DWORD kind;              // LM_KIND_*
  LM_ManagerClient* clients;
  LM_ManagerClient* currentClient;
  LM_JobNode* jobNodeHead;  // job nodes, first in first out
  LM_JobNode* jobNodeTail;
  LM_StatusVariable* statusVariables;
  LM_ReplyParser* parser;
  LONG heldLength;         // bytes held back (not yet sent)
  BYTE* heldData;
  char* partialReply;      // unfinished reply text kept for the next read
  HANDLE portMutex;        // unnamed, not on shares
  HANDLE pollWakeEvent;
  HANDLE portStopEvent;    // manual reset; set by ClosePort
  DWORD lastEndDocTick;
  DWORD stalledWriteTick;  // all ones: none
  ULONGLONG modelMask;
  void* jobRecords;
  DWORD pageCounter;
  LONG replyContinuation;
  MONITOR2 portMonitor;    // copy of the port monitor's table
  LONG portMode;           // "MyPortMode"; bit 1: free-memory checks
  LONG printerReady;
  CRITICAL_SECTION* portLock;
  LONG portLockNesting;
  HANDLE pollEndEvent;
  DWORD pollRequests[8];
  char jobClientId[LM_JCID_CHARS];
  char jobTail[LM_JCID_CHARS];  // last 80 bytes written
  LONG jobLanguage;        // 0 unknown, 1 PostScript, 2 PCL XL or KORA, -1 other
  char jobJcidCopy[LM_JCID_CHARS];
  DWORD languageLineSeen;
  DWORD endOfDocumentMark;
  DWORD pollTransaction;
  DWORD requestAwaitingReply;  // a status or settings request waits for its reply
  DWORD deviceIdRetries;
  DWORD jobWritten;
  LONG lastWriteError;
  DWORD writeFailed;
  DWORD owedLastPageEjected;
  DWORD partialWrite;
  BYTE partialWriteByte;
  DWORD partialWriteCount;
  DWORD uelSeen;
  DWORD ctrlDBeforeTrailer;
  DWORD postScriptJob;
  DWORD jobEnded;
  LONG readyReportCount;
  LONG portBusy;
  DWORD receiveBufferBytes;  // from the status block
  BYTE receiveBufferUnitKb;
  BYTE receiveBufferBlocks;
  DWORD endOfDocumentToggle;
  DWORD driverJcid;
  LONG emptyJcidAt;        // offset of an empty "@JCID=" in the job's first buffer, -1 none
  void* settingsLink;
  LM_ThreadLink* notifyThreads;  // handles of the clients' notification threads, joined at destruction
  LONG snmpLangStatus;     // result of the last console-language read over SNMP
  LONG snmpLangValue;      // the language it read
  DWORD serviceTagStatus;  // 1 once the printer answered INFO SERVICETAG
  char serviceTag[8];      // 7 characters and a NUL
  DWORD displayLangStatus; // 1 once the printer answered DINQUIRE LANG
  DWORD displayLang;       // index in the display-language table, 0 unknown
  DWORD ownHeaderSent;     // the monitor's header, which begins with a UEL, went out for this job
  DWORD serviceTagRequestStatus;   // outcome of the last "LM_ServiceTag" request
  DWORD displayLangRequestStatus;  // outcome of the last "LM_DisplayLang" request
  LM_DeviceConfig deviceConfig;
  WCHAR portNameText[1];   // the port name, NUL-terminated (block tail)
};

// Process-wide state.
struct LM_Process {
  HANDLE heap;
  CRITICAL_SECTION globalLock;
  LONG globalNesting;
  LM_PortContext* ports;  // head of the port list
  DWORD osMajor, osMinor;
  DWORD jobStatusMask;    // JOB_STATUS_* bits of jobs not counted as queued
  bool started;
  bool winsock;           // WSAStartup succeeded at attach
  MONITORINIT* init;      // of the last InitializePrintMonitor2, null before
};
LM_Process& LM_State();

// The monitor handle handed to the spooler.
struct LM_MonitorHandle {
  MONITORINIT* init;
};

// Process attach and detach (DllMain calls them; the unit tests too).
void LM_ProcessAttach();
void LM_ProcessDetach();

// Entries of the MONITOR2 table.
BOOL LM_OpenPortEx(HANDLE monitor, HANDLE portMonitor, LPWSTR portName, LPWSTR printerName, PHANDLE port,
                   MONITOR2* portMonitorTable);
BOOL LM_ClosePort(HANDLE port);
void LM_Shutdown(HANDLE monitor);
const MONITOR2& LM_Table();

// Port contexts; the caller holds the global critical section.
LM_PortContext* LM_CreatePortContext(LPCWSTR portName, LPCWSTR printerName);
int LM_DestroyPortContext(LM_PortContext* context);
LM_PortContext* LM_FindPortByName(LM_PortContext* first, LPCWSTR name);
// The context behind a port handle when it is in the port list, else null.
LM_PortContext* LM_FindPortByHandle(HANDLE port);

// Port classification; each test answers 0 or 1.
void LM_ClassifyPort(LM_PortContext* context);
int LM_IsStandardTcpIpPort(LPCWSTR portName);
int LM_IsBidiUsbPort(LPCWSTR portName);
int LM_IsComPort(LPCWSTR portName);
// The kind flags a name gets (the classification without a context).
DWORD LM_PortKindOf(LPCWSTR portName);
inline bool LM_IsBidi(const LM_PortContext* c) { return (c->kind & LM_KIND_BIDI) != 0; }
inline bool LM_IsUsbBidi(const LM_PortContext* c) { return (c->kind & LM_KIND_USB_BIDI) != 0; }
inline bool LM_IsNetwork(const LM_PortContext* c) { return (c->kind & LM_KIND_NETWORK) != 0; }
inline bool LM_IsSerial(const LM_PortContext* c) { return (c->kind & LM_KIND_SERIAL) != 0; }
inline bool LM_IsShare(const LM_PortContext* c) { return (c->kind & LM_KIND_SHARE) != 0; }

int LM_ReadPortMode(LM_PortContext* context);
int LM_IsXpOrLater();
int LM_IsVistaOrLater();

// With a context its critical section, with null the global one.
void LM_EnterPort(LM_PortContext* context);
void LM_LeavePort(LM_PortContext* context);
// The port mutex (skipped on shares): WAIT_OBJECT_0, WAIT_ABANDONED or WAIT_TIMEOUT.
DWORD LM_WaitPortMutex(LM_PortContext* context);
// The port mutex for the job path, which must never run beside the poll
// thread: waits again after every time-out; WAIT_TIMEOUT only once the port
// is closing.
DWORD LM_TakePortMutex(LM_PortContext* context);
// State flags read by a thread other than their writer.
inline DWORD LM_ReadState(const LM_PortContext* c) { return __atomic_load_n(&c->state, __ATOMIC_SEQ_CST); }
inline void LM_AddState(LM_PortContext* c, DWORD bits) { __atomic_or_fetch(&c->state, bits, __ATOMIC_SEQ_CST); }
inline void LM_ClearState(LM_PortContext* c, DWORD bits) { __atomic_and_fetch(&c->state, ~bits, __ATOMIC_SEQ_CST); }
void LM_ReleasePortMutex(LM_PortContext* context);

// Model masks.
bool LM_ModelMatches(ULONGLONG a, ULONGLONG b);
bool LM_ModelDiffers(ULONGLONG a, ULONGLONG b);
void LM_StoreModel(ULONGLONG* to, ULONGLONG mask);

// Heap and strings: every block comes zero-filled from the private heap.
void* LM_Alloc(size_t bytes);
void LM_Free(void* block);  // null is fine
char* LM_HeapStrDupA(const char* text);
LPWSTR LM_HeapStrDupW(LPCWSTR text);
char* LM_WideToAnsi(LPCWSTR text);
LPWSTR LM_AnsiToWide(const char* utf8);
const char* LM_StrChrA(const char* text, char c);
int LM_StrNCmpA(const char* a, const char* b, size_t n);
size_t LM_StrLenW(LPCWSTR text);
bool LM_EqualNoCaseW(LPCWSTR a, LPCWSTR b);
bool LM_StartsNoCaseW(LPCWSTR text, const char16_t* prefix);
// A growing heap buffer: appends bytes (1) or drops the first n (1); 0 when
// nothing is to be done or the allocation fails (the buffer is unchanged).
int LM_BufferAppend(BYTE** buffer, LONG* length, const BYTE* data, LONG count);
int LM_BufferDropFront(BYTE** buffer, LONG* length, LONG count);
// Appends text to a heap text (1), 0 as above.
int LM_TextAppend(char** text, const char* more, size_t count);
