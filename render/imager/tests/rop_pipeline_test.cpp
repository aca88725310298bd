// Raster-operation chains through the whole library: the same page drawn
// with the ZB_* calls once with the reduction filter at the head of the
// chain and once with it taken out renders the same pixels, and the
// reduced display list holds one masked picture instead of every step.
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "render/edgesink/ES_Distributor.h"
#include "render/edgesink/ES_EdgeSinkMgr.h"
#include "render/imager/DCM_Controller.h"
#include "render/imager/IMG_CommandProcessor.h"
#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_PageManagerInterface.h"
#include "render/imager/ZB_Exports.h"
#include "render/imager/ZB_Lifecycle.h"
#include "render/imager/tests/lifecycle_blocks.h"
#include "render/pagemanager/tests/DLReader.h"
#include "render/renderer/tests/rnd_fixture.h"

namespace {

constexpr int kWidth = 64, kHeight = 40;
constexpr uint32_t kWhite = 0x00FFFFFF;

dlr::Page* gCaught = nullptr;

// Render step of the page-manager interface that reads the finished display list first.
int32_t CatchAndRender(IMG_PageManagerInterface* i, void* parameter, CST_ColorObject* colour, void* location) {
    PM_DLPage* page = nullptr;
    if (PM_FinishPage(i->context->pageManager, &page) != 0) return -1;
    if (gCaught != nullptr) *gCaught = dlr::Read(page);
    return PM_RenderPage(i->context->renderer, i->context->edgeSinkSet, page, parameter, colour, location) == 0 ? 0
                                                                                                                : -1;
}

struct Rendered {
    std::vector<uint32_t> pixels;  // colour bytes; paper white where nothing painted
    dlr::Page list;
};

// A drawing page: gray and RGB pictures, one byte a sample (gray bytes are ink).
struct Page {
    ZB_Handle* handle;
    void Rop3(int32_t code) { ASSERT_EQ(ZB_SetRopMode(handle, 2, code), 0); }
    void Rop2(int32_t code) { ASSERT_EQ(ZB_SetRopMode(handle, 1, code), 0); }
    void Picture(float x, float y, uint16_t w, uint16_t h, uint16_t colorSpace, const std::vector<uint8_t>& data) {
        ASSERT_EQ(ZB_DrawImage(handle, x, y, 1, 0, 0, 1, 0, 0, w, h, 0, 0, 0, 1, colorSpace, 8, 0, 0, nullptr, 1, 8, 1,
                               static_cast<uint32_t>(data.size()), nullptr, data.data(), nullptr),
                  0);
    }
    void Colour(uint8_t r, uint8_t g, uint8_t b) {
        const uint8_t rgb[3] = {r, g, b};
        ASSERT_EQ(ZB_SetSolidColor(handle, 3, 4, rgb), 0);
    }
    void Rectangle(float x0, float y0, float x1, float y1) { ASSERT_EQ(ZB_DrawRectangle(handle, x0, y0, x1, y1, 0), 0); }
};

class RopPipeline : public ::testing::Test {
protected:
    Rendered Render(bool reduce, const std::function<void(Page&)>& draw) {
        Rendered out;
        lctest::Blocks blocks{scratch};
        blocks.init.maxPageWidth = 640;
        blocks.init.maxPageHeight = 480;
        blocks.sink.formatterType = 0;
        blocks.sink.encoderType = 1;
        blocks.sink.encoderParam = 0;
        const uint32_t classes[4] = {2, 4, 2, 1};
        std::memcpy(blocks.sink.colourClasses, classes, sizeof classes);
        blocks.sink.colourSet = {8, 0, {2, 4, 2, 1}};
        ZB_Handle* handle = ZB_Initialize(&blocks.init, &blocks.output, &blocks.sink, blocks.colour.get(),
                                          blocks.reserved, &blocks.resource);
        EXPECT_NE(handle, nullptr);
        if (handle == nullptr) return out;
        ES_Distributor* distributor = ES_EdgeSinkMgr_GetDistributor(handle->controller->edgeSinkMgr);
        rndtest::RecordingSink recorder;
        recorder.ops = rndtest::RecordingOps();
        recorder.pool = distributor->pool;
        ES_EdgeSink* original = distributor->sink1;
        distributor->sink1 = reinterpret_cast<ES_EdgeSink*>(&recorder);
        distributor->spec1.edgeSinkType = 0x7FFF;
        EXPECT_EQ(ZB_StartJob(handle, 0, 0, 0), 0);
        handle->controller->imgJob->pmInterface->renderPage = CatchAndRender;
        gCaught = &out.list;
        ZB_PageRecord record{};
        record.size = sizeof record;
        record.colourPage = 2;
        record.width = record.widthExact = kWidth;
        record.height = record.heightExact = kHeight;
        record.orientation = 1;
        ZB_PageParams params{};
        params.size = sizeof params;
        params.paperCode = 4;
        params.printableWidth = kWidth;
        params.printableHeight = kHeight;
        EXPECT_EQ(ZB_StartPage(handle, &record, nullptr, &params), 0);
        if (!reduce) {
            // The reference: the reduction filter taken out of the page's chain.
            IMG_CommandProcessor* p = handle->controller->imgJob->processor;
            IMG_CommandFilter* rop = p->head;
            p->head = rop->next;
            rop->next = nullptr;
            EXPECT_EQ(rop->destroy(rop), 0);
        }
        Page page{handle};
        draw(page);
        EXPECT_EQ(ZB_ShowPage(handle), 0);
        EXPECT_EQ(ZB_EndPage(handle, nullptr), 0);
        EXPECT_EQ(ZB_EndJob(handle, 0, 0, 0), 0);
        gCaught = nullptr;
        distributor->sink1 = original;
        EXPECT_EQ(ZB_Finalize(handle), 0);
        EXPECT_EQ(recorder.lines.size(), static_cast<size_t>(kHeight));
        for (const rndtest::Line& line : recorder.lines)
            for (size_t x = 0; x < line.tag.size(); ++x)
                out.pixels.push_back(line.tag[x] == 3 ? kWhite : (line.value[x] & 0xFFFFFF));
        return out;
    }
    // Painting orders of the display list that carry a picture.
    static size_t PictureDraws(const dlr::Page& list) {
        std::set<uint32_t> orders;
        for (const dlr::Object& o : list.objects)
            if (o.record) orders.insert(o.order);
        return orders.size();
    }
    static size_t Draws(const dlr::Page& list) {
        std::set<uint32_t> orders;
        for (const dlr::Object& o : list.objects) orders.insert(o.order);
        return orders.size();
    }

    static void ExpectSamePixels(const Rendered& reduced, const Rendered& plain) {
        ASSERT_EQ(reduced.pixels.size(), plain.pixels.size());
        int wrong = 0;
        for (size_t n = 0; n < plain.pixels.size(); ++n)
            if (reduced.pixels[n] != plain.pixels[n] && wrong++ < 5)
                ADD_FAILURE() << "at " << n % kWidth << "," << n / kWidth << ": " << std::hex << reduced.pixels[n]
                              << " for " << plain.pixels[n];
        EXPECT_EQ(wrong, 0);
    }

    std::string scratch = lctest::ScratchDir();
};

// A sprite of w x h: the mask in gray ink (255 where the sprite is, 0 around
// it) and the picture in RGB (its colours on the sprite, black around it).
// Also the inverse pair: the mask white on the sprite, the picture white around it.
struct Sprite {
    uint16_t w = 12, h = 9;
    std::vector<uint8_t> mask, picture, whiteMask, whitePicture;
    Sprite() {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool in = (x - 6) * (x - 6) + (y - 4) * (y - 4) <= 16;
                mask.push_back(in ? 255 : 0);
                whiteMask.push_back(in ? 0 : 255);
                const uint8_t rgb[3] = {static_cast<uint8_t>(40 + 13 * x), static_cast<uint8_t>(200 - 9 * y), 0x5A};
                for (uint8_t v : rgb) {
                    picture.push_back(in ? v : 0);
                    whitePicture.push_back(in ? v : 255);
                }
            }
    }
};

// A background the raster operations act on: two coloured bands.
void Background(Page& p) {
    ASSERT_EQ(ZB_SetDrawMode(p.handle, 2), 0);
    p.Colour(0x20, 0xC0, 0x70);
    p.Rectangle(0, 0, kWidth, kHeight / 2);
    p.Colour(0xE0, 0x30, 0x90);
    p.Rectangle(0, kHeight / 2, kWidth, kHeight);
}

TEST_F(RopPipeline, TransparencyIdiomsRenderAlikeAndLeaveOnePicture) {
    const Sprite s;
    struct Case {
        const char* what;
        size_t pictures;  // drawn without the reduction
        size_t drawings;  // of the chain, pictures included
        bool imageMask;   // the mask is a picture: the reduced picture is a run list
        std::function<void(Page&)> chain;
    };
    const Case cases[] = {
        {"AND mask, XOR picture", 2, 2, true,
         [&](Page& p) {
             p.Rop3(0x88);
             p.Picture(20, 14, s.w, s.h, 3, s.mask);
             p.Rop3(0x66);
             p.Picture(20, 14, s.w, s.h, 4, s.picture);
         }},
        {"AND mask, OR picture", 2, 2, true,
         [&](Page& p) {
             p.Rop3(0x88);
             p.Picture(20, 14, s.w, s.h, 3, s.mask);
             p.Rop3(0xEE);
             p.Picture(20, 14, s.w, s.h, 4, s.picture);
         }},
        {"OR mask, AND picture", 2, 2, true,
         [&](Page& p) {
             p.Rop3(0xEE);
             p.Picture(20, 14, s.w, s.h, 3, s.whiteMask);
             p.Rop3(0x88);
             p.Picture(20, 14, s.w, s.h, 4, s.whitePicture);
         }},
        {"AND-NOT mask, OR picture", 2, 2, true,
         [&](Page& p) {
             p.Rop3(0x22);
             p.Picture(20, 14, s.w, s.h, 3, s.whiteMask);
             p.Rop3(0xEE);
             p.Picture(20, 14, s.w, s.h, 4, s.picture);
         }},
        {"XOR picture, black shape, XOR picture", 2, 3, false,
         [&](Page& p) {
             p.Rop3(0x66);
             p.Picture(20, 14, s.w, s.h, 4, s.picture);
             p.Colour(0, 0, 0);
             p.Rop2(13);
             p.Rectangle(23, 16, 29, 21);
             p.Rop3(0x66);
             p.Picture(20, 14, s.w, s.h, 4, s.picture);
         }},
        {"XOR picture, AND mask, XOR picture", 3, 3, true,
         [&](Page& p) {
             p.Rop3(0x66);
             p.Picture(20, 14, s.w, s.h, 4, s.picture);
             p.Rop3(0x88);
             p.Picture(20, 14, s.w, s.h, 3, s.mask);
             p.Rop3(0x66);
             p.Picture(20, 14, s.w, s.h, 4, s.picture);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto page = [&](Page& p) {
            Background(p);
            k.chain(p);
            p.Rop2(13);
        };
        const Rendered reduced = Render(true, page);
        const Rendered plain = Render(false, page);
        ExpectSamePixels(reduced, plain);
        EXPECT_TRUE(reduced.list.error.empty()) << reduced.list.error;
        EXPECT_EQ(PictureDraws(plain.list), k.pictures) << dlr::Describe(plain.list);
        EXPECT_EQ(PictureDraws(reduced.list), 1u) << dlr::Describe(reduced.list);
        EXPECT_EQ(Draws(reduced.list), Draws(plain.list) - k.drawings + 1) << dlr::Describe(reduced.list);
        // Through an image mask the picture is a run list, no longer its rectangle.
        for (const dlr::Object& o : reduced.list.objects)
            if (o.record && k.imageMask) { EXPECT_EQ(o.kind, uint32_t{PM_DLK_RUNLIST}) << dlr::Describe(reduced.list); }
    }
}

TEST_F(RopPipeline, ShapeChainsDrawTheirShapeOnceThroughTheMask) {
    struct Case {
        const char* what;
        int32_t maskRop;  // ROP2 of the black mask between the two XOR drawings
    };
    const Case cases[] = {{"XOR, copied black, XOR", 13}, {"XOR, NOT-XOR black, XOR", 9}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto page = [&](Page& p) {
            Background(p);
            p.Colour(0x30, 0x60, 0xA0);
            p.Rop2(7);
            p.Rectangle(10, 8, 40, 30);
            p.Colour(0, 0, 0);
            p.Rop2(k.maskRop);
            p.Rectangle(16, 12, 30, 26);
            p.Colour(0x30, 0x60, 0xA0);
            p.Rop2(7);
            p.Rectangle(10, 8, 40, 30);
            p.Rop2(13);
        };
        const Rendered reduced = Render(true, page);
        const Rendered plain = Render(false, page);
        ExpectSamePixels(reduced, plain);
        EXPECT_EQ(Draws(reduced.list), Draws(plain.list) - 2) << dlr::Describe(reduced.list) << "----\n"
                                                              << dlr::Describe(plain.list);
    }
}

TEST_F(RopPipeline, PatternMaskBetweenTwoXorShapesPaintsTheShapeThroughThePattern) {
    auto page = [&](Page& p) {
        Background(p);
        p.Colour(0x30, 0x60, 0xA0);
        p.Rop2(7);
        p.Rectangle(10, 8, 40, 30);
        const int32_t start[2] = {0, 0};
        const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
        const uint8_t checks[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F};
        ASSERT_EQ(ZB_SetMaskPattern(p.handle, start, 3, 4, 4, 0, black, white, 2, 8, 8, checks), 0);
        p.Rop2(9);
        p.Rectangle(16, 12, 30, 26);
        p.Colour(0x30, 0x60, 0xA0);
        p.Rop2(7);
        p.Rectangle(10, 8, 40, 30);
        p.Rop2(13);
    };
    const Rendered reduced = Render(true, page);
    const Rendered plain = Render(false, page);
    ExpectSamePixels(reduced, plain);
    EXPECT_EQ(Draws(reduced.list), Draws(plain.list) - 2) << dlr::Describe(reduced.list) << "----\n"
                                                          << dlr::Describe(plain.list);
}

TEST_F(RopPipeline, BlackAndWhitePictureLaidOverInAColourBecomesOneRecolouredPicture) {
    const Sprite s;
    std::vector<uint8_t> bw;  // black (ink 255) on the left half, white on the right
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) bw.push_back(x < s.w / 2 ? 255 : 0);
    for (bool patterned : {false, true}) {
        SCOPED_TRACE(patterned ? "laid over in a pattern" : "laid over in a colour");
        auto page = [&](Page& p) {
            Background(p);
            p.Rop3(0x66);
            p.Picture(20, 14, s.w, s.h, 3, bw);
            p.Colour(0, 0, 0);
            p.Rop2(13);
            p.Rectangle(21, 15, 30, 22);
            p.Rop3(0x66);
            p.Picture(20, 14, s.w, s.h, 3, bw);
            p.Colour(0x30, 0x60, 0xA0);
            if (patterned) {
                const int32_t start[2] = {0, 0};
                const uint8_t fg[3] = {0x30, 0x60, 0xA0}, bg[3] = {0xF0, 0xE0, 0x10};
                const uint8_t lines[8] = {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0};
                ASSERT_EQ(ZB_SetMaskPattern(p.handle, start, 3, 4, 4, 0, fg, bg, 2, 8, 8, lines), 0);
            }
            p.Rop2(15);
            p.Rectangle(21, 15, 30, 22);
            p.Rop2(13);
        };
        const Rendered reduced = Render(true, page);
        const Rendered plain = Render(false, page);
        ExpectSamePixels(reduced, plain);
        if (patterned) continue;  // the recolouring needs a solid colour: left to the shorter chains
        EXPECT_EQ(PictureDraws(plain.list), 2u) << dlr::Describe(plain.list);
        EXPECT_EQ(PictureDraws(reduced.list), 1u) << dlr::Describe(reduced.list);
        EXPECT_EQ(Draws(reduced.list), Draws(plain.list) - 2) << dlr::Describe(reduced.list) << "----\n"
                                                              << dlr::Describe(plain.list);
    }
}

}  // namespace

namespace {

// The four-step idiom: a black-and-white picture XORed in, its shape
// painted black, the same picture XORed again, then ROP2 15 (merge) over
// the shape. With a
// solid brush on the last step it becomes one picture through the mask;
// with a patterned brush there the chain never completes and the steps are
// replayed as they came. Either way the page is the same.
TEST_F(RopPipeline, FourStepChainReducesWithASolidLastStepAndIsReplayedWithAPatternedOne) {
    const Sprite s;
    for (const bool patterned : {false, true}) {
        SCOPED_TRACE(patterned ? "patterned" : "solid");
        auto page = [&](Page& p) {
            Background(p);
            p.Rop3(0x66);
            p.Picture(20, 10, s.w, s.h, 3, s.mask);
            p.Colour(0, 0, 0);
            p.Rop2(13);
            p.Rectangle(20, 10, 20 + s.w, 10 + s.h);
            p.Rop3(0x66);
            p.Picture(20, 10, s.w, s.h, 3, s.mask);
            if (patterned) {
                const int32_t start[2] = {0, 0};
                const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
                const uint8_t checks[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F};
                ASSERT_EQ(ZB_SetMaskPattern(p.handle, start, 3, 4, 4, 0, black, white, 2, 8, 8, checks), 0);
            } else {
                p.Colour(0, 0, 0);
            }
            p.Rop2(15);
            p.Rectangle(20, 10, 20 + s.w, 10 + s.h);
            p.Rop2(13);
        };
        const Rendered reduced = Render(true, page);
        const Rendered plain = Render(false, page);
        ExpectSamePixels(reduced, plain);
        if (patterned) {
            // Replayed as it came: every drawing, both pictures and the pattern.
            EXPECT_EQ(Draws(reduced.list), Draws(plain.list)) << dlr::Describe(reduced.list);
            EXPECT_EQ(PictureDraws(reduced.list), PictureDraws(plain.list));
        } else {
            // One picture through the mask in place of two XORs, the mask and the merge.
            EXPECT_EQ(PictureDraws(reduced.list), 1u) << dlr::Describe(reduced.list);
            EXPECT_EQ(PictureDraws(plain.list), 2u);
            EXPECT_EQ(Draws(reduced.list) + 2, Draws(plain.list)) << dlr::Describe(reduced.list);
        }
    }
}

}  // namespace
