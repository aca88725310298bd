// Kernels are templates over a source access (bytes, bits, nibbles) and a
// member (what a pixel contributes and how it is stored); the named members
// are their instances, so each loop is compiled for one format only.
#include "render/image/IMG_ResampleKernels.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "render/imager/IMG_MemoryContext.h"

namespace {

// A source position: byte offset from the frame's start plus the pixel's
// index within its byte (bit 7..0, or nibble 1 high / 0 low).
struct Pos {
    int64_t offset;
    int32_t index;
};

// Everything a kernel reads of job and frame, taken once.
struct Ctx {
    const uint8_t* base;  // frame start (a file offset for file kernels)
    int64_t rowBytes;
    int64_t bpp;          // bytes per pixel step of byte sources
    int64_t plane;        // component distance of BGR sources
    uint32_t polarity;
    // The stores leave the fourth byte of a 4-byte pixel untouched.
    int32_t pixelBytes;   // 3 or 4 for the three-component stores that honour the flag
    // setUp leaves both tables uninitialised, so a kernel whose member reads them needs
    // loadPalette or its own fill first.
    uint8_t palette3[256 * 3];  // three-byte entries, missing ones black
    uint8_t palette1[256];      // one-byte entries, missing ones 0
};

// Output rows: in memory, or in the row buffer appended to the file.
struct Rows {
    uint8_t* buffer;
    FILE* file;
    uint8_t* rowBuffer;
    uint32_t rowBytes;
    IMG_MemoryContext* memory;

    // File mode returns the same buffer whatever i is, so a row has to be put before the next one
    // is built.
    uint8_t* row(int32_t i) const { return buffer != nullptr ? buffer + static_cast<size_t>(i) * rowBytes : rowBuffer; }
    // 0, or -1 when the file did not take the whole row.
    int32_t put() const {
        if (buffer != nullptr || rowBytes == 0) return 0;
        return IMG_Memory_Write(memory, rowBuffer, rowBytes, 1, file) == 1 ? 0 : -1;
    }
    // Repeats row i - 1 as row i.
    int32_t repeat(int32_t i) const {
        if (buffer != nullptr) {
            std::memmove(row(i), row(i - 1), rowBytes);
            return 0;
        }
        // The row buffer still holds the row last written, so putting it again appends the copy.
        return put();
    }
};

Rows rowsOf(const IMG_ResampleJob* job) {
    return Rows{job->outputBuffer, job->outputFile, job->rowBuffer, job->destRowBytes,
                job->memory != nullptr ? *job->memory : nullptr};
}

// Cuts toward zero, so 2.9 gives 2 and -1.5 gives -1. The value has to fit 32 bits, as the
// conversion is undefined beyond that.
int32_t trunc32(float v) { return static_cast<int32_t>(v); }
float product(float step, int32_t n) { return step * static_cast<float>(n); }

// Source accesses: how a position moves by k pixels along a row.
struct Bytes {
    static Pos start(int32_t) { return Pos{0, 7}; }
    // k counts pixels and rows counts source lines, both signed, so rotated and mirrored walks use
    // the same call. With bpp 3 and rowBytes 300, k = 2 and rows = -1 move by 6 - 300 = -294.
    static void move(const Ctx& c, Pos& p, int32_t k, int32_t rows) { p.offset += k * c.bpp + rows * c.rowBytes; }
};

template <int32_t PerByte>  // 8 bits or 2 nibbles
struct Packed {
    // The index counts down as the position moves right. Quotient and remainder both keep the sign
    // of k, so an index that starts in range leaves it by less than PerByte and one correction is
    // enough. For bits, index 2 and k = 5 give -3, corrected to 5 in the next byte; index 6 and k
    // = -3 give 9, corrected to 1 in the byte before.
    static void move(const Ctx& c, Pos& p, int32_t k, int32_t rows) {
        p.index -= k % PerByte;
        p.offset += k / PerByte + rows * c.rowBytes;
        if (p.index < 0) {
            p.index += PerByte;
            p.offset += 1;
        } else if (p.index > PerByte - 1) {
            p.index -= PerByte;
            p.offset -= 1;
        }
    }
};
using Bits = Packed<8>;
using Nibbles = Packed<2>;

inline uint32_t bitAt(const Ctx& c, const Pos& p) { return (c.base[p.offset] >> p.index) & 1u; }
inline uint32_t nibbleAt(const Ctx& c, const Pos& p) {
    const uint8_t b = c.base[p.offset];
    return p.index == 1 ? b >> 4 : b & 0x0Fu;
}

// Destination bits run from the high end: j = 10 touches byte 1 with mask 0x20. The other seven
// bits of the byte stay as they are.
inline void putBit(uint8_t* row, int32_t j, uint32_t bit) {
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (j & 7));
    if (bit != 0) {
        row[j >> 3] |= mask;
    } else {
        // Zeros have to be written too, because in file mode the row buffer still holds the
        // previous row's bits.
        row[j >> 3] &= static_cast<uint8_t>(~mask);
    }
}

// ---- point sampling members: store the pixel at p as destination pixel j ----

struct PutBgr {
    using Access = Bytes;
    static void put(const Ctx& c, uint8_t* row, int32_t j, const Pos& p) {
        uint8_t* d = row + static_cast<int64_t>(j) * c.pixelBytes;
        const uint8_t* s = c.base + p.offset;
        // The plane distance lets one store serve both layouts: offsets 0, 1, 2 for interleaved
        // pixels, or 0, sourceWidth, 2 x sourceWidth for separate component lines.
        d[0] = s[0];
        d[1] = s[c.plane];
        d[2] = s[2 * c.plane];
    }
};
struct PutBitToByte {
    using Access = Bits;
    static void put(const Ctx& c, uint8_t* row, int32_t j, const Pos& p) {
        const uint32_t bit = bitAt(c, p);
        row[j] = (c.polarity == 1) == (bit != 0) ? 0x00 : 0xFF;
    }
};
struct PutBitToBit {
    using Access = Bits;
    static void put(const Ctx& c, uint8_t* row, int32_t j, const Pos& p) {
        putBit(row, j, c.polarity == 1 ? bitAt(c, p) : bitAt(c, p) ^ 1u);
    }
};
struct PutNibble {
    using Access = Nibbles;
    static void put(const Ctx& c, uint8_t* row, int32_t j, const Pos& p) {
        row[j] = static_cast<uint8_t>(nibbleAt(c, p));
    }
};
struct PutByte {
    using Access = Bytes;
    static void put(const Ctx& c, uint8_t* row, int32_t j, const Pos& p) { row[j] = c.base[p.offset]; }
};
struct PutByteToBgr {
    using Access = Bytes;
    static void put(const Ctx& c, uint8_t* row, int32_t j, const Pos& p) {
        uint8_t* d = row + static_cast<int64_t>(j) * c.pixelBytes;
        d[0] = d[1] = d[2] = static_cast<uint8_t>(255 - c.base[p.offset]);
    }
};

void setUp(Ctx& c, const IMG_ResampleJob* job, const IMG_ResampleFrame* frame) {
    c.base = frame->start;
    c.rowBytes = job->sourceRowBytes;
    const bool bgr = job->colorType == IMG_RESAMPLE_BGR;
    const bool lineInterleaved = bgr && job->interleave == 0;
    // With interleave 0 the three components of a BGR line lie in separate runs, so a pixel step
    // is one byte there: with width 100, pixel 5 is read from bytes 5, 105 and 205.
    c.bpp = bgr && !lineInterleaved ? 3 : 1;
    c.plane = lineInterleaved ? job->sourceWidth : 1;
    c.polarity = job->polarity;
    c.pixelBytes = job->fourBytePixels != 0 ? 4 : 3;
}

// Walks by adding truncated steps, so it suits steps without a fraction: 1.5 would count as 1 at
// each move. rowPos and p are separate, so the column walk does not disturb where the next row
// starts.
template <class M>
int32_t stepKernel(IMG_ResampleJob* job, const IMG_ResampleFrame* frame) {
    using A = typename M::Access;
    Ctx c;
    setUp(c, job, frame);
    const Rows rows = rowsOf(job);
    const int32_t s1 = trunc32(frame->steps[0]), s2 = trunc32(frame->steps[1]);
    const int32_t s3 = trunc32(frame->steps[2]), s4 = trunc32(frame->steps[3]);
    Pos rowPos{0, frame->startIndex};
    // Pixel after pixel of one row into three-byte pixels: the row's bytes as they are.
    const bool wholeRow = std::is_same_v<M, PutBgr> && s1 == 1 && s2 == 0 && c.bpp == 3 && c.plane == 1 &&
                          c.pixelBytes == 3;
    for (int32_t i = 0; i < job->destHeight; ++i) {
        uint8_t* row = rows.row(i);
        Pos p = rowPos;
        if (wholeRow) {
            if (job->destWidth > 0) std::memcpy(row, c.base + p.offset, static_cast<size_t>(job->destWidth) * 3);
        } else {
            for (int32_t j = 0; j < job->destWidth; ++j) {
                M::put(c, row, j, p);
                A::move(c, p, s1, s2);
            }
        }
        if (rows.put() != 0) return -1;
        A::move(c, rowPos, s3, s4);
    }
    return 0;
}

// Derives positions from the frame's start instead of from the previous pixel, so truncation
// errors do not add up. With a column step of 1.5, columns 0 to 3 read source pixels 0, 1, 3 and
// 4.
template <class M>
int32_t pointKernel(IMG_ResampleJob* job, const IMG_ResampleFrame* frame) {
    using A = typename M::Access;
    Ctx c;
    setUp(c, job, frame);
    const Rows rows = rowsOf(job);
    const float* s = frame->steps;
    for (int32_t i = 0; i < job->destHeight; ++i) {
        uint8_t* row = rows.row(i);
        Pos rowPos{0, frame->startIndex};
        A::move(c, rowPos, trunc32(product(s[2], i)), trunc32(product(s[3], i)));
        for (int32_t j = 0; j < job->destWidth; ++j) {
            Pos p = rowPos;
            A::move(c, p, trunc32(product(s[0], j)), trunc32(product(s[1], j)));
            M::put(c, row, j, p);
        }
        if (rows.put() != 0) return -1;
    }
    return 0;
}

// ---- box members: add the pixel at p to the sums; store sums / area ----

struct AvgBgr {
    using Access = Bytes;
    static constexpr int32_t kStore = 0;  // 0: pixelBytes, else fixed bytes per pixel
    static void add(const Ctx& c, const Pos& p, uint32_t sum[3]) {
        const uint8_t* s = c.base + p.offset;
        sum[0] += s[0];
        sum[1] += s[c.plane];
        sum[2] += s[2 * c.plane];
    }
    // The area is a divisor, so averageKernel passes 1 for an empty box.
    static void store(const Ctx&, uint8_t* d, const uint32_t sum[3], uint32_t area) {
        d[0] = static_cast<uint8_t>(sum[0] / area);
        d[1] = static_cast<uint8_t>(sum[1] / area);
        d[2] = static_cast<uint8_t>(sum[2] / area);
    }
};
inline void addEntry3(const uint8_t* entry, uint32_t sum[3]) {
    sum[0] += entry[0];
    sum[1] += entry[1];
    sum[2] += entry[2];
}
// Inherits the three-component store but adds palette colours, so colours are averaged and not
// indices. kStore 3 keeps the output at three bytes per pixel even when fourBytePixels is set.
struct AvgBitToBgr : AvgBgr {
    using Access = Bits;
    static constexpr int32_t kStore = 3;
    static void add(const Ctx& c, const Pos& p, uint32_t sum[3]) { addEntry3(c.palette3 + 3 * bitAt(c, p), sum); }
};
struct AvgNibbleToBgr : AvgBgr {
    using Access = Nibbles;
    static constexpr int32_t kStore = 3;
    static void add(const Ctx& c, const Pos& p, uint32_t sum[3]) { addEntry3(c.palette3 + 3 * nibbleAt(c, p), sum); }
};
struct AvgIndexToBgr : AvgBgr {
    using Access = Bytes;
    static constexpr int32_t kStore = 3;
    static void add(const Ctx& c, const Pos& p, uint32_t sum[3]) {
        addEntry3(c.palette3 + 3 * c.base[p.offset], sum);
    }
};
struct AvgOne {
    static constexpr int32_t kStore = 1;
    static void store(const Ctx&, uint8_t* d, const uint32_t sum[3], uint32_t area) {
        d[0] = static_cast<uint8_t>(sum[0] / area);
    }
};
struct AvgBitToInk : AvgOne {
    using Access = Bits;
    // sum[1] / sum[2]: what a set / clear bit adds, fixed per job.
    static void add(const Ctx& c, const Pos& p, uint32_t sum[3]) {
        // Slot 0 is what a set bit adds and slot 1 what a clear one adds;
        // IMG_ResampleAverage_BitToInk fills both before the kernel runs.
        sum[0] += bitAt(c, p) != 0 ? c.palette1[0] : c.palette1[1];
    }
};
struct AvgBitCount : AvgOne {
    using Access = Bits;
    // palette1[0] is 0 or 1 here: 0 counts set bits, 1 flips them and so counts clear ones.
    static void add(const Ctx& c, const Pos& p, uint32_t sum[3]) { sum[0] += bitAt(c, p) ^ c.palette1[0]; }
    static void store(const Ctx&, uint8_t* d, const uint32_t sum[3], uint32_t area) {
        // Multiplies before dividing, so 3 counted bits of 4 give 765 / 4 = 191; dividing first
        // would give 0 for a box not fully counted.
        d[0] = static_cast<uint8_t>(255u * sum[0] / area);
    }
};
struct AvgIndexGray : AvgOne {
    using Access = Bytes;
    static void add(const Ctx& c, const Pos& p, uint32_t sum[3]) { sum[0] += c.palette1[c.base[p.offset]]; }
};
struct AvgGray : AvgOne {
    using Access = Bytes;
    static void add(const Ctx& c, const Pos& p, uint32_t sum[3]) { sum[0] += c.base[p.offset]; }
};

// Box walk from p: h lines of w pixels.
template <class A, bool Upright, class F>
inline void walkBox(const Ctx& c, const int16_t g[4], Pos line, int32_t w, int32_t h, F&& visit) {
    // Upright fixes the moves at compile time to one pixel right and one line down; otherwise the
    // frame's signs give the move per pixel (g1, g2) and per line (g3, g4).
    const int32_t g1 = Upright ? 1 : g[0], g2 = Upright ? 0 : g[1];
    const int32_t g3 = Upright ? 0 : g[2], g4 = Upright ? 1 : g[3];
    for (int32_t y = 0; y < h; ++y) {
        Pos p = line;
        for (int32_t x = 0; x < w; ++x) {
            // A false from visit ends the whole box, not just its line. The averaging visitor
            // returns true and so sees all pixels.
            if (!visit(p)) return;
            A::move(c, p, g1, g2);
        }
        A::move(c, line, g3, g4);
    }
}

// The sample start of destination pixel (i, j).
template <class A>
inline Pos sampleStart(const Ctx& c, const IMG_ResampleFrame* f, int32_t i, int32_t j) {
    // startIndex has to lie in 0..7 for bits and 0..1 for nibbles, since a move corrects the index
    // by one byte at most.
    Pos p{0, f->startIndex};
    A::move(c, p, trunc32(product(f->steps[2], i)), trunc32(product(f->steps[3], i)));
    A::move(c, p, trunc32(product(f->steps[0], j)), trunc32(product(f->steps[1], j)));
    return p;
}

// Averages one source box per destination pixel. The last row and column have extents of their
// own, and with an extent of 0 they repeat their neighbour. A destination with a single row or
// column keeps the full box there, as it has no neighbour to repeat.
template <class M, bool Upright>
int32_t averageKernel(IMG_ResampleJob* job, const IMG_ResampleFrame* f, Ctx& c) {
    using A = typename M::Access;
    const Rows rows = rowsOf(job);
    const int32_t pixelBytes = M::kStore == 0 ? c.pixelBytes : M::kStore;
    const int32_t lastRow = job->destHeight - 1, lastColumn = job->destWidth - 1;
    for (int32_t i = 0; i <= lastRow; ++i) {
        int32_t h = f->boxHeight;
        if (i == lastRow && i > 0) {
            h = f->lastRowExtent;
            if (h == 0) return rows.repeat(i);
        }
        uint8_t* row = rows.row(i);
        for (int32_t j = 0; j <= lastColumn; ++j) {
            int32_t w = f->boxWidth;
            uint8_t* d = row + static_cast<int64_t>(j) * pixelBytes;
            if (j == lastColumn && j > 0) {
                w = f->lastColumnExtent;
                if (w == 0) {
                    // j is above 0 here, so the pixel to the left exists and is already stored.
                    // Just its 3 components or 1 byte are copied, matching what the stores write.
                    std::memmove(d, d - pixelBytes, M::kStore == 1 ? 1 : 3);
                    break;
                }
            }
            const uint32_t area = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
            // 32 bits hold the sum of up to 16843009 samples of 255.
            uint32_t sum[3] = {0, 0, 0};
            walkBox<A, Upright>(c, f->signs, sampleStart<A>(c, f, i, j), w, h, [&](const Pos& p) {
                M::add(c, p, sum);
                return true;
            });
            // A box without pixels would divide by 0; it stores zeros instead.
            if (area == 0) {
                sum[0] = sum[1] = sum[2] = 0;
                M::store(c, d, sum, 1);
            } else {
                M::store(c, d, sum, area);
            }
        }
        if (rows.put() != 0) return -1;
    }
    return 0;
}

// Copies the palette entries into the context's full tables. -1 without one.
int32_t loadPalette(Ctx& c, const IMG_ResampleJob* job, bool oneByte) {
    // Clearing first makes the entries that a short palette lacks read as 0.
    std::memset(c.palette3, 0, sizeof c.palette3);
    std::memset(c.palette1, 0, sizeof c.palette1);
    const IMG_ResamplePalette* pal = job->palette;
    if (pal == nullptr || pal->entries == nullptr) return -1;
    // The count is limited by the table size and by the bytes present: 256 entries with byteSize
    // 100 copy 33 three-byte entries, or 100 one-byte ones.
    uint32_t n = pal->entryCount < 256 ? pal->entryCount : 256;
    if (oneByte) {
        if (n > pal->byteSize) n = pal->byteSize;
        std::memcpy(c.palette1, pal->entries, n);
    } else {
        if (n > pal->byteSize / 3) n = pal->byteSize / 3;
        std::memcpy(c.palette3, pal->entries, 3 * static_cast<size_t>(n));
    }
    return 0;
}

template <class M, bool Upright>
int32_t average(IMG_ResampleJob* job, const IMG_ResampleFrame* f, bool needsPalette, bool oneByte) {
    Ctx c;
    setUp(c, job, f);
    // The palette is loaded before any row is touched, so -1 for a missing one leaves the output
    // as it was.
    if (needsPalette && loadPalette(c, job, oneByte) != 0) return -1;
    return averageKernel<M, Upright>(job, f, c);
}

// Reduces a box to one bit by looking for a deciding bit value, 0 with AnyClear and 1 without. The
// scan stops at the first hit, and edge extents of 0 repeat the neighbour as in averageKernel.
// Polarity plays no part.
template <bool AnyClear, bool Upright>
int32_t darkKernel(IMG_ResampleJob* job, const IMG_ResampleFrame* f) {
    Ctx c;
    setUp(c, job, f);
    const Rows rows = rowsOf(job);
    const int32_t lastRow = job->destHeight - 1, lastColumn = job->destWidth - 1;
    const uint32_t decisive = AnyClear ? 0u : 1u;  // the bit value that ends a box's scan
    for (int32_t i = 0; i <= lastRow; ++i) {
        int32_t h = f->boxHeight;
        if (i == lastRow && i > 0) {
            h = f->lastRowExtent;
            if (h == 0) return rows.repeat(i);
        }
        uint8_t* row = rows.row(i);
        for (int32_t j = 0; j <= lastColumn; ++j) {
            int32_t w = f->boxWidth;
            if (j == lastColumn && j > 0) {
                w = f->lastColumnExtent;
                if (w == 0) {
                    // Copies destination bit j - 1, stored by the previous turn of the loop; for j
                    // = 8 that is the lowest bit of byte 0.
                    putBit(row, j, (row[(j - 1) >> 3] >> (7 - ((j - 1) & 7))) & 1u);
                    break;
                }
            }
            bool found = false;
            walkBox<Bits, Upright>(c, f->signs, sampleStart<Bits>(c, f, i, j), w, h, [&](const Pos& p) {
                found = bitAt(c, p) == decisive;
                return !found;
            });
            // A box without the deciding value stores its opposite. When 1 decides, bits 0 0 1 0
            // store 1 and 0 0 0 0 store 0.
            putBit(row, j, found ? decisive : decisive ^ 1u);
        }
        if (rows.put() != 0) return -1;
    }
    return 0;
}

// File kernels: the context's base is the file offset of the start pixel.
int32_t fileKernel(IMG_ResampleJob* job, const IMG_ResampleFrame* f, bool whole) {
    IMG_MemoryContext* memory = *job->memory;
    const Rows rows = rowsOf(job);
    FILE* in = job->sourceFile;
    // The frame's start pointer carries a number here, not an address, and must not be
    // dereferenced.
    const int64_t base = static_cast<int64_t>(reinterpret_cast<uintptr_t>(f->start));
    const int64_t rb = job->sourceRowBytes;
    const int32_t pixelBytes = job->fourBytePixels != 0 ? 4 : 3;
    // Byte distances for one destination column and one destination row, at 3 bytes per source
    // pixel. Steps 1 and 0 give 3; steps 0 and -1 with rows of 300 bytes give -300.
    const int64_t columnStep = static_cast<int64_t>(trunc32(f->steps[0])) * 3 + trunc32(f->steps[1]) * rb;
    const int64_t rowStep = static_cast<int64_t>(trunc32(f->steps[2])) * 3 + trunc32(f->steps[3]) * rb;
    int64_t rowOffset = base;
    for (int32_t i = 0; i < job->destHeight; ++i) {
        uint8_t* row = rows.row(i);
        if (whole && columnStep == 3) {
            IMG_Memory_Seek(memory, in, static_cast<int32_t>(rowOffset), IMG_SEEK_START);
            IMG_Memory_Read(memory, row, 1, 3 * static_cast<size_t>(job->destWidth), in);
        } else {
            int64_t offset = rowOffset;
            for (int32_t j = 0; j < job->destWidth; ++j) {
                // Fractional steps work the offset out afresh from base, which overrides the sum
                // kept at the end of the loop.
                if (!whole) {
                    offset = base + trunc32(product(f->steps[2], i)) * 3 + trunc32(product(f->steps[3], i)) * rb +
                             trunc32(product(f->steps[0], j)) * 3 + trunc32(product(f->steps[1], j)) * rb;
                }
                // The read moves the file on by 3 bytes, which need not be the next sample, so
                // each pixel seeks first.
                IMG_Memory_Seek(memory, in, static_cast<int32_t>(offset), IMG_SEEK_START);
                IMG_Memory_Read(memory, row + static_cast<int64_t>(j) * pixelBytes, 3, 1, in);
                offset += columnStep;
            }
        }
        if (rows.put() != 0) return -1;
        rowOffset += rowStep;
    }
    return 0;
}

}  // namespace

int32_t IMG_ResampleStep_Bgr(IMG_ResampleJob* j, const IMG_ResampleFrame* f) { return stepKernel<PutBgr>(j, f); }
int32_t IMG_ResampleStep_BitToByte(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    return stepKernel<PutBitToByte>(j, f);
}
int32_t IMG_ResampleStep_BitToBit(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    return stepKernel<PutBitToBit>(j, f);
}
int32_t IMG_ResampleStep_Nibble(IMG_ResampleJob* j, const IMG_ResampleFrame* f) { return stepKernel<PutNibble>(j, f); }
int32_t IMG_ResampleStep_Byte(IMG_ResampleJob* j, const IMG_ResampleFrame* f) { return stepKernel<PutByte>(j, f); }
int32_t IMG_ResampleStep_ByteToBgr(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    return stepKernel<PutByteToBgr>(j, f);
}

int32_t IMG_ResamplePoint_Bgr(IMG_ResampleJob* j, const IMG_ResampleFrame* f) { return pointKernel<PutBgr>(j, f); }
int32_t IMG_ResamplePoint_BitToByte(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    return pointKernel<PutBitToByte>(j, f);
}
int32_t IMG_ResamplePoint_BitToBit(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    return pointKernel<PutBitToBit>(j, f);
}
int32_t IMG_ResamplePoint_Nibble(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    return pointKernel<PutNibble>(j, f);
}
int32_t IMG_ResamplePoint_Byte(IMG_ResampleJob* j, const IMG_ResampleFrame* f) { return pointKernel<PutByte>(j, f); }
int32_t IMG_ResamplePoint_ByteToBgr(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    return pointKernel<PutByteToBgr>(j, f);
}

// Passing true walks by whole steps like stepKernel; false computes each position like
// pointKernel.
int32_t IMG_ResampleFileStep_Bgr(IMG_ResampleJob* j, const IMG_ResampleFrame* f) { return fileKernel(j, f, true); }
int32_t IMG_ResampleFilePoint_Bgr(IMG_ResampleJob* j, const IMG_ResampleFrame* f) { return fileKernel(j, f, false); }

int32_t IMG_ResampleAverage_Bgr(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    return average<AvgBgr, false>(j, f, false, false);
}
int32_t IMG_ResampleAverage_BitToBgr(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    return average<AvgBitToBgr, false>(j, f, true, false);
}
int32_t IMG_ResampleAverage_BitToBgrUpright(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    return average<AvgBitToBgr, true>(j, f, true, false);
}
int32_t IMG_ResampleAverage_BitToInk(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    Ctx c;
    setUp(c, j, f);
    // Loaded as three-byte entries, so palette3[0] and palette3[3] begin entries 0 and 1. With
    // entry 0 white, entry 1 black and polarity 1, a set bit adds 255 and a clear one 0, and a box
    // with 3 of 4 bits set stores 191.
    if (loadPalette(c, j, false) != 0) return -1;
    // What a set and a clear bit add: 255 - first byte of entry 1 / entry 0, exchanged for polarity other than 1.
    const uint8_t set = static_cast<uint8_t>(255 - c.palette3[3]), clear = static_cast<uint8_t>(255 - c.palette3[0]);
    // Has to follow loadPalette, which clears palette1.
    c.palette1[0] = j->polarity == 1 ? set : clear;
    c.palette1[1] = j->polarity == 1 ? clear : set;
    return averageKernel<AvgBitToInk, false>(j, f, c);
}
int32_t IMG_ResampleAverage_BitToInkUpright(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    Ctx c;
    setUp(c, j, f);
    // This is the one slot AvgBitCount reads. No palette is loaded, so a job without one is
    // accepted.
    c.palette1[0] = j->polarity == 1 ? 0 : 1;  // counts set bits, or clear ones
    return averageKernel<AvgBitCount, true>(j, f, c);
}
int32_t IMG_ResampleAverage_NibbleToBgr(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    return average<AvgNibbleToBgr, false>(j, f, true, false);
}
int32_t IMG_ResampleAverage_IndexToBgr(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    return average<AvgIndexToBgr, false>(j, f, true, false);
}
int32_t IMG_ResampleAverage_IndexGray(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    return average<AvgIndexGray, false>(j, f, true, true);
}
int32_t IMG_ResampleAverage_Gray(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    return average<AvgGray, false>(j, f, false, false);
}

int32_t IMG_ResampleDark_AnySet(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    return darkKernel<false, false>(j, f);
}
int32_t IMG_ResampleDark_AnySetUpright(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    return darkKernel<false, true>(j, f);
}
int32_t IMG_ResampleDark_AnyClear(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    return darkKernel<true, false>(j, f);
}
int32_t IMG_ResampleDark_AnyClearUpright(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    return darkKernel<true, true>(j, f);
}
// Falls to the any-set members when the palette is missing, has fewer than two entries or holds
// less than 6 bytes.
int32_t IMG_ResampleDark_Bit(IMG_ResampleJob* j, const IMG_ResampleFrame* f) {
    const IMG_ResamplePalette* pal = j->palette;
    bool entry0Darker = false;
    if (pal != nullptr && pal->entries != nullptr && pal->entryCount >= 2 && pal->byteSize >= 6) {
        const uint8_t* e = pal->entries;
        // Compares plain component sums: entries 0 0 0 and 255 255 255 compare 0 < 765 and pick
        // any-clear, while equal sums pick any-set.
        entry0Darker = e[0] + e[1] + e[2] < e[3] + e[4] + e[5];
    }
    // Taken from the job's orientation and not from the frame's signs, so the two have to agree.
    const bool upright = j->orientation == IMG_ORIENTATION_0;
    if (entry0Darker) return upright ? IMG_ResampleDark_AnyClearUpright(j, f) : IMG_ResampleDark_AnyClear(j, f);
    return upright ? IMG_ResampleDark_AnySetUpright(j, f) : IMG_ResampleDark_AnySet(j, f);
}
