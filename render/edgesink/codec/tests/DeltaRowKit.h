// Pages of edge lines for the delta-row tests, with the 3-byte pixels each
// line stands for: busy lines (pixel runs of few colours, so that runs,
// literals and unchanged stretches all occur), blank lines, solid lines and
// lines that repeat the one before (some declared so by the hint bit).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "render/edgesink/ES_EdgeLine.h"

namespace deltarow_test {

// One run of a test line.
struct Seg {
    int32_t x0, x1;
    int32_t kind;     // 0 solid, 1 pixels, 2 pixels hinted equal to the line above
    uint32_t colour;  // solid: bytes 0-2 (byte 3 zero)
};

struct TestLine {
    std::vector<Seg> segs;
    std::vector<uint32_t> pixels;  // the whole line, 4-byte pixels
};

// The page's lines; each line's pixels know the line above.
inline std::vector<TestLine> MakeLines(int32_t width, int32_t height, uint32_t seed, int32_t style) {
    std::mt19937 rng(seed);
    const uint32_t palette[] = {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0x123456, 0xFEFEFE, 0x808080};
    auto pick = [&]() { return palette[rng() % 7]; };
    std::vector<TestLine> page;
    std::vector<uint32_t> above(static_cast<size_t>(width), 0xFFFFFF);
    for (int32_t y = 0; y < height; ++y) {
        TestLine t;
        t.pixels.assign(static_cast<size_t>(width), 0);
        const int32_t mode = style == 0 ? static_cast<int32_t>(rng() % 6) : style;
        if (mode == 1 && y > 0) {  // blank
            t.segs.push_back({0, width - 1, 0, 0xFFFFFF});
        } else if (mode == 2 && y > 0) {  // the line above again, as one hinted pixel run
            t.segs.push_back({0, width - 1, 2, 0});
            t.pixels = above;
        } else if (mode == 3) {  // solid runs
            int32_t x = 0;
            while (x < width) {
                const int32_t len = 1 + static_cast<int32_t>(rng() % (rng() % 2 ? 40 : 20000));
                const int32_t x1 = x + len - 1 < width - 1 ? x + len - 1 : width - 1;
                t.segs.push_back({x, x1, 0, pick()});
                x = x1 + 1;
            }
        } else if (mode == 4) {  // worst case: one-pixel runs, each unlike its neighbours and the line above
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t v = ((static_cast<uint32_t>(x) * 2654435761u) >> 8 & 0xFFFF00) | static_cast<uint32_t>(y & 0xFF);
                t.segs.push_back({x, x, x % 2 == 0 ? 0 : 1, v});
                t.pixels[x] = v;
            }
        } else {  // mixed: solid runs and pixel runs, pixels often as above
            int32_t x = 0;
            while (x < width) {
                const int32_t len = 1 + static_cast<int32_t>(rng() % (rng() % 3 ? 12 : 300));
                const int32_t x1 = x + len - 1 < width - 1 ? x + len - 1 : width - 1;
                if (rng() % 3 == 0) {
                    t.segs.push_back({x, x1, 0, pick()});
                } else {
                    t.segs.push_back({x, x1, 1, 0});
                }
                x = x1 + 1;
            }
        }
        for (Seg& s : t.segs) {
            for (int32_t x = s.x0; x <= s.x1; ++x) {
                if (s.kind == 0) {
                    t.pixels[x] = s.colour;
                } else if (s.kind == 1 && mode == 4) {
                    t.pixels[x] = s.colour;
                } else if (s.kind == 1) {
                    const uint32_t r = rng() % 8;
                    t.pixels[x] = r < 3 ? above[x] : r < 5 && x > 0 ? t.pixels[x - 1] : pick();
                }
            }
        }
        above = t.pixels;
        page.push_back(std::move(t));
    }
    return page;
}

// Writes a test line into a pool line (4-byte pixels).
inline void Build(const TestLine& t, ES_EdgeLine* line) {
    line->runCount = 0;
    line->kind = ES_LINE_SOLID;
    for (const Seg& s : t.segs) {
        ES_EdgeRun& r = line->runs[line->runCount++];
        r.x0 = static_cast<int16_t>(s.x0);
        r.x1 = static_cast<int16_t>(s.x1);
        if (s.kind == 0) {
            r.flags = 0;
            r.value = s.colour;
            continue;
        }
        line->kind = ES_LINE_MIXED;
        r.flags = ES_RUN_PIXELS | (s.kind == 2 ? ES_RUN_HINT : 0);
        for (int32_t x = s.x0; x <= s.x1; ++x) {
            const uint32_t v = t.pixels[x];
            uint8_t* p = line->pixels + 4 * x;
            p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8), p[2] = static_cast<uint8_t>(v >> 16);
            p[3] = 0;
        }
        ES_EdgeRun_SetPixels(&r, line->pixels + 4 * s.x0);
    }
}

// The line's pixels as the reader gives them back (bytes 0, 1, 2 a pixel).
inline std::vector<uint8_t> Expected(const TestLine& t) {
    std::vector<uint8_t> out;
    for (uint32_t v : t.pixels) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v >> 16));
    }
    return out;
}

}  // namespace deltarow_test
