// Raster manager: where image data goes, the band budget, pattern lookup and
// reduction, and the save/restore copies of the fallback.
#include <unistd.h>

#include <cstring>

#include "render/pagemanager/PM_DLRasterManager.h"
#include "render/pagemanager/tests/pm_fixture.h"

namespace {

class DLRaster : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(mem.context, nullptr);
        rm = PM_DLRasterManager_Create(mem.context, kMaxWidth, 2000);
        ASSERT_NE(rm, nullptr);
        ASSERT_EQ(PM_DLRasterManager_StartPage(rm, 1000, 1000), 0);
    }
    void TearDown() override { PM_DLRasterManager_Destroy(rm); }

    static PM_Image Image(int32_t x, int32_t y, int32_t width, int32_t height, int32_t kind = 0) {
        return PM_Image{x, y, width, height, width, height, kind, 0, -1, nullptr, nullptr};
    }
    PM_DLImageRecord* Add(PM_Image* image, int32_t expectResult = 0) {
        PM_DLImageRecord* record = nullptr;
        EXPECT_EQ(PM_DLRasterManager_AddImage(rm, image, &record, 12, nullptr), expectResult);
        return record;
    }
    std::vector<uint8_t> SpoolBytes(int32_t offset, size_t count) {
        std::vector<uint8_t> bytes(count);
        std::fflush(rm->spoolFile);
        EXPECT_EQ(pread(fileno(rm->spoolFile), bytes.data(), count, offset), (ssize_t)count);
        return bytes;
    }

    static constexpr int32_t kMaxWidth = 1000;  // band budget 192,000 bytes
    pmtest::Memory mem;
    PM_DLRasterManager* rm = nullptr;
};

TEST_F(DLRaster, SmallImagesStayInMemoryLargeOnesAreSpooled) {
    PM_Image small = Image(0, 5000, 4000, 1);  // 12,000 bytes, off the page: no band cost
    PM_DLImageRecord* a = Add(&small);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(small.spooled, 0);
    EXPECT_EQ(small.file, nullptr);
    EXPECT_EQ(a->pixels, small.buffer);
    EXPECT_EQ(a->spoolOffset, -1);
    PM_Image large = Image(0, 5000, 6000, 1);  // 18,000 bytes
    PM_DLImageRecord* b = Add(&large);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(large.spooled, 1);
    EXPECT_EQ(large.file, rm->spoolFile);
    EXPECT_EQ(b->pixels, nullptr);
    EXPECT_EQ(b->spoolOffset, 0);
    EXPECT_EQ(rm->spoolFill, 18000);
    // Palettes always stay in memory.
    PM_Image paletted = Image(0, 5000, 20000, 1, 2);
    PM_DLImageRecord* c = Add(&paletted);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(paletted.spooled, 1);
    EXPECT_EQ(c->palette, paletted.buffer);
    EXPECT_EQ(c->spoolOffset, 18000);
}

TEST_F(DLRaster, BandBudget) {
    // 100 x 16 RGB source rows in one band: 100 * 16 * 4 = 6,400 bytes of 192,000.
    PM_Image fits = Image(0, 0, 100, 16);
    ASSERT_NE(Add(&fits), nullptr);
    EXPECT_EQ(rm->bands[0].committed, 6400);
    // A first image larger than the budget is admitted to an empty band...
    PM_Image huge = Image(0, 32, 4000, 16);  // band 2, 256,000 bytes
    ASSERT_NE(Add(&huge), nullptr);
    EXPECT_EQ(rm->bands[2].committed, 192000);
    // ...and a second one in that band is refused softly.
    mem.texts.clear();
    PM_Image second = Image(0, 32, 10, 1);
    EXPECT_EQ(Add(&second), nullptr);
    EXPECT_TRUE(mem.Saw("PM : DLRaster [Lack of RND Memory (Image)] \n"));
    EXPECT_EQ(rm->bands[2].imageCount, 1);
    // An image wholly off the page costs nothing but is stored.
    PM_Image outside = Image(2000, 32, 4000, 16);
    ASSERT_NE(Add(&outside), nullptr);
    EXPECT_EQ(rm->bands[2].committed, 192000);
}

TEST_F(DLRaster, SpoolLimits) {
    // Past any spool file: hard error.
    PM_Image enormous = Image(0, 30000, 16384, 5462);  // 268,468,224 bytes
    EXPECT_EQ(Add(&enormous, 1), nullptr);
    // Only together with what is spooled: soft failure.
    rm->spoolFill = PM_DLRASTER_SPOOL_LIMIT - 1000;
    PM_Image large = Image(0, 5000, 6000, 1);
    EXPECT_EQ(Add(&large), nullptr);
    EXPECT_TRUE(mem.Saw("PM : DLRaster [Overflow Image File Size] \n"));
}

TEST_F(DLRaster, SmallImageWithoutMemoryIsSpooledUnderTheSameChecks) {
    // Pin the high end so that no new block of the image's size can be had;
    // the leftover of the manager's own allocations still holds a record.
    mem.context->dlHeap->highLimit = mem.context->dlHeap->highUnits;
    PM_Image small = Image(0, 5000, 5333, 1);  // 15,999 bytes: below the memory limit
    PM_DLImageRecord* spooled = Add(&small);
    ASSERT_NE(spooled, nullptr);
    EXPECT_EQ(small.spooled, 1);
    EXPECT_EQ(spooled->spoolOffset, 0);
    // With the spool file nearly full it is refused, not spooled past the limit.
    rm->spoolFill = PM_DLRASTER_SPOOL_LIMIT - 100;
    PM_Image again = Image(0, 5000, 5333, 1);
    EXPECT_EQ(Add(&again), nullptr);
    EXPECT_TRUE(mem.Saw("PM : DLRaster [Overflow Image File Size] \n"));
    // Without a spool file it is a hard error, not a null file handed out.
    rm->spoolFill = 0;
    IMG_Memory_CloseFile(mem.context, rm->spoolFile);
    rm->spoolFile = nullptr;
    PM_Image third = Image(0, 5000, 5333, 1);
    EXPECT_EQ(Add(&third, 1), nullptr);
}

TEST_F(DLRaster, PatternLookupAndTwoColourReduction) {
    uint8_t mask[4] = {0xFF, 0, 0, 0xFF};
    PM_Pattern withId{0, 0, 2, 2, 0, 0x10203000, 0, mask, 17};
    PM_DLPatternRecord *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(PM_DLRasterManager_AddPattern(rm, &withId, &a, 0xF0), 0);
    ASSERT_EQ(PM_DLRasterManager_AddPattern(rm, &withId, &b, 0xF0), 0);
    ASSERT_EQ(PM_DLRasterManager_AddPattern(rm, &withId, &c, 0x5A), 0);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a->colour1[0], 0x10);
    EXPECT_EQ(a->colour1[2], 0x30);

    struct Case {
        const char* name;
        std::vector<uint8_t> pixels;  // four bytes per pixel
        int32_t kind;
        std::vector<uint8_t> data;
        uint8_t colour1, colour2;  // first bytes
    } cases[] = {
        {"black and white", {0, 0, 0, 9, 255, 255, 255, 9, 255, 255, 255, 9, 0, 0, 0, 9}, 1, {0xFF, 0, 0, 0xFF}, 0, 255},
        {"one colour", {7, 7, 7, 0, 7, 7, 7, 1, 7, 7, 7, 2, 7, 7, 7, 3}, 1, {0xFF, 0xFF, 0xFF, 0xFF}, 7, 7},
        {"three colours", {1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0, 1, 1, 1, 0}, 2, {1, 1, 1, 0}, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PM_Pattern raster{3, 1, 2, 2, 2, 0, 0, k.pixels.data(), -1};
        PM_DLPatternRecord* r = nullptr;
        ASSERT_EQ(PM_DLRasterManager_AddPattern(rm, &raster, &r, 0xF0), 0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->kind, k.kind);
        EXPECT_EQ(r->phaseX, 1);
        EXPECT_EQ(r->phaseY, 1);
        EXPECT_EQ(std::vector<uint8_t>(r->data, r->data + 4), k.data);
        if (k.kind == 1) {
            EXPECT_EQ(r->colour1[0], k.colour1);
            EXPECT_EQ(r->colour2[0], k.colour2);
            EXPECT_EQ(r->colour1[3], 0);
        }
    }
    // Bad records are hard errors.
    PM_Pattern bad = withId;
    bad.kind = 3;
    EXPECT_EQ(PM_DLRasterManager_AddPattern(rm, &bad, &a, 0xF0), 1);
    bad = withId;
    bad.width = 1001;
    EXPECT_EQ(PM_DLRasterManager_AddPattern(rm, &bad, &a, 0xF0), 1);
}

TEST_F(DLRaster, SaveAndRestoreKeepTheContent) {
    uint8_t mask[4] = {0xFF, 0, 0xFF, 0};
    PM_Pattern pattern{0, 0, 2, 2, 0, 0x01020300, 0, mask, 5};
    PM_DLPatternRecord* patternRecord = nullptr;
    ASSERT_EQ(PM_DLRasterManager_AddPattern(rm, &pattern, &patternRecord, 0xF0), 0);
    PM_Image image = Image(10, 10, 4, 2, 2);  // 8 bits with a palette
    PM_DLImageRecord* record = nullptr;
    ASSERT_EQ(PM_DLRasterManager_AddImage(rm, &image, &record, 0xF0, patternRecord), 0);
    ASSERT_EQ(image.spooled, 0);
    for (int32_t i = 0; i < 768 + 8; ++i) image.buffer[i] = (uint8_t)(i * 7);
    std::vector<uint8_t> pixels(record->pixels, record->pixels + 8);
    std::vector<uint8_t> palette(record->palette, record->palette + 768);

    ASSERT_EQ(PM_DLRasterManager_SaveImage(rm, record), 0);
    ASSERT_EQ(PM_DLRasterManager_Reset(rm), 0);
    PM_DLImageRecord* restored = nullptr;
    ASSERT_EQ(PM_DLRasterManager_RestoreImage(rm, &restored), 0);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->pixels, nullptr);
    EXPECT_EQ(restored->spoolOffset, 0);
    EXPECT_EQ(rm->spoolFill, 8);
    EXPECT_EQ(SpoolBytes(0, 8), pixels);
    EXPECT_EQ(std::vector<uint8_t>(restored->palette, restored->palette + 768), palette);
    EXPECT_EQ(restored->destWidth, 4);
    EXPECT_EQ(restored->rop, 0xF0);
    const auto* restoredPattern = static_cast<const PM_DLPatternRecord*>(restored->pattern);
    ASSERT_NE(restoredPattern, nullptr);
    EXPECT_EQ(restoredPattern->id, -1);
    EXPECT_EQ(std::vector<uint8_t>(restoredPattern->data, restoredPattern->data + 4),
              std::vector<uint8_t>(mask, mask + 4));
    EXPECT_TRUE(mem.Saw("PM : RestoreImage is succeeded \n"));
    EXPECT_EQ(rm->savedImageFile, nullptr);
    EXPECT_EQ(rm->savedPatternFile, nullptr);
    // Nothing is left on disk but the spool file.
    EXPECT_EQ(mem.FilesLeft(), 1u);
}

TEST_F(DLRaster, FailedCopiesAreReportedAsFailures) {
    // A spooled image whose pixels never reached the spool file cannot be saved.
    PM_Image large = Image(0, 5000, 6000, 1);
    PM_DLImageRecord* record = Add(&large);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(large.spooled, 1);
    EXPECT_EQ(PM_DLRasterManager_SaveImage(rm, record), 1);
    // A saved image whose file lost its pixels cannot be restored.
    std::vector<uint8_t> bytes(18000, 0x5A);
    ASSERT_EQ(std::fseek(rm->spoolFile, 0, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), rm->spoolFile), bytes.size());
    ASSERT_EQ(PM_DLRasterManager_SaveImage(rm, record), 0);
    ASSERT_EQ(std::fflush(rm->savedImageFile), 0);
    ASSERT_EQ(ftruncate(fileno(rm->savedImageFile), 100), 0);
    ASSERT_EQ(PM_DLRasterManager_Reset(rm), 0);
    PM_DLImageRecord* restored = nullptr;
    EXPECT_EQ(PM_DLRasterManager_RestoreImage(rm, &restored), 1);
    EXPECT_EQ(restored, nullptr);
    // Restore without a save.
    PM_DLPatternRecord* pattern = nullptr;
    EXPECT_EQ(PM_DLRasterManager_RestorePattern(rm, &pattern), 1);
}

}  // namespace
