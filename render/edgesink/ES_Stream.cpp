// The six output-stream kinds. Kinds 0-4 share the buffer record and the
// common buffered code below (templates over their records); kinds 1 and 2
// own temporary files of the work memory's table, kind 5 owns spool streams.
#include "render/edgesink/ES_Stream.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <type_traits>

#include "platform/posixio.h"

#include "render/edgesink/ES_Output.h"
#include "render/edgesink/ES_Stage.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

// Replay chunk for a held page when the stream has no buffer at all.
constexpr int32_t kUnbufferedChunk = 4096;

// ---- buffer record ---------------------------------------------------------

// Size of the buffer in use: the caller's when chosen, else the own one.
int32_t capacity(const ES_StreamBuffer* b) {
    // The size can't be taken from end - base, because refill moves end down after a short read.
    // Comparing base with ext tells which of the two buffers was selected.
    return (b->ext != nullptr && b->base == b->ext) ? b->extSize : b->ownSize;
}

// Picks the caller's buffer only when it is larger than the own one.
void bufferSelect(ES_StreamBuffer* b) {
    // Selecting also empties the buffer: a writer starts with cur at base and all the room free, a
    // reader with cur at end and nothing to read. Bytes still buffered are lost, so writers flush
    // before they get here.
    int32_t size = b->ownSize;
    b->base = b->own;
    if (b->ext != nullptr && b->ownSize < b->extSize) {
        b->base = b->ext;
        size = b->extSize;
    }
    b->end = b->base + size;
    b->cur = b->writeFlag != 0 ? b->base : b->end;
}

void bufferOpen(ES_StreamBuffer* b, uint8_t* ext, int32_t extSize, int32_t writeFlag) {
    // A null buffer or a negative size means that the caller lends none, and the stream falls back
    // on its own.
    if (ext == nullptr || extSize < 0) {
        ext = nullptr;
        extSize = 0;
    }
    b->ext = ext;
    b->extSize = extSize;
    b->writeFlag = writeFlag != 0 ? 1 : 0;
    bufferSelect(b);
}

void bufferReset(ES_StreamBuffer* b) { bufferSelect(b); }

// Forgets the caller's buffer, so that no pointer into it survives the page. As it empties the
// buffer too, it must come after the last flush or replay.
void bufferDetach(ES_StreamBuffer* b) {
    b->ext = nullptr;
    b->extSize = 0;
    bufferSelect(b);
}

void bufferInit(ES_StreamBuffer* b, uint8_t* own, int32_t ownSize, int32_t writeFlag) {
    b->own = own;
    b->ownSize = ownSize;
    b->ext = nullptr;
    b->extSize = 0;
    b->writeFlag = writeFlag;
    bufferSelect(b);
}

// ---- descriptor I/O --------------------------------------------------------

// True only when all n bytes went to the descriptor.
bool writeAll(int32_t fd, const uint8_t* data, int32_t n) {
    int32_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, data + done, static_cast<size_t>(n - done));
        // An interrupted call wrote nothing and is repeated. A result of 0 counts as a failure,
        // otherwise the loop might never end.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<int32_t>(w);
    }
    return true;
}

// Reads until n bytes or the end of the file: the count, -1 on an error.
int32_t readUpTo(int32_t fd, uint8_t* data, int32_t n) {
    int32_t done = 0;
    while (done < n) {
        ssize_t r = ::read(fd, data + done, static_cast<size_t>(n - done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        // The end of the file is no error: the caller sees a count below n, or 0 when nothing was
        // left.
        if (r == 0) break;
        done += static_cast<int32_t>(r);
    }
    return done;
}

int32_t positionOf(int32_t fd) {
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    // A printer handle is no descriptor: its stream counts from 0.
    return (at < 0 || at > INT32_MAX) ? 0 : static_cast<int32_t>(at);
}

// Keeps the low 32 bits, so a handle of all ones becomes descriptor -1, on which file calls fail.
int32_t descriptorOf(uint64_t handle) { return static_cast<int32_t>(static_cast<uint32_t>(handle)); }

// A partly taken block is a failure here; unlike writeAll, nothing is sent again.
bool sendOutput(ES_WriteFunc writer, uint64_t handle, const uint8_t* data, int32_t n) {
    return ES_WriteOutput(writer, handle, data, static_cast<uint32_t>(n)) == static_cast<uint32_t>(n);
}

// ---- common buffered code of kinds 0-4 ----------------------------------------

enum class Target { Output, Descriptor };

// Rests on two layout rules: each record begins with its ES_Stream head, and the buffered kinds
// agree on where the fields used through ES_DirectStream lie. Moving a field in one record breaks
// the functions that treat all kinds alike.
template <typename S>
S* as(ES_Stream* stream) {
    return reinterpret_cast<S*>(stream);
}

// Hands n bytes on; the first byte towards a spool stream's file spills it.
template <typename S, Target T>
bool deliver(S* s, const uint8_t* data, int32_t n) {
    if (n == 0) return true;
    if constexpr (T == Target::Output) {
        return sendOutput(s->head.writer, s->handle, data, n);
    } else {
        // Cleared before the write, so even a failed write marks the page as spilled and Close no
        // longer takes the buffer for the whole page.
        if constexpr (std::is_same_v<S, ES_SpoolStream>) s->inMemory = 0;
        return writeAll(s->descriptor, data, n);
    }
}

template <typename S, Target T>
int32_t flush(ES_Stream* stream) {
    S* s = as<S>(stream);
    ES_StreamBuffer* b = &s->buffer;
    // A reading stream has nothing to hand on; its buffered bytes came from the file.
    if (b->writeFlag == 0) return 0;
    auto n = static_cast<int32_t>(b->cur - b->base);
    if (n == 0) return 0;
    // On a failure cur and total stay as they were, so the bytes still count as buffered, not as
    // delivered.
    if (!deliver<S, T>(s, b->base, n)) return -1;
    s->total += n;
    b->cur = b->base;
    return 0;
}

// Returns count or 0, nothing between. Example with a buffer of 100 bytes holding 90: a write of
// 10 is copied in, while a write of 20 first sends the 90 and then the 20 directly, leaving the
// buffer empty and total 110 higher. A stream without a buffer has no room, so each of its writes
// goes straight out.
template <typename S, Target T>
int32_t write(ES_Stream* stream, const uint8_t* data, int32_t count) {
    S* s = as<S>(stream);
    ES_StreamBuffer* b = &s->buffer;
    if (count < 0 || (count > 0 && data == nullptr) || b->writeFlag == 0) return 0;
    if (b->end - b->cur >= count) {
        // With a count of 0 data may be null, which memcpy must not be given.
        if (count > 0) std::memcpy(b->cur, data, static_cast<size_t>(count));
        b->cur += count;
        return count;
    }
    // Too large for the room: out in one piece, unbuffered, behind what was buffered.
    if (flush<S, T>(stream) != 0) return 0;
    if (!deliver<S, T>(s, data, count)) return 0;
    s->total += count;
    return count;
}

// countIt: kind 0 counts what goes to the output; the held kinds do not, so
// that header bytes ahead of held data stay out of the held length.
template <typename S, bool countIt>
int32_t writeDirect(ES_Stream* stream, const uint8_t* data, int32_t count) {
    S* s = as<S>(stream);
    if (count < 0 || (count > 0 && data == nullptr)) return 0;
    // The buffer is not flushed first, so these bytes reach the output ahead of those still
    // buffered. The answer may be less than count, and then total is left alone.
    uint32_t taken = ES_WriteOutput(s->head.writer, s->handle, data, static_cast<uint32_t>(count));
    if (countIt && taken == static_cast<uint32_t>(count)) s->total += count;
    return static_cast<int32_t>(taken);
}

// Keeps unconsumed bytes at base and reads behind them up to the buffer's size.
template <typename S>
int32_t refill(S* s) {
    ES_StreamBuffer* b = &s->buffer;
    int32_t size = capacity(b);
    auto rest = static_cast<int32_t>(b->end - b->cur);
    if (rest < 0) rest = 0;
    if (rest == 0) {
        int32_t got = readUpTo(s->descriptor, b->base, size);
        if (got < 0) {
            // After a failed read the buffer must look empty, or stale bytes would be handed out
            // as data.
            b->cur = b->end;
            return -1;
        }
        if (got == 0) return 0;
        b->end = b->base + got;
        b->cur = b->base;
        s->total += got;
        return got;
    }
    // The two ranges may overlap when more than half of the buffer is unread, so memcpy won't do.
    std::memmove(b->base, b->cur, static_cast<size_t>(rest));
    int32_t got = readUpTo(s->descriptor, b->base + rest, size - rest);
    if (got < 0) {
        b->cur = b->end = b->base + size;
        return -1;
    }
    b->end = b->base + rest + got;
    b->cur = b->base;
    s->total += got;
    return rest + got;
}

// Makes room for count bytes when writing, or brings in count bytes when reading. Errors are not
// reported as such: the answer is the room or the bytes there really are, and the caller must
// compare it with count. A count above the buffer's size can't be met.
template <typename S, Target T>
int32_t fill(ES_Stream* stream, int32_t count) {
    S* s = as<S>(stream);
    ES_StreamBuffer* b = &s->buffer;
    if (b->writeFlag != 0) {
        if (b->end - b->cur < count) (void)flush<S, T>(stream);
    } else if (b->end - b->cur < count) {
        (void)refill(s);
    }
    return static_cast<int32_t>(b->end - b->cur);
}

template <typename S>
int32_t query(ES_Stream* stream, int32_t what) {
    S* s = as<S>(stream);
    const ES_StreamBuffer* b = &s->buffer;
    auto buffered = static_cast<int32_t>(b->writeFlag != 0 ? b->cur - b->base : b->end - b->cur);
    switch (what) {
    case ES_QUERY_TOTAL: return s->total;
    case ES_QUERY_BUFFERED: return buffered;
    // total counts what has passed the descriptor or the output, so the logical position lies
    // ahead of it by the buffered bytes when writing and behind it when reading. With total 100
    // and 30 unread bytes the position is 70.
    case ES_QUERY_POSITION: return b->writeFlag != 0 ? s->total + buffered : s->total - buffered;
    default: return -1;
    }
}

// Rewinds the stream's file and hands its content to the output in chunks of
// the buffer in use. 0, or -1 when a chunk is not taken whole or a read fails.
template <typename S>
int32_t replay(S* s) {
    ES_StreamBuffer* b = &s->buffer;
    // Switches the stream to reading, and bufferReset then empties the buffer, so the caller must
    // have flushed. The stream stays in this direction, refusing writes, until the next Open.
    b->writeFlag = 0;
    s->total = 0;
    bufferReset(b);
    if (::lseek(s->descriptor, 0, SEEK_SET) != 0) return -1;
    if (capacity(b) == 0) {
        uint8_t chunk[kUnbufferedChunk];
        for (;;) {
            int32_t got = readUpTo(s->descriptor, chunk, kUnbufferedChunk);
            if (got < 0) return -1;
            if (got == 0) return 0;
            s->total += got;
            if (!sendOutput(s->head.writer, s->handle, chunk, got)) return -1;
        }
    }
    for (;;) {
        int32_t got = refill(s);
        if (got < 0) return -1;
        if (got == 0) return 0;
        if (!sendOutput(s->head.writer, s->handle, b->cur, static_cast<int32_t>(b->end - b->cur))) return -1;
        // Marks the chunk as used up. Otherwise refill would keep it as unread and it would be
        // sent twice.
        b->cur = b->end;
    }
}

void freeStream(DCM_WorkMemory* memory, ES_StreamBuffer* b, void* record) {
    // b lies inside record, so the own buffer has to go before the record does.
    DCM_WorkMemory_Free(memory, b->own);
    DCM_WorkMemory_Free(memory, record);
}

// Clears the pointer whatever the result, so a file is closed once only and a second call returns
// 0 without effect.
int32_t closeFile(DCM_WorkMemory* memory, FILE** file) {
    if (*file == nullptr) return 0;
    int32_t result = DCM_WorkMemory_CloseFile(memory, *file);
    *file = nullptr;
    return result;
}

// ---- kinds 0, 3 and 4 ---------------------------------------------------------

int32_t directOpen(ES_Stream* stream, uint8_t* buffer, int32_t size, int32_t writeFlag, uint64_t handle) {
    auto* s = as<ES_DirectStream>(stream);
    bufferOpen(&s->buffer, buffer, size, writeFlag);
    s->handle = handle;
    s->descriptor = descriptorOf(handle);
    // Starts at the descriptor's offset, not at 0: a file already at 512 gives total 512, which
    // keeps positions equal to file offsets. ES_Stream_SeekBack depends on that.
    s->total = positionOf(s->descriptor);
    return 0;
}

int32_t directClose(ES_Stream* stream) {
    // On a failure the caller's buffer stays attached with its bytes. On success the order
    // matters, since detaching empties the buffer.
    if (flush<ES_DirectStream, Target::Output>(stream) != 0) return -1;
    bufferDetach(&as<ES_DirectStream>(stream)->buffer);
    return 0;
}

// The flush and the detaching are done at End because this kind's Close does nothing. The
// descriptor itself is not closed by the stream.
int32_t fileEnd(ES_Stream* stream) {
    if (flush<ES_DirectStream, Target::Descriptor>(stream) != 0) return -1;
    bufferDetach(&as<ES_DirectStream>(stream)->buffer);
    return 0;
}

// Unread bytes are dropped, but the descriptor stays behind them; who wants them again must move
// the file offset.
int32_t readerEnd(ES_Stream* stream) {
    bufferDetach(&as<ES_DirectStream>(stream)->buffer);
    return 0;
}

// Delivers count bytes or answers 0. With a buffer of 100 and 30 bytes unread, a read of 50 copies
// the 30, refills and copies 20; a read of 200 copies the 30 and reads the other 170 directly.
// After a 0 the bytes already copied are used up all the same.
int32_t readerRead(ES_Stream* stream, uint8_t* destination, int32_t count) {
    auto* s = as<ES_ReaderStream>(stream);
    ES_StreamBuffer* b = &s->buffer;
    if (count <= 0 || destination == nullptr) return 0;
    auto available = static_cast<int32_t>(b->end - b->cur);
    if (available >= count) {
        std::memcpy(destination, b->cur, static_cast<size_t>(count));
        b->cur += count;
        return count;
    }
    if (available > 0) std::memcpy(destination, b->cur, static_cast<size_t>(available));
    // The leftover has been copied, so the buffer must count as empty: refill would otherwise keep
    // those bytes, and the position would be wrong after a direct read.
    b->cur = b->end;
    int32_t rest = count - available;
    // Also the path of a stream without a buffer: its capacity is 0, so each read goes directly to
    // the caller.
    if (rest >= capacity(b)) {
        // Large reads go straight to the caller; a short one is a failure.
        int32_t got = readUpTo(s->descriptor, destination + available, rest);
        if (got > 0) s->total += got;
        return got == rest ? count : 0;
    }
    if (refill(s) < 0) return 0;
    if (b->end - b->cur < rest) return 0;
    std::memcpy(destination + available, b->cur, static_cast<size_t>(rest));
    b->cur += rest;
    return count;
}

// Buffered bytes are not flushed; End or Close has to come first if they matter.
int32_t plainDestroy(ES_Stream* stream) {
    auto* s = as<ES_DirectStream>(stream);
    freeStream(s->memory, &s->buffer, s);
    return 0;
}

// ---- kind 1 ---------------------------------------------------------------------

int32_t spoolOpen(ES_Stream* stream, uint8_t* buffer, int32_t size, int32_t writeFlag, uint64_t handle) {
    auto* s = as<ES_SpoolStream>(stream);
    // A page that failed before its Close still holds its file.
    (void)closeFile(s->memory, &s->file);
    bufferOpen(&s->buffer, buffer, size, writeFlag);
    s->handle = handle;
    s->total = 0;
    s->inMemory = 1;
    // The file is made at Open even for a page that may stay in the buffer, so running out of
    // files shows here and not in the middle of the page.
    s->file = DCM_WorkMemory_CreateTempFile(s->memory);
    if (s->file == nullptr) {
        s->descriptor = -1;
        return -1;
    }
    s->descriptor = DCM_WorkMemory_FileNo(s->memory, s->file);
    return 0;
}

int32_t spoolEnd(ES_Stream* stream) {
    auto* s = as<ES_SpoolStream>(stream);
    // A page that never left the buffer stays there; its bytes remain buffered and Close sends
    // them directly.
    if (s->inMemory != 0) return 0;
    if (flush<ES_SpoolStream, Target::Descriptor>(stream) != 0) return -1;
    s->buffer.cur = s->buffer.base;
    // Takes the length from the file itself, and leaves the offset at its end so that later writes
    // append.
    off_t length = ::lseek(s->descriptor, 0, SEEK_END);
    if (length < 0 || length > INT32_MAX) return -1;
    s->total = static_cast<int32_t>(length);
    return 0;
}

// Delivers the page in one of two ways: from the buffer when nothing was spilled, otherwise by
// replaying the file. Both need the buffer and its contents, so detaching it comes after them.
int32_t spoolClose(ES_Stream* stream) {
    auto* s = as<ES_SpoolStream>(stream);
    ES_StreamBuffer* b = &s->buffer;
    bool failed = false;
    if (s->inMemory != 0) {
        auto n = static_cast<int32_t>(b->cur - b->base);
        if (b->writeFlag != 0 && n > 0) failed = !sendOutput(s->head.writer, s->handle, b->base, n);
    } else {
        // Bytes buffered after the spill belong behind the file's content.
        failed = flush<ES_SpoolStream, Target::Descriptor>(stream) != 0 || replay(s) != 0;
    }
    bufferDetach(b);
    s->total = 0;
    s->inMemory = 1;
    // The file goes even after a failed delivery: the page is lost either way,
    // and its table entry must not outlive it.
    int32_t closed = closeFile(s->memory, &s->file);
    s->descriptor = -1;
    // A failed delivery is reported before the result of closing the file.
    return failed ? -1 : closed;
}

int32_t spoolDestroy(ES_Stream* stream) {
    auto* s = as<ES_SpoolStream>(stream);
    (void)closeFile(s->memory, &s->file);
    freeStream(s->memory, &s->buffer, s);
    return 0;
}

// ---- kind 2 ---------------------------------------------------------------------

ES_Stream* companionOf(ES_TempFileStream* s) { return &s->companion->head; }

// Ends the companion and leaves it on no descriptor.
void companionDrop(ES_TempFileStream* s) {
    ES_Stream* c = companionOf(s);
    c->ops.End(c);
    s->companion->descriptor = -1;
    s->companion->handle = static_cast<uint64_t>(-1);
}

// Closes the current, then the held file; the first failure, else 0.
int32_t tempCloseFiles(ES_TempFileStream* s) {
    int32_t current = closeFile(s->memory, &s->current);
    // Noted beforehand, because closeFile clears the pointer.
    bool hadHeld = s->held != nullptr;
    int32_t held = closeFile(s->memory, &s->held);
    if (hadHeld) companionDrop(s);
    s->descriptor = -1;
    return current != 0 ? current : held;
}

int32_t tempOpen(ES_Stream* stream, uint8_t* buffer, int32_t size, int32_t writeFlag, uint64_t handle) {
    auto* s = as<ES_TempFileStream>(stream);
    // A page that failed before its Close still holds its files.
    (void)tempCloseFiles(s);
    // Cleared before bufferOpen empties the buffer, since a kept page exists only there.
    s->kept = 0;
    bufferOpen(&s->buffer, buffer, size, writeFlag);
    s->handle = handle;
    s->total = 0;
    s->current = DCM_WorkMemory_CreateTempFile(s->memory);
    if (s->current == nullptr) return -1;
    s->descriptor = DCM_WorkMemory_FileNo(s->memory, s->current);
    return 0;
}

// The data of the current file all in it, and its length the total.
int32_t tempToFile(ES_TempFileStream* s) {
    if (flush<ES_TempFileStream, Target::Descriptor>(&s->head) != 0) return -1;
    s->buffer.cur = s->buffer.base;
    off_t length = ::lseek(s->descriptor, 0, SEEK_END);
    if (length < 0 || length > INT32_MAX) return -1;
    s->total = static_cast<int32_t>(length);
    return 0;
}

// A page that never outgrew the buffer is kept there at End: written to its
// file and read back at Close, it would only cost the copies. It behaves as
// if in the file (total its length, nothing buffered); whatever needs the
// file writes it there first.
int32_t tempEnd(ES_Stream* stream) {
    auto* s = as<ES_TempFileStream>(stream);
    if (s->kept != 0) return 0;
    // total is 0 only while nothing was flushed, so the buffer then holds the page whole. A page
    // of 300 bytes gets total 300 and its bytes stay between base and cur; a query for buffered
    // bytes gives 0.
    if (s->current != nullptr && s->total == 0 && s->buffer.writeFlag != 0) {
        s->kept = 1;
        s->total = static_cast<int32_t>(s->buffer.cur - s->buffer.base);
        return 0;
    }
    return tempToFile(s);
}

// A kept page goes to its file, as End would have left it.
int32_t tempUnkeep(ES_TempFileStream* s) {
    if (s->kept == 0) return 0;
    s->kept = 0;
    // The flush adds the buffered bytes to total again, so without this a kept page of 300 would
    // count 600 on the way.
    s->total = 0;
    return tempToFile(s);
}

// A write after End first moves the kept page to its file, so the new bytes land behind it. A
// failure there is answered with 0, like a refused write.
int32_t tempWrite(ES_Stream* stream, const uint8_t* data, int32_t count) {
    if (tempUnkeep(as<ES_TempFileStream>(stream)) != 0) return 0;
    return write<ES_TempFileStream, Target::Descriptor>(stream, data, count);
}

int32_t tempFlush(ES_Stream* stream) {
    // A kept page counts as already flushed. The common flush would write it and add its length to
    // a total that includes it.
    if (as<ES_TempFileStream>(stream)->kept != 0) return 0;
    return flush<ES_TempFileStream, Target::Descriptor>(stream);
}

int32_t tempFill(ES_Stream* stream, int32_t count) {
    auto* s = as<ES_TempFileStream>(stream);
    if (tempUnkeep(s) != 0) return 0;
    return fill<ES_TempFileStream, Target::Descriptor>(stream, count);
}

int32_t tempQuery(ES_Stream* stream, int32_t what) {
    const auto* s = as<ES_TempFileStream>(stream);
    if (s->kept == 0) return query<ES_TempFileStream>(stream, what);
    switch (what) {
    case ES_QUERY_TOTAL:
    case ES_QUERY_POSITION: return s->total;
    case ES_QUERY_BUFFERED: return 0;
    default: return -1;
    }
}

int32_t tempClose(ES_Stream* stream) {
    auto* s = as<ES_TempFileStream>(stream);
    bool failed = false;
    // Held data that Restart never replaced is still the page.
    FILE* source = s->current != nullptr ? s->current : s->held;
    if (s->kept != 0) {
        // The kept page is sent from base for total bytes, without touching its file. An empty
        // page sends nothing and succeeds.
        failed = s->total > 0 && !sendOutput(s->head.writer, s->handle, s->buffer.base, s->total);
        s->kept = 0;
    } else if (source == nullptr) {
        // No file at all, as when Open could not create one: there is no page to deliver.
        failed = true;
    } else {
        // Bytes written after End may still be in the buffer and must be in the file before replay
        // empties it.
        failed = flush<ES_TempFileStream, Target::Descriptor>(stream) != 0;
        if (!failed) {
            // After ES_TempFileStream_Hold the stream's descriptor is -1 while the page sits in
            // the held file, so it is taken from the chosen file.
            s->descriptor = DCM_WorkMemory_FileNo(s->memory, source);
            failed = replay(s) != 0;
        }
    }
    bufferDetach(&s->buffer);
    s->total = 0;
    // Both files go even after a failed delivery, freeing their table entries.
    int32_t closed = tempCloseFiles(s);
    return failed ? -1 : closed;
}

int32_t tempDestroy(ES_Stream* stream) {
    auto* s = as<ES_TempFileStream>(stream);
    (void)tempCloseFiles(s);
    ES_Stream* c = companionOf(s);
    // Comes after tempCloseFiles, which still calls the companion when a file is held.
    c->ops.Destroy(c);
    freeStream(s->memory, &s->buffer, s);
    return 0;
}

// ---- kind 5 ---------------------------------------------------------------------

ES_Stream* planeAt(ES_PlaneStream* p, int32_t i) { return &p->planes[i]->head; }

// Splits the caller's buffer evenly: 1000 bytes for 3 planes give 333 each and 1 unused. A plane
// uses its part only if that is larger than its own buffer. On a failure the planes opened before
// stay open, with their files, until Close, Discard, Destroy or the next Open.
int32_t planesOpen(ES_Stream* stream, uint8_t* buffer, int32_t size, int32_t writeFlag, uint64_t handle) {
    auto* p = as<ES_PlaneStream>(stream);
    p->handle = handle;
    int32_t share = (buffer != nullptr && size > 0) ? size / p->count : 0;
    for (int32_t i = 0; i < p->count; ++i) {
        uint8_t* part = share > 0 ? buffer + static_cast<ptrdiff_t>(i) * share : nullptr;
        ES_Stream* plane = planeAt(p, i);
        int32_t result = plane->ops.Open(plane, part, share, writeFlag, handle);
        if (result != 0) return result;
    }
    return 0;
}

// count is meant for one plane, and data holds such a block for each, one behind the other. With 4
// planes and a count of 100 the blocks start at 0, 100, 200 and 300, and the answer is 100, not
// 400. After a 0 the first planes may already have taken their blocks.
int32_t planesWrite(ES_Stream* stream, const uint8_t* data, int32_t count) {
    auto* p = as<ES_PlaneStream>(stream);
    if (count < 0 || (count > 0 && data == nullptr)) return 0;
    for (int32_t i = 0; i < p->count; ++i) {
        ES_Stream* plane = planeAt(p, i);
        if (plane->ops.Write(plane, data + static_cast<ptrdiff_t>(i) * count, count) != count) return 0;
    }
    return count;
}

// Goes once to the common output and passes by the planes, so it arrives ahead of the plane data,
// which is sent at Close.
int32_t planesWriteDirect(ES_Stream* stream, const uint8_t* data, int32_t count) {
    auto* p = as<ES_PlaneStream>(stream);
    if (count < 0 || (count > 0 && data == nullptr)) return 0;
    return static_cast<int32_t>(ES_WriteOutput(p->head.writer, p->handle, data, static_cast<uint32_t>(count)));
}

// Runs one operation over the planes in index order and stops at the first failure, leaving the
// planes behind it untouched.
template <int32_t (*Op)(ES_Stream*)>
int32_t planesEach(ES_Stream* stream) {
    auto* p = as<ES_PlaneStream>(stream);
    for (int32_t i = 0; i < p->count; ++i) {
        int32_t result = Op(planeAt(p, i));
        if (result != 0) return result;
    }
    return 0;
}

int32_t planeEnd(ES_Stream* plane) { return plane->ops.End(plane); }
int32_t planeFlush(ES_Stream* plane) { return plane->ops.Flush(plane); }
int32_t planeClose(ES_Stream* plane) { return plane->ops.Close(plane); }

int32_t planesClose(ES_Stream* stream) {
    auto* p = as<ES_PlaneStream>(stream);
    // Planes are sent one after another in index order, so the output holds all of plane 0 before
    // plane 1.
    int32_t result = planesEach<planeClose>(stream);
    if (result != 0) {
        // The planes behind a failed one are not delivered; their files go now.
        for (int32_t i = 0; i < p->count; ++i) {
            ES_SpoolStream* plane = p->planes[i];
            // A plane whose Close ran has given up its file, even if its delivery failed; only
            // those not reached still have one.
            if (plane->file == nullptr) continue;
            bufferDetach(&plane->buffer);
            plane->total = 0;
            plane->inMemory = 1;
            (void)closeFile(plane->memory, &plane->file);
            plane->descriptor = -1;
        }
    }
    return result;
}

int32_t planesQuery(ES_Stream* stream, int32_t what) {
    auto* p = as<ES_PlaneStream>(stream);
    int32_t sum = 0;
    for (int32_t i = 0; i < p->count; ++i) {
        ES_Stream* plane = planeAt(p, i);
        int32_t value = plane->ops.Query(plane, what);
        // A negative value is an error answer, such as for an unknown query, and must not go into
        // the sum.
        if (value < 0) return value;
        sum += value;
    }
    return sum;
}

int32_t planesFill(ES_Stream* stream, int32_t count) {
    auto* p = as<ES_PlaneStream>(stream);
    // Here count covers all the planes together, unlike in planesWrite: 400 over 4 planes asks
    // each for 100. The answer is count itself or -1, not the room available.
    int32_t share = count / p->count;
    for (int32_t i = 0; i < p->count; ++i) {
        ES_Stream* plane = planeAt(p, i);
        if (plane->ops.Fill(plane, share) < share) return -1;
    }
    return count;
}

int32_t planesDestroy(ES_Stream* stream) {
    auto* p = as<ES_PlaneStream>(stream);
    for (int32_t i = 0; i < p->count; ++i) {
        // Entries are null while ES_Stream_Create is still filling the array.
        if (p->planes[i] == nullptr) continue;
        ES_Stream* plane = planeAt(p, i);
        plane->ops.Destroy(plane);
    }
    DCM_WorkMemory_Free(p->memory, p->planes);
    DCM_WorkMemory_Free(p->memory, p);
    return 0;
}

// ---- tables -----------------------------------------------------------------------

using Direct = ES_DirectStream;
using Spool = ES_SpoolStream;
using Temp = ES_TempFileStream;
constexpr Target kOut = Target::Output;
constexpr Target kFd = Target::Descriptor;

// The entries follow the order Open, End, Close, Read, Write, WriteDirect, Flush, Query, Fill,
// Destroy. Kinds 3 and 4 finish at End and have an empty Close, while kind 0 only flushes at End
// and lets go of the caller's buffer at Close.
ES_StreamOps opsOf(ES_StreamKind kind) {
    switch (kind) {
    case ES_STREAM_DIRECT:
        return {directOpen,           flush<Direct, kOut>, directClose,       ES_Unsupported,
                write<Direct, kOut>,  writeDirect<Direct, true>, flush<Direct, kOut>, query<Direct>,
                fill<Direct, kOut>,   plainDestroy};
    case ES_STREAM_SPOOL:
        return {spoolOpen,           spoolEnd,                  spoolClose,         ES_Unsupported,
                write<Spool, kFd>,   writeDirect<Spool, false>, flush<Spool, kFd>,  query<Spool>,
                fill<Spool, kFd>,    spoolDestroy};
    case ES_STREAM_TEMPFILE:
        return {tempOpen,            tempEnd,                  tempClose,          ES_Unsupported,
                tempWrite,           writeDirect<Temp, false>, tempFlush,          tempQuery,
                tempFill,            tempDestroy};
    case ES_STREAM_FILE:
        return {directOpen,          fileEnd,                    ES_NoOp,            ES_Unsupported,
                write<Direct, kFd>,  writeDirect<Direct, false>, flush<Direct, kFd>, query<Direct>,
                fill<Direct, kFd>,   plainDestroy};
    case ES_STREAM_READER:
        return {directOpen,      readerEnd,      ES_NoOp,        readerRead,
                ES_Unsupported,  ES_Unsupported, ES_Unsupported, query<Direct>,
                fill<Direct, kFd>, plainDestroy};
    default:
        return {planesOpen,        planesEach<planeEnd>,   planesClose, ES_Unsupported,
                planesWrite,       planesWriteDirect,      planesEach<planeFlush>, planesQuery,
                planesFill,        planesDestroy};
    }
}

// The kind is not stored, so it is told by the Destroy entry. That works only while each of these
// three kinds has its own destroy function; kinds 0, 3 and 4 share one and can't be told apart
// this way.
bool isPlanes(const ES_Stream* stream) { return stream->ops.Destroy == planesDestroy; }
bool isTempFile(const ES_Stream* stream) { return stream->ops.Destroy == tempDestroy; }
bool isSpool(const ES_Stream* stream) { return stream->ops.Destroy == spoolDestroy; }

// A record of `bytes` with an own buffer of bufferSize bytes (none for 0).
template <typename S>
S* allocBuffered(DCM_WorkMemory* memory, int32_t bufferSize, int32_t writeFlag) {
    auto* s = static_cast<S*>(DCM_WorkMemory_Alloc(memory, static_cast<int32_t>(sizeof(S))));
    if (s == nullptr) return nullptr;
    uint8_t* own = nullptr;
    if (bufferSize > 0) {
        own = static_cast<uint8_t*>(DCM_WorkMemory_Alloc(memory, bufferSize));
        if (own == nullptr) {
            // Leaves nothing allocated when only the second allocation fails.
            DCM_WorkMemory_Free(memory, s);
            return nullptr;
        }
    }
    // Must come before bufferInit, which fills in the buffer record inside s.
    std::memset(static_cast<void*>(s), 0, sizeof(S));
    bufferInit(&s->buffer, own, bufferSize, writeFlag);
    // No file until Open, so an early file call fails instead of reaching descriptor 0.
    s->descriptor = -1;
    s->total = 0;
    s->handle = static_cast<uint64_t>(-1);
    s->memory = memory;
    return s;
}

}  // namespace

// Builds the record of the kind, then sets the operations and the writer at the end for all kinds
// alike. Kinds 2 and 5 call it again for the streams they own, a reader or one spool stream per
// plane, each with a buffer of bufferSize. Whatever fails, the parts already built are freed and
// null is returned.
ES_Stream* ES_Stream_Create(uint32_t kind, int32_t bufferSize, int32_t count, ES_WriteFunc writer,
                            DCM_WorkMemory* memory) {
    if (memory == nullptr || kind > ES_STREAM_PLANES) return nullptr;
    // Sizes computed from a negative codec line factor come out negative: such
    // a stream works unbuffered, or from the caller's buffer at Open.
    if (bufferSize < 0) bufferSize = 0;
    ES_Stream* stream = nullptr;
    switch (kind) {
    case ES_STREAM_DIRECT:
    case ES_STREAM_FILE:
    case ES_STREAM_READER: {
        auto* s = allocBuffered<ES_DirectStream>(memory, bufferSize, kind == ES_STREAM_READER ? 0 : 1);
        stream = s != nullptr ? &s->head : nullptr;
        break;
    }
    case ES_STREAM_SPOOL: {
        auto* s = allocBuffered<ES_SpoolStream>(memory, bufferSize, 1);
        if (s != nullptr) {
            s->file = nullptr;
            s->inMemory = 1;
            stream = &s->head;
        }
        break;
    }
    case ES_STREAM_TEMPFILE: {
        auto* s = allocBuffered<ES_TempFileStream>(memory, bufferSize, 1);
        if (s == nullptr) break;
        ES_Stream* companion = ES_Stream_Create(ES_STREAM_READER, bufferSize, count, writer, memory);
        if (companion == nullptr) {
            freeStream(memory, &s->buffer, s);
            break;
        }
        s->current = nullptr;
        s->held = nullptr;
        s->companion = reinterpret_cast<ES_ReaderStream*>(companion);
        stream = &s->head;
        break;
    }
    default: {
        // The upper bound keeps the byte size of the pointer array within int32_t.
        if (count <= 0 || count > INT32_MAX / static_cast<int32_t>(sizeof(void*))) return nullptr;
        auto* p = static_cast<ES_PlaneStream*>(
            DCM_WorkMemory_Alloc(memory, static_cast<int32_t>(sizeof(ES_PlaneStream))));
        if (p == nullptr) return nullptr;
        auto** planes = static_cast<ES_SpoolStream**>(
            DCM_WorkMemory_Alloc(memory, count * static_cast<int32_t>(sizeof(void*))));
        if (planes == nullptr) {
            DCM_WorkMemory_Free(memory, p);
            return nullptr;
        }
        std::memset(static_cast<void*>(p), 0, sizeof *p);
        p->planes = planes;
        p->count = count;
        p->memory = memory;
        p->handle = static_cast<uint64_t>(-1);
        p->head.ops = opsOf(ES_STREAM_PLANES);
        // All entries are nulled before the first plane is made, so planesDestroy never meets an
        // unset pointer.
        for (int32_t i = 0; i < count; ++i) planes[i] = nullptr;
        for (int32_t i = 0; i < count; ++i) {
            ES_Stream* plane = ES_Stream_Create(ES_STREAM_SPOOL, bufferSize, 1, writer, memory);
            if (plane == nullptr) {
                // Limits the clean-up to the planes that exist: if the third of four fails, i is 2
                // and planes 0 and 1 are destroyed.
                p->count = i;
                planesDestroy(&p->head);
                return nullptr;
            }
            planes[i] = reinterpret_cast<ES_SpoolStream*>(plane);
        }
        stream = &p->head;
        break;
    }
    }
    if (stream == nullptr) return nullptr;
    stream->ops = opsOf(kind);
    stream->writer = writer;
    return stream;
}

// Replaces only the function table, so the record must already have the layout of the new kind.
// Kinds 0, 3 and 4 share one record and can be exchanged; giving kind 2 or 5 to another record
// would make the code below follow pointers that are not there.
int32_t ES_Stream_SetOps(ES_Stream* stream, uint32_t kind) {
    if (stream == nullptr || kind > ES_STREAM_PLANES) return -1;
    stream->ops = opsOf(kind);
    if (kind == ES_STREAM_TEMPFILE) {
        (void)ES_Stream_SetOps(companionOf(as<ES_TempFileStream>(stream)), ES_STREAM_READER);
    } else if (kind == ES_STREAM_PLANES) {
        auto* p = as<ES_PlaneStream>(stream);
        for (int32_t i = 0; i < p->count; ++i) (void)ES_Stream_SetOps(planeAt(p, i), ES_STREAM_SPOOL);
    }
    return 0;
}

// count is measured from the descriptor's offset, not from the reading position, so bytes still
// buffered must be included in it. total is lowered and the buffer emptied even if the seek then
// fails.
int32_t ES_Stream_SeekBack(ES_Stream* stream, int32_t count) {
    if (stream == nullptr || isPlanes(stream)) return -1;
    auto* s = as<ES_DirectStream>(stream);
    s->total -= count;
    bufferReset(&s->buffer);
    off_t at = ::lseek(s->descriptor, -static_cast<off_t>(count), SEEK_CUR);
    // total and the file offset must agree after the move; if total did not start from the file's
    // offset, this reports it.
    if (at < 0 || at != static_cast<off_t>(s->total)) return -1;
    return s->total;
}

ES_StreamBuffer* ES_Stream_Buffer(ES_Stream* stream) {
    if (stream == nullptr || isPlanes(stream)) return nullptr;
    // Relies on the buffer record lying at the same place in the records of kinds 0 to 4. Kind 5
    // has no buffer of its own and was refused above.
    return &as<ES_DirectStream>(stream)->buffer;
}

int32_t ES_Stream_FetchByte(void* context, uint8_t* byte) {
    auto* stream = static_cast<ES_Stream*>(context);
    ES_StreamBuffer* b = ES_Stream_Buffer(stream);
    // Fill reads from the file only when the buffer is empty, so most calls just take the next
    // byte. An answer of 0 covers both the end of the data and a read error.
    if (b == nullptr || stream->ops.Fill(stream, 1) < 1) return 0;
    *byte = *b->cur++;
    return 1;
}

// Lends everything buffered without copying. The range is valid until the stream next refills or
// resets its buffer.
int32_t ES_Stream_LendBytes(void* context, const uint8_t** next, const uint8_t** limit) {
    auto* stream = static_cast<ES_Stream*>(context);
    ES_StreamBuffer* b = ES_Stream_Buffer(stream);
    if (b == nullptr || b->writeFlag != 0 || stream->ops.Fill(stream, 1) < 1) return 0;
    *next = b->cur;
    *limit = b->end;
    // The lent bytes count as read from now on. If 100 were lent and 60 used, the other 40 must be
    // returned with ES_Stream_GiveBack(stream, 40) or they are skipped.
    b->cur = b->end;
    return static_cast<int32_t>(*limit - *next);
}

int32_t ES_Stream_GiveBack(ES_Stream* stream, int32_t unread) {
    if (stream == nullptr || unread < 0 || isPlanes(stream)) return -1;
    // The descriptor is ahead by the buffered bytes too. With total 4096, 100 buffered and 20
    // unread, the seek goes back 120 to 3976.
    int32_t buffered = stream->ops.Query(stream, ES_QUERY_BUFFERED);
    if (buffered < 0) return -1;
    return ES_Stream_SeekBack(stream, buffered + unread) < 0 ? -1 : 0;
}

// Turns the page written so far into the held data and returns the companion, which reads it from
// the start. The companion belongs to this stream and must not be destroyed by the caller. Null
// means that there is no current file or a step failed.
ES_Stream* ES_TempFileStream_Hold(ES_Stream* stream) {
    if (stream == nullptr || !isTempFile(stream)) return nullptr;
    auto* s = as<ES_TempFileStream>(stream);
    if (s->current == nullptr) return nullptr;
    // The companion reads from the file, so a page kept in the buffer has to be written there
    // first.
    if (tempUnkeep(s) != 0) return nullptr;
    if (flush<ES_TempFileStream, Target::Descriptor>(stream) != 0) return nullptr;
    s->buffer.cur = s->buffer.base;
    s->total = 0;
    // Rewound before the companion is opened, because its Open takes total from the file offset.
    if (::lseek(s->descriptor, 0, SEEK_SET) != 0) return nullptr;
    if (s->held != nullptr) {
        // An earlier held file is replaced, and the companion must let go of it before it is
        // closed.
        companionDrop(s);
        (void)closeFile(s->memory, &s->held);
    }
    s->held = s->current;
    s->current = nullptr;
    // No current file until Restart: writes must not reach the held data.
    int32_t heldFd = s->descriptor;
    s->descriptor = -1;
    ES_Stream* c = companionOf(s);
    // No buffer is lent, so the companion works with its own. The handle is the held file's
    // descriptor, which stays owned by this stream.
    c->ops.Open(c, nullptr, 0, 0, static_cast<uint64_t>(static_cast<int64_t>(heldFd)));
    return c;
}

// Begins a new coding attempt: an empty current file to write to, and the companion again at the
// start of the held data. It needs an earlier Hold and may be called repeatedly, each call giving
// up what the last attempt wrote.
ES_Stream* ES_TempFileStream_Restart(ES_Stream* stream) {
    if (stream == nullptr || !isTempFile(stream)) return nullptr;
    auto* s = as<ES_TempFileStream>(stream);
    if (s->held == nullptr) return nullptr;
    s->kept = 0;  // an attempt's coding, given up
    if (s->current != nullptr) {
        // The number is dropped before the file behind it is closed, so it does not outlast a
        // failed close.
        s->descriptor = -1;
        if (closeFile(s->memory, &s->current) != 0) return nullptr;
    }
    // Empties the buffer without flushing and turns the stream to writing. A buffer lent at Open
    // is no longer used from here on.
    bufferOpen(&s->buffer, nullptr, 0, 1);
    s->total = 0;
    s->current = DCM_WorkMemory_CreateTempFile(s->memory);
    if (s->current == nullptr) {
        s->descriptor = -1;
        return nullptr;
    }
    s->descriptor = DCM_WorkMemory_FileNo(s->memory, s->current);
    ES_Stream* c = companionOf(s);
    // Ended first so that no bytes from the last pass remain in the companion's buffer when the
    // file is rewound.
    c->ops.End(c);
    int32_t heldFd = DCM_WorkMemory_FileNo(s->memory, s->held);
    // The last pass left the offset somewhere in the file; without the rewind the companion would
    // start there.
    if (::lseek(heldFd, 0, SEEK_SET) != 0) return nullptr;
    c->ops.Open(c, nullptr, 0, 0, static_cast<uint64_t>(static_cast<int64_t>(heldFd)));
    return c;
}

// Gives up a page without sending anything: files are closed, buffered bytes dropped and totals
// set to 0. The stream itself stays allocated and can be opened again.
void ES_Stream_Discard(ES_Stream* stream) {
    if (stream == nullptr) return;
    if (isPlanes(stream)) {
        auto* p = as<ES_PlaneStream>(stream);
        // A plane stream has no buffer or file of its own, so discarding its planes is all there
        // is to do.
        for (int32_t i = 0; i < p->count; ++i) ES_Stream_Discard(planeAt(p, i));
        return;
    }
    if (isSpool(stream)) {
        auto* s = as<ES_SpoolStream>(stream);
        (void)closeFile(s->memory, &s->file);
        s->descriptor = -1;
        s->total = 0;
        s->inMemory = 1;
    }
    if (isTempFile(stream)) {
        auto* held = as<ES_TempFileStream>(stream);
        // A kept page lives only in the buffer that is emptied below, so it must no longer count
        // as kept.
        held->kept = 0;
        if (held->current != nullptr) (void)DCM_WorkMemory_CloseFile(held->memory, held->current);
        if (held->held != nullptr) (void)DCM_WorkMemory_CloseFile(held->memory, held->held);
        held->current = nullptr;
        held->held = nullptr;
        held->descriptor = -1;
        held->total = 0;
        if (held->companion != nullptr) {
            ES_Stream* companion = &held->companion->head;
            (void)companion->ops.End(companion);
        }
    }
    if (stream->ops.Destroy == spoolDestroy) {
        auto* spool = as<ES_SpoolStream>(stream);
        (void)closeFile(spool->memory, &spool->file);
        spool->descriptor = -1;
        spool->total = 0;
        spool->inMemory = 1;
    }
    // Returns to the own buffer, empty and ready for writing, and forgets the caller's. The next
    // Open sets buffer and direction anew.
    if (ES_StreamBuffer* buffer = ES_Stream_Buffer(stream)) {
        buffer->ext = nullptr;
        buffer->extSize = 0;
        buffer->base = buffer->own;
        buffer->cur = buffer->own;
        buffer->end = buffer->own + buffer->ownSize;
        buffer->writeFlag = 1;
    }
}
