// A host that plays GDI towards the graphics driver: it loads tavoim by
// name, enables it, makes a PDEV on a printer of the simulated spooler with
// a DEVMODE of the driver core library's defaults, completes it with a
// surface, and replays a document as DDI calls (documents, pages, solid
// DrvBitBlt rectangles), then disables everything again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "driver/common/drv_Devmode.h"
#include "platform/winddi.h"

// A solid rectangle in surface dots (the printable area's top-left is 0, 0);
// right and bottom are exclusive, as GDI gives them.
struct GdiRect {
  LONG left, top, right, bottom;
  ULONG colour;  // 0x00RRGGBB
};

// A filled ellipse inside its bounds (exclusive right and bottom), as GDI
// hands it: four Bezier curves flagged as an ellipse.
struct GdiEllipse {
  LONG left, top, right, bottom;
  ULONG colour;
};

// A stroked polyline: width in dots (geometric pen; 0 a cosmetic one-dot
// pen), optional dashes in dots.
struct GdiLine {
  std::vector<POINTL> points;
  float width = 0;
  std::vector<float> dashes;
  ULONG colour = 0;
};

// A 24-bit bitmap (rows top first, each pixel blue, green, red as
// applications hold them) stretched over the destination rectangle.
struct GdiImage {
  LONG width = 0, height = 0;
  std::vector<uint8_t> bgr;
  RECTL dest{};
};

// A rectangle filled under a clip rectangle.
struct GdiClippedRect {
  GdiRect rect;
  RECTL clip;
};

// A line of text as an application hands it to TextOutW: a face, its em
// height in dots, the string, the top-left of its first cell and the text
// colour, on a transparent background.
struct GdiText {
  std::u16string face;
  LONG emHeight = 0;
  std::u16string text;
  LONG x = 0, y = 0;
  ULONG colour = 0;
  LONG weight = 400;
  bool italic = false;
};

struct GdiPage {
  std::vector<GdiRect> rects;
  std::vector<GdiEllipse> ellipses = {};
  std::vector<GdiLine> lines = {};
  std::vector<GdiImage> images = {};
  std::vector<GdiClippedRect> clipped = {};
  std::vector<GdiText> texts = {};
};

struct GdiDocument {
  std::u16string name = u"gdiplay";
  std::vector<GdiPage> pages;
  // After this many pages the application resets its DC: a new PDEV takes
  // the job over (DrvResetPDEV) and the old one is disabled. 0: never.
  size_t resetAfter = 0;
  // The settings of the new DC at that reset (null: the document's own).
  const DrvDevmode* resetDevmode = nullptr;
  // Escapes the application sends after its StartDoc: code and input.
  std::vector<std::pair<ULONG, std::vector<uint8_t>>> escapes = {};
  // Told before each page starts: page number from 1, pages in all.
  std::function<void(size_t page, size_t pages)> onPage = {};
  // The units the pages are drawn in, a unit 1/unitsPerInch inch: each page
  // is played at the DC's dots per inch (GDIINFO ulLogPixelsX, Y), as an
  // application scales its drawing. 0: the pages are in surface dots.
  LONG unitsPerInch = 0;
};

// A page drawn in units of 1/from inch, in units of 1/toX and 1/toY inch.
GdiPage GdiPlay_ScalePage(const GdiPage& page, LONG from, LONG toX, LONG toY);

// The host's sample page: a red rectangle, a blue ellipse, a green
// rectangle cut by a clip at x = 900, a black dashed 20-dot line, a
// 4 x 4 bitmap of (255, 0, 128) stretched to 400 x 400 dots and three
// lines of text below them: Arial of 150 dots in blue, Times New Roman of
// 80 dots in green and in black (no red: the red rectangle is the one red
// thing on the page).
GdiPage GdiPlay_SamplePage();

// Settings changed from the database defaults: DDMID and value.
using GdiSettings = std::vector<std::pair<uint16_t, int32_t>>;

// The DEVMODE an application would hold: the defaults of the printer's
// database with `settings` applied. False with a reason.
bool GdiPlay_MakeDevmode(const char16_t* printerName, const GdiSettings& settings, DrvDevmode* devmode,
                         std::string* error);

// Where GDI puts the first glyph of a text line: the baseline point below
// the cell's top-left (its font's ascent down). False when the font layer
// has no such font.
bool GdiPlay_TextOrigin(const GdiText& text, POINTL* origin);

// What one play did: every DDI call with its answer, in order.
struct GdiPlayResult {
  std::vector<std::string> calls;  // "DrvStartDoc 1", ...
  GDIINFO gdiInfo{};
  DEVINFO devInfo{};
  SIZEL surfaceSize{};
  FLONG hooks = 0;
  DWORD jobId = 0;
  bool ok = false;                 // every call answered success
  std::string error;               // the first failure
};

// The loaded and enabled driver; one per process, plays on any thread.
class GdiDriver {
 public:
  GdiDriver() = default;
  ~GdiDriver();
  GdiDriver(const GdiDriver&) = delete;
  GdiDriver& operator=(const GdiDriver&) = delete;

  // LoadLibrary("tavoim.dll") and DrvEnableDriver; false with a reason.
  bool Load(std::string* error);
  // DrvDisableDriver and FreeLibrary.
  void Unload();
  const DRVENABLEDATA& EnableData() const { return data_; }
  PFN Entry(ULONG index) const;
  // The table's entry as its own function type.
  template <typename Fn>
  Fn EntryAs(ULONG index) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(Entry(index)));
  }

  // One document on the printer (opened by name, a spooler job started
  // around the document as GDI does). `devmode` null: none is passed.
  void Play(const char16_t* printerName, const DrvDevmode* devmode, const GdiDocument& doc,
            GdiPlayResult* result) const;

 private:
  HMODULE module_ = nullptr;
  DRVENABLEDATA data_{};
  bool enabled_ = false;
};
