// The HTML Help control: the wide HTML Help call, exported by ordinal 15 as
// the system's control exports it; the platform records the call.
#include "platform/htmlhelp.h"
#include "platform/winload.h"

TAVO_EXPORT HWND TAVO_EXPORT_ORDINAL(15)(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) {
  return HtmlHelpW(caller, file, command, data);
}
