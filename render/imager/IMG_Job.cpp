// Imager job: building and tearing down. The page, render and drawing
// operations join this unit later, as do the renderer, page manager, text
// renderer and page-manager interface that the job builds between its memory
// context and its return.
#include "render/imager/IMG_Job.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUnit = "IMG_Imager";
#define IMG_NULL nullptr
constexpr uint16_t kMaxResolution = 1200;

// A failed check: logged with a null context (so nothing is written), then the hook.
bool require(bool condition, const char* text, int line) {
    if (!condition) {
        IMG_Log(nullptr, "REQUIRE(%s) failed\n file = %s\n line = %d\n", text, kUnit, line);
        IMG_ErrorHook(nullptr);
    }
    return condition;
}

#define IMG_REQUIRE(cond) require((cond), #cond, __LINE__)

}  // namespace

int32_t IMG_LogInit(IMG_Context* context, const char* fileName) {
    (void)fileName;
    if (context != nullptr) context->log = nullptr;
    return 0;
}

void IMG_Log(IMG_Context* context, const char* format, ...) {
    if (context == nullptr || context->log == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(context->log, format, args);
    va_end(args);
    std::fflush(context->log);
}

void IMG_ErrorHook(IMG_Context* context) { (void)context; }

IMG_Job* IMG_Job_Init(void* dlAddress1, uint32_t dlSize1, uint32_t reserved1, uint32_t reserved2,
                      void* rbAddress, uint32_t rbSize, uint16_t outputResolutionX,
                      uint16_t outputResolutionY, uint16_t inputResolutionX, uint16_t inputResolutionY,
                      uint16_t imageResolutionX, uint16_t imageResolutionY, uint16_t maxPageWidth,
                      uint16_t maxPageHeight, const char* tempPrefix, ES_Distributor* edgeSinkSet,
                      CST_ColorObject* cstParameter) {
    (void)reserved1;
    (void)reserved2;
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
    // The page manager's own range; checked here until it is built by the job.
    if (outputResolutionX < 1 || outputResolutionX > kMaxResolution || outputResolutionY < 1 ||
        outputResolutionY > kMaxResolution) {
        return nullptr;
    }

    auto* job = static_cast<IMG_Job*>(dlAddress1);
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
    const uint32_t sizes[2] = {dlSize1 - static_cast<uint32_t>(sizeof(IMG_Job)), rbSize};
    IMG_MemoryContext* memory = IMG_Memory_Create(areas, sizes, 2, tempPrefix);
    if (memory == nullptr) return nullptr;

    job->context.memory = memory;
    job->context.edgeSinkSet = edgeSinkSet;
    job->context.job = job;
    IMG_LogInit(&job->context, IMG_LOG_FILE);
    job->currentSaveLevel = 0;
    return job;
}

int32_t IMG_Job_Destroy(IMG_Job* job) {
    if (!IMG_REQUIRE(job != IMG_NULL)) return -1;
    // Processor, page-manager interface, text renderer, page manager and
    // renderer go here, in that order, once the job builds them.
    if (job->context.memory != nullptr) {
        IMG_Memory_Destroy(job->context.memory);
        job->context.memory = nullptr;
    }
    return 0;
}
