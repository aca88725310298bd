// The device options and trays tab.
#include "driver/ui/pages/UI_DeviceOptionsTab.h"

#include <vector>

#include "driver/common/UI_SheetState.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/item_OptionList.h"
#include "driver/common/stamp_Stamps.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/ui/framework/UI_Dispatch.h"
#include "driver/ui/info/UI_PrinterInfo.h"
#include "platform/winmem.h"
#include "driver/ui/pages/UI_DevTabHelpers.h"

using namespace ui_devtabs;

namespace {

// Lets the user set size, feed and type for one tray at a time and can take the whole
// configuration from the device. The tray chosen in 8208 decides which three settings the combos
// are bound to, and the type then decides which name setting the name field edits; these bindings
// are renewed on activation and refresh. GetDeviceInfoHandler writes the reported values into the
// current settings and then announces the change. The exported helpers translate slots, trays and
// paper types into setting ids.
constexpr WORD kShownTray = 8208, kAddress = 8209, kNoSetting = 36914;
constexpr INT kTrayList = 1739, kPaperCombo = 1743, kFeedCombo = 1744, kTypeCombo = 1741, kTypeName = 1752;
constexpr INT kTypeNameLabel = 1748, kAddressEdit = 1750;

// The setting ids that belong to one custom paper slot, not their values.
struct CustomSlot {
  WORD paper, width, length, name;
};
// Expects n from 1 to 20. The paper ids lie in two runs: slots 1-5 give 262-266 and slots 6-20
// give 287-301, so slot 7 is 281 + 7 = 288. The other three ids run on without a gap.
constexpr CustomSlot Slot(WORD n) {
  return CustomSlot{static_cast<WORD>(n <= 5 ? 261 + n : 281 + n), static_cast<WORD>(5888 + n),
                    static_cast<WORD>(5908 + n), static_cast<WORD>(5928 + n)};
}
static_assert(Slot(1).paper == 262 && Slot(1).width == 5889 && Slot(1).length == 5909 && Slot(1).name == 5929);
static_assert(Slot(5).paper == 266 && Slot(6).paper == 287 && Slot(20).paper == 301 && Slot(20).name == 5948);

// ---- Handlers ----

INT TrayListHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  // The default handler goes first, so the selection made below is the one the activation ends
  // with.
  INT r = Chain(c, m, w, l, e, d);
  if (!IsSetActive(m, l)) return r;
  // Every activation shows the first tray that may be chosen.
  SendDlgItemMessageW(c->dialog, kTrayList, LB_SETCURSEL, 0, 0);
  OptionList* list = UI_CtlGetCurrentOptionList(c->dialog, e);
  INT count = list ? optlist_GetCount(list) : 0;
  for (INT n = 0; n < count; ++n) {
    WORD kind = 0;
    DWORD detail = 0;
    // Entries that are shown disabled (1) or hidden (6) are passed over, as are those whose state
    // cannot be read. With states 6, 1, 0 the third entry is taken.
    if (!UI_GetOptionItemStateValue(c->dialog, kShownTray, n, &kind, &detail) || kind == 1 || kind == 6) continue;
    OptionEntry* item = optlist_GetEntry(list, n);
    if (!item) break;
    // The setting is written before the control is brought in line with it; a failure of that
    // second step returns 1. If the write fails, the default handler's result stands.
    if (WriteWord(c, kShownTray, static_cast<WORD>(item->value))) return UI_ReadControlValue(c, e) ? 0 : 1;
    break;
  }
  return r;
}

// Serves the size, feed and type combos alike. The shown tray yields three setting ids, the
// control id picks one of them, and the combo is bound to it before the default handler runs.
INT TraySettingHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  LONG tray = 0;
  WORD ids[3] = {};
  if (IsRefreshOccasion(m, l) && Read(c, kShownTray, &tray) &&
      UI_GetTrayResourceIds(static_cast<WORD>(tray), &ids[0], &ids[1], &ids[2])) {
    INT which = e->controlId == kPaperCombo ? 0 : e->controlId == kFeedCombo ? 1 : 2;
    Bind(c->dialog, e, ids[which]);
    if (which == 0) {
      // Size 275 (a size of its own) may stay but not be chosen anew.
      OptionList* list = UI_CtlGetCurrentOptionList(c->dialog, e);
      WORD own = 275;
      // A list without size 275 gives -1, and no item state is touched.
      INT at = list ? UI_OptionListFindValue(list, &own, 3) : -1;
      LONG current = 0;
      // Entry 275 is enabled while it is the tray's current size and disabled otherwise, so moving
      // to another size closes the way back.
      if (at >= 0) UI_SetOptionItemState(c->dialog, ids[0], at, Read(c, ids[0], &current) && current == 275 ? 0 : 1);
    }
  }
  return Chain(c, m, w, l, e, d);
}

// Binds the name field to the name setting of the shown tray's custom paper type. Type 14, for
// example, leads to setting 6402; for a type outside 13-17 the field is bound to kNoSetting.
INT CustomTypeNameHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  bool refresh = IsRefreshOccasion(m, l);
  WORD nameSetting = 0;
  bool custom = false;
  if (refresh) {
    LONG tray = 0, type = 0;
    WORD ids[3] = {};
    // The chain stops at the first failure, so nameSetting is used only when the tray, its type
    // and the mapping were all found.
    custom = Read(c, kShownTray, &tray) && UI_GetTrayResourceIds(static_cast<WORD>(tray), &ids[0], &ids[1], &ids[2]) &&
             Read(c, ids[2], &type) && UI_MapOptionIconId(static_cast<WORD>(type), &nameSetting);
    // Binding to kNoSetting detaches the field from the name of the tray shown before.
    Bind(c->dialog, e, custom ? nameSetting : kNoSetting);
  }
  INT r = Chain(c, m, w, l, e, d);
  if (refresh) {
    SHORT state = 0;
    DWORD detail = 0;
    const UI_ControlEntry* combo = UI_FindControl(c->dialog, UI_DLG_DEV_TAB6, kTypeCombo);
    // A hidden type combo takes the name field and its label with it. This follows the default
    // handler, so the states set here are the final ones.
    if (combo && UI_CtlGetDisplayState(c->dialog, combo, &state, &detail) && state == 6) {
      ShowState(c->dialog, kTypeName, 6);
      ShowState(c->dialog, kTypeNameLabel, 6);
    } else {
      ShowState(c->dialog, kTypeName, custom ? 0 : 1);
      ShowState(c->dialog, kTypeNameLabel, custom ? 0 : 1);
      if (!custom) SetDlgItemTextW(c->dialog, kTypeName, u"");
    }
  }
  return r;
}

INT RetrievedAddressHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  // A hand-made change of the configuration no longer comes from that address.
  if (m == UIM_REFRESH && UI_IsDeviceOptionId(reinterpret_cast<const WORD*>(l))) {
    WriteText(c, kAddress, u"", 2);
    UI_ReadControlValue(c, e);
    SetDlgItemTextW(c->dialog, kAddressEdit, u"");
  }
  return Chain(c, m, w, l, e, d);
}

// Writes one reported value; texts are handed over by their address.
bool Apply(const UI_MsgContext* c, const UI_OptionValue& v) {
  // An entry without an option id is skipped and counts as success.
  if (!v.option) return true;
  if (v.valueType == 6) {
    // A text value is itself an address, so the address of that pointer is passed on and the size
    // is given as -1.
    LPCWSTR text = reinterpret_cast<LPCWSTR>(v.value);
    return item_SetValue(v.option, c->dm, c->pd, -1, 6, &text);
  }
  DWORD value = static_cast<DWORD>(v.value);
  return item_SetValue(v.option, c->dm, c->pd, static_cast<INT>(v.size), v.valueType, &value);
}

// Asks the device for its configuration and puts it into the current settings. The custom paper
// slots are collected first because the query takes them as input. The settings are changed only
// after the query has succeeded, and the dialog is told once, after everything is written.
INT GetDeviceInfoHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  INT r = Chain(c, m, w, l, e, d);
  if (m != WM_COMMAND || HIWORD(w) != BN_CLICKED) return r;
  HWND dialog = c->dialog;
  // Cleared before the query, so a failed one does not leave an earlier address on display.
  SetDlgItemTextW(dialog, kAddressEdit, u"");
  WORD count = 0;
  // Slot 0 with all outputs null asks for the number of slots, which comes back as 20.
  UI_GetCustomPaperSlot(&count, nullptr, nullptr, nullptr, nullptr, nullptr);
  std::vector<UI_CustomPaper> slots(count);
  for (WORD i = 1; i <= count; ++i) {
    WORD slot = i;
    UI_CustomPaper& p = slots[i - 1];
    // Slots count from 1 and the vector from 0. A slot that cannot be read is passed on zeroed, so
    // the entries behind it keep their places.
    if (!UI_GetCustomPaperSlot(&slot, c->pd, &p.code, &p.width, &p.length, nullptr)) p = UI_CustomPaper{};
  }
  UI_SheetState* state = UI_GetState(dialog);
  UI_DevInfo* info = nullptr;
  if (!UI_QueryDeviceInfo(dialog, c->db, state ? state->portName : nullptr, ReadText(c, 259), count, slots.data(),
                          &info))
    return r;
  // The address is borrowed from info, which must therefore stay allocated until the field has
  // been filled below.
  LPCWSTR address = info->address ? reinterpret_cast<LPCWSTR>(info->address->value) : u"";
  item_SetValue(kAddress, c->dm, c->pd, -1, 6, &address);
  // Installable options go through the constraint rules, so that the
  // settings that depend on them follow.
  const UI_ControlEntry* options = UI_FindControl(dialog, UI_DLG_DEV_TAB6, 1189);
  for (WORD i = 0; i < info->settingCount; ++i) {
    const UI_OptionValue& v = info->settings[i];
    INT at = 0;
    // Null when the reported option is not among those bound to control 1189; such a value is
    // written directly.
    UI_OptSlot* slot = options && UI_CtlFindOption(options, v.option, &at) ? UI_CtlGetOptSlot(c, options, at) : nullptr;
    DWORD value = static_cast<DWORD>(v.value);
    WORD* changed = nullptr;
    if (!slot) {
      // An option with a slot is written only when UI_ResolveConflict returns 1; with another
      // result the current value stays.
      Apply(c, v);
    } else if (UI_ResolveConflict(c, options, slot, &value, &changed) == 1) {
      Apply(c, v);
    }
    // The list of changed ids belongs to this loop and is freed on each pass, whether or not the
    // value was applied.
    if (changed) GlobalFree(changed);
  }
  for (WORD i = 0; i < info->trayCount; ++i) Apply(c, info->trays[i]);
  for (WORD i = 0; i < info->conditionCount; ++i) Apply(c, info->conditions[i]);
  SetDlgItemTextW(dialog, kAddressEdit, address);
  // The change mark names this control as the source and is set only for the duration of the
  // notification.
  UI_CtxSetChange(c, 1, nullptr, e);
  UI_OnSettingsChanged(c, nullptr);
  UI_CtxSetChange(c, 0, nullptr, nullptr);
  // Freed last, because the address and the reported texts are reached through info.
  UI_DevInfoFree(info);
  return r;
}

INT DevTab2RestoreHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  if (m != WM_COMMAND) return 0;
  // The defaults are restored before 4360 is read, so the test sees the restored value. If that is
  // 0, setting 265 is set to 4.
  INT r = Chain(c, m, w, l, e, d);
  LONG option = 0;
  if (UI_CtxGetAux(c) == 1) {
    if (!Read(c, 4360, &option)) return 0;
    if (option == 0 && !WriteWord(c, 265, 4)) return 0;
  }
  return r;
}

// ---- Control table ----

constexpr UI_OptionBinding kTray[] = {{kShownTray, 3}};
// The tables for size, feed and type hold 15 settings each; TraySettingHandler finds the right one
// by id, not by position.
constexpr UI_OptionBinding kPapers[] = {{6145, 3}, {6146, 3}, {6147, 3}, {6148, 3}, {6149, 3}, {6150, 3}, {6151, 3}, {6152, 3},
                                        {6153, 3}, {6154, 3}, {6155, 3}, {6156, 3}, {6157, 3}, {6158, 3}, {6159, 3}};
constexpr UI_OptionBinding kFeeds[] = {{6160, 3}, {6161, 3}, {6162, 3}, {6163, 3}, {6164, 3}, {6165, 3}, {6166, 3}, {6167, 3},
                                       {6168, 3}, {6169, 3}, {6170, 3}, {6171, 3}, {6172, 3}, {6173, 3}, {6174, 3}};
constexpr UI_OptionBinding kTypes[] = {{6175, 3}, {6176, 3}, {6177, 3}, {6178, 3}, {6179, 3}, {6180, 3}, {6181, 3}, {6182, 3},
                                       {6183, 3}, {6184, 3}, {6185, 3}, {6186, 3}, {6187, 3}, {6188, 3}, {6189, 3}};
// The first entry is the binding used when the type has no name of its own; the other five belong
// to types 13 to 17.
constexpr UI_OptionBinding kTypeNames[] = {{kNoSetting, 3}, {6401, 3}, {6402, 3}, {6403, 3}, {6404, 3}, {6405, 3}};
constexpr UI_OptionBinding kRetrieval[] = {{36895, 3}};
constexpr UI_OptionBinding kAddressBinding[] = {{kAddress, 3}};
constexpr UI_OptionBinding kPage[] = {{8210, 3}};
// GetDeviceInfoHandler looks reported options up in this table, so membership decides whether a
// value passes through the conflict check.
constexpr UI_OptionBinding kOptions[] = {{4609, 3}, {4610, 3}, {4611, 3}, {4612, 3}, {4621, 3}, {4622, 3}, {4614, 3},
                                         {4615, 3}, {4616, 3}, {4617, 3}, {4618, 3}, {4619, 3}, {4613, 3}};

// Each count must match the length of its binding table: 15 for the tray combos, 6 for the names
// and 13 for the options.
constexpr UI_ControlEntry kTab6[] = {
    {1310, 0, nullptr, 0, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {kTrayList, 1, kTray, 2, TrayListHandler, nullptr, 1740, 9089, nullptr},
    {kPaperCombo, 15, kPapers, 1, TraySettingHandler, nullptr, 1745, 9090, nullptr},
    {kFeedCombo, 15, kFeeds, 1, TraySettingHandler, nullptr, 1746, 9091, nullptr},
    {kTypeCombo, 15, kTypes, 1, TraySettingHandler, nullptr, 1747, 9092, nullptr},
    {kTypeName, 6, kTypeNames, 4, CustomTypeNameHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1749, 1, kRetrieval, 6, GetDeviceInfoHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1738, 1, kRetrieval, 14, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {kAddressEdit, 1, kAddressBinding, 4, RetrievedAddressHandler, nullptr, 1751, UI_NONE, nullptr},
    {1090, 0, nullptr, 6, DevTab2RestoreHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {UI_NONE, 1, kPage, 0, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1189, 13, kOptions, 0, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
};
// The list ends with UI_NONE.
constexpr INT kReadOnly[] = {1050, 3740, 1748, UI_NONE};
// The 12 is the number of rows in kTab6.
constexpr UI_DialogDesc kTab6Desc{kTab6, 12, 1930, nullptr, kReadOnly};
constexpr UI_PageEntry kTab6Page{503, UI_DevTab2DlgProc, UI_NONE, 0, nullptr, 0};

UI_DialogRegistration g_tab6{&UI_DevTab2Ref, nullptr};

}  // namespace

const UI_DialogRef UI_DevTab2Ref{UI_DLG_DEV_TAB6, &kTab6Desc, &kTab6Page};

BOOL UI_DevTab2Register() { return UI_RegisterDialog(&g_tab6); }
void UI_DevTab2Unregister() { UI_UnregisterDialog(&g_tab6); }

// Works in two ways: slot 0 asks for the number of slots, and 1 to 20 read that slot's paper id,
// size and name from pd.
BOOL UI_GetCustomPaperSlot(WORD* slot, DrvPrinterData* pd, WORD* paperId, WORD* width, WORD* length, LPCWSTR* name) {
  if (!slot) return FALSE;
  if (*slot == 0) {
    // The count query is refused if an output pointer is given, because there is no slot to fill
    // it from.
    if (paperId || width || length || name) return FALSE;
    *slot = 20;
    return TRUE;
  }
  if (*slot > 20) return FALSE;
  CustomSlot s = Slot(*slot);
  WORD type = 0;
  INT size = 0;
  DmValueSlot w = 0, l = 0, n = 0;
  // All three settings are read before the first output is written, so a failure leaves the
  // caller's variables as they were.
  if (dm_GetValue(s.width, nullptr, pd, &type, &size, &w) != DM_ST_OK ||
      dm_GetValue(s.length, nullptr, pd, &type, &size, &l) != DM_ST_OK ||
      dm_GetValue(s.name, nullptr, pd, &type, &size, &n) != DM_ST_OK)
    return FALSE;
  if (paperId) *paperId = s.paper;
  if (width) *width = static_cast<WORD>(w);
  if (length) *length = static_cast<WORD>(l);
  // The caller gets the address delivered by dm_GetValue, not a copy of the text.
  if (name) *name = reinterpret_cast<LPCWSTR>(n);
  return TRUE;
}

BOOL UI_GetTrayResourceIds(WORD tray, WORD* first, WORD* second, WORD* third) {
  WORD ids[4] = {}, fifth = 0;
  // The lookup fills more ids than are needed here; only the first three, for size, feed and type,
  // are handed on.
  if (!tray_GetResourceIds(tray, ids, &fifth)) return FALSE;
  if (first) *first = ids[0];
  if (second) *second = ids[1];
  if (third) *third = ids[2];
  return TRUE;
}

BOOL UI_MapOptionIconId(WORD paperType, WORD* setting) {
  // Only types 13 to 17 have a name setting: 13 maps to 6401 and 17 to 6405. For others the output
  // is left untouched.
  if (paperType < 13 || paperType > 17) return FALSE;
  if (setting) *setting = static_cast<WORD>(6401 + (paperType - 13));
  return TRUE;
}

BOOL UI_IsDeviceOptionId(const WORD* ids) {
  // The list ends at the first 0, and a null list gives FALSE. One id within the ranges is enough.
  for (; ids && *ids; ++ids) {
    WORD id = *ids;
    if ((id >= 4097 && id <= 4362) || (id >= 6145 && id <= 6189) || (id >= 6401 && id <= 6410)) return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK UI_DevTab2DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  UI_SlotHandler handler = nullptr;
  INT slot = 0;
  // Messages without a slot are left to the dialog manager.
  if (!UI_MapMessageToSlot(message, wParam, lParam, UI_DLGKIND_TAB, &handler, &slot)) return FALSE;
  return UI_DispatchMessage(dialog, message, wParam, lParam, UI_DLG_DEV_TAB6, UI_DLGKIND_TAB, handler);
}
