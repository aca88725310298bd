// Scaffolding of the debug-output tests: a work memory with its own folder,
// a line pool, and pages of synthetic lines (solid runs and pixel runs, gray
// or colour) together with the pixels they stand for, so that what a
// standard tool reads back can be compared with what went in.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/edgesink/ES_Factories.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/tests/esmgr_kit.h"

namespace debugout_test {

using namespace esmgr_test;
using Pixel = std::array<uint8_t, 4>;

// One run: solid (value bytes) or pixel-backed (bytes from the pattern).
struct LineRun {
    int16_t x0, x1;
    int32_t flags;   // class bits, ES_RUN_PIXELS for a pixel run
    Pixel value;     // solid colour
};

// A page of lines; pixel runs take Pattern(x, y).
struct Page {
    int32_t width = 0;
    ES_ImageFormat format{};
    std::vector<std::vector<LineRun>> lines;
    static Pixel Pattern(int32_t x, int32_t y) {
        return {static_cast<uint8_t>(x * 7 + y * 3), static_cast<uint8_t>(200 - x), static_cast<uint8_t>(y * 11),
                0x5A};
    }
    // The 4 given bytes of pixel (x, y) (bytes past the format's are not used).
    Pixel At(int32_t x, int32_t y) const {
        for (const LineRun& r : lines[y]) {
            if (x < r.x0 || x > r.x1) continue;
            return (r.flags & ES_RUN_PIXELS) ? Pattern(x, y) : r.value;
        }
        return {0, 0, 0, 0};
    }
    int32_t Class(int32_t x, int32_t y) const {
        for (const LineRun& r : lines[y]) {
            if (x >= r.x0 && x <= r.x1) return r.flags & ES_RUN_CLASS;
        }
        return -1;
    }
    int32_t Height() const { return static_cast<int32_t>(lines.size()); }
};

// A page of `height` lines over `width` pixels: a solid run, a pixel run
// in the middle, a solid run of another class, shifting per line; every
// third line is solid only.
inline Page MakePage(int32_t width, int32_t height, ES_ImageFormat format, uint8_t tint) {
    Page p;
    p.width = width;
    p.format = format;
    for (int32_t y = 0; y < height; ++y) {
        const auto a = static_cast<int16_t>((y * 3) % (width / 2));
        const auto b = static_cast<int16_t>(a + width / 3);
        const Pixel c1{tint, static_cast<uint8_t>(0x10 + y), 0xE0, 0};
        const Pixel c2{0x20, tint, static_cast<uint8_t>(0x90 - y), 0};
        if (y % 3 == 2) {
            p.lines.push_back({{0, b, 1, c1}, {static_cast<int16_t>(b + 1), static_cast<int16_t>(width - 1), 3, c2}});
        } else {
            p.lines.push_back({{0, a, 0, c1},
                               {static_cast<int16_t>(a + 1), b, ES_RUN_PIXELS | 2, {}},
                               {static_cast<int16_t>(b + 1), static_cast<int16_t>(width - 1), 1, c2}});
        }
    }
    return p;
}

// Writes line y of the page into a pool line, pixels at the format's step.
inline void FillLine(const Page& p, int32_t y, ES_EdgeLine* line) {
    const int32_t step = static_cast<int32_t>(p.format.bytesPerPixel);
    line->runCount = 0;
    line->kind = ES_LINE_SOLID;
    for (const LineRun& r : p.lines[y]) {
        ES_EdgeRun& e = line->runs[line->runCount++];
        e.flags = r.flags;
        e.x0 = r.x0;
        e.x1 = r.x1;
        if (r.flags & ES_RUN_PIXELS) {
            line->kind = ES_LINE_MIXED;
            for (int32_t x = r.x0; x <= r.x1; ++x) {
                const Pixel v = Page::Pattern(x, y);
                for (int32_t k = 0; k < step; ++k) line->pixels[x * step + k] = v[k];
            }
            ES_EdgeRun_SetPixels(&e, line->pixels + r.x0 * step);
        } else {
            e.value = uint64_t{r.value[0]} | uint64_t{r.value[1]} << 8 | uint64_t{r.value[2]} << 16 |
                      uint64_t{r.value[3]} << 24;
        }
    }
}

struct Fixture {
    WorkMemory memory;
    ES_LinePool* pool = nullptr;
    explicit Fixture(const std::string& name, int32_t width = 64) : memory(name) {
        const ES_StageReq tally{0, 0, 4, 0, 32, 3, 1, 1};
        pool = ES_LinePool_Create(memory.wm, width, 100, 4, &tally);
    }
    ~Fixture() { ES_LinePool_Release(pool); }
    // An edge sink of spec's type holding its own pool reference, or null.
    ES_EdgeSink* Sink(ES_SinkSpec spec, ES_WriteFunc writer = ES_WriteFile, int32_t rx = 300, int32_t ry = 300) {
        ES_LinePool_AddRef(pool);
        ES_EdgeSink* s = ES_EdgeSink_Create(&spec, pool, 1, writer, rx, ry, memory.wm);
        if (s == nullptr) ES_LinePool_Release(pool);
        return s;
    }
};

// One page image: StartPage (when asked), BeginImage, every line, EndImage
// (EndPage follows). 0, or the first failing step's result.
inline int32_t RunPage(ES_EdgeSink* s, const Page& p, ES_OutputHandles* out, int32_t mono = 0,
                       bool startPage = true, void* opaque = nullptr) {
    if (startPage && s->ops.StartPage(s, mono, nullptr) != 0) return -200;
    int64_t none[2] = {-1, -1};
    const int32_t begun = s->ops.BeginImage(s, nullptr, 0, p.width, p.Height(), &p.format, none, out, opaque);
    if (begun != 0) return begun;
    for (int32_t y = 0; y < p.Height(); ++y) {
        ES_EdgeLine* line = s->ops.GetLine(s);
        if (line == nullptr) return -100;
        FillLine(p, y, line);
        const int32_t put = s->ops.PutLine(s, line);
        if (put != 0) return put;
    }
    const int32_t ended = s->ops.EndImage(s);
    if (startPage) (void)s->ops.EndPage(s, nullptr);
    return ended;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    uint8_t buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

inline uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
inline uint32_t BE32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | uint32_t{b[at + 3]};
}

}  // namespace debugout_test
