/*
 * Keeps the working state behind a dialog's controls and moves option values between the settings
 * and the screen. Three stores cooperate: control records with a slot per binding, engine results
 * per option and list item, and a reference-counted cache of option lists.
 * UI_CreateControlRuntimes fills them; then slot values are read from the settings, current
 * bindings and selected items worked out and states evaluated, an order UI_OnSettingsChanged
 * repeats after a change. A new value from a control travels the other way, through
 * UI_ResolveConflict to UI_ConflictNotice. UI_FreeControlRuntime gives back what was taken.
 */
#include "driver/ui/framework/UI_ControlRuntime.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/policy_File.h"
#include "driver/ui/framework/UI_Conflicts.h"
#include "driver/ui/framework/UI_Dispatch.h"
#include "driver/ui/pages/UI_SharedHandlers.h"
#include "platform/prsht.h"
#include "platform/winmem.h"
#include "platform/winstring.h"
#include "platform/winuser.h"

namespace {

constexpr WORD kComboBox = 1;
constexpr WORD kPushButton = 6;
constexpr WORD kCheckBox = 7;
// Options from here up are passed over by UI_ReadControlValue, so their slots get no value from
// the settings. Up to 0x9031 the label can come from a driver string; 0x9032 marks a label to be
// emptied.
constexpr WORD kFirstDriverItem = 0x9000;
constexpr WORD kLastStringItem = 0x9031;
constexpr WORD kNoLabelItem = 0x9032;
constexpr UINT kIdsLabelSuffix = 466;
constexpr UINT kIdsButtonSuffix = 477;

// GPTR zeroes the memory, and the cleanup code counts on that: a half-built record has null where
// an array was not made yet.
template <typename T>
T* Alloc(SIZE_T n = 1) {
  return static_cast<T*>(GlobalAlloc(GPTR, n * sizeof(T)));
}

// The instance holds two lists side by side: index 0 has the control records, index 1 the option
// states.
UI_List* Runtimes(HWND window) {
  UI_SheetInstance* in = UI_GetInstance(window);
  return in && in->runtimes ? in->runtimes[0] : nullptr;
}
UI_List* States(HWND window) {
  UI_SheetInstance* in = UI_GetInstance(window);
  return in && in->runtimes ? in->runtimes[1] : nullptr;
}

// Runtimes are keyed by control id; entries without a window (id -3) by
// their own address, so that two of them in one dialog never share one.
ULONGLONG RuntimeKey(const UI_ControlEntry* e) {
  // The id goes through DWORD so that it is not sign-extended: -1 becomes 0xFFFFFFFF, the same key
  // UI_ListRemoveAndFree builds from its DWORD.
  return e->controlId == UI_NONE ? ULONGLONG(reinterpret_cast<uintptr_t>(e)) : ULONGLONG(DWORD(e->controlId));
}
ULONGLONG WindowKey(HWND window) { return ULONGLONG(reinterpret_cast<uintptr_t>(window)); }

// Frees the record and its arrays but gives back no option-list references. Those marked in held
// have to be released before, while held can still be read.
void FreeRuntime(UI_ControlRuntime* rt) {
  if (!rt) return;
  if (rt->options) GlobalFree(rt->options);
  if (rt->held) GlobalFree(rt->held);
  GlobalFree(rt);
}

// The record is taken out of the node before the removal, because the node must not be used after
// it. False means that there was no such record.
bool UnlinkRuntime(HWND window, ULONGLONG key, UI_List* list) {
  UI_ListNode* node = UI_ListFindNode(list, key, WindowKey(window), nullptr);
  if (!node) return false;
  auto* rt = static_cast<UI_ControlRuntime*>(node->payload);
  UI_ListRemove(list, key, WindowKey(window));
  FreeRuntime(rt);
  return true;
}

// A record found also proves that entry is not null, which is why entry->bindingCount can be read
// after it. An entry without bindings has a record with no options array.
UI_OptionSlot* Element(HWND window, const UI_ControlEntry* entry, INT n) {
  UI_ControlRuntime* rt = UI_GetControlRuntime(window, entry);
  if (!rt || n < 0 || n >= entry->bindingCount || !rt->options) return nullptr;
  return &rt->options[n];
}

DmValueSlot* SlotValue(UI_OptSlot* slot) { return &slot->value; }

bool Displayable(SHORT state) { return state == UI_DISPLAY_NORMAL || state == UI_DISPLAY_DIMMED; }

// The label text as the pages compose labels: the name with the entry's
// prefix text, then the suffix string (0: none).
void ComposeLabel(HWND label, INT prefixId, LPCWSTR name, UINT suffixId) {
  // At most 255 characters of the name are taken; the 64 extra in text leave room for the prefix
  // and suffix.
  WCHAR source[256] = {};
  if (name) lstrcpynW(source, name, 256);
  WCHAR text[256 + 64] = {};
  if (UI_FormatLabelText(UI_GetResourceModule(), text, source, prefixId, suffixId ? INT(suffixId) : UI_NONE, nullptr))
    SetWindowTextW(label, text);
}

// The list ends at 0, so option 0 is not found, and a null list means that nothing changed.
bool IsChanged(const WORD* ids, WORD option) {
  for (const WORD* p = ids; p && *p; ++p)
    if (*p == option) return true;
  return false;
}

// Text and visibility are handled apart: relabel decides whether the text is composed again, while
// UI_ShowLabelState runs for each label window found, so a new state shows even where the text
// stays.
BOOL RefreshLabels(UI_MsgContext* context, const UI_ControlEntry* controls, INT count, BOOL onlyChanged,
                   const WORD* changedIds) {
  if (!context) return 0;
  HWND dialog = context->dialog;
  for (INT i = 0; controls && i < count; ++i) {
    const UI_ControlEntry* e = &controls[i];
    if (e->labelId == UI_NONE) continue;
    HWND label = GetDlgItem(dialog, e->labelId);
    if (!label) continue;
    UI_OptSlot* slot = UI_CtlGetCurrentOptSlot(dialog, e);
    if (!slot) {
      UI_ShowLabelState(label, e, context->changesAllowed, 0);
      continue;
    }
    SHORT state = 0;
    DWORD detail = 0;
    const bool hasState = UI_GetOptionDisplayState(dialog, slot->option, &state, &detail) != 0;
    bool relabel = true;
    // A control with one binding keeps its text if its option is not in changedIds. With several
    // bindings the current one may have moved to another option, whose name then has to appear, so
    // the text is not held back here.
    if (onlyChanged) {
      if (e->bindingCount < 0) relabel = false;
      else if (e->bindingCount == 1 && !IsChanged(changedIds, slot->option)) relabel = false;
    }
    OptionList* list = UI_CtxFindOptionList(context, slot->option);
    if (list && hasState) {
      if (state == UI_DISPLAY_HIDDEN && onlyChanged && e->labelPrefixTextId == UI_NONE) relabel = false;
      if (relabel) ComposeLabel(label, e->labelPrefixTextId, UI_OptionListName(list), e->kind == kCheckBox ? 0 : kIdsLabelSuffix);
    } else if (slot->option == kNoLabelItem) {
      if (relabel) SetWindowTextW(label, u"");
    } else if (slot->option >= kFirstDriverItem && slot->option <= kLastStringItem) {
      // A driver-data string item: its state is the item's own check, its
      // label the item's string.
      UI_SheetState* s = UI_GetState(dialog);
      // A temporary result keeps this check away from the stored option states. If the check
      // fails, state keeps the value it had.
      cfl_Result* r = cfl_CreateResult();
      if (s && r &&
          cfl_CheckItemValue(0, s->printer, context->db, context->dm, context->pd, nullptr, slot->option, slot->type,
                             nullptr, r, nullptr, 0) == CFL_OK)
        state = SHORT(r->kind);
      cfl_FreeResult(r);
      if (relabel && state != UI_DISPLAY_HIDDEN) {
        const INT suffix = e->kind == kPushButton ? INT(kIdsButtonSuffix) : e->kind == kCheckBox ? UI_NONE
                                                                                                  : INT(kIdsLabelSuffix);
        WCHAR text[256 + 64] = {};
        if (UI_FormatDriverStringLabel(dialog, text, slot->option, e->labelPrefixTextId, suffix, nullptr))
          SetWindowTextW(label, text);
      }
    }
    UI_ShowLabelState(label, e, context->changesAllowed, state);
  }
  return 1;
}

}  // namespace

// ---- Runtime records and slots ----

INT UI_CtlCreateRuntime(HWND window, const UI_ControlEntry* entry, UI_List* runtimes) {
  // Answers 0 for a new record, 2 when the control already has one and -1 on bad arguments or lack
  // of memory. UI_CreateControlRuntimes relies on the 2 to leave older records alone when it
  // undoes its work.
  if (!window || !entry || !runtimes) return -1;
  const ULONGLONG key = RuntimeKey(entry);
  if (UI_ListFindNode(runtimes, key, WindowKey(window), nullptr)) return 2;
  auto* rt = Alloc<UI_ControlRuntime>();
  if (!rt) return -1;
  rt->controlId = DWORD(entry->controlId);
  // No binding is chosen yet: that needs the option states, which UI_SyncControlSelections
  // consults later.
  rt->current = UI_NO_BINDING;
  const INT n = entry->bindingCount > 0 ? entry->bindingCount : 0;
  if (n) {
    rt->options = Alloc<UI_OptionSlot>(SIZE_T(n));
    rt->held = Alloc<BYTE>(SIZE_T(n));
    if (!rt->options || !rt->held) {
      FreeRuntime(rt);
      return -1;
    }
    for (INT j = 0; j < n; ++j) {
      rt->options[j].selected = -1;
      rt->options[j].slot.option = entry->bindings[j].option;
    }
  }
  // Until the push succeeds the list does not know the record, so a failure has to free it here.
  if (!UI_ListPush(runtimes, key, WindowKey(window), rt)) {
    FreeRuntime(rt);
    return -1;
  }
  return 0;
}

UI_ControlRuntime* UI_GetControlRuntime(HWND window, const UI_ControlEntry* entry) {
  if (!window || !entry) return nullptr;
  UI_ListNode* node = UI_ListFindNode(Runtimes(window), RuntimeKey(entry), WindowKey(window), nullptr);
  return node ? static_cast<UI_ControlRuntime*>(node->payload) : nullptr;
}

INT UI_CtlGetCurrentIndex(HWND window, const UI_ControlEntry* entry) {
  if (!entry) return -1;
  // A single binding answers 0 even without a record or with rt->current still unset, so such a
  // control does not lose its option while it is hidden.
  if (entry->bindingCount == 1) return 0;
  UI_ControlRuntime* rt = UI_GetControlRuntime(window, entry);
  return rt ? rt->current : -1;
}

// The display state is not consulted, so a hidden binding can be chosen here; the next
// UI_SyncControlSelections then moves to the first displayable one, if there is one.
BOOL UI_CtlSetCurrentIndex(HWND window, const UI_ControlEntry* entry, INT n) {
  UI_ControlRuntime* rt = UI_GetControlRuntime(window, entry);
  if (!rt || n < 0 || n >= entry->bindingCount) return 0;
  rt->current = n;
  return 1;
}

INT UI_CtlGetSlotItemIndex(HWND window, const UI_ControlEntry* entry, INT n) {
  UI_OptionSlot* e = Element(window, entry, n);
  return e ? e->selected : -1;
}

INT UI_CtlGetCurrentItemIndex(HWND window, const UI_ControlEntry* entry) {
  const INT n = UI_CtlGetCurrentIndex(window, entry);
  return n < 0 ? -1 : UI_CtlGetSlotItemIndex(window, entry, n);
}

// The pointer leads into the control's record and dies with it, so it must not be kept across
// UI_FreeControlRuntime.
UI_OptSlot* UI_CtlGetOptSlot(const UI_MsgContext* context, const UI_ControlEntry* entry, INT n) {
  if (!context) return nullptr;
  UI_OptionSlot* e = Element(context->dialog, entry, n);
  return e ? &e->slot : nullptr;
}

UI_OptSlot* UI_CtlGetCurrentOptSlot(HWND window, const UI_ControlEntry* entry) {
  if (!UI_GetControlRuntime(window, entry)) return nullptr;
  const INT n = UI_CtlGetCurrentIndex(window, entry);
  UI_OptionSlot* e = n < 0 ? nullptr : Element(window, entry, n);
  return e ? &e->slot : nullptr;
}

// Outputs the caller does not want may be null. value receives the address of the slot's own
// value, so writing through it changes the slot.
BOOL UI_OptSlotGet(UI_OptSlot* slot, WORD* option, WORD* type, INT* size, DmValueSlot** value) {
  if (!slot) return 0;
  if (option) *option = slot->option;
  if (type) *type = slot->type;
  if (size) *size = slot->size;
  if (value) *value = SlotValue(slot);
  return 1;
}
WORD UI_OptSlotGetOptionId(const UI_OptSlot* slot) { return slot ? slot->option : 0; }
WORD UI_OptSlotGetType(const UI_OptSlot* slot) { return slot ? slot->type : 0; }
// A text value sits in the slot as a pointer, which is handed out as it is, without a copy.
LPCWSTR UI_OptSlotGetTextRef(const UI_OptSlot* slot) {
  return slot && slot->type == DM_TYPE_TEXT ? reinterpret_cast<LPCWSTR>(uintptr_t(slot->value)) : nullptr;
}

// 0 stands for no current binding, and callers such as UI_CtlGetDisplayState test for it before
// they look the option up.
DWORD UI_CtlGetCurrentBinding(HWND window, const UI_ControlEntry* entry) {
  return UI_OptSlotGetOptionId(UI_CtlGetCurrentOptSlot(window, entry));
}

// Works on the plain control id, so it is not meant for the records that RuntimeKey files under an
// entry's address.
void UI_ListRemoveAndFree(HWND window, DWORD controlId, UI_List* runtimes) {
  UnlinkRuntime(window, ULONGLONG(controlId), runtimes);
}

// Coupled controls share the same bindings array by address; equal contents in another array do
// not count. The first hit in table order wins, which can be entry itself if kind is its own kind.
const UI_ControlEntry* UI_FindCoupledControl(const UI_MsgContext* context, HWND window, const UI_ControlEntry* entry,
                                             WORD kind) {
  if (!context || !entry || !entry->bindings) return nullptr;
  const UI_ControlEntry* controls = nullptr;
  INT count = 0;
  if (!UI_GetDialogControls(window ? window : context->dialog, context->dialogIndex, &controls, &count)) return nullptr;
  for (INT i = 0; i < count; ++i)
    if (controls[i].bindings == entry->bindings && controls[i].kind == kind) return &controls[i];
  return nullptr;
}

BOOL UI_SelectBindingByValue(HWND window, const UI_MsgContext*, const UI_ControlEntry* entry, INT dialogIndex,
                             INT otherControlId) {
  // The binding is chosen by the other control's current option, not by a setting's value. If the
  // other control stands on option 7 and entry binds 295 and 7 in that order, entry moves to
  // binding 1.
  const UI_ControlEntry* other = UI_FindControl(window, dialogIndex, otherControlId);
  if (!entry || !other) return 0;
  const WORD option = WORD(UI_CtlGetCurrentBinding(window, other));
  INT position = 0;
  if (!option || !UI_CtlFindOption(entry, option, &position)) return 0;
  return UI_CtlSetCurrentIndex(window, entry, position);
}

BOOL UI_CtlGetRange(const UI_MsgContext* context, const UI_ControlEntry* entry, INT* minimum, INT* maximum) {
  if (!context || !entry || !minimum || !maximum) return 0;
  // A combo box takes its limits from the fixed table, keyed by its first binding. For an option
  // not listed there the answer is 1 with both outputs untouched, so the caller has to preset
  // them.
  if (entry->kind == kComboBox) {
    struct Fixed { WORD option; INT lo, hi; };
    static constexpr Fixed kFixed[] = {{306, 7, 600}, {359, 5, 24}, {385, 50, 240}};
    const WORD option = entry->bindingCount > 0 ? entry->bindings[0].option : 0;
    for (const Fixed& f : kFixed)
      if (f.option == option) {
        *minimum = f.lo;
        *maximum = f.hi;
        return 1;
      }
    return 1;
  }
  OptionList* list = UI_CtlGetCurrentOptionList(context->dialog, entry);
  if (!list) return 0;
  switch (optlist_GetKind(list)) {
    // The range of a list is in positions counted from 1, so five entries give 1 to 5.
    case OPT_KIND_LIST:
      *minimum = 1;
      *maximum = optlist_GetCount(list);
      return 1;
    case OPT_KIND_RANGE:
    case OPT_KIND_TEXT: {
      OptionEntry* lo = optlist_GetEntry(list, 0);
      OptionEntry* hi = optlist_GetEntry(list, 1);
      if (!lo || !hi) return 0;
      // Entries 0 and 1 hold the lower and upper limit. Range limits are converted by the list's
      // value type; text limits are the low word read as signed, so 0xFFFF comes out as -1.
      if (optlist_GetKind(list) == OPT_KIND_RANGE) {
        *minimum = dm_ValueToInt(list->valueType, &lo->value);
        *maximum = dm_ValueToInt(list->valueType, &hi->value);
      } else {
        *minimum = SHORT(WORD(lo->value));
        *maximum = SHORT(WORD(hi->value));
      }
      return 1;
    }
    default: return 0;
  }
}

// ---- Option lists and option states ----

INT UI_AcquireOptionList(HWND window, HMODULE resources, DddDatabase* db, WORD option, DWORD, void*,
                         OptionList** list) {
  // An answer of 0 adds one reference, to be given back through UI_ReleaseOptionList. -2 means
  // that no list could be built for the option, which UI_CreateControlRuntimes tolerates; -1 is a
  // failure.
  UI_List* cache = UI_GetOptionListCache(window);
  if (!cache || !db || !list) return -1;
  // A cached list comes back as it was first built, from the settings of that moment. Later
  // changes to the settings do not rebuild it here.
  if (UI_ListNode* node = UI_ListFindNode(cache, option, UI_LIST_ANY_SUBKEY, nullptr)) {
    auto* cached = static_cast<UI_CachedOptionList*>(node->payload);
    ++cached->references;
    *list = cached->list;
    return 0;
  }
  UI_SheetState* state = UI_GetState(window);
  DrvDevmode* dm = nullptr;
  DrvPrinterData* pd = nullptr;
  if (!state || !UI_GetSettings(window, &dm, &pd)) return -1;
  INT units[2] = {0, 0};
  UI_GetUnitFlags(state, units);
  OptionList* made = item_BuildFilteredOptionList(state->printer, db, option, resources, 0, nullptr, dm, pd, units);
  if (!made) return -2;
  auto* cached = Alloc<UI_CachedOptionList>();
  // Without a cache entry UI_ReleaseOptionList could not find the list later, so a failed push
  // destroys it at once.
  if (!cached || !UI_ListPush(cache, option, 0, cached)) {
    if (cached) GlobalFree(cached);
    optlist_Destroy(made);
    return -1;
  }
  cached->option = option;
  cached->list = made;
  cached->references = 1;
  *list = made;
  return 0;
}

BOOL UI_ReleaseOptionList(HWND window, WORD option) {
  UI_List* cache = UI_GetOptionListCache(window);
  UI_ListNode* node = UI_ListFindNode(cache, option, UI_LIST_ANY_SUBKEY, nullptr);
  if (!node) return 0;
  auto* cached = static_cast<UI_CachedOptionList*>(node->payload);
  // With two holders the first release takes the count from 2 to 1 and the list stays; the second
  // takes it to 0 and destroys it. The entry leaves the cache first, so that no lookup can return
  // a destroyed list.
  if (--cached->references <= 0) {
    UI_ListRemove(cache, node->key, node->subkey);
    optlist_Destroy(cached->list);
    GlobalFree(cached);
  }
  return 1;
}

// Takes no reference: the list is valid only as long as some holder keeps its own.
OptionList* UI_CtxFindOptionList(const UI_MsgContext* context, WORD option) {
  if (!context) return nullptr;
  UI_ListNode* node = UI_ListFindNode(UI_GetOptionListCache(context->dialog), option, UI_LIST_ANY_SUBKEY, nullptr);
  return node ? static_cast<UI_CachedOptionList*>(node->payload)->list : nullptr;
}

OptionList* UI_CtlGetOptionList(HWND window, const UI_ControlEntry* entry, INT n) {
  if (!entry || n < 0 || n >= entry->bindingCount) return nullptr;
  UI_ListNode* node =
      UI_ListFindNode(UI_GetOptionListCache(window), entry->bindings[n].option, UI_LIST_ANY_SUBKEY, nullptr);
  return node ? static_cast<UI_CachedOptionList*>(node->payload)->list : nullptr;
}

OptionList* UI_CtlGetCurrentOptionList(HWND window, const UI_ControlEntry* entry) {
  const INT n = UI_CtlGetCurrentIndex(window, entry);
  return n < 0 ? nullptr : UI_CtlGetOptionList(window, entry, n);
}

LPCWSTR UI_CtlGetOptionName(HWND window, const UI_ControlEntry* entry, INT n) {
  return UI_OptionListName(UI_CtlGetOptionList(window, entry, n));
}
LPCWSTR UI_OptionListName(const OptionList* list) { return list ? list->name : nullptr; }

// Gives the index of the first entry that equals value when compared as type, or -1. The same
// index addresses the item's result in the option state.
INT UI_OptionListFindValue(OptionList* list, const void* value, WORD type) {
  if (!list || !value) return -1;
  for (INT i = 0; i < optlist_GetCount(list); ++i)
    if (dm_CompareValues(type, &list->entries[i].value, value) == 0) return i;
  return -1;
}

BOOL UI_CtxGetCurrentOptionItem(const UI_MsgContext* context, WORD option, OptionEntry** entry) {
  if (!context || !entry) return 0;
  OptionList* list = UI_CtxFindOptionList(context, option);
  if (!list && UI_AcquireOptionList(context->dialog, UI_GetResourceModule(), context->db, option, 0, nullptr, &list) != 0)
    return 0;
  // The value comes from the settings and not from a slot, so the answer does not depend on
  // UI_ReadControlValues having run.
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(option, context->dm, context->pd, &type, &size, &v) != DM_ST_OK) return 0;
  OptionEntry* e = optlist_GetEntry(list, UI_OptionListFindValue(list, &v, type));
  if (!e) return 0;
  *entry = e;
  return 1;
}

BOOL UI_CtxGetOptionItemText(const UI_MsgContext* context, WORD option, LPCWSTR* text) {
  OptionEntry* e = nullptr;
  if (!text || !UI_CtxGetCurrentOptionItem(context, option, &e)) return 0;
  *text = e->text;
  return 1;
}

void UI_OptionStateFree(UI_OptionState* state) {
  if (!state) return;
  cfl_FreeResult(state->result);
  if (state->entries) {
    for (INT i = 0; i < state->count; ++i) cfl_FreeResult(state->entries[i]);
    GlobalFree(state->entries);
  }
  GlobalFree(state);
}

// Makes one result for the option as a whole and one for each item: a list of five entries takes
// six results. 2 means that the option already has a state, for example from another control bound
// to it.
INT UI_CreateOptionState(HWND window, WORD option, INT count) {
  UI_List* states = States(window);
  if (!states || count < 0) return -1;
  if (UI_ListFindNode(states, option, UI_LIST_ANY_SUBKEY, nullptr)) return 2;
  auto* s = Alloc<UI_OptionState>();
  if (!s) return -1;
  s->option = option;
  s->result = cfl_CreateResult();
  bool ok = s->result != nullptr;
  if (ok && count > 0) {
    s->entries = Alloc<cfl_Result*>(SIZE_T(count));
    ok = s->entries != nullptr;
    // count is set before the results are made, so that after a failure midway UI_OptionStateFree
    // still reaches those that exist.
    if (ok) s->count = count;
    for (INT i = 0; ok && i < count; ++i) ok = (s->entries[i] = cfl_CreateResult()) != nullptr;
  }
  if (!ok || !UI_ListPush(states, option, 0, s)) {
    UI_OptionStateFree(s);
    return -1;
  }
  return 0;
}

UI_OptionState* UI_FindOptionState(HWND window, WORD option) {
  UI_ListNode* node = UI_ListFindNode(States(window), option, UI_LIST_ANY_SUBKEY, nullptr);
  return node ? static_cast<UI_OptionState*>(node->payload) : nullptr;
}

// Answers 1 also when there is no state, since several controls may be bound to one option and
// each of them asks for it to go.
BOOL UI_DestroyOptionState(WORD option, UI_List* states) {
  UI_ListNode* node = UI_ListFindNode(states, option, UI_LIST_ANY_SUBKEY, nullptr);
  if (!node) return 1;
  auto* s = static_cast<UI_OptionState*>(node->payload);
  UI_ListRemove(states, node->key, node->subkey);
  UI_OptionStateFree(s);
  return 1;
}

// Null for an index outside the items, including the -1 of UI_OptionListFindValue, so a search
// result can be passed straight in.
cfl_Result* UI_OptionStateItemAt(UI_OptionState* state, INT n) {
  return state && n >= 0 && n < state->count ? state->entries[n] : nullptr;
}
cfl_Result* UI_GetOptionItemState(HWND window, WORD option, INT n) {
  return UI_OptionStateItemAt(UI_FindOptionState(window, option), n);
}

BOOL UI_GetOptionItemStateValue(HWND window, WORD option, INT n, WORD* kind, DWORD* detail) {
  cfl_Result* r = UI_GetOptionItemState(window, option, n);
  if (!r) return 0;
  if (kind) *kind = r->kind;
  if (detail) *detail = r->uiWord;
  return 1;
}

BOOL UI_SetOptionItemState(HWND window, WORD option, INT n, WORD kind) {
  cfl_Result* r = UI_GetOptionItemState(window, option, n);
  if (!r) return 0;
  r->kind = kind;
  return 1;
}

BOOL UI_GetOptionDisplayState(HWND window, WORD option, SHORT* state, DWORD* detail) {
  UI_OptionState* s = UI_FindOptionState(window, option);
  if (!s || !s->result || !state) return 0;
  UI_SheetState* session = UI_GetState(window);
  INT flags = 0;
  if (session && session->db && session->db->policy && policy_GetItemFlags(option, session->db->policy, &flags)) {
    // Policy outranks the engine's result, and within it hide beats dim-out and dim-out beats
    // show: an option flagged both hide and show is hidden. If byPolicy stays -1 the policy has no
    // say and the engine's result counts.
    SHORT byPolicy = -1;
    if (flags & POLICY_HIDE) byPolicy = UI_DISPLAY_HIDDEN;
    else if (flags & POLICY_DIMOUT) byPolicy = UI_DISPLAY_DISABLED;
    else if (flags & POLICY_SHOW) byPolicy = UI_DISPLAY_NORMAL;
    if (byPolicy >= 0) {
      *state = byPolicy;
      if (detail) *detail = 0;
      return 1;
    }
  }
  *state = SHORT(s->result->kind);
  if (detail) *detail = s->result->uiWord;
  return 1;
}

// This changes the stored result alone: a policy flag still wins when the state is read, and the
// next evaluation of the option can overwrite what is set here.
BOOL UI_SetOptionDisplayState(HWND window, WORD option, SHORT state) {
  UI_OptionState* s = UI_FindOptionState(window, option);
  if (!s || !s->result) return 0;
  s->result->kind = WORD(state);
  return 1;
}

BOOL UI_CtlGetDisplayState(HWND window, const UI_ControlEntry* entry, SHORT* state, DWORD* detail) {
  const WORD option = WORD(UI_CtlGetCurrentBinding(window, entry));
  return option ? UI_GetOptionDisplayState(window, option, state, detail) : 0;
}

// ids receives a pointer into the option's result, not a copy, so it must not outlive the option
// state.
BOOL UI_CtlGetDependentIds(HWND window, const UI_ControlEntry* entry, const WORD** ids, WORD* count) {
  const WORD option = WORD(UI_CtlGetCurrentBinding(window, entry));
  UI_OptionState* s = option ? UI_FindOptionState(window, option) : nullptr;
  if (!s || !s->result || !ids || !count) return 0;
  *ids = s->result->deps;
  *count = s->result->depCount;
  return 1;
}

// ---- Dialog-wide operations ----

BOOL UI_FreeControlRuntime(UI_MsgContext* context, const UI_ControlEntry* controls, INT count) {
  if (!context) return 0;
  HWND window = context->dialog;
  UI_List* runtimes = Runtimes(window);
  UI_List* states = States(window);
  for (INT i = 0; controls && i < count; ++i) {
    const UI_ControlEntry* e = &controls[i];
    if (e->bindingCount <= 0) continue;
    UI_ControlRuntime* rt = UI_GetControlRuntime(window, e);
    for (INT j = 0; j < e->bindingCount; ++j) {
      // Only a reference this runtime took: the cache is shared by the
      // session's dialogs.
      if (rt && rt->held && rt->held[j]) UI_ReleaseOptionList(window, e->bindings[j].option);
      UI_DestroyOptionState(e->bindings[j].option, states);
    }
    // The record goes last, because held is part of it and the loop above reads it.
    UnlinkRuntime(window, RuntimeKey(e), runtimes);
  }
  return 1;
}

BOOL UI_CreateControlRuntimes(HWND window, UI_MsgContext* context, UI_SheetInstance* instance,
                              const UI_ControlEntry* controls, INT count) {
  if (!window || !context || !instance || !instance->runtimes) return 0;
  UI_List* runtimes = instance->runtimes[0];
  // What this call made, so that a failure takes back only that: the pages
  // of a sheet share the instance's states and the session's lists.
  struct Made {
    std::vector<const UI_ControlEntry*> runtimes;
    std::vector<WORD> states;
    std::vector<std::pair<const UI_ControlEntry*, INT>> references;
  } made;
  bool ok = true;
  for (INT i = 0; ok && controls && i < count; ++i) {
    const UI_ControlEntry* e = &controls[i];
    if (e->bindingCount <= 0 || !e->bindings) continue;
    // A 2 from here means that the record was there before. It is used and completed but not noted
    // in made, so a later failure leaves it in place.
    const INT got = UI_CtlCreateRuntime(window, e, runtimes);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) made.runtimes.push_back(e);
    // This lookup goes through the window's own instance, so instance has to be that one, or the
    // record just made would not be found.
    UI_ControlRuntime* rt = UI_GetControlRuntime(window, e);
    for (INT j = 0; ok && j < e->bindingCount; ++j) {
      // A binding marked as held took its reference in an earlier call. A second one would have no
      // release to match it, as UI_FreeControlRuntime gives back one per mark.
      if (rt->held[j]) continue;
      OptionList* list = nullptr;
      const INT acquired = UI_AcquireOptionList(window, UI_GetResourceModule(), context->db, e->bindings[j].option, 0,
                                                nullptr, &list);
      // An option for which no list can be built is no failure: the binding stays without a list,
      // and the passes that need one skip it.
      if (acquired == -2) continue;
      if (acquired != 0) {
        ok = false;
        break;
      }
      rt->held[j] = 1;
      made.references.emplace_back(e, j);
      const INT entries = optlist_GetCount(list);
      // The state gets one result per entry of the list as it is now; a negative count is taken as
      // an empty list.
      const INT state = UI_CreateOptionState(window, e->bindings[j].option, entries < 0 ? 0 : entries);
      if (state < 0) ok = false;
      else if (state == 0) made.states.push_back(e->bindings[j].option);
    }
  }
  if (ok) return 1;
  // held is cleared along with the reference because a record from an earlier call survives this
  // and must not claim a list it no longer holds. Records made here go last, since they are still
  // looked up in this loop.
  for (auto& [e, j] : made.references) {
    UI_ReleaseOptionList(window, e->bindings[j].option);
    if (UI_ControlRuntime* rt = UI_GetControlRuntime(window, e)) rt->held[j] = 0;
  }
  for (WORD option : made.states) UI_DestroyOptionState(option, instance->runtimes[1]);
  for (const UI_ControlEntry* e : made.runtimes) UnlinkRuntime(window, RuntimeKey(e), runtimes);
  return 0;
}

BOOL UI_ReadControlValue(UI_MsgContext* context, const UI_ControlEntry* entry) {
  if (!context || !entry) return 0;
  UI_ControlRuntime* rt = UI_GetControlRuntime(context->dialog, entry);
  // A control without a record has no slots to fill, which counts as success.
  if (!rt) return 1;
  for (INT j = 0; j < entry->bindingCount; ++j) {
    UI_OptSlot& s = rt->options[j].slot;
    if (s.option >= kFirstDriverItem) continue;
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    // The first setting that cannot be read ends the call with 0; slots filled before it keep
    // their new values.
    if (dm_GetValue(s.option, context->dm, context->pd, &type, &size, &v) != DM_ST_OK) return 0;
    s.type = type;
    s.size = size;
    s.value = v;
  }
  return 1;
}

BOOL UI_ReadControlValues(UI_MsgContext* context, const UI_ControlEntry* controls, INT count) {
  if (!context) return 0;
  for (INT i = 0; controls && i < count; ++i)
    if (!UI_ReadControlValue(context, &controls[i])) return 0;
  return 1;
}

BOOL UI_SyncControlSelections(UI_MsgContext* context, const UI_ControlEntry* controls, INT count) {
  if (!context) return 0;
  HWND window = context->dialog;
  for (INT i = 0; controls && i < count; ++i) {
    const UI_ControlEntry* e = &controls[i];
    UI_ControlRuntime* rt = UI_GetControlRuntime(window, e);
    if (!rt) continue;
    // A current binding that has lost its list or may no longer be displayed is dropped, and the
    // loop below takes the first displayable one. If binding 0 has become hidden and binding 1 is
    // normal, current goes from 0 to none and then to 1.
    if (rt->current >= 0 && rt->current < e->bindingCount) {
      SHORT state = 0;
      if (!UI_CtlGetOptionList(window, e, rt->current)) {
        rt->current = UI_NO_BINDING;
      } else {
        if (!UI_GetOptionDisplayState(window, e->bindings[rt->current].option, &state, nullptr)) return 0;
        if (!Displayable(state)) rt->current = UI_NO_BINDING;
      }
    }
    for (INT j = 0; j < e->bindingCount; ++j) {
      OptionList* list = UI_CtlGetOptionList(window, e, j);
      if (!list) continue;
      SHORT state = 0;
      if (!UI_GetOptionDisplayState(window, e->bindings[j].option, &state, nullptr)) return 0;
      if (rt->current < 0 && Displayable(state)) rt->current = j;
      const WORD kind = optlist_GetKind(list);
      // These two kinds have items to select. The slot must have been read before, or the index
      // found here belongs to an older value.
      if (kind == OPT_KIND_TWO_STATE || kind == OPT_KIND_LIST)
        rt->options[j].selected = UI_OptionListFindValue(list, &rt->options[j].slot.value, rt->options[j].slot.type);
    }
  }
  // A lone binding stays current even when it is hidden, so that the control still has an option
  // whose state can be looked up.
  for (INT i = 0; controls && i < count; ++i) {
    UI_ControlRuntime* rt = UI_GetControlRuntime(window, &controls[i]);
    if (rt && rt->current < 0 && controls[i].bindingCount == 1) rt->current = 0;
  }
  return 1;
}

BOOL UI_EvaluateOptionItems(HWND window, DrvDevmode* dm, DrvPrinterData* pd, const UI_ControlEntry* entry, WORD option,
                            WORD type, OptionList* list, INT binding, WORD mode, const WORD* changedIds) {
  UI_OptionState* s = UI_FindOptionState(window, option);
  UI_SheetState* session = UI_GetState(window);
  if (!s || !session || !list) return 0;
  // The option as a whole is checked first, with a null value, into s->result. The items follow,
  // each with its own value into its own result.
  if (cfl_CheckItemValue(0, session->printer, session->db, dm, pd, changedIds, option, type, nullptr, s->result,
                         nullptr, 0) != CFL_OK)
    return 0;
  const WORD kind = optlist_GetKind(list);
  if (kind == OPT_KIND_NONE) return 0;
  if (kind == OPT_KIND_RANGE || kind == OPT_KIND_TEXT) return 1;
  INT first = 0, last = optlist_GetCount(list) - 1;
  // Mode 2 checks just the selected item again. With nothing selected, the check of the option as
  // a whole is enough.
  if (mode == 2) {
    first = last = UI_CtlGetSlotItemIndex(window, entry, binding);
    if (first < 0) return 1;
  }
  // The number of results was fixed when the state was made. With five results and a selected
  // index of 5, last becomes 4 and the loop does not run; in a longer list the surplus entries are
  // left out.
  if (last >= s->count) last = s->count - 1;
  for (INT i = first; i <= last; ++i) {
    OptionEntry* e = optlist_GetEntry(list, i);
    if (!e || cfl_CheckItemValue(0, session->printer, session->db, dm, pd, changedIds, option, list->valueType,
                                 &e->value, s->entries[i], nullptr, 0) != CFL_OK)
      return 0;
  }
  return 1;
}

BOOL UI_RefreshOptionStates(UI_MsgContext* context, const UI_ControlEntry* controls, INT count, WORD mask,
                            const WORD* changedIds) {
  if (!context) return 0;
  HWND window = context->dialog;
  for (INT i = 0; controls && i < count; ++i) {
    const UI_ControlEntry* e = &controls[i];
    UI_ControlRuntime* rt = UI_GetControlRuntime(window, e);
    if (!rt) continue;
    for (INT j = 0; j < e->bindingCount; ++j) {
      // mask picks the bindings by their flags and is also passed on as the evaluation mode, so a
      // mask of 2 checks selected items only.
      if (!(e->bindings[j].flags & mask)) continue;
      OptionList* list = UI_CtlGetOptionList(window, e, j);
      if (!list) continue;
      const UI_OptSlot& s = rt->options[j].slot;
      if (!UI_EvaluateOptionItems(window, context->dm, context->pd, e, s.option, s.type, list, j, mask, changedIds))
        return 0;
    }
  }
  return 1;
}

BOOL UI_OnSettingsChanged(UI_MsgContext* context, WORD* changedIds) {
  if (!context) return 0;
  context->message = UIM_REFRESH;
  // PSM_CHANGED makes the property sheet enable its Apply button; it goes to the parent because
  // the sheet is the parent window of a page.
  if (context->kind == UI_DLGKIND_TAB)
    SendMessageW(GetParent(context->dialog), PSM_CHANGED, reinterpret_cast<WPARAM>(context->dialog), 0);
  const UI_ControlEntry* controls = nullptr;
  INT count = 0;
  if (!UI_GetDialogControls(context->dialog, context->dialogIndex, &controls, &count)) return 1;
  // The order matters. An evaluation may look at the selected item, so the selections are first
  // set from fresh values; the new states can then rule out a current binding, so the selections
  // are worked out once more.
  if (!UI_ReadControlValues(context, controls, count) || !UI_SyncControlSelections(context, controls, count) ||
      !UI_RefreshOptionStates(context, controls, count, UI_BIND_EVAL_ON_CHANGE, changedIds) ||
      !UI_SyncControlSelections(context, controls, count))
    return 0;
  UI_BroadcastToControls(context, UIM_REFRESH, 0, reinterpret_cast<LPARAM>(changedIds), controls, count, 0);
  // Labels come after the broadcast because UI_ShowLabelState may copy the enabled state of a
  // control, which the controls can change while they handle UIM_REFRESH.
  return RefreshLabels(context, controls, count, TRUE, changedIds);
}

BOOL UI_RefreshControls(UI_MsgContext* context, const UI_ControlEntry* controls, INT count, BOOL onlyChanged) {
  return RefreshLabels(context, controls, count, onlyChanged, context ? context->changedIds : nullptr);
}

void UI_ShowLabelState(HWND label, const UI_ControlEntry* entry, DWORD changesAllowed, SHORT state) {
  if (!label || !entry) return;
  auto show = [&](bool visible, bool enabled) {
    ShowWindow(label, visible ? SW_SHOW : SW_HIDE);
    EnableWindow(label, enabled);
  };
  // When changes are allowed the state alone decides: disabled and dimmed both leave the label
  // visible but greyed.
  if (changesAllowed) {
    if (state == UI_DISPLAY_DISABLED || state == UI_DISPLAY_DIMMED) show(true, false);
    else if (state == UI_DISPLAY_HIDDEN) show(false, false);
    else show(true, true);
    return;
  }
  // With changes barred, an entry with extra flags has its label take over the control's enabled
  // state if UI_CTLF_LABEL_FOLLOWS is set and UI_CTLF_READONLY_ENABLED is not; otherwise the label
  // is left as it is. An entry without extra flags gets a greyed label unless it is hidden.
  if (entry->extraFlags) {
    const BYTE f = *entry->extraFlags;
    if ((f & UI_CTLF_LABEL_FOLLOWS) && !(f & UI_CTLF_READONLY_ENABLED)) {
      HWND control = entry->controlId == UI_NONE ? nullptr : GetDlgItem(GetParent(label), entry->controlId);
      show(state != UI_DISPLAY_HIDDEN, control && IsWindowEnabled(control));
    }
    return;
  }
  show(state != UI_DISPLAY_HIDDEN, false);
}

INT UI_ResolveConflict(UI_MsgContext* context, const UI_ControlEntry* entry, UI_OptSlot* slot, const void* value,
                       WORD** changedIds) {
  // Answers 1 when the value was applied, 2 when it was not, 3 when it equals the slot's value and
  // -1 on an error.
  if (!context || !entry || !slot || !value || !changedIds) return -1;
  UI_SheetState* session = UI_GetState(context->dialog);
  if (!session) return -1;
  // A message box runs its own message loop, so a control can report another change while the
  // first is still being settled; that nested call gets 2. The guard object is made after this
  // test, so the nested return does not clear the outer call's flag.
  if (session->conflictGuard) return 2;
  session->conflictGuard = 1;
  struct Guard {
    UI_SheetState* s;
    ~Guard() { s->conflictGuard = 0; }
  } guard{session};
  *changedIds = nullptr;
  INT flags = 0;
  if (session->db && session->db->policy && policy_GetItemFlags(slot->option, session->db->policy, &flags) &&
      (flags & POLICY_ENFORCED))
    return 2;
  if (dm_CompareValues(slot->type, value, &slot->value) == 0) return 3;
  OptionList* list = UI_CtxFindOptionList(context, slot->option);
  UI_OptionState* state = UI_FindOptionState(context->dialog, slot->option);
  if (!list || !state) return -1;
  cfl_Result* result = nullptr;
  WORD mode = 1;
  const WORD kind = optlist_GetKind(list);
  // Ranges and texts have no items, so the option's own result is used; otherwise it is the result
  // of the entry that holds the value. A value not in the list finds no result and ends as -1.
  if (kind == OPT_KIND_RANGE || kind == OPT_KIND_TEXT) {
    result = state->result;
  } else if (kind != OPT_KIND_NONE) {
    result = UI_OptionStateItemAt(state, UI_OptionListFindValue(list, value, slot->type));
    mode = 2;
  }
  if (!result) return -1;
  // The value is checked again against the present settings, so that the notice does not work from
  // a result left by an earlier evaluation.
  if (cfl_CheckItemValue(0, session->printer, context->db, context->dm, context->pd, nullptr, slot->option, slot->type,
                         value, result, nullptr, 0) != CFL_OK)
    return -1;
  const WORD answer = UI_ConflictNotice(context->dialog, session->printer, mode == 1 ? 1 : 0, context->db, context->dm,
                                        context->pd, slot->option, slot->type, value, changedIds, result);
  if (answer == CFL_CHANGED) return 1;
  // A refusal, a cancel and a message that was needed but not shown all come out as 2.
  return answer == CFL_ERROR ? -1 : 2;
}

BOOL UI_ResetOptionToDefault(HWND window, DddDatabase* db, DrvDevmode* dm, WORD option, DrvPrinterData* pd) {
  if (!db || !dm || !pd) return 0;
  if (option == 12) return item_ResetToDefault(db, dm, 12, pd) ? 1 : 0;
  WORD type = 0;
  INT size = 0;
  DmValueSlot value = 0;
  const INT found = item_GetDefault(db, option, &type, &size, &value);
  // An option without a default has nothing to reset, which counts as done.
  if (found == ITEM_DEFAULT_NONE) return 1;
  if (found != ITEM_DEFAULT_FOUND) return 0;
  if (option == 265) {
    WORD t = 0;
    INT s = 0;
    DmValueSlot v = 0;
    // The default of 265 depends on 4360: if the low byte of that setting is 0, the default gives
    // way to 4. The value is written at once, before the check below.
    if (dm_GetValue(4360, dm, pd, &t, &s, &v) == DM_ST_OK && BYTE(v) == 0) value = 4;
    item_SetValue(265, dm, pd, -1, type, &value);
  }
  UI_SheetState* session = UI_GetState(window);
  cfl_Result* result = cfl_CreateResult();
  BOOL ok = 0;
  if (result && cfl_CheckItemValue(3, session ? session->printer : nullptr, db, dm, pd, nullptr, option, type, &value,
                                   result, nullptr, 0) == CFL_OK) {
    WORD* ids = nullptr;
    // Only an error makes the reset fail here; a default that is refused or already set counts as
    // done.
    ok = UI_ConflictNotice(window, session ? session->printer : nullptr, 1, db, dm, pd, option, type, &value, &ids,
                           result) != CFL_ERROR;
    if (ids) GlobalFree(ids);
  }
  cfl_FreeResult(result);
  // The default is freed last, because the check and the notice read it through the address of
  // value.
  item_FreeDefault(option, value, type);
  return ok;
}

BOOL UI_ResetDialogToDefaults(UI_MsgContext* context, DrvDevmode* dm, DrvPrinterData* pd, INT* count, WORD** ids) {
  if (!context || !dm || !pd || !count || !ids) return 0;
  const UI_ControlEntry* controls = nullptr;
  INT n = 0;
  if (!UI_GetDialogControls(context->dialog, context->dialogIndex, &controls, &n)) return 0;
  // Both passes below use this one test, so the array sized by the first has room for what the
  // second writes.
  auto counted = [](const UI_ControlEntry& e) {
    return e.controlId != UI_NONE && !(e.extraFlags && (*e.extraFlags & UI_CTLF_KEEP_ON_RESET)) && e.bindingCount > 0;
  };
  INT total = 0;
  for (INT i = 0; i < n; ++i)
    if (counted(controls[i])) total += controls[i].bindingCount;
  // The extra zero word ends the list: two controls with three and one bindings need five words.
  // On success the block passes to the caller, who has to free it with GlobalFree.
  WORD* out = Alloc<WORD>(SIZE_T(total + 1));
  if (!out) return 0;
  INT k = 0;
  for (INT i = 0; i < n; ++i) {
    if (!counted(controls[i])) continue;
    for (INT j = 0; j < controls[i].bindingCount; ++j) {
      const WORD option = controls[i].bindings[j].option;
      // Options whose reset failed are left out, so the count can be below total. An option bound
      // to two counted controls is reset twice and can be listed twice.
      if (UI_ResetOptionToDefault(context->dialog, context->db, dm, option, pd)) out[k++] = option;
    }
  }
  *count = k;
  *ids = out;
  return 1;
}
