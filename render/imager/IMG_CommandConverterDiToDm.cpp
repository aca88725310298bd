// An image drawn as a one-bit mask.
#include <cstring>

#include "render/imager/IMG_CommandConverter.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_RopDataConversionLib.h"

namespace {

constexpr const char* kUnit =
    "..\\..\\..\\..\\Library\\Decomposer\\Imager\\RopReduction\\src\\IMG_CommandConverterDiToDm";

// base comes first because Convert and Destroy reach the whole object through a pointer to it.
struct DiToDm {
    IMG_CommandConverter base;
    int32_t polarity;
    uint8_t colourFlag;
    int32_t colorSpace;
    uint8_t colour[3];
    uint8_t maskFlag;
};

int32_t Destroy(IMG_CommandConverter* c) {
    IMG_CommandConverter_ReleaseNext(c);
    IMG_Memory_Free(c->imager->memory, c);
    return 0;
}

// Uses up the caller's reference: the command is released whether or not its replay worked, so the
// caller must not touch it afterwards. A failed release overrides a good replay result.
int32_t ReplayOnce(IMG_Command* command, IMG_CommandFilter* next) {
    const int32_t result = command->replay(command, next, 1);
    return IMG_Command_Release(command) == 0 ? result : -1;
}

int32_t Convert(IMG_CommandConverter* base, IMG_DrawingAttribute* state, IMG_Command* command,
                IMG_CommandFilter* next, uint8_t move) {
    auto* c = reinterpret_cast<DiToDm*>(base);
    const uint8_t* palette = nullptr;
    const uint8_t* pixels = nullptr;
    const IMG_ImageRecord* image = IMG_Command_Image(command, &palette, &pixels);
    if (image == nullptr) return IMG_CommandConverter_PassOn(base, state, command, next, move) == 0 ? 0 : -1;
    // The mask carries no colour of its own, so the colour has to reach next before the mask is
    // drawn. With colourFlag 0 the mask is painted in whatever fill colour next already has.
    if (c->colourFlag != 0) {
        IMG_Command* solid = IMG_Command_SetSolidColor_Create(base->imager, 0, c->colorSpace, c->colour);
        if (solid == nullptr || ReplayOnce(solid, next) != 0) return -1;
    }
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
    if (IMG_RopData_ToMask(&map, &mask) != 0) return -1;
    IMG_ImageMaskRecord r{};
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
    r.dataSize = mask.length;
    // An inverted mask has its bits the other way round, so the polarity is flipped to keep the
    // same pixels painted. Polarity 1 becomes 0, and any other value becomes 1; without inversion
    // the configured value is used as it is.
    r.polarity = mask.inverted == 0 ? c->polarity : (c->polarity == 1 ? 0 : 1);
    r.keepThin = c->maskFlag;
    r.samplingMode = 0;
    IMG_Command* drawn = IMG_Command_DrawImageMask_Create(base->imager, &r, mask.bits, 1);
    // No command exists to own the bits yet, so they are freed here; after a successful creation
    // the release below takes care of them.
    if (drawn == nullptr) {
        IMG_Memory_Free(base->imager->memory, mask.bits);
        return -1;
    }
    const int32_t result = drawn->replay(drawn, next, 1);
    if (IMG_Command_Release(drawn) != 0) return -1;
    // The solid colour sent earlier replaced the fill colour in next, so the one held by state is
    // sent again for later drawings. It is replayed with move 0, unlike the commands made here,
    // because it belongs to the state. This also happens when the mask's replay failed, and that
    // result is returned afterwards.
    if (c->colourFlag != 0) {
        IMG_Command* fill = nullptr;
        IMG_DrawingAttribute_GetColorCommand(state, 0, &fill);
        if (fill->replay(fill, next, 0) != 0) return -1;
    }
    return result;
}

}  // namespace

IMG_CommandConverter* IMG_CommandConverterDiToDm_Create(IMG_Context* imager, int32_t polarity, uint8_t colourFlag,
                                                        int32_t colorSpace, const uint8_t colour[3], uint8_t maskFlag) {
    auto* c = static_cast<DiToDm*>(IMG_Memory_Alloc(imager->memory, sizeof(DiToDm)));
    if (c == nullptr) {
        IMG_Log(imager, "Cannot allocate object %s file = %s line = %d\n", "IMG_CommandConverterDiToDm", kUnit, 84);
        return nullptr;
    }
    std::memset(c, 0, sizeof *c);
    IMG_CommandConverter_Init(&c->base, imager);
    c->base.destroy = Destroy;
    c->base.convert = Convert;
    c->polarity = polarity;
    c->colourFlag = colourFlag;
    // colour is read only when colourFlag is set, both here and in Convert, so a caller without a
    // colour need not supply one.
    if (colourFlag != 0) {
        c->colorSpace = colorSpace;
        std::memcpy(c->colour, colour, 3);
    }
    c->maskFlag = maskFlag;
    return &c->base;
}
