// Builds one page of a document: every method appends one ZB_* call (named,
// bound to its arguments) and writes beside it the PostScript that paints
// what the library draws for that call, so the same page can be handed to a
// PostScript interpreter as a peer. Lengths are given in millimetres or in
// input units (see Length) and turned into input units here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/tavoprint/SampleDocument.h"

using Rgb = std::array<uint8_t, 3>;  // red, green, blue


// Draw methods, colour spaces and codes of the API.
constexpr uint16_t kStroke = 1;
constexpr uint16_t kFill = 2;
constexpr uint16_t kFillStroke = 3;
constexpr uint16_t kGray = 3;
constexpr uint16_t kRgb = 4;
constexpr uint16_t kClipIntersect = 1;
constexpr uint16_t kEvenOdd = 1;  // fill modes
constexpr uint16_t kNonZero = 2;
constexpr uint16_t kRop2 = 1;
constexpr uint16_t kRop3 = 2;
constexpr int32_t kRop2Copy = 13;
constexpr int32_t kRop2Xor = 7;
constexpr int32_t kRop3PatInvert = 0x5A;

// What the PostScript of every page needs first: the page size (A4) and the
// short names the page programs use.
std::string PageBuilder_PostScriptProlog();

class PageBuilder {
public:
    enum class Length { Millimetre, Unit };

    // resolution: input units per inch. colour false: a mono page (RGB given
    // to it is painted as its gray in the PostScript).
    PageBuilder(uint16_t resolution, bool colour, Length length = Length::Millimetre);

    float u(float v) const { return v * scale_; }  // a length in input units
    int16_t s(float v) const;
    int32_t i(float v) const;

    // ---- attributes ----
    void fillMode(uint16_t mode);  // kEvenOdd or kNonZero
    void adjustStroke(bool on);
    void drawMode(uint16_t method);
    void colour(uint16_t method, Rgb rgb);
    void gray(uint16_t method, uint8_t level);  // level: 0 black, 255 white
    void lineWidth(float v);
    void lineCap(uint16_t cap);    // 1 butt, 2 round, 3 square
    void lineJoin(uint16_t join);  // 1 miter, 2 round, 3 bevel
    void miterLimit(float limit);
    void solidLine();
    void dashes(std::vector<float> lengths);  // style 6: dash and gap lengths of its own
    void rop(uint16_t kind, int32_t code);
    // Built-in hatch 1-7 with RGB colours, origin (0, 0); transparent true
    // leaves the background unpainted.
    void hatch(uint16_t method, Rgb fg, Rgb bg, uint8_t style, bool transparent = true);

    // ---- shapes, painted by the draw mode ----
    void rectangle(float x0, float y0, float x1, float y1);
    void polyline(std::vector<float> xy);  // x, y pairs
    void roundRectangle(float x0, float y0, float x1, float y1, float r);
    void circleArc(float x, float y, float r, float start, float end);  // angles in degrees
    void circlePie(float x, float y, float r, float start, float end);
    void ellipseArc(float x, float y, float rx, float ry, float start, float end);
    void ellipseChord(float x, float y, float rx, float ry, float start, float end);
    void ellipsePie(float x, float y, float rx, float ry, float start, float end);
    void bezier(float x, float y, std::vector<float> xy);  // 3 pairs a segment

    // ---- the current path ----
    void initPath();
    void moveTo(float x, float y);
    void lineTo(std::vector<float> xy);
    void bezierTo(std::vector<float> xy);  // 3 pairs a segment
    void rectanglePath(float x, float y);  // from the current point
    void roundRectanglePath(float x0, float y0, float x1, float y1, float r);
    void ellipsePiePath(float x, float y, float rx, float ry, float start, float end);
    void closePath();
    void drawPath();
    void clipPath();  // intersects the clip with the path and drops the path

    // ---- clip ----
    void rectangleClip(float x0, float y0, float x1, float y1);  // intersect
    void initClip();

    DocPage take();

private:
    struct Paint {
        bool hatch = false;
        bool rgb = false;
        Rgb colour{};   // gray: first byte
        Rgb bg{};       // hatch background
        uint8_t style = 0;
        bool transparent = true;
        int patternId = 0;  // the page program's pattern name
    };
    enum Kind { kArcKind = 0, kChordKind = 1, kPieKind = 2 };

    void add(const char* name, std::function<int32_t(const ProcTable&, ZB_Handle*)> fn);
    void ps(const std::string& text);
    std::string n(float v) const;  // a PostScript number
    std::string colourOperator(const Paint& paint) const;
    void setPaint(const Paint& paint);
    void fillCurrent();
    void strokeCurrent();
    void paintShape(const std::string& path);
    std::string arcPath(float x, float y, float rx, float ry, float start, float end, Kind kind) const;
    std::string roundRectPath(float x0, float y0, float x1, float y1, float rx, float ry) const;
    void drawArcShape(const char* name, bool circle, float x, float y, float rx, float ry, float start, float end,
                      Kind kind);

    float scale_;
    uint16_t resolution_;
    DocPage page_;
    // What the library's graphics state holds, mirrored for the PostScript.
    uint16_t drawMode_ = kStroke;
    uint16_t fillRule_ = kNonZero;
    Paint fill_, stroke_;
    float lineWidth_ = 0;
    bool dashed_ = false;
    bool pathOpen_ = false;       // a current path between initPath and drawPath / clipPath
    bool pathHasPoints_ = false;  // the next figure joins the path with a line
    std::array<float, 2> current_{};  // the path's current point
    std::string emittedColour_;  // the colour operator last written; empty when unknown
    int patterns_ = 0;
};
