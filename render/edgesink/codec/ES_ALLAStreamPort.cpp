/*
 * Connects the ALLA coders to the line pool and to streams without copying the code bytes. For
 * output, a room call fills the stream and lends its free window to a bit sink, the coder writes
 * there, and commit moves the stream's cursor past the written bytes. If the window runs out in
 * between, the sink's more hook does both steps and lends a new one. The plane functions follow
 * the same path with one stream per plane.
 */
#include "render/edgesink/codec/ES_ALLAStreamPort.h"

#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_Stream.h"
#include "render/edgesink/codec/ES_ALLABitWriter.h"

namespace {

ES_ALLAStreamPort* Port(void* context) { return static_cast<ES_ALLAStreamPort*>(context); }

ES_EdgeLine* GetLine(void* context) { return ES_LinePool_GetEdgeLine(Port(context)->pool); }

void PutLine(void* context, ES_EdgeLine* line) { ES_LinePool_PutEdgeLine(Port(context)->pool, line); }

// The sink's window is the stream's free room; bytes written into it are
// taken by moving the stream's cursor.
void Lend(ES_StreamBuffer* buffer, ES_ALLABitSink* sink) {
    sink->cur = buffer->cur;
    sink->end = buffer->end;
}

int32_t More(void* context, ES_ALLABitSink* sink) {
    ES_Stream* stream = Port(context)->stream;
    ES_StreamBuffer* buffer = ES_Stream_Buffer(stream);
    // The bytes written so far must be taken before Fill; with the old cursor the stream would not
    // know of them and they could be overwritten.
    buffer->cur = sink->cur;
    const int32_t room = stream->ops.Fill(stream, 1);
    Lend(buffer, sink);
    // Success needs both a positive answer from Fill and a window that is not empty, so the sink
    // can write at least one byte after a 0.
    return room >= 1 && sink->cur < sink->end ? 0 : 1;
}

// Less room than asked for is still a success. If Fill answers 64 to a request for 500, the window
// is lent and More fetches further room when it runs out.
int32_t Room(void* context, int32_t plane, int32_t bytes, ES_ALLABitSink* sink) {
    if (plane != 0) return -1;
    ES_Stream* stream = Port(context)->stream;
    const int32_t room = stream->ops.Fill(stream, bytes);
    Lend(ES_Stream_Buffer(stream), sink);
    sink->more = More;
    sink->context = context;
    return room >= 1 && sink->cur < sink->end ? 0 : -1;
}

// After a refill only the bytes since then are left to take, because More has already moved the
// cursor over the earlier ones.
void Commit(void* context, int32_t plane, ES_ALLABitSink* sink) {
    if (plane != 0) return;
    ES_Stream_Buffer(Port(context)->stream)->cur = sink->cur;
}

int32_t Position(void* context, int32_t plane) {
    ES_Stream* stream = Port(context)->stream;
    return stream->ops.Query(stream, ES_QUERY_POSITION);
}

int32_t End(void* context) {
    ES_Stream* stream = Port(context)->stream;
    return stream->ops.End(stream);
}

int32_t Fetch(void* context, uint8_t* byte) { return ES_Stream_FetchByte(Port(context)->stream, byte); }

// The stream's whole buffer at once instead of a call per byte.
int32_t LendInput(void* context, const uint8_t** next, const uint8_t** limit) {
    return ES_Stream_LendBytes(Port(context)->stream, next, limit);
}

// Folds the stream's result into the port's contract: a negative value becomes -1, anything else
// 0.
int32_t GiveBack(void* context, int32_t unread) {
    return ES_Stream_GiveBack(Port(context)->stream, unread) < 0 ? -1 : 0;
}

}  // namespace

namespace {

// Plane form: port->stream is a kind-5 plane stream; plane i writes into its
// i-th spool stream, whose window a sink's `more` hook refills directly.
ES_Stream* PlaneOf(void* context, int32_t plane) {
    // Valid only for a plane stream; the cast is unchecked. A plane number out of range gives
    // null, which PlaneRoom and PlanePosition turn into -1 and PlaneCommit into doing nothing.
    auto* planes = reinterpret_cast<ES_PlaneStream*>(Port(context)->stream);
    if (plane < 0 || plane >= planes->count) return nullptr;
    return &planes->planes[plane]->head;
}

// Here the context is the plane's own stream, not the port as in More.
int32_t PlaneMore(void* context, ES_ALLABitSink* sink) {
    auto* stream = static_cast<ES_Stream*>(context);
    ES_StreamBuffer* buffer = ES_Stream_Buffer(stream);
    buffer->cur = sink->cur;
    const int32_t room = stream->ops.Fill(stream, 1);
    Lend(buffer, sink);
    return room >= 1 && sink->cur < sink->end ? 0 : 1;
}

int32_t PlaneRoom(void* context, int32_t plane, int32_t bytes, ES_ALLABitSink* sink) {
    ES_Stream* stream = PlaneOf(context, plane);
    if (stream == nullptr) return -1;
    const int32_t room = stream->ops.Fill(stream, bytes);
    Lend(ES_Stream_Buffer(stream), sink);
    sink->more = PlaneMore;
    // The more hook receives no plane number, so the sink has to carry the stream it belongs to.
    sink->context = stream;
    return room >= 1 && sink->cur < sink->end ? 0 : -1;
}

void PlaneCommit(void* context, int32_t plane, ES_ALLABitSink* sink) {
    if (ES_Stream* stream = PlaneOf(context, plane)) ES_Stream_Buffer(stream)->cur = sink->cur;
}

int32_t PlanePosition(void* context, int32_t plane) {
    ES_Stream* stream = PlaneOf(context, plane);
    return stream != nullptr ? stream->ops.Query(stream, ES_QUERY_POSITION) : -1;
}

}  // namespace

ES_ALLAOutputPort ES_ALLAStreamPort_PlaneOutput(ES_ALLAStreamPort* port) {
    // End is shared with the single-stream table: it ends port->stream, here the plane stream as a
    // whole, so it is called once per image and not per plane.
    return {port, PlaneRoom, PlaneCommit, PlanePosition, End};
}

ES_ALLALinePort ES_ALLAStreamPort_Lines(ES_ALLAStreamPort* port) { return {port, GetLine, PutLine}; }

ES_ALLAOutputPort ES_ALLAStreamPort_Output(ES_ALLAStreamPort* port) { return {port, Room, Commit, Position, End}; }

// Entries follow the member order of ES_ALLAInputPort, with the optional lend last; without it the
// member would be null and input would go through Fetch byte by byte.
ES_ALLAInputPort ES_ALLAStreamPort_Input(ES_ALLAStreamPort* port) { return {port, Fetch, GiveBack, End, LendInput}; }
