// Whole-image 2x doubling by pixel replication or by linear interpolation
// at quarter phases. Every source row is widened once; the rows between two
// widened rows are picked or blended from the two row buffers.
#include <cstring>

#include "render/image/IMG_SmoothState.h"

// out needs room for 2 x width pixels; pixels A B become A A B B.
void IMG_WidenNearest2(const uint8_t* source, uint8_t* out, uint32_t width, uint32_t channels) {
    for (uint32_t x = 0; x < width; ++x) {
        std::memcpy(out + 2 * x * channels, source + x * channels, channels);
        std::memcpy(out + (2 * x + 1) * channels, source + x * channels, channels);
    }
}

void IMG_WidenLinear2(const uint8_t* source, uint8_t* out, uint32_t width, uint32_t channels) {
    if (width == 0) return;
    // The outermost pixels have a neighbour on one side only and are copied; a width of 1 gives
    // two copies.
    std::memcpy(out, source, channels);
    for (uint32_t x = 1; x < width; ++x) {
        for (uint32_t c = 0; c < channels; ++c) {
            const int32_t a = source[(x - 1) * channels + c], b = source[x * channels + c];
            // The two new pixels lie a quarter and three quarters of the way from a to b, with 2
            // added to round: 10 and 20 give 52 >> 2 = 13 and 72 >> 2 = 18.
            out[(2 * x - 1) * channels + c] = static_cast<uint8_t>((3 * a + b + 2) >> 2);
            out[2 * x * channels + c] = static_cast<uint8_t>((a + 3 * b + 2) >> 2);
        }
    }
    std::memcpy(out + (2 * width - 1) * channels, source + (width - 1) * channels, channels);
}

void IMG_PickRow(const uint8_t* top, const uint8_t* bottom, uint8_t* out, uint32_t bytes, int32_t phase) {
    std::memcpy(out, phase < 128 ? top : bottom, bytes);
}

void IMG_BlendRows(const uint8_t* top, const uint8_t* bottom, uint8_t* out, uint32_t bytes, int32_t phase) {
    for (uint32_t i = 0; i < bytes; ++i) {
        const int32_t t = top[i];
        // phase counts in 256ths from top to bottom. Top 10 and bottom 20 give 13 at 64 and 18 at
        // 192, matching IMG_WidenLinear2.
        out[i] = static_cast<uint8_t>(t + ((phase * (bottom[i] - t) + 128) >> 8));
    }
}

namespace {

using Widen = void (*)(const uint8_t*, uint8_t*, uint32_t, uint32_t);
using Between = void (*)(const uint8_t*, const uint8_t*, uint8_t*, uint32_t, int32_t);

// Needs a width and height of at least 1, and room for outBytes in both row buffers. second holds
// the widened upper row of a pair, first the lower.
void doubleRows(IMG_SmoothState* s, Widen widen, Between between) {
    const uint32_t w = s->width, h = s->height, c = s->channels;
    const uint32_t outBytes = 2 * w * c;
    uint8_t* first = s->rows[0];
    uint8_t* second = s->rows[1];
    uint8_t* out = s->outputBuffer;
    widen(s->source, second, w, c);
    std::memcpy(out, second, outBytes);
    for (uint32_t k = 1; k < h; ++k) {
        widen(s->source + static_cast<size_t>(k) * s->packedRowBytes, first, w, c);
        // Source rows k - 1 and k fill output rows 2k - 1 and 2k; the copies outside the loop fill
        // the first and last.
        between(second, first, out + static_cast<size_t>(2 * k - 1) * outBytes, outBytes, 64);
        between(second, first, out + static_cast<size_t>(2 * k) * outBytes, outBytes, 192);
        uint8_t* t = first;
        first = second;
        second = t;
    }
    std::memcpy(out + static_cast<size_t>(2 * h - 1) * outBytes, second, outBytes);
}

// Has to run after doubleRows, which reads the source size from the fields overwritten here.
void describeOutput(IMG_SmoothState* s, uint32_t targetWidth, uint32_t targetHeight) {
    s->width = static_cast<uint16_t>(targetWidth);
    s->height = static_cast<uint16_t>(targetHeight);
    s->outputRowBytes = targetWidth * s->channels;
}

}  // namespace

// The target size is only recorded. The rows written are twice the source size, so callers have to
// pass exactly that. An empty image writes no rows and still returns 0.
int32_t IMG_Scale2_Nearest(IMG_SmoothState* state, uint32_t targetWidth, uint32_t targetHeight) {
    if (state->width != 0 && state->height != 0) doubleRows(state, IMG_WidenNearest2, IMG_PickRow);
    describeOutput(state, targetWidth, targetHeight);
    return 0;
}

int32_t IMG_Scale2_Linear(IMG_SmoothState* state, uint32_t targetWidth, uint32_t targetHeight) {
    if (state->width != 0 && state->height != 0) doubleRows(state, IMG_WidenLinear2, IMG_BlendRows);
    describeOutput(state, targetWidth, targetHeight);
    return 0;
}
