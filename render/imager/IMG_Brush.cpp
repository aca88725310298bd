// Brushes: solid colour, built-in hatch, caller mask and raster patterns.
#include "render/imager/IMG_Brush.h"

#include <cmath>
#include <cstring>

#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_PageManagerInterface.h"
#include "render/image/IMG_Resample.h"

// One byte is one row with the leftmost column in the high bit, so 0xEF clears column 3. At
// polarity 1 sampleBits turns a clear bit into 0xFF. The rows are static storage, so a brush that
// points here must keep ownsData at 0.
const uint8_t IMG_HATCH_PATTERNS[7][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // all foreground
    {0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},  // horizontal line, row 3
    {0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF},  // vertical line, column 3
    {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE},  // diagonal, top left to bottom right
    {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F},  // diagonal, top right to bottom left
    {0xEF, 0xEF, 0xEF, 0x00, 0xEF, 0xEF, 0xEF, 0xEF},  // cross
    {0x7E, 0xBD, 0xDB, 0xE7, 0xE7, 0xDB, 0xBD, 0x7E},  // diagonal cross
};

namespace {

constexpr int32_t kPatternHatch = 0;
constexpr int32_t kPatternMask = 1;
constexpr int32_t kPatternRaster = 2;

// T must have its head as the first member: callers get the address of head, and the functions
// below cast it back to T. Fields a creator does not set stay zero. The context is copied, but its
// memory pointer is shared, so that memory context must outlive the brush.
template <typename T>
T* allocBrush(IMG_Context* context, uint8_t kind) {
    if (context == nullptr || context->memory == nullptr) return nullptr;
    auto* b = static_cast<T*>(IMG_Memory_Alloc(context->memory, sizeof(T)));
    if (b == nullptr) return nullptr;
    std::memset(b, 0, sizeof *b);
    b->head.kind = kind;
    b->head.context = *context;
    return b;
}

IMG_MemoryContext* memoryOf(IMG_Brush* b) { return b->context.memory; }

// Frees on an owns value of exactly 1; with any other value the buffer stays with the caller. An
// owned buffer must come from the brush's own memory context, since it is returned there.
void freeData(IMG_Brush* b, const uint8_t* data, uint8_t owns) {
    if (owns == 1 && data != nullptr) IMG_Memory_Free(memoryOf(b), const_cast<uint8_t*>(data));
}

// ---- device cell ----

// A pattern cell mapped to device pixels: its size, its minimum corner, and
// the inverse of the brush matrix to find each device pixel's cell pixel.
struct DeviceCell {
    uint16_t width;
    uint16_t height;
    IMG_Point corner;       // device minimum corner
    IMG_Point startDevice;  // the user start point, transformed
    IMG_Matrix matrix;
    // a*d - b*c, the divisor of the inverse in sampleCell. mapCell rejects values below 1e-9 in
    // size, so the division there is defined.
    double determinant;
};

// Transforms the cell's two opposite corners and takes the device box around them. Returns -1 for
// a matrix without a usable orientation, an oversized or empty cell, or a near-zero determinant.
// On failure out may be partly filled and must not be used.
int32_t mapCell(const IMG_Matrix* m, IMG_Point start, uint16_t width, uint16_t height, DeviceCell* out) {
    const IMG_Point far = {start.x + static_cast<float>(width), start.y + static_cast<float>(height)};
    IMG_Point box0, box1;
    if (IMG_Matrix_TransformBox(m, &start, &far, &box0, &box1) != 0) return -1;
    if (IMG_Matrix_Orientation(m) == IMG_ORIENTATION_NONE) return -1;
    // The device size is 16-bit; a larger cell would wrap to a wrong one.
    if (!(static_cast<double>(box1.x) - box0.x < 65534.0) || !(static_cast<double>(box1.y) - box0.y < 65534.0))
        return -1;
    IMG_PointsToPixelSize(&box0, &box1, &out->width, &out->height);
    // An empty cell cannot be tiled.
    if (out->width == 0 || out->height == 0) return -1;
    out->determinant = static_cast<double>(m->a) * m->d - static_cast<double>(m->b) * m->c;
    if (std::fabs(out->determinant) < 1e-9) return -1;
    out->corner = box0;
    out->matrix = *m;
    // Uses the four coefficients a to d alone. sampleCell subtracts this point from the corner, so
    // the inverse gives coordinates counted from the cell's own first pixel.
    out->startDevice = {static_cast<float>(static_cast<double>(m->a) * start.x + static_cast<double>(m->c) * start.y),
                        static_cast<float>(static_cast<double>(m->b) * start.x + static_cast<double>(m->d) * start.y)};
    return 0;
}

// Point sampling: calls put(pixel, column, row) for each device pixel with the
// cell pixel under its centre. The walk follows the matrix, so quarter turns
// and mirrors come out of the same loop.
template <typename Put>
void sampleCell(const DeviceCell& cell, uint16_t cellWidth, uint16_t cellHeight, Put put) {
    const IMG_Matrix& m = cell.matrix;
    // Offset from the transformed start point to the minimum corner. It is zero when the start
    // maps to that corner, and nonzero for turns and mirrors. With a=0, b=1, c=-1, d=0 and an 8 by
    // 8 cell at the origin, the corner is (-8, 0), so the first device pixel has px -7.5, py 0.5
    // and takes column 0, row 7.
    const double baseX = static_cast<double>(cell.corner.x) - cell.startDevice.x;
    const double baseY = static_cast<double>(cell.corner.y) - cell.startDevice.y;
    for (uint32_t dy = 0; dy < cell.height; ++dy) {
        for (uint32_t dx = 0; dx < cell.width; ++dx) {
            // The half steps to the pixel centre, away from cell pixel edges where rounding could
            // pick either neighbour. At scale 2 with no offset, dx 5 gives px 5.5 and ux 2.75, so
            // column 2.
            const double px = baseX + dx + 0.5;
            const double py = baseY + dy + 0.5;
            const double ux = (m.d * px - m.c * py) / cell.determinant;
            const double uy = (-m.b * px + m.a * py) / cell.determinant;
            int64_t sx = static_cast<int64_t>(std::floor(ux));
            int64_t sy = static_cast<int64_t>(std::floor(uy));
            // The device box is whole pixels, so a centre near its edge can fall just outside the
            // cell; clamping keeps the read inside the data. Both cell sides must be at least 1,
            // as the upper limit is the side minus 1.
            sx = sx < 0 ? 0 : (sx >= cellWidth ? cellWidth - 1 : sx);
            sy = sy < 0 ? 0 : (sy >= cellHeight ? cellHeight - 1 : sy);
            put(static_cast<uint64_t>(dy) * cell.width + dx, static_cast<uint32_t>(sx), static_cast<uint32_t>(sy));
        }
    }
}

// One period keeps the phase; the page manager's origin is 16-bit unsigned.
float wrapPhase(float v, uint16_t period) {
    if (v < 0) v += period;
    if (v < 0 || v >= 65535.0f) {
        v = std::fmod(v, static_cast<float>(period));
        if (v < 0) v += period;
    }
    return v;
}

// Rounds to the nearest whole pixel, halves up: 4.6 gives 5. The 16-bit cast wraps negative
// values, so the start has to pass through wrapPhase in realize before select calls this.
int32_t originOf(float v) { return static_cast<uint16_t>(static_cast<int64_t>(std::trunc(v + 0.5f))); }

// One-bit cell to one byte per device pixel. Polarity 1: a set bit gives 0x00,
// a clear bit 0xFF; any other value the reverse. Null on failure.
uint8_t* sampleBits(IMG_Brush* b, const IMG_Matrix* m, IMG_Point* start, uint16_t* width, uint16_t* rowBytes,
                    uint16_t* height, const uint8_t* data, uint32_t polarity) {
    DeviceCell cell;
    if (mapCell(m, *start, *width, *height, &cell) != 0) return nullptr;
    // Both sides are 16-bit, so the product fits in 32 bits.
    const uint32_t bytes = static_cast<uint32_t>(cell.width) * cell.height;
    auto* out = static_cast<uint8_t*>(IMG_Memory_Alloc(memoryOf(b), bytes));
    if (out == nullptr) return nullptr;
    const uint8_t set = polarity == 1 ? 0x00 : 0xFF;
    // Copied because *rowBytes is later replaced by the device row length, while the source rows
    // keep this stride.
    const uint16_t stride = *rowBytes;
    sampleCell(cell, *width, *height, [&](uint64_t at, uint32_t sx, uint32_t sy) {
        // The high bit is the leftmost pixel: column 3 of 0xEF shifts right by 4, leaving a 0 in
        // the low bit.
        const bool on = (data[static_cast<uint64_t>(sy) * stride + sx / 8] >> (7 - sx % 8)) & 1;
        out[at] = on ? set : static_cast<uint8_t>(~set);
    });
    // The minimum corner becomes the new start, now in device space and wrapped to one cell period
    // where it needs to be.
    start->x = wrapPhase(cell.corner.x, cell.width);
    start->y = wrapPhase(cell.corner.y, cell.height);
    *width = cell.width;
    *rowBytes = cell.width;
    *height = cell.height;
    // The caller takes ownership of the buffer and must free it through the brush's memory
    // context.
    return out;
}

// ---- solid ----

int32_t solidDestroy(IMG_Brush* b) {
    IMG_Memory_Free(memoryOf(b), b);
    return 0;
}

// A solid colour has no geometry, so the matrix is ignored. The space is set to 0 to mark the
// bytes as already converted.
int32_t solidRealize(IMG_Brush* b, const IMG_Matrix*) {
    auto* s = reinterpret_cast<IMG_SolidBrush*>(b);
    IMG_ApplyColorMode(s->colorSpace, s->colour);
    s->colorSpace = 0;
    return 0;
}

int32_t solidSelect(IMG_Brush* b, IMG_PageManagerInterface* pmif) {
    auto* s = reinterpret_cast<IMG_SolidBrush*>(b);
    return pmif->setSolidColor(pmif, s->colour[0], s->colour[1], s->colour[2]);
}

// ---- hatch ----

int32_t hatchDestroy(IMG_Brush* b) {
    auto* h = reinterpret_cast<IMG_HatchBrush*>(b);
    // The data goes before the brush, because the memory context pointer needed to free it is
    // stored in the brush.
    freeData(b, h->data, h->ownsData);
    IMG_Memory_Free(memoryOf(b), b);
    return 0;
}

// Run this once per brush, before select. It replaces the bit cell with a byte cell, and a second
// run would read those bytes as packed bits. If sampling fails the colours are already converted,
// but the old data and sizes remain, so destroy still works.
int32_t hatchRealize(IMG_Brush* b, const IMG_Matrix* m) {
    auto* h = reinterpret_cast<IMG_HatchBrush*>(b);
    IMG_ApplyColorMode(h->foregroundSpace, h->foreground);
    IMG_ApplyColorMode(h->backgroundSpace, h->background);
    h->foregroundSpace = h->backgroundSpace = 0;
    uint8_t* out = sampleBits(b, m, &h->start, &h->width, &h->rowBytes, &h->height, h->data,
                              static_cast<uint32_t>(h->polarity));
    if (out == nullptr) return -1;
    // The old cell is released after sampling, which reads from it. For a built-in hatch ownsData
    // is 0 here and the table is left alone; from now on the brush owns its buffer.
    freeData(b, h->data, h->ownsData);
    h->data = out;
    h->ownsData = 1;
    // Bytes now, not packed bits: an 8 by 8 hatch that maps to 16 by 16 pixels goes from size 8 to
    // 256.
    h->size = static_cast<uint32_t>(h->rowBytes) * h->height;
    h->polarity = 1;
    return 0;
}

// The record borrows the data pointer; the buffer still belongs to the brush. Colours stay zero
// unless the caller fills them in, which the hatch and mask brushes do and the raster brush does
// not.
IMG_PatternRecord patternRecord(IMG_Point start, uint16_t width, uint16_t height, const uint8_t* data,
                                uint32_t size, int32_t type, int32_t transparency, uint16_t id) {
    IMG_PatternRecord r;
    std::memset(&r, 0, sizeof r);
    r.originX = originOf(start.x);
    r.originY = originOf(start.y);
    r.width = width;
    r.height = height;
    r.data = data;
    r.size = size;
    r.type = type;
    r.flag = transparency;
    r.id = id;
    return r;
}

int32_t hatchSelect(IMG_Brush* b, IMG_PageManagerInterface* pmif) {
    auto* h = reinterpret_cast<IMG_HatchBrush*>(b);
    IMG_PatternRecord r = patternRecord(h->start, h->width, h->height, h->data, h->size, kPatternHatch,
                                        h->transparency, h->patternId);
    std::memcpy(r.colour0, h->foreground, 3);
    std::memcpy(r.colour1, h->background, 3);
    return pmif->setPattern(pmif, &r);
}

// ---- mask pattern ----

int32_t maskDestroy(IMG_Brush* b) {
    auto* k = reinterpret_cast<IMG_MaskPatternBrush*>(b);
    freeData(b, k->data, k->ownsData);
    IMG_Memory_Free(memoryOf(b), b);
    return 0;
}

// Same sequence and same once-only rule as hatchRealize, but invert is passed as the polarity:
// invert 1 makes a set bit 0x00, invert 0 makes it 0xFF.
int32_t maskRealize(IMG_Brush* b, const IMG_Matrix* m) {
    auto* k = reinterpret_cast<IMG_MaskPatternBrush*>(b);
    IMG_ApplyColorMode(k->foregroundSpace, k->foreground);
    IMG_ApplyColorMode(k->backgroundSpace, k->background);
    k->foregroundSpace = k->backgroundSpace = 0;
    uint8_t* out = sampleBits(b, m, &k->start, &k->width, &k->rowBytes, &k->height, k->data, k->invert);
    if (out == nullptr) return -1;
    freeData(b, k->data, k->ownsData);
    k->data = out;
    k->ownsData = 1;
    k->size = static_cast<uint32_t>(k->rowBytes) * k->height;
    k->invert = 1;
    return 0;
}

int32_t maskSelect(IMG_Brush* b, IMG_PageManagerInterface* pmif) {
    auto* k = reinterpret_cast<IMG_MaskPatternBrush*>(b);
    IMG_PatternRecord r = patternRecord(k->start, k->width, k->height, k->data, k->size, kPatternMask,
                                        k->transparency, k->patternId);
    std::memcpy(r.colour0, k->foreground, 3);
    std::memcpy(r.colour1, k->background, 3);
    return pmif->setPattern(pmif, &r);
}

// ---- raster pattern ----

int32_t rasterDestroy(IMG_Brush* b) {
    auto* p = reinterpret_cast<IMG_RasterPatternBrush*>(b);
    freeData(b, p->data, p->ownsData);
    IMG_Memory_Free(memoryOf(b), b);
    return 0;
}

// Four bytes per device pixel: the three colour bytes (gray ink inverted and
// repeated), the fourth byte 0.
int32_t rasterRealize(IMG_Brush* b, const IMG_Matrix* m) {
    auto* p = reinterpret_cast<IMG_RasterPatternBrush*>(b);
    // The sampling below takes one byte per component, so other depths are refused. All failure
    // exits come before the brush is changed.
    if (p->depth != 8) return -1;
    // The caller's size is all we may read.
    if (static_cast<uint64_t>(p->rowBytes) * p->height > p->size) return -1;
    DeviceCell cell;
    if (mapCell(m, p->start, p->width, p->height, &cell) != 0) return -1;
    const uint32_t rowBytes = 4u * cell.width;
    // rowBytes is stored in 16 bits, so a device cell can be at most 16383 pixels wide.
    if (rowBytes > 0xFFFF) return -1;
    const uint32_t bytes = rowBytes * cell.height;
    auto* out = static_cast<uint8_t*>(IMG_Memory_Alloc(memoryOf(b), bytes));
    if (out == nullptr) return -1;
    std::memset(out, 0, bytes);
    const uint8_t* src = p->data;
    const uint32_t stride = p->rowBytes;
    // In planar order the three components lie one after another within each row, each width bytes
    // long. For width 10, column 4 is at bytes 4, 14 and 24 of the row; interleaved it is at 12,
    // 13 and 14.
    const uint32_t plane = p->width;
    const bool gray = p->colorSpace == 1;
    const bool interleaved = p->order != 0;
    sampleCell(cell, p->width, p->height, [&](uint64_t at, uint32_t sx, uint32_t sy) {
        uint8_t* d = out + at * 4;
        const uint8_t* row = src + static_cast<uint64_t>(sy) * stride;
        if (gray) {
            // A gray byte of 200 becomes 55 in all three components.
            d[0] = d[1] = d[2] = static_cast<uint8_t>(255 - row[sx]);
        } else if (interleaved) {
            std::memcpy(d, row + 3 * sx, 3);
        } else {
            d[0] = row[sx];
            d[1] = row[plane + sx];
            d[2] = row[2 * plane + sx];
        }
    });
    freeData(b, p->data, p->ownsData);
    p->data = out;
    p->ownsData = 1;
    p->start.x = wrapPhase(cell.corner.x, cell.width);
    p->start.y = wrapPhase(cell.corner.y, cell.height);
    p->width = cell.width;
    p->rowBytes = static_cast<uint16_t>(rowBytes);
    p->height = cell.height;
    p->size = bytes;
    // The fields now describe the new buffer: gray has been expanded to three components and
    // planar rows have been interleaved. A second realize would misread the four-byte pixels, so
    // this too runs once.
    p->colorSpace = 0;
    p->order = 1;
    return 0;
}

int32_t rasterSelect(IMG_Brush* b, IMG_PageManagerInterface* pmif) {
    auto* p = reinterpret_cast<IMG_RasterPatternBrush*>(b);
    // A raster brush has no transparency field; the record's flag is always 1.
    IMG_PatternRecord r =
        patternRecord(p->start, p->width, p->height, p->data, p->size, kPatternRaster, 1, p->patternId);
    return pmif->setPattern(pmif, &r);
}

}  // namespace

IMG_Brush* IMG_SolidBrush_Create(IMG_Context* context, int32_t colorSpace, const uint8_t colour[3]) {
    if (colour == nullptr) return nullptr;
    auto* s = allocBrush<IMG_SolidBrush>(context, IMG_BRUSH_SOLID);
    if (s == nullptr) return nullptr;
    s->head.destroy = solidDestroy;
    s->head.realize = solidRealize;
    s->head.select = solidSelect;
    s->colorSpace = colorSpace;
    std::memcpy(s->colour, colour, 3);
    return &s->head;
}

// Reuses an existing solid brush instead of allocating one. The new colour is unconverted, so
// realize has to run again before select. On null the brush is unchanged and still belongs to the
// caller. Comparing destroy as well as kind confirms the brush was set up by the solid creator, so
// the cast is valid.
IMG_Brush* IMG_SolidBrush_Renew(IMG_Brush* brush, int32_t colorSpace, const uint8_t colour[3]) {
    if (brush == nullptr || colour == nullptr || brush->kind != IMG_BRUSH_SOLID || brush->destroy != solidDestroy)
        return nullptr;
    auto* s = reinterpret_cast<IMG_SolidBrush*>(brush);
    s->colorSpace = colorSpace;
    std::memcpy(s->colour, colour, 3);
    return brush;
}

IMG_Brush* IMG_HatchBrush_Create(IMG_Context* context, const IMG_HatchRecord* record) {
    // The table has seven rows, so 0 to 6 are the valid indexes. Checking before the allocation
    // leaves nothing to release.
    if (record == nullptr || record->hatchIndex < 0 || record->hatchIndex > 6) return nullptr;
    auto* h = allocBrush<IMG_HatchBrush>(context, IMG_BRUSH_HATCH);
    if (h == nullptr) return nullptr;
    h->head.destroy = hatchDestroy;
    h->head.realize = hatchRealize;
    h->head.select = hatchSelect;
    h->start = {record->startX, record->startY};
    h->foregroundSpace = record->foregroundSpace;
    h->backgroundSpace = record->backgroundSpace;
    std::memcpy(h->foreground, record->foreground, 3);
    std::memcpy(h->background, record->background, 3);
    h->transparency = record->transparency;
    h->hatchIndex = record->hatchIndex;
    h->patternId = record->patternId;
    h->width = 8;
    h->rowBytes = 1;
    h->height = 8;
    h->polarity = record->polarity;
    h->size = 8;
    h->data = IMG_HATCH_PATTERNS[record->hatchIndex];
    h->ownsData = 0;
    return &h->head;
}

// bits is kept by pointer, not copied, so it must stay valid until realize has replaced it or the
// brush is destroyed. With ownsData 1 the brush frees it; when null is returned it stays with the
// caller.
IMG_Brush* IMG_MaskPatternBrush_Create(IMG_Context* context, const IMG_MaskPatternRecord* record,
                                       const uint8_t* bits) {
    if (record == nullptr || bits == nullptr) return nullptr;
    auto* k = allocBrush<IMG_MaskPatternBrush>(context, IMG_BRUSH_MASK_PATTERN);
    if (k == nullptr) return nullptr;
    k->head.destroy = maskDestroy;
    k->head.realize = maskRealize;
    k->head.select = maskSelect;
    k->start = {record->startX, record->startY};
    k->foregroundSpace = record->foregroundSpace;
    k->backgroundSpace = record->backgroundSpace;
    std::memcpy(k->foreground, record->foreground, 3);
    std::memcpy(k->background, record->background, 3);
    k->transparency = record->transparency;
    k->patternId = record->patternId;
    k->width = record->width;
    // Rows are padded to whole bytes: width 9 takes 2. The sum is done in 32 bits, so the largest
    // width gives 8192.
    k->rowBytes = static_cast<uint16_t>((static_cast<uint32_t>(record->width) + 7) / 8);
    k->height = record->height;
    // The sense is opposite to the hatch brush: polarity 1 gives invert 0, so a set bit becomes
    // 0xFF, where a hatch of polarity 1 makes it 0x00.
    k->invert = record->polarity != 1 ? 1 : 0;
    k->size = static_cast<uint32_t>(k->rowBytes) * k->height;
    k->data = bits;
    k->ownsData = record->ownsData;
    return &k->head;
}

IMG_Brush* IMG_RasterPatternBrush_Create(IMG_Context* context, const IMG_RasterPatternRecord* record,
                                         const uint8_t* bytes) {
    if (record == nullptr || bytes == nullptr) return nullptr;
    // Gray has one byte per pixel and every other space is taken as three. rasterRealize makes the
    // same test on colorSpace, so its reads match this stride. A colour pattern can be at most
    // 21845 pixels wide.
    const uint32_t rowBytes = record->colorSpace == 1 ? record->width : 3u * record->width;
    // Row bytes are 16-bit; a wider colour row has no record form.
    if (rowBytes > 0xFFFF) return nullptr;
    auto* p = allocBrush<IMG_RasterPatternBrush>(context, IMG_BRUSH_RASTER_PATTERN);
    if (p == nullptr) return nullptr;
    p->head.destroy = rasterDestroy;
    p->head.realize = rasterRealize;
    p->head.select = rasterSelect;
    p->start = {record->startX, record->startY};
    p->width = record->width;
    p->rowBytes = static_cast<uint16_t>(rowBytes);
    p->height = record->height;
    p->colorSpace = record->colorSpace;
    p->order = record->order;
    p->depth = 8;
    // The size is stored unchecked; data too short for its rows is accepted here and makes realize
    // return -1. Ownership of bytes follows the mask pattern's rules.
    p->size = record->size;
    p->data = bytes;
    p->ownsData = record->ownsData;
    p->patternId = record->patternId;
    return &p->head;
}
