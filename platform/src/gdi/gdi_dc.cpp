// Device contexts and the objects they hold: the live table, bitmaps and
// their pixels, selection and deletion, the state stack and the context's
// colours, modes, origins and clip rectangle.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "gdi/gdi_objects.h"
#include "gdi/printer_dc.h"
#include "platform/tavo_sim_font.h"
#include "platform/winerror.h"

namespace tavo::gdi {
namespace {

// Handles are object addresses, and this set decides which of them are valid. Handle casts don't
// adjust the pointer, so the Object part of each kind has to sit at its start. Access needs
// Lock().
struct Table {
  std::unordered_set<const void*> live;
  Bitmap* stockBitmap = nullptr;  // the 1 x 1 monochrome bitmap of a new memory context
  Object* stock[20] = {};
};

Table& T() {
  static Table* t = new Table;  // lives to the end of the process
  return *t;
}

// Compares without regard to ASCII case and independently of the locale. The final test is true
// only if both strings ended together, so "DISP" doesn't match "DISPLAY".
bool SameName(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
    char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

Bitmap* StockBitmap() {
  if (T().stockBitmap == nullptr) {
    Bitmap* b = NewBitmap(1, 1, 1, true);
    // The stock mark makes DeleteObject leave the bitmap alone and keeps it out of
    // tavo_sim_GdiObjectCount.
    b->stock = true;
    b->palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    T().stockBitmap = b;
    AddLive(b);
  }
  return T().stockBitmap;
}

Dc* NewDc(bool memory) {
  auto* dc = new Dc;
  dc->memory = memory;
  Select(dc->s.font, StockFontLocked());
  // Other contexts start with no bitmap. DrawBounds is then empty and transfers succeed without
  // drawing, unless SurfaceDc puts a surface in.
  if (memory) Select(dc->s.bitmap, StockBitmap());
  Select(dc->s.pen, static_cast<Pen*>(Stock(BLACK_PEN)));
  Select(dc->s.brush, static_cast<Brush*>(Stock(WHITE_BRUSH)));
  AddLive(dc);
  return dc;
}

// Copying a DcState copies bare pointers, so the counts must be moved by hand: +1 for a state
// pushed by SaveDC, -1 for one that is dropped. DeleteObject refuses an object while its count is
// above zero. Bitmap and palette can be null, hence the check.
void Hold(DcState& s, int by) {
  auto hold = [by](Object* o) {
    if (o != nullptr) o->selected += by;
  };
  hold(s.font), hold(s.bitmap), hold(s.pen), hold(s.brush), hold(s.palette);
}

Dc* DcOf(HDC hdc) { return Live<Dc>(hdc, kDc); }

void FreeObject(Object* o) {
  // Taken out of the table before the memory goes, so the handle no longer resolves.
  RemoveLive(o);
  switch (o->kind) {
    case kBitmap:
      FreeBitmap(static_cast<Bitmap*>(o));
      break;
    case kPen:
      delete static_cast<Pen*>(o);
      break;
    case kBrush: {
      auto* b = static_cast<Brush*>(o);
      // The brush owns its pattern bitmap, which is released along with it.
      if (b->pattern != nullptr) FreeBitmap(b->pattern);
      delete b;
      break;
    }
    case kPalette:
      delete static_cast<Palette*>(o);
      break;
    case kRegion:
      delete static_cast<Region*>(o);
      break;
    case kFont:
      FreeFontLocked(o);
      break;
    // Contexts and icons don't get here; DeleteObject turns them away first.
    default:
      break;
  }
}

}  // namespace

// The caller holds Lock(). The first call builds the whole set, and a filled WHITE_BRUSH slot
// marks it as built. An index in range with an empty slot gives null.
Object* Stock(int index) {
  Object** s = T().stock;
  if (s[WHITE_BRUSH] == nullptr) {
    auto brush = [](COLORREF c, UINT style) {
      auto* b = new Brush;
      b->colour = c, b->style = style, b->stock = true;
      return b;
    };
    auto pen = [](COLORREF c, int style) {
      auto* p = new Pen;
      p->colour = c, p->style = style, p->stock = true;
      return p;
    };
    s[WHITE_BRUSH] = brush(RGB(255, 255, 255), BS_SOLID);
    s[LTGRAY_BRUSH] = brush(RGB(192, 192, 192), BS_SOLID);
    s[GRAY_BRUSH] = brush(RGB(128, 128, 128), BS_SOLID);
    s[DKGRAY_BRUSH] = brush(RGB(64, 64, 64), BS_SOLID);
    s[BLACK_BRUSH] = brush(RGB(0, 0, 0), BS_SOLID);
    s[NULL_BRUSH] = brush(0, BS_NULL);
    s[WHITE_PEN] = pen(RGB(255, 255, 255), PS_SOLID);
    s[BLACK_PEN] = pen(RGB(0, 0, 0), PS_SOLID);
    s[NULL_PEN] = pen(0, PS_NULL);
    auto* palette = new Palette;
    palette->stock = true;
    palette->entries = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    s[DEFAULT_PALETTE] = palette;
    for (int i = 0; i < 20; ++i)
      if (s[i] != nullptr) AddLive(s[i]);
  }
  // Fonts are not kept in the array; the font code supplies them.
  if (index == SYSTEM_FONT) return StockFontLocked();
  if (index == DEFAULT_GUI_FONT) return GuiFontLocked();
  if (index < 0 || index >= 20) return nullptr;
  return s[index];
}

// Not recursive: a function that takes it must not call another that does. Helpers such as Stock,
// NewDcLocked and the live-table functions expect it to be held already. It is never destroyed, so
// it still works during static destruction.
std::mutex& Lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

void AddLive(Object* object) { T().live.insert(object); }
void RemoveLive(Object* object) { T().live.erase(object); }
// Looks the address up before treating it as an object, so an unknown or freed handle yields null
// without being dereferenced.
Object* LiveObject(const void* handle) {
  if (handle == nullptr || T().live.count(handle) == 0) return nullptr;
  return static_cast<Object*>(const_cast<void*>(handle));
}

// The result is zero-filled and not yet a valid handle; the caller sets its flags and then calls
// AddLive. A size of zero or less returns null without setting an error.
Bitmap* NewBitmap(LONG width, LONG height, WORD bits, bool topDown) {
  if (width <= 0 || height <= 0) return nullptr;
  // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, which gives 32 bytes. The
  // 64-bit arithmetic keeps a large width from wrapping.
  int64_t stride = (static_cast<int64_t>(width) * bits + 31) / 32 * 4;
  // One bitmap may take at most 256 MB of pixels.
  if (stride * height > (int64_t{1} << 28)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* b = new Bitmap;
  b->width = width;
  b->height = height;
  b->bits = bits;
  b->topDown = topDown;
  b->stride = static_cast<LONG>(stride);
  b->pixels = static_cast<BYTE*>(std::calloc(static_cast<size_t>(stride * height), 1));
  if (b->pixels == nullptr) {
    delete b;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Indexed depths start with a full table of black, with white at index 1 for 1 bit.
  // CreateDIBSection overwrites it from the caller's table.
  if (bits <= 8) b->palette.assign(size_t{1} << bits, RGBQUAD{0, 0, 0, 0});
  if (bits == 1) b->palette[1] = RGBQUAD{255, 255, 255, 0};
  return b;
}

// Doesn't touch the live table, so a registered bitmap must go through RemoveLive first.
void FreeBitmap(Bitmap* b) {
  std::free(b->pixels);
  delete b;
}

// Here y counts from the top of the picture. A bottom-up bitmap stores its last row first, so y 0
// of 4 rows is stored row 3. The range is not checked; the pixel functions do that.
BYTE* RowOf(const Bitmap* b, LONG y) {
  LONG row = b->topDown ? y : b->height - 1 - y;
  return b->pixels + static_cast<ptrdiff_t>(row) * b->stride;
}

COLORREF GetPixelOf(const Bitmap* b, LONG x, LONG y) {
  // Pixels outside the bitmap read as black, which is what a blit gets when its source rectangle
  // reaches over the edge.
  if (x < 0 || y < 0 || x >= b->width || y >= b->height) return 0;
  const BYTE* row = RowOf(b, y);
  if (b->bits >= 24) {
    const BYTE* p = row + x * (b->bits / 8);
    // Memory order is blue, green, red; at 32 bits the fourth byte is ignored.
    return RGB(p[2], p[1], p[0]);
  }
  unsigned index;
  // In packed depths the leftmost pixel is in the high bits. At 1 bit, x 10 is bit 5 of byte 1; at
  // 4 bits, an even x is the high nibble.
  if (b->bits == 8)
    index = row[x];
  else if (b->bits == 4)
    index = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
  else
    index = (row[x >> 3] >> (7 - (x & 7))) & 1;
  // CreateDIBSection can shorten the table to biClrUsed entries, so a stored index may lie past
  // its end. It reads as black.
  if (index >= b->palette.size()) return 0;
  const RGBQUAD& q = b->palette[index];
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

void PutPixelOf(Bitmap* b, LONG x, LONG y, COLORREF colour) {
  if (x < 0 || y < 0 || x >= b->width || y >= b->height) return;
  BYTE* row = RowOf(b, y);
  BYTE r = GetRValue(colour), g = GetGValue(colour), bl = GetBValue(colour);
  if (b->bits >= 24) {
    BYTE* p = row + x * (b->bits / 8);
    // The fourth byte of a 32-bit pixel keeps its old value.
    p[0] = bl, p[1] = g, p[2] = r;
    return;
  }
  unsigned best = 0;
  int bestDistance = 1 << 30;
  // Picks the entry with the smallest sum of channel differences, the lowest index winning a tie.
  // On a black and white table, RGB(200,100,100) is 400 from black and 365 from white, so it
  // becomes white.
  for (unsigned i = 0; i < b->palette.size(); ++i) {
    const RGBQUAD& q = b->palette[i];
    int d = std::abs(q.rgbRed - r) + std::abs(q.rgbGreen - g) + std::abs(q.rgbBlue - bl);
    if (d < bestDistance) best = i, bestDistance = d;
  }
  if (b->bits == 8) {
    row[x] = static_cast<BYTE>(best);
  } else if (b->bits == 4) {
    int shift = (x & 1) ? 0 : 4;
    // Clears only this pixel's nibble, so its neighbour in the byte survives.
    row[x >> 1] = static_cast<BYTE>((row[x >> 1] & ~(0x0F << shift)) | (best << shift));
  } else {
    BYTE mask = static_cast<BYTE>(0x80 >> (x & 7));
    row[x >> 3] = best ? static_cast<BYTE>(row[x >> 3] | mask) : static_cast<BYTE>(row[x >> 3] & ~mask);
  }
}

// Device-pixel area that may be drawn: the bitmap cut by the clip rectangle, if one is set.
// Without a bitmap it is empty.
RECT DrawBounds(const Dc* dc) {
  if (dc->s.bitmap == nullptr) return RECT{0, 0, 0, 0};
  RECT r{0, 0, dc->s.bitmap->width, dc->s.bitmap->height};
  if (dc->s.clipped) {
    r.left = std::max(r.left, dc->s.clip.left);
    r.top = std::max(r.top, dc->s.clip.top);
    r.right = std::min(r.right, dc->s.clip.right);
    r.bottom = std::min(r.bottom, dc->s.clip.bottom);
  }
  // A clip outside the bitmap would leave the edges crossed: left 50 on a bitmap 10 wide gives
  // right 10. Moving right to 50 makes the rectangle empty instead.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// A pure translation, which is enough because SetMapMode accepts only MM_TEXT. With window origin
// 10 and viewport origin 3, x 12 becomes 5.
POINT ToDevice(const Dc* dc, LONG x, LONG y) {
  return POINT{x - dc->s.windowOrg.x + dc->s.viewportOrg.x, y - dc->s.windowOrg.y + dc->s.viewportOrg.y};
}

HBITMAP NewSurface(LONG width, LONG height) {
  std::lock_guard<std::mutex> hold(Lock());
  Bitmap* b = NewBitmap(width, height, 32, true);
  if (b == nullptr) return nullptr;
  // Marked as stock so that DeleteObject leaves it in place; FreeSurface is the call that releases
  // it.
  b->stock = true;
  // Counts as a DIB section, so Monochrome in gdi_blit.cpp doesn't apply to it.
  b->dibSection = true;
  AddLive(b);
  return reinterpret_cast<HBITMAP>(b);
}

bool FreeSurface(HBITMAP surface) {
  std::lock_guard<std::mutex> hold(Lock());
  auto* b = Live<Bitmap>(surface, kBitmap);
  // A surface still held by a context stays, so the context from SurfaceDc has to be deleted
  // first.
  if (b == nullptr || b->selected > 0) return false;
  RemoveLive(b);
  FreeBitmap(b);
  return true;
}

HDC SurfaceDc(HBITMAP surface) {
  std::lock_guard<std::mutex> hold(Lock());
  auto* b = Live<Bitmap>(surface, kBitmap);
  if (b == nullptr) return nullptr;
  // Not a memory context: GetObjectType reports OBJ_DC, and SelectObject won't replace its
  // surface.
  Dc* dc = NewDc(false);
  Select(dc->s.bitmap, b);
  return reinterpret_cast<HDC>(dc);
}

Dc* NewDcLocked(bool memory) { return NewDc(memory); }

// The caller holds Lock(). The holds of the saved states are given back as well as the current
// ones; otherwise objects from a SaveDC without its RestoreDC could never be deleted.
void FreeDcLocked(Dc* dc) {
  for (DcState& s : dc->saved) Hold(s, -1);
  Hold(dc->s, -1);
  RemoveLive(dc);
  delete dc;
}

}  // namespace tavo::gdi

using namespace tavo::gdi;

extern "C" {

DWORD tavo_sim_GdiObjectCount() {
  std::lock_guard<std::mutex> hold(Lock());
  DWORD n = 0;
  for (const void* p : T().live)
    if (!static_cast<const Object*>(p)->stock) ++n;
  return n;
}

HDC CreateDCA(LPCSTR driver, LPCSTR, LPCSTR, const void*) {
  std::lock_guard<std::mutex> hold(Lock());
  // The driver name must be DISPLAY, in any case. The remaining arguments are unnamed and have no
  // effect.
  if (driver == nullptr || !SameName("DISPLAY", driver)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return reinterpret_cast<HDC>(NewDc(false));
}

HDC CreateCompatibleDC(HDC dc) {
  std::lock_guard<std::mutex> hold(Lock());
  // A null handle is fine. A given one is only checked for validity; nothing is copied from it.
  if (dc != nullptr && DcOf(dc) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return reinterpret_cast<HDC>(NewDc(true));
}

BOOL DeleteDC(HDC hdc) {
  // Printer contexts are routed away before Lock() is taken, as in Blit.
  if (IsPrinterDc(hdc)) return PrinterDelete(hdc);
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  FreeDcLocked(dc);
  return TRUE;
}

int SetMapMode(HDC hdc, int mode) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  // Other modes are refused with 0, because ToDevice has no scaling.
  if (dc == nullptr || mode != MM_TEXT) return 0;
  return std::exchange(dc->s.mapMode, mode);
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  Object* o = LiveObject(object);
  if (dc == nullptr || o == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  switch (o->kind) {
    // In each case the old object is read before Select overwrites the slot, as it is the return
    // value.
    case kFont: {
      Object* previous = dc->s.font;
      Select(dc->s.font, o);
      return previous;
    }
    case kBitmap: {
      auto* bitmap = static_cast<Bitmap*>(o);
      // Only memory contexts take a bitmap.
      if (!dc->memory) return nullptr;
      // One context at a time (a saved state of the same context may hold it too).
      if (bitmap->selected > 0 && dc->s.bitmap != bitmap) {
        bool ours = false;
        for (const DcState& s : dc->saved) ours |= s.bitmap == bitmap;
        if (!ours) return nullptr;
      }
      Bitmap* previous = dc->s.bitmap;
      Select(dc->s.bitmap, bitmap);
      return previous;
    }
    case kPen: {
      Pen* previous = dc->s.pen;
      Select(dc->s.pen, static_cast<Pen*>(o));
      return previous;
    }
    case kBrush: {
      Brush* previous = dc->s.brush;
      Select(dc->s.brush, static_cast<Brush*>(o));
      return previous;
    }
    default:
      return nullptr;  // palettes go through SelectPalette
  }
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> hold(Lock());
  Object* o = LiveObject(object);
  if (o == nullptr || o->kind == kDc || o->kind == kIcon) return FALSE;
  // Tested before the hold count: stock objects are usually selected somewhere, yet deleting them
  // reports success and does nothing.
  if (o->stock) return TRUE;
  if (o->selected > 0) return FALSE;
  FreeObject(o);
  return TRUE;
}

DWORD GetObjectType(HGDIOBJ object) {
  std::lock_guard<std::mutex> hold(Lock());
  Object* o = LiveObject(object);
  if (o == nullptr) return 0;
  switch (o->kind) {
    case kPen: return static_cast<Pen*>(o)->extended ? OBJ_EXTPEN : OBJ_PEN;
    case kBrush: return OBJ_BRUSH;
    case kRegion: return OBJ_REGION;
    case kDc: return static_cast<Dc*>(o)->memory ? OBJ_MEMDC : OBJ_DC;
    case kPalette: return OBJ_PAL;
    case kFont: return OBJ_FONT;
    case kBitmap: return OBJ_BITMAP;
    default: return 0;
  }
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT kind) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr) return nullptr;
  switch (kind) {
    case OBJ_PEN: return dc->s.pen;
    case OBJ_BRUSH: return dc->s.brush;
    // Null until SelectPalette has been called, since NewDc sets no palette.
    case OBJ_PAL: return dc->s.palette;
    case OBJ_FONT: return dc->s.font;
    case OBJ_BITMAP: return dc->s.bitmap;
    default: return nullptr;
  }
}

HGDIOBJ GetStockObject(int index) {
  std::lock_guard<std::mutex> hold(Lock());
  return Stock(index);
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
  std::lock_guard<std::mutex> hold(Lock());
  // Cleared up front so that each failure below leaves the caller with null.
  if (bits != nullptr) *bits = nullptr;
  if (hdc != nullptr && DcOf(hdc) == nullptr) return nullptr;
  if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr || offset != 0) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  WORD depth = h.biBitCount;
  // INT32_MIN is excluded because it has no positive counterpart for the negation below.
  if (h.biSize < sizeof h || h.biPlanes != 1 ||
      (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) || h.biCompression != BI_RGB ||
      h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
    return nullptr;
  LONG height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // A negative height means that the rows are stored top-down.
  Bitmap* b = NewBitmap(h.biWidth, height, depth, h.biHeight < 0);
  if (b == nullptr) return nullptr;
  b->dibSection = true;
  if (depth <= 8) {
    // A biClrUsed of 0, or one at or above the full size, means the full table. At 8 bits, 16
    // keeps 16 entries and higher indices read as black.
    DWORD n = h.biClrUsed != 0 && h.biClrUsed < b->palette.size() ? h.biClrUsed : static_cast<DWORD>(b->palette.size());
    // The table starts biSize bytes in, so longer header versions work too.
    const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(info) + h.biSize);
    std::memcpy(b->palette.data(), table, n * sizeof(RGBQUAD));
    b->palette.resize(n);
  }
  AddLive(b);
  // The pixels still belong to the bitmap, so this pointer ends with DeleteObject.
  if (bits != nullptr) *bits = b->pixels;
  return reinterpret_cast<HBITMAP>(b);
}

COLORREF SetTextColor(HDC hdc, COLORREF colour) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr) return CLR_INVALID;
  // Only the 24 colour bits are kept, so a stored colour can't be mistaken for the CLR_INVALID
  // returned on failure.
  return std::exchange(dc->s.text, colour & 0xFFFFFF);
}

COLORREF GetTextColor(HDC hdc) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  return dc != nullptr ? dc->s.text : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF colour) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr) return CLR_INVALID;
  // The mask also matters to blits to monochrome, where Run compares source pixels with this value
  // for equality.
  return std::exchange(dc->s.background, colour & 0xFFFFFF);
}

COLORREF GetBkColor(HDC hdc) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  return dc != nullptr ? dc->s.background : CLR_INVALID;
}

int SetBkMode(HDC hdc, int mode) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  // Refused modes leave the old one in place and return 0, which is neither valid mode.
  if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(dc->s.bkMode, mode);
}

int GetBkMode(HDC hdc) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  return dc != nullptr ? dc->s.bkMode : 0;
}

int SetROP2(HDC hdc, int mode) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr || mode < R2_BLACK || mode > R2_WHITE) return 0;
  return std::exchange(dc->s.rop2, mode);
}

int GetROP2(HDC hdc) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  return dc != nullptr ? dc->s.rop2 : 0;
}

int SetStretchBltMode(HDC hdc, int mode) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  // The value is range-checked and stored, but Run samples the nearest pixel whatever it is.
  if (dc == nullptr || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return std::exchange(dc->s.stretchMode, mode);
}

UINT SetTextAlign(HDC hdc, UINT align) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  // 0 is a valid alignment, so failure needs GDI_ERROR.
  if (dc == nullptr) return GDI_ERROR;
  return std::exchange(dc->s.textAlign, align);
}

UINT GetTextAlign(HDC hdc) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  return dc != nullptr ? dc->s.textAlign : GDI_ERROR;
}

DWORD SetLayout(HDC hdc, DWORD layout) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr) return GDI_ERROR;
  // ToDevice doesn't read the layout, so setting it doesn't move coordinates.
  return std::exchange(dc->s.layout, layout);
}

DWORD GetLayout(HDC hdc) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  return dc != nullptr ? dc->s.layout : GDI_ERROR;
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* previous) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr) return FALSE;
  // Read before the overwrite below; the same order holds in the other origin setters.
  if (previous != nullptr) *previous = dc->s.viewportOrg;
  dc->s.viewportOrg = POINT{x, y};
  return TRUE;
}

BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* previous) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr) return FALSE;
  if (previous != nullptr) *previous = dc->s.viewportOrg;
  dc->s.viewportOrg.x += dx;
  dc->s.viewportOrg.y += dy;
  return TRUE;
}

BOOL GetViewportOrgEx(HDC hdc, POINT* origin) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr || origin == nullptr) return FALSE;
  *origin = dc->s.viewportOrg;
  return TRUE;
}

BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* previous) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr) return FALSE;
  if (previous != nullptr) *previous = dc->s.windowOrg;
  dc->s.windowOrg = POINT{x, y};
  return TRUE;
}

BOOL GetWindowOrgEx(HDC hdc, POINT* origin) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr || origin == nullptr) return FALSE;
  *origin = dc->s.windowOrg;
  return TRUE;
}

int GetClipBox(HDC hdc, RECT* box) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr || box == nullptr) return 0;
  RECT r = DrawBounds(dc);
  // The device position of logical 0,0. Subtracting it undoes ToDevice: with a viewport origin of
  // 5, a bitmap 100 wide gives -5 to 95.
  POINT o = ToDevice(dc, 0, 0);
  *box = RECT{r.left - o.x, r.top - o.y, r.right - o.x, r.bottom - o.y};
  // 2 for a box with area, 1 for an empty one; 0 above means failure.
  return r.right > r.left && r.bottom > r.top ? 2 : 1;
}

int SaveDC(HDC hdc) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr) return 0;
  // The copy needs holds of its own, so that an object deselected later can't be deleted while
  // RestoreDC may still bring it back. The returned depth is the level RestoreDC accepts.
  dc->saved.push_back(dc->s);
  Hold(dc->saved.back(), 1);
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int level) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr) return FALSE;
  int depth = static_cast<int>(dc->saved.size());
  // With three states saved, -1 is level 3 and -3 is level 1; -4 gives 0 and is refused.
  int target = level < 0 ? depth + level + 1 : level;  // the state SaveDC numbered so
  if (level == 0 || target < 1 || target > depth) return FALSE;
  Hold(dc->s, -1);
  dc->s = dc->saved[static_cast<size_t>(target - 1)];
  // Starts just above the restored entry, whose hold must not be dropped. Restoring level 1 of 3
  // releases levels 2 and 3.
  for (size_t i = static_cast<size_t>(target); i < dc->saved.size(); ++i) Hold(dc->saved[i], -1);
  // The restored entry leaves the stack too, so the next SaveDC returns the same level number
  // again.
  dc->saved.resize(static_cast<size_t>(target - 1));
  // The restored state's hold moves from the stack entry to the context.
  return TRUE;
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  std::lock_guard<std::mutex> hold(Lock());
  // Version 0x300 and at least one entry are required.
  if (palette == nullptr || palette->palVersion != 0x300 || palette->palNumEntries == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* p = new Palette;
  p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  AddLive(p);
  return reinterpret_cast<HPALETTE>(p);
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  auto* p = Live<Palette>(palette, kPalette);
  if (dc == nullptr || p == nullptr) return nullptr;
  // A context that has had no palette selected reports the default one, so the caller gets a
  // handle it can select back.
  Palette* previous = dc->s.palette != nullptr ? dc->s.palette : static_cast<Palette*>(Stock(DEFAULT_PALETTE));
  Select(dc->s.palette, p);
  return reinterpret_cast<HPALETTE>(previous);
}

UINT RealizePalette(HDC hdc) {
  std::lock_guard<std::mutex> hold(Lock());
  // Nothing is mapped, so a valid context reports 0 changed entries.
  return DcOf(hdc) != nullptr ? 0 : GDI_ERROR;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
  std::lock_guard<std::mutex> hold(Lock());
  auto* p = Live<Palette>(palette, kPalette);
  if (p == nullptr) return 0;
  // A null buffer asks for the size of the palette.
  if (entries == nullptr) return static_cast<UINT>(p->entries.size());
  UINT n = 0;
  // Stops at the end of the palette: asking for 4 entries from index 1 of a two-entry palette
  // copies 1.
  for (; n < count && start + n < p->entries.size(); ++n) entries[n] = p->entries[start + n];
  return n;
}

}  // extern "C"
