// The device sheet's templates as the window layer makes dialogs of them:
// every control the pages' control tables name is there with the class
// its kind needs, inside the dialog, and no two controls a user reads or
// clicks cover each other. Each dialog's picture is written for review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/commctrl.h"
#include "platform/tavo_sim_picture.h"
#include "platform/windows.h"

namespace {

// Creates real windows from the dialog templates in tavoir.dll and checks them against a table of
// expected control ids and window classes. The fixture loads the module and prepares a picture
// folder; for each table entry Make builds the dialog, with a frame around it if it is a page, and
// Made destroys the windows when the loop step ends. One test examines presence, class, position
// and overlap and saves a picture, the other compares the window styles. The module has to stay
// loaded while dialogs are made from it.
struct Ctl {
  int id;
  const char16_t* cls;
};

// The name serves both as the trace label of a failure and as the file name of the picture.
struct Template {
  int id;
  const char* name;
  std::vector<Ctl> controls;
};

// Built on the first call and kept for the whole run, so the returned reference stays valid.
// Control ids may repeat between templates, as 1090 does, because each lookup is confined to one
// dialog.
const std::vector<Template>& Templates() {
  static const std::vector<Template> t = {
      {501, "devtab_account",
       {{3473, u"Static"}, {3474, u"ComboBox"}, {1298, u"Static"}, {1061, u"ComboBox"}, {1299, u"Static"},
        {1343, u"Edit"}, {1300, u"Static"}, {1347, u"Edit"}, {1064, u"Static"}, {1065, u"Button"},
        {1090, u"Button"}}},
      {3580, "devtab_account_variant",
       {{3473, u"Static"}, {3474, u"ComboBox"}, {3581, u"Button"}, {1065, u"Button"}, {1090, u"Button"},
        {1301, u"Static"}, {1063, u"ComboBox"}, {1064, u"Static"}}},
      {3520, "account_dialog",
       {{3521, u"Button"}, {1298, u"Static"}, {1061, u"ComboBox"}, {1299, u"Static"}, {1343, u"Edit"},
        {1300, u"Static"}, {1347, u"Edit"}, {3522, u"Static"}, {3523, u"Edit"}, {3529, u"Static"},
        {3531, u"Edit"}, {3530, u"Static"}, {3532, u"Edit"}, {3524, u"Button"}, {3525, u"Button"},
        {3526, u"Button"}, {3527, u"Button"}, {3534, u"Button"}, {3533, u"Button"}, {IDCANCEL, u"Button"}}},
      {503, "devtab_options",
       {{1310, u"Static"}, {1739, u"ListBox"}, {1740, u"Static"}, {1743, u"ComboBox"}, {1745, u"Static"},
        {1744, u"ComboBox"}, {1746, u"Static"}, {1741, u"ComboBox"}, {1747, u"Static"}, {1752, u"Edit"},
        {1748, u"Static"}, {1749, u"Button"}, {1738, u"Button"}, {1750, u"Edit"}, {1751, u"Static"},
        {1090, u"Button"}, {1050, u"Button"}, {3740, u"Button"}}},
      {514, "custom_paper",
       {{1286, u"ListBox"}, {1010, u"Edit"}, {1029, u"msctls_updown32"}, {1011, u"Edit"},
        {1030, u"msctls_updown32"}, {1565, u"Button"}, {1566, u"Button"}, {1014, u"Button"}, {1274, u"Static"},
        {1204, u"Edit"}, {1304, u"Button"}, {1306, u"Button"}, {1305, u"Button"}, {1275, u"Static"},
        {1276, u"Static"}, {1278, u"Static"}, {1279, u"Static"}, {1320, u"Static"}}},
  };
  return t;
}

// TRUE for WM_INITDIALOG lets the dialog manager set the initial focus. Nothing fills the
// controls, so the tests see them as the template defines them.
INT_PTR CALLBACK Quiet(HWND, UINT m, WPARAM, LPARAM) { return m == WM_INITDIALOG ? TRUE : FALSE; }

LRESULT CALLBACK Frame(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// Make uses this to decide on a frame, and the style test uses it to choose the expected style, so
// a new page template must be added here.
bool IsPage(int id) { return id == 501 || id == 503 || id == 3580; }

// A page lives in a frame, as in its sheet; a dialog stands alone. The
// picture is taken of the top-level window.
struct Made {
  // For a page, top is the frame and destroying it destroys the child dialog too. For a standalone
  // dialog both handles are the same window, which is why only top is destroyed.
  HWND top = nullptr, dialog = nullptr;
  ~Made() {
    if (top) DestroyWindow(top);
  }
};

bool Make(HMODULE module, int id, Made* out) {
  HWND parent = nullptr;
  if (IsPage(id)) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Frame;
    wc.lpszClassName = u"DevTabFrame";
    // The result is not checked: from the second page on the class already exists, and window
    // creation then uses that earlier registration.
    RegisterClassW(&wc);
    parent = CreateWindowExW(0, u"DevTabFrame", u"Printer Properties", WS_POPUP | WS_VISIBLE, 0, 0, 400, 400,
                             nullptr, nullptr, nullptr, nullptr);
    if (!parent) return false;
  }
  out->dialog = CreateDialogParamW(module, MAKEINTRESOURCEW(id), parent, Quiet, 0);
  // Set before the check below, so that a frame whose dialog could not be created is still
  // destroyed by Made.
  out->top = parent ? parent : out->dialog;
  if (!out->dialog) return false;
  if (parent) {
    RECT r{};
    GetWindowRect(out->dialog, &r);
    // The 400 by 400 frame is provisional. It has no border, so giving it the dialog's outer size
    // makes the page fill it exactly in the picture.
    SetWindowPos(parent, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    ShowWindow(out->dialog, SW_SHOW);
  }
  return true;
}

std::u16string ClassOf(HWND w) {
  WCHAR b[64] = {};
  GetClassNameW(w, b, 64);
  return std::u16string(b);
}

bool IsGroupBox(HWND w) {
  // The low four style bits hold the button type. The class is tested first because these bits
  // mean something else for other window classes.
  return ClassOf(w) == u"Button" && (GetWindowLongW(w, GWL_STYLE) & 0xF) == BS_GROUPBOX;
}

// Rectangle in the dialog's client coordinates.
RECT InDialog(HWND dialog, HWND w) {
  // Window rectangles come in screen coordinates, so both corners are converted. A control that
  // sticks out to the left or above gets negative values, which the test looks for.
  RECT r{};
  GetWindowRect(w, &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ScreenToClient(dialog, &a);
  ScreenToClient(dialog, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

// The strict comparisons let controls touch: spans 0 to 10 and 10 to 20 share an edge but do not
// overlap, because 10 < 10 is false.
bool Overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

class DevTabTemplates : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(u"tavoir.dll");
    ASSERT_NE(module_, nullptr);
    const char* keep = std::getenv("TAVO_PICTURE_DIR");
    const char* tmp = std::getenv("TAVO_TEST_TMP");
    // The suffix belongs to the temporary folder alone; a folder given in TAVO_PICTURE_DIR is used
    // as it is. Without either variable, process 123 writes to /tmp/devtabs_123, and the process
    // id keeps parallel runs apart.
    dir_ = keep ? std::string(keep) : std::string(tmp ? tmp : "/tmp") + "/devtabs_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "'").c_str()), 0);
  }
  // Runs even when SetUp stopped at a failed assertion, hence the check of module_. Pictures in a
  // folder the caller chose are kept.
  void TearDown() override {
    if (!std::getenv("TAVO_PICTURE_DIR")) std::system(("rm -rf '" + dir_ + "'").c_str());
    if (module_) FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
  std::string dir_;
};

TEST_F(DevTabTemplates, EveryControlIsThereWithItsClassInsideTheDialogAndNoneCoversAnother) {
  for (const Template& t : Templates()) {
    SCOPED_TRACE(t.name);
    Made made;
    ASSERT_TRUE(Make(module_, t.id, &made));
    HWND dialog = made.dialog;
    RECT client{};
    GetClientRect(dialog, &client);
    std::vector<HWND> shown;
    for (const Ctl& c : t.controls) {
      HWND w = GetDlgItem(dialog, c.id);
      // Fatal, unlike the checks after it, because they all need a valid window handle.
      ASSERT_NE(w, nullptr) << c.id;
      EXPECT_EQ(ClassOf(w), std::u16string(c.cls)) << c.id;
      RECT r = InDialog(dialog, w);
      EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom) << c.id;
      // Group boxes are left out of the overlap check, since they are meant to surround other
      // controls.
      if (!IsGroupBox(w)) shown.push_back(w);
    }
    // Unnamed labels count too: they sit beside the fields they name.
    for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
      if (GetDlgCtrlID(w) == -1 || GetDlgCtrlID(w) == 0xFFFF)
        if (!IsGroupBox(w)) shown.push_back(w);
    // Starting j after i compares each pair once and no control with itself.
    for (size_t i = 0; i < shown.size(); ++i)
      for (size_t j = i + 1; j < shown.size(); ++j) {
        // An up-down control sits on the edge of its field.
        if (ClassOf(shown[i]) == u"msctls_updown32" || ClassOf(shown[j]) == u"msctls_updown32") continue;
        EXPECT_FALSE(Overlap(InDialog(dialog, shown[i]), InDialog(dialog, shown[j])))
            << GetDlgCtrlID(shown[i]) << " and " << GetDlgCtrlID(shown[j]);
      }
    // The position and overlap checks do not stop the test, so a faulty layout still gets its
    // picture.
    std::string path = dir_ + "/" + t.name + ".png";
    EXPECT_TRUE(tavo_sim_SaveWindowPng(made.top, path.c_str()));
  }
}

TEST_F(DevTabTemplates, PagesAreChildDialogsAndTheDialogsArePopups) {
  for (const Template& t : Templates()) {
    SCOPED_TRACE(t.name);
    Made made;
    ASSERT_TRUE(Make(module_, t.id, &made));
    LONG style = GetWindowLongW(made.dialog, GWL_STYLE);
    // Compared as truth values in both directions: a page must be a child and not a popup, a
    // dialog a popup and not a child.
    EXPECT_EQ((style & WS_CHILD) != 0, IsPage(t.id));
    EXPECT_EQ((style & WS_POPUP) != 0, !IsPage(t.id));
  }
}

}  // namespace
