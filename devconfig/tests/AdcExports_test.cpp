// tavoadc as the user interface uses it: loaded by name, a device opened
// over the two outside stand-ins, the selection flow against snmpd agents
// on loopback, and the module's own unloading after its workers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "outside/discovery/tests/dqw_Agents.h"
#include "platform/tavo_sim_info.h"
#include "platform/tavo_sim_ticks.h"
#include "platform/tavo_sim_window.h"
#include "platform/tests/sim_root.h"
#include "platform/winload.h"
#include "platform/winsock.h"
#include "platform/winstring.h"
#include "platform/winsync.h"

namespace {

using OpenFn = void* (*)(const char*, const char*);
using CloseFn = LONG (*)(void*);
using SelectFn = LONG (*)(void*, HWND, const char*, const char*, const char*);
using SetFn = LONG (*)(void*, const char*, const void*);
using ValueFn = LONG (*)(void*, const char*, WORD, void*);
using StringFn = LONG (*)(void*, const char*, WORD, char*);

void SetPortAddress(const char16_t* port, const char16_t* address) {
  std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
  key += port;
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, u"IPAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(address),
                 static_cast<DWORD>((std::char_traits<char16_t>::length(address) + 1) * 2));
  RegCloseKey(k);
}

std::string BoxText(DWORD i) {
  TAVO_SIM_MESSAGEBOX box{};
  if (!tavo_sim_GetMessageBox(i, &box)) return {};
  return tavo::ToUtf8(box.text);
}

bool Loaded() { return GetModuleHandleW(u"tavoadc.dll") != nullptr; }

// Waits (really) until the module has gone; the close thread may still be
// waiting for a worker.
bool UnloadedWithin(int ms) {
  for (int i = 0; i < ms / 10; ++i) {
    if (!Loaded()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !Loaded();
}

class AdcExports : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshSystemRoot("adc");
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    tavo_sim_ClearMessageBoxes();
    HMODULE m = LoadLibraryA("tavoadc.dll");
    ASSERT_TRUE(m);
    open = tavo_proc<OpenFn>(m, "MQZADC_OpenDevice");
    close = tavo_proc<CloseFn>(m, "MQZADC_CloseDevice");
    select = tavo_proc<SelectFn>(m, "MQZADC_SelectDevice");
    set = tavo_proc<SetFn>(m, "MQZADC_SetAttribute");
    boolean = tavo_proc<ValueFn>(m, "MQZADC_GetValueBoolean");
    integer = tavo_proc<ValueFn>(m, "MQZADC_GetValueInteger");
    text = tavo_proc<StringFn>(m, "MQZADC_GetValueString");
    device = open("tavopad.dll", "tavodqw.dll");
    ASSERT_TRUE(device);
    // The user interface frees its reference after each call; the device
    // keeps the module.
    FreeLibrary(m);
    ASSERT_TRUE(Loaded());
    WORD english = 1033;
    ASSERT_EQ(set(device, "_MQZADC_LangId", &english), 0);
  }
  void TearDown() override {
    if (device) {
      Close(device);
      tavo_sim_AdvanceTicks(1000000);
      EXPECT_TRUE(UnloadedWithin(10000));
    }
    tavo_sim_SetModalDriver(nullptr, nullptr);
    tavo_sim_SetVirtualTicks(FALSE, 0);
    WSACleanup();
  }
  // As the user interface does it: loaded around the call, so the module
  // stays while the export returns.
  LONG Close(void* d) {
    HMODULE m = LoadLibraryA("tavoadc.dll");
    LONG r = close(d);
    FreeLibrary(m);
    return r;
  }
  void SetSeconds(const char* name, DWORD seconds) { ASSERT_EQ(set(device, name, &seconds), 0); }

  OpenFn open;
  CloseFn close;
  SelectFn select;
  SetFn set;
  ValueFn boolean, integer;
  StringFn text;
  void* device = nullptr;
};

TEST_F(AdcExports, ArgumentsAttributesAndQueriesBeforeARetrieval) {
  DWORD v = 5;
  EXPECT_EQ(set(device, "_MQZADC_Bogus", &v), 3);
  EXPECT_EQ(set(device, "_mqzadc_uitimeout", &v), 3);  // exact names only
  EXPECT_EQ(set(device, nullptr, &v), 2);
  EXPECT_EQ(set(device, "_MQZADC_UiTimeout", nullptr), 2);
  EXPECT_EQ(set(nullptr, "_MQZADC_UiTimeout", &v), 2);
  int notADevice = 0;
  EXPECT_EQ(set(&notADevice, "_MQZADC_UiTimeout", &v), 2);
  EXPECT_EQ(set(device, "_MQZADC_EWSTryAddress", "0123456789012345678901234567890123456789"), 0);
  EXPECT_EQ(set(device, "_MQZADC_CommunityName", "quill"), 0);
  char out[256];
  LONG n;
  EXPECT_EQ(text(device, "_MQZADC_NetworkAddress", sizeof out, out), 7);
  EXPECT_EQ(text(device, "_MQZADC_CommunityName", sizeof out, out), 7);
  EXPECT_EQ(integer(device, "InputTrays", 4, &n), 7);
  EXPECT_EQ(integer(device, "InputTrays", 4, nullptr), 2);
  EXPECT_EQ(select(device, nullptr, "IP_1", nullptr, "Vantor"), 2);
  EXPECT_EQ(select(device, nullptr, "IP_1", "Vantor", nullptr), 2);
  EXPECT_EQ(Close(nullptr), 2);
  EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 0u);
}

TEST_F(AdcExports, AModeThatDoesNotExistIsAnInternalError) {
  WORD mode = 3;
  ASSERT_EQ(set(device, "_MQZADC_Mode", &mode), 0);
  EXPECT_EQ(select(device, nullptr, nullptr, "Vantor", "Vantor"), 1);
  ASSERT_EQ(tavo_sim_GetMessageBoxCount(), 1u);
  EXPECT_EQ(BoxText(0), "An internal error has occurred.");
}

class AdcAgents : public AdcExports {
 protected:
  void SetUp() override {
    AdcExports::SetUp();
    if (!SimSnmpAgent::Program()) GTEST_SKIP() << "snmpd is not installed (tools/ensure-packages.sh installs it)";
    ASSERT_TRUE(agents.Start());
    SetPortAddress(u"IP_127.0.0.2", u"127.0.0.2");
    SetPortAddress(u"IP_127.0.0.9", u"127.0.0.9");  // nobody answers there
  }
  DqwAgents agents;
};

TEST_F(AdcAgents, ThePortsPrinterIsRetrievedAndAnswersItsOptions) {
  EXPECT_EQ(select(device, nullptr, "IP_127.0.0.2", "Vantor 4410N", "Vantor"), 0);
  EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 0u);
  char out[256];
  EXPECT_EQ(text(device, "_MQZADC_NetworkAddress", sizeof out, out), 0);
  EXPECT_STREQ(out, "127.0.0.2");
  EXPECT_EQ(text(device, "_MQZADC_HostName", sizeof out, out), 0);
  EXPECT_STREQ(out, "vantor-lab");
  EXPECT_EQ(text(device, "_MQZADC_HostName", 4, out), 0);  // cut to the caller's buffer
  EXPECT_STREQ(out, "van");
  EXPECT_EQ(text(device, "_MQZADC_CommunityName", sizeof out, out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(text(device, "Model", sizeof out, out), 0);
  EXPECT_STREQ(out, "Vantor 4410N");
  LONG n = 0;
  EXPECT_EQ(integer(device, "InputTrays", 4, &n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(boolean(device, "DuplexUnit", 4, &n), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(integer(device, "NoSuchOption", 4, &n), 3);  // -5
  EXPECT_EQ(integer(device, "InputTrays", 2, &n), 6);    // 3: too small
  EXPECT_EQ(integer(device, "SysName", 4, &n), 1);       // -1
}

TEST_F(AdcAgents, APrinterOfAnotherModelIsNotTaken) {
  // The wizard that would follow is not there yet: the selection fails.
  EXPECT_EQ(select(device, nullptr, "IP_127.0.0.2", "Orbis 200", "Orbis"), 1);
  char out[256];
  EXPECT_EQ(text(device, "_MQZADC_NetworkAddress", sizeof out, out), 7);
}

// Clicks Cancel in the progress dialog once.
BOOL ClickCancel(void*, HWND modal, DWORD step) {
  if (step > 0) return FALSE;
  return tavo_sim_ClickId(modal, IDCANCEL);
}

// Lets a minute pass on the tick clock once.
BOOL LetAMinutePass(void*, HWND, DWORD step) {
  if (step > 0) return FALSE;
  tavo_sim_AdvanceTicks(60000);
  return TRUE;
}

TEST_F(AdcAgents, CancelGivesFourAndTheModuleUnloadsAfterItsWorker) {
  tavo_sim_SetVirtualTicks(TRUE, 0);
  SetSeconds("_MQZADC_RetrTimeout", 600);
  SetSeconds("_MQZADC_RetrRetries", 0);  // a number, not seconds
  tavo_sim_SetModalDriver(&ClickCancel, nullptr);
  EXPECT_EQ(select(device, nullptr, "IP_127.0.0.9", "Vantor 4410N", "Vantor"), 4);
  EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 0u);
  // Closing returns at once; the worker still waits for its printer and
  // holds the module.
  EXPECT_EQ(Close(device), 0);
  device = nullptr;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(Loaded());
  tavo_sim_AdvanceTicks(1200000);
  EXPECT_TRUE(UnloadedWithin(10000));
}

TEST_F(AdcAgents, TheUiTimeOutEndsTheProgressDialogWithoutAMessage) {
  tavo_sim_SetVirtualTicks(TRUE, 0);
  SetSeconds("_MQZADC_RetrTimeout", 600);
  SetSeconds("_MQZADC_RetrRetries", 0);  // a number, not seconds
  tavo_sim_SetModalDriver(&LetAMinutePass, nullptr);
  EXPECT_EQ(select(device, nullptr, "IP_127.0.0.9", "Vantor 4410N", "Vantor"), 1);
  EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 0u);
  EXPECT_GE(GetTickCount(), 60000u);
  EXPECT_LT(GetTickCount(), 600000u);  // the dialog did not wait for the worker
}

TEST_F(AdcAgents, ModeTwoTriesTheEwsAddressWhenThePortHasNone) {
  WORD mode = 2;
  ASSERT_EQ(set(device, "_MQZADC_Mode", &mode), 0);
  ASSERT_EQ(set(device, "_MQZADC_EWSTryAddress", "127.0.0.2"), 0);
  EXPECT_EQ(select(device, nullptr, "USB001", "Vantor 4410N", "Vantor"), 0);
  char out[256];
  EXPECT_EQ(text(device, "_MQZADC_NetworkAddress", sizeof out, out), 0);
  EXPECT_STREQ(out, "127.0.0.2");
}

}  // namespace
