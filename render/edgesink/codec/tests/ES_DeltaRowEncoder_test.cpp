/*
 * Runs the delta-row encoder into memory and checks its output two ways: against exact byte lists,
 * and by decoding it with a reader that shares no code with the encoder. A Kit builds the pool,
 * stream and encoder; its stream writes through Collect into the global gBytes, and gRefuseAfter
 * makes that writer fail on demand. Constructing a Kit resets both globals, so two must not be in
 * use at once. An image goes Begin, then Put for each line, then EndImage, and only after that are
 * the bytes read back.
 */
#include "render/edgesink/codec/ES_DeltaRowEncoder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DeltaRowKit.h"
#include "DeltaRowReader.h"
#include "render/edgesink/ES_Factories.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_Stream.h"
#include "render/edgesink/tests/esmgr_kit.h"

namespace {

using namespace esmgr_test;
using namespace deltarow_test;

std::vector<uint8_t> gBytes;
// A positive count falls to 0 and then stays there: with 2, two writes are taken and the third and
// later ones fail until a test sets another value.
int32_t gRefuseAfter = -1;  // writes taken before the writer fails; -1 never

// The stream's output callback. A refused write reports 0 bytes and FALSE and leaves gBytes
// untouched, so the data holds accepted writes only.
BOOL Collect(HANDLE, LPVOID buffer, DWORD length, LPDWORD written) {
    if (gRefuseAfter == 0) {
        *written = 0;
        return FALSE;
    }
    if (gRefuseAfter > 0) --gRefuseAfter;
    const auto* p = static_cast<const uint8_t*>(buffer);
    gBytes.insert(gBytes.end(), p, p + length);
    *written = length;
    return TRUE;
}

struct Kit {
    // Declared first so that it is destroyed last, after the destructor body has taken down what
    // was created from it.
    WorkMemory memory{"deltarow"};
    ES_LinePool* pool = nullptr;
    ES_Stream* stream = nullptr;
    ES_Encoder* e = nullptr;
    explicit Kit(int32_t width) {
        gBytes.clear();
        gRefuseAfter = -1;
        const ES_StageReq tally{0, 0, 3, 0, 1, 0, 1, 1};
        pool = ES_LinePool_Create(memory.wm, width, 10, 4, &tally);
        stream = ES_Stream_Create(ES_STREAM_DIRECT, 0, 4, Collect, memory.wm);
        // The encoder takes over one pool reference and releases it in Destroy. This extra one
        // pays for that, so the kit's own reference lasts until its destructor.
        ES_LinePool_AddRef(pool);
        e = ES_DeltaRowEncoder_Create(pool, stream, nullptr, memory.wm);
    }
    // The encoder goes first because it still holds the stream and a pool reference. It may
    // already be null when a test has destroyed it itself.
    ~Kit() {
        if (e != nullptr) e->ops.Destroy(e);
        stream->ops.Destroy(stream);
        ES_LinePool_Release(pool);
    }
    // Opens the stream before the image starts. gBytes is not cleared here, so a second image on
    // the same kit appends to the first.
    int32_t Begin(int32_t width, int32_t height) {
        stream->ops.Open(stream, nullptr, 0, 1, 0);
        const ES_ImageFormat f{2, 3, 0, 0};
        return e->ops.BeginImage(e, width, height, &f);
    }
    // Returns -100 when no line can be had, which keeps that apart from the encoder's own -1. The
    // line is handed over with PutEdgeLine and not given back here, whatever the result.
    int32_t Put(const TestLine& t) {
        ES_EdgeLine* line = e->ops.GetLine(e);
        if (line == nullptr) return -100;
        Build(t, line);
        return e->ops.PutEdgeLine(e, line);
    }
};

// The runs must lie within 0 to width - 1, as the fill does not check. The pixels are filled in as
// well because Expected reads them, while Build takes a solid run's colour from the run.
TestLine Solid(int32_t width, std::vector<Seg> segs) {
    TestLine t;
    t.segs = std::move(segs);
    t.pixels.assign(static_cast<size_t>(width), 0);
    for (const Seg& s : t.segs) {
        for (int32_t x = s.x0; x <= s.x1; ++x) t.pixels[x] = s.colour;
    }
    return t;
}

TestLine Pixels(std::vector<uint32_t> px) {
    TestLine t;
    // The size must be read before the move on the next line empties px. An empty list would give
    // a run ending at -1.
    t.segs.push_back({0, static_cast<int32_t>(px.size()) - 1, 1, 0});
    t.pixels = std::move(px);
    return t;
}

// Takes ints so that characters and hex values mix freely in the tables; each is cut to its low
// byte.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list) out.push_back(static_cast<uint8_t>(b));
    return out;
}

// Exact code of the cases the grammar is built around, each one image.
TEST(DeltaRowEncoder, WordsOfTheTypicalCases) {
    // The low byte is pixel byte 0, and the code writes bytes 2, 1, 0, so red appears as 0, 0,
    // 0xFF.
    const uint32_t red = 0x0000FF, white = 0xFFFFFF;
    // A short word's first byte is 0x80 + skip x 8 + count: 0x87 is 7 pixels with no skip, 0xF8 a
    // skip of 15 with no pixels, its colour bytes then unused. A skip of 16 needs the long word,
    // where 0x04 in the second byte gives 4 x 4 = 16. A literal is padded by count % 4 zero bytes:
    // 5 pixels take 4 + 15 + 1 = 20 bytes.
    struct Case {
        const char* name;
        int32_t width;
        std::vector<TestLine> lines;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"solid run of 7 is one short word", 7, {Solid(7, {{0, 6, 0, 0x030201}})},
         Bytes({'P', 1, 0, 0, 0, 0, 4, 0x87, 3, 2, 1})},
        {"solid run of 8 is a long word and its colour", 8, {Solid(8, {{0, 7, 0, 0x030201}})},
         Bytes({'P', 1, 0, 0, 0, 0, 8, 0x40, 0, 0, 8, 0, 3, 2, 1})},
        {"four different pixels are a literal block", 4, {Pixels({1, 2, 3, 4})},
         Bytes({'P', 1, 0, 0, 0, 0, 16, 0, 0, 0, 4, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4})},
        {"three different pixels are three short words", 3, {Pixels({1, 2, 3})},
         Bytes({'P', 1, 0, 0, 0, 0, 12, 0x81, 0, 0, 1, 0x81, 0, 0, 2, 0x81, 0, 0, 3})},
        {"five different pixels are a padded block", 5, {Pixels({1, 2, 3, 4, 5})},
         Bytes({'P', 1, 0, 0, 0, 0, 20, 0, 0, 0, 5, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0})},
        {"white lines fold into the next header", 4,
         {Solid(4, {{0, 3, 0, white}}), Solid(4, {{0, 3, 0, white}}), Solid(4, {{0, 3, 0, white}}),
          Solid(4, {{0, 3, 0, red}})},
         Bytes({'P', 2, 0, 0, 0, 0, 4, 0x80, 0, 0, 0, 3, 0x84, 0, 0, 0xFF})},
        {"trailing white lines end in an empty record", 2,
         {Solid(2, {{0, 1, 0, red}}), Solid(2, {{0, 1, 0, white}}), Solid(2, {{0, 1, 0, white}})},
         Bytes({'P', 1, 0, 0, 0, 0, 4, 0x82, 0, 0, 0xFF, 'P', 2, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 2})},
        {"a repeated line of 15 is a short skip", 15, {Solid(15, {{0, 14, 0, red}}), Solid(15, {{0, 14, 0, red}})},
         Bytes({'P', 1, 0, 0, 0, 0, 8, 0x40, 0, 0, 15, 0, 0, 0, 0xFF, 'P', 1, 0, 0, 0, 0, 4, 0xF8, 0, 0, 0xFF})},
        {"a repeated line of 16 is a long skip", 16, {Solid(16, {{0, 15, 0, red}}), Solid(16, {{0, 15, 0, red}})},
         Bytes({'P', 1, 0, 0, 0, 0, 8, 0x40, 0, 0, 16, 0, 0, 0, 0xFF, 'P', 1, 0, 0, 0, 0, 4, 0x40, 0x04, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kit kit(c.width);
        ASSERT_EQ(kit.Begin(c.width, static_cast<int32_t>(c.lines.size())), 0);
        for (const TestLine& t : c.lines) ASSERT_EQ(kit.Put(t), 0);
        ASSERT_EQ(kit.e->ops.EndImage(kit.e), 0);
        EXPECT_EQ(gBytes, c.bytes);
        // Decoding the same bytes also checks the table itself: a wrong expected list would not
        // read back as the input lines. Records stops at the first byte that is not 'P', so the
        // position must be compared with the size too.
        Reader reader(c.width);
        size_t at = 0;
        EXPECT_TRUE(reader.Records(gBytes, &at)) << reader.error;
        EXPECT_EQ(at, gBytes.size());
        ASSERT_EQ(reader.lines.size(), c.lines.size());
        for (size_t y = 0; y < c.lines.size(); ++y) EXPECT_EQ(reader.lines[y], Expected(c.lines[y])) << y;
    }
}

// Busy, blank, solid, repeated and mixed pages read back exactly through the
// reader, up to the widest line the runs can address. Lines past 16,383
// pixels need split fields; busy lines past about 5,500 pixels need more than
// the 20,000 bytes a fixed buffer would offer.
TEST(DeltaRowEncoder, PagesRoundTripAtEveryWidth) {
    struct Case {
        int32_t width, height, style;
    } cases[] = {{1, 6, 0}, {2, 8, 0}, {9, 30, 0}, {64, 60, 0}, {777, 40, 0}, {6000, 6, 4}, {16383, 4, 0},
                 {16384, 4, 3}, {20000, 6, 0}, {32767, 3, 4}, {32767, 6, 0}, {300, 5, 1}, {300, 5, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " style " + std::to_string(c.style));
        Kit kit(c.width);
        // The width is the seed, so a failing page comes out the same on every run.
        const std::vector<TestLine> page = MakeLines(c.width, c.height, static_cast<uint32_t>(c.width), c.style);
        ASSERT_EQ(kit.Begin(c.width, c.height), 0);
        for (const TestLine& t : page) ASSERT_EQ(kit.Put(t), 0);
        ASSERT_EQ(kit.e->ops.EndImage(kit.e), 0);
        Reader reader(c.width);
        size_t at = 0;
        ASSERT_TRUE(reader.Records(gBytes, &at)) << reader.error;
        EXPECT_EQ(at, gBytes.size());
        ASSERT_EQ(reader.lines.size(), page.size());
        for (size_t y = 0; y < page.size(); ++y) {
            ASSERT_EQ(reader.lines[y], Expected(page[y])) << "line " << y;
        }
        // Proves that the worst-case pages really reach the large sizes: at width 6000 with 6
        // lines, more than 120,000 bytes.
        if (c.style == 4) {
            EXPECT_GT(gBytes.size(), size_t{20000} * c.height);
        }
    }
}

// The coded line never passes the room it is given.
TEST(DeltaRowEncoder, CodeThatDoesNotFitIsRefused) {
    Kit kit(64);
    const TestLine busy = MakeLines(64, 1, 7, 4)[0];
    ES_EdgeLine* line = kit.e->ops.GetLine(kit.e);
    Build(busy, line);
    // The buffer is longer than the 100 bytes offered, so an overrun would show in the 0xEE
    // filler. It must also hold ES_DeltaRow_LineRoom(64) bytes for the second call.
    std::vector<uint8_t> out(300, 0xEE);
    EXPECT_EQ(ES_DeltaRow_CodeLine(line, nullptr, out.data(), 100), -1);
    for (size_t i = 100; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
    EXPECT_GT(ES_DeltaRow_CodeLine(line, nullptr, out.data(), ES_DeltaRow_LineRoom(64)), 0);
    // This line never went through PutEdgeLine, so the test has to return it to the pool itself.
    ES_LinePool_PutEdgeLine(kit.pool, line);
}

// A write the output refuses fails the line and the image.
TEST(DeltaRowEncoder, ShortWritesFailTheLineAndTheImage) {
    Kit kit(8);
    ASSERT_EQ(kit.Begin(8, 3), 0);
    ASSERT_EQ(kit.Put(Solid(8, {{0, 7, 0, 0x112233}})), 0);
    gRefuseAfter = 0;
    EXPECT_EQ(kit.Put(Solid(8, {{0, 7, 0, 0x445566}})), -1);
    // Writes work again from here, so the -1 from EndImage can only come from the failure
    // remembered from the second line.
    gRefuseAfter = -1;
    EXPECT_EQ(kit.Put(Solid(8, {{0, 7, 0, 0x778899}})), 0);
    EXPECT_EQ(kit.e->ops.EndImage(kit.e), -1);
    // The next image starts clean.
    ASSERT_EQ(kit.Begin(8, 1), 0);
    ASSERT_EQ(kit.Put(Solid(8, {{0, 7, 0, 0x112233}})), 0);
    EXPECT_EQ(kit.e->ops.EndImage(kit.e), 0);
}

// Destroy frees the encoder and gives back its pool reference and held line
// even while others still hold the pool; page calls are not supported.
TEST(DeltaRowEncoder, DestroyFreesWhileThePoolLivesOn) {
    Kit kit(8);
    EXPECT_EQ(kit.e->ops.StartPage(kit.e, 0, nullptr), -1);
    EXPECT_EQ(kit.e->ops.EndPage(kit.e, nullptr), -1);
    EXPECT_EQ(kit.e->ops.PutRasterLine(kit.e, nullptr), -1);
    ASSERT_EQ(kit.Begin(8, 2), 0);
    ASSERT_EQ(kit.Put(Solid(8, {{0, 7, 0, 0x112233}})), 0);
    // The pool has three edge lines; the one just coded is kept to compare the next line with.
    EXPECT_EQ(kit.pool->freeEdgeLineCount, 2);  // the previous line is held
    EXPECT_EQ(kit.pool->references, 2);
    EXPECT_EQ(kit.e->ops.Destroy(kit.e), 0);
    // Stops the kit's destructor from destroying the encoder a second time.
    kit.e = nullptr;
    EXPECT_EQ(kit.pool->references, 1);
    EXPECT_EQ(kit.pool->freeEdgeLineCount, 3);
}

// Through the factory as encoder type 4.
TEST(DeltaRowEncoder, FactoryBuildsTypeFour) {
    Kit kit(8);
    const ES_ImageFormat f{2, 3, 0, 0};
    // Pays for the second encoder's reference: three are held until its Destroy, then the two of
    // the kit and its own encoder.
    ES_LinePool_AddRef(kit.pool);
    ES_Encoder* e = ES_Codec_Create(ES_ENCODER_DELTAROW, 0, ES_FORM_EDGE, 8, 0, &f, 8, 0, &f, kit.pool, kit.stream,
                                    nullptr, kit.memory.wm);
    ASSERT_NE(e, nullptr);
    ES_SinkSpec spec{};
    spec.encoderType = ES_ENCODER_DELTAROW;
    // Cleared so that a non-null entry afterwards can only have been set by ES_Codec_SetOps, not
    // left over from creation.
    e->ops.BeginImage = nullptr;
    ES_Codec_SetOps(e, &spec);
    EXPECT_NE(e->ops.BeginImage, nullptr);
    EXPECT_EQ(e->ops.Destroy(e), 0);
    EXPECT_EQ(kit.pool->references, 2);
}

}  // namespace
