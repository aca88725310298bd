// A black-and-white image recoloured: redrawn as a one-bit palette image.
#include <cstring>

#include "render/imager/IMG_CommandConverter.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_RopDataConversionLib.h"

namespace {

constexpr const char* kUnit =
    "..\\..\\..\\..\\Library\\Decomposer\\Imager\\RopReduction\\src\\IMG_CommandConverterDiColor";

// base has to stay the first member: Convert casts the IMG_CommandConverter pointer back to
// DiColor, and Destroy frees the block through that same address.
struct DiColor {
    IMG_CommandConverter base;
    int32_t colorSpace;  // of the colour command; the bytes are used as BGR whatever it says
    uint8_t colour[3];
    uint8_t whiteToColour;
};

int32_t Destroy(IMG_CommandConverter* c) {
    IMG_CommandConverter_ReleaseNext(c);
    IMG_Memory_Free(c->imager->memory, c);
    return 0;
}

// Logs and returns null when the allocation fails; the caller must then free what it already
// holds. line only feeds the message.
uint8_t* Buffer(IMG_Context* imager, uint32_t bytes, int line) {
    auto* b = static_cast<uint8_t*>(IMG_Memory_Alloc(imager->memory, bytes));
    if (b == nullptr)
        IMG_Log(imager, "Cannot allocate buffer %d bytes file = %s line = %d\n", static_cast<int>(bytes), kUnit, line);
    return b;
}

int32_t Convert(IMG_CommandConverter* base, IMG_DrawingAttribute* state, IMG_Command* command,
                IMG_CommandFilter* next, uint8_t move) {
    auto* c = reinterpret_cast<DiColor*>(base);
    const uint8_t* palette = nullptr;
    const uint8_t* pixels = nullptr;
    const IMG_ImageRecord* image = IMG_Command_Image(command, &palette, &pixels);
    if (image == nullptr) return IMG_CommandConverter_PassOn(base, state, command, next, move) == 0 ? 0 : -1;
    // Spaces 2 and 3 are read through a palette. For the others the palette fields below are zero
    // and the pointer null, so the conversion gets no palette that does not apply.
    const bool indexed = image->colorSpace == 2 || image->colorSpace == 3;
    const IMG_RopPixelMap map{base->imager,
                              static_cast<uint32_t>(image->colorSpace),
                              static_cast<uint32_t>(image->order),
                              image->depth,
                              image->width,
                              image->height,
                              pixels,
                              static_cast<uint8_t>(indexed ? 8 : 0),
                              static_cast<uint16_t>(indexed ? image->paletteEntries : 0),
                              static_cast<int16_t>(indexed ? image->paletteByteSize : 0),
                              indexed ? palette : nullptr};
    IMG_RopMask mask{};
    // From here on mask.bits belongs to this method, so each failure exit below frees it until the
    // drawn command takes it over.
    if (IMG_RopData_ToMask(&map, &mask) != 0) return -1;
    auto* memory = base->imager->memory;
    IMG_ImageRecord r{};
    r.x = image->x;
    r.y = image->y;
    r.a = image->a;
    r.b = image->b;
    r.c = image->c;
    r.d = image->d;
    r.tx = image->tx;
    r.ty = image->ty;
    r.width = image->width;
    r.height = image->height;
    r.polarity = image->polarity;
    r.maskSize = image->maskSize;
    r.smoothFlagA = image->smoothFlagA;
    r.smoothFlagB = image->smoothFlagB;
    r.qualityLow = image->qualityLow;
    r.qualityHigh = image->qualityHigh;
    r.resolutionRatioX = image->resolutionRatioX;
    r.resolutionRatioY = image->resolutionRatioY;
    // The result is palette-based whatever the source was: one bit per pixel and two entries of
    // three bytes, hence 6 palette bytes.
    r.colorSpace = 2;
    r.order = 1;
    r.depth = 1;
    r.imageSize = mask.length;
    // Taken from the real mask length, so any row padding is counted: 400 bytes over 100 rows give
    // 4. A height of zero gives 0 instead of a division by zero.
    r.bytesPerRow = static_cast<uint16_t>(image->height != 0 ? mask.length / image->height : 0);
    r.paletteEntries = 2;
    r.paletteByteSize = 6;
    r.keepThin = 1;
    uint8_t* maskCopy = nullptr;
    const uint8_t* ownMask = IMG_Command_ImageMask(command);
    // The image's own mask is copied because the new command is to own its buffers, while the
    // original stays with command. Without a mask, size and polarity are cleared together so that
    // the record announces no data.
    if (r.maskSize != 0 && ownMask != nullptr) {
        maskCopy = Buffer(base->imager, r.maskSize, 236);
        if (maskCopy == nullptr) {
            IMG_Memory_Free(memory, mask.bits);
            return -1;
        }
        std::memcpy(maskCopy, ownMask, r.maskSize);
    } else {
        r.maskSize = 0;
        r.polarity = 0;
    }
    uint8_t* entries = Buffer(base->imager, 6, 248);
    if (entries == nullptr) {
        if (maskCopy != nullptr) IMG_Memory_Free(memory, maskCopy);
        IMG_Memory_Free(memory, mask.bits);
        return -1;
    }
    // A set mask bit is a white pixel unless the mask is inverted.
    const uint8_t white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
    const uint8_t* kept = c->whiteToColour != 0 ? black : white;
    // Entry 0 colours clear bits and entry 1 set bits. With whiteToColour 1 and no inversion,
    // white pixels are set bits, so black goes to entry 0 and the colour to entry 1. With
    // whiteToColour 0 and no inversion, the colour goes to entry 0 and white to entry 1. An
    // inverted mask swaps the entries in both cases.
    const bool colourFirst = c->whiteToColour != 0 ? mask.inverted != 0 : mask.inverted == 0;
    std::memcpy(entries, colourFirst ? c->colour : kept, 3);
    std::memcpy(entries + 3, colourFirst ? kept : c->colour, 3);
    IMG_Command* drawn = IMG_Command_DrawImage_Create(base->imager, &r, maskCopy, entries, mask.bits, 1);
    // The buffers change owner only when a command is made, so a failed creation leaves all of
    // them to be freed here.
    if (drawn == nullptr) {
        if (maskCopy != nullptr) IMG_Memory_Free(memory, maskCopy);
        IMG_Memory_Free(memory, entries);
        IMG_Memory_Free(memory, mask.bits);
        return -1;
    }
    const int32_t result = drawn->replay(drawn, next, 1);
    // The release runs even after a failed replay, and a failed release turns the result into -1.
    return IMG_Command_Release(drawn) == 0 ? result : -1;
}

}  // namespace

IMG_CommandConverter* IMG_CommandConverterDiColor_Create(IMG_Context* imager, int32_t colorSpace,
                                                         const uint8_t colour[3], uint8_t whiteToColour) {
    auto* c = static_cast<DiColor*>(IMG_Memory_Alloc(imager->memory, sizeof(DiColor)));
    if (c == nullptr) {
        IMG_Log(imager, "Cannot allocate object %s file = %s line = %d\n", "IMG_CommandConverterDiColor", kUnit, 71);
        return nullptr;
    }
    std::memset(c, 0, sizeof *c);
    IMG_CommandConverter_Init(&c->base, imager);
    c->base.destroy = Destroy;
    c->base.convert = Convert;
    c->colorSpace = colorSpace;
    std::memcpy(c->colour, colour, 3);
    c->whiteToColour = whiteToColour;
    return &c->base;
}
