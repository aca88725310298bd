// The layer table of the settings preview: which bitmap each of its 712
// entries draws, and where. The selection rules (UI_PreviewLayers.h) pick
// one entry of a group by an index.
#pragma once

#include "platform/wintypes.h"

// One layer a rule selected.
struct UI_LayerChoice {
  DWORD bitmap;  // bitmap resource id of the external resource file; 0 = no layer
  BYTE x;        // left edge in the picture, pixels
  BYTE y;        // top edge, pixels
  BYTE module;   // 1 or 2; both name the external resource module
};

#define UI_LAYER_TABLE_SIZE 712

// Entries of the groups, first and last, as the rules name them.
enum : WORD {
  UI_LT_SHEET = 0,
  UI_LT_FRAMES_1 = 2,
  UI_LT_FRAMES_2 = 6,
  UI_LT_FRAMES_4_16 = 22,
  UI_LT_FRAMES_32 = 118,
  UI_LT_CONTENTS_1 = 126,
  UI_LT_CONTENTS_N = 130,
  UI_LT_ORDER_32 = 170,
  UI_LT_DUPLEX_1 = 202,
  UI_LT_DUPLEX_N = 218,
  UI_LT_DUPLEX_COLOUR_1 = 378,
  UI_LT_DUPLEX_COLOUR_N = 394,
  UI_LT_BINDING = 554,
  UI_LT_STAPLE = 562,
  UI_LT_PUNCH = 580,
  UI_LT_BOOKLET_1 = 604,
  UI_LT_BOOKLET_2 = 608,
  UI_LT_BOOKLET_3 = 612,
  UI_LT_BOOKLET_4 = 616,
  UI_LT_BOOKLET_5 = 624,
  UI_LT_BOOKLET_6 = 632,
  UI_LT_POSTER = 636,
  UI_LT_POSTER_OPTION = 660,
  UI_LT_CELL_0 = 666,
  UI_LT_CELL_1 = 674,
  UI_LT_CELL_2 = 676,
  UI_LT_CELL_3 = 694,
  UI_LT_CELL_4 = 702,
  UI_LT_CELL_5 = 704,
};

// Entry n (0-711) of the table; null beyond it.
const UI_LayerChoice* UI_PreviewLayerAt(UINT entry);
