/*
 * Turns packed DIBs, held in bitmap resources or in memory, into device bitmaps. ReadDib first
 * checks the header and works out where the colour table and the pixels start; the code after it
 * relies on those offsets. Images with 256 colours then go through PaletteBitmap, which fills an
 * empty palette slot and converts with that palette, while the rest are left to GDI. Finished
 * bitmaps belong to the caller, and so does the palette, which stays in the slot even when the
 * bitmap then fails.
 */
#include "driver/ui/pages/UI_PictureBitmaps.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/winpaint.h"
#include "platform/winuser.h"

namespace {

// The parts of a packed DIB, checked against its size.
struct DibParts {
  BITMAPINFOHEADER h;
  DWORD colours;      // entries of the colour table
  DWORD tableAt;      // offset of the colour table
  DWORD pixelsAt;     // offset of the pixels
  bool paletted256;   // takes the shared palette
};

bool ReadDib(const BYTE* dib, DWORD size, DibParts* p) {
  if (!dib || size < sizeof(BITMAPINFOHEADER)) return false;
  std::memcpy(&p->h, dib, sizeof p->h);
  const BITMAPINFOHEADER& h = p->h;
  const WORD bpp = h.biBitCount;
  if (h.biSize < sizeof h || h.biSize > size || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1 ||
      h.biCompression != BI_RGB || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
    return false;
  // The lower bound on the height also keeps the negation below, for top-down images, from
  // overflowing.
  if (h.biWidth > 8192 || h.biHeight > 8192 || h.biHeight < -8192) return false;
  const DWORD tableMax = bpp <= 8 ? 1u << bpp : 0;
  if (h.biClrUsed > 256) return false;
  p->colours = h.biClrUsed ? h.biClrUsed : tableMax;
  if (bpp <= 8 && p->colours > tableMax) return false;
  // An 8-bit image with a count of 0 qualifies; one that declares 200 colours does not.
  p->paletted256 = h.biClrUsed == 256 || (h.biClrUsed == 0 && bpp == 8);
  p->tableAt = h.biSize;
  p->pixelsAt = p->tableAt + p->colours * 4;
  const ULONGLONG rows = static_cast<ULONGLONG>(h.biHeight < 0 ? -h.biHeight : h.biHeight);
  // Rows are padded to 32 bits: 10 pixels at 24 bits are 240 bits, so (240 + 31) / 32 * 4 gives 32
  // bytes.
  const ULONGLONG stride = (static_cast<ULONGLONG>(h.biWidth) * bpp + 31) / 32 * 4;
  return p->pixelsAt + stride * rows <= size;
}

// The header and colour table as one BITMAPINFO (the DIB need not be
// aligned for BITMAPINFO).
std::vector<BYTE> InfoOf(const BYTE* dib, const DibParts& p) {
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(p.colours) * 4 + sizeof(RGBQUAD));
  BITMAPINFOHEADER h = p.h;
  // A longer header is cut to the basic one, so its size must say so: GDI looks for the colour
  // table right behind biSize bytes.
  h.biSize = sizeof h;
  std::memcpy(info.data(), &h, sizeof h);
  std::memcpy(info.data() + sizeof h, dib + p.tableAt, static_cast<size_t>(p.colours) * 4);
  return info;
}

WORD PaletteBitmap(HWND window, const BYTE* dib, DWORD size, const DibParts& p, HPALETTE* slot, HBITMAP* out) {
  if (slot && !*slot) {
    *slot = UI_CreateDibPalette(dib, size);
    if (!*slot) return UI_PIC_NO_MEMORY;
  }
  std::vector<BYTE> info = InfoOf(dib, p);
  *out = UI_DibToPaletteBitmap(window, reinterpret_cast<const BITMAPINFO*>(info.data()), dib + p.pixelsAt, slot);
  return *out ? UI_PIC_OK : UI_PIC_GDI;
}

}  // namespace

WORD UI_PictureLayersFree(UI_PictureLayer* layers) {
  if (!layers) return UI_PIC_BAD_VALUE;
  // The list ends at the first layer without a bitmap, so an array needs one zeroed entry more
  // than it has pictures.
  for (UI_PictureLayer* l = layers; l->bitmap; ++l) DeleteObject(l->bitmap);
  delete[] layers;
  return UI_PIC_OK;
}

HPALETTE UI_CreateDibPalette(const BYTE* dib, DWORD size) {
  DibParts p;
  if (!ReadDib(dib, size, &p) || p.colours == 0 || p.h.biBitCount > 8) return nullptr;
  // LOGPALETTE already holds one entry, hence colours - 1, which the test for 0 above keeps from
  // wrapping.
  std::vector<BYTE> lp(sizeof(LOGPALETTE) + (p.colours - 1) * sizeof(PALETTEENTRY));
  auto* l = reinterpret_cast<LOGPALETTE*>(lp.data());
  l->palVersion = 0x300;
  l->palNumEntries = static_cast<WORD>(p.colours);
  const BYTE* q = dib + p.tableAt;
  // DIB tables store blue, green, red; palette entries want red first.
  for (DWORD i = 0; i < p.colours; ++i, q += 4) l->palPalEntry[i] = PALETTEENTRY{q[2], q[1], q[0], 0};
  return CreatePalette(l);
}

HBITMAP UI_DibToPaletteBitmap(HWND window, const BITMAPINFO* info, const BYTE* pixels, HPALETTE* paletteSlot) {
  if (!info || !pixels) return nullptr;
  HDC screen = GetDC(window);
  if (!screen) return nullptr;
  HDC mem = CreateCompatibleDC(screen);
  HPALETTE old = nullptr;
  HPALETTE palette = paletteSlot ? *paletteSlot : nullptr;
  if (mem && palette) {
    old = SelectPalette(mem, palette, FALSE);
    RealizePalette(mem);
  }
  const LONG height = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
  // Made from the screen DC, because a new memory DC holds a monochrome bitmap and would yield a
  // monochrome one.
  HBITMAP bitmap = mem ? CreateCompatibleBitmap(screen, info->bmiHeader.biWidth, height) : nullptr;
  if (bitmap && SetDIBits(mem, bitmap, 0, static_cast<UINT>(height), pixels, info, DIB_RGB_COLORS) == 0) {
    DeleteObject(bitmap);
    bitmap = nullptr;
  }
  if (mem) {
    // The palette must be out of the DC before the caller can delete it.
    if (palette) SelectPalette(mem, old, FALSE);
    DeleteDC(mem);
  }
  ReleaseDC(window, screen);
  return bitmap;
}

WORD UI_LoadBitmapResource(HMODULE module, HWND window, DWORD bitmapId, HPALETTE* paletteSlot, HBITMAP* out) {
  if (out) *out = nullptr;
  // MAKEINTRESOURCEW keeps 16 bits, so id 65537 would otherwise load bitmap 1.
  if (!module || !out || bitmapId == 0 || bitmapId > 0xFFFF) return UI_PIC_BAD_VALUE;
  LPCWSTR name = MAKEINTRESOURCEW(bitmapId);
  HRSRC found = FindResourceW(module, name, RT_BITMAP);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const BYTE* dib = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  const DWORD size = found ? SizeofResource(module, found) : 0;
  DibParts p;
  if (!dib || !ReadDib(dib, size, &p)) return UI_PIC_MISSING;
  if (p.paletted256) return PaletteBitmap(window, dib, size, p, paletteSlot, out);
  *out = LoadBitmapW(module, name);
  return *out ? UI_PIC_OK : UI_PIC_GDI;
}

WORD UI_BitmapFromDib(HMODULE module, HWND window, const BYTE* dib, DWORD size, HPALETTE* paletteSlot,
                      HBITMAP* out) {
  if (out) *out = nullptr;
  DibParts p;
  if (!out || !ReadDib(dib, size, &p)) return UI_PIC_BAD_VALUE;
  if (p.paletted256) return PaletteBitmap(window, dib, size, p, paletteSlot, out);
  std::vector<BYTE> info = InfoOf(dib, p);
  HDC screen = GetDC(nullptr);
  if (!screen) return UI_PIC_GDI;
  auto* bi = reinterpret_cast<const BITMAPINFO*>(info.data());
  *out = CreateDIBitmap(screen, &bi->bmiHeader, CBM_INIT, dib + p.pixelsAt, bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  return *out ? UI_PIC_OK : UI_PIC_GDI;
}
