// The job controller: the part of a library handle that faces the output
// side. It lives in the work memory and owns the output binding, the
// edge-sink manager with its two sink specifications, the colour object and
// the resource library. Edge sinks and codecs read some of its fields through
// the controller pointer of their ES_SinkSpec. Not thread-safe.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"
#include "render/edgesink/ES_Interface.h"
#include "render/imager/IMG_Matrix.h"
#include "render/imager/ZB_Records.h"

struct IMG_Job;

// The nine words of one page kind handed to the renderer at ZB_ShowPage.
struct DCM_RenderParameter {
    uint32_t classes[4];    // colour-class words: the renderer's line format (colorSpace,
                            // bytes per pixel, packing, order); the first picks the output class
    ES_ImageFormat format;  // output line format of the page kind (after colour conversion)
    uint32_t tagWord;       // tag word of the page kind
};
static_assert(sizeof(DCM_RenderParameter) == 36);

// The colour-class words read as the format the renderer paints its lines in.
inline ES_ImageFormat DCM_RenderFormat(const DCM_RenderParameter* p) {
    return ES_ImageFormat{p->classes[0], p->classes[1], p->classes[2], p->classes[3]};
}
inline void DCM_SetRenderFormat(DCM_RenderParameter* p, const ES_ImageFormat& f) {
    p->classes[0] = f.colorSpace;
    p->classes[1] = f.bytesPerPixel;
    p->classes[2] = f.packing;
    p->classes[3] = f.order;
}

constexpr int32_t DCM_CODEC_PARAMS_BYTES = 816;

// Fields in the order the output side expects them. Only the fields that
// creation and the page operations set are meaningful.
struct DCM_Controller {
    DCM_WorkMemory* workMemory;         // where the controller came from
    IMG_Job* imgJob;                    // set by DCM_SetJob; null until then
    ES_EdgeSinkMgr* edgeSinkMgr;        // edge-sink manager
    ZB_OutputDescriptor output;         // own copy of the output descriptor
    uint32_t libraryOutput;             // 1: output library
    uint32_t fileOutput;                // 1: output file
    uint32_t perPageOutput;             // 1: every page names its own file
    // Output handle and second handle (-1). Per-page mode: the open page file's
    // descriptor, -1 while none is open (destruction closes one left open).
    ES_OutputHandles location;
    uint32_t colourSelect;              // sink block's colourSelect
    uint32_t pageColourWord;            // current page's colourPage; 1 gray / 2 after preparation
    uint32_t monoFlag;                  // 1 while the current page is mono
    DCM_RenderParameter monoRender;     // render parameter of mono pages
    DCM_RenderParameter colourRender;   // render parameter of colour pages
    uint16_t orientation;               // current page, 1-4
    uint32_t pageCount;                 // pages started successfully
    uint16_t orientationRule;           // init block's rule, 1-3
    float extentX;                      // current page width, caller frame, pixels
    float extentY;                      // current page height, caller frame, pixels
    uint16_t outputResolutionX;         // dpi
    uint16_t outputResolutionY;         // dpi
    uint16_t inputResolutionX;          // caller units per inch
    uint16_t inputResolutionY;          // caller units per inch
    CST_ColorObject* colourObject;      // colour object; may be null
    uint32_t monoBits;                  // monoSet.bits
    uint32_t colourBits;                // colourSet.bits
    HMODULE outputLibrary;              // loaded output library or null
    ES_WriteFunc writer;                // "SO_WriteSpool" or ES_WriteFile
    uint32_t trailerLength;             // stored job trailer bytes; 0 none
    int64_t headerHandle;               // handle for job header and trailer writes
    uint8_t* trailer;                   // stored trailer (work memory)
    HMODULE resourceLibrary;            // loaded resource library
    RES_GetBufferFunc getBuffer;        // its "RES_GetBuffer"
    RES_GetNumberFunc getNumber;        // its "RES_GetNumber"
    uint8_t codecParams[DCM_CODEC_PARAMS_BYTES];  // filled by the page-stream codec
    uint32_t encoderParam;              // sink block's encoderParam
    uint16_t pageWidth;                 // current page, device pixels (rounded, clamped)
    uint16_t pageHeight;                // current page, device pixels
    float marginLeft;                   // printable area, device frame, pixels
    float marginTop;
    float marginRight;
    float marginBottom;
    uint16_t maxPageWidth;              // init block
    uint16_t maxPageHeight;             // init block
    uint32_t formatterType;             // sink block's formatterType
    uint32_t pagesShown;                // pages of the job whose ShowPage succeeded
    uint32_t pagesFailed;               // pages of the job that failed to start or to show
};

// Builds the controller in `memory` from the init block copy and the caller's
// records: sink specifications, output (library, file or per page), edge-sink
// manager, colour object, resource library. Null on any failure, with what it
// had acquired released in reverse order (the work memory stays the caller's).
DCM_Controller* DCM_Controller_Create(DCM_WorkMemory* memory, const ZB_InitBlock* init,
                                      const ZB_OutputDescriptor* output, const ZB_SinkSpecBlock* sink,
                                      const ZB_ColorBlock* colour, const ZB_ResourceLibrary* resource);

// Closes the output (and a per-page file still open), destroys the edge-sink
// manager and the colour object, frees the resource library, returns the
// controller and destroys the work memory (removing its temporary files).
// Null is ignored. 0.
int32_t DCM_Controller_Destroy(DCM_Controller* controller);

// Stores the imager job. 0, or -1 for a null job (stored either way).
int32_t DCM_SetJob(DCM_Controller* controller, IMG_Job* job);

// The edge-sink manager's distributor, or null when there is none.
ES_Distributor* DCM_GetSinkSet(DCM_Controller* controller);

// The colour object, or null.
CST_ColorObject* DCM_GetColorObject(DCM_Controller* controller);

// Fills `first` from the sink block (controller pointer `owner`) and `second`
// with the fixed background-file values; sets monoFlag 0, colourSelect,
// pageColourWord 0, both render parameters and encoderParam. 0.
int32_t DCM_ReadSinkSpec(DCM_Controller* controller, const ZB_SinkSpecBlock* sink, DCM_Controller* owner,
                         ES_SinkSpec* first, ES_SinkSpec* second);

// Copies `block` into `out` prepared for the colour object: size 0, word 52
// = 1; when the page kind's first class word is 0, 2, 3 or 4 also the output
// class, bit 1 of the three class flags cleared and pageColourWord. 0, or -1
// (copy made, class steps skipped) for any other class word.
int32_t DCM_PrepareColorBlock(DCM_Controller* controller, const ZB_ColorBlock* block, ZB_ColorBlock* out);

// ---- job and page operations (the bodies of the job and page exports) ----
// Results: 0, -1, or a non-zero result of the edge-sink manager.

// Edge sinks' StartJob with the output location, 0 and jobValue; then the
// imager's job start with patternMode. `reserved` is not used.
int32_t DCM_StartJob(DCM_Controller* controller, uint16_t patternMode, uint32_t reserved, uint64_t jobValue);
// Edge sinks' EndJob (the words pass through), the imager's job end, then the
// stored trailer written to the output. -1 also when the trailer cannot be
// written in full, and when pages of the job were started or shown and
// every one of them failed (the job printed nothing).
int32_t DCM_EndJob(DCM_Controller* controller, uint32_t reserved, uint64_t word1, uint64_t word2);
// Page geometry (orientation, rounding, clamping, margins), the page's own
// output file in per-page mode, then the imager's and the edge sinks' page
// start. Writes 2 into record->colourPage. -1 for an orientation outside 1-4,
// for a per-page descriptor that names no file that opens (or while the last
// page's file is still open), or when the imager refuses the page.
int32_t DCM_StartPage(DCM_Controller* controller, ZB_PageRecord* record, const ZB_OutputDescriptor* output,
                      const ZB_PageParams* params);
// The imager's page end, then the edge sinks'; a per-page file is closed in
// either case once the imager page has ended. -1 without an open page.
int32_t DCM_EndPage(DCM_Controller* controller, void* pageEnd);
// Resets the drawing state, paints the margin strips white and renders the
// page into the edge sinks. -1 without an open page.
int32_t DCM_ShowPage(DCM_Controller* controller);
// The caller's matrix scaled by output/input resolution and turned into the
// device orientation of the current page, given to the imager. -1 without an
// open page.
int32_t DCM_SetAxis(DCM_Controller* controller, float a, float b, float c, float d, float tx, float ty);
// Writes the record's bytes to the output at once. -1 when no stream can be
// made or the bytes were not all taken.
int32_t DCM_SendJobHeader(DCM_Controller* controller, const ZB_JobData* data);
// Stores a copy of the record's bytes (replacing an earlier trailer) for
// every later DCM_EndJob. -1 (and no trailer) when the copy cannot be made.
int32_t DCM_SendJobTrailer(DCM_Controller* controller, const ZB_JobData* data);
// Prepares a copy of `block`, updates the colour object with it and hands the
// object to the imager's open page. -1 without an open page (the colour
// object is updated all the same).
int32_t DCM_SetColorParameter(DCM_Controller* controller, const ZB_ColorBlock* block);

// The device matrix of ZB_SetAxis for orientation 1-4 on a page W x H in the
// caller's frame (other orientations: unchanged).
IMG_Matrix DCM_OrientMatrix(const IMG_Matrix& m, uint16_t orientation, float width, float height);

// Device width of a page: rounded up to 64 pixels at 1 bit (32 with
// formatter type 10), to 8 otherwise.
uint32_t DCM_RoundWidth(uint32_t width, uint32_t bits, uint32_t formatterType);

// Output colour class for a first colour-class word: 0 -> 4 (gray as ink,
// whatever monoBits), 2 -> 1, 3 and 4 -> 3; -1 for any other word.
int32_t DCM_OutputClass(uint32_t firstClass, uint32_t monoBits);
