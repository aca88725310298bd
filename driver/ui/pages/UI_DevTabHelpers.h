// What the device tabs' own handlers share: the occasions they act on,
// typed reads and writes of the dialog's current settings, the current
// binding of a control by option, and the shown states of a control.
#pragma once

#include "driver/common/dm_SettingsAccess.h"
#include "driver/ui/UI_DialogRegistry.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/framework/UI_MsgContext.h"
#include "platform/commctrl.h"
#include "platform/prsht.h"
#include "platform/wininfo.h"
#include "platform/winuser.h"

namespace ui_devtabs {

inline bool IsNotify(UINT message, LPARAM lParam, int code) {
  return message == WM_NOTIFY && lParam && static_cast<int>(reinterpret_cast<const NMHDR*>(lParam)->code) == code;
}
inline bool IsSetActive(UINT message, LPARAM lParam) { return IsNotify(message, lParam, PSN_SETACTIVE); }
// PSN_SETACTIVE or the refresh after a change of settings.
inline bool IsRefreshOccasion(UINT message, LPARAM lParam) {
  return message == UIM_REFRESH || IsSetActive(message, lParam);
}

// A numeric setting of the dialog's current settings.
inline bool Read(const UI_MsgContext* c, WORD id, LONG* value) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (!c || dm_GetValue(id, c->dm, c->pd, &type, &size, &v) != DM_ST_OK || type == 6) return false;
  switch (type) {
    case 2: *value = static_cast<SHORT>(v); break;
    case 3: *value = static_cast<WORD>(v); break;
    case 8: *value = static_cast<BYTE>(v); break;
    default: *value = static_cast<LONG>(v); break;
  }
  return true;
}
// A text setting's address in the current settings, or null.
inline LPCWSTR ReadText(const UI_MsgContext* c, WORD id) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (!c || dm_GetValue(id, c->dm, c->pd, &type, &size, &v) != DM_ST_OK || type != 6) return nullptr;
  return reinterpret_cast<LPCWSTR>(v);
}
inline bool WriteWord(const UI_MsgContext* c, WORD id, WORD value) {
  return c && dm_SetValue(id, c->dm, c->pd, 3, 2, &value) == DM_ST_OK;
}
inline bool WriteText(const UI_MsgContext* c, WORD id, LPCWSTR text, INT bytes) {
  return c && dm_SetValue(id, c->dm, c->pd, 6, bytes, &text) == DM_ST_OK;
}

// Makes the binding that carries option current; false when the control has none.
inline bool Bind(HWND dialog, const UI_ControlEntry* entry, WORD option) {
  INT at = 0;
  return UI_CtlFindOption(entry, option, &at) && UI_CtlSetCurrentIndex(dialog, entry, at);
}

// Shown states: 0 shown and enabled, 1 shown disabled, 6 hidden.
inline void ShowState(HWND dialog, INT id, INT state) {
  HWND w = GetDlgItem(dialog, id);
  if (!w) return;
  ShowWindow(w, state == 6 ? SW_HIDE : SW_SHOW);
  EnableWindow(w, state == 0);
}

inline INT Chain(UI_MsgContext* c, UINT message, WPARAM wParam, LPARAM lParam, const UI_ControlEntry* entry,
                 const void* data) {
  UI_ControlHandler kind = UI_CtxGetDefaultHandler(c);
  return kind ? kind(c, message, wParam, lParam, entry, data) : 0;
}

}  // namespace ui_devtabs
