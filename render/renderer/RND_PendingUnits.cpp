// Stand-ins for units the renderer calls that are not built yet: the band
// painters and the colour conversion. They are weak: each unit's own
// definitions replace them. The copy painters and the tag line are small
// but complete, so copy rows render; the ROP painters refuse (1), so a
// page that needs them is reported instead of printed wrong. The colour
// stand-ins leave pixels as they are (planes copied).
#include <cstring>

#include "render/edgesink/ES_Interface.h"
#include "render/pagemanager/PM_DLRasterManager.h"
#include "render/renderer/RND_DLRasterSupport.h"
#include "render/renderer/RND_DLRenderer.h"

#define RND_STANDIN __attribute__((weak))

RND_STANDIN int32_t CST_StartJob(CST_ColorObject*) { return 0; }
RND_STANDIN int32_t CST_EndJob(CST_ColorObject*) { return 0; }
RND_STANDIN int32_t CST_ConvertPixel(CST_ColorObject*, uint8_t[4], int32_t) { return 0; }
RND_STANDIN int32_t CST_ConvertLine(CST_ColorObject*, const CST_PlaneLine* source, const CST_PlaneLine* destination,
                                    int32_t) {
    for (int32_t p = 0; p < source->count; ++p) {
        uint8_t px[4] = {0, 0, 0, 0};
        for (int32_t k = 0; k < 4; ++k) {
            if (source->planes[k] != nullptr) px[k] = source->planes[k][p * source->step];
        }
        for (int32_t k = 0; k < 4; ++k) {
            if (destination->planes[k] != nullptr) destination->planes[k][p * destination->step] = px[k];
        }
    }
    return 0;
}

RND_STANDIN void RND_TagLine_Set(RND_DLRendererState* st, int32_t x0, int32_t x1, int32_t t) {
    if (x1 < x0) return;
    const int32_t w0 = x0 / 16;
    const int32_t w1 = x1 / 16;
    const uint32_t left = st->tagRightMask[x0 % 16];
    const uint32_t right = st->tagLeftMask[x1 % 16];
    const uint32_t fill = st->tagFill[t & 3];
    uint32_t* line = st->tagLine;
    if (w0 == w1) {
        const uint32_t m = left & right;
        line[w0] = (line[w0] & ~m) | (fill & m);
        return;
    }
    line[w0] = (line[w0] & ~left) | (fill & left);
    for (int32_t w = w0 + 1; w < w1; ++w) line[w] = fill;
    line[w1] = (line[w1] & ~right) | (fill & right);
}

namespace {

void Tag(RND_DLRendererState* st, int32_t x0, int32_t x1, int32_t tag) {
    if (tag != -1) RND_TagLine_Set(st, x0, x1, tag);
}

int32_t FillSolid(RND_DLRendererState* st, uint32_t colour, int32_t x0, int32_t x1, uint8_t* pixels, int32_t tag,
                  int32_t bytes) {
    for (int32_t x = x0; x <= x1; ++x) {
        if (bytes == 1) pixels[x] = static_cast<uint8_t>(colour);
        else std::memcpy(pixels + 4 * x, &colour, 4);
    }
    Tag(st, x0, x1, tag);
    return 0;
}

int32_t CopyImage(RND_DLRendererState* st, uint64_t value, int32_t row, int32_t x0, int32_t x1, uint8_t* pixels,
                  int32_t tag, int32_t bytes) {
    if (x1 < x0) return 0;
    auto* image = reinterpret_cast<PM_DLImageRecord*>(value);
    auto* band = static_cast<RND_ImageBandState*>(image->renderNode);
    if (band == nullptr || band->rowBuffer == nullptr) return 0;
    const auto yStep = static_cast<int32_t>(band->yScale * 65536);
    auto sourceRow = [&](int32_t r) {
        return static_cast<int32_t>(static_cast<float>((r - image->y + 0.5) * yStep / 65536));
    };
    int32_t s = sourceRow(row);
    int32_t repeat = 0;
    if (st->repeatHints != 0) {
        if (band->repeatValid != 0) {
            repeat = row == band->lastRow + 1 && x0 == band->lastX0 && x1 == band->lastX1 &&
                     s == sourceRow(band->lastRow);
        } else {
            band->repeatValid = 1;
        }
    } else {
        band->repeatValid = 0;
    }
    band->lastRow = row;
    band->lastX0 = x0;
    band->lastX1 = x1;
    image->repeat = static_cast<uint8_t>(repeat);
    if (s < band->firstRow) s = band->firstRow;
    if (s >= image->sourceHeight) s = image->sourceHeight - 1;
    const int32_t width = image->sourceWidth;
    const uint8_t* src = band->rowBuffer + static_cast<size_t>(s - band->firstRow) * width * bytes;
    if (band->xScale == 1.0) {
        for (int32_t x = x0; x <= x1; ++x) {
            int32_t c = x - image->x;
            if (c < 0) c = 0;
            if (c >= width) c = width - 1;
            std::memcpy(pixels + static_cast<size_t>(x) * bytes, src + static_cast<size_t>(c) * bytes,
                        static_cast<size_t>(bytes));
        }
    } else {
        const auto xStep = static_cast<int32_t>(band->xScale * 65536);
        int32_t acc = xStep / 2;
        int32_t c = 0;
        for (int32_t x = image->x; x <= x1; ++x) {
            if (x >= x0) {
                std::memcpy(pixels + static_cast<size_t>(x) * bytes,
                            src + static_cast<size_t>(c < width ? c : width - 1) * bytes, static_cast<size_t>(bytes));
            }
            acc += xStep;
            while (acc >= 65536) {
                acc -= 65536;
                ++c;
            }
        }
    }
    Tag(st, x0, x1, tag);
    return 0;
}

int32_t CopyPattern(RND_DLRendererState* st, uint64_t value, int32_t row, int32_t x0, int32_t x1, uint8_t* pixels,
                    int32_t tag, int32_t bytes) {
    auto* p = reinterpret_cast<PM_DLPatternRecord*>(value);
    if (p->width == 0 || p->height == 0 || p->data == nullptr) return 1;
    int32_t ty = (row - p->phaseY) % p->height;
    if (ty < 0) ty += p->height;
    for (int32_t x = x0; x <= x1; ++x) {
        int32_t tx = (x - p->phaseX) % p->width;
        if (tx < 0) tx += p->width;
        const size_t at = static_cast<size_t>(ty) * p->width + static_cast<size_t>(tx);
        uint8_t* out = pixels + static_cast<size_t>(x) * bytes;
        if (p->kind == 2) {
            std::memcpy(out, p->data + at * bytes, static_cast<size_t>(bytes));
        } else if (p->data[at] == 0xFF) {
            std::memcpy(out, p->colour1, static_cast<size_t>(bytes));
        } else if (p->kind == 1) {
            std::memcpy(out, p->colour2, static_cast<size_t>(bytes));
        }
    }
    Tag(st, x0, x1, tag);
    return 0;
}

}  // namespace

RND_STANDIN int32_t RND_FillSolid32(RND_DLRendererState* st, uint64_t value, int32_t, int32_t x0, int32_t x1,
                                    uint8_t* pixels, int32_t tag) {
    return FillSolid(st, static_cast<uint32_t>(value) & st->pixelMask, x0, x1, pixels, tag, 4);
}
RND_STANDIN int32_t RND_FillSolidCMYK(RND_DLRendererState* st, uint64_t value, int32_t, int32_t x0, int32_t x1,
                                      uint8_t* pixels, int32_t tag) {
    return FillSolid(st, static_cast<uint32_t>(value), x0, x1, pixels, tag, 4);
}
RND_STANDIN int32_t RND_FillSolid8(RND_DLRendererState* st, uint64_t value, int32_t, int32_t x0, int32_t x1,
                                   uint8_t* pixels, int32_t tag) {
    return FillSolid(st, static_cast<uint32_t>(value), x0, x1, pixels, tag, 1);
}
RND_STANDIN int32_t RND_CopyImageSpan32(RND_DLRendererState* st, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                                        uint8_t* pixels, int32_t tag) {
    return CopyImage(st, value, row, x0, x1, pixels, tag, 4);
}
RND_STANDIN int32_t RND_CopyImageSpan8(RND_DLRendererState* st, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                                       uint8_t* pixels, int32_t tag) {
    return CopyImage(st, value, row, x0, x1, pixels, tag, 1);
}
RND_STANDIN int32_t RND_CopyPatternSpan32(RND_DLRendererState* st, uint64_t value, int32_t row, int32_t x0,
                                          int32_t x1, uint8_t* pixels, int32_t tag) {
    return CopyPattern(st, value, row, x0, x1, pixels, tag, 4);
}
RND_STANDIN int32_t RND_CopyPatternSpan8(RND_DLRendererState* st, uint64_t value, int32_t row, int32_t x0,
                                         int32_t x1, uint8_t* pixels, int32_t tag) {
    return CopyPattern(st, value, row, x0, x1, pixels, tag, 1);
}
RND_STANDIN int32_t RND_RopSolid32(RND_DLRendererState*, uint64_t, int32_t, int32_t, int32_t, uint8_t*, int32_t) {
    return 1;
}
RND_STANDIN int32_t RND_RopImageSpan32(RND_DLRendererState*, uint64_t, int32_t, int32_t, int32_t, uint8_t*,
                                       int32_t) {
    return 1;
}
RND_STANDIN int32_t RND_RopPatternSpan32(RND_DLRendererState*, uint64_t, int32_t, int32_t, int32_t, uint8_t*,
                                         int32_t) {
    return 1;
}
