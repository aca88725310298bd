/*
 * Works out the columns and rows that display-list objects cover and merges them into one box per
 * tag for a page. The page function clears its result arrays, then either marks the whole page
 * when raster content or the fallback pass calls for it, or walks the start list of each row and
 * merges the extent of each object found. Object data are decoded from the bytes right behind the
 * object header, by the kind bits of its flags. No extent is kept between calls.
 */
#include "render/renderer/RND_DLObjectCheck.h"

#include <algorithm>
#include <cstring>

#include "render/imager/IMG_MemoryContext.h"
#include "render/pagemanager/PM_DLFormat.h"
#include "render/renderer/RND_DLRenderer.h"

namespace {

constexpr const char* kUnit = "RND_DLObjectCheck";

int32_t Fail(int32_t line) { return RND_ReportError(kUnit, line); }

// The fields behind an object header need not be aligned for T, so they are copied instead of read
// through a cast pointer.
template <typename T>
T ReadField(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Walks the codes of a run-list object without changing them.
void RunListExtent(const PM_DLObject* o, int32_t* left, int32_t* right, int32_t* rows) {
    // The data open with the inclusive ends of the first run, 16 bits each; codes start at byte 4
    // and place each later run relative to the left end of the one before.
    const uint8_t* d = reinterpret_cast<const uint8_t*>(o) + sizeof(PM_DLObject);
    const int32_t end = o->codeBytes;
    int32_t x0 = ReadField<uint16_t>(d);
    int32_t x1 = ReadField<uint16_t>(d + 2);
    int32_t lo = x0;
    int32_t hi = x1;
    int32_t count = 1;
    int32_t offset = 4;
    while (offset < end) {
        const uint8_t* p = d + offset;
        // This code adds p[1] rows and leaves the run's ends alone, so only the count changes.
        if (p[0] == 0x80) {
            count += p[1];
            offset += 2;
            continue;
        }
        // dx moves the left end, w is the new width and r is 1 when the run opens a new row. One
        // byte holds dx -4..3 and w up to 7, two bytes dx -64..63 and w up to 63, four bytes dx
        // -16384..16383 and w up to 16383. For example 0x2D gives dx 1, w 2, r 1.
        int32_t dx, w, r, length;
        if (p[0] < 0x80) {
            dx = (p[0] & 7) - 4, w = (p[0] >> 4) & 7, r = (p[0] >> 3) & 1, length = 1;
        } else if (p[0] < 0xC0) {
            dx = (p[1] & 0x7F) - 64, w = p[0] & 0x3F, r = p[1] >> 7, length = 2;
        } else {
            dx = (((p[2] & 0x7F) << 8) | p[3]) - 0x4000, w = ((p[0] & 0x3F) << 8) | p[1], r = p[2] >> 7, length = 4;
        }
        int32_t repeats = 1;
        int32_t after = offset + length;
        // A byte below 0x10 after a code is its repeat count: 1..15 directly, or 0 with the count
        // in the next byte. The bytes 0x2D 0x03 shift the run right by one three times, so a left
        // end of 10 goes to 11, 12 and 13 and three rows are added.
        if (after < end && d[after] < 0x10) {
            if (d[after] == 0) {
                repeats = after + 1 < end ? d[after + 1] : 1;
                after += 2;
            } else {
                repeats = d[after];
                after += 1;
            }
        }
        for (int32_t k = 0; k < repeats; ++k) {
            x0 += dx;
            x1 = x0 + w - 1;
            lo = std::min(lo, x0);
            hi = std::max(hi, x1);
            count += r;
        }
        offset = after;
    }
    *left = lo;
    *right = hi;
    *rows = count;
}

}  // namespace

RND_DLObjectCheck* RND_DLObjectCheck_Create(IMG_MemoryContext* memory) {
    if (memory == nullptr) return nullptr;
    auto* c = static_cast<RND_DLObjectCheck*>(IMG_Memory_Alloc(memory, sizeof(RND_DLObjectCheck)));
    if (c == nullptr) return nullptr;
    c->memory = memory;
    c->width = 0;
    c->height = 0;
    return c;
}

int32_t RND_DLObjectCheck_Destroy(RND_DLObjectCheck* c) {
    if (c == nullptr) return 1;
    IMG_Memory_Free(c->memory, c);
    return 0;
}

int32_t RND_DLObjectCheck_ObjectExtent(RND_DLObjectCheck* c, const PM_DLObject* o, int32_t* left, int32_t* right,
                                       int32_t* rows) {
    const uint8_t* d = reinterpret_cast<const uint8_t*>(o) + sizeof(PM_DLObject);
    const int32_t n = o->rows;
    switch (o->flags & PM_DLF_KIND_MASK) {
        case PM_DLK_RECT:
            *left = ReadField<uint16_t>(d);
            *right = ReadField<uint16_t>(d + 2);
            *rows = n;
            return 0;
        case PM_DLK_THINLINE: {
            const int64_t x = ReadField<int32_t>(d);
            // Positions are 16.16 and the sum is 64-bit, since slope times rows can pass 32 bits.
            // The end is taken after n steps: x 5.0 with step 0.5 over 4 rows ends at 7.0 and
            // covers columns 5..7.
            const int64_t end = x + int64_t{ReadField<int32_t>(d + 4)} * n;
            *left = static_cast<int32_t>(std::min(x, end) >> 16);
            *right = static_cast<int32_t>(std::max(x, end) >> 16);
            *rows = n;
            return 0;
        }
        case PM_DLK_TRAP_TRUNC:
        case PM_DLK_TRAP_ROUND: {
            const int32_t x0 = ReadField<int32_t>(d);
            const int32_t x1 = ReadField<int32_t>(d + 4);
            // Both edges are straight, so their extremes lie at the first position or after n
            // steps; comparing the two covers slopes of either sign. The rounded kind subtracts 1
            // on the right because its rounded edge is the column after the last.
            const auto e0 = static_cast<int32_t>(x0 + int64_t{ReadField<int32_t>(d + 8)} * n);
            const auto e1 = static_cast<int32_t>(x1 + int64_t{ReadField<int32_t>(d + 12)} * n);
            if ((o->flags & PM_DLF_KIND_MASK) == PM_DLK_TRAP_TRUNC) {
                *left = std::min(x0 >> 16, e0 >> 16);
                *right = std::max(x1 >> 16, e1 >> 16);
            } else {
                *left = std::min(PM_DLRoundEdge(x0), PM_DLRoundEdge(e0));
                *right = std::max(PM_DLRoundEdge(x1), PM_DLRoundEdge(e1)) - 1;
            }
            *rows = n;
            return 0;
        }
        case PM_DLK_RUNLIST:
            // The row count comes from the codes here, not from the object's rows field.
            RunListExtent(o, left, right, rows);
            return 0;
        default:
            return Fail(255);
    }
}

int32_t RND_DLObjectCheck_PageExtents(RND_DLObjectCheck* c, const PM_DLPage* page, int32_t mode, int32_t compute,
                                      int32_t x0[16], int32_t y0[16], int32_t x1[16], int32_t y1[16]) {
    // Cleared before the arguments are checked, so the caller finds -1 in all entries even after
    // those checks fail.
    for (int32_t k = 0; k < 16; ++k) x0[k] = y0[k] = x1[k] = y1[k] = -1;
    if (c == nullptr || page == nullptr) return Fail(60);
    const auto width = static_cast<int32_t>(page->width);
    const auto height = static_cast<int32_t>(page->height);
    c->width = width;
    c->height = height;
    auto whole = [&](int32_t count) {
        for (int32_t k = 0; k < count; ++k) x0[k] = 0, y0[k] = 0, x1[k] = width - 1, y1[k] = height - 1;
    };
    auto tags = [&]() -> int32_t {
        // Each box starts inside out, so the first object of a tag sets all four sides through min
        // and max.
        for (int32_t t = 0; t < 4; ++t) x0[t] = width, y0[t] = height, x1[t] = -1, y1[t] = -1;
        const PM_DLLineTable* table = page->lineTable;
        for (int32_t row = 0; table != nullptr && row < height; ++row) {
            // An object hangs on the list of its first row, so a height of n rows puts its last
            // row at row + n - 1. A null table yields no objects.
            for (const PM_DLObject* o = table->startList[row]; o != nullptr; o = o->next) {
                int32_t l = 0, r = 0, n = 0;
                if (RND_DLObjectCheck_ObjectExtent(c, o, &l, &r, &n) != 0) return 1;
                const int32_t t = static_cast<int32_t>(o->flags & PM_DLF_TAG_MASK);
                x0[t] = std::min(x0[t], l);
                y0[t] = std::min(y0[t], row);
                x1[t] = std::max(x1[t], r);
                y1[t] = std::max(y1[t], row + n - 1);
            }
        }
        for (int32_t t = 0; t < 4; ++t) {
            // A tag that met no object still has its starting values and goes back to -1.
            if (x0[t] == width || y0[t] == height || x1[t] == -1 || y1[t] == -1) x0[t] = y0[t] = x1[t] = y1[t] = -1;
        }
        return 0;
    };
    if (compute == 0) {
        if (mode == 2 || mode == 4) return 0;
        return Fail(67);
    }
    if (mode == 2) {
        // Boxes per tag are built only when the page has neither raster content nor a fallback
        // pass; otherwise the first four entries cover the page.
        if (page->fallbackPass != 1 && page->backgroundHasRaster != 1 && page->hasRasterObjects != 1) return tags();
        whole(4);
        return 0;
    }
    if (mode == 4) {
        // Raster content is tested before the fallback pass and wins when both are set: four
        // entries are filled, against all 16 for the fallback pass alone.
        if (page->backgroundHasRaster == 1 || page->hasRasterObjects == 1) {
            whole(4);
            return 0;
        }
        if (page->fallbackPass != 1) return tags();
        whole(16);
        return 0;
    }
    return Fail(110);
}
