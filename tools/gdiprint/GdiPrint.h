// The main job's host: the built-in sample document printed the way an
// application prints on the real system. The sample printer is installed in
// the simulated spooler (driver tavoim, the sample device database, a file
// port), a DEVMODE of the database's defaults with the options applied as
// the driver's own settings is handed to CreateDCW, the document is drawn
// with GDI calls on that printer context (DcPlay), and the spooler's job
// file is copied to the output path, with a small PNG of every page read
// back from it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/gdiplay/GdiPlay.h"
#include "tools/gdiprint/DcPlay.h"
#include "tools/gdiprint/FilePages.h"

struct GdiPrintOptions {
  std::string outputPath = "tavo-sample.prn";
  std::string filePath;    // --file: a PDF, PNG, JPEG or PPM printed instead of the sample
  // Color Mode: 0 automatic (the driver decides each page from its drawing),
  // 1 Black and White, 2 Color.
  int32_t colourMode = 0;
  int32_t resolution = 600;  // of the drawing surface; the pages print at 600
  int32_t pagesPerSheet = 1;
  int32_t duplex = 1;      // 1 off, 2 long edge, 3 short edge
  int32_t copies = 1;
  bool collate = false;    // the driver replays the copies as whole sets
  bool booklet = false;    // the driver's Layout: Booklet
  int32_t poster = 0;      // Layout Poster: tiles a side (2, 3 or 4), else 0
  bool reverse = false;    // the driver's Reverse Order
  bool pictures = true;    // "<stem>-page-N.png" beside the output
  bool debugBmp = false;   // a second run through the debug output: "<stem>-bmp/ras_NNN.bmp"
  bool simPrinter = false;  // --printer=sim: the job also goes to the simulated printer
  bool simNetwork = false;  // --printer=sim-tcp: ... over a network port on loopback
  bool help = false;
  size_t pageLimit = 0;    // --pages: the first this many pages of the document; 0 all
};

// argv[1..] into options; false with a one-line reason for an unknown
// option or a bad value.
bool GdiPrint_ParseOptions(int argc, const char* const* argv, GdiPrintOptions* options, std::string* error);
const char* GdiPrint_Usage();

// The options as the driver's settings (DDMID, value).
GdiSettings GdiPrint_Settings(const GdiPrintOptions& options);

// The sample: page 1 the GDI host's sample shapes in red, green, blue and
// black; page 2 gray bars, a gray ellipse and a black frame; page 3 a
// yellow rectangle and a cyan ellipse; page 4 a dark green rectangle in a
// magenta frame. Each page holds one colour no other page has (kPageMarks).
// Drawn in 1/600 inch, played at the DC's dots per inch.
GdiDocument GdiPrint_SampleDocument();

// The sample as the pages printed on a context (the sample must outlive them).
DcPages GdiPrint_SampleDocument(const GdiDocument& sample);
// The file's pages: each rasterised for the context's printable area and
// resolution, centred in it (FilePages_Place) and drawn with StretchDIBits.
// "rasterising page n" goes to `progress` when not null.
DcPages GdiPrint_FileDocument(FilePages* file, const std::string& name, FILE* progress);
// The raster as a top-down 24-bpp DIB stretched over (x, y, w, h).
bool GdiPrint_DrawRaster(HDC dc, const FileRaster& raster, int32_t x, int32_t y, int32_t w, int32_t h,
                         std::string* error);

// The colour (0x00RRGGBB) only page n + 1 of the sample holds, solid over
// the rectangle given in surface dots at 600 dpi (exclusive right, bottom).
struct GdiPageMark {
  ULONG colour;
  RECTL rect;
};
extern const GdiPageMark kPageMarks[4];

struct GdiPrintResult {
  bool ok = false;
  std::string error;                 // one line when !ok
  std::string output;                // the job file at the output path
  size_t bytes = 0;
  std::vector<std::string> pngs;     // in page order
  std::vector<std::string> bmps;     // debug output: ras_001.bmp ..., then tag_001.bmp ...
  std::string received;              // --printer=sim, sim-tcp: every byte the simulated printer took
};

// The whole job. On failure no job file, partial copy or picture is left
// at the output path. Lines about the run go to `echo` when not null;
// "page n of N", each over the last, to `progress` (a terminal) when not null.
bool GdiPrint_Run(const GdiPrintOptions& options, FILE* echo, GdiPrintResult* result, FILE* progress = nullptr);
