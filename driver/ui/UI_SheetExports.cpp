/*
 * Serves the spooler-facing entry points for printer and document settings: the size query, the
 * no-UI path, the two property sheets and the saving that follows them. A prompting call fills a
 * header and passes it to the common property sheet in compstui.dll, which calls back into the
 * exported sheet handlers; those delegate to UI_SheetCallback and, when it returns 0 for the
 * set-result reason, save the instance's current set. Where document settings are saved depends on
 * which window opened the sheet, judged from window titles. DllInitialize has to run first, since
 * it attaches the module and registers the page units.
 */
#include "driver/ui/UI_SheetExports.h"

#include <cstddef>
#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/TraceLog.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/dset_DeviceSettings.h"
#include "driver/common/fax_TempFiles.h"
#include "driver/common/forms_PrinterData.h"
#include "driver/common/prndata_Chunked.h"
#include "platform/wingdi_print.h"
#include "driver/common/ureg_UserStore.h"
#include "driver/common/usi_UserSettingInfo.h"
#include "driver/ui/UI_OutOfDevmode.h"
#include "driver/ui/UI_PageUnits.h"
#include "driver/ui/UI_QueryExports.h"
#include "driver/ui/events/UI_DocEvents.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winload.h"
#include "platform/winmem.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"
#include "platform/winuser.h"

#ifndef IDOK
// Fallbacks for platform headers that lack these names. DrvDocumentProperties answers with IDOK or
// IDCANCEL, so the values must stay those of the Windows dialog ids.
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif
#ifndef DM_ADVANCED
#define DM_ADVANCED 0x10
#endif

namespace {

constexpr DDMID kTempPathOption = 374;  // text of the DEVMODE's private part
constexpr DDMID kStoreOption = 439;     // 1 per-user store (or the file), 0 printer data

// A directory of that name counts as missing, as does a path whose attributes can't be read.
bool fileExists(LPCWSTR path) {
  const DWORD a = GetFileAttributesW(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// These forwarders send the common sheet's callbacks through the exported handlers, so a sheet
// opened from here takes the same path as one whose exported handler is called directly.
LONG documentSheetHandler(PROPSHEETUI_INFO* info, LPARAM lParam) { return DrvDocumentPropertySheets(info, lParam); }
LONG deviceSheetHandler(PROPSHEETUI_INFO* info, LPARAM lParam) { return DrvDevicePropertySheets(info, lParam); }

// Shared by both document exports. With DM_PROMPT the answer is the sheet's own result
// (CPSUI_CANCEL is 0, CPSUI_OK is 1) or -1 when the sheet can't be shown; without it the answer of
// UI_DocumentPropertiesNoUI is returned unchanged.
LONG documentPropertiesCall(HWND owner, HANDLE printer, LPWSTR deviceName, DEVMODEW* out, DEVMODEW* in, DWORD mode) {
  DOCUMENTPROPERTYHEADER header{};
  header.cbSize = sizeof header;
  header.hPrinter = printer;
  header.pszPrinterName = deviceName;
  header.pdmIn = in;
  header.pdmOut = out;
  // These exports' callers size pdmOut by the size query first.
  header.cbOut = DRV_DEVMODE_SHORT_SIZE;
  header.fMode = mode;
  if (mode & DM_PROMPT) {
    DWORD result = 0;
    if (UI_CallCommonPropertySheet(owner, documentSheetHandler, reinterpret_cast<LPARAM>(&header), &result) < 0)
      return -1;
    return LONG(result);
  }
  return UI_DocumentPropertiesNoUI(&header);
}

// The document sheet's result: with OK and DM_UPDATE or DM_COPY the
// settings go out to the caller and to the place the opener asks for.
LONG documentSetResult(PROPSHEETUI_INFO* info, DOCUMENTPROPERTYHEADER* header, const SETRESULT_INFO* sr) {
  // UserData carries the sheet's instance; without it, its state or the result record there is
  // nothing to save from, and info->Result stays untouched.
  auto* instance = reinterpret_cast<UI_SheetInstance*>(info->UserData);
  if (!instance || !instance->state || !sr) return -1;
  UI_SheetState* st = instance->state;
  if (sr->Result == CPSUI_OK && (header->fMode & (DM_UPDATE | DM_COPY))) {
    // The printer info is only a probe that the printer still answers. Its contents aren't used,
    // so the block is freed at once.
    auto* printerInfo = reinterpret_cast<PRINTER_INFO_2W*>(sys_GetPrinterInfo(st->printer, 2));
    if (!printerInfo) return -1;
    GlobalFree(printerInfo);
    const INT kind = UI_DetectCaller(instance->owner, st->printerName, st->callerMode);
    if (UI_DocumentSheetSetResult(instance->owner, header, st->printerName, kind, &instance->current) < 0)
      return -1;
  }
  // Reached on Cancel too, or when fMode has neither bit: nothing is saved then, but the result is
  // still passed on and the reason counts as handled.
  info->Result = ULONG_PTR(sr->Result);
  return 1;
}

// Titles of printing-preferences windows, in the order they are tried.
const char16_t* const kPreferencesTitles[] = {
    u"印刷設定", u"Printing Preferences", u"打印首选项", u"列印喜好設定", u"인쇄 기본 설정",
    u"Voorkeursinstellingen", u"Options d'impression", u"Druckeinstellungen", u"Preferenze stampa",
    u"Preferências de impressão", u"Preferencias de impresión", u"utskriftsinställningar",
    u"Utskriftsinnstillinger", u"Udskriftsindstillinger", u"Tulostusmääritykset", u"Настройка печати",
    u"Preferencje drukowania", u"nyomtatási beállításai", u"Preferinţe imprimare", u"Předvolby tisku",
    u"Προτιμήσεις εκτύπωσης", u"Yazdırma Tercihleri", u"تفضيلات الطباعة", u"העדפות הדפסה",
    u"Nyomtatási beállítások", u"\u200F\u200Fانخفاض مسحوق الحبر", u"Préférences de l'impression",
    u"Utskriftsinställningar för", u"utskriftsinnstillinger", u"Настройки друку",
};
// Adding or removing a title means changing this count as well.
static_assert(sizeof kPreferencesTitles / sizeof kPreferencesTitles[0] == 30);

// Plain case-sensitive search, which is why the title list holds some entries that differ only in
// their first letter's case. An empty pattern matches at the start of the text.
const char16_t* find(const char16_t* text, const char16_t* pattern) {
  const size_t n = std::char_traits<char16_t>::length(pattern);
  for (const char16_t* p = text; *p; ++p)
    if (std::char_traits<char16_t>::compare(p, pattern, n) == 0) return p;
  return n == 0 ? text : nullptr;
}

}  // namespace

// Tells whether the title contains the pattern apart from the printer's own name. If the name
// contains the pattern too, one hit may come from the name, so a second one is required: for a
// printer called "Printing Preferences A", the title "Printing Preferences A" fails, while
// "Printing Preferences A Printing Preferences" passes.
BOOL UI_TitleMatches(LPCWSTR title, LPCWSTR pattern, LPCWSTR printerName) {
  if (!title || !pattern || !*pattern) return FALSE;
  const char16_t* first = find(title, pattern);
  if (!first) return FALSE;
  if (printerName && find(printerName, pattern))
    return find(first + std::char_traits<char16_t>::length(pattern), pattern) != nullptr;
  return TRUE;
}

// Classifies who opened the sheet; the result decides where UI_DocumentSheetSetResult stores the
// settings. Without bit 16 in callerMode the titles don't matter and the caller is an application.
// Otherwise the first matching title wins, and UI_CALLER_SHELL is what remains when none matches.
INT UI_DetectCaller(HWND window, LPCWSTR printerName, WORD callerMode) {
  WCHAR title[260]{};
  // Climbs to the top of the parent chain but reads a title only from windows that have a parent.
  // For page, sheet, folder window the buffer ends up with the sheet's title, not the folder's. A
  // window without a parent leaves it empty, so no pattern can match.
  for (HWND w = window; w;) {
    HWND up = GetParent(w);
    if (!up) break;
    GetWindowTextW(w, title, 260);
    w = up;
  }
  if (!(callerMode & 16)) return UI_CALLER_APPLICATION;
  WCHAR folder[260]{};
  if (res_LoadString(751, folder, 260) > 0 && UI_TitleMatches(title, folder, printerName)) return UI_CALLER_FOLDER;
  // Each hit gives the same answer, so the order of the list doesn't affect the result.
  for (const char16_t* t : kPreferencesTitles)
    if (UI_TitleMatches(title, t, printerName)) return UI_CALLER_PREFERENCES;
  // Also compares against a string from the system's own printui.dll. LoadStringW copies the text
  // into the local buffer, so the library can be released before the comparison.
  if (HMODULE printUi = LoadLibraryW(u"printui.dll")) {
    WCHAR text[260]{};
    const int n = LoadStringW(printUi, 15380, text, 260);
    FreeLibrary(printUi);
    if (n > 0 && UI_TitleMatches(title, text, printerName)) return UI_CALLER_PRINTUI;
  }
  return UI_CALLER_SHELL;
}

// Returns the common sheet function's value, or -1 when the library or its entry point is missing;
// *result isn't written in those cases, so callers initialise it. The library must stay loaded
// until the call returns.
LONG UI_CallCommonPropertySheet(HWND owner, PFNPROPSHEETUI handler, LPARAM header, DWORD* result) {
  HMODULE module = LoadLibraryW(u"compstui.dll");
  if (!module) return -1;
  using CommonSheetFn = LONG(WINAPI*)(HWND, PFNPROPSHEETUI, LPARAM, LPDWORD);
  auto call = reinterpret_cast<CommonSheetFn>(reinterpret_cast<void*>(GetProcAddress(module, "CommonPropertySheetUIW")));
  LONG value = -1;
  if (call) value = call(owner, handler, header, result);
  FreeLibrary(module);
  return value;
}

LONG UI_DocumentSheetSetResult(HWND owner, DOCUMENTPROPERTYHEADER* header, LPCWSTR printerName, INT callerKind,
                               UI_SettingsSet* set) {
  // The buffer must hold the short DEVMODE form, as that many bytes are copied without a further
  // check.
  if (!header || !set || !set->dm || !set->pd) return -1;
  if (!header->pdmOut || header->cbOut < DRV_DEVMODE_SHORT_SIZE) return -1;
  std::memcpy(header->pdmOut, set->dm, DRV_DEVMODE_SHORT_SIZE);

  HANDLE printer = nullptr;
  // Full access is requested only for the shell caller, whose settings go to printer data; other
  // callers open the printer with default access.
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!printerName ||
      !OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, callerKind == UI_CALLER_SHELL ? &all : nullptr))
    return -1;

  // These defaults serve the application, folder, preferences and printui callers: user slot, kind
  // 2, store 1. The shell caller switches all three together, to printer data, kind 3 and store 0,
  // and they must stay in step so that option 439 names the place actually written.
  INT slot = DSET_SLOT_USER, usiKind = 2;
  BYTE store = 1;
  WCHAR path[UI_TEMP_PATH_CHARS]{};
  bool useFile = false;
  if (callerKind == UI_CALLER_APPLICATION) {
    // Option 374 comes back from the application: reuse only a file this
    // library made, never a path the DEVMODE was given from outside.
    const auto* named = reinterpret_cast<LPCWSTR>(dm_GetTypedValue(set->dm, set->pd, kTempPathOption, 6));
    if (named && UI_IsOwnTempFile(named) && fileExists(named)) {
      std::memcpy(path, named, (std::char_traits<char16_t>::length(named) + 1) * sizeof(WCHAR));
      useFile = true;
    } else {
      useFile = UI_MakeOwnTempFile(path);
    }
    // Without a file of its own the block goes to the per-user store, which
    // the job reads when option 374 is empty and option 439 is 1.
    dm_SetTypedValue(set->dm, set->pd, kTempPathOption, 6, useFile ? path : u"");
  } else if (callerKind == UI_CALLER_SHELL) {
    slot = DSET_SLOT_PRINTERDATA;
    usiKind = 3;
    store = 0;
  }
  dm_SetTypedValue(set->dm, set->pd, kStoreOption, 8, INT(store));
  // Exactly one destination is passed: the file path with a null printer, or the printer with a
  // null path.
  UI_SaveOutOfDevmode(useFile ? nullptr : printer, useFile ? path : nullptr, slot, nullptr,
                      reinterpret_cast<const BYTE*>(&set->dm->ext), set->extra, set->extraSize);
  if (useFile) fax_TrackTempFile(owner, path);

  if (auto* usi = static_cast<UserSettingInfo*>(GlobalAlloc(GPTR, sizeof(UserSettingInfo)))) {
    if (usi_FromPrinterData(printer, set->pd, usi)) ureg_SaveUserSettingInfo(printer, usi, usiKind);
    GlobalFree(usi);
  }
  ClosePrinter(printer);
  // The second copy is needed because options 374 and 439 were set after the first one; without it
  // the caller's DEVMODE would lack the path and store choice made here.
  std::memcpy(header->pdmOut, set->dm, DRV_DEVMODE_SHORT_SIZE);
  return 1;
}

// Stores the device sheet's settings for the printer. FALSE means only that an argument was null.
// When the printer info can't be read, the capabilities are still published through the given
// handle, but nothing else is written.
BOOL UI_DeviceSheetSetResult(HANDLE statePrinter, DrvPrinterData* current, BOOL changesAllowed) {
  if (!statePrinter || !current) return FALSE;
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(sys_GetPrinterInfo(statePrinter, 2));
  if (!info) {
    UI_PublishDsCapabilities(statePrinter, current);
    return TRUE;
  }
  HANDLE own = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  // Prefers a fresh handle with full access and falls back to the sheet's handle when opening
  // fails. The name lies in the info block, so that block is freed only afterwards.
  HANDLE printer = info->pPrinterName && OpenPrinterW(info->pPrinterName, &own, &all) ? own : statePrinter;
  GlobalFree(info);

  bool newerStored = false;
  DWORD n = 0;
  BYTE* stored = nullptr;
  if (pd_ReadValue(printer, &n, PD_PRINTER_DATA, &stored, FALSE, 0) && stored) {
    // The driver version sits in the block's first words; a block too short to hold it is not newer.
    newerStored = n >= offsetof(DrvPrinterData, i8203) + 2 &&
                  reinterpret_cast<const DrvPrinterData*>(stored)->i8203 > current->i8203;
    GlobalFree(stored);
  }
  // Settings stored by a newer version are left alone, along with the user info and published
  // capabilities. Only a strictly higher number blocks the write: stored 3 against current 2 does,
  // 2 against 2 doesn't.
  if (!newerStored) {
    if (auto* usi = static_cast<UserSettingInfo*>(GlobalAlloc(GPTR, sizeof(UserSettingInfo)))) {
      if (usi_FromPrinterData(printer, current, usi)) ureg_SaveUserSettingInfo(printer, usi, 1);
      GlobalFree(usi);
    }
    prndata_Refresh(printer, current, changesAllowed);
    UI_PublishDsCapabilities(printer, current);
  }
  // Only the handle opened here is closed; statePrinter stays with the caller.
  if (own) ClosePrinter(own);
  return TRUE;
}

extern "C" {

BOOL DllInitialize(HMODULE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // The module is attached before anything else, and the settings library is loaded before the
    // page units are registered. Thread notifications match neither branch and just return TRUE.
    sys_AttachModule(module, nullptr);
    trc_In(u"DllInitialize_ATTACH");
    dm_LoadSettingsDll(module);
    UI_RegisterPageUnits();
    trc_Out(u"DllInitialize_ATTACH");
  } else if (reason == DLL_PROCESS_DETACH) {
    trc_In(u"DllInitialize_DETACH");
    UI_UnregisterPageUnits();
    sys_DetachModule();
    dm_UnloadSettingsDll();
    trc_Out(u"DllInitialize_DETACH");
  }
  return TRUE;
}

// With a null info, lParam itself is the document header and the call runs without UI. With a
// sheet, the header comes from lParamInit, while lParam depends on the reason and is a
// SETRESULT_INFO for the set-result one.
LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
  trc_In(u"DrvDocumentPropertySheets");
  LONG result = -1;
  DOCUMENTPROPERTYHEADER* header = nullptr;
  if (!info) {
    header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam);
    if (header) result = UI_DocumentPropertiesNoUI(header);
  } else if (info->lParamInit) {
    header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit);
    result = UI_SheetCallback(info, lParam, 2);
    if (result == 0 && info->Reason == PROPSHEETUI_REASON_SET_RESULT)
      result = documentSetResult(info, header, reinterpret_cast<const SETRESULT_INFO*>(lParam));
  }
  trc_Out(u"DrvDocumentPropertySheets RetValue = %ld, fMode = %d", result, header ? INT(header->fMode) : -1);
  return result;
}

LONG DrvDevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
  trc_In(u"DrvDevicePropertySheets");
  LONG result = -1;
  if (info && info->lParamInit) {
    result = UI_SheetCallback(info, lParam, 1);
    if (result == 0 && info->Reason == PROPSHEETUI_REASON_SET_RESULT) {
      auto* instance = reinterpret_cast<UI_SheetInstance*>(info->UserData);
      const auto* sr = reinterpret_cast<const SETRESULT_INFO*>(lParam);
      // Reset to -1 so that a missing instance, state or result record is reported as a failure
      // instead of the callback's 0.
      result = -1;
      if (instance && instance->state && sr) {
        UI_DeviceSheetSetResult(instance->state->printer, instance->current.pd, instance->state->changesAllowed);
        info->Result = ULONG_PTR(sr->Result);
        result = 1;
      }
    }
  }
  trc_Out(u"DrvDevicePropertySheets RetValue = %ld", result);
  return result;
}

BOOL PrinterProperties(HWND owner, HANDLE printer) {
  trc_In(u"PrinterProperties");
  const DWORD one = 1;
  // Writing a value is a test of the caller's rights: SetPrinterDataW fails on a handle without
  // administer access, and the sheet is then opened with DPS_NOPERMISSION.
  const DWORD written = SetPrinterDataW(printer, u"Permission", REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  DEVICEPROPERTYHEADER header{};
  header.cbSize = sizeof header;
  header.Flags = written == ERROR_SUCCESS ? 0 : DPS_NOPERMISSION;
  header.hPrinter = printer;
  DWORD result = 0;
  const LONG called =
      UI_CallCommonPropertySheet(owner, deviceSheetHandler, reinterpret_cast<LPARAM>(&header), &result);
  trc_Out(u"PrinterProperties RetValue = %d", INT(result));
  // result starts at 0, which equals CPSUI_CANCEL, so a sheet that never set it counts as
  // cancelled.
  return called >= 0 && result != CPSUI_CANCEL;
}

LONG DrvDocumentProperties(HWND owner, HANDLE printer, LPWSTR deviceName, DEVMODEW* out, DEVMODEW* in, DWORD mode) {
  trc_In(u"DrvDocumentProperties");
  // Mode 0 or a null output buffer is the size query, answered with the size of the short DEVMODE
  // form.
  LONG value = LONG(devmode_Size(DRV_DEVMODE_FORM_SHORT));
  if (mode != 0 && out) {
    value = documentPropertiesCall(owner, printer, deviceName, out, in, mode);
    // Maps the sheet's values to dialog ids: 1 becomes IDOK (1), 0 becomes IDCANCEL (2), and a
    // negative error passes through.
    value = value > 0 ? IDOK : value == 0 ? IDCANCEL : value;
  }
  trc_Out(u"DrvDocumentProperties RetValue = %ld", value);
  return value;
}

LONG DrvAdvancedDocumentProperties(HWND owner, HANDLE printer, LPWSTR deviceName, DEVMODEW* out, DEVMODEW* in) {
  trc_In(u"DrvAdvancedDocumentProperties");
  LONG value = LONG(devmode_Size(DRV_DEVMODE_FORM_SHORT));
  // Always prompts, unlike DrvDocumentProperties, which follows the caller's mode. Cancel and
  // errors both end as 0; with a null output buffer no sheet opens and the positive size yields 1.
  if (out) value = documentPropertiesCall(owner, printer, deviceName, out, in, DM_PROMPT | DM_COPY | DM_ADVANCED);
  trc_Out(u"DrvAdvancedDocumentProperties RetValue = %ld", value);
  return value > 0 ? 1 : 0;
}

INT DrvDocumentEvent(HANDLE printer, HDC dc, INT escape, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  return UI_DocumentEvent(printer, dc, escape, inSize, in, outSize, out);
}

}  // extern "C"
