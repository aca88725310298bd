/*
 * Tests the JBIG encoder at two levels. The first test sends 8-bit pages through a complete sink
 * with a halftone screen, then compares the decoded images with separately screened planes and the
 * coded bytes with a reference encoder. The others use Direct, which hands finished one-bit lines
 * straight to the encoder and reads its output back from a file, to reach refusals, small buffers
 * and images that end early.
 */
#include "render/edgesink/codec/SIF_ES_JBIGEncoder.h"

#include <random>

#include "render/edgesink/codec/tests/TessanReader.h"
#include "render/edgesink/codec/tests/jbig_kit.h"
#include "render/edgesink/formatter/tests/tagstream_kit.h"

namespace {

using namespace tagstream_test;
using halftone_test::Screens;
using halftone_test::Threshold;

// About two bytes in three are 0xF0, which leaves repeats among the noise. The same seed gives the
// same bytes, so a test can call this again for its expected rows instead of keeping them.
std::vector<uint8_t> Random(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(g() % 3 == 0 ? g() : 0xF0);
    return v;
}

// Entry y of both vectors describes the same row: lines feeds the sink, and values is what the
// expected plane is screened from.
struct Page8 {
    std::vector<LineMaker> lines;
    std::vector<std::vector<uint8_t>> values;  // the 8-bit line values
};

// Rows 1, 4, 7 and so on are noise, the rest one solid value, so both pixel and solid lines get
// screened. With h = 3 and seed 67, row 0 is solid 67, row 1 is noise from seed 68, and row 2 is
// solid 2 * 37 + 67 = 141.
Page8 MakePage(int32_t w, int32_t h, uint32_t seed) {
    Page8 p;
    for (int32_t y = 0; y < h; ++y) {
        if (y % 3 == 1) {
            p.values.push_back(Random(static_cast<size_t>(w), seed + y));
            p.lines.push_back(Pixels(p.values.back()));
        } else {
            const auto v = static_cast<uint8_t>(y * 37 + seed);
            p.values.emplace_back(static_cast<size_t>(w), v);
            p.lines.push_back(Solid(w, v));
        }
    }
    return p;
}

// Halftone and JBIG behind the type-10 formatter: the 'R' payloads of each
// image are a bi-level image entity that the standard decoder reads back
// as the halftone filter's planes.
TEST(JBIGEncoder, StandardDecoderReadsTheScreenedPlanes) {
    ASSERT_TRUE(jbig_test::HaveTool("jbgtopbm")) << "jbigkit-bin missing (tools/ensure-packages.sh installs it)";
    // The sink's spec names the same number 50, and Threshold reads this entry below, so both
    // sides use one screen.
    Screens()[50] = halftone_test::MixedScreen(16, 6, 5);
    struct Size {
        int32_t w, h;
    };
    // Widths 1, 100, 203 and 4961 end part way through a byte, which exercises the padding bits of
    // the last byte.
    const Size sizes[] = {{1, 1}, {64, 3}, {100, 37}, {203, 130}, {4961, 7}, {800, 129}};
    Rig rig("jbig_decode", 5000);
    ES_SinkSpec spec = OneBitSpec(ES_EDGESINK_TAG10, ES_ENCODER_JBIG, 50);
    ASSERT_NE(rig.Make(&spec), nullptr);
    ASSERT_EQ(rig.sink->ops.StartJob(rig.sink, nullptr, 0, 0), 0);
    std::vector<Page8> pages;
    // All pages go into one job, one image a page, so images[i] later pairs with sizes[i] and
    // pages[i].
    for (const Size& s : sizes) {
        pages.push_back(MakePage(s.w, s.h, static_cast<uint32_t>(s.w + s.h)));
        ASSERT_EQ(rig.RunPage(Page(), s.w, pages.back().lines), 0) << s.w << "x" << s.h;
    }
    ASSERT_EQ(rig.sink->ops.EndJob(rig.sink, 0, 0, 0), 0);
    const std::vector<uint8_t> out = rig.Out();
    // JBIG's job and page attributes: 82 A2 00 03, 83 A2 00 01, 9C A1 05.
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 12),
              Bytes({0x41, 0x81, 0xA1, 0, 0x82, 0xA2, 0, 3, 0x83, 0xA2, 0, 1}));
    std::string error;
    const auto images = jbig_test::ImagesOf(out, &error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(images.size(), std::size(sizes));
    for (size_t i = 0; i < images.size(); ++i) {
        const Size& s = sizes[i];
        const std::vector<uint8_t>& bie = images[i];
        // A 20-byte header and the two-byte marker that ends the stripe are the least an image can
        // hold.
        ASSERT_GE(bie.size(), 22u);
        EXPECT_EQ(std::vector<uint8_t>(bie.begin(), bie.begin() + 4), Bytes({0, 0, 1, 0}));
        EXPECT_EQ(std::vector<uint8_t>(bie.end() - 2, bie.end()), Bytes({0xFF, 0x02}));
        std::string why;
        const auto pbm = jbig_test::Decode(rig.memory.dir, bie, &why);
        ASSERT_TRUE(pbm.has_value()) << s.w << "x" << s.h << ": " << why;
        ASSERT_EQ(pbm->width, s.w);
        ASSERT_EQ(pbm->height, s.h);
        std::vector<std::vector<uint8_t>> planes;
        for (int32_t y = 0; y < s.h; ++y) {
            // The row number goes in as well, because the screen's thresholds depend on the line's
            // position.
            planes.push_back(Threshold(Screens()[50], pages[i].values[static_cast<size_t>(y)], y));
            ASSERT_EQ(pbm->rows[static_cast<size_t>(y)], planes.back()) << s.w << "x" << s.h << " line " << y;
        }
        // The reference encoder on the same planes with the same header.
        const std::vector<uint8_t> ref = jbig_test::Encode(rig.memory.dir, jbig_test::MakePbm(s.w, planes), s.h);
        ASSERT_FALSE(ref.empty());
        EXPECT_EQ(ref, bie) << s.w << "x" << s.h << ": " << ref.size() << " bytes against our " << bie.size();
    }
}

// The encoder without a sink around it: lines come from the pool already in one-bit form, and the
// stream writes to a file in the work directory. The page is started once, and a test may begin
// several images on it.
struct Direct {
    esmgr_test::WorkMemory memory;
    ES_LinePool* pool = nullptr;
    int fd;
    ES_Stream* stream = nullptr;
    ES_Encoder* encoder = nullptr;
    // memory must be declared before fd, since the file's path is built from memory.dir during
    // initialisation.
    explicit Direct(const char* name) : memory(name), fd(esmgr_test::OpenFile(memory.dir + "out")) {
        const ES_StageReq tally{0, 0, 1, 2, 4, 0, 1, 1};
        pool = ES_LinePool_Create(memory.wm, 8000, 10, 1, &tally);
        stream = ES_Stream_Create(ES_STREAM_DIRECT, 0, 1, ES_WriteFile, memory.wm);
        const ES_ImageFormat f{1, 1, 0, 0};
        encoder = SIF_ES_JBIGEncoder_Create(0, 2, 1, 0, &f, 1, 0, &f, ES_LinePool_AddRef(pool), stream, nullptr,
                                            memory.wm);
        stream->ops.Open(stream, nullptr, 0, 1, static_cast<uint64_t>(fd));
        encoder->ops.StartPage(encoder, 1, nullptr);
    }
    // The encoder goes first, while the stream and pool it was given still exist. The file is
    // closed last, after the stream that writes to it is gone.
    ~Direct() {
        encoder->ops.Destroy(encoder);
        stream->ops.Destroy(stream);
        ES_LinePool_Release(pool);
        ::close(fd);
    }
    int32_t Begin(int32_t w, int32_t h) {
        const ES_ImageFormat f{1, 1, 0, 0};
        return encoder->ops.BeginImage(encoder, w, h, &f);
    }
    // The line belongs to the encoder once it is put, so nothing is released here. bytes must not
    // exceed the pool's line.
    int32_t Put(const std::vector<uint8_t>& bytes) {
        ES_RasterLine* line = ES_LinePool_GetRasterLine(pool, ES_RASTER_INTERLEAVED);
        std::copy(bytes.begin(), bytes.end(), line->planes[0]);
        return encoder->ops.PutRasterLine(encoder, line);
    }
};

TEST(JBIGEncoder, BlocksHeaderAndRefusals) {
    Direct d("jbig_blocks");
    auto* j = reinterpret_cast<ES_JBIGEncoder*>(d.encoder);
    EXPECT_EQ(d.Begin(32769, 4), -1);  // wider than the coder takes
    EXPECT_EQ(j->coder.error, ES_JBIG_ERR_XD);
    const ES_ImageFormat colour{4, 4, 0, 2};
    EXPECT_EQ(d.encoder->ops.BeginImage(d.encoder, 8, 8, &colour), -1);
    // 8-bit edge lines have no one-bit form: refused, the line given back.
    const ES_ImageFormat mono{1, 1, 0, 0};
    // An image has to be open here, so that the refusal below comes from the kind of line and not
    // from a missing image.
    ASSERT_EQ(d.encoder->ops.BeginImage(d.encoder, 8, 1, &mono), 0);
    ES_EdgeLine* edge = ES_LinePool_GetEdgeLine(d.pool);
    EXPECT_EQ(d.encoder->ops.PutEdgeLine(d.encoder, edge), -1);
    EXPECT_EQ(d.pool->freeEdgeLineCount, d.pool->edgeLineCount);
    // A tiny buffer: long lines leave in extra blocks, nothing overruns.
    j->bufferBytes = 16;
    ASSERT_EQ(d.Begin(4000, 3), 0);
    int32_t coded = 0;
    for (int32_t y = 0; y < 3; ++y) {
        // 500 bytes are 4000 pixels, the width just begun.
        const int32_t n = d.Put(Random(500, 70 + y));
        ASSERT_GE(n, 0);
        coded += n;
    }
    // The lines' results count coded bytes without the 20-byte header, while EndImage's total
    // includes it.
    EXPECT_EQ(d.encoder->ops.EndImage(d.encoder), coded + 20);
    const std::vector<uint8_t> out = esmgr_test::ReadAll(d.fd);
    std::vector<uint8_t> bie;
    tag_test::Reader reader(out, true);
    for (const tag_test::Record& r : reader.All()) {
        ASSERT_EQ(r.op, 'R');
        ASSERT_LE(r.attrs.at(0).value.size(), 16u);
        // Block borders carry no meaning of their own; joined in order, the payloads form one
        // image entity.
        bie.insert(bie.end(), r.attrs[0].value.begin(), r.attrs[0].value.end());
    }
    ASSERT_TRUE(reader.error.empty()) << reader.error;
    // Width, height and stripe height, four bytes each with the high byte first: 4000 is 0x0FA0,
    // then 3 and 3. As this is the front of the file's payload, the 8 by 1 image that was begun
    // and never ended must have left no bytes.
    EXPECT_EQ(std::vector<uint8_t>(bie.begin() + 4, bie.begin() + 16), Bytes({0, 0, 0x0F, 0xA0, 0, 0, 0, 3, 0, 0, 0, 3}));
    std::string why;
    const auto pbm = jbig_test::Decode(d.memory.dir, bie, &why);
    ASSERT_TRUE(pbm.has_value()) << why;
    for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(pbm->rows[static_cast<size_t>(y)], Random(500, 70 + y)) << y;
}

// An image that ends early is completed with blank lines, so its stripe
// still ends and the image decodes.
TEST(JBIGEncoder, ShortImagesEndTheirStripe) {
    Direct d("jbig_short");
    ASSERT_EQ(d.Begin(16, 5), 0);
    // One line of the five announced; the other four are left to EndImage.
    ASSERT_GE(d.Put(Bytes({0xA5, 0x5A})), 0);
    ASSERT_GT(d.encoder->ops.EndImage(d.encoder), 20);
    std::vector<uint8_t> bie;
    for (const auto& b : tessan_test::Blocks(esmgr_test::ReadAll(d.fd), 0, true)) bie.insert(bie.end(), b.begin(), b.end());
    std::string why;
    const auto pbm = jbig_test::Decode(d.memory.dir, bie, &why);
    ASSERT_TRUE(pbm.has_value()) << why;
    ASSERT_EQ(pbm->rows.size(), 5u);
    EXPECT_EQ(pbm->rows[0], Bytes({0xA5, 0x5A}));
    for (size_t y = 1; y < 5; ++y) EXPECT_EQ(pbm->rows[y], Bytes({0, 0})) << y;
}

}  // namespace
