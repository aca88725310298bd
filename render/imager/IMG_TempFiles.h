// Temporary-file tables: uniquely named files, created exclusively, handed out
// as buffered streams and removed when closed. One design serves the imager's
// tables (IMG_TempFiles, "tmpzb_" names, in an IMG_Heap) and the edge sinks'
// (ES_TempFiles, "tmpsif_" names, in the work heap). Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct IMG_Heap;
struct DCM_WorkHeap;

// Entries of a table: at most this many streams are open through it at once.
constexpr int32_t IMG_TEMPFILES_ENTRIES = 20;
// Longest path, NUL included.
constexpr int32_t IMG_TEMPFILES_PATH = 260;
// Bytes of a name buffer of MakeName: at most 15 characters and the NUL.
constexpr int32_t IMG_TEMPFILES_NAME = 16;

struct IMG_TempFileEntry {
    IMG_TempFileEntry* link;        // next entry of the open list or the free list
    char path[IMG_TEMPFILES_PATH];  // full path, NUL-terminated
    uint8_t temporary;              // 1 = remove the file when it is closed
    uint8_t inUse;                  // 1 while the entry holds an open stream
    FILE* stream;                   // the open stream
};

struct IMG_TempFiles {
    void* heap;                     // heap holding the table (IMG_Heap or DCM_WorkHeap)
    IMG_TempFileEntry* openList;    // entries in use, newest first
    char* pathPrefix;               // private copy of the path prefix
    IMG_TempFileEntry* entries;     // IMG_TEMPFILES_ENTRIES entries, from the same heap
    IMG_TempFileEntry* freeList;    // released entries
    int32_t usedCount;              // entries ever handed out fresh, 0..IMG_TEMPFILES_ENTRIES
    int32_t prefixLength;           // characters of pathPrefix
    const char* namePrefix;         // "tmpzb_" or "tmpsif_"
    void (*release)(void* heap, void* block);  // frees to `heap`
};

// The edge sinks' table has the same record; only its creation differs.
using ES_TempFiles = IMG_TempFiles;

// Imager table in `heap` (low end). Null when prefix length + 16 > 260 or the
// heap cannot hold it (whatever was taken is given back).
IMG_TempFiles* IMG_TempFiles_Create(IMG_Heap* heap, const char* pathPrefix);

// Edge-sink table in `heap`. Null when prefix length + 17 > 260 or the heap
// cannot hold it.
ES_TempFiles* ES_TempFiles_Create(DCM_WorkHeap* heap, const char* pathPrefix);

// Reserves a new name: name prefix + "data", else name prefix + 8 letters a-m,
// each tried with an exclusive create (up to 100,000 random names); the empty
// file stays on disk. Writes the name to `outName` (IMG_TEMPFILES_NAME
// bytes); 0, or -1 when no name could be made (after 100,001 names taken, or
// at once when the create fails for another reason than an existing file).
int32_t IMG_TempFiles_MakeName(IMG_TempFiles* files, char* outName);
int32_t ES_TempFiles_MakeName(ES_TempFiles* files, char* outName);

// New temporary file opened "w+b", or null (no name, no free entry, open
// failed; a reserved name is removed again).
FILE* IMG_TempFiles_CreateTemp(IMG_TempFiles* files);
FILE* ES_TempFiles_CreateTemp(ES_TempFiles* files);

// Opens path prefix + name with `mode`; not temporary. Null when prefix +
// name + 2 > 260 (nothing touched), no entry is free or the open fails.
FILE* ES_TempFiles_Open(ES_TempFiles* files, const char* name, const char* mode);

// Closes a stream. A temporary file is removed and its entry freed (the file
// is removed even when the close fails); a stream the table does not know is
// only closed. 0, or the first failing result of close or remove.
int IMG_TempFiles_Close(IMG_TempFiles* files, FILE* stream);
int ES_TempFiles_Close(ES_TempFiles* files, FILE* stream);

// Closes every stream still open, removes the temporary files among them,
// gives the table's memory back to its heap. Null is ignored.
void IMG_TempFiles_Destroy(IMG_TempFiles* files);
void ES_TempFiles_Destroy(ES_TempFiles* files);

// Buffered item reads and writes; the number of items moved.
size_t IMG_TempFiles_Read(void* buffer, size_t itemSize, size_t count, FILE* stream);
size_t IMG_TempFiles_Write(const void* data, size_t itemSize, size_t count, FILE* stream);
