/*
 * Drives the null encoder through its ops table and checks the bytes that reach a capturing stream
 * callback. Each test builds a pool and a stream in a Kit, creates encoders on them, and starts a
 * page before it expects an image to be accepted. The encoders share the pool by reference, so a
 * test destroys them before the Kit goes.
 */
#include "render/edgesink/codec/ES_NullEncoder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/edgesink/ES_Factories.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_Stream.h"
#include "render/edgesink/tests/esmgr_kit.h"

namespace {

using namespace esmgr_test;

// Shared by the callback and the tests and not reset by Kit, so a test that compares it must clear
// it first.
std::vector<uint8_t> gBytes;

BOOL Collect(HANDLE, LPVOID buffer, DWORD length, LPDWORD written) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    gBytes.insert(gBytes.end(), p, p + length);
    *written = length;
    return TRUE;
}

// memory is declared first because the pool and stream are made from memory.wm; it is therefore
// destroyed last, after the destructor body has let both go.
struct Kit {
    WorkMemory memory{"nullenc"};
    ES_LinePool* pool = nullptr;
    ES_Stream* stream = nullptr;
    Kit() {
        const ES_StageReq tally{0, 0, 2, 2, 1, 1, 1, 1};
        pool = ES_LinePool_Create(memory.wm, 32, 10, 4, &tally);
        stream = ES_Stream_Create(ES_STREAM_DIRECT, 0, 4, Collect, memory.wm);
    }
    ~Kit() {
        stream->ops.Destroy(stream);
        ES_LinePool_Release(pool);
    }
    ES_Encoder* Encoder(int32_t layout, int32_t bits, const ES_ImageFormat& format) {
        // Each encoder is handed a reference of its own, which its Destroy gives back.
        ES_LinePool_AddRef(pool);
        return ES_Codec_Create(ES_ENCODER_NULL, 0, layout, bits, 0, &format, bits, 0, &format, pool, stream,
                               nullptr, memory.wm);
    }
};

// Line bytes by layout and bits; a format other than the page set's, or no
// page, refuses the image.
TEST(NullEncoder, LineBytesAndRefusals) {
    Kit kit;
    // Planar sizes count one plane: 20 pixels at 1 bit round up to 3 bytes, and at 8 bits take 20,
    // although the format has 4 bytes per pixel.
    struct Case {
        int32_t layout, bits;
        ES_ImageFormat format;
        int32_t width, lineBytes;
    } cases[] = {
        {ES_NULL_EDGE, 8, {2, 3, 0, 0}, 5, 15},
        {ES_NULL_INTERLEAVED, 1, {2, 3, 0, 0}, 5, 2},
        {ES_NULL_PLANAR, 1, {4, 4, 0, 0}, 20, 3},
        {ES_NULL_PLANAR, 8, {4, 4, 0, 0}, 20, 20},
    };
    for (const Case& c : cases) {
        ES_Encoder* e = kit.Encoder(c.layout, c.bits, c.format);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->ops.BeginImage(e, c.width, 1, &c.format), -1);  // no page yet
        e->ops.StartPage(e, 0, nullptr);
        ASSERT_EQ(e->ops.BeginImage(e, c.width, 1, &c.format), 0);
        EXPECT_EQ(reinterpret_cast<ES_NullEncoder*>(e)->lineBytes, c.lineBytes);
        // With {2, 3, 0, 0} these are {1, 1, 0, 0}, {2, 1, 0, 0} and {2, 3, 1, 0}; the last
        // differs in the third field alone.
        for (ES_ImageFormat other : {ES_ImageFormat{1, 1, 0, 0}, ES_ImageFormat{c.format.colorSpace, 1, 0, 0},
                                     ES_ImageFormat{c.format.colorSpace, c.format.bytesPerPixel, 1, 0}}) {
            EXPECT_EQ(e->ops.BeginImage(e, c.width, 1, &other), -1);
        }
        EXPECT_EQ(e->ops.Destroy(e), 0);
    }
    EXPECT_EQ(kit.pool->references, 1);
}

// An edge line leaves painted: solid runs and pixel runs as bytes, and the
// image's total is what was written.
TEST(NullEncoder, EdgeLinesLeavePainted) {
    gBytes.clear();
    Kit kit;
    const ES_ImageFormat format{2, 3, 0, 0};
    ES_Encoder* e = kit.Encoder(ES_NULL_EDGE, 8, format);
    ASSERT_NE(e, nullptr);
    e->ops.StartPage(e, 0, nullptr);
    ASSERT_EQ(kit.stream->ops.Open(kit.stream, nullptr, 0, 1, 0), 0);
    ASSERT_EQ(e->ops.BeginImage(e, 4, 2, &format), 0);
    for (int32_t y = 0; y < 2; ++y) {
        ES_EdgeLine* line = e->ops.GetLine(e);
        ASSERT_NE(line, nullptr);
        // Run ends are inclusive, so each run covers two pixels of 3 bytes. The solid value leaves
        // low byte first, as 1, 2, 3, and the second run's pixels start at byte 2 * 3 = 6.
        Fill(line, {{0, 1, 0x00030201u, 0}, {2, 3, 0, ES_RUN_PIXELS}});
        line->kind = ES_LINE_MIXED;
        for (int32_t k = 0; k < 6; ++k) line->pixels[6 + k] = static_cast<uint8_t>(0x10 * y + k);
        ES_EdgeRun_SetPixels(&line->runs[1], line->pixels + 6);
        ASSERT_EQ(e->ops.PutEdgeLine(e, line), 12);
    }
    EXPECT_EQ(e->ops.EndImage(e), 24);
    const std::vector<uint8_t> expected = {1, 2, 3, 1, 2, 3, 0, 1, 2, 3, 4, 5,
                                           1, 2, 3, 1, 2, 3, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
    EXPECT_EQ(gBytes, expected);
    EXPECT_EQ(kit.pool->freeEdgeLineCount, kit.pool->edgeLineCount);
    e->ops.Destroy(e);
}

}  // namespace
