// Record building shared by the one-bit tag streams (edge-sink types 8 and
// 10) and the codecs that frame their own blocks behind them (Tessan, JBIG):
// a byte builder over a caller's buffer in either byte order, and the
// length field of a 'R' A4 B1 block. Pure functions.
#pragma once

#include <cstdint>

constexpr uint8_t SIF_TAG_RASTER = 0x52;  // 'R'
constexpr uint8_t SIF_TAG_DATA = 0xA4;
constexpr uint8_t SIF_TAG_BLOCK = 0xB1;
constexpr uint8_t SIF_TAG_U8 = 0xA1;
constexpr uint8_t SIF_TAG_U16 = 0xA2;
constexpr uint8_t SIF_TAG_U32 = 0xA4;
constexpr int32_t SIF_TAG_BLOCK_HEAD_MAX = 8;  // 'R' A4 B1 A4 and four bytes

struct SIF_TagBytes {
    uint8_t* out;
    bool bigEndian;
    int32_t n = 0;
    void U8(uint32_t v) { out[n++] = static_cast<uint8_t>(v); }
    void U16(uint32_t v) {
        if (bigEndian) {
            U8(v >> 8);
            U8(v);
        } else {
            U8(v);
            U8(v >> 8);
        }
    }
    void U32(uint32_t v) {
        if (bigEndian) {
            U16(v >> 16);
            U16(v);
        } else {
            U16(v);
            U16(v >> 16);
        }
    }
    void Attr8(uint8_t id, uint32_t v) {
        U8(id);
        U8(SIF_TAG_U8);
        U8(v);
    }
    void Attr16(uint8_t id, uint32_t v) {
        U8(id);
        U8(SIF_TAG_U16);
        U16(v);
    }
    // The shortest length field: A1 below 256, A2 below 32767, else A4.
    void Length(uint32_t v) {
        if (v < 256) {
            U8(SIF_TAG_U8);
            U8(v);
        } else if (v < 32767) {
            U8(SIF_TAG_U16);
            U16(v);
        } else {
            U8(SIF_TAG_U32);
            U32(v);
        }
    }
};

// 'R' A4 B1 and the length field of an n-byte block: 5, 6 or 8 bytes.
inline int32_t SIF_TagBlockHead(uint32_t n, bool bigEndian, uint8_t out[SIF_TAG_BLOCK_HEAD_MAX]) {
    SIF_TagBytes b{out, bigEndian};
    b.U8(SIF_TAG_RASTER);
    b.U8(SIF_TAG_DATA);
    b.U8(SIF_TAG_BLOCK);
    b.Length(n);
    return b.n;
}
