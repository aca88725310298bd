// The page-size guarantee across kinds: the escalation order by page set,
// re-coding from the held SQ21-ALLA coding, what SQ21-ImageReduction may
// change, and SQ21-Round21 pages against a block-mean model.
#include "render/edgesink/codec/ES_SQ21EdgeLineKinds.h"
#include "render/edgesink/codec/tests/SQ21KindsRig.h"

namespace {

using namespace sq21_kinds;

TEST(SQ21KindsEscalation, OrderByPageSet) {
    struct Row {
        int32_t type;
        std::vector<std::string> kinds;
    } rows[] = {
        {0, {"SQ21-ALLA", "SQ21-FullRaster", "SQ21-Round21"}},
        {4, {"SQ21-ALLA", "SQ21-FullRaster", "SQ21-Round21"}},
        {55, {"SQ21-ALLA", "SQ21-ImageReduction", "SQ21-FullRaster", "SQ21-Round21"}},
        {31, {"SQ21-ALLA", "SQ21-ImageReduction", "SQ21-FullRaster", "SQ21-Round21"}},
    };
    for (const Row& r : rows) {
        SetParams(1, 0.01f, {0, 1, 0x1E, 0x1E, 0, 2});
        Budget() = 0;  // every page target 0
        Rig rig(r.type, 64, 100);
        const auto src = MakeImage(r.type, 30, 7, 5, 2);
        std::vector<uint8_t> plane;
        EXPECT_EQ(rig.Page(r.type, 30, 7, src, &plane), -1) << r.type;
        EXPECT_EQ(PassKinds(rig), r.kinds) << r.type << rig.All();
        EXPECT_TRUE(rig.Traced("Can't guarantee this page(0)")) << r.type;
        EXPECT_EQ(rig.pool->freeEdgeLineCount, rig.pool->edgeLineCount) << r.type;
    }
    Budget() = 64;
}

// SQ21-ALLA fails on its line target; the held kind-0 coding is read back by
// the ALLA decoder and coded losslessly at the next kind, also with a fifth
// reference the decoder does not take by itself.
TEST(SQ21KindsEscalation, RecodesFromTheHeldAllaCoding) {
    Budget() = 64;
    for (int32_t type : {0, 3, 5, 55, 31}) {
        for (int32_t p1 : {1, 5, 8}) {
            SetParams(1, 0.01f, {0, p1, 0x1E, 0x1E, 0, 1});
            Params().kinds[0].lineRatio = 1e9f;
            Rig rig(type, 64, 100);
            const int32_t w = 61, h = 17;
            const auto src = MakeImage(type, w, h, 21 + type, 3);
            std::vector<uint8_t> plane;
            ASSERT_GT(rig.Page(type, w, h, src, &plane, Style::Random), 0) << type << rig.All();
            const std::string next = type == 55 || type == 31 ? "SQ21-ImageReduction" : "SQ21-FullRaster";
            EXPECT_EQ(PassKinds(rig), (std::vector<std::string>{"SQ21-ALLA", next})) << type << rig.All();
            const Plane r = ReadPlane(plane, w, h, type, p1);
            ASSERT_TRUE(r.ok) << type << ": " << r.error;
            EXPECT_EQ(Meaningful(type, r.pixels), Meaningful(type, WorkOf(type, src))) << type << " P1 " << p1;
            // A re-coded plane's row 0 follows the level's fifth reference,
            // which the test decoder takes only from row 1 on.
            if (p1 == ES_SQ21_DecoderRefMode(type)) {
                EXPECT_EQ(AllaDecode(type, w, h, plane, p1), Meaningful(type, r.pixels)) << type;
            }
        }
    }
}

// With a wide tolerance the kind changes image pixels, and only those: every
// pixel of another class reads back as given, tags included.
TEST(SQ21KindsEscalation, ImageReductionChangesOnlyClassTwoPixels) {
    Budget() = 64;
    SetParams(1, 0.01f, {1200, 1, 0x1E, 0x1E, 0, 1});
    for (int32_t type : {55, 31, 0, 3}) {
        for (Style style : {Style::Mixed, Style::Random, Style::Raster}) {
            const int32_t w = 90, h = 30;
            const int B = WorkBytes(type);
            const auto src = MakeImage(type, w, h, 3 + type, 12);
            std::vector<uint8_t> classes(size_t(w) * h);
            const TypeInfo& ti = Info(type);
            std::mt19937 rng(8);
            for (size_t i = 0; i < classes.size(); ++i) {
                classes[i] = ti.tagByte >= 0 ? (src[i * B + ti.tagByte] == 0xFF ? 2 : 0)
                                             : static_cast<uint8_t>((i / 7) % 3 == 0 ? 2 : 0);
            }
            Rig rig(type, 0x11000000, 100);
            std::vector<uint8_t> plane;
            ASSERT_GT(rig.Page(type, w, h, src, &plane, style, &classes), 0) << type << rig.All();
            EXPECT_TRUE(rig.Traced("OK, SQ21-ImageReduction(1200,")) << rig.All();
            const Plane r = ReadPlane(plane, w, h, type, 1);
            ASSERT_TRUE(r.ok) << type << ": " << r.error;
            EXPECT_EQ(AllaDecode(type, w, h, plane, 1), Meaningful(type, r.pixels)) << type;
            const auto want = Meaningful(type, WorkOf(type, src));
            const auto got = Meaningful(type, r.pixels);
            int changed = 0;
            for (size_t i = 0; i < classes.size(); ++i) {
                const bool same = std::memcmp(&want[i * B], &got[i * B], B) == 0;
                if (classes[i] != 2) {
                    ASSERT_TRUE(same) << type << " pixel " << i;
                } else {
                    changed += same ? 0 : 1;
                    if (ti.tagByte >= 0) {
                        ASSERT_EQ(got[i * B + ti.tagByte], 0xFF) << type << " pixel " << i;
                    }
                }
            }
            EXPECT_GT(changed, 20) << type;
        }
    }
}

// Photograph-like pages (smooth colour, noise, stretches copied from above
// and from the left, a band of another class) coded by SQ21-ImageReduction
// and by SQ21-ALLA alone, with their image stretches and by the general loop
// alone: the same bytes, across pixel types, fifth references, tolerances,
// reference flags (the hint too) and run layouts.
TEST(SQ21KindsEscalation, ImageReductionStretchesCodeAsTheGeneralLoop) {
    Budget() = 64;
    const int32_t w = 120, h = 12;
    for (int32_t type : {55, 31, 0, 3, 4, 5}) {
        const int B = WorkBytes(type);
        const TypeInfo& ti = Info(type);
        std::mt19937 rng(40 + type);
        std::vector<uint8_t> src(size_t(w) * h * B), classes(size_t(w) * h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                uint8_t* px = &src[i * B];
                const uint32_t r = rng() % 100;
                if (y % 4 >= 2 && x >= (y % 4 == 2 ? 50 : 53) && x < 75) {
                    // Flat on two rows into the next class's run: matches
                    // there go on into the next runs.
                    std::memset(px, 0x5A, B);
                } else if (y > 0 && r < 15) {
                    std::memcpy(px, px - size_t(w) * B + (r < 5 && x > 0 ? -B : 0), B);
                } else if (x > 0 && r < 25) {
                    std::memcpy(px, px - B, B);
                } else {
                    for (int b = 0; b < B; ++b) {
                        px[b] = static_cast<uint8_t>(x * (b + 1) + y * 3 + static_cast<int>(rng() % 9) - 4);
                    }
                }
                classes[i] = x >= 70 && x < 78 ? 0 : 2;
                if (ti.tagByte >= 0) px[ti.tagByte] = classes[i] == 2 ? 0xFF : 0x00;
            }
        }
        // Config 64 keeps the page at SQ21-ALLA (whose image runs take the
        // stretches too, by P3).
        for (uint32_t config : {0x11000000u, 64u}) {
            const bool alla = config == 64;
            for (int32_t p1 : {1, 7}) {
                for (int32_t p0 : {0, 1200, 6000}) {
                    if (alla && p0 != 0) continue;  // no tolerance at SQ21-ALLA
                    for (uint32_t flags : {0x1Eu, 0x8000000Au}) {
                        for (Style style : {Style::Raster, Style::Random}) {
                            const int32_t f = static_cast<int32_t>(flags);
                            SetParams(1, 0.01f, {p0, p1, f, alla ? f : 0x1E, 0, 1});
                            std::vector<uint8_t> planes[2];
                            for (int general = 0; general < 2; ++general) {
                                const bool was = ES_SQ21_ReduceStretches(general == 0);
                                const bool wasAlla = ES_SQ21_AllaStretches(general == 0);
                                Rig rig(type, config, w);
                                const int32_t result = rig.Page(type, w, h, src, &planes[general], style, &classes);
                                ES_SQ21_ReduceStretches(was);
                                ES_SQ21_AllaStretches(wasAlla);
                                ASSERT_GT(result, 0) << type << rig.All();
                                ASSERT_TRUE(rig.Traced(alla ? "Page(0) OK, SQ21-ALLA(" : "OK, SQ21-ImageReduction("))
                                    << rig.All();
                            }
                            EXPECT_EQ(planes[0], planes[1]) << type << " config " << config << " P1 " << p1 << " P0 "
                                                            << p0 << " flags " << flags << " style "
                                                            << static_cast<int>(style);
                        }
                    }
                }
            }
        }
    }
}

// Means of B x B blocks of the pixels a mode-0 rule selects (tagAt < 0: all).
std::vector<uint8_t> BlockMeans(std::vector<uint8_t> img, int w, int h, int B, int bpp, int lo, int hi, int tagAt) {
    for (int by = 0; by < h; by += B) {
        for (int bx = 0; bx < w; bx += B) {
            std::vector<size_t> sel;
            for (int y = by; y < std::min(h, by + B); ++y) {
                for (int x = bx; x < std::min(w, bx + B); ++x) {
                    const size_t at = (size_t(y) * w + x) * bpp;
                    if (tagAt < 0 || img[at + tagAt] == 255) sel.push_back(at);
                }
            }
            if (sel.size() < 2) continue;
            for (int k = lo; k <= hi; ++k) {
                int sum = 0;
                for (size_t at : sel) sum += img[at + k];
                const int n = static_cast<int>(sel.size());
                for (size_t at : sel) img[at + k] = static_cast<uint8_t>((sum + n / 2) / n);
            }
        }
    }
    return img;
}

// Round21 as the only kind: the plane reads back as the block means, for
// gray and for both tag positions (the tag-last pixels average by their own
// tag byte, byte 3).
TEST(SQ21KindsEscalation, Round21PagesAreBlockMeans) {
    Budget() = 64;
    struct Row {
        int32_t type, B, lo, hi, tagAt, format;
    } rows[] = {{0, 2, 0, 0, -1, 0}, {0, 3, 0, 0, -1, 0}, {3, 4, 0, 3, -1, 3},
                {55, 2, 1, 3, 0, 257}, {31, 2, 0, 2, 3, 258}, {31, 5, 0, 2, 3, 258}};
    for (const Row& r : rows) {
        SetParams(1, 0.01f, {0, 1, 0x1E, 0x1E, 0, r.B});
        Rig rig(r.type, 0x33000000, 100);
        const int32_t w = 41, h = 13;
        const auto src = MakeImage(r.type, w, h, 30 + r.type, 20);
        std::vector<uint8_t> plane;
        ASSERT_GT(rig.Page(r.type, w, h, src, &plane), 0) << r.type << rig.All();
        EXPECT_EQ(rig.codec->round21Format, r.format) << r.type;
        const int bpp = WorkBytes(r.type);
        const auto want = BlockMeans(src, w, h, r.B, bpp, r.lo, r.hi, r.tagAt);
        EXPECT_NE(want, src);
        const Plane p = ReadPlane(plane, w, h, r.type, 1);
        ASSERT_TRUE(p.ok) << r.type << ": " << p.error;
        EXPECT_EQ(Meaningful(r.type, p.pixels), Meaningful(r.type, WorkOf(r.type, want))) << r.type << " B " << r.B;
        EXPECT_EQ(AllaDecode(r.type, w, h, plane, 1), Meaningful(r.type, p.pixels)) << r.type;
    }
}

}  // namespace
