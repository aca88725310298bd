// PNG files read back with libpng, for tests of pictures: 8-bit RGB rows.
#pragma once
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tavo::test {

struct PngImage {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> rgb;  // rows top-down, 3 bytes a pixel
  // As a COLORREF (0x00BBGGRR).
  unsigned long At(unsigned x, unsigned y) const {
    const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return p[0] | p[1] << 8 | static_cast<unsigned long>(p[2]) << 16;
  }
};

// False for a missing or malformed file; any PNG colour type is turned
// into 8-bit RGB.
inline bool ReadPng(const std::string& path, PngImage* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  bool ok = png_image_begin_read_from_stdio(&image, f) != 0;
  if (ok) {
    image.format = PNG_FORMAT_RGB;
    out->width = image.width;
    out->height = image.height;
    out->rgb.assign(PNG_IMAGE_SIZE(image), 0);
    ok = png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
  }
  png_image_free(&image);
  std::fclose(f);
  return ok;
}

}  // namespace tavo::test
