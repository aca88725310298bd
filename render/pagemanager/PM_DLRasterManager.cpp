/*
 * Keeps the image and pattern records of one display-list page, their data in the display-list
 * heap or a temporary spool file. StartPage opens the spool file and the band table, AddPattern
 * and AddImage append records to two linked lists, and EndPage frees them. AddImage first tests
 * the bands, then chooses memory or spool, and changes the band totals only when no step can fail
 * any more. The saved image and pattern live in files of their own that Reset leaves alone, so a
 * caller can save, reset the page and restore.
 */
#include "render/pagemanager/PM_DLRasterManager.h"

#include <algorithm>
#include <cstring>

#include "render/imager/IMG_MemoryContext.h"
#include "render/pagemanager/PM_PageManager.h"

// A macro, so that the reported line is that of the failing check. Its value is what the function
// returns to its caller.
#define PM_FAIL() PM_ReportError(__FILE__, __LINE__)

namespace {

// Index 10, one past the identifier buckets 0 to 9, which is why the lookup has
// PM_DLRASTER_BUCKETS + 1 entries.
constexpr int32_t CONTENT_SLOT = PM_DLRASTER_BUCKETS;

// Takes the size as 64 bits so that a large product reaches the range test unwrapped. A size that
// is negative or above INT32_MAX yields null, like a failed allocation, so callers need only one
// check.
void* Take(PM_DLRasterManager* rm, int64_t bytes) {
    if (bytes < 0 || bytes > INT32_MAX) return nullptr;
    return IMG_Memory_AllocTop(rm->memory, (uint32_t)bytes);
}

void Give(PM_DLRasterManager* rm, void* block) {
    if (block != nullptr) IMG_Memory_FreeTop(rm->memory, block);
}

int64_t PatternBytes(int32_t kind, int32_t width, int32_t height) {
    return (int64_t)width * height * (kind == 2 ? 4 : 1);
}

// Splits the word by shifts, so the result does not depend on the byte order of the machine:
// 0x11223344 gives 0x11, 0x22, 0x33, 0x44.
void ColourBytes(uint32_t word, uint8_t out[4]) {
    out[0] = (uint8_t)(word >> 24);
    out[1] = (uint8_t)(word >> 16);
    out[2] = (uint8_t)(word >> 8);
    out[3] = (uint8_t)word;
}

// Offset of the origin within one tile: origin 13 with size 8 gives 5. Size must not be zero;
// AddPattern rejects empty patterns before it calls this.
int16_t Phase(int32_t origin, int32_t size) {
    int32_t phase = origin % size;
    return (int16_t)(phase < 0 ? -phase : phase);
}

// Frees the nodes with their data and makes every record pointer handed out for the page invalid.
// An image's pattern is not freed through the image, because the pattern list owns it.
void FreeRecords(PM_DLRasterManager* rm) {
    for (PM_DLImageNode* node = rm->images; node != nullptr;) {
        // The link is read before the node is freed, as it lies inside the freed block.
        PM_DLImageNode* next = node->next;
        // Palette and in-memory pixels share one block, the palette first.
        Give(rm, node->record.palette != nullptr ? node->record.palette : node->record.pixels);
        Give(rm, node);
        node = next;
    }
    rm->images = nullptr;
    for (PM_DLPatternNode* node = rm->patterns; node != nullptr;) {
        PM_DLPatternNode* next = node->next;
        Give(rm, node->record.data);
        Give(rm, node);
        node = next;
    }
    rm->patterns = nullptr;
    // The lookup points into the freed pattern nodes, so stale entries would be dereferenced by
    // the next AddPattern. It is null here only when Create failed to allocate it.
    if (rm->lookup != nullptr) std::memset(rm->lookup, 0, sizeof(PM_DLPatternRecord*) * (PM_DLRASTER_BUCKETS + 1));
}

void CloseSpool(PM_DLRasterManager* rm) {
    if (rm->spoolFile != nullptr) IMG_Memory_CloseFile(rm->memory, rm->spoolFile);
    rm->spoolFile = nullptr;
}

// Clears the caller's pointer as well, because a null file is how the restore functions see that
// nothing is saved.
void CloseSaved(PM_DLRasterManager* rm, FILE** file) {
    if (*file != nullptr) IMG_Memory_CloseFile(rm->memory, *file);
    *file = nullptr;
}

// Copies `bytes` from the current position of `from` to that of `to` in
// pieces of the copy buffer; 1 when a piece is not moved completely.
int32_t CopyFile(PM_DLRasterManager* rm, FILE* from, FILE* to, int64_t bytes) {
    while (bytes > 0) {
        // The last piece is shorter: 2500 bytes with a 1024-byte buffer move as 1024, 1024 and
        // 452.
        size_t piece = (size_t)std::min<int64_t>(bytes, rm->copyBufferBytes);
        if (IMG_Memory_Read(rm->memory, rm->copyBuffer, 1, piece, from) != piece) return PM_FAIL();
        if (IMG_Memory_Write(rm->memory, rm->copyBuffer, 1, piece, to) != piece) return PM_FAIL();
        bytes -= (int64_t)piece;
    }
    return 0;
}

// Two-colour reduction of a four-byte pattern, in place.
void Reduce(PM_DLPatternRecord* record) {
    if (record->kind != 2) return;
    int32_t count = record->width * record->height;
    const uint8_t* a = record->data;
    const uint8_t* b = nullptr;
    // Looks for a second colour besides that of pixel 0 and gives up at a third, before anything
    // has been changed. Only the first three bytes of a pixel count; the fourth is ignored and
    // lost in a reduction.
    for (int32_t i = 1; i < count; ++i) {
        const uint8_t* p = record->data + 4 * i;
        if (std::memcmp(p, a, 3) == 0) continue;
        if (b == nullptr) {
            b = p;
        } else if (std::memcmp(p, b, 3) != 0) {
            return;  // three or more colours
        }
    }
    // Both colours are copied out first, since a and b point into the data that the mask is about
    // to overwrite. With a single colour, second equals first and the whole mask becomes 0xFF.
    uint8_t first[3], second[3];
    std::memcpy(first, a, 3);
    std::memcpy(second, b != nullptr ? b : a, 3);
    // Working upwards in place is possible because mask byte i is written only after pixel i, at 4
    // * i, was read, and later pixels lie beyond it. The block keeps its old size, but only the
    // first count bytes still matter.
    for (int32_t i = 0; i < count; ++i)
        record->data[i] = std::memcmp(record->data + 4 * i, first, 3) == 0 ? 0xFF : 0;
    record->kind = 1;
    std::memcpy(record->colour1, first, 3);
    record->colour1[3] = 0;
    std::memcpy(record->colour2, second, 3);
    record->colour2[3] = 0;
}

// The order of the tests matters: equal kind, width and height ensure that both sides hold the
// given number of bytes before memcmp reads them.
bool SameContent(const PM_DLPatternRecord* r, const PM_Pattern* p, uint8_t rop, int64_t bytes) {
    uint8_t c1[4], c2[4];
    ColourBytes(p->colour0, c1);
    ColourBytes(p->colour1, c2);
    return r->kind == p->kind && r->rop == rop && r->phaseX == Phase(p->originX, p->width) &&
           r->phaseY == Phase(p->originY, p->height) && r->width == p->width && r->height == p->height &&
           std::memcmp(r->colour1, c1, 4) == 0 && std::memcmp(r->colour2, c2, 4) == 0 &&
           std::memcmp(r->data, p->data, (size_t)bytes) == 0;
}

// Source row for destination offset v of an image, limited to the last row.
int32_t SourceRow(double v, int32_t vstep, int32_t sourceHeight) {
    // vstep is the source step per destination row in 1/65536 units. For 100 source rows shown on
    // 200, vstep is 32768 and offset 16.5 gives 8.25, so row 8.
    auto row = (int32_t)(float)(v * vstep / 65536.0);
    return std::min(row, sourceHeight - 1);
}

// Band budget test; false (no record) when the image does not fit.
bool AdmitBands(PM_DLRasterManager* rm, const PM_Image* image, int32_t* first, int32_t* last) {
    // Works out for each band the image touches how many source bytes it would add. Results go to
    // candidate only, so a refusal halfway, or a later failure in AddImage, leaves the committed
    // totals as they were.
    int32_t y = image->y, h = image->height;
    *first = 0;
    *last = -1;
    // An image wholly off the page is accepted with the empty range 0 to -1, so it gets a record
    // but loads no band.
    if (y > rm->pageHeight - 1 || y + h - 1 < 0 || image->x > rm->pageWidth - 1 || image->x + image->width - 1 < 0)
        return true;
    auto vstep = (int32_t)((double)image->sourceHeight / h * 65536.0);
    *first = std::max(y, 0) / PM_DLRASTER_BAND_HEIGHT;
    *last = std::min(std::min(y + h, rm->pageHeight - 1) / PM_DLRASTER_BAND_HEIGHT, rm->bandCount - 1);
    // The last band comes from y + h, one past the final row, so an image at y 0 with height 16
    // also counts in band 1. There the limit in SourceRow keeps the row inside the source and one
    // row is charged.
    for (int32_t b = *first; b <= *last; ++b) {
        PM_DLRasterBand* band = &rm->bands[b];
        // The manager's maxWidth also bounds the number of images: a band takes at most maxWidth -
        // 1 of them.
        if (band->imageCount + 1 >= rm->maxWidth) return false;
        int32_t s0 = b == *first ? (y < 0 ? SourceRow(-y - 0.5, vstep, image->sourceHeight) : 0)
                                 : SourceRow(b * 16 - y + 0.5, vstep, image->sourceHeight);
        int32_t s1 = b == *last ? (y + h - 1 > rm->pageHeight - 1
                                       ? SourceRow(rm->pageHeight - y - 1 + 0.5, vstep, image->sourceHeight)
                                       : image->sourceHeight - 1)
                                : SourceRow((b + 1) * 16 - y - 1 + 0.5, vstep, image->sourceHeight);
        // Rows are counted at four bytes per pixel whatever the image kind. With maxWidth 1000 the
        // budget is 192000; a 1000-wide unscaled image over several bands adds 16 * 1000 * 4 =
        // 64000 to a full band, so two fit and the third, reaching 192000 exactly, is refused. An
        // image within one band may reach the budget exactly.
        int64_t candidate = band->committed + (int64_t)(s1 - s0 + 1) * image->sourceWidth * 4;
        bool tooLarge = *first == *last ? candidate > rm->bandBudget : candidate >= rm->bandBudget;
        if (tooLarge) {
            if (band->committed != 0) {
                PM_Trace("PM : DLRaster [Lack of RND Memory (Image)] \n");
                return false;
            }
            // Capping at the budget marks the band as full, so a further image that adds bytes to
            // it is refused.
            candidate = rm->bandBudget;  // one image always fits an empty band
        }
        band->candidate = (int32_t)std::min<int64_t>(candidate, INT32_MAX);
    }
    return true;
}

}  // namespace

int64_t PM_DLRasterManager_PixelBytes(int32_t kind, int32_t sourceWidth, int32_t sourceHeight) {
    switch (kind) {
        case 0: return (int64_t)sourceWidth * sourceHeight * 3;
        // Each row is rounded up to whole bytes: 10 pixels take 2 bytes, so 10 x 4 pixels take 8.
        case 1: return (int64_t)((sourceWidth + 7) / 8) * sourceHeight;
        case 2: return (int64_t)sourceWidth * sourceHeight;
        default: return 0;
    }
}

// Three bytes per entry: two entries for one-bit images and 256 for eight-bit ones.
int32_t PM_DLRasterManager_PaletteBytes(int32_t kind) { return kind == 1 ? 6 : kind == 2 ? 768 : 0; }

PM_DLRasterManager* PM_DLRasterManager_Create(IMG_MemoryContext* memory, int32_t maxWidth, int32_t maxHeight) {
    if (memory == nullptr || maxWidth < 0 || maxHeight < 0) return nullptr;
    auto* rm = static_cast<PM_DLRasterManager*>(IMG_Memory_AllocTop(memory, sizeof(PM_DLRasterManager)));
    if (rm == nullptr) return nullptr;
    // Zeroing comes before any other allocation because the failure path below calls Destroy,
    // which must find null for everything not yet obtained.
    std::memset(rm, 0, sizeof(*rm));
    rm->memory = memory;
    rm->maxWidth = maxWidth;
    rm->maxHeight = maxHeight;
    rm->bandHeight = PM_DLRASTER_BAND_HEIGHT;
    rm->bandBudget = 192 * maxWidth;
    rm->memoryImageLimit = PM_DLRASTER_MEMORY_IMAGE_LIMIT;
    rm->spoolLimit = PM_DLRASTER_SPOOL_LIMIT;
    rm->bucketCount = PM_DLRASTER_BUCKETS;
    rm->lookup = static_cast<PM_DLPatternRecord**>(Take(rm, sizeof(PM_DLPatternRecord*) * (PM_DLRASTER_BUCKETS + 1)));
    // A zero-width buffer would never move a byte.
    rm->copyBufferBytes = std::max(maxWidth, 1024);
    rm->copyBuffer = static_cast<uint8_t*>(Take(rm, rm->copyBufferBytes));
    if (rm->lookup == nullptr || rm->copyBuffer == nullptr) {
        PM_DLRasterManager_Destroy(rm);
        return nullptr;
    }
    std::memset(rm->lookup, 0, sizeof(PM_DLPatternRecord*) * (PM_DLRASTER_BUCKETS + 1));
    return rm;
}

int32_t PM_DLRasterManager_Destroy(PM_DLRasterManager* rm) {
    if (rm == nullptr) return 0;
    // Comes first because it still uses the lookup, and the manager block itself goes last because
    // Give reads the memory context from it.
    PM_DLRasterManager_EndPage(rm);
    CloseSaved(rm, &rm->savedImageFile);
    CloseSaved(rm, &rm->savedPatternFile);
    Give(rm, rm->lookup);
    Give(rm, rm->copyBuffer);
    Give(rm, rm);
    return 0;
}

int32_t PM_DLRasterManager_StartPage(PM_DLRasterManager* rm, int32_t pageWidth, int32_t pageHeight) {
    if (rm == nullptr || pageWidth < 0 || pageHeight < 0) return PM_FAIL();
    PM_DLRasterManager_EndPage(rm);  // a page that was never ended
    rm->pageWidth = pageWidth;
    rm->pageHeight = pageHeight;
    rm->spoolFill = 0;
    rm->spoolFile = IMG_Memory_CreateTempFile(rm->memory);
    if (rm->spoolFile == nullptr) return PM_FAIL();
    // A height of 100 gives 115 / 16 + 1 = 8 entries, while rows 0 to 99 lie in bands 0 to 6. The
    // extra entry also keeps the table non-empty for a height of 0.
    rm->bandCount = (pageHeight + 15) / 16 + 1;
    rm->bands = static_cast<PM_DLRasterBand*>(Take(rm, (int64_t)sizeof(PM_DLRasterBand) * rm->bandCount));
    // The table pointer stays null here, and AddImage takes that as no page open.
    if (rm->bands == nullptr) {
        CloseSpool(rm);
        return PM_FAIL();
    }
    std::memset(rm->bands, 0, sizeof(PM_DLRasterBand) * rm->bandCount);
    std::memset(rm->lookup, 0, sizeof(PM_DLPatternRecord*) * (PM_DLRASTER_BUCKETS + 1));
    return 0;
}

int32_t PM_DLRasterManager_EndPage(PM_DLRasterManager* rm) {
    if (rm == nullptr) return PM_FAIL();
    FreeRecords(rm);
    CloseSpool(rm);
    Give(rm, rm->bands);
    rm->bands = nullptr;
    return 0;
}

// Keeps the page size and band table but drops the contents, so records obtained earlier must not
// be used afterwards. The saved image and pattern files are untouched and can be restored next.
int32_t PM_DLRasterManager_Reset(PM_DLRasterManager* rm) {
    if (rm == nullptr) return PM_FAIL();
    FreeRecords(rm);
    CloseSpool(rm);
    rm->spoolFill = 0;
    rm->spoolFile = IMG_Memory_CreateTempFile(rm->memory);
    if (rm->spoolFile == nullptr) return PM_FAIL();
    if (rm->bands != nullptr) std::memset(rm->bands, 0, sizeof(PM_DLRasterBand) * rm->bandCount);
    return 0;
}

// Succeeds with a null file when no page is open. The manager still owns the file and closes it at
// page end or on Reset.
int32_t PM_DLRasterManager_GetSpoolFile(PM_DLRasterManager* rm, FILE** outFile) {
    if (rm == nullptr || outFile == nullptr) return PM_FAIL();
    *outFile = rm->spoolFile;
    return 0;
}

int32_t PM_DLRasterManager_AddPattern(PM_DLRasterManager* rm, const PM_Pattern* pattern,
                                      PM_DLPatternRecord** outRecord, uint8_t rop) {
    // Cleared before the checks, so the caller finds null after a hard error as well as after a
    // soft failure.
    if (outRecord != nullptr) *outRecord = nullptr;
    if (rm == nullptr || pattern == nullptr || outRecord == nullptr) return PM_FAIL();
    if (pattern->width <= 0 || pattern->height <= 0 || pattern->originX < 0 || pattern->originY < 0 ||
        pattern->width > rm->pageWidth || pattern->height > rm->pageHeight || pattern->data == nullptr)
        return PM_FAIL();
    if (pattern->kind < 0 || pattern->kind > 2) return PM_FAIL();
    int64_t bytes = PatternBytes(pattern->kind, pattern->width, pattern->height);
    // Identifiers are non-negative; anything else is looked up by content.
    bool hasId = pattern->id >= 0;
    // Each slot remembers one record. Identifiers 23 and 33 share slot 3, so adding 33 displaces
    // 23, whose record stays valid in the list but is created anew if 23 comes again.
    int32_t slot = hasId ? pattern->id % PM_DLRASTER_BUCKETS : CONTENT_SLOT;
    PM_DLPatternRecord* known = rm->lookup[slot];
    if (known != nullptr) {
        // With an identifier, the pixels are not compared, so one identifier must stand for the
        // same pattern throughout the page. The ROP must match too, because it is stored in the
        // shared record.
        if (hasId ? (known->id == pattern->id && known->rop == rop) : SameContent(known, pattern, rop, bytes)) {
            *outRecord = known;
            return 0;
        }
    }
    auto* node = static_cast<PM_DLPatternNode*>(Take(rm, sizeof(PM_DLPatternNode)));
    if (node == nullptr) {
        PM_Trace("PM : DLRaster [Lack of Heap Memory (Pattern)] \n");
        return 0;
    }
    PM_DLPatternRecord* record = &node->record;
    std::memset(record, 0, sizeof(*record));
    record->data = static_cast<uint8_t*>(Take(rm, bytes));
    if (record->data == nullptr) {
        Give(rm, node);
        PM_Trace("PM : DLRaster [Lack of Heap Memory (Pattern)] \n");
        return 0;
    }
    // A private copy is needed because Reduce rewrites the data in place and the caller's pattern
    // is const.
    std::memcpy(record->data, pattern->data, (size_t)bytes);
    record->type = 0;
    record->kind = (uint8_t)pattern->kind;
    record->converted = 0;
    record->rop = rop;
    record->phaseX = Phase(pattern->originX, pattern->width);
    record->phaseY = Phase(pattern->originY, pattern->height);
    record->width = (uint16_t)pattern->width;
    record->height = (uint16_t)pattern->height;
    ColourBytes(pattern->colour0, record->colour1);
    ColourBytes(pattern->colour1, record->colour2);
    record->id = hasId ? pattern->id : -1;
    node->next = rm->patterns;
    rm->patterns = node;
    rm->lookup[slot] = record;
    // Must follow the colour and kind assignments above, since a reduction replaces them.
    Reduce(record);
    *outRecord = record;
    return 0;
}

int32_t PM_DLRasterManager_AddImage(PM_DLRasterManager* rm, PM_Image* image, PM_DLImageRecord** outRecord,
                                    uint8_t rop, PM_DLPatternRecord* pattern) {
    if (outRecord != nullptr) *outRecord = nullptr;
    if (rm == nullptr || image == nullptr || outRecord == nullptr) return PM_FAIL();
    // These limits let the values fit the record's 16-bit fields. Images can be enlarged but not
    // shrunk, and the height is non-zero, which AdmitBands needs for its division.
    if (image->sourceWidth <= 0 || image->sourceHeight <= 0 || image->width < image->sourceWidth ||
        image->height < image->sourceHeight || image->width >= 0xFFFF || image->height >= 0xFFFF ||
        image->x < -32766 || image->x > 32766 || image->y < -32766 || image->y > 32766)
        return PM_FAIL();
    if (rm->bands == nullptr) return PM_FAIL();  // no page open
    int32_t firstBand, lastBand;
    if (!AdmitBands(rm, image, &firstBand, &lastBand)) return 0;

    int64_t t = PM_DLRasterManager_PixelBytes(image->kind, image->sourceWidth, image->sourceHeight);
    int32_t paletteBytes = PM_DLRasterManager_PaletteBytes(image->kind);
    uint8_t* block = nullptr;  // palette (and in-memory pixels)
    bool inMemory = false;
    // The limit of 16384 counts pixels without the palette: 100 x 50 RGB is 15000 bytes and stays
    // in memory, 100 x 60 is 18000 and is spooled.
    if (t < rm->memoryImageLimit) {
        block = static_cast<uint8_t*>(Take(rm, paletteBytes + t));
        inMemory = block != nullptr;
    } else if (t >= rm->spoolLimit) {
        PM_Trace("PM : DLRaster [Overflow Image File Size] \n");
        // A single image too big for even an empty spool file is a hard error, whereas one that
        // merely finds too little room left is a soft failure below.
        return PM_FAIL();
    }
    if (!inMemory) {
        // A small image that found no memory is spooled under the same checks as a large one.
        if (t + rm->spoolFill >= rm->spoolLimit) {
            PM_Trace("PM : DLRaster [Overflow Image File Size] \n");
            return 0;
        }
        if (rm->spoolFile == nullptr) return PM_FAIL();
        if (paletteBytes > 0) {
            block = static_cast<uint8_t*>(Take(rm, paletteBytes));
            if (block == nullptr) {
                PM_Trace(t < rm->memoryImageLimit ? "PM : DLRaster [Lack of Heap Memory (Image)] \n"
                                                  : "PM : DLRaster [Lack of Heap Memory(Image)] \n");
                return 0;
            }
        }
    }
    auto* node = static_cast<PM_DLImageNode*>(Take(rm, sizeof(PM_DLImageNode)));
    if (node == nullptr) {
        // The block belongs to no list yet and would be lost. It is null for a spooled image
        // without a palette.
        Give(rm, block);
        PM_Trace("PM : DLRaster [Lack of Heap Memory (Image)] \n");
        return 0;
    }
    // Nothing after this point can fail, so the tested values become the bands' totals.
    for (int32_t b = firstBand; b <= lastBand; ++b) {
        rm->bands[b].committed = rm->bands[b].candidate;
        rm->bands[b].imageCount += 1;
    }
    PM_DLImageRecord* record = &node->record;
    std::memset(record, 0, sizeof(*record));
    record->type = 1;
    record->kind = (uint8_t)image->kind;
    record->rop = rop;
    record->x = (int16_t)image->x;
    record->y = (int16_t)image->y;
    record->destWidth = (uint16_t)image->width;
    record->destHeight = (uint16_t)image->height;
    record->sourceWidth = (uint16_t)image->sourceWidth;
    record->sourceHeight = (uint16_t)image->sourceHeight;
    // Borrowed, not owned: the pattern has to stay in the page's list as long as this record is
    // used.
    record->pattern = pattern;
    record->renderNode = nullptr;
    if (inMemory) {
        record->pixels = block + paletteBytes;
        record->palette = paletteBytes > 0 ? block : nullptr;
        record->spoolOffset = -1;
        image->spooled = 0;
        // The caller fills this block but must not free it; FreeRecords does so through the
        // record.
        image->buffer = block;
        image->file = nullptr;
    } else {
        record->pixels = nullptr;
        record->palette = block;
        record->spoolOffset = rm->spoolFill;
        image->spooled = 1;
        image->buffer = block;
        image->file = rm->spoolFile;
        // The room is reserved before the caller writes. The caller must append exactly this many
        // bytes before the next spooled image, or later offsets would point at the wrong pixels.
        rm->spoolFill += (int32_t)t;
    }
    node->next = rm->images;
    rm->images = node;
    *outRecord = record;
    return 0;
}

int32_t PM_DLRasterManager_SavePattern(PM_DLRasterManager* rm, const PM_DLPatternRecord* record) {
    if (rm == nullptr || record == nullptr || record->data == nullptr) return PM_FAIL();
    CloseSaved(rm, &rm->savedPatternFile);
    rm->savedPattern = *record;
    // The original data goes away with the page, so the copy must not keep a pointer to it.
    rm->savedPattern.data = nullptr;
    rm->savedPatternFile = IMG_Memory_CreateTempFile(rm->memory);
    if (rm->savedPatternFile == nullptr) return PM_FAIL();
    // Uses the record's present kind, so an 8 x 8 pattern reduced from kind 2 saves 64 bytes
    // instead of 256.
    auto bytes = (size_t)PatternBytes(record->kind, record->width, record->height);
    if (IMG_Memory_Write(rm->memory, record->data, 1, bytes, rm->savedPatternFile) != bytes ||
        std::fflush(rm->savedPatternFile) != 0) {
        CloseSaved(rm, &rm->savedPatternFile);
        return PM_FAIL();
    }
    PM_Trace("PM : SavePattern is succeeded \n");
    return 0;
}

int32_t PM_DLRasterManager_RestorePattern(PM_DLRasterManager* rm, PM_DLPatternRecord** outRecord) {
    if (outRecord != nullptr) *outRecord = nullptr;
    if (rm == nullptr || outRecord == nullptr || rm->savedPatternFile == nullptr) return PM_FAIL();
    auto* node = static_cast<PM_DLPatternNode*>(Take(rm, sizeof(PM_DLPatternNode)));
    if (node == nullptr) return PM_FAIL();
    node->record = rm->savedPattern;
    // The restored record is not entered in the lookup either, so AddPattern will not find it and
    // only the returned pointer leads to it.
    node->record.id = -1;
    int64_t bytes = PatternBytes(node->record.kind, node->record.width, node->record.height);
    node->record.data = static_cast<uint8_t*>(Take(rm, bytes));
    if (node->record.data == nullptr) {
        Give(rm, node);
        return PM_FAIL();
    }
    // The file position is at the end after saving, so the data has to be read from the start
    // again.
    if (IMG_Memory_Seek(rm->memory, rm->savedPatternFile, 0, IMG_SEEK_START) != 0 ||
        IMG_Memory_Read(rm->memory, node->record.data, 1, (size_t)bytes, rm->savedPatternFile) != (size_t)bytes) {
        Give(rm, node->record.data);
        Give(rm, node);
        return PM_FAIL();
    }
    node->next = rm->patterns;
    rm->patterns = node;
    // Closed only on success, which means a saved pattern can be restored once.
    CloseSaved(rm, &rm->savedPatternFile);
    PM_Trace("PM : RestorePattern is succeeded \n");
    *outRecord = &node->record;
    return 0;
}

int32_t PM_DLRasterManager_SaveImage(PM_DLRasterManager* rm, const PM_DLImageRecord* record) {
    if (rm == nullptr || record == nullptr) return PM_FAIL();
    CloseSaved(rm, &rm->savedImageFile);
    // The copy still holds the old pixel, palette and pattern pointers. RestoreImage replaces them
    // and uses the saved pattern pointer only as a sign that a pattern was saved too.
    rm->savedImage = *record;
    rm->savedImageFile = IMG_Memory_CreateTempFile(rm->memory);
    if (rm->savedImageFile == nullptr) return PM_FAIL();
    auto fail = [rm]() {
        CloseSaved(rm, &rm->savedImageFile);
        return PM_FAIL();
    };
    if (record->pattern != nullptr &&
        PM_DLRasterManager_SavePattern(rm, static_cast<const PM_DLPatternRecord*>(record->pattern)) != 0)
        return fail();
    if (record->kind <= 2) {
        auto paletteBytes = (size_t)PM_DLRasterManager_PaletteBytes(record->kind);
        int64_t t = PM_DLRasterManager_PixelBytes(record->kind, record->sourceWidth, record->sourceHeight);
        if (paletteBytes > 0 &&
            (record->palette == nullptr ||
             IMG_Memory_Write(rm->memory, record->palette, 1, paletteBytes, rm->savedImageFile) != paletteBytes))
            return fail();
        // Pixels from memory and from the spool file end up in the same layout, palette first, so
        // restoring need not know where they came from.
        if (record->pixels != nullptr) {
            if (IMG_Memory_Write(rm->memory, record->pixels, 1, (size_t)t, rm->savedImageFile) != (size_t)t)
                return fail();
        } else {
            // The flush pushes out the rows the caller wrote, and a C stream needs a flush or a
            // seek between writing and reading.
            if (rm->spoolFile == nullptr || record->spoolOffset < 0 ||
                std::fflush(rm->spoolFile) != 0 ||
                IMG_Memory_Seek(rm->memory, rm->spoolFile, record->spoolOffset, IMG_SEEK_START) != 0)
                return fail();
            int32_t copied = CopyFile(rm, rm->spoolFile, rm->savedImageFile, t);
            // Runs even when the copy failed, because callers append at the current position and
            // the next image is expected at spoolFill.
            int32_t back = IMG_Memory_Seek(rm->memory, rm->spoolFile, rm->spoolFill, IMG_SEEK_START);
            if (copied != 0 || back != 0) return fail();
        }
        if (std::fflush(rm->savedImageFile) != 0) return fail();
    }
    PM_Trace("PM : SaveImage is succeeded \n");
    return 0;
}

// Rebuilds the saved image as a spooled one, even if it was in memory before. Call it after Reset:
// it writes from the start of the spool file and would overwrite the pixels of other spooled
// images. The band totals are not changed.
int32_t PM_DLRasterManager_RestoreImage(PM_DLRasterManager* rm, PM_DLImageRecord** outRecord) {
    if (outRecord != nullptr) *outRecord = nullptr;
    if (rm == nullptr || outRecord == nullptr || rm->savedImageFile == nullptr) return PM_FAIL();
    if (rm->spoolFile == nullptr) return PM_FAIL();
    auto* node = static_cast<PM_DLImageNode*>(Take(rm, sizeof(PM_DLImageNode)));
    if (node == nullptr) return PM_FAIL();
    PM_DLImageRecord* record = &node->record;
    *record = rm->savedImage;
    // The old pointers must be gone before the fail helper can run, as it frees the palette.
    record->pixels = nullptr;
    record->palette = nullptr;
    record->spoolOffset = 0;
    record->pattern = nullptr;
    // Frees only what is not yet in a list. A pattern already restored belongs to the pattern list
    // and is freed with the page.
    auto fail = [rm, node]() {
        Give(rm, node->record.palette);
        Give(rm, node);
        return PM_FAIL();
    };
    if (rm->savedImage.pattern != nullptr) {
        PM_DLPatternRecord* pattern = nullptr;
        if (PM_DLRasterManager_RestorePattern(rm, &pattern) != 0) return fail();
        record->pattern = pattern;
    }
    if (IMG_Memory_Seek(rm->memory, rm->savedImageFile, 0, IMG_SEEK_START) != 0 ||
        IMG_Memory_Seek(rm->memory, rm->spoolFile, 0, IMG_SEEK_START) != 0)
        return fail();
    rm->spoolFill = 0;
    if (record->kind <= 2) {
        int32_t paletteBytes = PM_DLRasterManager_PaletteBytes(record->kind);
        int64_t t = PM_DLRasterManager_PixelBytes(record->kind, record->sourceWidth, record->sourceHeight);
        if (paletteBytes > 0) {
            record->palette = static_cast<uint8_t*>(Take(rm, paletteBytes));
            if (record->palette == nullptr ||
                IMG_Memory_Read(rm->memory, record->palette, 1, (size_t)paletteBytes, rm->savedImageFile) !=
                    (size_t)paletteBytes)
                return fail();
        }
        if (CopyFile(rm, rm->savedImageFile, rm->spoolFile, t) != 0 || std::fflush(rm->spoolFile) != 0)
            return fail();
        // Set only after the complete copy, so that the next spooled image gets the offset right
        // behind these pixels.
        rm->spoolFill = (int32_t)t;
    }
    node->next = rm->images;
    rm->images = node;
    CloseSaved(rm, &rm->savedImageFile);
    PM_Trace("PM : RestoreImage is succeeded \n");
    *outRecord = record;
    return 0;
}
