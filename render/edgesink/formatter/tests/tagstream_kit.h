// Scaffolding of the one-bit tag-stream tests: a formatter of type 8 or 10
// built by the factory over a real work memory, pool and output file, the
// halftone screens of the fake resource library, and a page driver that
// takes the lines as runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/edgesink/ES_Factories.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/filter/tests/halftone_kit.h"
#include "render/edgesink/formatter/tests/TagReader.h"
#include "render/edgesink/tests/esmgr_kit.h"

namespace tagstream_test {

using LineMaker = std::function<void(ES_EdgeLine*)>;

// A screen of 0 is valid, so a negative number means that no halftone filter is set.
inline ES_SinkSpec OneBitSpec(uint32_t sinkType, uint32_t encoderType, int32_t screen = -1) {
    ES_SinkSpec s{};
    s.edgeSinkType = sinkType;
    s.encoderType = encoderType;
    if (screen >= 0) {
        s.filterType[0] = ES_FILTER_HALFTONE;
        s.filterParam[0] = screen;
    }
    // The two formats are repeated in Rig::RunPage for BeginImage; change them together.
    s.monoSet = {1, 0, {1, 1, 0, 0}};
    s.colourSet = {1, 0, {4, 4, 0, 2}};
    return s;
}

inline DCM_PageParams Page(uint8_t paper = 4, int32_t w = 0, int32_t h = 0, uint16_t group = 0) {
    DCM_PageParams p{};
    p.size = 52;
    p.rotate = 1;
    p.paperCode = paper;
    p.customWidth = w;
    p.customHeight = h;
    p.customUnit = 2;
    p.extraPageCode = 7;
    p.pageSetting = 3;
    p.groupSize = group;
    return p;
}

// Owns the sink together with all it depends on. `memory` comes first because `fd` opens a file in
// its directory, and `ctl` lives here because the specs point to it.
struct Rig {
    esmgr_test::WorkMemory memory;
    ES_LinePool* pool = nullptr;
    int fd;
    DCM_Controller ctl{};
    ES_EdgeSink* sink = nullptr;
    Rig(const std::string& name, int32_t width) : memory(name), fd(esmgr_test::OpenFile(memory.dir + "out")) {
        const ES_StageReq tally{0, 0, 3, 2, 4, 0, 1, 1};
        pool = ES_LinePool_Create(memory.wm, width, 10, 4, &tally);
        ctl.getBuffer = halftone_test::GetBuffer;
        ctl.getNumber = halftone_test::GetNumber;
    }
    ~Rig() {
        // The sink goes first, while the pool is still held. A test that destroys the sink itself
        // must set `sink` to null.
        if (sink != nullptr) sink->ops.Destroy(sink);
        ES_LinePool_Release(pool);
        ::close(fd);
    }
    // The formatter over *spec (its controller set); null when refused.
    ES_EdgeSink* Make(ES_SinkSpec* spec) {
        spec->controller = &ctl;
        // The reference is taken for the sink in advance; a refused spec leaves nobody to release
        // it, so it is given back here.
        ES_LinePool_AddRef(pool);
        sink = ES_EdgeSink_Create(spec, pool, 1, ES_WriteFile, 600, 600, memory.wm);
        if (sink == nullptr) ES_LinePool_Release(pool);
        return sink;
    }
    // StartPage, one image of the lines (height = their count unless
    // given), EndPage: the first failing result.
    int32_t RunPage(const DCM_PageParams& page, int32_t width, const std::vector<LineMaker>& lines,
                    int32_t height = -1, bool mono = true) {
        if (sink->ops.StartPage(sink, mono ? 1 : 0, &page) != 0) return -200;
        int64_t none[2] = {-1, -1};
        ES_OutputHandles out{fd, -1};
        const ES_ImageFormat format = mono ? ES_ImageFormat{1, 1, 0, 0} : ES_ImageFormat{4, 4, 0, 2};
        // Passing a height other than the number of lines announces an image that is too short or
        // too long.
        const int32_t h = height < 0 ? static_cast<int32_t>(lines.size()) : height;
        int32_t result = sink->ops.BeginImage(sink, nullptr, 0, width, h, &format, none, &out, nullptr);
        for (size_t y = 0; result == 0 && y < lines.size(); ++y) {
            ES_EdgeLine* line = ES_LinePool_GetEdgeLine(pool);
            if (line == nullptr) return -100;
            // A pool line may have been used before, so its runs are cleared before the maker
            // fills it.
            line->runCount = 0;
            lines[y](line);
            result = sink->ops.PutLine(sink, line);
        }
        // EndImage runs when all lines were accepted. EndPage follows a failed image too, but its
        // own result is dropped in favour of the image's.
        if (result == 0) result = sink->ops.EndImage(sink);
        (void)sink->ops.EndPage(sink, nullptr);
        return result;
    }
    std::vector<uint8_t> Out() const { return esmgr_test::ReadAll(fd); }
};

inline LineMaker Solid(int32_t width, uint32_t value) {
    return [=](ES_EdgeLine* l) { halftone_test::SolidRun(l, 0, static_cast<int16_t>(width - 1), value); };
}
// The bytes are captured by copy, so a temporary from Bytes may be passed. They must form at least
// one whole pixel: 12 bytes at 4 a pixel give the run 0 to 2.
inline LineMaker Pixels(const std::vector<uint8_t>& bytes, int32_t bytesPerPixel = 1) {
    return [=](ES_EdgeLine* l) {
        halftone_test::PixelRun(l, 0, static_cast<int16_t>(bytes.size() / bytesPerPixel - 1), bytesPerPixel,
                                bytes.data());
    };
}

// Taking ints lets tests list values such as 0xFF without casts; each is reduced to its low eight
// bits.
inline std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int b : v) out.push_back(static_cast<uint8_t>(b));
    return out;
}

}  // namespace tagstream_test
