// How the ALLA encoder and decoder reach the line pool and their stream: two
// small call tables, so the line code itself needs neither (and tests drive
// it over plain memory). ES_ALLAStreamPort.h binds them to an ES_Stream.
#pragma once

#include <cstdint>

#include "render/edgesink/codec/ES_ALLABitReader.h"

struct ES_EdgeLine;
struct ES_ALLABitSink;

// Free edge lines: get returns one (runs and pixels with lead room in front,
// runCount 0, kind 0) or null when none is free; put gives one back.
struct ES_ALLALinePort {
    void* context;
    ES_EdgeLine* (*get)(void* context);
    void (*put)(void* context, ES_EdgeLine* line);
};

// The encoder's output, per plane (0 for a single stream).
struct ES_ALLAOutputPort {
    void* context;
    // Lends write room of, ideally, `bytes` bytes: sets sink->cur, sink->end
    // and sink->more (for when the room runs out mid-line). 0, or -1 when no
    // room at all can be had.
    int32_t (*room)(void* context, int32_t plane, int32_t bytes, ES_ALLABitSink* sink);
    // Takes the bytes written up to sink->cur into the stream.
    void (*commit)(void* context, int32_t plane, ES_ALLABitSink* sink);
    // The plane stream's write position (bytes since its Open).
    int32_t (*position)(void* context, int32_t plane);
    // Completes the image's data (the stream's End). 0, non-zero on failure.
    int32_t (*end)(void* context);
};

// The decoder's input.
struct ES_ALLAInputPort {
    void* context;
    ES_ALLAFetchFunc fetch;  // next byte of the code
    // Moves the read position back over `unread` bytes that were fetched but
    // not consumed, and over whatever the source itself still buffers, so that
    // it stands right after the image. 0, or a negative failure code.
    int32_t (*giveBack)(void* context, int32_t unread);
    // The image is done (the stream's End). Its result.
    int32_t (*end)(void* context);
    // Optional: the code a buffer at a time (fetch is not used then).
    ES_ALLALendFunc lend;
};
