/*
 * Rewrites single output lines between three layouts: runs over a pixel buffer, interleaved
 * pixels, and separate planes. The edge-line routines walk the runs in order, and a run either has
 * its pixels in the buffer or stands for one repeated value. ES_ImageFormat_ChannelMap works out
 * which input byte supplies each output byte, in the form ES_EdgeLine_Repack applies to a line in
 * place. Nothing is kept between calls, and the caller provides the storage. Zero means done,
 * non-zero that a format or pixel size was refused.
 */
#include "render/edgesink/ES_LineConvert.h"

#include <cstdio>
#include <cstring>

namespace {

bool IsPixelBytes(int32_t b) { return b == 1 || b == 3 || b == 4; }

bool IsRgb(uint32_t space) { return space == 2 || space == 3; }

// Mask and byte are widened to 64 bits before shifting, so k may run from 0, the lowest byte, to
// 7.
void SetByte(uint64_t* value, int32_t k, uint8_t b) {
    *value = (*value & ~(uint64_t{0xFF} << (8 * k))) | (uint64_t{b} << (8 * k));
}

// Channel identities of a pixel's bytes; -1 tag, -3 no byte.
void ChannelList(const ES_ImageFormat* f, int32_t out[4]) {
    // Colours are numbered in natural order, so that two formats can be matched byte by byte.
    // Reversed RGB with the pad byte first gives -1, 2, 1, 0.
    constexpr int32_t c0 = 0, c1 = 1, c2 = 2, k3 = 3, tag = -1, none = -3;
    if (IsRgb(f->colorSpace)) {
        const bool rev = f->order == 1;
        const int32_t a = rev ? c2 : c0, b = c1, c = rev ? c0 : c2;
        if (f->packing == 1) {
            out[0] = tag, out[1] = a, out[2] = b, out[3] = c;
        } else if (f->packing == 2) {
            out[0] = a, out[1] = b, out[2] = c, out[3] = tag;
        } else {
            out[0] = a, out[1] = b, out[2] = c, out[3] = none;
        }
        return;
    }
    if (f->order == 1) {
        out[0] = c2, out[1] = c1, out[2] = c0, out[3] = k3;
    } else if (f->order == 2) {
        out[0] = k3, out[1] = c2, out[2] = c1, out[3] = c0;
    } else {
        out[0] = c0, out[1] = c1, out[2] = c2, out[3] = k3;
    }
}

// Codes 0 and 1 count as one family, and so do 2 and 3; any other code matches only itself.
uint32_t SpaceFamily(uint32_t space) { return space == 0 ? 1 : space == 2 ? 3 : space; }

}  // namespace

int32_t ES_EdgeLine_Copy(const ES_EdgeLine* src, ES_EdgeLine* dst, int32_t bytesPerPixel) {
    dst->kind = src->kind;
    dst->runCount = src->runCount;
    for (int32_t i = 0; i < src->runCount; ++i) {
        ES_EdgeRun run = src->runs[i];
        // The copied run still points into the source's buffer, so it is moved to the same pixel
        // offset in the destination, which the block copy below fills.
        if (run.flags & ES_RUN_PIXELS) ES_EdgeRun_SetPixels(&run, dst->pixels + run.x0 * bytesPerPixel);
        // x1 is a run's last pixel, so after a run 0-4 the next may start at 5 but not at 4. An
        // overlap is only reported; the run is copied all the same.
        if (i > 0 && run.x0 != 0 && src->runs[i - 1].x1 >= run.x0) std::fputs("err\n", stdout);
        dst->runs[i] = run;
    }
    if (dst->kind != ES_LINE_SOLID && src->runCount > 0) {
        const int32_t last = src->runs[src->runCount - 1].x1;
        std::memcpy(dst->pixels, src->pixels, static_cast<size_t>(bytesPerPixel) * (last + 1));
    }
    return 0;
}

// Writes out only the solid runs; pixel-backed ones must already lie in the buffer. The position
// is the sum of the run lengths, not x0, so the runs must adjoin and start at pixel 0.
int32_t ES_EdgeLine_ToRaster(ES_EdgeLine* line, int32_t bytesPerPixel) {
    if (!IsPixelBytes(bytesPerPixel)) return 1;
    uint8_t* p = line->pixels;
    for (int32_t i = 0; i < line->runCount; ++i) {
        const ES_EdgeRun* run = &line->runs[i];
        const int32_t n = ES_EdgeRun_Length(run);
        if (!(run->flags & ES_RUN_PIXELS)) {
            for (int32_t j = 0; j < n; ++j) {
                for (int32_t k = 0; k < bytesPerPixel; ++k) p[j * bytesPerPixel + k] = ES_EdgeRun_Byte(run, k);
            }
        }
        p += n * bytesPerPixel;
    }
    return 0;
}

int32_t ES_EdgeLine_SetTags(ES_EdgeLine* line, const ES_ImageFormat* format, const int32_t tags[4]) {
    if (!IsRgb(format->colorSpace) || (format->packing != 1 && format->packing != 2)) return -1;
    const int32_t tagAt = format->packing == 1 ? 0 : 3;
    uint8_t* p = line->pixels;
    for (int32_t i = 0; i < line->runCount; ++i) {
        const ES_EdgeRun* run = &line->runs[i];
        const int32_t n = ES_EdgeRun_Length(run);
        const uint8_t t = static_cast<uint8_t>(tags[run->flags & ES_RUN_CLASS]);
        for (int32_t j = 0; j < n; ++j) {
            uint8_t* q = p + 4 * j;
            // A solid run has to be written out because each pixel needs a byte for its tag. The
            // tag goes in last, or the fill would overwrite it.
            if (!(run->flags & ES_RUN_PIXELS)) {
                for (int32_t k = 0; k < 4; ++k) q[k] = ES_EdgeRun_Byte(run, k);
            }
            q[tagAt] = t;
        }
        p += 4 * n;
    }
    return 0;
}

int32_t ES_EdgeLine_ToPlanes(const ES_EdgeLine* line, uint8_t* const planes[4], int32_t bytesPerPixel) {
    if (!IsPixelBytes(bytesPerPixel)) return 1;
    int32_t x = 0;
    for (int32_t i = 0; i < line->runCount; ++i) {
        const ES_EdgeRun* run = &line->runs[i];
        const int32_t n = ES_EdgeRun_Length(run);
        if (run->flags & ES_RUN_PIXELS) {
            // Pixels come through the run's own pointer, not the line's buffer; the target column
            // is the sum of the lengths so far.
            const uint8_t* s = ES_EdgeRun_Pixels(run);
            for (int32_t j = 0; j < n; ++j) {
                for (int32_t k = 0; k < bytesPerPixel; ++k) planes[k][x + j] = s[j * bytesPerPixel + k];
            }
        } else {
            for (int32_t k = 0; k < bytesPerPixel; ++k) std::memset(planes[k] + x, ES_EdgeRun_Byte(run, k), n);
        }
        x += n;
    }
    return 0;
}

// Pixel-backed runs must lie at x0 * inStep in line->pixels and end up at x0 * outBytes, so a
// growing line needs room for the wider pixels. The one-byte case ignores map, and the others
// ignore invert.
int32_t ES_EdgeLine_Repack(ES_EdgeLine* line, int32_t inStep, int32_t outBytes, const int32_t map[4],
                           int32_t invert) {
    if (outBytes == 1) {
        if (inStep != 1) return 1;
        if (!invert) return 0;
        for (int32_t i = 0; i < line->runCount; ++i) {
            ES_EdgeRun* run = &line->runs[i];
            if (run->flags & ES_RUN_PIXELS) {
                uint8_t* p = line->pixels + run->x0;
                for (int32_t j = 0; j < ES_EdgeRun_Length(run); ++j) p[j] = static_cast<uint8_t>(255 - p[j]);
            } else {
                SetByte(&run->value, 0, static_cast<uint8_t>(255 - ES_EdgeRun_Byte(run, 0)));
            }
        }
        return 0;
    }
    if (outBytes != 3 && outBytes != 4) return 1;
    if (inStep < 1 || inStep > 4 || (outBytes == 3 && inStep < 3)) return 1;
    // An entry of inStep or more would read into the next pixel, so such a map is refused before
    // the line is touched.
    for (int32_t k = 0; k < outBytes; ++k) {
        if (map[k] >= inStep) return 1;
    }
    auto remap = [&](const uint8_t* in, uint8_t* out) {
        // Input and output of a pixel may overlap, so the result is built aside first. A negative
        // map entry yields 0.
        uint8_t tmp[4] = {0, 0, 0, 0};
        for (int32_t k = 0; k < outBytes; ++k) tmp[k] = map[k] < 0 ? 0 : in[map[k]];
        std::memcpy(out, tmp, outBytes);
    };
    auto remapValue = [&](ES_EdgeRun* run) {
        uint8_t in[8], out[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int32_t k = 0; k < 8; ++k) in[k] = ES_EdgeRun_Byte(run, k);
        remap(in, out);
        uint64_t v = 0;
        for (int32_t k = 0; k < 8; ++k) v |= uint64_t{out[k]} << (8 * k);
        run->value = v;
    };
    uint8_t* px = line->pixels;
    if (outBytes <= inStep) {
        // The line shrinks or keeps its size: a forward walk reads each pixel
        // before anything lands on it.
        for (int32_t i = 0; i < line->runCount; ++i) {
            ES_EdgeRun* run = &line->runs[i];
            if (run->flags & ES_RUN_PIXELS) {
                // From 4 to 3 bytes, pixel 2 is read from bytes 8-11 and lands on 6-8, short of
                // pixel 3 at 12.
                for (int32_t x = run->x0; x <= run->x1; ++x) remap(px + x * inStep, px + x * outBytes);
                ES_EdgeRun_SetPixels(run, px + run->x0 * outBytes);
            } else {
                remapValue(run);
            }
        }
        return 0;
    }
    // The line grows: expand backwards from the last pixel-backed run's last
    // pixel so that no input byte is overwritten before it is read.
    int32_t lastPixel = -1;
    for (int32_t i = line->runCount - 1; i >= 0; --i) {
        ES_EdgeRun* run = &line->runs[i];
        if (run->flags & ES_RUN_PIXELS) {
            // Coming from the right, the first pixel-backed run holds the last pixel to move.
            // Without one, lastPixel stays -1 and the walk below does nothing.
            if (lastPixel < 0) lastPixel = run->x1;
            ES_EdgeRun_SetPixels(run, px + run->x0 * outBytes);
        } else {
            remapValue(run);
        }
    }
    // From 3 to 4 bytes, pixel 2 moves from bytes 6-8 to 8-11, then pixel 1 from 3-5 to 4-7.
    for (int32_t x = lastPixel; x >= 0; --x) remap(px + x * inStep, px + x * outBytes);
    return 0;
}

int32_t ES_ImageFormat_ChannelMap(const ES_ImageFormat* from, const ES_ImageFormat* to, int32_t map[4]) {
    if (SpaceFamily(from->colorSpace) != SpaceFamily(to->colorSpace)) return -1;
    if (SpaceFamily(from->colorSpace) == 1) {
        map[0] = 0, map[1] = map[2] = map[3] = ES_MAP_SPARE;
        return 0;
    }
    int32_t inList[4], outList[4];
    ChannelList(from, inList);
    ChannelList(to, outList);
    const int32_t inBytes = from->bytesPerPixel > 4 ? 4 : static_cast<int32_t>(from->bytesPerPixel);
    const int32_t outBytes = to->bytesPerPixel > 4 ? 4 : static_cast<int32_t>(to->bytesPerPixel);
    // Tag bytes match like colours: RGB with the pad first, converted to pad last in the same
    // order, gives the map 1, 2, 3, 0.
    for (int32_t k = 0; k < outBytes; ++k) {
        map[k] = ES_MAP_ABSENT;
        for (int32_t f = 0; f < inBytes; ++f) {
            if (inList[f] == outList[k]) {
                map[k] = f;
                break;
            }
        }
    }
    if (outBytes == 3) map[3] = ES_MAP_NONE;
    return 0;
}

int32_t ES_Raster_ToPlanes(const ES_RasterLine* line, uint8_t* const planes[4], int32_t count, int32_t K) {
    if (!IsPixelBytes(K)) return 1;
    const uint8_t* s = line->planes[0];
    if (K == 1) {
        std::memcpy(planes[0], s, count);
        return 0;
    }
    for (int32_t j = 0; j < count; ++j) {
        for (int32_t k = 0; k < K; ++k) planes[k][j] = s[j * K + k];
    }
    return 0;
}

int32_t ES_Planes_ToRaster(const uint8_t* const planes[4], uint8_t* dst, int32_t bits, int32_t count,
                           int32_t K) {
    if (!IsPixelBytes(K)) return 1;
    if (bits == 8) {
        for (int32_t j = 0; j < count; ++j) {
            for (int32_t k = 0; k < K; ++k) dst[j * K + k] = planes[k][j];
        }
        return 0;
    }
    if (bits != 1) return 1;
    // A started group counts in full: 10 pixels make 2 groups, so dst needs 2 * K bytes.
    const int32_t groups = (count + 7) / 8;
    if (K == 1) {
        std::memcpy(dst, planes[0], groups);
        return 0;
    }
    for (int32_t g = 0; g < groups; ++g) {
        uint32_t acc = 0;  // K x 8 bits, pixel 0 of the group first
        for (int32_t p = 0; p < 8; ++p) {
            // Each pixel contributes one bit per plane, plane 0 first and the top bit leftmost.
            // With K = 4, plane 0 at 0xFF and the others 0, all four output bytes are 0x88.
            for (int32_t k = 0; k < K; ++k) acc = (acc << 1) | ((planes[k][g] >> (7 - p)) & 1u);
        }
        for (int32_t b = 0; b < K; ++b) dst[g * K + b] = static_cast<uint8_t>(acc >> (8 * (K - 1 - b)));
    }
    return 0;
}
