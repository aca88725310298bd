// The page-buffer generator through the generator dispatch (type 1): a white
// page, solid and ROP painting, masks, images and byte images painted at
// once into 3-byte pixels.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "render/pagemanager/PM_DLFormat.h"
#include "render/pagemanager/PM_Generator.h"
#include "render/pagemanager/PM_PageManager.h"
#include "render/pagemanager/PM_VBGenerator.h"
#include "render/pagemanager/tests/pm_fixture.h"

namespace {

// Small enough to check every pixel: 40 x 20 at 3 bytes each is 2400 bytes.
constexpr int32_t kW = 40, kH = 20;
constexpr int32_t kCopy = 12, kXor = 6;

class PageBuffer : public ::testing::Test {
protected:
    // The last argument of Create, 1, selects the page-buffer generator; the page opened fills its
    // maximum size exactly.
    void SetUp() override {
        generator = PM_Generator_Create(mem.context, &renderer, nullptr, kW, kH, 1);
        ASSERT_NE(generator, nullptr);
        ASSERT_EQ(PM_Generator_StartPage(generator, kW, kH, 1, 0), 0);
    }
    // Ending the page has to succeed after FinishPage and also with an object still open, since
    // several tests below never call EndObject.
    void TearDown() override {
        EXPECT_EQ(PM_Generator_EndPage(generator), 0);
        EXPECT_EQ(PM_Generator_Destroy(generator), 0);
    }
    // Rows follow each other without padding, 120 bytes apart: pixel (6, 4) starts at 3 * (4 * 40
    // + 6) = 498.
    const uint8_t* Pixel(int x, int y) { return PM_VBGenerator_PageBuffer(generator) + 3 * (y * kW + x); }
    // The braces take the two pointers as an iterator range, giving a copy of the pixel's three
    // bytes.
    std::vector<uint8_t> Bytes(int x, int y) { return {Pixel(x, y), Pixel(x, y) + 3}; }

    pmtest::Memory mem;
    PM_Renderer renderer{};
    PM_Generator* generator = nullptr;
};

TEST_F(PageBuffer, StartsWhiteAndHandsOutItsPage) {
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_EQ(Bytes(x, y), (std::vector<uint8_t>{255, 255, 255}));
    PM_DLPage* page = nullptr;
    ASSERT_EQ(PM_Generator_FinishPage(generator, &page), 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->width, uint32_t(kW));
    EXPECT_EQ(page->reserved1, 1u);
    EXPECT_TRUE(mem.Saw("PM : PageBuffer  1 (w:   40 x h:   20)\n"));
}

TEST_F(PageBuffer, SolidCopyAndXorRectangles) {
    // The upper three bytes of the colour land in the pixel in order, 10 20 30; the lowest byte is
    // not painted.
    ASSERT_EQ(PM_Generator_BeginObject(generator, 0, 0x10203000u, nullptr, kCopy), 0);
    // Rows come first, then columns, both ends included: rows 2 to 4, columns 3 to 6. Hence (6, 4)
    // is painted and (7, 4) is not.
    const PM_ClipRect box{2, 4, 3, 6};
    ASSERT_EQ(PM_Generator_FillPixelRect(generator, &box), 0);
    ASSERT_EQ(PM_Generator_EndObject(generator), 0);
    EXPECT_EQ(Bytes(3, 2), (std::vector<uint8_t>{0x10, 0x20, 0x30}));
    EXPECT_EQ(Bytes(6, 4), (std::vector<uint8_t>{0x10, 0x20, 0x30}));
    EXPECT_EQ(Bytes(7, 4), (std::vector<uint8_t>{255, 255, 255}));
    ASSERT_EQ(PM_Generator_BeginObject(generator, 0, 0xFF00FF00u, nullptr, kXor), 0);
    // Row 3, columns 0 to 4, crosses both the painted box and the white page, so the XOR is
    // checked over two backgrounds.
    const PM_Run run{3, 0, 4};
    ASSERT_EQ(PM_Generator_FillRun(generator, &run), 0);
    ASSERT_EQ(PM_Generator_EndObject(generator), 0);
    EXPECT_EQ(Bytes(3, 3), (std::vector<uint8_t>{0x10 ^ 0xFF, 0x20, 0x30 ^ 0xFF}));
    EXPECT_EQ(Bytes(0, 3), (std::vector<uint8_t>{0, 255, 0}));
}

TEST_F(PageBuffer, MaskPaintsItsSetBitsScaled) {
    ASSERT_EQ(PM_Generator_BeginObject(generator, 0, 0x00000000u, nullptr, kCopy), 0);
    // The highest bit is the leftmost pixel, and each row starts a new byte.
    const uint8_t bits[2] = {0x80, 0x40};  // 2 x 2: (0,0) and (1,1)
    // Doubled to 4 x 4 at (10, 5), so each bit covers 2 x 2 pixels: the first set bit gives
    // columns 10 to 11 of rows 5 to 6, the second columns 12 to 13 of rows 7 to 8.
    const PM_Mask mask{10, 5, 2, 2, 4, 4, 1, bits};
    ASSERT_EQ(PM_Generator_DrawMask(generator, &mask), 0);
    EXPECT_EQ(Bytes(10, 5)[0], 0);
    EXPECT_EQ(Bytes(11, 6)[0], 0);
    EXPECT_EQ(Bytes(12, 5)[0], 255);
    EXPECT_EQ(Bytes(13, 7)[0], 0);
    // Row (8 - 5) / 2 = 1, column 0 of the mask: a clear bit leaves the page white.
    EXPECT_EQ(Bytes(10, 8)[0], 255);
}

TEST_F(PageBuffer, ImagesAreCopiedOrScaledThroughTheirPalettes) {
    ASSERT_EQ(PM_Generator_BeginObject(generator, 0, 0, nullptr, kCopy), 0);
    PM_Image image{4, 2, 6, 2, 3, 1, 2, 0, -1, nullptr, nullptr};  // 3 x 1 indexed, twice as wide and tall
    ASSERT_EQ(PM_Generator_BeginImage(generator, &image), 0);
    // BeginImage fills in these fields; the test then writes the image data straight into the
    // buffer.
    ASSERT_EQ(image.spooled, 0);
    ASSERT_NE(image.buffer, nullptr);
    // A grey palette, entry i being (i, i, i), makes each painted byte equal to its pixel index.
    // Its 256 entries take 768 bytes, and the indices follow.
    for (int i = 0; i < 256; ++i) image.buffer[3 * i] = image.buffer[3 * i + 1] = image.buffer[3 * i + 2] = uint8_t(i);
    const uint8_t pixels[3] = {10, 20, 30};
    std::memcpy(image.buffer + 768, pixels, 3);
    ASSERT_EQ(PM_Generator_StartImageRuns(generator), 0);
    for (int16_t row = 2; row <= 3; ++row) {
        const PM_Run run{row, 0, 39};  // clipped to the image
        ASSERT_EQ(PM_Generator_AddImageRun(generator, &run), 0);
    }
    ASSERT_EQ(PM_Generator_EndImageRuns(generator), 0);
    // Page column 4 + x shows source pixel x / 2, and both rows repeat the single source row.
    const int want[6] = {10, 10, 20, 20, 30, 30};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(Bytes(4 + x, 2)[1], want[x]) << x;
        EXPECT_EQ(Bytes(4 + x, 3)[1], want[x]) << x;
    }
    EXPECT_EQ(Bytes(3, 2)[0], 255);
    EXPECT_EQ(Bytes(10, 2)[0], 255);
}

TEST_F(PageBuffer, ByteImageBlendsTheColourByCoverage) {
    ASSERT_EQ(PM_Generator_BeginObject(generator, 0, 0x00408000u, nullptr, kCopy), 0);
    PM_ByteImage image{0, 0, 3, 1, 3, 1, -1, nullptr, nullptr};
    ASSERT_EQ(PM_Generator_BeginByteImage(generator, &image), 0);
    ASSERT_NE(image.buffer, nullptr);
    // One coverage byte per pixel: none, about half, full.
    image.buffer[0] = 0;
    image.buffer[1] = 128;
    image.buffer[2] = 255;
    const PM_Run run{0, 0, 2};
    ASSERT_EQ(PM_Generator_DrawByteImageRuns(generator, &run, 1), 0);
    EXPECT_EQ(Bytes(0, 0), (std::vector<uint8_t>{255, 255, 255}));
    // Unscaled: (255 x 127 + colour x 128) >> 8, about half way.
    EXPECT_EQ(Bytes(1, 0), (std::vector<uint8_t>{(255 * 127) >> 8, (255 * 127 + 0x40 * 128) >> 8,
                                                 (255 * 127 + 0x80 * 128) >> 8}));
    // The ends must be exact, which the formula alone would miss: at full coverage 0x40 would
    // become (0x40 * 255) >> 8 = 63 instead of 64, and at zero coverage white would drop to 254.
    EXPECT_EQ(Bytes(2, 0), (std::vector<uint8_t>{0x00, 0x40, 0x80}));
}

}  // namespace
