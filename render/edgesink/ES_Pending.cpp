// Small stand-ins of the KORA stream formatter (edge-sink type 9) and the
// colour object. They keep the calling contract of ES_Interface.h so that a
// library handle can be built and torn down; this file stands until the real
// units (KORA stream formatter, colour conversion) exist, and goes when they
// do.
#include <cstring>

#include "render/edgesink/ES_Factories.h"
#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/edgesink/ES_Stage.h"
#include "render/imager/DCM_Controller.h"
#include "render/imager/DCM_WorkMemory.h"
#include "render/imager/ZB_Records.h"

struct CST_ColorObject {
    ZB_ColorBlock block;  // the prepared block; kept[3..5] = memory, controller, object
};

// Edge-sink type 9 until the KORA stream formatter lands: a sink that lets a
// job, its pages and the manager be built, holds the pool reference it is
// given, and refuses every image with a report, so that nothing is printed
// as if it had worked.
namespace {

struct PendingKoraSink {
    ES_EdgeSinkOps ops;
    ES_LinePool* pool;
    DCM_WorkMemory* memory;
};

PendingKoraSink* pendingKora(ES_EdgeSink* sink) { return reinterpret_cast<PendingKoraSink*>(sink); }

int32_t pendingKoraBeginImage(ES_EdgeSink* sink, uint8_t*, int32_t, int32_t, int32_t, const ES_ImageFormat*,
                              int64_t*, ES_OutputHandles*, void*) {
    ES_LogMessage(pendingKora(sink)->memory, "no KORA stream formatter in this build: image refused\n");
    return -1;
}

int32_t pendingKoraPutLine(ES_EdgeSink* sink, ES_EdgeLine* line) {
    ES_LinePool_PutEdgeLine(pendingKora(sink)->pool, line);
    return -1;
}

int32_t pendingKoraDestroy(ES_EdgeSink* sink) {
    PendingKoraSink* kora = pendingKora(sink);
    ES_LinePool_Release(kora->pool);
    DCM_WorkMemory_Free(kora->memory, kora);
    return 0;
}

}  // namespace

ES_EdgeSink* SIF_ES_EdgeSinkHarrow_Create(ES_SinkSpec*, ES_LinePool* pool, int32_t, ES_WriteFunc, int32_t, int32_t,
                                          DCM_WorkMemory* memory) {
    auto* kora = static_cast<PendingKoraSink*>(DCM_WorkMemory_Alloc(memory, sizeof(PendingKoraSink)));
    if (kora == nullptr) return nullptr;
    kora->pool = pool;
    kora->memory = memory;
    ES_EdgeSink* sink = reinterpret_cast<ES_EdgeSink*>(kora);
    SIF_ES_EdgeSinkHarrow_SetOps(sink);
    return sink;
}

int32_t SIF_ES_EdgeSinkHarrow_SetOps(ES_EdgeSink* sink) {
    ES_EdgeSinkOps& ops = pendingKora(sink)->ops;
    ops.StartJob = ES_NoOp;
    ops.EndJob = ES_NoOp;
    ops.StartPage = ES_NoOp;
    ops.EndPage = ES_NoOp;
    ops.BeginImage = pendingKoraBeginImage;
    ops.EndImage = ES_Unsupported;
    ops.GetLine = ES_NoOp;
    ops.PutLine = pendingKoraPutLine;
    ops.Destroy = pendingKoraDestroy;
    return 1;
}

CST_ColorObject* CST_Create(const ZB_ColorBlock* block, DCM_WorkMemory* memory, DCM_Controller* controller) {
    if (block == nullptr || memory == nullptr) return nullptr;
    auto* object = static_cast<CST_ColorObject*>(
        DCM_WorkMemory_Alloc(memory, static_cast<int32_t>(sizeof(CST_ColorObject))));
    if (object == nullptr) return nullptr;
    std::memcpy(&object->block, block, sizeof object->block);
    std::memset(object->block.kept, 0, sizeof object->block.kept);
    object->block.kept[3] = memory;
    object->block.kept[4] = controller;
    object->block.kept[5] = object;
    return object;
}

int32_t CST_Update(CST_ColorObject* object, const ZB_ColorBlock* block) {
    if (object == nullptr || block == nullptr) return -1;
    void* kept[ZB_COLOR_KEPT_WORDS];
    std::memcpy(kept, object->block.kept, sizeof kept);
    std::memcpy(&object->block, block, sizeof object->block);
    std::memcpy(object->block.kept, kept, sizeof kept);
    return 0;
}

int32_t CST_Destroy(CST_ColorObject* object) {
    if (object == nullptr) return 0;
    DCM_WorkMemory_Free(static_cast<DCM_WorkMemory*>(object->block.kept[3]), object);
    return 0;
}
