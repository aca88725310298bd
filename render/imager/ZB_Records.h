// The records of the rendering API. They cross the boundary between the
// graphics driver and the rendering library (two separately built modules), so
// every layout is fixed and pinned here. Little-endian; char[n] is a
// NUL-terminated 8-bit string in a fixed field. Every record but ZB_Handle and
// ZB_JobData starts with a size word that the library never checks: it copies
// the fixed sizes below. The sink-specification and page-parameter records the
// library derives (ES_SinkSpec, DCM_PageParams) are in ES_Interface.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/edgesink/ES_Interface.h"

struct IMG_Job;
struct DCM_Controller;

// Default area sizes, chosen when the init block gives 0.
constexpr uint32_t ZB_DEFAULT_DL_AREA = 0x1800000;
constexpr uint32_t ZB_DEFAULT_WORK_AREA = 0x800000;
constexpr uint32_t ZB_DEFAULT_RENDER_AREA = 0x800000;

// Fixed field lengths.
constexpr int32_t ZB_PATH_BYTES = 260;
constexpr int32_t ZB_COLOR_BLOCK_BYTES = 14392;

// One rendering instance; owned by the library from ZB_Initialize to
// ZB_Finalize, opaque to the caller.
struct ZB_Handle {
    IMG_Job* imgJob;             // imager job at the start of the display-list area
    DCM_Controller* controller;  // job controller in the work area
    void* spare;                 // always null; freed with the areas if set
    void* dlArea;                // display-list area (process heap)
    void* workArea;              // work area (process heap)
    void* renderArea;            // render-buffer area (process heap)
};
static_assert(sizeof(ZB_Handle) == 48);
static_assert(offsetof(ZB_Handle, dlArea) == 24);

// Argument 1 of ZB_Initialize.
struct ZB_InitBlock {
    uint32_t size;               // 296 (not checked)
    uint32_t dlAreaSize;         // bytes; 0 = 0x1800000
    uint32_t workAreaSize;       // bytes; 0 = 0x800000
    uint32_t renderAreaSize;     // bytes; 0 = 0x800000
    uint16_t outputResolutionX;  // device dpi, 1-1200
    uint16_t outputResolutionY;  // device dpi, 1-1200
    uint16_t inputResolutionX;   // caller units per inch
    uint16_t inputResolutionY;   // must equal inputResolutionX
    uint16_t imageResolutionX;   // image dpi, <= outputResolutionX
    uint16_t imageResolutionY;   // must equal imageResolutionX, <= outputResolutionY
    uint16_t maxPageWidth;       // widest page, device pixels
    uint16_t maxPageHeight;      // tallest page, device pixels
    char tempPrefix[ZB_PATH_BYTES];  // temporary names are appended to it
    uint16_t orientationRule;    // 1-3, back-side rule of edge-sink type 10
    uint16_t reserved;           // 0
};
static_assert(sizeof(ZB_InitBlock) == 296);
static_assert(offsetof(ZB_InitBlock, outputResolutionX) == 16);
static_assert(offsetof(ZB_InitBlock, inputResolutionX) == 20);
static_assert(offsetof(ZB_InitBlock, imageResolutionX) == 24);
static_assert(offsetof(ZB_InitBlock, maxPageWidth) == 28);
static_assert(offsetof(ZB_InitBlock, tempPrefix) == 32);
static_assert(offsetof(ZB_InitBlock, orientationRule) == 292);

// Argument 2 of ZB_Initialize (and 3 of ZB_StartPage in per-page mode).
struct ZB_OutputDescriptor {
    uint32_t size;                    // 552 (not checked)
    uint32_t reserved4;               // 0
    int64_t handle;                   // writer's handle; the file descriptor once a file is open
    char libraryPath[ZB_PATH_BYTES];  // output library exporting "SO_WriteSpool"; empty = none
    char filePath[ZB_PATH_BYTES];     // output file, used only without a library
    uint16_t append;                  // 0 create or truncate, else keep
    uint16_t reserved538;             // 0
    int32_t seekOffset;               // position set on the opened file
    uint16_t seekOrigin;              // 0 start, 1 current, 2 end
    uint8_t reserved546[6];           // 0
};
static_assert(sizeof(ZB_OutputDescriptor) == 552);
static_assert(offsetof(ZB_OutputDescriptor, handle) == 8);
static_assert(offsetof(ZB_OutputDescriptor, libraryPath) == 16);
static_assert(offsetof(ZB_OutputDescriptor, filePath) == 276);
static_assert(offsetof(ZB_OutputDescriptor, append) == 536);
static_assert(offsetof(ZB_OutputDescriptor, seekOffset) == 540);
static_assert(offsetof(ZB_OutputDescriptor, seekOrigin) == 544);

// Argument 3 of ZB_Initialize: output coding of mono and colour pages.
struct ZB_SinkSpecBlock {
    uint32_t size;                                 // 236 (not checked)
    uint32_t colourSelect;                         // 0 per page record, 1 all mono, other all colour
    uint32_t monoClasses[4];                       // colour-class words of mono pages
    uint32_t colourClasses[4];                     // colour-class words of colour pages
    ES_PageSet monoSet;                            // bits, tag word, line format of mono pages
    ES_PageSet colourSet;                          // the same for colour pages
    uint32_t formatterType;                        // edge-sink type code
    uint32_t formatterWord;                        // passed through
    uint32_t filterTypes[ES_SINKSPEC_FILTERS];     // filter codes, 0 ends the list
    int32_t filterParams[ES_SINKSPEC_FILTERS];     // one parameter per filter
    uint32_t encoderType;                          // codec type code
    uint32_t encoderParam;                         // codec parameter (SQ21 configuration word)
    uint32_t specWord;                             // passed through
};
static_assert(sizeof(ZB_SinkSpecBlock) == 236);
static_assert(offsetof(ZB_SinkSpecBlock, monoClasses) == 8);
static_assert(offsetof(ZB_SinkSpecBlock, colourClasses) == 24);
static_assert(offsetof(ZB_SinkSpecBlock, monoSet) == 40);
static_assert(offsetof(ZB_SinkSpecBlock, monoSet.tagWord) == 44);
static_assert(offsetof(ZB_SinkSpecBlock, monoSet.format) == 48);
static_assert(offsetof(ZB_SinkSpecBlock, colourSet) == 64);
static_assert(offsetof(ZB_SinkSpecBlock, colourSet.format) == 72);
static_assert(offsetof(ZB_SinkSpecBlock, formatterType) == 88);
static_assert(offsetof(ZB_SinkSpecBlock, filterTypes) == 96);
static_assert(offsetof(ZB_SinkSpecBlock, filterParams) == 160);
static_assert(offsetof(ZB_SinkSpecBlock, encoderType) == 224);
static_assert(offsetof(ZB_SinkSpecBlock, encoderParam) == 228);
static_assert(offsetof(ZB_SinkSpecBlock, specWord) == 232);

// Where the library's own pointer words lie in a colour block; they survive
// ZB_SetColorParameter. The last three: work memory, controller, object.
constexpr int32_t ZB_COLOR_KEPT_OFFSET = 10296;
constexpr int32_t ZB_COLOR_KEPT_WORDS = 6;

// Argument 4 of ZB_Initialize and of ZB_SetColorParameter. The library reads
// and sets only the words up to offset 56 and its kept pointers; the rest
// belongs to colour conversion and passes through.
struct ZB_ColorBlock {
    uint32_t size;               // 0 from the driver; 0 in the library's copy
    uint32_t classFlags[3];      // flag words of object classes 0, 1, 2
    struct {
        uint32_t whitePoint;     // 0, 5000, 6500 or 9300
        uint32_t gamma;          // gamma x 10: 0, 10, 14, 18, 22, 26
    } tone[3];                   // per class
    int8_t adjust[3][4];         // per class brightness, contrast, saturation, reserved (-100..100)
    uint16_t prepared;           // set to 1 by the library
    uint16_t outputClass;        // output colour class, set from the page's first class word
    uint32_t tableSelect[3];     // per class: byte 0 grid-table id, byte 1 class-table number
    uint32_t density[3];         // per class: byte 0 density
    int8_t curveOffsets[3][4][4];  // per class, curves 0-3: offsets at points 0, 85, 170, unused
    uint8_t libraryTables[5280];   // filled by colour conversion at job start
    uint8_t unread5408[8];         // not read
    char profilePath1[512];        // ICC profile 1, empty = none
    char profilePath2[512];        // ICC profile 2, empty = none
    uint8_t libraryArea[3856];     // filled by colour conversion
    void* kept[ZB_COLOR_KEPT_WORDS];  // start of the 4,096-byte scratch area: kept pointers
    uint8_t scratch[4048];            // rest of the scratch area
};
static_assert(sizeof(ZB_ColorBlock) == ZB_COLOR_BLOCK_BYTES);
static_assert(offsetof(ZB_ColorBlock, classFlags) == 4);
static_assert(offsetof(ZB_ColorBlock, tone) == 16);
static_assert(offsetof(ZB_ColorBlock, adjust) == 40);
static_assert(offsetof(ZB_ColorBlock, prepared) == 52);
static_assert(offsetof(ZB_ColorBlock, outputClass) == 54);
static_assert(offsetof(ZB_ColorBlock, tableSelect) == 56);
static_assert(offsetof(ZB_ColorBlock, density) == 68);
static_assert(offsetof(ZB_ColorBlock, curveOffsets) == 80);
static_assert(offsetof(ZB_ColorBlock, libraryTables) == 128);
static_assert(offsetof(ZB_ColorBlock, profilePath1) == 5416);
static_assert(offsetof(ZB_ColorBlock, kept) == ZB_COLOR_KEPT_OFFSET);
static_assert(ZB_COLOR_BLOCK_BYTES - ZB_COLOR_KEPT_OFFSET == 4096);

// Argument 6 of ZB_Initialize.
struct ZB_ResourceLibrary {
    uint32_t size;              // 264 (not checked)
    char path[ZB_PATH_BYTES];   // library exporting "RES_GetBuffer" and "RES_GetNumber"
};
static_assert(sizeof(ZB_ResourceLibrary) == 264);
static_assert(offsetof(ZB_ResourceLibrary, path) == 4);

// Argument 2 of ZB_StartPage; colourPage is written back (2).
struct ZB_PageRecord {
    uint32_t size;          // 20 (not checked)
    uint16_t colourPage;    // 1 mono, 2 colour
    uint16_t width;         // pixels, unrotated page
    uint16_t height;        // pixels
    uint16_t orientation;   // 1-4 quarter turns
    float widthExact;       // pixels, unrounded
    float heightExact;      // pixels, unrounded
};
static_assert(sizeof(ZB_PageRecord) == 20);
static_assert(offsetof(ZB_PageRecord, orientation) == 10);
static_assert(offsetof(ZB_PageRecord, widthExact) == 12);

// Argument 4 of ZB_StartPage; the words marked passed through are read only
// by the edge sinks.
struct ZB_PageParams {
    uint32_t size;             // 48 (not checked)
    uint16_t rotate;           // 1 = one more quarter turn
    uint8_t paperCode;         // passed through; 255 = custom size
    uint8_t reserved7;         // 0
    float leftMargin;          // unprintable left margin, pixels
    float topMargin;           // unprintable top margin, pixels
    int32_t customWidth;       // passed through: paper width x 10 when custom
    int32_t customHeight;      // passed through
    uint16_t customUnit;       // passed through: 2 when custom
    uint8_t extraPageCode;     // passed through
    uint8_t reserved27;        // 0
    uint16_t pageSetting;      // passed through
    uint16_t pageFlag;         // passed through: 0 or 1
    uint16_t reserved32;       // 0
    uint16_t duplexSide;       // 0 one-sided, 1 front, 2 back
    float printableWidth;      // pixels
    float printableHeight;     // pixels
    uint32_t formatterExtra;   // passed through; edge-sink type 10
};
static_assert(sizeof(ZB_PageParams) == 48);
static_assert(offsetof(ZB_PageParams, paperCode) == 6);
static_assert(offsetof(ZB_PageParams, customWidth) == 16);
static_assert(offsetof(ZB_PageParams, extraPageCode) == 26);
static_assert(offsetof(ZB_PageParams, duplexSide) == 34);
static_assert(offsetof(ZB_PageParams, printableHeight) == 40);
static_assert(offsetof(ZB_PageParams, formatterExtra) == 44);
// DCM_PageParams repeats the first 44 bytes.
static_assert(offsetof(ZB_PageParams, printableHeight) == offsetof(DCM_PageParams, printableHeight));
static_assert(offsetof(ZB_PageParams, formatterExtra) == offsetof(DCM_PageParams, groupSize));

// Job header and trailer (ZB_SendJobHeader, ZB_SendJobTrailer): this head,
// then `length` bytes written to the output unchanged.
struct ZB_JobData {
    uint32_t unused;   // not read
    uint32_t length;   // bytes that follow the head
};
static_assert(sizeof(ZB_JobData) == 8);

inline const uint8_t* ZB_JobData_Bytes(const ZB_JobData* data) {
    return reinterpret_cast<const uint8_t*>(data) + sizeof(ZB_JobData);
}
