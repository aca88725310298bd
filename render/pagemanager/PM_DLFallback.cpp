// The fallback to a raster background: when the display list runs out of
// memory or painting orders in the middle of a page, everything drawn so far
// is rendered through the background edge sink into two temporary files,
// the list is thrown away and drawing goes on over that background. The
// current object's image or pattern is saved across the reset, because the
// reset frees every record.
#include <cstring>

#include "render/imager/IMG_MemoryContext.h"
#include "render/pagemanager/PM_DLFallback.h"
#include "render/pagemanager/PM_BlockPool.h"
#include "render/pagemanager/PM_DLGenerator.h"
#include "render/pagemanager/PM_DLRasterManager.h"
#include "render/pagemanager/PM_PageManager.h"

#define PM_FAIL() PM_ReportError(__FILE__, __LINE__)

namespace {

void ClosePassFiles(PM_DLGeneratorState* st) {
    PM_DLPage& page = st->page;
    if (page.passFile1 != nullptr) IMG_Memory_CloseFile(st->memory, page.passFile1);
    if (page.passFile2 != nullptr) IMG_Memory_CloseFile(st->memory, page.passFile2);
    page.passFile1 = nullptr;
    page.passFile2 = nullptr;
}

void ResetList(PM_DLGeneratorState* st) {
    st->orderCounter = 0;
    const auto rows = static_cast<size_t>(st->page.height);
    std::memset(st->lineTable.rasterFlags, 0, rows);
    std::memset(st->lineTable.startList, 0, rows * sizeof(PM_DLObject*));
    st->firstBlock = nullptr;
    st->currentBlock = nullptr;
    st->payload = nullptr;
    st->capacity = 0;
    st->fill = 0;
    st->runObject = 0;
    st->runCount = 0;
    st->lastX0 = 0;
    st->lastX1 = 0;
    st->lastRow = 0;
    st->lastDx = 0;
    st->lastRowStep = 0;
    st->lastWidth = 0;
    st->repeatCount = 0;
    PM_BlockPool_Reset(st->blockPool);
}

}  // namespace

int32_t PM_DLFallback_Run(PM_DLGeneratorState* st) {
    if (st == nullptr) return PM_FAIL();
    // Without a renderer and a background sink the list cannot be flattened.
    if (st->renderer == nullptr || st->renderer->renderer == nullptr || st->renderer->memory == nullptr ||
        st->edgeSinkSet == nullptr)
        return PM_FAIL();
    PM_DLPage& page = st->page;
    if (st->currentBlock != nullptr) st->currentBlock->used = static_cast<uint32_t>(st->fill);

    // The current object's fields and what it refers to.
    const uint8_t rasterFlags = st->objectRasterFlags;
    const uint8_t usesPattern = st->usesPattern;
    const uint8_t rop = st->rop;
    const uint32_t tag = st->tag;
    PM_DLImageRecord* const oldImage = st->currentImage;
    PM_DLPatternRecord* const oldPattern = st->currentPattern;
    const PM_DLValue oldObjectValue = st->objectValue;
    if (oldImage != nullptr) {
        if (PM_DLRasterManager_SaveImage(st->rasterManager, oldImage) != 0) return PM_FAIL();
    } else if (oldPattern != nullptr) {
        if (PM_DLRasterManager_SavePattern(st->rasterManager, oldPattern) != 0) return PM_FAIL();
    }

    page.passFile1 = IMG_Memory_CreateTempFile(st->memory);
    page.passFile2 = page.passFile1 != nullptr ? IMG_Memory_CreateTempFile(st->memory) : nullptr;
    if (page.passFile2 == nullptr) {
        ClosePassFiles(st);
        return PM_FAIL();
    }
    page.fallbackPass = 1;
    FILE* spool = nullptr;
    PM_DLRasterManager_GetSpoolFile(st->rasterManager, &spool);
    st->lineTable.spoolFile = spool;
    page.lineTable = &st->lineTable;

    if (PM_RenderPage(st->renderer, st->edgeSinkSet, &page, nullptr, nullptr, nullptr) != 0) {
        ClosePassFiles(st);
        PM_DLRasterManager_EndPage(st->rasterManager);
        return PM_FAIL();
    }

    if (page.background1 != nullptr) IMG_Memory_CloseFile(st->memory, page.background1);
    if (page.background2 != nullptr) IMG_Memory_CloseFile(st->memory, page.background2);
    page.backgroundHasRaster = page.hasRasterObjects;
    page.backgroundHasPattern = page.hasPatternObjects;
    page.background1 = page.passFile1;
    page.background2 = page.passFile2;
    page.passFile1 = nullptr;
    page.passFile2 = nullptr;
    page.hasRasterObjects = 0;
    page.hasPatternObjects = 0;

    ResetList(st);
    if (PM_DLRasterManager_Reset(st->rasterManager) != 0) return PM_FAIL();

    st->objectRasterFlags = rasterFlags;
    st->usesPattern = usesPattern;
    st->rop = rop;
    st->tag = tag;
    st->currentImage = nullptr;
    st->currentPattern = nullptr;
    if (oldImage != nullptr) {
        PM_DLImageRecord* image = nullptr;
        if (PM_DLRasterManager_RestoreImage(st->rasterManager, &image) != 0 || image == nullptr) return PM_FAIL();
        st->currentImage = image;
        st->currentPattern = oldPattern != nullptr ? static_cast<PM_DLPatternRecord*>(image->pattern) : nullptr;
        st->currentValue.word = 0;
        st->currentValue.record = image;
    } else if (oldPattern != nullptr) {
        PM_DLPatternRecord* pattern = nullptr;
        if (PM_DLRasterManager_RestorePattern(st->rasterManager, &pattern) != 0 || pattern == nullptr)
            return PM_FAIL();
        st->currentPattern = pattern;
        st->currentValue.word = 0;
        st->currentValue.record = pattern;
    }
    // The value the object returns to after an image must not name a freed record.
    if (oldObjectValue.word != 0 && oldPattern != nullptr && oldObjectValue.record == oldPattern) {
        st->objectValue.word = 0;
        st->objectValue.record = st->currentPattern;
    }
    if ((rasterFlags & 0x10) != 0) page.hasRasterObjects = 1;
    PM_Trace("PM : Fallback succeeded \n");
    return 0;
}

// The generator's fallback hook.
int32_t PM_DLGenerator_Fallback(PM_DLGeneratorState* st) { return PM_DLFallback_Run(st); }
