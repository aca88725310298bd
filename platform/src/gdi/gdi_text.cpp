// GDI text over FreeType: fonts, metrics, outlines, glyph bitmaps and
// TextOut. The area's one lock (gdi_objects.h) guards the FreeType library
// and the faces with every other object.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gdi/gdi_objects.h"
#include "gdi/printer_dc.h"
#include "gdi/gdi_text_internal.h"
#include "kernel/nls_internal.h"
#include "platform/tavo_sim_font.h"
#include "platform/winerror.h"
#include "platform/wingdi_font.h"

namespace {

using tavo::gdi::Dc;
using tavo::gdi::kDc;
using tavo::gdi::kFont;
using tavo::gdi::Live;

// The faces the system offers. The first row is the face of names nobody
// knows. Windows names map to the metric-compatible Liberation faces.
struct FaceRow {
  const char* name;
  const char* files[4];  // regular, bold, italic, bold italic (under the root)
};
// Rows are tried in order and the first match wins. Several names share the same files, which
// ReadFile holds once because its cache goes by path.
const FaceRow kFaces[] = {
    // name             regular / bold / italic / bold italic
    {"Arial",
     {"liberation2/LiberationSans-Regular.ttf", "liberation2/LiberationSans-Bold.ttf",
      "liberation2/LiberationSans-Italic.ttf", "liberation2/LiberationSans-BoldItalic.ttf"}},
    {"Helvetica",
     {"liberation2/LiberationSans-Regular.ttf", "liberation2/LiberationSans-Bold.ttf",
      "liberation2/LiberationSans-Italic.ttf", "liberation2/LiberationSans-BoldItalic.ttf"}},
    {"Liberation Sans",
     {"liberation2/LiberationSans-Regular.ttf", "liberation2/LiberationSans-Bold.ttf",
      "liberation2/LiberationSans-Italic.ttf", "liberation2/LiberationSans-BoldItalic.ttf"}},
    {"Times New Roman",
     {"liberation2/LiberationSerif-Regular.ttf", "liberation2/LiberationSerif-Bold.ttf",
      "liberation2/LiberationSerif-Italic.ttf", "liberation2/LiberationSerif-BoldItalic.ttf"}},
    {"Times",
     {"liberation2/LiberationSerif-Regular.ttf", "liberation2/LiberationSerif-Bold.ttf",
      "liberation2/LiberationSerif-Italic.ttf", "liberation2/LiberationSerif-BoldItalic.ttf"}},
    {"Liberation Serif",
     {"liberation2/LiberationSerif-Regular.ttf", "liberation2/LiberationSerif-Bold.ttf",
      "liberation2/LiberationSerif-Italic.ttf", "liberation2/LiberationSerif-BoldItalic.ttf"}},
    {"Courier New",
     {"liberation2/LiberationMono-Regular.ttf", "liberation2/LiberationMono-Bold.ttf",
      "liberation2/LiberationMono-Italic.ttf", "liberation2/LiberationMono-BoldItalic.ttf"}},
    {"Courier",
     {"liberation2/LiberationMono-Regular.ttf", "liberation2/LiberationMono-Bold.ttf",
      "liberation2/LiberationMono-Italic.ttf", "liberation2/LiberationMono-BoldItalic.ttf"}},
    {"Liberation Mono",
     {"liberation2/LiberationMono-Regular.ttf", "liberation2/LiberationMono-Bold.ttf",
      "liberation2/LiberationMono-Italic.ttf", "liberation2/LiberationMono-BoldItalic.ttf"}},
    {"DejaVu Sans",
     {"dejavu/DejaVuSans.ttf", "dejavu/DejaVuSans-Bold.ttf", "dejavu/DejaVuSans-Oblique.ttf",
      "dejavu/DejaVuSans-BoldOblique.ttf"}},
    {"DejaVu Serif",
     {"dejavu/DejaVuSerif.ttf", "dejavu/DejaVuSerif-Bold.ttf", "dejavu/DejaVuSerif-Italic.ttf",
      "dejavu/DejaVuSerif-BoldItalic.ttf"}},
    {"DejaVu Sans Mono",
     {"dejavu/DejaVuSansMono.ttf", "dejavu/DejaVuSansMono-Bold.ttf", "dejavu/DejaVuSansMono-Oblique.ttf",
      "dejavu/DejaVuSansMono-BoldOblique.ttf"}},
    // OpenType with CFF outlines (cubic curves), from fonts-urw-base35.
    {"Nimbus Sans",
     {"../opentype/urw-base35/NimbusSans-Regular.otf", "../opentype/urw-base35/NimbusSans-Bold.otf",
      "../opentype/urw-base35/NimbusSans-Italic.otf", "../opentype/urw-base35/NimbusSans-BoldItalic.otf"}},
};
const char kDefaultRoot[] = "/usr/share/fonts/truetype";
const LONG kDefaultCellHeight = 16;  // a height of 0 asks for the default size
// Loading: hinted for one-bit output, never the embedded bitmaps.
const FT_Int32 kLoadFlags = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO;

// What a font file's face tells every size of it, read once a file:
// making a font and its text metrics need no face of its own.
struct FaceInfo {
  // Font design units, upem of them to the em square; OpenFont multiplies by em / upem to get
  // pixels.
  double upem = 0, winA = 0, winD = 0, avgUnits = 0;
  FT_Short maxAdvance = 0;
  bool fixedWidth = false;
  bool hhea = false;
  FT_Short lineGap = 0, hheaAscender = 0, hheaDescender = 0;
  std::string family, style;
};

// A glyph as a font last loaded it for its metrics or its outline, under
// the caller's matrix: GDI's callers ask a glyph's metrics, then its
// outline's size, then the outline, and one load and hinting answers all.
struct LoadedGlyph {
  // Cleared before each load and set again only when gm and native are both filled, so a failed
  // load cannot leave an old answer in use.
  bool valid = false;
  FT_UInt glyph = 0;
  FT_Matrix matrix{};
  GLYPHMETRICS gm{};
  std::vector<BYTE> native;  // GGO_NATIVE's answer
};

// A font as a live GDI object: the requested LOGFONT, the pixel sizes OpenFont derives from it,
// and a FreeType face opened on demand. NewFont builds one and FreeFont must end it, since the
// destructor does not close the face.
struct FontObj : tavo::gdi::Object {
  FontObj() : Object(kFont) {}
  LOGFONTW lf{};
  // FreeType reads a memory face from these bytes without copying them, so they must outlive face.
  std::shared_ptr<std::vector<FT_Byte>> data;
  // Points into State's infos map, whose nodes stay put when others are added.
  const FaceInfo* info = nullptr;
  FT_Face face = nullptr;  // opened for the first glyph or table asked of it (FaceOf)
  double em = 0;        // em square in pixels (vertical)
  double emX = 0;       // horizontal em (lfWidth)
  LONG ascent = 0, descent = 0, internalLeading = 0, aveWidth = 0, maxWidth = 0;
  std::string family, style;
  LoadedGlyph last;
};

// What the fonts share, used under the area's lock. Files and infos are kept for the whole
// process: infos is keyed by the address of a file's bytes, and dropping a file would let that
// address be reused for another font.
struct State {
  FT_Library library = nullptr;
  std::string root = kDefaultRoot;
  unsigned rootGeneration = 0;
  std::map<std::string, std::shared_ptr<std::vector<FT_Byte>>> files;
  std::map<const std::vector<FT_Byte>*, FaceInfo> infos;  // by the files' data
  FontObj* stockFont = nullptr;
  FontObj* guiFont = nullptr;
};

State& S() {
  static State* s = new State;  // lives to the end of the process
  return *s;
}

bool SameName(const char* a, const std::string& b) {
  size_t n = std::strlen(a);
  if (n != b.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

const FaceRow& FindFace(const std::string& name) {
  for (const FaceRow& row : kFaces)
    if (SameName(row.name, name)) return row;
  return kFaces[0];
}

std::string FilePath(const FaceRow& row, LONG weight, BYTE italic) {
  // Bit 0 is bold and bit 1 italic, matching the order of FaceRow's files: weight 700 with italic
  // gives 3, weight 500 without gives 0. EnumFontFamiliesExW counts its styles the same way.
  int style = (weight >= 600 ? 1 : 0) + (italic ? 2 : 0);
  return S().root + "/" + row.files[style];
}

// Caches each file under its full path, so a new font root leads to new entries. A file that
// cannot be opened is not remembered and is tried again at the next request.
std::shared_ptr<std::vector<FT_Byte>> ReadFile(const std::string& path) {
  auto found = S().files.find(path);
  if (found != S().files.end()) return found->second;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  auto data = std::make_shared<std::vector<FT_Byte>>();
  FT_Byte chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data->insert(data->end(), chunk, chunk + n);
  std::fclose(f);
  S().files[path] = data;
  return data;
}

bool EnsureLibrary() {
  if (S().library != nullptr) return true;
  return FT_Init_FreeType(&S().library) == 0;
}

// The file's face read once; null when it is no scalable font.
const FaceInfo* InfoOf(const std::vector<FT_Byte>* data) {
  auto found = S().infos.find(data);
  if (found != S().infos.end()) return &found->second;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(S().library, data->data(), static_cast<FT_Long>(data->size()), 0, &face) != 0)
    return nullptr;
  if (!FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    return nullptr;
  }
  FaceInfo info;
  info.upem = face->units_per_EM;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  info.winA = os2 != nullptr ? os2->usWinAscent : face->ascender;
  // FreeType gives descender as a negative number below the baseline, while the OS/2 table's value
  // is positive there, hence the sign change.
  info.winD = os2 != nullptr ? os2->usWinDescent : -face->descender;
  // OpenFont divides by this sum for a positive height, so it must not be zero; one em of ascent
  // is used instead.
  if (info.winA + info.winD <= 0) info.winA = info.upem, info.winD = 0;
  info.avgUnits = os2 != nullptr && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : info.upem / 2;
  info.maxAdvance = face->max_advance_width;
  info.fixedWidth = FT_IS_FIXED_WIDTH(face);
  if (const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
    info.hhea = true;
    info.lineGap = hhea->Line_Gap;
    info.hheaAscender = hhea->Ascender;
    info.hheaDescender = hhea->Descender;
  }
  info.family = face->family_name != nullptr ? face->family_name : "";
  info.style = face->style_name != nullptr ? face->style_name : "";
  FT_Done_Face(face);
  return &S().infos.emplace(data, std::move(info)).first->second;
}

LONG Round(double v) { return static_cast<LONG>(std::lround(v)); }

// Opens the face for the logical font and sizes it as GDI does: a negative
// height is the em square, a positive one the cell (win ascent + descent).
bool OpenFont(FontObj* font) {
  if (!EnsureLibrary()) return false;
  std::string name;
  // A character outside ASCII becomes '?', which no name in the table contains, so such a name
  // ends at the first row.
  for (int i = 0; i < LF_FACESIZE && font->lf.lfFaceName[i] != 0; ++i)
    name += static_cast<char>(font->lf.lfFaceName[i] < 0x80 ? font->lf.lfFaceName[i] : '?');
  const FaceRow& row = FindFace(name);
  std::shared_ptr<std::vector<FT_Byte>> data = ReadFile(FilePath(row, font->lf.lfWeight, font->lf.lfItalic));
  // A file that is missing falls back to the first row in the same style; the font fails when that
  // one is missing too.
  if (data == nullptr) data = ReadFile(FilePath(kFaces[0], font->lf.lfWeight, font->lf.lfItalic));
  if (data == nullptr) return false;
  const FaceInfo* info = InfoOf(data.get());
  if (info == nullptr) return false;
  font->data = data;
  font->info = info;
  const double upem = info->upem, winA = info->winA, winD = info->winD, avgUnits = info->avgUnits;
  LONG h = font->lf.lfHeight;
  if (h == 0) h = kDefaultCellHeight;
  // With upem 1000, winA 900 and winD 300, a height of 24 gives an em of 24 * 1000 / 1200 = 20, so
  // ascent 18, descent 6 and internal leading 4. A height of -24 gives an em of 24, with ascent
  // 22, descent 7 and leading 5.
  double em = h < 0 ? -static_cast<double>(h) : h * upem / (winA + winD);
  em = std::min(em, 16384.0);
  double scale = em / upem;
  double emX = em;
  // lfWidth asks for an average character width. With avgUnits 500 and an em of 20 at upem 1000
  // the natural average is 10 pixels, so lfWidth 15 stretches emX to 30. Zero or less keeps the
  // natural proportions.
  if (font->lf.lfWidth > 0) emX = std::min(16384.0, em * font->lf.lfWidth / (avgUnits * scale));
  font->em = em;
  font->emX = emX;
  double scaleX = emX / upem;
  font->ascent = Round(winA * scale);
  font->descent = Round(winD * scale);
  font->internalLeading = font->ascent + font->descent - Round(em);
  font->aveWidth = Round(avgUnits * scaleX);
  font->maxWidth = Round(info->maxAdvance * scaleX);
  font->family = info->family;
  font->style = info->style;
  return true;
}

// The font's own face at its size; null when FreeType cannot open it.
FT_Face FaceOf(FontObj* f) {
  if (f->face != nullptr) return f->face;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(S().library, f->data->data(), static_cast<FT_Long>(f->data->size()), 0, &face) != 0)
    return nullptr;
  // Sizes go in as 26.6 points at 72 dpi, where a point is one pixel: an em of 11 becomes 704. The
  // size is set once, since em and emX stay as OpenFont left them.
  FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(f->emX * 64 + 0.5), static_cast<FT_F26Dot6>(f->em * 64 + 0.5), 72,
                   72);
  f->face = face;
  return face;
}

// The font is not yet in the live table: callers that hand it out call AddLive themselves, while
// EnumFontFamiliesExW measures its fonts and frees them without registering them.
FontObj* NewFont(const LOGFONTW& lf) {
  auto* font = new FontObj;
  font->lf = lf;
  if (!OpenFont(font)) {
    delete font;
    return nullptr;
  }
  return font;
}

void FreeFont(FontObj* font) {
  // The face goes first: deleting the font may release the bytes the face still reads.
  if (font->face != nullptr) FT_Done_Face(font->face);
  delete font;
}

FontObj* StockFont() {
  // Made at the first request and kept. The zero height selects kDefaultCellHeight; a failure
  // leaves the pointer null, so the next call tries again.
  if (S().stockFont == nullptr) {
    LOGFONTW lf{};
    lf.lfWeight = FW_NORMAL;
    const char* name = kFaces[0].name;
    for (int i = 0; name[i] != 0 && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = static_cast<WCHAR>(name[i]);
    S().stockFont = NewFont(lf);
    if (S().stockFont != nullptr) {
      S().stockFont->stock = true;
      tavo::gdi::AddLive(S().stockFont);
    }
  }
  return S().stockFont;
}

void FillTextMetrics(const FontObj* f, TEXTMETRICA* tm) {
  std::memset(tm, 0, sizeof *tm);
  tm->tmAscent = f->ascent;
  tm->tmDescent = f->descent;
  tm->tmHeight = f->ascent + f->descent;
  tm->tmInternalLeading = f->internalLeading;
  const FaceInfo& info = *f->info;
  if (info.hhea) {
    double scale = f->em / info.upem;
    // The descender is negative, so subtracting it adds. With an em of 20 at upem 1000, a gap of
    // 100, ascender 900 and descender -300 give 1300 units or 26 pixels; a cell of 24 leaves an
    // external leading of 2.
    double gap = info.lineGap + info.hheaAscender - info.hheaDescender;
    tm->tmExternalLeading = std::max<LONG>(0, Round(gap * scale) - tm->tmHeight);
  }
  tm->tmAveCharWidth = f->aveWidth;
  tm->tmMaxCharWidth = f->maxWidth;
  tm->tmWeight = f->lf.lfWeight != 0 ? f->lf.lfWeight : FW_NORMAL;
  tm->tmDigitizedAspectX = 96;
  tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFF;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = f->lf.lfItalic != 0 ? 1 : 0;
  tm->tmUnderlined = f->lf.lfUnderline != 0 ? 1 : 0;
  tm->tmStruckOut = f->lf.lfStrikeOut != 0 ? 1 : 0;
  // TMPF_FIXED_PITCH means the reverse of its name in Win32: the bit is set for fonts of variable
  // pitch.
  tm->tmPitchAndFamily = static_cast<BYTE>(TMPF_TRUETYPE | TMPF_VECTOR | (info.fixedWidth ? 0 : TMPF_FIXED_PITCH));
  tm->tmCharSet = f->lf.lfCharSet == SYMBOL_CHARSET ? SYMBOL_CHARSET : ANSI_CHARSET;
}

// Character codes to glyph indices: the A form goes through the ANSI code page.
FT_UInt GlyphOfUnit(FontObj* f, char16_t unit) {
  FT_Face face = FaceOf(f);
  // Glyph 0 is the font's missing-glyph shape, so a face that cannot be opened and an unmapped
  // character give the same index.
  return face != nullptr ? FT_Get_Char_Index(face, unit) : 0;
}

FT_UInt GlyphOfAnsi(FontObj* f, UINT code) {
  std::string bytes;
  // A code above 0xFF is a double-byte character with its lead byte on top: 0x8140 becomes the
  // bytes 0x81, 0x40.
  if (code > 0xFF) bytes += static_cast<char>((code >> 8) & 0xFF);
  bytes += static_cast<char>(code & 0xFF);
  std::u16string units = tavo::nls::FromAnsi(bytes);
  return units.empty() ? 0 : GlyphOfUnit(f, units[0]);
}

std::vector<FT_UInt> GlyphsOfAnsi(FontObj* f, LPCSTR text, int count) {
  std::u16string units = tavo::nls::FromAnsi(std::string_view(text, static_cast<size_t>(count)));
  std::vector<FT_UInt> out;
  for (char16_t u : units) out.push_back(GlyphOfUnit(f, u));
  return out;
}

std::vector<FT_UInt> GlyphsOfWide(FontObj* f, LPCWSTR text, int count) {
  std::vector<FT_UInt> out;
  for (int i = 0; i < count; ++i) out.push_back(GlyphOfUnit(f, text[i]));
  return out;
}

LONG AdvanceOf(FontObj* f, FT_UInt glyph) {
  FT_Face face = FaceOf(f);
  // A glyph that cannot be loaded counts as zero width. The advance is in 1/64 pixels and rounds
  // to the nearest: 600 is 9.375 and gives 9.
  if (face == nullptr || FT_Load_Glyph(face, glyph, kLoadFlags) != 0) return 0;
  return static_cast<LONG>((face->glyph->advance.x + 32) >> 6);
}

// Looking the font up again through Live turns a selected font that is no longer live into null.
FontObj* FontOf(Dc* dc) { return dc != nullptr ? Live<FontObj>(dc->s.font, kFont) : nullptr; }
FontObj* DcFont(HDC hdc) { return FontOf(Live<Dc>(hdc, kDc)); }

void PutFixed(BYTE* at, FT_Pos v26) {
  // From 26.6 to 16.16 is a shift by ten bits: 96, which is 1.5, becomes 0x18000. Shifting as
  // unsigned keeps negative coordinates well defined, and FIXED's two halves then lie in memory as
  // one little-endian 32-bit value.
  int32_t fixed = static_cast<int32_t>(static_cast<uint32_t>(v26) << 10);
  std::memcpy(at, &fixed, 4);
}

// The glyph slot's outline in GDI's native form: one polygon header per
// contour, then line, quadratic (B-spline) or cubic records, closed
// implicitly back to the start point.
std::vector<BYTE> NativeOutline(const FT_Outline& o) {
  std::vector<BYTE> out;
  int first = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    int last = o.contours[c];
    if (last < first || last >= o.n_points) break;
    struct P {
      FT_Vector v;
      int tag;  // 1 on, 0 quadratic control, 2 cubic control
    };
    std::vector<P> pts;
    for (int k = first; k <= last; ++k) {
      int tag = FT_CURVE_TAG(o.tags[k]);
      pts.push_back({o.points[k], tag == FT_CURVE_TAG_ON ? 1 : tag == FT_CURVE_TAG_CUBIC ? 2 : 0});
    }
    first = last + 1;
    if (pts.empty()) continue;
    // Start on an on-curve point; a contour of controls only starts midway.
    auto on = std::find_if(pts.begin(), pts.end(), [](const P& p) { return p.tag == 1; });
    if (on == pts.end()) {
      // TrueType implies an on-curve point halfway between two neighbouring controls; the last and
      // first are neighbours in a closed contour.
      P mid{{(pts.front().v.x + pts.back().v.x) / 2, (pts.front().v.y + pts.back().v.y) / 2}, 1};
      pts.insert(pts.begin(), mid);
    } else {
      std::rotate(pts.begin(), on, pts.end());
    }
    pts.push_back(pts.front());
    // The header holds the contour's byte size at 0, its type at 4 and the start point at 8 and
    // 12. The size is filled in after the records, when it is known.
    size_t header = out.size();
    out.resize(header + sizeof(TTPOLYGONHEADER));
    PutFixed(&out[header + 8], pts[0].v.x);
    PutFixed(&out[header + 12], pts[0].v.y);
    DWORD type = TT_POLYGON_TYPE;
    std::memcpy(&out[header + 4], &type, 4);
    size_t record = 0;
    WORD recordType = 0;
    // Appends a point to the open record, or begins a record when the kind changes or fresh is
    // set. A record is a 2-byte kind, a 2-byte count that resize has zeroed, then 8 bytes a point.
    // Offsets are kept instead of pointers because out may move as it grows.
    auto addPoint = [&](WORD kind, const FT_Vector& v, bool fresh) {
      if (fresh || recordType != kind) {
        record = out.size();
        out.resize(record + 4);
        std::memcpy(&out[record], &kind, 2);
        recordType = kind;
      }
      WORD count;
      std::memcpy(&count, &out[record + 2], 2);
      ++count;
      std::memcpy(&out[record + 2], &count, 2);
      size_t at = out.size();
      out.resize(at + 8);
      PutFixed(&out[at], v.x);
      PutFixed(&out[at + 4], v.y);
    };
    size_t n = pts.size();
    for (size_t i = 1; i < n;) {
      if (pts[i].tag == 1) {
        if (i + 1 < n) addPoint(TT_PRIM_LINE, pts[i].v, false);  // the closing line is implicit
        ++i;
      } else if (pts[i].tag == 0) {
        size_t j = i;
        // Each quadratic run opens its own record, because its controls have to end in one
        // on-curve point. On-curve A, controls B and C, on-curve D give one record B, C, D; a
        // reader derives the joint between B and C.
        bool fresh = true;
        while (j < n && pts[j].tag == 0) addPoint(TT_PRIM_QSPLINE, pts[j++].v, std::exchange(fresh, false));
        if (j < n) addPoint(TT_PRIM_QSPLINE, pts[j].v, false);
        i = j + 1;
      } else {
        // Two cubic controls and an end point; a malformed tail ends the contour.
        if (i + 2 >= n || pts[i + 1].tag != 2 || pts[i + 2].tag != 1) break;
        addPoint(TT_PRIM_CSPLINE, pts[i].v, false);
        addPoint(TT_PRIM_CSPLINE, pts[i + 1].v, false);
        addPoint(TT_PRIM_CSPLINE, pts[i + 2].v, false);
        i += 3;
      }
    }
    DWORD cb = static_cast<DWORD>(out.size() - header);
    std::memcpy(&out[header], &cb, 4);
  }
  return out;
}

FT_Matrix MatrixOf(const MAT2* m) {
  auto fx = [](FIXED f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    return static_cast<FT_Fixed>(v);
  };
  FT_Matrix r;
  // GDI computes x' as x * eM11 + y * eM21, and FreeType as x * xx + y * xy, so eM21 goes to xy
  // and eM12 to yx. FIXED already has the bits of a 16.16 number, so copying them converts it.
  r.xx = fx(m->eM11);
  r.xy = fx(m->eM21);
  r.yx = fx(m->eM12);
  r.yy = fx(m->eM22);
  return r;
}

// GGO_NATIVE's answer: its size, or the outline into the caller's buffer.
DWORD CopyNative(const std::vector<BYTE>& native, DWORD size, LPVOID buffer) {
  if (size == 0 || buffer == nullptr) return static_cast<DWORD>(native.size());
  if (size < native.size()) return GDI_ERROR;
  std::memcpy(buffer, native.data(), native.size());
  return static_cast<DWORD>(native.size());
}

// Answers from the cached glyph when it can, else loads it, applies the matrix and measures it.
// Metrics and outline requests refill the cache; a bitmap request renders the slot and reports the
// rendered size. Zero is a valid answer for a glyph without pixels, so failures return GDI_ERROR.
DWORD GlyphOutline(HDC hdc, FT_UInt glyph, UINT format, GLYPHMETRICS* gm, DWORD size, LPVOID buffer,
                   const MAT2* matrix) {
  FontObj* f = DcFont(hdc);
  if (f == nullptr || gm == nullptr || matrix == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  // The callers have already turned the code into a glyph index, so the flag has done its work and
  // must not disturb the comparisons.
  format &= ~static_cast<UINT>(GGO_GLYPH_INDEX);
  if (format != GGO_METRICS && format != GGO_BITMAP && format != GGO_NATIVE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  FT_Matrix m = MatrixOf(matrix);
  LoadedGlyph& last = f->last;
  // A bitmap request skips the cache, which holds neither pixels nor the rendered box.
  if (format != GGO_BITMAP && last.valid && last.glyph == glyph && last.matrix.xx == m.xx && last.matrix.xy == m.xy &&
      last.matrix.yx == m.yx && last.matrix.yy == m.yy) {
    // Loading it again gives the same slot: the same metrics and outline.
    *gm = last.gm;
    if (format == GGO_METRICS) return 0;
    return CopyNative(last.native, size, buffer);
  }
  last.valid = false;
  FT_Face face = FaceOf(f);
  if (face == nullptr || FT_Load_Glyph(face, glyph, kLoadFlags) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return GDI_ERROR;
  FT_GlyphSlot slot = face->glyph;
  FT_Outline_Transform(&slot->outline, &m);
  // The advance is turned with the outline, so a rotated glyph reports a step along its own
  // baseline.
  FT_Vector advance{slot->advance.x, 0};
  FT_Vector_Transform(&advance, &m);
  std::memset(gm, 0, sizeof *gm);
  gm->gmCellIncX = static_cast<SHORT>((advance.x + 32) >> 6);
  gm->gmCellIncY = static_cast<SHORT>(-((advance.y + 32) >> 6));
  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  bool empty = slot->outline.n_points == 0;
  if (empty) {
    // A glyph without points, such as a space, reports a 1 by 1 box but has no bitmap bytes.
    gm->gmBlackBoxX = gm->gmBlackBoxY = 1;
  } else {
    // The box grows outwards to whole pixels, 64 units each: xMin 70 goes down to 64 and xMax 130
    // up to 192, which makes 2 pixels starting at 1. Masking with ~63 rounds down for negative
    // values too.
    FT_Pos x0 = box.xMin & ~63, y1 = (box.yMax + 63) & ~63;
    gm->gmBlackBoxX = static_cast<UINT>(std::max<FT_Pos>(1, (((box.xMax + 63) & ~63) - x0) >> 6));
    gm->gmBlackBoxY = static_cast<UINT>(std::max<FT_Pos>(1, (y1 - (box.yMin & ~63)) >> 6));
    gm->gmptGlyphOrigin = POINT{static_cast<LONG>(x0 >> 6), static_cast<LONG>(y1 >> 6)};
  }
  if (format != GGO_BITMAP) {
    last.glyph = glyph;
    last.matrix = m;
    last.gm = *gm;
    last.native = NativeOutline(slot->outline);
    last.valid = true;
    if (format == GGO_METRICS) return 0;
    return CopyNative(last.native, size, buffer);
  }
  if (empty) return 0;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return GDI_ERROR;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.width == 0 || bm.rows == 0) return 0;
  gm->gmBlackBoxX = bm.width;
  gm->gmBlackBoxY = bm.rows;
  gm->gmptGlyphOrigin = POINT{slot->bitmap_left, slot->bitmap_top};
  // Rows are padded to 32 bits as in a DIB: 10 pixels take 4 bytes, 33 take 8.
  DWORD stride = (bm.width + 31) / 32 * 4;
  DWORD need = stride * bm.rows;
  if (size == 0 || buffer == nullptr) return need;
  if (size < need) return GDI_ERROR;
  auto* dst = static_cast<BYTE*>(buffer);
  std::memset(dst, 0, need);
  for (unsigned r = 0; r < bm.rows; ++r)
    std::memcpy(dst + r * stride, bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch, (bm.width + 7) / 8);
  return need;
}

// Glyphs of the context's font with its text colour; (x, y) is the top-left
// of the first cell in logical coordinates. dx, when given, holds each
// glyph's advance along the line.
bool DrawGlyphs(Dc* dc, int x, int y, const std::vector<FT_UInt>& glyphs, const INT* dx) {
  FontObj* f = FontOf(dc);
  if (f == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (dc->s.bitmap == nullptr) return true;  // a display context shows nothing here
  POINT origin = tavo::gdi::ToDevice(dc, x, y);
  // lfEscapement is in tenths of a degree, counter-clockwise: 900 gives c = 0 and s = 1, so the
  // baseline starts ascent pixels right of the origin and the pen then moves up.
  double e = f->lf.lfEscapement / 10.0 * M_PI / 180.0;
  double c = std::cos(e), s = std::sin(e);
  // Baseline of the first cell: the top-left moved down by the ascent.
  double px = origin.x + f->ascent * s, py = origin.y + f->ascent * c;
  FT_Matrix rot{static_cast<FT_Fixed>(c * 65536), static_cast<FT_Fixed>(-s * 65536),
                static_cast<FT_Fixed>(s * 65536), static_cast<FT_Fixed>(c * 65536)};
  size_t index = 0;
  for (FT_UInt glyph : glyphs) {
    FT_Face face = FaceOf(f);
    if (face == nullptr || FT_Load_Glyph(face, glyph, kLoadFlags) != 0) continue;
    FT_GlyphSlot slot = face->glyph;
    // Without dx the step keeps its 1/64 pixel fraction, and rounding happens at each glyph's
    // placement, so rounding errors do not add up along the line.
    double advance = dx != nullptr ? dx[index] : slot->advance.x / 64.0;
    ++index;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
      if (f->lf.lfEscapement != 0) FT_Outline_Transform(&slot->outline, &rot);
      if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0) {
        const FT_Bitmap& bm = slot->bitmap;
        // bitmap_left counts right from the pen and bitmap_top up from the baseline, so one is
        // added and the other subtracted.
        LONG left = static_cast<LONG>(std::lround(px)) + slot->bitmap_left;
        LONG top = static_cast<LONG>(std::lround(py)) - slot->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r) {
          const BYTE* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
          // One bit a pixel, the leftmost in the high bit: k = 10 reads byte 1 with mask 0x20.
          // Clear bits are skipped, so the background shows through.
          for (unsigned k = 0; k < bm.width; ++k)
            if (src[k >> 3] & (0x80 >> (k & 7)))
              tavo::gdi::PlotDevice(dc, left + static_cast<LONG>(k), top + static_cast<LONG>(r), dc->s.text);
        }
      }
    }
    px += advance * c;
    py -= advance * s;
  }
  return true;
}

}  // namespace

// Takes the lock itself, unlike the Locked functions below, so it must not be called with the lock
// held. A changed value tells that tavo_sim_SetFontRoot has run.
unsigned tavo::gdi::FontRootGeneration() {
  std::lock_guard<std::mutex> hold(Lock());
  return S().rootGeneration;
}

tavo::gdi::Object* tavo::gdi::StockFontLocked() { return StockFont(); }

tavo::gdi::Object* tavo::gdi::GuiFontLocked() {
  if (S().guiFont == nullptr) {
    LOGFONTW lf{};
    lf.lfHeight = -11;
    lf.lfWeight = FW_NORMAL;
    const char name[] = "MS Shell Dlg";
    for (int i = 0; name[i] != 0; ++i) lf.lfFaceName[i] = static_cast<WCHAR>(name[i]);
    S().guiFont = NewFont(lf);
    // The stock font is returned without being stored here, so the next call tries to make the
    // real one again.
    if (S().guiFont == nullptr) return StockFont();
    S().guiFont->stock = true;
    AddLive(S().guiFont);
  }
  return S().guiFont;
}

void tavo::gdi::FreeFontLocked(Object* font) { FreeFont(static_cast<FontObj*>(font)); }

bool tavo::gdi::FontLogfontLocked(const Object* font, LOGFONTW* lf) {
  if (font == nullptr || font->kind != kFont) return false;
  *lf = static_cast<const FontObj*>(font)->lf;
  return true;
}

bool tavo::gdi::TextExtentLocked(Dc* dc, const WCHAR* text, int count, SIZE* size) {
  FontObj* f = FontOf(dc);
  if (f == nullptr) return false;
  LONG cx = 0;
  // Adds rounded advances. The height is the font's cell, so empty text has width 0 but full
  // height.
  for (FT_UInt g : GlyphsOfWide(f, text, count)) cx += AdvanceOf(f, g);
  *size = SIZE{cx, f->ascent + f->descent};
  return true;
}

bool tavo::gdi::DrawTextRunLocked(Dc* dc, int x, int y, const WCHAR* text, int count, const INT* dx) {
  FontObj* f = FontOf(dc);
  if (f == nullptr) return false;
  // The wide form makes one glyph for each UTF-16 unit, so dx's count entries match the glyphs one
  // to one.
  return DrawGlyphs(dc, x, y, GlyphsOfWide(f, text, count), dx);
}

bool tavo::gdi::FontMetricsLocked(Dc* dc, LONG* ascent, LONG* descent, bool* underline) {
  FontObj* f = FontOf(dc);
  if (f == nullptr) return false;
  *ascent = f->ascent;
  *descent = f->descent;
  *underline = f->lf.lfUnderline != 0;
  return true;
}

extern "C" {

void tavo_sim_SetFontRoot(const char* root) {
  std::lock_guard<std::mutex> hold(tavo::gdi::Lock());
  // Null brings back the default root. Fonts already made, stock ones among them, keep their
  // bytes; later ones read from the new root.
  S().root = root != nullptr ? root : kDefaultRoot;
  ++S().rootGeneration;
}

BOOL tavo_sim_FontFile(const char* faceName, LONG weight, BYTE italic, char* buffer, DWORD size) {
  std::lock_guard<std::mutex> hold(tavo::gdi::Lock());
  if (faceName == nullptr || buffer == nullptr) return FALSE;
  std::string path = FilePath(FindFace(faceName), weight, italic);
  // Opening the file checks that it can be read. There is no fallback to the first row's file
  // here, unlike in OpenFont, so a missing file answers FALSE.
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return FALSE;
  std::fclose(f);
  if (path.size() + 1 > size) return FALSE;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return TRUE;
}

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  std::lock_guard<std::mutex> hold(tavo::gdi::Lock());
  if (lf == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTW copy = *lf;
  copy.lfFaceName[LF_FACESIZE - 1] = 0;  // a name that fills the field is cut, not overrun
  FontObj* font = NewFont(copy);
  if (font == nullptr) return nullptr;
  tavo::gdi::AddLive(font);
  return reinterpret_cast<HFONT>(font);
}

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
  if (lf == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTW w{};
  // The fields before the face name are laid out alike in both forms; the name is converted by
  // itself. The zeroed w supplies its terminator.
  std::memcpy(&w, lf, offsetof(LOGFONTA, lfFaceName));
  size_t n = strnlen(lf->lfFaceName, LF_FACESIZE - 1);
  std::u16string name = tavo::nls::FromAnsi(std::string_view(lf->lfFaceName, n));
  for (size_t i = 0; i < name.size() && i < LF_FACESIZE - 1; ++i) w.lfFaceName[i] = name[i];
  return CreateFontIndirectW(&w);
}

BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm) {
  std::lock_guard<std::mutex> hold(tavo::gdi::Lock());
  FontObj* f = DcFont(hdc);
  if (f == nullptr || tm == nullptr) return FALSE;
  FillTextMetrics(f, tm);
  return TRUE;
}

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* tm) {
  std::lock_guard<std::mutex> hold(tavo::gdi::Lock());
  FontObj* f = DcFont(hdc);
  if (f == nullptr || tm == nullptr) return FALSE;
  TEXTMETRICA a;
  FillTextMetrics(f, &a);
  std::memset(tm, 0, sizeof *tm);
  // Up to tmFirstChar both structures agree. The four character fields are bytes in one and WCHARs
  // in the other, so they are set one by one, and the five bytes from tmItalic to tmCharSet are
  // copied together.
  std::memcpy(tm, &a, offsetof(TEXTMETRICA, tmFirstChar));
  tm->tmFirstChar = a.tmFirstChar;
  tm->tmLastChar = 0xFFFD;
  tm->tmDefaultChar = a.tmDefaultChar;
  tm->tmBreakChar = a.tmBreakChar;
  std::memcpy(&tm->tmItalic, &a.tmItalic, 5);
  return TRUE;
}

// Meant to be called twice: with no buffer it answers the size needed, then it fills the structure
// and puts four strings behind it. A buffer that is too small gets 0 and is left untouched.
UINT GetOutlineTextMetricsA(HDC hdc, UINT size, OUTLINETEXTMETRICA* out) {
  std::lock_guard<std::mutex> hold(tavo::gdi::Lock());
  FontObj* f = DcFont(hdc);
  if (f == nullptr) return 0;
  std::string full = f->family + " " + f->style;
  const std::string* names[4] = {&f->family, &f->family, &f->style, &full};
  UINT need = sizeof(OUTLINETEXTMETRICA);
  // Each name counts its terminator. Family Liberation Sans with style Regular needs 16 + 16 + 8 +
  // 24 = 64 bytes past the structure.
  for (const std::string* n : names) need += static_cast<UINT>(n->size() + 1);
  if (out == nullptr || size == 0) return need;
  if (size < need) return 0;
  OUTLINETEXTMETRICA o{};
  o.otmSize = need;
  FillTextMetrics(f, &o.otmTextMetrics);
  FT_Face face = FaceOf(f);
  if (face == nullptr) return 0;
  double scale = f->em / face->units_per_EM;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const TT_Postscript* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
  o.otmfsSelection = os2 != nullptr ? os2->fsSelection : 0;
  o.otmfsType = os2 != nullptr ? os2->fsType : 0;
  o.otmsCharSlopeRise = 1;
  // The post table gives degrees as 16.16; dropping the fraction and multiplying by ten gives
  // tenths of a degree, so -12 becomes -120.
  o.otmItalicAngle = post != nullptr ? static_cast<INT>((post->italicAngle >> 16) * 10) : 0;
  o.otmEMSquare = face->units_per_EM;
  o.otmAscent = Round(face->ascender * scale);
  o.otmDescent = Round(face->descender * scale);
  // height is the line distance, so taking off the ascender and the depth of the negative
  // descender leaves the gap: 1150 - 900 - 200 = 50 units.
  o.otmLineGap = static_cast<UINT>(std::max<LONG>(0, Round((face->height - face->ascender + face->descender) * scale)));
  o.otmsCapEmHeight = os2 != nullptr ? static_cast<UINT>(Round(os2->sCapHeight * scale)) : 0;
  o.otmsXHeight = os2 != nullptr ? static_cast<UINT>(Round(os2->sxHeight * scale)) : 0;
  o.otmrcFontBox = RECT{Round(face->bbox.xMin * scale), Round(face->bbox.yMax * scale), Round(face->bbox.xMax * scale),
                        Round(face->bbox.yMin * scale)};
  o.otmMacAscent = o.otmAscent;
  o.otmMacDescent = o.otmDescent;
  o.otmMacLineGap = o.otmLineGap;
  o.otmusMinimumPPEM = 9;
  if (os2 != nullptr) {
    o.otmsStrikeoutSize = static_cast<UINT>(Round(os2->yStrikeoutSize * scale));
    o.otmsStrikeoutPosition = Round(os2->yStrikeoutPosition * scale);
  }
  o.otmsUnderscoreSize = Round(face->underline_thickness * scale);
  o.otmsUnderscorePosition = Round(face->underline_position * scale);
  auto* base = reinterpret_cast<char*>(out);
  UINT at = sizeof(OUTLINETEXTMETRICA);
  // Must stay in the order of names above, as both arrays are walked by one index. The fields
  // receive byte offsets from the start of the structure, not addresses, as the API defines them.
  PSTR* fields[4] = {&o.otmpFamilyName, &o.otmpFaceName, &o.otmpStyleName, &o.otmpFullName};
  for (int i = 0; i < 4; ++i) {
    *fields[i] = reinterpret_cast<PSTR>(static_cast<uintptr_t>(at));
    std::memcpy(base + at, names[i]->c_str(), names[i]->size() + 1);
    at += static_cast<UINT>(names[i]->size() + 1);
  }
  std::memcpy(out, &o, sizeof o);
  return need;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, SIZE* size) {
  std::lock_guard<std::mutex> hold(tavo::gdi::Lock());
  FontObj* f = DcFont(hdc);
  if (f == nullptr || size == nullptr || count < 0 || (text == nullptr && count > 0)) return FALSE;
  LONG cx = 0;
  for (FT_UInt g : GlyphsOfWide(f, text, count)) cx += AdvanceOf(f, g);
  *size = SIZE{cx, f->ascent + f->descent};
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, SIZE* size) {
  std::lock_guard<std::mutex> hold(tavo::gdi::Lock());
  FontObj* f = DcFont(hdc);
  if (f == nullptr || size == nullptr || count < 0 || (text == nullptr && count > 0)) return FALSE;
  LONG cx = 0;
  for (FT_UInt g : GlyphsOfAnsi(f, text, count)) cx += AdvanceOf(f, g);
  *size = SIZE{cx, f->ascent + f->descent};
  return TRUE;
}

DWORD GetGlyphOutlineW(HDC hdc, UINT code, UINT format, GLYPHMETRICS* gm, DWORD size, LPVOID buffer,
                       const MAT2* matrix) {
  std::lock_guard<std::mutex> hold(tavo::gdi::Lock());
  FontObj* f = DcFont(hdc);
  if (f == nullptr) return GDI_ERROR;
  FT_UInt glyph = (format & GGO_GLYPH_INDEX) ? code : GlyphOfUnit(f, static_cast<char16_t>(code));
  return GlyphOutline(hdc, glyph, format, gm, size, buffer, matrix);
}

DWORD GetGlyphOutlineA(HDC hdc, UINT code, UINT format, GLYPHMETRICS* gm, DWORD size, LPVOID buffer,
                       const MAT2* matrix) {
  std::lock_guard<std::mutex> hold(tavo::gdi::Lock());
  FontObj* f = DcFont(hdc);
  if (f == nullptr) return GDI_ERROR;
  FT_UInt glyph = (format & GGO_GLYPH_INDEX) ? code : GlyphOfAnsi(f, code & 0xFFFF);
  return GlyphOutline(hdc, glyph, format, gm, size, buffer, matrix);
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
  // Printer contexts branch off before the lock is taken, so PrinterText runs without this
  // function holding it.
  if (tavo::gdi::IsPrinterDc(hdc)) {
    if (count < 0 || (text == nullptr && count > 0)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return tavo::gdi::PrinterText(hdc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
  }
  std::lock_guard<std::mutex> hold(tavo::gdi::Lock());
  FontObj* f = DcFont(hdc);
  if (f == nullptr || count < 0 || (text == nullptr && count > 0)) return FALSE;
  return DrawGlyphs(Live<Dc>(hdc, kDc), x, y, GlyphsOfWide(f, text, count), nullptr) ? TRUE : FALSE;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count) {
  std::lock_guard<std::mutex> hold(tavo::gdi::Lock());
  FontObj* f = DcFont(hdc);
  if (f == nullptr || count < 0 || (text == nullptr && count > 0)) return FALSE;
  return DrawGlyphs(Live<Dc>(hdc, kDc), x, y, GlyphsOfAnsi(f, text, count), nullptr) ? TRUE : FALSE;
}

// Collects the matching faces under the lock, then calls proc for each copy after releasing it. An
// empty name lists the regular style of each row that can be read; a name lists up to four styles
// of its row. The answer is proc's last value, or 1 when nothing matched.
int EnumFontFamiliesExW(HDC hdc, LOGFONTW* filter, FONTENUMPROCW proc, LPARAM data, DWORD) {
  struct Item {
    ENUMLOGFONTEXW elf;
    NEWTEXTMETRICEXW ntm;
  };
  std::vector<Item> items;
  {
    std::lock_guard<std::mutex> hold(tavo::gdi::Lock());
    if (Live<Dc>(hdc, kDc) == nullptr || filter == nullptr || proc == nullptr) return 0;
    std::string wanted;
    for (int i = 0; i < LF_FACESIZE - 1 && filter->lfFaceName[i] != 0; ++i)
      wanted += static_cast<char>(filter->lfFaceName[i] < 0x80 ? filter->lfFaceName[i] : '?');
    for (const FaceRow& row : kFaces) {
      if (!wanted.empty() && !SameName(row.name, wanted)) continue;
      int styles = wanted.empty() ? 1 : 4;
      for (int style = 0; style < styles; ++style) {
        LOGFONTW lf{};
        lf.lfHeight = filter->lfHeight;
        lf.lfWeight = style & 1 ? FW_BOLD : FW_NORMAL;
        lf.lfItalic = style & 2 ? 1 : 0;
        for (int i = 0; row.name[i] != 0 && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = static_cast<WCHAR>(row.name[i]);
        std::string path = S().root + "/" + row.files[style];
        // Checked before NewFont, which would otherwise fall back to the first row's file and list
        // that face under this row's name.
        if (ReadFile(path) == nullptr) continue;  // not installed
        FontObj* f = NewFont(lf);
        if (f == nullptr) continue;
        Item item{};
        item.elf.elfLogFont = lf;
        item.elf.elfLogFont.lfCharSet = ANSI_CHARSET;
        item.elf.elfLogFont.lfOutPrecision = 3;
        item.elf.elfLogFont.lfPitchAndFamily = f->info->fixedWidth ? 1 : 2;
        std::string full = std::string(row.name) + (style == 0 ? "" : " " + f->style);
        for (size_t i = 0; i < full.size() && i < 63; ++i) item.elf.elfFullName[i] = static_cast<WCHAR>(full[i]);
        for (size_t i = 0; i < f->style.size() && i < 31; ++i) item.elf.elfStyle[i] = static_cast<WCHAR>(f->style[i]);
        const char script[] = "Western";
        for (size_t i = 0; script[i] != 0; ++i) item.elf.elfScript[i] = static_cast<WCHAR>(script[i]);
        TEXTMETRICA a;
        FillTextMetrics(f, &a);
        std::memcpy(&item.ntm.ntmTm.tm, &a, offsetof(TEXTMETRICA, tmFirstChar));
        item.ntm.ntmTm.tm.tmFirstChar = 0x20;
        item.ntm.ntmTm.tm.tmLastChar = 0xFFFD;
        item.ntm.ntmTm.tm.tmDefaultChar = 0x1F;
        item.ntm.ntmTm.tm.tmBreakChar = 0x20;
        std::memcpy(&item.ntm.ntmTm.tm.tmItalic, &a.tmItalic, 5);
        item.ntm.ntmTm.ntmSizeEM = static_cast<UINT>(f->info->upem);
        item.ntm.ntmTm.ntmCellHeight = static_cast<UINT>(a.tmHeight);
        item.ntm.ntmTm.ntmAvgWidth = static_cast<UINT>(a.tmAveCharWidth);
        item.ntm.ntmFontSig.fsCsb[0] = 1;  // Latin 1
        items.push_back(item);
        // The item holds copies, so the font can go at once; it was not added to the live table,
        // so nothing has to be removed from it.
        FreeFont(f);
      }
    }
  }
  // Callbacks run outside the lock: they may call GDI themselves.
  int answer = 1;
  for (const Item& item : items) {
    answer = proc(&item.elf.elfLogFont, reinterpret_cast<const TEXTMETRICW*>(&item.ntm), TRUETYPE_FONTTYPE, data);
    if (answer == 0) break;
  }
  return answer;
}

int EnumFontFamiliesW(HDC hdc, LPCWSTR family, FONTENUMPROCW proc, LPARAM data) {
  LOGFONTW filter{};
  filter.lfCharSet = DEFAULT_CHARSET;
  // A null family leaves the name empty, which lists one entry per readable row. The loop stops
  // one short of the field, so the terminator stays.
  for (int i = 0; family != nullptr && i < LF_FACESIZE - 1 && family[i] != 0; ++i) filter.lfFaceName[i] = family[i];
  return EnumFontFamiliesExW(hdc, &filter, proc, data, 0);
}

}  // extern "C"
