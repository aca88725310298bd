// Helpers of the smoothing tests: a state over caller buffers for the 2x
// resamplers and the enlargement, and a job over the test memory context.
#pragma once

#include <cstdint>
#include <vector>

#include "render/image/IMG_Smooth.h"
#include "render/image/tests/resample_fixture.h"
#include "render/imager/IMG_Job.h"

namespace smtest {

// Doubles w x h pixels of c bytes with one of the 2x resamplers.
inline std::vector<uint8_t> Double(const std::vector<uint8_t>& src, int w, int h, int c, bool linear) {
    std::vector<uint8_t> out(static_cast<size_t>(4) * w * h * c), r0(2 * w * c), r1(2 * w * c);
    IMG_SmoothState s{};
    s.channels = static_cast<uint16_t>(c);
    s.width = static_cast<uint16_t>(w);
    s.height = static_cast<uint16_t>(h);
    s.packedRowBytes = static_cast<uint32_t>(w * c);
    s.source = src.data();
    s.outputBuffer = out.data();
    s.rows[0] = r0.data();
    s.rows[1] = r1.data();
    const int32_t rc = linear ? IMG_Scale2_Linear(&s, 2 * w, 2 * h) : IMG_Scale2_Nearest(&s, 2 * w, 2 * h);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(s.width, 2 * w);
    EXPECT_EQ(s.height, 2 * h);
    EXPECT_EQ(s.outputRowBytes, static_cast<uint32_t>(2 * w * c));
    return out;
}

// One smoothing job over the test heap.
struct Smoother {
    rstest::Memory mem;
    IMG_Context context{};
    Smoother() { context.memory = mem.context; }

    IMG_SmoothJob Job(const std::vector<uint8_t>& pixels, int w, int h, int c, int32_t orientation) {
        IMG_SmoothJob job{};
        job.context = &context;
        job.channelFlag = c == 3 ? 0 : 1;
        job.sourceWidth = static_cast<uint16_t>(w);
        job.sourceRowBytes = static_cast<uint16_t>(w * c);
        job.sourceHeight = static_cast<uint16_t>(h);
        job.sourceData = pixels.data();
        job.orientation = orientation;
        const bool swap = rstest::Swaps(static_cast<uint32_t>(orientation));
        job.destWidth = static_cast<uint16_t>(2 * (swap ? h : w));
        job.destRowBytes = static_cast<uint16_t>(job.destWidth * c);
        job.destHeight = static_cast<uint16_t>(2 * (swap ? w : h));
        return job;
    }

    // Runs a job into memory; the output, or empty on failure.
    std::vector<uint8_t> Run(const std::vector<uint8_t>& pixels, int w, int h, int c, int32_t orientation = 0,
                             IMG_SmoothClass* cls = nullptr) {
        IMG_SmoothJob job = Job(pixels, w, h, c, orientation);
        std::vector<uint8_t> out(static_cast<size_t>(job.destRowBytes) * job.destHeight, 0xCD);
        job.outputBuffer = out.data();
        if (IMG_Smooth_Prepare(&job) != 0 || IMG_Smooth_Run(&job) != 0) return {};
        if (cls != nullptr) *cls = job.smoothClass;
        return out;
    }
};

}  // namespace smtest
