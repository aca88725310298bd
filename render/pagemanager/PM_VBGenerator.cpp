// Every primitive becomes runs (row, first column, last column) by the
// display-list generator's rules; each run is painted at once by the
// object's painter. Painting works on 3-byte pixels widened to words, so the
// renderer's ROP loops combine them.
#include "render/pagemanager/PM_VBGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/imager/IMG_MemoryContext.h"
#include "render/pagemanager/PM_DLFormat.h"
#include "render/pagemanager/PM_PageManager.h"
#include "render/renderer/RND_RopCodes.h"

// Paints a page straight into a buffer of 3-byte pixels, with no display list in between. Create
// makes the state and work rows, StartPage the white buffer and the spool file; BeginObject then
// settles colour, ROP and pattern for the primitives that follow. Shapes, masks, lines and image
// runs all end in PaintRun, which cuts them to the page and combines them with what is there. An
// image is registered first, filled by the caller through the returned buffer or file, then
// painted by its runs and forgotten. FinishPage lends out the page record, and EndPage takes the
// buffer back.
#define PM_FAIL() PM_ReportError(__FILE__, __LINE__)

namespace {

constexpr uint32_t kImageLimit = 0x10000000;  // memory and spool-file limits
constexpr int32_t kHighLimit = 0x3E800000;
// Holds a source row of any accepted image: the widest has 32,766 RGB pixels, or 98,298 bytes,
// well below these 524,288.
constexpr uint32_t kStripBytes = 0x80000;
constexpr int32_t kMaxWidth = 0x7FFF;  // words of a painted row

// BeginObject picks Solid or Pattern; a registered image overrides that until EndImageRuns
// restores the object's own choice.
enum class Paint { Solid, Pattern, Image, ByteImage };

// Geometry and storage of the one image open at a time. Source sizes never exceed destination
// sizes (Register refuses a reduction), so the stepping in ImageRow and its strip can count on
// that.
struct VBImage {
    int32_t kind;       // 0 RGB, 1 one bit, 2 8 bits (PM_Image kinds); 3 byte image
    int32_t x, y, width, height, sourceWidth, sourceHeight;
    uint8_t* block;     // palette then pixels, or the palette alone when spooled
    uint32_t paletteBytes;
    uint32_t rowBytes;
    // Also the switch between the two storages: from 0 up, pixel rows are read from the spool file
    // at this offset and block holds no pixels.
    int64_t spoolOffset;  // -1 in memory
    int32_t heldRow;      // source row in the strip, -1 none
};

// All state behind a generator. Create zeroes it, so paint starts as Solid, the page has no rows,
// and buffer and spool are null until StartPage.
struct VBState {
    IMG_MemoryContext* memory;
    int32_t maxWidth, maxHeight;
    uint32_t pageCount;
    PM_DLPage page;
    uint8_t* buffer;  // width x height x 3
    FILE* spool;
    uint32_t spoolFill;
    // current object
    uint8_t colour[3];
    uint8_t rop;
    uint8_t usesPattern;
    PM_Pattern pattern;  // copy of the current pattern (defaultPattern when needed)
    bool hasPattern;
    uint8_t defaultMask[64];
    VBImage image;
    bool hasImage;
    Paint paint;
    // work rows
    uint32_t* row;      // built row
    uint32_t* dest;     // page row
    uint32_t* tile;     // pattern row
    uint8_t* strip;     // one source row of a spooled image
};

// Null for a null generator as well as for one without state, so the entry points need a single
// test.
VBState* StateOf(PM_Generator* g) { return g != nullptr ? static_cast<VBState*>(g->state) : nullptr; }

double Single(double v) { return (double)(float)v; }
int32_t FloorColumn(double v) { return (int32_t)std::floor(Single(v)); }
// A pixel belongs to the shape when its centre does, the right edge excluded: 2.5 to 5.5 gives
// columns 3 to 5, and a neighbour starting at 5.5 begins at 6, with no gap or overlap.
int32_t CentreFirst(double a) { return (int32_t)std::floor(Single(a) + 0.5); }
int32_t CentreLast(double b) { return (int32_t)std::floor(Single(b) + 0.5) - 1; }

// The first byte goes to the low bits and the top byte stays 0, so no pixel can equal 0xFFFFFFFF,
// which PaintRun uses to mean "leave the page as it is".
uint32_t Word(const uint8_t* p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16; }
// Drops the top byte, so whatever a ROP leaves there does not reach the page.
void Store(uint8_t* p, uint32_t w) {
    p[0] = (uint8_t)w;
    p[1] = (uint8_t)(w >> 8);
    p[2] = (uint8_t)(w >> 16);
}
// Colours arrive with their first component in the top byte: 0x11223300 becomes 0x00332211, the
// word that Word makes from the bytes 11 22 33. The lowest byte is ignored.
uint32_t ColourWord(uint32_t c) { return (c >> 24) | ((c >> 16) & 0xFF) << 8 | ((c >> 8) & 0xFF) << 16; }

// Colour of the tiled pattern at a page pixel. Kind 0 is a mask whose clear places give `unset`,
// kind 1 chooses between two colours, and other kinds hold four bytes per pixel, of which the
// first three are used. Width and height must not be 0; BeginObject checks that.
uint32_t PatternAt(const VBState* st, int32_t row, int32_t column, uint32_t unset) {
    const PM_Pattern& p = st->pattern;
    int32_t px = (column - p.originX) % p.width, py = (row - p.originY) % p.height;
    // The C++ remainder keeps the sign of the dividend: with origin 5, width 8 and column 3 it is
    // -2, which must become 6 to index the tile.
    if (px < 0) px += p.width;
    if (py < 0) py += p.height;
    const size_t i = (size_t)py * p.width + px;
    switch (p.kind) {
        case 0: return p.data[i] == 0xFF ? ColourWord(p.colour0) : unset;
        case 1: return p.data[i] == 0xFF ? ColourWord(p.colour0) : ColourWord(p.colour1);
        default: return Word(p.data + 4 * i);
    }
}

// Source row of the current image for destination row r, converted to words in st->row for columns x0..x1.
void ImageRow(VBState* st, int32_t r, int32_t x0, int32_t x1) {
    VBImage& im = st->image;
    // Steps are 16.16 fixed point, sampled at the middle of the destination row. Two source rows
    // over three give a step of 43690 and positions 0.33, 0.99998 and 1.67, so source rows 0, 0,
    // 1.
    const auto vstep = (int32_t)((double)im.sourceHeight / im.height * 65536.0);
    int32_t sy = (int32_t)(float)((r - im.y + 0.5) * vstep / 65536.0);
    // PaintRun cuts columns to the image but not rows, so a run above or below it gets here and
    // takes the first or last source row instead of reading outside the block.
    sy = std::min(std::max(sy, 0), im.sourceHeight - 1);
    const uint8_t* src;
    if (im.spoolOffset < 0) {
        src = im.block + im.paletteBytes + (size_t)sy * im.rowBytes;
    } else {
        // An enlarged image asks for the same source row several times running; the held row saves
        // reading the file again. Register resets heldRow to -1, so a new image never sees an old
        // strip.
        if (im.heldRow != sy) {
            std::fseek(st->spool, (long)(im.spoolOffset + (int64_t)sy * im.rowBytes), SEEK_SET);
            const size_t got = std::fread(st->strip, 1, im.rowBytes, st->spool);
            // A file that ends early gives 0xFF bytes for the rest of the row, not remains of the
            // row read before.
            if (got < im.rowBytes) std::memset(st->strip + got, 0xFF, im.rowBytes - got);
            im.heldRow = sy;
        }
        src = st->strip;
    }
    const auto hstep = (int32_t)((double)im.sourceWidth / im.width * 65536.0);
    const bool unit = im.sourceWidth == im.width;
    int32_t accumulator = hstep >> 1, sx = 0;
    // Starts at the image's left edge even when the run starts later, because the accumulator
    // depends on all columns before it. A row cut into several runs by the clip thus samples the
    // same pixels as a whole one.
    for (int32_t c = im.x; c <= x1; ++c) {
        if (c >= x0) {
            uint32_t w;
            switch (im.kind) {
                case 0: w = Word(src + 3 * sx); break;
                // Bits are stored highest first: sx 10 is bit 5 of byte 1. The bit chooses one of
                // the two 3-byte palette entries at the start of block, which is in memory for
                // spooled images too.
                case 1: w = Word(im.block + 3 * ((src[sx >> 3] >> (7 - (sx & 7))) & 1)); break;
                case 2: w = Word(im.block + 3 * src[sx]); break;
                default: w = src[sx]; break;  // coverage
            }
            st->row[c - x0] = w;
        }
        if (unit) {
            sx = std::min(sx + 1, im.sourceWidth - 1);
        } else {
            accumulator += hstep;
            // One step per column is enough, since hstep is at most 65536 when the source is no
            // wider than the destination.
            if (accumulator >= 65536) {
                accumulator -= 65536;
                if (sx < im.sourceWidth - 1) sx += 1;
            }
        }
    }
}

// Paints columns x0..x1 of a row with the current object.
int32_t PaintRun(VBState* st, int32_t row, int32_t x0, int32_t x1) {
    // The page record is zero before the first StartPage and after EndPage, so runs are dropped
    // here before the missing buffer is touched.
    if (row < 0 || row >= (int32_t)st->page.height) return 0;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, (int32_t)st->page.width - 1);
    if (st->paint == Paint::Image || st->paint == Paint::ByteImage) {
        x0 = std::max(x0, st->image.x);
        x1 = std::min(x1, st->image.x + st->image.width - 1);
    }
    if (x1 < x0) return 0;
    const int32_t n = x1 - x0 + 1;
    uint8_t* line = st->buffer + ((size_t)row * st->page.width + x0) * 3;
    // Plain copying needs no page pixels read. A pattern given without the pattern flag still
    // counts as copy, and its clear mask places then leave the page showing.
    const bool copy = st->rop == RND_ROP2_COPY && st->usesPattern == 0;
    // The words from ImageRow are coverage here, 0 to 255, by which the object's colour is mixed
    // into the page. ROP and pattern play no part.
    if (st->paint == Paint::ByteImage) {
        ImageRow(st, row, x0, x1);
        const bool scaled = st->image.sourceWidth != st->image.width || st->image.sourceHeight != st->image.height;
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t c = st->row[i];
            if (c == 0) continue;
            for (int k = 0; k < 3; ++k) {
                uint8_t& p = line[3 * i + k];
                if (c == 255) {
                    p = st->colour[k];
                } else {
                    const uint32_t sum = p * (255 - c) + st->colour[k] * c;
                    // The two roundings differ: page 255, colour 0 and coverage 128 sum to 32385,
                    // which is 127 after the division for a scaled image and 126 after the shift.
                    // Full coverage skips both and stores the colour exactly.
                    p = (uint8_t)(scaled ? sum / 255 : sum >> 8);
                }
            }
        }
        return 0;
    }
    if (st->paint == Paint::Solid && copy) {
        for (int32_t i = 0; i < n; ++i) std::memcpy(line + 3 * i, st->colour, 3);
        return 0;
    }
    // Build the source row.
    if (st->paint == Paint::Solid) {
        const uint32_t w = Word(st->colour);
        for (int32_t i = 0; i < n; ++i) st->row[i] = w;
    } else if (st->paint == Paint::Pattern) {
        // Clear mask places must be skipped when copying, but a ROP needs an operand for each
        // pixel, so there they count as 0.
        for (int32_t i = 0; i < n; ++i) st->row[i] = PatternAt(st, row, x0 + i, copy ? 0xFFFFFFFFu : 0);
    } else {
        ImageRow(st, row, x0, x1);
    }
    if (copy) {
        for (int32_t i = 0; i < n; ++i) {
            if (st->row[i] != 0xFFFFFFFFu) Store(line + 3 * i, st->row[i]);
        }
        return 0;
    }
    for (int32_t i = 0; i < n; ++i) st->dest[i] = Word(line + 3 * i);
    // An image under a pattern ROP has three operands: page, image and pattern. Otherwise the
    // built row, be it colour, pattern or image, is the single source, and the low four bits of
    // the code say how it meets the page.
    if (st->paint == Paint::Image && st->hasPattern && st->usesPattern == 1) {
        for (int32_t i = 0; i < n; ++i) st->tile[i] = PatternAt(st, row, x0 + i, 0);
        RND_Rop3Words(n, st->dest, st->row, st->tile, st->rop);
    } else {
        RND_Rop2Words(n, st->dest, st->row, st->rop & 0x0F);
    }
    for (int32_t i = 0; i < n; ++i) Store(line + 3 * i, st->dest[i]);
    return 0;
}

// One row of a line by the floor rule, ends in either order. Both end columns are included, so
// even a steep line marks at least one pixel per row.
int32_t Between(VBState* st, int32_t row, double a, double b) {
    const int32_t ca = FloorColumn(a), cb = FloorColumn(b);
    return PaintRun(st, row, std::min(ca, cb), std::max(ca, cb));
}

int32_t Block(VBState* st, int32_t y0, int32_t y1, int32_t x0, int32_t x1) {
    // Rows are cut before the loop, so a box reaching far off the page costs no more than the rows
    // on it.
    for (int32_t row = std::max(y0, 0); row <= std::min(y1, (int32_t)st->page.height - 1); ++row)
        PaintRun(st, row, x0, x1);
    return 0;
}

// Enlarges a one-bit picture and paints its stretches of equal bits as runs. Polarity 1 paints the
// set bits, other values the clear ones. Callers make sure that rows and cols are positive and no
// larger than the destination, which also keeps the divisions from a zero divisor.
int32_t Bits(VBState* st, int32_t x, int32_t y, int32_t rows, int32_t cols, int32_t destRows, int32_t destCols,
             uint8_t polarity, const uint8_t* data) {
    // Source rows start on whole bytes: 10 columns take 2 bytes.
    const int32_t bytesPerRow = (cols + 7) / 8;
    const auto vstep = (int32_t)((double)rows / destRows * 65536.0);
    const auto hstep = (int32_t)((double)cols / destCols * 65536.0);
    const int32_t painted = polarity == 1 ? 1 : 0;
    for (int32_t k = 0; k < destRows; ++k) {
        const int32_t sourceRow = std::min(rows - 1, (int32_t)(float)((k + 0.5) * vstep / 65536.0));
        const uint8_t* line = data + (size_t)sourceRow * bytesPerRow;
        int32_t accumulator = hstep >> 1, sourceCol = 0, start = -1;
        for (int32_t j = 0; j < destCols; ++j) {
            const int32_t bit = (line[sourceCol >> 3] >> (7 - (sourceCol & 7))) & 1;
            if (bit == painted) {
                // A run stays open from its first painted column to the column before the next
                // unpainted one: bits 01100000 with polarity 1 open at 1 and are painted at 3 as x
                // + 1 to x + 2.
                if (start < 0) start = j;
            } else if (start >= 0) {
                PaintRun(st, y + k, x + start, x + j - 1);
                start = -1;
            }
            accumulator += hstep;
            if (accumulator >= 65536) {
                accumulator -= 65536;
                if (sourceCol < cols - 1) sourceCol += 1;
            }
        }
        // A run that reaches the right edge meets no unpainted bit to close it.
        if (start >= 0) PaintRun(st, y + k, x + start, x + destCols - 1);
    }
    return 0;
}

// Frees the block and clears the record. With no image registered nothing is freed, so it can be
// called at each object, page or image boundary.
void ForgetImage(VBState* st) {
    if (st->hasImage) IMG_Memory_Free(st->memory, st->image.block);
    st->hasImage = false;
    std::memset(&st->image, 0, sizeof st->image);
}

// Registers an image of t pixel bytes with a palette of paletteBytes.
int32_t Register(VBState* st, int32_t kind, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sw,
                 int32_t sh, int32_t* spooled, uint8_t** buffer, void** file) {
    if (sw <= 0 || sh <= 0 || width < sw || height < sh || width >= kMaxWidth || height >= kMaxWidth ||
        x < -32766 || x > 32766 || y < -32766 || y > 32766) {
        return PM_FAIL();
    }
    // Opening an image gives up one still open, whose buffer pointer the caller must no longer
    // use.
    ForgetImage(st);
    VBImage& im = st->image;
    im = VBImage{kind, x, y, width, height, sw, sh, nullptr, 0, 0, -1, -1};
    switch (kind) {
        case 0: im.rowBytes = 3u * (uint32_t)sw; break;
        case 1: im.rowBytes = ((uint32_t)sw + 7) / 8; im.paletteBytes = 6; break;
        case 2: im.rowBytes = (uint32_t)sw; im.paletteBytes = 768; break;
        default: im.rowBytes = (uint32_t)sw; break;
    }
    const uint64_t t = (uint64_t)im.rowBytes * (uint64_t)sh;
    // Palette and pixels share one block, palette first, and the caller fills both through the
    // buffer pointer. If the allocation fails, the pixels go to the spool file instead; 0x10000000
    // bytes or more are refused either way.
    if (t < kImageLimit) im.block = static_cast<uint8_t*>(IMG_Memory_Alloc(st->memory, (uint32_t)(t + im.paletteBytes)));
    if (im.block != nullptr) {
        *spooled = 0;
        *buffer = im.block;
        *file = nullptr;
    } else {
        if (t >= kImageLimit || st->spool == nullptr) return PM_FAIL();
        if (im.paletteBytes != 0) {
            // The palette stays in memory even for a spooled image, because ImageRow looks up each
            // pixel in it. Kinds without a palette hand back a null buffer here.
            im.block = static_cast<uint8_t*>(IMG_Memory_Alloc(st->memory, im.paletteBytes));
            if (im.block == nullptr) return PM_FAIL();
        }
        // Each spooled image starts at the front of the file, over the previous one, which is
        // finished by then.
        if (std::fseek(st->spool, 0, SEEK_SET) != 0) return PM_FAIL();
        im.spoolOffset = 0;
        *spooled = 1;
        *buffer = im.block;
        *file = st->spool;
    }
    st->hasImage = true;
    return 0;
}

}  // namespace

// Null before the first page and after EndPage. The pointer goes stale when the page ends or
// another starts.
uint8_t* PM_VBGenerator_PageBuffer(PM_Generator* generator) {
    VBState* st = StateOf(generator);
    return st != nullptr ? st->buffer : nullptr;
}

PM_Generator* PM_VBGenerator_Create(IMG_MemoryContext* memory, PM_Renderer*, int32_t width, int32_t height) {
    if (memory == nullptr || width <= 0 || height <= 0 || width > kMaxWidth) return nullptr;
    auto* g = static_cast<PM_Generator*>(IMG_Memory_AllocTop(memory, sizeof(PM_Generator)));
    auto* st = static_cast<VBState*>(IMG_Memory_AllocTop(memory, sizeof(VBState)));
    if (g == nullptr || st == nullptr) {
        IMG_Memory_FreeTop(memory, st);
        IMG_Memory_FreeTop(memory, g);
        return nullptr;
    }
    // Destroy also cleans up a half-built generator, so buffer, spool and image must read as
    // absent from here on.
    std::memset(st, 0, sizeof *st);
    st->memory = memory;
    st->maxWidth = width;
    st->maxHeight = height;
    st->row = static_cast<uint32_t*>(IMG_Memory_AllocTop(memory, 4u * (uint32_t)width));
    st->dest = static_cast<uint32_t*>(IMG_Memory_AllocTop(memory, 4u * (uint32_t)width));
    st->tile = static_cast<uint32_t*>(IMG_Memory_AllocTop(memory, 4u * (uint32_t)width));
    st->strip = static_cast<uint8_t*>(IMG_Memory_AllocTop(memory, std::max<uint32_t>(kStripBytes, 3u * (uint32_t)width)));
    std::memset(st->defaultMask, 0xFF, sizeof st->defaultMask);
    g->type = PM_GENERATOR_PAGE_BUFFER;
    // Must be set before the check below: Destroy finds the state through it and fails on a
    // generator without one.
    g->state = st;
    if (st->row == nullptr || st->dest == nullptr || st->tile == nullptr || st->strip == nullptr) {
        PM_VBGenerator_Destroy(g);
        return nullptr;
    }
    IMG_Memory_SetLowMemoryHandler(memory, kHighLimit, nullptr, nullptr);
    return g;
}

int32_t PM_VBGenerator_Destroy(PM_Generator* generator) {
    VBState* st = StateOf(generator);
    if (st == nullptr) return PM_FAIL();
    // Kept apart because the last FreeTop calls still need it after the state itself is gone.
    // Blocks are freed in the reverse order of their allocation.
    IMG_MemoryContext* memory = st->memory;
    IMG_Memory_Unlock(memory);
    ForgetImage(st);
    if (st->spool != nullptr) IMG_Memory_CloseFile(memory, st->spool);
    IMG_Memory_FreeTop(memory, st->buffer);
    IMG_Memory_FreeTop(memory, st->strip);
    IMG_Memory_FreeTop(memory, st->tile);
    IMG_Memory_FreeTop(memory, st->dest);
    IMG_Memory_FreeTop(memory, st->row);
    IMG_Memory_FreeTop(memory, st);
    IMG_Memory_FreeTop(memory, generator);
    return 0;
}

// Begins a white page no larger than the sizes given to Create, on which the work rows depend. A
// buffer left from a page that was not ended is freed first.
int32_t PM_VBGenerator_StartPage(PM_Generator* generator, int32_t width, int32_t height, int32_t colour) {
    VBState* st = StateOf(generator);
    if (st == nullptr) return PM_FAIL();
    if (width <= 0 || height <= 0 || width > st->maxWidth || height > st->maxHeight) return PM_FAIL();
    IMG_Memory_Unlock(st->memory);
    if (st->buffer != nullptr) IMG_Memory_FreeTop(st->memory, st->buffer);
    const uint64_t bytes = (uint64_t)width * (uint64_t)height * 3;
    // The size is worked out in 64 bits and must stay below 2 GiB: 20000 x 30000 takes 1.8 billion
    // bytes and passes, 30000 x 30000 takes 2.7 billion and is refused.
    st->buffer = bytes < 0x80000000u ? static_cast<uint8_t*>(IMG_Memory_AllocTop(st->memory, (uint32_t)bytes)) : nullptr;
    if (st->buffer == nullptr) return PM_FAIL();
    std::memset(st->buffer, 0xFF, bytes);
    if (st->spool == nullptr) st->spool = IMG_Memory_CreateTempFile(st->memory);
    if (st->spool == nullptr) return PM_FAIL();
    std::memset(&st->page, 0, sizeof st->page);
    st->page.width = (uint32_t)width;
    st->page.height = (uint32_t)height;
    st->page.colourFlag = (uint32_t)colour;
    st->pageCount += 1;
    PM_Trace("PM : PageBuffer %2ld (w:%5ld x h:%5ld)\n", (long)st->pageCount, (long)width, (long)height);
    return 0;
}

// The page handed out is the generator's own record, not a copy: it and its buffer last until
// EndPage or the next StartPage. The memory lock set here is undone by either of them.
int32_t PM_VBGenerator_FinishPage(PM_Generator* generator, PM_DLPage** outPage) {
    VBState* st = StateOf(generator);
    if (st == nullptr || outPage == nullptr) return PM_FAIL();
    st->page.reserved1 = 1;
    // The buffer stands where the display list keeps its line table.
    st->page.lineTable = reinterpret_cast<PM_DLLineTable*>(st->buffer);
    *outPage = &st->page;
    IMG_Memory_Lock(st->memory);
    return 0;
}

int32_t PM_VBGenerator_EndPage(PM_Generator* generator) {
    VBState* st = StateOf(generator);
    if (st == nullptr) return PM_FAIL();
    IMG_Memory_Unlock(st->memory);
    ForgetImage(st);
    // Also sets the height to 0, so a primitive arriving after the page has ended paints nothing
    // instead of using the freed buffer.
    std::memset(&st->page, 0, sizeof st->page);
    if (st->spool != nullptr) IMG_Memory_CloseFile(st->memory, st->spool);
    st->spool = nullptr;
    IMG_Memory_FreeTop(st->memory, st->buffer);
    st->buffer = nullptr;
    return 0;
}

// Sets up colour, ROP and pattern for the primitives up to EndObject. The low byte of ropWord is
// the ROP code, bits 16 to 23 the pattern flag. The pattern record is copied but its data is not,
// so the caller must keep that data alive while the object is drawn.
int32_t PM_VBGenerator_BeginObject(PM_Generator* generator, int32_t, uint32_t colour, PM_Pattern* pattern,
                                   int32_t ropWord) {
    VBState* st = StateOf(generator);
    if (st == nullptr) return PM_FAIL();
    ForgetImage(st);
    st->rop = (uint8_t)(ropWord & 0xFF);
    st->usesPattern = (uint8_t)((ropWord >> 16) & 0xFF);
    // A ternary ROP code whose two halves are equal gives the same result for any pattern. 0xCC,
    // for example, becomes the two-operand code 0x0C, and the pattern is dropped.
    if (st->usesPattern == 1 && (st->rop >> 4) == (st->rop & 0x0F)) {
        st->rop = st->rop & 0x0F;
        st->usesPattern = 0;
        pattern = nullptr;
    }
    st->colour[0] = (uint8_t)(colour >> 24);
    st->colour[1] = (uint8_t)(colour >> 16);
    st->colour[2] = (uint8_t)(colour >> 8);
    st->hasPattern = false;
    if (pattern == nullptr && st->usesPattern == 1) {
        // A pattern ROP without a pattern gets an 8 x 8 mask with all places set, so PatternAt
        // returns the object's colour everywhere.
        st->pattern = PM_Pattern{0, 0, 8, 8, 0, colour, 0, st->defaultMask, -1};
        st->hasPattern = true;
    } else if (pattern != nullptr) {
        // PatternAt divides by width and height and reads data unchecked, so bad patterns must
        // stop here.
        if (pattern->width <= 0 || pattern->height <= 0 || pattern->data == nullptr) return PM_FAIL();
        st->pattern = *pattern;
        st->hasPattern = true;
    }
    st->paint = st->hasPattern ? Paint::Pattern : Paint::Solid;
    // Tells the page's user that some object was combined with the page and not just copied; it
    // stays set until the page record is cleared.
    if (st->usesPattern == 1 || st->rop != RND_ROP2_COPY) st->page.hasRasterObjects = 1;
    return 0;
}

int32_t PM_VBGenerator_EndObject(PM_Generator* generator) {
    VBState* st = StateOf(generator);
    if (st == nullptr) return PM_FAIL();
    ForgetImage(st);
    st->hasPattern = false;
    st->paint = Paint::Solid;
    return 0;
}

int32_t PM_VBGenerator_FillBox(PM_Generator* generator, const PM_Rect* r) {
    VBState* st = StateOf(generator);
    if (st == nullptr || r == nullptr) return PM_FAIL();
    return Block(st, r->y0, r->y1, FloorColumn(r->x0), FloorColumn(r->x1));
}

int32_t PM_VBGenerator_FillRectangle(PM_Generator* generator, const PM_Rect* r) {
    VBState* st = StateOf(generator);
    if (st == nullptr || r == nullptr) return PM_FAIL();
    return Block(st, r->y0, r->y1, CentreFirst(r->x0), CentreLast(r->x1));
}

int32_t PM_VBGenerator_FillPixelRect(PM_Generator* generator, const PM_ClipRect* r) {
    VBState* st = StateOf(generator);
    if (st == nullptr || r == nullptr) return PM_FAIL();
    return Block(st, r->y0, r->y1, r->x0, r->x1);
}

int32_t PM_VBGenerator_FillTrapezoid(PM_Generator* generator, const PM_Trapezoid* t) {
    VBState* st = StateOf(generator);
    if (st == nullptr || t == nullptr) return PM_FAIL();
    double left = t->x0, right = t->x1;
    // The edges move on even for rows above the page, or the visible rows would be shifted. A left
    // edge of 10 with dx0 -0.5 gives 10, 9.5 and 9, so first columns 10, 10 and 9.
    for (int32_t row = t->y0; row <= t->y1; ++row) {
        PaintRun(st, row, CentreFirst(left), CentreLast(right));
        left += t->dx0;
        right += t->dx1;
    }
    return 0;
}

int32_t PM_VBGenerator_FillRun(PM_Generator* generator, const PM_Run* run) {
    VBState* st = StateOf(generator);
    if (st == nullptr || run == nullptr) return PM_FAIL();
    return PaintRun(st, run->row, run->x0, run->x1);
}

// The run is turned on its side: `row` holds the column, x0 and x1 the first and last row.
int32_t PM_VBGenerator_FillColumnRun(PM_Generator* generator, const PM_Run* run) {
    VBState* st = StateOf(generator);
    if (st == nullptr || run == nullptr) return PM_FAIL();
    return Block(st, run->x0, run->x1, run->row, run->row);
}

// Gives each row the columns the line crosses in it, going down from y0 to y1. From (2, 0.5) to
// (8, 3.5) the slope is 2: row 0 gets columns 2 to 3, row 1 gets 3 to 5, row 2 gets 5 to 7 and row
// 3 gets 7 to 8.
int32_t PM_VBGenerator_DrawLine(PM_Generator* generator, const PM_Line* line) {
    VBState* st = StateOf(generator);
    if (st == nullptr || line == nullptr) return PM_FAIL();
    const double x0 = line->x0, y0 = line->y0, x1 = line->x1, y1 = line->y1;
    const auto r0 = (int32_t)y0, r1 = (int32_t)y1;
    if (r0 == r1) return Between(st, r0, x0, x1);
    // The ends lie in different rows here, so the divisor cannot be 0.
    const double slope = (x1 - x0) / (y1 - y0);
    if (y1 - y0 <= 1) {
        // A short line crosses a single row boundary, and xm is where: from (0, 0.75) to (3, 1.5)
        // it is 1, so the rows get columns 0 to 1 and 1 to 3.
        const double xm = (std::floor(y1) - y0) * slope + x0;
        Between(st, r0, x0, xm);
        return Between(st, r1, xm, x1);
    }
    const double e = std::floor(y0 + 1), f = std::floor(y1);
    double h = (e - y0) * slope + x0;
    const double xend = (f - y1) * slope + x1;
    Between(st, r0, x0, h);
    const auto middle = (int32_t)(f - e);
    for (int32_t i = 0; i < middle; ++i) {
        Between(st, (int32_t)e + i, h, h + slope);
        h += slope;
    }
    // Holds for a vertical line and for one that ends on a whole y1, whose last row has just one
    // column.
    if (x1 == xend) {
        const int32_t column = FloorColumn(x1);
        PaintRun(st, (int32_t)std::floor(y1 - 1), column, column);
        return PaintRun(st, r1, column, column);
    }
    return Between(st, r1, xend, x1);
}

int32_t PM_VBGenerator_DrawMask(PM_Generator* generator, const PM_Mask* m) {
    VBState* st = StateOf(generator);
    if (st == nullptr || m == nullptr) return PM_FAIL();
    if (m->sourceRows > m->destRows || m->sourceCols > m->destCols) return PM_FAIL();
    // Tested before the data pointer, so an empty mask without data succeeds. The size test above
    // has then left destination sizes at least as large as these positive ones.
    if (m->sourceRows <= 0 || m->sourceCols <= 0) return 0;
    if (m->data == nullptr) return PM_FAIL();
    return Bits(st, m->x, m->y, m->sourceRows, m->sourceCols, m->destRows, m->destCols, m->polarity, m->data);
}

int32_t PM_VBGenerator_DrawBitmap(PM_Generator* generator, const PM_Bitmap* b) {
    VBState* st = StateOf(generator);
    if (st == nullptr || b == nullptr) return PM_FAIL();
    if (b->rows <= 0 || b->cols <= 0) return 0;
    if (b->data == nullptr) return PM_FAIL();
    return Bits(st, b->x, b->y, b->rows, b->cols, b->rows, b->cols, b->polarity, b->data);
}

int32_t PM_VBGenerator_DrawSpanSet(PM_Generator* generator, const PM_SpanSet* set) {
    VBState* st = StateOf(generator);
    if (st == nullptr || set == nullptr || set->kind != 1) return PM_FAIL();
    if (set->rowCount == 0 || set->runTotal == 0 || set->height == 0 || set->width == 0) return 0;
    if (set->runCount == nullptr || set->runs == nullptr) return PM_FAIL();
    // Runs of all rows follow one another in one list, and this index goes on from row to row.
    // Counts 2, 0, 1 put runs 0 and 1 in row y, none in y + 1 and run 2 in y + 2.
    int32_t taken = 0;
    for (int32_t k = 0; k < set->rowCount; ++k) {
        for (int32_t i = 0; i < set->runCount[k]; ++i) {
            // Runs painted before the list ran out stay on the page although the call fails.
            if (taken >= set->runTotal) return PM_FAIL();
            const PM_SpanRun& run = set->runs[taken++];
            PaintRun(st, set->y + k, set->x + run.x0, set->x + run.x1);
        }
    }
    return 0;
}

// The caller must write the palette and pixels where the record's outputs point before it sends
// runs, which read them at once.
int32_t PM_VBGenerator_BeginImage(PM_Generator* generator, PM_Image* image) {
    VBState* st = StateOf(generator);
    if (st == nullptr || image == nullptr || image->kind < 0 || image->kind > 2) return PM_FAIL();
    void* file = nullptr;
    if (Register(st, image->kind, image->x, image->y, image->width, image->height, image->sourceWidth,
                 image->sourceHeight, &image->spooled, &image->buffer, &file) != 0) {
        return 1;
    }
    image->file = file;
    st->paint = Paint::Image;
    return 0;
}

// Paints the runs and closes the image, also when there are none; a second call fails until
// another image is begun.
int32_t PM_VBGenerator_DrawImageRuns(PM_Generator* generator, const PM_Run* runs, int32_t count) {
    VBState* st = StateOf(generator);
    if (st == nullptr || !st->hasImage) return PM_FAIL();
    for (int32_t i = 0; runs != nullptr && i < count; ++i) PaintRun(st, runs[i].row, runs[i].x0, runs[i].x1);
    return PM_VBGenerator_EndImageRuns(generator);
}

int32_t PM_VBGenerator_StartImageRuns(PM_Generator* generator) {
    VBState* st = StateOf(generator);
    if (st == nullptr || !st->hasImage) return PM_FAIL();
    // The C library wants a flush or a seek between writing a stream and reading it, and the
    // caller may just have written the pixels.
    std::fflush(st->spool);
    return 0;
}

int32_t PM_VBGenerator_AddImageRun(PM_Generator* generator, const PM_Run* run) {
    VBState* st = StateOf(generator);
    if (st == nullptr || !st->hasImage) return PM_FAIL();
    return run == nullptr ? 0 : PaintRun(st, run->row, run->x0, run->x1);
}

// Frees the image and returns to the object's own colour or pattern, so further primitives of the
// same object paint as they did before the image.
int32_t PM_VBGenerator_EndImageRuns(PM_Generator* generator) {
    VBState* st = StateOf(generator);
    if (st == nullptr) return PM_FAIL();
    ForgetImage(st);
    st->paint = st->hasPattern ? Paint::Pattern : Paint::Solid;
    return 0;
}

// Registers coverage, one byte per pixel and no palette, to be painted in the object's colour.
// From here on it shares the image run calls, and the paint mode alone tells PaintRun to blend.
int32_t PM_VBGenerator_BeginByteImage(PM_Generator* generator, PM_ByteImage* image) {
    VBState* st = StateOf(generator);
    if (st == nullptr || image == nullptr) return PM_FAIL();
    void* file = nullptr;
    if (Register(st, 3, image->x, image->y, image->width, image->height, image->sourceWidth, image->sourceHeight,
                 &image->spooled, &image->buffer, &file) != 0) {
        return 1;
    }
    image->file = file;
    st->paint = Paint::ByteImage;
    return 0;
}

int32_t PM_VBGenerator_DrawByteImageRuns(PM_Generator* generator, const PM_Run* runs, int32_t count) {
    return PM_VBGenerator_DrawImageRuns(generator, runs, count);
}
int32_t PM_VBGenerator_StartByteImageRuns(PM_Generator* generator) { return PM_VBGenerator_StartImageRuns(generator); }
int32_t PM_VBGenerator_AddByteImageRun(PM_Generator* generator, const PM_Run* run) {
    return PM_VBGenerator_AddImageRun(generator, run);
}
int32_t PM_VBGenerator_EndByteImageRuns(PM_Generator* generator) { return PM_VBGenerator_EndImageRuns(generator); }
