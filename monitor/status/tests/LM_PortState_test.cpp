/*
 * Checks how a port reacts to draining, USTATUSOFF, poll pauses, a reset and the finishing of its
 * jobs. The tests work on the fixture's port context c: they set state bits, status words, poll
 * requests or job nodes by hand, call one function, and compare its result with the port's fields
 * or with what the simulated printer, spooler and status manager recorded. Waiting is measured on
 * a virtual clock.
 */
#include "monitor/status/LM_PortState.h"

#include <gtest/gtest.h>

#include <string>

#include "monitor/io/LM_PortIo.h"
#include "monitor/job/LM_JobWrap.h"
#include "monitor/tests/LM_StatusFixture.h"
#include "platform/tavo_sim_ticks.h"

namespace {

using PortState = LM_StatusTest;

TEST_F(PortState, TheDrainWaitsOnceForAPrinterWithMuchToSay) {
  port.printer.QueueReply(std::string(5000, 'x'));
  ULONGLONG before = tavo_sim_GetVirtualSleep();
  ASSERT_EQ(LM_DrainPort(0, c), 1);
  // The exact figure shows that 5000 queued bytes cost a single 4000 pause, not one for each read.
  EXPECT_EQ(tavo_sim_GetVirtualSleep() - before, 4000u);
  EXPECT_FALSE(LM_ReadState(c) & LM_STATE_TRANSACTION);
  port.printer.QueueReply(std::string(100, 'y'));
  before = tavo_sim_GetVirtualSleep();
  ASSERT_EQ(LM_DrainPort(1, c), 1);  // waiting before each read, no long pause
  EXPECT_LT(tavo_sim_GetVirtualSleep() - before, 4000u);
  EXPECT_GE(tavo_sim_GetVirtualSleep() - before, 2200u);
  tavo::sim::SimPrinter::Detach(u"USB001");
  EXPECT_EQ(LM_DrainPort(0, c), 0);
}

TEST_F(PortState, UstatusOffGoesOnlyToAnIdentifiedReadyPrinter) {
  LM_AddState(c, LM_STATE_IDENTIFIED);
  SetStatus(0, 0, 0x1);
  ASSERT_EQ(LM_SendUstatusOff(c), 1);
  EXPECT_NE(port.printer.Received().find("\x1b%-12345X@PJL USTATUSOFF\r\n\x1b%-12345X"), std::string::npos);
  // Each pair sets one bit in word 1 or word 2, so each bit must block the command by itself
  // although the port is still identified.
  for (auto w : {std::pair<DWORD, DWORD>{0x100, 0}, {0, 0x1000}, {0, 0x200}}) {
    SetStatus(0, w.first, w.second);
    EXPECT_EQ(LM_SendUstatusOff(c), 0);
  }
  SetStatus(0, 0, 0x1);
  LM_ClearState(c, LM_STATE_IDENTIFIED);
  EXPECT_EQ(LM_SendUstatusOff(c), 0);
}

// The steps build on one another: the pause at the suspension uses up the wake request set before
// it, but keeps the suspension.
TEST_F(PortState, PollPause) {
  EXPECT_EQ(LM_IsPollPaused(nullptr), 1);
  EXPECT_EQ(LM_IsPollPaused(c), 1);
  c->pollRequests[LM_POLL_WOKEN] = 1;
  EXPECT_EQ(LM_IsPollPaused(c), 0);
  // Suspended without a job: paused, USTATUSOFF owed for queued nodes.
  c->pollRequests[LM_POLL_SUSPEND] = 1;
  LM_AddJobNode(3, c);
  EXPECT_EQ(LM_IsPollPaused(c), 1);
  EXPECT_EQ(c->pollRequests[LM_POLL_WOKEN], 0u);
  EXPECT_EQ(c->pollRequests[LM_POLL_SUSPEND], 1u);
  EXPECT_EQ(c->pollRequests[LM_POLL_USTATUSOFF], 1u);
  // Suspended during a job: the cycle runs and the suspension is dropped.
  LM_AddState(c, LM_STATE_JOB_OPEN);
  EXPECT_EQ(LM_IsPollPaused(c), 0);
  EXPECT_EQ(c->pollRequests[LM_POLL_SUSPEND], 0u);
}

TEST_F(PortState, AResetForgetsJobsAndPublishesNoStatus) {
  c->modelMask = LM_MODEL_4410N;
  LM_ManagerClient* cl = LM_BindStatusManager(u"Vantor", c, TRUE);
  ASSERT_NE(cl, nullptr);
  SetStatus(0, 0, 0x10000);
  LM_PublishPrinterStatus(c);
  c->currentClient = cl;
  DWORD job = tavo_sim_AddJob(u"Vantor", u"Doc", 0);
  LM_AddJobNode(job, c);
  LM_AddState(c, LM_STATE_JOB_OPEN | LM_STATE_CLOSING);
  LM_ResetPortState(c);
  EXPECT_EQ(c->jobNodeHead, nullptr);
  // Of the two bits set above only CLOSING survives, so a reset does not cancel a close in
  // progress.
  EXPECT_EQ(LM_ReadState(c), DWORD{LM_STATE_CLOSING});
  DWORD ejected = 9, status = 9, severity = 9;
  tavo_sim_GetJobControls(job, &ejected, nullptr);
  EXPECT_EQ(ejected, 0u);  // the spooler is not told
  ASSERT_TRUE(tavo_sim_GetPortStatus(u"USB001", &status, nullptr, 0, &severity));
  // 0x10000 was published before the reset, so zero here means the reset overwrote it.
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(severity, 0u);
}

TEST_F(PortState, FinishAllJobsEjectsEveryJobAndEmptiesTheQueue) {
  c->modelMask = LM_MODEL_4410N;
  LM_ManagerClient* cl = LM_BindStatusManager(u"Vantor", c, TRUE);
  ASSERT_NE(cl, nullptr);
  c->currentClient = cl;
  DWORD a = tavo_sim_AddJob(u"Vantor", u"A", 0), b = tavo_sim_AddJob(u"Vantor", u"B", 0);
  LM_AddJobNode(a, c);
  LM_AddJobNode(b, c);
  ASSERT_EQ(LM_FinishAllJobs(c), 1);
  for (DWORD id : {a, b}) {
    DWORD ejected = 0;
    tavo_sim_GetJobControls(id, &ejected, nullptr);
    EXPECT_EQ(ejected, 1u);
  }
  EXPECT_NE(c->jobNodeHead, nullptr);  // the nodes stay
  // A count word of zero is delivered although the job nodes are still linked.
  EXPECT_EQ(manager.Last(u"Vantor", "PrinterQueue"), std::string(4, '\0'));
  EXPECT_EQ(LM_OpenPollSession(c), 1);
  EXPECT_EQ(c->pollTransaction, 1u);
  EXPECT_TRUE(LM_ReadState(c) & LM_STATE_TRANSACTION);
  LM_PortEndDoc(c);
  LM_ClearState(c, LM_STATE_TRANSACTION);
}

}  // namespace
