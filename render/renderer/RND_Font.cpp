// The text engine: font selection through GDI, caller glyph data, strings
// of character codes by the outline route or the cell route, and the font
// register slots.
#include "render/renderer/RND_Font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/wingdi_font.h"
#include "platform/wininfo.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_Records.h"
#include "render/pagemanager/PM_PageManager.h"
#include "render/renderer/RND_FontRegister.h"
#include "render/renderer/RND_GlyphCache.h"
#include "render/renderer/RND_Outline.h"

// Draws strings with GDI fonts, and glyphs whose data the caller supplies, into objects of the
// page manager. StartPage makes the device contexts; SelectFont then works out angle, scale,
// device size and route, which DrawString reads from the engine. The outline route takes glyphs
// from GDI through the glyph cache, while the cell route draws each character into a small bitmap
// with TextOut. BeginObject opens the page manager object that both kinds of drawing fill, and
// DrawString closes and reopens it around clips and backgrounds. EndPage drops the font and the
// contexts, so a font must be selected again on every page.
struct RND_Font {
    PM_PageManager* pageManager;
    IMG_MemoryContext* memory;
    double matrix[6];
    RND_TextPaint textPaint;
    IMG_FontRecord font;
    uint32_t defaultAlignment;
    RND_FontRegister* fontRegister;
    RND_GlyphRaster* glyphRaster;
    RND_GlyphCache* glyphCache;
    RND_GlyphOutline* glyphOutline;
    int32_t resolutionX, resolutionY;
    // Angle of the matrix's x axis in degrees and the lengths of both axes, snapped to whole
    // numbers when within 1e-7 of one.
    double matrixAngle, scaleX, scaleY;
    double escapement;
    double width, absHeight;
    // Font orientation plus matrix angle, in degrees from 0 up to but not including 360; a
    // positive angle turns clockwise on the y-down page.
    double angle;
    double scaledWidth, scaledHeight;
    float pointSize;
    uint32_t registerMode;
    // 1 draws through GetGlyphOutline and the glyph cache, 0 draws character cells with TextOut.
    uint32_t outlineRoute;
    uint32_t defaultStyleFlags;
    // 1 keeps every font on the cell route.
    uint32_t noOutlines;
    // What the memory DC held before our font; it goes back in before the font is deleted.
    HGDIOBJ restoreFont;
    HDC memoryDC, displayDC;
    // Storage lent to the glyph cache, so it is freed after the cache.
    uint8_t* glyphBlock;
    // Counted per page: StartPage sets both back to 0.
    int32_t cacheHits, rasterised;
    int32_t windowsClass;
    // The GDI font selected now (deleted when replaced or at the page end),
    // and the LOGFONT size it was made with (part of the string glyph key).
    HFONT selected;
    int32_t logHeight, logWidth;
};

// The readers below answer 0 for a null engine.
int32_t RND_Font_CacheHits(const RND_Font* engine) { return engine != nullptr ? engine->cacheHits : 0; }
int32_t RND_Font_Rasterised(const RND_Font* engine) { return engine != nullptr ? engine->rasterised : 0; }
int32_t RND_Font_OutlineRoute(const RND_Font* engine) {
    return engine != nullptr ? static_cast<int32_t>(engine->outlineRoute) : 0;
}
int32_t RND_Font_WindowsClass(const RND_Font* engine) { return engine != nullptr ? engine->windowsClass : 0; }
double RND_Font_Angle(const RND_Font* engine) { return engine != nullptr ? engine->angle : 0; }
int32_t RND_Font_LogHeight(const RND_Font* engine) { return engine != nullptr ? engine->logHeight : 0; }

namespace {

// Rounded to ten decimals, so a right angle from acos comes out as about 90.0000000026 degrees;
// Snap turns that back into 90.
constexpr double kPi = 3.1415926535;
// Start value of the minimum searches. The maximum searches start at 0.
constexpr double kBig = 1048576000.0;

// Brings an angle into 0 up to 360, for example -90 to 270; infinities and NaN give 0. Adding 360
// to a tiny negative value can round to exactly 360, which the last test turns into 0.
double Normalise(double degrees) {
    if (!std::isfinite(degrees)) return 0;
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0) degrees += 360;
    if (degrees >= 360) degrees -= 360;
    return degrees;
}

// Replaces a value within 1e-7 of a whole number by that number, so that comparisons with 0 or 90
// hold after trigonometry.
double Snap(double v) {
    const double r = std::round(v);
    return std::fabs(v - r) <= 1e-7 ? r : v;
}

// Sorts the system into classes: 1 to 3 for Windows 95, 98 and Me, 4 for NT 4.0, 5 for 2000, 6 for
// XP. Any other version, or a failed query, is 0, which Create treats like class 4.
int32_t WindowsClass() {
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof info;
    BOOL ok = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info));
    // Older systems refuse the extended structure, so the query is repeated with the size of the
    // short one.
    if (!ok) {
        std::memset(&info, 0, sizeof info);
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        ok = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info));
    }
    if (!ok) return 0;
    if (info.dwPlatformId == 1) {
        if (info.dwMajorVersion != 4) return 0;
        return info.dwMinorVersion == 0 ? 1 : info.dwMinorVersion == 10 ? 2 : info.dwMinorVersion == 90 ? 3 : 0;
    }
    if (info.dwPlatformId == 2) {
        if (info.dwMajorVersion == 4 && info.dwMinorVersion == 0) return 4;
        if (info.dwMajorVersion == 5 && info.dwMinorVersion == 0) return 5;
        if (info.dwMajorVersion == 5 && info.dwMinorVersion == 1) return 6;
    }
    return 0;
}

// GDI does not delete a font that is still selected into a DC, so the earlier object is selected
// back first. Both fields end up null, so a second call does nothing.
void DropFont(RND_Font* e) {
    if (e->restoreFont != nullptr && e->memoryDC != nullptr) SelectObject(e->memoryDC, e->restoreFont);
    if (e->selected != nullptr) DeleteObject(e->selected);
    e->restoreFont = nullptr;
    e->selected = nullptr;
}

// Builds the LOGFONT of the engine's record at the given escapement and
// weight, creates the font and selects it into the memory DC.
bool MakeFont(RND_Font* e, int32_t escapement, int32_t weight) {
    // The old font has to leave the DC first; otherwise restoreFont would later name a font of our
    // own instead of the DC's original one.
    DropFont(e);
    const IMG_FontRecord& f = e->font;
    // The order of the first five LOGFONT members: height, width, escapement, orientation, weight.
    // Escapement and orientation get the same value, so characters turn together with their line.
    LONG fields[5] = {e->logHeight, e->logWidth, escapement, escapement, weight};
    HFONT font;
    // Face names longer than the LOGFONT field are cut to fit it.
    if (f.wide == 2) {
        LOGFONTW lf{};
        std::memcpy(&lf, fields, sizeof fields);
        // Copies eight one-byte members in one go, from lfItalic to lfPitchAndFamily. The record
        // must therefore keep the same eight bytes in the same order from italic on.
        std::memcpy(&lf.lfItalic, &f.italic, 8);
        if (f.lfFaceNameSize > 0) {
            // Bytes to 16-bit units, rounded up: 5 bytes give 3 units. The limit below leaves the
            // last unit of the zeroed LOGFONT as terminator.
            int32_t n = ((f.lfFaceNameSize - 1) >> 1) + 1;
            if (n > LF_FACESIZE - 1) n = LF_FACESIZE - 1;
            if (2 * n > IMG_FACE_NAME_BYTES) n = IMG_FACE_NAME_BYTES / 2;
            // Names are stored high byte first: 0x30 0x42 becomes the unit 0x3042.
            for (int32_t i = 0; i < n; ++i)
                lf.lfFaceName[i] = static_cast<WCHAR>(f.lfFaceName[2 * i] << 8 | f.lfFaceName[2 * i + 1]);
        }
        font = CreateFontIndirectW(&lf);
    } else {
        LOGFONTA lf{};
        std::memcpy(&lf, fields, sizeof fields);
        std::memcpy(&lf.lfItalic, &f.italic, 8);
        // At most 31 bytes are copied, which leaves the terminating zero in place.
        const int32_t n = f.lfFaceNameSize < LF_FACESIZE - 1 ? f.lfFaceNameSize : LF_FACESIZE - 1;
        std::memcpy(lf.lfFaceName, f.lfFaceName, static_cast<size_t>(n));
        font = CreateFontIndirectA(&lf);
    }
    if (font == nullptr) return false;
    e->selected = font;
    e->restoreFont = SelectObject(e->memoryDC, font);
    return true;
}

// One character code. A single-byte character has lead 0; in encoding 2 the pair is the high and
// low byte of a 16-bit unit.
struct Char {
    uint8_t lead, trail;
};

// Tells whether a byte opens a two-byte character. In encoding 3 the bytes 0xA0 to 0xDF stand
// alone; encodings 1, 2 and 4 have no lead bytes here.
bool LeadByte(uint32_t encoding, uint8_t b) {
    switch (encoding) {
        case 3: return (b >= 0x80 && b <= 0x9F) || b >= 0xE0;
        case 7: return b > 0x80;
        case 5: case 6: case 8: return b >= 0x80;
        default: return false;
    }
}

// Splits the codes into characters; a 0 byte ends the string of the
// multi-byte encodings when stopAtZero.
std::vector<Char> SplitCodes(const IMG_TextString* s, bool stopAtZero) {
    std::vector<Char> out;
    const int32_t n = s->codeSize;
    const uint8_t* c = s->codes;
    if (c == nullptr || n <= 0) return out;
    if (s->encoding == 2) {
        // Encoding 2 is read strictly in pairs: an odd last byte is dropped and zero units do not
        // end the string.
        for (int32_t i = 0; i + 1 < n; i += 2) out.push_back({c[i], c[i + 1]});
        return out;
    }
    const bool multi = s->encoding == 3 || s->encoding >= 5;
    for (int32_t i = 0; i < n; ++i) {
        if (multi && stopAtZero && c[i] == 0) break;
        // A lead byte takes the next byte whatever its value, even 0. As the last byte of the
        // string it has no partner and is kept as a single character. In encoding 3, 82 A0 41
        // gives (82, A0) and (0, 41).
        if (multi && LeadByte(s->encoding, c[i]) && i + 1 < n) {
            out.push_back({c[i], c[i + 1]});
            ++i;
        } else {
            out.push_back({0, c[i]});
        }
    }
    return out;
}

struct Vec {
    double x, y;
};

// Applies the six-element matrix: m[0] to m[3] are the linear part, m[4] and m[5] the shift.
Vec Map(const double m[6], Vec p) { return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]}; }
// Unit vector along the text line for an angle. Angle 0 gives exact values, so unturned text picks
// up no rounding error.
Vec U(double degrees) {
    if (degrees == 0) return {1, 0};
    const double r = degrees * kPi / 180;
    return {std::cos(r), std::sin(r)};
}
// Unit vector from the top of the characters to their bottom, a quarter turn on from U: (0, 1) at
// 0 degrees and (-1, 0) at 90.
Vec V(double degrees) {
    if (degrees == 0) return {0, 1};
    const double r = degrees * kPi / 180;
    return {-std::sin(r), std::cos(r)};
}

// Cuts towards zero, so -0.5 gives 0. Values outside the int32 range are clamped, and NaN gives
// INT32_MIN because every comparison with it fails.
int32_t Trunc(double v) {
    if (!(v > -2147483648.0 && v < 2147483647.0)) return v > 0 ? INT32_MAX : INT32_MIN;
    return static_cast<int32_t>(v);
}

// Opens a page manager object with the paint BeginObject stored; also used to reopen the text
// object after a clip or a background.
bool BeginText(RND_Font* e) {
    return PM_BeginObject(e->pageManager, static_cast<int32_t>(e->textPaint.tag), e->textPaint.colour,
                          e->textPaint.pattern, 12) == 0;
}

// Ends the open text object and starts one in the background colour, packed with red in the top
// byte: FF 80 00 becomes 0xFF800000. Each successful call is paired with EndBackground, which
// brings the text object back.
bool BeginBackground(RND_Font* e, const uint8_t rgb[3]) {
    if (PM_EndObject(e->pageManager) != 0) return false;
    const uint32_t colour = static_cast<uint32_t>(rgb[0]) << 24 | static_cast<uint32_t>(rgb[1]) << 16 |
                            static_cast<uint32_t>(rgb[2]) << 8;
    return PM_BeginObject(e->pageManager, static_cast<int32_t>(e->textPaint.tag), colour, e->textPaint.pattern, 12) == 0;
}

bool EndBackground(RND_Font* e) { return PM_EndObject(e->pageManager) == 0 && BeginText(e); }

// Fills the upright bounding box of the corners. Rows count by their centres and the lower bound
// is exclusive: y from 10.4 to 20.6 fills rows 10 to 20. The x bounds are cut to whole pixels.
bool FillBox(RND_Font* e, const Vec* c, int32_t n) {
    double y0 = kBig, y1 = 0, x0 = kBig, x1 = 0;
    for (int32_t k = 0; k < n; ++k) {
        y0 = std::fmin(y0, Trunc(c[k].y + 0.5)), y1 = std::fmax(y1, Trunc(c[k].y + 0.5));
        x0 = std::fmin(x0, Trunc(c[k].x)), x1 = std::fmax(x1, Trunc(c[k].x));
    }
    // A box that covers no row centre is a success with nothing drawn.
    if (y1 - 1 < y0) return true;
    PM_Rect r{static_cast<int32_t>(y0), static_cast<int32_t>(y1) - 1, x0, x1};
    return PM_FillBox(e->pageManager, &r) == 0;
}

// Fills a turned rectangle row by row: each side is followed at the row centres, and the span
// between the outermost crossings is filled.
bool FillQuad(RND_Font* e, const Vec* c) {
    struct Side {
        double x, step;
        int32_t r0, r1;
    };
    std::vector<Side> sides;
    int32_t top = INT32_MAX, bottom = INT32_MIN;
    for (int32_t k = 0; k < 4; ++k) {
        Vec a = c[k], b = c[(k + 1) % 4];
        // Sides run downwards, so step is the change of x for one row further down.
        if (a.y > b.y) std::swap(a, b);
        const int32_t r0 = Trunc(a.y + 0.5), r1 = Trunc(b.y + 0.5) - 1;
        top = std::min(top, Trunc(a.y + 0.5));
        bottom = std::max(bottom, Trunc(b.y + 0.5) - 1);
        // Skips sides that cross no row centre. Level sides are among them, which keeps the
        // division below from dividing by zero.
        if (r1 < r0) continue;
        const double step = (b.x - a.x) / (b.y - a.y);
        // x is taken at the centre of the first row. A side from (0, 0) to (10, 20) has step 0.5
        // and starts at x 0.25 on row 0.
        sides.push_back({a.x + (r0 + 0.5 - a.y) * step, step, r0, r1});
    }
    // Refuses shapes over more than about a million rows, which bounds the loop below.
    if (bottom - top > 1 << 20) return false;
    for (int32_t r = top; r <= bottom; ++r) {
        double xs[4];
        int32_t n = 0;
        for (const Side& s : sides)
            if (r >= s.r0 && r <= s.r1 && n < 4) xs[n++] = s.x + (r - s.r0) * s.step;
        // One crossing alone gives no span, so such a row is left out.
        if (n < 2) continue;
        std::sort(xs, xs + n);
        PM_Span span{r, xs[0], xs[n - 1]};
        if (PM_FillSpanOuter(e->pageManager, &span) != 0) return false;
    }
    return true;
}

bool FillByAngle(RND_Font* e, const Vec* c) {
    const double a = e->angle;
    // At whole quarter turns the corners form an upright rectangle, which a single box fill
    // covers; other angles need the row-by-row fill.
    if (std::fabs(static_cast<int32_t>(a / 90) * 90 - a) < 1e-7) return FillBox(e, c, 4);
    return FillQuad(e, c);
}

// Passes the glyph's run arrays on without converting them, so RND_GlyphImage's counts and runs
// must have the layout of uint16_t and PM_SpanRun.
bool DrawSpans(RND_Font* e, const RND_GlyphImage& im, int32_t x, int32_t y) {
    PM_SpanSet set{x, y, im.rows, im.cols, 1, im.paddedRows, im.runCount,
                   reinterpret_cast<const uint16_t*>(im.rowCounts), reinterpret_cast<const PM_SpanRun*>(im.runs)};
    return PM_DrawSpanSet(e->pageManager, &set) == 0;
}

bool DrawBits(RND_Font* e, const RND_GlyphImage& im, int32_t x, int32_t y) {
    PM_Bitmap b{x, y, im.rows, im.cols, 1, im.bits};
    // The page manager reads (cols + 7) / 8 bytes per row.
    if (im.bytesPerRow != (im.cols + 7) / 8) return false;
    return PM_DrawBitmap(e->pageManager, &b) == 0;
}

// Form 0 is runs and form 1 is a bitmap. Any other form has nothing to draw and counts as success.
bool DrawImage(RND_Font* e, const RND_GlyphImage& im, int32_t x, int32_t y) {
    return im.form == 0 ? DrawSpans(e, im, x, y) : im.form == 1 ? DrawBits(e, im, x, y) : true;
}

// Native outline to glyph-data codes and points (device pixels, y down after
// the turn by the text angle). False for a record type we cannot read.
bool ConvertOutline(const uint8_t* data, uint32_t size, double angle, std::vector<float>* pts, std::vector<uint8_t>* codes) {
    // Reads a 16.16 fixed-point number as one 32-bit integer: 0x00018000 is 1.5. Copying it out
    // avoids depending on the alignment of the data.
    auto fixed = [&](uint32_t at) {
        int32_t v;
        std::memcpy(&v, data + at, 4);
        return static_cast<double>(v) / 65536.0;
    };
    const double r = angle * kPi / 180, c = angle != 0 ? std::cos(r) : 1, s = angle != 0 ? std::sin(r) : 0;
    // Turns the point and flips y, since GDI's outlines have y up. At 0 degrees (3, 4) becomes (3,
    // -4); at 90 degrees (10, 0) becomes (0, 10), straight down the page.
    auto point = [&](double x, double y) {
        pts->push_back(static_cast<float>(x * c + y * s));
        pts->push_back(static_cast<float>(x * s - y * c));
    };
    uint32_t at = 0;
    // One pass per contour: a header with the start point, then curve records up to the contour's
    // byte count.
    while (at + sizeof(TTPOLYGONHEADER) <= size) {
        uint32_t cb, type;
        std::memcpy(&cb, data + at, 4);
        std::memcpy(&type, data + at + 4, 4);
        // The count must cover its own header and stay inside the data, because end is the limit
        // for all reads of this contour.
        if (cb < sizeof(TTPOLYGONHEADER) || cb > size - at || type != TT_POLYGON_TYPE) return false;
        const uint32_t end = at + cb;
        // The codes written here are 1 start of contour, 2 line, 3 quadratic curve with two
        // points, 4 cubic curve with three points, 5 end of contour and 6 end of glyph.
        codes->push_back(1);
        point(fixed(at + 8), fixed(at + 12));
        at += sizeof(TTPOLYGONHEADER);
        while (at < end) {
            if (end - at < 4) return false;
            uint16_t kind, n;
            std::memcpy(&kind, data + at, 2);
            std::memcpy(&n, data + at + 2, 2);
            // Checks that all points of the record lie inside the contour before one of them is
            // read; each takes 8 bytes after the 4-byte record head.
            if (4u + 8u * n > end - at) return false;
            const uint32_t p = at + 4;
            if (kind == TT_PRIM_LINE) {
                for (uint32_t k = 0; k < n; ++k) {
                    codes->push_back(2);
                    point(fixed(p + 8 * k), fixed(p + 8 * k + 4));
                }
            } else if (kind == TT_PRIM_QSPLINE) {
                // A quadratic record lists control points and ends with one point on the curve.
                // Between two controls the curve passes through their midpoint. Points A, B, C
                // therefore give two curves: control A to the middle of A and B, then control B to
                // C.
                for (uint32_t k = 0; k + 1 < n; ++k) {
                    codes->push_back(3);
                    point(fixed(p + 8 * k), fixed(p + 8 * k + 4));
                    if (k + 2 == n)
                        point(fixed(p + 8 * (k + 1)), fixed(p + 8 * (k + 1) + 4));
                    else
                        point((fixed(p + 8 * k) + fixed(p + 8 * (k + 1))) / 2,
                              (fixed(p + 8 * k + 4) + fixed(p + 8 * (k + 1) + 4)) / 2);
                }
            } else if (kind == TT_PRIM_CSPLINE && n % 3 == 0) {
                // Three points make one cubic curve, so the code is written at every third point.
                for (uint32_t k = 0; k < n; ++k) {
                    if (k % 3 == 0) codes->push_back(4);
                    point(fixed(p + 8 * k), fixed(p + 8 * k + 4));
                }
            } else {
                return false;
            }
            at += 4 + 8u * n;
        }
        codes->push_back(5);
    }
    codes->push_back(6);
    // Larger outlines are refused: point and code counts must each fit 16 bits.
    return pts->size() / 2 <= 65535 && codes->size() <= 65535;
}

}  // namespace

// Exposes the converter without an engine. Both vectors are emptied first; after a failure they
// may hold the part converted so far.
int32_t RND_Font_ConvertOutline(const uint8_t* data, uint32_t size, double angle, std::vector<float>* points,
                                std::vector<uint8_t>* codes) {
    if (data == nullptr || points == nullptr || codes == nullptr) return 1;
    points->clear();
    codes->clear();
    return ConvertOutline(data, size, angle, points, codes) ? 0 : 1;
}

namespace {

// Builds the cache key for a character of the selected font. glyphId stays 0, whereas DrawGlyph
// makes keys only with a non-zero one.
RND_GlyphKey StringKey(const RND_Font* e, Char ch) {
    RND_GlyphKey k{};
    k.m2OrAngle = static_cast<int32_t>(e->angle);
    k.levelOrWeight = e->font.weight;
    k.m0OrWidth = e->logWidth;    // device sizes, so that scaled text is a new glyph
    k.m1OrHeight = e->logHeight;
    k.m3OrItalic = e->font.italic;
    k.styleFlags = e->font.styleFlags;
    k.pitchAndFamily = e->font.pitchAndFamily;
    k.charSet = e->font.charSet;
    k.lead = ch.lead;
    k.trail = ch.trail;
    const int32_t n = e->font.lfFaceNameSize < IMG_FACE_NAME_MAX ? e->font.lfFaceNameSize : IMG_FACE_NAME_MAX;
    k.fontKeyLength = static_cast<uint8_t>(n);
    // The key points at the face name inside the engine, so it is good only until the next
    // SelectFont.
    k.fontKey = e->font.lfFaceName;
    return k;
}

// Rotation matrix for GetGlyphOutline. GDI turns counter-clockwise and this engine clockwise,
// hence 360 - a. For a = 90 the members are about 0, -1, 1, 0; for 0 the identity is exact.
MAT2 Mat2(double a) {
    MAT2 m{};
    const double r = (360 - a) * kPi / 180;
    const double v[4] = {a != 0 ? std::cos(r) : 1, a != 0 ? std::sin(r) : 0, a != 0 ? -std::sin(r) : 0, a != 0 ? std::cos(r) : 1};
    FIXED* f[4] = {&m.eM11, &m.eM12, &m.eM21, &m.eM22};
    for (int32_t k = 0; k < 4; ++k) {
        // To 16.16 fixed point: 0.5 becomes 32768. A FIXED holds the fraction in its low half, so
        // the integer can be copied over it.
        const int32_t fx = static_cast<int32_t>(v[k] * 65536);
        std::memcpy(f[k], &fx, 4);
    }
    return m;
}

DWORD GlyphOutline(RND_Font* e, uint32_t encoding, Char ch, UINT format, GLYPHMETRICS* gm, DWORD size, void* buffer,
                   const MAT2* m) {
    // The lead byte goes into the high half, so 82 A0 asks for 0x82A0; a single-byte character is
    // just its own value.
    const UINT code = static_cast<UINT>(ch.lead) << 8 | ch.trail;
    return encoding == 2 ? GetGlyphOutlineW(e->memoryDC, code, format, gm, size, buffer, m)
                         : GetGlyphOutlineA(e->memoryDC, code, format, gm, size, buffer, m);
}

// Outline route with simulation: GDI's outline, emboldened by the fill engine.
int32_t DrawOutlineGlyph(RND_Font* e, uint32_t encoding, Char ch, const RND_GlyphKey& key, Vec pen) {
    const MAT2 identity = Mat2(0);
    GLYPHMETRICS gm;
    // The call without a buffer only asks for the size. The outline is fetched unturned because
    // ConvertOutline applies the text angle itself.
    const DWORD need = GlyphOutline(e, encoding, ch, GGO_NATIVE, &gm, 0, nullptr, &identity);
    if (need == GDI_ERROR) return 1;
    // A glyph without marks needs no bytes: nothing to draw, and no failure.
    if (need == 0) return 0;
    const uint32_t rounded = (need + 3) & ~3u;
    auto* buffer = static_cast<uint8_t*>(IMG_Memory_Alloc(e->memory, rounded));
    if (buffer == nullptr) return 1;
    std::memset(buffer, 0, rounded);
    std::vector<float> pts;
    std::vector<uint8_t> codes;
    // The allocation is rounded up to 4 bytes, but only the bytes GDI announced are parsed, so the
    // zero padding is not taken for a contour.
    bool ok = GlyphOutline(e, encoding, ch, GGO_NATIVE, &gm, rounded, buffer, &identity) != GDI_ERROR &&
              ConvertOutline(buffer, need, e->angle, &pts, &codes);
    IMG_Memory_Free(e->memory, buffer);
    if (!ok) return 1;
    // Two codes to a byte, the first in the high half: 1 2 2 5 6 is packed as 12 25 60.
    std::vector<uint8_t> packed((codes.size() + 1) / 2, 0);
    for (size_t i = 0; i < codes.size(); ++i) packed[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? codes[i] << 4 : codes[i]);
    RND_GlyphPolygon polygon{pts.data(), static_cast<int32_t>(pts.size() / 2), packed.data(),
                             static_cast<int32_t>(codes.size())};
    RND_OutlineGlyph result;
    // Only weights above 400 are emboldened; slanted glyphs that come here for simulation with a
    // normal weight pass 0.
    const int32_t level = e->font.weight > 400 ? 7 : 0;
    if (RND_GlyphRaster_FillPolygon(e->glyphOutline, &result, 0x3156, &polygon, level, e->pointSize, 0, 0) != 0) {
        RND_GlyphOutline_FreeResult(e->glyphOutline, &result);
        return 1;
    }
    RND_GlyphImage image, stored;
    if (RND_GlyphRaster_TakeResult(e->glyphRaster, &result, &image) != 0) return 1;
    if (image.rows == 0 || image.cols == 0) return 0;
    int32_t status = RND_GlyphCache_Insert(e->glyphCache, &key, &image, &stored);
    // A negative form means the cache did not keep the glyph, and the local image is drawn
    // instead.
    const RND_GlyphImage& draw = stored.form >= 0 ? stored : image;
    // Pen and glyph offset are cut to whole pixels separately, as on a cache hit in DrawString, so
    // the first and later drawings land on the same pixels.
    if (status == 0 && !DrawImage(e, draw, Trunc(pen.x) + Trunc(draw.dx), Trunc(pen.y) + Trunc(draw.dy))) status = 1;
    RND_GlyphImage_Free(e->memory, &image);
    return status;
}

// Outline route without simulation: GDI's glyph bitmap at the text angle.
int32_t DrawBitmapGlyph(RND_Font* e, uint32_t encoding, Char ch, const RND_GlyphKey& key, Vec pen) {
    // Here GDI turns the glyph itself, so the bitmap arrives ready for the page.
    const MAT2 m = Mat2(e->angle);
    GLYPHMETRICS gm;
    const DWORD need = GlyphOutline(e, encoding, ch, GGO_BITMAP, &gm, 0, nullptr, &m);
    if (need == GDI_ERROR) return 1;
    if (need == 0) return 0;
    const uint32_t rounded = (need + 3) & ~3u;
    auto* buffer = static_cast<uint8_t*>(IMG_Memory_Alloc(e->memory, rounded));
    // Without memory for the bitmap the glyph is tried once more as an outline.
    if (buffer == nullptr) return DrawOutlineGlyph(e, encoding, ch, key, pen);
    std::memset(buffer, 0, rounded);
    if (GlyphOutline(e, encoding, ch, GGO_BITMAP, &gm, rounded, buffer, &m) == GDI_ERROR) {
        IMG_Memory_Free(e->memory, buffer);
        return 1;
    }
    RND_GlyphImage image{};
    image.rows = static_cast<uint16_t>(gm.gmBlackBoxY);
    // GDI pads bitmap rows to 4 bytes. Counting the padding as columns makes bytesPerRow match
    // what DrawBits requires: a box 13 wide becomes 32 columns and 4 bytes.
    image.cols = static_cast<uint16_t>((gm.gmBlackBoxX + 31) & ~31u);
    image.bytesPerRow = static_cast<uint16_t>(image.cols / 8);
    image.format = 1;
    image.dx = static_cast<float>(gm.gmptGlyphOrigin.x);
    // GDI measures the origin upwards from the baseline, the page downwards.
    image.dy = static_cast<float>(-gm.gmptGlyphOrigin.y);
    image.bits = buffer;
    image.form = 1;
    int32_t status = 0;
    if (uint64_t{image.rows} * image.bytesPerRow > need) status = 1;  // GDI's answer must hold the box
    RND_GlyphImage stored;
    if (status == 0) status = RND_GlyphCache_Insert(e->glyphCache, &key, &image, &stored);
    if (status == 0) {
        const int32_t x = Trunc(pen.x) + gm.gmptGlyphOrigin.x, y = Trunc(pen.y) - gm.gmptGlyphOrigin.y;
        if (stored.form >= 0 ? !DrawImage(e, stored, x, y) : !DrawBits(e, image, x, y)) status = 1;
    }
    IMG_Memory_Free(e->memory, buffer);
    return status;
}

// Draws one character with TextOut into a white square bitmap and hands the black pixels to the
// page manager. The font already carries the text angle, so the square only has to hold the turned
// cell.
int32_t DrawCell(RND_Font* e, uint32_t encoding, Char ch, Vec pen, const TEXTMETRICA& tm) {
    const int32_t h = tm.tmAscent + tm.tmDescent + tm.tmInternalLeading;
    // Italic characters lean out of their cell, so the width is doubled.
    const int32_t cw = tm.tmItalic ? 2 * tm.tmMaxCharWidth : tm.tmMaxCharWidth;
    // n is the side of the square and (ox, oy) the point in it that lies on the pen. At 90 degrees
    // the cell extends left of the pen, so the pen sits on the right edge; 180 and 270 follow the
    // same reasoning.
    int32_t n = h > cw ? h : cw, ox = 0, oy = 0;
    const double a = e->angle;
    if (a == 0) {
    } else if (a == 90) {
        ox = n;
    } else if (a == 180) {
        ox = n, oy = n;
    } else if (a == 270) {
        oy = n;
    } else {
        // At other angles the cell may reach to any side, so the pen goes to the centre of a
        // larger square.
        n = std::max<int32_t>(4 * tm.tmMaxCharWidth, 2 * h);
        ox = oy = n / 2;
    }
    // An empty cell is a success with nothing drawn; a side above 8192 pixels is a failure, which
    // limits the bitmap's memory.
    if (n <= 0 || n > 8192) return n <= 0 ? 0 : 1;
    // Turned text on system classes 1 to 3 is drawn in 24-bit colour and read back pixel by pixel;
    // everything else uses one bit per pixel.
    const bool colour = e->windowsClass >= 1 && e->windowsClass <= 3 && a != 0;
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD c[2];
    } info{};
    info.h.biSize = sizeof info.h;
    info.h.biWidth = n;
    // A negative height makes row 0 the top row, the order in which both branches below read the
    // bitmap.
    info.h.biHeight = -n;
    info.h.biPlanes = 1;
    info.h.biBitCount = colour ? 24 : 1;
    // Index 0 is white and 1 is black, so set bits are ink and clearing the one-bit section to 0
    // makes it white.
    info.c[0] = RGBQUAD{255, 255, 255, 0};
    info.c[1] = RGBQUAD{0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(e->memoryDC, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib == nullptr || bits == nullptr) {
        if (dib != nullptr) DeleteObject(dib);
        return 1;
    }
    // Rows are padded to 4 bytes: with n = 100 a one-bit row takes 16 bytes instead of 13, and a
    // 24-bit row exactly 300.
    const int32_t stride = colour ? (3 * n + 3) / 4 * 4 : ((n + 7) / 8 + 3) / 4 * 4;
    std::memset(bits, colour ? 0xFF : 0x00, static_cast<size_t>(stride) * n);  // white
    // The bitmap has to leave the DC again before it can be deleted, so the old one is kept.
    HGDIOBJ old = SelectObject(e->memoryDC, dib);
    SetTextColor(e->memoryDC, RGB(0, 0, 0));
    if (encoding == 2) {
        const WCHAR unit = static_cast<WCHAR>(ch.lead << 8 | ch.trail);
        TextOutW(e->memoryDC, ox, oy, &unit, 1);
    } else {
        const char bytes[2] = {static_cast<char>(ch.lead), static_cast<char>(ch.trail)};
        // A single-byte character is sent without its zero lead byte, which TextOut would
        // otherwise draw as a character of its own.
        if (ch.lead != 0)
            TextOutA(e->memoryDC, ox, oy, bytes, 2);
        else
            TextOutA(e->memoryDC, ox, oy, bytes + 1, 1);
    }
    int32_t status = 0;
    const auto* p = static_cast<const uint8_t*>(bits);
    if (!colour) {
        // Rows of the section are padded to 4 bytes; the page manager reads whole bytes only.
        const int32_t bpr = (n + 7) / 8;
        std::vector<uint8_t> packed(static_cast<size_t>(bpr) * n);
        for (int32_t r = 0; r < n; ++r) std::memcpy(&packed[static_cast<size_t>(r) * bpr], p + static_cast<ptrdiff_t>(r) * stride, static_cast<size_t>(bpr));
        PM_Bitmap b{Trunc(pen.x - ox), Trunc(pen.y - oy), n, bpr * 8, 1, packed.data()};
        // Columns past n are padding: they were cleared with the section.
        if (PM_DrawBitmap(e->pageManager, &b) != 0) status = 1;
    } else {
        for (int32_t i = 0; i < n && status == 0; ++i) {
            const uint8_t* row = p + static_cast<ptrdiff_t>(i) * stride;
            for (int32_t c = 0; c < n && status == 0; ++c) {
                // Tests the first byte of each pixel. A run starts on a 0 byte and continues up to
                // the next 0xFF, so intermediate values extend a run but do not start one.
                if (row[3 * c] != 0) continue;
                int32_t end = c;
                while (end + 1 < n && row[3 * (end + 1)] != 0xFF) ++end;
                PM_Span s{Trunc(i + pen.y - oy), c + pen.x - ox, end + pen.x - ox};
                if (PM_FillSpanOuter(e->pageManager, &s) != 0) status = 1;
                // Continues behind the run just filled, so no pixel is filled twice.
                c = end;
            }
        }
    }
    SelectObject(e->memoryDC, old);
    DeleteObject(dib);
    return status;
}

}  // namespace

// Makes the pieces in a chain in which each needs the one before, so a null glyphCache at the end
// stands for a failure anywhere. The page manager is only referred to, not owned.
RND_Font* RND_Font_Create(IMG_MemoryContext* memory, PM_PageManager* pm, int32_t resolutionX, int32_t resolutionY) {
    if (memory == nullptr) return nullptr;
    auto* e = static_cast<RND_Font*>(IMG_Memory_Alloc(memory, sizeof(RND_Font)));
    if (e == nullptr) return nullptr;
    // Destroy relies on null pointers to see which pieces and contexts exist, so the record is
    // cleared before anything can fail.
    std::memset(e, 0, sizeof *e);
    e->memory = memory;
    e->pageManager = pm;
    e->resolutionX = resolutionX;
    e->resolutionY = resolutionY;
    e->fontRegister = RND_FontRegister_Create(memory);
    e->glyphOutline = e->fontRegister != nullptr ? RND_GlyphOutline_Create(memory, resolutionX, resolutionY) : nullptr;
    e->glyphRaster = e->glyphOutline != nullptr ? RND_GlyphRaster_Create(memory, e->glyphOutline) : nullptr;
    e->glyphBlock = e->glyphRaster != nullptr ? static_cast<uint8_t*>(IMG_Memory_Alloc(memory, RND_GLYPH_BLOCK_BYTES)) : nullptr;
    e->glyphCache = e->glyphBlock != nullptr ? RND_GlyphCache_Create(memory, e->glyphBlock, RND_GLYPH_BLOCK_BYTES) : nullptr;
    if (e->glyphCache == nullptr) {
        RND_Font_Destroy(e);
        return nullptr;
    }
    e->windowsClass = WindowsClass();
    // Classes 0 and 4 draw every font through the cell route.
    if (e->windowsClass == 0 || e->windowsClass == 4) e->noOutlines = 1;
    // Used by SelectFont for fonts that bring no style flags. Bit 0 permits simulated bold, and
    // bit 1 covers slanted or width-scaled text at an angle.
    if (e->windowsClass >= 1 && e->windowsClass <= 3) e->defaultStyleFlags = 3;
    return e;
}

void RND_Font_Destroy(RND_Font* e) {
    if (e == nullptr) return;
    // An open page is ended first, because EndPage still clears the font register.
    if (e->memoryDC != nullptr || e->displayDC != nullptr) RND_Font_EndPage(e);
    RND_FontRegister_Destroy(e->fontRegister);
    RND_GlyphRaster_Destroy(e->glyphRaster);
    RND_GlyphOutline_Destroy(e->glyphOutline);
    RND_GlyphCache_Destroy(e->glyphCache);
    if (e->glyphBlock != nullptr) IMG_Memory_Free(e->memory, e->glyphBlock);
    IMG_Memory_Free(e->memory, e);
}

// Gives up a page that is still open, then makes the contexts SelectFont and DrawString work with.
// The page record is only tested for null.
int32_t RND_Font_StartPage(RND_Font* e, const RND_FontPageRecord* page) {
    if (e == nullptr || page == nullptr) return 1;
    if (e->memoryDC != nullptr || e->displayDC != nullptr) RND_Font_EndPage(e);
    // 22 is vertical 2, horizontal 1 and update 1 in the bit fields DrawString takes apart:
    // baseline, left edge, position not moved.
    e->defaultAlignment = 22;
    e->registerMode = 0;
    e->restoreFont = nullptr;
    e->displayDC = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    e->memoryDC = CreateCompatibleDC(e->displayDC);
    SetMapMode(e->displayDC, MM_TEXT);
    e->cacheHits = e->rasterised = 0;
    return 0;
}

int32_t RND_Font_EndPage(RND_Font* e) {
    if (e == nullptr) return 1;
    // Must come before the contexts go, since it selects the old font back into the memory DC.
    DropFont(e);
    if (e->memoryDC != nullptr) DeleteDC(e->memoryDC);
    if (e->displayDC != nullptr) DeleteDC(e->displayDC);
    e->memoryDC = e->displayDC = nullptr;
    // The register is cleared with the page, so its records have to be fetched before this call.
    RND_FontRegister_Clear(e->fontRegister);
    e->registerMode = 0;
    return 0;
}

int32_t RND_Font_BeginObject(RND_Font* e, const RND_TextPaint* paint) {
    if (e == nullptr || paint == nullptr) return 1;
    e->textPaint = *paint;
    // The engine paints with operation 12 whatever the caller's paint says.
    e->textPaint.rop = 12;
    return BeginText(e) ? 0 : 1;
}

int32_t RND_Font_EndObject(RND_Font* e) {
    if (e == nullptr) return 1;
    return PM_EndObject(e->pageManager) == 0 ? 0 : 1;
}

// Checks font and matrix, works out angle and device size, makes the GDI font and chooses the
// route. It also writes to the caller's record: default style flags where there are none, and the
// character set GDI really chose.
int32_t RND_Font_SelectFont(RND_Font* e, IMG_FontRecord* font, const double m[6]) {
    if (e == nullptr || font == nullptr || m == nullptr || e->memoryDC == nullptr) return 1;
    // Characters turned differently from their line are not supported.
    if (font->escapement != font->orientation) return 1;
    for (int32_t k = 0; k < 6; ++k)
        if (!std::isfinite(m[k])) return 1;
    // Record angles are in tenths of a degree: 900 is 90.
    const double escapement = Normalise(font->escapement / 10.0);
    double scaleX = std::sqrt(m[0] * m[0] + m[1] * m[1]), scaleY = std::sqrt(m[2] * m[2] + m[3] * m[3]);
    // Rejects a collapsed axis; DrawString later divides by both scales.
    if (scaleX < 1e-7 || scaleY < 1e-7) return 1;
    // Axes at right angles: the cosine of their angle, so scaled rotations pass.
    if (std::fabs(m[0] * m[2] + m[1] * m[3]) / (scaleX * scaleY) > 1e-6) return 1;
    // The clamp keeps rounding from pushing the cosine outside acos's domain. acos only knows 0 to
    // 180, so the sign of m[1] picks the half: an x axis of (0, -1) gives 90, then -90, then 270.
    double matrixAngle = std::acos(std::fmax(-1.0, std::fmin(1.0, m[0] / scaleX))) * 180 / kPi;
    if (m[1] < 0) matrixAngle = -matrixAngle;
    matrixAngle = Snap(Normalise(matrixAngle));
    // Snap can lift 359.99999999 to 360, which has to become 0 again.
    if (matrixAngle >= 360) matrixAngle = 0;
    scaleX = Snap(scaleX), scaleY = Snap(scaleY);
    const double logHeight = font->height * scaleY, logWidth = font->width * scaleX;
    // Bounds the sizes so that the integer conversions below fit.
    if (std::fabs(logHeight) > 1e6 || std::fabs(logWidth) > 1e6) return 1;
    // Up to here a refusal leaves the previous font in force; from here on the engine's state
    // changes even if a later step fails.
    e->escapement = escapement;
    e->absHeight = std::fabs(static_cast<double>(font->height));
    e->width = font->width;
    e->matrixAngle = matrixAngle;
    e->scaleX = scaleX;
    e->scaleY = scaleY;
    e->angle = Normalise(font->orientation / 10.0 + matrixAngle);
    e->scaledHeight = std::fabs(logHeight);
    e->scaledWidth = logWidth;
    if (font->styleFlags == 0) font->styleFlags = static_cast<uint8_t>(e->defaultStyleFlags);
    std::memcpy(e->matrix, m, sizeof e->matrix);
    e->font = *font;
    // Rounds away from zero and keeps the sign, since GDI reads a negative height as character
    // height without internal leading: -10 at scale 1.25 becomes -13.
    e->logHeight = font->height >= 0 ? static_cast<int32_t>(logHeight + 0.5) : static_cast<int32_t>(logHeight - 0.5);
    e->logWidth = static_cast<int32_t>(logWidth + 0.5);
    // Made upright first: the outline route turns glyphs itself, and only the cell route needs a
    // turned font.
    if (!MakeFont(e, 0, font->weight)) return 1;
    // Route.
    e->outlineRoute = 1;
    // Below 50 pixels, text that would need simulated bold, or simulation at an angle, is left to
    // GDI's own drawing on the cell route.
    const bool small = std::abs(e->logHeight) < 50;
    UINT otmSize = 0;
    if (e->noOutlines == 1) {
        e->outlineRoute = 0;
    } else if ((otmSize = GetOutlineTextMetricsA(e->memoryDC, 0, nullptr)) == 0) {
        e->outlineRoute = 0;
    } else if (small && (e->font.styleFlags & 1) && e->font.weight > 400) {
        e->outlineRoute = 0;
    } else if (small && e->angle != 0 && (e->font.styleFlags & 2) && (e->font.italic == 1 || e->font.width != 0)) {
        e->outlineRoute = 0;
    }
    std::vector<char> otm;
    if (e->outlineRoute == 1) {
        otm.resize(otmSize);
        auto* o = reinterpret_cast<OUTLINETEXTMETRICA*>(otm.data());
        if (GetOutlineTextMetricsA(e->memoryDC, otmSize, o) != otmSize) {
            e->outlineRoute = 0;
        } else {
            // GDI stores the byte offset of the name in this pointer member, so it is tested
            // against the buffer size before use.
            const uintptr_t full = reinterpret_cast<uintptr_t>(o->otmpFullName);
            if (full < otmSize && std::strncmp(otm.data() + full, "JUSTSYSTEM", 10) == 0) e->outlineRoute = 0;
        }
    }
    if (e->outlineRoute == 0 && e->angle != 0) {
        // GDI counts tenths of a degree counter-clockwise, so 30 degrees clockwise becomes 3300.
        if (!MakeFont(e, static_cast<int32_t>(3600 - e->angle * 10), font->weight)) return 1;
    }
    // Heavy text with simulation allowed: the style name shows whether GDI found a real bold face
    // or would have to thicken a lighter one.
    if (e->outlineRoute == 1 && font->weight > 400 && (font->styleFlags & 1)) {
        const auto* o = reinterpret_cast<const OUTLINETEXTMETRICA*>(otm.data());
        const uintptr_t at = reinterpret_cast<uintptr_t>(o->otmpStyleName);
        const std::string style = at < otm.size() ? std::string(otm.data() + at) : std::string();
        if (style == "Regular" || style == "\x95\x57\x8F\x80") {
            // The font is remade at normal weight while the record keeps the heavy one, so
            // DrawString still simulates and the glyph is emboldened once, not twice.
            if (!MakeFont(e, 0, 400)) return 1;
        } else if (style == "Bold" || style == "Bold Italic") {
            // The face is bold already. Clearing bits 0 and 1 and lowering the recorded weight
            // turns simulation off; the selected GDI font stays bold.
            e->font.styleFlags &= 0xC0;
            e->font.weight = 400;
        } else {
            // Other styles lose only the bold simulation; bit 1 still applies.
            e->font.styleFlags &= static_cast<uint8_t>(~1u);
        }
    }
    // Read last, because the font may have been remade above.
    TEXTMETRICA tm;
    if (!GetTextMetricsA(e->memoryDC, &tm)) return 1;
    // Pixels to points: 100 pixels at 600 per inch are 12 points. A negative height leaves out
    // internal leading, as GDI does for such fonts.
    e->pointSize = static_cast<float>(72.0 / e->resolutionY * (font->height < 0 ? tm.tmHeight - tm.tmInternalLeading : tm.tmHeight));
    font->actualCharSet = tm.tmCharSet;
    return 0;
}

// Draws a glyph from the caller's own data. With a non-zero glyphId the cache is asked first and
// fed afterwards; glyphId 0 is rasterised on each call.
int32_t RND_Font_DrawGlyph(RND_Font* e, const double position[2], const IMG_GlyphRef* glyph, const double m[6]) {
    if (e == nullptr || position == nullptr || glyph == nullptr || glyph->data == nullptr || m == nullptr) return 1;
    const Vec origin = Map(m, {position[0], position[1]});
    if (!std::isfinite(origin.x) || !std::isfinite(origin.y)) return 1;
    const auto* data = reinterpret_cast<const uint8_t*>(glyph->data);
    RND_GlyphKey key{};
    RND_GlyphImage image;
    if (glyph->glyphId != 0) {
        key.glyphId = glyph->glyphId;
        // The matrix enters the key in 16.16 steps, so 1.5 is stored as 98304. The shift stays
        // out, which lets one stored glyph serve every position.
        key.m2OrAngle = Trunc(m[2] * 65536);
        key.levelOrWeight = data[1];
        key.m0OrWidth = Trunc(m[0] * 65536);
        key.m1OrHeight = Trunc(m[1] * 65536);
        key.m3OrItalic = Trunc(m[3] * 65536);
        if (RND_GlyphCache_Lookup(e->glyphCache, &key, &image) != 0) return 1;
        if (image.form >= 0) {
            ++e->cacheHits;
            return DrawImage(e, image, Trunc(origin.x) + Trunc(image.dx), Trunc(origin.y) + Trunc(image.dy)) ? 0 : 1;
        }
    }
    ++e->rasterised;
    // Only the linear part reaches the rasteriser; the position is added when drawing.
    const double linear[4] = {m[0], m[1], m[2], m[3]};
    if (RND_GlyphRaster_ToSpans(e->glyphRaster, data, &image, linear) != 0) return 1;
    if (image.rows == 0 || image.cols == 0) return 0;
    bool bitmap = false;
    // Spans are tried first; any form other than 0 sends the glyph to the bitmap rasteriser.
    if (image.form != 0) {
        bitmap = true;
        if (RND_GlyphRaster_ToBitmap(e->glyphRaster, data, &image, linear) != 0) return 1;
        if (image.rows == 0 || image.cols == 0 || image.form != 1) return 0;
    }
    int32_t status = 0;
    if (glyph->glyphId != 0) {
        RND_GlyphImage stored;
        status = RND_GlyphCache_Insert(e->glyphCache, &key, &image, &stored);
    }
    const int32_t x = Trunc(origin.x) + Trunc(image.dx), y = Trunc(origin.y) + Trunc(image.dy);
    // Drawing uses the local image whether or not the cache kept it, and the image is freed
    // afterwards either way.
    if (status == 0 && !(bitmap ? DrawBits(e, image, x, y) : DrawSpans(e, image, x, y))) status = 1;
    RND_GlyphImage_Free(e->memory, &image);
    return status;
}

// Draws a string from position: advances and width first, then reference points, clip,
// backgrounds, underline and strike-out, register entries and finally the glyphs. SelectFont must
// have run, as matrix, scales, angle and route come from it. Flag 1 clips to rect and flag 2 fills
// it; both are ignored when rect is null.
int32_t RND_Font_DrawString(RND_Font* e, double position[2], const IMG_TextString* s, uint32_t flags,
                            const double rect[4], const double origin[2]) {
    (void)origin;
    if (e == nullptr || position == nullptr || s == nullptr || e->memoryDC == nullptr) return 1;
    if (s->spacingMode != 1 && s->spacingMode != 2) return 1;
    if (s->encoding < 1 || s->encoding > 8) return 1;
    if (s->codeSize < 0 || (s->codeSize > 0 && s->codes == nullptr)) return 1;
    // Drawing stops at a zero byte, but spacing, width and register entries cover all characters,
    // so two splits are kept.
    const std::vector<Char> drawn = SplitCodes(s, true);
    const std::vector<Char> all = SplitCodes(s, false);
    // One spacing value per character: the caller's count bounds what is read.
    const int32_t count = std::min<int32_t>(s->spacingCount, static_cast<int32_t>(all.size()));
    if (count > 0 && s->spacing == nullptr) return 1;
    // Nothing to space means nothing to draw: success, with position left as it was.
    if (count <= 0) return 0;
    const double sx = e->scaleX;
    std::vector<int32_t> adv(static_cast<size_t>(count));
    double sum = 0, previous = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (!std::isfinite(s->spacing[k])) return 1;
        // Mode 1 gives running positions, mode 2 single advances that are summed here. Cutting the
        // total instead of each advance keeps errors from piling up: three steps of 10.4 give 10,
        // 10 and 11.
        const double value = s->spacingMode == 1 ? s->spacing[k] : (sum += s->spacing[k]);
        const double now = Trunc(value * sx);
        adv[static_cast<size_t>(k)] = static_cast<int32_t>(now - (k == 0 ? 0 : previous));
        previous = now;
    }
    TEXTMETRICA tm;
    if (!GetTextMetricsA(e->memoryDC, &tm)) return 1;
    // The last character's extent completes the width.
    SIZE extent{0, 0};
    const Char last = all[static_cast<size_t>(count - 1)];
    if (s->encoding == 2) {
        const WCHAR unit = static_cast<WCHAR>(last.lead << 8 | last.trail);
        GetTextExtentPoint32W(e->memoryDC, &unit, 1, &extent);
    } else {
        const char bytes[2] = {static_cast<char>(last.lead), static_cast<char>(last.trail)};
        if (last.lead != 0)
            GetTextExtentPoint32A(e->memoryDC, bytes, 2, &extent);
        else
            GetTextExtentPoint32A(e->memoryDC, bytes + 1, 1, &extent);
    }
    double width = extent.cx;
    // The last character counts with its measured extent and not with its advance, which may
    // include space after the string.
    for (int32_t k = 0; k + 1 < count; ++k) width += adv[static_cast<size_t>(k)];
    // Start point S, next point N, cell corner Q (user space).
    const double W = width / e->scaleX, A = tm.tmAscent / e->scaleY, D = tm.tmDescent / e->scaleY,
                 H = tm.tmHeight / e->scaleY;
    const Vec u = U(e->escapement), v = V(e->escapement);
    Vec S{position[0], position[1]}, N = S, Q = S;
    const uint32_t al = s->alignment;
    // Three two-bit fields: vertical is 1 top, 2 baseline, 3 bottom; horizontal is 2 centre, 3
    // right; update 2 moves the caller's position.
    const uint32_t vertical = al & 3, horizontal = (al >> 2) & 3, update = (al >> 4) & 3;
    if (al != e->defaultAlignment) {
        // Moves S from the reference point to the start of the baseline: down by the ascent from
        // the top, up by the descent from the bottom.
        if (vertical == 1) S = {S.x + A * v.x, S.y + A * v.y};
        if (vertical == 3) S = {S.x - D * v.x, S.y - D * v.y};
        if (horizontal == 2) S = {S.x - W / 2 * u.x, S.y - W / 2 * u.y};
        if (horizontal == 3) S = {S.x - W * u.x, S.y - W * u.y};
        const double r = e->escapement * kPi / 180;
        const Vec along = e->escapement == 0 ? Vec{1, 0} : Vec{std::cos(r), -std::sin(r)};
        if (update == 2 && horizontal != 2 && horizontal != 3) N = {N.x + W * along.x, N.y + W * along.y};
        if (update == 2 && horizontal == 3) N = {N.x - W * along.x, N.y - W * along.y};
    }
    // TextOut places the top left corner of the cell, not the baseline, so Q goes up by the ascent
    // from a baseline and by the full height from a bottom reference.
    if (e->outlineRoute == 0) {
        if (vertical == 2) Q = {Q.x - A * v.x, Q.y - A * v.y};
        if (vertical == 3) Q = {Q.x - H * v.x, Q.y - H * v.y};
        if (horizontal == 2) Q = {Q.x - W / 2 * u.x, Q.y - W / 2 * u.y};
        if (horizontal == 3) Q = {Q.x - W * u.x, Q.y - W * u.y};
    }
    const double* M = e->matrix;
    bool clipped = false, hidden = false;
    int32_t status = 0;
    if ((flags & 1) != 0 && rect != nullptr) {
        const Vec c[4] = {Map(M, {rect[0], rect[1]}), Map(M, {rect[0], rect[3]}), Map(M, {rect[2], rect[3]}),
                          Map(M, {rect[2], rect[1]})};
        double x0 = kBig, y0 = kBig, x1 = 0, y1 = 0;
        // The clip is the upright bounding box of the mapped rectangle, also for turned text.
        for (const Vec& p : c) x0 = std::fmin(x0, p.x), y0 = std::fmin(y0, p.y), x1 = std::fmax(x1, p.x), y1 = std::fmax(y1, p.y);
        PM_ClipRect box{Trunc(y0), Trunc(y1), Trunc(x0), Trunc(x1)};
        int32_t answer = 0, runCount = 0;
        PM_Run* runs = nullptr;
        if (PM_ClipRectangle(e->pageManager, &box, &answer, &runs, &runCount) != 0) return 1;
        if (answer == 0) {
            hidden = true;  // nothing of the rectangle is visible: nothing of the string either
        } else {
            // The rectangle clips the string whether the answer is spans or a plain rectangle.
            bool ok = PM_EndObject(e->pageManager) == 0 && PM_SaveClip(e->pageManager) == 0;
            // Noted as soon as the clip is saved, so the restore at the end also happens when a
            // later step fails.
            clipped = ok;
            ok = ok && PM_StartClip(e->pageManager, 0) == 0;
            // Answer 2 lists the visible runs, which become the clip; otherwise the whole box
            // does.
            if (answer == 2) {
                for (int32_t k = 0; ok && k < runCount; ++k) {
                    PM_Span span{runs[k].row, static_cast<double>(runs[k].x0), static_cast<double>(runs[k].x1)};
                    ok = PM_FillSpanOuter(e->pageManager, &span) == 0;
                }
            } else {
                PM_Rect r{box.y0, box.y1, static_cast<double>(box.x0), static_cast<double>(box.x1)};
                ok = ok && PM_FillBox(e->pageManager, &r) == 0;
            }
            ok = ok && PM_EndClip(e->pageManager) == 0;
            if (runs != nullptr) IMG_Memory_Free(e->memory, runs);
            ok = ok && BeginText(e);
            if (!ok) status = 1;
        }
    }
    if (status == 0 && (flags & 2) != 0 && rect != nullptr) {
        const Vec c[4] = {Map(M, {rect[0], rect[1]}), Map(M, {rect[0], rect[3]}), Map(M, {rect[2], rect[3]}),
                          Map(M, {rect[2], rect[1]})};
        if (!BeginBackground(e, s->backgroundColour) || !FillByAngle(e, c) || !EndBackground(e)) status = 1;
    }
    // From here on in device pixels: P is the start of the baseline, Qd the cell corner.
    const Vec P = Map(M, S), Qd = Map(M, Q);
    const Vec ua = U(e->angle), va = V(e->angle);
    // Maps text coordinates to the page: x along the line from P, y downwards from the baseline.
    auto at = [&](double x, double y) { return Vec{P.x + x * ua.x + y * va.x, P.y + x * ua.y + y * va.y}; };
    if (status == 0 && !hidden && s->backgroundMode == 2) {
        // The background covers the cell from the ascent above the baseline to the descent below
        // it, over the full width.
        const Vec c[4] = {at(0, -tm.tmAscent), at(width, -tm.tmAscent), at(width, tm.tmDescent), at(0, tm.tmDescent)};
        if (!BeginBackground(e, s->backgroundColour) || !(e->angle == 0 ? FillBox(e, c, 4) : FillByAngle(e, c)) ||
            !EndBackground(e))
            status = 1;
    }
    auto line = [&](double y) {
        Vec a = at(0, y), b = at(width, y);
        // The upper end goes first, so the line handed over always runs downwards.
        if (b.y < a.y) std::swap(a, b);
        PM_Line l{a.x, a.y, b.x, b.y};
        return PM_DrawLine(e->pageManager, &l) == 0;
    };
    auto bar = [&](double y0, double y1) {
        const Vec c[4] = {at(0, y0), at(width, y0), at(width, y1), at(0, y1)};
        return e->angle == 0 ? FillBox(e, c, 4) : FillByAngle(e, c);
    };
    // Line thickness is a twentieth of the text height. Up to 20 pixels a thin line is drawn; a
    // height of 60 gives a bar 3 thick.
    const double t = tm.tmHeight / 20.0;
    if (status == 0 && !hidden && e->font.underline == 1) {
        // The bar is centred on half the descent: with descent 12 and thickness 3 it runs from 4.5
        // to 7.5 below the baseline.
        const bool ok = t <= 1 ? line(tm.tmDescent - 1) : bar(tm.tmDescent / 2.0 - t / 2, tm.tmDescent / 2.0 + t / 2);
        if (!ok) status = 1;
    }
    if (status == 0 && !hidden && e->font.strikeOut == 1) {
        const double y0 = tm.tmDescent - tm.tmAscent / 2.0;
        if (!(t <= 1 ? line(y0) : bar(y0, y0 + t))) status = 1;
    }
    // Records a quadrilateral per character, as wide as its advance. This happens for hidden
    // strings too, and for characters after a zero byte.
    if (status == 0 && e->registerMode == 1) {
        const int32_t kind = e->font.charSet == 2 ? 4 : static_cast<int32_t>(s->encoding);
        double pen = 0;
        for (int32_t k = 0; k < count && status == 0; ++k) {
            const double a = adv[static_cast<size_t>(k)];
            const Vec c[4] = {at(pen, -tm.tmAscent), at(pen + a, -tm.tmAscent), at(pen + a, tm.tmDescent), at(pen, tm.tmDescent)};
            const double corners[8] = {c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y};
            const Char ch = all[static_cast<size_t>(k)];
            if (RND_FontRegister_Add(e->fontRegister, kind, ch.lead << 8 | ch.trail, corners) != 0) status = 1;
            pen += a;
        }
    }
    if (status == 0 && !hidden) {
        // The start is rounded to a whole pixel: the baseline start for outlines, the cell corner
        // for cells.
        Vec pen = e->outlineRoute == 1 ? Vec{static_cast<double>(Trunc(P.x + 0.5)), static_cast<double>(Trunc(P.y + 0.5))}
                                       : Vec{static_cast<double>(Trunc(Qd.x + 0.5)), static_cast<double>(Trunc(Qd.y + 0.5))};
        // The same conditions that SelectFont weighs for small text. It has already cleared the
        // flags for real bold faces, so those take the bitmap path.
        const bool simulate = ((e->font.styleFlags & 1) && e->font.weight > 400) ||
                              (e->angle != 0 && (e->font.styleFlags & 2) && (e->font.italic == 1 || e->font.width != 0));
        const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(drawn.size()));
        for (int32_t k = 0; k < n && status == 0; ++k) {
            const Char ch = drawn[static_cast<size_t>(k)];
            if (e->outlineRoute == 1) {
                // A plain space leaves no marks, so it skips the cache and only moves the pen.
                if (!(ch.lead == 0 && ch.trail == 0x20)) {
                    const RND_GlyphKey key = StringKey(e, ch);
                    RND_GlyphImage hit;
                    if (RND_GlyphCache_Lookup(e->glyphCache, &key, &hit) != 0) {
                        status = 1;
                    } else if (hit.form >= 0) {
                        ++e->cacheHits;
                        if (!DrawImage(e, hit, Trunc(pen.x) + Trunc(hit.dx), Trunc(pen.y) + Trunc(hit.dy))) status = 1;
                    } else {
                        ++e->rasterised;
                        status = simulate ? DrawOutlineGlyph(e, s->encoding, ch, key, pen)
                                          : DrawBitmapGlyph(e, s->encoding, ch, key, pen);
                    }
                }
            } else {
                status = DrawCell(e, s->encoding, ch, pen, tm);
            }
            // The pen keeps its fractions along a turned line; they are cut only when a glyph is
            // placed.
            pen = {pen.x + adv[static_cast<size_t>(k)] * ua.x, pen.y + adv[static_cast<size_t>(k)] * ua.y};
        }
    }
    // Stored even when drawing failed, while the early returns above leave position alone.
    position[0] = N.x;
    position[1] = N.y;
    if (clipped && PM_RestoreClip(e->pageManager) != 0) status = 1;
    return status;
}

// Turns on recording in DrawString, which tests the engine's own flag; the register's copy is set
// along with it.
int32_t RND_Font_StartFontRegister(RND_Font* e) {
    if (e == nullptr || e->fontRegister == nullptr) return 1;
    e->registerMode = 1;
    e->fontRegister->registerMode = 1;
    return 0;
}

// Also clears the register, so GetFontRegister has to be called before this.
int32_t RND_Font_EndFontRegister(RND_Font* e) {
    if (e == nullptr || e->fontRegister == nullptr) return 1;
    e->registerMode = 0;
    RND_FontRegister_Clear(e->fontRegister);
    return 0;
}

int32_t RND_Font_GetFontRegister(RND_Font* e, RND_FontRegisterRecord** first, int32_t* count) {
    if (e == nullptr || e->fontRegister == nullptr) return 1;
    return RND_FontRegister_Fetch(e->fontRegister, first, count);
}
