// A wizard as the device-configuration library builds it: ANSI pages from
// heap copies of their templates, Next and Back led by the pages' answers,
// buttons set by a posted PSM_SETWIZBUTTONS, a Finish refused once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "control_standins.h"
#include "outside/resfile/RF_TestResources.h"
#include "platform/prsht.h"
#include "platform/tavo_sim_window.h"
#include "platform/windows.h"

namespace {

// Shared by the page procedure and the driver. The log fixes the order of events, and refuseFinish
// counts how many presses of Finish are still to be turned down.
struct Wizard {
  std::vector<std::string> log;
  int refuseFinish = 1;
  LRESULT first = 0, last = 0;  // the pages' templates: Next on the first page skips the second
};

// Must point to a live Wizard for as long as the sheet runs, since both callbacks use it without a
// check.
Wizard* g_w = nullptr;

INT_PTR CALLBACK WizardPage(HWND page, UINT m, WPARAM, LPARAM lp) {
  if (m == WM_INITDIALOG) {
    const auto* psp = reinterpret_cast<const PROPSHEETPAGEA*>(lp);
    // Only WM_INITDIALOG brings the page's record, so its index is kept in the window for the
    // notifications that follow.
    SetWindowLongPtrW(page, DWLP_USER, psp->lParam);
    g_w->log.push_back("init " + std::to_string(psp->lParam));
    return TRUE;
  }
  if (m != WM_NOTIFY) return FALSE;
  const int index = static_cast<int>(GetWindowLongPtrW(page, DWLP_USER));
  const auto* n = reinterpret_cast<const PSHNOTIFY*>(lp);
  LRESULT answer = 0;
  std::string what;
  switch (n->hdr.code) {
    case PSN_SETACTIVE:
      what = "setactive";
      PostMessageW(GetParent(page), PSM_SETWIZBUTTONS, 0, index == 0 ? PSWIZB_NEXT : PSWIZB_BACK | PSWIZB_FINISH);
      break;
    case PSN_KILLACTIVE: what = "killactive"; break;
    case PSN_WIZNEXT:
      what = "wiznext";
      // Zero lets the sheet go to the next page in order; a template address sends it to that page
      // instead.
      answer = index == 0 ? g_w->last : 0;
      break;
    case PSN_WIZBACK:
      what = "wizback";
      answer = g_w->first;
      break;
    case PSN_WIZFINISH:
      what = "wizfinish";
      // Counts down from 1: the first press answers TRUE and keeps the sheet open, the second
      // answers FALSE and lets it close.
      answer = g_w->refuseFinish-- > 0 ? TRUE : FALSE;
      break;
    case PSN_RESET: what = "reset"; break;
    default: return FALSE;
  }
  g_w->log.push_back(what + " " + std::to_string(index));
  // A dialog procedure returns only whether it handled the message; the answer itself travels in
  // DWLP_MSGRESULT.
  SetWindowLongPtrW(page, DWLP_MSGRESULT, answer);
  return TRUE;
}

// Stands in for the user, one button a step, and returns FALSE when the list is used up. The press
// is logged first, so the notifications it causes come after it in the log.
BOOL CALLBACK DriveWizard(void*, HWND sheet, DWORD step) {
  const int buttons[] = {PSBTN_NEXT, PSBTN_BACK, PSBTN_NEXT, PSBTN_FINISH, PSBTN_FINISH};
  if (step >= std::size(buttons)) return FALSE;
  g_w->log.push_back("-- " + std::to_string(buttons[step]));
  tavo_sim_PressSheetButton(sheet, buttons[step]);
  return TRUE;
}

TEST(PropertySheet, WizardFollowsThePagesAnswers) {
  standin::Register();
  HMODULE res = LoadLibraryW(u"tavoir.dll");
  ASSERT_NE(res, nullptr);
  Wizard w;
  g_w = &w;
  std::vector<HGLOBAL> copies;
  std::vector<HPROPSHEETPAGE> pages;
  const int templates[3] = {RF_DLG_PAGE1, RF_DLG_PAGE2, RF_DLG_PAGE3};
  for (int i = 0; i < 3; ++i) {
    HRSRC r = FindResourceA(res, MAKEINTRESOURCEA(templates[i]), reinterpret_cast<LPCSTR>(RT_DIALOG));
    ASSERT_NE(r, nullptr);
    const DWORD size = SizeofResource(res, r);
    // The sheet is given the address of this copy, so the copies are freed only after
    // PropertySheetA has returned.
    HGLOBAL copy = GlobalAlloc(GMEM_FIXED, size);
    std::memcpy(copy, LockResource(LoadResource(res, r)), size);
    copies.push_back(copy);
    PROPSHEETPAGEA p{};
    p.dwSize = PROPSHEETPAGEA_V1_SIZE;
    p.dwFlags = PSP_DLGINDIRECT;
    p.hInstance = res;
    p.pResource = static_cast<LPCDLGTEMPLATEA>(copy);
    p.pfnDlgProc = WizardPage;
    p.lParam = i;
    pages.push_back(CreatePropertySheetPageA(&p));
    ASSERT_NE(pages.back(), nullptr);
  }
  // Indirect pages are named by their template's address.
  w.first = reinterpret_cast<LRESULT>(copies[0]);
  w.last = reinterpret_cast<LRESULT>(copies[2]);
  PROPSHEETHEADERA h{};
  h.dwSize = PROPSHEETHEADERA_V1_SIZE;
  h.dwFlags = PSH_WIZARD;
  h.pszCaption = "Search Printer";
  h.nPages = 3;
  h.phpage = pages.data();
  // Has to be set beforehand, because PropertySheetA does not return until the sheet is closed.
  tavo_sim_SetModalDriver(DriveWizard, nullptr);
  EXPECT_EQ(PropertySheetA(&h), 1);
  tavo_sim_SetModalDriver(nullptr, nullptr);
  // Index 1 never appears, as the second page is skipped both ways. The other pages are
  // initialised once, on their first visit, and later visits bring only setactive.
  const std::vector<std::string> want = {
      "init 0", "setactive 0",
      "-- 1", "wiznext 0", "killactive 0", "init 2", "setactive 2",
      "-- 0", "wizback 2", "killactive 2", "setactive 0",
      "-- 1", "wiznext 0", "killactive 0", "setactive 2",
      "-- 2", "wizfinish 2",
      "-- 2", "wizfinish 2"};
  EXPECT_EQ(w.log, want);
  for (HGLOBAL c : copies) GlobalFree(c);
  EXPECT_EQ(PropertySheetA(nullptr), -1);
  g_w = nullptr;
  FreeLibrary(res);
}

}  // namespace
