// The imager job: the drawing half of a library handle, built at the very
// start of the display-list area. Its context is the first argument of most
// imager, page-manager-interface and shape operations. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/imager/IMG_MemoryContext.h"

struct PM_PageManager;
struct PM_Renderer;
struct PM_TextRenderer;
struct IMG_PageManagerInterface;
struct IMG_CommandProcessor;
struct IMG_Job;

// Name the job hands its log; the log is never opened.
constexpr const char* IMG_LOG_FILE = "IMG_LOG.txt";

struct IMG_Context {
    IMG_MemoryContext* memory;      // heaps and temporary-file tables
    PM_PageManager* pageManager;    // page manager
    PM_Renderer* renderer;          // holder of the scanline renderer
    FILE* log;                      // log stream; stays null
    PM_TextRenderer* textRenderer;  // holder of the text engine
    ES_Distributor* edgeSinkSet;    // the controller's distributor (not owned)
    IMG_Job* job;                   // owning job
};

// Smoothing settings of images or masks.
struct IMG_Smoothing {
    uint8_t flagA;       // mode bit 0
    int32_t qualityLow;  // quality & 0xF
    uint8_t flagB;       // mode bit 1
    int32_t qualityHigh; // quality & 0xF0, not shifted
};

struct IMG_Job {
    uint8_t* memoryBase;                    // first byte of the display-list area after this record
    IMG_Context context;                    // see above
    IMG_PageManagerInterface* pmInterface;  // page-manager interface
    IMG_CommandProcessor* processor;        // the open page's processor; null between pages
    uint16_t outputResolutionX;             // dpi, 1-1200
    uint16_t outputResolutionY;             // dpi, 1-1200
    uint16_t inputResolutionX;              // caller units per inch
    uint16_t inputResolutionY;
    uint16_t imageResolutionX;              // dpi, equal to Y
    uint16_t imageResolutionY;
    uint16_t maxPageWidth;                  // device pixels
    uint16_t maxPageHeight;
    uint16_t patternResolution;             // 0 until set
    uint32_t patternMode;                   // 0, 1 or 2
    IMG_Smoothing imageSmoothing;           // all 0 at start
    IMG_Smoothing maskSmoothing;            // all 0, never set through the API
    uint32_t pageCount;                     // pages started
    int32_t currentSaveLevel;               // imager-level clip save depth
};

// Builds the job at dlAddress1 and its memory context right behind it, over
// the rest of the display-list area and the render area. Null when a check
// fails (areas missing or too small, resolutions inconsistent or zero, output
// resolutions outside 1-1200, no edge-sink set or colour object) or a part
// cannot be built; whatever was built is torn down again.
IMG_Job* IMG_Job_Init(void* dlAddress1, uint32_t dlSize1, uint32_t reserved1, uint32_t reserved2,
                      void* rbAddress, uint32_t rbSize, uint16_t outputResolutionX,
                      uint16_t outputResolutionY, uint16_t inputResolutionX, uint16_t inputResolutionY,
                      uint16_t imageResolutionX, uint16_t imageResolutionY, uint16_t maxPageWidth,
                      uint16_t maxPageHeight, const char* tempPrefix, ES_Distributor* edgeSinkSet,
                      CST_ColorObject* cstParameter);

// Destroys the open page's processor, the page-manager interface, text
// renderer, page manager, renderer and memory context (removing the imager's
// temporary files). 0; -1 for a null job.
int32_t IMG_Job_Destroy(IMG_Job* job);

// Sets the context's log stream to null; the name is not used. 0.
int32_t IMG_LogInit(IMG_Context* context, const char* fileName);
// Writes to the context's log stream when both exist; otherwise nothing.
void IMG_Log(IMG_Context* context, const char* format, ...);
// Called after every failed check; does nothing.
void IMG_ErrorHook(IMG_Context* context);
