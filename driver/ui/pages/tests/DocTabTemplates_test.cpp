// The document sheet's tab templates, shown in a property sheet from the
// resource file: every control of the tabs' control tables is there with
// the window its kind drives, up-downs sit on their edits, texts fit their
// controls and no two visible controls cover each other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/ui/pages/tests/pages_picture.h"
#include "platform/commctrl.h"
#include "platform/prsht.h"
#include "platform/tavo_sim_window.h"
#include "platform/windows.h"
#include "platform/winpaint.h"

namespace {

// Shows the document tab templates of tavoir.dll in a real property sheet and checks their layout
// against a table of expected controls. ShowSheet builds the sheet from the chosen tabs and
// installs Run::Drive, which the modal loop calls back while PropertySheetW is blocking. Drive
// brings each tab to the front, collects its faults as text, saves a picture and then cancels the
// sheet. The results travel back in the Run object, and ShowSheet reports them once the sheet has
// closed.
enum Want { Combo, List, Edit, Radio, Push, Check, Spin, Text, Scroll, Group };

// The buddy is compared for spins alone and stays 0 elsewhere. An entry such as {1029, Spin, 1011}
// requires up-down 1029 to be attached to edit 1011.
struct Ctl {
  int id;
  Want want;
  int buddy = 0;  // for a spin: the edit it sits on
};

// templ is the dialog resource id; name labels the faults and the saved picture.
struct Tab {
  int templ;
  const char* name;
  std::vector<Ctl> controls;
};

// From the tabs' control tables (label controls included as texts).
const std::vector<Tab>& Tabs() {
  static const std::vector<Tab> tabs = {
      {520, "tab1_basic",
       {{1184, Check}, {1010, Edit}, {1177, Text}, {1185, Text}, {1011, Edit}, {1029, Spin, 1011}, {1327, Text},
        {1006, Combo}, {1174, Text}, {3836, Radio}, {3837, Radio}, {1008, Combo}, {1175, Text}, {1351, Combo},
        {1350, Text}, {1007, Combo}, {1176, Text}, {3834, Check}, {1012, Combo}, {1179, Text}, {1352, Push},
        {1187, Text}, {1186, Text}, {1615, Combo}, {1616, Text}, {1013, Combo}, {1355, Push}, {1356, Push},
        {1105, Text}, {1761, Text}, {1762, Text}, {1699, Combo}, {1698, Text}, {1354, Push}, {3831, Push},
        {3838, Text}, {3833, Push}, {1090, Push}, {3835, Text}}},
      {521, "tab2_paper_source",
       {{1016, Combo}, {1182, Text}, {1006, Push}, {1008, Push}, {1001, Push}, {1031, Check}, {3464, Combo},
        {3463, Text}, {3492, Combo}, {3491, Text}, {3462, Combo}, {3461, Text}, {3465, Text}, {3982, Combo},
        {3980, Text}, {3499, Text}, {1190, Group}, {1187, Text}, {1186, Text}, {3831, Push}, {3838, Text},
        {3467, Text}, {3497, Text}, {3494, Text}, {3498, Text}, {1090, Push}}},
      {505, "tab3_colour",
       {{1079, Combo}, {1075, Text}, {1080, Combo}, {1077, Text}, {1093, Combo}, {1082, Text}, {1224, List},
        {1084, Text}, {1353, Check}, {1094, Group}, {1086, Text}, {1225, List}, {1170, Text}, {1087, Push},
        {1091, Push}, {1088, Push}, {1285, Text}, {1092, Text}, {1090, Push}, {1575, Text}}},
      {537, "tab3_colour_balance",
       {{1080, Combo}, {1077, Text}, {1311, Radio}, {1317, Radio}, {1098, List}, {3560, Text}, {1094, Edit},
        {1173, Text}, {1103, Edit}, {1107, Text}, {3563, Spin, 1094}, {3562, Spin, 1103}, {1097, Scroll},
        {1104, Scroll}, {1147, Text}, {1146, Text}, {1151, Text}, {1150, Text}, {1282, Text}, {1090, Push},
        {3561, Group}}},
      {504, "tab4_detailed",
       {{3290, Check}, {1044, Check}, {3295, Combo}, {3291, Text}, {3297, Combo}, {3296, Text}, {3300, List},
        {3303, Combo}, {3304, Text}, {3310, Text}, {1010, Edit}, {1760, Spin, 1010}, {3311, Push}, {3312, Push},
        {1090, Push}, {3313, Text}, {3305, Text}, {1185, Text}, {3302, Text}, {3309, Text}}},
  };
  return tabs;
}

std::u16string ClassOf(HWND w) {
  WCHAR b[64]{};
  GetClassNameW(w, b, 64);
  return std::u16string(b);
}

// Goes by class and, for buttons, by type, since radio buttons, push buttons, check boxes and
// group boxes all have the class Button. Automatic and manual variants count as the same kind, and
// so do plain and default push buttons.
bool IsKind(HWND w, Want want) {
  const std::u16string cls = ClassOf(w);
  // These bits are a button type only when the class is Button, so each use below is paired with a
  // class test.
  const LONG_PTR type = GetWindowLongPtrW(w, GWL_STYLE) & 0xF;
  switch (want) {
    case Combo: return cls == u"ComboBox";
    case List: return cls == u"ListBox";
    case Edit: return cls == u"Edit";
    case Radio: return cls == u"Button" && (type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON);
    case Push: return cls == u"Button" && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
    case Check: return cls == u"Button" && (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX);
    case Spin: return cls == u"msctls_updown32";
    case Text: return cls == u"Static";
    case Scroll: return cls == u"ScrollBar";
    case Group: return cls == u"Button" && type == BS_GROUPBOX;
  }
  return false;
}

// The text without its mnemonic marks, as it is drawn.
std::u16string Shown(HWND w) {
  // Longer texts are cut to 255 characters plus the terminator.
  WCHAR b[256]{};
  GetWindowTextW(w, b, 256);
  std::u16string out;
  for (const char16_t* p = b; *p; ++p) {
    // A single mark is dropped and a doubled one leaves one behind: "&Save" becomes "Save", and "A
    // && B" becomes "A & B", because the first of the two is kept and the second skipped.
    if (*p == u'&' && p[1] != u'&') continue;
    out += *p;
  }
  return out;
}

// Treats the rectangle as two points and maps both from the screen to the page's client area.
RECT InPage(HWND page, HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// What is wrong with one page, as lines for the failure message.
std::vector<std::string> Faults(HWND page, const Tab& tab) {
  // Faults are gathered rather than asserted one by one, so a single run shows everything wrong
  // with a page.
  std::vector<std::string> faults;
  auto say = [&](int id, const std::string& what) { faults.push_back(std::to_string(id) + ": " + what); };
  for (const Ctl& c : tab.controls) {
    HWND w = GetDlgItem(page, c.id);
    if (w == nullptr) {
      say(c.id, "missing");
      continue;
    }
    if (!IsKind(w, c.want)) say(c.id, "wrong kind of window");
    // The spin itself is asked for its buddy, so a spin that merely lies next to the right edit
    // without being attached is reported as well.
    if (c.want == Spin && reinterpret_cast<HWND>(SendMessageW(w, UDM_GETBUDDY, 0, 0)) != GetDlgItem(page, c.buddy))
      say(c.id, "not on its edit " + std::to_string(c.buddy));
  }
  // Texts fit their controls (one-line texts; check and radio boxes leave room for the box).
  HDC dc = GetDC(page);
  // A fresh device context does not carry the page's font, and measuring without it would give
  // wrong widths. The previous font is put back before the context is released.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(page, WM_GETFONT, 0, 0)));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  std::vector<HWND> shown;
  for (HWND w = GetWindow(page, GW_CHILD); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
    // Hidden children are left out of the text, overlap and page bounds checks, though the table
    // check above still requires them to exist.
    if (!IsWindowVisible(w)) continue;
    shown.push_back(w);
    const std::u16string cls = ClassOf(w);
    if (cls != u"Static" && cls != u"Button") continue;
    const std::u16string text = Shown(w);
    RECT r{};
    GetClientRect(w, &r);
    // A control at least two lines high may wrap its text, so a one-line width proves nothing.
    // With a text height of 13, controls of 26 pixels or more are skipped.
    if (text.empty() || r.bottom >= 2 * tm.tmHeight) continue;
    SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text.c_str()), static_cast<int>(text.size()), &size);
    const LONG_PTR type = GetWindowLongPtrW(w, GWL_STYLE) & 0xF;
    LONG room = r.right;
    // A check box 100 pixels wide leaves 84 for its label, so a text of 90 pixels is reported even
    // though it is narrower than the control.
    if (cls == u"Button" && (type == BS_AUTOCHECKBOX || type == BS_AUTORADIOBUTTON)) room -= 16;
    if (cls == u"Button" && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)) room -= 6;
    if (cls == u"Button" && type == BS_GROUPBOX) room -= 12;
    if (size.cx > room)
      say(GetDlgCtrlID(w), "text of " + std::to_string(size.cx) + " px in " + std::to_string(room) + " px");
  }
  SelectObject(dc, old);
  ReleaseDC(page, dc);
  // No two visible controls cover each other (group boxes hold others).
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j) {
      // Spins get no exemption here: one that overlaps its edit is reported.
      if (IsKind(shown[i], Group) || IsKind(shown[j], Group)) continue;
      RECT a = InPage(page, shown[i]), b = InPage(page, shown[j]), both{};
      // IntersectRect succeeds only for a non-empty common area, so controls that just touch are
      // accepted.
      if (IntersectRect(&both, &a, &b))
        say(GetDlgCtrlID(shown[i]), "covers " + std::to_string(GetDlgCtrlID(shown[j])));
    }
  // Everything lies inside the page.
  RECT whole{};
  GetClientRect(page, &whole);
  for (HWND w : shown) {
    RECT r = InPage(page, w), in{};
    IntersectRect(&in, &r, &whole);
    // Clipping to the page leaves a rectangle unchanged exactly when it lies wholly inside, so any
    // difference means that part of the control sticks out.
    if (!EqualRect(&in, &r)) say(GetDlgCtrlID(w), "outside the page");
  }
  return faults;
}

INT_PTR CALLBACK Quiet(HWND, UINT m, WPARAM, LPARAM) { return m == WM_INITDIALOG ? TRUE : FALSE; }

// Carries the input to the callback and the results back. The two pointers are borrowed, so the
// tab list and picture folder must outlive the modal sheet.
struct Run {
  const std::vector<const Tab*>* tabs;
  const pages_test::PictureFolder* pictures;
  std::vector<std::string> faults;
  bool saved = true;
  static BOOL Drive(void* context, HWND sheet, DWORD step) {
    auto* run = static_cast<Run*>(context);
    // All the work is done in step 0; later steps do nothing and report that with FALSE.
    if (step > 0) return FALSE;
    for (size_t i = 0; i < run->tabs->size(); ++i) {
      // The switch has to come first, because the next message returns whichever page is in front.
      tavo_sim_SwitchTab(sheet, static_cast<int>(i));
      HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
      const Tab& tab = *(*run->tabs)[i];
      for (const std::string& f : Faults(page, tab)) run->faults.push_back(std::string(tab.name) + " " + f);
      // Save stands on the left of the && so that the remaining pictures are still written after
      // one has failed.
      run->saved = run->pictures->Save(sheet, tab.name) && run->saved;
    }
    // Ends the modal loop; without it PropertySheetW would not return to ShowSheet.
    tavo_sim_PressSheetButton(sheet, PSBTN_CANCEL);
    return TRUE;
  }
};

void ShowSheet(const std::vector<const Tab*>& tabs) {
  HMODULE module = LoadLibraryW(u"tavoir.dll");
  ASSERT_NE(module, nullptr);
  // Sized once in advance, because the sheet header keeps a pointer to the array's data.
  std::vector<PROPSHEETPAGEW> pages(tabs.size());
  for (size_t i = 0; i < tabs.size(); ++i) {
    pages[i].dwSize = sizeof pages[i];
    pages[i].hInstance = module;
    pages[i].pszTemplate = MAKEINTRESOURCEW(tabs[i]->templ);
    pages[i].pfnDlgProc = Quiet;
  }
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  // Tells the sheet that ppsp points to page structures and not to page handles.
  h.dwFlags = PSH_PROPSHEETPAGE;
  h.pszCaption = u"Printing Preferences";
  h.nPages = static_cast<UINT>(pages.size());
  h.ppsp = pages.data();
  pages_test::PictureFolder pictures;
  Run run{&tabs, &pictures, {}};
  // Must be installed before PropertySheetW, which blocks until the sheet closes, and removed
  // afterwards, since it points to the local run.
  tavo_sim_SetModalDriver(Run::Drive, &run);
  PropertySheetW(&h);
  tavo_sim_SetModalDriver(nullptr, nullptr);
  EXPECT_TRUE(run.saved);
  std::string all;
  for (const std::string& f : run.faults) all += f + "\n";
  // One expectation prints the faults of all tabs, in lines such as "tab1_basic 1010: missing".
  EXPECT_TRUE(run.faults.empty()) << all;
  // Released last, as the sheet takes its templates from this module.
  FreeLibrary(module);
}

// Template 537 is left out because it is another form of the third tab, which 505 fills here.
TEST(DocTabTemplates, TheFourTabsHoldTheirControlsLaidOutWithoutOverlap) {
  std::vector<const Tab*> tabs;
  for (const Tab& t : Tabs())
    if (t.templ != 537) tabs.push_back(&t);
  ShowSheet(tabs);
}

// The pages follow the table's order, so 520 comes first and 537 second. The balance form is thus
// reached by a tab switch rather than being the opening page.
TEST(DocTabTemplates, TheColourBalanceFormOfTabThreeToo) {
  std::vector<const Tab*> tabs;
  for (const Tab& t : Tabs())
    if (t.templ == 537 || t.templ == 520) tabs.push_back(&t);
  ShowSheet(tabs);
}

}  // namespace
