// A small stand-in of the colour object. It keeps the calling contract of
// ES_Interface.h so that a library handle can be built and torn down; this
// file stands until the colour conversion exists, and goes when it does.
#include <cstring>

#include "render/edgesink/ES_Interface.h"
#include "render/imager/DCM_Controller.h"
#include "render/imager/DCM_WorkMemory.h"
#include "render/imager/ZB_Records.h"

struct CST_ColorObject {
    ZB_ColorBlock block;  // the prepared block; kept[3..5] = memory, controller, object
};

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
