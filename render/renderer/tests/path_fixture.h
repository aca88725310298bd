// Rig of the path, curve and fill tests: a real imager memory context over a
// private area, a page-manager interface whose rectangle and trapezoid slots
// record what they receive, a rasteriser of those records by the page's
// pixel-centre rule, and a brute-force coverage oracle for polygons.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_Page.h"
#include "render/imager/IMG_PageManagerInterface.h"
#include "render/imager/tests/memory_scratch.h"
#include "render/renderer/IMG_PathBuffer.h"

namespace pathtest {

struct RectCall {
    IMG_Rect rect;
    uint8_t addX, addY;
};

struct Capture {
    std::vector<RectCall> rects;
    std::vector<IMG_Trapezoid> traps;
    std::vector<int32_t> objects;  // BeginObject tag kinds, -1 for EndObject
    std::vector<IMG_Line> lines;
    int32_t failAt = -1;           // 0-based fill call answered with -1
    int32_t calls = 0;
};

inline Capture* capture = nullptr;

inline int32_t answer() { return capture->calls++ == capture->failAt ? -1 : 0; }

// Records (opcode, points) of a buffer, read as a reader would.
struct Record {
    uint16_t opcode;
    std::vector<IMG_Point> points;
};
inline std::vector<Record> ReadAll(IMG_PathBuffer* buffer) {
    std::vector<Record> out;
    IMG_PathBuffer_Rewind(buffer);
    IMG_Point* points;
    while (IMG_PathRecord* r = IMG_PathBuffer_Next(buffer, &points)) out.push_back({r->opcode, {points, points + r->count}});
    return out;
}

class PathRig : public ::testing::Test {
protected:
    void SetUp() override {
        capture = &cap;
        prefix = memtest::ScratchDir();
        void* areas[2] = {dl.get(), render.get()};
        uint32_t sizes[2] = {kArea, kArea};
        memory = IMG_Memory_Create(areas, sizes, 2, prefix.c_str());
        ASSERT_NE(memory, nullptr);
        context.memory = memory;
        pmif.context = &context;
        pmif.fillRectangle = [](IMG_PMIF, IMG_Rect* r, uint8_t addX, uint8_t addY) {
            capture->rects.push_back({*r, addX, addY});
            return answer();
        };
        pmif.fillTrapezoid = [](IMG_PMIF, IMG_Trapezoid* t) {
            capture->traps.push_back(*t);
            return answer();
        };
        pmif.drawLine = [](IMG_PMIF, const IMG_Line* l) {
            capture->lines.push_back(*l);
            return answer();
        };
        pmif.beginObject = [](IMG_PMIF, int32_t kind) {
            capture->objects.push_back(kind);
            return 0;
        };
        pmif.endObject = [](IMG_PMIF) {
            capture->objects.push_back(-1);
            return 0;
        };
        gc.ropKind = 0;
        gc.ropCode = 13;
        gc.fillRule = 0;
        gc.ctm = IMG_Matrix{1, 0, 0, 1, 0, 0};
        buffer = IMG_PathBuffer_Create(&context);
        ASSERT_NE(buffer, nullptr);
    }
    void TearDown() override {
        IMG_PathBuffer_Destroy(buffer);
        IMG_Memory_Destroy(memory);
        capture = nullptr;
    }

    // A closed polygon as one subpath.
    void Polygon(const std::vector<IMG_Point>& points) {
        ASSERT_EQ(IMG_PathBuffer_MoveTo(buffer, points.data(), static_cast<uint32_t>(points.size())), 0);
        ASSERT_EQ(IMG_PathBuffer_Close(buffer), 0);
    }

    // Pixels set by the recorded primitives: row r of a trapezoid spans
    // x = xLeft + (r - firstRow) * dxLeft .. the same on the right, and a
    // pixel c is in a span a..b when its centre c + 0.5 lies in [a, b).
    std::vector<std::vector<int>> Raster(int w, int h) const {
        std::vector<std::vector<int>> g(h, std::vector<int>(w, 0));
        auto span = [&](int r, double a, double b) {
            if (r < 0 || r >= h) return;
            for (int c = 0; c < w; ++c)
                if (c + 0.5 >= a && c + 0.5 < b) ++g[r][c];
        };
        for (const IMG_Trapezoid& t : cap.traps)
            for (int r = t.firstRow; r <= t.lastRow; ++r)
                span(r, t.xLeft + (r - t.firstRow) * double(t.dxLeft), t.xRight + (r - t.firstRow) * double(t.dxRight));
        for (const RectCall& rc : cap.rects)
            for (int r = rc.rect.firstRow; r <= rc.rect.lastRow; ++r) span(r, rc.rect.x0, rc.rect.x1);
        return g;
    }

    static constexpr uint32_t kArea = 1u << 22;
    memtest::Area dl = memtest::MakeArea(kArea);
    memtest::Area render = memtest::MakeArea(kArea);
    std::string prefix;
    IMG_MemoryContext* memory = nullptr;
    IMG_Context context{};
    IMG_PageManagerInterface pmif{};
    IMG_GraphicsContext gc{};
    IMG_PathBuffer* buffer = nullptr;
    Capture cap;
};

// Winding number of the closed polygons at (x, y); also whether the point
// lies within `margin` (in x) of an edge crossing its row, where sampling
// precision rather than the rule decides.
inline int Winding(const std::vector<std::vector<IMG_Point>>& polys, double x, double y, double margin, bool* near) {
    int w = 0;
    for (const auto& poly : polys) {
        for (size_t i = 0; i < poly.size(); ++i) {
            const IMG_Point& a = poly[i];
            const IMG_Point& b = poly[(i + 1) % poly.size()];
            const bool down = a.y < y && b.y >= y, up = b.y < y && a.y >= y;
            if (!down && !up) continue;
            const double xc = a.x + (y - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y);
            if (std::fabs(xc - x) < margin) *near = true;
            if (xc < x) w += down ? 1 : -1;
        }
    }
    return w;
}

}  // namespace pathtest
