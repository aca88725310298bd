/*
 * Turns drawing records in device pixels into inclusive pixel runs, and either cuts them to the
 * current clip and hands them to the output's callbacks, or feeds them to the region of a clip
 * being built. A record goes through Enter, which picks drawing or building from the clip state,
 * then has its edges rounded to whole columns or rows. Under a rectangular clip a record that lies
 * wholly inside can be forwarded unchanged; otherwise it is broken into rows that pass through a
 * Sink. Images work in two steps: the begin call collects the visible runs in the clip manager and
 * opens the output image, and the end call delivers the runs and releases them, so the two must be
 * paired.
 */
#include "render/pagemanager/PM_PrimitiveClip.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "render/imager/IMG_MemoryContext.h"
#include "render/pagemanager/PM_CentreColumn.h"

namespace {

constexpr const char* kUnit = "render/pagemanager/PM_PrimitiveClip.cpp";
// A macro rather than a function so that __LINE__ gives the failing site. Its value serves as the
// error result in return statements, and it is also used where cm is null.
#define CLIP_FAIL(cm) PM_ClipManager_Fail((cm), kUnit, __LINE__)

// Far enough outside any page that clamping changes no visible pixel, near
// enough that b - 1 and sums of two never overflow.
constexpr double kFar = 1073741824.0;  // 2^30
// Rows skipped above the page are advanced one by one up to this many (the
// same sums as the rows drawn), beyond it in one product.
constexpr int64_t kStepwiseSkip = 65536;

// Single precision, saturating instead of leaving the float range.
double Single(double v) {
    // Converting a double beyond the float range is undefined, so such values become infinities,
    // which FloorClamped then pulls back to 2^30. NaN fails both tests and comes out as NaN.
    if (v > FLT_MAX) return HUGE_VAL;
    if (v < -FLT_MAX) return -HUGE_VAL;
    return static_cast<double>(static_cast<float>(v));
}

// Accepts infinities but not NaN: the clamp would let NaN through and its conversion to an integer
// is undefined, so callers filter it out first.
int32_t FloorClamped(double v) {
    const double f = std::floor(v);
    return static_cast<int32_t>(std::clamp(f, -kFar, kFar));
}

// floor(v) for |v| < 2^31: truncation, one down when it rounded up.
int32_t FloorInt(double v) {
    // For -1.5 the cast gives -1, which is greater than -1.5, so the result is -2; for 2.0 nothing
    // is subtracted.
    const auto i = static_cast<int32_t>(v);
    return i - (static_cast<double>(i) > v ? 1 : 0);
}

// Columns (or rows) a..b of a continuous range; false for NaN.
[[gnu::always_inline]] inline bool CentreRule(double x0, double x1, int32_t* a, int32_t* b) {
    // A column belongs to the range when its centre does: 2.3..5.6 gives floor(2.8) = 2 and
    // floor(6.1) - 1 = 5. A range holding no centre comes out reversed, as 2.6..3.4 gives 3..2,
    // and callers treat b < a as empty. NaN fails these magnitude comparisons and so falls through
    // to the explicit test below.
    if (std::fabs(x0) < PM_NEAR_COLUMNS && std::fabs(x1) < PM_NEAR_COLUMNS) {
        *a = PM_NearCentreColumn(x0);
        *b = PM_NearCentreColumn(x1) - 1;
        return true;
    }
    // Inside +-2^30 neither the float range nor the clamp can act, and the
    // same sums are floored exactly without the library's general path.
    if (std::fabs(x0) < kFar && std::fabs(x1) < kFar) {
        *a = FloorInt(static_cast<double>(static_cast<float>(x0)) + 0.5);
        *b = FloorInt(static_cast<double>(static_cast<float>(x1)) + 0.5) - 1;
        return true;
    }
    // Reached just for NaN or for an edge at least 2^30 away from zero; the outputs stay unset
    // when false is returned.
    if (std::isnan(x0) || std::isnan(x1)) return false;
    *a = FloorClamped(Single(x0) + 0.5);
    *b = FloorClamped(Single(x1) + 0.5) - 1;
    return true;
}

// Takes every column the range touches, so 2.6..2.9 gives 2..2 where the centre rule may give
// nothing. The result is empty only for reversed edges.
bool FloorRule(double x0, double x1, int32_t* a, int32_t* b) {
    if (std::isnan(x0) || std::isnan(x1)) return false;
    *a = FloorClamped(Single(x0));
    *b = FloorClamped(Single(x1));
    return true;
}

// Inclusive box; in 64 bits (Box) where x + width - 1 must never overflow.
template <typename T>
struct BoxOf {
    // The member order x0, y0, x1, y1 differs from PM_ClipRect, which lists rows first; keep this
    // in mind with the positional initialisers used for both.
    T x0, y0, x1, y1;
};
using Box = BoxOf<int64_t>;

template <typename T>
bool Contained(const PM_ClipRegion& c, const BoxOf<T>& b) {
    // Decides whether a record can go to the output unchanged, so all four sides must lie inside;
    // both boxes are inclusive, hence the equalities.
    return b.x0 >= c.x0 && b.x1 <= c.x1 && b.y0 >= c.y0 && b.y1 <= c.y1;
}

template <typename T>
bool Disjoint(const PM_ClipRegion& c, const BoxOf<T>& b) {
    // Touching at a shared row or column counts as overlap, because both boxes are inclusive.
    return b.x1 < c.x0 || b.x0 > c.x1 || b.y1 < c.y0 || b.y0 > c.y1;
}

// Brings 64-bit sums such as x + width - 1 back to 32 bits. The limit of 2^30 leaves room for a
// later + 1 or - 1.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -(int64_t{1} << 30), int64_t{1} << 30)); }

// Narrows to 16 bits without a range check, so callers cut the values to the clip first.
PM_Run MakeRun(int32_t row, int32_t a, int32_t b) {
    return {static_cast<int16_t>(row), static_cast<int16_t>(a), static_cast<int16_t>(b)};
}

// The common tail without a message: the output's result of the first failing call.
[[gnu::always_inline]] inline int32_t EmitQuiet(PM_ClipManager* cm, int32_t row, int32_t a, int32_t b) {
    const PM_ClipRegion& c = cm->current;
    // The row test must come before c.rows[row] below, which is indexed by page row.
    if (b < a || row < 0 || row >= cm->pageHeight || c.kind == PM_CLIP_EMPTY) return 0;
    if (c.kind == PM_CLIP_RECT) {
        if (row < c.y0 || row > c.y1 || b < c.x0 || a > c.x1) return 0;
        const PM_Run run = MakeRun(row, std::max(a, c.x0), std::min(b, c.x1));
        return cm->output->fillRun(cm->outputTarget, &run);
    }
    // Relies on the spans of a row being sorted by x0: the walk stops at the first span that
    // starts right of b. For a run 10..50 and spans 0..20, 40..60 and 80..90 it emits 10..20 and
    // 40..50, then stops at 80.
    for (const PM_ClipSpan* s = c.rows[row]; s != nullptr && s->x0 <= b; s = s->next) {
        if (s->x1 < a) continue;
        const PM_Run run = MakeRun(row, std::max<int32_t>(a, s->x0), std::min<int32_t>(b, s->x1));
        // Stops at the first failure; runs already handed to the output are not taken back.
        if (const int32_t r = cm->output->fillRun(cm->outputTarget, &run); r != 0) return r;
    }
    return 0;
}

// Where the rows of a primitive go: the clip (drawing) or the build region.
struct Sink {
    PM_ClipManager* cm;
    bool build;
    // 0, or 1 with the failure reported (once).
    int32_t Run(int32_t row, int32_t a, int32_t b) const {
        // A failing region callback is passed on without a report from here, whereas EmitQuiet
        // says nothing itself, so a drawing failure gets its message on the next line.
        if (build) return cm->spanCallback(cm, row, a, b) != 0 ? 1 : 0;
        return EmitQuiet(cm, row, a, b) != 0 ? CLIP_FAIL(cm) : 0;
    }
};

// -1 after a reported failure, 0 drawing, 1 building (callbacks stored).
int32_t Enter(PM_ClipManager* cm, const void* record) {
    // The shared first step of the drawing entries. Besides validating, it selects the region
    // callbacks on each call made while a clip is built, so the callbacks follow the present state
    // and must not be used before this has returned 1.
    if (cm == nullptr || record == nullptr) {
        CLIP_FAIL(cm);
        return -1;
    }
    if (cm->state < 0 || cm->state > 5) {
        CLIP_FAIL(cm);
        return -1;
    }
    // Drawing leaves the stored callbacks as they were; code that runs in mode 0 must not call
    // them.
    if (cm->state == 0) return 0;
    switch (cm->state) {
        case 1:
            cm->spanCallback = PM_Region_IntersectSpan;
            cm->rectCallback = PM_Region_IntersectRect;
            break;
        case 4:
            cm->spanCallback = PM_Region_SubtractSpan;
            cm->rectCallback = PM_Region_SubtractRect;
            break;
        // States 2, 3 and 5 all collect by adding.
        default:
            cm->spanCallback = PM_Region_AddSpan;
            cm->rectCallback = PM_Region_AddRect;
            break;
    }
    return 1;
}

// Rows lo..hi of the page that a row range can reach; false when none.
bool PageRows(const PM_ClipManager* cm, int64_t y0, int64_t y1, int32_t* lo, int32_t* hi) {
    // Intersects with 0..pageHeight - 1. On a page of 100 rows, -5..3 becomes 0..3, while 100..120
    // gives a = 100 and b = 99 and is refused. Besides protecting row indexing, this bounds the
    // loops of callers whose ranges may be far larger than the page.
    const int64_t a = std::max<int64_t>(y0, 0);
    const int64_t b = std::min<int64_t>(y1, int64_t{cm->pageHeight} - 1);
    if (b < a) return false;
    *lo = static_cast<int32_t>(a);
    *hi = static_cast<int32_t>(b);
    return true;
}

// Box and rectangle share everything but the column rule.
int32_t FillRect(PM_ClipManager* cm, const PM_Rect* rect, bool centre) {
    const int32_t mode = Enter(cm, rect);
    if (mode < 0) return 1;
    int32_t a = 0, b = 0;
    const bool ok = centre ? CentreRule(rect->x0, rect->x1, &a, &b) : FloorRule(rect->x0, rect->x1, &a, &b);
    // Reversed ranges draw nothing under every clip.
    if (!ok || b < a || rect->y1 < rect->y0) return 0;
    // The callback takes x before y, and the rows go in uncut; clipping to the page is not done on
    // this path.
    if (mode == 1) return cm->rectCallback(cm, a, rect->y0, b, rect->y1) != 0 ? 1 : 0;
    const PM_ClipRegion& c = cm->current;
    if (c.kind == PM_CLIP_RECT) {
        const Box box{a, rect->y0, b, rect->y1};
        if (Disjoint(c, box)) return 0;
        // The original record goes out with its fractional edges, so the output needs the call
        // that matches the column rule used here. Once a side has been cut, the fractional edges
        // no longer describe the area, which is why the whole-pixel form is used below.
        if (Contained(c, box))
            return centre ? cm->output->fillRectangle(cm->outputTarget, rect)
                          : cm->output->fillBox(cm->outputTarget, rect);
        // With clip rows and columns 10..20, a box of rows 5..15 and columns 0..12 leaves rows
        // 10..15 and columns 10..12.
        const PM_ClipRect part{std::max(rect->y0, c.y0), std::min(rect->y1, c.y1), std::max(a, c.x0),
                               std::min(b, c.x1)};
        return cm->output->fillPixelRect(cm->outputTarget, &part);
    }
    int32_t lo = 0, hi = 0;
    // From here on the clip is a span list, which can differ from row to row, so the rectangle is
    // emitted as one run per page row.
    if (c.kind == PM_CLIP_EMPTY || !PageRows(cm, rect->y0, rect->y1, &lo, &hi)) return 0;
    const Sink sink{cm, false};
    for (int32_t row = lo; row <= hi; ++row)
        if (sink.Run(row, a, b) != 0) return 1;
    return 0;
}

int32_t FillSpanRule(PM_ClipManager* cm, const PM_Span* span, bool centre) {
    const int32_t mode = Enter(cm, span);
    if (mode < 0) return 1;
    int32_t a = 0, b = 0;
    const bool ok = centre ? CentreRule(span->x0, span->x1, &a, &b) : FloorRule(span->x0, span->x1, &a, &b);
    if (!ok || b < a) return 0;
    // The row is passed on without a page test, and an empty range has already been dropped above.
    if (mode == 1) return cm->spanCallback(cm, span->y, a, b) != 0 ? 1 : 0;
    const PM_ClipRegion& c = cm->current;
    if (c.kind == PM_CLIP_RECT) {
        if (span->y < c.y0 || span->y > c.y1 || a > c.x1 || b < c.x0) return 0;
        const PM_Run run = MakeRun(span->y, std::max(a, c.x0), std::min(b, c.x1));
        return cm->output->fillRun(cm->outputTarget, &run);
    }
    // Reached for a span list or an empty clip; the callee drops rows off the page.
    return PM_ClipManager_EmitRun(cm, span->y, a, b);
}

int32_t FillColumnRule(PM_ClipManager* cm, const PM_Span* column, bool centre) {
    const int32_t mode = Enter(cm, column);
    if (mode < 0) return 1;
    // The record is read in its column form: y holds the column, and x0 and x1 hold row edges, so
    // the rounding rules here yield rows.
    const int32_t x = column->y;
    int32_t a = 0, b = 0;
    const bool ok =
        centre ? CentreRule(column->x0, column->x1, &a, &b) : FloorRule(column->x0, column->x1, &a, &b);
    if (!ok || b < a) return 0;
    const PM_ClipRegion& c = cm->current;
    if (mode == 0 && c.kind == PM_CLIP_RECT) {
        if (x < c.x0 || x > c.x1 || b < c.y0 || a > c.y1) return 0;
        // The run is transposed: its row field carries the column and its x fields the first and
        // last row. It therefore has to go to fillColumnRun and not to fillRun.
        const PM_Run run = MakeRun(x, std::max(a, c.y0), std::min(b, c.y1));
        return cm->output->fillColumnRun(cm->outputTarget, &run);
    }
    int32_t lo = 0, hi = 0;
    // Regions and span lists are kept by row, so the column becomes a single-pixel run on each
    // row. Cutting to the page first keeps a range of up to about 2^31 rows from being walked.
    if (!PageRows(cm, a, b, &lo, &hi)) return 0;
    if (mode == 0 && c.kind == PM_CLIP_EMPTY) return 0;
    // Both rules report a failure (it is not passed off as success).
    const Sink sink{cm, mode == 1};
    for (int32_t row = lo; row <= hi; ++row)
        if (sink.Run(row, x, x) != 0) return 1;
    return 0;
}

// Pieces of a thin line's row path. Rows are floor(y): a line starting just
// above the page puts nothing on row 0 that belongs above it.
struct LinePath {
    // The ends are stored with y0 <= y1, whatever order the record had; r0 and r1 are the rows
    // holding them.
    double x0, y0, x1, y1;
    int64_t r0, r1;
    bool middle;    // three-piece form (more than one row boundary crossed)
    bool endsFlat;  // the last piece is the single pixel floor(x1) (vertical, or ends on a row boundary)
};

bool MakeLinePath(const PM_Line* line, LinePath* p) {
    double x0 = line->x0, y0 = line->y0, x1 = line->x1, y1 = line->y1;
    // Non-finite ends and rows beyond 2^30 make the line draw nothing. The bound on y also keeps
    // the conversion of the floors to integers defined.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return false;
    if (std::fabs(y0) > kFar || std::fabs(y1) > kFar) return false;
    if (y1 < y0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    *p = {x0, y0, x1, y1, static_cast<int64_t>(std::floor(y0)), static_cast<int64_t>(std::floor(y1)), false, false};
    // The height picks the form, not the number of rows: y from 0.5 to 1.6 takes the three-piece
    // form with an empty middle, while 0.5 to 1.5 takes the two-piece form.
    if (p->r0 != p->r1 && y1 - y0 > 1) {
        p->middle = true;
        const double s = (x1 - x0) / (y1 - y0);
        // An exact floating-point comparison on purpose of the formula used for the last piece: it
        // holds for a vertical line, for y1 on a whole number, and also when the step back is too
        // small to change x1.
        p->endsFlat = x1 + (std::floor(y1) - y1) * s == x1;
    }
    return true;
}

int32_t Column(double x) { return FloorClamped(Single(x)); }

// Runs every row of the line through the sink; each pixel once.
int32_t RunLine(const PM_ClipManager* cm, const LinePath& p, const Sink& sink) {
    int64_t lastRow = INT64_MIN;  // row and columns of the newest piece
    int32_t lastLo = 0, lastHi = -1;
    // Orders the two columns, since a line may run leftwards, and remembers what it emitted so
    // that the flat ending can tell whether its pixel is already covered.
    auto piece = [&](int64_t row, double xa, double xb) -> int32_t {
        const int32_t ca = Column(xa), cb = Column(xb);
        lastRow = row;
        lastLo = std::min(ca, cb);
        lastHi = std::max(ca, cb);
        return sink.Run(Clamp32(row), lastLo, lastHi);
    };
    // Has to come before the slopes below: on a horizontal line y1 - y0 is zero.
    if (p.r0 == p.r1) return piece(p.r0, p.x0, p.x1);
    if (!p.middle) {
        // xm is where the line crosses the top edge of the last row. From (0, 0.5) to (4, 1.5) it
        // is 2, giving columns 0..2 on row 0 and 2..4 on row 1; the shared column lies on
        // different rows, so no pixel is handed over twice.
        const double xm = p.x0 + (std::floor(p.y1) - p.y0) * (p.x1 - p.x0) / (p.y1 - p.y0);
        if (piece(p.r0, p.x0, xm) != 0) return 1;
        return piece(p.r1, xm, p.x1);
    }
    const double s = (p.x1 - p.x0) / (p.y1 - p.y0);
    // yb is the first row boundary below the start and ye the top of the last row. From (0, 0.5)
    // to (6, 3.5) the slope is 2: row 0 gets columns 0..1, rows 1 and 2 get 1..3 and 3..5, and row
    // 3 gets 5..6.
    const double yb = std::floor(p.y0 + 1);
    const double ye = std::floor(p.y1);
    double x = p.x0 + (yb - p.y0) * s;
    if (piece(p.r0, p.x0, x) != 0) return 1;
    const int64_t first = static_cast<int64_t>(yb), last = static_cast<int64_t>(ye) - 1;
    // Middle rows off the page are dropped. Those above still have to move x along, but those
    // below can be ignored because the last piece is computed from x1.
    const int64_t from = std::max<int64_t>(first, 0), to = std::min<int64_t>(last, int64_t{cm->pageHeight} - 1);
    if (from <= to) {
        const int64_t skip = from - first;
        if (skip <= kStepwiseSkip) {
            for (int64_t k = 0; k < skip; ++k) x += s;
        } else {
            x += s * static_cast<double>(skip);
        }
        for (int64_t row = from; row <= to; ++row) {
            if (piece(row, x, x + s) != 0) return 1;
            x += s;
        }
    }
    // Works backwards from the true end instead of using the accumulated x, so rounding gathered
    // over many rows does not shift the end of the line.
    if (!p.endsFlat) return piece(p.r1, p.x1 + (ye - p.y1) * s, p.x1);
    // The row above the last already holds floor(x1) when its piece covers
    // it; handing it over again would erase it under an XOR raster operation.
    const int32_t column = Column(p.x1);
    const int64_t above = p.r1 - 1;
    // From (0, 0) to (3, 2) row 1 has already received columns 1..3, which include column 3, so
    // just row 2 gets the single pixel.
    if (!(lastRow == above && lastLo <= column && column <= lastHi))
        if (sink.Run(Clamp32(above), column, column) != 0) return 1;
    return sink.Run(Clamp32(p.r1), column, column);
}

// Painted stretches of one-bit rows: destination rows k of the box, source
// row and column by the scale steps (65536: one to one).
struct BitImage {
    int32_t x, y;
    int32_t rows, cols;              // destination size
    int32_t sourceRows, sourceCols;  // source size
    uint8_t polarity;
    const uint8_t* data;
};

int32_t ScanBits(const PM_ClipManager* cm, const BitImage& im, const Sink& sink) {
    const bool scaled = im.rows != im.sourceRows || im.cols != im.sourceCols;
    // Source pixels per destination pixel in 16.16 fixed point, and half places the sample at the
    // pixel centre. Going from 3 to 6 columns gives a step of 32768 and a half of 16384, so
    // destination columns 0..5 read source columns 0, 0, 1, 1, 2, 2. Callers must pass non-zero
    // destination sizes because of the divisions.
    const int64_t stepX = static_cast<int64_t>(static_cast<double>(im.sourceCols) / im.cols * 65536.0);
    const int64_t stepY = static_cast<int64_t>(static_cast<double>(im.sourceRows) / im.rows * 65536.0);
    const int64_t half = stepX >> 1;
    const size_t bytesPerRow = (static_cast<size_t>(im.sourceCols) + 7) / 8;
    // Only the part on the page can leave a mark.
    const int64_t kLo = std::max<int64_t>(0, -int64_t{im.y});
    // With 20 rows at y = 90 on a page of 100 rows the last k is 9. The cut applies to clip
    // building as well as drawing.
    const int64_t kHi = std::min<int64_t>(im.rows - 1, int64_t{cm->pageHeight} - 1 - im.y);
    const int64_t jLo = std::max<int64_t>(0, -int64_t{im.x});
    const int64_t jHi = std::min<int64_t>(im.cols - 1, int64_t{cm->pageWidth} - 1 - im.x);
    if (kHi < kLo || jHi < jLo) return 0;
    // A polarity other than 1 paints the zero bits.
    const int paintedBit = im.polarity == 1 ? 1 : 0;
    for (int64_t k = kLo; k <= kHi; ++k) {
        int64_t sourceRow = k;
        if (scaled) {
            const float r = static_cast<float>((static_cast<double>(k) + 0.5) * static_cast<double>(stepY) / 65536.0);
            // The minimum keeps a sample that rounds up to the end within the last source row.
            sourceRow = std::min<int64_t>(im.sourceRows - 1, static_cast<int64_t>(r));
        }
        const uint8_t* bits = im.data + static_cast<size_t>(sourceRow) * bytesPerRow;
        int64_t start = -1;
        // Runs one step past jHi, where painted stays false, so that a stretch reaching the right
        // edge is closed by the same code. The byte 0x63 with polarity 1 gives columns 1..2 and
        // 6..7, the latter closed at j = 8.
        for (int64_t j = jLo; j <= jHi + 1; ++j) {
            bool painted = false;
            if (j <= jHi) {
                int64_t sc = j;
                if (scaled) sc = std::min<int64_t>(im.sourceCols - 1, (half + j * stepX) >> 16);
                // The highest bit is the leftmost pixel: source column 9 is in byte 1, shifted
                // down by 6.
                painted = ((bits[sc >> 3] >> (7 - (sc & 7))) & 1) == paintedBit;
            }
            if (painted && start < 0) start = j;
            if (!painted && start >= 0) {
                if (sink.Run(static_cast<int32_t>(im.y + k), static_cast<int32_t>(im.x + start),
                             static_cast<int32_t>(im.x + j - 1)) != 0)
                    return 1;
                start = -1;
            }
        }
    }
    return 0;
}

// Visible runs of an image rectangle under the current clip; false after a
// failed allocation (rectangle clip) with *failed set.
int32_t ImageBegin(PM_ClipManager* cm, void* image, int32_t x, int32_t y, int32_t width, int32_t height,
                   bool bytes) {
    const int32_t mode = Enter(cm, image);
    if (mode < 0) return 1;
    // Images contribute nothing to a clip under construction. No image is opened and the record's
    // output fields stay untouched, yet the call succeeds; ImageEnd accepts this case.
    if (mode == 1) return 0;
    // The runs and flags exist once per clip manager, so a second image cannot begin before the
    // first has ended.
    if (cm->imageOpen != 0) return CLIP_FAIL(cm);
    const Box box{x, y, int64_t{x} + width - 1, int64_t{y} + height - 1};
    cm->imageRuns = nullptr;
    cm->imageRunCount = 0;
    const PM_ClipRegion& c = cm->current;
    // A rectangular clip yields one identical column range per visible row: clip rows 10..19 and
    // an image of 20 rows at y = 15 give n = 5 runs for rows 15..19.
    if (width > 0 && height > 0 && c.kind == PM_CLIP_RECT && !Disjoint(c, box)) {
        const int32_t r0 = static_cast<int32_t>(std::max<int64_t>(box.y0, c.y0));
        const int32_t r1 = static_cast<int32_t>(std::min<int64_t>(box.y1, c.y1));
        const int32_t a = static_cast<int32_t>(std::max<int64_t>(box.x0, c.x0));
        const int32_t b = static_cast<int32_t>(std::min<int64_t>(box.x1, c.x1));
        const int32_t n = r1 - r0 + 1;
        cm->imageRuns = static_cast<PM_Run*>(IMG_Memory_Alloc(cm->memory, static_cast<uint32_t>(n) * sizeof(PM_Run)));
        if (cm->imageRuns == nullptr) return CLIP_FAIL(cm);
        for (int32_t k = 0; k < n; ++k) cm->imageRuns[k] = MakeRun(r0 + k, a, b);
        cm->imageRunCount = n;
    } else if (width > 0 && height > 0 && c.kind == PM_CLIP_SPANS) {
        if (PM_ClipManager_RunsInRect(cm, Clamp32(box.x0), Clamp32(box.y0), Clamp32(box.x1), Clamp32(box.y1),
                                      &cm->imageRuns, &cm->imageRunCount) != 0) {
            // Byte images fail at once here. For the other kind a count of -1 marks the runs as
            // deferred, and the saved rectangle lets PM_ClipManager_EmitImageRuns produce them
            // later.
            if (bytes) return CLIP_FAIL(cm);
            // Too many runs to hold now: walk the clip again at the end.
            cm->imageRunCount = -1;
            cm->imageX0 = Clamp32(box.x0), cm->imageY0 = Clamp32(box.y0);
            cm->imageX1 = Clamp32(box.x1), cm->imageY1 = Clamp32(box.y1);
        }
    }
    // The output image is begun even without visible runs, since that call is what fills the
    // buffer and file fields the caller relies on.
    cm->imageOpen = 1;
    cm->imageBytes = bytes ? 1 : 0;
    const int32_t r = bytes ? cm->output->beginByteImage(cm->outputTarget, static_cast<PM_ByteImage*>(image))
                            : cm->output->beginImage(cm->outputTarget, static_cast<PM_Image*>(image));
    // Undoes the opening so that a later image can begin; the caller must not count on an end call
    // to release the runs.
    if (r != 0) {
        IMG_Memory_Free(cm->memory, cm->imageRuns);
        cm->imageRuns = nullptr;
        cm->imageRunCount = 0;
        cm->imageOpen = 0;
        return CLIP_FAIL(cm);
    }
    return 0;
}

int32_t ImageEnd(PM_ClipManager* cm) {
    if (cm == nullptr) return CLIP_FAIL(cm);
    // While a clip is being built, an end without an open image is the normal partner of
    // ImageBegin's early return; while drawing it is an error.
    if (cm->imageOpen == 0) return cm->state != 0 ? 0 : CLIP_FAIL(cm);
    // Cleared before the output is called, so the image counts as closed even if delivery fails.
    cm->imageOpen = 0;
    int32_t r = 0;
    // A negative count means the runs were deferred. That path reports its own failures, so only
    // the other branch adds a report.
    if (cm->imageRunCount < 0) {
        r = PM_ClipManager_EmitImageRuns(cm);
    } else {
        r = cm->imageBytes != 0 ? cm->output->drawByteImageRuns(cm->outputTarget, cm->imageRuns, cm->imageRunCount)
                                : cm->output->drawImageRuns(cm->outputTarget, cm->imageRuns, cm->imageRunCount);
        if (r != 0) r = CLIP_FAIL(cm);
    }
    IMG_Memory_Free(cm->memory, cm->imageRuns);
    cm->imageRuns = nullptr;
    cm->imageRunCount = 0;
    return r;
}

}  // namespace

int32_t PM_ClipManager_EmitRun(PM_ClipManager* cm, int32_t row, int32_t a, int32_t b) {
    if (cm == nullptr) return CLIP_FAIL(cm);
    const int32_t r = EmitQuiet(cm, row, a, b);
    // Failures are reported here just for span-list clips; under a rectangle the output's own code
    // is returned without a message, as FillSpanRule does.
    if (r != 0 && cm->current.kind == PM_CLIP_SPANS) return CLIP_FAIL(cm);
    return r;
}

int32_t PM_ClipManager_FillBox(PM_ClipManager* cm, const PM_Rect* rect) { return FillRect(cm, rect, false); }

int32_t PM_ClipManager_FillRectangle(PM_ClipManager* cm, const PM_Rect* rect) { return FillRect(cm, rect, true); }

int32_t PM_ClipManager_FillSpanOuter(PM_ClipManager* cm, const PM_Span* span) {
    return FillSpanRule(cm, span, false);
}

int32_t PM_ClipManager_FillSpan(PM_ClipManager* cm, const PM_Span* span) {
    int32_t result = 0;
    // When the shortcut returns true it has dealt with the span and result is final; otherwise the
    // general path starts from the beginning. Null arguments skip the shortcut so that Enter
    // reports them.
    if (cm != nullptr && span != nullptr && PM_ClipManager_SpanInRect(cm, span->y, span->x0, span->x1, &result))
        return result;
    return FillSpanRule(cm, span, true);
}

// Covers the same pixels by the centre rule but goes straight to the general path.
int32_t PM_ClipManager_FillSpanGeneral(PM_ClipManager* cm, const PM_Span* span) {
    return FillSpanRule(cm, span, true);
}

int32_t PM_ClipManager_FillColumnOuter(PM_ClipManager* cm, const PM_Span* column) {
    return FillColumnRule(cm, column, false);
}

int32_t PM_ClipManager_FillColumn(PM_ClipManager* cm, const PM_Span* column) {
    return FillColumnRule(cm, column, true);
}

namespace {

int32_t FillTrapezoidRows(PM_ClipManager* cm, const PM_Trapezoid* t);

}  // namespace

int32_t PM_ClipManager_FillTrapezoid(PM_ClipManager* cm, const PM_Trapezoid* t) {
    int32_t result = 0;
    // Same arrangement as in PM_ClipManager_FillSpan: true means done, with the outcome in result.
    if (cm != nullptr && t != nullptr && PM_ClipManager_TrapezoidInRect(cm, t, &result)) return result;
    return FillTrapezoidRows(cm, t);
}

int32_t PM_ClipManager_FillTrapezoidGeneral(PM_ClipManager* cm, const PM_Trapezoid* t) {
    return FillTrapezoidRows(cm, t);
}

namespace {

[[gnu::noinline]] int32_t FillTrapezoidRows(PM_ClipManager* cm, const PM_Trapezoid* t) {
    const int32_t mode = Enter(cm, t);
    if (mode < 0) return 1;
    if (std::isnan(t->x0) || std::isnan(t->x1) || std::isnan(t->dx0) || std::isnan(t->dx1) || t->y1 < t->y0)
        return 0;
    const PM_ClipRegion& c = cm->current;
    // A single row needs no slopes, so it is treated as one span. CentreRule's result can be
    // ignored because NaN was excluded above.
    if (t->y0 == t->y1) {
        int32_t a = 0, b = 0;
        CentreRule(t->x0, t->x1, &a, &b);
        // Unlike FillSpanRule, this hands a reversed, and so empty, range to the region callback
        // as well.
        if (mode == 1) return cm->spanCallback(cm, t->y0, a, b) != 0 ? 1 : 0;
        if (c.kind == PM_CLIP_RECT) {
            if (b < a || t->y0 < c.y0 || t->y0 > c.y1 || b < c.x0 || a > c.x1) return 0;
            const PM_Run run = MakeRun(t->y0, std::max(a, c.x0), std::min(b, c.x1));
            return cm->output->fillRun(cm->outputTarget, &run);
        }
        return PM_ClipManager_EmitRun(cm, t->y0, a, b);
    }
    int32_t lo = 0, hi = 0;
    if (!PageRows(cm, t->y0, t->y1, &lo, &hi)) return 0;
    if (mode == 0 && c.kind == PM_CLIP_EMPTY) return 0;
    double x = t->x0, xr = t->x1;
    // Rows above the page are not drawn but still move both edges: y0 = -4, x0 = 10 and dx0 = 0.5
    // give a skip of 4 and x = 12 on row 0.
    const int64_t skip = int64_t{lo} - t->y0;
    if (skip <= kStepwiseSkip) {
        for (int64_t k = 0; k < skip; ++k) x += t->dx0, xr += t->dx1;
    } else {
        x += t->dx0 * static_cast<double>(skip);
        xr += t->dx1 * static_cast<double>(skip);
    }
    const Sink sink{cm, mode == 1};
    for (int32_t row = lo; row <= hi; ++row) {
        int32_t a = 0, b = 0;
        // Infinite edges or slopes can cancel to NaN on the way; CentreRule then returns false and
        // that row is left out, while the edges still advance.
        if (CentreRule(x, xr, &a, &b) && sink.Run(row, a, b) != 0) return 1;
        x += t->dx0;
        xr += t->dx1;
    }
    return 0;
}

}  // namespace

int32_t PM_ClipManager_DrawLine(PM_ClipManager* cm, const PM_Line* line) {
    const int32_t mode = Enter(cm, line);
    if (mode < 0) return 1;
    LinePath p;
    if (!MakeLinePath(line, &p)) return 0;
    const PM_ClipRegion& c = cm->current;
    if (mode == 0) {
        if (c.kind == PM_CLIP_EMPTY) return 0;
        if (c.kind == PM_CLIP_RECT) {
            // Uses the same column rounding as the pieces in RunLine, so the box matches the
            // pixels that would be emitted.
            const Box box{Column(std::min(p.x0, p.x1)), p.r0, Column(std::max(p.x0, p.x1)), p.r1};
            if (Disjoint(c, box)) return 0;
            // A line whose last piece is a lone pixel goes row by row: the
            // thin-line object would hand the row above the last one over twice.
            if (Contained(c, box) && !p.endsFlat) return cm->output->drawLine(cm->outputTarget, line);
        }
    }
    // Serves clip building, span-list clips, lines that cross the clip rectangle, and contained
    // lines with a flat end.
    return RunLine(cm, p, Sink{cm, mode == 1});
}

int32_t PM_ClipManager_DrawBitmap(PM_ClipManager* cm, const PM_Bitmap* bitmap) {
    const int32_t mode = Enter(cm, bitmap);
    if (mode < 0) return 1;
    // An empty bitmap succeeds without drawing, whereas a negative size or absent data is an
    // error.
    if (bitmap->rows == 0 || bitmap->cols == 0) return 0;
    if (bitmap->rows < 0 || bitmap->cols < 0 || bitmap->data == nullptr) return CLIP_FAIL(cm);
    // Giving the same size as source and destination makes ScanBits read the bits one to one.
    const BitImage im{bitmap->x, bitmap->y, bitmap->rows, bitmap->cols, bitmap->rows, bitmap->cols,
                      bitmap->polarity, bitmap->data};
    const PM_ClipRegion& c = cm->current;
    if (mode == 0) {
        if (c.kind == PM_CLIP_EMPTY) return 0;
        if (c.kind == PM_CLIP_RECT) {
            const Box box{im.x, im.y, int64_t{im.x} + im.cols - 1, int64_t{im.y} + im.rows - 1};
            if (Disjoint(c, box)) return 0;
            if (Contained(c, box)) return cm->output->drawBitmap(cm->outputTarget, bitmap);
        }
    }
    return ScanBits(cm, im, Sink{cm, mode == 1});
}

int32_t PM_ClipManager_DrawMask(PM_ClipManager* cm, const PM_Mask* mask) {
    const int32_t mode = Enter(cm, mask);
    if (mode < 0) return 1;
    if (mask->sourceRows == 0 || mask->sourceCols == 0) return 0;
    // Masks are only ever enlarged.
    if (mask->sourceRows < 0 || mask->sourceCols < 0 || mask->sourceCols > mask->destCols ||
        mask->sourceRows > mask->destRows || mask->data == nullptr)
        return CLIP_FAIL(cm);
    const BitImage im{mask->x,          mask->y,          mask->destRows, mask->destCols, mask->sourceRows,
                      mask->sourceCols, mask->polarity,   mask->data};
    const PM_ClipRegion& c = cm->current;
    if (mode == 0) {
        if (c.kind == PM_CLIP_EMPTY) return 0;
        if (c.kind == PM_CLIP_RECT) {
            const Box box{im.x, im.y, int64_t{im.x} + im.cols - 1, int64_t{im.y} + im.rows - 1};
            if (Disjoint(c, box)) return 0;
            if (Contained(c, box)) return cm->output->drawMask(cm->outputTarget, mask);
        }
    }
    return ScanBits(cm, im, Sink{cm, mode == 1});
}

int32_t PM_ClipManager_DrawSpanSet(PM_ClipManager* cm, const PM_SpanSet* set) {
    const int32_t mode = Enter(cm, set);
    if (mode < 0) return 1;
    if (set->kind != 1) return CLIP_FAIL(cm);
    if (set->rowCount == 0 || set->runTotal == 0 || set->height == 0 || set->width == 0) return 0;
    if (set->runCount == nullptr || set->runs == nullptr) return CLIP_FAIL(cm);
    // Checked before any shortcut: the generator reads the same counts.
    uint32_t asked = 0;
    // The sum cannot wrap: at most 65535 rows of 65535 runs is 4294836225, which fits 32 bits.
    for (uint32_t i = 0; i < set->rowCount; ++i) asked += set->runCount[i];
    if (asked > set->runTotal) return CLIP_FAIL(cm);
    const PM_ClipRegion& c = cm->current;
    if (mode == 0) {
        if (c.kind == PM_CLIP_EMPTY) return 0;
        if (c.kind == PM_CLIP_RECT) {
            const Box box{set->x, set->y, int64_t{set->x} + set->width - 1, int64_t{set->y} + set->height - 1};
            if (Disjoint(c, box)) return 0;
            if (Contained(c, box)) return cm->output->drawSpanSet(cm->outputTarget, set);
        }
    }
    const Sink sink{cm, mode == 1};
    uint32_t next = 0;
    for (uint32_t i = 0; i < set->rowCount; ++i) {
        const int64_t row = int64_t{set->y} + i;
        // next has to advance for rows off the page too, because runs are taken in sequence: with
        // counts 2 and 1, the first row uses runs 0 and 1 and the second uses run 2. The skip
        // therefore sits inside this loop.
        for (uint32_t k = 0; k < set->runCount[i]; ++k, ++next) {
            const PM_SpanRun& run = set->runs[next];
            if (row < 0 || row >= cm->pageHeight) continue;
            if (sink.Run(static_cast<int32_t>(row), Clamp32(int64_t{set->x} + run.x0),
                         Clamp32(int64_t{set->x} + run.x1)) != 0)
                return 1;
        }
    }
    return 0;
}

int32_t PM_ClipManager_BeginImage(PM_ClipManager* cm, PM_Image* image) {
    // Tested here because the record's fields are read before Enter can check the pointer.
    if (image == nullptr) return CLIP_FAIL(cm);
    return ImageBegin(cm, image, image->x, image->y, image->width, image->height, false);
}

int32_t PM_ClipManager_EndImage(PM_ClipManager* cm) { return ImageEnd(cm); }

int32_t PM_ClipManager_BeginByteImage(PM_ClipManager* cm, PM_ByteImage* image) {
    if (image == nullptr) return CLIP_FAIL(cm);
    return ImageBegin(cm, image, image->x, image->y, image->width, image->height, true);
}

int32_t PM_ClipManager_EndByteImage(PM_ClipManager* cm) { return ImageEnd(cm); }

int32_t PM_ClipManager_EmitImageRuns(PM_ClipManager* cm) {
    // Needs the rectangle saved by ImageBegin when it deferred the runs. It walks the clip as it
    // stands at the end of the image, not as it was at the beginning.
    if (cm == nullptr) return CLIP_FAIL(cm);
    const bool bytes = cm->imageBytes != 0;
    void* target = cm->outputTarget;
    // Started and ended also when nothing is visible: the start releases the
    // heap that the registration locked.
    if ((bytes ? cm->output->startByteImageRuns(target) : cm->output->startImageRuns(target)) != 0)
        return CLIP_FAIL(cm);
    const PM_ClipRegion& c = cm->current;
    int32_t lo = 0, hi = 0;
    if (c.kind != PM_CLIP_EMPTY && PageRows(cm, cm->imageY0, cm->imageY1, &lo, &hi)) {
        const int32_t a = cm->imageX0, b = cm->imageX1;
        for (int32_t row = lo; row <= hi; ++row) {
            // A clip that has become a rectangle meanwhile is walked as one span per row.
            PM_ClipSpan rectSpan{nullptr, static_cast<int16_t>(c.x0), static_cast<int16_t>(c.x1), 0};
            const PM_ClipSpan* s = c.kind == PM_CLIP_SPANS ? c.rows[row]
                                   : (row >= c.y0 && row <= c.y1) ? &rectSpan
                                                                  : nullptr;
            // Same sorted walk as in EmitQuiet, but the runs go one at a time to the open image
            // instead of being filled.
            for (; s != nullptr && s->x0 <= b; s = s->next) {
                if (s->x1 < a) continue;
                const PM_Run run = MakeRun(row, std::max<int32_t>(a, s->x0), std::min<int32_t>(b, s->x1));
                if ((bytes ? cm->output->addByteImageRun(target, &run) : cm->output->addImageRun(target, &run)) != 0)
                    return CLIP_FAIL(cm);
            }
        }
    }
    if ((bytes ? cm->output->endByteImageRuns(target) : cm->output->endImageRuns(target)) != 0)
        return CLIP_FAIL(cm);
    return 0;
}
