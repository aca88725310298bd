// The smoothing job: orientation set-up, buffers, and the run that chains
// classification, deblocking and the edge-adaptive enlargement.
#include "render/image/IMG_Smooth.h"

#include <cstring>

#include "render/imager/IMG_Job.h"

namespace {

// Prepare turns the orientation code into a start offset and two byte steps and allocates the
// buffers; Run packs the source rows into the stored copy, classifies it, deblocks it when the
// result is strong, and enlarges it. The steps describe an upright walk over the stored pixels, so
// nothing here has to rotate the copy. Run needs a Prepare that returned 0, with sizes, channel
// flag, orientation and output buffer unchanged since, because it relies on what Prepare sized
// from them. Run frees the buffers on every return, so one Prepare serves one Run.
IMG_MemoryContext* memoryOf(IMG_SmoothJob* job) { return job->context->memory; }

// A count of zero succeeds with a null pointer, so optional and empty buffers need no separate
// case in the caller.
template <typename T>
bool take(IMG_MemoryContext* memory, T** out, uint64_t count, bool zero) {
    *out = nullptr;
    const uint64_t bytes = count * sizeof(T);
    if (bytes == 0) return true;
    // The size is computed in 64 bits and checked here, before the cast to the allocator's 32 bits
    // could cut it short.
    if (bytes > 0xFFFFFFF0u) return false;
    *out = static_cast<T*>(IMG_Memory_Alloc(memory, static_cast<uint32_t>(bytes)));
    if (*out == nullptr) return false;
    if (zero) std::memset(*out, 0, static_cast<size_t>(bytes));
    return true;
}

// Nulling the pointer after the free makes a second release of the same job harmless.
template <typename T>
void give(IMG_MemoryContext* memory, T** block) {
    if (*block != nullptr) IMG_Memory_Free(memory, *block);
    *block = nullptr;
}

// Also works on a half-prepared job, because buffers not reached are still null from the reset in
// Prepare. start is not cleared and must not be followed afterwards.
void releaseBuffers(IMG_SmoothJob* job) {
    IMG_MemoryContext* memory = memoryOf(job);
    IMG_SmoothState* s = &job->state;
    give(memory, &s->deblock.lumaMemory);
    give(memory, &s->deblock.accMemory);
    give(memory, &s->enlarge.gatherBuffer);
    give(memory, &s->enlarge.sharpened);
    give(memory, &s->enlarge.windowMemory);
    give(memory, &s->enlarge.accMemory);
    give(memory, &s->enlarge.markerMemory);
    give(memory, &s->rows[0]);
    give(memory, &s->rows[1]);
    give(memory, &s->workOutput);
    give(memory, &job->stored);
}

// Byte offset of upright pixel (0, 0) and the steps, by orientation code.
bool orient(int32_t code, int32_t c, int32_t r, int32_t w, int32_t h, IMG_SmoothState* s, size_t* offset) {
    // r is the packed row length. For 4 x 3 pixels of 3 bytes, r is 12, lastRow is 24 and rowEnd
    // is 9.
    const size_t lastRow = static_cast<size_t>(h - 1) * r, rowEnd = static_cast<size_t>(r - c);
    bool swap = false;
    switch (code) {
        case 0: *offset = 0; s->xStep = c; s->yStep = r; break;
        // With the same 4 x 3 image the walk starts at byte 24, the bottom left pixel. One upright
        // step right is one stored row up (-12), one step down is one stored pixel right (+3), and
        // the upright size is 3 x 4.
        case 9: *offset = lastRow; s->xStep = -r; s->yStep = c; swap = true; break;
        case 18: *offset = lastRow + rowEnd; s->xStep = -c; s->yStep = -r; break;
        case 27: *offset = rowEnd; s->xStep = r; s->yStep = -c; swap = true; break;
        case 100: *offset = lastRow; s->xStep = c; s->yStep = -r; break;
        case 109: *offset = 0; s->xStep = r; s->yStep = c; swap = true; break;
        case 118: *offset = rowEnd; s->xStep = -c; s->yStep = r; break;
        case 127: *offset = lastRow + rowEnd; s->xStep = -r; s->yStep = -c; swap = true; break;
        default: return false;
    }
    s->width = static_cast<uint16_t>(swap ? h : w);
    s->height = static_cast<uint16_t>(swap ? w : h);
    // Only code 0 finds its upright rows already packed in the stored copy; the other codes make
    // Prepare allocate the gather buffer.
    s->gather = code == 0 ? 0 : 1;
    return true;
}

}  // namespace

// The reset overwrites buffer pointers without freeing them, so a job must go through Run before
// it is prepared again.
int32_t IMG_Smooth_Prepare(IMG_SmoothJob* job) {
    IMG_SmoothState* s = &job->state;
    *s = IMG_SmoothState{};
    job->stored = nullptr;
    s->storedWidth = job->sourceWidth;
    const int32_t c = job->channelFlag == 0 ? 3 : 1;
    s->channels = static_cast<uint16_t>(c);
    const int32_t sw = job->sourceWidth, sh = job->sourceHeight;
    size_t offset = 0;
    // An empty height goes in as 1 to keep h - 1 from becoming negative. The next line restores
    // the empty size, and stored then stays null, so the offset is not used.
    if (!orient(job->orientation, c, sw * c, sw, sh == 0 ? 1 : sh, s, &offset)) return -1;
    if (sh == 0) s->height = s->width = 0;
    if (job->context == nullptr || memoryOf(job) == nullptr) return -1;
    IMG_MemoryContext* memory = memoryOf(job);
    const uint64_t w = s->width, h = s->height;
    const uint64_t wc = w * c;
    IMG_DeblockArea* d = &s->deblock;
    IMG_EnlargeArea* e = &s->enlarge;
    d->rowLength = sw;
    d->rowBytes = sw * c;
    e->channels = c;
    e->blockLimit = static_cast<int32_t>(w) - 4;
    // The chain stops at the first failure. w is unsigned, so the tests w > 2 and w > 4 keep the
    // subtractions from wrapping to huge counts. The work output holds 2w x 2h pixels, hence 4 *
    // wc * h.
    bool ok = take(memory, &job->stored, static_cast<uint64_t>(sw) * sh * c, false) &&
              take(memory, &d->lumaMemory, 4ull * sw, true) && take(memory, &d->accMemory, 2ull * sw, true) &&
              (s->gather == 0 || take(memory, &e->gatherBuffer, wc * h, false)) &&
              take(memory, &e->sharpened, wc * h, false) &&
              take(memory, &e->windowMemory, w > 2 ? 4 * c * (w - 2) : 0, true) &&
              take(memory, &e->accMemory, w > 4 ? 8 * c * (w - 4) : 0, true) &&
              take(memory, &e->markerMemory, 2 * w, true) && take(memory, &s->rows[0], 2 * wc, false) &&
              take(memory, &s->rows[1], 2 * wc, false) &&
              (job->outputBuffer != nullptr || take(memory, &s->workOutput, 4 * wc * h, false));
    if (!ok) {
        releaseBuffers(job);
        return -1;
    }
    s->start = job->stored != nullptr ? job->stored + offset : nullptr;
    return 0;
}

int32_t IMG_Smooth_Run(IMG_SmoothJob* job) {
    IMG_SmoothState* s = &job->state;
    IMG_MemoryContext* memory = memoryOf(job);
    const int32_t c = s->channels, sw = job->sourceWidth, sh = job->sourceHeight;
    auto fail = [&]() {
        releaseBuffers(job);
        return -1;
    };
    // Nothing to read or nothing to fill counts as finished work, so this test precedes the output
    // checks and returns 0 even when no output is given.
    if ((job->sourceData == nullptr && job->dataFile == nullptr) || (sw == 0 && sh == 0) ||
        (job->destWidth == 0 && job->destHeight == 0)) {
        releaseBuffers(job);
        return 0;
    }
    if (job->outputBuffer == nullptr && job->outputFile == nullptr) return fail();
    if (job->outputBuffer == nullptr && job->rowBuffer == nullptr) return fail();
    // The enlargement writes exactly twice the upright size.
    const uint32_t outBytes = 2u * s->width * c;
    // destRowBytes has 16 bits, so a doubled row of more than 65535 bytes cannot match and fails
    // here. 100 upright pixels of 3 bytes need exactly 600.
    if (job->destWidth != 2u * s->width || job->destHeight != 2u * s->height || job->destRowBytes != outBytes)
        return fail();
    if (sw == 0 || sh == 0) {
        releaseBuffers(job);
        return 0;
    }

    // The stored image, packed.
    const size_t packed = static_cast<size_t>(sw) * c;
    if (job->sourceData != nullptr) {
        if (job->sourceRowBytes < packed) return fail();
        // Copied row by row because source rows may be longer than the packed ones.
        for (int32_t y = 0; y < sh; ++y) {
            std::memcpy(job->stored + y * packed, job->sourceData + static_cast<size_t>(y) * job->sourceRowBytes,
                        packed);
        }
    } else {
        if (job->sourceRowBytes < packed) return fail();
        for (int32_t y = 0; y < sh; ++y) {
            if (IMG_Memory_Seek(memory, job->dataFile, static_cast<int32_t>(y * job->sourceRowBytes),
                                IMG_SEEK_START) != 0 ||
                IMG_Memory_Read(memory, job->stored + y * packed, 1, packed, job->dataFile) != packed)
                return fail();
        }
    }

    s->packedRowBytes = static_cast<uint32_t>(s->width) * c;
    s->outputRowBytes = job->destRowBytes;
    s->outputBuffer = job->outputBuffer != nullptr ? job->outputBuffer : s->workOutput;
    s->output = s->outputBuffer;

    const double largeLimit = static_cast<int64_t>(sw) * sh > 250000 ? 1.5 : 5.0;
    // The step is in pixels and equals sw because the copy has no padding. For a strong result
    // parameterSet is left for the deblocking to choose.
    job->smoothClass = IMG_Smooth_Classify(job->stored, sw, sw, sh, 0.5, 1.0, largeLimit, &s->parameterSet,
                                           &s->large, &s->strength, c);
    // start points into this same memory, so it leads to the deblocked pixels without being set
    // again.
    if (job->smoothClass == IMG_SMOOTH_STRONG) IMG_Smooth_Deblock(s, job->stored, sw, sh);
    if (IMG_Smooth_Enlarge(s, job->smoothClass) != 0) return fail();
    if (job->outputBuffer == nullptr &&
        IMG_Memory_Write(memory, s->outputBuffer, job->destRowBytes, job->destHeight, job->outputFile) !=
            job->destHeight)
        return fail();
    releaseBuffers(job);
    return 0;
}
