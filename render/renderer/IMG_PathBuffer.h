// The one store of flattened path geometry: short records of straight-line
// points in a list of fixed 4096-byte chunks taken from the owning context's
// heap. Writers append records; readers rewind and walk them in place.
// Chunks are kept when the buffer is reset, so a page allocates only as many
// as its longest path needs. Results 0 or -1 unless a comment says more.
// Not thread-safe.
#pragma once

#include <cstdint>

#include "render/imager/IMG_Matrix.h"

struct IMG_Context;
struct IMG_Bezier;

// Record opcodes.
constexpr uint16_t IMG_PATH_START = 0;     // first point(s) of a new subpath
constexpr uint16_t IMG_PATH_CONTINUE = 1;  // further points of the current subpath
constexpr uint16_t IMG_PATH_END = 2;       // the subpath ends open (no points)
constexpr uint16_t IMG_PATH_CLOSE = 3;     // the subpath closes to its first point (no points)

constexpr uint32_t IMG_PATH_CHUNK_BYTES = 4096;
// (4096 - 4) / 8: the most points one record holds.
constexpr uint32_t IMG_PATH_RECORD_MAX_POINTS = 511;

// Header of a record; `count` points (two f32 each) follow it directly.
struct IMG_PathRecord {
    uint16_t opcode;  // IMG_PATH_*
    uint16_t count;   // points that follow; 0 for END and CLOSE
};
static_assert(sizeof(IMG_PathRecord) == 4, "record header is 4 bytes");

struct IMG_PathChunk {
    IMG_PathChunk* next;   // or null; chunks stay linked until the buffer is destroyed
    uint32_t capacity;     // always IMG_PATH_CHUNK_BYTES
    uint32_t used;         // bytes of records written (0..4096)
    uint32_t readOffset;   // offset of the next record to read
    uint8_t* start;        // data
    uint8_t* write;        // start + used
    IMG_Context* context;  // owner of the memory
    alignas(8) uint8_t data[IMG_PATH_CHUNK_BYTES];
};

struct IMG_PathBuffer {
    IMG_PathChunk* first;       // never null
    IMG_PathChunk* writeChunk;  // receives the next record
    IMG_PathChunk* readChunk;   // the next read comes from it; null once past the last chunk
    IMG_PathRecord* open;       // record that IMG_PathBuffer_AddPoint may extend, or null
    IMG_Context* context;       // heap of the chunks
};

// New buffer with one empty chunk; null when the context is null or memory is short.
IMG_PathBuffer* IMG_PathBuffer_Create(IMG_Context* context);
// Frees every chunk and the buffer; 0 (null is accepted).
int32_t IMG_PathBuffer_Destroy(IMG_PathBuffer* buffer);
// Empties the buffer for a new path; no chunk is freed. 0.
int32_t IMG_PathBuffer_Reset(IMG_PathBuffer* buffer);
// Frees every chunk after the first, leaving the buffer as a new one holds
// only what a new one would; call it on an empty (reset) buffer. 0.
int32_t IMG_PathBuffer_KeepFirstChunk(IMG_PathBuffer* buffer);

// Starts a subpath with `count` >= 1 points (the first starts it, the others
// are lines to them), split over as many records as needed.
int32_t IMG_PathBuffer_MoveTo(IMG_PathBuffer* buffer, const IMG_Point* points, uint32_t count);
// Appends the points to the current subpath as CONTINUE records (count 0: nothing, 0).
int32_t IMG_PathBuffer_LineTo(IMG_PathBuffer* buffer, const IMG_Point* points, uint32_t count);
// Flattens each cubic (tolerance 1.0) onto the current subpath, leaving it
// open. -1 at the first segment that cannot be flattened (non-finite) or
// appended; the points appended before stay.
int32_t IMG_PathBuffer_BezierTo(IMG_PathBuffer* buffer, const IMG_Bezier* segments, uint32_t count);
int32_t IMG_PathBuffer_Close(IMG_PathBuffer* buffer);  // record {3, 0}
int32_t IMG_PathBuffer_End(IMG_PathBuffer* buffer);    // record {2, 0}

// Extendable records, for writers that produce points one at a time.
int32_t IMG_PathBuffer_StartSubpath(IMG_PathBuffer* buffer, const IMG_Point* point);
int32_t IMG_PathBuffer_StartContinue(IMG_PathBuffer* buffer, const IMG_Point* point);  // point may be null
// Writes {opcode, 1, point} or {opcode, 0} (point null) that later points may extend.
int32_t IMG_PathBuffer_StartRecord(IMG_PathBuffer* buffer, uint16_t opcode, const IMG_Point* point);
// Grows the open record by one point, or starts a CONTINUE record with it.
int32_t IMG_PathBuffer_AddPoint(IMG_PathBuffer* buffer, const IMG_Point* point);
// The same as IMG_PathBuffer_AddPoint for each point in turn (the same records
// and chunks); -1 at the first point that fails, the points before it stay.
int32_t IMG_PathBuffer_AddPoints(IMG_PathBuffer* buffer, const IMG_Point* points, uint32_t count);

// Reading: Rewind, then Next until null. Next returns the record header and
// sets *outPoints to its first point (valid until the buffer is written);
// null with *outPoints null at the end. Records are read in place. Rewind 0.
int32_t IMG_PathBuffer_Rewind(IMG_PathBuffer* buffer);
// Whether the records hold more than `limit` points; the reading place is
// left as it is.
bool IMG_PathBuffer_HoldsMore(const IMG_PathBuffer* buffer, uint32_t limit);
// Inline: the walks over a path's few records call it once a record.
inline IMG_PathRecord* IMG_PathBuffer_Next(IMG_PathBuffer* buffer, IMG_Point** outPoints) {
    *outPoints = nullptr;
    IMG_PathChunk* chunk = buffer->readChunk;
    if (chunk == nullptr) return nullptr;
    if (chunk->readOffset >= chunk->used) {
        chunk = buffer->readChunk = chunk->next;
        if (chunk == nullptr) return nullptr;
    }
    if (chunk->used == 0) return nullptr;
    auto* record = reinterpret_cast<IMG_PathRecord*>(chunk->start + chunk->readOffset);
    *outPoints = reinterpret_cast<IMG_Point*>(chunk->start + chunk->readOffset + sizeof(IMG_PathRecord));
    chunk->readOffset += static_cast<uint32_t>(sizeof(IMG_PathRecord) + record->count * sizeof(IMG_Point));
    if (chunk->readOffset >= chunk->used) buffer->readChunk = chunk->next;
    return record;
}

// Internal steps, public for the tests. Chunk from the context's heap, empty; null when short.
IMG_PathChunk* IMG_PathChunk_Create(IMG_Context* context);
// Appends `length` bytes as one piece (to the next chunk when they do not fit
// here); the write chunk afterwards, or null (length over 4096, no memory).
IMG_PathChunk* IMG_PathChunk_Append(IMG_PathChunk* chunk, const void* bytes, uint32_t length);
// The next chunk, created and linked when there is none; null when short.
IMG_PathChunk* IMG_PathChunk_Next(IMG_PathChunk* chunk);
