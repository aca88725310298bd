// Text: DrvTextOut's opaque and extra rectangles as fills, and every glyph
// of the string as a downloaded glyph of the rendering library (its outline
// in pixels, or its one-bit image), in the text colour.
#include "driver/graphics/gd_Text.h"

#include <cmath>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/TraceLog.h"
#include "driver/graphics/gd_Classify.h"
#include "driver/graphics/gd_ColourContext.h"
#include "driver/graphics/gd_Draw.h"
#include "driver/graphics/gd_Escape.h"
#include "driver/graphics/gd_Glyph.h"
#include "driver/graphics/gd_GlyphCache.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"
#include "platform/winerror.h"

namespace {

// The faces drawn from glyph images when simulated bold: 仿宋_GB2312 and 楷体_GB2312.
const char16_t* const kBitmapFaces[] = {u"\u4EFF\u5B8B_GB2312", u"\u6977\u4F53_GB2312"};

// The offset counts bytes from the start of the metrics. Zero, negative or past cjThis gives an
// empty string, so callers never get a null pointer.
const char16_t* nameAt(const IFIMETRICS* ifi, PTRDIFF offset) {
  if (offset <= 0 || static_cast<ULONG>(offset) >= ifi->cjThis) return u"";
  const auto* name = reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) + offset);
  return name[0] == u'@' ? name + 1 : name;
}

// The loop stops at the first difference or at the end of a; the names match only if both end
// there. Case matters.
bool sameName(const char16_t* a, const char16_t* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

// The opaque rectangle in the opaque brush.
INT fillOpaque(DrvPDEV* pdev, RECTL* rect, BRUSHOBJ* brush, POINTL* origin, DWORD mix) {
  DrvAttrFilter* f = pdev->attrFilter;
  const DWORD rop4 = rop_MixToRop4(mix);
  if (brush_Apply(pdev, 2, origin, brush, &rop4) != 1 || af_SetFillMode(f, 1) != 0) return 0;
  // A copy is put in order, so the caller's rectangle stays as it was passed.
  RECTL r = *rect;
  rect_Order(&r);
  return af_SetDrawMode(f, 2) == 0 && af_DrawRectInt(f, r.left, r.top, r.right, r.bottom) == 0 ? 1 : 0;
}

// Underlines and strike-outs in the foreground brush, up to the rectangle
// of four zeros.
INT fillExtra(DrvPDEV* pdev, RECTL* rects, BRUSHOBJ* brush, POINTL* origin, DWORD mix) {
  DrvAttrFilter* f = pdev->attrFilter;
  const DWORD rop4 = rop_MixToRop4(mix);
  if (brush_Apply(pdev, 2, origin, brush, &rop4) != 1 || af_SetFillMode(f, 1) != 0) return 0;
  // The end mark is tested on the rectangle as given, before ordering. A list without four zeros
  // would be read past its end.
  for (RECTL* p = rects; p->left != 0 || p->top != 0 || p->right != 0 || p->bottom != 0; ++p) {
    RECTL r = *p;
    rect_Order(&r);
    if (af_SetDrawMode(f, 2) != 0 || af_DrawRectInt(f, r.left, r.top, r.right, r.bottom) != 0) return 0;
  }
  return 1;
}

INT setColour(DrvPDEV* pdev, BRUSHOBJ* brush, DWORD mix) {
  DrvAttrFilter* f = pdev->attrFilter;
  if (af_SetRopMode(f, 1, mix & 0xFF) != 0) return 0;
  // 0xFFFFFFFF marks a brush without a single solid colour; its text is drawn with colour 0.
  const DWORD c = brush->iSolidColor == 0xFFFFFFFFu ? 0 : brush->iSolidColor;
  const BYTE in[3] = {static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16)};
  if (job_StampActive(pdev)) {
    // The stamp keeps the colour the user picked for it: no colour steps;
    // its light form is a screen of that colour.
    if (clr_ClassifyPixels(pdev, in, 1) != 0) return 0;
    if (job_StampArg(pdev) != 0) {
      // Exchanges the first and third bytes, for example 0x112233 to 0x332211.
      const DWORD swapped = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
      return af_SetDitherPattern(f, 2, swapped) == 0 ? 1 : 0;
    }
    return af_SetSolidColor(f, 2, 4, in) == 0 ? 1 : 0;
  }
  BYTE out[3];
  const INT r = text_ConvertColor(pdev, in, out);
  if (r != 1 && r != 2) return 0;
  // Result 1 uses three bytes of out with space 4, result 2 just the first byte with space 3.
  return af_SetSolidColor(f, 2, r == 1 ? 4 : 3, out) == 0 ? 1 : 0;
}

// Glyph i of a batch: at the fixed pitch from the batch's first glyph when
// the string has one, else where GDI put it.
POINTL glyphPosition(const STROBJ* s, const GLYPHPOS* batch, ULONG i) {
  // With a fixed pitch only the first position of a batch is used. For a first x of 100, a pitch
  // of 20 and i = 3, a horizontal string gives 160, or 40 when reversed.
  if (s->ulCharInc == 0 || !(s->flAccel & (SO_HORIZONTAL | SO_VERTICAL))) return batch[i].ptl;
  LONG step = static_cast<LONG>(i * s->ulCharInc);
  if (s->flAccel & SO_REVERSED) step = -step;
  POINTL p = batch[0].ptl;
  if (s->flAccel & SO_HORIZONTAL)
    p.x += step;
  else
    p.y += step;
  return p;
}

INT emitOutline(DrvPDEV* pdev, FONTOBJ* font, HGLYPH hg, WCHAR ch, POINTL at, FLOAT points, BYTE bold) {
  const bool italic = (font->flFontType & FO_SIM_ITALIC) != 0;
  // All that shapes the outline is in the key: font, glyph, size, weight and slant. If one were
  // left out, a record built for another look would be found.
  const GlyphRecordKey key{font->iUniq, hg, points, bold, italic};
  const std::vector<BYTE>* record = glyphcache_Find(pdev, key);
  // Declared outside the branch because record may point to it until the draw call below.
  std::vector<BYTE> built;
  if (record == nullptr) {
    GLYPHDATA* gd = nullptr;
    if (FONTOBJ_cGetGlyphs(font, FO_PATHOBJ, 1, &hg, reinterpret_cast<PVOID*>(&gd)) != 1 || gd == nullptr ||
        gd->gdf.ppo == nullptr)
      return 0;
    DrvPathCopy path;
    if (!path_Copy(gd->gdf.ppo, &path) || !text_BuildGlyphOutline(path, points, bold, italic, &built)) return 0;
    glyphcache_Store(pdev, key, built);
    record = &built;
  }
  // The low 16 bits of the font's number go above the character: iUniq 0x12345 with character 0x41
  // gives 0x23450041.
  const DWORD word = (font->iUniq & 0xFFFF) << 16 | ch;
  return cmd_DrawDataFont(pdev->channel, static_cast<FLOAT>(at.x), static_cast<FLOAT>(at.y), word, record->data()) ==
                 0
             ? 1
             : 0;
}

// Builds the record anew at each call, without the glyph cache, and draws through the attribute
// filter, whereas emitOutline writes to the channel.
INT emitBitmap(DrvPDEV* pdev, FONTOBJ* font, HGLYPH hg, POINTL at) {
  GLYPHDATA* gd = nullptr;
  if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)) != 1 || gd == nullptr ||
      gd->gdf.pgb == nullptr)
    return 0;
  const GLYPHBITS* gb = gd->gdf.pgb;
  std::vector<BYTE> record;
  if (!text_BuildGlyphBitmap(gb->ptlOrigin.x, gb->ptlOrigin.y, gb->sizlBitmap.cx, gb->sizlBitmap.cy, gb->aj, &record))
    return 0;
  return af_DrawDataFont(pdev->attrFilter, &at, record.data()) == 0 ? 1 : 0;
}

}  // namespace

bool text_BitmapRoute(const IFIMETRICS* ifi, FLONG fontType, bool xpOrLater) {
  if (ifi == nullptr || !xpOrLater || !(fontType & FO_SIM_BOLD)) return false;
  const char16_t* family = nameAt(ifi, ifi->dpwszFamilyName);
  const char16_t* face = nameAt(ifi, ifi->dpwszFaceName);
  // Both names must match the same entry; a family equal to one face and a face name equal to the
  // other do not count.
  for (const char16_t* n : kBitmapFaces)
    if (sameName(family, n) && sameName(face, n)) return true;
  return false;
}

bool text_FontSizePoints(DrvPDEV* pdev, FONTOBJ* font, FLOAT* points) {
  const IFIMETRICS* ifi = FONTOBJ_pifi(font);
  XFORMOBJ* xo = FONTOBJ_pxoGetXform(font);
  const LONG dpi = pdev_Dpi(pdev);
  if (ifi == nullptr || xo == nullptr || dpi <= 0) return false;
  // The em height is sent through the font's transform as a vector, and the length of the result
  // is taken, so rotated text gets the same size. XF_LTOFX yields sixteenths of a pixel, hence
  // 0.0625: a length of 1600 is 100 pixels, which at 600 dpi is 12 points.
  POINTL v = {0, ifi->fwdUnitsPerEm}, d;
  if (!XFORMOBJ_bApplyXform(xo, XF_LTOFX, 1, &v, &d)) return false;
  *points = static_cast<FLOAT>(af_Hypot(d.x, d.y) * 0.0625 * 72 / dpi);
  return true;
}

BYTE text_BoldWeight(DrvPDEV* pdev, FLOAT points, bool xpOrLater) {
  WCHAR s[32];
  LONG n = 0;
  // Reads string 18 as a signed whole number. If it cannot be loaded or has no digits, n stays 0.
  // Below, only zero or not zero matters.
  if (res_LoadString(18, s, 32) > 0) {
    const WCHAR* p = s;
    while (*p == u' ') ++p;
    const bool minus = *p == u'-';
    if (minus || *p == u'+') ++p;
    // The limit is tested before each digit, so n reaches 999999999 at most and does not overflow
    // a LONG.
    for (; *p >= u'0' && *p <= u'9' && n < 100000000; ++p) n = n * 10 + (*p - u'0');
    if (minus) n = -n;
  }
  double divisor = n != 0 ? 360 : 485;
  // On Windows XP and later a zero number turns the emboldening off, through the divisor 0 tested
  // next.
  if (xpOrLater) divisor = n != 0 ? 640 : 0;
  if (divisor == 0) return 0;
  // The size scaled by resolution: 12 points at 600 dpi give 1200. With divisor 485 that is 2.47,
  // rounded to 2, and the byte returned is 10.
  const double v = pdev_Dpi(pdev) * (points * 100.0) / 600;
  double w;
  if (v > 2900)
    w = std::min(247.0, std::floor((v - 2900) / 600 + 2900 / divisor));
  else
    w = std::floor(v / divisor + 0.5);
  // A weight that rounds to 0 means no emboldening, so very small text stays plain; otherwise the
  // result starts at 9.
  return w > 0 ? static_cast<BYTE>(w + 8) : 0;
}

INT text_ConvertColor(DrvPDEV* pdev, const BYTE in[3], BYTE out[3]) {
  // Text decides an automatic-colour page as fills do.
  if (clr_ClassifyPixels(pdev, in, 1) != 0) return -1;
  return clr_ConvertText(pdev, in, out, 1);
}

INT text_EmitGlyphs(DrvPDEV* pdev, STROBJ* s, FONTOBJ* font, bool bitmaps) {
  FLOAT points = 0;
  BYTE bold = 0;
  // Size and weight hold for the whole string and are worked out once. Bitmaps need neither, as
  // the image comes from the font at its final size.
  if (!bitmaps) {
    if (!text_FontSizePoints(pdev, font, &points)) return 0;
    if (font->flFontType & FO_SIM_BOLD) bold = text_BoldWeight(pdev, points, sys_IsWindowsXPOrLater() != FALSE);
  }
  const WCHAR* chars = s->pwszOrg;
  // Draws one run of glyphs and stops at the first failure. Since gp counts from 0 in each run,
  // chars is moved on by count at the end, so that characters stay in step with glyphs across
  // runs.
  auto batch = [&](const GLYPHPOS* gp, ULONG count) {
    for (ULONG i = 0; i < count; ++i) {
      const POINTL at = glyphPosition(s, gp, i);
      const WCHAR ch = chars != nullptr ? chars[i] : 0;
      if ((bitmaps ? emitBitmap(pdev, font, gp[i].hg, at) : emitOutline(pdev, font, gp[i].hg, ch, at, points, bold)) != 1)
        return false;
    }
    if (chars != nullptr) chars += count;
    return true;
  };
  // When pgp is set, the whole string is already laid out there; otherwise GDI hands it over in
  // pieces.
  if (s->pgp != nullptr) return batch(s->pgp, s->cGlyphs) ? 1 : 0;
  STROBJ_vEnumStart(s);
  BOOL more;
  do {
    ULONG count = 0;
    GLYPHPOS* gp = nullptr;
    // The return value tells whether more pieces follow, so the piece just received is drawn
    // before it is tested. An empty piece is passed over, but glyphs without an array fail the
    // string.
    more = STROBJ_bEnum(s, &count, &gp);
    if (count > 0 && (gp == nullptr || !batch(gp, count))) return 0;
  } while (more);
  return 1;
}

INT text_Render(DrvPDEV* pdev, BRUSHOBJ* brush, STROBJ* s, FONTOBJ* font, DWORD mix) {
  const bool bitmaps = text_BitmapRoute(FONTOBJ_pifi(font), font->flFontType, sys_IsWindowsXPOrLater() != FALSE);
  // Draw mode and colour are set here, after the opaque fill, because fillOpaque applies its own
  // brush.
  if (af_SetDrawMode(pdev->attrFilter, 2) != 0 || setColour(pdev, brush, mix) != 1) return 0;
  return text_EmitGlyphs(pdev, s, font, bitmaps);
}

extern "C" {

TAVO_EXPORT BOOL DrvTextOut(SURFOBJ* surface, STROBJ* s, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                            BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* brushOrigin, ULONG mix) {
  trc_In(u"DrvTextOut");
  BOOL ok = FALSE;
  DrvPDEV* pdev = surface != nullptr ? pdev_FromSurface(surface) : nullptr;
  if (pdev != nullptr && s != nullptr && font != nullptr && foreground != nullptr &&
      !(pdev->ddiFlags & DDI_DOC_FAILED)) {
    if (pdev->faxModel && pdev->fax.coverOnly) {
      // A fax page that is not sent: nothing drawn, as its page start and end.
      ok = TRUE;
    } else {
      // Queued images go first: they were drawn before this text.
      // A stamp is drawn over the whole page: the application's clip does
      // not cut it.
      const bool clipOff = job_StampLayer(pdev) != 0;
      CLIPOBJ* pageClip = job_StampActive(pdev) ? nullptr : clip;
      // The order matters: the page must exist before output, and the opaque rectangle precedes
      // the glyphs, which it would otherwise cover. The first step that fails ends the chain and
      // the call returns FALSE, though earlier steps have already been sent.
      ok = page_Ensure(pdev) == 0 && iq_Flush(pdev, TRUE) == 0 &&
           (clipOff || clip_Apply(pdev, pageClip, nullptr) == 1) &&
           (opaque == nullptr || (opaqueBrush != nullptr && fillOpaque(pdev, opaque, opaqueBrush, brushOrigin, mix) == 1)) &&
           text_Render(pdev, foreground, s, font, mix) == 1 &&
           (extra == nullptr || fillExtra(pdev, extra, foreground, brushOrigin, mix) == 1);
    }
  }
  trc_Out(u"DrvTextOut RetValue = %d", ok);
  return ok;
}

TAVO_EXPORT ULONG DrvGetGlyphMode(DHPDEV, FONTOBJ*) {
  trc_In(u"DrvGetGlyphMode");
  trc_Out(u"DrvGetGlyphMode RetValue = %d", FO_GLYPHBITS);
  // The answer is the same for each font. Outlines do not depend on it, since emitOutline asks for
  // FO_PATHOBJ itself.
  return FO_GLYPHBITS;
}

}  // extern "C"
