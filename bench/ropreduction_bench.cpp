// The raster-operation reduction filter on a page of 500 mask-and-XOR
// sequences (picture 0x66, mask 0x88, picture 0x66, each an 8 x 8 BGR image)
// against the same calls sent straight to the next filter. The sink frees
// what it owns and does nothing else, so the figure is the filter's cost:
// recording, checking and drawing each sequence as one masked draw.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "render/imager/IMG_CommandFilterRopReduction.h"
#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"

namespace {

constexpr int kSequences = 500;

struct Heap {
    void* dl = std::aligned_alloc(16, 1 << 22);
    void* rb = std::aligned_alloc(16, 1 << 18);
    IMG_Context context{};
    Heap() {
        void* const areas[2] = {dl, rb};
        const uint32_t sizes[2] = {1 << 22, 1 << 18};
        context.memory = IMG_Memory_Create(areas, sizes, 2, "/tmp/");
    }
    ~Heap() {
        IMG_Memory_Destroy(context.memory);
        std::free(dl);
        std::free(rb);
    }
};

IMG_CommandFilter* Sink(IMG_Context* context) {
    auto* f = static_cast<IMG_CommandFilter*>(IMG_Memory_Alloc(context->memory, sizeof(IMG_CommandFilter)));
    IMG_CommandFilter_Init(f, context, 0, nullptr);
    f->destroy = [](IMG_Filter s) {
        IMG_Memory_Free(s->context->memory, s);
        return 0;
    };
    f->showPage = [](IMG_Filter) { return 0; };
    f->setRopMode = [](IMG_Filter, uint32_t, uint32_t) { return 0; };
    f->setSolidColor = [](IMG_Filter, uint32_t, int32_t, const uint8_t*) { return 0; };
    f->setMatrix = [](IMG_Filter, const IMG_Matrix*) { return 0; };
    f->drawImage = [](IMG_Filter, IMG_ImageRecord*, const uint8_t*, const uint8_t*, const uint8_t*, const char*) {
        return 0;
    };
    // What a replacement or a replay of the starting state sends.
    f->drawImageMask = [](IMG_Filter, IMG_ImageMaskRecord*, const uint8_t*) { return 0; };
    f->saveClip = f->restoreClip = f->startClip = f->endClip = f->initClip = f->initPath = [](IMG_Filter) {
        return 0;
    };
    f->setDrawMode = f->setFillRule = f->setCapStyle = f->setJoinStyle = [](IMG_Filter, uint32_t) { return 0; };
    f->setStrokeWidth = f->setMiterLimit = [](IMG_Filter, float) { return 0; };
    f->setLineStyle = [](IMG_Filter s, uint32_t, float, uint16_t, float* dashes) {
        if (dashes != nullptr) IMG_Memory_Free(s->context->memory, dashes);
        return 0;
    };
    return f;
}

void Page(IMG_CommandFilter* f, const uint8_t* pixels) {
    IMG_ImageRecord r{};
    r.a = r.d = 1;
    r.width = r.height = 8;
    r.bytesPerRow = 24;
    r.imageSize = 192;
    r.depth = 8;
    r.order = 1;
    const uint8_t black[3] = {0, 0, 0};
    for (int k = 0; k < kSequences; ++k) {
        const IMG_Matrix m{1, 0, 0, 1, static_cast<float>(k % 50) * 10, static_cast<float>(k / 50) * 10};
        f->setMatrix(f, &m);
        f->setSolidColor(f, 0, 0, black);
        for (uint32_t code : {0x66u, 0x88u, 0x66u}) {
            f->setRopMode(f, 1, code);
            f->drawImage(f, &r, nullptr, nullptr, pixels, nullptr);
        }
        f->setRopMode(f, 1, 204);
    }
    f->showPage(f);
}

void Run(benchmark::State& state, bool withFilter) {
    Heap heap;
    uint8_t pixels[192];
    for (int k = 0; k < 192; ++k) pixels[k] = (k / 3) % 2 ? 255 : 0;
    IMG_CommandFilter* sink = Sink(&heap.context);
    IMG_CommandFilter* head = withFilter ? IMG_CommandFilterRopReduction_Create(&heap.context, 0, sink) : sink;
    for (auto _ : state) Page(head, pixels);
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(kSequences) * 9 * state.iterations(), benchmark::Counter::kIsRate);
    head->destroy(head);
}

void BM_MaskXorPageDirect(benchmark::State& state) { Run(state, false); }
void BM_MaskXorPageThroughReductionFilter(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_MaskXorPageDirect);
BENCHMARK(BM_MaskXorPageThroughReductionFilter);

}  // namespace
