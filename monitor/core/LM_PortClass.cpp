// Port classification: which ports the monitor talks to, and how.
#include <cstring>

#include "monitor/core/LM_Monitor.h"
#include "platform/winreg.h"
#include "platform/winspool_jobs.h"

namespace {

constexpr char16_t kTcpPortsKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports";

// Before Vista: the port is a subkey of the Standard TCP/IP Port monitor.
int tcpPortInRegistry(LPCWSTR portName) {
  HKEY key;
  // A missing key means that the TCP/IP port monitor has no ports here, so the answer is 0 and not
  // an error.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTcpPortsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  // Names are compared as ANSI text. If the conversion fails, want is null, the loop is skipped,
  // and the key is still closed below.
  char* want = LM_WideToAnsi(portName);
  int found = 0;
  WCHAR name[1024];
  for (DWORD i = 0; want && !found; ++i) {
    // RegEnumKeyExW overwrites chars with the length of the name it returned, so the full buffer
    // size has to be set again for each subkey.
    DWORD chars = 1024;
    if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    char* have = LM_WideToAnsi(name);
    // Equal lengths are checked first, so memcmp stays inside both blocks. The match is exact and
    // case-sensitive.
    if (have && std::strlen(have) == std::strlen(want) && std::memcmp(have, want, std::strlen(want) + 1) == 0)
      found = 1;
    LM_Free(have);
  }
  LM_Free(want);
  RegCloseKey(key);
  return found;
}

// Vista and later: the spooler's port list names the port's monitor.
int tcpPortInPortList(LPCWSTR portName) {
  DWORD needed = 0, count = 0;
  // Called without a buffer, this reports the bytes needed. Zero means there is no port to list.
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  if (!needed) return 0;
  auto* buffer = static_cast<BYTE*>(LM_Alloc(needed));
  if (!buffer) return 0;
  int found = 0;
  // The list can grow between the two calls. This call then fails and the port counts as not
  // TCP/IP.
  if (EnumPortsW(nullptr, 2, buffer, needed, &needed, &count)) {
    const auto* ports = reinterpret_cast<const PORT_INFO_2W*>(buffer);
    for (DWORD i = 0; i < count && !found; ++i) {
      const PORT_INFO_2W& p = ports[i];
      // A prefix test without regard to case, so a monitor name such as "tcpmon.dll, more" is
      // accepted too.
      if (!p.pMonitorName || !p.pPortName || !LM_StartsNoCaseW(p.pMonitorName, u"TCPMON.DLL")) continue;
      size_t n = LM_StrLenW(p.pPortName);
      found = n == LM_StrLenW(portName) && std::memcmp(p.pPortName, portName, n * sizeof(WCHAR)) == 0;
    }
  }
  LM_Free(buffer);
  return found;
}

bool isDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

}  // namespace

int LM_IsStandardTcpIpPort(LPCWSTR portName) {
  if (!portName) return 0;
  return LM_IsVistaOrLater() ? tcpPortInPortList(portName) : tcpPortInRegistry(portName);
}

int LM_IsBidiUsbPort(LPCWSTR portName) {
  if (!portName) return 0;
  if (LM_StartsNoCaseW(portName, u"MQUSB")) return 1;
  if (LM_StrLenW(portName) < 6 || !LM_StartsNoCaseW(portName, u"USB")) return 0;
  DWORD number = 0;
  for (LPCWSTR p = portName + 3; isDigit(*p); ++p) {
    number = number * 10 + static_cast<DWORD>(*p - u'0');
    // Stopping as soon as the value passes 128 also keeps a long run of digits from overflowing
    // the DWORD.
    if (number > 128) return 0;
  }
  // Text after the digits is ignored: "USB12x" gives 12 and passes, while "USB000" gives 0 and
  // fails.
  return number >= 1 && number <= 128;
}

int LM_IsComPort(LPCWSTR portName) {
  if (!portName || LM_StrLenW(portName) < 4 || !LM_StartsNoCaseW(portName, u"COM")) return 0;
  return portName[3] >= u'1' && portName[3] <= u'9';
}

namespace {
bool isShare(LPCWSTR name) {
  if (name[0] != u'\\' || name[1] != u'\\') return false;
  int backslashes = 0;
  for (LPCWSTR p = name + 2; *p; ++p)
    if (*p == u'\\') ++backslashes;
  // Counted after the leading pair: "\\host\queue" has one and is a share, "\\host" has none, and
  // "\\host\a\b" has two.
  return backslashes == 1;
}
}  // namespace

// The first match wins, so each name gets one kind. The TCP/IP test comes first and queries the
// spooler or the registry on each call with a name.
DWORD LM_PortKindOf(LPCWSTR portName) {
  if (!portName) return LM_KIND_OPEN | LM_KIND_OTHER;
  if (LM_IsStandardTcpIpPort(portName)) return LM_KIND_OPEN | LM_KIND_NETWORK | LM_KIND_BIDI;
  if (LM_IsBidiUsbPort(portName)) return LM_KIND_OPEN | LM_KIND_USB_BIDI | LM_KIND_BIDI;
  if (LM_IsComPort(portName)) return LM_KIND_OPEN | LM_KIND_SERIAL;
  if (isShare(portName)) return LM_KIND_OPEN | LM_KIND_SHARE;
  return LM_KIND_OPEN | LM_KIND_OTHER;
}

void LM_ClassifyPort(LM_PortContext* context) { context->kind = LM_PortKindOf(context->portName); }
