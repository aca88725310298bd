// One classification of a pixel through an accessor chosen once per map.
#include "render/imager/IMG_RopDataConversionLib.h"

#include <cstring>

#include "render/imager/IMG_MemoryContext.h"

namespace {

constexpr const char* kUnit =
    "..\\..\\..\\..\\Library\\Decomposer\\Imager\\RopReduction\\src\\IMG_RopDataConversionLib";

// Largest value a field of this width holds: 4 bits give 255 >> 4 = 15. The shift is defined for
// widths up to 8.
uint32_t Max(uint32_t bits) { return 255u >> (8 - bits); }

// Colour is additive here: three zeros are black and three full values are white, the reverse of
// the gray rule below.
uint32_t ClassBgr(uint32_t b, uint32_t g, uint32_t r, uint32_t bits) {
    const uint32_t max = Max(bits);
    if (b == 0 && g == 0 && r == 0) return IMG_PIXEL_BLACK;
    if (b == max && g == max && r == max) return IMG_PIXEL_WHITE;
    return IMG_PIXEL_OTHER;
}
// Gray counts ink, so the full value is black and 0 is white.
uint32_t ClassGray(uint32_t v, uint32_t bits) {
    if (v == Max(bits)) return IMG_PIXEL_BLACK;
    if (v == 0) return IMG_PIXEL_WHITE;
    return IMG_PIXEL_OTHER;
}

// Packed value v (most significant first) of a run of bits-wide values.
uint32_t Packed(const uint8_t* base, uint64_t v, uint32_t bits) {
    // Example with 2-bit values and v = 5: four fit in a byte, so the byte is 1, the place in it
    // is 1, the shift is 8 - 2 * 2 = 4, and bits 5 and 4 are returned.
    const uint32_t perByte = 8 / bits;
    const uint32_t shift = 8 - static_cast<uint32_t>(v % perByte + 1) * bits;
    return (base[v / perByte] >> shift) & Max(bits);
}

// Values in one row of one component, padded to a whole byte: 10 pixels at 1 bit take 16 values, 5
// pixels at 4 bits take 6. It divides by the bit width, so callers let Find check that first.
uint32_t RowValues(const IMG_RopPixelMap* m) {
    const uint32_t perByte = 8 / m->bits;
    return (m->width + perByte - 1) / perByte * perByte;
}

// Palette entry k as a class; an index past the palette is no colour of it.
uint32_t PaletteClass(const IMG_RopPixelMap* m, uint32_t k) {
    if (m->palette == nullptr || k >= m->paletteEntries) return IMG_PIXEL_OTHER;
    // A palette width of 0 is read as 8 bits per component.
    const uint32_t pb = m->paletteBits == 0 ? 8 : m->paletteBits;
    if (m->format == 2) {
        if (pb == 8) return ClassBgr(m->palette[3 * k], m->palette[3 * k + 1], m->palette[3 * k + 2], 8);
        return ClassBgr(Packed(m->palette, 3ull * k, pb), Packed(m->palette, 3ull * k + 1, pb),
                        Packed(m->palette, 3ull * k + 2, pb), pb);
    }
    if (pb == 8) return ClassGray(m->palette[k], 8);
    return ClassGray(Packed(m->palette, k, pb), pb);
}

using Accessor = uint32_t (*)(const IMG_RopPixelMap* m, uint64_t rowStart, uint32_t rowValues, uint32_t column);

uint32_t BgrDot8(const IMG_RopPixelMap* m, uint64_t s, uint32_t, uint32_t x) {
    const uint8_t* p = m->data + s + 3ull * x;
    return ClassBgr(p[0], p[1], p[2], 8);
}
uint32_t BgrDotN(const IMG_RopPixelMap* m, uint64_t s, uint32_t, uint32_t x) {
    const uint64_t v = s + 3ull * x;
    return ClassBgr(Packed(m->data, v, m->bits), Packed(m->data, v + 1, m->bits), Packed(m->data, v + 2, m->bits),
                    m->bits);
}
// The three planes of a row lie n values apart, n being the padded row length: with n = 6, pixel 2
// is read at offsets 2, 8 and 14 from the row start.
uint32_t BgrLine8(const IMG_RopPixelMap* m, uint64_t s, uint32_t n, uint32_t x) {
    const uint8_t* p = m->data + s + x;
    return ClassBgr(p[0], p[n], p[2ull * n], 8);
}
uint32_t BgrLineN(const IMG_RopPixelMap* m, uint64_t s, uint32_t n, uint32_t x) {
    // Positions count values, not bytes; Packed turns them into a byte and a shift.
    const uint64_t v = s + x;
    return ClassBgr(Packed(m->data, v, m->bits), Packed(m->data, v + n, m->bits),
                    Packed(m->data, v + 2ull * n, m->bits), m->bits);
}
uint32_t Gray8(const IMG_RopPixelMap* m, uint64_t s, uint32_t, uint32_t x) { return ClassGray(m->data[s + x], 8); }
uint32_t GrayN(const IMG_RopPixelMap* m, uint64_t s, uint32_t, uint32_t x) {
    return ClassGray(Packed(m->data, s + x, m->bits), m->bits);
}
uint32_t Index8(const IMG_RopPixelMap* m, uint64_t s, uint32_t, uint32_t x) { return PaletteClass(m, m->data[s + x]); }
uint32_t IndexN(const IMG_RopPixelMap* m, uint64_t s, uint32_t, uint32_t x) {
    return PaletteClass(m, Packed(m->data, s + x, m->bits));
}

// A 0 acts as a wildcard in the two bit-width columns, while format and interleave must match
// exactly, since 0 is a real code there.
struct AccessorRow {
    uint32_t format;
    uint8_t bits;  // 0 any
    uint32_t interleave;
    uint8_t paletteBits;  // 0 any
    Accessor accessor;
};
// Searched in order; the first match wins.
constexpr AccessorRow kAccessors[] = {
    {0, 8, 1, 0, BgrDot8}, {0, 0, 1, 0, BgrDotN}, {0, 8, 0, 0, BgrLine8}, {0, 0, 0, 0, BgrLineN},
    {1, 8, 1, 0, Gray8},   {1, 0, 1, 0, GrayN},   {2, 8, 1, 8, Index8},   {2, 1, 1, 8, IndexN},
    {2, 0, 1, 0, IndexN},  {3, 8, 1, 8, Index8},  {3, 1, 1, 8, IndexN},   {3, 0, 1, 0, IndexN},
};

// These widths divide 8 evenly, which Packed and RowValues rely on; a width of 0 would make them
// divide by zero.
bool ValidBits(uint8_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

// Null means the map cannot be read, and the callers turn that into -1 before touching a pixel.
Accessor Find(const IMG_RopPixelMap* m) {
    if (!ValidBits(m->bits) || m->data == nullptr) return nullptr;
    // Exact rows stand before the wildcard ones, so 8-bit dot-interleaved BGR gets BgrDot8
    // although BgrDotN would match too. An 8-bit index with another palette width falls through to
    // IndexN, where Packed with shift 0 reads the same byte.
    for (const AccessorRow& row : kAccessors)
        if (row.format == m->format && row.interleave == m->interleave && (row.bits == 0 || row.bits == m->bits) &&
            (row.paletteBits == 0 || row.paletteBits == m->paletteBits))
            return row.accessor;
    return nullptr;
}

uint64_t RowStart(const IMG_RopPixelMap* m, uint32_t row, uint32_t rowValues) {
    // A BGR row holds three components in both interleaves, hence the factor 3. Row 2 of a
    // 10-pixel, 1-bit BGR map starts at value 2 * 16 * 3 = 96, which is byte 12. The cast comes
    // first so that the product is formed in 64 bits.
    return static_cast<uint64_t>(row) * rowValues * (m->format == 0 ? 3 : 1);
}
// Packed rows start at a value, the 8-bit accessors at a byte: the same number.
uint64_t AccessorStart(const IMG_RopPixelMap* m, uint32_t row, uint32_t rowValues) {
    return RowStart(m, row, rowValues);
}

bool OneBitIndexed(const IMG_RopPixelMap* m) { return (m->format == 2 || m->format == 3) && m->bits == 1; }
// True for exactly one class; an empty set (0) and black with white (3) both fail.
bool Pure(uint32_t c) { return c == 1 || c == 2; }
// A set that has become mixed stays mixed, as classes are only ORed in. Compare uses this to stop
// early.
bool Mixed(uint32_t c) { return (c & 4) != 0 || (c & 3) == 3; }

}  // namespace

// With 1-bit indices the palette alone decides, without reading a pixel.
int32_t IMG_RopData_IsBlackWhite(const IMG_RopPixelMap* map, uint8_t* flag) {
    return OneBitIndexed(map) ? IMG_RopData_PaletteBlackWhite(map, flag) : IMG_RopData_AllBlackWhite(map, flag);
}

// The flag is cleared first, so a failure or the first other pixel leaves it 0. A readable map
// with no pixels ends with 1.
int32_t IMG_RopData_AllBlackWhite(const IMG_RopPixelMap* map, uint8_t* flag) {
    *flag = 0;
    Accessor get = Find(map);
    if (get == nullptr) return -1;
    const uint32_t n = RowValues(map);
    for (uint32_t y = 0; y < map->height; ++y) {
        const uint64_t s = AccessorStart(map, y, n);
        for (uint32_t x = 0; x < map->width; ++x)
            if (!Pure(get(map, s, n, x))) return 0;
    }
    *flag = 1;
    return 0;
}

// Two entries must be one black and one white in either order; two blacks do not count. An empty
// palette classes entry 0 as other and gives 0.
int32_t IMG_RopData_PaletteBlackWhite(const IMG_RopPixelMap* map, uint8_t* flag) {
    const uint32_t c0 = PaletteClass(map, 0);
    if (map->paletteEntries < 2) {
        *flag = Pure(c0);
        return 0;
    }
    const uint32_t c1 = PaletteClass(map, 1);
    *flag = (c0 == 1 && c1 == 2) || (c0 == 2 && c1 == 1);
    return 0;
}

// On failure the mask keeps its null buffer, so the caller has nothing to free.
int32_t IMG_RopData_ToMask(const IMG_RopPixelMap* map, IMG_RopMask* mask) {
    *mask = IMG_RopMask{nullptr, 0, 0};
    const uint32_t rowBytes = (map->width + 7) / 8;
    const uint32_t length = rowBytes * map->height;
    // An empty map still asks for one byte, so success comes with a real buffer.
    auto* bits = static_cast<uint8_t*>(IMG_Memory_Alloc(map->imager->memory, length == 0 ? 1 : length));
    if (bits == nullptr) {
        IMG_Log(map->imager, "Cannot allocate buffer %d bytes file = %s line = %d\n", static_cast<int>(length), kUnit,
                243);
        return -1;
    }
    if (OneBitIndexed(map)) {
        // A 1-bit row already takes (width + 7) / 8 bytes, the mask's own layout, so the indices
        // are copied unchanged. If entry 0 is white, a clear bit means white and inverted becomes
        // 1.
        if (map->data != nullptr && length > 0) std::memcpy(bits, map->data, length);
        *mask = IMG_RopMask{bits, length, static_cast<uint8_t>(PaletteClass(map, 0) == IMG_PIXEL_WHITE)};
        return 0;
    }
    Accessor get = Find(map);
    if (get == nullptr) {
        IMG_Memory_Free(map->imager->memory, bits);
        return -1;
    }
    // The loop below only sets bits, so the remaining pixels and the row padding depend on this
    // clearing.
    std::memset(bits, 0, length == 0 ? 1 : length);
    const uint32_t n = RowValues(map);
    for (uint32_t y = 0; y < map->height; ++y) {
        const uint64_t s = AccessorStart(map, y, n);
        // The leftmost pixel is the top bit: x = 10 sets 0x80 >> 2 = 0x20 in the row's second
        // byte.
        for (uint32_t x = 0; x < map->width; ++x)
            if (get(map, s, n, x) == IMG_PIXEL_WHITE) bits[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    *mask = IMG_RopMask{bits, length, 0};
    return 0;
}

int32_t IMG_RopData_Compare(const IMG_RopPixelMap* a, const IMG_RopPixelMap* b, uint8_t* flag, uint32_t sets[2]) {
    sets[0] = sets[1] = 0;
    *flag = 0;
    // Images of different size do not correspond: flag 0, but no error.
    if (a->width != b->width || a->height != b->height) return 0;
    if (a->format == 2 && b->format == 2 && a->bits == 1 && b->bits == 1) {
        // With a one-entry palette the second class is 0, which adds nothing to the sets.
        const uint32_t a0 = PaletteClass(a, 0), a1 = a->paletteEntries == 1 ? 0 : PaletteClass(a, 1);
        uint32_t b0 = PaletteClass(b, 0), b1 = b->paletteEntries == 1 ? 0 : PaletteClass(b, 1);
        const uint32_t bytes = (a->width + 7) / 8 * a->height;
        if (bytes == 0 || a->data == nullptr || b->data == nullptr) return 0;
        // The first pixel tells whether the indices should be equal or complementary throughout.
        // For 0xA5 against 0x5A the top bits differ, and ~0x5A is 0xA5, so the byte passes as a
        // complement.
        const bool agree = ((a->data[0] ^ b->data[0]) & 0x80) == 0;
        bool related = true;
        for (uint32_t k = 0; k < bytes && related; ++k)
            related = agree ? a->data[k] == b->data[k] : a->data[k] == static_cast<uint8_t>(~b->data[k]);
        if (!related) return 0;
        // After the swap, b0 is B's class where A holds index 0, and b1 where A holds index 1.
        if (!agree) {
            const uint32_t t = b0;
            b0 = b1;
            b1 = t;
        }
        // Equal data with A's palette black, white and B's white, black gives sets[1] = 2 and
        // sets[0] = 1, so the flag is 1.
        sets[a0 == 1 ? 1 : 0] |= b0;
        sets[a1 == 1 ? 1 : 0] |= b1;
        *flag = Pure(sets[1]) || Pure(sets[0]);
        return 0;
    }
    Accessor getA = Find(a);
    Accessor getB = Find(b);
    if (getA == nullptr || getB == nullptr) return -1;
    // The maps may differ in bits per value, so each needs its own padded row length.
    const uint32_t na = RowValues(a), nb = RowValues(b);
    for (uint32_t y = 0; y < a->height; ++y) {
        const uint64_t sa = AccessorStart(a, y, na), sb = AccessorStart(b, y, nb);
        for (uint32_t x = 0; x < a->width; ++x) {
            const uint32_t ca = getA(a, sa, na, x);
            sets[ca == 1 ? 1 : 0] |= getB(b, sb, nb, x);
            // Once both sets are mixed, no later pixel can change the answer. The scan ends with
            // flag 0, and the sets cover just the pixels seen so far.
            if (Mixed(sets[0]) && Mixed(sets[1])) return 0;
        }
    }
    *flag = 1;
    return 0;
}
