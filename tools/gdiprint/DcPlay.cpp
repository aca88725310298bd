/*
 * Plays a document's pages onto a GDI device context and runs the print job around them.
 * DcPlay_Print turns the document into callbacks and hands them to DcPlay_PrintPages, which owns
 * the printer context and drives the job: start, then prepare, open, draw and close each page,
 * then end. DcPlay_DrawPage paints one page by passing its shapes to small helpers that each
 * create a GDI object, use it and delete it. The first failure stops the drawing and travels back
 * as a false return with an error text.
 */
#include "tools/gdiprint/DcPlay.h"

#include <cmath>
#include <memory>
#include <vector>

#include "platform/winerror.h"
#include "platform/wingdi.h"
#include "platform/wingdi_font.h"
#include "platform/wingdi_print.h"
#include "platform/wingdi_shapes.h"

namespace {

// The input holds red in the high byte, a COLORREF in the low one: 0xFF8000 becomes 0x000080FF.
COLORREF Colour(ULONG rgb) { return RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF); }

// A GDI object deleted when the drawing is done with it; the context's
// own object is selected back first.
class Selected {
 public:
  // Takes ownership of the object, which may be null when its creation failed; then nothing is
  // selected and ok() is false.
  Selected(HDC dc, HGDIOBJ object) : dc_(dc), object_(object), old_(object ? SelectObject(dc, object) : nullptr) {}
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;
  ~Selected() {
    // GDI does not properly delete a pen, brush or font that is still selected, so this must come
    // before DeleteObject.
    if (old_ != nullptr) SelectObject(dc_, old_);
    if (object_ != nullptr) DeleteObject(object_);
  }
  bool ok() const { return object_ != nullptr && old_ != nullptr; }

 private:
  HDC dc_;
  HGDIOBJ object_;
  HGDIOBJ old_;
};

std::string Failed(const char* call) { return std::string(call) + " failed"; }

bool Fill(HDC dc, const GdiRect& r, std::string* error) {
  Selected brush(dc, CreateSolidBrush(Colour(r.colour)));
  // The right and bottom edges are excluded: left 10 and right 30 fill 20 units. A brush that
  // could not be made is also reported as PatBlt.
  if (!brush.ok() || !PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, PATCOPY))
    return *error = Failed("PatBlt"), false;
  return true;
}

bool Line(HDC dc, const GdiLine& l, std::string* error) {
  const LOGBRUSH lb{BS_SOLID, Colour(l.colour), 0};
  std::vector<DWORD> dashes;
  for (float d : l.dashes) dashes.push_back(static_cast<DWORD>(std::lround(d)));
  // A width above 0 gives a geometric pen, whose flat caps end the line exactly at its end points;
  // otherwise the pen is cosmetic, for which ExtCreatePen requires the width 1.
  const DWORD style = (l.width > 0 ? PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_ROUND : PS_COSMETIC) |
                      (dashes.empty() ? PS_SOLID : PS_USERSTYLE);
  const DWORD width = l.width > 0 ? static_cast<DWORD>(std::lround(l.width)) : 1;
  Selected pen(dc, ExtCreatePen(style, width, &lb, static_cast<DWORD>(dashes.size()),
                                dashes.empty() ? nullptr : dashes.data()));
  std::vector<POINT> points;
  for (const POINTL& p : l.points) points.push_back(POINT{p.x, p.y});
  if (!pen.ok() || !Polyline(dc, points.data(), static_cast<int>(points.size())))
    return *error = Failed("Polyline"), false;
  return true;
}

bool Image(HDC dc, const GdiImage& im, std::string* error) {
  // Rows top first, blue first: a top-down 24-bpp DIB.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = im.width;
  // The negative height is what marks the DIB as top-down; a positive one would print the image
  // upside down.
  bi.bmiHeader.biHeight = -im.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  // DIB rows are padded to a multiple of 4 bytes: a width of 5 has 15 bytes of pixels and a stride
  // of 16.
  const size_t stride = (static_cast<size_t>(im.width) * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> rows(stride * static_cast<size_t>(im.height), 0);
  const size_t row = static_cast<size_t>(im.width) * 3;
  // The source rows are unpadded, so each is copied to its own stride. Copying stops at the first
  // row that im.bgr does not hold in full, and the rest stay zero, which prints black.
  for (size_t y = 0; y < static_cast<size_t>(im.height) && (y + 1) * row <= im.bgr.size(); ++y)
    std::copy(im.bgr.begin() + static_cast<std::ptrdiff_t>(y * row),
              im.bgr.begin() + static_cast<std::ptrdiff_t>((y + 1) * row), rows.begin() + static_cast<std::ptrdiff_t>(y * stride));
  const RECTL& d = im.dest;
  if (StretchDIBits(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, 0, 0, im.width, im.height, rows.data(),
                    &bi, DIB_RGB_COLORS, SRCCOPY) == 0)
    return *error = Failed("StretchDIBits"), false;
  return true;
}

bool Text(HDC dc, const GdiText& t, std::string* error) {
  LOGFONTW lf{};
  // A negative height asks for the em height itself; a positive one would be taken as the cell
  // height, internal leading included.
  lf.lfHeight = -t.emHeight;
  lf.lfWeight = t.weight;
  lf.lfItalic = t.italic ? 1 : 0;
  // Cuts a long name so that the last element keeps the zero from the initialiser as its
  // terminator.
  for (size_t i = 0; i < t.face.size() && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = t.face[i];
  Selected font(dc, CreateFontIndirectW(&lf));
  SetTextColor(dc, Colour(t.colour));
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  if (!font.ok() || !TextOutW(dc, t.x, t.y, t.text.data(), static_cast<int>(t.text.size())))
    return *error = Failed("TextOutW"), false;
  return true;
}

}  // namespace

bool DcPlay_DrawPage(HDC dc, const GdiPage& page, std::string* error) {
  // Without a pen, Ellipse paints its interior and no outline. Kinds are drawn in a fixed order,
  // so lines, images and then texts cover the fills below them.
  HGDIOBJ pen = SelectObject(dc, GetStockObject(NULL_PEN));
  bool ok = true;
  for (const GdiRect& r : page.rects) ok = ok && Fill(dc, r, error);
  for (const GdiClippedRect& c : page.clipped) {
    if (!ok) break;
    // The saved state brings the old clip region back, so one rectangle's clip does not narrow the
    // next; it is restored even when Fill fails.
    SaveDC(dc);
    IntersectClipRect(dc, c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
    ok = Fill(dc, c.rect, error);
    RestoreDC(dc, -1);
  }
  for (const GdiEllipse& e : page.ellipses) {
    if (!ok) break;
    Selected brush(dc, CreateSolidBrush(Colour(e.colour)));
    ok = brush.ok() && Ellipse(dc, e.left, e.top, e.right, e.bottom);
    if (!ok) *error = Failed("Ellipse");
  }
  SelectObject(dc, pen);
  {
    HGDIOBJ brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    for (const GdiLine& l : page.lines) ok = ok && Line(dc, l, error);
    SelectObject(dc, brush);
  }
  for (const GdiImage& im : page.images) ok = ok && Image(dc, im, error);
  for (const GdiText& t : page.texts) ok = ok && Text(dc, t, error);
  return ok;
}

bool DcPlay_PrintPages(const char16_t* printer, const DEVMODEW* devmode, const DcPages& pages, DcPlayResult* r) {
  *r = DcPlayResult{};
  // Reads the last error while the return value is being formed, before Context's destructor makes
  // further GDI calls.
  auto fail = [r](const std::string& what) {
    r->errorCode = GetLastError();
    r->error = what + " failed";
    return false;
  };
  HDC dc = CreateDCW(nullptr, printer, nullptr, devmode);
  if (dc == nullptr) return fail("CreateDCW");
  struct Context {
    HDC dc;
    bool inDoc = false;
    ~Context() {
      // Every return between StartDocW and EndDoc comes through here with inDoc set, which drops
      // the job.
      if (inDoc) AbortDoc(dc);
      DeleteDC(dc);
    }
  } context{dc};
  DOCINFOW info{};
  info.cbSize = sizeof info;
  info.lpszDocName = pages.name.c_str();
  r->jobId = StartDocW(dc, &info);
  if (r->jobId <= 0) return fail("StartDocW");
  context.inDoc = true;
  if (pages.started) pages.started(dc);
  for (size_t i = 0; i < pages.count; ++i) {
    // Runs between pages because ResetDCW is not allowed between StartPage and EndPage. The index
    // here counts from 0, while onPage is given numbers from 1.
    if (pages.before && !pages.before(dc, i)) return fail("ResetDCW");
    if (pages.onPage) pages.onPage(i + 1, pages.count);
    if (StartPage(dc) <= 0) return fail("StartPage");
    std::string error;
    if (!pages.draw(dc, i, &error)) {
      r->errorCode = GetLastError();
      r->error = error;
      return false;
    }
    if (EndPage(dc) <= 0) return fail("EndPage");
  }
  // Cleared before EndDoc, so a failure there only deletes the context and does not call AbortDoc.
  context.inDoc = false;
  if (EndDoc(dc) <= 0) return fail("EndDoc");
  r->dpiX = GetDeviceCaps(dc, LOGPIXELSX);
  r->dpiY = GetDeviceCaps(dc, LOGPIXELSY);
  r->ok = true;
  return true;
}

bool DcPlay_Print(const char16_t* printer, const DEVMODEW* devmode, const GdiDocument& doc, DcPlayResult* r) {
  DcPages pages;
  pages.name = doc.name;
  pages.count = doc.pages.size();
  pages.onPage = doc.onPage;
  // The callbacks hold doc by reference, which is sound because they run only within the
  // DcPlay_PrintPages call below. Results of the escapes are ignored.
  pages.started = [&doc](HDC dc) {
    for (const auto& [code, input] : doc.escapes)
      ExtEscape(dc, static_cast<int>(code), static_cast<int>(input.size()), reinterpret_cast<LPCSTR>(input.data()),
                0, nullptr);
  };
  pages.before = [&doc, devmode](HDC dc, size_t i) {
    // With resetAfter 2, the reset comes at index 2, after two pages and before the third; 0 means
    // no reset.
    if (doc.resetAfter == 0 || i != doc.resetAfter) return true;
    const DEVMODEW* fresh = doc.resetDevmode != nullptr ? &doc.resetDevmode->pub : devmode;
    return ResetDCW(dc, fresh) != nullptr;
  };
  pages.draw = [&doc](HDC dc, size_t i, std::string* error) {
    // Drawn at the context's dots per inch, as an application scales.
    const LONG x = GetDeviceCaps(dc, LOGPIXELSX), y = GetDeviceCaps(dc, LOGPIXELSY);
    const GdiPage& drawn = doc.pages[i];
    return DcPlay_DrawPage(dc, doc.unitsPerInch > 0 ? GdiPlay_ScalePage(drawn, doc.unitsPerInch, x, y) : drawn, error);
  };
  return DcPlay_PrintPages(printer, devmode, pages, r);
}
