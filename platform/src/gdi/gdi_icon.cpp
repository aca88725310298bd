// Icons: an AND mask and an XOR colour image (or a mask of twice the
// height holding both), made from bitmaps or from their resource form and
// drawn as GDI draws them, with per-pixel alpha for 32 bpp images that
// carry it.
#include <algorithm>
#include <cstring>

#include "gdi/gdi_objects.h"
#include "platform/winerror.h"

namespace {

using namespace tavo::gdi;

// Keeps icons and cursors as private copies of a mask and an optional colour bitmap, and builds,
// queries, copies, frees and draws them. The creating functions end in NewIcon, which copies its
// input through CopyOf and registers the icon, so callers keep ownership of the bitmaps they
// passed. Without a colour bitmap the mask is two images high, AND above XOR, and the reading code
// halves its height. Exported functions take the lock and look handles up with Live; the helpers
// rely on that lock and take none.
Bitmap* CopyOf(const Bitmap* b) {
  Bitmap* c = NewBitmap(b->width, b->height, b->bits, b->topDown);
  if (c == nullptr) return nullptr;
  c->palette = b->palette;
  // One block copy is enough because the new bitmap was made with the same size, depth and row
  // order.
  std::memcpy(c->pixels, b->pixels, static_cast<size_t>(b->stride) * b->height);
  return c;
}

// Frees the icon whatever its stock flag says; DestroyIcon checks that flag first.
void FreeIcon(Icon* icon) {
  if (icon->mask != nullptr) FreeBitmap(icon->mask);
  if (icon->colour != nullptr) FreeBitmap(icon->colour);
  RemoveLive(icon);
  delete icon;
}

Icon* NewIcon(const Bitmap* mask, const Bitmap* colour, bool isIcon, DWORD hotX, DWORD hotY) {
  auto* icon = new Icon;
  icon->isIcon = isIcon;
  icon->hotX = hotX, icon->hotY = hotY;
  icon->mask = CopyOf(mask);
  icon->colour = colour != nullptr ? CopyOf(colour) : nullptr;
  // Either copy may have failed, so whichever exists is released. The icon is not registered yet,
  // which is why a plain delete will do.
  if (icon->mask == nullptr || (colour != nullptr && icon->colour == nullptr)) {
    if (icon->mask != nullptr) FreeBitmap(icon->mask);
    if (icon->colour != nullptr) FreeBitmap(icon->colour);
    delete icon;
    return nullptr;
  }
  AddLive(icon);
  return icon;
}

// One non-zero fourth byte makes the whole image count as having alpha. An image with zeros
// throughout is treated as carrying none, and is drawn through its mask.
bool HasAlpha(const Bitmap* b) {
  if (b == nullptr || b->bits != 32) return false;
  for (LONG y = 0; y < b->height; ++y) {
    const BYTE* row = RowOf(b, y);
    for (LONG x = 0; x < b->width; ++x)
      if (row[x * 4 + 3] != 0) return true;
  }
  return false;
}

// Bytes in a row, padded to a multiple of four: 33 pixels at 1 bpp give 64 / 32 * 4 = 8, and 5
// pixels at 24 bpp give 16.
LONG Stride(LONG width, WORD bits) { return (width * bits + 31) / 32 * 4; }

}  // namespace

// Marks the icon so that DestroyIcon reports success without freeing it. A handle that is not a
// live icon is ignored.
void tavo::gdi::ShareIcon(HICON handle) {
  std::lock_guard<std::mutex> hold(Lock());
  if (auto* icon = Live<Icon>(handle, kIcon)) icon->stock = true;
}

extern "C" {

HICON CreateIconIndirect(ICONINFO* info) {
  std::lock_guard<std::mutex> hold(Lock());
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* mask = Live<Bitmap>(info->hbmMask, kBitmap);
  auto* colour = info->hbmColor != nullptr ? Live<Bitmap>(info->hbmColor, kBitmap) : nullptr;
  // A missing colour bitmap means a monochrome icon, but a colour handle that does not resolve is
  // an error.
  if (mask == nullptr || (info->hbmColor != nullptr && colour == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return reinterpret_cast<HICON>(NewIcon(mask, colour, info->fIcon != FALSE, info->xHotspot, info->yHotspot));
}

// Hands out fresh copies, which the caller must delete; changing them leaves the icon as it is.
BOOL GetIconInfo(HICON handle, ICONINFO* info) {
  std::lock_guard<std::mutex> hold(Lock());
  auto* icon = Live<Icon>(handle, kIcon);
  if (icon == nullptr || info == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Bitmap* mask = CopyOf(icon->mask);
  Bitmap* colour = icon->colour != nullptr ? CopyOf(icon->colour) : nullptr;
  if (mask == nullptr || (icon->colour != nullptr && colour == nullptr)) {
    if (mask != nullptr) FreeBitmap(mask);
    if (colour != nullptr) FreeBitmap(colour);
    return FALSE;
  }
  // Registered after both copies exist, so a failure leaves no live handle behind.
  AddLive(mask);
  if (colour != nullptr) AddLive(colour);
  info->fIcon = icon->isIcon ? TRUE : FALSE;
  // Icons report their centre and cursors their stored hot spot. A monochrome 32 by 64 mask holds
  // a 32 by 32 icon and gives 16, 16.
  info->xHotspot = icon->isIcon ? static_cast<DWORD>(icon->mask->width / 2) : icon->hotX;
  info->yHotspot = icon->isIcon ? static_cast<DWORD>((colour != nullptr ? icon->mask->height : icon->mask->height / 2) / 2)
                                : icon->hotY;
  info->hbmMask = reinterpret_cast<HBITMAP>(mask);
  info->hbmColor = reinterpret_cast<HBITMAP>(colour);
  return TRUE;
}

BOOL DestroyIcon(HICON handle) {
  std::lock_guard<std::mutex> hold(Lock());
  auto* icon = Live<Icon>(handle, kIcon);
  if (icon == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!icon->stock) FreeIcon(icon);  // a shared icon stays its module's
  return TRUE;
}

HICON CopyIcon(HICON handle) {
  std::lock_guard<std::mutex> hold(Lock());
  auto* icon = Live<Icon>(handle, kIcon);
  if (icon == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The stock flag is not carried over from the source icon.
  return reinterpret_cast<HICON>(NewIcon(icon->mask, icon->colour, icon->isIcon, icon->hotX, icon->hotY));
}

// The unnamed size and flag arguments are ignored; the icon gets the size its data states.
HICON CreateIconFromResourceEx(const BYTE* data, DWORD size, BOOL isIcon, DWORD, int, int, UINT) {
  std::lock_guard<std::mutex> hold(Lock());
  // A cursor's data starts with its hot spot.
  DWORD hotX = 0, hotY = 0;
  if (data != nullptr && !isIcon) {
    // Too little data for a hot spot is turned into null, so the check below reports it.
    if (size < 4) data = nullptr;
    else {
      hotX = static_cast<DWORD>(data[0] | data[1] << 8);
      hotY = static_cast<DWORD>(data[2] | data[3] << 8);
      data += 4, size -= 4;
    }
  }
  BITMAPINFOHEADER h{};
  if (data == nullptr || size < sizeof h) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // Copied out because the resource bytes need not be aligned for the structure.
  std::memcpy(&h, data, sizeof h);
  WORD bits = h.biBitCount;
  if (h.biSize < sizeof h || h.biSize > size || h.biPlanes != 1 || h.biCompression != BI_RGB ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) || h.biWidth <= 0 || h.biWidth > 1024 ||
      h.biHeight <= 0 || h.biHeight > 2048 || h.biHeight % 2 != 0) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // The stated height covers the colour rows and the mask rows together, so 64 means an icon 32
  // high; odd heights were refused above.
  LONG w = h.biWidth, ht = h.biHeight / 2;
  // Zero or an oversized count means a full table: 256 entries at 8 bpp. Deeper images get no
  // table, whatever the header says.
  uint64_t colours = bits <= 8 ? (h.biClrUsed != 0 && h.biClrUsed < (1u << bits) ? h.biClrUsed : 1u << bits) : 0;
  // Offsets are 64-bit so that the sums cannot wrap before the size check. For 32 by 32 at 4 bpp
  // with a 40-byte header, colour rows start at 40 + 64 = 104, mask rows at 104 + 512 = 616, and
  // the data ends at 744.
  uint64_t xorAt = h.biSize + colours * 4;
  uint64_t andAt = xorAt + static_cast<uint64_t>(Stride(w, bits)) * ht;
  uint64_t end = andAt + static_cast<uint64_t>(Stride(w, 1)) * ht;
  if (end > size) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  std::vector<RGBQUAD> table(colours);
  if (colours != 0) std::memcpy(table.data(), data + h.biSize, colours * 4);
  Bitmap* colour = NewBitmap(w, ht, 32, true);
  Bitmap* mask = NewBitmap(w, ht, 1, true);
  if (colour == nullptr || mask == nullptr) {
    if (colour != nullptr) FreeBitmap(colour);
    if (mask != nullptr) FreeBitmap(mask);
    return nullptr;
  }
  for (LONG y = 0; y < ht; ++y) {
    // Source rows run bottom-up and the new bitmaps top-down, so row 0 is read from the last one
    // stored.
    const BYTE* xr = data + xorAt + static_cast<uint64_t>(Stride(w, bits)) * (ht - 1 - y);
    const BYTE* ar = data + andAt + static_cast<uint64_t>(Stride(w, 1)) * (ht - 1 - y);
    BYTE* out = RowOf(colour, y);
    std::memcpy(RowOf(mask, y), ar, static_cast<size_t>(Stride(w, 1)));
    for (LONG x = 0; x < w; ++x) {
      BYTE b = 0, g = 0, r = 0, a = 0;
      if (bits >= 24) {
        const BYTE* p = xr + x * (bits / 8);
        b = p[0], g = p[1], r = p[2], a = bits == 32 ? p[3] : 0;
      } else {
        // The leftmost pixel sits in the high bits. At 4 bpp the byte 0x3A holds index 3 and then
        // 10; at 1 bpp bit 7 comes first.
        unsigned i = bits == 8 ? xr[x] : bits == 4 ? (xr[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F : (xr[x >> 3] >> (7 - (x & 7))) & 1;
        // An index past a shortened table leaves the pixel black.
        if (i < table.size()) b = table[i].rgbBlue, g = table[i].rgbGreen, r = table[i].rgbRed;
      }
      out[x * 4] = b, out[x * 4 + 1] = g, out[x * 4 + 2] = r, out[x * 4 + 3] = a;
    }
  }
  Icon* icon = NewIcon(mask, colour, isIcon != FALSE, hotX, hotY);
  // The icon has its own copies, so these go whether or not it could be made.
  FreeBitmap(mask);
  FreeBitmap(colour);
  return reinterpret_cast<HICON>(icon);
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON handle, int width, int height, UINT, HBRUSH, UINT flags) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = Live<Dc>(hdc, kDc);
  auto* icon = Live<Icon>(handle, kIcon);
  if (dc == nullptr || icon == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Flags that name neither image nor mask are taken as both.
  if ((flags & DI_NORMAL) == 0) flags |= DI_NORMAL;
  const Bitmap* mask = icon->mask;
  const Bitmap* colour = icon->colour;
  LONG iw = mask->width, ih = colour != nullptr ? mask->height : mask->height / 2;
  if (width == 0) width = iw;
  if (height == 0) height = ih;
  // Nothing to draw on, or a negative size, counts as success.
  if (dc->s.bitmap == nullptr || width <= 0 || height <= 0 || ih <= 0) return TRUE;
  // With real alpha the blend below replaces the mask step, and DI_MASK has no effect.
  bool alpha = (flags & DI_IMAGE) != 0 && HasAlpha(colour);
  POINT o = ToDevice(dc, x, y);
  RECT bounds = DrawBounds(dc);
  for (LONG j = 0; j < height; ++j)
    for (LONG i = 0; i < width; ++i) {
      LONG dx = o.x + i, dy = o.y + j;
      if (dx < bounds.left || dy < bounds.top || dx >= bounds.right || dy >= bounds.bottom) continue;
      // Nearest-pixel scaling: drawing a 32-wide icon 16 wide takes column 10 for i = 5.
      LONG sx = i * iw / width, sy = j * ih / height;
      COLORREF d = GetPixelOf(dc->s.bitmap, dx, dy);
      if (alpha) {
        const BYTE* p = RowOf(colour, sy) + sx * 4;
        unsigned a = p[3];
        // Adding 127 rounds the division by 255. Alpha 255 gives the source value exactly and
        // alpha 0 the target's.
        auto mix = [a](unsigned s, unsigned t) { return static_cast<BYTE>((s * a + t * (255 - a) + 127) / 255); };
        PutPixelOf(dc->s.bitmap, dx, dy, RGB(mix(p[2], GetRValue(d)), mix(p[1], GetGValue(d)), mix(p[0], GetBValue(d))));
        continue;
      }
      // A set mask bit keeps the target pixel and a clear one blackens it. The XOR then puts the
      // colour on black, leaves the target alone where the colour is black, and inverts it where
      // the colour is white.
      if (flags & DI_MASK) d &= GetPixelOf(mask, sx, sy) != 0 ? 0xFFFFFF : 0;
      if (flags & DI_IMAGE) d ^= colour != nullptr ? GetPixelOf(colour, sx, sy) : GetPixelOf(mask, sx, sy + ih);
      PutPixelOf(dc->s.bitmap, dx, dy, d & 0xFFFFFF);
    }
  return TRUE;
}

BOOL tavo_GetIconSize(HICON handle, SIZE* size) {
  std::lock_guard<std::mutex> hold(Lock());
  auto* icon = Live<Icon>(handle, kIcon);
  if (icon == nullptr || size == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  size->cx = icon->mask->width;
  size->cy = icon->colour != nullptr ? icon->mask->height : icon->mask->height / 2;
  return TRUE;
}

// The pointer leads into the icon's own storage and is used after the lock is released, so it must
// not outlive the icon. Rows run from the top, as 0xAARRGGBB.
BOOL tavo_GetIconPixels(HICON handle, SIZE* size, const DWORD** pixels) {
  std::lock_guard<std::mutex> hold(Lock());
  auto* icon = Live<Icon>(handle, kIcon);
  if (icon == nullptr || size == nullptr || pixels == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  LONG w = icon->mask->width, h = icon->colour != nullptr ? icon->mask->height : icon->mask->height / 2;
  // Converted on the first call and kept in the icon for later ones.
  if (icon->argb.empty()) {
    bool alpha = HasAlpha(icon->colour);
    icon->argb.resize(static_cast<size_t>(w) * h);
    for (LONG y = 0; y < h; ++y)
      for (LONG x = 0; x < w; ++x) {
        COLORREF c = icon->colour != nullptr ? GetPixelOf(icon->colour, x, y) : GetPixelOf(icon->mask, x, y + h);
        bool clear = GetPixelOf(icon->mask, x, y) != 0;
        DWORD a = 255;
        if (alpha) a = RowOf(icon->colour, y)[x * 4 + 3];
        // A set mask bit means fully transparent here, even where drawing would invert the target.
        if (clear) a = 0;
        else if (a == 0) a = 255;  // an opaque mask bit over a zero alpha
        icon->argb[static_cast<size_t>(y) * w + x] =
            (a << 24) | (static_cast<DWORD>(GetRValue(c)) << 16) | (static_cast<DWORD>(GetGValue(c)) << 8) | GetBValue(c);
      }
  }
  size->cx = w;
  size->cy = h;
  *pixels = icon->argb.data();
  return TRUE;
}

// Zero width and height select the icon's own size in DrawIconEx.
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) { return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }

}  // extern "C"
