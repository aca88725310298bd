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
RND_STANDIN int32_t CST_ConvertLine(CST_ColorObject*, const CST_PlaneLine* source, const CST_PlaneLine* destination,
                                    int32_t) {
    const int32_t n = std::min(source->count, destination->count);
    if (n <= 0) return 0;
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
    // Lines may be converted in place: each pixel's planes are all read
    // before any is written. A missing source plane reads 0, a missing
    // destination plane writes to a spare byte, so the loop has no branches.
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
