// The plain 2x path of image smoothing: half steps through the resampler's
// point kernels, so the enlargement walks exactly like a resampling.
#include "render/image/IMG_Smooth.h"

#include "render/image/IMG_Resample.h"
#include "render/imager/IMG_Job.h"

int32_t IMG_Smooth_Prepare(IMG_SmoothJob* job) {
    float* m = job->coefficients;
    m[0] = m[1] = m[2] = m[3] = 0;
    switch (job->orientation) {
        case 0: m[0] = 2; m[3] = 2; break;
        case 100: m[0] = 2; m[3] = -2; break;
        case 18: m[0] = -2; m[3] = -2; break;
        case 118: m[0] = -2; m[3] = 2; break;
        case 9: m[1] = 2; m[2] = -2; break;
        case 109: m[1] = 2; m[2] = 2; break;
        case 27: m[1] = -2; m[2] = 2; break;
        case 127: m[1] = -2; m[2] = -2; break;
        default: return -1;
    }
    job->channels = job->channelFlag != 0 ? 1 : 3;
    return 0;
}

int32_t IMG_Smooth_Run(IMG_SmoothJob* job) {
    IMG_ResampleJob r{};
    r.memory = &job->context->memory;
    r.coefficients = job->coefficients;
    r.colorType = job->channels == 1 ? 1u : 0u;
    r.bitsPerValue = 8;
    r.sourceWidth = job->sourceWidth;
    r.sourceRowBytes = job->sourceRowBytes;
    r.sourceHeight = job->sourceHeight;
    r.interleave = 1;
    r.polarity = 1;
    r.sourceData = job->sourceData;
    r.sourceFile = job->dataFile;
    r.outputKind = job->channels == 1 ? 2 : 0;
    r.outputDepth = 8;
    r.orientation = static_cast<uint32_t>(job->orientation);
    r.destWidth = job->destWidth;
    r.destRowBytes = job->destRowBytes;
    r.destHeight = job->destHeight;
    r.outputBuffer = job->outputBuffer;
    r.outputFile = job->outputFile;
    r.rowBuffer = job->rowBuffer;
    r.mode = IMG_RESAMPLE_POINT;
    if (job->sourceData != nullptr) return IMG_Resample_Run(&r);
    return IMG_Resample_RunToFile(&r);
}
