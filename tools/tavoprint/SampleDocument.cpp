#include "tools/tavoprint/SampleDocument.h"

#include <array>
#include <cmath>

namespace {

using Rgb = std::array<uint8_t, 3>;

// Draw methods and colour spaces of the API.
constexpr uint16_t kStroke = 1;
constexpr uint16_t kFill = 2;
constexpr uint16_t kFillStroke = 3;
constexpr uint16_t kGray = 3;
constexpr uint16_t kRgb = 4;
constexpr uint16_t kClipIntersect = 1;
constexpr uint16_t kRop2 = 1;
constexpr uint16_t kRop3 = 2;
constexpr int32_t kRop2Copy = 13;
constexpr int32_t kRop2Xor = 7;
constexpr int32_t kRop3PatInvert = 0x5A;

// Builds one page; every helper appends one call. Lengths are given in
// millimetres and turned into input units here.
class PageBuilder {
public:
    PageBuilder(uint16_t resolution, bool colour) : scale_(resolution / 25.4f) { page_.colour = colour; }

    float u(float mm) const { return mm * scale_; }
    int16_t s(float mm) const { return static_cast<int16_t>(std::lround(u(mm))); }
    int32_t i(float mm) const { return static_cast<int32_t>(std::lround(u(mm))); }

    void add(const char* name, std::function<int32_t(const ProcTable&, ZB_Handle*)> fn) {
        page_.calls.push_back({name, std::move(fn)});
    }

    void colour(uint16_t method, Rgb rgb) {
        add("ZB_SetSolidColor", [=](const ProcTable& t, ZB_Handle* h) {
            return t.setSolidColor(h, method, kRgb, rgb.data());
        });
    }
    void gray(uint16_t method, uint8_t level) {
        const Rgb g = {level, 0, 0};
        add("ZB_SetSolidColor", [=](const ProcTable& t, ZB_Handle* h) {
            return t.setSolidColor(h, method, kGray, g.data());
        });
    }
    void drawMode(uint16_t method) {
        add("ZB_SetDrawMode", [=](const ProcTable& t, ZB_Handle* h) { return t.setDrawMode(h, method); });
    }
    void lineWidth(float mm) {
        const float w = u(mm);
        add("ZB_SetLineWidth", [=](const ProcTable& t, ZB_Handle* h) { return t.setLineWidth(h, w); });
    }
    void lineCap(uint16_t cap) {
        add("ZB_SetLineCap", [=](const ProcTable& t, ZB_Handle* h) { return t.setLineCap(h, cap); });
    }
    void lineJoin(uint16_t join) {
        add("ZB_SetLineJoin", [=](const ProcTable& t, ZB_Handle* h) { return t.setLineJoin(h, join); });
    }
    void solidLine() {
        add("ZB_SetLineType", [=](const ProcTable& t, ZB_Handle* h) { return t.setLineType(h, 0, 0.0f, 0, nullptr); });
    }
    // Style 6: dash and gap lengths of its own.
    void dashes(std::vector<float> mm) {
        std::vector<float> d;
        for (float v : mm) d.push_back(u(v));
        add("ZB_SetLineType", [=](const ProcTable& t, ZB_Handle* h) {
            return t.setLineType(h, 6, 0.0f, static_cast<uint16_t>(d.size()), d.data());
        });
    }
    void rectangle(float x0, float y0, float x1, float y1) {
        const float a = u(x0), b = u(y0), c = u(x1), d = u(y1);
        add("ZB_DrawRectangle", [=](const ProcTable& t, ZB_Handle* h) { return t.drawRectangle(h, a, b, c, d, 1); });
    }
    // A polyline through the points (x, y pairs in mm).
    void polyline(std::vector<float> mm) {
        std::vector<int16_t> p;
        for (float v : mm) p.push_back(s(v));
        const uint16_t segments = static_cast<uint16_t>(p.size() / 2 - 1);
        add("ZB_DrawLine", [=](const ProcTable& t, ZB_Handle* h) { return t.drawLine(h, segments, p.data()); });
    }
    void roundRectangle(float x0, float y0, float x1, float y1, float r) {
        const float a = u(x0), b = u(y0), c = u(x1), d = u(y1), rr = u(r);
        add("ZB_DrawRoundRectangle",
            [=](const ProcTable& t, ZB_Handle* h) { return t.drawRoundRectangle(h, a, b, c, d, rr, rr); });
    }
    void rectangleClip(float x0, float y0, float x1, float y1) {
        const std::array<int32_t, 2> p1 = {i(x0), i(y0)}, p2 = {i(x1), i(y1)};
        add("ZB_SetRectangleClip", [=](const ProcTable& t, ZB_Handle* h) {
            return t.setRectangleClip(h, kClipIntersect, p1.data(), p2.data());
        });
    }
    void initClip() {
        add("ZB_InitClip", [](const ProcTable& t, ZB_Handle* h) { return t.initClip(h); });
    }
    void initPath() {
        add("ZB_InitPath", [](const ProcTable& t, ZB_Handle* h) { return t.initPath(h); });
    }
    void moveTo(float x, float y) {
        const float a = u(x), b = u(y);
        add("ZB_MovePoint", [=](const ProcTable& t, ZB_Handle* h) { return t.movePoint(h, a, b); });
    }
    void lineTo(std::vector<float> mm) {
        std::vector<float> p;
        for (float v : mm) p.push_back(u(v));
        const int32_t n = static_cast<int32_t>(p.size() / 2);
        add("ZB_AddLinePath", [=](const ProcTable& t, ZB_Handle* h) { return t.addLinePath(h, n, p.data()); });
    }
    // Cubic segments: three points each.
    void bezierTo(std::vector<float> mm) {
        std::vector<float> p;
        for (float v : mm) p.push_back(u(v));
        const int32_t n = static_cast<int32_t>(p.size() / 6);
        add("ZB_AddBezierPath", [=](const ProcTable& t, ZB_Handle* h) { return t.addBezierPath(h, n, p.data()); });
    }
    void closePath() {
        add("ZB_ClosePath", [](const ProcTable& t, ZB_Handle* h) { return t.closePath(h); });
    }
    void drawPath() {
        add("ZB_DrawPath", [](const ProcTable& t, ZB_Handle* h) { return t.drawPath(h); });
    }
    void rop(uint16_t kind, int32_t code) {
        add("ZB_SetRopMode", [=](const ProcTable& t, ZB_Handle* h) { return t.setRopMode(h, kind, code); });
    }
    void hatch(uint16_t method, Rgb fg, Rgb bg, uint8_t style) {
        const std::array<int32_t, 2> origin = {0, 0};
        add("ZB_SetHatchPattern", [=](const ProcTable& t, ZB_Handle* h) {
            return t.setHatchPattern(h, origin.data(), method, kRgb, kRgb, 1, fg.data(), bg.data(), 2, style);
        });
    }

    DocPage take() { return std::move(page_); }

private:
    float scale_;
    DocPage page_;
};

const Rgb kNavy = {0x1F, 0x3A, 0x6E};
const Rgb kOrange = {0xF2, 0x8C, 0x28};
const Rgb kSky = {0xD6, 0xE6, 0xF5};
const Rgb kBlue = {0x2E, 0x6F, 0xC0};
const Rgb kCharcoal = {0x33, 0x33, 0x33};
const Rgb kGreen = {0x3C, 0xA5, 0x5C};
const Rgb kRed = {0xC8, 0x32, 0x3C};
const Rgb kYellow = {0xF5, 0xD0, 0x30};
const Rgb kPurple = {0x7B, 0x4F, 0xA0};
const Rgb kWhite = {0xFF, 0xFF, 0xFF};

// The quarterly report page.
DocPage businessPage(uint16_t resolution, bool colour) {
    PageBuilder p(resolution, colour);
    p.add("ZB_SetFillMode", [](const ProcTable& t, ZB_Handle* h) { return t.setFillMode(h, 2); });
    p.add("ZB_AdjustStroke", [](const ProcTable& t, ZB_Handle* h) { return t.adjustStroke(h, 1); });

    // Header band with a round logo.
    p.drawMode(kFill);
    p.colour(kFill, kNavy);
    p.rectangle(10, 10, 200, 40);
    p.colour(kFill, kOrange);
    const float lx = p.u(183), ly = p.u(25), lr = p.u(11);
    p.add("ZB_DrawCirclePie", [=](const ProcTable& t, ZB_Handle* h) { return t.drawCirclePie(h, lx, ly, lr, 30, 330); });
    p.colour(kStroke, kWhite);
    p.lineWidth(0.8f);
    const float ex = p.u(150), ey = p.u(25), erx = p.u(18), ery = p.u(8);
    p.add("ZB_DrawEllipseArc",
          [=](const ProcTable& t, ZB_Handle* h) { return t.drawEllipseArc(h, ex, ey, erx, ery, 0, 360); });

    // Wide title rule with round caps.
    p.colour(kStroke, kCharcoal);
    p.lineWidth(1.5f);
    p.lineCap(2);
    p.polyline({20, 50, 190, 50});
    p.lineCap(1);

    // Summary card: rounded rectangle filled and stroked.
    p.drawMode(kFillStroke);
    p.colour(kFill, kSky);
    p.colour(kStroke, kBlue);
    p.lineWidth(0.8f);
    p.roundRectangle(20, 60, 100, 110, 5);

    // A path card of its own: round rectangle and rectangle figures, stroked.
    p.drawMode(kStroke);
    p.initPath();
    const float r0 = p.u(110), r1 = p.u(60), r2 = p.u(190), r3 = p.u(110), rr = p.u(4);
    p.add("ZB_AddRoundRectanglePath",
          [=](const ProcTable& t, ZB_Handle* h) { return t.addRoundRectanglePath(h, r0, r1, r2, r3, rr, rr); });
    p.moveTo(115, 65);
    const float qx = p.u(135), qy = p.u(80);
    p.add("ZB_AddRectanglePath", [=](const ProcTable& t, ZB_Handle* h) { return t.addRectanglePath(h, qx, qy); });
    p.drawPath();

    // Bar chart.
    p.drawMode(kFill);
    const Rgb bars[5] = {kBlue, kGreen, kOrange, kRed, kPurple};
    const float heights[5] = {30, 45, 25, 55, 40};
    for (int k = 0; k < 5; ++k) {
        p.colour(kFill, bars[k]);
        const float x = 30 + 14.0f * k;
        p.rectangle(x, 190 - heights[k], x + 10, 190);
    }
    // Axes with a mitred corner.
    p.colour(kStroke, kCharcoal);
    p.lineWidth(0.6f);
    p.lineJoin(1);
    p.add("ZB_SetMiterLimit", [](const ProcTable& t, ZB_Handle* h) { return t.setMiterLimit(h, 10.0f); });
    p.polyline({25, 125, 25, 190, 105, 190});
    // Dashed grid.
    p.lineWidth(0.25f);
    p.dashes({3, 1.5f});
    for (float y : {175.0f, 160.0f, 145.0f, 130.0f}) p.polyline({25, y, 105, y});
    p.solidLine();

    // Trend line: wide polyline with round joins.
    p.colour(kStroke, kRed);
    p.lineWidth(1.2f);
    p.lineJoin(2);
    p.polyline({115, 185, 130, 165, 145, 172, 160, 140, 175, 150, 190, 128});

    // Wave: a filled path with Bezier segments.
    p.drawMode(kFill);
    p.colour(kFill, kGreen);
    p.initPath();
    p.moveTo(20, 215);
    p.bezierTo({40, 200, 60, 230, 80, 215, 95, 205, 105, 225, 115, 215});
    p.lineTo({115, 240, 20, 240});
    p.closePath();
    p.drawPath();

    // Star with the even-odd rule: the centre stays empty.
    p.add("ZB_SetFillMode", [](const ProcTable& t, ZB_Handle* h) { return t.setFillMode(h, 1); });
    p.colour(kFill, kYellow);
    p.initPath();
    p.moveTo(155, 200);
    p.lineTo({167, 236, 136, 214, 174, 214, 143, 236});
    p.closePath();
    p.drawPath();
    p.add("ZB_SetFillMode", [](const ProcTable& t, ZB_Handle* h) { return t.setFillMode(h, 2); });

    // A pie cut by a rectangle clip.
    p.rectangleClip(20, 250, 90, 285);
    p.colour(kFill, kBlue);
    const float px = p.u(55), py = p.u(268), prx = p.u(45), pry = p.u(30);
    p.add("ZB_DrawEllipsePie",
          [=](const ProcTable& t, ZB_Handle* h) { return t.drawEllipsePie(h, px, py, prx, pry, 0, 300); });
    p.initClip();

    // Hatch inside an elliptic path clip.
    p.initPath();
    const float cx = p.u(140), cy = p.u(268), crx = p.u(35), cry = p.u(16);
    p.add("ZB_AddEllipsePiePath",
          [=](const ProcTable& t, ZB_Handle* h) { return t.addEllipsePiePath(h, cx, cy, crx, cry, 0, 360); });
    p.add("ZB_ClipPath", [](const ProcTable& t, ZB_Handle* h) { return t.clipPath(h, kClipIntersect); });
    p.hatch(kFill, kPurple, kWhite, 5);
    p.rectangle(100, 248, 180, 288);
    p.initClip();

    // Chord and arc outlines.
    p.drawMode(kStroke);
    p.colour(kStroke, kNavy);
    p.lineWidth(0.5f);
    const float ox = p.u(190), oy = p.u(268), orx = p.u(8), ory = p.u(14);
    p.add("ZB_DrawEllipseChord",
          [=](const ProcTable& t, ZB_Handle* h) { return t.drawEllipseChord(h, ox, oy, orx, ory, 45, 315); });
    const float ax = p.u(60), ay = p.u(85), ar = p.u(15);
    p.add("ZB_DrawCircleArc", [=](const ProcTable& t, ZB_Handle* h) { return t.drawCircleArc(h, ax, ay, ar, 0, 270); });

    // A signature stroke drawn at once.
    p.colour(kStroke, kCharcoal);
    p.lineWidth(0.4f);
    const std::vector<float> sig = {120, 95, 130, 105, 140, 85, 150, 95, 160, 105, 170, 85};
    std::vector<float> sigUnits;
    for (float v : sig) sigUnits.push_back(p.u(v));
    const float sx = p.u(115), sy = p.u(95);
    p.add("ZB_DrawBezier",
          [=](const ProcTable& t, ZB_Handle* h) { return t.drawBezier(h, 2, sx, sy, sigUnits.data()); });

    // XOR highlight across two bars and the axis.
    p.drawMode(kFill);
    p.rop(kRop2, kRop2Xor);
    p.colour(kFill, kYellow);
    p.rectangle(40, 150, 75, 170);
    p.rop(kRop2, kRop2Copy);
    return p.take();
}

// The invoice page: gray only.
DocPage invoicePage(uint16_t resolution) {
    PageBuilder p(resolution, false);
    p.add("ZB_SetFillMode", [](const ProcTable& t, ZB_Handle* h) { return t.setFillMode(h, 2); });

    // Letterhead band and a round seal.
    p.drawMode(kFill);
    p.gray(kFill, 0x40);
    p.rectangle(10, 10, 200, 30);
    p.gray(kFill, 0xC0);
    const float lx = p.u(185), ly = p.u(20), lr = p.u(7);
    p.add("ZB_DrawCirclePie", [=](const ProcTable& t, ZB_Handle* h) { return t.drawCirclePie(h, lx, ly, lr, 0, 360); });

    // Address box.
    p.drawMode(kStroke);
    p.gray(kStroke, 0x20);
    p.lineWidth(0.4f);
    p.roundRectangle(20, 40, 95, 70, 3);

    // Table: header row, alternating row shades, grid.
    p.drawMode(kFill);
    p.gray(kFill, 0x60);
    p.rectangle(20, 85, 190, 95);
    p.gray(kFill, 0xE8);
    for (int row = 1; row < 10; row += 2) p.rectangle(20, 95 + 10.0f * row, 190, 105 + 10.0f * row);
    p.gray(kStroke, 0x00);
    p.lineWidth(0.3f);
    for (int row = 0; row <= 11; ++row) p.polyline({20, 85 + 10.0f * row, 190, 85 + 10.0f * row});
    for (float x : {20.0f, 110.0f, 140.0f, 165.0f, 190.0f}) p.polyline({x, 85, x, 195});

    // Total box with a wide border.
    p.drawMode(kFillStroke);
    p.gray(kFill, 0xF4);
    p.gray(kStroke, 0x00);
    p.lineWidth(1.0f);
    p.roundRectangle(120, 205, 190, 225, 2);

    // Dashed "paid" stamp: circle arcs and an ellipse.
    p.drawMode(kStroke);
    p.gray(kStroke, 0x50);
    p.lineWidth(1.2f);
    p.dashes({4, 2});
    const float cx = p.u(60), cy = p.u(235), cr = p.u(20);
    p.add("ZB_DrawCircleArc", [=](const ProcTable& t, ZB_Handle* h) { return t.drawCircleArc(h, cx, cy, cr, 0, 360); });
    p.solidLine();
    p.lineWidth(0.5f);
    const float erx = p.u(14), ery = p.u(6);
    p.add("ZB_DrawEllipseArc",
          [=](const ProcTable& t, ZB_Handle* h) { return t.drawEllipseArc(h, cx, cy, erx, ery, 0, 360); });

    // Signature: a stroked Bezier path.
    p.lineWidth(0.4f);
    p.initPath();
    p.moveTo(120, 250);
    p.bezierTo({130, 235, 140, 265, 150, 250, 160, 235, 170, 265, 185, 248});
    p.drawPath();

    // Fold marks clipped to the left margin strip.
    p.rectangleClip(0, 0, 8, 297);
    p.lineWidth(0.3f);
    p.polyline({2, 105, 12, 105});
    p.polyline({2, 210, 12, 210});
    p.initClip();

    // ROP3 pattern-invert band over the footer.
    p.drawMode(kFill);
    p.gray(kFill, 0x80);
    p.rectangle(10, 270, 200, 285);
    p.rop(kRop3, kRop3PatInvert);
    p.gray(kFill, 0xFF);
    p.rectangle(60, 265, 150, 290);
    p.rop(kRop2, kRop2Copy);
    return p.take();
}

}  // namespace

SampleDocument SampleDocument_Build(uint16_t inputResolution, bool colour) {
    SampleDocument doc;
    doc.name = "tavo sample";
    doc.pages.push_back(businessPage(inputResolution, colour));
    doc.pages.push_back(invoicePage(inputResolution));
    return doc;
}
