// A document nobody here wrote, page by page as 24-bit rows: a PDF
// rasterised by poppler's pdftoppm (Debian package poppler-utils), or one
// PNG, JPEG or PPM (P6) image. The program is run without a shell, so
// nothing in a file name reaches a command line as more than one argument.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FileRaster {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bgr;  // rows top first, blue, green, red, unpadded
};

class FilePages {
 public:
  FilePages() = default;
  FilePages(const FilePages&) = delete;
  FilePages& operator=(const FilePages&) = delete;
  ~FilePages();

  // Reads what the file is and its pages' sizes; false with a reason (no
  // such file, no format of these, a PDF pdfinfo cannot read, pdfinfo
  // missing).
  bool Open(const std::string& path, std::string* error);
  size_t Pages() const { return pageSizes_.size(); }
  bool IsPdf() const { return pdf_; }
  // Page `index` (from 0) fitted into width x height pixels of a device
  // with `dpi` dots per inch, its aspect kept: a PDF page is rasterised at
  // the device's resolution, shrunk when it is larger than the area; an
  // image is handed as it is (*fit says the size to draw it at).
  bool Raster(size_t index, int32_t width, int32_t height, int32_t dpi, FileRaster* out, int32_t* fitWidth,
              int32_t* fitHeight, std::string* error);

 private:
  std::string path_;
  bool pdf_ = false;
  std::vector<std::pair<double, double>> pageSizes_;  // PDF points, or image pixels
  FileRaster image_;                                   // the image itself
  std::string folder_;                                 // pdftoppm's output, while open
  uint64_t leftOver_ = 0;
};

// The size a page of w x h (any unit) takes when fitted into the area.
void FilePages_Fit(double w, double h, int32_t areaWidth, int32_t areaHeight, int32_t* width, int32_t* height);

// Where a page of w x h goes in the area: centred.
void FilePages_Place(int32_t areaWidth, int32_t areaHeight, int32_t w, int32_t h, int32_t* x, int32_t* y);

// A binary PPM (P6, maxval 255) from memory; false when it is none.
bool FilePages_ReadPpm(const std::vector<uint8_t>& bytes, FileRaster* out);
