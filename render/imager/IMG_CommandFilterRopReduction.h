// The first filter of every page's chain: from a SetRopMode that can start a
// known raster-operation chain on, it records the calls as commands for an
// IMG_RopReducer, which draws the chain as one masked draw or replays it
// unchanged into the next filter. A mirror of the attribute, path and clip
// state gives each reducer its starting state. Calls it cannot record make it
// replay what it holds first and then go on unchanged. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/imager/IMG_CommandFilter.h"

struct IMG_Command;
struct IMG_DrawingAttribute;
struct IMG_RopReducer;

struct IMG_CommandFilterRopReduction {
    IMG_CommandFilter front;
    int32_t ropKind;                  // of the last SetRopMode; 0 at start
    int32_t ropCode;                  // 13 at start
    int32_t state;                    // 0 pass-through, 1 recording, 2 just reduced
    IMG_DrawingAttribute* attribute;  // mirror of the page's state
    IMG_RopReducer* reducer;          // present exactly while recording
    IMG_Command* kept[12];            // last commands of the kinds it reuses; null until made
};

// The processor's filter constructor; null (nothing left behind) on failure.
IMG_CommandFilter* IMG_CommandFilterRopReduction_Create(IMG_Context* context, int32_t pageCount,
                                                        IMG_CommandFilter* next);
