#include "render/renderer/RND_RunList.h"

#include <cstring>

#include "render/imager/IMG_MemoryContext.h"

namespace {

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

// Neighbours mostly differ in colour: the low half of the value, which
// both forms compare, is tested first.
bool SameValue(const ES_EdgeRun& a, const ES_EdgeRun& b) {
    if (static_cast<uint32_t>(a.value) != static_cast<uint32_t>(b.value)) return false;
    if (a.flags != b.flags) return false;
    return (a.flags & ES_RUN_PIXELS) == 0 || a.value == b.value;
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
    // A spare word past the last takes the end of the eight bytes an offer
    // at the page's last columns reads; no offer sets a bit of it (Finish
    // stops its walk of starts on it for a moment).
    const uint32_t bitmapBytes = static_cast<uint32_t>((words + 1) * 8);
    list->covered = static_cast<uint64_t*>(IMG_Memory_Alloc(memory, bitmapBytes));
    list->starts = static_cast<uint64_t*>(IMG_Memory_Alloc(memory, bitmapBytes));
    // Whole words of pieces, and one: Finish's pointer to a word's pieces
    // goes one word past the page's.
    list->pieceAt = static_cast<ES_EdgeRun*>(
        IMG_Memory_Alloc(memory, static_cast<uint32_t>((words + 1) * 64 * sizeof(ES_EdgeRun))));
    list->items = static_cast<ES_EdgeRun*>(
        IMG_Memory_Alloc(memory, static_cast<uint32_t>(maxWidth * sizeof(ES_EdgeRun))));
    if (list->covered == nullptr || list->starts == nullptr || list->pieceAt == nullptr ||
        list->items == nullptr) {
        RND_RunList_Destroy(list);
        return nullptr;
    }
    std::memset(list->covered, 0, bitmapBytes);
    std::memset(list->starts, 0, bitmapBytes);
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
    if (list->pieceAt != nullptr) IMG_Memory_Free(memory, list->pieceAt);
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
    // Words outside the range are clear already.
    if (list->loWord <= list->hiWord) {
        const size_t n = static_cast<size_t>(list->hiWord - list->loWord + 1) * 8;
        std::memset(list->covered + list->loWord, 0, n);
        std::memset(list->starts + list->loWord, 0, n);
    }
    // After lines that needed the bitmap, sorted is tried again after 1, 2,
    // 4 ... of them, then every kRetrySorted.
    list->bitmapLines = list->sorted != 0 ? 0 : list->bitmapLines + 1;
    constexpr int32_t kRetrySorted = 128;
    const int32_t n = list->bitmapLines;
    list->sorted = (n & (n - 1)) == 0 || n % kRetrySorted == 0 ? 1 : 0;
    // A bitmap line walks all the page's words at Finish and clears them at
    // the next Begin: cheaper than keeping the touched range on every offer.
    list->loWord = list->sorted != 0 ? list->words : 0;
    list->hiWord = list->sorted != 0 ? -1 : list->words - 1;
    list->rightStart = list->maxWidth;
    list->gapLo = -1;
    list->gapHi = list->width;
    // The first piece goes right of the gap: newest first, rows of glyphs
    // come right to left, and margins and frames at the right edge first.
    list->falling = 1;
    // Enough for the gap to settle where a row's offers go; a line whose
    // offers keep jumping across many pieces is cheaper as a bitmap.
    list->moveBudget = 32;
}

namespace {

// Calls f(piece) for the pieces of a sorted line in x order.
template <typename F>
void ForEachSorted(const RND_RunList* list, F f) {
    for (int32_t i = 0; i < list->itemCount; ++i) f(list->items[i]);
    for (int32_t i = list->rightStart; i < list->maxWidth; ++i) f(list->items[i]);
}

// Turns a sorted line into its bitmap: the pieces' columns claimed, their
// starts marked and the pieces filed by start.
void MakeBitmap(RND_RunList* list) {
    list->sorted = 0;
    list->loWord = 0;
    list->hiWord = list->words - 1;
    ForEachSorted(list, [list](const ES_EdgeRun& item) {
        list->pieceAt[item.x0] = item;
        list->starts[item.x0 >> 6] |= uint64_t{1} << (item.x0 & 63);
        SetRange(list->covered, item.x0, item.x1);
    });
}

}  // namespace

int32_t RND_RunList_InsertMoving(RND_RunList* list, uint64_t value, int32_t flags, int32_t x0, int32_t x1) {
    ES_EdgeRun* items = list->items;
    const int32_t end = list->maxWidth;
    int32_t left = list->itemCount;
    int32_t right = list->rightStart;
    int32_t budget = list->moveBudget;
    const bool falling = x0 <= list->gapLo;
    // The gap goes to x0: the pieces wholly left of it on the left side, the
    // rest on the right, so the pieces the offer meets lead the right side.
    while (left > 0 && items[left - 1].x1 >= x0 && budget > 0) {
        items[--right] = items[--left];
        --budget;
    }
    while (right < end && items[right].x1 < x0 && budget > 0) {
        items[left++] = items[right++];
        --budget;
    }
    int32_t met = 0;
    while (right + met < end && items[right + met].x0 <= x1 && met <= budget) ++met;
    const bool placed = (left == 0 || items[left - 1].x1 < x0) && (right == end || items[right].x1 >= x0);
    if (!placed || 2 * met + 1 > budget) {
        list->itemCount = left;
        list->rightStart = right;
        MakeBitmap(list);
        return RND_RunList_InsertSpan(list, value, flags, x0, x1);
    }
    list->moveBudget = budget - 2 * met - 1;
    if (met == 0) {
        list->itemCount = left;
        list->rightStart = right;
        list->gapLo = left > 0 ? items[left - 1].x1 : -1;
        list->gapHi = right < end ? items[right].x0 : list->width;
        list->falling = falling ? 1 : 0;
        RND_RunList_PutInGap(list, value, flags, x0, x1);
        return 0;
    }
    // The offer claims the free stretches between the pieces it meets; they
    // and those pieces pass to the left side in x order. The pieces stay
    // disjoint within the width, so the left side never reaches the right.
    int32_t x = x0;  // first column the offer may still claim
    for (int32_t k = 0; k < met; ++k) {
        const ES_EdgeRun piece = items[right++];
        if (piece.x0 > x) RND_RunList_SetItem(items[left++], value, flags, x, piece.x0 - 1);
        items[left++] = piece;
        x = piece.x1 + 1;
    }
    if (x <= x1) RND_RunList_SetItem(items[left++], value, flags, x, x1);
    list->itemCount = left;
    list->rightStart = right;
    list->gapLo = items[left - 1].x1;
    list->gapHi = right < end ? items[right].x0 : list->width;
    list->falling = 0;
    return 0;
}

namespace {

// Files a piece of the bitmap form.
inline void Emit(RND_RunList* list, uint64_t value, int32_t flags, int32_t p, int32_t q) {
    RND_RunList_SetItem(list->pieceAt[p], value, flags, p, q);
    RND_RunList_MarkStart(list->starts, p);
}

// The lowest run of ones of a non-zero word.
inline uint64_t LowestRun(uint64_t bits) { return bits & ~(bits + (bits & (0 - bits))); }

// The run of ones that reaches the top bit of a word that has it set.
inline uint64_t TopRun(uint64_t bits) { return ~bits == 0 ? ~uint64_t{0} : ~(~uint64_t{0} >> __builtin_clzll(~bits)); }

// The first bits of the runs of ones.
inline uint64_t Firsts(uint64_t bits) { return bits & ~(bits << 1); }

// Files each run of ones of `free` (bit i for column base + i) as a piece,
// its start left for the caller to mark with the others at once. The k-th
// first bit and the k-th last bit bound the k-th run.
inline void FileRuns(RND_RunList* list, uint64_t value, int32_t flags, int32_t base, uint64_t free) {
    uint64_t firsts = Firsts(free);
    uint64_t lasts = free & ~(free >> 1);
    ES_EdgeRun* const at = list->pieceAt + base;
    while (firsts != 0) {
        const int32_t p = __builtin_ctzll(firsts);
        RND_RunList_SetItem(at[p], value, flags, base + p, base + __builtin_ctzll(lasts));
        firsts &= firsts - 1;
        lasts &= lasts - 1;
    }
}

// Files each run of ones of `free` (bits of word w) as a piece.
inline void EmitRuns(RND_RunList* list, uint64_t value, int32_t flags, int32_t w, uint64_t free) {
    list->starts[w] |= Firsts(free);
    FileRuns(list, value, flags, w << 6, free);
}

// Spans over three words or more: whole words wholly claimed or wholly
// free are common on them and go by in tight loops.
[[gnu::noinline]] void InsertLong(RND_RunList* list, uint64_t value, int32_t flags, int32_t x0, int32_t x1) {
    uint64_t* covered = list->covered;
    // Word by word: the free stretches of a word are its runs of unclaimed
    // bits; one that reaches the word's top bit stays open into the next.
    const int32_t wa = x0 >> 6;
    const int32_t wb = x1 >> 6;
    int32_t open = -1;  // first column of the stretch left open, or -1
    auto word = [&](int32_t w, uint64_t mask) {
        uint64_t free = ~covered[w] & mask;
        covered[w] |= mask;  // what was not free was claimed already
        if (open >= 0) {
            // The stretch left open ends before this word or with its bottom run.
            const uint64_t run = free & 1 ? LowestRun(free) : 0;
            if ((run >> 63) != 0 && w < wb) return;
            Emit(list, value, flags, open, (w << 6) + 63 - (run != 0 ? __builtin_clzll(run) : 64));
            open = -1;
            free ^= run;
        }
        if ((free >> 63) != 0 && w < wb) {
            // The top run stays open.
            const uint64_t top = TopRun(free);
            open = (w << 6) + __builtin_ctzll(top);
            free ^= top;
        }
        EmitRuns(list, value, flags, w, free);
    };
    word(wa, ~uint64_t{0} << (x0 & 63));
    int32_t w = wa + 1;
    while (w < wb) {
        const uint64_t c = covered[w];
        if (c == ~uint64_t{0}) {
            if (open >= 0) {
                Emit(list, value, flags, open, (w << 6) - 1);
                open = -1;
            }
            do ++w;
            while (w < wb && covered[w] == ~uint64_t{0});
        } else if (c == 0) {
            if (open < 0) open = w << 6;
            do covered[w++] = ~uint64_t{0};
            while (w < wb && covered[w] == 0);
        } else {
            word(w++, ~uint64_t{0});
        }
    }
    word(wb, ~uint64_t{0} >> (63 - (x1 & 63)));
}

// Spans that do not fit a window: one word or two (with the run that
// crosses the boundary joined) or longer.
[[gnu::noinline]] int32_t InsertWide(RND_RunList* list, uint64_t value, int32_t flags, int32_t x0, int32_t x1) {
    uint64_t* covered = list->covered;
    const int32_t wa = x0 >> 6;
    const int32_t wb = x1 >> 6;
    const uint64_t head = ~uint64_t{0} << (x0 & 63);
    const uint64_t tail = ~uint64_t{0} >> (63 - (x1 & 63));
    if (wa == wb) {
        const uint64_t mask = head & tail;
        const uint64_t free = ~covered[wa] & mask;
        covered[wa] |= mask;
        EmitRuns(list, value, flags, wa, free);
        return 0;
    }
    if (wb != wa + 1) {
        InsertLong(list, value, flags, x0, x1);
        return 0;
    }
    uint64_t lo = ~covered[wa] & head;
    uint64_t hi = ~covered[wb] & tail;
    covered[wa] |= head;
    covered[wb] |= tail;
    if (lo == head && hi == tail) {
        Emit(list, value, flags, x0, x1);  // wholly free: one piece
        return 0;
    }
    if ((lo >> 63) != 0 && (hi & 1) != 0) {
        // The top run of lo and the bottom run of hi are one piece.
        const uint64_t down = TopRun(lo);
        const uint64_t up = ~hi == 0 ? ~uint64_t{0} : (uint64_t{1} << __builtin_ctzll(~hi)) - 1;
        Emit(list, value, flags, (wa << 6) + __builtin_ctzll(down), (wb << 6) + 63 - __builtin_clzll(up));
        lo &= ~down;
        hi &= ~up;
    }
    EmitRuns(list, value, flags, wa, lo);
    EmitRuns(list, value, flags, wb, hi);
    return 0;
}

}  // namespace

int32_t RND_RunList_InsertSpan(RND_RunList* list, uint64_t value, int32_t flags, int32_t x0, int32_t x1) {
    if (!RND_RunList_FitsWindow(x0, x1)) return InsertWide(list, value, flags, x0, x1);
    // Most spans fit one window (the usual short ones, across a word
    // boundary or not): its free runs are the pieces, none crosses it.
    unsigned char* const at = RND_RunList_ByteOf(list->covered, x0);
    const uint64_t bits = RND_RunList_LoadWindow(at);
    const uint64_t mask = RND_RunList_WindowMask(x0, x1);
    RND_RunList_StoreWindow(at, bits | mask);
    return RND_RunList_FileWindow(list, value, flags, x0 & ~7, ~bits & mask);
}

int32_t RND_RunList_FileWindow(RND_RunList* list, uint64_t value, int32_t flags, int32_t base, uint64_t free) {
    // The starts go into their aligned words, as all writes of starts do.
    const uint64_t firsts = Firsts(free);
    uint64_t* const starts = list->starts + (base >> 6);
    starts[0] |= firsts << (base & 63);
    starts[1] |= (firsts >> 1) >> (63 - (base & 63));  // the spare word past the last takes none
    FileRuns(list, value, flags, base, free);
    return 0;
}

namespace {

// Finish, with the unclaimed stretches written as `fill` when kFill is set;
// the pieces taken in x order from the sorted items or from the bitmap.
template <bool kFill, bool kSorted>
int32_t FinishLine(RND_RunList* list, ES_EdgeRun fill, int32_t* count) {
    ES_EdgeRun* const runs = list->output;
    ES_EdgeRun* end = runs;  // past the last run written
    // A filled line writes its first run before the walk, so that every
    // later one has a run before it to be merged with.
    auto put = [&](const ES_EdgeRun& run) {
        if ((kFill || end != runs) && SameValue(end[-1], run)) {
            end[-1].x1 = run.x1;
        } else {
            *end++ = run;
        }
    };
    int32_t next = 0;  // first column not written yet
    if constexpr (kFill) {
        if (list->width <= 0) {
            *count = 0;
            return 0;
        }
        const ES_EdgeRun* lead = nullptr;  // the piece at column 0, if any
        if constexpr (kSorted) {
            lead = list->itemCount > 0 ? list->items : list->rightStart < list->maxWidth ? list->items + list->rightStart
                                                                                          : nullptr;
            if (lead != nullptr && lead->x0 != 0) lead = nullptr;
        } else if ((list->starts[0] & 1) != 0) {
            lead = list->pieceAt;
            list->starts[0] &= ~uint64_t{1};  // taken out of the walk (the line is done with its starts)
        }
        if (lead != nullptr) {
            *end++ = *lead;  // a sorted walk meets it again: it merges with itself
            next = lead->x1 + 1;
        } else {
            // An empty fill: the fill before the first piece joins it.
            fill.x0 = 0;
            fill.x1 = -1;
            *end++ = fill;
        }
    }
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
        // Held once: stores into the runs cannot change them.
        const ES_EdgeRun* const items = list->items;
        const int32_t left = list->itemCount;
        const int32_t stop = list->maxWidth;
        for (int32_t i = 0; i < left; ++i) piece(items[i], items[i].x0);
        for (int32_t i = list->rightStart; i < stop; ++i) piece(items[i], items[i].x0);
    } else {
        // Walked by pointers held once (stores into the runs cannot change
        // them): a piece holds its own first column, read, not worked out.
        // Empty words (most, on a row of few pieces) are passed by a loop
        // that a set word after the last stops: the word past the page's,
        // which no offer sets, set here and cleared again.
        const int32_t hi = list->hiWord < list->words - 1 ? list->hiWord : list->words - 1;
        const ES_EdgeRun* at = list->pieceAt + (list->loWord << 6);  // the pieces of word w
        uint64_t* const stop = list->starts + hi + 1;
        *stop = 1;
        for (const uint64_t* w = list->starts + list->loWord;; ++w, at += 64) {
            uint64_t word;
            while ((word = *w) == 0) {
                ++w;
                at += 64;
            }
            if (w == stop) break;
            do {
                const ES_EdgeRun& item = at[__builtin_ctzll(word)];
                piece(item, item.x0);
                word &= word - 1;
            } while (word != 0);
        }
        *stop = 0;
    }
    if constexpr (kFill) {
        if (next < list->width) {
            fill.x0 = static_cast<int16_t>(next);
            fill.x1 = static_cast<int16_t>(list->width - 1);
            put(fill);
        }
    }
    *count = static_cast<int32_t>(end - runs);
    return 0;
}

// Out of line: the bitmap walk and the sorted one do best each with the
// registers to itself.
[[gnu::noinline]] int32_t FinishFilledBitmap(RND_RunList* list, ES_EdgeRun fill, int32_t* count) {
    return FinishLine<true, false>(list, fill, count);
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
    return list->sorted != 0 ? FinishLine<true, true>(list, fill, count) : FinishFilledBitmap(list, fill, count);
}
