// A renderer state with only what the band painters use: tag tables as the
// renderer fills them, a tag line, work arrays and one line of pixels.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "render/pagemanager/PM_DLRasterManager.h"
#include "render/renderer/RND_DLRasterSupport.h"
#include "render/renderer/RND_DLRenderer.h"

// The state holds pointers into this object's own vectors. A copy would still point at the
// original's, and a test that grows tags must set state.tagLine again.
struct BandLine {
    RND_DLRendererState state{};
    std::vector<uint32_t> tags, work0, work1, work2;
    std::vector<uint8_t> pixels;

    // The tag words are rounded up, so 40 pixels take 3 words, and the unused tags at the end
    // start at 3 too.
    explicit BandLine(int32_t maxWidth, int32_t bytesPerPixel = 4)
        : tags((maxWidth + 15) / 16, 0xFFFFFFFFu), work0(maxWidth), work1(maxWidth), work2(maxWidth),
          pixels(static_cast<size_t>(maxWidth) * bytesPerPixel) {
        state.maxWidth = state.width = maxWidth;
        state.tagLine = tags.data();
        state.work0 = work0.data();
        state.work1 = work1.data();
        state.work2 = work2.data();
        for (int k = 0; k < 16; ++k) {
            // The left mask covers pixels 0 to k of a word and the right mask pixels k to 15: for
            // k = 0 they are 0xC0000000 and all ones. The left mask for k = 15 is set apart
            // because its shift would be 32, which is undefined for a 32-bit value.
            state.tagLeftMask[k] = k == 15 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> (2 * k + 2));
            state.tagRightMask[k] = 0xFFFFFFFFu >> (2 * k);
        }
        // Each word repeats one tag 16 times, so tag 1, binary 01, becomes 0x55555555.
        const uint32_t fills[4] = {0, 0x55555555u, 0xAAAAAAAAu, 0xFFFFFFFFu};
        std::memcpy(state.tagFill, fills, sizeof fills);
        state.internalMask = 0x00FFFFFFu;
        state.pixelMask = 0x00FFFFFFu;
    }
    // Pixel 0 sits in the top two bits: x = 17 is read from word 1 with a shift of 28.
    int Tag(int32_t x) const { return (tags[x / 16] >> (30 - 2 * (x % 16))) & 3; }
    uint32_t Pixel(int32_t x) const {
        uint32_t v;
        std::memcpy(&v, pixels.data() + 4 * x, 4);
        return v;
    }
    void SetPixel(int32_t x, uint32_t v) { std::memcpy(pixels.data() + 4 * x, &v, 4); }
};

// An image whose every source row is held by its band state.
struct BandImage {
    PM_DLImageRecord record{};
    RND_ImageBandState band{};
    std::vector<uint8_t> rows;

    // The same seed and sizes give the same rows, so a case can be repeated.
    BandImage(int16_t x, int16_t y, uint16_t sourceWidth, uint16_t sourceHeight, uint16_t destWidth,
              uint16_t destHeight, int32_t bytesPerPixel, uint32_t seed) {
        record.type = 1;
        record.x = x;
        record.y = y;
        record.sourceWidth = sourceWidth;
        record.sourceHeight = sourceHeight;
        record.destWidth = destWidth;
        record.destHeight = destHeight;
        rows.resize(static_cast<size_t>(sourceWidth) * sourceHeight * bytesPerPixel);
        std::mt19937 rng(seed);
        for (size_t i = 0; i < rows.size(); ++i) {
            // The fourth byte of a 4-byte pixel is 0, and the generator is not advanced for it.
            rows[i] = (bytesPerPixel == 4 && i % 4 == 3) ? 0 : static_cast<uint8_t>(rng());
        }
        band.image = &record;
        band.rowBuffer = rows.data();
        band.firstRow = 0;
        // Both scales are source pixels per device pixel, so an enlargement is below 1.
        band.xScale = static_cast<double>(sourceWidth) / destWidth;
        band.yScale = static_cast<double>(sourceHeight) / destHeight;
        band.tag = -1;
        // Record and band point at each other, so the object has to stay where it was built.
        record.renderNode = &band;
    }
    uint64_t Value() { return reinterpret_cast<uintptr_t>(&record); }
    // Valid for 4-byte rows only, since the offset counts four bytes per pixel.
    uint32_t Source4(int32_t column, int32_t sourceRow) const {
        uint32_t v;
        std::memcpy(&v, rows.data() + 4 * (static_cast<size_t>(sourceRow) * record.sourceWidth + column), 4);
        return v;
    }
};

struct BandPattern {
    PM_DLPatternRecord record{};
    std::vector<uint8_t> data;

    BandPattern(uint8_t kind, uint16_t width, uint16_t height, int16_t phaseX, int16_t phaseY,
                std::vector<uint8_t> tile, uint32_t colour1 = 0, uint32_t colour2 = 0)
        : data(std::move(tile)) {
        record.kind = kind;
        record.width = width;
        record.height = height;
        record.phaseX = phaseX;
        record.phaseY = phaseY;
        std::memcpy(record.colour1, &colour1, 4);
        std::memcpy(record.colour2, &colour2, 4);
        // Taken after the tile was moved into data; growing data later could leave this pointer
        // stale.
        record.data = data.data();
    }
    uint64_t Value() { return reinterpret_cast<uintptr_t>(&record); }
};
