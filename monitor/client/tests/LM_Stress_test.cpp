// Several ports, each with status-manager clients and their notification
// threads, driven at once from threads that write and deliver status, make
// and finish job nodes, synchronise and release clients, while the
// status-monitor utility renames printers and restarts its store; then the
// ports close. Run under ThreadSanitizer by the test command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/job/LM_JobWrap.h"
#include "monitor/tests/LM_StatusFixture.h"
#include "platform/winspool_data.h"
#include "platform/winsync.h"

namespace {

// Puts three ports under load from four thread bodies each, twelve threads in all, against one
// shared status manager. Each thread gets a pointer to its port's Work, so the four threads of a
// port contend for the same context while the manager is contended across ports. The set-up links
// the ports and synchronises their clients before the first thread starts, and the ports are
// destroyed only after the threads are joined.
constexpr int kPorts = 3;
constexpr int kRounds = 60;

struct Work {
  LM_PortContext* port;
  LM_Manager* manager;
  std::u16string printers[2];
  int seed;
};

DWORD statusWriter(LPVOID p) {
  auto* w = static_cast<Work*>(p);
  LM_PortContext* c = w->port;
  for (int i = 0; i < kRounds; ++i) {
    // The seed shifts the index, so the ports write different values in the same round: in round 0
    // the seeds 0, 1 and 2 pick 0x1, 0x10000 and 0x8000.
    static const DWORD kW2[] = {0x1, 0x10000, 0x8000, 0x20, 0x4000};
    LM_EnterPort(c);
    LM_StorePrinterStatus(c, 0, i % 7 == 0 ? 0x100 : 0, kW2[(i + w->seed) % 5]);
    LM_LeavePort(c);
    LM_SetErrorVariables(c, 1);
    LM_SetPanelVariables(c, 1);
    LM_DeliverChanges(c);
    LM_PublishPrinterStatus(c);
    LM_SetPrinterStatusFlag(c, i & 1);
  }
  return 0;
}

DWORD jobMaker(LPVOID p) {
  auto* w = static_cast<Work*>(p);
  LM_PortContext* c = w->port;
  for (int i = 0; i < kRounds; ++i) {
    // The port mutex is taken before the critical section and released after it. A wait that ends
    // in anything but WAIT_OBJECT_0 ends the thread.
    if (LM_TakePortMutex(c) != WAIT_OBJECT_0) break;
    LM_EnterPort(c);
    c->currentClient = c->clients;
    LM_AddJobNode(1000 + i, c);
    if (LM_StatusVariable* q = LM_FindStatusVariable("PrinterQueue", c->statusVariables, c, 1)) q->changed = 1;
    LM_DeliverChanges(c);
    // Rounds 2, 5, 8 and so on update the queue; the others release a node only while at least two
    // are linked.
    if (i % 3 == 2) LM_UpdateQueue(c, FALSE);
    else if (c->jobNodeHead && c->jobNodeHead != c->jobNodeTail) LM_ReleaseJobNode(c);
    LM_LeavePort(c);
    LM_ReleasePortMutex(c);
  }
  return 0;
}

DWORD clientChurn(LPVOID p) {
  auto* w = static_cast<Work*>(p);
  LM_PortContext* c = w->port;
  for (int i = 0; i < kRounds / 4; ++i) {
    LM_SyncManagerClients(c);
    LM_EnterPort(c);
    // Only odd rounds release the head client. The list can be empty here, so the head is tested
    // under the same lock that covers the release.
    if (i % 2 && c->clients) LM_ReleaseManagerClient(c->clients, c);
    LM_LeavePort(c);
    LM_ClearState(c, LM_STATE_TERMINATE);
    LM_RebindStatusManager(c);
    Sleep(5);
  }
  return 0;
}

DWORD utility(LPVOID p) {
  auto* w = static_cast<Work*>(p);
  HANDLE start = CreateEventW(nullptr, FALSE, FALSE, u"Global\\KTTLSDB:START_STATUS");
  for (int i = 0; i < kRounds / 4; ++i) {
    const DWORD ext = static_cast<DWORD>(i);
    w->manager->setItem(w->printers[0].c_str(), "PrinterExtStatus", &ext, 4);
    // Odd rounds move the second printer to another name and even rounds give its own name back;
    // the last round is 14, so it ends under its own name.
    w->manager->setPrinterName(w->printers[1].c_str(), i & 1 ? u"Elsewhere" : w->printers[1].c_str());
    if (i % 5 == 4) SetEvent(start);
    Sleep(3);
  }
  CloseHandle(start);
  return 0;
}

using Stress = LM_StatusTest;

TEST_F(Stress, PortsClientsAndJobsOnThreads) {
  LM_PortContext* ports[kPorts] = {c};
  const char16_t* names[kPorts] = {u"USB001", u"USB002", u"USB003"};
  for (int i = 1; i < kPorts; ++i) {
    ASSERT_TRUE(tavo_sim_AddPort(names[i], u"TAVOPM", nullptr));
    LM_EnterPort(nullptr);
    ports[i] = LM_CreatePortContext(names[i], nullptr);
    LM_LeavePort(nullptr);
    ASSERT_NE(ports[i], nullptr);
    LM_ClassifyPort(ports[i]);
  }
  Work work[kPorts];
  for (int i = 0; i < kPorts; ++i) {
    work[i].port = ports[i];
    work[i].manager = &manager;
    work[i].seed = i;
    for (int k = 0; k < 2; ++k) {
      work[i].printers[k] = u"P" + std::u16string(1, char16_t(u'0' + i)) + std::u16string(1, char16_t(u'a' + k));
      if (i == 0 && k == 0) work[i].printers[k] = u"Vantor";
      else ASSERT_TRUE(tavo_sim_AddPrinter(work[i].printers[k].c_str(), names[i], k ? LM_OTHER_DRIVER : LM_KNOWN_DRIVER));
      tavo_sim_SetPrinterAttributes(work[i].printers[k].c_str(), k ? 0 : PRINTER_ATTRIBUTE_ENABLE_BIDI);
    }
    ports[i]->modelMask = LM_MODEL_4410N;
    LM_SyncManagerClients(ports[i]);
  }
  std::vector<HANDLE> threads;
  for (Work& w : work)
    for (LPTHREAD_START_ROUTINE body : {statusWriter, jobMaker, clientChurn, utility})
      threads.push_back(CreateThread(nullptr, 0, body, &w, 0, nullptr));
  for (HANDLE t : threads) {
    // The threads use the Work records on this test's stack and the port contexts, so both must
    // outlive every join.
    ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    CloseHandle(t);
  }
  for (int i = 0; i < kPorts; ++i) {
    SetEvent(ports[i]->portStopEvent);
    if (i == 0) continue;  // the fixture closes its own
    LM_EnterPort(nullptr);
    EXPECT_EQ(LM_DestroyPortContext(ports[i]), 1);
    LM_LeavePort(nullptr);
  }
  EXPECT_GT(manager.Count(u"P1a", "PrinterStatus"), 0u);
  EXPECT_EQ(manager.sessions(u"P1a", nullptr), 0u);
  EXPECT_EQ(manager.sessions(u"P2a", nullptr), 0u);
}

}  // namespace
