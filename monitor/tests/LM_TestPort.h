// A port context of the statically linked monitor units over our port
// monitor and the simulated printer, for the unit tests.
#pragma once
#include <string>
#include <vector>

#include "monitor/core/LM_Monitor.h"
#include "platform/tests/sim_root.h"
#include "platform/tavo_sim_monitor.h"
#include "platform/tavo_sim_store.h"
#include "platform/tavo_sim_ticks.h"
#include "platform/winspool.h"
#include "platform/winspool_jobs.h"
#include "tools/simprinter/SimPrinter.h"

// The spooler keeps its jobs beyond the printer's removal: a test deletes
// the jobs it queued, so that the next printer of the same name starts
// with an empty queue.
inline void LM_DeleteQueuedJobs(const char16_t* printerName) {
  HANDLE h = nullptr;
  if (printerName == nullptr || !OpenPrinterW(printerName, &h, nullptr)) return;
  DWORD needed = 0, count = 0;
  EnumJobsW(h, 0, 1000, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (needed > 0 && EnumJobsW(h, 0, 1000, 1, buffer.data(), needed, &needed, &count)) {
    const auto* jobs = reinterpret_cast<const JOB_INFO_1W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) SetJobW(h, jobs[i].JobId, 0, nullptr, JOB_CONTROL_DELETE);
  }
  ClosePrinter(h);
}

struct LM_TestPort {
  tavo::sim::SimPrinter printer;
  LM_PortContext* c = nullptr;

  // port: the name the context gets (and the device is attached under).
  bool Open(const char16_t* port, const char16_t* printerName = u"Vantor") {
    FreshSystemRoot("lm");
    LM_ProcessAttach();
    LM_State().osMajor = 10;
    LM_State().jobStatusMask = 0x1195;
    tavo_sim_SetVirtualTicks(TRUE, 100000);
    const MONITOR2* table = nullptr;
    HANDLE monitor = nullptr;
    if (!tavo_sim_GetMonitor(u"TAVOPM", &table, &monitor) &&
        (!tavo_sim_InstallMonitor(u"TAVOPM", u"tavopm.dll") || !tavo_sim_GetMonitor(u"TAVOPM", &table, &monitor)))
      return false;
    printer.AttachTo(port);
    port_ = port;
    printerName_ = printerName ? printerName : u"";
    LM_DeleteQueuedJobs(printerName);  // an earlier test's jobs are not this one's
    LM_EnterPort(nullptr);
    c = LM_CreatePortContext(port, printerName);
    LM_LeavePort(nullptr);
    if (!c) return false;
    c->portMonitor = *table;
    LM_ClassifyPort(c);
    return table->pfnOpenPort(monitor, c->portName, &c->portHandle) != FALSE;
  }
  ~LM_TestPort() {
    LM_DeleteQueuedJobs(printerName_.c_str());
    if (c) {
      c->portMonitor.pfnClosePort(c->portHandle);
      LM_EnterPort(nullptr);
      LM_DestroyPortContext(c);
      LM_LeavePort(nullptr);
    }
    if (!port_.empty()) tavo::sim::SimPrinter::Detach(port_.c_str());
    tavo_sim_RemoveMonitors();
    tavo_sim_SetVirtualTicks(FALSE, 0);
  }
  std::u16string port_, printerName_;
};

inline const BYTE* LM_Bytes(const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); }
inline DWORD LM_Size(const std::string& s) { return static_cast<DWORD>(s.size()); }
