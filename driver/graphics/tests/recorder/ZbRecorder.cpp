/*
 * Turns each drawing call into a line of text that a test can compare, and renders nothing. A ZB_
 * call formats the arguments worth checking and passes them to record(), which adds the job
 * number, appends the line and picks the return value. The ZBREC_ calls read lines, headers and
 * image bytes back, or arm a failure. They share one process-wide Log behind one mutex that is not
 * recursive, so a function that touches the Log itself must release the lock before it calls
 * record(). ZB_Initialize gives out the job number, which travels in the handle until ZB_Finalize
 * deletes it.
 */
#include "driver/graphics/tests/recorder/ZbRecorder.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "render/imager/ZB_Exports.h"

namespace {

// The fields are touched only with lock held, so calls from several threads still give whole lines
// in one definite order.
struct Log {
  std::mutex lock;
  std::vector<std::string> lines;
  // Keyed by job number: a header under n, a trailer under -n. A second header of the same job
  // replaces the first here, while allHeaders keeps both.
  std::map<int, std::vector<uint8_t>> headers;
  std::vector<std::vector<uint8_t>> allHeaders;  // every job header, in order
  std::vector<uint8_t> lastImage;                 // pixel bytes of the last ZB_DrawImage
  std::string failNext;
  // Raised before use, so the first job is 1 and 0 stays free for a null handle.
  int jobs = 0;
  int live = 0;
};

// Built on first use, so it is ready however early an export is called, and C++ lets only one
// thread construct it.
Log& log() {
  static Log l;
  return l;
}

// The job number rides in the handle's spare word.
int jobOf(ZB_Handle* h) { return h == nullptr ? 0 : static_cast<int>(reinterpret_cast<intptr_t>(h->spare)); }

// The line goes in before the failure check, so a call told to fail still shows in the log.
// Without details there is no trailing space: job 2 closing a path gives "2 ZB_ClosePath". Takes
// the lock itself, so the caller must not hold it.
int32_t record(ZB_Handle* h, const char* name, const std::string& details = {}) {
  Log& l = log();
  std::lock_guard g(l.lock);
  std::string line = std::to_string(jobOf(h)) + " " + name;
  if (!details.empty()) line += " " + details;
  l.lines.push_back(line);
  // An armed failure is used up by the first call whose name matches; calls of other names leave
  // it armed.
  if (l.failNext == name) {
    l.failNext.clear();
    return -1;
  }
  // A null handle is logged as job 0 and refused.
  return h == nullptr ? -1 : 0;
}

// %g keeps at most six significant digits and drops trailing zeros: 1.0 is written "1", and
// 1234567 becomes "1.23457e+06". Expected lines in tests need the same form.
std::string f(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
  return b;
}

// Space 4 is written as three components, such as "255,0,0"; for other spaces only the first byte
// is read. A null pointer becomes "-", so the field keeps its place in the line.
std::string colour(uint16_t space, const uint8_t* c) {
  if (c == nullptr) return "-";
  return space == 4 ? std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2])
                    : std::to_string(c[0]);
}

}  // namespace

extern "C" {

TAVO_EXPORT int32_t ZBREC_Count() {
  std::lock_guard g(log().lock);
  return static_cast<int32_t>(log().lines.size());
}

// Returns the number of characters copied, not the full length: a 10-character line read with size
// 4 gives 3 characters, a NUL and the result 3. A result of size - 1 may therefore mean a cut
// line.
TAVO_EXPORT int32_t ZBREC_Line(int32_t i, char* buffer, int32_t size) {
  std::lock_guard g(log().lock);
  if (i < 0 || i >= static_cast<int32_t>(log().lines.size()) || size <= 0) return -1;
  const std::string& s = log().lines[i];
  const int32_t n = static_cast<int32_t>(s.size()) < size - 1 ? static_cast<int32_t>(s.size()) : size - 1;
  std::memcpy(buffer, s.data(), n);
  buffer[n] = 0;
  return n;
}

// The job counter, the live count and the last image are kept: handles opened before the clear are
// still alive, and later jobs go on counting instead of starting again at 1.
TAVO_EXPORT void ZBREC_Clear() {
  std::lock_guard g(log().lock);
  log().lines.clear();
  log().headers.clear();
  log().allHeaders.clear();
  log().failNext.clear();
}

// Holds one name at a time, so a second call replaces the first, and null disarms it. The name
// must be the one passed to record(), which for ZB_ErrorFinalize is "ZB_Finalize".
TAVO_EXPORT void ZBREC_Fail(const char* name) {
  std::lock_guard g(log().lock);
  log().failNext = name ? name : "";
}

// Returns the full length even when the copy is cut to size, so a caller can pass a null buffer
// first to learn how much room it needs. -1 means that nothing is stored under that number.
TAVO_EXPORT int32_t ZBREC_Header(int32_t job, uint8_t* buffer, int32_t size) {
  std::lock_guard g(log().lock);
  auto it = log().headers.find(job);
  if (it == log().headers.end()) return -1;
  const int32_t n = static_cast<int32_t>(it->second.size());
  if (buffer != nullptr) std::memcpy(buffer, it->second.data(), n < size ? n : size);
  return n;
}

// Goes by order of sending rather than by job, so it also reaches a header that a later one of the
// same job replaced in headers. The result is the full length, as in ZBREC_Header.
TAVO_EXPORT int32_t ZBREC_HeaderNth(int32_t n, uint8_t* buffer, int32_t size) {
  std::lock_guard g(log().lock);
  if (n < 0 || n >= static_cast<int32_t>(log().allHeaders.size())) return -1;
  const std::vector<uint8_t>& h = log().allHeaders[static_cast<size_t>(n)];
  const int32_t count = static_cast<int32_t>(h.size());
  if (buffer != nullptr) std::memcpy(buffer, h.data(), count < size ? count : size);
  return count;
}

// An image sent without data counts as the last image too and gives 0, the same as before the
// first image.
TAVO_EXPORT int32_t ZBREC_LastImage(uint8_t* buffer, int32_t size) {
  std::lock_guard g(log().lock);
  const int32_t n = static_cast<int32_t>(log().lastImage.size());
  if (buffer != nullptr && size > 0) std::memcpy(buffer, log().lastImage.data(), n < size ? n : size);
  return n;
}

TAVO_EXPORT int32_t ZBREC_Live() {
  std::lock_guard g(log().lock);
  return log().live;
}

// init, output, sink and resource are all read for the log line and must be given; the unnamed
// parameters are ignored.
TAVO_EXPORT ZB_Handle* ZB_Initialize(const ZB_InitBlock* init, const ZB_OutputDescriptor* output,
                                     const ZB_SinkSpecBlock* sink, const ZB_ColorBlock*, const void*,
                                     const ZB_ResourceLibrary* resource) {
  auto* h = new ZB_Handle{};
  {
    // A scope of its own, so that the lock is free again when record() takes it.
    std::lock_guard g(log().lock);
    h->spare = reinterpret_cast<void*>(static_cast<intptr_t>(++log().jobs));
    ++log().live;
  }
  std::string d = "max=" + std::to_string(init->maxPageWidth) + "x" + std::to_string(init->maxPageHeight) +
                  " formatter=" + std::to_string(sink->formatterType) + " encoder=" +
                  std::to_string(sink->encoderType) + " config=" + std::to_string(sink->encoderParam) +
                  " filter=" + std::to_string(sink->filterTypes[0]) + "/" + std::to_string(sink->filterParams[0]) +
                  " output=" + output->libraryPath + " resource=" + resource->path;
  // Whether the temporary-file prefix is a host path whose name is held by a file.
  struct stat st {};
  d += std::string(" prefix=") + init->tempPrefix + " reserved=" + (::stat(init->tempPrefix, &st) == 0 ? "1" : "0");
  // When told to fail, the handle is deleted and taken out of the live count, and the caller gets
  // null. The job number stays used: after a failed job 1 the next handle is job 2.
  if (record(h, "ZB_Initialize", d) != 0) {
    std::lock_guard g(log().lock);
    --log().live;
    delete h;
    return nullptr;
  }
  return h;
}

// Records first, because the job number is read from the handle that is deleted below. The handle
// is deleted even when the call is told to fail, so a caller that gets -1 must not use or finalise
// it again.
TAVO_EXPORT int32_t ZB_Finalize(ZB_Handle* h) {
  const int32_t r = record(h, "ZB_Finalize");
  if (h != nullptr) {
    std::lock_guard g(log().lock);
    --log().live;
    delete h;
  }
  return r;
}
// Shares the body of ZB_Finalize, so the log shows "ZB_Finalize" for both ways of ending a job.
TAVO_EXPORT int32_t ZB_ErrorFinalize(ZB_Handle* h) { return ZB_Finalize(h); }
// Asks for no memory and leaves no line, as it has no handle to take a job number from. ZBREC_Fail
// has no effect on it.
TAVO_EXPORT int32_t ZB_GetMemSize(uint16_t, uint16_t, int32_t* a, int32_t* b) {
  if (a) *a = 0;
  if (b) *b = 0;
  return 0;
}

TAVO_EXPORT int32_t ZB_StartJob(ZB_Handle* h, uint16_t patternMode, uint32_t, uint64_t) {
  return record(h, "ZB_StartJob", "pattern=" + std::to_string(patternMode));
}
TAVO_EXPORT int32_t ZB_EndJob(ZB_Handle* h, uint32_t, uint64_t, uint64_t) { return record(h, "ZB_EndJob"); }
// Some labels differ from the field names: blank is pageFlag, feed is rotate and tray is
// extraPageCode.
TAVO_EXPORT int32_t ZB_StartPage(ZB_Handle* h, ZB_PageRecord* r, const ZB_OutputDescriptor*, const ZB_PageParams* p) {
  return record(h, "ZB_StartPage",
                "page=" + std::to_string(r->width) + "x" + std::to_string(r->height) + " colour=" +
                    std::to_string(r->colourPage) + " blank=" + std::to_string(p->pageFlag) + " side=" +
                    std::to_string(p->duplexSide) + " feed=" + std::to_string(p->rotate) +
                    " tray=" + std::to_string(p->extraPageCode));
}
TAVO_EXPORT int32_t ZB_EndPage(ZB_Handle* h, void*) { return record(h, "ZB_EndPage"); }
TAVO_EXPORT int32_t ZB_ShowPage(ZB_Handle* h) { return record(h, "ZB_ShowPage"); }
TAVO_EXPORT int32_t ZB_SetAxis(ZB_Handle* h, float a, float b, float c, float d, float tx, float ty) {
  return record(h, "ZB_SetAxis", f(a) + " " + f(b) + " " + f(c) + " " + f(d) + " " + f(tx) + " " + f(ty));
}
TAVO_EXPORT int32_t ZB_SetColorParameter(ZB_Handle* h, const ZB_ColorBlock* b) {
  return record(h, "ZB_SetColorParameter", "class=" + std::to_string(b->outputClass));
}
// Copies the bytes, so a test can read them whatever becomes of d afterwards. The copy is made
// before record() runs and stays even if this call is told to fail.
TAVO_EXPORT int32_t ZB_SendJobHeader(ZB_Handle* h, const ZB_JobData* d) {
  {
    std::lock_guard g(log().lock);
    const uint8_t* p = ZB_JobData_Bytes(d);
    log().headers[jobOf(h)] = std::vector<uint8_t>(p, p + d->length);
    log().allHeaders.emplace_back(p, p + d->length);
  }
  return record(h, "ZB_SendJobHeader", "bytes=" + std::to_string(d->length));
}
// Filed under the negated job number, so ZBREC_Header(-3, ...) gives the trailer of job 3. It is
// left out of allHeaders and does not shift the count of ZBREC_HeaderNth.
TAVO_EXPORT int32_t ZB_SendJobTrailer(ZB_Handle* h, const ZB_JobData* d) {
  {
    std::lock_guard g(log().lock);
    const uint8_t* p = ZB_JobData_Bytes(d);
    log().headers[-jobOf(h)] = std::vector<uint8_t>(p, p + d->length);
  }
  return record(h, "ZB_SendJobTrailer", "bytes=" + std::to_string(d->length));
}
TAVO_EXPORT int32_t ZB_SetPatternResolution(ZB_Handle* h, int32_t r) {
  return record(h, "ZB_SetPatternResolution", std::to_string(r));
}
TAVO_EXPORT int32_t ZB_SetRasterSmoothingMode(ZB_Handle* h, uint16_t mode, uint16_t quality) {
  return record(h, "ZB_SetRasterSmoothingMode", std::to_string(mode) + " " + std::to_string(quality));
}
TAVO_EXPORT int32_t ZB_SetLineWidth(ZB_Handle* h, float w) { return record(h, "ZB_SetLineWidth", f(w)); }
TAVO_EXPORT int32_t ZB_SetLineCap(ZB_Handle* h, uint16_t v) { return record(h, "ZB_SetLineCap", std::to_string(v)); }
TAVO_EXPORT int32_t ZB_SetLineJoin(ZB_Handle* h, uint16_t v) { return record(h, "ZB_SetLineJoin", std::to_string(v)); }
TAVO_EXPORT int32_t ZB_SetMiterLimit(ZB_Handle* h, float v) { return record(h, "ZB_SetMiterLimit", f(v)); }
TAVO_EXPORT int32_t ZB_SetLineType(ZB_Handle* h, uint16_t line, float offset, uint16_t count, const float* d) {
  std::string s = std::to_string(line) + " " + std::to_string(count);
  if (count > 0 && d != nullptr) {
    s += " offset=" + f(offset) + " dashes=";
    for (int i = 0; i < count; ++i) {
      if (i) s += ',';
      s += f(d[i]);
    }
  }
  return record(h, "ZB_SetLineType", s);
}
TAVO_EXPORT int32_t ZB_AdjustStroke(ZB_Handle* h, int32_t v) { return record(h, "ZB_AdjustStroke", std::to_string(v)); }
TAVO_EXPORT int32_t ZB_SetFillMode(ZB_Handle* h, uint16_t v) { return record(h, "ZB_SetFillMode", std::to_string(v)); }
TAVO_EXPORT int32_t ZB_SetDrawMode(ZB_Handle* h, uint16_t v) { return record(h, "ZB_SetDrawMode", std::to_string(v)); }
TAVO_EXPORT int32_t ZB_SetRopMode(ZB_Handle* h, uint16_t m, int32_t rop) {
  return record(h, "ZB_SetRopMode", std::to_string(m) + " " + std::to_string(rop));
}
TAVO_EXPORT int32_t ZB_SetGraphicsMode(ZB_Handle* h, uint16_t fill, uint16_t line) {
  return record(h, "ZB_SetGraphicsMode", std::to_string(fill) + " " + std::to_string(line));
}
// Splits by space as colour() does, but puts blanks between the components: method 0, space 4 and
// 255, 0, 0 give "0 4 255 0 0". There is no "-" for a missing colour here, so d must not be null.
TAVO_EXPORT int32_t ZB_SetSolidColor(ZB_Handle* h, uint16_t method, uint16_t space, const uint8_t* d) {
  std::string s = std::to_string(method) + " " + std::to_string(space);
  for (int i = 0; i < (space == 4 ? 3 : 1); ++i) {
    s += ' ';
    s += std::to_string(d[i]);
  }
  return record(h, "ZB_SetSolidColor", s);
}
// Each colour is written by its own space, fs for fg and bs for bg. Unnamed parameters, here and
// below, do not reach the log, so a test cannot see a difference in them.
TAVO_EXPORT int32_t ZB_SetHatchPattern(ZB_Handle* h, const int32_t*, uint16_t method, uint16_t fs, uint16_t bs,
                                       int32_t, const uint8_t* fg, const uint8_t* bg, uint16_t transparency,
                                       uint8_t hatch) {
  return record(h, "ZB_SetHatchPattern", std::to_string(method) + " hatch=" + std::to_string(hatch) + " fg=" +
                                             colour(fs, fg) + " bg=" + colour(bs, bg) + " t=" +
                                             std::to_string(transparency));
}
// Logs the size of the mask but not its bits, so two masks that differ only in their bits give the
// same line.
TAVO_EXPORT int32_t ZB_SetMaskPattern(ZB_Handle* h, const int32_t*, uint16_t method, uint16_t fs, uint16_t bs,
                                      int32_t, const uint8_t* fg, const uint8_t* bg, uint16_t transparency,
                                      uint16_t w, uint16_t ht, const uint8_t*) {
  return record(h, "ZB_SetMaskPattern", std::to_string(method) + " " + std::to_string(w) + "x" + std::to_string(ht) +
                                            " fg=" + colour(fs, fg) + " bg=" + colour(bs, bg) + " t=" +
                                            std::to_string(transparency));
}
TAVO_EXPORT int32_t ZB_SetRasterPattern(ZB_Handle* h, const int32_t*, uint16_t method, uint16_t space, uint16_t,
                                        uint16_t w, uint16_t ht, uint16_t, uint32_t size, const uint8_t*) {
  return record(h, "ZB_SetRasterPattern", std::to_string(method) + " " + std::to_string(space) + " " +
                                              std::to_string(w) + "x" + std::to_string(ht) + " " +
                                              std::to_string(size));
}
TAVO_EXPORT int32_t ZB_InitClip(ZB_Handle* h) { return record(h, "ZB_InitClip"); }
TAVO_EXPORT int32_t ZB_SetRectangleClip(ZB_Handle* h, uint16_t mode, const int32_t* a, const int32_t* b) {
  return record(h, "ZB_SetRectangleClip", std::to_string(mode) + " " + std::to_string(a[0]) + " " +
                                              std::to_string(a[1]) + " " + std::to_string(b[0]) + " " +
                                              std::to_string(b[1]));
}
TAVO_EXPORT int32_t ZB_ClipPath(ZB_Handle* h, uint16_t m) { return record(h, "ZB_ClipPath", std::to_string(m)); }
TAVO_EXPORT int32_t ZB_InitPath(ZB_Handle* h) { return record(h, "ZB_InitPath"); }
TAVO_EXPORT int32_t ZB_MovePoint(ZB_Handle* h, float x, float y) { return record(h, "ZB_MovePoint", f(x) + " " + f(y)); }
// Only n is logged, as in ZB_AddBezierPath below; the coordinates are not.
TAVO_EXPORT int32_t ZB_AddLinePath(ZB_Handle* h, int32_t n, const float*) {
  return record(h, "ZB_AddLinePath", std::to_string(n));
}
TAVO_EXPORT int32_t ZB_AddBezierPath(ZB_Handle* h, int32_t n, const float*) {
  return record(h, "ZB_AddBezierPath", std::to_string(n));
}
// Logs the name alone, as the rounded rectangle and ellipse paths below do: a test sees that the
// call came, and in which order, but not its numbers.
TAVO_EXPORT int32_t ZB_AddRectanglePath(ZB_Handle* h, float, float) { return record(h, "ZB_AddRectanglePath"); }
TAVO_EXPORT int32_t ZB_AddRoundRectanglePath(ZB_Handle* h, float, float, float, float, float, float) {
  return record(h, "ZB_AddRoundRectanglePath");
}
TAVO_EXPORT int32_t ZB_AddEllipseArcPath(ZB_Handle* h, float, float, float, float, float, float) {
  return record(h, "ZB_AddEllipseArcPath");
}
TAVO_EXPORT int32_t ZB_AddEllipseChordPath(ZB_Handle* h, float, float, float, float, float, float) {
  return record(h, "ZB_AddEllipseChordPath");
}
TAVO_EXPORT int32_t ZB_AddEllipsePiePath(ZB_Handle* h, float, float, float, float, float, float) {
  return record(h, "ZB_AddEllipsePiePath");
}
TAVO_EXPORT int32_t ZB_ClosePath(ZB_Handle* h) { return record(h, "ZB_ClosePath"); }
TAVO_EXPORT int32_t ZB_DrawPath(ZB_Handle* h) { return record(h, "ZB_DrawPath"); }
TAVO_EXPORT int32_t ZB_DrawLine(ZB_Handle* h, uint16_t, const int16_t*) { return record(h, "ZB_DrawLine"); }
TAVO_EXPORT int32_t ZB_DrawScanline(ZB_Handle* h, uint16_t, const int16_t*, const int16_t*) {
  return record(h, "ZB_DrawScanline");
}
TAVO_EXPORT int32_t ZB_DrawRectangle(ZB_Handle* h, float x0, float y0, float x1, float y1, uint16_t flag) {
  return record(h, "ZB_DrawRectangle", f(x0) + " " + f(y0) + " " + f(x1) + " " + f(y1) + " " + std::to_string(flag));
}
TAVO_EXPORT int32_t ZB_DrawRoundRectangle(ZB_Handle* h, float, float, float, float, float, float) {
  return record(h, "ZB_DrawRoundRectangle");
}
TAVO_EXPORT int32_t ZB_DrawCircleArc(ZB_Handle* h, float, float, float, float, float) {
  return record(h, "ZB_DrawCircleArc");
}
TAVO_EXPORT int32_t ZB_DrawCirclePie(ZB_Handle* h, float, float, float, float, float) {
  return record(h, "ZB_DrawCirclePie");
}
TAVO_EXPORT int32_t ZB_DrawEllipseArc(ZB_Handle* h, float, float, float, float, float, float) {
  return record(h, "ZB_DrawEllipseArc");
}
TAVO_EXPORT int32_t ZB_DrawEllipseChord(ZB_Handle* h, float, float, float, float, float, float) {
  return record(h, "ZB_DrawEllipseChord");
}
TAVO_EXPORT int32_t ZB_DrawEllipsePie(ZB_Handle* h, float, float, float, float, float, float) {
  return record(h, "ZB_DrawEllipsePie");
}
TAVO_EXPORT int32_t ZB_DrawBezier(ZB_Handle* h, uint16_t, float, float, const float*) {
  return record(h, "ZB_DrawBezier");
}
// Of the six floats after x and y only a and d are logged, as scale; a change in the other four
// does not show.
TAVO_EXPORT int32_t ZB_DrawImageMask(ZB_Handle* h, float x, float y, float a, float, float, float d, float, float,
                                     uint16_t w, uint16_t ht, int32_t polarity, uint32_t size, const uint8_t*) {
  return record(h, "ZB_DrawImageMask", f(x) + " " + f(y) + " " + std::to_string(w) + "x" + std::to_string(ht) +
                                           " scale=" + f(a) + "," + f(d) + " polarity=" + std::to_string(polarity) +
                                           " bytes=" + std::to_string(size));
}
TAVO_EXPORT int32_t ZB_DrawImage(ZB_Handle* h, float x, float y, float a, float, float, float d, float, float,
                                 uint16_t w, uint16_t ht, int32_t mask, int32_t, uint32_t, int32_t, uint16_t space,
                                 uint16_t, uint16_t entries, uint16_t, const uint8_t*, uint16_t, uint16_t depth,
                                 uint16_t, uint32_t size, const uint8_t*, const uint8_t* data, const char*) {
  std::string s = f(x) + " " + f(y) + " " + std::to_string(w) + "x" + std::to_string(ht) + " scale=" + f(a) + "," +
                  f(d) + " mask=" + std::to_string(mask) + " space=" + std::to_string(space) + " depth=" +
                  std::to_string(depth) + " palette=" + std::to_string(entries) + " bytes=" + std::to_string(size);
  // An image of fewer than three bytes, or without data, leaves this field out of the line.
  if (data != nullptr && size >= 3) s += " first=" + std::to_string(data[0]) + "," + std::to_string(data[1]) + "," +
                                         std::to_string(data[2]);
  {
    std::lock_guard g(log().lock);
    // With a null pointer both ends of the range are equal, so the stored image becomes empty and
    // the previous one cannot be taken for this one.
    log().lastImage.assign(data, data != nullptr ? data + size : data);
  }
  return record(h, "ZB_DrawImage", s);
}
TAVO_EXPORT int32_t ZB_DrawFont(ZB_Handle* h, const int32_t*, const uint8_t*) { return record(h, "ZB_DrawFont"); }
TAVO_EXPORT int32_t ZB_SetLogFont(ZB_Handle* h, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t, uint8_t,
                                  uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint32_t, const uint8_t*,
                                  uint32_t, uint8_t, uint8_t*) {
  return record(h, "ZB_SetLogFont");
}
TAVO_EXPORT int32_t ZB_DrawCodeFont(ZB_Handle* h, float, float, uint32_t, uint16_t, const float*, uint16_t,
                                    const uint8_t*, uint32_t, uint16_t, uint16_t, uint16_t, const uint8_t*, uint16_t,
                                    float, float, float, float) {
  return record(h, "ZB_DrawCodeFont");
}
// id is printed as unsigned, so -1 appears as 4294967295. An unknown kind, or a size too small for
// the fields of its kind, gives only kind and size; a null record gives neither.
TAVO_EXPORT int32_t ZB_DrawDataFont(ZB_Handle* h, float x, float y, int32_t id, const IMG_GlyphData* data) {
  // Kind 1 outlines: points and operations; kind 2 bitmaps: width x height.
  std::string s = f(x) + " " + f(y) + " id=" + std::to_string(static_cast<uint32_t>(id));
  if (data != nullptr) {
    const auto* g = reinterpret_cast<const uint8_t*>(data);
    uint32_t size;
    // memcpy reads the fields without needing the record to be aligned. The first 8 bytes are read
    // whatever size says.
    std::memcpy(&size, g + 4, 4);
    uint16_t a, b;
    const uint8_t kind = g[0];
    s += " kind=" + std::to_string(kind) + " size=" + std::to_string(size);
    // The last field of this kind is the two bytes at offset 14, so size has to reach 16.
    if (kind == 1 && size >= 16) {
      std::memcpy(&a, g + 12, 2);
      std::memcpy(&b, g + 14, 2);
      float points;
      std::memcpy(&points, g + 8, 4);
      s += " bold=" + std::to_string(g[1]) + " italic=" + std::to_string(g[3]) + " pt=" + f(points) +
           " points=" + std::to_string(a) + " ops=" + std::to_string(b);
    } else if (kind == 2 && size >= 20) {
      // The height comes first, at 16, and the width at 18, so b is printed before a: 12 at 16 and
      // 8 at 18 give "8x12".
      std::memcpy(&a, g + 16, 2);
      std::memcpy(&b, g + 18, 2);
      s += " " + std::to_string(b) + "x" + std::to_string(a);
    }
  }
  return record(h, "ZB_DrawDataFont", s);
}

}  // extern "C"
