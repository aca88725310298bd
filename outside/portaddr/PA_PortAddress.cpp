// Port-address stand-in. A Standard TCP/IP port keeps its printer's address
// under the spooler's port configuration ("IPAddress", or "HostName" when
// that is empty); any other port has no network address.
#include <cstring>
#include <string>

#include "platform/winerror.h"
#include "platform/winreg.h"
#include "platform/winstring.h"
#include "platform/wintypes.h"

namespace {

constexpr char16_t kPortsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports";
constexpr size_t kAddressBytes = 48;
constexpr LONG kFoundIp = 0;
constexpr LONG kNone = -1;

bool ReadText(HKEY key, const char16_t* name, std::u16string* out) {
  char16_t text[256] = {};
  DWORD type = 0, size = sizeof text - sizeof(char16_t);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  *out = text;
  return true;
}

// The address as ANSI text that fits the caller's 48 bytes, or nothing.
LONG AddressOf(const char* portName, char* address) {
  if (!portName || !*portName || !address) return kNone;
  std::memset(address, 0, kAddressBytes);
  HKEY ports, key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPortsKey, 0, KEY_READ, &ports) != ERROR_SUCCESS) return kNone;
  std::u16string wide = tavo::ToUtf16(portName);
  LONG r = RegOpenKeyExW(ports, wide.c_str(), 0, KEY_READ, &key);
  RegCloseKey(ports);
  if (r != ERROR_SUCCESS) return kNone;
  std::u16string text;
  bool found = ReadText(key, u"IPAddress", &text) && !text.empty();
  if (!found) found = ReadText(key, u"HostName", &text) && !text.empty();
  RegCloseKey(key);
  if (!found || text.size() >= kAddressBytes) return kNone;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] <= 0x20 || text[i] >= 0x7f) {  // no address holds these
      std::memset(address, 0, kAddressBytes);
      return kNone;
    }
    address[i] = static_cast<char>(text[i]);
  }
  return kFoundIp;
}

}  // namespace

// 0: an address of kind 1 (TCP/IP) in address; -1: none. address holds 48 bytes.
TAVO_EXPORT LONG GetAddressFromPort(const char* portName, char* address) {
  return AddressOf(portName, address);
}

// 0: an IP address in address; -1: none.
TAVO_EXPORT LONG GetIPAddressFromPort(const char* portName, char* address) {
  return AddressOf(portName, address);
}

// The stand-in runs no threads of its own.
TAVO_EXPORT void WaitForRunningThreads() {}
