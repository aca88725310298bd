// Device sessions of the configuration library, and the web-page action.
#include <cstring>
#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/UI_SheetState.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/ddd_Reader.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/framework/UI_MsgContext.h"
#include "driver/ui/info/UI_PrinterInfo.h"
#include "platform/winmem.h"
#include "platform/winnls.h"

namespace {

// Opens a session with the configuration library in a fixed order (library path, device,
// attributes, printer selection) and uses it to find the printer's web page address.
// UI_OpenPrinterWebPage drives this: on a USB port it tries the local utility first, then it
// builds a config, asks for the address in mode 2 and opens the page. Once a device is open, each
// failure path closes it. Texts reach the library in the ANSI code page.
LPSTR Ansi(LPCWSTR text) { return sys_WideToCodePageAlloc(CP_ACP, text ? text : u""); }

// Null when the setting cannot be read or is not a wide string (type 6). The callers here do not
// free the result.
LPCWSTR Text(const UI_MsgContext* c, WORD id) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (!c || dm_GetValue(id, c->dm, c->pd, &type, &size, &v) != DM_ST_OK || type != 6) return nullptr;
  return reinterpret_cast<LPCWSTR>(v);
}

}  // namespace

UI_AdcConfig* UI_AdcConfigCreate(DddDatabase* db, LPCWSTR port, LPCWSTR model) {
  if (!db) return nullptr;
  auto* config = static_cast<UI_AdcConfig*>(GlobalAlloc(GPTR, sizeof(UI_AdcConfig)));
  if (!config) return nullptr;
  WCHAR folder[MAX_PATH + 4] = {};
  LPWSTR names[3] = {};
  bool ok = sys_GetModuleDirectory(folder, sizeof folder);
  // Strings 6, 7 and 8 land in names[0] to names[2]; the first failure ends the loop and leaves
  // later entries null, which GlobalFree accepts below.
  for (WORD i = 0; i < 3 && ok; ++i) ok = ddd_GetDriverString(&db->model, static_cast<WORD>(6 + i), &names[i]) == DDD_OK;
  LPWSTR key37 = ok ? ddd_GetKeyString(&db->model, 37, 0) : nullptr;
  if (ok) {
    config->port = Ansi(port);
    config->model = Ansi(model);
    config->libraryPath = Ansi((std::u16string(folder) + (names[0] ? names[0] : u"")).c_str());
    config->portAddressLib = Ansi(names[1]);
    config->discoveryLib = Ansi(names[2]);
    config->key37 = Ansi(key37);
  }
  for (LPWSTR n : names) GlobalFree(n);
  GlobalFree(key37);
  // Ansi turns a null port, model or key 37 into an empty text, so only a failed conversion counts
  // here. The record was zeroed on allocation, so a partly filled one can be freed.
  if (!ok || !config->port || !config->model || !config->libraryPath || !config->portAddressLib ||
      !config->discoveryLib || !config->key37) {
    UI_AdcConfigFree(config);
    return nullptr;
  }
  return config;
}

void UI_AdcConfigFree(UI_AdcConfig* config) {
  if (!config) return;
  for (LPSTR t : {config->port, config->model, config->libraryPath, config->portAddressLib, config->discoveryLib,
                  config->key37})
    GlobalFree(t);
  GlobalFree(config);
}

void* UI_AdcOpen(HWND dialog, const UI_AdcConfig* config, WORD mode, LPCWSTR address) {
  // The path has to be stored before the device is opened, since each library call loads the
  // library from it.
  if (!config || !UI_AdcSetLibraryPath(config->libraryPath)) return nullptr;
  void* device = UI_AdcOpenDevice(config->portAddressLib, config->discoveryLib);
  if (!device) return nullptr;
  auto fail = [&]() -> void* {
    UI_AdcCloseDevice(device);
    return nullptr;
  };
  WCHAR lang[8] = {};
  if (res_LoadString(5146, lang, 5) <= 0) return fail();
  WORD langId = 0;
  // Reads the leading digits only: "1033" goes 1, 10, 103, 1033; a text without digits gives 0.
  for (LPCWSTR p = lang; *p >= u'0' && *p <= u'9'; ++p) langId = static_cast<WORD>(langId * 10 + (*p - u'0'));
  if (UI_AdcSetAttribute(device, "_MQZADC_LangId", &langId) != 0 || UI_AdcSetAttribute(device, "_MQZADC_Mode", &mode) != 0)
    return fail();
  // The known address is only a hint: a failed conversion or a refused attribute does not end the
  // session.
  if (mode == 2 && address) {
    LPSTR a = Ansi(address);
    if (a) UI_AdcSetAttribute(device, "_MQZADC_EWSTryAddress", a);
    GlobalFree(a);
  }
  UI_SheetState* state = UI_GetState(dialog);
  if (!state) return fail();
  if (state->db && ddd_HasFeature(&state->db->model, 0xFFFF0030u)) {
    // The printer's SNMP community, as the user set it.
    UI_SheetInstance* instance = UI_GetInstance(dialog);
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    // An unreadable community setting ends the session, whereas the library's answer to the
    // attribute is ignored.
    if (!instance || dm_GetValue(8212, instance->current.dm, instance->current.pd, &type, &size, &v) != DM_ST_OK ||
        type != 6)
      return fail();
    LPSTR community = Ansi(reinterpret_cast<LPCWSTR>(v));
    if (!community) return fail();
    UI_AdcSetAttribute(device, "_MQZADC_CommunityName", community);
    GlobalFree(community);
  }
  if (UI_AdcSelectDevice(device, dialog, config->port, config->model, config->key37) != 0) return fail();
  return device;
}

LPWSTR UI_QueryNetworkAddress(HWND dialog, const UI_AdcConfig* config, LPCWSTR knownAddress) {
  void* device = UI_AdcOpen(dialog, config, 2, knownAddress);
  if (!device) return nullptr;
  char text[512] = {};
  LPWSTR address = nullptr;
  if (UI_AdcGetString(device, "_MQZADC_NetworkAddress", 0, text) == 0) {
    // Limits the text to 255 bytes before it is converted.
    text[255] = 0;
    address = sys_CodePageToWideAlloc(CP_ACP, text, nullptr);
  }
  UI_AdcCloseDevice(device);
  return address;
}

INT UI_OpenPrinterWebPage(UI_MsgContext* context) {
  if (!context) return 0;
  UI_SheetState* state = UI_GetState(context->dialog);
  HANDLE printer = state ? state->printer : nullptr;
  LPCWSTR model = Text(context, 259);
  // A utility that does not start is no failure: control falls through to the network address.
  if (printer && UI_IsLocalBidiUsbPort(printer)) {
    LPWSTR dbModel = context->db ? ddd_GetModelName(context->db, nullptr) : nullptr;
    BOOL started = dbModel && UI_LaunchLocalUtility(printer, dbModel);
    GlobalFree(dbModel);
    if (started) return 1;
  }
  UI_AdcConfig* config = UI_AdcConfigCreate(context->db, state ? state->portName : nullptr, model);
  if (!config) return 0;
  LPWSTR address = UI_QueryNetworkAddress(context->dialog, config, Text(context, 8209));
  UI_AdcConfigFree(config);
  // What the network answers is checked before the shell sees it.
  INT opened = address && UI_OpenWebPageAt(context->dialog, address) ? 1 : 0;
  GlobalFree(address);
  return opened;
}
