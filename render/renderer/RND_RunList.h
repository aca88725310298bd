// Run builder of edge rows: spans are offered newest object first and each
// claims only the pixels no earlier offer of the line claimed, so the newest
// object wins on overlaps; Finish orders the claimed pieces by x and merges
// neighbours of equal value and flags into the line's run array.
// A line starts sorted: its pieces are kept in x order around a gap (those
// left of it at the front of items, those right of it at the back), and an
// offer that falls free inside the gap is a piece as it is. Offers of a row
// of glyphs, newest first, go right to left: each lands in the gap the last
// one left; an offer under pieces (a background) takes the stretches between
// them. Moving the gap and passing pieces cost what they pass, so a line
// whose offers jump about turns into a bitmap of claimed pixels with the
// pieces filed by first column: from then on an offer costs its length / 64
// plus the pieces it emits and Finish needs no sort. Rows of a page look
// alike: after a line that ended as a bitmap the next starts as one, trying
// sorted again now and then. Not thread-safe.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "render/edgesink/ES_EdgeLine.h"

struct IMG_MemoryContext;

struct RND_RunList {
    IMG_MemoryContext* memory;  // heap of every allocation
    int32_t maxWidth;           // creation size
    int32_t maxHeight;
    int32_t width;              // current page
    int32_t height;
    uint64_t* covered;          // claimed pixels of this line, bit x % 64 of word x / 64, and a spare word
    uint64_t* starts;           // x0 of every emitted piece, same layout
    ES_EdgeRun* pieceAt;        // bitmap: the piece starting at column x
    int32_t words;              // words of covered and starts in use for the page
    ES_EdgeRun* items;          // sorted: maxWidth pieces around the gap
    ES_EdgeRun* output;         // target run array of the line
    int32_t itemCount;          // sorted: pieces left of the gap
    int32_t loWord;             // words of covered and starts that may be set: all the
    int32_t hiWord;             // page's on a bitmap line, none (loWord > hiWord) on a sorted one
    int32_t sorted;             // 1: the pieces are sorted around the gap, the bitmap unused
    int32_t rightStart;         // sorted: first piece right of the gap (maxWidth: none)
    int32_t gapLo;              // sorted: last column of the piece left of the gap, or -1
    int32_t gapHi;              // sorted: first column of the piece right of it, or width
    int32_t falling;            // sorted: 1 when the last offer landed left of the one before
    int32_t moveBudget;         // sorted: pieces the gap may still pass before the bitmap pays
    int32_t bitmapLines;        // lines in a row, up to the last, that ended as bitmaps
};

// Null when an allocation fails (what was taken is freed) or a size is not positive.
RND_RunList* RND_RunList_Create(IMG_MemoryContext* memory, int32_t maxWidth, int32_t maxHeight);
void RND_RunList_Destroy(RND_RunList* runList);  // null ignored
// 0; 1 for a page wider than the creation size.
int32_t RND_RunList_StartPage(RND_RunList* runList, int32_t width, int32_t height);
// Starts a line; outputRuns must hold width runs.
void RND_RunList_Begin(RND_RunList* runList, ES_EdgeRun* outputRuns);
// The general offer of RND_RunList_Insert: x0..x1 already clipped and not
// empty; the line in bitmap form. 0.
int32_t RND_RunList_InsertSpan(RND_RunList* runList, uint64_t value, int32_t flags, int32_t x0, int32_t x1);
// The rest of a bitmap line's offer that fits the window from the byte of
// column base (a multiple of 8), its columns claimed already: files the
// runs of `free` (bit i for column base + i) as pieces. 0.
int32_t RND_RunList_FileWindow(RND_RunList* runList, uint64_t value, int32_t flags, int32_t base, uint64_t free);
// An offer of a sorted line outside its gap: moves the gap, claims the free
// stretches among the pieces it meets, or turns the line into its bitmap.
// x0..x1 clipped and not empty. 0.
int32_t RND_RunList_InsertMoving(RND_RunList* runList, uint64_t value, int32_t flags, int32_t x0, int32_t x1);

inline void RND_RunList_SetItem(ES_EdgeRun& item, uint64_t value, int32_t flags, int32_t x0, int32_t x1) {
    item.flags = flags;
    item.x0 = static_cast<int16_t>(x0);
    item.x1 = static_cast<int16_t>(x1);
    item.value = value;
}

// The piece goes on the side of the gap the offers are heading away from, so
// that the next one in the same direction lands in the gap again. A falling
// piece that leaves no room left of it (a margin at column 0) goes left, so
// that the gap stays open on its right, and the offers are taken as rising.
inline void RND_RunList_PutInGap(RND_RunList* list, uint64_t value, int32_t flags, int32_t x0, int32_t x1) {
    if (list->falling != 0) {
        if (x0 > list->gapLo + 1) {
            RND_RunList_SetItem(list->items[--list->rightStart], value, flags, x0, x1);
            list->gapHi = x0;
            return;
        }
        list->falling = 0;
    }
    RND_RunList_SetItem(list->items[list->itemCount++], value, flags, x0, x1);
    list->gapLo = x1;
}

// Clips x0..x1 to a page whose last column is this; false when nothing is left.
inline bool RND_RunList_Clip(int32_t lastColumn, int32_t* x0, int32_t* x1) {
    if (*x0 < 0) *x0 = 0;
    if (*x1 > lastColumn) *x1 = lastColumn;
    return *x1 >= *x0;
}

// The bitmaps read as bytes: bit x is bit x % 8 of byte x / 8, so the eight
// bytes from the byte of x0 hold the span x0..x1 when it fits them (up to 57
// columns always), whether it crosses a word boundary or not.
static_assert(std::endian::native == std::endian::little, "bit x of a bitmap word is bit x % 8 of its byte x / 8");
inline bool RND_RunList_FitsWindow(int32_t x0, int32_t x1) { return x1 - x0 + (x0 & 7) < 64; }
inline unsigned char* RND_RunList_ByteOf(uint64_t* bits, int32_t x) {
    return reinterpret_cast<unsigned char*>(bits) + (static_cast<uint32_t>(x) >> 3);  // x is clipped: not negative
}
// The span's bits in the eight bytes from the byte of x0 (63 - (x1 - x0) is (x1 - x0) ^ 63).
inline uint64_t RND_RunList_WindowMask(int32_t x0, int32_t x1) {
    return (~uint64_t{0} >> ((x1 - x0) ^ 63)) << (x0 & 7);
}
// The span's bits in the word of x0, the span within it.
inline uint64_t RND_RunList_WordMask(int32_t x0, int32_t x1) {
    return (~uint64_t{0} >> ((x1 - x0) ^ 63)) << (x0 & 63);
}
inline uint64_t RND_RunList_LoadWindow(const unsigned char* at) {
    uint64_t bits;
    std::memcpy(&bits, at, 8);
    return bits;
}
inline void RND_RunList_StoreWindow(unsigned char* at, uint64_t bits) { std::memcpy(at, &bits, 8); }
// Marks x as a piece's start (a whole word read and written, as all
// writes of starts are).
// (Columns are not negative: read unsigned, the index needs no sign extension.)
inline void RND_RunList_MarkStart(uint64_t* starts, int32_t x) {
    const uint32_t u = static_cast<uint32_t>(x);
    starts[u >> 6] |= uint64_t{1} << (u & 63);
}

// The fields of the bitmap form an offer uses. Stores into the pieces
// cannot change them, which the compiler cannot tell: a row that holds
// them once saves reading them on every offer.
struct RND_RunListBitmap {
    RND_RunList* list;
    uint64_t* covered;
    uint64_t* starts;
    ES_EdgeRun* pieceAt;
    int32_t lastColumn;  // the page's: width - 1, held for the clip of every offer
};

inline RND_RunListBitmap RND_RunList_Bitmap(RND_RunList* list) {
    return {list, list->covered, list->starts, list->pieceAt, list->width - 1};
}

inline RND_RunList* RND_RunList_Owner(RND_RunList& list) { return &list; }
inline RND_RunList* RND_RunList_Owner(const RND_RunListBitmap& bitmap) { return bitmap.list; }

// The offer of a line in bitmap form, x0..x1 clipped and not empty; the
// fields read from the run list itself or from a row's copy of them.
template <typename Fields>
inline int32_t RND_RunList_InsertClipped(Fields& b, uint64_t value, int32_t flags, int32_t x0, int32_t x1) {
    // Most offers (glyph spans, rules, small shapes' spans) are wholly free
    // or wholly claimed in one word, or across one boundary in the window
    // from x0's byte: decided by one mask, without the word walk. In one
    // word the aligned word is read and written, not the window: a read
    // that overlaps part of a write still on its way to the cache waits
    // for it, and rows of thin lines or glyphs offer many in the same words.
    if ((x0 ^ x1) < 64) {
        const uint32_t at = static_cast<uint32_t>(x0);  // clipped: not negative
        uint64_t* const word = b.covered + (at >> 6);
        const uint64_t mask = RND_RunList_WordMask(x0, x1);
        const uint64_t claimed = *word & mask;
        if (claimed == 0) {  // free is commoner than hidden: tested first
            RND_RunList_SetItem(b.pieceAt[at], value, flags, x0, x1);
            RND_RunList_MarkStart(b.starts, x0);
            *word |= mask;
            return 0;
        }
        if (claimed == mask) return 0;
    } else if (RND_RunList_FitsWindow(x0, x1)) {
        unsigned char* const at = RND_RunList_ByteOf(b.covered, x0);
        const uint64_t covered = RND_RunList_LoadWindow(at);
        const uint64_t mask = RND_RunList_WindowMask(x0, x1);
        const uint64_t claimed = covered & mask;
        if (claimed == mask) return 0;
        RND_RunList_StoreWindow(at, covered | mask);
        if (claimed == 0) {
            RND_RunList_SetItem(b.pieceAt[x0], value, flags, x0, x1);
            RND_RunList_MarkStart(b.starts, x0);
            return 0;
        }
        return RND_RunList_FileWindow(RND_RunList_Owner(b), value, flags, x0 & ~7, mask & ~covered);
    }
    return RND_RunList_InsertSpan(RND_RunList_Owner(b), value, flags, x0, x1);
}

// Offers x0..x1 (clipped to the page; empty spans are ignored). 0. Inline:
// a row offers every object's span.
inline int32_t RND_RunList_Insert(RND_RunList* list, uint64_t value, int32_t flags, int32_t x0, int32_t x1) {
    if (!RND_RunList_Clip(list->width - 1, &x0, &x1)) return 0;
    if (list->sorted != 0) {
        // Free between the pieces beside the gap, so free of all.
        if (x0 > list->gapLo && x1 < list->gapHi) {
            RND_RunList_PutInGap(list, value, flags, x0, x1);
            return 0;
        }
        return RND_RunList_InsertMoving(list, value, flags, x0, x1);
    }
    return RND_RunList_InsertClipped(*list, value, flags, x0, x1);
}

// The same for a line known to be in bitmap form (it stays so until the
// next Begin): no test of the form.
inline int32_t RND_RunList_InsertBitmap(const RND_RunListBitmap& b, uint64_t value, int32_t flags, int32_t x0,
                                        int32_t x1) {
    if (!RND_RunList_Clip(b.lastColumn, &x0, &x1)) return 0;
    return RND_RunList_InsertClipped(b, value, flags, x0, x1);
}
// Writes the pieces in x order, neighbours of equal value and flags merged,
// into the output; *count = runs written. 0.
int32_t RND_RunList_Finish(RND_RunList* runList, int32_t* count);
// The same after an offer of value and flags over the whole width (the
// blank run under every row), without offering it: the unclaimed stretches
// are written between the pieces. 0.
int32_t RND_RunList_FinishFilled(RND_RunList* runList, uint64_t value, int32_t flags, int32_t* count);
