// Calls that would leave the process are recorded and answered at once:
// the shell, help (also through the help control's ordinal 15), process
// starts, beeps and the file dialogs' scripted answers.
#include <gtest/gtest.h>

#include <string>

#include "platform/commdlg.h"
#include "platform/htmlhelp.h"
#include "platform/shellapi.h"
#include "platform/tavo_sim_window.h"
#include "platform/windows.h"
#include "platform/winprocess.h"

namespace {

// The tests make calls that would normally start something outside the process, then read back the
// list of records the simulation kept. Each record holds the function's name, its window, up to
// three texts and its numbers, and is fetched by its index in call order. The fixture empties the
// list before and after each test, so the indexes start at 0. Results that would come from
// outside, such as a failed process start or a user's file choice, are set up before the call that
// takes them. This helper makes null texts comparable by turning them into "(null)".
std::u16string T(const WCHAR* t) { return t ? std::u16string(t) : u"(null)"; }

struct Records : ::testing::Test {
  void SetUp() override { tavo_sim_ClearCalls(); }
  void TearDown() override { tavo_sim_ClearCalls(); }
  // A missing record fails the test but still returns a zeroed one, so the checks after it can
  // run. ASSERT_TRUE would not compile here, because it needs a function that returns void.
  TAVO_SIM_CALL Call(DWORD i) {
    TAVO_SIM_CALL c{};
    EXPECT_TRUE(tavo_sim_GetCall(i, &c));
    return c;
  }
};

TEST_F(Records, ShellHelpProcessesAndBeepsAreRecordedNotRun) {
  // No window is created; the value is only passed on and must come back unchanged in the record.
  HWND w = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x1234));
  // ShellExecuteW reports success by a value above 32.
  EXPECT_GT(reinterpret_cast<ULONG_PTR>(ShellExecuteW(nullptr, u"open", u"C:\\manual.pdf", nullptr, nullptr, SW_SHOW)),
            32u);
  EXPECT_TRUE(WinHelpW(w, u"driver.hlp", HELP_CONTEXT, 1910));
  // A writable array, because CreateProcessW takes its command line as a non-const pointer.
  WCHAR cmd[] = u"helper.exe /ID:1 /TRAY:2";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  EXPECT_TRUE(CreateProcessW(nullptr, cmd, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, u"C:\\", &si, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_OBJECT_0) << "the process has ended at once";
  EXPECT_TRUE(CloseHandle(pi.hProcess));
  EXPECT_TRUE(CloseHandle(pi.hThread));
  EXPECT_TRUE(MessageBeep(MB_SIMPLEBEEP));
  // From here the start is made to fail, and the last error must be the one given.
  tavo_sim_SetCreateProcessResult(FALSE, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CreateProcessW(u"missing.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // The failed start counts too: shell, help, process, beep, process. Waiting on and closing the
  // handles adds no record.
  ASSERT_EQ(tavo_sim_GetCallCount(), 5u);
  TAVO_SIM_CALL c = Call(0);
  EXPECT_STREQ(c.function, "ShellExecuteW");
  EXPECT_EQ(T(c.text1), u"open");
  EXPECT_EQ(T(c.text2), u"C:\\manual.pdf");
  EXPECT_EQ(T(c.text3), u"(null)");
  EXPECT_EQ(c.number1, static_cast<ULONG_PTR>(SW_SHOW));
  c = Call(1);
  EXPECT_STREQ(c.function, "WinHelpW");
  EXPECT_EQ(c.window, w);
  EXPECT_EQ(T(c.text1), u"driver.hlp");
  EXPECT_EQ(c.number1, static_cast<ULONG_PTR>(HELP_CONTEXT));
  EXPECT_EQ(c.number2, 1910u);
  c = Call(2);
  EXPECT_STREQ(c.function, "CreateProcessW");
  EXPECT_EQ(T(c.text2), u"helper.exe /ID:1 /TRAY:2");
  EXPECT_EQ(T(c.text3), u"C:\\");
  EXPECT_EQ(c.number1, static_cast<ULONG_PTR>(CREATE_NO_WINDOW));
  c = Call(3);
  EXPECT_STREQ(c.function, "MessageBeep");
  EXPECT_EQ(c.number1, 0xFFFFFFFFu);
  EXPECT_FALSE(tavo_sim_GetCall(5, &c));
}

TEST_F(Records, HelpControlAnswersByOrdinal15) {
  HMODULE hh = LoadLibraryW(u"hhctrl.ocx");
  ASSERT_NE(hh, nullptr);
  using HtmlHelpFn = HWND (*)(HWND, LPCWSTR, UINT, DWORD_PTR);
  auto fn = tavo_proc<HtmlHelpFn>(hh, MAKEINTRESOURCEA(15));
  ASSERT_NE(fn, nullptr);
  // Another ordinal must fail, so the lookup above succeeded because of its number.
  EXPECT_EQ(tavo_proc<HtmlHelpFn>(hh, MAKEINTRESOURCEA(14)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  fn(nullptr, u"driver.chm::/p1910.htm", HH_DISPLAY_TOPIC, 0);
  // Loading the library and the two lookups leave no record; only the call through the pointer
  // does.
  ASSERT_EQ(tavo_sim_GetCallCount(), 1u);
  TAVO_SIM_CALL c = Call(0);
  EXPECT_STREQ(c.function, "HtmlHelpW");
  EXPECT_EQ(T(c.text1), u"driver.chm::/p1910.htm");
  FreeLibrary(hh);
}

TEST_F(Records, FileDialogsTakeTheirScriptedAnswers) {
  WCHAR file[261] = u"stamp.bmp";
  WCHAR title[32];
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFile = file;
  ofn.nMaxFile = 261;
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = 32;
  ofn.lpstrInitialDir = u"C:\\Stamps";
  // Each dialog takes the next answer in this order: a path, Cancel (the null), then a path too
  // long for the small buffer set later.
  tavo_sim_QueueFileDialogAnswer(u"C:\\Stamps\\logo.bmp");
  tavo_sim_QueueFileDialogAnswer(nullptr);
  tavo_sim_QueueFileDialogAnswer(u"C:\\a\\very-long-name.txt");
  ASSERT_TRUE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(std::u16string(file), u"C:\\Stamps\\logo.bmp");
  // "C:\Stamps\" is 10 characters, so the name starts at 10; "logo." adds 5, which puts the
  // extension at 15.
  EXPECT_EQ(ofn.nFileOffset, 10);
  EXPECT_EQ(ofn.nFileExtension, 15);
  EXPECT_EQ(std::u16string(title), u"logo.bmp");
  EXPECT_FALSE(GetSaveFileNameW(&ofn)) << "the user's Cancel";
  // Zero is what tells a Cancel from an error, as both make the dialog return FALSE.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  ofn.nMaxFile = 10;
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  // The path has 23 characters and the terminator makes 24. The count is left in the first element
  // of the buffer, so the text there is lost.
  EXPECT_EQ(file[0], 24) << "the characters needed";
  EXPECT_FALSE(GetOpenFileNameW(&ofn)) << "no answer left: cancelled";
  ofn.lStructSize = 76;
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
  // Five dialogs were called after the queue was filled, but the one refused for its structure
  // size is not recorded.
  ASSERT_EQ(tavo_sim_GetCallCount(), 4u);
  TAVO_SIM_CALL c = Call(0);
  EXPECT_STREQ(c.function, "GetOpenFileNameW");
  EXPECT_EQ(T(c.text1), u"C:\\Stamps");
  EXPECT_EQ(T(c.text2), u"stamp.bmp") << "the file box as the dialog opened";
  EXPECT_STREQ(Call(1).function, "GetSaveFileNameW");
}

}  // namespace
