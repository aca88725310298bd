// The property-sheet session's records as far as the sheet exports use
// them; the session itself (its state, pages and handler) builds on the
// window layer.
#pragma once

#include "driver/common/drv_Devmode.h"
#include "platform/compstui.h"
#include "platform/wintypes.h"

// One copy of the settings a sheet edits. Valid when both buffers exist.
struct UI_SettingsSet {
  DrvDevmode* dm;      // the full 5,456-byte record
  DrvPrinterData* pd;  // device settings, 5,312 bytes
  WORD extraSize;      // bytes of extra
  BYTE* extra;         // opaque block carried with the out-of-DEVMODE block, owned
};

// The property-sheet handler of both sheets (sheet type 2 document, 1
// device). Until the session lands it refuses every reason: -1.
LONG_PTR UI_SheetCallback(PROPSHEETUI_INFO* info, LPARAM lParam, INT sheetType);
