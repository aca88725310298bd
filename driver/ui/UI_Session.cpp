#include "driver/ui/UI_Session.h"

#include <cstring>

#include "driver/common/ddd_Access.h"
#include "platform/winmem.h"

BOOL UI_SettingsSetInit(UI_SettingsSet* set) {
  if (!set) return 0;
  *set = {};
  set->dm = devmode_Alloc(0);
  set->pd = static_cast<DrvPrinterData*>(GlobalAlloc(GPTR, sizeof(DrvPrinterData)));
  if (!set->dm || !set->pd) {
    UI_SettingsSetFree(set);
    return 0;
  }
  return 1;
}

void UI_SettingsSetFree(UI_SettingsSet* set) {
  if (!set) return;
  if (set->dm) GlobalFree(set->dm);
  if (set->pd) GlobalFree(set->pd);
  if (set->extra) GlobalFree(set->extra);
  *set = {};
}

BOOL UI_SettingsSetIsValid(const UI_SettingsSet* set) { return set && set->dm && set->pd; }

BOOL UI_SettingsSetCopy(UI_SettingsSet* dst, const UI_SettingsSet* src) {
  if (!UI_SettingsSetIsValid(dst) || !UI_SettingsSetIsValid(src)) return 0;
  BYTE* extra = nullptr;
  if (src->extra && src->extraSize) {
    extra = static_cast<BYTE*>(GlobalAlloc(GPTR, src->extraSize));
    if (!extra) return 0;
    std::memcpy(extra, src->extra, src->extraSize);
  }
  std::memcpy(dst->dm, src->dm, sizeof(DrvDevmode));
  std::memcpy(dst->pd, src->pd, sizeof(DrvPrinterData));
  if (dst->extra) GlobalFree(dst->extra);
  dst->extra = extra;
  dst->extraSize = extra ? src->extraSize : 0;
  return 1;
}

UI_SheetInstance* UI_InstanceCreate(HWND owner, UI_SheetState* state, const UI_SettingsSet* set,
                                    const UI_SettingsSet* committed) {
  if (!UI_SettingsSetIsValid(set)) return nullptr;
  auto* in = static_cast<UI_SheetInstance*>(GlobalAlloc(GPTR, sizeof(UI_SheetInstance)));
  if (!in) return nullptr;
  in->state = state;
  in->owner = owner;
  bool ok = UI_SettingsSetInit(&in->current) && UI_SettingsSetCopy(&in->current, set) &&
            UI_SettingsSetInit(&in->opened) && UI_SettingsSetCopy(&in->opened, set);
  if (ok && UI_SettingsSetIsValid(committed))
    ok = UI_SettingsSetInit(&in->committed) && UI_SettingsSetCopy(&in->committed, committed);
  for (auto& list : in->data) ok = ok && (list = UI_ListCreate()) != nullptr;
  in->runtimes = ok ? static_cast<UI_List**>(GlobalAlloc(GPTR, 2 * sizeof(UI_List*))) : nullptr;
  ok = ok && in->runtimes && (in->runtimes[0] = UI_ListCreate()) && (in->runtimes[1] = UI_ListCreate());
  if (!ok) UI_InstanceDestroy(&in);
  return in;
}

BOOL UI_InstanceDestroy(UI_SheetInstance** instance) {
  if (!instance) return 0;
  UI_SheetInstance* in = *instance;
  if (!in) return 1;
  UI_SettingsSetFree(&in->current);
  UI_SettingsSetFree(&in->opened);
  UI_SettingsSetFree(&in->committed);
  // A list that still holds entries belongs to users that have not let go of
  // their payloads: freeing its nodes would lose their only reference.
  auto drop = [](UI_List*& list) {
    if (list && list->count == 0) UI_ListDestroy(&list);
  };
  for (auto& list : in->data) drop(list);
  if (in->runtimes) {
    drop(in->runtimes[0]);
    drop(in->runtimes[1]);
    GlobalFree(in->runtimes);
  }
  GlobalFree(in);
  *instance = nullptr;
  return 1;
}

BOOL UI_InstanceRestoreSet(UI_SheetInstance* instance, BOOL fromOpened) {
  if (!instance) return 0;
  const UI_SettingsSet* from =
      fromOpened || !UI_SettingsSetIsValid(&instance->committed) ? &instance->opened : &instance->committed;
  return UI_SettingsSetCopy(&instance->current, from);
}

BOOL UI_InstanceCommitSet(UI_SheetInstance* instance) {
  if (!instance) return 0;
  if (!UI_SettingsSetIsValid(&instance->committed) && !UI_SettingsSetInit(&instance->committed)) return 0;
  return UI_SettingsSetCopy(&instance->committed, &instance->current);
}

INT UI_TabsSelect(INT sheetType, INT deviceKind, const DWORD capabilities[2], UI_TabChoice out[UI_TABS_MAX]) {
  if (!out) return 0;
  static const INT document[] = {1, 2, 3, 13};
  static const INT device[] = {5, 6};
  const INT* tabs = sheetType == 2 ? document : sheetType == 1 ? device : nullptr;
  const INT count = sheetType == 2 ? 4 : sheetType == 1 ? 2 : 0;
  for (INT i = 0; i < count; ++i) {
    out[i] = {tabs[i], 0};
    if (tabs[i] == 3 && deviceKind == 2) out[i].variantTemplate = 537;
    if (tabs[i] == 5 && capabilities && ddd_TestFeatureBit(capabilities, UI_CAP_NEW_DEVICE_TAB))
      out[i] = {46, 3580};
  }
  return count;
}

// Placeholder of the property-sheet handler: it needs the window layer's
// property sheets and the dialog registry, and answers failure until then.
LONG UI_SheetCallback(PROPSHEETUI_INFO*, LPARAM, INT) { return -1; }
