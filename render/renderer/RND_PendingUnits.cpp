// Stand-ins for the colour conversion calls the renderer makes, until the
// colour unit exists. They are weak: its own definitions replace them. They
// leave pixels as they are (planes copied), so converted modes render
// unconverted instead of failing.
#include <cstring>

#include "render/edgesink/ES_Interface.h"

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
