// Image smoothing job: one image turned upright, measured for block
// artefacts (and deblocked when they are strong) and enlarged 2x along the
// directions of its edges. All state lives in the job, so jobs on different
// threads or handles never meet.
#pragma once

#include <cstdint>
#include <cstdio>

#include "render/image/IMG_SmoothState.h"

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
    uint16_t destWidth;        // 2 x the upright width
    uint16_t destRowBytes;
    uint16_t destHeight;
    uint8_t* outputBuffer;     // or null
    FILE* outputFile;          // or null
    uint8_t* rowBuffer;        // must be given with a file output
    // The smoother's own state. The stored image is worked on in a packed
    // copy: the deblocking rewrites it, and the caller's pixels stay as they were.
    uint8_t* stored;
    IMG_SmoothClass smoothClass;
    IMG_SmoothState state;
};

// Work fields and every buffer of the job. 0, or -1 (nothing kept) for an
// orientation outside the eight codes, sizes too large, or memory shortage.
int32_t IMG_Smooth_Prepare(IMG_SmoothJob* job);

// Writes the 2x enlargement into the output buffer, or into the output file
// at its current position, and releases every buffer. 0 (also for an empty
// job), or -1 without an output, for a destination that is not twice the
// upright size, or when the file takes fewer rows than asked.
int32_t IMG_Smooth_Run(IMG_SmoothJob* job);
