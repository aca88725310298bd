// The stream kinds against a real work memory and real temporary files; what
// reaches the output is recorded call by call.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "render/edgesink/tests/streams_kit.h"

namespace {

using namespace streams_test;

// Drives streams through their operation tables and compares what comes out with what went in. An
// output stream usually goes through Create, Open, Write, perhaps End or Flush, then Close and
// Destroy; its bytes land in g_recorder, where call sizes and joined bytes are checked. Reader
// streams take their bytes from a file whose byte values equal their offsets, so a wrong position
// shows up as a wrong value. g_recorder is global to the program, so it has to be reset between
// tests and between table cases. Counting the entries of memory.dir at chosen points shows when
// temporary files exist and when they are gone.
class StreamKinds : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(memory.wm, nullptr);
        // Also clears failError, which the failed-delivery test leaves set; without this a later
        // test in the same process would see its writes fail.
        g_recorder = Recorder{};
    }
    // Uses EXPECT because gtest's ASSERT macros return void and cannot stand in a function that
    // returns a value. The caller owns the stream and has to Destroy it.
    ES_Stream* Create(ES_StreamKind kind, int32_t size, int32_t count = 1) {
        ES_Stream* s = ES_Stream_Create(kind, size, count, RecordingWriter, memory.wm);
        EXPECT_NE(s, nullptr);
        return s;
    }
    // A file of `n` bytes valued 0, 1, 2, ... (mod 256), open for reading at 0.
    int DataFile(int n) {
        std::string path = memory.dir + "data.bin";
        std::string bytes(static_cast<size_t>(n), '\0');
        for (int i = 0; i < n; ++i) bytes[i] = static_cast<char>(i);
        // The unnamed ofstream is destroyed at the end of this statement, which flushes and closes
        // the file before it is opened for reading.
        std::ofstream(path, std::ios::binary) << bytes;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::unlink(path.c_str());
        // The name is already unlinked here, so the file lives on through the descriptor alone and
        // does not disturb FileCount. The caller closes the descriptor.
        EXPECT_GE(fd, 0);
        return fd;
    }
    WorkMemory memory;
};

// Returns -1 when fstat fails, so comparing the result with 0 also proves that the descriptor is
// open.
off_t FileLength(int fd) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

TEST_F(StreamKinds, SpoolDeliversAFittingPageInOneWriteAndReplaysASpilledOne) {
    struct Case {
        const char* name;
        std::vector<int32_t> writes;
        bool end;                    // End before Close
        std::vector<size_t> chunks;  // output calls at Close
    };
    // The buffer holds 16 bytes, so 16 stay in memory and the 17th spills the page. Replay then
    // cuts the whole page by buffer size, not by the original writes: {17, 3} makes 20 bytes and
    // comes out as 16 and 4.
    const Case cases[] = {
        {"fits exactly", {16}, false, {16}},
        {"fits in pieces", {5, 5, 6}, true, {16}},
        {"one byte more", {16, 1}, false, {16, 1}},
        {"first write past the buffer", {40}, false, {16, 16, 8}},
        {"bytes buffered after the spill", {17, 3}, false, {16, 4}},
        {"the same after End", {17, 3}, true, {16, 4}},
        {"empty page", {}, false, {}},
    };
    // One stream serves all the cases, so a spilled page is followed by further pages on the same
    // object, and Open has to bring it back to the in-memory state.
    ES_Stream* s = Create(ES_STREAM_SPOOL, 16);
    auto* spool = reinterpret_cast<ES_SpoolStream*>(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_recorder = Recorder{};
        ASSERT_EQ(s->ops.Open(s, nullptr, 0, 1, 0x51000000), 0);
        std::string data;
        for (int32_t n : c.writes) {
            // Seeding with the bytes written so far makes the pieces differ, so a lost, doubled or
            // swapped piece shows up in Joined.
            std::string piece = Pattern(static_cast<size_t>(n), static_cast<uint8_t>(data.size()));
            ASSERT_EQ(s->ops.Write(s, Bytes(piece), n), n);
            data += piece;
        }
        bool fits = data.size() <= 16;
        // Has to be read while the page is still open; the flag tells which of the two ways Close
        // will take.
        EXPECT_EQ(spool->inMemory, fits ? 1 : 0);
        if (fits) {
            EXPECT_EQ(FileLength(spool->descriptor), 0);  // never through the file
        }
        if (c.end) {
            ASSERT_EQ(s->ops.End(s), 0);
        }
        // Nothing may reach the writer before Close, neither through a spill nor through End.
        EXPECT_TRUE(g_recorder.calls.empty());
        ASSERT_EQ(s->ops.Close(s), 0);
        EXPECT_EQ(g_recorder.Sizes(), c.chunks);
        EXPECT_EQ(g_recorder.Joined(), data);
        EXPECT_EQ(FileCount(memory.dir), 0u);
    }
    EXPECT_EQ(s->ops.Destroy(s), 0);
}

TEST_F(StreamKinds, TempFileDeliversHeaderAheadOfHeldDataInBufferSizedChunks) {
    struct Case {
        const char* name;
        int32_t extSize;  // caller's buffer at Open, 0 none
        bool end;         // End in place of Flush
        size_t chunk;     // replay chunk
    };
    // The stream's own buffer is 32 bytes and the page 100. A caller's buffer is used only when it
    // is larger: 64 gives chunks of 64 and 36, while an equal 32 gives 32, 32, 32 and 4 from the
    // own buffer.
    const Case cases[] = {
        {"own buffer", 0, false, 32},
        {"larger caller's buffer", 64, false, 64},
        {"equal caller's buffer stays unused", 32, true, 32},
        // The page fits: End keeps it in the buffer, Close hands it out whole.
        {"page kept in the caller's buffer", 128, true, 128},
        {"page flushed from the caller's buffer", 128, false, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_recorder = Recorder{};
        ES_Stream* s = Create(ES_STREAM_TEMPFILE, 32);
        // The extra byte keeps the vector non-empty for size 0 and acts as a guard behind the
        // buffer in the case of 32.
        std::vector<uint8_t> ext(static_cast<size_t>(c.extSize) + 1, 0xEE);
        ASSERT_EQ(s->ops.Open(s, c.extSize ? ext.data() : nullptr, c.extSize, 1, 7), 0);
        std::string data = Pattern(100, 1);
        // Steps of 7 do not divide the buffer sizes, so writes straddle buffer ends: fourteen
        // writes of 7 bytes, then one of 2.
        for (size_t at = 0; at < data.size(); at += 7) {
            auto n = static_cast<int32_t>(std::min<size_t>(7, data.size() - at));
            ASSERT_EQ(s->ops.Write(s, Bytes(data) + at, n), n);
        }
        // End and Flush must leave the same totals behind, whether the page sits in the buffer or
        // in the file.
        ASSERT_EQ(c.end ? s->ops.End(s) : s->ops.Flush(s), 0);
        EXPECT_EQ(s->ops.Query(s, ES_QUERY_TOTAL), 100);
        EXPECT_EQ(s->ops.Query(s, ES_QUERY_POSITION), 100);
        // A query number the stream does not know answers -1 rather than 0, which would look like
        // a real count.
        EXPECT_EQ(s->ops.Query(s, 4), -1);
        std::string header = "HEADER";
        // Written after the page data but expected first at the output: WriteDirect goes past the
        // held page, which waits for Close.
        ASSERT_EQ(s->ops.WriteDirect(s, Bytes(header), 6), 6);
        EXPECT_EQ(s->ops.Query(s, ES_QUERY_TOTAL), 100);  // header not counted
        ASSERT_EQ(s->ops.Close(s), 0);
        // The header is one call of 6 bytes, followed by the page in replay chunks; for a chunk of
        // 64 the list becomes 6, 64, 36.
        std::vector<size_t> sizes = {6};
        for (size_t left = 100; left > 0; left -= std::min(left, c.chunk)) sizes.push_back(std::min(left, c.chunk));
        EXPECT_EQ(g_recorder.Sizes(), sizes);
        EXPECT_EQ(g_recorder.Joined(), header + data);
        // The untouched 0xEE fill, guard byte included, proves that an equal-sized buffer was not
        // written to.
        if (c.extSize == 32) { EXPECT_EQ(ext, std::vector<uint8_t>(33, 0xEE)); }
        EXPECT_EQ(ES_Stream_Buffer(s)->ext, nullptr);  // forgotten after Close
        EXPECT_EQ(FileCount(memory.dir), 0u);
        EXPECT_EQ(s->ops.Destroy(s), 0);
    }
}

TEST_F(StreamKinds, UnbufferedStreamsPassEveryWriteOnAndStillDeliverHeldData) {
    // A size from a negative codec line factor makes a stream without a buffer.
    for (ES_StreamKind kind : {ES_STREAM_DIRECT, ES_STREAM_TEMPFILE}) {
        SCOPED_TRACE(kind);
        g_recorder = Recorder{};
        // The size comes to -7680; a negative size is accepted and means no buffer, not an error.
        ES_Stream* s = Create(kind, -3 * 4 * 640);
        ES_StreamBuffer* b = ES_Stream_Buffer(s);
        EXPECT_EQ(b->own, nullptr);
        EXPECT_EQ(b->ownSize, 0);
        ASSERT_EQ(s->ops.Open(s, nullptr, 0, 1, 9), 0);
        std::string data = Pattern(9000, 2);
        size_t at = 0;
        // The three writes add up to the 9000 bytes of the pattern.
        for (int32_t n : {1, 3000, 5999}) {
            ASSERT_EQ(s->ops.Write(s, Bytes(data) + at, n), n);
            at += static_cast<size_t>(n);
        }
        // Checked before Close, so the direct stream must have passed the writes on at once and
        // uncut. For the temp-file stream the chunk sizes of the replay are left open and only the
        // joined bytes are compared.
        if (kind == ES_STREAM_DIRECT) { EXPECT_EQ(g_recorder.Sizes(), (std::vector<size_t>{1, 3000, 5999})); }
        ASSERT_EQ(s->ops.Close(s), 0);
        EXPECT_EQ(g_recorder.Joined(), data);
        EXPECT_EQ(s->ops.Destroy(s), 0);
    }
}

TEST_F(StreamKinds, PlaneStreamSplitsTheBufferAndDeliversPlanesInOrder) {
    struct Case {
        int32_t ownSize;
        bool sharesCallerBuffer;  // 3000 / 3 = 1000 beats the own buffer
    };
    // The caller's 3000 bytes split into 1000 per plane. That beats an own buffer of 500, so plane
    // i starts at offset i * 1000; against 2000 it loses and the planes keep their own buffers.
    for (const Case& c : {Case{500, true}, Case{2000, false}}) {
        SCOPED_TRACE(c.ownSize);
        g_recorder = Recorder{};
        ES_Stream* s = Create(ES_STREAM_PLANES, c.ownSize, 3);
        auto* planes = reinterpret_cast<ES_PlaneStream*>(s);
        std::vector<uint8_t> buffer(3000);
        ASSERT_EQ(s->ops.Open(s, buffer.data(), 3000, 1, 5), 0);
        for (int i = 0; i < 3; ++i) {
            ES_StreamBuffer* b = &planes->planes[i]->buffer;
            EXPECT_EQ(b->base, c.sharesCallerBuffer ? buffer.data() + i * 1000 : b->own);
        }
        // Each Write carries one stretch per plane; 300 bytes a plane in all.
        std::string expected[3];
        for (int round = 0; round < 3; ++round) {
            std::string data = Pattern(300, static_cast<uint8_t>(10 + round));
            // The count is per plane: 100 here consumes 300 bytes of data, and the result is 100
            // as well, not 300.
            ASSERT_EQ(s->ops.Write(s, Bytes(data), 100), 100);
            for (int i = 0; i < 3; ++i) expected[i] += data.substr(static_cast<size_t>(i) * 100, 100);
        }
        // The position sums over the planes: 3 rounds x 3 planes x 100 bytes.
        EXPECT_EQ(s->ops.Query(s, ES_QUERY_POSITION), 900);
        // On this output stream Fill just answers the requested count; the comparison after Close
        // shows that it adds no bytes.
        EXPECT_EQ(s->ops.Fill(s, 30), 30);
        ASSERT_EQ(s->ops.Close(s), 0);
        // Planes come out one after another, not interleaved as they were written: the 300 bytes
        // of plane 0, then plane 1, then plane 2.
        EXPECT_EQ(g_recorder.Joined(), expected[0] + expected[1] + expected[2]);
        EXPECT_EQ(FileCount(memory.dir), 0u);
        EXPECT_EQ(s->ops.Read(s, buffer.data(), 1), -1);
        EXPECT_EQ(ES_Stream_SeekBack(s, 1), -1);
        EXPECT_EQ(s->ops.Destroy(s), 0);
    }
}

TEST_F(StreamKinds, SeekBackRereadsFromTheFirstUnconsumedByte) {
    struct Case {
        int32_t consumed;  // bytes taken at cur after the first Fill
        int32_t again;     // further bytes given back
    };
    // The pairs cover a partly used, an untouched and a fully used buffer. In {16, 16} nothing is
    // left unread, yet the whole buffer is given back.
    const Case cases[] = {{5, 0}, {5, 2}, {0, 0}, {16, 0}, {16, 16}};
    int fd = DataFile(100);
    ES_Stream* s = Create(ES_STREAM_READER, 16);
    ES_StreamBuffer* b = ES_Stream_Buffer(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.consumed << "+" << c.again);
        // The cases share one descriptor, and End leaves it open, so it has to be rewound for byte
        // values to match offsets again.
        ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
        ASSERT_EQ(s->ops.Open(s, nullptr, 0, 0, static_cast<uint64_t>(fd)), 0);
        // Asking for 1 byte fills the whole buffer, which puts the descriptor at 16 while the
        // reader is still at 0.
        ASSERT_EQ(s->ops.Fill(s, 1), 16);
        b->cur += c.consumed;
        // SeekBack counts from the end of what was read, so the unread bytes must be included. For
        // {5, 2}: 11 unread plus 2 makes 13, and 16 - 13 = 3, the offset it returns.
        int32_t back = s->ops.Query(s, ES_QUERY_BUFFERED) + c.again;
        EXPECT_EQ(ES_Stream_SeekBack(s, back), c.consumed - c.again);
        // The buffer is empty after a seek, so the next fetch has to read the file again from the
        // new offset.
        EXPECT_EQ(s->ops.Query(s, ES_QUERY_BUFFERED), 0);
        uint8_t byte = 0xFF;
        ASSERT_EQ(ES_Stream_FetchByte(s, &byte), 1);
        EXPECT_EQ(byte, c.consumed - c.again);
        // The decoder's way: one byte fetched but not consumed goes back too.
        ASSERT_EQ(ES_Stream_GiveBack(s, 1), 0);
        ASSERT_EQ(ES_Stream_FetchByte(s, &byte), 1);
        EXPECT_EQ(byte, c.consumed - c.again);
        ASSERT_EQ(s->ops.End(s), 0);
    }
    EXPECT_EQ(s->ops.Destroy(s), 0);
    ::close(fd);
}

// The decoder's buffer-at-a-time way: each loan is the buffer's unconsumed
// bytes in order; the unread rest of a loan goes back like fetched bytes.
TEST_F(StreamKinds, LentBytesFollowInOrderAndGoBack) {
    int fd = DataFile(100);
    ES_Stream* s = Create(ES_STREAM_READER, 16);
    ASSERT_EQ(s->ops.Open(s, nullptr, 0, 0, static_cast<uint64_t>(fd)), 0);
    uint8_t byte = 0xFF;
    // Taking one byte first makes the first loan start inside the buffer, at value 1.
    ASSERT_EQ(ES_Stream_FetchByte(s, &byte), 1);
    const uint8_t* next = nullptr;
    const uint8_t* limit = nullptr;
    int32_t expect = 1;
    for (int32_t n; (n = ES_Stream_LendBytes(s, &next, &limit)) > 0;) {
        ASSERT_EQ(limit - next, n);
        for (const uint8_t* p = next; p < limit; ++p) ASSERT_EQ(*p, expect++);
        // A loan counts as consumed as soon as it is made; a caller that stops early has to give
        // the rest back.
        EXPECT_EQ(s->ops.Query(s, ES_QUERY_BUFFERED), 0);
    }
    // Together with the comparison in the loop this shows that bytes 1 to 99 were lent once each,
    // without gap or repeat.
    EXPECT_EQ(expect, 100);
    // 7 bytes of the last loan unread: the stream stands on byte 93 again.
    ASSERT_EQ(ES_Stream_GiveBack(s, 7), 0);
    ASSERT_EQ(ES_Stream_LendBytes(s, &next, &limit), 7);
    EXPECT_EQ(*next, 93);
    ASSERT_EQ(s->ops.End(s), 0);
    EXPECT_EQ(s->ops.Destroy(s), 0);
    ::close(fd);
}

TEST_F(StreamKinds, ReaderRefillKeepsUnconsumedBytesAndLargeReadsMustBeWhole) {
    int fd = DataFile(100);
    ES_Stream* s = Create(ES_STREAM_READER, 16);
    ES_StreamBuffer* b = ES_Stream_Buffer(s);
    ASSERT_EQ(s->ops.Open(s, nullptr, 0, 0, static_cast<uint64_t>(fd)), 0);
    uint8_t got[256];
    ASSERT_EQ(s->ops.Read(s, got, 80), 80);  // straight from the descriptor
    for (int i = 0; i < 80; ++i) ASSERT_EQ(got[i], i);
    // Follows the large read without a gap: the buffer now holds 80 to 95, and taking 10 of them
    // leaves 90 to 95.
    ASSERT_EQ(s->ops.Fill(s, 1), 16);
    b->cur += 10;
    // Near the end: 6 unconsumed bytes stay, the short read of 4 goes behind them.
    ASSERT_EQ(s->ops.Fill(s, 16), 10);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(b->cur[i], 90 + i);
    // The position is that of the first unconsumed byte, whereas the total follows the descriptor:
    // 90 against 100. The lseek by 0 only asks for the offset and moves nothing.
    EXPECT_EQ(s->ops.Query(s, ES_QUERY_POSITION), 90);
    EXPECT_EQ(s->ops.Query(s, ES_QUERY_TOTAL), ::lseek(fd, 0, SEEK_CUR));
    // A large read past the end of the file is a failure, not a full count.
    ASSERT_EQ(ES_Stream_SeekBack(s, 30), 70);
    // Just 30 of the 200 bytes exist. The total must still agree with the descriptor afterwards,
    // or later seeks would land wrong.
    EXPECT_EQ(s->ops.Read(s, got, 200), 0);
    EXPECT_EQ(s->ops.Query(s, ES_QUERY_TOTAL), ::lseek(fd, 0, SEEK_CUR));
    EXPECT_EQ(s->ops.Write(s, got, 1), -1);
    EXPECT_EQ(s->ops.Destroy(s), 0);
    ::close(fd);
}

// A short read yields a text of 7 characters, which cannot equal the 50-byte pattern it is
// compared with, so the failure shows in the caller's EXPECT.
std::string ReadAll(ES_Stream* reader, size_t n) {
    std::string out(n, '\0');
    int32_t got = reader->ops.Read(reader, reinterpret_cast<uint8_t*>(out.data()), static_cast<int32_t>(n));
    return got == static_cast<int32_t>(n) ? out : "<short>";
}

TEST_F(StreamKinds, HoldAndRestartRereadTheFirstCodingAndCloseDeliversTheLast) {
    // ended: every coding is ended before it is held or given up, as the
    // coder does; its buffer holds the first coding whole, kept there by End.
    for (const bool ended : {false, true}) {
        SCOPED_TRACE(ended ? "ended codings" : "open codings");
        g_recorder = Recorder{};
        // With 32 the first coding spills and leaves a buffered tail; with 64 its 50 bytes fit and
        // End keeps them in the buffer. Hold has to make the coding readable from both states.
        ES_Stream* s = Create(ES_STREAM_TEMPFILE, ended ? 64 : 32);
        ASSERT_EQ(s->ops.Open(s, nullptr, 0, 1, 3), 0);
        std::string first = Pattern(50, 3);
        ASSERT_EQ(s->ops.Write(s, Bytes(first), 40), 40);
        ASSERT_EQ(s->ops.Write(s, Bytes(first) + 40, 10), 10);  // still buffered
        if (ended) {
            ASSERT_EQ(s->ops.End(s), 0);
            EXPECT_EQ(s->ops.Query(s, ES_QUERY_TOTAL), 50);
            // The page may still sit in the buffer, but after End it no longer counts as buffered.
            EXPECT_EQ(s->ops.Query(s, ES_QUERY_BUFFERED), 0);
        }
        ES_Stream* companion = ES_TempFileStream_Hold(s);
        ASSERT_NE(companion, nullptr);
        EXPECT_EQ(ReadAll(companion, 50), first);
        EXPECT_EQ(FileCount(memory.dir), 1u);
        std::string last;
        for (uint8_t attempt = 4; attempt < 6; ++attempt) {
            // Restart drops the current coding but keeps the held one, and rewinds the same
            // companion so that the first coding can be read from its start again.
            ASSERT_EQ(ES_TempFileStream_Restart(s), companion);
            EXPECT_EQ(ReadAll(companion, 50), first);
            // Lengths of 24 and 25 tell the attempts apart, so a leftover of the dropped one would
            // show in the totals and in the output.
            last = Pattern(20u + attempt, attempt);
            ASSERT_EQ(s->ops.Write(s, Bytes(last), static_cast<int32_t>(last.size())),
                      static_cast<int32_t>(last.size()));
            if (ended && attempt == 4) {
                ASSERT_EQ(s->ops.End(s), 0);  // given up by the next Restart
            }
            // One file for the held coding and one for the current attempt; the second round shows
            // that the dropped attempt leaves no file behind.
            EXPECT_EQ(FileCount(memory.dir), 2u);
        }
        ASSERT_EQ(s->ops.End(s), 0);
        EXPECT_EQ(s->ops.Query(s, ES_QUERY_TOTAL), static_cast<int32_t>(last.size()));
        EXPECT_EQ(s->ops.Query(s, ES_QUERY_POSITION), static_cast<int32_t>(last.size()));
        EXPECT_TRUE(g_recorder.calls.empty());
        ASSERT_EQ(s->ops.Close(s), 0);
        EXPECT_EQ(g_recorder.Joined(), last);
        // Close removes the held file along with the delivered one.
        EXPECT_EQ(FileCount(memory.dir), 0u);
        EXPECT_EQ(s->ops.Destroy(s), 0);
    }

    ES_Stream* spool = Create(ES_STREAM_SPOOL, 32);
    // A spool stream has no hold and restart; both answer null instead of treating it as a
    // temp-file stream.
    EXPECT_EQ(ES_TempFileStream_Hold(spool), nullptr);
    EXPECT_EQ(ES_TempFileStream_Restart(spool), nullptr);
    spool->ops.Destroy(spool);
}

TEST_F(StreamKinds, FailedOrAbandonedPagesGiveBackTheirTemporaryFiles) {
    // A page whose delivery fails still removes its files and frees the entries.
    ES_Stream* s = Create(ES_STREAM_TEMPFILE, 16);
    ES_Stream* spool = Create(ES_STREAM_SPOOL, 16);
    for (ES_Stream* stream : {s, spool}) {
        ASSERT_EQ(stream->ops.Open(stream, nullptr, 0, 1, 3), 0);
        std::string data = Pattern(40, 4);
        ASSERT_EQ(stream->ops.Write(stream, Bytes(data), 40), 40);
    }
    ASSERT_NE(ES_TempFileStream_Hold(s), nullptr);
    ASSERT_NE(ES_TempFileStream_Restart(s), nullptr);
    // The temporary pattern string lives until the full expression ends, so the pointer stays
    // valid during the Write.
    ASSERT_EQ(s->ops.Write(s, Bytes(Pattern(40, 5)), 40), 40);
    // Two files belong to the temp-file stream, held and current, and one to the spilled spool.
    EXPECT_EQ(FileCount(memory.dir), 3u);
    g_recorder.failError = ERROR_WRITE_FAULT;
    // Close reports the failure but must finish its cleanup all the same. failError stays set from
    // here on, which does not matter because no later page is delivered.
    EXPECT_EQ(s->ops.Close(s), -1);
    EXPECT_EQ(spool->ops.Close(spool), -1);
    EXPECT_EQ(FileCount(memory.dir), 0u);
    // Pages opened again and again without a Close keep one file each.
    for (int page = 0; page < 25; ++page) {
        ASSERT_EQ(s->ops.Open(s, nullptr, 0, 1, 3), 0) << page;
        ASSERT_EQ(spool->ops.Open(spool, nullptr, 0, 1, 3), 0) << page;
    }
    EXPECT_EQ(FileCount(memory.dir), 2u);
    // Destroy has to remove the files of a page that is still open, since no Close follows the
    // last Open.
    EXPECT_EQ(s->ops.Destroy(s), 0);
    EXPECT_EQ(spool->ops.Destroy(spool), 0);
    EXPECT_EQ(FileCount(memory.dir), 0u);
}

TEST_F(StreamKinds, UnknownKindsAndMissingOperations) {
    // 6 is no stream kind, a plane stream needs at least one plane, and a stream needs a work
    // memory; each of these yields null.
    EXPECT_EQ(ES_Stream_Create(6, 16, 1, RecordingWriter, memory.wm), nullptr);
    EXPECT_EQ(ES_Stream_Create(ES_STREAM_PLANES, 16, 0, RecordingWriter, memory.wm), nullptr);
    EXPECT_EQ(ES_Stream_Create(ES_STREAM_DIRECT, 16, 1, RecordingWriter, nullptr), nullptr);
    ES_Stream* s = Create(ES_STREAM_DIRECT, 16);
    // A rejected kind is reported with -1, and the stream can still be given a valid one
    // afterwards.
    EXPECT_EQ(ES_Stream_SetOps(s, 6), -1);
    EXPECT_EQ(ES_Stream_SetOps(s, ES_STREAM_DIRECT), 0);
    uint8_t byte = 0;
    EXPECT_EQ(s->ops.Read(s, &byte, 1), -1);
    // The job header's way: no Open, descriptor and handle set, one WriteDirect.
    auto* direct = reinterpret_cast<ES_DirectStream*>(s);
    direct->descriptor = -1;
    direct->handle = 0x51000000;
    std::string header = "@PJL JOB\r\n";
    EXPECT_EQ(s->ops.WriteDirect(s, Bytes(header), 10), 10);
    EXPECT_EQ(g_recorder.Joined(), header);
    // Direct bytes count towards the total here, unlike the header of a temp-file stream.
    EXPECT_EQ(s->ops.Query(s, ES_QUERY_TOTAL), 10);
    EXPECT_EQ(s->ops.Destroy(s), 0);
}

}  // namespace
