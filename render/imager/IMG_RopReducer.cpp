// Placeholder of the raster-operation reducer (IMG_RopReducer with its
// command sequences, candidates, checks, replacements, converters and
// evaluator): it cannot start a reduction, so the reduction filter passes
// every chain on unchanged. Every operation answers failure.
#include "render/imager/IMG_RopReducer.h"

IMG_RopReducer* IMG_RopReducer_Create(IMG_Context*, IMG_DrawingAttribute* snapshot, int32_t, int32_t, int32_t) {
    if (snapshot != nullptr) IMG_DrawingAttribute_Destroy(snapshot);
    return nullptr;
}
int32_t IMG_RopReducer_Destroy(IMG_RopReducer*) { return -1; }
int32_t IMG_RopReducer_SetRopMode(IMG_RopReducer*, int32_t, int32_t, IMG_CommandFilter*, int32_t*) { return -1; }
int32_t IMG_RopReducer_AddCommand(IMG_RopReducer*, IMG_Command*, IMG_CommandFilter*, int32_t*) { return -1; }
int32_t IMG_RopReducer_Cancel(IMG_RopReducer*, IMG_CommandFilter*) { return -1; }
int32_t IMG_RopReducer_Finish(IMG_RopReducer*, IMG_CommandFilter*) { return -1; }
