#include "render/renderer/RND_RunList.h"

#include <cstring>

#include "render/imager/IMG_MemoryContext.h"

namespace {

// First column in [x, last] whose bit equals `set`, or last + 1.
int32_t Scan(const uint64_t* bits, int32_t x, int32_t last, bool set) {
    int32_t w = x >> 6;
    uint64_t word = set ? bits[w] : ~bits[w];
    word &= ~uint64_t{0} << (x & 63);
    const int32_t lastWord = last >> 6;
    while (word == 0) {
        if (++w > lastWord) return last + 1;
        word = set ? bits[w] : ~bits[w];
    }
    const int32_t found = (w << 6) + __builtin_ctzll(word);
    return found <= last ? found : last + 1;
}

void SetRange(uint64_t* bits, int32_t a, int32_t b) {
    const int32_t wa = a >> 6;
    const int32_t wb = b >> 6;
    const uint64_t head = ~uint64_t{0} << (a & 63);
    const uint64_t tail = ~uint64_t{0} >> (63 - (b & 63));
    if (wa == wb) {
        bits[wa] |= head & tail;
        return;
    }
    bits[wa] |= head;
    for (int32_t w = wa + 1; w < wb; ++w) bits[w] = ~uint64_t{0};
    bits[wb] |= tail;
}

bool SameValue(const ES_EdgeRun& a, const ES_EdgeRun& b) {
    if (a.flags != b.flags) return false;
    if ((a.flags & ES_RUN_PIXELS) != 0) return a.value == b.value;
    return static_cast<uint32_t>(a.value) == static_cast<uint32_t>(b.value);
}

}  // namespace

RND_RunList* RND_RunList_Create(IMG_MemoryContext* memory, int32_t maxWidth, int32_t maxHeight) {
    if (memory == nullptr || maxWidth <= 0 || maxHeight <= 0) return nullptr;
    auto* list = static_cast<RND_RunList*>(IMG_Memory_Alloc(memory, sizeof(RND_RunList)));
    if (list == nullptr) return nullptr;
    std::memset(list, 0, sizeof *list);
    list->memory = memory;
    list->maxWidth = maxWidth;
    list->maxHeight = maxHeight;
    const int32_t words = (maxWidth + 63) / 64;
    list->covered = static_cast<uint64_t*>(IMG_Memory_Alloc(memory, static_cast<uint32_t>(words * 8)));
    list->starts = static_cast<uint64_t*>(IMG_Memory_Alloc(memory, static_cast<uint32_t>(words * 8)));
    list->startItem = static_cast<int32_t*>(IMG_Memory_Alloc(memory, static_cast<uint32_t>(maxWidth * 4)));
    list->items = static_cast<ES_EdgeRun*>(
        IMG_Memory_Alloc(memory, static_cast<uint32_t>(maxWidth * sizeof(ES_EdgeRun))));
    if (list->covered == nullptr || list->starts == nullptr || list->startItem == nullptr ||
        list->items == nullptr) {
        RND_RunList_Destroy(list);
        return nullptr;
    }
    std::memset(list->covered, 0, static_cast<size_t>(words) * 8);
    std::memset(list->starts, 0, static_cast<size_t>(words) * 8);
    list->words = words;
    list->loWord = words;
    list->hiWord = -1;
    list->sorted = 1;
    return list;
}

void RND_RunList_Destroy(RND_RunList* list) {
    if (list == nullptr) return;
    IMG_MemoryContext* memory = list->memory;
    if (list->items != nullptr) IMG_Memory_Free(memory, list->items);
    if (list->startItem != nullptr) IMG_Memory_Free(memory, list->startItem);
    if (list->starts != nullptr) IMG_Memory_Free(memory, list->starts);
    if (list->covered != nullptr) IMG_Memory_Free(memory, list->covered);
    IMG_Memory_Free(memory, list);
}

int32_t RND_RunList_StartPage(RND_RunList* list, int32_t width, int32_t height) {
    if (width < 0 || width > list->maxWidth) return 1;
    list->width = width;
    list->height = height;
    list->words = (width + 63) / 64;
    return 0;
}

void RND_RunList_Begin(RND_RunList* list, ES_EdgeRun* outputRuns) {
    list->output = outputRuns;
    list->itemCount = 0;
    // Words outside the touched range are clear already.
    if (list->loWord <= list->hiWord) {
        const size_t n = static_cast<size_t>(list->hiWord - list->loWord + 1) * 8;
        std::memset(list->covered + list->loWord, 0, n);
        std::memset(list->starts + list->loWord, 0, n);
    }
    list->loWord = (list->maxWidth + 63) / 64;
    list->hiWord = -1;
    list->bitmapLines = list->sorted != 0 ? 0 : list->bitmapLines + 1;
    constexpr int32_t kRetrySorted = 128;
    list->sorted = list->bitmapLines % kRetrySorted == 0 ? 1 : 0;
    list->rightStart = list->maxWidth;
    list->gapLo = -1;
    list->gapHi = list->width;
    list->falling = 0;
    // Enough for the gap to settle where a row's offers go; a line whose
    // offers keep jumping across many pieces is cheaper as a bitmap.
    list->moveBudget = 32;
}

namespace {

// Turns a sorted line into its bitmap: the pieces closed up in x order, their
// columns claimed and indexed.
void MakeBitmap(RND_RunList* list) {
    const int32_t right = list->maxWidth - list->rightStart;
    if (right > 0) {
        std::memmove(list->items + list->itemCount, list->items + list->rightStart,
                     static_cast<size_t>(right) * sizeof(ES_EdgeRun));
        list->itemCount += right;
    }
    list->sorted = 0;
    if (list->itemCount == 0) return;
    const int32_t lo = list->items[0].x0 >> 6;
    const int32_t hi = list->items[list->itemCount - 1].x1 >> 6;
    if (lo < list->loWord) list->loWord = lo;
    if (hi > list->hiWord) list->hiWord = hi;
    for (int32_t i = 0; i < list->itemCount; ++i) {
        const ES_EdgeRun& item = list->items[i];
        list->startItem[item.x0] = i;
        list->starts[item.x0 >> 6] |= uint64_t{1} << (item.x0 & 63);
        SetRange(list->covered, item.x0, item.x1);
    }
}

}  // namespace

int32_t RND_RunList_InsertMoving(RND_RunList* list, uint64_t value, int32_t flags, int32_t x0, int32_t x1) {
    ES_EdgeRun* items = list->items;
    const int32_t end = list->maxWidth;
    int32_t left = list->itemCount;
    int32_t right = list->rightStart;
    int32_t budget = list->moveBudget;
    const bool falling = x0 <= list->gapLo;
    // Pieces pass the gap until the offer's place is reached; an offer over a
    // piece ends it there, as does the budget.
    if (falling) {
        while (left > 0 && items[left - 1].x1 >= x0 && budget > 0) {
            items[--right] = items[--left];
            --budget;
        }
    } else {
        while (right < end && items[right].x0 <= x1 && budget > 0) {
            items[left++] = items[right++];
            --budget;
        }
    }
    list->itemCount = left;
    list->rightStart = right;
    list->moveBudget = budget;
    list->gapLo = left > 0 ? items[left - 1].x1 : -1;
    list->gapHi = right < end ? items[right].x0 : list->width;
    if (x0 > list->gapLo && x1 < list->gapHi) {
        list->falling = falling ? 1 : 0;
        RND_RunList_PutInGap(list, value, flags, x0, x1);
        return 0;
    }
    MakeBitmap(list);
    if ((x0 >> 6) < list->loWord) list->loWord = x0 >> 6;
    if ((x1 >> 6) > list->hiWord) list->hiWord = x1 >> 6;
    return RND_RunList_InsertSpan(list, value, flags, x0, x1);
}

int32_t RND_RunList_InsertSpan(RND_RunList* list, uint64_t value, int32_t flags, int32_t x0, int32_t x1) {
    int32_t x = x0;
    while (x <= x1) {
        const int32_t p = Scan(list->covered, x, x1, false);
        if (p > x1) break;
        const int32_t q = Scan(list->covered, p, x1, true);
        ES_EdgeRun& item = list->items[list->itemCount];
        item.flags = flags;
        item.x0 = static_cast<int16_t>(p);
        item.x1 = static_cast<int16_t>(q - 1);
        item.value = value;
        list->startItem[p] = list->itemCount++;
        list->starts[p >> 6] |= uint64_t{1} << (p & 63);
        SetRange(list->covered, p, q - 1);  // the rest of x0..x1 was claimed already
        x = q;
    }
    return 0;
}

namespace {

// Finish, with the unclaimed stretches written as `fill` when kFill is set;
// the pieces taken in x order from the sorted items or from the bitmap.
template <bool kFill, bool kSorted>
int32_t FinishLine(RND_RunList* list, ES_EdgeRun fill, int32_t* count) {
    int32_t out = 0;
    ES_EdgeRun* runs = list->output;
    auto put = [&](const ES_EdgeRun& run) {
        if (out > 0 && SameValue(runs[out - 1], run)) {
            runs[out - 1].x1 = run.x1;
        } else {
            runs[out++] = run;
        }
    };
    int32_t next = 0;  // first column not written yet
    auto piece = [&](const ES_EdgeRun& item, int32_t x) {  // x = item.x0
        if constexpr (kFill) {
            if (x > next) {
                fill.x0 = static_cast<int16_t>(next);
                fill.x1 = static_cast<int16_t>(x - 1);
                put(fill);
            }
            next = item.x1 + 1;
        }
        put(item);
    };
    if constexpr (kSorted) {
        for (int32_t i = 0; i < list->itemCount; ++i) piece(list->items[i], list->items[i].x0);
        for (int32_t i = list->rightStart; i < list->maxWidth; ++i) piece(list->items[i], list->items[i].x0);
    } else {
        const int32_t hi = list->hiWord < list->words - 1 ? list->hiWord : list->words - 1;
        for (int32_t w = list->loWord; w <= hi; ++w) {
            uint64_t word = list->starts[w];
            while (word != 0) {
                const int32_t x = (w << 6) + __builtin_ctzll(word);
                word &= word - 1;
                piece(list->items[list->startItem[x]], x);
            }
        }
    }
    if constexpr (kFill) {
        if (next < list->width) {
            fill.x0 = static_cast<int16_t>(next);
            fill.x1 = static_cast<int16_t>(list->width - 1);
            put(fill);
        }
    }
    list->itemCount = out;
    *count = out;
    return 0;
}

}  // namespace

int32_t RND_RunList_Finish(RND_RunList* list, int32_t* count) {
    return list->sorted != 0 ? FinishLine<false, true>(list, ES_EdgeRun{}, count)
                             : FinishLine<false, false>(list, ES_EdgeRun{}, count);
}

int32_t RND_RunList_FinishFilled(RND_RunList* list, uint64_t value, int32_t flags, int32_t* count) {
    ES_EdgeRun fill{};
    fill.flags = flags;
    fill.value = value;
    return list->sorted != 0 ? FinishLine<true, true>(list, fill, count) : FinishLine<true, false>(list, fill, count);
}
