// The imager job: the drawing half of a library handle, built at the very
// start of the display-list area. Its context is the first argument of most
// imager, page-manager-interface and shape operations. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/ZB_Records.h"

struct PM_PageManager;
struct PM_Renderer;
struct PM_TextRenderer;
struct IMG_PageManagerInterface;
struct IMG_CommandProcessor;
struct IMG_Job;

// Name the job hands its log; the log is never opened.
constexpr const char* IMG_LOG_FILE = "IMG_LOG.txt";
// Source name in the imager's check messages.
constexpr const char* IMG_IMAGER_UNIT = "IMG_Imager";
// Deepest imager-level clip save.
constexpr int32_t IMG_MAX_SAVE_LEVEL = 31;
// Clip save depth the page manager is built with.
constexpr int32_t IMG_CLIP_SAVE_DEPTH = 33;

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
// the rest of the display-list area and the render area, then the renderer,
// page manager, text renderer and page-manager interface. Null when a check
// fails (areas missing or too small, resolutions inconsistent or zero, output
// resolutions outside 1-1200, no edge-sink set or colour object) or a part
// cannot be built; whatever was built is torn down again. A build without a
// text engine runs without one (text calls then fail).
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

// ---- job and page operations -------------------------------------------
// Results 0 / -1. A failed check logs "REQUIRE(%s) failed ..." (to a log that
// stays closed) and calls the error hook; it changes nothing.

// Stores patternMode (0-2; other values refused, the old one kept), then the
// renderer's and the page manager's job start.
int32_t IMG_StartJob(IMG_Job* job, uint16_t patternMode);
// The page manager's and the renderer's job end.
int32_t IMG_EndJob(IMG_Job* job);
// Opens a page: `record` in the device frame, colourPage 1 (mono) or 2; a
// processor for it, then the page-manager interface's page start (whose
// failure leaves the page open). pmParameter: four words passed through.
// -1 while a page is open.
int32_t IMG_StartPage(IMG_Job* job, const ZB_PageRecord* record, const DCM_PageParams* params,
                      const uint32_t* pmParameter);
// Ends the page's chain and destroys the processor (always), then the
// page-manager interface's page end. -1 without an open page.
int32_t IMG_EndPage(IMG_Job* job);
// Flushes the chain and renders the page with the render parameter, the
// colour object last given to the page and the output location.
int32_t IMG_RenderPage(IMG_Job* job, ES_OutputHandles* location, void* rndParameter);
// Low 16 bits of `resolution`; any time.
int32_t IMG_SetPatternResolution(IMG_Job* job, int32_t resolution);
// Between pages only; mode 0-2. Flag A = mode bit 0, flag B = mode bit 1,
// quality low = quality & 0xF, quality high = quality & 0xF0 (not shifted).
int32_t IMG_SetRasterSmoothingMode(IMG_Job* job, uint16_t mode, uint16_t quality);
// As IMG_SetRasterSmoothingMode for image masks, mode 0-3. No export reaches it.
int32_t IMG_SetMaskSmoothingMode(IMG_Job* job, uint16_t mode, uint16_t quality);
// Open page only.
int32_t IMG_SetColorParameter(IMG_Job* job, CST_ColorObject* colour);
int32_t IMG_SetMatrix(IMG_Job* job, float a, float b, float c, float d, float tx, float ty);

// Memory from the current imager heap; null after "Cannot allocate object ...".
void* IMG_AllocObject(IMG_Context* context, uint32_t size, const char* objectName, const char* sourceName,
                      int32_t line);

// A failed check of the imager: the message and the error hook, then false.
bool IMG_RequireFailed(IMG_Context* context, const char* text, int32_t line);
// A check of the imager: false after the message and the error hook. Inline
// because every call makes several and nearly all of them hold.
inline bool IMG_Require(IMG_Context* context, bool condition, const char* text, int32_t line) {
    return condition || IMG_RequireFailed(context, text, line);
}
#define IMG_REQUIRE_IN(context, condition) IMG_Require((context), (condition), #condition, __LINE__)

// Sets the context's log stream to null; the name is not used. 0.
int32_t IMG_LogInit(IMG_Context* context, const char* fileName);
// Writes to the context's log stream when both exist; otherwise nothing.
void IMG_Log(IMG_Context* context, const char* format, ...);
// Called after every failed check; does nothing.
void IMG_ErrorHook(IMG_Context* context);
