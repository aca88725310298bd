// The raster-operation reducer the reduction filter drives while a chain that
// may be reduced is being recorded. Everything it draws or replays goes to
// the filter's next filter. Operations return 0 or -1.
#pragma once

#include <cstdint>

#include "render/imager/IMG_Command.h"
#include "render/imager/IMG_DrawingAttribute.h"
#include "render/imager/IMG_RopSequenceTables.h"

struct IMG_RopReducer;

// Out value of SetRopMode and AddCommand.
enum IMG_RopReductionStatus : int32_t {
    IMG_ROP_REDUCED = 0,    // replacement drawn, the rest replayed
    IMG_ROP_CANCELLED = 1,  // everything recorded replayed unchanged
    IMG_ROP_RECORDING = 2,
};

// Starts recording with (kind, code) as step 0; the snapshot passes to the
// reducer, also when the create fails (null).
IMG_RopReducer* IMG_RopReducer_Create(IMG_Context* context, IMG_DrawingAttribute* snapshot, int32_t traceNumber,
                                      int32_t kind, int32_t code);
int32_t IMG_RopReducer_Destroy(IMG_RopReducer* reducer);
int32_t IMG_RopReducer_SetRopMode(IMG_RopReducer* reducer, int32_t kind, int32_t code, IMG_CommandFilter* next,
                                  int32_t* status);
// The caller's reference passes to the reducer.
int32_t IMG_RopReducer_AddCommand(IMG_RopReducer* reducer, IMG_Command* command, IMG_CommandFilter* next,
                                  int32_t* status);
// Bytes a reduction may hold back: 0.3725 of the display-list heap, truncated.
int64_t IMG_RopReducer_BudgetLimit(int32_t dlAreaSize);
int32_t IMG_RopReducer_Cancel(IMG_RopReducer* reducer, IMG_CommandFilter* next);
int32_t IMG_RopReducer_Finish(IMG_RopReducer* reducer, IMG_CommandFilter* next);
