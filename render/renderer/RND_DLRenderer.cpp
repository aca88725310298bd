#include "render/renderer/RND_DLRenderer.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "render/edgesink/ES_Distributor.h"
#include "render/imager/DCM_Controller.h"
#include "render/imager/DCM_WorkMemory.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/pagemanager/PM_DLFormat.h"
#include "render/pagemanager/PM_DLRasterManager.h"
#include "render/renderer/RND_CopyPainters.h"
#include "render/renderer/RND_DLObjectCheck.h"
#include "render/renderer/RND_DLRasterSupport.h"
#include "render/renderer/RND_RopCodes.h"
#include "render/renderer/RND_RopPainters.h"
#include "render/renderer/RND_RunList.h"
#include "render/renderer/RND_TagLine.h"
#include "render/renderer/RND_TrapezoidStep.h"

namespace {

constexpr const char* kUnit = "RND_DLRenderer";

RND_DiagnosticHook diagnosticHook = nullptr;
void* diagnosticData = nullptr;

int32_t Fail(int32_t line) { return RND_ReportError(kUnit, line); }

// Painting failures are counted (the first reported); the row is still delivered.
void PaintFail(RND_DLRendererState* st, int32_t line) {
    RND_ReportPaintError(st, kUnit, line);
    ++st->paintFailures;
}

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
    char text[320];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DCM_Trace(nullptr, "%s", text);
    if (diagnosticHook != nullptr) diagnosticHook(diagnosticData, text);
}

uint32_t Kind(const PM_DLObject* o) { return o->flags & PM_DLF_KIND_MASK; }
uint32_t Order(const PM_DLObject* o) { return o->flags & PM_DLF_ORDER_MASK; }
int32_t Tag(const PM_DLObject* o) { return static_cast<int32_t>(o->flags & PM_DLF_TAG_MASK); }
bool IsRecord(const PM_DLObject* o) { return (o->flags & PM_DLF_RECORD) != 0; }
bool IsPattern(const void* record) { return static_cast<const uint8_t*>(record)[0] == 0; }

template <typename T>
T ReadField(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
void WriteField(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Output byte byteOffset[k] = internal byte k for the first `bytes` bytes.
void Reorder(const RND_DLRendererState* st, uint8_t* value) {
    uint8_t copy[4];
    const int32_t bytes = static_cast<int32_t>(st->format.bytesPerPixel);
    std::memcpy(copy, value, 4);
    for (int32_t k = 0; k < bytes && k < 4; ++k) value[st->byteOffset[k]] = copy[k];
}

int32_t OutputBytes(const RND_DLRendererState* st) { return static_cast<int32_t>(st->format.bytesPerPixel); }

// ---- object lists ----------------------------------------------------------

PM_DLObject* Reverse(PM_DLObject* list) {
    PM_DLObject* out = nullptr;
    while (list != nullptr) {
        PM_DLObject* next = list->next;
        list->next = out;
        out = list;
        list = next;
    }
    return out;
}

// Orders a start list (descending or ascending painting order), stable; the
// generator writes them ordered, so this is one pass in practice.
PM_DLObject* SortList(PM_DLObject* list, bool ascending) {
    auto before = [ascending](const PM_DLObject* a, const PM_DLObject* b) {
        return ascending ? Order(a) < Order(b) : Order(a) > Order(b);
    };
    bool sorted = true;
    for (PM_DLObject* o = list; o != nullptr && o->next != nullptr; o = o->next) {
        if (before(o->next, o)) {
            sorted = false;
            break;
        }
    }
    if (sorted) return list;
    // Objects sit at 4-byte alignment: links are followed by value, never by address.
    PM_DLObject* out = nullptr;
    while (list != nullptr) {
        PM_DLObject* o = list;
        list = list->next;
        PM_DLObject* prev = nullptr;
        PM_DLObject* at = out;
        while (at != nullptr && !before(o, at)) {
            prev = at;
            at = at->next;
        }
        o->next = at;
        if (prev == nullptr) out = o;
        else prev->next = o;
    }
    return out;
}

// Objects an active-list trail holds, and where a merge writes them.
struct TrailWriter {
    PM_DLObject** out;
    int32_t count;
    int32_t room;
    bool full;
    void Add(PM_DLObject* o) {
        if (count == room) full = true;
        else out[count++] = o;
    }
};

// An active object of order `at` goes before a new one of order `order`.
template <bool ascending>
bool GoesBefore(uint32_t at, uint32_t order) {
    return ascending ? at < order : at > order;
}

// Merges the ordered start list into the ordered list behind `prev` (an
// object of it or a head); on equal orders the new object goes first. The
// active objects keep their links: each new one is spliced in after the run
// of active objects that go before it, which the walk only reads. With a
// trail, every object of the list from `prev` on is added to it in order.
template <bool ascending>
void MergeAfter(PM_DLObject* prev, PM_DLObject* fresh, TrailWriter* trail) {
    while (fresh != nullptr) {
        const uint32_t order = Order(fresh);
        PM_DLObject* at = prev->next;
        while (at != nullptr && GoesBefore<ascending>(Order(at), order)) {
            if (trail != nullptr) trail->Add(at);
            prev = at;
            at = at->next;
        }
        if (at == nullptr) {
            prev->next = fresh;  // the rest of the new objects follow in their order
            for (; trail != nullptr && fresh != nullptr; fresh = fresh->next) trail->Add(fresh);
            return;
        }
        PM_DLObject* next = fresh->next;
        prev->next = fresh;
        fresh->next = at;
        if (trail != nullptr) trail->Add(fresh);
        prev = fresh;
        fresh = next;
    }
    for (PM_DLObject* at = prev->next; trail != nullptr && !trail->full && at != nullptr; at = at->next)
        trail->Add(at);
}

template <bool ascending>
PM_DLObject* Merge(PM_DLObject* active, PM_DLObject* fresh) {
    PM_DLObject head{};
    head.next = active;
    MergeAfter<ascending>(&head, fresh, nullptr);
    return head.next;
}

// The active list of descending rows, object by object, beside its links.
// Followed link by link, a merge waits on memory at every object; read from
// the trail, the objects' addresses are known ahead and their reads overlap.
// Between merges the walks only take objects out, so the list is the trail
// less those, in its order: an entry is still in the list exactly when it
// is the object the last one kept links to.
class ActiveTrail {
  public:
    // Longer lists merge by their links alone (the pages' longest are a
    // few hundred objects). On the stack: a heap running short would call
    // its low-memory handler in the middle of the page.
    static constexpr int32_t kCapacity = 512;

    ActiveTrail() = default;
    ActiveTrail(const ActiveTrail&) = delete;
    ActiveTrail& operator=(const ActiveTrail&) = delete;

    // The list was changed otherwise (turned round for ascending rows).
    void Forget() { valid_ = false; }

    // As Merge<false>; freshCount: the new objects.
    PM_DLObject* Merge(PM_DLObject* active, PM_DLObject* fresh, int32_t freshCount) {
        if (fresh == nullptr) return active;
        PM_DLObject head{};
        head.next = active;
        // A place is kept for FromTrail's end mark.
        TrailWriter out{spare_, 0, kCapacity - 1, false};
        if (!valid_ || count_ + freshCount > kCapacity - 1) {
            MergeAfter<false>(&head, fresh, &out);
        } else {
            FromTrail(&head, fresh, &out);
        }
        std::swap(items_, spare_);
        count_ = out.count;
        valid_ = !out.full;
        return head.next;
    }

  private:
    // MergeAfter<false>'s result, the passed objects read from the trail.
    // Room: the trail, the new objects and the end mark fit.
    [[gnu::noinline]] void FromTrail(PM_DLObject* head, PM_DLObject* fresh, TrailWriter* out) {
        PM_DLObject** const start = out->out;
        PM_DLObject** to = start;
        auto last = [&] { return to == start ? head : to[-1]; };
        PM_DLObject* expect = head->next;  // the next object of the list
        PM_DLObject** from = items_;
        PM_DLObject** const end = items_ + count_;
        *end = &end_;  // no list object: the scan below stops on it
        while (fresh != nullptr) {
            // Orders are multiples of 0x100: an object goes before the new
            // one exactly when its whole flag word is above this.
            const uint32_t bound = Order(fresh) | ~PM_DLF_ORDER_MASK;
            for (;; ++from) {
                // Read through the trail's copy before the test: through
                // `expect`, each read would wait for the one before.
                PM_DLObject* const o = *from;
                uint32_t flags = o->flags;
                PM_DLObject* next = o->next;
                asm("" : "+r"(flags), "+r"(next));
                if (o != expect) {
                    if (o != &end_) continue;  // taken out by a walk
                    // The list ends here; were it longer, its links go on.
                    out->count = static_cast<int32_t>(to - start);
                    MergeAfter<false>(last(), fresh, out);
                    return;
                }
                if (flags <= bound) break;
                *to++ = o;
                expect = next;
            }
            PM_DLObject* next = fresh->next;
            last()->next = fresh;
            fresh->next = expect;
            *to++ = fresh;
            fresh = next;
        }
        // The rest stays as it is, taken-out entries and all.
        std::memcpy(to, from, static_cast<size_t>(end - from) * sizeof(PM_DLObject*));
        out->count = static_cast<int32_t>(to - start + (end - from));
    }

    PM_DLObject end_{};
    PM_DLObject* store_[2 * kCapacity];
    PM_DLObject** items_ = store_;
    PM_DLObject** spare_ = store_ + kCapacity;
    int32_t count_ = 0;
    bool valid_ = false;
};

// ---- spans of the object kinds -----------------------------------------------

// The span of a kind 0x00-0x30 object on this row; advances it one row.
// Result false for an unknown kind. Inlined: every active object reads it
// on every row.
[[gnu::always_inline]] inline bool NextSpan(PM_DLObject* o, uint32_t kind, int32_t* left, int32_t* right) {
    uint8_t* d = PM_DLObject_Data(o);
    // Tested in this order, the commonest kinds of the pages first (a
    // switch lets the compiler order them as it likes).
    if (kind == PM_DLK_THINLINE) {
        const int32_t x = ReadField<int32_t>(d);
        const int32_t dx = ReadField<int32_t>(d + 4);
        int32_t a = x >> 16;
        int32_t b = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(dx)) >> 16;
        if (b < a) std::swap(a, b);
        *left = static_cast<uint16_t>(a);
        *right = static_cast<uint16_t>(b);
        WriteField<int32_t>(d, static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(dx)));
    } else if (kind == PM_DLK_TRAP_ROUND) {
        RND_StepRoundTrapezoid(d, left, right);
    } else if (kind == PM_DLK_RECT) {
        *left = ReadField<uint16_t>(d);
        *right = ReadField<uint16_t>(d + 2);
    } else if (kind == PM_DLK_TRAP_TRUNC) {
        const int32_t x0 = ReadField<int32_t>(d);
        const int32_t x1 = ReadField<int32_t>(d + 4);
        *left = x0 >> 16;
        *right = x1 >> 16;
        WriteField<int32_t>(d, static_cast<int32_t>(static_cast<uint32_t>(x0) +
                                                    static_cast<uint32_t>(ReadField<int32_t>(d + 8))));
        WriteField<int32_t>(d + 4, static_cast<int32_t>(static_cast<uint32_t>(x1) +
                                                        static_cast<uint32_t>(ReadField<int32_t>(d + 12))));
    } else {
        return false;
    }
    ++o->codeBytes;
    return true;
}

// A code's row step is read where it is needed, by BeginsRow.
struct RunCode {
    int32_t dx;
    int32_t width;
    int32_t length;  // bytes of the code
};

[[gnu::always_inline]] inline RunCode DecodeCode(const uint8_t* p) {
    const uint8_t b = p[0];
    if (b < 0x80) return {(b & 7) - 4, (b >> 4) & 7, 1};
    if (b < 0xC0) return {(p[1] & 0x7F) - 64, b & 0x3F, 2};
    return {(((p[2] & 0x7F) << 8) | p[3]) - 0x4000, ((b & 0x3F) << 8) | p[1], 4};
}

// True when the element at p begins a row: a skip pair, or a code with the
// row step. Read without decoding the code: the step bit's place is all
// its form decides.
[[gnu::always_inline]] inline bool BeginsRow(const uint8_t* p) {
    const uint8_t b = p[0];
    if (b < 0x80) return (b & 0x08) != 0;
    return b == PM_DLCODE_SKIP || (p[b < 0xC0 ? 1 : 2] & 0x80) != 0;
}

// Reads the runs of a run-list object on this row and consumes them: `rows`
// is the read offset from the first-run field, x0/x1 the last run, repeat and
// skip counts are counted down in place. The element at the offset begins
// this row whatever its step; the row ends before the next that begins one.
// The row's runs but its last go to emit; the last is handed back (*run)
// once the object's state is stored, so the caller's one offer of a span
// takes it (most rows have one run). True when the object is done: the read
// offset has passed the codes.
template <typename Emit>
bool RunListRow(PM_DLObject* o, int32_t* left, int32_t* right, bool* run, Emit emit) {
    uint8_t* const d = PM_DLObject_Data(o);
    const uint8_t* const end = d + o->codeBytes;
    uint8_t* at = d + o->rows;  // the read offset as a pointer
    int32_t x0;
    int32_t x1;
    if (at == d) {
        x0 = ReadField<uint16_t>(d);
        x1 = ReadField<uint16_t>(d + 2);
        at = d + 4;
        if (at >= end || BeginsRow(at)) {
            o->rows = 4;
            *left = x0;
            *right = x1;
            *run = true;
            return at >= end;
        }
        emit(x0, x1);
    } else if (at >= end) {
        *run = false;
        return true;
    } else if (*at == PM_DLCODE_SKIP) {
        // A row without runs (common in strokes).
        *run = false;
        uint8_t* count = at + 1;
        if (*count > 1) {
            --*count;
            return false;
        }
        if (*count == 1) *count = 0;  // counted down to 0, as every count
        at += 2;
        o->rows = static_cast<uint16_t>(at - d);
        return at >= end;
    } else {
        x0 = ReadField<uint16_t>(d);
        x1 = ReadField<uint16_t>(d + 2);
    }
    // Here the element at the offset is a code of this row.
    for (;;) {
        const RunCode c = DecodeCode(at);
        x0 += c.dx;
        x1 = x0 + c.width - 1;
        uint8_t* const after = at + c.length;
        bool last;
        if (after < end && *after < 0x10) {
            const bool longCount = *after == PM_DLCODE_REPEAT_LONG;
            uint8_t* count = longCount ? after + 1 : after;
            if (*count > 1) {
                // The offset stays on the code: it begins the next row when
                // it steps, else it gives this row's next run.
                --*count;
                last = BeginsRow(at);
            } else {
                at = after + (longCount ? 2 : 1);
                last = at >= end || BeginsRow(at);
            }
        } else {
            at = after;
            last = at >= end || BeginsRow(at);
        }
        if (last) break;
        emit(x0, x1);
    }
    o->rows = static_cast<uint16_t>(at - d);
    WriteField<uint16_t>(d, static_cast<uint16_t>(x0));
    WriteField<uint16_t>(d + 2, static_cast<uint16_t>(x1));
    *left = x0;
    *right = x1;
    *run = true;
    return at >= end;
}

// Rows that repeat the one above, all of solid rectangles none of which is
// done: every object counts `rows` rows read, as many walks would, and the
// done ones are removed. True when none is done. *left: the rows the others
// can still repeat (on the last of them the first ends); INT32_MAX for none.
bool CountRows(PM_DLObject** active, int32_t rows, int32_t* left) {
    // A head before the first object lets every done one be unlinked alike.
    PM_DLObject head{};
    head.next = *active;
    PM_DLObject* prev = &head;
    bool retired = false;
    int32_t least = INT32_MAX;
    for (PM_DLObject* o = head.next; o != nullptr;) {
        PM_DLObject* const next = o->next;
        o->codeBytes = static_cast<uint16_t>(o->codeBytes + rows);
        if (o->codeBytes >= o->rows) {
            prev->next = next;
            retired = true;
        } else {
            least = std::min<int32_t>(least, o->rows - o->codeBytes);
            prev = o;
        }
        o = next;
    }
    *active = head.next;
    *left = least;
    return !retired;
}

// Calls paint(object, left, right) for every span of every active object on
// this row and removes the objects that are done. unknownKindLine: the error
// line of a kind the readers do not know (the object is dropped). True when
// the next row has these objects still, all rectangles: the same spans.
template <typename Paint>
bool WalkActive(RND_DLRendererState* st, PM_DLObject** active, int32_t unknownKindLine, Paint paint) {
    PM_DLObject* prev = nullptr;
    PM_DLObject* o = *active;
    uint32_t kinds = 0;  // rectangles are kind 0
    bool retired = false;
    while (o != nullptr) {
        bool done;
        const uint32_t kind = Kind(o);
        kinds |= kind;
        // One offer site for the span of every kind: the offer is inlined once.
        int32_t left = 0;
        int32_t right = -1;
        bool span = true;
        if (kind == PM_DLK_RUNLIST) {
            done = RunListRow(o, &left, &right, &span, [&](int32_t l, int32_t r) { paint(o, l, r); });
        } else if (!NextSpan(o, kind, &left, &right)) {
            PaintFail(st, unknownKindLine);
            done = true;
            span = false;
        } else {
            done = o->codeBytes >= o->rows;  // rows read >= rows covered
        }
        if (span) paint(o, left, right);
        PM_DLObject* next = o->next;
        if (!done) {
            prev = o;
        } else {
            retired = true;
            if (prev == nullptr) {
                *active = next;
            } else {
                prev->next = next;
            }
        }
        o = next;
    }
    static_assert(PM_DLK_RECT == 0);
    return kinds == 0 && !retired;
}

// ---- rows --------------------------------------------------------------------

void InitWhiteRuns(RND_DLRendererState* st, CST_ColorObject* cst) {
    st->blankRun.flags = RND_TAG_BLANK;
    st->blankRun.x0 = 0;
    st->blankRun.x1 = static_cast<int16_t>(st->width - 1);
    st->blankRun.value = 0x00FFFFFFu;
    st->blankRunOut = st->blankRun;
    st->kept.filled = 0;
    uint8_t bytes[8];
    std::memcpy(bytes, &st->blankRunOut.value, 8);
    if (cst != nullptr) CST_ConvertPixel(cst, bytes, 0);
    if (st->noReorder == 0) Reorder(st, bytes);
    std::memcpy(&st->blankRunOut.value, bytes, 8);
}

inline uint64_t KeptConversion(RND_DLRendererState* st, CST_ColorObject* cst, uint64_t value, int32_t cls);

// An image or pattern object's record made ready for its rows. Out of the
// loop below: the common objects keep its values in registers.
[[gnu::noinline]] void EnterRecord(RND_DLRendererState* st, int32_t row, PM_DLObject* o, CST_ColorObject* cst,
                                   bool tagged) {
    const int32_t tag = (!tagged && cst != nullptr) ? Tag(o) : -1;
    const int32_t noReorder = tagged ? 1 : static_cast<int32_t>(st->noReorder);
    void* record = o->value.record;
    if (IsPattern(record)) {
        if (RND_DLRasterSupport_PreparePattern(st->rasterSupport, static_cast<PM_DLPatternRecord*>(record), tag,
                                               noReorder) != 0)
            ++st->paintFailures;
    } else {
        auto* image = static_cast<PM_DLImageRecord*>(record);
        if (RND_DLRasterSupport_AddImage(st->rasterSupport, image, row, tag, noReorder) != 0) ++st->paintFailures;
        if (image->pattern != nullptr &&
            RND_DLRasterSupport_PreparePattern(st->rasterSupport, static_cast<PM_DLPatternRecord*>(image->pattern),
                                               tag, noReorder) != 0)
            ++st->paintFailures;
    }
}

// The objects entering on `row` made ready; their count.
int32_t EnterObjects(RND_DLRendererState* st, int32_t row, PM_DLObject* list, CST_ColorObject* cst, bool tagged) {
    const bool convert = !tagged && (cst != nullptr || st->noReorder == 0);
    // The shapes of a path share its colour: the last conversion is at hand.
    uint64_t lastIn = 0;
    uint64_t lastOut = 0;
    int32_t lastTag = -1;
    int32_t count = 0;
    for (PM_DLObject* o = list; o != nullptr; o = o->next) {
        ++count;
        if (IsRecord(o)) {
            EnterRecord(st, row, o, cst, tagged);
        } else if (convert) {
            if (o->value.word != lastIn || Tag(o) != lastTag) {
                lastIn = o->value.word;
                lastTag = Tag(o);
                lastOut = KeptConversion(st, cst, lastIn, lastTag);
            }
            o->value.word = lastOut;
        }
    }
    return count;
}

// The tile row of a pattern row.
const uint8_t* TileRow(const PM_DLPatternRecord* p, int32_t row) {
    return p->data + static_cast<size_t>(RND_PatternTileIndex(row, p->phaseY, p->height)) * p->width;
}

// One tile row period of the pieces offered: columns from the period's
// start and the value; the off pieces of a mask pattern are left out.
struct PatternPiece {
    int32_t first;
    int32_t last;
    uint32_t value;
};

// The offers of one pattern span into the run list, in x order. The pieces
// are disjoint, so on a bitmap line a word's claimed columns are read once:
// a piece that ends before the first column claimed from the held piece on
// is free and filed as the run list files a free one-word offer, its
// columns and start kept in registers until the word is left. The others
// take the run list's own offer.
class PatternOffers {
public:
    PatternOffers(RND_RunList* list, int32_t flags)
        : list_(list), bitmap_(RND_RunList_Bitmap(list)), flags_(flags), sorted_(list->sorted != 0) {}

    // x0..x1 inside the page, not empty, right of the pieces before.
    void Offer(uint32_t value, int32_t x0, int32_t x1) {
        if (x1 > freeEnd_ && !Hold(x0, x1)) {
            RND_RunList_Insert(list_, value, flags_, x0, x1);
            return;
        }
        RND_RunList_SetItem(bitmap_.pieceAt[x0], value, flags_, x0, x1);
        starts_ |= uint64_t{1} << (x0 & 63);
        claims_ |= RND_RunList_WordMask(x0, x1);
    }

    // The last column the held pieces may reach, or -1.
    int32_t FreeEnd() const { return freeEnd_; }

    // Pieces from x whose columns lie within FreeEnd(): what offering them
    // one by one does, their starts and columns given as masks from x.
    void OfferFree(const PatternPiece* pieces, int32_t count, int32_t x, uint64_t starts, uint64_t claims) {
        for (int32_t i = 0; i < count; ++i) {
            const int32_t x0 = x + pieces[i].first;
            RND_RunList_SetItem(bitmap_.pieceAt[x0], pieces[i].value, flags_, x0, x + pieces[i].last);
        }
        starts_ |= starts << (x & 63);
        claims_ |= claims << (x & 63);
    }

    // Writes what the held pieces claimed.
    void Flush() {
        if (word_ < 0) return;
        bitmap_.covered[word_] |= claims_;
        bitmap_.starts[word_] |= starts_;
        claims_ = 0;
        starts_ = 0;
        word_ = -1;
        freeEnd_ = -1;
    }

private:
    // Holds the word of x0: true when x0..x1 lies in it and is free.
    bool Hold(int32_t x0, int32_t x1) {
        Flush();
        if (sorted_ || (x0 ^ x1) >= 64) return false;
        const int32_t word = x0 >> 6;
        const uint64_t claimed = bitmap_.covered[word] >> (x0 & 63);
        const int32_t freeEnd = claimed == 0 ? (word << 6) + 63 : x0 + std::countr_zero(claimed) - 1;
        if (x1 > freeEnd) return false;
        word_ = word;
        freeEnd_ = freeEnd;
        return true;
    }

    RND_RunList* list_;
    RND_RunListBitmap bitmap_;
    int32_t flags_;
    bool sorted_;
    int32_t word_ = -1;     // the word whose pieces are held, or -1
    int32_t freeEnd_ = -1;  // the last free column of it after the held pieces
    uint64_t claims_ = 0;   // columns and starts of the held pieces
    uint64_t starts_ = 0;
};

void PatternToRuns(RND_DLRendererState* st, PM_DLPatternRecord* p, int32_t row, int32_t left, int32_t right,
                   int32_t tag) {
    if (p->kind == 2) {
        PaintFail(st, 2132);
        return;
    }
    if (p->width == 0 || p->height == 0 || p->data == nullptr) {
        PaintFail(st, 2133);
        return;
    }
    uint32_t c1 = 0;
    uint32_t c2 = 0;
    std::memcpy(&c1, p->colour1, 4);
    std::memcpy(&c2, p->colour2, 4);
    if (left > right) return;
    // The pieces of the span clipped to the page are those of the span, clipped.
    if (!RND_RunList_Clip(st->runList->width - 1, &left, &right)) return;
    // Kind 1 paints the off pixels in colour 2; one offer site for both.
    const bool twoColours = p->kind == 1;
    PatternOffers offers(st->runList, tag);
    auto emit = [&](bool on, int32_t x0, int32_t x1) {
        if (on || twoColours) offers.Offer(on ? c1 : c2, x0, x1);
    };
    const int32_t W = p->width;
    const uint8_t* tileRow = TileRow(p, row);
    int32_t tx = RND_PatternTileIndex(left, p->phaseX, W);
    bool on = tileRow[tx] == 0xFF;
    // Spans of a few tiles or more go stripe by stripe: the length of the
    // stretch of equal pixels from each tile column, cyclic, found once.
    if (W <= RND_kMaxStripeTile && right - left + 1 >= 4 * W) {
        int32_t len[RND_kMaxStripeTile];
        if (!RND_CyclicStretches(tileRow, W, [](uint8_t a, uint8_t b) { return (a == 0xFF) == (b == 0xFF); }, len)) {
            emit(on, left, right);  // one value across the tile row
            offers.Flush();
            return;
        }
        // The first stretch ends where the tile row changes (short of a
        // tile: the span is four), so from there the row's stretches repeat
        // every tile width and none runs on into the next period.
        int32_t x = left + len[tx];
        emit(on, left, x - 1);
        on = !on;
        tx += len[tx];
        if (tx >= W) tx -= W;
        PatternPiece period[RND_kMaxStripeTile];
        int32_t pieces = 0;
        uint64_t starts = 0;  // tiles up to a word wide: the period's starts and columns
        uint64_t claims = 0;
        for (int32_t at = 0; at < W; on = !on) {
            const int32_t n = len[tx];
            if (on || twoColours) {
                period[pieces++] = {at, at + n - 1, on ? c1 : c2};
                if (W <= 64) {
                    starts |= uint64_t{1} << at;
                    claims |= RND_RunList_WordMask(at, at + n - 1);
                }
            }
            at += n;
            tx += n;
            if (tx >= W) tx -= W;
        }
        for (; x + W - 1 <= right; x += W) {
            if (W <= 64 && x + W - 1 <= offers.FreeEnd()) {
                offers.OfferFree(period, pieces, x, starts, claims);
                continue;
            }
            for (int32_t i = 0; i < pieces; ++i) offers.Offer(period[i].value, x + period[i].first, x + period[i].last);
        }
        for (int32_t i = 0; i < pieces && x + period[i].first <= right; ++i) {
            offers.Offer(period[i].value, x + period[i].first, std::min(x + period[i].last, right));
        }
        offers.Flush();
        return;
    }
    const uint8_t* at = tileRow + tx;
    const uint8_t* end = tileRow + W;
    int32_t start = left;
    for (int32_t x = left + 1; x <= right; ++x) {
        if (++at == end) at = tileRow;
        const bool now = *at == 0xFF;
        if (now != on) {
            emit(on, start, x - 1);
            start = x;
            on = now;
        }
    }
    emit(on, start, right);
    offers.Flush();
}

// The offers of BuildEdgeRow's objects; kBitmap: the row's line is in
// bitmap form from its start, so its solid offers skip the test of the form.
// *pointers: a record object was offered; *images: an image span, the only
// offer that makes pixel runs.
template <bool kBitmap>
bool OfferActive(RND_DLRendererState* st, int32_t row, PM_DLObject** active, bool* pointers, bool* images) {
    RND_RunList* runList = st->runList;
    const RND_RunListBitmap bitmap = RND_RunList_Bitmap(runList);
    return WalkActive(st, active, 1531, [&](PM_DLObject* o, int32_t left, int32_t right) {
        if (!IsRecord(o)) {
            // Empty spans are ignored.
            if constexpr (kBitmap) {
                // Unsigned, right below the width and left at most right is
                // a span inside the page and not empty: the clip leaves it.
                // (A page no column wide has width 0 and so clips all.)
                if (static_cast<uint32_t>(right) >= static_cast<uint32_t>(bitmap.lastColumn + 1) ||
                    static_cast<uint32_t>(left) > static_cast<uint32_t>(right)) {
                    if (!RND_RunList_Clip(bitmap.lastColumn, &left, &right)) return;
                }
                RND_RunList_InsertClipped(bitmap, o->value.word & 0xFFFFFFFFu, Tag(o), left, right);
            } else {
                RND_RunList_Insert(runList, o->value.word & 0xFFFFFFFFu, Tag(o), left, right);
            }
            return;
        }
        *pointers = true;
        if (right < left) return;
        if (IsPattern(o->value.record)) {
            PatternToRuns(st, static_cast<PM_DLPatternRecord*>(o->value.record), row, left, right, Tag(o));
        } else {
            RND_RunList_Insert(runList, o->value.word, Tag(o) | ES_RUN_PIXELS, left, right);
            *images = true;
        }
    });
}

// True when the next row, if no object enters on it, is this row again:
// solid rectangles only, none done.
bool BuildEdgeRow(RND_DLRendererState* st, int32_t row, PM_DLObject** active, ES_EdgeLine* target, bool tagged) {
    target->kind = ES_LINE_SOLID;
    RND_RunList_Begin(st->runList, target->runs);
    bool pointers = false;
    bool images = false;
    const bool same = st->runList->sorted != 0 ? OfferActive<false>(st, row, active, &pointers, &images)
                                               : OfferActive<true>(st, row, active, &pointers, &images);
    const ES_EdgeRun& blank = tagged ? st->blankRun : st->blankRunOut;
    RND_RunList_FinishFilled(st->runList, blank.value, RND_TAG_BLANK, &target->runCount);
    if (!pointers) return same;

    const int32_t bytes = tagged ? 4 : OutputBytes(st);
    st->pixelMask = tagged ? st->internalMask : st->outputMask;
    const uint32_t space = st->format.colorSpace;
    if (tagged || (bytes == 4 && (space == 2 || space == 3 || space == 4))) {
        st->imagePainter = RND_CopyImageSpan32;
    } else if (bytes == 1) {
        st->imagePainter = RND_CopyImageSpan8;
    } else {
        PaintFail(st, bytes == 4 ? 1591 : 1598);
        st->imagePainter = nullptr;
    }
    st->repeatHints = st->writingBackground == 0 ? 1 : 0;
    // Rows of patterns alone have no pixel runs to look for (hatches: many runs).
    if (!images) return false;
    bool hasPixels = false;
    for (int32_t i = 0; i < target->runCount; ++i) {
        ES_EdgeRun& run = target->runs[i];
        if ((run.flags & ES_RUN_PIXELS) == 0) continue;
        auto* image = reinterpret_cast<PM_DLImageRecord*>(run.value);
        if (st->imagePainter != nullptr &&
            st->imagePainter(st, run.value, row, run.x0, run.x1, target->pixels, -1) != 0)
            ++st->paintFailures;
        if (image->repeat == 1) {
            run.flags |= ES_RUN_HINT;
            image->repeat = 0;
        }
        run.value = reinterpret_cast<uint64_t>(target->pixels + static_cast<size_t>(run.x0) * bytes);
        hasPixels = true;
    }
    if (hasPixels) target->kind = ES_LINE_MIXED;
    return false;
}

void ClearTagLine(RND_DLRendererState* st) {
    std::memset(st->tagLine, 0xFF, static_cast<size_t>((32 + st->width) / 4));
}

// Solid runs become pixels; every run sets its tag span. bytes 1 or 4.
int32_t RunsToPixels(RND_DLRendererState* st, ES_EdgeLine* line, int32_t bytes) {
    if (bytes != 1 && bytes != 4) return Fail(1218);
    ClearTagLine(st);
    for (int32_t i = 0; i < line->runCount; ++i) {
        ES_EdgeRun& run = line->runs[i];
        if (run.x1 < run.x0) continue;
        uint8_t* at = line->pixels + static_cast<size_t>(run.x0) * bytes;
        const size_t n = static_cast<size_t>(run.x1 - run.x0 + 1);
        if ((run.flags & ES_RUN_PIXELS) == 0) {
            if (bytes == 1) {
                std::memset(at, static_cast<uint8_t>(run.value), n);
            } else {
                RND_FillWords(reinterpret_cast<uint32_t*>(at), n, static_cast<uint32_t>(run.value));
            }
            run.flags = (run.flags & ES_RUN_CLASS) | ES_RUN_PIXELS;
        } else if (reinterpret_cast<uint8_t*>(run.value) != at) {
            std::memmove(at, reinterpret_cast<uint8_t*>(run.value), n * bytes);
        }
        run.value = reinterpret_cast<uint64_t>(at);
        RND_TagLine_Set(st, run.x0, run.x1, run.flags & ES_RUN_CLASS);
    }
    return 0;
}

int32_t TagAt(const RND_DLRendererState* st, int32_t x) {
    return static_cast<int32_t>((st->tagLine[x >> 4] >> (30 - 2 * (x & 15))) & 3);
}

// The first pixel from x on (x < width) whose tag is not t, or width:
// sixteen, then four words of 16 tags a step while they lie inside the
// width, then a word.
int32_t NextOtherTag(const RND_DLRendererState* st, int32_t x, int32_t t) {
    using Words4 = uint32_t __attribute__((vector_size(16)));
    const uint32_t fill = st->tagFill[t];
    int32_t w = x >> 4;
    uint32_t diff = (st->tagLine[w] ^ fill) & st->tagRightMask[x & 15];
    if (diff == 0) {
        const Words4 fill4 = Words4{} | fill;
        auto differ = [&](int32_t at, int32_t vectors) {
            Words4 d = Words4{};
            for (int32_t k = 0; k < vectors; ++k) {
                Words4 v;
                std::memcpy(&v, st->tagLine + at + 4 * k, sizeof v);
                d |= v ^ fill4;
            }
            uint64_t lanes[2];
            std::memcpy(lanes, &d, sizeof lanes);
            return (lanes[0] | lanes[1]) != 0;
        };
        for (++w; (w + 16) * 16 <= st->width && !differ(w, 4); w += 16) {
        }
        for (; (w + 4) * 16 <= st->width && !differ(w, 1); w += 4) {
        }
        for (;; ++w) {
            if (w * 16 >= st->width) return st->width;
            diff = st->tagLine[w] ^ fill;
            if (diff != 0) break;
        }
    }
    const int32_t at = w * 16 + std::countl_zero(diff) / 2;
    return at < st->width ? at : st->width;
}

void RunsFromTagLine(RND_DLRendererState* st, ES_EdgeLine* line, int32_t bytes) {
    int32_t count = 0;
    for (int32_t x = 0; x < st->width;) {
        const int32_t t = TagAt(st, x);
        const int32_t end = NextOtherTag(st, x, t);
        ES_EdgeRun& run = line->runs[count++];
        run.flags = t | ES_RUN_PIXELS;
        run.x0 = static_cast<int16_t>(x);
        run.x1 = static_cast<int16_t>(end - 1);
        run.value = reinterpret_cast<uint64_t>(line->pixels + static_cast<size_t>(x) * bytes);
        x = end;
    }
    line->runCount = count;
}

bool ConvertPixels(RND_DLRendererState* st, CST_ColorObject* cst, uint8_t* source, uint8_t* target, int32_t n,
                   int32_t cls);
void ConvertLine(RND_DLRendererState* st, ES_EdgeLine* line, CST_ColorObject* cst);
uint32_t KeptLineConversion(RND_DLRendererState* st, CST_ColorObject* cst, uint32_t word, int32_t cls);

// ---- flat stretches of tagged raster rows ------------------------------------
//
// A tagged raster row keeps what is painted with one word (its solid runs,
// solid copy fills) as flat stretches instead of filling the line's words:
// only the span of a painter that reads or keeps words (ROPs, patterns,
// images) is filled first, and each flat stretch is converted once and
// stored as output pixels. The output is the filled line's: a pixel's output
// depends on its word and its tag alone, and the tags are kept as before.
// Stretches lie in x order and cover 0..maxWidth-1; one with ES_RUN_PIXELS
// has its words in the line, the others' word is their value.
struct FlatRow {
    ES_EdgeRun* runs;
    int32_t count;
    int32_t capacity;
};

// More stretches than this and the row is filled as a whole: each change
// moves the stretches after it.
constexpr int32_t kMaxFlatStretches = 256;

// Index of the first stretch that ends at x or after.
int32_t StretchAt(const FlatRow& f, int32_t x) {
    int32_t lo = 0, hi = f.count - 1;
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (f.runs[mid].x1 < x) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

bool SameStretchKind(const ES_EdgeRun& a, const ES_EdgeRun& b) {
    return (a.flags & ES_RUN_PIXELS) == (b.flags & ES_RUN_PIXELS) &&
           ((a.flags & ES_RUN_PIXELS) != 0 || static_cast<uint32_t>(a.value) == static_cast<uint32_t>(b.value));
}

// x0..x1 (inside the row) becomes one stretch; false when there is no room.
// Neighbours of one kind are never left side by side: the new stretch takes
// in a neighbour or a remainder of its own kind, so rows keep few stretches.
bool PutStretch(FlatRow* f, int32_t x0, int32_t x1, int32_t flags, uint32_t word) {
    int32_t i = StretchAt(*f, x0);
    int32_t j = i;
    while (j < f->count && f->runs[j].x0 <= x1) ++j;
    ES_EdgeRun piece{flags, static_cast<int16_t>(x0), static_cast<int16_t>(x1), word};
    ES_EdgeRun left = f->runs[i];
    ES_EdgeRun right = f->runs[j - 1];
    bool keepLeft = left.x0 < x0, keepRight = right.x1 > x1;
    if (keepLeft && SameStretchKind(left, piece)) {
        piece.x0 = left.x0;
        keepLeft = false;
    } else if (!keepLeft && i > 0 && SameStretchKind(f->runs[i - 1], piece)) {
        piece.x0 = f->runs[--i].x0;
    }
    if (keepRight && SameStretchKind(right, piece)) {
        piece.x1 = right.x1;
        keepRight = false;
    } else if (!keepRight && j < f->count && SameStretchKind(f->runs[j], piece)) {
        piece.x1 = f->runs[j++].x1;
    }
    const int32_t pieces = 1 + (keepLeft ? 1 : 0) + (keepRight ? 1 : 0);
    const int32_t count = f->count - (j - i) + pieces;
    if (count > f->capacity) return false;
    // The stretches after j move to i + pieces, one at a time: there are few.
    const int32_t shift = i + pieces - j;
    if (shift > 0) {
        for (int32_t k = f->count - 1; k >= j; --k) f->runs[k + shift] = f->runs[k];
    } else if (shift < 0) {
        for (int32_t k = j; k < f->count; ++k) f->runs[k + shift] = f->runs[k];
    }
    int32_t k = i;
    if (keepLeft) {
        left.x1 = static_cast<int16_t>(x0 - 1);
        f->runs[k++] = left;
    }
    f->runs[k++] = piece;
    if (keepRight) {
        right.x0 = static_cast<int16_t>(x1 + 1);
        f->runs[k++] = right;
    }
    f->count = count;
    return true;
}

// The words of the flat stretches over x0..x1 go into the line.
void FillFlat(const FlatRow& f, int32_t x0, int32_t x1, uint8_t* pixels) {
    for (int32_t i = StretchAt(f, x0); i < f.count && f.runs[i].x0 <= x1; ++i) {
        const ES_EdgeRun& r = f.runs[i];
        if ((r.flags & ES_RUN_PIXELS) != 0) continue;
        const int32_t a = std::max<int32_t>(r.x0, x0), b = std::min<int32_t>(r.x1, x1);
        RND_FillWords(reinterpret_cast<uint32_t*>(pixels) + a, static_cast<size_t>(b - a + 1),
                      static_cast<uint32_t>(r.value));
    }
}

// x0..x1 is about to be read or painted in part: its words are filled.
// Without room for the stretch the whole row is filled and has one stretch.
void MakePixels(RND_DLRendererState* st, FlatRow* f, int32_t x0, int32_t x1, uint8_t* pixels) {
    FillFlat(*f, x0, x1, pixels);
    if (PutStretch(f, x0, x1, ES_RUN_PIXELS, 0)) return;
    FillFlat(*f, 0, st->maxWidth - 1, pixels);
    f->runs[0] = ES_EdgeRun{ES_RUN_PIXELS, 0, static_cast<int16_t>(st->maxWidth - 1), 0};
    f->count = 1;
}

// x0..x1 (inside the row) takes `word`: a flat stretch, or words when
// there is no room for one.
void PutFlat(RND_DLRendererState* st, FlatRow* f, int32_t x0, int32_t x1, uint32_t word, uint8_t* pixels) {
    if (PutStretch(f, x0, x1, 0, word)) return;
    MakePixels(st, f, x0, x1, pixels);
    RND_FillWords(reinterpret_cast<uint32_t*>(pixels) + x0, static_cast<size_t>(x1 - x0 + 1), word);
}

// An XOR of pen over x0..x1 of the row (RND_RopSolidXorPen,
// RND_RopPatternXorPen): on a flat stretch whose word has no bits past the
// colour bits, the stretches onMask(a, b, fn) gives (fn(x, n), the pixels
// the XOR changes) take the XORed word as stretches of their own and the
// rest is left as it is, as the painters leave such words; everything else
// is painted, paint(a, b). Pieces of a span paint as the span does: pixel by
// pixel.
template <typename OnMask, typename Paint>
void XorFlat(RND_DLRendererState* st, FlatRow* f, int32_t x0, int32_t x1, uint32_t pen, int32_t tag, uint8_t* pixels,
             OnMask&& onMask, Paint&& paint) {
    for (int32_t x = x0; x <= x1;) {
        const ES_EdgeRun r = f->runs[StretchAt(*f, x)];
        const int32_t end = std::min<int32_t>(r.x1, x1);
        const auto word = static_cast<uint32_t>(r.value);
        if ((r.flags & ES_RUN_PIXELS) == 0 && (word & ~0x00FFFFFFu) == 0) {
            const uint32_t xored = (word ^ pen) & 0x00FFFFFFu;
            onMask(x, end, [&](int32_t a, int32_t n) {
                PutFlat(st, f, a, a + n - 1, xored, pixels);
                RND_TagLine_UpdateChanged(st, a, a + n - 1, tag);
            });
        } else {
            MakePixels(st, f, x, end, pixels);
            paint(x, end);
        }
        x = end + 1;
    }
}

// The row's first stretches and tags from its runs, as RunsToPixels lays
// them. False (nothing done) when a run has pixels: their words stay where
// RunsToPixels moves them.
bool LayFlatRow(RND_DLRendererState* st, ES_EdgeLine* line, FlatRow* f) {
    for (int32_t i = 0; i < line->runCount; ++i) {
        if ((line->runs[i].flags & ES_RUN_PIXELS) != 0) return false;
    }
    f->runs = st->scratchA->runs;
    f->capacity = std::min(st->maxWidth, kMaxFlatStretches);
    f->runs[0] = ES_EdgeRun{ES_RUN_PIXELS, 0, static_cast<int16_t>(st->maxWidth - 1), 0};
    f->count = 1;
    ClearTagLine(st);
    bool onlyBlank = true;
    for (int32_t i = 0; i < line->runCount; ++i) {
        const ES_EdgeRun& run = line->runs[i];
        const int32_t a = std::max<int32_t>(run.x0, 0), b = std::min<int32_t>(run.x1, st->maxWidth - 1);
        if (b < a) continue;
        PutFlat(st, f, a, b, static_cast<uint32_t>(run.value), line->pixels);
        // Until another tag is set, the blank tag is there: ClearTagLine
        // left it over the width.
        const int32_t t = run.flags & ES_RUN_CLASS;
        if (t == RND_TAG_BLANK && run.x1 < st->width && onlyBlank) continue;
        RND_TagLine_Set(st, run.x0, run.x1, t);
        onlyBlank = onlyBlank && t == RND_TAG_BLANK;
    }
    return true;
}

// The word a solid painter fills x0..x1 with when all it does is fill and
// set the span's tags; false for a painter that combines.
bool FlatWord(const RND_DLRendererState* st, RND_Painter solid, uint64_t value, uint32_t* word) {
    if (solid == RND_FillSolid32) {
        *word = static_cast<uint32_t>(value) & st->pixelMask;
        return true;
    }
    if (solid == RND_RopSolid32 && ((value >> 24) & 0xFF) == RND_ROP2_COPY) {
        *word = static_cast<uint32_t>(value) & 0x00FFFFFFu;
        return true;
    }
    return false;
}

// n bytes at `at` = v, sixteen a store, in line: a row's flat stretches
// are many and mostly short. Long ones (a blank row's) go to memset, whose
// stores are as wide as the machine's.
void FillBytes(uint8_t* at, size_t n, uint8_t v) {
    if (n >= 512) {
        std::memset(at, v, n);
        return;
    }
    using Bytes16 = uint8_t __attribute__((vector_size(16)));
    const Bytes16 b = Bytes16{} | v;
    size_t i = 0;
    for (; i + 4 * sizeof b <= n; i += 4 * sizeof b) {
        for (size_t k = 0; k < 4; ++k) std::memcpy(at + i + k * sizeof b, &b, sizeof b);
    }
    for (; i + sizeof b <= n; i += sizeof b) std::memcpy(at + i, &b, sizeof b);
    for (; i < n; ++i) at[i] = v;
}

// Output pixels of the tag runs: pixel stretches converted, flat ones
// converted once (a one-pixel line, the same conversion) and stored.
void ConvertFlatRow(RND_DLRendererState* st, ES_EdgeLine* line, CST_ColorObject* cst, const FlatRow& f) {
    const bool converts = cst != nullptr || st->noReorder == 0;
    const int32_t bytes = converts ? OutputBytes(st) : 4;
    auto flatOut = [&](uint32_t word, int32_t cls) {
        return converts ? KeptLineConversion(st, cst, word, cls) : word;
    };
    int32_t s = 0;
    for (int32_t i = 0; i < line->runCount; ++i) {
        ES_EdgeRun& run = line->runs[i];
        const int32_t cls = run.flags & ES_RUN_CLASS;
        for (int32_t x = run.x0; x <= run.x1;) {
            while (f.runs[s].x1 < x) ++s;
            const ES_EdgeRun& r = f.runs[s];
            const int32_t end = std::min<int32_t>(r.x1, run.x1);
            const int32_t n = end - x + 1;
            uint8_t* target = line->pixels + static_cast<size_t>(x) * bytes;
            if ((r.flags & ES_RUN_PIXELS) != 0) {
                if (converts) ConvertPixels(st, cst, line->pixels + static_cast<size_t>(x) * 4, target, n, cls);
            } else if (bytes == 1) {
                FillBytes(target, static_cast<size_t>(n),
                          static_cast<uint8_t>(flatOut(static_cast<uint32_t>(r.value), cls)));
            } else {
                RND_FillWords(reinterpret_cast<uint32_t*>(target), static_cast<size_t>(n),
                              flatOut(static_cast<uint32_t>(r.value), cls));
            }
            x = end + 1;
        }
        run.value = reinterpret_cast<uint64_t>(line->pixels + static_cast<size_t>(run.x0) * bytes);
    }
}

// Tagged rows (4-byte words, cst the conversion after painting) lay out
// their runs and leave with output pixels; plain rows come laid out in
// output pixels.
int32_t PaintRasterRow(RND_DLRendererState* st, int32_t row, PM_DLObject** active, ES_EdgeLine* line,
                       bool ropRows, bool tagged, CST_ColorObject* cst) {
    const int32_t bytes = tagged ? 4 : OutputBytes(st);
    const uint32_t space = st->format.colorSpace;
    RND_Painter solid = nullptr;
    RND_Painter image = nullptr;
    RND_Painter pattern = nullptr;
    if (tagged) {
        st->pixelMask = st->internalMask;
        if (ropRows) {
            solid = RND_RopSolid32;
            image = RND_RopImageSpan32;
            pattern = RND_RopPatternSpan32;
        } else {
            solid = RND_FillSolid32;
            image = RND_CopyImageSpan32;
            pattern = RND_CopyPatternSpan32;
        }
    } else {
        st->pixelMask = st->outputMask;
        if (ropRows) {
            PaintFail(st, 1707);
        } else if (bytes == 4 && (space == 2 || space == 3)) {
            solid = RND_FillSolid32;
            image = RND_CopyImageSpan32;
            pattern = RND_CopyPatternSpan32;
        } else if (bytes == 4 && space == 4) {
            solid = RND_FillSolidCMYK;
            image = RND_CopyImageSpan32;
            pattern = RND_CopyPatternSpan32;
        } else if (bytes == 1) {
            solid = RND_FillSolid8;
            image = RND_CopyImageSpan8;
            pattern = RND_CopyPatternSpan8;
        } else {
            PaintFail(st, bytes == 4 ? 1693 : 1702);
        }
    }
    st->solidPainter = solid;
    st->imagePainter = image;
    st->patternPainter = pattern;
    st->repeatHints = 0;
    // A conversion that fails on every pixel keeps the filled line's way.
    FlatRow flat{};
    const bool flatRow = tagged && (cst != nullptr || st->noReorder == 1 || OutputBytes(st) == 4) &&
                         LayFlatRow(st, line, &flat);
    if (tagged && !flatRow) RunsToPixels(st, line, 4);
    // Without painters the objects still advance, so later rows stay right.
    WalkActive(st, active, 1752, [&](PM_DLObject* o, int32_t left, int32_t right) {
        if (right < left || solid == nullptr) return;
        RND_Painter painter = !IsRecord(o) ? solid : IsPattern(o->value.record) ? pattern : image;
        const uint64_t value = IsRecord(o) ? o->value.word : (o->value.word & 0xFFFFFFFFu);
        if (flatRow) {
            // The painters' own clip to the line.
            const int32_t a = std::max(left, 0), b = std::min(right, st->maxWidth - 1);
            uint32_t word = 0;
            if (painter == solid && FlatWord(st, solid, value, &word)) {
                if (b < a) return;
                PutFlat(st, &flat, a, b, word, line->pixels);
                RND_TagLine_Set(st, a, b, Tag(o));
                return;
            }
            const int32_t tag = Tag(o);
            auto paint = [&](int32_t x0, int32_t x1) {
                if (painter(st, value, row, x0, x1, line->pixels, tag) != 0) ++st->paintFailures;
            };
            uint32_t pen = 0;
            if (painter == RND_RopSolid32 && RND_RopSolidXorPen(value, &pen)) {
                // The painter's XOR changes every pixel of its span.
                auto all = [](int32_t x0, int32_t x1, auto&& fn) { fn(x0, x1 - x0 + 1); };
                if (a <= b) XorFlat(st, &flat, a, b, pen, tag, line->pixels, all, paint);
                return;
            }
            if (painter == RND_RopPatternSpan32 &&
                RND_RopPatternXorPen(static_cast<const PM_DLPatternRecord*>(o->value.record), &pen)) {
                const auto* p = static_cast<const PM_DLPatternRecord*>(o->value.record);
                auto mask = [&](int32_t x0, int32_t x1, auto&& fn) {
                    RND_PatternStretches(p, row, x0, x1, [&](int32_t x, int32_t n, uint8_t byte) {
                        if (byte == 0xFF) fn(x, n);
                    });
                };
                if (a <= b) XorFlat(st, &flat, a, b, pen, tag, line->pixels, mask, paint);
                return;
            }
            if (a <= b) MakePixels(st, &flat, a, b, line->pixels);
        }
        if (painter(st, value, row, left, right, line->pixels, Tag(o)) != 0) ++st->paintFailures;
    });
    line->kind = ES_LINE_RASTER;
    RunsFromTagLine(st, line, bytes);
    if (flatRow) {
        ConvertFlatRow(st, line, cst, flat);
    } else if (tagged) {
        ConvertLine(st, line, cst);
    }
    return 0;
}

// Background runs show where the scratch row has blank (tag 3) runs.
void OverlayBackground(RND_DLRendererState* st, ES_EdgeLine* line, ES_EdgeLine* scratch, ES_EdgeLine* work,
                       int32_t bytes) {
    int32_t count = 0;
    int32_t bg = 0;
    auto add = [&](ES_EdgeRun run) { work->runs[count++] = run; };
    for (int32_t i = 0; i < scratch->runCount; ++i) {
        const ES_EdgeRun& s = scratch->runs[i];
        if ((s.flags & ES_RUN_CLASS) == RND_TAG_BLANK && (s.flags & ES_RUN_PIXELS) == 0) {
            while (bg < line->runCount && line->runs[bg].x1 < s.x0) ++bg;
            for (int32_t j = bg; j < line->runCount && line->runs[j].x0 <= s.x1; ++j) {
                ES_EdgeRun r = line->runs[j];
                const int32_t a = r.x0 < s.x0 ? s.x0 : r.x0;
                const int32_t b = r.x1 > s.x1 ? s.x1 : r.x1;
                if ((r.flags & ES_RUN_PIXELS) != 0) {
                    uint8_t* from = reinterpret_cast<uint8_t*>(r.value) + static_cast<size_t>(a - r.x0) * bytes;
                    uint8_t* to = line->pixels + static_cast<size_t>(a) * bytes;
                    if (from != to) std::memmove(to, from, static_cast<size_t>(b - a + 1) * bytes);
                }
                r.x0 = static_cast<int16_t>(a);
                r.x1 = static_cast<int16_t>(b);
                add(r);
            }
        } else {
            if ((s.flags & ES_RUN_PIXELS) != 0) {
                std::memcpy(line->pixels + static_cast<size_t>(s.x0) * bytes,
                            scratch->pixels + static_cast<size_t>(s.x0) * bytes,
                            static_cast<size_t>(s.x1 - s.x0 + 1) * bytes);
            }
            add(s);
        }
        if (s.x1 >= st->width - 1) break;
    }
    int32_t out = 0;
    bool pixels = false;
    for (int32_t i = 0; i < count; ++i) {
        ES_EdgeRun r = work->runs[i];
        if ((r.flags & ES_RUN_PIXELS) != 0) {
            r.value = reinterpret_cast<uint64_t>(line->pixels + static_cast<size_t>(r.x0) * bytes);
            pixels = true;
        } else if (out > 0 && (line->runs[out - 1].flags & ES_RUN_PIXELS) == 0 &&
                   line->runs[out - 1].flags == r.flags &&
                   static_cast<uint32_t>(line->runs[out - 1].value) == static_cast<uint32_t>(r.value) &&
                   line->runs[out - 1].x1 + 1 == r.x0) {
            line->runs[out - 1].x1 = r.x1;
            continue;
        }
        line->runs[out++] = r;
    }
    line->runCount = out;
    line->kind = pixels ? ES_LINE_MIXED : ES_LINE_SOLID;
}

// Conversions kept over the render, by value and key, which is all a
// conversion depends on: rows take few colours (the blank, a text colour
// between glyphs, a hatch's two). Keys 0-3 are the classes of solid runs;
// kLineKey | class the conversion of a word as a line of pixels converts it
// (the two differ for some colour objects).
constexpr int32_t kLineKey = 0x100;

[[gnu::always_inline]] inline uint32_t KeptSlot(uint64_t value, int32_t key) {
    static_assert(RND_KeptConversions::kSlots == 64, "six bits of hash");
    return static_cast<uint32_t>(((value ^ static_cast<uint64_t>(key)) * 0x9E3779B97F4A7C15u) >> 58);
}

[[gnu::always_inline]] inline bool FindKept(const RND_DLRendererState* st, uint64_t value, int32_t key, uint32_t slot,
                                            uint64_t* out) {
    const RND_KeptConversions& kept = st->kept;
    if ((kept.filled >> slot & 1u) == 0 || kept.in[slot] != value || kept.cls[slot] != key) return false;
    *out = kept.out[slot];
    return true;
}

uint64_t Keep(RND_DLRendererState* st, uint64_t value, int32_t key, uint32_t slot, uint64_t out) {
    RND_KeptConversions& kept = st->kept;
    kept.in[slot] = value;
    kept.cls[slot] = key;
    kept.out[slot] = out;
    kept.filled |= uint64_t{1} << slot;
    return out;
}

// A solid run colour in the output form.
[[gnu::noinline]] uint64_t ConvertAndKeep(RND_DLRendererState* st, CST_ColorObject* cst, uint64_t value, int32_t cls,
                                          uint32_t slot) {
    uint8_t v[8];
    std::memcpy(v, &value, 8);
    if (cst != nullptr) CST_ConvertPixel(cst, v, cls);
    if (st->noReorder == 0) Reorder(st, v);
    uint64_t out;
    std::memcpy(&out, v, 8);
    return Keep(st, value, cls, slot, out);
}

inline uint64_t KeptConversion(RND_DLRendererState* st, CST_ColorObject* cst, uint64_t value, int32_t cls) {
    const uint32_t slot = KeptSlot(value, cls);
    uint64_t out;
    if (FindKept(st, value, cls, slot, &out)) return out;
    return ConvertAndKeep(st, cst, value, cls, slot);
}

// The output pixel of `word` of class cls as ConvertPixels gives it (in
// place: bytes it leaves keep the word's), as a word.
uint32_t KeptLineConversion(RND_DLRendererState* st, CST_ColorObject* cst, uint32_t word, int32_t cls) {
    const int32_t key = kLineKey | cls;
    const uint32_t slot = KeptSlot(word, key);
    uint64_t out;
    if (FindKept(st, word, key, slot, &out)) return static_cast<uint32_t>(out);
    uint8_t px[4];
    std::memcpy(px, &word, 4);
    ConvertPixels(st, cst, px, px, 1, cls);
    uint32_t converted;
    std::memcpy(&converted, px, 4);
    return static_cast<uint32_t>(Keep(st, word, key, slot, converted));
}

// n words at source (4 bytes each) into output pixels at target (at or
// before source, possibly the same place: every word is read before its
// output lands), by class cls. False when there is no conversion: no colour
// object and output pixels that are not words.
bool ConvertPixels(RND_DLRendererState* st, CST_ColorObject* cst, uint8_t* source, uint8_t* target, int32_t n,
                   int32_t cls) {
    const int32_t bytes = OutputBytes(st);
    if (cst != nullptr) {
        CST_PlaneLine from{4, 4, n, {source, source + 1, source + 2, source + 3}};
        CST_PlaneLine to{static_cast<int16_t>(bytes), static_cast<int16_t>(bytes), n, {}};
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t plane = st->noReorder != 0 ? k : st->byteOffset[k];
            to.planes[k] = k < bytes ? target + plane : nullptr;
        }
        CST_ConvertLine(cst, &from, &to, cls);
        return true;
    }
    if (bytes != 4) return false;
    for (int32_t p = 0; p < n; ++p) {
        uint8_t px[4];
        std::memcpy(px, source + 4 * p, 4);
        for (int32_t k = 0; k < 4; ++k) target[4 * p + st->byteOffset[k]] = px[k];
    }
    return true;
}

void ConvertLine(RND_DLRendererState* st, ES_EdgeLine* line, CST_ColorObject* cst) {
    if (cst == nullptr && st->noReorder == 1) return;
    ES_EdgeRun* const runs = line->runs;
    const int32_t count = line->runCount;
    // Solid runs first, in a loop of their own that keeps the last two
    // colours in registers (hatches alternate two); pixel runs after, which
    // touch their pixels only.
    uint64_t in0 = 0, in1 = 0, out0 = 0, out1 = 0;
    int32_t class0 = -1, class1 = -1;
    bool pixelRuns = false;
    for (int32_t i = 0; i < count; ++i) {
        ES_EdgeRun& run = runs[i];
        if ((run.flags & ES_RUN_PIXELS) != 0) {
            pixelRuns = true;
            continue;
        }
        const int32_t cls = run.flags & ES_RUN_CLASS;
        const uint64_t v = run.value;
        if (v == in0 && cls == class0) {
            run.value = out0;
        } else if (v == in1 && cls == class1) {
            run.value = out1;
        } else {
            in1 = in0;
            out1 = out0;
            class1 = class0;
            in0 = v;
            class0 = cls;
            out0 = KeptConversion(st, cst, v, cls);
            run.value = out0;
        }
    }
    if (!pixelRuns) return;
    const int32_t bytes = OutputBytes(st);
    for (int32_t i = 0; i < count; ++i) {
        ES_EdgeRun& run = runs[i];
        if ((run.flags & ES_RUN_PIXELS) == 0) continue;
        const int32_t n = run.x1 - run.x0 + 1;
        if (n <= 0) continue;
        uint8_t* target = line->pixels + static_cast<size_t>(run.x0) * bytes;
        if (!ConvertPixels(st, cst, reinterpret_cast<uint8_t*>(run.value), target, n, run.flags & ES_RUN_CLASS)) {
            PaintFail(st, 2817);
            continue;
        }
        run.value = reinterpret_cast<uint64_t>(target);
    }
}

// The objects that enter a row were written whenever they were drawn, all
// over the display list: read first on their row, each would wait on memory.
// A cursor per coming row walks its start list ahead, one object a row, and
// prefetches each; a step reads only an object prefetched a row before.
// Only prefetches: the rows see no difference.
class EntryPrefetch {
  public:
    // Rows ahead: the first objects of each coming list are fetched; more
    // rows would fill the nearest cache with objects long before their row.
    static constexpr int32_t kRows = 16;

    EntryPrefetch(const PM_DLLineTable* table, int32_t height) : table_(table), height_(height) {
        for (int32_t row = 0; row < kRows && row < height; ++row) Start(row, row);
    }

    // Row `row` enters now: the other cursors step on, its slot goes to
    // the row kRows ahead (only prefetched: its first step is a row away).
    void Enter(int32_t row) {
        const int32_t slot = row % kRows;
        live_ &= ~(1u << slot);
        for (uint32_t m = live_; m != 0; m &= m - 1) {  // rows without objects cost nothing
            const int32_t s = std::countr_zero(m);
            PM_DLObject* const o = cursor_[s]->next;
            cursor_[s] = o;
            if (o == nullptr) live_ &= ~(1u << s);
            else Fetch(o);
        }
        if (row + kRows < height_) Start(slot, row + kRows);
    }

  private:
    void Start(int32_t slot, int32_t row) {
        PM_DLObject* const o = table_->startList[row];
        if (o == nullptr) return;
        cursor_[slot] = o;
        live_ |= 1u << slot;
        Fetch(o);
    }

    // The header and the kind data after it, which may cross a line.
    static void Fetch(const PM_DLObject* o) {
        __builtin_prefetch(o);
        __builtin_prefetch(reinterpret_cast<const uint8_t*>(o) + PM_DL_TRAPEZOID_BYTES - 1);
    }

    const PM_DLLineTable* table_;
    int32_t height_;
    uint32_t live_ = 0;  // slots with a cursor
    PM_DLObject* cursor_[kRows];
};

// The raster support's start of a row, called only on the rows that begin
// a band: on the others it does nothing, and its test divides.
inline void StartRasterRow(RND_DLRendererState* st, int32_t row) {
    if (row % RND_BAND_ROWS == 0 && RND_DLRasterSupport_StartRow(st->rasterSupport, row) != 0) ++st->paintFailures;
}

// One row loop for both families of line modes.
int32_t RenderRows(RND_DLRendererState* st, PM_DLLineTable* table, CST_ColorObject* cst, bool tagged) {
    InitWhiteRuns(st, cst);
    EntryPrefetch prefetch(table, st->height);
    ActiveTrail trail;
    PM_DLObject* active = nullptr;
    bool ascending = false;
    // scratchB holds the runs of the row above while it repeats: background
    // rows, the only other users of scratchB, end the repeat.
    bool repeat = false;
    int32_t repeatCount = 0;
    // After its first row, counted at once, a repeat leaves its objects
    // uncounted until it ends (or its first object ends): one walk of the
    // objects instead of a walk a row.
    int32_t repeatRows = 0;  // rows the repeat can last after its first; 0 before that
    int32_t uncounted = 0;
    for (int32_t row = 0; row < st->height; ++row) {
        ES_EdgeLine* line = ES_Distributor_GetLine(st->distributor);
        if (line == nullptr) return Fail(tagged ? 880 : 796);
        if (line->runCount < 0 || line->runCount > st->maxWidth) {
            RND_ReportError(kUnit, 1185);
            return Fail(tagged ? 884 : 800);
        }
        const bool background = line->runCount != 0;
        const uint8_t flags = table->rasterFlags[row];
        // Raster rows paint over the blank; edge rows lay out all their runs.
        if (!background && flags != 0) {
            line->runs[0] = st->blankRun;
            line->runCount = 1;
            line->kind = ES_LINE_SOLID;
        }
        prefetch.Enter(row);
        PM_DLObject* fresh = table->startList[row];
        bool converted = false;  // tagged rows: the runs are in the output form already
        const bool repeatRow = flags == 0 && !background && repeat && fresh == nullptr;
        if (uncounted != 0 && !repeatRow) {
            CountRows(&active, uncounted, &repeatRows);
            uncounted = 0;
        }
        if (flags != 0) {
            if (!tagged) {
                ConvertLine(st, line, cst);
                if (RunsToPixels(st, line, OutputBytes(st)) != 0) ++st->paintFailures;
            }
            repeat = false;
            fresh = SortList(Reverse(fresh), true);
            table->startList[row] = fresh;
            if (!ascending) {
                active = Reverse(active);
                ascending = true;
                trail.Forget();
            }
            StartRasterRow(st, row);
            EnterObjects(st, row, fresh, cst, tagged);
            active = Merge<true>(active, fresh);
            PaintRasterRow(st, row, &active, line, tagged && (flags & 0x10) != 0, tagged, cst);
        } else {
            if (ascending) {
                active = Reverse(active);
                ascending = false;
            }
            StartRasterRow(st, row);
            fresh = SortList(fresh, false);
            const int32_t entering = EnterObjects(st, row, fresh, cst, tagged);
            active = trail.Merge(active, fresh, entering);
            const bool next = row + 1 < st->height && table->startList[row + 1] == nullptr &&
                              table->rasterFlags[row + 1] == 0;
            if (repeatRow) {
                // The objects of the row above, all solid rectangles: the same
                // runs. They still read their row, and may end on it.
                std::memcpy(line->runs, st->scratchB->runs, static_cast<size_t>(repeatCount) * sizeof(ES_EdgeRun));
                line->runCount = repeatCount;
                line->kind = ES_LINE_SOLID;
                converted = true;
                if (repeatRows == 0) {
                    repeat = CountRows(&active, 1, &repeatRows) && next;
                } else if (++uncounted == repeatRows || !next) {
                    repeat = CountRows(&active, uncounted, &repeatRows) && next;
                    uncounted = 0;
                }
            } else if (!background) {
                repeat = BuildEdgeRow(st, row, &active, line, tagged) && next;
                if (repeat) {
                    repeatRows = 0;
                    // The rows that repeat it take its runs converted (solid runs only).
                    if (tagged) ConvertLine(st, line, cst);
                    converted = true;
                    repeatCount = line->runCount;
                    std::memcpy(st->scratchB->runs, line->runs, static_cast<size_t>(repeatCount) * sizeof(ES_EdgeRun));
                }
            } else {
                repeat = false;
                BuildEdgeRow(st, row, &active, st->scratchA, tagged);
                if (!tagged) ConvertLine(st, line, cst);
                OverlayBackground(st, line, st->scratchA, st->scratchB, tagged ? 4 : OutputBytes(st));
            }
        }
        if (tagged && flags == 0 && !converted) ConvertLine(st, line, cst);  // raster rows leave converted
        if (ES_Distributor_PutLine(st->distributor) != 0) return Fail(tagged ? 943 : 854);
    }
    return 0;
}

ES_EdgeLine* MakeLine(IMG_MemoryContext* memory, int32_t maxWidth) {
    auto* line = static_cast<ES_EdgeLine*>(IMG_Memory_Alloc(memory, sizeof(ES_EdgeLine)));
    if (line == nullptr) return nullptr;
    std::memset(line, 0, sizeof *line);
    line->runs = static_cast<ES_EdgeRun*>(
        IMG_Memory_Alloc(memory, static_cast<uint32_t>(maxWidth * sizeof(ES_EdgeRun))));
    line->pixels = static_cast<uint8_t*>(IMG_Memory_Alloc(memory, static_cast<uint32_t>(maxWidth * 4)));
    line->runBase = line->runs;
    line->pixelBase = line->pixels;
    return line;
}

void FreeLine(IMG_MemoryContext* memory, ES_EdgeLine* line) {
    if (line == nullptr) return;
    if (line->runs != nullptr) IMG_Memory_Free(memory, line->runs);
    if (line->pixels != nullptr) IMG_Memory_Free(memory, line->pixels);
    IMG_Memory_Free(memory, line);
}

void InitTagTables(RND_DLRendererState* st) {
    for (int32_t k = 0; k < 16; ++k) {
        st->tagLeftMask[k] = ~0u << (30 - 2 * k);
        st->tagRightMask[k] = ~0u >> (2 * k);
    }
    for (uint32_t t = 0; t < 4; ++t) st->tagFill[t] = t * 0x55555555u;
    st->tagMask = 3;
    st->bitsPerTag = 2;
    st->bitsPerWord = 32;
    st->tagsPerWord = 16;
    st->bytesPerWord = 4;
    st->tagCount = 4;
}

}  // namespace

int32_t RND_ReportError(const char* unit, int32_t line) {
    char text[320];
    std::snprintf(text, sizeof text, "ERR:%s,%d\n", unit, line);
    std::fputs(text, stdout);
    DCM_Trace(nullptr, "%s", text);
    if (diagnosticHook != nullptr) diagnosticHook(diagnosticData, text);
    return 1;
}

int32_t RND_ReportPaintError(RND_DLRendererState* state, const char* unit, int32_t line) {
    if (state == nullptr) return RND_ReportError(unit, line);
    if (state->paintReported == 0) {
        state->paintReported = 1;
        RND_ReportError(unit, line);
    }
    return 1;
}

void RND_SetDiagnosticHook(RND_DiagnosticHook hook, void* data) {
    diagnosticHook = hook;
    diagnosticData = data;
}

RND_DLRenderer* RND_DLRenderer_Create(IMG_MemoryContext* memory, int32_t maxWidth, int32_t maxHeight,
                                      CST_ColorObject* colour) {
    if (memory == nullptr || maxWidth <= 0 || maxHeight <= 0 || maxWidth > 0x7FFF) return nullptr;
    auto* renderer = static_cast<RND_DLRenderer*>(IMG_Memory_Alloc(memory, sizeof(RND_DLRenderer)));
    if (renderer == nullptr) return nullptr;
    renderer->rendererType = 0;
    auto* st = static_cast<RND_DLRendererState*>(IMG_Memory_Alloc(memory, sizeof(RND_DLRendererState)));
    renderer->state = st;
    if (st == nullptr) {
        RND_DLRenderer_Destroy(renderer);
        return nullptr;
    }
    std::memset(st, 0, sizeof *st);
    st->memory = memory;
    st->colour = colour;
    st->maxWidth = maxWidth;
    st->maxHeight = maxHeight;
    const auto words = static_cast<uint32_t>(maxWidth) * 4;
    st->scratchA = MakeLine(memory, maxWidth);
    st->scratchB = MakeLine(memory, maxWidth);
    st->tagLine = static_cast<uint32_t*>(IMG_Memory_Alloc(memory, static_cast<uint32_t>((maxWidth / 16 + 3) * 4)));
    st->work0 = static_cast<uint32_t*>(IMG_Memory_Alloc(memory, words));
    st->work1 = static_cast<uint32_t*>(IMG_Memory_Alloc(memory, words));
    st->work2 = static_cast<uint32_t*>(IMG_Memory_Alloc(memory, words));
    st->runList = RND_RunList_Create(memory, maxWidth, maxHeight);
    st->rasterSupport = RND_DLRasterSupport_Create(memory, maxWidth, maxHeight, colour);
    st->objectCheck = RND_DLObjectCheck_Create(memory);
    if (st->scratchA == nullptr || st->scratchA->runs == nullptr || st->scratchA->pixels == nullptr ||
        st->scratchB == nullptr || st->scratchB->runs == nullptr || st->scratchB->pixels == nullptr ||
        st->tagLine == nullptr || st->work0 == nullptr || st->work1 == nullptr || st->work2 == nullptr ||
        st->runList == nullptr || st->rasterSupport == nullptr || st->objectCheck == nullptr) {
        RND_DLRenderer_Destroy(renderer);
        return nullptr;
    }
    InitTagTables(st);
    st->internalMask = 0x00FFFFFF;
    st->internalBytes = 4;
    return renderer;
}

int32_t RND_DLRenderer_Destroy(RND_DLRenderer* renderer) {
    if (renderer == nullptr) return 1;
    RND_DLRendererState* st = renderer->state;
    if (st == nullptr) return 1;
    IMG_MemoryContext* memory = st->memory;
    if (st->objectCheck != nullptr) RND_DLObjectCheck_Destroy(st->objectCheck);
    RND_DLRasterSupport_Destroy(st->rasterSupport);
    RND_RunList_Destroy(st->runList);
    for (uint32_t* words : {st->work2, st->work1, st->work0, st->tagLine}) {
        if (words != nullptr) IMG_Memory_Free(memory, words);
    }
    FreeLine(memory, st->scratchB);
    FreeLine(memory, st->scratchA);
    IMG_Memory_Free(memory, st);
    IMG_Memory_Free(memory, renderer);
    return 0;
}

int32_t RND_DLRenderer_StartJob(RND_DLRenderer* renderer) {
    if (renderer == nullptr || renderer->rendererType != 0 || renderer->state == nullptr) return 1;
    if (renderer->state->colour != nullptr && CST_StartJob(renderer->state->colour) != 0) return Fail(165);
    return 0;
}

int32_t RND_DLRenderer_EndJob(RND_DLRenderer* renderer) {
    if (renderer == nullptr || renderer->rendererType != 0 || renderer->state == nullptr) return 1;
    if (renderer->state->colour != nullptr && CST_EndJob(renderer->state->colour) != 0) return Fail(179);
    return 0;
}

int32_t RND_DLRenderer_CheckFormat(RND_DLRendererState* st) {
    const ES_ImageFormat& f = st->format;
    auto set = [st](int32_t b, int32_t g, int32_t r, int32_t x, uint32_t mask, uint32_t same) {
        st->byteOffset[0] = b;
        st->byteOffset[1] = g;
        st->byteOffset[2] = r;
        st->byteOffset[3] = x;
        st->outputMask = mask;
        st->noReorder = same;
    };
    st->internalMask = 0x00FFFFFF;
    switch (f.colorSpace) {
        case 0:
            set(0, 1, 2, 3, 0x000000FF, 1);
            return 0;
        case 1:
            return Fail(566);
        case 2:
        case 3:
            if (f.order == 0) {
                if (f.packing == 1) set(3, 2, 1, 0, 0xFFFFFF00u, 0);
                else if (f.packing == 2) set(2, 1, 0, 3, 0x00FFFFFF, 0);
                else return Fail(595);
            } else if (f.order == 1) {
                if (f.packing == 1) set(1, 2, 3, 0, 0xFFFFFF00u, 0);
                else if (f.packing == 2) set(0, 1, 2, 3, 0x00FFFFFF, 1);
                else return Fail(620);
            } else {
                return Fail(625);
            }
            return 0;
        case 4:
            if (f.order == 0) set(3, 2, 1, 0, 0xFFFFFFFFu, 0);
            else if (f.order == 1) set(3, 0, 1, 2, 0xFFFFFFFFu, 0);
            else if (f.order == 2) set(0, 1, 2, 3, 0xFFFFFFFFu, 1);
            else return Fail(663);
            return 0;
        default:
            return Fail(668);
    }
}

int32_t RND_DLRenderer_RenderPage(RND_DLRenderer* renderer, ES_Distributor* distributor, void* lentBuffer,
                                  int32_t lentBytes, PM_DLPage* page, const DCM_RenderParameter* renderParameter,
                                  CST_ColorObject* colourParameter, const ES_OutputHandles* outputHandles) {
    if (renderer == nullptr || renderer->rendererType != 0 || renderer->state == nullptr) return 1;
    RND_DLRendererState* st = renderer->state;
    if (page == nullptr || distributor == nullptr || page->lineTable == nullptr) return Fail(227);

    int32_t x0[16], y0[16], x1[16], y1[16];
    if (RND_DLObjectCheck_PageExtents(st->objectCheck, page, 2, 0, x0, y0, x1, y1) != 0) return Fail(228);
    st->distributor = distributor;
    st->width = static_cast<int32_t>(page->width);
    st->height = static_cast<int32_t>(page->height);
    if (page->width > static_cast<uint32_t>(st->maxWidth) || page->height > static_cast<uint32_t>(st->maxHeight))
        return Fail(229);
    st->paintFailures = 0;
    st->paintReported = 0;

    st->writingBackground = page->passFile1 != nullptr ? 1 : 0;
    if (st->writingBackground == 0) {
        if (renderParameter == nullptr) return Fail(389);
        st->format = DCM_RenderFormat(renderParameter);
        st->outputHandles = outputHandles != nullptr ? *outputHandles : ES_OutputHandles{-1, -1};
    }
    if (page->background1 != nullptr) {
        st->backgroundHandles[0] = IMG_Memory_FileNo(st->memory, page->background1);
        st->backgroundHandles[1] =
            page->background2 != nullptr ? IMG_Memory_FileNo(st->memory, page->background2) : -1;
    } else {
        st->backgroundHandles[0] = -1;
        st->backgroundHandles[1] = -1;
    }
    const bool raster = page->hasRasterObjects != 0;
    if (st->writingBackground != 0) {
        st->outputHandles.output = IMG_Memory_FileNo(st->memory, page->passFile1);
        st->outputHandles.second = page->passFile2 != nullptr ? IMG_Memory_FileNo(st->memory, page->passFile2) : -1;
        st->mode = raster ? RND_MODE_TAGGED : RND_MODE_PLAIN;
        st->format = ES_ImageFormat{2, 4, 2, 1};
    } else {
        switch (st->format.colorSpace) {
            case 2:
                st->mode = raster ? RND_MODE_TAGGED : RND_MODE_PLAIN;
                break;
            case 0:
            case 3:
            case 4:
                st->mode = raster ? RND_MODE_TAGGED_CONVERTED : RND_MODE_PLAIN_CONVERTED;
                break;
            default:
                return Fail(389);
        }
    }
    if (page->colourFlag != 0) return Fail(425);
    st->internalBytes = 4;
    st->hasBackgroundPage = page->fallbackPass == 1 ? 1 : 0;
    if (RND_DLRenderer_CheckFormat(st) != 0) return Fail(436);
    if (st->format.bytesPerPixel != 1 && st->format.bytesPerPixel != 4) return Fail(437);
    Trace("RND : type %ld, w %ld, h %ld, colorspace %d, bytes %d, order %d \n", static_cast<long>(st->mode),
          static_cast<long>(st->width), static_cast<long>(st->height), static_cast<int>(st->format.colorSpace),
          static_cast<int>(st->format.bytesPerPixel), static_cast<int>(st->format.order));

    if (RND_RunList_StartPage(st->runList, st->width, st->height) != 0) return Fail(446);
    if (RND_DLRasterSupport_StartPage(st->rasterSupport, st->width, st->height, st->byteOffset,
                                      static_cast<int32_t>(st->format.bytesPerPixel), page->lineTable->spoolFile) != 0)
        return Fail(452);
    uint32_t summary[4] = {0, page->hasRasterObjects + page->backgroundHasRaster,
                           page->hasPatternObjects + page->backgroundHasPattern, page->fallbackPass};
    if (ES_Distributor_BeginImage(distributor, st->writingBackground, static_cast<uint8_t*>(lentBuffer), lentBytes,
                                  st->width, st->height, &st->format, st->backgroundHandles, &st->outputHandles,
                                  summary) != 0)
        return Fail(460);

    const bool converted = st->mode == RND_MODE_PLAIN_CONVERTED || st->mode == RND_MODE_TAGGED_CONVERTED;
    const bool tagged = st->mode == RND_MODE_TAGGED || st->mode == RND_MODE_TAGGED_CONVERTED;
    CST_ColorObject* cst = converted ? st->colour : nullptr;
    if (cst != nullptr && CST_StartJob(cst) != 0) return Fail(tagged ? 500 : 476);
    if (RenderRows(st, page->lineTable, cst, tagged) != 0) {
        return Fail(tagged ? (converted ? 504 : 492) : (converted ? 480 : 468));
    }
    if (ES_Distributor_EndImage(distributor) != 0) return Fail(515);
    // A page with parts that could not be painted is not a good page.
    if (st->paintFailures != 0) return st->paintReported != 0 ? 1 : Fail(516);
    return 0;
}
