/*
 * Runs one image through a Kestra sink and again through an SQ21 encoder driven by hand, then
 * compares the two outputs byte for byte. Equality depends on identical input, so both paths share
 * the line generator, the spec's encoder parameter and colour format, the line pool and the
 * controller with its parameter callbacks. A second test checks that a refused sink leaves no pool
 * reference behind, and that an image begun without a page or cut short leaves neither output nor
 * temporary file.
 */
#include "render/edgesink/formatter/ES_EdgeSinkKestraImage.h"

#include "render/edgesink/ES_Stream.h"
#include "render/edgesink/codec/ES_SQ21Encoder.h"
#include "render/edgesink/codec/tests/SQ21KindsRig.h"
#include "render/edgesink/formatter/tests/tagstream_kit.h"

namespace {

using namespace tagstream_test;

ES_SinkSpec KestraSpec(uint32_t encoder = ES_ENCODER_SQ21) {
    ES_SinkSpec s{};
    s.edgeSinkType = ES_EDGESINK_KESTRA;
    s.encoderType = encoder;
    s.encoderParam = 0x22000000;  // FullRaster only
    s.monoSet = {8, 0, {1, 1, 0, 0}};
    s.colourSet = {8, 0, {3, 3, 0, 1}};
    return s;
}

// Two solid runs cover each line without gap or overlap: for w = 40 they are 0..20 and 21..39. The
// left value is y * 9, up to 99 at y = 11, so no two lines of the image are alike. The makers run
// after this function has returned, hence the capture by value.
std::vector<LineMaker> Lines(int32_t w, int32_t h) {
    std::vector<LineMaker> lines;
    for (int32_t y = 0; y < h; ++y) {
        lines.push_back([=](ES_EdgeLine* l) {
            halftone_test::SolidRun(l, 0, static_cast<int16_t>(w / 2), static_cast<uint32_t>(y * 9));
            halftone_test::SolidRun(l, static_cast<int16_t>(w / 2 + 1), static_cast<int16_t>(w - 1), 0xEE);
        });
    }
    return lines;
}

// The Kestra stream is the SQ21 encoder's output for the image, unchanged.
TEST(EdgeSinkKestra, ImageIsTheCodecsOutput) {
    sq21_kinds::SetParams(3, 0.01f, {0, 1, 0x1E, 0x1E, 0, 1});
    const int32_t w = 40, h = 12;
    Rig rig("kestra_image", 64);
    rig.ctl.getBuffer = sq21_kinds::GetBuffer;
    rig.ctl.getNumber = sq21_kinds::GetNumber;
    rig.ctl.encoderParam = 64;
    ES_SinkSpec spec = KestraSpec();
    ASSERT_NE(rig.Make(&spec), nullptr);
    ASSERT_EQ(rig.sink->ops.StartJob(rig.sink, nullptr, 0, 0), 0);
    ASSERT_EQ(rig.RunPage(Page(), w, Lines(w, h)), 0);
    ASSERT_EQ(rig.sink->ops.EndJob(rig.sink, 0, 0, 0), 0);
    const std::vector<uint8_t> out = rig.Out();
    ASSERT_FALSE(out.empty());

    // The same lines through a bare SQ21 encoder over a temp-file stream.
    int fd = esmgr_test::OpenFile(rig.memory.dir + "direct");
    ES_Stream* stream = ES_Stream_Create(ES_STREAM_TEMPFILE, 4 * rig.pool->lineLength * 4, 4, ES_WriteFile, rig.memory.wm);
    const ES_ImageFormat f{1, 1, 0, 0};
    // The encoder is handed a pool reference added for it here, apart from the one the rig holds.
    ES_Encoder* e = ES_Codec_Create(ES_ENCODER_SQ21, spec.encoderParam, ES_FORM_EDGE, 8, 0, &f, 8, 0,
                                    &spec.colourSet.format, ES_LinePool_AddRef(rig.pool), stream, nullptr,
                                    rig.memory.wm);
    ASSERT_NE(e, nullptr);
    // The cast is valid only because e was created as ES_ENCODER_SQ21.
    ES_SQ21Encoder_SetResolution(reinterpret_cast<ES_SQ21CodecState*>(e), 600, 600);
    ASSERT_EQ(e->ops.StartPage(e, 1, &rig.ctl), 0);
    ASSERT_EQ(stream->ops.Open(stream, nullptr, 0, 1, static_cast<uint64_t>(fd)), 0);
    ASSERT_EQ(e->ops.BeginImage(e, w, h, &f), 0);
    for (const LineMaker& make : Lines(w, h)) {
        ES_EdgeLine* line = ES_LinePool_GetEdgeLine(rig.pool);
        line->runCount = 0;
        make(line);
        ASSERT_GE(e->ops.PutEdgeLine(e, line), 0);
    }
    ASSERT_GE(e->ops.EndImage(e), 0);
    ASSERT_EQ(stream->ops.Close(stream), 0);
    EXPECT_EQ(out, esmgr_test::ReadAll(fd));
    // The encoder was given the stream at creation, so it is destroyed first.
    e->ops.Destroy(e);
    stream->ops.Destroy(stream);
    ::close(fd);
}

TEST(EdgeSinkKestra, RefusalsAndFailedImages) {
    Rig rig("kestra_refuse", 64);
    ES_SinkSpec alla = KestraSpec(ES_ENCODER_ALLA);
    EXPECT_EQ(rig.Make(&alla), nullptr);  // only the SQ21 codec fits its record
    // After the refusal only the rig's own reference may remain.
    EXPECT_EQ(rig.pool->references, 1);
    sq21_kinds::SetParams(3, 0.01f, {0, 1, 0x1E, 0x1E, 0, 1});
    rig.ctl.getBuffer = sq21_kinds::GetBuffer;
    rig.ctl.getNumber = sq21_kinds::GetNumber;
    rig.ctl.encoderParam = 64;
    ES_SinkSpec spec = KestraSpec();
    ASSERT_NE(rig.Make(&spec), nullptr);
    int64_t none[2] = {-1, -1};
    ES_OutputHandles out{rig.fd, -1};
    const ES_ImageFormat f{1, 1, 0, 0};
    EXPECT_EQ(rig.sink->ops.BeginImage(rig.sink, nullptr, 0, 8, 1, &f, none, &out, nullptr), -1);  // no page
    EXPECT_NE(rig.RunPage(Page(), 8, {Solid(8, 1)}, 2), 0);  // a line missing
    EXPECT_TRUE(rig.Out().empty());
    EXPECT_EQ(rig.memory.TempFiles(), 0);
}

}  // namespace
