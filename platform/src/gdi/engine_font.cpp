// The printer-driver engine's fonts and strings: FONTOBJ over the GDI text
// area's fonts (outlines as paths, glyph images), its transform and
// metrics, STROBJ enumeration, glyph sets, engine memory and resources.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gdi/gdi_text_internal.h"
#include "kernel/nls_internal.h"
#include "platform/winddi.h"
#include "platform/winerror.h"
#include "platform/wingdi_font.h"
#include "platform/winload.h"

namespace {

// One subpath record of a glyph's device path.
struct PathRecord {
  FLONG flags = 0;
  std::vector<POINTFIX> points;
};

// What GDI hands out for a glyph of a realisation, without the path object
// (each hand-out gets a path of its own).
struct GlyphShape {
  GLYPHDATA data{};
  std::vector<BYTE> bits;           // FO_GLYPHBITS: GLYPHBITS and its rows
  std::vector<PathRecord> records;  // FO_PATHOBJ
};

// A font as GDI realises it: the logical font at a resolution with its
// simulations, its metrics and the glyphs asked of it so far. Every FONTOBJ
// made for the same font shares one, and it is kept a while after the last
// is deleted, as GDI keeps realisations: the next page's text finds its
// glyphs, and its iUniq, by which a driver knows the glyphs it has already
// sent, stays the same.
struct Realisation {
  LOGFONTW lf{};  // the face name zero-filled after its end
  FLONG simulations = 0;
  ULONG dpi = 0;
  unsigned root = 0;  // the GDI text area's font root it was made under
  ULONG uniq = 0;
  int users = 0;
  std::vector<BYTE> ifi;  // IFIMETRICS and its names
  XFORML xform{};
  ULONG cxMax = 0;
  TEXTMETRICW tm{};
  std::unordered_map<uint64_t, std::shared_ptr<const GlyphShape>> glyphs;  // by mode << 32 | handle
  std::unordered_map<WCHAR, SHORT> advances;  // GGO_METRICS cell increments, for strings
};

// Kept realisations nobody uses, and glyphs and advances kept a realisation.
constexpr size_t kIdleRealisations = 16;
constexpr size_t kGlyphsKept = 1024;
constexpr size_t kAdvancesKept = 4096;

struct Font {
  FONTOBJ obj{};  // first: the FONTOBJ handed out is the font
  std::shared_ptr<Realisation> real;  // none for a device font
  HDC dc = nullptr;                   // opened for the first glyph the realisation lacks
  HFONT font = nullptr;
  XFORMOBJ xform{};
  // What the last FONTOBJ_cGetGlyphs handed out.
  std::shared_ptr<const GlyphShape> shape;
  GLYPHDATA data{};
  PATHOBJ* path = nullptr;
};

struct String {
  STROBJ obj{};  // first
  std::vector<GLYPHPOS> glyphs;
  std::u16string text;
  ULONG batch = 0;
  ULONG next = 0;
};

struct Text {
  std::mutex lock;
  std::unordered_map<const FONTOBJ*, std::unique_ptr<Font>> fonts;
  std::unordered_map<const STROBJ*, std::unique_ptr<String>> strings;
  std::list<std::shared_ptr<Realisation>> realisations;  // most recently made or found first
  ULONG uniq = 0;
};

Text& text() {
  static Text* t = new Text;  // outlives static destructors of modules
  return *t;
}

Font* findFont(Text& t, const FONTOBJ* o) {
  auto it = t.fonts.find(o);
  return it == t.fonts.end() ? nullptr : it->second.get();
}

String* findString(Text& t, const STROBJ* o) {
  auto it = t.strings.find(o);
  return it == t.strings.end() ? nullptr : it->second.get();
}

const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

FIXED fixedOf(double v) {
  const auto raw = static_cast<int32_t>(std::lround(v * 65536));
  FIXED f;
  std::memcpy(&f, &raw, sizeof f);
  return f;
}

// The glyphs of a font with an escapement turn with its baseline
// (counter-clockwise, tenths of a degree), as GDI draws them.
MAT2 glyphMatrix(const LOGFONTW& lf) {
  if (lf.lfEscapement == 0) return kIdentity;
  const double e = lf.lfEscapement / 10.0 * M_PI / 180.0;
  return MAT2{fixedOf(std::cos(e)), fixedOf(std::sin(e)), fixedOf(-std::sin(e)), fixedOf(std::cos(e))};
}

LONG fixedToFix(FIXED f) {
  int32_t v;
  std::memcpy(&v, &f, 4);
  // 16.16 to 28.4, rounded.
  return static_cast<LONG>((static_cast<int64_t>(v) + (1 << 11)) >> 12);
}

POINTFIX devicePoint(const POINTFX& p) { return POINTFIX{fixedToFix(p.x), -fixedToFix(p.y)}; }

// The outline GDI gives (y up, quadratic and cubic splines) as the records
// of a device path (y down): per contour a start with its lines, Bezier
// runs, and the close.
std::vector<PathRecord> outlineRecords(const std::vector<BYTE>& native) {
  std::vector<PathRecord> out;
  size_t at = 0;
  while (at + sizeof(TTPOLYGONHEADER) <= native.size()) {
    TTPOLYGONHEADER h;
    std::memcpy(&h, &native[at], sizeof h);
    if (h.cb < sizeof h || at + h.cb > native.size()) break;
    const size_t end = at + h.cb;
    size_t p = at + sizeof h;
    std::vector<POINTFIX> lines = {devicePoint(h.pfxStart)};
    std::vector<POINTFIX> curves;
    // The contour's records: the first begins it, the last ends and closes it.
    std::vector<PathRecord> records;
    POINTFIX current = lines[0];
    auto flushLines = [&]() {
      if (!lines.empty()) records.push_back({static_cast<FLONG>(records.empty() ? PD_BEGINSUBPATH : 0), lines});
      lines.clear();
    };
    auto flushCurves = [&]() {
      if (!curves.empty()) records.push_back({static_cast<FLONG>((records.empty() ? PD_BEGINSUBPATH : 0) | PD_BEZIERS), curves});
      curves.clear();
    };
    while (p + 4 <= end) {
      WORD type, n;
      std::memcpy(&type, &native[p], 2);
      std::memcpy(&n, &native[p + 2], 2);
      p += 4;
      if (p + static_cast<size_t>(n) * 8 > end) break;
      std::vector<POINTFIX> pts(n);
      for (WORD i = 0; i < n; ++i) {
        POINTFX q;
        std::memcpy(&q, &native[p + i * 8u], 8);
        pts[i] = devicePoint(q);
      }
      p += static_cast<size_t>(n) * 8;
      if (type == TT_PRIM_LINE) {
        flushCurves();
        lines.insert(lines.end(), pts.begin(), pts.end());
        if (!pts.empty()) current = pts.back();
      } else if (type == TT_PRIM_QSPLINE) {
        flushLines();
        // Controls with implied on-curve midpoints; the last point is on.
        for (WORD i = 0; i + 1 < n; ++i) {
          const POINTFIX c = pts[i];
          const POINTFIX to = i + 2 == n ? pts[i + 1]
                                         : POINTFIX{(pts[i].x + pts[i + 1].x) / 2, (pts[i].y + pts[i + 1].y) / 2};
          curves.push_back({current.x + 2 * (c.x - current.x) / 3, current.y + 2 * (c.y - current.y) / 3});
          curves.push_back({to.x + 2 * (c.x - to.x) / 3, to.y + 2 * (c.y - to.y) / 3});
          curves.push_back(to);
          current = to;
        }
      } else if (type == TT_PRIM_CSPLINE && n % 3 == 0) {
        flushLines();
        curves.insert(curves.end(), pts.begin(), pts.end());
        if (!pts.empty()) current = pts.back();
      }
    }
    flushLines();
    flushCurves();
    if (!records.empty()) records.back().flags |= PD_ENDSUBPATH | PD_CLOSEFIGURE;
    for (PathRecord& r : records) out.push_back(std::move(r));
    at = end;
  }
  return out;
}

PATHOBJ* makePath(const std::vector<PathRecord>& records) {
  PATHOBJ* po = tavo_sim_EngCreatePath(0);
  if (po == nullptr) return nullptr;
  for (const PathRecord& r : records)
    tavo_sim_EngPathAdd(po, r.flags, r.points.data(), static_cast<ULONG>(r.points.size()));
  return po;
}

void putName(std::vector<BYTE>* block, PTRDIFF* field, const std::string& name) {
  *field = static_cast<PTRDIFF>(block->size());
  std::u16string w = tavo::nls::FromAnsi(name);
  w.push_back(0);
  const size_t at = block->size();
  block->resize(at + w.size() * 2);
  std::memcpy(block->data() + at, w.data(), w.size() * 2);
}

// The IFIMETRICS of the font in its design units (the face read again at
// one pixel a unit), with the family, style, face and full names.
bool buildIfi(HDC fontDc, const LOGFONTW& lf, Realisation* r) {
  UINT need = GetOutlineTextMetricsA(fontDc, 0, nullptr);
  if (need == 0) return false;
  std::vector<BYTE> otmBytes(need);
  auto* otm = reinterpret_cast<OUTLINETEXTMETRICA*>(otmBytes.data());
  if (GetOutlineTextMetricsA(fontDc, need, otm) == 0) return false;
  const UINT em = otm->otmEMSquare;
  LOGFONTW design = lf;
  design.lfHeight = -static_cast<LONG>(em);
  design.lfWidth = 0;
  HFONT unitFont = CreateFontIndirectW(&design);
  HDC dc = CreateCompatibleDC(nullptr);
  if (unitFont == nullptr || dc == nullptr) {
    if (unitFont != nullptr) DeleteObject(unitFont);
    if (dc != nullptr) DeleteDC(dc);
    return false;
  }
  SelectObject(dc, unitFont);
  need = GetOutlineTextMetricsA(dc, 0, nullptr);
  std::vector<BYTE> unitBytes(need);
  auto* u = reinterpret_cast<OUTLINETEXTMETRICA*>(unitBytes.data());
  const bool ok = need != 0 && GetOutlineTextMetricsA(dc, need, u) != 0;
  DeleteDC(dc);
  DeleteObject(unitFont);
  if (!ok) return false;
  auto name = [&](PSTR field) {
    return std::string(reinterpret_cast<const char*>(unitBytes.data()) + reinterpret_cast<uintptr_t>(field));
  };
  IFIMETRICS ifi{};
  const TEXTMETRICA& tm = u->otmTextMetrics;
  ifi.jWinCharSet = tm.tmCharSet;
  ifi.jWinPitchAndFamily = tm.tmPitchAndFamily;
  ifi.usWinWeight = static_cast<USHORT>(tm.tmWeight);
  ifi.flInfo = FM_INFO_TECH_TRUETYPE | FM_INFO_ARB_XFORMS | FM_INFO_RIGHT_HANDED;
  ifi.fsSelection = static_cast<USHORT>(u->otmfsSelection);
  ifi.fsType = static_cast<USHORT>(u->otmfsType);
  ifi.lItalicAngle = u->otmItalicAngle;
  auto fw = [](LONG v) { return static_cast<FWORD>(std::clamp<LONG>(v, -32768, 32767)); };
  ifi.fwdUnitsPerEm = fw(static_cast<LONG>(em));
  ifi.fwdLowestPPEm = fw(static_cast<LONG>(u->otmusMinimumPPEM));
  ifi.fwdWinAscender = fw(tm.tmAscent);
  ifi.fwdWinDescender = fw(tm.tmDescent);
  ifi.fwdMacAscender = ifi.fwdTypoAscender = fw(u->otmAscent);
  ifi.fwdMacDescender = ifi.fwdTypoDescender = fw(u->otmDescent);
  ifi.fwdMacLineGap = ifi.fwdTypoLineGap = fw(static_cast<LONG>(u->otmLineGap));
  ifi.fwdAveCharWidth = fw(tm.tmAveCharWidth);
  ifi.fwdMaxCharInc = fw(tm.tmMaxCharWidth);
  ifi.fwdCapHeight = fw(static_cast<LONG>(u->otmsCapEmHeight));
  ifi.fwdXHeight = fw(static_cast<LONG>(u->otmsXHeight));
  ifi.fwdUnderscoreSize = fw(u->otmsUnderscoreSize);
  ifi.fwdUnderscorePosition = fw(u->otmsUnderscorePosition);
  ifi.fwdStrikeoutSize = fw(static_cast<LONG>(u->otmsStrikeoutSize));
  ifi.fwdStrikeoutPosition = fw(u->otmsStrikeoutPosition);
  ifi.chFirstChar = tm.tmFirstChar;
  ifi.chLastChar = tm.tmLastChar;
  ifi.chDefaultChar = tm.tmDefaultChar;
  ifi.chBreakChar = tm.tmBreakChar;
  ifi.wcFirstChar = tm.tmFirstChar;
  ifi.wcLastChar = 0xFFFD;
  ifi.wcDefaultChar = tm.tmDefaultChar;
  ifi.wcBreakChar = tm.tmBreakChar;
  ifi.ptlBaseline = POINTL{1, 0};
  ifi.ptlAspect = POINTL{tm.tmDigitizedAspectX, tm.tmDigitizedAspectY};
  ifi.ptlCaret = POINTL{0, 1};
  ifi.rclFontBox = u->otmrcFontBox;
  std::memcpy(ifi.achVendId, "Unkn", 4);
  ifi.panose = u->otmPanoseNumber;
  std::vector<BYTE>& b = r->ifi;
  b.assign(sizeof ifi, 0);
  putName(&b, &ifi.dpwszFamilyName, name(u->otmpFamilyName));
  putName(&b, &ifi.dpwszStyleName, name(u->otmpStyleName));
  putName(&b, &ifi.dpwszFaceName, name(u->otmpFaceName));
  putName(&b, &ifi.dpwszUniqueName, name(u->otmpFullName));
  b.resize((b.size() + 7) & ~size_t{7});
  ifi.cjThis = static_cast<ULONG>(b.size());
  std::memcpy(b.data(), &ifi, sizeof ifi);
  // Notional units to device pixels; y as notional space has it.
  const double scale = static_cast<double>(-otm->otmTextMetrics.tmInternalLeading +
                                           otm->otmTextMetrics.tmHeight) / em;
  const double scaleX = lf.lfWidth > 0 && tm.tmAveCharWidth > 0
                            ? static_cast<double>(otm->otmTextMetrics.tmAveCharWidth) / tm.tmAveCharWidth
                            : scale;
  r->xform = {static_cast<FLOAT>(scaleX), 0, 0, static_cast<FLOAT>(scale), 0, 0};
  r->cxMax = static_cast<ULONG>(otm->otmTextMetrics.tmMaxCharWidth);
  return true;
}

void freeFont(Font* f) {
  if (f->path != nullptr) EngDeletePath(f->path);
  tavo_sim_EngForgetXform(&f->xform);
  if (f->dc != nullptr) DeleteDC(f->dc);
  if (f->font != nullptr) DeleteObject(f->font);
}

// The logical font as a key: nothing after the face name's end counts, and
// a name that fills the field is cut as CreateFontIndirectW cuts it.
LOGFONTW keyOf(const LOGFONTW& lf) {
  LOGFONTW k = lf;
  bool ended = false;
  for (WCHAR& c : k.lfFaceName) {
    if (ended) c = 0;
    ended = ended || c == 0;
  }
  k.lfFaceName[LF_FACESIZE - 1] = 0;
  return k;
}

// The GDI font of the realisation, opened when a glyph or an advance is
// not kept yet.
bool openGdi(Font* f) {
  if (f->dc != nullptr) return true;
  f->dc = CreateCompatibleDC(nullptr);
  f->font = f->dc != nullptr ? CreateFontIndirectW(&f->real->lf) : nullptr;
  return f->font != nullptr && SelectObject(f->dc, f->font) != nullptr;
}

// Drops the realisations nobody uses beyond the bound, the oldest first.
void trimIdle(Text& t) {
  size_t idle = 0;
  for (auto it = t.realisations.begin(); it != t.realisations.end();) {
    if ((*it)->users == 0 && ++idle > kIdleRealisations)
      it = t.realisations.erase(it);
    else
      ++it;
  }
}

// One glyph through GetGlyphOutlineW: its advance and box, then its image
// or its path.
bool loadGlyph(Font* f, HGLYPH hg, ULONG mode, GlyphShape* g) {
  if (!openGdi(f)) return false;
  const MAT2 m = glyphMatrix(f->real->lf);
  GLYPHMETRICS gm{};
  if (GetGlyphOutlineW(f->dc, hg, GGO_METRICS, &gm, 0, nullptr, &m) == GDI_ERROR) return false;
  GLYPHDATA& d = g->data;
  d.hg = hg;
  d.fxD = gm.gmCellIncX * 16;
  d.fxA = gm.gmptGlyphOrigin.x * 16;
  d.fxAB = (gm.gmptGlyphOrigin.x + static_cast<LONG>(gm.gmBlackBoxX)) * 16;
  d.fxInkTop = gm.gmptGlyphOrigin.y * 16;
  d.fxInkBottom = (gm.gmptGlyphOrigin.y - static_cast<LONG>(gm.gmBlackBoxY)) * 16;
  d.rclInk = RECTL{gm.gmptGlyphOrigin.x, -gm.gmptGlyphOrigin.y, gm.gmptGlyphOrigin.x + static_cast<LONG>(gm.gmBlackBoxX),
                   -gm.gmptGlyphOrigin.y + static_cast<LONG>(gm.gmBlackBoxY)};
  d.ptqD.x.u.HighPart = gm.gmCellIncX;
  d.ptqD.y.u.HighPart = -gm.gmCellIncY;
  if (mode == FO_PATHOBJ) {
    const DWORD size = GetGlyphOutlineW(f->dc, hg, GGO_NATIVE, &gm, 0, nullptr, &m);
    if (size == GDI_ERROR) return false;
    std::vector<BYTE> native(size);
    if (size > 0 && GetGlyphOutlineW(f->dc, hg, GGO_NATIVE, &gm, size, native.data(), &m) == GDI_ERROR)
      return false;
    g->records = outlineRecords(native);
    return true;
  }
  const DWORD size = GetGlyphOutlineW(f->dc, hg, GGO_BITMAP, &gm, 0, nullptr, &m);
  if (size == GDI_ERROR) return false;
  std::vector<BYTE> rows(size);
  if (size > 0 && GetGlyphOutlineW(f->dc, hg, GGO_BITMAP, &gm, size, rows.data(), &m) == GDI_ERROR)
    return false;
  // No ink (a space): one blank pixel, as GDI hands it.
  const LONG w = size == 0 ? 1 : static_cast<LONG>(gm.gmBlackBoxX);
  const LONG h = size == 0 ? 1 : static_cast<LONG>(gm.gmBlackBoxY);
  const LONG rowBytes = (w + 7) / 8, stride = (w + 31) / 32 * 4;
  g->bits.assign(offsetof(GLYPHBITS, aj) + std::max<size_t>(4, static_cast<size_t>(rowBytes * h)), 0);
  GLYPHBITS head{};
  head.ptlOrigin = POINTL{gm.gmptGlyphOrigin.x, -gm.gmptGlyphOrigin.y};
  head.sizlBitmap = SIZEL{w, h};
  std::memcpy(g->bits.data(), &head, offsetof(GLYPHBITS, aj));
  BYTE* out = g->bits.data() + offsetof(GLYPHBITS, aj);
  if (size > 0)
    for (LONG y = 0; y < h; ++y) std::memcpy(out + y * rowBytes, &rows[static_cast<size_t>(y * stride)], rowBytes);
  return true;
}

// The glyph as the realisation keeps it, loaded the first time.
std::shared_ptr<const GlyphShape> glyphOf(Font* f, HGLYPH hg, ULONG mode) {
  Realisation& r = *f->real;
  const uint64_t key = uint64_t{mode} << 32 | hg;
  auto it = r.glyphs.find(key);
  if (it != r.glyphs.end()) return it->second;
  auto g = std::make_shared<GlyphShape>();
  if (!loadGlyph(f, hg, mode, g.get())) return nullptr;
  if (r.glyphs.size() >= kGlyphsKept) r.glyphs.clear();  // what was handed out lives on in its holders
  r.glyphs.emplace(key, g);
  return g;
}

// A character's cell increment for strings; false when GDI has none.
bool advanceOf(Font* f, WCHAR c, LONG* advance) {
  if (f->real == nullptr) return false;
  Realisation& r = *f->real;
  auto it = r.advances.find(c);
  if (it != r.advances.end()) {
    *advance = it->second;
    return true;
  }
  GLYPHMETRICS gm{};
  if (!openGdi(f) || GetGlyphOutlineW(f->dc, c, GGO_METRICS, &gm, 0, nullptr, &kIdentity) == GDI_ERROR) return false;
  if (r.advances.size() >= kAdvancesKept) r.advances.clear();
  r.advances.emplace(c, gm.gmCellIncX);
  *advance = gm.gmCellIncX;
  return true;
}

}  // namespace

extern "C" {

FONTOBJ* tavo_sim_EngCreateFont(const LOGFONTW* lf, FLONG simulations, ULONG dpi) {
  if (lf == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const LOGFONTW key = keyOf(*lf);
  const unsigned root = tavo::gdi::FontRootGeneration();
  auto f = std::make_unique<Font>();
  Text& t = text();
  {
    std::lock_guard g(t.lock);
    for (auto it = t.realisations.begin(); it != t.realisations.end(); ++it) {
      const Realisation& r = **it;
      if (r.simulations == simulations && r.dpi == dpi && r.root == root &&
          std::memcmp(&r.lf, &key, sizeof key) == 0) {
        f->real = *it;
        ++f->real->users;
        t.realisations.splice(t.realisations.begin(), t.realisations, it);
        break;
      }
    }
  }
  if (f->real == nullptr) {
    auto r = std::make_shared<Realisation>();
    r->lf = key;
    r->simulations = simulations;
    r->dpi = dpi;
    r->root = root;
    f->real = r;
    if (!openGdi(f.get()) || !buildIfi(f->dc, *lf, r.get()) || !GetTextMetricsW(f->dc, &r->tm)) {
      f->real = nullptr;
      freeFont(f.get());
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    std::lock_guard g(t.lock);
    r->uniq = ++t.uniq;
    r->users = 1;
    t.realisations.push_front(r);
    trimIdle(t);
  }
  std::lock_guard g(t.lock);
  const Realisation& r = *f->real;
  tavo_sim_EngSetXform(&f->xform, &r.xform);
  f->obj.cxMax = r.cxMax;
  f->obj.iUniq = r.uniq;
  f->obj.iTTUniq = f->obj.iUniq;
  f->obj.flFontType = FO_TYPE_TRUETYPE | (simulations & (FO_SIM_BOLD | FO_SIM_ITALIC));
  f->obj.sizLogResPpi = SIZEL{static_cast<LONG>(dpi), static_cast<LONG>(dpi)};
  FONTOBJ* o = &f->obj;
  t.fonts[o] = std::move(f);
  return o;
}

FONTOBJ* tavo_sim_EngCreateDeviceFont(ULONG face, const XFORML* xform) {
  if (xform == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto f = std::make_unique<Font>();
  tavo_sim_EngSetXform(&f->xform, xform);
  Text& t = text();
  std::lock_guard g(t.lock);
  f->obj.iUniq = ++t.uniq;
  f->obj.iFace = face;
  f->obj.flFontType = FO_TYPE_DEVICE;
  FONTOBJ* o = &f->obj;
  t.fonts[o] = std::move(f);
  return o;
}

void tavo_sim_EngDeleteFont(FONTOBJ* font) {
  Text& t = text();
  std::unique_ptr<Font> f;
  {
    std::lock_guard g(t.lock);
    auto it = t.fonts.find(font);
    if (it == t.fonts.end()) return;
    f = std::move(it->second);
    t.fonts.erase(it);
    if (f->real != nullptr) {
      --f->real->users;
      f->shape = nullptr;
      f->real = nullptr;
      trimIdle(t);
    }
  }
  freeFont(f.get());
}

ULONG FONTOBJ_cGetGlyphs(FONTOBJ* font, ULONG mode, ULONG count, HGLYPH* glyphs, PVOID* out) {
  if (out != nullptr) *out = nullptr;
  if (count != 1 || glyphs == nullptr || out == nullptr || (mode != FO_GLYPHBITS && mode != FO_PATHOBJ)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Text& t = text();
  std::lock_guard g(t.lock);
  Font* f = findFont(t, font);
  if (f == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (f->path != nullptr) EngDeletePath(f->path);
  f->path = nullptr;
  f->shape = f->real != nullptr ? glyphOf(f, glyphs[0], mode) : nullptr;
  if (f->shape == nullptr) return 0;
  // A kept glyph hands out what loading it handed out: its data, and a
  // path of its own made from the same records.
  f->data = f->shape->data;
  if (mode == FO_PATHOBJ) {
    f->path = makePath(f->shape->records);
    if (f->path == nullptr) return 0;
    f->data.gdf.ppo = f->path;
  } else {
    f->data.gdf.pgb = reinterpret_cast<GLYPHBITS*>(const_cast<BYTE*>(f->shape->bits.data()));
  }
  *out = &f->data;
  return 1;
}

XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* font) {
  Text& t = text();
  std::lock_guard g(t.lock);
  Font* f = findFont(t, font);
  return f == nullptr ? nullptr : &f->xform;
}

IFIMETRICS* FONTOBJ_pifi(FONTOBJ* font) {
  Text& t = text();
  std::lock_guard g(t.lock);
  Font* f = findFont(t, font);
  return f == nullptr || f->real == nullptr ? nullptr : reinterpret_cast<IFIMETRICS*>(f->real->ifi.data());
}

BOOL XFORMOBJ_bApplyXform(XFORMOBJ* xform, ULONG mode, ULONG count, PVOID in, PVOID out) {
  if (count == 0 || in == nullptr || out == nullptr || mode > XF_INV_FXTOL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  XFORML x;
  XFORMOBJ_iGetXform(xform, &x);
  double m11 = x.eM11, m12 = x.eM12, m21 = x.eM21, m22 = x.eM22, dx = x.eDx, dy = x.eDy;
  const bool inverse = mode == XF_INV_LTOL || mode == XF_INV_FXTOL;
  if (inverse) {
    const double det = m11 * m22 - m12 * m21;
    if (det == 0) return FALSE;
    const double i11 = m22 / det, i12 = -m12 / det, i21 = -m21 / det, i22 = m11 / det;
    const double idx = -(dx * i11 + dy * i21), idy = -(dx * i12 + dy * i22);
    m11 = i11, m12 = i12, m21 = i21, m22 = i22, dx = idx, dy = idy;
  }
  const double inScale = mode == XF_INV_FXTOL ? 1.0 / 16 : 1.0;
  const double outScale = mode == XF_LTOFX ? 16.0 : 1.0;
  const auto* src = static_cast<const POINTL*>(in);
  auto* dst = static_cast<POINTL*>(out);
  for (ULONG i = 0; i < count; ++i) {
    const double px = src[i].x * inScale, py = src[i].y * inScale;
    const double rx = (px * m11 + py * m21 + dx) * outScale, ry = (px * m12 + py * m22 + dy) * outScale;
    dst[i] = POINTL{static_cast<LONG>(std::lround(rx)), static_cast<LONG>(std::lround(ry))};
  }
  return TRUE;
}

STROBJ* tavo_sim_EngCreateString(FONTOBJ* font, const WCHAR* chars, ULONG count, POINTL origin, FLONG accel,
                                 ULONG charInc, ULONG batch) {
  if (count == 0 || chars == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Text& t = text();
  std::lock_guard g(t.lock);
  Font* f = findFont(t, font);
  if (f == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto s = std::make_unique<String>();
  s->text.assign(chars, chars + count);
  s->batch = batch;
  const TEXTMETRICW tm = f->real != nullptr ? f->real->tm : TEXTMETRICW{};
  LONG x = origin.x;
  for (ULONG i = 0; i < count; ++i) {
    GLYPHPOS p{};
    p.hg = chars[i];
    p.ptl = POINTL{charInc != 0 ? origin.x + static_cast<LONG>(i * charInc) : x, origin.y};
    LONG advance = 0;
    if (advanceOf(f, chars[i], &advance)) x += advance;
    s->glyphs.push_back(p);
  }
  const LONG right = charInc != 0 ? origin.x + static_cast<LONG>(count * charInc) : x;
  s->obj.cGlyphs = count;
  s->obj.flAccel = accel;
  s->obj.ulCharInc = charInc;
  s->obj.rclBkGround = RECTL{origin.x, origin.y - tm.tmAscent, right, origin.y + tm.tmDescent};
  const LONG escapement = f->real != nullptr ? f->real->lf.lfEscapement : 0;
  if (escapement != 0) {
    // Along the turned baseline: each glyph's distance from the origin
    // turned counter-clockwise (y grows downwards), the box around the cell.
    const double e = escapement / 10.0 * M_PI / 180.0, c = std::cos(e), sn = std::sin(e);
    auto turn = [&](double dx, double dy) {
      return POINTL{origin.x + static_cast<LONG>(std::lround(dx * c + dy * sn)),
                    origin.y + static_cast<LONG>(std::lround(-dx * sn + dy * c))};
    };
    for (GLYPHPOS& p : s->glyphs) p.ptl = turn(p.ptl.x - origin.x, 0);
    const POINTL corners[4] = {turn(0, -tm.tmAscent), turn(right - origin.x, -tm.tmAscent),
                               turn(0, tm.tmDescent), turn(right - origin.x, tm.tmDescent)};
    RECTL box{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const POINTL& q : corners)
      box = RECTL{std::min(box.left, q.x), std::min(box.top, q.y), std::max(box.right, q.x), std::max(box.bottom, q.y)};
    s->obj.rclBkGround = box;
    s->obj.flAccel &= ~static_cast<FLONG>(SO_HORIZONTAL);
  }
  s->obj.pgp = batch == 0 ? s->glyphs.data() : nullptr;
  s->obj.pwszOrg = s->text.data();
  STROBJ* o = &s->obj;
  t.strings[o] = std::move(s);
  return o;
}

void tavo_sim_EngDeleteString(STROBJ* string) {
  Text& t = text();
  std::lock_guard g(t.lock);
  t.strings.erase(string);
}

LONG tavo_sim_EngLiveText() {
  Text& t = text();
  std::lock_guard g(t.lock);
  return static_cast<LONG>(t.fonts.size() + t.strings.size());
}

void STROBJ_vEnumStart(STROBJ* string) {
  Text& t = text();
  std::lock_guard g(t.lock);
  if (String* s = findString(t, string)) s->next = 0;
}

BOOL STROBJ_bEnum(STROBJ* string, ULONG* count, GLYPHPOS** glyphs) {
  if (count != nullptr) *count = 0;
  if (glyphs != nullptr) *glyphs = nullptr;
  if (count == nullptr || glyphs == nullptr) return FALSE;
  Text& t = text();
  std::lock_guard g(t.lock);
  String* s = findString(t, string);
  if (s == nullptr) return FALSE;
  const ULONG total = static_cast<ULONG>(s->glyphs.size());
  const ULONG n = std::min(s->batch == 0 ? total : s->batch, total - s->next);
  *count = n;
  *glyphs = n == 0 ? nullptr : &s->glyphs[s->next];
  s->next += n;
  return s->next < total;
}

PVOID EngAllocMem(ULONG, ULONG size, ULONG) {
  if (size == 0 || size > (256u << 20)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* p = std::calloc(1, size);
  if (p == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

void EngFreeMem(PVOID block) { std::free(block); }

FD_GLYPHSET* EngComputeGlyphSet(INT codePage, INT first, INT count) {
  if (codePage != 0 || first < 0 || count <= 0 || first + count > 256) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Each code's character in the ANSI code page; runs of consecutive
  // characters in character order.
  std::map<WCHAR, HGLYPH> chars;
  for (INT c = first; c < first + count; ++c) {
    const std::string byte(1, static_cast<char>(c));
    const std::u16string w = tavo::nls::FromAnsi(byte);
    if (w.size() == 1 && chars.count(w[0]) == 0) chars[w[0]] = static_cast<HGLYPH>(c);
  }
  std::vector<std::pair<WCHAR, std::vector<HGLYPH>>> runs;
  for (const auto& [wc, hg] : chars) {
    if (runs.empty() || runs.back().first + runs.back().second.size() != wc) runs.push_back({wc, {}});
    runs.back().second.push_back(hg);
  }
  const size_t head = offsetof(FD_GLYPHSET, awcrun) + runs.size() * sizeof(WCRUN);
  const size_t size = head + chars.size() * sizeof(HGLYPH);
  auto* set = static_cast<FD_GLYPHSET*>(EngAllocMem(0, static_cast<ULONG>(size), 0));
  if (set == nullptr) return nullptr;
  set->cjThis = static_cast<ULONG>(size);
  set->cGlyphsSupported = static_cast<ULONG>(chars.size());
  set->cRuns = static_cast<ULONG>(runs.size());
  auto* handles = reinterpret_cast<HGLYPH*>(reinterpret_cast<BYTE*>(set) + head);
  for (size_t r = 0; r < runs.size(); ++r) {
    WCRUN& run = set->awcrun[r];
    run.wcLow = runs[r].first;
    run.cGlyphs = static_cast<USHORT>(runs[r].second.size());
    run.phg = handles;
    for (HGLYPH h : runs[r].second) *handles++ = h;
  }
  return set;
}

PVOID EngFindResource(HANDLE module, INT name, INT type, ULONG* size) {
  if (size != nullptr) *size = 0;
  using FindFn = const void* (*)(INT type, INT name, ULONG* size);
  auto find = module != nullptr ? tavo_proc<FindFn>(static_cast<HMODULE>(module), "TavoResFindResource") : nullptr;
  ULONG n = 0;
  const void* p = find != nullptr ? find(type, name, &n) : nullptr;
  if (p == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  if (size != nullptr) *size = n;
  return const_cast<void*>(p);
}

}  // extern "C"
