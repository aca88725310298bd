/*
 * Keeps the clip of a page as one of three forms: empty, a single rectangle, or a sorted list of
 * column spans for each row. Two regions share the work: current is the clip in force, and build
 * is where a new one is assembled between StartClip and EndClip, which swaps it in. The PM_Region_
 * calls edit build, and the intersecting ones read current while doing so. Saved clips are packed
 * into flat records on a stack, and queries turn the current clip into a rectangle or an array of
 * runs. Page start and finish are passed on to the generator through a table of functions.
 */
#include "render/pagemanager/PM_ClipManager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "render/imager/DCM_WorkMemory.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/pagemanager/PM_DLGenerator.h"
#include "render/pagemanager/PM_Generator.h"
#include "render/pagemanager/PM_NodePool.h"

namespace {

constexpr const char* kUnit = "render/pagemanager/PM_ClipManager.cpp";
constexpr int32_t kChunkBytes = 131072;
// Applies to each region's node pool separately, as current and build have one each.
constexpr int32_t kPoolLimitBytes = 1048576000;
// Spans and runs hold 16-bit columns and rows.
constexpr int32_t kMaxPageSize = 32767;

// A macro and not a function, so that __LINE__ is the line of the failing call. The expression has
// the value 1 and can be returned directly.
#define CLIP_FAIL(cm) PM_ClipManager_Fail((cm), kUnit, __LINE__)

void Note(PM_ClipManager* cm, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(cm->message, sizeof cm->message, format, args);
    va_end(args);
}

// Columns are inclusive at both ends. The narrowing to 16 bits loses nothing as long as callers
// pass columns cut to the page, which StartPage holds to 32,767.
PM_ClipSpan* NewSpan(PM_ClipRegion* region, int32_t x0, int32_t x1, PM_ClipSpan* next) {
    auto* span = static_cast<PM_ClipSpan*>(PM_NodePool_Alloc(region->pool));
    if (span == nullptr) return nullptr;
    span->next = next;
    span->x0 = static_cast<int16_t>(x0);
    span->x1 = static_cast<int16_t>(x1);
    span->unused = 0;
    return span;
}

void DropSpan(PM_ClipRegion* region, PM_ClipSpan* span) { PM_NodePool_Free(region->pool, span); }

// Clears the row table and resets the pool together, because the row pointers lead to nodes of
// that pool. The caller's row count must cover every row that can hold a span, or a stale pointer
// would remain.
void EmptyRegion(PM_ClipRegion* region, int32_t rows) {
    if (region->rows != nullptr) std::memset(region->rows, 0, sizeof(PM_ClipSpan*) * static_cast<size_t>(rows));
    region->kind = PM_CLIP_EMPTY;
    region->x0 = region->y0 = region->x1 = region->y1 = 0;
    PM_NodePool_Reset(region->pool);
}

// Bounds are inclusive, so a page 100 wide gives columns 0..99. The low bounds are already 0 from
// EmptyRegion, and a page with no area keeps an empty clip.
void SetWholePage(PM_ClipManager* cm, PM_ClipRegion* region) {
    EmptyRegion(region, cm->pageHeight);
    if (cm->pageWidth <= 0 || cm->pageHeight <= 0) return;
    region->kind = PM_CLIP_RECT;
    region->x1 = cm->pageWidth - 1;
    region->y1 = cm->pageHeight - 1;
}

// Exchanges the whole structures, so each row table travels with the pool its nodes came from.
// Nodes must go back to that same pool.
void SwapRegions(PM_ClipManager* cm) { std::swap(cm->current, cm->build); }

// Turns a rectangle region into span lists (one span per row).
bool RectToSpans(PM_ClipRegion* region) {
    if (region->kind != PM_CLIP_RECT) return true;
    for (int32_t r = region->y0; r <= region->y1; ++r) {
        if (region->rows[r] != nullptr) continue;  // done before a failure
        region->rows[r] = NewSpan(region, region->x0, region->x1, nullptr);
        if (region->rows[r] == nullptr) return false;
    }
    // The kind changes only once every row has its span. After a failed allocation the region is
    // still a rectangle, and a later call carries on with the rows that are missing.
    region->kind = PM_CLIP_SPANS;
    return true;
}

// Cuts a span to the page; false when nothing is left.
bool CutToPage(const PM_ClipManager* cm, int32_t row, int32_t& a, int32_t& b) {
    // Only a and b are cut, in place. Rejecting spans wholly off the page first means the cut
    // result still has a <= b: on a page 100 wide, -5..20 becomes 0..20 and 100..120 is refused.
    if (a > b || row < 0 || row >= cm->pageHeight || b < 0 || a >= cm->pageWidth) return false;
    a = std::max(a, 0);
    b = std::min(b, cm->pageWidth - 1);
    return true;
}

// Row operations on sorted, non-overlapping lists; a..b already inside the page.
int32_t RowAdd(PM_ClipRegion* region, int32_t row, int32_t a, int32_t b) {
    // Skips spans that end before a - 1, so one that merely touches the new span is joined to it.
    // With 2..4 and 8..9 in the row, adding 5..7 widens the first span to 2..7, and the loop below
    // then absorbs 8..9, leaving 2..9.
    PM_ClipSpan** link = &region->rows[row];
    while (*link != nullptr && (*link)->x1 < a - 1) link = &(*link)->next;
    PM_ClipSpan* s = *link;
    if (s == nullptr || s->x0 > b + 1) {
        PM_ClipSpan* fresh = NewSpan(region, a, b, s);
        if (fresh == nullptr) return 1;
        *link = fresh;
        return 0;
    }
    s->x0 = static_cast<int16_t>(std::min<int32_t>(s->x0, a));
    s->x1 = static_cast<int16_t>(std::max<int32_t>(s->x1, b));
    // A widened span can reach several followers, so merging goes on until there is a gap of at
    // least one pixel.
    while (s->next != nullptr && s->next->x0 <= s->x1 + 1) {
        PM_ClipSpan* n = s->next;
        s->x1 = std::max(s->x1, n->x1);
        s->next = n->next;
        DropSpan(region, n);
    }
    return 0;
}

int32_t RowSubtract(PM_ClipRegion* region, int32_t row, int32_t a, int32_t b) {
    // Walks the spans that overlap a..b, trimming those that stick out and removing those inside.
    // The region's kind is not touched, so a span region may end up with no spans in any row.
    PM_ClipSpan** link = &region->rows[row];
    while (*link != nullptr && (*link)->x1 < a) link = &(*link)->next;
    while (*link != nullptr && (*link)->x0 <= b) {
        PM_ClipSpan* s = *link;
        if (s->x0 < a) {
            if (s->x1 > b) {
                // The removed part lies inside one span, which splits: 2..9 less 4..6 leaves 2..3
                // and 7..9. The right half is allocated before the left is shortened, so a failure
                // leaves the row as it was.
                PM_ClipSpan* right = NewSpan(region, b + 1, s->x1, s->next);
                if (right == nullptr) return 1;
                s->x1 = static_cast<int16_t>(a - 1);
                s->next = right;
                return 0;
            }
            s->x1 = static_cast<int16_t>(a - 1);
            link = &s->next;
        } else if (s->x1 > b) {
            s->x0 = static_cast<int16_t>(b + 1);
            return 0;
        } else {
            *link = s->next;
            DropSpan(region, s);
        }
    }
    return 0;
}

int32_t RowToggle(PM_ClipRegion* region, int32_t row, int32_t a, int32_t b) {
    // Inverts a..b from left to right: gaps become spans and covered pixels are removed. With 2..4
    // and 7..9 in the row, toggling 3..8 shortens the first span to 2..2, fills the gap with 5..6
    // and trims the last to 9..9. New spans may touch old ones without being joined, which
    // PM_Region_Compact settles later.
    PM_ClipSpan** link = &region->rows[row];
    while (*link != nullptr && (*link)->x1 < a) link = &(*link)->next;
    int32_t pos = a;  // first pixel of a..b not yet toggled
    while (pos <= b) {
        PM_ClipSpan* s = *link;
        if (s == nullptr || s->x0 > b) {
            PM_ClipSpan* gap = NewSpan(region, pos, b, s);
            if (gap == nullptr) return 1;
            *link = gap;
            return 0;
        }
        if (s->x0 > pos) {
            PM_ClipSpan* gap = NewSpan(region, pos, s->x0 - 1, s);
            if (gap == nullptr) return 1;
            *link = gap;
            // Steps past the new span so that the next turn looks at the old span, which now
            // starts exactly at pos.
            link = &gap->next;
            pos = s->x0;
            continue;
        }
        if (s->x0 < pos) {  // only the first span: its left part stays
            if (s->x1 > b) {
                PM_ClipSpan* right = NewSpan(region, b + 1, s->x1, s->next);
                if (right == nullptr) return 1;
                s->x1 = static_cast<int16_t>(pos - 1);
                s->next = right;
                return 0;
            }
            // The old end is kept because the next line overwrites it, and toggling resumes just
            // after it.
            const int32_t end = s->x1;
            s->x1 = static_cast<int16_t>(pos - 1);
            link = &s->next;
            pos = end + 1;
            continue;
        }
        if (s->x1 > b) {
            s->x0 = static_cast<int16_t>(b + 1);
            return 0;
        }
        pos = s->x1 + 1;
        *link = s->next;
        DropSpan(region, s);
    }
    return 0;
}

using RowOperation = int32_t (*)(PM_ClipRegion*, int32_t, int32_t, int32_t);

// Steps common to the span operations on the build region.
int32_t BuildSpan(PM_ClipManager* cm, int32_t row, int32_t a, int32_t b, RowOperation op, bool emptyStays) {
    // Cutting comes first, so a span off the page changes neither the form nor the rows of the
    // build region.
    if (!CutToPage(cm, row, a, b)) return 0;
    PM_ClipRegion* region = &cm->build;
    if (region->kind == PM_CLIP_EMPTY) {
        // Subtracting from nothing leaves nothing, so the region keeps its cheaper empty form.
        // Adding or toggling must turn it into span lists, whose rows are still all null.
        if (emptyStays) return 0;
        region->kind = PM_CLIP_SPANS;
    }
    // The row operations see only span lists, so a rectangle has to be expanded first. Otherwise
    // the part of it in this row would be missed.
    if (!RectToSpans(region)) return CLIP_FAIL(cm);
    if (op(region, row, a, b) != 0) return CLIP_FAIL(cm);
    return 0;
}

int32_t CountSpans(const PM_ClipManager* cm, const PM_ClipRegion* region, int64_t* count) {
    int64_t n = 0;
    for (int32_t r = 0; r < cm->pageHeight; ++r)
        for (const PM_ClipSpan* s = region->rows[r]; s != nullptr; s = s->next) ++n;
    *count = n;
    return 0;
}

void FreeLevels(PM_ClipManager* cm) {
    // Levels are numbered from 1 to top and slot 0 stays unused, which is why the stack is created
    // with saveDepth + 1 entries.
    for (int32_t k = 1; k <= cm->top; ++k) {
        IMG_Memory_Free(cm->memory, cm->saveStack[k]);
        cm->saveStack[k] = nullptr;
    }
    cm->top = 0;
}

void CloseImage(PM_ClipManager* cm) {
    IMG_Memory_Free(cm->memory, cm->imageRuns);
    cm->imageRuns = nullptr;
    cm->imageRunCount = 0;
    cm->imageOpen = 0;
}

// Columns of a span list shifted by dx; removed nodes return to the pool.
void ShiftRowColumns(PM_ClipManager* cm, PM_ClipRegion* region, int32_t row, int32_t dx) {
    // Spans are sorted, so once one reaches the right edge the rest lie beyond it and cut drops
    // them. On a page 100 wide, moving 80..85, 88..95 and 97..99 by 10 gives 90..95 and 98..99,
    // and the third span goes.
    PM_ClipSpan** link = &region->rows[row];
    bool cut = false;
    while (*link != nullptr) {
        PM_ClipSpan* s = *link;
        // The sum is taken in 64 bits because dx may be any 32-bit value.
        const int64_t x0 = int64_t{s->x0} + dx;
        const int64_t x1 = int64_t{s->x1} + dx;
        if (cut || x1 < 0 || x0 >= cm->pageWidth) {
            *link = s->next;
            DropSpan(region, s);
            if (x0 >= cm->pageWidth) cut = true;
            continue;
        }
        s->x0 = static_cast<int16_t>(std::max<int64_t>(x0, 0));
        s->x1 = static_cast<int16_t>(std::min<int64_t>(x1, cm->pageWidth - 1));
        if (x1 >= cm->pageWidth) cut = true;
        link = &s->next;
    }
}

// Shifts one rectangle axis; false when nothing is left.
bool ShiftAxis(int32_t& lo, int32_t& hi, int32_t d, int32_t size) {
    // Works in 64 bits so a large offset cannot overflow. With size 100, moving 90..99 by 5 gives
    // 95..104, cut to 95..99. When it returns false, lo and hi are unchanged.
    const int64_t a = int64_t{lo} + d;
    const int64_t b = int64_t{hi} + d;
    if (b < 0 || a >= size) return false;
    lo = static_cast<int32_t>(std::max<int64_t>(a, 0));
    hi = static_cast<int32_t>(std::min<int64_t>(b, size - 1));
    return true;
}

PM_Generator* Gen(void* target) { return static_cast<PM_Generator*>(target); }

}  // namespace

// Entries are matched to the members of PM_ClipOutput by position, so their order must follow that
// structure. Several have the same signature, such as the first two rectangle fills, and swapping
// those would still compile. The lambdas capture nothing, which lets them become plain function
// pointers.
constexpr PM_ClipOutput PM_ClipOutput_Generator = {
    [](void* t, int32_t w, int32_t h, int32_t c, int64_t e) { return PM_Generator_StartPage(Gen(t), w, h, c, e); },
    [](void* t, PM_DLPage** page) { return PM_Generator_FinishPage(Gen(t), page); },
    [](void* t, const PM_Rect* r) { return PM_Generator_FillBox(Gen(t), r); },
    [](void* t, const PM_Rect* r) { return PM_Generator_FillRectangle(Gen(t), r); },
    [](void* t, const PM_ClipRect* r) { return PM_Generator_FillPixelRect(Gen(t), r); },
    [](void* t, const PM_Trapezoid* z) { return PM_Generator_FillTrapezoid(Gen(t), z); },
    [](void* t, const PM_Run* r) { return PM_Generator_FillRun(Gen(t), r); },
    [](void* t, const PM_Run* r) { return PM_Generator_FillColumnRun(Gen(t), r); },
    [](void* t, const PM_Line* l) { return PM_Generator_DrawLine(Gen(t), l); },
    [](void* t, const PM_Mask* m) { return PM_Generator_DrawMask(Gen(t), m); },
    [](void* t, const PM_Bitmap* b) { return PM_Generator_DrawBitmap(Gen(t), b); },
    [](void* t, const PM_SpanSet* s) { return PM_Generator_DrawSpanSet(Gen(t), s); },
    [](void* t, PM_Image* i) { return PM_Generator_BeginImage(Gen(t), i); },
    [](void* t, const PM_Run* r, int32_t n) { return PM_Generator_DrawImageRuns(Gen(t), r, n); },
    [](void* t) { return PM_Generator_StartImageRuns(Gen(t)); },
    [](void* t, const PM_Run* r) { return PM_Generator_AddImageRun(Gen(t), r); },
    [](void* t) { return PM_Generator_EndImageRuns(Gen(t)); },
    [](void* t, PM_ByteImage* i) { return PM_Generator_BeginByteImage(Gen(t), i); },
    [](void* t, const PM_Run* r, int32_t n) { return PM_Generator_DrawByteImageRuns(Gen(t), r, n); },
    [](void* t) { return PM_Generator_StartByteImageRuns(Gen(t)); },
    [](void* t, const PM_Run* r) { return PM_Generator_AddByteImageRun(Gen(t), r); },
    [](void* t) { return PM_Generator_EndByteImageRuns(Gen(t)); },
};

namespace {

// A display-list generator's table: its busiest slots reach the generator's
// own writers without the dispatch on the generator's type, which a
// generator keeps from its creation on.
constexpr PM_ClipOutput kDisplayListOutput = [] {
    // Starting from a copy means that slots not replaced below keep going through the general
    // generator calls.
    PM_ClipOutput table = PM_ClipOutput_Generator;
    table.fillBox = [](void* t, const PM_Rect* r) { return PM_DLGenerator_FillBox(Gen(t), r); };
    table.fillRectangle = [](void* t, const PM_Rect* r) { return PM_DLGenerator_FillRectangle(Gen(t), r); };
    table.fillPixelRect = [](void* t, const PM_ClipRect* r) { return PM_DLGenerator_FillPixelRect(Gen(t), r); };
    // Trapezoids come only from the rectangle-clip shortcut, which has found
    // their pixels in the clip (so on the page) and the edges of their first
    // and last rows near it.
    table.fillTrapezoid = [](void* t, const PM_Trapezoid* z) {
        return PM_DLGenerator_FillTrapezoidOnPage(Gen(t), z);
    };
    // Runs come cut to the clip, which lies on the page.
    table.fillRun = [](void* t, const PM_Run* r) { return PM_DLGenerator_FillRunOnPage(Gen(t), r); };
    table.drawLine = [](void* t, const PM_Line* l) { return PM_DLGenerator_DrawLine(Gen(t), l); };
    table.drawSpanSet = [](void* t, const PM_SpanSet* s) { return PM_DLGenerator_DrawSpanSet(Gen(t), s); };
    return table;
}();

}  // namespace

// Returns 1 in every case, so callers can return its result as their own. A null manager is
// accepted: the error is then only printed, as there is no message buffer or memory context to
// use.
int32_t PM_ClipManager_Fail(PM_ClipManager* cm, const char* unit, int32_t line) {
    std::printf("ERR:%s,%d\n", unit, line);
    if (cm != nullptr) {
        Note(cm, "ERR:%s,%d\n", unit, line);
        DCM_Trace(cm->memory, "ERR:%s,%d\n", unit, line);
    }
    return 1;
}

PM_ClipManager* PM_ClipManager_Create(IMG_MemoryContext* memory, int32_t width, int32_t height,
                                      int32_t saveDepth, PM_Generator* generator) {
    if (memory == nullptr || generator == nullptr || width < 0 || height < 0 || saveDepth < 0) return nullptr;
    auto* cm = static_cast<PM_ClipManager*>(IMG_Memory_Alloc(memory, sizeof(PM_ClipManager)));
    if (cm == nullptr) return nullptr;
    // The zeroes let Destroy tell what has been built when creation stops half way, and they start
    // the manager with no open build and no saved levels.
    std::memset(cm, 0, sizeof *cm);
    cm->memory = memory;
    cm->maxWidth = width;
    cm->maxHeight = height;
    cm->saveDepth = saveDepth;
    cm->generator = generator;
    // The choice is made once here and kept, so the generator given must keep its type for the
    // manager's lifetime.
    cm->output = generator->type == PM_GENERATOR_DISPLAY_LIST ? &kDisplayListOutput : &PM_ClipOutput_Generator;
    cm->outputTarget = generator;
    const uint64_t tableBytes = sizeof(PM_ClipSpan*) * static_cast<uint64_t>(height);
    const uint64_t stackBytes = sizeof(PM_ClipSave*) * (static_cast<uint64_t>(saveDepth) + 1);
    // Sizes are computed in 64 bits and held below 2^31, so the casts to 32 bits in the
    // allocations below lose nothing.
    bool ok = tableBytes < 0x80000000u && stackBytes < 0x80000000u;
    for (PM_ClipRegion* region : {&cm->current, &cm->build}) {
        if (!ok) break;
        region->pool = PM_NodePool_Create(memory, nullptr, 0, kChunkBytes, kPoolLimitBytes);
        region->rows = static_cast<PM_ClipSpan**>(IMG_Memory_Alloc(memory, static_cast<uint32_t>(tableBytes)));
        ok = region->pool != nullptr && region->rows != nullptr;
        if (ok) std::memset(region->rows, 0, tableBytes);
    }
    if (ok) {
        cm->saveStack = static_cast<PM_ClipSave**>(IMG_Memory_Alloc(memory, static_cast<uint32_t>(stackBytes)));
        ok = cm->saveStack != nullptr;
        if (ok) std::memset(cm->saveStack, 0, stackBytes);
    }
    if (!ok) {
        PM_ClipManager_Destroy(cm);
        return nullptr;
    }
    return cm;
}

// Also cleans up after a failed creation, so members may still be null. The manager itself goes
// last because its memory context is needed for the other frees, and the generator is left alone
// because it is not owned.
int32_t PM_ClipManager_Destroy(PM_ClipManager* cm) {
    if (cm == nullptr) return 0;
    if (cm->saveStack != nullptr) FreeLevels(cm);
    CloseImage(cm);
    for (PM_ClipRegion* region : {&cm->current, &cm->build}) {
        IMG_Memory_Free(cm->memory, region->rows);
        PM_NodePool_Destroy(region->pool);
    }
    IMG_Memory_Free(cm->memory, cm->saveStack);
    IMG_Memory_Free(cm->memory, cm);
    return 0;
}

int32_t PM_ClipManager_StartPage(PM_ClipManager* cm, int32_t width, int32_t height, int32_t colour,
                                 int64_t extra) {
    if (cm == nullptr) return PM_ClipManager_Fail(nullptr, kUnit, __LINE__);
    // The row tables hold exactly the creation height.
    if (width < 0 || height < 0 || width > cm->maxWidth || height > cm->maxHeight || width > kMaxPageSize ||
        height > kMaxPageSize)
        return CLIP_FAIL(cm);
    cm->pageWidth = width;
    cm->pageHeight = height;
    cm->state = 0;
    CloseImage(cm);
    FreeLevels(cm);
    // Clears the table to its full creation height, not the new page height. The previous page may
    // have been taller, and its row pointers must not outlive the pool reset.
    EmptyRegion(&cm->build, cm->maxHeight);
    EmptyRegion(&cm->current, cm->maxHeight);
    // Relies on the page size stored above. The page opens with everything visible, while saved
    // clips and any open build of the page before are gone.
    SetWholePage(cm, &cm->current);
    return cm->output->startPage(cm->outputTarget, width, height, colour, extra);
}

int32_t PM_ClipManager_FinishPage(PM_ClipManager* cm, PM_DLPage** outPage) {
    if (cm == nullptr) return PM_ClipManager_Fail(nullptr, kUnit, __LINE__);
    EmptyRegion(&cm->current, cm->pageHeight);
    EmptyRegion(&cm->build, cm->pageHeight);
    return cm->output->finishPage(cm->outputTarget, outPage);
}

int32_t PM_ClipManager_InitClip(PM_ClipManager* cm) {
    if (cm == nullptr) return PM_ClipManager_Fail(nullptr, kUnit, __LINE__);
    // Replaces only the current region. Saved levels remain and can still be restored.
    SetWholePage(cm, &cm->current);
    return 0;
}

// Places the old clip where the mode needs it. Union and difference edit it in build, while
// intersection and XOR leave it in current, the first to be read by the PM_Region_Intersect calls
// and the second to be combined by EndClip.
int32_t PM_ClipManager_StartClip(PM_ClipManager* cm, int32_t mode) {
    if (cm == nullptr) return PM_ClipManager_Fail(nullptr, kUnit, __LINE__);
    // A start during a build first ends that build.
    if (cm->state != 0 && PM_ClipManager_EndClip(cm) != 0) return 1;
    switch (mode) {
        case PM_CLIP_REPLACE:
            // Emptying the old clip before the swap makes it the new build region, so the
            // replacement starts from nothing.
            EmptyRegion(&cm->current, cm->pageHeight);
            SwapRegions(cm);
            break;
        case PM_CLIP_UNION:
        case PM_CLIP_DIFFERENCE:
            // After the swap build holds the old clip, ready to be added to or cut, and current
            // holds the region that the last EndClip or StartPage left empty.
            SwapRegions(cm);
            break;
        case PM_CLIP_XOR:
            break;
        default:
            mode = PM_CLIP_INTERSECT;
            break;
    }
    // Stored as mode plus one because 0 means that no build is open.
    cm->state = mode + 1;
    return 0;
}

int32_t PM_ClipManager_EndClip(PM_ClipManager* cm) {
    if (cm == nullptr) return PM_ClipManager_Fail(nullptr, kUnit, __LINE__);
    switch (cm->state) {
        case 0:
            return 0;
        case 1:
            EmptyRegion(&cm->current, cm->pageHeight);
            break;
        // State 5 is mode 4. The new shape is in build and the old clip in current, so toggling
        // the old spans into build keeps the pixels found in just one of them: build 2..5 and
        // current 4..8 give 2..3 and 6..8.
        case 5: {
            const PM_ClipRegion& cur = cm->current;
            for (int32_t r = 0; r < cm->pageHeight; ++r) {
                if (cur.kind == PM_CLIP_RECT) {
                    if (r < cur.y0 || r > cur.y1) continue;
                    // A failure returns before the swap, so the old clip stays in current and the
                    // build stays open.
                    if (PM_Region_ToggleSpan(cm, r, cur.x0, cur.x1) != 0) return 1;
                } else if (cur.kind == PM_CLIP_SPANS) {
                    for (const PM_ClipSpan* s = cur.rows[r]; s != nullptr; s = s->next)
                        if (PM_Region_ToggleSpan(cm, r, s->x0, s->x1) != 0) return 1;
                }
            }
            EmptyRegion(&cm->current, cm->pageHeight);
            break;
        }
        default:
            break;
    }
    // Order matters from here: the finished region must become current before Compact, which works
    // on current, and ClearBuild then empties the old region that the swap moved into build.
    SwapRegions(cm);
    PM_Region_Compact(cm);
    cm->state = 0;
    PM_Region_ClearBuild(cm);
    return 0;
}

int32_t PM_Region_AddSpan(PM_ClipManager* cm, int32_t row, int32_t x0, int32_t x1) {
    return BuildSpan(cm, row, x0, x1, RowAdd, false);
}

int32_t PM_Region_SubtractSpan(PM_ClipManager* cm, int32_t row, int32_t x0, int32_t x1) {
    return BuildSpan(cm, row, x0, x1, RowSubtract, true);
}

int32_t PM_Region_ToggleSpan(PM_ClipManager* cm, int32_t row, int32_t x0, int32_t x1) {
    return BuildSpan(cm, row, x0, x1, RowToggle, false);
}

int32_t PM_Region_IntersectSpan(PM_ClipManager* cm, int32_t row, int32_t x0, int32_t x1) {
    // Adds to build the parts of the span that the current clip also covers, so it needs the old
    // clip in current. With 2..4 and 8..12 in the row, 3..9 adds 3..4 and 8..9.
    if (!CutToPage(cm, row, x0, x1)) return 0;
    const PM_ClipRegion& cur = cm->current;
    if (cur.kind == PM_CLIP_RECT) {
        if (row < cur.y0 || row > cur.y1 || x1 < cur.x0 || x0 > cur.x1) return 0;
        return PM_Region_AddSpan(cm, row, std::max(x0, cur.x0), std::min(x1, cur.x1));
    }
    if (cur.kind != PM_CLIP_SPANS) return 0;
    // The list is sorted by column, so the walk can stop at the first span that begins beyond x1.
    for (const PM_ClipSpan* s = cur.rows[row]; s != nullptr && s->x0 <= x1; s = s->next) {
        if (s->x1 < x0) continue;
        if (PM_Region_AddSpan(cm, row, std::max<int32_t>(x0, s->x0), std::min<int32_t>(x1, s->x1)) != 0) return 1;
    }
    return 0;
}

int32_t PM_Region_AddRect(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (x1 < x0 || y1 < y0) return 0;
    if (x1 < 0 || y1 < 0 || x0 >= cm->pageWidth || y0 >= cm->pageHeight) return 0;
    PM_ClipRegion* b = &cm->build;
    const int32_t cx0 = std::max(x0, 0), cy0 = std::max(y0, 0);
    const int32_t cx1 = std::min(x1, cm->pageWidth - 1), cy1 = std::min(y1, cm->pageHeight - 1);
    // The first rectangle into an empty build is stored as bounds alone and takes no span nodes.
    // Many clips are never more than this.
    if (b->kind == PM_CLIP_EMPTY) {
        b->kind = PM_CLIP_RECT;
        b->x0 = cx0, b->y0 = cy0, b->x1 = cx1, b->y1 = cy1;
        return 0;
    }
    // A rectangle already covered changes nothing, and leaving here spares the expansion into
    // spans. Otherwise the first AddSpan below converts the region.
    if (b->kind == PM_CLIP_RECT && b->x0 <= cx0 && cx1 <= b->x1 && b->y0 <= cy0 && cy1 <= b->y1) return 0;
    for (int32_t r = cy0; r <= cy1; ++r)
        if (PM_Region_AddSpan(cm, r, cx0, cx1) != 0) return 1;
    return 0;
}

int32_t PM_Region_SubtractRect(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (x1 < x0 || y1 < y0) return 0;
    PM_ClipRegion* b = &cm->build;
    if (b->kind == PM_CLIP_EMPTY) return 0;
    if (b->kind == PM_CLIP_RECT) {
        // Full cover makes the region truly empty again, and a rectangle that misses it is
        // ignored. Only a partial cut goes on to turn the build region into spans.
        if (x0 <= b->x0 && b->x1 <= x1 && y0 <= b->y0 && b->y1 <= y1) {
            EmptyRegion(b, cm->pageHeight);
            return 0;
        }
        if (x1 < b->x0 || x0 > b->x1 || y1 < b->y0 || y0 > b->y1) return 0;
    }
    const int32_t r0 = std::max(y0, 0), r1 = std::min(y1, cm->pageHeight - 1);
    for (int32_t r = r0; r <= r1; ++r)
        if (PM_Region_SubtractSpan(cm, r, x0, x1) != 0) return 1;
    return 0;
}

int32_t PM_Region_IntersectRect(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (x1 < x0 || y1 < y0) return 0;
    const PM_ClipRegion& cur = cm->current;
    if (cur.kind == PM_CLIP_RECT) {
        if (x1 < cur.x0 || x0 > cur.x1 || y1 < cur.y0 || y0 > cur.y1) return 0;
        // The overlap of two rectangles is a rectangle, so passing it to AddRect lets an empty
        // build keep the compact form.
        return PM_Region_AddRect(cm, std::max(x0, cur.x0), std::max(y0, cur.y0), std::min(x1, cur.x1),
                                 std::min(y1, cur.y1));
    }
    if (cur.kind != PM_CLIP_SPANS) return 0;
    const int32_t r0 = std::max(y0, 0), r1 = std::min(y1, cm->pageHeight - 1);
    for (int32_t r = r0; r <= r1; ++r)
        if (PM_Region_IntersectSpan(cm, r, x0, x1) != 0) return 1;
    return 0;
}

void PM_Region_Compact(PM_ClipManager* cm) {
    PM_ClipRegion* region = &cm->current;
    if (region->kind != PM_CLIP_SPANS) return;
    for (int32_t r = 0; r < cm->pageHeight; ++r) {
        for (PM_ClipSpan* s = region->rows[r]; s != nullptr; s = s->next) {
            // Joins spans that overlap or touch, as RowToggle may leave them: 2..4 and 5..7 become
            // 2..7. The same span is tested again after each merge, since its new end may reach
            // the next one.
            while (s->next != nullptr && s->x1 + 1 >= s->next->x0) {
                PM_ClipSpan* n = s->next;
                s->x1 = std::max(s->x1, n->x1);
                s->next = n->next;
                DropSpan(region, n);
            }
        }
    }
}

void PM_Region_ClearBuild(PM_ClipManager* cm) { EmptyRegion(&cm->build, cm->pageHeight); }

int32_t PM_ClipManager_SaveClip(PM_ClipManager* cm) {
    if (cm == nullptr) return PM_ClipManager_Fail(nullptr, kUnit, __LINE__);
    // While a build is open current may hold no usable clip, since StartClip may have swapped or
    // emptied it.
    if (cm->state != 0) return CLIP_FAIL(cm);
    if (cm->top >= cm->saveDepth) {
        DCM_Trace(cm->memory, "Clip Save Limit, Current Level %d\n", cm->top);
        CLIP_FAIL(cm);
        // Comes after CLIP_FAIL on purpose, because that call writes its own text to the same
        // message and would replace this one.
        Note(cm, "Clip Save Limit, Current Level %d\n", cm->top);
        return 1;
    }
    const PM_ClipRegion& cur = cm->current;
    int64_t count = 0;
    // A rectangle is saved as two records, one for its top row and one for its bottom row, both
    // with the same columns.
    if (cur.kind == PM_CLIP_RECT) count = 2;
    if (cur.kind == PM_CLIP_SPANS) CountSpans(cm, &cur, &count);
    // A 6-byte header is followed by 6 bytes for each record, so three spans take 24 bytes and an
    // empty clip takes 6.
    const uint64_t bytes = 6 + 6 * static_cast<uint64_t>(count);
    if (count > 0xFFFFFFFFll || bytes >= 0x80000000u) return CLIP_FAIL(cm);
    auto* level = static_cast<PM_ClipSave*>(IMG_Memory_Alloc(cm->memory, static_cast<uint32_t>(bytes)));
    if (level == nullptr) return CLIP_FAIL(cm);
    level->kind = static_cast<uint16_t>(cur.kind);
    level->countHigh = 0;
    level->countLow = 0;
    PM_Run* records = level->records;
    if (cur.kind == PM_CLIP_RECT) {
        records[0] = {static_cast<int16_t>(cur.y0), static_cast<int16_t>(cur.x0), static_cast<int16_t>(cur.x1)};
        records[1] = {static_cast<int16_t>(cur.y1), static_cast<int16_t>(cur.x0), static_cast<int16_t>(cur.x1)};
    } else if (cur.kind == PM_CLIP_SPANS) {
        int64_t k = 0;
        for (int32_t r = 0; r < cm->pageHeight; ++r)
            for (const PM_ClipSpan* s = cur.rows[r]; s != nullptr; s = s->next)
                records[k++] = {static_cast<int16_t>(r), s->x0, s->x1};
        // The count is split into two 16-bit halves: 70,000 is stored as 1 and 4,464. For a
        // rectangle both stay 0, as the kind alone says how many records there are.
        level->countHigh = static_cast<uint16_t>(static_cast<uint64_t>(count) >> 16);
        level->countLow = static_cast<uint16_t>(count & 0xFFFF);
    }
    // The level is pushed only when complete, so every failure above leaves the stack as it was.
    cm->saveStack[++cm->top] = level;
    return 0;
}

int32_t PM_ClipManager_RestoreClip(PM_ClipManager* cm) {
    if (cm == nullptr) return PM_ClipManager_Fail(nullptr, kUnit, __LINE__);
    if (cm->state != 0) return CLIP_FAIL(cm);
    if (cm->top == 0) {
        DCM_Trace(cm->memory, "Clip Restore Limit, Current Level %d\n", 0);
        CLIP_FAIL(cm);
        Note(cm, "Clip Restore Limit, Current Level %d\n", 0);
        return 1;
    }
    PM_ClipSave* level = cm->saveStack[cm->top];
    // Taken off the stack before the rebuild, so a level is used up even when restoring it fails,
    // and FreeLevels cannot free it a second time.
    cm->saveStack[cm->top--] = nullptr;
    PM_ClipRegion* cur = &cm->current;
    EmptyRegion(cur, cm->pageHeight);
    const PM_Run* records = level->records;
    int32_t result = 0;
    if (level->kind == PM_CLIP_RECT) {
        cur->kind = PM_CLIP_RECT;
        cur->y0 = records[0].row, cur->x0 = records[0].x0, cur->x1 = records[0].x1;
        cur->y1 = records[1].row;
    } else if (level->kind == PM_CLIP_SPANS) {
        cur->kind = PM_CLIP_SPANS;
        const uint32_t count = (uint32_t{level->countHigh} << 16) | level->countLow;
        PM_ClipSpan* tail = nullptr;
        int32_t tailRow = -1;
        for (uint32_t k = 0; k < count; ++k) {
            const PM_Run& rec = records[k];
            if (rec.row < 0 || rec.row >= cm->pageHeight) continue;
            PM_ClipSpan* span = NewSpan(cur, rec.x0, rec.x1, nullptr);
            if (span == nullptr) {
                result = CLIP_FAIL(cm);
                break;
            }
            // Records of one row follow each other, so a span is linked behind the last one while
            // the row stays the same and otherwise starts a new row. Records 3:2..4, 3:8..9 and
            // 4:0..1 give two spans in row 3 and one in row 4.
            if (rec.row == tailRow && tail != nullptr) tail->next = span;
            else cur->rows[rec.row] = span;
            tail = span;
            tailRow = rec.row;
        }
    }
    IMG_Memory_Free(cm->memory, level);
    return result;
}

int32_t PM_ClipManager_OffsetClip(PM_ClipManager* cm, int32_t dx, int32_t dy) {
    if (cm == nullptr) return PM_ClipManager_Fail(nullptr, kUnit, __LINE__);
    PM_ClipRegion* cur = &cm->current;
    if (cur->kind == PM_CLIP_RECT) {
        // If either axis leaves the page the region is emptied, so it does not matter that the
        // rows may already have been shifted when the columns fail.
        if (!ShiftAxis(cur->y0, cur->y1, dy, cm->pageHeight) || !ShiftAxis(cur->x0, cur->x1, dx, cm->pageWidth))
            EmptyRegion(cur, cm->pageHeight);
        return 0;
    }
    if (cur->kind != PM_CLIP_SPANS) return 0;
    const int32_t h = cm->pageHeight;
    if (dy != 0) {
        // No row would stay on the page. Handling this first also keeps r + dy below within range.
        if (dy >= h || dy <= -h) {
            EmptyRegion(cur, h);
            cur->kind = PM_CLIP_SPANS;
        } else if (dy > 0) {
            // Moving down starts at the bottom row, so a target row has been moved or released
            // before it is overwritten. With 10 rows and dy 3, rows 9 to 7 return their spans to
            // the pool, then row 6 moves to 9, row 5 to 8 and so on.
            for (int32_t r = h - 1; r >= 0; --r) {
                if (r + dy < h) cur->rows[r + dy] = cur->rows[r];
                else for (PM_ClipSpan* s = cur->rows[r]; s != nullptr;) {
                    PM_ClipSpan* n = s->next;
                    DropSpan(cur, s);
                    s = n;
                }
                cur->rows[r] = nullptr;
            }
        } else {
            // Moving up needs the opposite order, from the top row down, for the same reason.
            for (int32_t r = 0; r < h; ++r) {
                if (r + dy >= 0) cur->rows[r + dy] = cur->rows[r];
                else for (PM_ClipSpan* s = cur->rows[r]; s != nullptr;) {
                    PM_ClipSpan* n = s->next;
                    DropSpan(cur, s);
                    s = n;
                }
                cur->rows[r] = nullptr;
            }
        }
    }
    if (dx != 0)
        for (int32_t r = 0; r < h; ++r) ShiftRowColumns(cm, cur, r, dx);
    return 0;
}

int32_t PM_ClipManager_RunsInRect(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                  PM_Run** list, int32_t* count) {
    // On success the caller owns the array and frees it through the manager's memory context. No
    // overlap is also success, with a null list and a count of 0.
    if (cm == nullptr || list == nullptr || count == nullptr) return PM_ClipManager_Fail(cm, kUnit, __LINE__);
    *list = nullptr;
    *count = 0;
    const PM_ClipRegion& cur = cm->current;
    const int32_t r0 = std::max(y0, 0), r1 = std::min(y1, cm->pageHeight - 1);
    if (cur.kind == PM_CLIP_EMPTY || x1 < x0 || r1 < r0) return 0;
    // Two passes over the clip: count, then copy into one array.
    int64_t n = 0;
    // Both passes must apply the same tests, as the second fills exactly the number of entries
    // that the first counted.
    for (int pass = 0; pass < 2; ++pass) {
        int64_t k = 0;
        for (int32_t r = r0; r <= r1; ++r) {
            if (cur.kind == PM_CLIP_RECT) {
                // Having passed this test, the cut columns lie inside the clip, so the 16-bit
                // casts hold even if x0 or x1 is far off the page.
                if (r < cur.y0 || r > cur.y1 || x1 < cur.x0 || x0 > cur.x1) continue;
                if (pass == 1)
                    (*list)[k] = {static_cast<int16_t>(r), static_cast<int16_t>(std::max(x0, cur.x0)),
                                  static_cast<int16_t>(std::min(x1, cur.x1))};
                ++k;
                continue;
            }
            for (const PM_ClipSpan* s = cur.rows[r]; s != nullptr && s->x0 <= x1; s = s->next) {
                if (s->x1 < x0) continue;
                if (pass == 1)
                    (*list)[k] = {static_cast<int16_t>(r), static_cast<int16_t>(std::max<int32_t>(x0, s->x0)),
                                  static_cast<int16_t>(std::min<int32_t>(x1, s->x1))};
                ++k;
            }
        }
        if (pass == 1) break;
        n = k;
        if (n == 0) return 0;
        const uint64_t bytes = sizeof(PM_Run) * static_cast<uint64_t>(n);
        if (n > 0x7FFFFFFF || bytes >= 0x80000000u) return CLIP_FAIL(cm);
        *list = static_cast<PM_Run*>(IMG_Memory_Alloc(cm->memory, static_cast<uint32_t>(bytes)));
        if (*list == nullptr) return CLIP_FAIL(cm);
    }
    *count = static_cast<int32_t>(n);
    return 0;
}

int32_t PM_ClipManager_ClipRectangle(PM_ClipManager* cm, PM_ClipRect* rect, int32_t* result, PM_Run** list,
                                     int32_t* count) {
    // Reports 0 when nothing is visible, 1 when the visible part is one rectangle, now in rect,
    // and 2 when it is a list of runs that the caller must free.
    if (cm == nullptr || rect == nullptr || result == nullptr || list == nullptr || count == nullptr)
        return PM_ClipManager_Fail(cm, kUnit, __LINE__);
    *result = 0;
    *list = nullptr;
    *count = 0;
    const PM_ClipRegion& cur = cm->current;
    if (rect->x1 < rect->x0 || rect->y1 < rect->y0) return 0;
    if (cur.kind == PM_CLIP_RECT) {
        if (rect->x1 < cur.x0 || rect->x0 > cur.x1 || rect->y1 < cur.y0 || rect->y0 > cur.y1) return 0;
        rect->x0 = std::max(rect->x0, cur.x0);
        rect->y0 = std::max(rect->y0, cur.y0);
        rect->x1 = std::min(rect->x1, cur.x1);
        rect->y1 = std::min(rect->y1, cur.y1);
        *result = 1;
        return 0;
    }
    // Unlike the branch above, this changes rect before the outcome is known, so for results 0 and
    // 2 it holds the page-cut bounds and not the visible area.
    rect->x0 = std::max(rect->x0, 0);
    rect->y0 = std::max(rect->y0, 0);
    rect->x1 = std::min(rect->x1, cm->pageWidth - 1);
    rect->y1 = std::min(rect->y1, cm->pageHeight - 1);
    PM_Run* runs = nullptr;
    int32_t n = 0;
    if (PM_ClipManager_RunsInRect(cm, rect->x0, rect->y0, rect->x1, rect->y1, &runs, &n) != 0) return 1;
    if (n == 0) return 0;
    bool isRect = true;
    // The runs form a rectangle when rows follow without a gap and have equal columns. A row with
    // two spans fails the row test, because its second run repeats the row number.
    for (int32_t k = 1; k < n && isRect; ++k)
        isRect = runs[k].row == runs[0].row + k && runs[k].x0 == runs[0].x0 && runs[k].x1 == runs[0].x1;
    if (isRect) {
        *rect = {runs[0].row, runs[n - 1].row, runs[0].x0, runs[0].x1};
        IMG_Memory_Free(cm->memory, runs);
        *result = 1;
        return 0;
    }
    *result = 2;
    *list = runs;
    *count = n;
    return 0;
}
