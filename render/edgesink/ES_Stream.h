// The output streams: six kinds of ES_Stream over one operation table
// (ES_StreamOps) and one buffer record (ES_StreamBuffer), both declared in
// ES_Interface.h with ES_Stream_Create and ES_Stream_SetOps. They buffer
// bytes, hold a page's data in a temporary file or in memory until its length
// is known, deliver held data behind a header, split data into planes, or
// read a file back. Results follow the table: 0 or a count for success, -1
// (or 0 for Read, Write, WriteDirect) for failure. Every record and buffer
// comes from the work memory given at creation. Not thread-safe: a stream
// belongs to the one thread that drives its library handle.
//
// Buffer use: when writing, [base, cur) holds undelivered bytes and
// [cur, end) is free room; when reading, [cur, end) holds unconsumed bytes.
// Callers may store up to Fill(n)'s result bytes at cur (writing) or take
// bytes at cur (reading) and advance cur themselves. Open picks the caller's
// buffer only when it is larger than the stream's own; Close (kinds 0-2) and
// End (kinds 3, 4) forget it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "render/edgesink/ES_Interface.h"

using ES_StreamKind = uint32_t;
// ES_STREAM_DIRECT (0) is in ES_Interface.h.
constexpr ES_StreamKind ES_STREAM_SPOOL = 1;     // held in memory, spilled to a temporary file
constexpr ES_StreamKind ES_STREAM_TEMPFILE = 2;  // held in a temporary file, with a reader
constexpr ES_StreamKind ES_STREAM_FILE = 3;      // the caller's descriptor, written
constexpr ES_StreamKind ES_STREAM_READER = 4;    // the caller's descriptor, read
constexpr ES_StreamKind ES_STREAM_PLANES = 5;    // several spool streams, one per plane

// Query codes.
constexpr int32_t ES_QUERY_TOTAL = 1;     // the total (kinds 1, 2: bytes in the file)
constexpr int32_t ES_QUERY_BUFFERED = 2;  // bytes buffered (writing) or unconsumed (reading)
constexpr int32_t ES_QUERY_POSITION = 3;  // the position, buffered bytes counted

// Kinds 3 and 4 share the record of kind 0 (ES_DirectStream).
using ES_FileStream = ES_DirectStream;
using ES_ReaderStream = ES_DirectStream;

// Kind 1: delivered in one write at Close when the page fits the buffer,
// otherwise spilled to a temporary file and replayed from it.
struct ES_SpoolStream {
    ES_Stream head;
    ES_StreamBuffer buffer;
    int32_t descriptor;      // the temporary file's, -1 none
    int32_t total;           // bytes in the temporary file
    DCM_WorkMemory* memory;  // where the stream came from
    FILE* file;              // temporary file from Open to Close, else null
    uint64_t handle;         // what the writer receives; -1 until Open
    int32_t inMemory;        // 1 until the first byte reaches the file
};

// Kind 2: the page's data goes to the current temporary file; WriteDirect
// bytes go to the output at once, ahead of it; Close delivers the file. After
// Hold the first coding is the held file, read back through the companion.
struct ES_TempFileStream {
    ES_Stream head;
    ES_StreamBuffer buffer;
    int32_t descriptor;          // the current file's, -1 none
    int32_t total;               // bytes in the current file
    uint64_t handle;             // what the writer receives; -1 until Open
    DCM_WorkMemory* memory;      // where the stream came from
    FILE* current;               // file being written (or delivered), null none
    FILE* held;                  // file being re-read after Hold, null none
    ES_ReaderStream* companion;  // kind-4 reader over the held file
    int32_t kept;                // 1: ended with its file empty, the data kept in the buffer
};

// Kind 5: plane i of a Write receives the i-th stretch of its data.
struct ES_PlaneStream {
    ES_Stream head;
    ES_SpoolStream** planes;  // `count` spool streams, in plane order
    int32_t count;            // planes, 1 or more
    DCM_WorkMemory* memory;   // where the stream came from
    uint64_t handle;          // WriteDirect's handle; -1 until Open
};

// The buffered kinds share their first fields, so the common code reads any
// of them through the same offsets.
static_assert(offsetof(ES_SpoolStream, buffer) == offsetof(ES_DirectStream, buffer));
static_assert(offsetof(ES_TempFileStream, buffer) == offsetof(ES_DirectStream, buffer));
static_assert(offsetof(ES_SpoolStream, total) == offsetof(ES_DirectStream, total));
static_assert(offsetof(ES_TempFileStream, total) == offsetof(ES_DirectStream, total));
static_assert(offsetof(ES_TempFileStream, handle) == offsetof(ES_DirectStream, handle));

// Gives back `count` bytes to a stream of kinds 0-4: total -= count, the
// buffer is emptied (unconsumed bytes dropped), the descriptor moves back by
// count. The new position, or -1 when it differs from the total or for a
// plane stream. To reread from the first unconsumed byte, pass Query(2) plus
// the further bytes to read again.
int32_t ES_Stream_SeekBack(ES_Stream* stream, int32_t count);

// The buffer record of a stream of kinds 0-4 (null for kind 5 and null).
ES_StreamBuffer* ES_Stream_Buffer(ES_Stream* stream);

// Byte source for the ALLA decoder (the shape of ES_ALLAFetchFunc; context is
// a reading stream of kinds 0-4): the next byte through the stream's Fill(1),
// advancing cur. 1, or 0 at the end of the data or on a read failure.
int32_t ES_Stream_FetchByte(void* stream, uint8_t* byte);

// The same source a buffer at a time (the shape of ES_ALLALendFunc): after
// Fill(1) the unconsumed bytes [cur, end) go to *next, *limit and count as
// consumed (cur = end). Their count, or 0 at the end of the data, on a read
// failure or for a stream that is writing.
int32_t ES_Stream_LendBytes(void* stream, const uint8_t** next, const uint8_t** limit);

// Gives back to a reading stream the `unread` bytes its user fetched but did
// not consume, and whatever its buffer still holds, so that the descriptor
// stands right after the consumed data: ES_Stream_SeekBack(Query(2) + unread).
// 0, or -1 (negative unread, failed seek).
int32_t ES_Stream_GiveBack(ES_Stream* stream, int32_t unread);

// Re-coding of a page (kind 2 only). Hold makes the data written so far the
// held file (flushed first; a previous held file is closed) and returns the
// companion opened on it at its start; until Restart the stream has no
// current file, so writes fail. Null for another kind, without a current
// file, or when the flush fails (nothing changed).
ES_Stream* ES_TempFileStream_Hold(ES_Stream* stream);
// Drops the current file (removing it), starts a fresh one on the own buffer
// and reopens the companion at the held file's start. The companion, or null
// for another kind, without a held file, when the old file cannot be closed,
// or when no new file can be made (the stream then has no current file).
ES_Stream* ES_TempFileStream_Restart(ES_Stream* stream);

// Forgets a failed image: a temp-file or spool stream's files are closed (and so
// removed) undelivered and its companion ended; any stream's buffered bytes
// are dropped and the caller's buffer forgotten. A temp file left open would
// take one of the work memory's few file entries, so after a few failed pages
// every later page would fail. A spool stream's file goes the same way, and
// a plane stream discards each plane. The stream can be opened again afterwards.
void ES_Stream_Discard(ES_Stream* stream);
