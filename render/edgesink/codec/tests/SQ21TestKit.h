// Test scaffolding for the SQ21 code: a row state driven over plain memory,
// the pixel layouts of each pixel type, and the production ALLA decoder run
// over a coded plane, flattened to work pixels.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "render/edgesink/ES_EdgeLine.h"
#include "render/edgesink/codec/ES_ALLADecoder.h"
#include "render/edgesink/codec/ES_ALLATagTables.h"
#include "render/edgesink/codec/ES_SQ21RowCoder.h"
#include "render/edgesink/codec/ES_SQ21RowState.h"
#include "render/edgesink/codec/ES_SQ21Tolerance.h"
#include "render/edgesink/codec/tests/ALLATestKit.h"
#include "render/edgesink/codec/tests/SQ21Reader.h"

namespace sq21_test {

struct TypeInfo {
    int32_t type;
    ES_SQ21RowCoder coder;
    ES_ImageFormat format;  // set and image format
    uint32_t tagWord;
    int32_t colourLo, colourHi;  // work bytes that carry colour
    int32_t tagByte;             // work byte of the tag, -1 none
};

inline const std::vector<TypeInfo>& Types() {
    static const std::vector<TypeInfo> t = {
        {0, ES_SQ21RowCoder_Gray, {0, 1, 0, 0}, 0, 0, 0, -1},
        {3, ES_SQ21RowCoder_CMYK, {4, 4, 0, 0}, 0, 0, 3, -1},
        {4, ES_SQ21RowCoder_RGB, {2, 4, 2, 0}, 0, 0, 2, -1},
        {5, ES_SQ21RowCoder_RGB, {2, 4, 1, 0}, 0, 0, 2, -1},
        {31, ES_SQ21RowCoder_RGBTag, {2, 4, 2, 0}, 8, 0, 2, 3},
        {55, ES_SQ21RowCoder_TagRGB, {2, 4, 1, 0}, 0x01000008, 1, 3, 0},
    };
    return t;
}

inline const TypeInfo& Info(int32_t type) {
    for (const TypeInfo& t : Types()) {
        if (t.type == type) return t;
    }
    return Types()[0];
}

// Source pixels -> the work pixels a lossless coding reconstructs.
inline std::vector<uint8_t> WorkOf(int32_t type, const std::vector<uint8_t>& src) {
    if (type != 4 && type != 5) return src;
    std::vector<uint8_t> w(src.size());
    const int skip = type == 5 ? 1 : 0;
    for (size_t i = 0; i + 3 < src.size(); i += 4) {
        w[i] = src[i + skip];
        w[i + 1] = src[i + skip + 1];
        w[i + 2] = src[i + skip + 2];
        w[i + 3] = 0;
    }
    return w;
}

// Random source image: a few colours in patches with noise, so runs of every
// reference and literals of every size appear; tags 0x00/0xFF.
inline std::vector<uint8_t> MakeImage(int32_t type, int32_t w, int32_t h, uint32_t seed, int noise) {
    std::mt19937 rng(seed);
    const int B = WorkBytes(type);
    const TypeInfo& ti = Info(type);
    std::vector<uint8_t> img(size_t(w) * h * B);
    uint8_t palette[6][4];
    for (auto& c : palette) {
        for (auto& b : c) b = static_cast<uint8_t>(rng());
    }
    for (int y = 0; y < h; ++y) {
        int colour = static_cast<int>(rng() % 6);
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &img[(size_t(y) * w + x) * B];
            const uint32_t r = rng() % 100;
            if (r < 8) colour = static_cast<int>(rng() % 6);
            if (y > 0 && r >= 8 && r < 40) {
                std::memcpy(p, p - size_t(w) * B + (x + 1 < w ? B : 0), B);  // copy from above(-right)
            } else {
                std::memcpy(p, palette[colour], B);
                if (noise > 0 && rng() % 3 == 0) {
                    for (int b = 0; b < B; ++b) p[b] = static_cast<uint8_t>(p[b] + static_cast<int>(rng() % (2 * noise + 1)) - noise);
                }
            }
            if (ti.tagByte >= 0) p[ti.tagByte] = (rng() % 4 == 0) ? 0xFF : 0x00;
        }
    }
    return img;
}

// One work memory for all the coding in a test binary (blocks go back after use).
inline DCM_WorkMemory* Memory() {
    static alla_test::WorkMemory wm;
    return wm.wm;
}

struct Coded {
    std::vector<uint8_t> data;   // the plane
    std::vector<uint8_t> recon;  // the coder's own rows after coding
};

// Codes an image with the row coder of `type` at tolerance P0 and mode P1.
// firstRowRefs 4 keeps identity 4 out of row 0 (the ALLA decoder's row 0 uses
// its own fifth reference).
inline Coded CodeImage(int32_t type, int32_t w, int32_t h, const std::vector<uint8_t>& src, int32_t p0, int32_t p1,
                       int32_t firstRowRefs = ES_SQ21_REFS) {
    ES_SQ21RowState rs;
    Coded out;
    if (ES_SQ21RowState_Setup(&rs, w, type) != 0) return out;
    if (ES_SQ21RowState_Open(&rs, Memory(), p0, p1, 1) != 0) return out;
    ES_SQ21_SetToleranceFunction(&rs, nullptr, nullptr);
    rs.firstRowRefs = firstRowRefs;
    const int B = WorkBytes(type);
    out.data.assign(size_t(ES_SQ21_RowCodeBound(type, w)) * (h + 1) + 16, 0xA5);
    ES_SQ21RowState_SetOutput(&rs, out.data.data(), out.data.data() + out.data.size());
    for (int y = 0; y < h; ++y) {
        Info(type).coder(&rs, &src[size_t(y) * w * B]);
        out.recon.insert(out.recon.end(), rs.row, rs.row + size_t(w) * B);
    }
    ES_SQ21RowState_EndPlane(&rs);
    out.data.resize(static_cast<size_t>(rs.bits.cur - out.data.data()));
    ES_SQ21RowState_Close(&rs);
    return out;
}

// The production ALLA decoder over a plane, each line flattened to work
// pixels (colour bytes, and the tag byte from the run's class). Empty when
// the decoder fails.
inline std::vector<uint8_t> AllaDecode(int32_t type, int32_t w, int32_t h, const std::vector<uint8_t>& plane,
                                       int32_t refMode) {
    const TypeInfo& ti = Info(type);
    alla_test::Lines lines(w);
    alla_test::Input input;
    input.data = plane;
    ES_ALLALinePort lp = lines.Port();
    ES_ALLAInputPort ip = input.Port();
    const bool mono = type == 0;
    ES_ALLADecoder* d = ES_ALLADecoder_Create(8, ti.tagWord, &ti.format, 8, ti.tagWord, &ti.format, &lp, &ip,
                                              nullptr, Memory());
    std::vector<uint8_t> out;
    if (d == nullptr) return out;
    ES_ALLADecoder_StartPage(d, mono ? 1 : 0);
    if (ES_ALLADecoder_BeginImage(d, w, h, &ti.format) != 0) return {};
    d->ref4 = refMode;
    const int B = WorkBytes(type);
    const int srcB = static_cast<int>(ti.format.bytesPerPixel);
    const int shift = ti.format.packing == 1 ? 1 : 0;  // output byte of work byte 0 (untagged RGB)
    for (int y = 0; y < h; ++y) {
        ES_EdgeLine* line = ES_ALLADecoder_GetLine(d);
        if (line == nullptr) {
            ES_ALLADecoder_Destroy(d);
            return {};
        }
        for (int r = 0; r < line->runCount; ++r) {
            const ES_EdgeRun& run = line->runs[r];
            for (int x = run.x0; x <= run.x1; ++x) {
                uint8_t px[4] = {0, 0, 0, 0};
                if (run.flags & ES_RUN_PIXELS) {
                    std::memcpy(px, line->pixels + x * srcB, srcB);
                } else {
                    for (int b = 0; b < 4; ++b) px[b] = ES_EdgeRun_Byte(&run, b);
                }
                uint8_t work[4] = {0, 0, 0, 0};
                if (type == 4 || type == 5) {
                    for (int b = 0; b < 3; ++b) work[b] = px[b + shift];
                } else {
                    std::memcpy(work, px, B);
                }
                if (ti.tagByte >= 0) work[ti.tagByte] = ES_ALLA_FlagsTag(run.flags);
                out.insert(out.end(), work, work + B);
            }
        }
        ES_ALLADecoder_PutLine(d, line);
    }
    const int32_t end = ES_ALLADecoder_EndImage(d);
    ES_ALLADecoder_Destroy(d);
    if (end != 0) return {};
    return out;
}

// Colour (and tag) bytes only: the pad byte of types 4 and 5 carries nothing.
inline std::vector<uint8_t> Meaningful(int32_t type, const std::vector<uint8_t>& work) {
    if (type != 4 && type != 5) return work;
    std::vector<uint8_t> m = work;
    for (size_t i = 3; i < m.size(); i += 4) m[i] = 0;
    return m;
}

}  // namespace sq21_test
