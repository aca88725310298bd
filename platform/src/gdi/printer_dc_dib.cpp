// DIBs drawn straight from the caller's rows: on a printer context as a
// blt of the engine's 24-bpp bitmap, on a memory context through a bitmap
// of its own. The header is checked against the rows it announces first.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "gdi/printer_dc_internal.h"
#include "platform/winerror.h"

namespace tavo::gdi {
namespace {

// The header's rows as 24-bpp blue-first pixels of the source rectangle
// (sx, sy from the image's top-left); false when the header lies or the
// rectangle leaves the image (ERROR_INVALID_PARAMETER).
bool ReadRows(const BITMAPINFO* info, const void* bits, LONG sx, LONG sy, LONG sw, LONG sh,
              std::vector<BYTE>* out, LONG* stride) {
  std::vector<RGBQUAD> table;
  LONG width = 0, height = 0;
  bool topDown = false;
  if (bits == nullptr || !DibHeaderOf(info, &table, &width, &height, &topDown)) return false;
  const WORD depth = info->bmiHeader.biBitCount;
  const LONG rowBytes = DibStrideOf(width, depth);
  // An image size short of the rows the header announces is a lie.
  const uint64_t need = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height);
  if (info->bmiHeader.biSizeImage != 0 && info->bmiHeader.biSizeImage < need) return false;
  if (sx < 0 || sy < 0 || sw <= 0 || sh <= 0 || sx + sw > width || sy + sh > height) return false;
  *stride = (sw * 3 + 3) & ~3;
  out->assign(static_cast<size_t>(*stride) * static_cast<size_t>(sh), 0);
  for (LONG j = 0; j < sh; ++j) {
    const LONG imageRow = sy + j;
    const LONG stored = topDown ? imageRow : height - 1 - imageRow;
    const BYTE* row = static_cast<const BYTE*>(bits) + static_cast<size_t>(stored) * static_cast<size_t>(rowBytes);
    BYTE* o = out->data() + static_cast<size_t>(j) * static_cast<size_t>(*stride);
    for (LONG i = 0; i < sw; ++i) {
      const COLORREF c = DibPixelOf(row, depth, sx + i, table);
      o[i * 3] = GetBValue(c), o[i * 3 + 1] = GetGValue(c), o[i * 3 + 2] = GetRValue(c);
    }
  }
  return true;
}

// A memory context that holds the rows as a bitmap, for the memory road.
HDC RowsDc(const std::vector<BYTE>& rows, LONG width, LONG height, HBITMAP* bitmap) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  *bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (*bitmap == nullptr || pixels == nullptr) return nullptr;
  std::copy(rows.begin(), rows.end(), static_cast<BYTE*>(pixels));
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc != nullptr) SelectObject(dc, *bitmap);
  return dc;
}

}  // namespace
}  // namespace tavo::gdi

using namespace tavo::gdi;

extern "C" {

int StretchDIBits(HDC hdc, int x, int y, int width, int height, int sx, int sy, int swidth, int sheight,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  std::vector<BYTE> rows;
  LONG stride = 0;
  if (usage != DIB_RGB_COLORS || info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Source rectangles count from the image's bottom-left in bottom-up DIBs.
  const LONG imageHeight = std::abs(info->bmiHeader.biHeight);
  const LONG sw = std::abs(swidth), sh = std::abs(sheight);
  const LONG top = info->bmiHeader.biHeight > 0 ? imageHeight - sy - sh : sy;
  if (!ReadRows(info, bits, sx, top, sw, sh, &rows, &stride)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  HBITMAP bitmap = nullptr;
  HDC source = RowsDc(rows, sw, sh, &bitmap);
  BOOL ok = FALSE;
  if (source != nullptr) {
    // A mirrored source is the same as a mirrored destination.
    ok = StretchBlt(hdc, x, y, swidth < 0 ? -width : width, sheight < 0 ? -height : height, source, 0, 0, sw, sh,
                    rop);
    DeleteDC(source);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  return ok ? static_cast<int>(sh) : 0;
}

int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD width, DWORD height, int sx, int sy, UINT start, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage) {
  if (info == nullptr || start != 0 || lines != static_cast<UINT>(std::abs(info->bmiHeader.biHeight))) {
    // Bands of a DIB: only whole images are drawn here.
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  return StretchDIBits(hdc, x, y, w, h, sx, sy, w, h, bits, info, usage, SRCCOPY) != 0 ? static_cast<int>(lines) : 0;
}

}  // extern "C"

extern "C" {

HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage) {
  const auto* info = static_cast<const BITMAPINFO*>(packedDib);
  std::vector<RGBQUAD> table;
  LONG width = 0, height = 0;
  bool topDown = false;
  // A tile is small: a brush of more than 2^24 pixels is no brush.
  if (usage != DIB_RGB_COLORS || !DibHeaderOf(info, &table, &width, &height, &topDown) ||
      static_cast<int64_t>(width) * height > (1 << 24)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const WORD depth = info->bmiHeader.biBitCount;
  const BYTE* rows = reinterpret_cast<const BYTE*>(info) + info->bmiHeader.biSize + table.size() * sizeof(RGBQUAD);
  const LONG stride = DibStrideOf(width, depth);
  std::lock_guard<std::mutex> hold(Lock());
  Bitmap* tile = NewBitmap(width, height, 24, true);
  if (tile == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  for (LONG y = 0; y < height; ++y) {
    const BYTE* row = rows + static_cast<size_t>(topDown ? y : height - 1 - y) * static_cast<size_t>(stride);
    for (LONG x = 0; x < width; ++x) PutPixelOf(tile, x, y, DibPixelOf(row, depth, x, table));
  }
  auto* brush = new Brush;
  brush->style = BS_PATTERN;
  brush->pattern = tile;
  AddLive(brush);
  return reinterpret_cast<HBRUSH>(static_cast<Object*>(brush));
}

}  // extern "C"
