// A three-page sheet through CommonPropertySheetUIW, driven by gestures:
// the handler's reasons, the pages' notifications in the system's order,
// the results pages hand back, and a page that refuses to be left.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control_standins.h"
#include "outside/resfile/RF_TestResources.h"
#include "platform/compstui.h"
#include "platform/tavo_sim_window.h"
#include "platform/windows.h"

namespace {

struct Session;

// Travels as the page's lParam, so that the page callback and the dialog procedure know their page
// number and session.
struct PageCtx {
  Session* session;
  int index;
};

// What one test shares with the callbacks: the log they append to and the script that drives the
// sheet. Pages hold pointers into ctx, so the session must stay in place until the sheet has
// released them.
struct Session {
  std::vector<std::string> log;
  HMODULE res = nullptr;
  PageCtx ctx[3];
  // The handles the host returned for the added pages; SET_RESULT is matched against them to tell
  // which page sent it.
  HANDLE added[3] = {};
  PROPSHEETUI_INFO* info = nullptr;
  bool refuseLeave[3] = {};
  int steps = 0;
  std::vector<std::function<void(HWND)>> script;
};

// The tests pass 0 as the handler's lParam, so Handler reaches the running session through this
// pointer. SetUp must set it before a sheet is run.
Session* g_s = nullptr;

std::string P(int i, const char* what) { return "p" + std::to_string(i) + " " + what; }

// The names array is indexed by the message itself: PSPCB_ADDREF is 0, PSPCB_RELEASE 1 and
// PSPCB_CREATE 2. The return of 1 matters for CREATE, where 0 would stop the page from being made.
UINT CALLBACK PageCallback(HWND, UINT msg, PROPSHEETPAGEW* psp) {
  auto* c = reinterpret_cast<PageCtx*>(psp->lParam);
  const char* names[] = {"ADDREF", "RELEASE", "CREATE"};
  c->session->log.push_back("cb" + std::to_string(c->index) + " " + names[msg]);
  return 1;
}

INT_PTR CALLBACK PageProc(HWND page, UINT m, WPARAM wp, LPARAM lp) {
  // Null until WM_INITDIALOG has stored the context, so only messages that come after it may use
  // c.
  auto* c = reinterpret_cast<PageCtx*>(GetWindowLongPtrW(page, DWLP_USER));
  switch (m) {
    case WM_INITDIALOG:
      // For a property page, lParam here points to its PROPSHEETPAGEW, whose own lParam carries
      // the context.
      c = reinterpret_cast<PageCtx*>(reinterpret_cast<PROPSHEETPAGEW*>(lp)->lParam);
      SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(c));
      c->session->log.push_back(P(c->index, "INITDIALOG"));
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wp) == 0 && LOWORD(wp) == RF_IDC_PAGE_CHECK) {
        c->session->log.push_back(P(c->index, "CHANGED"));
        // Marks the page as changed, which enables the Apply button a later step presses.
        SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
      }
      return TRUE;
    case WM_NOTIFY: {
      const auto* n = reinterpret_cast<const PSHNOTIFY*>(lp);
      Session& s = *c->session;
      // Zero lets the sheet go on for each code handled here: activate, leave, apply or cancel.
      // Only a refused KILLACTIVE changes it.
      LRESULT answer = 0;
      switch (n->hdr.code) {
        case PSN_SETACTIVE: s.log.push_back(P(c->index, "SETACTIVE")); break;
        case PSN_KILLACTIVE:
          s.log.push_back(P(c->index, "KILLACTIVE"));
          answer = s.refuseLeave[c->index] ? TRUE : FALSE;
          break;
        case PSN_APPLY:
          s.log.push_back(P(c->index, n->lParam ? "APPLY ok" : "APPLY apply"));
          if (c->index == 0) {
            // The first page hands the result to the host, as the sheet's pages do.
            const LONG_PTR r = s.info->pfnComPropSheet(s.info->hComPropSheet, CPSFUNC_SET_RESULT,
                                                       reinterpret_cast<LPARAM>(s.added[0]), CPSUI_OK);
            // The call runs the handler before it returns, so SET_RESULT is logged ahead of this
            // line. The 1 is the handler's own return value, passed through the host.
            s.log.push_back("set result answered " + std::to_string(r));
          }
          break;
        case PSN_RESET: s.log.push_back(P(c->index, n->lParam ? "RESET close" : "RESET cancel")); break;
        case PSN_QUERYCANCEL: s.log.push_back(P(c->index, "QUERYCANCEL")); break;
        default: return FALSE;
      }
      // The procedure's return value only says that the message was handled; the sheet reads the
      // real answer from DWLP_MSGRESULT.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, answer);
      return TRUE;
    }
  }
  return FALSE;
}

LONG CALLBACK Handler(PROPSHEETUI_INFO* info, LPARAM lp) {
  Session& s = *g_s;
  s.info = info;
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      s.log.push_back("INIT");
      const int templates[3] = {RF_DLG_PAGE1, RF_DLG_PAGE2, RF_DLG_PAGE3};
      for (int i = 0; i < 3; ++i) {
        // Filled before the page is created, because the ADDREF callback already runs inside
        // CreatePropertySheetPageW and uses it.
        s.ctx[i] = PageCtx{&s, i};
        PROPSHEETPAGEW p{};
        p.dwSize = 96;
        p.dwFlags = PSP_USECALLBACK;
        p.hInstance = s.res;
        p.pszTemplate = MAKEINTRESOURCEW(templates[i]);
        p.pfnDlgProc = PageProc;
        p.lParam = reinterpret_cast<LPARAM>(&s.ctx[i]);
        p.pfnCallback = PageCallback;
        HPROPSHEETPAGE page = CreatePropertySheetPageW(&p);
        s.added[i] = reinterpret_cast<HANDLE>(
            info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE, reinterpret_cast<LPARAM>(page), 0));
        // A negative answer to INIT makes the host destroy the pages added before this one.
        if (!s.added[i]) return -1;
      }
      // A marker, checked again in SET_RESULT, to show that the handler's data is kept between
      // calls.
      info->UserData = 0x5e55;
      // The result if no page ever applies: closing the sheet then reports a cancel.
      info->Result = CPSUI_CANCEL;
      return 1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* h = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lp);
      s.log.push_back("GET_INFO_HEADER");
      // With this flag the sheet adds its own word to the title, so "Printer" shows as "Printer
      // Properties".
      h->Flags = PSUIHDRF_PROPTITLE;
      h->pTitle = const_cast<LPWSTR>(u"Printer");
      h->hInst = s.res;
      return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT: {
      auto* r = reinterpret_cast<SETRESULT_INFO*>(lp);
      const int page = r->hSetResult == s.added[0] ? 0 : r->hSetResult == s.added[1] ? 1 : -1;
      s.log.push_back("SET_RESULT page " + std::to_string(page) + " result " + std::to_string(r->Result));
      EXPECT_EQ(info->UserData, 0x5e55u);
      // The host reads its outcome from here, so without this store an applied sheet would still
      // report CPSUI_CANCEL.
      info->Result = static_cast<ULONG_PTR>(r->Result);
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY:
      s.log.push_back("DESTROY " + std::to_string(lp));
      return 1;
  }
  return -1;
}

// Runs script entry number step on the open sheet. It answers FALSE once the script is used up, so
// a script has to close the sheet by its last entry.
BOOL CALLBACK Drive(void* ctx, HWND sheet, DWORD step) {
  auto* s = static_cast<Session*>(ctx);
  if (step >= s->script.size()) return FALSE;
  s->script[step](sheet);
  return TRUE;
}

class CommonSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::Register();
    s.res = LoadLibraryW(u"tavoir.dll");
    host = LoadLibraryW(u"compstui.dll");
    ASSERT_NE(s.res, nullptr);
    ASSERT_NE(host, nullptr);
    run = tavo_proc<PFN_CommonPropertySheetUIW>(host, "CommonPropertySheetUIW");
    ASSERT_NE(run, nullptr);
    g_s = &s;
    tavo_sim_SetModalDriver(Drive, &s);
  }
  void TearDown() override {
    // The driver and g_s point at the fixture's own session, so both are cleared before it goes
    // away.
    tavo_sim_SetModalDriver(nullptr, nullptr);
    g_s = nullptr;
    FreeLibrary(host);
    FreeLibrary(s.res);
  }
  Session s;
  HMODULE host = nullptr;
  PFN_CommonPropertySheetUIW run = nullptr;
};

TEST_F(CommonSheet, ApplyThenCancelInTheSystemsOrder) {
  std::u16string caption;
  s.script = {
      [&](HWND sheet) {
        WCHAR t[64];
        GetWindowTextW(sheet, t, 64);
        caption = t;
        s.log.push_back("-- tab");
        tavo_sim_SwitchTab(sheet, 1);
      },
      [&](HWND sheet) {
        s.log.push_back("-- check");
        // The tab step before made page 1 current, so the click and its CHANGED entry belong to
        // p1, not p0.
        HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        tavo_sim_Click(GetDlgItem(page, RF_IDC_PAGE_CHECK));
      },
      [&](HWND sheet) {
        s.log.push_back("-- apply");
        EXPECT_TRUE(tavo_sim_PressSheetButton(sheet, PSBTN_APPLYNOW));
      },
      [&](HWND sheet) {
        s.log.push_back("-- cancel");
        tavo_sim_PressSheetButton(sheet, PSBTN_CANCEL);
      },
  };
  // Neither CPSUI_OK nor CPSUI_CANCEL, so the check below proves that the call wrote the result.
  DWORD result = 77;
  EXPECT_EQ(run(nullptr, Handler, 0, &result), CPSUI_OK);
  EXPECT_EQ(result, static_cast<DWORD>(CPSUI_OK)) << "the applied result stays after Cancel";
  EXPECT_EQ(caption, u"Printer Properties");
  // Page 2 is never shown, so it gets ADDREF and RELEASE but no CREATE and no notifications. Apply
  // asks the active page to let go, applies the created pages in order, then activates p1 again
  // because the sheet stays open.
  const std::vector<std::string> want = {
      "INIT", "cb0 ADDREF", "cb1 ADDREF", "cb2 ADDREF", "GET_INFO_HEADER",
      "cb0 CREATE", "p0 INITDIALOG", "p0 SETACTIVE",
      "-- tab", "p0 KILLACTIVE", "cb1 CREATE", "p1 INITDIALOG", "p1 SETACTIVE",
      "-- check", "p1 CHANGED",
      "-- apply", "p1 KILLACTIVE", "p0 APPLY apply", "SET_RESULT page 0 result 1", "set result answered 1",
      "p1 APPLY apply", "p1 SETACTIVE",
      "-- cancel", "p1 QUERYCANCEL", "p0 RESET cancel", "p1 RESET cancel",
      "cb0 RELEASE", "cb1 RELEASE", "cb2 RELEASE", "DESTROY 1"};
  EXPECT_EQ(s.log, want);
}

TEST_F(CommonSheet, OkOnAPageThatRefusesToBeLeftKeepsTheSheetOpen) {
  s.refuseLeave[0] = true;
  HWND seen = nullptr;
  s.script = {
      [&](HWND sheet) {
        // Kept so that the test can check after the run that the window is gone.
        seen = sheet;
        s.log.push_back("-- ok");
        // Page 0 refuses KILLACTIVE, so no APPLY follows and the sheet remains for the next step.
        tavo_sim_PressSheetButton(sheet, PSBTN_OK);
      },
      [&](HWND sheet) {
        EXPECT_TRUE(IsWindow(sheet));
        EXPECT_EQ(tavo_sim_GetModalWindow(), sheet) << "still the running sheet";
        // Index 0 is still the current page after the refused OK.
        EXPECT_EQ(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0), SendMessageW(sheet, PSM_INDEXTOHWND, 0, 0));
        EXPECT_FALSE(tavo_sim_SwitchTab(sheet, 2)) << "the page refuses a tab switch too";
        s.refuseLeave[0] = false;
        s.log.push_back("-- ok again");
        tavo_sim_PressSheetButton(sheet, PSBTN_OK);
      },
  };
  DWORD result = 77;
  EXPECT_EQ(run(nullptr, Handler, 0, &result), CPSUI_OK);
  EXPECT_EQ(result, static_cast<DWORD>(CPSUI_OK));
  EXPECT_FALSE(IsWindow(seen));
  // KILLACTIVE comes three times: from the first OK, from the refused tab switch, and from the
  // second OK. The switch is tried before "-- ok again" is logged, so its entry stands ahead of
  // that marker.
  const std::vector<std::string> want = {
      "INIT", "cb0 ADDREF", "cb1 ADDREF", "cb2 ADDREF", "GET_INFO_HEADER",
      "cb0 CREATE", "p0 INITDIALOG", "p0 SETACTIVE",
      "-- ok", "p0 KILLACTIVE",
      "p0 KILLACTIVE",
      "-- ok again", "p0 KILLACTIVE", "p0 APPLY ok", "SET_RESULT page 0 result 1", "set result answered 1",
      "cb0 RELEASE", "cb1 RELEASE", "cb2 RELEASE", "DESTROY 1"};
  EXPECT_EQ(s.log, want);
}

TEST_F(CommonSheet, CancelWithoutApplyAndAFailedInit) {
  s.script = {[&](HWND sheet) { tavo_sim_Close(sheet); }};
  DWORD result = 77;
  EXPECT_EQ(run(nullptr, Handler, 0, &result), CPSUI_CANCEL);
  EXPECT_EQ(result, static_cast<DWORD>(CPSUI_CANCEL));
  ASSERT_GE(s.log.size(), 4u);
  EXPECT_EQ(s.log[s.log.size() - 5], "p0 RESET close") << "the close box resets with lParam TRUE";
  // No page applied, so the result is still the CPSUI_CANCEL set at INIT, and the host sends
  // DESTROY with FALSE.
  EXPECT_EQ(s.log.back(), "DESTROY 0");
  // Fails at INIT without adding a page, so no sheet opens and the driver has nothing to run. The
  // host returns a negative code and still writes CPSUI_CANCEL over the 77.
  auto failing = [](PROPSHEETUI_INFO* info, LPARAM) -> LONG {
    return info->Reason == PROPSHEETUI_REASON_INIT ? -1 : 1;
  };
  result = 77;
  EXPECT_LT(run(nullptr, failing, 0, &result), 0);
  EXPECT_EQ(result, static_cast<DWORD>(CPSUI_CANCEL));
}

}  // namespace
