// A network port of the monitor over our port monitor's raw TCP and the
// simulated printer on loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "monitor/io/LM_PortIo.h"
#include "monitor/job/LM_JobWrap.h"
#include "monitor/tests/LM_TestPort.h"
#include "platform/winreg.h"

namespace {

// Sends one wrapped job through a real loopback socket and reads the printer's answer back. The
// order of the setup matters: the listener must have its port number before the registry values
// are written, and those must exist before pfnOpenPort looks for the address.
TEST(NetworkPort, WrapsAndTalksOverLoopbackTcp) {
  LM_TestPort port;
  tavo::sim::SimPrinterTcp server(port.printer);
  // Zero leaves the choice of a free TCP port to the listener; the number it returns goes into
  // PortNumber below.
  int tcp = server.Listen(0);
  ASSERT_NE(tcp, 0);
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(tavo_sim_AddPort(u"IP_127.0.0.1", u"TCPMON.DLL", u"Standard TCP/IP Port"));
  FreshSystemRoot("lmnet");
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                            u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\"
                            u"IP_127.0.0.1",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const char16_t host[] = u"127.0.0.1";
  DWORD number = static_cast<DWORD>(tcp);
  // sizeof host counts the terminating null as well, which a REG_SZ value has to include.
  RegSetValueExW(k, u"HostName", 0, REG_SZ, reinterpret_cast<const BYTE*>(host), sizeof host);
  RegSetValueExW(k, u"PortNumber", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  RegCloseKey(k);
  LM_ProcessAttach();
  LM_EnterPort(nullptr);
  port.c = LM_CreatePortContext(u"IP_127.0.0.1", u"Vantor");
  LM_LeavePort(nullptr);
  ASSERT_NE(port.c, nullptr);
  LM_State().osMajor = 10;
  ASSERT_TRUE(tavo_sim_InstallMonitor(u"TAVOPM", u"tavopm.dll"));
  const MONITOR2* table = nullptr;
  HANDLE monitor = nullptr;
  ASSERT_TRUE(tavo_sim_GetMonitor(u"TAVOPM", &table, &monitor));
  port.c->portMonitor = *table;
  LM_ClassifyPort(port.c);
  EXPECT_EQ(port.c->kind, 0x105u);
  ASSERT_TRUE(table->pfnOpenPort(monitor, port.c->portName, &port.c->portHandle));
  LM_PortContext* c = port.c;

  char jcid[LM_JCID_CHARS] = {};
  ASSERT_GE(LM_MakeJobClientIdGuid(jcid), 24u);
  char header[LM_WRAP_TEXT_MAX];
  size_t n = LM_BuildJobHeader(header, {false, true, true, jcid}, c);
  // The job brings its own UEL and a second one that ends the KORA data, so the printer should
  // count just the four bytes between them as job data. The status query after it makes the
  // printer answer.
  std::string job = std::string(header) + "\x1b%-12345X@PJL ENTER LANGUAGE=KORA\r\nKORA\x1b%-12345X@PJL INFO STATUS\r\n";
  bool opened = false;
  ASSERT_TRUE(LM_BeginTransaction(c, &opened));
  LM_SetPortTimeouts(c);
  DWORD sent = 0;
  ASSERT_TRUE(LM_SendToPrinter(c, LM_Bytes(job), LM_Size(job), &sent, TRUE, FALSE));
  EXPECT_EQ(sent, job.size());
  BYTE* answer = nullptr;
  DWORD size = 0, length = 0;
  // TCP may deliver the answer in pieces, so reading goes on until the form feed that ends a PJL
  // reply, at most 50 times. The same buffer is passed each time and grows as needed; strchr
  // relies on a null after the bytes read.
  for (int i = 0; i < 50 && !(answer && std::strchr(reinterpret_cast<char*>(answer), '\f')); ++i)
    ASSERT_TRUE(LM_ReadAnswer(c, &answer, &size, &length));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(answer)),
            "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"Ready\"\r\nONLINE=TRUE\r\n\f");
  LM_Free(answer);
  LM_EndTransaction(c, opened);
  EXPECT_EQ(n, 9 + 27 + std::strlen(jcid));  // 60 with a 24-digit JCID
  auto jobs = port.printer.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  // The printer took the JCID from the monitor's header, which shows that header and job arrived
  // as one job.
  EXPECT_EQ(jobs[0].jcid, jcid);
  EXPECT_EQ(jobs[0].data, "KORA");
  server.Stop();
}

}  // namespace
