/*
 * Gathers the Windows services the dialogs lean on, in groups that are mostly independent of each
 * other. The right-to-left test feeds the message box, the number formatter feeds the range text,
 * and the resolution sync ends in UI_SetPrintResolution. The help calls share one process-wide
 * binding: UI_ShowHelpTopic picks the help system by file extension, and UI_HtmlHelp loads the
 * control on first use and remembers success or failure until UI_HtmlHelpReset. Texts returned by
 * the formatters belong to the caller.
 */
#include "driver/ui/framework/UI_SystemUtils.h"

#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/cfl_Messages.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/ui/UI_Values.h"
#include "platform/htmlhelp.h"
#include "platform/wininfo.h"
#include "platform/winfile.h"
#include "platform/winload.h"
#include "platform/winmem.h"
#include "platform/winerror.h"
#include "platform/winreg.h"
#include "platform/winstring.h"
#include "platform/winuser.h"

namespace {

// GPTR memory is zero-filled, so only the characters are copied and the extra element is already
// the terminator. Null when the allocation fails.
LPWSTR NewText(LPCWSTR text) {
  INT n = sys_WideLengthBounded(text, 0x7FFFFFF);
  auto* copy = static_cast<LPWSTR>(GlobalAlloc(GPTR, SIZE_T(n + 1) * sizeof(WCHAR)));
  if (copy) std::memcpy(copy, text, SIZE_T(n) * sizeof(WCHAR));
  return copy;
}

// The tab controls among the frame's windows, at any depth.
void MirrorTabControls(HWND parent) {
  // Each child is searched in turn after its own test, so a tab control nested inside a page or
  // another container is found too.
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    WCHAR cls[32] = {};
    if (GetClassNameW(child, cls, 32) > 0 && lstrcmpiW(cls, u"SysTabControl32") == 0)
      SetWindowLongW(child, GWL_EXSTYLE, GetWindowLongW(child, GWL_EXSTYLE) | WS_EX_LAYOUTRTL | WS_EX_NOINHERITLAYOUT);
    MirrorTabControls(child);
  }
}

// The help control's values, process-wide (only the sheet's thread calls).
using HtmlHelpFn = HWND (*)(HWND, LPCWSTR, UINT, DWORD_PTR);
// The binding moves from empty to module loaded to entry found. failed ends both attempts and
// stays set until the reset.
struct HelpBinding {
  HMODULE module = nullptr;
  HtmlHelpFn entry = nullptr;
  bool failed = false;
};
HelpBinding g_help;

HMODULE LoadHelpControl() {
  HKEY key = nullptr;
  char path[260] = {};
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32", 0, KEY_READ,
                    &key) == ERROR_SUCCESS) {
    // One byte is held back from the query: a registry string may be stored without its
    // terminator, and the zeroed last byte then ends the path.
    DWORD type = 0, size = sizeof path - 1;
    // After a failed query the buffer's content cannot be relied on, and a value of another type
    // is no path; both cases are turned into an empty path.
    if (RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(path), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
      path[0] = 0;
    RegCloseKey(key);
  }
  // A registered path that does not load leads to the same fallback as a missing one.
  HMODULE m = path[0] ? LoadLibraryA(path) : nullptr;
  return m ? m : LoadLibraryA("hhctrl.ocx");
}

}  // namespace

BOOL UI_IsRtlUiLanguage() { return sys_IsRtlLanguage() ? 1 : 0; }

BOOL UI_ApplyRtlLayout(HWND dialog) {
  HWND frame = dialog ? GetParent(dialog) : nullptr;
  if (!frame) return 0;
  const LONG style = GetWindowLongW(frame, GWL_EXSTYLE);
  if (style == 0) return 0;
  // WS_EX_NOINHERITLAYOUT keeps the frame from passing its mirroring on to child windows, which is
  // why the tab controls are given the style one by one.
  SetWindowLongW(frame, GWL_EXSTYLE, style | WS_EX_LAYOUTRTL | WS_EX_NOINHERITLAYOUT);
  MirrorTabControls(frame);
  return 1;
}

INT UI_MessageBoxRes(HWND owner, INT captionId, LPCWSTR captionText, UINT style, INT textId, LPCWSTR text) {
  WCHAR caption[128] = {};
  WCHAR body[256] = {};
  // -3 means that the caller supplies the string. With a null captionText the box is still shown,
  // with an empty caption.
  if (captionId != -3) {
    if (res_LoadString(UINT(captionId), caption, 128) <= 0) return -1;
  } else if (captionText) {
    lstrcpynW(caption, captionText, 128);
  }
  // The caller's text goes to the box directly and uncut; body holds only a resource string.
  LPCWSTR shown = text;
  if (textId != -3) {
    if (res_LoadString(UINT(textId), body, 256) <= 0) return -1;
    shown = body;
  }
  if (!shown) return -1;
  if (UI_IsRtlUiLanguage()) style |= MB_RTLREADING | MB_RIGHT;
  return MessageBoxW(owner, shown, caption, style);
}

BOOL UI_CreateDirectoryPath(LPCWSTR path) {
  if (!path) return 0;
  // The bound is one above the limit, so a longer path reads as 268 and is refused before prefix
  // could overflow.
  const INT n = sys_WideLengthBounded(path, 268);
  if (n == 0 || n > 267) return 0;
  WCHAR prefix[268];
  INT backslashes = 0;
  for (INT i = 0; i < n; ++i) {
    if (path[i] != u'\\') continue;
    // The first backslash ends the drive ("C:\"); folders start after it.
    if (++backslashes < 2) continue;
    // For "C:\a\b" the backslash after "a" creates "C:\a", and the call after the loop creates the
    // path itself.
    std::memcpy(prefix, path, SIZE_T(i) * sizeof(WCHAR));
    prefix[i] = 0;
    CreateDirectoryW(prefix, nullptr);
  }
  // The results of the create calls are ignored because they also fail for folders that exist; the
  // attributes read afterwards decide.
  CreateDirectoryW(path, nullptr);
  const DWORD a = GetFileAttributesW(path);
  // INVALID_FILE_ATTRIBUTES has all bits set and would pass the directory test, so it is ruled out
  // first.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

BOOL UI_TestHklmWriteAccess() {
  // Access is found out by a real write. The predefined root handle is used directly, so no key
  // has to be opened or closed.
  const DWORD one = 1;
  if (RegSetValueExW(HKEY_LOCAL_MACHINE, u"WriteCheck", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                     sizeof one) != ERROR_SUCCESS)
    return 0;
  RegDeleteValueW(HKEY_LOCAL_MACHINE, u"WriteCheck");
  return 1;
}

void* UI_ListFind(UI_List* list, ULONGLONG key, ULONGLONG subkey) {
  // Null can mean no such node or a node whose payload is null; a caller that must tell them apart
  // needs the node itself.
  UI_ListNode* node = UI_ListFindNode(list, key, subkey, nullptr);
  return node ? node->payload : nullptr;
}

INT UI_ListCount(const UI_List* list) { return list ? list->count : -1; }

LPWSTR UI_FormatOptionNumber(INT fractionDigits, BOOL isSigned, WORD valueType, const void* value) {
  if (!value) return nullptr;
  // The fixed point form works on an integer, so the value is converted first. isSigned has no
  // effect on the other form.
  if (fractionDigits != 0) {
    LPWSTR text = nullptr;
    return UI_FormatFixedPoint(&text, fractionDigits, isSigned, UI_FMT_FIXED_POINT, dm_ValueToInt(valueType, value))
               ? text
               : nullptr;
  }
  WCHAR buffer[24];
  return dm_FormatValue(valueType, value, buffer, 24) ? NewText(buffer) : nullptr;
}

BOOL UI_FormatRangeText(HMODULE, INT minimum, INT maximum, INT fractionDigits, INT unit, LPWSTR* out) {
  if (!out) return 0;
  WCHAR format[256], unitText[64];
  // The format is loaded here just to make sure it exists; the formatting call below goes by the
  // string's id.
  if (res_LoadString(UI_IDS_RANGE, format, 256) <= 0 ||
      res_LoadString(unit == 1 ? UI_IDS_UNIT_INCH : UI_IDS_UNIT_MM, unitText, 64) <= 0)
    return 0;
  LPWSTR lo = UI_FormatOptionNumber(fractionDigits, TRUE, 4, &minimum);
  LPWSTR hi = UI_FormatOptionNumber(fractionDigits, TRUE, 4, &maximum);
  BOOL ok = 0;
  // If one of the two numbers could not be made, nothing is formatted, but the cleanup below still
  // runs for the other.
  if (lo && hi) {
    const FmtArg args[3] = {fmt_Arg(LPCWSTR(lo)), fmt_Arg(LPCWSTR(hi)), fmt_Arg(LPCWSTR(unitText))};
    ok = res_FormatString(nullptr, out, 0, UI_IDS_RANGE, args, 3);
  }
  sys_GlobalFreeSafe(lo);
  sys_GlobalFreeSafe(hi);
  return ok;
}

BOOL UI_SetPrintResolution(DrvDevmode* dm, DrvPrinterData* pd, SHORT value) {
  if (!dm || !pd) return 0;
  // Option 21 is written only after 20 was accepted.
  return item_SetValue(20, dm, pd, 2, 2, &value) && item_SetValue(21, dm, pd, 2, 2, &value) ? 1 : 0;
}

BOOL UI_SyncResolutionWithMode(const DWORD capabilities[2], DrvDevmode* dm, DrvPrinterData* pd, WORD option) {
  if (!capabilities || !dm || !pd) return 0;
  // Without the capability the resolution does not follow the mode, which counts as success.
  if (!(capabilities[0] & 0x80000)) return 1;
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  SHORT resolution = 0;
  // option is the setting that was just changed. When it is the mode itself, 443 decides; for
  // another option the current mode does. With mode 257 and a change of 443, for example, 600 goes
  // to options 20 and 21.
  if (option == 271) {
    if (dm_GetValue(443, dm, pd, &type, &size, &v) != DM_ST_OK) return 0;
    if (dm_ValueToInt(type, &v) != 0) return 1;
    resolution = 300;
  } else {
    if (dm_GetValue(271, dm, pd, &type, &size, &v) != DM_ST_OK) return 0;
    const INT mode = dm_ValueToInt(type, &v);
    if (mode == 257 || mode == 776) resolution = 600;
    else if (mode == 264) resolution = 300;
    else return 1;
  }
  return UI_SetPrintResolution(dm, pd, resolution);
}

HWND UI_HtmlHelp(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) {
  if (g_help.failed) return nullptr;
  if (!g_help.module) {
    g_help.module = LoadHelpControl();
    if (!g_help.module) {
      g_help.failed = true;
      return nullptr;
    }
  }
  if (!g_help.entry) {
    // The entry is looked up by ordinal, which GetProcAddress style calls take in place of the
    // name pointer.
    g_help.entry = tavo_proc<HtmlHelpFn>(g_help.module, MAKEINTRESOURCEA(15));
    if (!g_help.entry) {
      g_help.failed = true;
      return nullptr;
    }
  }
  return g_help.entry(caller, file, command, data);
}

void UI_HtmlHelpReset() {
  // The entry points into the module, so both are dropped together. No help call may be running at
  // this moment.
  if (g_help.module) FreeLibrary(g_help.module);
  g_help = HelpBinding{};
}

BOOL UI_ShowHelpTopic(HWND window, LPCWSTR path, DWORD contextId) {
  if (!path || contextId == 0) return 0;
  LPCWSTR dot = nullptr;
  // The last dot counts, so "C:\v1.2\help.chm" yields ".chm". For "C:\v1.2\help" it yields
  // ".2\help", which matches neither kind.
  for (LPCWSTR p = path; *p; ++p)
    if (*p == u'.') dot = p;
  if (!dot) return 0;
  if (lstrcmpW(dot, u".hlp") == 0) {
    WinHelpW(window, path, HELP_CONTEXT, contextId);
    return 1;
  }
  if (lstrcmpW(dot, u".chm") == 0) {
    // The answer 1 tells that the call was made, not that a help window opened.
    UI_HtmlHelp(window, path, HH_HELP_CONTEXT, contextId);
    return 1;
  }
  return 0;
}
