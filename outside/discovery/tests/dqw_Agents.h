// Two snmpd agents on loopback at one port: the simulated printer on
// 127.0.0.2 and a printer of another model on 127.0.0.3, with the discovery
// stand-in pointed at their port.
#pragma once
#include <string>

#include "platform/winerror.h"
#include "platform/winreg.h"
#include "tools/simprinter/SimSnmpAgent.h"

constexpr char kDqwDeviceId[] = "1.3.6.1.4.1.5310.2.2.1.0";

inline void DqwSetAgentPort(WORD port) {
  HKEY k;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quillon\\DeviceDiscovery", 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &k, nullptr) != ERROR_SUCCESS)
    return;
  DWORD v = port;
  RegSetValueExW(k, u"SnmpPort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  RegCloseKey(k);
}

struct DqwAgents {
  SimSnmpAgent printer, other;
  // The second agent shares the first one's port, which another test may
  // hold on its address: then both move to another port.
  bool Start() {
    for (int attempt = 0; attempt < 5; ++attempt)
      if (TryStart()) return true;
    return false;
  }

 private:
  bool TryStart() {
    other.Stop();
    printer.Stop();
    if (!printer.Start("morvik",
                       "override 1.3.6.1.2.1.1.5.0 octet_str \"vantor-lab\"\n"
                       "override " + std::string(kDqwDeviceId) +
                           " octet_str \"MFG:Quillon;CMD:PJL,KORA;MDL:Vantor 4410N;\"\n"
                           "override 1.3.6.1.4.1.5310.2.3.1.0 integer 1\n"
                           "override 1.3.6.1.4.1.5310.2.3.2.0 integer 3\n"
                           "override 1.3.6.1.4.1.5310.2.3.3.0 integer 2\n"
                           "override 1.3.6.1.2.1.25.2.2.0 integer 524288\n",
                       "127.0.0.2"))
      return false;
    if (!other.Start("morvik",
                     "override 1.3.6.1.2.1.1.5.0 octet_str \"orbis\"\n"
                     "override " + std::string(kDqwDeviceId) + " octet_str \"MFG:Other;MDL:Orbis 200;\"\n",
                     "127.0.0.3", printer.Port()))
      return false;
    DqwSetAgentPort(printer.Port());
    return true;
  }
};
