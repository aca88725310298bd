// The reducer behind the reduction filter: the mask-and-XOR idiom becomes
// one masked draw under a plain copy; chains that break off are replayed.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "render/imager/IMG_CommandFilterRopReduction.h"
#include "render/imager/IMG_RopReducer.h"
#include "render/imager/tests/rop_recording_fixture.h"

namespace {

using roptest::Call;

// Feeds drawing calls into the reduction filter and looks at what reaches the recorder below it.
// SetUp chains the two and directs the context's log to a temporary file, so a test can check the
// calls that came through as well as what the reducer logged about them. A raster operation
// followed by a drawing may be held back until the chain completes, breaks off or is flushed, so
// where a test looks at calls matters.
struct ReducerTest : ::testing::Test {
    chaintest::Imager im;
    std::vector<Call> calls;
    IMG_CommandFilter* rop = nullptr;
    FILE* log = nullptr;
    IMG_Context* c() { return im.context(); }
    void SetUp() override {
        rop = IMG_CommandFilterRopReduction_Create(c(), 0, roptest::MakeRecorder(c(), &calls));
        log = std::tmpfile();
        c()->log = log;
    }
    void TearDown() override {
        // The log pointer is cleared before the file is closed, so that destroying the filter
        // cannot write to a closed file.
        c()->log = nullptr;
        std::fclose(log);
        EXPECT_EQ(rop->destroy(rop), 0);
    }
    // Flushing first brings out buffered lines. Reading runs to the end of the file and leaves the
    // position there for later log lines, so this can be called more than once.
    std::string trace() {
        std::fflush(log);
        std::rewind(log);
        std::string text;
        char buffer[512];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, log)) > 0) text.append(buffer, n);
        return text;
    }
    // The samples live only until this helper returns, while the draw may be replayed later. A
    // failed assertion ends just the helper, not the calling test.
    void image(std::vector<uint8_t> gray) {
        IMG_ImageRecord r{};
        r.a = r.d = 1;
        r.width = static_cast<uint16_t>(gray.size());
        r.height = 1;
        r.bytesPerRow = r.width;
        r.imageSize = r.width;
        r.colorSpace = 1;
        r.order = 1;
        r.depth = 8;
        ASSERT_EQ(rop->drawImage(rop, &r, nullptr, nullptr, gray.data(), nullptr), 0);
    }
    int count(int slot) const {
        int n = 0;
        for (const Call& k : calls) n += k.slot == slot;
        return n;
    }
    std::vector<std::pair<uint32_t, uint32_t>> rops() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const Call& k : calls)
            if (k.slot == 46) {
                uint32_t kind = 0, code = 0;
                // The bytes hold the kind at offset 0 and the code at 4; memcpy avoids reading
                // them through a misaligned pointer.
                std::memcpy(&kind, k.bytes.data(), 4);
                std::memcpy(&code, k.bytes.data() + 4, 4);
                out.emplace_back(kind, code);
            }
        return out;
    }
};

TEST_F(ReducerTest, MaskAndXorBecomesOneMaskedDrawUnderACopy) {
    ASSERT_EQ(rop->setRopMode(rop, 1, 0x88), 0);
    image({255, 0, 0});  // the mask: black (ink 255) where the sprite is
    ASSERT_EQ(rop->setRopMode(rop, 1, 0x66), 0);
    EXPECT_TRUE(calls.empty()) << "held back while the chain can still complete";
    // At pixel 0, AND with black clears the page and XOR then puts the picture in, which amounts
    // to a copy. At pixels 1 and 2, AND with white and XOR with black both leave the page alone. A
    // copy through the mask therefore gives the same page in one draw.
    image({128, 255, 255});  // the picture: black wherever the mask is white
    EXPECT_EQ(count(14), 1) << "one picture";
    EXPECT_EQ(count(13), 1) << "drawn through one mask";
    // Slots 39, 37 and 38 are startClip, saveClip and restoreClip; the one save is matched by one
    // restore.
    EXPECT_EQ(count(39), 1);
    EXPECT_EQ(count(37), 1);
    EXPECT_EQ(count(38), 1);
    const auto r = rops();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.front(), std::make_pair(1u, 204u)) << "a plain copy first";
    for (const auto& p : r) EXPECT_NE(p, std::make_pair(1u, 0x88u));
    const std::string text = trace();
    EXPECT_NE(text.find("   1:2Step Reduced   (R3 136 - R3 102)"), std::string::npos) << text;
    EXPECT_NE(text.find("-> OK\n"), std::string::npos);
    EXPECT_EQ(rop->showPage(rop), 0);
}

TEST_F(ReducerTest, APictureThatDoesNotFitTheMaskLeavesTheMaskToTheOneStepChain) {
    ASSERT_EQ(rop->setRopMode(rop, 1, 0x88), 0);
    image({255, 0, 0});
    ASSERT_EQ(rop->setRopMode(rop, 1, 0x66), 0);
    // Pixel 1 breaks the match: the mask is white there, but 128 under XOR would change the page,
    // and a masked copy would leave that change out.
    image({128, 128, 255});  // not black where the mask is white
    EXPECT_EQ(count(13), 1) << "the black-and-white AND alone becomes a black masked draw";
    EXPECT_EQ(count(14), 1) << "the picture as it came";
    const auto r = rops();
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r.front(), std::make_pair(1u, 204u));
    EXPECT_EQ(r.back(), std::make_pair(1u, 0x66u)) << "the picture keeps its XOR";
    const std::string text = trace();
    EXPECT_NE(text.find("Image Shape Pixel Map Not Equal"), std::string::npos) << text;
    EXPECT_NE(text.find("1Step Reduced"), std::string::npos) << text;
    EXPECT_NE(text.find("Remained Steps 0 - 1"), std::string::npos) << text;
}

TEST_F(ReducerTest, XorMaskXorDrawsTheShapeOnceThroughItsMask) {
    // At (0.5, 0.5), outside the mask, the two XORs cancel out; at (3, 3) the mask leaves black
    // and the last XOR turns it into the shape's colour. So the shape shows only inside the mask.
    const IMG_Point a{0, 0}, b{6, 6};
    ASSERT_EQ(rop->setRopMode(rop, 0, 7), 0);
    ASSERT_EQ(rop->drawRectangle(rop, a, b, 0), 0);
    ASSERT_EQ(rop->setRopMode(rop, 0, 13), 0);  // the mask, in black
    ASSERT_EQ(rop->drawRectangle(rop, IMG_Point{1, 1}, IMG_Point{5, 5}, 0), 0);
    ASSERT_EQ(rop->setRopMode(rop, 0, 7), 0);
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(rop->drawRectangle(rop, a, b, 0), 0);
    EXPECT_EQ(count(7), 2) << "the mask as a clip and the shape once, instead of three drawings";
    EXPECT_EQ(count(39), 1);
    const auto r = rops();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.front(), std::make_pair(0u, 13u));
    // The XOR comes back only as the raster operation in force afterwards, with nothing drawn under it.
    EXPECT_EQ(r.back(), std::make_pair(0u, 7u));
    for (size_t k = 0; k + 1 < r.size(); ++k) EXPECT_NE(r[k], std::make_pair(0u, 7u));
    size_t lastRop = 0;
    for (size_t k = 0; k < calls.size(); ++k)
        if (calls[k].slot == 46) lastRop = k;
    for (size_t k = lastRop; k < calls.size(); ++k) EXPECT_NE(calls[k].slot, 7);
    EXPECT_NE(trace().find("3Step Reduced   (R2   7 - R2  13 - R2   7)"), std::string::npos) << trace();
}

TEST_F(ReducerTest, ANoOpStepIsDroppedWhenItCloses) {
    ASSERT_EQ(rop->setRopMode(rop, 0, 11), 0);
    ASSERT_EQ(rop->drawRectangle(rop, IMG_Point{0, 0}, IMG_Point{5, 5}, 0), 0);
    EXPECT_TRUE(calls.empty());
    // A new raster operation closes the step recorded under operation 11, which leaves the page as
    // it is, so its drawing can be left out.
    ASSERT_EQ(rop->setRopMode(rop, 0, 13), 0);
    EXPECT_EQ(count(7), 0) << "a drawing that changes nothing is not drawn";
    EXPECT_NE(trace().find("1Step Reduced"), std::string::npos);
}

TEST_F(ReducerTest, ShowPageFinishesAndFlushCancels) {
    ASSERT_EQ(rop->setRopMode(rop, 1, 0x88), 0);
    image({255, 0});
    // Flush cuts the chain off and replays the image unchanged, while showPage further down
    // completes the same recording and reduces it.
    ASSERT_EQ(rop->flush(rop), 0);
    EXPECT_EQ(count(14), 1) << "the recording reaches the page at a flush";
    EXPECT_NE(trace().find("Cancelled"), std::string::npos);
    calls.clear();
    ASSERT_EQ(rop->setRopMode(rop, 1, 0x88), 0);
    image({255, 0});
    ASSERT_EQ(rop->showPage(rop), 0);
    EXPECT_EQ(count(13), 1) << "the complete one-step chain is drawn as a black mask";
    EXPECT_EQ(calls.back().slot, 2);
}

TEST_F(ReducerTest, AFailedReplayEndsTheRecordingAndLaterCallsGoOn) {
    ASSERT_EQ(rop->setRopMode(rop, 1, 0x88), 0);
    image({255, 0});
    roptest::self(rop->next)->failSlot = 14;
    EXPECT_EQ(rop->flush(rop), -1) << "the page refused the replayed image";
    roptest::self(rop->next)->failSlot = -1;
    calls.clear();
    ASSERT_EQ(rop->drawRectangle(rop, IMG_Point{0, 0}, IMG_Point{2, 2}, 0), 0);
    EXPECT_EQ(count(7), 1) << "passed on: no recording is left behind";
    ASSERT_EQ(rop->setRopMode(rop, 1, 0x88), 0);
    image({255, 0});
    EXPECT_EQ(rop->showPage(rop), 0);
}

TEST(RopBudget, TruncatedShareOfTheDisplayListHeap) {
    // 0x1800000 is 25165824; 0.3725 of it is 9374269.44, and the fraction is dropped.
    EXPECT_EQ(IMG_RopReducer_BudgetLimit(0x1800000), 9374269);
}

}  // namespace
