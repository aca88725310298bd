// Stand-ins for the colour conversion calls the renderer makes, until the
// colour unit exists. They are weak: its own definitions replace them. They
// leave pixels as they are (planes copied), so converted modes render
// unconverted instead of failing.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "render/edgesink/ES_Interface.h"

#define RND_STANDIN __attribute__((weak))

RND_STANDIN int32_t CST_StartJob(CST_ColorObject*) { return 0; }
RND_STANDIN int32_t CST_EndJob(CST_ColorObject*) { return 0; }
RND_STANDIN int32_t CST_ConvertPixel(CST_ColorObject*, uint8_t[4], int32_t) { return 0; }
namespace {

// The bytes a plane line touches, as [lo, hi).
void Extent(const uint8_t* plane, int32_t step, int32_t count, const uint8_t** lo, const uint8_t** hi) {
    const uint8_t* last = plane + static_cast<ptrdiff_t>(step) * (count - 1);
    *lo = step >= 0 ? plane : last;
    *hi = (step >= 0 ? last : plane) + 1;
}

// True when no destination byte lies among the source bytes, so that the
// planes can be copied one after another.
bool Apart(const CST_PlaneLine* source, const CST_PlaneLine* destination) {
    for (const uint8_t* d : destination->planes) {
        if (d == nullptr) continue;
        const uint8_t *dlo, *dhi;
        Extent(d, destination->step, destination->count, &dlo, &dhi);
        for (const uint8_t* s : source->planes) {
            if (s == nullptr) continue;
            const uint8_t *slo, *shi;
            Extent(s, source->step, source->count, &slo, &shi);
            if (dlo < shi && slo < dhi) return false;
        }
    }
    return true;
}

}  // namespace

RND_STANDIN int32_t CST_ConvertLine(CST_ColorObject*, const CST_PlaneLine* source, const CST_PlaneLine* destination,
                                    int32_t) {
    const int32_t n = std::min(source->count, destination->count);
    if (n <= 0) return 0;
    if (Apart(source, destination)) {
        for (int32_t k = 0; k < 4; ++k) {
            uint8_t* to = destination->planes[k];
            if (to == nullptr) continue;
            const uint8_t* from = source->planes[k];
            const ptrdiff_t ts = destination->step, fs = source->step;
            if (from == nullptr) {
                for (int32_t p = 0; p < n; ++p) to[p * ts] = 0;
            } else {
                for (int32_t p = 0; p < n; ++p) to[p * ts] = from[p * fs];
            }
        }
        return 0;
    }
    int32_t planes = 0, only = 0;
    for (int32_t k = 0; k < 4; ++k) {
        if (destination->planes[k] != nullptr) {
            ++planes;
            only = k;
        }
    }
    if (planes == 1 && source->planes[only] != nullptr) {
        // One plane out (gray): pixel by pixel in order, as below.
        const uint8_t* from = source->planes[only];
        uint8_t* to = destination->planes[only];
        const ptrdiff_t fs = source->step, ts = destination->step;
        for (int32_t p = 0; p < n; ++p) to[p * ts] = from[p * fs];
        return 0;
    }
    // In place: each pixel's planes are all read before any is written. A
    // missing source plane reads 0, a missing destination plane writes
    // nowhere; both go to a spare byte so the loop has no branches.
    uint8_t zero = 0, spare = 0;
    const uint8_t* from[4];
    uint8_t* to[4];
    ptrdiff_t fs[4], ts[4];
    for (int32_t k = 0; k < 4; ++k) {
        from[k] = source->planes[k] != nullptr ? source->planes[k] : &zero;
        fs[k] = source->planes[k] != nullptr ? source->step : 0;
        to[k] = destination->planes[k] != nullptr ? destination->planes[k] : &spare;
        ts[k] = destination->planes[k] != nullptr ? destination->step : 0;
    }
    for (int32_t p = 0; p < n; ++p) {
        const uint8_t a = from[0][p * fs[0]], b = from[1][p * fs[1]], c = from[2][p * fs[2]], d = from[3][p * fs[3]];
        to[0][p * ts[0]] = a;
        to[1][p * ts[1]] = b;
        to[2][p * ts[2]] = c;
        to[3][p * ts[3]] = d;
    }
    return 0;
}
