/*
 * Records a page twice as it is drawn: as a list of library calls to be made later, and as
 * PostScript that paints about the same picture. A drawing method converts its lengths to input
 * units, stores a closure holding copies of them, and then writes the matching operators. The
 * library is not called meanwhile, so the members shadow the state it will have, such as paints,
 * fill rule, draw mode, line width and open path, and the PostScript side is chosen from them.
 * take() wraps the text in the page matrix and hands the page over, which ends the builder's use.
 */
#include "tools/tavoprint/PageBuilder.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kKappa = 0.5522847498309199;  // quarter circle as one cubic
constexpr float kRadiusEps = 1e-4f;            // the library's smallest radius
constexpr float kFullTurn = 359.9999f;
// PostScript measures from the bottom of the sheet, so take() moves the origin up by this height,
// about 841.89 points.
constexpr double kA4HeightPt = 297.0 / 25.4 * 72.0;

// The built-in hatch cells, top row first, most significant bit leftmost;
// 0 bits are the hatch lines (the library's table).
constexpr uint8_t kHatchRows[7][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF},
    {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE},
    {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F},
    {0xEF, 0xEF, 0xEF, 0x00, 0xEF, 0xEF, 0xEF, 0xEF},
    {0x7E, 0xBD, 0xDB, 0xE7, 0xE7, 0xDB, 0xBD, 0x7E},
};

// Appends a word, a space before it unless it is the first.
void put(std::string& out, const std::string& word) {
    if (!out.empty()) out += ' ';
    out += word;
}

// On the axes the polar and the parametric angle are equal, and the tangent has no finite value at
// 90 and 270, so such angles bypass the conversion. The small tolerance absorbs division error.
bool onQuadrant(double degrees) {
    const double q = degrees / 90.0;
    return std::fabs(q - std::round(q)) < 1e-9;
}

// A polar angle of a point on the ellipse to its parametric angle, which is
// what the library's arcs (and PostScript's arc in a scaled space) run on.
double parametric(double rx, double ry, double degrees) {
    if (onQuadrant(degrees)) return degrees;
    const double a = degrees * kPi / 180.0;
    // The arctangent covers only half a turn, so the two additions below put the result back in
    // the quadrant of the input. With rx = 2 ry, 45 degrees gives 63.43, 135 gives -63.43 + 180 =
    // 116.57, and 315 gives -63.43 + 360 = 296.57. The input must lie between 0 and 360; arcPath
    // brings larger angles down first.
    double t = std::atan(rx / ry * std::tan(a));
    if (t < 0) t += kPi;
    if (a >= kPi) t += kPi;
    return t * 180.0 / kPi;
}

}  // namespace

// This text must come before the first page, because the page bodies are written with the one- and
// two-letter operators it defines.
std::string PageBuilder_PostScriptProlog() {
    return "%!PS-Adobe-3.0\n"
           "<< /PageSize [595.276 841.89] >> setpagedevice\n"
           "/m /moveto load def /l /lineto load def /c /curveto load def /h /closepath load def\n"
           "/f /fill load def /ef /eofill load def /s /stroke load def\n"
           "/g /setgray load def /rg /setrgbcolor load def\n"
           "/fs { gsave f grestore s } bind def /efs { gsave ef grestore s } bind def\n";
}

// With millimetres at 600 units per inch the scale is 23.62 units per millimetre; otherwise
// lengths are taken as input units already.
PageBuilder::PageBuilder(uint16_t resolution, bool colour, Length length)
    : scale_(length == Length::Millimetre ? resolution / 25.4f : 1.0f), resolution_(resolution) {
    page_.colour = colour;
}

// Rounds to the nearest whole unit, halves away from zero. The scaled value must fit 16 bits, from
// -32768 to 32767.
int16_t PageBuilder::s(float v) const { return static_cast<int16_t>(std::lround(u(v))); }
int32_t PageBuilder::i(float v) const { return static_cast<int32_t>(std::lround(u(v))); }

// The closures run long after the drawing method has returned, so they capture local copies and
// not the builder. Arrays are captured whole, which keeps the pointers passed to the library valid
// during the call.
void PageBuilder::add(const char* name, std::function<int32_t(const ProcTable&, ZB_Handle*)> fn) {
    page_.calls.push_back({name, std::move(fn)});
}

void PageBuilder::ps(const std::string& text) {
    page_.postscript += text;
    page_.postscript += '\n';
}

std::string PageBuilder::n(float v) const {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
    std::string t = text;
    while (!t.empty() && t.back() == '0') t.pop_back();
    if (!t.empty() && t.back() == '.') t.pop_back();
    return t == "-0" ? "0" : t;
}

// ---- colour -----------------------------------------------------------------

std::string PageBuilder::colourOperator(const Paint& paint) const {
    // For a gray paint only the first component counts, with 255 as white like PostScript's 1. On
    // a mono page pure red comes out as 0.299, written "0.3 g".
    const Rgb& c = paint.colour;
    if (!paint.rgb) return n(c[0] / 255.0f) + " g";
    if (!page_.colour) {
        // A mono page prints RGB as its gray; the weights are the usual
        // luminance ones, close to but not the library's own conversion.
        return n((0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]) / 255.0f) + " g";
    }
    return n(c[0] / 255.0f) + " " + n(c[1] / 255.0f) + " " + n(c[2] / 255.0f) + " rg";
}

void PageBuilder::setPaint(const Paint& paint) {
    const std::string op = paint.hatch ? "/Pattern setcolorspace P" + std::to_string(paint.patternId) + " setcolor"
                                       : colourOperator(paint);
    // The cached operator must match the interpreter's current colour, or a needed change would be
    // skipped. Code that writes a grestore after a colour change therefore has to restore or clear
    // the cache.
    if (op == emittedColour_) return;
    ps(op);
    emittedColour_ = op;
}

void PageBuilder::colour(uint16_t method, Rgb rgb) {
    add("ZB_SetSolidColor", [=](const ProcTable& t, ZB_Handle* h) {
        return t.setSolidColor(h, method, kRgb, rgb.data());
    });
    // Only the paint is remembered here; its operator is written when something is painted. The
    // method is tested as bits, so one call can set the fill, the stroke or both.
    Paint p;
    p.rgb = true;
    p.colour = rgb;
    if (method & kFill) fill_ = p;
    if (method & kStroke) stroke_ = p;
}

void PageBuilder::gray(uint16_t method, uint8_t level) {
    const Rgb g = {level, 0, 0};
    // The library's gray byte is ink: 0 white, 255 black.
    const Rgb ink = {static_cast<uint8_t>(255 - level), 0, 0};
    add("ZB_SetSolidColor", [=](const ProcTable& t, ZB_Handle* h) {
        return t.setSolidColor(h, method, kGray, ink.data());
    });
    // The two sides count in opposite directions, so the paint keeps the level and not the ink:
    // level 200 goes to the library as ink 55 and to PostScript as 0.78.
    Paint p;
    p.colour = g;
    if (method & kFill) fill_ = p;
    if (method & kStroke) stroke_ = p;
}

// A coloured tiling pattern of the 8 x 8 cell, one input unit a cell pixel:
// the library realises the cell at the pattern resolution, which the host
// sets to the input resolution. Made under the page matrix, so its rows run
// down the page and its phase is the page origin, as the hatch's (0, 0).
void PageBuilder::hatch(uint16_t method, Rgb fg, Rgb bg, uint8_t style, bool transparent) {
    const std::array<int32_t, 2> origin = {0, 0};
    const uint16_t transparency = transparent ? 2 : 1;
    add("ZB_SetHatchPattern", [=](const ProcTable& t, ZB_Handle* h) {
        return t.setHatchPattern(h, origin.data(), method, kRgb, kRgb, 1, fg.data(), bg.data(), transparency, style);
    });
    Paint p;
    p.hatch = true;
    p.rgb = true;
    p.colour = fg;
    p.bg = bg;
    p.style = style;
    p.transparent = transparent;
    // Each hatch gets a new number, so a pattern still held by the other paint is not redefined by
    // this one.
    p.patternId = ++patterns_;
    Paint ink;
    ink.rgb = true;
    ink.colour = fg;
    std::string cells;
    // Styles count from 1, and one outside 1 to 7 is drawn as style 1, the solid cell, on the
    // PostScript side only; the library still gets the number as given. In style 4 the first row,
    // 0x7F, has a 0 bit at column 0 and the next, 0xBF, at column 1, so the squares form a falling
    // diagonal.
    const uint8_t* rows = kHatchRows[(style >= 1 && style <= 7 ? style : 1) - 1];
    for (int r = 0; r < 8; ++r) {
        for (int col = 0; col < 8; ++col) {
            if ((rows[r] & (0x80 >> col)) == 0) put(cells, std::to_string(col) + " " + std::to_string(r) + " 1 1 rectfill");
        }
    }
    // The cell paints just the hatch lines in their own colour. An opaque background is not part
    // of it; fillCurrent lays that down separately.
    ps("/P" + std::to_string(p.patternId) +
       " << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 8 8] /XStep 8 /YStep 8\n /PaintProc { pop " +
       colourOperator(ink) + " " + cells + " } >> matrix makepattern def");
    if (method & kFill) fill_ = p;
    if (method & kStroke) stroke_ = p;
}

// ---- attributes ---------------------------------------------------------------

void PageBuilder::fillMode(uint16_t mode) {
    add("ZB_SetFillMode", [=](const ProcTable& t, ZB_Handle* h) { return t.setFillMode(h, mode); });
    // No operator is written, since PostScript has no such setting: the rule is chosen later by
    // "f" or "ef" and by "clip" or "eoclip".
    fillRule_ = mode;
}

void PageBuilder::adjustStroke(bool on) {
    const int32_t flag = on ? 1 : 0;
    add("ZB_AdjustStroke", [=](const ProcTable& t, ZB_Handle* h) { return t.adjustStroke(h, flag); });
    ps(on ? "true setstrokeadjust" : "false setstrokeadjust");
}

void PageBuilder::drawMode(uint16_t method) {
    add("ZB_SetDrawMode", [=](const ProcTable& t, ZB_Handle* h) { return t.setDrawMode(h, method); });
    drawMode_ = method;
}

void PageBuilder::lineWidth(float v) {
    const float w = u(v);
    add("ZB_SetLineWidth", [=](const ProcTable& t, ZB_Handle* h) { return t.setLineWidth(h, w); });
    // Kept in input units, because rectangle() needs it to work out how far the outline moves
    // inward.
    lineWidth_ = w;
    ps(n(w) + " setlinewidth");
}

void PageBuilder::lineCap(uint16_t cap) {
    add("ZB_SetLineCap", [=](const ProcTable& t, ZB_Handle* h) { return t.setLineCap(h, cap); });
    // The library counts caps from 1 and PostScript from 0, so 1 becomes 0, the butt cap. lineJoin
    // shifts its value the same way, where 0 is the miter join.
    ps(std::to_string(cap - 1) + " setlinecap");
}

void PageBuilder::lineJoin(uint16_t join) {
    add("ZB_SetLineJoin", [=](const ProcTable& t, ZB_Handle* h) { return t.setLineJoin(h, join); });
    ps(std::to_string(join - 1) + " setlinejoin");
}

void PageBuilder::miterLimit(float limit) {
    add("ZB_SetMiterLimit", [=](const ProcTable& t, ZB_Handle* h) { return t.setMiterLimit(h, limit); });
    ps(n(limit) + " setmiterlimit");
}

void PageBuilder::solidLine() {
    add("ZB_SetLineType", [=](const ProcTable& t, ZB_Handle* h) { return t.setLineType(h, 0, 0.0f, 0, nullptr); });
    dashed_ = false;
    ps("[] 0 setdash");
}

void PageBuilder::dashes(std::vector<float> lengths) {
    std::vector<float> d;
    std::string array;
    for (float v : lengths) {
        d.push_back(u(v));
        put(array, n(u(v)));
    }
    add("ZB_SetLineType", [=](const ProcTable& t, ZB_Handle* h) {
        return t.setLineType(h, 6, 0.0f, static_cast<uint16_t>(d.size()), d.data());
    });
    // Read by rectangle(), which insets only solid outlines.
    dashed_ = true;
    ps("[" + array + "] 0 setdash");
}

// PostScript has no raster operations: what follows is painted as a plain
// copy (an XOR or pattern-invert band comes out in its own colour).
void PageBuilder::rop(uint16_t kind, int32_t code) {
    add("ZB_SetRopMode", [=](const ProcTable& t, ZB_Handle* h) { return t.setRopMode(h, kind, code); });
}

// ---- painting -------------------------------------------------------------------

void PageBuilder::fillCurrent() {
    const char* op = fillRule_ == kEvenOdd ? "ef" : "f";
    // The background is filled inside gsave and grestore because a fill uses up the path, which
    // the hatch still needs. The colour goes back with the same grestore, so the operator is
    // written directly and the cached colour stays true.
    if (fill_.hatch && !fill_.transparent) {
        Paint bg;
        bg.rgb = true;
        bg.colour = fill_.bg;
        ps("gsave " + colourOperator(bg) + " " + op + " grestore");
    }
    setPaint(fill_);
    ps(op);
}

void PageBuilder::strokeCurrent() {
    setPaint(stroke_);
    ps("s");
}

// A shape the library draws through a path of its own: painted by the draw
// mode, fill before stroke, leaving the current path (if any) as it was.
void PageBuilder::paintShape(const std::string& path) {
    // While a path is being built, the shape gets a graphics state and an empty path of its own,
    // and the grestore at the end brings the unfinished path back.
    if (pathOpen_) ps("gsave newpath");
    if (!path.empty()) ps(path);
    if (drawMode_ == kFillStroke) {
        // The fill would consume the path the stroke needs, hence the inner gsave. Its grestore
        // also undoes the fill's colour, so the cache goes back to the earlier operator; otherwise
        // a stroke in the fill's colour would skip the operator it needs.
        const std::string before = emittedColour_;
        ps("gsave");
        fillCurrent();
        ps("grestore");
        emittedColour_ = before;
        strokeCurrent();
    } else if (drawMode_ == kFill) {
        fillCurrent();
    } else {
        strokeCurrent();
    }
    if (pathOpen_) {
        ps("grestore");
        // The outer grestore has brought back an older colour, so the cache is emptied and the
        // next paint writes its operator again.
        emittedColour_.clear();
    }
}

// ---- shapes ---------------------------------------------------------------------

void PageBuilder::rectangle(float x0, float y0, float x1, float y1) {
    const float a = u(x0), b = u(y0), c = u(x1), d = u(y1);
    add("ZB_DrawRectangle", [=](const ProcTable& t, ZB_Handle* h) { return t.drawRectangle(h, a, b, c, d, 1); });
    // Builds the rectangle with each side moved inward by k. This relies on x0 < x1 and y0 < y1;
    // with the corners swapped the sides would move outward.
    auto box = [&](float k) {
        return n(a + k) + " " + n(b + k) + " m " + n(c - k) + " " + n(b + k) + " l " + n(c - k) + " " + n(d - k) +
               " l " + n(a + k) + " " + n(d - k) + " l h";
    };
    // A solid stroke wider than a pixel lies inside the rectangle.
    const float inset = !dashed_ && lineWidth_ > 1.0f ? lineWidth_ / 2 : 0.0f;
    if (drawMode_ == kFillStroke && inset > 0) {
        const uint16_t mode = drawMode_;
        drawMode_ = kFill;
        paintShape(box(0));
        drawMode_ = kStroke;
        paintShape(box(inset));
        drawMode_ = mode;
    } else {
        paintShape(box(drawMode_ == kStroke ? inset : 0));
    }
}

void PageBuilder::polyline(std::vector<float> xy) {
    std::vector<int16_t> p;
    // Both outputs use these rounded coordinates, so they agree on whole units.
    for (float v : xy) p.push_back(s(v));
    // Six numbers are three points and so two segments. At least one point is required, since the
    // count would wrap on an empty list.
    const uint16_t segments = static_cast<uint16_t>(p.size() / 2 - 1);
    add("ZB_DrawLine", [=](const ProcTable& t, ZB_Handle* h) { return t.drawLine(h, segments, p.data()); });
    std::string path;
    for (size_t k = 0; k + 1 < p.size(); k += 2) {
        put(path, std::to_string(p[k]) + " " + std::to_string(p[k + 1]) + (k == 0 ? " m" : " l"));
    }
    // A polyline back at its start is a closed figure.
    if (p.size() > 6 && p[0] == p[p.size() - 2] && p[1] == p[p.size() - 1]) path += " h";
    // Filling a single segment paints nothing in the library; an
    // interpreter would paint a hairline.
    if (p.size() < 6 && drawMode_ != kStroke) {
        // The library call is already recorded above; only the PostScript side is skipped.
        if (drawMode_ == kFill) return;
        drawMode_ = kStroke;
        paintShape(path);
        drawMode_ = kFillStroke;
        return;
    }
    paintShape(path);
}

std::string PageBuilder::roundRectPath(float x0, float y0, float x1, float y1, float rx, float ry) const {
    struct Pt {
        float x, y;
    };
    const float k = static_cast<float>(kKappa);
    auto pt = [&](Pt p) { return n(p.x) + " " + n(p.y); };
    std::string path = pt({x0 + rx, y0}) + (pathHasPoints_ ? " l" : " m");
    // Each row holds the end of a straight side, the end of the corner curve that follows, and
    // that corner's centre. The order is top, right, bottom, left, and the last curve ends at the
    // starting point, so no closing operator is needed.
    const Pt sides[4][3] = {{{x1 - rx, y0}, {x1, y0 + ry}, {x1 - rx, y0 + ry}},
                            {{x1, y1 - ry}, {x1 - rx, y1}, {x1 - rx, y1 - ry}},
                            {{x0 + rx, y1}, {x0, y1 - ry}, {x0 + rx, y1 - ry}},
                            {{x0, y0 + ry}, {x0 + rx, y0}, {x0 + rx, y0 + ry}}};
    for (const auto& side : sides) {
        const Pt f = side[0], to = side[1], c = side[2];
        // The control points lie on the tangents at both ends of the corner, kKappa times the
        // radius away: 55.23 units for a radius of 100.
        put(path, pt(f) + " l " + pt({f.x + k * (to.x - c.x), f.y + k * (to.y - c.y)}) + " " +
                      pt({to.x + k * (f.x - c.x), to.y + k * (f.y - c.y)}) + " " + pt(to) + " c");
    }
    return path;
}

void PageBuilder::roundRectangle(float x0, float y0, float x1, float y1, float r) {
    const float a = u(x0), b = u(y0), c = u(x1), d = u(y1), rr = u(r);
    add("ZB_DrawRoundRectangle",
        [=](const ProcTable& t, ZB_Handle* h) { return t.drawRoundRectangle(h, a, b, c, d, rr, rr); });
    const bool had = pathHasPoints_;
    // The shape has its own path and must begin with a move even while a path with points is being
    // built. The old flag returns afterwards for that unfinished path.
    pathHasPoints_ = false;
    paintShape(roundRectPath(a, b, c, d, rr, rr));
    pathHasPoints_ = had;
}

// The outline the library builds for an arc, chord or pie: angles below 0
// taken one turn up, increasing angles when end > start (clockwise on the
// page, y running down), else decreasing; ellipses run on parametric angles;
// a pie goes back through the centre, a chord straight back, neither closed.
std::string PageBuilder::arcPath(float x, float y, float rx, float ry, float start, float end, Kind kind) const {
    const char* first = pathHasPoints_ ? " l" : " m";
    // The angles and the kind of figure are ignored here; the line spans the whole remaining
    // diameter.
    if (rx <= kRadiusEps || ry <= kRadiusEps) {
        // A degenerate ellipse is a line through the centre.
        const bool vertical = rx <= kRadiusEps;
        return n(vertical ? x : x - rx) + " " + n(vertical ? y - ry : y) + first + " " + n(vertical ? x : x + rx) +
               " " + n(vertical ? y + ry : y) + " l";
    }
    const bool up = end > start;
    double a0 = start < 0 ? start + 360.0 : start;
    double a1 = end < 0 ? end + 360.0 : end;
    // A full turn from a negative start would otherwise collapse: -90 to 270 makes both angles
    // 270, and the test below would take it for a single point. The extra turn makes the end 630.
    if (start < 0 && end - start > kFullTurn) a1 += 360.0;
    if (a0 == a1) {
        const double r = a0 * kPi / 180.0;
        return n(x + rx * static_cast<float>(std::cos(r))) + " " + n(y + ry * static_cast<float>(std::sin(r))) +
               first + (kind == kPieKind ? " " + n(x) + " " + n(y) + " l h" : "");
    }
    double t0 = a0, t1 = a1;
    if (rx != ry) {
        t0 = parametric(rx, ry, a0);
        // parametric() works within one turn, so a larger end angle is reduced, converted and
        // raised again: with rx = 2 ry, 405 becomes 45, then 63.43, then 423.43.
        t1 = a1 > 360.0 && !onQuadrant(a1) ? parametric(rx, ry, a1 - 360.0) + 360.0 : parametric(rx, ry, a1);
    }
    const char* op = up ? " arc" : " arcn";
    std::string path;
    if (rx == ry) {
        // No move or line is written first, because PostScript's arc itself draws a line from an
        // existing current point or starts a new subpath without one.
        path = n(x) + " " + n(y) + " " + n(rx) + " " + n(static_cast<float>(t0)) + " " + n(static_cast<float>(t1)) + op;
    } else {
        // The ellipse is a unit circle in a scaled space. The old matrix waits on the operand
        // stack and is set again before any painting, so the stroke keeps an even width.
        path = "matrix currentmatrix " + n(x) + " " + n(y) + " translate " + n(rx) + " " + n(ry) + " scale 0 0 1 " +
               n(static_cast<float>(t0)) + " " + n(static_cast<float>(t1)) + op + " setmatrix";
    }
    // The way back ends where the curve began, so it uses the converted start angle and not the
    // caller's.
    const double r0 = t0 * kPi / 180.0;
    const std::string back =
        n(x + rx * static_cast<float>(std::cos(r0))) + " " + n(y + ry * static_cast<float>(std::sin(r0))) + " l";
    if (kind == kPieKind) path += " " + n(x) + " " + n(y) + " l " + back;
    if (kind == kChordKind) path += " " + back;
    return path;
}

void PageBuilder::drawArcShape(const char* name, bool circle, float x, float y, float rx, float ry, float start,
                               float end, Kind kind) {
    // Only the centre and the radii are scaled; the angles remain degrees. A circle arrives with
    // equal radii, of which the library gets one.
    const float cx = u(x), cy = u(y), a = u(rx), b = u(ry);
    if (circle) {
        add(name, [=](const ProcTable& t, ZB_Handle* h) {
            return (kind == kPieKind ? t.drawCirclePie : t.drawCircleArc)(h, cx, cy, a, start, end);
        });
    } else {
        add(name, [=](const ProcTable& t, ZB_Handle* h) {
            const auto fn = kind == kPieKind ? t.drawEllipsePie : kind == kChordKind ? t.drawEllipseChord : t.drawEllipseArc;
            return fn(h, cx, cy, a, b, start, end);
        });
    }
    const bool had = pathHasPoints_;
    pathHasPoints_ = false;
    paintShape(arcPath(cx, cy, a, b, start, end, kind));
    pathHasPoints_ = had;
}

void PageBuilder::circleArc(float x, float y, float r, float start, float end) {
    drawArcShape("ZB_DrawCircleArc", true, x, y, r, r, start, end, kArcKind);
}
void PageBuilder::circlePie(float x, float y, float r, float start, float end) {
    drawArcShape("ZB_DrawCirclePie", true, x, y, r, r, start, end, kPieKind);
}
void PageBuilder::ellipseArc(float x, float y, float rx, float ry, float start, float end) {
    drawArcShape("ZB_DrawEllipseArc", false, x, y, rx, ry, start, end, kArcKind);
}
void PageBuilder::ellipseChord(float x, float y, float rx, float ry, float start, float end) {
    drawArcShape("ZB_DrawEllipseChord", false, x, y, rx, ry, start, end, kChordKind);
}
void PageBuilder::ellipsePie(float x, float y, float rx, float ry, float start, float end) {
    drawArcShape("ZB_DrawEllipsePie", false, x, y, rx, ry, start, end, kPieKind);
}

void PageBuilder::bezier(float x, float y, std::vector<float> xy) {
    std::vector<float> p;
    for (float v : xy) p.push_back(u(v));
    const float sx = u(x), sy = u(y);
    // Each curve takes six numbers, two control points and an end point, so twelve numbers make
    // two curves. Left-over numbers are not drawn.
    const uint16_t count = static_cast<uint16_t>(p.size() / 6);
    add("ZB_DrawBezier", [=](const ProcTable& t, ZB_Handle* h) { return t.drawBezier(h, count, sx, sy, p.data()); });
    std::string path = n(sx) + " " + n(sy) + " m";
    for (size_t k = 0; k + 6 <= p.size(); k += 6) {
        for (size_t j = 0; j < 6; ++j) put(path, n(p[k + j]));
        path += " c";
    }
    paintShape(path);
}

// ---- the current path --------------------------------------------------------------

void PageBuilder::initPath() {
    add("ZB_InitPath", [](const ProcTable& t, ZB_Handle* h) { return t.initPath(h); });
    ps("newpath");
    // From here to drawPath or clipPath, shapes that are painted directly are kept apart from the
    // path by paintShape.
    pathOpen_ = true;
    pathHasPoints_ = false;
}

void PageBuilder::moveTo(float x, float y) {
    const float a = u(x), b = u(y);
    add("ZB_MovePoint", [=](const ProcTable& t, ZB_Handle* h) { return t.movePoint(h, a, b); });
    ps(n(a) + " " + n(b) + " m");
    pathHasPoints_ = true;
    // PostScript keeps its own current point, but rectanglePath has to write out absolute corners
    // and so needs this copy.
    current_ = {a, b};
}

// Takes pairs of coordinates and expects a current point from an earlier path call, because the
// text holds only line operators.
void PageBuilder::lineTo(std::vector<float> xy) {
    std::vector<float> p;
    for (float v : xy) p.push_back(u(v));
    const int32_t count = static_cast<int32_t>(p.size() / 2);
    add("ZB_AddLinePath", [=](const ProcTable& t, ZB_Handle* h) { return t.addLinePath(h, count, p.data()); });
    std::string path;
    for (size_t k = 0; k + 2 <= p.size(); k += 2) put(path, n(p[k]) + " " + n(p[k + 1]) + " l");
    ps(path);
    if (p.size() >= 2) current_ = {p[p.size() - 2], p[p.size() - 1]};
}

void PageBuilder::bezierTo(std::vector<float> xy) {
    std::vector<float> p;
    for (float v : xy) p.push_back(u(v));
    const int32_t count = static_cast<int32_t>(p.size() / 6);
    add("ZB_AddBezierPath", [=](const ProcTable& t, ZB_Handle* h) { return t.addBezierPath(h, count, p.data()); });
    std::string path;
    for (size_t k = 0; k + 6 <= p.size(); k += 6) {
        for (size_t j = 0; j < 6; ++j) put(path, n(p[k + j]));
        path += " c";
    }
    ps(path);
    if (p.size() >= 2) current_ = {p[p.size() - 2], p[p.size() - 1]};
}

// Three sides from the current point: the library's rectangle figure is
// neither closed nor brought back to its start.
void PageBuilder::rectanglePath(float x, float y) {
    const float a = u(x), b = u(y);
    add("ZB_AddRectanglePath", [=](const ProcTable& t, ZB_Handle* h) { return t.addRectanglePath(h, a, b); });
    // From a current point of (100, 100) to the corner (300, 200) the lines go to (300, 100),
    // (300, 200) and (100, 200), where the path then stands.
    const float sx = current_[0], sy = current_[1];
    ps(n(a) + " " + n(sy) + " l " + n(a) + " " + n(b) + " l " + n(sx) + " " + n(b) + " l");
    current_ = {sx, b};
}

void PageBuilder::roundRectanglePath(float x0, float y0, float x1, float y1, float r) {
    const float a = u(x0), b = u(y0), c = u(x1), d = u(y1), rr = u(r);
    add("ZB_AddRoundRectanglePath",
        [=](const ProcTable& t, ZB_Handle* h) { return t.addRoundRectanglePath(h, a, b, c, d, rr, rr); });
    // Unlike roundRectangle, this leaves the flag alone, so the outline is joined by a line to a
    // path that already has points. It ends where it began, which becomes the current point.
    ps(roundRectPath(a, b, c, d, rr, rr));
    pathHasPoints_ = true;
    current_ = {a + rr, b};
}

void PageBuilder::ellipsePiePath(float x, float y, float rx, float ry, float start, float end) {
    const float cx = u(x), cy = u(y), a = u(rx), b = u(ry);
    add("ZB_AddEllipsePiePath",
        [=](const ProcTable& t, ZB_Handle* h) { return t.addEllipsePiePath(h, cx, cy, a, b, start, end); });
    ps(arcPath(cx, cy, a, b, start, end, kPieKind));
    pathHasPoints_ = true;
}

void PageBuilder::closePath() {
    add("ZB_ClosePath", [](const ProcTable& t, ZB_Handle* h) { return t.closePath(h); });
    ps("h");
}

void PageBuilder::drawPath() {
    add("ZB_DrawPath", [](const ProcTable& t, ZB_Handle* h) { return t.drawPath(h); });
    // Must come before paintShape, which would otherwise start a new path and lose the one to be
    // painted. The empty text tells it that the path is already written.
    pathOpen_ = false;
    paintShape("");
    pathHasPoints_ = false;
}

void PageBuilder::clipPath() {
    add("ZB_ClipPath", [](const ProcTable& t, ZB_Handle* h) { return t.clipPath(h, kClipIntersect); });
    // PostScript's clip leaves the path in place, so newpath drops it; without that, the next
    // shape would be added to the clip outline.
    ps(fillRule_ == kEvenOdd ? "eoclip newpath" : "clip newpath");
    pathOpen_ = false;
    pathHasPoints_ = false;
}

// ---- clip ------------------------------------------------------------------------

void PageBuilder::rectangleClip(float x0, float y0, float x1, float y1) {
    // The library takes two opposite corners and PostScript a corner with width and height: (100,
    // 200) and (400, 600) become "100 200 300 400 rectclip". Both narrow the clip already in
    // force, until initClip resets it.
    const std::array<int32_t, 2> p1 = {i(x0), i(y0)}, p2 = {i(x1), i(y1)};
    add("ZB_SetRectangleClip", [=](const ProcTable& t, ZB_Handle* h) {
        return t.setRectangleClip(h, kClipIntersect, p1.data(), p2.data());
    });
    ps(std::to_string(p1[0]) + " " + std::to_string(p1[1]) + " " + std::to_string(p2[0] - p1[0]) + " " +
       std::to_string(p2[1] - p1[1]) + " rectclip");
}

void PageBuilder::initClip() {
    add("ZB_InitClip", [](const ProcTable& t, ZB_Handle* h) { return t.initClip(h); });
    ps("initclip");
}

// The page matrix: input units with y running down from the paper's top
// left corner, in points.
DocPage PageBuilder::take() {
    char head[128];
    // At 600 units per inch the scale is 0.12 across and -0.12 down, so a point 600 units from the
    // top lies 72 points below the paper's edge. The saved state keeps this matrix from reaching
    // the next page.
    std::snprintf(head, sizeof head, "gsave 0 %.4f translate 72 %u div dup neg scale\n", kA4HeightPt,
                  static_cast<unsigned>(resolution_));
    page_.postscript = head + page_.postscript + "grestore showpage\n";
    // The page is moved out, so the builder must not be drawn on or taken from again.
    return std::move(page_);
}
