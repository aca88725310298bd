// The settings preview's layers: which entries of the layer table the
// preview state selects (the layout's layers, then the six status icons),
// and the layer array of bitmaps they make.
#pragma once

#include "driver/ui/pages/UI_PictureLayer.h"
#include "driver/ui/pages/UI_PreviewLayerTable.h"
#include "driver/ui/pages/UI_PreviewState.h"

#define UI_PREVIEW_MAX_LAYERS 15

struct UI_PreviewSelection {
  UI_LayerChoice layers[UI_PREVIEW_MAX_LAYERS];  // drawing order
  WORD entries[UI_PREVIEW_MAX_LAYERS];         // the table entry of each layer
  INT count;
};

// Runs every rule of the state's layout and then every status-icon rule,
// also after one failed (a failed rule adds nothing). The status is that of
// the last failing icon rule, else of the last failing layout rule: 1 for a
// value outside a rule's cases, 3 for a layout other than 0-2; 0 when all
// held. modelClass2 leaves out the collate, cell-2 and cell-5 icons.
// Entries with bitmap 0 are left out of *out.
WORD UI_SelectPreviewLayers(const UI_PreviewState* state, BOOL modelClass2, UI_PreviewSelection* out);

// The state loader's status as a picture status: 2 -> 1, 4 or 5 -> 3,
// another non-zero one -> 6.
WORD UI_PreviewStateToPictureStatus(WORD stateStatus);

// The layer array of a selection (new[], the caller frees it with
// UI_PictureLayersFree), each bitmap loaded from the resource module with
// UI_LoadBitmapResource sharing *palette. A bitmap that fails to load is
// left out and the status becomes 5; 1 without module or output; 2 without
// memory. *out is set also when the status is not 0.
WORD UI_LoadPreviewBitmaps(HMODULE module, HWND window, const UI_PreviewSelection* selection,
                           UI_PictureLayer** out, HPALETTE* palette);

// The whole building over a loaded state: the selection, then the bitmaps
// when the status (icons, else layout, else the state's status mapped) is
// 0. No array (*out null) unless the status is 0.
WORD UI_BuildPreviewLayersFrom(HMODULE module, HWND window, const UI_PreviewState* state, WORD stateStatus,
                               BOOL modelClass2, UI_PictureLayer** out, HPALETTE* palette);
