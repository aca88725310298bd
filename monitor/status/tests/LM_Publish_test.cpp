// Derivation, spooler publication and delivery over the status-manager
// stand-in.
#include "monitor/status/LM_Publish.h"

#include <gtest/gtest.h>

#include "monitor/job/LM_JobWrap.h"
#include "monitor/tests/LM_StatusFixture.h"
#include "platform/tavo_sim_monitor.h"
#include "platform/winspool_jobs.h"
#include "platform/winsync.h"

namespace {

using Status = LM_StatusTest;

// All ones marks a word with no known value, while JobStatus and the two display texts start at
// zero.
TEST_F(Status, ANewPortStartsUnconfirmed) {
  for (const char* name : {"ErrPaperJam", "ErrCoverOpen", "ErrSupplies", "ErrHWError", "IconState", "TonerRemain",
                           "CRURemain"})
    EXPECT_EQ(Word(name), 0xFFFFFFFFu) << name;
  EXPECT_EQ(Value("ErrNoPaper2"), std::string(8, '\xFF'));
  EXPECT_EQ(Word("JobStatus"), 0u);
  EXPECT_EQ(Value("PrinterDisplay"), std::string(132, '\0'));
  EXPECT_EQ(Value("PrinterDisplay2"), std::string(260, '\0'));
  std::string bins = Value("PrinterBinConfig");
  ASSERT_EQ(bins.size(), 4u + 5 * 12);
  EXPECT_EQ(Word("PrinterBinConfig"), 5u);
  // Reads a little-endian u16. Element n starts at byte 4 + n x 12, after the count word, so the
  // third u16 of element 2 is at 8 + 24 = 32.
  auto u16 = [&](size_t at) { return static_cast<BYTE>(bins[at]) | static_cast<BYTE>(bins[at + 1]) << 8; };
  EXPECT_EQ(u16(4), 2001);
  EXPECT_EQ(u16(6), 2001);
  EXPECT_EQ(u16(8), 0xFFFF);
  EXPECT_EQ(static_cast<BYTE>(bins[10]), 0xFF);
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(u16(4 + n * 12), n);
    EXPECT_EQ(u16(6 + n * 12), 3);
    EXPECT_EQ(u16(8 + n * 12), 9);
    EXPECT_EQ(static_cast<BYTE>(bins[10 + n * 12]), 0xF9);
  }
  EXPECT_EQ(Var("PrinterStatus")->value, nullptr);  // OpenPortEx gives it its first value
}

TEST_F(Status, ConfirmedStateResetsErrorsButNotTheCover) {
  c->modelMask = LM_MODEL_4410N;
  // Word 2 with 0x8000 is what the spooler map turns into door open, so the state is confirmed
  // with the cover error present and no jam.
  SetStatus(0, 0, 0x00008000);
  // Zeros go in first, so that a reset to all ones can be told from a value left alone.
  LM_PutWord(Var("ErrPaperJam")->value, 0, 0);
  LM_PutWord(Var("ErrCoverOpen")->value, 0, 0);
  LM_PutWord(Var("ErrSupplies")->value, 0, 0);
  ASSERT_EQ(LM_SetErrorVariables(c, 1), 1);
  EXPECT_EQ(Word("ErrPaperJam"), 0xFFFFFFFFu);
  EXPECT_EQ(Word("ErrCoverOpen"), 0u);
  EXPECT_EQ(Word("ErrSupplies"), 0u);  // left to the status block while confirmed
  // Unconfirmed (the printer does not answer): cover and supplies unavailable,
  // and the panel is reset every time.
  SetStatus(0, 0x100, 0);
  LM_PutWord(Var("IconState")->value, 0, 0);
  LM_SetErrorVariables(c, 0);
  LM_SetPanelVariables(c, 0);
  EXPECT_EQ(Word("ErrCoverOpen"), 0xFFFFFFFFu);
  EXPECT_EQ(Word("ErrSupplies"), 0xFFFFFFFFu);
  EXPECT_EQ(Word("IconState"), 0xFFFFFFFFu);
}

// A client of the known model with its manager, so that publication runs.
struct Publish : LM_StatusTest {
  // The base SetUp has to run first, since the lines after it already use the context c. A failed
  // bind ends the setup here, before a test can use a null client or manager.
  void SetUp() override {
    LM_StatusTest::SetUp();
    c->modelMask = LM_MODEL_4410N;
    client = LM_BindStatusManager(u"Vantor", c, TRUE);
    ASSERT_NE(client, nullptr);
    ASSERT_NE(client->manager, nullptr);
  }
  bool Published(DWORD* status, DWORD* severity) {
    return tavo_sim_GetPortStatus(u"USB001", status, nullptr, 0, severity) != FALSE;
  }
  LM_ManagerClient* client = nullptr;
};

TEST_F(Publish, TheFirstMatchingRowGivesPortStatusAndSeverity) {
  struct Case {
    DWORD w[3];
    DWORD status, severity;
  };
  // The row order decides when several bits are set. 0x00000001 alone publishes 0, yet 0x00008001
  // gives door open, so a row matches even when the words hold further bits.
  const Case cases[] = {
      {{0, 0, 0x00010000}, PORT_STATUS_PAPER_JAM, PORT_STATUS_TYPE_ERROR},
      {{0, 0, 0x00000001}, 0, 0},
      {{0, 0, 0x00008000}, PORT_STATUS_DOOR_OPEN, PORT_STATUS_TYPE_ERROR},
      {{0, 0, 0x00008001}, PORT_STATUS_DOOR_OPEN, PORT_STATUS_TYPE_ERROR},
      {{0, 0x100, 0x00010000}, 0, 0},  // row 1 (no answer) comes first
      {{0, 0, 0x00020000}, PORT_STATUS_OFFLINE, PORT_STATUS_TYPE_WARNING},
      {{0, 0x00008000, 0}, PORT_STATUS_WARMING_UP, PORT_STATUS_TYPE_INFO},
  };
  for (const Case& k : cases) {
    SetStatus(k.w[0], k.w[1], k.w[2]);
    ASSERT_EQ(LM_PublishPrinterStatus(c), 1);
    // 99 is none of the expected results, so a publication of 0 cannot be confused with variables
    // that were never filled.
    DWORD status = 99, severity = 99;
    ASSERT_TRUE(Published(&status, &severity));
    EXPECT_EQ(status, k.status) << k.w[2];
    EXPECT_EQ(severity, k.severity) << k.w[2];
  }
  // A first client of another model publishes 0 whatever the status.
  client->modelMask = 0;
  SetStatus(0, 0, 0x00010000);
  LM_PublishPrinterStatus(c);
  DWORD status = 99, severity = 99;
  Published(&status, &severity);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(severity, 0u);
}

// Holds the mutex from a second thread because a Windows mutex belongs to a thread: the test's own
// thread could take it again at once and would never find it busy. events[0] reports that it is
// held, events[1] asks for its release.
DWORD holdMutex(LPVOID p) {
  auto* events = static_cast<HANDLE*>(p);
  HANDLE m = CreateMutexW(nullptr, FALSE, u"REZARAR:OpenPrinterMutex");
  WaitForSingleObject(m, INFINITE);
  SetEvent(events[0]);
  WaitForSingleObject(events[1], INFINITE);
  ReleaseMutex(m);
  CloseHandle(m);
  return 0;
}

TEST_F(Publish, ABusyNamedMutexPublishesNothing) {
  SetStatus(0, 0, 0x00010000);
  // Leaves a paper jam in the spooler as a known earlier value, which the blocked publication
  // below must not replace.
  ASSERT_EQ(LM_PublishPrinterStatus(c), 1);
  HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HANDLE holder = CreateThread(nullptr, 0, holdMutex, events, 0, nullptr);
  // Without this wait the publication could run before the other thread owns the mutex and
  // succeed.
  ASSERT_EQ(WaitForSingleObject(events[0], INFINITE), WAIT_OBJECT_0);
  SetStatus(0, 0, 0x00008000);
  EXPECT_EQ(LM_PublishPrinterStatus(c), 0);
  DWORD status = 0, severity = 0;
  Published(&status, &severity);
  EXPECT_EQ(status, DWORD{PORT_STATUS_PAPER_JAM});  // still the earlier one
  SetEvent(events[1]);
  // Waits for the thread to end, not just for the signal, so the mutex is released before the next
  // publication tries it.
  WaitForSingleObject(holder, INFINITE);
  CloseHandle(holder);
  EXPECT_EQ(LM_PublishPrinterStatus(c), 1);
  Published(&status, &severity);
  EXPECT_EQ(status, DWORD{PORT_STATUS_DOOR_OPEN});
  for (HANDLE e : events) CloseHandle(e);
}

TEST_F(Publish, OpenPortStatusAndTheFlagOfJobsOnThePrinter) {
  ASSERT_EQ(LM_SetPrinterStatusBits(c, 1), 1);
  EXPECT_EQ(Value("PrinterStatus"), LM_Words(0, 0x800, 0));  // a USB port is bidirectional
  EXPECT_EQ(manager.Last(u"Vantor", "PrinterStatus"), LM_Words(0, 0x800, 0));
  // The flag is bit 0x8 of word 2, and the 0x800 already in word 1 has to survive it.
  EXPECT_EQ(LM_SetPrinterStatusFlag(c, 1), 1);
  EXPECT_EQ(manager.Last(u"Vantor", "PrinterStatus"), LM_Words(0, 0x800, 0x8));
  DWORD before = manager.Count(u"Vantor", "PrinterStatus");
  // Setting a flag that is already set changes no word, so the result is 0 and the manager gets no
  // second update.
  EXPECT_EQ(LM_SetPrinterStatusFlag(c, 1), 0);
  EXPECT_EQ(manager.Count(u"Vantor", "PrinterStatus"), before);
  LM_EnterPort(c);  // the client's notification thread reads the kind
  // The three kind bits together come out as the value 7 in PrinterExtStatus, and kind 0 below
  // brings it back to 0.
  c->kind = LM_KIND_OPEN | LM_KIND_BIDI | LM_KIND_USB_BIDI;
  ASSERT_EQ(LM_SetPrinterExtStatus(c), 1);
  EXPECT_EQ(manager.Last(u"Vantor", "PrinterExtStatus"), std::string("\x07\0\0\0", 4));
  c->kind = 0;
  LM_SetPrinterExtStatus(c);
  LM_LeavePort(c);
  EXPECT_EQ(Word("PrinterExtStatus"), 0u);
}

// Two clients share one port but have different model masks, so a single delivery has to send them
// different words.
TEST_F(Publish, AClientOfAnotherModelSeesThePrinterNotAvailable) {
  ASSERT_TRUE(tavo_sim_AddPrinter(u"Other", u"USB001", LM_OTHER_DRIVER));
  LM_ManagerClient* other = LM_BindStatusManager(u"Other", c, TRUE);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->modelMask, 0u);
  EXPECT_EQ(client->modelMask, LM_MODEL_4410N);
  SetStatus(0, 0, 0x00010000);
  LM_DeliverChanges(c);
  EXPECT_EQ(manager.Last(u"Vantor", "PrinterStatus"), LM_Words(0, 0, 0x00010000));
  // The jam bit is withheld from the other model, which gets 0x200 in word 1 in its place.
  EXPECT_EQ(manager.Last(u"Other", "PrinterStatus"), LM_Words(0, 0x200, 0));
  SetStatus(0, 0x100, 0);  // no answer reaches every client as it is
  LM_DeliverChanges(c);
  EXPECT_EQ(manager.Last(u"Other", "PrinterStatus"), LM_Words(0, 0x100, 0));
  // Same-model values go to the known model only.
  LM_StatusVariable* tag = LM_FindStatusVariable("ServiceTag", c->statusVariables, c, 1);
  // Eight bytes include the terminating zero; the rest of the 32-byte value is zero from its
  // allocation. Writing into the value directly does not mark it, so changed is set by hand.
  std::memcpy(tag->value, "ABC1234", 8);
  tag->changed = 1;
  EXPECT_GE(LM_DeliverChanges(c), 1);
  EXPECT_EQ(manager.Count(u"Vantor", "ServiceTag"), 1u);
  EXPECT_EQ(manager.Count(u"Other", "ServiceTag"), 0u);
}

TEST_F(Publish, AFailedDeliveryStaysChangedAndIsRetried) {
  manager.clearUpdates(u"Vantor");
  SetStatus(0, 0, 0x00004000);
  // Only the next update fails. The changed mark is what carries the value over to the second
  // call, which delivers it and clears the mark.
  manager.failUpdates(u"Vantor", 1);
  EXPECT_EQ(LM_DeliverChanges(c), 0);
  EXPECT_EQ(Var("PrinterStatus")->changed, 1);
  EXPECT_EQ(manager.Count(u"Vantor", "PrinterStatus"), 0u);
  EXPECT_EQ(LM_DeliverChanges(c), 1);
  EXPECT_EQ(Var("PrinterStatus")->changed, 0);
  EXPECT_EQ(manager.Last(u"Vantor", "PrinterStatus"), LM_Words(0, 0, 0x00004000));
  EXPECT_EQ(LM_DeliverChanges(c), 0);  // nothing changed since
  // A value without the keep flag is gone once delivered.
  c->currentClient = client;
  LM_AddJobNode(7, c);
  // The template holds no value for PrinterQueue, so allocate 1 is needed to get a zero-filled one
  // to deliver.
  LM_StatusVariable* queue = LM_FindStatusVariable("PrinterQueue", c->statusVariables, c, 1);
  queue->changed = 1;
  EXPECT_EQ(LM_DeliverChanges(c), 1);
  // PrinterQueue has flags 0, so its block is released after delivery and a later user must
  // allocate it again.
  EXPECT_EQ(queue->value, nullptr);
  EXPECT_EQ(manager.Count(u"Vantor", "PrinterQueue"), 1u);
}

TEST_F(Publish, AMutedClientGetsNothingButCountsAsServed) {
  client->flags |= LM_CLIENT_MUTED;
  manager.clearUpdates(u"Vantor");
  SetStatus(0, 0, 0x00004000);
  // The result is 1 although nothing reaches the manager: a muted client does not hold a value
  // back for a retry.
  EXPECT_EQ(LM_DeliverChanges(c), 1);
  c->currentClient = client;
  LM_AddJobNode(5, c);
  LM_AddJobNode(6, c);
  LM_StatusVariable* queue = LM_FindStatusVariable("PrinterQueue", c->statusVariables, c, 1);
  queue->changed = 1;
  EXPECT_EQ(LM_DeliverChanges(c), 1);
  // A null name counts the updates of every variable.
  EXPECT_EQ(manager.Count(u"Vantor", nullptr), 0u);
  client->flags &= ~LM_CLIENT_MUTED;
  // The record is looked up again with allocate 1, because a delivered PrinterQueue does not keep
  // its value.
  queue = LM_FindStatusVariable("PrinterQueue", c->statusVariables, c, 1);
  queue->changed = 1;
  EXPECT_EQ(LM_DeliverChanges(c), 1);
  EXPECT_EQ(manager.Count(u"Vantor", "PrinterQueue"), 1u);  // once for both nodes
}

TEST_F(Publish, AJobRecordWaitsForItsJobNode) {
  c->currentClient = client;
  LM_StatusVariable* sending = LM_FindStatusVariable("SendingJobInfo", c->statusVariables, c, 1);
  std::memcpy(sending->value, "Report", 7);
  // Word 72 is bytes 288 to 291, the last word of the 292-byte record, and holds the job id that
  // is matched with the job nodes.
  LM_PutWord(sending->value, 72, 42);
  sending->changed = 1;
  // No node has id 42 yet, so the record is neither sent nor dropped; adding the node is enough
  // for the next call to send it.
  EXPECT_EQ(LM_DeliverChanges(c), 0);
  EXPECT_EQ(sending->changed, 1);
  LM_AddJobNode(42, c);
  EXPECT_EQ(LM_DeliverChanges(c), 1);
  std::string got = manager.Last(u"Vantor", "SendingJobInfo");
  ASSERT_EQ(got.size(), 292u);
  EXPECT_EQ(got.substr(0, 7), std::string("Report\0", 7));
  EXPECT_EQ(static_cast<BYTE>(got[288]), 42);
}

TEST_F(Publish, WantedItemsUniteTheRequestGroups) {
  char list[] = "PrinterStatus;ServiceTag;DisplayLang";
  // The template gives the three names groups 0x01, 0x10 and 0x20, which unite to 0x31.
  EXPECT_EQ(LM_WantedItems(list, client, c), 0x31u);
  EXPECT_STREQ(list, "PrinterStatus;ServiceTag;DisplayLang");
  char queue[] = "PrinterQueue;Nothing";
  // PrinterQueue has no request group and an unknown name adds none, so the result is 0, not an
  // error.
  EXPECT_EQ(LM_WantedItems(queue, client, c), 0u);
  c->endOfDocumentMark = 1;
  // Neither name asks for 0x02; the end-of-document mark adds it.
  EXPECT_EQ(LM_WantedItems(queue, client, c), 0x02u);
}

// The value was delivered before this client existed, so binding has to send it from the kept
// values without a new change.
TEST_F(Publish, ANewClientCatchesUpOnTheCurrentValues) {
  SetStatus(0, 0, 0x00010000);
  LM_DeliverChanges(c);
  ASSERT_TRUE(tavo_sim_AddPrinter(u"Late", u"USB001", LM_KNOWN_DRIVER));
  ASSERT_NE(LM_BindStatusManager(u"Late", c, TRUE), nullptr);
  EXPECT_EQ(manager.Last(u"Late", "PrinterStatus"), LM_Words(0, 0, 0x00010000));
  EXPECT_EQ(manager.Count(u"Late", "IconState"), 1u);
  EXPECT_EQ(manager.Count(u"Late", "PrinterQueue"), 0u);  // no catch-up flag
}

TEST_F(Publish, UpdateQueueEjectsEarlierJobsAndDeletesTheOpenOne) {
  c->currentClient = client;
  DWORD ids[3];
  for (DWORD& id : ids) {
    id = tavo_sim_AddJob(u"Vantor", u"Doc", 0);
    LM_AddJobNode(id, c);
  }
  // The last of the three jobs is made the one being sent. The two before it are expected to be
  // ejected, this one deleted.
  c->state |= LM_STATE_JOB_OPEN | LM_STATE_TRAILER_DUE;
  c->jobId = ids[2];
  EXPECT_TRUE(LM_UpdateQueue(c, TRUE));
  DWORD ejected = 0;
  BOOL deleted = FALSE;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(tavo_sim_GetJobControls(ids[i], &ejected, &deleted));
    EXPECT_EQ(ejected, 1u);
  }
  ASSERT_TRUE(tavo_sim_GetJobControls(ids[2], &ejected, &deleted));
  EXPECT_TRUE(deleted);
  // Unlike LM_FinishAllJobs, which leaves its nodes linked, this call removes them as well.
  EXPECT_EQ(c->jobNodeHead, nullptr);
  EXPECT_EQ(c->owedLastPageEjected, 1u);
  EXPECT_EQ(manager.Last(u"Vantor", "PrinterQueue"), std::string(4, '\0'));
  EXPECT_TRUE(c->state & LM_STATE_JOB_FINISHED);
}

}  // namespace

namespace {

TEST_F(Publish, TheJobBeingSentIsDescribedAndEnded) {
  c->currentClient = client;
  // The job is created paused for the JobStatus check further down; the description of the job
  // does not depend on it.
  DWORD job = tavo_sim_AddJob(u"Vantor", u"Quarterly report", JOB_STATUS_PAUSED);
  c->jobId = job;
  LM_AddJobNode(job, c);
  ASSERT_EQ(LM_SetSendingJobInfo(c, 1), 1);
  std::string got = manager.Last(u"Vantor", "SendingJobInfo");
  ASSERT_EQ(got.size(), 292u);
  EXPECT_EQ(std::string(got.c_str()), "Quarterly report");
  EXPECT_EQ(LM_GetWord(reinterpret_cast<const BYTE*>(got.data()), 72), job);
  EXPECT_FALSE(LM_ReadState(c) & LM_STATE_SENDING_PUBLISHED);
  ASSERT_EQ(LM_SetSendingJobInfo(c, 0), 1);
  // The end of sending is delivered as a record of 292 zero bytes, so the name and job id are gone
  // too.
  EXPECT_EQ(manager.Last(u"Vantor", "SendingJobInfo"), std::string(292, '\0'));  // the end of sending
  // The pause of the spooler job reaches JobStatus bit 0x2.
  LM_AddState(c, LM_STATE_JOB_OPEN);
  EXPECT_EQ(LM_UpdateJobStatusFromSpooler(c), 1);
  EXPECT_EQ(manager.Last(u"Vantor", "JobStatus"), std::string("\x02\0\0\0", 4));
  c->jobId = 4242;  // a job the spooler does not know
  // The call still returns 1 for an unknown job, but sets SENDING_PUBLISHED, which stayed clear
  // for the known one.
  EXPECT_EQ(LM_SetSendingJobInfo(c, 1), 1);
  EXPECT_TRUE(LM_ReadState(c) & LM_STATE_SENDING_PUBLISHED);
  // The spooler job cannot be read, so there is no pause to follow and the result is 0.
  EXPECT_EQ(LM_UpdateJobStatusFromSpooler(c), 0);
}

}  // namespace
