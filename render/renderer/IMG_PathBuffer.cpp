// Records never straddle chunks: a record that does not fit goes whole to the
// next chunk, and the tail bytes of the previous one belong to no record
// (readers stop at `used`). Every record is 4 + 8n bytes, so the room left is
// a multiple of 4; a chunk filled exactly makes its successor exist at once.
#include "render/renderer/IMG_PathBuffer.h"

#include <cstring>

#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/renderer/IMG_Bezier.h"

namespace {

uint32_t room(const IMG_PathChunk* chunk) { return chunk->capacity - chunk->used; }

// Result of every writer: the chunk returned by an append becomes the write
// chunk; null keeps the last chunk that exists and fails.
int32_t appendBytes(IMG_PathBuffer* buffer, const void* bytes, uint32_t length) {
    IMG_PathChunk* chunk = IMG_PathChunk_Append(buffer->writeChunk, bytes, length);
    if (chunk == nullptr) {
        // The append may have landed before the eager chunk failed; the
        // write chunk then is the last one that holds records.
        while (buffer->writeChunk->next != nullptr && buffer->writeChunk->next->used != 0)
            buffer->writeChunk = buffer->writeChunk->next;
        return -1;
    }
    buffer->writeChunk = chunk;
    return 0;
}

int32_t appendHeader(IMG_PathBuffer* buffer, uint16_t opcode, uint16_t count) {
    const IMG_PathRecord header{opcode, count};
    IMG_PathChunk* chunk = buffer->writeChunk;
    if (room(chunk) > sizeof header) {
        // Room is left after it: the append would write it here and make no
        // chunk, so it goes straight in.
        std::memcpy(chunk->write, &header, sizeof header);
        chunk->used += sizeof header;
        chunk->write += sizeof header;
        return 0;
    }
    return appendBytes(buffer, &header, sizeof header);
}

// One record of `n` points written as one piece, so it never splits.
int32_t appendRecord(IMG_PathBuffer* buffer, uint16_t opcode, const IMG_Point* points, uint32_t n) {
    const IMG_PathRecord header{opcode, static_cast<uint16_t>(n)};
    const uint32_t length = static_cast<uint32_t>(sizeof header + n * sizeof(IMG_Point));
    IMG_PathChunk* chunk = buffer->writeChunk;
    if (room(chunk) > length) {
        // Room is left after it: the append would write it here and make no
        // chunk, so it goes straight in.
        std::memcpy(chunk->write, &header, sizeof header);
        std::memcpy(chunk->write + sizeof header, points, n * sizeof(IMG_Point));
        chunk->used += length;
        chunk->write += length;
        return 0;
    }
    uint8_t bytes[IMG_PATH_CHUNK_BYTES];
    std::memcpy(bytes, &header, sizeof header);
    std::memcpy(bytes + sizeof header, points, n * sizeof(IMG_Point));
    return appendBytes(buffer, bytes, length);
}

// MoveTo and LineTo: as many points as fit into the room left, the first
// record with `opcode`, the rest CONTINUE; a record that cannot hold one point
// here goes whole to the next chunk.
int32_t appendPoints(IMG_PathBuffer* buffer, uint16_t opcode, const IMG_Point* points, uint32_t count) {
    buffer->open = nullptr;
    // The usual call: one record that leaves room, as the loop would write it.
    if (count <= IMG_PATH_RECORD_MAX_POINTS && room(buffer->writeChunk) > 4 + 8 * count)
        return appendRecord(buffer, opcode, points, count);
    while (count > 0) {
        const uint32_t r = room(buffer->writeChunk);
        uint32_t n = r >= 4 + 8 * uint64_t{count} ? count : (r - 4) / 8;
        if (r < 12) n = 0;
        if (n > IMG_PATH_RECORD_MAX_POINTS) n = IMG_PATH_RECORD_MAX_POINTS;
        if (n == 0) n = 1;  // lands at the start of the next chunk
        if (appendRecord(buffer, opcode, points, n) != 0) return -1;
        points += n;
        count -= n;
        opcode = IMG_PATH_CONTINUE;
    }
    return 0;
}

}  // namespace

IMG_PathChunk* IMG_PathChunk_Create(IMG_Context* context) {
    if (context == nullptr) return nullptr;
    auto* chunk = static_cast<IMG_PathChunk*>(IMG_Memory_Alloc(context->memory, sizeof(IMG_PathChunk)));
    if (chunk == nullptr) return nullptr;
    chunk->next = nullptr;
    chunk->capacity = IMG_PATH_CHUNK_BYTES;
    chunk->used = 0;
    chunk->readOffset = 0;
    chunk->start = chunk->data;
    chunk->write = chunk->data;
    chunk->context = context;
    return chunk;
}

IMG_PathChunk* IMG_PathChunk_Next(IMG_PathChunk* chunk) {
    if (chunk->next == nullptr) chunk->next = IMG_PathChunk_Create(chunk->context);
    return chunk->next;
}

IMG_PathChunk* IMG_PathChunk_Append(IMG_PathChunk* chunk, const void* bytes, uint32_t length) {
    if (chunk == nullptr || length > IMG_PATH_CHUNK_BYTES) return nullptr;
    if (room(chunk) < length) {
        chunk = IMG_PathChunk_Next(chunk);
        if (chunk == nullptr) return nullptr;
        // A later chunk may hold leftovers of a longer earlier path only
        // until it is written again; Reset emptied it.
    }
    std::memcpy(chunk->write, bytes, length);
    chunk->used += length;
    chunk->write += length;
    if (room(chunk) == 0) return IMG_PathChunk_Next(chunk);
    return chunk;
}

IMG_PathBuffer* IMG_PathBuffer_Create(IMG_Context* context) {
    if (context == nullptr) return nullptr;
    auto* buffer = static_cast<IMG_PathBuffer*>(IMG_Memory_Alloc(context->memory, sizeof(IMG_PathBuffer)));
    if (buffer == nullptr) return nullptr;
    buffer->first = IMG_PathChunk_Create(context);
    if (buffer->first == nullptr) {
        IMG_Memory_Free(context->memory, buffer);
        return nullptr;
    }
    buffer->writeChunk = buffer->first;
    buffer->readChunk = buffer->first;
    buffer->open = nullptr;
    buffer->context = context;
    return buffer;
}

int32_t IMG_PathBuffer_Destroy(IMG_PathBuffer* buffer) {
    if (buffer == nullptr) return 0;
    IMG_MemoryContext* memory = buffer->context->memory;
    for (IMG_PathChunk* chunk = buffer->first; chunk != nullptr;) {
        IMG_PathChunk* next = chunk->next;
        IMG_Memory_Free(memory, chunk);
        chunk = next;
    }
    IMG_Memory_Free(memory, buffer);
    return 0;
}

int32_t IMG_PathBuffer_KeepFirstChunk(IMG_PathBuffer* buffer) {
    IMG_MemoryContext* memory = buffer->context->memory;
    for (IMG_PathChunk* chunk = buffer->first->next; chunk != nullptr;) {
        IMG_PathChunk* next = chunk->next;
        IMG_Memory_Free(memory, chunk);
        chunk = next;
    }
    buffer->first->next = nullptr;
    return IMG_PathBuffer_Reset(buffer);
}

int32_t IMG_PathBuffer_Reset(IMG_PathBuffer* buffer) {
    for (IMG_PathChunk* chunk = buffer->first; chunk != nullptr; chunk = chunk->next) {
        chunk->used = 0;
        chunk->readOffset = 0;
        chunk->write = chunk->start;
    }
    buffer->writeChunk = buffer->first;
    buffer->readChunk = buffer->first;
    buffer->open = nullptr;
    return 0;
}

int32_t IMG_PathBuffer_MoveTo(IMG_PathBuffer* buffer, const IMG_Point* points, uint32_t count) {
    if (points == nullptr || count == 0) return -1;
    return appendPoints(buffer, IMG_PATH_START, points, count);
}

int32_t IMG_PathBuffer_LineTo(IMG_PathBuffer* buffer, const IMG_Point* points, uint32_t count) {
    if (count == 0) return 0;
    if (points == nullptr) return -1;
    return appendPoints(buffer, IMG_PATH_CONTINUE, points, count);
}

int32_t IMG_PathBuffer_BezierTo(IMG_PathBuffer* buffer, const IMG_Bezier* segments, uint32_t count) {
    buffer->open = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        if (IMG_Bezier_Flatten(&segments[i], IMG_BEZIER_TOLERANCE, buffer,
                               IMG_BEZIER_CONTINUE | IMG_BEZIER_LEAVE_OPEN) != 0)
            return -1;
    }
    return 0;
}

int32_t IMG_PathBuffer_Close(IMG_PathBuffer* buffer) {
    buffer->open = nullptr;
    return appendHeader(buffer, IMG_PATH_CLOSE, 0);
}

int32_t IMG_PathBuffer_End(IMG_PathBuffer* buffer) {
    buffer->open = nullptr;
    return appendHeader(buffer, IMG_PATH_END, 0);
}

int32_t IMG_PathBuffer_StartSubpath(IMG_PathBuffer* buffer, const IMG_Point* point) {
    return IMG_PathBuffer_StartRecord(buffer, IMG_PATH_START, point);
}

int32_t IMG_PathBuffer_StartContinue(IMG_PathBuffer* buffer, const IMG_Point* point) {
    return IMG_PathBuffer_StartRecord(buffer, IMG_PATH_CONTINUE, point);
}

int32_t IMG_PathBuffer_StartRecord(IMG_PathBuffer* buffer, uint16_t opcode, const IMG_Point* point) {
    const uint32_t r = room(buffer->writeChunk);
    if (r >= 13) {
        buffer->open = reinterpret_cast<IMG_PathRecord*>(buffer->writeChunk->write);
    } else if (r == 12) {
        buffer->open = nullptr;  // one point fills the chunk: nothing can grow
    } else {
        IMG_PathChunk* next = IMG_PathChunk_Next(buffer->writeChunk);
        if (next == nullptr) {
            buffer->open = nullptr;
            return -1;
        }
        buffer->writeChunk = next;
        buffer->open = reinterpret_cast<IMG_PathRecord*>(next->write);
    }
    const int32_t result = point != nullptr ? appendRecord(buffer, opcode, point, 1) : appendHeader(buffer, opcode, 0);
    if (result != 0) buffer->open = nullptr;
    // {opcode, 0} into a 4-byte room fills the chunk: the record cannot grow.
    if (buffer->open != nullptr && reinterpret_cast<uint8_t*>(buffer->open) + sizeof(IMG_PathRecord) +
                                           buffer->open->count * sizeof(IMG_Point) !=
                                       buffer->writeChunk->write)
        buffer->open = nullptr;
    return result;
}

int32_t IMG_PathBuffer_AddPoint(IMG_PathBuffer* buffer, const IMG_Point* point) {
    IMG_PathChunk* chunk = buffer->writeChunk;
    if (buffer->open != nullptr && room(chunk) >= sizeof(IMG_Point) &&
        buffer->open->count < IMG_PATH_RECORD_MAX_POINTS) {
        const bool fills = room(chunk) == sizeof(IMG_Point);
        if (appendBytes(buffer, point, sizeof(IMG_Point)) != 0) {
            // The point is in place; only the eager next chunk failed.
            if (chunk->used == chunk->capacity) ++buffer->open->count;
            buffer->open = nullptr;
            return -1;
        }
        ++buffer->open->count;
        if (fills) buffer->open = nullptr;
        return 0;
    }
    return IMG_PathBuffer_StartContinue(buffer, point);
}

int32_t IMG_PathBuffer_AddPoints(IMG_PathBuffer* buffer, const IMG_Point* points, uint32_t count) {
    IMG_PathChunk* chunk = buffer->writeChunk;
    IMG_PathRecord* open = buffer->open;
    const uint64_t bytes = uint64_t{count} * sizeof(IMG_Point);
    // All points grow the open record and room is left after them: point by
    // point each would land here, no chunk would fill (so none is made next)
    // and the record would stay open.
    if (open != nullptr && room(chunk) > bytes && open->count + uint64_t{count} <= IMG_PATH_RECORD_MAX_POINTS) {
        std::memcpy(chunk->write, points, bytes);
        chunk->used += static_cast<uint32_t>(bytes);
        chunk->write += bytes;
        open->count = static_cast<uint16_t>(open->count + count);
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (IMG_PathBuffer_AddPoint(buffer, &points[i]) != 0) return -1;
    return 0;
}

int32_t IMG_PathBuffer_Rewind(IMG_PathBuffer* buffer) {
    buffer->readChunk = buffer->first;
    for (IMG_PathChunk* chunk = buffer->first; chunk != nullptr; chunk = chunk->next) chunk->readOffset = 0;
    return 0;
}

bool IMG_PathBuffer_HoldsMore(const IMG_PathBuffer* buffer, uint32_t limit) {
    uint32_t total = 0;
    // As Next walks them: up to each chunk's end of records, to the first empty chunk.
    for (const IMG_PathChunk* chunk = buffer->first; chunk != nullptr && chunk->used != 0; chunk = chunk->next)
        for (uint32_t at = 0; at < chunk->used;) {
            const auto* record = reinterpret_cast<const IMG_PathRecord*>(chunk->start + at);
            total += record->count;
            if (total > limit) return true;
            at += static_cast<uint32_t>(sizeof(IMG_PathRecord) + record->count * sizeof(IMG_Point));
        }
    return false;
}

