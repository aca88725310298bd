/*
 * Keeps a fixed table of open streams, so that temporary files disappear when they are closed or
 * when the table is destroyed. Both table kinds share the helpers in the unnamed namespace; they
 * differ only in the heap functions and the name prefix given to Create. CreateTemp reserves a
 * name on disk, takes an entry, reopens the file as a stream and links the entry into the open
 * list, where Close and Destroy later find it. An entry is on the open list or the free list, or
 * has not been handed out yet, and its one link field serves both lists.
 */
#include "render/imager/IMG_TempFiles.h"

#include "platform/posixio.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "render/imager/DCM_WorkMemory.h"
#include "render/imager/IMG_Heap.h"

namespace {

constexpr int32_t kRandomNames = 100000;
// With the longer prefix "tmpsif_" a random name takes 7 + 8 characters and a NUL, exactly the 16
// bytes of IMG_TEMPFILES_NAME, so more letters or a longer prefix need a larger name buffer.
constexpr int32_t kRandomLetters = 8;

using AllocFn = void* (*)(void* heap, uint32_t bytes);

void* ImgAlloc(void* heap, uint32_t bytes) { return IMG_Heap_Alloc(static_cast<IMG_Heap*>(heap), bytes); }
void ImgRelease(void* heap, void* block) { IMG_Heap_Free(static_cast<IMG_Heap*>(heap), block); }
void* WorkAlloc(void* heap, uint32_t bytes) {
    return DCM_WorkHeap_Alloc(static_cast<DCM_WorkHeap*>(heap), bytes);
}
void WorkRelease(void* heap, void* block) { DCM_WorkHeap_Free(static_cast<DCM_WorkHeap*>(heap), block); }

// Room behind the path prefix: the longest name (name prefix and 8 letters),
// its NUL and one spare byte; 16 for "tmpzb_", 17 for "tmpsif_".
int32_t Reserve(const char* namePrefix) { return (int32_t)std::strlen(namePrefix) + 10; }

// Takes three blocks (record, entries, path prefix) and gives back those already taken when a
// later one fails. namePrefix is kept by pointer, not copied, so it must outlive the table; both
// callers pass string literals.
IMG_TempFiles* Create(void* heap, AllocFn alloc, void (*release)(void*, void*), const char* pathPrefix,
                      const char* namePrefix) {
    if (heap == nullptr || pathPrefix == nullptr) return nullptr;
    // The scan stops at 260 characters, so an overlong prefix yields 260 and is refused by the sum
    // below.
    int32_t length = (int32_t)strnlen(pathPrefix, IMG_TEMPFILES_PATH);
    int32_t reserve = Reserve(namePrefix);
    // This check is what lets MakeName and CreateTemp join paths without testing lengths. For
    // "tmpzb_" the reserve is 16, so a prefix of 244 characters passes and one of 245 is refused.
    if (length + reserve > IMG_TEMPFILES_PATH) return nullptr;
    auto* files = static_cast<IMG_TempFiles*>(alloc(heap, sizeof(IMG_TempFiles)));
    if (files == nullptr) return nullptr;
    auto* entries = static_cast<IMG_TempFileEntry*>(
        alloc(heap, sizeof(IMG_TempFileEntry) * IMG_TEMPFILES_ENTRIES));
    if (entries == nullptr) {
        release(heap, files);
        return nullptr;
    }
    auto* prefix = static_cast<char*>(alloc(heap, (uint32_t)(length + reserve)));
    if (prefix == nullptr) {
        release(heap, entries);
        release(heap, files);
        return nullptr;
    }
    std::memcpy(prefix, pathPrefix, (size_t)length);
    prefix[length] = '\0';
    files->heap = heap;
    files->openList = nullptr;
    files->pathPrefix = prefix;
    files->entries = entries;
    files->freeList = nullptr;
    files->usedCount = 0;
    files->prefixLength = length;
    files->namePrefix = namePrefix;
    // Remembered so that Destroy frees through the same heap functions that supplied the blocks.
    files->release = release;
    return files;
}

// Prefix + name into a path buffer; the lengths were checked by the caller.
void JoinPath(const IMG_TempFiles* files, const char* name, char* path) {
    // The copy leaves out the prefix's NUL; the strcpy after it ends the joined path.
    std::memcpy(path, files->pathPrefix, (size_t)files->prefixLength);
    std::strcpy(path + files->prefixLength, name);
}

// 0 when the file was created, else the errno of the failed create.
int CreateExclusive(const char* path) {
    // O_EXCL makes the existence test and the creation one step, so two processes cannot both
    // reserve the same name. Mode 0600 limits the file to its owner.
    int fd = ::open(path, O_CREAT | O_EXCL | O_RDONLY | O_CLOEXEC, 0600);
    // Callers read 0 as success, so a failure that left errno at 0 is reported as EIO.
    if (fd < 0) return errno != 0 ? errno : EIO;
    ::close(fd);
    return 0;
}

// Reuses released entries before taking fresh ones from the array. Create leaves the array unset,
// so the fields are initialised here. The entry returned is on neither list; the caller must pass
// it to LinkOpen or ReleaseEntry, or it is lost to the table.
IMG_TempFileEntry* TakeEntry(IMG_TempFiles* files) {
    IMG_TempFileEntry* entry = files->freeList;
    if (entry != nullptr) {
        files->freeList = entry->link;
    } else if (files->usedCount < IMG_TEMPFILES_ENTRIES) {
        entry = &files->entries[files->usedCount++];
    } else {
        return nullptr;
    }
    entry->link = nullptr;
    entry->path[0] = '\0';
    entry->temporary = 0;
    entry->inUse = 0;
    entry->stream = nullptr;
    return entry;
}

// The entry must already be off the open list, because its link is overwritten here. The path
// stays in place until the entry is taken again.
void ReleaseEntry(IMG_TempFiles* files, IMG_TempFileEntry* entry) {
    entry->inUse = 0;
    entry->stream = nullptr;
    entry->link = files->freeList;
    files->freeList = entry;
}

void LinkOpen(IMG_TempFiles* files, IMG_TempFileEntry* entry, FILE* stream, uint8_t temporary) {
    entry->stream = stream;
    entry->temporary = temporary;
    entry->inUse = 1;
    entry->link = files->openList;
    files->openList = entry;
}

// Tries the fixed "data" name first and turns to random letters only when that is taken. The file
// created by the successful try holds the name against other callers.
int32_t MakeName(IMG_TempFiles* files, char* outName) {
    char path[IMG_TEMPFILES_PATH];
    char name[IMG_TEMPFILES_NAME];
    size_t stem = std::strlen(files->namePrefix);
    std::memcpy(name, files->namePrefix, stem);
    std::strcpy(name + stem, "data");
    JoinPath(files, name, path);
    int err = CreateExclusive(path);
    for (int32_t tries = 0; err != 0 && tries < kRandomNames; ++tries) {
        // Another name only helps when this one exists.
        if (err != EEXIST) return -1;
        // Writing starts at stem, so the first round overwrites "data". The remainder of 13 gives
        // 0 to 12, the letters a to m.
        for (int32_t i = 0; i < kRandomLetters; ++i) name[stem + i] = (char)('a' + std::rand() % 13);
        name[stem + kRandomLetters] = '\0';
        JoinPath(files, name, path);
        err = CreateExclusive(path);
    }
    if (err != 0) return -1;
    std::strcpy(outName, name);
    return 0;
}

FILE* CreateTemp(IMG_TempFiles* files) {
    if (files == nullptr) return nullptr;
    char name[IMG_TEMPFILES_NAME];
    if (MakeName(files, name) != 0) return nullptr;
    char path[IMG_TEMPFILES_PATH];
    JoinPath(files, name, path);
    // The name is already on disk by now, so every failure from here on must remove the file.
    IMG_TempFileEntry* entry = TakeEntry(files);
    if (entry == nullptr) {
        std::remove(path);  // the reserved name would outlive the job
        return nullptr;
    }
    std::strcpy(entry->path, path);
    // The file exists and is empty; "w+b" opens it for reading and writing without needing
    // exclusive creation again.
    FILE* stream = std::fopen(entry->path, "w+b");
    if (stream == nullptr) {
        std::remove(entry->path);
        ReleaseEntry(files, entry);
        return nullptr;
    }
    LinkOpen(files, entry, stream, 1);
    return stream;
}

// Walks the open list through the address of each link, so the head and a later entry are unlinked
// by the same assignment. With a null table, or a stream not on the list, only fclose runs.
int Close(IMG_TempFiles* files, FILE* stream) {
    if (stream == nullptr) return EOF;
    IMG_TempFileEntry** link = files != nullptr ? &files->openList : nullptr;
    while (link != nullptr && *link != nullptr && (*link)->stream != stream) link = &(*link)->link;
    if (link == nullptr || *link == nullptr) return std::fclose(stream);
    IMG_TempFileEntry* entry = *link;
    *link = entry->link;
    int closed = std::fclose(stream);
    int removed = 0;
    // A failed close still ends the stream; the entry is gone, so nothing
    // else would ever remove the file.
    if (entry->temporary) removed = std::remove(entry->path);
    // Comes after the remove, since a released entry may be reused and its path overwritten.
    ReleaseEntry(files, entry);
    // A close failure takes precedence over a remove failure, as it can mean that buffered data
    // was not written.
    return closed != 0 ? closed : removed;
}

void Destroy(IMG_TempFiles* files) {
    if (files == nullptr) return;
    // The head is moved on before ReleaseEntry, which redirects the entry's link to the free list.
    while (IMG_TempFileEntry* entry = files->openList) {
        files->openList = entry->link;
        std::fclose(entry->stream);
        if (entry->temporary) std::remove(entry->path);
        ReleaseEntry(files, entry);
    }
    void* heap = files->heap;
    auto release = files->release;
    release(heap, files->pathPrefix);
    release(heap, files->entries);
    // The record goes last because the two releases above still read their pointers from it.
    release(heap, files);
}

}  // namespace

IMG_TempFiles* IMG_TempFiles_Create(IMG_Heap* heap, const char* pathPrefix) {
    return Create(heap, ImgAlloc, ImgRelease, pathPrefix, "tmpzb_");
}

ES_TempFiles* ES_TempFiles_Create(DCM_WorkHeap* heap, const char* pathPrefix) {
    return Create(heap, WorkAlloc, WorkRelease, pathPrefix, "tmpsif_");
}

int32_t IMG_TempFiles_MakeName(IMG_TempFiles* files, char* outName) { return MakeName(files, outName); }
int32_t ES_TempFiles_MakeName(ES_TempFiles* files, char* outName) { return MakeName(files, outName); }

FILE* IMG_TempFiles_CreateTemp(IMG_TempFiles* files) { return CreateTemp(files); }
FILE* ES_TempFiles_CreateTemp(ES_TempFiles* files) { return CreateTemp(files); }

FILE* ES_TempFiles_Open(ES_TempFiles* files, const char* name, const char* mode) {
    if (files == nullptr || name == nullptr || mode == nullptr) return nullptr;
    size_t nameLength = strnlen(name, IMG_TEMPFILES_PATH);
    // Counts the NUL and one spare byte: with a prefix of 200 characters, a name of 58 just fits
    // and one of 59 is refused before an entry is taken.
    if ((size_t)files->prefixLength + nameLength + 2 > (size_t)IMG_TEMPFILES_PATH) return nullptr;
    IMG_TempFileEntry* entry = TakeEntry(files);
    if (entry == nullptr) return nullptr;
    JoinPath(files, name, entry->path);
    FILE* stream = std::fopen(entry->path, mode);
    if (stream == nullptr) {
        ReleaseEntry(files, entry);
        return nullptr;
    }
    // Temporary is 0, so closing the stream or destroying the table leaves this file on disk.
    LinkOpen(files, entry, stream, 0);
    return stream;
}

int IMG_TempFiles_Close(IMG_TempFiles* files, FILE* stream) { return Close(files, stream); }
int ES_TempFiles_Close(ES_TempFiles* files, FILE* stream) { return Close(files, stream); }

void IMG_TempFiles_Destroy(IMG_TempFiles* files) { Destroy(files); }
void ES_TempFiles_Destroy(ES_TempFiles* files) { Destroy(files); }

// Works on the stream alone, without the table. A count below the one requested means end of file
// or an error, which feof and ferror tell apart.
size_t IMG_TempFiles_Read(void* buffer, size_t itemSize, size_t count, FILE* stream) {
    return std::fread(buffer, itemSize, count, stream);
}

// The data may still sit in the stream's buffer when this returns, so a full count does not rule
// out a write error at close.
size_t IMG_TempFiles_Write(const void* data, size_t itemSize, size_t count, FILE* stream) {
    return std::fwrite(data, itemSize, count, stream);
}
