// Pictures of windows: a sheet of tabs, a typed field and check boxes,
// driven by a person's input, drawn by the windows themselves onto their
// top-level window's surface and written as PNG; the file is read back
// with libpng and the controls' rectangles are looked at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/commctrl.h"
#include "platform/tavo_sim_font.h"
#include "platform/tavo_sim_picture.h"
#include "platform/prsht.h"
#include "platform/tavo_sim_window.h"
#include "platform/windows.h"
#include "platform/winpaint.h"
#include "outside/resfile/RF_TestResources.h"
#include "png_read.h"

namespace {

// Leaves all messages to the default handling, so that what a picture shows comes from the
// controls placed in the window.
LRESULT CALLBACK Frame(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// Holds a PNG after it was read back and counts pixels in it. Right and bottom edges are
// exclusive, and a rectangle is cut to the image, so one that lies wholly outside counts 0. A zero
// count alone therefore does not prove that the right place was looked at.
struct Picture {
  tavo::test::PngImage image;
  // Pixels of a colour in a window's rectangle, in picture coordinates.
  int Count(const RECT& r, unsigned long colour) const {
    int n = 0;
    for (LONG y = std::max<LONG>(0, r.top); y < r.bottom && y < static_cast<LONG>(image.height); ++y)
      for (LONG x = std::max<LONG>(0, r.left); x < r.right && x < static_cast<LONG>(image.width); ++x)
        n += image.At(static_cast<unsigned>(x), static_cast<unsigned>(y)) == colour;
    return n;
  }
  // Counts ink without naming an exact colour: red, green and blue must each be below 64. The
  // paler pixels at smoothed letter edges are left out, which is why the tests compare against low
  // thresholds.
  int Dark(const RECT& r) const {
    int n = 0;
    for (LONG y = std::max<LONG>(0, r.top); y < r.bottom && y < static_cast<LONG>(image.height); ++y)
      for (LONG x = std::max<LONG>(0, r.left); x < r.right && x < static_cast<LONG>(image.width); ++x) {
        unsigned long c = image.At(static_cast<unsigned>(x), static_cast<unsigned>(y));
        n += (c & 0xFF) < 64 && ((c >> 8) & 0xFF) < 64 && ((c >> 16) & 0xFF) < 64;
      }
    return n;
  }
};

class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Frame;
    wc.lpszClassName = u"PicturesTestFrame";
    // The result is not checked, because SetUp runs before each test and the class may already be
    // registered by an earlier one.
    RegisterClassW(&wc);
    const char* tmp = std::getenv("TAVO_TEST_TMP");
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = std::string(tmp != nullptr ? tmp : "/tmp") + "/pictures_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "'").c_str()), 0);
  }
  void TearDown() override {
    // Setting TAVO_KEEP_PICTURES to any value keeps the folder, so the images can be looked at
    // after a run.
    if (std::getenv("TAVO_KEEP_PICTURES") == nullptr) std::system(("rm -rf '" + dir_ + "'").c_str());
    // Each test has to give back its brushes, bitmaps and device contexts and destroy its windows,
    // or the count is not zero here.
    EXPECT_EQ(tavo_sim_GdiObjectCount(), 0u);
  }

 public:
  // The window's rectangle on its top-level window's picture.
  static RECT On(HWND top, HWND w) {
    // Both rectangles are in screen coordinates, so subtracting the top-level window's corner
    // gives picture coordinates. With that corner at (100, 80), a control at (124, 164) is found
    // at (24, 84).
    RECT t{}, r{};
    GetWindowRect(top, &t);
    GetWindowRect(w, &r);
    return RECT{r.left - t.left, r.top - t.top, r.right - t.left, r.bottom - t.top};
  }

 protected:
  // The point is in the window's client coordinates. The messages are sent, not posted, so their
  // effect is complete on return. The release carries no button flag, because the button is up by
  // then.
  static void Click(HWND w, int x, int y) {
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }
  std::string dir_;
};

TEST_F(Pictures, ASheetShowsTheChosenTabTheTypedTextAndTheCheckedBox) {
  HWND frame = CreateWindowExW(0, u"PicturesTestFrame", u"Properties", 0, 100, 80, 360, 260, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(frame, nullptr);
  auto child = [&](const char16_t* cls, DWORD style, int id, int x, int y, int w, int h, const char16_t* text) {
    // For a child window the menu parameter carries the control id.
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, frame,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  };
  HWND tabs = child(u"SysTabControl32", 0, 1, 8, 8, 344, 210, u"");
  for (const char16_t* name : {u"Basic", u"Paper", u"Finishing"}) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(name));
    // Index 3 lies past the end at each insertion, when the control holds 0, 1 and then 2 tabs, so
    // the tabs are appended in the order listed.
    SendMessageW(tabs, TCM_INSERTITEMW, 3, reinterpret_cast<LPARAM>(&item));
  }
  HWND label = child(u"Static", SS_LEFT, 2, 24, 50, 80, 16, u"&Copies:");
  HWND edit = child(u"Edit", ES_AUTOHSCROLL, 3, 110, 46, 120, 22, u"");
  SetWindowLongPtrW(edit, GWL_EXSTYLE, WS_EX_CLIENTEDGE);
  HWND checked = child(u"Button", BS_AUTOCHECKBOX, 4, 24, 84, 150, 20, u"Print on both sides");
  HWND unchecked = child(u"Button", BS_AUTOCHECKBOX, 5, 24, 110, 150, 20, u"Staple");
  HWND ok = child(u"Button", BS_DEFPUSHBUTTON, IDOK, 190, 226, 76, 26, u"OK");
  HWND cancel = child(u"Button", BS_PUSHBUTTON, IDCANCEL, 274, 226, 76, 26, u"Cancel");
  // The pages sit above the tab control in the z-order, as a sheet's do.
  for (HWND w : {label, edit, checked, unchecked}) SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  (void)ok;
  (void)cancel;

  // The gestures: the third tab, a typed number, the first box.
  RECT third{};
  // The tab's rectangle comes from the control, since its width depends on the label and the font.
  // It is in the control's client coordinates, as Click expects.
  SendMessageW(tabs, TCM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&third));
  Click(tabs, (third.left + third.right) / 2, (third.top + third.bottom) / 2);
  // Stops here on failure, because the colour checks below presume that the third tab is selected.
  ASSERT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 2);
  Click(edit, 5, 5);
  for (char16_t c : std::u16string(u"12")) SendMessageW(edit, WM_CHAR, c, 1);
  Click(checked, 5, 5);
  // Focus moves to Cancel, whose pixels are not examined, so that a caret or focus mark cannot add
  // ink to the field or the boxes.
  SetFocus(cancel);

  std::string path = dir_ + "/sheet.png";
  ASSERT_TRUE(tavo_sim_SaveWindowPng(frame, path.c_str()));
  Picture p;
  ASSERT_TRUE(tavo::test::ReadPng(path, &p.image));
  EXPECT_EQ(p.image.width, 360u);
  EXPECT_EQ(p.image.height, 260u);

  // The chosen tab is the white one.
  RECT tabsOn = On(frame, tabs);
  // Moves a tab's rectangle from the control's client coordinates to the picture and trims two
  // pixels on each side to keep the borders out of the counts.
  auto tabOn = [&](int i) {
    RECT r{};
    SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
    return RECT{tabsOn.left + r.left + 2, tabsOn.top + r.top + 2, tabsOn.left + r.right - 2, tabsOn.top + r.bottom - 2};
  };
  const unsigned long white = GetSysColor(COLOR_WINDOW), light = GetSysColor(COLOR_3DLIGHT);
  RECT chosen = tabOn(2), first = tabOn(0);
  LONG area = (chosen.right - chosen.left) * (chosen.bottom - chosen.top);
  // More than half, not all, since the label's ink covers part of the tab.
  EXPECT_GT(p.Count(chosen, white), area / 2);
  EXPECT_EQ(p.Count(first, white), 0);
  // Finding the light colour shows that the rectangle really lies on the first tab, which the zero
  // count of white could not.
  EXPECT_GT(p.Count(first, light), 0);
  // The typed text: ink inside the field, about two digits wide.
  RECT field = On(frame, edit);
  // Three pixels are trimmed to stay clear of the sunken edge, whose dark lines would count as
  // ink.
  RECT inside{field.left + 3, field.top + 3, field.right - 3, field.bottom - 3};
  EXPECT_GT(p.Dark(inside), 20);
  // Two digits end before 40 pixels, so ink beyond that would mean extra or misplaced text.
  RECT pastText{field.left + 40, field.top + 3, field.right - 3, field.bottom - 3};
  EXPECT_EQ(p.Dark(pastText), 0);
  // The check mark is in the first box only.
  auto box = [&](HWND w) {
    RECT r = On(frame, w);
    LONG top = (r.top + r.bottom - 13) / 2;
    return RECT{r.left + 2, top + 2, r.left + 11, top + 11};
  };
  EXPECT_GT(p.Dark(box(checked)), 8);
  EXPECT_EQ(p.Dark(box(unchecked)), 0);
  // Labels are drawn: ink right of each box.
  RECT caption = On(frame, unchecked);
  // Skips the 13-pixel box and the gap after it, leaving only the caption.
  caption.left += 17;
  EXPECT_GT(p.Dark(caption), 20);
  DestroyWindow(frame);
}

TEST_F(Pictures, OwnerDrawnRowsAreDrawnAsTheirOwnerDrawsThem) {
  struct Owner {
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
      if (m == WM_MEASUREITEM) {
        // The list asks its parent for the row height, and the pixel positions checked below rest
        // on this 20.
        reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = 20;
        return TRUE;
      }
      if (m == WM_DRAWITEM) {
        auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
        // Each row a swatch of its item data's colour.
        HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(di->itemData));
        FillRect(di->hDC, &di->rcItem, b);
        // The list draws through this once for each row, so a brush kept here would add up in the
        // object count that TearDown checks.
        DeleteObject(b);
        return TRUE;
      }
      return DefWindowProcW(w, m, wp, lp);
    }
  };
  WNDCLASSW wc{};
  wc.lpfnWndProc = Owner::Proc;
  wc.lpszClassName = u"PicturesTestOwner";
  RegisterClassW(&wc);
  HWND frame = CreateWindowExW(0, u"PicturesTestOwner", u"", 0, 0, 0, 120, 100, nullptr, nullptr, nullptr, nullptr);
  // The list's parent is the window with Owner::Proc, since measure and draw requests go to the
  // parent. The style has no LBS_HASSTRINGS, so the value added is stored as item data and not
  // read as a string pointer.
  HWND list = CreateWindowExW(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED, 10, 10, 100, 80, frame,
                              reinterpret_cast<HMENU>(7), nullptr, nullptr);
  // The colour itself is the item, and it reaches WM_DRAWITEM as itemData.
  SendMessageW(list, LB_ADDSTRING, 0, static_cast<LPARAM>(RGB(255, 0, 0)));
  SendMessageW(list, LB_ADDSTRING, 0, static_cast<LPARAM>(RGB(0, 0, 255)));
  HBITMAP picture = tavo_sim_PictureOfWindow(frame);
  ASSERT_NE(picture, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, picture);
  EXPECT_EQ(GetPixel(dc, 50, 15), RGB(255, 0, 0));  // row 0 at y 10..30
  EXPECT_EQ(GetPixel(dc, 50, 35), RGB(0, 0, 255));  // row 1 at y 30..50
  // Two rows of 20 end at y 50 and the list reaches to 90, so y 60 is empty list background. The
  // point (5, 5) below lies outside the list, on the frame.
  EXPECT_EQ(GetPixel(dc, 50, 60), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(GetPixel(dc, 5, 5), GetSysColor(COLOR_BTNFACE));
  // The bitmap must be out of the context before it is deleted, because GDI does not delete a
  // bitmap that is still selected.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(picture);
  EXPECT_EQ(tavo_sim_PictureOfWindow(nullptr), nullptr);
  DestroyWindow(frame);
}

// Returning TRUE for WM_INITDIALOG lets the dialog set the initial focus; FALSE for the rest
// leaves those messages to the dialog's own handling.
INT_PTR CALLBACK Quiet(HWND, UINT m, WPARAM, LPARAM) { return m == WM_INITDIALOG ? TRUE : FALSE; }

TEST_F(Pictures, ADialogFromItsTemplateShowsWhatItsGesturesLeft) {
  HMODULE module = LoadLibraryW(u"tavoir.dll");
  ASSERT_NE(module, nullptr);
  HWND dialog = CreateDialogParamW(module, MAKEINTRESOURCEW(RF_DLG_TEST), nullptr, Quiet, 0);
  ASSERT_NE(dialog, nullptr);
  HWND list = GetDlgItem(dialog, RF_IDC_TEST_LIST);
  for (const char16_t* t : {u"Tray 1", u"Tray 2", u"Manual feed"})
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  tavo_sim_Check(GetDlgItem(dialog, RF_IDC_TEST_CHECK), BST_CHECKED);
  tavo_sim_Type(GetDlgItem(dialog, RF_IDC_TEST_EDIT), u"345", FALSE);
  // The index is zero-based, so this picks "Tray 2", the row checked as row1 below.
  tavo_sim_PickItem(list, 1);
  std::string path = dir_ + "/dialog.png";
  ASSERT_TRUE(tavo_sim_SaveWindowPng(dialog, path.c_str()));
  Picture p;
  ASSERT_TRUE(tavo::test::ReadPng(path, &p.image));
  RECT whole{};
  GetWindowRect(dialog, &whole);
  EXPECT_EQ(p.image.width, static_cast<unsigned>(whole.right - whole.left));
  // The picked row is highlighted, the others are not.
  LONG h = static_cast<LONG>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  RECT rows = On(dialog, list);
  const unsigned long highlight = GetSysColor(COLOR_HIGHLIGHT);
  // One pixel is left for the list's border. With rows.top 40 and h 16, row0 covers y 41 to 57 and
  // row1 covers 57 to 73, so the two areas meet without overlapping.
  RECT row1{rows.left + 2, rows.top + 1 + h, rows.right - 2, rows.top + 1 + 2 * h};
  RECT row0{rows.left + 2, rows.top + 1, rows.right - 2, rows.top + 1 + h};
  EXPECT_GT(p.Count(row1, highlight), (row1.right - row1.left) * h / 2);
  EXPECT_EQ(p.Count(row0, highlight), 0);
  RECT field = On(dialog, GetDlgItem(dialog, RF_IDC_TEST_EDIT));
  EXPECT_GT(p.Dark(RECT{field.left + 2, field.top + 2, field.right - 2, field.bottom - 2}), 20);
  DestroyWindow(dialog);
  FreeLibrary(module);
}

// Serves all three pages of the sheet; none needs handling of its own, as the gestures come from
// SheetRun::Drive.
INT_PTR CALLBACK Page(HWND, UINT m, WPARAM, LPARAM) { return m == WM_INITDIALOG ? TRUE : FALSE; }

// The sheet's run: the gestures, then its picture, then OK.
struct SheetRun {
  // The caller sets the path before the sheet runs. Drive fills in the results, and the test reads
  // them after the sheet has closed, when its windows can no longer be asked for their rectangles.
  std::string path;
  bool saved = false;
  RECT tab0{}, tab2{}, field{}, box{}, otherBox{};
  static BOOL Drive(void* context, HWND sheet, DWORD step) {
    auto* run = static_cast<SheetRun*>(context);
    // All the work happens at step 0; a later step returns FALSE at once, so the gestures are not
    // repeated.
    if (step > 0) return FALSE;
    HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
    RECT first{};
    SendMessageW(tabs, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    // A click on the first tab, as a person's hand gives it to the tab control.
    SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((first.left + first.right) / 2, (first.top + first.bottom) / 2));
    SendMessageW(tabs, WM_LBUTTONUP, 0, MAKELPARAM((first.left + first.right) / 2, (first.top + first.bottom) / 2));
    // Asked only after the click, because the click changes the page; a handle fetched earlier
    // would belong to the page the sheet opened on.
    HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    HWND edit = GetDlgItem(page, RF_IDC_PAGE_EDIT), check = GetDlgItem(page, RF_IDC_PAGE_CHECK);
    tavo_sim_Type(edit, u"Office", FALSE);
    tavo_sim_Check(check, BST_CHECKED);
    // The picture has to be taken before OK is pressed, since that closes the sheet.
    run->saved = tavo_sim_SaveWindowPng(sheet, run->path.c_str()) != FALSE;
    RECT t{};
    GetWindowRect(tabs, &t);
    RECT s{};
    GetWindowRect(sheet, &s);
    auto tabRect = [&](int i) {
      RECT r{};
      SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
      // The tab rectangles are relative to the tab control, so the offset between the control and
      // the sheet is added, then two pixels are trimmed from each side.
      LONG dx = t.left - s.left, dy = t.top - s.top;
      return RECT{r.left + dx + 2, r.top + dy + 2, r.right + dx - 2, r.bottom + dy - 2};
    };
    run->tab0 = tabRect(0);
    run->tab2 = tabRect(2);
    run->field = Pictures::On(sheet, edit);
    RECT c = Pictures::On(sheet, check);
    // The same geometry as in the first test: a centred 13-pixel box, of which only the inside is
    // kept.
    LONG top = (c.top + c.bottom - 13) / 2;
    run->box = RECT{c.left + 2, top + 2, c.left + 11, top + 11};
    // Comes last because it ends the modal run; the picture and the rectangles are already stored.
    tavo_sim_PressSheetButton(sheet, PSBTN_OK);
    return TRUE;
  }
};

TEST_F(Pictures, APropertySheetShowsTheChosenTabTheTypedTextAndTheCheckedBox) {
  HMODULE module = LoadLibraryW(u"tavoir.dll");
  ASSERT_NE(module, nullptr);
  PROPSHEETPAGEW pages[3]{};
  const int templates[3] = {RF_DLG_PAGE1, RF_DLG_PAGE2, RF_DLG_PAGE3};
  for (int i = 0; i < 3; ++i) {
    // The array starts zeroed, so fields that are not set here stay empty, and dwSize tells the
    // sheet which form of the structure it gets.
    pages[i].dwSize = sizeof pages[i];
    pages[i].hInstance = module;
    pages[i].pszTemplate = MAKEINTRESOURCEW(templates[i]);
    pages[i].pfnDlgProc = Page;
  }
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  // PSH_PROPSHEETPAGE says that ppsp points to page structures and not to ready-made page handles.
  h.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
  h.pszCaption = u"Printing Preferences";
  h.nPages = 3;
  h.nStartPage = 2;  // the sheet opens on its last tab
  h.ppsp = pages;
  SheetRun run;
  run.path = dir_ + "/sheet_pages.png";
  // PropertySheetW returns only when the sheet closes, so the driver must be in place beforehand.
  // It is removed afterwards because its context points to the local run.
  tavo_sim_SetModalDriver(SheetRun::Drive, &run);
  // A cancelled sheet returns 0 and a failed one -1, so a positive result means it was closed with
  // OK.
  EXPECT_GT(PropertySheetW(&h), 0);
  tavo_sim_SetModalDriver(nullptr, nullptr);
  // Stays false if the driver was not called at all, so this also guards the empty rectangles used
  // below.
  ASSERT_TRUE(run.saved);
  Picture p;
  ASSERT_TRUE(tavo::test::ReadPng(run.path, &p.image));
  const unsigned long white = GetSysColor(COLOR_WINDOW);
  LONG area = (run.tab0.right - run.tab0.left) * (run.tab0.bottom - run.tab0.top);
  EXPECT_GT(p.Count(run.tab0, white), area / 2) << "the chosen tab";
  // The sheet opened on index 2, so white left here would mean the old tab is still drawn as
  // chosen.
  EXPECT_EQ(p.Count(run.tab2, white), 0) << "the tab the sheet opened on";
  EXPECT_GT(p.Dark(RECT{run.field.left + 2, run.field.top + 2, run.field.right - 2, run.field.bottom - 2}), 40)
      << "the typed text";
  EXPECT_GT(p.Dark(run.box), 8) << "the check mark";
  FreeLibrary(module);
}

// Global because a window procedure has no argument for test data; the test resets the counter
// before it starts counting.
int g_paints = 0;
RECT g_painted{};

LRESULT CALLBACK Painter(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_PAINT) {
    ++g_paints;
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(w, &ps);
    // The area is copied out because ps is gone after the handler returns. It is the part that
    // needed painting, not the whole client area.
    g_painted = ps.rcPaint;
    RECT r{};
    GetClientRect(w, &r);
    HBRUSH b = CreateSolidBrush(RGB(0, 128, 0));
    // Fills the client rectangle whatever rcPaint says, so the test can tell the recorded area
    // from the drawn one.
    FillRect(dc, &r, b);
    DeleteObject(b);
    // Must follow each BeginPaint, as it gives back the device context obtained there.
    EndPaint(w, &ps);
    return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

TEST_F(Pictures, WindowsPaintWhenInvalidAndTheirContextsReadBackTheSurface) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Painter;
  wc.lpszClassName = u"PicturesTestPainter";
  RegisterClassW(&wc);
  HWND top = CreateWindowExW(0, u"PicturesTestFrame", u"", WS_VISIBLE, 0, 0, 100, 60, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExW(0, u"PicturesTestPainter", u"", WS_CHILD | WS_VISIBLE, 30, 20, 40, 20, top,
                               reinterpret_cast<HMENU>(1), nullptr, nullptr);
  // Drops any paint that creating the windows may have caused, so the counts below start from a
  // known point.
  g_paints = 0;
  EXPECT_TRUE(RedrawWindow(child, nullptr, nullptr, RDW_UPDATENOW));
  EXPECT_EQ(g_paints, 0);  // nothing to paint
  RECT part{5, 5, 10, 8};
  EXPECT_TRUE(InvalidateRect(child, &part, FALSE));
  RECT pending{};
  // Only looks at the pending area; it does not validate it, so the redraw that follows still has
  // something to paint.
  EXPECT_TRUE(GetUpdateRect(child, &pending, FALSE));
  EXPECT_EQ(pending.right, 10);
  EXPECT_TRUE(RedrawWindow(child, nullptr, nullptr, RDW_UPDATENOW));
  EXPECT_EQ(g_paints, 1);
  // The paint received just the invalidated part, with left 5 and bottom 8 as set in it.
  EXPECT_EQ(g_painted.left, 5);
  EXPECT_EQ(g_painted.bottom, 8);
  EXPECT_FALSE(GetUpdateRect(child, nullptr, FALSE));  // BeginPaint validated it
  // What the child drew is on the top-level window's surface at its place:
  // a snapshot through the parent's context finds it.
  HDC dc = GetDC(top);
  // The child sits at (30, 20), so this point is (5, 5) in the child, within the invalidated part.
  // The next point is five pixels to the left of the child and must not be green.
  EXPECT_EQ(GetPixel(dc, 35, 25), RGB(0, 128, 0));
  EXPECT_NE(GetPixel(dc, 25, 25), RGB(0, 128, 0));
  HDC childDc = GetDC(child);
  EXPECT_EQ(GetPixel(childDc, 0, 0), RGB(0, 128, 0));  // client coordinates of the child
  // The child is 40 wide. The top-level surface does reach this point, at x 30 + 45 = 75 of 100,
  // so the refusal comes from the child's bounds and not from the surface's.
  EXPECT_EQ(GetPixel(childDc, 45, 0), CLR_INVALID);     // outside the child
  ReleaseDC(child, childDc);
  ReleaseDC(top, dc);
  // An invented window handle has to be refused by both calls without being dereferenced.
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x7777)), nullptr);
  EXPECT_FALSE(InvalidateRect(reinterpret_cast<HWND>(0x7777), nullptr, TRUE));
  DestroyWindow(top);
}

}  // namespace
