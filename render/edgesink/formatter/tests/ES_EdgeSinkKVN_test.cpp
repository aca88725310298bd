/*
 * Checks the KVN sink's output against bytes built independently with Be and GrayImage, and checks
 * which specs the sink refuses. Rig makes the sink and runs pages through it, and Out gives back
 * what was written. The expected stream is a text header, a binary start, one block for each image
 * and an end mark; the header is written once, and only when an image is delivered.
 */
#include "render/edgesink/formatter/ES_EdgeSinkKVN.h"

#include <cstring>

#include "render/edgesink/ES_PaperCode.h"
#include "render/edgesink/formatter/tests/tagstream_kit.h"

namespace {

using namespace tagstream_test;

// The opening of the text header, compared byte for byte. The array ends in a NUL that the output
// does not have, hence the sizeof minus 1 where it is used.
constexpr char kJob[] =
    "\033%-12345X@JOMO=PRINTER\n@OUTR=MAINTRAY\n@CLLT=ON\n@JOOF=OFF\n@DSPR=SIMPLEX\n@TRCH=ON\n@OHPI=OFF\n"
    "@RESO=600\n"
    "@CLRM=AUTO\n@DEPT=8\n@TOSA=OFF\n@IMEN=ON\n@CPPM=WORD\n@TCPR=2\n@GCPR=2\n@ICPR=3\n@TSCR=4\n@GSCR=4\n@ISCR=4\n"
    "@TGRT=OFF\n@IREC=OFF\n@TRAP=OFF\n@JOCO=1\n@STPL=OFF\n";

// The encoder defaults to the null one, so image data is expected in the stream just as the lines
// held it.
ES_SinkSpec KvnSpec(uint32_t encoder = ES_ENCODER_NULL) {
    ES_SinkSpec s{};
    s.edgeSinkType = ES_EDGESINK_KVN;
    s.encoderType = encoder;
    s.monoSet = {8, 0, {0, 1, 0, 0}};
    s.colourSet = {8, 0, {3, 4, 2, 0}};
    return s;
}

// Golden bytes, built from the format's tables.
struct Be {
    std::vector<uint8_t> v;
    Be& U8(uint32_t b) {
        v.push_back(static_cast<uint8_t>(b));
        return *this;
    }
    // U8 keeps only the low byte, so no masks are needed: 0x1234 gives 0x12, then 0x34. U32 builds
    // on this in the same way, high half first.
    Be& U16(uint32_t x) { return U8(x >> 8).U8(x); }
    Be& U32(uint32_t x) { return U16(x >> 16).U16(x); }
    // Writes the float's bit pattern high byte first, so 1.0f becomes 3F 80 00 00. The memcpy
    // avoids reading a float through an integer pointer.
    Be& F(float f) {
        uint32_t x;
        std::memcpy(&x, &f, 4);
        return U32(x);
    }
    Be& Add(const std::vector<uint8_t>& b) {
        v.insert(v.end(), b.begin(), b.end());
        return *this;
    }
};

// One whole image block. The seven bytes ahead of the matrix matter to the A4 test, which finds
// the matrix by its offset.
std::vector<uint8_t> GrayImage(int32_t w, int32_t h, const std::vector<uint8_t>& data) {
    Be b;
    b.U8(0x45).U8(0x63).U8(1).U8(0).U8(ES_PaperCode(600, 600, w, h)).U8(0x41).U8(0x61);
    // The scale is 72 / 600 = 0.12. The negative fourth value turns the rows downward from the top
    // edge, so the last value is the image height in points: 2 rows give 0.24.
    b.F(0.12f).F(0).F(0).F(-0.12f).F(0).F(static_cast<float>(h) * 72.0f / 600.0f);
    b.Add(Bytes({0x41, 0x52, 0x41, 0x4C, 2, 0, 0, 0, 0xCC, 0x41, 0x4A, 1}));
    b.U8(0x43).U8(0x71).F(0).F(0).F(1).F(0).F(0).F(1).F(0).F(0);
    b.U16(static_cast<uint32_t>(w)).U16(static_cast<uint32_t>(h)).U8(1).U8(2).U8(3).U8(1).U8(8).U8(1);
    b.U32(static_cast<uint32_t>(data.size())).Add(data).Add(Bytes({0x46, 0x42, 0x45, 0x44}));
    return b.v;
}

TEST(EdgeSinkKVN, TwoImagesOneJobHeader) {
    Rig rig("kvn_job", 64);
    ES_SinkSpec spec = KvnSpec();
    ASSERT_NE(rig.Make(&spec), nullptr);
    ASSERT_EQ(rig.sink->ops.StartJob(rig.sink, nullptr, 0, 0), 0);
    ASSERT_EQ(rig.sink->ops.EndJob(rig.sink, 0, 0, 0), 0);
    EXPECT_TRUE(rig.Out().empty());  // a job without images writes nothing
    ASSERT_EQ(rig.sink->ops.StartJob(rig.sink, nullptr, 0, 0), 0);
    ASSERT_EQ(rig.RunPage(Page(), 16, {Solid(16, 0x40), Solid(16, 0x41)}), 0);
    ASSERT_EQ(rig.RunPage(Page(), 8, {Solid(8, 0x07)}), 0);
    ASSERT_EQ(rig.sink->ops.EndJob(rig.sink, 0, 0, 0), 0);
    const std::vector<uint8_t> out = rig.Out();
    // The cast holds only while the common sink part stands at the very start of ES_KVNSink.
    const auto* k = reinterpret_cast<ES_KVNSink*>(rig.sink);
    EXPECT_EQ(k->spec.colourSet.format.bytesPerPixel, 3u);  // RGB normalised to 3 bytes, order 1
    EXPECT_EQ(k->spec.colourSet.format.order, 1u);
    std::vector<uint8_t> expected(kJob, kJob + sizeof kJob - 1);
    const std::string author = "@JOAU=";
    // The author line only has to be present; its value is not compared.
    const auto at = std::search(out.begin(), out.end(), author.begin(), author.end());
    ASSERT_NE(at, out.end());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
    const std::string tail = "@PL>KVN\n%MQKVN-1.6.1%\n%WINNT-5.0,KVNDRV-1701.0%\n";
    const auto t = std::search(out.begin(), out.end(), tail.begin(), tail.end());
    ASSERT_NE(t, out.end());
    Be rest;
    rest.Add(Bytes({0x45, 0x41, 0x91}));
    std::vector<uint8_t> one(16, 0x40);
    one.insert(one.end(), 16, 0x41);
    rest.Add(GrayImage(16, 2, one)).Add(GrayImage(8, 1, std::vector<uint8_t>(8, 7))).Add(Bytes({0x45, 0x42}));
    // Everything behind the text header is compared to the last byte, so a second header between
    // the images or stray bytes at the end would fail.
    EXPECT_EQ(std::vector<uint8_t>(t + static_cast<long>(tail.size()), out.end()), rest.v);
}

TEST(EdgeSinkKVN, PrologueOfAFullA4Page) {
    Rig rig("kvn_a4", 16);
    ES_SinkSpec spec = KvnSpec();
    ASSERT_NE(rig.Make(&spec), nullptr);
    ASSERT_EQ(rig.sink->ops.StartJob(rig.sink, nullptr, 0, 0), 0);
    ASSERT_EQ(rig.RunPage(Page(), 8, std::vector<LineMaker>(7016, Solid(8, 1))), 0);
    const std::vector<uint8_t> out = rig.Out();
    const uint8_t start[] = {0x45, 0x41, 0x91, 0x45, 0x63};
    const auto p = std::search(out.begin(), out.end(), std::begin(start), std::end(start));
    ASSERT_NE(p, out.end());
    Be m;
    m.F(0.12f).F(0).F(0).F(-0.12f).F(0).F(841.92f);
    // The matrix begins 10 bytes in, behind 3 bytes of binary start and 7 of image prologue, and
    // its six floats take 24 bytes. Its last value is 7016 * 72 / 600 = 841.92.
    EXPECT_EQ(std::vector<uint8_t>(p + 10, p + 34), m.v);
}

TEST(EdgeSinkKVN, RefusalsAndFailedImages) {
    Rig rig("kvn_refuse", 64);
    // Each refused spec differs from KvnSpec's default in one value, so the refusal can only come
    // from that value.
    ES_SinkSpec sq21 = KvnSpec(ES_ENCODER_SQ21);
    EXPECT_EQ(rig.Make(&sq21), nullptr);
    ES_SinkSpec oneBit = KvnSpec();
    oneBit.monoSet.bits = 1;
    EXPECT_EQ(rig.Make(&oneBit), nullptr);
    ES_SinkSpec tagged = KvnSpec();
    tagged.colourSet.tagWord = 8;
    EXPECT_EQ(rig.Make(&tagged), nullptr);
    // 300 dpi has no job header line: refused, not a cut header.
    ES_SinkSpec spec = KvnSpec();
    // Create is called directly to pass 300 x 300, so the test sets the controller and adds the
    // pool reference itself. It also releases that reference, since a refused Create does not take
    // it over.
    spec.controller = &rig.ctl;
    ES_LinePool_AddRef(rig.pool);
    EXPECT_EQ(ES_EdgeSink_Create(&spec, rig.pool, 1, ES_WriteFile, 300, 300, rig.memory.wm), nullptr);
    ES_LinePool_Release(rig.pool);
    EXPECT_EQ(rig.pool->references, 1);

    // The spec refused at 300 dpi is accepted here, which leaves the resolution as the reason for
    // the refusal.
    ASSERT_NE(rig.Make(&spec), nullptr);
    ASSERT_EQ(rig.sink->ops.StartJob(rig.sink, nullptr, 0, 0), 0);
    // Two rows are announced and one is sent. The empty output shows that the job header was held
    // back along with the image.
    EXPECT_EQ(rig.RunPage(Page(), 16, {Solid(16, 3)}, 2), -1);  // a line missing
    EXPECT_TRUE(rig.Out().empty());
    EXPECT_EQ(rig.memory.TempFiles(), 0);
}

}  // namespace
