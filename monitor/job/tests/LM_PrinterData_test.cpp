// GetPrinterDataFromPort: the named device values, the control words, the
// settings-utility requests and the device requests passed through.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "monitor/device/LM_DeviceId.h"
#include "monitor/status/LM_PortState.h"
#include "monitor/tests/LM_JobFixture.h"
#include "platform/tavo_sim_device.h"

namespace {

// The simulated printer behind a device that notes every request and
// write, and can cut the device-ID answer short.
struct NotingDevice {
  tavo::sim::SimPrinter* printer = nullptr;
  std::mutex lock;
  std::vector<std::pair<DWORD, DWORD>> requests;  // ControlID, output size
  int writes = 0;
  DWORD shortAnswer = 0;  // when not 0: the answer has only this many bytes
  static DWORD write(void* x, const BYTE* d, DWORD n, DWORD* moved) {
    auto* self = static_cast<NotingDevice*>(x);
    {
      std::lock_guard g(self->lock);
      ++self->writes;
    }
    return self->printer->Write(d, n, moved);
  }
  static DWORD read(void* x, BYTE* b, DWORD n, DWORD* got) { return static_cast<NotingDevice*>(x)->printer->Read(b, n, got); }
  static DWORD control(void* x, DWORD id, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize, DWORD* r) {
    auto* self = static_cast<NotingDevice*>(x);
    std::lock_guard g(self->lock);
    self->requests.emplace_back(id, outSize);
    // The maker's request, as its port monitor answers it.
    if (id == LM_CONTROL_USB_DEVICE_ID) id = IOCTL_USBPRINT_GET_1284_ID;
    DWORD e = self->printer->Control(id, in, inSize, out, outSize, r);
    if (!e && self->shortAnswer) *r = self->shortAnswer;
    return e;
  }
  void Attach(const char16_t* port) {
    TAVO_SIM_DEVICE d{this, write, read, control};
    tavo_sim_AttachDevice(port, &d);
  }
  int Writes() {
    std::lock_guard g(lock);
    return writes;
  }
};

struct PrinterData : LM_JobTest {
  BYTE out[256] = {};
  DWORD needed = 0;
  // A named value: the call's BOOL, its last error in *error.
  BOOL Ask(const char16_t* name, DWORD size, DWORD* error) {
    std::memset(out, 0xAB, sizeof out);
    needed = 0xDEAD;
    std::u16string n(name);
    BOOL r = LM_GetPrinterDataFromPort(c, 0, n.data(), nullptr, 0, reinterpret_cast<LPWSTR>(out), size, &needed);
    *error = GetLastError();
    return r;
  }
  LONG Word() const {
    LONG w;
    std::memcpy(&w, out, sizeof w);
    return w;
  }
};

TEST_F(PrinterData, IsWakeupAndUnknownNames) {
  DWORD error = 0;
  EXPECT_FALSE(Ask(u"IsWakeup", 4, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Word(), 330);
  EXPECT_EQ(needed, 4u);
  EXPECT_FALSE(Ask(u"IsWakeup", 3, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_FALSE(Ask(u"NoSuchValue", 4, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_FALSE(LM_GetPrinterDataFromPort(nullptr, 0, nullptr, nullptr, 0, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(PrinterData, InputTrayHasItsSizeItsRecordAndMinusOneWhenUnreachable) {
  DWORD error = 0;
  EXPECT_FALSE(Ask(u"LM_InputTray", 0, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, 164u);
  EXPECT_FALSE(Ask(u"LM_InputTray", 164, &error));
  EXPECT_EQ(needed, 164u);
  EXPECT_EQ(std::memcmp(out, c->deviceConfig.inputTray, 164), 0);
  DWORD words[41];
  std::memcpy(words, out, sizeof words);
  EXPECT_EQ(words[0], 2u);                 // both trays of the simulated printer
  EXPECT_EQ(words[1], 1u);                 // record 0: tray 1 ...
  EXPECT_EQ(words[2], 5u);                 // ... the manual-feed class
  EXPECT_EQ(words[1 + 8], 2u);             // record 1: tray 2
  EXPECT_EQ(out[164], 0xAB);               // nothing past the record
  EXPECT_FALSE(Ask(u"LM_SysName", sizeof out, &error));
  EXPECT_STREQ(reinterpret_cast<char*>(out), "Vantor 4410N");
  EXPECT_EQ(needed, 32u);
  EXPECT_FALSE(Ask(u"LM_MemorySizeInMByte", 4, &error));
  EXPECT_EQ(Word(), 256);

  // Unplugged: once the values are a second old the printer is asked again.
  tavo::sim::SimPrinter::Detach(u"USB001");
  tavo_sim_AdvanceTicks(1000);
  EXPECT_FALSE(Ask(u"LM_InputTray", 164, &error));
  EXPECT_EQ(Word(), -1);
  EXPECT_EQ(out[4], 0xAB);
}

TEST_F(PrinterData, WakeUpSuspendAndStopPolling) {
  DWORD error = 0;
  EXPECT_FALSE(Ask(u"Wake Up", 4, &error));
  EXPECT_EQ(Word(), 0);
  EXPECT_TRUE(PollAlive());
  EXPECT_FALSE(Ask(u"Wake Up", 4, &error));
  EXPECT_EQ(Word(), -19);

  // A job open: suspending is refused and the poll goes on.
  DWORD job = NewJob();
  ASSERT_TRUE(Start(job));
  EXPECT_FALSE(Ask(u"Suspend", 4, &error));
  EXPECT_EQ(Word(), -19);
  EXPECT_TRUE(PollAlive());
  EXPECT_EQ(WriteAll(KoraJob("x")), KoraJob("x").size());
  ASSERT_TRUE(LM_EndDocPort(c));

  EXPECT_FALSE(Ask(u"Suspend", 4, &error));
  EXPECT_EQ(Word(), 0);
  EXPECT_TRUE(LM_WaitReal([&] { return !PollAlive(); }));
  EXPECT_EQ(WaitForSingleObject(c->pollEndEvent, 0), WAIT_OBJECT_0);
  // The poll's end clears woken; the status manager's PrinterExtStatus
  // notice of that end wakes the port again.
  auto woken = [&] {
    LM_EnterPort(c);
    bool w = c->pollRequests[LM_POLL_WOKEN] != 0;
    LM_LeavePort(c);
    return w;
  };
  LM_WaitReal(woken, 2000);
  const bool wasWoken = woken();
  EXPECT_FALSE(Ask(u"Stop Polling", 4, &error));
  EXPECT_EQ(Word(), wasWoken ? 0 : -19);
  EXPECT_FALSE(Ask(u"Stop Polling", 4, &error));
  EXPECT_EQ(Word(), -19);
  EXPECT_FALSE(Ask(u"Suspend", 3, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(PrinterData, ServiceTagIsAskedOfThePrinter) {
  DWORD error = 0;
  EXPECT_FALSE(Ask(u"LM_ServiceTag", 16, &error));
  EXPECT_STREQ(reinterpret_cast<char*>(out), "7QX41KM");
  EXPECT_EQ(out[8], 0);  // zeros after the tag
  EXPECT_FALSE(Ask(u"LM_ServiceTagStatus", 4, &error));
  EXPECT_EQ(Word(), 0);
  EXPECT_NE(port.printer.Received().find("@PJL INFO SERVICETAG\r\n"), std::string::npos);

  tavo::sim::SimPrinter::Detach(u"USB001");
  EXPECT_FALSE(Ask(u"LM_ServiceTag", 16, &error));
  EXPECT_EQ(out[0], 0);
  EXPECT_FALSE(Ask(u"LM_ServiceTagStatus", 4, &error));
  EXPECT_EQ(Word(), 1167);
}

// "Refresh:" asks the printer for the items the status manager wants
// refreshed, in one request between UELs, and answers 0; during a job -38.
TEST_F(PrinterData, RefreshAsksForTheWantedItems) {
  const char wanted[] = "PrinterDisplay;ServiceTag";
  manager.setItem(u"Vantor", "RefreshStatus", wanted, sizeof wanted);
  DWORD error = 0;
  EXPECT_FALSE(Ask(u"Refresh:Vantor", 4, &error));
  EXPECT_EQ(Word(), 0);
  EXPECT_NE(port.printer.Received().find(std::string(LM_UEL) + "@PJL INFO STATUS\r\n@PJL INFO SERVICETAG\r\n" +
                                         LM_UEL),
            std::string::npos);
  EXPECT_EQ(std::string(c->serviceTag), "7QX41KM");
  EXPECT_FALSE(Ask(u"Refresh:Nobody", 4, &error));
  EXPECT_EQ(Word(), -19);
  ASSERT_TRUE(Start(NewJob()));
  EXPECT_FALSE(Ask(u"Refresh:Vantor", 4, &error));
  EXPECT_EQ(Word(), -38);
  ASSERT_TRUE(LM_EndDocPort(c));
}

TEST_F(PrinterData, TrimkitDuringAJobSendsNothingAndReportsBusy) {
  DWORD job = NewJob();
  ASSERT_TRUE(Start(job));
  const size_t before = port.printer.Received().size();
  manager.setItem(u"Vantor", "TkValue", "@PJL INFO ID\r\n", 15);
  DWORD error = 0;
  EXPECT_FALSE(Ask(u"Trimkit:Vantor", 4, &error));
  EXPECT_EQ(Word(), -38);
  EXPECT_EQ(port.printer.Received().size(), before);
  EXPECT_EQ(manager.Last(u"Vantor", "TkValue"), std::string(1, '\0'));
  LONG busy = -38;
  EXPECT_EQ(manager.Last(u"Vantor", "RWResult"), std::string(reinterpret_cast<char*>(&busy), 4));
  ASSERT_TRUE(LM_EndDocPort(c));
}

// "Trimkit:" passes the settings utility's request to the printer and its
// answer back to the status manager; "Trimkit2:" only sends.
TEST_F(PrinterData, TrimkitPassesTheRequestAndItsAnswer) {
  const std::string request = "@PJL INFO PAGECOUNT\r\n";
  manager.setItem(u"Vantor", "TkValue", request.c_str(), LM_Size(request) + 1);
  DWORD error = 0;
  EXPECT_FALSE(Ask(u"Trimkit:Vantor", 4, &error));
  EXPECT_EQ(Word(), 0);
  EXPECT_NE(port.printer.Received().find(request), std::string::npos);
  const std::string answer = "@PJL INFO PAGECOUNT\r\nPAGECOUNT=1234\r\n\f";
  EXPECT_EQ(manager.Last(u"Vantor", "TkValue"), answer + std::string(1, '\0'));
  EXPECT_EQ(manager.Last(u"Vantor", "RWResult"), std::string(4, '\0'));

  const std::string sendOnly = "@PJL SET POWERSAVE=OFF\r\n";
  manager.setItem(u"Vantor", "TkValue2", sendOnly.c_str(), LM_Size(sendOnly) + 1);
  EXPECT_FALSE(Ask(u"Trimkit2:Vantor", 4, &error));
  EXPECT_EQ(Word(), 0);
  EXPECT_NE(port.printer.Received().find(sendOnly), std::string::npos);
  EXPECT_FALSE(Ask(u"Trimkit:Vantor", 3, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  LONG shortBuffer = 122;
  EXPECT_EQ(manager.Last(u"Vantor", "RWResult"), std::string(reinterpret_cast<char*>(&shortBuffer), 4));
}

// A PrinterBinConfig from the status manager whose count is larger than
// the value: only the elements the value holds are read.
TEST_F(PrinterData, InputTraysAreCountedInsideTheManagersValue) {
  LM_StatusVariable* own = Var("PrinterBinConfig");
  ASSERT_NE(own, nullptr);
  LM_EnterPort(c);
  LM_Free(own->value);  // the port's store has none
  own->value = nullptr;
  LM_LeavePort(c);
  BYTE value[28] = {};
  DWORD count = 50;
  WORD codes[2] = {2001, 1};
  std::memcpy(value, &count, 4);
  std::memcpy(value + 4, &codes[0], 2);
  std::memcpy(value + 16, &codes[1], 2);
  manager.setItem(u"Vantor", "PrinterBinConfig", value, sizeof value);
  LM_EnterPort(c);
  LM_ManagerClient* client = LM_BindStatusManager(u"Vantor", c, FALSE);
  LM_LeavePort(c);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(LM_CountInputTrays(c, client), 1u);
}

TEST_F(PrinterData, DeviceRequestsGoToThePortMonitor) {
  BYTE id[1024] = {};
  DWORD got = 0;
  ASSERT_TRUE(LM_GetPrinterDataFromPort(c, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, nullptr, 0,
                                        reinterpret_cast<LPWSTR>(id), sizeof id, &got));
  const std::string text = port.printer.DeviceId();
  ASSERT_EQ(got, text.size() + 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id) + 2, text.size()), text);
  // A reset is not passed on.
  BYTE one = 1;
  EXPECT_FALSE(LM_GetPrinterDataFromPort(c, LM_CONTROL_RESET, nullptr, reinterpret_cast<LPWSTR>(&one), 1, nullptr,
                                         0, &got));
  EXPECT_TRUE(LM_ReadState(c) & LM_STATE_RESET_ASKED);
  EXPECT_EQ(c->deviceIdRetries, 1u);
}

// The display language is asked of the printer with DINQUIRE and answered
// as its 16-bit index; an unplugged printer answers zeros and 1167.
TEST_F(PrinterData, DisplayLanguageIsAskedOfThePrinter) {
  port.printer.SetDisplayLanguage("FRENCH");
  DWORD error = 0;
  EXPECT_FALSE(Ask(u"LM_DisplayLang", 4, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  WORD lang = 0;
  std::memcpy(&lang, out, sizeof lang);
  EXPECT_EQ(lang, 2u);
  EXPECT_EQ(out[2], 0);  // zeros after the value
  EXPECT_NE(port.printer.Received().find(std::string(LM_UEL) + "@PJL DINQUIRE LANG\r\n" + LM_UEL), std::string::npos);
  EXPECT_FALSE(Ask(u"LM_DisplayLangStatus", 4, &error));
  EXPECT_EQ(Word(), 0);
  EXPECT_FALSE(Ask(u"LM_DisplayLang", 3, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  tavo::sim::SimPrinter::Detach(u"USB001");
  EXPECT_FALSE(Ask(u"LM_DisplayLang", 8, &error));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), std::string(8, '\0'));
  EXPECT_FALSE(Ask(u"LM_DisplayLangStatus", 4, &error));
  EXPECT_EQ(Word(), 1167);
}

// The settings utility's link: start holds the port (a job is refused),
// reads pass requests and answers, "GetResponse" only reads, end frees it.
TEST_F(PrinterData, TrimkitUstatusLinkHoldsThePortUntilItsEnd) {
  DWORD error = 0;
  manager.setItem(u"Vantor", "TrimkitUstatusRead", "@PJL INFO PAGECOUNT\r\n", 22);
  EXPECT_FALSE(Ask(u"TrimkitUstatusRead:Vantor", 4, &error));  // no link yet
  EXPECT_EQ(Word(), 87);
  EXPECT_EQ(port.printer.Received().find("PAGECOUNT"), std::string::npos);

  EXPECT_FALSE(Ask(u"TrimkitUstatusStart:Vantor", 4, &error));
  EXPECT_EQ(Word(), 0);
  EXPECT_EQ(manager.Last(u"Vantor", "RWResult"), std::string(4, '\0'));
  EXPECT_EQ(c->portBusy, 1);
  DWORD job = NewJob();
  SetLastError(0);
  EXPECT_FALSE(Start(job));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  EXPECT_FALSE(Ask(u"TrimkitUstatusStart:Vantor", 4, &error));
  EXPECT_EQ(Word(), -38);

  EXPECT_FALSE(Ask(u"TrimkitUstatusRead:Vantor", 4, &error));
  EXPECT_EQ(Word(), 0);
  EXPECT_NE(port.printer.Received().find("@PJL INFO PAGECOUNT\r\n"), std::string::npos);
  EXPECT_EQ(manager.Last(u"Vantor", "TkValue"), std::string("@PJL INFO PAGECOUNT\r\nPAGECOUNT=1234\r\n\f") + '\0');

  const size_t before = port.printer.Received().size();
  manager.setItem(u"Vantor", "TrimkitUstatusRead", "GetResponse", 12);
  port.printer.QueueReply("LATE ANSWER\r\n");
  EXPECT_FALSE(Ask(u"TrimkitUstatusRead:Vantor", 4, &error));
  EXPECT_EQ(Word(), 0);
  EXPECT_EQ(port.printer.Received().size(), before);
  EXPECT_EQ(manager.Last(u"Vantor", "TkValue"), std::string("LATE ANSWER\r\n") + '\0');

  EXPECT_TRUE(LM_GetPrinterDataFromPort(c, 0, const_cast<LPWSTR>(u"TrimkitUstatusEnd:Vantor"), nullptr, 0,
                                        reinterpret_cast<LPWSTR>(out), 4, &needed));
  EXPECT_EQ(c->portBusy, 0);
  EXPECT_FALSE(Ask(u"TrimkitUstatusRead:Vantor", 4, &error));
  EXPECT_EQ(Word(), 87);
  ASSERT_TRUE(Start(job));
  ASSERT_TRUE(LM_EndDocPort(c));
}

// A reset after a write error: the job's last 80 bytes are written again
// every 4 s until a write goes through, and for 120 s at most.
struct ResetAfterError : PrinterData {
  NotingDevice device;
  void SetUp() override {
    PrinterData::SetUp();
    device.printer = &port.printer;
    device.Attach(u"USB001");
    std::memset(c->jobTail, 'T', sizeof c->jobTail - 1);
    c->writeFailed = 1;
    c->lastWriteError = ERROR_TIMEOUT;
  }
  // The reset request; the virtual milliseconds it took.
  DWORD Reset() {
    DWORD start = GetTickCount();
    DWORD got = 0;
    EXPECT_FALSE(LM_GetPrinterDataFromPort(c, LM_CONTROL_RESET_AFTER_ERROR, nullptr, nullptr, 0, nullptr, 0, &got));
    return GetTickCount() - start;
  }
};

TEST_F(ResetAfterError, TheTailIsWrittenAgainUntilAWriteGoesThrough) {
  tavo::sim::WriteStep fails{tavo::sim::WriteStep::Fail, 0, ERROR_TIMEOUT};
  port.printer.ScriptWrites({fails, fails});
  DWORD took = Reset();
  EXPECT_EQ(device.Writes(), 3);
  EXPECT_GE(took, 3 * 4000u);
  EXPECT_LT(took, 4 * 4000u);
  EXPECT_EQ(port.printer.Received(), std::string(80, 'T'));
  EXPECT_TRUE(LM_ReadState(c) & LM_STATE_RESET_ASKED);
}

TEST_F(ResetAfterError, APrinterThatNeverTakesTheTailHoldsTheCallerAtMostTwoMinutes) {
  std::vector<tavo::sim::WriteStep> fails(100, {tavo::sim::WriteStep::Fail, 0, ERROR_TIMEOUT});
  port.printer.ScriptWrites(fails);
  DWORD took = Reset();
  EXPECT_GE(took, 120000u);
  EXPECT_LT(took, 120000u + 4000u + 1000u);
  EXPECT_EQ(device.Writes(), 30);
  EXPECT_TRUE(port.printer.Received().empty());
}

TEST_F(ResetAfterError, ACancelledWriteOrAnUnreachablePrinterIsNotWrittenAgain) {
  c->lastWriteError = ERROR_CANCELLED;
  EXPECT_LT(Reset(), 4000u);
  EXPECT_EQ(device.Writes(), 0);
  c->lastWriteError = ERROR_TIMEOUT;
  LM_AddState(c, LM_STATE_UNREACHABLE);
  EXPECT_LT(Reset(), 4000u);
  EXPECT_EQ(device.Writes(), 0);
}

// During a job the reset shown in the job's status (bit 0x4) is taken back
// once the re-writes have gone on for a minute.
TEST_F(ResetAfterError, TheJobStatusShowsTheResetForAMinuteAtMost) {
  ASSERT_TRUE(Start(NewJob()));
  StopPoll();
  LM_SetJobStatus(c, 0x4, 1);
  auto jobStatus = [&] {
    std::string w = manager.Last(u"Vantor", "JobStatus");
    DWORD v = 0;
    if (w.size() == 4) std::memcpy(&v, w.data(), 4);
    return v;
  };
  c->writeFailed = 1;
  c->lastWriteError = ERROR_TIMEOUT;
  tavo::sim::WriteStep fails{tavo::sim::WriteStep::Fail, 0, ERROR_TIMEOUT};
  port.printer.ScriptWrites({fails, fails});
  Reset();
  EXPECT_EQ(jobStatus() & 0x4, 0x4u);
  c->writeFailed = 1;
  port.printer.ScriptWrites(std::vector<tavo::sim::WriteStep>(100, fails));
  EXPECT_GE(Reset(), 120000u);
  EXPECT_EQ(jobStatus() & 0x4, 0u);
  port.printer.ScriptWrites({});
  ASSERT_TRUE(LM_EndDocPort(c));
}

// On the maker's "MQUSB" ports the device ID has a request of its own,
// with a 2-byte length before the text; callers get the text.
struct MqUsb : ::testing::Test {
  LM_TestPort port;
  NotingDevice device;
  LM_PortContext* c = nullptr;
  void SetUp() override {
    tavo_sim_RemoveAllPrinters();
    LM_InstallDrivers();
    ASSERT_TRUE(tavo_sim_AddPrinter(u"Vantor", u"MQUSB001", LM_KNOWN_DRIVER));
    ASSERT_TRUE(tavo_sim_SetPrinterAttributes(u"Vantor", PRINTER_ATTRIBUTE_ENABLE_BIDI));
    ASSERT_TRUE(port.Open(u"MQUSB001"));
    ASSERT_TRUE(tavo_sim_AddPort(u"MQUSB001", u"TAVOPM", nullptr));
    c = port.c;
    ASSERT_TRUE(LM_IsUsbBidi(c));
    device.printer = &port.printer;
    device.Attach(u"MQUSB001");
  }
  void TearDown() override { tavo_sim_RemoveAllPrinters(); }
};

TEST_F(MqUsb, TheDeviceIdRequestIsTranslated) {
  BYTE id[512];
  std::memset(id, 0xAB, sizeof id);
  DWORD got = 0;
  ASSERT_TRUE(LM_GetPrinterDataFromPort(c, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, nullptr, 0,
                                        reinterpret_cast<LPWSTR>(id), sizeof id, &got));
  const std::string text = port.printer.DeviceId();
  EXPECT_EQ(got, text.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id), got), text);
  EXPECT_EQ(id[got], 0xAB);
  ASSERT_EQ(device.requests.size(), 1u);
  EXPECT_EQ(device.requests[0].first, LM_CONTROL_USB_DEVICE_ID);
  EXPECT_EQ(device.requests[0].second, sizeof id + 2);

  // The monitor's own read takes the same request.
  device.requests.clear();
  ASSERT_TRUE(LM_TakePortMutex(c) == WAIT_OBJECT_0);
  EXPECT_EQ(LM_ReadDeviceId(c), 1);
  LM_ReleasePortMutex(c);
  EXPECT_TRUE(LM_ReadState(c) & LM_STATE_IDENTIFIED);
  ASSERT_FALSE(device.requests.empty());
  for (auto [controlId, size] : device.requests) EXPECT_EQ(controlId, LM_CONTROL_USB_DEVICE_ID);

  // Two bytes are only the length: no device ID.
  device.shortAnswer = 2;
  std::memset(id, 0xAB, sizeof id);
  EXPECT_FALSE(LM_GetPrinterDataFromPort(c, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, nullptr, 0,
                                         reinterpret_cast<LPWSTR>(id), sizeof id, &got));
  EXPECT_EQ(id[0], 0xAB);
  // Other requests go out unchanged.
  device.requests.clear();
  LM_GetPrinterDataFromPort(c, 0x220038, nullptr, nullptr, 0, reinterpret_cast<LPWSTR>(id), 64, &got);
  ASSERT_EQ(device.requests.size(), 1u);
  EXPECT_EQ(device.requests[0], std::make_pair(DWORD{0x220038}, DWORD{64}));
}

}  // namespace
