// Scaffolding of the one-bit tests: screen blocks served by a fake resource
// library, a pixel-by-pixel reference of the threshold rule, a stage that
// keeps every raster line it receives, and edge lines built from runs.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_Stage.h"
#include "render/edgesink/filter/SIF_ES_FilterHalftone.h"
#include "render/edgesink/tests/esmgr_kit.h"
#include "render/imager/DCM_Controller.h"

namespace halftone_test {

// A screen block: header, then thresholds[r * w + k].
inline std::vector<uint8_t> Screen(uint16_t w, uint16_t h, uint16_t shift, const std::vector<uint8_t>& t) {
    std::vector<uint8_t> b(12 + t.size());
    b[0] = static_cast<uint8_t>(w);
    b[1] = static_cast<uint8_t>(w >> 8);
    b[2] = static_cast<uint8_t>(h);
    b[3] = static_cast<uint8_t>(h >> 8);
    b[4] = static_cast<uint8_t>(shift);
    b[5] = static_cast<uint8_t>(shift >> 8);
    std::memcpy(b.data() + 12, t.data(), t.size());
    return b;
}

// A screen with varied thresholds (a fixed mix, 0 and 255 included).
inline std::vector<uint8_t> MixedScreen(uint16_t w, uint16_t h, uint16_t shift) {
    std::vector<uint8_t> t(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>((i * 97 + 13) % 256);
    if (!t.empty()) t[0] = 0;
    if (t.size() > 1) t[1] = 255;
    return Screen(w, h, shift, t);
}

// Screens by number, served as resource type 102, id 3000 + number.
inline std::map<uint32_t, std::vector<uint8_t>>& Screens() {
    static std::map<uint32_t, std::vector<uint8_t>> s;
    return s;
}
inline const void* GetBuffer(uint32_t type, uint32_t id) {
    if (type != 102 || id < 3000) return nullptr;
    auto it = Screens().find(id - 3000);
    return it == Screens().end() ? nullptr : it->second.data();
}
inline uint16_t GetNumber(uint32_t, uint32_t) { return 0; }

// Reference: the plane of one line of pixel values, line y of the image.
inline std::vector<uint8_t> Threshold(const std::vector<uint8_t>& screen, const std::vector<uint8_t>& pixels,
                                      int32_t y) {
    const int32_t w = screen[0] | screen[1] << 8;
    const int32_t h = screen[2] | screen[3] << 8;
    const int32_t s = screen[4] | screen[5] << 8;
    const int32_t r = y % h;
    const int32_t c0 = (r * s) % w;
    std::vector<uint8_t> out((pixels.size() + 7) / 8, 0);
    for (size_t x = 0; x < pixels.size(); ++x) {
        const uint8_t t = screen[12 + static_cast<size_t>(r * w) + (c0 + x) % static_cast<size_t>(w)];
        if (pixels[x] >= t) out[x / 8] = static_cast<uint8_t>(out[x / 8] | (0x80 >> (x % 8)));
    }
    return out;
}

// The last stage: keeps a copy of every raster line (bytes per plane, planes).
struct Capture {
    ES_EncoderOps ops;
    ES_LinePool* pool = nullptr;
    int32_t planes = 1;
    int32_t bytes = 0;
    int32_t putResult = 0;
    int32_t started = 0;
    ES_ImageFormat begunFormat{};
    std::vector<std::vector<std::vector<uint8_t>>> lines;  // [line][plane]
    static Capture* Of(ES_Encoder* e) { return reinterpret_cast<Capture*>(e); }
    Capture() {
        ops.StartPage = [](ES_Encoder* e, int32_t, DCM_Controller*) -> int32_t { return ++Of(e)->started, 0; };
        ops.EndPage = ES_NoOp;
        ops.BeginImage = [](ES_Encoder* e, int32_t w, int32_t, const ES_ImageFormat* f) -> int32_t {
            Of(e)->bytes = (w + 7) / 8;
            Of(e)->begunFormat = *f;
            Of(e)->lines.clear();
            return 0;
        };
        ops.EndImage = ES_NoOp;
        ops.GetLine = [](ES_Encoder* e) { return ES_LinePool_GetEdgeLine(Of(e)->pool); };
        ops.PassLine = ES_NoOp;
        ops.PutEdgeLine = ES_Unsupported;
        ops.PutRasterLine = [](ES_Encoder* e, ES_RasterLine* line) -> int32_t {
            Capture* c = Of(e);
            std::vector<std::vector<uint8_t>> planes;
            for (int32_t i = 0; i < c->planes; ++i) planes.emplace_back(line->planes[i], line->planes[i] + c->bytes);
            c->lines.push_back(planes);
            ES_LinePool_PutRasterLine(c->pool, line);
            return c->putResult;
        };
        ops.Destroy = [](ES_Encoder* e) -> int32_t {
            ES_LinePool_Release(Of(e)->pool);
            return 0;
        };
    }
};

// A pixel-backed run over [x0, x1] whose bytes are at the line's pixels.
inline void PixelRun(ES_EdgeLine* line, int16_t x0, int16_t x1, int32_t bytesPerPixel, const uint8_t* bytes) {
    ES_EdgeRun& r = line->runs[line->runCount++];
    r.flags = ES_RUN_PIXELS;
    r.x0 = x0;
    r.x1 = x1;
    uint8_t* p = line->pixels + static_cast<ptrdiff_t>(x0) * bytesPerPixel;
    std::memcpy(p, bytes, static_cast<size_t>(x1 - x0 + 1) * bytesPerPixel);
    ES_EdgeRun_SetPixels(&r, p);
    line->kind = ES_LINE_MIXED;
}
inline void SolidRun(ES_EdgeLine* line, int16_t x0, int16_t x1, uint32_t value) {
    ES_EdgeRun& r = line->runs[line->runCount++];
    r.flags = 0;
    r.x0 = x0;
    r.x1 = x1;
    r.value = value;
}

}  // namespace halftone_test
