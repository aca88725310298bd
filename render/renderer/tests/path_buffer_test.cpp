// Path buffer: record splitting at chunk ends, extendable records, reuse of
// chunks after reset, reading, and refusal when memory runs out.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "render/renderer/IMG_PathBuffer.h"
#include "render/renderer/tests/path_fixture.h"

namespace {

using pathtest::ReadAll;
using pathtest::Record;

// x rises by one per point, so comparing x alone shows whether points were lost, repeated or
// moved.
std::vector<IMG_Point> Points(int n, float base = 0) {
    std::vector<IMG_Point> p;
    for (int i = 0; i < n; ++i) p.push_back({base + i, base - i});
    return p;
}

// Counts every linked chunk, including those that hold nothing after a reset.
int ChunkCount(const IMG_PathBuffer* b) {
    int n = 0;
    for (const IMG_PathChunk* c = b->first; c != nullptr; c = c->next) ++n;
    return n;
}

// Sizes used throughout: a chunk holds 4096 bytes, a record is 4 bytes of head plus 8 for each
// point, and a record without points is 4 bytes.
class PathBuffer : public pathtest::PathRig {
protected:
    // Leaves exactly `left` (4, 8 or 12) bytes in the first chunk.
    void FillTo(uint32_t left) {
        // Needs an empty buffer. 510 points take 4 + 4080 bytes and leave 12; each End then takes
        // 4 more.
        const std::vector<IMG_Point> p = Points(510);
        ASSERT_EQ(IMG_PathBuffer_MoveTo(buffer, p.data(), 510), 0);  // 4084 bytes
        while (4096 - buffer->first->used > left) ASSERT_EQ(IMG_PathBuffer_End(buffer), 0);
        ASSERT_EQ(4096 - buffer->first->used, left);
    }
};

TEST_F(PathBuffer, SixHundredPointsSplitAcrossTwoChunks) {
    const std::vector<IMG_Point> p = Points(600);
    ASSERT_EQ(IMG_PathBuffer_MoveTo(buffer, p.data(), 600), 0);
    // 4 + 511 * 8: the 4 bytes left over cannot hold another point.
    EXPECT_EQ(buffer->first->used, 4092u);
    const std::vector<Record> r = ReadAll(buffer);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].opcode, IMG_PATH_START);
    EXPECT_EQ(r[0].points.size(), 511u);
    EXPECT_EQ(r[1].opcode, IMG_PATH_CONTINUE);
    // The first point that does not fit opens the next chunk in a record of its own, and the rest
    // follow in another: 511 + 1 + 88 = 600.
    EXPECT_EQ(r[1].points.size(), 1u);
    EXPECT_EQ(r[2].opcode, IMG_PATH_CONTINUE);
    EXPECT_EQ(r[2].points.size(), 88u);
    std::vector<IMG_Point> back;
    for (const Record& rec : r) back.insert(back.end(), rec.points.begin(), rec.points.end());
    ASSERT_EQ(back.size(), 600u);
    for (int i = 0; i < 600; ++i) EXPECT_EQ(back[i].x, p[i].x) << i;
    // The points are counted over both chunks, the reader keeps its place,
    // and emptied chunks count nothing of what they held.
    IMG_PathBuffer_Rewind(buffer);
    IMG_Point* at = nullptr;
    ASSERT_NE(IMG_PathBuffer_Next(buffer, &at), nullptr);
    // The test is strictly more than: 600 points are more than 599 but not more than 600.
    EXPECT_TRUE(IMG_PathBuffer_HoldsMore(buffer, 599));
    EXPECT_FALSE(IMG_PathBuffer_HoldsMore(buffer, 600));
    const IMG_PathRecord* second = IMG_PathBuffer_Next(buffer, &at);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->count, 1u);
    IMG_PathBuffer_Reset(buffer);
    EXPECT_FALSE(IMG_PathBuffer_HoldsMore(buffer, 0));
    // An End record has no points, so the count stays at zero although the chunk is in use again.
    ASSERT_EQ(IMG_PathBuffer_End(buffer), 0);
    EXPECT_FALSE(IMG_PathBuffer_HoldsMore(buffer, 0));
}

TEST_F(PathBuffer, MoveToIntoFourOrEightBytesOpensNextChunk) {
    // A record with one point needs 12 bytes, so neither of these tails can take one.
    for (uint32_t left : {4u, 8u}) {
        SCOPED_TRACE(left);
        // FillTo counts on an empty first chunk, which the pass before has filled.
        IMG_PathBuffer_Reset(buffer);
        FillTo(left);
        const size_t before = ReadAll(buffer).size();
        const std::vector<IMG_Point> p = Points(3, 100);
        ASSERT_EQ(IMG_PathBuffer_MoveTo(buffer, p.data(), 3), 0);
        EXPECT_EQ(4096 - buffer->first->used, left);  // tail bytes belong to no record
        const std::vector<Record> r = ReadAll(buffer);
        // Two new records, because the START takes only the first point into the new chunk.
        ASSERT_EQ(r.size(), before + 2);
        EXPECT_EQ(r[before].opcode, IMG_PATH_START);
        ASSERT_EQ(r[before].points.size(), 1u);
        EXPECT_EQ(r[before].points[0].x, 100);
        EXPECT_EQ(r[before + 1].opcode, IMG_PATH_CONTINUE);
        EXPECT_EQ(r[before + 1].points.size(), 2u);
        // One record with one point is 4 + 8 bytes, one with two points is 4 + 16.
        EXPECT_EQ(buffer->first->next->used, 12u + 20u);
    }
}

TEST_F(PathBuffer, ResetReusesChunksAndReadsOnlyTheNewPath) {
    // 511 points fit the first chunk and 511 the second, as one and 510, so the last 78 need a
    // third.
    const std::vector<IMG_Point> p = Points(1100);
    ASSERT_EQ(IMG_PathBuffer_MoveTo(buffer, p.data(), 1100), 0);
    ASSERT_EQ(ChunkCount(buffer), 3);
    // Kept to prove later that the same chunk is still linked, not a new one in its place.
    IMG_PathChunk* third = buffer->first->next->next;
    IMG_PathBuffer_Reset(buffer);
    const std::vector<IMG_Point> q = Points(2, 7);
    ASSERT_EQ(IMG_PathBuffer_MoveTo(buffer, q.data(), 2), 0);
    ASSERT_EQ(IMG_PathBuffer_Close(buffer), 0);
    const std::vector<Record> r = ReadAll(buffer);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].points.size(), 2u);
    EXPECT_EQ(r[1].opcode, IMG_PATH_CLOSE);
    EXPECT_EQ(ChunkCount(buffer), 3);
    EXPECT_EQ(buffer->first->next->next, third);
}

// A kept path goes back to what a new one holds: one empty chunk, written
// and read again as a fresh buffer would be.
TEST_F(PathBuffer, KeepFirstChunkLeavesANewBuffer) {
    const std::vector<IMG_Point> p = Points(1100);
    ASSERT_EQ(IMG_PathBuffer_MoveTo(buffer, p.data(), 1100), 0);
    ASSERT_EQ(ChunkCount(buffer), 3);
    IMG_PathChunk* first = buffer->first;
    // Unlike Reset, which keeps all three chunks linked, this leaves just the first.
    ASSERT_EQ(IMG_PathBuffer_KeepFirstChunk(buffer), 0);
    EXPECT_EQ(ChunkCount(buffer), 1);
    EXPECT_EQ(buffer->first, first);
    EXPECT_EQ(buffer->first->used, 0u);
    EXPECT_TRUE(ReadAll(buffer).empty());
    // Splits into 511, 1 and 88 again, so the buffer can grow a second chunk after the others were
    // dropped.
    ASSERT_EQ(IMG_PathBuffer_MoveTo(buffer, p.data(), 600), 0);
    const std::vector<Record> r = ReadAll(buffer);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2].points.size(), 88u);
    EXPECT_EQ(r[2].points.back().x, p[599].x);
}

TEST_F(PathBuffer, ExactFillMakesNextChunkAtOnce) {
    const std::vector<IMG_Point> p = Points(511);
    ASSERT_EQ(IMG_PathBuffer_MoveTo(buffer, p.data(), 511), 0);  // 4092 bytes
    ASSERT_EQ(IMG_PathBuffer_End(buffer), 0);                     // 4 more: full
    EXPECT_EQ(buffer->first->used, 4096u);
    ASSERT_NE(buffer->first->next, nullptr);
    // Writing moves on as soon as the chunk is full, before there is anything to put in the next
    // one; reading still gives just the two records.
    EXPECT_EQ(buffer->writeChunk, buffer->first->next);
    EXPECT_EQ(ReadAll(buffer).size(), 2u);
}

// StartSubpath leaves its record open and AddPoint extends it. Close ends that, so the next
// AddPoint has to begin a CONTINUE record.
TEST_F(PathBuffer, ExtendableRecordsGrowUntilClosed) {
    const IMG_Point a{1, 1}, b{2, 2}, c{3, 3};
    ASSERT_EQ(IMG_PathBuffer_StartSubpath(buffer, &a), 0);
    ASSERT_EQ(IMG_PathBuffer_AddPoint(buffer, &b), 0);
    ASSERT_EQ(IMG_PathBuffer_Close(buffer), 0);
    ASSERT_EQ(IMG_PathBuffer_AddPoint(buffer, &c), 0);  // not into the record before the Close
    const std::vector<Record> r = ReadAll(buffer);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].points.size(), 2u);
    EXPECT_EQ(r[1].opcode, IMG_PATH_CLOSE);
    EXPECT_EQ(r[2].opcode, IMG_PATH_CONTINUE);
    ASSERT_EQ(r[2].points.size(), 1u);
    EXPECT_EQ(r[2].points[0].x, 3);
}

TEST_F(PathBuffer, AddedPointsCrossChunksInOrder) {
    // Opens a record without a first point, to be filled by AddPoint alone.
    ASSERT_EQ(IMG_PathBuffer_StartContinue(buffer, nullptr), 0);
    for (int i = 0; i < 1500; ++i) {
        const IMG_Point p{float(i), 0};
        ASSERT_EQ(IMG_PathBuffer_AddPoint(buffer, &p), 0);
    }
    int next = 0;
    for (const Record& rec : ReadAll(buffer)) {
        EXPECT_EQ(rec.opcode, IMG_PATH_CONTINUE);
        // next runs on across records, so a gap or a swap at a chunk end breaks the sequence.
        for (const IMG_Point& p : rec.points) EXPECT_EQ(p.x, float(next++));
    }
    EXPECT_EQ(next, 1500);
    for (const IMG_PathChunk* ch = buffer->first; ch != nullptr; ch = ch->next) EXPECT_LE(ch->used, 4096u);
}

// Batches land as the same points added one by one: same records and chunk
// fills, whether the batch fits, fills the chunk exactly, crosses its end or
// the most points a record holds, or finds no open record.
TEST_F(PathBuffer, BatchedPointsMatchPointsOneByOne) {
    IMG_PathBuffer* single = IMG_PathBuffer_Create(&context);
    ASSERT_NE(single, nullptr);
    // The state before the batches: an open record without points, an open one holding one point,
    // or no open record at all.
    enum Opener { kContinue, kSubpath, kClosed };
    const IMG_Point first{-1, -1};
    // The larger leads put the batches close to the end of the first chunk: 490, 503, 509 and 510
    // points leave 172, 68, 20 and 12 bytes before the opener.
    for (uint32_t lead : {0u, 1u, 490u, 503u, 509u, 510u})
        for (Opener opener : {kContinue, kSubpath, kClosed})
            for (uint32_t batch : {1u, 2u, 3u, 7u, 64u}) {
                SCOPED_TRACE(testing::Message() << "lead " << lead << " opener " << opener << " batch " << batch);
                const std::vector<IMG_Point> p = Points(1200, float(lead));
                for (IMG_PathBuffer* b : {buffer, single}) {
                    IMG_PathBuffer_Reset(b);
                    // MoveTo refuses a count of zero, so lead 0 starts from the reset buffer.
                    if (lead > 0) {
                        ASSERT_EQ(IMG_PathBuffer_MoveTo(b, p.data(), lead), 0);
                    }
                    if (opener == kContinue) {
                        ASSERT_EQ(IMG_PathBuffer_StartContinue(b, nullptr), 0);
                    }
                    if (opener == kSubpath) {
                        ASSERT_EQ(IMG_PathBuffer_StartSubpath(b, &first), 0);
                    }
                    if (opener == kClosed) {
                        ASSERT_EQ(IMG_PathBuffer_Close(b), 0);
                    }
                }
                for (uint32_t i = 0; i < p.size(); i += batch) {
                    // The last batch may be short: with 7 at a time, 1200 points end in a batch of
                    // 3.
                    const uint32_t n = std::min<uint32_t>(batch, uint32_t(p.size()) - i);
                    ASSERT_EQ(IMG_PathBuffer_AddPoints(buffer, &p[i], n), 0);
                    for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(IMG_PathBuffer_AddPoint(single, &p[i + k]), 0);
                }
                const std::vector<Record> want = ReadAll(single), got = ReadAll(buffer);
                ASSERT_EQ(got.size(), want.size());
                for (size_t r = 0; r < want.size(); ++r) {
                    EXPECT_EQ(got[r].opcode, want[r].opcode);
                    ASSERT_EQ(got[r].points.size(), want[r].points.size()) << "record " << r;
                    for (size_t k = 0; k < want[r].points.size(); ++k) EXPECT_EQ(got[r].points[k].x, want[r].points[k].x);
                }
                const IMG_PathChunk* g = buffer->first;
                // Both buffers went through the same cases, so their chunk lists must have the
                // same length, fills and write position, counting chunks kept from earlier passes.
                for (const IMG_PathChunk* w = single->first; w != nullptr; w = w->next, g = g->next) {
                    ASSERT_NE(g, nullptr);
                    EXPECT_EQ(g->used, w->used);
                    EXPECT_EQ(g == buffer->writeChunk, w == single->writeChunk);
                }
                EXPECT_EQ(g, nullptr);
                // Whether a record is still open decides where the next point goes, so this must
                // agree too.
                EXPECT_EQ(buffer->open != nullptr, single->open != nullptr);
            }
    IMG_PathBuffer_Destroy(single);
}

TEST_F(PathBuffer, ReadingEndsCleanly) {
    // Any value but null will do, so that the check below sees Next set it to null.
    IMG_Point* points = reinterpret_cast<IMG_Point*>(1);
    EXPECT_EQ(IMG_PathBuffer_Next(buffer, &points), nullptr);
    EXPECT_EQ(points, nullptr);
    const IMG_Point p{1, 2};
    ASSERT_EQ(IMG_PathBuffer_MoveTo(buffer, &p, 1), 0);
    // The reader has already met the end, so it is sent back to the start before the new record is
    // read.
    IMG_PathBuffer_Rewind(buffer);
    EXPECT_NE(IMG_PathBuffer_Next(buffer, &points), nullptr);
    EXPECT_EQ(IMG_PathBuffer_Next(buffer, &points), nullptr);
    // Asking again after the end gives null again.
    EXPECT_EQ(IMG_PathBuffer_Next(buffer, &points), nullptr);
}

TEST_F(PathBuffer, RefusesOversizeAppendsAndNullArguments) {
    uint8_t bytes[4100] = {};
    // One byte more than a whole chunk can hold.
    EXPECT_EQ(IMG_PathChunk_Append(buffer->first, bytes, 4097), nullptr);
    EXPECT_EQ(IMG_PathBuffer_Create(nullptr), nullptr);
    EXPECT_EQ(IMG_PathBuffer_MoveTo(buffer, nullptr, 1), -1);
    const IMG_Point p{0, 0};
    EXPECT_EQ(IMG_PathBuffer_MoveTo(buffer, &p, 0), -1);
    // The refused calls wrote nothing, not even a record without points.
    EXPECT_TRUE(ReadAll(buffer).empty());
}

TEST_F(PathBuffer, MemoryShortageFailsAndKeepsEarlierRecords) {
    // Take the heap until a chunk no longer fits.
    std::vector<void*> taken;
    while (void* b = IMG_Memory_Alloc(memory, 4096)) taken.push_back(b);
    while (void* b = IMG_Memory_Alloc(memory, 256)) taken.push_back(b);
    const std::vector<IMG_Point> p = Points(600);
    // The first chunk already exists, so 511 points go in; the call then fails because the second
    // chunk cannot be allocated.
    EXPECT_EQ(IMG_PathBuffer_MoveTo(buffer, p.data(), 600), -1);
    const std::vector<Record> r = ReadAll(buffer);
    // The failed call is not rolled back: its first record stays readable.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].points.size(), 511u);
    for (void* b : taken) IMG_Memory_Free(memory, b);
    // With memory back the same buffer goes on.
    ASSERT_EQ(IMG_PathBuffer_LineTo(buffer, p.data(), 89), 0);
    EXPECT_EQ(ReadAll(buffer).size(), 3u);
}

}  // namespace
