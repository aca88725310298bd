/*
 * Codes edge lines as skips, runs and literals relative to the line before and writes each coded
 * line to a stream as one record. BeginImage resets the per-image state, PutEdgeLine codes and
 * writes a line, and EndImage writes the trailing blank count and ends the streams. PutEdgeLine
 * keeps the line it was given as the reference for the next one, so one pool line stays out
 * between calls. A line is coded completely into a buffer first, because the record header needs
 * its length. A failure is remembered until the next BeginImage, and EndImage reports it.
 */
#include "render/edgesink/codec/ES_DeltaRowEncoder.h"

#include <cstring>

#include "render/edgesink/ES_LinePool.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

constexpr int32_t kMax = ES_DELTAROW_MAX_FIELD;

// Records are handed out as ES_Encoder and cast back here, so ops must lie where ES_Encoder
// expects it.
ES_DeltaRowEncoder* Enc(ES_Encoder* e) { return reinterpret_cast<ES_DeltaRowEncoder*>(e); }

// The code of one line, bounds-checked.
struct Code {
    uint8_t* out;
    int32_t capacity;
    int32_t used = 0;
    // Never cleared once set. A smaller piece may still fit after a dropped one, so the bytes are
    // meaningless from then on and the whole line must be given up.
    bool overflow = false;

    void Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
        // A word is written whole or not at all.
        if (capacity - used < 4) {
            overflow = true;
            return;
        }
        out[used] = b0, out[used + 1] = b1, out[used + 2] = b2, out[used + 3] = b3;
        used += 4;
    }
    void Colour(const uint8_t* px) {
        if (capacity - used < 3) {
            overflow = true;
            return;
        }
        // The fourth byte of a pixel is not coded, although Same compares it: two pixels that
        // differ only there count as different.
        out[used] = px[2], out[used + 1] = px[1], out[used + 2] = px[0];
        used += 3;
    }
    void Zeros(int32_t n) {
        if (capacity - used < n) {
            overflow = true;
            return;
        }
        std::memset(out + used, 0, static_cast<size_t>(n));
        used += n;
    }
    // Long word or literal-block head: 4 bits, 14-bit skip, 14-bit count.
    void Fields(uint8_t top, int32_t skip, int32_t n) {
        // Skip 4099 and count 300 under top 0x40 give 44 00 C1 2C: the skip's upper four bits are
        // 4, its middle eight 0, its lowest two 3, and 300 is 0x12C. Larger values than 14 bits
        // would lose their upper bits, so callers split them first.
        Word(static_cast<uint8_t>(top | ((skip >> 10) & 0x0F)), static_cast<uint8_t>(skip >> 2),
             static_cast<uint8_t>(((skip & 3) << 6) | ((n >> 8) & 0x3F)), static_cast<uint8_t>(n));
    }
    void Short(int32_t skip, int32_t n, const uint8_t* px) {
        // Needs skip at most 15 and n at most 7, or the fields would run into each other. Skip 5
        // with 3 pixels gives 0x80 | 0x28 | 3 = 0xAB.
        Word(static_cast<uint8_t>(0x80 | (skip << 3) | n), px[2], px[1], px[0]);
    }
    // Skips past 14 bits go out as long skip-only words first.
    int32_t SplitSkip(int32_t skip) {
        // A skip of exactly 16383 still fits one word and is left to the caller. 20000 sends one
        // word of 16383 and returns 3617.
        while (skip > kMax) {
            Fields(0x40, kMax, 0);
            skip -= kMax;
        }
        return skip;
    }
    // Skip, then n pixels of the colour; short when both fit, else long.
    void Run(int32_t skip, int32_t n, const uint8_t* px) {
        skip = SplitSkip(skip);
        while (n > kMax) {
            // The recursion is one level deep, since kMax itself does not enter this loop. The
            // skip goes with the first part only; repeating it would shift the rest of the line.
            Run(skip, kMax, px);
            skip = 0;
            n -= kMax;
        }
        if (skip == 0 && n == 0) return;
        if (skip <= 15 && n <= 7) {
            Short(skip, n, px);
            return;
        }
        Fields(0x40, skip, n);
        if (n != 0) Word(0x00, px[2], px[1], px[0]);
    }
    // A skip on its own: short (with the colour at hand) up to 15, else long.
    void Skip(int32_t skip, const uint8_t* hand) {
        skip = SplitSkip(skip);
        if (skip == 0) return;
        if (skip <= 15) {
            // The length is 0, so the colour only fills the word's last three bytes.
            Short(skip, 0, hand);
        } else {
            Fields(0x40, skip, 0);
        }
    }
    // n pending literal pixels behind a skip.
    void Literal(int32_t skip, const uint8_t* px, int32_t n, const uint8_t* hand) {
        // Callers flush their pending literal without checking whether it is empty; then just the
        // skip goes out.
        if (n == 0) {
            Skip(skip, hand);
            return;
        }
        skip = SplitSkip(skip);
        // Up to three pixels are cheaper as short words: three take 12 bytes, against 4 + 9 + 3 =
        // 16 as a block. At four pixels both forms take 16.
        if (n < 4 && skip <= 15) {
            for (int32_t i = 0; i < n; ++i) Short(i == 0 ? skip : 0, 1, px + 4 * i);
            return;
        }
        while (n > 0) {
            const int32_t part = n > kMax ? kMax : n;
            Fields(0x00, skip, part);
            for (int32_t i = 0; i < part; ++i) Colour(px + 4 * i);
            // Three bytes per pixel plus n mod 4 zeros always add up to a multiple of four, so the
            // next word stays aligned: 5 pixels take 15 + 1 bytes.
            Zeros(part % 4);
            skip = 0;
            px += 4 * part;
            n -= part;
        }
    }
};

bool Same(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 4) == 0; }

// A stretch with no reference: runs of two or more equal neighbours, the rest literal.
void CodePixels(Code* c, const uint8_t* px, int32_t count, int32_t skip) {
    // At the top of each pass the pending piece covers the pixels from start up to i - 1. For A A
    // B C with no skip, the run of two A is flushed at B, then B and C go out as a literal, which
    // gives three short words starting 0x82, 0x81, 0x81.
    if (count <= 0) return;
    auto at = [&](int32_t i) { return px + 4 * i; };
    if (count == 1) {
        c->Literal(skip, at(0), 1, at(0));
        return;
    }
    bool run = false;
    int32_t start = 0, length = 0;  // the pending literal or run
    // The loop stops one short because it looks at pixel i + 1; the last pixel is settled below.
    for (int32_t i = 0; i < count - 1; ++i) {
        if (!run) {
            if (Same(at(i + 1), at(i))) {
                // With nothing pending, as at the first pixel, this writes the incoming skip as a
                // word of its own, so the run that starts here carries none.
                c->Literal(skip, at(start), length, at(i));
                skip = 0;
                run = true, start = i, length = 1;
            } else {
                if (length == 0) start = i;
                ++length;
            }
        } else if (Same(at(i), at(i - 1))) {
            ++length;
        } else {
            c->Run(skip, length, at(start));
            skip = 0;
            // One pixel of lookahead decides whether the new piece is a run or a literal.
            run = Same(at(i), at(i + 1));
            start = i, length = 1;
        }
    }
    const int32_t last = count - 1;
    if (!run) {
        if (length == 0) start = last;
        c->Literal(skip, at(start), length + 1, at(last));
    } else if (Same(at(last), at(last - 1))) {
        c->Run(skip, length + 1, at(start));
    } else {
        c->Run(skip, length, at(start));
        c->Short(0, 1, at(last));
    }
}

// A stretch against the previous line's pixels at the same columns: equal
// pixels become skips.
void CodePixelsDelta(Code* c, const uint8_t* px, const uint8_t* prev, int32_t count, int32_t skip) {
    // For A B B under A C C the first pixel becomes a pending skip of 1 and the B pair a run, so
    // Run(1, 2) writes one short word starting 0x8A.
    if (count <= 0) return;
    auto at = [&](int32_t i) { return px + 4 * i; };
    auto above = [&](int32_t i) { return prev + 4 * i; };
    // A single pixel goes out as a literal without being compared with the one above.
    if (count == 1) {
        c->Literal(skip, at(0), 1, at(0));
        return;
    }
    enum State { kLiteral, kRun, kUnchanged } state = kLiteral;
    int32_t start = 0, length = 0;
    for (int32_t i = 0; i < count - 1; ++i) {
        switch (state) {
            case kLiteral:
                if (Same(at(i), above(i))) {
                    c->Literal(skip, at(start), length, at(i));
                    // The literal took the earlier skip with it, so counting starts again at 1 for
                    // this pixel.
                    state = kUnchanged, skip = 1, start = i;
                } else if (Same(at(i + 1), at(i))) {
                    c->Literal(skip, at(start), length, at(i));
                    skip = 0;
                    state = kRun, start = i, length = 1;
                } else {
                    if (length == 0) start = i;
                    ++length;
                }
                break;
            case kRun:
                // A run goes on through pixels that also match the line above; the reference is
                // looked at again only where the run ends.
                if (Same(at(i), at(i - 1))) {
                    ++length;
                    break;
                }
                c->Run(skip, length, at(start));
                skip = 0;
                if (Same(at(i), above(i))) {
                    state = kUnchanged, skip = 1, start = i;
                } else {
                    state = Same(at(i), at(i + 1)) ? kRun : kLiteral;
                    start = i, length = 1;
                }
                break;
            case kUnchanged:
                if (Same(at(i), above(i))) {
                    ++skip;
                } else {
                    // The skip stays pending for what follows.
                    state = Same(at(i), at(i + 1)) ? kRun : kLiteral;
                    start = i, length = 1;
                }
                break;
        }
    }
    const int32_t last = count - 1;
    switch (state) {
        case kLiteral:
            if (length == 0) start = last;
            c->Literal(skip, at(start), length + 1, at(last));
            break;
        case kRun:
            if (Same(at(last), at(last - 1))) {
                c->Run(skip, length + 1, at(start));
            } else {
                c->Run(skip, length, at(start));
                c->Literal(0, at(last), 1, at(last));
            }
            break;
        case kUnchanged:
            if (Same(at(last), above(last))) {
                // The caller clears its skip after each stretch, so unchanged pixels at the end
                // must be written here or the following columns would shift.
                c->Skip(skip + 1, at(start));
            } else {
                c->Literal(skip, at(last), 1, at(last));
            }
            break;
    }
}

// Pixel storage starts at column x0, so x must lie within the run.
const uint8_t* RunPixels(const ES_EdgeRun* run, int32_t x) { return ES_EdgeRun_Pixels(run) + 4 * (x - run->x0); }

void RunColour(const ES_EdgeRun* run, uint8_t out[4]) {
    for (int32_t k = 0; k < 4; ++k) out[k] = ES_EdgeRun_Byte(run, k);
}

bool IsWhite(const ES_EdgeLine* line) {
    // Only a single solid run is recognised. White pixel runs, or white split over several runs,
    // are coded like any other line. The fourth colour byte is ignored.
    if (line->runCount != 1) return false;
    const ES_EdgeRun* r = &line->runs[0];
    if (r->flags & ES_RUN_PIXELS) return false;
    return ES_EdgeRun_Byte(r, 0) == 0xFF && ES_EdgeRun_Byte(r, 1) == 0xFF && ES_EdgeRun_Byte(r, 2) == 0xFF;
}

// The first run of `line` whose x1 is at or after x, or runCount.
int32_t FirstReaching(const ES_EdgeLine* line, int32_t from, int32_t x) {
    // Passing the last result back in as from keeps the search over a whole line linear. Runs left
    // behind end before x, so later runs of the line, which start further right, cannot need them.
    int32_t i = from;
    while (i < line->runCount && line->runs[i].x1 < x) ++i;
    return i;
}

}  // namespace

int32_t ES_DeltaRow_LineRoom(int32_t width) {
    // Computed in 64 bits so that a large width cannot wrap. Width 600 needs 2464 bytes, and
    // widths below 1 count as 1 and give 68.
    const int64_t room = int64_t{4} * (width < 1 ? 1 : width) + 64;
    return room > INT32_MAX ? INT32_MAX : static_cast<int32_t>(room);
}

int32_t ES_DeltaRow_CodeLine(const ES_EdgeLine* line, const ES_EdgeLine* previous, uint8_t* out, int32_t capacity) {
    // Tested before the comparison, so a white line is blank whatever stood above it.
    if (IsWhite(line)) return 0;
    Code c{out, capacity};
    if (previous == nullptr) {
        for (int32_t i = 0; i < line->runCount; ++i) {
            const ES_EdgeRun* run = &line->runs[i];
            const int32_t len = ES_EdgeRun_Length(run);
            if (run->flags & ES_RUN_PIXELS) {
                CodePixels(&c, ES_EdgeRun_Pixels(run), len, 0);
            } else if (len > 0) {
                uint8_t colour[4];
                RunColour(run, colour);
                c.Run(0, len, colour);
            }
        }
    } else {
        // Unchanged columns not yet written. They are carried across runs and go out with the next
        // coded word.
        int32_t skip = 0;
        int32_t p = 0;  // search start in the previous line: runs come in increasing x
        for (int32_t i = 0; i < line->runCount; ++i) {
            const ES_EdgeRun* run = &line->runs[i];
            const int32_t x0 = run->x0, x1 = run->x1;
            const int32_t len = x1 - x0 + 1;
            // Such a run counts as unchanged without a comparison. The search position stays
            // behind, and the next lookup catches up.
            if (run->flags & ES_RUN_HINT) {
                skip += len;
                continue;
            }
            p = FirstReaching(previous, p, x0);
            if (run->flags & ES_RUN_PIXELS) {
                // The run is cut at the borders of the previous line's runs, because each piece
                // needs its own kind of reference. Columns 10-29 over a solid run 0-14 and a pixel
                // run 15-40 give 10-14 coded alone and 15-29 coded as a delta.
                for (int32_t j = p; j < previous->runCount && previous->runs[j].x0 <= x1; ++j) {
                    const ES_EdgeRun* pr = &previous->runs[j];
                    const int32_t a = pr->x0 > x0 ? pr->x0 : x0;
                    const int32_t b = pr->x1 < x1 ? pr->x1 : x1;
                    if (a > b) continue;
                    if (pr->flags & ES_RUN_PIXELS) {
                        CodePixelsDelta(&c, RunPixels(run, a), RunPixels(pr, a), b - a + 1, skip);
                    } else {
                        CodePixels(&c, RunPixels(run, a), b - a + 1, skip);
                    }
                    skip = 0;
                }
                // Columns the previous line does not cover have no reference.
                const int32_t covered = previous->runCount > 0 ? previous->runs[previous->runCount - 1].x1 : -1;
                if (covered < x1) {
                    const int32_t a = covered + 1 > x0 ? covered + 1 : x0;
                    CodePixels(&c, RunPixels(run, a), x1 - a + 1, skip);
                    skip = 0;
                }
                continue;
            }
            uint8_t colour[4];
            RunColour(run, colour);
            const ES_EdgeRun* pr = p < previous->runCount ? &previous->runs[p] : nullptr;
            // The colour must match in all 32 bits, and the previous run must already cover x0;
            // one that starts later gives no skip, even in the same colour.
            const bool sameSolid = pr != nullptr && !(pr->flags & ES_RUN_PIXELS) &&
                                   static_cast<uint32_t>(pr->value) == static_cast<uint32_t>(run->value) &&
                                   pr->x0 <= x0;
            if (!sameSolid) {
                c.Run(skip, len, colour);
                skip = 0;
            } else if (pr->x1 >= x1) {
                skip += len;
            } else {
                // The previous run ends inside this one: the shared part is skipped and the rest
                // painted. Columns 10-29 over the same colour at 0-19 add 10 to the skip and leave
                // a run of 10.
                const int32_t m = pr->x1;
                skip += m - x0 + 1;
                c.Run(skip, x1 - m, colour);
                skip = 0;
            }
        }
        // A line equal to the one before must still produce a word, since a length of 0 would make
        // PutEdgeLine count it as blank.
        if (skip != 0) {
            const ES_EdgeRun* first = &line->runs[0];
            uint8_t colour[4];
            if (first->flags & ES_RUN_PIXELS) {
                std::memcpy(colour, ES_EdgeRun_Pixels(first), 4);
            } else {
                RunColour(first, colour);
            }
            c.Skip(skip, colour);
        }
    }
    return c.overflow ? -1 : c.used;
}

namespace {

void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24), p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8), p[3] = static_cast<uint8_t>(v);
}

// A short count is a failure; the rest is not tried again.
bool WriteAll(ES_Stream* stream, const uint8_t* data, int32_t n) { return stream->ops.Write(stream, data, n) == n; }

// The record header for `length` code bytes and the pending blank lines.
bool WriteHeader(ES_DeltaRowEncoder* d, uint32_t length) {
    uint8_t h[ES_DELTAROW_HEADER_BLANKS];
    h[0] = 'P';
    h[2] = 0x00;
    PutBE32(h + 3, length);
    int32_t n = ES_DELTAROW_HEADER;
    h[1] = 0x01;
    if (d->blanks != 0) {
        h[1] = 0x02;
        h[7] = 0x80;
        PutBE32(h + 8, d->blanks);
        n = ES_DELTAROW_HEADER_BLANKS;
        // Cleared with the header that carries the count, so that the next record does not repeat
        // it. Three blanks before 8 code bytes give 50 02 00 00000008 80 00000003.
        d->blanks = 0;
    }
    return WriteAll(d->stream, h, n);
}

void GiveBack(ES_DeltaRowEncoder* d) {
    if (d->previous != nullptr) ES_LinePool_PutEdgeLine(d->pool, d->previous);
    // Makes a second call harmless; BeginImage, EndImage and Destroy may each find the line
    // already returned.
    d->previous = nullptr;
}

int32_t BeginImage(ES_Encoder* e, int32_t width, int32_t height, const ES_ImageFormat* format) {
    ES_DeltaRowEncoder* d = Enc(e);
    GiveBack(d);
    // The held line is already back in the pool, but a refused width leaves the other fields as
    // they were.
    if (width < 0 || ES_DeltaRow_LineRoom(width) > d->codeCapacity) return -1;
    d->width = width;
    d->height = height;
    // Without a format the earlier one stays in place.
    if (format != nullptr) d->format = *format;
    d->lines = 0;
    d->blanks = 0;
    d->failed = 0;
    return 0;
}

int32_t PutEdgeLine(ES_Encoder* e, ES_EdgeLine* line) {
    ES_DeltaRowEncoder* d = Enc(e);
    const int32_t length = ES_DeltaRow_CodeLine(line, d->previous, d->code, d->codeCapacity);
    int32_t result = 0;
    if (length < 0) {
        d->failed = 1;
        result = -1;
    } else if (length == 0) {
        ++d->blanks;
    } else if (!WriteHeader(d, static_cast<uint32_t>(length)) || !WriteAll(d->stream, d->code, length)) {
        d->failed = 1;
        result = -1;
    }
    // The old reference may go back only now, because coding the line has read its runs and
    // pixels.
    GiveBack(d);
    ++d->lines;
    // The line becomes the reference even if it was blank or failed, so the caller must not return
    // it to the pool itself.
    d->previous = line;
    return result;
}

int32_t EndImage(ES_Encoder* e) {
    ES_DeltaRowEncoder* d = Enc(e);
    GiveBack(d);
    // Blank lines at the end have no later record to carry them, so an empty one holds their
    // count.
    if (d->blanks != 0 && !WriteHeader(d, 0)) d->failed = 1;
    // The stream is ended after failed writes too. Its own error takes precedence over the failed
    // flag and leaves the second stream unended.
    const int32_t ended = d->stream->ops.End(d->stream);
    if (ended != 0) return ended;
    if (d->second != nullptr) {
        const int32_t second = d->second->ops.End(d->second);
        if (second != 0) return second;
    }
    return d->failed != 0 ? -1 : 0;
}

ES_EdgeLine* GetLine(ES_Encoder* e) { return ES_LinePool_GetEdgeLine(Enc(e)->pool); }

int32_t Destroy(ES_Encoder* e) {
    ES_DeltaRowEncoder* d = Enc(e);
    // The line must return before the pool reference is released, and the record is freed last
    // because it holds the pointers used here.
    GiveBack(d);
    ES_LinePool_Release(d->pool);
    DCM_WorkMemory_Free(d->memory, d->code);
    DCM_WorkMemory_Free(d->memory, d);
    return 0;
}

}  // namespace

ES_Encoder* ES_DeltaRowEncoder_Create(ES_LinePool* pool, ES_Stream* stream, ES_Stream* second,
                                      DCM_WorkMemory* memory) {
    if (pool == nullptr || stream == nullptr || memory == nullptr) return nullptr;
    auto* d = static_cast<ES_DeltaRowEncoder*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_DeltaRowEncoder)));
    if (d == nullptr) return nullptr;
    *d = ES_DeltaRowEncoder{};
    // Sized for the pool's longest line, so that no line can outgrow it.
    d->codeCapacity = ES_DeltaRow_LineRoom(pool->lineLength);
    d->code = static_cast<uint8_t*>(DCM_WorkMemory_Alloc(memory, d->codeCapacity));
    if (d->code == nullptr) {
        DCM_WorkMemory_Free(memory, d);
        return nullptr;
    }
    // Nothing can fail from here on, so this is where the pool reference passes to the encoder.
    d->pool = pool;
    d->stream = stream;
    d->second = second;
    d->memory = memory;
    ES_Encoder* e = reinterpret_cast<ES_Encoder*>(d);
    ES_DeltaRowEncoder_SetOps(e);
    return e;
}

void ES_DeltaRowEncoder_SetOps(ES_Encoder* e) {
    // Fills only the op table. The functions set here cast the encoder to ES_DeltaRowEncoder, so
    // it must be such a record.
    e->ops.StartPage = ES_Unsupported;
    e->ops.EndPage = ES_Unsupported;
    e->ops.BeginImage = BeginImage;
    e->ops.EndImage = EndImage;
    e->ops.GetLine = GetLine;
    e->ops.PassLine = ES_NoOp;
    e->ops.PutEdgeLine = PutEdgeLine;
    e->ops.PutRasterLine = ES_Unsupported;
    e->ops.Destroy = Destroy;
}
