// The poll thread's pacing on the virtual clock, its skip after a stalled
// write, and the spooler's view of a printer that goes away mid-job.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "monitor/tests/LM_JobFixture.h"
#include "platform/tavo_sim_device.h"

namespace {

// The simulated printer behind a device that notes the virtual tick of
// every device-ID request.
struct TickedDevice {
  tavo::sim::SimPrinter* printer;
  std::mutex lock;
  std::vector<DWORD> ticks;
  static DWORD write(void* x, const BYTE* d, DWORD n, DWORD* moved) {
    return static_cast<TickedDevice*>(x)->printer->Write(d, n, moved);
  }
  static DWORD read(void* x, BYTE* b, DWORD n, DWORD* got) {
    return static_cast<TickedDevice*>(x)->printer->Read(b, n, got);
  }
  static DWORD control(void* x, DWORD id, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize, DWORD* r) {
    auto* self = static_cast<TickedDevice*>(x);
    {
      std::lock_guard g(self->lock);
      self->ticks.push_back(GetTickCount());
    }
    return self->printer->Control(id, in, inSize, out, outSize, r);
  }
  void Attach(const char16_t* port) {
    TAVO_SIM_DEVICE d{this, write, read, control};
    tavo_sim_AttachDevice(port, &d);
  }
  std::vector<DWORD> Ticks() {
    std::lock_guard g(lock);
    return ticks;
  }
};

struct Poll : LM_JobTest {
  TickedDevice device;
  void SetUp() override {
    LM_JobTest::SetUp();
    device.printer = &port.printer;
    device.Attach(u"USB001");
  }
  // The gaps between `count` device-ID reads of the poll, after two that
  // let a start settle (the status manager's notice of the poll's start
  // wakes it once more, and StartDocPort reads the device ID itself).
  std::vector<DWORD> Gaps(size_t count) {
    size_t settle = device.Ticks().size() + 2;
    EXPECT_TRUE(LM_WaitReal([&] { return device.Ticks().size() >= settle; }));
    size_t first = device.Ticks().size();
    EXPECT_TRUE(LM_WaitReal([&] { return device.Ticks().size() >= first + count + 1; }));
    std::vector<DWORD> t = device.Ticks();
    std::vector<DWORD> gaps;
    for (size_t i = first + 1; i <= first + count && i < t.size(); ++i) gaps.push_back(t[i] - t[i - 1]);
    return gaps;
  }
};

TEST_F(Poll, ThreeSecondsWithAJobAndFourIdle) {
  BYTE out[4];
  DWORD needed = 0;
  WCHAR wake[] = u"Wake Up";
  LM_GetPrinterDataFromPort(c, 0, wake, nullptr, 0, reinterpret_cast<LPWSTR>(out), 4, &needed);
  ASSERT_TRUE(PollAlive());
  for (DWORD gap : Gaps(3)) EXPECT_EQ(gap, LM_POLL_IDLE_MS);

  ASSERT_TRUE(Start(NewJob()));
  for (DWORD gap : Gaps(3)) EXPECT_EQ(gap, LM_POLL_JOB_MS);
  EXPECT_EQ(WriteAll(KoraJob("x")), KoraJob("x").size());
  ASSERT_TRUE(LM_EndDocPort(c));
}

TEST_F(Poll, AStalledOneByteWriteSkipsTheStatusReadForTwentySeconds) {
  ASSERT_TRUE(LM_TakePortMutex(c) == WAIT_OBJECT_0);
  c->stalledWriteTick = GetTickCount();
  size_t before = device.Ticks().size();
  LM_PollStep(c);
  EXPECT_EQ(device.Ticks().size(), before);
  tavo_sim_AdvanceTicks(LM_STALL_SKIP_MS);
  LM_PollStep(c);
  EXPECT_EQ(device.Ticks().size(), before + 1);
  EXPECT_EQ(c->stalledWriteTick, 0xFFFFFFFFu);
  LM_ReleasePortMutex(c);
}

// Unplugged during a job: WritePort never fails, the job is given up, the
// status manager hears that the printer does not answer, EndDocPort returns and the next job prints once the
// printer is back.
TEST_F(Poll, APrinterUnpluggedMidJobIsShownOfflineAndTheNextJobPrints) {
  DWORD job = NewJob();
  ASSERT_TRUE(Start(job));
  const std::string data = KoraJob(std::string(2000, 'U'));
  DWORD written = 0;
  ASSERT_TRUE(Write(data, &written));
  ASSERT_EQ(written, 9u);
  tavo_sim_DetachDevice(u"USB001");
  // The poll finds the printer gone: the job is given up (deleted in the
  // spooler) and what the spooler still hands over is swallowed.
  EXPECT_TRUE(LM_WaitReal([&] { return (LM_ReadState(c) & LM_STATE_UNREACHABLE) != 0; }));
  BOOL deleted = FALSE;
  EXPECT_TRUE(LM_WaitReal([&] { return tavo_sim_GetJobControls(job, nullptr, &deleted) && deleted; }));
  ASSERT_TRUE(Write(data.substr(9), &written));
  EXPECT_EQ(written, data.size() - 9);
  // No answer: the status manager hears the printer is offline, and the
  // spooler's port loses the printer's last error.
  EXPECT_TRUE(LM_WaitReal([&] {
    std::string w = manager.Last(u"Vantor", "PrinterStatus");
    return w.size() == 12 && w.substr(0, 8) == LM_Words(0, 0x100, 0).substr(0, 8);
  }));
  DWORD status = 9, severity = 9;
  ASSERT_TRUE(tavo_sim_GetPortStatus(u"USB001", &status, nullptr, 0, &severity));
  EXPECT_EQ(status, 0u);
  ASSERT_TRUE(LM_EndDocPort(c));
  EXPECT_EQ(LM_ReadState(c) & LM_STATE_JOB_OPEN, 0u);

  StopPoll();
  device.Attach(u"USB001");
  DWORD next = NewJob();
  ASSERT_TRUE(Start(next));
  const std::string second = KoraJob("after the plug");
  EXPECT_EQ(WriteAll(second), second.size());
  ASSERT_TRUE(LM_EndDocPort(c));
  auto jobs = port.printer.Jobs();
  ASSERT_FALSE(jobs.empty());
  EXPECT_EQ(jobs.back().data, "after the plug");
  EXPECT_TRUE(LM_WaitReal([&] { return Ejected(next) == 1; }));
}

// The last printer of the port leaves the spooler: its client goes, the
// poll ends within the cycles of one client-list refresh, and the status
// is back to its start values.
TEST_F(Poll, TheLastClientGoingAwayEndsThePoll) {
  BYTE out[4];
  DWORD needed = 0;
  WCHAR wake[] = u"Wake Up";
  LM_GetPrinterDataFromPort(c, 0, wake, nullptr, 0, reinterpret_cast<LPWSTR>(out), 4, &needed);
  ASSERT_TRUE(PollAlive());
  Gaps(1);
  auto clients = [&] {
    LM_EnterPort(c);
    bool any = c->clients != nullptr;
    LM_LeavePort(c);
    return any;
  };
  ASSERT_TRUE(clients());
  LM_EnterPort(c);  // the poll writes the status under the port lock
  const DWORD polled = Word("PrinterStatus", 1);
  LM_LeavePort(c);
  ASSERT_NE(polled, 0x800u);
  const DWORD removed = GetTickCount();
  tavo_sim_RemoveAllPrinters();
  ASSERT_TRUE(LM_WaitReal([&] { return !PollAlive(); }));
  EXPECT_LE(GetTickCount() - removed, 3 * LM_POLL_IDLE_MS + 1000);
  EXPECT_FALSE(clients());
  EXPECT_EQ(Value("PrinterStatus"), LM_Words(0, 0x800, 0));
  EXPECT_EQ(Word("PrinterExtStatus") & LM_PRINTER_EXT_POLLING, 0u);
  EXPECT_EQ(WaitForSingleObject(c->pollEndEvent, 0), WAIT_OBJECT_0);
}

}  // namespace
