// The controls' answer to PSN_KILLACTIVE and PSN_APPLY decides, through
// DWLP_MSGRESULT, whether the window layer's property sheet leaves the
// page and closes: a page that answers 0 lets the user switch tabs and
// press OK; one that answers 1 keeps its page and the sheet.
#include "driver/ui/framework/UI_Dispatch.h"

#include <gtest/gtest.h>

#include "driver/ui/framework/tests/fw_fixture.h"
#include "platform/prsht.h"
#include "platform/tavo_sim_window.h"

namespace {

INT g_refuse = 0;  // what the page's control answers
INT g_kills = 0, g_applies = 0;

INT Field(UI_MsgContext*, UINT m, WPARAM, LPARAM lp, const UI_ControlEntry*, const void*) {
  if (m != WM_NOTIFY) return 0;
  const UINT code = reinterpret_cast<const NMHDR*>(lp)->code;
  if (code == UINT(PSN_KILLACTIVE)) ++g_kills;
  if (code == UINT(PSN_APPLY)) ++g_applies;
  return g_refuse;
}

const UI_ControlEntry kFields[] = {{3901, 0, nullptr, 0, Field, nullptr, UI_NONE, UI_NONE, nullptr}};

INT_PTR Answer(HWND d, UINT m, WPARAM wp, LPARAM lp, INT, UI_SlotCall* call) {
  return UI_AnswerNotification(d, UI_BroadcastToControls(call->context, m, wp, lp, call->controls, call->controlCount, 0));
}

INT_PTR CALLBACK Page(HWND d, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_INITDIALOG) {
    SetWindowLongPtrW(d, DWLP_USER, reinterpret_cast<const PROPSHEETPAGEW*>(lp)->lParam);
    return TRUE;
  }
  UI_SlotHandler h = nullptr;
  INT slot = 0;
  if (!UI_MapMessageToSlot(m, wp, lp, UI_DLGKIND_TAB, &h, &slot)) return FALSE;
  UI_OverrideSlot(Answer, UI_SLOT_KILLACTIVE, &h, slot);
  UI_OverrideSlot(Answer, UI_SLOT_APPLY, &h, slot);
  return UI_DispatchMessage(d, m, wp, lp, fw_test::kIndex, UI_DLGKIND_TAB, h);
}

INT_PTR CALLBACK Other(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

class SheetAnswers : public fw_test::Session {
 protected:
  HWND Sheet() {
    for (INT i = 0; i < 2; ++i) {
      pages_[i] = PROPSHEETPAGEW{};
      pages_[i].dwSize = sizeof pages_[i];
      pages_[i].hInstance = res_GetModule();
      pages_[i].pszTemplate = MAKEINTRESOURCEW(fw_test::kTemplate);
      pages_[i].pfnDlgProc = i == 0 ? Page : Other;
      pages_[i].lParam = reinterpret_cast<LPARAM>(instance_);
    }
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_PROPSHEETPAGE | PSH_MODELESS | PSH_NOAPPLYNOW;
    h.pszCaption = u"Answers";
    h.nPages = 2;
    h.ppsp = pages_;
    return reinterpret_cast<HWND>(PropertySheetW(&h));
  }
  PROPSHEETPAGEW pages_[2]{};
};

TEST_F(SheetAnswers, ThePagesAnswerDecidesWhetherTheSheetGoesOn) {
  Open(kFields, 1);
  for (INT refuse : {1, 0}) {
    g_refuse = refuse;
    g_kills = g_applies = 0;
    HWND sheet = Sheet();
    ASSERT_NE(nullptr, sheet);
    HWND first = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    ASSERT_NE(nullptr, first);
    tavo_sim_SwitchTab(sheet, 1);  // FALSE when the page holds on
    EXPECT_EQ(1, g_kills);
    HWND now = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    EXPECT_EQ(refuse == 1, now == first) << "refuse " << refuse;
    if (now != first) {
      ASSERT_TRUE(tavo_sim_SwitchTab(sheet, 0));
    }
    ASSERT_TRUE(tavo_sim_PressSheetButton(sheet, PSBTN_OK));
    // A modeless sheet that is done answers no current page.
    const bool open = SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0) != 0;
    EXPECT_EQ(refuse == 1, open) << "OK closes the sheet only when the page agrees";
    if (refuse == 0) {
      EXPECT_EQ(1, g_applies);
    }
    if (IsWindow(sheet)) DestroyWindow(sheet);
  }
}

}  // namespace
