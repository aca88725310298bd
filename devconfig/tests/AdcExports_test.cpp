// tavoadc as the user interface uses it: loaded by name, a device opened
// over the two outside stand-ins, the selection flow against snmpd agents
// on loopback, and the module's own unloading after its workers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <functional>
#include <thread>

#include "outside/discovery/tests/dqw_Agents.h"
#include "platform/commctrl.h"
#include "platform/prsht.h"
#include "platform/tavo_sim_info.h"
#include "platform/tavo_sim_picture.h"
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

// Writes the registry entry of a Standard TCP/IP port, so that the module can find an address
// under the port's name. A failed assertion leaves this helper only, not the calling test.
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

// Gives an empty text when there is no box of that index, so a comparison fails instead of reading
// an unset box.
std::string BoxText(DWORD i) {
  TAVO_SIM_MESSAGEBOX box{};
  if (!tavo_sim_GetMessageBox(i, &box)) return {};
  return tavo::ToUtf8(box.text);
}

// Declared early because a test above its definition already uses it.
BOOL OnlyCancelWizard(void*, HWND modal, DWORD step);

// GetModuleHandleW adds no reference, so asking does not itself keep the module loaded.
bool Loaded() { return GetModuleHandleW(u"tavoadc.dll") != nullptr; }

// Waits (really) until the module has gone; the close thread may still be
// waiting for a worker. The virtual clock keeps moving while it waits: a
// worker that only now starts its wait must see its time-out pass too.
bool UnloadedWithin(int ms, DWORD ticksPerStep = 0) {
  // Looks every 10 ms, so 10000 gives 1000 looks, and once more after the last sleep.
  for (int i = 0; i < ms / 10; ++i) {
    if (!Loaded()) return true;
    if (ticksPerStep) tavo_sim_AdvanceTicks(ticksPerStep);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !Loaded();
}

// Loads the module, looks its exports up by name and opens one device for each test. From then on
// only the device's own reference keeps the module, and with it the function pointers below,
// valid. TearDown closes the device and fails the test if the module does not go away.
class AdcExports : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshSystemRoot("adc");
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    // Tests count the message boxes from 0, so those of an earlier test must go.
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
    // The ordinals must run from 1 to 8 without a gap, and 9 must not exist.
    for (int ordinal = 1; ordinal <= 8; ++ordinal) ASSERT_TRUE(GetProcAddress(m, MAKEINTRESOURCEA(ordinal))) << ordinal;
    ASSERT_FALSE(GetProcAddress(m, MAKEINTRESOURCEA(9)));
    device = open("tavopad.dll", "tavodqw.dll");
    ASSERT_TRUE(device);
    // The user interface frees its reference after each call; the device
    // keeps the module.
    FreeLibrary(m);
    // The test's reference is gone, so this shows that MQZADC_OpenDevice took one of its own.
    ASSERT_TRUE(Loaded());
    // Fixes the language, as tests compare message texts word for word. It is a WORD because the
    // attribute reads two bytes.
    WORD english = 1033;
    ASSERT_EQ(set(device, "_MQZADC_LangId", &english), 0);
  }
  void TearDown() override {
    // Null when the test closed the device itself or SetUp never got as far as opening it.
    if (device) {
      Close(device);
      // Each look also moves the virtual clock on by 1000000 ticks, so a worker still waiting on a
      // long time-out ends within the 10 real seconds.
      EXPECT_TRUE(UnloadedWithin(10000, 1000000));
    }
    tavo_sim_SetModalDriver(nullptr, nullptr);
    tavo_sim_SetVirtualTicks(FALSE, 0);
    WSACleanup();
  }
  // As the user interface does it: loaded around the call, so the module
  // stays while the export returns.
  LONG Close(void* d) {
    // Without this reference the close thread could drop the last one while the export is still on
    // its way back.
    HMODULE m = LoadLibraryA("tavoadc.dll");
    LONG r = close(d);
    FreeLibrary(m);
    return r;
  }
  // Passes a plain DWORD, so it also serves the retry counts, which the module does not scale.
  void SetSeconds(const char* name, DWORD seconds) { ASSERT_EQ(set(device, name, &seconds), 0); }

  OpenFn open;
  CloseFn close;
  SelectFn select;
  SetFn set;
  ValueFn boolean, integer;
  StringFn text;
  // Starts as null so that TearDown can tell whether there is a device to close.
  void* device = nullptr;
};

// Pins the codes given before a retrieval: 2 for a missing argument or unknown device, 3 for an
// unknown attribute, 7 when nothing has been retrieved.
TEST_F(AdcExports, ArgumentsAttributesAndQueriesBeforeARetrieval) {
  DWORD v = 5;
  EXPECT_EQ(set(device, "_MQZADC_Bogus", &v), 3);
  EXPECT_EQ(set(device, "_mqzadc_uitimeout", &v), 3);  // exact names only
  EXPECT_EQ(set(device, nullptr, &v), 2);
  EXPECT_EQ(set(device, "_MQZADC_UiTimeout", nullptr), 2);
  EXPECT_EQ(set(nullptr, "_MQZADC_UiTimeout", &v), 2);
  int notADevice = 0;
  // A real address that the module never made is turned away by the look-up in its set, without
  // being read as a device.
  EXPECT_EQ(set(&notADevice, "_MQZADC_UiTimeout", &v), 2);
  // Forty characters still give 0; the copy is told the size of the field.
  EXPECT_EQ(set(device, "_MQZADC_EWSTryAddress", "0123456789012345678901234567890123456789"), 0);
  EXPECT_EQ(set(device, "_MQZADC_CommunityName", "quill"), 0);
  char out[256];
  LONG n;
  EXPECT_EQ(text(device, "_MQZADC_NetworkAddress", sizeof out, out), 7);
  // The community name was set just above, yet even that is withheld until a retrieval.
  EXPECT_EQ(text(device, "_MQZADC_CommunityName", sizeof out, out), 7);
  EXPECT_EQ(integer(device, "InputTrays", 4, &n), 7);
  // The null buffer is found before the missing retrieval, hence 2 and not 7.
  EXPECT_EQ(integer(device, "InputTrays", 4, nullptr), 2);
  EXPECT_EQ(select(device, nullptr, "IP_1", nullptr, "Vantor"), 2);
  EXPECT_EQ(select(device, nullptr, "IP_1", "Vantor", nullptr), 2);
  // Refused, so the fixture's device stays open for TearDown.
  EXPECT_EQ(Close(nullptr), 2);
  EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 0u);
}

// The export passes the null port and the mode on unchecked; the selection itself answers with 1
// and a single box.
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
    // The skip comes after the base SetUp, so the device is already open; TearDown still runs and
    // closes it.
    if (!SimSnmpAgent::Program()) GTEST_SKIP() << "snmpd is not installed (tools/ensure-packages.sh installs it)";
    ASSERT_TRUE(agents.Start());
    SetPortAddress(u"IP_127.0.0.2", u"127.0.0.2");
    SetPortAddress(u"IP_127.0.0.9", u"127.0.0.9");  // nobody answers there
  }
  DqwAgents agents;
};

// The whole good path without a dialog to drive: the port's address is found, the printer's model
// fits, and the queries then answer from what was retrieved.
TEST_F(AdcAgents, ThePortsPrinterIsRetrievedAndAnswersItsOptions) {
  EXPECT_EQ(select(device, nullptr, "IP_127.0.0.2", "Vantor 4410N", "Vantor"), 0);
  EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 0u);
  char out[256];
  EXPECT_EQ(text(device, "_MQZADC_NetworkAddress", sizeof out, out), 0);
  EXPECT_STREQ(out, "127.0.0.2");
  EXPECT_EQ(text(device, "_MQZADC_HostName", sizeof out, out), 0);
  EXPECT_STREQ(out, "vantor-lab");
  EXPECT_EQ(text(device, "_MQZADC_HostName", 4, out), 0);  // cut to the caller's buffer
  // Four bytes hold three characters and the terminator.
  EXPECT_STREQ(out, "van");
  EXPECT_EQ(text(device, "_MQZADC_CommunityName", sizeof out, out), 0);
  // No community name was set in this test, so the answer is an empty text and still a success.
  EXPECT_STREQ(out, "");
  EXPECT_EQ(text(device, "Model", sizeof out, out), 0);
  EXPECT_STREQ(out, "Vantor 4410N");
  LONG n = 0;
  EXPECT_EQ(integer(device, "InputTrays", 4, &n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(boolean(device, "DuplexUnit", 4, &n), 0);
  EXPECT_EQ(n, 1);
  // The trailing numbers are the discovery library's own codes; the export returns what
  // MapDiscovery makes of them.
  EXPECT_EQ(integer(device, "NoSuchOption", 4, &n), 3);  // -5
  EXPECT_EQ(integer(device, "InputTrays", 2, &n), 6);    // 3: too small
  EXPECT_EQ(integer(device, "SysName", 4, &n), 1);       // -1
}

TEST_F(AdcAgents, APrinterOfAnotherModelIsNotTaken) {
  // The wizard follows; leaving it is no success.
  tavo_sim_SetModalDriver(&OnlyCancelWizard, nullptr);
  EXPECT_EQ(select(device, nullptr, "IP_127.0.0.2", "Orbis 200", "Orbis"), 4);
  char out[256];
  // The refused printer leaves nothing behind: the device still counts as not retrieved.
  EXPECT_EQ(text(device, "_MQZADC_NetworkAddress", sizeof out, out), 7);
}

// Tells the wizard from the module's other dialogs by its Next button.
bool IsSheet(HWND modal) { return GetDlgItem(modal, ID_WIZNEXT) != nullptr; }
// Ask again at every step, because the current page changes with Next.
HWND PageOf(HWND sheet) { return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }

// Cancels the wizard when it shows.
BOOL CancelWizard(HWND modal, DWORD step) {
  // Acts on step 0 only, so Cancel is pressed once. The drivers rely on steps counting from 0 for
  // each modal window: one can act on a progress dialog and then on the wizard.
  if (!IsSheet(modal) || step > 0) return FALSE;
  return tavo_sim_PressSheetButton(modal, PSBTN_CANCEL);
}

// Clicks Cancel in the progress dialog once.
BOOL ClickCancel(void*, HWND modal, DWORD step) {
  // Handles the wizard as well, so that the call cannot hang in it should it open after the
  // progress dialog.
  if (IsSheet(modal)) return CancelWizard(modal, step);
  if (step > 0) return FALSE;
  return tavo_sim_ClickId(modal, IDCANCEL);
}

// Lets a minute pass on the tick clock once.
BOOL LetAMinutePass(void*, HWND modal, DWORD step) {
  if (IsSheet(modal)) return CancelWizard(modal, step);
  if (step > 0) return FALSE;
  // 60000 ticks are one minute, far below the 600 seconds the tests allow the retrieval.
  tavo_sim_AdvanceTicks(60000);
  return TRUE;
}

BOOL OnlyCancelWizard(void*, HWND modal, DWORD step) { return CancelWizard(modal, step); }

// A script of gestures: the function gets the modal window and its step.
std::function<BOOL(HWND, DWORD)> g_script;
// The simulator takes a plain function pointer, so this one forwards to whichever script the test
// has set. Without a script it does nothing.
BOOL Scripted(void*, HWND modal, DWORD step) { return g_script ? g_script(modal, step) : FALSE; }

void TypeId(HWND dialog, int id, const char16_t* text) { tavo_sim_Type(GetDlgItem(dialog, id), text, FALSE); }

// Saves a picture only when ADC_PICTURE_DIR is set and not empty; otherwise the tests run without
// writing any.
void Picture(HWND window, const char* name) {
  const char* dir = getenv("ADC_PICTURE_DIR");
  if (dir && *dir) tavo_sim_SaveWindowPng(window, (std::string(dir) + "/" + name + ".png").c_str());
}

// Ends each text with a bar, so one comparison checks the number, the order and the wording of the
// boxes.
std::string BoxTexts() {
  std::string all;
  for (DWORD i = 0; i < tavo_sim_GetMessageBoxCount(); ++i) all += BoxText(i) + "|";
  return all;
}

// Cancelling ends the dialog but not the worker, which still waits for a printer that never
// answers. The test shows that closing the device neither blocks on that worker nor unloads the
// module under it.
TEST_F(AdcAgents, CancelGivesFourAndTheModuleUnloadsAfterItsWorker) {
  // With virtual ticks the 600 seconds pass only as the test advances the clock, so the worker is
  // sure to be waiting still when the device is closed.
  tavo_sim_SetVirtualTicks(TRUE, 0);
  SetSeconds("_MQZADC_RetrTimeout", 600);
  SetSeconds("_MQZADC_RetrRetries", 0);  // a number, not seconds
  tavo_sim_SetModalDriver(&ClickCancel, nullptr);
  EXPECT_EQ(select(device, nullptr, "IP_127.0.0.9", "Vantor 4410N", "Vantor"), 4);
  EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 0u);
  // Closing returns at once; the worker still waits for its printer and
  // holds the module.
  EXPECT_EQ(Close(device), 0);
  // Keeps TearDown from closing the device a second time.
  device = nullptr;
  // Real time, in which a close thread that did not wait for its worker would have unloaded the
  // module.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(Loaded());
  // Each look adds 1200000 ticks, twice the retrieval's 600000, so the worker's time-out passes
  // and the module can go.
  EXPECT_TRUE(UnloadedWithin(10000, 1200000));
}

// One virtual minute goes by while the retrieval may take ten. The progress dialog must end by
// itself, and then the wizard opens and is cancelled, which gives the 4.
TEST_F(AdcAgents, TheUiTimeOutEndsTheProgressDialogWithoutAMessage) {
  tavo_sim_SetVirtualTicks(TRUE, 0);
  SetSeconds("_MQZADC_RetrTimeout", 600);
  SetSeconds("_MQZADC_RetrRetries", 0);  // a number, not seconds
  tavo_sim_SetModalDriver(&LetAMinutePass, nullptr);
  EXPECT_EQ(select(device, nullptr, "IP_127.0.0.9", "Vantor 4410N", "Vantor"), 4);  // the wizard was left
  EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 0u);
  EXPECT_GE(GetTickCount(), 60000u);
  // Still below the worker's 600000 ticks, so it was not the retrieval's own time-out that ended
  // the dialog.
  EXPECT_LT(GetTickCount(), 600000u);  // the dialog did not wait for the worker
}

// USB001 has no address in the registry, so the retrieved address can only have come from the
// attribute.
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

namespace {

TEST_F(AdcAgents, TheWizardRefusesABroadcastHostThenRetrievesTheTypedAddress) {
  g_script = [](HWND modal, DWORD step) -> BOOL {
    if (!IsSheet(modal)) {
      Picture(modal, "progress-1033");
      return FALSE;  // the retrieval's progress dialog ends by itself
    }
    HWND page = PageOf(modal);
    switch (step) {
      case 0:
        Picture(modal, "method-1033");
        // Chosen before Next, as this choice leads to the page with the four address fields.
        tavo_sim_ClickId(page, 3203);  // Specify Address
        return tavo_sim_PressSheetButton(modal, PSBTN_NEXT);
      case 1:
        TypeId(page, 3301, u"192");
        TypeId(page, 3302, u"168");
        TypeId(page, 3303, u"1");
        TypeId(page, 3304, u"255");
        Picture(modal, "address-1033");
        return tavo_sim_PressSheetButton(modal, PSBTN_FINISH);
      case 2:
        TypeId(page, 3301, u"127");
        TypeId(page, 3302, u"0");
        TypeId(page, 3303, u"0");
        TypeId(page, 3304, u"2");
        return tavo_sim_PressSheetButton(modal, PSBTN_FINISH);
      default:
        return FALSE;
    }
  };
  tavo_sim_SetModalDriver(&Scripted, nullptr);
  EXPECT_EQ(select(device, nullptr, "USB001", "Vantor 4410N", "Vantor"), 0);
  g_script = nullptr;
  // Exactly one box: the first Finish was refused and the second was not.
  EXPECT_EQ(BoxTexts(), "Incorrect address specified.|");
  char out[256];
  EXPECT_EQ(text(device, "_MQZADC_NetworkAddress", sizeof out, out), 0);
  EXPECT_STREQ(out, "127.0.0.2");
}

// The name set beforehand should be in the field again after the refusal. Step 1 reads it back
// from the same page, which Next did not leave.
TEST_F(AdcAgents, ACommunityWithAControlCharacterIsRefused) {
  ASSERT_EQ(set(device, "_MQZADC_CommunityName", "morvik"), 0);
  WORD german = 1031;
  ASSERT_EQ(set(device, "_MQZADC_LangId", &german), 0);
  // Static, so that the script, a lambda without captures, can write to it.
  static std::string kept;
  g_script = [](HWND modal, DWORD step) -> BOOL {
    if (!IsSheet(modal)) return FALSE;
    HWND page = PageOf(modal);
    switch (step) {
      case 0:
        Picture(modal, "method-1031");
        // Puts the text straight into the field instead of typing it, so the control character
        // reaches the check made on Next.
        SetDlgItemTextA(page, 3309, "pub\x1flic");
        return tavo_sim_PressSheetButton(modal, PSBTN_NEXT);
      case 1: {
        char text[40] = {};
        GetDlgItemTextA(page, 3309, text, sizeof text);
        kept = text;
        return tavo_sim_PressSheetButton(modal, PSBTN_CANCEL);
      }
      default:
        return FALSE;
    }
  };
  tavo_sim_SetModalDriver(&Scripted, nullptr);
  EXPECT_EQ(select(device, nullptr, "USB001", "Vantor 4410N", "Vantor"), 4);
  g_script = nullptr;
  EXPECT_EQ(BoxTexts(), "Ungültiger Community-Name. Geben Sie 0 bis 32 alphanumerische Zeichen ein.|");
  EXPECT_EQ(kept, "morvik");  // the kept name came back
}

TEST_F(AdcAgents, ABroadcastSearchListsOnlyTheFilteredModelAndFinishRetrievesIt) {
  // One second, which the module keeps as 1000 ms, so that the search ends soon.
  DWORD second = 1;
  ASSERT_EQ(set(device, "_MQZADC_FindTimeout", &second), 0);
  static std::string lines;
  g_script = [](HWND modal, DWORD step) -> BOOL {
    if (!IsSheet(modal)) {
      // Field 3206 marks the search details; a progress dialog lacks it and is left to end by
      // itself.
      if (GetDlgItem(modal, 3206) && step == 0) {  // the search details
        tavo_sim_Check(GetDlgItem(modal, 3206), BST_CHECKED);
        TypeId(modal, 3301, u"127");
        TypeId(modal, 3302, u"0");
        TypeId(modal, 3303, u"0");
        TypeId(modal, 3304, u"255");
        return tavo_sim_ClickId(modal, IDOK);
      }
      return FALSE;
    }
    HWND page = PageOf(modal);
    switch (step) {
      case 0:
        tavo_sim_ClickId(page, 3201);  // Search Details...
        return TRUE;
      case 1:
        return tavo_sim_PressSheetButton(modal, PSBTN_NEXT);
      case 2: {
        HWND list = GetDlgItem(page, 3401);
        LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
        // Collects every line of the list, so a printer of another model would show up in the
        // comparison below.
        for (LRESULT i = 0; i < n; ++i) {
          WCHAR line[300] = {};
          SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line));
          lines += tavo::ToUtf8(line) + "|";
        }
        Picture(modal, "select-1033");
        return tavo_sim_PressSheetButton(modal, PSBTN_FINISH);
      }
      default:
        return FALSE;
    }
  };
  tavo_sim_SetModalDriver(&Scripted, nullptr);
  EXPECT_EQ(select(device, nullptr, "USB001", "Vantor 4410N", "Vantor"), 0);
  g_script = nullptr;
  // One line only: address, tab, host name.
  EXPECT_EQ(lines, "127.0.0.2\tvantor-lab|");
  EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 0u);
  char out[256];
  EXPECT_EQ(text(device, "_MQZADC_HostName", sizeof out, out), 0);
  EXPECT_STREQ(out, "vantor-lab");
}

}  // namespace

namespace {

// The third digit makes 256, so the field goes back to 25 and beeps. Nothing is retrieved, so the
// plain fixture without agents is enough.
TEST_F(AdcExports, AnOctetOfTwoHundredFiftySixGoesBackWithABeep) {
  static std::string octet;
  static int beeps = 0;
  g_script = [](HWND modal, DWORD step) -> BOOL {
    if (!IsSheet(modal)) return FALSE;
    HWND page = PageOf(modal);
    switch (step) {
      case 0:
        tavo_sim_ClickId(page, 3203);
        return tavo_sim_PressSheetButton(modal, PSBTN_NEXT);
      case 1: {
        // Empties the call log, so that only beeps caused by the typing below are counted.
        tavo_sim_ClearCalls();
        TypeId(page, 3301, u"256");
        char text[8] = {};
        GetDlgItemTextA(page, 3301, text, sizeof text);
        octet = text;
        TAVO_SIM_CALL call{};
        // Reads the log until it runs out; each comparison adds 1 for a MessageBeep and 0 for
        // another call.
        for (DWORD i = 0; tavo_sim_GetCall(i, &call); ++i) beeps += std::string(call.function) == "MessageBeep";
        return tavo_sim_PressSheetButton(modal, PSBTN_CANCEL);
      }
      default:
        return FALSE;
    }
  };
  tavo_sim_SetModalDriver(&Scripted, nullptr);
  EXPECT_EQ(select(device, nullptr, "USB001", "Vantor 4410N", "Vantor"), 4);
  g_script = nullptr;
  EXPECT_EQ(octet, "25");
  EXPECT_EQ(beeps, 1);
}

TEST_F(AdcExports, TheWizardsIconIsAResourceOfTheModule) {
  // The handle brings no reference with it; the open device keeps the module loaded while the icon
  // is read.
  HICON icon = LoadIconW(GetModuleHandleW(u"tavoadc.dll"), MAKEINTRESOURCEW(2001));
  ASSERT_TRUE(icon);
  SIZE size{};
  ASSERT_TRUE(tavo_GetIconSize(icon, &size));
  EXPECT_EQ(size.cx, 16);
  DestroyIcon(icon);
}

// Mode 3 is the short way to a message box without a wizard. Greek is accepted as an attribute,
// and the text then appears in English.
TEST_F(AdcExports, ALanguageTheResourcesLackFallsBackToTheSystemsChoice) {
  WORD greek = 1032;
  ASSERT_EQ(set(device, "_MQZADC_LangId", &greek), 0);
  WORD mode = 3;
  ASSERT_EQ(set(device, "_MQZADC_Mode", &mode), 0);
  EXPECT_EQ(select(device, nullptr, nullptr, "Vantor", "Vantor"), 1);
  EXPECT_EQ(BoxTexts(), "An internal error has occurred.|");
}

TEST_F(AdcExports, HebrewLaysTheWizardOutRightToLeftAndWarnsRightToLeft) {
  WORD hebrew = 1037;
  ASSERT_EQ(set(device, "_MQZADC_LangId", &hebrew), 0);
  // Read while the wizard is open, because its window is gone once the selection returns.
  static DWORD exStyle = 0;
  g_script = [](HWND modal, DWORD step) -> BOOL {
    if (!IsSheet(modal)) return FALSE;
    HWND page = PageOf(modal);
    switch (step) {
      case 0:
        exStyle = static_cast<DWORD>(GetWindowLongW(modal, GWL_EXSTYLE));
        Picture(modal, "method-1037");
        tavo_sim_ClickId(page, 3203);
        return tavo_sim_PressSheetButton(modal, PSBTN_NEXT);
      case 1:
        // Four empty fields make no address, so Finish brings the warning and the wizard stays
        // open for step 2.
        return tavo_sim_PressSheetButton(modal, PSBTN_FINISH);  // nothing typed
      case 2:
        return tavo_sim_PressSheetButton(modal, PSBTN_CANCEL);
      default:
        return FALSE;
    }
  };
  tavo_sim_SetModalDriver(&Scripted, nullptr);
  EXPECT_EQ(select(device, nullptr, "USB001", "Vantor 4410N", "Vantor"), 4);
  g_script = nullptr;
  EXPECT_TRUE(exStyle & WS_EX_LAYOUTRTL);
  ASSERT_EQ(tavo_sim_GetMessageBoxCount(), 1u);
  TAVO_SIM_MESSAGEBOX box{};
  ASSERT_TRUE(tavo_sim_GetMessageBox(0, &box));
  EXPECT_EQ(tavo::ToUtf8(box.text), "צוינה כתובת שגויה.");
  // The mask drops the other bits, and the comparison then needs all three flags; testing for
  // non-zero would pass with just one.
  EXPECT_EQ(box.type & (MB_RTLREADING | MB_RIGHT | MB_ICONEXCLAMATION), MB_RTLREADING | MB_RIGHT | MB_ICONEXCLAMATION);
}

}  // namespace
