// Image and pattern support of the scanline renderer: clips images to the
// page, holds the source rows each active image needs for the current band
// of 16 rows (read back from the raster manager's spool file when spooled),
// expands 1-bit and 8-bit images through their palettes and converts image
// pixels and pattern colours into the output form. A tag of -1 means no
// conversion: pixels stay in the internal B, G, R, x form.
// Results: 0, or 1 after "ERR:%s,%d\n". No allocation after creation.
// Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct IMG_MemoryContext;
struct CST_ColorObject;
struct PM_DLImageRecord;
struct PM_DLPatternRecord;

constexpr int32_t RND_BAND_ROWS = 16;

// Band state of one image being drawn.
struct RND_ImageBandState {
    RND_ImageBandState* next;
    PM_DLImageRecord* image;
    uint8_t* rowBuffer;   // source rows firstRow.. of this band in bandBuffer; null when none
    uint8_t* paletteRows; // converted palette in paletteTable; null for kind 0
    int32_t firstRow;     // first source row held
    double xScale;        // sourceWidth / destWidth
    double yScale;        // sourceHeight / destHeight
    int32_t lastRow;      // last span painted, for repeat detection
    int32_t lastX0;
    int32_t lastX1;
    uint8_t repeatValid;
    int8_t tag;           // -1: no conversion
    uint8_t noReorder;
};
static_assert(sizeof(RND_ImageBandState) == 72);

struct RND_DLRasterSupport {
    IMG_MemoryContext* memory;
    CST_ColorObject* colour;
    int32_t maxWidth;
    int32_t maxHeight;
    int32_t width;                 // current page
    int32_t height;
    uint8_t* bandBuffer;           // 192 x maxWidth bytes
    int32_t bandBufferSize;
    uint8_t* readBuffer;           // 144 x maxWidth bytes
    int32_t readBufferSize;
    uint8_t* stateArea;            // 72 x maxWidth bytes of band states
    int32_t stateAreaSize;
    uint8_t* paletteTable;         // 1024 bytes
    int32_t paletteTableSize;
    int32_t bandUsed;              // bytes of bandBuffer handed out in this band
    int32_t stateUsed;             // bytes of stateArea carved on this page
    int32_t bandRows;              // 16
    int32_t byteOffset[4];         // the renderer's output byte positions
    int32_t outputBytes;           // output bytes per pixel
    RND_ImageBandState* activeImages;
    RND_ImageBandState* freeStates;
    FILE* spoolFile;               // the raster manager's spool file of the page
};

RND_DLRasterSupport* RND_DLRasterSupport_Create(IMG_MemoryContext* memory, int32_t maxWidth, int32_t maxHeight,
                                                CST_ColorObject* colour);
void RND_DLRasterSupport_Destroy(RND_DLRasterSupport* support);  // null ignored
int32_t RND_DLRasterSupport_StartPage(RND_DLRasterSupport* support, int32_t width, int32_t height,
                                      const int32_t byteOffset[4], int32_t outputBytes, FILE* spoolFile);
// An object drawing `image` enters on `row`; loads the image's rows of that band once.
int32_t RND_DLRasterSupport_AddImage(RND_DLRasterSupport* support, PM_DLImageRecord* image, int32_t row,
                                     int32_t tag, int32_t noReorder);
// Before the objects of every row; at each multiple of 16 the band is loaded anew.
int32_t RND_DLRasterSupport_StartRow(RND_DLRasterSupport* support, int32_t row);
// Converts a pattern's colours or tile once (its converted flag).
int32_t RND_DLRasterSupport_PreparePattern(RND_DLRasterSupport* support, PM_DLPatternRecord* pattern,
                                           int32_t tag, int32_t noReorder);
// Steps of the above, exposed for their tests.
int32_t RND_DLRasterSupport_ClipImage(RND_DLRasterSupport* support, PM_DLImageRecord* image);
int32_t RND_DLRasterSupport_BandSourceRows(RND_DLRasterSupport* support, const PM_DLImageRecord* image,
                                           int32_t row, int32_t* first, int32_t* last);
int32_t RND_DLRasterSupport_LoadRows(RND_DLRasterSupport* support, PM_DLImageRecord* image,
                                     RND_ImageBandState* state, int32_t first, int32_t last, int32_t bytes);
