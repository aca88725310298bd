// The standard and common controls driven by the input a person's hands
// give them (mouse presses and releases, typed characters, keys), checked
// by their state and by the notifications their parent receives, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/commctrl.h"
#include "platform/tavo_sim_font.h"
#include "platform/windows.h"
#include "platform/winpaint.h"

namespace {

// Each test creates real controls under one parent window and sends them the messages that input
// would produce. The parent turns each notification into a short string in a log, and the tests
// compare that log to prove both which notifications came and in which order. The globals link the
// plain window procedure to the running test: the fixture points the log at its own vector before
// the test and takes it away before destroying the windows. Tests clear the log between steps so
// that each comparison covers one action.
std::vector<std::string>* g_log = nullptr;
LRESULT g_notifyAnswer = 0;  // what the parent answers WM_NOTIFY with
UINT g_measured = 0;         // the item height the parent gives
// Filled by the parent for owner-drawn rows; it points at a vector local to the test that uses it.
std::vector<std::string>* g_drawn = nullptr;

// WM_NOTIFY codes are negative numbers held in a UINT; the cast prints them with their sign.
std::string Code(UINT code) { return std::to_string(static_cast<int>(code)); }

// A log entry starts with its kind: C for WM_COMMAND and N for WM_NOTIFY, each as id:code, V or H
// for scrolling as code@position, and d for an up-down's position and step. "C20:768" is control
// 20 sending code 768.
LRESULT CALLBACK Parent(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_COMMAND:
      if (g_log) g_log->push_back("C" + std::to_string(LOWORD(wp)) + ":" + Code(HIWORD(wp)));
      return 0;
    case WM_NOTIFY: {
      auto* h = reinterpret_cast<NMHDR*>(lp);
      if (g_log) g_log->push_back("N" + std::to_string(h->idFrom) + ":" + Code(h->code));
      if (h->code == UDN_DELTAPOS && g_log)
        g_log->push_back("d" + std::to_string(reinterpret_cast<NMUPDOWN*>(lp)->iPos) + "+" +
                         std::to_string(reinterpret_cast<NMUPDOWN*>(lp)->iDelta));
      // For the notifications that ask permission, a nonzero answer refuses the change; tests set
      // it to play an unwilling parent.
      return g_notifyAnswer;
    }
    case WM_VSCROLL:
    case WM_HSCROLL:
      // The position travels in 16 bits, so the cast to short is needed to read -3 as -3 and not
      // as 65533.
      if (g_log)
        g_log->push_back(std::string(m == WM_VSCROLL ? "V" : "H") + std::to_string(LOWORD(wp)) + "@" +
                         std::to_string(static_cast<short>(HIWORD(wp))));
      return 0;
    case WM_MEASUREITEM:
      reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = g_measured;
      return TRUE;
    case WM_DRAWITEM: {
      auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      // An entry is the row's index, an "s" when it is selected, and its top edge: "1s@26".
      if (g_drawn)
        g_drawn->push_back(std::to_string(static_cast<int>(di->itemID)) + ((di->itemState & ODS_SELECTED) ? "s" : "") +
                           "@" + std::to_string(di->rcItem.top));
      return TRUE;
    }
    default:
      return DefWindowProcW(w, m, wp, lp);
  }
}

class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Parent;
    wc.lpszClassName = u"ControlsTestParent";
    // The class stays registered for the next test in the same process, where this call fails
    // harmlessly; its result is therefore not checked.
    RegisterClassW(&wc);
    parent_ = CreateWindowExW(0, u"ControlsTestParent", u"", WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(parent_, nullptr);
    g_log = &log_;
    g_notifyAnswer = 0;
  }
  // The pointers go first, because destroying windows can still send messages and the vector
  // behind g_drawn has already left scope with the test body.
  void TearDown() override {
    g_log = nullptr;
    g_drawn = nullptr;
    DestroyWindow(parent_);
    // With the parent and its children gone no GDI object may remain, so every test here also
    // checks for leaks.
    EXPECT_EQ(tavo_sim_GdiObjectCount(), 0u);
  }
  // For a child window the menu argument carries the control's id, which is the number seen in the
  // log.
  HWND Make(const char16_t* cls, DWORD style, int id, int x, int y, int w, int h, const char16_t* text = u"") {
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    EXPECT_NE(c, nullptr) << std::string(cls, cls + 6);
    return c;
  }
  // The messages go straight to the given window with its client coordinates, without hit testing,
  // so a point outside the window reaches it too.
  static void Click(HWND w, int x, int y) {
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }
  // Characters are sent to the window itself, so the field need not have the focus.
  static void Type(HWND w, const char16_t* text) {
    for (; *text != 0; ++text) SendMessageW(w, WM_CHAR, *text, 1);
  }
  static std::u16string Text(HWND w) {
    // Room for 255 characters and the terminator; longer text would come back cut.
    WCHAR buffer[256];
    int n = GetWindowTextW(w, buffer, 256);
    return std::u16string(buffer, static_cast<size_t>(n));
  }
  HWND parent_ = nullptr;
  // Each test gets a fresh fixture object, so the log starts empty.
  std::vector<std::string> log_;
};

TEST_F(Controls, ButtonsChangeTheirOwnStateBeforeTheParentHearsTheClick) {
  HWND check = Make(u"Button", BS_AUTOCHECKBOX | WS_TABSTOP, 10, 0, 0, 100, 20, u"&Duplex");
  HWND plain = Make(u"Button", BS_CHECKBOX, 11, 0, 20, 100, 20);
  HWND r1 = Make(u"Button", BS_AUTORADIOBUTTON | WS_GROUP, 12, 0, 40, 100, 20);
  HWND r2 = Make(u"Button", BS_AUTORADIOBUTTON, 13, 0, 60, 100, 20);
  HWND r3 = Make(u"Button", BS_AUTORADIOBUTTON, 14, 0, 80, 100, 20);
  // Its WS_GROUP ends the first group, so it must keep its check whatever r1 to r3 do.
  HWND other = Make(u"Button", BS_AUTORADIOBUTTON | WS_GROUP, 15, 0, 100, 100, 20);
  Click(check, 5, 5);
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
  Click(check, 5, 5);
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // A release outside the button is no click.
  SendMessageW(check, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  // The button is 100 wide, so x 300 lies outside it although the press was inside.
  SendMessageW(check, WM_LBUTTONUP, 0, MAKELPARAM(300, 5));
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // A plain check box only reports; the program checks it.
  SendMessageW(plain, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageW(plain, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // Two full clicks and one BM_CLICK; the press released outside left no entry.
  EXPECT_EQ(log_, (std::vector<std::string>{"C10:0", "C10:0", "C11:0"}));
  // Radio buttons: the group ends at the next WS_GROUP window.
  SendMessageW(other, BM_SETCHECK, BST_CHECKED, 0);
  Click(r1, 5, 5);
  // r1 must lose its check although r2 lies between them: a click clears the whole group and not
  // just the neighbour.
  Click(r3, 5, 5);
  EXPECT_EQ(SendMessageW(r1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(r2, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(r3, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(other, BM_GETCHECK, 0, 0), BST_CHECKED);
  // Space presses too; a disabled button hears nothing.
  log_.clear();
  // The key press alone does not click; the release completes it, as with the mouse.
  SendMessageW(check, WM_KEYDOWN, VK_SPACE, 0);
  SendMessageW(check, WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
  EnableWindow(check, FALSE);
  Click(check, 5, 5);
  // The one entry is from the space key. The click on the disabled button adds none, even though
  // it was sent directly to it.
  EXPECT_EQ(log_, (std::vector<std::string>{"C10:0"}));
  EXPECT_EQ(SendMessageW(check, WM_GETDLGCODE, 0, 0), DLGC_BUTTON);
  EXPECT_EQ(SendMessageW(r1, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_RADIOBUTTON);
}

TEST_F(Controls, EditFieldsKeepTheirRulesAndReportEveryChange) {
  HWND edit = Make(u"Edit", ES_AUTOHSCROLL | WS_BORDER, 20, 0, 0, 120, 22);
  HWND number = Make(u"Edit", ES_NUMBER, 21, 0, 30, 120, 22);
  HWND other = Make(u"Button", BS_PUSHBUTTON, 22, 0, 60, 60, 22);
  SendMessageW(edit, EM_LIMITTEXT, 4, 0);
  SetFocus(edit);
  // Drops what gaining the focus logged, so only typing is compared next.
  log_.clear();
  Type(edit, u"ab");
  EXPECT_EQ(log_, (std::vector<std::string>{"C20:1024", "C20:768", "C20:1024", "C20:768"}));  // EN_UPDATE, EN_CHANGE
  Type(edit, u"cde");  // the limit lets "cd" in and refuses "e"
  EXPECT_EQ(Text(edit), u"abcd");
  EXPECT_EQ(log_.back(), "C20:1281");  // EN_MAXTEXT
  SendMessageW(edit, WM_CHAR, VK_BACK, 0);
  EXPECT_EQ(Text(edit), u"abc");
  // Selects the first character only. Replacing it leaves the caret behind the "X", which is why
  // both ends read 1 below.
  SendMessageW(edit, EM_SETSEL, 0, 1);
  SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"X"));
  EXPECT_EQ(Text(edit), u"Xbc");
  // Started at a value the control would not return, so an unanswered EM_GETSEL cannot pass.
  DWORD start = 9, end = 9;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 1u);
  EXPECT_EQ(end, 1u);
  EXPECT_EQ(SendMessageW(edit, EM_GETMODIFY, 0, 0), TRUE);
  // Leaving the field tells EN_KILLFOCUS.
  log_.clear();
  SetFocus(other);
  EXPECT_EQ(log_, (std::vector<std::string>{"C20:512"}));
  // Read-only: typing changes nothing; the program's text still goes in.
  SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
  // The read-only state must also show in the window style, where other code may look for it.
  EXPECT_TRUE(GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY);
  Type(edit, u"zz");
  EXPECT_EQ(Text(edit), u"Xbc");
  log_.clear();
  // The limit of 4 binds typing only, so all 16 characters go in, and the change is reported just
  // like a typed one.
  SetWindowTextW(edit, u"longer than four");
  EXPECT_EQ(Text(edit), u"longer than four");
  EXPECT_EQ(log_, (std::vector<std::string>{"C20:1024", "C20:768"}));
  EXPECT_EQ(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0), 16);
  // Digits only.
  Type(number, u"1a2");
  EXPECT_EQ(Text(number), u"12");
  SendMessageW(number, EM_SETPASSWORDCHAR, u'*', 0);
  EXPECT_EQ(SendMessageW(number, EM_GETPASSWORDCHAR, 0, 0), u'*');
}

TEST_F(Controls, ListBoxesSortFindSelectAndDrawOwnerRows) {
  HWND list = Make(u"ListBox", LBS_NOTIFY | LBS_SORT | WS_BORDER, 30, 0, 0, 150, 100);
  // Added out of order on purpose. Sorting ignores case and gives auto, Tray 1, Tray 2; the
  // indexes below rely on that.
  for (const char16_t* t : {u"Tray 2", u"auto", u"Tray 1"})
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
  WCHAR buffer[32];
  EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buffer)), 4);
  EXPECT_EQ(std::u16string(buffer), u"auto");
  EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 5, reinterpret_cast<LPARAM>(buffer)), LB_ERR);
  // Starting at -1 searches from the top. The prefix matches without regard to case, so the first
  // hit is "Tray 1" at 1.
  EXPECT_EQ(SendMessageW(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"tray")), 1);
  EXPECT_EQ(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"TRAY 2")), 2);
  SendMessageW(list, LB_SETITEMDATA, 2, 0x1234);
  EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, 2, 0), 0x1234);
  EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 7, 0), LB_ERR);
  // The refused index 7 must not have selected anything.
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_TRUE(log_.empty());  // the program's changes are not announced
  LONG h = static_cast<LONG>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  // With a row height of 16 this is 1 + 16 + 8 = 25, well inside the second row.
  Click(list, 10, 1 + h + h / 2);  // the second row
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(log_, (std::vector<std::string>{"C30:4", "C30:1"}));  // LBN_SETFOCUS, LBN_SELCHANGE
  SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
  // Returns the number of rows left. The selected row was 2 and moves up to 1 when row 0 goes.
  EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 0, 0), 2);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);  // follows its row

  // Owner-drawn: measured once at creation, each row drawn by the parent.
  g_measured = 26;
  std::vector<std::string> drawn;
  g_drawn = &drawn;
  HWND owner = Make(u"ListBox", LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 31, 200, 0, 150, 100);
  EXPECT_EQ(SendMessageW(owner, LB_GETITEMHEIGHT, 0, 0), 26);
  SendMessageW(owner, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
  SendMessageW(owner, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"two"));
  SendMessageW(owner, LB_SETCURSEL, 1, 0);
  HDC dc = GetDC(owner);
  // Makes the control draw into this DC at once, without waiting for a paint message.
  SendMessageW(owner, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), 0);
  ReleaseDC(owner, dc);
  // Each row is drawn once, the second one 26 lower and marked as selected.
  EXPECT_EQ(drawn, (std::vector<std::string>{"0@0", "1s@26"}));
}

TEST_F(Controls, ComboBoxesOpenPickAndCloseInTheSystemsOrder) {
  HWND combo = Make(u"ComboBox", CBS_DROPDOWNLIST, 40, 0, 0, 150, 120);
  RECT r{};
  GetWindowRect(combo, &r);
  // The 120 given at creation includes the list that drops down; the closed window is only as tall
  // as its field.
  LONG field = r.bottom - r.top;
  EXPECT_LT(field, 40);  // the window keeps only its field
  for (const char16_t* t : {u"A4", u"Letter", u"Legal"})
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  EXPECT_TRUE(log_.empty());
  Click(combo, 10, 5);
  EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), TRUE);
  LONG item = static_cast<LONG>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
  // The point lies below the closed field, yet it is sent to the combo box itself, which takes the
  // clicks for its open list. With a field of 22 and rows of 16 it is 22 + 1 + 32 + 8 = 63.
  Click(combo, 10, field + 1 + 2 * item + item / 2);  // the third row of the open list
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), FALSE);
  // CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP
  EXPECT_EQ(log_, (std::vector<std::string>{"C40:3", "C40:7", "C40:1", "C40:9", "C40:8"}));
  // The field shows the picked row. Without a sort style the rows stay in the order they were
  // added, so row 2 is "Legal".
  EXPECT_EQ(Text(combo), u"Legal");
  WCHAR buffer[16];
  EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(buffer)), 6);
  EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXTLEN, 9, 0), CB_ERR);
  // "let" matches "Letter" but not "Legal", again without regard to case.
  EXPECT_EQ(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"let")), 1);
  // Closing without a pick cancels.
  log_.clear();
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
  // Code 10 is CBN_SELENDCANCEL, standing where a pick would send CBN_SELENDOK; no selection
  // change is reported.
  EXPECT_EQ(log_, (std::vector<std::string>{"C40:7", "C40:10", "C40:8"}));
  // With an edit part the typed text is the combo box's text.
  HWND edit = Make(u"ComboBox", CBS_DROPDOWN, 41, 0, 150, 150, 120);
  SendMessageW(edit, CB_LIMITTEXT, 3, 0);
  log_.clear();
  Type(edit, u"1234");
  EXPECT_EQ(Text(edit), u"123");
  // Three characters taken give two notifications each; the refused fourth gives none.
  EXPECT_EQ(log_.size(), 6u);  // CBN_EDITUPDATE, CBN_EDITCHANGE for each character taken
}

TEST_F(Controls, UpDownsAskTheParentThenStepAndReportThePosition) {
  HWND buddy = Make(u"Edit", 0, 50, 0, 0, 60, 22);
  // UDS_AUTOBUDDY picks the window before it in the sibling order, so the edit field has to be
  // created just before this one.
  HWND spin = Make(u"msctls_updown32", UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_ALIGNRIGHT, 51, 0, 0, 16, 22);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(spin, UDM_GETBUDDY, 0, 0)), buddy);
  RECT b{}, s{};
  GetWindowRect(buddy, &b);
  GetWindowRect(spin, &s);
  EXPECT_EQ(b.right, s.left);  // beside its buddy, which gave up the room
  int lo = 0, hi = 0;
  SendMessageW(spin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
  EXPECT_EQ(lo, 100);  // the system's default runs backwards
  EXPECT_EQ(hi, 0);
  // The low word is the upper limit 12 and the high word the lower limit -3.
  SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(12, -3));
  // Returns the earlier position, 0. UDS_SETBUDDYINT writes the new one into the buddy, whose
  // notifications are cleared from the log below.
  EXPECT_EQ(SendMessageW(spin, UDM_SETPOS32, 0, 11), 0);
  EXPECT_EQ(Text(buddy), u"11");
  log_.clear();
  Click(spin, 8, 2);  // the upper arrow
  EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), 12);
  EXPECT_EQ(Text(buddy), u"12");
  // The buddy's EN_UPDATE and EN_CHANGE come before the parent hears the position.
  EXPECT_EQ(log_, (std::vector<std::string>{"N51:" + Code(UDN_DELTAPOS), "d11+1", "C50:1024", "C50:768", "V4@12",
                                            "V8@12"}));
  log_.clear();
  Click(spin, 8, 2);  // at the top: asked, but nothing moves
  EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), 12);
  // The parent is asked about 12+1, but 13 is past the limit. With no move there is no buddy text
  // and no V4, only the V8 that ends the click.
  EXPECT_EQ(log_, (std::vector<std::string>{"N51:" + Code(UDN_DELTAPOS), "d12+1", "V8@12"}));
  // The position must stay at 12 although a step down would be within the range.
  g_notifyAnswer = 1;  // the parent refuses the step
  Click(spin, 8, 20);
  EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), 12);
  g_notifyAnswer = 0;
  // Shows that the text counts more than the stored position: -2 less 1 is -3, whereas a step from
  // 12 would give 11.
  SetWindowTextW(buddy, u"-2");  // typed in the buddy: the step starts there
  Click(spin, 8, 20);
  EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), -3);
  // UDM_GETPOS returns the position in the low 16 bits, so the sign has to be restored by the
  // cast.
  EXPECT_EQ(static_cast<short>(LOWORD(SendMessageW(spin, UDM_GETPOS, 0, 0))), -3);
}

TEST_F(Controls, TrackbarsReportEachMoveAndTheEndOfTheGesture) {
  HWND bar = Make(u"msctls_trackbar32", TBS_AUTOTICKS, 60, 0, 0, 216, 30);
  SendMessageW(bar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 200));
  SendMessageW(bar, TBM_SETPAGESIZE, 0, 50);
  SendMessageW(bar, TBM_SETPOS, TRUE, 100);
  EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 100);
  SendMessageW(bar, TBM_SETPOS, TRUE, 900);
  EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 200);  // clamped
  SendMessageW(bar, TBM_SETPOS, TRUE, 100);
  // The channel runs from x 8 to 208: one pixel a position.
  SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(108, 15));
  SendMessageW(bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(128, 15));
  // The release lies further on than the last move, so the final position comes from the release:
  // 158 - 8 = 150.
  SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(158, 15));
  EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 150);
  // Dragging sends 5 while moving, 4 with the final position and 8 at the end. The position is
  // filled in for 5 and 4 only.
  EXPECT_EQ(log_, (std::vector<std::string>{"H5@120", "H4@150", "H8@0"}));
  log_.clear();
  // x 20 stands for position 12, left of the thumb at 150. One page of 50 back gives 100.
  Click(bar, 20, 15);  // left of the thumb: a page back, then the end
  EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 100);
  EXPECT_EQ(log_, (std::vector<std::string>{"H2@0", "H8@0"}));
  log_.clear();
  SendMessageW(bar, WM_KEYDOWN, VK_RIGHT, 0);
  // The end code comes with the key's release, so a held key would be one gesture.
  SendMessageW(bar, WM_KEYUP, VK_RIGHT, 0);
  EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 101);
  EXPECT_EQ(log_, (std::vector<std::string>{"H1@0", "H8@0"}));
}

TEST_F(Controls, ScrollBarsReportAndLeaveThePositionToTheProgram) {
  HWND bar = Make(u"ScrollBar", SBS_VERT, 70, 0, 0, 17, 200);
  EXPECT_TRUE(SetScrollRange(bar, SB_CTL, -50, 50, TRUE));
  SetScrollPos(bar, SB_CTL, 10, TRUE);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 10);
  // The call returns the previous position, 10, and the new value 99 is clamped to the upper
  // limit, 50.
  EXPECT_EQ(SetScrollPos(bar, SB_CTL, 99, TRUE), 10);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 50);
  Click(bar, 8, 195);  // the lower arrow
  Click(bar, 8, 2);    // the upper arrow
  EXPECT_EQ(log_, (std::vector<std::string>{"V1@0", "V8@0", "V0@0", "V8@0"}));
  // Neither arrow moved the bar: it only reports, and a program must call SetScrollPos in answer.
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 50);
  int lo = 0, hi = 0;
  GetScrollRange(bar, SB_CTL, &lo, &hi);
  EXPECT_EQ(lo, -50);
  EXPECT_EQ(hi, 50);
}

TEST_F(Controls, TooltipsKeepTheirToolsAndTexts) {
  // Created without Make, since the tip is not a child window and has no id or place of its own.
  HWND tip = CreateWindowExW(0, u"tooltips_class32", nullptr, TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, parent_, nullptr, nullptr, nullptr);
  ASSERT_NE(tip, nullptr);
  // -1 means that no maximum width had been set before.
  EXPECT_EQ(SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 256), -1);
  TOOLINFOW ti{};
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.uFlags = TTF_SUBCLASS;
  // The window and the id together name the tool; the later messages find it by this pair.
  ti.hwnd = parent_;
  ti.uId = 7000;
  ti.rect = RECT{1, 2, 30, 40};
  WCHAR first[] = u"Orientation";
  ti.lpszText = first;
  EXPECT_EQ(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)), TRUE);
  WCHAR second[] = u"Portrait";
  ti.lpszText = second;
  SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  ti.rect = RECT{5, 6, 7, 8};
  // Only the rectangle changes here; the text set by the previous message must survive, as the
  // read-back shows.
  SendMessageW(tip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
  TOOLINFOW back{};
  back.cbSize = TTTOOLINFOW_V2_SIZE;
  back.hwnd = parent_;
  back.uId = 7000;
  WCHAR buffer[80] = {};
  // The caller supplies the memory: the control copies the tool's text into this buffer.
  back.lpszText = buffer;
  ASSERT_EQ(SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&back)), TRUE);
  EXPECT_EQ(std::u16string(buffer), u"Portrait");
  EXPECT_EQ(back.rect.left, 5);
  EXPECT_EQ(back.uFlags, static_cast<UINT>(TTF_SUBCLASS));
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  // The size field tells which form of the structure is passed, so an unknown size is refused
  // before a tool is added.
  ti.cbSize = 12;  // no record of the system's
  EXPECT_EQ(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)), FALSE);
  back.uId = 7001;
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&back)), FALSE);
  DestroyWindow(tip);
}

TEST_F(Controls, TreeViewsHoldItemsUnderParentsAndTellSelections) {
  HWND tree = Make(u"SysTreeView32", TVS_HASBUTTONS | TVS_LINESATROOT, 80, 0, 0, 200, 200);
  // Adds the text as the last child of the given item and returns the new handle, which the
  // navigation checks below compare.
  auto insert = [&](HTREEITEM parent, const char16_t* text) {
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT;
    ins.item.pszText = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(text));
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
  };
  HTREEITEM paper = insert(TVI_ROOT, u"Paper");
  HTREEITEM size = insert(paper, u"Size : *A5");
  HTREEITEM finish = insert(TVI_ROOT, u"Finishing");
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 3);
  auto next = [&](UINT how, HTREEITEM from) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
  };
  EXPECT_EQ(next(TVGN_ROOT, nullptr), paper);
  EXPECT_EQ(next(TVGN_NEXT, paper), finish);
  EXPECT_EQ(next(TVGN_CHILD, paper), size);
  EXPECT_EQ(next(TVGN_PARENT, size), paper);
  // The child is skipped while its parent is closed, so the next visible item is the parent's next
  // sibling.
  EXPECT_EQ(next(TVGN_NEXTVISIBLE, paper), finish);  // collapsed
  SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(paper));
  EXPECT_EQ(next(TVGN_NEXTVISIBLE, paper), size);
  TVITEMW item{};
  item.mask = TVIF_STATE | TVIF_TEXT;
  item.hItem = paper;
  // Only the state bits named in the mask are wanted, so the result can be compared with the
  // single flag.
  item.stateMask = TVIS_EXPANDED;
  WCHAR buffer[32];
  item.pszText = buffer;
  item.cchTextMax = 32;
  ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  EXPECT_EQ(item.state, static_cast<UINT>(TVIS_EXPANDED));
  EXPECT_EQ(std::u16string(buffer), u"Paper");
  EXPECT_TRUE(log_.empty());  // TVM_EXPAND tells nothing
  // A click on the third visible row selects "Finishing".
  LONG row = 0;
  *reinterpret_cast<HTREEITEM*>(&item.hItem) = finish;
  // TVM_GETITEMRECT reads the item's handle from the start of the RECT and then overwrites it with
  // the result, so the handle is stored there first.
  RECT rr{};
  *reinterpret_cast<HTREEITEM*>(&rr) = finish;
  ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rr)));
  row = (rr.top + rr.bottom) / 2;
  Click(tree, 60, row);
  EXPECT_EQ(next(TVGN_CARET, nullptr), finish);
  // The parent is asked before the selection moves and told afterwards; its answer of 0 lets the
  // change through.
  EXPECT_EQ(log_, (std::vector<std::string>{"N80:" + Code(TVN_SELCHANGINGW), "N80:" + Code(TVN_SELCHANGEDW)}));
  // Deleting the root removes all three items, the nested one included.
  EXPECT_TRUE(SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)));
  EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 0);
}

TEST_F(Controls, TabControlsAskBeforeTheyChangeTab) {
  HWND tabs = Make(u"SysTabControl32", 0, 90, 0, 0, 300, 200);
  const char16_t* names[] = {u"Basic", u"Paper", u"Finishing"};
  for (int i = 0; i < 3; ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(names[i]));
    item.lParam = 100 + i;
    EXPECT_EQ(SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)), i);
  }
  // The first tab becomes current without anyone selecting it.
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0);
  RECT second{};
  ASSERT_TRUE(SendMessageW(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
  // Refusing the first notification keeps tab 0 and also holds back the second one.
  g_notifyAnswer = TRUE;  // the page does not let go
  Click(tabs, (second.left + second.right) / 2, (second.top + second.bottom) / 2);
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0);
  g_notifyAnswer = 0;
  Click(tabs, (second.left + second.right) / 2, (second.top + second.bottom) / 2);
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 1);
  std::string changing = "N90:" + Code(TCN_SELCHANGING), change = "N90:" + Code(TCN_SELCHANGE);
  // One question from the refused click, then a question and the report from the accepted one.
  EXPECT_EQ(log_, (std::vector<std::string>{changing, changing, change}));
  TCITEMW item{};
  WCHAR buffer[16];
  item.mask = TCIF_TEXT | TCIF_PARAM;
  item.pszText = buffer;
  item.cchTextMax = 16;
  ASSERT_TRUE(SendMessageW(tabs, TCM_GETITEMW, 2, reinterpret_cast<LPARAM>(&item)));
  EXPECT_EQ(std::u16string(buffer), u"Finishing");
  EXPECT_EQ(item.lParam, 102);
  // Returns the tab that was current before, 1.
  EXPECT_EQ(SendMessageW(tabs, TCM_SETCURSEL, 2, 0), 1);  // the program's choice is not announced
  EXPECT_EQ(log_.size(), 3u);
  RECT area{0, 0, 300, 200};
  // FALSE turns the control's whole rectangle into the page area, so its top must come to lie at
  // or below the tabs' bottom edge.
  SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  EXPECT_GT(area.top, second.bottom - 1);
}

TEST_F(Controls, StaticsTradeTheirPictures) {
  HWND icon = Make(u"Static", SS_ICON, 100, 0, 0, 32, 32);
  // Bitmap rows are padded to 2 bytes, so two rows of one-bit pixels need 4 bytes.
  const BYTE maskBits[4] = {};
  HBITMAP mask = CreateBitmap(2, 2, 1, 1, maskBits);
  ICONINFO ii{TRUE, 0, 0, mask, nullptr};
  HICON a = CreateIconIndirect(&ii);
  HICON b = CreateIconIndirect(&ii);
  // CreateIconIndirect copies the bitmap, so the mask can go at once; kept, it would fail the
  // object count in TearDown.
  DeleteObject(mask);
  // STM_SETICON returns the picture it replaces: none at first, then the first icon.
  EXPECT_EQ(SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(a), 0), 0);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(b), 0)), a);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(icon, STM_GETICON, 0, 0)), b);
  // The icons belong to the test. The control lets go of the last one before they are destroyed,
  // so it holds no dead handle.
  SendMessageW(icon, STM_SETICON, 0, 0);
  DestroyIcon(a);
  DestroyIcon(b);
}

}  // namespace
