// Vector geometry through the whole library: pages of 10,000 small filled and
// stroked paths at 600 dpi, from the ZB_* calls into the display list and, in
// the second case, rendered to edge lines (the page stream is the ALLA code
// written to /dev/null). Two pages of one large path each: a self-crossing
// polygon of 3,200 points filled, and a dashed line of 8,000 segments that
// runs far off the page.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "render/imager/ZB_Exports.h"
#include "render/imager/ZB_Lifecycle.h"
#include "render/imager/ZB_Records.h"

#ifndef TAVO_MODULE_DIR_DEFAULT
#define TAVO_MODULE_DIR_DEFAULT ""
#endif

namespace {

constexpr uint16_t kWidth = 4960, kHeight = 7016;  // A4 at 600 dpi
// Even indices are filled and odd ones stroked, so a page has 5000 of either kind.
constexpr int kPaths = 10000;

// Clears the whole field and copies at most size - 1 characters, so the text stays null-terminated
// and a longer one is cut.
void SetText(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::strncpy(field, text.c_str(), size - 1);
}

// Owns one library job from ZB_Initialize to ZB_Finalize. The blocks are members, so they live as
// long as the handle; a null handle after construction means that initialising failed, and the
// benchmarks check for it first.
struct Job {
    ZB_InitBlock init{};
    ZB_OutputDescriptor output{};
    ZB_SinkSpecBlock sink{};
    // Raw zeroed bytes of the colour block's size, passed to the library as a ZB_ColorBlock.
    std::vector<uint8_t> colour = std::vector<uint8_t>(sizeof(ZB_ColorBlock));
    uint8_t reserved[268]{};
    ZB_ResourceLibrary resource{};
    ZB_Handle* handle = nullptr;

    Job() {
        // Has to come before ZB_Initialize for the setting to count there, and leaves a directory
        // chosen by the caller alone.
        if (std::getenv("TAVO_MODULE_DIR") == nullptr) setenv("TAVO_MODULE_DIR", TAVO_MODULE_DIR_DEFAULT, 1);
        init.size = sizeof init;
        // Input, image and output resolutions are equal, so the coordinates drawn below are device
        // pixels.
        init.outputResolutionX = init.outputResolutionY = 600;
        init.inputResolutionX = init.inputResolutionY = 600;
        init.imageResolutionX = init.imageResolutionY = 600;
        init.maxPageWidth = 7200;
        init.maxPageHeight = 21260;
        // A writable array and not a literal pointer, because mkdtemp replaces the six X
        // characters in place.
        char dir[] = "/tmp/tavo-benchXXXXXX";
        // The closing slash makes the prefix name files inside the new directory instead of beside
        // it.
        SetText(init.tempPrefix, sizeof init.tempPrefix, std::string(mkdtemp(dir)) + "/");
        init.orientationRule = 1;
        output.size = sizeof output;
        SetText(output.filePath, sizeof output.filePath, "/dev/null");
        sink.size = sizeof sink;
        const uint32_t mono[4] = {0, 1, 1, 1}, classes[4] = {2, 4, 2, 1};
        std::memcpy(sink.monoClasses, mono, sizeof mono);
        std::memcpy(sink.colourClasses, classes, sizeof classes);
        sink.monoSet = {8, 0, {1, 1, 0, 0}};
        sink.colourSet = {8, 0, {2, 4, 2, 1}};
        sink.formatterType = 0;  // ALLA page stream
        sink.encoderType = 1;
        resource.size = sizeof resource;
        SetText(resource.path, sizeof resource.path, "zbres.dll");
        handle = ZB_Initialize(&init, &output, &sink, reinterpret_cast<ZB_ColorBlock*>(colour.data()), reserved,
                               &resource);
        if (handle != nullptr) ZB_StartJob(handle, 0, 0, 0);
    }
    ~Job() {
        // Also reached when a benchmark returns early from its loop, so a job that was started is
        // ended and then finalized, in this order.
        if (handle == nullptr) return;
        ZB_EndJob(handle, 0, 0, 0);
        ZB_Finalize(handle);
    }
    // Opens one page of the full A4 size and returns true when the library reports zero. Both
    // records are rebuilt for each call and zeroed first, so fields not named here go in as zero.
    bool StartPage() {
        ZB_PageRecord record{};
        record.size = sizeof record;
        record.colourPage = 2;
        record.width = kWidth;
        record.height = kHeight;
        record.orientation = 1;
        record.widthExact = kWidth;
        record.heightExact = kHeight;
        ZB_PageParams params{};
        params.size = sizeof params;
        params.paperCode = 9;
        params.printableWidth = kWidth;
        params.printableHeight = kHeight;
        return ZB_StartPage(handle, &record, nullptr, &params) == 0;
    }
};

// Seeded small shapes: triangles and quadrilaterals with a curve, 20-60 px.
struct Shape {
    // The path begins at x, y; points holds three line ends as x, y pairs, and bezier two control
    // points followed by the end point.
    float x, y, points[6], bezier[6];
};

std::vector<Shape> MakeShapes() {
    // The fixed seed makes the shapes the same for both path benchmarks, so their times differ by
    // the rendering and not by the input.
    std::mt19937 random(7);
    // The margins keep shapes on the page: x is at most 4760 and a side adds up to 60, giving
    // 4820, while the curve reaches no further left than 100 - 10 = 90.
    std::uniform_real_distribution<float> px(100, kWidth - 200), py(100, kHeight - 200), d(20, 60);
    std::vector<Shape> shapes(kPaths);
    for (Shape& s : shapes) {
        s.x = px(random);
        s.y = py(random);
        s.points[0] = s.x + d(random), s.points[1] = s.y;
        s.points[2] = s.x + d(random), s.points[3] = s.y + d(random);
        // The third line ends straight below the start, on the left edge, where the curve takes
        // over.
        s.points[4] = s.x, s.points[5] = s.y + d(random);
        // The curve goes back up to the start with both controls 10 units to the left, so that
        // side bulges outwards. For a start at 100, 200 the controls are 90, 220 and 90, 210.
        s.bezier[0] = s.x - 10, s.bezier[1] = s.y + 20;
        s.bezier[2] = s.x - 10, s.bezier[3] = s.y + 10;
        s.bezier[4] = s.x, s.bezier[5] = s.y;
    }
    return shapes;
}

// Sends the shapes as separate paths, each with its own colour and draw mode, so the cost of
// switching state is part of the measurement. The line width holds for the whole page and is set
// once.
void DrawPaths(ZB_Handle* h, const std::vector<Shape>& shapes) {
    // Red, green, blue, as the export takes them.
    const uint8_t fill[3] = {0xC0, 0x80, 0x30}, edge[3] = {0x20, 0x20, 0x20};
    ZB_SetLineWidth(h, 3);
    for (size_t i = 0; i < shapes.size(); ++i) {
        const Shape& s = shapes[i];
        const bool stroke = (i & 1) != 0;
        // The same selector goes to the colour and the mode, 1 for stroking and 2 for filling; if
        // they differed, the path would be drawn with a colour not set for it.
        ZB_SetSolidColor(h, stroke ? 1 : 2, 4, stroke ? edge : fill);
        ZB_SetDrawMode(h, stroke ? 1 : 2);
        ZB_InitPath(h);
        ZB_MovePoint(h, s.x, s.y);
        // The count is in points, not floats: three pairs here and one Bezier segment in the next
        // call.
        ZB_AddLinePath(h, 3, s.points);
        ZB_AddBezierPath(h, 1, s.bezier);
        ZB_ClosePath(h);
        ZB_DrawPath(h);
    }
}

void BM_PathsIntoDisplayList(benchmark::State& state) {
    Job job;
    if (job.handle == nullptr) return state.SkipWithError("ZB_Initialize failed");
    const std::vector<Shape> shapes = MakeShapes();
    for (auto _ : state) {
        if (!job.StartPage()) return state.SkipWithError("ZB_StartPage failed");
        DrawPaths(job.handle, shapes);
        // Ending the page is left out of the time, so the figure covers opening the page and
        // recording the paths.
        state.PauseTiming();
        ZB_EndPage(job.handle, nullptr);  // the list is dropped unrendered
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPaths);
    // The library multiplies this value by the iterations before dividing by the time, so it is
    // given as the paths of a single page.
    state.counters["paths/s"] = benchmark::Counter(double(kPaths), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PathsRendered(benchmark::State& state) {
    Job job;
    if (job.handle == nullptr) return state.SkipWithError("ZB_Initialize failed");
    const std::vector<Shape> shapes = MakeShapes();
    for (auto _ : state) {
        if (!job.StartPage()) return state.SkipWithError("ZB_StartPage failed");
        DrawPaths(job.handle, shapes);
        // Rendering happens here, inside the timed part; a failure leaves the loop and the Job's
        // destructor cleans up.
        if (ZB_ShowPage(job.handle) != 0) return state.SkipWithError("ZB_ShowPage failed");
        ZB_EndPage(job.handle, nullptr);
    }
    state.counters["pages/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["paths/s"] = benchmark::Counter(double(kPaths), benchmark::Counter::kIsIterationInvariantRate);
}

// One path of the given points on a rendered page: filled, or stroked with
// a dash pattern of 12 on, 8 off.
void DrawOnePath(benchmark::State& state, const std::vector<float>& points, bool dashed) {
    Job job;
    if (job.handle == nullptr) return state.SkipWithError("ZB_Initialize failed");
    const uint8_t colour[3] = {0x80, 0x40, 0x20};  // red, green, blue
    // One period is 20 units, so a 100-unit stretch of line holds five dashes.
    const float dashes[2] = {12, 8};
    for (auto _ : state) {
        if (!job.StartPage()) return state.SkipWithError("ZB_StartPage failed");
        ZB_SetSolidColor(job.handle, dashed ? 1 : 2, 4, colour);
        ZB_SetDrawMode(job.handle, dashed ? 1 : 2);
        if (dashed) {
            ZB_SetLineWidth(job.handle, 3);
            // The 2 is the number of entries in dashes. Colour, mode and line style are set again
            // for every page, after it has been opened.
            ZB_SetLineType(job.handle, 6, 0, 2, dashes);
        }
        ZB_InitPath(job.handle);
        ZB_MovePoint(job.handle, points[0], points[1]);
        // The first pair went to ZB_MovePoint, so the rest start two floats in and number one
        // less: 6400 floats give 3199 line points.
        ZB_AddLinePath(job.handle, static_cast<int32_t>(points.size() / 2 - 1), points.data() + 2);
        // The polygon gets its last side here; the dashed line stays open and keeps its 8000
        // segments.
        if (!dashed) ZB_ClosePath(job.handle);
        ZB_DrawPath(job.handle);
        if (ZB_ShowPage(job.handle) != 0) return state.SkipWithError("ZB_ShowPage failed");
        ZB_EndPage(job.handle, nullptr);
    }
    state.counters["pages/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SelfCrossingPolygon(benchmark::State& state) {
    std::mt19937 random(3200);
    std::uniform_real_distribution<float> px(100, kWidth - 100), py(100, kHeight - 100);
    std::vector<float> points;
    // The braces evaluate from left to right, so x is drawn before y and the polygon is the same
    // in every run.
    for (int i = 0; i < 3200; ++i) points.insert(points.end(), {px(random), py(random)});
    DrawOnePath(state, points, false);
}

void BM_LongDashedPath(benchmark::State& state) {
    std::mt19937 random(8000);
    // The range is many times the page's 4960 x 7016, so most of the line's length lies outside
    // and the cost of dashing and clipping it shows.
    std::uniform_real_distribution<float> p(-30000, 30000);
    std::vector<float> points;
    // Runs to 8000 inclusive: 8001 points make 8000 segments.
    for (int i = 0; i <= 8000; ++i) points.insert(points.end(), {p(random), p(random)});
    DrawOnePath(state, points, true);
}

BENCHMARK(BM_PathsIntoDisplayList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathsRendered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelfCrossingPolygon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongDashedPath)->Unit(benchmark::kMillisecond);

}  // namespace
