/*
 * Writes page images as uncompressed BMP files, one showing the class of each run and one showing
 * the pixels. BeginImage chooses the output layout, opens the files and writes their headers;
 * PutLine converts a line, appends a row to each open file and returns the line to the pool;
 * EndImage closes the files. The two file pointers are the shared state: null means that output is
 * skipped, so a file that did not open does not stop the other. Row lengths must agree with the
 * headers, which is why both round up to 4 bytes in the same way.
 */
#include "render/edgesink/formatter/ES_EdgeSinkBMP.h"

#include <algorithm>
#include <cstring>

#include "render/edgesink/ES_LineConvert.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\EdgeSink\\Formatter\\src\\ES_EdgeSinkBMP";
// Pixel data starts at 14 + 40 = 54 in the raster file and, behind the 1024-byte palette, at 1078
// in the tag file.
constexpr int32_t kFileHeader = 14;
constexpr int32_t kInfoHeader = 40;
constexpr int32_t kPalette = 256 * 4;

ES_EdgeSinkBMP* Sink(ES_EdgeSink* s) { return reinterpret_cast<ES_EdgeSinkBMP*>(s); }

void Fatal(DCM_WorkMemory* memory, int32_t line) { ES_LogMessage(memory, ES_FATAL, kUnit, line); }

// BMP fields are little-endian: 0x1234 is stored as 34 12.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// With an element size of 1 the returned count is in bytes, so a short write shows up as a
// mismatch.
bool WriteAll(ES_EdgeSinkBMP* sink, FILE* file, const void* data, int32_t bytes) {
    return DCM_WorkMemory_Write(sink->memory, data, 1, static_cast<size_t>(bytes), file) ==
           static_cast<size_t>(bytes);
}

// The two headers (and for 8 bits the palette). The height is negative:
// rows go out in the order the lines arrive, the top line first.
void WriteHeader(ES_EdgeSinkBMP* sink, FILE* file, int32_t bitsPerPixel) {
    uint8_t h[kFileHeader + kInfoHeader + kPalette] = {};
    const int32_t offset = kFileHeader + kInfoHeader + (bitsPerPixel == 8 ? kPalette : 0);
    // Rows are padded to whole 32-bit words. A width of 5 gives (120 + 31) / 32 * 4 = 16 bytes at
    // 24 bits and (40 + 31) / 32 * 4 = 8 bytes at 8 bits.
    const uint32_t image = static_cast<uint32_t>((sink->width * bitsPerPixel + 31) / 32 * 4 * sink->height);
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, image + static_cast<uint32_t>(offset));
    Put32(h + 10, static_cast<uint32_t>(offset));
    Put32(h + 14, kInfoHeader);
    Put32(h + 18, static_cast<uint32_t>(sink->width));
    Put32(h + 22, static_cast<uint32_t>(-sink->height));
    Put16(h + 26, 1);
    Put16(h + 28, static_cast<uint32_t>(bitsPerPixel));
    Put32(h + 34, image);
    if (bitsPerPixel == 8) {
        // Tags 0-3 show blue, green, red and black.
        static constexpr uint32_t kColours[7] = {0x0000FF, 0x00FF00, 0xFF0000, 0x000000,
                                                 0xFFFF00, 0xFF00FF, 0x00FFFF};
        // Palette entries are stored blue, green, red, reserved, so 0x0000FF written low byte
        // first is pure blue. Entries 7 to 255 are white.
        for (int32_t i = 0; i < 256; ++i) Put32(h + 54 + 4 * i, i < 7 ? kColours[i] : 0xFFFFFF);
    }
    (void)WriteAll(sink, file, h, offset);
}

// Pointers are set to null after closing, so calling this again does nothing. `failed` is only
// ever raised, so the caller must set it to 0 first, or pass null to ignore the result.
void CloseFiles(ES_EdgeSinkBMP* sink, int32_t* failed) {
    for (FILE** f : {&sink->raster, &sink->tag}) {
        if (*f == nullptr) continue;
        if (DCM_WorkMemory_CloseFile(sink->memory, *f) != 0 && failed != nullptr) *failed = 1;
        *f = nullptr;
    }
}

int32_t StartJob(ES_EdgeSink* s, ES_OutputHandles*, int32_t, uint64_t) {
    // File names are built from this count, so each job starts again at 001.
    Sink(s)->pages = 0;
    return 0;
}

int32_t EndJob(ES_EdgeSink* s, int32_t, uint64_t, uint64_t) {
    CloseFiles(Sink(s), nullptr);
    return 0;
}

FILE* OpenPageFile(ES_EdgeSinkBMP* sink, const char* prefix) {
    char name[32];
    // Page 7 gives "tag_007.bmp"; numbers above 999 simply take more digits, for which the buffer
    // has room.
    std::snprintf(name, sizeof name, "%s%03ld.bmp", prefix, static_cast<long>(sink->pages));
    return DCM_WorkMemory_OpenFile(sink->memory, name, "wb");
}

int32_t BeginImage(ES_EdgeSink* s, uint8_t*, int32_t, int32_t width, int32_t height, const ES_ImageFormat* format,
                   int64_t*, ES_OutputHandles* outputHandles, void*) {
    ES_EdgeSinkBMP* sink = Sink(s);
    CloseFiles(sink, nullptr);  // an interrupted page's files
    // These refusals come before the page is counted and use up no file number; the ones further
    // down do.
    if (format == nullptr || width <= 0 || height <= 0 || width > sink->pool->paddedWidth) return -1;
    ++sink->pages;
    sink->given = *format;
    sink->width = width;
    sink->height = height;
    sink->lines = 0;
    sink->invertGray = 0;
    // Gray input stays at one byte per pixel until the row is written, and colour becomes three
    // bytes. Colour space 0 is inverted on the way, colour space 1 is not.
    switch (format->colorSpace) {
        case 0:
            sink->output = {0, 1, 0, 0};
            sink->invertGray = 1;
            break;
        case 1:
            sink->output = {1, 1, 0, 0};
            break;
        case 2:
        case 3:
            // A 24-bit BMP stores blue first: order 0 (c0 is the blue of the run values).
            sink->output = {format->colorSpace, 3, 0, 0};
            break;
        default:
            Fatal(sink->memory, 281);
            return -1;
    }
    // The input pixel must hold at least the bytes the output needs: a colour image with 1 or 2
    // bytes per pixel is refused.
    if (format->bytesPerPixel < sink->output.bytesPerPixel || format->bytesPerPixel > 4) return -1;
    // The same rounding as in the header: 5 pixels are 15 bytes and take 16.
    sink->rasterRowBytes = (3 * width + 3) / 4 * 4;
    if (ES_ImageFormat_ChannelMap(&sink->given, &sink->output, sink->map) != 0) return -1;
    if (outputHandles != nullptr) {
        // Clears the lower 32 bits of `second` and keeps the upper 32.
        outputHandles->second = static_cast<int64_t>(static_cast<uint64_t>(outputHandles->second) &
                                                     0xFFFFFFFF00000000ull);
    }
    sink->tag = OpenPageFile(sink, "tag_");
    // A file that cannot be opened is reported, but the image goes on without it.
    if (sink->tag == nullptr) Fatal(sink->memory, 303);
    // An output handle of -1 switches the raster file off; the tag file is written regardless.
    if (outputHandles == nullptr || outputHandles->output != -1) {
        sink->raster = OpenPageFile(sink, "ras_");
        if (sink->raster == nullptr) Fatal(sink->memory, 322);
    }
    if (sink->raster != nullptr) WriteHeader(sink, sink->raster, 24);
    if (sink->tag != nullptr) WriteHeader(sink, sink->tag, 8);
    return 0;
}

int32_t EndImage(ES_EdgeSink* s) {
    // Becomes 1 when closing either file fails; both are closed in any case.
    int32_t failed = 0;
    CloseFiles(Sink(s), &failed);
    return failed;
}

ES_EdgeLine* GetLine(ES_EdgeSink* s) { return ES_LinePool_GetEdgeLine(Sink(s)->pool); }

// The results 1 to 4 name the step that failed: tag write, repacking, rasterizing, raster write.
// Repacking comes before rasterizing because the latter is called with the output pixel size. Both
// run even when no raster file is open, so they can fail then too.
int32_t Convert(ES_EdgeSinkBMP* sink, ES_EdgeLine* line) {
    ++sink->lines;
    const int32_t w = sink->width;
    if (sink->tag != nullptr) {
        uint8_t* t = sink->tagBuffer;
        const int32_t rowBytes = (w + 3) / 4 * 4;
        // Pixels that no run covers, and the padding, keep class 0.
        std::memset(t, 0, static_cast<size_t>(rowBytes));
        for (int32_t i = 0; i < line->runCount; ++i) {
            const ES_EdgeRun& run = line->runs[i];
            // Run ends are inclusive and are clipped to the image: with a width of 8, a run from 3
            // to 9 becomes 3 to 7 and fills 5 bytes. A run wholly outside ends up with x1 below x0
            // and is skipped.
            const int32_t x0 = std::max<int32_t>(run.x0, 0), x1 = std::min<int32_t>(run.x1, w - 1);
            if (x1 >= x0) std::memset(t + x0, run.flags & ES_RUN_CLASS, static_cast<size_t>(x1 - x0 + 1));
        }
        if (!WriteAll(sink, sink->tag, t, rowBytes)) return 1;
    }
    const auto out = static_cast<int32_t>(sink->output.bytesPerPixel);
    if (ES_EdgeLine_Repack(line, static_cast<int32_t>(sink->given.bytesPerPixel), out, sink->map,
                           sink->invertGray) != 0) {
        return 2;
    }
    if (ES_EdgeLine_ToRaster(line, out) != 0) return 3;
    if (sink->raster != nullptr) {
        // Gray pixels become three equal bytes so that the rows match the 24-bit header.
        uint8_t* r = sink->row;
        // Only 3 * width bytes are filled below, so this keeps old data out of the padding.
        std::memset(r, 0, static_cast<size_t>(sink->rasterRowBytes));
        if (out == 1) {
            for (int32_t x = 0; x < w; ++x) r[3 * x] = r[3 * x + 1] = r[3 * x + 2] = line->pixels[x];
        } else {
            std::memcpy(r, line->pixels, static_cast<size_t>(3 * w));
        }
        if (!WriteAll(sink, sink->raster, r, sink->rasterRowBytes)) return 4;
    }
    return 0;
}

int32_t PutLine(ES_EdgeSink* s, ES_EdgeLine* line) {
    ES_EdgeSinkBMP* sink = Sink(s);
    const int32_t result = Convert(sink, line);
    ES_LinePool_PutEdgeLine(sink->pool, line);  // on failure too: the line is ours
    return result;
}

int32_t Destroy(ES_EdgeSink* s) {
    ES_EdgeSinkBMP* sink = Sink(s);
    // Closes files left open when an image never reached its end.
    CloseFiles(sink, nullptr);
    ES_LinePool_Release(sink->pool);
    DCM_WorkMemory_Free(sink->memory, sink->row);
    DCM_WorkMemory_Free(sink->memory, sink->tagBuffer);
    // Last, because the memory and both buffers are reached through the record.
    DCM_WorkMemory_Free(sink->memory, sink);
    return 0;
}

}  // namespace

ES_EdgeSink* ES_EdgeSinkBMP_Create(ES_SinkSpec*, ES_LinePool* pool, int32_t, ES_WriteFunc, int32_t, int32_t,
                                   DCM_WorkMemory* memory) {
    if (pool == nullptr) return nullptr;
    auto* sink = static_cast<ES_EdgeSinkBMP*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_EdgeSinkBMP)));
    if (sink == nullptr) return nullptr;
    *sink = ES_EdgeSinkBMP{};
    sink->memory = memory;
    sink->pool = pool;
    // Rows as wide as the pool's lines, never less than the classic buffer.
    const int32_t widest = (pool->lineLength + 3) / 4 * 4;
    // A line length of 5001 rounds up to 5004, so the tag buffer stays at 10000 bytes while the
    // raster row gets 3 * 5004 + 4 = 15016, enough for the 15004 bytes of a padded row.
    sink->tagBufferBytes = std::max(ES_BMP_TAG_BUFFER, widest);
    sink->rowBufferBytes = 3 * widest + 4;
    sink->tagBuffer = static_cast<uint8_t*>(DCM_WorkMemory_Alloc(memory, sink->tagBufferBytes));
    sink->row = static_cast<uint8_t*>(DCM_WorkMemory_Alloc(memory, sink->rowBufferBytes));
    if (sink->tagBuffer == nullptr || sink->row == nullptr) {
        DCM_WorkMemory_Free(memory, sink->tagBuffer);
        DCM_WorkMemory_Free(memory, sink->row);
        DCM_WorkMemory_Free(memory, sink);
        return nullptr;
    }
    ES_EdgeSink* s = reinterpret_cast<ES_EdgeSink*>(sink);
    ES_EdgeSinkBMP_SetOps(s);
    return s;
}

// StartPage and EndPage have nothing to do, because files are opened and closed per image.
void ES_EdgeSinkBMP_SetOps(ES_EdgeSink* s) {
    ES_EdgeSinkBMP* sink = Sink(s);
    sink->ops.StartJob = StartJob;
    sink->ops.EndJob = EndJob;
    sink->ops.StartPage = ES_NoOp;
    sink->ops.EndPage = ES_NoOp;
    sink->ops.BeginImage = BeginImage;
    sink->ops.EndImage = EndImage;
    sink->ops.GetLine = GetLine;
    sink->ops.PutLine = PutLine;
    sink->ops.Destroy = Destroy;
}
