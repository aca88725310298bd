// Synthetic A4 pages at 600 dpi input (one input unit a device pixel), built
// as ZB_* calls with their PostScript by the same page builder as the sample:
// the text-like and business-graphics pages of the renderer bench and the
// 10,000 small paths of the geometry bench, now drawn from the exports.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "tools/tavoprint/PageBuilder.h"

namespace benchpages {

constexpr uint16_t kResolution = 600;
constexpr float kWidth = 4960, kHeight = 7016;

// 90 lines of 80 glyphs; each glyph an "H" outline (two 6-unit stems 50
// rows high, 30 apart, and a bar across the middle) filled black, one path
// a glyph as glyph outlines are filled.
inline DocPage TextPage() {
    PageBuilder p(kResolution, false, PageBuilder::Length::Unit);
    p.fillMode(kNonZero);
    p.drawMode(kFill);
    p.gray(kFill, 0xFF);
    for (int line = 0; line < 90; ++line) {
        const float top = 200.0f + line * 74.0f;
        for (int g = 0; g < 80; ++g) {
            const float x = 150.0f + g * 58.0f, b = top + 50;
            p.initPath();
            p.moveTo(x, top);
            p.lineTo({x + 6, top, x + 6, top + 24, x + 30, top + 24, x + 30, top, x + 36, top, x + 36, b, x + 30, b,
                      x + 30, top + 26, x + 6, top + 26, x + 6, b, x, b});
            p.closePath();
            p.drawPath();
        }
    }
    return p.take();
}

// Business graphics: 60 overlapping bars, 40 widening trapezoids and 300
// slanted hairlines over most of the page.
inline DocPage GraphicsPage() {
    PageBuilder p(kResolution, true, PageBuilder::Length::Unit);
    p.fillMode(kNonZero);
    p.drawMode(kFill);
    for (int i = 0; i < 60; ++i) {
        const float x = 200.0f + (i * 613) % 4000, y = 300.0f + (i * 977) % 6000;
        const uint32_t c = static_cast<uint32_t>(i * 0x030507);
        p.colour(kFill, {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
        p.rectangle(x, y, x + 500 + (i * 37) % 300, y + 600);
    }
    p.colour(kFill, {0x20, 0x30, 0x40});
    for (int i = 0; i < 40; ++i) {
        const float x = 1000.0f + i * 80, y = 500.0f + i * 150;
        p.initPath();
        p.moveTo(x, y);
        p.lineTo({x + 100, y, x + 400, y + 600, x - 300, y + 600});
        p.closePath();
        p.drawPath();
    }
    p.drawMode(kStroke);
    p.colour(kStroke, {0, 0, 0});
    p.lineWidth(1);
    for (int i = 0; i < 300; ++i) {
        const float x = 100.0f + i * 14;
        p.polyline({x, 100, x + 425, 6900});
    }
    return p.take();
}

// 10,000 seeded triangles with a curved side, 20-60 units, filled and
// stroked by turns in two colours (the geometry bench's shapes).
inline DocPage GeometryPage() {
    PageBuilder p(kResolution, true, PageBuilder::Length::Unit);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> px(100, kWidth - 200), py(100, kHeight - 200), d(20, 60);
    const Rgb fill = {0x30, 0x80, 0xC0}, edge = {0x20, 0x20, 0x20};
    p.lineWidth(3);
    for (int i = 0; i < 10000; ++i) {
        const float x = px(random), y = py(random);
        const float x1 = x + d(random);
        const float x2 = x + d(random), y2 = y + d(random);
        const float y3 = y + d(random);
        const bool stroke = (i & 1) != 0;
        p.colour(stroke ? kStroke : kFill, stroke ? edge : fill);
        p.drawMode(stroke ? kStroke : kFill);
        p.initPath();
        p.moveTo(x, y);
        p.lineTo({x1, y, x2, y2, x, y3});
        p.bezierTo({x - 10, y + 20, x - 10, y + 10, x, y});
        p.closePath();
        p.drawPath();
    }
    return p.take();
}

}  // namespace benchpages
