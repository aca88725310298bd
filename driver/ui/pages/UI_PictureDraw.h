// Drawing a picture control's layers: off-screen composition, transparent
// layers through a magenta colour-key mask, the picture's background, the
// shared palette and right-to-left mirroring.
#pragma once

#include "driver/ui/pages/UI_PictureLayer.h"

// The colour key of transparent layers: RGB(255, 0, 255).
#define UI_PICTURE_KEY_COLOUR 0xFF00FFu
// Background codes: a pattern of bitmap 374; the control's snapshot of the
// dialog background (the button face without one); any other value is the
// button face.
#define UI_BACKGROUND_PATTERN 0x808000u
#define UI_BACKGROUND_SNAPSHOT 0u
#define UI_BACKGROUND_FACE 1u
#define UI_BACKGROUND_PATTERN_BITMAP 374

// Takes the control's DC and client rectangle and draws with
// UI_DrawLayers. 1 for a missing module, window or array; 6 without a DC
// or when drawing failed.
WORD UI_PaintPicture(HMODULE module, HWND control, UI_PictureLayer* layers, HPALETTE palette, BOOL composite,
                     BOOL background, DWORD backgroundCode);

// Draws the layers into dc within rect, composed off-screen when composite
// is set (layers then transparent), over the background when background is
// set; mirrored about the rectangle's width when dc has a right-to-left
// layout (the layers' x change in place). 0; 1 for a missing module, DC or
// array; 6 when a layer, the background or the final copy failed.
WORD UI_DrawLayers(HMODULE module, HWND control, HDC dc, const RECT* rect, UI_PictureLayer* layers,
                   HPALETTE palette, BOOL composite, BOOL background, DWORD backgroundCode);

// One layer at its place, its x first mirrored (x = mirrorWidth - bitmap
// width - x) when mirrorWidth > 0. Transparent: magenta pixels leave dc
// unchanged (the layer's bitmap is changed on the way).
BOOL UI_DrawLayer(HDC dc, UI_PictureLayer* layer, BOOL transparent, INT mirrorWidth);

// The background of rect by code (see above); palette slot for bitmap 374.
BOOL UI_FillPictureBackground(HMODULE module, HWND control, HDC dc, const RECT* rect, DWORD backgroundCode,
                              HPALETTE* paletteSlot);

// Draws into maskDc (a bitmap of at least the layer's size selected) the
// layer's mask: white where the layer is the key colour, black elsewhere.
BOOL UI_BuildKeyMask(HDC maskDc, HBITMAP layer, const BITMAP* description);
