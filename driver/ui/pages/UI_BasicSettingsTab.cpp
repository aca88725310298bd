// Document tab 1, the basic settings (see the header).
#include "driver/ui/pages/UI_BasicSettingsTab.h"

#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/fav_Favorites.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/item_Model.h"
#include "driver/ui/controls/UI_ChoiceControls.h"
#include "driver/ui/controls/UI_CommandButton.h"
#include "driver/ui/controls/UI_ControlKinds.h"
#include "driver/ui/controls/UI_EditInfo.h"
#include "driver/ui/controls/UI_TrayTooltips.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/framework/UI_Dispatch.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "driver/ui/pages/UI_EdgeShiftPage.h"
#include "driver/ui/pages/UI_FavManageDialog.h"
#include "driver/ui/pages/UI_FavSaveDialog.h"
#include "driver/ui/pages/UI_Favorites.h"
#include "driver/ui/pages/UI_JobDetailDialogs.h"
#include "driver/ui/pages/UI_LayoutDialog.h"
#include "driver/ui/pages/UI_ListIcons.h"
#include "driver/ui/pages/UI_PaperMarginsPage.h"
#include "driver/ui/pages/UI_PictureControl.h"
#include "driver/ui/pages/UI_PreviewTips.h"
#include "driver/ui/pages/UI_SmallOptionDialogs.h"
#include "driver/ui/pages/UI_StampCheck.h"
#include "platform/commctrl.h"
#include "platform/winmem.h"

namespace {

// Ties the dialog's controls to numbered settings through one table, kControls. UI_Tab1DlgProc
// maps each window message to a slot and dispatches it under index 1, and the handlers named in
// the table put their own steps before or after the framework's default handling. The selector,
// save button and manage button work on one UI_FavoritesRecord kept with the sheet state, which
// the selector loads at WM_INITDIALOG. The tab registers itself during static initialisation, so
// no call from outside is needed.
constexpr INT kIndex = 1;
constexpr INT kSelector = 1013;

bool Activation(UINT m, LPARAM l) { return m == WM_NOTIFY && UI_NotifyCode(m, l) == static_cast<UINT>(PSN_SETACTIVE); }

bool Settings(UI_MsgContext* c, DrvDevmode** dm, DrvPrinterData** pd) { return UI_CtxGetSettings(c, dm, pd) != FALSE; }

// The setting is read first to learn its type, because the INT has to be packed into a slot of
// that type before dm_SetValue takes it. If the settings or the type cannot be had, nothing is
// written and the result is false.
bool WriteSetting(UI_MsgContext* c, WORD id, INT value) {
  DrvDevmode* dm = nullptr;
  DrvPrinterData* pd = nullptr;
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (!Settings(c, &dm, &pd) || dm_GetValue(id, dm, pd, &type, &size, &v) != DM_ST_OK) return false;
  DmValueSlot slot = 0;
  dm_PutValue(type, &slot, static_cast<DmValueSlot>(static_cast<DWORD>(value)));
  return dm_SetValue(id, dm, pd, type, dm_ValueSize(&slot, type, -1), &slot) == DM_ST_OK;
}

INT Stub(UI_MsgContext*, UINT, WPARAM, LPARAM, const UI_ControlEntry*, const void*) { return 0; }

// Scaling switched on sets 100 % and puts the focus into the field.
INT ScaleHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  INT on = 0;
  // Only a refresh caused by a change of 1281 counts, so a scale typed later is not put back to
  // 100 when some other setting changes.
  if (m == UIM_REFRESH && UI_CtxIsChangedId(c, 1281) && UI_CtxReadSetting(c, 1281, &on) && on == 1) {
    SetFocus(GetDlgItem(UI_CtxGetHwnd(c), e->controlId));
    WriteSetting(c, 263, 100);
    SetDlgItemInt(UI_CtxGetHwnd(c), e->controlId, 100, FALSE);
  }
  return UI_CtxCallDefault(c, m, w, l, e, d);
}

// The default handler runs first; on activation the range of the bound setting then gives the text
// limit. A maximum of 999 allows 3 characters. Without a range the limit stays as it was.
INT CopiesHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  const INT r = UI_CtxCallDefault(c, m, w, l, e, d);
  INT minimum = 0, maximum = 0;
  if (Activation(m, l) && UI_CtlGetRange(c, e, &minimum, &maximum))
    SendDlgItemMessageW(UI_CtxGetHwnd(c), e->controlId, EM_LIMITTEXT, static_cast<WPARAM>(UI_CopiesDigits(maximum)), 0);
  return r;
}

// Forms and custom sizes added meanwhile appear: the list is built again.
INT PaperListHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  if (Activation(m, l) && e->bindingCount > 0) {
    HWND dialog = UI_CtxGetHwnd(c);
    const WORD option = e->bindings[0].option;
    // Releasing the held list is what makes the next call build a new one. The returned pointer is
    // not used: the call is made for its effect, ahead of the default handler, which is skipped
    // when it fails.
    UI_ReleaseOptionList(dialog, option);
    OptionList* list = nullptr;
    if (UI_AcquireOptionList(dialog, UI_GetResourceModule(), UI_CtxGetDriverData(c), option, 0, nullptr, &list) == -1)
      return 0;
  }
  return UI_CtxCallDefault(c, m, w, l, e, d);
}

// Restoring the defaults resets the settings that depend on them too.
INT RestoreHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  if (m != WM_COMMAND) return 0;
  const INT r = UI_CtxCallDefault(c, m, w, l, e, d);
  // The dependent settings are touched only if the default handler has left 1 here; otherwise its
  // own result is returned at once.
  if (UI_CtxGetAux(c) != 1) return r;
  DrvDevmode* dm = nullptr;
  DrvPrinterData* pd = nullptr;
  DddDatabase* db = UI_CtxGetDriverData(c);
  if (!Settings(c, &dm, &pd)) return 1;
  // Compares the current value with the database default, both as INT. The return value tells
  // whether the comparison could be made, so *same counts only after a true return.
  auto isDefault = [&](WORD id, bool* same) {
    INT value = 0;
    WORD type = 0;
    INT size = 0;
    DmValueSlot def = 0;
    if (!UI_CtxReadSetting(c, id, &value) || item_GetDefault(db, id, &type, &size, &def) != 1) return false;
    *same = dm_ValueToInt(type, &def) == value;
    return true;
  };
  bool same = false;
  if (!isDefault(271, &same)) return 1;
  if (same) item_ResetToDefault(db, dm, 350, pd);
  INT mode = 0, option345 = 0;
  if (!UI_CtxReadSetting(c, 270, &mode) || !UI_CtxReadSetting(c, 345, &option345)) return 1;
  // 345 and 15 go back together. With 270 at 3 and 345 at 1 both are reset; with 270 at 1 they are
  // left alone.
  if (mode != 1 && option345 == 1) {
    item_ResetToDefault(db, dm, 345, pd);
    item_ResetToDefault(db, dm, 15, pd);
  }
  if (!isDefault(438, &same)) return 1;
  if (!same) item_ResetToDefault(db, dm, 438, pd);
  return r;
}

// ---- Job type button: the dialog of the current job type ----
const UI_SubDialogPage kJob22[] = {{533, UI_JobDetail22DlgProc, 22, UI_NONE, 0}};
const UI_SubDialogPage kJob42[] = {{3340, UI_JobDetail42DlgProc, 42, UI_NONE, 0}};
const UI_SubDialogPage kJob44[] = {{3400, UI_JobDetail44DlgProc, 44, UI_NONE, 0}};
const UI_SubDialogPage kJob43[] = {{3377, UI_JobDetail43DlgProc, 43, UI_NONE, 0}};
const UI_SubDialogAction kOpenJob[] = {{kJob22, 1, 36896}, {kJob42, 1, 36896}, {kJob44, 1, 36896}, {kJob43, 1, 36896}};
// Indexed by the value of setting 334: 1 opens dialog 22, 2 dialog 42, 3 dialog 44 and 4 dialog
// 43, which is not numeric order. Entry 0 has no action and serves messages other than a click.
// Another job type also needs entries in kOpenJob and kDialogs and a wider range check in
// JobTypeButtonHandler.
const UI_ButtonAction kJobActions[5] = {{0, nullptr},
                                        {UI_ACTION_SUBDIALOG, &kOpenJob[0]},
                                        {UI_ACTION_SUBDIALOG, &kOpenJob[1]},
                                        {UI_ACTION_SUBDIALOG, &kOpenJob[2]},
                                        {UI_ACTION_SUBDIALOG, &kOpenJob[3]}};

// A click passes the action for the current value of 334 to the default handler; a value outside 1
// to 4 opens nothing.
INT JobTypeButtonHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void*) {
  INT type = 0;
  if (m == UIM_REFRESH && UI_CtxIsChangedId(c, 334)) {
    UI_SheetState* s = UI_GetState(UI_CtxGetHwnd(c));
    // With this capability a change of 334 opens the matching dialog without a click by the user.
    // The message is posted, not sent, so it is handled after the current refresh has returned.
    if (UI_StateHasCapability(s, 0x10000000))
      PostMessageW(UI_CtxGetHwnd(c), WM_COMMAND, MAKEWPARAM(e->controlId, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(UI_CtxGetHwnd(c), e->controlId)));
  }
  if (m != WM_COMMAND) return UI_CtxCallDefault(c, m, w, l, e, &kJobActions[0]);
  if (!UI_CtxReadSetting(c, 334, &type) || type <= 0 || type > 4) return 0;
  return UI_CtxCallDefault(c, m, w, l, e, &kJobActions[type]);
}

// ---- Saved-settings selector ----
UI_FavoritesRecord* Favorites(UI_MsgContext* c) {
  // The record is made on first use and stays with the sheet state, so the three handlers share
  // it. Null means no state or a failed creation.
  UI_SheetState* s = UI_GetState(UI_CtxGetHwnd(c));
  if (!s) return nullptr;
  if (!s->favorites && !UI_FavoritesCreate(s)) return nullptr;
  return UI_GetFavorites(s);
}

void FillSelector(UI_MsgContext* c, UI_FavoritesRecord* r, UINT m) {
  HWND combo = GetDlgItem(UI_CtxGetHwnd(c), kSelector);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  const UI_ControlEntry* changed = UI_CtxGetChangedEntry(c);
  // A refresh caused by another control means that the settings may no longer match the chosen
  // set. Activation and the selector's own changes leave the mark as it is.
  if (m == UIM_REFRESH && changed && changed->controlId != kSelector) r->modified = 1;
  INT selected = 0;
  // A position that cannot be read or lies past the end becomes 0: with 3 sets, a stored 5 selects
  // the first.
  if (!UI_CtxReadSetting(c, 442, &selected) || selected >= UI_FavCount(r)) selected = 0;
  for (INT i = 0; i < UI_FavCount(r); ++i) {
    const UI_FavEntry* e = UI_FavAt(r, i);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e->name));
  }
  // CB_SETCURSEL sends no CBN_SELCHANGE, so filling the list does not apply a set.
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  if (const UI_FavEntry* e = UI_FavAt(r, selected)) {
    // The bound of one less than the constant leaves room for the terminating zero that the memset
    // provides. The length is in characters, hence the doubling for memcpy.
    const INT n = sys_WideLengthBounded(e->comment, UI_FAV_SAVE_COMMENT_CHARS - 1);
    std::memset(r->comment, 0, sizeof r->comment);
    std::memcpy(r->comment, e->comment, static_cast<size_t>(n) * 2);
  }
}

// The chosen set replaces the settings (under this printer's name), its
// stamp is checked against the user's stamps, and the change is announced.
void ApplySelection(UI_MsgContext* c, UI_FavoritesRecord* r, const UI_ControlEntry* entry) {
  HWND dialog = UI_CtxGetHwnd(c);
  const INT position = static_cast<INT>(SendDlgItemMessageW(dialog, kSelector, CB_GETCURSEL, 0, 0));
  const UI_FavEntry* e = UI_FavAt(r, position);
  UI_SheetState* s = UI_GetState(dialog);
  DrvDevmode* dm = nullptr;
  DrvPrinterData* pd = nullptr;
  if (!e || !s || !Settings(c, &dm, &pd)) return;
  // The set is loaded into a buffer of its own, so a failure in any step below leaves the live
  // settings as they were.
  DrvDevmode* set = devmode_Alloc(0);
  if (!set) return;
  WORD type = 0;
  INT size = 0;
  DmValueSlot name = 0;
  // The stored set is named by e->slot, not by its position in the list. Setting 1 has to be
  // carried over before the memcpy, while the live settings still hold it.
  const bool ok = fav_LoadEntry(s->printer, dm, pd, static_cast<WORD>(e->slot), set, nullptr, 0, nullptr, 0, nullptr,
                                static_cast<WORD>(r->capacity)) &&
                  dm_GetValue(1, dm, pd, &type, &size, &name) == DM_ST_OK &&
                  dm_SetValue(1, set, pd, type, size, &name) == DM_ST_OK;
  if (ok) std::memcpy(dm, set, DRV_DEVMODE_FULL_SIZE);
  GlobalFree(set);
  if (!ok) return;
  r->modified = 0;
  // This must follow the memcpy, which replaces 442 along with the rest of the settings.
  WriteSetting(c, 442, position);
  UI_StampContext stamp{dialog, s->printer, s->db, dm, pd};
  UI_StampCheckSettings(&stamp);
  // Naming the selector's own entry as the cause keeps FillSelector from setting modified again
  // during the refresh. The last call withdraws the change once it has been announced.
  UI_CtxSetChange(c, 1, nullptr, entry);
  UI_OnSettingsChanged(c, nullptr);
  UI_CtxSetChange(c, 0, nullptr, nullptr);
}

INT FavSelectorHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void*) {
  UI_FavoritesRecord* r = Favorites(c);
  UI_SheetState* s = UI_GetState(UI_CtxGetHwnd(c));
  if (!r || !s) return 0;
  if (m == WM_INITDIALOG) {
    r->modified = 0;
    if (!UI_FavCapacity(s->db, &r->userIconOption, &r->capacity)) return 0;
    DrvDevmode* dm = nullptr;
    DrvPrinterData* pd = nullptr;
    // Starts at a value other than 0, so 442 is written only if the load itself reports 0.
    BYTE selection = 0xFF;
    if (!Settings(c, &dm, &pd) || !UI_FavLoadEntries(r, s->printer, s->db, dm, pd, s->printerName, &selection))
      return 0;
    if (selection == 0) WriteSetting(c, 442, 0);
    return 0;
  }
  if (Activation(m, l)) r->dropped = r->cancelled = r->suppress = 0;
  if (Activation(m, l) || m == UIM_REFRESH) {
    FillSelector(c, r, m);
    return 0;
  }
  if (m != WM_COMMAND) return 0;
  switch (HIWORD(w)) {
    case CBN_DROPDOWN:
      r->dropped = 1;
      r->cancelled = r->suppress = 0;
      break;
    case CBN_SELENDCANCEL:
      r->cancelled = 1;
      break;
    case CBN_CLOSEUP:
      // Dropping the list, cancelling and closing it leaves suppress at 1, so a CBN_SELCHANGE that
      // follows is skipped and clears the flag. Without a cancel, suppress stays 0 and the choice
      // is applied. A keyboard change on the closed list is applied too, since dropped is 0.
      if (r->dropped == 1 && r->cancelled == 1) r->suppress = 1;
      r->dropped = r->cancelled = 0;
      break;
    case CBN_SELCHANGE:
      if (r->suppress != 1) ApplySelection(c, r, e);
      r->suppress = 0;
      break;
    default:
      break;
  }
  return 0;
}

// The save button: the selected set's name (empty for a preset) and its
// comment are proposed in the save dialog.
INT FavSaveButtonHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  if (m != WM_COMMAND) return 0;
  if (UI_FavoritesRecord* r = Favorites(c)) {
    const INT position = static_cast<INT>(SendDlgItemMessageW(UI_CtxGetHwnd(c), kSelector, CB_GETCURSEL, 0, 0));
    // Clearing first keeps the tail of a longer earlier text from showing behind a shorter one. If
    // no set is found, both proposals stay empty.
    std::memset(r->name, 0, sizeof r->name);
    std::memset(r->comment, 0, sizeof r->comment);
    if (const UI_FavEntry* f = UI_FavAt(r, position)) {
      if (f->flag == 1) std::memcpy(r->name, f->name, static_cast<size_t>(sys_WideLengthBounded(f->name, 32)) * 2);
      std::memcpy(r->comment, f->comment, static_cast<size_t>(sys_WideLengthBounded(f->comment, 255)) * 2);
    }
  }
  return UI_CtxCallDefault(c, m, w, l, e, d);
}

// The manage button: the dialog gets a buffer for the set it shows and
// opens on the selected set (the first when the settings were changed).
INT FavManageButtonHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  if (m != WM_COMMAND) return 0;
  UI_FavoritesRecord* r = Favorites(c);
  // No dialog opens when the allocation fails. The buffer lasts just for the default handler's
  // call below, so nothing may keep the pointer after the dialog has closed.
  if (!r || !(r->shown = devmode_Alloc(0))) return 0;
  const INT position = static_cast<INT>(SendDlgItemMessageW(UI_CtxGetHwnd(c), kSelector, CB_GETCURSEL, 0, 0));
  // The condition covers both tests: position 3 opens on 3 while modified is 0, but on 0 once it
  // is 1, and CB_GETCURSEL's -1 also gives 0.
  r->initialSelection = r->modified == 1 || position < 0 ? 0 : position;
  const INT result = UI_CtxCallDefault(c, m, w, l, e, d);
  GlobalFree(r->shown);
  r->shown = nullptr;
  return result;
}

// ---- Control table ----
constexpr UI_OptionBinding k1281[] = {{1281, 3}};
constexpr UI_OptionBinding k263[] = {{263, 3}};
constexpr UI_OptionBinding k12[] = {{12, 3}};
constexpr UI_OptionBinding k8[] = {{8, 3}};
constexpr UI_OptionBinding k7[] = {{7, 3}};
constexpr UI_OptionBinding k262[] = {{262, 3}};
constexpr UI_OptionBinding k295[] = {{295, 3}};
constexpr UI_OptionBinding k264[] = {{264, 3}};
constexpr UI_OptionBinding k1337[] = {{1337, 3}};
constexpr UI_OptionBinding k16[] = {{16, 3}};
constexpr UI_OptionBinding k36891[] = {{36891, 3}};
constexpr UI_OptionBinding k270[] = {{270, 3}};
constexpr UI_OptionBinding k334[] = {{334, 3}};
constexpr UI_OptionBinding k36880[] = {{36880, 3}};
constexpr UI_OptionBinding k36897[] = {{36897, 3}};
constexpr UI_OptionBinding k36896[] = {{36896, 3}};
UI_NumberFormat g_numberFormat{0, 0};
constexpr DWORD kAll = UI_EDIT_CHECK_KILLACTIVE | UI_EDIT_CHECK_KILLFOCUS | UI_EDIT_CHECK_VALIDATE;
UI_EditInfo g_scaleEdit{UI_EDIT_NUMERIC, 3, nullptr, &g_numberFormat, kAll};
UI_EditInfo g_copiesEdit{UI_EDIT_NUMERIC, 3, nullptr, &g_numberFormat, kAll};
// For edit fields the table holds the address of a pointer, so these pointers need storage of
// their own.
UI_EditInfo* const kScaleEdit = &g_scaleEdit;
UI_EditInfo* const kCopiesEdit = &g_copiesEdit;
constexpr INT kOrientations[] = {3836, 3837};
const UI_RadioInfo kOrientation{2, kOrientations};

INT PagesIcon(INT id, const OptionEntry* e, DrvDevmode* dm, DrvPrinterData* pd) {
  return static_cast<INT>(UI_IconPagesPerSheet(id, e, dm, pd));
}
INT OrderIcon(INT id, const OptionEntry* e, DrvDevmode* dm, DrvPrinterData* pd) {
  return static_cast<INT>(UI_Icon264(id, e, dm, pd));
}
INT DuplexIcon(INT id, const OptionEntry* e, DrvDevmode* dm, DrvPrinterData* pd) {
  return static_cast<INT>(UI_IconDuplex(id, e, dm, pd));
}
INT ColourIcon(INT id, const OptionEntry* e, DrvDevmode* dm, DrvPrinterData* pd) {
  return static_cast<INT>(UI_IconColorMode(id, e, dm, pd));
}
const UI_ListInfo kPagesList{1, 0, 0, UI_LIST_ICON_COLUMN, nullptr, nullptr, nullptr, PagesIcon};
const UI_ListInfo kOrderList{1, 0, 0, UI_LIST_ICON_COLUMN, nullptr, nullptr, nullptr, OrderIcon};
const UI_ListInfo kDuplexList{1, 0, 0, UI_LIST_ICON_COLUMN, nullptr, nullptr, nullptr, DuplexIcon};
const UI_ListInfo kColourList{1, 0, 0, UI_LIST_ICON_COLUMN, nullptr, nullptr, nullptr, ColourIcon};

const UI_SubDialogPage kLayoutPage[] = {{529, UI_LayoutDlgProc, 16, UI_NONE, 0}};
const UI_SubDialogAction kOpenLayout{kLayoutPage, 1, 36891};
const UI_ButtonAction kLayoutButton{UI_ACTION_SUBDIALOG, &kOpenLayout};
// The page count and the template 2590 are repeated in kOpenPaperSheet, and each page's dialog
// index (14, 29, 28) in kDialogs. A change to the pages has to reach all three.
const UI_SubDialogPage kPaperSheet[] = {{2590, UI_Dlg14Proc, 14, UI_NONE, 0},
                                        {2770, UI_EdgeShiftDlgProc, 29, UI_NONE, 0},
                                        {2440, UI_MarginsDlgProc, 28, UI_NONE, 0}};
const UI_SubSheetAction kOpenPaperSheet{kPaperSheet, 3, 2590, UI_NONE, 36880};
const UI_ButtonAction kPaperButton{UI_ACTION_SUBSHEET, &kOpenPaperSheet};
const UI_ButtonAction kRestore{UI_ACTION_DEFAULTS, nullptr};
const UI_SubDialogPage kSavePage[] = {{929, UI_FavSaveDlgProc, 35, UI_NONE, 0}};
const UI_SubDialogAction kOpenSave{kSavePage, 0, 0};
const UI_ButtonAction kSaveButton{UI_ACTION_SUBDIALOG, &kOpenSave};
const UI_SubDialogPage kManagePage[] = {{930, UI_FavManageDlgProc, 36, UI_NONE, 0}};
const UI_SubDialogAction kOpenManage{kManagePage, 0, 0};
const UI_ButtonAction kManageButton{UI_ACTION_SUBDIALOG, &kOpenManage};
constexpr DWORD kBitmap5135 = 5135, kBitmap5136 = 5136, kBitmap5137 = 5137;
constexpr BYTE kStaysEnabled = UI_CTLF_READONLY_ENABLED;
constexpr BYTE kLabelFollows = UI_CTLF_LABEL_FOLLOWS;

// Members are positional: control ID, number of bindings, the bindings, kind, handler, its data
// and so on. The second must equal the length of the binding array, and the number of entries is
// repeated as 32 in kDesc. Several controls may share a setting: 1010, 1177 and 1185 are all bound
// to 263.
const UI_ControlEntry kControls[] = {
    {UI_NONE, 0, nullptr, 0, Stub, nullptr, UI_NONE, UI_NONE, nullptr},
    {1184, 1, k1281, UI_KIND_CHECK, nullptr, nullptr, 1184, UI_NONE, nullptr},
    {1010, 1, k263, UI_KIND_EDIT, ScaleHandler, &kScaleEdit, UI_NONE, UI_NONE, nullptr},
    {1177, 1, k263, UI_KIND_STATIC, nullptr, nullptr, 1177, UI_NONE, nullptr},
    {1185, 1, k263, UI_KIND_STATIC, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1011, 1, k12, UI_KIND_EDIT, CopiesHandler, &kCopiesEdit, 1327, UI_NONE, nullptr},
    {1029, 1, k12, UI_KIND_UPDOWN, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1006, 1, k8, UI_KIND_COMBO, PaperListHandler, nullptr, 1174, UI_NONE, nullptr},
    {3836, 1, k7, UI_KIND_RADIO, nullptr, &kOrientation, UI_NONE, UI_NONE, nullptr},
    {3837, 1, k7, UI_KIND_RADIO, nullptr, &kOrientation, UI_NONE, UI_NONE, nullptr},
    {1008, 1, k262, UI_KIND_COMBO, PaperListHandler, nullptr, 1175, UI_NONE, nullptr},
    {1351, 1, k295, UI_KIND_COMBO, nullptr, &kPagesList, 1350, UI_NONE, nullptr},
    {1007, 1, k264, UI_KIND_COMBO, nullptr, &kOrderList, 1176, UI_NONE, nullptr},
    {3834, 1, k1337, UI_KIND_CHECK, nullptr, nullptr, 3834, UI_NONE, nullptr},
    {1012, 1, k16, UI_KIND_COMBO, nullptr, &kDuplexList, 1179, UI_NONE, nullptr},
    {1352, 1, k36891, UI_KIND_BUTTON, nullptr, &kLayoutButton, 1352, UI_NONE, &kStaysEnabled},
    {1187, 0, nullptr, 0, UI_PictureControlHandler, nullptr, UI_NONE, UI_NONE, &kStaysEnabled},
    {1186, 0, nullptr, 0, UI_PreviewTipsHandler, nullptr, UI_NONE, UI_NONE, &kStaysEnabled},
    {UI_NONE, UI_PREVIEW_BINDING_COUNT, UI_PreviewBindings, 0, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1615, 1, k270, UI_KIND_COMBO, nullptr, &kColourList, 1616, UI_NONE, nullptr},
    {kSelector, 0, nullptr, 0, FavSelectorHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1355, 0, nullptr, UI_KIND_BUTTON, FavSaveButtonHandler, &kSaveButton, UI_NONE, UI_NONE, nullptr},
    {1356, 0, nullptr, UI_KIND_BUTTON, FavManageButtonHandler, &kManageButton, UI_NONE, UI_NONE, &kStaysEnabled},
    {1105, 0, nullptr, 0, UI_PictureControlHandler, &kBitmap5135, UI_NONE, UI_NONE, nullptr},
    {1761, 0, nullptr, 0, UI_PictureControlHandler, &kBitmap5136, UI_NONE, UI_NONE, nullptr},
    {1762, 0, nullptr, 0, UI_PictureControlHandler, &kBitmap5137, UI_NONE, UI_NONE, nullptr},
    {1699, 1, k334, UI_KIND_COMBO, nullptr, nullptr, 1698, UI_NONE, nullptr},
    {1354, 1, k36880, UI_KIND_BUTTON, nullptr, &kPaperButton, 1354, UI_NONE, &kStaysEnabled},
    // The printer's web page button gets its handler with the shared handlers'.
    {3831, 1, k36897, UI_KIND_BUTTON, nullptr, nullptr, UI_NONE, UI_NONE, &kStaysEnabled},
    {3838, 0, nullptr, UI_KIND_STATIC, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {3833, 1, k36896, UI_KIND_BUTTON, JobTypeButtonHandler, &kJobActions[0], 3833, UI_NONE, &kLabelFollows},
    {1090, 0, nullptr, UI_KIND_BUTTON, RestoreHandler, &kRestore, UI_NONE, UI_NONE, nullptr},
};
constexpr UI_HelpPair kHelp[] = {{1184, 9110}, {1177, 9111}, {1011, 9112}, {1006, 9113}, {1008, 9114}, {1351, 9115},
                                 {1007, 9116}, {3834, 10170}, {1012, 9118}, {1352, 9120}, {1615, 9121}, {1699, 9123},
                                 {1354, 9124}, {3833, 9125}, {0, 0}};
constexpr INT kReadOnly[] = {3835, UI_NONE};
constexpr UI_DialogDesc kDesc{kControls, 32, 1000, kHelp, kReadOnly};
// Each dialog a button opens is listed under the index its UI_SubDialogPage carries, and kPage
// repeats the count of 10.
const UI_DialogRef kDialogs[] = {{16, &UI_LayoutDesc, nullptr},       {14, &UI_Dlg14Desc, nullptr},
                                 {29, &UI_EdgeShiftDesc, nullptr},    {28, &UI_MarginsDesc, nullptr},
                                 {22, &UI_JobDetail22Desc, nullptr},  {42, &UI_JobDetail42Desc, nullptr},
                                 {44, &UI_JobDetail44Desc, nullptr},  {43, &UI_JobDetail43Desc, nullptr},
                                 {35, &UI_FavSaveDesc, nullptr},      {36, &UI_FavManageDesc, nullptr}};
constexpr UI_PageEntry kPage{520, UI_Tab1DlgProc, UI_NONE, 0, kDialogs, 10};

// The registry receives this object's address, so it has to outlive the registration and cannot be
// a local variable.
UI_DialogRegistration g_tab{&UI_DocTab1Ref, nullptr};
// The tab is known to the registry from the library's load on.
[[maybe_unused]] const bool g_registered = UI_RegisterDialog(&g_tab) != FALSE;

}  // namespace

const UI_DialogRef UI_DocTab1Ref{UI_DLG_DOC_TAB1, &kDesc, &kPage};

// Each division by ten adds a digit: 1000 goes to 100, 10 and 1, three steps, which gives 4.
// Values below 10, negative ones included, skip the loop.
INT UI_CopiesDigits(INT maximum) {
  INT digits = 1;
  for (INT v = maximum; v >= 10; v /= 10) ++digits;
  return digits;
}

// This stands in for the framework's own init step, so it has to call UI_SlotInitPage itself, and
// does so before adding tooltips to the page. That call's result is returned whether or not the
// tooltips could be made.
INT_PTR UI_TrayTipsInitSlot(HWND d, UINT m, WPARAM w, LPARAM l, INT index, UI_SlotCall* call) {
  if (m != WM_INITDIALOG) return 1;
  const INT_PTR r = UI_SlotInitPage(d, m, w, l, index, call);
  // Tooltips are a help: a page without them still works.
  if (UI_TrayTooltipsCreate(d)) UI_TrayTooltipsAdd(d);
  return r;
}

INT_PTR UI_TrayTipsActivateSlot(HWND d, UINT m, WPARAM w, LPARAM l, INT index, UI_SlotCall* call) {
  if (call) UI_TrayTooltipsUpdate(call->context, d);
  return UI_SlotSetActive(d, m, w, l, index, call);
}

INT_PTR CALLBACK UI_Tab1DlgProc(HWND d, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_INITDIALOG && UI_IsRtlUiLanguage()) UI_ApplyRtlLayout(d);
  UI_SlotHandler h = nullptr;
  INT slot = 0;
  if (!UI_MapMessageToSlot(m, w, l, UI_DLGKIND_TAB, &h, &slot)) return FALSE;
  // Each override takes effect only for the slot it names; messages in other slots keep the
  // handler the mapping gave them.
  UI_OverrideSlot(UI_TrayTipsInitSlot, UI_SLOT_INITDIALOG, &h, slot);
  UI_OverrideSlot(UI_TrayTipsActivateSlot, UI_SLOT_SETACTIVE, &h, slot);
  return UI_DispatchMessage(d, m, w, l, kIndex, UI_DLGKIND_TAB, h);
}
