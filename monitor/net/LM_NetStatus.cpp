/*
 * Finds a network printer's address and uses it to read the device ID, console language and job
 * table over SNMP, then carries the results into the port's state. The address comes from the port
 * monitor or the registry, depending on the system, and the caller frees it; without one the SNMP
 * wrappers return 0 before asking anything. The job table walk matches the printer's rows to the
 * port's job nodes, writes start and end records through the parser and delivers them while it
 * holds the port. The language read takes the port just to update the published variable.
 */
#include "monitor/net/LM_NetStatus.h"

#include <cstring>

#include "monitor/client/LM_ManagerClient.h"
#include "monitor/job/LM_JobWrap.h"
#include "monitor/reply/LM_ReplyParser.h"
#include "monitor/snmp/LM_Snmp.h"
#include "monitor/status/LM_Deliver.h"
#include "monitor/status/LM_StatusVariables.h"
#include "monitor/tcp/LM_Tcp.h"
#include "platform/winreg.h"
#include "platform/winspool.h"
#include "platform/winspool_jobs.h"

namespace {

constexpr char16_t kTcpPortsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports";
constexpr size_t kColumnChar = 27;  // the column number's place in a column or row text
constexpr size_t kStateOidMax = 56;
constexpr size_t kMinJobName = 10;

// Sets readable once the registry has given text, so a caller can tell an empty value from one
// that is missing or of another type.
char* ReadTextValue(HKEY key, const char16_t* name, bool* readable) {
  *readable = false;
  DWORD type = 0, size = 0;
  // Sizes are in bytes. When the size query fails, 256 is tried and the second query decides; that
  // query is told one WCHAR less than was allocated.
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) size = 256;
  size += sizeof(WCHAR);
  auto* text = static_cast<LPWSTR>(LM_Alloc(size + sizeof(WCHAR)));
  if (!text) return nullptr;
  DWORD got = size;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &got) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    LM_Free(text);
    return nullptr;
  }
  *readable = true;
  char* ansi = LM_WideToAnsi(text);
  LM_Free(text);
  return ansi;
}

// "HostName" is read only when "IPAddress" exists and is empty; a missing "IPAddress" gives null
// at once.
char* AddressFromRegistry(LPCWSTR portName) {
  HKEY ports, key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTcpPortsKey, 0, KEY_READ, &ports) != ERROR_SUCCESS) return nullptr;
  LONG r = RegOpenKeyExW(ports, portName, 0, KEY_READ, &key);
  RegCloseKey(ports);
  if (r != ERROR_SUCCESS) return nullptr;
  bool readable;
  char* address = ReadTextValue(key, u"IPAddress", &readable);
  if (readable && address && !*address) {
    LM_Free(address);
    address = ReadTextValue(key, u"HostName", &readable);
  }
  RegCloseKey(key);
  return address;
}

char* AddressFromXcv(LPCWSTR portName) {
  static const char16_t prefix[] = u",XcvPort ";
  size_t n = LM_StrLenW(portName);
  // sizeof counts the terminator: 20 / 2 - 1 = 9 characters. An 11-character port name thus needs
  // 9 + 11 + 1 = 21 WCHARs.
  size_t p = sizeof prefix / sizeof(WCHAR) - 1;
  auto* name = static_cast<LPWSTR>(LM_Alloc((p + n + 1) * sizeof(WCHAR)));
  if (!name) return nullptr;
  std::memcpy(name, prefix, p * sizeof(WCHAR));
  std::memcpy(name + p, portName, n * sizeof(WCHAR));
  HANDLE xcv = nullptr;
  BOOL opened = OpenPrinterW(name, &xcv, nullptr);
  LM_Free(name);
  if (!opened || !xcv) return nullptr;
  WCHAR out[130] = {};  // 260 bytes
  // status starts as a failure, so a call that leaves it unset is not taken for success. The call
  // is offered 258 of the 260 bytes, which keeps the last WCHAR zero and the text terminated.
  DWORD needed = 0, status = 1;
  BOOL ok = XcvDataW(xcv, u"IPAddress", nullptr, 0, reinterpret_cast<PBYTE>(out), sizeof out - sizeof(WCHAR), &needed,
                     &status);
  ClosePrinter(xcv);
  // The port monitor's own answer counts too: a failed request is no address.
  if (!ok || status != ERROR_SUCCESS) return nullptr;
  return LM_WideToAnsi(out);
}

bool Finished(LONG state) { return state == LM_JOB_STATE_DONE_A || state == LM_JOB_STATE_DONE_B; }

// Texts of at least ten characters name a job node; equal byte for byte.
bool SameName(const char* a, const char* b) { return std::strlen(a) >= kMinJobName && std::strcmp(a, b) == 0; }

// The row a walk answer names is still in the job-name column.
bool InNameColumn(const char* oid) {
  // The dot after the prefix matters: without that test a column 30 would pass as column 3.
  size_t n = sizeof LM_OID_JOB_NAME_COLUMN - 1;
  return std::strncmp(oid, LM_OID_JOB_NAME_COLUMN, n) == 0 && oid[n] == '.';
}

LM_JobNode* JobNodeById(LM_PortContext* c, DWORD jobId) {
  for (LM_JobNode* node = c->jobNodeHead; node; node = node->next)
    if (node->jobId == jobId) return node;
  return nullptr;
}

// The printer's job table gives the same job records as its job replies.
void RecordStart(LM_PortContext* c, LM_JobNode* node) {
  // The cleared header name marks the start as recorded: later rows cannot match it again and the
  // second pass does not repeat it. The caller still has to deliver the change.
  LM_BeginJobRecord(c->parser, c);
  std::memset(node->headerName, 0, sizeof node->headerName);
  LM_CommitJobRecord(c->parser, c, node->jobId);
}

}  // namespace

char* LM_GetStandardTcpIpAddress(LPCWSTR portName) {
  if (!portName) return nullptr;
  return LM_IsVistaOrLater() ? AddressFromXcv(portName) : AddressFromRegistry(portName);
}

int LM_SnmpGetDeviceIdValue(const char* address, char* value) {
  if (!address || !value) return 0;
  return LM_SnmpGetString(address, value, LM_OID_DEVICE_ID);
}

// oid is input and output: it names the object to go on from and receives the one found, so
// repeated calls step through the table.
int LM_SnmpJobTableNext(const char* address, char* value, char* oid) {
  if (!address || !value || !oid) return 0;
  return LM_SnmpGetNext(address, value, oid);
}

int LM_SnmpGetJobState(const char* address, LONG* state, const char* oid) {
  if (!address || !state || !oid) return 0;
  return LM_SnmpGetInteger(address, state, oid);
}

int LM_SnmpGetConsoleLanguage(const char* address, LONG* language, LONG* errorStatus) {
  // Cleared before the argument check, so a rejected call leaves no stale error behind.
  if (errorStatus) *errorStatus = 0;
  if (!address || !language) return 0;
  return LM_SnmpGetInteger(address, language, LM_OID_CONSOLE_LANGUAGE, errorStatus);
}

// Works in two passes: the first flags finished nodes, the second publishes their ends. A walk
// that runs off the column still returns 1, since its last read succeeded; a failed last read
// gives 0, yet the second pass runs all the same.
int LM_WalkJobTable(LM_PortContext* c) {
  if (!c) return 0;
  auto* value = static_cast<char*>(LM_Alloc(256));
  auto* oid = static_cast<char*>(LM_Alloc(256));
  if (!value || !oid) {
    LM_Free(value);
    LM_Free(oid);
    return 0;
  }
  LM_EnterPort(c);
  char* address = LM_GetStandardTcpIpAddress(c->portName);
  std::strcpy(oid, LM_OID_JOB_NAME_COLUMN);
  int result = 0;
  for (int row = 0; row < LM_JOB_TABLE_MAX_ROWS; ++row) {
    // Zero is no finished state, so a read that leaves it untouched counts the job as unfinished.
    LONG state = 0;
    char asked[256];
    std::strcpy(asked, oid);
    result = LM_SnmpJobTableNext(address, value, oid);
    // A failed read (an error answer at the end of the agent's objects among
    // them) ends the walk, and so does an answer that leaves the column or
    // does not move on.
    if (!result || !*oid || !InNameColumn(oid) || std::strcmp(oid, asked) == 0) break;
    if (!*value) continue;
    // Header names are searched through the whole list before trailer names, because a header
    // match also has a start to record.
    LM_JobNode* node = c->jobNodeHead;
    bool byHeader = false;
    for (; node; node = node->next)
      if (SameName(node->headerName, value)) {
        byHeader = true;
        break;
      }
    if (!node)
      for (node = c->jobNodeHead; node && !SameName(node->trailerName, value); node = node->next) {
      }
    if (!node) continue;
    size_t n = std::strlen(oid);
    // The column text takes 28 characters and the dot one, which leaves 27 for the row's index.
    if (n > kStateOidMax) {
      result = 0;
      break;
    }
    char stateOid[kStateOidMax + 1];
    std::memcpy(stateOid, oid, n + 1);
    // Same row, state column: a text ending in ".3.2" becomes one ending in ".9.2".
    if (stateOid[kColumnChar] == '3') stateOid[kColumnChar] = '9';
    result = LM_SnmpGetJobState(address, &state, stateOid);
    if (byHeader) {
      RecordStart(c, node);
      // A job whose header is known but which is still unfinished ends the first pass; rows after
      // it are not read.
      if (!Finished(state)) break;
      LM_DeliverChanges(c);
      node->flags |= LM_JOBNODE_FINISHED;
    } else if (Finished(state)) {
      node->flags |= LM_JOBNODE_FINISHED;
    }
  }
  LM_DeliverChanges(c);
  LM_Free(address);
  LM_Free(value);
  LM_Free(oid);

  // Delivering a job's end releases its node and the ones before it, so the
  // second pass keeps the job ids and looks each node up again.
  DWORD last = 0, k = 0;
  // last is the 1-based place of the last flagged node. With five nodes and flags on the second
  // and fourth it is 4, so the first and third are ended too.
  for (LM_JobNode* node = c->jobNodeHead; node; node = node->next) {
    ++k;
    if (node->flags & LM_JOBNODE_FINISHED) last = k;
  }
  auto* ids = last ? static_cast<DWORD*>(LM_Alloc(last * sizeof(DWORD))) : nullptr;
  if (ids) {
    k = 0;
    for (LM_JobNode* node = c->jobNodeHead; node && k < last; node = node->next) ids[k++] = node->jobId;
    for (DWORD i = 0; i < k; ++i) {
      LM_JobNode* node = JobNodeById(c, ids[i]);
      if (!node) continue;
      // A header name still present means no start was recorded, so the start goes out before the
      // end.
      if (node->headerName[0]) {
        RecordStart(c, node);
        LM_DeliverChanges(c);
      }
      LM_EndJobRecord(c->parser, c);
      LM_CommitJobRecord(c->parser, c, ids[i]);
      LM_DeliverChanges(c);
    }
    LM_Free(ids);
  } else if (last) {
    // The flags stay on the nodes, so a later walk can still end these jobs.
    result = 0;
  }
  LM_LeavePort(c);
  return result;
}

int LM_GetDisplayLangSnmp(LM_PortContext* c) {
  if (!c) return 0;
  char* address = LM_GetStandardTcpIpAddress(c->portName);
  // Starts from the last known value, which a failed read leaves in place; only the status then
  // tells of the failure.
  LONG language = c->snmpLangValue;
  int ok = LM_SnmpGetConsoleLanguage(address, &language);
  LM_Free(address);
  if (ok) c->snmpLangValue = language;
  c->snmpLangStatus = ok ? 0 : ERROR_INVALID_PRINTER_STATE;
  if (c->requestAwaitingReply) {
    LM_EnterPort(c);
    LM_StatusVariable* v = LM_FindStatusVariable("DisplayLang", c->statusVariables, c, 1);
    if (v && v->value) {
      LONG now;
      std::memcpy(&now, v->value, sizeof now);
      // Marked as changed only on a real difference, so an unchanged language is not flagged
      // again.
      if (now != c->snmpLangValue) {
        std::memcpy(v->value, &c->snmpLangValue, sizeof now);
        v->changed = 1;
      }
    }
    LM_LeavePort(c);
  }
  return ok;
}

LONG LM_TrimkitUstatusEnd(LPCWSTR printerName, LM_PortContext* c) {
  if (!c) return -19;
  // The link ends with the request even when its client has gone: the port
  // is free again and an open link would be lost.
  if (LM_IsNetwork(c)) {
    LM_TcpClose(static_cast<LM_TcpSocket*>(c->settingsLink));
    c->settingsLink = nullptr;
  }
  if (!printerName) return -19;
  LM_ManagerClient* client = LM_FindManagerClient(printerName, c);
  if (!client || !client->api.updatePrinterStatusA) return -19;
  // A muted client is not called, but the request still counts as ended.
  if (!(client->flags & LM_CLIENT_MUTED)) {
    DWORD zero = 0;
    client->api.updatePrinterStatusA(client->manager, "RWResult", &zero, sizeof zero);
  }
  return 0;
}
