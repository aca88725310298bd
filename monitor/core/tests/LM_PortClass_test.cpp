/*
 * Checks how port names map to kinds, how the heap, string and buffer helpers behave at their
 * edges, how the port mode is read, and how long closing a port waits for queued jobs. The kind
 * tests share a fixture that fills a simulated port list and sets the system version in LM_State,
 * which decides whether the port list or the registry is asked. The helper test attaches the
 * process first, since the allocating helpers need its heap. The last two tests open a port
 * through LM_TestPort and look at its context directly.
 */
#include <gtest/gtest.h>

#include "monitor/core/LM_Monitor.h"
#include "platform/tests/sim_root.h"
#include "platform/tavo_sim.h"
#include "platform/tavo_sim_monitor.h"
#include "platform/tavo_sim_store.h"
#include "platform/winreg.h"

namespace {

// Sets up three listed ports: two whose monitor name begins with TCPMON.DLL in some case, and one
// of another monitor that must not count as TCP/IP.
struct PortKinds : ::testing::Test {
  void SetUp() override {
    LM_ProcessAttach();
    // A major version above 5 sends LM_IsStandardTcpIpPort to the port list; one test below lowers
    // it to reach the registry path.
    LM_State().osMajor = 10;
    LM_State().osMinor = 0;
    FreshSystemRoot("lmkinds");
    ASSERT_TRUE(tavo_sim_AddPort(u"IP_192.168.1.20", u"TCPMON.DLL", u"Standard TCP/IP Port"));
    ASSERT_TRUE(tavo_sim_AddPort(u"IP_192.168.1.21", u"tcpmon.dll, more", nullptr));
    ASSERT_TRUE(tavo_sim_AddPort(u"WSD-1", u"WSDMON.DLL", nullptr));
  }
  void TearDown() override { tavo_sim_RemoveMonitors(); }
};

// The expected values are flag sums. A TCP/IP port is open, network and bidi (0x105), a bidi USB
// port is 0x7, a COM port 0x11 and a share 0x41; whatever fits none of these falls back to 0x21.
TEST_F(PortKinds, TheKindTable) {
  struct Case {
    const char16_t* name;
    DWORD kind;
  } cases[] = {
      {u"usb001", 0x7},          {u"USB128", 0x7},         {u"USB129", 0x21},
      {u"USB0", 0x21},           {u"USB", 0x21},           {u"USB000", 0x21},
      {u"USB0001", 0x7},         {u"USB12x", 0x7},         {u"MQUSB", 0x7},
      {u"mqusb-anything", 0x7},  {u"COM1", 0x11},          {u"com9:", 0x11},
      {u"COM0", 0x21},           {u"COM", 0x21},           {u"\\\\host\\queue", 0x41},
      {u"\\\\host", 0x21},       {u"\\\\host\\a\\b", 0x21}, {u"LPT1:", 0x21},
      {u"IP_192.168.1.20", 0x105}, {u"IP_192.168.1.21", 0x105},
      {u"ip_192.168.1.20", 0x21},  // the port list compares the name exactly
      {u"WSD-1", 0x21},
  };
  for (const Case& c : cases) {
    // The name is narrowed to char for the failure message, which works because the names in the
    // table are ASCII.
    EXPECT_EQ(LM_PortKindOf(c.name), c.kind) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
  }
}

TEST_F(PortKinds, BeforeVistaTheTcpMonitorKeyDecides) {
  // Version 5.1 is XP, so the lookup goes to the registry although the port list still holds the
  // same name.
  LM_State().osMajor = 5;
  LM_State().osMinor = 1;
  EXPECT_EQ(LM_PortKindOf(u"IP_192.168.1.20"), 0x21u);  // the port list is not asked
  HKEY k;
  // The port's own name is the last part of the path, because the lookup compares the names of the
  // subkeys and reads no values.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                            u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\"
                            u"IP_192.168.1.20",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_EQ(LM_PortKindOf(u"IP_192.168.1.20"), 0x105u);
  // One character short of the registered name: a prefix must not match.
  EXPECT_EQ(LM_PortKindOf(u"IP_192.168.1.2"), 0x21u);
  EXPECT_TRUE(LM_IsXpOrLater());
  EXPECT_FALSE(LM_IsVistaOrLater());
  LM_State().osMinor = 0;
  EXPECT_FALSE(LM_IsXpOrLater());
}

TEST(MonitorUtil, StringsBuffersAndMasks) {
  LM_ProcessAttach();
  EXPECT_EQ(LM_StrNCmpA("ABCD", "ABCE", 3), 0);
  // The fourth byte decides: 'D' is less than 'E', so the result is negative, while comparing
  // three bytes gave 0.
  EXPECT_LT(LM_StrNCmpA("ABCD", "ABCE", 4), 0);
  EXPECT_EQ(LM_StrNCmpA("\xff", "\x01", 1), 0xfe);
  EXPECT_EQ(LM_StrChrA("a=b", '='), static_cast<const char*>("a=b") + 1);
  EXPECT_EQ(LM_StrChrA("ab", '='), nullptr);
  EXPECT_EQ(LM_HeapStrDupA(nullptr), nullptr);

  BYTE* buffer = nullptr;
  LONG length = 0;
  // Dropping from a buffer that was not yet allocated changes nothing and reports 0.
  EXPECT_EQ(LM_BufferDropFront(&buffer, &length, 3), 0);
  ASSERT_EQ(LM_BufferAppend(&buffer, &length, reinterpret_cast<const BYTE*>("hello"), 5), 1);
  ASSERT_EQ(LM_BufferAppend(&buffer, &length, reinterpret_cast<const BYTE*>(" you"), 4), 1);
  // "hello you" has 9 bytes; without the first 2 it leaves "llo you", 7 bytes.
  ASSERT_EQ(LM_BufferDropFront(&buffer, &length, 2), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(length)), "llo you");
  // 99 is more than the 7 bytes left, so the block is freed and both outputs are reset.
  ASSERT_EQ(LM_BufferDropFront(&buffer, &length, 99), 1);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(length, 0);

  char* text = nullptr;
  LM_TextAppend(&text, "ab", 2);
  // Just two of the four characters may be taken, which shows that the count and not the
  // terminator sets the end.
  LM_TextAppend(&text, "cdef", 2);
  EXPECT_STREQ(text, "abcd");
  LM_Free(text);
  LPWSTR w = LM_AnsiToWide("\xc3\xa9t\xc3\xa9");  // texts from the printer are UTF-8
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::u16string(w), u"\u00e9t\u00e9");
  LM_Free(w);

  // The one bit set lies in the upper half, so it matches the full mask but not the mask that
  // covers the lower half alone.
  EXPECT_TRUE(LM_ModelMatches(0x0000000800000000ull, 0xFFFFFFFFFFFFFFFFull));
  EXPECT_FALSE(LM_ModelMatches(0x0000000800000000ull, 0x00000000FFFFFFFFull));
  EXPECT_TRUE(LM_ModelDiffers(1, 2));
}

}  // namespace

#include "monitor/job/LM_JobWrap.h"
#include "monitor/tests/LM_TestPort.h"

namespace {

// In the cases here LM_ReadPortMode returns 1 when it changed portMode and 0 when it left it
// alone.
TEST(PortMode, RegistryValueOrTheDefaultOne) {
  LM_TestPort port;
  ASSERT_TRUE(port.Open(u"USB001"));
  LM_PortContext* c = port.c;
  EXPECT_EQ(LM_ReadPortMode(c), 1);  // missing: 0 becomes 1
  EXPECT_EQ(c->portMode, 1);
  c->portMode = 4;
  EXPECT_EQ(LM_ReadPortMode(c), 0);  // missing: a non-zero mode stays
  EXPECT_EQ(c->portMode, 4);
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quillon\\Trayline\\Printers", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  DWORD mode = 3;
  RegSetValueExW(k, u"MyPortMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode), sizeof mode);
  EXPECT_EQ(LM_ReadPortMode(c), 1);
  EXPECT_EQ(c->portMode, 3);
  // A stored 0 is treated like a missing value: the mode 3 read before stays.
  mode = 0;
  RegSetValueExW(k, u"MyPortMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode), sizeof mode);
  RegCloseKey(k);
  EXPECT_EQ(LM_ReadPortMode(c), 0);
  EXPECT_EQ(c->portMode, 3);
}

// Jobs still queued hold ClosePort for two minutes at most; what is left is
// freed with the port.
TEST(ClosePortWait, GivesUpOnQueuedJobsAfterTwoMinutes) {
  LM_TestPort port;
  ASSERT_TRUE(port.Open(u"USB001"));
  ASSERT_NE(LM_AddJobNode(7, port.c), nullptr);
  ULONGLONG before = tavo_sim_GetVirtualSleep();
  EXPECT_TRUE(LM_ClosePort(port.c));
  ULONGLONG slept = tavo_sim_GetVirtualSleep() - before;
  EXPECT_GE(slept, 120000u);
  // The margin above 120000 leaves room for the other, shorter sleeps on the way to closing.
  EXPECT_LE(slept, 121300u);
  EXPECT_EQ(LM_FindPortByHandle(port.c), nullptr);
  port.c = nullptr;  // closed and destroyed by the call
}

}  // namespace
