/*
 * Plays a document into a printer driver by calling its DDI entry points in the order GDI would,
 * and logs their answers. GdiDriver loads the driver and keeps the function table that
 * DrvEnableDriver fills in; Play looks up its entry points there, so Load must succeed first. Play
 * opens a PDEV and a surface, starts a spooler job, draws the pages shape by shape and takes
 * everything down in reverse. The free functions prepare the input: a DEVMODE built from the
 * printer's database, a sample page, and pages scaled to the device's resolution.
 */
#include "tools/gdiplay/GdiPlay.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/common/ddd_Access.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Defaults.h"
#include "platform/winerror.h"
#include "platform/wingdi_font.h"
#include "platform/winload.h"
#include "platform/winspool.h"

namespace {

using EnableDriverFn = BOOL (*)(ULONG, ULONG, DRVENABLEDATA*);
using DisableDriverFn = void (*)();
using EnablePdevFn = DHPDEV (*)(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*, HDEV, LPWSTR,
                                HANDLE);
using CompletePdevFn = void (*)(DHPDEV, HDEV);
using DisablePdevFn = void (*)(DHPDEV);
using EnableSurfaceFn = HSURF (*)(DHPDEV);
using DisableSurfaceFn = void (*)(DHPDEV);
using StartDocFn = BOOL (*)(SURFOBJ*, LPWSTR, DWORD);
using SurfaceFn = BOOL (*)(SURFOBJ*);
using EndDocFn = BOOL (*)(SURFOBJ*, FLONG);
using ResetPdevFn = BOOL (*)(DHPDEV, DHPDEV);
using EscapeFn = ULONG (*)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);
using BitBltFn = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*,
                          POINTL*, ROP4);

// A ROP4 holds a foreground and a background ROP3; both bytes are 0xF0 (PATCOPY), so the result
// depends on the brush alone and DrvBitBlt needs no source or mask.
constexpr ROP4 kPatCopy = 0xF0F0;
// R2_COPYPEN as both foreground and background mix: the brush colour replaces what is there.
constexpr ULONG kCopyPen = 0x0D0D;
using FillPathFn = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, ULONG, FLONG);
using StrokePathFn = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, ULONG);
using TextOutFn = BOOL (*)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*,
                           ULONG);
using StretchBltFn = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, void*, POINTL*, RECTL*, RECTL*,
                              POINTL*, ULONG);

// The ellipse in the bounds as GDI flattens it: four quarter Beziers.
PATHOBJ* ellipsePath(const GdiEllipse& e) {
  // Distance of the control points from the curve's end points, as a fraction of the radius, that
  // makes a cubic Bezier follow a quarter circle closely: 4/3 * (sqrt(2) - 1).
  const double k = 0.5522847498;
  const double cx = (e.left + e.right) / 2.0, cy = (e.top + e.bottom) / 2.0;
  const double rx = (e.right - e.left) / 2.0, ry = (e.bottom - e.top) / 2.0;
  // One start point plus three points for each quarter, beginning at the right-hand end; the last
  // point repeats the first so that the curve closes.
  const double pts[13][2] = {{cx + rx, cy},          {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry},
                             {cx, cy + ry},          {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry},
                             {cx - rx, cy},          {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry},
                             {cx, cy - ry},          {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry},
                             {cx + rx, cy}};
  POINTFIX fx[13];
  // FIX has four fraction bits, so coordinates are multiplied by 16, and 0.5 rounds to the nearest
  // step. For bounds 1400,600-2000,1000 the second point's y is 800 + 0.55228 * 200 = 910.457,
  // stored as 14567.
  for (int i = 0; i < 13; ++i)
    fx[i] = POINTFIX{static_cast<FIX>(pts[i][0] * 16 + 0.5), static_cast<FIX>(pts[i][1] * 16 + 0.5)};
  // The caller owns the returned path and releases it with EngDeletePath.
  PATHOBJ* po = tavo_sim_EngCreatePath(PO_ELLIPSE | PO_BEZIERS);
  tavo_sim_EngPathAdd(po, PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE | PD_BEZIERS, fx, 13);
  return po;
}

// An open polyline: without PD_CLOSEFIGURE the last point is not joined to the first. Whole
// coordinates convert to FIX exactly, so no rounding is needed. The caller deletes the path.
PATHOBJ* linePath(const GdiLine& l) {
  std::vector<POINTFIX> fx;
  for (const POINTL& p : l.points) fx.push_back(POINTFIX{p.x * 16, p.y * 16});
  PATHOBJ* po = tavo_sim_EngCreatePath(0);
  tavo_sim_EngPathAdd(po, PD_BEGINSUBPATH | PD_ENDSUBPATH, fx.data(), static_cast<ULONG>(fx.size()));
  return po;
}

LOGFONTW logFont(const GdiText& t) {
  LOGFONTW lf{};
  // A negative height asks for the em height; a positive one would be matched against the cell
  // height, which includes internal leading.
  lf.lfHeight = -t.emHeight;
  lf.lfWeight = t.weight;
  lf.lfItalic = t.italic ? 1 : 0;
  // Stops one short of LF_FACESIZE, so the zeroed last element always ends the name.
  for (size_t i = 0; i < t.face.size() && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = t.face[i];
  return lf;
}

// A text line as GDI hands it to a device: the realised font, the string
// with its glyph positions from the baseline origin, a trivial clip, the
// text colour as a solid brush, no opaque or extra rectangles.
BOOL playText(TextOutFn textOut, SURFOBJ* so, const GdiText& t) {
  // The string is placed from the baseline, while the text's own y is its top, so the font has to
  // be measured first.
  POINTL origin;
  if (!GdiPlay_TextOrigin(t, &origin)) return FALSE;
  const LOGFONTW lf = logFont(t);
  FONTOBJ* fo = tavo_sim_EngCreateFont(&lf, 0, 600);
  // Without a font no string is made, and without a string the driver is not called and FALSE is
  // returned.
  STROBJ* str = fo != nullptr ? tavo_sim_EngCreateString(fo, t.text.data(), static_cast<ULONG>(t.text.size()), origin,
                                                          SO_FLAG_DEFAULT_PLACEMENT | SO_HORIZONTAL, 0, 0)
                              : nullptr;
  BOOL b = FALSE;
  if (str != nullptr) {
    CLIPOBJ clip{};
    clip.iDComplexity = DC_TRIVIAL;
    clip.rclBounds = str->rclBkGround;
    BRUSHOBJ brush{};
    brush.iSolidColor = t.colour;
    b = textOut(so, str, fo, &clip, nullptr, nullptr, &brush, nullptr, nullptr, kCopyPen);
  }
  // The string was created from the font, so it is released first.
  if (str != nullptr) tavo_sim_EngDeleteString(str);
  if (fo != nullptr) tavo_sim_EngDeleteFont(fo);
  return b;
}

}  // namespace

// Moves from the top of the text to its baseline by adding the font's ascent: with a tmAscent of
// 136, y 2400 becomes 2536. On failure *origin is left untouched.
bool GdiPlay_TextOrigin(const GdiText& t, POINTL* origin) {
  const LOGFONTW lf = logFont(t);
  HFONT font = CreateFontIndirectW(&lf);
  HDC dc = CreateCompatibleDC(nullptr);
  TEXTMETRICW tm{};
  const bool ok = font != nullptr && dc != nullptr && SelectObject(dc, font) != nullptr && GetTextMetricsW(dc, &tm);
  // The DC goes first, because a font still selected into a DC cannot be deleted.
  if (dc != nullptr) DeleteDC(dc);
  if (font != nullptr) DeleteObject(font);
  if (ok) *origin = POINTL{t.x, t.y + tm.tmAscent};
  return ok;
}

// Has at least one shape of every kind that Play draws, so a single page goes through each of its
// drawing entry points.
GdiPage GdiPlay_SamplePage() {
  GdiPage page;
  page.rects.push_back({600, 600, 1200, 1000, 0xFF0000});
  page.ellipses.push_back({1400, 600, 2000, 1000, 0x0000FF});
  // The clip covers only the left half of the rectangle, x 600 to 900 of 600 to 1200, so a driver
  // that ignores clipping shows at once.
  page.clipped.push_back({{600, 1200, 1200, 1600, 0x00FF00}, {600, 1200, 900, 1600}});
  GdiLine line;
  line.points = {{1400, 1400}, {2000, 1400}};
  line.width = 20;
  // On the 600 units of this line, 100 on and 100 off gives three dashes, each followed by a gap.
  line.dashes = {100, 100};
  page.lines.push_back(line);
  GdiImage image;
  image.width = image.height = 4;
  // 16 pixels of 3 bytes. A row is 12 bytes, already a multiple of four, so Play hands this buffer
  // to the driver without copying it.
  for (int i = 0; i < 16; ++i) image.bgr.insert(image.bgr.end(), {0x80, 0x00, 0xFF});  // blue first
  image.dest = {600, 1800, 1000, 2200};
  page.images.push_back(image);
  page.texts.push_back({u"Arial", 150, u"Tavo sample", 600, 2400, 0x0000FF});
  page.texts.push_back({u"Times New Roman", 80, u"Two faces, three lines", 600, 2650, 0x00FF00});
  page.texts.push_back({u"Times New Roman", 80, u"HELLO world", 600, 2800, 0x000000});
  return page;
}

// Fills devmode with the database's defaults and then applies the settings one by one. The private
// printer data is needed only while doing so and is dropped at the end. On false, *error says
// which step failed and devmode may be partly filled.
bool GdiPlay_MakeDevmode(const char16_t* printerName, const GdiSettings& settings, DrvDevmode* devmode,
                         std::string* error) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName, &printer, nullptr)) {
    *error = "no such printer";
    return false;
  }
  // The settings library must be loaded before the database is opened and used; a failure skips
  // the later steps but still runs the clean-up at the end.
  HMODULE settingsModule = LoadLibraryA("tavojdm.dll");
  bool ok = settingsModule != nullptr && dm_LoadSettingsDll(settingsModule);
  DddDatabase* db = ok ? ddd_Open(printer) : nullptr;
  auto pd = std::make_unique<DrvPrinterData>();
  if (db == nullptr) {
    *error = ok ? "the printer's database does not open" : "the settings library does not load";
    ok = false;
  } else if (!item_SetAllDefaults(db, devmode, pd.get(), printerName)) {
    *error = "the database's defaults cannot be set";
    ok = false;
  }
  // The resolution as an application's DEVMODE carries it.
  GdiSettings all = {{20, 600}, {21, 600}};
  // The caller's settings come after the resolution, so an entry for 20 or 21 replaces the 600 set
  // here.
  all.insert(all.end(), settings.begin(), settings.end());
  for (const auto& [id, value] : all) {
    if (!ok) break;
    WORD type = 0;
    INT size = 0;
    DmValueSlot current = 0;
    const LONG v = value;
    // The read serves to learn the setting's type and size, which item_SetValue needs; the current
    // value itself is not used.
    if (dm_GetValue(id, devmode, pd.get(), &type, &size, &current) != DM_ST_OK ||
        !item_SetValue(id, devmode, pd.get(), size, type, &v)) {
      *error = "setting " + std::to_string(id) + " refused";
      ok = false;
    }
  }
  // Taken down in reverse order: the database is closed while the settings library is still
  // loaded.
  if (db != nullptr) ddd_Close(db);
  if (settingsModule != nullptr) {
    dm_UnloadSettingsDll();
    FreeLibrary(settingsModule);
  }
  ClosePrinter(printer);
  return ok;
}

// Unload does nothing without a module, so this also suits a driver that never loaded or was
// already unloaded.
GdiDriver::~GdiDriver() { Unload(); }

// Either leaves the driver loaded and enabled with data_ filled in, or returns false with module_
// null, so that Unload has nothing to undo.
bool GdiDriver::Load(std::string* error) {
  module_ = LoadLibraryA("tavoim.dll");
  if (module_ == nullptr) {
    *error = "tavoim.dll does not load";
    return false;
  }
  auto enable = tavo_proc<EnableDriverFn>(module_, "DrvEnableDriver");
  if (enable == nullptr || !enable(DDI_DRIVER_VERSION_NT5, sizeof data_, &data_)) {
    *error = "DrvEnableDriver failed";
    FreeLibrary(module_);
    module_ = nullptr;
    return false;
  }
  // Set only after DrvEnableDriver succeeds; Unload uses it to pair that call with
  // DrvDisableDriver.
  enabled_ = true;
  return true;
}

// DrvDisableDriver has to run while its code is still mapped, so it precedes FreeLibrary. Pointers
// taken from Entry must not be called afterwards.
void GdiDriver::Unload() {
  if (module_ == nullptr) return;
  if (enabled_) {
    if (auto disable = tavo_proc<DisableDriverFn>(module_, "DrvDisableDriver")) disable();
  }
  enabled_ = false;
  FreeLibrary(module_);
  module_ = nullptr;
}

// Searches the table by function index, as a driver may list its functions in any order; an index
// it does not list gives null.
PFN GdiDriver::Entry(ULONG index) const {
  for (ULONG i = 0; i < data_.c; ++i)
    if (data_.pdrvfn[i].iFunc == index) return data_.pdrvfn[i].pfn;
  return nullptr;
}

// Converts from units per inch to the device's dots per inch, separately for each axis. from must
// not be zero; Play calls this only for a positive unitsPerInch.
GdiPage GdiPlay_ScalePage(const GdiPage& page, LONG from, LONG toX, LONG toY) {
  // Half the divisor is added to round to the nearest dot: 100 at 300 units per inch becomes (100
  // * 200 + 150) / 300 = 67 at 200 dpi. The product is 64-bit so that large coordinates do not
  // overflow.
  auto x = [&](LONG v) { return static_cast<LONG>((static_cast<int64_t>(v) * toX + from / 2) / from); };
  auto y = [&](LONG v) { return static_cast<LONG>((static_cast<int64_t>(v) * toY + from / 2) / from); };
  auto rect = [&](RECTL r) { return RECTL{x(r.left), y(r.top), x(r.right), y(r.bottom)}; };
  // Pen widths and dash lengths have no axis of their own, so they take the horizontal ratio.
  const float lengths = static_cast<float>(toX) / static_cast<float>(from);
  // Starting from a copy keeps what does not scale, such as colours, strings and image pixels.
  GdiPage out = page;
  // Edges are scaled rather than widths, so shapes that share an edge before scaling still share
  // it afterwards.
  for (GdiRect& r : out.rects) r = {x(r.left), y(r.top), x(r.right), y(r.bottom), r.colour};
  for (GdiEllipse& e : out.ellipses) e = {x(e.left), y(e.top), x(e.right), y(e.bottom), e.colour};
  for (GdiClippedRect& c : out.clipped) {
    c.rect = {x(c.rect.left), y(c.rect.top), x(c.rect.right), y(c.rect.bottom), c.rect.colour};
    c.clip = rect(c.clip);
  }
  for (GdiLine& l : out.lines) {
    for (POINTL& p : l.points) p = {x(p.x), y(p.y)};
    l.width *= lengths;
    for (float& d : l.dashes) d *= lengths;
  }
  for (GdiImage& im : out.images) im.dest = rect(im.dest);
  for (GdiText& t : out.texts) {
    t.emHeight = y(t.emHeight);
    t.x = x(t.x);
    t.y = y(t.y);
  }
  return out;
}

// Results go into r: one entry in calls for each answer noted, and the first failure in error. A
// failed drawing call does not stop the page; the remaining calls are still made and logged.
void GdiDriver::Play(const char16_t* printerName, const DrvDevmode* devmode, const GdiDocument& doc,
                     GdiPlayResult* r) const {
  r->ok = true;
  // Logs a line such as "DrvBitBlt 1". Only the first failure sets error, so later ones that
  // follow from it do not hide the cause.
  auto note = [r](const std::string& name, long answer, bool good) {
    r->calls.push_back(name + " " + std::to_string(answer));
    if (!good && r->ok) {
      r->ok = false;
      r->error = name + " failed";
    }
  };
  auto enablePdev = EntryAs<EnablePdevFn>(INDEX_DrvEnablePDEV);
  auto completePdev = EntryAs<CompletePdevFn>(INDEX_DrvCompletePDEV);
  auto disablePdev = EntryAs<DisablePdevFn>(INDEX_DrvDisablePDEV);
  auto enableSurface = EntryAs<EnableSurfaceFn>(INDEX_DrvEnableSurface);
  auto disableSurface = EntryAs<DisableSurfaceFn>(INDEX_DrvDisableSurface);
  auto startDoc = EntryAs<StartDocFn>(INDEX_DrvStartDoc);
  auto startPage = EntryAs<SurfaceFn>(INDEX_DrvStartPage);
  auto sendPage = EntryAs<SurfaceFn>(INDEX_DrvSendPage);
  auto endDoc = EntryAs<EndDocFn>(INDEX_DrvEndDoc);
  auto bitBlt = EntryAs<BitBltFn>(INDEX_DrvBitBlt);
  auto resetPdev = EntryAs<ResetPdevFn>(INDEX_DrvResetPDEV);
  auto fillPath = EntryAs<FillPathFn>(INDEX_DrvFillPath);
  auto strokePath = EntryAs<StrokePathFn>(INDEX_DrvStrokePath);
  auto stretchBlt = EntryAs<StretchBltFn>(INDEX_DrvStretchBlt);
  auto textOut = EntryAs<TextOutFn>(INDEX_DrvTextOut);
  // Checked before the printer is opened, so returning here leaves nothing to release.
  if (!enablePdev || !completePdev || !disablePdev || !enableSurface || !disableSurface || !startDoc ||
      !startPage || !sendPage || !endDoc || !bitBlt || !fillPath || !strokePath || !stretchBlt || !textOut) {
    r->ok = false;
    r->error = "an entry point is missing from the driver's table";
    return;
  }
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName, &printer, nullptr)) {
    r->ok = false;
    r->error = "no such printer";
    return;
  }
  // The engine's device: any handle of GDI's own.
  HDEV hdev = reinterpret_cast<HDEV>(static_cast<ULONG_PTR>(0x5EED0));
  // GDI keeps the driver's functions for the device: the engine's own
  // drawing of the blts the driver hands back goes through them.
  tavo_sim_EngSetDriver(hdev, &data_);
  std::u16string device(printerName);
  // The driver gets a writable DEVMODE, so it works on a copy and the caller's stays unchanged; a
  // null devmode is passed on as null.
  auto dm = devmode ? std::make_unique<DrvDevmode>(*devmode) : nullptr;
  // gdiInfo is filled in here, and its ulLogPixelsX and ulLogPixelsY later set the scale of the
  // pages.
  DHPDEV pdev = enablePdev(dm ? &dm->pub : nullptr, nullptr, 0, nullptr, sizeof r->gdiInfo,
                           reinterpret_cast<ULONG*>(&r->gdiInfo), sizeof r->devInfo, &r->devInfo, hdev,
                           device.data(), printer);
  note("DrvEnablePDEV", pdev != nullptr, pdev != nullptr);
  if (pdev != nullptr) {
    // Tells the driver the engine's handle for the device, which has to happen before it creates
    // its surface.
    completePdev(pdev, hdev);
    HSURF surface = enableSurface(pdev);
    note("DrvEnableSurface", surface != nullptr, surface != nullptr);
    SURFOBJ* so = surface ? EngLockSurface(surface) : nullptr;
    if (so != nullptr) {
      r->surfaceSize = so->sizlBitmap;
      tavo_sim_EngSurfaceInfo(surface, nullptr, &r->hooks);
      DOC_INFO_1W info{};
      std::u16string name = doc.name;
      info.pDocName = name.data();
      // The spooler job is opened first because DrvStartDoc is given its id.
      r->jobId = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
      BOOL b = startDoc(so, name.data(), r->jobId);
      note("DrvStartDoc", b, b);
      auto escape = EntryAs<EscapeFn>(INDEX_DrvEscape);
      // Escapes go out once, before the first page. Any answer counts as good, and only a driver
      // without DrvEscape is noted as failed, with answer 0.
      for (const auto& [code, input] : doc.escapes) {
        std::vector<uint8_t> in = input;
        const ULONG answer = escape ? escape(so, code, static_cast<ULONG>(in.size()), in.data(), 0, nullptr) : 0;
        note("DrvEscape", static_cast<long>(answer), escape != nullptr);
      }
      size_t done = 0;
      for (const GdiPage& drawn : doc.pages) {
        const GdiPage page = doc.unitsPerInch > 0
                                 ? GdiPlay_ScalePage(drawn, doc.unitsPerInch, static_cast<LONG>(r->gdiInfo.ulLogPixelsX),
                                                     static_cast<LONG>(r->gdiInfo.ulLogPixelsY))
                                 : drawn;
        // done is the number of pages already played: with resetAfter 1 the reset falls between
        // pages 1 and 2. Zero means no reset, and a value not below the page count never takes
        // effect.
        if (doc.resetAfter != 0 && done == doc.resetAfter) {
          // ResetDC: the new PDEV first, then the job moves, then the old goes.
          GDIINFO gi{};
          DEVINFO di{};
          auto freshDm = doc.resetDevmode ? std::make_unique<DrvDevmode>(*doc.resetDevmode) : nullptr;
          // Uses the reset DEVMODE if there is one, otherwise the one the document began with,
          // otherwise null.
          DEVMODEW* freshPub = freshDm ? &freshDm->pub : dm ? &dm->pub : nullptr;
          DHPDEV fresh = enablePdev(freshPub, nullptr, 0, nullptr, sizeof gi,
                                    reinterpret_cast<ULONG*>(&gi), sizeof di, &di, hdev, device.data(), printer);
          note("DrvEnablePDEV", fresh != nullptr, fresh != nullptr);
          if (fresh != nullptr) {
            // Both PDEVs exist at this point, so the driver can carry state from the old to the
            // new before the old one is disabled.
            b = resetPdev(pdev, fresh);
            note("DrvResetPDEV", b, b);
            completePdev(fresh, hdev);
            HSURF freshSurface = enableSurface(fresh);
            note("DrvEnableSurface", freshSurface != nullptr, freshSurface != nullptr);
            // The old surface is unlocked before the driver is told to delete it; from here on
            // pdev, surface and so all refer to the new device.
            EngUnlockSurface(so);
            disableSurface(pdev);
            disablePdev(pdev);
            pdev = fresh;
            surface = freshSurface;
            so = surface ? EngLockSurface(surface) : nullptr;
            // Leaves the page loop without a surface: DrvEndDoc is skipped below, but the job is
            // still ended and the new PDEV disabled.
            if (so == nullptr) break;
            // The new surface needs its own DrvStartDoc; the same job id keeps all pages in one
            // spooler job.
            b = startDoc(so, name.data(), r->jobId);
            note("DrvStartDoc", b, b);
          }
        }
        ++done;
        // Reports the page about to start, counted from 1, and the total.
        if (doc.onPage) doc.onPage(done, doc.pages.size());
        b = startPage(so);
        note("DrvStartPage", b, b);
        // Shapes are drawn kind by kind, so where they overlap, images cover lines and text ends
        // up on top.
        for (const GdiRect& rect : page.rects) {
          RECTL rl = {rect.left, rect.top, rect.right, rect.bottom};
          BRUSHOBJ brush{};
          brush.iSolidColor = rect.colour;
          CLIPOBJ clip{};
          clip.iDComplexity = DC_TRIVIAL;
          clip.rclBounds = rl;
          b = bitBlt(so, nullptr, nullptr, &clip, nullptr, &rl, nullptr, nullptr, &brush, nullptr, kPatCopy);
          note("DrvBitBlt", b, b);
        }
        for (const GdiClippedRect& c : page.clipped) {
          RECTL rl = {c.rect.left, c.rect.top, c.rect.right, c.rect.bottom};
          BRUSHOBJ brush{};
          brush.iSolidColor = c.rect.colour;
          CLIPOBJ clip{};
          // DC_RECT obliges the driver to cut the fill to rclBounds, which may be smaller than the
          // target rectangle.
          clip.iDComplexity = DC_RECT;
          clip.rclBounds = c.clip;
          b = bitBlt(so, nullptr, nullptr, &clip, nullptr, &rl, nullptr, nullptr, &brush, nullptr, kPatCopy);
          note("DrvBitBlt", b, b);
        }
        for (const GdiEllipse& e : page.ellipses) {
          PATHOBJ* po = ellipsePath(e);
          BRUSHOBJ brush{};
          brush.iSolidColor = e.colour;
          CLIPOBJ clip{};
          clip.iDComplexity = DC_TRIVIAL;
          b = fillPath(so, po, &clip, &brush, nullptr, kCopyPen, FP_ALTERNATEMODE);
          EngDeletePath(po);
          note("DrvFillPath", b, b);
        }
        for (const GdiLine& l : page.lines) {
          PATHOBJ* po = linePath(l);
          BRUSHOBJ brush{};
          brush.iSolidColor = l.colour;
          // la.pstyle points into this vector, so it has to live until DrvStrokePath returns.
          std::vector<FLOAT_LONG> style(l.dashes.size());
          LINEATTRS la{};
          // A positive width makes a geometric pen, whose width and dashes are read as floats.
          // Otherwise the pen is cosmetic, one device unit wide, and the same union fields are
          // read as integers, so a dash of 2.7 becomes 2.
          if (l.width > 0) {
            la.fl = LA_GEOMETRIC;
            la.iJoin = JOIN_ROUND;
            la.iEndCap = ENDCAP_BUTT;
            la.elWidth.e = l.width;
            la.eMiterLimit = 10;
            for (size_t i = 0; i < style.size(); ++i) style[i].e = l.dashes[i];
          } else {
            la.elWidth.l = 1;
            for (size_t i = 0; i < style.size(); ++i) style[i].l = static_cast<LONG>(l.dashes[i]);
          }
          la.cstyle = static_cast<ULONG>(style.size());
          // No dashes means a null style with a count of 0, which is a solid line.
          la.pstyle = style.empty() ? nullptr : style.data();
          XFORMOBJ identity{};
          b = strokePath(so, po, nullptr, &identity, &brush, nullptr, &la, kCopyPen);
          EngDeletePath(po);
          note("DrvStrokePath", b, b);
        }
        for (const GdiImage& im : page.images) {
          // A DIB's rows are padded to four bytes; rows the image lacks are black.
          const size_t row = static_cast<size_t>(std::max<LONG>(im.width, 0)) * 3;
          // Rounds up to a multiple of four: 5 pixels take 15 bytes and get a stride of 16.
          const LONG stride = static_cast<LONG>((row + 3) & ~size_t{3});
          const size_t rows = static_cast<size_t>(std::max<LONG>(im.height, 0));
          std::vector<uint8_t> bits;
          uint8_t* scan0 = nullptr;
          // The caller's buffer can be used directly only if its rows need no padding and none are
          // missing.
          if (row > 0 && rows > 0 && static_cast<size_t>(stride) == row && im.bgr.size() >= row * rows) {
            // Already the DIB's layout: the driver only reads its source.
            scan0 = const_cast<uint8_t*>(im.bgr.data());
          } else {
            bits.assign(static_cast<size_t>(stride) * rows, 0);
            // Copies as much as the image has: with 5 by 3 pixels but only 20 bytes, row 0 gets
            // 15, row 1 gets 5 and row 2 stays zero.
            for (size_t y = 0; y < rows && y * row < im.bgr.size(); ++y)
              std::memcpy(bits.data() + y * static_cast<size_t>(stride), im.bgr.data() + y * row,
                          std::min(row, im.bgr.size() - y * row));
            scan0 = bits.data();
          }
          SURFOBJ src{};
          src.sizlBitmap = {im.width, im.height};
          // With a positive lDelta the first scan line is the top one and lies at the start of the
          // buffer, so both pointers are equal.
          src.pvBits = src.pvScan0 = scan0;
          src.lDelta = stride;
          src.iBitmapFormat = BMF_24BPP;
          src.iType = STYPE_BITMAP;
          src.fjBitmap = BMF_TOPDOWN;
          // Application pixels are blue first, as the device's (PAL_BGR).
          XLATEOBJ x{};
          x.flXlate = XO_TRIVIAL;
          RECTL dest = im.dest;
          // The whole source is stretched onto dest; a scaled page changes only dest, never the
          // pixels.
          RECTL from = {0, 0, im.width, im.height};
          b = stretchBlt(so, &src, nullptr, nullptr, &x, nullptr, nullptr, &dest, &from, nullptr, 0);
          note("DrvStretchBlt", b, b);
        }
        for (const GdiText& t : page.texts) {
          b = playText(textOut, so, t);
          note("DrvTextOut", b, b);
        }
        b = sendPage(so);
        note("DrvSendPage", b, b);
      }
      // Null only when the surface after a reset could not be locked.
      if (so != nullptr) {
        b = endDoc(so, 0);
        note("DrvEndDoc", b, b);
        EngUnlockSurface(so);
      }
      // The spooler job ends after DrvEndDoc, so the driver can still write its closing data to
      // it. A job id of 0 means that StartDocPrinterW opened none.
      if (r->jobId != 0) EndDocPrinter(printer);
    }
    // The surface belongs to the PDEV and so goes first; after a reset, pdev is the new one, as
    // the old was disabled during the reset.
    disableSurface(pdev);
    disablePdev(pdev);
  }
  ClosePrinter(printer);
}
