// Job controller: creation, destruction, sink specifications and colour-block
// preparation. The job and page operations join this unit later.
#include "render/imager/DCM_Controller.h"

#include <cstring>

#include "platform/winload.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

// Resolves an export to its function type (through the generic function
// pointer type, which any function pointer converts to without a warning).
template <typename Fn>
Fn resolve(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Fixed page set of the background files of the raster fallback.
constexpr ES_PageSet kBackgroundSet = {8, 255, {2, 4, 2, 1}};

bool fieldHasNul(const char* field, size_t bytes) { return std::memchr(field, 0, bytes) != nullptr; }

// Loads the resource library and takes both exports; false leaves nothing loaded.
bool loadResourceLibrary(DCM_Controller* controller, const ZB_ResourceLibrary* resource) {
    if (!fieldHasNul(resource->path, sizeof resource->path) || resource->path[0] == 0) return false;
    HMODULE module = LoadLibraryA(resource->path);
    if (module == nullptr) return false;
    auto getBuffer = resolve<RES_GetBufferFunc>(module, "RES_GetBuffer");
    auto getNumber = resolve<RES_GetNumberFunc>(module, "RES_GetNumber");
    if (getBuffer == nullptr || getNumber == nullptr) {
        FreeLibrary(module);
        return false;
    }
    controller->resourceLibrary = module;
    controller->getBuffer = getBuffer;
    controller->getNumber = getNumber;
    return true;
}

// Closes the output file or frees the output library; safe to repeat.
void closeOutput(DCM_Controller* controller) {
    ES_CloseOutput(controller, &controller->output, static_cast<int32_t>(controller->fileOutput));
    // A page file still open when the handle goes would otherwise leak its descriptor.
    if (controller->perPageOutput != 0 && controller->location.output != -1) {
        ES_CloseOutput(controller, &controller->output, 1);
        controller->location.output = -1;
    }
}

// Releases, in reverse order of acquisition, what creation or the job holds.
void releaseAcquired(DCM_Controller* controller) {
    if (controller->resourceLibrary != nullptr) {
        FreeLibrary(controller->resourceLibrary);
        controller->resourceLibrary = nullptr;
        controller->getBuffer = nullptr;
        controller->getNumber = nullptr;
    }
    if (controller->colourObject != nullptr) {
        CST_Destroy(controller->colourObject);
        controller->colourObject = nullptr;
    }
    if (controller->edgeSinkMgr != nullptr) {
        ES_EdgeSinkMgr_Destroy(controller->edgeSinkMgr);
        controller->edgeSinkMgr = nullptr;
    }
    closeOutput(controller);
    if (controller->trailer != nullptr) {
        DCM_WorkMemory_Free(controller->workMemory, controller->trailer);
        controller->trailer = nullptr;
        controller->trailerLength = 0;
    }
}

}  // namespace

int32_t DCM_OutputClass(uint32_t firstClass, uint32_t monoBits) {
    switch (firstClass) {
    case 0: return monoBits != 1 ? 5 : 4;
    case 2: return 1;
    case 3:
    case 4: return 3;
    default: return -1;
    }
}

int32_t DCM_ReadSinkSpec(DCM_Controller* controller, const ZB_SinkSpecBlock* sink, DCM_Controller* owner,
                         ES_SinkSpec* first, ES_SinkSpec* second) {
    std::memset(first, 0, sizeof *first);
    first->edgeSinkType = sink->formatterType;
    first->formatterWord = sink->formatterWord;
    std::memcpy(first->filterType, sink->filterTypes, sizeof first->filterType);
    std::memcpy(first->filterParam, sink->filterParams, sizeof first->filterParam);
    first->encoderType = sink->encoderType;
    first->encoderParam = sink->encoderParam;
    first->monoSet = sink->monoSet;
    first->colourSet = sink->colourSet;
    first->controller = owner;
    first->specWord = sink->specWord;

    std::memset(second, 0, sizeof *second);
    second->edgeSinkType = ES_EDGESINK_ALLA;
    second->encoderType = ES_ENCODER_ALLA;
    second->monoSet = kBackgroundSet;
    second->colourSet = kBackgroundSet;

    controller->monoFlag = 0;
    controller->colourSelect = sink->colourSelect;
    controller->pageColourWord = 0;
    std::memcpy(controller->monoRender.classes, sink->monoClasses, sizeof sink->monoClasses);
    controller->monoRender.format = sink->monoSet.format;
    controller->monoRender.tagWord = sink->monoSet.tagWord;
    std::memcpy(controller->colourRender.classes, sink->colourClasses, sizeof sink->colourClasses);
    controller->colourRender.format = sink->colourSet.format;
    controller->colourRender.tagWord = sink->colourSet.tagWord;
    controller->encoderParam = sink->encoderParam;
    return 0;
}

int32_t DCM_PrepareColorBlock(DCM_Controller* controller, const ZB_ColorBlock* block, ZB_ColorBlock* out) {
    std::memcpy(out, block, sizeof *out);
    out->size = 0;
    out->prepared = 1;
    bool mono = controller->colourSelect == 0 ? controller->monoFlag != 0 : controller->colourSelect == 1;
    const uint32_t* classes = mono ? controller->monoRender.classes : controller->colourRender.classes;
    int32_t outputClass = DCM_OutputClass(classes[0], controller->monoBits);
    if (outputClass < 0) return -1;
    out->outputClass = static_cast<uint16_t>(outputClass);
    for (uint32_t& flags : out->classFlags) flags &= ~uint32_t{2};
    controller->pageColourWord = (outputClass == 4 || outputClass == 5) ? 1 : 2;
    return 0;
}

DCM_Controller* DCM_Controller_Create(DCM_WorkMemory* memory, const ZB_InitBlock* init,
                                      const ZB_OutputDescriptor* output, const ZB_SinkSpecBlock* sink,
                                      const ZB_ColorBlock* colour, const ZB_ResourceLibrary* resource) {
    if (memory == nullptr || init == nullptr || output == nullptr || sink == nullptr || colour == nullptr ||
        resource == nullptr) {
        return nullptr;
    }
    auto* controller =
        static_cast<DCM_Controller*>(DCM_WorkMemory_Alloc(memory, static_cast<int32_t>(sizeof(DCM_Controller))));
    if (controller == nullptr) return nullptr;
    // Work-heap blocks hold old data; the output side reads fields of this record.
    std::memset(controller, 0, sizeof *controller);
    controller->workMemory = memory;
    controller->imgJob = nullptr;
    controller->trailerLength = 0;
    controller->location = {-1, -1};

    ZB_SinkSpecBlock sinkCopy;
    std::memcpy(&sinkCopy, sink, sizeof sinkCopy);
    ES_SinkSpec first;
    ES_SinkSpec second;
    DCM_ReadSinkSpec(controller, &sinkCopy, controller, &first, &second);

    std::memcpy(&controller->output, output, sizeof controller->output);
    int32_t libraryFlag = 0;
    int32_t fileFlag = 0;
    ES_WriteFunc writer = ES_OpenOutput(controller, &controller->output, &libraryFlag, &fileFlag);
    controller->libraryOutput = static_cast<uint32_t>(libraryFlag);
    controller->fileOutput = static_cast<uint32_t>(fileFlag);
    if (writer == nullptr) {
        releaseAcquired(controller);
        DCM_WorkMemory_Free(memory, controller);
        return nullptr;
    }
    if (libraryFlag == 0 && fileFlag == 0) {
        controller->perPageOutput = 1;
        controller->location.output = -1;
    } else {
        controller->location.output = controller->output.handle;
    }
    controller->location.second = -1;
    controller->writer = writer;

    controller->edgeSinkMgr = ES_EdgeSinkMgr_Create(init->maxPageWidth, init->maxPageHeight, 4,
                                                    init->outputResolutionX, init->outputResolutionY, &first,
                                                    &second, writer, memory);
    if (controller->edgeSinkMgr == nullptr) {
        releaseAcquired(controller);
        DCM_WorkMemory_Free(memory, controller);
        return nullptr;
    }

    controller->orientationRule = init->orientationRule;
    controller->outputResolutionX = init->outputResolutionX;
    controller->outputResolutionY = init->outputResolutionY;
    controller->inputResolutionX = init->inputResolutionX;
    controller->inputResolutionY = init->inputResolutionY;
    controller->monoBits = sinkCopy.monoSet.bits;
    controller->colourBits = sinkCopy.colourSet.bits;

    // An unknown class word leaves the copy unprepared beyond its first step;
    // the colour object is made from it all the same.
    ZB_ColorBlock prepared;
    DCM_PrepareColorBlock(controller, colour, &prepared);
    // A missing colour object is refused by the imager job, not here.
    controller->colourObject = CST_Create(&prepared, memory, controller);

    controller->headerHandle = output->handle;
    controller->pageCount = 0;

    if (!loadResourceLibrary(controller, resource)) {
        releaseAcquired(controller);
        DCM_WorkMemory_Free(memory, controller);
        return nullptr;
    }

    controller->maxPageWidth = init->maxPageWidth;
    controller->maxPageHeight = init->maxPageHeight;
    controller->formatterType = sinkCopy.formatterType;
    return controller;
}

int32_t DCM_Controller_Destroy(DCM_Controller* controller) {
    if (controller == nullptr) return 0;
    DCM_WorkMemory* memory = controller->workMemory;
    closeOutput(controller);
    ES_EdgeSinkMgr_Destroy(controller->edgeSinkMgr);
    controller->edgeSinkMgr = nullptr;
    CST_Destroy(controller->colourObject);
    controller->colourObject = nullptr;
    releaseAcquired(controller);
    DCM_WorkMemory_Free(memory, controller);
    DCM_WorkMemory_Destroy(memory);
    return 0;
}

int32_t DCM_SetJob(DCM_Controller* controller, IMG_Job* job) {
    if (controller == nullptr) return -1;
    controller->imgJob = job;
    return job == nullptr ? -1 : 0;
}

ES_Distributor* DCM_GetSinkSet(DCM_Controller* controller) {
    if (controller == nullptr || controller->edgeSinkMgr == nullptr) return nullptr;
    return ES_EdgeSinkMgr_GetDistributor(controller->edgeSinkMgr);
}

CST_ColorObject* DCM_GetColorObject(DCM_Controller* controller) {
    return controller == nullptr ? nullptr : controller->colourObject;
}
