// Records the imager job builds from the exported calls and hands down the
// command chain by pointer. Filters, shapes and brushes copy what they keep;
// the u16 pattern id at the end of the pattern records is stamped by the page.
// Codes are the imager's: colour space 0 three bytes, 1 one gray byte (images
// also 2 RGB palette, 3 gray palette); transparency 0 opaque, 1 transparent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct IMG_GlyphData;

struct IMG_HatchRecord {
    float startX;                // pattern phase, user units
    float startY;
    int32_t foregroundSpace;     // colour-space code
    int32_t backgroundSpace;
    uint8_t foreground[3];       // r, g, b (gray: first byte)
    uint8_t background[3];
    int32_t transparency;        // 0 / 1
    int32_t polarity;            // 0 / 1
    int32_t hatchIndex;          // 0-6
    uint16_t patternId;          // 0 from the job; stamped by the page, 1-65535
};
static_assert(offsetof(IMG_HatchRecord, foreground) == 16 && offsetof(IMG_HatchRecord, transparency) == 24);
static_assert(offsetof(IMG_HatchRecord, patternId) == 36);

struct IMG_MaskPatternRecord {
    float startX;
    float startY;
    uint16_t width;              // pixels
    uint16_t height;
    uint32_t dataSize;           // height * ((width + 7) / 8)
    uint8_t ownsData;            // 0 from the job
    int32_t foregroundSpace;
    int32_t backgroundSpace;
    uint8_t foreground[3];
    uint8_t background[3];
    int32_t transparency;
    int32_t polarity;
    uint16_t patternId;          // stamped by the page
};
static_assert(offsetof(IMG_MaskPatternRecord, foregroundSpace) == 20);
static_assert(offsetof(IMG_MaskPatternRecord, patternId) == 44);

struct IMG_RasterPatternRecord {
    float startX;
    float startY;
    uint16_t width;
    uint16_t height;
    uint32_t size;               // bytes of pattern data, unchanged from the caller
    uint8_t ownsData;            // 0 from the job
    int32_t colorSpace;          // 0 / 1
    int32_t order;               // 1 / 0
    uint8_t depth;               // always 8
    uint16_t patternId;          // stamped by the page
};
static_assert(offsetof(IMG_RasterPatternRecord, colorSpace) == 20);
static_assert(offsetof(IMG_RasterPatternRecord, patternId) == 30);

// Position, image matrix, then size and flags of a one-bit mask.
struct IMG_ImageMaskRecord {
    float x, y;                  // user position
    float a, b, c, d, tx, ty;    // image matrix
    uint16_t width;              // source pixels
    uint16_t height;
    uint32_t dataSize;           // bytes
    int32_t polarity;            // 0 / 1
    uint8_t keepThin;            // 1 from the job
    uint8_t samplingMode;        // 0 from the job
    uint8_t ownsData;            // 0 from the job
    uint8_t smoothFlagA;         // job's mask smoothing flag A (the shape's byte-image flag)
    uint8_t smoothFlagB;
    int32_t qualityLow;          // quality & 0xF
    int32_t qualityHigh;         // quality & 0xF0
};
static_assert(offsetof(IMG_ImageMaskRecord, width) == 32 && offsetof(IMG_ImageMaskRecord, keepThin) == 44);
static_assert(offsetof(IMG_ImageMaskRecord, qualityLow) == 52 && sizeof(IMG_ImageMaskRecord) == 60);

struct IMG_ImageRecord {
    float x, y;                  // user position
    float a, b, c, d, tx, ty;    // image matrix
    uint16_t width;              // source pixels
    uint16_t bytesPerRow;        // imageSize / height
    uint16_t height;
    int32_t colorSpace;          // 0-3
    int32_t order;               // 1 / 0
    uint8_t depth;               // bits per pixel: 1, 4, 8
    uint32_t imageSize;          // bytes
    int32_t polarity;            // mask polarity; 0 without a mask
    uint32_t maskSize;           // 0 without a mask
    uint16_t paletteEntries;     // 0 unless a palette image
    uint32_t paletteByteSize;
    uint8_t reserved0;           // 0
    uint8_t reserved1;           // 0
    uint8_t keepThin;            // 1 from the job
    uint8_t smoothFlagA;         // job's image smoothing flag A
    uint8_t smoothFlagB;
    uint8_t reserved2;           // 0
    int32_t qualityLow;          // quality & 0xF
    int32_t qualityHigh;         // quality & 0xF0
    float resolutionRatioX;      // imageResolutionX / outputResolutionX, (0, 1]
    float resolutionRatioY;
};
static_assert(offsetof(IMG_ImageRecord, colorSpace) == 40 && offsetof(IMG_ImageRecord, imageSize) == 52);
static_assert(offsetof(IMG_ImageRecord, paletteByteSize) == 68 && offsetof(IMG_ImageRecord, keepThin) == 74);
static_assert(offsetof(IMG_ImageRecord, qualityLow) == 80 && sizeof(IMG_ImageRecord) == 96);

// Font selection (LOGFONT conventions); copied whole by the text engine.
constexpr int32_t IMG_FACE_NAME_BYTES = 67;
constexpr int32_t IMG_FACE_NAME_MAX = 64;  // bytes the job clears and may fill

struct IMG_FontRecord {
    int32_t height;              // user units; negative = character height
    int32_t width;               // 0 = default
    int32_t escapement;          // tenths of a degree
    int32_t orientation;         // tenths of a degree, equal to escapement
    int32_t weight;              // 400 normal, 700 bold
    uint8_t italic;
    uint8_t underline;
    uint8_t strikeOut;
    uint8_t charSet;
    uint8_t outPrecision;
    uint8_t clipPrecision;
    uint8_t quality;
    uint8_t pitchAndFamily;
    uint8_t lfFaceNameSize;      // bytes of the face name
    uint8_t lfFaceName[IMG_FACE_NAME_BYTES];  // 8-bit, or 16-bit big-endian when wide
    uint32_t wide;               // 2 = 16-bit face name
    uint8_t styleFlags;          // bit 0 simulate bold, bit 1 simulate italic; 0 = engine default
    uint8_t actualCharSet;       // out: set of the font selected
    uint8_t reserved[2];
};
static_assert(offsetof(IMG_FontRecord, lfFaceNameSize) == 28 && offsetof(IMG_FontRecord, wide) == 96);
static_assert(sizeof(IMG_FontRecord) == 104);

// Clears the first 64 face-name bytes and copies `size` bytes of `name`;
// -1 (record unchanged) for a null name or a size of 0 or over 64, so a
// caller's name can never run past the field.
inline int32_t IMG_FontRecord_SetFaceName(IMG_FontRecord* font, const uint8_t* name, uint32_t size) {
    if (font == nullptr || name == nullptr || size == 0 || size > IMG_FACE_NAME_MAX) return -1;
    std::memset(font->lfFaceName, 0, IMG_FACE_NAME_MAX);
    std::memcpy(font->lfFaceName, name, size);
    font->lfFaceNameSize = static_cast<uint8_t>(size);
    return 0;
}

// A string of character codes (DrawCodeFont).
struct IMG_TextString {
    int32_t spacingMode;         // 1 positions from the start, 2 increments
    int32_t spacingCount;        // one value per character
    const float* spacing;        // user units
    int32_t codeSize;            // bytes
    const uint8_t* codes;
    uint32_t encoding;           // 1-8
    uint32_t alignment;          // bits 0-1 vertical, 2-3 horizontal, 4-5 move (2) or keep (1)
    uint32_t backgroundMode;     // 2 opaque, 1 transparent
    uint8_t backgroundColour[3]; // r, g, b
};
static_assert(offsetof(IMG_TextString, codes) == 24 && offsetof(IMG_TextString, backgroundColour) == 44);

// Alignment bits 4-5 equal to this: the current point moves past the string.
constexpr uint32_t IMG_ALIGN_MOVE_MASK = 0x30;
constexpr uint32_t IMG_ALIGN_MOVE = 0x20;

// One glyph of caller data (DrawDataFont).
struct IMG_GlyphRef {
    uint32_t glyphId;            // 0 = not cacheable
    const IMG_GlyphData* data;   // kind 1 outline or kind 2 one-bit bitmap
};
static_assert(sizeof(IMG_GlyphRef) == 16);
