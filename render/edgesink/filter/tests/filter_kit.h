// Scaffolding of the filter tests: a work memory and line pool, and a last
// stage that keeps copies of the raster lines it receives and gives them
// back to the pool, so that a filter's output can be checked line by line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_Stage.h"
#include "render/edgesink/tests/esmgr_kit.h"
#include "render/imager/DCM_WorkMemory.h"

namespace filter_test {

using namespace esmgr_test;

// The last stage: raster lines copied (planes[0..planes-1], `bytes` each).
struct Capture {
    ES_EncoderOps ops;
    ES_LinePool* pool = nullptr;
    int32_t planes = 1;  // planes to copy (1 for interleaved lines)
    int32_t bytes = 0;   // bytes per plane to copy
    int32_t began = 0, ended = 0, destroyed = 0;
    ES_ImageFormat format{};  // what BeginImage received
    std::vector<std::vector<std::vector<uint8_t>>> lines;

    static Capture* Of(ES_Encoder* e) { return reinterpret_cast<Capture*>(e); }
    Capture() {
        ops.StartPage = [](ES_Encoder*, int32_t, DCM_Controller*) -> int32_t { return 0; };
        ops.EndPage = [](ES_Encoder*, void*) -> int32_t { return 0; };
        ops.BeginImage = [](ES_Encoder* e, int32_t, int32_t, const ES_ImageFormat* f) -> int32_t {
            Of(e)->began++;
            Of(e)->format = *f;
            return 0;
        };
        ops.EndImage = [](ES_Encoder* e) -> int32_t {
            Of(e)->ended++;
            return 0;
        };
        ops.GetLine = [](ES_Encoder* e) { return ES_LinePool_GetEdgeLine(Of(e)->pool); };
        ops.PassLine = ES_NoOp;
        ops.PutEdgeLine = ES_Unsupported;
        ops.PutRasterLine = [](ES_Encoder* e, ES_RasterLine* line) -> int32_t {
            Capture* c = Of(e);
            std::vector<std::vector<uint8_t>> copy;
            for (int32_t i = 0; i < c->planes; ++i) copy.emplace_back(line->planes[i], line->planes[i] + c->bytes);
            c->lines.push_back(std::move(copy));
            ES_LinePool_PutRasterLine(c->pool, line);
            return 0;
        };
        ops.Destroy = [](ES_Encoder* e) -> int32_t {
            Of(e)->destroyed++;
            return 0;
        };
    }
    ES_Encoder* Stage() { return reinterpret_cast<ES_Encoder*>(this); }
};

struct Kit {
    WorkMemory memory;
    ES_LinePool* pool = nullptr;
    Capture capture;
    Kit(const std::string& name, int32_t width, int32_t bytesPerPixel = 4, int32_t rasterLines = 3)
        : memory(name) {
        const ES_StageReq tally{0, 0, 2, rasterLines, 1, 3, 1, 1};
        pool = ES_LinePool_Create(memory.wm, width, 10, bytesPerPixel, &tally);
        capture.pool = pool;
    }
    ~Kit() { ES_LinePool_Release(pool); }
};

// An edge line of one solid run of `value` over the width.
inline ES_EdgeLine* SolidLine(ES_LinePool* pool, int32_t width, uint64_t value) {
    ES_EdgeLine* line = ES_LinePool_GetEdgeLine(pool);
    if (line == nullptr) return nullptr;
    line->runCount = 1;
    line->kind = ES_LINE_SOLID;
    line->runs[0] = {0, 0, static_cast<int16_t>(width - 1), value};
    return line;
}

inline int32_t Bits(const std::vector<uint8_t>& bytes, int32_t width) {
    int32_t n = 0;
    for (int32_t x = 0; x < width; ++x) n += (bytes[x / 8] >> (7 - x % 8)) & 1;
    return n;
}

}  // namespace filter_test
