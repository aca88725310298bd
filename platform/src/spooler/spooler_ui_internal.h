// The spooler's calls into a driver's printer interface library (the
// driver record's configuration file), loaded by name around each call.
#pragma once

#include "platform/wingdi_devmode.h"
#include "platform/wintypes.h"

namespace tavo::spooler {
// TRUE when the printer's interface library answered DocumentPropertiesW
// (*answer holds its result); FALSE when it has no such export, so the
// stand-in answers itself. Called without SpoolerMutex.
bool UiDocumentProperties(HWND window, HANDLE printer, LPWSTR deviceName, LPDEVMODEW out, LPDEVMODEW in,
                          DWORD mode, LONG* answer);
}  // namespace tavo::spooler
