// A bidirectional USB port with a status-manager client for the job road,
// the poll thread and the printer-data requests: jobs of the spooler
// stand-in, the monitor's own header and trailer texts, and waits in real
// time (the virtual clock moves itself when the monitor waits).
#pragma once
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "monitor/job/LM_JobRoad.h"
#include "monitor/job/LM_JobWrap.h"
#include "monitor/job/LM_PrinterData.h"
#include "monitor/poll/LM_PollThread.h"
#include "monitor/tests/LM_StatusFixture.h"
#include "platform/winspool.h"

constexpr char LM_UEL[] = "\x1b%-12345X";

template <typename Condition>
bool LM_WaitReal(Condition done, int ms = 20000) {
  for (int i = 0; i < ms; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

struct LM_JobTest : LM_StatusTest {
  WCHAR docName[8] = u"sample";
  void SetUp() override {
    LM_StatusTest::SetUp();
    ASSERT_TRUE(tavo_sim_SetPrinterAttributes(u"Vantor", PRINTER_ATTRIBUTE_ENABLE_BIDI));
  }
  void TearDown() override {
    StopPoll();
    // The spooler stand-in keeps jobs across tests of one process.
    HANDLE spooler = nullptr;
    WCHAR printerName[] = u"Vantor";
    if (OpenPrinterW(printerName, &spooler, nullptr)) {
      for (DWORD job : jobs) SetJobW(spooler, job, 0, nullptr, JOB_CONTROL_DELETE);
      ClosePrinter(spooler);
    }
    tavo_sim_RemoveAllPrinters();
  }
  std::vector<DWORD> jobs;

  bool PollAlive() const { return (LM_ReadState(c) & LM_STATE_POLL_ALIVE) != 0; }
  // Ends the poll thread as ClosePort does.
  void StopPoll() {
    if (!c || !PollAlive()) return;
    LM_ClearState(c, LM_STATE_POLL_RUN);
    LM_EnterPort(c);
    if (c->pollWakeEvent) SetEvent(c->pollWakeEvent);
    LM_LeavePort(c);
    EXPECT_TRUE(LM_WaitReal([&] { return !PollAlive(); }));
  }

  DWORD NewJob() {
    jobs.push_back(tavo_sim_AddJob(u"Vantor", u"sample", 0));
    return jobs.back();
  }
  BOOL Start(DWORD job) {
    DOC_INFO_1W d{docName, nullptr, nullptr};
    WCHAR printerName[] = u"Vantor";
    return LM_StartDocPort(c, printerName, job, 1, reinterpret_cast<LPBYTE>(&d));
  }
  // One WritePort; *written is what it reported.
  BOOL Write(const std::string& data, DWORD* written) {
    return LM_WritePort(c, reinterpret_cast<LPBYTE>(const_cast<char*>(data.data())), LM_Size(data), written);
  }
  // Writes as the spooler does: the rest again after each short write, at
  // most `calls` calls; the bytes reported.
  DWORD WriteAll(const std::string& data, int calls = 20) {
    DWORD done = 0;
    for (int i = 0; i < calls && done < data.size(); ++i) {
      DWORD n = 0;
      if (!Write(data.substr(done), &n)) break;
      done += n;
    }
    return done;
  }
  // Last-page-ejected notices the spooler got for a job (a second one is
  // refused by the spooler but counted here).
  DWORD Ejected(DWORD job) { return tavo_sim_GetJobEjectNotices(job); }
  static std::string Header(const std::string& jcid) {
    return std::string(LM_UEL) +
           "@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n@PJL USTATUS PAGE=ON\r\n@PJL INFO STATUS\r\n"
           "@PJL JOB NAME=\"" + jcid + "\"\r\n";
  }
  static std::string Trailer(const std::string& jcid) {
    return "@PJL EOJ NAME=\"" + jcid + "\"\r\n" + LM_UEL;
  }
  // A KORA job as the driver writes it: its own UEL and language line.
  static std::string KoraJob(const std::string& body) {
    return std::string(LM_UEL) + "@PJL ENTER LANGUAGE=KORA\r\n" + body + LM_UEL;
  }
};
