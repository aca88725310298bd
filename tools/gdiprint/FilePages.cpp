/*
 * Turns a PDF, PNG, JPEG or P6 file into top-down BGR rasters, a page at a time. Open tells the
 * format from the first bytes: an image is decoded whole and kept, while a PDF only has its page
 * sizes listed by pdfinfo. Raster then hands out the kept image, or runs pdftoppm for the page
 * asked for and reads the result through the same reader that serves PPM files. Open must succeed
 * before Raster, since the sizes it gathers bound the index and decide the fit.
 */
#include "tools/gdiprint/FilePages.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <jpeglib.h>
#include <png.h>

#include "tools/hostkit/LeftOvers.h"

extern char** environ;

namespace {

// The largest page or image taken: 2^28 pixels.
constexpr double kMostPixels = double(1 << 28);

std::vector<uint8_t> readAll(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = in.is_open();
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  *ok = *ok && !in.bad();
  return bytes;
}

// A program from PATH with its arguments, standard output into `out` (null:
// discarded); its exit status, -1 when it could not be started.
int run(const std::vector<std::string>& args, std::string* out) {
  int pipes[2] = {-1, -1};
  // The pipe is made only when the output is wanted; otherwise both ends stay -1 and are not
  // touched again.
  if (out != nullptr && ::pipe(pipes) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
    // The child has no use for the read end. The parent in turn closes its write end after the
    // spawn, or its read loop would not see the end of the data.
    posix_spawn_file_actions_addclose(&actions, pipes[0]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which outlive the spawn; the cast is only for
  // the char* the call's signature asks for.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (out != nullptr) {
    ::close(pipes[1]);
    if (started == 0) {
      char b[4096];
      ssize_t n;
      // Reads until every writer has closed the pipe, so a long listing cannot block the child on
      // a full pipe. A read cut short by a signal (EINTR) is tried again and appends nothing.
      while ((n = ::read(pipes[0], b, sizeof b)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) out->append(b, static_cast<size_t>(n));
    }
    ::close(pipes[0]);
  }
  if (started != 0) return -1;
  // The child is ours until it ends: a stopped run takes it along.
  LeftOver child(LeftOvers_Add([pid] { ::kill(pid, SIGTERM); }));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Once waitpid has reaped the child, its pid may go to another process, so the kill must not
  // stay registered past this point.
  child.Keep();
  // A child ended by a signal has no exit status and gives -1 as well.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool readPng(const std::vector<uint8_t>& bytes, FileRaster* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  // Multiplied as doubles: 65536 x 65536 in 32 bits would wrap to 0 and pass the limit. The early
  // return frees the image itself, which png_image_finish_read does on the other path.
  if (double(image.width) * image.height > kMostPixels) {
    png_image_free(&image);
    return false;
  }
  // The format has to be set before PNG_IMAGE_SIZE is used, which takes its three bytes a pixel
  // from it. Having no alpha channel, it makes libpng blend transparent pixels onto the background
  // given below.
  image.format = PNG_FORMAT_BGR;
  // Transparent parts are paper.
  png_color white{255, 255, 255};
  out->width = static_cast<int32_t>(image.width);
  out->height = static_cast<int32_t>(image.height);
  out->bgr.assign(PNG_IMAGE_SIZE(image), 0);
  // A row stride of 0 asks for rows without padding, as FileRaster holds them.
  return png_image_finish_read(&image, &white, out->bgr.data(), 0, nullptr) != 0;
}

struct JpegError {
  // Has to stay the first member: libjpeg knows only the address of this part, and error_exit
  // casts that address back to the whole JpegError.
  jpeg_error_mgr mgr;
  bool failed = false;
};

bool readJpeg(const std::vector<uint8_t>& bytes, FileRaster* out) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  // A broken file ends the reading, not the process: libjpeg's fatal
  // errors are turned into a flag and every later call does nothing.
  err.mgr.error_exit = [](j_common_ptr c) {
    reinterpret_cast<JpegError*>(c->err)->failed = true;
    throw std::runtime_error("jpeg");
  };
  err.mgr.output_message = [](j_common_ptr) {};
  bool ok = false;
  try {
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK &&
        double(cinfo.image_width) * cinfo.image_height <= kMostPixels) {
      // Greyscale files are converted too, so the rows below can count on three bytes a pixel.
      cinfo.out_color_space = JCS_RGB;
      jpeg_start_decompress(&cinfo);
      out->width = static_cast<int32_t>(cinfo.output_width);
      out->height = static_cast<int32_t>(cinfo.output_height);
      const size_t row = size_t{cinfo.output_width} * 3;
      out->bgr.assign(row * cinfo.output_height, 0);
      while (cinfo.output_scanline < cinfo.output_height) {
        // output_scanline is the number of rows already delivered, so it also names the row to
        // fill next; libjpeg advances it.
        JSAMPROW line = out->bgr.data() + row * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &line, 1);
      }
      jpeg_finish_decompress(&cinfo);
      // From RGB to the raster's BGR by swapping the outer bytes: 10, 20, 30 becomes 30, 20, 10.
      for (size_t i = 0; i + 2 < out->bgr.size(); i += 3) std::swap(out->bgr[i], out->bgr[i + 2]);
      ok = true;
    }
  } catch (const std::runtime_error&) {
    ok = false;
  }
  // Reached after success and after a caught error alike, so the decoder's memory is released
  // either way.
  jpeg_destroy_decompress(&cinfo);
  return ok && !err.failed;
}

// The next whitespace-separated field of a PPM header, comments skipped.
bool ppmField(const std::vector<uint8_t>& b, size_t* at, long* value) {
  while (*at < b.size()) {
    if (b[*at] == '#') {
      while (*at < b.size() && b[*at] != '\n') ++*at;
    } else if (std::isspace(b[*at])) {
      ++*at;
    } else {
      break;
    }
  }
  long v = 0;
  size_t digits = 0;
  while (*at < b.size() && std::isdigit(b[*at]) && digits < 9) v = v * 10 + (b[(*at)++] - '0'), ++digits;
  *value = v;
  // Nine digits are read at most and nine are already refused, so the largest value is 99999999
  // and a 32-bit long cannot overflow. No digit at all, as at the end of the data, is refused as
  // well. On success *at is left just behind the number.
  return digits > 0 && digits < 9;
}

}  // namespace

bool FilePages_ReadPpm(const std::vector<uint8_t>& b, FileRaster* out) {
  if (b.size() < 2 || b[0] != 'P' || b[1] != '6') return false;
  size_t at = 2;
  long w = 0, h = 0, max = 0;
  if (!ppmField(b, &at, &w) || !ppmField(b, &at, &h) || !ppmField(b, &at, &max) || at >= b.size() ||
      !std::isspace(b[at]) || max != 255 || w <= 0 || h <= 0 || double(w) * double(h) > kMostPixels)
    return false;
  // Exactly one whitespace byte parts the header from the pixels. Skipping more would eat pixels
  // whose value happens to be that of a space or a newline.
  ++at;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
  // Too few pixel bytes are refused before *out is touched; bytes beyond the last pixel are
  // ignored.
  if (b.size() - at < n) return false;
  out->width = static_cast<int32_t>(w);
  out->height = static_cast<int32_t>(h);
  out->bgr.resize(n);
  for (size_t i = 0; i < n; i += 3) {
    out->bgr[i] = b[at + i + 2];
    out->bgr[i + 1] = b[at + i + 1];
    out->bgr[i + 2] = b[at + i];
  }
  return true;
}

// The smaller of the two ratios lets both sides fit, and it enlarges as readily as it shrinks. A
// page of 595 x 842 in an area of 4800 x 6800 has the ratios 8.067 and 8.076; the first gives 4800
// x 6793. A side that would round to 0 becomes 1. Both w and h must be above 0.
void FilePages_Fit(double w, double h, int32_t areaWidth, int32_t areaHeight, int32_t* width, int32_t* height) {
  const double s = std::min(areaWidth / w, areaHeight / h);
  *width = std::max(1, static_cast<int32_t>(std::lround(w * s)));
  *height = std::max(1, static_cast<int32_t>(std::lround(h * s)));
}

// An odd remainder is cut off, so the spare pixel falls to the right or bottom: 101 pixels left
// over put the page at 50.
void FilePages_Place(int32_t areaWidth, int32_t areaHeight, int32_t w, int32_t h, int32_t* x, int32_t* y) {
  *x = (areaWidth - w) / 2;
  *y = (areaHeight - h) / 2;
}

FilePages::~FilePages() { LeftOvers_Undo(leftOver_); }

// Page sizes are appended and not cleared first, so an object takes one successful Open.
bool FilePages::Open(const std::string& path, std::string* error) {
  path_ = path;
  bool ok = false;
  std::vector<uint8_t> head;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open() || std::filesystem::is_directory(path)) {
      *error = "cannot read " + path + ": " + (std::filesystem::is_directory(path) ? "Is a directory" : std::strerror(errno));
      return false;
    }
    head.resize(8);
    in.read(reinterpret_cast<char*>(head.data()), 8);
    // Cut to what was really read; a file shorter than eight bytes is why each signature test
    // below checks the size first.
    head.resize(static_cast<size_t>(in.gcount()));
  }
  if (head.size() >= 5 && std::memcmp(head.data(), "%PDF-", 5) == 0) {
    pdf_ = true;
    std::string info;
    // "--" keeps a file name that starts with '-' a file name.
    const int status = run({"pdfinfo", "-f", "1", "-l", "100000", "--", path}, &info);
    if (status < 0) {
      *error = "--file: a PDF needs pdfinfo and pdftoppm (Debian package poppler-utils); they are not installed";
      return false;
    }
    // Wanted are lines like "Page    1 size: 595 x 842 pts"; a blank in the sscanf format matches
    // any run of blanks. "Pages:" does not contain the search text, and a "Page size:" or "rot:"
    // line fails the pattern and is passed over.
    for (size_t at = 0; (at = info.find("Page ", at)) != std::string::npos; ++at) {
      double w = 0, h = 0;
      unsigned page = 0;
      if (std::sscanf(info.c_str() + at, "Page %u size: %lf x %lf", &page, &w, &h) == 3 && w > 0 && h > 0)
        pageSizes_.emplace_back(w, h);
    }
    if (status != 0 || pageSizes_.empty()) {
      *error = "--file: poppler cannot read " + path + " as a PDF";
      return false;
    }
    return true;
  }
  const std::vector<uint8_t> bytes = readAll(path, &ok);
  const bool png = head.size() >= 8 && std::memcmp(head.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
  const bool jpeg = head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  const bool ppm = head.size() >= 2 && head[0] == 'P' && head[1] == '6';
  if (!png && !jpeg && !ppm) {
    *error = "--file: " + path + " is no PDF, PNG, JPEG or PPM (P6) file";
    return false;
  }
  ok = ok && (png ? readPng(bytes, &image_) : jpeg ? readJpeg(bytes, &image_) : FilePages_ReadPpm(bytes, &image_));
  if (!ok) {
    *error = std::string("--file: ") + path + " is a broken " + (png ? "PNG" : jpeg ? "JPEG" : "PPM") + " file";
    return false;
  }
  // An image is one page measured in its own pixels; Raster uses the numbers only as a proportion.
  pageSizes_.emplace_back(image_.width, image_.height);
  return true;
}

bool FilePages::Raster(size_t index, int32_t width, int32_t height, int32_t dpi, FileRaster* out, int32_t* fitWidth,
                       int32_t* fitHeight, std::string* error) {
  if (index >= pageSizes_.size()) return false;
  const auto [w, h] = pageSizes_[index];
  if (!pdf_) {
    *out = image_;
    FilePages_Fit(w, h, width, height, fitWidth, fitHeight);
    return true;
  }
  // At the device's resolution, unless the page is larger than the area.
  const double dotsW = w / 72 * dpi, dotsH = h / 72 * dpi;
  // A point is 1/72 inch. A page of 612 x 792 points at 600 dpi needs 5100 x 6600 dots; in an area
  // of 4800 x 6400 it is too wide, and fitting makes it 4800 x 6212.
  if (dotsW <= width && dotsH <= height) {
    *fitWidth = std::max(1, static_cast<int32_t>(std::lround(dotsW)));
    *fitHeight = std::max(1, static_cast<int32_t>(std::lround(dotsH)));
  } else {
    FilePages_Fit(w, h, width, height, fitWidth, fitHeight);
  }
  // The folder is made for the first PDF page and serves the later ones. mkdtemp writes the final
  // name into folder_ itself; after a failure it is emptied, so the next call tries afresh.
  if (folder_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    folder_ = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/gdiprint-pages-XXXXXX";
    if (::mkdtemp(folder_.data()) == nullptr) {
      *error = "cannot make a folder for the PDF's pages: " + std::string(std::strerror(errno));
      folder_.clear();
      return false;
    }
    leftOver_ = LeftOvers_AddFolder(folder_);
  }
  // The index counts from 0, pdftoppm's pages from 1.
  const std::string page = std::to_string(index + 1);
  const std::string prefix = folder_ + "/page";
  // Scaling both sides to the fitted size makes the raster match *fitWidth x *fitHeight dot for
  // dot. With -singlefile the output is exactly the prefix plus ".ppm", without a page number.
  const int status = run({"pdftoppm", "-f", page, "-l", page, "-scale-to-x", std::to_string(*fitWidth),
                          "-scale-to-y", std::to_string(*fitHeight), "-singlefile", "--", path_, prefix},
                         nullptr);
  bool ok = false;
  const std::vector<uint8_t> ppm = status == 0 ? readAll(prefix + ".ppm", &ok) : std::vector<uint8_t>{};
  std::error_code ec;
  // Removed before the status is looked at, so no page is left to be mistaken for the next one and
  // the folder holds one page at most. The error code keeps a missing file from throwing.
  std::filesystem::remove(prefix + ".ppm", ec);
  if (status < 0) {
    *error = "--file: a PDF needs pdftoppm (Debian package poppler-utils); it is not installed";
    return false;
  }
  if (!ok || !FilePages_ReadPpm(ppm, out)) {
    *error = "--file: poppler cannot rasterise page " + page + " of " + path_;
    return false;
  }
  return true;
}
