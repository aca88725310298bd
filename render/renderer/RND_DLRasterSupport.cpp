/*
 * Keeps the source rows of the images crossing the current band ready in one shared buffer,
 * converted to the pixel format the painters copy. An image joins through AddImage, which hangs a
 * band state on its renderNode; at each band boundary StartRow drops the images that have ended
 * and reloads the others from the start of the buffer. Loading picks the source rows, clips the
 * image to the page if they cannot fit, fetches them from memory or the spool file and converts
 * them, through a palette table for indexed kinds. StartPage has to run first, as it sets the byte
 * order and empties the lists. Patterns are converted separately, in place and once.
 */
#include "render/renderer/RND_DLRasterSupport.h"

#include <cstring>
#include <initializer_list>

#include "render/edgesink/ES_Interface.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/pagemanager/PM_DLRasterManager.h"
#include "render/renderer/RND_DLRenderer.h"

namespace {

constexpr const char* kUnit = "RND_DLRasterSupport";
// The state area is handed out in slots of this size.
constexpr int32_t kStateBytes = static_cast<int32_t>(sizeof(RND_ImageBandState));

int32_t Fail(int32_t line) { return RND_ReportError(kUnit, line); }

// Tag -1 keeps 4-byte pixels whatever the output format is.
int32_t BytesOf(const RND_DLRasterSupport* s, int32_t tag) { return tag == -1 ? 4 : s->outputBytes; }

// Rows of 1-bit pixels are padded to whole bytes, so 10 pixels take 2 bytes. The result is 64-bit
// because callers multiply it by row numbers.
int64_t SourceRowBytes(int32_t kind, int32_t sourceWidth) {
    switch (kind) {
        case 0:
            return int64_t{3} * sourceWidth;
        case 1:
            return (int64_t{sourceWidth} + 7) / 8;
        case 2:
            return sourceWidth;
        default:
            return -1;
    }
}

// Destination plane of internal byte k.
uint8_t* Plane(const RND_DLRasterSupport* s, uint8_t* base, int32_t k, int32_t noReorder) {
    // Applied to a pixel's first byte, this gives the place of byte k within the pixel; with
    // noReorder the internal order stays.
    return base + (noReorder != 0 ? k : s->byteOffset[k]);
}

// count 3-byte B, G, R pixels into `bytes`-byte pixels: converted for `tag`,
// or copied with a zero fourth byte when tag is -1.
int32_t ConvertPixels(RND_DLRasterSupport* s, const uint8_t* source, uint8_t* out, int32_t count, int32_t bytes,
                      int32_t tag, int32_t noReorder) {
    if (tag != -1 && s->colour != nullptr) {
        // Interleaved pixels are described as planes: one pointer per colour byte, each moving on
        // 3 bytes a pixel.
        CST_PlaneLine from{3, 3, count,
                           {const_cast<uint8_t*>(source), const_cast<uint8_t*>(source) + 1,
                            const_cast<uint8_t*>(source) + 2, nullptr}};
        CST_PlaneLine to{static_cast<int16_t>(bytes), static_cast<int16_t>(bytes), count, {}};
        // Reordering costs no extra pass, since each output plane already points at its final
        // byte. Planes beyond the output size are null, so 1-byte output has plane 0 alone.
        for (int32_t k = 0; k < 4; ++k) to.planes[k] = k < bytes ? Plane(s, out, k, noReorder) : nullptr;
        return CST_ConvertLine(s->colour, &from, &to, tag) == 0 ? 0 : 1;
    }
    // Copy of the planes: three colour bytes, the fourth 0.
    if (bytes != 4) return Fail(426);
    // Going from the last pixel down, with the pixel copied to px first, also works when out and
    // source start at the same address: pixel p writes from 4p on, and the source still unread
    // ends below 3p.
    for (int32_t p = count - 1; p >= 0; --p) {
        uint8_t px[4] = {source[3 * p], source[3 * p + 1], source[3 * p + 2], 0};
        uint8_t* at = out + 4 * p;
        for (int32_t k = 0; k < 4; ++k) *Plane(s, at, k, noReorder) = px[k];
    }
    return 0;
}

// kBits-bit rows through a table of kBytes-byte entries: one move a pixel.
template <int32_t kBits, int32_t kBytes>
void ExpandRows(const uint8_t* data, uint8_t* out, int32_t width, int32_t rows, const uint8_t* table) {
    // Input rows of 1-bit pixels end on a byte boundary, while output rows are packed at width
    // pixels with no gap, the layout the image painter indexes.
    const int32_t rowBytes = kBits == 1 ? (width + 7) / 8 : width;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* in = data + static_cast<size_t>(r) * rowBytes;
        uint8_t* o = out + static_cast<size_t>(r) * width * kBytes;
        for (int32_t x = 0; x < width; ++x) {
            // The leftmost pixel is the top bit: x 10 reads byte 1 and shifts it right by 5.
            const int32_t index = kBits == 1 ? (in[x >> 3] >> (7 - (x & 7))) & 1 : in[x];
            std::memcpy(o + static_cast<size_t>(x) * kBytes, table + index * kBytes, kBytes);
        }
    }
}

// 1-bit or 8-bit rows through a table of `bytes`-byte entries.
int32_t ExpandIndexed(int32_t bits, int32_t bytes, const uint8_t* data, uint8_t* out, int32_t width, int32_t rows,
                      const uint8_t* table) {
    // Only these sizes have an ExpandRows instance, so others are turned away before the choice
    // below.
    if (bytes != 4 && bytes != 1) return Fail(599);
    if (bits != 1 && bits != 8) return Fail(bytes == 4 ? 543 : 595);
    if (bits == 1) {
        (bytes == 4 ? ExpandRows<1, 4> : ExpandRows<1, 1>)(data, out, width, rows, table);
    } else {
        (bytes == 4 ? ExpandRows<8, 4> : ExpandRows<8, 1>)(data, out, width, rows, table);
    }
    return 0;
}

// The source rows first..last of the image: in memory, or read from the
// spool file into the read buffer.
const uint8_t* SourceRows(RND_DLRasterSupport* s, const PM_DLImageRecord* image, int32_t first, int32_t last) {
    const int64_t rowBytes = SourceRowBytes(image->kind, image->sourceWidth);
    // Rows in memory are used where they lie, without a copy.
    if (image->pixels != nullptr) return image->pixels + rowBytes * first;
    const int64_t bytes = rowBytes * (last - first + 1);
    // The seek takes a 32-bit position, so the offset is worked out in 64 bits and refused when it
    // would not fit.
    const int64_t at = int64_t{image->spoolOffset} + rowBytes * first;
    if (s->spoolFile == nullptr || bytes > s->readBufferSize || at > 0x7FFFFFFF) return nullptr;
    if (IMG_Memory_Seek(s->memory, s->spoolFile, static_cast<int32_t>(at), IMG_SEEK_START) != 0) return nullptr;
    // A short read counts as a failure. The rows stay in the shared read buffer only until the
    // next read, so they have to be converted before another image is fetched.
    if (IMG_Memory_Read(s->memory, s->readBuffer, 1, static_cast<size_t>(bytes), s->spoolFile) !=
        static_cast<size_t>(bytes))
        return nullptr;
    return s->readBuffer;
}

// Steps 3-5 of taking an image into the band of `row`: rows, room, loading.
int32_t LoadBand(RND_DLRasterSupport* s, RND_ImageBandState* state, int32_t row, int32_t tooLargeLine,
                 int32_t noRoomLine, int32_t loadLine) {
    PM_DLImageRecord* image = state->image;
    // Cleared first, so that a failure on the way leaves the image without rows, which
    // RND_ImageSpanExtent takes as nothing to paint.
    state->rowBuffer = nullptr;
    const int32_t bytes = BytesOf(s, state->tag);
    int32_t first = 0;
    int32_t last = 0;
    if (RND_DLRasterSupport_BandSourceRows(s, image, row, &first, &last) != 0) return 1;
    int64_t needed = int64_t{last - first + 1} * image->sourceWidth * bytes;
    // Compared with the whole buffer, not with what is left of it: the image is clipped only if
    // its rows would not fit even alone. For example, 16 rows of 2000 pixels at 4 bytes need
    // 128000 bytes.
    if (needed > s->bandBufferSize) {
        if (RND_DLRasterSupport_ClipImage(s, image) != 0) return 1;
        // Clipping changes the sizes, the position and the numbering of the source rows, so the
        // scales and the row range must be computed again before use.
        state->xScale = static_cast<double>(image->sourceWidth) / image->destWidth;
        state->yScale = static_cast<double>(image->sourceHeight) / image->destHeight;
        if (RND_DLRasterSupport_BandSourceRows(s, image, row, &first, &last) != 0) return 1;
        needed = int64_t{last - first + 1} * image->sourceWidth * bytes;
        if (needed > s->bandBufferSize) return Fail(tooLargeLine);
    }
    // The rows could fit alone, but images loaded earlier in this band have taken too much of the
    // buffer.
    if (s->bandUsed + needed > s->bandBufferSize) return Fail(noRoomLine);
    uint8_t* buffer = s->bandBuffer + s->bandUsed;
    s->bandUsed += static_cast<int32_t>(needed);
    state->firstRow = first;
    // The last row painted belongs to the previous load, so the repeat hint must start afresh.
    state->repeatValid = 0;
    state->rowBuffer = buffer;
    if (RND_DLRasterSupport_LoadRows(s, image, state, first, last, bytes) != 0) {
        state->rowBuffer = nullptr;
        return Fail(loadLine);
    }
    return 0;
}

}  // namespace

RND_DLRasterSupport* RND_DLRasterSupport_Create(IMG_MemoryContext* memory, int32_t maxWidth, int32_t maxHeight,
                                                CST_ColorObject* colour) {
    // The upper limit on the width also keeps the buffer sizes below within 32 bits: 192 * 32767
    // is 6291264.
    if (memory == nullptr || maxWidth <= 0 || maxWidth > 0x7FFF) return nullptr;
    auto* s = static_cast<RND_DLRasterSupport*>(IMG_Memory_Alloc(memory, sizeof(RND_DLRasterSupport)));
    if (s == nullptr) return nullptr;
    std::memset(s, 0, sizeof *s);
    s->memory = memory;
    s->colour = colour;
    s->maxWidth = maxWidth;
    s->maxHeight = maxHeight;
    s->bandBufferSize = 192 * maxWidth;
    s->readBufferSize = 144 * maxWidth;
    s->stateAreaSize = kStateBytes * maxWidth;
    // Room for 256 palette entries of 4 bytes, the largest table LoadRows fills.
    s->paletteTableSize = 1024;
    s->bandRows = RND_BAND_ROWS;
    s->bandBuffer = static_cast<uint8_t*>(IMG_Memory_Alloc(memory, static_cast<uint32_t>(s->bandBufferSize)));
    s->readBuffer = static_cast<uint8_t*>(IMG_Memory_Alloc(memory, static_cast<uint32_t>(s->readBufferSize)));
    s->stateArea = static_cast<uint8_t*>(IMG_Memory_Alloc(memory, static_cast<uint32_t>(s->stateAreaSize)));
    s->paletteTable = static_cast<uint8_t*>(IMG_Memory_Alloc(memory, 1024));
    // Checked once after all four requests; Destroy skips null blocks, so whatever was obtained is
    // given back together with the record.
    if (s->bandBuffer == nullptr || s->readBuffer == nullptr || s->stateArea == nullptr ||
        s->paletteTable == nullptr) {
        RND_DLRasterSupport_Destroy(s);
        return nullptr;
    }
    return s;
}

void RND_DLRasterSupport_Destroy(RND_DLRasterSupport* s) {
    if (s == nullptr) return;
    // The blocks go before the record, which holds the memory context needed to free them. Band
    // states live inside stateArea, so an image's renderNode must not be followed after this.
    for (uint8_t* block : {s->paletteTable, s->stateArea, s->readBuffer, s->bandBuffer}) {
        if (block != nullptr) IMG_Memory_Free(s->memory, block);
    }
    IMG_Memory_Free(s->memory, s);
}

int32_t RND_DLRasterSupport_StartPage(RND_DLRasterSupport* s, int32_t width, int32_t height,
                                      const int32_t byteOffset[4], int32_t outputBytes, FILE* spoolFile) {
    s->width = width;
    s->height = height;
    std::memcpy(s->byteOffset, byteOffset, sizeof s->byteOffset);
    s->outputBytes = outputBytes;
    s->spoolFile = spoolFile;
    // Both lists and the fill levels are reset without visiting the states. Their memory is handed
    // out again on the new page, so images of the previous page must not be painted any more.
    s->activeImages = nullptr;
    s->freeStates = nullptr;
    s->bandUsed = 0;
    s->stateUsed = 0;
    return 0;
}

int32_t RND_DLRasterSupport_AddImage(RND_DLRasterSupport* s, PM_DLImageRecord* image, int32_t row, int32_t tag,
                                     int32_t noReorder) {
    // An image that already has a state is left alone, so adding it again cannot link it twice or
    // load its rows twice.
    if (image->renderNode != nullptr) return 0;
    // The device sizes are divisors in the scales, so zero has to be refused before they are
    // computed.
    if (image->destWidth == 0 || image->destHeight == 0 || image->sourceWidth == 0 || image->sourceHeight == 0)
        return Fail(129);
    RND_ImageBandState* state = s->freeStates;
    // States of finished images are used again before a new slot is cut from the area, so the area
    // limits the images active at once rather than those of the whole page.
    if (state != nullptr) {
        s->freeStates = state->next;
    } else {
        if (s->stateUsed + kStateBytes > s->stateAreaSize) return Fail(130);
        state = reinterpret_cast<RND_ImageBandState*>(s->stateArea + s->stateUsed);
        s->stateUsed += kStateBytes;
    }
    // A recycled state still holds the values of its last image, including its repeat history.
    std::memset(state, 0, sizeof *state);
    state->image = image;
    state->tag = static_cast<int8_t>(tag);
    state->noReorder = static_cast<uint8_t>(noReorder);
    state->xScale = static_cast<double>(image->sourceWidth) / image->destWidth;
    state->yScale = static_cast<double>(image->sourceHeight) / image->destHeight;
    state->paletteRows = image->kind == 0 ? nullptr : s->paletteTable;
    // The result is kept instead of returned at once, because the state must be linked in either
    // case.
    const int32_t result = LoadBand(s, state, row, 149, 154, 168);
    // The state serves the image even without rows: its later bands may fit.
    state->next = s->activeImages;
    s->activeImages = state;
    image->renderNode = state;
    return result;
}

int32_t RND_DLRasterSupport_StartRow(RND_DLRasterSupport* s, int32_t row) {
    // Rows inside a band cost nothing: loading happens only on multiples of bandRows, so the
    // caller must not skip the first row of a band.
    if (row % s->bandRows != 0) return 0;
    // Holding the address of the link lets a state be taken out without tracking its predecessor,
    // at the head of the list too.
    RND_ImageBandState** link = &s->activeImages;
    while (*link != nullptr) {
        RND_ImageBandState* state = *link;
        // An image at y 10 with 6 device rows ends on row 15 and is dropped when row 16 starts.
        if (state->image->y + state->image->destHeight - 1 < row) {
            *link = state->next;
            // The link must already point past the state here, since this overwrites its next
            // pointer.
            state->next = s->freeStates;
            s->freeStates = state;
        } else {
            link = &state->next;
        }
    }
    // Gives up all rows of the previous band at once; row pointers taken during that band are no
    // longer valid.
    s->bandUsed = 0;
    int32_t result = 0;
    for (RND_ImageBandState* state = s->activeImages; state != nullptr; state = state->next) {
        // One image that fails does not stop the rest; the failure is only remembered for the
        // result.
        if (LoadBand(s, state, row, 243, 248, 254) != 0) result = 1;
    }
    return result;
}

int32_t RND_DLRasterSupport_BandSourceRows(RND_DLRasterSupport* s, const PM_DLImageRecord* image, int32_t row,
                                           int32_t* first, int32_t* last) {
    const int32_t band = row / RND_BAND_ROWS;
    // Scale and step are derived exactly as for painting, so each row the painter samples falls
    // within the range loaded here.
    const double yScale = static_cast<double>(image->sourceHeight) / image->destHeight;
    const auto yStep = static_cast<int32_t>(yScale * 65536);
    const int32_t top = image->y;
    const int32_t bottom = image->y + image->destHeight - 1;
    // f and g are the first and last device rows that the image and the band share. Take y 4, 100
    // source rows and 50 device rows: band 0 has f 4 and g 15 and loads source rows 0..23, since
    // 11.5 * 2 is 23. The next band starts at 12.5 * 2 = 25; row 24 is sampled by no device row
    // and is never loaded.
    const int32_t f = top > RND_BAND_ROWS * band ? top : RND_BAND_ROWS * band;
    const int32_t g = bottom < RND_BAND_ROWS * band + 15 ? bottom : RND_BAND_ROWS * band + 15;
    *first = f == top ? 0 : static_cast<int32_t>(static_cast<float>((f - top + 0.5) * yStep / 65536));
    *last = g == bottom ? image->sourceHeight - 1
                        : static_cast<int32_t>(static_cast<float>((g - top + 0.5) * yStep / 65536));
    // Rounding to single precision can lift a value onto the next whole row, so the last row is
    // held inside the image.
    if (*last >= image->sourceHeight) *last = image->sourceHeight - 1;
    if (*last < *first) return Fail(812);
    return 0;
}

int32_t RND_DLRasterSupport_ClipImage(RND_DLRasterSupport* s, PM_DLImageRecord* image) {
    const auto xStep = static_cast<int32_t>(static_cast<double>(image->sourceWidth) / image->destWidth * 65536);
    const auto yStep = static_cast<int32_t>(static_cast<double>(image->sourceHeight) / image->destHeight * 65536);
    const int32_t x = image->x;
    const int32_t y = image->y;
    int32_t nx = x;
    int32_t ny = y;
    int32_t c0 = 0;
    int32_t r0 = 0;
    if (x < 0) {
        c0 = static_cast<int32_t>(static_cast<float>((-x - 0.5) * xStep / 65536));
        nx = 0;
    }
    if (y < 0) {
        r0 = static_cast<int32_t>(static_cast<float>((-y - 0.5) * yStep / 65536));
        ny = 0;
    }
    int32_t c1 = image->sourceWidth - 1;
    int32_t r1 = image->sourceHeight - 1;
    int32_t lastX = x + image->destWidth - 1;
    int32_t lastY = y + image->destHeight - 1;
    if (x + image->destWidth > s->width) {
        lastX = s->width - 1;
        // The source column under the last device column of the page. With page width 1000, x 900
        // and 200 columns at scale 1 this is 99.5 truncated, so column 99 is the last one kept.
        c1 = static_cast<int32_t>(static_cast<float>((s->width - x - 1 + 0.5) * xStep / 65536));
    }
    if (y + image->destHeight > s->height) {
        lastY = s->height - 1;
        r1 = static_cast<int32_t>(static_cast<float>((s->height - y - 1 + 0.5) * yStep / 65536));
    }
    if (c1 > image->sourceWidth - 1) c1 = image->sourceWidth - 1;
    if (r1 > image->sourceHeight - 1) r1 = image->sourceHeight - 1;
    // Nothing of the image would remain. This is decided before any pixel is moved, so data and
    // record are unchanged.
    if (lastX < nx || lastY < ny || c1 < c0 || r1 < r0) return Fail(760);

    const int32_t kind = image->kind;
    if (kind < 0 || kind > 2) return Fail(761);
    const int64_t oldRow = SourceRowBytes(kind, image->sourceWidth);
    const int32_t keptColumns = c1 - c0 + 1;
    const int64_t newRow = SourceRowBytes(kind, keptColumns);
    // For a 1-bit image with c0 13 the row starts at byte 1 with a shift of 5.
    const int64_t startByte = kind == 0 ? int64_t{3} * c0 : kind == 2 ? c0 : c0 / 8;
    // A 1-bit row is moved so that column c0 becomes bit 7 of its first byte.
    const int32_t shift = kind == 1 ? c0 % 8 : 0;
    auto moveRow = [&](const uint8_t* from, int64_t available, uint8_t* to) {
        if (shift == 0) {
            // Source and target may overlap, since the row is moved within the same memory.
            std::memmove(to, from, static_cast<size_t>(newRow));
            return;
        }
        for (int64_t i = 0; i < newRow; ++i) {
            // Each output byte joins the low bits of one byte to the top bits of the next, with
            // zeros past the end of the row. It works in place because the target never lies
            // beyond the source, so from[i + 1] is still unchanged when to[i] is written.
            const uint8_t hi = from[i];
            const uint8_t lo = i + 1 < available ? from[i + 1] : 0;
            to[i] = static_cast<uint8_t>((hi << shift) | (lo >> (8 - shift)));
        }
    };
    if (image->pixels != nullptr) {
        // Kept rows are no longer than the old ones and move toward the start, so going upward
        // through the rows never overwrites one still to be read.
        for (int32_t r = r0; r <= r1; ++r) {
            const uint8_t* from = image->pixels + oldRow * r + startByte;
            moveRow(from, oldRow - startByte, image->pixels + newRow * (r - r0));
        }
    } else {
        // A spooled image is rewritten in the spool file itself, one row at a time through the
        // read buffer, so the file must be open for both reading and writing.
        if (s->spoolFile == nullptr || oldRow > s->readBufferSize) return Fail(762);
        int64_t written = 0;
        for (int32_t r = r0; r <= r1; ++r) {
            const int64_t at = int64_t{image->spoolOffset} + oldRow * r;
            if (at > 0x7FFFFFFF ||
                IMG_Memory_Seek(s->memory, s->spoolFile, static_cast<int32_t>(at), IMG_SEEK_START) != 0 ||
                IMG_Memory_Read(s->memory, s->readBuffer, 1, static_cast<size_t>(oldRow), s->spoolFile) !=
                    static_cast<size_t>(oldRow))
                return Fail(763);
            moveRow(s->readBuffer + startByte, oldRow - startByte, s->readBuffer);
            // The stream needs repositioning between a read and a write in any case. The write
            // position never passes the row just read, so rows still to come stay whole.
            if (IMG_Memory_Seek(s->memory, s->spoolFile, static_cast<int32_t>(image->spoolOffset + written),
                                IMG_SEEK_START) != 0 ||
                IMG_Memory_Write(s->memory, s->readBuffer, 1, static_cast<size_t>(newRow), s->spoolFile) !=
                    static_cast<size_t>(newRow))
                return Fail(764);
            written += newRow;
        }
        std::fflush(s->spoolFile);
    }
    // The record changes only after all rows have been moved. The kept data start at the same
    // address or spool offset as before, so those fields stay, but steps, scales and row numbers
    // computed earlier no longer apply.
    image->x = static_cast<int16_t>(nx);
    image->y = static_cast<int16_t>(ny);
    image->destWidth = static_cast<uint16_t>(lastX - nx + 1);
    image->destHeight = static_cast<uint16_t>(lastY - ny + 1);
    image->sourceWidth = static_cast<uint16_t>(keptColumns);
    image->sourceHeight = static_cast<uint16_t>(r1 - r0 + 1);
    return 0;
}

int32_t RND_DLRasterSupport_LoadRows(RND_DLRasterSupport* s, PM_DLImageRecord* image, RND_ImageBandState* state,
                                     int32_t first, int32_t last, int32_t bytes) {
    const int32_t width = image->sourceWidth;
    const int32_t rows = last - first + 1;
    const int32_t tag = state->tag;
    const int32_t noReorder = state->noReorder;
    uint8_t* out = state->rowBuffer;
    if (out == nullptr) return Fail(966);
    // Fetched before the kind is looked at; for a spooled image this fills the shared read buffer,
    // which is consumed before this function returns.
    const uint8_t* source = SourceRows(s, image, first, last);
    if (source == nullptr) return Fail(967);
    switch (image->kind) {
        case 0:
            // Rows of kind 0 have no padding, so the whole block is converted as one line: 16 rows
            // of 100 pixels go as 1600.
            return ConvertPixels(s, source, out, rows * width, bytes, tag, noReorder);
        case 1:
        case 2: {
            // Indexed images convert their palette instead of their pixels: 2 entries for 1-bit
            // rows, 256 for 8-bit rows, after which each pixel is a table lookup.
            const int32_t entries = image->kind == 1 ? 2 : 256;
            if (image->palette == nullptr) return Fail(970);
            // All indexed images share this table, so it is filled again on each load. Its
            // contents belong to the image loaded last, and the pixels must be expanded before
            // another load.
            if (ConvertPixels(s, image->palette, s->paletteTable, entries, bytes, tag, noReorder) != 0) return 1;
            state->paletteRows = s->paletteTable;
            return ExpandIndexed(image->kind == 1 ? 1 : 8, bytes, source, out, width, rows, s->paletteTable);
        }
        default:
            return Fail(971);
    }
}

int32_t RND_DLRasterSupport_PreparePattern(RND_DLRasterSupport* s, PM_DLPatternRecord* pattern, int32_t tag,
                                           int32_t noReorder) {
    // Conversion overwrites the pattern's own colours or tile, so a second pass would convert
    // converted values. The first tag and byte order given are therefore the ones that stay.
    if (pattern->converted == 1) return 0;
    auto colour = [&](uint8_t* c) {
        if (tag != -1 && s->colour != nullptr) CST_ConvertPixel(s->colour, c, tag);
        if (noReorder == 0) {
            uint8_t copy[4];
            // The bytes are moved within the same four, so they are copied first: with offsets 2,
            // 1, 0, 3 bytes 0 and 2 change places, and one would otherwise be lost.
            std::memcpy(copy, c, 4);
            const int32_t bytes = tag == -1 ? 4 : s->outputBytes;
            for (int32_t k = 0; k < bytes && k < 4; ++k) c[s->byteOffset[k]] = copy[k];
        }
    };
    switch (pattern->kind) {
        case 0:
            colour(pattern->colour1);
            break;
        case 1:
            colour(pattern->colour1);
            colour(pattern->colour2);
            break;
        case 2: {
            const int32_t count = pattern->width * pattern->height;
            uint8_t* data = pattern->data;
            if (tag != -1 && s->colour != nullptr) {
                const int32_t bytes = s->outputBytes;
                CST_PlaneLine from{4, 4, count, {data, data + 1, data + 2, data + 3}};
                // The output goes back into the tile at `bytes` a pixel. With 1-byte output pixel
                // p moves from offset 4p to p, so the tile shrinks to width * height bytes, the
                // stride the 8-bit pattern painter reads.
                CST_PlaneLine to{static_cast<int16_t>(bytes), static_cast<int16_t>(bytes), count, {}};
                for (int32_t k = 0; k < 4; ++k) to.planes[k] = k < bytes ? Plane(s, data, k, noReorder) : nullptr;
                if (CST_ConvertLine(s->colour, &from, &to, tag) != 0) return Fail(358);
            } else if (noReorder == 0) {
                // Without colour conversion the tile keeps 4 bytes a pixel and only their order
                // changes.
                for (int32_t p = 0; p < count; ++p) {
                    uint8_t px[4];
                    std::memcpy(px, data + 4 * p, 4);
                    for (int32_t k = 0; k < 4; ++k) data[4 * p + s->byteOffset[k]] = px[k];
                }
            }
            break;
        }
        default:
            return Fail(359);
    }
    // Set only on success, so a pattern that failed is not skipped on the next call.
    pattern->converted = 1;
    return 0;
}
