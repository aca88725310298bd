// Bitmap shapes: an image, an image mask or a glyph bitmap placed on the
// device grid and handed to the page manager. Images and masks are only
// reduced here (to their own resolution); the page manager enlarges them to
// the device size. Sizes, row bytes and palettes are checked against the
// data at creation, before anything is read.
#include "render/imager/IMG_BitmapShape.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/image/IMG_Resample.h"
#include "render/image/IMG_Smooth.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_PageManagerInterface.h"
#include "render/imager/IMG_TagFilter2Bit.h"

namespace {

constexpr float kZero = IMG_MATRIX_ZERO;
constexpr int32_t kKindGlyph = 1, kKindImage = 2, kKindMask = 3;

// PM_Image kinds of the delivered pixels.
constexpr int32_t kStoreRgb = 0, kStoreBit = 1, kStoreByte = 2;

struct Palette {
    int32_t kind;  // 0 none, 1 three-byte entries, 2 one-byte entries
    uint32_t entryCount;
    uint32_t byteSize;
    uint8_t* entries;
    uint8_t owns;
};

// Device placement worked out at drawing time.
struct Placement {
    int32_t x, y;
    uint16_t width, height;
    // 1 normally; place sets 0 on an axis where it widened a vanished bitmap to one pixel. Both
    // are handed to the page manager with the primitive.
    uint8_t originX, originY;
    int32_t orientation;
};

struct MaskShape {
    // Must stay the first member: the draw and destroy functions get a pointer to head and cast it
    // back to the whole shape.
    IMG_BitmapShape head;
    uint16_t sourceWidth;
    uint16_t sourceRowBytes;  // (width + 7) / 8
    uint16_t sourceHeight;
    uint32_t polarity;
    uint32_t dataSize;
    uint8_t* data;
    uint8_t ownsData;
    uint8_t keepThin;
    uint8_t samplingMode;
    uint8_t byteImage;
    Placement place;
};

struct ImageShape {
    IMG_BitmapShape head;
    Palette palette;
    uint16_t sourceWidth;
    uint16_t sourceRowBytes;
    uint16_t sourceHeight;
    int32_t colorSpace;  // 0 RGB, 1 gray, 2 RGB palette, 3 gray palette
    uint8_t order;
    uint8_t depth;
    uint32_t imageSize;
    uint8_t* imageData;  // or null: from dataFile
    uint8_t ownsImage;
    uint8_t expand;
    uint8_t keepThin;
    int32_t smoothingMode;  // 0 none, 1 one-bit mode, 2 quality mode
    uint16_t quality;
    uint32_t enlarge;
    uint16_t enlargeQuality;
    float ratioX, ratioY;
    FILE* dataFile;
    Placement place;
};

struct GlyphShape {
    IMG_BitmapShape head;
    float offsetX, offsetY;
    uint16_t width;
    uint16_t rowBytes;
    uint16_t rows;
    uint32_t size;
    const uint8_t* bits;
};

IMG_MemoryContext* memoryOf(IMG_BitmapShape* s) { return s->context.memory; }

// Clears the whole shape so that pointers start null and ownership flags 0, then copies the
// context into the head, where memoryOf later finds the allocator. Null, with a log entry, when
// memory is short.
template <class T>
T* allocShape(IMG_Context* context, uint8_t kind, const char* name) {
    auto* s = static_cast<T*>(IMG_Memory_Alloc(context->memory, sizeof(T)));
    if (s == nullptr) {
        IMG_Log(context, "Cannot allocate object %s file = %s line = %d\n", name, __FILE__, __LINE__);
        return nullptr;
    }
    std::memset(s, 0, sizeof(T));
    s->head.kind = kind;
    s->head.context = *context;
    return s;
}

// Values nearer to 0 than kZero give 0, so the unused pair of an axis-parallel matrix stays 0
// instead of growing to a huge number.
float reciprocal(float v) { return std::fabs(v) < kZero ? 0.0f : 1.0f / v; }

// The record's coefficients count source pixels per caller unit; the stored matrix holds the
// inverse, entry by entry. With a = 4 the entry is 0.25, and a bitmap 200 pixels wide covers 50
// units.
void shapeMatrix(IMG_BitmapShape* head, float a, float b, float c, float d) {
    head->matrix = IMG_Matrix{reciprocal(a), reciprocal(b), reciprocal(c), reciprocal(d), 0, 0};
}

// True for the orientations in which source rows run along the device's y axis, so that device
// columns count source rows. The matrix entries in play are then b and c instead of a and d.
bool swaps(int32_t o) { return o == 9 || o == 27 || o == 109 || o == 127; }

float signOf(float v) { return v < 0 ? -1.0f : 1.0f; }

int32_t round32(float v) { return static_cast<int32_t>(v + 0.5f); }

// Places the bitmap: device rectangle, device matrix and its orientation. -1
// when a matrix is not axis-parallel or the rectangle is too large.
int32_t place(IMG_BitmapShape* head, const IMG_Matrix* ctm, uint16_t width, uint16_t height, uint8_t keepThin,
              Placement* out) {
    const IMG_Point zero{0, 0}, size{static_cast<float>(width), static_cast<float>(height)};
    IMG_Point lo, hi;
    if (IMG_Matrix_TransformBox(&head->matrix, &zero, &size, &lo, &hi) != 0) return -1;
    const float ws = hi.x - lo.x, hs = hi.y - lo.y;
    IMG_Point& p = head->position;
    // The position is where source corner (0, 0) lands. In orientations that run towards smaller x
    // or y from there, the box is shifted by its own extent so that p becomes the lower corner on
    // both axes.
    switch (IMG_Matrix_Orientation(&head->matrix)) {
        case 9: case 118: p.x -= ws; break;
        case 18: case 127: p.x -= ws; p.y -= hs; break;
        case 27: case 100: p.y -= hs; break;
        case 0: case 109: break;
        default: return -1;
    }
    const IMG_Point far{p.x + ws, p.y + hs};
    IMG_Point d0, d1;
    if (IMG_Matrix_TransformBox(ctm, &p, &far, &d0, &d1) != 0) return -1;
    if (!std::isfinite(d0.x) || !std::isfinite(d0.y) || !std::isfinite(d1.x) || !std::isfinite(d1.y)) return -1;
    // Keeps the casts in round32 defined: 1e8 fits an int32_t, and so does the difference of two
    // such values.
    if (std::fabs(d0.x) > 1e8f || std::fabs(d0.y) > 1e8f || std::fabs(d1.x) > 1e8f || std::fabs(d1.y) > 1e8f) return -1;
    int32_t x = round32(d0.x), y = round32(d0.y);
    // The edges are rounded, not the size, so bitmaps that share an edge meet without gap or
    // overlap. Edges 10.4 and 12.6 give x = 10 and w = 13 - 10 = 3.
    int32_t w = round32(d1.x) - x, h = round32(d1.y) - y;
    out->originX = out->originY = 1;
    // Both edges rounded to the same pixel, as 10.1 and 10.3 do. The bitmap gets one pixel at its
    // middle, here 10, instead of vanishing.
    if (keepThin != 0 && w == 0) {
        w = 1;
        x = round32((d0.x + d1.x) / 2);
        out->originX = 0;
    }
    if (keepThin != 0 && h == 0) {
        h = 1;
        y = round32((d0.y + d1.y) / 2);
        out->originY = 0;
    }
    if (w < 0 || h < 0 || w >= 0xFFFF || h >= 0xFFFF) return -1;
    IMG_Matrix device;
    IMG_Matrix_Multiply(&head->matrix, ctm, &device);
    // From here the head holds device values: matrix entries are device pixels per source pixel.
    // Placing the same shape again would apply ctm a second time, so a shape is good for one draw.
    head->matrix = device;
    head->position = IMG_Point{static_cast<float>(x), static_cast<float>(y)};
    out->orientation = IMG_Matrix_Orientation(&device);
    if (out->orientation < 0) return -1;
    out->x = x;
    out->y = y;
    out->width = static_cast<uint16_t>(w);
    out->height = static_cast<uint16_t>(h);
    return 0;
}

// Largest count <= n whose walk at `step` source pixels per pixel stays
// inside `extent` source pixels (device rounding can add a pixel).
uint16_t withinSource(uint16_t n, float coefficient, uint16_t extent) {
    // The coefficient is destination pixels per source pixel, its reciprocal the step. With extent
    // 100 and coefficient 0.5 the step is 2; n = 51 would reach source pixel 2 * 50 = 100, just
    // outside, so 50 is returned. One pixel is the floor.
    const float step = std::fabs(reciprocal(coefficient));
    while (n > 1 && static_cast<int32_t>(step * static_cast<float>(n - 1)) >= extent) --n;
    return n;
}

// Output size of a reduction to at most the source's extents; an axis kept
// at the source's extent samples 1:1 (its entry becomes its sign).
void reduceTo(IMG_Matrix& m, int32_t orientation, uint16_t wantColumns, uint16_t wantRows, uint16_t srcW,
              uint16_t srcH, uint16_t* columns, uint16_t* rows) {
    // Columns run along the source's height here, so they are checked against srcH and use m.c. m
    // is the caller's working copy; the shape's own matrix stays as placed. In either branch the
    // result is at most the wanted size.
    if (swaps(orientation)) {
        if (wantColumns < srcH) {
            *columns = withinSource(wantColumns, m.c, srcH);
        } else {
            *columns = srcH;
            m.c = signOf(m.c);
        }
        if (wantRows < srcW) {
            *rows = withinSource(wantRows, m.b, srcW);
        } else {
            *rows = srcW;
            m.b = signOf(m.b);
        }
    } else {
        if (wantColumns < srcW) {
            *columns = withinSource(wantColumns, m.a, srcW);
        } else {
            *columns = srcW;
            m.a = signOf(m.a);
        }
        if (wantRows < srcH) {
            *rows = withinSource(wantRows, m.d, srcH);
        } else {
            *rows = srcH;
            m.d = signOf(m.d);
        }
    }
}

// Opens the tag filter's bracket for one object. Each draw function calls it before it sends
// pixels and closes the bracket with IMG_TagFilter_End afterwards.
int32_t begin(IMG_TagFilter2Bit* tf, IMG_PageManagerInterface* pmif, int32_t objectClass) {
    const IMG_ObjectDescriptor descriptor{objectClass, IMG_DESCRIPTOR_FILL, nullptr, nullptr};
    return IMG_TagFilter_Begin(tf, pmif, &descriptor);
}

// ------------------------------------------------------------------ masks

int32_t maskDestroy(IMG_BitmapShape* head) {
    auto* s = reinterpret_cast<MaskShape*>(head);
    IMG_MemoryContext* memory = memoryOf(head);
    if (s->ownsData != 0) IMG_Memory_Free(memory, s->data);
    IMG_Memory_Free(memory, s);
    return 0;
}

// Draws the mask as bits. A mask that is neither reduced nor turned goes out in its source form
// with the device size beside it; otherwise a resampled one-bit copy replaces the source data
// first.
int32_t maskDirect(MaskShape* s, IMG_PageManagerInterface* pmif) {
    const Placement& pl = s->place;
    uint16_t columns = s->sourceWidth, rows = s->sourceHeight;
    const bool resample = pl.width < s->sourceWidth || pl.height < s->sourceHeight || pl.orientation != 0;
    if (resample) {
        IMG_Matrix m = s->head.matrix;
        reduceTo(m, pl.orientation, pl.width, pl.height, s->sourceWidth, s->sourceHeight, &columns, &rows);
        const uint16_t rowBytes = static_cast<uint16_t>((columns + 7) / 8);
        const uint32_t bytes = static_cast<uint32_t>(rowBytes) * rows;
        auto* out = static_cast<uint8_t*>(IMG_Memory_Alloc(memoryOf(&s->head), bytes == 0 ? 1 : bytes));
        if (out == nullptr) return -1;
        std::memset(out, 0, bytes);
        const float coefficients[4] = {m.a, m.b, m.c, m.d};
        IMG_ResampleJob job{};
        job.memory = &s->head.context.memory;
        job.coefficients = coefficients;
        job.colorType = IMG_RESAMPLE_INDEX_BGR;
        job.bitsPerValue = 1;
        job.sourceWidth = s->sourceWidth;
        job.sourceRowBytes = s->sourceRowBytes;
        job.sourceHeight = s->sourceHeight;
        job.polarity = s->polarity;
        job.sourceData = s->data;
        job.outputKind = 2;
        job.outputDepth = 1;
        job.orientation = static_cast<uint32_t>(pl.orientation);
        job.destWidth = columns;
        job.destRowBytes = rowBytes;
        job.destHeight = rows;
        job.outputBuffer = out;
        job.mode = s->samplingMode == 1 ? IMG_RESAMPLE_KEEP_DARK : IMG_RESAMPLE_POINT;
        if (IMG_Resample_Run(&job) != 0) {
            IMG_Memory_Free(memoryOf(&s->head), out);
            return -1;
        }
        // The source is dropped only after the run has succeeded. The new buffer belongs to the
        // shape, so maskDestroy frees it, and its polarity is 1 because the source's polarity
        // already went into the job.
        if (s->ownsData != 0) IMG_Memory_Free(memoryOf(&s->head), s->data);
        s->data = out;
        s->ownsData = 1;
        s->polarity = 1;
        s->dataSize = bytes;
    }
    const IMG_MaskPrimitive mask{pl.x, pl.y, columns, rows, pl.width, pl.height, s->data, s->dataSize,
                                 static_cast<uint8_t>(s->polarity)};
    return pmif->drawMask(pmif, &mask, pl.originX, pl.originY);
}

// Draws a reduced mask as one-byte pixels averaged from the source bits, so edges come out as gray
// steps. The page manager supplies the destination, either a memory buffer or a file.
int32_t maskByteImage(MaskShape* s, IMG_PageManagerInterface* pmif) {
    const Placement& pl = s->place;
    IMG_Matrix m = s->head.matrix;
    uint16_t columns, rows;
    reduceTo(m, pl.orientation, pl.width, pl.height, s->sourceWidth, s->sourceHeight, &columns, &rows);
    IMG_BytePrimitive image{pl.x, pl.y, pl.width, pl.height, columns, rows, 0, nullptr, nullptr};
    // Fills in where the pixels go (inMemory, buffer, file), so the job can only be set up
    // afterwards. Once it succeeds, endByteImage must run on every path, even when the row buffer
    // or the resampling fails.
    if (pmif->beginByteImage(pmif, &image, pl.originX, pl.originY) != 0) return -1;
    // One byte per pixel is enough: columns never exceeds pl.width, because reduceTo returns at
    // most the wanted count.
    auto* row = static_cast<uint8_t*>(IMG_Memory_Alloc(memoryOf(&s->head), pl.width == 0 ? 1u : pl.width));
    int32_t rc = row == nullptr ? -1 : 0;
    if (rc == 0) {
        static const uint8_t kWhiteBlack[6] = {255, 255, 255, 0, 0, 0};
        const IMG_ResamplePalette palette{1, 2, 6, kWhiteBlack};
        const float coefficients[4] = {m.a, m.b, m.c, m.d};
        IMG_ResampleJob job{};
        job.memory = &s->head.context.memory;
        job.coefficients = coefficients;
        job.colorType = IMG_RESAMPLE_INDEX_BGR;
        job.bitsPerValue = 1;
        job.sourceWidth = s->sourceWidth;
        job.sourceRowBytes = s->sourceRowBytes;
        job.sourceHeight = s->sourceHeight;
        job.polarity = s->polarity;
        job.sourceData = s->data;
        job.outputKind = 2;
        job.outputDepth = 8;
        job.orientation = static_cast<uint32_t>(pl.orientation);
        job.destWidth = columns;
        job.destRowBytes = columns;
        job.destHeight = rows;
        job.outputBuffer = image.inMemory != 0 ? image.buffer : nullptr;
        job.outputFile = image.inMemory != 0 ? nullptr : static_cast<FILE*>(image.file);
        job.rowBuffer = row;
        job.mode = IMG_RESAMPLE_AVERAGE;
        job.palette = &palette;
        rc = IMG_Resample_Run(&job);
        IMG_Memory_Free(memoryOf(&s->head), row);
    }
    const int32_t end = pmif->endByteImage(pmif);
    return rc != 0 ? -1 : end;
}

// Only failures of the tag filter's bracket can reach the caller. A mask that cannot be placed or
// painted is left out and reported as 0.
int32_t maskDraw(IMG_BitmapShape* head, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf,
                 const IMG_Matrix* ctm) {
    auto* s = reinterpret_cast<MaskShape*>(head);
    if (begin(tf, pmif, IMG_OBJECT_IMAGE) != 0) return -1;
    if (place(head, ctm, s->sourceWidth, s->sourceHeight, s->keepThin, &s->place) != 0) return 0;
    if (s->place.width == 0 || s->place.height == 0) {
        IMG_TagFilter_End(tf, pmif);
        return 0;
    }
    // Averaging pays only when pixels are lost. An upright 200 x 100 mask on 300 x 80 device
    // pixels takes the byte route for its height; on 300 x 120 it goes out as bits.
    const bool byteRoute =
        s->byteImage != 0 && !(s->place.width >= s->sourceWidth && s->place.height >= s->sourceHeight);
    const int32_t rc = byteRoute ? maskByteImage(s, pmif) : maskDirect(s, pmif);
    if (rc != 0) return 0;  // the next attribute selection resets the open bracket
    return IMG_TagFilter_End(tf, pmif);
}

// ----------------------------------------------------------------- glyphs

int32_t glyphDestroy(IMG_BitmapShape* head) {
    IMG_Memory_Free(memoryOf(head), head);
    return 0;
}

// Only the glyph's corner passes through ctm; the bitmap itself is neither scaled nor turned here.
// A glyph that cannot be placed, lies too far out for round32 or is refused by the page manager is
// skipped with 0.
int32_t glyphDraw(IMG_BitmapShape* head, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf,
                  const IMG_Matrix* ctm) {
    auto* s = reinterpret_cast<GlyphShape*>(head);
    if (begin(tf, pmif, IMG_OBJECT_TEXT) != 0) return -1;
    const IMG_Point at{head->position.x + s->offsetX, head->position.y + s->offsetY};
    IMG_Point corner;
    if (IMG_Matrix_PlaceCorner(ctm, &at, s->width, s->rows, &corner) != 0) return 0;
    if (!std::isfinite(corner.x) || !std::isfinite(corner.y) || std::fabs(corner.x) > 1e8f ||
        std::fabs(corner.y) > 1e8f) {
        return 0;
    }
    // The width passed is the full row, rowBytes * 8, so a glyph 13 pixels wide in 2-byte rows
    // goes out as 16 columns, padding included.
    const IMG_BitmapPrimitive bitmap{round32(corner.x), round32(corner.y), s->rowBytes * 8, s->rows, s->bits,
                                     s->size, 1};
    if (pmif->drawBitmap(pmif, &bitmap) != 0) return 0;
    return IMG_TagFilter_End(tf, pmif);
}

// ----------------------------------------------------------------- images

int32_t imageDestroy(IMG_BitmapShape* head) {
    auto* s = reinterpret_cast<ImageShape*>(head);
    IMG_MemoryContext* memory = memoryOf(head);
    if (s->dataFile != nullptr) IMG_Memory_CloseStream(memory, s->dataFile);
    if (s->ownsImage != 0) IMG_Memory_Free(memory, s->imageData);
    if (s->palette.owns != 0) IMG_Memory_Free(memory, s->palette.entries);
    IMG_Memory_Free(memory, s);
    return 0;
}

// True for a palette of at most two three-byte entries with equal components, such as 255,255,255
// and 40,40,40. Averaging a 1-bit image with such a palette stays gray, so outputFormat can keep
// it to one channel.
bool grayEntries(const Palette& p) {
    if (p.kind != 1 || p.entryCount > 2) return false;
    for (uint32_t i = 0; i < p.entryCount; ++i) {
        const uint8_t* e = p.entries + 3 * i;
        if (e[0] != e[1] || e[1] != e[2]) return false;
    }
    return true;
}

// Writes the colour table of one-channel output (`entries` three-byte
// entries). -1 for a palette that does not fit.
int32_t colourTable(const ImageShape* s, uint8_t* table, uint32_t entries) {
    std::memset(table, 0, 3 * static_cast<size_t>(entries));
    const Palette& p = s->palette;
    // In quality mode the pixels are averaged ink values rather than palette indices, so the table
    // has to be a plain ramp even for a palette image.
    const bool ramp = s->smoothingMode == 2 || s->colorSpace == 1;
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t* e = table + 3 * i;
        if (ramp) {
            // Ink values 0..255, or a bit's two ends: 0 white, 1 black.
            const uint32_t ink = entries == 2 ? i * 255 : i;
            e[0] = e[1] = e[2] = static_cast<uint8_t>(255 - ink);
        } else if (s->colorSpace == 3) {
            if (p.kind != 2 || p.entryCount > 256) return -1;
            // Gray palette entries are ink: 30 becomes 225. Indices past the palette's end keep
            // the 0 of the memset, which is black.
            if (i < p.entryCount) e[0] = e[1] = e[2] = static_cast<uint8_t>(255 - p.entries[i]);
        } else if (s->colorSpace == 2) {
            if (p.kind != 1 || p.entryCount > 256) return -1;
            if (i < p.entryCount) std::memcpy(e, p.entries + 3 * i, 3);
        } else {
            return -1;
        }
    }
    return 0;
}

struct Output {
    int32_t store;      // PM_Image kind
    int32_t channels;   // 1 or 3
    int32_t bits;       // 1 or 8
    uint8_t expand;
};

// Picks how pixels are stored. In quality mode, averaging can mix palette colours into ones the
// palette lacks, so RGB palettes need three channels, except a 1-bit image with a gray palette.
// Without it, palette and larger gray images keep their source value, as a bit or a byte.
Output outputFormat(const ImageShape* s, bool smallGray) {
    if (s->colorSpace == 0 || smallGray) return {kStoreRgb, 3, 8, s->expand};
    if (s->smoothingMode == 2) {
        if (s->colorSpace != 2 || (s->depth == 1 && grayEntries(s->palette))) return {kStoreByte, 1, 8, 0};
        return {kStoreRgb, 3, 8, s->expand};
    }
    if (s->depth == 1) return {kStoreBit, 1, 1, s->expand};
    return {kStoreByte, 1, 8, s->expand};
}

int32_t imagePaint(ImageShape* s, IMG_PageManagerInterface* pmif) {
    const Placement& pl = s->place;
    if (pl.width == 0 || pl.height == 0) return 0;
    IMG_Matrix m = s->head.matrix;
    const bool swapped = swaps(pl.orientation);
    // Smoothed enlargement is only for 8-bit RGB or gray magnified at least four times on both
    // axes. The source is doubled here and the page manager does the rest: 100 x 50 pixels shown
    // on 500 x 250 are delivered as 200 x 100.
    const bool enlarge = (s->colorSpace == 0 || s->colorSpace == 1) && s->depth == 8 && s->enlarge == 1 &&
                         ((std::fabs(m.a) >= 4 && std::fabs(m.d) >= 4) || (std::fabs(m.b) >= 4 && std::fabs(m.c) >= 4));
    uint16_t columns, rows;
    if (enlarge) {
        const uint32_t c2 = 2u * (swapped ? s->sourceHeight : s->sourceWidth);
        const uint32_t r2 = 2u * (swapped ? s->sourceWidth : s->sourceHeight);
        if (c2 > 0xFFFF || r2 > 0xFFFF) return -1;
        columns = static_cast<uint16_t>(c2);
        rows = static_cast<uint16_t>(r2);
    } else {
        const uint16_t srcAlongX = swapped ? s->sourceHeight : s->sourceWidth;
        const uint16_t srcAlongY = swapped ? s->sourceWidth : s->sourceHeight;
        auto reduced = [](uint16_t device, float ratio) {
            const int64_t n = static_cast<int64_t>(static_cast<float>(device) * ratio);
            return static_cast<uint16_t>(n < 1 ? 1 : n);
        };
        const uint16_t wantC = reduced(pl.width, s->ratioX), wantR = reduced(pl.height, s->ratioY);
        // The entries of reduced axes scale by the new ratio.
        const float newX = static_cast<float>(wantC) / static_cast<float>(pl.width);
        const float newY = static_cast<float>(wantR) / static_cast<float>(pl.height);
        // A 1000-pixel source on 800 device pixels has coefficient 0.8. With ratio 0.5, wantC is
        // 400 and newX 0.5, so the entry becomes 0.4, which is 400 / 1000. Axes not reduced are
        // left alone, as reduceTo sets them to their sign.
        if (swapped) {
            if (wantC < srcAlongX) m.c *= newX;
            if (wantR < srcAlongY) m.b *= newY;
        } else {
            if (wantC < srcAlongX) m.a *= newX;
            if (wantR < srcAlongY) m.d *= newY;
        }
        reduceTo(m, pl.orientation, wantC, wantR, s->sourceWidth, s->sourceHeight, &columns, &rows);
        // With neither axis reduced there is nothing to average. The mode must be settled before
        // outputFormat and colourTable run, since both read it and have to agree on what a pixel
        // value means.
        if (wantC >= srcAlongX && wantR >= srcAlongY) s->smoothingMode = 0;
        // Averaging a 4-bit or one-byte-palette 1-bit source gives three components; keep one channel exact.
        if (s->smoothingMode == 2 && s->colorSpace == 3 && s->depth != 8) s->smoothingMode = 0;
    }
    // Gray images of fewer than 512 device pixels go out as three components, without a colour
    // table: 20 x 25 = 500 qualifies, 32 x 16 = 512 does not.
    const bool smallGray = s->colorSpace == 1 && s->depth == 8 && s->smoothingMode != 2 &&
                           static_cast<uint32_t>(pl.width) * pl.height < 512 && !enlarge;
    const Output out = outputFormat(s, smallGray);
    IMG_ImagePrimitive image{pl.x, pl.y, pl.width, pl.height, columns, rows, out.store, 0, 0, nullptr, nullptr};
    // Fills in inMemory, buffer and file. After success every path below runs down to endImage, so
    // failures are collected in rc instead of returning.
    if (pmif->beginImage(pmif, &image, pl.originX, pl.originY) != 0) return -1;

    IMG_MemoryContext* memory = memoryOf(&s->head);
    const uint32_t outRowBytes = out.channels == 3 ? 3u * columns : out.bits == 1 ? (columns + 7u) / 8u : columns;
    const uint32_t rowBufferBytes = (static_cast<uint32_t>(pl.width) * out.bits * out.channels + 7) / 8;
    auto* row = static_cast<uint8_t*>(IMG_Memory_Alloc(memory, std::max(rowBufferBytes, outRowBytes) + 1));
    int32_t rc = row == nullptr ? -1 : 0;
    uint8_t* target = image.inMemory != 0 ? image.buffer : nullptr;
    FILE* file = image.inMemory != 0 ? nullptr : static_cast<FILE*>(image.file);
    if (rc == 0 && out.channels == 1) {
        // The table lies at the start of the memory block, or of the palette block of a spooled image.
        const uint32_t entries = out.bits == 1 ? 2 : 256;
        // The table is written through image.buffer in both cases; pixels follow it in the same
        // block only for an image in memory, where target skips 6 or 768 bytes.
        if (image.buffer == nullptr || colourTable(s, image.buffer, entries) != 0) rc = -1;
        if (target != nullptr) target += 3 * entries;
    }
    if (rc == 0 && target == nullptr && file == nullptr) rc = -1;
    // The plain resampling of the source into the destination begun above,
    // through coefficients (destination pixels per source pixel) and mode.
    auto resample = [&](const float coefficients[4], int32_t mode) {
        const IMG_ResamplePalette palette{s->palette.kind, s->palette.entryCount, s->palette.byteSize,
                                          s->palette.entries};
        IMG_ResampleJob job{};
        job.memory = &s->head.context.memory;
        job.coefficients = coefficients;
        job.colorType = static_cast<uint32_t>(s->colorSpace);
        job.bitsPerValue = s->depth;
        job.sourceWidth = s->sourceWidth;
        job.sourceRowBytes = s->sourceRowBytes;
        job.sourceHeight = s->sourceHeight;
        job.interleave = s->order;
        job.polarity = 1;
        job.sourceData = s->imageData;
        job.sourceFile = s->dataFile;
        job.outputKind = out.channels == 3 ? 0 : 2;
        job.outputDepth = static_cast<uint8_t>(out.bits);
        job.orientation = static_cast<uint32_t>(pl.orientation);
        job.destWidth = columns;
        job.destRowBytes = static_cast<uint16_t>(outRowBytes);
        job.destHeight = rows;
        job.outputBuffer = target;
        job.outputFile = file;
        job.rowBuffer = row;
        job.paletteColoursOut = out.expand;
        job.mode = mode;
        job.boxLimit = s->quality;
        job.palette = s->palette.kind != 0 ? &palette : nullptr;
        if (out.bits == 1 && row != nullptr) std::memset(row, 0, outRowBytes);
        if (out.bits == 1 && target != nullptr) std::memset(target, 0, static_cast<size_t>(outRowBytes) * rows);
        return s->imageData != nullptr ? IMG_Resample_Run(&job) : IMG_Resample_RunToFile(&job);
    };
    if (rc == 0 && enlarge) {
        IMG_SmoothJob job{};
        job.context = &s->head.context;
        job.channelFlag = s->colorSpace;
        job.sourceWidth = s->sourceWidth;
        job.sourceRowBytes = s->sourceRowBytes;
        job.sourceHeight = s->sourceHeight;
        job.sourceData = s->imageData;
        job.dataFile = s->dataFile;
        job.orientation = pl.orientation;
        job.destWidth = columns;
        job.destRowBytes = static_cast<uint16_t>(outRowBytes);
        job.destHeight = rows;
        job.outputBuffer = target;
        job.outputFile = file;
        job.rowBuffer = row;
        // Prepare is tried only with the pixels in memory; when it fails or is skipped, the
        // fallback fills the same destination of doubled size.
        if (s->imageData != nullptr && IMG_Smooth_Prepare(&job) == 0) {
            rc = IMG_Smooth_Run(&job) != 0 ? -1 : 0;
        } else {
            // Smoothing needs its buffers (and the pixels in memory); without
            // them the image still prints, as the plain placement point-sampled
            // into the doubled destination, rather than failing the draw.
            const float doubled[4] = {std::copysign(2.0f, m.a), std::copysign(2.0f, m.b), std::copysign(2.0f, m.c),
                                      std::copysign(2.0f, m.d)};
            // Two destination pixels per source pixel, with the sign kept for mirrored axes: -5.3
            // becomes -2.
            rc = resample(doubled, IMG_RESAMPLE_POINT);
        }
    } else if (rc == 0) {
        const float coefficients[4] = {m.a, m.b, m.c, m.d};
        rc = resample(coefficients, s->smoothingMode);
    }
    if (row != nullptr) IMG_Memory_Free(memory, row);
    // Called after failures too, to close what beginImage opened; a failure in rc outranks its
    // result.
    const int32_t end = pmif->endImage(pmif);
    return rc != 0 ? -1 : end;
}

int32_t imageDraw(IMG_BitmapShape* head, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tf,
                  const IMG_Matrix* ctm) {
    auto* s = reinterpret_cast<ImageShape*>(head);
    if (begin(tf, pmif, IMG_OBJECT_IMAGE) != 0) return -1;
    if (place(head, ctm, s->sourceWidth, s->sourceHeight, s->keepThin, &s->place) != 0) return -1;
    if (imagePaint(s, pmif) != 0) return -1;
    return IMG_TagFilter_End(tf, pmif);
}

// Bytes a source row needs.
uint32_t rowNeeds(int32_t colorSpace, uint8_t depth, uint16_t width) {
    // RGB takes three bytes a pixel. Other spaces pack their pixels and round up to whole bytes:
    // 13 pixels at 4 bits are 52 bits, so 7 bytes.
    if (colorSpace == 0) return 3u * width;
    return (static_cast<uint32_t>(width) * depth + 7) / 8;
}

}  // namespace

// The data must hold every row: a mask of 20 x 10 pixels has 3-byte rows and needs 30 bytes. When
// null is returned, the data stays with the caller, whatever ownsData says.
IMG_BitmapShape* IMG_ImageMaskShape_Create(IMG_Context* context, const IMG_ImageMaskRecord* record,
                                           const uint8_t* maskData) {
    const uint16_t rowBytes = static_cast<uint16_t>((record->width + 7) / 8);
    if (maskData == nullptr || record->width == 0 || record->height == 0 ||
        record->dataSize < static_cast<uint32_t>(rowBytes) * record->height) {
        return nullptr;
    }
    auto* s = allocShape<MaskShape>(context, kKindMask, "IMG_ImageMaskShape");
    if (s == nullptr) return nullptr;
    s->head.destroy = maskDestroy;
    s->head.draw = maskDraw;
    s->head.position = IMG_Point{record->x, record->y};
    shapeMatrix(&s->head, record->a, record->b, record->c, record->d);
    s->sourceWidth = record->width;
    s->sourceRowBytes = rowBytes;
    s->sourceHeight = record->height;
    s->polarity = static_cast<uint32_t>(record->polarity);
    s->dataSize = record->dataSize;
    // Kept as a pointer, not copied: the data must last until the shape is destroyed or has
    // replaced it.
    s->data = const_cast<uint8_t*>(maskData);
    s->keepThin = record->keepThin;
    s->samplingMode = record->samplingMode;
    s->ownsData = record->ownsData;
    s->byteImage = record->smoothFlagA;
    s->place.originX = s->place.originY = 1;
    return &s->head;
}

// The checks on the record come before the first resource is taken, so they can return directly.
// Then the file is opened, if needed, and the shape allocated; from then on imageDestroy closes
// the file.
IMG_BitmapShape* IMG_ImageShape_Create(IMG_Context* context, const IMG_ImageRecord* record,
                                       const uint8_t* maskData, const uint8_t* palette,
                                       const uint8_t* imageData, const char* filePath) {
    (void)maskData;
    const int32_t space = record->colorSpace;
    if (space < 0 || space > 3) return nullptr;
    if (palette != nullptr && space != 2 && space != 3) return nullptr;
    if ((space == 2 || space == 3) && palette == nullptr) return nullptr;
    if (space == 2 && record->depth == 1 && record->paletteEntries > 2) return nullptr;
    // Written as a negated range so that NaN is refused too.
    if (!(record->resolutionRatioX > 0 && record->resolutionRatioX <= 1)) return nullptr;
    if (!(record->resolutionRatioY > 0 && record->resolutionRatioY <= 1)) return nullptr;
    if (record->depth != 1 && record->depth != 4 && record->depth != 8) return nullptr;
    if (space == 0 && record->depth != 8) return nullptr;
    // The data given must hold every row the walk can read, and the palette its entries.
    if (record->width == 0 || record->height == 0) return nullptr;
    if (record->bytesPerRow < rowNeeds(space, record->depth, record->width)) return nullptr;
    const uint64_t rasterBytes = static_cast<uint64_t>(record->bytesPerRow) * record->height;
    if (record->imageSize < rasterBytes) return nullptr;
    if (palette != nullptr) {
        const uint32_t entrySize = space == 2 ? 3 : 1;
        if (record->paletteEntries == 0 ||
            record->paletteByteSize < static_cast<uint64_t>(record->paletteEntries) * entrySize) {
            return nullptr;
        }
    }
    if (imageData == nullptr && filePath == nullptr) return nullptr;
    // Rows are read from a file only as pixel-interleaved BGR; anything else would draw garbage.
    if (imageData == nullptr && (space != 0 || record->order != 1)) return nullptr;

    FILE* file = nullptr;
    if (imageData == nullptr) {
        file = IMG_Memory_OpenFile(context->memory, filePath, "rb");
        if (file == nullptr) return nullptr;
        struct stat st;
        // Only a regular file reports a size that can be compared with the raster; a shorter one
        // would run out in the middle of the rows.
        if (fstat(IMG_Memory_FileNo(context->memory, file), &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<uint64_t>(st.st_size) < rasterBytes) {
            IMG_Memory_CloseStream(context->memory, file);
            return nullptr;
        }
    }
    auto* s = allocShape<ImageShape>(context, kKindImage, "IMG_ImageShape");
    if (s == nullptr) {
        if (file != nullptr) IMG_Memory_CloseStream(context->memory, file);
        return nullptr;
    }
    s->head.destroy = imageDestroy;
    s->head.draw = imageDraw;
    s->head.position = IMG_Point{record->x, record->y};
    shapeMatrix(&s->head, record->a, record->b, record->c, record->d);
    s->palette.kind = palette == nullptr ? 0 : space == 3 ? 2 : 1;
    s->palette.entryCount = palette == nullptr ? 0 : record->paletteEntries;
    s->palette.byteSize = palette == nullptr ? 0 : record->paletteByteSize;
    s->palette.entries = const_cast<uint8_t*>(palette);
    // Pixels and palette are borrowed: with both ownership flags 0 the caller keeps them, and they
    // must outlive the shape.
    s->palette.owns = 0;
    s->sourceWidth = record->width;
    s->sourceRowBytes = record->bytesPerRow;
    s->sourceHeight = record->height;
    s->colorSpace = space;
    s->order = static_cast<uint8_t>(record->order);
    s->depth = record->depth;
    s->imageSize = record->imageSize;
    s->imageData = const_cast<uint8_t*>(imageData);
    s->ownsImage = 0;
    // The one-bit mode wins when both are requested. With neither, the mode stays 0 from
    // allocShape. quality is set only for mode 2 and becomes the resampler's boxLimit.
    if (record->depth == 1 && record->reserved2 == 1) {  // the one-bit smoothing byte
        s->smoothingMode = 1;
    } else if (record->smoothFlagA == 1) {
        s->smoothingMode = 2;
        s->quality = static_cast<uint16_t>(record->qualityLow);
    }
    s->enlarge = record->smoothFlagB;
    s->enlargeQuality = static_cast<uint16_t>(record->qualityHigh);
    s->expand = 1;
    s->keepThin = record->keepThin;
    s->ratioX = record->resolutionRatioX;
    s->ratioY = record->resolutionRatioY;
    s->dataFile = file;
    s->place.originX = s->place.originY = 1;
    return &s->head;
}

// Reads the glyph record: two float offsets at bytes 4 and 8, rows at 12, width at 14, the low
// byte of the row length at 16, bits from 18. The bits are not copied, so glyphData must be a
// whole record and outlive the shape.
IMG_BitmapShape* IMG_GlyphShape_Create(IMG_Context* context, IMG_Point position, const uint8_t* glyphData) {
    if (glyphData == nullptr) return nullptr;
    auto* s = allocShape<GlyphShape>(context, kKindGlyph, "IMG_GlyphShape");
    if (s == nullptr) return nullptr;
    s->head.destroy = glyphDestroy;
    s->head.draw = glyphDraw;
    s->head.position = position;
    s->head.matrix = IMG_Matrix{1, 0, 0, 1, 0, 0};
    std::memcpy(&s->offsetX, glyphData + 4, 4);
    std::memcpy(&s->offsetY, glyphData + 8, 4);
    std::memcpy(&s->rows, glyphData + 12, 2);
    std::memcpy(&s->width, glyphData + 14, 2);
    // One byte holds only row lengths up to 255; the part above comes from the width. For width
    // 2100, 2100 / 8 = 262 contributes 256, and a stored 7 gives 263 bytes, enough for 2104
    // pixels.
    s->rowBytes = static_cast<uint16_t>(glyphData[16] + ((s->width / 8) & ~0xFF));
    s->size = static_cast<uint32_t>(s->rows) * s->rowBytes;
    s->bits = glyphData + 18;
    return &s->head;
}
