/*
 * Keeps track of which dialogs exist and which of them a given window can use. A fixed table and a
 * process-wide list of registrations answer the first question. For the second, the path goes from
 * the window to its UI_SheetState, to a UI_DialogTable with one descriptor slot per dialog index,
 * and on to the controls and their option bindings; a window without state or table gives null, 0
 * or -1. The rest builds the page records of a property sheet and keeps per-control data in three
 * lists of the window's instance.
 */
#include "driver/ui/UI_DialogRegistry.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "driver/common/ddd_Access.h"
#include "driver/common/item_OptionList.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/UI_StateAccess.h"
#include "platform/winmem.h"

namespace {

// Every dialog the library defines: index, kind, template, help context of
// its descriptor, number of control entries (-1: the session has no
// descriptor for it). Index 3 has a second row for its variant.
constexpr UI_DialogInfo kRegistry[] = {
    {1, 1, 520, 1000, 32},     {2, 1, 521, 2000, 17},    {3, 1, 505, 1100, 14},   {3, 1, 537, 0, 16},
    {4, 4, 869, 3080, 5},      {5, 1, 501, 1900, 6},     {6, 1, 503, 1930, 12},   {8, 4, 510, 0, 3},
    {10, 4, 509, 1600, 8},     {11, 3, 506, 1630, 13},   {13, 1, 504, 1300, 12},  {14, 3, 2590, 1730, 16},
    {15, 0, 0, 0, 7},          {16, 4, 529, 1700, 36},   {17, 1, 524, 0, -1},     {18, 4, 525, 0, -1},
    {19, 4, 525, 0, -1},       {20, 4, 532, 0, 13},      {21, 4, 534, 0, 7},      {22, 4, 533, 1450, 4},
    {23, 4, 513, 1920, 5},     {24, 4, 514, 1910, 13},   {25, 4, 536, 0, -1},     {26, 3, 512, 1350, 12},
    {27, 3, 507, 1650, 14},    {28, 3, 2440, 9060, 22},  {29, 3, 2770, 8040, 18}, {35, 4, 929, 92030, 3},
    {36, 4, 930, 92100, 10},   {37, 4, 867, 1500, 18},   {38, 4, 934, 0, 7},      {39, 0, 0, 0, 3},
    {40, 4, 3460, 0, 4},       {41, 4, 3490, 0, 1},      {42, 4, 3340, 1460, 3},  {43, 4, 3377, 0, 6},
    {44, 4, 3400, 0, 4},       {46, 1, 3580, 0, 5},      {47, 4, 3520, 1925, 14}, {48, 4, 3670, 1500, 11},
};

UI_DialogRegistration* g_registrations = nullptr;  // newest first

bool inRange(INT index) { return index >= 0 && index < UI_DIALOG_SLOTS; }

UI_DialogTable* tableOf(HWND window) {
  UI_SheetState* state = UI_GetState(window);
  return state ? state->dialogTable : nullptr;
}

// The record of a per-control data list: one per (control id, window).
struct ControlData {
  DWORD controlId;
  void* data;
};

}  // namespace

// With a template, only a row matching both numbers will do; with 0, the first row of the index
// stands for the dialog. Index 3 with 537 gives its second row, with 0 the row of 505, and with an
// unknown template null.
const UI_DialogInfo* UI_DialogInfoFind(INT index, WORD templateId) {
  const UI_DialogInfo* first = nullptr;
  for (const UI_DialogInfo& row : kRegistry) {
    if (row.index != index) continue;
    if (row.templateId == templateId) return &row;
    if (!first) first = &row;
  }
  return templateId == 0 ? first : nullptr;
}

const UI_DialogInfo* UI_DialogInfoTable(INT* count) {
  if (count) *count = INT(sizeof kRegistry / sizeof kRegistry[0]);
  return kRegistry;
}

// Links the caller's record itself into the list, so it must stay alive until it is unregistered.
BOOL UI_RegisterDialog(UI_DialogRegistration* registration) {
  if (!registration || !registration->ref) return 0;
  // A record already in the list is taken out first; otherwise registering the head again would
  // make it point at itself and the list would never end.
  UI_UnregisterDialog(registration);
  registration->next = g_registrations;
  g_registrations = registration;
  return 1;
}

void UI_UnregisterDialog(UI_DialogRegistration* registration) {
  // Walks the links rather than the records, so the head and a later record are unlinked in the
  // same way. A null or unlisted record matches nothing.
  for (UI_DialogRegistration** at = &g_registrations; *at; at = &(*at)->next)
    if (*at == registration) {
      *at = registration->next;
      registration->next = nullptr;
      return;
    }
}

namespace {
// A template of a row after the first of its index: a variant that replaces the dialog.
bool isVariantTemplate(INT index, WORD templateId) {
  // The first row of an index holds the dialog's own template and does not count: for index 3, 537
  // is a variant and 505 is not.
  bool first = true;
  for (const UI_DialogInfo& row : kRegistry) {
    if (row.index != index) continue;
    if (!first && row.templateId == templateId) return true;
    first = false;
  }
  return false;
}
}  // namespace

// A variant template must match exactly; anything else, including 0 and an unknown template, means
// the dialog itself. So (3, 537) finds only a page with 537, while (3, 505) finds one with any
// other template or with no page. As the list is newest first, a later registration hides an
// earlier one.
const UI_DialogRef* UI_FindRegisteredDialog(INT index, WORD templateId) {
  if (!inRange(index)) return nullptr;
  // A dialog's own template names the dialog, whichever template its page unit gives it.
  if (templateId && !isVariantTemplate(index, templateId)) templateId = 0;
  for (const UI_DialogRegistration* r = g_registrations; r; r = r->next) {
    const UI_DialogRef* ref = r->ref;
    if (ref->index != ULONGLONG(index)) continue;
    const WORD t = ref->page ? WORD(ref->page->templateId) : 0;
    if (templateId ? t == templateId : !isVariantTemplate(index, t)) return ref;
  }
  return nullptr;
}

// Slots that no ref fills stay null, because GPTR memory is zeroed. The caller owns the array but
// not the descriptors in it.
const UI_DialogDesc** UI_DialogTableBuild(const UI_DialogRef* const* refs, INT count) {
  auto** slots = static_cast<const UI_DialogDesc**>(GlobalAlloc(GPTR, UI_DIALOG_SLOTS * sizeof(UI_DialogDesc*)));
  if (!slots) return nullptr;
  // The first ref of an index wins; a later one of the same index is a
  // dialog reached from two tabs.
  bool taken[UI_DIALOG_SLOTS] = {};
  for (INT i = 0; refs && i < count; ++i) {
    const UI_DialogRef* ref = refs[i];
    if (!ref || ref->index >= UI_DIALOG_SLOTS || taken[ref->index]) continue;
    // Kept apart from the slot, because a ref whose desc is null still claims its index.
    taken[ref->index] = true;
    slots[ref->index] = ref->desc;
  }
  return slots;
}

UI_DialogTable* UI_DialogTableCreate(const UI_DialogRef* const* refs, INT count) {
  auto* table = static_cast<UI_DialogTable*>(GlobalAlloc(GPTR, sizeof(UI_DialogTable)));
  if (!table) return nullptr;
  table->slots = UI_DialogTableBuild(refs, count);
  // Stays null when the slots failed as well, so the one check below covers both.
  // UI_DialogTableFree accepts the half-built table because its fields start as zero.
  table->optionLists = table->slots ? UI_ListCreate() : nullptr;
  if (!table->optionLists) {
    UI_DialogTableFree(table);
    return nullptr;
  }
  return table;
}

void UI_DialogTableFree(UI_DialogTable* table) {
  if (!table) return;
  UI_DialogTableFreeArray(table->slots);
  if (table->optionLists) {
    UI_ListNode* next = nullptr;
    // Only the payloads are freed during the walk; the list itself has to last until the walk is
    // over.
    for (void* p = UI_ListFirst(table->optionLists, &next); p; p = UI_ListNext(next, &next)) {
      auto* cached = static_cast<UI_CachedOptionList*>(p);
      if (cached->list) optlist_Destroy(cached->list);
      GlobalFree(cached);
    }
    UI_ListDestroy(&table->optionLists);
  }
  GlobalFree(table);
}

BOOL UI_DialogTableFreeArray(const UI_DialogDesc** slots) {
  if (!slots) return 0;
  GlobalFree(const_cast<UI_DialogDesc**>(slots));
  return 1;
}

const UI_DialogDesc** UI_GetDialogTable(HWND window) {
  UI_DialogTable* table = tableOf(window);
  return table ? table->slots : nullptr;
}

UI_List* UI_GetOptionListCache(HWND window) {
  UI_DialogTable* table = tableOf(window);
  return table ? table->optionLists : nullptr;
}

DddDatabase* UI_GetDriverData(HWND window) {
  UI_SheetState* state = UI_GetState(window);
  return state ? state->db : nullptr;
}

const UI_DialogDesc* UI_GetDialogDesc(HWND window, INT index) {
  const UI_DialogDesc** slots = UI_GetDialogTable(window);
  return slots && inRange(index) ? slots[index] : nullptr;
}

// count is required and table optional. On failure neither is written, so the caller must look at
// the result first.
BOOL UI_GetDialogControls(HWND window, INT index, const UI_ControlEntry** table, INT* count) {
  const UI_DialogDesc* desc = count ? UI_GetDialogDesc(window, index) : nullptr;
  if (!desc) return 0;
  if (table) *table = desc->controls;
  *count = desc->controlCount;
  return 1;
}

const UI_ControlEntry* UI_GetDialogControlTable(HWND window, INT index) {
  const UI_DialogDesc* desc = UI_GetDialogDesc(window, index);
  return desc ? desc->controls : nullptr;
}

// -1 means no descriptor, which keeps that case apart from a dialog with 0 controls.
INT UI_GetDialogControlCount(HWND window, INT index) {
  const UI_DialogDesc* desc = UI_GetDialogDesc(window, index);
  return desc ? desc->controlCount : -1;
}

DWORD UI_DialogGetApplied(HWND window, INT index) {
  UI_DialogTable* table = tableOf(window);
  return table && inRange(index) ? table->applied[index] : 0;
}

BOOL UI_DialogSetApplied(HWND window, INT index, DWORD applied) {
  UI_DialogTable* table = tableOf(window);
  if (!table || !inRange(index)) return 0;
  table->applied[index] = applied;
  return 1;
}

BOOL UI_CtlGetId(const UI_ControlEntry* entry, INT* id) {
  if (!entry || !id) return 0;
  *id = entry->controlId;
  return 1;
}

INT UI_CtlGetOptionCount(const UI_ControlEntry* entry) { return entry ? entry->bindingCount : -1; }

BOOL UI_CtlGetKind(const UI_ControlEntry* entry, WORD* kind) {
  if (!entry || !kind) return 0;
  *kind = entry->kind;
  return 1;
}

const void* UI_CtlGetHandlerData(const UI_ControlEntry* entry) { return entry ? entry->handlerData : nullptr; }

// Does not know the length of the table, so n has to be kept below the control count by the
// caller.
const UI_ControlEntry* UI_CtlTableAt(const UI_ControlEntry* table, INT n) { return table ? table + n : nullptr; }

const UI_OptionBinding* UI_CtlGetBinding(const UI_ControlEntry* entry, INT n) {
  if (!entry || !entry->bindings || n < 0 || n >= entry->bindingCount) return nullptr;
  return &entry->bindings[n];
}

// The position is 0 on a miss too, so only the result tells a hit on the first binding from no
// hit. Of two equal options the first counts.
BOOL UI_CtlFindOption(const UI_ControlEntry* entry, WORD option, INT* position) {
  if (position) *position = 0;
  if (!entry || !entry->bindings) return 0;
  for (INT i = 0; i < entry->bindingCount; ++i)
    if (entry->bindings[i].option == option) {
      if (position) *position = i;
      return 1;
    }
  return 0;
}

const UI_ControlEntry* UI_FindControl(HWND window, INT index, INT controlId) {
  const UI_ControlEntry* table = nullptr;
  INT count = 0;
  if (!UI_GetDialogControls(window, index, &table, &count) || !table) return nullptr;
  for (INT i = 0; i < count; ++i)
    if (table[i].controlId == controlId) return &table[i];
  return nullptr;
}

// Counts first and fills second, skipping refs without a page and keeping the order: three refs
// whose middle one has no page give 2 entries. The caller frees the array, but not the entries it
// points at.
const UI_PageEntry** UI_CollectPageEntries(const UI_DialogRef* const* refs, INT count, INT* n) {
  if (n) *n = 0;
  if (!refs || count <= 0 || !n) return nullptr;
  INT pages = 0;
  for (INT i = 0; i < count; ++i) pages += refs[i] && refs[i]->page ? 1 : 0;
  if (pages == 0) return nullptr;
  auto** out = static_cast<const UI_PageEntry**>(GlobalAlloc(GPTR, pages * sizeof(UI_PageEntry*)));
  if (!out) return nullptr;
  for (INT i = 0; i < count; ++i)
    if (refs[i] && refs[i]->page) out[(*n)++] = refs[i]->page;
  return out;
}

// The caller gets the array, while copied titles belong to state->titleStrings, so the records
// must not be used after those are freed. On failure *n stays 0.
PROPSHEETPAGEW* UI_CreatePageTemplates(const UI_DialogRef* const* refs, UI_SheetState* state, INT count, INT* n) {
  if (n) *n = 0;
  if (!state || !n) return nullptr;
  INT pages = 0;
  const UI_PageEntry** entries = UI_CollectPageEntries(refs, count, &pages);
  if (!entries) return nullptr;
  UI_StateAllocTitleStrings(state, pages);
  auto* out = static_cast<PROPSHEETPAGEW*>(GlobalAlloc(GPTR, pages * sizeof(PROPSHEETPAGEW)));
  if (!state->titleStrings || !out) {
    UI_StateFreeTitleStrings(state);
    if (out) GlobalFree(out);
    GlobalFree(entries);
    return nullptr;
  }
  // Counts only the copied titles, so they fill titleStrings without gaps; with at most one per
  // page they fit.
  INT titles = 0;
  for (INT i = 0; i < pages; ++i) {
    const UI_PageEntry* e = entries[i];
    PROPSHEETPAGEW& p = out[i];
    p.dwSize = UI_PAGE_RECORD_SIZE;
    p.dwFlags = PSP_HASHELP;
    p.pszTemplate = MAKEINTRESOURCEW(WORD(e->templateId));
    p.pfnDlgProc = e->dialogProc;
    if (e->titleId != UI_NONE) {
      p.dwFlags |= PSP_USETITLE;
      p.pszTitle = MAKEINTRESOURCEW(WORD(e->titleId));
    } else if (WORD(e->titleItem) != 0 && state->db) {
      // A title the database cannot give leaves the template's caption.
      LPCWSTR name = nullptr;
      DddRecord* record = nullptr;
      BYTE kind = 0;
      WORD options = 0;
      INT error = 0;
      if (ddd_GetItemInfo(state->db, WORD(e->titleItem), &kind, &options, &name, &record, &error) && name) {
        const size_t len = std::char_traits<char16_t>::length(name);
        auto* copy = static_cast<LPWSTR>(GlobalAlloc(GPTR, (len + 1) * sizeof(WCHAR)));
        if (copy) {
          // Copies len characters into zeroed room for len + 1, which leaves the terminator in
          // place.
          std::memcpy(copy, name, len * sizeof(WCHAR));
          state->titleStrings[titles++] = copy;
          p.dwFlags |= PSP_USETITLE;
          p.pszTitle = copy;
        }
      }
      if (record) ddd_ReleaseRecord(record);
    }
  }
  GlobalFree(entries);
  *n = pages;
  return out;
}

UI_List** UI_GetControlDataList(INT n, HWND window) {
  UI_SheetInstance* instance = UI_GetInstance(window);
  if (!instance || n < 0 || n > 2) return nullptr;
  return &instance->data[n];
}

void* UI_ControlDataGet(INT n, HWND window, INT controlId, HWND key) {
  UI_List** list = UI_GetControlDataList(n, window);
  UI_ListNode* node = list ? UI_ListFindNode(*list, DWORD(controlId), ULONGLONG(ULONG_PTR(key)), nullptr) : nullptr;
  return node ? static_cast<ControlData*>(node->payload)->data : nullptr;
}

// Returns 0 when stored, 2 when this control and key already have data, which is then left as it
// was, and -1 on failure. Null data is refused, so a null from UI_ControlDataGet means that
// nothing is stored.
INT UI_ControlDataSet(INT n, HWND window, INT controlId, HWND key, void* data) {
  UI_List** list = UI_GetControlDataList(n, window);
  if (!list || !*list || !data) return -1;
  if (UI_ListFindNode(*list, DWORD(controlId), ULONGLONG(ULONG_PTR(key)), nullptr)) return 2;
  auto* record = static_cast<ControlData*>(GlobalAlloc(GPTR, sizeof(ControlData)));
  if (!record) return -1;
  *record = {DWORD(controlId), data};
  if (!UI_ListPush(*list, DWORD(controlId), ULONGLONG(ULONG_PTR(key)), record)) {
    GlobalFree(record);
    return -1;
  }
  return 0;
}

// Frees the record made by UI_ControlDataSet but not the data it points at; a caller that must
// free the data has to fetch it beforehand.
BOOL UI_ControlDataRemove(INT n, HWND window, INT controlId, HWND key) {
  UI_List** list = UI_GetControlDataList(n, window);
  const ULONGLONG subkey = ULONGLONG(ULONG_PTR(key));
  UI_ListNode* node = list ? UI_ListFindNode(*list, DWORD(controlId), subkey, nullptr) : nullptr;
  if (!node) return 0;
  // Read before UI_ListRemove, after which the node must not be used.
  void* record = node->payload;
  UI_ListRemove(*list, DWORD(controlId), subkey);
  GlobalFree(record);
  return 1;
}
