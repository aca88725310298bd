/*
 * Allocates all edge and raster lines up front, then lends them out from two last-in, first-out
 * free lists, so taking or returning one costs a few pointer moves. The nextAll chain keeps a line
 * reachable for teardown even while it is lent out; nextFree links it only while it is free. The
 * reference count decides when teardown runs.
 */
#include "render/edgesink/ES_LinePool.h"

#include <algorithm>
#include <limits>

#include "render/imager/DCM_WorkMemory.h"

namespace {

// Callers compute sizes in 64 bits and they are narrowed only here, so a product above the int32_t
// range yields null instead of a wrapped, too small request.
void* Take(DCM_WorkMemory* memory, int64_t bytes) {
    if (bytes < 0 || bytes > std::numeric_limits<int32_t>::max()) return nullptr;
    return DCM_WorkMemory_Alloc(memory, static_cast<int32_t>(bytes));
}

// Follows nextAll, so lines still lent out are freed too and their pointers die with the pool.
// Create also uses it to unwind a half-built pool.
void FreeAll(ES_LinePool* pool) {
    DCM_WorkMemory* memory = pool->memory;
    for (ES_EdgeLine* line = pool->edgeLines; line != nullptr;) {
        // The link lives in the record about to be freed, so it is read first.
        ES_EdgeLine* next = line->nextAll;
        DCM_WorkMemory_Free(memory, line->runBase);
        DCM_WorkMemory_Free(memory, line->pixelBase);
        DCM_WorkMemory_Free(memory, line);
        line = next;
    }
    for (ES_RasterLine* line = pool->rasterLines; line != nullptr;) {
        ES_RasterLine* next = line->nextAll;
        DCM_WorkMemory_Free(memory, line->base);
        DCM_WorkMemory_Free(memory, line);
        line = next;
    }
    DCM_WorkMemory_Free(memory, pool);
}

}  // namespace

ES_LinePool* ES_LinePool_Create(DCM_WorkMemory* memory, int32_t width, int32_t height, int32_t bytesPerPixel,
                                const ES_StageReq* tally) {
    if (memory == nullptr || tally == nullptr || bytesPerPixel < 1 || tally->edgeLines < 0 ||
        tally->rasterLines < 0 || tally->tailMargin < 0) {
        return nullptr;
    }
    auto* pool = static_cast<ES_LinePool*>(Take(memory, sizeof(ES_LinePool)));
    if (pool == nullptr) return nullptr;
    *pool = ES_LinePool{};
    pool->memory = memory;
    pool->width = width;
    pool->height = height;
    pool->bytesPerPixel = bytesPerPixel;
    pool->paddedWidth = std::max(width, 1);
    // At least one element stays in front of pixel 0. With width 100, a tally lead of 0 and a tail
    // of 2, the length is 1 + 100 + 2 = 103.
    pool->leadMargin = std::max(tally->leadMargin, 1);
    pool->tailMargin = tally->tailMargin;
    const int64_t length = int64_t{pool->leadMargin} + pool->paddedWidth + pool->tailMargin;
    if (pool->paddedWidth > std::numeric_limits<int16_t>::max() + 1) {
        // Runs address pixels with 16-bit columns.
        DCM_WorkMemory_Free(memory, pool);
        return nullptr;
    }
    pool->lineLength = static_cast<int32_t>(length);
    pool->references = 1;

    for (int32_t i = 0; i < tally->edgeLines; ++i) {
        auto* line = static_cast<ES_EdgeLine*>(Take(memory, sizeof(ES_EdgeLine)));
        if (line == nullptr) {
            FreeAll(pool);
            return nullptr;
        }
        *line = ES_EdgeLine{};
        line->runBase = static_cast<ES_EdgeRun*>(Take(memory, length * int64_t{sizeof(ES_EdgeRun)}));
        line->pixelBase = static_cast<uint8_t*>(Take(memory, length * bytesPerPixel));
        line->nextAll = pool->edgeLines;
        pool->edgeLines = line;  // linked first so that a failure below frees it
        if (line->runBase == nullptr || line->pixelBase == nullptr) {
            FreeAll(pool);
            return nullptr;
        }
        line->nextFree = pool->freeEdgeLines;
        pool->freeEdgeLines = line;
        ++pool->edgeLineCount;
    }
    for (int32_t i = 0; i < tally->rasterLines; ++i) {
        auto* line = static_cast<ES_RasterLine*>(Take(memory, sizeof(ES_RasterLine)));
        if (line == nullptr) {
            FreeAll(pool);
            return nullptr;
        }
        *line = ES_RasterLine{};
        line->base = static_cast<uint8_t*>(Take(memory, length * bytesPerPixel));
        line->nextAll = pool->rasterLines;
        pool->rasterLines = line;
        if (line->base == nullptr) {
            FreeAll(pool);
            return nullptr;
        }
        line->nextFree = pool->freeRasterLines;
        pool->freeRasterLines = line;
        ++pool->rasterLineCount;
    }
    pool->freeEdgeLineCount = pool->edgeLineCount;
    pool->freeRasterLineCount = pool->rasterLineCount;
    return pool;
}

ES_LinePool* ES_LinePool_AddRef(ES_LinePool* pool) {
    if (pool != nullptr) ++pool->references;
    return pool;
}

int32_t ES_LinePool_Release(ES_LinePool* pool) {
    if (pool == nullptr) return 0;
    // The creator holds the first reference and has to release it like any other holder.
    if (--pool->references > 0) return 1;
    FreeAll(pool);
    return 0;
}

ES_EdgeLine* ES_LinePool_GetEdgeLine(ES_LinePool* pool) {
    if (pool->freeEdgeLineCount <= 0 || pool->freeEdgeLines == nullptr) return nullptr;
    ES_EdgeLine* line = pool->freeEdgeLines;
    pool->freeEdgeLines = line->nextFree;
    line->nextFree = nullptr;
    --pool->freeEdgeLineCount;
    // Set afresh on each loan, whatever the last borrower left in these fields; the buffer
    // contents are not cleared.
    line->runs = line->runBase + pool->leadMargin;
    line->pixels = line->pixelBase + pool->leadMargin * pool->bytesPerPixel;
    line->runCount = 0;
    line->kind = ES_LINE_SOLID;
    return line;
}

void ES_LinePool_PutEdgeLine(ES_LinePool* pool, ES_EdgeLine* line) {
    if (line == nullptr) return;
    // The returned line becomes the head and is the next one handed out. Its nextFree is
    // overwritten, so a line already on the list must not be put back again.
    line->nextFree = pool->freeEdgeLines;
    pool->freeEdgeLines = line;
    ++pool->freeEdgeLineCount;
}

ES_RasterLine* ES_LinePool_GetRasterLine(ES_LinePool* pool, int32_t mode) {
    if (mode != ES_RASTER_INTERLEAVED && mode != ES_RASTER_PLANAR) return nullptr;
    if (pool->freeRasterLineCount <= 0 || pool->freeRasterLines == nullptr) return nullptr;
    ES_RasterLine* line = pool->freeRasterLines;
    pool->freeRasterLines = line->nextFree;
    line->nextFree = nullptr;
    --pool->freeRasterLineCount;
    // Drops the pointers of the previous loan, so a line last used as planar does not keep its
    // later planes when handed out interleaved.
    for (uint8_t*& plane : line->planes) plane = nullptr;
    if (mode == ES_RASTER_INTERLEAVED) {
        line->planes[0] = line->base + pool->leadMargin * pool->bytesPerPixel;
    } else {
        // With 3 bytes per pixel, a lead margin of 1 and a line length of 103, the planes start at
        // bytes 1, 104 and 207 of the 309-byte buffer; interleaved pixels would start at byte 3.
        for (int32_t i = 0; i < pool->bytesPerPixel && i < 4; ++i) {
            line->planes[i] = line->base + i * pool->lineLength + pool->leadMargin;
        }
    }
    line->mode = mode;
    return line;
}

void ES_LinePool_PutRasterLine(ES_LinePool* pool, ES_RasterLine* line) {
    if (line == nullptr) return;
    line->nextFree = pool->freeRasterLines;
    pool->freeRasterLines = line;
    ++pool->freeRasterLineCount;
}
