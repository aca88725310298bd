// Block transfers: pattern, source and destination through a ternary
// raster operation, with stretching, mirroring and a colour key.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "gdi/gdi_objects.h"
#include "gdi/printer_dc.h"
#include "platform/winerror.h"

namespace {

using namespace tavo::gdi;

// The operation's truth table (its third byte) over pattern, source and
// destination, applied bitwise to 24-bit colours.
COLORREF Rop3(DWORD rop, COLORREF p, COLORREF s, COLORREF d) {
  // The common operations skip the loop below, which gives the same result for 24-bit colours.
  switch (rop) {
    case SRCCOPY: return s;
    case PATCOPY: return p;
    case SRCAND: return s & d;
    case SRCPAINT: return s | d;
    case SRCINVERT: return s ^ d;
    default: break;
  }
  unsigned table = (rop >> 16) & 0xFF;
  COLORREF out = 0;
  // Each set table bit adds the pixels' bits where pattern, source and destination match idx, read
  // as 4, 2 and 1. Table 0x5A has bits 1, 3, 4 and 6 set, which together make p ^ d.
  for (unsigned idx = 0; idx < 8; ++idx) {
    if ((table >> idx & 1) == 0) continue;
    out |= ((idx & 4) ? p : ~p) & ((idx & 2) ? s : ~s) & ((idx & 1) ? d : ~d);
  }
  // The complements above also set the top byte, so it is masked off.
  return out & 0xFFFFFF;
}

// Compares the table entries with the source bit set against those with it clear; if they agree,
// the source has no influence. For SRCCOPY (0xCC) this is 0x33 against 0, for PATCOPY (0xF0) 0x30
// against 0x30.
bool UsesSource(DWORD rop) {
  unsigned t = (rop >> 16) & 0xFF;
  return ((t >> 2) & 0x33) != (t & 0x33);
}

// The same test for the pattern, whose bit splits the table into its high and low halves: 0xF
// against 0 for PATCOPY.
bool UsesPattern(DWORD rop) {
  unsigned t = (rop >> 16) & 0xFF;
  return ((t >> 4) & 0x0F) != (t & 0x0F);
}

// Monochrome device bitmaps (not 1 bpp DIB sections, which keep their
// colour table) convert against the contexts' colours as GDI does.
bool Monochrome(const Bitmap* b) { return b != nullptr && b->bits == 1 && !b->dibSection; }

struct Transfer {
  Dc* dst;
  Dc* src;        // null for PatBlt
  RECT to;        // device pixels, width/height may be negative to mirror
  RECT from;      // source device pixels
  DWORD rop;
  // When set, source pixels equal to key are skipped, the rest are written as they are and rop is
  // not applied.
  bool keyed;
  COLORREF key;
};

// The caller holds Lock(). A context without a bitmap and an empty destination both count as
// success.
bool Run(const Transfer& t) {
  Dc* dc = t.dst;
  if (dc->s.bitmap == nullptr) return true;
  LONG w = t.to.right - t.to.left, h = t.to.bottom - t.to.top;
  if (w == 0 || h == 0) return true;
  LONG sw = t.from.right - t.from.left, sh = t.from.bottom - t.from.top;
  // Only differing signs mirror; two negative extents cancel out.
  bool mirrorX = (w < 0) != (sw < 0), mirrorY = (h < 0) != (sh < 0);
  LONG aw = std::abs(w), ah = std::abs(h), asw = std::abs(sw), ash = std::abs(sh);
  LONG x0 = std::min(t.to.left, t.to.right), y0 = std::min(t.to.top, t.to.bottom);
  LONG sx0 = std::min(t.from.left, t.from.right), sy0 = std::min(t.from.top, t.from.bottom);
  RECT bounds = DrawBounds(dc);
  const Bitmap* sb = t.src != nullptr ? t.src->s.bitmap : nullptr;
  bool monoSrc = Monochrome(sb), monoDst = Monochrome(dc->s.bitmap);
  // The source read first: source and destination may be one bitmap.
  std::vector<COLORREF> source;
  if (t.src != nullptr) {
    source.resize(static_cast<size_t>(aw) * static_cast<size_t>(ah));
    for (LONG j = 0; j < ah; ++j)
      for (LONG i = 0; i < aw; ++i) {
        LONG ii = mirrorX ? aw - 1 - i : i, jj = mirrorY ? ah - 1 - j : j;
        // Nearest-pixel sampling, offset by half a source extent. Stretching 2 columns to 4 reads
        // 0, 0, 1, 1; shrinking 4 to 2 reads 1 and 3. The product is 64-bit because two LONG
        // extents can exceed 32 bits.
        LONG sx = sx0 + static_cast<LONG>((static_cast<int64_t>(ii) * asw + asw / 2) / aw);
        LONG sy = sy0 + static_cast<LONG>((static_cast<int64_t>(jj) * ash + ash / 2) / ah);
        if (asw == aw) sx = sx0 + ii;
        if (ash == ah) sy = sy0 + jj;
        COLORREF c = sb != nullptr ? GetPixelOf(sb, sx, sy) : 0;
        // The key is compared with the colour before any monochrome conversion, and a match
        // becomes CLR_INVALID, which no 24-bit colour equals. Otherwise a monochrome source takes
        // the destination's background for set pixels and its text colour for clear ones, and a
        // colour source turns white on a monochrome destination only where it equals the source
        // context's background.
        if (t.keyed && c == (t.key & 0xFFFFFF)) c = CLR_INVALID;
        else if (monoSrc && !monoDst) c = (c & 0xFFFFFF) ? dc->s.background : dc->s.text;
        else if (!monoSrc && monoDst) c = c == t.src->s.background ? 0xFFFFFF : 0;
        source[static_cast<size_t>(j) * aw + i] = c;
      }
  }
  const Brush* brush = dc->s.brush;
  bool pattern = UsesPattern(t.rop);
  for (LONG j = 0; j < ah; ++j) {
    LONG y = y0 + j;
    // Clipped rows and columns are skipped without shifting i and j, so the rest still line up
    // with the source array.
    if (y < bounds.top || y >= bounds.bottom) continue;
    for (LONG i = 0; i < aw; ++i) {
      LONG x = x0 + i;
      if (x < bounds.left || x >= bounds.right) continue;
      COLORREF s = t.src != nullptr ? source[static_cast<size_t>(j) * aw + i] : 0;
      if (s == CLR_INVALID) continue;  // the colour key
      // A missing or BS_NULL brush acts as 0, that is black, in the operation.
      COLORREF p = pattern && brush != nullptr && brush->style != BS_NULL ? BrushColourAt(dc, brush, x, y) : 0;
      COLORREF d = GetPixelOf(dc->s.bitmap, x, y);
      PutPixelOf(dc->s.bitmap, x, y, t.keyed ? s : Rop3(t.rop, p, s, d));
    }
  }
  return true;
}

// Only the corner is translated. The extents keep their size and sign, and Run reads mirroring
// from the sign.
RECT DeviceRect(const Dc* dc, int x, int y, int w, int h) {
  POINT a = ToDevice(dc, x, y);
  return RECT{a.x, a.y, a.x + w, a.y + h};
}

BOOL Blit(HDC hdc, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh, DWORD rop, bool keyed,
          UINT key) {
  // Decided before Lock() is taken, since it is a plain mutex that one thread can't lock twice.
  if (!keyed && IsPrinterDc(hdc)) return PrinterBlit(hdc, x, y, w, h, hsrc, sx, sy, sw, sh, rop);
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = Live<Dc>(hdc, kDc);
  Dc* src = hsrc != nullptr ? Live<Dc>(hsrc, kDc) : nullptr;
  // A bad source handle matters only if the transfer reads the source; PATCOPY ignores it.
  if (dc == nullptr || (src == nullptr && (keyed || UsesSource(rop)))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Transfer t{dc, keyed || UsesSource(rop) ? src : nullptr, DeviceRect(dc, x, y, w, h), {}, rop, keyed, key};
  if (t.src != nullptr) t.from = DeviceRect(src, sx, sy, sw, sh);
  return Run(t) ? TRUE : FALSE;
}

}  // namespace

extern "C" {

// There is no source context here, so an operation that depends on one is refused.
BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
  if (UsesSource(rop)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Blit(hdc, x, y, width, height, nullptr, 0, 0, width, height, rop, false, 0);
}

// Both rectangles get the same extents, so Run neither scales nor mirrors.
BOOL BitBlt(HDC hdc, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  return Blit(hdc, x, y, width, height, source, sx, sy, width, height, rop, false, 0);
}

BOOL StretchBlt(HDC hdc, int x, int y, int width, int height, HDC source, int sx, int sy, int swidth, int sheight,
                DWORD rop) {
  return Blit(hdc, x, y, width, height, source, sx, sy, swidth, sheight, rop, false, 0);
}

BOOL TransparentBlt(HDC hdc, int x, int y, int width, int height, HDC source, int sx, int sy, int swidth,
                    int sheight, UINT key) {
  if (width < 0 || height < 0 || swidth < 0 || sheight < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // SRCCOPY only fills the parameter; the keyed path in Run writes the source colour directly.
  return Blit(hdc, x, y, width, height, source, sx, sy, swidth, sheight, SRCCOPY, true, key);
}

}  // extern "C"
