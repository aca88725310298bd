// Resampling entry points: the sampling frame of a job and the choice of its
// one kernel; plus the colour-mode rule and the pixel size of a pattern cell
// that the brush code uses around a resampling.
#include "render/image/IMG_Resample.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "render/image/IMG_ResampleKernels.h"

namespace {

// Steps and coefficients smaller than this count as zero.
constexpr float kZero = 1.1920928955078125e-7f;  // 2^-23

// Rounds halves away from zero: 2.5 gives 3, and -2.5 becomes -3.5 + 0.5 = -3. Without the shift
// for negative values the truncating cast would turn -2.5 into -2.
int64_t nearest(float v) {
    double d = static_cast<double>(v);
    if (d < 0) d -= 1.0;
    return static_cast<int64_t>(d + 0.5);
}

// Coefficients are destination pixels per source pixel, and the step is the inverse: 0.5 gives a
// step of 2 source pixels. A zero coefficient yields 0 instead of an infinite step.
float stepOf(float coefficient) { return std::fabs(coefficient) < kZero ? 0.0f : 1.0f / coefficient; }

int16_t signOf(float step) {
    if (std::fabs(step) < kZero) return 0;
    return step < 0 ? -1 : 1;
}

// Tells whether every step is an integer, so that the stepping kernels can be chosen over the
// general point kernels. The two steps an orientation leaves at 0 pass the test.
bool wholeSteps(const IMG_ResampleFrame& f) {
    for (float s : f.steps) {
        if (std::fabs(s - std::trunc(s)) >= kZero) return false;
    }
    return true;
}

// Guards the reads of bytes 0 and 3 in boxKernel(): two entries of three bytes take 6 bytes.
bool readsPalette0And1(const IMG_ResampleJob* job) {
    const IMG_ResamplePalette* p = job->palette;
    return p != nullptr && p->entries != nullptr && p->entryCount >= 2 && p->byteSize >= 6;
}

// The kernel of a box mode, or null.
IMG_ResampleKernel boxKernel(IMG_ResampleJob* job) {
    // BGR is decided first because bitsPerValue has no meaning for it.
    if (job->colorType == IMG_RESAMPLE_BGR) return IMG_ResampleAverage_Bgr;
    switch (job->bitsPerValue) {
        case 1: {
            if (job->mode == IMG_RESAMPLE_KEEP_DARK) return IMG_ResampleDark_Bit;
            const bool upright = job->orientation == IMG_ORIENTATION_0;
            if (job->paletteColoursOut == 1) {
                return upright ? IMG_ResampleAverage_BitToBgrUpright : IMG_ResampleAverage_BitToBgr;
            }
            // Only the first byte of each entry is compared. Palettes that are neither black and
            // white nor white and black fall through to the general ink kernel.
            if (upright && readsPalette0And1(job)) {
                const uint8_t* e = job->palette->entries;
                if (e[0] == 0 && e[3] == 255) {
                    // This changes the caller's job, and the value stays after the run. A job that
                    // is used again needs its polarity set anew.
                    job->polarity = 0;  // black then white: count the clear bits
                    return IMG_ResampleAverage_BitToInkUpright;
                }
                if (e[0] == 255 && e[3] == 0) return IMG_ResampleAverage_BitToInkUpright;
            }
            return IMG_ResampleAverage_BitToInk;
        }
        case 4:
            return IMG_ResampleAverage_NibbleToBgr;
        case 8:
            // Three-component output is settled before the colour type. For single-value output an
            // index into BGR entries has no kernel, and the run then fails with -1.
            if (job->outputKind == 0) return IMG_ResampleAverage_IndexToBgr;
            if (job->colorType == IMG_RESAMPLE_INDEX_GRAY) return IMG_ResampleAverage_IndexGray;
            if (job->colorType == IMG_RESAMPLE_GRAY) return IMG_ResampleAverage_Gray;
            return nullptr;
        default:
            return nullptr;
    }
}

// The kernel of point sampling, or null.
IMG_ResampleKernel pointKernel(const IMG_ResampleJob* job, bool whole) {
    if (job->colorType == IMG_RESAMPLE_BGR) return whole ? IMG_ResampleStep_Bgr : IMG_ResamplePoint_Bgr;
    switch (job->bitsPerValue) {
        case 1:
            if (job->outputDepth == 8) return whole ? IMG_ResampleStep_BitToByte : IMG_ResamplePoint_BitToByte;
            if (job->outputDepth == 1) return whole ? IMG_ResampleStep_BitToBit : IMG_ResamplePoint_BitToBit;
            return nullptr;
        case 4:
            return whole ? IMG_ResampleStep_Nibble : IMG_ResamplePoint_Nibble;
        case 8:
            if (job->outputKind != 0) return whole ? IMG_ResampleStep_Byte : IMG_ResamplePoint_Byte;
            return whole ? IMG_ResampleStep_ByteToBgr : IMG_ResamplePoint_ByteToBgr;
        default:
            return nullptr;
    }
}

// A memory destination needs nothing more; writing to a file also needs the owner's memory
// context.
bool fileOutputUsable(const IMG_ResampleJob* job) {
    return job->outputBuffer != nullptr || (job->memory != nullptr && *job->memory != nullptr);
}

}  // namespace

// Works out where sampling starts and how far it moves per destination column and row. Box modes
// additionally get signs, box sizes and the extents of the last column and row.
int32_t IMG_Resample_ComputeFrame(const IMG_ResampleJob* job, IMG_ResampleFrame* frame) {
    const uint32_t o = job->orientation;
    const float* m = job->coefficients;
    frame->steps[0] = frame->steps[1] = frame->steps[2] = frame->steps[3] = 0.0f;
    switch (o) {
        // Upright and half-turn cases: destination columns walk along source columns, rows along
        // rows. The signs of the coefficients carry the flips.
        case 0: case 100: case 18: case 118:
            frame->steps[0] = stepOf(m[0]);
            frame->steps[3] = stepOf(m[3]);
            frame->swapped = 0;
            break;
        // Quarter turns: moving along a destination row walks through source rows, so the
        // off-diagonal coefficients supply the steps.
        case 9: case 109: case 27: case 127:
            frame->steps[2] = stepOf(m[1]);
            frame->steps[1] = stepOf(m[2]);
            frame->swapped = 1;
            break;
        default:
            return -1;
    }

    // The last pixel of a row is found from the width, so that padded rows
    // walked from their end start at a pixel, not in the padding.
    const bool bgr = job->colorType == IMG_RESAMPLE_BGR;
    const int64_t width = job->sourceWidth, rowBytes = job->sourceRowBytes;
    int64_t rowEnd = 0;
    if (bgr) {
        // In line-interleaved data each colour has its own run of width bytes, so the last pixel
        // is width - 1 bytes in instead of 3 * (width - 1).
        rowEnd = job->interleave != 0 ? 3 * (width - 1) : width - 1;
    } else if (job->bitsPerValue == 8) {
        rowEnd = width - 1;
    } else {
        rowEnd = rowBytes - 1;
    }
    // For a BGR source 10 pixels wide with 32-byte rows and 5 rows, orientation 18 starts at 128 +
    // 27 = 155, ahead of the two padding bytes.
    const int64_t lastRow = (static_cast<int64_t>(job->sourceHeight) - 1) * rowBytes;
    int64_t start = 0;
    const bool fromRowEnd = o == 18 || o == 27 || o == 118 || o == 127;
    switch (o) {
        case 9: case 100: start = lastRow; break;
        case 18: case 127: start = lastRow + rowEnd; break;
        case 27: case 118: start = rowEnd; break;
        default: break;
    }
    frame->startIndex = 7;
    if (!bgr && (job->bitsPerValue == 1 || job->bitsPerValue == 4)) {
        const int32_t perByte = job->bitsPerValue == 1 ? 8 : 2;
        frame->startIndex = static_cast<uint8_t>(perByte - 1);
        if (fromRowEnd) {
            // Skips the unused bits at the row end. A 1-bit row of 10 pixels in 4 bytes has 22
            // spare bits: the start moves back 2 bytes from byte 3 to byte 1, and the index 22 % 8
            // = 6 is the bit of pixel 9.
            const int64_t pad = perByte * rowBytes - width;
            if (pad < 0 || pad > 127) return -1;
            start -= pad / perByte;
            frame->startIndex = static_cast<uint8_t>(pad % perByte);
        }
    }
    // Integer arithmetic: for a file source the field is an offset, not a pointer.
    frame->start = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(job->sourceData) + start);
    // Point kernels get no box fields; a caller that does not clear the frame beforehand finds old
    // values in them.
    if (job->mode == IMG_RESAMPLE_POINT) return 0;

    const float* s = frame->steps;
    for (int k = 0; k < 4; ++k) frame->signs[k] = signOf(s[k]);
    const float dw = static_cast<float>(job->destWidth) - 1.0f, dh = static_cast<float>(job->destHeight) - 1.0f;
    // Source distance covered before the last destination column or row; what remains belongs to
    // that last one. With 10 source columns, 4 destination columns and a step of 2.5 this is 7,
    // leaving 3 for the last column.
    const int16_t walkedX = static_cast<int16_t>(s[0] * dw + s[2] * dh);
    const int16_t walkedY = static_cast<int16_t>(s[1] * dw + s[3] * dh);
    uint16_t lastColumn = static_cast<uint16_t>(job->sourceWidth - std::abs(walkedX));
    uint16_t lastRowExtent = static_cast<uint16_t>(job->sourceHeight - std::abs(walkedY));
    // After a quarter turn the source width runs along the destination rows, so its remainder
    // belongs to the last row.
    if (frame->swapped != 0) std::swap(lastColumn, lastRowExtent);
    frame->lastColumnExtent = lastColumn;
    frame->lastRowExtent = lastRowExtent;
    // One of the two steps is 0 in every accepted orientation, so the maximum picks the one in
    // use. Rounding up makes a step of 2.5 average 3 source pixels, so that none is skipped
    // between boxes.
    uint16_t boxWidth = static_cast<uint16_t>(std::ceil(std::fmax(std::fabs(double{s[0]}), std::fabs(double{s[1]}))));
    uint16_t boxHeight = static_cast<uint16_t>(std::ceil(std::fmax(std::fabs(double{s[2]}), std::fabs(double{s[3]}))));
    if (job->boxLimit != 0) {
        boxWidth = std::min(boxWidth, job->boxLimit);
        boxHeight = std::min(boxHeight, job->boxLimit);
    }
    // A box must not be larger than the source along its own axis, which is the other source
    // dimension after a quarter turn.
    const uint16_t alongX = frame->swapped != 0 ? job->sourceHeight : job->sourceWidth;
    const uint16_t alongY = frame->swapped != 0 ? job->sourceWidth : job->sourceHeight;
    frame->boxWidth = std::min(boxWidth, alongX);
    frame->boxHeight = std::min(boxHeight, alongY);
    return 0;
}

int32_t IMG_Resample_Run(IMG_ResampleJob* job) {
    // A source without a row or a column has nothing to sample.
    if (job->sourceData == nullptr || job->sourceWidth == 0 || job->sourceHeight == 0) return 0;
    // Only an empty size in both directions ends the run here; a single zero dimension goes on to
    // the kernel.
    if (job->destWidth == 0 && job->destHeight == 0) return 0;
    // Checked even when a memory destination is set, unlike in IMG_Resample_RunToFile().
    if (job->outputFile != nullptr && job->rowBuffer == nullptr) return -1;
    if (job->outputBuffer == nullptr && job->outputFile == nullptr) return -1;
    if (!fileOutputUsable(job)) return -1;
    IMG_ResampleFrame frame{};
    if (IMG_Resample_ComputeFrame(job, &frame) != 0) return -1;
    // The frame must be ready first, since its steps decide between the point kernels. boxKernel()
    // may also adjust the job before the kernel reads it.
    const IMG_ResampleKernel kernel =
        job->mode != IMG_RESAMPLE_POINT ? boxKernel(job) : pointKernel(job, wholeSteps(frame));
    return kernel == nullptr ? -1 : kernel(job, &frame);
}

int32_t IMG_Resample_RunToFile(IMG_ResampleJob* job) {
    if (job->sourceFile == nullptr || job->sourceWidth == 0 || job->sourceHeight == 0) return 0;
    if (job->destWidth == 0 && job->destHeight == 0) return 0;
    // A memory destination is taken too, so that an image read from a file
    // can go to a display list that keeps it in memory.
    if (job->outputBuffer == nullptr && (job->outputFile == nullptr || job->rowBuffer == nullptr)) return -1;
    // Needed even for a memory destination, because the source itself is read from a file.
    if (job->memory == nullptr || *job->memory == nullptr) return -1;
    // Mode and interleave are forced on a copy, so the caller's job keeps its settings. The frame
    // depends on both: interleave sets the position of the last pixel, and point mode skips the
    // box fields.
    IMG_ResampleJob pointJob = *job;
    pointJob.mode = IMG_RESAMPLE_POINT;
    pointJob.interleave = 1;
    IMG_ResampleFrame frame{};
    if (IMG_Resample_ComputeFrame(&pointJob, &frame) != 0) return -1;
    if (job->colorType != IMG_RESAMPLE_BGR) return -1;
    return wholeSteps(frame) ? IMG_ResampleFileStep_Bgr(&pointJob, &frame) : IMG_ResampleFilePoint_Bgr(&pointJob, &frame);
}

int32_t IMG_ApplyColorMode(int32_t colorSpace, uint8_t colour[3]) {
    if (colorSpace == 0) return 0;
    // Only the first byte is read, and before all three are overwritten: an ink value of 40
    // becomes 215 in each byte.
    const uint8_t value = colorSpace == 1 ? static_cast<uint8_t>(255 - colour[0]) : 0;
    colour[0] = colour[1] = colour[2] = value;
    return 0;
}

// Each corner is rounded before subtracting, so cells that share an edge meet without gap or
// overlap. From 0.4 to 3.6 the width is 4 - 0 = 4, although the distance is 3.2. corner1 must not
// round below corner0, as a negative difference wraps in 16 bits.
int32_t IMG_PointsToPixelSize(const IMG_Point* corner0, const IMG_Point* corner1, uint16_t* width,
                              uint16_t* height) {
    *width = static_cast<uint16_t>(nearest(corner1->x) - nearest(corner0->x));
    *height = static_cast<uint16_t>(nearest(corner1->y) - nearest(corner0->y));
    return 0;
}
