/*
 * Packs ALLA code words into bytes, most significant bit first, and offers them through an
 * operation table for a single-sink writer. A symbol, difference or run becomes a code and a bit
 * count; the sink joins these into bytes and asks its refill callback for room when its buffer is
 * full. Start comes before the first code of an image, and PutEnd or Flush brings out the last
 * partial byte. A failure latches in the sink until the next reset, so a caller may check the
 * status late.
 */
#include "render/edgesink/codec/ES_ALLABitWriter.h"

#include "render/imager/DCM_WorkMemory.h"

namespace {

// The callback's success is not enough: it must also leave cur below end, or the sink fails.
// Refused bytes are not counted.
void PutByte(ES_ALLABitSink* s, uint32_t b) {
    if (s->failed) return;
    if (s->cur >= s->end && (s->more == nullptr || s->more(s->context, s) != 0 || s->cur >= s->end)) {
        s->failed = 1;
        return;
    }
    *s->cur++ = static_cast<uint8_t>(b);
    ++s->bytes;
}

int32_t Status(const ES_ALLAWriter* w) {
    for (int32_t i = 0; i < w->planes; ++i) {
        if (w->sink[i].failed) return 1;
    }
    return 0;
}

int32_t Start(ES_ALLAWriter* w, int32_t channels, int32_t tagsOn, int32_t tagFirst) {
    ES_ALLABits_Reset(&w->sink[0]);
    w->mode = 0;
    w->channels = channels;
    w->tagsOn = tagsOn ? 1 : 0;
    w->tagFirst = tagFirst ? 1 : 0;
    const int32_t codes = channels + w->tagsOn;
    return codes >= 1 && codes <= 5 && channels >= 0 ? 0 : 1;
}

int32_t Flush(ES_ALLAWriter* w) { return ES_ALLABits_Flush(&w->sink[0]); }

// The colour and tag bytes index the code table as they are; no subtraction happens here.
int32_t PutLiteral(ES_ALLAWriter* w, const uint8_t* colour, uint8_t tag) {
    ES_ALLABitSink* s = &w->sink[0];
    ES_ALLAWriter_PutSymbol(w, s, ES_ALLA_SYM_LITERAL);
    if (w->tagsOn && w->tagFirst) ES_ALLABits_PutCode(s, ES_ALLA_DiffCode[tag]);
    for (int32_t k = 0; k < w->channels; ++k) ES_ALLABits_PutCode(s, ES_ALLA_DiffCode[colour[k]]);
    if (w->tagsOn && !w->tagFirst) ES_ALLABits_PutCode(s, ES_ALLA_DiffCode[tag]);
    return Status(w);
}

int32_t PutRun(ES_ALLAWriter* w, int32_t symbol, int32_t length) {
    ES_ALLAWriter_PutRunInto(w, &w->sink[0], symbol, length);
    return Status(w);
}

int32_t ToggleMode(ES_ALLAWriter* w) {
    ES_ALLAWriter_PutSymbol(w, &w->sink[0], ES_ALLA_SYM_ESCAPE);
    ES_ALLABits_Put(&w->sink[0], 0, 1);
    // The reader flips its mode on this 0 bit, so flipping after it keeps both sides in step from
    // the next symbol on.
    w->mode ^= 1;
    return Status(w);
}

int32_t PutEnd(ES_ALLAWriter* w) {
    ES_ALLAWriter_PutSymbol(w, &w->sink[0], ES_ALLA_SYM_ESCAPE);
    ES_ALLABits_Put(&w->sink[0], 0b111, 3);
    ES_ALLABits_Align(&w->sink[0]);
    return Status(w);
}

int32_t Align(ES_ALLAWriter* w) {
    ES_ALLABits_Align(&w->sink[0]);
    return Status(w);
}

int32_t Unused(ES_ALLAWriter*) { return -1; }

int32_t Destroy(ES_ALLAWriter* w) {
    DCM_WorkMemory_Free(w->memory, w);
    return 0;
}

}  // namespace

// Leaves cur, end and the callback alone, so output continues wherever the buffer stands.
void ES_ALLABits_Reset(ES_ALLABitSink* sink) {
    sink->bytes = 0;
    sink->acc = 0;
    sink->pending = 0;
    sink->failed = 0;
}

void ES_ALLABits_PutChecked(ES_ALLABitSink* sink, uint32_t code, int32_t bits) {
    if (bits <= 0) return;
    code &= (bits >= 32) ? ~0u : ((1u << bits) - 1u);
    // Here s is the number of bits left after one full byte. With 3 pending and 7 new bits s is 2:
    // the byte takes the code's top five, and the low two wait at the top of acc.
    int32_t s = sink->pending + bits - 8;
    if (s < 0) {
        sink->acc |= code << -s;
        sink->pending += bits;
        return;
    }
    PutByte(sink, (sink->acc | (code >> s)) & 0xFF);
    while (s >= 8) {
        s -= 8;
        PutByte(sink, (code >> s) & 0xFF);
    }
    sink->acc = (code << (8 - s)) & 0xFF;
    sink->pending = s;
}

void ES_ALLABits_Align(ES_ALLABitSink* sink) {
    if (sink->pending > 0) ES_ALLABits_Put(sink, 0xFF, 8 - sink->pending);
}

// Pads with zero bits, whereas Align pads with ones.
int32_t ES_ALLABits_Flush(ES_ALLABitSink* sink) {
    if (sink->pending > 0) {
        PutByte(sink, sink->acc & 0xFF);
        sink->acc = 0;
        sink->pending = 0;
    }
    return sink->bytes;
}

void ES_ALLAWriter_PutRunInto(const ES_ALLAWriter* w, ES_ALLABitSink* sink, int32_t symbol, int32_t length) {
    if (length > 0 && (symbol < ES_ALLA_SYM_RUN1 || symbol >= ES_ALLA_SYM_ESCAPE)) {
        sink->failed = 1;  // no such run symbol: refuse rather than index past the table
        return;
    }
    int32_t sym = symbol;
    while (length > 0) {
        const int32_t chunk = length < ES_ALLA_MAX_RUN ? length : ES_ALLA_MAX_RUN;
        uint32_t code = 0;
        int32_t bits = 0;
        ES_ALLA_RunCode(chunk, &code, &bits);
        ES_ALLAWriter_PutSymbol(w, sink, sym);
        ES_ALLABits_Put(sink, code, bits);
        length -= chunk;
        // Only the first chunk carries the caller's symbol; the rest of an overlong run continues
        // as RUN1.
        sym = ES_ALLA_SYM_RUN1;
    }
}

ES_ALLAWriter* ES_ALLABitWriter_Create(DCM_WorkMemory* memory) {
    auto* w = static_cast<ES_ALLAWriter*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_ALLAWriter)));
    if (w == nullptr) return nullptr;
    *w = ES_ALLAWriter{};
    w->ops = {Start, Flush, PutLiteral, PutRun, ToggleMode, PutEnd, Align, Unused, Destroy};
    w->planes = 1;
    w->memory = memory;
    return w;
}
