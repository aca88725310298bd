// Bitmaps of the picture controls: from the external resource file's
// bitmap resources and from packed DIBs of the device-description
// database. 256-colour bitmaps of one painting share one palette: the first
// makes it from its colour table and stores it in the palette slot, later
// ones reuse it; the painter deletes it after drawing.
#pragma once

#include "driver/ui/pages/UI_PictureLayer.h"

// Bitmap resource id of module into *out (the caller deletes it). 0; 1 for a
// missing argument; 5 when the resource is missing or malformed; 2 when the
// palette cannot be made; 6 when the bitmap cannot be made.
WORD UI_LoadBitmapResource(HMODULE module, HWND window, DWORD bitmapId, HPALETTE* paletteSlot, HBITMAP* out);

// A packed DIB (header, colour table, pixels) of size bytes into *out. 0;
// 1 for a missing argument or a DIB whose parts do not fit in size; 2 when
// the palette cannot be made; 6 when the bitmap cannot be made.
WORD UI_BitmapFromDib(HMODULE module, HWND window, const BYTE* dib, DWORD size, HPALETTE* paletteSlot,
                      HBITMAP* out);

// A palette of the DIB's colour table (biClrUsed colours, else 2 to its bit
// count; none for 24 bits); null when it has none or size is too short.
HPALETTE UI_CreateDibPalette(const BYTE* dib, DWORD size);

// A bitmap compatible with the window's DC (the screen's without a window),
// filled from info and the pixels through a memory DC with *paletteSlot
// selected and realised. Null on failure.
HBITMAP UI_DibToPaletteBitmap(HWND window, const BITMAPINFO* info, const BYTE* pixels, HPALETTE* paletteSlot);
