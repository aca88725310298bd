// The four lifecycle exports: a handle is built in three areas taken once
// from the process heap, and everything holding a system resource (loaded
// libraries, open files) is released before its area goes.
#include <cstdlib>
#include <cstring>

#include "platform/wintypes.h"
#include "render/imager/DCM_Controller.h"
#include "render/imager/DCM_WorkMemory.h"
#include "render/imager/IMG_Job.h"
#include "render/imager/ZB_Lifecycle.h"
#include "render/imager/ZB_Records.h"

namespace {

// Answers of ZB_GetMemSize: the display-list and page-memory figures.
constexpr int32_t kDisplayListMemory = 0xFF0000;
// A fixed answer, separate from what ZB_Initialize allocates: its display-list default, for
// instance, is 0x1800000, not 0xFF0000.
constexpr int32_t kPageMemory = 0x500000;
constexpr int32_t kRenderMemory = 0x800000;

// Releases raw memory only, so the objects living in the areas must be destroyed first. It also
// accepts a partly built handle, because unset pointers are null and free ignores null. The handle
// goes last, since the earlier calls read their pointers from it.
void freeAreas(ZB_Handle* handle) {
    std::free(handle->spare);
    std::free(handle->dlArea);
    std::free(handle->workArea);
    std::free(handle->renderArea);
    std::free(handle);
}

// The imager job goes before the controller because it was built on the controller's sink set and
// colour object. Both go before the areas that hold them. The handle is gone on return and must
// not be used again, not even for a second finalize.
int32_t finalize(ZB_Handle* handle) {
    if (handle == nullptr) return -1;
    if (handle->imgJob != nullptr) IMG_Job_Destroy(handle->imgJob);
    DCM_Controller_Destroy(handle->controller);
    freeAreas(handle);
    return 0;
}

}  // namespace

TAVO_EXPORT ZB_Handle* ZB_Initialize(const ZB_InitBlock* initBlock, const ZB_OutputDescriptor* output,
                                     const ZB_SinkSpecBlock* sinkSpec, const ZB_ColorBlock* colour,
                                     const void* reserved, const ZB_ResourceLibrary* resource) {
    (void)reserved;
    if (initBlock == nullptr || output == nullptr || sinkSpec == nullptr || colour == nullptr ||
        resource == nullptr) {
        return nullptr;
    }
    ZB_InitBlock init;
    // Working on a copy lets the defaults below be filled in without touching the caller's const
    // block.
    std::memcpy(&init, initBlock, sizeof init);
    // Every temporary name starts with the prefix; an unterminated one is refused.
    if (std::memchr(init.tempPrefix, 0, sizeof init.tempPrefix) == nullptr) return nullptr;
    // Only 0 selects a default; any other size is taken as given. A workAreaSize of 0 becomes
    // 0x800000, while 4096 stays 4096.
    if (init.dlAreaSize == 0) init.dlAreaSize = ZB_DEFAULT_DL_AREA;
    if (init.workAreaSize == 0) init.workAreaSize = ZB_DEFAULT_WORK_AREA;
    if (init.renderAreaSize == 0) init.renderAreaSize = ZB_DEFAULT_RENDER_AREA;

    // Zeroed memory leaves imgJob and controller null until they are built.
    auto* handle = static_cast<ZB_Handle*>(std::calloc(1, sizeof(ZB_Handle)));
    if (handle == nullptr) return nullptr;
    handle->spare = nullptr;
    handle->dlArea = std::malloc(init.dlAreaSize);
    handle->workArea = std::malloc(init.workAreaSize);
    handle->renderArea = std::malloc(init.renderAreaSize);
    // One test covers all three requests, as freeAreas copes with any mix of obtained and failed
    // areas.
    if (handle->dlArea == nullptr || handle->workArea == nullptr || handle->renderArea == nullptr) {
        freeAreas(handle);
        return nullptr;
    }

    void* const workAreas[1] = {handle->workArea};
    const uint32_t workSizes[1] = {init.workAreaSize};
    DCM_WorkMemory* memory = DCM_WorkMemory_Init(workAreas, workSizes, 1, init.tempPrefix);
    if (memory == nullptr) {
        freeAreas(handle);
        return nullptr;
    }

    handle->controller = DCM_Controller_Create(memory, &init, output, sinkSpec, colour, resource);
    if (handle->controller == nullptr) {
        // The controller was not created, so the work memory is destroyed here, while its area
        // still exists. Once creation succeeds, the later failure paths and finalize destroy only
        // the controller.
        DCM_WorkMemory_Destroy(memory);
        freeAreas(handle);
        return nullptr;
    }

    ES_Distributor* sinkSet = DCM_GetSinkSet(handle->controller);
    CST_ColorObject* colourObject = DCM_GetColorObject(handle->controller);
    if (sinkSet == nullptr) {
        DCM_Controller_Destroy(handle->controller);
        freeAreas(handle);
        return nullptr;
    }

    // The sizes come from the local copy, with defaults already applied, so they match what was
    // allocated above.
    handle->imgJob = IMG_Job_Init(handle->dlArea, init.dlAreaSize, 0, 0, handle->renderArea,
                                  init.renderAreaSize, init.outputResolutionX, init.outputResolutionY,
                                  init.inputResolutionX, init.inputResolutionY, init.imageResolutionX,
                                  init.imageResolutionY, init.maxPageWidth, init.maxPageHeight,
                                  init.tempPrefix, sinkSet, colourObject);
    // There is no imager job to destroy, so this is the order of finalize without its first step.
    if (handle->imgJob == nullptr) {
        DCM_Controller_Destroy(handle->controller);
        freeAreas(handle);
        return nullptr;
    }

    // The job needs the controller's sink set, so the controller is created first and learns of
    // the job only here, once nothing more can fail.
    DCM_SetJob(handle->controller, handle->imgJob);
    return handle;
}

TAVO_EXPORT int32_t ZB_Finalize(ZB_Handle* handle) { return finalize(handle); }

TAVO_EXPORT int32_t ZB_ErrorFinalize(ZB_Handle* handle) { return finalize(handle); }

TAVO_EXPORT int32_t ZB_GetMemSize(uint16_t width, uint16_t height, int32_t* displayList, int32_t* page) {
    (void)width;
    (void)height;
    // Both pointers are tested before either is written, so a -1 leaves the outputs as they were.
    if (displayList == nullptr || page == nullptr) return -1;
    if (kPageMemory == 0 || kRenderMemory == 0) return -1;
    *displayList = kDisplayListMemory;
    *page = kPageMemory;
    return 0;
}
