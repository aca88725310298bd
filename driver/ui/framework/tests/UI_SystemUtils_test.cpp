/*
 * Covers a set of system helpers: HTML help and help topics, message boxes built from resource
 * strings, right-to-left layout, folders, registry access, range texts, a keyed list, and the
 * resolution that follows a print mode. Help calls and message boxes are logged by the simulated
 * platform, and the tests read those logs back. The logs and the help state outlast a single test,
 * so the first fixture clears them before and after each one. The resolution tests use a separate
 * fixture that works on settings records alone.
 */
#include "driver/ui/framework/UI_SystemUtils.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/tests/ddd_fixture.h"
#include "driver/common/tests/item_fixture.h"
#include "platform/htmlhelp.h"
#include "platform/tavo_sim_info.h"
#include "platform/tavo_sim_window.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winmem.h"
#include "platform/winreg.h"
#include "platform/winuser.h"

namespace {

class SystemUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root is named after the running test, so that tests do not share one.
    ddd_test::OwnSystemRoot(std::string("fw-sys-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    sys_AttachModule(nullptr, nullptr);
    tavo_sim_ClearCalls();
    tavo_sim_ClearMessageBoxes();
    UI_HtmlHelpReset();
  }
  void TearDown() override {
    UI_HtmlHelpReset();
    tavo_sim_ClearCalls();
    tavo_sim_ClearMessageBoxes();
    sys_DetachModule();
  }
  // Turns a null text into a visible marker, because constructing a string from a null pointer is
  // undefined.
  static std::u16string Text(const WCHAR* t) { return t ? std::u16string(t) : u"<null>"; }
};

// The default value under a class's InprocServer32 key names the module that implements it, here
// the help control.
constexpr char kHelpKey[] = "CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32";

void SetHelpControl(const char* path) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, kHelpKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                           nullptr));
  // A null value name writes the key's default value. The size counts the terminator, as REG_SZ
  // data requires.
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                                          DWORD(std::char_traits<char>::length(path) + 1)));
  RegCloseKey(key);
}

TEST_F(SystemUtils, HtmlHelpGoesThroughTheControlsOrdinal) {
  // Registered under its class, and through the file-name fallback when the
  // class names a control that does not load.
  for (const char* registered : {"hhctrl.ocx", "missing-help-control.dll", ""}) {
    // The empty entry writes nothing, so the last round still finds the missing control registered
    // by the one before and has to use the fallback again.
    if (*registered) SetHelpControl(registered);
    // Without the reset a later round could reuse the outcome of an earlier one and never look at
    // the new registration.
    UI_HtmlHelpReset();
    tavo_sim_ClearCalls();
    UI_HtmlHelp(nullptr, u"C:\\help\\tavo.chm", HH_HELP_CONTEXT, 1100);
    ASSERT_EQ(1u, tavo_sim_GetCallCount()) << registered;
    TAVO_SIM_CALL call{};
    ASSERT_TRUE(tavo_sim_GetCall(0, &call));
    EXPECT_STREQ("HtmlHelpW", call.function);
    EXPECT_EQ(u"C:\\help\\tavo.chm", Text(call.text1));
    EXPECT_EQ(ULONG_PTR(HH_HELP_CONTEXT), call.number1);
    EXPECT_EQ(1100u, call.number2);
  }
}

TEST_F(SystemUtils, HtmlHelpThatFailedOnceIsNotTriedAgain) {
  // A control without the ordinal: the platform's library is a module, but
  // not the help control.
  SetHelpControl("tavoir.dll");
  HMODULE stray = LoadLibraryA("tavoir.dll");
  ASSERT_NE(nullptr, stray);
  UI_HtmlHelp(nullptr, u"a.chm", HH_HELP_CONTEXT, 5);
  EXPECT_EQ(0u, tavo_sim_GetCallCount());
  // A working control is registered now, but UI_HtmlHelpReset is deliberately not called, so the
  // earlier failure still decides.
  SetHelpControl("hhctrl.ocx");
  UI_HtmlHelp(nullptr, u"a.chm", HH_HELP_CONTEXT, 5);
  EXPECT_EQ(0u, tavo_sim_GetCallCount()) << "the failure flag holds for the process";
  FreeLibrary(stray);
}

TEST_F(SystemUtils, HelpTopicsByExactExtension) {
  // The extension is compared with its case and in full: .CHM and .chmx are refused, as is a path
  // without one. A topic id of 0 is refused even for a good path.
  struct Case { const char16_t* path; DWORD id; const char* function; } cases[] = {
      {u"C:\\d\\tavo.hlp", 7, "WinHelpW"}, {u"C:\\d\\tavo.chm", 7, "HtmlHelpW"}, {u"C:\\d\\tavo.CHM", 7, nullptr},
      {u"C:\\d\\tavo", 7, nullptr},        {u"C:\\d\\tavo.chm", 0, nullptr},     {u"C:\\d.x\\tavo.chmx", 7, nullptr},
  };
  for (const Case& c : cases) {
    tavo_sim_ClearCalls();
    EXPECT_EQ(c.function ? 1 : 0, UI_ShowHelpTopic(nullptr, c.path, c.id)) << Text(c.path).size();
    ASSERT_EQ(c.function ? 1u : 0u, tavo_sim_GetCallCount());
    if (!c.function) continue;
    TAVO_SIM_CALL call{};
    ASSERT_TRUE(tavo_sim_GetCall(0, &call));
    EXPECT_STREQ(c.function, call.function);
    // The two help systems use different commands for opening a topic by number, so the expected
    // command depends on the function called.
    EXPECT_EQ(std::string(c.function) == "WinHelpW" ? ULONG_PTR(HELP_CONTEXT) : ULONG_PTR(HH_HELP_CONTEXT),
              call.number1);
    EXPECT_EQ(c.id, call.number2);
  }
}

TEST_F(SystemUtils, MessageBoxFromResourceStrings) {
  tavo_sim_QueueMessageBoxAnswer(IDOK);
  EXPECT_EQ(IDOK, UI_MessageBoxRes(nullptr, UI_IDS_CAPTION, nullptr, MB_ICONWARNING, 427, nullptr));
  // With -3 in place of a string id, the text passed beside it is used as it stands.
  EXPECT_EQ(IDOK, UI_MessageBoxRes(nullptr, -3, u"Own caption", MB_OK, -3, u"Own text"));
  EXPECT_EQ(-1, UI_MessageBoxRes(nullptr, 64999, nullptr, MB_OK, -3, u"x")) << "a caption string that is missing";
  EXPECT_EQ(-1, UI_MessageBoxRes(nullptr, -3, u"c", MB_OK, -3, nullptr));
  // Four calls but two boxes: the calls that returned -1 gave up before showing anything.
  ASSERT_EQ(2u, tavo_sim_GetMessageBoxCount());
  TAVO_SIM_MESSAGEBOX box{};
  ASSERT_TRUE(tavo_sim_GetMessageBox(0, &box));
  WCHAR caption[128], text[256];
  // The expected texts are loaded from the same resources, so the test does not depend on their
  // wording or language.
  res_LoadString(UI_IDS_CAPTION, caption, 128);
  res_LoadString(427, text, 256);
  EXPECT_EQ(Text(caption), Text(box.caption));
  EXPECT_EQ(Text(text), Text(box.text));
  EXPECT_EQ(UINT(MB_ICONWARNING), box.type) << "a left-to-right language adds no reading flags";
  ASSERT_TRUE(tavo_sim_GetMessageBox(1, &box));
  EXPECT_EQ(u"Own caption", Text(box.caption));
  EXPECT_FALSE(UI_IsRtlUiLanguage());
}

LRESULT CALLBACK PlainWindow(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

TEST_F(SystemUtils, RightToLeftLayoutMirrorsTheFrameAndItsTabs) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PlainWindow;
  wc.lpszClassName = u"FwFrame";
  RegisterClassW(&wc);
  HWND frame = CreateWindowExW(WS_EX_DLGMODALFRAME, u"FwFrame", u"Sheet", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(nullptr, frame);
  // Window class names ignore case, so this creates the ordinary tab control.
  HWND tabs = CreateWindowExW(0, u"systabcontrol32", u"", WS_CHILD, 0, 0, 300, 20, frame, nullptr, nullptr, nullptr);
  HWND page = CreateWindowExW(WS_EX_CONTROLPARENT, u"FwFrame", u"", WS_CHILD, 0, 20, 300, 180, frame, nullptr, nullptr,
                              nullptr);
  // A sibling that is not a tab control, there to show that the frame's other children keep their
  // layout.
  HWND button = CreateWindowExW(0, u"Button", u"OK", WS_CHILD, 0, 0, 50, 14, frame, nullptr, nullptr, nullptr);
  ASSERT_TRUE(tabs && page && button);
  // The call is given the page, yet the styles change on its parent frame and on the tab control
  // beside it.
  ASSERT_TRUE(UI_ApplyRtlLayout(page));
  const LONG rtl = WS_EX_LAYOUTRTL | WS_EX_NOINHERITLAYOUT;
  EXPECT_EQ(rtl, GetWindowLongW(frame, GWL_EXSTYLE) & rtl);
  EXPECT_EQ(rtl, GetWindowLongW(tabs, GWL_EXSTYLE) & rtl);
  EXPECT_EQ(0, GetWindowLongW(button, GWL_EXSTYLE) & rtl);
  EXPECT_EQ(0, GetWindowLongW(page, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) << "the page itself is left to the frame";
  // A frame whose extended style reads 0 is left alone.
  HWND bare = CreateWindowExW(0, u"FwFrame", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExW(0, u"FwFrame", u"", WS_CHILD, 0, 0, 10, 10, bare, nullptr, nullptr, nullptr);
  EXPECT_FALSE(UI_ApplyRtlLayout(child));
  EXPECT_EQ(0, GetWindowLongW(bare, GWL_EXSTYLE));
  EXPECT_FALSE(UI_ApplyRtlLayout(nullptr));
  DestroyWindow(bare);
  // Destroying the frame also destroys its child windows, so the tabs, page and button need no
  // calls of their own.
  DestroyWindow(frame);
}

TEST_F(SystemUtils, FoldersRegistryAndRanges) {
  std::string dir = ddd_test::ScratchDir("fw-sys-folders");
  std::u16string root = ddd_test::WindowsPath(dir);
  std::u16string deep = root + u"\\a\\b\\c";
  ASSERT_TRUE(UI_CreateDirectoryPath(deep.c_str()));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((root + u"\\a\\b").c_str()));
  EXPECT_TRUE(UI_CreateDirectoryPath(deep.c_str())) << "existing folders are fine";
  // A single folder name of 300 characters is over the file system's limit of 255, so the path
  // cannot be created.
  EXPECT_FALSE(UI_CreateDirectoryPath((root + u"\\" + std::u16string(300, u'x')).c_str()));
  EXPECT_TRUE(UI_TestHklmWriteAccess());
  DWORD type = 0, size = 0;
  // The write test must leave nothing behind: the value WriteCheck is not there afterwards.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(HKEY_LOCAL_MACHINE, u"WriteCheck", nullptr, &type, nullptr, &size));
  LPWSTR text = nullptr;
  // The numbers are scaled integers: with 2 decimals 50 becomes 0.50 and 2540 becomes 25.40. The
  // argument after the decimals picks the unit, 1 for inches and 0 for millimetres.
  ASSERT_TRUE(UI_FormatRangeText(nullptr, 50, 2540, 2, 1, &text));
  EXPECT_EQ(u"(0.50 - 25.40 in)", Text(text));
  // The text is allocated for the caller, who releases it with GlobalFree.
  GlobalFree(text);
  ASSERT_TRUE(UI_FormatRangeText(nullptr, 7, 600, 0, 0, &text));
  EXPECT_EQ(u"(7 - 600 mm)", Text(text));
  GlobalFree(text);
  UI_List* list = UI_ListCreate();
  int a = 1, b = 2;
  UI_ListPush(list, 5, 1, &a);
  UI_ListPush(list, 5, 2, &b);
  // Both entries share key 5. Without a particular subkey the one pushed last is found.
  EXPECT_EQ(&b, UI_ListFind(list, 5, UI_LIST_ANY_SUBKEY));
  EXPECT_EQ(&a, UI_ListFind(list, 5, 1));
  EXPECT_EQ(nullptr, UI_ListFind(list, 6, UI_LIST_ANY_SUBKEY));
  EXPECT_EQ(2, UI_ListCount(list));
  // A missing list counts as -1, which keeps it apart from an empty one.
  EXPECT_EQ(-1, UI_ListCount(nullptr));
  UI_ListDestroy(&list);
}

class Resolution : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(item_test::BindSettingsLibrary()); }
  void Set(DDMID id, WORD type, DWORD v) {
    DmValueSlot s = v;
    ASSERT_TRUE(item_SetValue(id, r_.dm.get(), r_.pd.get(), -1, type, &s)) << id;
  }
  DWORD Get(DDMID id) { return item_test::Get(id, r_.dm.get(), r_.pd.get()); }
  item_test::Records r_;
};

TEST_F(Resolution, FollowsThePrintMode) {
  const DWORD on[2] = {0x80000, 0}, off[2] = {0, 0};
  // Option 12 lowers 1200 to 600 for modes 257 and 776 and to 300 for 264, while mode 100 leaves
  // it alone. Without the capability bit 0x80000 nothing changes. For option 271 mode 257 gives
  // 300, unless item 443 is set, which keeps 1200.
  struct Case { const DWORD* caps; WORD option; DWORD mode, fine; SHORT before, after; } cases[] = {
      {on, 12, 257, 0, 1200, 600},  {on, 12, 776, 0, 1200, 600}, {on, 12, 264, 0, 1200, 300},
      {on, 12, 100, 0, 1200, 1200}, {off, 12, 264, 0, 1200, 1200},
      {on, 271, 257, 0, 1200, 300}, {on, 271, 257, 1, 1200, 1200},
  };
  for (const Case& c : cases) {
    Set(271, 3, c.mode);
    Set(443, 8, c.fine);
    // The starting resolution is written again for each case, since the case before may have
    // lowered it.
    ASSERT_TRUE(UI_SetPrintResolution(r_.dm.get(), r_.pd.get(), c.before));
    // Success is expected even where the resolution stays as it was, so the result does not tell
    // whether anything changed.
    EXPECT_TRUE(UI_SyncResolutionWithMode(c.caps, r_.dm.get(), r_.pd.get(), c.option));
    // Both sides are cut to 16 bits because the expected value is a SHORT while Get returns a
    // DWORD. Items 20 and 21 have to move together.
    EXPECT_EQ(DWORD(WORD(c.after)), Get(20) & 0xFFFF) << c.option << " mode " << c.mode;
    EXPECT_EQ(DWORD(WORD(c.after)), Get(21) & 0xFFFF) << c.option << " mode " << c.mode;
  }
}

}  // namespace
