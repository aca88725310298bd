// Imager job: building and tearing down, job and page operations, the
// job-wide settings, and the check and log helpers of the imager.
#include "render/imager/IMG_Job.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "render/imager/IMG_CommandProcessor.h"
#include "render/imager/IMG_Matrix.h"
#include "render/imager/IMG_Page.h"
#include "render/imager/IMG_PageManagerInterface.h"
#include "render/pagemanager/PM_PageManager.h"

// The check macros quote their condition with #cond, which leaves macro names unexpanded, so a
// failed pmParameter test is logged as "pmParameter != IMG_NULL".
#define IMG_NULL nullptr

namespace {

// Inclusive upper bound for each output axis in IMG_Job_Init: 1200 passes, 1201 is refused.
constexpr uint16_t kMaxResolution = 1200;

// Checks whose message goes nowhere: logged with a null context.
#define IMG_REQUIRE(cond) IMG_Require(nullptr, (cond), #cond, __LINE__)
// Checks of an existing job, logged to its context.
#define JOB_REQUIRE(cond) IMG_Require(&job->context, (cond), #cond, __LINE__)

// Lets a null job go through the same checked path as a real one. The context argument is worked
// out before the check has ruled out null, so the address of a member must not be formed from the
// job here; IMG_Log accepts the null result and drops the message.
IMG_Context* contextOf(IMG_Job* job) { return job != nullptr ? &job->context : nullptr; }

// Both smoothing records take the mode's two bits and the quality nibbles.
void storeSmoothing(IMG_Smoothing* smoothing, uint16_t mode, uint16_t quality) {
    // Mode 2 gives flagA 0 and flagB 1; mode 3 sets both.
    smoothing->flagA = static_cast<uint8_t>(mode & 1);
    smoothing->qualityLow = quality & 0xF;
    smoothing->flagB = static_cast<uint8_t>((mode >> 1) & 1);
    // The upper nibble stays in place and is not shifted down: quality 0x25 gives qualityLow 5 and
    // qualityHigh 0x20. Code reading this field has to compare against 0x10 to 0xF0, not 1 to 15.
    smoothing->qualityHigh = quality & 0xF0;
}

}  // namespace

// The constant false result lets a check stand directly as an if condition. The message is written
// before the hook runs, and it names IMG_IMAGER_UNIT as the file, so the line number is what tells
// checks apart.
bool IMG_RequireFailed(IMG_Context* context, const char* text, int32_t line) {
    IMG_Log(context, "REQUIRE(%s) failed\n file = %s\n line = %d\n", text, IMG_IMAGER_UNIT, line);
    IMG_ErrorHook(context);
    return false;
}

// Callers must test the result. A context without a memory heap yields null with no message, while
// a heap that cannot supply the block yields null and a log entry naming the object and its
// requester.
void* IMG_AllocObject(IMG_Context* context, uint32_t size, const char* objectName, const char* sourceName,
                      int32_t line) {
    if (context == nullptr || context->memory == nullptr) return nullptr;
    void* block = IMG_Memory_Alloc(context->memory, size);
    if (block == nullptr) {
        IMG_Log(context, "Cannot allocate object %s size = %d file = %s line = %d\n", objectName,
                static_cast<int>(size), sourceName, line);
    }
    return block;
}

int32_t IMG_LogInit(IMG_Context* context, const char* fileName) {
    (void)fileName;
    // The file name is ignored and the log stays null, which makes IMG_Log return before it
    // formats anything.
    if (context != nullptr) context->log = nullptr;
    return 0;
}

// Takes printf-style arguments that must match the format, since nothing here checks them. A null
// context or a closed log drops the message.
void IMG_Log(IMG_Context* context, const char* format, ...) {
    if (context == nullptr || context->log == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(context->log, format, args);
    va_end(args);
    // Flushed after each message so that the last lines are already out of the stdio buffer if the
    // process then stops abnormally.
    std::fflush(context->log);
}

void IMG_ErrorHook(IMG_Context* context) { (void)context; }

// Builds the job inside the caller's first block: the IMG_Job record sits at its start, and the
// remainder joins rbAddress as the heap's two areas. Both blocks stay the caller's and must
// outlive the job, and the first must be aligned for IMG_Job. Parts are built in dependency order:
// heap, renderer, page manager, text renderer, page manager interface. Null is returned on any
// refused argument or failed part, except a missing text renderer.
IMG_Job* IMG_Job_Init(void* dlAddress1, uint32_t dlSize1, uint32_t reserved1, uint32_t reserved2,
                      void* rbAddress, uint32_t rbSize, uint16_t outputResolutionX,
                      uint16_t outputResolutionY, uint16_t inputResolutionX, uint16_t inputResolutionY,
                      uint16_t imageResolutionX, uint16_t imageResolutionY, uint16_t maxPageWidth,
                      uint16_t maxPageHeight, const char* tempPrefix, ES_Distributor* edgeSinkSet,
                      CST_ColorObject* cstParameter) {
    (void)reserved1;
    (void)reserved2;
    // The chain stops at the first failing check, and no job exists yet to log to. Image
    // resolution must not exceed either output axis: with an output of 600 by 1200, an image
    // resolution of 600 passes and 1200 is refused.
    if (!IMG_REQUIRE(dlAddress1 != 0) || !IMG_REQUIRE(dlSize1 > sizeof(IMG_Job)) ||
        !IMG_REQUIRE(rbAddress != 0) || !IMG_REQUIRE(rbSize > 0) ||
        !IMG_REQUIRE(inputResolutionX == inputResolutionY) ||
        !IMG_REQUIRE(imageResolutionX == imageResolutionY) ||
        !IMG_REQUIRE(imageResolutionX <= outputResolutionX) ||
        !IMG_REQUIRE(imageResolutionY <= outputResolutionY) ||
        // Zero resolutions would divide by zero in axis and image scaling.
        !IMG_REQUIRE(inputResolutionX > 0) || !IMG_REQUIRE(imageResolutionX > 0) ||
        !IMG_REQUIRE(edgeSinkSet != IMG_NULL) || !IMG_REQUIRE(cstParameter != IMG_NULL)) {
        return nullptr;
    }
    // The page manager refuses these too; refused before anything is built.
    if (outputResolutionX < 1 || outputResolutionX > kMaxResolution || outputResolutionY < 1 ||
        outputResolutionY > kMaxResolution) {
        return nullptr;
    }

    auto* job = static_cast<IMG_Job*>(dlAddress1);
    // The teardown relies on this clearing: IMG_Job_Destroy skips null pointers, so it can be
    // called on a half-built job. It also leaves the log closed and the pattern and smoothing
    // settings at zero until they are set.
    std::memset(job, 0, sizeof *job);
    job->memoryBase = static_cast<uint8_t*>(dlAddress1) + sizeof(IMG_Job);
    job->processor = nullptr;
    job->pageCount = 0;
    job->outputResolutionX = outputResolutionX;
    job->outputResolutionY = outputResolutionY;
    job->inputResolutionX = inputResolutionX;
    job->inputResolutionY = inputResolutionY;
    job->imageResolutionX = imageResolutionX;
    job->imageResolutionY = imageResolutionY;
    job->maxPageWidth = maxPageWidth;
    job->maxPageHeight = maxPageHeight;

    void* const areas[2] = {job->memoryBase, rbAddress};
    // The subtraction cannot wrap because dlSize1 was required to exceed the record's size. If the
    // record took 200 bytes, a block of 1000 would leave 800 for the heap.
    const uint32_t sizes[2] = {dlSize1 - static_cast<uint32_t>(sizeof(IMG_Job)), rbSize};
    IMG_MemoryContext* memory = IMG_Memory_Create(areas, sizes, 2, tempPrefix);
    // Nothing has been built at this point, so there is nothing to tear down.
    if (memory == nullptr) return nullptr;
    job->context.memory = memory;
    job->context.job = job;

    job->context.renderer =
        PM_CreateRenderer(memory, outputResolutionX, outputResolutionY, maxPageWidth, maxPageHeight, cstParameter);
    if (job->context.renderer != nullptr) {
        job->context.pageManager = PM_Create(memory, job->context.renderer, edgeSinkSet, outputResolutionX,
                                             outputResolutionY, maxPageWidth, maxPageHeight, IMG_CLIP_SAVE_DEPTH);
    }
    // One test covers both failures, because the page manager pointer is still null when the
    // renderer could not be created.
    if (job->context.pageManager == nullptr) {
        IMG_Job_Destroy(job);
        return nullptr;
    }
    // A build without a text engine keeps going without one; text calls fail.
    job->context.textRenderer =
        IMG_TextInterface_Create(memory, job->context.pageManager, outputResolutionX, outputResolutionY);

    job->context.edgeSinkSet = edgeSinkSet;
    IMG_LogInit(&job->context, IMG_LOG_FILE);
    job->pmInterface = IMG_PageManagerInterface_Create(&job->context, outputResolutionX, outputResolutionY);
    if (job->pmInterface == nullptr) {
        IMG_Job_Destroy(job);
        return nullptr;
    }
    job->currentSaveLevel = 0;
    return job;
}

// Takes the parts down in the reverse of their building order, starting with the processor of a
// page still open. The heap goes last because the other parts were created from it. Null parts are
// skipped and each pointer is cleared after use, so this serves half-built jobs as well. The
// caller's block holding the job record is not released here.
int32_t IMG_Job_Destroy(IMG_Job* job) {
    if (!IMG_REQUIRE(job != IMG_NULL)) return -1;
    if (job->processor != nullptr) {
        IMG_CommandProcessor_Destroy(job->processor);
        job->processor = nullptr;
    }
    if (job->pmInterface != nullptr) {
        job->pmInterface->destroy(job->pmInterface);
        job->pmInterface = nullptr;
    }
    if (job->context.textRenderer != nullptr) {
        IMG_TextInterface_Destroy(job->context.textRenderer);
        job->context.textRenderer = nullptr;
    }
    if (job->context.pageManager != nullptr) {
        PM_Destroy(job->context.pageManager);
        job->context.pageManager = nullptr;
    }
    if (job->context.renderer != nullptr) {
        PM_DestroyRenderer(job->context.renderer);
        job->context.renderer = nullptr;
    }
    if (job->context.memory != nullptr) {
        IMG_Memory_Destroy(job->context.memory);
        job->context.memory = nullptr;
    }
    return 0;
}

// The pattern mode is stored before the renderer starts, so it stays set even when the renderer
// refuses and -1 is returned.
int32_t IMG_StartJob(IMG_Job* job, uint16_t patternMode) {
    if (!IMG_REQUIRE_IN(contextOf(job), job != IMG_NULL)) return -1;
    if (!JOB_REQUIRE(patternMode == 0 || patternMode == 1 || patternMode == 2)) return -1;
    job->patternMode = patternMode;
    const int32_t ret1 = PM_RendererStartJob(job->context.renderer);
    const int32_t ret2 = 0;  // the page manager has nothing to start
    if (!JOB_REQUIRE(ret1 == 0)) return -1;
    if (!JOB_REQUIRE(ret2 == 0)) return -1;
    return 0;
}

int32_t IMG_EndJob(IMG_Job* job) {
    if (!IMG_REQUIRE_IN(contextOf(job), job != IMG_NULL)) return -1;
    const int32_t ret1 = 0;  // the page manager has nothing to end
    const int32_t ret2 = PM_RendererEndJob(job->context.renderer);
    if (!JOB_REQUIRE(ret1 == 0)) return -1;
    if (!JOB_REQUIRE(ret2 == 0)) return -1;
    return 0;
}

// Opens a page by creating its command processor; a non-null job->processor is what marks a page
// as open throughout this code. A second start without IMG_EndPage is therefore refused.
// pmParameter is handed on as an address packed into an integer, not as a copy.
int32_t IMG_StartPage(IMG_Job* job, const ZB_PageRecord* record, const DCM_PageParams* params,
                      const uint32_t* pmParameter) {
    (void)params;
    if (!IMG_REQUIRE_IN(contextOf(job), job != IMG_NULL)) return -1;
    if (!JOB_REQUIRE(job->processor == IMG_NULL)) return -1;
    if (!JOB_REQUIRE(pmParameter != IMG_NULL)) return -1;
    // Tested before the processor is created, so a bad record leaves no page open. This refusal
    // writes no log message.
    if (record == nullptr || (record->colourPage != 1 && record->colourPage != 2)) return -1;
    // The processor and the page manager are told whether the page is mono;
    // the controller always starts colour pages, so this is 0 in practice.
    const int32_t mono = record->colourPage == 1 ? 1 : 0;
    job->processor = IMG_CommandProcessor_Create(&job->context, job, record->width, record->height, mono);
    if (!JOB_REQUIRE(job->processor != IMG_NULL)) return -1;
    // The processor stays when the page manager refuses: the page counts as open.
    if (job->pmInterface->startPage(job->pmInterface, record->width, record->height, mono,
                                    static_cast<int64_t>(reinterpret_cast<intptr_t>(pmParameter)),
                                    record->orientation) != 0) {
        // After this return the caller still has to call IMG_EndPage, otherwise the next
        // IMG_StartPage fails its processor check.
        return -1;
    }
    // Counts pages the page manager accepted; a refused start leaves the number unchanged.
    ++job->pageCount;
    return 0;
}

// Closes the open page. Both processor calls run before either result is tested, so a failure in
// ending the page does not keep the processor from being destroyed. The page manager's own end
// follows when both succeeded, and its result is returned as is.
int32_t IMG_EndPage(IMG_Job* job) {
    if (!IMG_REQUIRE_IN(contextOf(job), job != IMG_NULL)) return -1;
    if (!JOB_REQUIRE(job->processor != IMG_NULL)) return -1;
    const int32_t ret1 = IMG_CommandProcessor_EndPage(job->processor);
    const int32_t ret2 = IMG_CommandProcessor_Destroy(job->processor);
    // A processor that would not go is dropped all the same: its memory goes
    // with the heap, and a following page must not be refused as a second one.
    job->processor = nullptr;
    if (!JOB_REQUIRE(ret1 == 0)) return -1;
    if (!JOB_REQUIRE(ret2 == 0)) return -1;
    return job->pmInterface->endPage(job->pmInterface);
}

// Has to run while the page is open, before IMG_EndPage, because it reads the colour parameter
// from the processor's page and IMG_EndPage destroys that processor. The processor shows the page
// first; the page manager interface renders it to the given output handles only if that succeeded.
int32_t IMG_RenderPage(IMG_Job* job, ES_OutputHandles* location, void* rndParameter) {
    if (!IMG_REQUIRE_IN(contextOf(job), job != IMG_NULL)) return -1;
    if (!JOB_REQUIRE(job->processor != IMG_NULL)) return -1;
    if (!JOB_REQUIRE(job->processor->page != IMG_NULL)) return -1;
    if (!IMG_REQUIRE(location != IMG_NULL)) return -1;
    if (!IMG_REQUIRE(rndParameter != IMG_NULL)) return -1;
    int32_t ret = IMG_CommandProcessor_ShowPage(job->processor);
    if (!JOB_REQUIRE(ret == 0)) return -1;
    ret = job->pmInterface->renderPage(job->pmInterface, rndParameter, job->processor->page->colorParameter,
                                       location);
    if (!JOB_REQUIRE(ret == 0)) return -1;
    return 0;
}

int32_t IMG_SetPatternResolution(IMG_Job* job, int32_t resolution) {
    if (!IMG_REQUIRE_IN(contextOf(job), job != IMG_NULL)) return -1;
    // Only the low 16 bits are kept: 66136 is stored as 600.
    job->patternResolution = static_cast<uint16_t>(resolution);
    return 0;
}

// Accepted between pages only, while no processor exists. Mode 3, which would set both flags, is
// refused here although masks accept it.
int32_t IMG_SetRasterSmoothingMode(IMG_Job* job, uint16_t mode, uint16_t quality) {
    if (!IMG_REQUIRE_IN(contextOf(job), job != IMG_NULL)) return -1;
    if (!JOB_REQUIRE(job->processor == IMG_NULL)) return -1;
    if (!JOB_REQUIRE(mode == 0 || mode == 1 || mode == 2)) return -1;
    storeSmoothing(&job->imageSmoothing, mode, quality);
    return 0;
}

// Like the raster setting, this must be made with no page open. Mode 3 is allowed and sets both
// flags; with quality 0x21 it stores the nibbles as 1 and 0x20.
int32_t IMG_SetMaskSmoothingMode(IMG_Job* job, uint16_t mode, uint16_t quality) {
    if (!IMG_REQUIRE_IN(contextOf(job), job != IMG_NULL)) return -1;
    if (!JOB_REQUIRE(job->processor == IMG_NULL)) return -1;
    if (!JOB_REQUIRE(mode == 0 || mode == 1 || mode == 2 || mode == 3)) return -1;
    storeSmoothing(&job->maskSmoothing, mode, quality);
    return 0;
}

// The colour object goes to the open page's processor and not into the job record, so the call
// belongs between IMG_StartPage and IMG_EndPage.
int32_t IMG_SetColorParameter(IMG_Job* job, CST_ColorObject* colour) {
    if (!IMG_REQUIRE_IN(contextOf(job), job != IMG_NULL)) return -1;
    if (!JOB_REQUIRE(job->processor != IMG_NULL)) return -1;
    int32_t ret = IMG_CommandProcessor_SetColorParameter(job->processor, colour);
    if (!JOB_REQUIRE(ret == 0)) return -1;
    return 0;
}

int32_t IMG_SetMatrix(IMG_Job* job, float a, float b, float c, float d, float tx, float ty) {
    if (!IMG_REQUIRE_IN(contextOf(job), job != IMG_NULL)) return -1;
    if (!JOB_REQUIRE(job->processor != IMG_NULL)) return -1;
    // The matrix lives on this function's stack, so its address is valid only until the processor
    // call returns.
    const IMG_Matrix matrix = {a, b, c, d, tx, ty};
    int32_t ret = IMG_CommandProcessor_SetMatrix(job->processor, &matrix);
    if (!JOB_REQUIRE(ret == 0)) return -1;
    return 0;
}
