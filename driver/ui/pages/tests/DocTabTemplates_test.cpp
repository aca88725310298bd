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

enum Want { Combo, List, Edit, Radio, Push, Check, Spin, Text, Scroll, Group };

struct Ctl {
  int id;
  Want want;
  int buddy = 0;  // for a spin: the edit it sits on
};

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
      {2590, "page14_paper_size",
       {{1006, Combo}, {1201, Check}, {1204, Edit}, {1010, Edit}, {1029, Spin, 1204}, {1206, Spin, 1010},
        {1208, Text}, {1209, Text}, {1202, Text}, {1203, Text}, {1199, Text}, {1205, Text}, {1756, Group},
        {1757, Radio}, {1758, Radio}, {1200, Text}}},
      {2770, "page29_edge_shift",
       {{1648, Combo}, {1647, Text}, {1645, Text}, {1646, Text}, {1651, Text}, {1653, Text}, {2787, Radio},
        {2786, Radio}, {2782, Radio}, {2785, Radio}, {2773, Text}, {2777, Text}, {2774, Edit}, {2778, Edit},
        {2775, Spin, 2774}, {2779, Spin, 2778}, {2776, Text}, {2780, Text}, {2781, Group}, {2784, Group},
        {2771, Text}, {2772, Text}}},
      {2440, "page28_margins",
       {{1658, Check}, {1361, List}, {1660, Text}, {1674, Radio}, {1690, Radio}, {1666, Edit}, {1681, Edit},
        {1676, Edit}, {1686, Edit}, {1667, Spin, 1666}, {1677, Spin, 1676}, {1682, Spin, 1681}, {1687, Spin, 1686},
        {1661, Text}, {1662, Text}, {1663, Text}, {1664, Text}, {1665, Text}, {1680, Text}, {1675, Text},
        {1685, Text}, {1668, Text}, {1678, Text}, {1683, Text}, {1688, Text}, {1090, Push}, {1652, Text},
        {1659, Text}}},
  };
  return tabs;
}

// The modal dialogs the tabs open, from their control tables.
const std::vector<Tab>& Dialogs() {
  static const std::vector<Tab> dialogs = {
      {529, "dialog16_layout",
       {{1476, Combo}, {1475, Text}, {1477, Check}, {1513, Radio}, {1514, Radio}, {1515, Radio}, {1496, Radio},
        {1497, Radio}, {1520, Group}, {1507, Radio}, {1517, Radio}, {1518, Radio}, {2980, Group}, {1521, Check},
        {1777, Text}, {1501, Edit}, {1502, Spin, 1501}, {1500, Text}, {1503, Text}, {1505, Check}, {1533, Text},
        {1506, Check}, {1511, Text}, {1509, Edit}, {1510, Spin, 1509}, {1534, Text}, {1531, Text}, {1508, Text},
        {1751, Group}, {1752, Radio}, {1753, Radio}, {2982, Combo}, {2981, Text}, {2984, Combo}, {2983, Text},
        {2986, Combo}, {2985, Text}, {3838, Text}, {1519, Text}, {1498, Text}, {1504, Text}, {1092, Push},
        {1091, Push}, {1341, Push}, {1090, Push}}},
      {509, "dialog10_source_options",
       {{1211, Check}, {1213, Combo}, {1214, Text}, {1210, Combo}, {1209, Text}, {1212, Text}, {2711, Combo},
        {2710, Text}, {1619, Text}, {3838, Text}, {1092, Push}, {1091, Push}}},
      {3460, "dialog40_tray4",
       {{3464, Combo}, {3463, Text}, {3462, Combo}, {3461, Text}, {3465, Text}, {3499, Text}, {1092, Push}}},
      {3490, "dialog41_manual_feed", {{3492, Combo}, {3491, Text}, {1092, Push}}},
      {533, "dialog22_secure_print",
       {{1549, Edit}, {1545, Text}, {1550, Edit}, {1546, Text}, {1553, Combo}, {1547, Text}, {1552, Edit},
        {1548, Text}, {1092, Push}, {1091, Push}}},
      {3340, "dialog42_sample_print",
       {{1549, Edit}, {1545, Text}, {1553, Combo}, {1547, Text}, {1552, Edit}, {1548, Text}, {1092, Push}}},
      {3400, "dialog44_box_print",
       {{1557, Edit}, {1551, Text}, {1558, Edit}, {1556, Text}, {1553, Combo}, {1547, Text}, {1552, Edit},
        {1548, Text}, {1092, Push}}},
      {3377, "dialog43_delay_print",
       {{3371, Edit}, {3370, Text}, {3374, Edit}, {3373, Text}, {3372, Spin, 3371}, {3375, Spin, 3374},
        {1553, Combo}, {1552, Edit}, {1092, Push}}},
      {929, "dialog35_save_settings", {{1698, Combo}, {1700, Edit}, {1092, Push}, {1091, Push}, {1341, Push}}},
      {930, "dialog36_saved_settings",
       {{1707, List}, {1710, Push}, {1709, Push}, {1708, Push}, {1705, Edit}, {1702, Edit}, {1715, Push},
        {1716, Push}, {1092, Push}, {1091, Push}, {1704, Text}, {1703, Text}}},
      {510, "dialog8_driver_information",
       {{1761, Text}, {1353, Push}, {1217, Text}, {1215, Text}, {1213, Text}, {3281, Text}}},
      {3550, "dialog_print_time_prompt",
       {{3552, Radio}, {3553, Radio}, {1343, Edit}, {1347, Edit}, {3523, Edit}, {3531, Edit}, {3532, Edit},
        {1299, Text}, {1300, Text}, {3522, Text}, {3529, Text}, {3530, Text}, {1092, Push}, {1091, Push},
        {1341, Push}}},
  };
  return dialogs;
}

std::u16string ClassOf(HWND w) {
  WCHAR b[64]{};
  GetClassNameW(w, b, 64);
  return std::u16string(b);
}

bool IsKind(HWND w, Want want) {
  const std::u16string cls = ClassOf(w);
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
  WCHAR b[256]{};
  GetWindowTextW(w, b, 256);
  std::u16string out;
  for (const char16_t* p = b; *p; ++p) {
    if (*p == u'&' && p[1] != u'&') continue;
    out += *p;
  }
  return out;
}

RECT InPage(HWND page, HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// What is wrong with one page, as lines for the failure message.
std::vector<std::string> Faults(HWND page, const Tab& tab) {
  std::vector<std::string> faults;
  auto say = [&](int id, const std::string& what) { faults.push_back(std::to_string(id) + ": " + what); };
  for (const Ctl& c : tab.controls) {
    HWND w = GetDlgItem(page, c.id);
    if (w == nullptr) {
      say(c.id, "missing");
      continue;
    }
    if (!IsKind(w, c.want)) say(c.id, "wrong kind of window");
    if (c.want == Spin && reinterpret_cast<HWND>(SendMessageW(w, UDM_GETBUDDY, 0, 0)) != GetDlgItem(page, c.buddy))
      say(c.id, "not on its edit " + std::to_string(c.buddy));
  }
  // Texts fit their controls (one-line texts; check and radio boxes leave room for the box).
  HDC dc = GetDC(page);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(page, WM_GETFONT, 0, 0)));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  std::vector<HWND> shown;
  for (HWND w = GetWindow(page, GW_CHILD); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
    if (!IsWindowVisible(w)) continue;
    shown.push_back(w);
    const std::u16string cls = ClassOf(w);
    if (cls != u"Static" && cls != u"Button") continue;
    const std::u16string text = Shown(w);
    RECT r{};
    GetClientRect(w, &r);
    if (text.empty() || r.bottom >= 2 * tm.tmHeight) continue;
    SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text.c_str()), static_cast<int>(text.size()), &size);
    const LONG_PTR type = GetWindowLongPtrW(w, GWL_STYLE) & 0xF;
    LONG room = r.right;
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
      if (IsKind(shown[i], Group) || IsKind(shown[j], Group)) continue;
      RECT a = InPage(page, shown[i]), b = InPage(page, shown[j]), both{};
      if (IntersectRect(&both, &a, &b))
        say(GetDlgCtrlID(shown[i]), "covers " + std::to_string(GetDlgCtrlID(shown[j])));
    }
  // Everything lies inside the page.
  RECT whole{};
  GetClientRect(page, &whole);
  for (HWND w : shown) {
    RECT r = InPage(page, w), in{};
    IntersectRect(&in, &r, &whole);
    if (!EqualRect(&in, &r)) say(GetDlgCtrlID(w), "outside the page");
  }
  return faults;
}

INT_PTR CALLBACK Quiet(HWND, UINT m, WPARAM, LPARAM) { return m == WM_INITDIALOG ? TRUE : FALSE; }

struct Run {
  const std::vector<const Tab*>* tabs;
  const pages_test::PictureFolder* pictures;
  std::vector<std::string> faults;
  bool saved = true;
  static BOOL Drive(void* context, HWND sheet, DWORD step) {
    auto* run = static_cast<Run*>(context);
    if (step > 0) return FALSE;
    for (size_t i = 0; i < run->tabs->size(); ++i) {
      tavo_sim_SwitchTab(sheet, static_cast<int>(i));
      HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
      const Tab& tab = *(*run->tabs)[i];
      for (const std::string& f : Faults(page, tab)) run->faults.push_back(std::string(tab.name) + " " + f);
      run->saved = run->pictures->Save(sheet, tab.name) && run->saved;
    }
    tavo_sim_PressSheetButton(sheet, PSBTN_CANCEL);
    return TRUE;
  }
};

void ShowSheet(const std::vector<const Tab*>& tabs) {
  HMODULE module = LoadLibraryW(u"tavoir.dll");
  ASSERT_NE(module, nullptr);
  std::vector<PROPSHEETPAGEW> pages(tabs.size());
  for (size_t i = 0; i < tabs.size(); ++i) {
    pages[i].dwSize = sizeof pages[i];
    pages[i].hInstance = module;
    pages[i].pszTemplate = MAKEINTRESOURCEW(tabs[i]->templ);
    pages[i].pfnDlgProc = Quiet;
  }
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  h.dwFlags = PSH_PROPSHEETPAGE;
  h.pszCaption = u"Printing Preferences";
  h.nPages = static_cast<UINT>(pages.size());
  h.ppsp = pages.data();
  pages_test::PictureFolder pictures;
  Run run{&tabs, &pictures, {}};
  tavo_sim_SetModalDriver(Run::Drive, &run);
  PropertySheetW(&h);
  tavo_sim_SetModalDriver(nullptr, nullptr);
  EXPECT_TRUE(run.saved);
  std::string all;
  for (const std::string& f : run.faults) all += f + "\n";
  EXPECT_TRUE(run.faults.empty()) << all;
  FreeLibrary(module);
}

TEST(DocTabTemplates, TheFourTabsHoldTheirControlsLaidOutWithoutOverlap) {
  std::vector<const Tab*> tabs;
  for (const Tab& t : Tabs())
    if (t.templ == 520 || t.templ == 521 || t.templ == 505 || t.templ == 504) tabs.push_back(&t);
  ShowSheet(tabs);
}

TEST(DocTabTemplates, ThePagesOfThePaperSheet) {
  std::vector<const Tab*> tabs;
  for (const Tab& t : Tabs())
    if (t.templ == 2590 || t.templ == 2770 || t.templ == 2440) tabs.push_back(&t);
  ShowSheet(tabs);
}

struct ModalRun {
  const Tab* tab;
  const pages_test::PictureFolder* pictures;
  std::vector<std::string> faults;
  bool saved = false;
  static BOOL Drive(void* context, HWND dialog, DWORD step) {
    auto* run = static_cast<ModalRun*>(context);
    if (step > 0) return FALSE;
    run->faults = Faults(dialog, *run->tab);
    run->saved = run->pictures->Save(dialog, run->tab->name);
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
};

TEST(DocTabTemplates, TheDialogsHoldTheirControlsLaidOutWithoutOverlap) {
  HMODULE module = LoadLibraryW(u"tavoir.dll");
  ASSERT_NE(module, nullptr);
  pages_test::PictureFolder pictures;
  for (const Tab& t : Dialogs()) {
    ModalRun run{&t, &pictures, {}};
    tavo_sim_SetModalDriver(ModalRun::Drive, &run);
    EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(t.templ), nullptr, Quiet, 0), IDCANCEL) << t.name;
    tavo_sim_SetModalDriver(nullptr, nullptr);
    EXPECT_TRUE(run.saved) << t.name;
    std::string all;
    for (const std::string& f : run.faults) all += f + "\n";
    EXPECT_TRUE(run.faults.empty()) << t.name << "\n" << all;
  }
  FreeLibrary(module);
}

TEST(DocTabTemplates, TheColourBalanceFormOfTabThreeToo) {
  std::vector<const Tab*> tabs;
  for (const Tab& t : Tabs())
    if (t.templ == 537 || t.templ == 520) tabs.push_back(&t);
  ShowSheet(tabs);
}

}  // namespace
