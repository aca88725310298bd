/*
 * Codes edge lines as runs, which repeat one of five neighbouring pixels, and literals, which
 * carry byte differences from the pixel to the left. A page set must be selected before an image
 * begins, and the image ends only after exactly its height in lines. Each line is expanded into
 * one of two pixel rows that swap roles, so the other row holds the line above. Coder walks the
 * row and drives the writer, whose sinks get room before a line and are committed after it. A run
 * that reaches the right edge stays pending and may go on into later lines.
 */
#include "render/edgesink/codec/ES_ALLAEncoder.h"

#include "render/edgesink/ES_LineConvert.h"
#include "render/edgesink/codec/ES_ALLAPlaneWriter.h"
#include "render/edgesink/codec/ES_ALLATagTables.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

constexpr int32_t kLead = 8;   // virtual pixels left of column 0 (reference 4 of gray reads x - 8)
constexpr int32_t kTail = 3;   // virtual pixels right of the last column on the line above
// Serves twice: the order in which Choose tries the references (left, above, above-left,
// above-right, reference 4) and the starting order of the move-to-front list.
constexpr int32_t kRefOrder[5] = {0, 2, 1, 3, 4};

enum Family { kNone = 0, kGray = 1, kRgb = 2, kCmyk = 3 };
// How far a run's hint is believed: not at all, fully, or only after a check of one pixel against
// the line above.
enum HintRule { kHintNone, kHintRaster, kHintMixed };

bool TagsOk(int32_t planeMode, uint32_t tagWord) {
    const uint32_t bits = tagWord & 0xFF;
    return planeMode ? (bits == 0 || bits == 2) : (bits == 0 || bits == 8 || bits == 255);
}

// Both rows share one allocation. The kLead shift makes indices from -kLead up to width + kTail -
// 1 valid, so the margins need no bounds checks.
ES_ALLAPixel* Row(ES_ALLAEncoder* e, int32_t slot) { return e->rowStore + slot * e->rowCapacity + kLead; }

ES_ALLAPixel Virtual(const ES_ALLAEncoder* e) {
    ES_ALLAPixel p{};
    p.value = e->fill;
    p.start = -1;
    p.end = -1;
    p.flags = static_cast<uint8_t>(e->bgClass);
    p.cls = static_cast<uint8_t>(e->bgClass & 3);
    return p;
}

// Fills the margins too, because Source and Literal read past the line's ends: column 0 looks at
// index -1 or -8, the last column at up to width + 1.
void FillRow(ES_ALLAEncoder* e, ES_ALLAPixel* row) {
    const ES_ALLAPixel v = Virtual(e);
    for (int32_t x = -kLead; x < e->width + kTail; ++x) row[x] = v;
}

// The line as pixels; columns no run covers keep the fill.
void Expand(ES_ALLAEncoder* e, const ES_EdgeLine* line, ES_ALLAPixel* row) {
    FillRow(e, row);
    const int32_t w = e->width;
    for (int32_t i = 0; i < line->runCount; ++i) {
        const ES_EdgeRun* run = &line->runs[i];
        // The clipped ends are what the pixels store, so Measure's jump to end + 1 can't pass the
        // width.
        const int32_t x0 = run->x0 < 0 ? 0 : run->x0;
        const int32_t x1 = run->x1 >= w ? w - 1 : run->x1;
        if (x0 > x1) continue;
        ES_ALLAPixel p{};
        p.flags = static_cast<uint8_t>(run->flags);
        p.cls = static_cast<uint8_t>(run->flags & ES_RUN_CLASS);
        p.pix = (run->flags & ES_RUN_PIXELS) ? 1 : 0;
        p.hint = (p.pix && (run->flags & ES_RUN_HINT)) ? 1 : 0;
        p.start = static_cast<int16_t>(x0);
        p.end = static_cast<int16_t>(x1);
        // Gray compares and codes just the first byte of each pixel, even when the pixels are
        // several bytes apart.
        const int32_t bytes = e->family == kGray ? 1 : e->step;
        if (!p.pix) {
            // Cut to the bytes a pixel run would load, so solid and pixel runs of the same colour
            // compare equal: with 3 bytes, 0xFF102030 becomes 0x102030.
            p.value = bytes == 1 ? static_cast<uint32_t>(run->value & 0xFF)
                    : bytes == 3 ? static_cast<uint32_t>(run->value & 0xFFFFFF)
                                 : static_cast<uint32_t>(run->value);
        }
        for (int32_t x = x0; x <= x1; ++x) {
            if (p.pix) {
                const uint8_t* s = line->pixels + x * e->step;
                uint32_t v = 0;
                for (int32_t k = 0; k < bytes; ++k) v |= uint32_t{s[k]} << (8 * k);
                p.value = v;
            }
            // Where runs overlap, the later one in the list wins.
            row[x] = p;
        }
    }
}

bool Same(const ES_ALLAPixel& a, const ES_ALLAPixel& b) { return a.value == b.value && a.cls == b.cls; }

struct Coder {
    ES_ALLAEncoder* e;
    const ES_ALLAPixel* cur;
    const ES_ALLAPixel* above;
    HintRule rule;

    const ES_ALLAPixel& Source(int32_t ref, int32_t c) const {
        switch (ref) {
            case 0: return cur[c - 1];
            case 1: return above[c - 1];
            case 2: return above[c];
            case 3: return above[c + 1];
            // Gray looks back eight pixels on the same line; the other families look two to the
            // right on the line above.
            default: return e->family == kGray ? cur[c - 8] : above[c + 2];
        }
    }

    // Pixels from x on that equal the reference's; *usedHint when a hinted
    // run was taken as matching without comparing.
    int32_t Measure(int32_t ref, int32_t x, bool* usedHint) const {
        const int32_t w = e->width;
        int32_t c = x;
        while (c < w) {
            const ES_ALLAPixel& p = cur[c];
            // The hint counts only at the run's first column or where measuring began. When the
            // mixed rule's check fails, the pixel falls through to the plain comparison below.
            if (ref == 2 && rule != kHintNone && p.hint && (c == x || c == p.start) &&
                (rule == kHintRaster || (above[c].pix && Same(p, above[c])))) {
                // Measuring goes on after the run: stopping at its end could
                // leave the next run on the same reference, which has no symbol.
                c = p.end + 1;
                *usedHint = true;
                continue;
            }
            if (!Same(p, Source(ref, c))) break;
            ++c;
        }
        return c - x;
    }

    // Positions count from 1, as the run codes do.
    int32_t PositionOf(int32_t ref) const {
        for (int32_t i = 0; i < 5; ++i) {
            if (e->list[i] == ref) return i + 1;
        }
        return 1;
    }

    // The longest match at x (ties to the earlier reference) and its list position.
    int32_t Choose(int32_t x, int32_t* position) const {
        bool hint = false;
        int32_t best = 0, bestRef = 0;
        for (int32_t i = 0; i < 5; ++i) {
            const int32_t ref = kRefOrder[i];
            // The last three references are skipped when a hinted run already matched the line
            // above, or for a pixel of class 2.
            if (i == 2 && (hint || cur[x].cls == 2)) break;
            const int32_t m = Measure(ref, x, &hint);
            if (m > best) best = m, bestRef = ref;
        }
        *position = PositionOf(bestRef);
        return best;
    }

    // Moves the used reference to the front and shifts those before it back by one: with 0 2 1 3
    // 4, position 3 gives 1 0 2 3 4.
    void ToFront(int32_t position) {
        const int32_t ref = e->list[position - 1];
        for (int32_t i = position - 1; i > 0; --i) e->list[i] = e->list[i - 1];
        e->list[0] = ref;
    }

    int32_t Literal(int32_t x) {
        const ES_ALLAPixel& p = cur[x];
        const ES_ALLAPixel& left = cur[x - 1];
        uint8_t diff[4] = {0, 0, 0, 0};
        for (int32_t k = 0; k < e->channels; ++k) {
            const int32_t b = e->codedLow + k;
            // Differences wrap modulo 256: 0x05 after 0xFE gives 7. In column 0 the left neighbour
            // is a virtual pixel, so the fill is the starting value.
            diff[k] = static_cast<uint8_t>((p.value >> (8 * b)) - (left.value >> (8 * b)));
        }
        uint8_t tag = 0;
        if (e->planeMode) {
            // Plane code carries the class tag itself; the two cases below carry a difference from
            // the left pixel's.
            tag = static_cast<uint8_t>(e->classToTag[p.cls & 3] & e->tagMask);
        } else if (e->tagBits == 255) {
            tag = static_cast<uint8_t>(p.flags - left.flags);
        } else if (e->tagBits != 0) {
            tag = static_cast<uint8_t>((e->classToTag[p.cls & 3] - e->classToTag[left.cls & 3]) & e->tagMask);
        }
        return e->writer->ops.PutLiteral(e->writer, diff, tag);
    }

    // While exclusion is 1, the front reference can't be chosen and the others move down one:
    // position 3 is coded as 2.
    int32_t Run(int32_t position, int32_t length) {
        return e->writer->ops.PutRun(e->writer, position - e->exclusion, length);
    }

    // Codes one row and returns 0, or 1 when the writer fails. n weighs runs coded as 1 against
    // literals to pick the writer's mode.
    int32_t Line() {
        const int32_t w = e->width;
        int32_t x = 0, n = 0;
        if (e->pendingLength > 0) {
            bool hint = false;
            // ToFront is held back until the run is written, so the stored position still names
            // the same reference. A result of 0 means the run ended exactly at the line break.
            const int32_t m = Measure(e->list[e->pendingPosition - 1], 0, &hint);
            e->pendingLength += m;
            x = m;
            if (x >= w) return 0;  // the run goes on into the next line
            if (e->pendingPosition - e->exclusion == 1) n = 1;
            if (Run(e->pendingPosition, e->pendingLength) != 0) return 1;
            // A run stops where its reference fails to match, so that reference, now in front,
            // can't start the next run. A length that is a multiple of ES_ALLA_MAX_RUN leaves the
            // positions unshifted.
            e->exclusion = e->pendingLength % ES_ALLA_MAX_RUN != 0 ? 1 : 0;
            ToFront(e->pendingPosition);
            e->pendingLength = 0;
        }
        while (x < w) {
            int32_t position = 0, m = 0;
            // Inside a hinted run only the line above is tried; if it doesn't match, the pixel
            // becomes a literal.
            if (cur[x].hint) {
                bool hint = false;
                position = PositionOf(2);
                m = Measure(2, x, &hint);
            } else {
                m = Choose(x, &position);
            }
            if (m == 0) {
                if (Literal(x) != 0) return 1;
                ++x;
                // After a literal every reference is possible again.
                e->exclusion = 0;
                --n;
                continue;
            }
            x += m;
            // Held back unwritten, with list and exclusion untouched, because the next line may
            // lengthen it.
            if (x >= w) {
                e->pendingLength = m;
                e->pendingPosition = position;
                break;
            }
            if (position - e->exclusion == 1) ++n;
            if (Run(position, m) != 0) return 1;
            ToFront(position);
            e->exclusion = m % ES_ALLA_MAX_RUN != 0 ? 1 : 0;
        }
        // Nine literals and one run coded as 1 give -8 and ask for mode 1; at 8 or more, mode 0 is
        // wanted. The gap between keeps the mode from flipping on mixed lines. A toggle enters the
        // stream ahead of a run still pending.
        if ((n <= -8 && e->writer->mode != 1) || (n >= 8 && e->writer->mode != 0)) {
            if (e->writer->ops.ToggleMode(e->writer) != 0) return 1;
        }
        return 0;
    }
};

// Every plane gets room for the full amount, since each has its own sink.
int32_t Room(ES_ALLAEncoder* e, int32_t bytes) {
    for (int32_t i = 0; i < e->writer->planes; ++i) {
        if (e->output.room(e->output.context, i, bytes, &e->writer->sink[i]) != 0) return -1;
    }
    return 0;
}

void Commit(ES_ALLAEncoder* e) {
    for (int32_t i = 0; i < e->writer->planes; ++i) e->output.commit(e->output.context, i, &e->writer->sink[i]);
}

void GiveBack(ES_ALLAEncoder* e, ES_EdgeLine* line) {
    if (line != nullptr) e->lines.put(e->lines.context, line);
}

}  // namespace

ES_ALLAEncoder* ES_ALLAEncoder_Create(int32_t planeMode, uint32_t monoBits, uint32_t monoTagWord,
                                      const ES_ImageFormat* monoFormat, uint32_t colourBits,
                                      uint32_t colourTagWord, const ES_ImageFormat* colourFormat,
                                      const ES_ALLALinePort* lines, const ES_ALLAOutputPort* output,
                                      void* unused, DCM_WorkMemory* memory) {
    if (monoFormat == nullptr || colourFormat == nullptr || lines == nullptr || output == nullptr) return nullptr;
    if (!TagsOk(planeMode, monoTagWord) || !TagsOk(planeMode, colourTagWord)) return nullptr;
    auto* e = static_cast<ES_ALLAEncoder*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_ALLAEncoder)));
    if (e == nullptr) return nullptr;
    *e = ES_ALLAEncoder{};
    // Plane mode writes four separate streams, the other mode a single one.
    e->writer = planeMode ? ES_ALLAPlaneWriter_Create(memory, 4) : ES_ALLABitWriter_Create(memory);
    if (e->writer == nullptr) {
        DCM_WorkMemory_Free(memory, e);
        return nullptr;
    }
    e->planeMode = planeMode ? 1 : 0;
    e->selector = ES_ALLA_NO_SET;
    e->mono = {monoBits, monoTagWord, *monoFormat};
    e->colour = {colourBits, colourTagWord, *colourFormat};
    e->lines = *lines;
    e->output = *output;
    e->memory = memory;
    return e;
}

int32_t ES_ALLAEncoder_StartPage(ES_ALLAEncoder* e, int32_t monoFlag, DCM_Controller*) {
    const ES_PageSet& set = monoFlag ? e->mono : e->colour;
    e->selector = monoFlag ? 1 : 0;
    e->tagBits = static_cast<int32_t>(set.tagWord & 0xFF);
    e->tagFirst = (set.tagWord >> 24) != 0 ? 1 : 0;
    e->setFormat = set.format;
    return 0;
}

int32_t ES_ALLAEncoder_EndPage(ES_ALLAEncoder* e) {
    e->selector = ES_ALLA_NO_SET;
    return 0;
}

// Upper bound in bytes for one sink, counting every pixel as a literal and adding the run pieces.
// Three channels without tags take 2 + 33 = 35 bits a pixel, so 100 pixels take 3500 bits before
// the extras.
int32_t ES_ALLAEncoder_LineRoom(const ES_ALLAEncoder* e, int32_t pendingLength) {
    const int32_t codes = e->planeMode ? 1 : e->channels + (e->tagBits != 0 ? 1 : 0);
    const int64_t literalBits = 2 + 11 * codes + (e->planeMode ? 4 : 0);
    // The pending run may span many lines and is written in one go, so its whole length counts
    // here.
    const int64_t chunks = (static_cast<int64_t>(pendingLength) + e->width) / ES_ALLA_MAX_RUN + 2;
    const int64_t bits = e->width * literalBits + chunks * 25 + 6 + 16 + 8 * 4;
    const int64_t bytes = bits / 8 + 2;
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

int32_t ES_ALLAEncoder_BeginImage(ES_ALLAEncoder* e, int32_t width, int32_t height, const ES_ImageFormat* format) {
    // The width limit comes from the 16-bit start and end columns kept in each pixel.
    if (e->selector == ES_ALLA_NO_SET || format == nullptr || width < 1 || height < 0 || width > 32767) return -1;
    GiveBack(e, e->reference);
    e->reference = nullptr;
    e->format = *format;
    e->width = width;
    e->height = height;
    e->linesCoded = 0;
    e->pendingLength = 0;
    e->pendingPosition = 1;
    e->exclusion = 0;
    e->reference = e->lines.get(e->lines.context);
    if (e->reference == nullptr) return -1;
    // 2 tag bits give 0x03, none gives 0, and both 8 and 255 give 0xFF.
    e->tagMask = 0xFF >> (8 - (e->tagBits == 255 ? 8 : e->tagBits));
    e->classToTag = ES_ALLA_GetClassToTag();

    const uint32_t space = e->setFormat.colorSpace;
    const bool classTags = e->tagBits == 1 || e->tagBits == 2 || e->tagBits == 4 || e->tagBits == 8;
    // Stays kNone when set and image don't fit. This call still returns 0 then, and PutEdgeLine
    // and EndImage report the failure.
    e->family = kNone;
    e->repack3 = 0;
    e->codedLow = 0;
    if (space <= 1) {
        e->family = kGray;
        e->channels = 1;
        e->step = format->bytesPerPixel >= 1 && format->bytesPerPixel <= 4 ? format->bytesPerPixel : 1;
        e->lineBytes = width;
        e->fill = 0;
        e->bgClass = classTags ? ES_ALLA_TagClass(0x00) : 0;
    } else if (space <= 4) {
        const bool rgb = space != 4;
        if (rgb && format->bytesPerPixel == 3) {
            e->family = kRgb;
            e->repack3 = 1;
            e->step = e->setFormat.bytesPerPixel == 4 ? 4 : 3;
        } else if (format->bytesPerPixel == 4) {
            e->family = rgb ? kRgb : kCmyk;
            e->step = 4;
        }
        e->channels = rgb ? 3 : 4;
        // With packing 1 the colour sits in bytes 1 to 3, so the differences skip byte 0.
        e->codedLow = rgb && format->packing == 1 ? 1 : 0;
        e->lineBytes = 4 * width;
        e->fill = e->planeMode ? 0u : 0xFFFFFFFFu;
        e->bgClass = classTags ? ES_ALLA_TagClass(0xFF) : (0xFF & 3);
    }
    if (e->family != kNone) {
        const int32_t need = width + kLead + kTail;
        if (need > e->rowCapacity) {
            DCM_WorkMemory_Free(e->memory, e->rowStore);
            // Cleared before allocating, so a failure doesn't leave a capacity without rows and
            // the next image allocates afresh.
            e->rowCapacity = 0;
            e->rowStore = static_cast<ES_ALLAPixel*>(
                DCM_WorkMemory_Alloc(e->memory, static_cast<int32_t>(2 * need * sizeof(ES_ALLAPixel))));
            if (e->rowStore == nullptr) {
                GiveBack(e, e->reference);
                e->reference = nullptr;
                return -1;
            }
            e->rowCapacity = need;
        }
        e->rowSlot = 0;
        FillRow(e, Row(e, 1));  // the line above line 0
        e->referenceKind = ES_LINE_SOLID;
        for (int32_t i = 0; i < e->writer->planes; ++i) {
            e->writer->sink[i] = ES_ALLABitSink{};
            e->writer->sink[i].origin = e->output.position ? e->output.position(e->output.context, i) : 0;
        }
        e->writer->ops.Start(e->writer, e->channels, e->tagBits != 0, e->tagFirst);
    }
    for (int32_t i = 0; i < 5; ++i) e->list[i] = kRefOrder[i];
    return 0;
}

int32_t ES_ALLAEncoder_PutEdgeLine(ES_ALLAEncoder* e, ES_EdgeLine* line) {
    if (e->family == kNone || e->rowStore == nullptr) return 1;
    if (e->linesCoded >= e->height) return -1;
    // Must come before Expand, which steps through the pixels by the set's pixel size.
    if (e->repack3) {
        static constexpr int32_t kMap[4] = {0, 1, 2, -1};
        if (ES_EdgeLine_Repack(line, 3, static_cast<int32_t>(e->setFormat.bytesPerPixel), kMap, 0) != 0) return 1;
    }
    ES_ALLAPixel* cur = Row(e, e->rowSlot);
    ES_ALLAPixel* above = Row(e, e->rowSlot ^ 1);
    Expand(e, line, cur);
    // Asked for before any code is written, while pendingLength still holds the length carried in.
    if (Room(e, ES_ALLAEncoder_LineRoom(e, e->pendingLength)) != 0) return 1;
    const int32_t kind = line->kind;
    Coder c{e, cur, above,
            kind == ES_LINE_RASTER && e->referenceKind == ES_LINE_RASTER ? kHintRaster
            : kind == ES_LINE_SOLID && e->referenceKind == ES_LINE_SOLID ? kHintNone
                                                                           : kHintMixed};
    const int32_t result = c.Line();
    Commit(e);
    ++e->linesCoded;
    // The old reference goes back to the pool and this line takes its place, even when coding it
    // failed.
    GiveBack(e, e->reference);
    e->reference = line;
    e->referenceKind = kind;
    e->rowSlot ^= 1;
    return result;
}

int32_t ES_ALLAEncoder_EndImage(ES_ALLAEncoder* e) {
    if (e->family == kNone || e->linesCoded != e->height) return -1;
    GiveBack(e, e->reference);
    e->reference = nullptr;
    if (Room(e, ES_ALLAEncoder_LineRoom(e, e->pendingLength)) != 0) return -1;
    ES_ALLAWriter* w = e->writer;
    // Writes the run the last line left open. The length is 0 when that line ended on a literal or
    // the image has no lines.
    int32_t failed = w->ops.PutRun(w, e->pendingPosition - e->exclusion, e->pendingLength);
    e->pendingLength = 0;
    failed |= w->ops.PutEnd(w);
    const int32_t bytes = w->ops.Flush(w);
    // Read after Flush so the counts include the final bytes; planes the writer doesn't have count
    // 0.
    for (int32_t i = 0; i < 4; ++i) e->byteCounts[i] = i < w->planes ? w->sink[i].bytes : 0;
    for (int32_t i = 0; i < w->planes; ++i) failed |= w->sink[i].failed;
    // Committed even after a failure, while the output's end call and the image count are reached
    // only on success.
    Commit(e);
    if (failed) return -1;
    if (e->output.end != nullptr && e->output.end(e->output.context) != 0) return -1;
    ++e->imageCount;
    return bytes;
}

void ES_ALLAEncoder_GetByteCounts(const ES_ALLAEncoder* e, int32_t counts[4]) {
    for (int32_t i = 0; i < 4; ++i) counts[i] = e->byteCounts[i];
}

int32_t ES_ALLAEncoder_Destroy(ES_ALLAEncoder* e) {
    if (e == nullptr) return 0;
    GiveBack(e, e->reference);
    DCM_WorkMemory_Free(e->memory, e->rowStore);
    // The record goes last, since it holds the pointers used to free everything else.
    if (e->writer != nullptr) e->writer->ops.Destroy(e->writer);
    DCM_WorkMemory_Free(e->memory, e);
    return 0;
}
