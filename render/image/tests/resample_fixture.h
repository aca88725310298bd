// Helpers of the resampling tests: a job builder, a memory context with real
// temporary files, and a slow reference written from pixel coordinates
// (start pixel of the class plus truncated products), not from byte walks.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/image/IMG_Resample.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/tests/memory_scratch.h"

namespace rstest {

inline const uint32_t kOrientations[8] = {0, 9, 18, 27, 100, 109, 118, 127};

inline bool Swaps(uint32_t o) { return o == 9 || o == 27 || o == 109 || o == 127; }

// Coefficients m0..m3 that walk into the raster from the class's start pixel
// at `scale` destination pixels per source pixel.
inline void Coefficients(uint32_t o, float scale, float m[4]) {
    m[0] = m[1] = m[2] = m[3] = 0;
    switch (o) {
        case 0: m[0] = scale; m[3] = scale; break;
        case 100: m[0] = scale; m[3] = -scale; break;
        case 18: m[0] = -scale; m[3] = -scale; break;
        case 118: m[0] = -scale; m[3] = scale; break;
        case 9: m[1] = scale; m[2] = -scale; break;
        case 109: m[1] = scale; m[2] = scale; break;
        case 27: m[1] = -scale; m[2] = scale; break;
        case 127: m[1] = -scale; m[2] = -scale; break;
    }
}

// Source pixel (column, row) of the class's start.
inline void StartPixel(uint32_t o, int w, int h, int* x, int* y) {
    *x = (o == 18 || o == 118 || o == 27 || o == 127) ? w - 1 : 0;
    *y = (o == 100 || o == 18 || o == 9 || o == 127) ? h - 1 : 0;
}

// Largest destination extent whose walk stays inside `extent` source pixels.
inline int Fit(int extent, float scale) {
    const float step = 1.0f / scale;
    int n = 1;
    while (static_cast<int>(step * static_cast<float>(n)) < extent) ++n;
    return n;
}

// A memory context over two private areas, whose temporary files are real.
struct Memory {
    memtest::Area dl = memtest::MakeArea(1 << 20);
    memtest::Area render = memtest::MakeArea(1 << 20);
    std::string dir = memtest::ScratchDir();
    IMG_MemoryContext* context = nullptr;
    Memory() {
        void* areas[2] = {dl.get(), render.get()};
        const uint32_t sizes[2] = {1 << 20, 1 << 20};
        context = IMG_Memory_Create(areas, sizes, 2, dir.c_str());
    }
    ~Memory() {
        IMG_Memory_Destroy(context);
        std::filesystem::remove_all(dir);
    }
    std::vector<uint8_t> ReadAll(FILE* f) {
        std::vector<uint8_t> bytes;
        IMG_Memory_Seek(context, f, 0, IMG_SEEK_START);
        uint8_t b;
        while (IMG_Memory_Read(context, &b, 1, 1, f) == 1) bytes.push_back(b);
        return bytes;
    }
};

// One source raster with padded rows, random content.
struct Source {
    uint32_t colorType;
    uint8_t bits;
    int width, height, rowBytes;
    uint32_t interleave = 1;
    std::vector<uint8_t> data;

    Source(uint32_t type, uint8_t b, int w, int h, uint32_t seed, uint32_t inter = 1)
        : colorType(type), bits(b), width(w), height(h), interleave(inter) {
        int rb;
        if (type == IMG_RESAMPLE_BGR) {
            rb = 3 * w;
        } else {
            rb = (w * b + 7) / 8;
        }
        rowBytes = rb + 2;  // padding that no walk may read
        data.assign(static_cast<size_t>(rowBytes) * h, 0xEE);
        std::mt19937 rng(seed);
        for (int y = 0; y < h; ++y) {
            for (int i = 0; i < rb; ++i) data[static_cast<size_t>(y) * rowBytes + i] = static_cast<uint8_t>(rng());
        }
    }

    // Component c (0 for one-value formats) of pixel (x, y).
    uint32_t At(int x, int y, int c = 0) const {
        const uint8_t* row = data.data() + static_cast<size_t>(y) * rowBytes;
        if (colorType == IMG_RESAMPLE_BGR) return interleave != 0 ? row[3 * x + c] : row[c * width + x];
        switch (bits) {
            case 1: return (row[x / 8] >> (7 - x % 8)) & 1u;
            case 4: return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15u;
            default: return row[x];
        }
    }
};

inline IMG_ResampleJob JobFor(const Source& s, uint32_t o, const float* m, int dw, int dh, int destRowBytes) {
    IMG_ResampleJob job{};
    job.coefficients = m;
    job.colorType = s.colorType;
    job.bitsPerValue = s.bits;
    job.sourceWidth = static_cast<uint16_t>(s.width);
    job.sourceRowBytes = static_cast<uint16_t>(s.rowBytes);
    job.sourceHeight = static_cast<uint16_t>(s.height);
    job.interleave = s.interleave;
    job.polarity = 1;
    job.sourceData = s.data.data();
    job.orientation = o;
    job.destWidth = static_cast<uint16_t>(dw);
    job.destRowBytes = static_cast<uint16_t>(destRowBytes);
    job.destHeight = static_cast<uint16_t>(dh);
    return job;
}

// Source pixel of destination (i, j) by point sampling.
inline void PointSource(uint32_t o, const Source& s, const float steps[4], int i, int j, int* x, int* y) {
    int x0, y0;
    StartPixel(o, s.width, s.height, &x0, &y0);
    auto t = [](float step, int n) { return static_cast<int>(step * static_cast<float>(n)); };
    *x = x0 + t(steps[0], j) + t(steps[2], i);
    *y = y0 + t(steps[1], j) + t(steps[3], i);
}

// The four steps of a class from its coefficients.
inline void Steps(uint32_t o, const float m[4], float steps[4]) {
    auto inv = [](float v) { return std::fabs(v) < 1.1920928955078125e-7f ? 0.0f : 1.0f / v; };
    steps[0] = steps[1] = steps[2] = steps[3] = 0;
    if (Swaps(o)) {
        steps[2] = inv(m[1]);
        steps[1] = inv(m[2]);
    } else {
        steps[0] = inv(m[0]);
        steps[3] = inv(m[3]);
    }
}

}  // namespace rstest
