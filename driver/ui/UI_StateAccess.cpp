/*
 * Gives pages and controls guarded access to the shared sheet state, and fills in what the state
 * takes from the printer, the driver database and the user's locale. Loaders copy system data into
 * the state and report success. Plain setters only store what they are given. Memory taken here
 * comes from GlobalAlloc and goes back through GlobalFree. The locale unit has to be loaded before
 * the shown unit is reset from it.
 */
#include "driver/ui/UI_StateAccess.h"

#include <cstring>
#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/ddd_Access.h"
#include "driver/ui/UI_List.h"
#include "driver/ui/framework/UI_Validation.h"
#include "platform/wininfo.h"
#include "platform/winmem.h"
#include "platform/winnls.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"
#include "platform/winuser.h"

namespace {

// Null gives null, while an empty text gives an allocated empty string. GPTR zeroes the block, so
// the extra character already is the terminator and only n characters need copying.
LPWSTR copyText(LPCWSTR text) {
  if (!text) return nullptr;
  const size_t n = std::char_traits<char16_t>::length(text);
  auto* copy = static_cast<LPWSTR>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
  if (copy) std::memcpy(copy, text, n * sizeof(WCHAR));
  return copy;
}

}  // namespace

// Only this function's own copy of the pointer can be cleared, so the caller's pointer dangles
// afterwards and must not be used again.
void UI_FreeValidationMsgs(UI_ValidationMsgs* messages) { UI_ValidationMsgFree(&messages); }

LPWSTR UI_GetDriverHelpFile(HANDLE printer) {
  if (!printer) return nullptr;
  DWORD needed = 0;
  // This call passes no buffer and is expected to fail; it serves to learn the size. A size too
  // small for the fixed record means that nothing usable was reported.
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  if (needed < sizeof(DRIVER_INFO_3W)) return nullptr;
  auto* info = static_cast<DRIVER_INFO_3W*>(GlobalAlloc(GPTR, needed));
  if (!info) return nullptr;
  LPWSTR path = nullptr;
  if (GetPrinterDriverW(printer, nullptr, 3, reinterpret_cast<LPBYTE>(info), needed, &needed) && info->pHelpFile &&
      *info->pHelpFile)
    path = copyText(info->pHelpFile);
  // The strings of a DRIVER_INFO_3W lie inside the same block, which is why the path is copied
  // before the block is released.
  GlobalFree(info);
  return path;
}

BOOL UI_StateLoadHelpFile(UI_SheetState* state) {
  if (!state) return 0;
  // The field is emptied first, so each later failure leaves an empty path and not the one from an
  // earlier load.
  state->helpFile[0] = 0;
  LPWSTR path = UI_GetDriverHelpFile(state->printer);
  if (!path) return 0;
  const size_t n = std::char_traits<char16_t>::length(path);
  // The limit includes the terminator. A longer path is refused as a whole, because a cut path
  // would name another file.
  const bool fits = n < UI_HELP_PATH_CHARS;
  if (fits) std::memcpy(state->helpFile, path, (n + 1) * sizeof(WCHAR));
  GlobalFree(path);
  return fits ? 1 : 0;
}

LPCWSTR UI_GetHelpFilePath(const UI_SheetState* state) { return state ? state->helpFile : nullptr; }

BOOL UI_StateLoadPortName(UI_SheetState* state) {
  if (!state) return 0;
  // A name that is already held counts as success, so the spooler is asked again only after
  // UI_StateFreePortName.
  if (state->portName) return 1;
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(sys_GetPrinterInfo(state->printer, 2));
  if (!info) return 0;
  // A printer without a port name gets an empty string, which keeps a successful query distinct
  // from a failed one.
  state->portName = copyText(info->pPortName ? info->pPortName : u"");
  GlobalFree(info);
  return state->portName != nullptr;
}

void UI_StateFreePortName(UI_SheetState* state) {
  if (!state || !state->portName) return;
  GlobalFree(state->portName);
  state->portName = nullptr;
}

BOOL UI_StateLoadCapabilities(UI_SheetState* state) {
  if (!state || !state->db) return 0;
  return ddd_GetFeatureFlags(&state->db->model, state->capabilities);
}

const DWORD* UI_StateGetCapabilities(const UI_SheetState* state) { return state ? state->capabilities : nullptr; }

// Answers 1 for any state, even if the locale gives nothing; the unit then stays 0. Only a text
// starting with '1' selects unit 1.
BOOL UI_StateLoadMeasureUnit(UI_SheetState* state) {
  if (!state) return 0;
  state->localeUnit = 0;
  WCHAR text[4]{};
  if (UI_StateHasCapability(state, UI_CAP_LOCALE_UNIT) &&
      GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, text, 4) > 0)
    state->localeUnit = text[0] == u'1' ? 1 : 0;
  return 1;
}

BOOL UI_StateResetShownUnit(UI_SheetState* state) {
  if (!state) return 0;
  state->shownUnit = state->localeUnit;
  return 1;
}

BOOL UI_StateSetShownUnit(UI_SheetState* state, WORD unit) {
  if (!state) return 0;
  state->shownUnit = unit ? 1 : 0;
  return 1;
}

BOOL UI_StateSetEditedFlag(UI_SheetState* state, DWORD edited) {
  if (!state) return 0;
  state->edited = edited;
  return 1;
}

INT UI_StateGetCurrentDialog(const UI_SheetState* state) { return state ? state->currentDialog : -1; }
WORD UI_StateGetSavedValue(const UI_SheetState* state) { return state ? state->savedValue : 0; }

BOOL UI_StateSetSavedValue(UI_SheetState* state, WORD value) {
  if (!state) return 0;
  state->savedValue = value;
  return 1;
}

WORD UI_StateGetPendingTitle(const UI_SheetState* state) { return state ? state->pendingTitle : 0; }

BOOL UI_StateSetPendingTitle(UI_SheetState* state, WORD item) {
  if (!state) return 0;
  state->pendingTitle = item;
  return 1;
}

// One slot more than count is allocated and zeroed, for example 4 pointers for 3 titles. The last
// one must stay null, as it ends the walk in UI_StateFreeTitleStrings.
BOOL UI_StateAllocTitleStrings(UI_SheetState* state, INT count) {
  if (!state || count < 0) return 0;
  UI_StateFreeTitleStrings(state);
  state->titleStrings = static_cast<LPWSTR*>(GlobalAlloc(GPTR, (size_t(count) + 1) * sizeof(LPWSTR)));
  return state->titleStrings != nullptr;
}

BOOL UI_StateFreeTitleStrings(UI_SheetState* state) {
  if (!state) return 0;
  if (state->titleStrings) {
    // The walk stops at the first null, so titles must be filled in from the front without gaps; a
    // string behind a gap would not be freed. Each one must come from GlobalAlloc.
    for (LPWSTR* t = state->titleStrings; *t; ++t) GlobalFree(*t);
    GlobalFree(state->titleStrings);
    state->titleStrings = nullptr;
  }
  return 1;
}

HWND UI_StateGetTooltipWnd(const UI_SheetState* state, INT kind) {
  return state ? state->tooltipWindows[kind == 1 ? 0 : 1] : nullptr;
}

BOOL UI_StateSetTooltipWnd(UI_SheetState* state, INT kind, HWND window) {
  if (!state) return 0;
  state->tooltipWindows[kind == 1 ? 0 : 1] = window;
  return 1;
}

LPWSTR UI_StateGetTipText(UI_SheetState* state) { return state ? state->tipText : nullptr; }

BOOL UI_StateSetTipText(UI_SheetState* state, LPCWSTR text) {
  if (!state || !text) return 0;
  // The tip is shown through the ANSI tooltip path: its bytes must fit.
  const INT bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The byte count includes the terminator because the length was passed as -1. The number of wide
  // characters is checked separately below, since it is what the copy into the field depends on.
  if (bytes <= 0 || bytes > UI_TIP_TEXT_CHARS) return 0;
  const size_t n = std::char_traits<char16_t>::length(text);
  if (n >= UI_TIP_TEXT_CHARS) return 0;
  std::memcpy(state->tipText, text, (n + 1) * sizeof(WCHAR));
  return 1;
}

UI_TrayTooltips* UI_StateGetTooltips(const UI_SheetState* state) { return state ? state->tooltips : nullptr; }

// Replaces the pointer without freeing the old one, so whoever swaps tooltips must deal with the
// previous object. The favorites and summary setters work the same way.
BOOL UI_StateSetTooltips(UI_SheetState* state, UI_TrayTooltips* tooltips) {
  if (!state) return 0;
  state->tooltips = tooltips;
  return 1;
}

void* UI_StateGetFavorites(const UI_SheetState* state) { return state ? state->favorites : nullptr; }

BOOL UI_StateSetFavorites(UI_SheetState* state, void* favorites) {
  if (!state) return 0;
  state->favorites = favorites;
  return 1;
}

void* UI_StateGetSummaryBuffer(const UI_SheetState* state) { return state ? state->summary : nullptr; }

BOOL UI_StateSetSummaryBuffer(UI_SheetState* state, void* summary) {
  if (!state) return 0;
  state->summary = summary;
  return 1;
}

BOOL UI_StateFreeExtraBuffer(UI_SheetState* state) {
  if (!state) return 0;
  if (state->extraBuffer) GlobalFree(state->extraBuffer);
  // Clearing the pointer makes a second call harmless.
  state->extraBuffer = nullptr;
  return 1;
}

void UI_MemDcChainFree(UI_MemDc* chain) {
  if (!chain) return;
  // The rest of the chain goes first, while next can still be read. The recursion is as deep as
  // the chain is long.
  UI_MemDcChainFree(chain->next);
  // The context goes before its bitmap, because GDI does not delete a bitmap that is still
  // selected into a device context.
  if (chain->dc) DeleteDC(chain->dc);
  if (chain->bitmap) DeleteObject(chain->bitmap);
  GlobalFree(chain);
}
