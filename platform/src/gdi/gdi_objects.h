// GDI's objects as the area's units share them: one lock, one table of live
// objects, device contexts over bitmaps, pens, brushes, palettes and icons.
// Every function here expects Lock() held by the caller.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/wingdi.h"
#include "platform/wingdi_shapes.h"

namespace tavo::gdi {

// Guards every object of the area and the text layer's FreeType state.
std::mutex& Lock();

enum Kind : uint32_t {
  kDc = 0x47444344,
  kFont = 0x47464e54,
  kBitmap = 0x47424d50,
  kPen = 0x4750454e,
  kBrush = 0x47425255,
  kPalette = 0x4750414c,
  kIcon = 0x4749434f,
  kRegion = 0x4752474e,
};

struct Object {
  explicit Object(uint32_t k) : kind(k) {}
  uint32_t kind;
  bool stock = false;
  int selected = 0;  // contexts (and saved states) holding it
};

void AddLive(Object* object);
void RemoveLive(Object* object);
Object* LiveObject(const void* handle);
template <class T>
T* Live(const void* handle, uint32_t kind) {
  Object* o = LiveObject(handle);
  return o != nullptr && o->kind == kind ? static_cast<T*>(o) : nullptr;
}

// Pixels in one of the DIB layouts: 1, 4, 8 bpp through a colour table,
// 24 bpp BGR, 32 bpp BGRx. Compatible (device) bitmaps are 32 bpp top-down.
struct Bitmap : Object {
  Bitmap() : Object(kBitmap) {}
  LONG width = 1, height = 1;  // height > 0; topDown tells the row order
  bool topDown = true;
  WORD bits = 1;
  LONG stride = 4;
  std::vector<RGBQUAD> palette;  // 2, 16 or 256 entries for indexed bitmaps
  BYTE* pixels = nullptr;
  bool dibSection = false;  // made by CreateDIBSection (its bits are the caller's)
};

struct Pen : Object {
  Pen() : Object(kPen) {}
  int style = PS_SOLID;  // PS_* line style (PS_STYLE_MASK of an extended pen's)
  int width = 1;
  COLORREF colour = 0;
  bool extended = false;       // made by ExtCreatePen
  DWORD extStyle = 0;          // ExtCreatePen's type, end cap, join and style
  std::vector<DWORD> dashes;   // PS_USERSTYLE's dash and gap lengths
};

// Rectangles in device pixels, none overlapping another.
struct Region : Object {
  Region() : Object(kRegion) {}
  std::vector<RECT> rects;
};

struct Brush : Object {
  Brush() : Object(kBrush) {}
  UINT style = BS_SOLID;
  COLORREF colour = 0;
  Bitmap* pattern = nullptr;  // BS_PATTERN: a private copy
};

struct Palette : Object {
  Palette() : Object(kPalette) {}
  std::vector<PALETTEENTRY> entries;
};

struct Icon : Object {
  Icon() : Object(kIcon) {}
  bool isIcon = true;
  std::vector<DWORD> argb;  // tavo_GetIconPixels' answer, made when first asked
  DWORD hotX = 0, hotY = 0;
  Bitmap* mask = nullptr;    // 1 bpp; twice the height when colour is null
  Bitmap* colour = nullptr;  // may be null (monochrome icon)
};

// What SaveDC keeps and RestoreDC gives back.
struct DcState {
  Object* font = nullptr;
  Bitmap* bitmap = nullptr;
  Pen* pen = nullptr;
  Brush* brush = nullptr;
  Palette* palette = nullptr;
  COLORREF text = 0, background = 0xFFFFFF;
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretchMode = BLACKONWHITE;
  UINT textAlign = TA_LEFT | TA_TOP;
  DWORD layout = 0;
  int mapMode = MM_TEXT;
  POINT viewportOrg{}, windowOrg{}, position{};
  bool clipped = false;
  RECT clip{};  // device pixels, when clipped
  // A clip region of more than one rectangle: the clip is its rectangles
  // cut by `clip` (their bounds, or narrower while text is drawn).
  bool complex = false;
  std::vector<RECT> region;
  int polyFillMode = ALTERNATE;
  int arcDirection = AD_COUNTERCLOCKWISE;
};

// A path in device 28.4 units: runs of lines or Bezier points with their
// PD_* flags (a figure's first run holds its start point).
struct PathRun {
  ULONG flags = 0;
  std::vector<POINT> points;
};
struct DcPath {
  enum Stage { kNone, kOpen, kClosed } state = kNone;
  std::vector<PathRun> runs;
};

struct PrinterDevice;  // printer_dc.cpp

struct Dc : Object {
  Dc() : Object(kDc) {}
  bool memory = false;
  PrinterDevice* printer = nullptr;  // a printer's context: drawing goes to its driver
  DcState s;
  std::vector<DcState> saved;
  DcPath path;
};

// Selected-object bookkeeping: slot takes object, counts move.
template <class T>
void Select(T*& slot, T* object) {
  if (slot != nullptr) --slot->selected;
  slot = object;
  if (slot != nullptr) ++slot->selected;
}

// A new context with the stock font, pen and brush (memory: the stock
// bitmap too), live.
Dc* NewDcLocked(bool memory);
// Releases what the context holds and frees it.
void FreeDcLocked(Dc* dc);

// Stock objects by GetStockObject index, made at the first call.
Object* Stock(int index);

// New bitmaps (zeroed pixels) or null when the size is unreasonable.
Bitmap* NewBitmap(LONG width, LONG height, WORD bits, bool topDown);
void FreeBitmap(Bitmap* bitmap);
BYTE* RowOf(const Bitmap* b, LONG y);
// Pixels by colour, in the bitmap's own coordinates; outside is ignored
// (Put) or black (Get). Indexed bitmaps take the nearest table entry.
COLORREF GetPixelOf(const Bitmap* b, LONG x, LONG y);
void PutPixelOf(Bitmap* b, LONG x, LONG y, COLORREF colour);
// Device pixel bounds of what the context may draw on: its bitmap cut by
// its clip rectangle; empty for a context without a bitmap.
RECT DrawBounds(const Dc* dc);
// Whether device pixel (x, y) lies in the context's clip.
bool InClipLocked(const Dc* dc, LONG x, LONG y);
// The clip's rectangles in device pixels, cut to `bounds`.
std::vector<RECT> ClipRectsLocked(const Dc* dc, const RECT& bounds);
// Logical to device coordinates (MM_TEXT: origins only).
POINT ToDevice(const Dc* dc, LONG x, LONG y);
// A device pixel within DrawBounds, by the binary raster operation.
void PlotDevice(Dc* dc, LONG x, LONG y, COLORREF colour, int rop2 = R2_COPYPEN);
// Fills device rectangle r (cut to DrawBounds) with a brush.
void FillDevice(Dc* dc, RECT r, const Brush* brush);
void FillDeviceRop(Dc* dc, RECT r, const Brush* brush, int rop2);
// The brush's colour at device pixel (x, y): patterns tile from the origin.
COLORREF BrushColourAt(const Dc* dc, const Brush* brush, LONG x, LONG y);
// The stock brush of a system colour; null for an unknown index.
Brush* SysColorBrushLocked(int index);
COLORREF SysColorLocked(int index);

// A context that draws on a window's surface (a 32 bpp bitmap that stays
// selected only there, outside the one-context rule): a display-kind
// context, so SelectObject takes no bitmap into it. Takes the lock itself.
HDC SurfaceDc(HBITMAP surface);
// Window surfaces: 32 bpp top-down bitmaps kept by the window layer, not
// counted among the caller's objects; freed only here (false while a
// context still draws on it). Both take the lock themselves.
HBITMAP NewSurface(LONG width, LONG height);
bool FreeSurface(HBITMAP surface);

// A module's shared icon (LR_SHARED, the system's icons): DestroyIcon
// leaves it, and it is not counted among the caller's objects. Takes the
// lock itself.
void ShareIcon(HICON icon);

// The text layer's side (gdi_text.cpp, or its absent stand-in).
Object* StockFontLocked();
// DEFAULT_GUI_FONT: 8 points of the dialog face at 96 dpi (-11 pixels).
Object* GuiFontLocked();
void FreeFontLocked(Object* font);
bool FontLogfontLocked(const Object* font, LOGFONTW* lf);
// Text width and cell height in the context's font; false without a font.
bool TextExtentLocked(Dc* dc, const WCHAR* text, int count, SIZE* size);
// Draws the glyphs with the text colour, (x, y) the cell's top-left in
// logical coordinates; dx (count entries, may be null) the advances.
bool DrawTextRunLocked(Dc* dc, int x, int y, const WCHAR* text, int count, const INT* dx);
// Ascent and descent, and whether the font is underlined.
bool FontMetricsLocked(Dc* dc, LONG* ascent, LONG* descent, bool* underline);

}  // namespace tavo::gdi
