#include "render/pagemanager/PM_DLGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "render/imager/IMG_MemoryContext.h"
#include "render/pagemanager/PM_BlockPool.h"
#include "render/pagemanager/PM_CentreColumn.h"
#include "render/pagemanager/PM_DLRasterManager.h"

#define PM_FAIL() PM_ReportError(__FILE__, __LINE__)

// The codes of span sets drawn before, by their runs: a page of text draws
// the same few dozen glyphs thousands of times, and a glyph's objects are the
// same wherever it lies (run codes are relative to a list's first run, and
// objects lie at 4-byte multiples from the first), so a set drawn again is
// copied instead of coded run by run. A set is kept only when its objects
// all went into the block that was open, on the page; it is copied only where
// coding it would again: the same runs, no raster flags, on the page and
// inside 16-bit columns, and room in the block for every run's room test to
// pass. The copy leaves the objects and the generator's state as the
// run-by-run coding does.
struct PM_DLSpanCodes {
    // One object of a set: where it lies from the first one's start, the
    // fill before it was placed (from there too), its row from the set's
    // corner and its kind data (the first run's columns from the corner).
    struct Object {
        int32_t offset, fillBefore, row;
        uint32_t kind;
        uint16_t codeBytes, rows;
        int32_t data, dataBytes;  // in Entry::bytes
    };
    struct Entry {
        const PM_SpanRun* runsAt = nullptr;  // the set's arrays (the key; the copies decide)
        std::vector<uint16_t> counts;  // the set's row counts and runs as coded
        std::vector<PM_SpanRun> runs;
        int32_t firstRow = 0;  // of the set's first and last run
        int32_t lastRow = 0;
        int32_t minX0 = 0, maxX1 = 0;
        std::vector<Object> objects;  // in the order they were placed
        std::vector<uint8_t> bytes;
        // The state after the set: the fill from the first object's start,
        // rows and columns from the corner.
        int32_t fill = 0;
        int32_t runCount = 0, stateRow = 0, stateX0 = 0, stateX1 = 0;
        int32_t lastDx = 0, lastRowStep = 0, lastWidth = 0, repeatCount = 0;
    };
    // Pairs of entries by the set's arrays, the one used last first.
    static constexpr size_t kEntries = 1024;
    Entry entries[kEntries];
    static size_t Pair(const PM_SpanSet* set) {
        const uint64_t key = reinterpret_cast<uintptr_t>(set->runs) ^ (uint64_t{set->runTotal} << 48);
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> 54) & (kEntries - 2);
    }
};

namespace {

constexpr uint8_t RASTER_PIXELS = 0x10;
constexpr uint8_t RASTER_PATTERN = 0x20;
constexpr uint8_t ROP2_COPY = 12;

PM_DLGeneratorState* StateOf(PM_Generator* generator) {
    return generator != nullptr ? static_cast<PM_DLGeneratorState*>(generator->state) : nullptr;
}

// Continuous coordinates are reduced to single precision before rounding.
double Single(double v) { return (double)(float)v; }
// (int32_t)std::floor(v): where an int holds the value (every column on a
// page), truncation and one down when it rounded up give the same integer.
int32_t FloorToInt(double v) {
    if (!(std::fabs(v) < 1073741824.0)) return (int32_t)std::floor(v);  // 2^30
    const auto i = (int32_t)v;
    return i - ((double)i > v ? 1 : 0);
}
int32_t FloorColumn(double v) { return FloorToInt(Single(v)); }
int32_t CentreFirst(double a) {
    return std::fabs(a) < PM_NEAR_COLUMNS ? PM_NearCentreColumn(a) : FloorToInt(Single(a) + 0.5);
}
int32_t CentreLast(double b) { return CentreFirst(b) - 1; }

// Single-precision value times 65536, truncated, kept inside 32 bits.
int32_t Fixed(float v) {
    float scaled = v * 65536.0f;
    if (!(scaled > -2147483648.0f)) return INT32_MIN;
    if (!(scaled < 2147483648.0f)) return INT32_MAX;
    return (int32_t)scaled;
}

bool RowInPage(const PM_DLGeneratorState* st, int32_t row) {
    // One unsigned test: the height is never above INT32_MAX (it came in as an int32_t).
    return (uint32_t)row < st->page.height;
}

void FlagRows(PM_DLGeneratorState* st, int32_t row, int32_t rows) {
    if (st->objectRasterFlags == 0) return;
    int32_t last = std::min(row + rows - 1, (int32_t)st->page.height - 1);
    for (int32_t r = std::max(row, 0); r <= last; ++r) st->lineTable.rasterFlags[r] |= st->objectRasterFlags;
}

int32_t MakeRoom(PM_DLGeneratorState* st, int32_t size) {
    if (st->fill + size >= st->capacity) return PM_DLGenerator_NewBlock(st);
    return 0;
}

// Places a new object of `size` bytes on `row` (room already made) and links
// it at the head of the row's start list.
PM_DLObject* Place(PM_DLGeneratorState* st, int32_t row, uint32_t kind, int32_t size) {
    int32_t start = (st->fill & ~3) + 4;
    auto* object = reinterpret_cast<PM_DLObject*>(st->payload + start);
    object->next = st->lineTable.startList[row];
    st->lineTable.startList[row] = object;
    object->value = st->currentValue;
    uint32_t reference = (st->currentImage != nullptr || st->currentPattern != nullptr) ? uint32_t{PM_DLF_RECORD} : 0u;
    object->flags = st->orderCounter | (st->tag & PM_DLF_TAG_MASK) | kind | reference;
    object->codeBytes = 0;
    object->rows = 0;
    st->fill = start + size;
    if (kind == PM_DLK_RUNLIST) {
        st->runObject = start;
    } else {
        st->runCount = 0;
    }
    return object;
}

PM_DLObject* RunObject(PM_DLGeneratorState* st) {
    return reinterpret_cast<PM_DLObject*>(st->payload + st->runObject);
}

uint32_t KindOf(const PM_DLObject* object) { return object->flags & PM_DLF_KIND_MASK; }

void StartRunList(PM_DLGeneratorState* st, int32_t row, int32_t x0, int32_t x1) {
    PM_DLObject* object = Place(st, row, PM_DLK_RUNLIST, PM_DL_RECT_BYTES);
    object->codeBytes = 4;
    auto* data = reinterpret_cast<PM_DLRunListData*>(PM_DLObject_Data(object));
    data->x0 = (uint16_t)x0;
    data->x1 = (uint16_t)x1;
    st->runCount = 1;
    st->lastWidth = 0;
    st->repeatCount = 0;
}

// The one- and two-byte codes of a run on the same row (r 0) or the next (r 1).
[[gnu::always_inline]] inline int32_t CodeShort(uint8_t* out, int32_t r, int32_t dx, int32_t w) {
    out[0] = (uint8_t)(w << 4 | r << 3 | (dx + 4));
    return 1;
}
[[gnu::always_inline]] inline int32_t CodeMedium(uint8_t* out, int32_t r, int32_t dx, int32_t w) {
    out[0] = (uint8_t)(PM_DLCODE_MEDIUM | w);
    out[1] = (uint8_t)(r << 7 | (dx + 64));
    return 2;
}

// The usual run (widths are at least 1): on the same row or the next, moved
// and as wide as a one- or two-byte code holds; 0, with nothing written, for
// any other run. Where it codes a run, CodeRun codes it so.
[[gnu::always_inline]] inline int32_t CodeNearRun(uint8_t* out, int32_t step, int32_t dx, int32_t w) {
    if ((uint32_t)step > 1 || (uint32_t)(dx + 64) > 127 || w > 63) return 0;
    if ((uint32_t)(dx + 4) <= 7 && w <= 7) return CodeShort(out, step, dx, w);
    return CodeMedium(out, step, dx, w);
}

// The bytes of a run coded relative to the previous one, written to `out`
// (at most 6); 0, with nothing written, when no form holds it.
[[gnu::always_inline]] inline int32_t CodeRun(uint8_t* out, int32_t step, int32_t dx, int32_t w) {
    if (step > PM_DLCODE_SKIP_MAX) return 0;
    int32_t form;
    if (dx >= -4 && dx <= 3 && w <= 7) {
        form = 0;
    } else if (dx >= -64 && dx <= 63 && w <= 63) {
        form = 1;
    } else if (dx >= PM_DLCODE_LONG_MIN_DX && dx <= PM_DLCODE_LONG_MAX_DX && w <= PM_DLCODE_LONG_MAX_W) {
        form = 2;
    } else {
        return 0;
    }
    int32_t r = step == 0 ? 0 : 1;
    int32_t n = 0;
    if (step >= 2) {
        out[n++] = PM_DLCODE_SKIP;
        out[n++] = (uint8_t)(step - 1);
    }
    if (form == 0) {
        n += CodeShort(out + n, r, dx, w);
    } else if (form == 1) {
        n += CodeMedium(out + n, r, dx, w);
    } else {
        int32_t d = dx + 0x4000;
        out[n++] = (uint8_t)(PM_DLCODE_LONG | ((w >> 8) & 0x3F));
        out[n++] = (uint8_t)(w & 0xFF);
        out[n++] = (uint8_t)(r << 7 | ((d >> 8) & 0x7F));
        out[n++] = (uint8_t)(d & 0xFF);
    }
    return n;
}

// CodeRun out of line, for the runs that CodeNearRun leaves.
[[gnu::noinline]] int32_t CodeOtherRun(uint8_t* out, int32_t step, int32_t dx, int32_t w) {
    return CodeRun(out, step, dx, w);
}

// One more run repeating the last code, `count` runs in all now: the code
// after it counts them. `end` is the end of the codes; the bytes added (0 or 1).
[[gnu::always_inline]] inline int32_t CountRepeat(uint8_t* end, int32_t count) {
    if (count == 2) {
        end[0] = 2;
        return 1;
    }
    if (count == 8) {
        end[-1] = PM_DLCODE_REPEAT_LONG;
        end[0] = 8;
        return 1;
    }
    end[-1] = (uint8_t)count;
    return 0;
}

// The codes end (and with them the payload used) `bytes` further on.
void GrowCodes(PM_DLGeneratorState* st, PM_DLObject* object, int32_t bytes) {
    object->codeBytes = (uint16_t)(object->codeBytes + bytes);
    st->fill = st->runObject + (int32_t)sizeof(PM_DLObject) + object->codeBytes;
}

// The state after a run's own code of `n` bytes; `rowStep` 0 on the same
// row, else 1 (a skip ends on the row before the run).
[[gnu::always_inline]] inline void Coded(PM_DLGeneratorState* st, PM_DLObject* object, int32_t n, int32_t rowStep,
                                         int32_t dx, int32_t w) {
    GrowCodes(st, object, n);
    st->lastRowStep = rowStep;
    st->lastDx = dx;
    st->lastWidth = w;
    st->repeatCount = 1;
}

// Codes a run relative to the previous one; false when no form holds it.
[[gnu::always_inline]] inline bool Encode(PM_DLGeneratorState* st, PM_DLObject* object, int32_t step, int32_t dx,
                                          int32_t w) {
    const int32_t n = CodeRun(PM_DLObject_Data(object) + object->codeBytes, step, dx, w);
    if (n == 0) return false;
    Coded(st, object, n, step >= 2 ? 1 : step, dx, w);
    return true;
}

void EnterMarkMode(PM_DLGeneratorState* st) {
    st->markMinRow = st->maxHeight;
    st->markMaxRow = -1;
    st->markCount = 0;
    st->markMode = 1;
}

// Columns of the display list are 16-bit unsigned.
bool FitColumns(int32_t* x0, int32_t* x1) {
    if (*x1 < *x0 || *x1 < 0 || *x0 > 0xFFFF) return false;
    *x0 = std::max(*x0, 0);
    *x1 = std::min(*x1, 0xFFFF);
    return true;
}

int32_t WriteRun(PM_DLGeneratorState* st, int32_t row, int32_t x0, int32_t x1) {
    return st->markMode ? PM_DLGenerator_MarkRun(st, row, x0, x1) : PM_DLGenerator_AddRun(st, row, x0, x1);
}

// Run between two continuous x values, whichever is smaller first.
int32_t WriteBetween(PM_DLGeneratorState* st, int32_t row, double a, double b) {
    int32_t ca = FloorColumn(a), cb = FloorColumn(b);
    return WriteRun(st, row, std::min(ca, cb), std::max(ca, cb));
}

// Rows of an integer rectangle: one object above four rows, else a run per row.
int32_t WriteBlock(PM_DLGeneratorState* st, int32_t y0, int32_t y1, int32_t x0, int32_t x1) {
    int32_t rows = y1 - y0 + 1;
    if (rows <= 0) return 0;
    if (rows > PM_DLGEN_OBJECT_ROWS) return PM_DLGenerator_AddRect(st, y0, x0, x1, rows);
    for (int32_t row = y0; row <= y1; ++row)
        if (WriteRun(st, row, x0, x1) != 0) return PM_FAIL();
    return 0;
}

void ClearObject(PM_DLGeneratorState* st) {
    st->objectRasterFlags = 0;
    st->usesPattern = 0;
    st->rop = 0;
    st->tag = 0;
    st->currentImage = nullptr;
    st->currentPattern = nullptr;
    st->currentValue.word = 0;
    st->objectValue.word = 0;
}

void ForgetImage(PM_DLGeneratorState* st) {
    st->currentImage = nullptr;
    st->currentValue = st->objectValue;
}

void ClearBlocks(PM_DLGeneratorState* st) {
    st->firstBlock = nullptr;
    st->currentBlock = nullptr;
    st->payload = nullptr;
    st->capacity = 0;
    st->fill = 0;
    st->runObject = 0;
    st->runCount = 0;
    st->lastX0 = st->lastX1 = st->lastRow = 0;
    st->lastDx = st->lastRowStep = st->lastWidth = st->repeatCount = 0;
}

int32_t RegisterPattern(PM_DLGeneratorState* st, const PM_Pattern* pattern) {
    PM_DLPatternRecord* record = nullptr;
    if (PM_DLRasterManager_AddPattern(st->rasterManager, pattern, &record, st->rop) != 0) return PM_FAIL();
    if (record == nullptr) {
        PM_Trace("PM : Exec Fallback from [Lack of Heap Memory (Pattern)] \n");
        if (PM_DLGenerator_Fallback(st) != 0) return PM_FAIL();
        if (PM_DLRasterManager_AddPattern(st->rasterManager, pattern, &record, st->rop) != 0 || record == nullptr)
            return PM_FAIL();
    }
    st->currentPattern = record;
    st->currentValue.word = 0;
    st->currentValue.record = record;
    if (record->kind != 1) {
        st->page.hasPatternObjects = 1;
        st->objectRasterFlags |= RASTER_PATTERN;
    }
    return 0;
}

// Runs of painted pixels of a one-bit source scaled up to destRows x destCols.
int32_t WriteBits(PM_DLGeneratorState* st, int32_t x, int32_t y, int32_t rows, int32_t cols, int32_t destRows,
                  int32_t destCols, uint8_t polarity, const uint8_t* data) {
    int32_t bytesPerRow = (cols + 7) / 8;
    auto vstep = (int32_t)((double)rows / destRows * 65536.0);
    auto hstep = (int32_t)((double)cols / destCols * 65536.0);
    int32_t painted = polarity == 1 ? 1 : 0;
    for (int32_t k = 0; k < destRows; ++k) {
        int32_t sourceRow = std::min(rows - 1, (int32_t)(float)((k + 0.5) * vstep / 65536.0));
        const uint8_t* line = data + (size_t)sourceRow * bytesPerRow;
        int32_t accumulator = hstep >> 1;
        int32_t sourceCol = 0;
        int32_t start = -1;
        for (int32_t j = 0; j < destCols; ++j) {
            int32_t bit = (line[sourceCol >> 3] >> (7 - (sourceCol & 7))) & 1;
            if (bit == painted) {
                if (start < 0) start = j;
            } else if (start >= 0) {
                if (WriteRun(st, y + k, x + start, x + j - 1) != 0) return PM_FAIL();
                start = -1;
            }
            accumulator += hstep;
            if (accumulator >= 65536) {
                accumulator -= 65536;
                if (sourceCol < cols - 1) sourceCol += 1;
            }
        }
        if (start >= 0 && WriteRun(st, y + k, x + start, x + destCols - 1) != 0) return PM_FAIL();
    }
    return 0;
}

}  // namespace

// ---- writers ----

int32_t PM_DLGenerator_NewBlock(PM_DLGeneratorState* st) {
    auto* block = static_cast<PM_DLBlock*>(PM_BlockPool_Alloc(st->blockPool));
    if (block == nullptr) {
        PM_Trace("PM : Exec Fallback from [Lack of Heap Memory (DL)] \n");
        if (PM_DLGenerator_Fallback(st) != 0) return PM_FAIL();
        block = static_cast<PM_DLBlock*>(PM_BlockPool_Alloc(st->blockPool));
        if (block == nullptr) return PM_FAIL();
    }
    std::memset(block, 0, sizeof(PM_DLBlock));
    if (st->currentBlock == nullptr) {
        st->firstBlock = block;
    } else {
        st->currentBlock->next = block;
        st->currentBlock->used = (uint32_t)st->fill;
        block->previous = st->currentBlock;
    }
    st->currentBlock = block;
    st->payload = reinterpret_cast<uint8_t*>(block) + PM_DL_BLOCK_HEADER;
    st->capacity = PM_DL_PAYLOAD_BYTES;
    st->fill = 0;
    st->runCount = 0;
    return 0;
}

namespace {

void SetLastRun(PM_DLGeneratorState* st, int32_t row, int32_t x0, int32_t x1) {
    st->lastRow = row;
    st->lastX0 = x0;
    st->lastX1 = x1;
}

// The rare ends of a run, out of line and reached by tail calls, so that the
// usual run is coded without saving registers.
[[gnu::noinline]] int32_t StartRunAt(PM_DLGeneratorState* st, int32_t row, int32_t x0, int32_t x1) {
    StartRunList(st, row, x0, x1);
    SetLastRun(st, row, x0, x1);
    return 0;
}

[[gnu::noinline]] int32_t StartRunInNewBlock(PM_DLGeneratorState* st, int32_t row, int32_t x0, int32_t x1);

// A full block or no open run list: a new block (which closes the list) or a new list.
[[gnu::noinline]] int32_t StartRunWithRoom(PM_DLGeneratorState* st, int32_t row, int32_t x0, int32_t x1) {
    if (st->fill + PM_DL_RUN_ROOM >= st->capacity) return StartRunInNewBlock(st, row, x0, x1);
    if (st->objectRasterFlags != 0) st->lineTable.rasterFlags[row] |= st->objectRasterFlags;
    StartRunList(st, row, x0, x1);
    SetLastRun(st, row, x0, x1);
    return 0;
}

int32_t StartRunInNewBlock(PM_DLGeneratorState* st, int32_t row, int32_t x0, int32_t x1) {
    if (PM_DLGenerator_NewBlock(st) != 0) return PM_FAIL();
    return StartRunWithRoom(st, row, x0, x1);
}

[[gnu::noinline]] int32_t CollectFrom(PM_DLGeneratorState* st, int32_t row, int32_t x0, int32_t x1) {
    // Run lists only move down the page: collect the rest of the object per row.
    EnterMarkMode(st);
    return PM_DLGenerator_MarkRun(st, row, x0, x1);
}

// A run that no usual code holds: a skip, a long code or a new run list.
[[gnu::noinline]] int32_t ExtendByOtherCode(PM_DLGeneratorState* st, PM_DLObject* object, int32_t row, int32_t x0,
                                            int32_t x1, int32_t step, int32_t dx, int32_t w) {
    if (!Encode(st, object, step, dx, w)) return StartRunAt(st, row, x0, x1);
    SetLastRun(st, row, x0, x1);
    return 0;
}

// The next run of an open run list: a repeat of its last code or a code of its own.
[[gnu::always_inline]] inline int32_t ExtendRunList(PM_DLGeneratorState* st, PM_DLObject* object, int32_t row,
                                                    int32_t x0, int32_t x1, int32_t step, int32_t dx, int32_t w) {
    if (step == st->lastRowStep && dx == st->lastDx && w == st->lastWidth && st->repeatCount < PM_DLCODE_REPEAT_MAX) {
        st->repeatCount += 1;
        const int32_t added = CountRepeat(PM_DLObject_Data(object) + object->codeBytes, st->repeatCount);
        if (added != 0) GrowCodes(st, object, added);
    } else {
        st->runCount += 1;
        if (step < 0) return CollectFrom(st, row, x0, x1);
        const int32_t n = CodeNearRun(PM_DLObject_Data(object) + object->codeBytes, step, dx, w);
        if (n == 0) return ExtendByOtherCode(st, object, row, x0, x1, step, dx, w);
        Coded(st, object, n, step, dx, w);  // a near run is on the same row or the next
    }
    // A list of two runs or more never reads its last run's end (a new list sets it).
    st->lastRow = row;
    st->lastX0 = x0;
    return 0;
}

// What a writer of runs still has to check of a run: collected runs come back
// already cut to 16-bit columns and to the page, the rows of a trapezoid are
// known to be on the page before its runs are written.
enum class RunChecks { kAll, kColumns, kNone };

// A run into the open run list.
template <RunChecks kChecks>
[[gnu::always_inline]] inline int32_t AddRunTo(PM_DLGeneratorState* st, int32_t row, int32_t x0, int32_t x1) {
    if (kChecks != RunChecks::kNone && !FitColumns(&x0, &x1)) return 0;
    if (kChecks == RunChecks::kAll && !RowInPage(st, row)) return 0;
    // A new block always closes the run list (PM_DLGenerator_NewBlock).
    if (st->fill + PM_DL_RUN_ROOM >= st->capacity || st->runCount == 0) return StartRunWithRoom(st, row, x0, x1);
    if (st->objectRasterFlags != 0) st->lineTable.rasterFlags[row] |= st->objectRasterFlags;
    PM_DLObject* object = RunObject(st);
    int32_t step = row - st->lastRow, dx = x0 - st->lastX0, w = x1 - x0 + 1;
    // Only a list of one run turns into a rectangle run (and only a rectangle
    // run has one run): a list of two runs or more goes straight on.
    if (st->runCount == 1) {
        if (step == 1 && x0 == st->lastX0 && x1 == st->lastX1 && object->rows < 0xFFFF) {
            // The same run one row lower: the object becomes (or grows as) a rectangle run.
            if (KindOf(object) == PM_DLK_RUNLIST) {
                object->flags &= ~(uint32_t)PM_DLF_KIND_MASK;
                object->codeBytes = 0;
                object->rows = 2;
            } else {
                object->rows += 1;
            }
            SetLastRun(st, row, x0, x1);
            return 0;
        }
        if (KindOf(object) == PM_DLK_RECT) return StartRunAt(st, row, x0, x1);
    }
    return ExtendRunList(st, object, row, x0, x1, step, dx, w);
}

}  // namespace

// Out of line for the writers of single runs (the row loops take AddRunTo itself).
[[gnu::noinline]] int32_t PM_DLGenerator_AddRun(PM_DLGeneratorState* st, int32_t row, int32_t x0, int32_t x1) {
    return AddRunTo<RunChecks::kAll>(st, row, x0, x1);
}

namespace {

// Keeps a run (16-bit columns, a page row) at the head of its row's list.
// kHeld: the caller has made room for it and taken its row into the range.
template <bool kHeld>
[[gnu::always_inline]] inline void KeepRun(PM_DLGeneratorState* st, int32_t row, int32_t x0, int32_t x1) {
    PM_DLMarkItem* item = &st->markItems[st->markCount];
    item->x0 = (uint16_t)x0;
    item->x1 = (uint16_t)x1;
    item->next = st->markHeads[row];
    st->markHeads[row] = item;
    if (st->objectRasterFlags != 0) st->lineTable.rasterFlags[row] |= st->objectRasterFlags;
    st->markCount += 1;
    if (!kHeld) {
        st->markMinRow = std::min(st->markMinRow, row);
        st->markMaxRow = std::max(st->markMaxRow, row);
    }
}

// Out of line and reached by a tail call, so that collecting a run saves no registers.
[[gnu::noinline]] int32_t KeepRunAfterFlush(PM_DLGeneratorState* st, int32_t row, int32_t x0, int32_t x1) {
    if (PM_DLGenerator_FlushRuns(st) != 0) return PM_FAIL();
    EnterMarkMode(st);
    KeepRun<false>(st, row, x0, x1);
    return 0;
}

// A run collected on its row: it widens the newest run there that it
// touches, or is kept. kHeld: the caller has made room for the run and taken
// its row into the range.
template <RunChecks kChecks, bool kHeld>
[[gnu::always_inline]] inline int32_t MarkRunTo(PM_DLGeneratorState* st, int32_t row, int32_t x0, int32_t x1) {
    if (kChecks != RunChecks::kNone && !FitColumns(&x0, &x1)) return 0;
    if (kChecks == RunChecks::kAll && !RowInPage(st, row)) return 0;
    PM_DLMarkItem* head = st->markHeads[row];
    if ((st->objectRasterFlags & RASTER_PIXELS) == 0 && head != nullptr && head->x1 + 1 >= x0 &&
        x1 >= head->x0 - 1) {
        head->x0 = (uint16_t)std::min<int32_t>(head->x0, x0);
        head->x1 = (uint16_t)std::max<int32_t>(head->x1, x1);
        return 0;
    }
    if (!kHeld && st->markCount + 1 > st->maxHeight) return KeepRunAfterFlush(st, row, x0, x1);
    KeepRun<kHeld>(st, row, x0, x1);
    return 0;
}

}  // namespace

int32_t PM_DLGenerator_MarkRun(PM_DLGeneratorState* st, int32_t row, int32_t x0, int32_t x1) {
    return MarkRunTo<RunChecks::kAll, false>(st, row, x0, x1);
}

namespace {

// The open run list of a flush held in registers: the runs of a collected
// object follow one another with nothing else written between them. Add takes
// exactly the runs that AddRunTo would code by a repeat or a plain code into
// a run list of two runs or more, with the same bytes and state; anything
// else (no room, a new list, rows to flag) goes to AddRunTo on the state
// stored back.
struct FlushCursor {
    PM_DLObject* object;
    uint8_t* codes;  // the object's codes
    uint8_t* end;    // their end: the payload used ends here
    uint8_t* limit;  // no room for a run from here on
    int32_t runCount;
    int32_t lastRow, lastX0, lastRowStep, lastDx, lastWidth, repeatCount;

    // False when the state has no run list for Add to go on with.
    bool Load(const PM_DLGeneratorState* st) {
        if (st->runCount < 2 || st->objectRasterFlags != 0) return false;
        object = reinterpret_cast<PM_DLObject*>(st->payload + st->runObject);
        if (KindOf(object) != PM_DLK_RUNLIST) return false;
        codes = PM_DLObject_Data(object);
        end = codes + object->codeBytes;
        // The used payload ends with the codes (each code written moved it there).
        if (end != st->payload + st->fill) return false;
        limit = st->payload + st->capacity - PM_DL_RUN_ROOM;
        runCount = st->runCount;
        lastRow = st->lastRow;
        lastX0 = st->lastX0;
        lastRowStep = st->lastRowStep;
        lastDx = st->lastDx;
        lastWidth = st->lastWidth;
        repeatCount = st->repeatCount;
        return true;
    }

    void Store(PM_DLGeneratorState* st) const {
        object->codeBytes = (uint16_t)(end - codes);
        st->fill = (int32_t)(end - st->payload);
        st->runCount = runCount;
        st->lastRow = lastRow;
        st->lastX0 = lastX0;
        // A list of two runs or more has coded its last run's width.
        st->lastX1 = lastX0 + lastWidth - 1;
        st->lastRowStep = lastRowStep;
        st->lastDx = lastDx;
        st->lastWidth = lastWidth;
        st->repeatCount = repeatCount;
    }

    // False, with nothing changed, for a run it leaves to AddRunTo.
    bool Add(int32_t row, int32_t x0, int32_t x1) {
        if (end >= limit) return false;
        const int32_t step = row - lastRow, dx = x0 - lastX0, w = x1 - x0 + 1;
        if (step == lastRowStep && dx == lastDx && w == lastWidth && repeatCount < PM_DLCODE_REPEAT_MAX) {
            repeatCount += 1;
            end += CountRepeat(end, repeatCount);
        } else {
            if (step < 0) return false;
            int32_t n = CodeNearRun(end, step, dx, w);
            if (n == 0) n = CodeOtherRun(end, step, dx, w);
            if (n == 0) return false;
            end += n;
            runCount += 1;
            lastRowStep = step >= 2 ? 1 : step;
            lastDx = dx;
            lastWidth = w;
            repeatCount = 1;
        }
        lastRow = row;
        lastX0 = x0;
        return true;
    }
};

// Out of line, so that the flush loop keeps its cursor in registers.
[[gnu::noinline]] int32_t AddCollectedRun(PM_DLGeneratorState* st, int32_t row, int32_t x0, int32_t x1) {
    return AddRunTo<RunChecks::kNone>(st, row, x0, x1);
}

}  // namespace

int32_t PM_DLGenerator_FlushRuns(PM_DLGeneratorState* st) {
    st->runCount = 0;
    if (!st->markMode) return 0;
    st->markMode = 0;
    int32_t result = 0;
    // Rows come in order, so coding never collects again: the row range and
    // lists stay as they are until the loop ends.
    PM_DLMarkItem** heads = st->markHeads;
    const int32_t last = st->markMaxRow;
    // Without a held run list the cursor has no room, so Add leaves every run to AddRunTo.
    FlushCursor cursor{};
    bool held = false;  // the cursor holds the open run list (st is behind it)
    for (int32_t row = st->markMinRow; row <= last; ++row) {
        PM_DLMarkItem* item = heads[row];
        if (item == nullptr) continue;
        heads[row] = nullptr;
        do {
            if (cursor.Add(row, item->x0, item->x1)) continue;
            if (held) cursor.Store(st);
            result = AddCollectedRun(st, row, item->x0, item->x1);
            if (result != 0) break;
            held = cursor.Load(st);
            if (!held) cursor.end = cursor.limit = nullptr;
        } while ((item = item->next) != nullptr);
        if (result != 0) {
            // The lists of the rows left over are dropped with the failure.
            std::fill(heads + row + 1, heads + last + 1, nullptr);
            held = false;
            break;
        }
    }
    if (held) cursor.Store(st);
    st->markMaxRow = -1;
    st->markCount = 0;
    st->markMinRow = st->maxHeight;
    // The runs belong to the object that collected them; the next writer starts afresh.
    st->runCount = 0;
    return result != 0 ? PM_FAIL() : 0;
}

// A rectangle object of 16-bit columns, never merged.
int32_t PlaceRect(PM_DLGeneratorState* st, int32_t row, int32_t x0, int32_t x1, int32_t rows) {
    if (MakeRoom(st, PM_DL_RECT_BYTES) != 0) return PM_FAIL();
    PM_DLObject* object = Place(st, row, PM_DLK_RECT, PM_DL_RECT_BYTES);
    object->rows = (uint16_t)std::min(rows, 0xFFFF);
    auto* data = reinterpret_cast<PM_DLRectData*>(PM_DLObject_Data(object));
    data->x0 = (uint16_t)x0;
    data->x1 = (uint16_t)x1;
    FlagRows(st, row, rows);
    return 0;
}

int32_t PM_DLGenerator_AddRect(PM_DLGeneratorState* st, int32_t row, int32_t x0, int32_t x1, int32_t rows) {
    if (rows <= 0 || !RowInPage(st, row)) return 0;
    if (rows == 1) return WriteRun(st, row, x0, x1);
    rows = std::min(rows, 0xFFFF);
    // A reversed rectangle paints nothing; 16-bit columns could not even hold it.
    if (!FitColumns(&x0, &x1)) return 0;
    if ((st->objectRasterFlags & RASTER_PIXELS) == 0) {
        PM_DLObject* head = st->lineTable.startList[row];
        uint32_t lowByte = (st->tag & PM_DLF_TAG_MASK) |
                           ((st->currentImage != nullptr || st->currentPattern != nullptr) ? uint32_t{PM_DLF_RECORD} : 0u);
        if (head != nullptr && head->value.word == st->currentValue.word && (head->flags & 0xFF) == lowByte &&
            st->orderCounter - (head->flags & PM_DLF_ORDER_MASK) <= 0x100 && head->rows == rows) {
            auto* data = reinterpret_cast<PM_DLRectData*>(PM_DLObject_Data(head));
            if (x0 <= data->x1 + 1 && x1 >= data->x0 - 1) {
                data->x0 = (uint16_t)std::min<int32_t>(data->x0, x0);
                data->x1 = (uint16_t)std::max<int32_t>(data->x1, x1);
                head->flags = st->orderCounter | lowByte;
                // The widened object may be the open run object: nothing may extend it now.
                st->runCount = 0;
                return 0;
            }
        }
    }
    return PlaceRect(st, row, x0, x1, rows);
}

int32_t PM_DLGenerator_AddThinLine(PM_DLGeneratorState* st, int32_t row, float x, float dx, int32_t rows) {
    if (rows <= 0 || !RowInPage(st, row)) return 0;
    if (MakeRoom(st, PM_DL_THINLINE_BYTES) != 0) return PM_FAIL();
    PM_DLObject* object = Place(st, row, PM_DLK_THINLINE, PM_DL_THINLINE_BYTES);
    object->rows = (uint16_t)std::min(rows, 0xFFFF);
    auto* data = reinterpret_cast<PM_DLThinLineData*>(PM_DLObject_Data(object));
    data->x = Fixed(x);
    data->dx = Fixed(dx);
    FlagRows(st, row, rows);
    return 0;
}

namespace {

// Fixed(v); kOnPage: v is an edge or slope of a trapezoid object (more than
// four rows) as PM_DLGenerator_FillTrapezoidOnPage takes it: an edge below
// 32767.5, a slope below 2^14 in size (it moves an edge less than 2^16 over
// four rows or more), so v * 65536 lies inside 32 bits.
template <bool kOnPage>
[[gnu::always_inline]] inline int32_t FixedOf(float v) {
    return kOnPage ? (int32_t)(v * 65536.0f) : Fixed(v);
}

// The trapezoid writer itself, also inlined where trapezoids arrive whole.
// kOnPage: as for FixedOf, its first row on the page.
template <bool kOnPage>
[[gnu::always_inline]] inline int32_t AddTrapezoidTo(PM_DLGeneratorState* st, int32_t row, float x0, float x1,
                                                     float dx0, float dx1, int32_t rows) {
    if (rows <= 0 || (!kOnPage && !RowInPage(st, row))) return 0;
    const int32_t fx0 = FixedOf<kOnPage>(x0), fx1 = FixedOf<kOnPage>(x1);
    const int32_t fdx0 = FixedOf<kOnPage>(dx0), fdx1 = FixedOf<kOnPage>(dx1);
    if (fdx0 == 0 && fdx1 == 0) {
        // Edges that do not move in 16.16 give the reader the same columns on
        // every row: a rectangle of those columns paints the same pixels, and
        // is read without the rounding. Columns outside 16 bits, and empty
        // spans, stay trapezoids.
        const int32_t left = PM_DLRoundEdge(fx0), right = PM_DLRoundEdge(fx1) - 1;
        if (left >= 0 && left <= right && right <= 0xFFFF) return PlaceRect(st, row, left, right, rows);
    }
    if (MakeRoom(st, PM_DL_TRAPEZOID_BYTES) != 0) return PM_FAIL();
    PM_DLObject* object = Place(st, row, PM_DLK_TRAP_ROUND, PM_DL_TRAPEZOID_BYTES);
    object->rows = (uint16_t)std::min(rows, 0xFFFF);
    auto* data = reinterpret_cast<PM_DLTrapezoidData*>(PM_DLObject_Data(object));
    data->x0 = fx0;
    data->x1 = fx1;
    data->dx0 = fdx0;
    data->dx1 = fdx1;
    FlagRows(st, row, rows);
    return 0;
}

}  // namespace

int32_t PM_DLGenerator_AddTrapezoid(PM_DLGeneratorState* st, int32_t row, float x0, float x1, float dx0,
                                    float dx1, int32_t rows) {
    return AddTrapezoidTo<false>(st, row, x0, x1, dx0, dx1, rows);
}

void PM_DLGenerator_LowMemory(void* data, int32_t units) {
    PM_DLGeneratorState* st = StateOf(static_cast<PM_Generator*>(data));
    if (st == nullptr) return;
    PM_Trace("PM : Exec Fallback from [PM-IF] \n");
    PM_DLGenerator_Fallback(st);
}

// ---- life cycle ----

PM_Generator* PM_DLGenerator_Create(IMG_MemoryContext* memory, PM_Renderer* renderer, ES_Distributor* edgeSinkSet,
                                    int32_t maxWidth, int32_t maxHeight, uint32_t type) {
    if (memory == nullptr || renderer == nullptr || maxWidth < 0 || maxHeight < 0) return nullptr;
    auto* generator = static_cast<PM_Generator*>(IMG_Memory_AllocTop(memory, sizeof(PM_Generator)));
    if (generator == nullptr) return nullptr;
    auto* st = static_cast<PM_DLGeneratorState*>(IMG_Memory_AllocTop(memory, sizeof(PM_DLGeneratorState)));
    if (st == nullptr) {
        IMG_Memory_FreeTop(memory, generator);
        return nullptr;
    }
    std::memset(st, 0, sizeof(*st));
    generator->type = type;
    generator->state = st;
    st->type = type;
    st->memory = memory;
    st->renderer = renderer;
    st->edgeSinkSet = edgeSinkSet;
    st->maxWidth = maxWidth;
    st->maxHeight = maxHeight;
    auto rows = (uint32_t)std::max(maxHeight, 1);
    st->lineTable.rasterFlags = static_cast<uint8_t*>(IMG_Memory_AllocTop(memory, rows));
    st->lineTable.startList = static_cast<PM_DLObject**>(IMG_Memory_AllocTop(memory, rows * sizeof(PM_DLObject*)));
    st->markHeads = static_cast<PM_DLMarkItem**>(IMG_Memory_AllocTop(memory, rows * sizeof(PM_DLMarkItem*)));
    st->markItems = static_cast<PM_DLMarkItem*>(IMG_Memory_AllocTop(memory, rows * sizeof(PM_DLMarkItem)));
    st->blockPool = PM_BlockPool_Create(memory, nullptr, 0, PM_DL_BLOCK_BYTES, PM_DLGEN_HIGH_LIMIT);
    st->rasterManager = PM_DLRasterManager_Create(memory, maxWidth, maxHeight);
    if (st->lineTable.rasterFlags == nullptr || st->lineTable.startList == nullptr || st->markHeads == nullptr ||
        st->markItems == nullptr || st->blockPool == nullptr || st->rasterManager == nullptr) {
        PM_DLGenerator_Destroy(generator);
        return nullptr;
    }
    std::memset(st->lineTable.rasterFlags, 0, rows);
    std::memset(st->lineTable.startList, 0, rows * sizeof(PM_DLObject*));
    std::memset(st->markHeads, 0, rows * sizeof(PM_DLMarkItem*));
    std::memset(st->defaultPatternData, 0xFF, sizeof(st->defaultPatternData));
    st->defaultPattern.width = 8;
    st->defaultPattern.height = 8;
    st->defaultPattern.kind = 0;
    st->defaultPattern.id = -1;
    st->defaultPattern.data = st->defaultPatternData;
    st->markMinRow = maxHeight;
    st->markMaxRow = -1;
    IMG_Memory_SetLowMemoryHandler(memory, PM_DLGEN_HIGH_LIMIT, PM_DLGenerator_LowMemory, generator);
    return generator;
}

int32_t PM_DLGenerator_Destroy(PM_Generator* generator) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr) return 1;
    IMG_MemoryContext* memory = st->memory;
    IMG_Memory_Unlock(memory);
    // No handler may outlive the record it points to.
    IMG_Memory_SetLowMemoryHandler(memory, -1, nullptr, nullptr);
    if (st->page.background1 != nullptr) IMG_Memory_CloseFile(memory, st->page.background1);
    if (st->page.background2 != nullptr) IMG_Memory_CloseFile(memory, st->page.background2);
    delete st->spanCodes;
    PM_DLRasterManager_Destroy(st->rasterManager);
    PM_BlockPool_Destroy(st->blockPool);
    if (st->markItems != nullptr) IMG_Memory_FreeTop(memory, st->markItems);
    if (st->markHeads != nullptr) IMG_Memory_FreeTop(memory, st->markHeads);
    if (st->lineTable.startList != nullptr) IMG_Memory_FreeTop(memory, st->lineTable.startList);
    if (st->lineTable.rasterFlags != nullptr) IMG_Memory_FreeTop(memory, st->lineTable.rasterFlags);
    IMG_Memory_FreeTop(memory, st);
    IMG_Memory_FreeTop(memory, generator);
    return 0;
}

int32_t PM_DLGenerator_StartPage(PM_Generator* generator, int32_t width, int32_t height, int32_t colour,
                                 int64_t extra) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr) return PM_FAIL();
    if (width < 0 || height < 0 || width > st->maxWidth || height > st->maxHeight) return PM_FAIL();
    // A page that was finished but never ended leaves the heap locked.
    IMG_Memory_Unlock(st->memory);
    std::memset(&st->page, 0, sizeof(st->page));
    st->page.width = (uint32_t)width;
    st->page.height = (uint32_t)height;
    st->page.colourFlag = (uint32_t)colour;
    std::memset(st->lineTable.startList, 0, sizeof(PM_DLObject*) * (size_t)height);
    std::memset(st->lineTable.rasterFlags, 0, (size_t)height);
    ClearBlocks(st);
    PM_BlockPool_Reset(st->blockPool);
    ClearObject(st);
    st->pageCount += 1;
    st->orderCounter = 0;
    if (PM_DLRasterManager_StartPage(st->rasterManager, width, height) != 0) return PM_FAIL();
    std::memset(st->markHeads, 0, sizeof(PM_DLMarkItem*) * (size_t)height);
    st->markMinRow = st->maxHeight;
    st->markMaxRow = -1;
    st->markCount = 0;
    st->runCount = 0;
    st->markMode = 0;
    PM_Trace("PM : start page %2ld (w:%5ld x h:%5ld)\n", (long)st->pageCount, (long)width, (long)height);
    return 0;
}

int32_t PM_DLGenerator_FinishPage(PM_Generator* generator, PM_DLPage** outPage) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr || outPage == nullptr) return PM_FAIL();
    if (PM_DLGenerator_FlushRuns(st) != 0) return PM_FAIL();
    if (st->currentBlock != nullptr) st->currentBlock->used = (uint32_t)st->fill;
    PM_DLRasterManager_GetSpoolFile(st->rasterManager, &st->lineTable.spoolFile);
    st->page.lineTable = &st->lineTable;
    st->page.passFile1 = nullptr;
    st->page.passFile2 = nullptr;
    *outPage = &st->page;
    IMG_Memory_Lock(st->memory);
    return 0;
}

int32_t PM_DLGenerator_EndPage(PM_Generator* generator) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr) return PM_FAIL();
    IMG_Memory_Unlock(st->memory);
    if (st->page.background1 != nullptr) IMG_Memory_CloseFile(st->memory, st->page.background1);
    if (st->page.background2 != nullptr) IMG_Memory_CloseFile(st->memory, st->page.background2);
    st->page.background1 = nullptr;
    st->page.background2 = nullptr;
    PM_DLRasterManager_EndPage(st->rasterManager);
    PM_BlockPool_Reset(st->blockPool);
    ClearBlocks(st);
    st->lineTable.spoolFile = nullptr;
    return 0;
}

int32_t PM_DLGenerator_BeginObject(PM_Generator* generator, int32_t tag, uint32_t colour, PM_Pattern* pattern,
                                   int32_t ropWord) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr) return PM_FAIL();
    // Runs still collected belong to the object before (its end was not seen).
    if (PM_DLGenerator_FlushRuns(st) != 0) return PM_FAIL();
    ClearObject(st);
    if (st->orderCounter == PM_DLGEN_LAST_ORDER) {
        PM_Trace("PM : Exec Fallback from [Overflow Number of DL Objects] \n");
        if (PM_DLGenerator_Fallback(st) != 0) return PM_FAIL();
        st->orderCounter = 0;
    }
    st->orderCounter += 0x100;
    st->rop = (uint8_t)(ropWord & 0xFF);
    st->usesPattern = (uint8_t)((ropWord >> 16) & 0xFF);
    if (st->usesPattern == 1 && (st->rop >> 4) == (st->rop & 0x0F)) {
        // The ROP3 does not depend on the pattern: it is the ROP2 of its nibble.
        st->rop = st->rop & 0x0F;
        st->usesPattern = 0;
        pattern = nullptr;
    }
    st->objectRasterFlags = 0;
    st->tag = (uint32_t)tag & 0xFF;
    if (st->usesPattern == 0) {
        if (pattern == nullptr) {
            st->currentValue.word = 0;
            st->currentValue.bytes[0] = (uint8_t)(colour >> 24);
            st->currentValue.bytes[1] = (uint8_t)(colour >> 16);
            st->currentValue.bytes[2] = (uint8_t)(colour >> 8);
            st->currentValue.bytes[3] = st->rop;
        } else if (RegisterPattern(st, pattern) != 0) {
            return PM_FAIL();
        }
    } else {
        if (pattern == nullptr) {
            st->defaultPattern.colour0 = colour;
            pattern = &st->defaultPattern;
        }
        if (RegisterPattern(st, pattern) != 0) return PM_FAIL();
    }
    if (st->usesPattern == 1 || st->rop != ROP2_COPY) {
        st->page.hasRasterObjects = 1;
        st->objectRasterFlags |= RASTER_PIXELS;
    }
    st->objectValue = st->currentValue;
    return 0;
}

int32_t PM_DLGenerator_EndObject(PM_Generator* generator) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr) return PM_FAIL();
    int32_t result = PM_DLGenerator_FlushRuns(st);
    ClearObject(st);
    return result != 0 ? PM_FAIL() : 0;
}

// ---- primitives ----

int32_t PM_DLGenerator_FillBox(PM_Generator* generator, const PM_Rect* rect) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr || rect == nullptr) return PM_FAIL();
    return WriteBlock(st, rect->y0, rect->y1, FloorColumn(rect->x0), FloorColumn(rect->x1)) != 0 ? PM_FAIL() : 0;
}

int32_t PM_DLGenerator_FillRectangle(PM_Generator* generator, const PM_Rect* rect) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr || rect == nullptr) return PM_FAIL();
    int32_t a = CentreFirst(rect->x0), b = CentreLast(rect->x1);
    if (b < a) return 0;
    return WriteBlock(st, rect->y0, rect->y1, a, b) != 0 ? PM_FAIL() : 0;
}

int32_t PM_DLGenerator_FillPixelRect(PM_Generator* generator, const PM_ClipRect* rect) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr || rect == nullptr) return PM_FAIL();
    return WriteBlock(st, rect->y0, rect->y1, rect->x0, rect->x1) != 0 ? PM_FAIL() : 0;
}

int32_t PM_DLGenerator_FillColumnRun(PM_Generator* generator, const PM_Run* run) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr || run == nullptr) return PM_FAIL();
    // Read as {x, y0, y1}.
    return WriteBlock(st, run->x0, run->x1, run->row, run->row) != 0 ? PM_FAIL() : 0;
}

int32_t PM_DLGenerator_FillRun(PM_Generator* generator, const PM_Run* run) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr || run == nullptr) return PM_FAIL();
    return WriteRun(st, run->row, run->x0, run->x1) != 0 ? PM_FAIL() : 0;
}

int32_t PM_DLGenerator_FillRunOnPage(PM_Generator* generator, const PM_Run* run) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr || run == nullptr) return PM_FAIL();
    // WriteRun without its checks: the run is on the page, so also in 16-bit columns.
    const int32_t result = st->markMode ? MarkRunTo<RunChecks::kNone, false>(st, run->row, run->x0, run->x1)
                                        : AddRunTo<RunChecks::kNone>(st, run->row, run->x0, run->x1);
    return result != 0 ? PM_FAIL() : 0;
}

namespace {

// The first column of the pixel-centre rule; kNear: x is known to lie near
// the page, where CentreFirst takes PM_NearCentreColumn itself.
template <bool kNear>
[[gnu::always_inline]] inline int32_t CentreFirstOf(double x) {
    return kNear ? PM_NearCentreColumn(x) : CentreFirst(x);
}

// A trapezoid row by row, edges advanced by sums (a trapezoid object's reader
// rounds its 16.16 edges instead). kNear: every row is on the page and both
// edges stay near it on every row. The rows' runs are written as WriteRun
// writes them, without asking each row: once a run is collected the rest of
// the object is (a full collection restarts it).
template <bool kNear>
[[gnu::always_inline]] inline int32_t WriteRowsOf(PM_DLGeneratorState* st, const PM_Trapezoid* t) {
    constexpr RunChecks kChecks = kNear ? RunChecks::kColumns : RunChecks::kAll;
    double left = t->x0, right = t->x1;
    const double dx0 = t->dx0, dx1 = t->dx1;
    const int32_t last = t->y1;
    int32_t row = t->y0;
    for (; row <= last && !st->markMode; ++row) {
        if (AddRunTo<kChecks>(st, row, CentreFirstOf<kNear>(left), CentreFirstOf<kNear>(right) - 1) != 0)
            return PM_FAIL();
        left += dx0;
        right += dx1;
    }
    if (row > last) return 0;
    if (kNear && st->markCount + (last - row + 1) <= st->maxHeight) {
        // Room for every row, and the rows taken into the range at once
        // (a row that keeps no run only widens the range the flush walks).
        st->markMinRow = std::min(st->markMinRow, row);
        st->markMaxRow = std::max(st->markMaxRow, last);
        for (; row <= last; ++row) {
            MarkRunTo<RunChecks::kColumns, true>(st, row, CentreFirstOf<kNear>(left), CentreFirstOf<kNear>(right) - 1);
            left += dx0;
            right += dx1;
        }
        return 0;
    }
    for (; row <= last; ++row) {
        if (PM_DLGenerator_MarkRun(st, row, CentreFirstOf<kNear>(left), CentreFirstOf<kNear>(right) - 1) != 0)
            return PM_FAIL();
        left += dx0;
        right += dx1;
    }
    return 0;
}

// An edge from x moving dx a row for `steps` rows: its sums stay within
// |x| + steps |dx| and less than 2^-7 of rounding (each sum below 2^15 is
// off by at most 2^-38), so below the bound they are near. NaN is not.
bool EdgeStaysNear(double x, double dx, int32_t steps) {
    return std::fabs(x) + std::fabs(dx) * steps < PM_NEAR_COLUMNS - 1;
}

// Out of line: the object form needs none of its registers. kOnPage: the
// rows lie on the page and the first and last rows' edges near it, so every
// row's edges do: a sum lies between the ends, off by some 2^-17 at most,
// and one that reaches past 2^15 by so little is 2^15 as a float, whose
// column PM_NearCentreColumn finds as CentreFirst does.
template <bool kOnPage>
[[gnu::noinline]] int32_t WriteTrapezoidRows(PM_DLGeneratorState* st, const PM_Trapezoid* t) {
    if (kOnPage) return WriteRowsOf<true>(st, t);
    if (RowInPage(st, t->y0) && RowInPage(st, t->y1)) {
        const int32_t steps = t->y1 - t->y0;
        if (EdgeStaysNear(t->x0, t->dx0, steps) && EdgeStaysNear(t->x1, t->dx1, steps))
            return WriteRowsOf<true>(st, t);
    }
    return WriteRowsOf<false>(st, t);
}

template <bool kOnPage>
[[gnu::always_inline]] inline int32_t FillTrapezoidOf(PM_Generator* generator, const PM_Trapezoid* t) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr || t == nullptr) return PM_FAIL();
    int32_t rows = t->y1 - t->y0 + 1;
    if (rows <= 0) return 0;
    if (rows > PM_DLGEN_OBJECT_ROWS && (st->objectRasterFlags & RASTER_PIXELS) == 0)
        return AddTrapezoidTo<kOnPage>(st, t->y0, (float)t->x0, (float)t->x1, (float)t->dx0, (float)t->dx1, rows) != 0
                   ? PM_FAIL()
                   : 0;
    return WriteTrapezoidRows<kOnPage>(st, t);
}

}  // namespace

int32_t PM_DLGenerator_FillTrapezoid(PM_Generator* generator, const PM_Trapezoid* t) {
    return FillTrapezoidOf<false>(generator, t);
}

int32_t PM_DLGenerator_FillTrapezoidOnPage(PM_Generator* generator, const PM_Trapezoid* t) {
    return FillTrapezoidOf<true>(generator, t);
}

int32_t PM_DLGenerator_DrawLine(PM_Generator* generator, const PM_Line* line) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr || line == nullptr) return PM_FAIL();
    double x0 = line->x0, y0 = line->y0, x1 = line->x1, y1 = line->y1;
    auto r0 = (int32_t)y0, r1 = (int32_t)y1;
    if (r0 == r1) return WriteBetween(st, r0, x0, x1) != 0 ? PM_FAIL() : 0;
    double slope = (x1 - x0) / (y1 - y0);
    if (y1 - y0 <= 1) {
        double xm = (std::floor(y1) - y0) * slope + x0;
        if (WriteBetween(st, r0, x0, xm) != 0 || WriteBetween(st, r1, xm, x1) != 0) return PM_FAIL();
        return 0;
    }
    double e = std::floor(y0 + 1), f = std::floor(y1);
    double h = (e - y0) * slope + x0;
    double xend = (f - y1) * slope + x1;
    if (WriteBetween(st, r0, x0, h) != 0) return PM_FAIL();
    auto middle = (int32_t)(f - e);
    if (middle >= PM_DLGEN_OBJECT_ROWS || (st->objectRasterFlags & RASTER_PIXELS) != 0) {
        // An object of no rows would never be retired by the renderer.
        if (middle > 0 && PM_DLGenerator_AddThinLine(st, (int32_t)e, (float)h, (float)slope, middle) != 0)
            return PM_FAIL();
    } else {
        for (int32_t i = 0; i < middle; ++i) {
            if (WriteBetween(st, (int32_t)e + i, h, h + slope) != 0) return PM_FAIL();
            h += slope;
        }
    }
    if (x1 == xend) {
        int32_t column = FloorColumn(x1);
        if (WriteRun(st, (int32_t)std::floor(y1 - 1), column, column) != 0 || WriteRun(st, r1, column, column) != 0)
            return PM_FAIL();
        return 0;
    }
    return WriteBetween(st, r1, xend, x1) != 0 ? PM_FAIL() : 0;
}

int32_t PM_DLGenerator_DrawMask(PM_Generator* generator, const PM_Mask* mask) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr || mask == nullptr) return PM_FAIL();
    if (mask->sourceRows > mask->destRows || mask->sourceCols > mask->destCols) return PM_FAIL();
    if (mask->sourceRows <= 0 || mask->sourceCols <= 0) return 0;
    if (mask->data == nullptr) return PM_FAIL();
    if (PM_DLGenerator_FlushRuns(st) != 0) return PM_FAIL();
    return WriteBits(st, mask->x, mask->y, mask->sourceRows, mask->sourceCols, mask->destRows, mask->destCols,
                     mask->polarity, mask->data);
}

int32_t PM_DLGenerator_DrawBitmap(PM_Generator* generator, const PM_Bitmap* bitmap) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr || bitmap == nullptr) return PM_FAIL();
    if (bitmap->rows <= 0 || bitmap->cols <= 0) return 0;
    if (bitmap->data == nullptr) return PM_FAIL();
    if (PM_DLGenerator_FlushRuns(st) != 0) return PM_FAIL();
    return WriteBits(st, bitmap->x, bitmap->y, bitmap->rows, bitmap->cols, bitmap->rows, bitmap->cols,
                     bitmap->polarity, bitmap->data);
}

namespace {

// Runs the set codes (rows from 0), or -1 when the counts promise more
// than there are.
int32_t SpanRunsUsed(const PM_SpanSet* set) {
    int32_t n = 0;
    for (int32_t k = 0; k < set->rowCount; ++k) n += set->runCount[k];
    return n <= set->runTotal ? n : -1;
}

bool SameSpans(const PM_DLSpanCodes::Entry& e, const PM_SpanSet* set) {
    if (e.runsAt == nullptr || e.counts.size() != set->rowCount || e.runs.size() > set->runTotal) return false;
    if (std::memcmp(e.counts.data(), set->runCount, e.counts.size() * sizeof(uint16_t)) != 0) return false;
    // Equal counts: the same number of runs, which the set holds.
    return std::memcmp(e.runs.data(), set->runs, e.runs.size() * sizeof(PM_SpanRun)) == 0;
}

// The kept objects of the set, when coding it would give them; false, with
// nothing changed, else.
bool CopySpanCodes(PM_DLGeneratorState* st, const PM_DLSpanCodes::Entry& e, const PM_SpanSet* set) {
    if (st->objectRasterFlags != 0 || st->runCount != 0 || st->markMode) return false;
    if (!RowInPage(st, set->y + e.firstRow) || !RowInPage(st, set->y + e.lastRow)) return false;
    if (int64_t{set->x} + e.minX0 < 0 || int64_t{set->x} + e.maxX1 > 0xFFFF) return false;
    const int32_t start = (st->fill & ~3) + 4;
    if (st->capacity == 0 || start + e.fill + PM_DL_RUN_ROOM >= st->capacity) return false;
    for (const PM_DLSpanCodes::Object& k : e.objects) {
        if (k.offset != 0) st->fill = start + k.fillBefore;  // Place puts it at start + k.offset
        PM_DLObject* object = Place(st, set->y + k.row, PM_DLK_RUNLIST, PM_DL_RECT_BYTES);
        object->flags = (object->flags & ~(uint32_t)PM_DLF_KIND_MASK) | k.kind;
        object->codeBytes = k.codeBytes;
        object->rows = k.rows;
        uint8_t* data = PM_DLObject_Data(object);
        std::memcpy(data, e.bytes.data() + k.data, (size_t)k.dataBytes);
        auto* first = reinterpret_cast<PM_DLRunListData*>(data);
        first->x0 = (uint16_t)(first->x0 + set->x);
        first->x1 = (uint16_t)(first->x1 + set->x);
    }
    st->fill = start + e.fill;
    st->runCount = e.runCount;
    st->lastRow = set->y + e.stateRow;
    st->lastX0 = set->x + e.stateX0;
    st->lastX1 = set->x + e.stateX1;
    // Until a run is coded by its own code (its width is at least 1) the
    // last step and move stay those from before the set.
    if (e.lastWidth != 0) {
        st->lastDx = e.lastDx;
        st->lastRowStep = e.lastRowStep;
    }
    st->lastWidth = e.lastWidth;
    st->repeatCount = e.repeatCount;
    return true;
}

// After the set was coded run by run from a state with no open list: keeps
// its objects when they all went into the block that was open. start: where
// its first object was to go.
void KeepSpanCodes(PM_DLGeneratorState* st, PM_DLSpanCodes::Entry& e, const PM_SpanSet* set, int32_t used,
                   const PM_DLBlock* block, int32_t start) {
    if (st->markMode || st->objectRasterFlags != 0 || st->currentBlock != block) return;
    int32_t firstRow = -1, lastRow = 0, minX0 = INT32_MAX, maxX1 = INT32_MIN;
    for (int32_t k = 0, taken = 0; k < set->rowCount; ++k) {
        for (int32_t i = 0; i < set->runCount[k]; ++i) {
            const PM_SpanRun& run = set->runs[taken++];
            if (run.x1 < run.x0) return;  // dropped runs: left to the coding
            if (firstRow < 0) firstRow = k;
            lastRow = k;
            minX0 = std::min<int32_t>(minX0, run.x0);
            maxX1 = std::max<int32_t>(maxX1, run.x1);
        }
    }
    if (firstRow < 0 || !RowInPage(st, set->y + firstRow) || !RowInPage(st, set->y + lastRow)) return;
    if (int64_t{set->x} + minX0 < 0 || int64_t{set->x} + maxX1 > 0xFFFF) return;
    // The objects placed since: at the heads of their rows' lists, from start on in the block.
    const uint8_t* const from = st->payload + start;
    const uint8_t* const to = st->payload + st->fill;
    std::vector<std::pair<PM_DLObject*, int32_t>> placed;
    for (int32_t r = firstRow; r <= lastRow; ++r) {
        for (PM_DLObject* o = st->lineTable.startList[set->y + r]; o != nullptr; o = o->next) {
            const auto* at = reinterpret_cast<const uint8_t*>(o);
            if (at < from || at >= to) break;
            placed.push_back({o, r});
        }
    }
    std::sort(placed.begin(), placed.end());
    if (placed.empty() || reinterpret_cast<const uint8_t*>(placed.front().first) != from) return;
    if (reinterpret_cast<uint8_t*>(RunObject(st)) != reinterpret_cast<uint8_t*>(placed.back().first)) return;
    e.runsAt = nullptr;  // no entry until it is whole
    e.objects.clear();
    e.bytes.clear();
    int32_t fillBefore = 0;
    for (const auto& [object, row] : placed) {
        PM_DLSpanCodes::Object k{};
        k.offset = (int32_t)(reinterpret_cast<uint8_t*>(object) - from);
        k.fillBefore = fillBefore;
        k.row = row;
        k.kind = KindOf(object);
        k.codeBytes = object->codeBytes;
        k.rows = object->rows;
        k.data = (int32_t)e.bytes.size();
        k.dataBytes = std::max<int32_t>(object->codeBytes, 4);
        // The fill before the next one: this one's end (a list's codes, else its fixed bytes).
        fillBefore = k.offset + (int32_t)sizeof(PM_DLObject) + std::max<int32_t>(object->codeBytes, 4);
        if (k.offset != 0 && ((start + k.fillBefore) & ~3) + 4 != start + k.offset) return;
        const uint8_t* data = PM_DLObject_Data(object);
        e.bytes.insert(e.bytes.end(), data, data + k.dataBytes);
        auto* first = reinterpret_cast<PM_DLRunListData*>(e.bytes.data() + k.data);
        first->x0 = (uint16_t)(first->x0 - set->x);
        first->x1 = (uint16_t)(first->x1 - set->x);
        e.objects.push_back(k);
    }
    if (start + fillBefore != st->fill) return;
    e.runsAt = set->runs;
    e.counts.assign(set->runCount, set->runCount + set->rowCount);
    e.runs.assign(set->runs, set->runs + used);
    e.firstRow = firstRow;
    e.lastRow = lastRow;
    e.minX0 = minX0;
    e.maxX1 = maxX1;
    e.fill = st->fill - start;
    e.runCount = st->runCount;
    e.stateRow = st->lastRow - set->y;
    e.stateX0 = st->lastX0 - set->x;
    e.stateX1 = st->lastX1 - set->x;
    e.lastDx = st->lastDx;
    e.lastRowStep = st->lastRowStep;
    e.lastWidth = st->lastWidth;
    e.repeatCount = st->repeatCount;
}

}  // namespace

int32_t PM_DLGenerator_DrawSpanSet(PM_Generator* generator, const PM_SpanSet* set) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr || set == nullptr) return PM_FAIL();
    if (set->kind != 1) return PM_FAIL();
    if (set->rowCount == 0 || set->runTotal == 0 || set->height == 0 || set->width == 0) return 0;
    if (set->runCount == nullptr || set->runs == nullptr) return PM_FAIL();
    if (PM_DLGenerator_FlushRuns(st) != 0) return PM_FAIL();
    if (st->spanCodes == nullptr) st->spanCodes = new (std::nothrow) PM_DLSpanCodes;
    PM_DLSpanCodes::Entry* entry = nullptr;
    if (st->spanCodes != nullptr) {
        PM_DLSpanCodes::Entry* pair = &st->spanCodes->entries[PM_DLSpanCodes::Pair(set)];
        bool hit = SameSpans(pair[0], set);
        if (!hit && SameSpans(pair[1], set)) {
            std::swap(pair[0], pair[1]);
            hit = true;
        }
        if (hit) {
            if (CopySpanCodes(st, pair[0], set)) return 0;
            entry = &pair[0];
        } else {
            std::swap(pair[0], pair[1]);  // the one used before last makes room
            entry = &pair[0];
        }
    }
    const int32_t used = entry != nullptr && st->objectRasterFlags == 0 ? SpanRunsUsed(set) : -1;
    const PM_DLBlock* block = st->currentBlock;
    const int32_t start = (st->fill & ~3) + 4;
    int32_t taken = 0;
    for (int32_t k = 0; k < set->rowCount; ++k) {
        for (int32_t i = 0; i < set->runCount[k]; ++i) {
            if (taken >= set->runTotal) return PM_FAIL();  // row counts promise more runs than there are
            const PM_SpanRun& run = set->runs[taken++];
            if (WriteRun(st, set->y + k, set->x + run.x0, set->x + run.x1) != 0) return PM_FAIL();
        }
    }
    if (used > 0) {
        try {
            KeepSpanCodes(st, *entry, set, used, block, start);
        } catch (const std::bad_alloc&) {
            entry->runsAt = nullptr;  // not kept: the set is coded again next time
        }
    }
    return 0;
}

int32_t PM_DLGenerator_BeginImage(PM_Generator* generator, PM_Image* image) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr || image == nullptr) return PM_FAIL();
    if (PM_DLGenerator_FlushRuns(st) != 0) return PM_FAIL();
    PM_DLPatternRecord* pattern = st->usesPattern == 1 ? st->currentPattern : nullptr;
    PM_DLImageRecord* record = nullptr;
    if (PM_DLRasterManager_AddImage(st->rasterManager, image, &record, st->rop, pattern) != 0) return PM_FAIL();
    if (record == nullptr) {
        PM_Trace("PM : Exec Fallback from [Lack of Heap Memory (Image)] \n");
        if (PM_DLGenerator_Fallback(st) != 0) return PM_FAIL();
        pattern = st->usesPattern == 1 ? st->currentPattern : nullptr;
        if (PM_DLRasterManager_AddImage(st->rasterManager, image, &record, st->rop, pattern) != 0 ||
            record == nullptr)
            return PM_FAIL();
    }
    st->currentImage = record;
    st->currentValue.word = 0;
    st->currentValue.record = record;
    IMG_Memory_Lock(st->memory);
    return 0;
}

int32_t PM_DLGenerator_DrawImageRuns(PM_Generator* generator, const PM_Run* runs, int32_t count) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr) return PM_FAIL();
    IMG_Memory_Unlock(st->memory);
    int32_t result = 0;
    for (int32_t i = 0; runs != nullptr && i < count && result == 0; ++i)
        result = WriteRun(st, runs[i].row, runs[i].x0, runs[i].x1);
    ForgetImage(st);
    return result != 0 ? PM_FAIL() : 0;
}

int32_t PM_DLGenerator_StartImageRuns(PM_Generator* generator) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr) return PM_FAIL();
    IMG_Memory_Unlock(st->memory);
    return 0;
}

int32_t PM_DLGenerator_AddImageRun(PM_Generator* generator, const PM_Run* run) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr) return PM_FAIL();
    if (run == nullptr) return 0;
    return WriteRun(st, run->row, run->x0, run->x1) != 0 ? PM_FAIL() : 0;
}

int32_t PM_DLGenerator_EndImageRuns(PM_Generator* generator) {
    PM_DLGeneratorState* st = StateOf(generator);
    if (st == nullptr) return PM_FAIL();
    ForgetImage(st);
    return 0;
}

int32_t PM_DLGenerator_BeginByteImage(PM_Generator* generator, PM_ByteImage* image) { return PM_FAIL(); }
int32_t PM_DLGenerator_DrawByteImageRuns(PM_Generator* generator, const PM_Run* runs, int32_t count) {
    return PM_FAIL();
}
int32_t PM_DLGenerator_StartByteImageRuns(PM_Generator* generator) { return PM_FAIL(); }
int32_t PM_DLGenerator_AddByteImageRun(PM_Generator* generator, const PM_Run* run) { return PM_FAIL(); }
int32_t PM_DLGenerator_EndByteImageRuns(PM_Generator* generator) { return PM_FAIL(); }
