/*
 * Checks what the port's send, write and read calls do when a simulated USB printer moves all,
 * some or none of the bytes, or fails. The tests script the outcome of the coming writes, make the
 * calls, then compare what the printer received with what the port context still holds. A script
 * is used up one step per write, and after its last step writes go through whole, so the number of
 * steps must match the number of tries. State carries over from call to call within a test, which
 * makes the order of calls part of what is tested.
 */
#include "monitor/io/LM_PortIo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/tests/LM_TestPort.h"
#include "platform/winerror.h"

namespace {

using Step = tavo::sim::WriteStep;

// One step answers one write, so n = 50 uses up exactly the LM_SEND_TRIES of one stuck send.
std::vector<Step> nothingMoves(int n) { return std::vector<Step>(static_cast<size_t>(n), Step{Step::None, 0, 0}); }

// Goes by heldLength and not by a terminating null; no held buffer reads as an empty string.
std::string held(const LM_PortContext* c) {
  return c->heldData ? std::string(reinterpret_cast<char*>(c->heldData), static_cast<size_t>(c->heldLength)) : "";
}

struct PortIo : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(port.Open(u"USB001")); }
  LM_TestPort port;
};

// Held data keeps its order whatever each write moves: nothing after fifty
// tries, one byte, part, then everything.
TEST_F(PortIo, HeldDataStaysInOrder) {
  LM_PortContext* c = port.c;
  port.printer.ScriptWrites(nothingMoves(50));
  ULONGLONG slept = tavo_sim_GetVirtualSleep();
  DWORD sent = 9;
  EXPECT_FALSE(LM_SendToPrinter(c, LM_Bytes("AAAA"), 4, &sent, TRUE, FALSE));
  EXPECT_EQ(sent, 0u);
  // The pauses lie between the tries, so 50 tries make 49 pauses, 49000 ms of virtual time.
  EXPECT_EQ(tavo_sim_GetVirtualSleep() - slept, 49u * 1000u);  // fifty tries a second apart
  EXPECT_EQ(held(c), "AAAA");
  // The value stands for no tick: a send that moves nothing at all does not start the stall clock.
  EXPECT_EQ(c->stalledWriteTick, 0xFFFFFFFFu);

  // AAAA loses one byte and becomes AAA, then the new BB is queued behind it, giving AAABB. The
  // call still returns FALSE because none of its own data moved; last error 0 tells this case from
  // a real failure.
  port.printer.ScriptWrites({Step{Step::Part, 1, 0}});  // one held byte goes
  EXPECT_FALSE(LM_SendToPrinter(c, LM_Bytes("BB"), 2, &sent, TRUE, FALSE));
  EXPECT_EQ(GetLastError(), 0u);  // no error: it moved
  EXPECT_EQ(held(c), "AAABB");
  EXPECT_EQ(c->stalledWriteTick, GetTickCount());

  EXPECT_TRUE(LM_SendToPrinter(c, LM_Bytes("XX"), 2, &sent, FALSE, FALSE));  // held bytes first, then XX
  EXPECT_EQ(held(c), "");

  // With two of four bytes already at the printer the other two cannot be dropped without tearing
  // the data, so CC is held although hold is FALSE and the call succeeds.
  port.printer.ScriptWrites({Step{Step::Part, 2, 0}});  // new data moves in part: the rest is held
  EXPECT_TRUE(LM_SendToPrinter(c, LM_Bytes("CCCC"), 4, &sent, FALSE, FALSE));
  EXPECT_EQ(sent, 2u);
  EXPECT_EQ(held(c), "CC");
  EXPECT_TRUE(LM_SendToPrinter(c, LM_Bytes("DD"), 2, &sent, TRUE, FALSE));
  EXPECT_EQ(held(c), "");
  // The pieces add up in order: A, then AAABB, XX, CC, the held CC and DD.
  EXPECT_EQ(port.printer.Received(), "AAAABBXXCCCCDD");
  EXPECT_FALSE(c->state & LM_STATE_TRANSACTION);  // each send ended its own transaction
}

TEST_F(PortIo, NewDataWaitsBehindHeldDataOnlyWhenAskedToHold) {
  LM_PortContext* c = port.c;
  port.printer.ScriptWrites(nothingMoves(50));
  DWORD sent = 0;
  EXPECT_FALSE(LM_SendToPrinter(c, LM_Bytes("first"), 5, &sent, TRUE, FALSE));
  // A hundred steps cover two stuck sends of fifty tries each. The send without hold leaves its
  // data to the caller, the one with hold appends it behind the bytes already waiting.
  port.printer.ScriptWrites(nothingMoves(100));
  EXPECT_FALSE(LM_SendToPrinter(c, LM_Bytes("lost"), 4, &sent, FALSE, FALSE));
  EXPECT_FALSE(LM_SendToPrinter(c, LM_Bytes("kept"), 4, &sent, TRUE, FALSE));
  EXPECT_EQ(held(c), "firstkept");
  port.printer.ScriptWrites({});
  EXPECT_TRUE(LM_SendToPrinter(c, nullptr, 0, &sent, FALSE, FALSE));
  EXPECT_EQ(port.printer.Received(), "firstkept");
}

TEST_F(PortIo, AFailedPartialUsbWriteKeepsEverything) {
  LM_PortContext* c = port.c;
  // The write reports two bytes moved but fails. Unlike a successful partial write, its count is
  // not taken off what has to be sent, so all four bytes stay held.
  port.printer.ScriptWrites({Step{Step::Fail, 2, ERROR_GEN_FAILURE}});
  DWORD sent = 0;
  EXPECT_FALSE(LM_SendToPrinter(c, LM_Bytes("WXYZ"), 4, &sent, TRUE, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(held(c), "WXYZ");  // the whole request, sent again as it was
  EXPECT_EQ(c->writeFailed, 1u);
  EXPECT_EQ(c->lastWriteError, ERROR_GEN_FAILURE);
}

TEST_F(PortIo, OnlyWhenIdentifiedNeedsAnIdentifiedPrinter) {
  DWORD sent = 0;
  // The refused data is not held even though hold is TRUE: after the second call the printer has
  // received the line once, not twice.
  EXPECT_FALSE(LM_SendToPrinter(port.c, LM_Bytes("@PJL\r\n"), 6, &sent, TRUE, TRUE));
  EXPECT_EQ(port.printer.Received(), "");
  port.c->state |= LM_STATE_IDENTIFIED;
  EXPECT_TRUE(LM_SendToPrinter(port.c, LM_Bytes("@PJL\r\n"), 6, &sent, TRUE, TRUE));
  EXPECT_EQ(port.printer.Received(), "@PJL\r\n");
}

TEST_F(PortIo, JobWritesKeepTheTail) {
  LM_PortContext* c = port.c;
  // Bytes 0 to 119 are j and 120 to 199 are t, so the last 80 bytes are exactly the t run.
  std::string data(200, 'j');
  data.replace(120, 80, std::string(80, 't'));
  DWORD written = 0;
  ASSERT_TRUE(LM_WriteKeepTail(c, LM_Bytes(data), LM_Size(data), &written));
  EXPECT_EQ(written, 200u);
  EXPECT_EQ(std::string(c->jobTail), std::string(80, 't'));
  // A write shorter than the tail replaces it whole; the three bytes are not appended to the
  // earlier 80.
  ASSERT_TRUE(LM_WriteKeepTail(c, LM_Bytes("end"), 3, &written));
  EXPECT_STREQ(c->jobTail, "end");

  // A cancelled job is passed on as a failure, while a time-out comes back as success with zero
  // bytes written. The time-out can then be seen in lastWriteError alone, which is where
  // LM_WritePort looks for it.
  port.printer.ScriptWrites({Step{Step::Fail, 0, ERROR_PRINT_CANCELLED}, Step{Step::Fail, 0, ERROR_TIMEOUT}});
  EXPECT_FALSE(LM_WriteKeepTail(c, LM_Bytes("abc"), 3, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_CANCELLED));
  EXPECT_TRUE(LM_WriteKeepTail(c, LM_Bytes("abc"), 3, &written));  // a time-out is the spooler's to retry
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(c->lastWriteError, ERROR_TIMEOUT);
}

TEST_F(PortIo, FreeMemoryChecksWriteFourKilobytesAtATime) {
  LM_PortContext* c = port.c;
  // Bit 0x2 of the port mode turns the free-memory checks on; the buffer fields below agree with
  // each other, 32 blocks of 16 KB making 512 KB.
  c->portMode = 0x3;
  c->receiveBufferBytes = 512 * 1024;
  c->receiveBufferUnitKb = 16;
  c->receiveBufferBlocks = 32;
  std::string job(10000, 'k');
  DWORD done = 0, written = 0;
  int writes = 0;
  while (done < job.size()) {
    ASSERT_TRUE(LM_WriteKeepTail(c, LM_Bytes(job) + done, LM_Size(job) - done, &written));
    ASSERT_LE(written, 4096u);
    done += written;
    ++writes;
  }
  // 10000 bytes go out as 4096, 4096 and 1808, and the same total is taken off the known free
  // bytes: 524288 - 10000 = 514288.
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(port.printer.Received().size(), 10000u);
  EXPECT_EQ(c->receiveBufferBytes, 512u * 1024u - 10000u);

  c->receiveBufferBlocks = 1;  // no room, and the device ID read again says so: the write waits
  tavo::sim::StatusBlock full;
  full.receiveUnits = 1;
  port.printer.SetStatus(full, 10001, "Ready");
  // Waiting is not an error to the caller: the call succeeds with nothing written, and
  // printerReady drops to 0.
  EXPECT_TRUE(LM_PortWrite(c, LM_Bytes("x"), 1, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(c->writeFailed, 1u);
  EXPECT_EQ(c->printerReady, 0);
}

TEST_F(PortIo, RawAnswersGrowTheirBuffer) {
  LM_PortContext* c = port.c;
  // The answer is 10 + 5000 + 2 bytes and a form feed, 5013 in all. In chunks of 100 that takes
  // many reads within one LM_ReadAnswer call, and it outgrows a first buffer of 4096 bytes.
  port.printer.SetMaxReadChunk(100);
  std::string echo = "@PJL ECHO " + std::string(5000, 'e') + "\r\n";
  DWORD sent = 0;
  ASSERT_TRUE(LM_SendToPrinter(c, LM_Bytes(echo), LM_Size(echo), &sent, FALSE, FALSE));
  BYTE* answer = nullptr;
  DWORD size = 0, length = 0;
  ASSERT_TRUE(LM_ReadAnswer(c, &answer, &size, &length));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(length, echo.size() + 1);  // and the form feed
  EXPECT_EQ(size % 4096, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(answer)), echo + "\f");
  LM_Free(answer);
}

TEST_F(PortIo, TransactionsOpenOnceAndUnreachablePrintersAreMarked) {
  LM_PortContext* c = port.c;
  bool opened = false;
  ASSERT_TRUE(LM_BeginTransaction(c, &opened));
  EXPECT_TRUE(opened);
  // Starts as true so that the check below proves the call sets it to false.
  bool again = true;
  ASSERT_TRUE(LM_BeginTransaction(c, &again));
  EXPECT_FALSE(again);
  // Ending with false must leave the transaction alone, since it belongs to the outer call that
  // opened it.
  LM_EndTransaction(c, again);
  EXPECT_TRUE(c->state & LM_STATE_TRANSACTION);
  LM_EndTransaction(c, opened);
  EXPECT_FALSE(c->state & LM_STATE_TRANSACTION);

  tavo::sim::SimPrinter::Detach(u"USB001");
  c->portMode = 1;
  EXPECT_FALSE(LM_ReadReplies(c, TRUE));
  EXPECT_TRUE(c->state & LM_STATE_UNREACHABLE);
  EXPECT_EQ(c->portMode, 0);
}

TEST(PortIoReads, GenFailureOnUsbCountsAsAFullRead) {
  LM_TestPort port;
  ASSERT_TRUE(port.Open(u"USB003"));
  // A port monitor whose read fails with no bytes and ERROR_GEN_FAILURE.
  port.c->portMonitor.pfnReadPort = [](HANDLE, LPBYTE, DWORD, LPDWORD read) -> BOOL {
    *read = 0;
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  };
  BYTE b[200];
  DWORD got = 0;
  EXPECT_TRUE(LM_PortRead(port.c, b, 200, &got));
  // The count for a full read is 192 here and not the 200 bytes asked for, so callers must go by
  // the count returned.
  EXPECT_EQ(got, 192u);
  // The system version is kept in the shared LM_State, not in the port, so it is put back to 10
  // before the next check.
  LM_State().osMajor = 5;
  LM_State().osMinor = 0;  // before XP it is a failure
  EXPECT_FALSE(LM_PortRead(port.c, b, 200, &got));
  LM_State().osMajor = 10;
  EXPECT_TRUE(LM_ReadReplies(port.c, TRUE));  // bounded although every read "fills" the buffer
}

}  // namespace
