/*
 * Paints an array of bitmap layers into a device context, over a background when one is asked for.
 * UI_PaintPicture gets the control's DC and hands over to UI_DrawLayers, which sets up palette and
 * canvas, fills the background, draws the layers in array order and copies a composed canvas to
 * the DC. In a composed picture each layer goes through a mask from UI_BuildKeyMask, so
 * key-coloured pixels let the background through. Mirroring rewrites a layer's x and masking
 * blackens its key pixels, so an array serves one such pass.
 */
#include "driver/ui/pages/UI_PictureDraw.h"

#include <vector>

#include "driver/ui/pages/UI_PictureBitmaps.h"
#include "driver/ui/pages/UI_PictureRecords.h"
#include "platform/winpaint.h"
#include "platform/winuser.h"

namespace {

// A memory DC with one bitmap selected, given back in reverse order.
struct MemoryDc {
  HDC dc = nullptr;
  HGDIOBJ old = nullptr;
  MemoryDc(HDC like, HBITMAP bitmap) {
    dc = CreateCompatibleDC(like);
    if (dc && bitmap) old = SelectObject(dc, bitmap);
  }
  ~MemoryDc() {
    if (!dc) return;
    if (old) SelectObject(dc, old);
    DeleteDC(dc);
  }
  // True only with the bitmap selected: a null bitmap, or one still selected into another DC,
  // leaves old null and stops the caller's drawing chain.
  explicit operator bool() const { return dc != nullptr && (old != nullptr); }
};

bool FillSolid(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  if (!brush) return false;
  const bool ok = FillRect(dc, &r, brush) != 0;
  DeleteObject(brush);
  return ok;
}

// Every pixel of the XOR image that is not white becomes black, through an
// 8-bit copy of it whose colour table has both.
bool KeepOnlyWhite(HDC dc, HBITMAP image, LONG width, LONG height) {
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
  bi->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, height, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
  const LONG stride = (width + 3) / 4 * 4;
  std::vector<BYTE> pixels(static_cast<size_t>(stride) * static_cast<size_t>(height));
  if (GetDIBits(dc, image, 0, static_cast<UINT>(height), pixels.data(), bi, DIB_RGB_COLORS) == 0) return false;
  INT white = -1, black = -1;
  for (INT i = 0; i < 256; ++i) {
    const RGBQUAD& q = bi->bmiColors[i];
    const DWORD c = static_cast<DWORD>(q.rgbRed) | q.rgbGreen << 8 | static_cast<DWORD>(q.rgbBlue) << 16;
    if (c == 0xFFFFFF && white < 0) white = i;
    if (c == 0 && black < 0) black = i;
  }
  // The recolouring needs an index for both colours; without them the mask fails, and with it the
  // layer.
  if (white < 0 || black < 0) return false;
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) {
      BYTE& p = pixels[static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x)];
      if (p != white) p = static_cast<BYTE>(black);
    }
  return SetDIBits(dc, image, 0, static_cast<UINT>(height), pixels.data(), bi, DIB_RGB_COLORS) != 0;
}

}  // namespace

// Works in an image of its own, then copies it to maskDc. In 24-bit terms the inverted key is
// 00FF00: a key pixel FF00FF XOR 00FF00 gives FFFFFF, while a black pixel gives 00FF00, which is
// why deep images need the extra pass of KeepOnlyWhite.
BOOL UI_BuildKeyMask(HDC maskDc, HBITMAP layer, const BITMAP* d) {
  if (!maskDc || !layer || !d || d->bmWidth <= 0 || d->bmHeight <= 0) return FALSE;
  const LONG w = d->bmWidth, h = d->bmHeight;
  HBITMAP image = CreateCompatibleBitmap(maskDc, w, h);
  if (!image) return FALSE;
  bool ok = false;
  {
    // The scope ends before GetDIBits is called below, since a bitmap must not be selected into a
    // DC for that call.
    MemoryDc x(maskDc, image), src(maskDc, layer);
    const RECT all{0, 0, w, h};
    // Key colour, inverted, XOR the layer: the key's pixels come out white.
    ok = x && src && FillSolid(x.dc, all, UI_PICTURE_KEY_COLOUR) && PatBlt(x.dc, 0, 0, w, h, DSTINVERT) &&
         BitBlt(x.dc, 0, 0, w, h, src.dc, 0, 0, SRCINVERT);
  }
  if (ok) {
    BITMAPINFOHEADER format{sizeof(BITMAPINFOHEADER), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ok = GetDIBits(maskDc, image, 0, 0, nullptr, reinterpret_cast<BITMAPINFO*>(&format), DIB_RGB_COLORS) != 0;
    // Deeper than a palette, the other pixels are any colour: make them
    // black, or the mask would tint what it should hide.
    if (ok && format.biBitCount > 8) ok = KeepOnlyWhite(maskDc, image, w, h);
  }
  if (ok) {
    MemoryDc x(maskDc, image);
    ok = x && BitBlt(maskDc, 0, 0, w, h, x.dc, 0, 0, SRCCOPY);
  }
  DeleteObject(image);
  return ok ? TRUE : FALSE;
}

BOOL UI_DrawLayer(HDC dc, UI_PictureLayer* layer, BOOL transparent, INT mirrorWidth) {
  if (!dc || !layer || !layer->bitmap) return FALSE;
  BITMAP bm{};
  if (GetObjectW(layer->bitmap, sizeof bm, &bm) == 0) return FALSE;
  const LONG w = bm.bmWidth, h = bm.bmHeight;
  // A 50-pixel bitmap at x 10 in a width of 200 moves to 200 - 50 - 10 = 140. The result is stored
  // in the layer, so mirroring it again would give 10.
  if (mirrorWidth > 0) layer->x = mirrorWidth - w - layer->x;
  if (!transparent) {
    MemoryDc src(dc, layer->bitmap);
    return src && BitBlt(dc, layer->x, layer->y, w, h, src.dc, 0, 0, SRCCOPY);
  }
  // AND with the mask keeps the target where the layer has the key colour and blackens it
  // elsewhere. The inverted mask then blackens the key pixels in the layer itself, so the final OR
  // adds layer pixels only in the blackened places.
  HBITMAP mask = CreateCompatibleBitmap(dc, w, h);
  if (!mask) return FALSE;
  bool ok = false;
  {
    MemoryDc m(dc, mask);
    ok = m && UI_BuildKeyMask(m.dc, layer->bitmap, &bm) &&
         BitBlt(dc, layer->x, layer->y, w, h, m.dc, 0, 0, SRCAND) && PatBlt(m.dc, 0, 0, w, h, DSTINVERT);
    if (ok) {
      // The layer can be selected only now: UI_BuildKeyMask had it in a DC of its own, and a
      // bitmap can be in one DC at a time.
      MemoryDc src(dc, layer->bitmap);
      ok = src && BitBlt(src.dc, 0, 0, w, h, m.dc, 0, 0, SRCAND) &&
           BitBlt(dc, layer->x, layer->y, w, h, src.dc, 0, 0, SRCPAINT);
    }
  }
  DeleteObject(mask);
  return ok ? TRUE : FALSE;
}

BOOL UI_FillPictureBackground(HMODULE module, HWND control, HDC dc, const RECT* rect, DWORD code,
                              HPALETTE* paletteSlot) {
  if (!dc || !rect) return FALSE;
  if (code == UI_BACKGROUND_PATTERN) {
    HBITMAP pattern = nullptr;
    if (UI_LoadBitmapResource(module, control, UI_BACKGROUND_PATTERN_BITMAP, paletteSlot, &pattern) != UI_PIC_OK)
      return FALSE;
    HBRUSH brush = CreatePatternBrush(pattern);
    const bool ok = brush && FillRect(dc, rect, brush) != 0;
    if (brush) DeleteObject(brush);
    DeleteObject(pattern);
    return ok ? TRUE : FALSE;
  }
  if (code == UI_BACKGROUND_SNAPSHOT) {
    // The snapshot's top left corner lands on the corner of rect. A control without a record drops
    // through to the button face fill.
    if (const UI_PictureRecord* r = UI_FindPictureControl(control))
      return BitBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, r->memoryDc, 0,
                    0, SRCCOPY);
  }
  HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  if (!face) return FALSE;
  const bool ok = FillRect(dc, rect, face) != 0;
  DeleteObject(face);
  return ok ? TRUE : FALSE;
}

WORD UI_DrawLayers(HMODULE module, HWND control, HDC dc, const RECT* rect, UI_PictureLayer* layers,
                   HPALETTE palette, BOOL composite, BOOL background, DWORD code) {
  if (!module || !dc || !rect || !layers) return UI_PIC_BAD_VALUE;
  HPALETTE oldPalette = palette ? SelectPalette(dc, palette, FALSE) : nullptr;
  if (palette) RealizePalette(dc);
  WORD status = UI_PIC_OK;
  HDC target = dc;
  HDC memory = nullptr;
  HBITMAP canvas = nullptr;
  HGDIOBJ oldCanvas = nullptr;
  if (composite) {
    memory = CreateCompatibleDC(dc);
    // Made from dc, not from memory, as a fresh memory DC holds a monochrome bitmap and would
    // yield a monochrome canvas. Sizing it by right and bottom instead of width and height lets
    // rect's coordinates serve unchanged on the canvas.
    canvas = memory ? CreateCompatibleBitmap(dc, rect->right, rect->bottom) : nullptr;
    if (!canvas) status = UI_PIC_GDI;
    else oldCanvas = SelectObject(memory, canvas), target = memory;
    if (memory && palette) SelectPalette(memory, palette, FALSE), RealizePalette(memory);
  }
  HPALETTE slot = palette;
  if (!status && background && !UI_FillPictureBackground(module, control, target, rect, code, &slot))
    status = UI_PIC_GDI;
  const DWORD layout = GetLayout(dc);
  const INT mirror = layout != GDI_ERROR && (layout & LAYOUT_RTL) ? rect->right - rect->left : 0;
  for (UI_PictureLayer* l = layers; !status && l->bitmap; ++l)
    if (!UI_DrawLayer(target, l, composite, mirror)) status = UI_PIC_GDI;
  // When composing, dc receives pixels only here, so a failed layer leaves the old picture in
  // place instead of half of a new one.
  if (composite && !status &&
      !BitBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, memory, rect->left,
              rect->top, SRCCOPY))
    status = UI_PIC_GDI;
  if (memory) {
    if (oldCanvas) SelectObject(memory, oldCanvas);
    DeleteDC(memory);
  }
  if (canvas) DeleteObject(canvas);
  // A pattern bitmap of 256 colours may have made the palette here.
  if (slot && slot != palette) DeleteObject(slot);
  // Puts the earlier palette back, so that the caller can delete its own once the call returns.
  if (palette) SelectPalette(dc, oldPalette, FALSE);
  return status;
}

WORD UI_PaintPicture(HMODULE module, HWND control, UI_PictureLayer* layers, HPALETTE palette, BOOL composite,
                     BOOL background, DWORD code) {
  if (!module || !control || !layers) return UI_PIC_BAD_VALUE;
  HDC dc = GetDC(control);
  if (!dc) return UI_PIC_GDI;
  RECT r{};
  GetClientRect(control, &r);
  const WORD st = UI_DrawLayers(module, control, dc, &r, layers, palette, composite, background, code);
  ReleaseDC(control, dc);
  return st ? UI_PIC_GDI : UI_PIC_OK;
}
