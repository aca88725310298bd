/*
 * Splits two caller-supplied areas into heaps and routes later calls through the record placed at
 * the start of the first one. Allocation, lending, locking and the creation and closing of
 * temporary files follow whichever pair was selected last; reads, writes and seeks depend on the
 * stream alone. A block or temporary file must therefore be given back while the same area is
 * current as when it was obtained. Create has to succeed before any other call, and after Destroy
 * there is no table left to create files in.
 */
#include "render/imager/IMG_MemoryContext.h"

#include <climits>

namespace {

// Heap over `bytes` bytes at `at`; null when the size does not fit the heap's
// signed byte count or the heap refuses it.
IMG_Heap* HeapOver(void* at, int64_t bytes) {
    // Checked in 64 bits before the narrowing cast: a first area of 40 bytes leaves 40 - 48 = -8
    // and is refused, and 3000000000 bytes would turn negative as an int32_t.
    if (bytes < 0 || bytes > INT32_MAX) return nullptr;
    return IMG_Heap_Init(at, (int32_t)bytes);
}

}  // namespace

IMG_MemoryContext* IMG_Memory_Create(void* const areas[], const uint32_t sizes[], int32_t count,
                                     const char* pathPrefix) {
    if ((count != 2 && count != 3) || areas == nullptr || sizes == nullptr) return nullptr;
    if (areas[0] == nullptr || areas[1] == nullptr) return nullptr;
    auto at = reinterpret_cast<uintptr_t>(areas[0]);
    // Rounds up to the next multiple of the alignment: with 8, an area at 0x1003 gives 0x100A & ~7
    // = 0x1008, and 0x1008 stays where it is.
    auto aligned = (at + alignof(IMG_MemoryContext) - 1) & ~(uintptr_t)(alignof(IMG_MemoryContext) - 1);
    auto* memory = reinterpret_cast<IMG_MemoryContext*>(aligned);
    // Signed arithmetic, so that an area smaller than the padding plus the record comes out
    // negative instead of wrapping to a huge size. 200000 bytes with 5 bytes of padding leave
    // 199947.
    int64_t behind = (int64_t)sizes[0] - (int64_t)(aligned - at) - (int64_t)sizeof(IMG_MemoryContext);
    IMG_Heap* dlHeap = HeapOver(memory + 1, behind);
    if (dlHeap == nullptr) return nullptr;
    IMG_Heap* renderHeap = HeapOver(areas[1], sizes[1]);
    if (renderHeap == nullptr) return nullptr;
    IMG_TempFiles* dlFiles = IMG_TempFiles_Create(dlHeap, pathPrefix);
    if (dlFiles == nullptr) return nullptr;
    IMG_TempFiles* renderFiles = IMG_TempFiles_Create(renderHeap, pathPrefix);
    if (renderFiles == nullptr) return nullptr;
    // The record is filled in only after both heaps and both tables exist, so a failed call leaves
    // no half-set context behind.
    memory->renderHeap = renderHeap;
    memory->dlHeap = dlHeap;
    memory->currentHeap = dlHeap;
    memory->renderFiles = renderFiles;
    memory->dlFiles = dlFiles;
    memory->currentFiles = dlFiles;
    return memory;
}

void IMG_Memory_Destroy(IMG_MemoryContext* memory) {
    if (memory == nullptr) return;
    IMG_TempFiles_Destroy(memory->dlFiles);
    IMG_TempFiles_Destroy(memory->renderFiles);
    memory->dlFiles = nullptr;
    memory->renderFiles = nullptr;
    memory->currentFiles = nullptr;
}

void IMG_Memory_UseRenderArea(IMG_MemoryContext* memory) {
    // Heap and table change together, because closing a file looks it up in the current table.
    memory->currentHeap = memory->renderHeap;
    memory->currentFiles = memory->renderFiles;
}

void IMG_Memory_UseDLArea(IMG_MemoryContext* memory) {
    memory->currentHeap = memory->dlHeap;
    memory->currentFiles = memory->dlFiles;
}

void* IMG_Memory_AllocTop(IMG_MemoryContext* memory, uint32_t bytes) {
    return IMG_Heap_AllocTop(memory->currentHeap, bytes);
}

void IMG_Memory_FreeTop(IMG_MemoryContext* memory, void* block) {
    IMG_Heap_FreeTop(memory->currentHeap, block);
}

int32_t IMG_Memory_SetLowMemoryHandler(IMG_MemoryContext* memory, int32_t highLimitBytes,
                                       IMG_LowMemoryHandler handler, void* data) {
    return IMG_Heap_SetLowMemoryHandler(memory->currentHeap, highLimitBytes, handler, data);
}

void IMG_Memory_Lock(IMG_MemoryContext* memory) { IMG_Heap_Lock(memory->currentHeap); }

void IMG_Memory_Unlock(IMG_MemoryContext* memory) { IMG_Heap_Unlock(memory->currentHeap); }

void IMG_Memory_LendFree(IMG_MemoryContext* memory, void** outBlock, int32_t* outBytes) {
    IMG_Heap_LendFree(memory->currentHeap, outBlock, outBytes);
}

void IMG_Memory_ReturnLent(IMG_MemoryContext* memory) { IMG_Heap_ReturnLent(memory->currentHeap); }

int32_t IMG_Memory_DLAreaSize(IMG_MemoryContext* memory) { return memory->dlHeap->sizeBytes; }

FILE* IMG_Memory_CreateTempFile(IMG_MemoryContext* memory) {
    return IMG_TempFiles_CreateTemp(memory->currentFiles);
}

int IMG_Memory_CloseFile(IMG_MemoryContext* memory, FILE* stream) {
    return IMG_TempFiles_Close(memory->currentFiles, stream);
}

size_t IMG_Memory_Read(IMG_MemoryContext* memory, void* buffer, size_t itemSize, size_t count,
                       FILE* stream) {
    return IMG_TempFiles_Read(buffer, itemSize, count, stream);
}

size_t IMG_Memory_Write(IMG_MemoryContext* memory, const void* data, size_t itemSize, size_t count,
                        FILE* stream) {
    return IMG_TempFiles_Write(data, itemSize, count, stream);
}

int IMG_Memory_Seek(IMG_MemoryContext* memory, FILE* stream, int32_t offset, int32_t origin) {
    int whence;
    switch (origin) {
        case IMG_SEEK_START: whence = SEEK_SET; break;
        case IMG_SEEK_CURRENT: whence = SEEK_CUR; break;
        case IMG_SEEK_END: whence = SEEK_END; break;
        // Returns before the stream is touched, so an unknown origin leaves the position as it
        // was.
        default: return -1;
    }
    return std::fseek(stream, offset, whence) == 0 ? 0 : -1;
}

int32_t IMG_Memory_FileNo(IMG_MemoryContext* memory, FILE* stream) { return fileno(stream); }

FILE* IMG_Memory_OpenFile(IMG_MemoryContext* memory, const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    return std::fopen(path, mode);
}

int IMG_Memory_CloseStream(IMG_MemoryContext* memory, FILE* stream) {
    // A null stream gives the same EOF as a failed close; fclose itself must not be called with
    // null.
    return stream != nullptr ? std::fclose(stream) : EOF;
}
