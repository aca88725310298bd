// uicheck: the user-interface side of the package as the system loads it,
// with nothing of the simulated system: the resource file's strings (its
// string table and its scripts' string tables through one export), the
// device-configuration library's exports by name and by ordinal and its
// dialog templates and strings as resources of the module, and the
// user-interface library's exports. The same program in the Linux and the
// Windows build (run there under Wine).
//
// Exit status 0 when every check held; one line per check.
#include <cstdio>
#include <string>

#include "platform/winload.h"
#include "outside/resfile/RF_TestResources.h"
#include "platform/winuser.h"

namespace {

int g_failed = 0;

void check(bool ok, const char* what) {
  if (!ok) ++g_failed;
  std::printf("uicheck: %s %s\n", ok ? "ok    " : "FAILED", what);
}

using LoadStringFn = INT (*)(UINT, LPWSTR, INT);

void checkResourceFile() {
  HMODULE module = LoadLibraryA("tavoir.dll");
  check(module != nullptr, "tavoir loads");
  if (!module) return;
  auto load = tavo_proc<LoadStringFn>(module, "TavoResLoadStringW");
  check(load != nullptr, "tavoir: TavoResLoadStringW");
  if (load) {
    WCHAR text[64];
    check(load(1776, text, 64) == 3 && std::u16string(text) == u"To:", "tavoir: string 1776 of its table");
    check(load(RF_IDS_TEST_TITLE, text, 64) == 17 && std::u16string(text) == u"Window layer test",
          "tavoir: a string of its script's string table");
  }
  FreeLibrary(module);
}

void checkConfigurationLibrary() {
  HMODULE module = LoadLibraryA("tavoadc.dll");
  check(module != nullptr, "tavoadc loads");
  if (!module) return;
  static const char* const names[] = {"MQZADC_OpenDevice",      "MQZADC_CloseDevice",     "MQZADC_SelectDevice",
                                      "MQZADC_SetAttribute",    "MQZADC_GetValueBoolean", "MQZADC_GetValueInteger",
                                      "MQZADC_GetValueUInteger", "MQZADC_GetValueString"};
  bool all = GetProcAddress(module, MAKEINTRESOURCEA(9)) == nullptr;
  for (int i = 0; i < 8; ++i)
    all = all && GetProcAddress(module, names[i]) && GetProcAddress(module, MAKEINTRESOURCEA(i + 1));
  check(all, "tavoadc: its eight exports by name and by ordinals 1-8");
  check(FindResourceW(module, MAKEINTRESOURCEW(3002), MAKEINTRESOURCEW(5)) != nullptr,
        "tavoadc: the wizard's dialog template 3002 is a resource of the module");
  FreeLibrary(module);
}

void checkUserInterfaceLibrary() {
  HMODULE module = LoadLibraryA("tavoiu.dll");
  check(module != nullptr, "tavoiu loads");
  if (!module) return;
  static const char* const names[] = {"DllInitialize",         "DrvDocumentPropertySheets",
                                      "DrvDevicePropertySheets", "PrinterProperties",
                                      "DrvDocumentProperties",  "DrvAdvancedDocumentProperties",
                                      "DrvDeviceCapabilities",  "DrvQueryColorProfile",
                                      "DrvConvertDevMode",      "DevQueryPrintEx",
                                      "DrvPrinterEvent",        "DrvUpgradePrinter",
                                      "DrvDocumentEvent"};
  int found = 0;
  for (const char* name : names) found += GetProcAddress(module, name) != nullptr;
  check(found == 13, "tavoiu: its thirteen exports");
  FreeLibrary(module);
}

}  // namespace

int main() {
  checkResourceFile();
  checkConfigurationLibrary();
  checkUserInterfaceLibrary();
  return g_failed == 0 ? 0 : 1;
}
