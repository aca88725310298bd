/*
 * Maps a control kind to its handler and implements the handlers of list and combo boxes. Both run
 * through ListKind, where combo (0 or 1) selects the window messages from kMsgs. UI_ListFill turns
 * option lists into rows: mode 1 shows the entries of the current binding, mode 2 one row for each
 * binding. A choice goes the other way: the row's text is matched to a binding or entry, proposed
 * through UI_ResolveConflict, and recorded in the context if accepted. Icons must be cached, at
 * PSN_SETACTIVE, before rows are filled, because rows store the cached handles.
 */
#include "driver/ui/controls/UI_ControlKinds.h"

#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/ui/controls/UI_ControlState.h"
#include "driver/ui/controls/UI_EditField.h"
#include "driver/ui/controls/UI_ItemText.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "platform/commctrl.h"
#include "platform/prsht.h"

namespace {

struct KindRow {
  SHORT kind;
  UI_ControlHandler handler;
};

// UI_GetKindHandler stops at the null handler, so that row must stay last and no other row may
// lack a handler.
constexpr KindRow kKinds[] = {
    {UI_KIND_COMBO, UI_KindCombo},         {UI_KIND_LIST, UI_KindList},
    {UI_KIND_EDIT, UI_KindEdit},           {UI_KIND_RADIO, UI_KindRadio},
    {UI_KIND_BUTTON, UI_ButtonKindDefault}, {UI_KIND_CHECK, UI_KindCheckBox},
    {UI_KIND_SCROLL, UI_KindScrollBar},    {UI_KIND_UPDOWN, UI_KindUpDown},
    {UI_KIND_STATIC, UI_KindStatic},       {UI_KIND_ENTRY_NOTE, UI_KindEntryNote},
    {UI_KIND_TRACKBAR, UI_KindTrackbar},   {UI_KIND_PICTURE, UI_KindPicture},
    {UI_KIND_STATE_ONLY, UI_KindStateOnly}, {0, nullptr},
};

// The icons LoadIconCache keeps ready. An icon that UI_ListSetItemIcon hands to a row must be
// listed here, or CachedIcon finds nothing.
constexpr WORD kRowIcons[] = {UI_ICON_CONFLICT, UI_ICON_WARNING, UI_ICON_UNCHECKED, UI_ICON_CHECKED};

// The message of each role for a list box (0) or a combo box (1).
struct ListMessages {
  UINT selectString, add, setData, getText, getTextLen, getSel, setSel, reset;
  LRESULT err, errSpace;
};
// Both rows follow the field order of ListMessages; combo is the index.
constexpr ListMessages kMsgs[2] = {
    {LB_SELECTSTRING, LB_ADDSTRING, LB_SETITEMDATA, LB_GETTEXT, LB_GETTEXTLEN, LB_GETCURSEL, LB_SETCURSEL,
     LB_RESETCONTENT, LB_ERR, LB_ERRSPACE},
    {CB_SELECTSTRING, CB_ADDSTRING, CB_SETITEMDATA, CB_GETLBTEXT, CB_GETLBTEXTLEN, CB_GETCURSEL, CB_SETCURSEL,
     CB_RESETCONTENT, CB_ERR, CB_ERRSPACE},
};

// The error codes are negative, so row 0 counts as success.
bool Failed(const ListMessages& m, LRESULT r) { return r == m.err || r == m.errSpace; }

// Null for an entry without a control of its own.
HWND Window(const UI_MsgContext* ctx, const UI_ControlEntry* entry) {
  return ctx && entry && entry->controlId != UI_NONE ? GetDlgItem(ctx->dialog, entry->controlId) : nullptr;
}

// The low 32 bits as a signed number: 0xFFFFFFFF gives -1.
INT Value32(DmValueSlot v) { return static_cast<INT>(static_cast<DWORD>(v & 0xFFFFFFFFu)); }

// The cache is keyed by dialog and icon id, not by control, so several lists on one page share it
// and the later ones find the icons present. LoadIconW returns shared icons, which need no
// DestroyIcon.
void LoadIconCache(HWND dialog) {
  for (WORD id : kRowIcons) {
    if (UI_ControlDataGet(2, dialog, id, nullptr)) continue;
    if (HICON icon = LoadIconW(res_GetModule(), MAKEINTRESOURCEW(id))) UI_ControlDataSet(2, dialog, id, nullptr, icon);
  }
}

void DropIconCache(HWND dialog) {
  for (WORD id : kRowIcons) UI_ControlDataRemove(2, dialog, id, nullptr);
}

HICON CachedIcon(HWND dialog, WORD id) { return static_cast<HICON>(UI_ControlDataGet(2, dialog, id, nullptr)); }

// The row text of an entry (before its last carriage return), in a vector.
std::vector<WCHAR> RowText(LPCWSTR text) {
  LPWSTR cut = nullptr;
  // When nothing is cut off, the whole text is the row text; a null text gives an empty string.
  // The cut copy is freed below.
  UI_SplitAtLastCR(text, &cut);
  LPCWSTR from = cut ? cut : text;
  std::vector<WCHAR> t;
  for (LPCWSTR p = from; p && *p; ++p) t.push_back(*p);
  t.push_back(0);
  if (cut) GlobalFree(cut);
  return t;
}

// The length is asked first to size the buffer, with one more for the terminator. An empty row and
// a failed query both give an empty string.
std::vector<WCHAR> ReadRow(HWND w, INT combo, LRESULT row) {
  const ListMessages& m = kMsgs[combo];
  const LRESULT n = SendMessageW(w, m.getTextLen, static_cast<WPARAM>(row), 0);
  std::vector<WCHAR> t(n > 0 ? static_cast<size_t>(n) + 1 : 1, 0);
  if (n > 0) SendMessageW(w, m.getText, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(t.data()));
  return t;
}

// Exact, case-sensitive comparison; texts of different length differ.
bool Same(const WCHAR* a, const WCHAR* b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// Entries of conflict kind 1 or 6 get no row. Filling and stepping both ask here, so a double
// click cannot reach an entry that the list leaves out.
bool Listed(HWND dialog, WORD option, INT n) {
  const WORD k = UI_EntryConflictKind(dialog, option, n);
  return k != 1 && k != 6;
}

// Adds a row for each listed entry and selects the current one. With full 0 the rows already there
// are kept and just counted to find the selection. Returns 0 when a row could not be added.
INT FillMode1(UI_MsgContext* ctx, const UI_ControlEntry* entry, const UI_ListInfo* info, INT combo, INT full) {
  HWND w = Window(ctx, entry);
  const ListMessages& m = kMsgs[combo];
  SHORT state = 0;
  // state stays 0 when changes are not allowed, and the rows then get their icons as usual.
  if (ctx->changesAllowed) UI_ApplyControlState(ctx->dialog, entry, &state);
  OptionList* list = UI_CtlGetCurrentOptionList(ctx->dialog, entry);
  if (!list) {
    // Without an option list there is nothing to choose; this is not a failure.
    EnableWindow(w, FALSE);
    return 1;
  }
  const INT current = UI_CurrentEntry(ctx, entry);
  const bool editPart = combo && (info->flags & UI_LIST_EDIT_PART);
  // An edit part may hold a typed value that matches no entry, so its list is filled even without
  // a current entry.
  if (current < 0 && !editPart) return 1;
  const WORD option = static_cast<WORD>(UI_CtlGetCurrentBinding(ctx->dialog, entry));
  INT row = 0, currentRow = -1;
  for (INT i = 0; i < optlist_GetCount(list); ++i) {
    LPCWSTR text = optlist_GetEntryText(list, i);
    if (!text || !Listed(ctx->dialog, option, i)) continue;
    if (full) {
      std::vector<WCHAR> t = RowText(text);
      const LRESULT at = SendMessageW(w, m.add, 0, reinterpret_cast<LPARAM>(t.data()));
      if (Failed(m, at)) return 0;
      // The icon goes to the row the box reported, since a sorted box may insert the text
      // elsewhere than at the end.
      if (state != UI_STATE_DIMMED && state != UI_STATE_HIDDEN &&
          !UI_ListSetItemIcon(ctx, entry, info, combo, UI_CtlGetCurrentIndex(ctx->dialog, entry), i,
                              static_cast<INT>(at)))
        return 0;
    }
    // row counts listed entries only. If entry 1 of four is left out and entry 2 is current,
    // currentRow is 1.
    if (i == current) currentRow = row;
    ++row;
  }
  // A dimmed or hidden list box shows no selection; a combo box keeps showing its value.
  if (!combo && (state == UI_STATE_DIMMED || state == UI_STATE_HIDDEN)) {
    SendMessageW(w, m.setSel, static_cast<WPARAM>(-1), 0);
  } else if (currentRow >= 0) {
    // In a sorted box the counted position means nothing, so the row is found by its text.
    if (GetWindowLongW(w, GWL_STYLE) & (combo ? CBS_SORT : LBS_SORT)) {
      std::vector<WCHAR> t = RowText(optlist_GetEntryText(list, current));
      SendMessageW(w, m.selectString, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(t.data()));
    } else {
      SendMessageW(w, m.setSel, static_cast<WPARAM>(currentRow), 0);
    }
  }
  return 1;
}

// "label\tvalue" (or "labelvalue") rows, one per binding with a list.
INT FillMode2(UI_MsgContext* ctx, const UI_ControlEntry* entry, const UI_ListInfo* info, INT combo) {
  HWND w = Window(ctx, entry);
  const ListMessages& m = kMsgs[combo];
  const bool both = (info->columns & 3) == 3;
  // A combo box has no tab stops to set.
  if (both && !combo) {
    INT stop = info->tabStop;
    SendMessageW(w, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
  }
  const INT currentBinding = UI_CtlGetCurrentIndex(ctx->dialog, entry);
  INT rows = 0, currentRow = -1;
  for (INT b = 0; b < entry->bindingCount; ++b) {
    OptionList* list = UI_CtlGetOptionList(ctx->dialog, entry, b);
    if (!list) continue;
    const WORD option = entry->bindings[b].option;
    SHORT state = 0;
    DWORD detail = 0;
    UI_GetOptionDisplayState(ctx->dialog, option, &state, &detail);
    // Options that are dimmed or hidden get no row, so a row number is not a binding index;
    // BindingOfRow goes by the label instead.
    if (state == UI_STATE_DIMMED || state == UI_STATE_HIDDEN) continue;
    WCHAR value[256] = {0};
    const bool text = optlist_GetKind(list) == OPT_KIND_TEXT;
    if (state == UI_STATE_VARIES) {
      LoadStringW(res_GetModule(), UI_STRING_VARIES, value, 20);
    } else {
      LPCWSTR v = nullptr;
      // A text option shows its stored text, any other the row text of its selected entry.
      if (text) v = UI_OptSlotGetTextRef(UI_CtlGetOptSlot(ctx, entry, b));
      else v = optlist_GetEntryText(list, UI_CtlGetSlotItemIndex(ctx->dialog, entry, b));
      std::vector<WCHAR> t = text ? std::vector<WCHAR>() : RowText(v);
      LPCWSTR shown = text ? v : t.data();
      INT n = 0;
      // Longer values are cut at 255 characters, which leaves room for the terminator.
      for (LPCWSTR p = shown; p && *p && n < 255; ++p) value[n++] = *p;
      value[n] = 0;
    }
    std::vector<WCHAR> row;
    for (LPCWSTR p = UI_OptionListName(list); p && *p; ++p) row.push_back(*p);
    // The tab is also what BindingOfRow splits at: name Paper and value A4 give "Paper\tA4".
    if (both) row.push_back(u'\t');
    for (LPCWSTR p = value; *p; ++p) row.push_back(*p);
    row.push_back(0);
    const LRESULT at = SendMessageW(w, m.add, 0, reinterpret_cast<LPARAM>(row.data()));
    if (Failed(m, at)) return 0;
    if (!text && !UI_ListSetItemIcon(ctx, entry, info, combo, b, UI_CtlGetSlotItemIndex(ctx->dialog, entry, b),
                                     static_cast<INT>(at)))
      return 0;
    if (b == currentBinding) currentRow = static_cast<INT>(at);
    ++rows;
  }
  // The placeholder row stands for no binding and is not selected.
  if (rows == 0) {
    WCHAR none[128] = {0};
    LoadStringW(res_GetModule(), UI_STRING_NO_ROWS, none, 128);
    SendMessageW(w, m.add, 0, reinterpret_cast<LPARAM>(none));
  } else if (currentRow >= 0) {
    SendMessageW(w, m.setSel, static_cast<WPARAM>(currentRow), 0);
  }
  return 1;
}

// The binding of a mode-2 row: its label against each binding's option name.
INT BindingOfRow(const UI_MsgContext* ctx, const UI_ControlEntry* entry, const UI_ListInfo* info, const WCHAR* row) {
  // With both columns the label ends at the tab, so "Paper\tA4" is looked up as "Paper". If two
  // bindings share a name, the first is taken.
  std::vector<WCHAR> label;
  for (const WCHAR* p = row; *p && !((info->columns & 3) == 3 && *p == u'\t'); ++p) label.push_back(*p);
  label.push_back(0);
  for (INT b = 0; b < entry->bindingCount; ++b) {
    LPCWSTR name = UI_OptionListName(UI_CtlGetOptionList(ctx->dialog, entry, b));
    if (name && Same(name, label.data())) return b;
  }
  return -1;
}

// The entry of a mode-1 row: the row's own position first, then any entry with that text.
INT EntryOfRow(const UI_MsgContext* ctx, const UI_ControlEntry* entry, LRESULT row, const WCHAR* text) {
  OptionList* list = UI_CtlGetCurrentOptionList(ctx->dialog, entry);
  const INT n = optlist_GetCount(list);
  // Trying the row's own position first keeps entries with equal text apart. When entries are left
  // out or sorted, the positions differ: with A, B, C and A unlisted, row 0 reads B, entry 0 does
  // not match, and the search below finds entry 1.
  if (row >= 0 && row < n && Same(RowText(optlist_GetEntryText(list, static_cast<INT>(row))).data(), text))
    return static_cast<INT>(row);
  for (INT i = 0; i < n; ++i)
    if (Same(RowText(optlist_GetEntryText(list, i)).data(), text)) return i;
  return -1;
}

// Zero becomes 1 and any other value 0. Returns -1 when the binding has no numeric value.
INT ProposeInverted(UI_MsgContext* ctx, const UI_ControlEntry* entry) {
  INT v = 0;
  if (!UI_CurrentValue(ctx, entry, &v)) return -1;
  return UI_ProposeValue(ctx, entry, v == 0 ? 1 : 0);
}

// Takes over the selection the box has already made. When the proposal comes back with 2, the box
// is filled again so that it shows the setting and not the click.
INT ApplySelection(UI_MsgContext* ctx, const UI_ControlEntry* entry, const UI_ListInfo* info, INT combo) {
  HWND w = Window(ctx, entry);
  const LRESULT row = SendMessageW(w, kMsgs[combo].getSel, 0, 0);
  if (row < 0) return 0;
  std::vector<WCHAR> text = ReadRow(w, combo, row);
  if (info->mode == 2) {
    const INT previous = UI_CtlGetCurrentIndex(ctx->dialog, entry);
    const INT b = BindingOfRow(ctx, entry, info, text.data());
    if (b < 0) return 0;
    // Must come before the proposal, which acts on the current binding.
    UI_CtlSetCurrentIndex(ctx->dialog, entry, b);
    if (!(info->flags & UI_LIST_CHECK_ICONS)) {
      // Choosing a row here just switches the binding. That is reported as a change without ids,
      // although no setting changed.
      UI_CtxSetChange(ctx, 1, nullptr, entry);
      return 0;
    }
    const INT r = ProposeInverted(ctx, entry);
    if (r == 2) {
      // The earlier binding is restored before refilling, because the fill selects the row of the
      // current binding.
      UI_CtlSetCurrentIndex(ctx->dialog, entry, previous);
      UI_ListFill(ctx, entry, info, combo, 0);
    }
    return 0;
  }
  const INT n = EntryOfRow(ctx, entry, row, text.data());
  if (n < 0) return 0;
  if (UI_ProposeEntry(ctx, entry, n) == 2) UI_ListFill(ctx, entry, info, combo, 0);
  return 0;
}

// Moves the option of the selected row on to its next listed entry, wrapping at the end.
void StepRow(UI_MsgContext* ctx, const UI_ControlEntry* entry, const UI_ListInfo* info, INT combo) {
  HWND w = Window(ctx, entry);
  const LRESULT row = SendMessageW(w, kMsgs[combo].getSel, 0, 0);
  if (row < 0) return;
  std::vector<WCHAR> text = ReadRow(w, combo, row);
  const INT b = BindingOfRow(ctx, entry, info, text.data());
  if (b < 0) return;
  OptionList* list = UI_CtlGetOptionList(ctx->dialog, entry, b);
  const WORD option = entry->bindings[b].option;
  SHORT state = 0;
  DWORD detail = 0;
  UI_GetOptionDisplayState(ctx->dialog, option, &state, &detail);
  // A value that varies or is free text has no next entry.
  if (state == UI_STATE_VARIES || optlist_GetKind(list) == OPT_KIND_TEXT) return;
  UI_CtlSetCurrentIndex(ctx->dialog, entry, b);
  const INT current = UI_CtlGetSlotItemIndex(ctx->dialog, entry, b);
  const INT n = optlist_GetCount(list);
  if (n <= 0 || current < 0) return;
  for (INT k = 1; k < n; ++k) {
    // With four entries and entry 2 current, this tries 3, 0 and 1 and proposes the first that is
    // listed; the current entry itself is not tried.
    const INT i = (current + k) % n;
    if (!optlist_GetEntry(list, i) || !Listed(ctx->dialog, option, i)) continue;
    UI_ProposeEntry(ctx, entry, i);
    return;
  }
}

// Answers WM_VKEYTOITEM: -2 tells the box that the key is dealt with, -1 leaves it to the box.
// Here the setting is changed first and the selection follows.
INT Keyboard(UI_MsgContext* ctx, const UI_ControlEntry* entry, const UI_ListInfo* info, INT combo, WPARAM wParam) {
  if (combo) return -2;
  const UINT key = LOWORD(wParam);
  // Takes the space bar (32) through the down arrow (40).
  if (key < 32 || key > 40) return -1;
  HWND w = Window(ctx, entry);
  const LRESULT rows = SendMessageW(w, LB_GETCOUNT, 0, 0);
  const LRESULT cur = SendMessageW(w, LB_GETCURSEL, 0, 0);
  LRESULT target = cur;
  // Page Up and Home go to the first row, Page Down and End to the last, and the arrows move by
  // one. The space bar keeps the current row.
  switch (key) {
    case 33: case 36: target = 0; break;
    case 34: case 35: target = rows - 1; break;
    case 37: case 38: target = cur - 1; break;
    case 39: case 40: target = cur + 1; break;
    default: break;
  }
  // Moving past either end does nothing, nor does a key in an empty list. Without a selection cur
  // is -1, so the down arrow reaches row 0.
  if (target < 0 || target >= rows) return -2;
  std::vector<WCHAR> text = ReadRow(w, 0, target);
  const bool check = (info->flags & UI_LIST_CHECK_ICONS) != 0;
  INT r = 0;
  if (info->mode == 2) {
    const INT b = BindingOfRow(ctx, entry, info, text.data());
    if (b < 0) return -2;
    UI_CtlSetCurrentIndex(ctx->dialog, entry, b);
    // Moving between mode 2 rows switches the binding; the space bar inverts a check row or
    // proposes its current entry again.
    if (key != 32) {
      UI_CtxSetChange(ctx, 1, nullptr, entry);
      r = 1;
    } else {
      r = check ? ProposeInverted(ctx, entry) : UI_ProposeEntry(ctx, entry, UI_CurrentEntry(ctx, entry));
    }
  } else {
    // In mode 1 moving to a row already proposes its entry.
    if (key == 32 && check) r = ProposeInverted(ctx, entry);
    else r = UI_ProposeEntry(ctx, entry, EntryOfRow(ctx, entry, target, text.data()));
  }
  // The box did not move by itself, so the selection moves here, and just for an accepted change.
  // LB_SETCURSEL sends no LBN_SELCHANGE, so the choice is not applied twice.
  if (r == 1) SendMessageW(w, LB_SETCURSEL, static_cast<WPARAM>(target), 0);
  return -2;
}

// The edit record is tested too, because CommitEditPart and PrepareEditPart use it unchecked.
bool HasEditPart(const UI_ListInfo* info, INT combo) { return combo && (info->flags & UI_LIST_EDIT_PART) && info->edit; }

// Commits what was typed into a combo box's edit part. For the duration the
// option list counts as a text list, so a value that is none of the entries
// can be proposed. True when the text was reported invalid.
bool CommitEditPart(UI_MsgContext* ctx, const UI_ControlEntry* entry, const UI_ListInfo* info, BYTE checkBit) {
  OptionList* list = UI_CtlGetCurrentOptionList(ctx->dialog, entry);
  const WORD kind = optlist_GetKind(list);
  if (list) optlist_SetKind(list, OPT_KIND_TEXT);
  const INT r = UI_EditCommit(ctx, ctx->message, entry, info->edit, (info->edit->events & checkBit) ? 1 : 0);
  // The kind must be back before anything else reads the list, since filling and stepping treat
  // text lists differently.
  if (list) optlist_SetKind(list, kind);
  return r == 2;
}

void PrepareEditPart(UI_MsgContext* ctx, const UI_ControlEntry* entry, const UI_ListInfo* info) {
  SendMessageW(Window(ctx, entry), CB_LIMITTEXT, info->edit->maxLength, 0);
  UI_EditShowValue(ctx, entry, info->edit);
  // One text block is kept for each control and reused if the page becomes active again. A nonzero
  // result means that it was not stored, so it is freed here.
  if (!UI_ControlDataGet(0, ctx->dialog, entry->controlId, nullptr)) {
    auto* t = static_cast<UI_EditText*>(GlobalAlloc(GPTR, sizeof(UI_EditText)));
    if (t && UI_ControlDataSet(0, ctx->dialog, entry->controlId, nullptr, t) != 0) UI_EditTextFree(t);
  }
}

// A list or combo box whose table entry brings no list data shows its
// binding's option list as plain text rows: left empty, it would show
// nothing and let nothing be chosen.
constexpr UI_ListInfo kPlainList{1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};

// Common handler of both box kinds. For WM_NOTIFY and UIM_VALIDATE a result of 1 means that typed
// text was invalid, which keeps the page or dialog open; for UIM_REFRESH it is returned in each
// case.
INT ListKind(UI_MsgContext* ctx, UINT message, WPARAM wParam, LPARAM lParam, const UI_ControlEntry* entry,
             const void* data, INT combo) {
  const auto* info = data ? static_cast<const UI_ListInfo*>(data) : &kPlainList;
  if (!ctx || !entry) return 0;
  HWND w = Window(ctx, entry);
  INT result = 0;
  switch (message) {
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      if ((info->flags & UI_LIST_DRAW_CALLBACK) && info->draw) return info->draw(ctx, item, entry, info, combo);
      UI_ListRowStyle style{info->flags, combo, res_GetModule(), 0};
      if ((info->flags & UI_LIST_ICON_COLUMN) && info->icon && item) {
        std::vector<WCHAR> t = ReadRow(item->hwndItem, combo, item->itemID);
        // The drawn row is traced back to its entry by text; the low 16 bits of the callback's
        // result are the icon id. Without a matching entry no icon id is set.
        OptionEntry* e = optlist_FindByText(UI_CtlGetCurrentOptionList(ctx->dialog, entry), t.data());
        if (e) style.iconId = info->icon(entry->controlId, e, ctx->dm, ctx->pd) & 0xFFFF;
      }
      return UI_DrawListRow(&style, item, nullptr, nullptr);
    }
    case WM_VKEYTOITEM:
      return Keyboard(ctx, entry, info, combo, wParam);
    case WM_NOTIFY: {
      const UINT code = UI_NotifyCode(message, lParam);
      // PSN_APPLY commits nothing itself: the active page has had PSN_KILLACTIVE before it, and
      // the text was committed then.
      if (code == PSN_KILLACTIVE || code == PSN_RESET || code == PSN_APPLY) {
        // Nothing typed is committed while a Cancel button runs.
        if (code != PSN_APPLY && HasEditPart(info, combo) && UI_CtxGetStage(ctx) != 2 &&
            CommitEditPart(ctx, entry, info, UI_EDIT_CHECK_KILLACTIVE))
          result = 1;
        DropIconCache(ctx->dialog);
        if (HasEditPart(info, combo)) UI_EditDiscardText(ctx, entry);
      } else if (code == PSN_SETACTIVE) {
        // Comes before the fill, which stores the cached icon handles in the rows.
        LoadIconCache(ctx->dialog);
        // With a wParam of -201 the rows stay as they are.
        if (static_cast<INT>(wParam) != -201) UI_ListFill(ctx, entry, info, combo, 1);
        if (HasEditPart(info, combo)) PrepareEditPart(ctx, entry, info);
      }
      break;
    }
    case WM_COMMAND:
      switch (HIWORD(wParam)) {
        case LBN_DBLCLK:
          if (info->mode == 2 && (info->flags & UI_LIST_DBLCLK_STEPS)) StepRow(ctx, entry, info, combo);
          break;
        case 1:  // LBN_SELCHANGE; a combo box applies at CBN_SELENDOK
          if (!combo) ApplySelection(ctx, entry, info, combo);
          break;
        case CBN_SELENDOK:
          if (combo) ApplySelection(ctx, entry, info, combo);
          break;
        case CBN_CLOSEUP:
          // Puts the selection back on the setting's entry when the list was closed without a
          // choice.
          if (combo) UI_ListFill(ctx, entry, info, combo, 0);
          break;
        case CBN_DROPDOWN:
          if (combo) UI_ListFill(ctx, entry, info, combo, 0);
          break;
        case CBN_KILLFOCUS:
          if (HasEditPart(info, combo)) {
            auto* t = static_cast<UI_EditText*>(UI_ControlDataGet(0, ctx->dialog, entry->controlId, nullptr));
            // There is no text block before the first PSN_SETACTIVE, and nothing is committed
            // while the block is marked busy.
            if (t && !t->busy) CommitEditPart(ctx, entry, info, UI_EDIT_CHECK_KILLFOCUS);
          }
          break;
        default:
          break;
      }
      break;
    case UIM_REFRESH: {
      const UI_ControlEntry* changed = UI_CtxGetChangedEntry(ctx);
      // Rows are rebuilt when another control made the change, as that may alter which entries are
      // listed. After its own change, or with no known source, a box asks for no full fill; nor
      // does a list box flagged UI_LIST_NO_REFILL.
      const bool other = changed && changed != entry && (combo || !(info->flags & UI_LIST_NO_REFILL));
      UI_ListFill(ctx, entry, info, combo, other ? 1 : 0);
      result = 1;
      break;
    }
    case UIM_PRERESET:
      UI_ListFill(ctx, entry, info, combo, 0);
      break;
    case UIM_VALIDATE:
      // Stage 2 is the Cancel button, as in the notification case above. A result of 1 stops the
      // OK button from closing the dialog.
      if (HasEditPart(info, combo) && UI_CtxGetStage(ctx) != 2 &&
          CommitEditPart(ctx, entry, info, UI_EDIT_CHECK_VALIDATE))
        result = 1;
      break;
    default:
      break;
  }
  // Lets the drop-down list show at least seven rows before it needs a scroll bar.
  if (combo && w && (message == WM_NOTIFY || message == WM_INITDIALOG)) SendMessageW(w, CB_SETMINVISIBLE, 7, 0);
  return result;
}

}  // namespace

// Kinds are compared as signed 16-bit numbers, so 0xFFFF matches a kind of -1. An unknown kind
// gives null, and so does 0, as the end row is not compared.
UI_ControlHandler UI_GetKindHandler(WORD kind) {
  for (const KindRow* r = kKinds; r->handler; ++r)
    if (r->kind == static_cast<SHORT>(kind)) return r->handler;
  return nullptr;
}

BOOL UI_ListIsTall(INT) { return FALSE; }

// Property sheet codes are negative numbers, so 0 cannot be mistaken for one of them.
UINT UI_NotifyCode(UINT message, LPARAM lParam) {
  return message == WM_NOTIFY && lParam ? reinterpret_cast<const NMHDR*>(lParam)->code : 0;
}

// Writes state on success alone, so callers must preset it.
BOOL UI_ApplyControlState(HWND dialog, const UI_ControlEntry* entry, SHORT* state) {
  if (!entry || entry->controlId == UI_NONE) return 0;
  HWND w = GetDlgItem(dialog, entry->controlId);
  SHORT s = 0;
  DWORD detail = 0;
  if (!w || !UI_CtlGetDisplayState(dialog, entry, &s, &detail)) return 0;
  if (entry->kind == UI_KIND_EDIT) UI_ShowEditState(w, s);
  else UI_ShowControlState(w, s);
  if (state) *state = s;
  return 1;
}

// Takes over ids: an accepted change passes them to the context, any other result frees them.
// Callers must not touch them afterwards.
void UI_RecordProposal(UI_MsgContext* ctx, const UI_ControlEntry* entry, INT result, WORD* ids) {
  if (result == 1) UI_CtxSetChange(ctx, 1, ids, entry);
  else if (ids) GlobalFree(ids);
}

// Proposes entry n of the current binding. 1 means accepted and recorded; on 2 the callers put
// their display back; -1 means that there is no such entry or no slot.
INT UI_ProposeEntry(UI_MsgContext* ctx, const UI_ControlEntry* entry, INT n) {
  OptionEntry* e = optlist_GetEntry(UI_CtlGetCurrentOptionList(ctx->dialog, entry), n);
  UI_OptSlot* slot = UI_CtlGetCurrentOptSlot(ctx->dialog, entry);
  if (!e || !slot) return -1;
  WORD* ids = nullptr;
  const DmValueSlot v = e->value;
  const INT r = UI_ResolveConflict(ctx, entry, slot, &v, &ids);
  UI_RecordProposal(ctx, entry, r, ids);
  return r;
}

INT UI_ProposeValue(UI_MsgContext* ctx, const UI_ControlEntry* entry, INT value) {
  UI_OptSlot* slot = UI_CtlGetCurrentOptSlot(ctx->dialog, entry);
  if (!slot) return -1;
  WORD* ids = nullptr;
  // The cast to DWORD keeps the upper bits clear: -1 is proposed as 0xFFFFFFFF and not
  // sign-extended.
  const DmValueSlot v = static_cast<DWORD>(value);
  const INT r = UI_ResolveConflict(ctx, entry, slot, &v, &ids);
  UI_RecordProposal(ctx, entry, r, ids);
  return r;
}

INT UI_CurrentEntry(const UI_MsgContext* ctx, const UI_ControlEntry* entry) {
  return ctx ? UI_CtlGetCurrentItemIndex(ctx->dialog, entry) : -1;
}

// Fails for a slot of type 6 and leaves value untouched.
BOOL UI_CurrentValue(const UI_MsgContext* ctx, const UI_ControlEntry* entry, INT* value) {
  UI_OptSlot* slot = ctx ? UI_CtlGetCurrentOptSlot(ctx->dialog, entry) : nullptr;
  if (!slot || !value || slot->type == 6) return 0;
  // Signed 16-bit settings come back negative, not as large 32-bit numbers.
  *value = dm_ValueToInt(slot->type, &slot->value);
  return 1;
}

// Kind 0 also stands for an unknown state, so Listed keeps such an entry in the list.
WORD UI_EntryConflictKind(HWND dialog, WORD option, INT n) {
  WORD kind = 0;
  DWORD detail = 0;
  return UI_GetOptionItemStateValue(dialog, option, n, &kind, &detail) ? kind : 0;
}

// Runs the conflict check afresh for the current binding instead of reading a stored state. If no
// result record can be created, the control is dimmed.
SHORT UI_CheckedDisplayState(const UI_MsgContext* ctx, const UI_ControlEntry* entry) {
  const WORD option = static_cast<WORD>(UI_CtlGetCurrentBinding(ctx->dialog, entry));
  UI_SheetState* state = UI_GetState(ctx->dialog);
  cfl_Result* r = cfl_CreateResult();
  if (!r) return UI_STATE_DIMMED;
  cfl_CheckItemValue(0, state ? state->printer : nullptr, ctx->db, ctx->dm, ctx->pd, nullptr, option, 0, nullptr, r,
                     nullptr, 0);
  const SHORT k = static_cast<SHORT>(r->kind);
  cfl_FreeResult(r);
  // When changes are not allowed, kinds 0 and 6 are kept and any other is dimmed: kind 3 stays 3
  // on an editable page and becomes UI_STATE_DIMMED on a locked one.
  return ctx->changesAllowed || k == 0 || k == 6 ? k : UI_STATE_DIMMED;
}

// Stores an icon handle or a colour as the row's item data. The flags are tried in the order
// state, check, colour, and the first one set decides. Returns 1 when there is nothing to store
// and 0 on failure, which makes the fill stop.
INT UI_ListSetItemIcon(UI_MsgContext* ctx, const UI_ControlEntry* entry, const UI_ListInfo* info, INT combo,
                       INT binding, INT entryIndex, INT row) {
  if (!ctx || !entry || !info) return 0;
  const UI_OptionBinding* b = UI_CtlGetBinding(entry, binding < 0 ? 0 : binding);
  if (!b) return 0;
  OptionList* list = UI_CtlGetOptionList(ctx->dialog, entry, binding < 0 ? 0 : binding);
  OptionEntry* e = optlist_GetEntry(list, entryIndex);
  LPARAM data = 0;
  bool set = false;
  if (info->flags & UI_LIST_STATE_ICONS) {
    const WORD k = UI_EntryConflictKind(ctx->dialog, b->option, entryIndex);
    WORD icon = 0;
    // Kinds 2 and 10 to 13 get the conflict icon, 3 and 5 the warning icon, and the rest none.
    if (k == 2 || (k >= 10 && k <= 13)) icon = UI_ICON_CONFLICT;
    else if (k == 3 || k == 5) icon = UI_ICON_WARNING;
    if (icon) data = reinterpret_cast<LPARAM>(CachedIcon(ctx->dialog, icon)), set = true;
  } else if (info->flags & UI_LIST_CHECK_ICONS) {
    if (!e) return 0;
    data = reinterpret_cast<LPARAM>(CachedIcon(ctx->dialog, Value32(e->value) == 0 ? UI_ICON_UNCHECKED : UI_ICON_CHECKED));
    set = true;
  } else if (info->flags & UI_LIST_COLOUR_ROWS) {
    if (!e) return 0;
    DWORD colour = static_cast<DWORD>(Value32(e->value));
    // For option 300 the value is a code: 8 takes the colour held in item 1855, and others are
    // looked up as swatches. For any other option the value itself is the colour.
    if (b->option == 300) {
      if (Value32(e->value) == 8) {
        WORD type = 0;
        INT size = 0;
        DmValueSlot user = 0;
        dm_GetValue(1855, ctx->dm, ctx->pd, &type, &size, &user);
        colour = static_cast<DWORD>(user);
      } else {
        opt_GetColorSwatch(static_cast<DWORD>(Value32(e->value)), &colour, -1);
      }
    }
    data = static_cast<LPARAM>(colour);
    set = true;
  }
  // Tested by flag because 0 is a valid colour.
  if (!set) return 1;
  return Failed(kMsgs[combo], SendMessageW(Window(ctx, entry), kMsgs[combo].setData, static_cast<WPARAM>(row), data))
             ? 0
             : 1;
}

// Fills the box or, where that is enough, just moves its selection. Drawing is off meanwhile to
// avoid flicker, so each path past this check must turn it on again and invalidate the window.
INT UI_ListFill(UI_MsgContext* ctx, const UI_ControlEntry* entry, const UI_ListInfo* info, INT combo, INT full) {
  HWND w = Window(ctx, entry);
  if (!w || !info) return 0;
  SendMessageW(w, WM_SETREDRAW, FALSE, 0);
  // Mode 2 rows contain values and state icons depend on other settings, so both need a rebuild
  // even when full is 0.
  if (!full && info->mode != 2 && !(info->flags & UI_LIST_STATE_ICONS)) {
    const INT r = FillMode1(ctx, entry, info, combo, 0);
    SendMessageW(w, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(w, nullptr, TRUE);
    return r;
  }
  // Read before the reset, which loses the scroll position.
  const LRESULT top = combo ? 0 : SendMessageW(w, LB_GETTOPINDEX, 0, 0);
  SendMessageW(w, kMsgs[combo].reset, 0, 0);
  INT r;
  if ((info->flags & UI_LIST_FILL_CALLBACK) && info->fill) r = info->fill(ctx, entry, info, combo);
  else if (info->mode == 1) r = FillMode1(ctx, entry, info, combo, 1);
  else r = FillMode2(ctx, entry, info, combo);
  // Resetting a combo box also clears its edit part, so the value is shown again.
  if (combo && (info->flags & UI_LIST_EDIT_PART) && info->edit) UI_EditShowValue(ctx, entry, info->edit);
  if (!combo) {
    const LRESULT sel = SendMessageW(w, LB_GETCURSEL, 0, 0);
    const LRESULT h = SendMessageW(w, LB_GETITEMHEIGHT, 0, 0);
    RECT client{};
    GetClientRect(w, &client);
    const LRESULT fit = h > 0 ? (client.bottom - client.top) / h : 0;
    // With five rows fitting and top at 3, selection 6 is still in view (6 - 3 < 5) and the old
    // position is restored. Selection 12 is not, so the top becomes 12 - 5 + 2 = 9, which leaves
    // one row visible below it.
    if (sel > 0) SendMessageW(w, LB_SETTOPINDEX, static_cast<WPARAM>(sel - top < fit ? top : sel - fit + 2), 0);
  }
  SendMessageW(w, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(w, nullptr, TRUE);
  return r;
}

INT UI_KindCombo(UI_MsgContext* ctx, UINT m, WPARAM wp, LPARAM lp, const UI_ControlEntry* e, const void* d) {
  return ListKind(ctx, m, wp, lp, e, d, 1);
}

INT UI_KindList(UI_MsgContext* ctx, UINT m, WPARAM wp, LPARAM lp, const UI_ControlEntry* e, const void* d) {
  return ListKind(ctx, m, wp, lp, e, d, 0);
}
