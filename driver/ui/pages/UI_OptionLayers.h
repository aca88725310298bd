// The pictures the device-description database supplies: the model picture
// (the bitmap record of key 1) and the picture of the installed device
// options, whose layers are the database's preview-layer records that the
// current settings select through their condition lists.
#pragma once

#include "driver/common/UI_SheetState.h"
#include "driver/common/ddd_Reader.h"
#include "driver/common/drv_Devmode.h"
#include "driver/ui/pages/UI_PictureLayer.h"

// A setting's current value for a condition: TRUE with its value type and
// value slot (texts: the slot holds the text's address), FALSE when it
// cannot be read.
using UI_LayerValueFn = BOOL (*)(void* context, WORD settingId, WORD* type, ULONGLONG* slot);

// Whether a condition's setting counts for the control: for 1310 only the
// device settings 4097-4362 and 5123; for 1187 every one except 4114 when
// the feature word has bit 0x100000.
BOOL UI_LayerConditionCounts(INT controlId, DWORD featureWord, WORD settingId);

// One condition: the setting's value against the condition's by the
// setting's value type (1, 4, 5 as 32 bits, 2, 3 as 16, 8 as a byte, 6 as
// a text to its end; other types never hold); comparison 2 holds when they
// differ. 1 holds, 0 not, -1 the setting cannot be read.
INT UI_TestLayerCondition(const DddCondition* condition, UI_LayerValueFn value, void* context);

// A record's condition list: groups end at connector 3 or 4 and the record
// applies when one group holds whole; connector 2 makes a condition an
// alternative of the one after it. No conditions: applies. 1, 0, or -1 when
// a setting cannot be read.
INT UI_LayerRecordApplies(const DddCondList* conditions, INT controlId, DWORD featureWord, UI_LayerValueFn value,
                          void* context);

// The device-option picture of control 1187 or 1310: one layer per
// preview-layer record that applies, in record order. 0; 3 a setting
// failed to read; 4 the database failed; 2 no memory.
WORD UI_LoadOptionLayers(HWND control, HWND dialog, INT controlId, DrvDevmode* dm, DrvPrinterData* pd,
                         UI_PictureLayer** out, HPALETTE* palette);

// The model picture: one layer at (0, 0). 6 without the record, 2 without
// memory.
WORD UI_LoadModelPicture(HMODULE module, HWND control, UI_SheetState* state, UI_PictureLayer** out,
                         HPALETTE* palette);
