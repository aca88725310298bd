// Bitmaps as PNG files (libpng), for pictures of dialogs.
#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gdi/gdi_objects.h"
#include "platform/tavo_sim_picture.h"
#include "platform/winerror.h"

namespace {

// libpng reports errors by longjmp: nothing with a destructor lives in here.
bool WriteRows(FILE* file, png_uint_32 width, png_uint_32 height, const BYTE* rgb) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // A failure in a later libpng call jumps back to this setjmp, which then answers nonzero, so the
  // branch frees both structs and reports false. The jump buffer lives in png, so png must exist
  // first.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed with no padding, three bytes a pixel. Widening y before the multiplication
  // keeps the offset of a large picture from wrapping at 32 bits.
  for (png_uint_32 y = 0; y < height; ++y) png_write_row(png, rgb + static_cast<size_t>(y) * width * 3);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

extern "C" BOOL tavo_sim_SaveBitmapPng(HBITMAP bitmap, const char* path) {
  std::vector<BYTE> rgb;
  LONG width, height;
  {
    std::lock_guard<std::mutex> hold(tavo::gdi::Lock());
    auto* b = tavo::gdi::Live<tavo::gdi::Bitmap>(bitmap, tavo::gdi::kBitmap);
    if (b == nullptr || path == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    width = b->width, height = b->height;
    rgb.resize(static_cast<size_t>(width) * height * 3);
    size_t at = 0;
    for (LONG y = 0; y < height; ++y)
      for (LONG x = 0; x < width; ++x) {
        COLORREF c = tavo::gdi::GetPixelOf(b, x, y);
        rgb[at++] = GetRValue(c), rgb[at++] = GetGValue(c), rgb[at++] = GetBValue(c);
      }
  }
  // A device or pipe is written as it is: renaming a file over it would
  // replace it.
  struct stat st{};
  if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    FILE* direct = std::fopen(path, "wb");
    if (direct == nullptr) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    bool ok = WriteRows(direct, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), rgb.data());
    // fclose comes first in the condition so that the stream is closed after a failed write too.
    ok = std::fclose(direct) == 0 && ok;
    if (!ok) SetLastError(ERROR_WRITE_FAULT);
    return ok ? TRUE : FALSE;
  }
  std::string temporary = std::string(path) + ".part";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  bool ok = WriteRows(file, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), rgb.data());
  // Flushing and closing report write errors that buffering held back; both must pass before the
  // rename.
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path) != 0) {
    std::remove(temporary.c_str());
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return TRUE;
}
