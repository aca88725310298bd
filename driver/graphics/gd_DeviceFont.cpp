// Device fonts: the tables a PDEV builds from the database's font records,
// the font blocks with their IFIMETRICS, width lookups and kerning pairs,
// the DDI font queries and the glyph sets.
#include "driver/graphics/gd_DeviceFont.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/TraceLog.h"
#include "driver/common/ddd_Reader.h"
#include "driver/graphics/gd_Draw.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"
#include "platform/winerror.h"
#include "platform/winmem.h"
#include "platform/winnls.h"

namespace {

// ---- Reading the font data ----------------------------------------------------------
// Little-endian reads of the data block; 0 past its end.
struct Bytes {
  // Only n is tested on a read, so a null p has to come with n = 0, as the callers here arrange.
  const BYTE* p;
  DWORD n;
  BYTE u8(DWORD at) const { return at < n ? p[at] : 0; }
  // Put together from single bytes: no alignment is needed, and a word cut by the end keeps its
  // low byte.
  WORD u16(DWORD at) const { return static_cast<WORD>(u8(at) | u8(at + 1) << 8); }
  SHORT i16(DWORD at) const { return static_cast<SHORT>(u16(at)); }
  DWORD u32(DWORD at) const { return u16(at) | static_cast<DWORD>(u16(at + 2)) << 16; }
};

// Positions stored in the data count from its byte 6.
constexpr DWORD kBase = 6;

bool dbcsCharset(BYTE cs) { return cs == 128 || cs == 129 || cs == 134 || cs == 136; }

// Unlike Bytes, a read past the end is remembered: valid goes FALSE and is not set again here, so
// later lookups with this reader fail too. Comparing at with length first keeps the subtraction
// from wrapping.
WORD widthValue(DfontWidthReader* r, DWORD at) {
  if (at >= r->length || r->length - at < 2) {
    r->valid = FALSE;
    return 0;
  }
  return static_cast<WORD>(r->data[at] | r->data[at + 1] << 8);
}

UINT codePageOf(BYTE charSet) {
  switch (charSet) {
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 1252;  // 0, and 1 and 2 as 0
  }
}

// Cannot fail: a byte the code page does not convert is tried in 1252, and then its own value is
// used.
WCHAR toWide(UINT codePage, BYTE b) {
  const char c = static_cast<char>(b);
  WCHAR w = 0;
  if (MultiByteToWideChar(codePage, 0, &c, 1, &w, 1) != 1 && MultiByteToWideChar(1252, 0, &c, 1, &w, 1) != 1) w = b;
  return w;
}

// A NUL-terminated ANSI name at a data position, at most 32 characters in
// UTF-16, and where the next name starts.
std::u16string nameAt(const Bytes& d, DWORD at, DWORD* next) {
  std::string bytes;
  DWORD i = at;
  while (i < d.n && d.p[i] != 0) bytes += static_cast<char>(d.p[i++]);
  // One past the NUL. If the data ended first, this lies beyond it and the next name simply comes
  // out empty.
  if (next != nullptr) *next = i + 1;
  if (bytes.empty()) return {};
  // The first call only measures; code page 0 is the system's ANSI code page.
  const int n = MultiByteToWideChar(0, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string w(static_cast<size_t>(std::max(n, 0)), u'\0');
  if (n > 0) MultiByteToWideChar(0, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
  if (w.size() > 32) w.resize(32);
  return w;
}

// The two names of a font's data (absent: empty).
void fontNames(const Bytes& d, std::u16string* first, std::u16string* second) {
  // Position 0 means the font has no names. The second name begins right behind the NUL of the
  // first.
  const DWORD pos = d.u32(45);
  first->clear(), second->clear();
  if (pos == 0) return;
  DWORD next = 0;
  *first = nameAt(d, kBase + pos, &next);
  *second = nameAt(d, next, nullptr);
}

size_t roundUp(size_t v, size_t to) { return (v + to - 1) / to * to; }

// ---- IFIMETRICS ----------------------------------------------------------------------
struct Panose3 {
  BYTE family, serif, proportion;
};

Panose3 panoseOf(BYTE pitchAndFamily) {
  // In the font data a low nibble of 0 means fixed pitch. fillIfi translates that to 1 for fixed
  // and 2 for variable.
  const bool fixed = (pitchAndFamily & 0x0F) == 0;
  Panose3 p{1, 1, static_cast<BYTE>(fixed ? 9 : 0)};
  switch (pitchAndFamily >> 4) {
    case 0:
    case 1: p.family = 0, p.serif = 0; break;
    case 2: p.family = 0, p.serif = 11; break;
    case 3: p.family = 0, p.serif = 0, p.proportion = 3; break;
    case 4: p.family = 3, p.serif = 0; break;
    case 5: p.family = 4, p.serif = 0; break;
    default: break;
  }
  return p;
}

// The smallest and largest character of the 256 codes in code page 1252.
void charRange(WCHAR* low, WCHAR* high) {
  *low = 0xFFFF, *high = 0;
  for (int c = 0; c < 256; ++c) {
    const WCHAR w = toWide(1252, static_cast<BYTE>(c));
    *low = std::min(*low, w), *high = std::max(*high, w);
  }
}

// The offsets need not be aligned for a SHORT, hence the copy.
FWORD metricWord(const BYTE* m, int at) {
  SHORT v;
  std::memcpy(&v, m + at, 2);
  return v;
}

// Fills the values measured in units of 1000 per em. The structure's size and its offsets to names
// and simulations are set by dfont_BuildBlock, which knows the layout.
void fillIfi(IFIMETRICS* ifi, const Bytes& d, const BYTE* metrics, const WORD* widths, DWORD kernCount) {
  const BYTE charSet = d.u8(25);
  const BYTE pf = d.u8(30);
  const bool fixed = (pf & 0x0F) == 0;
  const bool dbcs = dbcsCharset(charSet);
  ifi->lItalicAngle = metricWord(metrics, 22);
  ifi->jWinCharSet = charSet;
  ifi->jWinPitchAndFamily = static_cast<BYTE>((pf & 0xF0) | (fixed ? 1 : 2));
  WORD weight = d.u16(23);
  // A weight outside 1 to 1000 is replaced by 400, the normal weight.
  if (weight == 0 || weight > 1000) weight = 400;
  ifi->usWinWeight = weight;
  ifi->flInfo = 0x82010;
  if (fixed) ifi->flInfo |= dbcs ? (FM_INFO_DBCS_FIXED_PITCH | FM_INFO_OPTICALLY_FIXED_PITCH) : 0x401000;
  ifi->fsSelection = static_cast<USHORT>((d.u8(21) != 0 ? FM_SEL_UNDERSCORE : 0) | (d.u8(22) != 0 ? FM_SEL_STRIKEOUT : 0));
  ifi->fsType = 2;
  ifi->fwdUnitsPerEm = 1000;
  ifi->fwdLowestPPEm = metricWord(metrics, 8);
  // Ascender plus descender comes to 1000 + D. With A = 880, D = 100 and H = 130 the Windows
  // descender is 220, the other two are -220, and the line gap is 30.
  const LONG A = d.i16(14), D = d.i16(16), H = d.i16(18);
  ifi->fwdWinAscender = ifi->fwdMacAscender = ifi->fwdTypoAscender = static_cast<FWORD>(A);
  ifi->fwdWinDescender = static_cast<FWORD>(D - A + 1000);
  ifi->fwdMacDescender = ifi->fwdTypoDescender = static_cast<FWORD>(-(D - A + 1000));
  ifi->fwdMacLineGap = ifi->fwdTypoLineGap = static_cast<FWORD>(std::max<LONG>(0, H - D));
  LONG average = d.i16(31);
  if (average == 0) {
    const LONG first = d.u8(35), last = d.u8(36);
    LONG sum = 0, n = 0;
    // An empty direct range (first above last) has no mean of its own: the
    // mean of all 256 default widths stands in.
    const LONG from = first <= last ? first : 0, to = first <= last ? last : 255;
    for (LONG c = from; c <= to; ++c) sum += widths[c], ++n;
    // Rounded mean of the widths. The range chosen above holds at least one code, so n is not
    // zero.
    average = (sum + n / 2) / n;
  }
  ifi->fwdAveCharWidth = static_cast<FWORD>(average);
  // The largest advance is kept at or above the average.
  ifi->fwdMaxCharInc = static_cast<FWORD>(std::max<LONG>(d.i16(33), average));
  ifi->fwdCapHeight = metricWord(metrics, 14);
  ifi->fwdXHeight = metricWord(metrics, 16);
  ifi->fwdSubscriptYSize = metricWord(metrics, 30);
  ifi->fwdSubscriptYOffset = metricWord(metrics, 26);
  ifi->fwdSuperscriptYSize = metricWord(metrics, 28);
  ifi->fwdSuperscriptYOffset = metricWord(metrics, 24);
  ifi->fwdUnderscoreSize = metricWord(metrics, 34);
  // Half the thickness below the baseline: a size of 50 gives -25.
  ifi->fwdUnderscorePosition = static_cast<FWORD>(-(ifi->fwdUnderscoreSize / 2));
  ifi->fwdStrikeoutSize = metricWord(metrics, 46);
  const FWORD so = metricWord(metrics, 18);
  // Values above 880 are quartered, others halved: 900 gives 225 and 600 gives 300.
  ifi->fwdStrikeoutPosition = static_cast<FWORD>(so > 880 ? so / 4 : so / 2);
  ifi->chFirstChar = d.u8(35);
  ifi->chLastChar = d.u8(36);
  // The data stores both characters relative to the first one: with a first character of 32, a
  // stored 0 means 32.
  ifi->chDefaultChar = static_cast<BYTE>(d.u8(37) + ifi->chFirstChar);
  ifi->chBreakChar = static_cast<BYTE>(d.u8(38) + ifi->chFirstChar);
  if (charSet == 128) {
    // For this character set the defaults are fixed. Byte 165 and U+FF65 are the same character,
    // the halfwidth katakana middle dot.
    ifi->chDefaultChar = 165, ifi->chBreakChar = 32;
    ifi->wcFirstChar = 0, ifi->wcLastChar = 65509, ifi->wcDefaultChar = 0xFF65, ifi->wcBreakChar = 0x20;
  } else {
    charRange(&ifi->wcFirstChar, &ifi->wcLastChar);
    ifi->wcDefaultChar = toWide(1252, ifi->chDefaultChar);
    ifi->wcBreakChar = toWide(1252, ifi->chBreakChar);
  }
  ifi->ptlBaseline = POINTL{1, 0};
  ifi->ptlAspect = POINTL{d.u16(12), d.u16(10)};
  // Depends on the italic angle set at the top of the function.
  ifi->ptlCaret = ifi->lItalicAngle != 0 ? POINTL{1, 2} : POINTL{0, 1};
  // Uses the ascender, descender and maximum advance from above, so it must come after them. Top
  // is the positive side and bottom is normally negative.
  ifi->rclFontBox = RECTL{0, ifi->fwdTypoAscender, ifi->fwdMaxCharInc, ifi->fwdTypoDescender};
  std::memcpy(ifi->achVendId, "Unkn", 4);
  ifi->cKerningPairs = kernCount;
  const Panose3 p = panoseOf(pf);
  ifi->panose.bFamilyType = p.family;
  ifi->panose.bSerifStyle = p.serif;
  ifi->panose.bProportion = p.proportion;
  // A weight of 400 gives 5, and 700 gives 8.
  ifi->panose.bWeight = static_cast<BYTE>(weight / 100 + 1);
}

// Writes a FONTSIM followed by three FONTDIFFs. It reads finished metrics, so fillIfi has to run
// before it.
void fillSimulations(BYTE* at, const IFIMETRICS& ifi) {
  FONTDIFF base{};
  base.bWeight = ifi.panose.bWeight;
  base.usWinWeight = ifi.usWinWeight;
  base.fsSelection = ifi.fsSelection;
  base.fwdAveCharWidth = ifi.fwdAveCharWidth;
  base.fwdMaxCharInc = ifi.fwdMaxCharInc;
  base.ptlCaret = ifi.ptlCaret;
  FONTDIFF bold = base, italic = base;
  // Bold adds 300 to the weight and one unit to both widths: 400 becomes 700. The bold italic
  // variant starts from this one and only adds the italic flag and caret.
  bold.bWeight = static_cast<BYTE>(bold.bWeight + 1);
  bold.usWinWeight = static_cast<USHORT>(bold.usWinWeight + 300);
  bold.fsSelection |= FM_SEL_BOLD;
  bold.fwdAveCharWidth = static_cast<FWORD>(bold.fwdAveCharWidth + 1);
  bold.fwdMaxCharInc = static_cast<FWORD>(bold.fwdMaxCharInc + 1);
  italic.fsSelection |= FM_SEL_ITALIC;
  italic.ptlCaret = POINTL{1, 3};
  FONTDIFF both = bold;
  both.fsSelection |= FM_SEL_ITALIC;
  both.ptlCaret = italic.ptlCaret;
  FONTSIM sim{};
  // The offsets count from the start of the FONTSIM. Their order and number have to agree with
  // kSimSize, which reserves the space.
  sim.dpBold = sizeof(FONTSIM);
  sim.dpItalic = sizeof(FONTSIM) + sizeof(FONTDIFF);
  sim.dpBoldItalic = sizeof(FONTSIM) + 2 * sizeof(FONTDIFF);
  std::memcpy(at, &sim, sizeof sim);
  std::memcpy(at + sim.dpBold, &bold, sizeof bold);
  std::memcpy(at + sim.dpItalic, &italic, sizeof italic);
  std::memcpy(at + sim.dpBoldItalic, &both, sizeof both);
}

constexpr size_t kSimSize = sizeof(FONTSIM) + 3 * sizeof(FONTDIFF);

DfontTables* tablesOf(DrvPDEV* pdev) { return static_cast<DfontTables*>(pdev->deviceFonts); }

// The exposed font of a face index (1-based); null with ERROR_INVALID_PARAMETER.
DfontBlock* blockOf(DHPDEV dhpdev, ULONG face) {
  // The handle is checked before it is used as a PDEV pointer.
  if (!pdev_IsValid(dhpdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DfontTables* t = tablesOf(reinterpret_cast<DrvPDEV*>(dhpdev));
  // Face 0 is refused; face 1 is exposed[0].
  if (t == nullptr || face == 0 || face > t->exposedCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return t->exposed[face - 1];
}

// ---- Glyph sets ------------------------------------------------------------------------
std::mutex drv_GlyphSetLock;
// Both sets are shared by all PDEVs and guarded by drv_GlyphSetLock. They come from different
// allocators, so dfont_FreeGlyphSet releases each in its own way.
FD_GLYPHSET* gSharedSet = nullptr;
FD_GLYPHSET* gDoubleByteSet = nullptr;

// The double-byte set of the resource file, copied once; null while the
// resource is missing or unsound.
FD_GLYPHSET* dfont_GetGlyphSet() {
  // Takes no lock itself: the caller must hold drv_GlyphSetLock, as DrvQueryFontTree does. A
  // failed copy leaves the pointer null, so the next query tries again.
  if (gDoubleByteSet != nullptr) return gDoubleByteSet;
  ULONG size = 0;
  const void* res = EngFindResource(res_GetModule(), 260, 6, &size);
  gDoubleByteSet = dfont_CopyGlyphSet(res, size);
  return gDoubleByteSet;
}

// T(v) in 28.4 and its integer length.
bool apply(FONTOBJ* font, ULONG mode, LONG x, LONG y, POINTL* out) {
  XFORMOBJ* xo = FONTOBJ_pxoGetXform(font);
  POINTL in = {x, y};
  return xo != nullptr && XFORMOBJ_bApplyXform(xo, mode, 1, &in, out) != FALSE;
}

// Rounds a 28.4 value to a whole pixel: 23 becomes 16, and 24, which is one and a half pixels,
// becomes 32.
LONG R(LONG x) { return (x + 8) & ~15; }

// a x b / c rounded half away from zero; -1 for c = 0.
LONG mulDivRound(LONG a, LONG b, LONG c) {
  // Works on magnitudes and puts the sign back at the end: 7 * 1 / 2 gives 4, and -7 * 1 / 2 gives
  // -4.
  if (c == 0) return -1;
  const LONGLONG p = static_cast<LONGLONG>(a) * b;
  const bool negative = (p < 0) != (c < 0);
  const LONGLONG q = ((p < 0 ? -p : p) + (c < 0 ? -LONGLONG{c} : c) / 2) / (c < 0 ? -LONGLONG{c} : c);
  return static_cast<LONG>(negative ? -q : q);
}

// A glyph without a width entry, or a font without a usable reader, gets the average width.
LONG glyphWidth(DfontBlock* b, HGLYPH hg) {
  if (b->ready) {
    const LONG w = dfont_GetWidth(&b->reader, hg);
    if (w >= 0) return w;
  }
  return dfont_Ifi(b)->fwdAveCharWidth;
}

}  // namespace

// ---- Glyph sets -------------------------------------------------------------------------

FD_GLYPHSET* dfont_CopyGlyphSet(const void* res, ULONG size) {
  // Turns the resource into one GlobalAlloc block, so a single GlobalFree releases the header, the
  // runs and the handles.
  if (res == nullptr || size < offsetof(FD_GLYPHSET, awcrun)) return nullptr;
  FD_GLYPHSET head;
  // Only the part before the run table is copied, so that cRuns can be checked before anything
  // relies on it.
  std::memcpy(&head, res, offsetof(FD_GLYPHSET, awcrun));
  const size_t runsEnd = offsetof(FD_GLYPHSET, awcrun) + static_cast<size_t>(head.cRuns) * sizeof(WCRUN);
  if (head.cRuns > 0x10000 || runsEnd > size) return nullptr;
  auto* copy = static_cast<FD_GLYPHSET*>(GlobalAlloc(GPTR, size));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, res, size);
  // The handle arrays follow the run table in run order, each behind the
  // previous run's handles; the run table does not say more than it holds.
  size_t at = runsEnd;
  for (ULONG r = 0; r < copy->cRuns; ++r) {
    WCRUN& run = copy->awcrun[r];
    const size_t bytes = static_cast<size_t>(run.cGlyphs) * sizeof(HGLYPH);
    // A run whose handles would pass the end makes the whole set fail, so no phg points outside
    // the block.
    if (at + bytes > size) {
      GlobalFree(copy);
      return nullptr;
    }
    // Pointer values stored in the file mean nothing in this process and are replaced. Runs of 3
    // and 5 glyphs get their handles at runsEnd and at 12 bytes behind it.
    run.phg = reinterpret_cast<HGLYPH*>(reinterpret_cast<BYTE*>(copy) + at);
    at += bytes;
  }
  return copy;
}

// ---- Widths -----------------------------------------------------------------------------

INT dfont_WidthReader(const BYTE* data, DfontWidthReader* r, DWORD length) {
  // The data pointer stands 6 bytes into the font data, which is what the stored positions count
  // from. A position past the end does not fail here; it clears valid, and dfont_GetWidth then
  // returns -1.
  if (data == nullptr || r == nullptr) return -1;
  *r = DfontWidthReader{};
  r->data = data;
  r->length = length;
  r->valid = TRUE;
  // The header fields, read at their offsets less the 6 bytes in front.
  const Bytes d{data, length};
  r->first = d.u8(35 - kBase);
  r->last = d.u8(36 - kBase);
  r->direct = d.u32(63 - kBase) & 0xFFFF;
  r->extended = d.u32(83 - kBase) & 0xFFFF;
  // The extended part points to three optional tables, 0 meaning absent. Singles are a count and
  // pairs of code and width; ranges a count and triples of first, last and width; the indexed
  // table has its count at byte 4 and 8-byte entries of first, last and a 32-bit position.
  if (r->extended != 0) {
    r->ranges = widthValue(r, r->extended + 6);
    r->indexed = widthValue(r, r->extended + 10);
    r->singles = widthValue(r, r->extended + 14);
    if (r->ranges != 0) r->rangeCount = widthValue(r, r->ranges);
    if (r->indexed != 0) r->indexedCount = widthValue(r, r->indexed + 4);
    if (r->singles != 0) r->singleCount = widthValue(r, r->singles);
  }
  return 0;
}

// Looks in the direct table, then the singles, the ranges and the indexed table; the first hit
// wins. Returns -1 when no table has the code or a read left the data.
LONG dfont_GetWidth(DfontWidthReader* r, DWORD k) {
  if (r == nullptr || r->data == nullptr) return -1;
  // The argument is read before valid is tested, so a read that just failed already gives -1.
  auto found = [r](WORD w) { return r->valid ? static_cast<LONG>(w) : -1; };
  // A code inside first to last is settled here; the extended tables are not asked for it.
  if (k >= r->first && k <= r->last) return r->direct != 0 ? found(widthValue(r, r->direct + 2 * (k - r->first))) : -1;
  if (r->extended == 0) return -1;
  if (r->singles != 0 && r->singleCount > 0) {
    LONG lo = 0, hi = static_cast<LONG>(r->singleCount) - 1;
    // Binary search, so the singles must be sorted by rising code. In 40, 50, 60 a search for 60
    // tries 50 first and then hits.
    while (lo <= hi && r->valid) {
      const LONG mid = (lo + hi) / 2;
      const DWORD at = r->singles + 2 + 4 * static_cast<DWORD>(mid);
      const WORD code = widthValue(r, at);
      if (code == k) return found(widthValue(r, at + 2));
      if (code < k)
        lo = mid + 1;
      else
        hi = mid - 1;
    }
  }
  for (DWORD i = 0; r->ranges != 0 && i < r->rangeCount && r->valid; ++i) {
    const DWORD at = r->ranges + 2 + 6 * i;
    // Both ends of a range belong to it.
    if (widthValue(r, at) <= k && k <= widthValue(r, at + 2)) return found(widthValue(r, at + 4));
  }
  for (DWORD i = 0; r->indexed != 0 && i < r->indexedCount && r->valid; ++i) {
    const DWORD at = r->indexed + 6 + 8 * i;
    const WORD first = widthValue(r, at), last = widthValue(r, at + 2);
    if (first <= k && k <= last) {
      const DWORD p = widthValue(r, at + 4) | static_cast<DWORD>(widthValue(r, at + 6)) << 16;
      // Each code of the range has its own word: code 105 in a range from 100 is read at p + 10.
      return found(widthValue(r, p + 2 * (k - first)));
    }
  }
  return -1;
}

// ---- Font blocks ---------------------------------------------------------------------------

const IFIMETRICS* dfont_Ifi(const DfontBlock* b) {
  return reinterpret_cast<const IFIMETRICS*>(reinterpret_cast<const BYTE*>(b) + b->ifiAt);
}

const WORD* dfont_DefaultWidths(const DfontBlock* b) {
  // Repeats the rounding with which dfont_BuildBlock placed the widths; the two have to change
  // together.
  return reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(b) + roundUp(sizeof(DfontBlock), 8));
}

DfontBlock* dfont_BuildBlock(HANDLE heap, const BYTE* data, DWORD length) {
  // Builds everything in one heap block: header, 256 widths, IFIMETRICS with names and
  // simulations, kerning pairs, then a copy of the data. One HeapFree releases it all. Null data
  // reads as zeros and still gives a block, only without a width reader.
  const Bytes d{data, data != nullptr ? length : 0};
  // Default widths.
  WORD widths[256];
  const BYTE charSet = d.u8(25);
  const DWORD direct = d.u32(63) & 0xFFFF;
  const BYTE first = d.u8(35), last = d.u8(36);
  if (direct != 0) {
    DfontWidthReader r;
    // A temporary reader on the caller's data, as the block does not exist yet. The min keeps the
    // pointer inside data shorter than 6 bytes.
    dfont_WidthReader(data + std::min<DWORD>(kBase, d.n), &r, d.n > kBase ? d.n - kBase : 0);
    // The width of the default character fills all 256 places first, so codes outside the direct
    // range keep it.
    const WORD dflt = widthValue(&r, direct + 2 * d.u8(37));
    std::fill(std::begin(widths), std::end(widths), dflt);
    // A DWORD counter can pass 255; a BYTE would wrap and never leave the loop when last is 255.
    for (DWORD c = first; c <= last; ++c) widths[c] = widthValue(&r, direct + 2 * (c - first));
    for (WORD& w : widths)
      if (w & 0x8000) w = 0;
  } else {
    // Without a direct table, one width stands for all codes. Double-byte character sets get half
    // of it, so 1000 becomes 500.
    WORD w = d.u16(33);
    if (w & 0x8000) w = 0;
    if (dbcsCharset(charSet)) w = static_cast<WORD>(w / 2);
    std::fill(std::begin(widths), std::end(widths), w);
  }
  // Names and kerning pairs.
  std::u16string face, family;
  fontNames(d, &face, &family);
  const DWORD kernPos = d.u32(71);
  // The count is checked against the data and cut to the whole pairs that fit: with 10 bytes left
  // behind the count, 2 pairs remain.
  DWORD kernCount = kernPos != 0 ? d.u16(kBase + kernPos) : 0;
  if (kernCount > 0 && kBase + kernPos + 2 + 4 * kernCount > d.n)
    kernCount = d.n > kBase + kernPos + 2 ? (d.n - kBase - kernPos - 2) / 4 : 0;  // a table cut short
  // Sizes, then the parts in order.
  const size_t header = roundUp(sizeof(DfontBlock), 8);
  // ifiAt, kernAt and dataAt count from the block; faceAt, familyAt and simAt count from the
  // IFIMETRICS.
  const size_t ifiAt = header + sizeof widths;
  const size_t faceAt = sizeof(IFIMETRICS);
  const size_t familyAt = roundUp(faceAt + (face.size() + 1) * 2, 4);
  const size_t simAt = roundUp(familyAt + (family.size() + 1) * 2, alignof(FONTSIM));
  const size_t ifiSize = roundUp(simAt + kSimSize, 8);
  const size_t kernAt = ifiAt + ifiSize;
  // One pair more than counted. The block is zeroed, so the extra one ends the list for its
  // reader.
  const size_t kernBytes = kernCount > 0 ? (kernCount + 1) * sizeof(FD_KERNINGPAIR) : 0;
  const size_t dataAt = roundUp(kernAt + kernBytes, 8);
  const size_t total = dataAt + d.n;
  auto* block = static_cast<BYTE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, total));
  if (block == nullptr) return nullptr;
  auto* b = reinterpret_cast<DfontBlock*>(block);
  b->version = 0x10000;
  b->size = static_cast<DWORD>(total);
  b->ifiAt = static_cast<DWORD>(ifiAt);
  b->kernCount = kernCount;
  // 0 stands for no pairs, and DrvQueryFontTree tests it that way.
  b->kernAt = kernCount > 0 ? static_cast<DWORD>(kernAt) : 0;
  b->dataLength = d.n;
  b->dataAt = d.n > 0 ? static_cast<DWORD>(dataAt) : 0;
  const DWORD metricsPos = d.u32(59);
  // Bytes past the end read as 0, and without a position the whole table stays 0.
  for (int i = 0; i < 52 && metricsPos != 0; ++i) b->metrics[i] = d.u8(kBase + metricsPos + i);
  const DWORD hexPos = d.u32(79);
  if (hexPos != 0) {
    std::string hex;
    // At most 16 characters are taken. strtoul stops at the first one that is not a hex digit, so
    // unreadable text gives 0.
    for (DWORD i = kBase + hexPos; i < d.n && d.p[i] != 0 && hex.size() < 16; ++i) hex += static_cast<char>(d.p[i]);
    b->hexValue = static_cast<DWORD>(std::strtoul(hex.c_str(), nullptr, 16));
  }
  std::memcpy(block + header, widths, sizeof widths);
  auto* ifi = reinterpret_cast<IFIMETRICS*>(block + ifiAt);
  fillIfi(ifi, d, b->metrics, widths, kernCount);
  ifi->cjThis = static_cast<ULONG>(ifiSize);
  // From here on the offsets are relative to the IFIMETRICS, not to the block.
  ifi->dpwszFaceName = static_cast<PTRDIFF>(faceAt);
  ifi->dpwszFamilyName = static_cast<PTRDIFF>(familyAt);
  // Only the two names are held: style and unique name are the family's.
  ifi->dpwszStyleName = ifi->dpwszUniqueName = ifi->dpwszFamilyName;
  ifi->dpFontSim = static_cast<PTRDIFF>(simAt);
  std::memcpy(block + ifiAt + faceAt, face.data(), face.size() * 2);
  std::memcpy(block + ifiAt + familyAt, family.data(), family.size() * 2);
  fillSimulations(block + ifiAt + simAt, *ifi);
  if (kernCount > 0) {
    const BYTE cs = charSet == 1 || charSet == 2 ? 0 : charSet;
    const UINT cp = codePageOf(cs);
    auto* pairs = reinterpret_cast<FD_KERNINGPAIR*>(block + kernAt);
    for (DWORD i = 0; i < kernCount; ++i) {
      const DWORD at = kBase + kernPos + 2 + 4 * i;
      // A pair is two character bytes and a signed adjustment. The bytes are converted with the
      // code page of the font's own character set.
      pairs[i].wcFirst = toWide(cp, d.u8(at));
      pairs[i].wcSecond = toWide(cp, d.u8(at + 1));
      pairs[i].fwdKern = d.i16(at + 2);
    }
  }
  if (d.n > 0) {
    std::memcpy(block + dataAt, d.p, d.n);
    // The lasting reader works on the copy inside the block, so it outlives the database record.
    // Data of 6 bytes or less leaves ready false, and glyphWidth then uses the average.
    b->ready = d.n > kBase && dfont_WidthReader(block + dataAt + kBase, &b->reader, d.n - kBase) == 0;
  }
  if (dataAt + d.n != b->size) {
    HeapFree(heap, 0, block);
    return nullptr;
  }
  return b;
}

// ---- Tables -------------------------------------------------------------------------------

namespace {

int CALLBACK collectFamily(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM data) {
  auto* names = reinterpret_cast<std::vector<std::u16string>*>(data);
  // Names are collected for the comparison in dfont_BuildTables; a nonzero result keeps the
  // enumeration going.
  names->emplace_back(lf->lfFaceName);
  return 1;
}

}  // namespace

// Reads the font records, builds a block for each font to expose and a name entry for every
// record, then hands the tables to the PDEV. Any failed allocation frees everything and leaves the
// PDEV unchanged.
BOOL dfont_BuildTables(DrvPDEV* pdev) {
  DddDatabase* db = pdev->database;
  if (db == nullptr) return FALSE;
  std::vector<DddRecord*> records;
  for (WORD n = 1;; ++n) {
    DddRecord* r = nullptr;
    // The first number that cannot be read ends the list, so a gap hides the records behind it.
    if (ddd_ReadRecordAt(DDD_READ_FULL, &db->model, &db->base, ddd_fmt::kRecFont, n, &r) != DDD_OK) break;
    records.push_back(r);
  }
  auto release = [&]() {
    for (DddRecord* r : records) ddd_FreeRecord(&r, -1);
  };
  if (records.empty()) return FALSE;
  std::vector<std::u16string> installed;
  // Without a display DC the list stays empty, and no font is held back for being installed.
  if (HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr)) {
    EnumFontFamiliesW(dc, nullptr, collectFamily, reinterpret_cast<LPARAM>(&installed));
    DeleteDC(dc);
  }
  HANDLE heap = pdev->heap;
  const size_t n = records.size();
  auto* t = static_cast<DfontTables*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(DfontTables)));
  // One place more than there are records; the zero fill leaves it as 0 at the end.
  auto* all = static_cast<WORD*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, (n + 1) * sizeof(WORD)));
  auto* exposed = static_cast<DfontBlock**>(HeapAlloc(heap, HEAP_ZERO_MEMORY, n * sizeof(DfontBlock*)));
  auto* names = static_cast<DfontNameEntry*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, n * sizeof(DfontNameEntry)));
  // All four are requested before the test. With one missing the loop does not run, and the common
  // cleanup frees the others.
  bool ok = t != nullptr && all != nullptr && exposed != nullptr && names != nullptr;
  std::u16string previous;
  bool first = true;
  DWORD count = 0;
  for (size_t a = 0; ok && a < n; ++a) {
    const DddFontBody& font = records[a]->u.font;
    all[a] = static_cast<WORD>(a + 1);
    const Bytes d{font.data, font.data != nullptr ? font.dataSize : 0};
    std::u16string face, second;
    fontNames(d, &face, &second);
    if (second.size() > 40) second.resize(40);  // 80 bytes kept
    const std::u16string device = font.name.text != nullptr ? std::u16string(font.name.text) : std::u16string();
    // Only neighbouring records are compared, so records sharing the second name must stand
    // together to be exposed once.
    const bool isNew = first || second != previous;
    first = false;
    previous = second;
    const bool bearsName = std::find(installed.begin(), installed.end(), device) != installed.end();
    // A name that is already installed keeps the font from being exposed, though its name entry is
    // still made below.
    if (isNew && !bearsName) {
      exposed[count] = dfont_BuildBlock(heap, d.p, d.n);
      ok = exposed[count] != nullptr;
      // Counted even after a failed build, so the cleanup covers the place and skips its null.
      ++count;
    }
    DfontNameEntry& e = names[a];
    // The extra zeroed character terminates the name.
    e.name = static_cast<WCHAR*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, (face.size() + 1) * sizeof(WCHAR)));
    ok = ok && e.name != nullptr;
    if (e.name != nullptr) std::memcpy(e.name, face.data(), face.size() * sizeof(WCHAR));
    e.pitchAndFamily = d.u8(30);
    e.charSet = d.u8(25);
    e.weight = d.u16(23);
    e.byte20 = d.u8(20);
  }
  // The blocks and name entries hold copies, so the records can go now. The pointers taken from
  // them end here.
  release();
  if (!ok) {
    for (DWORD i = 0; exposed != nullptr && i < count; ++i)
      if (exposed[i] != nullptr) HeapFree(heap, 0, exposed[i]);
    for (size_t i = 0; names != nullptr && i < n; ++i)
      if (names[i].name != nullptr) HeapFree(heap, 0, names[i].name);
    for (void* p : {static_cast<void*>(t), static_cast<void*>(all), static_cast<void*>(exposed),
                    static_cast<void*>(names)})
      if (p != nullptr) HeapFree(heap, 0, p);
    return FALSE;
  }
  // From here the tables belong to the PDEV. exposedCount bounds the face numbers that blockOf
  // accepts.
  t->exposed = exposed;
  t->exposedCount = count;
  t->names = names;
  t->nameCount = static_cast<DWORD>(n);
  t->records = all;
  pdev->deviceFonts = t;
  pdev->deviceFontCount = count;
  return TRUE;
}

void dfont_InitGlyphSet() {
  // The lock and the null test make repeated or simultaneous calls create the set once.
  std::lock_guard g(drv_GlyphSetLock);
  if (gSharedSet == nullptr) gSharedSet = EngComputeGlyphSet(0, 0, 256);
}

void dfont_FreeGlyphSet() {
  std::lock_guard g(drv_GlyphSetLock);
  if (gSharedSet != nullptr) EngFreeMem(gSharedSet);
  if (gDoubleByteSet != nullptr) GlobalFree(gDoubleByteSet);
  // Cleared, so that a later dfont_InitGlyphSet builds the set again.
  gSharedSet = nullptr;
  gDoubleByteSet = nullptr;
}

// ---- DDI font queries ------------------------------------------------------------------------

extern "C" {

TAVO_EXPORT IFIMETRICS* DrvQueryFont(DHPDEV dhpdev, ULONG_PTR, ULONG face, ULONG_PTR* id) {
  trc_In(u"DrvQueryFont");
  DfontBlock* b = blockOf(dhpdev, face);
  // The metrics lie inside the font block, so there is no separate allocation for id to name.
  if (b != nullptr && id != nullptr) *id = 0;
  IFIMETRICS* ifi = b != nullptr ? const_cast<IFIMETRICS*>(dfont_Ifi(b)) : nullptr;
  trc_Out(u"DrvQueryFont RetValue = %d", ifi != nullptr);
  return ifi;
}

TAVO_EXPORT PVOID DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR, ULONG face, ULONG mode, ULONG_PTR* id) {
  trc_In(u"DrvQueryFontTree");
  PVOID out = nullptr;
  if (DfontBlock* b = blockOf(dhpdev, face)) {
    if (id != nullptr) *id = 0;
    if (mode == QFT_KERNPAIRS) {
      // A font without pairs returns null without setting an error, unlike an unknown mode.
      out = b->kernAt != 0 ? reinterpret_cast<BYTE*>(b) + b->kernAt : nullptr;
    } else if (mode == QFT_GLYPHSET) {
      // Held across dfont_GetGlyphSet, which may create the set and takes no lock itself.
      std::lock_guard g(drv_GlyphSetLock);
      out = dfont_Ifi(b)->jWinCharSet == 128 ? dfont_GetGlyphSet() : gSharedSet;
    } else {
      SetLastError(ERROR_INVALID_PARAMETER);
    }
  }
  trc_Out(u"DrvQueryFontTree RetValue = %d", out != nullptr);
  return out;
}

// Returns -1 on failure, but 0 when no font object is given. A glyph query that succeeds also
// returns 0; a metrics query returns the size of the structure.
TAVO_EXPORT LONG DrvQueryFontData(DHPDEV dhpdev, FONTOBJ* font, ULONG mode, HGLYPH hg, GLYPHDATA* gd, PVOID out,
                                  ULONG) {
  trc_In(u"DrvQueryFontData");
  LONG r = -1;
  DfontBlock* b = nullptr;
  if (font == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    r = 0;
  } else if ((b = blockOf(dhpdev, font->iFace)) != nullptr) {
    const IFIMETRICS* ifi = dfont_Ifi(b);
    POINTL unit;
    // Transforms 4096 font units at once, which keeps 12 extra bits of precision; the later shifts
    // by 12 take them off. At 100 pixels per 1000 units the length is 6553, and a width of 500
    // gives 799, rounded to 800, or 50 pixels.
    if (!apply(font, XF_LTOFX, 4096, 0, &unit)) {
      r = -1;
    } else if (mode == QFD_GLYPHANDBITMAP) {
      r = 0;
      if (gd != nullptr) {
        const LONG w = glyphWidth(b, hg);
        const LONG L = af_Hypot(unit.x, unit.y);
        POINTL top, bottom;
        if (!apply(font, XF_LTOFX, 0, ifi->rclFontBox.top, &top) ||
            !apply(font, XF_LTOFX, 0, ifi->rclFontBox.bottom, &bottom)) {
          r = -1;
        } else {
          *gd = GLYPHDATA{};
          gd->hg = hg;
          // af_Hypot gives a length without direction, so the sign is taken from the font box.
          gd->fxInkTop = R(af_Hypot(top.x, top.y)) * (ifi->rclFontBox.top < 0 ? -1 : 1);
          gd->fxInkBottom = R(af_Hypot(bottom.x, bottom.y)) * (ifi->rclFontBox.bottom < 0 ? -1 : 1);
          gd->fxA = 0;
          // The ink is taken to fill the advance exactly: A is 0 and AB equals D.
          gd->fxD = gd->fxAB = R(static_cast<LONG>((static_cast<LONGLONG>(w) * L) >> 12));
          // The same advance as a vector, so rotated text moves along its baseline.
          gd->ptqD.x.u.HighPart = R(static_cast<LONG>((static_cast<LONGLONG>(w) * unit.x) >> 12));
          gd->ptqD.y.u.HighPart = R(static_cast<LONG>((static_cast<LONGLONG>(w) * unit.y) >> 12));
        }
      }
    } else if (mode == QFD_MAXEXTENTS && out != nullptr) {
      auto* m = static_cast<FD_DEVICEMETRICS*>(out);
      *m = FD_DEVICEMETRICS{};
      const LONG E = ifi->fwdUnitsPerEm;
      DrvPDEV* pdev = reinterpret_cast<DrvPDEV*>(dhpdev);
      LONG dpi = pdev_GetSetting(pdev, 21);
      if (dpi <= 0) dpi = pdev_Dpi(pdev);  // a settings record without its own resolution
      POINTL base, side, maxInc, top, desc, ul, so, th;
      const bool fixed = (ifi->jWinPitchAndFamily & 0x0F) == 1;
      const bool dbcsFixed = (ifi->flInfo & FM_INFO_DBCS_FIXED_PITCH) != 0;
      const bool plainFixed = fixed && !dbcsFixed;
      const LONG top0 = ifi->rclFontBox.top, bottom0 = ifi->rclFontBox.bottom;
      LONG dd = std::abs(bottom0);
      // For plain fixed pitch the descender becomes what the ascender leaves of the em: with E =
      // 1000, top 880 and bottom -220 the result is 120 instead of 220.
      if (plainFixed) dd = std::max<LONG>(0, dd + E + bottom0 - top0);
      if (E <= 0 || dpi <= 0 || !apply(font, XF_LTOFX, E, 0, &base) || !apply(font, XF_LTOFX, 0, -E, &side) ||
          !apply(font, XF_LTOL, ifi->fwdMaxCharInc, 0, &maxInc) || !apply(font, XF_LTOFX, 0, top0, &top) ||
          !apply(font, XF_LTOFX, 0, dd, &desc) || !apply(font, XF_LTOL, 0, -ifi->fwdUnderscorePosition, &ul) ||
          !apply(font, XF_LTOL, 0, -ifi->fwdStrikeoutPosition, &so) ||
          !apply(font, XF_LTOL, 0, ifi->fwdUnderscoreSize, &th)) {
        r = -1;
      } else {
        const double bl = std::hypot(base.x, base.y), sl = std::hypot(side.x, side.y);
        m->flRealizedType = 0;
        // Scaled to unit length. A transform that shrinks the baseline to nothing leaves the zeros
        // from the reset.
        if (bl > 0) m->pteBase = POINTE{static_cast<FLOAT>(base.x / bl), static_cast<FLOAT>(base.y / bl)};
        if (sl > 0) m->pteSide = POINTE{static_cast<FLOAT>(side.x / sl), static_cast<FLOAT>(side.y / sl)};
        // h is the em height in whole pixels and p the same in points: 100 pixels at 600 dpi are
        // 12 points.
        const LONG h = af_Hypot(side.x, side.y) >> 4;
        const LONG p = mulDivRound(h, 72, dpi);
        LONG g;
        if (ifi->jWinPitchAndFamily & 0x10)
          g = 2;
        else if (ifi->jWinPitchAndFamily & 0x20)
          g = p <= 12 ? 2 : p == 13 ? 3 : 4;
        else
          g = mulDivRound(p, 196, E);
        // Internal leading is what the font box has beyond the em. For a box of 1100, E = 1000 and
        // h = 100 it is 10 pixels.
        const LONG i = std::max<LONG>(0, mulDivRound(top0 - bottom0 - E, h, E));
        // g is the wanted gap in points. With g = 2 at 600 dpi that is 17 pixels; less the
        // internal 10 it leaves 7, stored as 112 in 28.4.
        const LONG e = (mulDivRound(g, dpi, 72) - i) * 16;
        // A negative rest counts as 0, and fixed-pitch fonts get no leading at all.
        m->lNonLinearExtLeading = e < 0 || fixed || dbcsFixed ? 0 : e;
        m->lNonLinearIntLeading = fixed || dbcsFixed ? 0 : i * 16;
        m->cxMax = static_cast<ULONG>(af_Hypot(maxInc.x, maxInc.y));
        m->lD = (ifi->flInfo & FM_INFO_CONSTANT_WIDTH) ? static_cast<LONG>(m->cxMax) : 0;
        m->fxMaxAscender = R(af_Hypot(top.x, top.y));
        m->fxMaxDescender = R(af_Hypot(desc.x, desc.y));
        m->ptlUnderline1 = ul;
        m->ptlStrikeOut = so;
        m->ptlULThickness = m->ptlSOThickness = th;
        r = sizeof(FD_DEVICEMETRICS);
      }
    }
  }
  trc_Out(u"DrvQueryFontData RetValue = %ld", r);
  return r;
}

TAVO_EXPORT BOOL DrvQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ* font, ULONG mode, HGLYPH* glyphs, PVOID widths,
                                       ULONG count) {
  trc_In(u"DrvQueryAdvanceWidths");
  BOOL ok = FALSE;
  // An empty request succeeds before the pointers are looked at, so they may be null then.
  if (count == 0) {
    ok = TRUE;
  } else if ((mode != 0 && mode != 1) || font == nullptr || glyphs == nullptr || widths == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
  } else if (DfontBlock* b = blockOf(dhpdev, font->iFace)) {
    POINTL unit;
    if (apply(font, XF_LTOFX, 4096, 0, &unit)) {
      // The scale is the same for all glyphs and is computed once. The formula below matches fxD
      // in DrvQueryFontData, so both queries give the same advance; 64 bits keep the product from
      // overflowing.
      const LONGLONG L = af_Hypot(unit.x, unit.y);
      auto* out = static_cast<USHORT*>(widths);
      for (ULONG i = 0; i < count; ++i)
        out[i] = static_cast<USHORT>(R(static_cast<LONG>((L * glyphWidth(b, glyphs[i])) >> 12)));
      ok = TRUE;
    }
  }
  trc_Out(u"DrvQueryAdvanceWidths RetValue = %d", ok);
  return ok;
}

}  // extern "C"
