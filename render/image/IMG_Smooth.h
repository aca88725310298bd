// Image smoothing job: the 2x enlargement of one image in device
// orientation. Until the edge-adaptive smoother lands this runs the plain
// path: every source pixel becomes a 2 x 2 block (point sampling at half
// steps), with the contract the image painting relies on.
#pragma once

#include <cstdint>
#include <cstdio>

struct IMG_Context;

struct IMG_SmoothJob {
    IMG_Context* context;      // heap and file services
    int32_t channelFlag;       // the image's colour-space code: non-zero one channel, 0 three
    uint16_t sourceWidth;      // pixels
    uint16_t sourceRowBytes;
    uint16_t sourceHeight;
    const uint8_t* sourceData; // or null: the rows are read from dataFile
    FILE* dataFile;            // source rows from the start of this file, or null
    int32_t orientation;       // IMG_Orientation code
    uint16_t destWidth;        // 2 x the source extent along device x
    uint16_t destRowBytes;
    uint16_t destHeight;
    uint8_t* outputBuffer;     // or null
    FILE* outputFile;          // or null
    uint8_t* rowBuffer;        // one destination row for file output
    // The smoother's own state.
    int32_t channels;          // 1 or 3
    float coefficients[4];     // the 2x placement of the orientation
};

// Channel count, the placement of the orientation and the work state. 0, or
// -1 for an orientation outside the eight codes.
int32_t IMG_Smooth_Prepare(IMG_SmoothJob* job);

// Writes the 2x enlargement row by row into the output buffer or the output
// file. 0, or -1 when a row cannot be written (or the source is only in a
// file and has one channel).
int32_t IMG_Smooth_Run(IMG_SmoothJob* job);
