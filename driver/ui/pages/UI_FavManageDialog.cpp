// The manage dialog of saved settings sets (see the header).
#include "driver/ui/pages/UI_FavManageDialog.h"

#include <cstring>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/fav_Favorites.h"
#include "driver/ui/controls/UI_CommandButton.h"
#include "driver/ui/controls/UI_ControlKinds.h"
#include "driver/ui/framework/UI_Dispatch.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "driver/ui/framework/UI_TextUtils.h"
#include "driver/ui/pages/UI_FavSaveDialog.h"
#include "driver/ui/pages/UI_FavSummaryTree.h"
#include "driver/ui/pages/UI_FavoriteFile.h"
#include "driver/ui/pages/UI_Favorites.h"
#include "platform/commctrl.h"
#include "platform/commdlg.h"
#include "platform/winmem.h"

namespace {

using Text = std::u16string;

enum : INT {
  kList = 1707, kUp = 1710, kDown = 1709, kDelete = 1708, kName = 1705, kComment = 1702,
  kImport = 1715, kExport = 1716, kTree = 1759, kNameLabel = 1704, kCommentLabel = 1703,
};

// A line of the list: the dialog's own copy of an entry.
struct Item {
  // Edits, moves, deletions and imports change these copies and the list box first; the favorites
  // record's entries are rebuilt from them only in OkHandler.
  Text name, comment;
  // 1 marks a set that can be renamed, commented, deleted and exported. Sets with another flag can
  // still be moved.
  INT flag;
  // The number under which the set is stored. It stays with the set when the line moves; the order
  // is kept separately, in the index that OkHandler saves.
  WORD slot;
};

UI_FavoritesRecord* Record(HWND d) { return UI_GetFavorites(UI_GetState(d)); }
// The list box holds the only lasting pointer to each Item, as the line's item data. Null for a
// row that does not exist.
Item* ItemAt(HWND d, INT row) {
  const LRESULT v = SendDlgItemMessageW(d, kList, LB_GETITEMDATA, static_cast<WPARAM>(row), 0);
  return v == LB_ERR ? nullptr : reinterpret_cast<Item*>(v);
}
INT Count(HWND d) { return static_cast<INT>(SendDlgItemMessageW(d, kList, LB_GETCOUNT, 0, 0)); }
INT Selected(HWND d) { return static_cast<INT>(SendDlgItemMessageW(d, kList, LB_GETCURSEL, 0, 0)); }
LPCWSTR W(const Text& t) { return reinterpret_cast<LPCWSTR>(t.c_str()); }

// Row -1 appends. LB_INSERTSTRING puts the line exactly where asked, without sorting, which the
// user's own order depends on. The result is the row, or negative on failure.
INT InsertLine(HWND d, INT row, Item* item) {
  const INT at = static_cast<INT>(SendDlgItemMessageW(d, kList, LB_INSERTSTRING, static_cast<WPARAM>(row),
                                                      reinterpret_cast<LPARAM>(W(item->name))));
  if (at >= 0) SendDlgItemMessageW(d, kList, LB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(item));
  return at;
}

void FreeItems(HWND d) {
  // The items go first, because their pointers can no longer be found once the list is emptied.
  // Afterwards the count is 0, so a second call does nothing.
  for (INT i = 0; i < Count(d); ++i) delete ItemAt(d, i);
  SendDlgItemMessageW(d, kList, LB_RESETCONTENT, 0, 0);
}

// Must follow each change of selection, order or line count, since it works everything out afresh
// from the list box.
void UpdateButtons(HWND d) {
  UI_FavoritesRecord* r = Record(d);
  const INT n = Count(d), s = Selected(d);
  const Item* item = s >= 0 ? ItemAt(d, s) : nullptr;
  const bool user = item && item->flag == 1;
  for (INT id : {kName, kComment, kNameLabel, kCommentLabel, kDelete, kExport}) EnableWindow(GetDlgItem(d, id), user);
  EnableWindow(GetDlgItem(d, kUp), item && s > 0);
  // In a list of three, row 0 cannot go up and row 2 cannot go down.
  EnableWindow(GetDlgItem(d, kDown), item && s < n - 1);
  // Import is possible only while the list has fewer lines than the record's capacity; with a
  // capacity of 10, the tenth line disables it.
  EnableWindow(GetDlgItem(d, kImport), r && n < r->capacity);
  // Without a selection the two fields and the summary tree are emptied, so nothing of a set that
  // is gone stays on view.
  if (!item) {
    SetDlgItemTextW(d, kName, u"");
    SetDlgItemTextW(d, kComment, u"");
    SendDlgItemMessageW(d, kTree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  }
}

// The selected set: its summary, name and comment.
void ShowSelected(UI_MsgContext* c) {
  HWND d = UI_CtxGetHwnd(c);
  UI_FavoritesRecord* r = Record(d);
  UI_SheetState* s = UI_GetState(d);
  const Item* item = Selected(d) >= 0 ? ItemAt(d, Selected(d)) : nullptr;
  DrvDevmode* dm = nullptr;
  DrvPrinterData* pd = nullptr;
  if (item && r && s && UI_CtxGetSettings(c, &dm, &pd)) {
    SetDlgItemTextW(d, kName, W(item->name));
    SetDlgItemTextW(d, kComment, W(item->comment));
    // The settings buffer is allocated on first use and then reused for each selection. It remains
    // in the record, where ExportHandler takes the settings to write from it, so a set has to be
    // shown before it can be exported.
    if (!r->shown) r->shown = devmode_Alloc(0);
    if (r->shown && fav_LoadEntry(s->printer, dm, pd, item->slot, r->shown, nullptr, 0, nullptr, 0, nullptr,
                                  static_cast<WORD>(r->capacity))) {
      UI_FavTreeInput in{s->db, r->shown, pd, 1, 0};
      UI_FavTreeBuild(GetDlgItem(d, kTree), &in);
    }
  }
  UpdateButtons(d);
}

// Filling and showing are two steps: WM_INITDIALOG creates the lines and sets the selection, and
// the page activation or a choice by the user then loads the selected set.
INT ListHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry*, const void*) {
  HWND d = UI_CtxGetHwnd(c);
  UI_FavoritesRecord* r = Record(d);
  if (!r) return 0;
  if (m == WM_INITDIALOG) {
    FreeItems(d);
    for (INT i = 0; i < UI_FavCount(r); ++i) {
      const UI_FavEntry* e = UI_FavAt(r, i);
      // Copies name and comment, so the lines do not depend on the record's entries, which
      // OkHandler clears while it still needs the lines. A null comment becomes an empty one.
      InsertLine(d, -1, new Item{e->name, e->comment ? Text(e->comment) : Text(), e->flag, static_cast<WORD>(e->slot)});
    }
    SendDlgItemMessageW(d, kList, LB_SETCURSEL, static_cast<WPARAM>(r->initialSelection), 0);
    return 0;
  }
  if ((m == WM_NOTIFY && UI_NotifyCode(m, l) == static_cast<UINT>(PSN_SETACTIVE)) ||
      (m == WM_COMMAND && HIWORD(w) == LBN_SELCHANGE))
    ShowSelected(c);
  return 0;
}

// The target row counts after the removal, which suits both directions: in A B C, moving row 0 by
// 1 leaves B C, and inserting at 1 gives B A C. A step past either end, or no selection, does
// nothing.
void Move(UI_MsgContext* c, INT step) {
  HWND d = UI_CtxGetHwnd(c);
  const INT from = Selected(d), to = from + step;
  if (from < 0 || to < 0 || to >= Count(d)) return;
  Item* item = ItemAt(d, from);
  // This removes the line but not its Item, which the local pointer carries over to the new line.
  SendDlgItemMessageW(d, kList, LB_DELETESTRING, static_cast<WPARAM>(from), 0);
  InsertLine(d, to, item);
  // Removing the line loses the selection, and LB_SETCURSEL sends no LBN_SELCHANGE, so the buttons
  // are updated by hand. The same set stays selected, so its summary need not be loaded again.
  SendDlgItemMessageW(d, kList, LB_SETCURSEL, static_cast<WPARAM>(to), 0);
  UpdateButtons(d);
  // At either end UpdateButtons has just disabled the button that was pressed, so the focus goes
  // to the opposite one rather than staying on a disabled control.
  if (to == 0) SetFocus(GetDlgItem(d, kDown));
  if (to == Count(d) - 1) SetFocus(GetDlgItem(d, kUp));
}

INT MoveUp(UI_MsgContext* c, UINT m, WPARAM, LPARAM, const UI_ControlEntry*, const void*) {
  if (m == WM_COMMAND) Move(c, -1);
  return 0;
}
INT MoveDown(UI_MsgContext* c, UINT m, WPARAM, LPARAM, const UI_ControlEntry*, const void*) {
  if (m == WM_COMMAND) Move(c, 1);
  return 0;
}

INT DeleteHandler(UI_MsgContext* c, UINT m, WPARAM, LPARAM, const UI_ControlEntry*, const void*) {
  if (m != WM_COMMAND) return 0;
  HWND d = UI_CtxGetHwnd(c);
  const INT s = Selected(d);
  Item* item = s >= 0 ? ItemAt(d, s) : nullptr;
  // Checked again although UpdateButtons disables the button for such sets; a built-in line with
  // flag 0 is never removed here.
  if (!item || item->flag == 0) {
    EnableWindow(GetDlgItem(d, kDelete), FALSE);
    return 0;
  }
  WCHAR format[256] = {}, label[64] = {}, text[512] = {};
  res_LoadString(UI_IDS_FAV_SET_LABEL, label, 64);
  if (res_LoadString(UI_IDS_FAV_DELETE, format, 256) > 0) fmt_FormatMessage(text, 512, format, static_cast<LPCWSTR>(label));
  if (UI_MessageBoxRes(d, 265, nullptr, MB_ICONQUESTION | MB_OKCANCEL, -3, text) != IDOK) return 0;
  // Only the dialog's line and its copy go here. The change reaches the stored index when
  // OkHandler saves it, so Cancel brings the set back.
  SendDlgItemMessageW(d, kList, LB_DELETESTRING, static_cast<WPARAM>(s), 0);
  delete item;
  // The selection went with the line, so the line stored under slot 1 is chosen wherever it now
  // stands. If there is none, ShowSelected finds no selection and clears the fields.
  for (INT i = 0; i < Count(d); ++i)
    if (ItemAt(d, i)->slot == 1) {
      SendDlgItemMessageW(d, kList, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
      break;
    }
  ShowSelected(c);
  return 0;
}

// Name and comment go into the selected line's copy when their field is left.
INT NameHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM, const UI_ControlEntry*, const void*) {
  if (m != WM_COMMAND || HIWORD(w) != EN_KILLFOCUS) return 0;
  HWND d = UI_CtxGetHwnd(c);
  const INT s = Selected(d);
  Item* item = s >= 0 ? ItemAt(d, s) : nullptr;
  if (!item || item->flag != 1) return 0;
  WCHAR text[64] = {};
  // The limit of 33 includes the terminator, so a name has at most 32 characters.
  GetDlgItemTextW(d, kName, text, 33);
  bool unique = true;
  // The set's own row is skipped, so leaving the field with the name unchanged is not taken for a
  // duplicate. The comparison is exact, including upper and lower case.
  for (INT i = 0; i < Count(d); ++i)
    if (i != s && ItemAt(d, i)->name == reinterpret_cast<const char16_t*>(text)) unique = false;
  // A refused name is replaced in the field by the old one, and neither the copy nor the line
  // changes.
  if (!UI_FavNameUsable(text) || !unique) {
    SetDlgItemTextW(d, kName, W(item->name));
    return 1;
  }
  item->name = reinterpret_cast<const char16_t*>(text);
  // A list box cannot change the text of a line in place, so the line is removed and inserted
  // again at the same row, with the same Item, and selected once more.
  SendDlgItemMessageW(d, kList, LB_DELETESTRING, static_cast<WPARAM>(s), 0);
  InsertLine(d, s, item);
  SendDlgItemMessageW(d, kList, LB_SETCURSEL, static_cast<WPARAM>(s), 0);
  return 0;
}

INT CommentHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM, const UI_ControlEntry*, const void*) {
  if (m != WM_COMMAND || HIWORD(w) != EN_KILLFOCUS) return 0;
  HWND d = UI_CtxGetHwnd(c);
  Item* item = Selected(d) >= 0 ? ItemAt(d, Selected(d)) : nullptr;
  if (!item || item->flag != 1) return 0;
  WCHAR text[UI_FAV_SAVE_COMMENT_CHARS] = {};
  GetDlgItemTextW(d, kComment, text, UI_FAV_SAVE_COMMENT_CHARS);
  item->comment = reinterpret_cast<const char16_t*>(text);
  return 0;
}

// Gathers what the file functions need, and reports false unless state, record and settings are
// all there. The structure only borrows these pointers; nothing in it is to be freed by the
// handlers.
bool Context(UI_MsgContext* c, UI_FavFileContext* out) {
  HWND d = UI_CtxGetHwnd(c);
  UI_SheetState* s = UI_GetState(d);
  UI_FavoritesRecord* r = Record(d);
  DrvDevmode* dm = nullptr;
  DrvPrinterData* pd = nullptr;
  if (!s || !r || !UI_CtxGetSettings(c, &dm, &pd)) return false;
  *out = UI_FavFileContext{s->printer, s->db, dm, pd, static_cast<WORD>(r->capacity)};
  return true;
}

// Takes over the message and frees it after the box closes. Null means that there is nothing to
// say, so the callers pass on a message function's result untested.
void Tell(HWND d, LPWSTR message) {
  if (!message) return;
  UI_MessageBoxRes(d, 265, nullptr, MB_ICONWARNING | MB_OK, -3, message);
  GlobalFree(message);
}

INT ExportHandler(UI_MsgContext* c, UINT m, WPARAM, LPARAM, const UI_ControlEntry*, const void*) {
  if (m != WM_COMMAND) return 0;
  HWND d = UI_CtxGetHwnd(c);
  UI_FavoritesRecord* r = Record(d);
  Item* item = Selected(d) >= 0 ? ItemAt(d, Selected(d)) : nullptr;
  UI_FavFileContext ctx{};
  if (!item || item->flag != 1 || !r || !r->shown || !Context(c, &ctx)) return 0;
  // The proposed file name is the set's name without the characters a file name cannot hold.
  WCHAR path[MAX_PATH] = {};
  // At most 32 characters go into the zeroed buffer, so the name is always terminated. "A/B:
  // draft" is proposed as "AB draft".
  std::memcpy(path, item->name.c_str(), std::min<size_t>(item->name.size(), 32) * 2);
  UI_RemoveChars(path, u"\\/:,;*?\"<>|");
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = d;
  ofn.lpstrFile = path;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrDefExt = u"ini";
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  // Zero means that the user cancelled or the dialog failed; either way nothing is written. On
  // success, path holds the full chosen name in place of the proposal.
  if (!GetSaveFileNameW(&ofn)) return 0;
  // The set keeps its own name, whatever file name was chosen.
  if (!UI_FavExportSet(&ctx, r->shown, W(item->name), W(item->comment), item->slot, path))
    Tell(d, UI_FavExportMessage(path));
  return 0;
}

INT ImportHandler(UI_MsgContext* c, UINT m, WPARAM, LPARAM, const UI_ControlEntry*, const void*) {
  if (m != WM_COMMAND) return 0;
  HWND d = UI_CtxGetHwnd(c);
  UI_FavFileContext ctx{};
  if (!Context(c, &ctx)) return 0;
  WCHAR path[MAX_PATH] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = d;
  ofn.lpstrFile = path;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrDefExt = u"ini";
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileNameW(&ofn)) return 0;
  std::vector<WORD> used;
  // The slots come from the lines on display and not from the record, so sets imported since the
  // dialog opened count as used before OK has saved them.
  for (INT i = 0; i < Count(d); ++i) used.push_back(ItemAt(d, i)->slot);
  DrvDevmode* set = devmode_Alloc(0);
  if (!set) return 0;
  WCHAR name[33] = {}, comment[256] = {};
  WORD slot = 0;
  const INT reason = UI_FavImportSet(&ctx, path, used.data(), static_cast<INT>(used.size()), set, name, comment, &slot);
  // Only the name, comment and slot are used from here on, so the buffer is released before the
  // result is examined and no way out can miss it.
  GlobalFree(set);
  if (reason != UI_FAVFILE_OK) {
    Tell(d, UI_FavImportMessage(path, reason));
    return 0;
  }
  const INT row = InsertLine(d, -1, new Item{reinterpret_cast<const char16_t*>(name),
                                             reinterpret_cast<const char16_t*>(comment), 1, slot});
  SendDlgItemMessageW(d, kList, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
  // Besides showing the new set, this enables the name field, because the line was created with
  // flag 1. The SetFocus on a duplicate name below depends on that.
  ShowSelected(c);
  // A name that another line has already: the user renames the new set.
  for (INT i = 0; i < row; ++i)
    if (ItemAt(d, i)->name == reinterpret_cast<const char16_t*>(name)) {
      WCHAR format[256] = {}, label[64] = {}, text[512] = {};
      res_LoadString(UI_IDS_FAV_SET_LABEL, label, 64);
      if (res_LoadString(UI_IDS_FAV_NAME_IN_USE, format, 256) > 0)
        fmt_FormatMessage(text, 512, format, static_cast<LPCWSTR>(label), static_cast<LPCWSTR>(name));
      UI_MessageBoxRes(d, 265, nullptr, MB_ICONWARNING | MB_OK, -3, text);
      SetFocus(GetDlgItem(d, kName));
      break;
    }
  return 0;
}

INT OkHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* data) {
  if (m != WM_COMMAND) return 0;
  HWND d = UI_CtxGetHwnd(c);
  UI_SheetState* s = UI_GetState(d);
  UI_FavoritesRecord* r = Record(d);
  if (!s || !r) return 0;
  // One element more than the capacity, all 0 at first. Lines with slots 3 and 1 and a capacity of
  // 4 give 3, 1, 0, 0, 0: position is the order on display, and the unused rest stays 0.
  std::vector<WORD> index(static_cast<size_t>(r->capacity) + 1, 0);
  for (INT i = 0; i < Count(d) && i < r->capacity; ++i) {
    const Item* item = ItemAt(d, i);
    index[static_cast<size_t>(i)] = item->slot;
    // A failed save returns before the lines are freed and before the default handler runs, so the
    // dialog keeps its contents and the user can try again.
    if (!fav_SaveEntry(s->printer, item->slot, nullptr, W(item->name), W(item->comment), nullptr)) return 0;
  }
  if (!fav_SaveIndex(s->printer, index.data(), static_cast<WORD>(r->capacity))) return 0;
  // The record is rebuilt only after entries and index have both been saved, so a failure above
  // leaves it as it was.
  UI_FavClearEntries(r);
  for (INT i = 0; i < Count(d); ++i) {
    const Item* item = ItemAt(d, i);
    auto* entry = static_cast<UI_FavEntry*>(GlobalAlloc(GPTR, sizeof(UI_FavEntry)));
    if (!entry) break;
    // GPTR memory is zeroed and at most one character less than the field is copied, so the
    // terminator is already in place. The comment below relies on the same thing with its extra
    // character.
    std::memcpy(entry->name, item->name.c_str(), std::min<size_t>(item->name.size(), UI_FAV_ENTRY_NAME_CHARS - 1) * 2);
    entry->comment = static_cast<LPWSTR>(GlobalAlloc(GPTR, (item->comment.size() + 1) * 2));
    if (entry->comment) std::memcpy(entry->comment, item->comment.c_str(), item->comment.size() * 2);
    entry->flag = item->flag;
    entry->slot = item->slot;
    UI_ListPush(r->entries, entry->slot, 0, entry);
  }
  // The lines are freed after their texts have been copied and before the default handler gets the
  // command, as their pointers exist only in the list box.
  FreeItems(d);
  UI_ControlHandler ok = UI_CtxGetDefaultHandler(c);
  return ok ? ok(c, m, w, l, e, data) : 0;
}

// Drops the dialog's copies without saving, so the record's entries and the stored order stay as
// they were, then lets the default handler carry out the cancel action.
INT CancelHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* data) {
  if (m != WM_COMMAND) return 0;
  FreeItems(UI_CtxGetHwnd(c));
  UI_ControlHandler cancel = UI_CtxGetDefaultHandler(c);
  return cancel ? cancel(c, m, w, l, e, data) : 0;
}

const UI_ButtonAction kOk{UI_ACTION_OK, nullptr};
const UI_ButtonAction kCancel{UI_ACTION_CANCEL, nullptr};
// OK and Cancel have a control kind, and their handlers finish by calling the default one. The
// other entries have kind 0 and their handlers do the whole work. The tree and the two labels have
// no entry, as ShowSelected and UpdateButtons drive them directly.
const UI_ControlEntry kControls[] = {
    {kList, 0, nullptr, 0, ListHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {kUp, 0, nullptr, 0, MoveUp, nullptr, UI_NONE, UI_NONE, nullptr},
    {kDown, 0, nullptr, 0, MoveDown, nullptr, UI_NONE, UI_NONE, nullptr},
    {kDelete, 0, nullptr, 0, DeleteHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {kName, 0, nullptr, 0, NameHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {kComment, 0, nullptr, 0, CommentHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {kImport, 0, nullptr, 0, ImportHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {kExport, 0, nullptr, 0, ExportHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1092, 0, nullptr, UI_KIND_BUTTON, OkHandler, &kOk, UI_NONE, UI_NONE, nullptr},
    {1091, 0, nullptr, UI_KIND_BUTTON, CancelHandler, &kCancel, UI_NONE, UI_NONE, nullptr},
};
constexpr UI_HelpPair kHelp[] = {{1707, 0}, {1706, 0}, {1710, 0}, {1709, 0}, {1708, 0}, {1705, 0}, {1704, 0},
                                 {1702, 0}, {1703, 0}, {1715, 0}, {1716, 0}, {1759, 0}, {1713, 0}, {1711, 0},
                                 {1092, 0}, {1091, 0}, {1090, 0}, {1341, 0}, {0, 0}};

}  // namespace

// The 10 has to match the number of entries in kControls.
const UI_DialogDesc UI_FavManageDesc{kControls, 10, 92100, kHelp, nullptr};

INT_PTR CALLBACK UI_FavManageDlgProc(HWND d, UINT m, WPARAM w, LPARAM l) {
  UI_SlotHandler h = nullptr;
  INT slot = 0;
  // Messages with no slot are left to the system by returning FALSE; the others reach the handlers
  // above through the dispatcher.
  if (!UI_MapMessageToSlot(m, w, l, UI_DLGKIND_MODAL, &h, &slot)) return FALSE;
  return UI_DispatchMessage(d, m, w, l, 36, UI_DLGKIND_MODAL, h);
}
