// One layer of a picture control's picture, and the status values every
// picture operation answers with.
#pragma once

#include "platform/wintypes.h"
#include "platform/wingdi.h"

// Layers are drawn in array order; a null bitmap ends the array, which is
// allocated with one all-zero entry more than its layers.
struct UI_PictureLayer {
  HBITMAP bitmap;  // the layer; owned by the array
  INT x;           // left edge, pixels from the left of the control's client area
  INT y;           // top edge, pixels from its top
};

enum : WORD {
  UI_PIC_OK = 0,
  UI_PIC_BAD_VALUE = 1,  // bad argument, or a value outside a table
  UI_PIC_NO_MEMORY = 2,
  UI_PIC_SETTING = 3,    // a setting failed to read
  UI_PIC_DATABASE = 4,   // the device-description database failed
  UI_PIC_MISSING = 5,    // a bitmap or resource is missing
  UI_PIC_GDI = 6,        // a window or GDI operation failed
};

// Deletes every bitmap up to the terminator and frees the array (made with
// new[]). 0; 1 for a null array.
WORD UI_PictureLayersFree(UI_PictureLayer* layers);
