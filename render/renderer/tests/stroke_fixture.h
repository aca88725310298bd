// Fixture of the shape and stroke tests: an imager context with a recorder in
// place of the page manager, a graphics context with the page's defaults, a
// tag filter, and a coverage grid that paints the recorded primitives by the
// page manager's pixel-centre rule, so that tests can compare the pixels a
// shape covers with the geometry it should have.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/imager/IMG_Page.h"
#include "render/imager/IMG_TagFilter2Bit.h"
#include "render/imager/tests/imager_chain_fixture.h"

namespace stroketest {

inline IMG_GraphicsContext DefaultGc() {
    IMG_GraphicsContext gc{};
    gc.drawMode = 1;
    gc.ropKind = 0;
    gc.ropCode = 13;
    gc.fillRule = 0;
    gc.strokeWidth = 1;
    gc.miterLimit = 10;
    gc.ctm = {1, 0, 0, 1, 0, 0};
    return gc;
}

struct Fixture : chaintest::Imager {
    IMG_GraphicsContext gc = DefaultGc();
    IMG_TagFilter2Bit* tags = nullptr;

    Fixture() {
        pmif()->pageWidth = 4000;
        pmif()->pageHeight = 4000;
        tags = IMG_TagFilter2Bit_Create(context(), pmif());
    }
    ~Fixture() {
        if (tags != nullptr) tags->destroy(tags);
    }
    void clear() { recorder.count = 0; }
    int count(const char* op) const {
        int n = 0;
        for (int k = 0; k < recorder.count; ++k) n += std::strcmp(recorder.calls[k].op, op) == 0;
        return n;
    }
};

// Pixels covered by recorded FillRectangle, FillTrapezoid, FillSpan and
// DrawLine calls (lines: the pixels of their end points only are not
// rasterised; tests count them separately). Grid from (x0, y0), w x h.
struct Coverage {
    int x0, y0, w, h;
    std::vector<int> hits;
    Coverage(int left, int top, int width, int height)
        : x0(left), y0(top), w(width), h(height), hits(static_cast<size_t>(width * height), 0) {}

    void run(int row, double a, double b) {
        const int first = static_cast<int>(std::floor(a + 0.5));
        const int last = static_cast<int>(std::floor(b + 0.5)) - 1;
        for (int x = first; x <= last; ++x) hit(x, row);
    }
    void hit(int x, int y) {
        if (x < x0 || y < y0 || x >= x0 + w || y >= y0 + h) {
            ++outside;
            return;
        }
        ++hits[static_cast<size_t>((y - y0) * w + (x - x0))];
    }
    void paint(const PM_Recorder& r, int from = 0) {
        for (int k = from; k < r.count; ++k) {
            const PM_RecordedCall& c = r.calls[k];
            const std::string op = c.op;
            if (op == "FillRectangle") {
                for (int64_t y = c.i[0]; y <= c.i[1]; ++y) run(static_cast<int>(y), c.d[0], c.d[1]);
            } else if (op == "FillTrapezoid") {
                for (int64_t y = c.i[0]; y <= c.i[1]; ++y) {
                    const double n = static_cast<double>(y - c.i[0]);
                    run(static_cast<int>(y), c.d[0] + n * c.d[2], c.d[1] + n * c.d[3]);
                }
            } else if (op == "FillSpan") {
                run(static_cast<int>(c.i[0]), c.d[0], c.d[1]);
            }
        }
    }
    bool at(int x, int y) const {
        if (x < x0 || y < y0 || x >= x0 + w || y >= y0 + h) return false;
        return hits[static_cast<size_t>((y - y0) * w + (x - x0))] > 0;
    }
    int total() const {
        int n = 0;
        for (int v : hits) n += v > 0;
        return n;
    }
    int overlaps() const {
        int n = 0;
        for (int v : hits) n += v > 1;
        return n;
    }
    int outside = 0;
};

// Pixel-centre test against a convex polygon; `margin` > 0 excludes centres
// within that distance of an edge from the comparison (returns -1 there).
inline int InsideConvex(const std::vector<IMG_Point>& poly, double px, double py, double margin) {
    int sign = 0;
    bool nearEdge = false;
    for (size_t k = 0; k < poly.size(); ++k) {
        const IMG_Point a = poly[k];
        const IMG_Point b = poly[(k + 1) % poly.size()];
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double len = std::sqrt(ex * ex + ey * ey);
        if (len == 0) continue;
        const double cross = (ex * (py - a.y) - ey * (px - a.x)) / len;
        if (std::fabs(cross) < margin) nearEdge = true;
        const int s = cross > 0 ? 1 : -1;
        if (sign == 0) sign = s;
        else if (s != sign) return nearEdge ? -1 : 0;
    }
    return nearEdge ? -1 : 1;
}

}  // namespace stroketest
