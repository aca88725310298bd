// Helpers of the clip tests: a clip manager over real imager heaps whose
// visible pieces land in a recording output that paints a pixel-hit map, and
// readers of the current clip as runs.
#pragma once

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "render/imager/IMG_MemoryContext.h"
#include "render/pagemanager/PM_ClipManager.h"
#include "render/pagemanager/PM_Generator.h"
#include "render/pagemanager/PM_PrimitiveClip.h"

namespace cliptest {

using Pixel = std::pair<int, int>;  // row, column
using PixelSet = std::set<Pixel>;

// Both ends are inclusive, so a single pixel has x0 equal to x1. The ordering is by row, then x0,
// then x1.
struct Span {
    int row, x0, x1;
    bool operator==(const Span& o) const { return row == o.row && x0 == o.x0 && x1 == o.x1; }
    bool operator<(const Span& o) const { return std::tie(row, x0, x1) < std::tie(o.row, o.x0, o.x1); }
};

// Lets a failed gtest comparison print spans in readable form, such as {3,2..9}.
inline std::ostream& operator<<(std::ostream& os, const Span& s) {
    return os << "{" << s.row << "," << s.x0 << ".." << s.x1 << "}";
}

// Overlapping spans collapse into one set of pixels, so two clips can be compared by coverage
// however they are cut up.
inline PixelSet Pixels(const std::vector<Span>& spans) {
    PixelSet set;
    for (const Span& s : spans)
        for (int x = s.x0; x <= s.x1; ++x) set.insert({s.row, x});
    return set;
}

inline PixelSet Intersect(const PixelSet& a, const PixelSet& b) {
    PixelSet out;
    for (const Pixel& p : a)
        if (b.count(p) != 0) out.insert(p);
    return out;
}

// What reached the output: whole primitives by name, pieces as pixel hits.
struct Recorder {
    std::vector<std::string> ops;
    std::map<Pixel, int> hits;       // pieces only: how often each pixel was handed over
    std::vector<Span> imageRuns;     // runs of DrawImageRuns / AddImageRun
    int failAt = -1;                 // 0-based call answered with 1
    int calls = 0;
    // Only the address is kept, for checking that a primitive was passed through unchanged. The
    // record may be gone once the call returns, so compare the pointer and don't read through it.
    const void* lastRecord = nullptr;

    // The call is logged even when it is told to fail. failAt is compared with the count before it
    // is incremented, so 2 fails the third call and -1 fails none.
    int32_t Note(const char* op, const void* record = nullptr) {
        ops.push_back(op);
        lastRecord = record;
        return calls++ == failAt ? 1 : 0;
    }
    // Counts hits instead of marking pixels, so that a pixel handed over twice shows up in
    // MaxHits.
    void Paint(int row, int x0, int x1) {
        for (int x = x0; x <= x1; ++x) ++hits[{row, x}];
    }
    PixelSet Painted() const {
        PixelSet set;
        for (const auto& [p, n] : hits) set.insert(p);
        return set;
    }
    // A result of 1 means the pieces didn't overlap; 0 means nothing was painted.
    int MaxHits() const {
        int m = 0;
        for (const auto& [p, n] : hits) m = std::max(m, n);
        return m;
    }
    // calls and failAt are left alone, so numbering continues across a Clear. After SetUp, a test
    // that wants the next call to fail should set failAt to the current value of calls.
    void Clear() {
        ops.clear();
        hits.clear();
        imageRuns.clear();
        lastRecord = nullptr;
    }
};

inline Recorder* R(void* t) { return static_cast<Recorder*>(t); }

// Entries are matched to members by position, so their order must follow the declaration of
// PM_ClipOutput. Whole primitives are only logged; pixel rectangles, runs and column runs are also
// painted into hits, before Note, so a call answered with 1 still leaves its pixels.
inline const PM_ClipOutput kRecordingOutput = {
    [](void* t, int32_t, int32_t, int32_t, int64_t) { return R(t)->Note("StartPage"); },
    [](void* t, PM_DLPage** page) {
        // The recorder builds no display list, so the caller gets a null page.
        if (page != nullptr) *page = nullptr;
        return R(t)->Note("FinishPage");
    },
    [](void* t, const PM_Rect* r) { return R(t)->Note("FillBox", r); },
    [](void* t, const PM_Rect* r) { return R(t)->Note("FillRectangle", r); },
    [](void* t, const PM_ClipRect* r) {
        for (int y = r->y0; y <= r->y1; ++y) R(t)->Paint(y, r->x0, r->x1);
        return R(t)->Note("FillPixelRect", r);
    },
    [](void* t, const PM_Trapezoid* z) { return R(t)->Note("FillTrapezoid", z); },
    [](void* t, const PM_Run* r) {
        R(t)->Paint(r->row, r->x0, r->x1);
        return R(t)->Note("FillRun", r);
    },
    [](void* t, const PM_Run* r) {
        // In a column run the row field holds the column, and x0..x1 are rows. Row 7 with 2..4
        // hits the pixels (2,7), (3,7) and (4,7).
        for (int y = r->x0; y <= r->x1; ++y) R(t)->Paint(y, r->row, r->row);
        return R(t)->Note("FillColumnRun", r);
    },
    [](void* t, const PM_Line* l) { return R(t)->Note("DrawLine", l); },
    [](void* t, const PM_Mask* m) { return R(t)->Note("DrawMask", m); },
    [](void* t, const PM_Bitmap* b) { return R(t)->Note("DrawBitmap", b); },
    [](void* t, const PM_SpanSet* s) { return R(t)->Note("DrawSpanSet", s); },
    [](void* t, PM_Image* i) { return R(t)->Note("BeginImage", i); },
    [](void* t, const PM_Run* r, int32_t n) {
        // Image runs are copied by value into their own list and don't count in hits.
        for (int k = 0; k < n; ++k) R(t)->imageRuns.push_back({r[k].row, r[k].x0, r[k].x1});
        return R(t)->Note("DrawImageRuns", r);
    },
    [](void* t) { return R(t)->Note("StartImageRuns"); },
    [](void* t, const PM_Run* r) {
        R(t)->imageRuns.push_back({r->row, r->x0, r->x1});
        return R(t)->Note("AddImageRun", r);
    },
    [](void* t) { return R(t)->Note("EndImageRuns"); },
    [](void* t, PM_ByteImage* i) { return R(t)->Note("BeginByteImage", i); },
    [](void* t, const PM_Run* r, int32_t n) {
        for (int k = 0; k < n; ++k) R(t)->imageRuns.push_back({r[k].row, r[k].x0, r[k].x1});
        return R(t)->Note("DrawByteImageRuns", r);
    },
    [](void* t) { return R(t)->Note("StartByteImageRuns"); },
    [](void* t, const PM_Run* r) {
        R(t)->imageRuns.push_back({r->row, r->x0, r->x1});
        return R(t)->Note("AddByteImageRun", r);
    },
    [](void* t) { return R(t)->Note("EndByteImageRuns"); },
};

// A page of kWidth x kHeight on a clip manager created a little larger.
struct ClipFixture : ::testing::Test {
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 100;
    static constexpr uint32_t kDL = 8u << 20;
    static constexpr uint32_t kRender = 1u << 20;

    void* dl = nullptr;
    void* render = nullptr;
    IMG_MemoryContext* memory = nullptr;
    PM_Generator generator{99, nullptr};  // never reached: the recorder stands in
    PM_ClipManager* cm = nullptr;
    Recorder rec;

    void SetUp() override {
        // aligned_alloc needs a size that is a multiple of the alignment, which both heap sizes
        // are.
        dl = std::aligned_alloc(16, kDL);
        render = std::aligned_alloc(16, kRender);
        void* areas[2] = {dl, render};
        uint32_t sizes[2] = {kDL, kRender};
        memory = IMG_Memory_Create(areas, sizes, 2, "/nonexistent/clip_");
        ASSERT_NE(memory, nullptr);
        cm = PM_ClipManager_Create(memory, kWidth + 50, kHeight + 50, 33, &generator);
        ASSERT_NE(cm, nullptr);
        // The output has to be swapped before StartPage, so that page calls go to the recorder and
        // not to the placeholder generator.
        cm->output = &kRecordingOutput;
        cm->outputTarget = &rec;
        ASSERT_EQ(PM_ClipManager_StartPage(cm, kWidth, kHeight, 1, 0), 0);
        // Drops whatever StartPage logged, so tests begin with empty ops and hits.
        rec.Clear();
    }
    void TearDown() override {
        // Teardown runs in reverse order of creation: the manager lives in the memory context,
        // which in turn uses the two buffers. gtest also calls this after a failed assertion in
        // SetUp, hence the null check on memory.
        PM_ClipManager_Destroy(cm);
        if (memory != nullptr) IMG_Memory_Destroy(memory);
        std::free(dl);
        std::free(render);
    }

    // The current clip as one run per span, row order.
    std::vector<Span> Clip() const {
        // Brings both clip forms to the same shape: a rectangle gives one span for each row it
        // covers, a span clip gives its linked spans in list order. Any other kind gives an empty
        // result.
        std::vector<Span> out;
        const PM_ClipRegion& c = cm->current;
        for (int r = 0; r < cm->pageHeight; ++r) {
            if (c.kind == PM_CLIP_RECT && r >= c.y0 && r <= c.y1) out.push_back({r, c.x0, c.x1});
            if (c.kind == PM_CLIP_SPANS)
                for (const PM_ClipSpan* s = c.rows[r]; s != nullptr; s = s->next) out.push_back({r, s->x0, s->x1});
        }
        return out;
    }
    std::vector<Span> ClipRow(int row) const {
        std::vector<Span> out;
        for (const Span& s : Clip())
            if (s.row == row) out.push_back(s);
        return out;
    }

    // Clip := exactly these spans (replace mode, one span each).
    void SetClip(const std::vector<Span>& spans) {
        // A failed ASSERT leaves only this helper, not the calling test. An empty list starts and
        // ends the clip without adding a span.
        ASSERT_EQ(PM_ClipManager_StartClip(cm, PM_CLIP_REPLACE), 0);
        for (const Span& s : spans) ASSERT_EQ(PM_Region_AddSpan(cm, s.row, s.x0, s.x1), 0);
        ASSERT_EQ(PM_ClipManager_EndClip(cm), 0);
    }
    void SetRectClip(int x0, int y0, int x1, int y1) {
        ASSERT_EQ(PM_ClipManager_StartClip(cm, PM_CLIP_REPLACE), 0);
        // The initialiser takes both rows first and then both columns as doubles, unlike the x0,
        // y0, x1, y1 order of the parameters.
        const PM_Rect box{y0, y1, double(x0), double(x1)};
        ASSERT_EQ(PM_ClipManager_FillBox(cm, &box), 0);
        ASSERT_EQ(PM_ClipManager_EndClip(cm), 0);
        // Makes sure the box was stored as a rectangle and not as spans, so tests of the rectangle
        // path really exercise it.
        ASSERT_EQ(cm->current.kind, PM_CLIP_RECT);
    }
};

}  // namespace cliptest
