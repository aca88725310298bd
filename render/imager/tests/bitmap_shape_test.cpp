// Bitmap shapes against the recording page manager: what BeginImage,
// DrawMask and DrawBitmap receive, the delivered pixels and colour tables,
// and the checks of the caller's sizes before anything is read.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/imager/IMG_BitmapShape.h"
#include "render/imager/IMG_TagFilter2Bit.h"
#include "render/imager/tests/imager_chain_fixture.h"

namespace {

// Draws image, mask and glyph shapes through the imager's page manager interface and checks the
// calls and bytes that come out at the recorder. A test fills a record, creates a shape from it,
// passes it to Draw, looks up the recorded call with Find and compares its arguments, and for
// images also the bytes left in the shared buffer. SetUp must attach that buffer before any
// drawing. A test that draws several times sets the recorder's count back to 0 first, because Find
// returns the earliest match.
class BitmapShapes : public ::testing::Test {
protected:
    void SetUp() override {
        tags = IMG_TagFilter2Bit_Create(im.context(), im.pmif());
        ASSERT_NE(tags, nullptr);
        im.recorder.imageBuffer = buffer.data();
    }
    void TearDown() override { tags->destroy(tags); }

    // Builds an upright image at the origin with one byte per pixel and unpadded rows. The matrix
    // maps user units to source pixels, so deviceScale 3 gives a = 1/3 and 100 pixels cover 300
    // units.
    static IMG_ImageRecord Gray(uint16_t w, uint16_t h, float deviceScale, float ratio) {
        IMG_ImageRecord r{};
        r.a = r.d = 1.0f / deviceScale;  // source pixels per user unit
        r.width = w;
        r.bytesPerRow = w;
        r.height = h;
        r.colorSpace = 1;
        r.order = 1;
        r.depth = 8;
        r.imageSize = static_cast<uint32_t>(w) * h;
        r.keepThin = 1;
        r.resolutionRatioX = r.resolutionRatioY = ratio;
        return r;
    }
    // Takes over the shape: it is destroyed whether or not drawing succeeded, so callers must not
    // touch it afterwards.
    int32_t Draw(IMG_BitmapShape* shape) {
        const int32_t rc = shape->draw(shape, im.pmif(), tags, &ctm);
        shape->destroy(shape);
        return rc;
    }
    // The result points into the recorder's own array, so it must be read before the count is
    // reset and something else is drawn.
    const PM_RecordedCall* Find(const char* op) const {
        for (int k = 0; k < im.recorder.count; ++k)
            if (std::strcmp(im.recorder.calls[k].op, op) == 0) return &im.recorder.calls[k];
        return nullptr;
    }

    chaintest::Imager im;
    IMG_TagFilter2Bit* tags = nullptr;
    // Identity, so the matrix in each record alone decides the place and size on the device.
    IMG_Matrix ctm{1, 0, 0, 1, 0, 0};
    // The 0xCD filling shows which bytes a delivery left alone. The largest one here, a 768-byte
    // table with 200 x 200 pixels, takes 40768 of the 262144 bytes.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 18, 0xCD);
};

TEST_F(BitmapShapes, GrayImageIsReducedToItsOwnResolutionBehindAnInvertedRamp) {
    std::vector<uint8_t> pixels(100 * 100);
    // The period 251 does not divide the row length of 100, so neighbouring rows differ and a
    // wrong row offset shows up.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 251);
    struct Case {
        float ratio;
        int64_t columns;
    } cases[] = {{0.25f, 75}, {1.0f, 100}};
    // The image covers 300 device pixels. Ratio 0.25 asks for 300 x 0.25 = 75 columns; ratio 1
    // would ask for 300, but the source has 100 and no more are expected.
    for (const Case& c : cases) {
        im.recorder.count = 0;
        const IMG_ImageRecord r = Gray(100, 100, 3.0f, c.ratio);
        IMG_BitmapShape* s = IMG_ImageShape_Create(im.context(), &r, nullptr, nullptr, pixels.data(), nullptr);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(Draw(s), 0);
        const PM_RecordedCall* begin = Find("BeginImage");
        ASSERT_NE(begin, nullptr);
        EXPECT_EQ(begin->i[2], 300);
        EXPECT_EQ(begin->i[3], 300);
        EXPECT_EQ(begin->i[4], c.columns);
        EXPECT_EQ(begin->i[5], c.columns);
        EXPECT_EQ(begin->i[6], 2);  // one byte per pixel with a 768-byte table
        // The inversion sits in the table: entry 0 is 255 and entry 255 is 0, while the pixel
        // bytes behind it stay as in the source.
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(buffer[3 * i], 255 - i) << i;
            ASSERT_EQ(buffer[3 * i + 2], 255 - i) << i;
        }
        // Point samples of the source at 100 / 75 source pixels per pixel (identity at ratio 1).
        const float step = c.ratio == 1.0f ? 1.0f : 1.0f / (3.0f * 75.0f / 300.0f);
        for (int y = 0; y < c.columns; y += 7) {
            for (int x = 0; x < c.columns; x += 5) {
                const int sx = static_cast<int>(step * x), sy = static_cast<int>(step * y);
                // Rows follow the table without padding. At 75 columns the step is 1.333, so x =
                // 5, y = 7 reads source column 6 of row 9, which is pixels[906].
                ASSERT_EQ(buffer[768 + y * c.columns + x], pixels[sy * 100 + sx]) << x << "," << y;
            }
        }
        ASSERT_NE(Find("EndImage"), nullptr);
    }
}

TEST_F(BitmapShapes, EnlargedImageGoesThroughTheSmootherAtTwiceItsSize) {
    // Few values in the first row: the smoother replicates pixels.
    std::vector<uint8_t> pixels(100 * 100);
    // Column modulo 8 sets the high part and row modulo 13 the low part: i = 205 is row 2, column
    // 5, giving 5 x 16 + 2 = 82. The first row thus has eight different values.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i % 100 % 8) * 16 + i / 100 % 13);
    IMG_ImageRecord r = Gray(100, 100, 4.0f, 1.0f);
    r.smoothFlagB = 1;
    r.d = -r.d;  // upside down: the doubled rows come in device order
    // With d negative the origin has to be the far edge: source row 0 lies at 400 and the rows run
    // back to 0, so the image still covers 0 to 400.
    r.y = 400;
    IMG_BitmapShape* s = IMG_ImageShape_Create(im.context(), &r, nullptr, nullptr, pixels.data(), nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Draw(s), 0);
    const PM_RecordedCall* begin = Find("BeginImage");
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(begin->i[2], 400);
    EXPECT_EQ(begin->i[4], 200);
    EXPECT_EQ(begin->i[5], 200);
    EXPECT_EQ(begin->i[6], 2);
    for (int y = 0; y < 200; y += 13) {
        for (int x = 0; x < 200; x += 11) {
            // Each source pixel fills a 2 x 2 block and the last source row comes first: x = 11, y
            // = 13 reads column 5 of row 99 - 6 = 93.
            ASSERT_EQ(buffer[768 + y * 200 + x], pixels[(99 - y / 2) * 100 + x / 2]) << x << "," << y;
        }
    }
}

TEST_F(BitmapShapes, SmallGrayImageIsDeliveredAsRgbWithoutTable) {
    std::vector<uint8_t> pixels(100, 200);
    // One odd pixel at the front shows both order and inversion: 10 becomes 245 three times, then
    // 200 becomes 55 three times.
    pixels[0] = 10;
    const IMG_ImageRecord r = Gray(10, 10, 2.0f, 1.0f);
    IMG_BitmapShape* s = IMG_ImageShape_Create(im.context(), &r, nullptr, nullptr, pixels.data(), nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Draw(s), 0);
    const PM_RecordedCall* begin = Find("BeginImage");
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(begin->i[2], 20);
    EXPECT_EQ(begin->i[4], 10);
    EXPECT_EQ(begin->i[6], 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 6), (std::vector<uint8_t>{245, 245, 245, 55, 55, 55}));
}

TEST_F(BitmapShapes, OneBitGrayImageGetsATwoEntryTable) {
    // The table of a one-bit image is 6 bytes: the pixels follow at once.
    const uint8_t bits[2] = {0xA0, 0x40};
    IMG_ImageRecord r = Gray(3, 2, 100.0f, 1.0f);
    r.depth = 1;
    r.bytesPerRow = 1;
    r.imageSize = 2;
    IMG_BitmapShape* s = IMG_ImageShape_Create(im.context(), &r, nullptr, nullptr, bits, nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Draw(s), 0);
    EXPECT_EQ(Find("BeginImage")->i[6], 1);
    // Entry 0 is white and entry 1 black, so the inversion is again in the table and the source
    // bits 101 and 010 pass unchanged, one byte a row.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 8),
              (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 0xA0, 0x40}));
    EXPECT_EQ(buffer[8], 0xCD);  // nothing beyond the two rows
}

TEST_F(BitmapShapes, CallerSizesAndPalettesAreCheckedBeforeAnyRead) {
    // The palette really has 48 bytes even for the case that declares 47, so it is the declared
    // size that must cause the refusal.
    std::vector<uint8_t> pixels(64, 1), palette(48, 2);
    struct Case {
        const char* what;
        std::function<void(IMG_ImageRecord&)> change;
        bool withPalette;
    } cases[] = {
        {"row bytes below the width", [](IMG_ImageRecord& r) { r.bytesPerRow = 3; }, false},
        {"image size below the rows", [](IMG_ImageRecord& r) { r.imageSize = 15; }, false},
        {"RGB rows of one byte a pixel", [](IMG_ImageRecord& r) { r.colorSpace = 0; }, false},
        {"palette on a gray image", [](IMG_ImageRecord& r) { r.paletteEntries = 2; r.paletteByteSize = 2; }, true},
        {"palette image without palette", [](IMG_ImageRecord& r) { r.colorSpace = 2; }, false},
        {"palette shorter than its entries",
         [](IMG_ImageRecord& r) { r.colorSpace = 2; r.paletteEntries = 16; r.paletteByteSize = 47; }, true},
        {"one-bit RGB palette of 3 entries",
         [](IMG_ImageRecord& r) { r.colorSpace = 2; r.depth = 1; r.paletteEntries = 3; r.paletteByteSize = 9; }, true},
        {"y ratio 0", [](IMG_ImageRecord& r) { r.resolutionRatioY = 0; }, false},
        {"y ratio 1.5", [](IMG_ImageRecord& r) { r.resolutionRatioY = 1.5f; }, false},
        {"depth 2", [](IMG_ImageRecord& r) { r.depth = 2; }, false},
    };
    for (const Case& c : cases) {
        // Every case starts from a valid 4 x 4 image with 4 bytes a row and 16 in all, so the
        // change made next is the sole reason for a null shape.
        IMG_ImageRecord r = Gray(4, 4, 1.0f, 1.0f);
        c.change(r);
        EXPECT_EQ(IMG_ImageShape_Create(im.context(), &r, nullptr, c.withPalette ? palette.data() : nullptr,
                                        pixels.data(), nullptr),
                  nullptr)
            << c.what;
    }
    IMG_ImageMaskRecord m{};
    m.a = m.d = 1;
    m.width = 9;
    m.height = 3;
    m.dataSize = 5;  // 2 bytes a row
    // Nine one-bit pixels need 2 bytes, so three rows need 6: a size of 5 is refused and 6 is
    // accepted.
    EXPECT_EQ(IMG_ImageMaskShape_Create(im.context(), &m, pixels.data()), nullptr);
    m.dataSize = 6;
    IMG_BitmapShape* s = IMG_ImageMaskShape_Create(im.context(), &m, pixels.data());
    ASSERT_NE(s, nullptr);
    s->destroy(s);
    EXPECT_EQ(im.recorder.count, 0);
}

TEST_F(BitmapShapes, ImageFromAFileEqualsTheSameImageInMemory) {
    std::vector<uint8_t> pixels(3 * 9 * 7);
    // 13 is odd, so the 189 bytes are all different modulo 256 and any misplaced byte is noticed.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13);
    const std::string path = im.dir + "picture.bgr";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(pixels.data(), 1, pixels.size(), f);
    std::fclose(f);
    IMG_ImageRecord r = Gray(9, 7, 1.0f, 0.5f);
    r.colorSpace = 0;
    r.bytesPerRow = 27;
    r.imageSize = static_cast<uint32_t>(pixels.size());
    r.b = r.c = 0;
    r.a = -1;  // mirrored: walked from the row ends
    r.x = 20;
    std::vector<uint8_t> fromMemory;
    for (int pass = 0; pass < 2; ++pass) {
        // Refilled so that the second pass cannot succeed on bytes left by the first.
        std::fill(buffer.begin(), buffer.end(), 0xCD);
        IMG_BitmapShape* s = IMG_ImageShape_Create(im.context(), &r, nullptr, nullptr,
                                                   pass == 0 ? pixels.data() : nullptr, pass == 0 ? nullptr : path.c_str());
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(Draw(s), 0);
        // Half of 9 x 7 rounds to 5 x 4 pixels of three bytes, 60 in all. They are copied because
        // the next pass overwrites the buffer.
        std::vector<uint8_t> got(buffer.begin(), buffer.begin() + 3 * 5 * 4);
        if (pass == 0) fromMemory = got;
        else EXPECT_EQ(got, fromMemory);
    }
    EXPECT_EQ(fromMemory[0], pixels[3 * 8]);  // the last pixel of the first row comes first

    // An image whose file is missing, or shorter than its rows, fails with nothing drawn or left.
    im.recorder.count = 0;
    EXPECT_EQ(IMG_ImageShape_Create(im.context(), &r, nullptr, nullptr, nullptr, (im.dir + "absent").c_str()), nullptr);
    // Eight rows need 216 bytes and the file has 189.
    r.height = 8;
    r.imageSize = 27 * 8;
    EXPECT_EQ(IMG_ImageShape_Create(im.context(), &r, nullptr, nullptr, nullptr, path.c_str()), nullptr);
    r.height = 7;
    r.imageSize = 27 * 7;
    // As gray the image needs just 63 bytes, so the file is long enough and the refusal comes from
    // the colour space.
    r.colorSpace = 1;  // file rows are read as BGR only
    r.bytesPerRow = 9;
    r.imageSize = 9 * 7;
    EXPECT_EQ(IMG_ImageShape_Create(im.context(), &r, nullptr, nullptr, nullptr, path.c_str()), nullptr);
    EXPECT_EQ(im.recorder.count, 0);
    // Searching backwards from position 0 can match only at the start of a name, so this checks
    // that no file with the prefix remains in the directory.
    for (const auto& e : std::filesystem::directory_iterator(im.dir))
        EXPECT_EQ(e.path().filename().string().rfind("tmpzb_", 0), std::string::npos) << e.path();
}

TEST_F(BitmapShapes, MasksAreTurnedByTheResamplerAndThinOnesKeepAColumn) {
    const uint8_t bits[4] = {0x80, 0x00, 0x00, 0x40};  // 2 x ... 10 x 2 mask: pixel (0,0) and (9,1)
    IMG_ImageMaskRecord m{};
    m.width = 10;
    m.height = 2;
    m.dataSize = 4;
    m.polarity = 1;
    m.keepThin = 1;
    m.b = 1;
    m.c = -1;  // a quarter turn
    m.x = 30;
    IMG_BitmapShape* s = IMG_ImageMaskShape_Create(im.context(), &m, bits);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Draw(s), 0);
    const PM_RecordedCall* mask = Find("DrawMask");
    ASSERT_NE(mask, nullptr);
    EXPECT_NE(mask->p, static_cast<const void*>(bits));  // resampled even without reduction
    // The quarter turn swaps the sides: 10 columns by 2 rows become 10 rows by 2 columns.
    EXPECT_EQ(mask->i[2], 10);  // rows
    EXPECT_EQ(mask->i[3], 2);   // columns
    EXPECT_EQ(mask->i[6], 1);

    im.recorder.count = 0;
    IMG_ImageMaskRecord thin{};
    thin.width = 1;
    thin.height = 2;
    thin.dataSize = 2;
    thin.polarity = 1;
    thin.keepThin = 1;
    thin.a = 2.5f;  // 0.4 device pixels wide
    thin.d = 1;
    // The mask spans 10.1 to 10.5, so its middle, 10.3, rounds to column 10. Its width of 0.4
    // would round to nothing, yet with keepThin set one column is expected.
    thin.x = 10.1f;
    s = IMG_ImageMaskShape_Create(im.context(), &thin, bits);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Draw(s), 0);
    mask = Find("DrawMask");
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->i[0], 10);  // the rounded middle
    EXPECT_EQ(mask->i[5], 1);   // one device column
}

TEST_F(BitmapShapes, GlyphBitmapGoesToDrawBitmapAtItsCorner) {
    // An 18-byte header followed by two rows of 2 bytes. The fields are written with memcpy
    // because a byte array need not be aligned for floats.
    uint8_t glyph[18 + 4] = {};
    const float dx = 2, dy = 3;
    std::memcpy(glyph + 4, &dx, 4);
    std::memcpy(glyph + 8, &dy, 4);
    const uint16_t rows = 2, width = 12;
    std::memcpy(glyph + 12, &rows, 2);
    std::memcpy(glyph + 14, &width, 2);
    glyph[16] = 2;
    IMG_BitmapShape* s = IMG_GlyphShape_Create(im.context(), IMG_Point{40, 50}, glyph);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Draw(s), 0);
    const PM_RecordedCall* bitmap = Find("DrawBitmap");
    ASSERT_NE(bitmap, nullptr);
    // The glyph's offset is added to the given point: 40 + 2 and 50 + 3.
    EXPECT_EQ(bitmap->i[0], 42);
    EXPECT_EQ(bitmap->i[1], 53);
    EXPECT_EQ(bitmap->i[2], 2);   // rows
    EXPECT_EQ(bitmap->i[3], 16);  // columns: row bytes x 8
    // The bits are handed on in place, not copied, so the glyph's memory must outlive the drawing.
    EXPECT_EQ(bitmap->p, static_cast<const void*>(glyph + 18));
}

}  // namespace
