#include "tools/tavoprint/SampleDocument.h"

#include "tools/tavoprint/PageBuilder.h"

namespace {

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
    p.fillMode(kNonZero);
    p.adjustStroke(true);

    // Header band with a round logo.
    p.drawMode(kFill);
    p.colour(kFill, kNavy);
    p.rectangle(10, 10, 200, 40);
    p.colour(kFill, kOrange);
    p.circlePie(183, 25, 11, 30, 330);
    p.colour(kStroke, kWhite);
    p.lineWidth(0.8f);
    p.ellipseArc(150, 25, 18, 8, 0, 360);

    // Wide title rule with round caps.
    p.drawMode(kStroke);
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
    p.roundRectanglePath(110, 60, 190, 110, 4);
    p.moveTo(115, 65);
    p.rectanglePath(135, 80);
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
    p.miterLimit(10.0f);
    p.drawMode(kStroke);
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
    p.fillMode(kEvenOdd);
    p.colour(kFill, kYellow);
    p.initPath();
    p.moveTo(155, 200);
    p.lineTo({167, 236, 136, 214, 174, 214, 143, 236});
    p.closePath();
    p.drawPath();
    p.fillMode(kNonZero);

    // A pie cut by a rectangle clip.
    p.rectangleClip(20, 250, 90, 285);
    p.colour(kFill, kBlue);
    p.ellipsePie(55, 268, 45, 30, 0, 300);
    p.initClip();

    // Hatch inside an elliptic path clip.
    p.initPath();
    p.ellipsePiePath(140, 268, 35, 16, 0, 360);
    p.clipPath();
    p.hatch(kFill, kPurple, kWhite, 5);
    p.rectangle(100, 248, 180, 288);
    p.initClip();

    // Chord and arc outlines.
    p.drawMode(kStroke);
    p.colour(kStroke, kNavy);
    p.lineWidth(0.5f);
    p.ellipseChord(190, 268, 8, 14, 45, 315);
    p.circleArc(60, 85, 15, 0, 270);

    // A signature stroke drawn at once.
    p.colour(kStroke, kCharcoal);
    p.lineWidth(0.4f);
    p.bezier(115, 95, {120, 95, 130, 105, 140, 85, 150, 95, 160, 105, 170, 85});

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
    p.fillMode(kNonZero);

    // Letterhead band and a round seal.
    p.drawMode(kFill);
    p.gray(kFill, 0x40);
    p.rectangle(10, 10, 200, 30);
    p.gray(kFill, 0xC0);
    p.circlePie(185, 20, 7, 0, 360);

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
    p.drawMode(kStroke);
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
    p.circleArc(60, 235, 20, 0, 360);
    p.solidLine();
    p.lineWidth(0.5f);
    p.ellipseArc(60, 235, 14, 6, 0, 360);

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
    doc.postscriptProlog = PageBuilder_PostScriptProlog();
    return doc;
}

std::string SampleDocument_PostScript(const SampleDocument& doc) {
    std::string program = doc.postscriptProlog;
    for (const DocPage& page : doc.pages) program += page.postscript;
    return program;
}
