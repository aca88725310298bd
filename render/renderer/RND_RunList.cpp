#include "render/renderer/RND_RunList.h"

#include <cstring>
#include <initializer_list>

#include "render/imager/IMG_MemoryContext.h"

namespace {

// Index of the first bit >= from whose value is `set`, or limit + 1.
int32_t NextBit(const uint64_t* bits, int32_t from, int32_t limit, bool set) {
    int32_t w = from >> 6;
    const int32_t lastWord = limit >> 6;
    uint64_t word = (set ? bits[w] : ~bits[w]) & (~uint64_t{0} << (from & 63));
    while (word == 0) {
        if (++w > lastWord) return limit + 1;
        word = set ? bits[w] : ~bits[w];
    }
    const int32_t found = (w << 6) + __builtin_ctzll(word);
    return found <= limit ? found : limit + 1;
}

// First column in [x, last] whose covered bit equals `set`, or last + 1.
// Words with no such bit are skipped through their summary: all-ones words
// when looking for a free column, empty words when looking for a covered one.
int32_t Scan(const RND_RunList* list, int32_t x, int32_t last, bool set) {
    const uint64_t* bits = list->covered;
    int32_t w = x >> 6;
    const int32_t lastWord = last >> 6;
    uint64_t word = (set ? bits[w] : ~bits[w]) & (~uint64_t{0} << (x & 63));
    if (word == 0) {
        if (w == lastWord) return last + 1;
        w = set ? NextBit(list->any, w + 1, lastWord, true) : NextBit(list->full, w + 1, lastWord, false);
        if (w > lastWord) return last + 1;
        word = set ? bits[w] : ~bits[w];
    }
    const int32_t found = (w << 6) + __builtin_ctzll(word);
    return found <= last ? found : last + 1;
}

void SetBits(uint64_t* bits, int32_t a, int32_t b) {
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

// Covers a..b and keeps the summaries of the words touched.
void Cover(RND_RunList* list, int32_t a, int32_t b) {
    SetBits(list->covered, a, b);
    const int32_t wa = a >> 6;
    const int32_t wb = b >> 6;
    SetBits(list->any, wa, wb);
    if (wb - wa >= 2) SetBits(list->full, wa + 1, wb - 1);
    for (const int32_t w : {wa, wb}) {
        if (list->covered[w] == ~uint64_t{0}) list->full[w >> 6] |= uint64_t{1} << (w & 63);
    }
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
    const int32_t summaryWords = (words + 63) / 64;
    list->full = static_cast<uint64_t*>(IMG_Memory_Alloc(memory, static_cast<uint32_t>(summaryWords * 8)));
    list->any = static_cast<uint64_t*>(IMG_Memory_Alloc(memory, static_cast<uint32_t>(summaryWords * 8)));
    if (list->covered == nullptr || list->starts == nullptr || list->startItem == nullptr ||
        list->items == nullptr || list->full == nullptr || list->any == nullptr) {
        RND_RunList_Destroy(list);
        return nullptr;
    }
    std::memset(list->covered, 0, static_cast<size_t>(words) * 8);
    std::memset(list->starts, 0, static_cast<size_t>(words) * 8);
    std::memset(list->full, 0, static_cast<size_t>(summaryWords) * 8);
    std::memset(list->any, 0, static_cast<size_t>(summaryWords) * 8);
    list->words = words;
    list->summaryWords = summaryWords;
    return list;
}

void RND_RunList_Destroy(RND_RunList* list) {
    if (list == nullptr) return;
    IMG_MemoryContext* memory = list->memory;
    if (list->any != nullptr) IMG_Memory_Free(memory, list->any);
    if (list->full != nullptr) IMG_Memory_Free(memory, list->full);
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
    list->summaryWords = (list->words + 63) / 64;
    return 0;
}

void RND_RunList_Begin(RND_RunList* list, ES_EdgeRun* outputRuns) {
    list->output = outputRuns;
    list->itemCount = 0;
    std::memset(list->covered, 0, static_cast<size_t>(list->words) * 8);
    std::memset(list->starts, 0, static_cast<size_t>(list->words) * 8);
    std::memset(list->full, 0, static_cast<size_t>(list->summaryWords) * 8);
    std::memset(list->any, 0, static_cast<size_t>(list->summaryWords) * 8);
}

int32_t RND_RunList_Insert(RND_RunList* list, uint64_t value, int32_t flags, int32_t x0, int32_t x1) {
    if (x0 < 0) x0 = 0;
    if (x1 >= list->width) x1 = list->width - 1;
    if (x1 < x0) return 0;
    int32_t x = x0;
    while (x <= x1) {
        const int32_t p = Scan(list, x, x1, false);
        if (p > x1) break;
        const int32_t q = Scan(list, p, x1, true);
        ES_EdgeRun& item = list->items[list->itemCount];
        item.flags = flags;
        item.x0 = static_cast<int16_t>(p);
        item.x1 = static_cast<int16_t>(q - 1);
        item.value = value;
        list->startItem[p] = list->itemCount++;
        list->starts[p >> 6] |= uint64_t{1} << (p & 63);
        x = q;
    }
    Cover(list, x0, x1);
    return 0;
}

int32_t RND_RunList_Finish(RND_RunList* list, int32_t* count) {
    int32_t out = 0;
    ES_EdgeRun* runs = list->output;
    for (int32_t w = 0; w < list->words; ++w) {
        uint64_t word = list->starts[w];
        while (word != 0) {
            const int32_t x = (w << 6) + __builtin_ctzll(word);
            word &= word - 1;
            const ES_EdgeRun& item = list->items[list->startItem[x]];
            if (out > 0 && SameValue(runs[out - 1], item)) {
                runs[out - 1].x1 = item.x1;
            } else {
                runs[out++] = item;
            }
        }
    }
    list->itemCount = out;
    *count = out;
    return 0;
}
