// Work state of one image smoothing run, shared by the job, the
// classification and deblocking, the edge-adaptive enlargement and the 2x
// resamplers. Everything here belongs to one job: no run shares it.
#pragma once

#include <cstdint>

// How strongly an image shows block-transform artefacts.
enum IMG_SmoothClass : int32_t {
    IMG_SMOOTH_STRONG = 0,  // deblocked before enlargement
    IMG_SMOOTH_MEDIUM = 1,
    IMG_SMOOTH_WEAK = 2,    // or not measurable
};

struct IMG_DeblockArea {
    int32_t q[4];          // quadrant sums Q0..Q3
    int32_t s, v, p, t;    // total, spread, block sum, activity threshold
    uint8_t large;
    uint8_t strong;
    int32_t rowLength;     // stored width
    int32_t rowBytes;      // stored width x channels
    int32_t* lumaMemory;   // four rows of rowLength
    int32_t* l[4];
    int32_t c;             // covariance
    int32_t* accMemory;    // two rows of rowLength
    int32_t* a;
    int32_t* b;
};

struct IMG_EnlargeArea {
    uint8_t* gatherBuffer;   // wC x h, with the gather flag
    int32_t channels;
    const uint8_t* rows;     // the upright unsharpened image, wC bytes a row
    int32_t rowBytes;
    int32_t kw;              // window sharpening, 1/1024
    uint8_t* sharpened;      // wC x h
    int32_t blockLimit;      // w - 4
    int32_t threshold;
    int32_t* windowMemory;   // four rows of C(w - 2)
    int32_t* accMemory;      // four rows of 2C(w - 4)
    int32_t* w[4];
    int32_t* u0;
    int32_t* u1;
    int32_t* d0;
    int32_t* d1;
    uint8_t* markerMemory;   // two rows of w
    uint8_t* markerCurrent;
    uint8_t* markerNext;
};

struct IMG_SmoothState {
    uint16_t channels;        // 3 or 1
    uint16_t width;           // upright (working) size
    uint16_t height;
    uint16_t storedWidth;
    int32_t xStep;            // bytes; 32 bits so that wide rows cannot wrap
    int32_t yStep;
    uint32_t packedRowBytes;  // width x channels
    uint32_t outputRowBytes;
    const uint8_t* start;     // upright pixel (0, 0)
    const uint8_t* source;    // packed rows the 2x resamplers read
    uint8_t* output;
    uint8_t* outputBuffer;
    uint8_t* workOutput;
    uint8_t* rows[2];         // row buffers of the 2x resamplers, 2wC bytes each
    uint8_t gather;
    uint8_t parameterSet;
    uint8_t large;
    float strength;
    IMG_DeblockArea deblock;
    IMG_EnlargeArea enlarge;
};

// 2x resamplers over state->source (packed rows of packedRowBytes, width x
// height pixels of `channels` bytes) into state->outputBuffer; afterwards the
// state describes the doubled image. Return 0.
int32_t IMG_Scale2_Nearest(IMG_SmoothState* state, uint32_t targetWidth, uint32_t targetHeight);
int32_t IMG_Scale2_Linear(IMG_SmoothState* state, uint32_t targetWidth, uint32_t targetHeight);
void IMG_WidenNearest2(const uint8_t* source, uint8_t* out, uint32_t width, uint32_t channels);
void IMG_WidenLinear2(const uint8_t* source, uint8_t* out, uint32_t width, uint32_t channels);
void IMG_PickRow(const uint8_t* top, const uint8_t* bottom, uint8_t* out, uint32_t bytes, int32_t phase);
void IMG_BlendRows(const uint8_t* top, const uint8_t* bottom, uint8_t* out, uint32_t bytes, int32_t phase);

// Classification of the stored image (packed rows of step x channels bytes).
IMG_SmoothClass IMG_Smooth_Classify(const uint8_t* pixels, int32_t step, int32_t width, int32_t height,
                                    double low, double high, double largeLimit, uint8_t* parameterSet,
                                    uint8_t* large, float* strength, int32_t channels);
// Deblocks the stored image in place; the area's buffers must be set.
int32_t IMG_Smooth_Deblock(IMG_SmoothState* state, uint8_t* pixels, int32_t width, int32_t height);

// Doubles the upright image into the output buffer; 0 or -1.
int32_t IMG_Smooth_Enlarge(IMG_SmoothState* state, IMG_SmoothClass smoothClass);
int32_t IMG_Angle_Orientation(int32_t a, int32_t b);

// The enlargement kernels: for each code, 16 output cells (row-major o_RS),
// each a weight for each of the 16 window cells (row-major p_rc).
struct IMG_EnlargeKernel {
    int32_t code;
    int8_t weights[16][16];
};
const IMG_EnlargeKernel* IMG_EnlargeKernel_ForCode(int32_t code);
const IMG_EnlargeKernel* IMG_EnlargeKernel_All(int32_t* count);
