// The window manager: classes, records, longs, subclassing, destruction
// order, focus, rectangles and messages across threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/tavo_sim_ticks.h"
#include "platform/windows.h"

namespace {

// Collects destruction messages in order of arrival, as "D:" or "N:" followed by the window's
// text.
struct Log {
  std::vector<std::string> lines;
};
// Null means no recording. It points at a Log local to one test, so TearDown clears it before
// another test can write through it.
Log* g_log = nullptr;

// Narrows each UTF-16 unit to a char, so it suits ASCII texts only, of at most 63 characters.
// Reading the text sends WM_GETTEXT to the window's own procedure.
std::string Name(HWND w) {
  WCHAR buf[64];
  int n = GetWindowTextW(w, buf, 64);
  return std::string(buf, buf + n);
}

// Name re-enters this procedure with WM_GETTEXT, which is not recorded, so the nesting ends there.
// WM_USER + 7 gives an answer computed from both parameters, 3 and 4 giving 10, so a test can tell
// that the message really arrived here.
LRESULT CALLBACK Recording(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (g_log && (m == WM_DESTROY || m == WM_NCDESTROY)) {
    // The text is gone by the time NCDESTROY ends, but readable in it.
    g_log->lines.push_back((m == WM_DESTROY ? "D:" : "N:") + Name(w));
  }
  if (m == WM_USER + 7) return static_cast<LRESULT>(wp * 2 + lp);
  return DefWindowProcW(w, m, wp, lp);
}

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Recording;
    wc.cbWndExtra = 16;
    wc.lpszClassName = u"TestRecording";
    RegisterClassW(&wc);  // once per process; later calls find it taken
  }
  void TearDown() override { g_log = nullptr; }
  // Without a parent WS_CHILD is dropped, since creating a child window with no parent fails. The
  // id also sets the position: 42 puts the window at (420, 210). For a child window the menu
  // argument carries the id.
  HWND Make(const char16_t* text, HWND parent, int id, DWORD style = WS_CHILD | WS_VISIBLE) {
    return CreateWindowExW(0, u"TestRecording", text, parent ? style : (style & ~WS_CHILD), 10 * id, 5 * id, 100, 50,
                           parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
};

TEST_F(Windows, ClassesRecordsAndLongs) {
  WNDCLASSW again{};
  again.lpfnWndProc = Recording;
  again.lpszClassName = u"testrecording";
  EXPECT_EQ(RegisterClassW(&again), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS)) << "names compare ignoring case";
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  EXPECT_EQ(CreateWindowExW(0, u"TestRecording", u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));

  HWND top = Make(u"top", nullptr, 0, WS_POPUP);
  HWND child = Make(u"child", top, 42);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetParent(child), top);
  EXPECT_EQ(GetDlgCtrlID(child), 42);
  EXPECT_EQ(GetDlgItem(top, 42), child);
  EXPECT_EQ(GetWindowLongPtrW(child, GWLP_ID), 42);
  EXPECT_EQ(Name(child), "child");
  WCHAR cls[32];
  EXPECT_EQ(GetClassNameW(child, cls, 32), 13);
  EXPECT_EQ(std::u16string(cls), u"TestRecording");
  EXPECT_EQ(SetWindowLongPtrW(child, GWLP_USERDATA, 0x1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(child, GWLP_USERDATA), 0x1234);
  // The class asks for 16 extra bytes, so an 8-byte value fits at offset 8 but not at offset 9,
  // where it would end at byte 17.
  EXPECT_EQ(SetWindowLongPtrW(child, 8, 77), 0);
  EXPECT_EQ(GetWindowLongPtrW(child, 8), 77);
  // Zero is also a valid slot value, so the last error is cleared first; only then does it tell a
  // failure from a stored zero.
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(child, 9), 0) << "a slot past the 16 extra bytes";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  EXPECT_EQ(GetWindowLongW(child, GWL_STYLE) & WS_CHILD, static_cast<LONG>(WS_CHILD));
  EXPECT_TRUE(IsWindowVisible(child) == FALSE) << "its parent is hidden";
  ShowWindow(top, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(child));
  // EnableWindow returns whether the window was disabled before the call, not whether the call
  // worked.
  EXPECT_FALSE(EnableWindow(child, FALSE)) << "it was enabled";
  EXPECT_FALSE(IsWindowEnabled(child));
  EXPECT_TRUE(EnableWindow(child, TRUE));

  // Rectangles: the child sits at (420, 210) in its parent's client area.
  SetWindowPos(top, nullptr, 100, 200, 600, 400, SWP_NOZORDER);
  RECT r{};
  // Screen coordinates: 100 + 420 = 520 and 200 + 210 = 410, with the right edge 100 further at
  // 620. The client rectangle below starts at zero instead, so its right and bottom are the width
  // and height.
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 520);
  EXPECT_EQ(r.top, 410);
  EXPECT_EQ(r.right, 620);
  GetClientRect(child, &r);
  EXPECT_EQ(r.right, 100);
  EXPECT_EQ(r.bottom, 50);
  POINT p{0, 0};
  MapWindowPoints(child, top, &p, 1);
  EXPECT_EQ(p.x, 420);
  EXPECT_EQ(p.y, 210);
  DestroyWindow(top);
  EXPECT_FALSE(IsWindow(child));
  // A live window would answer 1 * 2 + 2 = 4, so the zero shows that the procedure did not run.
  EXPECT_EQ(SendMessageW(child, WM_USER + 7, 1, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE)) << "a destroyed window";
  EXPECT_EQ(GetParent(child), nullptr);
}

WNDPROC g_previous = nullptr;
std::vector<UINT> g_seen;

// Notes each message, then passes it on to the replaced procedure. The added 1000 shows that the
// answer went through both: 10 becomes 1010.
LRESULT CALLBACK Subclass(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  g_seen.push_back(m);
  if (m == WM_USER + 7) return CallWindowProcW(g_previous, w, m, wp, lp) + 1000;
  return CallWindowProcW(g_previous, w, m, wp, lp);
}

TEST_F(Windows, SubclassedWindowSeesMessagesFirst) {
  HWND top = Make(u"top", nullptr, 0, WS_POPUP);
  EXPECT_EQ(SendMessageW(top, WM_USER + 7, 3, 4), 10);
  // The call returns the procedure it replaces. Subclass forwards through g_previous, so the
  // window must get no message before that value is stored.
  g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass)));
  EXPECT_EQ(g_previous, Recording);
  g_seen.clear();
  EXPECT_EQ(SendMessageW(top, WM_USER + 7, 3, 4), 1010);
  SetWindowTextW(top, u"renamed");
  EXPECT_EQ(Name(top), "renamed");
  // Setting and reading the text each arrive as one message, the last of them sent by Name.
  EXPECT_EQ(g_seen, (std::vector<UINT>{WM_USER + 7, WM_SETTEXT, WM_GETTEXT}));
  DestroyWindow(top);
}

TEST_F(Windows, DestroyOrderParentFirstThenChildrenFirst) {
  Log log;
  HWND top = Make(u"top", nullptr, 0, WS_POPUP);
  HWND a = Make(u"a", top, 1);
  Make(u"a1", a, 2);
  Make(u"b", top, 3);
  HWND owned = Make(u"owned", top, 4, WS_POPUP);
  EXPECT_EQ(GetParent(owned), top) << "a top-level window's owner";
  EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);
  g_log = &log;
  EXPECT_TRUE(DestroyWindow(top));
  // The owned window goes completely before its owner starts. Then WM_DESTROY runs from the parent
  // down, and WM_NCDESTROY from the innermost child up, so top is the last to finish.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"D:owned", "N:owned", "D:top", "D:a", "D:a1", "D:b", "N:a1", "N:a",
                                                 "N:b", "N:top"}));
  EXPECT_FALSE(DestroyWindow(top));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(Windows, FocusFollowsSetFocusAndLeavesDisabledWindows) {
  HWND top = Make(u"top", nullptr, 0, WS_POPUP);
  HWND a = Make(u"a", top, 1);
  HWND b = Make(u"b", top, 2);
  // SetFocus returns the window that had the focus before, so null here means that none had it.
  EXPECT_EQ(SetFocus(a), nullptr);
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(GetFocus(), b);
  EnableWindow(b, FALSE);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(SetFocus(b), nullptr) << "a disabled window takes no focus";
  DestroyWindow(top);
}

TEST_F(Windows, SendFromAnotherThreadIsDeliveredWhenTheOwnerPumps) {
  HWND top = Make(u"top", nullptr, 0, WS_POPUP);
  LRESULT answer = 0;
  std::thread worker([&] {
    // Blocks the worker until the owning thread handles the message inside GetMessageW, which does
    // not hand sent messages to its caller. The answer is 20 * 2 + 1 = 41, read only after the
    // join.
    answer = SendMessageW(top, WM_USER + 7, 20, 1);
    PostMessageW(top, WM_USER + 1, 0, 0);
  });
  // Nothing runs the procedure until this thread takes its messages; the
  // worker posts only after its send came back.
  MSG msg{};
  do {
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  } while (msg.message != WM_USER + 1);
  worker.join();
  EXPECT_EQ(answer, 41);
  PostQuitMessage(3);
  // The quit message makes GetMessageW return FALSE, with the exit code in wParam.
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.wParam, 3u);
  DestroyWindow(top);
}

TEST_F(Windows, TimersRunOnTheVirtualClock) {
  tavo_sim_SetVirtualTicks(TRUE, 1000);
  HWND top = Make(u"top", nullptr, 0, WS_POPUP);
  EXPECT_EQ(SetTimer(top, 5, 60000, nullptr), 5u);
  MSG msg{};
  // Peeking does not wait, so the clock stays short of the timer's due time, 1000 + 60000 = 61000.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE) << "the idle wait moves the clock to the timer";
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_GE(GetTickCount64(), 61000u);
  EXPECT_TRUE(KillTimer(top, 5));
  EXPECT_FALSE(KillTimer(top, 5));
  DestroyWindow(top);
  // The fixture only resets g_log, so the virtual clock has to be switched off here.
  tavo_sim_SetVirtualTicks(FALSE, 0);
}

}  // namespace
