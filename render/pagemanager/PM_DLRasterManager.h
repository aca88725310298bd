// Images and patterns that display-list objects paint. Each pattern is kept
// once (found by identifier or content), two-colour patterns are reduced to a
// mask and two colours, small images stay in the display-list heap and large
// ones are spooled to a temporary file; an image is refused softly when the
// renderer could not hold its rows for a 16-row band. For the fallback it
// saves the current image or pattern to files and restores it.
// Results: 0 success, 1 hard error ("ERR:%s,%d\n"); 0 with no record is a
// soft failure the generator answers with a fallback. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct IMG_MemoryContext;
struct PM_Image;
struct PM_Pattern;

// Referenced from object values; read by the renderer.
struct PM_DLImageRecord {
    uint8_t type;            // 1: an image record
    uint8_t kind;            // 0 RGB 3 bytes; 1 one bit (rows padded) + 6-byte palette; 2 8 bits + 768-byte palette
    uint8_t repeat;          // not set here; the renderer's image painters keep a mark here
    uint8_t rop;             // the object's ROP code
    int16_t x;               // destination position on the page
    int16_t y;
    uint16_t destWidth;      // destination size, pixels
    uint16_t destHeight;
    uint16_t sourceWidth;    // size of the pixel data
    uint16_t sourceHeight;
    void* pattern;           // PM_DLPatternRecord of a pattern-dependent ROP3, else null
    uint8_t* pixels;         // pixel data in memory; null when spooled
    int32_t spoolOffset;     // byte offset in the spool file; -1 when in memory
    uint8_t* palette;        // 6 or 768 bytes, or null
    void* renderNode;        // null as written; the renderer's band state
};
static_assert(offsetof(PM_DLImageRecord, pattern) == 16 && offsetof(PM_DLImageRecord, spoolOffset) == 32);
static_assert(offsetof(PM_DLImageRecord, palette) == 40 && sizeof(PM_DLImageRecord) == 56);

struct PM_DLPatternRecord {
    uint8_t type;        // 0: a pattern record
    uint8_t kind;        // 0 one colour + byte mask; 1 two colours + mask (0xFF first); 2 four bytes per pixel
    uint8_t converted;   // 0 as written; the renderer sets it after converting colours in place
    uint8_t rop;         // the object's ROP code
    int16_t phaseX;      // origin modulo width, non-negative
    int16_t phaseY;
    uint16_t width;      // pixels
    uint16_t height;
    uint8_t colour1[4];  // c0, c1, c2, c3 of colour0 (bits 31-24 first); after a reduction the first colour, 0
    uint8_t colour2[4];  // the same for colour1 / the second colour
    uint8_t* data;       // width x height bytes (kinds 0, 1) or x 4 (kind 2)
    int32_t id;          // pattern identifier; -1 none
};
static_assert(offsetof(PM_DLPatternRecord, colour1) == 12 && offsetof(PM_DLPatternRecord, data) == 24);
static_assert(offsetof(PM_DLPatternRecord, id) == 32 && sizeof(PM_DLPatternRecord) == 40);

// Records sit behind a link to the next record of the page.
struct PM_DLImageNode {
    PM_DLImageNode* next;
    PM_DLImageRecord record;
};
struct PM_DLPatternNode {
    PM_DLPatternNode* next;
    PM_DLPatternRecord record;
};

struct PM_DLRasterBand {
    int32_t committed;   // source-row bytes admitted images need in this band
    int32_t candidate;   // value under test
    int32_t imageCount;
};

constexpr int32_t PM_DLRASTER_BAND_HEIGHT = 16;
constexpr int32_t PM_DLRASTER_MEMORY_IMAGE_LIMIT = 0x4000;
constexpr int32_t PM_DLRASTER_SPOOL_LIMIT = 0x10000000;
constexpr int32_t PM_DLRASTER_BUCKETS = 10;

struct PM_DLRasterManager {
    IMG_MemoryContext* memory;      // high end of the display-list heap
    int32_t maxWidth;               // from creation
    int32_t maxHeight;
    int32_t pageWidth;              // from the page start
    int32_t pageHeight;
    int32_t bandHeight;             // 16
    int32_t bandBudget;             // 192 x maxWidth: three 16-row bands of 4-byte pixels
    int32_t bandCount;              // (pageHeight + 15) / 16 + 1
    PM_DLRasterBand* bands;         // bandCount entries; null between pages
    int32_t memoryImageLimit;       // images below this many bytes stay in memory
    int32_t spoolLimit;             // most bytes of the spool file
    PM_DLImageNode* images;         // newest first
    PM_DLPatternNode* patterns;     // newest first
    FILE* spoolFile;                // open from page start to page end
    PM_DLImageRecord savedImage;    // copy of the saved image record
    FILE* savedImageFile;           // palette and pixels of the saved image; null when none
    PM_DLPatternRecord savedPattern;  // copy of the saved pattern record (fields up to data)
    FILE* savedPatternFile;         // data of the saved pattern; null when none
    int32_t spoolFill;              // bytes written to the spool file
    PM_DLPatternRecord** lookup;    // 10 identifier buckets and the content slot
    int32_t bucketCount;            // 10
    uint8_t* copyBuffer;            // file-to-file copies go through it
    int32_t copyBufferBytes;
};

// Null for a null memory, a negative size or a failed allocation.
PM_DLRasterManager* PM_DLRasterManager_Create(IMG_MemoryContext* memory, int32_t maxWidth, int32_t maxHeight);
// Frees records, tables, files and the manager; 0 (also for null).
int32_t PM_DLRasterManager_Destroy(PM_DLRasterManager* rm);
// Empty lists, a new spool file, a cleared band table and lookup.
int32_t PM_DLRasterManager_StartPage(PM_DLRasterManager* rm, int32_t pageWidth, int32_t pageHeight);
// Frees every record, clears the lookup, closes (removes) the spool file, frees the band table.
int32_t PM_DLRasterManager_EndPage(PM_DLRasterManager* rm);
// As EndPage for records and spool file, then a fresh spool file and cleared tables.
int32_t PM_DLRasterManager_Reset(PM_DLRasterManager* rm);
int32_t PM_DLRasterManager_GetSpoolFile(PM_DLRasterManager* rm, FILE** outFile);
// Finds or creates the record; *outRecord null on a soft failure.
int32_t PM_DLRasterManager_AddPattern(PM_DLRasterManager* rm, const PM_Pattern* pattern,
                                      PM_DLPatternRecord** outRecord, uint8_t rop);
// Creates the image record and fills the image's outputs (spooled, buffer,
// file): the caller then writes the palette to the buffer and the pixels after
// it, or appends them to the spool file. *outRecord null on a soft failure.
int32_t PM_DLRasterManager_AddImage(PM_DLRasterManager* rm, PM_Image* image, PM_DLImageRecord** outRecord,
                                    uint8_t rop, PM_DLPatternRecord* pattern);
// Fallback support: one image and one pattern can be saved at a time. Every
// failed file step (also a short read or write) is a hard error.
int32_t PM_DLRasterManager_SavePattern(PM_DLRasterManager* rm, const PM_DLPatternRecord* record);
int32_t PM_DLRasterManager_RestorePattern(PM_DLRasterManager* rm, PM_DLPatternRecord** outRecord);
int32_t PM_DLRasterManager_SaveImage(PM_DLRasterManager* rm, const PM_DLImageRecord* record);
int32_t PM_DLRasterManager_RestoreImage(PM_DLRasterManager* rm, PM_DLImageRecord** outRecord);

// Bytes of an image's pixel data and of its palette by kind (0 for other kinds).
int64_t PM_DLRasterManager_PixelBytes(int32_t kind, int32_t sourceWidth, int32_t sourceHeight);
int32_t PM_DLRasterManager_PaletteBytes(int32_t kind);
