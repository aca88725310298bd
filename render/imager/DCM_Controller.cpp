// Job controller: creation, destruction, sink specifications, colour-block
// preparation, and the job and page operations between the exports, the
// imager job and the edge-sink manager.
#include "render/imager/DCM_Controller.h"

#include <cstring>

#include "platform/winload.h"
#include "render/imager/DCM_WorkMemory.h"
#include "render/imager/IMG_Imager.h"
#include "render/imager/IMG_Job.h"

namespace {

// Resolves an export to its function type (through the generic function
// pointer type, which any function pointer converts to without a warning).
template <typename Fn>
Fn resolve(HMODULE module, const char* name) {
    // A name the module does not export comes back as null and stays null through both casts, so
    // callers can test the result directly.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Fixed page set of the background files of the raster fallback.
constexpr ES_PageSet kBackgroundSet = {8, 255, {2, 4, 2, 1}};

// The search is bounded by the field's size, so a field filled to its last byte is reported as
// unterminated instead of being read past its end.
bool fieldHasNul(const char* field, size_t bytes) { return std::memchr(field, 0, bytes) != nullptr; }

// Loads the resource library and takes both exports; false leaves nothing loaded.
bool loadResourceLibrary(DCM_Controller* controller, const ZB_ResourceLibrary* resource) {
    // The path goes to LoadLibraryA as a C string, so it must end inside its own field. An empty
    // path counts as a failure too, which makes the resource library mandatory for
    // DCM_Controller_Create.
    if (!fieldHasNul(resource->path, sizeof resource->path) || resource->path[0] == 0) return false;
    HMODULE module = LoadLibraryA(resource->path);
    if (module == nullptr) return false;
    auto getBuffer = resolve<RES_GetBufferFunc>(module, "RES_GetBuffer");
    auto getNumber = resolve<RES_GetNumberFunc>(module, "RES_GetNumber");
    // Both exports are required. The controller's three fields are written after this test, so
    // releaseAcquired finds either a complete library or null and never frees a module that was
    // already freed here.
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
    // In per-page mode the output flags both came back 0, so this call passes 0 for the file flag.
    // A page file that is still open needs the second call below, which passes 1.
    ES_CloseOutput(controller, &controller->output, static_cast<int32_t>(controller->fileOutput));
    // A page file still open when the handle goes would otherwise leak its descriptor.
    if (controller->perPageOutput != 0 && controller->location.output != -1) {
        ES_CloseOutput(controller, &controller->output, 1);
        // Minus one means no page file is open. Resetting it is what keeps a second pass through
        // here from closing the same descriptor twice.
        controller->location.output = -1;
    }
}

// Releases, in reverse order of acquisition, what creation or the job holds.
void releaseAcquired(DCM_Controller* controller) {
    // Every pointer is tested before its release and nulled after it. That lets the same function
    // serve a creation that stopped halfway and DCM_Controller_Destroy, which has already released
    // some of these itself.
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

// Maps the first class word of a render parameter to the output class of the colour block: 0 gives
// 4, 2 gives 1, 3 and 4 give 3. Any other word, 1 for instance, gives -1, which
// DCM_PrepareColorBlock reports as a failure.
int32_t DCM_OutputClass(uint32_t firstClass, uint32_t monoBits) {
    switch (firstClass) {
    case 0: return 4;  // the printer takes gray as ink, contone or screened
    case 2: return 1;
    case 3:
    case 4: return 3;
    default: return -1;
    }
}

// Splits the caller's block three ways: the first sink takes the caller's settings, the second
// gets fixed ones, and the controller keeps the class words and formats that colour preparation
// and page rendering read later. Both specs are cleared first, so fields not assigned here are
// zero; the second spec therefore has no controller.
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

    // With colourSelect 0 the page decides between mono and colour. Until DCM_StartPage has seen a
    // page this zero makes DCM_PrepareColorBlock use the colour classes.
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

// Works on a copy, so the caller's block is left as it was. It reads colourSelect, monoFlag and
// the class words, so DCM_ReadSinkSpec must have run before. On an unknown class it returns -1
// with the output class, the class flags and pageColourWord still untouched.
int32_t DCM_PrepareColorBlock(DCM_Controller* controller, const ZB_ColorBlock* block, ZB_ColorBlock* out) {
    std::memcpy(out, block, sizeof *out);
    out->size = 0;
    out->prepared = 1;
    // Select 0 follows the monoFlag of the latest page start, 1 forces mono, and any other value
    // forces colour.
    bool mono = controller->colourSelect == 0 ? controller->monoFlag != 0 : controller->colourSelect == 1;
    const uint32_t* classes = mono ? controller->monoRender.classes : controller->colourRender.classes;
    int32_t outputClass = DCM_OutputClass(classes[0], controller->monoBits);
    if (outputClass < 0) return -1;
    out->outputClass = static_cast<uint16_t>(outputClass);
    // Clears the bit of value 2 and keeps the others: flags of 7 become 5, flags of 4 stay 4.
    for (uint32_t& flags : out->classFlags) flags &= ~uint32_t{2};
    // A first class of 0 gives output class 4 and so the word 1; a first class of 2 gives output
    // class 1 and so the word 2. DCM_StartPage replaces this word with the page's own.
    controller->pageColourWord = (outputClass == 4 || outputClass == 5) ? 1 : 2;
    return 0;
}

// Acquires the output, the edge-sink manager, the colour object and the resource library in that
// order. A failure of the output, the manager or the library undoes what was acquired and frees
// the record. The work memory stays with the caller when creation fails; after a success
// DCM_Controller_Destroy destroys it together with the controller.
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
    // Minus one stands for no open descriptor. The zero left by the memset would pass for an open
    // one in closeOutput and openPageFile.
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
    // The flags are stored before the writer is tested because the cleanup of a failed open goes
    // through closeOutput, which reads fileOutput.
    controller->libraryOutput = static_cast<uint32_t>(libraryFlag);
    controller->fileOutput = static_cast<uint32_t>(fileFlag);
    if (writer == nullptr) {
        releaseAcquired(controller);
        DCM_WorkMemory_Free(memory, controller);
        return nullptr;
    }
    // Neither a library nor a job file was named, so output goes page by page: DCM_StartPage must
    // then be given a descriptor with a file path, and location.output holds a descriptor just
    // while that page's file is open.
    if (libraryFlag == 0 && fileFlag == 0) {
        controller->perPageOutput = 1;
        controller->location.output = -1;
    } else {
        controller->location.output = controller->output.handle;
    }
    controller->location.second = -1;
    controller->writer = writer;

    // The manager is handed the writer, which is why the output has to be open before this point.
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

    // The opened file's descriptor in file mode, so the job file carries its
    // own header and trailer; the caller's handle otherwise.
    controller->headerHandle = controller->output.handle;
    controller->pageCount = 0;

    // Comes last among the acquisitions, so a failure here has the colour object, the manager and
    // the output to release as well.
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

// The controller record itself lives in the work memory. The pointer is therefore saved first, the
// record is freed next, and the memory is destroyed at the very end; nothing may read the
// controller after that. A null controller counts as success.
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

// A null job is stored too, which detaches the current one, but the result is then -1. A caller
// that detaches on purpose has to expect that value.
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

// ---- job and page operations ----------------------------------------------

namespace {

// Page-manager parameter of every page start.
constexpr uint32_t kPageManagerParameter[4] = {3, 4, 2, 1};

// Plane codes of DCM_PageParams bytes 46-49.
constexpr uint8_t kMonoPlanes[4] = {8, 8, 8, 8};
constexpr uint8_t kScreenedColourPlanes[4] = {5, 5, 2, 5};

// Hands `length` bytes to the output at once through a kind-0 stream on the
// header handle. 0 when every byte was taken, -1 otherwise.
int32_t writeAtOnce(DCM_Controller* controller, const uint8_t* bytes, uint32_t length) {
    // The stream takes its count as a signed 32-bit number; a greater length would turn negative
    // in the cast below.
    if (length > static_cast<uint32_t>(INT32_MAX)) return -1;
    const auto count = static_cast<int32_t>(length);
    ES_Stream* stream = ES_Stream_Create(ES_STREAM_DIRECT, count, 1, controller->writer, controller->workMemory);
    if (stream == nullptr) return -1;
    ES_Stream_SetOps(stream, ES_STREAM_DIRECT);
    auto* direct = reinterpret_cast<ES_DirectStream*>(stream);
    direct->descriptor = static_cast<int32_t>(controller->headerHandle);
    direct->handle = static_cast<uint64_t>(controller->headerHandle);
    // A refused or stalled write must not pass for a written header or trailer.
    const int32_t taken = count == 0 ? 0 : stream->ops.WriteDirect(stream, bytes, count);
    // The stream is destroyed before the count is compared, so a short write releases it just as a
    // full one does.
    stream->ops.Destroy(stream);
    return taken == count ? 0 : -1;
}

bool pathSet(const char* field) { return field[0] != 0; }

bool monoPage(const DCM_Controller* controller) { return controller->monoFlag != 0; }

// Follows monoFlag, so within DCM_StartPage it may be called only after the flag has been set for
// the new page.
uint32_t pageBits(const DCM_Controller* controller) {
    return monoPage(controller) ? controller->monoBits : controller->colourBits;
}

DCM_RenderParameter* pageRender(DCM_Controller* controller) {
    return monoPage(controller) ? &controller->monoRender : &controller->colourRender;
}

// Closes the page's own file (per-page mode) and forgets its descriptor.
void closePageFile(DCM_Controller* controller) {
    // Outside per-page mode location.output is the job's own output, which later pages and the
    // trailer still need, so it must not be closed with a page.
    if (controller->perPageOutput == 0 || controller->location.output == -1) return;
    ES_CloseOutput(controller, &controller->output, 1);
    controller->location.output = -1;
}

// Opens the file the page's descriptor names. Libraries and empty paths are
// refused before anything is loaded or opened.
bool openPageFile(DCM_Controller* controller, const ZB_OutputDescriptor* output) {
    if (output == nullptr || pathSet(output->libraryPath) || !pathSet(output->filePath)) return false;
    // The open page's file stays its own: a second start must not drop it.
    if (controller->location.output != -1) return false;
    // This overwrites the descriptor that closePageFile later closes with, so the test for an open
    // page file has to come before it.
    std::memcpy(&controller->output, output, sizeof controller->output);
    int32_t libraryFlag = 0;
    int32_t fileFlag = 0;
    ES_WriteFunc writer = ES_OpenOutput(controller, &controller->output, &libraryFlag, &fileFlag);
    if (writer == nullptr || fileFlag == 0) return false;
    controller->location.output = controller->output.handle;
    return true;
}

// Orientations run from 1 to 4 in quarter turns and wrap around: 3 becomes 4, and 4 becomes 1.
uint16_t nextQuarter(uint16_t orientation) { return orientation == 4 ? 1 : static_cast<uint16_t>(orientation + 1); }

// Orientations 2 and 4 lay the page on its side, so width and height, and the margins with them,
// change places.
bool turned(uint16_t orientation) { return orientation == 2 || orientation == 4; }

}  // namespace

// Rounds up to a whole unit: 8 pixels for multi-bit output, and for 1-bit output 32 or 64
// depending on the formatter. A width of 70 becomes 72 at 8 bits, 96 at 1 bit with
// ES_EDGESINK_TAG10, and 128 at 1 bit with other formatters. Exact multiples stay as they are.
uint32_t DCM_RoundWidth(uint32_t width, uint32_t bits, uint32_t formatterType) {
    uint32_t unit = bits == 1 ? (formatterType == ES_EDGESINK_TAG10 ? 32u : 64u) : 8u;
    return (width + unit - 1) / unit * unit;
}

// Turns the points that a matrix yields inside a page of the given unturned size. For orientation
// 2 a point (x, y) goes to (height - 1 - y, x): on an 80 by 48 page (10, 5) lands on (42, 10). The
// 1 is subtracted because pixels count from 0, so the last row, 47, maps to column 0. Orientation
// 1 and values outside 2 to 4 return the matrix unchanged.
IMG_Matrix DCM_OrientMatrix(const IMG_Matrix& m, uint16_t orientation, float width, float height) {
    switch (orientation) {
    case 2: return {-m.b, m.a, -m.d, m.c, height - m.ty - 1.0f, m.tx};
    case 3: return {-m.a, -m.b, -m.c, -m.d, width - m.tx - 1.0f, height - m.ty - 1.0f};
    case 4: return {m.b, -m.a, m.d, -m.c, m.ty, width - m.tx - 1.0f};
    default: return m;
    }
}

int32_t DCM_StartJob(DCM_Controller* controller, uint16_t patternMode, uint32_t reserved, uint64_t jobValue) {
    (void)reserved;
    if (controller == nullptr) return -1;
    // These two counters belong to one job and decide the result of DCM_EndJob, so they start
    // afresh here. The imager job is started only if the edge sinks accepted theirs.
    controller->pagesShown = 0;
    controller->pagesFailed = 0;
    int32_t result = ES_EdgeSinkMgr_StartJob(controller->edgeSinkMgr, &controller->location, 0, jobValue);
    if (result != 0) return result;
    return IMG_StartJob(controller->imgJob, patternMode);
}

int32_t DCM_EndJob(DCM_Controller* controller, uint32_t reserved, uint64_t word1, uint64_t word2) {
    (void)reserved;
    if (controller == nullptr) return -1;
    int32_t result = ES_EdgeSinkMgr_EndJob(controller->edgeSinkMgr, 0, word1, word2);
    if (result != 0) return result;
    result = IMG_EndJob(controller->imgJob);
    // The trailer goes out after the edge sinks and the imager have ended the job, so it follows
    // what they write. It is also sent when IMG_EndJob reported an error; that error is then
    // returned at the end, provided the trailer itself was taken.
    if (controller->trailerLength != 0 &&
        writeAtOnce(controller, controller->trailer, controller->trailerLength) != 0) {
        return -1;
    }
    // A job whose every page failed (a temporary folder gone, an output that
    // refuses everything) printed nothing: that is no success.
    if (controller->pagesFailed != 0 && controller->pagesShown == 0) return -1;
    return result;
}

int32_t DCM_SendJobHeader(DCM_Controller* controller, const ZB_JobData* data) {
    if (controller == nullptr || data == nullptr) return -1;
    return writeAtOnce(controller, ZB_JobData_Bytes(data), data->length);
}

// Unlike the header, the trailer is not sent here. It is copied into work memory, so the caller's
// data need not outlive the call, and DCM_EndJob writes it. A new trailer replaces the previous
// one, and a length of 0 just removes it. If the copy cannot be made, the previous trailer is gone
// as well.
int32_t DCM_SendJobTrailer(DCM_Controller* controller, const ZB_JobData* data) {
    if (controller == nullptr || data == nullptr) return -1;
    if (controller->trailer != nullptr) DCM_WorkMemory_Free(controller->workMemory, controller->trailer);
    controller->trailer = nullptr;
    controller->trailerLength = 0;
    if (data->length == 0) return 0;
    if (data->length > static_cast<uint32_t>(INT32_MAX)) return -1;
    auto* copy = static_cast<uint8_t*>(
        DCM_WorkMemory_Alloc(controller->workMemory, static_cast<int32_t>(data->length)));
    if (copy == nullptr) return -1;
    std::memcpy(copy, ZB_JobData_Bytes(data), data->length);
    controller->trailer = copy;
    controller->trailerLength = data->length;
    return 0;
}

int32_t DCM_SetColorParameter(DCM_Controller* controller, const ZB_ColorBlock* block) {
    if (controller == nullptr || block == nullptr) return -1;
    // 14 KB: kept off the stack of the caller's thread.
    auto* prepared = static_cast<ZB_ColorBlock*>(
        DCM_WorkMemory_Alloc(controller->workMemory, static_cast<int32_t>(sizeof(ZB_ColorBlock))));
    if (prepared == nullptr) return -1;
    // With colourSelect 0 the classes are chosen by the monoFlag of the latest page start, so the
    // same block can be prepared differently after a mono page and after a colour page.
    DCM_PrepareColorBlock(controller, block, prepared);
    CST_Update(controller->colourObject, prepared);
    // The prepared block ends here, before the imager is told; what the imager receives is the
    // updated colour object.
    DCM_WorkMemory_Free(controller->workMemory, prepared);
    return IMG_SetColorParameter(controller->imgJob, controller->colourObject);
}

// Settles mono or colour first, then the orientation, then the device size, extents and margins,
// since each step reads the results of the ones before it. The page file is opened next, the
// imager page after that, and the edge sinks last.
int32_t DCM_StartPage(DCM_Controller* controller, ZB_PageRecord* record, const ZB_OutputDescriptor* output,
                      const ZB_PageParams* params) {
    if (controller == nullptr || record == nullptr || params == nullptr) return -1;
    // The page's own colour word has to be saved now, because the record's field is overwritten
    // with 2 a few lines below. That change is made in the caller's record and carries over into
    // the device copy.
    controller->pageColourWord = record->colourPage;
    if (controller->colourSelect == 0) {
        controller->monoFlag = record->colourPage == 1 ? 1 : 0;
    } else {
        controller->monoFlag = controller->colourSelect == 1 ? 1 : 0;
    }
    record->colourPage = 2;

    uint16_t orientation = record->orientation;
    // The helpers below rely on this range: nextQuarter wraps at 4 alone, and turned recognises
    // just 2 and 4.
    if (orientation < 1 || orientation > 4) return -1;
    if (params->rotate == 1) orientation = nextQuarter(orientation);
    // On the second side with this formatter the page may be turned by a half: rule 2 does so for
    // orientations 1 and 3, rule 3 for 2 and 4. Other combinations keep their orientation. The
    // rotation above has already been applied, so the rule sees the rotated value.
    if (controller->formatterType == ES_EDGESINK_TAG10 && params->duplexSide == 2) {
        if (controller->orientationRule == 2 && (orientation == 1 || orientation == 3)) {
            orientation = orientation == 1 ? 3 : 1;
        } else if (controller->orientationRule == 3 && (orientation == 2 || orientation == 4)) {
            orientation = orientation == 2 ? 4 : 2;
        }
    }
    controller->orientation = orientation;

    ZB_PageRecord device = *record;
    // The swap is made in a copy, so the caller's record keeps its sizes. A record of 80 by 48 in
    // orientation 2 gives a device page of 48 by 80.
    if (turned(orientation)) {
        device.width = record->height;
        device.height = record->width;
        device.widthExact = record->heightExact;
        device.heightExact = record->widthExact;
    }

    DCM_PageParams pageParams;
    std::memset(&pageParams, 0, sizeof pageParams);
    // The caller's parameters fill the front of the larger structure, so both must share that
    // layout. What lies behind stays zero from the memset, and size is then set again because the
    // copy brought the smaller one.
    std::memcpy(&pageParams, params, sizeof *params);
    pageParams.size = sizeof pageParams;

    uint32_t width = DCM_RoundWidth(device.width, pageBits(controller), controller->formatterType);
    if (width > controller->maxPageWidth) {
        device.widthExact -= static_cast<float>(width - controller->maxPageWidth);
        width = controller->maxPageWidth;
    }
    uint32_t height = device.height;
    // A page that is too high is cut to the limit, and the exact height shrinks by the same
    // amount: 500 lines with a limit of 480 take 20 off heightExact.
    if (height > controller->maxPageHeight) {
        device.heightExact -= static_cast<float>(height - controller->maxPageHeight);
        height = controller->maxPageHeight;
    }
    device.width = static_cast<uint16_t>(width);
    device.height = static_cast<uint16_t>(height);

    // Undoes the swap, so the extents describe the page before turning, with the cuts above
    // included. DCM_OrientMatrix expects them that way: for an 80 by 48 page in orientation 2 the
    // device is 48 by 80, yet extentX is 80.
    controller->extentX = turned(orientation) ? device.heightExact : device.widthExact;
    controller->extentY = turned(orientation) ? device.widthExact : device.heightExact;
    if (turned(orientation)) {
        controller->marginLeft = params->topMargin;
        controller->marginTop = params->leftMargin;
        // Right and bottom are positions, not margin widths: start plus printable length plus 1.
        // With no left margin and 80 printable pixels an unturned page gets 81, beyond an 80-pixel
        // page, so DCM_ShowPage paints no strip there.
        controller->marginRight = params->topMargin + params->printableHeight + 1.0f;
        controller->marginBottom = params->leftMargin + params->printableWidth + 1.0f;
    } else {
        controller->marginLeft = params->leftMargin;
        controller->marginTop = params->topMargin;
        controller->marginRight = params->leftMargin + params->printableWidth + 1.0f;
        controller->marginBottom = params->topMargin + params->printableHeight + 1.0f;
    }
    controller->pageWidth = device.width;
    controller->pageHeight = device.height;

    const uint8_t* planes = nullptr;
    // A colour word of 1 takes the mono codes whatever the bit depth. Otherwise 1-bit output takes
    // the screened codes, and deeper output gets zeros.
    if (controller->pageColourWord == 1) {
        planes = kMonoPlanes;
    } else if (pageBits(controller) == 1) {
        planes = kScreenedColourPlanes;
    }
    if (planes != nullptr) {
        std::memcpy(pageParams.planeCodes, planes, sizeof pageParams.planeCodes);
    } else {
        std::memset(pageParams.planeCodes, 0, sizeof pageParams.planeCodes);
    }

    bool openedFile = false;
    if (controller->perPageOutput != 0) {
        if (!openPageFile(controller, output)) return -1;
        openedFile = true;
    }

    if (IMG_StartPage(controller->imgJob, &device, &pageParams, kPageManagerParameter) != 0) {
        // A page the imager did not open never reaches EndPage: its file goes now.
        if (openedFile && (controller->imgJob == nullptr || controller->imgJob->processor == nullptr)) {
            closePageFile(controller);
        }
        ++controller->pagesFailed;
        return -1;
    }
    int32_t result = ES_EdgeSinkMgr_StartPage(controller->edgeSinkMgr, static_cast<int32_t>(controller->monoFlag),
                                              &pageParams);
    // A page enters pageCount only when both the imager and the edge sinks accepted it. If the
    // sinks refuse, the imager page and its file stay open, so DCM_EndPage is still needed.
    ++(result == 0 ? controller->pageCount : controller->pagesFailed);
    return result;
}

int32_t DCM_EndPage(DCM_Controller* controller, void* pageEnd) {
    if (controller == nullptr) return -1;
    // Sampled before IMG_EndPage runs, because afterwards a null processor could not tell a page
    // that has just ended from one that was never open.
    const bool pageOpen = controller->imgJob != nullptr && controller->imgJob->processor != nullptr;
    if (IMG_EndPage(controller->imgJob) != 0) {
        // The imager page is over whatever its chain said; so is its file.
        if (pageOpen && controller->imgJob->processor == nullptr) closePageFile(controller);
        return -1;
    }
    int32_t result = ES_EdgeSinkMgr_EndPage(controller->edgeSinkMgr, pageEnd);
    // Closed after the edge sinks have ended the page, so the descriptor is still valid while they
    // do, and closed whether or not they succeeded.
    closePageFile(controller);
    return result;
}

int32_t DCM_ShowPage(DCM_Controller* controller) {
    if (controller == nullptr) return -1;
    IMG_Job* job = controller->imgJob;
    static const uint8_t kWhite[3] = {0xFF, 0xFF, 0xFF};
    // The page size and margins are already in device pixels, so the identity matrix is set on the
    // imager directly. DCM_SetAxis would scale and turn them again. The clip is reset below for a
    // similar reason: a clip left by the page's drawing could hide parts of the margins.
    IMG_SetMatrix(job, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    IMG_SetDrawMode(job, 2);
    IMG_SetRopMode(job, 1, 13);
    IMG_SetSolidColor(job, 2, 4, kWhite);
    IMG_InitClip(job);

    const float width = static_cast<float>(controller->pageWidth) + 0.5f;
    const float height = static_cast<float>(controller->pageHeight) + 0.5f;
    const float left = controller->marginLeft;
    const float top = controller->marginTop;
    const float right = controller->marginRight;
    const float bottom = controller->marginBottom;
    // Up to four white strips cover whatever was drawn outside the printable area, so they must
    // come after the page's content and before the rendering. Strips without extent are skipped:
    // an 80 by 48 page with zero margins and a full printable area has right 81 and bottom 49 and
    // gets none.
    if (controller->pageWidth != 0 && top > 0.0f) IMG_DrawRectangle(job, 0.0f, 0.0f, width, top, 0);
    if (left > 0.0f && bottom > top) IMG_DrawRectangle(job, 0.0f, 0.0f, left, height, 0);
    if (static_cast<float>(controller->pageWidth) > right && bottom > top) {
        IMG_DrawRectangle(job, right, 0.0f, width, height, 0);
    }
    if (controller->pageWidth != 0 && static_cast<float>(controller->pageHeight) > bottom) {
        IMG_DrawRectangle(job, 0.0f, bottom, width, height, 0);
    }

    DCM_RenderParameter* render = pageRender(controller);
    // The second output gets the page's descriptor when the chosen render parameter has a tag
    // word, and -1 otherwise. It is set anew for every page because mono and colour pages can
    // differ in this.
    controller->location.second = render->tagWord != 0 ? controller->location.output : -1;
    const int32_t result = IMG_RenderPage(job, &controller->location, render);
    ++(result == 0 ? controller->pagesShown : controller->pagesFailed);
    return result;
}

int32_t DCM_SetAxis(DCM_Controller* controller, float a, float b, float c, float d, float tx, float ty) {
    if (controller == nullptr) return -1;
    IMG_Matrix m = {a, b, c, d, tx, ty};
    if (controller->inputResolutionX != controller->outputResolutionX ||
        controller->inputResolutionY != controller->outputResolutionY) {
        // Tested inside this branch because equal resolutions need no division, even when both are
        // 0.
        if (controller->inputResolutionX == 0 || controller->inputResolutionY == 0) return -1;
        // An input of 300 and an output of 600 give a factor of 2. The division is done in double
        // and rounded to float once.
        const auto sx = static_cast<float>(static_cast<double>(controller->outputResolutionX) /
                                           static_cast<double>(controller->inputResolutionX));
        const auto sy = static_cast<float>(static_cast<double>(controller->outputResolutionY) /
                                           static_cast<double>(controller->inputResolutionY));
        const IMG_Matrix scale = {sx, 0.0f, 0.0f, sy, 0.0f, 0.0f};
        IMG_Matrix scaled;
        if (IMG_Matrix_Multiply(&m, &scale, &scaled) != 0) return -1;
        m = scaled;
    }
    // Turning comes after scaling because the extents are device sizes taken from the page start.
    // Before the first page the orientation is still 0 and the matrix passes through unturned.
    const IMG_Matrix device = DCM_OrientMatrix(m, controller->orientation, controller->extentX, controller->extentY);
    return IMG_SetMatrix(controller->imgJob, device.a, device.b, device.c, device.d, device.tx, device.ty);
}
