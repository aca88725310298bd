/*
 * Repeats each ALLA command over the sinks of all planes, so the plane streams stay in step symbol
 * by symbol. Create allocates the record and installs the call table. Start must run before the
 * other commands, because it resets the sinks and stores the channel count and tag options that
 * PutLiteral reads. Commands write all planes first and only then report sink failures through
 * Status.
 */
#include "render/edgesink/codec/ES_ALLAPlaneWriter.h"

#include "render/imager/DCM_WorkMemory.h"

namespace {

// One failed sink is enough for 1, so a command's result covers the image as a whole, not a single
// plane.
int32_t Status(const ES_ALLAWriter* w) {
    for (int32_t i = 0; i < w->planes; ++i) {
        if (w->sink[i].failed) return 1;
    }
    return 0;
}

int32_t Start(ES_ALLAWriter* w, int32_t channels, int32_t tagsOn, int32_t tagFirst) {
    for (int32_t i = 0; i < w->planes; ++i) ES_ALLABits_Reset(&w->sink[i]);
    w->mode = 0;
    w->channels = channels;
    w->tagsOn = tagsOn ? 1 : 0;
    w->tagFirst = tagFirst ? 1 : 0;
    return 0;
}

int32_t Flush(ES_ALLAWriter* w) {
    int32_t total = 0;
    for (int32_t i = 0; i < w->planes; ++i) total += ES_ALLABits_Flush(&w->sink[i]);
    return total;
}

// The tag code goes before or after the colour code according to tagFirst, and is left out when
// tags are off.
int32_t PutLiteral(ES_ALLAWriter* w, const uint8_t* colour, uint8_t tag) {
    // Tag values are two bits here; a class-2 tag byte 0xFF codes as 3.
    const ES_ALLACode tagCode = ES_ALLA_PlaneTagCode[tag & 3];
    for (int32_t i = 0; i < w->planes; ++i) {
        ES_ALLABitSink* s = &w->sink[i];
        ES_ALLAWriter_PutSymbol(w, s, ES_ALLA_SYM_LITERAL);
        if (w->tagsOn && w->tagFirst) ES_ALLABits_PutCode(s, tagCode);
        // Planes at or past the channel count code a difference of 0 and never read colour there.
        // With 3 channels and 4 planes, plane 3 gets the code for 0.
        ES_ALLABits_PutCode(s, ES_ALLA_DiffCode[i < w->channels ? colour[i] : 0]);
        if (w->tagsOn && !w->tagFirst) ES_ALLABits_PutCode(s, tagCode);
    }
    return Status(w);
}

int32_t PutRun(ES_ALLAWriter* w, int32_t symbol, int32_t length) {
    for (int32_t i = 0; i < w->planes; ++i) ES_ALLAWriter_PutRunInto(w, &w->sink[i], symbol, length);
    return Status(w);
}

// An escape followed by a single 0 bit; PutEnd follows its escape with 111, so the first bit tells
// the two apart. The mode flips after the loop so that all planes write their escape under the
// same mode.
int32_t ToggleMode(ES_ALLAWriter* w) {
    for (int32_t i = 0; i < w->planes; ++i) {
        ES_ALLAWriter_PutSymbol(w, &w->sink[i], ES_ALLA_SYM_ESCAPE);
        ES_ALLABits_Put(&w->sink[i], 0, 1);
    }
    w->mode ^= 1;
    return Status(w);
}

// Pads to a multiple of four counted from the stream's position, not from the image's first byte.
// With origin 6 and 3 bytes written the sum is 9, so three 0xFF bytes follow, up to 12. The failed
// test ends the loop when a sink can take no more.
void AlignPlane(ES_ALLABitSink* s) {
    ES_ALLABits_Align(s);
    while (((s->origin + s->bytes) & 3) != 0 && !s->failed) ES_ALLABits_Put(s, 0xFF, 8);
}

int32_t PutEnd(ES_ALLAWriter* w) {
    for (int32_t i = 0; i < w->planes; ++i) {
        ES_ALLABitSink* s = &w->sink[i];
        ES_ALLAWriter_PutSymbol(w, s, ES_ALLA_SYM_ESCAPE);
        ES_ALLABits_Put(s, 0b111, 3);
        AlignPlane(s);
    }
    return Status(w);
}

int32_t Align(ES_ALLAWriter* w) {
    for (int32_t i = 0; i < w->planes; ++i) AlignPlane(&w->sink[i]);
    return Status(w);
}

int32_t Unused(ES_ALLAWriter*) { return -1; }

int32_t Destroy(ES_ALLAWriter* w) {
    DCM_WorkMemory_Free(w->memory, w);
    return 0;
}

}  // namespace

ES_ALLAWriter* ES_ALLAPlaneWriter_Create(DCM_WorkMemory* memory, int32_t planes) {
    if (planes < 1 || planes > 4) return nullptr;
    auto* w = static_cast<ES_ALLAWriter*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_ALLAWriter)));
    if (w == nullptr) return nullptr;
    *w = ES_ALLAWriter{};
    // Entries are matched by position, so their order must follow the table's declaration.
    w->ops = {Start, Flush, PutLiteral, PutRun, ToggleMode, PutEnd, Align, Unused, Destroy};
    w->planes = planes;
    w->memory = memory;
    return w;
}
