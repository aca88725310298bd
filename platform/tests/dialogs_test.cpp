// Dialogs from the resource file's templates driven by gestures, the
// dialog manager's answers, and templates and resources that lie.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "control_standins.h"
#include "outside/resfile/RF_TestResources.h"
#include "platform/tavo_sim_info.h"
#include "platform/tavo_sim_ticks.h"
#include "platform/tavo_sim_window.h"
#include "platform/windows.h"
#include "platform/winwindow.h"

namespace {

// One message as TestDialog received it. For WM_NOTIFY, lParam holds the sender's idFrom instead
// of the pointer, because the notification structure need not outlive the call. The last three
// members stay 0 for the other messages.
struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  UINT code = 0;  // WM_NOTIFY: the code
  int pos = 0;    // UDN_DELTAPOS: iPos, iDelta
  int delta = 0;
};

// Window procedures get no pointer to the running test, so the recorders reach them through these
// globals. TestDialog pushes to g_seen unchecked, so it must be set before a dialog is created.
// g_editSeen may be null, and then the typing is not recorded.
std::vector<Seen>* g_seen = nullptr;
std::vector<std::string>* g_editSeen = nullptr;
// The edit's own procedure, which EditSubclass forwards to. Each WM_INITDIALOG overwrites this
// single slot, so the tests keep one such dialog at a time.
WNDPROC g_editProc = nullptr;

// Notes each character and then forwards the message, so the edit still takes in the text and
// sends its notifications. Typing "42" records "char 4" and "char 2".
LRESULT CALLBACK EditSubclass(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (g_editSeen && m == WM_CHAR) g_editSeen->push_back("char " + std::string(1, static_cast<char>(wp)));
  return CallWindowProcW(g_editProc, w, m, wp, lp);
}

INT_PTR CALLBACK TestDialog(HWND dlg, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_INITDIALOG:
      g_seen->push_back({m, wp, lp});
      // The controls already exist at WM_INITDIALOG, and nothing has been typed yet. The call
      // returns the procedure it replaces, and EditSubclass needs that one to pass messages on.
      g_editProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(GetDlgItem(dlg, RF_IDC_TEST_EDIT), GWLP_WNDPROC,
                                                               reinterpret_cast<LONG_PTR>(EditSubclass)));
      // The script later picks item 1, so the list needs at least two entries before the first
      // gesture.
      SendDlgItemMessageW(dlg, RF_IDC_TEST_LIST, 0x0180, 0, reinterpret_cast<LPARAM>(u"A4"));
      SendDlgItemMessageW(dlg, RF_IDC_TEST_LIST, 0x0180, 0, reinterpret_cast<LPARAM>(u"Letter"));
      return TRUE;
    case WM_COMMAND:
      g_seen->push_back({m, wp, lp});
      if (LOWORD(wp) == IDOK) {
        // This goes into the same list as the typed characters, so one comparison proves that the
        // typing came before the command.
        if (g_editSeen) g_editSeen->push_back("command ok");
        // The 7 comes back as the result of DialogBoxParamW. EndDialog just marks the modal dialog
        // as finished; the window goes after this handler has returned.
        EndDialog(dlg, 7);
      }
      return TRUE;
    case WM_NOTIFY: {
      const auto* h = reinterpret_cast<const NMHDR*>(lp);
      Seen s{m, wp, static_cast<LPARAM>(h->idFrom), h->code};
      // The position and the delta are read by offset, as the two 4-byte values right behind the
      // NMHDR. This presumes that a control notifying this dialog sends at least 8 bytes after the
      // header.
      std::memcpy(&s.pos, reinterpret_cast<const BYTE*>(lp) + sizeof(NMHDR), 4);
      std::memcpy(&s.delta, reinterpret_cast<const BYTE*>(lp) + sizeof(NMHDR) + 4, 4);
      g_seen->push_back(s);
      return TRUE;
    }
    case WM_VSCROLL:
      g_seen->push_back({m, wp, lp});
      return TRUE;
    case WM_USER + 5:
      // A dialog answers through DWLP_MSGRESULT.
      SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 1234);
      // TRUE tells the dialog manager to take the answer from the slot, so the sender gets 1234
      // and not 1. The slot has to be written before this return.
      return TRUE;
    case WM_CTLCOLORSTATIC:
      return 0x5678;  // answered directly, as brushes are
  }
  return FALSE;
}

// Lends each test the loaded module and an empty message list, and resets the process-wide state
// afterwards. The globals outlive a test while the list does not, so TearDown must clear the
// pointers.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::Register();
    module = LoadLibraryW(u"tavoir.dll");
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_NE(module, nullptr);
    g_seen = &seen;
  }
  void TearDown() override {
    // The driver's context is a Script on the test's stack, so the registration must not last into
    // the next test.
    tavo_sim_SetModalDriver(nullptr, nullptr);
    // The resource test switches to German and French, while other tests expect the English texts.
    tavo_sim_SetUserLocale(0x0409);
    g_seen = nullptr;
    g_editSeen = nullptr;
    FreeLibrary(module);
  }
  // Returns the template's bytes inside the loaded module, so the pointer holds until FreeLibrary
  // and is not to be freed. If the resource is missing the result is null and *size keeps its old
  // value.
  const void* Template(int id, DWORD* size = nullptr) {
    HRSRC r = FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG);
    if (!r) return nullptr;
    if (size) *size = SizeofResource(module, r);
    return LockResource(LoadResource(module, r));
  }
  HMODULE module = nullptr;
  std::vector<Seen> seen;
};

// The context of the modal driver. Drive plays the whole scene at step 0, while DialogBoxParamW
// has not yet returned, and answers FALSE at later steps. The handles it stores are what the test
// compares afterwards, when the windows no longer exist.
struct Script {
  HWND dialog = nullptr;
  std::map<int, HWND> controls;
  static BOOL CALLBACK Drive(void* ctx, HWND modal, DWORD step) {
    auto* s = static_cast<Script*>(ctx);
    if (step > 0) return FALSE;
    s->dialog = modal;
    // The handles are collected before the first gesture, because the click on OK ends the dialog
    // and GetDlgItem could not find them later.
    for (int id : {RF_IDC_TEST_CHECK, RF_IDC_TEST_EDIT, RF_IDC_TEST_SPIN, RF_IDC_TEST_LIST, IDOK})
      s->controls[id] = GetDlgItem(modal, id);
    // The order of these gestures is the order of the messages the test expects. OK has to come
    // last, since its handler calls EndDialog.
    tavo_sim_Click(GetDlgItem(modal, RF_IDC_TEST_CHECK));
    tavo_sim_Type(GetDlgItem(modal, RF_IDC_TEST_EDIT), u"42", FALSE);
    tavo_sim_Spin(GetDlgItem(modal, RF_IDC_TEST_SPIN), 1);
    tavo_sim_PickItem(GetDlgItem(modal, RF_IDC_TEST_LIST), 1);
    tavo_sim_ClickId(modal, IDOK);
    return TRUE;
  }
};

TEST_F(Dialogs, GesturesGiveTheMessagesTheSystemSendsInOrder) {
  Script script;
  std::vector<std::string> editSeen;
  g_editSeen = &editSeen;
  tavo_sim_SetModalDriver(Script::Drive, &script);
  HWND owner = tavo_sim_CreateWindow(nullptr, nullptr);
  // Two values travel through here: 0x77 arrives as the lParam of WM_INITDIALOG, and the 7 given
  // to EndDialog comes back as the result.
  EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(RF_DLG_TEST), owner, TestDialog, 0x77), 7);
  EXPECT_FALSE(IsWindow(script.dialog)) << "the modal dialog is gone when DialogBox returns";
  EXPECT_TRUE(IsWindowEnabled(owner)) << "the owner is enabled again";
  // The first checks index the list directly, so a list that is too short must stop the test here.
  ASSERT_GE(seen.size(), 10u);
  size_t i = 0;
  EXPECT_EQ(seen[i].message, static_cast<UINT>(WM_INITDIALOG));
  EXPECT_EQ(seen[i].lParam, 0x77);
  ++i;
  // Checks one WM_COMMAND and moves on to the next message. The ASSERT leaves just the lambda, not
  // the test, and then i is not advanced, so the direct accesses further down need a guard of
  // their own.
  auto expectCommand = [&](int id, WORD code) {
    ASSERT_LT(i, seen.size());
    EXPECT_EQ(seen[i].message, static_cast<UINT>(WM_COMMAND)) << "message " << i;
    EXPECT_EQ(LOWORD(seen[i].wParam), id) << "message " << i;
    EXPECT_EQ(HIWORD(seen[i].wParam), code) << "message " << i;
    EXPECT_EQ(reinterpret_cast<HWND>(seen[i].lParam), script.controls[id]) << "message " << i;
    ++i;
  };
  // The check box: the focus was there since WM_INITDIALOG answered TRUE.
  expectCommand(RF_IDC_TEST_CHECK, 0);      // BN_CLICKED
  expectCommand(RF_IDC_TEST_EDIT, 0x0100);  // EN_SETFOCUS
  // Each typed character gives an update followed by a change, so the two characters of "42" give
  // two such pairs.
  expectCommand(RF_IDC_TEST_EDIT, 0x0400);  // EN_UPDATE
  expectCommand(RF_IDC_TEST_EDIT, 0x0300);  // EN_CHANGE
  expectCommand(RF_IDC_TEST_EDIT, 0x0400);
  expectCommand(RF_IDC_TEST_EDIT, 0x0300);
  // The next checks read three messages directly, at i, i + 1 and i + 2.
  ASSERT_LT(i + 2, seen.size());
  EXPECT_EQ(seen[i].message, static_cast<UINT>(WM_NOTIFY));
  EXPECT_EQ(seen[i].wParam, static_cast<WPARAM>(RF_IDC_TEST_SPIN));
  EXPECT_EQ(seen[i].lParam, RF_IDC_TEST_SPIN) << "idFrom";
  EXPECT_EQ(seen[i].code, static_cast<UINT>(-722)) << "UDN_DELTAPOS";
  // The up-down keeps the system's default range, 100 down to 0: the up
  // arrow counts down, and at 0 the position stays.
  EXPECT_EQ(seen[i].pos, 0);
  EXPECT_EQ(seen[i].delta, -1);
  ++i;
  // The low word is the scroll code and the high word the position. The position is still 0
  // because the requested step of -1 would leave the range.
  EXPECT_EQ(seen[i].message, static_cast<UINT>(WM_VSCROLL));
  EXPECT_EQ(seen[i].wParam, MAKEWPARAM(4, 0)) << "SB_THUMBPOSITION at 0";
  ++i;
  EXPECT_EQ(seen[i].wParam, MAKEWPARAM(8, 0)) << "SB_ENDSCROLL";
  ++i;
  expectCommand(RF_IDC_TEST_EDIT, 0x0200);  // EN_KILLFOCUS as the list takes the focus
  expectCommand(RF_IDC_TEST_LIST, 4);       // LBN_SETFOCUS (LBS_NOTIFY)
  expectCommand(RF_IDC_TEST_LIST, 1);       // LBN_SELCHANGE
  expectCommand(RF_IDC_TEST_LIST, 5);       // LBN_KILLFOCUS as OK takes the focus
  expectCommand(IDOK, 0);
  // Nothing may follow: 1 init, 1 check box, 5 edit, 1 notify, 2 scroll, 1 edit losing the focus,
  // 3 list and 1 OK make 15 messages.
  EXPECT_EQ(i, seen.size());
  EXPECT_EQ(editSeen, (std::vector<std::string>{"char 4", "char 2", "command ok"}))
      << "the subclass saw the typing before anything else";
  tavo_sim_DestroyWindow(owner);
}

// Without a modal loop the test can send messages to the dialog itself and measure its controls
// while they live.
TEST_F(Dialogs, ModelessDialogAnswersAndLayout) {
  HWND dlg = CreateDialogParamW(module, MAKEINTRESOURCEW(RF_DLG_TEST), nullptr, TestDialog, 0);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(SendMessageW(dlg, WM_USER + 5, 0, 0), 1234) << "DWLP_MSGRESULT is the answer";
  EXPECT_EQ(SendMessageW(dlg, WM_CTLCOLORSTATIC, 0, 0), 0x5678) << "the procedure's own value";
  EXPECT_EQ(GetWindowLongPtrW(dlg, DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(TestDialog));
  WCHAR title[64];
  GetWindowTextW(dlg, title, 64);
  EXPECT_EQ(std::u16string(title), u"Window layer test");
  EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dlg, RF_IDC_TEST_LIST)), RF_IDC_TEST_LIST);
  EXPECT_EQ(GetDlgItem(dlg, 4242), nullptr);
  // The last error has to be read right after the failing call, before another call can change it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
  // The edit sits at (10, 26) dialog units, 80 x 12, in the font's base units.
  RECT du{10, 26, 90, 38};
  MapDialogRect(dlg, &du);
  RECT edit{}, client{};
  GetWindowRect(GetDlgItem(dlg, RF_IDC_TEST_EDIT), &edit);
  // GetWindowRect answers in screen coordinates while the template places controls relative to the
  // client area, so the client origin is subtracted on both axes.
  POINT o{0, 0};
  ClientToScreen(dlg, &o);
  EXPECT_EQ(edit.left - o.x, du.left);
  EXPECT_EQ(edit.top - o.y, du.top);
  EXPECT_EQ(edit.right - edit.left, du.right - du.left);
  // Horizontal units are quarters and vertical units eighths of the base unit, so a 4 by 8
  // rectangle maps to the base units themselves. With a base width of 6, for example, an x of 10
  // units becomes 10 * 6 / 4 = 15 pixels.
  RECT unit{0, 0, 4, 8};
  MapDialogRect(dlg, &unit);
  EXPECT_GE(unit.right, 5) << "a 8-point font is 5 to 8 pixels a character wide";
  EXPECT_LE(unit.right, 8);
  EXPECT_GE(unit.bottom, 11);
  EXPECT_LE(unit.bottom, 16);
  GetClientRect(dlg, &client);
  // The size in a template is that of the client area, so the mapped 220 by 120 must match
  // GetClientRect and not the outer window.
  RECT whole{0, 0, 220, 120};
  MapDialogRect(dlg, &whole);
  EXPECT_EQ(client.right, whole.right);
  EXPECT_EQ(client.bottom, whole.bottom);
  // Closing is Cancel: the dialog procedure hears WM_COMMAND IDCANCEL.
  seen.clear();
  tavo_sim_Close(dlg);
  // A modeless dialog has no loop of its own, so the test pumps what the close left in the queue.
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) IsDialogMessageW(dlg, &m);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].wParam, MAKEWPARAM(IDCANCEL, 0));
  // TestDialog merely records IDCANCEL, so the window is still there and the test has to destroy
  // it.
  DestroyWindow(dlg);
}

// No driver is set, and TestDialog has no path that ends with IDCANCEL, so the result can come
// just from the queued answer. The single recorded message shows that the procedure was still
// initialised first.
TEST_F(Dialogs, ScriptedResultEndsTheDialogAfterItsInit) {
  tavo_sim_QueueDialogResult(IDCANCEL);
  EXPECT_EQ(DialogBoxIndirectParamW(module, static_cast<LPCDLGTEMPLATEW>(Template(RF_DLG_TEST)), nullptr, TestDialog, 5),
            IDCANCEL);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, static_cast<UINT>(WM_INITDIALOG));
}

TEST_F(Dialogs, TemplatesThatLieFailWithoutReadingPastThem) {
  DWORD size = 0;
  const BYTE* t = static_cast<const BYTE*>(Template(RF_DLG_TEST, &size));
  ASSERT_NE(t, nullptr);
  // This keeps size - 40 from wrapping around and makes 60, 20 and 4 true cuts of the template.
  ASSERT_GT(size, 100u);
  // Each copy gets a block of exactly n bytes, so a read beyond n leaves the allocation instead of
  // finding the rest of the template. The caller releases it with GlobalFree.
  auto copy = [&](DWORD n) {
    HGLOBAL g = GlobalAlloc(GMEM_FIXED, n);
    std::memcpy(g, t, std::min(n, size));
    return static_cast<BYTE*>(g);
  };
  // Cut anywhere inside: within the items, within the font name, the head.
  for (DWORD n : {size - 2, size - 40, DWORD{60}, DWORD{20}, DWORD{4}}) {
    BYTE* cut = copy(n);
    // Cleared so that the code checked below must come from this call and not from the previous
    // round.
    SetLastError(0);
    EXPECT_EQ(CreateDialogIndirectParamW(module, reinterpret_cast<LPCDLGTEMPLATEW>(cut), nullptr, TestDialog, 0), nullptr)
        << n;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << n;
    // The modal form reports failure as -1, where the modeless one returns null.
    EXPECT_EQ(DialogBoxIndirectParamW(module, reinterpret_cast<LPCDLGTEMPLATEW>(cut), nullptr, TestDialog, 0), -1);
    GlobalFree(cut);
  }
  // A count of items far beyond the bytes.
  BYTE* lying = copy(size);
  const WORD many = 500;
  // The count lies at byte 16, behind two 2-byte and three 4-byte fields: 2 + 2 + 4 + 4 + 4 = 16.
  // The template keeps its full length, so the count is the one thing that is false.
  std::memcpy(lying + 16, &many, 2);  // DLGTEMPLATEEX cDlgItems
  EXPECT_EQ(CreateDialogIndirectParamW(module, reinterpret_cast<LPCDLGTEMPLATEW>(lying), nullptr, TestDialog, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  GlobalFree(lying);
  EXPECT_TRUE(seen.empty()) << "no dialog procedure ran";
}

// A DLGTEMPLATE (the older form) built by hand: one control of a class
// nobody registered.
std::vector<WORD> UnknownClassTemplate(DWORD dialogStyle) {
  std::vector<WORD> w;
  // Puts the low word first, which is how a 32-bit field lies in memory on a little-endian
  // machine.
  auto dword = [&](DWORD v) {
    w.push_back(static_cast<WORD>(v));
    w.push_back(static_cast<WORD>(v >> 16));
  };
  dword(WS_POPUP | dialogStyle);
  dword(0);
  w.push_back(1);  // cdit
  for (int i = 0; i < 4; ++i) w.push_back(10);
  w.push_back(0);  // menu
  w.push_back(0);  // class
  w.push_back(0);  // title
  // Items begin on a 4-byte boundary. The head is 2 + 2 + 1 + 4 + 3 = 12 words, so nothing is
  // added as it stands, but a longer title could make it odd.
  if (w.size() % 2) w.push_back(0);
  dword(WS_CHILD);
  dword(0);
  for (int i = 0; i < 4; ++i) w.push_back(5);
  w.push_back(77);  // id
  // The class is given by name, as zero-terminated UTF-16, so the dialog manager has to look it up
  // among the registered classes.
  for (char16_t c : std::u16string(u"NoSuchClass")) w.push_back(c);
  w.push_back(0);
  w.push_back(0);  // title
  w.push_back(0);  // no creation data
  return w;
}

// The same template is tried twice and differs just in DS_NOFAILCREATE. Without it one missing
// class fails the whole dialog; with it the dialog appears without that control, so GetDlgItem
// finds no 77.
TEST_F(Dialogs, UnknownControlClassFailsTheDialogUnlessTold) {
  auto t = UnknownClassTemplate(0);
  EXPECT_EQ(CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr, TestDialog, 0),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr, TestDialog, 0), -1);
  auto tolerant = UnknownClassTemplate(DS_NOFAILCREATE);
  HWND dlg = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(tolerant.data()), nullptr, TestDialog, 0);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(GetDlgItem(dlg, 77), nullptr);
  DestroyWindow(dlg);
}

TEST_F(Dialogs, ResourcesFollowTheLanguageOrderAndFailClearly) {
  WCHAR buf[64];
  // The count leaves out the terminator: "Window layer test" has 17 characters.
  EXPECT_EQ(LoadStringW(module, RF_IDS_TEST_TITLE, buf, 64), 17);
  EXPECT_EQ(std::u16string(buf), u"Window layer test");
  // A buffer of 7 holds 6 characters and the terminating zero.
  EXPECT_EQ(LoadStringW(module, RF_IDS_TEST_TITLE, buf, 7), 6) << "cut to the buffer";
  EXPECT_EQ(std::u16string(buf), u"Window");
  const WCHAR* direct = nullptr;
  // With a size of 0 the call stores a pointer to the text in the resource and copies nothing.
  // That text has no terminator, so the next check builds its string with an explicit length.
  EXPECT_EQ(LoadStringW(module, RF_IDS_TEST_TITLE, reinterpret_cast<LPWSTR>(&direct), 0), 17);
  EXPECT_EQ(std::u16string(direct, 6), u"Window");
  char a[8];
  EXPECT_EQ(LoadStringA(module, RF_IDS_TEST_TITLE, a, 8), 7);
  EXPECT_STREQ(a, "Window ");
  EXPECT_EQ(LoadStringW(module, RF_IDS_TEST_NEUTRAL, buf, 64), 7) << "the neutral block serves every language";

  tavo_sim_SetUserLocale(0x0407);
  EXPECT_EQ(LoadStringW(module, RF_IDS_TEST_TITLE, buf, 64), 12);
  EXPECT_EQ(std::u16string(buf), u"Fenster-Test");
  // Strings are stored in blocks of 16, and the language is chosen for the block, not the string.
  // Once the German block is found, its empty slot counts as the answer and English is not tried.
  EXPECT_EQ(LoadStringW(module, RF_IDS_TEST_ENGLISH_ONLY, buf, 64), 0)
      << "the German block has the string's slot, empty, as the system finds it";
  HRSRC de = FindResourceExW(module, RT_DIALOG, MAKEINTRESOURCEW(RF_DLG_TEST), 0x0407);
  HRSRC en = FindResourceExW(module, RT_DIALOG, MAKEINTRESOURCEW(RF_DLG_TEST), 0x0409);
  ASSERT_NE(de, nullptr);
  ASSERT_NE(en, nullptr);
  EXPECT_NE(de, en);
  EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(RF_DLG_TEST), RT_DIALOG), de) << "the UI language first";
  tavo_sim_SetUserLocale(0x040C);
  EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(RF_DLG_TEST), RT_DIALOG), en) << "French falls back to English";
  // A name of "#" and digits stands for the numeric id, so this finds the same resource as the
  // call above, still under the French locale.
  EXPECT_EQ(FindResourceW(module, u"#9001", RT_DIALOG), en);

  // Missing in every language: the error says what was missing.
  EXPECT_EQ(FindResourceExW(module, RT_DIALOG, MAKEINTRESOURCEW(RF_DLG_TEST), 0x0411), nullptr);
  // The three error codes tell how far the search got: this one means that type and name exist but
  // not in the requested language. The next two fail at the name and at the type.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
  EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(4242), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(1), RT_MENU), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_EQ(LoadStringW(module, 60000, buf, 64), 0);
  // The buffer still held the text of an earlier load, so a failed load must leave an empty string
  // behind.
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(4242), nullptr, TestDialog, 0), -1);
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_DIALOG), nullptr) << "the program has no resources";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
}

TEST_F(Dialogs, IconsAndBitmapsFromTheirResources) {
  HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(RF_ICO_TEST), IMAGE_ICON, 0, 0, 0));
  ASSERT_NE(icon, nullptr);
  SIZE sz{};
  const DWORD* px = nullptr;
  ASSERT_TRUE(tavo_GetIconPixels(icon, &sz, &px));
  EXPECT_EQ(sz.cx, 16);
  EXPECT_EQ(sz.cy, 16);
  EXPECT_EQ(px[0] >> 24, 0u) << "the corner is outside the square: transparent";
  // Pixels lie row by row, so index 8 * 16 + 8 is row 8, column 8. The top byte is the alpha
  // value. The two checks after this one place the square's upper edge between rows 3 and 4.
  EXPECT_EQ(px[8 * 16 + 8], 0xFFFFFFFFu) << "the square is opaque white";
  EXPECT_EQ(px[3 * 16 + 8] >> 24, 0u);
  EXPECT_EQ(px[4 * 16 + 4], 0xFFFFFFFFu);
  // An icon loaded without the shared flag belongs to the caller, unlike the LoadIconW handles
  // below, which are not destroyed here.
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_EQ(LoadIconW(module, MAKEINTRESOURCEW(RF_ICO_TEST)), LoadIconW(module, MAKEINTRESOURCEW(RF_ICO_TEST)))
      << "shared icons are the module's";
  EXPECT_NE(LoadIconW(nullptr, IDI_WARNING), nullptr);
  HBITMAP bmp = LoadBitmapW(module, MAKEINTRESOURCEW(RF_BMP_TEST));
  EXPECT_NE(bmp, nullptr);
  DeleteObject(bmp);
  // The module does have bitmaps, just none under the icon's id, so the error concerns the name
  // and not the type.
  EXPECT_EQ(LoadImageW(module, MAKEINTRESOURCEW(RF_ICO_TEST), IMAGE_BITMAP, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

}  // namespace

namespace {

TEST(Wsprintf, FormsOfTheSystemsFormatter) {
  // Larger than the formatter's limit, so the cut at the end of the test is made by the formatter
  // and not by the array.
  char a[1100];
  EXPECT_EQ(wsprintfA(a, "Unable to find %s printer from the network.", "Vantor"), 47);
  EXPECT_STREQ(a, "Unable to find Vantor printer from the network.");
  // The sign counts towards the width, so -42 in %05d becomes -0042. %-4u pads 7 on the right to
  // four places. %S takes the other character width, here a wide string in the narrow function.
  wsprintfA(a, "%d.%d.%d.%d|%05d|%-4u|%x|%X|%c|%%|%S", 192, 168, 1, 255, -42, 7u, 255u, 255u, 'q', u"wide");
  EXPECT_STREQ(a, "192.168.1.255|-0042|7   |ff|FF|q|%|wide");
  WCHAR w[64];
  // In the wide function %s is wide and %S narrow, the reverse of wsprintfA. %ls and %hs name the
  // width themselves.
  wsprintfW(w, u"%s:%S:%ls:%hs", u"one", "two", u"three", "four");
  EXPECT_EQ(std::u16string(w), u"one:two:three:four");
  std::string big(2000, 'x');
  EXPECT_EQ(wsprintfA(a, "%s", big.c_str()), 1023) << "the system's limit";
}

}  // namespace

namespace {

std::vector<std::pair<UINT, WPARAM>> g_bar;

// Records the two messages by which the controls report to their parent. Everything, recorded or
// not, then goes to the default procedure.
LRESULT CALLBACK BarParent(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_HSCROLL || m == WM_COMMAND) g_bar.emplace_back(m, wp);
  return DefWindowProcW(w, m, wp, lp);
}

// A trackbar's and a check box's own state, as far as the gestures ask it.
LRESULT CALLBACK BarControl(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER + 5) {  // TBM_SETPOS
    // GWLP_USERDATA is the control's whole state. It serves as the bar's position here and as the
    // check state below.
    SetWindowLongPtrW(w, GWLP_USERDATA, lp);
    return 0;
  }
  if (m == 0x00F0) return GetWindowLongPtrW(w, GWLP_USERDATA);  // BM_GETCHECK
  if (m == 0x00F5) {                                              // BM_CLICK on a three-state box
    // The state cycles 0, 1, 2 and back to 0. It changes before the parent is told, so a parent
    // that asks in its WM_COMMAND handler gets the new value.
    SetWindowLongPtrW(w, GWLP_USERDATA, (GetWindowLongPtrW(w, GWLP_USERDATA) + 1) % 3);
    SendMessageW(GetParent(w), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(w), 0), reinterpret_cast<LPARAM>(w));
    return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

TEST(Gestures, DragBarCheckAndKeys) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = BarParent;
  wc.lpszClassName = u"GestureParent";
  RegisterClassW(&wc);
  wc.lpfnWndProc = BarControl;
  wc.lpszClassName = u"GestureControl";
  RegisterClassW(&wc);
  HWND parent = CreateWindowExW(0, u"GestureParent", u"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  // For a child window the menu argument carries the control id, here 5, which GetDlgCtrlID
  // returns later.
  HWND bar = CreateWindowExW(0, u"GestureControl", u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(5)), nullptr, nullptr);
  g_bar.clear();
  ASSERT_TRUE(tavo_sim_DragBar(bar, 7));
  EXPECT_EQ(GetWindowLongPtrW(bar, GWLP_USERDATA), 7) << "the bar's own position";
  ASSERT_EQ(g_bar.size(), 3u);
  EXPECT_EQ(g_bar[0].second, MAKEWPARAM(5, 7)) << "TB_THUMBTRACK";
  EXPECT_EQ(g_bar[1].second, MAKEWPARAM(4, 7)) << "TB_THUMBPOSITION";
  EXPECT_EQ(g_bar[2].second, MAKEWPARAM(8, 0)) << "TB_ENDTRACK";
  g_bar.clear();
  // The drag left 7 in the shared slot, which would now be read as a check state.
  SetWindowLongPtrW(bar, GWLP_USERDATA, 0);
  // From 0 to 2 takes two clicks, and each sends one WM_COMMAND, hence the two entries below.
  EXPECT_TRUE(tavo_sim_Check(bar, 2));
  EXPECT_EQ(g_bar.size(), 2u) << "clicked until indeterminate";
  EXPECT_FALSE(tavo_sim_Click(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7777))));
  DestroyWindow(parent);
}

TEST_F(Dialogs, KeysNavigateTheDialogAsTheLoopWould) {
  HWND dlg = CreateDialogParamW(module, MAKEINTRESOURCEW(RF_DLG_TEST), nullptr, TestDialog, 0);
  ASSERT_NE(dlg, nullptr);
  HWND check = GetDlgItem(dlg, RF_IDC_TEST_CHECK);
  EXPECT_EQ(GetFocus(), check) << "WM_INITDIALOG answered TRUE: the first tab stop";
  tavo_sim_Key(check, VK_TAB);
  EXPECT_EQ(GetFocus(), GetDlgItem(dlg, RF_IDC_TEST_EDIT));
  seen.clear();
  // The key goes to the edit, which has the focus, yet the dialog hears it as the Cancel command.
  tavo_sim_Key(GetFocus(), VK_ESCAPE);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().wParam, MAKEWPARAM(IDCANCEL, 0));
  tavo_sim_Key(GetFocus(), VK_RETURN);
  EXPECT_EQ(seen.back().wParam, MAKEWPARAM(IDOK, 0)) << "the default button";
  // The OK handler has called EndDialog, but this dialog is modeless and its window lives until
  // DestroyWindow, so the title can still be read.
  char title[8];
  EXPECT_EQ(GetWindowTextA(dlg, title, 8), 7);
  EXPECT_STREQ(title, "Window ");
  DestroyWindow(dlg);
}

}  // namespace

namespace {

// The progress-dialog pattern of the device-configuration library: a modal
// dialog with a time-out timer, ended by a worker's sent message or by the
// first tick.
struct Progress {
  // Chooses what ends the dialog: the worker's message with 5, or the timer with -3.
  bool workerSends = true;
  // Must be joined before the Progress goes out of scope, because destroying a joinable
  // std::thread terminates the program.
  std::thread worker;
  HWND dialog = nullptr;
};

INT_PTR CALLBACK ProgressProc(HWND dlg, UINT m, WPARAM wp, LPARAM lp) {
  auto* p = reinterpret_cast<Progress*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (m) {
    case WM_INITDIALOG:
      // The user slot is empty until this message, so p is taken from lParam here and stored for
      // the later ones.
      p = reinterpret_cast<Progress*>(lp);
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      p->dialog = dlg;
      // The address of the Progress serves as the timer id, and WM_DESTROY needs the same value to
      // stop the timer.
      SetTimer(dlg, reinterpret_cast<UINT_PTR>(p), 60000, nullptr);
      // SendMessageW blocks the worker until the dialog's thread handles the message in its loop.
      // Joining the worker in this handler would therefore leave both threads waiting for each
      // other.
      if (p->workerSends)
        p->worker = std::thread([dlg] { SendMessageW(dlg, WM_USER + 1, 0, 5); });
      return TRUE;
    case WM_USER + 1:
      EndDialog(dlg, lp);
      return TRUE;
    case WM_TIMER:
      EndDialog(dlg, -3);
      return TRUE;
    case WM_DESTROY:
      KillTimer(dlg, reinterpret_cast<UINT_PTR>(p));
      return TRUE;
  }
  return FALSE;
}

TEST(ModalLoop, WorkersSendAndTimersTickOnTheVirtualClock) {
  // The clock starts at 1000, so the 60000 ms timer is due at 61000, the bound that both tick
  // checks use.
  tavo_sim_SetVirtualTicks(TRUE, 1000);
  // DLGTEMPLATE, no items, no font: the system font's units.
  alignas(4) WORD t[16] = {};
  // The style is the one field that must be filled in. The zeros give no items and empty menu,
  // class and title, and without DS_SETFONT no font data is expected.
  const DWORD style = WS_POPUP;
  std::memcpy(t, &style, 4);
  Progress sends;
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(t), nullptr, ProgressProc,
                                    reinterpret_cast<LPARAM>(&sends)),
            5)
      << "the worker's message, delivered while the loop waits";
  sends.worker.join();
  EXPECT_LT(GetTickCount64(), 61000u) << "no tick was needed";
  Progress silent;
  // No thread is started in this run, so there is nothing to join, and the timer alone can end the
  // dialog.
  silent.workerSends = false;
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(t), nullptr, ProgressProc,
                                    reinterpret_cast<LPARAM>(&silent)),
            -3);
  EXPECT_GE(GetTickCount64(), 61000u) << "the idle loop moved the clock to the time-out";
  EXPECT_EQ(SendMessageW(silent.dialog, WM_USER + 1, 0, 5), 0) << "the dialog is gone";
  // The virtual clock belongs to the process, so it is switched off for the tests that follow.
  tavo_sim_SetVirtualTicks(FALSE, 0);
}

}  // namespace

namespace {

// Loads a module whose resource data is partly malformed. The intact string 0 must still load,
// while the bad length and the bad entry are reported as plain failures.
TEST(Resources, ASectionThatLiesIsReadNoFurtherThanItsBytes) {
  HMODULE m = LoadLibraryA(TAVOPLAT_TESTMOD);
  ASSERT_NE(m, nullptr);
  WCHAR buf[600];
  EXPECT_EQ(LoadStringW(m, 0, buf, 600), 3);
  EXPECT_EQ(std::u16string(buf), u"abc");
  EXPECT_EQ(LoadStringW(m, 1, buf, 600), 0) << "a length past the block";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(FindResourceW(m, MAKEINTRESOURCEW(5), RT_DIALOG), nullptr) << "an entry past the section's end";
  // The null dialog procedure does no harm, since the template is not found and there is no dialog
  // to call it for.
  EXPECT_EQ(DialogBoxParamW(m, MAKEINTRESOURCEW(5), nullptr, nullptr, 0), -1);
  FreeLibrary(m);
}

}  // namespace
