// Scaffolding of the KORA formatter tests: a pass-through test encoder that
// writes known bytes into the formatter's stream (so the framing is checked
// apart from any codec), a fixture with a real work memory, pool and output
// file, page parameters and one-image drivers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/edgesink/ES_Factories.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_Stream.h"
#include "render/edgesink/formatter/SIF_ES_EdgeSinkHarrow.h"
#include "render/edgesink/tests/esmgr_kit.h"

namespace kora_test {

using namespace esmgr_test;

constexpr int32_t kW = 64;

// Writes bytesPerLine known bytes per line; each fail* makes that step fail.
struct TestEncoder {
    ES_EncoderOps ops;
    ES_LinePool* pool = nullptr;
    ES_Stream* stream = nullptr;
    int32_t bytesPerLine = 16;
    int32_t failBegin = 0;    // BeginImage result
    int32_t failLine = -1;    // line index whose PutEdgeLine fails
    int32_t failEnd = 0;      // 1: EndImage -1
    int32_t lines = 0;        // lines of the current image
    int32_t total = 0;        // bytes written in the current image
    uint8_t seed = 1;         // varies the bytes per image

    static TestEncoder* Of(ES_Encoder* e) { return reinterpret_cast<TestEncoder*>(e); }
    static uint8_t Byte(uint8_t seed, int32_t line, int32_t j) {
        return static_cast<uint8_t>(seed * 31 + line * 7 + j + j / 251);
    }
    std::vector<uint8_t> Expected(int32_t imageLines) const {
        std::vector<uint8_t> out;
        for (int32_t y = 0; y < imageLines; ++y) {
            for (int32_t j = 0; j < bytesPerLine; ++j) out.push_back(Byte(seed, y, j));
        }
        return out;
    }
    TestEncoder() {
        ops.StartPage = ES_NoOp;
        ops.EndPage = ES_NoOp;
        ops.BeginImage = [](ES_Encoder* e, int32_t, int32_t, const ES_ImageFormat*) -> int32_t {
            TestEncoder* t = Of(e);
            t->lines = 0;
            t->total = 0;
            return t->failBegin;
        };
        ops.EndImage = [](ES_Encoder* e) -> int32_t { return Of(e)->failEnd != 0 ? -1 : Of(e)->total; };
        ops.GetLine = [](ES_Encoder* e) { return ES_LinePool_GetEdgeLine(Of(e)->pool); };
        ops.PassLine = ES_NoOp;
        ops.PutEdgeLine = [](ES_Encoder* e, ES_EdgeLine* line) -> int32_t {
            TestEncoder* t = Of(e);
            ES_LinePool_PutEdgeLine(t->pool, line);
            if (t->lines == t->failLine) return -1;
            std::vector<uint8_t> bytes(static_cast<size_t>(t->bytesPerLine));
            for (int32_t j = 0; j < t->bytesPerLine; ++j) bytes[j] = Byte(t->seed, t->lines, j);
            const int32_t n = t->stream->ops.Write(t->stream, bytes.data(), t->bytesPerLine);
            ++t->lines;
            t->total += n;
            return n == t->bytesPerLine ? n : -1;
        };
        ops.PutRasterLine = ES_Unsupported;
        ops.Destroy = [](ES_Encoder* e) -> int32_t {
            ES_LinePool_Release(Of(e)->pool);
            return 0;
        };
    }
};

inline ES_SinkSpec KoraSpec(uint32_t encoderType = ES_ENCODER_ALLA) {
    ES_SinkSpec s{};
    s.edgeSinkType = ES_EDGESINK_KORA;
    s.encoderType = encoderType;
    s.monoSet = {8, 0, {1, 1, 0, 0}};
    s.colourSet = {8, 0x1000008, {3, 3, 0, 1}};
    return s;
}

// A page of paper `paper` (255 custom, w x h tenths of a mm).
inline DCM_PageParams Params(bool mono, uint8_t paper = 4, int32_t w = 0, int32_t h = 0, uint16_t rotate = 0) {
    DCM_PageParams p{};
    p.size = 52;
    p.rotate = rotate;
    p.paperCode = paper;
    p.customWidth = w;
    p.customHeight = h;
    p.customUnit = paper == 255 ? 2 : 0;
    p.extraPageCode = 7;
    p.pageSetting = 3;
    p.pageFlag = 1;
    p.duplexSide = 1;
    for (uint8_t& c : p.planeCodes) c = mono ? 8 : 0;
    return p;
}

struct Kora {
    WorkMemory memory;
    ES_LinePool* pool = nullptr;
    int outFd;
    explicit Kora(const std::string& name) : memory(name), outFd(OpenFile(memory.dir + "out")) {
        const ES_StageReq tally{0, 0, 4, 0, 32, 3, 1, 1};
        pool = ES_LinePool_Create(memory.wm, kW, 100, 4, &tally);
    }
    ~Kora() {
        ES_LinePool_Release(pool);
        ::close(outFd);
    }
    // A formatter over a copy of `spec`, holding its own pool reference; null
    // when creation fails (the reference then given back).
    SIF_ES_EdgeSinkHarrow* Make(ES_SinkSpec* spec) {
        ES_LinePool_AddRef(pool);
        ES_EdgeSink* s = ES_EdgeSink_Create(spec, pool, 1, ES_WriteFile, 600, 600, memory.wm);
        if (s == nullptr) ES_LinePool_Release(pool);
        return reinterpret_cast<SIF_ES_EdgeSinkHarrow*>(s);
    }
    // A formatter whose chain is `encoder`, framing as for `encoderType`. The
    // tables are not installed again, so the test encoder stays in place.
    SIF_ES_EdgeSinkHarrow* MakeWith(TestEncoder* encoder, uint32_t encoderType) {
        ES_SinkSpec spec = KoraSpec();
        SIF_ES_EdgeSinkHarrow* sink = Make(&spec);
        if (sink == nullptr) return nullptr;
        sink->chain->ops.Destroy(sink->chain);
        encoder->pool = ES_LinePool_AddRef(pool);
        encoder->stream = sink->stream;
        sink->chain = reinterpret_cast<ES_Encoder*>(encoder);
        sink->spec.encoderType = encoderType;
        return sink;
    }
    std::vector<uint8_t> Out() const { return ReadAll(outFd); }
};

inline ES_EdgeSink* Base(SIF_ES_EdgeSinkHarrow* s) { return reinterpret_cast<ES_EdgeSink*>(s); }

// One image of `lines` lines (of `height` announced) to output fd: the first
// failing step's result.
inline int32_t Image(SIF_ES_EdgeSinkHarrow* sink, int fd, int32_t height, int32_t lines, int32_t width = kW) {
    ES_EdgeSink* s = Base(sink);
    int64_t none[2] = {-1, -1};
    ES_OutputHandles out{fd, -1};
    const ES_ImageFormat format = *sink->currentFormat;
    const int32_t begun = s->ops.BeginImage(s, nullptr, 0, width, height, &format, none, &out, nullptr);
    if (begun != 0) return begun;
    for (int32_t y = 0; y < lines; ++y) {
        ES_EdgeLine* line = s->ops.GetLine(s);
        if (line == nullptr) return -100;
        Fill(line, {{0, static_cast<int16_t>(width - 1), 0x00804020u, 0}});
        const int32_t put = s->ops.PutLine(s, line);
        if (put != 0) return put;
    }
    return s->ops.EndImage(s);
}

// A whole page: StartPage, one image, EndPage; the image's result.
inline int32_t RunPage(SIF_ES_EdgeSinkHarrow* sink, int fd, const DCM_PageParams& params, int32_t height,
                    int32_t lines) {
    ES_EdgeSink* s = Base(sink);
    const bool mono = params.planeCodes[0] == 8;
    if (s->ops.StartPage(s, mono ? 1 : 0, &params) != 0) return -200;
    const int32_t result = Image(sink, fd, height, lines);
    if (s->ops.EndPage(s, nullptr) != 0) return -201;
    return result;
}

inline std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
    if (from > v.size()) return {};
    return {v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(std::min(v.size(), from + n))};
}

}  // namespace kora_test
