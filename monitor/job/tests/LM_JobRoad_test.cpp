// The job road against the simulated printer on a bidirectional USB port
// with a status-manager client, and on a port that is not bidirectional.
#include <gtest/gtest.h>

#include <string>

#include "monitor/tests/LM_JobFixture.h"

namespace {

const std::string kUstatusOff = std::string(LM_UEL) + "@PJL USTATUSOFF\r\n" + LM_UEL;

using JobRoad = LM_JobTest;

TEST_F(JobRoad, KoraJobGetsTheMonitorsHeaderInPlaceOfItsUelAndOneEjectNotice) {
  DWORD job = NewJob();
  ASSERT_TRUE(Start(job));
  ASSERT_NE(c->currentClient, nullptr);
  EXPECT_TRUE(LM_ReadState(c) & LM_STATE_HEADER_DUE);
  EXPECT_TRUE(PollAlive());
  const std::string data = KoraJob(std::string(3000, 'K'));
  DWORD written = 0;
  ASSERT_TRUE(Write(data, &written));
  EXPECT_EQ(written, 9u);  // the job's UEL, not sent
  EXPECT_EQ(c->jobLanguage, LM_LANG_PAGE);
  ASSERT_TRUE(Write(data.substr(9), &written));
  EXPECT_EQ(written, data.size() - 9);
  ASSERT_TRUE(LM_EndDocPort(c));
  EXPECT_EQ(LM_ReadState(c) & (LM_STATE_JOB_OPEN | LM_STATE_HEADER_DUE), 0u);

  const std::string jcid = c->jobClientId;
  ASSERT_FALSE(jcid.empty());
  const std::string expected = Header(jcid) + data.substr(9) + Trailer(jcid);
  // The printer reports the job's end; the poll thread reads it and the
  // spooler hears of the last page once (the notice is not owed as well).
  ASSERT_TRUE(LM_WaitReal([&] { return Ejected(job) >= 1; }));
  StopPoll();  // the poll goes on while the port is woken; its end sends USTATUSOFF
  EXPECT_EQ(Ejected(job), 1u);
  EXPECT_EQ(c->jobNodeHead, nullptr);
  std::string got = port.printer.Received();
  ASSERT_GE(got.size(), expected.size());
  EXPECT_EQ(got.substr(0, expected.size()), expected);
  EXPECT_TRUE(got.size() == expected.size() || got.substr(expected.size()) == kUstatusOff);
  auto jobs = port.printer.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].name, jcid);
  EXPECT_EQ(jobs[0].language, "KORA");
  EXPECT_EQ(jobs[0].data, std::string(3000, 'K'));
  EXPECT_TRUE(jobs[0].ended);
}

TEST_F(JobRoad, ASecondStartWithoutEndIsBusyAndTheNameRefreshChangesNothingElse) {
  DWORD job = NewJob();
  ASSERT_TRUE(Start(job));
  EXPECT_FALSE(Start(NewJob()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  EXPECT_EQ(c->jobId, job);
  EXPECT_EQ(WriteAll(KoraJob("abc")), KoraJob("abc").size());
  ASSERT_TRUE(LM_EndDocPort(c));

  // Level 2 without a document name only refreshes the printer name, and
  // the next EndDocPort does nothing.
  DOC_INFO_2W d{};
  WCHAR renamed[] = u"Vantor (copy)";
  StopPoll();  // its end may send USTATUSOFF
  const std::string before = port.printer.Received();
  ASSERT_TRUE(LM_StartDocPort(c, renamed, 77, 2, reinterpret_cast<LPBYTE>(&d)));
  EXPECT_EQ(std::u16string(c->printerName), u"Vantor (copy)");
  EXPECT_EQ(LM_ReadState(c) & LM_STATE_JOB_OPEN, 0u);
  ASSERT_TRUE(LM_EndDocPort(c));
  EXPECT_EQ(LM_ReadState(c) & LM_STATE_NAME_REFRESH, 0u);
  EXPECT_EQ(port.printer.Received(), before);

  EXPECT_FALSE(LM_StartDocPort(nullptr, renamed, 1, 1, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DWORD n = 0;
  EXPECT_FALSE(LM_WritePort(nullptr, nullptr, 0, &n));
  EXPECT_FALSE(LM_EndDocPort(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A job nothing was written of: the spooler still hears of its end, at
// most twice.
TEST_F(JobRoad, AnEmptyJobIsMarkedEjectedAndNothingIsSent) {
  DWORD job = NewJob();
  ASSERT_TRUE(Start(job));
  ASSERT_TRUE(LM_EndDocPort(c));
  EXPECT_EQ(c->jobNodeHead, nullptr);
  EXPECT_GE(Ejected(job), 1u);
  EXPECT_LE(Ejected(job), 2u);
  EXPECT_EQ(port.printer.Jobs().size(), 0u);
}

// The printer stops taking data: WritePort reports nothing written and
// never fails; the user deletes the job, the rest is swallowed, EndDocPort
// resets the printer and returns, and the next job prints.
TEST_F(JobRoad, APrinterThatStopsReadingEndsTheJobAndTheNextJobPrints) {
  DWORD job = NewJob();
  ASSERT_TRUE(Start(job));
  DWORD written = 0;
  const std::string data = KoraJob(std::string(5000, 'Q'));
  ASSERT_TRUE(Write(data, &written));
  ASSERT_EQ(written, 9u);
  port.printer.ScriptWrites(std::vector<tavo::sim::WriteStep>(400, {tavo::sim::WriteStep::None}));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Write(data.substr(9), &written));
    EXPECT_EQ(written, 0u);
  }
  EXPECT_TRUE(c->partialWrite);
  // The printer says why: the poll tells the spooler.
  tavo::sim::StatusBlock jam;
  jam.status = 0x0700;
  jam.activity = 0;
  port.printer.SetStatus(jam, 40000, "Paper jam");
  ASSERT_TRUE(LM_WaitReal([&] {
    DWORD status = 0;
    return tavo_sim_GetPortStatus(u"USB001", &status, nullptr, 0, nullptr) && status == PORT_STATUS_PAPER_JAM;
  }));
  ASSERT_TRUE(tavo_sim_SetJobStatus(job, JOB_STATUS_DELETING | JOB_STATUS_PRINTING));
  const std::string rest = data.substr(9, 100);
  ASSERT_TRUE(Write(rest, &written));
  EXPECT_EQ(written, rest.size());  // swallowed
  EXPECT_TRUE(LM_ReadState(c) & LM_STATE_DELETING);
  const size_t before = port.printer.Received().size();
  ASSERT_TRUE(Write(rest, &written));
  EXPECT_EQ(written, rest.size());
  EXPECT_EQ(port.printer.Received().size(), before);
  ASSERT_TRUE(LM_EndDocPort(c));
  EXPECT_EQ(LM_ReadState(c) & (LM_STATE_JOB_OPEN | 0x800200), 0u);
  EXPECT_EQ(c->portBusy, 0);
  EXPECT_EQ(port.printer.Received().find("@PJL EOJ"), std::string::npos);  // no trailer after a reset

  port.printer.ScriptWrites({});
  port.printer.SetStatus(tavo::sim::StatusBlock{}, 10001, "Ready");
  StopPoll();
  DWORD next = NewJob();
  ASSERT_TRUE(Start(next));
  const std::string second = KoraJob("second job");
  EXPECT_EQ(WriteAll(second), second.size());
  ASSERT_TRUE(LM_EndDocPort(c));
  ASSERT_TRUE(LM_WaitReal([&] { return Ejected(next) >= 1; }));
  auto jobs = port.printer.Jobs();
  ASSERT_FALSE(jobs.empty());
  EXPECT_EQ(jobs.back().data, "second job");
  EXPECT_TRUE(jobs.back().ended);
}

// A port the monitor does not talk to both ways: the job goes out exactly
// as it came, and EndDocPort tells the spooler of its end once.
TEST(PlainPort, TheJobGoesOutUnchanged) {
  LM_TestPort port;
  tavo_sim_RemoveAllPrinters();
  ASSERT_TRUE(port.Open(u"LPT1:"));
  ASSERT_FALSE(LM_IsBidi(port.c));
  LM_InstallDrivers();
  ASSERT_TRUE(tavo_sim_AddPrinter(u"Vantor", u"LPT1:", LM_KNOWN_DRIVER));
  DWORD job = tavo_sim_AddJob(u"Vantor", u"plain", 0);
  WCHAR doc[] = u"plain";
  WCHAR name[] = u"Vantor";
  DOC_INFO_1W d{doc, nullptr, nullptr};
  ASSERT_TRUE(LM_StartDocPort(port.c, name, job, 1, reinterpret_cast<LPBYTE>(&d)));
  std::string data = LM_JobTest::KoraJob("plain body");
  DWORD written = 0;
  ASSERT_TRUE(LM_WritePort(port.c, reinterpret_cast<LPBYTE>(data.data()), LM_Size(data), &written));
  EXPECT_EQ(written, data.size());
  ASSERT_TRUE(LM_EndDocPort(port.c));
  EXPECT_EQ(port.printer.Received(), data);
  EXPECT_EQ(tavo_sim_GetJobEjectNotices(job), 1u);
  EXPECT_EQ(port.c->portBusy, 0);
  tavo_sim_RemoveAllPrinters();
}

}  // namespace
