/*
 * Builds, runs and takes down one property sheet session. UI_SheetCallback receives the host's
 * calls: the first one goes to initSheet, which has UI_SheetStateCreate gather the settings, then
 * chooses the tabs, adds the pages and validates. The session is a UI_SheetInstance with a shared
 * UI_SheetState and three settings sets: the current one that is edited, the one as opened, and
 * the committed one, which stays empty until something is committed. The instance pointer travels
 * in the host's UserData and in each page's lParam, so it must live until the destroy call, which
 * saves and then frees it.
 */
#include "driver/ui/UI_Session.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/devmode_Convert.h"
#include "driver/common/dset_DeviceSettings.h"
#include "driver/common/forms_PrinterData.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/fax_TempFiles.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/item_Model.h"
#include "driver/common/prndata_Chunked.h"
#include "driver/common/ureg_UserStore.h"
#include "driver/common/usi_UserSettingInfo.h"
#include "driver/ui/UI_OutOfDevmode.h"
#include "driver/ui/UI_QueryExports.h"
#include "driver/ui/UI_StateAccess.h"
#include "driver/ui/UI_Values.h"
#include "driver/ui/framework/UI_Validation.h"
#include "driver/ui/controls/UI_TrayTooltips.h"
#include "driver/ui/pages/UI_Favorites.h"
#include "platform/winmem.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"
#include "platform/winuser.h"

// Overwrites the set without freeing what it held, so pass one that is new or already freed. On
// failure the set is left empty.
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

// Ends with a zeroed set, so freeing the same set twice does no harm and UI_SettingsSetIsValid
// turns false.
void UI_SettingsSetFree(UI_SettingsSet* set) {
  if (!set) return;
  if (set->dm) GlobalFree(set->dm);
  if (set->pd) GlobalFree(set->pd);
  if (set->extra) GlobalFree(set->extra);
  *set = {};
}

BOOL UI_SettingsSetIsValid(const UI_SettingsSet* set) { return set && set->dm && set->pd; }

// Both sets must have their buffers already. The copy of the extra block is allocated before dst
// is touched, so a failed allocation leaves dst as it was.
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
  // A source with a pointer but size 0 ends up here as no block at all, so pointer and size always
  // agree in dst.
  dst->extraSize = extra ? src->extraSize : 0;
  return 1;
}

// Copies the sets, so the caller keeps and frees its own. The state is only pointed to: neither
// this function on failure nor UI_InstanceDestroy frees it.
UI_SheetInstance* UI_InstanceCreate(HWND owner, UI_SheetState* state, const UI_SettingsSet* set,
                                    const UI_SettingsSet* committed) {
  if (!UI_SettingsSetIsValid(set)) return nullptr;
  auto* in = static_cast<UI_SheetInstance*>(GlobalAlloc(GPTR, sizeof(UI_SheetInstance)));
  if (!in) return nullptr;
  in->state = state;
  in->owner = owner;
  bool ok = UI_SettingsSetInit(&in->current) && UI_SettingsSetCopy(&in->current, set) &&
            UI_SettingsSetInit(&in->opened) && UI_SettingsSetCopy(&in->opened, set);
  // Without a valid committed set the member stays zeroed, which UI_InstanceRestoreSet takes to
  // mean that nothing has been committed yet.
  if (ok && UI_SettingsSetIsValid(committed))
    ok = UI_SettingsSetInit(&in->committed) && UI_SettingsSetCopy(&in->committed, committed);
  for (auto& list : in->data) ok = ok && (list = UI_ListCreate()) != nullptr;
  in->runtimes = ok ? static_cast<UI_List**>(GlobalAlloc(GPTR, 2 * sizeof(UI_List*))) : nullptr;
  ok = ok && in->runtimes && (in->runtimes[0] = UI_ListCreate()) && (in->runtimes[1] = UI_ListCreate());
  // GPTR zeroed the instance, so one that is only partly built can go through the normal destroy,
  // which also sets in to null for the return.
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
  // The lists have to be empty by now for their nodes to be released; the instance itself goes in
  // either case.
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
  // Falls back to the set as opened when nothing has been committed, so a restore has a source
  // either way.
  const UI_SettingsSet* from =
      fromOpened || !UI_SettingsSetIsValid(&instance->committed) ? &instance->opened : &instance->committed;
  return UI_SettingsSetCopy(&instance->current, from);
}

BOOL UI_InstanceCommitSet(UI_SheetInstance* instance) {
  if (!instance) return 0;
  // The first commit creates the buffers; later ones copy into them again.
  if (!UI_SettingsSetIsValid(&instance->committed) && !UI_SettingsSetInit(&instance->committed)) return 0;
  return UI_SettingsSetCopy(&instance->committed, &instance->current);
}

// Fills out with the sheet's tabs in display order and returns how many there are, 0 for an
// unknown sheet type. A variantTemplate of 0 means the plain dialog. Capabilities may be null,
// which leaves tab 5 as it is.
INT UI_TabsSelect(INT sheetType, INT deviceKind, const DWORD capabilities[2], UI_TabChoice out[UI_TABS_MAX]) {
  if (!out) return 0;
  static const INT document[] = {1, 2, 3, 13};
  static const INT device[] = {5, 6};
  const INT* tabs = sheetType == 2 ? document : sheetType == 1 ? device : nullptr;
  const INT count = sheetType == 2 ? 4 : sheetType == 1 ? 2 : 0;
  for (INT i = 0; i < count; ++i) {
    out[i] = {tabs[i], 0};
    // Both replacements keep the tab's place. For sheet type 2 and device kind 2 the choices are
    // 1, 2, 3 with template 537, and 13; for sheet type 1 with the capability bit set they are 46
    // with template 3580, then 6.
    if (tabs[i] == 3 && deviceKind == 2) out[i].variantTemplate = 537;
    if (tabs[i] == 5 && capabilities && ddd_TestFeatureBit(capabilities, UI_CAP_NEW_DEVICE_TAB))
      out[i] = {46, 3580};
  }
  return count;
}

// The pointer is read from the dialog's DWLP_USER slot, so window must be a dialog that has stored
// its instance there; until then the result is null.
UI_SheetInstance* UI_GetInstance(HWND window) {
  return window ? reinterpret_cast<UI_SheetInstance*>(GetWindowLongPtrW(window, DWLP_USER)) : nullptr;
}

namespace {
// Hands out the set's own buffers, not copies: the caller edits them in place and must not free
// them. On 0 the two outputs are left as they were.
BOOL setBuffers(const UI_SettingsSet* set, DrvDevmode** dm, DrvPrinterData** pd) {
  if (!set || !dm || !pd) return 0;
  *dm = set->dm;
  *pd = set->pd;
  return 1;
}
}  // namespace

BOOL UI_GetSettings(HWND window, DrvDevmode** dm, DrvPrinterData** pd) {
  UI_SheetInstance* in = UI_GetInstance(window);
  return setBuffers(in ? &in->current : nullptr, dm, pd);
}

BOOL UI_GetOpenedSettings(HWND window, DrvDevmode** dm, DrvPrinterData** pd) {
  UI_SheetInstance* in = UI_GetInstance(window);
  return setBuffers(in ? &in->opened : nullptr, dm, pd);
}

// Frees the buffers but keeps the instance. The sets are zeroed, so UI_InstanceDestroy can still
// run afterwards without freeing them twice.
void UI_InstanceSetsFree(UI_SheetInstance* instance) {
  if (!instance) return;
  UI_SettingsSetFree(&instance->current);
  UI_SettingsSetFree(&instance->opened);
  UI_SettingsSetFree(&instance->committed);
}

#ifndef DM_NOPERMISSION  // the sheet-request flags of the printer interface's header
#define DM_NOPERMISSION 0x20
#endif
#ifndef DM_USER_DEFAULT
#define DM_USER_DEFAULT 0x40
#endif

namespace {

constexpr DDMID kStoreOption = 439;  // 1: the block is in the per-user store (slot 3)
constexpr DDMID kCustomWidth = 5889, kCustomLength = 5909;
constexpr WORD kStorePathKey = 30;

LPWSTR copyText(LPCWSTR text) {
  if (!text) return nullptr;
  const size_t n = std::char_traits<char16_t>::length(text);
  // The extra character stays zero from GPTR and ends the text, so only n characters are copied.
  auto* copy = static_cast<LPWSTR>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
  if (copy) std::memcpy(copy, text, n * sizeof(WCHAR));
  return copy;
}

void freeText(LPWSTR& text) {
  if (text) GlobalFree(text);
  text = nullptr;
}

// Bytes an application's DEVMODE says it holds, 0 when its header is not a
// DEVMODE's; never more than the driver's own record.
DWORD devmodeBytes(const DEVMODEW* dm) {
  if (!dm || dm->dmSize < 188 || dm->dmSize > DRV_DEVMODE_SHORT_SIZE) return 0;
  const DWORD n = DWORD{dm->dmSize} + dm->dmDriverExtra;
  // A dmSize of 220 with 1348 bytes of driver data gives 1568 and is accepted; one byte more gives
  // 0, and the caller treats the input as unusable.
  return n > DRV_DEVMODE_SHORT_SIZE ? 0 : n;
}

// The input's dmSize checked as the item the database knows, on a copy of
// its public part so that nothing past what it holds is read.
bool sizeSupported(DddDatabase* db, const DEVMODEW* in, DrvPrinterData* pd) {
  const DWORD n = devmodeBytes(in);
  if (!n) return false;
  DrvDevmode* probe = devmode_Alloc(0);
  if (!probe) return false;
  // Takes the smaller of the two sizes, so a short input is not read past its end and a long one
  // does not overrun the public part.
  std::memcpy(&probe->pub, in, std::min<DWORD>(n, sizeof(DEVMODEW)));
  const bool ok = item_IsValueSupported(db, 4, probe, pd, 2);
  GlobalFree(probe);
  return ok;
}

// The user-defined paper slots get their form's size, or A4.
bool loadCustomPaperSizes(HANDLE printer, UI_SettingsSet* set) {
  for (WORD i = 0; i < ITEM_CUSTOM_PAPER_SLOTS; ++i) {
    WCHAR name[ITEM_CUSTOM_NAME_CHARS]{};
    // A4 in tenths of a millimetre, kept when the slot has no name, no form is found or the second
    // GetFormW fails.
    WORD width = 2100, length = 2970;
    if (item_GetCustomPaperName(i, name)) {
      DWORD needed = 0;
      // Asks for the size only; needed stays 0 when there is no such form.
      GetFormW(printer, name, 1, nullptr, 0, &needed);
      if (needed >= sizeof(FORM_INFO_1W)) {
        auto* form = static_cast<FORM_INFO_1W*>(GlobalAlloc(GPTR, needed));
        if (!form) return false;
        if (GetFormW(printer, name, 1, reinterpret_cast<LPBYTE>(form), needed, &needed)) {
          // Form sizes are in thousandths of a millimetre, and adding 50 rounds to the nearest
          // tenth: 215900 gives 2159, and 215960 gives 2160.
          width = WORD((form->Size.cx + 50) / 100);
          length = WORD((form->Size.cy + 50) / 100);
        }
        GlobalFree(form);
      }
    }
    // Width and length ids run in parallel: slot 3 is written to 5892 and 5912.
    if (dm_SetValue(DDMID(kCustomWidth + i), set->dm, set->pd, 3, 2, &width) != 0 ||
        dm_SetValue(DDMID(kCustomLength + i), set->dm, set->pd, 3, 2, &length) != 0)
      return false;
  }
  return true;
}

// Releases what the state points to but not the state itself, nor its dialogTable and tooltips,
// which UI_SessionFree handles. It also serves a state that was only partly filled, since unset
// fields are null from GPTR.
void freeStateFields(UI_SheetState* st) {
  if (st->db) ddd_Close(st->db);
  st->db = nullptr;
  freeText(st->printerName);
  if (st->pages) GlobalFree(st->pages);
  st->pages = nullptr;
  freeText(st->storePath);
  UI_StateFreePortName(st);
  UI_StateFreeTitleStrings(st);
  UI_ValidationMsgFree(&st->queued);
  if (st->pictures) UI_ListDestroy(&st->pictures);  // the pages keep their records themselves
  UI_FavoritesFree(st);
  UI_TrayTooltipsFree(st);
  if (st->summary) GlobalFree(st->summary);
  st->summary = nullptr;
  UI_StateFreeExtraBuffer(st);
}

}  // namespace

// Everything is gathered in a local set under one ok flag, so each step runs only if those before
// it succeeded and a single exit cleans up. The printer handle stays the caller's. The database is
// open only for the first half; initSheet opens one for the state if it has none.
UI_SheetInstance* UI_SheetStateCreate(HANDLE printer, const DEVMODEW* in, DWORD) {
  DddDatabase* db = ddd_Open(printer);
  if (!db) return nullptr;
  UI_SettingsSet set{};
  UI_SheetState* st = nullptr;
  UI_SheetInstance* instance = nullptr;
  LPWSTR name = nullptr, storePath = nullptr;
  bool ok = UI_SettingsSetInit(&set);
  if (ok) {
    INT size = DRV_DEVMODE_SHORT_SIZE, converted = 0;
    PRINTER_INFO_2W* info = devmode_ReadPrinterDefault(printer, db, &set.dm->pub, &size, &converted);
    ok = info != nullptr;
    if (info) {
      name = copyText(info->pPrinterName);
      GlobalFree(info);
    }
  }
  ok = ok && prndata_Load(printer, set.pd, db);
  // An input whose size the database does not know is not merged: the
  // sheet starts from the printer's defaults.
  if (ok && in && sizeSupported(db, in, set.pd)) ok = devmode_Merge(db, set.dm, in, set.pd, printer, 2, devmodeBytes(in));
  // Comes before the custom sizes are read, since it adds the forms of named user-defined papers
  // that loadCustomPaperSizes then looks up.
  if (ok) UI_RegisterPaperForms(printer, db);
  ok = ok && loadCustomPaperSizes(printer, &set);
  ok = ok && ddd_ReadKeyString(&db->model, kStorePathKey, 0, &storePath) == DDD_OK && storePath;
  // Needs the model and so has to run before the database is closed below.
  if (ok) fax_InitTempFileKey(&db->model);
  ddd_Close(db);
  if (ok) ok = (st = static_cast<UI_SheetState*>(GlobalAlloc(GPTR, sizeof(UI_SheetState)))) != nullptr;
  if (ok) {
    st->printer = printer;
    st->featureFlag = 0;
    st->printerName = name;
    // The text from the database is released with ddd_FreeMemory, while the state frees its fields
    // with GlobalFree, so the state gets a copy of its own.
    st->storePath = copyText(storePath);
    // The name now belongs to the state; clearing the local keeps the cleanup below from freeing
    // it a second time.
    name = nullptr;
    ok = st->storePath && UI_StateLoadPortName(st) && UI_FavoritesCreate(st);
  }
  if (ok) {
    fax_PurgeAllTempFiles();
    BYTE* extra = nullptr;
    DWORD extraSize = 0;
    // Reads options 374 and 439 from the merged settings, so it has to follow the merge. The
    // result is not checked: the sheet opens even when no block could be loaded.
    UI_LoadSheetBlock(printer, set.dm, set.pd, &extra, &extraSize);
    if (extra && extraSize <= 0xFFFF) {
      set.extra = extra;
      set.extraSize = WORD(extraSize);
    } else if (extra) {
      GlobalFree(extra);  // larger than a set can carry: the sheet goes on without it
    }
    // With the store option at 0, the user's own record is laid over the printer data. If it
    // cannot be allocated or loaded, the printer data stays as it was read.
    if (BYTE(dm_GetTypedValue(set.dm, set.pd, kStoreOption, 8)) == 0) {
      if (auto* usi = static_cast<UserSettingInfo*>(GlobalAlloc(GPTR, sizeof(UserSettingInfo)))) {
        if (ureg_LoadUserSettingInfo(printer, usi, 3)) usi_ToPrinterData(printer, set.pd, usi, 3);
        GlobalFree(usi);
      }
    }
    ok = (instance = UI_InstanceCreate(nullptr, st, &set, nullptr)) != nullptr;
  }
  if (storePath) ddd_FreeMemory(storePath);
  freeText(name);
  // The instance holds its own copies, so the local set is freed on success as well as on failure.
  UI_SettingsSetFree(&set);
  if (!ok && st) {
    freeStateFields(st);
    GlobalFree(st);
  }
  return ok ? instance : nullptr;
}

// Frees the state before the instance, because UI_InstanceDestroy does not look at it. Only the
// local pointer is cleared, so a caller that keeps the instance elsewhere, such as in UserData,
// has to drop it itself.
void UI_SessionFree(UI_SheetInstance* instance) {
  if (!instance) return;
  if (UI_SheetState* st = instance->state) {
    freeStateFields(st);
    if (st->dialogTable) UI_DialogTableFree(st->dialogTable);
    if (st->tooltips) GlobalFree(st->tooltips);
    GlobalFree(st);
  }
  UI_InstanceDestroy(&instance);
}

// A non-zero answer to the create message lets the page be created; 0 would prevent it.
UINT CALLBACK UI_PageCallback(HWND, UINT, PROPSHEETPAGEW*) { return 1; }

namespace {

// The tabs of a sheet, each replaced by its variant, as the page units
// provide them; their number.
INT sheetTabs(INT sheetType, const UI_SheetState* state, const UI_DialogRef* out[UI_TABS_MAX]) {
  static const DWORD kNoCapabilities[2] = {0, 0};
  UI_TabChoice choices[UI_TABS_MAX];
  // Without a state the device kind is -1 and no capability is set, which gives the plain tabs.
  const INT kind = state ? UI_GetDeviceKind(state->db) : -1;
  const INT n = UI_TabsSelect(sheetType, kind, state ? state->capabilities : kNoCapabilities, choices);
  for (INT i = 0; i < n; ++i) out[i] = UI_FindRegisteredDialog(choices[i].dialog, choices[i].variantTemplate);
  return n;
}

}  // namespace

const UI_DialogRef* UI_TabPickVariant(INT index, const UI_SheetState* state) {
  // The tab's place on its sheet: the sheet's choice at that place.
  static const DWORD kNoCapabilities[2] = {0, 0};
  // Looks up the place by the plain dialog number, then takes what the sheet really shows there.
  // Dialog 5 stands at place 0 of sheet type 1, so with the capability bit set the result is
  // dialog 46 with template 3580. Asking for 46 itself gives null, since it is not a plain number.
  for (INT sheetType : {2, 1}) {
    UI_TabChoice own[UI_TABS_MAX];
    const INT n = UI_TabsSelect(sheetType, -1, kNoCapabilities, own);
    for (INT i = 0; i < n; ++i) {
      if (own[i].dialog != index) continue;
      const UI_DialogRef* tabs[UI_TABS_MAX] = {};
      sheetTabs(sheetType, state, tabs);
      return tabs[i];
    }
  }
  return nullptr;
}

// Lists each tab followed by the dialogs of its page. Tabs with 3 and 0 dialogs give a count of 5:
// the first tab, its three dialogs, the second tab. With refs null it only counts, so callers run
// it twice; refs must have room for the count of the first run, and count is not set on failure.
BOOL UI_TabsCollect(const UI_DialogRef* const* tabs, INT n, INT* count, const UI_DialogRef** refs) {
  if (!tabs || !count) return 0;
  INT at = 0;
  for (INT i = 0; i < n; ++i) {
    if (!tabs[i]) return 0;  // a tab no page unit provides
    if (refs) refs[at] = tabs[i];
    ++at;
    const UI_PageEntry* page = tabs[i]->page;
    for (INT d = 0; page && d < page->dialogCount; ++d, ++at)
      if (refs) refs[at] = &page->dialogs[d];
  }
  *count = at;
  return 1;
}

BOOL UI_TabsCount(INT sheetType, const UI_SheetState* state, INT* count, INT) {
  if (!count) return 0;
  *count = 0;
  const UI_DialogRef* tabs[UI_TABS_MAX] = {};
  const INT n = sheetTabs(sheetType, state, tabs);
  return n > 0 && UI_TabsCollect(tabs, n, count, nullptr);
}

// Has to be called with the same sheet type and an unchanged state as UI_TabsCount, or the
// caller's array may not match the number of entries written.
BOOL UI_TabsBuild(INT sheetType, const UI_SheetState* state, const UI_DialogRef** refs, INT) {
  if (!refs) return 0;
  const UI_DialogRef* tabs[UI_TABS_MAX] = {};
  const INT n = sheetTabs(sheetType, state, tabs);
  INT count = 0;
  return n > 0 && UI_TabsCollect(tabs, n, &count, refs);
}

namespace {

// Returns 1 once the instance is stored in UserData and -1 otherwise. From the creation of the
// instance on, failures leave through fail, which frees the whole session; the local buffers refs
// and templates are freed before that.
LONG initSheet(PROPSHEETUI_INFO* info, INT sheetType) {
  HANDLE printer = nullptr;
  const DEVMODEW* in = nullptr;
  DWORD fMode = 0;
  WORD deviceFlags = 0;
  if (sheetType == 2) {
    const auto* h = reinterpret_cast<const DOCUMENTPROPERTYHEADER*>(info->lParamInit);
    if (!h) return -1;
    printer = h->hPrinter;
    in = h->pdmIn;
    fMode = h->fMode;
  } else {
    // The device header brings no DEVMODE, so in stays null and the sheet starts from the
    // printer's defaults.
    const auto* h = reinterpret_cast<const DEVICEPROPERTYHEADER*>(info->lParamInit);
    if (!h) return -1;
    printer = h->hPrinter;
    deviceFlags = h->Flags;
  }
  UI_SheetInstance* instance = UI_SheetStateCreate(printer, in, fMode);
  if (!instance) return -1;
  UI_SheetState* st = instance->state;
  auto fail = [&instance]() {
    UI_SessionFree(instance);
    return LONG(-1);
  };
  // UI_SheetStateCreate closed its own database. The state needs one that lasts, as the device
  // kind, the validation and the later pages read it through st->db.
  if (!st->db && !(st->db = ddd_Open(printer))) return fail();
  st->pfnComPropSheet = info->pfnComPropSheet;
  st->hComPropSheet = info->hComPropSheet;
  if (sheetType == 2) {
    st->changesAllowed = (fMode & DM_NOPERMISSION) ? 0 : 1;
    st->callerMode = (fMode & DM_USER_DEFAULT) ? UI_MODE_DOCUMENT_DEFAULT : UI_MODE_DOCUMENT_APP;
  } else {
    st->changesAllowed = (deviceFlags & DPS_NOPERMISSION) ? 0 : 1;
    st->callerMode = UI_MODE_DEVICE;
  }
  // Must come before the tabs are counted, because a capability bit decides which dialog the
  // device sheet's first tab uses.
  if (!UI_StateLoadCapabilities(st)) return fail();
  UI_StateLoadMeasureUnit(st);
  UI_StateResetShownUnit(st);

  INT count = 0;
  if (!UI_TabsCount(sheetType, st, &count, 0) || count <= 0) return fail();
  auto** refs = static_cast<const UI_DialogRef**>(GlobalAlloc(GPTR, size_t(count) * sizeof(UI_DialogRef*)));
  if (!refs) return fail();
  INT pages = 0;
  PROPSHEETPAGEW* templates = nullptr;
  if (UI_TabsBuild(sheetType, st, refs, 0)) templates = UI_CreatePageTemplates(refs, st, count, &pages);
  // One handle slot per page; the array belongs to the state and is freed with it.
  if (templates) st->pages = static_cast<HANDLE*>(GlobalAlloc(GPTR, size_t(pages) * sizeof(HANDLE)));
  if (!templates || !st->pages) {
    if (templates) GlobalFree(templates);
    GlobalFree(refs);
    return fail();
  }
  bool added = true;
  for (INT i = 0; i < pages; ++i) {
    PROPSHEETPAGEW& p = templates[i];
    p.dwFlags |= PSP_USECALLBACK;
    p.hInstance = res_GetModule();
    p.lParam = reinterpret_cast<LPARAM>(instance);
    p.pfnCallback = UI_PageCallback;
    // After the first failure no further page is created; the remaining slots get null handles and
    // the sheet is given up below.
    HPROPSHEETPAGE page = added ? CreatePropertySheetPageW(&p) : nullptr;
    LONG_PTR handle = page ? st->pfnComPropSheet(st->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE,
                                                 reinterpret_cast<LPARAM>(page), 0)
                           : 0;
    if (page && !handle) DestroyPropertySheetPage(page);  // the host did not take it
    st->pages[i] = reinterpret_cast<HANDLE>(handle);
    if (!handle) added = false;
  }
  // CreatePropertySheetPageW has made its own copy of each template, so the array is no longer
  // needed.
  GlobalFree(templates);
  UI_StateLoadHelpFile(st);
  st->dialogTable = UI_DialogTableCreate(refs, count);
  GlobalFree(refs);
  // The open-time validation repairs the current set only, so a reset to
  // the set as opened undoes its repairs too; its messages wait for the
  // first paint.
  INT units[2] = {};
  if (!UI_GetUnitFlags(st, units) ||
      !UI_ValidateSettings(res_GetModule(), printer, st->db, instance->current.dm, instance->current.pd, TRUE,
                           UI_VALIDATE_CONSTRAINTS | UI_VALIDATE_POSTER, (st->callerMode & 1) != 0,
                           UI_MSG_OPEN_VALIDATION, units, nullptr, &st->queued) ||
      !st->dialogTable || !added)
    return fail();
  // The host passes UserData back on its later calls. It is set only here, because the failure
  // exits have already freed the instance.
  info->UserData = reinterpret_cast<ULONG_PTR>(instance);
  info->Result = 0;
  return 1;
}

}  // namespace

LONG UI_SheetCallback(PROPSHEETUI_INFO* info, LPARAM lParam, INT sheetType) {
  if (!info || (sheetType != 1 && sheetType != 2)) return -1;
  // Handled before UserData is read, since no instance exists yet at this point.
  if (info->Reason == PROPSHEETUI_REASON_INIT) return initSheet(info, sheetType);
  auto* instance = reinterpret_cast<UI_SheetInstance*>(info->UserData);
  if (!instance) return -1;
  UI_SheetState* st = instance->state;
  switch (info->Reason) {
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* h = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
      if (!h) return -1;
      h->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
      h->hInst = res_GetModule();
      h->IconID = UI_SHEET_ICON_ID;
      // The device sheet's header names no printer: the state's name titles it.
      LPWSTR title = nullptr;
      if (sheetType == 2)
        title = reinterpret_cast<const DOCUMENTPROPERTYHEADER*>(info->lParamInit)->pszPrinterName;
      else
        title = reinterpret_cast<const DEVICEPROPERTYHEADER*>(info->lParamInit)->pszPrinterName;
      h->pTitle = reinterpret_cast<decltype(h->pTitle)>(title ? title : st ? st->printerName : nullptr);
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY:
      if (st) {
        // Saving reads the current set and the state, so it has to come before either is freed.
        UI_SaveSessionOnClose(st, instance->current.dm, instance->current.pd, st->applied);
        UI_DialogTableFree(st->dialogTable);
        // Cleared so that UI_SessionFree does not free the table again.
        st->dialogTable = nullptr;
      }
      UI_SessionFree(instance);
      // A call that still arrives after this finds no instance and gets -1 instead of reaching
      // freed memory.
      info->UserData = 0;
      return 1;
    case PROPSHEETUI_REASON_SET_RESULT:
      return 0;
    default:
      return -1;
  }
}
