// Bitmaps made and read in device-independent form: compatible and
// monochrome bitmaps, and rows in or out through GetDIBits, SetDIBits,
// CreateDIBitmap and GetBitmapBits.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gdi/gdi_objects.h"
#include "gdi/printer_dc.h"
#include "platform/winerror.h"

namespace {

using namespace tavo::gdi;

// These are the depths the helpers below can unpack: palette indices at 1, 4 and 8 bits, plain
// colour bytes at 24 and 32. ReadHeader and GetDIBits refuse others, so IndexAt and PutIndex may
// treat whatever is not 8 or 4 as 1.
bool DibDepth(WORD bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32; }

// DIB rows are padded to whole 32-bit words, so the bit count is rounded up. Three pixels at 24
// bits are 72 bits: (72 + 31) / 32 = 3 words, or 12 bytes. CreateBitmap and GetBitmapBits deal in
// rows padded to 16 bits instead, so this result does not fit them.
LONG DibStride(LONG width, WORD bits) { return (width * bits + 31) / 32 * 4; }

// The colour table a depth gets when the bitmap has none of that depth:
// black and white; the sixteen VGA colours; the twenty static colours
// around a 6 x 6 x 6 cube and a gray ramp (index 0 black, 255 white).
std::vector<RGBQUAD> DefaultTable(WORD bits) {
  // RGBQUAD stores blue first, so the lambda takes red, green, blue and swaps them into place.
  auto q = [](BYTE r, BYTE g, BYTE b) { return RGBQUAD{b, g, r, 0}; };
  if (bits == 1) return {q(0, 0, 0), q(255, 255, 255)};
  std::vector<RGBQUAD> vga = {q(0, 0, 0),       q(128, 0, 0),   q(0, 128, 0),   q(128, 128, 0),
                              q(0, 0, 128),     q(128, 0, 128), q(0, 128, 128), q(192, 192, 192),
                              q(128, 128, 128), q(255, 0, 0),   q(0, 255, 0),   q(255, 255, 0),
                              q(0, 0, 255),     q(255, 0, 255), q(0, 255, 255), q(255, 255, 255)};
  if (bits == 4) return vga;
  // The order of the pushes fixes the indices: 8 dark colours and 2 extra ones, then 214 cube
  // colours (216 less two corners), which makes 224 entries before the grays.
  std::vector<RGBQUAD> t;
  for (int i = 0; i < 8; ++i) t.push_back(vga[static_cast<size_t>(i)]);
  t.push_back(q(192, 220, 192));
  t.push_back(q(166, 202, 240));
  // The cube without its black and white corners, which the static
  // colours hold once each (0 and 255).
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        if (r + g + b != 0 && r + g + b != 15)
          t.push_back(q(static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(b * 51)));
  // Runs from size 224 to 245 and so adds 22 grays, from 10 * (224 - 223) = 10 up to 220. Stopping
  // at 246 leaves exactly ten places for the colours below, which brings the table to 256 with
  // white last.
  while (t.size() < 246) {
    BYTE v = static_cast<BYTE>(10 * (t.size() - 223));  // grays between the cube's steps
    t.push_back(q(v, v, v));
  }
  t.push_back(q(255, 251, 240));
  t.push_back(q(160, 160, 164));
  for (size_t i = 8; i < 16; ++i) t.push_back(vga[i]);
  return t;
}

// Distance is the sum of the three channel differences, at most 765, so the starting value always
// loses to the first entry. On a tie the lower index wins, because the comparison is strict. An
// empty table gives 0, and an exact match ends the search early.
unsigned Nearest(const std::vector<RGBQUAD>& table, COLORREF c) {
  unsigned best = 0;
  int bestDistance = 1 << 30;
  for (unsigned i = 0; i < table.size(); ++i) {
    int d = std::abs(table[i].rgbRed - GetRValue(c)) + std::abs(table[i].rgbGreen - GetGValue(c)) +
            std::abs(table[i].rgbBlue - GetBValue(c));
    if (d < bestDistance) best = i, bestDistance = d;
    if (d == 0) break;
  }
  return best;
}

// The leftmost pixel sits in the highest bits of its byte. At 4 bits, x = 5 reads the low half of
// byte 2; at 1 bit, x = 10 reads byte 1 shifted right by 5. The caller must keep x inside the row,
// since nothing is checked here.
unsigned IndexAt(const BYTE* row, WORD bits, LONG x) {
  if (bits == 8) return row[x];
  if (bits == 4) return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// The inverse of IndexAt, with the same bit order. Below 8 bits it rewrites just the pixel's own
// bits and keeps its neighbours in the byte, so pixels can be written in any order. An index too
// large for the depth loses its high bits.
void PutIndex(BYTE* row, WORD bits, LONG x, unsigned index) {
  if (bits == 8) {
    row[x] = static_cast<BYTE>(index);
  } else if (bits == 4) {
    int shift = (x & 1) ? 0 : 4;
    row[x >> 1] = static_cast<BYTE>((row[x >> 1] & ~(0x0F << shift)) | ((index & 0x0F) << shift));
  } else {
    BYTE mask = static_cast<BYTE>(0x80 >> (x & 7));
    row[x >> 3] = index & 1 ? static_cast<BYTE>(row[x >> 3] | mask) : static_cast<BYTE>(row[x >> 3] & ~mask);
  }
}

// A device bitmap compatible with the context: a memory context that
// still holds its first (monochrome) bitmap makes monochrome ones, as GDI
// does; any other context makes display-format (32 bpp) ones.
Bitmap* Compatible(Dc* dc, LONG width, LONG height) {
  bool mono = width == 0 || height == 0 ||
              (dc != nullptr && dc->memory && dc->s.bitmap != nullptr && dc->s.bitmap->stock);
  // A size with a zero side still yields a real object, a 1 x 1 monochrome bitmap. The mono flag
  // is worked out before this line because it tests the sizes as the caller gave them.
  if (width == 0 || height == 0) width = height = 1;
  Bitmap* b = NewBitmap(width, height, mono ? 1 : 32, true);
  // From here on the handle can be found by Live, so a caller that gives the bitmap up must call
  // RemoveLive before freeing it, as CreateDIBitmap does.
  if (b != nullptr) AddLive(b);
  return b;
}

// The DIB's colour table entries and the offset of the pixels after it;
// false when the header is no DIB of ours.
bool ReadHeader(const BITMAPINFO* info, std::vector<RGBQUAD>* table, LONG* width, LONG* height, bool* topDown) {
  if (info == nullptr) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // Later arithmetic leans on these limits. With both sides at most 65536, width times 32 bits
  // fits in a LONG, and ruling out INT32_MIN makes the negation of the height below well defined.
  // On failure the output arguments are left untouched.
  if (h.biSize < sizeof h || h.biPlanes != 1 || !DibDepth(h.biBitCount) || h.biCompression != BI_RGB ||
      h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biWidth > (1 << 16) || h.biHeight > (1 << 16) ||
      h.biHeight < -(1 << 16))
    return false;
  *width = h.biWidth;
  *height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  *topDown = h.biHeight < 0;
  table->clear();
  if (h.biBitCount <= 8) {
    // A biClrUsed of 0 means a full table, and a larger count than the depth can index is cut: at
    // 4 bits, 0 gives 16 entries, 5 gives 5 and 300 gives 16. The caller's memory must hold that
    // many entries after the header.
    DWORD n = h.biClrUsed != 0 ? std::min<DWORD>(h.biClrUsed, 1u << h.biBitCount) : 1u << h.biBitCount;
    // The table is found through biSize and not the size of the struct, so longer header versions
    // work too.
    const auto* t = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(info) + h.biSize);
    table->assign(t, t + n);
  }
  return true;
}

// Reads one pixel as a COLORREF. At 24 and 32 bits the bytes lie blue, green, red, and a fourth
// byte is ignored. An index past the end of a short colour table gives black instead of reading
// outside it.
COLORREF DibPixel(const BYTE* row, WORD bits, LONG x, const std::vector<RGBQUAD>& table) {
  if (bits >= 24) {
    const BYTE* p = row + x * (bits / 8);
    return RGB(p[2], p[1], p[0]);
  }
  unsigned i = IndexAt(row, bits, x);
  if (i >= table.size()) return 0;
  return RGB(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue);
}

// Shared by SetDIBits and CreateDIBitmap, both of which hold Lock() while it runs. Returns the
// number of scan lines taken from the caller, or 0 with the last error set when the bits or the
// header are unusable.
int SetRows(Bitmap* b, UINT start, UINT lines, const void* bits, const BITMAPINFO* info) {
  std::vector<RGBQUAD> table;
  LONG width, height;
  bool topDown;
  if (bits == nullptr || !ReadHeader(info, &table, &width, &height, &topDown)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WORD depth = info->bmiHeader.biBitCount;
  LONG stride = DibStride(width, depth);
  UINT done = 0;
  for (UINT k = start; k < start + lines && k < static_cast<UINT>(height); ++k, ++done) {
    const BYTE* row = static_cast<const BYTE*>(bits) + static_cast<ptrdiff_t>(k - start) * stride;
    LONG y = topDown ? static_cast<LONG>(k) : height - 1 - static_cast<LONG>(k);
    // Rows below the bitmap's edge are skipped but still counted, since continue runs the loop's
    // ++done.
    if (y >= b->height) continue;
    BYTE* out = RowOf(b, y);
    for (LONG x = 0; x < width && x < b->width; ++x) {
      // Raw indices may be copied only if they mean the same colours on both sides, so the DIB's
      // table has to match the start of the bitmap's palette. Otherwise each pixel goes through
      // its colour and PutPixelOf stores it in the bitmap's format.
      if (depth == b->bits && depth <= 8 && table.size() <= b->palette.size() &&
          std::equal(table.begin(), table.end(), b->palette.begin(), [](const RGBQUAD& p, const RGBQUAD& q) {
            return p.rgbRed == q.rgbRed && p.rgbGreen == q.rgbGreen && p.rgbBlue == q.rgbBlue;
          }))
        PutIndex(out, depth, x, IndexAt(row, depth, x));
      else
        PutPixelOf(b, x, y, DibPixel(row, depth, x, table));
    }
  }
  return static_cast<int>(done);
}

}  // namespace

extern "C" {

// Negative sizes are an error, but zero passes through to Compatible, which turns it into a 1 x 1
// bitmap.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = Live<Dc>(hdc, kDc);
  if (dc == nullptr || width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return reinterpret_cast<HBITMAP>(Compatible(dc, width, height));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  std::lock_guard<std::mutex> hold(Lock());
  if (width <= 0 || height <= 0 || planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Bitmap* b = NewBitmap(width, height, static_cast<WORD>(bitsPerPixel), true);
  if (b == nullptr) return nullptr;
  if (bits != nullptr) {
    // The caller's rows are padded to 16 bits: 17 monochrome pixels take (17 + 15) / 16 * 2 = 4
    // bytes, 9 take 2. The bitmap's own stride can differ, so the source advances by rowBytes and
    // each copy stops at the shorter of the two.
    LONG rowBytes = (width * static_cast<LONG>(bitsPerPixel) + 15) / 16 * 2;
    for (LONG y = 0; y < height; ++y)
      std::memcpy(RowOf(b, y), static_cast<const BYTE*>(bits) + static_cast<ptrdiff_t>(y) * rowBytes,
                  static_cast<size_t>(std::min(rowBytes, b->stride)));
  }
  AddLive(b);
  return reinterpret_cast<HBITMAP>(b);
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = hdc != nullptr ? Live<Dc>(hdc, kDc) : nullptr;
  // A null context is allowed and leads to a 32-bit bitmap, but a handle that is given must be
  // live. Excluding INT32_MIN here protects the negation that follows.
  if ((hdc != nullptr && dc == nullptr) || header == nullptr || header->biSize < sizeof *header ||
      header->biWidth <= 0 || header->biHeight == 0 || header->biHeight == INT32_MIN || usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LONG height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  Bitmap* b = Compatible(dc, header->biWidth, height);
  if (b == nullptr) return nullptr;
  // The header sets the bitmap's size, while info describes the layout of the bits and is read
  // just when CBM_INIT is given. If no row could be taken, the bitmap leaves the live list before
  // its memory goes, so no handle to freed memory stays registered.
  if ((init & CBM_INIT) != 0 && SetRows(b, 0, static_cast<UINT>(height), bits, info) == 0) {
    RemoveLive(b);
    FreeBitmap(b);
    return nullptr;
  }
  return reinterpret_cast<HBITMAP>(b);
}

// Copies rows from the top, packed to 16-bit boundaries, until the buffer is full. The last row
// may be cut: with 4-byte rows, at least three of them and room for 10 bytes, it copies 4, 4 and 2
// and returns 10.
LONG GetBitmapBits(HBITMAP bitmap, LONG bytes, LPVOID bits) {
  std::lock_guard<std::mutex> hold(Lock());
  auto* b = Live<Bitmap>(bitmap, kBitmap);
  if (b == nullptr || bytes < 0 || bits == nullptr) return 0;
  LONG rowBytes = (b->width * b->bits + 15) / 16 * 2;
  LONG done = 0;
  for (LONG y = 0; y < b->height && done < bytes; ++y) {
    LONG n = std::min(rowBytes, bytes - done);
    std::memcpy(static_cast<BYTE*>(bits) + done, RowOf(b, y), static_cast<size_t>(std::min(n, b->stride)));
    done += n;
  }
  return done;
}

int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT usage) {
  std::lock_guard<std::mutex> hold(Lock());
  auto* b = Live<Bitmap>(bitmap, kBitmap);
  if (Live<Dc>(hdc, kDc) == nullptr || b == nullptr || info == nullptr || usage != DIB_RGB_COLORS ||
      info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  BITMAPINFOHEADER& h = info->bmiHeader;
  // A zero bit count with no buffer asks for the bitmap's format alone. Just the header is filled,
  // with no colour table, and the positive height describes a bottom-up DIB. A caller can use this
  // answer to size its buffer for a second call.
  if (bits == nullptr && h.biBitCount == 0) {
    h.biWidth = b->width;
    h.biHeight = b->height;
    h.biPlanes = 1;
    h.biBitCount = b->bits;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(DibStride(b->width, b->bits) * b->height);
    h.biClrUsed = 0;
    return 1;
  }
  WORD depth = h.biBitCount;
  if (!DibDepth(depth) || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // At the bitmap's own depth its palette goes out with the raw indices, so nothing is lost. At
  // another indexed depth the default table is used and each pixel is matched to it by Nearest.
  bool same = depth == b->bits && depth <= 8;
  std::vector<RGBQUAD> table = same ? b->palette : depth <= 8 ? DefaultTable(depth) : std::vector<RGBQUAD>{};
  // Pads or cuts the table to the full 2, 16 or 256 entries, because that many are written behind
  // the header. The caller needs room for them, 1024 bytes at 8 bits, even when it passes no pixel
  // buffer.
  table.resize(depth <= 8 ? size_t{1} << depth : 0, RGBQUAD{0, 0, 0, 0});
  if (depth <= 8) std::memcpy(reinterpret_cast<BYTE*>(info) + h.biSize, table.data(), table.size() * sizeof(RGBQUAD));
  h.biSizeImage = static_cast<DWORD>(DibStride(h.biWidth, depth) * (h.biHeight < 0 ? -h.biHeight : h.biHeight));
  h.biClrUsed = 0;
  if (bits == nullptr) return 1;
  bool topDown = h.biHeight < 0;
  LONG height = topDown ? -h.biHeight : h.biHeight;
  LONG width = h.biWidth;
  LONG stride = DibStride(width, depth);
  UINT done = 0;
  for (UINT k = start; k < start + lines && k < static_cast<UINT>(height); ++k, ++done) {
    BYTE* row = static_cast<BYTE*>(bits) + static_cast<ptrdiff_t>(k - start) * stride;
    // Clearing the row first gives the padding, the unused fourth byte at 32 bits and any pixels
    // beyond the bitmap a value of zero. Rows that lie wholly outside the bitmap are delivered
    // cleared, and counted.
    std::memset(row, 0, static_cast<size_t>(stride));
    LONG y = topDown ? static_cast<LONG>(k) : height - 1 - static_cast<LONG>(k);
    if (y >= b->height) continue;
    const BYTE* in = RowOf(b, y);
    for (LONG x = 0; x < width && x < b->width; ++x) {
      if (depth >= 24) {
        COLORREF c = GetPixelOf(b, x, y);
        BYTE* p = row + x * (depth / 8);
        p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
      } else if (same) {
        PutIndex(row, depth, x, IndexAt(in, depth, x));
      } else {
        PutIndex(row, depth, x, Nearest(table, GetPixelOf(b, x, y)));
      }
    }
  }
  return static_cast<int>(done);
}

// The context is checked when given but plays no part in the conversion, so null is accepted. Bits
// and info are checked in SetRows.
int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  std::lock_guard<std::mutex> hold(Lock());
  auto* b = Live<Bitmap>(bitmap, kBitmap);
  if ((hdc != nullptr && Live<Dc>(hdc, kDc) == nullptr) || b == nullptr || usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return SetRows(b, start, lines, bits, info);
}

}  // extern "C"

namespace tavo::gdi {

// This and the two functions below give the rest of the platform the same header checks, stride
// and pixel decoding as the calls above, so the rules for a DIB stay in one place.
bool DibHeaderOf(const BITMAPINFO* info, std::vector<RGBQUAD>* table, LONG* width, LONG* height, bool* topDown) {
  return ReadHeader(info, table, width, height, topDown);
}

LONG DibStrideOf(LONG width, WORD bits) { return DibStride(width, bits); }

COLORREF DibPixelOf(const BYTE* row, WORD bits, LONG x, const std::vector<RGBQUAD>& table) {
  return DibPixel(row, bits, x, table);
}

}  // namespace tavo::gdi
