// The settings that drive the settings preview, read from the current
// settings as the dialog lets them be read: a setting the dialog hides,
// dims or does not hold keeps its default.
#pragma once

#include "driver/common/drv_Devmode.h"
#include "platform/wintypes.h"
#include "settings/access/dma_FieldTable.h"

struct UI_PreviewState {
  WORD sheetRule;         // 294: 0, 1, 2
  WORD orientation;       // 7: 1 portrait, 2 landscape
  WORD sheetOrientation;  // derived: the sheet the pages are printed on, 1 or 2
  DWORD collate;          // 18: 1 when dmCollate is 1, else 0
  WORD duplex;            // 16: 1 simplex, 2, 3
  SHORT colourMode;       // 270: 1 gray
  DWORD option1313;
  WORD pagesPerSheet;     // 295: 1, 2, 4, 8, 16, 32
  WORD pageOrder;         // 264: 1-2 for 2 pages per sheet, 3-6 for more
  BYTE layout;            // 321: 0 normal, 1 poster, 2 booklet
  WORD posterGrid;        // 296: 0x0202, 0x0303, 0x0404
  DWORD option1285;
  WCHAR stampName[256];   // 297, cut to 255 characters; empty for none
  WORD staplePosition;    // 320: 0 none, 1-11
  WORD punchPosition;     // 341: 0 none, 1-5
  WORD option322;         // 0, 1
  BYTE option446;
  BYTE option437;         // 0-3
  BYTE option441;
  BYTE option5154;        // device setting: 0, 1
  BYTE option445;         // 0, 1
  DWORD option1328;
  BYTE banner;            // 332: 0, 1, 2
  BYTE option458;         // 1 or another value below 3
  BYTE option339;
  DWORD option1330;
  BYTE option448;         // 0-4
  BYTE option449;         // 0, 1
  DWORD annotations;      // the first non-zero of 1296-1301, else 0
};

// How a dialog answers for one setting: TRUE with its display state when it
// holds an option state for the setting, FALSE when it holds none.
using UI_PreviewDisplayStateFn = BOOL (*)(void* context, DDMID id, INT* state);

// Where the preview's settings come from: the settings set and the dialog's
// display states. A null function counts as a dialog that holds no state.
struct UI_PreviewSource {
  DrvDevmode* dm;
  DrvPrinterData* pd;
  UI_PreviewDisplayStateFn displayState;
  void* context;
};

// Status of the readers.
enum : WORD {
  UI_PVS_OK = 0,
  UI_PVS_NOT_READ = 1,     // left at its default
  UI_PVS_NO_SETTINGS = 2,  // missing argument, or the dialog has no settings
  UI_PVS_READ_FAILED = 4,
};

// One setting into *value: asks the display state first; none, or 1, 6, 7
// leave *value alone (1). 0 read, 2 without settings, 4 a failed read.
WORD UI_ReadPreviewSettingFrom(const UI_PreviewSource* source, DDMID id, INT* value);

// Fills *out from its defaults and then the settings in their fixed order.
// The colour mode is always read. 0; 2 for a missing argument or settings;
// 4 when a read fails (loading stops there, the rest keeps its defaults).
WORD UI_LoadPreviewStateFrom(const UI_PreviewSource* source, UI_PreviewState* out);

// The same through a dialog of a sheet session: its display states and its
// device settings (UI_GetSettings). Also used by the preview's tooltips.
WORD UI_ReadPreviewSetting(DrvDevmode* dm, HWND dialog, DDMID id, INT* value);
WORD UI_LoadPreviewState(DrvDevmode* dm, HWND dialog, UI_PreviewState* out);
