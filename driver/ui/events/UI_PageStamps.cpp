// Stamps and fax cover pages drawn at page end.
#include "driver/ui/events/UI_PageStamps.h"

#include <cmath>
#include <cstdlib>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/stamp_Stamps.h"
#include "driver/ui/events/UI_PrivateEscapes.h"
#include "platform/wingdi.h"
#include "platform/wingdi_font.h"
#include "platform/wingdi_print.h"
#include "platform/winmem.h"
#include "platform/winstring.h"
#include "platform/winuser.h"

namespace {

constexpr DDMID kResolution = 20, kStampText = 299, kStampColour = 301, kStampFrame = 302, kStampAlignment = 303,
                kStampFont = 304, kStampTiled = 1288, kCoverFont = 357, kCoverColour = 373;
constexpr UINT kPageCountSuffix = 5145;
constexpr float kItalicSlant = 0.2679492f;  // tan 15 degrees

// Windows' MulDiv: the 64-bit product divided, rounded half away from zero.
LONG mulDiv(LONG a, LONG b, LONG c) {
  // The rounding works on absolute values and the sign is put back last: 10 * 600 / 72 is 83.33
  // and gives 83, 5 * 1 / 2 gives 3 and -5 * 1 / 2 gives -3. A zero divisor answers -1.
  if (c == 0) return -1;
  const long long p = static_cast<long long>(a) * b;
  const long long q = (std::llabs(p) + std::llabs(static_cast<long long>(c)) / 2) / std::llabs(static_cast<long long>(c));
  return static_cast<LONG>((p < 0) != (c < 0) ? -q : q);
}

// The settings of the job's DEVMODE, read with a device block of no
// settings: the settings library reads none without one.
struct JobOptions {
  DrvDevmode* dm;
  // Zeroed, owned here and freed by the destructor; copying is deleted because two copies would
  // free it twice. The DEVMODE stays the caller's.
  DrvPrinterData* pd = static_cast<DrvPrinterData*>(GlobalAlloc(GPTR, sizeof(DrvPrinterData)));
  explicit JobOptions(DrvDevmode* settings) : dm(settings) {}
  ~JobOptions() {
    if (pd) GlobalFree(pd);
  }
  JobOptions(const JobOptions&) = delete;
  JobOptions& operator=(const JobOptions&) = delete;
  bool ok() const { return dm && pd; }
  // Dots per inch: the job's print quality, or the DC's own when the
  // DEVMODE leaves it unset (a zero would shrink the text to nothing and
  // tile the page with it).
  LONG resolution(HDC dc) const {
    const LONG dpi = value(kResolution);
    return dpi > 0 ? dpi : GetDeviceCaps(dc, LOGPIXELSY);
  }
  LONG value(DDMID id) const { return dm_GetEffectiveValue(dm, pd, id); }
  // A font's value is its address inside the record.
  const LOGFONTW* font(DDMID id) const {
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    // Only a value of type code 9 and at least the length of a LOGFONTW counts as a font. The
    // pointer leads into the DEVMODE and is good only while that lives; a null makes UI_DrawStamp
    // return -1.
    if (dm_GetValue(id, dm, pd, &type, &size, &v) != DM_ST_OK || type != 9 || size < INT(sizeof(LOGFONTW))) return nullptr;
    return reinterpret_cast<const LOGFONTW*>(static_cast<ULONG_PTR>(v));
  }
  LPCWSTR text(DDMID id) const {
    const auto* t = reinterpret_cast<LPCWSTR>(dm_GetTypedValue(dm, pd, id, 6));
    return t ? t : u"";
  }
};

struct Point {
  LONG x, y;
};

Point mapped(const StampPlacement& p, float x, float y, DWORD tile) {
  float mx = 0, my = 0;
  stamp_MapPoint(&p, x, y, tile, &mx, &my);
  return Point{static_cast<LONG>(mx), static_cast<LONG>(my)};
}

// The frame's corners (box) or bounding box (circle, 2 points) for a tile.
INT stampGeometry(const StampPlacement& p, INT frame, float boxWidth, float boxHeight, INT pen, DWORD tile,
                  Point out[4]) {
  const INT half = pen / 2;
  // The pen paints half its width on either side of the line, so the corners move in by half to
  // keep the stroke inside the box. A 120 by 60 box with pen 6 gives (3,3), (117,3), (117,57) and
  // (3,57), each then mapped so that the frame turns with the text.
  if (frame == 1) {
    float x = static_cast<float>(half), y = static_cast<float>(half);
    out[0] = mapped(p, x, y, tile);
    x += boxWidth - static_cast<float>(pen);
    out[1] = mapped(p, x, y, tile);
    y += boxHeight - static_cast<float>(pen);
    out[2] = mapped(p, x, y, tile);
    x -= boxWidth - static_cast<float>(pen);
    out[3] = mapped(p, x, y, tile);
    return 4;
  }
  // A circle looks the same at any angle, so only its centre is mapped and the bounding box is
  // laid square around it.
  if (frame == 2) {
    float cx = 0, cy = 0;
    stamp_MapPoint(&p, boxWidth / 2, boxHeight / 2, tile, &cx, &cy);
    out[0] = Point{static_cast<LONG>(cx - boxWidth / 2 + static_cast<float>(half)),
                   static_cast<LONG>(cy - boxHeight / 2 + static_cast<float>(half))};
    out[1] = Point{static_cast<LONG>(cx + boxWidth / 2 - static_cast<float>(half)),
                   static_cast<LONG>(cy + boxHeight / 2 - static_cast<float>(half))};
    return 2;
  }
  return 0;
}

INT sendOrigin(HDC dc, Point origin) {
  StampOriginRecord r{origin.x, origin.y};
  return UI_Escape(dc, DRVESC_SETSTAMPORIGIN, sizeof r, &r, 0, nullptr);
}

}  // namespace

INT UI_StampPenWidth(const LOGFONTW* font, LONG resolution) {
  if (!font) return 0;
  // The font height is in points, 72 to the inch: 48 points at 600 dpi are 400 dots, so the pen is
  // 28 dots wide for weight 700 and 24 for another weight.
  const double share = font->lfWeight == 700 ? 0.07 : 0.06;
  return static_cast<INT>(mulDiv(font->lfHeight, resolution, 72) * share);
}

// Each failure after SaveDC breaks out of the do block to the one cleanup path, which also
// restores the DC. The result turns to 1 only once the placement is known, so zero tiles count as
// success.
INT UI_DrawStamp(HDC dc, const StampPlanRecord* plan, LONG resolution, INT alignment, const LOGFONTW* font,
                 LPCWSTR text, COLORREF colour, INT frame, BOOL aligned) {
  if (!dc || !plan || !font || !text) return -1;
  const int saved = SaveDC(dc);
  if (saved == 0) return -1;
  // With MM_TEXT and the viewport at 0 one unit is one dot, so font size, placement and frame
  // share one measure. The caller's clip region is dropped for the stamp and comes back with
  // RestoreDC.
  SetMapMode(dc, MM_TEXT);
  SetTextAlign(dc, TA_LEFT);
  SetViewportOrgEx(dc, 0, 0, nullptr);
  SetBkMode(dc, TRANSPARENT);
  SelectClipRgn(dc, nullptr);

  HFONT createdFont = nullptr;
  HPEN createdPen = nullptr;
  HBRUSH createdBrush = nullptr;
  HGDIOBJ oldFont = nullptr, oldPen = nullptr, oldBrush = nullptr;
  INT result = -1;
  do {
    LOGFONTW device = *font;
    device.lfHeight = -mulDiv(font->lfHeight, resolution, 72);
    device.lfWidth = -mulDiv(font->lfWidth, resolution, 72);
    if (!(createdFont = CreateFontIndirectW(&device))) break;
    oldFont = SelectObject(dc, createdFont);
    RECT size{0, 0, 0, 0};
    DrawTextW(dc, text, -1, &size, DT_CALCRECT | DT_NOCLIP);
    float w = static_cast<float>(size.right - size.left), h = static_cast<float>(size.bottom - size.top);
    // Slanted glyphs lean past the measured width: a text 100 dots high gains about 27.
    if (font->lfItalic) w += h * kItalicSlant;
    const FLOAT* area = aligned ? plan->area : plan->page;
    const float areaWidth = std::fabs(area[2] - area[0]), areaHeight = std::fabs(area[3] - area[1]);
    POINT windowOrigin{0, 0};
    GetWindowOrgEx(dc, &windowOrigin);

    float textX = 0, textY = 0, placedW = w, placedH = h;
    INT pen = 0;
    if (frame == 1 || frame == 2) {
      pen = UI_StampPenWidth(font, resolution);
      if (!(createdPen = CreatePen(PS_SOLID, pen, colour))) break;
      // The null brush leaves the inside unfilled; the frame is drawn after the text, and a solid
      // brush would cover it.
      LOGBRUSH hollow{BS_NULL, 0, 0};
      if (!(createdBrush = CreateBrushIndirect(&hollow))) break;
      oldPen = SelectObject(dc, createdPen);
      oldBrush = SelectObject(dc, createdBrush);
      // The box leaves a margin of a fifth of the text's size, the circle goes round the text's
      // diagonal, and both add room for the pen. A 300 by 400 text with pen 10 gets a box of 370
      // by 490 with the text at (35,45), or a circle 520 across with the text at (110,60).
      if (frame == 1) {
        placedW = w * 1.2f + static_cast<float>(pen);
        placedH = h * 1.2f + static_cast<float>(pen);
      } else {
        placedW = placedH = std::sqrt(w * w + h * h) + 2.0f * static_cast<float>(pen);
      }
      textX = placedW / 2 - w / 2;
      textY = placedH / 2 - h / 2;
    } else if (frame != 0) {
      break;
    }
    // Escapement counts tenths of a degree: 450 becomes 45 for the placement, while the font copy
    // keeps 450 and turns the glyphs.
    const auto angle = static_cast<SHORT>(font->lfEscapement / 10);
    StampPlacement placement{};
    const INT tiles = stamp_ComputePlacement(areaWidth, areaHeight, placedW, placedH, angle, frame,
                                             static_cast<WORD>(alignment), &placement);
    if (tiles < 0) break;
    // GDI subtracts the window origin from each coordinate; adding it here makes the stamp land
    // where the placement was computed.
    placement.dx += static_cast<float>(windowOrigin.x);
    placement.dy += static_cast<float>(windowOrigin.y);
    SetROP2(dc, R2_COPYPEN);
    SetTextColor(dc, colour);
    const Point first = mapped(placement, textX, textY, 0);
    result = 1;
    for (INT t = 0; t < tiles && result == 1; ++t) {
      const auto tile = static_cast<DWORD>(t);
      Point origin{0, 0};
      // Tiled copies are drawn at the first tile's place, with their offset handed over by escape
      // beforehand: if the first tile is at (100,50) and this one at (700,50), the escape carries
      // (600,0) and the text goes out at (100,50) again.
      if (alignment == 0) {
        const Point here = mapped(placement, textX, textY, tile);
        origin = Point{here.x - first.x, here.y - first.y};
        if (sendOrigin(dc, origin) <= 0) result = -1;
      } else if (!aligned) {
        origin = first;
        if (sendOrigin(dc, origin) <= 0) result = -1;
      }
      if (result != 1) break;
      float px = 0, py = 0;
      stamp_MapPoint(&placement, textX, textY, tile, &px, &py);
      if (!aligned) px -= static_cast<float>(origin.x), py -= static_cast<float>(origin.y);
      if (!TextOutW(dc, static_cast<int>(px), static_cast<int>(py), text, lstrlenW(text))) {
        result = -1;
        break;
      }
      Point corners[4];
      const INT n = stampGeometry(placement, frame, placedW, placedH, pen, tile, corners);
      if (n > 0 && alignment == 0)
        for (INT k = 0; k < n; ++k) corners[k].x -= origin.x, corners[k].y -= origin.y;
      if (n == 4) {
        POINT poly[4];
        for (INT k = 0; k < 4; ++k) poly[k] = POINT{corners[k].x, corners[k].y};
        Polygon(dc, poly, 4);
      } else if (n == 2) {
        Ellipse(dc, corners[0].x, corners[0].y, corners[1].x, corners[1].y);
      }
    }
  } while (false);
  // A GDI object must not be deleted while it is selected, and RestoreDC comes only after the
  // deletes, so the old objects go back by hand first.
  if (oldFont) SelectObject(dc, oldFont);
  if (oldBrush) SelectObject(dc, oldBrush);
  if (oldPen) SelectObject(dc, oldPen);
  if (createdFont) DeleteObject(createdFont);
  if (createdPen) DeleteObject(createdPen);
  if (createdBrush) DeleteObject(createdBrush);
  RestoreDC(dc, saved);
  return result;
}

INT UI_DrawTextStamp(HDC dc, DrvDevmode* dm, const StampPlanRecord* plan) {
  // Stamp mode goes on before the drawing and off after it, also when the drawing failed; if it
  // cannot be set, nothing is drawn.
  if (UI_EscapeU32(dc, DRVESC_STAMPMODE, 1) <= 0) return -1;
  const JobOptions o(dm);
  const LONG resolution = o.resolution(dc);
  // A tiled stamp ignores the alignment setting: it passes 0, which makes UI_DrawStamp send an
  // offset per tile, and spreads over plan->page instead of plan->area.
  const bool aligned = o.value(kStampTiled) == 0;
  const INT alignment = aligned ? static_cast<INT>(o.value(kStampAlignment)) : 0;
  const INT r = o.ok() ? UI_DrawStamp(dc, plan, resolution, alignment, o.font(kStampFont), o.text(kStampText),
                                      static_cast<COLORREF>(o.value(kStampColour)),
                                      static_cast<INT>(o.value(kStampFrame)), aligned ? TRUE : FALSE)
                       : -1;
  UI_EscapeU32(dc, DRVESC_STAMPMODE, 0);
  return r;
}

INT UI_DrawFaxCover(HDC dc, DrvDevmode* dm, const StampPlanRecord* plan) {
  auto* cover = static_cast<FaxCoverRecord*>(GlobalAlloc(GPTR, sizeof(FaxCoverRecord)));
  if (!cover) return -1;
  INT result = -1;
  do {
    if (UI_Escape(dc, DRVESC_GETFAXCOVER, 0, nullptr, sizeof *cover, cover) <= 0) break;
    if (cover->present == 0) {
      result = 1;
      break;
    }
    if (UI_EscapeU32(dc, DRVESC_COVERMODE, 1) <= 0) break;
    const JobOptions o(dm);
    if (!o.ok()) break;
    const auto colour = static_cast<COLORREF>(o.value(kCoverColour));
    const LONG resolution = o.resolution(dc);
    const LOGFONTW* font = o.font(kCoverFont);
    WCHAR suffix[20] = {};
    res_LoadString(kPageCountSuffix, suffix, 20);
    const LPCWSTR texts[6] = {cover->user, cover->sender, cover->document, nullptr, cover->date, cover->time};
    WCHAR pages[40];
    wsprintfW(pages, u"%d%s", static_cast<int>(cover->pageCount), suffix);
    auto textOf = [&](INT field) { return field == ESC_COVER_PAGES ? static_cast<LPCWSTR>(pages) : texts[field]; };
    bool done[6] = {};
    bool drew = false, failed = false;
    // Room for every field joined with its separators.
    WCHAR line[64 + 32 + ESC_DOCNAME_CHARS + 40 + 11 + 6 + 6 * 3 + 1];
    // Fields that share a position become one line, in index order: user Anna and time 14:05 at
    // the same place print as Anna : 14:05. The done flags keep a joined field from being drawn
    // again on its own turn.
    for (INT f = 0; f < 6 && !failed; ++f) {
      if (done[f] || cover->position[f] == ESC_FIELD_HIDDEN) continue;
      lstrcpynW(line, textOf(f), static_cast<int>(sizeof line / sizeof line[0]));
      for (INT g = f + 1; g < 6; ++g) {
        if (done[g] || cover->position[g] != cover->position[f]) continue;
        // Marked before the sender test, so that an empty sender is skipped together with its
        // separator and does not come back as a line of its own.
        done[g] = true;
        const LPCWSTR more = textOf(g);
        if (g == ESC_COVER_SENDER && more[0] == 0) continue;
        const int at = lstrlenW(line);
        const int room = static_cast<int>(sizeof line / sizeof line[0]) - at;
        lstrcpynW(line + at, u" : ", room);
        lstrcpynW(line + at + 3, more, room - 3);
      }
      result = UI_DrawStamp(dc, plan, resolution, cover->position[f], font, line, colour, 0, FALSE);
      drew = true;
      if (result == -1) failed = true;
    }
    if (failed) break;
    UI_EscapeU32(dc, DRVESC_COVERMODE, 0);
    if (!drew) result = -1;
  } while (false);
  GlobalFree(cover);
  return result;
}

INT UI_DrawPageStamps(HDC dc, INT mode) {
  if (!dc) return -1;
  StampPlanRecord plan{};
  // The graphics driver tells the two ends apart by the input: none at a
  // page end, the u32 1 at the document end.
  const DWORD end = 1;
  const INT asked = mode == 1 ? UI_Escape(dc, DRVESC_GETSTAMPPLAN, sizeof end, &end, sizeof plan, &plan)
                              : UI_Escape(dc, DRVESC_GETSTAMPPLAN, 0, nullptr, sizeof plan, &plan);
  if (asked <= 0 || (plan.ownPage == 0 && plan.thisPage == 0 && plan.coverPage == 0)) return 1;
  DrvDevmode* dm = devmode_Alloc(0);
  if (!dm) return 1;
  INT result = 1;
  if (UI_GetJobDevmode(dc, dm) > 0) {
    bool started = false;
    if (plan.thisPage) result = UI_DrawTextStamp(dc, dm, &plan);
    if (plan.ownPage) {
      // At the document end a page has to be started for the stamp; the cover page below shares it
      // when both are asked for.
      if (mode == 1) started = StartPage(dc) > 0;
      result = UI_DrawTextStamp(dc, dm, &plan);
    }
    if (plan.coverPage) {
      if (mode == 1 && !started) started = StartPage(dc) > 0;
      result = UI_DrawFaxCover(dc, dm, &plan);
    }
    // Ends only a page that was started here; at a page end the application's own page is left to
    // the application.
    if (started) EndPage(dc);
  }
  GlobalFree(dm);
  return result;
}
