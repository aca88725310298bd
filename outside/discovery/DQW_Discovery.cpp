// Device-discovery stand-in. A handle is a session: its filters, its two
// communities, the printers its last search found and the printer it is
// attached to with the options read from it. Printers are SNMPv1 agents
// that answer sysName and the maker's device ID; the model is the device
// ID's "MDL:" field, and a model filter is a prefix of it ("" or none: any).
// The agents' UDP port is HKLM "SOFTWARE\Quillon\DeviceDiscovery"
// "SnmpPort" (REG_DWORD, default 161). Loopback has no broadcast, so a
// search of 127.x.y.255 asks 127.x.y.1 to .254 one by one.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "discovery/disc_Object.h"
#include "outside/discovery/DQW_Exchange.h"
#include "platform/winerror.h"
#include "platform/winload.h"
#include "platform/winreg.h"
#include "platform/winsock.h"

namespace {

constexpr LONG kOk = 0;
constexpr LONG kFailed = -1;
constexpr LONG kMissing = -2;
constexpr LONG kUnknownOption = -5;
constexpr LONG kTooSmall = 3;
constexpr WORD kDefaultPort = 161;
constexpr char kDefaultCommunity[] = "morvik";
constexpr char kSysName[] = "1.3.6.1.2.1.1.5.0";
constexpr char kDeviceId[] = "1.3.6.1.4.1.5310.2.2.1.0";
constexpr size_t kStringDefault = 256;  // a string query of size 0

enum class Kind { Boolean, Integer, UInteger, String };

// The options a printer answers, with their objects.
struct Option {
  const char* name;
  const char* oid;
  Kind kind;
};
constexpr Option kOptions[] = {
    {"SysName", kSysName, Kind::String},
    {"SysLocation", "1.3.6.1.2.1.1.6.0", Kind::String},
    {"DeviceId", kDeviceId, Kind::String},
    {"Model", nullptr, Kind::String},  // from the device ID
    {"DuplexUnit", "1.3.6.1.4.1.5310.2.3.1.0", Kind::Boolean},
    {"InputTrays", "1.3.6.1.4.1.5310.2.3.2.0", Kind::Integer},
    {"HardDisk", "1.3.6.1.4.1.5310.2.3.3.0", Kind::Boolean},
    {"MemorySize", "1.3.6.1.2.1.25.2.2.0", Kind::UInteger},
};

struct Value {
  bool number = false;
  LONG integer = 0;
  std::string text;
};

struct Printer {
  DWORD address = 0;
  std::string hostName;
  std::string deviceId;
  std::string model;
};

struct Session {
  std::vector<std::string> filters;
  std::string findCommunity = kDefaultCommunity;
  std::string getCommunity = kDefaultCommunity;
  std::vector<Printer> found;
  size_t next = 0;
  bool attached = false;
  Printer printer;
  std::map<std::string, Value> options;
};

std::mutex& SessionsLock() {
  static std::mutex m;
  return m;
}
std::set<Session*>& Sessions() {
  static std::set<Session*> s;
  return s;
}

// The caller's handle as a session of ours, or null. Each session is used
// by one thread at a time; the set only guards against foreign handles.
Session* SessionOf(void* handle) {
  std::lock_guard g(SessionsLock());
  auto* s = static_cast<Session*>(handle);
  return Sessions().count(s) ? s : nullptr;
}

WORD AgentPort() {
  HKEY key;
  WORD port = kDefaultPort;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quillon\\DeviceDiscovery", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return port;
  DWORD value = 0, type = 0, size = sizeof value;
  if (RegQueryValueExW(key, u"SnmpPort", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
      type == REG_DWORD && value > 0 && value <= 0xffff)
    port = static_cast<WORD>(value);
  RegCloseKey(key);
  return port;
}

// Dotted IPv4 through the discovery objects' address value.
bool ParseIpv4(const char* text, DWORD* address) {
  DiscStatus st = kDiscOk;
  DiscObject* v = DiscCreateValue(kDiscTypeIpAddress, &st);
  if (!v) return false;
  bool ok = v->SetText(text) == kDiscOk;
  if (ok) *address = v->GetUInt32(&st);
  v->Release();
  return ok && st == kDiscOk;
}

// An address text or a host name that resolves to IPv4.
// A host name is letters, digits and "-" in labels of 1 to 63 between dots.
bool PlausibleName(const char* text) {
  size_t label = 0, n = 0;
  for (; text[n]; ++n) {
    char c = text[n];
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      if (++label > 63) return false;
    } else {
      return false;
    }
  }
  return n > 0 && n <= 253;
}

bool Resolve(const char* text, DWORD* address) {
  if (!text || !*text) return false;
  if (ParseIpv4(text, address)) return true;
  if (!PlausibleName(text)) return false;
  ADDRINFOA hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  ADDRINFOA* list = nullptr;
  if (getaddrinfo(text, nullptr, &hints, &list) != 0 || !list) return false;
  *address = ntohl(reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.S_un.S_addr);
  freeaddrinfo(list);
  return true;
}

std::string ModelOf(const std::string& deviceId) {
  for (const char* key : {"MDL:", "MODEL:"}) {
    size_t at = deviceId.find(key);
    if (at == std::string::npos) continue;
    at += std::strlen(key);
    size_t end = deviceId.find(';', at);
    return deviceId.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  return {};
}

bool Matches(const std::vector<std::string>& filters, const std::string& model) {
  if (filters.empty()) return true;
  for (const std::string& f : filters)
    if (model.compare(0, f.size(), f) == 0) return true;
  return false;
}

bool StringOf(const LM_SnmpBinding& b, std::string* out) {
  if (b.valueType != LM_BER_OCTETS) return false;
  out->assign(reinterpret_cast<const char*>(b.value), b.valueLength);
  return out->find('\0') == std::string::npos;
}

// sysName and the device ID of the agents at targets.
std::vector<Printer> Identify(const std::vector<DWORD>& targets, bool broadcast, const std::string& community,
                              DWORD timeoutMs, DWORD retries, int* status) {
  std::vector<Printer> printers;
  DQW_Request r{targets, AgentPort(), community, {kSysName, kDeviceId}, timeoutMs, retries, broadcast};
  *status = DQW_Exchange(r, [&](DWORD sender, const LM_SnmpMessage& m) {
    Printer p;
    p.address = sender;
    if (m.errorStatus != 0 || !StringOf(m.bindings[0], &p.hostName) || !StringOf(m.bindings[1], &p.deviceId)) return;
    p.model = ModelOf(p.deviceId);
    printers.push_back(std::move(p));
  });
  return printers;
}

std::string DottedOf(DWORD a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xff) + "." + std::to_string((a >> 8) & 0xff) +
         "." + std::to_string(a & 0xff);
}

void CopyOut(char* out, size_t cap, const std::string& text) {
  size_t n = text.size() < cap ? text.size() : cap - 1;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

const Option* OptionNamed(const char* name) {
  for (const Option& o : kOptions)
    if (std::strcmp(o.name, name) == 0) return &o;
  return nullptr;
}

LONG QueryValue(void* handle, const char* name, WORD size, void* out, Kind kind) {
  if (!name || !out) return kMissing;
  Session* s = SessionOf(handle);
  if (!s) return kMissing;
  const Option* o = OptionNamed(name);
  if (!o) return kUnknownOption;
  if (!s->attached || o->kind != kind) return kFailed;
  auto it = s->options.find(name);
  if (it == s->options.end()) return kFailed;  // the printer lacks it
  const Value& v = it->second;
  if (kind == Kind::String) {
    if (v.number) return kFailed;
    size_t cap = size ? size : kStringDefault;
    if (v.text.size() >= cap) return kTooSmall;
    CopyOut(static_cast<char*>(out), cap, v.text);
    return kOk;
  }
  if (!v.number) return kFailed;
  if (size < sizeof(LONG)) return kTooSmall;
  LONG n = kind == Kind::Boolean ? (v.integer == 1 ? 1 : 0) : v.integer;
  std::memcpy(out, &n, sizeof n);
  return kOk;
}

}  // namespace


// 0 and a new session in *handle; -2 without handle; -1 out of memory.
TAVO_EXPORT LONG DQWInit(void** handle) {
  if (!handle) return kMissing;
  *handle = nullptr;
  auto* s = new (std::nothrow) Session;
  if (!s) return kFailed;
  std::lock_guard g(SessionsLock());
  Sessions().insert(s);
  *handle = s;
  return kOk;
}

TAVO_EXPORT LONG DQWUnInit(void* handle) {
  Session* s = SessionOf(handle);
  if (!s) return kMissing;
  {
    std::lock_guard g(SessionsLock());
    Sessions().erase(s);
  }
  delete s;
  return kOk;
}

TAVO_EXPORT LONG DQWFindClearFilter(void* handle) {
  Session* s = SessionOf(handle);
  if (!s) return kMissing;
  s->filters.clear();
  return kOk;
}

TAVO_EXPORT LONG DQWFindAddFilter(void* handle, const char* model) {
  Session* s = SessionOf(handle);
  if (!s || !model) return kMissing;
  if (*model) s->filters.push_back(model);
  return kOk;
}

// Commands "CmdSetCommunityFind" and "CmdSetCommunityGetOption" take a
// community of 1 to 32 printable ASCII characters; *size is the value's
// buffer (in), the length used (out).
TAVO_EXPORT LONG DQWCommandString(void* handle, const char* command, const char* value, DWORD* size) {
  Session* s = SessionOf(handle);
  if (!s || !command || !value || !size) return kMissing;
  size_t n = strnlen(value, *size);
  if (n == 0 || n > LM_SNMP_MAX_COMMUNITY || n == *size) return kFailed;
  for (size_t i = 0; i < n; ++i)
    if (value[i] < 0x20 || value[i] > 0x7e) return kFailed;
  if (std::strcmp(command, "CmdSetCommunityFind") == 0)
    s->findCommunity.assign(value, n);
  else if (std::strcmp(command, "CmdSetCommunityGetOption") == 0)
    s->getCommunity.assign(value, n);
  else
    return kUnknownOption;
  *size = static_cast<DWORD>(n);
  return kOk;
}

// Kind 1 only (no IPX here). 0 with the number of printers found that pass
// the filters (possibly 0); -1 for an address that is no IPv4 address or
// name, or when nothing could be sent.
TAVO_EXPORT LONG DQWFindDeviceSNMP(void* handle, const char* address, DWORD kind, DWORD timeoutMs, DWORD retries,
                                     DWORD* count) {
  Session* s = SessionOf(handle);
  if (!s || !address || !count) return kMissing;
  *count = 0;
  s->found.clear();
  s->next = 0;
  DWORD target = 0;
  if (kind != 1 || !Resolve(address, &target)) return kFailed;
  std::vector<DWORD> targets;
  bool broadcast = false;
  if ((target >> 24) == 127 && (target & 0xff) == 0xff) {
    for (DWORD host = 1; host < 255; ++host) targets.push_back((target & 0xffffff00u) | host);
  } else {
    targets.push_back(target);
    broadcast = (target & 0xff) == 0xff;
  }
  int status = 0;
  std::vector<Printer> printers = Identify(targets, broadcast, s->findCommunity, timeoutMs, retries, &status);
  if (status != 0) return kFailed;
  for (Printer& p : printers)
    if (Matches(s->filters, p.model)) s->found.push_back(std::move(p));
  *count = static_cast<DWORD>(s->found.size());
  return kOk;
}

// Nonzero while a printer is returned: its address (40 bytes), host name,
// model and device ID (256 bytes each).
TAVO_EXPORT LONG DQWGetDeviceNext(void* handle, char* address, char* hostName, char* model, char* deviceId,
                                    void* /*ignored*/) {
  Session* s = SessionOf(handle);
  if (!s || !address || !hostName || !model || !deviceId || s->next >= s->found.size()) return 0;
  const Printer& p = s->found[s->next++];
  CopyOut(address, 40, DottedOf(p.address));
  CopyOut(hostName, 256, p.hostName);
  CopyOut(model, 256, p.model);
  CopyOut(deviceId, 256, p.deviceId);
  return 1;
}

// 0 when the agent at address (IPv4 text or a name that resolves) answered
// as a printer; -1 otherwise.
TAVO_EXPORT LONG DQWInitDevice(void* handle, const char* address, DWORD kind, DWORD timeoutMs, DWORD retries) {
  Session* s = SessionOf(handle);
  if (!s || !address) return kMissing;
  s->attached = false;
  s->options.clear();
  DWORD target = 0;
  if (kind != 1 || !Resolve(address, &target) || (target & 0xff) == 0xff || (target & 0xff) == 0) return kFailed;
  int status = 0;
  std::vector<Printer> printers = Identify({target}, false, s->getCommunity, timeoutMs, retries, &status);
  if (status != 0 || printers.size() != 1) return kFailed;
  s->printer = printers[0];
  s->attached = true;
  return kOk;
}

// Nonzero when the attached printer's model passes the filter.
TAVO_EXPORT LONG DQWIsSupportedOID(void* handle, const char* model) {
  Session* s = SessionOf(handle);
  if (!s || !s->attached) return 0;
  return !model || !*model || s->printer.model.compare(0, std::strlen(model), model) == 0;
}

// Reads every option of the attached printer; those it does not answer
// stay unknown. 0 when the printer answered at all.
TAVO_EXPORT LONG DQWRefreshOptions(void* handle) {
  Session* s = SessionOf(handle);
  if (!s) return kMissing;
  if (!s->attached) return kFailed;
  s->options.clear();
  s->options["Model"] = Value{false, 0, s->printer.model};
  bool any = false;
  for (const Option& o : kOptions) {
    if (!o.oid) continue;
    int status = 0;
    DQW_Request r{{s->printer.address}, AgentPort(), s->getCommunity, {o.oid}, 1000, 0, false};
    status = DQW_Exchange(r, [&](DWORD, const LM_SnmpMessage& m) {
      any = true;
      if (m.errorStatus != 0) return;
      const LM_SnmpBinding& b = m.bindings[0];
      Value v;
      if (o.kind == Kind::String) {
        if (!StringOf(b, &v.text)) return;
      } else if (b.valueType == LM_BER_INTEGER || b.valueType == LM_BER_GAUGE || b.valueType == LM_BER_COUNTER) {
        v.number = true;
        v.integer = LM_BindingInteger(b);
      } else {
        return;
      }
      s->options[o.name] = v;
    });
    if (status != 0) return kFailed;
  }
  return any ? kOk : kFailed;
}

TAVO_EXPORT LONG DQWGetOptionValueBoolean(void* handle, const char* name, WORD size, void* out) {
  return QueryValue(handle, name, size, out, Kind::Boolean);
}
TAVO_EXPORT LONG DQWGetOptionValueInteger(void* handle, const char* name, WORD size, void* out) {
  return QueryValue(handle, name, size, out, Kind::Integer);
}
TAVO_EXPORT LONG DQWGetOptionValueUInteger(void* handle, const char* name, WORD size, void* out) {
  return QueryValue(handle, name, size, out, Kind::UInteger);
}
TAVO_EXPORT LONG DQWGetOptionValueString(void* handle, const char* name, WORD size, void* out) {
  return QueryValue(handle, name, size, out, Kind::String);
}

// TCP/IP (1) is usable; IPX (2) is not.
TAVO_EXPORT LONG DQWTransportAvailable(DWORD transport) { return transport == 1; }

