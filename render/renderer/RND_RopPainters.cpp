#include "render/renderer/RND_RopPainters.h"

#include <algorithm>
#include <cstring>

#include "render/renderer/RND_CopyPainters.h"
#include "render/renderer/RND_RopCodes.h"
#include "render/renderer/RND_TagLine.h"

namespace {

constexpr const char* kUnit = "RND_RopPainters";
constexpr uint32_t kColourBits = 0x00FFFFFFu;
// A work1 word no masked result can equal: marks pixels a mask pattern leaves.
constexpr uint32_t kNoSource = 0xFF000000u;

inline bool ClipToLine(const RND_DLRendererState* state, int32_t* x0, int32_t* x1) {
    if (*x0 < 0) *x0 = 0;
    if (*x1 > state->maxWidth - 1) *x1 = state->maxWidth - 1;
    return *x1 >= *x0;
}

inline uint8_t* Bytes(uint32_t* words) { return reinterpret_cast<uint8_t*>(words); }

inline void LoadDestination(const RND_DLRendererState* state, const uint8_t* pixels, int32_t x0, int32_t n) {
    std::memcpy(state->work0 + x0, pixels + static_cast<size_t>(x0) * 4, static_cast<size_t>(n) * 4);
}

// Tags (or, with no tag, only the fourth-byte mask), then the result goes back.
inline void Finish(RND_DLRendererState* state, int32_t x0, int32_t x1, int32_t tag, uint8_t* pixels,
                   const uint32_t* pattern, int32_t code) {
    RND_TagLine_Update(state, x0, x1, tag, pixels, state->work0, state->work1, pattern, code);
    std::memcpy(pixels + static_cast<size_t>(x0) * 4, state->work0 + x0, static_cast<size_t>(x1 - x0 + 1) * 4);
}

inline uint32_t Colour1(const PM_DLPatternRecord* pattern) {
    uint32_t v;
    std::memcpy(&v, pattern->colour1, 4);
    return v;
}

}  // namespace

void RND_RopMaskPattern(const PM_DLPatternRecord* pattern, int32_t row, int32_t x0, int32_t x1,
                        uint32_t* destination, int32_t k) {
    if (x1 < x0 || !RND_PatternUsable(pattern)) return;
    const uint32_t colour = Colour1(pattern);
    RND_PatternStretches(pattern, row, x0, x1, [&](int32_t x, int32_t n, uint8_t b) {
        if (b == 0xFF) RND_Rop2Constant(n, destination + x, colour, k);
    });
}

int32_t RND_RopSolid32(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                       uint8_t* pixels, int32_t tag) {
    const int32_t k = static_cast<int32_t>((value >> 24) & 0xFF);
    const uint32_t colour = static_cast<uint32_t>(value) & kColourBits;
    if (k > 15) return RND_ReportPaintError(state, kUnit, 55);
    if (!ClipToLine(state, &x0, &x1)) return 0;
    const int32_t n = x1 - x0 + 1;
    if (k == RND_ROP2_COPY) {
        RND_FillWords(reinterpret_cast<uint32_t*>(pixels) + x0, static_cast<size_t>(n), colour);
        if (tag >= 0) RND_TagLine_Set(state, x0, x1, tag);
        return 0;
    }
    LoadDestination(state, pixels, x0, n);
    RND_FillWords(state->work1 + x0, static_cast<size_t>(n), colour);
    RND_Rop2Constant(n, state->work0 + x0, colour, k);
    Finish(state, x0, x1, tag, pixels, nullptr, k);
    return 0;
}

int32_t RND_RopImageSpan32(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                           uint8_t* pixels, int32_t tag) {
    auto* image = reinterpret_cast<PM_DLImageRecord*>(static_cast<uintptr_t>(value));
    if (image == nullptr) return RND_ReportPaintError(state, kUnit, 80);
    const int32_t code = image->rop;
    const auto* brush = static_cast<const PM_DLPatternRecord*>(image->pattern);
    if (brush == nullptr && code == RND_ROP2_COPY) return RND_CopyImageSpan32(state, value, row, x0, x1, pixels, tag);
    if (brush == nullptr && code > 15) return RND_ReportPaintError(state, kUnit, 84);
    if (brush != nullptr && (!RND_PatternUsable(brush) || brush->kind > 2)) return RND_ReportPaintError(state, kUnit, 86);
    // Only where the image has pixels: elsewhere work1 would hold stale words.
    if (!ClipToLine(state, &x0, &x1) || !RND_ImageSpanExtent(image, &x0, &x1)) return 0;
    if (row < image->y || row >= image->y + image->destHeight) return 0;
    const int32_t n = x1 - x0 + 1;

    LoadDestination(state, pixels, x0, n);
    RND_CopyImageSpan32(state, value, row, x0, x1, Bytes(state->work1), -1);
    for (int32_t i = 0; i < n; ++i) state->work1[x0 + i] &= kColourBits;
    if (brush != nullptr) {
        RND_FillWords(state->work2 + x0, static_cast<size_t>(n), 0xFFFFFFFFu);
        RND_CopyPatternSpan32(state, reinterpret_cast<uintptr_t>(brush), row, x0, x1, Bytes(state->work2), -1);
        RND_Rop3Words(n, state->work0 + x0, state->work1 + x0, state->work2 + x0, code);
        Finish(state, x0, x1, tag, pixels, state->work2, code);
    } else {
        RND_Rop2Words(n, state->work0 + x0, state->work1 + x0, code);
        Finish(state, x0, x1, tag, pixels, nullptr, code);
    }
    return 0;
}

int32_t RND_RopPatternSpan32(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                             uint8_t* pixels, int32_t tag) {
    const auto* pattern = reinterpret_cast<const PM_DLPatternRecord*>(static_cast<uintptr_t>(value));
    if (!RND_PatternUsable(pattern) || pattern->kind > 2) return RND_ReportPaintError(state, kUnit, 105);
    int32_t code = pattern->rop;
    if (code > 15) {
        // A ternary code over a brush has no source: when its result does not
        // depend on S it is the binary code of its S = 0 half.
        if (code > 255 || ((code >> 2) & 0x33) != (code & 0x33)) return RND_ReportPaintError(state, kUnit, 108);
        code = (code & 0x3) | ((code >> 2) & 0xC);
    }
    if (code == RND_ROP2_COPY) return RND_CopyPatternSpan32(state, value, row, x0, x1, pixels, tag);
    if (!ClipToLine(state, &x0, &x1)) return 0;
    const int32_t n = x1 - x0 + 1;

    LoadDestination(state, pixels, x0, n);
    uint32_t* source = state->work1 + x0;
    if (pattern->kind == 0) {
        // RND_RopMaskPattern and, in the same walk of the tile, the source the
        // AND tag rule compares with: colour1 on the mask, and on the pixels
        // the mask leaves a word no result can equal.
        const uint32_t pen = Colour1(pattern);
        const uint32_t colour = pen & kColourBits;
        RND_PatternStretches(pattern, row, x0, x1, [&](int32_t x, int32_t len, uint8_t b) {
            if (b == 0xFF) RND_Rop2Constant(len, state->work0 + x, pen, code);
            RND_FillWords(state->work1 + x, static_cast<size_t>(len), b == 0xFF ? colour : kNoSource);
        });
    } else {
        RND_FillWords(source, static_cast<size_t>(n), 0u);
        RND_CopyPatternSpan32(state, value, row, x0, x1, Bytes(state->work1), -1);
        for (int32_t i = 0; i < n; ++i) source[i] &= kColourBits;
        RND_Rop2Words(n, state->work0 + x0, source, code);
    }
    Finish(state, x0, x1, tag, pixels, nullptr, code);
    return 0;
}
